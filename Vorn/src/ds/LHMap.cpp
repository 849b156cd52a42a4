/*
 * Maps one-word keys to 8-byte values through a fixed hash function and bucket chains linked by
 * `bucketNext`. It also keeps a doubly linked list of every entry in insertion order, running from
 * `first` to `last`. Key and value policies supply hashing and equality, and optionally copy a
 * stored key or value (`ref`) and release it (`unref`). `lhMapValidateEntry` is the one insertion
 * path: `lhMapPut` builds on it, and it grows the buckets when chains get long. Each entry records
 * its bucket index, which `lhMapRemoveEntry` trusts to find its chain.
 */
#include "Vorn/src/ds/LHMap.h"

#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"

static const char VORN_SRC[] = "src/ds/LHMap";

// ---------------------------------------------------------------- policies

uint64_t lhMapHashDJB2(const void *string) {
    // A null string hashes to 0.
    if (!string) return 0;
    uint64_t h = 5381;
    // The hash is h × 33 XOR byte, wrapping modulo 2^64. For "a": 5381 × 33 = 177573, and 177573 ^
    // 97 = 177604.
    for (auto *p = static_cast<const uint8_t *>(string); *p; p++) h = (h * 33) ^ *p;
    return h;
}

// Same as `lhMapHashDJB2`, but bounded by `len`, so zero bytes are hashed too.
uint64_t lhMapHashDJB2Len(const void *bytes, size_t len) {
    if (!bytes) return 0;
    uint64_t h = 5381;
    auto *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < len; i++) h = (h * 33) ^ p[i];
    return h;
}

// The pointer's address is the hash; `bucketOf` reduces it modulo the bucket count.
uint64_t lhMapHashRef(const void *pointer) { return uint64_t(reinterpret_cast<uintptr_t>(pointer)); }

bool lhMapEqualsRef(const void *a, const void *b) { return a == b; }

bool lhMapEqualsStr(const void *a, const void *b) {
    // Null equals only null.
    if (!a || !b) return a == b;
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

void lhMapRefStr(void *slot) {
    auto **s = static_cast<char **>(slot);
    *s = strClnL(__func__, VORN_SRC, __LINE__, *s);
}

void lhMapUnrefDel(void *block) { OFREE(block); }

// A null `ref` and `unref` mean keys or values are stored as given and never released.
const LHMapKeyPolicy LH_MAP_KEY_REF = {lhMapHashRef, lhMapEqualsRef, nullptr, nullptr};
const LHMapKeyPolicy LH_MAP_KEY_SHARED_STR = {lhMapHashDJB2, lhMapEqualsStr, nullptr, nullptr};
const LHMapKeyPolicy LH_MAP_KEY_UNIQUE_STR = {lhMapHashDJB2, lhMapEqualsStr, lhMapRefStr, lhMapUnrefDel};
const LHMapValuePolicy LH_MAP_VAL_REF = {nullptr, nullptr};
const LHMapValuePolicy LH_MAP_VAL_STR = {lhMapRefStr, lhMapUnrefDel};

// ---------------------------------------------------------------- map

static size_t bucketBytes(uint64_t bucketCount) {
    if (bucketCount > SIZE_MAX / sizeof(LHMapEntry *)) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return size_t(bucketCount) * sizeof(LHMapEntry *);
}

void lhMapInit(LHMap *map, uint32_t bucketCount, const LHMapKeyPolicy *keyPolicy,
               const LHMapValuePolicy *valuePolicy) {
    // Zero buckets would make the modulo in `bucketOf` divide by zero.
    if (bucketCount == 0) THROW(EX_ILLEGAL, "Invalid bucket count %zu", size_t(bucketCount));
    map->buckets = static_cast<LHMapEntry **>(OCALLOC(bucketBytes(bucketCount)));
    map->keyPolicy = *keyPolicy;
    map->valuePolicy = *valuePolicy;
    map->first = nullptr;
    map->last = nullptr;
    map->bucketCount = bucketCount;
    map->count = 0;
    // This value is returned for missing keys and is the first value of each new entry.
    map->defaultValue.u = 0;
}

static void freeBlock(void *block) { OFREE(block); }

LHMap *lhMapNew(uint32_t bucketCount, const LHMapKeyPolicy *keyPolicy, const LHMapValuePolicy *valuePolicy) {
    auto *map = static_cast<LHMap *>(OMALLOC(sizeof(LHMap)));
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, map, freeBlock);
        lhMapInit(map, bucketCount, keyPolicy, valuePolicy);
    END_TRY_NO_CATCH
    return map;
}

