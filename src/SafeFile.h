#pragma once
// Rewriting a file without ever leaving a damaged one behind.
//
// Every file the game rewrites (saves, options, achievements, tutorial progress) goes through
// safeFileWrite: the writer fills "<path>.tmp", which is flushed to the disk and then renamed
// over <path> in one step. When the writer or the file system fails, the temporary file is
// removed, the old file stays exactly as it was, and the exception passes on to the caller.
#include "Vorn/src/Stream.h"

typedef void (*SafeFileWriter)(OutputStream *out, void *context);

// Raises what the writer raises, or 0xF0-family file errors: opening the temporary file
// (the stream's own message), flushing it ("Failed to flush %s: %s") and replacing the old
// file ("Failed to replace %s: %s").
void safeFileWrite(const char *path, SafeFileWriter writer, void *context);

// Convenience for callers that hold the whole text or image in memory.
void safeFileWriteBytes(const char *path, const void *data, size_t length);
