// A busy railway played by hand where trains have booked their way: the benchmark's railway
// (testkit/BenchWorld.h) with a train of its own that shuttles between its line's farm and its
// turntable, loaded from the Load Game page. A turntable built with the rail builder on plain
// track that a running train has booked ahead of it (the game paused with Space to aim, the
// facing chosen in the options window, the tile clicked) made the train plan anew over a tile
// that held the depot's ground but no depot yet: the raise ("Missing depot") ended the game.
// The shuttle, opened by a click on it while it runs into its turntable and stopped with its
// Go button (or turned with its turn button) a tile short of its path's end, braked on past
// that end, and the game's own load refused every save written meanwhile. Here the turntable
// stands, the game runs on and its quick save loads; every save written while the train
// brakes loads. The shuttle's turntable removed with the rail builder while the shuttle, just
// out of it, still stood on its tile was freed while the shuttle's served order still named it
// (the game's saves then loaded into another world): here that removal is refused with "There
// is a train in the way" until the shuttle is off the tile, and the turntable removed as the
// shuttle comes back into it goes, the shuttle planning anew; every save loads. A game saved
// by an earlier build while the shuttle, stopped by its player, braked on to where it would be
// wholly inside its turntable loads from the Load Game page and runs on.
// BOOKED_TRACK_PICTURES=1 in the environment leaves pictures of the built turntable, of the
// pressed train window and of the refused removal in bookedtrack/ beside the test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "src/Paths.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Turntable.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/Train.h"
#include "testkit/BenchWorld.h"
#include "testkit/FailureKit.h"
#include "testkit/PlayGameKit.h"
#include "testkit/SceneTestKit.h"
#include "testkit/ScreenInputKit.h"

