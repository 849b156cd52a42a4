#pragma once
// Shared by the tests of fonts, resources, OVO meshes and skeletons: catching a raise with
// its cause into a plain record, and allocation hooks that count live blocks.
#include <cstdint>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

struct Caught {
    bool raised = false;
    uint32_t type = 0;
    std::string message;
    bool hasCause = false;
    uint32_t causeType = 0;
    std::string cause;
    int32_t value = 0;
};

template <class F>
Caught catching(F &&body) {
    Caught r;
    TRY
        body();
    CATCH(EX_ANY)
        ExceptionStack *s = exceptionStackGet();
        const Exception *e = &s->ring[s->index];
        r.raised = true;
        r.type = e->type;
        r.message = e->message;
        r.value = e->value;
        if (e->id & 0x80000000u) {
            const Exception *c = &s->ring[(s->index + 15) % 16];
            r.hasCause = true;
            r.causeType = c->type;
            r.cause = c->message;
        }
    END_TRY
    return r;
}

// While alive, counts the blocks handed out and not yet freed through the hooks.
struct LiveBlocks {
    static inline int64_t live = 0;
    static inline OMallocFn baseMalloc;
    static inline OCallocFn baseCalloc;
    static inline OReallocFn baseRealloc;
    static inline OFreeFn baseFree;

    static void *cMalloc(const char *f, const char *file, int32_t line, size_t size) {
        void *p = baseMalloc(f, file, line, size);
        if (p) live++;
        return p;
    }
    static void *cCalloc(const char *f, const char *file, int32_t line, size_t size) {
        void *p = baseCalloc(f, file, line, size);
        if (p) live++;
        return p;
    }
    static void *cRealloc(const char *f, const char *file, int32_t line, void *block, size_t size) {
        void *p = baseRealloc(f, file, line, block, size);
        if (!block && p) live++;
        if (block && size == 0) live--;
        return p;
    }
    static void cFree(const char *f, const char *file, int32_t line, void *block) {
        if (block) live--;
        baseFree(f, file, line, block);
    }

    LiveBlocks() {
        baseMalloc = omalloc;
        baseCalloc = ocalloc;
        baseRealloc = orealloc;
        baseFree = ofree;
        live = 0;
        omalloc = cMalloc;
        ocalloc = cCalloc;
        orealloc = cRealloc;
        ofree = cFree;
    }
    ~LiveBlocks() {
        omalloc = baseMalloc;
        ocalloc = baseCalloc;
        orealloc = baseRealloc;
        ofree = baseFree;
    }
    LiveBlocks(const LiveBlocks &) = delete;
    LiveBlocks &operator=(const LiveBlocks &) = delete;
};
