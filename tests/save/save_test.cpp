// The save container: round trips, quick save and load, old versions and refused streams.
#include <sys/stat.h>

#include <set>

#include "Vorn/src/glfw/glfw2.h"
#include "src/Achievements.h"
#include "testkit/ContractKit.h"
#include "testkit/DockKit.h"
#include "testkit/TownKit.h"
#include "src/CGVIO.h"
#include "src/MapIO.h"
#include "testkit/SceneTestKit.h"
#include "src/SceneScreen.h"

using scenekit::SceneTest;

static const char VORN_SRC[] = "tests/save";

// Loads bytes into a fresh scene record the way the load menu does; the failure, if any.
// With a game running, the spare record is used and the running game stays current.
static scenekit::Failure loadBytes(const std::vector<uint8_t> &bytes, bool gameRunning = false) {
    CGVScene *running = cgvScene;
    if (gameRunning) cgvScene = sceneSpareRecord();
    scenekit::Failure f = scenekit::failureOf([&] {
        scenekit::loadBytes(bytes);
    });
    if (gameRunning) {
        if (f.type == 0) dispose(&cgvScene->disposable);
        cgvScene = running;
    }
    return f;
}

static void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

TEST_F(SceneTest, FreshGameRoundTripsByteForByte) {
    CGVGameConf conf = defaultConf();
    conf.reputation = 42;
    conf.startResources[3] = 123456;
    newGame(conf);
    cgvScene->state.stigma = -3;
    cgvScene->clock.steps = 0x0102030405060708ull;
    bitSetSet(&cgvScene->gameAchievements, 29, true);
    sceneLog(cgvScene, 4, "Line %d", 1);
    sceneLog(cgvScene, 12, "Line %d", 2);
    std::vector<uint8_t> first = scenekit::saveBytes();
    ASSERT_GE(first.size(), 96u + 20u);
    EXPECT_EQ(std::memcmp(first.data(), "CGVH", 4), 0);
    EXPECT_EQ(first[4], 10);
    CGVScene *old = cgvScene;
    dispose(&old->disposable);
    ASSERT_EQ(loadBytes(first).type, 0u);
    EXPECT_EQ(cgvScene->state.reputation, 42);
    EXPECT_EQ(cgvScene->state.stigma, -3);
    EXPECT_EQ(cgvScene->clock.steps, 0x0102030405060708ull);
    EXPECT_TRUE(bitSetGet(&cgvScene->gameAchievements, 29));
    ASSERT_NE(cgvScene->coreIndustry, nullptr);
    EXPECT_EQ(cgvScene->coreIndustry->stock[3], 123456);
    EXPECT_EQ(cgvScene->industryIDs.next, 5u);  // the stock's, the docks' and the town's
    ASSERT_EQ(cgvScene->eventLog.entries.count, 2u);
    EXPECT_STREQ(cgvEventLogEntry(&cgvScene->eventLog, 1)->text, "Line 2");
    EXPECT_EQ(cgvEventLogEntry(&cgvScene->eventLog, 1)->quality, 12u);
    EXPECT_EQ(scenekit::saveBytes(), first);
    sceneStart();
}

TEST_F(SceneTest, QuickSaveThenQuickLoadGivesAByteIdenticalSaveAndTheGameRunsOn) {
    newGame();
    addCounter(&cgvScene->stepList, 0);  // a step entry of the old game
    for (int i = 0; i < 3; i++) frame();
    frame(GLFW_KEY_F5);
    std::vector<uint8_t> saved = scenekit::readFile("saves/quicksave.sav");
    ASSERT_FALSE(saved.empty());
    EXPECT_FALSE(fileExists("saves/quicksave.sav.tmp"));
    CGVScene *old = cgvScene;
    frame(GLFW_KEY_F8);
    EXPECT_NE(cgvScene, old);
    EXPECT_EQ(old->disposable.disposing, 1);  // the old game is gone, with its step entries
    EXPECT_EQ(scenekit::saveBytes(), saved);
    EXPECT_EQ(cgvCurrentScreen.run, sceneRun);
    EXPECT_EQ(cgvCurrentScreen.ctx, cgvScene);
    scenekit::Counter *step = addCounter(&cgvScene->stepList, 0);
    for (int i = 0; i < 5; i++) frame();
    EXPECT_EQ(step->calls, 5);
    EXPECT_EQ(cgvScene->frame, 6u);  // the load frame and five more
    // A second quick load swaps back into the first record.
    frame(GLFW_KEY_F5);
    CGVScene *second = cgvScene;
    frame(GLFW_KEY_F8);
    EXPECT_EQ(cgvScene, old);
    EXPECT_EQ(second->disposable.disposing, 1);
    frame();
}

