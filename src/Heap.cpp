#include "src/Heap.h"

#include <cstdint>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// The largest block the C library still carves from the heap (its limit for the setting).
constexpr int LARGEST_HEAP_BLOCK = 32 << 20;
// What the heap keeps free at its end before it gives memory back.
constexpr int KEEP_FREE = 512 << 20;
// The heap's first stretch, on large pages: room for two of the largest worlds side by side
// (the running one and one being loaded). Only what is touched is backed by memory.
constexpr uintptr_t FIRST_STRETCH = uintptr_t(256) << 20;
constexpr uintptr_t LARGE_PAGE = uintptr_t(2) << 20;
}  // namespace

void cgvHeapSetUp() {
    mallopt(M_MMAP_THRESHOLD, LARGEST_HEAP_BLOCK);
    mallopt(M_TRIM_THRESHOLD, KEEP_FREE);
    // Grow the heap by the whole stretch at once (a block larger than any free room in it,
    // with the stretch as the padding of that growth), mark it, and go back to the usual
    // growth.
    auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, int(FIRST_STRETCH));
    void *grown = malloc(LARGEST_HEAP_BLOCK / 2);
    asm volatile("" : : "r"(grown) : "memory");  // a block the compiler may not leave out
    mallopt(M_TOP_PAD, 1 << 20);
    auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    uintptr_t from = (before + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1), to = after & ~(LARGE_PAGE - 1);
    // Advice only: where the system has no large pages (or the heap could not grow) the heap
    // works on as it is.
    if (before != uintptr_t(-1) && after != uintptr_t(-1) && to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
    free(grown);
}
#else
void cgvHeapSetUp() {}
#endif
