/*
 * Drives a growable list of fixed-size elements through its insert, tail-and-commit, remove,
 * duplicate, nullify, clear and search calls. The tests use 4-byte elements so the raw data can be
 * read back as a vector of words and compared with an expected one or with std::vector.
 * recordChange is installed as the list's onChange callback and appends every notification to the
 * shared plistChanges, which each test clears just before the call it checks. Errors are caught
 * with catchVorn and checked by type, message, reporting function and file. CountingHooks counts
 * live allocations so tests can require that none remain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Vorn/src/ds/PList.h"
#include "Vorn/tests/ds/TestHooks.h"

// Source name that the local VORN_SRC variables below hand to THROW and OFREE.
static const char PLIST_SRC[] = "test/plist";

namespace {
// One onChange notification as recordChange saw it, copied out so it can be checked after the list
// call has returned.
struct PListChange {
    uint32_t index, removedCount, addedCount;
    bool removedNull;
    // The removed elements as 32-bit words, copied during the call because the tests expect the
    // buffer the list passes to be released afterwards.
    std::vector<uint32_t> removed;
    // True when the removed buffer lay within 64 KiB of the callback's own frame.
    bool onStack;
    // CountingHooks::live sampled inside the callback; it equals the value before the call only if
    // the removed copy did not come through the hooks.
    int64_t liveDuringCall;
};
// Shared by all tests; each clears it after setup so notifications from fill are not counted.
std::vector<PListChange> plistChanges;

void recordChange(PList *list, uint32_t index, uint32_t removedCount, const void *removed, uint32_t addedCount) {
    int here = 0;
    PListChange c{index, removedCount, addedCount, removed == nullptr, {}, false, CountingHooks::live};
    if (removed) {
        auto *words = static_cast<const uint32_t *>(removed);
        // The word count is removedCount * elementSize / 4, so with 4-byte elements 3 removed give
        // 3 words; the tests only use 4-byte elements.
        c.removed.assign(words, words + removedCount * list->elementSize / 4);
        // A copy on the stack lies within a few kilobytes of this frame.
        auto distance = reinterpret_cast<intptr_t>(removed) - reinterpret_cast<intptr_t>(&here);
        // 257 elements of 4 bytes make a 1028-byte copy that the tests expect from the system
        // heap, outside this window.
        c.onStack = distance > -65536 && distance < 65536;
    }
    plistChanges.push_back(c);
}

// Reads count words from the start of data, so it only matches the list for 4-byte elements.
std::vector<uint32_t> contents(const PList *list) {
    auto *words = reinterpret_cast<const uint32_t *>(list->data);
    return std::vector<uint32_t>(words, words + list->count);
}

// Appends first, first+1, ... one at a time, so a small initial capacity is grown several times on
// the way.
void fill(PList *list, uint32_t n, uint32_t first = 0) {
    for (uint32_t i = 0; i < n; i++) {
        uint32_t v = first + i;
        pListAddV(list, 1, &v);
    }
}
}  // namespace

TEST(PList, TailAndAdded) {
    PList list;
    pListInit(&list, 4, 4);
    fill(&list, 2);
    // Attached after fill so only the commit below is recorded.
    list.onChange = recordChange;
    plistChanges.clear();
    // Count 2 plus 3 reserved exceeds capacity 4, so the block grows, here to 8, while count stays
    // 2 until pListAdded.
    auto *tail = static_cast<uint32_t *>(pListTail(&list, 3));
    EXPECT_EQ(list.capacity, 8u);
    EXPECT_EQ(list.count, 2u);
    // The reserved room starts right after the live elements: 2 elements * 4 bytes = byte 8.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(tail), list.data + 8);
    tail[0] = 2, tail[1] = 3, tail[2] = 4;
    // Commits the three written words and reports them as one change at index 2 with nothing
    // removed.
    pListAdded(&list, 3);
    EXPECT_EQ(contents(&list), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    ASSERT_EQ(plistChanges.size(), 1u);
    EXPECT_EQ(plistChanges[0].index, 2u);
    EXPECT_EQ(plistChanges[0].removedCount, 0u);
    EXPECT_TRUE(plistChanges[0].removedNull);
    EXPECT_EQ(plistChanges[0].addedCount, 3u);
    // Counting more than was made room for would run past the block.
    Caught r = catchVorn([&] { pListAdded(&list, 4); });
    EXPECT_EQ(r.type, EX_ILLEGAL);
    // The message gives count+n over capacity: 5 + 4 would need 9 slots of 8; the count stays 5.
    EXPECT_EQ(r.message, "Index out of bounds: 5+4/8");
    EXPECT_EQ(list.count, 5u);
    pListUninit(&list);
}

// Removed copies: on the stack up to 1024 bytes, from the system allocator above that,
// never through the hooks; the heap copy is freed after the call (the leak checker of the
// sanitizer run sees it otherwise).
TEST(PList, RemovedCopiesOnStackOrSystemHeap) {
    struct Case {
        uint32_t n;
        bool onStack;
    };
    // 256 elements make exactly 1024 bytes and must still be copied on the stack; 257 crosses the
    // limit.
    for (Case c : {Case{1, true}, Case{200, true}, Case{256, true}, Case{257, false}, Case{300, false}}) {
        SCOPED_TRACE(c.n);
        CountingHooks hooks;
        PList list;
        pListInit(&list, 400, 4);
        fill(&list, 400);
        list.onChange = recordChange;
        plistChanges.clear();
        // Taken after fill so only allocations made by the removal itself could change it.
        int64_t liveBefore = hooks.live;
        if (c.n == 1) pListRemove(&list, 7);
        else pListRemoveN(&list, 7, c.n);
        ASSERT_EQ(plistChanges.size(), 1u);
        EXPECT_EQ(plistChanges[0].index, 7u);
        EXPECT_EQ(plistChanges[0].removedCount, c.n);
        EXPECT_EQ(plistChanges[0].addedCount, 0u);
        EXPECT_EQ(plistChanges[0].onStack, c.onStack);
        // The heap copy, when there is one, must not be counted by the hooks during the call.
        EXPECT_EQ(plistChanges[0].liveDuringCall, liveBefore);
        ASSERT_EQ(plistChanges[0].removed.size(), c.n);
        for (uint32_t i = 0; i < c.n; i++) EXPECT_EQ(plistChanges[0].removed[i], 7 + i);
        EXPECT_EQ(list.count, 400 - c.n);
        // The first survivor after the removed range moves down to index 7.
        EXPECT_EQ(reinterpret_cast<uint32_t *>(list.data)[7], 7 + c.n);
        pListUninit(&list);
        EXPECT_EQ(hooks.live, 0);
    }
}

namespace {
// Raises from inside onChange to check what the list does with its temporary copy when the
// callback does not return.
void raiseFromCallback(PList *, uint32_t, uint32_t, const void *, uint32_t) {
    static const char *const VORN_SRC = PLIST_SRC;  // the name THROW reports
    THROW(0x200, "callback failed");
}
}  // namespace

TEST(PList, HeapCopyIsFreedWhenTheCallbackRaises) {
    PList list;
    pListInit(&list, 600, 4);
    fill(&list, 600);
    list.onChange = raiseFromCallback;
    // 500 elements are 2000 bytes, above the stack limit, so the removed copy is on the heap when
    // the callback raises; the leak checker would report it if it stayed.
    Caught r = catchVorn([&] { pListRemoveN(&list, 0, 500); });
    EXPECT_EQ(r.message, "callback failed");
    EXPECT_EQ(list.count, 100u);  // the removal itself happened before the call
    pListUninit(&list);
}

// Duplicating equals inserting at dst a copy of the range as it stood before the call,
// for every placement of source and destination.
TEST(PList, DuplicateMatchesCopyInsert) {
    // Every list length 1-5, every source range including empty ones, and every destination from 0
    // to count; capacity 1 forces growth on most of them.
    for (uint32_t count = 1; count <= 5; count++)
        for (uint32_t src = 0; src < count; src++)
            for (uint32_t n = 0; src + n <= count; n++)
                for (uint32_t dst = 0; dst <= count; dst++) {
                    PList list;
                    pListInit(&list, 1, 4);
                    fill(&list, count, 100);
                    // The reference copies the range before inserting, which gives the result of
                    // duplicating from the contents as they stood.
                    std::vector<uint32_t> ref = contents(&list);
                    std::vector<uint32_t> range(ref.begin() + src, ref.begin() + src + n);
                    ref.insert(ref.begin() + dst, range.begin(), range.end());
                    pListDuplicate(&list, dst, src, n);
                    ASSERT_EQ(contents(&list), ref) << count << " " << dst << " " << src << " " << n;
                    pListUninit(&list);
                }
    PList list;
    pListInit(&list, 3, 4);
    fill(&list, 3);
    // Destination 1 lies inside the source range [0, 2): the copy is still 0, 1 although 1 moves
    // right when room is made.
    pListDuplicate(&list, 1, 0, 2);
    EXPECT_EQ(contents(&list), (std::vector<uint32_t>{0, 0, 1, 1, 2}));
    pListClear(&list);
    fill(&list, 3);
    // The destination lies before the source, which shifts right by 2, yet the inserted values are
    // the original 1, 2.
    pListDuplicate(&list, 0, 1, 2);
    EXPECT_EQ(contents(&list), (std::vector<uint32_t>{1, 2, 0, 1, 2}));
    Caught r = catchVorn([&] { pListDuplicate(&list, 0, 4, 2); });
    // Here the bound is the count: 4 + 2 exceeds 5 elements.
    EXPECT_EQ(r.message, "Index out of bounds: 4+2/5");
    pListUninit(&list);
}

// Elements taken from the list itself survive the growth and the move.
TEST(PList, InsertFromItself) {
    for (uint32_t dst = 0; dst <= 4; dst++)
        for (uint32_t src = 0; src < 4; src++)
            for (uint32_t n = 1; src + n <= 4; n++) {
                PList list;
                pListInit(&list, 4, 4);  // full: the insertion reallocates
                fill(&list, 4, 10);
                std::vector<uint32_t> ref = contents(&list);
                std::vector<uint32_t> range(ref.begin() + src, ref.begin() + src + n);
                ref.insert(ref.begin() + dst, range.begin(), range.end());
                // The source pointer points into the list's own block, which the insertion
                // reallocates because the list is full.
                pListInsertV(&list, dst, n, list.data + src * 4);
                ASSERT_EQ(contents(&list), ref) << dst << " " << src << " " << n;
                pListUninit(&list);
            }
}

TEST(PList, Errors) {
    struct Case {
        const char *name;
        void (*body)(PList *);
        const char *message;
        const char *function;
    };
    // Each case must raise EX_ILLEGAL from the named function and leave the five elements and
    // capacity 8 as they were. In the overflow case 2 + UINT32_MAX wraps to 1 in 32-bit
    // arithmetic, yet the range must still be refused, with the count printed unwrapped.
    const Case cases[] = {
        {"insert past end", [](PList *l) { uint32_t v = 0; pListInsertV(l, 6, 1, &v); },
         "Index 6 is past the end of the list", "pListInsertV"},
        {"remove past end", [](PList *l) { pListRemove(l, 5); }, "Index out of bounds: 5/5", "pListRemove"},
        {"removeN past end", [](PList *l) { pListRemoveN(l, 4, 2); }, "Index out of bounds: 4+2/5",
         "pListRemoveN"},
        {"removeN overflow", [](PList *l) { pListRemoveN(l, 2, UINT32_MAX); },
         "Index out of bounds: 2+4294967295/5", "pListRemoveN"},
        {"nullify past end", [](PList *l) { pListNullify(l, 5); }, "Index out of bounds: 5/5", "pListNullify"},
        {"capacity 0", [](PList *l) { pListSetCapacity(l, 0); }, "Invalid capacity 0", "pListSetCapacity"},
        {"below count", [](PList *l) { pListSetCapacity(l, 4); }, "Capacity less than size: 4/5",
         "pListSetCapacity"},
        {"init 0", [](PList *) { PList other; pListInit(&other, 0, 4); }, "Invalid capacity 0", "pListInit"},
        {"element size 0", [](PList *) { PList other; pListInit(&other, 4, 0); }, "Invalid element size 0",
         "pListInit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PList list;
        pListInit(&list, 8, 4);
        fill(&list, 5);
        Caught r = catchVorn([&] { c.body(&list); });
        EXPECT_EQ(r.type, EX_ILLEGAL);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.function, c.function);
        EXPECT_EQ(r.file, "src/ds/PList");
        // The two pListInit cases act on another record, so the list here must be untouched for
        // them too.
        EXPECT_EQ(contents(&list), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(list.capacity, 8u);
        pListUninit(&list);
    }
}

TEST(PList, NewUninitAndGetAndClear) {
    static const char *const VORN_SRC = PLIST_SRC;  // the name OFREE reports
    CountingHooks hooks;
    // A capacity of 0 gives nullptr from pListNew, while pListInit raises for it, as the Errors
    // test checks.
    EXPECT_EQ(pListNew(0, 4), nullptr);
    PList *list = pListNew(2, 4);
    // Three elements into capacity 2: the list grows on the third.
    fill(list, 3);
    list->onChange = recordChange;
    plistChanges.clear();
    // Clearing reports one change at index 0 with all three elements removed.
    pListClear(list);
    ASSERT_EQ(plistChanges.size(), 1u);
    EXPECT_EQ(plistChanges[0].index, 0u);
    EXPECT_EQ(plistChanges[0].removed, (std::vector<uint32_t>{0, 1, 2}));
    fill(list, 2, 7);
    // Releases the list record and hands its data block to the caller, who frees it with OFREE;
    // fill added 7, 8, so word 1 is 8.
    auto *block = static_cast<uint32_t *>(pListDelAndGet(list));
    EXPECT_EQ(block[1], 8u);
    OFREE(block);
    EXPECT_EQ(hooks.live, 0);
}

TEST(PList, NullifyAndIndexOf) {
    PList list;
    pListInit(&list, 4, 4);
    fill(&list, 4, 1);
    uint32_t three = 3, zero = 0, nine = 9;
    EXPECT_EQ(pListIndexOf(&list, &three), 2);
    EXPECT_EQ(pListIndexOf(&list, &nine), -1);
    EXPECT_EQ(pListIndexOf(&list, &zero), -1);
    // Nullifying zeroes the element, so 3 is no longer found and a search for zero now finds index
    // 2.
    pListNullify(&list, 2);
    EXPECT_EQ(pListIndexOf(&list, &three), -1);
    EXPECT_EQ(pListIndexOf(&list, &zero), 2);
    pListUninit(&list);
}

TEST(PList, FailedGrowthLeavesTheListAsItWas) {
    CountingHooks hooks;
    PList list;
    pListInit(&list, 2, 4);
    fill(&list, 2);
    uint8_t *data = list.data;
    // The next allocation through the hooks fails; it is reset right after the call so later
    // allocations succeed.
    CountingHooks::failAfter = 0;
    uint32_t more[3] = {7, 8, 9};
    // Two elements plus three do not fit in capacity 2, so the insertion must grow, and that
    // growth fails.
    Caught r = catchVorn([&] { pListInsertV(&list, 1, 3, more); });
    CountingHooks::failAfter = -1;
    EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(list.data, data);
    EXPECT_EQ(list.capacity, 2u);
    EXPECT_EQ(contents(&list), (std::vector<uint32_t>{0, 1}));
    pListUninit(&list);
    EXPECT_EQ(hooks.live, 0);
}

TEST(PList, MatchesVectorUnderRandomOperations) {
    // Fixed seed, so a failing step is repeatable.
    std::mt19937 rng(99);
    PList list;
    pListInit(&list, 1, 4);
    std::vector<uint32_t> ref;
    for (int step = 0; step < 20000; step++) {
        // op 0-3 inserts, 4-5 write through the tail, 6-8 remove, 9 duplicates, 10 searches, 11
        // clears; removal and duplication on an empty list, and clearing a list of 300 or fewer,
        // do nothing that step.
        uint32_t op = rng() % 12;
        if (op < 4) {
            // n can be 0, and at can be the end.
            uint32_t n = rng() % 5, at = uint32_t(rng() % (ref.size() + 1));
            std::vector<uint32_t> add(n);
            // Values below 100 so searches often hit.
            for (auto &v : add) v = rng() % 100;
            pListInsertV(&list, at, n, add.data());
            ref.insert(ref.begin() + at, add.begin(), add.end());
        } else if (op < 6) {
            uint32_t n = rng() % 4;
            auto *tail = static_cast<uint32_t *>(pListTail(&list, n));
            for (uint32_t i = 0; i < n; i++) ref.push_back(tail[i] = rng() % 100);
            pListAdded(&list, n);
        } else if (op < 9 && !ref.empty()) {
            uint32_t at = uint32_t(rng() % ref.size());
            // Up to the rest of the list, so zero-length removals and removals to the end both
            // occur.
            uint32_t n = uint32_t(rng() % (ref.size() - at + 1));
            pListRemoveN(&list, at, n);
            ref.erase(ref.begin() + at, ref.begin() + at + n);
        } else if (op == 9 && !ref.empty()) {
            uint32_t src = uint32_t(rng() % ref.size());
            uint32_t n = uint32_t(rng() % (ref.size() - src + 1));
            uint32_t dst = uint32_t(rng() % (ref.size() + 1));
            std::vector<uint32_t> range(ref.begin() + src, ref.begin() + src + n);
            pListDuplicate(&list, dst, src, n);
            ref.insert(ref.begin() + dst, range.begin(), range.end());
        } else if (op == 10) {
            uint32_t v = rng() % 100;
            auto it = std::find(ref.begin(), ref.end(), v);
            // pListIndexOf must report the first occurrence, as std::find does.
            EXPECT_EQ(pListIndexOf(&list, &v), it == ref.end() ? -1 : it - ref.begin());
        } else if (op == 11 && ref.size() > 300) {
            pListClear(&list);
            ref.clear();
        }
        ASSERT_EQ(list.count, ref.size());
    }
    EXPECT_EQ(contents(&list), ref);
    pListUninit(&list);
}