// Where the parts of a save end: the container written part by part in its order (checked
// against the save itself), and inside the parts every offset where a four-letter tag starts
// (the map's blocks).
static std::vector<size_t> partEnds(const std::vector<uint8_t> &save) {
    CGVScene *s = cgvScene;
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    std::vector<size_t> ends;
    auto end = [&] { ends.push_back(size_t(out.written)); };
    cgvIOWriteU(&out, cgvTag("CGVH"));
    end();
    cgvIOWriteU(&out, CGV_SCENE_VERSION);
    end();
    out.write(&out, sizeof s->clock, &s->clock);
    end();
    out.write(&out, sizeof s->state, &s->state);
    end();
    rcsSave(&s->screen->railSettings, &out);
    end();
    cgvPowerSave(&s->power, &out);
    end();
    cgvCamSave(&s->screen->camera, &out);
    end();
    cgvMapSave(&s->map, &out);
    end();
    contractsSave(&s->contracts, &out);
    end();
    cardsSave(&s->cards, &out);
    end();
    cardShopSave(&s->cardShop, &out);
    end();
    cgvScenarioStateSave(&s->scenarioState, &out);
    end();
    cgvAchievementsWriteGame(&s->gameAchievements, &out);
    end();
    for (int i = 0; i < 5; i++) {
        cgvIOWriteU(&out, 1);
        end();
    }
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written - 20),
              std::vector<uint8_t>(save.begin(), save.end() - 20))
        << "the parts in the container's order";
    ofree(__func__, VORN_SRC, __LINE__, buffer.data);
    auto tagByte = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    for (size_t i = 0; i + 4 <= save.size(); i++)
        if (tagByte(save[i]) && tagByte(save[i + 1]) && tagByte(save[i + 2]) && tagByte(save[i + 3])) ends.push_back(i);
    return ends;
}

TEST_F(SceneTest, DamagedQuickSavesAreRefusedAndTheGameSurvives) {
    // A small map: the cuts below each load the save twice.
    CGVGameConf conf = defaultConf();
    conf.width = conf.height = 64;
    newGame(conf);
    frame(GLFW_KEY_F5);
    std::vector<uint8_t> good = scenekit::readFile("saves/quicksave.sav");
    ASSERT_FALSE(good.empty());
    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[0] = 'X';
    std::vector<uint8_t> future = good;
    put32(future, 4, 11);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t type;
        const char *message;
    };
    std::vector<Case> cases = {
        {"empty", {}, EX_END_OF_BUFFER, "Unexpected end of stream"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8), EX_END_OF_BUFFER,
         "Unexpected end of stream"},
        {"wrong magic", wrongMagic, EX_BAD_DATA, "Expected 0x48564743 at Scene header, got 0x48564758"},
        {"future version", future, EX_BAD_DATA, "Unsupported scene version 11"},
    };
    // Truncations: a byte either side of every part's end and every tag, and a sample of 64
    // cuts spread over the whole save.
    std::set<size_t> cuts;
    for (size_t end : partEnds(good))
        for (size_t n : {end - 1, end, end + 1}) cuts.insert(n);
    for (size_t k = 0; k < 64; k++) cuts.insert(9 + (good.size() - 9) * k / 64 + k % 7);
    for (size_t n : cuts)
        if (n >= 9 && n < good.size())
            cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + n), 0, nullptr});
    for (const Case &c : cases) {
        scenekit::Failure f = loadBytes(c.bytes, true);
        if (c.message) {
            EXPECT_EQ(f.type, c.type) << c.name;
            EXPECT_EQ(f.message, c.message) << c.name;
        } else {
            EXPECT_NE(f.type, 0u) << c.name << " " << c.bytes.size();
        }
        // Through F8: reported, and the running game goes on unchanged.
        scenekit::writeFile("saves/quicksave.sav", c.bytes);
        CGVScene *before = cgvScene;
        uint64_t frames = cgvScene->frame;
        testing::internal::CaptureStderr();
        frame(GLFW_KEY_F8);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Failed to read quick save"), std::string::npos) << c.name;
        EXPECT_EQ(cgvScene, before) << c.name;
        EXPECT_EQ(cgvScene->frame, frames + 1) << c.name;
        EXPECT_EQ(cgvCurrentScreen.ctx, cgvScene);
    }
}

