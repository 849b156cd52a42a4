/*
 * Wraps files, memory buffers and directories behind the InputStream, OutputStream and Dir
 * handles, and answers a path's kind, modification time, existence, deletion and creation. A
 * stream carries a byte count (remaining to read, or written so far), its source or target, and
 * read or write and close function pointers, so callers read or write through the pointers without
 * knowing the backing. Failures raise through THROW, with ENOENT mapped to EX_FILE_NOT_FOUND and
 * other errno values to EX_IO. On Windows each path-taking call converts the UTF-8 path to a wide
 * string first and frees it before returning, keeping errno intact across the free.
 */
#include "Vorn/src/Stream.h"

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#else
#include <dirent.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"

static const char VORN_SRC[] = "src/Stream";

// A missing file gets its own exception type so callers can tell it from other failures; every
// other errno value becomes the general EX_IO.
static inline uint32_t errnoType(int number) { return number == ENOENT ? EX_FILE_NOT_FOUND : EX_IO; }

// errno after a failed stdio call; some failures leave it unset.
static inline int lastError() { return errno ? errno : EIO; }

// ---------------------------------------------------------------- paths

#ifdef _WIN32
// The C runtime's byte-string calls read a path in the system's code page (a name beyond it
// cannot be reached), and its directory listing makes the path absolute that way first: every
// call here takes the wide-character path instead.
wchar_t *fileWidePath(const char *path) {
    // The first pass only measures: with a length of -1 the count includes the terminator.
    // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail instead of being replaced, so n <= 0 ends in
    // EINVAL.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    // The wide path comes from malloc, so every caller gives it back with std::free, never OFREE.
    auto *wide = static_cast<wchar_t *>(std::malloc(size_t(n) * sizeof(wchar_t)));
    if (!wide) {
        errno = ENOMEM;
        return nullptr;
    }
    // The second pass must write exactly the measured count, terminator included; any other result
    // is treated as an invalid path.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, n) != n) {
        std::free(wide);
        errno = EINVAL;
        return nullptr;
    }
    return wide;
}

FILE *fileOpen(const char *path, const char *mode) {
    wchar_t wideMode[8];
    size_t i = 0;
    // Each mode byte is widened as is, and at most seven fit before the terminator: "rb" becomes
    // L"rb", while an eighth character leaves mode[i] nonzero and fails with EINVAL.
    for (; mode[i] && i + 1 < sizeof wideMode / sizeof *wideMode; i++) wideMode[i] = wchar_t(uint8_t(mode[i]));
    if (mode[i]) {
        errno = EINVAL;
        return nullptr;
    }
    wideMode[i] = 0;
    wchar_t *wide = fileWidePath(path);
    if (!wide) return nullptr;
    FILE *f = _wfopen(wide, wideMode);
    // errno is kept across the free so the caller sees the error _wfopen set, not whatever freeing
    // the path does to it.
    int e = errno;
    std::free(wide);
    errno = e;
    return f;
}

typedef struct _stat64 PathStat;

// stat() takes a directory's name with a separator at its end, the wide call does not: such
// separators go, but for a root's ("/", "C:/").
static int pathStat(const char *path, PathStat *st) {
    wchar_t *wide = fileWidePath(path);
    if (!wide) return -1;
    // Trailing separators are cut while more than one character remains and the path is not a
    // drive root: "saves//" becomes "saves", while "C:/" (three characters, colon second) and "/"
    // stay as they are.
    size_t n = std::wcslen(wide);
    while (n > 1 && (wide[n - 1] == L'/' || wide[n - 1] == L'\\') && !(n == 3 && wide[1] == L':')) wide[--n] = 0;
    int result = _wstat64(wide, st);
    int e = errno;
    std::free(wide);
    errno = e;
    return result;
}

// The errno of a system error code, for the messages.
static int errnoOfSystem(DWORD code) {
    // Only the codes listed get a specific errno; any other system error reads as EIO in the
    // messages.
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_INVALID_NAME: return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}
#else
FILE *fileOpen(const char *path, const char *mode) { return std::fopen(path, mode); }

typedef struct stat PathStat;
static int pathStat(const char *path, PathStat *st) { return stat(path, st); }
#endif

