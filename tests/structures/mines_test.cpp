// Strip mines and iron ore mines: output by rate, Food and Fuel; the extraction booked
// against the deposit until mined out; tiles; save, load and continue.
#include <cstring>

#include "Vorn/src/ds/PList.h"
#include "src/gui/Bar.h"
#include "src/SceneScreen.h"
#include "src/gui/Label.h"
#include "src/gui/Window.h"
#include "src/res/NameGen.h"
#include "src/structures/Mines.h"
#include "src/structures/OilDerricks.h"
#include "testkit/PanelKit.h"
#include "src/structures/Production.h"
#include "testkit/StructureTestKit.h"

using structurekit::VORN_SRC;

namespace {


class MinesTest : public structurekit::NamedKindTest {
protected:
    // Adds a deposit and returns its index.
    static uint32_t deposit(int32_t x, int32_t y, uint32_t type) {
        CGVDeposit d{uint16_t(x), uint16_t(y), type, {}};
        CGVMap *map = &cgvScene->map;
        pListAddV(&map->deposits, 1, &d);
        return map->deposits.count - 1;
    }
    static CGVDeposit *depositAt(uint32_t index) {
        return reinterpret_cast<CGVDeposit *>(cgvScene->map.deposits.data) + index;
    }
};

CGVIndustry *newIndustry() { return cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene); }

}  // namespace

