// The scene record, the frame loop, the cycle clock, tools and scene control.
#include <csignal>

#include "Vorn/src/glfw/glfw2.h"
#include "src/gui/Label.h"
#include "testkit/SceneTestKit.h"
#include "src/SceneScreen.h"

using scenekit::SceneTest;

// ---------------------------------------------------------------- construction

TEST_F(SceneTest, EmptySceneHasTheInitialRulesClockAndCounters) {
    // sceneInit0 builds a bare scene record without a new game, so these are the values every
    // record starts from. The clock's current cycle length is 1 until the first cycle begins;
    // nextCycleLength 36000 is the length that cycle then takes, which the status bar test shows
    // as 10:00, i.e. 60 steps a second.
    sceneInit0();
    CGVScene *s = cgvScene;
    EXPECT_STREQ(s->disposable.name, "Scene");
    EXPECT_EQ(s->clock.steps, 0u);
    EXPECT_EQ(s->clock.cycle, 0u);
    EXPECT_EQ(s->clock.cycleLength, 1u);
    EXPECT_EQ(s->clock.nextCycleLength, 36000u);
    EXPECT_EQ(s->state.cardSlots, 3);
    EXPECT_EQ(s->state.stationRange, 2);
    EXPECT_EQ(s->state.industryDistance, 8);
    EXPECT_EQ(s->state.stigmaLimit, 5);
    EXPECT_EQ(s->state.peakLoadingSpeed, 1000);
    EXPECT_EQ(s->state.gameMode, 0);
    // Both cursor coordinates start at -32768, the value a network frame also leaves them at in
    // the network step test below.
    EXPECT_EQ(s->net.local.cursorX, -32768);
    EXPECT_EQ(s->net.local.cursorY, -32768);
    // Each ID map hands out 1 first and maps nothing yet, which is why the first industry of a new
    // game gets id 1.
    for (CGVIDMap *m : {&s->trainIDs, &s->industryIDs, &s->structureIDs, &s->cardIDs, &s->contractIDs}) {
        EXPECT_EQ(m->next, 1u);
        EXPECT_EQ(m->map.count, 0u);
    }
    EXPECT_EQ(s->coreIndustry, nullptr);
    dispose(&s->disposable);
}

TEST_F(SceneTest, NewGameTakesItsRulesFromTheConfiguration) {
    // One row per configuration: reputation is copied into both the signed current value and the
    // unsigned total, and the stigma limit only counts when limitEnabled is set.
    struct Case {
        uint16_t reputation;
        uint8_t limitEnabled, limit, mode, timerOff, sandbox;
        uint8_t wantLimit;
    };
    // Row one has the limit disabled, so its 9 is dropped and the rule reads 0. Row two enables it
    // and keeps 9. Row three enables a limit of 0 and puts 65535, the top of the unsigned 16-bit
    // field, through the int32 reputation.
    const Case cases[] = {
        {0, 0, 9, CGV_MODE_NORMAL, 0, 0, 0},
        {250, 1, 9, CGV_MODE_CHALLENGE, 1, 0, 9},
        {65535, 1, 0, CGV_MODE_CUSTOM, 0, 1, 0},
    };
    for (const Case &c : cases) {
        CGVGameConf conf = defaultConf();
        conf.reputation = c.reputation;
        conf.gameOverOnStigma = c.limitEnabled;
        conf.maxStigma = c.limit;
        conf.gameMode = c.mode;
        conf.cycleTimerOff = c.timerOff;
        conf.actionsWhilePaused = c.sandbox;
        // Two distant resource slots are set to check that the configured start resources reach
        // the core industry's stock unchanged, slot by slot.
        conf.startResources[0] = 5000;
        conf.startResources[15] = 7;
        newGame(conf);
        CGVScene *s = cgvScene;
        EXPECT_EQ(s->state.reputation, int32_t(c.reputation));
        EXPECT_EQ(s->state.reputationTotal, uint32_t(c.reputation));
        EXPECT_EQ(s->state.stigmaLimit, c.wantLimit);
        EXPECT_EQ(s->state.gameMode, c.mode);
        EXPECT_EQ(s->state.cycleTimerDisabled, c.timerOff);
        EXPECT_EQ(s->state.sandboxRules, c.sandbox);
        ASSERT_NE(s->coreIndustry, nullptr);
        EXPECT_EQ(s->coreIndustry->id, 1u);
        EXPECT_EQ(s->coreIndustry->stock[0], 5000);
        EXPECT_EQ(s->coreIndustry->stock[15], 7);
        // 128 corner points a side make 127 tiles; at least the minimum of each deposit type.
        EXPECT_EQ(s->map.width, 127);
        EXPECT_EQ(s->map.seed, conf.seed + 5);
        EXPECT_GE(s->map.deposits.count, 2u);
        // 63.5 is half of the 127-tile width, so the camera starts focused on the middle of the
        // map.
        EXPECT_FLOAT_EQ(s->screen->camera.v.focus.value.x, 63.5f);
        // Before the Train Core, deposits are shown.
        EXPECT_EQ(s->screen->displayFlags & CGV_DISPLAY_DEPOSITS, CGV_DISPLAY_DEPOSITS);
        // A new game makes sceneRun and sceneOnClose the current screen's callbacks.
        EXPECT_EQ(cgvCurrentScreen.run, sceneRun);
        EXPECT_EQ(cgvCurrentScreen.onClose, sceneOnClose);
        dispose(&s->disposable);
    }
}

