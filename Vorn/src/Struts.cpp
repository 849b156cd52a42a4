/*
 * Classifies bytes, scans strings and bounded byte ranges, builds and trims '/'-separated paths in
 * caller buffers, copies strings through omalloc, converts between code points and UTF-8, and maps
 * errno numbers to fixed texts. The pointer scanners take a half-open range [first, last) and
 * return NULL when nothing matches; the index forms wrap them and return -1 instead. charGetType
 * is the single classifier behind every type-mask search. The path helpers recognise only '/' as a
 * separator. The copy functions and pathDownLen raise through Exception.h rather than returning a
 * failure value.
 */
#include "Vorn/src/Struts.h"

#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/Struts";

// Returns a set of bits rather than a single class: tab is CHAR_SPACE | CHAR_CONTROL, CR and LF
// are CHAR_BREAK | CHAR_CONTROL, and '/' is CHAR_SYMBOL | CHAR_SEPARATOR. The tests run in order,
// so NUL, tab, line breaks and backspace are caught before the general below-32 test. Every byte
// of 128 or more, including UTF-8 lead and continuation bytes, is CHAR_CONTROL alone.
uint32_t charGetType(uint8_t ch) {
    if (ch == 0) return CHAR_NUL;
    if (ch == ' ') return CHAR_SPACE;
    if (ch == '\t') return CHAR_SPACE | CHAR_CONTROL;
    if (ch == '\n' || ch == '\r') return CHAR_BREAK | CHAR_CONTROL;
    if (ch == '\b') return CHAR_BACKSPACE | CHAR_CONTROL;
    if (ch >= 'a' && ch <= 'z') return CHAR_LOWER;
    if (ch >= 'A' && ch <= 'Z') return CHAR_UPPER;
    if (ch >= '0' && ch <= '9') return CHAR_DIGIT;
    if (ch < 32 || ch >= 128) return CHAR_CONTROL;
    if (ch == '/') return CHAR_SYMBOL | CHAR_SEPARATOR;
    return CHAR_SYMBOL;
}

bool charIsFileSeparator(uint8_t ch) { return ch == '/'; }

// Only space and tab count as blanks here, so the skip and rewind functions stop at a line break.
static inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
static inline uint32_t typeOf(char c) { return charGetType(static_cast<uint8_t>(c)); }

// Stops at the first CR, LF or terminating NUL. The result is never NULL for a non-null s, and the
// byte it points at tells which of these was met.
const char *strEndOfLine(const char *s) {
    if (!s) return nullptr;
    while (*s && *s != '\n' && *s != '\r') s++;
    return s;
}

const char *strNextLine(const char *s) {
    if (!s) return nullptr;
    const char *e = strEndOfLine(s);
    if (!*e) return nullptr;
    // A CR LF or LF CR pair counts as one break, but two equal bytes are two breaks. In "a\n\nb",
    // the line after "a" is the empty line that starts at the second LF.
    char first = *e++;
    if ((*e == '\n' || *e == '\r') && *e != first) e++;
    // Returns NULL when the break is the last byte, so a trailing newline yields no empty final
    // line.
    return *e ? e : nullptr;
}

const char *strSkipSpaces(const char *s) {
    if (!s) return nullptr;
    while (isBlank(*s)) s++;
    return s;
}

// Stops at last even when no NUL comes first, and returns last when the whole range is blank.
const char *strSkipSpaces2(const char *first, const char *last) {
    if (!first) return nullptr;
    while (first < last && isBlank(*first)) first++;
    return first;
}

// Returns the new end of [begin, end) with trailing blanks removed, or begin itself when the range
// holds only blanks.
const char *strRewindSpaces(const char *begin, const char *end) {
    if (!begin || !end) return nullptr;
    while (end > begin && isBlank(end[-1])) end--;
    return end;
}

const char *strFindFirstPtr(const char *first, const char *last, char ch) {
    for (; first < last; first++)
        if (*first == ch) return first;
    return nullptr;
}

// Walks backward from the exclusive end, so the result is the last match in [begin, end).
const char *strFindLastPtr(const char *begin, const char *end, char ch) {
    while (end > begin)
        if (*--end == ch) return end;
    return nullptr;
}

// There is no null check, so s must be a terminated string.
int32_t strFindFirst(const char *s, char ch) {
    for (int32_t i = 0; s[i]; i++)
        if (s[i] == ch) return i;
    return -1;
}

int32_t strFindFirstLen(const char *s, size_t len, char ch) {
    const char *p = strFindFirstPtr(s, s + len, ch);
    return p ? int32_t(p - s) : -1;
}

