#pragma once
// Exceptions with try/catch/finally.
//
// A raise writes a record into the calling thread's ring of 16 records and transfers
// control to the innermost try block that is still running its body. The control
// transfer is a C++ exception (ExceptionUnwind), so destructors of C++ objects between
// the raise and the try block run; the records, masks, finalizers and printing follow
// the framework's own rules. Never let an exception cross a C library callback or a
// thread entry: catch it there (TRY ... CATCH(0xFFFFFFFF)) and report it.
//
// Use:
//     TRY
//         ExceptionFinalizer fin;
//         TRY_FINALIZER(&fin, 0, block, freeBlockFn);   // mask 0: on every exit
//         work();
//     CATCH(0x40)
//         puts(exceptionStackGet()->ring[exceptionStackGet()->index].message);
//     CATCH_ALSO(0xF0)
//         ...
//     END_TRY
// or, without handlers:
//     TRY ... END_TRY_NO_CATCH
// A body may leave early with return; its finalizers then run as on a normal exit.
#include <cstdint>
#include <cstdio>
#include <cstddef>
#ifdef _WIN32
#include <exception>
#endif

enum : uint32_t {
    EX_ILLEGAL = 0x1,
    EX_SESSION_ENDED = 0x2,     // game: network session ended
    EX_NET_PEER = 0x10,         // game: message from a peer that may not send it
    EX_END_OF_BUFFER = 0x20,
    EX_FILE_NOT_FOUND = 0x40,
    EX_IO = 0xF0,
    EX_MALFORMED_NUMBER = 0x100,
    EX_SYNTAX = 0x200,
    EX_NOT_FOUND = 0x400,
    EX_BAD_DATA = 0xF00,
    EX_OS = 0xF000,
    EX_PROGRAMMING = 0x10000,
    EX_GAME_STATE = 0x20000,    // game: inconsistent game state
    EX_MISSING_RESOURCE = 0x400000,
    EX_UNREACHABLE = 0xFFFF0000u,
    EX_OUT_OF_MEMORY = 0x80000000u,
    EX_RECORDER = 0xF0000000u,
    EX_RECOVERABLE = 0x0000FFFFu,
    EX_ANY = 0xFFFFFFFFu,
};

struct Exception {
    const char *function;
    const char *file;
    int32_t line;
    uint32_t id;        // bits 0-30 chain id; bit 31: caused by the record before it
    uint32_t type;      // type mask
    int32_t value;
    char message[128];
};

struct ExceptionTry;

struct ExceptionStack {
    uint32_t index;     // current record
    uint32_t nextId;
    Exception ring[16];
    ExceptionTry *innermost;
    // The thread's count of C++ exceptions in flight, read by every try block; found on the
    // thread's first try block (unused on Windows).
    const unsigned int *cxxUncaught;
};

struct ExceptionFinalizer {
    ExceptionFinalizer *next;
    uint32_t mask;      // 0: every exit; otherwise exceptions sharing a bit with it
    void (*fn)(void *);
    void *data;
};

// How many finalizers a frame keeps inline; more spill into a block of their own.
enum { EXCEPTION_INLINE_FINALIZERS = 8 };

struct ExceptionTry {
    ExceptionStack *stack;
    ExceptionTry *previous;
    uint8_t pending;
    uint8_t state;      // 0 body, 1 exception arrived, 2 finished
    uint8_t everyExit;  // 1 once a finalizer for every exit (mask 0) was added
    ExceptionFinalizer *finalizers;  // newest first; copies owned by the frame
    uint32_t finalizerCount;
    uint32_t spillCapacity;
    ExceptionFinalizer *spill;
    ExceptionFinalizer inlineFinalizers[EXCEPTION_INLINE_FINALIZERS];
};

// The C++ exception that carries a delivery to its frame.
struct ExceptionUnwind {
    ExceptionTry *frame;
};

