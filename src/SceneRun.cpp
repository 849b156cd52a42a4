// The frame loop of the game screen, quick save and load, and crash handling.
#include <csetjmp>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "Vorn/src/tk/RateLimiter.h"
#include "src/Achievements.h"
#include "src/Main.h"
#include "src/SafeFile.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"
#include "src/gui/Sprite.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/Scene";

// ---------------------------------------------------------------- the running game

// The running scene lives in one of the two scene records; quick load builds the loaded game
// in the other.
CGVScene *cgvScene = &sceneRecords[0];

CGVScene *sceneSpareRecord() { return cgvScene == &sceneRecords[0] ? &sceneRecords[1] : &sceneRecords[0]; }

void sceneInit0() { sceneRecordInit(cgvScene, true); }

void sceneInitExt0(const CGVGameConf *conf, const uint8_t *bitmap) { sceneWorldBuild(cgvScene, conf, bitmap, true); }

void sceneInit(const CGVGameConf *conf) {
    sceneWorldNew(cgvScene, conf, true);
    sceneStart();
}

void sceneStart() {
    CGVScene *s = cgvScene;
    if (!s->sea.head.name) cgvSeaInit(&s->sea, s, float(s->map.seaLevel) - 0.5f);
    cgvMapUpdateColors(&s->map, s->coreStructure ? 1 : 0);
    if (!s->coreStructure) s->screen->displayFlags |= CGV_DISPLAY_DEPOSITS;
    cgvSetLoop(&s->disposable, sceneRun, sceneOnClose, s);
    cgvPowerSoundsStart(&s->power);
    // A running tutorial (new or loaded) registers its step and opens its window.
    if (s->scenarioState.scenario) cgvScenarioStateResume(&s->scenarioState);
    // The cycle's track resumes where the cycle stands.
    if (s->clock.cycle != 0) cgvPlaylistPlay(&s->screen->playlist, s->clock.cycle - 1, s->clock.stepInCycle / 60.0);
    if (s->state.paused) sceneSetAudioActive(s, false);
    double now = glfwGetTime();
    for (RateMeasurement *m : {&s->loopRate, &s->renderRate}) {
        m->count = 0;
        m->period = 10;
        m->rate = std::nan("");
        m->last = now;
    }
    // A game saved while its score screen was shown shows it again.
    if (s->state.scoreScreen && s->state.gameEnd) sceneScreenServices.showScoreScreen();
}

uint8_t sceneShowStatistics;
void (*sceneRender)(CGVScene *scene);

#ifdef _WIN32
// The C runtime there delivers the signal alone, with no code and no signal mask to keep.
static jmp_buf crashPoint;
#define CRASH_SETJMP(point) setjmp(point)
#else
static sigjmp_buf crashPoint;
#define CRASH_SETJMP(point) sigsetjmp(point, 1)
#endif

// ---------------------------------------------------------------- crash names

const char *sceneSignalName(int signal) {
    switch (signal) {
    case SIGFPE: return "SIGFPE";
    case SIGSEGV: return "SIGSEGV";
    case SIGILL: return "SIGILL";
    default: return "unknown";
    }
}

const char *sceneSignalCodeName(int signal, int code) {
    static const char *const fpe[] = {"FPE_INTDIV", "FPE_INTOVF", "FPE_FLTDIV", "FPE_FLTOVF",
                                      "FPE_FLTUND", "FPE_FLTRES", "FPE_FLTINV", "FPE_FLTSUB"};
    static const char *const segv[] = {"SEGV_MAPERR", "SEGV_ACCERR", "SEGV_BNDERR", "SEGV_PKUERR",
                                       "SEGV_ACCADI", "SEGV_ADIDERR", "SEGV_ADIPERR"};
    static const char *const ill[] = {"ILL_ILLOPC", "ILL_ILLOPN", "ILL_ILLADR", "ILL_ILLTRP", "ILL_PRVOPC",
                                      "ILL_PRVREG", "ILL_COPROC", "ILL_BADSTK", "ILL_BADIADDR"};
    switch (signal) {
    case SIGFPE:
        if (code >= 1 && code <= 8) return fpe[code - 1];
        if (code == 14) return "FPE_FLTUNK";
        if (code == 15) return "FPE_CONDTRAP";
        return "unknown";
    case SIGSEGV: return code >= 1 && code <= 7 ? segv[code - 1] : "unknown";
    case SIGILL: return code >= 1 && code <= 9 ? ill[code - 1] : "unknown";
    default: return "unknown";
    }
}