// A container of an older version, written section by section as those versions did.
static std::vector<uint8_t> oldSave(uint32_t version, const std::vector<uint8_t> &state, uint32_t industries,
                                    bool docks = true) {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    cgvIOWriteU(&out, cgvTag("CGVH"));
    cgvIOWriteU(&out, version);
    CGVClock clock{77, 5, 36000, 2, 36000};
    out.write(&out, sizeof clock, &clock);
    out.write(&out, state.size(), state.data());
    RailConstructionSettings rcs;
    rcsInit(&rcs);
    rcs.mode = 3;
    rcs.signalSpacing = 7;
    CGVPower power{};
    CGVCam cam{};
    cam.v.zoom.value = 2.0;
    // An empty hand and an empty shop, as their writers write them.
    CardsState cards{};
    CardShop shop{};
    shop.keptIndex = 0xFFFFFFFFu;
    shop.rerollPrice = SHOP_FIRST_REROLL_PRICE;
    // A flat 32 x 16 map with the industries, both docks and the town hall (each on an
    // industry of its own after them), the Train Core on the first industry (the clock runs
    // past cycle 0), no other structures, no trains or deposits.
    auto mapSection = [&] {
        cgvIOWriteU(&out, cgvTag("TMAP"));
        cgvIOWriteU16(&out, 32);
        cgvIOWriteU16(&out, 16);
        cgvIOWriteU(&out, 4);
        cgvIOWriteU(&out, 5);
        for (int i = 0; i < 7; i++) cgvIOWriteU(&out, 0);  // seed, colours, fertility
        uint32_t dockCount = docks ? 3 : 0;  // with the town
        cgvIOWriteU(&out, industries + dockCount);
        cgvIOWriteU(&out, docks ? dockCount + 1 : 0);
        cgvIOWriteU(&out, 0);
        cgvIOWriteU(&out, 0);  // noise counter
        cgvIOWriteU(&out, cgvTag("HGHT"));
        std::vector<uint8_t> heights(33 * 17, 4);
        out.write(&out, heights.size(), heights.data());
        cgvIOWriteU(&out, cgvTag("TILE"));
        std::vector<uint8_t> tiles(32 * 16 * 4, 0);
        out.write(&out, tiles.size(), tiles.data());
        cgvIOWriteU(&out, cgvTag("OPED"));
        cgvIOWriteU(&out, 0);
        cgvIOWriteU(&out, cgvTag("INDU"));
        for (uint32_t i = 0; i < industries + dockCount; i++) {
            cgvIOWriteU(&out, i + 1);
            // Industry part version 0: an empty stock and no energy carried, no counters.
            cgvIOWriteU(&out, 0);
            cgvIOWriteU(&out, 0);
            cgvIOWriteU(&out, 0);
            cgvIOWriteU(&out, 0);
        }
        if (docks) {
            dk::writeDockRecords(&out, true, 1, industries + 1, 10, 4);
            townkit::writeTownRecord(&out, true, 3, industries + 3, 25, 10);
            cgvIOWriteU(&out, cgvTag("BLDG"));
            cgvIOWriteU(&out, 4);
            cgvIOWriteStr(&out, "cgvTrainCoreRead");
            cgvIOWriteU(&out, 1);
            for (uint32_t word : {2u, 2u, 9u, 0u, 1u}) cgvIOWriteU(&out, word);  // version, x, y, flags, type
        }
        cgvIOWriteU(&out, cgvTag("RVTM"));
        cgvIOWriteU(&out, 0);
        // An empty event log: version 0, nothing shown, no entries.
        for (int i = 0; i < 3; i++) cgvIOWriteU(&out, 0);
    };
    if (version <= 2) {
        cgvCamSave(&cam, &out);
        mapSection();
        contractkit::writeEmptySection(&out);
        cardsSave(&cards, &out);
        cardShopSave(&shop, &out);
        cgvPowerSave(&power, &out);
    } else {
        if (version >= 5) rcsSave(&rcs, &out);
        cgvPowerSave(&power, &out);
        cgvCamSave(&cam, &out);
        mapSection();
        contractkit::writeEmptySection(&out);
        cardsSave(&cards, &out);
        cardShopSave(&shop, &out);
        if (version >= 7) {
            // The second tutorial at its start: no step, no wait, no messages.
            cgvIOWriteU(&out, 1);
            cgvIOWriteStr(&out, "CGV_SCENARIO_RULES");
            for (int i = 0; i < 3; i++) cgvIOWriteU(&out, 0);
        }
        if (version >= 10) {
            BitSet none{0, nullptr};
            cgvAchievementsWriteGame(&none, &out);
        }
    }
    if (version >= 8)
        for (uint32_t next : {11u, 12u, 13u, 14u, 15u}) cgvIOWriteU(&out, next);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree(__func__, "tests", __LINE__, buffer.data);
    return bytes;
}

