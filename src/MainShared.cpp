// The game program's process-wide state: directories, the current screen, autoloading.
#include "src/Main.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI  // GDI's Rectangle() would hide the toolkit's Rectangle
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <windows.h>
#include <direct.h>
#include <shlwapi.h>
#include <cwchar>
#include <string>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "Vorn/src/Exception.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/CGVId.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/Main";

// The root owner: cgvSetLoop binds each screen to it and every autoload function receives it.
Disposable mainDisp;
// Both are heap strings in UTF-8, set by cgvDirectoriesInit and freed and nulled by
// cgvDirectoriesRelease.
char *appDir;
char *userDir;
CGVCurrentScreen cgvCurrentScreen;
uint8_t windowFullscreen;
// Keyed by each autoload function's address, so a function runs at most once however many
// declarations or calls name it.
LHMap autoloadDone;

#ifdef _WIN32
// The directories are kept in UTF-8; the system takes them as wide strings.
static wchar_t *wideFromUtf8(const char *text) {
    // With no output buffer the call returns the length needed, counting the terminating zero
    // because the input length is -1; 0 means the text cannot be converted.
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    auto *wide = static_cast<wchar_t *>(std::malloc(size_t(n) * sizeof(wchar_t)));
    // The second pass must write exactly that length; a short write or a failed malloc yields
    // null, which callers treat as a conversion failure.
    if (wide && MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, n) != n) {
        std::free(wide);
        return nullptr;
    }
    return wide;
}

static char *utf8FromWide(const wchar_t *wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return nullptr;
    auto *text = static_cast<char *>(std::malloc(size_t(n)));
    if (text && WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, n, nullptr, nullptr) != n) {
        std::free(text);
        return nullptr;
    }
    return text;
}

static int changeDir(const char *dir) {
    wchar_t *wide = wideFromUtf8(dir);
    if (!wide) {
        // A failed conversion sets no errno, so EINVAL is set for the callers' messages, which
        // print errno.
        errno = EINVAL;
        return -1;
    }
    int result = _wchdir(wide);
    // free may change errno, so it is kept across the free and the caller reports the failure of
    // _wchdir itself.
    int e = errno;
    std::free(wide);
    errno = e;
    return result;
}
#else
static int changeDir(const char *dir) { return chdir(dir); }
#endif

void cgvUseApplicationDir() {
    if (changeDir(appDir) != 0) THROW(EX_OS, "Failed to cd to application directory: 0x%X", unsigned(errno));
}

void cgvUseUserDir() {
    if (changeDir(userDir) != 0) THROW(EX_OS, "Failed to cd to user directory: 0x%X", unsigned(errno));
}

void cgvAutoload(CGVAutoloadFn function, const char *name) {
    const void *key = reinterpret_cast<const void *>(function);
    // The function is marked done before it runs, so one that raises still counts as done and a
    // nested cgvAutoload of the same function returns at once; the name is printed only after it
    // returns.
    if (lhMapContains(&autoloadDone, key)) return;
    lhMapPut(&autoloadDone, key, value64I(0));
    function(&mainDisp);
    std::printf("Autoload: %s\n", name);
}

void cgvAutoloadAll() {
    for (uint32_t i = 0; i < cgvDeclarationsSize; i++) {
        const KivDeclaration *d = cgvDeclarations[i];
        // Declarations of other kinds and functions without the autoload attribute are skipped;
        // the rest run in registry order.
        if (d->kind != KIV_DECL_FUNCTION || !kivGetAttribute(d, "autoload")) continue;
        cgvAutoload(reinterpret_cast<CGVAutoloadFn>(d->as.function.address), d->name);
    }
}

void cgvSetLoop(Disposable *screen, void (*run)(void *), int (*onClose)(void *), void *ctx) {
    // The GUI is reset before the new screen's loop is installed, and the screen is bound to
    // mainDisp, so disposing mainDisp also disposes the current screen.
    guiReset();
    cgvCurrentScreen.run = run;
    cgvCurrentScreen.onClose = onClose;
    cgvCurrentScreen.ctx = ctx;
    bindDisposal(&mainDisp, screen);
}