// ---------------------------------------------------------------- crash handling

static const int CRASH_SIGNALS[3] = {SIGFPE, SIGSEGV, SIGILL};
static const char *const CRASH_FAILURES[3] = {"Failed to set SIGFPE handler", "Failed to set SIGSEGV handler",
                                              "Failed to set SIGILL handler"};

#ifdef _WIN32
static void crashHandler(int signal) { longjmp(crashPoint, signal << 16); }

struct CrashHandlerGuard {
    void (*previous[3])(int);
    bool saved[3] = {false, false, false};
    ~CrashHandlerGuard() {
        for (int i = 2; i >= 0; i--)
            if (saved[i]) std::signal(CRASH_SIGNALS[i], previous[i]);
    }
};

static void installCrashHandlers(CrashHandlerGuard *guard) {
    for (int i = 0; i < 3; i++) {
        void (*old)(int) = std::signal(CRASH_SIGNALS[i], crashHandler);
        if (old == SIG_ERR) THROW(EX_RECORDER, "%s", CRASH_FAILURES[i]);
        if (!guard->saved[i]) {
            guard->previous[i] = old;
            guard->saved[i] = true;
        }
    }
}
#else
static void crashHandler(int signal, siginfo_t *info, void *) {
    siglongjmp(crashPoint, (signal << 16) | (info->si_code & 0xFFFF));
}

// The handlers that were installed before the frame; put back when the frame is left, so
// that a fault outside the game screen never jumps into a frame that has ended.
struct CrashHandlerGuard {
    struct sigaction previous[3];
    bool saved[3] = {false, false, false};
    ~CrashHandlerGuard() {
        for (int i = 2; i >= 0; i--)
            if (saved[i]) sigaction(CRASH_SIGNALS[i], &previous[i], nullptr);
    }
};

static void installCrashHandlers(CrashHandlerGuard *guard) {
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_sigaction = crashHandler;
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    for (int i = 0; i < 3; i++) {
        struct sigaction old;
        if (sigaction(CRASH_SIGNALS[i], &act, &old) != 0) THROW(EX_RECORDER, "%s", CRASH_FAILURES[i]);
        if (!guard->saved[i]) {
            guard->previous[i] = old;
            guard->saved[i] = true;
        }
    }
}
#endif

// A fault while the crash save runs ends the process instead of jumping back again.
static void defaultCrashHandlers() {
    for (int sig : CRASH_SIGNALS) std::signal(sig, SIG_DFL);
}

static void crashSave() {
    TRY
        sceneSaveFile("saves/crash.sav");
    CATCH(EX_ANY)
        std::fputs("Failed to write crash save\n", stderr);
        exceptionPrint();
    END_TRY
}

[[noreturn]] static void sceneCrashed(int signal, int code) {
    defaultCrashHandlers();
    std::fprintf(stderr, "Game has crashed with %s: %s\n", sceneSignalName(signal), sceneSignalCodeName(signal, code));
    std::fflush(stderr);
    crashSave();
    std::abort();
}

[[noreturn]] static void sceneFailed() {
    defaultCrashHandlers();
    std::fputs("Scene processing failure\n", stderr);
    exceptionPrint();
    std::fflush(stderr);
    crashSave();
    std::abort();
}

// ---------------------------------------------------------------- saves

static void writeScene(OutputStream *out, void *) { sceneSave(cgvScene, out); }

void sceneSaveFile(const char *path) {
    dirCreate("saves");
    safeFileWrite(path, writeScene, nullptr);
}

bool sceneQuickSave() {
    bool ok = false;
    TRY
        sceneSaveFile("saves/quicksave.sav");
        ok = true;
    CATCH(EX_ANY)
        std::fputs("Failed to write quick save\n", stderr);
        exceptionPrint();
    END_TRY
    return ok;
}

static void closeInput(void *stream) {
    auto *in = static_cast<InputStream *>(stream);
    if (in->close) in->close(in);
}

void sceneLoadFile(const char *path) {
    CGVScene *old = cgvScene;
    CGVScene *fresh = sceneSpareRecord();
    cgvScene = fresh;
    TRY
        sceneInit0();
        InputStream in{};
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &in, closeInput);
        in = fileInputStream(path);
        sceneLoad(cgvScene, &in);
    CATCH(EX_ANY)
        // The file was no game to continue with: the old game (if any) goes on.
        sceneDisposeRefused(fresh);
        cgvScene = old;
        RETHROW();
    END_TRY
    // The old game is torn down while it is the running scene, then the new one is entered.
    cgvScene = old;
    dispose(&old->disposable);
    cgvScene = fresh;
    sceneStart();
}

