/*
 * Checks the BMFont reader and its text layout. Fonts are built in memory with FontBytes and read
 * through bmfInit from a memory stream, after which the tests check parsed fields, glyph and
 * kerning lookups, and, for malformed files, the exception type and message and that LiveBlocks
 * sees nothing left allocated. Layout tests load two copies of the test face, one of them
 * monospaced by its name, and compare bmfLineWidth, bmfLineEnd, bmfLineStart, bmfWidth and
 * bmfHeight with widths added up from the face's advances and its one kerning pair. bmfBuild is
 * driven with a collect callback that records each glyph quad, and BmfText is checked for the
 * vertices it puts into its per-page ModelBuilders.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "Vorn/src/GL/ModelBuilder.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/format/BMFont.h"
#include "Vorn/tests/font/FontBytes.h"
#include "Vorn/tests/res/MediaTest.h"

namespace {

// Reads a font from bytes into an embedded record; the caller disposes it.
Caught loadInto(BMFont *font, const std::vector<uint8_t> &bytes) {
    // Any exception from the reader is caught and returned, so a test can inspect it and then
    // check what stayed allocated.
    return catchVorn([&] {
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        bmfInit(font, &in);
    });
}

struct LoadedFont {
    // Zeroed before reading so fields the reader never sets start as zero.
    BMFont font{};
    // A read failure is reported but does not end the test; the destructor disposes the record
    // either way.
    explicit LoadedFont(const FontBytes &f) {
        Caught c = loadInto(&font, f.bytes);
        EXPECT_FALSE(c.raised) << c.message;
    }
    ~LoadedFont() { dispose(&font.d); }
};

}  // namespace

// ---------------------------------------------------------------- reading

TEST(BMFontRead, LoadsTheTestFace) {
    // The face has 26 letters, W, space and tab: 29 glyphs.
    LoadedFont f(FontBytes::face());
    EXPECT_STREQ(bmfName(&f.font), "Test Sans");
    EXPECT_FALSE(f.font.mono);
    EXPECT_EQ(f.font.common->lineHeight, 10);
    EXPECT_EQ(f.font.common->pages, 1);
    EXPECT_STREQ(f.font.pageNames[0], "page0.png");
    EXPECT_EQ(f.font.charCount, 29u);
    ASSERT_NE(bmfGetChar(&f.font, 'q'), nullptr);
    // 'q' - 'a' is 16, so its cell starts at x 128.
    EXPECT_EQ(bmfGetChar(&f.font, 'q')->x, ('q' - 'a') * 8);
    EXPECT_EQ(bmfGetChar(&f.font, '?'), nullptr);
    EXPECT_EQ(f.font.kerningCount, 1u);
    // Kerning is looked up by ordered pair; the reverse pair yields 0.
    EXPECT_EQ(bmfGetKerning(&f.font, 'a', 'b'), -2);
    EXPECT_EQ(bmfGetKerning(&f.font, 'b', 'a'), 0);
    ASSERT_NE(f.font.pageTextures, nullptr);
    // The texture array is allocated but its entry stays null: these tests load no textures.
    EXPECT_EQ(f.font.pageTextures[0], nullptr);
}

TEST(BMFontRead, BlocksInAnyOrderAfterCommonAndNoKerning) {
    FontBytes f;
    // Info comes last, the pages block lists three names while common declares two pages, and
    // there is no kerning block.
    f.block(2, FontBytes::common(12, 128, 128, 2))
        .block(3, FontBytes::pages({"first.png", "second.png", "ignored.png"}))
        .block(4, FontBytes::chars(FontBytes::faceChars(2)))
        .block(1, FontBytes::info("Late Info"));
    LoadedFont lf(f);
    EXPECT_STREQ(lf.font.pageNames[0], "first.png");
    EXPECT_STREQ(lf.font.pageNames[1], "second.png");
    EXPECT_EQ(lf.font.kerningCount, 0u);
    EXPECT_EQ(lf.font.kerningMap.count, 0u);
    EXPECT_EQ(bmfGetKerning(&lf.font, 'a', 'b'), 0);
    // Digits come from faceChars(2) and sit on page 1.
    EXPECT_EQ(bmfGetChar(&lf.font, '7')->page, 1);
}

TEST(BMFontRead, LaterCharWithSameIdReplacesEarlier) {
    std::vector<BmfChar> cs = FontBytes::faceChars();
    // A second 'a' at x 200 follows the face's own 'a'.
    cs.push_back(BmfChar{'a', 200, 0, 9, 8, 0, 0, 10, 0, 15});
    FontBytes f;
    f.block(1, FontBytes::info("x")).block(2, FontBytes::common(10, 256, 64, 1));
    f.block(3, FontBytes::pages({"p.png"})).block(4, FontBytes::chars(cs));
    LoadedFont lf(f);
    EXPECT_EQ(bmfGetChar(&lf.font, 'a')->x, 200);
}

TEST(BMFontRead, MonoRule) {
    struct Case {
        const char *name;
        bool mono;
    } cases[] = {
        {"Liberation Mono", true}, {"A Mono", true},     {"mono", true},      {"MONO Sans", true},
        {"Monospace", false},      {"Monomo", false},    {"Sans Monob", false}, {"Ramono", false},
        {"Mon", false},            {"Sans  mono", true}, {"", false},
    };
    // The cases require "mono" as a whole word in any letter case, bounded by spaces or the ends
    // of the name: "Monospace", "Monomo", "Monob" and "Ramono" do not count, a double space before
    // it does, and the empty name is not mono.
    for (const Case &c : cases) {
        FontBytes f = FontBytes::face(c.name);
        LoadedFont lf(f);
        EXPECT_EQ(bool(lf.font.mono), c.mono) << c.name;
    }
}

TEST(BMFontRead, VersionTwoIsRefused) {
    LiveBlocks blocks;
    // Only the header, with a magic value the reader refuses; the message prints the value read in
    // hex.
    FontBytes f(0x02464D42u);
    BMFont font{};
    Caught c = loadInto(&font, f.bytes);
    EXPECT_EQ(c.type, EX_BAD_DATA);
    EXPECT_EQ(c.message, "Expected BMF3, got: 0x2464d42");
    // Refused before anything was allocated.
    EXPECT_EQ(blocks.live, 0);
}

struct BadFont {
    const char *what;
    FontBytes bytes;
    uint32_t type;
    const char *message;
};

// Each entry is a malformed file with the exception type and message the reader must raise for it.
static std::vector<BadFont> badFonts() {
    auto info = FontBytes::info("Bad");
    auto common = FontBytes::common(10, 256, 64, 1);
    auto pages = FontBytes::pages({"p.png"});
    auto chars = FontBytes::chars(FontBytes::faceChars());
    auto kern = FontBytes::kerning({BmfKerningPair{'a', 'b', -2}});
    // A complete font without kerning; duplicate and unknown blocks are appended to it so the
    // error comes after other blocks were already read and allocated.
    auto all = [&](FontBytes f) { return f.block(1, info).block(2, common).block(3, pages).block(4, chars); };
    std::vector<BadFont> v;
    v.push_back({"type 0", FontBytes().block(0, {}), EX_BAD_DATA, "Unknown block type 0"});
    v.push_back({"type 6", all(FontBytes()).block(6, {1, 2}), EX_BAD_DATA, "Unknown block type 0x6"});
    v.push_back({"second info", all(FontBytes()).block(1, info), EX_BAD_DATA, "Duplicate info block"});
    v.push_back({"second common", all(FontBytes()).block(2, common), EX_BAD_DATA, "Duplicate common block"});
    v.push_back({"second pages", all(FontBytes()).block(3, pages), EX_BAD_DATA, "Duplicate pages block"});
    v.push_back({"second chars", all(FontBytes()).block(4, chars), EX_BAD_DATA, "Duplicate chars block"});
    v.push_back({"second kerning", all(FontBytes()).block(5, kern).block(5, kern), EX_BAD_DATA,
                 "Duplicate kerning pairs block"});
    // Only the 14 fixed bytes, with no room for a name.
    v.push_back({"short info", FontBytes().block(1, std::vector<uint8_t>(14, 0)), EX_BAD_DATA,
                 "Bad info block size 14, must be at greater than 14"});
    {
        auto unterminated = info;
        // The name's terminating zero becomes 'x'.
        unterminated.back() = 'x';
        v.push_back({"unterminated name", FontBytes().block(1, unterminated), EX_BAD_DATA,
                     "Missing null terminator for font name"});
    }
    {
        auto longCommon = common;
        // Common is 15 bytes, five 16-bit fields and five single bytes; one more makes 16.
        longCommon.push_back(0);
        v.push_back({"common size", FontBytes().block(2, longCommon), EX_BAD_DATA,
                     "Bad common block size 16, expected 15"});
    }
    // Pages come before common, which is where the page count comes from.
    v.push_back({"pages first", FontBytes().block(3, pages), EX_BAD_DATA, "Missing common block before pages block"});
    // Three pages declared, but "a\0b\0" is 4 bytes, so page 2 would start at offset 4 of 4.
    v.push_back({"too few pages", FontBytes().block(2, FontBytes::common(10, 256, 64, 3)).block(3, FontBytes::pages({"a", "b"})),
                 EX_BAD_DATA, "Page 2 is out of bounds: 4 / 4"});
    v.push_back({"empty pages", FontBytes().block(2, common).block(3, {}), EX_BAD_DATA,
                 "Page 0 is out of bounds: 0 / 0"});
    // The second name, "b", ends the block without a terminator.
    v.push_back({"unterminated page", FontBytes().block(2, FontBytes::common(10, 256, 64, 2)).block(3, {'a', 0, 'b'}),
                 EX_BAD_DATA, "Missing null terminator for page 1"});
    {
        auto odd = chars;
        // 29 chars of 20 bytes are 580 bytes; one extra byte gives 581.
        odd.push_back(0);
        v.push_back({"chars size", FontBytes().block(4, odd), EX_BAD_DATA,
                     "Chars block size 581 is not a multiple of the char struct size 20"});
    }
    v.push_back({"kerning size", FontBytes().block(5, std::vector<uint8_t>(11, 0)), EX_BAD_DATA,
                 "Kerning pairs block size 11 is not a multiple of the kerning pair struct size 10"});
    v.push_back({"no chars", FontBytes().block(1, info).block(2, common).block(3, pages), EX_BAD_DATA,
                 "Missing chars block"});
    v.push_back({"no pages", FontBytes().block(1, info).block(2, common).block(4, chars), EX_BAD_DATA,
                 "Missing pages block"});
    v.push_back({"no info", FontBytes().block(2, common).block(3, pages).block(4, chars), EX_BAD_DATA,
                 "Missing info block"});
    // With all three required blocks absent the chars block is reported, so that check comes
    // first.
    v.push_back({"empty file", FontBytes(), EX_BAD_DATA, "Missing chars block"});
    // Short reads are errors of the stream.
    v.push_back({"header cut", [] { FontBytes f; f.bytes.push_back(1); f.bytes.push_back(20); return f; }(),
                 EX_END_OF_BUFFER, "Unexpected end of stream"});
    // The header claims 40 bytes and only 30 follow.
    v.push_back({"data cut", FontBytes().blockSized(4, 40, std::vector<uint8_t>(30, 0)), EX_END_OF_BUFFER,
                 "Unexpected end of stream"});
    // A size near 4 GiB with no data behind it must end as a short read.
    v.push_back({"huge size", FontBytes().blockSized(4, 0xFFFFFFF0u, {}), EX_END_OF_BUFFER,
                 "Unexpected end of stream"});
    // A glyph on a page the font does not have.
    {
        std::vector<BmfChar> cs = FontBytes::faceChars();
        // Char 33 on page 1 while common declares one page.
        cs.push_back(BmfChar{'!', 0, 0, 2, 8, 0, 0, 3, 1, 15});
        v.push_back({"char page", FontBytes().block(1, info).block(2, common).block(3, pages).block(4, FontBytes::chars(cs)),
                     EX_BAD_DATA, "Char 33 is on page 1 of 1"});
    }
    return v;
}

// Every bad file must raise its type and message and leave no allocated block behind, however far
// the reading got.
TEST(BMFontRead, BadFilesAreRefusedAndNothingIsLeft) {
    for (const BadFont &b : badFonts()) {
        LiveBlocks blocks;
        BMFont font{};
        Caught c = loadInto(&font, b.bytes.bytes);
        EXPECT_TRUE(c.raised) << b.what;
        EXPECT_EQ(c.type, b.type) << b.what;
        EXPECT_EQ(c.message, b.message) << b.what;
        EXPECT_EQ(blocks.live, 0) << b.what;
    }
}

// bmfNewL allocates the record itself and must free it when reading fails, here on the second info
// block.
TEST(BMFontRead, GeneratedConstructorFreesTheBlockOnFailure) {
    LiveBlocks blocks;
    FontBytes bad = FontBytes().block(1, FontBytes::info("x")).block(1, FontBytes::info("y"));
    Caught c = catchVorn([&] {
        InputStream in = memoryInputStream(bad.bytes.size(), bad.bytes.data());
        bmfNewL(__func__, "test", __LINE__, &in);
    });
    EXPECT_EQ(c.message, "Duplicate info block");
    EXPECT_EQ(blocks.live, 0);

    FontBytes good = FontBytes::face();
    InputStream in = memoryInputStream(good.bytes.size(), good.bytes.data());
    BMFont *font = bmfNewL(__func__, "test", __LINE__, &in);
    EXPECT_EQ(font->charCount, 29u);
    // On success dispose releases the record and everything read into it.
    dispose(&font->d);
    EXPECT_EQ(blocks.live, 0);
}

TEST(BMFontRead, FromFile) {
    // The process id keeps concurrent runs from writing the same file.
    std::string path = testing::TempDir() + "bmfont_test_face_" + std::to_string(getpid()) + ".fnt";
    FontBytes f = FontBytes::face("File Mono");
    FILE *out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(f.bytes.data(), 1, f.bytes.size(), out);
    std::fclose(out);

    BMFont *font = bmfNewLFile(__func__, "test", __LINE__, path.c_str());
    // "File Mono" makes the font monospaced by the mono rule.
    EXPECT_TRUE(font->mono);
    dispose(&font->d);

    // A file cut inside a block: the stream's error, wrapped with the path.
    out = std::fopen(path.c_str(), "wb");
    // The last three bytes are cut, so the kerning block's data ends early.
    std::fwrite(f.bytes.data(), 1, f.bytes.size() - 3, out);
    std::fclose(out);
    BMFont cut{};
    Caught c = catchVorn([&] { bmfInitFile(&cut, path.c_str()); });
    // The file error keeps the stream's exception type and carries the stream's exception as its
    // cause.
    EXPECT_EQ(c.message, "Failed to read " + path);
    EXPECT_EQ(c.type, EX_END_OF_BUFFER);
    EXPECT_TRUE(c.hasCause);
    std::remove(path.c_str());

    std::string missing = testing::TempDir() + "no_such_font.fnt";
    BMFont none{};
    c = catchVorn([&] { bmfInitFile(&none, missing.c_str()); });
    EXPECT_EQ(c.message, "Failed to read " + missing);
    // A missing file gives EX_FILE_NOT_FOUND with the same message form.
    EXPECT_EQ(c.type, EX_FILE_NOT_FOUND);
    EXPECT_TRUE(c.hasCause);
}

// ---------------------------------------------------------------- measuring and breaking

class BMFontLayout : public ::testing::Test {
protected:
    // Two copies of the test face that differ only in name, so that one is monospaced.
    LoadedFont prop{FontBytes::face("Test Sans")};
    LoadedFont mono{FontBytes::face("Test Mono")};
    BMFont *p = &prop.font;
    BMFont *m = &mono.font;
};

TEST_F(BMFontLayout, HelloWorldBreaksAtTheSpace) {
    const char *text = "hello world";
    // Five letters advancing 6, the last counted with its width 5: 4 * 6 + 5 = 29.
    int32_t hello = bmfLineWidth(p, text, text + 5);
    EXPECT_EQ(hello, 29);
    // The space itself does not fit: the line ends there.
    EXPECT_EQ(bmfLineEnd(p, text, hello), text + 5);
    // The next line starts past the one space.
    EXPECT_EQ(bmfLineStart(p, text + 5), text + 6);
    // The third argument overrides the line height: two lines of the font's 10 make 20, two of 7
    // make 14.
    EXPECT_EQ(bmfHeight(p, text, 0, hello), 20);
    EXPECT_EQ(bmfHeight(p, text, 7, hello), 14);
    // Room for "hello wo": the break falls back to the space seen before.
    EXPECT_EQ(bmfLineEnd(p, text, 45), text + 5);
    // The widest of the two lines; "world" is also 29.
    EXPECT_EQ(bmfWidth(p, text, 45), 29);
    // No limit: one line.
    EXPECT_EQ(bmfLineEnd(p, text, 0), text + 11);
    // A limit of zero or below means no wrapping.
    EXPECT_EQ(bmfLineEnd(p, text, -5), text + 11);
    EXPECT_EQ(bmfHeight(p, text, 0, 0), 10);
    // Ten letters advance 6 each and the space 3, but the last letter counts with its width 5: 9 *
    // 6 + 3 + 5 = 62.
    EXPECT_EQ(bmfWidth(p, text, 0), 6 * 10 - 6 + 3 + 5);
}

TEST_F(BMFontLayout, LongWordsBreakBeforeTheGlyphThatDoesNotFit) {
    const char *text = "abcdefg";
    // a(0) b(4, kerned) c(10) d(16): d ends at 21.
    EXPECT_EQ(bmfLineEnd(p, text, 21), text + 4);
    // d would end at 21, past 20, and no space precedes it, so the line breaks right before d.
    EXPECT_EQ(bmfLineEnd(p, text, 20), text + 3);
    // No white space at the break, so the next line starts at d itself.
    EXPECT_EQ(bmfLineStart(p, text + 3), text + 3);
    // d, e, f end at 17 and g would end at 23: three lines of 10.
    EXPECT_EQ(bmfHeight(p, text, 0, 20), 30);  // abc / def / g
    // A first glyph wider than the limit still forms a line of its own.
    const char *wide = "WaW";
    EXPECT_EQ(bmfLineEnd(p, wide, 10), wide + 1);
    EXPECT_EQ(bmfLineEnd(p, wide + 1, 10), wide + 2);
    EXPECT_EQ(bmfHeight(p, wide, 0, 10), 30);
    // The width is that of the widest line, the lone W.
    EXPECT_EQ(bmfWidth(p, wide, 10), 40);
}

TEST_F(BMFontLayout, LineBreaks) {
    struct Case {
        const char *text;
        int32_t lines;
    } cases[] = {
        {"a\r\nb", 2}, {"a\n\rb", 2}, {"a\n\nb", 3}, {"a\n", 1}, {"a\r\r\nb", 3},
        {"", 0},       {"\n", 1},     {"\nb", 2},    {"a", 1},   {"a\n\r\n\rb", 3},
    };
    // A CR LF or LF CR pair is one break, a lone CR or LF is one, a break at the very end adds no
    // line, and empty text has none.
    for (const Case &c : cases) EXPECT_EQ(bmfHeight(p, c.text, 0, 0), c.lines * 10) << c.text;
    const char *t = "ab\r\ncd";
    EXPECT_EQ(bmfLineEnd(p, t, 0), t + 2);
    EXPECT_EQ(bmfLineStart(p, t + 2), t + 4);
    EXPECT_EQ(bmfLineStart(p, t + 3), t + 4);   // a lone line feed
    EXPECT_EQ(bmfLineStart(p, t + 6), t + 6);   // the end
    const char *tabs = "\t\tx";
    EXPECT_EQ(bmfLineStart(p, tabs), tabs + 1);  // only one white space is skipped
}

TEST_F(BMFontLayout, KerningAndMissingCharacters) {
    EXPECT_EQ(bmfWidth(p, "ab", 0), 9);    // 6 - 2 + 5
    EXPECT_EQ(bmfWidth(p, "ba", 0), 11);   // no pair in this order
    // '?' has no glyph: it is skipped and a stays b's kerning partner.
    EXPECT_EQ(bmfWidth(p, "a?b", 0), 9);
    EXPECT_EQ(bmfWidth(p, "a\xE2\x82\xAC" "b", 0), 9);  // a euro sign, also missing
    EXPECT_EQ(bmfWidth(p, "a b", 0), 14);  // the space breaks the pair
    EXPECT_EQ(bmfWidth(p, "??", 0), 0);
    EXPECT_EQ(bmfWidth(p, "", 0), 0);
    const char *abc = "abc";
    EXPECT_EQ(bmfLineWidth(p, abc + 2, abc), 0);  // start not before end
}

TEST_F(BMFontLayout, MonoWidthEndsAtTheAdvance) {
    EXPECT_EQ(bmfWidth(p, "hello", 0), 29);
    // The mono font ends a line at the last glyph's advance: 5 * 6 = 30, and "ab" is 6 - 2 + 6 =
    // 10.
    EXPECT_EQ(bmfWidth(m, "hello", 0), 30);
    EXPECT_EQ(bmfWidth(m, "ab", 0), 10);
    // Breaking tests the advance too: "abc" is 16 wide in the mono font.
    const char *t = "abc";
    // In the proportional font abc ends at 15 and fits.
    EXPECT_EQ(bmfLineEnd(p, t, 15), t + 3);
    EXPECT_EQ(bmfLineEnd(m, t, 15), t + 2);
    EXPECT_EQ(bmfLineEnd(m, t, 16), t + 3);
}

// ---------------------------------------------------------------- building

namespace {
// The arguments of one collect call, stored in a different order from the callback's.
struct Quad {
    uint32_t id;
    int32_t x0, y0, x1, y1;
    float s0, t0, s1, t1;
};

// The context is the vector handed to bmfBuild; the callback's order is x0, y0, s0, t0, x1, y1,
// s1, t1.
void collect(void *context, const BmfChar *ch, int32_t x0, int32_t y0, float s0, float t0, int32_t x1, int32_t y1,
             float s1, float t1) {
    static_cast<std::vector<Quad> *>(context)->push_back(Quad{ch->id, x0, y0, x1, y1, s0, t0, s1, t1});
}

std::vector<Quad> build(const BMFont *font, const char *text, int32_t lineHeight, int32_t maxWidth, float ax,
                        float ay) {
    std::vector<Quad> quads;
    bmfBuild(font, text, lineHeight, maxWidth, ax, ay, &quads, collect);
    return quads;
}
}  // namespace

TEST_F(BMFontLayout, BuildPlacesGlyphsWithKerningAndTextureCoordinates) {
    std::vector<Quad> q = build(p, "abz", 0, 0, 0, 0);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].x0, 0);
    // y0 is the glyph's offset 1 below the line top; y1 adds its height 8.
    EXPECT_EQ(q[0].y0, 1);
    EXPECT_EQ(q[0].x1, 5);
    EXPECT_EQ(q[0].y1, 9);
    EXPECT_EQ(q[1].x0, 4);  // kerned by -2
    // b starts at 4 and advances 6.
    EXPECT_EQ(q[2].x0, 10);
    // z's cell starts at 25 * 8 = 200; texture coordinates are pixel positions divided by the 256
    // x 64 page size.
    EXPECT_FLOAT_EQ(q[2].s0, 200.0f / 256);
    EXPECT_FLOAT_EQ(q[2].s1, 205.0f / 256);
    EXPECT_FLOAT_EQ(q[2].t0, 0.0f);
    EXPECT_FLOAT_EQ(q[2].t1, 8.0f / 64);
}

TEST_F(BMFontLayout, BuildAlignsEachLine) {
    // Line widths: "ab" 9, "abc" 15; two lines of 10.
    struct Case {
        // Each line moves left by ax times its own width and the block up by ay times its total
        // height 20: 0.5 * 9 = 4.5 gives -4 and 0.5 * 15 = 7.5 gives -7, so the fraction is
        // dropped toward zero, and ay 1 puts the first glyph at -20 + 1.
        float ax, ay;
        int32_t firstX, firstY, secondX, secondY;
    } cases[] = {
        {0, 0, 0, 1, 0, 11},
        {0.5f, 0, -4, 1, -7, 11},
        {1, 0, -9, 1, -15, 11},
        {0, 1, 0, -19, 0, -9},
        {0.5f, 0.5f, -4, -9, -7, 1},
        {-0.5f, 0, 4, 1, 7, 11},
    };
    for (const Case &c : cases) {
        std::vector<Quad> q = build(p, "ab\nabc", 0, 0, c.ax, c.ay);
        ASSERT_EQ(q.size(), 5u);
        EXPECT_EQ(q[0].x0, c.firstX) << c.ax << "," << c.ay;
        EXPECT_EQ(q[0].y0, c.firstY) << c.ax << "," << c.ay;
        // q[2] is the first glyph of the second line.
        EXPECT_EQ(q[2].x0, c.secondX) << c.ax << "," << c.ay;
        EXPECT_EQ(q[2].y0, c.secondY) << c.ax << "," << c.ay;
    }
}

TEST_F(BMFontLayout, BuildBreaksLinesAndSkipsEmptyOnes) {
    // Wrapped at the space; the kerning partner is cleared at each line start.
    std::vector<Quad> q = build(p, "ab ab", 20, 12, 0, 0);
    ASSERT_EQ(q.size(), 4u);  // the space ends line one and is not drawn
    EXPECT_EQ(q[2].id, uint32_t('a'));
    EXPECT_EQ(q[2].x0, 0);
    // The given line height 20 puts the second line's a at 20 + 1.
    EXPECT_EQ(q[2].y0, 21);
    // b follows a on the new line and is kerned against it: 6 - 2.
    EXPECT_EQ(q[3].x0, 4);

    // Empty lines advance y without glyphs; a leading line break too.
    q = build(p, "\na\n\nb", 0, 0, 0, 0);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].y0, 11);
    EXPECT_EQ(q[1].y0, 31);
    q = build(p, "a\n\nb", 0, 0, 0, 1);
    // ay 1 lifts by the height of three lines, 30: a at -30 + 1, b at -30 + 20 + 1.
    EXPECT_EQ(q[0].y0, -29);
    EXPECT_EQ(q[1].y0, -9);

    // A line break at the end adds nothing.
    q = build(p, "a\n", 0, 0, 0, 1);
    ASSERT_EQ(q.size(), 1u);
    // "a\n" is one line of 10: -10 + 1.
    EXPECT_EQ(q[0].y0, -9);
    EXPECT_TRUE(build(p, "", 0, 0, 0.5f, 0.5f).empty());
}

// ---------------------------------------------------------------- text objects (no drawing)

TEST(BmfText, CollectsOneQuadPerGlyphIntoItsPageBuilder) {
    // Checked after the scope, once the text and the font are both gone.
    LiveBlocks blocks;
    {
        LoadedFont f(FontBytes::face("Two Pages", 2));
        // The text keeps a pointer to the font and one ModelBuilder per font page.
        BmfText *text = bmfTextNewL(__func__, "test", __LINE__, &f.font);
        ASSERT_EQ(text->font, &f.font);
        bmfTextBuild(text, "a1b", 0, 0, 0, 0);
        ModelBuilder *p0 = &text->builders[0], *p1 = &text->builders[1];
        // Each glyph adds four vertices to the builder of its own page.
        ASSERT_EQ(p0->vertices.count, 8u);  // a and b
        ASSERT_EQ(p1->vertices.count, 4u);  // the digit
        EXPECT_EQ(p0->mesh.draw.mode, PT_QUADS);
        // The draw count follows the vertex count.
        EXPECT_EQ(p0->mesh.draw.count, 8);
        // The digit's quad: x 6..11, y 1..9, texture (8, 32)..(13, 40) on the 256 x 64 page.
        const float *v = reinterpret_cast<const float *>(p1->vertices.data);
        // Each vertex holds x, y, s, t; the corners go top-left, top-right, bottom-right,
        // bottom-left.
        const float want[16] = {6, 1, 8 / 256.0f, 32 / 64.0f, 11, 1, 13 / 256.0f, 32 / 64.0f,
                                11, 9, 13 / 256.0f, 40 / 64.0f, 6, 9, 8 / 256.0f, 40 / 64.0f};
        for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(v[i], want[i]) << i;
        // The digit stands between a and b, so the pair a-b does not apply: b starts at 12.
        const float *b = reinterpret_cast<const float *>(p0->vertices.data) + 16;
        EXPECT_FLOAT_EQ(b[0], 12);

        bmfTextBuild(text, "c", 0, 0, 0, 0);  // appends
        // 8 + 4 vertices after the appended c.
        EXPECT_EQ(p0->vertices.count, 12u);
        // Clearing empties both pages' vertices and resets the draw count.
        bmfTextClear(text);
        EXPECT_EQ(p0->vertices.count, 0u);
        EXPECT_EQ(p1->vertices.count, 0u);
        EXPECT_EQ(p0->mesh.draw.count, 0);
        // Disposing the text, then the LoadedFont leaving scope, must leave no blocks.
        dispose(&text->d);
    }
    EXPECT_EQ(blocks.live, 0);
}