namespace {

namespace fs = std::filesystem;

using BookedTrack = playkit::ProgramTest<1280, 800>;

bool moving(const Train *t) { return t->path && t->phase >= TRAIN_PHASE_RUNNING && t->phase <= TRAIN_PHASE_BRAKING_STOP; }

// Whether the train runs on a path that ends in the depot.
bool comingInto(Train *t, const CGVDepot *depot) { return moving(t) && trainDepotAtPathEnd(cgvScene, t->path) == depot; }

// The benchmark's railway with a shuttle of an engine and two wagons in the first line's
// turntable (to the farm's station, then back into the turntable), the Train Core's stock
// full, run headless in the spare scene record while the main menu shows until the shuttle
// is on its way into its turntable three tiles short of it, and written to the user's saves
// as "railway". The shuttle's ID and its turntable's place.
struct Railway {
    uint32_t shuttle = 0;
    int32_t turntableX = 0, turntableY = 0;
};
Railway placeRailway() {
    Railway r;
    playkit::writeRailway("railway", 12, [&](benchworld::World &w) {
        if (w.lines.empty()) return;
        const benchworld::Line &line = w.lines[0];
        CGVDepot *depot = &line.turntable->depot;
        r.turntableX = depot->s.x;
        r.turntableY = depot->s.y;
        Train *t = benchworld::shuttle(line, &line.m->s, {RVT_CORNELIUS, RVT_REEFER_SMALL, RVT_TANKER_SMALL});
        benchworld::fillCoreStock();
        for (uint32_t step = 0; step < 8000; step++) {
            sceneStep(cgvScene);
            if (comingInto(t, depot) && t->head + 3 * CGV_PATH_TILE >= cgvPathEnd(t->path)) {
                r.shuttle = t->id;
                break;
            }
        }
    });
    EXPECT_NE(r.shuttle, 0u) << "the shuttle came back towards its turntable";
    return r;
}

// From the main menu: the railway loaded from the Load Game page.
void loadRailway() {
    hands::clickText("Load Game");
    hands::clickNamed("railway");
    hands::clickNamed("Load");
}

// What loading the bytes into a fresh headless scene record raised, "" when it loaded; the
// running game stays the running scene.
std::string loadRefusal(const std::vector<uint8_t> &bytes) {
    static constexpr char VORN_SRC[] = "tests/playgl";
    CGVScene *running = cgvScene, *fresh = sceneSpareRecord();
    cgvScene = fresh;
    Failure f = failureOf([&] {
        sceneWorldInit0(fresh);
        TRY
            InputStream in = memoryInputStream(bytes.size(), bytes.data());
            sceneLoad(fresh, &in);
        CATCH(EX_ANY)
            sceneDisposeRefused(fresh);
            RETHROW();
        END_TRY
    });
    if (!f.raised) dispose(&fresh->disposable);
    cgvScene = running;
    return f.raised ? f.message + (f.cause.empty() ? "" : " (" + f.cause + ")") : "";
}

// F5, then F8: the quick save written and read back by the game itself, which then runs the
// loaded game. Whether the game loaded it (the loaded game runs in the other scene record).
bool quickSaveAndLoad() {
    std::error_code ec;
    fs::remove("saves/quicksave.sav", ec);
    hands::key(hands::keyF(5));
    EXPECT_TRUE(fs::exists("saves/quicksave.sav")) << "F5 writes the quick save";
    CGVScene *before = cgvScene;
    hands::key(hands::keyF(8));
    return hands::inGame() && cgvScene != before;
}

// A tile of plain straight track, no structure on it, that a running train has booked ahead
// of the step its head is on, as far ahead as it has booked; false when no train has.
bool bookedAhead(int32_t *x, int32_t *y, Train **booker) {
    const CGVMap *map = &cgvScene->map;
    for (uint32_t n = 0; n < map->trains.count; n++) {
        auto *t = static_cast<Train *>(map->trains.data[n].p);
        if (!t->path || t->depot || t->phase != TRAIN_PHASE_RUNNING) continue;
        const uint32_t head = cgvPathStepAt(t->path, t->head, 0);
        for (uint32_t i = t->path->reservedEnd; i-- > head + 2;) {
            const CGVPathStep *s = cgvPathGetStep(t->path, i);
            const uint32_t pieces = map->tiles[s->y][s->x] & 0x3F;
            if (s->kind || map->owners[s->y][s->x] || (pieces != 0x01 && pieces != 0x02)) continue;
            *x = s->x;
            *y = s->y;
            *booker = t;
            return true;
        }
    }
    return false;
}

// A tile the train covers and no other train does, nearest its front.
bool tileOfItsOwn(Train *t, float *x, float *y) {
    const AList &trains = cgvScene->map.trains;
    for (uint64_t back = 0; back <= t->length; back += CGV_PATH_TILE / 8) {
        float p[3];
        trainGetPosition(t, t->head - back, p);
        const int32_t tx = int32_t(p[0]), ty = int32_t(p[1]);
        if (!trainCoversTile(t, tx, ty)) continue;
        bool alone = true;
        for (uint32_t i = 0; i < trains.count && alone; i++) {
            auto *other = static_cast<Train *>(trains.data[i].p);
            alone = other == t || !other->path || !trainCoversTile(other, tx, ty);
        }
        if (alone) {
            *x = float(tx) + 0.5f;
            *y = float(ty) + 0.5f;
            return true;
        }
    }
    return false;
}

}  // namespace

// The rail builder's turntable, facing along the track towards the train, clicked onto the
// farthest tile a running train has booked ahead of it, with the game paused to aim.
TEST_F(BookedTrack, ATurntableBuiltOnTrackARunningTrainHasBookedStandsAndTheGameRunsOn) {
    placeRailway();
    if (HasFailure()) return;
    loadRailway();
    ASSERT_TRUE(hands::inGame()) << playkit::errors();
    hands::wait(30);

    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(cgvScene->state.paused, 1) << "Space pauses the game";
    int32_t x = 0, y = 0;
    Train *booker = nullptr;
    ASSERT_TRUE(bookedAhead(&x, &y, &booker)) << "a running train has booked plain track ahead of it";
    const uint32_t pieces = cgvScene->map.tiles[y][x] & 0x3F;
    // Facing the way the train comes from: towards its head along the track.
    float head[3];
    trainGetPosition(booker, booker->head, head);
    const uint8_t dir = pieces == 0x01 ? (head[0] > float(x) + 0.5f ? 0 : 2) : (head[1] > float(y) + 0.5f ? 3 : 1);

    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr) << "the rail builder's window";
    hands::click(hands::namedIn(&rcwWindow()->c, "RCM_TURNTABLE"), 0, "the turntable mode");
    hands::wait(2);
    ASSERT_NE(rbOptionWindow(), nullptr) << "the turntable's options window";
    Component *facing = nullptr;
    for (Component *c : hands::all())
        if (componentIsAncestor(&rbOptionWindow()->c, c) && hands::isLabel(c) &&
            vsGet(reinterpret_cast<Label *>(c)->icons[0].sprite) == &spr.icons.turntable2[dir])
            facing = c;
    hands::click(facing, 0, "the turntable's facing");
    ASSERT_EQ(cgvScene->screen->railSettings.dir, dir);
    hands::clickTile(x, y);
    if (const char *shots = std::getenv("BOOKED_TRACK_PICTURES"); shots && *shots)
        hands::shoot(playkit::picture("bookedtrack", "turntable").c_str());

    const CGVStructure *owner = cgvScene->map.owners[y][x];
    ASSERT_TRUE(owner && owner->flags == CGV_TRAITS_TURNTABLE)
        << "no turntable at " << x << ", " << y << " facing " << int(dir) << ": " << playkit::errors();
    // The game runs on.
    hands::key(hands::KEY_ESCAPE);
    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(cgvScene->state.paused, 0);
    const uint64_t steps = cgvScene->clock.steps;
    hands::wait(120);
    ASSERT_TRUE(hands::inGame());
    EXPECT_GT(cgvScene->clock.steps, steps + 100);
    EXPECT_EQ(loadRefusal(scenekit::saveBytes()), "");
    ASSERT_TRUE(quickSaveAndLoad()) << "the quick save loads";
    owner = cgvScene->map.owners[y][x];
    EXPECT_TRUE(owner && owner->flags == CGV_TRAITS_TURNTABLE) << "the loaded game keeps the turntable";
    hands::wait(60);
    EXPECT_TRUE(hands::inGame());
}