int exceptionInit();
#ifdef _WIN32
ExceptionStack *exceptionStackGet();
#else
// Every try block enters and leaves the stack: the library is linked into the program, never
// loaded later, so the thread's stack is reached at a fixed offset from the thread pointer
// instead of through a call that looks it up. The body below is for inlining only: the
// library exports the function itself (Exception.cpp, which defines VORN_EXCEPTION_IMPL),
// and a pointer to the function is the library's.
extern __thread ExceptionStack vornExceptionStack __attribute__((tls_model("initial-exec")));
#ifdef VORN_EXCEPTION_IMPL
ExceptionStack *exceptionStackGet();
#else
extern inline __attribute__((gnu_inline, always_inline)) ExceptionStack *exceptionStackGet() {
    return &vornExceptionStack;
}
#endif
#endif
Exception *exceptionCurrent();  // the ring entry at the current index

// A new frame for this thread: the innermost frame is its previous, no exception is pending,
// its body has not begun (state 0) and it has no finalizers. It is not yet the innermost
// frame: exceptionCheckTry makes it so. (TRY sets its frame up inline, as this does.)
ExceptionTry exceptionBeginTry();
int exceptionCheckTry(ExceptionTry *t, int jumpResult);
int exceptionCheckTypes(ExceptionTry *t, uint32_t mask);
void exceptionExitTry(ExceptionTry *t);
void exceptionLeaveTry(ExceptionTry *t);
// The whole work of TRY_FINALIZER; its inline part calls it only for the rare cases.
__attribute__((cold)) void exceptionAddFinalizer(const char *func, const char *file, int32_t line, ExceptionTry *t,
                                                 ExceptionFinalizer *node, uint32_t mask, void *data,
                                                 void (*fn)(void *));
[[noreturn]] void exceptionThrow(const char *func, const char *file, int32_t line, bool causedByCurrent,
                                 uint32_t typeMask, int32_t value, const char *format, ...)
    __attribute__((format(printf, 7, 8)));
[[noreturn]] void exceptionRethrow(const char *func, const char *file, int32_t line);

int exceptionPrintEx(const Exception *e);
int exceptionFilePrintEx(FILE *stream, const Exception *e);
int exceptionStrPrintEx(char *buffer, size_t size, const Exception *e);
int exceptionFilePrint(FILE *stream);
int exceptionPrint();
int exceptionStrPrint(char *buffer, size_t size);

// Used by the macros below. The inline parts take the common case (no exception, no
// finalizer left to run, no spilled finalizers) without a call; everything else goes to
// the functions above and to those declared cold here (kept out of the way of the common
// case's code), which do the whole work.
void exceptionBodyEnd(ExceptionTry *t);
void exceptionArrived(ExceptionTry *t, ExceptionUnwind &u);

#ifdef _WIN32
inline int exceptionCxxUncaught(ExceptionStack *) { return std::uncaught_exceptions(); }
#else
__attribute__((cold)) const unsigned int *exceptionCxxUncaughtFind(ExceptionStack *s);
// What std::uncaught_exceptions() answers, without its call and thread-local look-up.
inline int exceptionCxxUncaught(ExceptionStack *s) {
    const unsigned int *count = s->cxxUncaught;
    if (__builtin_expect(!count, 0)) count = exceptionCxxUncaughtFind(s);
    return int(*count);
}
#endif

inline void exceptionAddFinalizerFast(const char *func, const char *file, int32_t line, ExceptionTry *t,
                                      ExceptionFinalizer *node, uint32_t mask, void *data, void (*fn)(void *)) {
    uint32_t i = t->finalizerCount;
    if (__builtin_expect(t->state != 0 || !fn || i >= EXCEPTION_INLINE_FINALIZERS, 0)) {
        exceptionAddFinalizer(func, file, line, t, node, mask, data, fn);
        return;
    }
    node->next = t->finalizers;
    node->mask = mask;
    node->fn = fn;
    node->data = data;
    ExceptionFinalizer *copy = &t->inlineFinalizers[i];
    *copy = *node;
    t->finalizers = copy;
    t->finalizerCount = i + 1;
    t->everyExit |= uint8_t(mask == 0);
}