TEST_F(SceneTest, EveryOlderVersionLoadsItsStateBytesAndSections) {
    struct Case {
        uint32_t version;
        size_t stateBytes;
    };
    const Case cases[] = {{0, 16}, {1, 32}, {2, 32}, {3, 32}, {4, 32}, {5, 32}, {6, 56},
                          {7, 56}, {8, 56}, {9, 64}, {10, 64}};
    for (const Case &c : cases) {
        std::vector<uint8_t> state(c.stateBytes, 0x11);
        state[9] = 7;  // flags load as 0 or 1
        if (c.stateBytes > 13) state[13] = 0;
        // The game's end and mode name texts of the score screen: only known values load.
        if (c.stateBytes > 30) state[28] = 1, state[30] = 2;
        std::vector<uint8_t> bytes = oldSave(c.version, state, 2);
        ASSERT_EQ(loadBytes(bytes).message, "") << c.version;
        CGVScene *s = cgvScene;
        EXPECT_EQ(s->clock.steps, 77u);
        EXPECT_EQ(s->clock.cycle, 2u);
        EXPECT_EQ(s->state.reputation, 0x11111111);
        EXPECT_EQ(s->state.electricTractionUsed, 1) << c.version;
        EXPECT_EQ(s->map.width, 32);
        ASSERT_NE(s->coreIndustry, nullptr);
        EXPECT_EQ(s->coreIndustry->id, 1u);
        const uint8_t *raw = reinterpret_cast<const uint8_t *>(&s->state);
        if (c.version == 0) {
            EXPECT_EQ(s->state.peakLoadingSpeed, 1000);
            EXPECT_EQ(s->state.stigmaLimit, 5);  // beyond the 16 bytes: as built
            EXPECT_EQ(s->state.gameMode, 0);
        } else if (c.stateBytes == 32) {
            EXPECT_EQ(raw[31], 0x11);
            EXPECT_EQ(raw[32], 0);
        } else if (c.stateBytes == 56) {
            EXPECT_EQ(raw[55], 0x11);
            EXPECT_EQ(raw[56], 0);
        }
        // A loaded game starts with no tool; the other settings come back.
        EXPECT_EQ(s->screen->railSettings.mode, 0u);
        EXPECT_EQ(s->screen->railSettings.signalSpacing, c.version >= 5 ? 7u : 4u);
        EXPECT_EQ(s->scenarioState.scenario, c.version >= 7 ? 2u : 0u);
        if (c.version >= 8) {
            EXPECT_EQ(s->trainIDs.next, 11u);
            EXPECT_EQ(s->industryIDs.next, 12u);
            EXPECT_EQ(s->contractIDs.next, 15u);
        } else {
            EXPECT_EQ(s->trainIDs.next, 1u);
            EXPECT_EQ(s->industryIDs.next, 6u);  // one more than the industries loaded (two the docks', one the town's)
        }
        dispose(&s->disposable);
    }
}

