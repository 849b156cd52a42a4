#pragma once
// Test helpers for the containers and streams: catching a raise into a plain record, and
// allocation hooks that count live blocks and fail on demand.
#include <cstdint>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/ListenerBatch.h"
#include "Vorn/src/Memory.h"
#include "Vorn/tests/VornTestKit.h"

// While alive, counts the blocks handed out and freed through the hooks and fails every
// allocation once `failAfter` more have succeeded (-1: never).
struct CountingHooks {
    static inline int64_t live = 0;
    static inline int64_t failAfter = -1;
    static inline OMallocFn baseMalloc;
    static inline OCallocFn baseCalloc;
    static inline OReallocFn baseRealloc;
    static inline OFreeFn baseFree;

    static bool fails() {
        if (failAfter < 0) return false;
        if (failAfter == 0) return true;
        failAfter--;
        return false;
    }
    static void *cMalloc(const char *f, const char *file, int32_t line, size_t size) {
        if (fails()) return nullptr;
        void *p = baseMalloc(f, file, line, size);
        if (p) live++;
        return p;
    }
    static void *cCalloc(const char *f, const char *file, int32_t line, size_t size) {
        if (fails()) return nullptr;
        void *p = baseCalloc(f, file, line, size);
        if (p) live++;
        return p;
    }
    static void *cRealloc(const char *f, const char *file, int32_t line, void *block, size_t size) {
        if (size != 0 && fails()) return nullptr;
        void *p = baseRealloc(f, file, line, block, size);
        if (!block && p) live++;
        if (block && size == 0) live--;
        return p;
    }
    static void cFree(const char *f, const char *file, int32_t line, void *block) {
        if (block) live--;
        baseFree(f, file, line, block);
    }

    CountingHooks() {
        baseMalloc = omalloc;
        baseCalloc = ocalloc;
        baseRealloc = orealloc;
        baseFree = ofree;
        live = 0;
        failAfter = -1;
        omalloc = cMalloc;
        ocalloc = cCalloc;
        orealloc = cRealloc;
        ofree = cFree;
        // Every listener node an allocation of its own, so that each can be made to fail.
        listenerNodeBlockSlots(1);
    }
    ~CountingHooks() {
        omalloc = baseMalloc;
        ocalloc = baseCalloc;
        orealloc = baseRealloc;
        ofree = baseFree;
        failAfter = -1;
        listenerNodeBlockSlots(0);
    }
    CountingHooks(const CountingHooks &) = delete;
    CountingHooks &operator=(const CountingHooks &) = delete;
};