void cgvPresentFrame() {
    // In full screen the cursor is kept inside the window and painted as a sprite in GUI
    // coordinates: with pixelWidth 1920 and scale 2, a mouse at (2000, -5) is moved to (1919, 0)
    // and the sprite drawn at (959, 0).
    if (windowFullscreen) {
        int x, y;
        glfwGetMousePos(&x, &y);
        int cx = x < 0 ? 0 : x, cy = y < 0 ? 0 : y;
        if (cx > guiState.pixelWidth - 1) cx = guiState.pixelWidth - 1;
        if (cy > guiState.pixelHeight - 1) cy = guiState.pixelHeight - 1;
        // Checked again because a zero width or height above makes the bound -1.
        if (cx < 0) cx = 0;
        if (cy < 0) cy = 0;
        if (cx != x || cy != y) glfwSetMousePos(cx, cy);
        // A scale not yet set (0 or less) is taken as 1 so the division stays defined.
        double scale = guiState.scale > 0 ? guiState.scale : 1.0;
        paintIcon(&spr.cursor[0], 0xFFFFFFFF, int32_t(cx / scale), int32_t(cy / scale));
    }
    glfwSwapBuffers();
}

int cgvWindowClose() {
    // A screen with its own close handler decides; otherwise the whole program is disposed and 1
    // is returned.
    if (cgvCurrentScreen.onClose) return cgvCurrentScreen.onClose(cgvCurrentScreen.ctx);
    dispose(&mainDisp);
    return 1;
}

int cgvArgIndex(int argc, char **argv, const char *name) {
    // The arguments that take values, and how many words each takes (the test aids: see
    // src/MainProgram.cpp).
    static const struct {
        const char *name;
        int values;
    } valued[] = {{"user", 1}, {"frames", 1}, {"hashevery", 1}, {"seed", 1}, {"host", 2}, {"join", 2}};
    // The name is compared before a word's values are skipped, so a valued argument can itself be
    // found. Example: for prog user play play, looking up play skips the value after user and
    // returns 3; for prog user play it returns 0.
    for (int i = 1; i < argc; i++) {
        if (strcasecmp(argv[i], name) == 0) return i;
        int values = 0;
        for (const auto &v : valued)
            if (strcasecmp(argv[i], v.name) == 0) values = v.values;
        i += values;
    }
    return 0;
}

const char *cgvUserNameArg(int argc, char **argv) {
    int i = cgvArgIndex(argc, argv, "user");
    // Null also when user is the last word, with no value after it.
    return i && i + 1 < argc ? argv[i + 1] : nullptr;
}

bool cgvArgNumber(const char *name, const char *word, int base, uint64_t low, uint64_t high, uint64_t *value) {
    // Accepts only unsigned digits of the base, with no sign, spaces or prefix; a null or empty
    // word fails. On failure the message goes to stderr and *value is left as it was.
    uint64_t n = 0;
    bool ok = word && *word;
    for (const char *c = word; ok && *c; c++) {
        int digit = *c >= '0' && *c <= '9'             ? *c - '0'
                    : base == 16 && *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                    : base == 16 && *c >= 'A' && *c <= 'F' ? *c - 'A' + 10
                                                           : -1;
        // Rejects a digit that would carry n past UINT64_MAX, since n*base+digit fits exactly when
        // n <= (UINT64_MAX - digit)/base: in base 10, 18446744073709551615 passes and
        // 18446744073709551616 fails at its last digit.
        ok = digit >= 0 && n <= (UINT64_MAX - uint64_t(digit)) / uint64_t(base);
        if (ok) n = n * uint64_t(base) + uint64_t(digit);
    }
    if (ok && n >= low && n <= high) {
        *value = n;
        return true;
    }
    if (base == 16)
        std::fprintf(stderr, "Invalid %s \"%s\": a hexadecimal number from %llX to %llX\n", name, word ? word : "",
                     static_cast<unsigned long long>(low), static_cast<unsigned long long>(high));
    else
        std::fprintf(stderr, "Invalid %s \"%s\": a number from %llu to %llu\n", name, word ? word : "",
                     static_cast<unsigned long long>(low), static_cast<unsigned long long>(high));
    return false;
}

