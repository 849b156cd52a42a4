// The README's "Your first train", played step by step as a new player reads it, through the
// pointer and the keys, on the maps of three known start-up seeds, each a game of the main
// menu's "Start Game": in the window a new player first sees (1024 x 680), and full screen at
// 1280 x 800. The Export Dock found with its window's location button; a world grey until the
// Train Core stands; Resource Aid played, whose imports then wait at the Import Dock; the first
// export offers read: none of a good the Train Core holds, left unchosen, or one that its stock
// meets (Lumber), chosen and carried by the first train; their reroll greyed, and the Export
// Dock's window saying that it exports without a contract too; the Train Core placed from its
// toolbar button, after which the reroll draws other offers for 10 reputation; the four sides
// of a loop dragged corner to corner, the side through the core showing the core's own tiles
// in red and building the rest. On one map the loop drawn closest round the core and the
// station meets a slope: the corner there shows red while its side is held, the click for its
// curve says why it builds nothing, and the side is taken back with Ctrl held and laid a column
// further out, where the corner is level. A station placed over a straight stretch of the loop
// beside the Export Dock while its link line shows the dock in reach; a train of an engine and
// three wagons of the good built in the Train Core, given its orders and sent off. The curves
// are left out until then, as a player who has not read the README leaves them: the corners
// are crossings, the train finds no path, and its Go button, hovered, shows on the map the
// track its search went over. One click near each corner's inner corner lays the curves, and
// the train runs round the loop and unloads at the dock: the contract's good completes the
// contract, Metal without one is shipped for one reputation. The plan of the loop is read from
// the world (where it fits); everything done to the world is done by the pointer and the keys.
// A picture of each delivery is left beside the test program (firsttrain/seed<N>-5-delivered).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/contracts/ResourceContracts.h"
#include "src/gui/Button.h"
#include "src/scenario/Scenario.h"
#include "src/structures/Port.h"
#include "src/structures/TrainCore.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainBuild.h"
#include "src/vehicles/TrainOrdersWindow.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"

namespace {
namespace firsttrain {

using playkit::errors;

// A pixel of a grabbed screen at a root point (rows of the grab run from the bottom).
struct Rgb {
    int r, g, b;
};
Rgb pixelAt(const scenekit::Screen &s, Point p) {
    int x = hands::toPixel(p.x), y = hands::toPixel(p.y);
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return Rgb{-1, -1, -1};
    uint32_t v = s.at(size_t(s.height - 1 - y) * s.width + x);
    return Rgb{int(v >> 16), int((v >> 8) & 0xFF), int(v & 0xFF)};
}

// How coloured the bare ground of the map is where it shows: the median, over the middles
// of the tiles of the rectangle that lie on free map, of a pixel's spread between its
// largest and smallest channel (0 for grey).
int groundColour(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    hands::bringIntoView(float(x0 + x1) * 0.5f, float(y0 + y1) * 0.5f);
    scenekit::Screen s = hands::grab();
    std::vector<int> spread;
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++) {
            Point p = hands::onScreen(float(x) + 0.5f, float(y) + 0.5f);
            if (!hands::onFreeMap(p)) continue;
            Rgb c = pixelAt(s, p);
            if (c.r < 0) continue;
            spread.push_back(std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}));
        }
    if (spread.empty()) return -1;
    std::nth_element(spread.begin(), spread.begin() + spread.size() / 2, spread.end());
    return spread[spread.size() / 2];
}

// Pixels of a grabbed screen that match, within a box of the given half size around each
// of the points.
size_t pixelsNear(const scenekit::Screen &s, const std::vector<Point> &points, int half,
                  const std::function<bool(Rgb)> &match) {
    std::vector<bool> seen(size_t(s.width) * s.height, false);
    size_t n = 0;
    for (Point p : points)
        for (int dy = -half; dy <= half; dy++)
            for (int dx = -half; dx <= half; dx++) {
                Point q{p.x + dx, p.y + dy};
                int x = hands::toPixel(q.x), y = hands::toPixel(q.y);
                if (x < 0 || y < 0 || x >= s.width || y >= s.height) continue;
                size_t i = size_t(y) * s.width + x;
                if (seen[i]) continue;
                seen[i] = true;
                if (match(pixelAt(s, q))) n++;
            }
    return n;
}
bool red(Rgb c) { return c.r > 110 && c.g < 60 && c.b < 60; }
bool yellow(Rgb c) { return c.r > 150 && c.g > 150 && c.b < 70; }
bool orange(Rgb c) { return c.r > 180 && c.g > 80 && c.g < 170 && c.b < 60; }

