#pragma once
// PList: a growable array of elements whose size is fixed when the list is initialised,
// copied in and out by value (bytes of a buffer, vertices, records).
//
// The record lives in the caller's storage (pListInit/pListUninit) or is allocated
// (pListNew/pListDel). Indexes and counts are unsigned 32-bit; a search that finds
// nothing returns -1. Growth at least doubles the capacity; nothing shrinks it but
// pListSetCapacity. A failed growth leaves the list as it was.
#include <cstddef>
#include <cstdint>

struct PList;

// Told about every change, after it happened: an insertion gives (first new index, 0,
// NULL, number added); a removal (first removed index, number removed, a copy of the
// removed elements that lives during the call, 0); a clear (0, old count, the data block
// still holding the old elements, 0). Removal copies of up to 1024 bytes are made on the
// stack, larger ones with the system allocator.
typedef void (*PListChangeFn)(PList *list, uint32_t index, uint32_t removedCount, const void *removed,
                              uint32_t addedCount);

struct PList {
    uint8_t *data;          // count x elementSize bytes in use
    uint32_t capacity;      // elements allocated, at least 1
    uint32_t count;
    uint32_t elementSize;
    PListChangeFn onChange; // NULL after initialisation; the owner sets it
};

void pListInit(PList *list, uint32_t capacity, uint32_t elementSize);
PList *pListNew(uint32_t capacity, uint32_t elementSize);  // NULL for capacity 0
void pListUninit(PList *list);
void pListDel(PList *list);
// Hand the data block to the caller, who frees it with ofree.
void *pListUninitAndGet(PList *list);
void *pListDelAndGet(PList *list);
void pListClear(PList *list);
void pListSetCapacity(PList *list, uint32_t capacity);
void pListEnsureCapacity(PList *list, uint32_t n);
// Room for n more elements; returns the first free element (count unchanged). Write the
// elements there, then call pListAdded.
void *pListTail(PList *list, uint32_t n);
void pListAdded(PList *list, uint32_t n);
// elements may point into the list itself.
void pListInsertV(PList *list, uint32_t index, uint32_t n, const void *elements);
void pListAddV(PList *list, uint32_t n, const void *elements);
// Inserts at dstIndex a copy of the n elements that stood at srcIndex before the call.
void pListDuplicate(PList *list, uint32_t dstIndex, uint32_t srcIndex, uint32_t n);
void pListRemove(PList *list, uint32_t index);
void pListRemoveN(PList *list, uint32_t index, uint32_t n);
void pListNullify(PList *list, uint32_t index);
int64_t pListIndexOf(const PList *list, const void *element);
