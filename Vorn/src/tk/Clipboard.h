#pragma once
// The clipboard text, fetched through Xlib (on Windows through the system clipboard).
#include <cstddef>
#include <cstdint>

enum : int {
    CLIPBOARD_OK = 0,
    CLIPBOARD_OPEN_FAILED = 1,     // "Error opening clipboard"
    CLIPBOARD_NO_DATA = 2,         // "No clipboard data"
    CLIPBOARD_LOCK_FAILED = 3,     // "Failed to lock clipboard" (Windows only)
    CLIPBOARD_TOO_LONG = 4,        // "Clipboard content is too long"
    CLIPBOARD_CONVERT_FAILED = 5,  // "Failed to convert clipboard data"
};

// How long the selection owner may take to answer, in seconds; an owner that does not
// answer in time counts as no clipboard data.
extern const double VORN_CLIPBOARD_TIMEOUT;

// On CLIPBOARD_OK *text is a new NUL-terminated copy of the clipboard text (at most
// maxLength bytes; free it with ofree); otherwise *text is untouched. Failures are codes;
// only the allocation of the copy may raise (0x80000000).
int vornClipboardTextGet(char **text, uint32_t maxLength);
const char *vornClipboardErrorString(int code);

#ifdef _WIN32
// The two readers of a locked clipboard block of blockBytes bytes, text ending at its zero or
// at the block's end, whichever comes first; the same codes and ownership as above.
// Unicode text: its UTF-8 size counts the terminating zero against maxLength.
int vornClipboardWideText(const wchar_t *data, size_t blockBytes, char **text, uint32_t maxLength);
// Plain text: its length without the terminating zero is held against maxLength.
int vornClipboardPlainText(const char *data, size_t blockBytes, char **text, uint32_t maxLength);
#endif