// The body ran to its end: finalizers for every exit run; the others are dropped.
inline void exceptionBodyEndFast(ExceptionTry *t) {
    if (!t->finalizerCount) return;
    if (__builtin_expect((t->everyExit | t->state) || t->spill, 0)) {
        exceptionBodyEnd(t);
        return;
    }
    t->finalizerCount = 0;
    t->finalizers = nullptr;
}

__attribute__((cold)) void exceptionFinishTrySlow(ExceptionTry *t);

// exceptionExitTry and exceptionLeaveTry in one.
inline void exceptionFinishTry(ExceptionTry *t) {
    if (__builtin_expect(t->finalizerCount || t->pending || t->spill, 0)) {
        exceptionFinishTrySlow(t);
        return;
    }
    t->state = 2;
    if (t->stack->innermost == t) t->stack->innermost = t->previous;
}

struct ExceptionTryGuard;
__attribute__((cold)) void exceptionTryGuardEnd(ExceptionTryGuard *g);

// Sets up the frame and makes it the innermost; its end takes the frame off the chain when
// the block is left other than through the macros' end (early return, a C++ exception).
struct ExceptionTryGuard {
    ExceptionTry *t;
    int uncaught;
    explicit ExceptionTryGuard(ExceptionTry *frame) : t(frame) {
        ExceptionStack *s = exceptionStackGet();
        frame->stack = s;
        frame->previous = s->innermost;
        frame->pending = 0;
        frame->state = 0;
        frame->everyExit = 0;
        frame->finalizers = nullptr;
        frame->finalizerCount = 0;
        frame->spillCapacity = 0;
        frame->spill = nullptr;
        uncaught = exceptionCxxUncaught(s);
        s->innermost = frame;
    }
    ~ExceptionTryGuard() noexcept(false) {
        if (__builtin_expect(t->stack->innermost == t || t->spill, 0)) exceptionTryGuardEnd(this);
    }
    ExceptionTryGuard(const ExceptionTryGuard &) = delete;
    ExceptionTryGuard &operator=(const ExceptionTryGuard &) = delete;
};

#define TRY                                                                    \
    {                                                                          \
        ExceptionTry vornTry_;                                                 \
        ExceptionTryGuard vornTryGuard_(&vornTry_);                            \
        try {

#define CATCH(mask)                                                            \
            exceptionBodyEndFast(&vornTry_);                                   \
        } catch (ExceptionUnwind & vornUnwind_) {                              \
            exceptionArrived(&vornTry_, vornUnwind_);                          \
        }                                                                      \
        if (vornTry_.state == 1 && exceptionCheckTypes(&vornTry_, (mask))) {

#define CATCH_ALSO(mask)                                                       \
        } else if (vornTry_.state == 1 && exceptionCheckTypes(&vornTry_, (mask))) {

#define END_TRY                                                                \
        }                                                                      \
        exceptionFinishTry(&vornTry_);                                         \
    }

#define END_TRY_NO_CATCH                                                       \
            exceptionBodyEndFast(&vornTry_);                                   \
        } catch (ExceptionUnwind & vornUnwind_) {                              \
            exceptionArrived(&vornTry_, vornUnwind_);                          \
        }                                                                      \
        exceptionFinishTry(&vornTry_);                                         \
    }

// Adds a finalizer to the innermost TRY of the enclosing code.
#define TRY_FINALIZER(node, mask, data, fn) \
    exceptionAddFinalizerFast(__func__, VORN_SRC, __LINE__, &vornTry_, (node), (mask), (data), (fn))

// Raise with this file's short name (VORN_SRC) and the function's name.
#define THROW(type, ...) exceptionThrow(__func__, VORN_SRC, __LINE__, false, (type), 0, __VA_ARGS__)
#define THROWV(type, value, ...) exceptionThrow(__func__, VORN_SRC, __LINE__, false, (type), (value), __VA_ARGS__)
#define THROW_CAUSED(type, ...) exceptionThrow(__func__, VORN_SRC, __LINE__, true, (type), 0, __VA_ARGS__)
#define RETHROW() exceptionRethrow(__func__, VORN_SRC, __LINE__)
