// The game configuration: built-in games, every check and its message, the preset file
// and its older versions, and the game modes.
#include <cstring>
#include <functional>

#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/GameConf.h"
#include "testkit/FailureKit.h"

#include <gtest/gtest.h>

namespace {

// Serialises a configuration into a growing memory buffer, copies the written bytes out and frees
// the buffer.
std::vector<uint8_t> saved(const CGVGameConf &c) {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    cgvGameConfSave(&c, &out);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree(__func__, "tests", __LINE__, buffer.data);
    return bytes;
}

// Loads the bytes inside failureOf. On success it copies the result into *into when given. The
// returned Failure's raised field tells which happened.
Failure loadFails(const std::vector<uint8_t> &bytes, CGVGameConf *into = nullptr) {
    return failureOf([&] {
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        CGVGameConf c = cgvGameConfLoad(&in);
        if (into) *into = c;
    });
}

class GameConfTest : public ::testing::Test {
protected:
    // Runs exceptionInit before each test, ahead of any failureOf.
    void SetUp() override { exceptionInit(); }
};

}  // namespace

TEST_F(GameConfTest, BuiltInGamesPassTheirChecks) {
    CGVGameConf n = cgvGameConfNormal(), c = cgvGameConfChallenge();
    EXPECT_FALSE(failureOf([&] { cgvGameConfValidate(&n); }).raised);
    EXPECT_FALSE(failureOf([&] { cgvGameConfValidate(&c); }).raised);
    EXPECT_EQ(n.width, 128);
    EXPECT_EQ(n.gameMode, CGV_MODE_NORMAL);
    EXPECT_EQ(c.gameMode, CGV_MODE_CHALLENGE);
    EXPECT_EQ(n.actionsWhilePaused, 1);
    EXPECT_EQ(c.actionsWhilePaused, 0);
    EXPECT_EQ(c.victoryPickCycle, 9);
    EXPECT_EQ(n.startResources[12], 100000);  // RES_EXPLOSIVES
    EXPECT_EQ(n.deposits[2][1], 2);
    // Both the built-in seed and a random one stay below 2^48.
    EXPECT_LT(n.seed, 1ull << 48);
    EXPECT_LT(mapGenRandomSeed(), 1ull << 48);
}

TEST_F(GameConfTest, EveryCheckRaisesItsMessageInOrder) {
    struct Case {
        const char *message;
        std::function<void(CGVGameConf &)> spoil;
    };
    // An empty message marks a change that must still pass, which pins each bound. Width 16384 is
    // accepted and 16385 refused; resources allow 10000000 but refuse 10000001 and -1. Where two
    // fields are spoiled, the message shows which is checked first: width before height, biome
    // size before noise width. Dock fields are checked only with fixedPlacement set.
    const Case cases[] = {
        {"", [](CGVGameConf &c) { c.width = c.height = 16384; }},
        {"Illegal map width 16385", [](CGVGameConf &c) { c.width = 16385; }},
        {"Illegal map width 0", [](CGVGameConf &c) { c.width = 0; c.height = 0; }},
        {"Illegal map width 1", [](CGVGameConf &c) { c.width = 1; }},
        {"Illegal map height 1", [](CGVGameConf &c) { c.height = 1; }},
        {"Illegal map height 65535", [](CGVGameConf &c) { c.height = 65535; }},
        {"", [](CGVGameConf &c) { c.width = c.height = 2; }},
        {"Illegal biome size 0", [](CGVGameConf &c) { c.biomeSize = 0; c.noiseWidth = 0; }},
        {"Illegal noise width 0", [](CGVGameConf &c) { c.noiseWidth = 0; }},
        {"Sum of biome probabilities is zero",
         [](CGVGameConf &c) { c.mountainAmount = c.oceanAmount = c.archipelagoAmount = c.plainsAmount = 0; }},
        {"Illegal commitment value(s)", [](CGVGameConf &c) { c.victoryPickCycle = 0; }},
        {"Illegal commitment value(s)", [](CGVGameConf &c) { c.housingFromCycle = 1; }},
        {"Illegal commitment value(s)", [](CGVGameConf &c) { c.housingFirstTarget = 0; }},
        {"Illegal commitment value(s)", [](CGVGameConf &c) { c.housingIncrement = 0; }},
        {"Illegal commitment value(s)", [](CGVGameConf &c) { c.limitedTerm = 0; c.endCycle = 1; }},
        {"Illegal commitment value(s)", [](CGVGameConf &c) { c.petroleumLimit = 0; }},
        {"", [](CGVGameConf &c) { c.startResources[0] = 10000000; }},
        {"Bad resource count for RES_METAL: 10000001", [](CGVGameConf &c) { c.startResources[1] = 10000001; }},
        {"Bad resource count for RES_ORE: -1", [](CGVGameConf &c) { c.startResources[0] = -1; }},
        {"Bad resource count for RES_PLASTICS: 20000000", [](CGVGameConf &c) { c.startResources[15] = 20000000; }},
        {"Illegal game mode 5", [](CGVGameConf &c) { c.gameMode = 5; }},
        {"", [](CGVGameConf &c) { c.exportDockX = 9999; c.exportDockDir = 7; }},  // unused without fixed placement
        {"Illegal export dock direction 4", [](CGVGameConf &c) { c.fixedPlacement = 1; c.exportDockDir = 4; }},
        {"Illegal import dock direction 9", [](CGVGameConf &c) { c.fixedPlacement = 1; c.importDockDir = 9; }},
        {"Illegal export dock position 127, 3", [](CGVGameConf &c) { c.fixedPlacement = 1; c.exportDockX = 127; c.exportDockY = 3; }},
        {"Illegal import dock position 0, 127", [](CGVGameConf &c) { c.fixedPlacement = 1; c.importDockY = 127; }},
        {"Illegal town hall position 200, 0", [](CGVGameConf &c) { c.fixedPlacement = 1; c.townHallX = 200; }},
        {"", [](CGVGameConf &c) { c.fixedPlacement = 1; c.townHallX = c.townHallY = 126; c.exportDockDir = 3; }},
    };
    for (const Case &k : cases) {
        CGVGameConf c = cgvGameConfNormal();
        k.spoil(c);
        Failure f = failureOf([&] { cgvGameConfValidate(&c); });
        EXPECT_EQ(f.message, k.message);
        if (f.raised) {
            // Every refusal from validation is EX_SYNTAX.
            EXPECT_EQ(f.type, EX_SYNTAX) << k.message;
        }
    }
}