TEST_F(SceneTest, DisposingMainDispEndsTheGameScreen) {
    newGame();
    CGVScene *s = cgvScene;
    // The scene record goes down with mainDisp, so disposing the program's main disposable is
    // enough to end the game.
    dispose(&mainDisp);
    EXPECT_EQ(s->disposable.disposing, 1);
}

// ---------------------------------------------------------------- clock and lists

TEST_F(SceneTest, ClockStandsStillUntilTheTrainCoreIsPlacedButStepsRun) {
    newGame();
    // Until a Train Core exists, frames still run the step list and count frames, but the clock's
    // steps and cycle stay at 0.
    scenekit::Counter *step = addCounter(&cgvScene->stepList, 2);
    for (int i = 0; i < 5; i++) frame();
    EXPECT_EQ(step->calls, 5);
    EXPECT_EQ(cgvScene->clock.steps, 0u);
    EXPECT_EQ(cgvScene->clock.cycle, 0u);
    EXPECT_EQ(cgvScene->frame, 5u);
}

TEST_F(SceneTest, FirstCycleStartsWithTheFirstStepAfterTheTrainCore) {
    newGame();
    Disposable core;
    disposableInitL(__func__, "tests", __LINE__, &core, nullptr);
    // The core lives on this stack frame but is bound under the scene, so the scene must be
    // disposed before the function returns.
    bindDisposal(&cgvScene->disposable, &core);
    cgvScene->coreStructure = &core;
    scenekit::Counter *cycle = addCounter(&cgvScene->cycleList, 1);
    // The first step with a core placed starts cycle 1 at step 0 and takes its length from
    // nextCycleLength, firing the cycle list once.
    sceneStep(cgvScene);
    EXPECT_EQ(cgvScene->clock.cycle, 1u);
    EXPECT_EQ(cgvScene->clock.stepInCycle, 0u);
    EXPECT_EQ(cgvScene->clock.cycleLength, 36000u);
    EXPECT_EQ(cycle->calls, 1);
    // 35999 more steps bring stepInCycle to 35999, the last step of a 36000-step cycle; the next
    // step rolls over to cycle 2, for 1 + 35999 + 1 = 36001 steps in all.
    for (uint32_t i = 0; i < 35999; i++) sceneStep(cgvScene);
    EXPECT_EQ(cgvScene->clock.cycle, 1u);
    EXPECT_EQ(cgvScene->clock.stepInCycle, 35999u);
    sceneStep(cgvScene);
    EXPECT_EQ(cgvScene->clock.cycle, 2u);
    EXPECT_EQ(cgvScene->clock.steps, 36001u);
    EXPECT_EQ(cycle->calls, 2);
    // A disabled timer stops the clock; the step list goes on.
    cgvScene->state.cycleTimerDisabled = 1;
    sceneStep(cgvScene);
    EXPECT_EQ(cgvScene->clock.steps, 36001u);
    dispose(&cgvScene->disposable);  // before the stack record of the core goes
}

TEST_F(SceneTest, StepListRunsInKeyOrderTiesInRegistrationOrder) {
    newGame();
    // Static because the callbacks below are captureless lambdas converted to plain function
    // pointers, which can reach only storage with static duration.
    static std::vector<int> order;
    order.clear();
    struct Tagged {
        Disposable d;
        int tag;
    };
    // Static so the Disposables stay at fixed addresses after this function returns, while the
    // scene still holds them in its list.
    static Tagged items[4];
    const double keys[4] = {13, 0, 2, 2};
    for (int i = 0; i < 4; i++) {
        items[i].tag = i;
        disposableInitL(__func__, "tests", __LINE__, &items[i].d, nullptr);
        bindDisposal(&cgvScene->disposable, &items[i].d);
        // The list passes back the Disposable's address; the cast to Tagged works because d is
        // Tagged's first member, so both share one address.
        instanceListAdd(&cgvScene->stepList, &items[i].d, [](void *p) { order.push_back(static_cast<Tagged *>(p)->tag); },
                        keys[i], INSTANCE_LIST_AUTO_SEQUENCE);
    }
    frame();
    // Key 0 runs first, then the two entries with key 2 in the order they were added, then key 13:
    // items 1, 2, 3, 0.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0}));
}