int32_t strFindLastLen(const char *s, size_t len, char ch) {
    const char *p = strFindLastPtr(s, s + len, ch);
    return p ? int32_t(p - s) : -1;
}

const char *strFindFirstTypePtr(const char *first, const char *last, uint32_t mask) {
    for (; first < last; first++)
        if (typeOf(*first) & mask) return first;
    return nullptr;
}

int32_t strFindFirstType(const char *s, uint32_t mask) {
    // The type is tested before the terminator, so a mask that includes CHAR_NUL finds the NUL and
    // returns the string's length rather than -1. For example, "ab" with CHAR_NUL gives 2.
    for (int32_t i = 0;; i++) {
        if (typeOf(s[i]) & mask) return i;
        if (!s[i]) return -1;
    }
}

int32_t strFindFirstTypeLen(const char *s, size_t len, uint32_t mask) {
    const char *p = strFindFirstTypePtr(s, s + len, mask);
    return p ? int32_t(p - s) : -1;
}

const char *strFindLastTypePtr(const char *begin, const char *end, uint32_t mask) {
    while (end > begin)
        if (typeOf(*--end) & mask) return end;
    return nullptr;
}

int32_t strFindLastTypeLen(const char *s, size_t len, uint32_t mask) {
    const char *p = strFindLastTypePtr(s, s + len, mask);
    return p ? int32_t(p - s) : -1;
}

// ---------------------------------------------------------------- paths

const char *pathFileExtension(const char *path) {
    // Searches only the last path component, so a dot in a directory name such as "a.d/file" is
    // not taken as an extension.
    const char *name = pathFileName(path);
    const char *dot = std::strrchr(name, '.');
    // Returns the text after the last dot, or the empty string at the name's end when there is no
    // dot. "x/y.tar.gz" gives "gz" and "x/README" gives "". A leading dot also counts, so ".cfg"
    // gives "cfg".
    return dot ? dot + 1 : name + std::strlen(name);
}

const char *pathFileName(const char *path) {
    const char *name = path;
    // name moves past each '/', so a path ending in '/' gives the empty string.
    for (const char *p = path; *p; p++)
        if (charIsFileSeparator(static_cast<uint8_t>(*p))) name = p + 1;
    return name;
}

bool pathIsRelative(const char *path) { return !charIsFileSeparator(static_cast<uint8_t>(path[0])); }

// Room for base, one added '/' and the terminating NUL. pathDownLen may write fewer bytes than
// this but never more.
size_t pathDownLenSz(size_t baseLen, size_t nameLen) { return baseLen + nameLen + 2; }

size_t pathDownSz(const char *base, const char *name) { return pathDownLenSz(std::strlen(base), std::strlen(name)); }

size_t pathDownLen(char *dst, const char *base, size_t baseLen, const char *name, size_t nameLen) {
    // An empty base would turn a relative name into an absolute path.
    if (baseLen == 0) THROW(EX_ILLEGAL, "Empty base path for %.*s", int(nameLen), name);
    // Drops a trailing '/' on base, so base "a/" with name "b" gives "a/b", not "a//b".
    size_t n = baseLen;
    if (charIsFileSeparator(static_cast<uint8_t>(base[baseLen - 1]))) n = baseLen - 1;
    // memmove lets dst be base itself, so the path can be extended in place.
    if (dst != base) std::memmove(dst, base, baseLen);
    // Adds a '/' unless name starts with its own. An empty name still gets one, so "a" with ""
    // gives "a/".
    if (nameLen == 0 || !charIsFileSeparator(static_cast<uint8_t>(name[0]))) dst[n++] = '/';
    std::memmove(dst + n, name, nameLen);
    dst[n + nameLen] = 0;
    // Returns the offset in dst where name was copied: base "a/" with name "b" gives "a/b" and 2.
    return n;
}

size_t pathDown(char *dst, const char *base, const char *name) {
    return pathDownLen(dst, base, std::strlen(base), name, std::strlen(name));
}

size_t pathUp(char *dst, const char *path) {
    // Trailing separators are skipped before the last component is dropped. So "a/b/" gives "a",
    // the same as "a/b", and "a/b/c" gives "a/b".
    size_t n = std::strlen(path);
    while (n > 0 && charIsFileSeparator(static_cast<uint8_t>(path[n - 1]))) n--;
    while (n > 0 && !charIsFileSeparator(static_cast<uint8_t>(path[n - 1]))) n--;
    // A path with no separator, such as "name", gives the empty string and 0.
    if (n == 0) {
        dst[0] = 0;
        return 0;
    }
    // Also drops the separator before the last component. When that separator was the first byte,
    // as in "/name", the result is empty as well.
    n--;  // the separator itself
    // dst may be path itself, since the result is a prefix and is simply cut short in place.
    if (dst != path) std::memmove(dst, path, n);
    dst[n] = 0;
    return n;
}

