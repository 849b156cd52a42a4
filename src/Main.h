#pragma once
// The process-wide state of the game program and the services its screens use: the root
// owner mainDisp and autoloading (declared in Autoload.h), the application and user
// directories, the current screen.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/LHMap.h"
#include "src/Autoload.h"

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
// The autoload functions that have run.
extern LHMap autoloadDone;

void cgvUseApplicationDir();
void cgvUseUserDir();
// Calls every function of the declaration registry that carries "autoload", in registry order.
void cgvAutoloadAll();
// Makes a screen current and binds it to mainDisp.
void cgvSetLoop(Disposable *screen, void (*run)(void *), int (*onClose)(void *), void *ctx);
// Ends a rendered frame (the cursor in a full-screen window, then the buffer swap).
void cgvPresentFrame();
// The window-close callback.
int cgvWindowClose();

// The user name chosen on the command line: the argument after the first "user" (any case)
// among the arguments 1 to argc - 2, or null.
const char *cgvUserNameArg(int argc, char **argv);
// True for a name that can be one directory component: not empty, not "." or "..", no
// '/' or '\\' and no control characters, at most 255 bytes.
bool cgvUserNameValid(const char *name);
// Finds appDir and the user name, creates "user" and the user directory, fills appDir and
// userDir, prints "Application directory: %s\n" and "User directory: %s\n". Raises 0xF000
// as the start-up does, and 0x1 "Invalid user name: %s" for a name that is no directory
// component.
void cgvDirectoriesInit(int argc, char **argv);
// Frees appDir and userDir.
void cgvDirectoriesRelease();
