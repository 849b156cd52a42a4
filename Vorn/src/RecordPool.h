#pragma once
// Record pools: the records of one kind that a world makes by the thousand (its industries,
// the structures that step, its trains) come from blocks of slots instead of one heap block
// each. Records made one after another lie next to one another in a block, so that a walk
// over them (the step list visits them in the order they were made) reads a few pages
// instead of one page each, and a loaded world makes them without a heap allocation each.
//
// A block marks its free slots in a bitmap and hands out the lowest; a block whose last
// record goes is freed through the hook that allocated it, so a pool holds no memory while
// none of its records lives. A pooled Disposable (disposablePoolNewL) names its block in its
// heapBlock and goes back to it when disposed, exactly where a plain one is freed. The pools
// are process-wide and may be used from any thread. Under the address sanitizer a free slot
// is poisoned, so a record used after its disposal is still caught.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Disposable.h"

struct RecordPoolBlock;

// Under the address sanitizer a pool gives every record a block of its own unless it is told
// otherwise (recordPoolBlockSlots): a record that leaks is then a block that no pool points
// to, and the leak checker reports it as it reports any other record; a shared block would
// stay reachable through its pool's open chain and hide the leak.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr uint32_t RECORD_POOL_DEFAULT_SLOTS = 1;
#else
inline constexpr uint32_t RECORD_POOL_DEFAULT_SLOTS = 0;
#endif

// No byte of the record is placed on a cache line's start (RecordPool::lineOffset).
inline constexpr uint32_t RECORD_POOL_ANY_LINE = 0xFFFFFFFFu;

struct RecordPool {
    uint32_t recordSize;                // bytes of one record
    uint32_t reserve = 0;               // slots the next block gets at least (recordPoolReserve)
    uint32_t live = 0;                  // records handed out and not yet released
    uint32_t blockSlots = RECORD_POOL_DEFAULT_SLOTS;  // 0: blocks grow with the pool; otherwise their size
    RecordPoolBlock *open = nullptr;    // blocks with a free slot, the newest first
    std::atomic_flag lock{};
    // RECORD_POOL_ANY_LINE, or the byte of the record (a multiple of 16) that starts a cache
    // line: the slots then lie an odd number of lines apart, every record's byte there on a
    // line's start, so that the 64 bytes from it that a walk reads of every record are one
    // line, not two, and those lines spread over all the caches' sets.
    // Set where the pool is defined, before its first record.
    uint32_t lineOffset = RECORD_POOL_ANY_LINE;
};

// Slots in one block: a new block holds as many records as the pool has live (at least 16),
// or as many as were reserved, and at most this many.
enum : uint32_t { RECORD_POOL_MAX_SLOTS = 4096, RECORD_POOL_MIN_SLOTS = 16 };

// A record's memory (16-byte aligned, as the last record in the slot left it) and its block,
// or null when no memory is left.
void *recordPoolTake(const char *func, const char *file, int32_t line, RecordPool *pool, RecordPoolBlock **block);
// Up to n records' memory and their blocks under one hold of the pool's lock, as n calls of
// recordPoolTake would give them; returns how many (fewer when memory ran out).
uint32_t recordPoolTakeMany(const char *func, const char *file, int32_t line, RecordPool *pool, uint32_t n,
                            void **records, RecordPoolBlock **blocks);
// A zeroed record's memory (16-byte aligned) and its block; raises EX_OUT_OF_MEMORY at the
// caller's place when no memory is left.
void *recordPoolAllocL(const char *func, const char *file, int32_t line, RecordPool *pool, RecordPoolBlock **block);
// Gives a record back to its block; the block goes when it held the last record.
void recordPoolRelease(RecordPoolBlock *block, void *record);
// The next block made holds at least count records (at most RECORD_POOL_MAX_SLOTS): a load
// that knows how many records of the kind it will make asks for them before the first. The
// blocks after it grow with the pool again.
void recordPoolReserve(RecordPool *pool, uint32_t count);
// Fixes the slots of the blocks made from now on (0: the growing size again); 1 gives every
// record a block of its own, for tests that fail allocations one by one.
void recordPoolBlockSlots(RecordPool *pool, uint32_t slots);

// A constructor in the generated pattern of disposableNewL, with the record from a pool: on
// success the record's heapBlock names its block; when the initialiser raises, the record is
// disposed if its Disposable was initialised, else simply given back.
struct RecordPoolPending {
    void *record;
    RecordPoolBlock *block;
};
void disposablePoolConstructFailed(void *pending);

template <class T, class Init>
T *disposablePoolNewL(RecordPool *pool, const char *func, const char *file, int32_t line, Init &&init) {
    static const char VORN_SRC[] = "src/RecordPool";
    RecordPoolPending pending{nullptr, nullptr};
    T *obj = static_cast<T *>(recordPoolAllocL(func, file, line, pool, &pending.block));
    pending.record = obj;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0xFFFFFFFFu, &pending, disposablePoolConstructFailed);
        init(obj);
    END_TRY_NO_CATCH
    auto *d = reinterpret_cast<Disposable *>(obj);
    d->heapBlock = pending.block;
    d->pooled = 1;
    return obj;
}
