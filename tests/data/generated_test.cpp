// The generated application data tree (<build>/app, written by cgvdata) against the
// catalogue, read with the framework's and the game's own readers. No display needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Vorn/src/AudioStream.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/BMFont.h"
#include "Vorn/src/format/BVH.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/format/TextFile.h"
#include "Vorn/src/res/Resource.h"
#include "src/Markov.h"
#include "tools/catalogue/Catalogue.h"

namespace fs = std::filesystem;

static const char VORN_SRC[] = "test/data";

namespace {

// Prints the framework's pending exception report into a local buffer, passing its size so the
// print stays inside it.
std::string failureText() {
    char buffer[1024];
    exceptionStrPrint(buffer, sizeof buffer);
    return buffer;
}

// Runs body; returns "" or the framework's report of what it raised.
template <class F> std::string attempt(F &&body) {
    std::string failure;
    TRY
        body();
    CATCH(EX_ANY)
        failure = failureText();
        // Even a raised exception with an empty report yields non-empty text, so a caller's
        // comparison with "" still sees the failure.
        if (failure.empty()) failure = "raised";
    END_TRY
    return failure;
}

// The catalogue is read once per suite and kept in static members, which every test shares.
// CGV_APP_DIR and CGV_CATALOGUE come from the build. If the read fails, the assertion in
// SetUpTestSuite fails the suite.
class GeneratedData : public ::testing::Test {
  protected:
    static Catalogue catalogue;
    static std::string app;
    static void SetUpTestSuite() {
        app = CGV_APP_DIR;
        std::string error;
        ASSERT_TRUE(catalogueRead(CGV_CATALOGUE, catalogue, error)) << error;
    }
    // The catalogue's relative file name joined to the generated app directory.
    static std::string file(const CatalogueMember &m) { return app + "/" + catalogueFileName(m); }
    static std::vector<const CatalogueMember *> set(const char *name) { return catalogueSet(catalogue, name); }
};
Catalogue GeneratedData::catalogue;
std::string GeneratedData::app;

// v & (v - 1) clears the lowest set bit, so the result is zero only for a single set bit. For
// example, 64 & 63 = 0 is true, while 48 & 47 = 32 is false. The leading test excludes zero.
bool powerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

}  // namespace

// These totals pin the exact size of the catalogue. Adding or removing a member means updating the
// matching number. sprites adds up the grid counts, so a 3x2 sheet counts as six.
TEST_F(GeneratedData, CatalogueHoldsEverySetOnce) {
    std::map<std::string, size_t> count;
    uint32_t sprites = 0;
    for (const CatalogueMember &m : catalogue.members) {
        count[m.set]++;
        if (m.set == "tex") sprites += catalogueGrid(m).count();
    }
    EXPECT_EQ(count["tex"], 404u);
    EXPECT_EQ(sprites, 689u);
    EXPECT_EQ(count["snd"], 55u);
    EXPECT_EQ(count["font"], 5u);
    EXPECT_EQ(count["arm"], 3u);
    EXPECT_EQ(count["mtl"], 116u);
    EXPECT_EQ(count["mesh"], 224u);
    EXPECT_EQ(count["names"], 4u);
}

TEST_F(GeneratedData, EveryFileBelongsToOneMember) {
    std::set<std::string> expected;
    for (const CatalogueMember &m : catalogue.members) {
        std::string name = catalogueFileName(m);
        // insert().second is false when the name was already taken, which catches two members
        // mapped to one file.
        EXPECT_TRUE(expected.insert(name).second) << "two members share " << name;
        EXPECT_TRUE(fs::is_regular_file(app + "/" + name)) << name;
    }
    // Nothing else in the resource directories: an extra file would be reported as unmapped.
    for (const char *dir : {"textures", "sounds", "fonts", "models", "armatures", "nameGen"}) {
        for (const auto &e : fs::recursive_directory_iterator(app + "/" + dir)) {
            if (!e.is_regular_file()) continue;
            // generic_string uses forward slashes, so the relative path compares equal to the
            // catalogue's file names on every platform.
            std::string rel = fs::relative(e.path(), app).generic_string();
            EXPECT_TRUE(expected.count(rel)) << "unmapped " << rel;
        }
    }
    // The soundfont is not a catalogue member, so it is checked on its own: it must exist and be
    // larger than 1,000,000 bytes.
    EXPECT_TRUE(fs::is_regular_file(app + "/music/soundfont.sf2"));
    EXPECT_GT(fs::file_size(app + "/music/soundfont.sf2"), 1000000u);
}

