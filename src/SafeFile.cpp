// Rewriting a file through a temporary file and a rename.
#include "src/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"

static const char VORN_SRC[] = "src/SafeFile";

namespace {

struct SafeFileState {
    OutputStream out;
    char *tmpPath;
    bool opened;
    bool renamed;
};

// On every exit: close a stream still open, delete the temporary file unless it became the
// new file, free the path.
void safeFileCleanup(void *data) {
    auto *s = static_cast<SafeFileState *>(data);
    if (s->opened && s->out.target) {
        std::FILE *f = static_cast<std::FILE *>(s->out.target);
        s->out.target = nullptr;
        std::fclose(f);
    }
    if (s->opened && !s->renamed) std::remove(s->tmpPath);
    OFREE(s->tmpPath);
    s->tmpPath = nullptr;
}

}  // namespace

void safeFileWrite(const char *path, SafeFileWriter writer, void *context) {
    SafeFileState s{};
    size_t len = std::strlen(path);
    s.tmpPath = static_cast<char *>(OMALLOC(len + 5));
    std::memcpy(s.tmpPath, path, len);
    std::memcpy(s.tmpPath + len, ".tmp", 5);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &s, safeFileCleanup);
        s.out = fileOutputStream(s.tmpPath);
        s.opened = true;
        writer(&s.out, context);
        auto *f = static_cast<std::FILE *>(s.out.target);
        errno = 0;
        if (std::fflush(f) != 0 || fsync(fileno(f)) != 0) {
            int e = errno;
            THROW(EX_IO, "Failed to flush %s: %s", s.tmpPath, errnoStr(e));
        }
        s.out.close(&s.out);
        errno = 0;
        if (std::rename(s.tmpPath, path) != 0) {
            int e = errno;
            THROW(EX_IO, "Failed to replace %s: %s", path, errnoStr(e));
        }
        s.renamed = true;
    END_TRY_NO_CATCH
}

namespace {
struct Bytes {
    const void *data;
    size_t length;
};
void writeBytes(OutputStream *out, void *context) {
    auto *b = static_cast<Bytes *>(context);
    if (b->length) out->write(out, b->length, b->data);
}
}  // namespace

void safeFileWriteBytes(const char *path, const void *data, size_t length) {
    Bytes b{data, length};
    safeFileWrite(path, writeBytes, &b);
}
