#pragma once
// Fixtures of the scene tests: the wiring, a temporary user directory, mainDisp and the GUI state, a
// fake clock for the rate limiter, frames with injected key presses, rendering counted
// instead of drawn (no GL context needed), and exception capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/tk/Input.h"
#include "Vorn/src/tk/RateLimiter.h"
#include "src/CGVArt.h"
#include "src/CGVPaint.h"
#include "src/res/Model.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "src/Main.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/Wiring.h"
#include "src/structures/TrainCore.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "testkit/GuiTestKit.h"
#include "testkit/FailureKit.h"

namespace scenekit {

using ::Failure;
using ::failureOf;

inline double fakeNow = 1000.0;
inline double fakeLag = 0.0;  // added to the clock after each sleep: how far a frame overruns
inline double fakeTime() { return fakeNow; }
inline void fakeSleep(double seconds) { fakeNow += seconds; }

inline int renders = 0;
inline void countRender(CGVScene *) { renders++; }

// A step-list instance that counts its calls.
struct Counter {
    Disposable d;
    int calls;
};
inline void counterStep(void *instance) { static_cast<Counter *>(instance)->calls++; }

// A new game from the configuration, every tile of its land bitmap set, entered as the game
// screen is.
// No window opens by itself: a test opens what it looks at.
inline void startGame(const CGVGameConf &given) {
    CGVGameConf conf = given;
    conf.noStartWindows = 1;
    std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height, 1);
    sceneInitExt0(&conf, bitmap.data());
    sceneStart();
}

// Steps the scene (as the running one) and gives its state hash after.
inline uint64_t hashAfter(CGVScene *s, uint32_t steps) {
    CGVScene *running = cgvScene;
    cgvScene = s;
    for (uint32_t i = 0; i < steps; i++) sceneStep(s);
    cgvScene = running;
    return cgvStateHash(s);
}

inline std::vector<uint8_t> saveBytes() {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    sceneSave(cgvScene, &out);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree(__func__, "tests", __LINE__, buffer.data);
    return bytes;
}

// Loads a saved game into the current scene record; when the load fails the record is
// disposed again and the raise goes on to the caller.
inline void loadBytes(const std::vector<uint8_t> &bytes) {
    static constexpr char VORN_SRC[] = "tests/scene";
    sceneInit0();
    TRY
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        sceneLoad(cgvScene, &in);
    CATCH(EX_ANY)
        sceneDisposeRefused(cgvScene);
        RETHROW();
    END_TRY
}

