// Typed configuration files over the reflected records of the test deliverable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/ds/PList.h"
#include "Vorn/src/format/ConfigFile.h"
#include "Vorn/tests/fixture/KivFixture.h"
#include "Vorn/tests/fixture/KivFixtureB.h"
#include "Vorn/tests/VornTestKit.h"

static const char VORN_SRC[] = "tests/config";

namespace {

// Builds a spec over a fixture declaration, resolving referenced declarations through
// kivtGetDeclaration; the two trailing nulls leave the spec without custom callbacks, which tests
// that need them assign afterwards.
ConfigFileSpec specOf(const KivDeclaration *d, const char *header = nullptr) {
    return ConfigFileSpec{d, kivtGetDeclaration, header, nullptr, nullptr};
}

// Collects the writer's output in a byte list (element size 1) and returns whatever was written,
// even when the writer raises part way. A raise is stored in `raised` when given, otherwise it
// fails the current test.
std::string write(const ConfigFileSpec &cfg, void *object, Caught *raised = nullptr) {
    PList list;
    pListInit(&list, 4, 1);
    TRY
        configFileWrite(&cfg, &list, object);
    CATCH(EX_ANY)
        if (raised) *raised = caughtNow();
        else ADD_FAILURE() << exceptionCurrent()->message;
    END_TRY
    std::string text(reinterpret_cast<const char *>(list.data), list.count);
    // Uninit comes after the copy, so the returned string owns its bytes.
    pListUninit(&list);
    return text;
}

// A default Caught has `raised` false, so a read that finishes returns a record that reads as
// success.
Caught read(const ConfigFileSpec &cfg, const char *text, void *object) {
    Caught r;
    TRY
        configFileRead(&cfg, text, object);
    CATCH(EX_ANY)
        r = caughtNow();
    END_TRY
    return r;
}

// Setting the member to null releases the string block it owns, as StringMembersHoldHookBlocks
// checks through the free hook.
void release(ConfigSample &s) { configFileSetString(&s.server, nullptr); }

// Fills every member with an edge value: a string mixing characters that must be escaped with ones
// that must stay raw, a passcode above the int32 range, a backslash and a high byte for the two
// characters.
ConfigSample sample() {
    ConfigSample s{};
    s.scale = 1.25;
    s.vsync = true;
    s.fullscreen = false;
    s.count = -42;
    s.volume = 0.5f;
    // In the expected text only the double quote, backslash, newline and carriage return are
    // escaped; the tab, the 0x01 byte, the two UTF-8 bytes and the single quotes are written as
    // they are.
    configFileSetString(&s.server, "q\"uo\\te\ttab\nline\rret \xC3\xBF\x01 'x'");
    s.passcode = 4000000000u;
    s.initial = '\\';
    s.letter = char(0xAA);
    return s;
}

// Floating members are compared exactly, so a round trip must give back the same bits. ASSERT_NE
// returns from this void helper on a null string, so EXPECT_STREQ never sees null.
void expectSame(const ConfigSample &a, const ConfigSample &b) {
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.vsync, b.vsync);
    EXPECT_EQ(a.fullscreen, b.fullscreen);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.volume, b.volume);
    ASSERT_NE(b.server, nullptr);
    EXPECT_STREQ(a.server, b.server);
    EXPECT_EQ(a.passcode, b.passcode);
    EXPECT_EQ(a.initial, b.initial);
    EXPECT_EQ(a.letter, b.letter);
}

}  // namespace

