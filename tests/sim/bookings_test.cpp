// The booking bits in front of the reservation grid in a running world: trains booking and
// releasing as they drive, track cut under booked trains, a saved game loaded into a fresh
// scene (whose trains book the grid anew), trains disposed. Every tile's bit must be its
// cell's throughout, and the loaded world's bits the saved one's.
#include <string>
#include <vector>

#include "src/StateHash.h"
#include "src/SceneScreen.h"
#include "testkit/MapTestKit.h"
#include "testkit/SceneTestKit.h"
#include "tests/sim/SimTestKit.h"

namespace {

constexpr uint16_t SIZE = 64;  // the Train Core and three lines

using simkit::in;

class Bookings : public simkit::SimTest {};

std::vector<std::string> faultsOf(CGVScene *s) { return mk::bookingBitFaults(&s->map.paths); }

}  // namespace

TEST_F(Bookings, TheBitsFollowARunningWorldItsLoadedCopyAndItsTrainsDisposal) {
    CGVScene *a = cgvScene;
    benchworld::newGame(SIZE, 11);
    benchworld::World w = benchworld::build(9);
    ASSERT_FALSE(w.lines.empty());
    uint32_t mostBooked = 0;
    for (int i = 0; i < 400; i++) {
        sceneStep(a);
        if (i % 20 == 0) {
            ASSERT_EQ(faultsOf(a), std::vector<std::string>{}) << "step " << i;
            mostBooked = std::max(mostBooked, mk::bookedTiles(&a->map.paths));
        }
    }
    ASSERT_GT(mostBooked, 9u) << "the trains book track as they drive";

    // Track cut under a booked tile of the first loop: the trains booked there cut their paths.
    const CGVPaths *grid = &a->map.paths;
    int32_t cutX = -1, cutY = -1;
    for (int32_t y = 0; y < SIZE && cutX < 0; y++)
        for (int32_t x = 0; x < SIZE && cutX < 0; x++)
            if (cgvPathsBooked(grid, x, y) && !a->map.owners[y][x]) cutX = x, cutY = y;
    ASSERT_GE(cutX, 0);
    uint32_t word = a->map.tiles[cutY][cutX];
    cgvMapSetTile(&a->map, cutX, cutY, 0);
    EXPECT_EQ(faultsOf(a), std::vector<std::string>{}) << "right after the cut";
    for (int i = 0; i < 60; i++) sceneStep(a);
    cgvMapSetTile(&a->map, cutX, cutY, word);
    for (int i = 0; i < 60; i++) sceneStep(a);
    ASSERT_EQ(faultsOf(a), std::vector<std::string>{}) << "after the cut and its mending";

    // The loaded game books its grid from its trains' paths: the same bits as the saved one.
    CGVScene *b = scenekit::loadedCopy(a);
    EXPECT_EQ(faultsOf(b), std::vector<std::string>{});
    uint32_t differing = 0;
    for (int32_t y = 0; y < SIZE; y++)
        for (int32_t x = 0; x < SIZE; x++)
            differing += cgvPathsBooked(&a->map.paths, x, y) != cgvPathsBooked(&b->map.paths, x, y);
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(mk::bookedTiles(&b->map.paths), 0u);
    scenekit::stepAlike(a, b, 4, 50);
    EXPECT_EQ(faultsOf(a), std::vector<std::string>{});
    EXPECT_EQ(faultsOf(b), std::vector<std::string>{});

    // Trains disposed take their bookings with them: every other one, then the rest.
    in(b, [&] {
        for (int pass = 0; pass < 2; pass++) {
            std::vector<Train *> going;
            for (uint32_t i = pass == 0 ? 1 : 0; i < b->map.trains.count; i += 2 - pass)
                going.push_back(static_cast<Train *>(b->map.trains.data[i].p));
            ASSERT_FALSE(going.empty());
            for (Train *t : going) dispose(&t->d);
            EXPECT_EQ(faultsOf(b), std::vector<std::string>{}) << "pass " << pass;
            for (int i = 0; i < 30; i++) sceneStep(b);
            EXPECT_EQ(faultsOf(b), std::vector<std::string>{}) << "pass " << pass;
        }
        EXPECT_EQ(mk::bookedTiles(&b->map.paths), 0u) << "no train, no booking";
        dispose(&b->disposable);
    });
    cgvScene = a;
    dispose(&a->disposable);
}
