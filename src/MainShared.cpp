// The game program's process-wide state: directories, the current screen, autoloading.
#include "src/Main.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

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

Disposable mainDisp;
char *appDir;
char *userDir;
CGVCurrentScreen cgvCurrentScreen;
uint8_t windowFullscreen;
LHMap autoloadDone;

void cgvUseApplicationDir() {
    if (chdir(appDir) != 0) THROW(EX_OS, "Failed to cd to application directory: 0x%X", unsigned(errno));
}

void cgvUseUserDir() {
    if (chdir(userDir) != 0) THROW(EX_OS, "Failed to cd to user directory: 0x%X", unsigned(errno));
}

void cgvAutoload(CGVAutoloadFn function, const char *name) {
    const void *key = reinterpret_cast<const void *>(function);
    if (lhMapContains(&autoloadDone, key)) return;
    lhMapPut(&autoloadDone, key, value64I(0));
    function(&mainDisp);
    std::printf("Autoload: %s\n", name);
}

void cgvAutoloadAll() {
    for (uint32_t i = 0; i < cgvDeclarationsSize; i++) {
        const KivDeclaration *d = cgvDeclarations[i];
        if (d->kind != KIV_DECL_FUNCTION || !kivGetAttribute(d, "autoload")) continue;
        cgvAutoload(reinterpret_cast<CGVAutoloadFn>(d->as.function.address), d->name);
    }
}

void cgvSetLoop(Disposable *screen, void (*run)(void *), int (*onClose)(void *), void *ctx) {
    guiReset();
    cgvCurrentScreen.run = run;
    cgvCurrentScreen.onClose = onClose;
    cgvCurrentScreen.ctx = ctx;
    bindDisposal(&mainDisp, screen);
}

void cgvPresentFrame() {
    if (windowFullscreen) {
        int x, y;
        glfwGetMousePos(&x, &y);
        int cx = x < 0 ? 0 : x, cy = y < 0 ? 0 : y;
        if (cx > guiState.pixelWidth - 1) cx = guiState.pixelWidth - 1;
        if (cy > guiState.pixelHeight - 1) cy = guiState.pixelHeight - 1;
        if (cx < 0) cx = 0;
        if (cy < 0) cy = 0;
        if (cx != x || cy != y) glfwSetMousePos(cx, cy);
        double scale = guiState.scale > 0 ? guiState.scale : 1.0;
        paintIcon(&spr.cursor[0], 0xFFFFFFFF, int32_t(cx / scale), int32_t(cy / scale));
    }
    glfwSwapBuffers();
}

int cgvWindowClose() {
    if (cgvCurrentScreen.onClose) return cgvCurrentScreen.onClose(cgvCurrentScreen.ctx);
    dispose(&mainDisp);
    return 1;
}

const char *cgvUserNameArg(int argc, char **argv) {
    for (int i = 1; i + 1 < argc; i++)
        if (strcasecmp(argv[i], "user") == 0) return argv[i + 1];
    return nullptr;
}

bool cgvUserNameValid(const char *name) {
    size_t len = std::strlen(name);
    if (len == 0 || len > 255) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (size_t i = 0; i < len; i++) {
        unsigned char ch = uint8_t(name[i]);
        if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7F) return false;
    }
    return true;
}

void cgvDirectoriesInit(int argc, char **argv) {
    const char *name = cgvUserNameArg(argc, argv);
    if (!name) {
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
    size_t size = std::strlen(appDir) + std::strlen(name) + 7;
    userDir = static_cast<char *>(std::malloc(size));
    if (!userDir) THROW(EX_OS, "Failed to allocate userDir[%zu]\n", size);
    pathDown(userDir, appDir, "user");
    dirCreate(userDir);
    pathDown(userDir, userDir, name);
    std::printf("User directory: %s\n", userDir);
    dirCreate(userDir);
}

void cgvDirectoriesRelease() {
    std::free(userDir);
    std::free(appDir);
    userDir = nullptr;
    appDir = nullptr;
}