bool sceneQuickLoad() {
    bool loaded = false;
    TRY
        sceneLoadFile("saves/quicksave.sav");
        loaded = true;
    CATCH(EX_ANY)
        std::fputs("Failed to read quick save\n", stderr);
        exceptionPrint();
    END_TRY
    return loaded;
}

void (*sceneTextureReload)(Disposable *root);

void sceneReloadTextures() {
    TRY
        // The textures are application data: read from the application directory, as at
        // start-up. A failed reload keeps the textures the game had.
        cgvUseApplicationDir();
        sceneTextureReload(&mainDisp);
    CATCH(EX_ANY)
        std::fputs("Failed to reload textures\n", stderr);
        exceptionPrint();
    END_TRY
    cgvUseUserDir();
}

// ---------------------------------------------------------------- simulation

void sceneClockStep(CGVScene *s) {
    if (!s->coreStructure || s->state.cycleTimerDisabled) return;
    s->clock.steps++;
    s->clock.stepInCycle++;
    if (s->clock.stepInCycle < s->clock.cycleLength) return;
    s->clock.cycle++;
    s->clock.stepInCycle = 0;
    s->clock.cycleLength = s->clock.nextCycleLength;
    instanceListRun(&s->cycleList);
    if (s->disposable.disposing) return;  // a cycle callback ended the game
    if (sounds.bell.impl) soundPlay(&sounds.bell);
    cgvPlaylistPlay(&s->screen->playlist, s->clock.cycle - 1, 0.0);
    if (s->clock.cycle == 14 && contractExportsAccepted(s) >= 28) {
        sceneAwardAchievement(s, CGV_ACHIEVEMENT_TOO_MANY_EXPORTS);
    }
}

void sceneStep(CGVScene *s) {
    instanceListRun(&s->stepList);
    if (s->disposable.disposing) return;
    sceneClockStep(s);
}

// ---------------------------------------------------------------- rendering

static void pauseOverlay(CGVScene *s) {
    int32_t W = guiState.width, H = guiState.height;
    int32_t r = 256;
    if (W / 2 < r) r = W / 2;
    if (H / 2 < r) r = H / 2;
    guiGL.disable(GL_TEXTURE_2D);
    gglBegin(GL_TRIANGLE_STRIP);
    const int32_t inner[5][2] = {{r, r}, {W - r, r}, {W - r, H - r}, {r, H - r}, {r, r}};
    const int32_t corner[5][2] = {{0, 0}, {W, 0}, {W, H}, {0, H}, {0, 0}};
    for (int i = 0; i < 5; i++) {
        guiGL.color4f(0.0f, 0.0f, 0.0f, 0.0f);
        guiGL.vertex2f(GLfloat(inner[i][0]), GLfloat(inner[i][1]));
        guiGL.color4f(0.0f, 0.0f, 0.0f, 0.5f);
        guiGL.vertex2f(GLfloat(corner[i][0]), GLfloat(corner[i][1]));
    }
    gglEnd();
    GGL_CHECK();
    // "Left click to continue" is drawn here when the fonts exist.
    (void)s;
}

void sceneRenderGL(CGVScene *s) {
    guiGL.viewport(0, 0, guiState.pixelWidth, guiState.pixelHeight);
    // The whole window at once (the scissor the last frame left would cut the clear down):
    // a software renderer clears whole tiles far faster than a cut rectangle, so the main
    // camera, told by frameCleared, clears nothing of its own.
    guiGL.disable(GL_SCISSOR_TEST);
    glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s->screen->frameCleared = 1;
    guiPaint(&s->screen->guiRoot.c);
    s->screen->frameCleared = 0;
    cgvScenarioStateOverlay(cgvScene);
    if (s->state.paused && !s->state.scoreScreen) pauseOverlay(s);
    if (s->screen->toolCursor) {
        Point m = guiMousePos(windowFullscreen != 0);
        paintIcon(s->screen->toolCursor, 0xFFFFFFFF, m.x - spriteWidth(s->screen->toolCursor), m.y);
    }
    cgvPresentFrame();
}

// ---------------------------------------------------------------- the frame

static inline bool keyPressed(int key) { return (vkState[key] & INPUT_PRESSED) != 0; }

