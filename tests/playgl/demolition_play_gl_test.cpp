// The demolition tool on structures, played by hand: the benchmark's railway (testkit/
// BenchWorld.h) without its trains, with a bridge and a storage building with two units built
// beside the Train Core by the player's own actions, loaded from the Load Game page, and the
// rail builder's "Destroy things" dragged over a station, clicked on a turntable, a signal,
// the bridge's end and a storage unit, and dragged over the storage building and its other
// unit. A structure whose removal cleared its own tiles (all of them but the signal) left the
// scan nothing to count on its tile: the demolition said "There is nothing to demolish here"
// and played no sound. The price tag of a signal left out the track the demolition tore up
// with it, and that of a storage building with its unit counted the unit's refund twice. Here
// each goes with no message (the first with the demolition's sound, which each after it plays
// again while it still sounds), its tiles are bare, and the Train Core's stock takes exactly
// the refund the price tag showed. DEMOLITION_PICTURES=1 in the environment leaves a picture
// of each preview in demolition/ beside the test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorn/src/Audio.h"
#include "Vorn/src/AudioTesting.h"
#include "src/CGVIDMap.h"
#include "src/CGVNetMessage.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/ResourceSets.h"
#include "src/tool/Destruction.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/StorageTools.h"
#include "testkit/BenchWorld.h"
#include "testkit/FailureKit.h"
#include "testkit/PlayGameKit.h"
#include "testkit/SceneTestKit.h"
#include "testkit/ScreenInputKit.h"

extern const KivDeclaration KIV_STRUCT_NetRBBridge, KIV_STRUCT_NetStorageBuild;

namespace {
namespace demolition {

namespace fs = std::filesystem;

// The program with its sounds on the audio engine's dummy device, so that what plays can be
// told on any machine.
class DemolitionByHand : public playkit::ProgramTest<1280, 800> {
protected:
    void SetUp() override {
        audioTestUseDummyDevice();
        ProgramTest::SetUp();
    }
    void TearDown() override {
        ProgramTest::TearDown();
        audioTestRestoreDevices();
    }
};

// What the tool demolishes: a structure (its ID) and the drag that covers it, from one tile
// to the other (a click when they are the same).
struct Site {
    std::string what;
    uint32_t id;
    int32_t x0, y0, x1, y1;
    uint32_t also = 0;  // a structure that goes with it
};

// A tile east of the Train Core, within the core's place of the railway, on one of the rows
// from the core's top row down by from to to, where the check passes, or false.
template <class Check>
bool nearCore(const CGVStructure *core, int32_t from, int32_t to, int32_t *x, int32_t *y, Check check) {
    for (int32_t ty = core->y + from; ty <= core->y + to; ty++)
        for (int32_t tx = core->x + core->width + 8; tx < core->x + 48; tx++)
            if (check(tx, ty)) {
                *x = tx;
                *y = ty;
                return true;
            }
    return false;
}

// The benchmark's railway without trains, built headless in the spare scene record while the
// main menu shows: a bridge of four tiles and a storage building with two Metal units built
// by the player's actions on free ground beside the Train Core, whose stock is then half full
// (so that every refund shows in it); written to the user's saves as "railway". The sites.
std::vector<Site> placeRailway() {
    std::vector<Site> sites;
    playkit::writeRailway("railway", 0, [&](benchworld::World &w) {
        if (w.lines.empty() || !w.core) return;
        CGVScene *s = cgvScene;
        benchworld::fillCoreStock();
        const auto *core = reinterpret_cast<const CGVStructure *>(w.core);
        const benchworld::Line &line = w.lines[0];
        const CGVStructure *station = &line.m->s, *turntable = &line.turntable->depot.s;
        sites.push_back({"the farm's station, dragged over", station->id, station->x, station->y,
                         station->x + station->width - 1, station->y});
        sites.push_back({"the turntable", turntable->id, turntable->x, turntable->y, turntable->x, turntable->y});
        const CGVStructure *signal = s->map.owners[line.y0][line.x0 + 3];
        if (signal) sites.push_back({"a signal", signal->id, signal->x, signal->y, signal->x, signal->y});
        // A bridge of four tiles along x.
        int32_t bx, by;
        if (nearCore(core, 0, 3, &bx, &by, [&](int32_t x, int32_t y) {
                NetRBBridge a{CGVCursor{x, y, 32768, 32768}, CGVCursor{x + 3, y, 32768, 32768}, false, false};
                RcSpan sp;
                CGVStash cost{};
                return rcBridgeCheck(s, &a, &sp, cost) == 0;
            })) {
            NetRBBridge a{CGVCursor{bx, by, 32768, 32768}, CGVCursor{bx + 3, by, 32768, 32768}, false, false};
            cgvNetActionImpl(s, &KIV_STRUCT_NetRBBridge, &a);
            if (const CGVStructure *bridge = s->map.owners[by][bx])
                sites.push_back({"the bridge, at its end", bridge->id, bx, by, bx, by});
        }
        // A storage building with a Metal unit north and east of it.
        int32_t sx, sy;
        if (nearCore(core, 6, 9, &sx, &sy, [&](int32_t x, int32_t y) {
                // The building's tile and its units' free for a building.
                CGVStash cost{};
                for (Point p : {Point{x, y}, Point{x, y - 1}, Point{x + 1, y}})
                    if (storageCheck(s, SK_BUILD_BUILDING, STORAGE_MODE_BUILDING, CGVCursor{p.x, p.y, 32768, 32768}, cost,
                                     nullptr, nullptr) != ST_OK)
                        return false;
                return true;
            })) {
            for (Point p : {Point{sx, sy}, Point{sx, sy - 1}, Point{sx + 1, sy}}) {
                NetStorageBuild b{CGVCursor{p.x, p.y, 32768, 32768}, CGVCursor{p.x, p.y, 32768, 32768},
                                  p.x == sx && p.y == sy ? int32_t(STORAGE_MODE_BUILDING) : int32_t(RES_METAL), false};
                cgvNetActionImpl(s, &KIV_STRUCT_NetStorageBuild, &b);
            }
            const CGVStructure *building = s->map.owners[sy][sx], *north = s->map.owners[sy - 1][sx],
                               *east = s->map.owners[sy][sx + 1];
            if (building && north && east && north != building && east != building) {
                sites.push_back({"a storage unit", east->id, sx + 1, sy, sx + 1, sy});
                // Its unit met first, the building takes it with it.
                sites.push_back({"the storage building and its other unit, dragged over", building->id, sx, sy - 1, sx, sy,
                                 north->id});
            }
        }
        CGVIndustry *stock = s->coreIndustry;
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) stock->stock[g] = stock->capacity[g] / 2;
    });
    EXPECT_EQ(sites.size(), 6u) << "a station, a turntable, a signal, a bridge, a storage unit, a storage building";
    return sites;
}

// Whether a sound plays now (a sampler that plays or is paused fades its changes).
bool playing(const Sound *sound) { return sound->impl && sound->impl->sampler && taFadeTime(sound->impl->sampler) > 0; }

TEST_F(DemolitionByHand, EachStructureGoesWithNoMessageAndTheRefundItsPriceTagShowed) {
    const std::vector<Site> sites = placeRailway();
    if (HasFailure()) return;
    hands::clickText("Load Game");
    hands::clickNamed("railway");
    hands::clickNamed("Load");
    ASSERT_TRUE(hands::inGame()) << playkit::errors();
    ASSERT_NE(sounds.destroy.impl, nullptr) << "the demolition's sound is loaded";
    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr) << "the rail builder's window";
    hands::click(hands::namedIn(&rcwWindow()->c, "RCM_DESTROY"), 0, "Destroy things");
    RailBuilderTool *tool = rbCurrentTool();
    ASSERT_NE(tool, nullptr);
    const char *shots = std::getenv("DEMOLITION_PICTURES");
    const CGVIndustry *core = cgvScene->coreIndustry;

