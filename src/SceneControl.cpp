// The current tool and its hooks, and the scene's control operations (leaving, closing,
// game ends, sandbox, audio, event-log lines).
#include <cstdarg>
#include <cstdio>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "src/Achievements.h"
#include "src/Main.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"

static const char VORN_SRC[] = "src/Scene";

// ---------------------------------------------------------------- tools

// The game screen of the running scene, whose current tool the player's tools set.
static CGVSceneScreen *screen() { return cgvScene->screen; }

// Runs when the current tool is disposed: key->other holds the scene's Disposable, and the cast
// works because that Disposable is the record's first member. It clears every tool hook, and the
// display falls back to the player's flags, plus deposits while the Train Core is not placed.
void cgvSceneToolReset(Listener *key, void *, int) {
    auto *s = reinterpret_cast<CGVScene *>(key->other);
    CGVSceneScreen *sc = s->screen;
    sc->currentTool = nullptr;
    sc->toolDisplayFlags = 0;
    sc->displayFlags = sc->playerDisplayFlags | (s->coreStructure ? 0u : CGV_DISPLAY_DEPOSITS);
    sc->toolCursor = nullptr;
    sc->toolTrainPick = nullptr;
    sc->toolStep = nullptr;
    sc->toolInView = 0;
}

void sceneSetTool(Disposable *tool) {
    CGVScene *s = cgvScene;
    CGVSceneScreen *sc = s->screen;
    // Setting the tool already current raises; with no tool current, that includes a null tool.
    if (tool == sc->currentTool) THROWV(EX_ILLEGAL, 0, "Current tool is already %p", static_cast<void *>(tool));
    if (Disposable *old = sc->currentTool) {
        // Cleared before disposing, so the old tool's disposal and its reset listener already see
        // no current tool.
        sc->currentTool = nullptr;
        dispose(old);
    }
    if (!tool) return;
    sc->currentTool = tool;
    Listener key{};
    key.other = &s->disposable;
    key.callback = cgvSceneToolReset;
    // The listener undoes the screen's tool state when the tool is disposed. Binding makes the
    // scene's disposal dispose the tool too.
    listenerAdd(&tool->listeners, key);
    bindDisposal(&s->disposable, tool);
}

void sceneSetToolExt(Disposable *tool, uint32_t displayFlags, const Sprite *cursor, CGVToolTrainPickFn trainPick,
                     CGVToolStepFn step, uint8_t inView) {
    // This must come first: disposing the old tool runs cgvSceneToolReset, which would wipe hooks
    // set before it.
    sceneSetTool(tool);
    CGVSceneScreen *sc = screen();
    sc->toolDisplayFlags = displayFlags;
    // With a tool current, deposits show only if the tool or the player asks for them; nothing
    // forces them here.
    sc->displayFlags = displayFlags | sc->playerDisplayFlags;
    sc->toolInView = inView;
    sc->toolCursor = cursor;
    sc->toolTrainPick = trainPick;
    sc->toolStep = step;
}

void sceneSetToolDisplayFlags(uint32_t flags) {
    CGVSceneScreen *sc = screen();
    sc->toolDisplayFlags = flags;
    sc->displayFlags = flags | sc->playerDisplayFlags;
}

void sceneSetPlayerDisplayFlags(uint32_t flags) {
    CGVScene *s = cgvScene;
    CGVSceneScreen *sc = s->screen;
    sc->playerDisplayFlags = flags;
    sc->displayFlags = sc->toolDisplayFlags | flags;
    // With no tool and no core, deposits always show. For example, player flags 2 give 2 | 1 = 3.
    if (!sc->currentTool && !s->coreStructure) sc->displayFlags |= CGV_DISPLAY_DEPOSITS;
}

void sceneSetToolInView(uint8_t flag) { screen()->toolInView = flag; }
void sceneSetToolCursor(const Sprite *sprite) { screen()->toolCursor = sprite; }
void sceneSetToolTrainPick(CGVToolTrainPickFn fn) { screen()->toolTrainPick = fn; }
void sceneSetToolStep(CGVToolStepFn fn) { screen()->toolStep = fn; }

