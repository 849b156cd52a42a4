/*
 * Holds the four allocation hooks, which begin as plain malloc-based allocators that place each
 * block on a 16-byte boundary and store its offset just before it. initMemoryAllocationRecorder
 * swaps all four for recorder versions. These use the same layout helpers but also keep one record
 * per live block in a hash table of doubly linked lists, keyed by block address and guarded by a
 * mutex, so printMemoryAllocationRecords can list unfreed blocks with their owners' locations. The
 * L forms call whichever hooks are current and raise out of memory at the caller's location.
 */
#include "Vorn/src/Memory.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Vorn/src/Exception.h"

static const char VORN_SRC[] = "src/Memory";

// A handed-out block lies 1 to 16 bytes past the raw block; the 32-bit word just before
// it holds that distance.
static inline void *alignRaw(void *raw) {
    uintptr_t r = reinterpret_cast<uintptr_t>(raw);
    // Rounds raw+16 down to 16, so the distance is 1 to 16. Raw 0x1008 gives 0x1010 (distance 8),
    // and raw 0x1000 gives 0x1010 (distance 16).
    uintptr_t a = (r + 16) & ~uintptr_t(15);
    uint32_t distance = uint32_t(a - r);
    std::memcpy(reinterpret_cast<void *>(a - 4), &distance, 4);
    return reinterpret_cast<void *>(a);
}

static inline uint32_t blockDistance(void *block) {
    uint32_t distance;
    std::memcpy(&distance, static_cast<char *>(block) - 4, 4);
    return distance;
}

static inline void *rawOf(void *block) { return static_cast<char *>(block) - blockDistance(block); }

static void *plainAlloc(size_t size, bool zero) {
    // Rejects sizes where size + 16 would wrap around, returning null.
    if (size > SIZE_MAX - 16) return nullptr;
    // calloc zeroes the whole raw block, padding included.
    void *raw = zero ? std::calloc(1, size + 16) : std::malloc(size + 16);
    return raw ? alignRaw(raw) : nullptr;
}

// Resizes an aligned block, keeping its contents and alignment. NULL leaves it valid.
static void *plainResize(void *block, size_t size) {
    if (size > SIZE_MAX - 16) return nullptr;
    void *oldRaw = rawOf(block);
    uint32_t oldDistance = blockDistance(block);
    void *raw = std::realloc(oldRaw, size + 16);
    if (!raw) return nullptr;
    // Same raw address means the same alignment distance, so the block and its stored distance
    // stand as they are.
    if (raw == oldRaw) return block;
    uintptr_t r = reinterpret_cast<uintptr_t>(raw);
    uintptr_t a = (r + 16) & ~uintptr_t(15);
    uint32_t distance = uint32_t(a - r);
    // realloc keeps the data at raw + oldDistance. If the new raw address needs another distance,
    // the data is shifted: with old distance 8 and new raw 0x2000 (distance 16), data at 0x2008
    // moves to 0x2010.
    if (distance != oldDistance) {
        // realloc moved min(old size, size) bytes from the old distance; bring them to the
        // new one. The old block held at most `size` useful bytes after the resize.
        std::memmove(reinterpret_cast<void *>(a), static_cast<char *>(raw) + oldDistance, size);
    }
    std::memcpy(reinterpret_cast<void *>(a - 4), &distance, 4);
    return reinterpret_cast<void *>(a);
}

static void *plainMalloc(const char *, const char *, int32_t, size_t size) { return plainAlloc(size, false); }
static void *plainCalloc(const char *, const char *, int32_t, size_t size) { return plainAlloc(size, true); }

static void *plainRealloc(const char *, const char *, int32_t, void *block, size_t size) {
    // A null block means a fresh allocation, and size 0 frees the block and returns null.
    if (!block) return plainAlloc(size, false);
    if (size == 0) {
        std::free(rawOf(block));
        return nullptr;
    }
    return plainResize(block, size);
}

static void plainFree(const char *, const char *, int32_t, void *block) {
    if (block) std::free(rawOf(block));
}

