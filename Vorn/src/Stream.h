#pragma once
// Byte streams over files and memory, and the file-system queries and changes.
//
// An InputStream or OutputStream is a small value that carries its own read or write and
// close functions, so a reader or writer works the same on a file, on a memory block or
// on a fixed caller buffer. Every failure raises (see Exception.h); messages take their
// text from errnoStr. Sizes and counts are size_t: files of 4 GiB and more keep their
// full size.
//
// Paths are UTF-8 on every system. On Windows the files and directories are reached through
// the system's wide-character calls, so that a name beyond the system's code page (a folder
// named in the player's own language) is found as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct InputStream;
struct OutputStream;

// Reads up to len bytes into buffer and returns how many arrived; 0 means the end.
typedef size_t (*InputStreamReadFn)(InputStream *stream, size_t len, void *buffer);
typedef void (*InputStreamCloseFn)(InputStream *stream);
// Writes all len bytes or raises; returns len.
typedef size_t (*OutputStreamWriteFn)(OutputStream *stream, size_t len, const void *data);
typedef void (*OutputStreamCloseFn)(OutputStream *stream);

struct InputStream {
    size_t remaining;   // bytes not yet read (the file size at opening, less each read)
    void *source;       // the FILE, or the next byte in memory
    InputStreamReadFn read;
    InputStreamCloseFn close;
};

struct OutputStream {
    size_t written;     // bytes written so far
    void *target;       // the FILE, or an OutputBuffer
    OutputStreamWriteFn write;
    OutputStreamCloseFn close;
};

// The caller's record behind a memory output stream. A growing stream starts it as
// {0, NULL} (or {hint, NULL}); the caller owns the block afterwards and frees it with
// ofree. A fixed stream writes into the caller's own {capacity, data}.
struct OutputBuffer {
    size_t capacity;
    void *data;
};

// An open directory listing (the system's directory stream; on Windows a search of the
// directory's entries).
struct Dir {
    void *stream;
};

enum FileKind : uint32_t {
    FILE_KIND_UNKNOWN = 0,
    FILE_KIND_SOCKET = 1,
    FILE_KIND_SYMLINK = 2,
    FILE_KIND_FILE = 3,
    FILE_KIND_BLKDEV = 4,
    FILE_KIND_DIR = 5,
    FILE_KIND_CHRDEV = 6,
    FILE_KIND_FIFO = 7,
};

// ---------------------------------------------------------------- input

InputStream fileInputStream(const char *path);
InputStream memoryInputStream(size_t length, const void *data);
// Reads exactly len bytes; a premature end raises 0x20 "Unexpected end of stream" at the
// caller's location.
void inputStreamReadFullyL(InputStream *stream, const char *func, const char *file, int32_t line, size_t len,
                           void *buffer);
void inputStreamCloseNone(InputStream *stream);
size_t fileInputStreamRead(InputStream *stream, size_t len, void *buffer);
void fileInputStreamClose(InputStream *stream);
size_t memoryInputStreamRead(InputStream *stream, size_t len, void *buffer);
// Memory that holds all len bytes (every read of a game sent or kept in memory) gives them
// with one copy, without the call through the stream: true when it did.
inline bool inputStreamCopyFromMemory(InputStream *stream, size_t len, void *buffer) {
    if (stream->read != memoryInputStreamRead || len > stream->remaining) return false;
    std::memcpy(buffer, stream->source, len);
    stream->source = static_cast<uint8_t *>(stream->source) + len;
    stream->remaining -= len;
    return true;
}

// ---------------------------------------------------------------- output

OutputStream fileOutputStream(const char *path);
OutputStream memoryOutputStream(OutputBuffer *buffer);
OutputStream fixedMemoryOutputStream(OutputBuffer *buffer);
void outputStreamCloseNone(OutputStream *stream);
size_t fileOutputStreamWrite(OutputStream *stream, size_t len, const void *data);
void fileOutputStreamClose(OutputStream *stream);
size_t memoryOutputStreamWrite(OutputStream *stream, size_t len, const void *data);
size_t fixedMemoryOutputStreamWrite(OutputStream *stream, size_t len, const void *data);

// ---------------------------------------------------------------- files and directories

// std::fopen of a UTF-8 path (on Windows through the wide-character call): NULL with errno set
// when the file does not open. For the callers that need a FILE of their own (a decoder's).
FILE *fileOpen(const char *path, const char *mode);
#ifdef _WIN32
// The UTF-8 path as the system's wide-character calls take it, from std::malloc (the caller
// frees it); NULL with errno EINVAL for bytes that are no UTF-8, ENOMEM without memory.
wchar_t *fileWidePath(const char *path);
#endif
Dir dirOpen(const char *path);
// The next entry's name ("." and ".." skipped), valid until the next dirRead or dirClose;
// NULL at the end.
const char *dirRead(Dir dir);
void dirClose(Dir dir);
bool fileDelete(const char *path);      // false when the path did not exist
bool fileExists(const char *path);
FileKind fileGetKind(const char *path); // follows symbolic links
int64_t fileGetModified(const char *path);  // seconds since 1970-01-01 UTC
bool dirCreate(const char *path);       // mode 0700; false when the path exists
const char *fileKindName(uint32_t kind);
