#include "Vorn/src/Stream.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"

static const char VORN_SRC[] = "src/Stream";

static inline uint32_t errnoType(int number) { return number == ENOENT ? EX_FILE_NOT_FOUND : EX_IO; }

// errno after a failed stdio call; some failures leave it unset.
static inline int lastError() { return errno ? errno : EIO; }

// ---------------------------------------------------------------- input

InputStream fileInputStream(const char *path) {
    errno = 0;
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        int e = lastError();
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    // A directory opens on this platform but has no bytes to read: reject it here rather
    // than with a size that depends on the file system.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        THROW(EX_IO, "%s: %s", errnoStr(EISDIR), path);
    }
    errno = 0;
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        int e = lastError();
        std::fclose(f);
        THROW(EX_IO, "%s: %s", errnoStr(e), path);
    }
    if (uint64_t(size) > SIZE_MAX) {
        std::fclose(f);
        THROW(EX_IO, "%s: %s", errnoStr(EFBIG), path);
    }
    return InputStream{size_t(size), f, fileInputStreamRead, fileInputStreamClose};
}

InputStream memoryInputStream(size_t length, const void *data) {
    return InputStream{length, const_cast<void *>(data), memoryInputStreamRead, inputStreamCloseNone};
}

void inputStreamReadFullyL(InputStream *stream, const char *func, const char *file, int32_t line, size_t len,
                           void *buffer) {
    if (inputStreamCopyFromMemory(stream, len, buffer)) return;
    auto *dst = static_cast<uint8_t *>(buffer);
    while (len) {
        size_t n = stream->read(stream, len, dst);
        if (n == 0) exceptionThrow(func, file, line, false, EX_END_OF_BUFFER, 0, "Unexpected end of stream");
        if (n > len) n = len;  // a read function never delivers more than asked
        dst += n;
        len -= n;
    }
}

void inputStreamCloseNone(InputStream *) {}

size_t fileInputStreamRead(InputStream *stream, size_t len, void *buffer) {
    auto *f = static_cast<FILE *>(stream->source);
    if (len == 0 || std::feof(f)) return 0;
    errno = 0;
    size_t n = std::fread(buffer, 1, len, f);
    // The file may have grown since it was measured.
    stream->remaining -= n < stream->remaining ? n : stream->remaining;
    if (n < len && std::ferror(f)) THROW(EX_IO, "%s", errnoStr(lastError()));
    return n;
}

void fileInputStreamClose(InputStream *stream) {
    auto *f = static_cast<FILE *>(stream->source);
    if (!f) return;
    stream->source = nullptr;  // fclose releases the stream even when it fails
    errno = 0;
    if (std::fclose(f) != 0) THROW(EX_IO, "%s", errnoStr(lastError()));
}

size_t memoryInputStreamRead(InputStream *stream, size_t len, void *buffer) {
    size_t n = len < stream->remaining ? len : stream->remaining;
    if (n == 0) return 0;
    std::memcpy(buffer, stream->source, n);
    stream->source = static_cast<uint8_t *>(stream->source) + n;
    stream->remaining -= n;
    return n;
}

// ---------------------------------------------------------------- output