    // The demolition's sound plays for a second and a half of the audio device's time, longer
    // than all the demolitions here take: it is heard after the first.
    ASSERT_FALSE(playing(&sounds.destroy));
    for (const Site &site : sites) {
        SCOPED_TRACE(site.what);
        ASSERT_NE(cgvIDMapGet(&cgvScene->structureIDs, site.id), nullptr) << "it stands";
        // The map panned until both ends of the drag show (a pan stops once its aim shows).
        Point a{}, b{};
        for (int pan = 0; pan < 3; pan++) {
            hands::bringIntoView(float(site.x0 + site.x1) * 0.5f + 0.5f, float(site.y0 + site.y1) * 0.5f + 0.5f);
            a = hands::onScreen(float(site.x0) + 0.5f, float(site.y0) + 0.5f);
            b = hands::onScreen(float(site.x1) + 0.5f, float(site.y1) + 0.5f);
            if (hands::onFreeMap(a) && hands::onFreeMap(b)) break;
        }
        ASSERT_TRUE(hands::onFreeMap(a) && hands::onFreeMap(b)) << "the site shows on free map";
        // Held over the site: the preview and its price tag.
        hands::move(a);
        hands::press();
        hands::move(b);
        hands::settle();
        EXPECT_EQ(rbPreviewCode(tool), DS_OK);
        CGVStash refund;
        std::memcpy(refund, rbPreviewCost(tool), sizeof refund);
        if (shots && *shots) hands::shoot(playkit::picture("demolition", site.what).c_str());
        CGVStash before;
        std::memcpy(before, core->stock, sizeof before);
        const uint32_t shown = cgvScene->screen->errorMessages.shown;
        hands::release();
        hands::settle();

        EXPECT_EQ(cgvIDMapGet(&cgvScene->structureIDs, site.id), nullptr) << "it is gone";
        if (site.also) {
            EXPECT_EQ(cgvIDMapGet(&cgvScene->structureIDs, site.also), nullptr) << "it went with it";
        }
        for (int32_t y = site.y0; y <= site.y1; y++)
            for (int32_t x = site.x0; x <= site.x1; x++)
                EXPECT_EQ(cgvScene->map.tiles[y][x], 0u) << "the tile " << x << ", " << y << " is bare";
        EXPECT_EQ(cgvScene->screen->errorMessages.shown, shown) << "a message: " << playkit::errors();
        if (&site == &sites.front()) {
            EXPECT_TRUE(playing(&sounds.destroy)) << "the demolition's sound";
        }
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++)
            EXPECT_EQ(core->stock[g], before[g] - refund[g]) << "the stock of good " << g;
        EXPECT_LT(refund[GOOD_METAL], 0) << "a refund of Metal";
    }
}

}  // namespace demolition
}  // namespace
