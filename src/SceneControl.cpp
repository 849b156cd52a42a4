// The current tool and its hooks, and the scene's control operations (leaving, closing,
// game ends, sandbox, audio, event-log lines).
#include <cstdarg>
#include <cstdio>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "src/Achievements.h"
#include "src/Main.h"
#include "src/Scene.h"

static const char VORN_SRC[] = "src/Scene";

// ---------------------------------------------------------------- tools

void cgvSceneToolReset(Listener *key, void *, int) {
    auto *s = reinterpret_cast<CGVScene *>(key->other);
    s->currentTool = nullptr;
    s->toolDisplayFlags = 0;
    s->displayFlags = s->playerDisplayFlags | (s->coreStructure ? 0u : CGV_DISPLAY_DEPOSITS);
    s->toolCursor = nullptr;
    s->toolTrainPick = nullptr;
    s->toolStep = nullptr;
    s->toolInView = 0;
}

void sceneSetTool(Disposable *tool) {
    CGVScene *s = cgvScene;
    if (tool == s->currentTool) THROWV(EX_ILLEGAL, 0, "Current tool is already %p", static_cast<void *>(tool));
    if (Disposable *old = s->currentTool) {
        s->currentTool = nullptr;
        dispose(old);
    }
    if (!tool) return;
    s->currentTool = tool;
    Listener key{};
    key.other = &s->disposable;
    key.callback = cgvSceneToolReset;
    listenerAdd(&tool->listeners, key);
    bindDisposal(&s->disposable, tool);
}

void sceneSetToolExt(Disposable *tool, uint32_t displayFlags, const Sprite *cursor, CGVToolTrainPickFn trainPick,
                     CGVToolStepFn step, uint8_t inView) {
    sceneSetTool(tool);
    CGVScene *s = cgvScene;
    s->toolDisplayFlags = displayFlags;
    s->displayFlags = displayFlags | s->playerDisplayFlags;
    s->toolInView = inView;
    s->toolCursor = cursor;
    s->toolTrainPick = trainPick;
    s->toolStep = step;
}

void sceneSetToolDisplayFlags(uint32_t flags) {
    cgvScene->toolDisplayFlags = flags;
    cgvScene->displayFlags = flags | cgvScene->playerDisplayFlags;
}

void sceneSetPlayerDisplayFlags(uint32_t flags) {
    CGVScene *s = cgvScene;
    s->playerDisplayFlags = flags;
    s->displayFlags = s->toolDisplayFlags | flags;
    if (!s->currentTool && !s->coreStructure) s->displayFlags |= CGV_DISPLAY_DEPOSITS;
}

void sceneSetToolInView(uint8_t flag) { cgvScene->toolInView = flag; }
void sceneSetToolCursor(const Sprite *sprite) { cgvScene->toolCursor = sprite; }
void sceneSetToolTrainPick(CGVToolTrainPickFn fn) { cgvScene->toolTrainPick = fn; }
void sceneSetToolStep(CGVToolStepFn fn) { cgvScene->toolStep = fn; }

// ---------------------------------------------------------------- control

int sceneOnClose(void *) {
    CGVScene *s = cgvScene;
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

bool sceneIsQuitting() { return cgvScene->quitRequested || cgvScene->net.shutdownLevel != 0; }

bool sceneFeatureLocked(const CGVScene *scene, uint32_t bits) { return (scene->state.featureLock & bits) != 0; }

void sceneSetGameEnd(CGVScene *scene, uint8_t end) {
    if (scene->state.gameEnd == 0) scene->state.gameEnd = end;
}

void sceneScenarioCompleted(CGVScene *s) {
    if (s->state.gameEnd) return;
    const CGVScenarioInfo *info = cgvScenarioInfo(s->scenarioState.scenario);
    sceneLog(s, 8, "Scenario completed: %s", info ? info->description : "Tutorial");
    s->state.gameEnd = 2;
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
    if (s->scenarioState.scenario) {
        dispose(&s->scenarioState.d);
        cgvScenarioStateInit(&s->scenarioState, s);
        bindDisposal(&s->disposable, &s->scenarioState.d);
    }
}

void sceneSetAudioActive(bool active) {
    if (musicSampler) musicPause(!active);  // only while the audio engine runs
    Listeners *list = &cgvScene->audioListeners;
    for (ListenerNode *n = list->oldest; n;) {
        ListenerNode *newer = n->newer;
        Listener key = n->key;
        if (key.callback) key.callback(&key, reinterpret_cast<void *>(uintptr_t(active)), 0);
        n = newer;
    }
}

void sceneLog(CGVScene *scene, uint32_t quality, const char *format, ...) {
    va_list args;
    va_start(args, format);
    TRY
        cgvEventLogVA(&scene->eventLog, quality, CGV_CAUSE_NONE, nullptr, format, args);
    CATCH(EX_ANY)
        va_end(args);
        RETHROW();
    END_TRY
    va_end(args);
}