OutputStream fileOutputStream(const char *path) {
    errno = 0;
    FILE *f = std::fopen(path, "wb");
    if (!f) {
        int e = lastError();
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    return OutputStream{0, f, fileOutputStreamWrite, fileOutputStreamClose};
}

OutputStream memoryOutputStream(OutputBuffer *buffer) {
    return OutputStream{0, buffer, memoryOutputStreamWrite, outputStreamCloseNone};
}

OutputStream fixedMemoryOutputStream(OutputBuffer *buffer) {
    return OutputStream{0, buffer, fixedMemoryOutputStreamWrite, outputStreamCloseNone};
}

void outputStreamCloseNone(OutputStream *) {}

size_t fileOutputStreamWrite(OutputStream *stream, size_t len, const void *data) {
    auto *f = static_cast<FILE *>(stream->target);
    if (len == 0) return 0;
    errno = 0;
    size_t n = std::fwrite(data, 1, len, f);
    stream->written += n;
    if (n < len) THROW(EX_IO, "%s", errnoStr(lastError()));
    return n;
}

void fileOutputStreamClose(OutputStream *stream) {
    auto *f = static_cast<FILE *>(stream->target);
    if (!f) return;
    stream->target = nullptr;  // fclose releases the stream even when the final flush fails
    errno = 0;
    if (std::fclose(f) != 0) THROW(EX_IO, "%s", errnoStr(lastError()));
}

size_t memoryOutputStreamWrite(OutputStream *stream, size_t len, const void *data) {
    auto *buffer = static_cast<OutputBuffer *>(stream->target);
    if (len > SIZE_MAX - stream->written) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    size_t need = stream->written + len;
    if (!buffer->data) {
        size_t capacity = buffer->capacity ? buffer->capacity : 256;
        if (capacity < need) capacity = need;
        buffer->data = OMALLOC(capacity);
        buffer->capacity = capacity;
    } else if (buffer->capacity < need) {
        size_t capacity = buffer->capacity <= SIZE_MAX / 2 ? buffer->capacity * 2 : SIZE_MAX;
        if (capacity < need) capacity = need;
        buffer->data = OREALLOC(buffer->data, capacity);  // raises with the block kept
        buffer->capacity = capacity;
    }
    if (len) std::memcpy(static_cast<uint8_t *>(buffer->data) + stream->written, data, len);
    stream->written = need;
    return len;
}

size_t fixedMemoryOutputStreamWrite(OutputStream *stream, size_t len, const void *data) {
    auto *buffer = static_cast<OutputBuffer *>(stream->target);
    // Written never exceeds the capacity, so this cannot wrap.
    if (stream->written > buffer->capacity || len > buffer->capacity - stream->written)
        THROW(EX_END_OF_BUFFER, "Insufficient buffer space (%zu+%zu > %zu)", stream->written, len, buffer->capacity);
    if (len) std::memcpy(static_cast<uint8_t *>(buffer->data) + stream->written, data, len);
    stream->written += len;
    return len;
}

// ---------------------------------------------------------------- files and directories

Dir dirOpen(const char *path) {
    errno = 0;
    DIR *d = opendir(path);
    if (!d) {
        int e = lastError();
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    return Dir{d};
}

const char *dirRead(Dir dir) {
    auto *d = static_cast<DIR *>(dir.stream);
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(d);
        if (!entry) {
            if (errno) THROW(errnoType(errno), "%s", errnoStr(errno));
            return nullptr;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        return name;
    }
}

void dirClose(Dir dir) {
    if (!dir.stream) return;
    errno = 0;
    if (closedir(static_cast<DIR *>(dir.stream)) != 0) THROW(EX_IO, "%s", errnoStr(lastError()));
}

bool fileDelete(const char *path) {
    errno = 0;
    if (std::remove(path) == 0) return true;
    int e = lastError();
    if (e == ENOENT) return false;
    THROW(EX_IO, "%s: %s", errnoStr(e), path);
}

bool fileExists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

FileKind fileGetKind(const char *path) {
    struct stat st;
    errno = 0;
    if (stat(path, &st) != 0) {
        int e = lastError();
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    switch (st.st_mode & S_IFMT) {
#ifndef _WIN32  // no sockets, links or block devices among Windows file kinds
        case S_IFSOCK: return FILE_KIND_SOCKET;
        case S_IFLNK: return FILE_KIND_SYMLINK;
        case S_IFBLK: return FILE_KIND_BLKDEV;
#endif
        case S_IFREG: return FILE_KIND_FILE;
        case S_IFDIR: return FILE_KIND_DIR;
        case S_IFCHR: return FILE_KIND_CHRDEV;
        case S_IFIFO: return FILE_KIND_FIFO;
        default: return FILE_KIND_UNKNOWN;
    }
}

int64_t fileGetModified(const char *path) {
    struct stat st;
    errno = 0;
    if (stat(path, &st) != 0) {
        int e = lastError();
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    return int64_t(st.st_mtime);
}

bool dirCreate(const char *path) {
    errno = 0;
#ifdef _WIN32
    if (mkdir(path) == 0) return true;
#else
    if (mkdir(path, 0700) == 0) return true;
#endif
    int e = lastError();
    if (e == EEXIST) return false;
    THROW(EX_IO, "%s: %s", errnoStr(e), path);
}

const char *fileKindName(uint32_t kind) {
    static const char *const names[] = {"UNKNOWN", "SOCKET", "SYMLINK", "FILE", "BLKDEV", "DIR", "CHRDEV", "FIFO"};
    return kind < 8 ? names[kind] : "Invalid FileKind";
}