// Two scenes run in lockstep write the same save; both are disposed afterwards.
inline void expectSameSavesAndDispose(CGVScene *a, CGVScene *b) {
    cgvScene = a;
    std::vector<uint8_t> fromA = saveBytes();
    cgvScene = b;
    EXPECT_EQ(saveBytes(), fromA);
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

// Save-load-continue, the load: the running scene a saved and loaded into the spare record;
// the loaded game hashes as a did. a stays the running scene; the loaded one is returned.
// A Train Core on the first free ground of the running scene (a 6 x 6 square clear of
// structures, searched every second tile from (4, 4)), as a player places it; null when
// there is none.
inline CGVStructure *placeTrainCore() {
    CGVScene *s = cgvScene;
    for (int32_t y = 4; y + 6 < int32_t(s->map.height) && !s->coreStructure; y += 2)
        for (int32_t x = 4; x + 6 < int32_t(s->map.width) && !s->coreStructure; x += 2) {
            bool free = true;
            for (int32_t dy = -1; dy < 5; dy++)
                for (int32_t dx = -1; dx < 5; dx++) free = free && !s->map.owners[y + dy][x + dx];
            if (free) cgvTrainCoreNewL(__func__, "tests", __LINE__, cgvScene, x, y, 0, s->coreIndustry);
        }
    return reinterpret_cast<CGVStructure *>(s->coreStructure);
}

inline CGVScene *loadedCopy(CGVScene *a) {
    cgvScene = a;
    std::vector<uint8_t> bytes = saveBytes();
    CGVScene *b = sceneSpareRecord();
    cgvScene = b;
    loadBytes(bytes);
    cgvScene = a;
    EXPECT_EQ(cgvStateHash(b), cgvStateHash(a)) << "the loaded game hashes as the saved one";
    return b;
}

// Save-load-continue (and lockstep), the run: rounds of steps steps on a, then on b, each
// scene running while it steps (act(s) first, when given), the state hashes compared after
// every round. b is the running scene afterwards.
template <class Act>
inline void stepAlike(CGVScene *a, CGVScene *b, int rounds, uint32_t steps, Act act) {
    for (int round = 0; round < rounds; round++) {
        for (CGVScene *s : {a, b}) {
            cgvScene = s;
            act(s);
            for (uint32_t i = 0; i < steps; i++) sceneStep(s);
        }
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << "round " << round;
    }
}
inline void stepAlike(CGVScene *a, CGVScene *b, int rounds, uint32_t steps) {
    stepAlike(a, b, rounds, steps, [](CGVScene *) {});
}

inline std::vector<uint8_t> readFile(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

inline void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class SceneTest : public ::testing::Test {
protected:
    std::string dir;
    std::string oldCwd;

    void SetUp() override {
        exceptionInit();
        cgvWireServices();
        char tmpl[] = "/tmp/cgvsceneXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char *cwd = getcwd(nullptr, 0);
        oldCwd = cwd;
        std::free(cwd);
        appDir = strdup(dir.c_str());
        userDir = strdup(dir.c_str());
        ASSERT_EQ(chdir(dir.c_str()), 0);
        disposableInitL(__func__, "tests", __LINE__, &mainDisp, nullptr);
        // A synthetic font for the GUI and the event log's ticker.
        BMFont *font = gk::makeFont(6, 10, "Test");
        bindDisposal(&mainDisp, &font->d);
        guiInit(1.0, font, font);
        bindDisposal(&mainDisp, &guiState.d);
        cgvArt = CGVArt{};
        cgvArt.ubuntu12 = font;
        cgvArt.ubuntu12M = font;
        rateLimiterTime = fakeTime;
        rateLimiterSleep = fakeSleep;
        rateLimiterReset();
        sceneRender = countRender;
        renders = 0;
        sceneShowStatistics = 0;
        std::memset(vkState, 0, sizeof vkState);
    }

    void TearDown() override {
        dispose(&mainDisp);
        cgvCurrentScreen = CGVCurrentScreen{};
        (void)!chdir(oldCwd.c_str());
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        cgvDirectoriesRelease();
    }

    static CGVGameConf defaultConf() {
        CGVGameConf conf = cgvGameConfNormal();
        conf.seed = 1;
        // No windows open by themselves: a test opens what it looks at.
        conf.noStartWindows = 1;
        return conf;
    }

    void newGame(const CGVGameConf &conf = defaultConf()) { startGame(conf); }

    // One frame; key (a window-layer key code) counts as pressed in it.
    void frame(int key = -1) {
        if (key >= 0) vkState[key] = INPUT_PRESSED | INPUT_HELD;
        sceneRun(cgvScene);
        std::memset(vkState, 0, sizeof vkState);
    }

    // A Disposable that counts every step, registered at the key.
    Counter *addCounter(InstanceList *list, double key) {
        auto *c = static_cast<Counter *>(disposableAllocL(__func__, "tests", __LINE__, sizeof(Counter)));
        disposableInitL(__func__, "tests", __LINE__, &c->d, nullptr);
        c->d.heapBlock = c;
        c->calls = 0;
        bindDisposal(&cgvScene->disposable, &c->d);
        instanceListAdd(list, &c->d, counterStep, key, INSTANCE_LIST_AUTO_SEQUENCE);
        return c;
    }
};

// The textures, fonts and (when asked) models, loaded from the application directory as
// start-up loads them, each owner bound to owner. Needs an open window. The tests of a
// process load the same texture files for each test: each file is decoded once a process
// (pngKeepDecodedFiles; a file changed since is decoded again), and uploaded for each load.
inline void loadArt(Disposable *owner, bool models) {
    cgvUseApplicationDir();
    pngKeepDecodedFiles(true);
    textureLoad();
    bindDisposal(owner, &textureOwner);
    fontLoad();
    bindDisposal(owner, &fontOwner);
    if (models) {
        modelLoad();
        bindDisposal(owner, &modelOwner);
    }
    cgvUseUserDir();
}

// What start-up makes of the loaded art once the modules are wired and mainDisp is begun:
// the art's pointers and the GUI state (bound to mainDisp), then back in the user directory
// with the game's blending.
inline void startUpWithArt() {
    cgvUseApplicationDir();
    cgvArtLoad();
    cgvPaintGuiSprites();
    guiInit(1.0, &fonts.ubuntu12, &fonts.ubuntu12S);
    bindDisposal(&mainDisp, &guiState.d);
    cgvUseUserDir();
    glFrontFace(GL_CW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// What the game screen draws with, loaded as start-up loads it, every owner bound to mainDisp
// (the models too when asked). Needs an open window.
inline void loadAsStartUp(bool models = false) {
    cgvWireServices();
    disposableInitL(__func__, "tests", __LINE__, &mainDisp, nullptr);
    loadArt(&mainDisp, models);
    startUpWithArt();
}

// The game screen painted once more into the back buffer (what a presented frame leaves there
// is undefined) over a grey clear, and read back as RGBA rows from the bottom.
// overlay, when given, paints over the GUI as a frame does after it (a tutorial's highlights).
inline std::vector<uint8_t> paintGameScreen(int width, int height, void (*overlay)() = nullptr) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    guiGL.viewport(0, 0, guiState.pixelWidth, guiState.pixelHeight);
    glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    guiPaint(&cgvScene->screen->guiRoot.c);
    if (overlay) overlay();
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

}  // namespace scenekit
