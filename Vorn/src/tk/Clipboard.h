#pragma once
// The clipboard text, fetched through Xlib.
#include <cstdint>

enum : int {
    CLIPBOARD_OK = 0,
    CLIPBOARD_OPEN_FAILED = 1,     // "Error opening clipboard"
    CLIPBOARD_NO_DATA = 2,         // "No clipboard data"
    CLIPBOARD_LOCK_FAILED = 3,     // "Failed to lock clipboard" (not on this system)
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
