/*
 * Tests the located allocation wrappers: 16-byte alignment with a distance word stored just before
 * each block, zeroing by ocalloc, contents kept across orealloc, and NULL and zero-size handling.
 * Other tests cover formatted located printing and the raising OMALLOC form. The Recorder fixture
 * installs the allocation recorder, which lists live blocks with their caller location and raises
 * EX_PROGRAMMING for frees of blocks it does not know.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

static const char MEMORY_SRC[] = "test/memory";

namespace {
// Reads the 32-bit word stored in the 4 bytes before a block, using memcpy so the read needs no
// alignment. The tests expect it to be between 1 and 16.
uint32_t distanceOf(void *block) {
    uint32_t d;
    std::memcpy(&d, static_cast<char *>(block) - 4, 4);
    return d;
}

// Rewinds first, because the writer leaves the file position at the end.
std::string readAll(FILE *f) {
    std::rewind(f);
    std::string s;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// Runs fn and returns the message of the exception it raised ("" when none).
template <class F> std::string raisedMessage(F fn, uint32_t *type = nullptr) {
    std::string msg;
    TRY
        fn();
    CATCH(EX_ANY)
        msg = exceptionCurrent()->message;
        if (type) *type = exceptionCurrent()->type;
    END_TRY
    return msg;
}
}  // namespace

TEST(Memory, BlocksAreAlignedWithDistanceWord) {
    // Covers size 0 and sizes well beyond small-block ranges. Each block's alignment and distance
    // word are checked before it is freed.
    for (size_t size : {0, 1, 15, 16, 17, 100, 4096, 100000}) {
        void *p = omalloc("f", "src/a", 1, size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        uint32_t d = distanceOf(p);
        EXPECT_GE(d, 1u);
        EXPECT_LE(d, 16u);
        ofree("f", "src/a", 1, p);
        void *z = ocalloc("f", "src/a", 1, size);
        for (size_t i = 0; i < size; i++) ASSERT_EQ(static_cast<char *>(z)[i], 0);
        ofree("f", "src/a", 1, z);
    }
}

TEST(Memory, ReallocKeepsContentsAndAlignment) {
    void *p = orealloc("f", "src/a", 1, nullptr, 24);  // NULL block allocates
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 24; i++) static_cast<unsigned char *>(p)[i] = uint8_t(i * 7);
    // Grow in steps so the system is likely to move the block to other remainders.
    for (size_t size = 40; size < 300000; size = size * 3 + 8) {
        // Sizes go 40, 128, 392, 1184, … up to 288680. The first 24 bytes written before growing
        // must survive each move.
        p = orealloc("f", "src/a", 1, p, size);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        for (int i = 0; i < 24; i++) ASSERT_EQ(static_cast<unsigned char *>(p)[i], uint8_t(i * 7)) << size;
    }
    EXPECT_EQ(orealloc("f", "src/a", 1, p, 0), nullptr);  // size 0 frees
    ofree("f", "src/a", 1, nullptr);                         // NULL is ignored
}

TEST(Memory, LocatedPrinting) {
    FILE *f = std::tmpfile();
    int n = lfprintln("f", "src/a", 12, f, "%s=%d", "x", 5);
    std::string s = readAll(f);
    EXPECT_EQ(s, "f(src/a:12): x=5\n");
    EXPECT_EQ(n, int(s.size()));
    std::fclose(f);
}

TEST(Memory, RaisingFormsReportOutOfMemoryAtTheCaller) {
    // This local VORN_SRC shadows any other, so OMALLOC inside the lambda reports "test/memory" as
    // its file.
    static const char *const VORN_SRC = MEMORY_SRC;  // the name OMALLOC reports
    uint32_t type = 0;
    // A request near SIZE_MAX cannot be met, so OMALLOC raises instead of returning NULL.
    std::string msg = raisedMessage([] { OMALLOC(SIZE_MAX - 4); }, &type);
    EXPECT_EQ(msg, "Out of memory");
    EXPECT_EQ(type, EX_OUT_OF_MEMORY);
    // exceptionCurrent still returns the last record after END_TRY.
    EXPECT_STREQ(exceptionCurrent()->file, "test/memory");
}

// The recorder replaces the hooks for the rest of the process; each test runs in its own
// process under ctest.
class Recorder : public ::testing::Test {
protected:
    // The recorder is installed once per process. Later suites see memoryAllocationTable already
    // set and skip the call.
    static void SetUpTestSuite() {
        if (!memoryAllocationTable) initMemoryAllocationRecorder(7);
    }
};

TEST_F(Recorder, ListsExactlyTheLiveBlocks) {
    void *a = omalloc("fa", "src/a", 1, 10);
    void *b = ocalloc("fb", "src/b", 2, 20);
    void *c = omalloc("fc", "src/c", 3, 30);
    ofree("x", "src/x", 9, b);
    c = orealloc("fc", "src/c", 3, c, 3000);
    FILE *f = std::tmpfile();
    printMemoryAllocationRecords(f);
    std::string s = readAll(f);
    std::fclose(f);
    char expectA[64], expectC[64];
    std::snprintf(expectA, sizeof expectA, "fa(src/a:1): %p\n", a);
    std::snprintf(expectC, sizeof expectC, "fc(src/c:3): %p\n", c);
    EXPECT_NE(s.find(expectA), std::string::npos) << s;
    EXPECT_NE(s.find(expectC), std::string::npos) << s;
    EXPECT_EQ(s.find("fb("), std::string::npos) << s;
    // Only a and c are live, so exactly two record lines are expected. b was freed, and c's record
    // reflects its reallocated address.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 2);
    ofree("x", "src/x", 9, a);
    ofree("x", "src/x", 9, c);
    ofree("x", "src/x", 9, nullptr);
}

// A second free of the same pointer raises EX_PROGRAMMING from freeRecorder in src/Memory. The
// message names the pointer and the caller's function, file and line.
TEST_F(Recorder, FreeingUnknownOrTwiceRaises) {
    void *a = omalloc("fa", "src/a", 1, 10);
    ofree("x", "src/x", 9, a);
    uint32_t type = 0;
    std::string msg = raisedMessage([&] { ofree("g", "src/g", 42, a); }, &type);
    char expect[128];
    std::snprintf(expect, sizeof expect, "Freeing invalid object %p in g(src/g:42)", a);
    EXPECT_EQ(msg, expect);
    EXPECT_EQ(type, EX_PROGRAMMING);
    EXPECT_STREQ(exceptionCurrent()->function, "freeRecorder");
    EXPECT_STREQ(exceptionCurrent()->file, "src/Memory");
}

TEST_F(Recorder, ReallocOfUnknownBlockRaisesLikeFree) {
    // notOurs + 16 is aligned like a real block but was never allocated, so orealloc raises the
    // same error as ofree.
    alignas(16) static char notOurs[64];
    uint32_t type = 0;
    std::string msg = raisedMessage([&] { orealloc("g", "src/g", 7, notOurs + 16, 100); }, &type);
    EXPECT_EQ(type, EX_PROGRAMMING);
    EXPECT_NE(msg.find("Freeing invalid object"), std::string::npos) << msg;
    // A NULL block is an allocation.
    void *p = orealloc("g", "src/g", 7, nullptr, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(orealloc("g", "src/g", 7, p, 0), nullptr);
}
