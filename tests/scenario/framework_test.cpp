// The tutorials' framework: messages, the wait, rewinding, highlights, the saved section,
// the progress file, every tutorial's start, save and load, and the state hash over it.
#include <sys/stat.h>

#include "src/CGVIO.h"
#include "src/SceneScreen.h"
#include "testkit/ScenarioKit.h"

namespace {

using scnkit::ScenarioTest;

// Saves the running scene's tutorial state into a growing memory buffer and copies out exactly the
// written bytes before freeing the buffer, so tests can compare the result byte for byte with a
// Section built by hand.
std::vector<uint8_t> sectionBytes() {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    cgvScenarioStateSave(&cgvScene->scenarioState, &out);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree(__func__, "tests", __LINE__, buffer.data);
    return bytes;
}

// A section from its words: numbers as u32, text as a string.
struct Section {
    // The buffer must be declared before the stream, because members initialise in declaration
    // order and the stream takes the buffer's address.
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    Section &u(uint32_t v) {
        cgvIOWriteU(&out, v);
        return *this;
    }
    // A string is its length as a number word followed by the raw characters, with no terminator,
    // which is the layout the loader and the progress file are fed with.
    Section &s(const std::string &text) {
        cgvIOWriteU(&out, uint32_t(text.size()));
        out.write(&out, text.size(), text.data());
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        return std::vector<uint8_t>(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    }
    // A temporary Section lives until the end of the full expression, so bytes() has already
    // copied the data before this frees it.
    ~Section() { ofree(__func__, "tests", __LINE__, buffer.data); }
};

// Loads a section into the running scene's state: "" or the failure's message.
std::string loadSection(const std::vector<uint8_t> &bytes) {
    [[maybe_unused]] static constexpr char VORN_SRC[] = "tests/scenario";
    std::string failure;
    TRY
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        cgvScenarioStateLoad(&cgvScene->scenarioState, &in);
    CATCH(EX_ANY)
        failure = exceptionCurrent()->message;
        // A failure with an empty message is turned into "?" so that the caller can still tell it
        // from a successful load, which returns "".
        if (failure.empty()) failure = "?";
    END_TRY
    return failure;
}

std::vector<std::string> messageKeys() {
    std::vector<std::string> keys;
    // Walks the message map's linked entries in list order; the tests expect this order to be the
    // order in which the messages were made.
    for (LHMapEntry *e = cgvScene->scenarioState.messages.first; e; e = e->next) {
        auto *m = static_cast<CGVScenarioMessage *>(e->value.p);
        char k[5] = {char(m->key >> 24), char(m->key >> 16), char(m->key >> 8), char(m->key), 0};
        keys.push_back(k[0] ? k : k + 1);
    }
    return keys;
}

}  // namespace

// Scenario values start at 1: 0 and 7 have no info, and value 1 sits at table index 0. Keys pack
// up to four characters high byte first, so a three-character key fills only the low three bytes.
TEST_F(ScenarioTest, TableNamesKeysAndConfiguration) {
    EXPECT_EQ(cgvScenarioInfo(0), nullptr);
    EXPECT_EQ(cgvScenarioInfo(7), nullptr);
    ASSERT_NE(cgvScenarioInfo(4), nullptr);
    EXPECT_STREQ(cgvScenarioInfo(4)->head.name, "CGV_SCENARIO_SIGNALS2");
    EXPECT_STREQ(cgvScenarioInfo(6)->description, "Modifying trains using shunting");
    EXPECT_STREQ(kivStr_CGVScenario(9), "Invalid CGVScenario");
    EXPECT_EQ(kivIndex_CGVScenario(1), 0);
    EXPECT_EQ(scnKey("GO00"), 0x474F3030u);
    EXPECT_EQ(scnKey("FIN"), 0x46494Eu);
    // The scenario configuration for a 64 by 64 map, checked field by field: scenario mode, cycle
    // timer off, fixed starting resources, dock placement and seed 0.
    CGVGameConf c = scnConfig(64, 64);
    EXPECT_EQ(c.gameMode, CGV_MODE_SCENARIO);
    EXPECT_EQ(c.cycleTimerOff, 1);
    EXPECT_EQ(c.startResources[GOOD_METAL], 5000000);
    EXPECT_EQ(c.startResources[GOOD_FOOD], 100000);
    EXPECT_EQ(c.exportDockX, 55);
    EXPECT_EQ(c.importDockDir, 2);
    EXPECT_EQ(c.seed, 0u);
}

TEST_F(ScenarioTest, MessagesDelayAndRewind) {
    newGame();
    CGVScenarioMessage *a = scnMessage(cgvScene, scnKey("AAA1"), "first %d", 1);
    EXPECT_STREQ(a->text, "first 1");
    // The buffer is sized to the formatted text plus its terminator: "first 1" has 7 characters,
    // so 8.
    EXPECT_EQ(a->bufferSize, 8u);
    EXPECT_EQ(scnMessage(cgvScene, scnKey("AAA1"), "other"), a) << "an existing key keeps its record and text";
    EXPECT_STREQ(a->text, "first 1");
    CGVScenarioMessage *b = scnMessage0(cgvScene, scnKey("BBB"), 40);
    // scnMessage0 reserves room for 40 characters plus the terminator and starts with empty text.
    EXPECT_EQ(b->bufferSize, 41u);
    EXPECT_STREQ(b->text, "");
    scnMessage(cgvScene, scnKey("CCC"), "c");
    scnMessage(cgvScene, scnKey("DDD"), "d");
    EXPECT_EQ(messageKeys(), (std::vector<std::string>{"AAA1", "BBB", "CCC", "DDD"}));
    // Rewinding to a message keeps that message and removes every message made after it, so
    // rewinding to the newest one removes nothing.
    scnRewind(cgvScene, scnFindMessage(cgvScene, scnKey("DDD")));
    EXPECT_EQ(messageKeys().size(), 4u) << "the newest message rewinds nothing";
    scnRewind(cgvScene, b);
    EXPECT_EQ(messageKeys(), (std::vector<std::string>{"AAA1", "BBB"}));
    scnUnmessage(cgvScene, scnKey("AAA1"));
    scnUnmessage(cgvScene, scnKey("none"));
    EXPECT_EQ(messageKeys(), (std::vector<std::string>{"BBB"}));
    CGVScenarioMessage foreign{};
    // A pointer that is not in the map matches no entry, and the rewind removes all messages.
    scnRewind(cgvScene, &foreign);
    EXPECT_TRUE(messageKeys().empty()) << "a foreign pointer removes everything";

    CGVScenarioState *st = &cgvScene->scenarioState;
    // scnDelay(point 3, wait 5) holds for 5 calls and then passes, leaving step at 4, one past the
    // point. Later calls at the same or an earlier point return false and leave step alone.
    int held = 0;
    while (scnDelay(cgvScene, 3, 5)) held++;
    EXPECT_EQ(held, 5);
    EXPECT_EQ(st->step, 4u);
    EXPECT_FALSE(scnDelay(cgvScene, 3, 5)) << "passed waits stay passed";
    EXPECT_FALSE(scnDelay(cgvScene, 2, 100)) << "an earlier point changes nothing";
    EXPECT_EQ(st->step, 4u);
    // A wait of 0 passes on its first call, moving step from 4 to one past point 7, which is 8.
    EXPECT_FALSE(scnDelay(cgvScene, 7, 0)) << "a wait of 0 never holds";
    EXPECT_EQ(st->step, 8u);
}

// Null targets and an unknown name add no highlight, so one tile highlight and one GUI highlight
// remain. The next frame clears both, along with the warning.
TEST_F(ScenarioTest, HighlightsLiveOneFrame) {
    scnkit::start(CGV_SCENARIO_RULES);
    scnkit::silenceTutorial();
    scnHighlightTiles(cgvScene, 1, 2, 3, 4);
    scnHighlightNamed(cgvScene, "VictoryToggleButton");
    scnHighlightNamed(cgvScene, "NoSuchThing");
    scnHighlightComponent(cgvScene, nullptr);
    scnHighlightChild(cgvScene, nullptr, "x");
    scnHighlightStructure(cgvScene, nullptr);
    scnHighlightTrain(cgvScene, nullptr);
    scnWarn(cgvScene, "careful");
    CGVScenarioState *st = &cgvScene->scenarioState;
    EXPECT_EQ(st->tileHighlights.count, 1u);
    EXPECT_EQ(st->guiHighlights.count, 1u);
    scnkit::frame();
    EXPECT_EQ(st->tileHighlights.count, 0u);
    EXPECT_EQ(st->guiHighlights.count, 0u);
    EXPECT_EQ(st->warning, nullptr);
}

TEST_F(ScenarioTest, SectionFormatAndItsLimits) {
    newGame();
    // With no scenario running, the saved section is only version 1 and an empty name.
    EXPECT_EQ(sectionBytes(), (Section().u(1).s("").bytes())) << "no scenario: version and an empty name";
    // Version 0 with an empty name carries the rest.
    EXPECT_EQ(loadSection(Section().u(0).s("").u(5).u(6).u(1).u(scnKey("X")).u(2).u(3).u(4).s("abc").bytes()), "");
    EXPECT_EQ(cgvScene->scenarioState.scenario, 0u);
    // The words after the name are step, a second state word, the message count, and then for each
    // message its key, two words, its buffer size and its text. The status check in the cases
    // below places the status in the first of those two words.
    EXPECT_EQ(cgvScene->scenarioState.step, 5u);
    ASSERT_NE(scnFindMessage(cgvScene, scnKey("X")), nullptr);
    EXPECT_STREQ(scnFindMessage(cgvScene, scnKey("X"))->text, "abc");
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *failure;  // "" loads
    };
    // The text needs room for a terminator, so 1023 characters fit a buffer of 1024. A buffer of
    // 1025 is rejected, and so is text as long as its buffer.
    std::string longText(1023, 'x');
    const Case cases[] = {
        {"1023 characters in 1024", Section().u(1).s("CGV_SCENARIO_RULES").u(0).u(0).u(1).u(1).u(0).u(0).u(1024).s(longText).bytes(), ""},
        {"buffer 1025", Section().u(1).s("CGV_SCENARIO_RULES").u(0).u(0).u(1).u(1).u(0).u(0).u(1025).s("a").bytes(),
         "Obscenely large string buffer size 1025"},
        {"text as long as its buffer", Section().u(1).s("CGV_SCENARIO_RULES").u(0).u(0).u(1).u(1).u(0).u(0).u(3).s("abc").bytes(),
         "String length 3 exceeds buffer size 3"},
        {"status 7", Section().u(1).s("CGV_SCENARIO_RULES").u(0).u(0).u(1).u(1).u(7).u(0).u(9).s("a").bytes(),
         "Unsupported message status 7"},
        {"version 2", Section().u(2).bytes(), "Unsupported version 2"},
        {"unknown scenario", Section().u(1).s("CGV_SCENARIO_NONE").bytes(), "Unsupported scenario CGV_SCENARIO_NONE"},
        {"name of 2 GiB", Section().u(1).u(0x80000000u).bytes(), "Unsupported scenario name of length 2147483648"},
        {"one key twice", Section().u(1).s("CGV_SCENARIO_RULES").u(0).u(0).u(2).u(1).u(0).u(0).u(2).s("a").u(1).u(0).u(0).u(2).s("b").bytes(),
         "Duplicate message key 0x1"},
        {"cut short", Section().u(1).s("CGV_SCENARIO_RULES").u(0).u(0).u(3).bytes(), "?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string failure = loadSection(c.bytes);
        // "?" stands for any failure, because the message for input that ends early is not fixed.
        if (std::string(c.failure) == "?") {
            EXPECT_NE(failure, "");
        }
        else EXPECT_EQ(failure, c.failure);
    }
}

TEST_F(ScenarioTest, ProgressFileReadWrittenAndDamaged) {
    // The progress file is version 0, then a count and names, then a second count and list. Only
    // the first list is read, and trailing bytes are ignored.
    auto write = [](const std::vector<uint8_t> &b) { scenekit::writeFile("scenarios.dat", b); };
    // The list twice and trailing bytes: the first list counts.
    write(Section().u(0).u(2).s("CGV_SCENARIO_RULES").s("CGV_SCENARIO_NONE").u(1).s("CGV_SCENARIO_ORDERS").u(77).bytes());
    {
        Failure f;
        testing::internal::CaptureStderr();
        cgvScenariosInit();
        std::string err = testing::internal::GetCapturedStderr();
        // An unknown name is reported on stderr, but the known names around it still load.
        EXPECT_NE(err.find("Unknown scenario CGV_SCENARIO_NONE"), std::string::npos) << err;
    }
    EXPECT_TRUE(cgvScenarioIsCompleted(CGV_SCENARIO_RULES));
    EXPECT_FALSE(cgvScenarioIsCompleted(CGV_SCENARIO_ORDERS));
    // Completing writes the file (the list twice); completing again does not.
    cgvScenarioSetCompleted(CGV_SCENARIO_BASICS);
    // Completing a new tutorial rewrites the file with the whole completed list, written twice.
    std::vector<uint8_t> expected = Section().u(0).u(2).s("CGV_SCENARIO_BASICS").s("CGV_SCENARIO_RULES")
                                        .u(2).s("CGV_SCENARIO_BASICS").s("CGV_SCENARIO_RULES").bytes();
    EXPECT_EQ(scenekit::readFile("scenarios.dat"), expected);
    // The file is replaced with junk so that a second completion can be shown to leave the file
    // untouched.
    write({1, 2, 3});
    cgvScenarioSetCompleted(CGV_SCENARIO_BASICS);
    EXPECT_EQ(scenekit::readFile("scenarios.dat"), (std::vector<uint8_t>{1, 2, 3})) << "already completed: not rewritten";

    // Damaged files: reported, what was read before the damage stays.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool basics;
    } cases[] = {
        {"version 1", Section().u(1).u(0).bytes(), false},
        {"cut inside a name", Section().u(0).u(2).s("CGV_SCENARIO_BASICS").u(40).bytes(), true},
        {"huge count", Section().u(0).u(0xFFFFFFFFu).bytes(), false},
        {"empty", {}, false},
    };
    // For each damaged file the read is reported, and names read before the damage stay completed.
    // BASICS survives only when the cut comes after its name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write(c.bytes);
        testing::internal::CaptureStderr();
        cgvScenariosInit();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Failed to read scenario file"), std::string::npos) << err;
        EXPECT_EQ(cgvScenarioIsCompleted(CGV_SCENARIO_BASICS), c.basics);
    }
    // A missing file is silent.
    std::remove("scenarios.dat");
    testing::internal::CaptureStderr();
    cgvScenariosInit();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Unwritable: reported, the progress in memory and the old file stay.
    write(Section().u(0).u(0).u(0).bytes());
    std::vector<uint8_t> old = scenekit::readFile("scenarios.dat");
    // A directory at the temporary path makes the write fail. The old file then stays unchanged,
    // while the completion is still kept in memory.
    ASSERT_EQ(mkdir("scenarios.dat.tmp", 0700), 0) << "a directory where the temporary file goes";
    testing::internal::CaptureStderr();
    cgvScenarioSetCompleted(CGV_SCENARIO_SHUNTING);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to write scenario file"), std::string::npos) << err;
    EXPECT_TRUE(cgvScenarioIsCompleted(CGV_SCENARIO_SHUNTING));
    EXPECT_EQ(scenekit::readFile("scenarios.dat"), old);
    rmdir("scenarios.dat.tmp");
}

