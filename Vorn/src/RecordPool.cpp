#include "Vorn/src/RecordPool.h"

#include <cstring>

#include "Vorn/src/SpinLock.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SLOT_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define SLOT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define SLOT_POISON(p, n) ((void)(p), (void)(n))
#define SLOT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

static const char VORN_SRC[] = "src/RecordPool";

// A block: its header, the bitmap of free slots (a set bit: free), then the slots from the
// next cache line on.
struct RecordPoolBlock {
    RecordPoolBlock *previous, *next;  // the pool's open chain: blocks with a free slot
    RecordPool *pool;
    uint8_t *slots;
    OFreeFn release;                   // the hook that frees this block
    uint32_t stride;                   // bytes from one slot to the next
    uint32_t capacity;                 // slots
    uint32_t used;                     // slots handed out
    uint32_t hint;                     // no free slot in the bitmap's words before this one
    uint8_t open;                      // 1 while in the open chain
    uint64_t free[1];                  // capacity / 64 words, rounded up
};


static void linkOpen(RecordPool *pool, RecordPoolBlock *b) {
    b->previous = nullptr;
    b->next = pool->open;
    if (pool->open) pool->open->previous = b;
    pool->open = b;
    b->open = 1;
}

static void unlinkOpen(RecordPool *pool, RecordPoolBlock *b) {
    if (b->previous) b->previous->next = b->next;
    else pool->open = b->next;
    if (b->next) b->next->previous = b->previous;
    b->previous = b->next = nullptr;
    b->open = 0;
}

static uint32_t nextBlockSlots(const RecordPool *pool) {
    if (pool->blockSlots) return pool->blockSlots;
    uint32_t slots = pool->live > pool->reserve ? pool->live : pool->reserve;
    if (slots < RECORD_POOL_MIN_SLOTS) slots = RECORD_POOL_MIN_SLOTS;
    return slots > RECORD_POOL_MAX_SLOTS ? uint32_t(RECORD_POOL_MAX_SLOTS) : slots;
}

// A new block in the open chain, or null when memory ran out.
static RecordPoolBlock *newBlock(const char *func, const char *file, int32_t line, RecordPool *pool) {
    uint32_t slots = nextBlockSlots(pool);
    uint32_t words = (slots + 63) / 64;
    uint32_t stride = (pool->recordSize + 15) & ~15u;
#if defined(__SANITIZE_ADDRESS__)
    stride += 16;  // a poisoned gap after every record, so that running over its end is caught
#endif
    // A lined pool's slots: an odd number of lines apart, the first one lead bytes past a
    // line's start so that its byte lineOffset starts the next. (At an even number of lines
    // the lines a walk reads, one a record, would fall in every second, fourth or eighth set
    // of the caches only, and push one another out long before the caches are full.)
    size_t lead = 0;
    if (pool->lineOffset != RECORD_POOL_ANY_LINE) {
        stride = (stride + 63) & ~63u;
        if (stride / 64 % 2 == 0) stride += 64;
        lead = (64 - pool->lineOffset % 64) % 64;
    }
    size_t head = offsetof(RecordPoolBlock, free) + size_t(words) * sizeof(uint64_t);
    size_t bytes = head + 64 + lead + size_t(slots) * stride;
    auto *b = static_cast<RecordPoolBlock *>(omalloc(func, file, line, bytes));
    if (!b) return nullptr;
    pool->reserve = 0;
    uintptr_t first = ((reinterpret_cast<uintptr_t>(b) + head + 63) & ~uintptr_t(63)) + lead;
    b->slots = reinterpret_cast<uint8_t *>(first);
    b->pool = pool;
    b->release = ofree;
    b->stride = stride;
    b->capacity = slots;
    b->used = 0;
    b->hint = 0;
    for (uint32_t w = 0; w < words; w++)
        b->free[w] = slots >= 64 * (w + 1) ? ~uint64_t(0) : (uint64_t(1) << (slots % 64)) - 1;
    SLOT_POISON(b->slots, size_t(slots) * stride);
    linkOpen(pool, b);
    return b;
}