TEST(ConfigFile, RoundTripOfEveryMemberType) {
    // The header is written verbatim before the first member line.
    ConfigFileSpec cfg = specOf(&KIV_STRUCT_ConfigSample, "#Test Options\n");
    ConfigSample a = sample();
    std::string text = write(cfg, &a);
    EXPECT_EQ(text,
              "#Test Options\n"
              "scale = 1.250000\n"
              "vsync = true\n"
              "fullscreen = false\n"
              "count = -42\n"
              "volume = 0.500000\n"
              "server = \"q\\\"uo\\\\te\ttab\\nline\\rret \xC3\xBF\x01 'x'\"\n"
              "passcode = 4000000000\n"
              "initial = '\\\\'\n"
              "letter = '\\xAA'\n");

    // Presetting the string proves a read replaces an existing value instead of only filling an
    // empty one.
    ConfigSample b{};
    configFileSetString(&b.server, "old");
    Caught r = read(cfg, text.c_str(), &b);
    ASSERT_FALSE(r.raised) << r.message << " / " << r.cause;
    expectSame(a, b);
    // Writing the object that was read must give the same bytes, so the format has a single
    // written form per value.
    EXPECT_EQ(write(cfg, &b), text);  // byte for byte
    release(a);
    release(b);
}

// Each written character form is read back unchanged. Bytes below 0x20, 0x7F and bytes from 0x80
// up become \x with two upper-case hex digits, NUL becomes \0, and a single quote is written
// unescaped between quotes, giving '''.
TEST(ConfigFile, EveryCharacterEscapeRoundTrips) {
    const struct {
        char c;
        const char *written;
    } cases[] = {
        {'\\', "'\\\\'"}, {'\n', "'\\n'"}, {'\r', "'\\r'"},  {'\t', "'\\t'"}, {'\0', "'\\0'"},
        {char(0xAA), "'\\xAA'"}, {char(0x1F), "'\\x1F'"}, {char(0x7F), "'\\x7F'"}, {char(0xFF), "'\\xFF'"},
        {'"', "'\"'"}, {'\'', "'''"}, {'A', "'A'"}, {' ', "' '"}, {'~', "'~'"},
    };
    ConfigFileSpec cfg = specOf(&KIV_STRUCT_ConfigSample);
    for (const auto &c : cases) {
        ConfigSample a = sample();
        a.letter = c.c;
        std::string text = write(cfg, &a);
        // The leading newline makes the search match only at the start of a line.
        EXPECT_NE(text.find(std::string("\nletter = ") + c.written + "\n"), std::string::npos) << text;
        ConfigSample b{};
        Caught r = read(cfg, text.c_str(), &b);
        ASSERT_FALSE(r.raised) << r.message << " / " << r.cause;
        EXPECT_EQ(b.letter, c.c) << c.written;
        EXPECT_EQ(write(cfg, &b), text);
        release(a);
        release(b);
    }
    // Escapes that are only read: lower-case hexadecimal digits, any other escaped character.
    const struct {
        const char *value;
        char c;
    } reads[] = {{"'\\xaa'", char(0xAA)}, {"'\\''", '\''}, {"'\\q'", 'q'}, {" \t'z' \t", 'z'}};
    for (const auto &rd : reads) {
        ConfigSample b{};
        std::string line = std::string("letter = ") + rd.value;
        Caught r = read(cfg, line.c_str(), &b);
        EXPECT_FALSE(r.raised) << rd.value << ": " << r.cause;
        EXPECT_EQ(b.letter, rd.c) << rd.value;
    }
}

// %f prints every integer digit, so -1.5e300 needs about 300 digits before the point; the writer
// must grow its buffer rather than cut the number.
TEST(ConfigFile, LargeNumbersGetTheRoomTheyNeed) {
    ConfigFileSpec cfg = specOf(&KIV_STRUCT_ConfigSample, "#\n");
    ConfigSample a = sample();
    a.scale = -1.5e300;
    a.volume = 3.0e38f;
    std::string text = write(cfg, &a);
    // 400 bytes hold the label, the sign, the 301 integer digits and the six decimals of -1.5e300.
    char expected[400];
    std::snprintf(expected, sizeof expected, "\nscale = %f\n", a.scale);
    EXPECT_NE(text.find(expected), std::string::npos);
    std::snprintf(expected, sizeof expected, "\nvolume = %f\n", double(a.volume));
    EXPECT_NE(text.find(expected), std::string::npos);
    ConfigSample b{};
    ASSERT_FALSE(read(cfg, text.c_str(), &b).raised);
    expectSame(a, b);
    EXPECT_EQ(write(cfg, &b), text);
    release(a);
    release(b);
}

