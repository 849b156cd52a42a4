// The resource loader over a generated resource set of plain records: the directory walk,
// the unmapped-entry lines, the completeness check, resource paths and links, and the
// texture file-name tags (no display needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Vorn/src/res/Resource.h"
#include "Vorn/tests/res/MediaTest.h"
#include "Vorn/tests/res/ResFixture.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory tree under the test's temporary directory.
struct Tree {
    // Root of the tree; it is removed, with everything under it, when the Tree goes.
    fs::path root;
    explicit Tree(const std::string &name) {
        // The process id and name keep trees of different tests and runs apart; a leftover tree of
        // the same name is removed first.
        root = fs::path(testing::TempDir()) / ("vorn_res_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Tree() { fs::remove_all(root); }
    void file(const std::string &rel) {
        fs::create_directories((root / rel).parent_path());
        // Each file holds one byte; only names and places matter to the loader.
        std::ofstream(root / rel) << "x";
    }
    void dir(const std::string &rel) { fs::create_directories(root / rel); }
    // An empty relative path gives the root itself, without a trailing separator.
    std::string path(const std::string &rel = "") const { return rel.empty() ? root.string() : (root / rel).string(); }
};

// Load callback: field is the ResNote member the file mapped to; it counts the load and copies
// both paths and the identifier list, which ends at the first 0, so ui/button gives {ui id, button
// id, 0}.
void noteLoad(ResourceLoadRequest *, void *field, const int32_t *identifiers, const char *identifierPath,
              const char *filePath) {
    auto *note = static_cast<ResNote *>(field);
    note->loads++;
    std::snprintf(note->identifierPath, sizeof note->identifierPath, "%s", identifierPath);
    std::snprintf(note->filePath, sizeof note->filePath, "%s", filePath);
    for (int i = 0; i < 4; i++) {
        note->identifiers[i] = identifiers[i];
        // The terminating 0 is copied too, so checks see where the list ends; at most four entries
        // are copied.
        if (!identifiers[i]) break;
    }
}

// A note counts as loaded once its callback has run; the completeness check depends on this.
bool noteIsLoaded(ResourceLoadRequest *, void *field) { return static_cast<ResNote *>(field)->loads > 0; }

ResNote pointedNote;
// Pointer variant: the member is a ResNote*, and loading points it at one shared static note.
void pointerLoad(ResourceLoadRequest *, void *field, const int32_t *, const char *, const char *) {
    *static_cast<ResNote **>(field) = &pointedNote;
}
bool pointerIsLoaded(ResourceLoadRequest *, void *field) { return *static_cast<ResNote **>(field) != nullptr; }

// Builds a request over the set with the note callbacks; null extensions means no filter.
ResourceLoadRequest request(ResNotes *set, const std::string &dir, const char *extensions = nullptr) {
    // The request keeps only a pointer to the directory text, so the text lives in a static; each
    // call replaces it, so a request made earlier must not be used after a later call with another
    // directory.
    static std::string keep;
    keep = dir;
    return ResourceLoadRequest{"ResNote", extensions, &KIV_STRUCT_ResNotes, set, keep.c_str(), noteLoad, noteIsLoaded,
                               {0, 0}};
}

// A located line of the loader with its location replaced; other lines as they are.
std::string withoutLineNumber(const std::string &line, const std::string &replacement) {
    const std::string prefix = "resourceLoadImpl(src/res/Resource:";
    // Lines not starting with the prefix are returned unchanged.
    if (line.rfind(prefix, 0) != 0) return line;
    size_t p = prefix.size();
    while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) p++;
    // Only digits followed by "): " count as a location; anything else is left as it is.
    if (line.compare(p, 3, "): ") != 0) return line;
    // Example: "resourceLoadImpl(src/res/Resource:87): Unmapped dir: x" becomes the replacement
    // followed by "Unmapped dir: x".
    return replacement + line.substr(p + 3);
}

// Loads and returns the diagnostic lines (sorted: the directory order is the file
// system's), with the location's line number replaced by N.
struct Outcome {
    Caught caught;
    std::vector<std::string> lines;
    // The whole captured text, kept for checks on the blank lines that lines drops.
    std::string raw;
};

Outcome load(ResourceLoadRequest req) {
    Outcome o;
    // The loader writes its diagnostics to stderr; the raise is caught inside, so capturing always
    // ends.
    testing::internal::CaptureStderr();
    o.caught = catchVorn([&] { resourceLoad(&req); });
    o.raw = testing::internal::GetCapturedStderr();
    size_t start = 0;
    while (start < o.raw.size()) {
        size_t end = o.raw.find('\n', start);
        if (end == std::string::npos) end = o.raw.size();
        std::string line = o.raw.substr(start, end - start);
        // Empty lines are dropped: each message carries its own line feed before the one the
        // loader adds.
        if (!line.empty()) o.lines.push_back(withoutLineNumber(line, "resourceLoadImpl(src/res/Resource:N): "));
        start = end + 1;
    }
    std::sort(o.lines.begin(), o.lines.end());
    return o;
}

std::string located(const std::string &message) { return "resourceLoadImpl(src/res/Resource:N): " + message; }

}  // namespace

