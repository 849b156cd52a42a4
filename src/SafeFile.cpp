// Rewriting a file through a temporary file and a rename.
#include "src/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/Struts.h"

static const char VORN_SRC[] = "src/SafeFile";

namespace {

#ifdef _WIN32
int syncFile(std::FILE *f) { return _commit(_fileno(f)); }
// rename() there refuses an existing target: replace it in one step instead, through the
// wide-character call (the paths are UTF-8).
int replaceFile(const char *from, const char *to) {
    wchar_t *wideFrom = fileWidePath(from);
    wchar_t *wideTo = wideFrom ? fileWidePath(to) : nullptr;
    if (!wideTo) {
        int e = errno;
        std::free(wideFrom);
        errno = e;
        return -1;
    }
    BOOL moved = MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    DWORD code = GetLastError();
    std::free(wideFrom);
    std::free(wideTo);
    if (moved) return 0;
    errno = code == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
}
void removeFile(const char *path) {
    wchar_t *wide = fileWidePath(path);
    if (wide) _wremove(wide);
    std::free(wide);
}
#else
int syncFile(std::FILE *f) { return fsync(fileno(f)); }
int replaceFile(const char *from, const char *to) { return std::rename(from, to); }
void removeFile(const char *path) { std::remove(path); }
#endif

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
    if (s->opened && !s->renamed) removeFile(s->tmpPath);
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
        if (std::fflush(f) != 0 || syncFile(f) != 0) {
            int e = errno;
            THROW(EX_IO, "Failed to flush %s: %s", s.tmpPath, errnoStr(e));
        }
        s.out.close(&s.out);
        errno = 0;
        if (replaceFile(s.tmpPath, path) != 0) {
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
