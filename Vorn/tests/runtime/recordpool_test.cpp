#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/RecordPool.h"
#include "Vorn/tests/VornTestKit.h"

static const char RECORDPOOL_SRC[] = "test/recordpool";

namespace {
std::vector<std::string> poolEvents;

struct Gadget {
    Disposable d;
    uint32_t serial;
    uint8_t payload[100];  // not a multiple of 16: the slots are rounded up
};

void gadgetDispose(Disposable *) { poolEvents.push_back("dispose"); }

// Counts the blocks the hooks hand out and take back, so that a test sees a pool's blocks
// come and go.
int liveBlocks;
void *countingMalloc(const char *, const char *, int32_t, size_t size) {
    liveBlocks++;
    return std::malloc(size);
}
void countingFree(const char *, const char *, int32_t, void *block) {
    if (block) liveBlocks--;
    std::free(block);
}
void *failingMalloc(const char *, const char *, int32_t, size_t) { return nullptr; }

Gadget *newGadget(RecordPool *pool, uint32_t serial, Disposable *owner = nullptr) {
    return disposablePoolNewL<Gadget>(pool, __func__, RECORDPOOL_SRC, __LINE__, [&](Gadget *g) {
        disposableInitL(__func__, RECORDPOOL_SRC, __LINE__, &g->d, gadgetDispose);
        if (owner) bindDisposal(owner, &g->d);
        g->serial = serial;
    });
}

uintptr_t at(const Gadget *g) { return reinterpret_cast<uintptr_t>(g); }
}  // namespace

class RecordPools : public ::testing::Test {
protected:
    HookGuard hooks;
    void SetUp() override {
        poolEvents.clear();
        liveBlocks = 0;
        omalloc = countingMalloc;
        ofree = countingFree;
    }
};

TEST_F(RecordPools, RecordsMadeInTurnLieInTurnAndTheBlockGoesWithTheLast) {
    RecordPool pool{sizeof(Gadget), 0, 0, 0};  // growing blocks, in the sanitized build too
    std::vector<Gadget *> made;
    for (uint32_t i = 0; i < RECORD_POOL_MIN_SLOTS; i++) made.push_back(newGadget(&pool, i));
    // One block for all of them (besides each record's own listener array), the slots 16-byte
    // aligned, one after another at one stride (with a gap the address sanitizer watches in its
    // builds), and each record zeroed apart from what its initialiser wrote.
    uintptr_t stride = at(made[1]) - at(made[0]), rounded = (sizeof(Gadget) + 15) & ~size_t(15);
    EXPECT_GE(stride, rounded);
    EXPECT_LE(stride, rounded + 16);
    EXPECT_EQ(liveBlocks, 1 + int(made.size()));
    for (uint32_t i = 0; i < made.size(); i++) {
        EXPECT_EQ(at(made[i]) % 16, 0u);
        EXPECT_EQ(made[i]->d.pooled, 1);
        EXPECT_EQ(made[i]->serial, i);
        EXPECT_TRUE(std::all_of(made[i]->payload, made[i]->payload + sizeof made[i]->payload, [](uint8_t b) { return b == 0; }));
        if (i) {
            EXPECT_EQ(at(made[i]) - at(made[i - 1]), stride) << i;
        }
    }
    EXPECT_EQ(pool.live, RECORD_POOL_MIN_SLOTS);
    for (Gadget *g : made) dispose(&g->d);
    EXPECT_EQ(pool.live, 0u);
    EXPECT_EQ(liveBlocks, 0) << "the empty block is freed";
    EXPECT_EQ(poolEvents.size(), made.size());
}