// Steps 6 to 18 of a frame, inside the frame's try block.
static void sceneFrame() {
    CGVScene *s = cgvScene;
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    guiResize(&s->screen->guiRoot.c, w, h);

    s->skipStep = s->state.paused || s->state.scoreScreen;
    // With sandbox rules an offline game also stands still while a system dialog is open.
    if (!s->skipStep && s->state.sandboxRules && s->net.mode == CGV_NET_OFFLINE && sceneScreenServices.systemDialogOpen())
        s->skipStep = 1;

    if (s->net.step) {
        bool leave = false;
        TRY
            // The Train Core row the local player builds into travels with its cursor.
            s->net.local.buildRow = cgvTrainBuildRow >= 0 && cgvTrainBuildRow < 65535 ? uint16_t(cgvTrainBuildRow) : 65535;
            if (!s->net.step(&s->net)) s->skipStep = 1;
        CATCH(EX_SESSION_ENDED)
            lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Network shutdown complete: %s", exceptionCurrent()->message);
            if (s->net.shutdownLevel == 2) {
                dispose(&mainDisp);
                glfwCloseWindow();
                leave = true;
            } else if (s->net.shutdownLevel == 3) {
                cgvNetResetOffline(&s->net);
                s->quitRequested = 1;
            } else {
                cgvNetResetOffline(&s->net);
            }
        END_TRY
        if (leave) return;
    }

    int mx = 0, my = 0;
    glfwGetMousePos(&mx, &my);
    if (windowFullscreen) {
        if (mx > guiState.pixelWidth - 1) mx = guiState.pixelWidth - 1;
        if (my > guiState.pixelHeight - 1) my = guiState.pixelHeight - 1;
        if (mx < 0) mx = 0;
        if (my < 0) my = 0;
    }

    // What a tutorial highlights and warns of lives until the next step sets it again.
    cgvScenarioHighlightsClear(cgvScene);
    if (!s->skipStep) {
        sceneStep(s);
        if (s->disposable.disposing) return;
    }
    if (s->screen->toolStep) s->screen->toolStep(s->screen->currentTool);
    s->net.local.cursorX = s->net.local.cursorY = -32768;
    guiUpdate(&s->screen->guiRoot.c, mx, my);
    if (s->disposable.disposing) return;
    s->frame++;

    rateLimiterRun();
    double now = rateLimiter.now;
    rateMeasurementRun(&s->loopRate, now);
    if (rateLimiter.next - now > -1.0 / 60.0 || s->frame % 8 == 0) {
        rateMeasurementRun(&s->renderRate, now);
        sceneRender(s);
    }

    if (s->quitRequested) {
        sceneScreenServices.showMenus();
        dispose(&s->disposable);
    } else if (!s->state.scoreScreen && s->state.gameEnd && s->state.gameMode != CGV_MODE_POSTGAME) {
        sceneScreenServices.showScoreScreen();
        s->state.scoreScreen = 1;
    }
}

// A figure not measured yet (a new or loaded game's first ten frames) reads as 0.
static double measured(double figure) { return std::isfinite(figure) ? figure : 0.0; }

void sceneRun(void *) {
    CGVScene *s = cgvScene;
    if (keyPressed(GLFW_KEY_ESC)) {
        if (s->screen->currentTool) dispose(s->screen->currentTool);
    } else if (keyPressed(GLFW_KEY_F5)) {
        sceneQuickSave();
    } else if (keyPressed(GLFW_KEY_F8)) {
        if (s->net.mode == 0) sceneQuickLoad();
    } else if (keyPressed(GLFW_KEY_F3)) {
        sceneReloadTextures();
    }
    s = cgvScene;
    if (keyPressed(GLFW_KEY_F2)) s->screen->camera.screenshotPending = 1;
    if (keyPressed(GLFW_KEY_F12)) sceneShowStatistics ^= 1;
    if (sceneShowStatistics && s->frame % 10 == 0)
        lfprintln(__func__, VORN_SRC, __LINE__, stdout, "sps=%.2f, fps=%.2f, slp=%.2f", measured(s->loopRate.rate),
                  measured(s->renderRate.rate), measured(rateLimiter.next - rateLimiter.now));

    CrashHandlerGuard guard;
    ExceptionTry *const innermost = exceptionStackGet()->innermost;
    int jump = CRASH_SETJMP(crashPoint);
    if (jump != 0) {
        // Back from the handler: the try frames entered since are gone with their stack.
        exceptionStackGet()->innermost = innermost;
        sceneCrashed(jump >> 16, jump & 0xFFFF);
    }
    installCrashHandlers(&guard);

    TRY
        sceneFrame();
    CATCH(EX_ANY)
        sceneFailed();
    END_TRY
}