// Only the word true, in any letter case and with blanks trimmed, reads as true; every other
// value, including 1, yes, an empty value and a quoted true, reads as false without raising.
TEST(ConfigFile, BooleanValues) {
    ConfigFileSpec cfg = specOf(&KIV_STRUCT_ConfigSample);
    const struct {
        const char *value;
        bool expected;
    } cases[] = {{"TRUE", true},  {"True", true},   {"true", true},  {"tRuE \t", true}, {"1", false},
                 {"yes", false},  {"truex", false}, {"", false},     {"false", false},  {"\"true\"", false}};
    for (const auto &c : cases) {
        ConfigSample s{};
        // Starting from the opposite value shows that each case assigns the member.
        s.vsync = !c.expected;
        std::string line = std::string("vsync =") + c.value;
        EXPECT_FALSE(read(cfg, line.c_str(), &s).raised);
        EXPECT_EQ(s.vsync, c.expected) << '"' << c.value << '"';
    }
}

// \n, \r, \r\n and \n\r each end one line, so "\n\r" counts once while "\r\r" counts twice. Blank
// lines, whitespace-only lines and # comments after leading blanks still count toward the line
// number.
TEST(ConfigFile, LinesBreaksAndComments) {
    ConfigFileSpec cfg = specOf(&KIV_STRUCT_ConfigSample);
    // Each text fails on its last line, "nope"; the first line sets count.
    const struct {
        const char *text;
        size_t line;
    } cases[] = {
        {"count = 1\nnope", 2},           {"count = 1\rnope", 2},         {"count = 1\r\nnope", 2},
        {"count = 1\n\rnope", 2},         {"count = 1\n\nnope", 3},       {"count = 1\r\rnope", 3},
        {"count = 1\r\n\r\nnope", 3},     {"count = 1\n\r\n\rnope", 3},   {"count = 1\r\n\nnope", 3},
        {"count = 1\n\t  \n# c\n  #x\nnope\n", 5},
    };
    for (const auto &c : cases) {
        ConfigSample s{};
        Caught r = read(cfg, c.text, &s);
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.message, "On line no. " + std::to_string(c.line) + ", nope") << c.text;
        EXPECT_EQ(r.type, EX_BAD_DATA);
        EXPECT_EQ(r.cause, "Missing equals symbol");
        // Reading stops at the first bad line without undoing the lines already applied.
        EXPECT_EQ(s.count, 1);  // the lines before stay applied
    }
    // Blanks around names and values; a name may come twice (the last wins); members no
    // line names keep their values; the text ends at its NUL.
    ConfigSample s{};
    s.passcode = 77;
    // The embedded NUL ends the text, so "count = 9" is never seen and the second count, 6, wins.
    // Spaces and tabs around the name and the value are trimmed.
    const char text[] = "#header\n \t count\t=  5 \t\n\n volume=0.25\ncount = 6\r\n\0count = 9\n";
    EXPECT_FALSE(read(cfg, text, &s).raised);
    EXPECT_EQ(s.count, 6);
    EXPECT_EQ(s.volume, 0.25f);
    EXPECT_EQ(s.passcode, 77u);
    // A null text, an empty text and a text of line breaks only all read without error and change
    // nothing.
    EXPECT_FALSE(read(cfg, nullptr, &s).raised);
    EXPECT_FALSE(read(cfg, "", &s).raised);
    EXPECT_FALSE(read(cfg, "\n\r\n", &s).raised);
}