bool cgvUserNameValid(const char *name) {
    size_t len = std::strlen(name);
    // The length is in bytes, and bytes from 0x80 up pass, so a UTF-8 name in any script is
    // accepted.
    if (len == 0 || len > 255) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (size_t i = 0; i < len; i++) {
        unsigned char ch = uint8_t(name[i]);
        // Separators would let the name leave the user directory; control bytes and DEL are
        // refused too.
        if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7F) return false;
#ifdef _WIN32
        // Drive letters and alternate streams (':') and what Windows file names may not hold.
        if (std::strchr(":*?\"<>|", ch)) return false;
#endif
    }
    return true;
}

#ifdef _WIN32
// A finalizer gets the address of a pointer variable, so it frees whatever that variable holds
// when it runs, and nothing while it is still null.
static void freeBlock(void *block) { std::free(*static_cast<void **>(block)); }

// dest = dir + '\\' + name through PathCombineW, which writes up to MAX_PATH wide characters
// into dest and, on some systems, cuts a longer result instead of failing: a result that
// would not fit is refused here.
static bool combinePath(wchar_t *dest, const wchar_t *dir, const wchar_t *name) {
    // The terminating zero needs a slot of its own, hence >=; the last error is set so the
    // caller's message reports why.
    if (std::wcslen(dir) + 1 + std::wcslen(name) >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return PathCombineW(dest, dir, name) != nullptr;
}

static bool createDir(const wchar_t *dir) {
    // A directory that already exists counts as created.
    return CreateDirectoryW(dir, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

void cgvDirectoriesInit(int argc, char **argv) {
    const char *name = cgvUserNameArg(argc, argv);
    if (name && !cgvUserNameValid(name)) THROW(EX_ILLEGAL, "Invalid user name: %s", name);
    wchar_t *appW = nullptr, *dirW = nullptr;
    TRY
        ExceptionFinalizer finApp, finDir;
        TRY_FINALIZER(&finApp, 0, &appW, freeBlock);
        TRY_FINALIZER(&finDir, 0, &dirW, freeBlock);
        appW = _wgetcwd(nullptr, 0);
        if (!appW) THROW(EX_OS, "Failed to get working directory: 0x%X", unsigned(errno));
        appDir = utf8FromWide(appW);
        if (!appDir) THROW(EX_OS, "Failed to convert the directories: %lu", GetLastError());
        std::printf("Application directory: %s\n", appDir);
        // Holds the converted name and its zero; a name that does not fit makes the conversion
        // return 0, which raises.
        wchar_t nameW[257];
        if (name) {
            // The program's arguments are UTF-8 (its entry takes them as wide strings).
            if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nameW, 257) == 0)
                THROW(EX_OS, "Failed to convert user name %s: %lu", name, GetLastError());
        } else {
            // size goes in as the buffer's capacity in wide characters.
            DWORD size = 257;
            if (!GetUserNameW(nameW, &size)) THROW(EX_OS, "Failed to get user name: %lu", GetLastError());
        }
        // Room for both names, two separators, "user" and the zero, and never less than the
        // MAX_PATH characters that PathCombineW may write.
        size_t count = std::wcslen(appW) + std::wcslen(nameW) + 7;
        if (count < MAX_PATH) count = MAX_PATH;
        dirW = static_cast<wchar_t *>(std::malloc(count * sizeof(wchar_t)));
        if (!dirW) THROW(EX_OS, "Failed to allocate userDir[%zu]\n", count * sizeof(wchar_t));
        if (!combinePath(dirW, appW, L"user")) THROW(EX_OS, "Failed to compute userDir 1: %lu", GetLastError());
        if (!createDir(dirW)) THROW(EX_OS, "Failed to create userDir 1: %lu\n", GetLastError());
        // The first path is copied out because the next combination writes into dirW.
        std::wstring userW(dirW);
        if (!combinePath(dirW, userW.c_str(), nameW))
            THROW(EX_OS, "Failed to compute userDir 2: %lu\n", GetLastError());
        // userDir is set before the second directory is made, so a failure there still leaves it
        // to the release below.
        userDir = utf8FromWide(dirW);
        if (!userDir) THROW(EX_OS, "Failed to convert the directories: %lu", GetLastError());
        std::printf("User directory: %s\n", userDir);
        if (!createDir(dirW)) THROW(EX_OS, "Failed to create userDir 2: %lu\n", GetLastError());
    CATCH(EX_ANY)
        cgvDirectoriesRelease();
        RETHROW();
    END_TRY
}
#else
void cgvDirectoriesInit(int argc, char **argv) {
    const char *name = cgvUserNameArg(argc, argv);
    if (!name) {
        // getpwuid may return null without setting errno when there is no entry, so errno is
        // cleared to tell that case (0) from an error.
        errno = 0;
        struct passwd *pw = getpwuid(geteuid());
        if (!pw || !pw->pw_name) THROW(EX_OS, "Failed to get user name: 0x%X", unsigned(errno));
        name = pw->pw_name;
    }
    // The name becomes one component of a path: refuse anything that would leave "user".
    if (!cgvUserNameValid(name)) THROW(EX_ILLEGAL, "Invalid user name: %s", name);
    appDir = getcwd(nullptr, 0);
    if (!appDir) THROW(EX_OS, "Failed to get working directory: 0x%X", unsigned(errno));
    std::printf("Application directory: %s\n", appDir);
    // The separator, user, the second separator and the zero add 7 bytes: for appDir /g and name
    // bob that is 12, exactly /g/user/bob with its zero.
    size_t size = std::strlen(appDir) + std::strlen(name) + 7;
    userDir = static_cast<char *>(std::malloc(size));
    if (!userDir) THROW(EX_OS, "Failed to allocate userDir[%zu]\n", size);
    pathDown(userDir, appDir, "user");
    dirCreate(userDir);
    pathDown(userDir, userDir, name);
    std::printf("User directory: %s\n", userDir);
    dirCreate(userDir);
}
#endif

const char *cgvMissingDataDir() {
    static const char *const dirs[] = {"nameGen", "textures", "sounds", "fonts", "armatures", "models"};
    for (const char *dir : dirs) {
        struct stat st;
        // Paths are relative to the working directory; a plain file of that name counts as
        // missing.
        if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return dir;
    }
    return nullptr;
}

int cgvDataCheck() {
    const char *missing = cgvMissingDataDir();
    if (!missing) return 0;
#ifdef _WIN32
    // A shortcut starts the program in its "Start in" folder, which may be any; the folder's
    // name is printed in UTF-8, as every line of the program.
    wchar_t *hereW = _wgetcwd(nullptr, 0);
    // Null when the folder cannot be read or converted; the message then says (unknown).
    char *here = hereW ? utf8FromWide(hereW) : nullptr;
    std::free(hereW);
    std::fprintf(stderr,
                 "Cargovane cannot start: its data folder \"%s\" is not in the working folder %s. Start "
                 "cargovane-win64.exe in its own folder (a shortcut's \"Start in\" must be that folder).\n",
                 missing, here ? here : "(unknown)");
#else
    char *here = getcwd(nullptr, 0);
    std::fprintf(stderr,
                 "Cargovane cannot start: its data folder \"%s\" is not in the working folder %s. Start the "
                 "game in the folder that holds its data (tools/dev.sh play starts it in build/app).\n",
                 missing, here ? here : "(unknown)");
#endif
    std::free(here);
    return CGV_EXIT_NO_DATA;
}

void cgvDirectoriesRelease() {
    // Both pointers end null, so a second call, or one before any were set, frees nothing twice.
    std::free(userDir);
    std::free(appDir);
    userDir = nullptr;
    appDir = nullptr;
}
