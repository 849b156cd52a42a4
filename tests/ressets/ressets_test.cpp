// The resource sets without a display: the generated records and their navigators, the
// volume tags of sound file names, and the sound, font and skeleton loaders on small
// temporary data trees (textures need GL: tests/ressetsgl).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Memory.h"
#include "src/CGVId.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "Vorn/src/AudioTesting.h"
#include "testkit/ResSetsTestKit.h"

namespace fs = std::filesystem;

static const char VORN_SRC[] = "test/ressets";

namespace {

// Takes the path by value so the id array stays alive for the whole kivGetPtrA call; the callers
// here end their paths with 0 after the last identifier.
void *at(const KivDeclaration &d, void *object, std::vector<int32_t> path) {
    return kivGetPtrA(&d, object, path.data());
}

// The bare member names of a record declaration, in member order.
std::vector<std::string> memberNames(const KivDeclaration &d) {
    // Walks the record's body node and collects each member's bare name in declaration order;
    // nested records contribute only their own name, not their members'.
    std::vector<std::string> names;
    const KivNode *body = d.as.record.body;
    for (uint32_t i = 0; i < kivNodeCount(body); i++) names.push_back(kivNodeName(&kivNodeMembers(body)[i]));
    return names;
}

void writeFile(const fs::path &path, const std::string &bytes) {
    // Parent directories are created first so nested targets such as "fonts/extra/x.fnt" can be
    // written into an empty tree; binary mode keeps the bytes exactly as built.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A working directory of its own, removed afterwards.
struct TempTree {
    // root is the fresh directory; saved is the working directory to return to.
    fs::path root, saved;
    TempTree() {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/cgv-ressets-XXXXXX";
        root = mkdtemp(pattern);
        // The old directory is recorded before switching, because the loaders open relative paths
        // such as "sounds/bell.wav" that must resolve inside this tree.
        saved = fs::current_path();
        fs::current_path(root);
    }
    ~TempTree() {
        // The previous directory is restored before the tree is removed, so the process is never
        // left inside a deleted directory.
        fs::current_path(saved);
        fs::remove_all(root);
    }
};

// ---------------------------------------------------------------- file makers

std::string le(uint32_t v, int bytes) {
    // Little-endian encoding of the low bytes of v, e.g. le(0x1234, 2) yields the bytes 0x34 then
    // 0x12.
    std::string s;
    for (int i = 0; i < bytes; i++) s += char(v >> (8 * i) & 0xFF);
    return s;
}

// A 16-bit mono PCM WAV file of four silent frames.
std::string wavFile() {
    // Eight zero bytes are four frames of one 16-bit channel.
    std::string data(8, '\0');
    // PCM format 1, one channel, 22050 Hz, byte rate 44100 (22050 × 2 bytes per frame), block
    // align 2, 16 bits: sixteen bytes in all, matching the chunk size written next.
    std::string fmt = le(1, 2) + le(1, 2) + le(22050, 4) + le(44100, 4) + le(2, 2) + le(16, 2);
    // Layout: "RIFF" at 0, size at 4, "WAVE" at 8, "fmt " at 12, the fmt body at 20–35, "data" at
    // 36, its size at 40, and samples at 44–51, for 52 bytes in total; the damaged-file case
    // relies on these offsets.
    std::string body = "WAVE" + std::string("fmt ") + le(16, 4) + fmt + "data" + le(uint32_t(data.size()), 4) + data;
    return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

// A font of one page (named page) and a few glyphs; its face name is face.
std::string fontFile(const std::string &face, const std::string &page) {
    // Binary BMFont, version 3: each block is a type byte, a 4-byte little-endian length, then the
    // body.
    std::string f = "BMF";
    f += char(3);
    // Fourteen zero bytes fill the info block's fixed fields, ahead of the null-terminated face
    // name that failure messages quote.
    std::string info(14, '\0');
    info += face + '\0';
    f += char(1) + le(uint32_t(info.size()), 4) + info;
    // Line height 10, base 10, a 64×64 scale, a page count of 1, then five zero bytes for the
    // remaining flag and channel fields.
    std::string common = le(10, 2) + le(10, 2) + le(64, 2) + le(64, 2) + le(1, 2) + std::string(5, '\0');
    f += char(2) + le(uint32_t(common.size()), 4) + common;
    // The pages block holds the single null-terminated page name; the loader resolves that name to
    // a texture member.
    f += char(3) + le(uint32_t(page.size() + 1), 4) + page + '\0';
    std::string chars;
    // Three 20-byte glyph records for 'a' to 'c': id, x 0, y 0, width 6, height 10, offsets 0,
    // advance 6, page 0, channel 15.
    for (uint32_t c = 'a'; c <= 'c'; c++)
        chars += le(c, 4) + le(0, 2) + le(0, 2) + le(6, 2) + le(10, 2) + le(0, 2) + le(0, 2) + le(6, 2) +
                 char(0) + char(15);
    f += char(4) + le(uint32_t(chars.size()), 4) + chars;
    return f;
}

// A BVH with a root "hips" carrying three rotation channels and one joint "arm" with none, so its
// single motion frame has exactly three values and the skeleton has two bones.
const char *SKELETON = "HIERARCHY\nROOT hips\n{\nOFFSET 0 0 0\nCHANNELS 3 Xrotation Yrotation Zrotation\n"
                       "JOINT arm\n{\nOFFSET 0 1 0\nCHANNELS 0\n}\n}\nMOTION\nFrames: 1\nFrame Time: 0.5\n0 0 0\n";

}  // namespace

// ---------------------------------------------------------------- records and navigators

TEST(ResourceSetRecords, MembersFollowTheCatalogueAndByteOrder) {
    // Member order is checked against a literal list, so a reordering or renaming of the Fonts
    // record shows up here.
    EXPECT_EQ(memberNames(KIV_STRUCT_Fonts), (std::vector<std::string>{"lib12", "ubuntu12", "ubuntu12M", "ubuntu12S",
                                                                        "ubuntu16"}));
    EXPECT_EQ(memberNames(KIV_STRUCT_Armatures), (std::vector<std::string>{"animal", "bvhs", "oilDerrick"}));
    // writeSounds below writes one file per member, so every one of these 55 members needs a file
    // for soundLoad to succeed.
    EXPECT_EQ(memberNames(KIV_STRUCT_Sounds).size(), 55u);
    // Every sprite array has the catalogue's length; spr, images and tex share one tree.
    EXPECT_EQ(sizeof spr.icons.go / sizeof spr.icons.go[0], 4u);
    EXPECT_EQ(sizeof spr.icons.mapGenConf / sizeof(Sprite), 12u);
    EXPECT_EQ(sizeof spr.cursor / sizeof(Sprite), 1u);
    // Textures, Images and Sprites share one member tree, and Meshes and Models share another, so
    // one identifier path reaches the matching member of each parallel set.
    EXPECT_EQ(memberNames(KIV_STRUCT_Textures), memberNames(KIV_STRUCT_Images));
    EXPECT_EQ(memberNames(KIV_STRUCT_Textures), memberNames(KIV_STRUCT_Sprites));
    EXPECT_EQ(memberNames(KIV_STRUCT_Meshes), memberNames(KIV_STRUCT_Models));
    // Upper case before lower case, '_' after the upper-case letters.
    std::vector<std::string> pages = {"ubuntu12M_1", "ubuntu12M_2", "ubuntu12S_1", "ubuntu12S_2", "ubuntu12S_3",
                                      "ubuntu12_1"};
    std::vector<std::string> all = memberNames(KIV_STRUCT_Textures);
    const KivNode *fontsRecord = nullptr;
    // Searches the Textures body for the nested "fonts" record and keeps its child node, which
    // lists the font page members.
    const KivNode *body = KIV_STRUCT_Textures.as.record.body;
    for (uint32_t i = 0; i < kivNodeCount(body); i++)
        if (std::strcmp(kivNodeName(&kivNodeMembers(body)[i]), "fonts") == 0) fontsRecord = kivNodeMembers(body)[i].child;
    ASSERT_NE(fontsRecord, nullptr);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < kivNodeCount(fontsRecord); i++) names.push_back(kivNodeName(&kivNodeMembers(fontsRecord)[i]));
    // Byte order puts 'M' (0x4D) before 'S' (0x53) before '_' (0x5F), so ubuntu12M_* and
    // ubuntu12S_* sort ahead of ubuntu12_1, and the six pages must be contiguous from ubuntu12M_1.
    auto first = std::find(names.begin(), names.end(), "ubuntu12M_1");
    ASSERT_NE(first, names.end());
    EXPECT_EQ(std::vector<std::string>(first, first + 6), pages);
}

TEST(ResourceSetRecords, SetsAreShallowAndReflectKeywordNames) {
    // Each pair couples a record declaration with the variable of that type; the variable names
    // differ from the record names, e.g. Textures is held in tex and Sprites in spr.
    const char *sets[][2] = {{"struct Armatures", "bvhs"}, {"struct Fonts", "fonts"},   {"struct Mtllibs", "mtllibs"},
                             {"struct Meshes", "meshes"},  {"struct Models", "models"}, {"struct Sounds", "sounds"},
                             {"struct Images", "images"},  {"struct Textures", "tex"},  {"struct Sprites", "spr"}};
    for (auto &s : sets) {
        const KivDeclaration *record = cgvGetDeclaration(s[0]);
        const KivDeclaration *variable = cgvGetDeclaration(s[1]);
        ASSERT_NE(record, nullptr) << s[0];
        ASSERT_NE(variable, nullptr) << s[1];
        EXPECT_NE(kivGetAttribute(record, "shallow"), nullptr) << s[0];
        EXPECT_NE(kivGetAttribute(variable, "shallow"), nullptr) << s[1];
        EXPECT_EQ(variable->as.variable.type->third.u, 1u) << s[1];
    }
    // The mesh named export: a keyword in C++, an ordinary member name in the data.
    EXPECT_GT(cgvGetIdentifier("export"), 0);
    EXPECT_EQ(at(KIV_STRUCT_Meshes, &meshes, {CGV_ID_structures, CGV_ID_export, 0}), &meshes.structures.export_);
    EXPECT_EQ(at(KIV_STRUCT_Models, &models, {CGV_ID_structures, CGV_ID_export, 0}), &models.structures.export_);
}

TEST(ResourceSetNavigators, PathsTable) {
    // The cases show the path rules: an identifier path ends in 0 to select a leaf; -1 selects the
    // start of the record or array reached so far; an index after a sprite array picks that
    // element; 0 on a record, or an identifier that is not in the set, yields null.
    struct Case {
        const char *what;
        const KivDeclaration *declaration;
        void *object;
        std::vector<int32_t> path;
        void *want;
    } cases[] = {
        {"whole set", &KIV_STRUCT_Textures, &tex, {-1}, &tex},
        {"nested leaf", &KIV_STRUCT_Textures, &tex, {CGV_ID_icons, CGV_ID_go, 0}, &tex.icons.go},
        {"parallel image", &KIV_STRUCT_Images, &images, {CGV_ID_icons, CGV_ID_go, 0}, &images.icons.go},
        {"nested record with -1", &KIV_STRUCT_Textures, &tex, {CGV_ID_icons, -1}, &tex.icons},
        {"nested record then 0", &KIV_STRUCT_Textures, &tex, {CGV_ID_icons, 0}, nullptr},
        {"0 at the top", &KIV_STRUCT_Textures, &tex, {0}, nullptr},
        {"identifier of another set", &KIV_STRUCT_Textures, &tex, {CGV_ID_bell, 0}, nullptr},
        {"third sprite", &KIV_STRUCT_Sprites, &spr, {CGV_ID_icons, CGV_ID_go, 2}, &spr.icons.go[2]},
        {"sprite path ending in 0", &KIV_STRUCT_Sprites, &spr, {CGV_ID_icons, CGV_ID_go, 0}, &spr.icons.go[0]},
        {"sprite array start", &KIV_STRUCT_Sprites, &spr, {CGV_ID_icons, CGV_ID_go, -1}, &spr.icons.go[0]},
        {"record start", &KIV_STRUCT_Sprites, &spr, {CGV_ID_particles, -1}, &spr.particles},
        {"first member's start", &KIV_STRUCT_Sprites, &spr, {CGV_ID_particles, CGV_ID_explosion1, -1},
         &spr.particles},
        {"two levels down", &KIV_STRUCT_Textures, &tex, {CGV_ID_structures, CGV_ID_dam, CGV_ID_damFace, 0},
         &tex.structures.dam.damFace},
        {"font", &KIV_STRUCT_Fonts, &fonts, {CGV_ID_ubuntu12, 0}, &fonts.ubuntu12},
        {"sound", &KIV_STRUCT_Sounds, &sounds, {CGV_ID_bell, 0}, &sounds.bell},
        {"skeleton", &KIV_STRUCT_Armatures, &bvhs, {CGV_ID_oilDerrick, 0}, &bvhs.oilDerrick},
    };
    for (const Case &c : cases) EXPECT_EQ(kivGetPtrA(c.declaration, c.object, c.path.data()), c.want) << c.what;
    // The particles record begins with its first member's first sprite, which is why the "first
    // member's start" case expects &spr.particles.
    EXPECT_EQ(static_cast<void *>(&spr.particles), static_cast<void *>(&spr.particles.explosion1[0]));
}

// ---------------------------------------------------------------- volume tags

TEST(SoundVolumeTag, NamesTable) {
    // The table shows the rules: only the last path component is scanned, for a lower-case ".v"
    // followed by digits up to the next '.'; the leftmost well-formed tag wins; signs, spaces,
    // letters and values above 4294967295 make a tag ignored; with no tag the volume is 100.
    struct Case {
        const char *name;
        uint32_t volume;
    } cases[] = {
        {"rain.v30.ogg", 30},
        {"rain.ogg", 100},
        {"rain.v0.wav", 0},
        {"rain.V30.ogg", 100},          // upper case: no tag
        {"rain.v30.v50.ogg", 30},       // the leftmost well-formed tag wins
        {"rain.v.v50.ogg", 50},         // a tag without digits is ignored
        {"rain.vx1.ogg", 100},
        {"rain.v-1.ogg", 100},          // no sign
        {"rain.v+7.ogg", 100},
        {"rain.v 7.ogg", 100},
        {"rain.v99999999999.ogg", 100}, // out of range
        {"rain.v4294967295.ogg", 4294967295u},
        {"rain.v120.ogg", 120},
        {"loud.v80/rain.ogg", 100},     // directories are not scanned
        {"loud/rain.v45.wav", 45},
        {"v30.ogg", 100},
        {".v30.ogg", 30},
        // Names shorter than their extension: nothing to scan, nothing read outside them.
        {"", 100},
        {"a", 100},
        {".v", 100},
        {"a.v", 100},
        {".v5", 100},
        {".v5.", 100},
    };
    for (const Case &c : cases) EXPECT_EQ(soundVolumeTag(c.name), c.volume) << c.name;
}

// ---------------------------------------------------------------- loaders on small trees

// While alive, keeps the largest block asked of the allocation hooks.
struct LargestRequest {
    // Static members let the capture-less functions installed as hooks reach the recorded size and
    // the saved originals.
    static inline size_t bytes = 0;
    static inline OMallocFn baseMalloc;
    static inline OCallocFn baseCalloc;
    // Records the request size, then forwards to the saved hook so allocations still succeed while
    // being watched.
    static void *cMalloc(const char *f, const char *file, int32_t line, size_t size) {
        bytes = std::max(bytes, size);
        return baseMalloc(f, file, line, size);
    }
    static void *cCalloc(const char *f, const char *file, int32_t line, size_t size) {
        bytes = std::max(bytes, size);
        return baseCalloc(f, file, line, size);
    }
    // The count is reset and the current hooks saved before they are replaced, so the destructor
    // can restore exactly what was installed before.
    LargestRequest() {
        bytes = 0;
        baseMalloc = omalloc;
        baseCalloc = ocalloc;
        omalloc = cMalloc;
        ocalloc = cCalloc;
    }
    ~LargestRequest() {
        omalloc = baseMalloc;
        ocalloc = baseCalloc;
    }
};

struct AudioFixture : ::testing::Test {
    // The dummy device is selected before audioInit so no real output device is opened; TearDown
    // undoes the two steps in reverse order.
    void SetUp() override {
        audioTestUseDummyDevice();
        audioInit();
    }
    void TearDown() override {
        audioTerminate();
        audioTestRestoreDevices();
    }
    // One file per member, the rain with a volume tag.
    void writeSounds(const char *skip = nullptr) {
        for (const std::string &name : memberNames(KIV_STRUCT_Sounds)) {
            if (skip && name == skip) continue;
            writeFile(fs::path("sounds") / (name == "rain" ? "rain.v30.wav" : name + ".wav"), wavFile());
        }
    }
};

TEST_F(AudioFixture, SoundsLoadNamedAndOwned) {
    TempTree tree;
    writeSounds();
    // A file that matches no member is reported on stderr but does not make the load fail.
    writeFile("sounds/thunder.wav", wavFile());
    testing::internal::CaptureStderr();
    Failure r = failureOf([] { soundLoad(); });
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_NE(err.find("Unmapped file thunder (sounds/thunder.wav)"), std::string::npos) << err;
    EXPECT_TRUE(soundIsLoaded(nullptr, &sounds.bell));
    // The stored name is the full file name, volume tag included.
    EXPECT_STREQ(sounds.rain.d.name, "rain.v30.wav");
    EXPECT_STREQ(sounds.woodCut.d.name, "woodCut.wav");
    EXPECT_STREQ(soundOwner.name, "soundOwner");
    // The owner holds everything soundLoad created; disposing it releases those resources before
    // the next test loads again.
    dispose(&soundOwner);
}

TEST_F(AudioFixture, SoundFailures) {
    {
        TempTree tree;
        // bell is the only member without a file, so the failure names it.
        writeSounds("bell");
        Failure r = failureOf([] { soundLoad(); });
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.type, 0x400000u);
        EXPECT_EQ(r.message, "Missing Sound: bell");
        dispose(&soundOwner);
    }
    {
        TempTree tree;
        writeSounds("bell");
        // A bell file exists, but its extension is refused with a different failure type from the
        // missing case.
        writeFile("sounds/bell.mp3", "ID3");
        Failure r = failureOf([] { soundLoad(); });
        EXPECT_EQ(r.type, 0x100000u);
        EXPECT_EQ(r.message, "Unsupported file format for bell.mp3");
        dispose(&soundOwner);
    }
    {
        // A truncated stream: the file is closed and nothing is left behind.
        TempTree tree;
        writeSounds("bell");
        std::string broken = wavFile();
        // Dropping the last four bytes leaves the data chunk claiming eight bytes while only four
        // remain.
        writeFile("sounds/bell.wav", broken.substr(0, broken.size() - 4));
        Failure r = failureOf([] { soundLoad(); });
        EXPECT_TRUE(r.raised);
        dispose(&soundOwner);
    }
    {
        // A 46-byte file whose data chunk claims 0xFFFFFFFE bytes is refused before the
        // loader allocates anything by the claim.
        TempTree tree;
        writeSounds("bell");
        std::string damaged = wavFile();
        // 52 − 6 = 46 bytes remain, and the size field at offset 40 is overwritten; with the
        // header ending at 44, only 2 data bytes are left, as the expected message says.
        damaged.resize(damaged.size() - 6);
        damaged.replace(40, 4, le(0xFFFFFFFEu, 4));
        ASSERT_EQ(damaged.size(), 46u);
        writeFile("sounds/bell.wav", damaged);
        // Installed after the files are written, so only allocations made during the load are
        // measured.
        LargestRequest largest;
        Failure r = failureOf([] { soundLoad(); });
        EXPECT_EQ(r.type, 0xF00u);
        EXPECT_EQ(r.message, "Wav data chunk of 4294967294 bytes exceeds the 2 bytes left in the file");
        // Any request of 1 MiB or more would mean the claimed 4294967294 bytes had been allocated.
        EXPECT_LT(LargestRequest::bytes, size_t(1) << 20);
        dispose(&soundOwner);
    }
}

