// The game program's entry point: the lobby and relay server, or the game.
#include <strings.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI  // GDI's Rectangle() would hide the toolkit's Rectangle
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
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

// The program's lines are UTF-8 (the folders' and files' names among them): a console shows
// them so while the program runs and has its own code page back when it ends. Output to a
// file or a pipe takes the bytes as they are.
static UINT consoleCodePage;
static void restoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePage); }
static void win32ConsoleUtf8() {
    UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    consoleCodePage = current;
    std::atexit(restoreConsoleCodePage);
}
#endif

static int programMain(int argc, char **argv) {
#ifdef _WIN32
    win32DpiAware();
    win32ConsoleUtf8();
#endif
    if (argc >= 2 && strcasecmp(argv[1], "server") == 0) return cgvNetServerMain(argc, argv);
    cgvHeapSetUp();
    if (int status = cgvProgramStart(argc, argv)) return status;
    while (cgvProgramFrame()) {
    }
    return cgvProgramEnd();
}

#ifdef _WIN32
// The arguments as the system gives them, in wide characters (the byte-string ones lose what
// the system's code page does not hold, a user's name in another script), passed on in UTF-8
// as the program keeps every text. (Linked with -municode.)
int wmain(int argc, wchar_t **wargv) {
    std::vector<std::string> words(size_t(argc > 0 ? argc : 0));
    std::vector<char *> argv;
    for (int i = 0; i < argc; i++) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            words[size_t(i)].resize(size_t(n - 1));
            WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, words[size_t(i)].data(), n, nullptr, nullptr);
        }
        argv.push_back(words[size_t(i)].data());
    }
    argv.push_back(nullptr);
    return programMain(argc, argv.data());
}
#else
int main(int argc, char **argv) { return programMain(argc, argv); }
#endif
