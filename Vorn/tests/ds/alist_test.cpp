/*
 * Tests the AList growable array of Value64 slots: capacity doubling from 1, insertion and removal
 * with change notifications, raised errors with their type, message, function and file,
 * first-match lookups by pointer, integer and float, and failed growth leaving the list untouched.
 * CountingHooks counts live allocations, so each test that creates one ends by checking that every
 * allocation was freed. A long random run compares every step with std::vector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Vorn/src/ds/AList.h"
#include "Vorn/tests/ds/TestHooks.h"

namespace {
// One onChange notification; the removed values are copied out as integers while the callback
// runs, so later list operations cannot change what the test reads.
struct Change {
    uint32_t index, removedCount, addedCount;
    std::vector<int64_t> removed;
};
// Shared by record and ChangeCallbackSeesEveryChange, which clears it before recording.
std::vector<Change> changes;

// Matches the onChange signature; the list argument is ignored because only one list reports here.
void record(AList *, uint32_t index, uint32_t removedCount, const Value64 *removed, uint32_t addedCount) {
    Change c{index, removedCount, addedCount, {}};
    for (uint32_t i = 0; i < removedCount; i++) c.removed.push_back(removed[i].i);
    changes.push_back(c);
}
}  // namespace

TEST(AList, AddDoublesFromOne) {
    CountingHooks hooks;
    AList *list = aListNew(1);
    // capacities starts with the initial capacity and gains one entry after each add.
    std::vector<uint32_t> capacities{list->capacity}, indexes;
    for (int i = 0; i < 3; i++) {
        indexes.push_back(aListAdd(list, value64I(10 + i)));
        capacities.push_back(list->capacity);
    }
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2}));
    // Traced: the first add fits in capacity 1, the second finds it full and doubles to 2, and the
    // third doubles to 4; aListAdd returns the new value's position.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 1, 2, 4}));
    aListDel(list);
    EXPECT_EQ(hooks.live, 0);
}

TEST(AList, InsertAtCountAppendsAndPastItRaises) {
    AList list;
    aListInit(&list, 4);
    aListAdd(&list, value64I(1));
    aListAdd(&list, value64I(2));
    // Index 2 equals the count, so this appends, giving 1, 2, 3; inserting at 0 then shifts them
    // up to 0, 1, 2, 3.
    aListInsert(&list, 2, value64I(3));
    aListInsert(&list, 0, value64I(0));
    ASSERT_EQ(list.count, 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(list.data[i].i, i);

    // Index 5 is past count 4 (index 4 would append), so it raises and the count stays 4.
    Caught r = catchVorn([&] { aListInsert(&list, 5, value64I(9)); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.type, EX_ILLEGAL);
    EXPECT_EQ(r.message, "Index 5 is past the end of the list");
    EXPECT_EQ(r.function, "aListInsert");
    EXPECT_EQ(r.file, "src/ds/AList");
    EXPECT_EQ(list.count, 4u);
    aListUninit(&list);
}

// Five operations give five notifications: each add and insert reports one added value at its
// index, the removal reports the value taken out, and the clear reports all remaining values from
// index 0.
TEST(AList, ChangeCallbackSeesEveryChange) {
    AList list;
    aListInit(&list, 2);
    list.onChange = record;
    changes.clear();
    aListAdd(&list, value64I(5));
    aListAdd(&list, value64I(6));
    aListInsert(&list, 1, value64I(7));
    Value64 removed = aListRemove(&list, 1);
    EXPECT_EQ(removed.i, 7);
    aListClear(&list);
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0].index, 0u);
    EXPECT_EQ(changes[0].addedCount, 1u);
    EXPECT_EQ(changes[1].index, 1u);
    EXPECT_EQ(changes[2].index, 1u);
    EXPECT_EQ(changes[2].addedCount, 1u);
    EXPECT_EQ(changes[3].index, 1u);
    EXPECT_EQ(changes[3].removedCount, 1u);
    EXPECT_EQ(changes[3].removed, (std::vector<int64_t>{7}));
    EXPECT_EQ(changes[3].addedCount, 0u);
    // A clear hands over the data block with the old values still in it.
    EXPECT_EQ(changes[4].index, 0u);
    EXPECT_EQ(changes[4].removed, (std::vector<int64_t>{5, 6}));
    EXPECT_EQ(list.count, 0u);
    aListUninit(&list);
}

TEST(AList, Errors) {
    struct Case {
        const char *name;
        void (*body)(AList *);
        const char *message;
        const char *function;
    };
    // Each body runs on a list of capacity 4 holding 0, 1, 2: removing at 3 equals the count and
    // is out of bounds, capacity 2 is below count 3, and init 0 uses its own list so the shared
    // one stays intact.
    const Case cases[] = {
        {"remove past end", [](AList *l) { aListRemove(l, 3); }, "Index out of bounds: 3/3", "aListRemove"},
        {"capacity 0", [](AList *l) { aListSetCapacity(l, 0); }, "Invalid capacity 0", "aListSetCapacity"},
        {"below count", [](AList *l) { aListSetCapacity(l, 2); }, "Capacity less than size: 2/3",
         "aListSetCapacity"},
        {"init 0", [](AList *) { AList other; aListInit(&other, 0); }, "Invalid capacity 0", "aListInit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AList list;
        aListInit(&list, 4);
        for (int i = 0; i < 3; i++) aListAdd(&list, value64I(i));
        Caught r = catchVorn([&] { c.body(&list); });
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.type, EX_ILLEGAL);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.function, c.function);
        // A raised error must leave both count and capacity as they were.
        EXPECT_EQ(list.count, 3u);
        EXPECT_EQ(list.capacity, 4u);
        aListUninit(&list);
    }
}

TEST(AList, NewWithZeroCapacityRaisesWithoutLeaking) {
    CountingHooks hooks;
    Caught r = catchVorn([] { aListNew(0); });
    EXPECT_EQ(r.message, "Invalid capacity 0");
    // A live count of 0 shows the failed aListNew leaves no allocation behind.
    EXPECT_EQ(hooks.live, 0);
}

TEST(AList, IndexOf) {
    AList list;
    aListInit(&list, 4);
    int a, b;
    aListAdd(&list, value64P(&a));
    aListAdd(&list, value64I(-3));
    aListAdd(&list, value64F(NAN));
    aListAdd(&list, value64F(2.5));
    aListAdd(&list, value64P(&a));
    // Lookups return the first matching index, so &a stored at 0 and 4 gives 0; an absent value
    // gives -1.
    EXPECT_EQ(aListIndexOfV(&list, &a), 0);
    EXPECT_EQ(aListIndexOfV(&list, &b), -1);
    EXPECT_EQ(aListIndexOfI(&list, -3), 1);
    EXPECT_EQ(aListIndexOfI(&list, 3), -1);
    EXPECT_EQ(aListIndexOfF(&list, 2.5), 3);
    EXPECT_EQ(aListIndexOfF(&list, NAN), -1);  // even though the list holds one
    aListUninit(&list);
}

TEST(AList, FailedGrowthLeavesTheListAsItWas) {
    CountingHooks hooks;
    AList list;
    aListInit(&list, 2);
    aListAdd(&list, value64I(1));
    aListAdd(&list, value64I(2));
    Value64 *data = list.data;
    // failAfter 0 makes the next allocation fail, here the growth from capacity 2 to 4; -1 turns
    // failure off again before the checks.
    CountingHooks::failAfter = 0;
    Caught r = catchVorn([&] { aListAdd(&list, value64I(3)); });
    CountingHooks::failAfter = -1;
    EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(r.message, "Out of memory");
    // The old block, capacity and contents must all survive the refused growth.
    EXPECT_EQ(list.data, data);
    EXPECT_EQ(list.capacity, 2u);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.data[1].i, 2);
    aListUninit(&list);
    EXPECT_EQ(hooks.live, 0);
}

// The capacity arithmetic near the 32-bit limit, with a hook that only records the sizes
// asked for: doubling clamps at the largest count, and a full list refuses to grow.
namespace {
size_t askedFor;
// Records the size requested and refuses it, so aListAdd must raise out of memory.
void *refuse(const char *, const char *, int32_t, void *, size_t size) {
    askedFor = size;
    return nullptr;
}
}  // namespace

TEST(AList, CapacityArithmeticDoesNotWrap) {
    Value64 slot[1];
    OReallocFn saved = orealloc;
    orealloc = refuse;
    // Count and capacity are both 0xC0000000, so the list is full; doubling gives 0x180000000,
    // which does not fit 32 bits, so the request is clamped to UINT32_MAX slots of 8 bytes.
    AList list{slot, 0xC0000000u, 0xC0000000u, nullptr};
    askedFor = 0;
    Caught r = catchVorn([&] { aListAdd(&list, value64I(1)); });
    EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(askedFor, size_t(UINT32_MAX) * 8);

    // At UINT32_MAX no larger count exists, so the add must raise before calling orealloc at all.
    list.capacity = list.count = UINT32_MAX;
    askedFor = 0;
    r = catchVorn([&] { aListAdd(&list, value64I(1)); });
    EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(askedFor, 0u);  // refused before asking
    orealloc = saved;
    EXPECT_EQ(list.data, slot);
}

TEST(AList, MatchesVectorUnderRandomOperations) {
    // The fixed seed keeps the run reproducible; values fall in -25..24, so duplicates are common
    // and lookups test first-match order.
    std::mt19937 rng(1234);
    AList list;
    aListInit(&list, 1);
    std::vector<int64_t> ref;
    for (int step = 0; step < 20000; step++) {
        // Ops 0 to 3 add, 4 and 5 insert, 6 to 8 remove when non-empty, 9 looks up; a removal
        // drawn on an empty list does nothing.
        uint32_t op = rng() % 10;
        int64_t v = int64_t(rng() % 50) - 25;
        if (op < 4) {
            EXPECT_EQ(aListAdd(&list, value64I(v)), ref.size());
            ref.push_back(v);
        } else if (op < 6) {
            // The range includes ref.size(), so appending through insert is exercised too.
            uint32_t at = uint32_t(rng() % (ref.size() + 1));
            aListInsert(&list, at, value64I(v));
            ref.insert(ref.begin() + at, v);
        } else if (op < 9 && !ref.empty()) {
            uint32_t at = uint32_t(rng() % ref.size());
            EXPECT_EQ(aListRemove(&list, at).i, ref[at]);
            ref.erase(ref.begin() + at);
        } else if (op == 9) {
            auto it = std::find(ref.begin(), ref.end(), v);
            EXPECT_EQ(aListIndexOfI(&list, v), it == ref.end() ? -1 : it - ref.begin());
        }
        // About one step in 2000 clears both sides.
        if (rng() % 2000 == 0) {
            aListClear(&list);
            ref.clear();
        }
        ASSERT_EQ(list.count, ref.size());
        ASSERT_GE(list.capacity, list.count);
    }
    for (size_t i = 0; i < ref.size(); i++) ASSERT_EQ(list.data[i].i, ref[i]);
    aListUninit(&list);
}