TEST_F(MinesTest, OutputFollowsRateFoodAndFuelAndCountsAgainstTheLayer) {
    game();
    deposit(12, 12, DEPOSIT_TYPE_MINERAL);
    CGVMine *mine = stripMineNewL(__func__, "tests", __LINE__, cgvScene, 10, 10, newIndustry());
    CGVIndustry *in = mine->s.industry;
    EXPECT_EQ(mine->s.flags, CGV_TRAITS_MINE);
    EXPECT_EQ(mine->rate, 800u);
    EXPECT_EQ(mine->layerRemaining, 64000000u);
    EXPECT_EQ(in->capacity[GOOD_MINERALS], 1000000);
    EXPECT_EQ(in->usesPower, 0);
    struct Case {
        uint32_t rate;
        int32_t food, fuel;
        int32_t made, fuelUsed;
    };
    const Case cases[] = {
        {800, 0, 0, 16, 0},        // 800 / 50 without Fuel
        {800, 0, 5, 96, 1},        // + 80 for one thousandth of Fuel
        {800, 1, 0, 160, 0},       // boosted: c / 5
        {800, 1, 9, 800, 4},       // boosted: + 4 x 160 using four of Fuel
        {9, 0, 5, 0, 0},           // too slow without Food, even with Fuel
        {9, 1, 0, 1, 0},           // with Food still c / 5
        {49, 0, 5, 4, 1},          // no Fuel-free output, 4 a unit of Fuel
        {49, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        mine->rate = c.rate;
        mine->layerRemaining = 1000000;
        in->boostCounter = 0;
        in->stock[GOOD_MINERALS] = 0;
        in->stock[GOOD_FOOD] = c.food;
        in->stock[GOOD_FUEL] = c.fuel;
        uint64_t before = cgvDepositExtracted(depositAt(mine->deposit));
        cgvMineStep(mine);
        EXPECT_EQ(in->stock[GOOD_MINERALS], c.made) << c.rate << " " << c.food << " " << c.fuel;
        EXPECT_EQ(in->stock[GOOD_FUEL], c.fuel - c.fuelUsed) << c.rate << " " << c.food << " " << c.fuel;
        EXPECT_EQ(cgvDepositExtracted(depositAt(mine->deposit)) - before, uint64_t(c.made)) << c.rate;
        EXPECT_EQ(mine->layerRemaining, 1000000u - c.made) << c.rate;
    }
    // Minerals full: nothing made, the layer does not move.
    mine->rate = 800;
    in->stock[GOOD_MINERALS] = in->capacity[GOOD_MINERALS];
    in->stock[GOOD_FUEL] = 5;
    cgvMineStep(mine);
    EXPECT_EQ(mine->layerRemaining, 1000000u);
    EXPECT_EQ(in->stock[GOOD_FUEL], 5);
    // Mined out: nothing made, Food and Fuel kept, and nothing more booked.
    in->stock[GOOD_MINERALS] = 0;
    in->stock[GOOD_FOOD] = 3;
    mine->rate = 0;
    mine->layerRemaining = 0;
    uint64_t extracted = cgvDepositExtracted(depositAt(mine->deposit));
    for (int i = 0; i < 5; i++) cgvMineStep(mine);
    EXPECT_EQ(in->stock[GOOD_MINERALS], 0);
    EXPECT_EQ(in->stock[GOOD_FOOD], 3);
    EXPECT_EQ(cgvDepositExtracted(depositAt(mine->deposit)), extracted);
    EXPECT_EQ(mine->rate, 0u);
    dispose(&cgvScene->disposable);
}

namespace {

// The units of a mine's process through the industry's checked process.
int64_t referenceProcess(CGVIndustry *in, uint32_t r, int32_t most, int32_t per, bool fuel) {
    const uint32_t goods[2] = {r, RES_FUEL};
    const int32_t amounts[2] = {per, -1};
    return cgvIndustryProcessV(fuel ? 2 : 1, in, 0, most, goods, amounts);
}

// What a mine's step books, by the rate, the Food boost and Fuel, through the checked process.
int64_t referenceMineTotal(CGVIndustry *in, uint32_t r, int32_t c) {
    if (cgvIndustryBoost(in)) {
        int64_t total = c > 4 ? referenceProcess(in, r, c / 5, 1, false) : 0;
        int32_t k = (c - c / 5) / 4;
        if (c - c / 5 > 3) total += int64_t(k) * referenceProcess(in, r, 4, k, true);
        return total;
    }
    if (c <= 9) return 0;
    int64_t first = c < 50 ? 0 : referenceProcess(in, r, c / 50, 1, false);
    return first + int64_t(c / 10) * referenceProcess(in, r, 1, c / 10, true);
}

}  // namespace

// The step divides only where the room limits the units: across the edges of room, Fuel, Food
// and rate it must make, take and book exactly what the checked process does.
TEST_F(MinesTest, TheStepMakesAndBooksExactlyWhatTheCheckedProcessDoes) {
    game();
    deposit(12, 12, DEPOSIT_TYPE_ORE);
    CGVMine *mine = ironOreMineNewL(__func__, "tests", __LINE__, cgvScene, 10, 10, newIndustry());
    CGVIndustry *in = mine->s.industry;
    CGVIndustry *ref = newIndustry();
    std::memcpy(ref->capacity, in->capacity, sizeof(CGVStash));
    uint32_t seed = 99;
    auto pick = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    uint32_t made = 0, full = 0;
    for (int trial = 0; trial < 2000; trial++) {
        const uint32_t rates[] = {600, 800, 50, 49, 10, 9, 5, 4, 1};
        int32_t c = int32_t(rates[pick(9)]);
        mine->rate = uint32_t(c);
        int32_t cap = in->capacity[GOOD_ORE];
        // Room for none, one short of a Fuel unit's amount, exactly it, a few units, plenty;
        // also a stock past the capacity.
        const int32_t rooms[] = {0, 1, c / 10 - 1, c / 10, c / 10 + 1, c / 5, c, 4 * c, cap, -3};
        in->stock[GOOD_ORE] = cap - rooms[pick(10)];
        const int32_t fuels[] = {0, 1, 3, 4, 9, -2};
        in->stock[GOOD_FUEL] = fuels[pick(6)];
        in->stock[GOOD_FOOD] = int32_t(pick(3) == 0);
        in->boostCounter = pick(4) == 0 ? 2 : 0;
        in->powerDraw = 5;
        mine->layerRemaining = pick(5) == 0 ? 1 + pick(50) : 1000000;
        std::memcpy(ref->stock, in->stock, sizeof(CGVStash));
        ref->boostCounter = in->boostCounter;
        ref->powerDraw = in->powerDraw;
        int64_t total = referenceMineTotal(ref, RES_ORE, c);
        uint32_t want = total < 0 ? 0 : uint32_t(total);
        uint32_t layer = mine->layerRemaining;
        uint64_t before = cgvDepositExtracted(depositAt(mine->deposit));
        cgvMineStep(mine);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " rate " << c);
        ASSERT_EQ(std::memcmp(in->stock, ref->stock, sizeof(CGVStash)), 0);
        ASSERT_EQ(in->boostCounter, ref->boostCounter);
        ASSERT_EQ(in->powerDraw, ref->powerDraw);
        uint64_t booked = cgvDepositExtracted(depositAt(mine->deposit)) - before;
        if (want < layer) {
            ASSERT_EQ(booked, want);
            ASSERT_EQ(mine->layerRemaining, layer - want);
        } else {
            ASSERT_EQ(booked, layer);  // the layer ends; the next one starts
        }
        if (want > 0) made++;
        else full++;
    }
    EXPECT_GT(made, 200u);
    EXPECT_GT(full, 200u);
    dispose(&ref->d);
    dispose(&cgvScene->disposable);
}