namespace {

// Each font names the page "<member>_1.png", matching the Textures members fonts/<member>_1.
void writeFonts(const char *skip = nullptr) {
    for (const std::string &name : memberNames(KIV_STRUCT_Fonts)) {
        if (skip && name == skip) continue;
        writeFile(fs::path("fonts") / (name + ".fnt"), fontFile("Face " + name, name + "_1.png"));
    }
}

}  // namespace

TEST(FontLoader, PagesAreTexMembers) {
    TempTree tree;
    writeFonts();
    // Another extension than PNG still resolves: only the stem is looked up.
    writeFile("fonts/ubuntu16.fnt", fontFile("Face ubuntu16", "ubuntu16_3.dds"));
    // A non-.fnt file must pass silently, while the subdirectory is reported as an unmapped
    // directory and its contents are not loaded.
    writeFile("fonts/readme.txt", "not a font");
    writeFile("fonts/extra/x.fnt", "");
    testing::internal::CaptureStderr();
    Failure r = failureOf([] { fontLoad(); });
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(err.find("readme"), std::string::npos) << err;
    EXPECT_NE(err.find("Unmapped dir: extra (fonts/extra)"), std::string::npos) << err;
    // Page textures point at the tex members themselves, so they stay bound to that storage.
    EXPECT_EQ(fonts.lib12.pageTextures[0], &tex.fonts.lib12_1);
    EXPECT_EQ(fonts.ubuntu12M.pageTextures[0], &tex.fonts.ubuntu12M_1);
    EXPECT_EQ(fonts.ubuntu16.pageTextures[0], &tex.fonts.ubuntu16_3);
    EXPECT_STREQ(fonts.ubuntu12S.d.name, "ubuntu12S.fnt");
    EXPECT_TRUE(fontIsLoaded(nullptr, &fonts.ubuntu12));
    dispose(&fontOwner);
}