TEST_F(GeneratedData, TexturesDeclareTheirSpriteCountsAndDecode) {
    for (const CatalogueMember *m : set("tex")) {
        std::string path = file(*m);
        // The loader's defaults, before the file name's tags.
        TextureOptions options{};
        options.premultiply = 1;
        options.minLinear = 1;
        options.wrapS = options.wrapT = TWR_REPEAT;
        options.columns = options.rows = 1;
        // The returned index is where the stem ends within path. For textures/icons/go.4.chv.png,
        // the text after the last slash, cut at that index, is "go". That must equal the member's
        // name.
        size_t stem = textureTagsParse(&options, path.c_str());
        EXPECT_EQ(path.substr(path.rfind('/') + 1, stem - path.rfind('/') - 1), m->name()) << path;
        CatalogueGrid grid = catalogueGrid(*m);
        // The tags parsed from the file name must give the catalogue's sprite count and its column
        // count. For example, 3x2 gives 3 columns and 6 sprites.
        EXPECT_EQ(options.columns * options.rows, grid.count()) << path;
        EXPECT_EQ(options.columns, grid.columns) << path;
        EXPECT_FALSE(options.border) << path;
        // Straight alpha in the file; a palette is a table the game reads byte by byte, which
        // premultiplying would change, so it is loaded as it stands.
        EXPECT_EQ(bool(options.premultiply), m->value("look") != "palette") << path;

        LodePNGImage image{};
        std::string failure = attempt([&] { pngInitFile(&image, path.c_str()); });
        ASSERT_EQ(failure, "") << path;
        EXPECT_EQ(image.color.colortype, LCT_RGBA) << path;
        EXPECT_EQ(image.color.bitdepth, 8u) << path;
        // Width and height must divide evenly by columns and rows so that every sprite cell has
        // the same size.
        EXPECT_EQ(image.width % options.columns, 0u) << path;
        EXPECT_EQ(image.height % options.rows, 0u) << path;
        std::string look = m->value("look");
        // A texture counts as clamped when either axis is anything other than repeat.
        bool clamped = options.wrapS != TWR_REPEAT || options.wrapT != TWR_REPEAT;
        if (look == "terrain" || look == "pattern" || look == "model") {
            EXPECT_FALSE(clamped) << path;
            EXPECT_TRUE(powerOfTwo(image.width) && powerOfTwo(image.height)) << path << " repeats";
        }
        if (look == "terrain" || look == "model" || look == "tile") {
            EXPECT_TRUE(options.magLinear && options.mipmap) << path;
        }
        // Interface pieces clamp; the achievement border scrolls its pattern along u, so it
        // repeats across and clamps only between its outer and inner edge.
        if (look == "icon" || (look == "gui" && m->name() != "achievementBorder")) {
            EXPECT_TRUE(options.wrapS == TWR_CLAMP && options.wrapT == TWR_CLAMP) << path;
        }
        if (m->name() == "achievementBorder") {
            EXPECT_TRUE(options.wrapS == TWR_REPEAT && options.wrapT == TWR_CLAMP) << path;
        }
        dispose(&image.d);
    }
}

