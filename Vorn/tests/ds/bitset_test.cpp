/*
 * Tests BitSet, a set of bits stored in 32-bit words: reading past the words gives false, setting
 * a bit past them grows the set to the word that holds it, and pop counts and searches work on
 * ranges. A random run checks every call against a vector<bool> model sized in whole words.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Vorn/src/ds/BitSet.h"
#include "Vorn/tests/ds/TestHooks.h"

TEST(BitSet, GrowsWhenSettingPastTheWords) {
    CountingHooks hooks;
    BitSet *set = bitSetNew(2);
    EXPECT_FALSE(bitSetGet(set, 100));
    // Bit 100 lies in word 3, so the set grows from 2 words to 4 and the new words read as clear.
    bitSetSet(set, 100, true);
    EXPECT_EQ(set->wordCount, 4u);
    EXPECT_TRUE(bitSetGet(set, 100));
    for (uint32_t b = 64; b < 128; b++) {
        if (b != 100) {
            EXPECT_FALSE(bitSetGet(set, b)) << b;
        }
    }
    bitSetSet(set, 100, false);
    EXPECT_FALSE(bitSetGet(set, 100));
    // A read past the words returns false without growing.
    EXPECT_FALSE(bitSetGet(set, UINT32_MAX));
    bitSetDel(set);
    EXPECT_EQ(hooks.live, 0);
}

TEST(BitSet, PopCountAndFind) {
    struct Case {
        const char *name;
        uint32_t words;
        std::vector<uint32_t> bits;
        uint64_t from, to;
        uint64_t popCount;
        int64_t findTrue, findFalse;  // from `from`
    };
    std::vector<uint32_t> all32, all96;
    for (uint32_t i = 0; i < 32; i++) all32.push_back(i);
    for (uint32_t i = 0; i < 96; i++) all96.push_back(i);
    // popCount counts set bits in [from, to), ignoring bits past the words; findTrue is the first
    // set bit at or after from, or -1; findFalse is the first clear bit at or after from, else the
    // bit count, or from itself once from is past the words. For example, bits 0 to 95 set,
    // counted from 10, give 96 - 10 = 86, and findFalse gives 96; find ignores to.
    const Case cases[] = {
        {"bits 3 and 4", 1, {3, 4}, 3, 5, 2, 3, 5},
        {"bits 2 and 5", 1, {2, 5}, 3, 5, 0, 5, 3},
        {"full word, range past it", 1, all32, 0, 40, 32, 0, 32},
        {"only bit 70", 4, {70}, 0, 128, 1, 70, 0},
        {"empty", 4, {}, 0, 128, 0, -1, 0},
        {"bits 0-95, from 10", 3, all96, 10, 96, 86, 10, 96},
        {"bits 0-95, from 200", 3, all96, 200, 300, 0, -1, 200},
        {"from >= to", 3, all96, 50, 50, 0, 50, 96},
        {"across words", 3, {31, 32, 63, 64, 95}, 31, 65, 4, 31, 33},
        {"range ends on a word boundary", 3, {31, 32, 63, 64, 95}, 0, 64, 3, 31, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BitSet set;
        bitSetInit(&set, c.words);
        for (uint32_t b : c.bits) bitSetSet(&set, b, true);
        EXPECT_EQ(set.wordCount, c.words);
        EXPECT_EQ(bitSetPopCount(&set, c.from, c.to), c.popCount);
        EXPECT_EQ(bitSetFind(&set, c.from, true), c.findTrue);
        EXPECT_EQ(bitSetFind(&set, c.from, false), c.findFalse);
        bitSetUninit(&set);
    }
}

// Resizing keeps bits below the new size and drops the rest, so bit 70 reads clear after shrinking
// to 2 words and growing back; bitSetClear zeroes bits but keeps the words.
TEST(BitSet, ResizeAndClear) {
    CountingHooks hooks;
    BitSet set;
    bitSetInit(&set, 1);
    bitSetSet(&set, 5, true);
    bitSetResize(&set, 3);
    EXPECT_EQ(set.wordCount, 3u);
    EXPECT_TRUE(bitSetGet(&set, 5));
    EXPECT_EQ(bitSetPopCount(&set, 0, 96), 1u);
    bitSetSet(&set, 70, true);
    bitSetResize(&set, 2);  // drops bit 70
    bitSetResize(&set, 3);
    EXPECT_FALSE(bitSetGet(&set, 70));
    bitSetClear(&set);
    EXPECT_EQ(set.wordCount, 3u);
    EXPECT_EQ(bitSetFind(&set, 0, true), -1);
    bitSetResize(&set, 0);  // frees the words
    EXPECT_EQ(hooks.live, 0);
    EXPECT_EQ(set.wordCount, 0u);
    // With no words every bit reads clear, so the search from 7 returns 7.
    EXPECT_EQ(bitSetFind(&set, 7, false), 7);
    bitSetSet(&set, 33, true);
    // Setting bit 33 on an empty set grows it to exactly 2 words.
    EXPECT_EQ(set.wordCount, 2u);
    bitSetUninit(&set);
    EXPECT_EQ(hooks.live, 0);
}

TEST(BitSet, MatchesReferenceUnderRandomOperations) {
    std::mt19937 rng(7);
    BitSet set;
    bitSetInit(&set, 1);
    std::vector<bool> ref(32, false);
    // refPop and refFind define the expected results, including ranges and starts past the model's
    // end.
    auto refPop = [&](uint64_t from, uint64_t to) {
        uint64_t n = 0;
        for (uint64_t i = from; i < to && i < ref.size(); i++) n += ref[i];
        return n;
    };
    auto refFind = [&](uint64_t from, bool value) -> int64_t {
        for (uint64_t i = from; i < ref.size(); i++)
            if (ref[i] == value) return int64_t(i);
        if (value) return -1;
        return from >= ref.size() ? int64_t(from) : int64_t(ref.size());
    };
    for (int step = 0; step < 20000; step++) {
        uint32_t op = rng() % 10;
        if (op < 5) {
            // Bits up to 399 are set but queries reach 449, so starts past the words are
            // exercised.
            uint32_t bit = rng() % 400;
            bool v = rng() % 3 != 0;
            bitSetSet(&set, bit, v);
            // The model grows in whole words, as the set does: bit 100 makes it 128 bits.
            if (bit >= ref.size()) ref.resize((bit / 32 + 1) * 32, false);
            ref[bit] = v;
        } else if (op < 7) {
            uint64_t from = rng() % 450, to = rng() % 450;
            ASSERT_EQ(bitSetPopCount(&set, from, to), refPop(from, to)) << from << " " << to;
        } else if (op < 9) {
            uint64_t from = rng() % 450;
            bool v = rng() % 2;
            ASSERT_EQ(bitSetFind(&set, from, v), refFind(from, v)) << from << " " << v;
        } else if (rng() % 20 == 0) {
            // Resizes are rare (op 9 and then one draw in 20) and may shrink the set to 0 words.
            uint32_t words = rng() % 10;
            bitSetResize(&set, words);
            ref.resize(words * 32, false);
        }
        ASSERT_EQ(set.wordCount * 32, ref.size());
    }
    bitSetUninit(&set);
}
