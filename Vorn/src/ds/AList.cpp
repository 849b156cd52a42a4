/*
 * Keeps AList's slots in one omalloc block. Every growth passes through grownCapacity and
 * slotBytes, which keep the capacity within 32 bits and refuse byte counts that size_t cannot
 * hold, before aListSetCapacity reallocates. Add, insert, remove and clear update count first and
 * then call onChange, so the callback sees the list after the change. The index searches scan from
 * the front and stop at the first match.
 */
#include "Vorn/src/ds/AList.h"

#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/ds/AList";

// max(2 x capacity, need), within what the 32-bit fields and the address space can hold.
static uint32_t grownCapacity(uint32_t capacity, uint64_t need) {
    // need is 64-bit, so a count of UINT32_MAX plus one arrives intact and raises instead of
    // wrapping. Capacity 4 with need 5 gives 8. Capacity 3000000000 with need 3000000001 would
    // double past UINT32_MAX, so it is held at UINT32_MAX.
    if (need > UINT32_MAX) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    uint64_t c = uint64_t(capacity) * 2;
    if (c < need) c = need;
    if (c > UINT32_MAX) c = UINT32_MAX;
    return uint32_t(c);
}

static size_t slotBytes(uint32_t capacity) {
    // With a 32-bit size_t, more than SIZE_MAX / 8 slots would overflow the byte count. That case
    // raises instead of allocating a short block.
    if (capacity > SIZE_MAX / sizeof(Value64)) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return size_t(capacity) * sizeof(Value64);
}

void aListInit(AList *list, uint32_t capacity) {
    if (capacity == 0) THROW(EX_ILLEGAL, "Invalid capacity %zu", size_t(capacity));
    list->data = static_cast<Value64 *>(OMALLOC(slotBytes(capacity)));
    list->capacity = capacity;
    list->count = 0;
    list->onChange = nullptr;
}

static void freeBlock(void *block) { OFREE(block); }

AList *aListNew(uint32_t capacity) {
    auto *list = static_cast<AList *>(OMALLOC(sizeof(AList)));
    // Registers the record with freeBlock for any exception, so if aListInit raises (capacity 0 or
    // no memory) the record is not kept.
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, list, freeBlock);
        aListInit(list, capacity);
    END_TRY_NO_CATCH
    return list;
}

void aListUninit(AList *list) {
    // Leaves the record at capacity 0 with no block, so aListInit must run again before the list
    // is reused. onChange is left as it was.
    OFREE(list->data);
    list->data = nullptr;
    list->capacity = 0;
    list->count = 0;
}

void aListDel(AList *list) {
    if (!list) return;
    aListUninit(list);
    OFREE(list);
}

void aListClear(AList *list) {
    uint32_t old = list->count;
    // count is reset before the callback runs, but the block still holds the old values, which the
    // callback reads as (0, old).
    list->count = 0;
    if (list->onChange) list->onChange(list, 0, old, list->data, 0);
}

void aListSetCapacity(AList *list, uint32_t capacity) {
    if (capacity == 0) THROW(EX_ILLEGAL, "Invalid capacity %zu", size_t(capacity));
    if (capacity < list->count)
        THROW(EX_ILLEGAL, "Capacity less than size: %zu/%zu", size_t(capacity), size_t(list->count));
    // The checks above raise before reallocating, so the list is unchanged when they fire.
    // Shrinking is allowed down to count.
    list->data = static_cast<Value64 *>(OREALLOC(list->data, slotBytes(capacity)));
    list->capacity = capacity;
}

void aListEnsureCapacity(AList *list, uint32_t n) {
    // Grows to n or to double the current capacity, whichever is larger, so a series of calls each
    // asking for one more slot does not reallocate every time.
    if (list->capacity < n) aListSetCapacity(list, grownCapacity(list->capacity, n));
}

static void makeRoomForOne(AList *list) {
    // count + 1 is computed in 64 bits, so a list already holding UINT32_MAX values raises rather
    // than wrapping.
    if (list->count >= list->capacity)
        aListSetCapacity(list, grownCapacity(list->capacity, uint64_t(list->count) + 1));
}

uint32_t aListAdd(AList *list, Value64 value) {
    makeRoomForOne(list);
    uint32_t index = list->count;
    list->data[index] = value;
    list->count = index + 1;
    if (list->onChange) list->onChange(list, index, 0, nullptr, 1);
    return index;
}

void aListInsert(AList *list, uint32_t index, Value64 value) {
    // index equal to count is allowed and appends.
    if (index > list->count) THROW(EX_ILLEGAL, "Index %zu is past the end of the list", size_t(index));
    makeRoomForOne(list);
    // Shifts count - index slots up by one; makeRoomForOne has already made sure the slot past the
    // end exists.
    std::memmove(list->data + index + 1, list->data + index, size_t(list->count - index) * sizeof(Value64));
    list->data[index] = value;
    list->count++;
    if (list->onChange) list->onChange(list, index, 0, nullptr, 1);
}

Value64 aListRemove(AList *list, uint32_t index) {
    if (index >= list->count)
        THROW(EX_ILLEGAL, "Index out of bounds: %zu/%zu", size_t(index), size_t(list->count));
    // The value is copied out before the later slots close over it, and onChange gets a pointer to
    // this local copy.
    Value64 removed = list->data[index];
    std::memmove(list->data + index, list->data + index + 1, size_t(list->count - index - 1) * sizeof(Value64));
    list->count--;
    if (list->onChange) list->onChange(list, index, 1, &removed, 0);
    return removed;
}

// Compares only the pointer member; aListIndexOfI compares the integer member. The int64_t result
// holds every uint32_t index as well as -1.
int64_t aListIndexOfV(const AList *list, const void *pointer) {
    for (uint32_t i = 0; i < list->count; i++)
        if (list->data[i].p == pointer) return i;
    return -1;
}

int64_t aListIndexOfI(const AList *list, int64_t integer) {
    for (uint32_t i = 0; i < list->count; i++)
        if (list->data[i].i == integer) return i;
    return -1;
}

// Compares with ==, so 0.0 and -0.0 match each other.
int64_t aListIndexOfF(const AList *list, double number) {
    for (uint32_t i = 0; i < list->count; i++)
        if (list->data[i].f == number) return i;
    return -1;
}