// Icons whose frames tell two states apart (done and not done) reach the screen tinted with
// one text colour in the menus, so the frames must differ in outline (alpha), not only in hue.
TEST_F(GeneratedData, StateIconsDifferInOutline) {
    struct Case {
        const char *name;
        uint32_t first, second;
    };
    const Case cases[] = {{"bigCheck", 0, 1}};
    for (const Case &k : cases) {
        const CatalogueMember *m = nullptr;
        for (const CatalogueMember *t : set("tex"))
            if (t->name() == k.name) m = t;
        ASSERT_NE(m, nullptr) << k.name;
        CatalogueGrid grid = catalogueGrid(*m);
        LodePNGImage image{};
        ASSERT_EQ(attempt([&] { pngInitFile(&image, file(*m).c_str()); }), "") << k.name;
        // cw and ch give the size of one cell. Frame n lies in column n % columns and row n /
        // columns, so in a 3x2 grid, frame 4 is at column 1, row 1. The alpha byte is the fourth
        // of each pixel's four bytes.
        uint32_t cw = image.width / grid.columns, ch = image.height / grid.rows;
        auto alpha = [&](uint32_t frame, uint32_t x, uint32_t y) {
            uint32_t fx = (frame % grid.columns) * cw + x, fy = (frame / grid.columns) * ch + y;
            return int(image.pixels[(size_t(fy) * image.width + fx) * 4 + 3]);
        };
        uint32_t differing = 0;
        for (uint32_t y = 0; y < ch; y++)
            for (uint32_t x = 0; x < cw; x++) differing += std::abs(alpha(k.first, x, y) - alpha(k.second, x, y)) > 96;
        // differing * 20 > cw * ch means more than 5% of the cell's pixels must differ.
        EXPECT_GT(differing * 20, cw * ch) << k.name << ": " << differing << " of " << cw * ch << " pixels differ";
        dispose(&image.d);
    }
}

// Each font must load and have exactly its catalogue's page count. Its pages must be the textures
// fonts/<path>_N, with N counted from 1, and each page image must be the size the font declares.
TEST_F(GeneratedData, FontsNameExactlyTheirPageTextures) {
    for (const CatalogueMember *m : set("font")) {
        BMFont font{};
        std::string path = file(*m);
        ASSERT_EQ(attempt([&] { bmfInitFile(&font, path.c_str()); }), "") << path;
        int pages = std::stoi(m->value("pages"));
        ASSERT_EQ(int(font.common->pages), pages) << path;
        for (int p = 0; p < pages; p++) {
            // The page names stored in the .fnt file omit the fonts/ directory that the
            // catalogue's page members carry.
            std::string expected = m->path + "_" + std::to_string(p + 1) + ".png";
            EXPECT_EQ(std::string(font.pageNames[p]), expected);
            const CatalogueMember *page = catalogueFind(catalogue, "tex", "fonts/" + m->path + "_" + std::to_string(p + 1));
            ASSERT_NE(page, nullptr);
            LodePNGImage image{};
            std::string pagePath = file(*page);
            ASSERT_EQ(attempt([&] { pngInitFile(&image, pagePath.c_str()); }), "") << pagePath;
            EXPECT_EQ(image.width, font.common->scaleW);
            EXPECT_EQ(image.height, font.common->scaleH);
            dispose(&image.d);
        }
        // Every glyph lies on its page and every page holds glyphs.
        std::vector<int> perPage(size_t(pages), 0);
        for (uint32_t i = 0; i < font.charCount; i++) {
            const BmfChar &c = font.chars[i];
            ASSERT_LT(int(c.page), pages);
            perPage[c.page]++;
            EXPECT_LE(c.x + c.width, font.common->scaleW);
            EXPECT_LE(c.y + c.height, font.common->scaleH);
        }
        for (int n : perPage) EXPECT_GT(n, 0) << path;
        // Every printable ASCII character from '!' to '~' needs a glyph with width and advance.
        // Space is excluded because it has no width.
        for (uint32_t c = 0x21; c < 0x7F; c++) {
            const BmfChar *g = bmfGetChar(&font, c);
            ASSERT_NE(g, nullptr) << path << " " << char(c);
            EXPECT_GT(g->width, 0) << char(c);
            EXPECT_GT(g->xadvance, 0) << char(c);
        }
        // ubuntu12M is the only font that must be marked mono. Every other font must carry kerning
        // pairs.
        bool mono = m->path == "ubuntu12M";
        EXPECT_EQ(bool(font.mono), mono) << bmfName(&font);
        if (!mono) {
            EXPECT_GT(font.kerningCount, 0u) << path << " has kerning";
        }
        EXPECT_GT(font.common->lineHeight, 8);
        dispose(&font.d);
    }
}