namespace {

// The shuttle's window opened by a click on it, paused a tile or less short of the end of its
// path into its turntable, and the window's button pressed (the Go button stops it, the turn
// button turns it round); the game resumed, and every frame's save loads until the shuttle
// stands (or has turned round), and the game's own quick save after.
void pressWhileComingIn(const char *button) {
    const Railway r = placeRailway();
    if (::testing::Test::HasFailure()) return;
    loadRailway();
    ASSERT_TRUE(hands::inGame()) << playkit::errors();
    Train *t = benchworld::trainWithID(r.shuttle);
    ASSERT_NE(t, nullptr);
    const auto *tt = reinterpret_cast<const Turntable *>(cgvScene->map.owners[r.turntableY][r.turntableX]);
    ASSERT_NE(tt, nullptr);
    const CGVDepot *depot = &tt->depot;
    ASSERT_GE(hands::waitUntil([&] { return comingInto(t, depot) && t->head + CGV_PATH_TILE >= cgvPathEnd(t->path); }, 600), 0)
        << "the shuttle comes within a tile of its path's end, phase " << t->phase;
    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(cgvScene->state.paused, 1);
    ASSERT_TRUE(comingInto(t, depot)) << "still on its way in";
    const uint64_t end = cgvPathEnd(t->path);
    ASSERT_LT(t->head, end) << "short of its path's end";

    float x = 0, y = 0;
    ASSERT_TRUE(tileOfItsOwn(t, &x, &y)) << "the shuttle covers a tile no other train does";
    hands::clickMap(x, y);
    ASSERT_NE(t->window, nullptr) << "a click on the shuttle opens its window";
    const bool stopping = std::string(button) == "GoButton";
    hands::click(hands::namedIn(reinterpret_cast<Component *>(t->window), button), 0, button);
    if (stopping)
        ASSERT_EQ(t->go, 0) << "the Go button stops it";
    else
        ASSERT_EQ(t->turn, 1) << "the turn button turns it round";
    if (const char *shots = std::getenv("BOOKED_TRACK_PICTURES"); shots && *shots)
        hands::shoot(playkit::picture("bookedtrack", button).c_str());

    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(cgvScene->state.paused, 0);
    uint32_t settled = 0, saves = 0;
    bool turning = false;
    for (int frame = 0; frame < 400 && settled < 5; frame++) {
        const std::string refused = loadRefusal(scenekit::saveBytes());
        ASSERT_EQ(refused, "") << "the save " << frame << " frames after the game resumed, the shuttle in phase "
                               << t->phase << ", " << int64_t(end) - int64_t(t->head) << " short of its path's end";
        saves++;
        ASSERT_TRUE(hands::frame());
        turning |= t->phase == TRAIN_PHASE_TURNING;
        const bool done = t->phase != TRAIN_PHASE_TURNING && (stopping ? !moving(t) : turning);
        settled = done ? settled + 1 : 0;
    }
    EXPECT_GE(settled, 5u) << (stopping ? "the shuttle stands" : "the shuttle has turned round") << ", phase " << t->phase;
    EXPECT_GT(saves, 5u);
    ASSERT_TRUE(quickSaveAndLoad()) << "the quick save loads";
    hands::wait(30);
    EXPECT_TRUE(hands::inGame());
}

}  // namespace