// Reading on past bad lines: every bad line reaches the handler with its wrapped exception
// current, later lines still count, a NUL inside a line makes that line bad, and failures
// that are not line errors still pass on.
TEST(ConfigFile, ReadEachGoesOnPastBadLines) {
    ConfigFileSpec cfg = specOf(&KIV_STRUCT_ConfigSample);
    // Records what the handler sees for each bad line, in order.
    struct Seen {
        std::vector<std::string> messages, causes;
    } seen;
    // The lambda captures nothing, so it converts to a plain function pointer; the context
    // argument carries the Seen record, and caughtNow reads the exception current during the call.
    auto handler = [](void *context) {
        auto *s = static_cast<Seen *>(context);
        Caught r = caughtNow();
        s->messages.push_back(r.message);
        s->causes.push_back(r.cause);
    };
    const char text[] = "count = 1\nnope\r\nvolume = x\npasscode = 9\nini\0tial = 'a'\ninitial = 'b'\n\0\n";
    ConfigSample s{};
    size_t bad = 0;
    TRY
        bad = configFileReadEach(&cfg, text, sizeof text - 1, &s, handler, &seen);
    CATCH(EX_ANY)
        ADD_FAILURE() << exceptionCurrent()->message;
    END_TRY
    EXPECT_EQ(bad, 4u);
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.passcode, 9u);
    EXPECT_EQ(s.initial, 'b');
    ASSERT_EQ(seen.messages.size(), 4u);
    EXPECT_EQ(seen.messages[0], "On line no. 2, nope");
    EXPECT_EQ(seen.causes[0], "Missing equals symbol");
    EXPECT_EQ(seen.messages[1], "On line no. 3, volume = x");
    EXPECT_EQ(seen.causes[1], "Not a number: x");
    // The line text in the message stops at the NUL.
    EXPECT_EQ(seen.messages[2], "On line no. 5, ini");
    EXPECT_EQ(seen.causes[2], "NUL byte in line");
    EXPECT_EQ(seen.causes[3], "NUL byte in line");
    // Without a handler the bad lines are only counted; an empty or null text has none.
    ConfigSample t{};
    // 15 is the full length of "nope\ncount = 3\n": 4 + 1 + 9 + 1.
    EXPECT_EQ(configFileReadEach(&cfg, "nope\ncount = 3\n", 15, &t, nullptr, nullptr), 1u);
    EXPECT_EQ(t.count, 3);
    // A null text yields zero bad lines even when a nonzero length is given.
    EXPECT_EQ(configFileReadEach(&cfg, nullptr, 40, &t, nullptr, nullptr), 0u);
    EXPECT_EQ(configFileReadEach(&cfg, "", 0, &t, nullptr, nullptr), 0u);
    // A member the file cannot hold is a line error too; a failure outside the line's types
    // is not taken.
    ConfigFileSpec refusing = cfg;
    refusing.read = [](const ConfigFileSpec *, const char *, size_t, void *, const KivNode *) -> bool {
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    };
    Caught r;
    TRY
        configFileReadEach(&refusing, "count = 1\n", 10, &t, nullptr, nullptr);
    CATCH(EX_ANY)
        r = caughtNow();
    END_TRY
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
}