// No glyph of the interface's characters reaches outside its line: one-line labels are
// exactly one line high and would clip it (at 12 px the descenders of g, j, p, q and y did).
TEST_F(GeneratedData, FontsKeepEveryInterfaceGlyphInsideTheLine) {
    // Characters a font lacks are skipped, since bmfGetChar gives null for them.
    const char32_t sample[] = U"AÅÉÎĂŽgjpqy_|@ÿµ¿ĝ()[]{}0123456789€";
    for (const CatalogueMember *m : set("font")) {
        BMFont font{};
        std::string path = file(*m);
        ASSERT_EQ(attempt([&] { bmfInitFile(&font, path.c_str()); }), "") << path;
        for (const char32_t *c = sample; *c; c++) {
            const BmfChar *g = bmfGetChar(&font, uint32_t(*c));
            if (!g) continue;
            // yoffset is measured down from the line's top, so a glyph stays inside when yoffset
            // >= 0 and yoffset + height <= lineHeight.
            EXPECT_GE(g->yoffset, 0) << path << " U+" << std::hex << uint32_t(*c) << " above the line";
            EXPECT_LE(g->yoffset + g->height, font.common->lineHeight)
                << path << " U+" << std::hex << uint32_t(*c) << " below the line";
        }
        dispose(&font.d);
    }
}

TEST_F(GeneratedData, MeshesNameMaterialsOfTheirLibraries) {
    // The materials and texture links of every library.
    std::map<std::string, std::set<std::string>> materials;
    for (const CatalogueMember *m : set("mtl")) {
        std::ifstream in(file(*m));
        std::string line;
        while (std::getline(in, line)) {
            // rfind(prefix, 0) == 0 tests for a prefix. substr(7) drops "newmtl " or "map_Kd ",
            // each of which is 7 characters long.
            if (line.rfind("newmtl ", 0) == 0) materials[m->path].insert(line.substr(7));
            if (line.rfind("map_Kd ", 0) == 0) {
                std::string link = line.substr(7);
                // Texture links in a library are relative to the textures directory.
                EXPECT_TRUE(fs::is_regular_file(app + "/textures/" + link)) << m->path << ": " << link;
            }
        }
        EXPECT_FALSE(materials[m->path].empty()) << m->path;
    }
    for (const CatalogueMember *m : set("mesh")) {
        std::string path = file(*m);
        char *text = nullptr;
        ASSERT_EQ(attempt([&] { text = txtRead(path.c_str()); }), "") << path;
        OVO ovo{};
        std::string failure = attempt([&] { ovoInit(&ovo, text); });
        // The text is freed before the parse result is asserted on, so a failing assertion does
        // not return with the buffer still held.
        ofree("test", "data", 0, text);
        ASSERT_EQ(failure, "") << path;
        const char *lib = static_cast<const char *>(lhMapGet(&ovo.metadata, "mtllib").p);
        ASSERT_NE(lib, nullptr) << path;
        std::string link = lib;
        EXPECT_EQ(link.find(".."), std::string::npos) << path;
        EXPECT_NE(link[0], '/') << path;
        // Drops the 4-character ".mtl" and prefixes the mesh's directory. For example, mesh
        // things/box with lib box.mtl gives things/box.
        std::string libPath = (m->directory().empty() ? "" : m->directory() + "/") + link.substr(0, link.size() - 4);
        ASSERT_TRUE(materials.count(libPath)) << path << " -> " << libPath;
        EXPECT_GT(ovo.primitiveListCount, 0u) << path;
        for (uint32_t i = 0; i < ovo.primitiveListCount; i++) {
            const OVOPrimitiveList &list = ovo.primitiveLists[i];
            ASSERT_GT(list.groupCount, 0u) << path;
            // The first group of each primitive list names its material, which must exist in the
            // mesh's library.
            std::string group = ovo.primitiveGroups[list.groups[0]];
            EXPECT_TRUE(materials[libPath].count(group)) << path << ": " << group;
            EXPECT_EQ(list.mode, 4u) << path;
            EXPECT_GT(list.indexCount, 0u) << path;
        }
        if (m->directory() == "trees") {
            ASSERT_EQ(ovo.attributeCount, 3u);
            EXPECT_EQ(ovo.stride, 8u);
            EXPECT_EQ(ovo.attributes[0].array, 0x8074u);
            EXPECT_EQ(ovo.attributes[1].array, 0x8075u);
            EXPECT_EQ(ovo.attributes[2].array, 0x8078u);
            // A tree model holds its species, one primitive list each over vertices of its
            // own; a tile draws one of them. 256 trees of a 16 x 16-tile chunk share 16-bit
            // indices, so no species uses more than 256 vertices.
            std::vector<std::pair<uint32_t, uint32_t>> ranges;
            for (uint32_t i = 0; i < ovo.primitiveListCount; i++) {
                const OVOPrimitiveList &list = ovo.primitiveLists[i];
                // lo starts at vertexCount and hi at 0, so after the loop they bound the list's
                // half-open vertex range. For example, indices 256..511 give lo 256 and hi 512, a
                // span of 256.
                uint32_t lo = ovo.vertexCount, hi = 0;
                for (uint32_t k = 0; k < list.indexCount; k++) lo = std::min(lo, list.indices[k]), hi = std::max(hi, list.indices[k] + 1);
                EXPECT_LE(hi - lo, 256u) << path << " species " << i;
                // Each new range must lie wholly before or after every earlier range, so no two
                // species share vertices.
                for (const auto &r : ranges) EXPECT_TRUE(hi <= r.first || r.second <= lo) << path << " species " << i;
                ranges.push_back({lo, hi});
            }
        }
        dispose(&ovo.d);
    }
}