// The hooks start as the plain versions and change only in initMemoryAllocationRecorder.
OMallocFn omalloc = plainMalloc;
OCallocFn ocalloc = plainCalloc;
OReallocFn orealloc = plainRealloc;
OFreeFn ofree = plainFree;

// ---------------------------------------------------------------- recorder

MemoryAllocationRecord **memoryAllocationTable = nullptr;
uint32_t memoryAllocationTableSize = 0;
void *memoryAllocationMutex = nullptr;

// Valid only once initMemoryAllocationRecorder has stored the mutex, and the recorder hooks are
// installed only after that.
static std::mutex &recorderMutex() { return *static_cast<std::mutex *>(memoryAllocationMutex); }

static inline uint32_t bucketOf(void *block) {
    // Buckets by address modulo the bucket count: block 0x1010 (4112) with 7 buckets lands in
    // bucket 3.
    return uint32_t(reinterpret_cast<uintptr_t>(block) % memoryAllocationTableSize);
}

static void pushRecord(MemoryAllocationRecord *rec) {
    // The new record goes to the head of its bucket's list, and the caller must hold the recorder
    // mutex.
    uint32_t b = bucketOf(rec->block);
    rec->previous = nullptr;
    rec->next = memoryAllocationTable[b];
    if (rec->next) rec->next->previous = rec;
    memoryAllocationTable[b] = rec;
}

static void unlinkRecord(MemoryAllocationRecord *rec, uint32_t bucket) {
    // A record with no previous is the bucket's head, which is why the bucket is passed in.
    if (rec->previous) rec->previous->next = rec->next;
    else memoryAllocationTable[bucket] = rec->next;
    if (rec->next) rec->next->previous = rec->previous;
}

static MemoryAllocationRecord *findRecord(void *block) {
    for (MemoryAllocationRecord *r = memoryAllocationTable[bucketOf(block)]; r; r = r->next)
        if (r->block == block) return r;
    return nullptr;
}

static void *recordAlloc(const char *recFunc, const char *func, const char *file, int32_t line, size_t size,
                         bool zero) {
    // The record comes from std::malloc rather than the hooks, so records never record themselves.
    // A failed record raises EX_RECORDER, while a failed block frees the record and returns null.
    auto *rec = static_cast<MemoryAllocationRecord *>(std::malloc(sizeof(MemoryAllocationRecord)));
    if (!rec)
        exceptionThrow(recFunc, VORN_SRC, __LINE__, false, EX_RECORDER, 0,
                       "Failed to create memory allocation record in %s(%s:%i)", func, file, line);
    void *block = plainAlloc(size, zero);
    if (!block) {
        std::free(rec);
        return nullptr;
    }
    rec->function = func;
    rec->file = file;
    rec->line = line;
    rec->block = block;
    {
        // The lock covers only the list update; the allocations happen outside it.
        std::lock_guard<std::mutex> lock(recorderMutex());
        pushRecord(rec);
    }
    return block;
}

static void *mallocRecorder(const char *func, const char *file, int32_t line, size_t size) {
    return recordAlloc("mallocRecorder", func, file, line, size, false);
}

static void *callocRecorder(const char *func, const char *file, int32_t line, size_t size) {
    return recordAlloc("callocRecorder", func, file, line, size, true);
}

static void freeRecorder(const char *func, const char *file, int32_t line, void *block) {
    // Null is ignored. A block with no record reaches the EX_PROGRAMMING raise after the lock is
    // released.
    if (!block) return;
    {
        std::lock_guard<std::mutex> lock(recorderMutex());
        MemoryAllocationRecord *rec = findRecord(block);
        if (rec) {
            unlinkRecord(rec, bucketOf(block));
            std::free(rawOf(block));
            std::free(rec);
            return;
        }
    }
    exceptionThrow("freeRecorder", VORN_SRC, __LINE__, false, EX_PROGRAMMING, 0,
                   "Freeing invalid object %p in %s(%s:%i)", block, func, file, line);
}

