/*
 * Keeps a growable array of fixed-size elements in one heap block that grows only by doubling or
 * to the size asked for. Every insertion goes through insertElements, which makes room with
 * ensureRoom, shifts the tail up with memmove and fills the gap; every removal goes through
 * removeElements, which shifts the tail down. After each insertion, removal or clear, the onChange
 * callback, if set, is told what changed. pListTail and pListAdded split an append into two calls:
 * reserve room and get the free space, write the elements, then commit the count.
 */
#include "Vorn/src/ds/PList.h"

#include <cstdlib>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/ds/PList";

// Removal copies up to this many bytes go on the stack.
enum { REMOVED_ON_STACK = 1024 };

// max(2 x capacity, need), within what the 32-bit fields can hold.
static uint32_t grownCapacity(uint32_t capacity, uint64_t need) {
    if (need > UINT32_MAX) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    uint64_t c = uint64_t(capacity) * 2;
    if (c < need) c = need;
    if (c > UINT32_MAX) c = UINT32_MAX;
    return uint32_t(c);
}

// Byte size of n elements; it throws when the product would overflow size_t rather than allocating
// a wrapped-around size.
static size_t elementBytes(const PList *list, uint32_t n) {
    if (list->elementSize && n > SIZE_MAX / list->elementSize) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return size_t(n) * list->elementSize;
}

static inline uint8_t *at(const PList *list, uint32_t index) {
    return list->data + size_t(index) * list->elementSize;
}

void pListInit(PList *list, uint32_t capacity, uint32_t elementSize) {
    if (capacity == 0) THROW(EX_ILLEGAL, "Invalid capacity %zu", size_t(capacity));
    if (elementSize == 0) THROW(EX_ILLEGAL, "Invalid element size %zu", size_t(elementSize));
    list->elementSize = elementSize;
    list->data = static_cast<uint8_t *>(OMALLOC(elementBytes(list, capacity)));
    list->capacity = capacity;
    list->count = 0;
    list->onChange = nullptr;
}

static void freeBlock(void *block) { OFREE(block); }

// Unlike pListInit, a capacity of 0 gives NULL here instead of an exception; the finalizer frees
// the record again if pListInit throws, for example on an element size of 0.
PList *pListNew(uint32_t capacity, uint32_t elementSize) {
    if (capacity == 0) return nullptr;
    auto *list = static_cast<PList *>(OMALLOC(sizeof(PList)));
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, list, freeBlock);
        pListInit(list, capacity, elementSize);
    END_TRY_NO_CATCH
    return list;
}

// Leaves the record as an empty list with no block and capacity 0; the caller now owns the
// returned block.
void *pListUninitAndGet(PList *list) {
    void *data = list->data;
    list->data = nullptr;
    list->capacity = 0;
    list->count = 0;
    return data;
}

void pListUninit(PList *list) { OFREE(pListUninitAndGet(list)); }

void *pListDelAndGet(PList *list) {
    if (!list) return nullptr;
    void *data = pListUninitAndGet(list);
    OFREE(list);
    return data;
}

void pListDel(PList *list) {
    if (!list) return;
    OFREE(pListDelAndGet(list));
}

// The bytes stay in the block and the capacity is kept, so the callback can still read the old
// elements through data.
void pListClear(PList *list) {
    uint32_t old = list->count;
    list->count = 0;
    if (list->onChange) list->onChange(list, 0, old, list->data, 0);
}

void pListSetCapacity(PList *list, uint32_t capacity) {
    if (capacity == 0) THROW(EX_ILLEGAL, "Invalid capacity %zu", size_t(capacity));
    if (capacity < list->count)
        THROW(EX_ILLEGAL, "Capacity less than size: %zu/%zu", size_t(capacity), size_t(list->count));
    list->data = static_cast<uint8_t *>(OREALLOC(list->data, elementBytes(list, capacity)));
    list->capacity = capacity;
}

static void ensureRoom(PList *list, uint64_t need) {
    if (list->capacity < need) pListSetCapacity(list, grownCapacity(list->capacity, need));
}

void pListEnsureCapacity(PList *list, uint32_t n) { ensureRoom(list, n); }

void *pListTail(PList *list, uint32_t n) {
    // The sum is taken in 64 bits so that count plus n cannot wrap past UINT32_MAX and skip the
    // growth.
    ensureRoom(list, uint64_t(list->count) + n);
    return at(list, list->count);
}

void pListAdded(PList *list, uint32_t n) {
    // Only the capacity is checked: the caller must already have written the n elements at the old
    // end, where pListTail pointed.
    if (uint64_t(list->count) + n > list->capacity)
        THROW(EX_ILLEGAL, "Index out of bounds: %zu+%zu/%zu", size_t(list->count), size_t(n), size_t(list->capacity));
    uint32_t first = list->count;
    list->count += n;
    if (list->onChange) list->onChange(list, first, 0, nullptr, n);
}

