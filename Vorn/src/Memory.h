#pragma once
// Allocation hooks: every allocation of the system's objects goes through these four
// replaceable function pointers, which take the caller's location for diagnostics.
// Blocks are 16-byte aligned.
#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef void *(*OMallocFn)(const char *func, const char *file, int32_t line, size_t size);
typedef void *(*OCallocFn)(const char *func, const char *file, int32_t line, size_t size);
typedef void *(*OReallocFn)(const char *func, const char *file, int32_t line, void *block, size_t size);
typedef void (*OFreeFn)(const char *func, const char *file, int32_t line, void *block);

extern OMallocFn omalloc;
extern OCallocFn ocalloc;
extern OReallocFn orealloc;
extern OFreeFn ofree;

// The recorder: a table of every live block and its owner's location.
struct MemoryAllocationRecord {
    const char *function;
    const char *file;
    int32_t line;
    void *block;
    MemoryAllocationRecord *previous;
    MemoryAllocationRecord *next;
};

extern MemoryAllocationRecord **memoryAllocationTable;
extern uint32_t memoryAllocationTableSize;
extern void *memoryAllocationMutex;  // a GLFWmutex-style handle

void initMemoryAllocationRecorder(uint32_t bucketCount);
void printMemoryAllocationRecords(FILE *stream);

// Writes "%s(%s:%i): " with the location, the formatted message and a line feed.
int lfprintln(const char *func, const char *file, int32_t line, FILE *stream, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

// Convenience forms that pass the caller's location and raise 0x80000000 "Out of memory"
// (at that location) instead of returning NULL.
void *omallocL(const char *func, const char *file, int32_t line, size_t size);
void *ocallocL(const char *func, const char *file, int32_t line, size_t size);
void *oreallocL(const char *func, const char *file, int32_t line, void *block, size_t size);

// Each source file names itself once: static const char VORN_SRC[] = "src/Format";
#define OMALLOC(size) omallocL(__func__, VORN_SRC, __LINE__, (size))
#define OCALLOC(size) ocallocL(__func__, VORN_SRC, __LINE__, (size))
#define OREALLOC(block, size) oreallocL(__func__, VORN_SRC, __LINE__, (block), (size))
#define OFREE(block) ofree(__func__, VORN_SRC, __LINE__, (block))