static void delEntry(LHMapEntry *entry) { OFREE(entry); }

static void releaseEntry(LHMap *map, LHMapEntry *entry) {
    // A null key or a value whose `p` word is null is not passed to `unref`.
    if (map->keyPolicy.unref && entry->key) map->keyPolicy.unref(const_cast<void *>(entry->key));
    if (map->valuePolicy.unref && entry->value.p) map->valuePolicy.unref(entry->value.p);
    delEntry(entry);
}

static void releaseAll(LHMap *map) {
    // The bucket array still points at the freed entries afterwards, which is why `lhMapClear`
    // zeroes it and `lhMapUninit` frees it.
    LHMapEntry *e = map->first;
    map->first = nullptr;
    map->last = nullptr;
    map->count = 0;
    while (e) {
        LHMapEntry *next = e->next;
        releaseEntry(map, e);
        e = next;
    }
}

void lhMapUninit(LHMap *map) {
    releaseAll(map);
    OFREE(map->buckets);
    map->buckets = nullptr;
}

void lhMapDel(LHMap *map) {
    if (!map) return;
    lhMapUninit(map);
    OFREE(map);
}

void lhMapClear(LHMap *map) {
    releaseAll(map);
    std::memset(map->buckets, 0, bucketBytes(map->bucketCount));
}

static inline uint32_t bucketOf(const LHMap *map, const void *key) {
    return uint32_t(map->keyPolicy.hash(key) % map->bucketCount);
}

LHMapEntry *lhMapGetEntry(const LHMap *map, const void *key) {
    for (LHMapEntry *e = map->buckets[bucketOf(map, key)]; e; e = e->bucketNext)
        if (map->keyPolicy.equals(e->key, key)) return e;
    return nullptr;
}

bool lhMapContains(const LHMap *map, const void *key) { return lhMapGetEntry(map, key) != nullptr; }

Value64 lhMapGet(const LHMap *map, const void *key) {
    LHMapEntry *e = lhMapGetEntry(map, key);
    // A missing key and a stored value equal to `defaultValue` look alike here; `lhMapContains`
    // tells them apart.
    return e ? e->value : map->defaultValue;
}

// Grows the bucket array to (3 x count) / 2 + 7 and rehashes in insertion order, so that
// within a bucket newer entries come first.
static void expand(LHMap *map) {
    // Example: 16 buckets grow to 16 × 3 / 2 + 7 = 31.
    uint64_t grown = uint64_t(map->bucketCount) * 3 / 2 + 7;
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    // Once the count is capped at UINT32_MAX, no further growth happens.
    if (grown <= map->bucketCount) return;
    map->buckets = static_cast<LHMapEntry **>(OREALLOC(map->buckets, bucketBytes(grown)));
    // Every chain is rebuilt from the order list because the new modulus moves entries between
    // buckets. Each `bucketIndex` is rewritten to match.
    std::memset(map->buckets, 0, bucketBytes(grown));
    map->bucketCount = uint32_t(grown);
    for (LHMapEntry *e = map->first; e; e = e->next) {
        uint32_t b = bucketOf(map, e->key);
        e->bucketIndex = b;
        e->bucketNext = map->buckets[b];
        map->buckets[b] = e;
    }
}

