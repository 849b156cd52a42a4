// Crash handling of the frame loop, in forked children: a fault or an exception inside a
// frame prints its report, writes "saves/crash.sav" and aborts.
#include <csignal>
#include <sys/mman.h>
#include <sys/wait.h>

#include "testkit/SceneTestKit.h"
#include "src/SceneScreen.h"

using scenekit::SceneTest;

static const char VORN_SRC[] = "tests/scene";

// A store into a page without access: a real fault that no sanitizer intercepts first.
static void segfaultStep(void *) {
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    *static_cast<volatile int *>(page) = 1;
}

static void throwingStep(void *) { THROWV(EX_GAME_STATE, 5, "Track reservation lost"); }

static void addStep(InstanceListFn fn) {
    instanceListAdd(&cgvScene->stepList, &cgvScene->disposable, fn, 3, INSTANCE_LIST_AUTO_SEQUENCE);
}

using SceneCrashTest = SceneTest;

TEST_F(SceneCrashTest, ASegmentationFaultInAFrameWritesTheCrashSaveAndAborts) {
    GTEST_FLAG_SET(death_test_style, "fast");
    newGame();
    frame();
    addStep(segfaultStep);
    EXPECT_EXIT(frame(), testing::KilledBySignal(SIGABRT), "Game has crashed with SIGSEGV: SEGV_ACCERR\n");
    std::vector<uint8_t> crash = scenekit::readFile("saves/crash.sav");
    ASSERT_GE(crash.size(), 8u);
    EXPECT_EQ(std::memcmp(crash.data(), "CGVH", 4), 0);
    EXPECT_FALSE(fileExists("saves/crash.sav.tmp"));
}

TEST_F(SceneCrashTest, AnExceptionEscapingAFrameWritesTheCrashSaveAndAborts) {
    GTEST_FLAG_SET(death_test_style, "fast");
    newGame();
    addStep(throwingStep);
    EXPECT_EXIT(frame(), testing::KilledBySignal(SIGABRT), "Scene processing failure\n(.|\n)*Track reservation lost");
    EXPECT_TRUE(fileExists("saves/crash.sav"));
}

TEST_F(SceneCrashTest, AFaultAfterTheFrameIsNotCaughtByTheGame) {
    GTEST_FLAG_SET(death_test_style, "fast");
    newGame();
    frame();
    // Killed by the fault itself (or reported by a sanitizer), never by the game's abort.
    auto notTheGame = [](int status) { return !(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT); };
    EXPECT_EXIT(segfaultStep(nullptr), notTheGame, "");
    EXPECT_FALSE(fileExists("saves/crash.sav"));
}