static void *reallocRecorder(const char *func, const char *file, int32_t line, void *block, size_t size) {
    if (block) {
        std::unique_lock<std::mutex> lock(recorderMutex());
        MemoryAllocationRecord *rec = findRecord(block);
        if (rec) {
            uint32_t oldBucket = bucketOf(block);
            // Size 0 frees the block and its record and returns null, as plainRealloc does.
            if (size == 0) {
                unlinkRecord(rec, oldBucket);
                std::free(rawOf(block));
                std::free(rec);
                return nullptr;
            }
            void *moved = plainResize(block, size);
            // A failed resize leaves the block and its record as they were.
            if (!moved) return nullptr;
            // The address may change, and with it the bucket, so the record is unlinked from the
            // bucket computed before the resize and pushed again.
            unlinkRecord(rec, oldBucket);
            rec->block = moved;
            pushRecord(rec);
            return moved;
        }
        lock.unlock();
        // A block the recorder never handed out: treat it as the invalid free it would be,
        // rather than returning a fresh block without the old contents.
        exceptionThrow("reallocRecorder", VORN_SRC, __LINE__, false, EX_PROGRAMMING, 0,
                       "Freeing invalid object %p in %s(%s:%i)", block, func, file, line);
    }
    return recordAlloc("reallocRecorder", func, file, line, size, false);
}

// Blocks handed out before this call have no records, so freeing them afterwards reaches
// freeRecorder's invalid-object raise. The mutex and table are made before any hook changes, so a
// failure leaves the plain hooks in place.
void initMemoryAllocationRecorder(uint32_t bucketCount) {
    if (bucketCount == 0)
        THROW(EX_ILLEGAL, "Bucket count must be positive");
    auto *mutex = new (std::nothrow) std::mutex();
    if (!mutex) THROW(EX_OS, "Failed to initialize mutex!");
    auto **table = static_cast<MemoryAllocationRecord **>(std::calloc(bucketCount, sizeof(void *)));
    if (!table) {
        delete mutex;
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    }
    memoryAllocationMutex = mutex;
    memoryAllocationTable = table;
    memoryAllocationTableSize = bucketCount;
    omalloc = mallocRecorder;
    ocalloc = callocRecorder;
    orealloc = reallocRecorder;
    ofree = freeRecorder;
}

void printMemoryAllocationRecords(FILE *stream) {
    // Nothing is printed before the recorder exists. The order is bucket by bucket, newest first
    // within a bucket.
    if (!memoryAllocationTable) return;
    std::lock_guard<std::mutex> lock(recorderMutex());
    for (uint32_t b = 0; b < memoryAllocationTableSize; b++)
        for (MemoryAllocationRecord *r = memoryAllocationTable[b]; r; r = r->next)
            lfprintln(r->function, r->file, r->line, stream, "%p", r->block);
}

int lfprintln(const char *func, const char *file, int32_t line, FILE *stream, const char *format, ...) {
    int total = std::fprintf(stream, "%s(%s:%i): ", func, file, line);
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(stream, format, args);
    va_end(args);
    if (total < 0 || n < 0) return -1;
    total += n;
    if (std::fputc('\n', stream) == EOF) return -1;
    return total + 1;
}

// ---------------------------------------------------------------- raising forms

void *omallocL(const char *func, const char *file, int32_t line, size_t size) {
    void *p = omalloc(func, file, line, size);
    if (!p) exceptionThrow(func, file, line, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    return p;
}

void *ocallocL(const char *func, const char *file, int32_t line, size_t size) {
    void *p = ocalloc(func, file, line, size);
    if (!p) exceptionThrow(func, file, line, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    return p;
}

void *oreallocL(const char *func, const char *file, int32_t line, void *block, size_t size) {
    void *p = orealloc(func, file, line, block, size);
    // Null with size 0 is the normal result of freeing through realloc and is not raised.
    if (!p && size != 0) exceptionThrow(func, file, line, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    return p;
}