TEST(ResourceLoad, FillsTheSetByStemAndReportsWhatMapsToNothing) {
    Tree t("walk");
    t.file("set/alpha.txt");
    t.file("set/beta.v2.txt");
    t.file("set/ui/button.4x2.mip.png");
    t.file("set/ui/panel");
    t.file("set/ui/inner/deep.x");
    t.file("set/Alpha.txt");     // names compare with case
    t.file("set/count.txt");     // a member of another type
    t.file("set/pointed.txt");   // a pointer member
    t.file("set/spare.txt");     // an array member
    t.file("set/ui/.hidden");    // hidden names are entries too
    t.dir("set/other");          // a member of a named record type is no directory
    t.dir("set/nothing");
    t.file("set/alpha.d/x.txt"); // a directory whose stem is a leaf member

    LiveBlocks blocks;
    ResNotes set;
    // 0x5A fills every member, so the zeros checked at the end show the loader cleared the set
    // itself.
    std::memset(&set, 0x5A, sizeof set);  // the loader clears the set first
    Outcome o = load(request(&set, t.path("set")));
    EXPECT_FALSE(o.caught.raised) << o.caught.message;
    // Every block the loader allocated is freed by the time it returns.
    EXPECT_EQ(blocks.live, 0);

    // A stem is the name up to its first dot, so ".hidden" has an empty stem, hence the two
    // spaces; "alpha.d" is a directory of stem alpha, but alpha is a leaf member, not a record.
    std::vector<std::string> want = {
        located("Unmapped dir: alpha (" + t.path("set/alpha.d") + ")"),
        located("Unmapped dir: nothing (" + t.path("set/nothing") + ")"),
        located("Unmapped dir: other (" + t.path("set/other") + ")"),
        located("Unmapped file  (" + t.path("set/ui/.hidden") + ")"),
        located("Unmapped file Alpha (" + t.path("set/Alpha.txt") + ")"),
        located("Unmapped file count (" + t.path("set/count.txt") + ")"),
        located("Unmapped file pointed (" + t.path("set/pointed.txt") + ")"),
        located("Unmapped file spare (" + t.path("set/spare.txt") + ")"),
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(o.lines, want);
    // Each message carries its own line feed before the one the located line adds.
    EXPECT_NE(o.raw.find(")\n\nresourceLoadImpl"), std::string::npos);

    EXPECT_EQ(set.alpha.loads, 1u);
    // The identifier path is relative to the set's directory and keeps the whole file name,
    // extensions included.
    EXPECT_STREQ(set.alpha.identifierPath, "alpha.txt");
    EXPECT_EQ(std::string(set.alpha.filePath), t.path("set") + "/alpha.txt");
    EXPECT_EQ(set.alpha.identifiers[0], RTEST_ID_alpha);
    EXPECT_EQ(set.alpha.identifiers[1], 0);
    EXPECT_STREQ(set.beta.identifierPath, "beta.v2.txt");
    // Tags in the name do not affect mapping: only the stem button is looked up.
    EXPECT_STREQ(set.ui.button.identifierPath, "ui/button.4x2.mip.png");
    EXPECT_EQ(std::string(set.ui.button.filePath), t.path("set") + "/ui/button.4x2.mip.png");
    EXPECT_EQ(set.ui.button.identifiers[0], RTEST_ID_ui);
    EXPECT_EQ(set.ui.button.identifiers[1], RTEST_ID_button);
    EXPECT_EQ(set.ui.button.identifiers[2], 0);
    EXPECT_STREQ(set.ui.panel.identifierPath, "ui/panel");
    EXPECT_STREQ(set.ui.inner.deep.identifierPath, "ui/inner/deep.x");
    const int32_t deep[4] = {RTEST_ID_ui, RTEST_ID_inner, RTEST_ID_deep, 0};
    EXPECT_EQ(std::memcmp(set.ui.inner.deep.identifiers, deep, sizeof deep), 0);
    // Members that are not plain ResNote, an int, a pointer, another record or an array of
    // ResNote, get nothing and stay as cleared.
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(set.pointed, nullptr);
    EXPECT_EQ(set.other.x, 0);
    EXPECT_EQ(set.spare[1].loads, 0u);
}

// Two files of one stem in a directory: the member is loaded once, the other file reported.
TEST(ResourceLoad, ASecondFileOfAStemIsReportedAndSkipped) {
    Tree t("twice");
    t.file("set/alpha.txt");
    t.file("set/alpha.v2.txt");
    t.file("set/beta");
    t.file("set/ui/button");
    t.file("set/ui/panel");
    t.file("set/ui/inner/deep");
    ResNotes set{};
    Outcome o = load(request(&set, t.path("set")));
    EXPECT_FALSE(o.caught.raised) << o.caught.message;
    EXPECT_EQ(set.alpha.loads, 1u);
    ASSERT_EQ(o.lines.size(), 1u);
    // Which of the two files loads depends on directory order, so the expected line names
    // whichever one did not.
    std::string skipped = std::string(set.alpha.identifierPath) == "alpha.txt" ? "alpha.v2.txt" : "alpha.txt";
    EXPECT_EQ(o.lines[0], located("Duplicate file alpha (" + t.path("set/" + skipped) + ")"));
}

TEST(ResourceLoad, TheFirstMissingMemberEndsTheLoad) {
    Tree t("missing");
    t.file("set/alpha");
    t.file("set/ui/button");
    t.file("set/ui/panel");
    LiveBlocks blocks;
    ResNotes set{};
    // Members are checked in declaration order: alpha is there, beta is not, so the load raises
    // naming beta.
    Outcome o = load(request(&set, t.path("set")));
    EXPECT_EQ(o.caught.type, EX_MISSING_RESOURCE);
    EXPECT_EQ(o.caught.message, "Missing ResNote: beta");
    // No diagnostic lines: every file present maps to a member.
    EXPECT_TRUE(o.lines.empty());
    EXPECT_EQ(set.alpha.loads, 1u);  // filled as far as it went
    EXPECT_EQ(blocks.live, 0);

    t.file("set/beta");
    o = load(request(&set, t.path("set")));
    // With beta present, ui.button and ui.panel are found, so ui.inner.deep is the first missing
    // member, named only by its last component.
    EXPECT_EQ(o.caught.message, "Missing ResNote: deep");

    Tree empty("empty");
    o = load(request(&set, empty.path()));
    // In an empty directory the first member, alpha, is the one missing.
    EXPECT_EQ(o.caught.message, "Missing ResNote: alpha");
}

TEST(ResourceLoad, ExtensionFilter) {
    Tree t("ext");
    // alpha.TXT and panel.Png must load for the check to pass, so extensions match regardless of
    // case.
    for (const char *f : {"s/alpha.TXT", "s/beta.png", "s/ui/button.txt", "s/ui/panel.Png", "s/ui/inner/deep.txt",
                          "s/notes.md", "s/ui/noext", "s/zeta.txt"})
        t.file(f);
    ResNotes set{};
    // The list separates extensions with '|'.
    Outcome o = load(request(&set, t.path("s"), "txt|png"));
    EXPECT_FALSE(o.caught.raised) << o.caught.message;
    // notes.md and noext are skipped without a line; zeta.txt is accepted and unmapped.
    EXPECT_EQ(o.lines, std::vector<std::string>{located("Unmapped file zeta (" + t.path("s/zeta.txt") + ")")});
    EXPECT_EQ(set.alpha.loads, 1u);

    // Without a list every file counts.
    o = load(request(&set, t.path("s")));
    // Without a filter notes.md, noext and zeta.txt are all reported as unmapped.
    EXPECT_EQ(o.lines.size(), 3u);
    // A single extension; a file whose extension is longer or shorter does not match.
    t.file("s/alpha.txtx");
    o = load(request(&set, t.path("s"), "png"));
    EXPECT_EQ(o.caught.message, "Missing ResNote: alpha");
    EXPECT_TRUE(o.lines.empty());
}

TEST(ResourceLoad, PointerTypesAndFailures) {
    Tree t("ptr");
    t.file("p/pointed.bin");
    t.file("p/alpha.bin");
    ResNotes set{};
    ResourceLoadRequest req = request(&set, t.path("p"));
    // The type name chooses which members are filled: "ResNote*" matches only the pointer member.
    req.typeName = "ResNote*";
    req.load = pointerLoad;
    req.isLoaded = pointerIsLoaded;
    Outcome o = load(req);
    EXPECT_FALSE(o.caught.raised) << o.caught.message;
    EXPECT_EQ(set.pointed, &pointedNote);
    EXPECT_EQ(o.lines, std::vector<std::string>{located("Unmapped file alpha (" + t.path("p/alpha.bin") + ")")});
    // No member is declared ResNote**, so both files are unmapped and nothing is required.
    req.typeName = "ResNote**";
    o = load(req);
    EXPECT_EQ(o.lines.size(), 2u);
    EXPECT_FALSE(o.caught.raised);  // no member has that type, so none is missing

    // A missing directory and a failing callback propagate; nothing is left behind.
    LiveBlocks blocks;
    o = load(request(&set, t.path("absent")));
    EXPECT_TRUE(o.caught.raised);
    EXPECT_EQ(o.caught.type, EX_FILE_NOT_FOUND) << o.caught.message;
    req = request(&set, t.path("p"));
    // A lambda without captures converts to the plain callback pointer; THROW needs a VORN_SRC in
    // scope, hence the local one.
    req.load = [](ResourceLoadRequest *, void *, const int32_t *, const char *, const char *) {
        static const char VORN_SRC[] = "test";
        THROW(EX_BAD_DATA, "cannot read");
    };
    o = load(req);
    // The callback's raise reaches the caller with its own message, and the loader's blocks are
    // freed on the way.
    EXPECT_EQ(o.caught.message, "cannot read");
    EXPECT_EQ(blocks.live, 0);
}

// ---------------------------------------------------------------- paths and links

TEST(ResourcePath, SplitsAndLooksUpEachComponent) {
    const char *path = "ui/button.png";
    // Counts slash-separated components: "ui/button.png" has two.
    EXPECT_EQ(resourcePathSz(path, std::strlen(path)), 2u);
    int32_t ids[4] = {};
    // Each component is looked up with rtestGetIdentifier after dropping everything from its first
    // dot; the number written is returned.
    EXPECT_EQ(resourcePath(ids, path, std::strlen(path), rtestGetIdentifier), 2u);
    EXPECT_EQ(ids[0], RTEST_ID_ui);
    EXPECT_EQ(ids[1], RTEST_ID_button);
    EXPECT_EQ(resourcePath(ids, "alpha.b.c", 9, rtestGetIdentifier), 1u);
    EXPECT_EQ(ids[0], RTEST_ID_alpha);
    // Only the given length counts.
    EXPECT_EQ(resourcePath(ids, "ui/inner/zzz", 8, rtestGetIdentifier), 2u);
    EXPECT_EQ(ids[1], RTEST_ID_inner);
    // Three characters of "a/b/c" are "a/b": two components.
    EXPECT_EQ(resourcePathSz("a/b/c", 3), 2u);

    LiveBlocks blocks;
    // An unknown component raises EX_NOT_FOUND with its stem in the message.
    Caught c = catchVorn([&] { resourcePath(ids, "ui/nothing.png", 14, rtestGetIdentifier); });
    EXPECT_EQ(c.type, EX_NOT_FOUND);
    EXPECT_EQ(c.message, "No such identifier: nothing");
    c = catchVorn([&] { resourcePath(ids, "ui//button", 10, rtestGetIdentifier); });
    // Two slashes in a row give an empty component, which is looked up and not found.
    EXPECT_EQ(c.message, "No such identifier: ");
    EXPECT_EQ(blocks.live, 0);
}

TEST(ResourcePath, LinksResolveRelativeFirstThenFromTheRoot) {
    ResNotes set{};
    const int32_t base[] = {RTEST_ID_ui, RTEST_ID_button};
    const int32_t panel[] = {RTEST_ID_panel};
    const int32_t alpha[] = {RTEST_ID_alpha};
    const int32_t deep[] = {RTEST_ID_ui, RTEST_ID_inner, RTEST_ID_deep};
    const int32_t innerDeep[] = {RTEST_ID_inner, RTEST_ID_deep};
    // With base ui/button, the link panel is tried beside it first, and ui.panel exists.
    EXPECT_EQ(resourceLinkLookup(&KIV_STRUCT_ResNotes, &set, base, 2, panel, 1), &set.ui.panel);
    EXPECT_EQ(resourceLinkLookup(&KIV_STRUCT_ResNotes, &set, base, 2, innerDeep, 2), &set.ui.inner.deep);
    // alpha is not under ui, so it is found from the root.
    EXPECT_EQ(resourceLinkLookup(&KIV_STRUCT_ResNotes, &set, base, 2, alpha, 1), &set.alpha);
    // From the top-level alpha, the full path ui/inner/deep resolves from the root.
    EXPECT_EQ(resourceLinkLookup(&KIV_STRUCT_ResNotes, &set, alpha, 1, deep, 3), &set.ui.inner.deep);
    LiveBlocks blocks;
    const int32_t nothing[] = {9999};
    // An identifier found neither relative to the base nor from the root raises EX_NOT_FOUND.
    Caught c = catchVorn([&] { resourceLinkLookup(&KIV_STRUCT_ResNotes, &set, base, 2, nothing, 1); });
    EXPECT_EQ(c.type, EX_NOT_FOUND);
    EXPECT_EQ(c.message, "No match for linked resource");
    EXPECT_EQ(blocks.live, 0);
}

TEST(ResourcePath, ArrayLengthOfAMember) {
    const int32_t button[] = {RTEST_ID_ui, RTEST_ID_button, 0};
    const int32_t grid[] = {RTEST_ID_ui, RTEST_ID_grid, 0};
    const int32_t cursor[] = {RTEST_ID_cursor, 0};
    const int32_t uiZero[] = {RTEST_ID_ui, 0};
    const int32_t alpha[] = {RTEST_ID_alpha, 0};
    const int32_t spare[] = {RTEST_ID_spare, 0};
    // Each list ends with 0. An array member gives its declared length: button[8] gives 8.
    EXPECT_EQ(resourceArrayLength(&KIV_STRUCT_ResSprites, button), 8u);
    EXPECT_EQ(resourceArrayLength(&KIV_STRUCT_ResSprites, grid), 3u);
    EXPECT_EQ(resourceArrayLength(&KIV_STRUCT_ResSprites, cursor), 1u);
    // A path naming a nested record rather than a member gives 0.
    EXPECT_EQ(resourceArrayLength(&KIV_STRUCT_ResSprites, uiZero), 0u);
    // A member that is no array counts as 1.
    EXPECT_EQ(resourceArrayLength(&KIV_STRUCT_ResNotes, alpha), 1u);
    EXPECT_EQ(resourceArrayLength(&KIV_STRUCT_ResNotes, spare), 2u);
    // A path the struct lacks gives 0: ResNotes has no cursor.
    EXPECT_EQ(resourceArrayLength(&KIV_STRUCT_ResNotes, cursor), 0u);
}

// ---------------------------------------------------------------- texture tags

namespace {
// Where the stem of the path's file name ends.
size_t stemEnd(const std::string &path) {
    // Example: "dir.v2/file.p.png" has its last slash at 6, so the name starts at 7 and its first
    // dot is at 11; dots in directories do not count.
    size_t name = path.rfind('/');
    name = name == std::string::npos ? 0 : name + 1;
    size_t dot = path.find('.', name);
    return dot == std::string::npos ? path.size() : dot;
}

// The options each case starts from; a case's expect function changes only what its tags should
// set, and every other field must come out as here.
TextureOptions defaults() {
    TextureOptions o{};
    o.premultiply = 1;
    o.minLinear = 1;
    o.wrapS = TWR_REPEAT;
    o.wrapT = TWR_REPEAT;
    o.columns = 1;
    o.rows = 1;
    return o;
}
}  // namespace

TEST(TextureTags, EachTagAndItsOrder) {
    struct Case {
        const char *path;
        void (*expect)(TextureOptions &);
    } cases[] = {
        {"t/button.4x2.mip.png", [](TextureOptions &o) { o.columns = 4, o.rows = 2, o.mipmap = 1; }},
        {"a.b.c.png", [](TextureOptions &o) { o.border = 1; }},
        {"x.p.png", [](TextureOptions &o) { o.premultiply = 0; }},
        {"x.P.png", [](TextureOptions &o) { o.premultiply = 0; }},
        {"x.a.png", [](TextureOptions &o) { o.alphaMask = 1; }},
        {"x.u.png", [](TextureOptions &o) { o.minLinear = 0; }},
        {"x.B.png", [](TextureOptions &) {}},
        {"x.bff336699.png", [](TextureOptions &o) { o.border = 1, o.borderColor = 0xff336699u; }},
        {"x.bzz.png", [](TextureOptions &) {}},
        {"x.bad.png", [](TextureOptions &o) { o.border = 1, o.borderColor = 0xad; }},
        {"x.lp.png", [](TextureOptions &o) { o.lowPrecision = 1; }},
        {"x.hp.lp.png", [](TextureOptions &o) { o.lowPrecision = 0; }},
        {"x.lp.hp.png", [](TextureOptions &o) { o.lowPrecision = 1; }},
        {"x.uv.png", [](TextureOptions &o) { o.exactCoordinates = 1; }},
        {"x.ch.png", [](TextureOptions &o) { o.wrapS = TWR_CLAMP; }},
        {"x.cv.png", [](TextureOptions &o) { o.wrapT = TWR_CLAMP; }},
        {"x.CHV.png", [](TextureOptions &o) { o.wrapS = o.wrapT = TWR_CLAMP; }},
        {"x.mag.png", [](TextureOptions &o) { o.magLinear = 1; }},
        {"x.3.png", [](TextureOptions &o) { o.columns = 3; }},
        {"x.3X2.png", [](TextureOptions &o) { o.columns = 3, o.rows = 2; }},
        {"x.5.3x2.png", [](TextureOptions &o) { o.columns = 5, o.rows = 2; }},
        {"x.0x2.png", [](TextureOptions &o) { o.columns = 0, o.rows = 2; }},
        {"x.4x.png", [](TextureOptions &) {}},
        {"x..png", [](TextureOptions &) {}},
        {"x.mipmap.png", [](TextureOptions &) {}},
        {"noext", [](TextureOptions &) {}},
    };
    // Tags are the dot-separated parts between stem and final extension. P, CHV and 3X2 act like
    // their lower-case forms, but B does not act like b; b followed by hex digits also sets a
    // colour (bad gives 0xad), while bzz sets nothing; where two tags set one option, the one
    // nearer the stem wins, as hp.lp and 5.3x2 show; 4x, an empty tag and mipmap change nothing.
    for (const Case &c : cases) {
        TextureOptions got = defaults(), want = defaults();
        c.expect(want);
        size_t stem = textureTagsParse(&got, c.path);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << c.path;
        // The returned value is where the stem ends.
        EXPECT_EQ(stem, stemEnd(c.path)) << c.path;
    }
    TextureOptions o = defaults();
    // The dot in dir.v2 is not taken as the stem's end; 11 is the dot after file.
    EXPECT_EQ(textureTagsParse(&o, "dir.v2/file.p.png"), 11u);
    EXPECT_EQ(o.premultiply, 0);
}

#include "Vorn/tests/res/ResFixture.kiv"
#include "Vorn/tests/res/ResTest.kiv"