// ---------------------------------------------------------------- control

int sceneOnClose(void *) {
    CGVScene *s = cgvScene;
    // In a network game, closing only starts the shutdown and returns 0. The window stays open
    // until a later frame quits.
    if (s->net.mode != 0) {
        // The network session shuts down first; the frame that completes it quits.
        cgvNetShutdown(&s->net, 2, CGV_NET_DROP_REASON_LEAVING);
        return 0;
    }
    dispose(&mainDisp);
    return 1;
}

void sceneQuit() {
    CGVScene *s = cgvScene;
    if (s->net.mode != 0) {
        cgvNetShutdown(&s->net, 3, CGV_NET_DROP_REASON_LEAVING);
        return;
    }
    s->quitRequested = 1;
}

// Quitting covers a local request or any network shutdown in progress.
bool sceneIsQuitting() { return cgvScene->quitRequested || cgvScene->net.shutdownLevel != 0; }

bool sceneFeatureLocked(const CGVScene *scene, uint32_t bits) { return (scene->state.featureLock & bits) != 0; }

void sceneSetGameEnd(CGVScene *scene, uint8_t end) {
    // The first end wins; later calls change nothing.
    if (scene->state.gameEnd == 0) scene->state.gameEnd = end;
}

void sceneScenarioCompleted(CGVScene *s) {
    if (s->state.gameEnd) return;
    const CGVScenarioInfo *info = cgvScenarioInfo(s->scenarioState.scenario);
    sceneLog(s, 8, "Scenario completed: %s", info ? info->description : "Tutorial");
    s->state.gameEnd = 2;
    // The cause keeps the scenario number, cut to eight bits.
    s->state.gameEndCause = uint8_t(s->scenarioState.scenario);
}

void sceneVictoryContractCompleted(CGVScene *s, uint32_t achievement) {
    if (s->state.gameEnd) return;
    sceneLog(s, 8, "Victory contract completed: %s", kivAttr_CGVAchievement(int32_t(achievement)) ? kivAttr_CGVAchievement(int32_t(achievement))->title : "?");
    s->state.gameEnd = 1;
    s->state.gameEndCause = uint8_t(achievement);
}

void sceneSandboxify(CGVScene *s) {
    s->state.gameMode = CGV_MODE_POSTGAME;
    contractsRemoveLimits(s);
    s->state.stigmaLimit = 0;
    s->state.featureLock = 0;
    s->state.sandboxRules = 1;
    // The scenario state is disposed, rebuilt empty and bound again, so the scene's disposal still
    // frees it.
    if (s->scenarioState.scenario) {
        dispose(&s->scenarioState.d);
        cgvScenarioStateInit(&s->scenarioState, s);
        bindDisposal(&s->disposable, &s->scenarioState.d);
    }
}

void sceneSetAudioActive(CGVScene *scene, bool active) {
    if (musicSampler) musicPause(!active);  // only while the audio engine runs
    Listeners *list = &scene->audioListeners;
    for (ListenerNode *n = list->oldest; n;) {
        // The next node is read before the call, so a callback may remove its own node. Each
        // callback gets a copy of the key, with active passed as pointer value 0 or 1.
        ListenerNode *newer = n->newer;
        Listener key = n->key;
        if (key.callback) key.callback(&key, reinterpret_cast<void *>(uintptr_t(active)), 0);
        n = newer;
    }
}

void sceneLog(CGVScene *scene, uint32_t quality, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The argument list is ended on both paths: before the rethrow if logging raises, and after it
    // otherwise.
    TRY
        cgvEventLogVA(&scene->eventLog, quality, CGV_CAUSE_NONE, nullptr, format, args);
    CATCH(EX_ANY)
        va_end(args);
        RETHROW();
    END_TRY
    va_end(args);
}
