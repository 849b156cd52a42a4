#pragma once
// Generated constructors for records whose initialiser disposes the record itself when it
// fails (meshes, model builders, images). disposableNewL treats a record that is already
// disposed as handled and leaves its block alone; here the block of such a record is freed.
#include "Vorn/src/Disposable.h"

void selfDisposingConstructFailed(void *record);

template <class T, class Init>
T *selfDisposingNewL(const char *func, const char *file, int32_t line, Init &&init) {
    static const char VORN_SRC[] = "src/GL/SelfDisposingNew";
    T *obj = static_cast<T *>(disposableAllocL(func, file, line, sizeof(T)));
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0xFFFFFFFFu, obj, selfDisposingConstructFailed);
        init(obj);
    END_TRY_NO_CATCH
    reinterpret_cast<Disposable *>(obj)->heapBlock = obj;
    return obj;
}
