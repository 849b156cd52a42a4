#include "Vorn/src/GL/SelfDisposingNew.h"

static const char VORN_SRC[] = "src/GL/SelfDisposingNew";

void selfDisposingConstructFailed(void *record) {
    auto *d = static_cast<Disposable *>(record);
    if (d->disposing) OFREE(record);  // the initialiser disposed it; the block is left
    else disposableConstructFailed(record);
}