TEST_F(GeneratedData, ArmaturesParseWithTheirBones) {
    for (const CatalogueMember *m : set("arm")) {
        std::string path = file(*m);
        char *text = nullptr;
        ASSERT_EQ(attempt([&] { text = txtRead(path.c_str()); }), "") << path;
        RestArmature arm{};
        std::string failure = attempt([&] { restArmatureInit(&arm, text); });
        // Freed before the assertion for the same reason as with the meshes.
        ofree("test", "data", 0, text);
        ASSERT_EQ(failure, "") << path;
        EXPECT_EQ(arm.frameCount, uint32_t(std::stoi(m->value("frames"))));
        // bones is an optional comma-separated list, and each listed bone must appear in the
        // armature's bone map.
        if (const std::string *bones = m->get("bones")) {
            std::stringstream s(*bones);
            std::string bone;
            while (std::getline(s, bone, ',')) EXPECT_TRUE(lhMapContains(&arm.boneMap, bone.c_str())) << bone;
        }
        // Every frame poses without complaint.
        PoseArmature pose{};
        ASSERT_EQ(attempt([&] { poseArmatureInit(&pose, &arm); }), "");
        // Poses every seventh frame halfway towards the next frame. The check f + 1 < frameCount
        // keeps that next frame in range. With 181 frames, f runs 0, 7, … 175.
        for (uint32_t f = 0; f + 1 < arm.frameCount; f += 7)
            for (uint32_t b = 0; b < arm.bones.count; b++)
                ASSERT_EQ(attempt([&] { poseBoneTransformExt(&pose.poseBones[b], f, false, f + 1, false, 0.5); }), "");
        dispose(&pose.d);
        dispose(&arm.d);
    }
    const CatalogueMember *derrick = catalogueFind(catalogue, "arm", "oilDerrick");
    ASSERT_NE(derrick, nullptr);
    // The derrick's animation must keep at least 181 frames.
    EXPECT_GE(std::stoi(derrick->value("frames")), 181);
}

