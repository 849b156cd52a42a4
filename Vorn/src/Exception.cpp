// The exported exceptionStackGet is defined here, not the header's inline body.
#define VORN_EXCEPTION_IMPL
#include "Vorn/src/Exception.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <windows.h>
#else
#include <cxxabi.h>
#endif

static const char VORN_SRC[] = "src/Exception";

#ifdef _WIN32
// One thread-local storage slot for the process; each thread's slot points at its stack,
// made zero-filled on the thread's first use and never freed. The stack cannot report its
// own failures through exceptions: it prints and ends the process.
static DWORD stackSlot() {
    static const DWORD slot = TlsAlloc();
    return slot;
}

int exceptionInit() { return stackSlot() != TLS_OUT_OF_INDEXES; }

ExceptionStack *exceptionStackGet() {
    DWORD slot = stackSlot();
    auto *stack = static_cast<ExceptionStack *>(TlsGetValue(slot));
    if (stack) return stack;
    DWORD error = GetLastError();
    if (error != ERROR_SUCCESS) {
        std::fprintf(stderr, "Failed to get Exception Stack: %lu", error);
        std::exit(1);
    }
    stack = static_cast<ExceptionStack *>(std::calloc(1, sizeof(ExceptionStack)));
    if (!stack) {
        std::fprintf(stderr, "Failed to allocate Exception Stack: %lu", GetLastError());
        std::exit(1);
    }
    if (!TlsSetValue(slot, stack)) {
        std::fprintf(stderr, "Failed to set Exception Stack: %lu", GetLastError());
        std::exit(1);
    }
    return stack;
}
#else
__thread ExceptionStack vornExceptionStack __attribute__((tls_model("initial-exec")));

int exceptionInit() { return 1; }

ExceptionStack *exceptionStackGet() { return &vornExceptionStack; }

// The C++ runtime keeps, for each thread, a record that starts with the list of caught
// exceptions and the count of exceptions in flight (the common C++ exception-handling ABI);
// the count's place never changes for the thread, so it is found once.
namespace {
struct CxxExceptionGlobals {
    void *caughtExceptions;
    unsigned int uncaughtExceptions;
};
}  // namespace

const unsigned int *exceptionCxxUncaughtFind(ExceptionStack *s) {
    s->cxxUncaught = &reinterpret_cast<CxxExceptionGlobals *>(abi::__cxa_get_globals())->uncaughtExceptions;
    return s->cxxUncaught;
}
#endif

Exception *exceptionCurrent() {
    ExceptionStack *s = exceptionStackGet();
    return &s->ring[s->index];
}

// ---------------------------------------------------------------- frames

ExceptionTry exceptionBeginTry() {
    ExceptionTry t;
    t.stack = exceptionStackGet();
    t.previous = t.stack->innermost;
    t.pending = 0;
    t.state = 0;
    t.everyExit = 0;
    t.finalizers = nullptr;
    t.finalizerCount = 0;
    t.spillCapacity = 0;
    t.spill = nullptr;
    return t;
}

int exceptionCheckTry(ExceptionTry *t, int jumpResult) {
    t->state = uint8_t(jumpResult);
    if (jumpResult == 0) {
        t->stack->innermost = t;
        return 1;
    }
    return 0;
}

int exceptionCheckTypes(ExceptionTry *t, uint32_t mask) {
    if (mask & t->stack->ring[t->stack->index].type) {
        t->pending = 0;
        return 1;
    }
    return 0;
}

static ExceptionFinalizer *finalizerSlot(ExceptionTry *t, uint32_t i) {
    return i < EXCEPTION_INLINE_FINALIZERS ? &t->inlineFinalizers[i] : &t->spill[i - EXCEPTION_INLINE_FINALIZERS];
}

static void relinkFinalizers(ExceptionTry *t) {
    ExceptionFinalizer *next = nullptr;
    for (uint32_t i = 0; i < t->finalizerCount; i++) {
        ExceptionFinalizer *f = finalizerSlot(t, i);
        f->next = next;
        next = f;
    }
    t->finalizers = next;
}

static void releaseSpill(ExceptionTry *t) {
    if (!t->spill) return;  // nearly every frame: no call to free
    std::free(t->spill);
    t->spill = nullptr;
    t->spillCapacity = 0;
}

