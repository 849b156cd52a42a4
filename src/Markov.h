#pragma once
// Markov names: invented names that sound like place names, made by a weighted Markov
// chain over syllables. Every syllable lists the syllables that may follow it, with
// weights; a continuation to a syllable with empty text ends the name. Syllable 0 is where
// every name starts. Names whose hash is in the forbidden set are never produced.
//
// Table file (integers little-endian):
//   "SYLL", n, n syllable texts (u32 length, bytes),
//   "CONT", per syllable: k, then k pairs {u32 index of the following syllable, u32 weight},
//   "FORB", m, m u32 name hashes.
// The loader refuses a table in which a syllable that generation can reach (syllable 0,
// and every syllable with text that a continuation leads to from there) has no
// continuation of positive weight, or whose weights overflow 32 bits: generation never
// draws from an empty set.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/LHMap.h"
#include "Vorn/src/ds/PList.h"
#include "src/CGVRandom.h"

struct MarkovSyllable;

struct MarkovContinuation {
    MarkovSyllable *next;
    uint32_t weight;
};

struct MarkovSyllable {
    char *text;                          // owned; empty text ends a name
    uint32_t totalWeight;                // sum of the continuations' weights
    uint32_t continuationCount;
    MarkovContinuation *continuations;   // owned
};

struct MarkovChain {
    Disposable d;                        // dispose function mcDispose
    uint32_t syllableCount;
    MarkovSyllable *syllables;           // owned; syllable 0 starts every name
    LHMap forbidden;                     // name hash (as the key word) -> null
};

// The file's tags, as the words whose bytes spell them.
enum : uint32_t {
    MARKOV_TAG_SYLL = 0x4C4C5953,
    MARKOV_TAG_CONT = 0x544E4F43,
    MARKOV_TAG_FORB = 0x42524F46,
};

// Reads a table file. On an error of a type in 0xFFFF the chain is disposed before the
// error goes on to the caller.
void markovChainInit(MarkovChain *chain, InputStream *stream);
void mcDispose(Disposable *chain);

// Appends to out (a list of 1-byte elements) the syllables that follow `from`, up to the
// end of a name, with at most `depth` syllables; the name that begins at element `start`
// of out must not be forbidden. Returns true when a name was produced; on failure out is
// as it was. Callers pass syllable 0 as from and the current length of out as start.
bool markovChainGenerate(MarkovChain *chain, CGVRandom *random, PList *out, uint32_t start, MarkovSyllable *from,
                         uint32_t depth);

// The name hash: h = 7, then h = h x 31 + v per byte (mod 2^32), v the byte + 32 for 'A' to
// 'Z', otherwise the byte as a signed 8-bit number. Ignores ASCII case.
uint32_t markovNameHash(const char *name, size_t length);

// Writes a table file: n syllable texts, per syllable its continuation count (counts[i])
// with the pairs (index, weight) of all syllables one after another in pairs, then the m
// forbidden hashes. Shared by the data generator and the tests.
void markovTableWrite(OutputStream *stream, uint32_t n, const char *const *texts, const uint32_t *counts,
                      const uint32_t *pairs, uint32_t m, const uint32_t *hashes);
// Writes a loaded chain back in the same form (forbidden hashes in insertion order).
void markovChainWrite(const MarkovChain *chain, OutputStream *stream);