// ---------------------------------------------------------------- input

InputStream fileInputStream(const char *path) {
    // errno is cleared first so lastError can tell a failure that set nothing, which it reports as
    // EIO.
    errno = 0;
    FILE *f = fileOpen(path, "rb");
    if (!f) {
        int e = lastError();
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    // A directory opens on this platform but has no bytes to read: reject it here rather
    // than with a size that depends on the file system.
    struct stat st;
    // A failed fstat is not an error here: the file goes on to be measured by seeking.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        THROW(EX_IO, "%s: %s", errnoStr(EISDIR), path);
    }
    errno = 0;
    off_t size = -1;
    // The size is the end position; the stream must then be rewound to the start, and a failure at
    // either step closes the file before raising.
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        int e = lastError();
        std::fclose(f);
        THROW(EX_IO, "%s: %s", errnoStr(e), path);
    }
    // Where size_t is 32 bits a larger file cannot be counted in remaining, so it is refused with
    // EFBIG.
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
    // When the helper reports the copy done, nothing is read through the stream's function.
    if (inputStreamCopyFromMemory(stream, len, buffer)) return;
    auto *dst = static_cast<uint8_t *>(buffer);
    while (len) {
        size_t n = stream->read(stream, len, dst);
        // A read that yields nothing before len bytes arrived means the stream ended early; the
        // exception carries the caller's place, not this function's.
        if (n == 0) exceptionThrow(func, file, line, false, EX_END_OF_BUFFER, 0, "Unexpected end of stream");
        if (n > len) n = len;  // a read function never delivers more than asked
        dst += n;
        len -= n;
    }
}

void inputStreamCloseNone(InputStream *) {}

size_t fileInputStreamRead(InputStream *stream, size_t len, void *buffer) {
    auto *f = static_cast<FILE *>(stream->source);
    // After end of file, or for a zero-length request, no fread is made and 0 is returned, which
    // inputStreamReadFullyL takes as the end.
    if (len == 0 || std::feof(f)) return 0;
    errno = 0;
    size_t n = std::fread(buffer, 1, len, f);
    // The file may have grown since it was measured.
    stream->remaining -= n < stream->remaining ? n : stream->remaining;
    // A short read without the error flag is just end of file and returns its count; only a stream
    // error raises.
    if (n < len && std::ferror(f)) THROW(EX_IO, "%s", errnoStr(lastError()));
    return n;
}

void fileInputStreamClose(InputStream *stream) {
    auto *f = static_cast<FILE *>(stream->source);
    if (!f) return;
    stream->source = nullptr;  // fclose releases the stream even when it fails
    errno = 0;
    // The handle is already cleared, so a second close after a failed one returns early instead of
    // closing twice.
    if (std::fclose(f) != 0) THROW(EX_IO, "%s", errnoStr(lastError()));
}