TEST_F(MinesTest, AWornDepositStartsShrunkAndTilesFollowTheKind) {
    game();
    uint32_t ore = deposit(21, 22, DEPOSIT_TYPE_ORE);
    // Two layers gone and a bit: 600 x 60000, then 450 x 45000.
    cgvDepositSetExtracted(depositAt(ore), 36000000ull + 20250000ull + 5);
    CGVMine *mine = ironOreMineNewL(__func__, "tests", __LINE__, cgvScene, 20, 20, newIndustry());
    EXPECT_EQ(mine->rate, 337u);
    EXPECT_EQ(mine->layerRemaining, 337u * 33750u - 5);
    EXPECT_EQ(mine->s.width, 4);
    CGVMap *map = &cgvScene->map;
    for (uint32_t k = 0; k < 16; k++) {
        int32_t x = 20 + int32_t(k % 4), y = 20 + int32_t(k / 4);
        bool middle = (k % 4 == 1 || k % 4 == 2) && (k / 4 == 1 || k / 4 == 2);
        EXPECT_EQ(map->tiles[y][x], (middle ? 0x12D00000u : 0x02D00000u) | (k << 8)) << k;
        EXPECT_EQ(map->owners[y][x], &mine->s) << k;
    }
    deposit(41, 41, DEPOSIT_TYPE_MINERAL);
    CGVMine *strip = stripMineNewL(__func__, "tests", __LINE__, cgvScene, 40, 40, newIndustry());
    EXPECT_EQ(map->tiles[45][45], 0x52C00000u);
    EXPECT_EQ(map->owners[45][45], &strip->s);
    // A saved mine without the deposit of its kind under it (a damaged save) is bad data,
    // refused by the reader before anything is built: no deposit lies under 60, 60.
    uint32_t words[3] = {0, 60, 60};
    CGVIndustry *in = newIndustry();
    struct Case {
        CGVStructure *(*read)(CGVScene *, InputStream *, CGVIndustry *);
        uint32_t version;
        const char *message;
    };
    const Case cases[] = {
        {stripMineRead, 0, "Missing DEPOSIT_TYPE_MINERAL for mine at 60, 60, 6, 6"},
        {ironOreMineRead, 0, "Missing DEPOSIT_TYPE_ORE for mine at 60, 60, 4, 4"},
        {oilDerricksRead, 1, "Missing DEPOSIT_TYPE_OIL for mine at 60, 60, 2, 2"},
    };
    for (const Case &c : cases) {
        uint32_t structures = cgvScene->structureIDs.map.count;
        words[0] = c.version;
        Failure f = failureOf([&] {
            InputStream s = memoryInputStream(sizeof words, words);
            c.read(cgvScene, &s, in);
        });
        EXPECT_EQ(f.type, EX_BAD_DATA) << c.message;
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(cgvScene->structureIDs.map.count, structures) << c.message;
    }
    Failure f;
    words[0] = 1;
    f = failureOf([&] {
        InputStream s = memoryInputStream(sizeof words, words);
        ironOreMineRead(cgvScene, &s, in);
    });
    EXPECT_EQ(f.message, "Unsupported version 1");
    words[0] = 0;
    words[1] = 0x7FFFFFF0u;
    f = failureOf([&] {
        InputStream s = memoryInputStream(sizeof words, words);
        ironOreMineRead(cgvScene, &s, in);
    });
    EXPECT_EQ(f.type, EX_BAD_DATA);
    dispose(&in->d);
    dispose(&cgvScene->disposable);
}

