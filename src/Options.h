#pragma once
// The player's settings: one global record, read from "options.txt" in the per-user
// directory at start-up and written back at the end of the run. The file is a typed
// configuration file of the reflected record, so its names are the member names below,
// in this order.
#include <cstdint>

#include "Vorn/src/Kiv.h"

KIV() struct CGVOptions {
    double uiScale = 1.0;         // GUI scale, 0.5 to 3.0
    bool vsync = true;
    bool fullscreen = true;
    int32_t antialiasing = 1;     // 0: none; n: n + 1 samples; 0 to 15
    float sfxVolume = 1.0f;       // 0 to 1
    float musicVolume = 1.0f;     // 0 to 1
    char *internetServer = nullptr;  // lobby host name; a block of the allocation hooks, or null
    int32_t serverPort = 1496;
    bool hostAnnounce = true;
    int32_t hostPort = 1495;
    uint32_t hostLatency = 30;    // frames
    uint32_t hostPasscode = 0;    // kept in the file so that the host can read and share it
    uint32_t preferredColor = 127;
    char serverInitial0 = 'A';
    char serverInitial1 = 'A';
};
KIV_DECLARE_STRUCT(CGVOptions);

// The lobby server's host name when the options name none (and what the options page's
// restore button writes): this machine, so that nothing leaves it until the player names a
// server.
extern const char cgvDefaultInternetServer[];

KIV() extern struct CGVOptions cgvOptions;
KIV_DECLARE_VAR(cgvOptions);

// Reads "options.txt" from the working directory into cgvOptions, then clamps the ranged
// fields. A missing file keeps the defaults silently. A leading UTF-8 byte-order mark is
// skipped. A bad line (no "=", an unknown name, a bad value, a NUL byte) is reported once
// on the error stream, the first under "Failed to read options\n", and skipped: the other
// lines still count. An unreadable file prints "Failed to read options\n" and the
// exception. Either sets cgvOptionsDamaged. Other failures pass on.
void cgvOptionsRead();
// Writes cgvOptions to "options.txt" in the working directory. When cgvOptionsDamaged is
// set, the file as it stands is first kept as "options.txt.bad" (and the flag cleared); if
// it cannot be kept, the file is not replaced. An input/output failure prints "Failed to
// write options\n" and the exception on the error stream and returns.
void cgvOptionsWrite();
// The clamps that cgvOptionsRead applies after reading; a NaN takes the upper bound.
void cgvOptionsClamp();
// Set by cgvOptionsRead when the file existed but did not read cleanly.
extern bool cgvOptionsDamaged;
