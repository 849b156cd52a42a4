#pragma once
// Slices of a text and the blank-separated tokens in them, for the line-oriented readers
// of the text formats (OVO meshes, skeletons). Internal to the framework's readers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Vorn/src/Format.h"

namespace textTokens {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The bytes b .. e (exclusive) of a text.
struct Slice {
    const char *b;
    const char *e;
    bool empty() const { return b == e; }
    size_t len() const { return size_t(e - b); }
    bool startsWith(const char *word) const {
        size_t n = std::strlen(word);
        return len() >= n && std::memcmp(b, word, n) == 0;
    }
    bool equals(const char *word) const { return startsWith(word) && len() == std::strlen(word); }
    // What follows the word (which the slice starts with), without the blanks after it.
    Slice after(const char *word) const {
        const char *p = b + std::strlen(word);
        while (p < e && isBlank(*p)) p++;
        return Slice{p, e};
    }
};

// The next token of a slice (spaces and tabs between tokens), advancing it; an empty slice
// at the end.
inline Slice nextToken(Slice *s) {
    const char *p = s->b;
    while (p < s->e && isBlank(*p)) p++;
    const char *q = p;
    while (q < s->e && !isBlank(*q)) q++;
    s->b = q;
    return Slice{p, q};
}

// The next token as a number; a malformed one raises 0x100 from the number parsers.
inline uint32_t tokenUnsigned(Slice *s) {
    Slice t = nextToken(s);
    return parseUnsigned(10, t.b, t.len());
}

inline float tokenFloat(Slice *s) {
    Slice t = nextToken(s);
    return parseFloat(t.b, t.len());
}

}  // namespace textTokens
