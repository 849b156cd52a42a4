#pragma once
// LHMap: a separately chained hash map whose entries also form a doubly linked list in
// insertion order, so that walking it (from first along next) is the same on every peer.
//
// Keys are one pointer-sized word (a pointer, a string or a number cast to a pointer);
// values are 8 bytes. Policy records say how keys are hashed, compared, copied and
// released and how values are copied and released. The entry layout is part of the
// interface: there is no iterator function.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/ds/AList.h"

struct LHMapKeyPolicy {
    uint64_t (*hash)(const void *key);
    bool (*equals)(const void *a, const void *b);
    void (*ref)(void *slot);     // or NULL: replaces the key in the slot by a private copy
    void (*unref)(void *key);    // or NULL: releases a stored key
};

struct LHMapValuePolicy {
    void (*ref)(void *slot);     // or NULL: replaces the value in the slot by a private copy
    void (*unref)(void *word);   // or NULL: releases a stored value (given its first word)
};

struct LHMapEntry {
    LHMapEntry *bucketNext;  // next entry of the same bucket
    LHMapEntry *previous;    // insertion order
    LHMapEntry *next;        // insertion order
    const void *key;
    Value64 value;
    uint32_t bucketIndex;
};

struct LHMap {
    LHMapKeyPolicy keyPolicy;
    LHMapValuePolicy valuePolicy;
    LHMapEntry *first;       // oldest entry, NULL when empty
    LHMapEntry *last;        // newest entry
    LHMapEntry **buckets;
    uint32_t bucketCount;    // at least 1
    uint32_t count;
    Value64 defaultValue;    // returned for missing keys and given to new entries; 0 at first
};

uint64_t lhMapHashDJB2(const void *string);
uint64_t lhMapHashDJB2Len(const void *bytes, size_t len);
uint64_t lhMapHashRef(const void *pointer);
bool lhMapEqualsRef(const void *a, const void *b);
bool lhMapEqualsStr(const void *a, const void *b);
void lhMapRefStr(void *slot);
void lhMapUnrefDel(void *block);

extern const LHMapKeyPolicy LH_MAP_KEY_REF;          // keys compared as pointers
extern const LHMapKeyPolicy LH_MAP_KEY_SHARED_STR;   // string keys borrowed from the caller
extern const LHMapKeyPolicy LH_MAP_KEY_UNIQUE_STR;   // string keys copied and freed by the map
extern const LHMapValuePolicy LH_MAP_VAL_REF;        // values stored as they are
extern const LHMapValuePolicy LH_MAP_VAL_STR;        // string values copied and freed by the map

void lhMapInit(LHMap *map, uint32_t bucketCount, const LHMapKeyPolicy *keyPolicy,
               const LHMapValuePolicy *valuePolicy);
LHMap *lhMapNew(uint32_t bucketCount, const LHMapKeyPolicy *keyPolicy, const LHMapValuePolicy *valuePolicy);
void lhMapUninit(LHMap *map);
void lhMapDel(LHMap *map);
void lhMapClear(LHMap *map);
LHMapEntry *lhMapGetEntry(const LHMap *map, const void *key);
bool lhMapContains(const LHMap *map, const void *key);
Value64 lhMapGet(const LHMap *map, const void *key);
// The entry for key, created (with the default value) when missing; *created (may be
// NULL) receives 1 for a new entry.
LHMapEntry *lhMapValidateEntry(LHMap *map, int *created, const void *key);
int lhMapPut(LHMap *map, const void *key, Value64 value);  // 1: new key, 0: value replaced
void lhMapSetValue(LHMap *map, LHMapEntry *entry, Value64 value);
int lhMapRemove(LHMap *map, const void *key);  // 1: removed, 0: absent
void lhMapRemoveEntry(LHMap *map, LHMapEntry *entry);
