// The electricity grid and the weather: the supply ratio, generators in key order and the
// ratio applied in the next step, the 64-bit grant, the "POWR" section and its bad
// records, and weather that repeats exactly from a seed and across a save and load.
#include "testkit/StructureTestKit.h"
#include "src/SceneScreen.h"

using structurekit::StructureTest;

namespace {

void writePower(OutputStream *out, void *power) { cgvPowerSave(static_cast<CGVPower *>(power), out); }

std::vector<uint8_t> powerBytes(CGVPower *power) { return structurekit::bytesOf(writePower, power); }

bool sameWeather(const CGVWeather &a, const CGVWeather &b) {
    return a.min == b.min && a.max == b.max && a.current == b.current && a.target == b.target;
}

// The weather draws written out once more from the description of the generator.
struct Lcg {
    uint64_t state;
    explicit Lcg(uint64_t seed) : state((seed ^ 0x5DEECE66Dull) & 0xFFFFFFFFFFFFull) {}
    uint32_t below(uint64_t n) {
        state = (state * 0x5DEECE66Dull + 11) & 0xFFFFFFFFFFFFull;
        return uint32_t((state >> 16) % n);
    }
};

}  // namespace

TEST(PowerRatio, FractionOfDemandSuppliedRoundedUp) {
    struct Case {
        uint64_t demand, supply, capacity;
        uint8_t want;
    };
    const Case cases[] = {
        {0, 0, 0, 0},       // nothing at all
        {0, 0, 5, 255},     // generators, no consumer
        {1, 0, 0, 0},       {3, 1, 1, 85}, {3, 2, 2, 170}, {3, 5, 5, 255}, {40000, 30000, 30000, 192},
        {UINT64_MAX, UINT64_MAX / 2, 0, 128},  // sums near 2^64 do not overflow
        {UINT64_MAX, UINT64_MAX, 0, 255},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cgvPowerRatio(c.demand, c.supply, c.capacity), c.want) << c.demand << " " << c.supply;
}