TEST_F(SceneTest, AStreamWithoutTheStockHoldingIndustryIsRefused) {
    std::vector<uint8_t> state(64, 0);
    // Without any industry the docks cannot stand either: the map refuses the stream first.
    scenekit::Failure f = loadBytes(oldSave(10, state, 0, false));
    EXPECT_EQ(f.type, EX_BAD_DATA);
    EXPECT_EQ(f.message, "Missing export dock");
}

TEST_F(SceneTest, CorruptCountersAndSectionsAreRefused) {
    std::vector<uint8_t> state(64, 0);
    std::vector<uint8_t> bytes = oldSave(10, state, 1);
    std::vector<uint8_t> zeroCounter = bytes;
    put32(zeroCounter, zeroCounter.size() - 20, 0);
    EXPECT_EQ(loadBytes(zeroCounter).message, "Invalid ID counter 0");
    std::vector<uint8_t> allOnes = bytes;
    put32(allOnes, allOnes.size() - 4, 0xFFFFFFFFu);
    EXPECT_EQ(loadBytes(allOnes).type, EX_BAD_DATA);
    std::vector<uint8_t> manyIndustries = oldSave(10, state, 1);
    // Header 8 + clock 24 + state 64 + rail settings 32 + POWR 128 + CAM0 32, then the map
    // header, whose industry count lies at 44.
    put32(manyIndustries, 8 + 24 + 64 + 32 + 128 + 32 + 44, 0x7FFFFFFF);
    EXPECT_EQ(loadBytes(manyIndustries).type, EX_BAD_DATA);
    EXPECT_EQ(loadBytes(bytes).type, 0u);
    dispose(&cgvScene->disposable);
}

// The clock keeps its step inside the cycle: a save whose step lies at or beyond the cycle
// length (bytes 16 to 23 of a fresh save set to 0x80000000 and 0x7FFFFFFF) is refused.
TEST_F(SceneTest, AClockOutsideItsCycleIsRefused) {
    newGame();
    std::vector<uint8_t> fresh = scenekit::saveBytes();
    dispose(&cgvScene->disposable);
    struct Case {
        uint32_t step, length;
        bool loads;
    };
    const Case cases[] = {
        {0x80000000u, 0x7FFFFFFFu, false},
        {36000, 36000, false},
        {0, 0, false},
        {35999, 36000, true},
        {0, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        std::vector<uint8_t> bytes = fresh;
        put32(bytes, 16, c.step);
        put32(bytes, 20, c.length);
        scenekit::Failure f = loadBytes(bytes);
        if (c.loads) {
            EXPECT_EQ(f.type, 0u) << f.message;
            dispose(&cgvScene->disposable);
        } else {
            EXPECT_EQ(f.type, EX_BAD_DATA);
            EXPECT_EQ(f.message, "Scene clock out of range: step " + std::to_string(c.step) + " of a cycle of " +
                                     std::to_string(c.length));
        }
    }
}

// A game past cycle 0 has placed its Train Core, so one saved without it is damaged; a game
// at cycle 0 may be saved before the core stands, the cycle timer on or off.
TEST_F(SceneTest, AGamePastCycleZeroWithoutItsTrainCoreIsRefused) {
    struct Case {
        uint32_t cycle;
        bool timerOff, core;
        bool loads;
    };
    const Case cases[] = {
        {0, false, false, true}, {0, true, false, true}, {2, false, false, false},
        {1, true, false, false}, {2, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cycle) + (c.timerOff ? " timer off" : "") + (c.core ? " core" : ""));
        newGame();
        cgvScene->state.cycleTimerDisabled = c.timerOff;
        CGVScene *s = cgvScene;
        if (c.core) scenekit::placeTrainCore();
        ASSERT_EQ(s->coreStructure != nullptr, c.core);
        std::vector<uint8_t> bytes = scenekit::saveBytes();
        dispose(&cgvScene->disposable);
        put32(bytes, 24, c.cycle);  // the clock's cycle, after the header and the steps
        scenekit::Failure f = loadBytes(bytes);
        if (c.loads) {
            EXPECT_EQ(f.type, 0u) << f.message;
            EXPECT_EQ(cgvScene->clock.cycle, c.cycle);
            dispose(&cgvScene->disposable);
        } else {
            EXPECT_EQ(f.type, EX_BAD_DATA);
            EXPECT_NE((f.message + " / " + f.cause).find("Missing train core"), std::string::npos) << f.message;
        }
    }
}

