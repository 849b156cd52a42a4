#pragma once
// Shared by the tests of fonts, resources, OVO meshes and skeletons: catching a raise with
// its cause into a plain record, and the counting allocation hooks of the container tests.
#include <cstdint>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/tests/ds/TestHooks.h"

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

// Allocation hooks that count the blocks handed out and not yet freed (they never fail
// unless a test asks them to).
using LiveBlocks = CountingHooks;