TEST(ConfigFile, ErrorsNameTheirLine) {
    struct Case {
        const KivDeclaration *decl;
        const char *text;    // the failing line follows the header and a comment: line 3
        uint32_t type;
        const char *cause;
    };
    const Case cases[] = {
        // bad syntax
        {&KIV_STRUCT_ConfigSample, "count 5", EX_BAD_DATA, "Missing equals symbol"},
        // unknown names
        {&KIV_STRUCT_ConfigSample, "bogus = 1", EX_BAD_DATA, "Bad identifier bogus"},
        {&KIV_STRUCT_ConfigSample, "Count = 1", EX_BAD_DATA, "Bad identifier Count"},
        {&KIV_STRUCT_ConfigSample, "= 1", EX_BAD_DATA, "Bad identifier "},
        // bad values
        {&KIV_STRUCT_ConfigSample, "count = 5x", EX_MALFORMED_NUMBER, "Extra symbols after number: 5x"},
        {&KIV_STRUCT_ConfigSample, "count =", EX_MALFORMED_NUMBER, "Not a number: "},
        {&KIV_STRUCT_ConfigSample, "passcode = 4294967296", EX_MALFORMED_NUMBER, "Number out of range: 4294967296"},
        {&KIV_STRUCT_ConfigSample, "volume = abc", EX_MALFORMED_NUMBER, "Not a number: abc"},
        {&KIV_STRUCT_ConfigSample, "scale = 1.5.2", EX_MALFORMED_NUMBER, "Extra symbols after number: 1.5.2"},
        {&KIV_STRUCT_ConfigSample, "initial = x", EX_SYNTAX, "Missing opening quote"},
        {&KIV_STRUCT_ConfigSample, "initial =", EX_SYNTAX, "Missing opening quote"},
        {&KIV_STRUCT_ConfigSample, "initial = '", EX_SYNTAX, "Incomplete character"},
        {&KIV_STRUCT_ConfigSample, "initial = '\\", EX_SYNTAX, "Incomplete character escape sequence"},
        {&KIV_STRUCT_ConfigSample, "initial = '\\\x01'", EX_SYNTAX, "Bad escape sequence \\\x01"},
        {&KIV_STRUCT_ConfigSample, "initial = '\\xZ1'", EX_SYNTAX,
         "Bad escape sequence \\x: two hexadecimal digits expected"},
        {&KIV_STRUCT_ConfigSample, "initial = '\\xA'", EX_SYNTAX,
         "Bad escape sequence \\x: two hexadecimal digits expected"},
        {&KIV_STRUCT_ConfigSample, "initial = 'a", EX_SYNTAX, "Missing end quote"},
        {&KIV_STRUCT_ConfigSample, "initial = 'ab'", EX_SYNTAX, "Character too long"},
        {&KIV_STRUCT_ConfigSample, "initial = 'a' b", EX_SYNTAX, "Extra character after end quote: b"},
        {&KIV_STRUCT_ConfigSample, "server = abc", EX_SYNTAX, "Missing opening quote"},
        {&KIV_STRUCT_ConfigSample, "server = \"abc", EX_SYNTAX, "Missing end quote"},
        {&KIV_STRUCT_ConfigSample, "server = \"ab\\", EX_SYNTAX, "Missing end quote"},
        {&KIV_STRUCT_ConfigSample, "server = \"a\\qb\"", EX_SYNTAX, "Bad escape sequence \\q"},
        {&KIV_STRUCT_ConfigSample, "server = \"a\"b", EX_SYNTAX, "Extra character after end quote: b"},
        // members a file cannot hold
        {&KIV_STRUCT_ConfigArray, "grid = 1", EX_ILLEGAL, "Unsupported direct data type 1"},
        {&KIV_STRUCT_ConfigPointer, "numbers = 1", EX_ILLEGAL, "Unsupported indirected data type int32_t"},
        {&KIV_STRUCT_ConfigPointer2, "names = \"a\"", EX_ILLEGAL, "Unsupported indirected data type 0"},
        {&KIV_STRUCT_ConfigShort, "small = 1", EX_ILLEGAL, "Unsupported direct data type uint16_t"},
        {&KIV_STRUCT_ConfigNested, "inner = 1", EX_ILLEGAL, "Unsupported direct data type 2"},
    };
    for (const Case &c : cases) {
        ConfigFileSpec cfg = specOf(c.decl);
        // A zeroed, 16-byte aligned buffer that the reader fills as the case's record.
        alignas(16) unsigned char object[64] = {};
        std::string text = std::string("#Header\n  # comment\n") + c.text + "\nnot reached";
        Caught r = read(cfg, text.c_str(), object);
        ASSERT_TRUE(r.raised) << c.text;
        std::string line = c.text;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        EXPECT_EQ(r.message, "On line no. 3, " + line) << c.text;
        EXPECT_EQ(r.type, c.type) << c.text;
        EXPECT_TRUE(r.hasCause) << c.text;
        // The wrapping error keeps its cause's type, so the outer and inner types match.
        EXPECT_EQ(r.causeType, c.type) << c.text;
        EXPECT_EQ(r.cause, c.cause) << c.text;
    }
}

