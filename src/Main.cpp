// The game program's entry point: the lobby and relay server, or the game.
#include <strings.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI  // GDI's Rectangle() would hide the toolkit's Rectangle
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#endif

#include "src/CGVNetServer.h"
#include "src/Heap.h"
#include "src/MainProgram.h"

#ifdef _WIN32
// Pixels are pixels: the program scales its own interface (uiScale). A system without the
// call only draws scaled by the system, so a missing one is no reason to stop.
static void win32DpiAware() {
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32) {
        std::puts("User32.dll is not available");
        return;
    }
    typedef BOOL(WINAPI * SetProcessDPIAwareFn)(void);
    auto setAware = reinterpret_cast<SetProcessDPIAwareFn>(
        reinterpret_cast<void *>(GetProcAddress(user32, "SetProcessDPIAware")));
    if (!setAware) {
        std::fputs("Failed to locate SetProcessDPIAware\n", stderr);
    } else if (!setAware()) {
        std::fputs("Failed to dpi awareness\n", stderr);
        std::exit(1);
    }
    FreeLibrary(user32);
}

#endif

int main(int argc, char **argv) {
#ifdef _WIN32
    win32DpiAware();
#endif
    if (argc >= 2 && strcasecmp(argv[1], "server") == 0) return cgvNetServerMain(argc, argv);
    cgvHeapSetUp();
    if (int status = cgvProgramStart(argc, argv)) return status;
    while (cgvProgramFrame()) {
    }
    return cgvProgramEnd();
}