LHMapEntry *lhMapValidateEntry(LHMap *map, int *created, const void *key) {
    uint32_t b = bucketOf(map, key);
    uint32_t walked = 0;
    for (LHMapEntry *e = map->buckets[b]; e; e = e->bucketNext) {
        if (map->keyPolicy.equals(e->key, key)) {
            if (created) *created = 0;
            return e;
        }
        walked++;
    }
    auto *entry = static_cast<LHMapEntry *>(OMALLOC(sizeof(LHMapEntry)));
    entry->bucketNext = map->buckets[b];
    entry->previous = map->last;
    entry->next = nullptr;
    entry->key = key;
    entry->value = map->defaultValue;
    entry->bucketIndex = b;
    // If the key copy raises, the finalizer frees the entry before it was linked anywhere, so the
    // map is unchanged.
    if (key && map->keyPolicy.ref) {
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, EX_ANY, entry, freeBlock);
            map->keyPolicy.ref(&entry->key);
        END_TRY_NO_CATCH
    }
    // Linking happens only after the key copy succeeded.
    map->buckets[b] = entry;
    if (map->last) map->last->next = entry;
    else map->first = entry;
    map->last = entry;
    map->count++;
    if (created) *created = 1;
    // Growth: fewer than three free buckets per entry of this chain.
    int64_t chain = int64_t(walked) + 1;
    // Example: 31 buckets, 20 entries and a new chain of 4 give 11 / 3 = 3 < 4, so the map grows;
    // a chain of 3 would not. When the count exceeds the buckets, `free` is negative and growth
    // follows.
    int64_t free = int64_t(map->bucketCount) - int64_t(map->count);
    // Only the bucket array is reallocated, so the returned entry pointer stays valid.
    if (free / 3 < chain) expand(map);
    return entry;
}

int lhMapPut(LHMap *map, const void *key, Value64 value) {
    bool copied = false;
    // The value is copied before the lookup. The catch below releases that copy if creating the
    // entry raises.
    if (map->valuePolicy.ref && value.p) {
        map->valuePolicy.ref(&value);
        copied = true;
    }
    LHMapEntry *entry = nullptr;
    int created = 0;
    TRY
        entry = lhMapValidateEntry(map, &created, key);
    CATCH(EX_ANY)
        // The copy was never stored.
        if (copied && map->valuePolicy.unref) map->valuePolicy.unref(value.p);
        RETHROW();
    END_TRY
    if (map->valuePolicy.unref && entry->value.p) map->valuePolicy.unref(entry->value.p);
    entry->value = value;
    return created;
}

void lhMapSetValue(LHMap *map, LHMapEntry *entry, Value64 value) {
    // The new value is copied before the old one is released.
    if (map->valuePolicy.ref && value.p) map->valuePolicy.ref(&value);
    if (map->valuePolicy.unref && entry->value.p) map->valuePolicy.unref(entry->value.p);
    entry->value = value;
}

int lhMapRemove(LHMap *map, const void *key) {
    LHMapEntry *e = lhMapGetEntry(map, key);
    if (!e) return 0;
    lhMapRemoveEntry(map, e);
    return 1;
}

void lhMapRemoveEntry(LHMap *map, LHMapEntry *entry) {
    // An entry of another map may carry a bucket index this map does not have.
    LHMapEntry **link = nullptr;
    // A bucket index beyond this map's array means the entry cannot be in it.
    if (entry->bucketIndex < map->bucketCount) {
        link = &map->buckets[entry->bucketIndex];
        while (*link && !map->keyPolicy.equals((*link)->key, entry->key)) link = &(*link)->bucketNext;
    }
    if (!link || !*link)
        THROW(EX_ILLEGAL, "Node not in map: <%p, %p>/<%p, %p>", entry->key, entry->value.p, (void *)nullptr,
              (void *)nullptr);
    LHMapEntry *found = *link;
    // A different entry with an equal key was found, so this entry is not the map's.
    if (found != entry)
        THROW(EX_ILLEGAL, "Node not in map: <%p, %p>/<%p, %p>", entry->key, entry->value.p, found->key,
              found->value.p);
    *link = entry->bucketNext;
    // The entry is unlinked from the order list, fixing `first` and `last` at either end.
    if (entry->previous) entry->previous->next = entry->next;
    else map->first = entry->next;
    if (entry->next) entry->next->previous = entry->previous;
    else map->last = entry->previous;
    map->count--;
    // Key and value are released only after the entry is out of both lists.
    releaseEntry(map, entry);
}