TEST_F(SceneTest, PauseStopsTheSimulationButNotTheToolStep) {
    newGame();
    scenekit::Counter *step = addCounter(&cgvScene->stepList, 0);
    static int toolSteps;
    toolSteps = 0;
    // A tool is a heap block whose Disposable records its own block in heapBlock, the same setup
    // newTool uses below.
    Disposable *tool = static_cast<Disposable *>(disposableAllocL(__func__, "tests", __LINE__, sizeof(Disposable)));
    disposableInitL(__func__, "tests", __LINE__, tool, nullptr);
    tool->heapBlock = tool;
    sceneSetToolExt(tool, 0, nullptr, nullptr, [](Disposable *) { toolSteps++; }, 1);
    cgvScene->state.paused = 1;
    // Two paused frames: the step list never runs, the tool's step runs each time and the frame
    // counter still reaches 2.
    frame();
    frame();
    EXPECT_EQ(step->calls, 0);
    EXPECT_EQ(toolSteps, 2);
    EXPECT_EQ(cgvScene->frame, 2u);
    cgvScene->state.paused = 0;
    // The score screen holds the simulation just as pause does; only the frame after both flags
    // are cleared runs the step list, once.
    cgvScene->state.scoreScreen = 1;
    frame();
    EXPECT_EQ(step->calls, 0);
    cgvScene->state.scoreScreen = 0;
    frame();
    EXPECT_EQ(step->calls, 1);
}

// ---------------------------------------------------------------- hot keys

TEST_F(SceneTest, EscapeDropsTheToolAndMasksTheOtherKeysOfItsFrame) {
    newGame();
    Disposable *tool = static_cast<Disposable *>(disposableAllocL(__func__, "tests", __LINE__, sizeof(Disposable)));
    disposableInitL(__func__, "tests", __LINE__, tool, nullptr);
    tool->heapBlock = tool;
    sceneSetTool(tool);
    // F5 is marked pressed by hand so it shares the frame with Escape; no quicksave file proves
    // Escape masked it.
    vkState[GLFW_KEY_F5] = INPUT_PRESSED;
    frame(GLFW_KEY_ESC);
    EXPECT_EQ(cgvScene->screen->currentTool, nullptr);
    EXPECT_FALSE(fileExists("saves/quicksave.sav"));
    // Without a tool Escape still takes the frame's hot key.
    vkState[GLFW_KEY_F5] = INPUT_PRESSED;
    // With no tool to drop, Escape still swallows F5 in the same frame; F5 on its own frame then
    // writes the quicksave.
    frame(GLFW_KEY_ESC);
    EXPECT_FALSE(fileExists("saves/quicksave.sav"));
    frame(GLFW_KEY_F5);
    EXPECT_TRUE(fileExists("saves/quicksave.sav"));
}

TEST_F(SceneTest, F8DoesNothingInANetworkGame) {
    newGame();
    // F5 writes the quicksave that F8 loads. Loading builds a new scene record, so a changed
    // cgvScene pointer shows F8 ran, and an unchanged one shows it was ignored.
    frame(GLFW_KEY_F5);
    CGVScene *before = cgvScene;
    cgvScene->net.mode = 1;
    frame(GLFW_KEY_F8);
    EXPECT_EQ(cgvScene, before);
    cgvScene->net.mode = 0;
    frame(GLFW_KEY_F8);
    EXPECT_NE(cgvScene, before);
}

static void failingTextureReload(Disposable *) {
    static const char VORN_SRC[] = "tests";
    THROW(EX_FILE_NOT_FOUND, "textures: missing");
}

TEST_F(SceneTest, FailingTextureReloadIsReportedAndTheGameGoesOn) {
    newGame();
    // The reload hook is a replaceable function pointer, swapped here for one that throws and put
    // back right after the captured frame so later frames use the real reload.
    void (*saved)(Disposable *) = sceneTextureReload;
    sceneTextureReload = failingTextureReload;
    testing::internal::CaptureStderr();
    frame(GLFW_KEY_F3);
    std::string err = testing::internal::GetCapturedStderr();
    sceneTextureReload = saved;
    EXPECT_NE(err.find("Failed to reload textures"), std::string::npos);
    EXPECT_NE(err.find("textures: missing"), std::string::npos);
    frame();
    // The frame counter reaching 2 shows the exception was reported on stderr and the frame loop
    // went on.
    EXPECT_EQ(cgvScene->frame, 2u);
}

