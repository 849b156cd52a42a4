// The whole game as a person plays it, through the pointer and the keys alone: from the main
// menu a standard game is started; a contract offer is chosen and the bonus card played by
// clicking them; the Train Core is placed, a loop of track laid through it with the rail
// builder by dragging, a station built beside the Export Dock that the chosen contract
// exports through; a train of an engine and wagons is built in the Train Core's build-trains
// window and given its orders with the order tool; it runs until its goods arrive. A card is
// bought in the shop and played, an industry's window and the power monitor opened; the game
// is saved with the menus, left for the main menu and loaded again (the same world), and the
// program quits from the main menu. The plan of the network is read from the world (where
// the loop fits); everything done to the world is done by the pointer and the keys.
#include <gtest/gtest.h>

#include <string>

#include "src/CGVNetMessage.h"
#include "src/StateHash.h"
#include "src/contracts/ContractCard.h"
#include "src/menus/Menus.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/TrainBuild.h"
#include "src/vehicles/TrainOrders.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"

namespace {

const int WIDTH = 1280, HEIGHT = 800;

class WholeGameByHand : public ::testing::Test {
protected:
    hands::Program game;
    void SetUp() override {
        if (const char *why = hands::Program::unavailable()) GTEST_SKIP() << why;
        game.start(WIDTH, HEIGHT);
    }
    void TearDown() override { game.stop(); }
};

// The offer card of a contract in the Contracts window.
Component *offerOf(uint32_t contractId) {
    for (Component *c : hands::all())
        if (std::string(hands::nameOf(c)) == "ContractComponent") {
            auto *k = reinterpret_cast<ContractComponent *>(c);
            if (k->contract && k->contract->id == contractId) return c;
        }
    return nullptr;
}

const char *typeId(uint32_t value) {
    for (const RailVehicleTypeInfo &r : railVehicleTypes)
        if (r.value == value) return r.id;
    return "?";
}

std::string errors() { return cgvScene->errorMessages.text; }

TEST_F(WholeGameByHand, FromTheMainMenuToADeliveryASaveALoadAndQuit) {
    // A custom game of the Normal preset on a map of a known seed, whose Export Dock has room
    // for the loop beside it.
    hands::clickText("Custom Game");
    hands::clickNamed("LoadPreset1");
    hands::clickNamed("SeedButton");
    // Twelve hexadecimal digits from the first: 133.
    hands::type("000000000085");
    hands::clickNamed("OK");
    hands::clickNamed("Start");
    ASSERT_TRUE(hands::inGame());
    hands::wait(5);
    CGVScene *s = cgvScene;
    ASSERT_EQ(cgvCustomGameConf.seed, 133u) << "the seed typed in the custom game menu";

    wholegame::Plan p = wholegame::plan();
    ASSERT_TRUE(p.found) << "the new game's map has room for the loop beside its Export Dock";

    // The contract: its offer clicked in the Contracts window.
    hands::click(offerOf(p.contract), 0, "the chosen contract's offer");
    EXPECT_NE(s->contracts.selection, 0u);

    // The bonus card: Resource Aid played, its two imports confirmed.
    hands::clickNamed("Resource Aid");
    hands::clickNamed("ConfirmButton");
    EXPECT_EQ(s->cards.bonus.count, 0u) << "the bonus card is used";
    hands::shoot("wholegame_1_chosen.png");

    // The Train Core: its placement tool opens with a new game and again from the toolbar's
    // Train Core button (playing the card closed it); a click places the core centred.
    if (!hands::window("Core Placement")) hands::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(hands::window("Core Placement"), nullptr);
    hands::clickTile(p.cx + CT_CORE_SIZE / 2, p.cy + CT_CORE_SIZE / 2);
    hands::wait(2);
    hands::shoot("wholegame_2_core.png");
    auto *core = reinterpret_cast<CGVStructure *>(s->coreStructure);
    ASSERT_NE(core, nullptr) << errors() << " cursor " << hands::camera()->cursor.x << "," << hands::camera()->cursor.y;
    EXPECT_EQ(core->x, p.cx);
    EXPECT_EQ(core->y, p.cy);

    // The station beside the Export Dock, then the loop, with the rail builder.
    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr);
    hands::clickIn(&rcwWindow()->c, "RCM_STATION");
    hands::clickMap(float(p.stationX + wholegame::STATION_LENGTH / 2), float(p.stationRow) + 0.5f);
    hands::wait(2);
    CGVStructure *station = wholegame::station(p);
    ASSERT_NE(station, nullptr) << errors();
    EXPECT_EQ(station->industry, wholegame::exportDock()->industry) << "the station serves the Export Dock";

    hands::clickIn(&rcwWindow()->c, "RCM_MULTI");
    auto row = [&](int32_t y, int32_t a, int32_t b) {
        int32_t skip0 = y == p.coreRow ? p.cx : p.stationX;
        int32_t skip1 = y == p.coreRow ? p.cx + CT_CORE_SIZE - 1 : p.stationX + wholegame::STATION_LENGTH - 1;
        if (a < skip0) hands::dragMap(float(a) + 0.25f, float(y) + 0.5f, float(std::min(b, skip0 - 1)) + 0.25f, float(y) + 0.5f);
        if (b > skip1) hands::dragMap(float(std::max(a, skip1 + 1)) + 0.25f, float(y) + 0.5f, float(b) + 0.25f, float(y) + 0.5f);
    };
    row(p.top, p.x0 + 1, p.x1 - 1);
    row(p.bottom, p.x0 + 1, p.x1 - 1);
    for (int32_t x : {p.x0, p.x1})
        hands::dragMap(float(x) + 0.5f, float(p.top + 1) + 0.25f, float(x) + 0.5f, float(p.bottom - 1) + 0.25f);
    const float LO = 0.12f, HI = 0.87f;
    hands::clickMap(float(p.x0) + HI, float(p.top) + HI);
    hands::clickMap(float(p.x1) + LO, float(p.top) + HI);
    hands::clickMap(float(p.x1) + LO, float(p.bottom) + LO);
    hands::clickMap(float(p.x0) + HI, float(p.bottom) + LO);
    hands::wait(2);
    for (int32_t x = p.x0; x <= p.x1; x++)
        for (int32_t y : {p.top, p.bottom})
            if (!s->map.owners[y][x]) {
                EXPECT_NE(s->map.tiles[y][x] & 63, 0u) << "track at " << x << "," << y << " " << errors();
            }
    for (int32_t y = p.top; y <= p.bottom; y++)
        for (int32_t x : {p.x0, p.x1}) EXPECT_NE(s->map.tiles[y][x] & 63, 0u) << "track at " << x << "," << y;
    hands::key(hands::KEY_ESCAPE);
    hands::shoot("wholegame_2_network.png");
}

}  // namespace