// A lined pool puts its byte lineOffset of every record on a cache line's start, in growing
// blocks and in one-slot blocks alike, slots an odd number of lines apart, and a slot handed
// out again keeps it there.
TEST_F(RecordPools, ALinedPoolStartsACacheLineAtItsOffsetInEveryRecord) {
    struct Case {
        uint32_t lineOffset, blockSlots;
    };
    const Case cases[] = {{0, 0}, {16, 0}, {48, 0}, {64, 0}, {112, 0}, {48, 1}, {160, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line offset " << c.lineOffset << ", block slots " << c.blockSlots);
        liveBlocks = 0;
        RecordPool pool{.recordSize = sizeof(Gadget), .blockSlots = c.blockSlots, .lineOffset = c.lineOffset};
        std::vector<Gadget *> made;
        for (uint32_t i = 0; i < 2 * RECORD_POOL_MIN_SLOTS + 3; i++) made.push_back(newGadget(&pool, i));
        for (uint32_t i = 0; i < made.size(); i++) {
            EXPECT_EQ((at(made[i]) + c.lineOffset) % 64, 0u) << i;
            EXPECT_EQ(at(made[i]) % 16, 0u) << i;
            EXPECT_EQ(made[i]->serial, i);
            EXPECT_TRUE(std::all_of(made[i]->payload, made[i]->payload + sizeof made[i]->payload, [](uint8_t b) { return b == 0; }));
        }
        if (c.blockSlots == 0) {
            EXPECT_EQ((at(made[1]) - at(made[0])) % 128, 64u) << "an odd number of lines";
            EXPECT_GE(at(made[1]) - at(made[0]), sizeof(Gadget));
        }
        uintptr_t where = at(made[7]);
        dispose(&made[7]->d);
        made[7] = newGadget(&pool, 99);
        if (c.blockSlots == 0) {
            EXPECT_EQ(at(made[7]), where);
        }
        EXPECT_EQ((at(made[7]) + c.lineOffset) % 64, 0u);
        for (Gadget *g : made) dispose(&g->d);
        EXPECT_EQ(pool.live, 0u);
        EXPECT_EQ(liveBlocks, 0);
    }
}

TEST_F(RecordPools, AFreedSlotIsTheNextHandedOutAndBlocksGrowWithThePool) {
    RecordPool pool{sizeof(Gadget), 0, 0, 0};  // growing blocks, in the sanitized build too
    std::vector<Gadget *> made;
    for (uint32_t i = 0; i < 3 * RECORD_POOL_MIN_SLOTS; i++) made.push_back(newGadget(&pool, i));
    // A full first block of 16, then one sized for the 16 live records, then one for 32.
    EXPECT_EQ(liveBlocks - int(made.size()), 3);
    Gadget *middle = made[5];
    uintptr_t where = at(middle);
    dispose(&middle->d);
    made[5] = newGadget(&pool, 99);
    EXPECT_EQ(at(made[5]), where);
    // Disposed in an order of their own, every block goes when its last record does.
    for (uint32_t k = 0; k < made.size(); k++) dispose(&made[(k * 7) % made.size()]->d);
    EXPECT_EQ(liveBlocks, 0);
    EXPECT_EQ(pool.live, 0u);
}

TEST_F(RecordPools, AReservedCountGoesInOneBlockAndOneSlotBlocksAreSeparateAllocations) {
    struct Case {
        const char *name;
        uint32_t reserve, blockSlots, records;
        int blocks;  // pool blocks while all records live
    };
    const Case cases[] = {
        {"reserved", 1000, 0, 1000, 1},
        {"reserve capped", 10 * RECORD_POOL_MAX_SLOTS, 0, RECORD_POOL_MAX_SLOTS + 1, 2},
        {"one slot a block", 0, 1, 40, 40},
        {"fixed blocks", 0, 8, 40, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        liveBlocks = 0;
        RecordPool pool{sizeof(Gadget), 0, 0, 0};  // growing blocks, in the sanitized build too
        if (c.reserve) recordPoolReserve(&pool, c.reserve);
        if (c.blockSlots) recordPoolBlockSlots(&pool, c.blockSlots);
        std::vector<Gadget *> made;
        for (uint32_t i = 0; i < c.records; i++) made.push_back(newGadget(&pool, i));
        EXPECT_EQ(liveBlocks - int(c.records), c.blocks);
        std::set<uintptr_t> distinct;
        for (Gadget *g : made) distinct.insert(at(g));
        EXPECT_EQ(distinct.size(), size_t(c.records));
        for (Gadget *g : made) dispose(&g->d);
        EXPECT_EQ(liveBlocks, 0);
    }
}

// A failed constructor leaves nothing behind: no binding to the owner, no live record, no
// block; a record that was initialised is disposed first.
TEST_F(RecordPools, FailedConstructorsGiveTheSlotBack) {
    static const char *const VORN_SRC = RECORDPOOL_SRC;  // the name THROW reports
    struct Case {
        const char *name;
        int failAt;  // 0 before disposableInitL, 1 after binding to the owner, 2 after disposing itself
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"before init", 0, {}},
        {"after binding", 1, {"dispose"}},
        {"after disposing itself", 2, {"dispose"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        poolEvents.clear();
        liveBlocks = 0;
        RecordPool pool{sizeof(Gadget), 0, 0, 0};  // growing blocks, in the sanitized build too
        Disposable owner;
        disposableInitL(__func__, RECORDPOOL_SRC, __LINE__, &owner, nullptr);
        newGadget(&pool, 1, &owner);  // holds the block open across the failure
        Caught caught = catchVorn([&] {
            disposablePoolNewL<Gadget>(&pool, __func__, RECORDPOOL_SRC, __LINE__, [&](Gadget *g) {
                if (c.failAt >= 1) {
                    disposableInitL(__func__, RECORDPOOL_SRC, __LINE__, &g->d, gadgetDispose);
                    bindDisposal(&owner, &g->d);
                }
                if (c.failAt == 2) dispose(&g->d);
                THROW(0x200, "gadget failed");
            });
        });
        EXPECT_TRUE(caught.raised);
        EXPECT_EQ(caught.message, "gadget failed");
        EXPECT_EQ(poolEvents, c.events);
        EXPECT_EQ(pool.live, 1u);
        EXPECT_EQ(owner.listeners.count, 2u) << "only the kept record's binding and its back listener";
        dispose(&owner);
        EXPECT_EQ(pool.live, 0u);
        EXPECT_EQ(liveBlocks, 0);
    }
}

TEST_F(RecordPools, NoMemoryRaisesOutOfMemory) {
    RecordPool pool{sizeof(Gadget), 0, 0, 0};  // growing blocks, in the sanitized build too
    omalloc = failingMalloc;
    Caught caught = catchVorn([&] { newGadget(&pool, 1); });
    EXPECT_TRUE(caught.raised);
    EXPECT_EQ(caught.type, uint32_t(EX_OUT_OF_MEMORY));
    EXPECT_EQ(pool.live, 0u);
    EXPECT_EQ(pool.open, nullptr);
}

// Taking many at once hands out the slots that takes one after another would (the lowest
// free slot first, a new block when the open ones are full) and stops where memory runs out,
// with what it took so far handed out.
TEST_F(RecordPools, TakingManyHandsOutWhatTakesInTurnWouldUntilMemoryRunsOut) {
    RecordPool pool{sizeof(Gadget), 0, 0, 8};
    auto address = [](void *p) { return reinterpret_cast<uintptr_t>(p); };
    void *first[3];
    RecordPoolBlock *firstBlocks[3];
    ASSERT_EQ(recordPoolTakeMany(__func__, RECORDPOOL_SRC, __LINE__, &pool, 3, first, firstBlocks), 3u);
    uintptr_t stride = address(first[1]) - address(first[0]);
    EXPECT_EQ(address(first[2]) - address(first[1]), stride);
    recordPoolRelease(firstBlocks[1], first[1]);

    void *many[16];
    RecordPoolBlock *blocks[16];
    ASSERT_EQ(recordPoolTakeMany(__func__, RECORDPOOL_SRC, __LINE__, &pool, 12, many, blocks), 12u);
    EXPECT_EQ(many[0], first[1]) << "the freed slot first";
    for (uint32_t i = 1; i < 6; i++) {
        EXPECT_EQ(address(many[i]), address(first[0]) + (i + 2) * stride) << i;
        EXPECT_EQ(blocks[i], firstBlocks[0]) << i;
    }
    for (uint32_t i = 6; i < 12; i++) {
        EXPECT_NE(blocks[i], firstBlocks[0]) << i;
        EXPECT_EQ(blocks[i], blocks[6]) << i;
        EXPECT_EQ(address(many[i]), address(many[6]) + (i - 6) * stride) << i;
    }
    EXPECT_EQ(pool.live, 14u);
    EXPECT_EQ(liveBlocks, 2);

    // Two slots are left in the open block; no memory for a third block.
    omalloc = failingMalloc;
    ASSERT_EQ(recordPoolTakeMany(__func__, RECORDPOOL_SRC, __LINE__, &pool, 4, many + 12, blocks + 12), 2u);
    EXPECT_EQ(blocks[12], blocks[6]);
    EXPECT_EQ(blocks[13], blocks[6]);
    EXPECT_EQ(pool.live, 16u);
    recordPoolRelease(firstBlocks[0], first[0]);
    recordPoolRelease(firstBlocks[2], first[2]);
    for (uint32_t i = 0; i < 14; i++) recordPoolRelease(blocks[i], many[i]);
    EXPECT_EQ(pool.live, 0u);
    EXPECT_EQ(liveBlocks, 0);
}

// In a block of more slots than one bitmap word marks, a take of many goes from word to word
// as single takes would, the lowest free slot first (holes at a word's first and last slots,
// a run across a word's end, the block's last slot), then on into a new block.
TEST_F(RecordPools, TakingManyCrossesBitmapWordsLowestSlotFirst) {
    enum : uint32_t { SLOTS = 200, WANTED = 17 };
    static const uint32_t HOLES[] = {3, 63, 64, 100, 120, 121, 122, 127, 128, 129, 191, 199};
    enum : uint32_t { HOLE_COUNT = sizeof HOLES / sizeof HOLES[0] };
    RecordPool pool{sizeof(Gadget), 0, 0, SLOTS};
    std::vector<void *> records(SLOTS);
    std::vector<RecordPoolBlock *> blocks(SLOTS);
    for (uint32_t i = 0; i < SLOTS; i++) {
        records[i] = recordPoolTake(__func__, RECORDPOOL_SRC, __LINE__, &pool, &blocks[i]);
        ASSERT_NE(records[i], nullptr);
    }
    for (uint32_t h : HOLES) recordPoolRelease(blocks[h], records[h]);

    void *many[WANTED];
    RecordPoolBlock *manyBlocks[WANTED];
    ASSERT_EQ(recordPoolTakeMany(__func__, RECORDPOOL_SRC, __LINE__, &pool, WANTED, many, manyBlocks), WANTED);
    for (uint32_t i = 0; i < HOLE_COUNT; i++) {
        EXPECT_EQ(many[i], records[HOLES[i]]) << i;
        EXPECT_EQ(manyBlocks[i], blocks[0]) << i;
    }
    auto address = [](void *p) { return reinterpret_cast<uintptr_t>(p); };
    uintptr_t stride = address(records[1]) - address(records[0]);
    for (uint32_t i = HOLE_COUNT; i < WANTED; i++) {
        EXPECT_NE(manyBlocks[i], blocks[0]) << i;
        EXPECT_EQ(manyBlocks[i], manyBlocks[HOLE_COUNT]) << i;
        EXPECT_EQ(address(many[i]), address(many[HOLE_COUNT]) + (i - HOLE_COUNT) * stride) << i;
    }
    EXPECT_EQ(pool.live, SLOTS + WANTED - HOLE_COUNT);
    // The full block left the open chain: a single take goes on in the new block.
    RecordPoolBlock *nextBlock = nullptr;
    void *next = recordPoolTake(__func__, RECORDPOOL_SRC, __LINE__, &pool, &nextBlock);
    EXPECT_EQ(nextBlock, manyBlocks[HOLE_COUNT]);
    EXPECT_EQ(address(next), address(many[WANTED - 1]) + stride);

    recordPoolRelease(nextBlock, next);
    for (uint32_t i = 0; i < WANTED; i++) recordPoolRelease(manyBlocks[i], many[i]);
    for (uint32_t i = 0; i < SLOTS; i++)
        if (std::find(std::begin(HOLES), std::end(HOLES), i) == std::end(HOLES)) recordPoolRelease(blocks[i], records[i]);
    EXPECT_EQ(pool.live, 0u);
    EXPECT_EQ(liveBlocks, 0);
}