// Opens a gap of n elements at index and fills it. The source is either outside the
// list (external) or the byte range starting at srcOffset of the list's own elements as
// they stood before the call; in that case the part of the range below the gap is copied
// from its old place and the part at or above it from where it moved to.
static void insertElements(PList *list, uint32_t index, uint32_t n, const void *external, size_t srcOffset) {
    ensureRoom(list, uint64_t(list->count) + n);
    size_t es = list->elementSize;
    size_t gap = size_t(index) * es;
    size_t len = size_t(n) * es;
    // The move never writes over the gap's own bytes, so afterwards the gap still holds the
    // elements that stood there before.
    std::memmove(list->data + gap + len, list->data + gap, size_t(list->count - index) * es);
    if (external) {
        std::memcpy(list->data + gap, external, len);
    } else if (srcOffset != gap) {
        // Example with one-byte elements: in abcdef, copying the three at offset 1 (bcd) to index
        // 2 gives gap 2 and len 3; after the move cdef sits at 5 to 8, below is 1 so b comes from
        // its old place, and the other two bytes come from offset 1+1+3=5, the moved cd, giving
        // abbcdcdef.
        size_t below = srcOffset < gap ? (gap - srcOffset < len ? gap - srcOffset : len) : 0;
        if (below) std::memcpy(list->data + gap, list->data + srcOffset, below);
        if (len > below) std::memcpy(list->data + gap + below, list->data + srcOffset + below + len, len - below);
    }
    list->count += n;
    if (list->onChange) list->onChange(list, index, 0, nullptr, n);
}

void pListInsertV(PList *list, uint32_t index, uint32_t n, const void *elements) {
    if (index > list->count) THROW(EX_ILLEGAL, "Index %zu is past the end of the list", size_t(index));
    auto src = reinterpret_cast<uintptr_t>(elements), base = reinterpret_cast<uintptr_t>(list->data);
    size_t used = size_t(list->count) * list->elementSize;
    // Elements taken from the list itself must survive the growth and the move.
    if (n && list->data && src >= base && src - base < used) {
        size_t offset = size_t(src - base);
        // The whole run of n elements must lie inside the used part; elementBytes also throws if n
        // elements would overflow size_t.
        if (elementBytes(list, n) > used - offset)
            THROW(EX_ILLEGAL, "Index out of bounds: %zu+%zu/%zu", offset / list->elementSize, size_t(n),
                  size_t(list->count));
        insertElements(list, index, n, nullptr, offset);
    } else {
        insertElements(list, index, n, elements, 0);
    }
}

void pListAddV(PList *list, uint32_t n, const void *elements) { pListInsertV(list, list->count, n, elements); }

void pListDuplicate(PList *list, uint32_t dstIndex, uint32_t srcIndex, uint32_t n) {
    if (dstIndex > list->count) THROW(EX_ILLEGAL, "Index %zu is past the end of the list", size_t(dstIndex));
    if (uint64_t(srcIndex) + n > list->count)
        THROW(EX_ILLEGAL, "Index out of bounds: %zu+%zu/%zu", size_t(srcIndex), size_t(n), size_t(list->count));
    // Passing an offset instead of a pointer lets insertElements find the source again after a
    // reallocation.
    insertElements(list, dstIndex, n, nullptr, size_t(srcIndex) * list->elementSize);
}

static void systemFree(void *block) { std::free(block); }

static void removeElements(PList *list, uint32_t index, uint32_t n) {
    size_t es = list->elementSize;
    size_t bytes = size_t(n) * es;
    uint8_t *first = at(list, index);
    size_t tail = size_t(list->count - index - n) * es;
    if (!list->onChange) {
        std::memmove(first, first + bytes, tail);
        list->count -= n;
        return;
    }
    alignas(16) uint8_t onStack[REMOVED_ON_STACK];
    TRY
        uint8_t *copy = onStack;
        // Above the stack buffer the copy comes from malloc and is registered with a finalizer
        // that frees it.
        if (bytes > sizeof onStack) {
            copy = static_cast<uint8_t *>(std::malloc(bytes));
            if (!copy) THROW(EX_OUT_OF_MEMORY, "Out of memory");
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, 0, copy, systemFree);
        }
        // The removed elements are saved before the tail moves over them, so the callback sees
        // them while count already reflects the removal.
        std::memcpy(copy, first, bytes);
        std::memmove(first, first + bytes, tail);
        list->count -= n;
        list->onChange(list, index, n, copy, 0);
    END_TRY_NO_CATCH
}

void pListRemove(PList *list, uint32_t index) {
    if (index >= list->count)
        THROW(EX_ILLEGAL, "Index out of bounds: %zu/%zu", size_t(index), size_t(list->count));
    removeElements(list, index, 1);
}

void pListRemoveN(PList *list, uint32_t index, uint32_t n) {
    if (uint64_t(index) + n > list->count)
        THROW(EX_ILLEGAL, "Index out of bounds: %zu+%zu/%zu", size_t(index), size_t(n), size_t(list->count));
    removeElements(list, index, n);
}

void pListNullify(PList *list, uint32_t index) {
    if (index >= list->count)
        THROW(EX_ILLEGAL, "Index out of bounds: %zu/%zu", size_t(index), size_t(list->count));
    // Zeroes the element's bytes in place; count stays the same and onChange is not called.
    std::memset(at(list, index), 0, list->elementSize);
}

// Returns the first index whose bytes all equal element's; int64_t holds every uint32_t index as
// well as -1.
int64_t pListIndexOf(const PList *list, const void *element) {
    for (uint32_t i = 0; i < list->count; i++)
        if (std::memcmp(at(list, i), element, list->elementSize) == 0) return i;
    return -1;
}
