#pragma once
// The game's test kit.
//
//   Failure f = failureOf([&] { ...; });   // what the body raised, as a plain record:
//   f.raised, f.type, f.value, f.message, f.function, f.cause (the message it was raised
//   as caused by, or "")
//
// It brings the framework's kit (Vorn/tests/VornTestKit.h) along: HookGuard saves the four
// allocation hooks and puts them back at the end of its scope, so a test that swaps a hook
// never has to restore it by hand.
#include <cstdint>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/tests/VornTestKit.h"

struct Failure {
    bool raised = false;
    uint32_t type = 0;
    int32_t value = 0;
    std::string message;
    std::string function;
    std::string cause;  // the message of the record it was raised as caused by, or ""
};

template <class F> Failure failureOf(F &&body) {
    Failure f;
    TRY
        body();
    CATCH(EX_ANY)
        ExceptionStack *s = exceptionStackGet();
        const Exception *e = &s->ring[s->index];
        f.raised = true;
        f.type = e->type;
        f.value = e->value;
        f.message = e->message;
        f.function = e->function ? e->function : "";
        if (e->id & 0x80000000u) f.cause = s->ring[(s->index + 15) & 15].message;
    END_TRY
    return f;
}