// Where the main camera shows a map position on the ground as drawn: on a sloping tile the
// ground lies between its corners' heights.
Point onGround(float x, float y) {
    CGVView *view = hands::camera();
    V3 p = cgvViewProjectPoint(view, x, y, cgvMapHeightAt(&cgvScene->map, x, y));
    return componentToRoot(&view->c, int32_t(std::lround(p.x)), int32_t(std::lround(p.y)));
}

// A left drag over the map between two map positions, as hands::dragMap makes it, that
// holds the button at the end until whileHeld has looked at the preview, then lets go.
void dragHeld(float x0, float y0, float x1, float y1, const std::function<void()> &whileHeld) {
    for (int zoomOut = 0; zoomOut <= 4; zoomOut++) {
        hands::bringIntoView((x0 + x1) * 0.5f, (y0 + y1) * 0.5f);
        Point a = onGround(x0, y0), b = onGround(x1, y1);
        if (hands::onFreeMap(a) && hands::onFreeMap(b)) {
            hands::move(a);
            hands::press(0);
            for (int i = 1; i <= 8; i++) hands::move(Point{a.x + (b.x - a.x) * i / 8, a.y + (b.y - a.y) * i / 8});
            // The camera finds the tile under the pointer in the frame after it moved.
            hands::wait(2);
            whileHeld();
            hands::release(0);
            hands::settle();
            return;
        }
        if (zoomOut == 4) break;
        Point m = hands::freeMapPoint();
        if (m.x == INT32_MIN) break;
        hands::move(m);
        hands::wheel(-1);
    }
    hands::shoot("hands_refused.png");
    ADD_FAILURE() << "no view shows both (" << x0 << ", " << y0 << ") and (" << x1 << ", " << y1 << ") on free map";
}

// A click on the ground as drawn, at a map position brought into view.
void clickGround(float x, float y) {
    hands::bringIntoView(x, y);
    Point p = onGround(x, y);
    ASSERT_TRUE(hands::onFreeMap(p)) << "(" << x << ", " << y << ") is not on free map";
    hands::clickAtPoint(p);
}

uint32_t segments(int32_t x, int32_t y) { return cgvScene->map.tiles[y][x] & 63; }

bool level(int32_t x, int32_t y) {
    const CGVMap *m = &cgvScene->map;
    uint8_t h = m->heights[y][x];
    return m->heights[y][x + 1] == h && m->heights[y + 1][x] == h && m->heights[y + 1][x + 1] == h;
}

int32_t importDockHolds() {
    int64_t sum = 0;
    for (int32_t v : reinterpret_cast<CGVStructure *>(cgvScene->importDock)->industry->stock) sum += v;
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

// The IDs of the offers for the next cycle, in offer order.
std::vector<uint32_t> offerIds() {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < cgvScene->contracts.next.count; i++)
        ids.push_back(static_cast<ContractInstance *>(cgvScene->contracts.next.data[i].p)->id);
    return ids;
}

ContractInstance *activeContract(uint32_t id) {
    const AList &active = cgvScene->contracts.active;
    for (uint32_t i = 0; i < active.count; i++) {
        auto *c = static_cast<ContractInstance *>(active.data[i].p);
        if (c->id == id) return c;
    }
    return nullptr;
}

// The tooltip the reroll button of the open Contracts window shows under the pointer.
std::string rerollTip() {
    Component *reroll = hands::namedIn(hands::window("ContractsWindow"), "RerollButton");
    if (!reroll) return "(no reroll button)";
    std::string why;
    Point at = hands::visiblePoint(reroll, 0, &why);
    if (at.x == INT32_MIN) return "(reroll button hidden: " + std::string(why) + ")";
    hands::move(at);
    const char *tip = vsGet(reroll->tooltip);
    return tip ? tip : "";
}

// A map of "Start Game" and what it holds for the walkthrough: the window it is played in,
// the first offer the Train Core's stock meets (chosen, and its good carried; none: Metal
// without a contract), and whether the loop drawn closest round the core and the station
// meets a slope at a corner.
struct Map {
    uint64_t seed;
    int width, height;
    const char *fittingOffer;
    bool slope;
};
void PrintTo(const Map &m, std::ostream *out) {
    *out << "seed " << m.seed << " at " << m.width << " x " << m.height << ", " << (m.fittingOffer ? m.fittingOffer : "no offer")
         << " the core meets" << (m.slope ? ", a slope" : "");
}
std::string mapName(const ::testing::TestParamInfo<Map> &info) {
    const Map &m = info.param;
    return "Seed" + std::to_string(m.seed) + "At" + std::to_string(m.width) + "x" + std::to_string(m.height) +
           (m.fittingOffer ? "AnOfferTheCoreMeets" : "") + (m.slope ? "ASlope" : "");
}

playkit::ScreenSize screenOf(const Map &m) { return playkit::ScreenSize{m.width, m.height}; }

