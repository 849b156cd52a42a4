// The rail builder's structures placed on track that a running train has booked ahead of it:
// a turntable (each way it can face, connected or not), a station, a signal of each kind, the
// track converted, the tile demolished. Each change makes the train cut its path there and
// plan anew at once, and a search that meets a depot's ground looks for the depot that owns
// it: a turntable whose tile changed before the turntable owned it raised 0x20000 "Missing
// depot" and ended the game. Whatever the tool's check lets through is built, nothing raises,
// the world runs on, and its saves load and run on alike.
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/tool/Destruction.h"
#include "src/tool/RailConstruction.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetRBTurntable, KIV_STRUCT_NetRBTrainStation, KIV_STRUCT_NetRBPlaceSignal,
    KIV_STRUCT_NetRBConvert, KIV_STRUCT_NetDestroy;

namespace {

// The builds, each on the tile at (x, y).
struct Build {
    const char *what;
    uint32_t traits;  // of the structure that owns the tile once built (0: none)
    void (*issue)(int32_t x, int32_t y);
};

template <uint8_t DIR, bool CONNECT>
void turntable(int32_t x, int32_t y) {
    NetRBTurntable a{Point{x, y}, DIR, CONNECT};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBTurntable, &a);
}

// A station of one tile along the track (across x when the track runs along y).
void station(int32_t x, int32_t y) {
    const bool alongY = (cgvScene->map.tiles[y][x] & 0x3F) == 0x02;
    NetRBTrainStation a{CGVCursor{x, y, 32768, 32768}, 0, 1, alongY, true, true};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBTrainStation, &a);
}

template <bool BACK_TRAVERSABLE>
void signal(int32_t x, int32_t y) {
    NetRBPlaceSignal a{CGVCursor{x, y, 32768, 32768}, false, BACK_TRAVERSABLE};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBPlaceSignal, &a);
}

void convert(int32_t x, int32_t y) {
    NetRBConvert a{Point{x, y}, Point{x, y}, true, false, true};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBConvert, &a);
}

void demolish(int32_t x, int32_t y) {
    NetDestroy a{CGVCursor{x, y, 0, 0}, CGVCursor{x, y, 0, 0}};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetDestroy, &a);
}

const Build BUILDS[] = {
    {"a turntable facing +x", CGV_TRAITS_TURNTABLE, turntable<0, false>},
    {"a turntable facing -y", CGV_TRAITS_TURNTABLE, turntable<1, false>},
    {"a turntable facing -x", CGV_TRAITS_TURNTABLE, turntable<2, false>},
    {"a turntable facing +y", CGV_TRAITS_TURNTABLE, turntable<3, false>},
    {"a connected turntable facing +x", CGV_TRAITS_TURNTABLE, turntable<0, true>},
    {"a connected turntable facing -x", CGV_TRAITS_TURNTABLE, turntable<2, true>},
    {"a station", CGV_TRAITS_TRAIN_STATION, station},
    {"a one-way signal", CGV_TRAITS_SIGNAL, signal<false>},
    {"a back-traversable signal", CGV_TRAITS_SIGNAL, signal<true>},
    {"the track converted", 0, convert},
    {"the tile demolished", 0, demolish},
};
constexpr size_t KINDS = sizeof BUILDS / sizeof BUILDS[0];

class BuiltOver : public simkit::PopupTest {};

// A tile of plain straight track, no structure on it, that the train has booked ahead of the
// step its head is on (the k-th such step, counted from the last one back), or false.
bool bookedAhead(Train *t, uint32_t k, int32_t *x, int32_t *y) {
    if (!t->path || t->depot || t->phase != TRAIN_PHASE_RUNNING) return false;
    const uint32_t head = cgvPathStepAt(t->path, t->head, 0);
    const CGVMap *map = &t->scene->map;
    for (uint32_t i = t->path->reservedEnd; i-- > head + 1;) {
        const CGVPathStep *s = cgvPathGetStep(t->path, i);
        const uint32_t pieces = map->tiles[s->y][s->x] & 0x3F;
        if (s->kind || map->owners[s->y][s->x] || (pieces != 0x01 && pieces != 0x02)) continue;
        if (k-- == 0) {
            *x = s->x;
            *y = s->y;
            return true;
        }
    }
    return false;
}

}  // namespace

// On the benchmark's busy railway, every 40 steps: each build on a booked tile ahead of each
// running train, in a copy of the game, until each has been built over booked track three times.
TEST_F(BuiltOver, StructuresOnTrackARunningTrainHasBookedAreBuiltAndTheGameRunsOn) {
    benchworld::newGame(128, 2, false, 48);
    benchworld::World w = benchworld::build(12);
    ASSERT_FALSE(w.lines.empty());
    benchworld::fillCoreStock();
    std::vector<uint8_t> game = scenekit::saveBytes();
    dispose(&cgvScene->disposable);
    size_t built[KINDS] = {};
    auto allBuilt = [&] {
        for (size_t n : built)
            if (n < 3) return false;
        return true;
    };
    for (uint32_t moment = 0; moment < 40 && !allBuilt(); moment++) {
        // The game 40 steps on, and where its running trains have booked track ahead of them.
        scenekit::loadBytes(game);
        for (uint32_t i = 0; i < 40; i++) sceneStep(cgvScene);
        game = scenekit::saveBytes();
        std::vector<std::pair<int32_t, int32_t>> tiles[3];
        for (uint32_t n = 0; n < cgvScene->map.trains.count; n++)
            for (uint32_t k = 0; k < 3; k++) {
                int32_t x, y;
                if (bookedAhead(static_cast<Train *>(cgvScene->map.trains.data[n].p), k, &x, &y))
                    tiles[k].push_back({x, y});
            }
        const uint64_t steps = cgvScene->clock.steps;
        dispose(&cgvScene->disposable);
        for (size_t kind = 0; kind < KINDS; kind++)
            for (auto [x, y] : tiles[kind % 3]) {
                if (built[kind] >= 3) break;
                SCOPED_TRACE(std::string(BUILDS[kind].what) + " at " + std::to_string(x) + " " + std::to_string(y) +
                             ", step " + std::to_string(steps));
                scenekit::loadBytes(game);
                const uint32_t before = cgvScene->map.tiles[y][x];
                popups().clear();
                Failure f = failureOf([&] {
                    BUILDS[kind].issue(x, y);
                    for (uint32_t k = 0; k < 30; k++) sceneStep(cgvScene);
                });
                EXPECT_FALSE(f.raised) << f.message;
                for (const std::string &p : popups()) ADD_FAILURE() << "refused: " << p;
                const CGVStructure *owner = cgvScene->map.owners[y][x];
                const bool made = BUILDS[kind].traits ? owner && owner->flags == BUILDS[kind].traits
                                                      : cgvScene->map.tiles[y][x] != before;
                if (made && !f.raised) {
                    built[kind]++;
                    savesAndLoadsAlike("built");
                }
                dispose(&cgvScene->disposable);
                if (HasFailure()) return;
            }
    }
    for (size_t kind = 0; kind < KINDS; kind++) EXPECT_GE(built[kind], 1u) << BUILDS[kind].what;
}
