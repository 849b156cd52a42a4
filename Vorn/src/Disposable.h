#pragma once
// Disposables: the base record of every object that owns a resource, and the sorted
// listener lists that bind objects into a tree of owners.
#include <cstdint>
#include <cstring>
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

struct Disposable;
struct Listener;

typedef void (*ListenerCallback)(Listener *key, void *subject, int arg);
typedef void (*DisposeFn)(Disposable *d);

// Compared field by field over its whole width: unused words must be 0.
struct Listener {
    Disposable *other;
    ListenerCallback callback;
    void *data;
    void *owned;        // freed through ofree when the listener goes
    uint32_t extra1;
    uint32_t extra2;
};
static_assert(sizeof(Listener) == 40, "listener keys have no padding");

struct ListenerNode {
    Listener key;
    ListenerNode *older;
    ListenerNode *newer;
};

struct Listeners {
    Disposable *owner;
    ListenerNode **entries;
    uint32_t capacity;
    uint32_t count;
    ListenerNode *oldest;
    ListenerNode *newest;
};

struct Disposable {
    DisposeFn dispose;
    Listeners listeners;
    void *heapBlock;
    const char *name;
    uint8_t nameOwned;
    uint8_t disposing;
    uint8_t pooled;     // 1: heapBlock is the record pool block the record goes back to (RecordPool.h)
};
static_assert(sizeof(Disposable) == 72, "the pool flag takes a byte of the padding");

extern const char *DISPOSABLE_DEFAULT_NAME;

void disposableInitL(const char *func, const char *file, int32_t line, Disposable *d, DisposeFn disposeFn);
void dispose(Disposable *d);
void disposeV(void *d);

int listenerAdd(Listeners *list, Listener key);
int listenerRemove(Listeners *list, Listener key);
void listenerRemoveIndex(Listeners *list, uint32_t index);
void listenersInit(Listeners *list, Disposable *owner);
Listeners *listenersNew(Disposable *owner);

int bindDisposal(Disposable *owner, Disposable *child);
int clearOnDispose(Disposable *holder, Disposable *target, void *field, uint32_t byteCount);
// Takes back a clearOnDispose with the same arguments (before the field goes); 1 when it was there.
int clearOnDisposeRemove(Disposable *holder, Disposable *target, void *field, uint32_t byteCount);
int delOnDispose(Disposable *owner, void *block);

// Generated-constructor pattern: allocate the record with the caller's location, run its
// initialiser inside a try block, and make the record its own heap block. When the
// initialiser raises, the record is disposed if its Disposable was initialised (so no
// listener elsewhere keeps pointing at it), else simply freed.
void *disposableAllocL(const char *func, const char *file, int32_t line, size_t size);
void disposableConstructFailed(void *record);

template <class T, class Init>
T *disposableNewL(const char *func, const char *file, int32_t line, Init &&init) {
    static const char VORN_SRC[] = "src/Disposable";
    T *obj = static_cast<T *>(disposableAllocL(func, file, line, sizeof(T)));
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0xFFFFFFFFu, obj, disposableConstructFailed);
        init(obj);
    END_TRY_NO_CATCH
    reinterpret_cast<Disposable *>(obj)->heapBlock = obj;
    return obj;
}