// Names of up to 256 characters are looked up and fail as unknown; 257 characters are refused
// before any lookup.
TEST(ConfigFile, NameLengthLimit) {
    ConfigFileSpec cfg = specOf(&KIV_STRUCT_ConfigSample);
    ConfigSample s{};
    std::string n256(256, 'n'), n257(257, 'n');
    Caught r = read(cfg, (n256 + " = 1").c_str(), &s);
    // rfind from position 0 checks the cause only for its prefix.
    EXPECT_EQ(r.cause.rfind("Bad identifier nnnn", 0), 0u) << r.cause;
    r = read(cfg, (n257 + " = 1").c_str(), &s);
    EXPECT_EQ(r.cause, "Obscenely long identifier");
    EXPECT_EQ(r.type, EX_BAD_DATA);
}

namespace {
// Counting allocation hooks over the library's own, to see what the reader frees.
OMallocFn realMalloc;
OFreeFn realFree;
// Counts frees per block address, across all calls made while the hooks are installed.
std::map<void *, int> freed;
int freeCount = 0;
// When set, every allocation made under the function name strUnescape returns null.
bool failStrUnescape = false;

// `func` names the allocating function, which is how the unescaping step alone is made to fail.
void *countingMalloc(const char *func, const char *file, int32_t line, size_t size) {
    if (failStrUnescape && std::strcmp(func, "strUnescape") == 0) return nullptr;
    return realMalloc(func, file, line, size);
}
void countingFree(const char *func, const char *file, int32_t line, void *block) {
    freed[block]++;
    freeCount++;
    realFree(func, file, line, block);
}

// While alive, the hooks count frees (the kit's guard puts the saved ones back).
struct CountingHooks {
    // Constructed before the body runs, so its saved hooks are already readable when the counters
    // are installed.
    HookGuard saved;
    CountingHooks() {
        realMalloc = saved.malloc;
        realFree = saved.free;
        omalloc = countingMalloc;
        ofree = countingFree;
        // The globals outlive each test, so the map is cleared here; freeCount is not reset, and
        // tests compare it against a value taken beforehand.
        freed.clear();
        failStrUnescape = false;
    }
};
}  // namespace

TEST(ConfigFile, StringMembersHoldHookBlocks) {
    CountingHooks hooks;
    ConfigFileSpec cfg = specOf(&KIV_STRUCT_ConfigSample);
    ConfigSample s{};
    // A default set through the hooks, never a literal: reading a value frees it once.
    configFileSetString(&s.server, "lobby.example");
    char *first = s.server;
    ASSERT_FALSE(read(cfg, "server = \"relay\"", &s).raised);
    EXPECT_STREQ(s.server, "relay");
    EXPECT_NE(s.server, first);
    EXPECT_EQ(freed[first], 1);
    char *second = s.server;
    // An empty value is an empty string, not null.
    ASSERT_FALSE(read(cfg, "server = \"\"", &s).raised);
    ASSERT_NE(s.server, nullptr);
    EXPECT_STREQ(s.server, "");
    EXPECT_EQ(freed[second], 1);
    // A failed value leaves the member alone and frees its half-built copy.
    char *third = s.server;
    int before = freeCount;
    // (An allocator may hand out a freed block's address again: count from here.)
    int thirdFreed = freed[third];
    EXPECT_TRUE(read(cfg, "server = \"broken", &s).raised);
    EXPECT_EQ(s.server, third);
    // Exactly one free happens: the partly unescaped copy of the broken value.
    EXPECT_EQ(freeCount, before + 1);
    release(s);
    // Releasing the kept string frees it once more than before the failed read.
    EXPECT_EQ(freed[third], thirdFreed + 1);

    // A null string is left out when writing, so it stays at its default when read.
    ConfigSample n = sample();
    release(n);
    std::string text = write(cfg, &n);
    EXPECT_EQ(text.find("server"), std::string::npos) << text;
}

// The allocation made while unescaping the string fails; out-of-memory passes through as it is,
// with no line message and no cause, the first count stays applied and the second count is never
// reached.
TEST(ConfigFile, OtherFailuresPassUnwrapped) {
    CountingHooks hooks;
    failStrUnescape = true;
    ConfigFileSpec cfg = specOf(&KIV_STRUCT_ConfigSample);
    ConfigSample s{};
    Caught r = read(cfg, "count = 3\nserver = \"x\"\ncount = 9\n", &s);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(r.message, "Out of memory");
    EXPECT_FALSE(r.hasCause);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.server, nullptr);
}