TEST_F(GeneratedData, SoundsAreMonoPcmWithTheirVolumeTags) {
    for (const CatalogueMember *m : set("snd")) {
        std::string path = file(*m);
        AudioFormat format{};
        InputStream in{};
        ASSERT_EQ(attempt([&] { in = wavInputFile(&format, path.c_str()); }), "") << path;
        EXPECT_EQ(format.channels, 1u);
        EXPECT_EQ(format.encoding, AUDIO_ENCODING_INT16);
        // More than 100 frames of sample data must remain after the header.
        EXPECT_GT(in.remaining, size_t(format.frameSize) * 100) << path;
        in.close(&in);
        if (const std::string *vol = m->get("vol")) {
            // A member's vol value must appear as .v<vol>.wav in its file name.
            EXPECT_NE(path.find(".v" + *vol + ".wav"), std::string::npos);
        }
    }
}

// The 16-bit samples of a generated sound; "" or what reading it raised in failure.
std::vector<int16_t> soundSamples(const std::string &path, std::string &failure) {
    AudioFormat format{};
    InputStream in{};
    std::vector<int16_t> s;
    failure = attempt([&] {
        in = wavInputFile(&format, path.c_str());
        s.resize(in.remaining / 2);
        inputStreamReadFullyL(&in, __func__, __FILE__, __LINE__, s.size() * 2, s.data());
    });
    if (in.close) in.close(&in);
    return s;
}

// Every effect plays cleanly: no sample above -1 dBFS, no DC offset, no step where playback
// starts or stops, and a looping sound no step where it wraps around.
TEST_F(GeneratedData, SoundsPeakLowWithoutOffsetOrSteps) {
    const double fullScale = 32768.0;
    // -1 dBFS is 10^(-1/20) of full scale, about 0.891 × 32768 ≈ 29205.
    const double ceiling = std::pow(10.0, -1.0 / 20) * fullScale;
    for (const CatalogueMember *m : set("snd")) {
        std::string path = file(*m), failure;
        std::vector<int16_t> s = soundSamples(path, failure);
        ASSERT_EQ(failure, "") << path;
        ASSERT_GT(s.size(), 100u) << path;
        double sum = 0, peak = 0;
        std::vector<double> steps;
        for (size_t i = 0; i < s.size(); i++) {
            sum += s[i];
            peak = std::max(peak, std::fabs(double(s[i])));
            if (i) steps.push_back(std::fabs(double(s[i]) - s[i - 1]));
        }
        EXPECT_LE(peak, ceiling) << path;
        // A peak at or below ceiling / 100, about 292, counts as nearly silent.
        EXPECT_GT(peak, ceiling / 100) << path << " is nearly silent";
        // The mean sample must be within 0.002 of full scale, about 65.5, of zero.
        EXPECT_LE(std::fabs(sum / double(s.size())), 0.002 * fullScale) << path << " DC offset";
        if (m->has("loop")) {
            // The wrap may be no larger than the sound's own ordinary sample-to-sample steps.
            std::sort(steps.begin(), steps.end());
            // This is the 99th-percentile step. The jump from last sample to first may be up to
            // 1.5 times that step plus about 65.5.
            double usual = steps[steps.size() * 99 / 100];
            EXPECT_LE(std::fabs(double(s.back()) - s.front()), 1.5 * usual + 0.002 * fullScale) << path << " loop step";
        } else {
            // A sound that does not loop must start and end within about 65.5 of zero, so playback
            // neither clicks in nor clicks out.
            EXPECT_LE(std::abs(s.front()), 0.002 * fullScale) << path << " starts with a step";
            EXPECT_LE(std::abs(s.back()), 0.002 * fullScale) << path << " ends with a step";
        }
    }
}

