/*
 * Tests the runtime's string helpers: line and blank scanning, per-byte character type bits,
 * searches that return an index or -1 (or a pointer or null), path joining and trimming, allocated
 * copies, UTF-8 encoding and decoding, and errno texts. Each test stands alone and shares no
 * state; only the copy test allocates, through the memory hooks, and it frees what it gets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"

static const char STRINGS_SRC[] = "test/strings";

TEST(Strings, NextLine) {
    struct {
        const char *text;
        int offset;  // -1: NULL
    } cases[] = {
        {"a\r\nb", 3}, {"a\n\rb", 3}, {"a\n\nb", 2}, {"a\r\rb", 2}, {"a\n", -1}, {"a", -1}, {"\nb", 1},
    };
    // A CR LF or LF CR pair counts as one break, while two like characters are two breaks; a break
    // at the very end, or no break, gives null.
    for (auto &c : cases) {
        const char *r = strNextLine(c.text);
        if (c.offset < 0) {
            EXPECT_EQ(r, nullptr) << c.text;
        }
        else EXPECT_EQ(r, c.text + c.offset) << c.text;
    }
    EXPECT_EQ(strNextLine(nullptr), nullptr);
    EXPECT_EQ(strEndOfLine(nullptr), nullptr);
    // A bare CR also ends the line, here at index 2.
    const char *s = "ab\rc";
    EXPECT_EQ(strEndOfLine(s), s + 2);
}

TEST(Strings, Blanks) {
    const char *s = " \t x \t";
    EXPECT_EQ(strSkipSpaces(s), s + 3);
    // The second argument caps the skip: blanks run to s + 3, but the result stops at s + 2.
    EXPECT_EQ(strSkipSpaces2(s, s + 2), s + 2);
    // From s + 6 it walks back over the trailing tab and space to s + 4; from s + 2 it stops at
    // the start.
    EXPECT_EQ(strRewindSpaces(s, s + 6), s + 4);
    EXPECT_EQ(strRewindSpaces(s, s + 2), s);
    EXPECT_EQ(strSkipSpaces(nullptr), nullptr);
    EXPECT_EQ(strRewindSpaces(nullptr, s), nullptr);
}

TEST(Strings, CharacterClasses) {
    struct {
        uint8_t ch;
        uint32_t type;
    } cases[] = {{0, 0x1},     {' ', 0x2},   {'\t', 0x102}, {'\n', 0x104}, {'\r', 0x104}, {8, 0x108},
                 {'q', 0x10},  {'Q', 0x20},  {'7', 0x40},   {'/', 0x480},  {'_', 0x80},   {0xE9, 0x100},
                 {1, 0x100},   {127, 0x80}};
    // A type is a bit set: space and tab share 0x2, the control bytes share 0x100 with 0xE9, and
    // '/' carries 0x400 besides 0x80.
    for (auto &c : cases) EXPECT_EQ(charGetType(c.ch), c.type) << int(c.ch);
    EXPECT_TRUE(charIsFileSeparator('/'));
    EXPECT_FALSE(charIsFileSeparator('\\'));
}

TEST(Strings, Search) {
    // Mask 0x7 includes NUL's 0x1, so the terminator is found at 2; by contrast, strFindFirst does
    // not find a NUL at all.
    EXPECT_EQ(strFindFirstType("ab", 0x7), 2);
    EXPECT_EQ(strFindFirstType("ab", 0x40), -1);
    EXPECT_EQ(strFindFirstType("a1", 0x40), 1);
    EXPECT_EQ(strFindFirst("abc", 'c'), 2);
    EXPECT_EQ(strFindFirst("abc", 0), -1);
    EXPECT_EQ(strFindFirstLen("abcabc", 6, 'c'), 2);
    // The Len forms look only at the first len bytes: within 4 the last 'c' is at 2, and within 2
    // there is none.
    EXPECT_EQ(strFindLastLen("abcabc", 6, 'c'), 5);
    EXPECT_EQ(strFindLastLen("abcabc", 4, 'c'), 2);
    EXPECT_EQ(strFindFirstLen("abc", 2, 'c'), -1);
    EXPECT_EQ(strFindFirstTypeLen("ab/c", 4, 0x400), 2);
    EXPECT_EQ(strFindLastTypeLen("a/b/c", 5, 0x400), 3);
    const char *s = "x.y.z";
    // The pointer forms search up to the end pointer and give null when [s, s + 1) holds no match.
    EXPECT_EQ(strFindLastPtr(s, s + 5, '.'), s + 3);
    EXPECT_EQ(strFindFirstPtr(s, s + 1, '.'), nullptr);
}

TEST(Strings, Paths) {
    // The text after the last dot, even a leading one; a dot only in a directory name gives "".
    EXPECT_STREQ(pathFileExtension("a.tar.gz"), "gz");
    EXPECT_STREQ(pathFileExtension(".profile"), "profile");
    EXPECT_STREQ(pathFileExtension("dir.d/file"), "");
    EXPECT_STREQ(pathFileName("a/b/c.png"), "c.png");
    EXPECT_STREQ(pathFileName("a/b/"), "");
    EXPECT_STREQ(pathFileName("plain"), "plain");
    EXPECT_TRUE(pathIsRelative("a/b"));
    EXPECT_FALSE(pathIsRelative("/a"));

    // One separator between the parts; the result is where the name (with its own leading
    // separator, if it has one) begins.
    struct {
        const char *base, *name;
        size_t at;
    } joins[] = {{"a", "b", 2}, {"a/", "b", 2}, {"a", "/b", 1}, {"a/", "/b", 1}};
    for (auto &j : joins) {
        char dst[16];
        ASSERT_LE(pathDownSz(j.base, j.name), sizeof dst);
        size_t at = pathDown(dst, j.base, j.name);
        EXPECT_STREQ(dst, "a/b") << j.base << " + " << j.name;
        EXPECT_EQ(at, j.at) << j.base << " + " << j.name;
    }
    char buf[32] = "textures";
    // Joining in place: "textures" is 8 bytes, so the name begins at 9. The size for lengths 3 and
    // 4 is 3 + 4 + 2.
    size_t at = pathDown(buf, buf, "rails.png");  // in place
    EXPECT_STREQ(buf, "textures/rails.png");
    EXPECT_EQ(at, 9u);
    EXPECT_EQ(pathDownLenSz(3, 4), 9u);

    struct {
        const char *path, *up;
    } ups[] = {{"a/b/c", "a/b"}, {"a/b/", "a"}, {"file", ""}, {"/a", ""}, {"a//b", "a/"}, {"///", ""}};
    for (auto &u : ups) {
        char dst[16];
        EXPECT_EQ(pathUp(dst, u.path), std::strlen(u.up)) << u.path;
        EXPECT_STREQ(dst, u.up) << u.path;
    }
    char inPlace[] = "a/b/c";
    pathUp(inPlace, inPlace);
    EXPECT_STREQ(inPlace, "a/b");
}

TEST(Strings, EmptyBaseIsRefused) {
    char dst[16];
    std::string msg;
    // Only a non-empty message is required of the EX_ILLEGAL raised.
    TRY
        pathDown(dst, "", "b");
    CATCH(EX_ILLEGAL)
        msg = exceptionCurrent()->message;
    END_TRY
    EXPECT_FALSE(msg.empty());
}

TEST(Strings, Duplicates) {
    // strClnLenL copies just the first 3 bytes and terminates them; both copies go back through
    // ofree.
    char *a = strClnL(__func__, STRINGS_SRC, __LINE__, "hello");
    char *b = strClnLenL(__func__, STRINGS_SRC, __LINE__, "hello", 3);
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "hel");
    ofree(__func__, STRINGS_SRC, __LINE__, a);
    ofree(__func__, STRINGS_SRC, __LINE__, b);
}

TEST(Strings, Utf8Encode) {
    struct {
        uint32_t cp;
        std::string bytes;
    } cases[] = {
        {0x41, "\x41"},          {0x7F, "\x7F"},          {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0xD800, "\xED\xA0\x80"},   {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0x110000, "\xEF\xBF\xBD"}, {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (auto &c : cases) {
        char buf[4];
        // 0xD800 is encoded like any value; 0x110000 and 0xFFFFFFFF give identical bytes.
        int n = utf8Encode(buf, c.cp);
        EXPECT_EQ(std::string(buf, n), c.bytes) << std::hex << c.cp;
    }
}

TEST(Strings, Utf8Decode) {
    struct {
        std::string bytes;
        int32_t cp;
        int used;
    } cases[] = {
        {std::string("\0", 1), 0, 1}, {"A", 0x41, 1},          {"\xC3\xA9", 0xE9, 2},
        {"\xA9", 0xFFFD, 1},          {"\xE2\x82", 0xFFFD, 1},  {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4}, {"\xF8\x80", 0xFFFD, 1}, {"\xC0\x80", 0, 2},  // overlong accepted
        {"\xC3" "A", 0xFFFD, 1},
    };
    // Malformed input consumes one byte and yields 0xFFFD: a stray continuation, a cut-off
    // sequence, lead 0xF8, or a lead followed by plain ASCII.
    for (auto &c : cases) {
        std::string s = c.bytes;  // keeps a NUL after the bytes
        int32_t cp = -1;
        EXPECT_EQ(utf8Decode(&cp, s.c_str()), c.used);
        EXPECT_EQ(cp, c.cp);
    }
}

TEST(Strings, ErrnoTexts) {
    // 0, negatives and 35 all give the same fallback text.
    EXPECT_STREQ(errnoStr(0), "Unknown error");
    EXPECT_STREQ(errnoStr(-3), "Unknown error");
    EXPECT_STREQ(errnoStr(35), "Unknown error");
    EXPECT_STREQ(errnoStr(1), "Operation not permitted");
    EXPECT_STREQ(errnoStr(2), "No such file or directory");
    EXPECT_STREQ(errnoStr(13), "Permission denied");
    EXPECT_STREQ(errnoStr(34), "Math result not representable");
}
