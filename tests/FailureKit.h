#pragma once
// What the game's tests keep of an exception: a plain record filled by running a body
// inside a try block, so a test can assert on the type, message, value, raising function
// and cause of what was raised.
#include <cstdint>
#include <string>

#include "Vorn/src/Exception.h"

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
