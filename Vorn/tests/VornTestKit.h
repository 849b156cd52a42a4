#pragma once
// The framework's test kit: what every framework test file would otherwise write again.
// Game tests use it through testkit/FailureKit.h.
//
//   Caught c = catchVorn([&] { ...; });   // runs the body in a try block
//   c.raised, c.type, c.value, c.message, c.function, c.file, c.line
//   c.hasCause, c.causeType, c.cause       // the record it was raised as caused by
//   Caught now = caughtNow();              // the same record, inside a CATCH of your own
//
//   {
//       HookGuard hooks;                   // saves omalloc, ocalloc, orealloc and ofree
//       omalloc = failingMalloc;           // replace any of them
//       ...
//   }                                      // all four restored, also when a test fails
#include <cstdint>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

struct Caught {
    bool raised = false;
    uint32_t type = 0;
    int32_t value = 0;
    std::string message;
    std::string function;
    std::string file;
    int32_t line = 0;
    bool hasCause = false;
    uint32_t causeType = 0;
    std::string cause;
};

// The exception being handled; call it inside a CATCH block.
inline Caught caughtNow() {
    Caught c;
    ExceptionStack *s = exceptionStackGet();
    const Exception &e = s->ring[s->index];
    c.raised = true;
    c.type = e.type;
    c.value = e.value;
    c.message = e.message;
    c.function = e.function ? e.function : "";
    c.file = e.file ? e.file : "";
    c.line = e.line;
    if (e.id & 0x80000000u) {
        const Exception &p = s->ring[(s->index + 15) & 15];
        c.hasCause = true;
        c.causeType = p.type;
        c.cause = p.message;
    }
    return c;
}

// Runs body in a try block: what it raised, or a record with raised false.
template <class F>
Caught catchVorn(F &&body) {
    Caught c;
    TRY
        body();
    CATCH(EX_ANY)
        c = caughtNow();
    END_TRY
    return c;
}

// Saves the four allocation hooks and puts them back when it goes out of scope.
struct HookGuard {
    OMallocFn malloc = omalloc;
    OCallocFn calloc = ocalloc;
    OReallocFn realloc = orealloc;
    OFreeFn free = ofree;
    HookGuard() = default;
    HookGuard(const HookGuard &) = delete;
    HookGuard &operator=(const HookGuard &) = delete;
    ~HookGuard() { restore(); }
    void restore() const {
        omalloc = malloc;
        ocalloc = calloc;
        orealloc = realloc;
        ofree = free;
    }
};