void exceptionAddFinalizer(const char *func, const char *file, int32_t line, ExceptionTry *t,
                           ExceptionFinalizer *node, uint32_t mask, void *data, void (*fn)(void *)) {
    if (t->state != 0)
        exceptionThrow(func, file, line, false, EX_PROGRAMMING, 0, "Finalizers can only be added in the try block");
    if (!fn) exceptionThrow(func, file, line, false, EX_PROGRAMMING, 0, "Finalizer function cannot be NULL");
    node->next = t->finalizers;
    node->mask = mask;
    node->fn = fn;
    node->data = data;
    if (mask == 0) t->everyExit = 1;
    // The frame keeps its own copy: the caller's node may be out of scope when the frame
    // runs its finalizers.
    uint32_t i = t->finalizerCount;
    if (i >= EXCEPTION_INLINE_FINALIZERS && i - EXCEPTION_INLINE_FINALIZERS >= t->spillCapacity) {
        uint32_t cap = t->spillCapacity ? t->spillCapacity * 2 : 16;
        auto *grown = static_cast<ExceptionFinalizer *>(std::realloc(t->spill, cap * sizeof(ExceptionFinalizer)));
        if (!grown) exceptionThrow(func, file, line, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
        t->spill = grown;
        t->spillCapacity = cap;
        relinkFinalizers(t);
    }
    ExceptionFinalizer *copy = finalizerSlot(t, i);
    *copy = *node;
    copy->next = t->finalizers;
    t->finalizers = copy;
    t->finalizerCount = i + 1;
}

// Takes off the chain every innermost frame that is not running its body.
static void popFinishedFrames(ExceptionStack *s) {
    while (s->innermost && s->innermost->state != 0) s->innermost = s->innermost->previous;
}

// ---------------------------------------------------------------- printing

namespace {
// Output to a stream or into a bounded buffer (cut like snprintf, counting the whole length).
struct Out {
    FILE *stream;
    char *buffer;
    size_t size;
    size_t total;

    void vput(const char *format, va_list args) {
        int n;
        if (stream) {
            n = std::vfprintf(stream, format, args);
        } else {
            size_t room = total < size ? size - total : 0;
            n = std::vsnprintf(room ? buffer + total : nullptr, room, format, args);
        }
        if (n > 0) total += size_t(n);
    }
    void put(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        vput(format, args);
        va_end(args);
    }
    void record(const Exception *e) {
        put("0x%04x %s\nat %s(%s:%i))\n", e->type, e->message, e->function ? e->function : "?",
            e->file ? e->file : "?", e->line);
    }
};
}  // namespace

static void printChain(Out &out, const char *prefix) {
    ExceptionStack *s = exceptionStackGet();
    uint32_t slot = s->index;
    const Exception *first = &s->ring[slot];
    out.put("%s", prefix);
    out.record(first);
    const Exception *rec = first;
    int causes = 0;
    while (rec->id & 0x80000000u) {
        if (causes == 15) {
            out.put("Causes lost.\n");
            break;
        }
        slot = (slot + 15) & 15;
        const Exception *prev = &s->ring[slot];
        if ((prev->id & 0x7FFFFFFFu) != (first->id & 0x7FFFFFFFu)) {
            out.put("Causes lost.\n");
            break;
        }
        out.put("Caused by: ");
        out.record(prev);
        rec = prev;
        causes++;
    }
}

int exceptionFilePrintEx(FILE *stream, const Exception *e) {
    Out out{stream, nullptr, 0, 0};
    out.record(e);
    return int(out.total);
}

int exceptionPrintEx(const Exception *e) { return exceptionFilePrintEx(stderr, e); }

int exceptionStrPrintEx(char *buffer, size_t size, const Exception *e) {
    Out out{nullptr, buffer, size, 0};
    out.record(e);
    return int(out.total);
}

int exceptionFilePrint(FILE *stream) {
    Out out{stream, nullptr, 0, 0};
    printChain(out, "Exception: ");
    return int(out.total);
}

int exceptionPrint() { return exceptionFilePrint(stderr); }

int exceptionStrPrint(char *buffer, size_t size) {
    Out out{nullptr, buffer, size, 0};
    if (size) buffer[0] = 0;
    printChain(out, "Exception: ");
    return int(out.total);
}

// ---------------------------------------------------------------- delivery

[[noreturn]] static void deliver(ExceptionStack *s) {
    popFinishedFrames(s);
    ExceptionTry *t = s->innermost;
    if (!t) {
        Out out{stderr, nullptr, 0, 0};
        printChain(out, "Uncaught: ");
        std::fflush(stderr);
        std::abort();
    }
    t->pending = 1;
    throw ExceptionUnwind{t};
}

static ExceptionFinalizer takeNewestFinalizer(ExceptionTry *t) {
    ExceptionFinalizer f = *t->finalizers;
    t->finalizerCount--;
    t->finalizers = t->finalizerCount ? finalizerSlot(t, t->finalizerCount - 1) : nullptr;
    if (!t->finalizerCount) releaseSpill(t);
    return f;
}

// Runs the finalizers of a frame, newest first, each at most once. mask 0: a normal exit;
// otherwise the type of the exception leaving the frame. Returns true when this was a
// normal exit and a finalizer raised a recoverable exception, which is then current.
static bool runFinalizers(ExceptionTry *t, uint32_t mask) {
    if (!t->finalizerCount) return false;
    ExceptionStack *s = t->stack;
    uint32_t remembered = s->index;
    bool absorbed = false;
    while (t->finalizerCount) {
        ExceptionFinalizer f = takeNewestFinalizer(t);
        if (f.mask != 0 && !(f.mask & mask)) continue;
        TRY
            f.fn(f.data);
        CATCH(EX_RECOVERABLE)
            absorbed = true;
        END_TRY
    }
    if (mask != 0) {
        s->index = remembered;
        return false;
    }
    return absorbed;
}

void exceptionBodyEnd(ExceptionTry *t) {
    if (t->state == 0 && runFinalizers(t, 0)) deliver(t->stack);
}

void exceptionArrived(ExceptionTry *t, ExceptionUnwind &u) {
    if (u.frame != t) throw;
    exceptionCheckTry(t, 1);
}

// Finishes a frame whose body is left without going through its handlers (an early
// return, or the protocol functions called outside the macros): the finalizers run as on
// a normal exit; what they raise goes on to the enclosing block once they all ran.
static void leaveRunningBody(ExceptionTry *t) {
    ExceptionStack *s = t->stack;
    t->state = 2;
    bool raised = false;
    uint32_t mask = 0;
    while (t->finalizerCount) {
        ExceptionFinalizer f = takeNewestFinalizer(t);
        if (f.mask != 0 && !(f.mask & mask)) continue;
        TRY
            f.fn(f.data);
        CATCH(EX_ANY)
            raised = true;
            if (!(s->ring[s->index].type & EX_RECOVERABLE)) mask = s->ring[s->index].type;
        END_TRY
    }
    if (s->innermost == t) s->innermost = t->previous;
    if (raised) {
        popFinishedFrames(s);
        if (s->innermost) {
            Exception saved = s->ring[s->index];
            runFinalizers(s->innermost, saved.type);
            s->ring[s->index] = saved;
        }
        deliver(s);
    }
}

void exceptionExitTry(ExceptionTry *t) {
    if (t->state == 0) {
        if (t->finalizerCount) {
            leaveRunningBody(t);
            return;
        }
    }
    t->state = 2;
    if (t->pending) exceptionRethrow("exceptionExitTry", VORN_SRC, 176);
}

void exceptionLeaveTry(ExceptionTry *t) {
    if (t->state == 0) {
        leaveRunningBody(t);
        return;
    }
    if (t->stack->innermost == t) t->stack->innermost = t->previous;
    releaseSpill(t);
}

void exceptionFinishTrySlow(ExceptionTry *t) {
    exceptionExitTry(t);
    exceptionLeaveTry(t);
}

// The guard's end when the frame is still innermost or holds spilled finalizers.
void exceptionTryGuardEnd(ExceptionTryGuard *g) {
    ExceptionTry *t = g->t;
    ExceptionStack *s = t->stack;
    if (s->innermost == t) {
        if (t->state == 0 && exceptionCxxUncaught(s) == g->uncaught) {
            leaveRunningBody(t);  // the body was left early (return)
        } else {
            s->innermost = t->previous;
        }
    }
    releaseSpill(t);
}

// ---------------------------------------------------------------- raising

void exceptionThrow(const char *func, const char *file, int32_t line, bool causedByCurrent, uint32_t typeMask,
                    int32_t value, const char *format, ...) {
    ExceptionStack *s = exceptionStackGet();
    uint32_t id;
    if (causedByCurrent & 0xFF) {
        id = s->ring[s->index].id | 0x80000000u;
    } else {
        id = s->nextId;
        s->nextId = (s->nextId + 1) & 0x7FFFFFFFu;
    }
    // Format first: the finalizers may free what the arguments point at.
    char message[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format ? format : "", args);
    va_end(args);

    popFinishedFrames(s);
    if (s->innermost) runFinalizers(s->innermost, typeMask);

    s->index = (s->index + 1) & 15;
    Exception *e = &s->ring[s->index];
    e->function = func;
    e->file = file;
    e->line = line;
    e->id = id;
    e->type = typeMask;
    e->value = value;
    std::memcpy(e->message, message, sizeof message);
    deliver(s);
}

void exceptionRethrow(const char *func, const char *file, int32_t line) {
    ExceptionStack *s = exceptionStackGet();
    ExceptionTry *t = s->innermost;
    if (!t || t->state == 0)
        exceptionThrow(func, file, line, false, EX_PROGRAMMING, 0, "Can only rethrow from a catch block!");
    s->innermost = t->previous;
    popFinishedFrames(s);
    if (s->innermost) {
        Exception saved = s->ring[s->index];
        runFinalizers(s->innermost, saved.type);
        s->ring[s->index] = saved;
    }
    deliver(s);
}
