// The fuzz targets' verdict on what a game load raised (fuzz/FuzzKit.h): a file refused by a
// reader's own check is the loader's answer; a raise of another type in a reader, which the
// load refuses as a damaged file all the same, is a finding (a value the reader took on
// trust), also when it reaches the target as the cause of a join's refusal.
#include "fuzz/FuzzKit.h"
#include "src/SceneScreen.h"
#include "testkit/SceneTestKit.h"

using scenekit::SceneTest;

namespace {

uint32_t cameraRaise;
void cameraFault(CGVScene *, InputStream *) { THROW(cameraRaise, "Camera fault"); }

// The verdict on the load of bytes into the spare record, its refusal handed on as a guest's
// join hands it on when joining; the running game stays current.
bool answered(const std::vector<uint8_t> &bytes, bool joining) {
    CGVScene *running = cgvScene;
    cgvScene = sceneSpareRecord();
    bool verdict = false, refused = false;
    TRY
        TRY
            scenekit::loadBytes(bytes);
        CATCH(EX_ANY)
            if (joining) THROW_CAUSED(EX_SESSION_ENDED, "Failed to join: %s", "The game state is invalid");
            RETHROW();
        END_TRY
    CATCH(EX_ANY)
        refused = true;
        verdict = fuzzkit::answered(fuzzkit::ANSWERS);
    END_TRY
    if (!refused) dispose(&cgvScene->disposable);
    cgvScene = running;
    EXPECT_TRUE(refused);
    return verdict;
}

}  // namespace

TEST_F(SceneTest, TheFuzzTargetsTakeAReadersRefusalAsAnAnswerAndARaiseTheLoadConvertedAsAFinding) {
    GTEST_FLAG_SET(death_test_style, "fast");
    newGame();
    std::vector<uint8_t> good = scenekit::saveBytes();
    void (*const cameraLoad)(CGVScene *, InputStream *) = sceneScreenHooks.cameraLoad;
    sceneScreenHooks.cameraLoad = cameraFault;
    struct Case {
        uint32_t raised;
        bool answer;
    };
    const Case cases[] = {
        {EX_BAD_DATA, true},   {EX_IO, true},           {EX_END_OF_BUFFER, true},
        {EX_ILLEGAL, false},   {EX_GAME_STATE, false},  {EX_PROGRAMMING, false},
        {EX_UNREACHABLE, false},
    };
    for (bool joining : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.raised) + (joining ? " in a join" : ""));
            cameraRaise = c.raised;
            EXPECT_EQ(answered(good, joining), c.answer);
        }
    // A target's run ends there, naming what the reader raised.
    cameraRaise = EX_GAME_STATE;
    EXPECT_DEATH(fuzzkit::answer(fuzzkit::ANSWERS,
                                 [&] {
                                     cgvScene = sceneSpareRecord();
                                     scenekit::loadBytes(good);
                                 }),
                 "no loader's answer(.|\n)*Damaged saved game: Camera fault(.|\n)*Camera fault");
    sceneScreenHooks.cameraLoad = cameraLoad;
}