// A record's memory and its block, or null when memory ran out; the caller holds the lock.
static uint8_t *takeLocked(const char *func, const char *file, int32_t line, RecordPool *pool, RecordPoolBlock **block) {
    // One slot a block: every record an allocation of its own, whatever blocks are open.
    RecordPoolBlock *b = pool->blockSlots == 1 ? nullptr : pool->open;
    if (!b) b = newBlock(func, file, line, pool);
    if (!b) return nullptr;
    uint32_t w = b->hint;
    while (!b->free[w]) w++;  // an open block has a free slot at or after its hint
    b->hint = w;
    uint32_t bit = uint32_t(__builtin_ctzll(b->free[w]));
    b->free[w] &= b->free[w] - 1;
    uint8_t *record = b->slots + size_t(w * 64 + bit) * b->stride;
    if (++b->used == b->capacity) unlinkOpen(pool, b);
    pool->live++;
    *block = b;
    return record;
}

void *recordPoolTake(const char *func, const char *file, int32_t line, RecordPool *pool, RecordPoolBlock **block) {
    uint8_t *record;
    {
        SpinLockGuard lock(&pool->lock);
        record = takeLocked(func, file, line, pool, block);
    }
    if (record) SLOT_UNPOISON(record, pool->recordSize);
    return record;
}

uint32_t recordPoolTakeMany(const char *func, const char *file, int32_t line, RecordPool *pool, uint32_t n,
                            void **records, RecordPoolBlock **blocks) {
    uint32_t taken = 0;
    {
        SpinLockGuard lock(&pool->lock);
        // The lowest free slots one after another, as takeLocked gives them, but a bitmap
        // word's at a time.
        while (taken < n) {
            RecordPoolBlock *b = pool->blockSlots == 1 ? nullptr : pool->open;
            if (!b) b = newBlock(func, file, line, pool);
            if (!b) break;
            uint32_t w = b->hint;
            while (!b->free[w]) w++;
            b->hint = w;
            uint64_t bits = b->free[w];
            uint8_t *base = b->slots + size_t(w) * 64 * b->stride;
            uint32_t first = taken;
            for (; bits && taken < n; taken++) {
                records[taken] = base + size_t(__builtin_ctzll(bits)) * b->stride;
                blocks[taken] = b;
                bits &= bits - 1;
            }
            b->free[w] = bits;
            b->used += taken - first;
            pool->live += taken - first;
            if (b->used == b->capacity) unlinkOpen(pool, b);
        }
    }
    for (uint32_t i = 0; i < taken; i++) SLOT_UNPOISON(records[i], pool->recordSize);
    return taken;
}

void *recordPoolAllocL(const char *func, const char *file, int32_t line, RecordPool *pool, RecordPoolBlock **block) {
    void *record = recordPoolTake(func, file, line, pool, block);
    if (!record) exceptionThrow(func, file, line, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    std::memset(record, 0, pool->recordSize);
    return record;
}

void recordPoolRelease(RecordPoolBlock *b, void *record) {
    RecordPool *pool = b->pool;
    SpinLockGuard lock(&pool->lock);
    auto index = uint32_t((static_cast<uint8_t *>(record) - b->slots) / b->stride);
    SLOT_POISON(record, b->stride);
    b->free[index / 64] |= uint64_t(1) << (index % 64);
    if (index / 64 < b->hint) b->hint = index / 64;
    b->used--;
    pool->live--;
    if (!b->open) linkOpen(pool, b);
    if (b->used == 0) {
        unlinkOpen(pool, b);
        SLOT_UNPOISON(b->slots, size_t(b->capacity) * b->stride);
        b->release("recordPoolRelease", VORN_SRC, __LINE__, b);
    }
}

void recordPoolReserve(RecordPool *pool, uint32_t count) {
    SpinLockGuard lock(&pool->lock);
    pool->reserve = count > RECORD_POOL_MAX_SLOTS ? uint32_t(RECORD_POOL_MAX_SLOTS) : count;
}

void recordPoolBlockSlots(RecordPool *pool, uint32_t slots) {
    SpinLockGuard lock(&pool->lock);
    pool->blockSlots = slots > RECORD_POOL_MAX_SLOTS ? uint32_t(RECORD_POOL_MAX_SLOTS) : slots;
}

void disposablePoolConstructFailed(void *p) {
    auto *pending = static_cast<RecordPoolPending *>(p);
    auto *d = static_cast<Disposable *>(pending->record);
    if (d->disposing || !d->listeners.entries) {
        // Never initialised, or the initialiser disposed the record itself before raising
        // (its heapBlock was not set yet): the slot is still ours to give back.
        recordPoolRelease(pending->block, d);
        return;
    }
    d->heapBlock = pending->block;
    d->pooled = 1;
    dispose(d);
}
