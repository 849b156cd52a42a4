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