TEST_F(SceneTest, StatisticsPrintEveryTenthFrame) {
    newGame();
    testing::internal::CaptureStdout();
    // F12 turns statistics on and prints at once for frame 0; the 20 frames after it put frames 10
    // and 20 on a tenth frame too.
    frame(GLFW_KEY_F12);  // frame 0: printed at once
    for (int i = 0; i < 20; i++) frame();
    std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    // Each match advances p by one so the next search starts past it, counting every statistics
    // line once.
    for (size_t p = 0; (p = out.find("sps=", p)) != std::string::npos; p++) lines++;
    EXPECT_EQ(lines, 3u);  // frames 0, 10 and 20
    EXPECT_NE(out.find("fps="), std::string::npos);
    EXPECT_NE(out.find("slp="), std::string::npos);
    // A second F12 turns the global statistics switch off again.
    frame(GLFW_KEY_F12);
    EXPECT_EQ(sceneShowStatistics, 0);
}

// Right after a load (and in a new game) the rates have no measurement yet: the line shows
// numbers, never "nan".
TEST_F(SceneTest, StatisticsAfterALoadShowNumbers) {
    newGame();
    // F5 then F8 saves and loads, so the statistics start on a freshly loaded record.
    frame(GLFW_KEY_F5);
    frame(GLFW_KEY_F8);
    testing::internal::CaptureStdout();
    frame(GLFW_KEY_F12);
    for (int i = 0; i < 20; i++) frame();
    std::string out = testing::internal::GetCapturedStdout();
    // Turns statistics off again, as the test above checks F12 does, before the output is
    // examined.
    frame(GLFW_KEY_F12);
    EXPECT_NE(out.find("sps="), std::string::npos);
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
}

// ---------------------------------------------------------------- rendering cadence

TEST_F(SceneTest, BehindScheduleOnlyEveryEighthFrameRenders) {
    newGame();
    frame();
    EXPECT_EQ(scenekit::renders, 1);
    // Each frame now overruns by three frame periods: the limiter's target falls behind by two
    // more each frame (12 frames stay under the half second after which it resynchronises).
    scenekit::renders = 0;
    int rendered8 = 0, renderedOther = 0;
    // After the first frame the scene counter stands at 1, so this loop runs frames 2 to 13, and 8
    // is the only multiple of eight among them.
    for (int i = 0; i < 12; i++) {
        int before = scenekit::renders;
        scenekit::fakeNow += 3.0 / 60.0;
        frame();
        if (scenekit::renders != before) (cgvScene->frame % 8 == 0 ? rendered8 : renderedOther)++;
    }
    EXPECT_EQ(rendered8, 1);  // frame 8
    EXPECT_EQ(renderedOther, 0);
    // Far behind, the limiter resynchronises and the next frame renders again.
    scenekit::fakeNow += 1.0;
    frame();
    // renders was reset to 0 before the loop, so 2 means frame 8 and the frame right after the
    // one-second jump.
    EXPECT_EQ(scenekit::renders, 2);
}

// ---------------------------------------------------------------- crash handlers

TEST_F(SceneTest, CrashHandlersAreOnlyInstalledDuringAFrame) {
    newGame();
    struct sigaction before[3], after[3];
    const int sigs[3] = {SIGFPE, SIGSEGV, SIGILL};
    // The handlers for the three signals are read before the frame, to compare with what is
    // installed during and after it.
    for (int i = 0; i < 3; i++) sigaction(sigs[i], nullptr, &before[i]);
    // Static so the captureless lambda below, converted to a function pointer, can write to it.
    static struct sigaction during;
    scenekit::Counter *probe = addCounter(&cgvScene->stepList, 0);
    // The probe entry is owned by the counter's Disposable and reads the SIGSEGV handler while the
    // frame's steps run.
    instanceListAdd(&cgvScene->stepList, &probe->d, [](void *) { sigaction(SIGSEGV, nullptr, &during); }, 1,
                    INSTANCE_LIST_AUTO_SEQUENCE);
    frame();
    for (int i = 0; i < 3; i++) {
        sigaction(sigs[i], nullptr, &after[i]);
        EXPECT_EQ(reinterpret_cast<void *>(after[i].sa_sigaction), reinterpret_cast<void *>(before[i].sa_sigaction));
    }
    // Inside the frame, SIGSEGV has a different handler installed with SA_SIGINFO, so the handler
    // receives the signal code it names in its report.
    EXPECT_NE(reinterpret_cast<void *>(during.sa_sigaction), reinterpret_cast<void *>(before[1].sa_sigaction));
    EXPECT_TRUE(during.sa_flags & SA_SIGINFO);
}

