#pragma once
// BitSet: a growable set of small non-negative integers, a bit array in 32-bit words.
// Bits beyond the stored words read as clear; setting one grows the set.
#include <cstddef>
#include <cstdint>

struct BitSet {
    uint32_t wordCount;
    uint32_t *words;  // bit i: word i / 32, bit i % 32 (bit 0 the least significant)
};

void bitSetInit(BitSet *set, uint32_t wordCount);
BitSet *bitSetNew(uint32_t wordCount);
void bitSetUninit(BitSet *set);
void bitSetDel(BitSet *set);
bool bitSetGet(const BitSet *set, uint32_t bit);
void bitSetSet(BitSet *set, uint32_t bit, bool value);
void bitSetClear(BitSet *set);
void bitSetResize(BitSet *set, uint32_t wordCount);
// Set bits with from <= index < to.
uint64_t bitSetPopCount(const BitSet *set, uint64_t from, uint64_t to);
// The smallest index >= from whose bit equals value. For true: -1 when none. For false:
// 32 x wordCount when every stored bit from `from` on is set, from itself past the words.
int64_t bitSetFind(const BitSet *set, uint64_t from, bool value);
