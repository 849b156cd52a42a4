#pragma once
// AList: a growable array of 8-byte slots, each an integer, a pointer or a double.
//
// The record lives in the caller's storage (aListInit/aListUninit) or is allocated
// (aListNew/aListDel). Indexes and counts are unsigned 32-bit; a search that finds
// nothing returns -1. Adding to a full list doubles its capacity; nothing shrinks it but
// aListSetCapacity.
#include <cstddef>
#include <cstdint>

// One 8-byte value: an integer, a pointer or a double. Also the value of LHMap and BinTree.
union Value64 {
    int64_t i;
    uint64_t u;
    double f;
    void *p;
};
static_assert(sizeof(Value64) == 8, "values are 8 bytes");

inline Value64 value64I(int64_t i) {
    Value64 v;
    v.i = i;
    return v;
}
inline Value64 value64F(double f) {
    Value64 v;
    v.f = f;
    return v;
}
inline Value64 value64P(const void *p) {
    Value64 v;
    v.u = 0;
    v.p = const_cast<void *>(p);
    return v;
}

struct AList;

// Told about every change, after it happened: an insertion gives (first new index, 0,
// NULL, number added); a removal (first removed index, number removed, a copy of the
// removed values that lives during the call, 0); a clear (0, old count, the data block
// still holding the old values, 0).
typedef void (*AListChangeFn)(AList *list, uint32_t index, uint32_t removedCount, const Value64 *removed,
                              uint32_t addedCount);

struct AList {
    Value64 *data;
    uint32_t capacity;  // at least 1
    uint32_t count;
    AListChangeFn onChange;  // NULL after initialisation; the owner sets it
};

void aListInit(AList *list, uint32_t capacity);
AList *aListNew(uint32_t capacity);
void aListUninit(AList *list);
void aListDel(AList *list);
void aListClear(AList *list);
void aListSetCapacity(AList *list, uint32_t capacity);
void aListEnsureCapacity(AList *list, uint32_t n);
uint32_t aListAdd(AList *list, Value64 value);
void aListInsert(AList *list, uint32_t index, Value64 value);
Value64 aListRemove(AList *list, uint32_t index);
int64_t aListIndexOfV(const AList *list, const void *pointer);
int64_t aListIndexOfI(const AList *list, int64_t integer);
int64_t aListIndexOfF(const AList *list, double number);  // NaN never matches