TEST_F(BookedTrack, TheShuttleStoppedATileShortOfItsTurntableLeavesSavesThatLoad) { pressWhileComingIn("GoButton"); }

TEST_F(BookedTrack, TheShuttleTurnedATileShortOfItsTurntableLeavesSavesThatLoad) { pressWhileComingIn("TurnButton"); }

namespace {

// The rail builder's window opened from the toolbar, its turntable mode chosen and its removal
// turned on by its toggle.
void railBuilderRemovingTurntables() {
    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr) << "the rail builder's window";
    hands::click(hands::namedIn(&rcwWindow()->c, "RCM_TURNTABLE"), 0, "the turntable mode");
    hands::click(hands::namedIn(&rcwWindow()->c, "RemoveToggleButton"), 0, "the removal toggle");
    ASSERT_EQ(cgvScene->screen->railSettings.removeMode, 1);
}

// Every frame's save loads, for the frames given; the game runs on meanwhile.
void everySaveLoadsFor(int frames, const char *what) {
    for (int frame = 0; frame < frames; frame++) {
        ASSERT_EQ(loadRefusal(scenekit::saveBytes()), "") << "the save " << frame << " frames " << what;
        ASSERT_TRUE(hands::frame());
    }
}

// The turntable's tile clicked with the rail builder removing turntables: the turntable goes,
// and no train names it; then the game, the tool dropped and resumed, runs on the frames given
// with every frame's save loading.
void removeTheTurntableAndRunOn(int32_t x, int32_t y, int frames) {
    hands::clickTile(x, y);
    EXPECT_EQ(cgvScene->map.owners[y][x], nullptr) << "the turntable is removed: " << playkit::errors();
    EXPECT_EQ(benchworld::namedButGone(), "");
    hands::key(hands::KEY_ESCAPE);
    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(cgvScene->state.paused, 0);
    everySaveLoadsFor(frames, "after the removal");
    EXPECT_EQ(benchworld::namedButGone(), "");
}

}  // namespace

// The shuttle just out of its turntable, still on its tile: the rail builder's removal of the
// turntable (its mode, the removal toggle, a click on the turntable, the game paused to aim)
// is refused with the demolition tool's words, and the turntable stands; once the shuttle is
// off the tile the same click removes it, and the game runs on, its saves loading.
TEST_F(BookedTrack, TheTurntableTheShuttleHasJustLeftIsRemovedOnlyOnceTheShuttleIsOffItsTile) {
    const Railway r = placeRailway();
    if (HasFailure()) return;
    loadRailway();
    ASSERT_TRUE(hands::inGame()) << playkit::errors();
    Train *t = benchworld::trainWithID(r.shuttle);
    ASSERT_NE(t, nullptr);
    auto onItsTile = [&] { return t->path && trainCoversTile(t, r.turntableX, r.turntableY) != 0; };
    // In, and on its way out again: on a path that sets off from the turntable, still on its tile.
    auto leaving = [&] {
        if (!moving(t) || t->depot || !onItsTile()) return false;
        const CGVPathStep *first = cgvPathGetStep(t->path, 0);
        return first->x == r.turntableX && first->y == r.turntableY;
    };
    ASSERT_GE(hands::waitUntil(leaving, 1200), 0) << "the shuttle goes in and sets off again";
    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(cgvScene->state.paused, 1);
    railBuilderRemovingTurntables();
    if (HasFatalFailure()) return;
    hands::clickTile(r.turntableX, r.turntableY);
    if (const char *shots = std::getenv("BOOKED_TRACK_PICTURES"); shots && *shots)
        hands::shoot(playkit::picture("bookedtrack", "refused-removal").c_str());
    EXPECT_EQ(playkit::errors(), "There is a train in the way");
    const CGVStructure *owner = cgvScene->map.owners[r.turntableY][r.turntableX];
    ASSERT_TRUE(owner && owner->flags == CGV_TRAITS_TURNTABLE) << "the turntable stands";

    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(cgvScene->state.paused, 0);
    ASSERT_GE(hands::waitUntil([&] { return !onItsTile() && !cgvPathsTrainAt(&cgvScene->map.paths, r.turntableX, r.turntableY); }, 600), 0)
        << "the shuttle gets off the turntable's tile";
    hands::key(hands::KEY_SPACE);
    removeTheTurntableAndRunOn(r.turntableX, r.turntableY, 120);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(quickSaveAndLoad()) << "the quick save loads";
    hands::wait(30);
    EXPECT_TRUE(hands::inGame());
}

