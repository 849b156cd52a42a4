#include "Vorn/src/Format.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vorn/src/Exception.h"

static const char VORN_SRC[] = "src/Format";

namespace {
// A number never needs more room than this; longer slices (after white space is trimmed)
// are rejected as malformed instead of being copied to the stack.
constexpr size_t MAX_NUMBER_TEXT = 1024;

inline bool isStdSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Copies the slice into buf, NUL-terminated. Leading and trailing white space is kept out
// of the copy's length limit (the standard conversions skip it, and the extra-symbols
// check allows it).
struct Slice {
    char buf[MAX_NUMBER_TEXT + 1];
    size_t lead;  // white space skipped at the front
    size_t len;   // bytes copied
};

void prepare(const char *func, const char *text, size_t len, Slice &s) {
    if (!text) exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Invalid input string (%p)", text);
    size_t b = 0, e = len;
    while (b < e && isStdSpace(text[b])) b++;
    while (e > b && isStdSpace(text[e - 1])) e--;
    if (e - b > MAX_NUMBER_TEXT)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_MALFORMED_NUMBER, 0, "Not a number: %.*s", int(len > INT_MAX ? INT_MAX : len), text);
    s.lead = b;
    s.len = e - b;
    std::memcpy(s.buf, text + b, s.len);
    s.buf[s.len] = 0;
}

// The checks after a conversion, in their fixed order.
void check(const char *func, const char *text, size_t len, const Slice &s, const char *end, bool rangeError) {
    int shown = int(len > INT_MAX ? INT_MAX : len);
    if (end == s.buf) exceptionThrow(func, VORN_SRC, __LINE__, false, EX_MALFORMED_NUMBER, 0, "Not a number: %.*s", shown, text);
    if (rangeError)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_MALFORMED_NUMBER, 0, "Number out of range: %.*s", shown, text);
    for (const char *p = end; p < s.buf + s.len; p++)
        if (!isStdSpace(*p))
            exceptionThrow(func, VORN_SRC, __LINE__, false, EX_MALFORMED_NUMBER, 0, "Extra symbols after number: %.*s",
                           shown, text);
}
}  // namespace

uint32_t parseUnsigned(int base, const char *text, size_t len) {
    Slice s;
    prepare("parseUnsigned", text, len, s);
    errno = 0;
    char *end;
    unsigned long long v = std::strtoull(s.buf, &end, base);
    bool range = errno == ERANGE;
    // Behave as a 32-bit conversion: a minus sign gives the two's complement of a
    // magnitude that must itself fit.
    bool neg = s.buf[0] == '-';
    unsigned long long magnitude = neg ? 0ULL - v : v;
    if (end != s.buf && magnitude > UINT32_MAX) range = true;
    check("parseUnsigned", text, len, s, end, range);
    return neg ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
}

int32_t parseInt(int base, const char *text, size_t len) {
    Slice s;
    prepare("parseInt", text, len, s);
    errno = 0;
    char *end;
    long long v = std::strtoll(s.buf, &end, base);
    bool range = errno == ERANGE || v < INT32_MIN || v > INT32_MAX;
    check("parseInt", text, len, s, end, end != s.buf && range);
    return int32_t(v);
}

float parseFloat(const char *text, size_t len) {
    Slice s;
    prepare("parseFloat", text, len, s);
    errno = 0;
    char *end;
    float v = std::strtof(s.buf, &end);
    check("parseFloat", text, len, s, end, errno == ERANGE);
    return v;
}

double parseDouble(const char *text, size_t len) {
    Slice s;
    prepare("parseDouble", text, len, s);
    errno = 0;
    char *end;
    double v = std::strtod(s.buf, &end);
    check("parseDouble", text, len, s, end, errno == ERANGE);
    return v;
}

// ---------------------------------------------------------------- printing

static void checkMaxLen(const char *func, int maxLen) {
    if (maxLen < 7) exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "maxLen must be at least 7, got: %i", maxLen);
}

// Zero, not-a-number and the infinities are printed in fixed notation with this precision.
static int printSpecial(char *buffer, int maxLen, double x) { return std::sprintf(buffer, "%.*f", maxLen - 2, x); }

// 10^n and 10^-n as the nearest doubles, which pow() of some C libraries misses by a unit:
// products of tens are exact up to 10^22, and one division rounds once.
static double tenTo(int n) {
    double p = 1;
    for (int i = 0; i < (n < 0 ? -n : n); i++) p *= 10;
    return n < 0 ? 1 / p : p;
}

bool limDblStrUseSci(int maxLen, double x) {
    if (x == 0 || !std::isfinite(x)) return false;
    int width = maxLen - (x < 0 ? 1 : 0);
    double a = std::fabs(x);
    return a > tenTo(width) - 1 || a < tenTo(-(maxLen / 2));
}

int limDblSciStr(char *buffer, int maxLen, double x) {
    checkMaxLen("limDblSciStr", maxLen);
    if (!std::isfinite(x)) return printSpecial(buffer, maxLen, x);
    int width = maxLen - (x < 0 ? 1 : 0);
    bool twoDigits = false;
    if (x != 0) {
        double e = std::floor(std::log10(std::fabs(x)));
        twoDigits = std::fabs(e) < 100;
    }
    int precision = width - 7 + (twoDigits ? 1 : 0);
    if (precision <= 0) return std::sprintf(buffer, "%.0e", x);
    return std::sprintf(buffer, "%.*e", precision, x);
}

int limDblStr(char *buffer, int maxLen, double x) {
    checkMaxLen("limDblStr", maxLen);
    if (x == 0 || !std::isfinite(x)) return printSpecial(buffer, maxLen, x);
    if (limDblStrUseSci(maxLen, x)) return limDblSciStr(buffer, maxLen, x);
    int width = maxLen - (x < 0 ? 1 : 0);
    double a = std::fabs(x);
    int digits = 1;
    for (double p = 10; a >= p && digits < 400; p *= 10) digits++;
    int precision = width - 1 - digits;
    if (precision < 0) precision = 0;
    return std::sprintf(buffer, "%.*f", precision, x);
}
