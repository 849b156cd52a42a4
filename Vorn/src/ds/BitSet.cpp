/*
 * Keeps a set of bits in a heap array of 32-bit words that grows on demand. `bitSetSet` widens the
 * array when a bit lies past its end. Reads past the end give false. The range queries clip
 * themselves to the stored words.
 */
#include "Vorn/src/ds/BitSet.h"

#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/ds/BitSet";

static size_t wordBytes(uint64_t wordCount) {
    // Guards the byte count against overflowing size_t before any allocation is made.
    if (wordCount > SIZE_MAX / sizeof(uint32_t)) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return size_t(wordCount) * sizeof(uint32_t);
}

void bitSetInit(BitSet *set, uint32_t wordCount) {
    set->words = static_cast<uint32_t *>(OCALLOC(wordBytes(wordCount)));
    set->wordCount = wordCount;
}

static void freeBlock(void *block) { OFREE(block); }

BitSet *bitSetNew(uint32_t wordCount) {
    auto *set = static_cast<BitSet *>(OMALLOC(sizeof(BitSet)));
    TRY
        ExceptionFinalizer fin;
        // The finalizer releases the struct when `bitSetInit` raises, so a failed `bitSetNew`
        // holds no memory.
        TRY_FINALIZER(&fin, EX_ANY, set, freeBlock);
        bitSetInit(set, wordCount);
    END_TRY_NO_CATCH
    return set;
}

void bitSetUninit(BitSet *set) {
    OFREE(set->words);
    set->words = nullptr;
    set->wordCount = 0;
}

void bitSetDel(BitSet *set) {
    if (!set) return;
    bitSetUninit(set);
    OFREE(set);
}

bool bitSetGet(const BitSet *set, uint32_t bit) {
    uint32_t w = bit / 32;
    // An index past the stored words reads as clear instead of reaching outside the array.
    return w < set->wordCount && (set->words[w] >> (bit % 32) & 1u);
}

void bitSetResize(BitSet *set, uint32_t wordCount) {
    // A count of 0 frees the words, and `words` is null afterwards.
    if (wordCount == 0) {
        bitSetUninit(set);
        return;
    }
    // The same count with storage already present is a no-op.
    if (wordCount == set->wordCount && set->words) return;
    set->words = static_cast<uint32_t *>(OREALLOC(set->words, wordBytes(wordCount)));
    // Only the newly added words are zeroed; shrinking simply drops the high bits.
    if (wordCount > set->wordCount)
        std::memset(set->words + set->wordCount, 0, wordBytes(wordCount - set->wordCount));
    set->wordCount = wordCount;
}

void bitSetSet(BitSet *set, uint32_t bit, bool value) {
    uint32_t w = bit / 32;
    // Grows to exactly the word holding the bit, even when clearing it. For example, bit 70 lies
    // in word 2, so the set becomes 3 words and bit 6 of word 2 changes.
    if (w >= set->wordCount) bitSetResize(set, w + 1);
    if (value) set->words[w] |= 1u << (bit % 32);
    else set->words[w] &= ~(1u << (bit % 32));
}

void bitSetClear(BitSet *set) {
    if (set->wordCount) std::memset(set->words, 0, wordBytes(set->wordCount));
}

uint64_t bitSetPopCount(const BitSet *set, uint64_t from, uint64_t to) {
    uint64_t end = uint64_t(set->wordCount) * 32;
    if (to > end) to = end;
    if (from >= to) return 0;
    // Example: from = 5, to = 40 gives firstWord 0 and lastWord 1.
    uint64_t firstWord = from / 32, lastWord = (to - 1) / 32;
    uint64_t total = 0;
    for (uint64_t w = firstWord; w <= lastWord; w++) {
        uint32_t bits = set->words[w];
        // With from = 5, bits 0 to 4 of the first word are masked off.
        if (w == firstWord) bits &= ~0u << (from % 32);
        // With to = 40, only bits 0 to 7 of the last word count. When `to % 32` is 0, the whole
        // last word counts.
        if (w == lastWord && to % 32) bits &= ~(~0u << (to % 32));
        total += uint64_t(__builtin_popcount(bits));
    }
    return total;
}

int64_t bitSetFind(const BitSet *set, uint64_t from, bool value) {
    uint64_t end = uint64_t(set->wordCount) * 32;
    // For value false, any index past the words is clear, so `from` itself is returned.
    if (from >= end) return value ? -1 : int64_t(from);
    for (uint64_t w = from / 32; w < set->wordCount; w++) {
        uint32_t bits = value ? set->words[w] : ~set->words[w];
        // Bits below `from` in its own word are masked off. For false, the word is inverted first,
        // so its clear bits become set.
        if (w == from / 32) bits &= ~0u << (from % 32);
        if (bits) return int64_t(w * 32 + uint64_t(__builtin_ctz(bits)));
    }
    return value ? -1 : int64_t(end);
}