using FirstTrainByHand = playkit::ProgramTestOver<Map>;

TEST_P(FirstTrainByHand, TheReadmeWalkthroughFromANewGameToItsFirstDelivery) {
    const Map &map = GetParam();
    const std::string seedName = "seed" + std::to_string(map.seed);
    auto picture = [&](const char *what) { return playkit::picture("firsttrain", seedName + "-" + what); };

    // A new game with "Start Game", the standard game.
    playkit::startGame(map.seed);
    ASSERT_TRUE(hands::inGame());
    hands::wait(5);
    CGVScene *s = cgvScene;
    EXPECT_EQ(s->state.gameMode, uint8_t(CGV_MODE_NORMAL)) << "\"Start Game\" plays the standard game";

    // The Export Dock found: its window from the toolbar's button, whose location button
    // brings the dock to the middle of the view. The window says that the dock exports without
    // a contract too.
    CGVStructure *dock = wholegame::exportDock();
    ASSERT_NE(dock, nullptr);
    hands::clickNamed("ExportDockToggleButton");
    ASSERT_NE(dock->industry->window, nullptr) << "the toolbar's Export Dock button opens the dock's window";
    Component *dockWindow = reinterpret_cast<Component *>(dock->industry->window);
    {
        Component *help = hands::namedIn(dockWindow, "DockHelp");
        EXPECT_NE(hands::textOf(help).find("without a contract"), std::string::npos) << hands::textOf(help);
    }
    hands::clickIn(dockWindow, "LocationButton");
    hands::wait(2);
    {
        Point at = hands::onScreen(float(dock->x) + dock->width * 0.5f, float(dock->y) + dock->height * 0.5f);
        EXPECT_LT(std::abs(at.x - guiState.width / 2), guiState.width / 4) << "the dock shows at " << at.x << "," << at.y;
        EXPECT_LT(std::abs(at.y - guiState.height / 2), guiState.height / 4) << "the dock shows at " << at.x << "," << at.y;
    }
    hands::shoot(picture("0-dock").c_str());
    hands::clickNamed("ExportDockToggleButton");
    EXPECT_EQ(dock->industry->window, nullptr);

    // The offers: the good the train carries is the fitting offer's, else Metal, of which the
    // Train Core holds plenty.
    ContractInstance *fitting = nullptr;
    uint32_t fittingIndex = 0;
    for (uint32_t i = 0; i < s->contracts.next.count; i++) {
        auto *c = static_cast<ContractInstance *>(s->contracts.next.data[i].p);
        ASSERT_EQ(c->type->create, resourceContractInit) << c->type->name;
        auto *params = static_cast<const ExportParams *>(c->type->parameters);
        if (s->coreIndustry->stock[exportGoodIndex(params)] >= int32_t(params->amount)) {
            EXPECT_EQ(fitting, nullptr) << "a second offer the core meets: " << c->type->name;
            if (!fitting) fitting = c, fittingIndex = i;
        }
    }
    if (map.fittingOffer) {
        ASSERT_NE(fitting, nullptr) << "no first offer the Train Core's stock meets";
        EXPECT_STREQ(fitting->type->name, map.fittingOffer);
    } else {
        EXPECT_EQ(fitting, nullptr) << "the core meets the first offer " << fitting->type->name;
    }
    wholegame::Plan p;
    p.good = fitting ? exportGoodIndex(static_cast<const ExportParams *>(fitting->type->parameters)) : GOOD_METAL;
    ASSERT_TRUE(wholegame::placeLoop(&p)) << "the new game's map has room for the loop beside its Export Dock";
    const int32_t top = p.top, bottom = p.bottom, x0 = p.x0, x1 = p.x1;
    // The loop a player draws first: its sides two columns beyond the station and the core.
    const int32_t firstX0 = std::min(p.cx, p.stationX) - 2, firstX1 = std::max(p.cx, p.stationX) + 5;
    ASSERT_GE(firstX0, x0);
    ASSERT_LE(firstX1, x1);
    std::vector<int32_t> movedSides;  // the columns of the first loop's sides that meet a slope
    for (int32_t x : {firstX0, firstX1})
        if (x != x0 && x != x1) {
            EXPECT_TRUE(!level(x, top) || !level(x, bottom)) << "the first loop's corners at column " << x << " are level";
            movedSides.push_back(x);
        }
    EXPECT_EQ(!movedSides.empty(), map.slope) << "the first loop's sides " << firstX0 << ", " << firstX1
                                              << " against the level loop's " << x0 << ", " << x1;

    // The world is grey, and the cycle clock stands, until the Train Core is placed.
    EXPECT_EQ(s->clock.steps, 0u) << "the clock runs before the Train Core stands";
    int greyBefore = groundColour(x0, top, x1, bottom);
    ASSERT_GE(greyBefore, 0) << "no ground of the loop's place shows";
    EXPECT_LE(greyBefore, 12) << "the ground before the Train Core is placed is grey";
    hands::shoot(picture("1-new").c_str());

    // The bonus card: Resource Aid, its two imports confirmed. They come next cycle, which
    // begins when the Train Core stands.
    int32_t coreStockBefore[CGV_RESOURCE_COUNT];
    std::copy(std::begin(s->coreIndustry->stock), std::end(s->coreIndustry->stock), coreStockBefore);
    hands::clickNamed("Resource Aid");
    hands::clickNamed("ConfirmButton");
    EXPECT_EQ(s->cards.bonus.count, 0u) << "the bonus card is used";
    EXPECT_EQ(importDockHolds(), 0) << "nothing is imported before the Train Core stands";

    // The first offers: one the core meets is chosen, the others are left; the reroll waits
    // for the Train Core.
    const std::vector<uint32_t> firstOffers = offerIds();
    ASSERT_EQ(firstOffers.size(), 3u);
    ASSERT_NE(hands::window("ContractsWindow"), nullptr) << "the Contracts window opens with a new game";
    EXPECT_EQ(rerollTip(), "You must place the train core first.");
    const int32_t reputationAtStart = s->state.reputation;
    hands::clickIn(hands::window("ContractsWindow"), "RerollButton");
    EXPECT_EQ(offerIds(), firstOffers) << "the greyed reroll drew new offers";
    EXPECT_EQ(s->state.reputation, reputationAtStart);
    const uint32_t contractId = fitting ? fitting->id : 0;
    if (fitting) hands::click(playkit::offerOf(contractId), 0, "the offer the core meets");
    hands::closeWindow(hands::window("ContractsWindow"), "the Contracts window");
    EXPECT_EQ(s->contracts.selection, fitting ? 1u << fittingIndex : 0u) << "the offers chosen";

    // The Train Core: no placement before its toolbar button is pressed, which opens its
    // window and the "Core Placement" window; a click places it centred on the click.
    EXPECT_EQ(hands::window("Core Placement"), nullptr) << "the core's placement opens with a new game";
    hands::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(hands::window("Core Placement"), nullptr);
    hands::clickTile(p.cx + CT_CORE_SIZE / 2, p.cy + CT_CORE_SIZE / 2);
    hands::wait(2);
    auto *core = reinterpret_cast<CGVStructure *>(s->coreStructure);
    ASSERT_NE(core, nullptr) << errors();
    EXPECT_EQ(core->x, p.cx);
    EXPECT_EQ(core->y, p.cy);
    if (ctWindow()) hands::closeWindow(&ctWindow()->c, "the Train Core's window");

    // The colours and the clock come with it (the first cycle ends at once), and the imports
    // wait at the Import Dock: the Train Core's stock of them has not grown. The chosen offer
    // is the contract of the cycle that began.
    EXPECT_EQ(s->clock.cycle, 1u) << "the next cycle begins when the Train Core stands";
    int colourAfter = groundColour(x0, top, x1, bottom);
    EXPECT_GE(colourAfter, greyBefore + 15) << "the ground is coloured once the Train Core stands";
    hands::wait(3);
    EXPECT_GT(importDockHolds(), 0) << "the imports are at the Import Dock";
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++)
        EXPECT_LE(s->coreIndustry->stock[g], coreStockBefore[g]) << "good " << g << " came to the Train Core";
    ContractInstance *contract = contractId ? activeContract(contractId) : nullptr;
    if (contractId) {
        ASSERT_NE(contract, nullptr) << "the chosen offer is no contract of the cycle";
        EXPECT_EQ(contract->status, uint32_t(CONTRACT_IN_PROGRESS));
    }
    // The next cycle's offers, and the reroll now that the core stands: three others for 10
    // reputation.
    hands::clickNamed("ContractsToggleButton");
    ASSERT_NE(hands::window("ContractsWindow"), nullptr);
    const std::vector<uint32_t> nextOffers = offerIds();
    ASSERT_EQ(nextOffers.size(), 3u);
    EXPECT_EQ(rerollTip(), "Spend reputation to change the next contracts immediately.");
    const int32_t reputationBeforeReroll = s->state.reputation;
    hands::clickIn(hands::window("ContractsWindow"), "RerollButton");
    EXPECT_EQ(s->state.reputation, reputationBeforeReroll - 10) << errors();
    for (uint32_t id : offerIds())
        EXPECT_EQ(std::count(nextOffers.begin(), nextOffers.end(), id), 0) << "offer " << id << " stayed";
    hands::closeWindow(hands::window("ContractsWindow"), "the Contracts window");

    // The loop's four sides, dragged with free track drawing, the first mode of the Railroad
    // Construction window, as the player first draws them. The side through the Train Core:
    // while it is held the core's own tiles show in red; they are not built, the rest is, and
    // it runs into the core's gates (the tiles tinted green while track is drawn).
    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr);
    EXPECT_EQ(s->screen->railSettings.mode, uint32_t(RCM_MULTI)) << "the window starts free track drawing";
    {
        Point entrances[CGV_CORE_EXITS];
        uint32_t n = rbCoreEntrances(s, entrances, CGV_CORE_EXITS);
        int found = 0;
        for (uint32_t i = 0; i < n; i++)
            if (entrances[i].y == p.coreRow && (entrances[i].x == p.cx - 1 || entrances[i].x == p.cx + CT_CORE_SIZE)) found++;
        EXPECT_EQ(found, 2) << "the side through the core meets a gate on each side of it";
    }
    std::vector<Point> coreTiles;
    size_t redHeld = 0;
    const uint32_t coreWordsBefore[2] = {s->map.tiles[p.coreRow][p.cx], s->map.tiles[p.coreRow][p.cx + 3]};
    dragHeld(float(firstX0) + 0.25f, float(p.coreRow) + 0.5f, float(firstX1) + 0.25f, float(p.coreRow) + 0.5f, [&] {
        RailBuilderTool *tool = rbCurrentTool();
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(rbPreviewTiles(tool, false), uint32_t(CT_CORE_SIZE)) << "the core's four tiles of the row are refused";
        EXPECT_EQ(rbPreviewTiles(tool, true), uint32_t(firstX1 - firstX0 + 1 - CT_CORE_SIZE));
        EXPECT_EQ(rbPreviewCode(tool), 0) << "the line builds";
        for (int32_t x = p.cx; x < p.cx + CT_CORE_SIZE; x++) coreTiles.push_back(onGround(float(x) + 0.5f, float(p.coreRow) + 0.5f));
        redHeld = pixelsNear(hands::grab(), coreTiles, 6, red);
        hands::shoot(picture("2-red").c_str());
    });
    EXPECT_GT(redHeld, 30u) << "the preview shows the core's tiles in red";
    EXPECT_EQ(s->map.tiles[p.coreRow][p.cx], coreWordsBefore[0]) << "the core's tiles are left as they are";
    EXPECT_EQ(s->map.tiles[p.coreRow][p.cx + 3], coreWordsBefore[1]);
    for (int32_t x = firstX0; x <= firstX1; x++)
        if (x < p.cx || x >= p.cx + CT_CORE_SIZE) {
            EXPECT_EQ(segments(x, p.coreRow), 1u) << "track at " << x << "," << p.coreRow;
        }
    hands::dragMap(float(firstX0) + 0.25f, float(p.stationRow) + 0.5f, float(firstX1) + 0.25f, float(p.stationRow) + 0.5f);
    for (int32_t x = firstX0 + 1; x < firstX1; x++)
        EXPECT_EQ(segments(x, p.stationRow), 1u) << "track at " << x << "," << p.stationRow;
    // The sides: a corner on a slope shows red while its side is held (a sloping tile takes
    // one straight piece, no crossing), and the rest of the side is built, over the slope too.
    for (int32_t x : {firstX0, firstX1}) {
        const bool moved = std::count(movedSides.begin(), movedSides.end(), x) != 0;
        size_t redCorner = 0;
        std::vector<Point> slopedCorners;
        dragHeld(float(x) + 0.5f, float(top) + 0.5f, float(x) + 0.5f, float(bottom) + 0.5f, [&] {
            if (!moved) return;
            RailBuilderTool *tool = rbCurrentTool();
            ASSERT_NE(tool, nullptr);
            EXPECT_EQ(rbPreviewCode(tool), 0) << "the side builds";
            uint32_t refused = 0;
            for (int32_t y : {top, bottom})
                if (!level(x, y)) refused++, slopedCorners.push_back(onGround(float(x) + 0.5f, float(y) + 0.5f));
            EXPECT_EQ(rbPreviewTiles(tool, false), refused) << "the corners on a slope are refused";
            redCorner = pixelsNear(hands::grab(), slopedCorners, 6, red);
            hands::shoot(picture("2-slope").c_str());
        });
        if (!moved) continue;
        EXPECT_GT(redCorner, 20u) << "the preview shows the corner on a slope in red";
        for (int32_t y = top; y <= bottom; y++)
            if (level(x, y) || (y != top && y != bottom)) {
                EXPECT_NE(segments(x, y) & 2u, 0u) << "the side's piece at " << x << "," << y;
            } else {
                EXPECT_EQ(segments(x, y), 1u) << "the sloping corner " << x << "," << y << " holds a crossing";
            }
    }
    // The curve a sloping corner would need: its click builds nothing and says why.
    for (int32_t x : movedSides)
        for (int32_t y : {top, bottom}) {
            if (level(x, y)) continue;
            const uint32_t before = s->map.tiles[y][x], shown = s->screen->errorMessages.shown;
            const float fx = x == firstX0 ? 0.87f : 0.12f, fy = y == top ? 0.87f : 0.12f;
            clickGround(float(x) + fx, float(y) + fy);
            EXPECT_EQ(s->map.tiles[y][x], before) << "a curve was built on the slope at " << x << "," << y;
            EXPECT_EQ(s->screen->errorMessages.shown, shown + 1) << "the refused click says nothing";
            const std::string why = errors();
            EXPECT_TRUE(why == "Cannot add track here because intersections cannot be combined with sloped tracks" ||
                        why == "Cannot add track here because the end of the track would not be at ground level")
                << why;
            EXPECT_NE(hands::window("ErrorMessage"), nullptr) << "the popup is not on the desktop";
            const ErrorMessageManager &popup = s->screen->errorMessages;
            EXPECT_TRUE(popup.marker && popup.x == x && popup.y == y)
                << "the popup marks " << popup.x << "," << popup.y << ", not the corner " << x << "," << y;
            hands::shoot(picture("2-why").c_str());
        }
    // The side on the slope taken back: the same drag with Ctrl held removes what it passes
    // (the preview orange) and gives back its Metal; then it is laid where its corners are
    // level, the rows drawn out to it.
    for (int32_t x : movedSides) {
        const int32_t metalBefore = s->coreIndustry->stock[GOOD_METAL];
        size_t orangeHeld = 0;
        hands::keyDown(hands::KEY_LEFT_CONTROL);
        dragHeld(float(x) + 0.5f, float(top) + 0.5f, float(x) + 0.5f, float(bottom) + 0.5f, [&] {
            std::vector<Point> side;
            for (int32_t y = top + 1; y < bottom; y++) side.push_back(onGround(float(x) + 0.5f, float(y) + 0.5f));
            orangeHeld = pixelsNear(hands::grab(), side, 4, orange);
            hands::shoot(picture("2-takeback").c_str());
        });
        hands::keyUp(hands::KEY_LEFT_CONTROL);
        hands::settle();
        EXPECT_GT(orangeHeld, 60u) << "the removal's preview shows in orange";
        for (int32_t y = top + 1; y < bottom; y++) EXPECT_EQ(segments(x, y), 0u) << "track left at " << x << "," << y;
        for (int32_t y : {top, bottom}) EXPECT_EQ(segments(x, y), 1u) << "the row's piece at " << x << "," << y;
        EXPECT_GT(s->coreIndustry->stock[GOOD_METAL], metalBefore) << "the removed track gave back no Metal";
    }
    if (!movedSides.empty()) {
        for (int32_t y : {int32_t(p.coreRow), int32_t(p.stationRow)})
            hands::dragMap(float(x0) + 0.25f, float(y) + 0.5f, float(x1) + 0.25f, float(y) + 0.5f);
        for (int32_t x : {x0, x1})
            if (x != firstX0 && x != firstX1)
                hands::dragMap(float(x) + 0.5f, float(top) + 0.5f, float(x) + 0.5f, float(bottom) + 0.5f);
    }
    for (int32_t x = x0 + 1; x < x1; x++) EXPECT_EQ(segments(x, p.stationRow), 1u) << "track at " << x << "," << p.stationRow;
    for (int32_t y = top + 1; y < bottom; y++)
        for (int32_t x : {x0, x1}) EXPECT_EQ(segments(x, y), 2u) << "track at " << x << "," << y;
    // Where two sides meet the tile holds both straights: a crossing, no curve.
    for (int32_t y : {top, bottom})
        for (int32_t x : {x0, x1}) EXPECT_EQ(segments(x, y), 3u) << "a crossing at " << x << "," << y << " " << errors();

    // The station, over the straight stretch beside the Export Dock: while it is placed its
    // link line runs to the dock, in reach.
    hands::clickIn(&rcwWindow()->c, "RCM_STATION");
    {
        float sx = float(p.stationX + wholegame::STATION_LENGTH / 2), sy = float(p.stationRow) + 0.5f;
        Point at = hands::bringIntoView(sx, sy);
        ASSERT_NE(at.x, INT32_MIN);
        hands::move(at);
        hands::wait(1);
        RailBuilderTool *tool = rbCurrentTool();
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(rbPreviewConnection(tool), wholegame::exportDock()) << "the link line runs to the Export Dock";
        hands::clickMap(sx, sy);
    }
    hands::wait(2);
    CGVStructure *station = wholegame::station(p);
    ASSERT_NE(station, nullptr) << errors();
    EXPECT_EQ(station->industry, wholegame::exportDock()->industry) << "the station serves the Export Dock";
    hands::shoot(picture("3-loop").c_str());
    hands::clickNamed("RailConstructionToggleButton");
    EXPECT_EQ(rcwWindow(), nullptr);

    // The train: an engine and three Flatcars, which carry Metal or Lumber (the 150 units of
    // Metal that the Export Dock ships without a contract), built in the Train Core.
    if (!ctWindow()) hands::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(ctWindow(), nullptr);
    hands::clickIn(&ctWindow()->c, "CoreBuildToggleButton");
    ASSERT_NE(buildTrainsWindow, nullptr);
    uint32_t engine = wholegame::engine(), wagon = wholegame::wagonFor(p.good);
    ASSERT_NE(engine, 0u);
    ASSERT_NE(wagon, 0u);
    EXPECT_STREQ(playkit::vehicleId(wagon), "RVT_FLATCAR") << "the wagon for " << p.good;
    playkit::buildTrainByHand(engine, wagon, 3);
    ASSERT_EQ(s->map.trains.count, 1u) << errors();
    auto *train = static_cast<Train *>(s->map.trains.data[0].p);
    EXPECT_EQ(trainVehicleCount(train), 4u) << errors();
    hands::clickIn(&ctWindow()->c, "CoreBuildToggleButton");
    EXPECT_EQ(buildTrainsWindow, nullptr);

    // Its window from its row in the Train Core's list; its orders with the Go To tool, which
    // the Orders window of a train without orders opens with (its button pressed): a click on
    // the Train Core and one on the station; the first loads the good, the second unloads.
    // Escape puts the tool away. Then Go.
    Component *list = hands::namedIn(&ctWindow()->c, "TrainList");
    ASSERT_NE(list, nullptr);
    int32_t rowIndex = cgvScenarioUIHooks.listRow(list, train);
    ASSERT_GE(rowIndex, 0);
    hands::clickAt(list, 36, 18 * rowIndex + 8, 0, "the train's row");
    ASSERT_NE(train->window, nullptr) << "the train's window opens";
    Component *trainWindow = reinterpret_cast<Component *>(train->window);
    hands::clickIn(trainWindow, "OrdersButton");
    ASSERT_NE(train->orderBox, nullptr);
    Component *box = reinterpret_cast<Component *>(train->orderBox);
    ASSERT_EQ(trainOrderToolType(train), 1u) << "the Orders window opens with the Go To tool";
    auto *goTo = reinterpret_cast<ToggleButton *>(hands::namedIn(box, "GoToButton"));
    ASSERT_NE(goTo, nullptr);
    EXPECT_TRUE(vsGet(&goTo->state)) << "\"Go To\" shows pressed";
    hands::shoot(picture("3-orders").c_str());
    hands::clickTile(core->x + 1, core->y + 1);
    hands::clickTile(station->x + 1, station->y);
    ASSERT_EQ(train->orders.count, 2u) << errors();
    Bar *rows = reinterpret_cast<Bar *>(hands::namedIn(box, "OrderList"));
    ASSERT_NE(rows, nullptr);
    if (train->selectedOrder != 0) hands::click(barGet(rows, 0), 0, "the first order's row");
    ASSERT_EQ(train->selectedOrder, 0u);
    hands::clickIn(box, "LoadButton");
    const char *goodName = kivAttr_CGVResource(int32_t(1u << p.good))->displayName;
    hands::clickWithTooltip(hands::namedIn(box, "LoadResource"), goodName);
    EXPECT_EQ(reinterpret_cast<TrainOrder *>(train->orders.data)->resourceMask, 1u << p.good)
        << "the first order loads " << goodName;
    hands::click(barGet(rows, 1), 0, "the second order's row");
    ASSERT_EQ(train->selectedOrder, 1u);
    hands::clickIn(box, "UnloadButton");
    hands::key(hands::KEY_ESCAPE);
    EXPECT_EQ(trainOrderToolType(train), 0u) << "Escape puts the Go To tool away";
    hands::clickIn(trainWindow, "GoButton");
    ASSERT_TRUE(train->go) << errors();

    // The corners are crossings: it loads in the core and finds no path to the station.
    Component *go = hands::namedIn(trainWindow, "GoButton");
    ASSERT_NE(go, nullptr);
    ASSERT_GE(hands::waitUntil([&] { return train->status == TRAIN_STATUS_NO_PATH; }, 3000), 0)
        << "status " << train->status << ", phase " << train->phase;
    EXPECT_EQ(hands::textOf(go).rfind("No path to ", 0), 0u) << hands::textOf(go);
    // Hovering the Go button shows the track its path search went over: the side through the
    // core, in yellow, out to the crossings at its ends.
    std::vector<Point> explored;
    hands::bringIntoView(float(p.cx) + 2.0f, float(p.coreRow) + 0.5f);
    // The pointer left on the map (the click on Go leaves it there when the view needs no pan).
    hands::move(hands::freeMapPoint());
    hands::wait(1);
    EXPECT_EQ(reinterpret_cast<Button *>(go)->clickData[1], 0u) << "the marker shows with no hover";
    for (int32_t x = x0; x <= x1; x++)
        if (x < p.cx || x >= p.cx + CT_CORE_SIZE) explored.push_back(onGround(float(x) + 0.5f, float(p.coreRow) + 0.5f));
    size_t yellowBefore = pixelsNear(hands::grab(), explored, 5, yellow);
    std::string why;
    Point onGo = hands::visiblePoint(go, 0, &why);
    ASSERT_NE(onGo.x, INT32_MIN) << why;
    hands::move(onGo);
    hands::wait(1);
    EXPECT_NE(reinterpret_cast<Button *>(go)->clickData[1], 0u) << "hovering Go makes the path search's marker";
    size_t yellowHovered = pixelsNear(hands::grab(), explored, 5, yellow);
    hands::shoot(picture("4-nopath").c_str());
    EXPECT_GT(yellowHovered, yellowBefore + 200) << "the explored track shows in yellow";
    hands::move(hands::freeMapPoint());
    hands::wait(1);
    EXPECT_EQ(reinterpret_cast<Button *>(go)->clickData[1], 0u) << "the marker goes with the hover";

    // One click in each corner tile near its inner corner lays the curve: the loop closes.
    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr);
    ASSERT_EQ(s->screen->railSettings.mode, uint32_t(RCM_MULTI));
    const float LO = 0.12f, HI = 0.87f;
    clickGround(float(x0) + HI, float(top) + HI);
    clickGround(float(x1) + LO, float(top) + HI);
    clickGround(float(x1) + LO, float(bottom) + LO);
    clickGround(float(x0) + HI, float(bottom) + LO);
    EXPECT_EQ(segments(x0, top), 3u | 32u) << errors();
    EXPECT_EQ(segments(x1, top), 3u | 16u);
    EXPECT_EQ(segments(x1, bottom), 3u | 4u);
    EXPECT_EQ(segments(x0, bottom), 3u | 8u);
    hands::key(hands::KEY_ESCAPE);
    hands::clickNamed("RailConstructionToggleButton");

    // The train finds its path, runs round to the station and unloads. A contract's good
    // completes the contract, for a reputation each time the dock holds its amount; Metal
    // without one the dock, half full, ships (150 units), for one reputation.
    const int32_t reputationBefore = s->state.reputation;
    auto *port = reinterpret_cast<CGVPort *>(dock);
    ASSERT_EQ(port->exported[p.good], 0u);
    ASSERT_GE(hands::waitUntil([&] { return train->status != TRAIN_STATUS_NO_PATH; }, 200), 0)
        << "the closed loop gives the train a path";
    ASSERT_GE(hands::waitUntil([&] { return port->exported[p.good] > 0; }, 6000), 0)
        << "nothing exported; the train's phase " << train->phase << ", status " << train->status << ", order "
        << train->currentOrder << "; the dock holds " << dock->industry->stock[p.good] << " " << errors();
    if (contract) {
        EXPECT_EQ(contract->status, uint32_t(CONTRACT_COMPLETED)) << "the delivery did not meet the contract";
        EXPECT_GT(s->state.reputation, reputationBefore) << "the contract gave no reputation";
    } else {
        EXPECT_EQ(port->exported[GOOD_METAL], 150000u) << "the dock ships half its room for Metal";
        EXPECT_EQ(s->state.reputation, reputationBefore + 1) << "a delivery without a contract gains one reputation";
    }
    hands::bringIntoView(float(station->x) + 2.0f, float(station->y) + 0.5f);
    hands::shoot(picture("5-delivered").c_str());
}

// Seed 20: Ore, Minerals and Produce offered, in the windowed size. Seed 36: "Lumber Export"
// offered, which the core's stock meets. Seed 8: the loop closest round the core and the
// station has its east corner by the station on a slope; one column further east it is level.
INSTANTIATE_TEST_SUITE_P(StartGame, FirstTrainByHand,
                         ::testing::Values(Map{20, 1024, 680, nullptr, false}, Map{36, 1280, 800, "Lumber Export", false},
                                           Map{8, 1280, 800, nullptr, true}),
                         mapName);

}  // namespace firsttrain
}  // namespace