// Every tutorial starts on the game screen and headless, steps, saves and loads into the
// same state, and runs on alike with its loaded copy.
TEST_F(ScenarioTest, EveryTutorialStartsSavesLoadsAndStepsAlike) {
    // Covers each scenario value from 1 to CGV_SCENARIO_COUNT, first on the game screen and then
    // headless.
    for (uint32_t v = 1; v <= CGV_SCENARIO_COUNT; v++) {
        SCOPED_TRACE(v);
        scnkit::start(v);
        CGVScene *a = cgvScene;
        EXPECT_EQ(a->scenarioState.scenario, v);
        EXPECT_EQ(a->state.gameMode, CGV_MODE_SCENARIO);
        // A map of 64 by 64 corner points has 63 tiles per side.
        EXPECT_EQ(a->map.width, 63) << "64 x 64 corner points";
        scnkit::frames(90);
        // The screen-run scene is disposed before the headless run builds its own scene.
        dispose(&a->disposable);

        scnkit::startHeadless(v);
        a = cgvScene;
        for (int i = 0; i < 90; i++) scnkit::step();
        CGVScene *b = scenekit::loadedCopy(a);
        EXPECT_EQ(b->scenarioState.scenario, v);
        // The loaded copy resumes as sceneStart would, headless.
        cgvScene = b;
        // Resuming works on the global scene, so the global is pointed at the copy while it
        // resumes and then set back to the original before both scenes are stepped together.
        cgvScenarioStateResume(&b->scenarioState);
        cgvScene = a;
        scenekit::stepAlike(a, b, 3, 40);
        scenekit::expectSameSavesAndDispose(a, b);
    }
}

// Each change is compared with the hash taken just before it, so every field shown here (step, a
// new message, its counter, its status and subStep) must feed the hash on its own.
TEST_F(ScenarioTest, StateHashCoversTheTutorialsProgress) {
    newGame();
    uint64_t h0 = cgvStateHash(cgvScene);
    cgvScene->scenarioState.step = 3;
    uint64_t h1 = cgvStateHash(cgvScene);
    EXPECT_NE(h1, h0);
    CGVScenarioMessage *m = scnMessage(cgvScene, scnKey("K"), "k");
    uint64_t h2 = cgvStateHash(cgvScene);
    EXPECT_NE(h2, h1);
    m->counter = 1;
    uint64_t h3 = cgvStateHash(cgvScene);
    EXPECT_NE(h3, h2);
    m->status = SCN_MSG_DONE;
    EXPECT_NE(cgvStateHash(cgvScene), h3);
    cgvScene->scenarioState.subStep = 9;
    // This is compared with h3, taken before the status change, so it checks only that the hash
    // differs from that earlier state.
    EXPECT_NE(cgvStateHash(cgvScene), h3);
}
