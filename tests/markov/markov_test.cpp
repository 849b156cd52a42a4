/*
 * Tests the Markov name generator and its seeded random source. Table builds a syllable table in
 * memory and serialises it with markovTableWrite. Loaded reads those bytes back with
 * markovChainInit, keeping any raised failure instead of letting it end the test, and its generate
 * draws one name from syllable 0 under a fresh seed. The tests cover the name hash, the 48-bit
 * recurrence, byte-exact round trips, depth limits, capitals, weights, forbidden names, draw
 * counts, the errors a malformed table raises and allocation balance after failed loads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVRandom.h"
#include "src/Markov.h"
#include "testkit/FailureKit.h"

namespace {

// A table in memory: texts, and per syllable its (index, weight) continuations.
struct Table {
    std::vector<std::string> texts;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> next;
    // Name hashes as markovNameHash gives them; the tests match them regardless of case.
    std::vector<uint32_t> forbidden;

    // Flattens next into a per-syllable count array and one interleaved index, weight array, the
    // form markovTableWrite takes; texts and next must be the same length. The stream's buffer is
    // copied out by out.written and freed, so the result owns its bytes.
    std::vector<uint8_t> bytes() const {
        std::vector<const char *> t;
        std::vector<uint32_t> counts, pairs;
        for (size_t i = 0; i < texts.size(); i++) {
            t.push_back(texts[i].c_str());
            counts.push_back(uint32_t(next[i].size()));
            for (auto &p : next[i]) {
                pairs.push_back(p.first);
                pairs.push_back(p.second);
            }
        }
        OutputBuffer buffer{0, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        markovTableWrite(&out, uint32_t(texts.size()), t.data(), counts.data(), pairs.data(), uint32_t(forbidden.size()),
                         forbidden.data());
        auto *p = static_cast<uint8_t *>(buffer.data);
        std::vector<uint8_t> v(p, p + out.written);
        ofree("test", "markov", 0, buffer.data);
        return v;
    }
};

// A loaded chain that disposes itself.
struct Loaded {
    MarkovChain chain{};
    Failure failure;
    explicit Loaded(const std::vector<uint8_t> &bytes) {
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        // failureOf catches what markovChainInit raises, so a malformed table becomes a Failure
        // whose type and message the test can check.
        failure = failureOf([&] { markovChainInit(&chain, &in); });
    }
    explicit Loaded(const Table &t) : Loaded(t.bytes()) {}
    // Only a successful load is disposed; a failed one must already have released what it read, as
    // FailedLoadsFreeWhatTheyRead checks.
    ~Loaded() {
        if (!failure.raised) dispose(&chain.d);
    }
    // Generates from syllable 0; "" with ok false when generation fails.
    std::string generate(uint64_t seed, uint32_t depth, bool *ok = nullptr) {
        CGVRandom r;
        cgvRandomSeed(&r, seed);
        PList out;
        pListInit(&out, 16, 1);
        // made is false when no allowed name ends within depth syllables.
        bool made = markovChainGenerate(&chain, &r, &out, 0, &chain.syllables[0], depth);
        // Exactly out.count bytes are taken; no terminator is relied on.
        std::string s(reinterpret_cast<char *>(out.data), out.count);
        pListUninit(&out);
        if (ok) *ok = made;
        return s;
    }
};

uint32_t hashOf(const char *s) { return markovNameHash(s, std::strlen(s)); }

}  // namespace

TEST(Markov, NameHashIgnoresCaseAndSignsHighBytes) {
    // Worked: 7 x 31 + 97 = 314, 314 x 31 + 98 = 9832, 9832 x 31 + 99 = 304891; the upper-case
    // spellings match only because letters are folded to lower case.
    EXPECT_EQ(hashOf("abc"), 304891u);
    EXPECT_EQ(hashOf("ABC"), 304891u);
    EXPECT_EQ(hashOf("aBc"), 304891u);
    // The empty name hashes to the starting value 7, which EmptyNameUnlessItsHashIsForbidden
    // forbids.
    EXPECT_EQ(hashOf(""), 7u);
    // 0xE9 counts as -23: 7 x 31 - 23.
    EXPECT_EQ(hashOf("\xE9"), 7u * 31u - 23u);
}

TEST(Markov, RandomFollowsTheFortyEightBitRecurrence) {
    CGVRandom r;
    cgvRandomSeed(&r, 42);
    // Seeding XORs with the multiplier and keeps the low 48 bits, so seed 42 does not leave state
    // 42.
    EXPECT_EQ(r.state, (42ull ^ 0x5DEECE66Dull) & 0xFFFFFFFFFFFFull);
    uint64_t expect = (r.state * 0x5DEECE66Dull + 11) & 0xFFFFFFFFFFFFull;
    EXPECT_EQ(cgvRandomNext(&r), expect);
    uint64_t before = r.state;
    uint32_t v = cgvRandomBelow(&r, 1000);
    // cgvRandomBelow steps once and takes the top 32 of the 48 bits modulo the bound.
    EXPECT_EQ(v, uint32_t(((before * 0x5DEECE66Dull + 11) & 0xFFFFFFFFFFFFull) >> 16) % 1000u);
    // No division by zero; the draw still happens.
    before = r.state;
    EXPECT_EQ(cgvRandomBelow(&r, 0), 0u);
    EXPECT_NE(r.state, before);
}

TEST(Markov, TableRoundTripsByteForByte) {
    Table t{{"", "ash", "ford", "-", "dale"}, {{{1, 3}, {4, 1}}, {{2, 2}, {3, 1}}, {{0, 1}}, {{4, 1}}, {{0, 5}}},
            {hashOf("ashford"), 99}};
    std::vector<uint8_t> bytes = t.bytes();
    Loaded l(bytes);
    ASSERT_FALSE(l.failure.raised) << l.failure.message;
    EXPECT_EQ(l.chain.syllableCount, 5u);
    // Syllable 0 has weights 3 and 1, so its total is 4.
    EXPECT_EQ(l.chain.syllables[0].totalWeight, 4u);
    // Continuation indices become pointers into the syllable array: syllable 1's second entry,
    // index 3, points at "-".
    EXPECT_EQ(l.chain.syllables[1].continuations[1].next, &l.chain.syllables[3]);
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    markovChainWrite(&l.chain, &out);
    auto *p = static_cast<uint8_t *>(buffer.data);
    // Writing the loaded chain must give back the table's bytes exactly, forbidden hashes
    // included.
    EXPECT_EQ(std::vector<uint8_t>(p, p + out.written), bytes);
    ofree("test", "markov", 0, buffer.data);
}

TEST(Markov, EmptyNameUnlessItsHashIsForbidden) {
    Table t{{""}, {{{0, 1}}}, {}};
    Loaded a(t);
    ASSERT_FALSE(a.failure.raised) << a.failure.message;
    bool ok = false;
    EXPECT_EQ(a.generate(1, 4, &ok), "");
    EXPECT_TRUE(ok);
    // 7 is the empty name's hash, so the only name this table can make becomes forbidden.
    t.forbidden = {7};
    Loaded b(t);
    ASSERT_FALSE(b.failure.raised);
    b.generate(1, 4, &ok);
    EXPECT_FALSE(ok);
}

TEST(Markov, DepthBoundsTheSyllables) {
    // 0 -> "an" -> end. Depth 1 reaches "an" but cannot end it; depth 2 can.
    Table t{{"", "an"}, {{{1, 1}}, {{0, 1}}}, {}};
    Loaded l(t);
    ASSERT_FALSE(l.failure.raised);
    bool ok = true;
    l.generate(3, 1, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(l.generate(3, 2, &ok), "An");
    EXPECT_TRUE(ok);
    l.generate(3, 0, &ok);
    EXPECT_FALSE(ok);
}

TEST(Markov, CapitalsAtTheStartAndAfterAHyphenOnly) {
    Table t{{"", "north-", "vale", "ern"}, {{{1, 1}}, {{2, 1}}, {{3, 1}}, {{0, 1}}}, {}};
    Loaded l(t);
    ASSERT_FALSE(l.failure.raised);
    // "vale" follows a hyphen and is capitalised; "ern" follows a letter and is not.
    EXPECT_EQ(l.generate(5, 8), "North-Valeern");
}

TEST(Markov, WeightsChooseTheFirstContinuationTried) {
    // A zero weight is never drawn first; the other continuation always is.
    for (uint64_t seed = 0; seed < 20; seed++) {
        Table t{{"", "a", "b"}, {{{1, 0}, {2, 5}}, {{0, 1}}, {{0, 1}}}, {}};
        Loaded l(t);
        ASSERT_FALSE(l.failure.raised);
        EXPECT_EQ(l.generate(seed, 4), "B");
        Table u{{"", "a", "b"}, {{{1, 5}, {2, 0}}, {{0, 1}}, {{0, 1}}}, {}};
        Loaded m(u);
        EXPECT_EQ(m.generate(seed, 4), "A");
    }
}

TEST(Markov, ForbiddenNamesAreNeverMadeWhateverTheirCase) {
    // 0 -> {ash, elm}; each -> {ford, by} -> end. Forbid three of the four names.
    Table t{{"", "ash", "elm", "ford", "by"},
            {{{1, 1}, {2, 1}}, {{3, 1}, {4, 1}}, {{3, 1}, {4, 1}}, {{0, 1}}, {{0, 1}}},
            {hashOf("ASHFORD"), hashOf("ashby"), hashOf("Elmford")}};
    Loaded l(t);
    ASSERT_FALSE(l.failure.raised);
    for (uint64_t seed = 0; seed < 30; seed++) {
        bool ok = false;
        // Three of the four names are forbidden in mixed case, so for every seed the one allowed
        // name must come out.
        EXPECT_EQ(l.generate(seed, 5, &ok), "Elmby") << seed;
        EXPECT_TRUE(ok);
    }
    t.forbidden.push_back(hashOf("elmby"));
    Loaded none(t);
    bool ok = true;
    EXPECT_EQ(none.generate(1, 5, &ok), "") << "a failed generation leaves the list as it was";
    EXPECT_FALSE(ok);
}

TEST(Markov, OneDrawPerLevelSoASeedGivesOneName) {
    Table t{{"", "ka", "lo", "mi"}, {{{1, 2}, {2, 3}, {3, 1}}, {{2, 1}, {0, 2}}, {{3, 1}, {0, 1}}, {{1, 1}, {0, 3}}},
            {}};
    Loaded a(t), b(t);
    for (uint64_t seed = 0; seed < 50; seed++) EXPECT_EQ(a.generate(seed, 6), b.generate(seed, 6));
    // A name of k syllables plus its end takes k + 1 draws when nothing is refused.
    CGVRandom r, ref;
    cgvRandomSeed(&r, 77);
    cgvRandomSeed(&ref, 77);
    PList out;
    pListInit(&out, 16, 1);
    ASSERT_TRUE(markovChainGenerate(&a.chain, &r, &out, 0, &a.chain.syllables[0], 30));
    std::string name(reinterpret_cast<char *>(out.data), out.count);
    pListUninit(&out);
    int syllables = 0;
    // Each of ka, lo and mi has exactly one of a, o, i, so this counts syllables.
    for (char c : name) syllables += c == 'a' || c == 'o' || c == 'i';
    // Advancing a reference generator k + 1 steps and matching states shows one draw per syllable
    // plus one for the end.
    for (int i = 0; i < syllables + 1; i++) cgvRandomNext(&ref);
    EXPECT_EQ(r.state, ref.state) << name;
}

TEST(Markov, MalformedTablesAreRefused) {
    Table good{{"", "an"}, {{{1, 1}}, {{0, 1}}}, {}};
    std::vector<uint8_t> bytes = good.bytes();

    std::vector<uint8_t> badTag = bytes;
    // Only the first byte changes, and only the lowest byte of the reported value moves from 0x53
    // to 0x58, so the tag is read little-endian.
    badTag[0] = 'X';
    Loaded a(badTag);
    EXPECT_EQ(a.failure.type, uint32_t(EX_BAD_DATA));
    EXPECT_EQ(a.failure.message, "Expected 0x4c4c5953, got 0x4c4c5958");

    Table outOfBounds{{"", "an"}, {{{2, 1}}, {{0, 1}}}, {}};
    Loaded b(outOfBounds);
    EXPECT_EQ(b.failure.type, uint32_t(EX_BAD_DATA));
    EXPECT_EQ(b.failure.message, "Continuation syllable index for \"\" out of bounds (2 / 2)");

    // Cut inside the second syllable's text (the "an" of 4 + 2 bytes after the first's 4).
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 8 + 4 + 4 + 1);
    // 8 header bytes, 4 for the empty first text, 4 for the length of "an" and 1 of its 2
    // characters: a short text is EX_IO naming the syllable.
    Loaded c(cut);
    EXPECT_TRUE(c.failure.raised);
    EXPECT_EQ(c.failure.type, uint32_t(EX_IO));
    EXPECT_EQ(c.failure.message, "End of stream reading syllable 1/2");

    // Cut inside the tag before the continuations.
    std::vector<uint8_t> cutTag(bytes.begin(), bytes.begin() + 8 + 4 + 6 + 2);
    // These 20 bytes end 2 bytes into the 4-byte tag after the texts; a partial tag gives
    // EX_END_OF_BUFFER instead.
    Loaded d(cutTag);
    EXPECT_EQ(d.failure.type, uint32_t(EX_END_OF_BUFFER));
}

TEST(Markov, CountsBeyondTheTableEndItBeforeAnyAllocation) {
    Table good{{"", "an"}, {{{1, 1}}, {{0, 1}}}, {}};
    std::vector<uint8_t> bytes = good.bytes();
    // By the layout above, offset 4 is the syllable count and 22 the first continuation count
    // after the tag; the last four bytes hold the table's final count.
    for (size_t at : {size_t(4), size_t(8 + 4 + 6 + 4), bytes.size() - 4}) {
        std::vector<uint8_t> huge = bytes;
        huge[at] = huge[at + 1] = huge[at + 2] = 0xFF;
        // Read little-endian these bytes make 0x7FFFFFFF, far more entries than the stream holds,
        // so the loader must stop at the buffer end rather than allocate for them.
        huge[at + 3] = 0x7F;
        Loaded l(huge);
        EXPECT_EQ(l.failure.type, uint32_t(EX_END_OF_BUFFER)) << at << ": " << l.failure.message;
    }
}

TEST(Markov, ReachableSyllablesWithoutWeightAreRefused) {
    // The start has only a zero weight: generation would pick from an empty set.
    Table zeroStart{{"", "an"}, {{{1, 0}}, {{0, 1}}}, {}};
    Loaded a(zeroStart);
    EXPECT_EQ(a.failure.type, uint32_t(EX_BAD_DATA));
    EXPECT_EQ(a.failure.message, "Syllable \"\" (0) has no continuation of positive weight");

    // A reachable syllable with no continuations at all.
    Table deadEnd{{"", "an", "dor"}, {{{1, 1}, {2, 1}}, {{0, 1}}, {}}, {}};
    Loaded b(deadEnd);
    EXPECT_EQ(b.failure.message, "Syllable \"dor\" (2) has no continuation of positive weight");

    // Reached only through a zero weight: still reachable (later attempts try it).
    Table hidden{{"", "an", "dor"}, {{{1, 1}, {2, 0}}, {{0, 1}}, {{2, 0}}}, {}};
    // "dor" is reached by weight 0 and its only continuation also weighs 0, so it is refused.
    Loaded c(hidden);
    EXPECT_EQ(c.failure.message, "Syllable \"dor\" (2) has no continuation of positive weight");

    // Unreachable syllables and empty end syllables may have none.
    Table fine{{"", "an", "dor", ""}, {{{1, 1}}, {{3, 1}}, {}, {}}, {}};
    Loaded d(fine);
    EXPECT_FALSE(d.failure.raised) << d.failure.message;
    EXPECT_EQ(d.generate(9, 4), "An");

    // Weights whose sum does not fit 32 bits.
    Table overflow{{"", "a", "b"}, {{{1, 0x80000000u}, {2, 0x80000000u}}, {{0, 1}}, {{0, 1}}}, {}};
    // Two weights of 0x80000000 sum to 2^32, one past the 32-bit range, where the total would wrap
    // to 0.
    Loaded e(overflow);
    EXPECT_EQ(e.failure.type, uint32_t(EX_BAD_DATA));

    // No syllables means no start syllable 0.
    Table empty{{}, {}, {}};
    Loaded f(empty);
    EXPECT_EQ(f.failure.type, uint32_t(EX_BAD_DATA));
}

TEST(Markov, FailedLoadsFreeWhatTheyRead) {
    // Static, so that the capture-free lambdas below convert to the hook function pointers and can
    // still reach the saved originals and the counter.
    static int64_t live = 0;
    HookGuard hooks;
    static OMallocFn m0;
    static OCallocFn c0;
    static OReallocFn r0;
    static OFreeFn f0;
    m0 = hooks.malloc;
    c0 = hooks.calloc;
    r0 = hooks.realloc;
    f0 = hooks.free;
    live = 0;
    // Each hook forwards to the saved allocator; a successful malloc or calloc counts one live
    // block, and freeing a non-null block removes one.
    omalloc = [](const char *f, const char *file, int32_t line, size_t size) {
        void *p = m0(f, file, line, size);
        if (p) live++;
        return p;
    };
    ocalloc = [](const char *f, const char *file, int32_t line, size_t size) {
        void *p = c0(f, file, line, size);
        if (p) live++;
        return p;
    };
    orealloc = [](const char *f, const char *file, int32_t line, void *block, size_t size) {
        void *p = r0(f, file, line, block, size);
        // Resizing an existing block keeps the count; only a realloc from null is a new block.
        if (!block && p) live++;
        return p;
    };
    ofree = [](const char *f, const char *file, int32_t line, void *block) {
        if (block) live--;
        f0(f, file, line, block);
    };
    {
        Table deadEnd{{"", "an", "dor"}, {{{1, 1}, {2, 1}}, {{0, 1}}, {}}, {hashOf("x"), hashOf("y")}};
        std::vector<uint8_t> bytes = deadEnd.bytes();
        int64_t before = live;
        Loaded l(bytes);
        EXPECT_TRUE(l.failure.raised);
        EXPECT_EQ(live, before);
        // Dropping the last 3 bytes cuts into the final forbidden hash, so this load fails while
        // reading, not validating.
        std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
        Loaded c(cut);
        EXPECT_TRUE(c.failure.raised);
        // An unchanged count means every block the failed loads allocated was freed.
        EXPECT_EQ(live, before);
    }
}