TEST(SceneCrashNames, SignalAndCodeNames) {
    struct Case {
        int sig, code;
        const char *name, *codeName;
    };
    // Every signal's named codes appear next to codes just past them, plus code 0 and SIGBUS, a
    // signal outside the three handled, which all read unknown.
    const Case cases[] = {
        {SIGFPE, 1, "SIGFPE", "FPE_INTDIV"},   {SIGFPE, 8, "SIGFPE", "FPE_FLTSUB"},
        {SIGFPE, 9, "SIGFPE", "unknown"},      {SIGFPE, 14, "SIGFPE", "FPE_FLTUNK"},
        {SIGFPE, 15, "SIGFPE", "FPE_CONDTRAP"}, {SIGSEGV, 1, "SIGSEGV", "SEGV_MAPERR"},
        {SIGSEGV, 7, "SIGSEGV", "SEGV_ADIPERR"}, {SIGSEGV, 8, "SIGSEGV", "unknown"},
        {SIGSEGV, 0, "SIGSEGV", "unknown"},    {SIGILL, 1, "SIGILL", "ILL_ILLOPC"},
        {SIGILL, 9, "SIGILL", "ILL_BADIADDR"}, {SIGILL, 10, "SIGILL", "unknown"},
        {SIGBUS, 1, "unknown", "unknown"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(sceneSignalName(c.sig), c.name) << c.sig;
        EXPECT_STREQ(sceneSignalCodeName(c.sig, c.code), c.codeName) << c.sig << " " << c.code;
    }
}

// ---------------------------------------------------------------- tools

struct ToolRecord {
    Disposable d;
    bool sawToolCleared;
};

// Each tool is heap-allocated with its Disposable first, so the record and its Disposable share
// one address.
static ToolRecord *newTool() {
    auto *t = static_cast<ToolRecord *>(disposableAllocL(__func__, "tests", __LINE__, sizeof(ToolRecord)));
    disposableInitL(__func__, "tests", __LINE__, &t->d, nullptr);
    t->d.heapBlock = t;
    return t;
}

TEST_F(SceneTest, SettingTheCurrentToolAgainRaisesAndChangesNothing) {
    newGame();
    // With no tool current, setting no tool counts as setting the current one again: it raises
    // EX_ILLEGAL. rfind at position 0 checks only that the message starts with the prefix.
    scenekit::Failure f = scenekit::failureOf([] { sceneSetTool(nullptr); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
    EXPECT_EQ(f.message.rfind("Current tool is already ", 0), 0u) << f.message;
    ToolRecord *a = newTool();
    sceneSetTool(&a->d);
    // Setting the same tool again raises too, and the tool stays current and is not disposed.
    f = scenekit::failureOf([&] { sceneSetTool(&a->d); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
    EXPECT_EQ(cgvScene->screen->currentTool, &a->d);
    EXPECT_EQ(a->d.disposing, 0);
}

TEST_F(SceneTest, ANewToolDisposesTheOldOneWhoseResetSeesNoCurrentTool) {
    newGame();
    static bool clearedWhenDisposed;
    clearedWhenDisposed = false;
    ToolRecord *a = newTool();
    sceneSetToolExt(&a->d, CGV_DISPLAY_SIGNAL_ARROWS, nullptr, nullptr, nullptr, 1);
    Listener key{};
    // The listener runs when a is disposed and records whether the current tool was already
    // cleared by then.
    key.callback = [](Listener *, void *, int) { clearedWhenDisposed = cgvScene->screen->currentTool == nullptr; };
    listenerAdd(&a->d.listeners, key);
    ToolRecord *b = newTool();
    // Setting b disposes a, clears toolInView and leaves b current.
    sceneSetTool(&b->d);
    EXPECT_TRUE(clearedWhenDisposed);
    EXPECT_EQ(cgvScene->screen->currentTool, &b->d);
    EXPECT_EQ(cgvScene->screen->toolInView, 0);
    sceneSetTool(nullptr);
    EXPECT_EQ(cgvScene->screen->currentTool, nullptr);
    // Ending the game disposes a current tool with it.
    ToolRecord *c = newTool();
    sceneSetTool(&c->d);
    CGVScene *s = cgvScene;
    // Disposing the scene disposes the current tool and clears the screen's pointer to it.
    dispose(&s->disposable);
    EXPECT_EQ(s->screen->currentTool, nullptr);
}

TEST_F(SceneTest, DisplayFlagsFollowToolPlayerAndTrainCore) {
    struct Case {
        bool corePlaced;
        uint32_t player, tool;
        uint32_t withTool, afterTool;
    };
    // While a tool is set, the display flags are the player's combined with the tool's. Once it is
    // disposed they are the player's, plus deposits while no Train Core is placed.
    const Case cases[] = {
        {false, 0, 0, 0, CGV_DISPLAY_DEPOSITS},
        {false, CGV_DISPLAY_SIGNAL_ARROWS, 0, CGV_DISPLAY_SIGNAL_ARROWS, 3},
        {true, 0, CGV_DISPLAY_DEPOSITS, CGV_DISPLAY_DEPOSITS, 0},
        {true, CGV_DISPLAY_SIGNAL_ARROWS, CGV_DISPLAY_DEPOSITS, 3, CGV_DISPLAY_SIGNAL_ARROWS},
        {true, 3, 0, 3, 3},
    };
    for (const Case &c : cases) {
        newGame();
        Disposable core;
        disposableInitL(__func__, "tests", __LINE__, &core, nullptr);
        if (c.corePlaced) cgvScene->coreStructure = &core;
        cgvScene->screen->playerDisplayFlags = c.player;
        ToolRecord *t = newTool();
        sceneSetToolExt(&t->d, c.tool, nullptr, nullptr, nullptr, 1);
        EXPECT_EQ(cgvScene->screen->displayFlags, c.withTool);
        EXPECT_EQ(cgvScene->screen->toolDisplayFlags, c.tool);
        dispose(&t->d);
        EXPECT_EQ(cgvScene->screen->displayFlags, c.afterTool) << c.corePlaced << " " << c.player << " " << c.tool;
        EXPECT_EQ(cgvScene->screen->toolDisplayFlags, 0u);
        // With no tool set, tool display flags still combine with the player's.
        sceneSetToolDisplayFlags(CGV_DISPLAY_DEPOSITS);
        EXPECT_EQ(cgvScene->screen->displayFlags, CGV_DISPLAY_DEPOSITS | c.player);
        // Here the core is not bound under the scene, so it is unlinked before the scene goes and
        // disposed on its own after.
        cgvScene->coreStructure = nullptr;
        dispose(&cgvScene->disposable);
        dispose(&core);
    }
}

// ---------------------------------------------------------------- control

TEST_F(SceneTest, TheFirstGameEndWinsAndLogsOnce) {
    newGame();
    uint32_t lines = cgvScene->eventLog.entries.count;
    // The first end of the game sets gameEnd, keeps its cause 7 and writes one log line.
    sceneVictoryContractCompleted(cgvScene, 7);
    EXPECT_EQ(cgvScene->state.gameEnd, 1);
    EXPECT_EQ(cgvScene->state.gameEndCause, 7);
    EXPECT_EQ(cgvScene->eventLog.entries.count, lines + 1);
    EXPECT_STREQ(cgvEventLogEntry(&cgvScene->eventLog, lines)->text, "Victory contract completed: The Glassworks");
    // Later ends, by scenario or by an explicit cause, change neither the end state nor the log.
    sceneScenarioCompleted(cgvScene);
    sceneSetGameEnd(cgvScene, 3);
    EXPECT_EQ(cgvScene->state.gameEnd, 1);
    EXPECT_EQ(cgvScene->eventLog.entries.count, lines + 1);
    // The frame that sees an ended game opens the score screen once.
    frame();
    EXPECT_EQ(cgvScene->state.scoreScreen, 1);
}

TEST_F(SceneTest, SandboxifyLiftsTheLimits) {
    newGame();
    cgvScene->state.stigmaLimit = 9;
    // Every rule flag is set so that clearing them all shows up.
    cgvScene->state.ruleFlags = 0xFFu;
    cgvScene->scenarioState.scenario = 3;
    sceneSandboxify(cgvScene);
    EXPECT_EQ(cgvScene->state.gameMode, CGV_MODE_POSTGAME);
    EXPECT_EQ(cgvScene->state.stigmaLimit, 0);
    EXPECT_EQ(cgvScene->state.ruleFlags, 0u);
    EXPECT_EQ(cgvScene->state.sandboxRules, 1);
    EXPECT_EQ(cgvScene->scenarioState.scenario, 0u);
    // One frame runs under the lifted rules.
    frame();
}

// Hosts a network game with the scene's session on the in-memory medium.
static CGVNetMedium *hostScene(CGVScene *s) {
    // The medium is returned because the caller must delete it with cgvNetMediumDel once the
    // session is done.
    CGVNetMedium *medium = cgvNetMediumNew(1, CGVNetMediumFaults{});
    CGVNetTransport t{};
    cgvNetMediumOpen(&t, medium, 0x7F000001, 0);
    cgvNetHostOn(&s->net, &t, 30, 2, 2);
    return medium;
}

TEST_F(SceneTest, QuitWaitsForTheSessionOnlineAndLeavesWhenItEnds) {
    newGame();
    CGVScene *s = cgvScene;
    CGVNetMedium *medium = hostScene(s);
    // Hosting, quit does not set quitRequested at once; it starts a session shutdown at level 3,
    // the level that returns to the menu in the network step table below.
    sceneQuit();
    EXPECT_EQ(s->quitRequested, 0);
    EXPECT_TRUE(sceneIsQuitting());
    EXPECT_EQ(s->net.shutdownLevel, 3u);
    // No peer is left to hear the drop: the next frame ends the session and the game.
    frame();
    EXPECT_EQ(s->disposable.disposing, 1);
    EXPECT_NE(cgvCurrentScreen.run, sceneRun);  // the menu screen
    cgvNetMediumDel(medium);
}

// Offline, quit takes effect at the end of the next frame: the scene is disposed and the menu
// screen replaces sceneRun.
TEST_F(SceneTest, QuitLeavesAtTheEndOfTheFrameOffline) {
    newGame();
    CGVScene *s = cgvScene;
    sceneQuit();
    EXPECT_TRUE(sceneIsQuitting());
    frame();
    EXPECT_EQ(s->disposable.disposing, 1);
    EXPECT_NE(cgvCurrentScreen.run, sceneRun);
}

TEST_F(SceneTest, WindowCloseDisposesMainDispOfflineOnly) {
    newGame();
    CGVNetMedium *medium = hostScene(cgvScene);
    // While hosting, closing the window returns 0, keeps mainDisp alive and starts a level 2
    // shutdown, the level that quits the program in the network step table.
    EXPECT_EQ(cgvWindowClose(), 0);
    EXPECT_EQ(mainDisp.disposing, 0);
    EXPECT_EQ(cgvScene->net.shutdownLevel, 2u);
    cgvNetResetOffline(&cgvScene->net);
    cgvNetMediumDel(medium);
    // Once offline, the same close returns 1 and disposes mainDisp.
    EXPECT_EQ(cgvWindowClose(), 1);
    EXPECT_EQ(mainDisp.disposing, 1);
}

TEST_F(SceneTest, AudioListenersFollowPauseOldestFirst) {
    newGame();
    static std::vector<std::pair<int, uintptr_t>> calls;
    calls.clear();
    for (int i = 0; i < 3; i++) {
        Listener key{};
        key.callback = [](Listener *k, void *subject, int) {
            calls.push_back({int(k->extra1), reinterpret_cast<uintptr_t>(subject)});
        };
        // extra1 carries the listener's index so each call can be told apart in the record.
        key.extra1 = uint32_t(i);
        listenerAdd(&cgvScene->audioListeners, key);
    }
    // Pausing calls every audio listener with subject 0, in the order they were added; resuming
    // does the same with subject 1.
    sceneSetAudioActive(cgvScene, false);
    sceneSetAudioActive(cgvScene, true);
    EXPECT_EQ(calls, (std::vector<std::pair<int, uintptr_t>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
}

// ---------------------------------------------------------------- status bar

static Component *findNamed(const char *name) {
    // Searches the game screen's GUI tree for the component carrying the given name.
    Component *root = &cgvScene->screen->guiRoot.c;
    return root->find(root, componentHasName, name);
}

TEST_F(SceneTest, StatusBarShowsTheCycleAndTheTimeLeft) {
    newGame();
    auto *counter = reinterpret_cast<IntLabel *>(findNamed("CycleCounter"));
    auto *timer = reinterpret_cast<ProgressLabel *>(findNamed("CycleTimer"));
    ASSERT_NE(counter, nullptr);
    ASSERT_NE(timer, nullptr);
    // Before the Train Core the timer tooltip says when cycle 1 starts.
    EXPECT_STREQ(vsGet(timer->base.label.c.tooltip), "Cycle 1 will start when the Train Core is placed.");
    Disposable core;
    disposableInitL(__func__, "tests", __LINE__, &core, nullptr);
    cgvScene->coreStructure = &core;
    sceneStep(cgvScene);
    EXPECT_STREQ(vsGet(counter->label.text), "1");
    // After the first step, cycle 1 has 36000 steps left: 600 seconds, 10:00.
    EXPECT_STREQ(vsGet(timer->base.label.text), "10:00");
    // 3660 more steps leave 36000 - 3660 = 32340 steps, 539 seconds, 08:59.
    for (int i = 0; i < 61 * 60; i++) sceneStep(cgvScene);
    EXPECT_STREQ(vsGet(timer->base.label.text), "08:59");
    EXPECT_STREQ(vsGet(timer->base.label.c.tooltip), "Time until next cycle.");
    cgvScene->state.cycleTimerDisabled = 1;
    // The tooltip follows the disabled flag with no step or frame in between.
    EXPECT_STREQ(vsGet(timer->base.label.c.tooltip), "The cycle timer is disabled.");
    cgvScene->coreStructure = nullptr;
    dispose(&core);
    frame();  // the labels lay out and update with the game screen
}

// The timer reads the clock's unsigned words: their difference never overflows, and a
// step beyond the length shows no time left.
TEST_F(SceneTest, CycleTimerTextTakesTheWholeRangeOfTheClock) {
    newGame();
    auto *timer = reinterpret_cast<ProgressLabel *>(findNamed("CycleTimer"));
    ASSERT_NE(timer, nullptr);
    struct Case {
        uint32_t step, length;
        const char *text;
    };
    // Row one puts the step past the length and shows no time left. Row two has 4294967295 steps
    // left, 71582788 whole seconds at 60 a step-second, 1193046 minutes 28 seconds. Row four
    // leaves 35940 steps, 599 seconds, 09:59.
    const Case cases[] = {
        {0x80000000u, 0x7FFFFFFFu, "00:00"},
        {0, 0xFFFFFFFFu, "1193046:28"},
        {0xFFFFFFFFu, 0, "00:00"},
        {60, 36000, "09:59"},
    };
    for (const Case &c : cases) {
        cgvScene->clock.stepInCycle = c.step;
        cgvScene->clock.cycleLength = c.length;
        EXPECT_STREQ(vsGet(timer->base.label.text), c.text) << c.step << " of " << c.length;
    }
    // Puts the clock back to the initial scene's values before the frame loop can see it.
    cgvScene->clock.stepInCycle = 0;
    cgvScene->clock.cycleLength = 1;
}

// ---------------------------------------------------------------- network step

static uint8_t pendingRequest;
static bool sessionWaits;

// Takes the place of the session's step. With a request pending it sets shutdownLevel and throws
// EX_SESSION_ENDED; otherwise true lets the simulation step and false holds it for a peer.
static bool endingStep(CGVNet *net) {
    static const char VORN_SRC[] = "tests";
    if (pendingRequest) {
        net->shutdownLevel = pendingRequest;
        THROW(EX_SESSION_ENDED, "Host left");
    }
    return !sessionWaits;
}

TEST_F(SceneTest, TheNetworkStepCanHoldTheSimulationOrEndTheSession) {
    struct Case {
        uint8_t request;
        bool waits;
        int wantSteps;
        bool quits, offline, ends;
    };
    const Case cases[] = {
        {0, false, 1, false, false, false},  // running: one step
        {0, true, 0, false, false, false},   // waiting for a peer: no step
        {1, false, 1, false, true, false},   // ended, play on offline
        {3, false, 0, true, false, false},   // ended, back to the menu
        {2, false, 0, false, false, true},   // ended, quit the program
    };
    for (const Case &c : cases) {  // the case that quits the program comes last
        newGame();
        scenekit::Counter *step = addCounter(&cgvScene->stepList, 0);
        CGVScene *s = cgvScene;
        s->net.step = endingStep;
        // Mode 1 makes this a network game, so the frame calls the replaced step.
        s->net.mode = 1;
        pendingRequest = c.request;
        sessionWaits = c.waits;
        testing::internal::CaptureStdout();
        frame();
        std::string out = testing::internal::GetCapturedStdout();
        if (c.request) {
            EXPECT_NE(out.find("Network shutdown complete: Host left"), std::string::npos);
        }
        // Only request 2, quitting the program, disposes mainDisp.
        EXPECT_EQ(mainDisp.disposing, c.ends ? 1 : 0) << int(c.request);
        if (!c.ends) {
            if (!c.quits) {
                EXPECT_EQ(step->calls, c.wantSteps) << int(c.request);  // else gone with the game
            }
            // Every frame that leaves the program running resets the local cursor to -32768 on
            // both axes.
            EXPECT_EQ(s->net.local.cursorX, -32768);
            EXPECT_EQ(s->net.local.cursorY, -32768);
        }
        if (c.offline) {
            EXPECT_EQ(s->net.mode, 0u);
            EXPECT_EQ(s->net.step, nullptr);
        }
        if (c.quits) {
            EXPECT_EQ(s->disposable.disposing, 1);  // the menu replaced the game
        }
        // Each case disposes its own record before the next new game; a record that has returned
        // to the menu is already disposing.
        dispose(&s->disposable);
    }
}
