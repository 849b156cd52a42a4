#pragma once
// The one channel of refusals, below every layer that refuses something; the popup is
// reached through a hook that the screen fills (cgvWireUI), and a headless game shows none.
//
// - A player's refused action: cgvRefuseAction writes its line to the log (the error stream)
//   and shows its text in the error popup to the player who issued what is refused: while an
//   action runs, only on the peer of the player who issued it (cgvNetActionLocal); outside
//   one (a window or tool refusing before anything is issued), always.
// - A rejected file or datagram: cgvRejectInput writes its line. With a limit (a source a
//   peer can flood: the datagrams of a session) it writes a number of lines per window and
//   counts the rest, which a summary line names when the window turns.
#include <cstdint>

struct CGVRefusalHooks {
    // The error popup of the game screen.
    void (*popup)(const char *text);
};
extern CGVRefusalHooks cgvRefusalHooks;

enum : uint32_t {
    CGV_REJECT_LINES = 64,    // lines of one limit per window
    CGV_REJECT_WINDOW = 600,  // clock units of a window
};

// The lines of one source of rejections: the caller sets now (its clock) before it rejects.
struct CGVRejectLimit {
    uint64_t now;
    uint64_t windowStart;
    uint32_t lines;
    uint64_t leftOut;
};

// popup: the text the issuing player sees (null: none); format: the log line, printf-style,
// written as it is (null: none).
void cgvRefuseAction(const char *popup, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes the line of a rejected file or datagram (limit null: always) and tells whether it
// was written, so that the caller prints the exception behind it with it.
bool cgvRejectInput(CGVRejectLimit *limit, const char *format, ...) __attribute__((format(printf, 2, 3)));