TEST_F(GameConfTest, ThePresetFileRoundTripsAndStoresOnlyPositiveAmounts) {
    CGVGameConf c = cgvGameConfChallenge();
    c.seed = 0xABCDEF012345ull;
    c.startResources[4] = -5;  // not stored, reads back as 0
    std::vector<uint8_t> bytes = saved(c);
    // The size depends on the stored amounts: a zeroed config saves 88 bytes, and the version sits
    // in the first byte.
    EXPECT_EQ(bytes.size(), 88u + 4u * 6u);
    EXPECT_EQ(bytes[0], 2);
    // The 80 bytes after the 4-byte header are the struct's first 80 bytes as laid out in memory.
    EXPECT_EQ(std::memcmp(bytes.data() + 4, &c, 80), 0);
    CGVGameConf back{};
    ASSERT_FALSE(loadFails(bytes, &back).raised);
    c.startResources[4] = 0;
    // The -5 amount was dropped, so the loaded config equals the original with that amount zeroed,
    // and saving it again gives identical bytes.
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
    EXPECT_EQ(saved(back), bytes);

    CGVGameConf zero{};
    EXPECT_EQ(saved(zero).size(), 88u);
}

TEST_F(GameConfTest, OlderVersionsFillTheRestAndNewerOnesAreRefused) {
    CGVGameConf c = cgvGameConfNormal();
    c.townHallY = 77;
    c.cardShop = 0;
    c.contractlessExports = c.anyIndustryCards = c.exportContracts = 0;
    std::vector<uint8_t> v2 = saved(c);
    for (uint32_t version : {0u, 1u}) {
        // Versions 0 and 1 carry blocks of 56 and 72 bytes. Each is built by cutting v2's block
        // short and appending v2's tail from offset 84.
        size_t block = version == 0 ? 56 : 72;
        std::vector<uint8_t> old(v2.begin(), v2.begin() + 4 + block);
        old[0] = uint8_t(version);
        old.insert(old.end(), v2.begin() + 84, v2.end());  // the stash follows the block directly
        CGVGameConf back{};
        ASSERT_FALSE(loadFails(old, &back).raised) << version;
        EXPECT_EQ(std::memcmp(&back, &c, block), 0) << version;
        // townHallY lies inside version 1's block but past version 0's, so version 0 reads it back
        // as 0.
        EXPECT_EQ(back.townHallY, version == 1 ? 77 : 0) << version;
        // These flags were saved as 0 but are not in either old block, so the load fills them with
        // 1.
        EXPECT_EQ(back.contractlessExports, 1) << version;
        EXPECT_EQ(back.anyIndustryCards, 1) << version;
        EXPECT_EQ(back.exportContracts, 1) << version;
        EXPECT_EQ(back.cardShop, 0) << version;
        EXPECT_EQ(back.startResources[1], 5000000) << version;
    }
    std::vector<uint8_t> v3 = v2;
    v3[0] = 3;
    Failure f = loadFails(v3);
    EXPECT_EQ(f.type, EX_BAD_DATA);
    EXPECT_EQ(f.message, "Unsupported version 3");
    // An empty file is wrapped as EX_IO, while a file cut at 40 bytes fails with the bare
    // EX_END_OF_BUFFER.
    f = loadFails({});
    EXPECT_EQ(f.type, EX_IO);
    EXPECT_EQ(f.message, "The file is empty");
    EXPECT_EQ(f.cause, "Unexpected end of stream");
    f = loadFails(std::vector<uint8_t>(v2.begin(), v2.begin() + 40));
    EXPECT_EQ(f.type, EX_END_OF_BUFFER);
}

TEST_F(GameConfTest, GameModesHaveNames) {
    EXPECT_STREQ(cgvGameModeName(0), "Challenge Mode");
    EXPECT_STREQ(cgvGameModeName(1), "Normal Mode");
    EXPECT_STREQ(cgvGameModeName(2), "Custom Game");
    EXPECT_STREQ(cgvGameModeName(3), "Scenario");
    EXPECT_STREQ(cgvGameModeName(4), "Postgame");
    // Modes run from 0 to 4; 5 raises EX_ILLEGAL.
    Failure f = failureOf([] { cgvGameModeName(5); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
    EXPECT_EQ(f.message, "No such game mode: 5");
}