TEST_F(MinesTest, SavedLoadedAndSteppedEqualsTheUninterruptedRun) {
    game();
    CGVScene *a = cgvScene;
    // Close to the end of the first layer, so that the run crosses into the next one.
    cgvDepositSetExtracted(depositAt(deposit(12, 12, DEPOSIT_TYPE_MINERAL)), 64000000ull - 500);
    deposit(31, 31, DEPOSIT_TYPE_ORE);
    CGVMine *strip = stripMineNewL(__func__, "tests", __LINE__, cgvScene, 10, 10, newIndustry());
    CGVMine *ore = ironOreMineNewL(__func__, "tests", __LINE__, cgvScene, 30, 30, newIndustry());
    EXPECT_EQ(strip->layerRemaining, 500u);
    strip->s.industry->stock[GOOD_FUEL] = 40;
    strip->s.industry->stock[GOOD_FOOD] = 2;
    ore->s.industry->stock[GOOD_FUEL] = 10;
    for (int i = 0; i < 5; i++) sceneStep(a);
    CGVScene *b = scenekit::loadedCopy(a);
    auto *back = reinterpret_cast<CGVMine *>(b->map.owners[12][12]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->rate, strip->rate);
    EXPECT_EQ(back->layerRemaining, strip->layerRemaining);
    scenekit::stepAlike(a, b, 3, 7);
    EXPECT_EQ(back->layerRemaining, strip->layerRemaining);
    EXPECT_EQ(strip->rate, 640u);
    EXPECT_EQ(back->s.industry->stock[GOOD_MINERALS], strip->s.industry->stock[GOOD_MINERALS]);
    cgvScene = b;
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

// A mine's window: the industry window with the most it makes in a cycle at its rate (red
// once mined out) and what is left of the layer, in its good.
TEST_F(MinesTest, SelectShowsTheCycleMaximumAndTheLayer) {
    game();
    deposit(12, 12, DEPOSIT_TYPE_ORE);
    CGVMine *mine = ironOreMineNewL(__func__, "tests", __LINE__, cgvScene, 10, 10, newIndustry());
    ASSERT_EQ(mine->s.select, cgvMineSelect);
    EXPECT_EQ(cgvMineCycleMaximum(mine), 600 * 36000);
    mine->s.select(&mine->s);
    Disposable *window = mine->s.industry->window;
    ASSERT_NE(window, nullptr);
    // The window's last grid: two rows of a name and an amount.
    auto texts = panelkit::labelTexts(&reinterpret_cast<Window *>(window)->c);
    ASSERT_GE(texts.size(), 4u);
    std::vector<std::string> tail(texts.end() - 4, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Maximum production per cycle", "21600", "Remaining in layer", "36000"}));
    std::vector<Label *> labels;
    for (Component *c : panelkit::allComponents(&reinterpret_cast<Window *>(window)->c))
        if (panelkit::isLabel(c)) labels.push_back(reinterpret_cast<Label *>(c));
    Label *cycle = labels[labels.size() - 3], *layer = labels.back();
    EXPECT_NE(vsGet(cycle->textColor), 0xFFFF0000u);
    mine->rate = 0;
    EXPECT_STREQ(vsGet(cycle->text), "0.000");
    EXPECT_EQ(vsGet(cycle->textColor), 0xFFFF0000u);
    EXPECT_NE(vsGet(layer->textColor), 0xFFFF0000u);
}