namespace {
// Handles only the member named grid; returning false for any other member leaves that member to
// the built-in writer. snprintf's return value is the line length without the NUL, which is the
// count added to the list.
bool writeGrid(const ConfigFileSpec *, PList *out, void *object, const KivNode *member) {
    if (std::strcmp(kivNodeName(member), "grid") != 0) return false;
    const auto *a = static_cast<const ConfigArray *>(object);
    char line[64];
    int n = std::snprintf(line, sizeof line, "grid = %u %u %u %u\n", a->grid[0], a->grid[1], a->grid[2], a->grid[3]);
    pListAddV(out, uint32_t(n), line);
    return true;
}

// The value is not NUL-terminated, so it is copied before sscanf. Anything other than four numbers
// returns false and the built-in refusal follows; each number is narrowed to a byte, so 300 would
// store 44.
bool readGrid(const ConfigFileSpec *, const char *value, size_t len, void *object, const KivNode *member) {
    if (std::strcmp(kivNodeName(member), "grid") != 0) return false;
    auto *a = static_cast<ConfigArray *>(object);
    std::string v(value, len);
    unsigned g[4];
    if (std::sscanf(v.c_str(), "%u %u %u %u", &g[0], &g[1], &g[2], &g[3]) != 4) return false;
    for (int i = 0; i < 4; i++) a->grid[i] = uint8_t(g[i]);
    return true;
}

// A hand-built record whose body holds a node that is no member, and a member without a type.
struct Hand {
    int32_t x;
    int32_t y;
};
// Maps the ids read from the cursor to addresses: -1 to the record, 1 and 2 to the members whose
// nodes carry those ids, anything else to null.
void *handNavigator(void *object, KivReadNext next, void *cursor) {
    auto *h = static_cast<Hand *>(object);
    switch (next(cursor)) {
        case -1: return h;
        case 1: return &h->x;
        case 2: return &h->y;
        default: return nullptr;
    }
}
const KivNode INT_NODE = {KIV_NODE_NAMED, 0, {.str = "int32_t"}, {}, {}, {}, nullptr};
// Index 0 is a typed member, index 1 a named node that is not a member, index 2 a member with no
// type node.
const KivNode HAND_MEMBERS[] = {
    {KIV_NODE_MEMBER, 0, {.str = "x"}, {.i = 1}, {}, {.str = "int32_t x"}, &INT_NODE},
    {KIV_NODE_NAMED, 0, {.str = "int32_t"}, {}, {}, {}, nullptr},
    {KIV_NODE_MEMBER, 0, {.str = "y"}, {.i = 2}, {}, {.str = "int32_t y"}, nullptr},
};
const KivNode HAND_BODY = {KIV_NODE_BODY, 0, {.u = 3}, {.nodes = HAND_MEMBERS}, {}, {}, nullptr};
const KivDeclaration HAND = {KIV_DECL_STRUCT, 0, nullptr, "struct Hand", {.record = {&HAND_BODY, handNavigator, 8}}};
// Covers only the last node, so the record's sole member is the untyped y.
const KivNode UNTYPED_BODY = {KIV_NODE_BODY, 0, {.u = 1}, {.nodes = HAND_MEMBERS + 2}, {}, {}, nullptr};
const KivDeclaration UNTYPED = {KIV_DECL_STRUCT, 0, nullptr, "struct Hand", {.record = {&UNTYPED_BODY, handNavigator, 8}}};
}  // namespace

