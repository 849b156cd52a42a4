/*
 * Checks parseInt, parseUnsigned, parseFloat and parseDouble against a table of texts, lengths and
 * expected values or error messages, with each error's type derived from its message. Further
 * tests cover limDblStr, limDblSciStr and limDblStrUseSci output at a fixed width, including
 * infinity, NaN and the minimum width. run wraps each call in TRY so a raised exception becomes an
 * Outcome instead of ending the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"

namespace {
struct Outcome {
    std::string error;  // empty: parsed
    uint32_t type = 0;
    double value = 0;
};

// The result is converted to double, so one Outcome holds results from every parser. On a raise,
// value stays 0 and the message and type are copied.
template <class F> Outcome run(F fn) {
    Outcome o;
    TRY
        o.value = double(fn());
    CATCH(EX_ANY)
        o.error = exceptionCurrent()->message;
        o.type = exceptionCurrent()->type;
    END_TRY
    return o;
}
}  // namespace

struct ParseCase {
    const char *which;  // "i10", "i0", "u10", "f", "d"
    std::string text;
    size_t len;         // SIZE_MAX: the whole text
    std::string error;  // empty: expect value
    double value;
};

// Used by googletest to describe a failing case. The text is cut to 24 characters because some
// cases are thousands of characters long.
void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.which << " \"" << c.text.substr(0, 24) << "\""; }

class Parsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, Table) {
    const ParseCase &c = GetParam();
    // With SIZE_MAX the whole text is parsed; otherwise only the first len characters are, as in
    // "1.5e3xyz" with len 5.
    size_t len = c.len == SIZE_MAX ? c.text.size() : c.len;
    const char *t = c.text.c_str();
    Outcome o = run([&]() -> double {
        std::string w = c.which;
        if (w == "i10") return parseInt(10, t, len);
        if (w == "i0") return parseInt(0, t, len);
        if (w == "u10") return parseUnsigned(10, t, len);
        if (w == "f") return parseFloat(t, len);
        return parseDouble(t, len);
    });
    EXPECT_EQ(o.error, c.error) << c.text;
    if (c.error.empty()) {
        EXPECT_EQ(o.value, c.value) << c.text;
    }
    else EXPECT_EQ(o.type, c.error.rfind("Invalid", 0) == 0 ? EX_ILLEGAL : EX_MALFORMED_NUMBER);
}

// Trailing whitespace is accepted, even 3000 spaces. Base 0 reads "0x1F" as 31 and "017" as 15.
// Base 10 stops at the x. parseUnsigned takes "-1" as 4294967295. For 2000 ones the message keeps
// 113 digits after "Not a number: ", 14 + 113 = 127 characters.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Parsing,
    ::testing::Values(
        ParseCase{"i10", "12 \t\n", SIZE_MAX, "", 12}, ParseCase{"i10", "12a", SIZE_MAX, "Extra symbols after number: 12a", 0},
        ParseCase{"i10", "", SIZE_MAX, "Not a number: ", 0}, ParseCase{"i10", "  ", SIZE_MAX, "Not a number:   ", 0},
        ParseCase{"i0", "0x1F", SIZE_MAX, "", 31}, ParseCase{"i10", "0x1F", SIZE_MAX, "Extra symbols after number: 0x1F", 0},
        ParseCase{"i0", "017", SIZE_MAX, "", 15}, ParseCase{"i10", "-2147483648", SIZE_MAX, "", -2147483648.0},
        ParseCase{"i10", "2147483648", SIZE_MAX, "Number out of range: 2147483648", 0},
        ParseCase{"i10", "99999999999999999999x", SIZE_MAX, "Number out of range: 99999999999999999999x", 0},
        ParseCase{"u10", "-1", SIZE_MAX, "", 4294967295.0}, ParseCase{"u10", "4294967295", SIZE_MAX, "", 4294967295.0},
        ParseCase{"u10", "4294967296", SIZE_MAX, "Number out of range: 4294967296", 0},
        ParseCase{"d", "1.5e3xyz", 5, "", 1500}, ParseCase{"d", " -0.25", SIZE_MAX, "", -0.25},
        ParseCase{"d", "0x1p4", SIZE_MAX, "", 16}, ParseCase{"d", "1e999", SIZE_MAX, "Number out of range: 1e999", 0},
        ParseCase{"f", "1e39", SIZE_MAX, "Number out of range: 1e39", 0}, ParseCase{"f", "0.5", SIZE_MAX, "", 0.5},
        ParseCase{"f", "1.5.", SIZE_MAX, "Extra symbols after number: 1.5.", 0},
        ParseCase{"i10", "12" + std::string(3000, ' '), SIZE_MAX, "", 12},
        ParseCase{"i10", std::string(2000, '1'), SIZE_MAX, "Not a number: " + std::string(113, '1'), 0}));

// A NULL text raises EX_ILLEGAL from parseInt in src/Format, even with a non-zero length.
TEST(Numbers, NullTextIsIllegal) {
    Outcome o = run([] { return parseInt(10, nullptr, 3); });
    EXPECT_EQ(o.type, EX_ILLEGAL);
    EXPECT_EQ(o.error.rfind("Invalid input string (", 0), 0u) << o.error;
    EXPECT_STREQ(exceptionCurrent()->function, "parseInt");
    EXPECT_STREQ(exceptionCurrent()->file, "src/Format");
}

TEST(Numbers, InfinityAndNaNAreRead) {
    EXPECT_TRUE(std::isinf(parseDouble("inf", 3)));
    EXPECT_TRUE(std::isnan(parseFloat("nan", 3)));
}

TEST(Numbers, LimitedPrinting) {
    struct {
        double x;
        const char *text;
    } cases[] = {{3.14159265, "3.14159"}, {-3.14159265, "-3.1416"}, {1234.5678, "1234.57"}, {1234567.8, "1234568"},
                 {12345678, "1.2e+07"},    {0.001, "0.00100"},       {0.0001, "1.0e-04"},   {0, "0.00000"},
                 {9.9999999, "10.00000"},  {-1e120, "-1e+120"},      {1e-120, "1e-120"}};
    for (auto &c : cases) {
        char buf[32];
        int n = limDblStr(buf, 7, c.x);
        EXPECT_STREQ(buf, c.text) << c.x;
        EXPECT_EQ(n, int(std::strlen(c.text)));
    }
    EXPECT_TRUE(limDblStrUseSci(7, 12345678));
    EXPECT_FALSE(limDblStrUseSci(7, 0));
    EXPECT_FALSE(limDblStrUseSci(7, NAN));
}

TEST(Numbers, ScientificPrinting) {
    char buf[32];
    // The negative sign uses the room of one digit, so -5.0 loses its ".0".
    limDblSciStr(buf, 7, 5.0);
    EXPECT_STREQ(buf, "5.0e+00");
    limDblSciStr(buf, 7, -5.0);
    EXPECT_STREQ(buf, "-5e+00");
    limDblSciStr(buf, 10, 0.0);
    EXPECT_STREQ(buf, "0.000e+00");  // room for a three-digit exponent stays reserved
}

// Infinity prints as "inf" or "-inf" like NaN, in both printers, and never selects scientific
// form.
TEST(Numbers, InfinityPrintsLikeNaN) {
    char buf[32];
    limDblStr(buf, 7, INFINITY);
    EXPECT_STREQ(buf, "inf");
    limDblStr(buf, 7, -INFINITY);
    EXPECT_STREQ(buf, "-inf");
    limDblSciStr(buf, 7, INFINITY);
    EXPECT_STREQ(buf, "inf");
    EXPECT_FALSE(limDblStrUseSci(7, INFINITY));
    limDblStr(buf, 7, NAN);
    EXPECT_STREQ(buf, "nan");
}

// Widths under 7 are refused with EX_ILLEGAL before anything is written.
TEST(Numbers, WidthBelowSevenIsRefused) {
    char buf[32];
    Outcome o = run([&] { return limDblStr(buf, 6, 1.0); });
    EXPECT_EQ(o.error, "maxLen must be at least 7, got: 6");
    EXPECT_EQ(o.type, EX_ILLEGAL);
}