TEST(FontLoader, Failures) {
    struct Case {
        const char *page;
        const char *message;
    } pages[] = {
        {"bell.png", "Missing page bell.png for font Face lib12"},  // an identifier, but no font page
        {"icons.png", "Missing page icons.png for font Face lib12"},
        {"noSuchPage.png", "Missing page noSuchPage.png for font Face lib12"},
        {".png", "Missing page .png for font Face lib12"},
    };
    for (const Case &c : pages) {
        TempTree tree;
        writeFonts();
        // Only lib12 gets the bad page, so each message names the face "Face lib12".
        writeFile("fonts/lib12.fnt", fontFile("Face lib12", c.page));
        Failure r = failureOf([] { fontLoad(); });
        EXPECT_EQ(r.type, 0x400000u) << c.page;
        EXPECT_EQ(r.message, c.message);
        dispose(&fontOwner);
    }
    TempTree tree;
    // Omitting one font file makes the load fail and name that member.
    writeFonts("ubuntu12S");
    Failure r = failureOf([] { fontLoad(); });
    EXPECT_EQ(r.type, 0x400000u);
    EXPECT_EQ(r.message, "Missing BMFont: ubuntu12S");
    dispose(&fontOwner);
}

TEST(ArmatureLoader, LoadsNamedAndReportsFailures) {
    {
        TempTree tree;
        // All three Armatures members get the same two-bone skeleton.
        for (const char *name : {"animal", "bvhs", "oilDerrick"})
            writeFile(fs::path("armatures") / (std::string(name) + ".bvh"), SKELETON);
        Failure r = failureOf([] { armatureLoad(); });
        ASSERT_FALSE(r.raised) << r.message;
        EXPECT_TRUE(armatureIsLoaded(nullptr, &bvhs.oilDerrick));
        EXPECT_STREQ(bvhs.animal.d.name, "animal.bvh");
        EXPECT_STREQ(armatureOwner.name, "armatureOwner");
        // Two bones, hips and arm, from SKELETON.
        EXPECT_EQ(bvhs.bvhs.bones.count, 2u);
        dispose(&armatureOwner);
    }
    {
        TempTree tree;
        writeFile("armatures/animal.bvh", SKELETON);
        // The hierarchy breaks off after the root's opening brace, so parsing cannot complete.
        writeFile("armatures/bvhs.bvh", "HIERARCHY\nROOT a\n{\n");
        writeFile("armatures/oilDerrick.bvh", SKELETON);
        Failure r = failureOf([] { armatureLoad(); });
        EXPECT_TRUE(r.raised);
        dispose(&armatureOwner);
    }
    {
        TempTree tree;
        // oilDerrick is the only member without a file.
        writeFile("armatures/animal.bvh", SKELETON);
        writeFile("armatures/bvhs.bvh", SKELETON);
        Failure r = failureOf([] { armatureLoad(); });
        EXPECT_EQ(r.type, 0x400000u);
        EXPECT_EQ(r.message, "Missing RestArmature: oilDerrick");
        dispose(&armatureOwner);
    }
}
