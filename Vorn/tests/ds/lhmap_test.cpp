#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Vorn/src/ds/LHMap.h"
#include "Vorn/tests/ds/TestHooks.h"

namespace {
const void *mapKey(uintptr_t n) { return reinterpret_cast<const void *>(n); }

std::vector<uintptr_t> walkKeys(const LHMap *map) {
    std::vector<uintptr_t> keys;
    for (LHMapEntry *e = map->first; e; e = e->next) keys.push_back(reinterpret_cast<uintptr_t>(e->key));
    return keys;
}

std::vector<std::string> walkStrKeys(const LHMap *map) {
    std::vector<std::string> keys;
    for (LHMapEntry *e = map->first; e; e = e->next) keys.push_back(static_cast<const char *>(e->key));
    return keys;
}

// Every entry sits in the bucket its hash names, once; the backward links mirror the
// forward ones; the count matches.
void checkStructure(const LHMap *map) {
    uint32_t inBuckets = 0;
    for (uint32_t b = 0; b < map->bucketCount; b++)
        for (LHMapEntry *e = map->buckets[b]; e; e = e->bucketNext) {
            ASSERT_EQ(e->bucketIndex, b);
            ASSERT_EQ(map->keyPolicy.hash(e->key) % map->bucketCount, b);
            inBuckets++;
        }
    ASSERT_EQ(inBuckets, map->count);
    uint32_t walked = 0;
    const LHMapEntry *prev = nullptr;
    for (LHMapEntry *e = map->first; e; e = e->next) {
        ASSERT_EQ(e->previous, prev);
        prev = e;
        walked++;
    }
    ASSERT_EQ(map->last, prev);
    ASSERT_EQ(walked, map->count);
}
}  // namespace