size_t memoryInputStreamRead(InputStream *stream, size_t len, void *buffer) {
    // Copies the smaller of the request and what is left, then moves source past it: with 10 bytes
    // left and len 4, four are copied and 6 remain.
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
    FILE *f = fileOpen(path, "wb");
    if (!f) {
        int e = lastError();
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    // "wb" truncates an existing file; the written count starts at zero.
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
    // written already includes the bytes fwrite did manage, so it stays accurate when a short
    // write raises.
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
    // Checked before need is computed, so written + len cannot wrap.
    if (len > SIZE_MAX - stream->written) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    size_t need = stream->written + len;
    if (!buffer->data) {
        // The first write allocates the preset capacity, or 256 bytes, or need if that is larger:
        // with no capacity set and 300 bytes written, 300 bytes are allocated.
        size_t capacity = buffer->capacity ? buffer->capacity : 256;
        if (capacity < need) capacity = need;
        buffer->data = OMALLOC(capacity);
        buffer->capacity = capacity;
    } else if (buffer->capacity < need) {
        // Growth doubles, capped at SIZE_MAX, and jumps to need if doubling is short: capacity 256
        // with 250 written and 10 more gives need 260 and a new capacity of 512.
        size_t capacity = buffer->capacity <= SIZE_MAX / 2 ? buffer->capacity * 2 : SIZE_MAX;
        if (capacity < need) capacity = need;
        buffer->data = OREALLOC(buffer->data, capacity);  // raises with the block kept
        buffer->capacity = capacity;
    }
    if (len) std::memcpy(static_cast<uint8_t *>(buffer->data) + stream->written, data, len);
    // written advances only after the copy, so a failed allocation leaves it unchanged.
    stream->written = need;
    return len;
}

size_t fixedMemoryOutputStreamWrite(OutputStream *stream, size_t len, const void *data) {
    auto *buffer = static_cast<OutputBuffer *>(stream->target);
    // Written never exceeds the capacity, so this cannot wrap.
    if (stream->written > buffer->capacity || len > buffer->capacity - stream->written)
        THROW(EX_END_OF_BUFFER, "Insufficient buffer space (%zu+%zu > %zu)", stream->written, len, buffer->capacity);
    // The copy runs only once the range is known to fit; a zero-length write touches nothing.
    if (len) std::memcpy(static_cast<uint8_t *>(buffer->data) + stream->written, data, len);
    stream->written += len;
    return len;
}

// ---------------------------------------------------------------- files and directories

#ifdef _WIN32
// A directory's search: the entry the first call found waits for the first dirRead.
struct DirSearch {
    HANDLE find;  // INVALID_HANDLE_VALUE: no entries (a drive's empty root)
    bool pending;
    WIN32_FIND_DATAW entry;
    char name[MAX_PATH * 3];  // an entry's name in UTF-8: up to three bytes a UTF-16 unit
};

Dir dirOpen(const char *path) {
    wchar_t *wide = fileWidePath(path);
    if (!wide) {
        int e = lastError();
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    // The search of a file's "entries" fails in more than one way: a file is no directory here.
    DWORD attributes = GetFileAttributesW(wide);
    // e stays 0 only when the path exists and is a directory; a missing path takes its errno from
    // the system code, and an existing non-directory gets ENOTDIR.
    int e = attributes == INVALID_FILE_ATTRIBUTES              ? errnoOfSystem(GetLastError())
            : (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? ENOTDIR
                                                           : 0;
    size_t n = std::wcslen(wide);
    // n + 3 units leave room for a separator, the star and the terminator.
    auto *pattern = e ? nullptr : static_cast<wchar_t *>(std::malloc((n + 3) * sizeof(wchar_t)));
    if (!e && !pattern) e = ENOMEM;
    if (e) {
        std::free(wide);
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    std::wmemcpy(pattern, wide, n);
    // A separator is added unless the path already ends in one or in a drive colon: "saves" gives
    // "saves\*", "C:" gives "C:*".
    if (n && wide[n - 1] != L'/' && wide[n - 1] != L'\\' && wide[n - 1] != L':') pattern[n++] = L'\\';
    pattern[n++] = L'*';
    pattern[n] = 0;
    std::free(wide);
    auto *search = static_cast<DirSearch *>(omalloc(__func__, VORN_SRC, __LINE__, sizeof(DirSearch)));
    if (!search) {
        std::free(pattern);
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    }
    search->find = FindFirstFileW(pattern, &search->entry);
    // The error code is read at once, before the free can change it; ERROR_FILE_NOT_FOUND without
    // a handle gives an empty listing rather than an error.
    DWORD code = GetLastError();
    std::free(pattern);
    search->pending = search->find != INVALID_HANDLE_VALUE;
    if (!search->pending && code != ERROR_FILE_NOT_FOUND) {
        OFREE(search);
        e = errnoOfSystem(code);
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    return Dir{search};
}

const char *dirRead(Dir dir) {
    auto *search = static_cast<DirSearch *>(dir.stream);
    for (;;) {
        // The first call hands out the entry FindFirstFileW already filled in instead of asking
        // for the next one.
        if (search->pending) {
            search->pending = false;
        } else if (search->find == INVALID_HANDLE_VALUE) {
            return nullptr;
        } else if (!FindNextFileW(search->find, &search->entry)) {
            DWORD code = GetLastError();
            if (code == ERROR_NO_MORE_FILES) return nullptr;
            int e = errnoOfSystem(code);
            THROW(errnoType(e), "%s", errnoStr(e));
        }
        const wchar_t *name = search->entry.cFileName;
        // The "." and ".." entries are skipped; a returned name lives in the search's buffer and
        // is overwritten by the next dirRead.
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
        // A name that is no valid UTF-16 (a lone surrogate) has no UTF-8 form that would
        // reach the file again: it is passed over.
        if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name, -1, search->name, int(sizeof search->name),
                                nullptr, nullptr) <= 0)
            continue;
        return search->name;
    }
}

void dirClose(Dir dir) {
    auto *search = static_cast<DirSearch *>(dir.stream);
    if (!search) return;
    // With no search handle there is nothing to close; the error code is taken before the free,
    // and the search is freed even when FindClose fails.
    bool closed = search->find == INVALID_HANDLE_VALUE || FindClose(search->find);
    DWORD code = GetLastError();
    OFREE(search);
    if (!closed) THROW(EX_IO, "%s", errnoStr(errnoOfSystem(code)));
}
#else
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
        // readdir returns null both at the end and on error, so errno is cleared first to tell the
        // two apart.
        struct dirent *entry = readdir(d);
        if (!entry) {
            if (errno) THROW(errnoType(errno), "%s", errnoStr(errno));
            return nullptr;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        // The name points into storage owned by the directory stream and is valid only until the
        // next dirRead or dirClose.
        return name;
    }
}

void dirClose(Dir dir) {
    // A Dir with no stream is accepted and ignored.
    if (!dir.stream) return;
    errno = 0;
    if (closedir(static_cast<DIR *>(dir.stream)) != 0) THROW(EX_IO, "%s", errnoStr(lastError()));
}
#endif

bool fileDelete(const char *path) {
    errno = 0;
#ifdef _WIN32
    // As remove() on POSIX: a file, or a directory that is empty.
    wchar_t *wide = fileWidePath(path);
    int removed = -1;
    if (wide) {
        // When the attributes cannot be read the path is treated as a file, so _wremove reports
        // the error.
        DWORD attributes = GetFileAttributesW(wide);
        bool dir = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        removed = dir ? _wrmdir(wide) : _wremove(wide);
    }
    int saved = errno;
    std::free(wide);
    errno = saved;
    if (removed == 0) return true;
#else
    if (std::remove(path) == 0) return true;
#endif
    int e = lastError();
    // A path that is already gone returns false instead of raising; any other failure raises with
    // the path.
    if (e == ENOENT) return false;
    THROW(EX_IO, "%s: %s", errnoStr(e), path);
}

bool fileExists(const char *path) {
    PathStat st;
    // Any stat failure, permission errors included, reads as absent.
    return pathStat(path, &st) == 0;
}

FileKind fileGetKind(const char *path) {
    PathStat st;
    errno = 0;
    if (pathStat(path, &st) != 0) {
        int e = lastError();
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    // Only the type bits of st_mode are compared; a type not listed gives FILE_KIND_UNKNOWN.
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
    PathStat st;
    errno = 0;
    if (pathStat(path, &st) != 0) {
        int e = lastError();
        THROW(errnoType(e), "%s: %s", errnoStr(e), path);
    }
    // st_mtime is in whole seconds, widened to 64 bits.
    return int64_t(st.st_mtime);
}

bool dirCreate(const char *path) {
    errno = 0;
#ifdef _WIN32
    wchar_t *wide = fileWidePath(path);
    int made = wide ? _wmkdir(wide) : -1;
    int saved = errno;
    std::free(wide);
    errno = saved;
    if (made == 0) return true;
#else
    // Mode 0700 gives owner-only access, before the process umask is applied.
    if (mkdir(path, 0700) == 0) return true;
#endif
    int e = lastError();
    // EEXIST comes from any existing entry of that name, a plain file included, so false does not
    // prove a directory is there.
    if (e == EEXIST) return false;
    THROW(EX_IO, "%s: %s", errnoStr(e), path);
}

const char *fileKindName(uint32_t kind) {
    static const char *const names[] = {"UNKNOWN", "SOCKET", "SYMLINK", "FILE", "BLKDEV", "DIR", "CHRDEV", "FIFO"};
    // The kind indexes the table directly; any value of 8 or more gets the fixed "Invalid
    // FileKind" text instead of reading past it.
    return kind < 8 ? names[kind] : "Invalid FileKind";
}