// The shuttle on its way into its turntable, short of its tile: the turntable removed with the
// rail builder goes, the shuttle plans anew (its order to the turntable is void), and every
// save loads while it does.
TEST_F(BookedTrack, TheTurntableRemovedAsTheShuttleComesInGoesAndTheShuttlePlansAnew) {
    const Railway r = placeRailway();
    if (HasFailure()) return;
    loadRailway();
    ASSERT_TRUE(hands::inGame()) << playkit::errors();
    Train *t = benchworld::trainWithID(r.shuttle);
    ASSERT_NE(t, nullptr);
    const auto *tt = reinterpret_cast<const Turntable *>(cgvScene->map.owners[r.turntableY][r.turntableX]);
    ASSERT_NE(tt, nullptr);
    const CGVDepot *depot = &tt->depot;
    ASSERT_GE(hands::waitUntil([&] { return comingInto(t, depot) && t->head + 2 * CGV_PATH_TILE >= cgvPathEnd(t->path); }, 600), 0)
        << "the shuttle comes within two tiles of its path's end";
    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(cgvScene->state.paused, 1);
    ASSERT_EQ(trainCoversTile(t, r.turntableX, r.turntableY), 0u) << "short of the turntable's tile";
    railBuilderRemovingTurntables();
    if (HasFatalFailure()) return;
    removeTheTurntableAndRunOn(r.turntableX, r.turntableY, 150);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(moving(t) && t->path && trainDepotAtPathEnd(cgvScene, t->path)) << "it makes for no depot there";
    ASSERT_TRUE(quickSaveAndLoad()) << "the quick save loads";
    hands::wait(30);
    EXPECT_TRUE(hands::inGame());
}

// A game an earlier build saved while the shuttle, stopped by its player, braked on to where
// it would be wholly inside its turntable (that build's brake rule let it), written to the
// user's saves: it loads from the Load Game page, and the game runs on with the shuttle
// standing short of that point; its saves load.
TEST_F(BookedTrack, AGameAnEarlierBuildSavedWithTheShuttleBrakingIntoItsTurntableLoadsAndRunsOn) {
    uint32_t shuttle = 0;
    playkit::writeRailway("railway", 12, [&](benchworld::World &w) {
        if (w.lines.empty()) return;
        const CGVDepot *depot = &w.lines[0].turntable->depot;
        Train *t = benchworld::shuttle(w.lines[0], &w.lines[0].m->s, {RVT_CORNELIUS, RVT_REEFER_SMALL});
        for (uint32_t step = 0; step < 8000 && !shuttle; step++) {
            sceneStep(cgvScene);
            uint64_t inside = 0;
            if (!comingInto(t, depot) || !trainIntoDepot(t, &inside) || t->head >= inside) continue;
            if (t->go && inside - t->head <= CGV_PATH_TILE / 2) {
                t->go = 0;  // the player's stop, half a tile short of that point
            } else if (!t->go && t->phase == TRAIN_PHASE_BRAKING_STOP) {
                // That build's stop: as far as the brake asked, past the inside point.
                t->brakeDistance = uint32_t(inside - t->head + CGV_PATH_TILE / 4);
                shuttle = t->id;
            }
        }
    });
    ASSERT_NE(shuttle, 0u) << "the shuttle braked into its turntable";

    loadRailway();
    ASSERT_TRUE(hands::inGame()) << "the earlier build's game loads: " << playkit::errors();
    Train *t = benchworld::trainWithID(shuttle);
    ASSERT_NE(t, nullptr);
    everySaveLoadsFor(90, "after the load");
    EXPECT_FALSE(moving(t)) << "the shuttle stands";
    ASSERT_TRUE(quickSaveAndLoad()) << "the quick save loads";
    hands::wait(30);
    EXPECT_TRUE(hands::inGame());
}
