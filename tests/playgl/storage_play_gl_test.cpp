// A storage unit at a wind farm that has built its last turbine, played by pointer at 1280 x
// 800: the farm, one turbine short with its Metal and Plastics full, builds its last turbine
// and keeps none of them (their room goes, and what is left of them with it). A Metal unit
// attached beside it with the Storage window stands empty, 0 of its 100 Metal, and the
// window's "Remove storage units" takes it away at once; attached again, its "Destroy things"
// does too. (The farm kept 100 Metal at a room of 0, so that the unit was full at once and
// neither tool would take it away.) A picture of the unit goes to storage/ beside the program.
#include <gtest/gtest.h>

#include <string>

#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/cards/BuildCards.h"
#include "src/gui/Desktop.h"
#include "src/structures/PowerFarms.h"
#include "src/tool/StorageTools.h"
#include "src/tool/StructureBuild.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"

namespace {

using StorageByHand = playkit::ProgramTest<1280, 800>;
using playkit::errors;

const char VORN_SRC[] = "tests/playgl/storage";

// The site nearest to the Train Core where a wind farm may stand by the placement's own rules:
// its top-left tile, or x = -1.
Point windFarmSite(const CGVStructure *core) {
    const CGVBuildDescriptor *d = cardBuildDescriptor(&windFarmCard);
    const int32_t w = int32_t(d->width), h = int32_t(d->height);
    const CGVMap &m = cgvScene->map;
    Point best{-1, -1};
    int64_t bestDistance = INT64_MAX;
    for (int32_t y = 2; y + h + 2 < int32_t(m.height); y++)
        for (int32_t x = 2; x + w + 2 < int32_t(m.width); x++) {
            int64_t dx = x - core->x, dy = y - core->y, distance = dx * dx + dy * dy;
            if (distance >= bestDistance) continue;
            if (structureBuildScan(cgvScene, x, y, w, h, 0, d->buildType, nullptr, false) != 0) continue;
            best = Point{x, y};
            bestDistance = distance;
        }
    return best;
}

// A tile beside the farm where the storage tool attaches a unit to the farm, or x = -1.
Point unitSite(const CGVStructure *farm) {
    for (int32_t y = farm->y - 1; y <= farm->y + farm->height; y++)
        for (int32_t x = farm->x - 1; x <= farm->x + farm->width; x++) {
            CGVStash cost{};
            CGVStructure *host = nullptr;
            CGVCursor at{x, y, 32768, 32768};
            if (storageCheck(cgvScene, SK_BUILD_UNIT, RES_METAL, at, cost, &host, nullptr) == ST_OK && host == farm)
                return Point{x, y};
        }
    return Point{-1, -1};
}

std::string figures(const CGVIndustry *in, uint32_t good) {
    return std::to_string(in->stock[good]) + "/" + std::to_string(in->capacity[good]);
}

const char *const METAL_UNIT = "Attach a Metal storage unit to a storage building or a regular industry.";

TEST_F(StorageByHand, AMetalUnitAtAWindFarmAtItsLastTurbineStandsEmptyAndGoesByEitherTool) {
    wholegame::Plan p;
    ASSERT_NO_FATAL_FAILURE(playkit::startPlannedGame(&p));
    ASSERT_TRUE(playkit::openGame(p.contract, p.cx, p.cy)) << errors();
    CGVScene *s = cgvScene;
    for (uint32_t k = desktopCount(&s->screen->desktop); k > 0; k--)
        hands::closeWindow(&desktopGet(&s->screen->desktop, k - 1)->c);

    // The farm one turbine short, as a game loads it, its Metal and Plastics delivered up to
    // their room.
    Point site = windFarmSite(reinterpret_cast<CGVStructure *>(s->coreStructure));
    ASSERT_GE(site.x, 0) << "the map has room for a wind farm";
    CGVIndustry *in = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s);
    CGVWindFarm *farm = windFarmNewL(__func__, VORN_SRC, __LINE__, s, site.x, site.y, in, CGV_WIND_FARM_MOST - 1);
    in->stock[GOOD_METAL] = in->capacity[GOOD_METAL];
    in->stock[GOOD_PLASTICS] = in->capacity[GOOD_PLASTICS];
    EXPECT_EQ(figures(in, GOOD_METAL), "200000/200000");
    EXPECT_EQ(figures(in, GOOD_PLASTICS), "30000/30000");
    ASSERT_GE(hands::waitUntil([&] { return farm->f.units == CGV_WIND_FARM_MOST; }, 100), 0) << "the last turbine";
    EXPECT_EQ(figures(in, GOOD_METAL), "0/0") << "the Metal left once the last turbine stands";
    EXPECT_EQ(figures(in, GOOD_PLASTICS), "0/0") << "the Plastics left once the last turbine stands";
    EXPECT_EQ(in->inputMask, 0u);

    Point at = unitSite(&farm->f.s);
    ASSERT_GE(at.x, 0) << "a tile beside the farm takes a unit";
    hands::clickNamed("Storage");
    ASSERT_NE(storageWindow(), nullptr);
    auto unitHere = [&] {
        const CGVStructure *o = s->map.owners[at.y][at.x];
        return o && (o->flags & CGV_TRAITS_STORAGE_UNIT) == CGV_TRAITS_STORAGE_UNIT && o->industry == in;
    };
    for (const char *removal : {"Remove storage units", "Destroy things"}) {
        SCOPED_TRACE(removal);
        hands::click(hands::withTooltip(METAL_UNIT), 0, "the Metal unit's toggle");
        hands::clickTile(at.x, at.y);
        ASSERT_TRUE(unitHere()) << "a Metal unit beside the farm " << errors();
        EXPECT_EQ(figures(in, GOOD_METAL), "0/100000") << "the unit stands empty";
        EXPECT_EQ(in->inputMask, uint32_t(RES_METAL));
        if (removal[0] == 'R') hands::shoot(playkit::picture("storage", "metal-unit").c_str());
        hands::click(hands::withTooltip(removal), 0, removal);
        hands::clickTile(at.x, at.y);
        EXPECT_EQ(s->map.owners[at.y][at.x], nullptr) << "the unit goes at once " << errors();
        EXPECT_EQ(errors().find("Cannot"), std::string::npos) << errors();
        EXPECT_EQ(figures(in, GOOD_METAL), "0/0");
        EXPECT_EQ(in->inputMask, 0u);
    }
}

}  // namespace