TEST(ConfigFile, WriterRefusalsAndCallbacks) {
    ConfigArray a{7, {1, 2, 3, 4}};
    ConfigFileSpec cfg = specOf(&KIV_STRUCT_ConfigArray);
    Caught r;
    // The writer emits "before" and then refuses grid, naming the field in a wrapping message.
    std::string text = write(cfg, &a, &r);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.message, "For field grid");
    EXPECT_EQ(r.type, EX_ILLEGAL);
    EXPECT_EQ(r.cause, "Unsupported direct data type 1");
    EXPECT_EQ(text, "before = 7\n");  // the lines written so far stay

    // The callbacks take the member the file cannot hold.
    cfg.write = writeGrid;
    cfg.read = readGrid;
    text = write(cfg, &a);
    EXPECT_EQ(text, "before = 7\ngrid = 1 2 3 4\n");
    ConfigArray b{};
    // Leading and trailing blanks are trimmed or skipped by sscanf either way; the lines may come
    // in any order.
    EXPECT_FALSE(read(cfg, "grid =   9 8 7 6  \nbefore = 3", &b).raised);
    EXPECT_EQ(b.before, 3);
    EXPECT_EQ(b.grid[0], 9);
    EXPECT_EQ(b.grid[3], 6);
    // A callback that declines passes the value on.
    r = read(cfg, "grid = x", &b);
    EXPECT_EQ(r.cause, "Unsupported direct data type 1");

    const struct {
        const KivDeclaration *decl;
        const char *cause;
    } refused[] = {{&KIV_STRUCT_ConfigPointer, "Unsupported indirected data type int32_t"},
                   {&KIV_STRUCT_ConfigPointer2, "Unsupported indirected data type 0"},
                   {&KIV_STRUCT_ConfigShort, "Unsupported direct data type uint16_t"},
                   {&KIV_STRUCT_ConfigNested, "Unsupported direct data type 2"},
                   {&UNTYPED, "Missing data type"}};
    for (const auto &c : refused) {
        alignas(16) unsigned char object[64] = {};
        ConfigFileSpec s = specOf(c.decl);
        // Reset each time, since the loop checks the message of this write alone.
        r = Caught{};
        write(s, object, &r);
        EXPECT_EQ(r.message.rfind("For field ", 0), 0u) << r.message;
        EXPECT_EQ(r.cause, c.cause);
    }

    // A node that is no member is refused outright, after the members before it.
    Hand h{5, 6};
    ConfigFileSpec hs = specOf(&HAND);
    r = Caught{};
    text = write(hs, &h, &r);
    // A node that is not a member raises directly, without the field wrapper, so there is no
    // cause; the x line written before it stays.
    EXPECT_EQ(r.message, "Illegal node type 3 for field at index 1");
    EXPECT_EQ(r.type, EX_ILLEGAL);
    EXPECT_FALSE(r.hasCause);
    EXPECT_EQ(text, "x = 5\n");
    // The reader passes over it; the untyped member fails when named.
    EXPECT_FALSE(read(hs, "x = 8", &h).raised);
    EXPECT_EQ(h.x, 8);
    r = read(hs, "x = 9\ny = 1", &h);
    EXPECT_EQ(r.message, "On line no. 2, y = 1");
    EXPECT_EQ(r.cause, "Missing data type");
    EXPECT_EQ(h.x, 9);

    // Only byte lists and record declarations are taken.
    PList wide;
    pListInit(&wide, 4, 4);
    ConfigSample s{};
    ConfigFileSpec ss = specOf(&KIV_STRUCT_ConfigSample);
    bool raised = false;
    TRY
        configFileWrite(&ss, &wide, &s);
    CATCH(EX_ILLEGAL)
        raised = true;
    END_TRY
    EXPECT_TRUE(raised);
    EXPECT_EQ(wide.count, 0u);
    pListUninit(&wide);
    // A declaration that is not a record is refused by the reader.
    ConfigFileSpec notRecord = specOf(&KIV_TYPE_KivShape);
    r = read(notRecord, "x = 1", &s);
    EXPECT_EQ(r.type, EX_ILLEGAL);
}

// The tables of the test deliverable, compiled into this program.
#include "Vorn/tests/fixture/KivFixture.kiv"
#include "Vorn/tests/fixture/KivFixtureB.kiv"
#include "Vorn/tests/fixture/KivTest.kiv"
