/*
 * Loads a whole file into memory with one NUL after its bytes, either into a new block or appended
 * to a byte list. Both functions open a file input stream and register closeStream as a finalizer,
 * so the stream is closed whether the body finishes or throws. txtRead reads exactly the stream's
 * remaining size and frees its block on any exception. txtReadExt reads in pieces until it has
 * that size or input ends.
 */
#include "Vorn/src/format/TextFile.h"

#include <cerrno>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/Struts.h"

static const char VORN_SRC[] = "src/format/TextFile";

// Adapts InputStream::close to the void pointer callback that TRY_FINALIZER takes.
static void closeStream(void *stream) {
    auto *s = static_cast<InputStream *>(stream);
    s->close(s);
}

char *txtRead(const char *path) {
    char *block = nullptr;
    TRY
        InputStream stream = fileInputStream(path);
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &stream, closeStream);
        size_t size = stream.remaining;
        // At SIZE_MAX the size + 1 below would wrap to zero, and block[size] would fall outside
        // the block.
        if (size == SIZE_MAX) THROW(EX_IO, "%s: %s", errnoStr(EFBIG), path);
        block = static_cast<char *>(OMALLOC(size + 1));
        block[size] = 0;
        inputStreamReadFullyL(&stream, __func__, VORN_SRC, __LINE__, size, block);
    CATCH(EX_ANY)
        // The block never reaches the caller when the read or the close failed.
        OFREE(block);
        RETHROW();
    END_TRY
    return block;
}

void txtReadExt(PList *list, const char *path) {
    if (list->elementSize != 1) THROW(EX_ILLEGAL, "Invalid element size %zu", size_t(list->elementSize));
    TRY
        InputStream stream = fileInputStream(path);
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &stream, closeStream);
        size_t size = stream.remaining;
        // The list counts in 32 bits: the bytes and the NUL must fit.
        if (size >= UINT32_MAX - list->count) THROW(EX_IO, "%s: %s", errnoStr(EFBIG), path);
        pListEnsureCapacity(list, uint32_t(list->count + size + 1));
        uint8_t *dst = list->data + list->count;
        size_t got = 0;
        while (got < size) {
            size_t n = stream.read(&stream, size - got, dst + got);
            // A zero read ends the loop early, so the NUL follows the bytes actually read and only
            // got + 1 elements are counted.
            if (n == 0) break;
            got += n;
        }
        dst[got] = 0;
        pListAdded(list, uint32_t(got + 1));
    END_TRY_NO_CATCH
}