// Loudness (the loudest 50 ms, RMS) is even within a kind of sound, and the interface's
// clicks stay well below the event notices.
TEST_F(GeneratedData, SoundsOfOneKindAreEquallyLoud) {
    std::map<std::string, std::vector<std::pair<std::string, double>>> kinds;
    for (const CatalogueMember *m : set("snd")) {
        std::string path = file(*m), failure;
        std::vector<int16_t> s = soundSamples(path, failure);
        ASSERT_EQ(failure, "") << path;
        const size_t window = 1102;  // 50 ms at 22050 Hz
        double sum = 0, loudest = 0;
        for (size_t i = 0; i < s.size(); i++) {
            sum += double(s[i]) * s[i];
            // sum holds the squares of the last window samples, since each step adds the new
            // square and drops the one that left. Until the window fills, it is divided by i + 1
            // samples, so at i = 0 it is the first sample's square alone.
            if (i >= window) sum -= double(s[i - window]) * s[i - window];
            loudest = std::max(loudest, sum / double(std::min(i + 1, window)));
        }
        // Converts to decibels against full scale squared. The 1e-12 keeps the logarithm finite
        // for silence, flooring it at -120 dB.
        double db = 10 * std::log10(loudest / (32768.0 * 32768.0) + 1e-12);
        std::string name = m->name();
        // A sound is sorted into the first kind that fits: loops, then the ev_ prefix, then click
        // or beep voices or pop, and otherwise other.
        std::string kind = m->has("loop")                   ? "loops"
                           : name.compare(0, 3, "ev_") == 0 ? "notices"
                           : m->value("voice") == "click" || m->value("voice") == "beep" || name == "pop" ? "interface"
                                                                                                          : "other";
        kinds[kind].push_back({name, db});
    }
    for (const auto &[kind, members] : kinds) {
        // "other" is a mixed group and is not compared. Within each remaining kind, the loudest
        // and quietest may differ by at most 3 dB.
        if (kind == "other") continue;
        auto [lo, hi] = std::minmax_element(members.begin(), members.end(),
                                            [](const auto &a, const auto &b) { return a.second < b.second; });
        EXPECT_LE(hi->second - lo->second, 3.0) << kind << ": " << lo->first << " " << lo->second << " dB, "
                                                << hi->first << " " << hi->second << " dB";
    }
    // Every interface sound must be at least 3 dB quieter than every notice.
    for (const auto &ui : kinds["interface"])
        for (const auto &notice : kinds["notices"])
            EXPECT_LE(ui.second, notice.second - 3) << ui.first << " is as loud as " << notice.first;
}

TEST_F(GeneratedData, NameTablesMakeNames) {
    for (const CatalogueMember *m : set("names")) {
        std::string path = file(*m);
        MarkovChain chain{};
        // The inner TRY closes the stream when initialisation raises, then rethrows so that
        // attempt still records the failure.
        std::string failure = attempt([&] {
            InputStream in = fileInputStream(path.c_str());
            TRY
                markovChainInit(&chain, &in);
            CATCH(EX_ANY)
                in.close(&in);
                RETHROW();
            END_TRY
            in.close(&in);
        });
        ASSERT_EQ(failure, "") << path;
        std::set<std::string> names;
        PList out;
        pListInit(&out, 32, 1);
        // Seeds far apart, as games give them: neighbouring seeds of this generator start
        // alike.
        for (uint64_t k = 1; k <= 40; k++) {
            uint64_t seed = k * 0x9E3779B97F4A7C15ull;
            CGVRandom r;
            cgvRandomSeed(&r, seed);
            pListClear(&out);
            ASSERT_TRUE(markovChainGenerate(&chain, &r, &out, 0, &chain.syllables[0], 8)) << path << " " << seed;
            ASSERT_GT(out.count, 0u);
            // The generated bytes form the name, with out.count as its length.
            std::string name(reinterpret_cast<char *>(out.data), out.count);
            EXPECT_TRUE(name[0] >= 'A' && name[0] <= 'Z') << name;
            names.insert(name);
        }
        pListUninit(&out);
        // At least 12 of the 40 seeds must give distinct names.
        EXPECT_GE(names.size(), 12u) << path << " makes varied names";
        dispose(&chain.d);
    }
}