TEST_F(StructureTest, GeneratorsAddSupplyInKeyOrderAndTheRatioActsInTheNextStep) {
    game();
    CGVPower *power = &cgvScene->power;
    EXPECT_EQ(power->ratio, 0);
    structurekit::testGenNew(10, 10, 30000);  // created first, steps after the mill
    structurekit::TestMill *mill = structurekit::testMillNew(20, 20);
    CGVIndustry *in = mill->s.industry;
    in->stock[GOOD_METAL] = 10000;

    sceneStep(cgvScene);
    EXPECT_EQ(structurekit::stepLog, (std::vector<std::string>{"mill 5", "gen 4"}));  // the docks and the town hall first
    // Nothing granted yet (ratio 0 from before), but the full request counts as demand.
    EXPECT_EQ(in->stock[GOOD_GOODS], 0);
    EXPECT_EQ(in->powerDraw, 40000u);
    EXPECT_EQ(in->powerCarry, 0u);
    EXPECT_EQ(power->lastDemand, 40000u);
    EXPECT_EQ(power->lastSupply, 30000u);
    EXPECT_EQ(power->lastCapacity, 30000u);
    EXPECT_EQ(power->demand, 0u);
    EXPECT_EQ(power->ratio, 192);  // ceil(30000 x 255 / 40000)

    sceneStep(cgvScene);
    // floor((192 x 40000 + 254) / 255) = 30118: one unit, 10118 carried.
    EXPECT_EQ(in->stock[GOOD_GOODS], 500);
    EXPECT_EQ(in->stock[GOOD_METAL], 9000);
    EXPECT_EQ(in->powerCarry, 10118u);
    EXPECT_EQ(power->maxDemand, 40000u);

    // More supply than demand: full ratio.
    structurekit::testGenNew(30, 30, 100000);
    sceneStep(cgvScene);
    EXPECT_EQ(power->ratio, 255);
    EXPECT_EQ(in->stock[GOOD_GOODS], 500 + 1000);  // 30118 + the 10118 carried: two units
    EXPECT_EQ(in->powerCarry, 236u);
    sceneStep(cgvScene);
    EXPECT_EQ(in->stock[GOOD_GOODS], 500 + 1000 + 1000);
    EXPECT_EQ(power->maxSupply, 130000u);
    // Pausing and resuming the audio is harmless without an audio device.
    sceneSetAudioActive(cgvScene, false);
    sceneSetAudioActive(cgvScene, true);
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, TheGrantIsComputedIn64Bits) {
    game();
    CGVIndustry *in = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    const uint32_t watts = 100000000;  // 100 MW a unit: 255 x the draw passes 2^32
    in->powerBudget = 2 * watts;
    in->capacity[GOOD_GOODS] = 10;
    cgvScene->power.ratio = 255;
    EXPECT_EQ(cgvIndustryProcess(1, in, watts, 2, RES_GOODS, 1), 2);
    EXPECT_EQ(in->stock[GOOD_GOODS], 2);
    EXPECT_EQ(in->powerCarry, 0u);
    EXPECT_EQ(cgvScene->power.demand, 200000000u);
    cgvScene->power.ratio = 128;
    EXPECT_EQ(cgvIndustryProcess(1, in, watts, 2, RES_GOODS, 1), 1);
    EXPECT_EQ(in->powerCarry, uint32_t((128ull * 200000000 + 254) / 255 - watts));  // 392157
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, PowerSectionRoundTripsAndAVersion0SectionKeepsTheMaxima) {
    game();
    CGVPower *power = &cgvScene->power;
    for (uint64_t i = 0; i < 5000; i++) {
        cgvScene->clock.steps = i;
        power->demand = 1000 + i;
        power->supply = 900;
        power->capacity = 2000;
        cgvPowerStep(power);
    }
    std::vector<uint8_t> bytes = powerBytes(power);
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(std::memcmp(bytes.data(), "POWR", 4), 0);
    CGVPower back{};
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    cgvPowerLoad(&back, &in);
    EXPECT_EQ(in.remaining, 0u);
    EXPECT_EQ(powerBytes(&back), bytes);
    EXPECT_EQ(back.ratio, power->ratio);
    EXPECT_EQ(back.maxDemand, 5999u);

    std::vector<uint8_t> v0(bytes.begin(), bytes.begin() + 104);
    v0[4] = 0;
    CGVPower old{};
    old.maxDemand = 77;
    InputStream in0 = memoryInputStream(v0.size(), v0.data());
    cgvPowerLoad(&old, &in0);
    EXPECT_EQ(old.maxDemand, 77u);
    EXPECT_TRUE(sameWeather(old.sun, power->sun));
    EXPECT_EQ(old.lastDemand, power->lastDemand);
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, BadPowerSectionsAreRefusedAndLeaveTheRecordAsItWas) {
    game();
    CGVPower good = cgvScene->power;
    struct Case {
        const char *name;
        void (*spoil)(CGVPower *);
        void (*patch)(std::vector<uint8_t> &);
        uint32_t type;
        std::string message;
    };
    const Case cases[] = {
        {"tag", nullptr, [](std::vector<uint8_t> &b) { b[0] = 'X'; }, EX_BAD_DATA,
         "Expected 0x52574f50 at Power State, got 0x52574f58"},
        {"version", nullptr, [](std::vector<uint8_t> &b) { b[4] = 2; }, EX_BAD_DATA,
         "Unsupported power state version 2"},
        {"rain min above max",
         [](CGVPower *p) {
             p->rain = {600, 500, 550, 550};
         },
         nullptr, EX_BAD_DATA, "Bad rain weather: min 600, max 500, current 550, target 550"},
        {"wind above 1000", [](CGVPower *p) { p->wind = {0, 1001, 3, 3}; }, nullptr, EX_BAD_DATA,
         "Bad wind weather: min 0, max 1001, current 3, target 3"},
        {"sun current outside", [](CGVPower *p) { p->sun = {10, 20, 21, 15}; }, nullptr, EX_BAD_DATA,
         "Bad sun weather: min 10, max 20, current 21, target 15"},
        {"sun target outside", [](CGVPower *p) { p->sun = {10, 20, 15, 9}; }, nullptr, EX_BAD_DATA,
         "Bad sun weather: min 10, max 20, current 15, target 9"},
        {"cut", nullptr, [](std::vector<uint8_t> &b) { b.resize(100); }, EX_END_OF_BUFFER,
         "Unexpected end of stream"},
    };
    for (const Case &c : cases) {
        CGVPower spoilt = good;
        if (c.spoil) c.spoil(&spoilt);
        std::vector<uint8_t> bytes = powerBytes(&spoilt);
        if (c.patch) c.patch(bytes);
        CGVPower target = good;
        Failure f = failureOf([&] {
            InputStream in = memoryInputStream(bytes.size(), bytes.data());
            cgvPowerLoad(&target, &in);
        });
        EXPECT_EQ(f.type, c.type) << c.name;
        EXPECT_EQ(f.message, c.message) << c.name;
        EXPECT_TRUE(sameWeather(target.rain, good.rain) && sameWeather(target.wind, good.wind) &&
                    sameWeather(target.sun, good.sun))
            << c.name;
        EXPECT_EQ(target.weatherState, good.weatherState) << c.name;
    }
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, WeatherRepeatsFromItsSeedAndAcrossASaveAndLoad) {
    game();
    CGVPower *power = &cgvScene->power;
    // The nine draws of a new game, in their order, from seed + 3.
    Lcg lcg(scenekit::SceneTest::defaultConf().seed + 3);
    CGVWeather rain, wind, sun;
    rain.min = lcg.below(501);
    rain.max = rain.min + lcg.below(1001 - rain.min);
    rain.current = rain.target = rain.min + lcg.below(rain.max - rain.min + 1);
    wind.min = lcg.below(251);
    wind.max = wind.min + lcg.below(1001 - wind.min);
    wind.current = wind.target = wind.min + lcg.below(wind.max - wind.min + 1);
    sun.min = 1000 - rain.max;
    sun.max = sun.min + lcg.below(rain.max + 1);
    sun.current = sun.target = sun.min + lcg.below(sun.max - sun.min + 1);
    EXPECT_TRUE(sameWeather(power->rain, rain));
    EXPECT_TRUE(sameWeather(power->wind, wind));
    EXPECT_TRUE(sameWeather(power->sun, sun));
    EXPECT_EQ(power->weatherState, lcg.state);

    // Before the clock runs nothing is drawn: the weather stays.
    for (int i = 0; i < 700; i++) sceneStep(cgvScene);
    EXPECT_TRUE(sameWeather(power->rain, rain));

    // Twenty target cycles; halfway, a copy is saved, loaded and continued beside it.
    const CGVWeather firstRain = power->rain, firstWind = power->wind, firstSun = power->sun;
    const uint64_t firstState = power->weatherState;
    CGVPower copy{};
    copy.scene = cgvScene;  // the grid of the same world: its steps read that clock
    std::vector<CGVWeather> trace;
    int targetChanges = 0;
    const uint64_t steps = 20 * 3600;
    for (uint64_t t = 0; t < steps; t++) {
        cgvScene->clock.steps = t;
        uint32_t before = power->rain.target + power->wind.target + power->sun.target;
        cgvPowerStep(power);
        if (power->rain.target + power->wind.target + power->sun.target != before) targetChanges++;
        for (const CGVWeather *w : {&power->rain, &power->wind, &power->sun}) {
            ASSERT_LE(w->min, w->current);
            ASSERT_LE(w->current, w->max);
            trace.push_back(*w);
        }
        if (t == steps / 2) {
            std::vector<uint8_t> bytes = powerBytes(power);
            InputStream in = memoryInputStream(bytes.size(), bytes.data());
            cgvPowerLoad(&copy, &in);
        } else if (t > steps / 2) {
            cgvPowerStep(&copy);
            ASSERT_TRUE(sameWeather(copy.rain, power->rain) && sameWeather(copy.wind, power->wind) &&
                        sameWeather(copy.sun, power->sun))
                << t;
            ASSERT_EQ(copy.weatherState, power->weatherState) << t;
        }
    }
    EXPECT_GT(targetChanges, 20);
    // The same run again from the same start.
    power->rain = firstRain;
    power->wind = firstWind;
    power->sun = firstSun;
    power->weatherState = firstState;
    for (uint64_t t = 0; t < steps; t++) {
        cgvScene->clock.steps = t;
        cgvPowerStep(power);
        for (int k = 0; k < 3; k++) {
            const CGVWeather *w = k == 0 ? &power->rain : k == 1 ? &power->wind : &power->sun;
            ASSERT_TRUE(sameWeather(*w, trace[t * 3 + k])) << t;
        }
    }
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, TheAmbienceLoopsBelongToTheRunningGame) {
    game();
    CGVScene *running = cgvScene;
    EXPECT_EQ(cgvPowerSoundsOwner(), &running->power);
    // A quick load that fails drops its half-built game; the running game keeps its loops.
    ASSERT_TRUE(sceneQuickSave());
    std::vector<uint8_t> bytes = scenekit::readFile("saves/quicksave.sav");
    bytes.resize(bytes.size() / 2);
    scenekit::writeFile("saves/quicksave.sav", bytes);
    EXPECT_FALSE(sceneQuickLoad());
    EXPECT_EQ(cgvScene, running);
    EXPECT_EQ(cgvPowerSoundsOwner(), &running->power);
    // A quick load that succeeds hands them to the loaded game.
    ASSERT_TRUE(sceneQuickSave());
    EXPECT_TRUE(sceneQuickLoad());
    EXPECT_NE(cgvScene, running);
    EXPECT_EQ(cgvPowerSoundsOwner(), &cgvScene->power);
    dispose(&cgvScene->disposable);
    EXPECT_EQ(cgvPowerSoundsOwner(), nullptr);
}