// ---------------------------------------------------------------- duplication

char *strClnL(const char *func, const char *file, int32_t line, const char *s) {
    size_t len = std::strlen(s);
    // omalloc receives the caller's func, file and line, not this function's. The copy includes
    // the terminator.
    auto *copy = static_cast<char *>(omalloc(func, file, line, len + 1));
    if (!copy) exceptionThrow("strClnL", VORN_SRC, __LINE__, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    std::memcpy(copy, s, len + 1);
    return copy;
}

char *strClnLenL(const char *func, const char *file, int32_t line, const char *s, size_t len) {
    // len + 1 would wrap to 0 for SIZE_MAX, so that length is refused before any allocation.
    if (len == SIZE_MAX) exceptionThrow("strClnLenL", VORN_SRC, __LINE__, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    auto *copy = static_cast<char *>(omalloc(func, file, line, len + 1));
    if (!copy) exceptionThrow("strClnLenL", VORN_SRC, __LINE__, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    // Copies exactly len bytes and then adds the NUL, so s need not be terminated but must have
    // len readable bytes. A NUL inside the range is copied as is.
    std::memcpy(copy, s, len);
    copy[len] = 0;
    return copy;
}

// ---------------------------------------------------------------- UTF-8

int utf8Encode(char *buffer, uint32_t cp) {
    // Writes 1 to 4 bytes and no terminator, so buffer needs room for 4. For example, U+00E9 takes
    // the two-byte branch as 0xC3 0xA9 and returns 2.
    auto *b = reinterpret_cast<uint8_t *>(buffer);
    if (cp < 0x80) {
        b[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        b[0] = uint8_t(0xC0 | (cp >> 6));
        b[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        b[0] = uint8_t(0xE0 | (cp >> 12));
        b[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        b[2] = uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp < 0x110000) {
        b[0] = uint8_t(0xF0 | (cp >> 18));
        b[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
        b[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        b[3] = uint8_t(0x80 | (cp & 0x3F));
        return 4;
    }
    // Code points above U+10FFFF are written as the three-byte form of U+FFFD, the replacement
    // character.
    b[0] = 0xEF;
    b[1] = 0xBF;
    b[2] = 0xBD;
    return 3;
}

// Reads one sequence and returns its length. An unknown lead byte or a missing continuation byte
// gives U+FFFD with length 1, so the caller steps one byte and resynchronises. For "\xC3\xA9", cp
// starts at 3, becomes (3 << 6) | 0x29 = 0xE9, and 2 is returned.
int utf8Decode(int32_t *out, const char *s) {
    auto *b = reinterpret_cast<const uint8_t *>(s);
    uint8_t lead = b[0];
    int extra;
    int32_t cp;
    if (lead < 0x80) {
        *out = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        *out = 0xFFFD;
        return 1;
    }
    for (int i = 1; i <= extra; i++) {
        if ((b[i] & 0xC0) != 0x80) {  // stops at a NUL too
            *out = 0xFFFD;
            return 1;
        }
        cp = (cp << 6) | (b[i] & 0x3F);
    }
    *out = cp;
    return extra + 1;
}

// ---------------------------------------------------------------- errno texts

const char *errnoStr(int number) {
    static const char *const texts[] = {
        "Operation not permitted", "No such file or directory", "No such process", "Interrupted system call",
        "I/O error", "No such device or address", "Argument list too long", "Exec format error",
        "Bad file number", "No child processes", "Try again", "Out of memory", "Permission denied",
        "Bad address", "Block device required", "Device or resource busy", "File exists",
        "Cross-device link", "No such device", "Not a directory", "Is a directory", "Invalid argument",
        "File table overflow", "Too many open files", "Not a typewriter", "Text file busy",
        "File too large", "No space left on device", "Illegal seek", "Read-only file system",
        "Too many links", "Broken pipe", "Math argument out of domain of func",
        "Math result not representable",
    };
    // The table lists the texts for numbers 1 to 34 in order, so number - 1 is the index. Zero,
    // negatives and larger numbers give "Unknown error".
    if (number < 1 || number > 34) return "Unknown error";
    return texts[number - 1];
}
