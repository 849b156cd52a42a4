#pragma once
// What every layer may name of the program's process-wide state: the root owner, the
// application and user directories, the current screen, autoloading. Kept by the shell
// (src/MainShared.cpp), which declares the rest of it in src/Main.h.
#include <cstdint>

#include "Vorn/src/Disposable.h"

// The root owner: everything that lives until the end of the program is bound to it, and
// disposing it asks the program to stop.
extern Disposable mainDisp;
// The working directory at start and appDir/"user"/<name> (system allocator, held to exit).
extern char *appDir;
extern char *userDir;

struct CGVCurrentScreen {
    void (*run)(void *ctx);
    int (*onClose)(void *ctx);  // may be null
    void *ctx;
};
extern CGVCurrentScreen cgvCurrentScreen;
// 1 while the window is a full-screen window.
extern uint8_t windowFullscreen;

typedef void (*CGVAutoloadFn)(Disposable *mainDisp);

void cgvUseApplicationDir();
void cgvUseUserDir();
// Runs an autoload function once ("Autoload: %s\n").
void cgvAutoload(CGVAutoloadFn function, const char *name);
// Makes a screen current and binds it to mainDisp.
void cgvSetLoop(Disposable *screen, void (*run)(void *), int (*onClose)(void *), void *ctx);
// Ends a rendered frame (the cursor in a full-screen window, then the buffer swap).
void cgvPresentFrame();
// A number of the command line: the word after the argument name, all digits (decimal, or
// hexadecimal for base 16; no sign, blank or other character) and within low .. high. For
// anything else (also a missing word: null) it prints "Invalid <name> \"<word>\": a number
// from <low> to <high>" (a hexadecimal one in hexadecimal digits) on the error stream and
// returns false; the program then ends with status 2 before it starts anything.
bool cgvArgNumber(const char *name, const char *word, int base, uint64_t low, uint64_t high, uint64_t *value);
