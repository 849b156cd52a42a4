#pragma once
// Whole text files in memory. Neither function interprets the bytes: no decoding, no
// line-ending conversion, no check for embedded NULs.
#include "Vorn/src/ds/PList.h"

// A new block holding the file's bytes and one NUL; the caller frees it with ofree.
// A missing file raises 0x40, other file errors 0xF0 (see Stream.h).
char *txtRead(const char *path);
// Appends the file's bytes and one NUL (counted) to a byte list (element size 1).
void txtReadExt(PList *list, const char *path);