TEST(LHMap, WalksInInsertionOrder) {
    LHMap map;
    lhMapInit(&map, 4, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    for (uintptr_t k : {50, 3, 17, 8, 1000, 21}) EXPECT_EQ(lhMapPut(&map, mapKey(k), value64I(int64_t(k) * 2)), 1);
    EXPECT_EQ(walkKeys(&map), (std::vector<uintptr_t>{50, 3, 17, 8, 1000, 21}));
    // Replacing a value keeps the place; removing and putting again moves to the end.
    EXPECT_EQ(lhMapPut(&map, mapKey(17), value64I(-1)), 0);
    EXPECT_EQ(walkKeys(&map), (std::vector<uintptr_t>{50, 3, 17, 8, 1000, 21}));
    EXPECT_EQ(lhMapGet(&map, mapKey(17)).i, -1);
    EXPECT_EQ(lhMapRemove(&map, mapKey(3)), 1);
    EXPECT_EQ(lhMapRemove(&map, mapKey(3)), 0);
    EXPECT_EQ(lhMapPut(&map, mapKey(3), value64I(6)), 1);
    EXPECT_EQ(walkKeys(&map), (std::vector<uintptr_t>{50, 17, 8, 1000, 21, 3}));
    EXPECT_FALSE(lhMapContains(&map, mapKey(4)));
    EXPECT_TRUE(lhMapContains(&map, mapKey(1000)));
    EXPECT_EQ(lhMapGet(&map, mapKey(4)).i, 0);
    map.defaultValue = value64I(-77);
    EXPECT_EQ(lhMapGet(&map, mapKey(4)).i, -77);
    int created = -1;
    LHMapEntry *e = lhMapValidateEntry(&map, &created, mapKey(4));
    EXPECT_EQ(created, 1);
    EXPECT_EQ(e->value.i, -77);  // new entries take the default value
    EXPECT_EQ(lhMapValidateEntry(&map, &created, mapKey(4)), e);
    EXPECT_EQ(created, 0);
    checkStructure(&map);
    lhMapUninit(&map);
}

TEST(LHMap, GrowthRule) {
    // Distinct buckets: 16 buckets hold 13 entries and grow to 31 with the 14th.
    LHMap map;
    lhMapInit(&map, 16, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    for (uintptr_t k = 0; k < 13; k++) lhMapPut(&map, mapKey(k), value64I(0));
    EXPECT_EQ(map.bucketCount, 16u);
    lhMapPut(&map, mapKey(13), value64I(0));
    EXPECT_EQ(map.bucketCount, 31u);
    checkStructure(&map);
    EXPECT_EQ(walkKeys(&map).size(), 14u);
    lhMapUninit(&map);

    // One chain: with 16 buckets the fifth colliding key makes free / 3 < chain length.
    lhMapInit(&map, 16, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    for (uintptr_t k = 0; k < 4; k++) lhMapPut(&map, mapKey(k * 16), value64I(0));
    EXPECT_EQ(map.bucketCount, 16u);
    lhMapPut(&map, mapKey(64), value64I(0));
    EXPECT_EQ(map.bucketCount, 31u);
    checkStructure(&map);
    lhMapUninit(&map);

    // Rehashing in insertion order leaves the newer entry first within a bucket: 1 and 20
    // fall apart in 8 buckets and together in 19.
    lhMapInit(&map, 1, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapPut(&map, mapKey(1), value64I(0));  // 1 bucket -> 8
    EXPECT_EQ(map.bucketCount, 8u);
    lhMapPut(&map, mapKey(20), value64I(0));
    EXPECT_EQ(map.bucketCount, 8u);
    lhMapPut(&map, mapKey(9), value64I(0));  // a chain of 2 with 5 free buckets: 8 -> 19
    EXPECT_EQ(map.bucketCount, 19u);
    std::vector<uintptr_t> chain;
    for (LHMapEntry *e = map.buckets[1]; e; e = e->bucketNext) chain.push_back(reinterpret_cast<uintptr_t>(e->key));
    EXPECT_EQ(chain, (std::vector<uintptr_t>{20, 1}));
    lhMapUninit(&map);
}

TEST(LHMap, UniqueStringKeysAndStringValuesAreOwned) {
    CountingHooks hooks;
    LHMap *map = lhMapNew(8, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_STR);
    int64_t base = hooks.live;
    char key[] = "alpha";
    char value[] = "one";
    EXPECT_EQ(lhMapPut(map, key, value64P(value)), 1);
    EXPECT_EQ(hooks.live, base + 3);  // entry, key copy, value copy
    key[0] = 'A';
    value[0] = 'O';
    EXPECT_FALSE(lhMapContains(map, "Alpha"));
    EXPECT_STREQ(static_cast<const char *>(lhMapGet(map, "alpha").p), "one");
    EXPECT_EQ(lhMapPut(map, "alpha", value64P("two")), 0);  // the old copy goes
    EXPECT_EQ(hooks.live, base + 3);
    EXPECT_STREQ(static_cast<const char *>(lhMapGet(map, "alpha").p), "two");
    EXPECT_EQ(lhMapPut(map, "beta", value64P(nullptr)), 1);  // a NULL value is not copied
    EXPECT_EQ(hooks.live, base + 5);
    lhMapSetValue(map, lhMapGetEntry(map, "beta"), value64P("three"));
    EXPECT_EQ(hooks.live, base + 6);
    EXPECT_EQ(walkStrKeys(map), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(lhMapRemove(map, "alpha"), 1);
    EXPECT_EQ(hooks.live, base + 3);
    lhMapClear(map);
    EXPECT_EQ(hooks.live, base);
    EXPECT_EQ(map->first, nullptr);
    lhMapPut(map, "gamma", value64P("four"));
    lhMapDel(map);
    EXPECT_EQ(hooks.live, 0);
}

TEST(LHMap, Hashes) {
    EXPECT_EQ(lhMapHashDJB2(""), 5381u);
    EXPECT_EQ(lhMapHashDJB2("a"), 177604u);
    EXPECT_EQ(lhMapHashDJB2(nullptr), 0u);
    EXPECT_EQ(lhMapHashDJB2Len("abc", 0), 5381u);
    EXPECT_EQ(lhMapHashDJB2Len(nullptr, 3), 0u);
    EXPECT_EQ(lhMapHashDJB2Len("abcdef", 3), lhMapHashDJB2("abc"));
    // Bytes count as unsigned, and the arithmetic wraps in 64 bits.
    EXPECT_EQ(lhMapHashDJB2("\xff"), (5381u * 33u) ^ 0xFFu);
    std::string longText(100, 'z');
    uint64_t h = 5381;
    for (char c : longText) h = (h * 33) ^ uint8_t(c);
    EXPECT_EQ(lhMapHashDJB2(longText.c_str()), h);
    EXPECT_TRUE(lhMapEqualsStr(nullptr, nullptr));
    EXPECT_FALSE(lhMapEqualsStr(nullptr, ""));
    EXPECT_FALSE(lhMapEqualsStr("", nullptr));
    EXPECT_TRUE(lhMapEqualsStr("x", "x"));
    EXPECT_EQ(lhMapHashRef(mapKey(12345)), 12345u);
}

TEST(LHMap, RemoveEntryOfAnotherMapRaises) {
    LHMap a, b;
    lhMapInit(&a, 4, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&b, 64, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapPut(&a, mapKey(1), value64I(10));
    lhMapPut(&a, mapKey(5), value64I(50));  // same bucket as 1 in a
    lhMapPut(&b, mapKey(40), value64I(400));
    lhMapPut(&b, mapKey(5), value64I(500));
    char expected[128];

    // b's entry for 40 sits in bucket 40, which a does not have.
    LHMapEntry *far = lhMapGetEntry(&b, mapKey(40));
    Caught r = catchVorn([&] { lhMapRemoveEntry(&a, far); });
    std::snprintf(expected, sizeof expected, "Node not in map: <%p, %p>/<%p, %p>", mapKey(40), mapKey(400), (void *)nullptr,
                  (void *)nullptr);
    EXPECT_EQ(r.type, EX_ILLEGAL);
    EXPECT_EQ(r.message, expected);
    EXPECT_EQ(r.function, "lhMapRemoveEntry");

    // b's entry for 5 has a key that a holds in another entry: a stays as it was.
    LHMapEntry *twin = lhMapGetEntry(&b, mapKey(5));
    LHMapEntry *head = a.buckets[1];
    r = catchVorn([&] { lhMapRemoveEntry(&a, twin); });
    std::snprintf(expected, sizeof expected, "Node not in map: <%p, %p>/<%p, %p>", mapKey(5), mapKey(500), mapKey(5), mapKey(50));
    EXPECT_EQ(r.message, expected);
    EXPECT_EQ(a.buckets[1], head);
    EXPECT_EQ(a.count, 2u);
    checkStructure(&a);

    // No equal key at all.
    lhMapRemove(&a, mapKey(5));
    r = catchVorn([&] { lhMapRemoveEntry(&a, twin); });
    std::snprintf(expected, sizeof expected, "Node not in map: <%p, %p>/<%p, %p>", mapKey(5), mapKey(500), (void *)nullptr,
                  (void *)nullptr);
    EXPECT_EQ(r.message, expected);
    EXPECT_EQ(a.count, 1u);
    lhMapUninit(&a);
    lhMapUninit(&b);
}

TEST(LHMap, FailedAllocations) {
    CountingHooks hooks;
    LHMap map;
    lhMapInit(&map, 16, &LH_MAP_KEY_REF, &LH_MAP_VAL_STR);
    for (uintptr_t k = 0; k < 13; k++) lhMapPut(&map, mapKey(k), value64P("v"));
    int64_t live = hooks.live;

    // The entry cannot be allocated: nothing changes and the value copy is released.
    CountingHooks::failAfter = 1;  // the value copy succeeds, the entry fails
    Caught r = catchVorn([&] { lhMapPut(&map, mapKey(100), value64P("w")); });
    CountingHooks::failAfter = -1;
    EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(hooks.live, live);
    EXPECT_EQ(map.count, 13u);
    EXPECT_FALSE(lhMapContains(&map, mapKey(100)));

    // The 14th entry needs more buckets; when they cannot be had the entry stays with the
    // default value and the map stays consistent.
    CountingHooks::failAfter = 2;  // value copy and entry succeed, the bucket array fails
    r = catchVorn([&] { lhMapPut(&map, mapKey(13), value64P("w")); });
    CountingHooks::failAfter = -1;
    EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(map.bucketCount, 16u);
    EXPECT_EQ(map.count, 14u);
    EXPECT_EQ(lhMapGet(&map, mapKey(13)).p, nullptr);
    EXPECT_EQ(hooks.live, live + 1);
    checkStructure(&map);
    // The next insertion grows as usual.
    lhMapPut(&map, mapKey(14), value64P("x"));
    EXPECT_EQ(map.bucketCount, 31u);
    checkStructure(&map);
    lhMapUninit(&map);
    EXPECT_EQ(hooks.live, 0);
}

// Against an insertion-ordered reference: a vector of (key, value) in insertion order.
TEST(LHMap, MatchesInsertionOrderedReference) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        CountingHooks hooks;
        LHMap map;
        bool strings = seed == 3;
        lhMapInit(&map, 1 + seed, strings ? &LH_MAP_KEY_UNIQUE_STR : &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
        std::vector<std::pair<uintptr_t, int64_t>> ref;
        auto find = [&](uintptr_t k) {
            return std::find_if(ref.begin(), ref.end(), [&](auto &p) { return p.first == k; });
        };
        std::vector<std::string> names(600);
        for (size_t i = 0; i < names.size(); i++) names[i] = "k" + std::to_string(i);
        auto key = [&](uintptr_t k) -> const void * { return strings ? names[k].c_str() : mapKey(k * 7); };
        for (int step = 0; step < 15000; step++) {
            uintptr_t k = rng() % 600;
            int64_t v = int64_t(rng());
            uint32_t op = rng() % 10;
            auto it = find(k);
            if (op < 5) {
                EXPECT_EQ(lhMapPut(&map, key(k), value64I(v)), it == ref.end() ? 1 : 0);
                if (it == ref.end()) ref.push_back({k, v});
                else it->second = v;
            } else if (op < 8) {
                EXPECT_EQ(lhMapRemove(&map, key(k)), it == ref.end() ? 0 : 1);
                if (it != ref.end()) ref.erase(it);
            } else if (op < 9) {
                if (it != ref.end()) {
                    lhMapRemoveEntry(&map, lhMapGetEntry(&map, key(k)));
                    ref.erase(it);
                }
            } else {
                EXPECT_EQ(lhMapGet(&map, key(k)).i, it == ref.end() ? 0 : it->second);
            }
            if (step % 1000 == 0) checkStructure(&map);
            if (step == 9000) {
                lhMapClear(&map);
                ref.clear();
            }
        }
        checkStructure(&map);
        ASSERT_EQ(map.count, ref.size());
        size_t i = 0;
        for (LHMapEntry *e = map.first; e; e = e->next, i++) {
            if (strings) {
                EXPECT_EQ(static_cast<const char *>(e->key), names[ref[i].first]);
            }
            else EXPECT_EQ(e->key, key(ref[i].first));
            EXPECT_EQ(e->value.i, ref[i].second);
        }
        lhMapUninit(&map);
        EXPECT_EQ(hooks.live, 0);
    }
}
