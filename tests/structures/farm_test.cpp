// The farm: fields laid out ring by ring, grown by the height band's rate and harvested into
// Produce, replanted at the positions up to its field limit, the Fuel and Waste rules of its
// step (a farm that loses its Fuel keeps its first 112 fields and lets the rest go), the
// record's bounds, and the farm saved, loaded and stepped like the uninterrupted run.
#include "src/res/NameGen.h"
#include "src/SceneScreen.h"
#include "src/structures/Farm.h"
#include "src/structures/Production.h"
#include "testkit/StructureTestKit.h"

using structurekit::VORN_SRC;

namespace {

constexpr int32_t FX = 40, FY = 40;  // the farm of most tests

class FarmTest : public structurekit::NamedKindTest {
protected:

    // A new game whose tiles around (FX, FY) are free ground, every height band growing at
    // the given rate.
    void freeGround(uint8_t rate) {
        game();
        CGVMap *map = &cgvScene->map;
        for (int32_t y = FY - 25; y < FY + 28; y++)
            for (int32_t x = FX - 25; x < FX + 28; x++)
                if (!map->owners[y][x]) map->tiles[y][x] = 0;  // the docks keep their tiles
        for (uint8_t &f : map->fertility) f = rate;
    }
};

CGVFarm *newFarm(int32_t x = FX, int32_t y = FY) {
    return farmNewL(__func__, "tests", __LINE__, cgvScene, x, y, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
}

uint32_t tile(int32_t x, int32_t y) { return cgvScene->map.tiles[y][x]; }

CGVFarmField field(const CGVFarm *f, uint32_t i) { return reinterpret_cast<const CGVFarmField *>(f->fields.data)[i]; }

// One step of the farm at the game time at which it works.
void workStep(CGVFarm *f) {
    cgvScene->clock.steps = 2;
    farmStep(f);
}

std::vector<uint32_t> record(std::initializer_list<uint32_t> words) { return words; }

}  // namespace

TEST_F(FarmTest, TilesSettingsAndTheFirstRingInOrder) {
    freeGround(128);
    CGVFarm *f = newFarm();
    CGVIndustry *in = f->s.industry;
    EXPECT_EQ(f->s.flags, 0xA140u);
    EXPECT_EQ(in->capacity[GOOD_PRODUCE], 1000000);
    EXPECT_EQ(in->inputMask, uint32_t(RES_FUEL | RES_WASTE));
    EXPECT_EQ(in->outputMask, uint32_t(RES_PRODUCE));
    EXPECT_STREQ(in->description, "Deliver Fuel and/or Waste to increase production.");
    for (int32_t r = 0; r < 3; r++)
        for (int32_t c = 0; c < 3; c++) {
            EXPECT_EQ(tile(FX + c, FY + r), 0x15D00000u + uint32_t(3 * r + c) * 0x100);
            EXPECT_EQ(cgvScene->map.owners[FY + r][FX + c], &f->s);
        }
    EXPECT_GE(f->bladeAngle, 0.0f);
    EXPECT_LT(f->bladeAngle, 360.0f);
    // Ring 0: the right column upward, the top row leftward, the left column downward, the
    // bottom row rightward; a cell that is not free ground is passed over.
    cgvScene->map.tiles[FY + 1][FX + 3] = 0x00800010u;  // a tree
    const int32_t ring0[][2] = {{43, 42}, {43, 40}, {43, 39}, {42, 39}, {41, 39}, {40, 39}, {39, 39},
                                {39, 40}, {39, 41}, {39, 42}, {39, 43}, {40, 43}, {41, 43}, {42, 43}, {43, 43}};
    for (size_t i = 0; i < std::size(ring0); i++) farmTend(f, f->fields.count, 112, 5);
    ASSERT_EQ(f->fields.count, 15u);
    for (uint32_t i = 0; i < 15; i++) {
        EXPECT_EQ(field(f, i).x, ring0[i][0]) << i;
        EXPECT_EQ(field(f, i).y, ring0[i][1]) << i;
        EXPECT_EQ(tile(ring0[i][0], ring0[i][1]), 0xC0810000u) << i;
    }
    // Ring 1 has crop variant 1.
    farmTend(f, f->fields.count, 112, 5);
    EXPECT_EQ(field(f, 15).x, 44);
    EXPECT_EQ(field(f, 15).y, 43);
    EXPECT_EQ(tile(44, 43), 0xC0810100u);
    // A free position at or above the limit lays out nothing.
    farmTend(f, f->fields.count, f->fields.count, 5);
    farmTend(f, 200, 112, 5);
    EXPECT_EQ(f->fields.count, 16u);
    // Removal turns the fields back into bare ground and leaves other tiles alone.
    dispose(&f->s.d);
    EXPECT_EQ(tile(43, 42), 0u);
    EXPECT_EQ(tile(44, 43), 0u);
    EXPECT_EQ(tile(43, 41), 0x00800010u);
    EXPECT_EQ(tile(FX, FY), 0u);
    dispose(&cgvScene->disposable);
}

TEST_F(FarmTest, FieldCycleByHeightBand) {
    // Rate, tends until ripe (the next one harvests).
    const struct {
        uint8_t rate;
        int tends;
    } cases[] = {{128, 2}, {24, 11}, {8, 32}, {255, 1}};
    for (const auto &c : cases) {
        freeGround(c.rate);
        CGVFarm *f = newFarm();
        CGVIndustry *in = f->s.industry;
        farmTend(f, 0, 112, 5);
        ASSERT_EQ(f->fields.count, 1u);
        for (int t = 0; t < c.tends; t++) {
            EXPECT_NE(tile(43, 42) & 0xFF, 255u) << int(c.rate) << " " << t;
            farmTend(f, 0, 112, 5);
        }
        EXPECT_EQ(tile(43, 42), 0xC08100FFu) << int(c.rate);
        EXPECT_EQ(in->stock[GOOD_PRODUCE], 0);
        farmTend(f, 0, 112, 5);
        EXPECT_EQ(in->stock[GOOD_PRODUCE], 100) << int(c.rate);
        EXPECT_EQ(tile(43, 42), 0xC0810100u) << "replanted with the next variant";
        // The Produce store never overflows.
        in->stock[GOOD_PRODUCE] = in->capacity[GOOD_PRODUCE] - 30;
        cgvMapSetTile(&cgvScene->map, 43, 42, 0xC08102FFu);
        farmTend(f, 0, 112, 5);
        EXPECT_EQ(in->stock[GOOD_PRODUCE], in->capacity[GOOD_PRODUCE]);
        EXPECT_EQ(tile(43, 42), 0xC0810000u) << "variant 2 wraps to 0";
        dispose(&cgvScene->disposable);
    }
    // Water (rate 0) takes no fields, nor does a farm walled in by other ground.
    freeGround(0);
    CGVFarm *f = newFarm();
    farmTend(f, 0, 1080, 18);
    EXPECT_EQ(f->fields.count, 0u);
    dispose(&cgvScene->disposable);
    // Nor does a sea bed more than 10 steps deep, which the map's bands count as band 3.
    freeGround(128);
    CGVMap *map = &cgvScene->map;
    map->fertility[0] = 0;
    f = newFarm();
    map->seaLevel = 40;
    for (int32_t y = FY - 19; y <= FY + 22; y++)
        for (int32_t x = FX - 19; x <= FX + 22; x++)
            if (!map->owners[y][x]) map->heights[y][x] = 12;
    EXPECT_EQ(cgvMapHeightBand(map, 12), 3u);
    farmTend(f, 0, 1080, 18);
    EXPECT_EQ(f->fields.count, 0u);
    dispose(&cgvScene->disposable);
    freeGround(128);
    f = newFarm();
    for (int32_t y = FY - 4; y < FY + 7; y++)
        for (int32_t x = FX - 4; x < FX + 7; x++)
            if (!cgvScene->map.owners[y][x]) cgvScene->map.tiles[y][x] = 0x00A00001u;
    farmTend(f, 0, 112, 4);
    EXPECT_EQ(f->fields.count, 0u) << "rings 0 to 3 are all taken";
    farmTend(f, 0, 112, 5);
    ASSERT_EQ(f->fields.count, 1u);
    EXPECT_EQ(field(f, 0).x, FX + 7);
    EXPECT_EQ(field(f, 0).y, FY + 6);
    // A field whose tile something else took is dropped when next tended.
    cgvScene->map.tiles[FY + 6][FX + 7] = 0x00A00001u;
    farmTend(f, 0, 112, 5);
    EXPECT_EQ(f->fields.count, 0u);
    EXPECT_EQ(tile(FX + 7, FY + 6), 0x00A00001u);
    dispose(&cgvScene->disposable);
}

// The replant rule goes by the field's position: a harvested field at a position up to the
// field limit is planted again, also while the farm holds more fields than the limit; one
// beyond it goes back to bare ground, and its entry goes when that position is next tended.
TEST_F(FarmTest, ReplantsTheFieldsUpToItsFieldLimit) {
    freeGround(255);
    CGVFarm *f = newFarm();
    for (int i = 0; i < 4; i++) farmTend(f, f->fields.count, 1080, 18);
    const struct {
        uint32_t position, limit;
        bool replanted;
    } cases[] = {{0, 1080, true}, {1, 2, true}, {2, 2, true}, {3, 2, false}};
    for (const auto &c : cases) {
        CGVFarmField at = field(f, c.position);
        farmTend(f, c.position, c.limit, 18);  // ripe
        EXPECT_EQ(tile(at.x, at.y) & 0xFF, 0xFFu) << c.position;
        farmTend(f, c.position, c.limit, 18);
        EXPECT_EQ(tile(at.x, at.y), c.replanted ? 0xC0810100u : 0u) << c.position << " of 4 fields, limit " << c.limit;
    }
    EXPECT_EQ(f->s.industry->stock[GOOD_PRODUCE], 400);
    EXPECT_EQ(f->fields.count, 4u) << "the bare field's entry stays until its next tend";
    farmTend(f, 3, 2, 18);
    EXPECT_EQ(f->fields.count, 3u);
    dispose(&cgvScene->disposable);
}

// A farm of 200 ripe fields whose Fuel has run out: the unfuelled schedule harvests each of
// the first 112 once a period and plants it again, and they all stay farmland; the fields
// beyond them go, the last first, one every 8 sub-steps (two steps of the farm), their tiles
// bare ground, until 112 are left.
TEST_F(FarmTest, AFarmThatLosesItsFuelKeepsItsFirst112Fields) {
    freeGround(128);
    CGVFarm *f = newFarm();
    CGVIndustry *in = f->s.industry;
    CGVMap *map = &cgvScene->map;
    while (f->fields.count < 200) {
        uint32_t n = f->fields.count;
        farmTend(f, n, 1080, 18);
        ASSERT_EQ(f->fields.count, n + 1) << "room for 200 fields";
    }
    std::vector<CGVFarmField> laid;
    std::vector<uint32_t> variants;
    for (uint32_t i = 0; i < 200; i++) {
        CGVFarmField at = field(f, i);
        laid.push_back(at);
        cgvMapSetTile(map, at.x, at.y, tile(at.x, at.y) | 0xFF);
        variants.push_back((tile(at.x, at.y) >> 8) & 0xFF);
    }
    in->stock[GOOD_FUEL] = 0;
    in->powerCarry = 0;
    for (int w = 1; w <= 200; w++) {
        workStep(f);
        const uint32_t dropped = std::min<uint32_t>((uint32_t(w) + 1) / 2, 88);
        ASSERT_EQ(f->fields.count, 200 - dropped) << "after " << w << " steps";
        for (uint32_t i = 0; i < 112; i++) {
            ASSERT_EQ(tile(laid[i].x, laid[i].y) >> 16, 0xC081u) << "field " << i << " after " << w << " steps";
            EXPECT_EQ(field(f, i).x, laid[i].x);
            EXPECT_EQ(field(f, i).y, laid[i].y);
        }
        for (uint32_t i = 200 - dropped; i < 200; i++)
            ASSERT_EQ(tile(laid[i].x, laid[i].y), 0u) << "field " << i << " after " << w << " steps";
        for (uint32_t i = 112; i < 200 - dropped; i++)
            ASSERT_EQ(tile(laid[i].x, laid[i].y) & 0xFFFF00FFu, 0xC08100FFu) << "field " << i << " untended, still ripe";
        if (w == 139) {
            // The schedule of an unfuelled period (560 sub-steps) reaches its last position at
            // sub-step 555: each of the first 112 harvested once and planted again with its
            // next crop.
            EXPECT_EQ(in->stock[GOOD_PRODUCE], 112 * 100);
            for (uint32_t i = 0; i < 112; i++)
                EXPECT_EQ(tile(laid[i].x, laid[i].y), CGV_FARM_FIELD_WORD | ((variants[i] + 1) % 3) << 8) << "field " << i;
        }
    }
    EXPECT_EQ(f->fields.count, 112u);
    dispose(&cgvScene->disposable);
}

TEST_F(FarmTest, StepFuelWasteAndTheFieldLimit) {
    freeGround(128);
    CGVFarm *f = newFarm();
    CGVIndustry *in = f->s.industry;
    // Only at game time 2 mod 4 does the farm work; before the Train Core is placed the
    // game time stands still and no field is laid out.
    for (int i = 0; i < 50; i++) sceneStep(cgvScene);
    EXPECT_EQ(f->fields.count, 0u);
    cgvScene->clock.steps = 3;
    farmStep(f);
    EXPECT_EQ(f->periodPosition, 0u);
    // Unfuelled, three units of Waste: each buys one extra tend (the first grows the field
    // the schedule laid out, the next two lay out new ones); the fourth sub-step has none.
    in->stock[GOOD_WASTE] = 3;
    workStep(f);
    EXPECT_EQ(in->stock[GOOD_WASTE], 0);
    EXPECT_EQ(f->fields.count, 3u);
    EXPECT_EQ(tile(43, 42), 0xC0810080u);
    EXPECT_EQ(f->wastePosition, 3u);
    EXPECT_EQ(f->tendPosition, 1u);
    EXPECT_EQ(f->periodPosition, 4u);
    // One Fuel unit lasts three sub-steps (the counter is the industry's power carry).
    in->stock[GOOD_FUEL] = 1;
    in->stock[GOOD_WASTE] = 10;
    workStep(f);
    EXPECT_EQ(in->stock[GOOD_FUEL], 0);
    EXPECT_EQ(in->powerCarry, 0u);
    EXPECT_EQ(in->stock[GOOD_WASTE], 10 - 2 * 3 - 1) << "two Waste tends fuelled, one unfuelled";
    // Fuelled, the tending period is 1080 sub-steps; when the Fuel runs out late in it the
    // period position restarts with the shorter period instead of running on.
    in->stock[GOOD_WASTE] = 0;
    f->periodPosition = 800;
    workStep(f);
    EXPECT_EQ(f->periodPosition, 3u);
    // Above the unfuelled limit of 112 fields the last one goes every 8th sub-step, its
    // tile back to bare ground.
    while (f->fields.count < 120) farmTend(f, f->fields.count, 1080, 18);
    CGVFarmField last = field(f, 119);
    EXPECT_EQ(tile(last.x, last.y) >> 16, 0xC081u);
    f->periodPosition = 0;
    f->tendPosition = 0;
    workStep(f);
    EXPECT_EQ(f->fields.count, 119u);
    EXPECT_EQ(tile(last.x, last.y), 0u);
    for (int i = 0; i < 2; i++) workStep(f);  // sub-steps 4 .. 11: one more at 8
    EXPECT_EQ(f->fields.count, 118u);
    // With Fuel the farm keeps them and reaches 18 rings out.
    in->stock[GOOD_FUEL] = 1000;
    uint32_t before = f->fields.count;
    for (int i = 0; i < 8; i++) workStep(f);
    EXPECT_GE(f->fields.count, before);
    dispose(&cgvScene->disposable);
}

TEST_F(FarmTest, BadRecordsRaiseAndBuildNothing) {
    freeGround(128);
    const uint32_t inReach = uint32_t(FX - 18) | uint32_t(FY + 20) << 16;
    const struct {
        std::vector<uint32_t> words;
        const char *message;
    } cases[] = {
        {record({2, FX, FY, 0, 0, 0, 0}), "Unsupported version 2"},
        {record({1, FX, FY, 0, 0, 0, 1081}), "Too many farm fields: 1081"},
        {record({1, FX, FY, 0, 0, 0, 2, inReach, uint32_t(FX + 21) | uint32_t(FY) << 16}),
         "Farm field out of the farm's reach at 61, 40"},
        {record({1, FX, FY, 0, 0, 0, 1, uint32_t(FX - 19) | uint32_t(FY) << 16}),
         "Farm field out of the farm's reach at 21, 40"},
        {record({1, FX, FY, 0, 0, 0, 1, uint32_t(FX + 1) | uint32_t(FY + 2) << 16}),
         "Farm field out of the farm's reach at 41, 42"},
        {record({1, 0, 0, 0, 0, 0, 1, 0xFFFF0003u}), "Farm field outside the map at 3, -1"},
        {record({1, FX, FY, 0, 0, 0, 1, uint32_t(FX) | 0x80000000u}), "Farm field outside the map at 40, -32768"},
        {record({0, 5000, 5000, 0, 0, 0}), "Structure outside the map at 5000, 5000"},
        {record({1, FX, FY, 0, 0}), nullptr},  // cut short: the stream's own error
    };
    uint32_t structures = cgvScene->structureIDs.map.count;
    for (const auto &c : cases) {
        Failure f = failureOf([&] {
            InputStream s = memoryInputStream(c.words.size() * 4, c.words.data());
            farmRead(cgvScene, &s, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
        });
        EXPECT_TRUE(f.raised) << c.words.size();
        if (c.message) {
            EXPECT_EQ(f.type & 0xF00u, 0xF00u) << c.message;
            EXPECT_EQ(f.message, c.message);
        }
        EXPECT_EQ(cgvScene->structureIDs.map.count, structures) << (c.message ? c.message : "short");
        EXPECT_EQ(tile(FX, FY), 0u);
    }
    // The reach's far corners and a version 0 record (no Waste position) are accepted.
    std::vector<uint32_t> ok = record({0, FX, FY, 7, 2, 2, inReach, uint32_t(FX + 20) | uint32_t(FY - 18) << 16});
    InputStream s = memoryInputStream(ok.size() * 4, ok.data());
    auto *f = reinterpret_cast<CGVFarm *>(farmRead(cgvScene, &s, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene)));
    EXPECT_EQ(f->periodPosition, 7u);
    EXPECT_EQ(f->tendPosition, 2u);
    EXPECT_EQ(f->wastePosition, 0u);
    ASSERT_EQ(f->fields.count, 2u);
    EXPECT_EQ(field(f, 1).x, FX + 20);
    EXPECT_EQ(field(f, 1).y, FY - 18);
    dispose(&cgvScene->disposable);
}

TEST_F(FarmTest, SavedLoadedAndSteppedEqualsTheUninterruptedRun) {
    freeGround(128);
    CGVScene *a = cgvScene;
    ASSERT_NE(scenekit::placeTrainCore(), nullptr);
    CGVFarm *f = newFarm();
    f->s.industry->stock[GOOD_FUEL] = 40;
    f->s.industry->stock[GOOD_WASTE] = 1500;
    for (int i = 0; i < 203; i++) sceneStep(a);
    EXPECT_GT(f->fields.count, 30u);
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    CGVScene *b = loadInto(sceneSpareRecord(), bytes);
    EXPECT_EQ(cgvStateHash(b), cgvStateHash(a));
    auto *back = reinterpret_cast<CGVFarm *>(b->map.owners[FY][FX]);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->fields.count, f->fields.count);
    EXPECT_EQ(std::memcmp(back->fields.data, f->fields.data, f->fields.count * 4), 0);
    scenekit::stepAlike(a, b, 6, 97);
    EXPECT_GT(f->s.industry->stock[GOOD_PRODUCE], 0);
    EXPECT_EQ(f->s.industry->stock[GOOD_FUEL], 0) << "the run outlasted the Fuel";
    // The farm's own fields show in the hash, beyond the first 32 words too.
    cgvScene = b;
    uint64_t before = cgvStateHash(b);
    ASSERT_GT(back->fields.count, 40u);
    reinterpret_cast<CGVFarmField *>(back->fields.data)[40].x++;
    EXPECT_NE(cgvStateHash(b), before);
    reinterpret_cast<CGVFarmField *>(back->fields.data)[40].x--;
    back->wastePosition++;
    EXPECT_NE(cgvStateHash(b), before);
    back->wastePosition--;
    EXPECT_EQ(cgvStateHash(b), before);
    // The turbine's blades are looks only: they turn with the wind, wrap at 360 degrees and
    // stay out of the hash.
    const uint32_t wind = b->power.wind.current;
    const uint64_t steps = b->clock.steps;
    b->power.wind.current = 1000;
    b->clock.steps = 3;  // a step in which the farm does not work
    back->bladeAngle = 359.0f;
    farmStep(back);
    EXPECT_FLOAT_EQ(back->bladeAngle, 7.0f);
    b->power.wind.current = wind;
    b->clock.steps = steps;
    EXPECT_EQ(cgvStateHash(b), before);
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}