TEST_F(SceneTest, AFailingQuickSaveKeepsTheOldFileAndTheGame) {
    newGame();
    frame(GLFW_KEY_F5);
    std::vector<uint8_t> good = scenekit::readFile("saves/quicksave.sav");
    ASSERT_FALSE(good.empty());
    cgvScene->state.reputation = 999;
    // The temporary file cannot be created: a directory stands in its place.
    ASSERT_EQ(mkdir("saves/quicksave.sav.tmp", 0700), 0);
    testing::internal::CaptureStderr();
    frame(GLFW_KEY_F5);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to write quick save"), std::string::npos);
    EXPECT_EQ(scenekit::readFile("saves/quicksave.sav"), good);
    frame();
    EXPECT_EQ(cgvScene->frame, 3u);
    rmdir("saves/quicksave.sav.tmp");
    frame(GLFW_KEY_F5);
    EXPECT_NE(scenekit::readFile("saves/quicksave.sav"), good);
}

// A raise of a section's reader that is no file's refusal (a value the reader took on trust)
// refuses the file as bad data all the same, naming what went wrong, with the raise as its
// cause; a file's own refusals and running out of memory go on as they were raised. Through
// F8 the refusal is reported with its cause and the running game goes on.
TEST_F(SceneTest, AnyOtherRaiseWhileReadingRefusesTheFileAsBadDataCausedByIt) {
    newGame();
    frame(GLFW_KEY_F5);
    std::vector<uint8_t> good = scenekit::readFile("saves/quicksave.sav");
    ASSERT_FALSE(good.empty());
    static uint32_t raised;
    void (*const cameraLoad)(CGVScene *, InputStream *) = sceneScreenHooks.cameraLoad;
    sceneScreenHooks.cameraLoad = [](CGVScene *, InputStream *) { THROW(raised, "Camera fault"); };
    struct Case {
        uint32_t raised, type;
        const char *message, *cause;
    };
    const Case cases[] = {
        {EX_GAME_STATE, EX_BAD_DATA, "Damaged saved game: Camera fault", "Camera fault"},
        {EX_ILLEGAL, EX_BAD_DATA, "Damaged saved game: Camera fault", "Camera fault"},
        {EX_PROGRAMMING, EX_BAD_DATA, "Damaged saved game: Camera fault", "Camera fault"},
        {EX_UNREACHABLE, EX_BAD_DATA, "Damaged saved game: Camera fault", "Camera fault"},
        {EX_BAD_DATA, EX_BAD_DATA, "Camera fault", ""},
        {EX_END_OF_BUFFER, EX_END_OF_BUFFER, "Camera fault", ""},
        {EX_IO, EX_IO, "Camera fault", ""},
        {EX_OUT_OF_MEMORY, EX_OUT_OF_MEMORY, "Camera fault", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raised);
        raised = c.raised;
        scenekit::Failure f = loadBytes(good, true);
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.cause, c.cause);
    }
    raised = EX_GAME_STATE;
    CGVScene *before = cgvScene;
    testing::internal::CaptureStderr();
    frame(GLFW_KEY_F8);
    std::string err = testing::internal::GetCapturedStderr();
    sceneScreenHooks.cameraLoad = cameraLoad;
    EXPECT_NE(err.find("0x0f00 Damaged saved game: Camera fault"), std::string::npos) << err;
    EXPECT_NE(err.find("Caused by: 0x20000 Camera fault"), std::string::npos) << err;
    EXPECT_EQ(cgvScene, before);
    EXPECT_EQ(cgvCurrentScreen.ctx, cgvScene);
}
