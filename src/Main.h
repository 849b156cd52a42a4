#pragma once
// The process-wide state of the game program and the services its screens use: the root
// owner mainDisp, the application and user directories, the current screen, autoloading
// (what lower layers name of it is src/Process.h).
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/LHMap.h"
#include "src/Process.h"

// The autoload functions that have run.
extern LHMap autoloadDone;

// Calls every function of the declaration registry that carries "autoload", in registry order.
void cgvAutoloadAll();
// The window-close callback.
int cgvWindowClose();

// Where the argument called name (any case) stands on the game's command line, or 0. The
// words are read from the first on, and each of the game's arguments takes the words after it
// as its values ("user" a name; "frames", "hashevery" and "seed" a number; "host" and "join"
// an address and a port): a value is never read as an argument, whatever it spells.
int cgvArgIndex(int argc, char **argv, const char *name);
// The user name chosen on the command line: the word after the argument "user" (any case),
// or null (no such argument, or nothing after it).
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

// The exit status of a program started in a folder without the game's data (sysexits'
// "no input"): the start-up would stop at the first file it loads.
constexpr int CGV_EXIT_NO_DATA = 66;
// The first of the data directories the start-up loads (the resource sets', in the order it
// loads them) that is no directory in the working directory, or null when all are there.
const char *cgvMissingDataDir();
// 0 when the working directory holds the game's data; otherwise prints on the error stream,
// in one line, which data directory is missing there and how to start the game, and returns
// CGV_EXIT_NO_DATA.
int cgvDataCheck();
