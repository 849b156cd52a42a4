// Determinism of trains: two scenes fed the same actions agree every step, and a game saved
// part way and loaded runs on exactly like the uninterrupted one.
#include <algorithm>

#include "tests/vehicles/TrainTestKit.h"

using tk::TrainTest;

namespace {

constexpr uint32_t LINES = 45, TRAINS = 50;

// 45 small loops in a grid, each with its depot and two stations, clear of the docks and the
// town; one train a loop, two on the first five (which then wait for each other's bookings),
// with a mix of engines; all of them sent out.
void buildWorld() {
    const uint32_t engines[5] = {RVT_MAMUT, RVT_KOBOLD, RVT_SKUGG, RVT_DODO, RVT_SPINGARU};
    CGVMap *map = &cgvScene->map;
    // Fifty places in a grid; the loops take the first 45 clear of the docks and the town.
    auto clear = [&](int32_t x0, int32_t y0) {
        if (x0 + 21 >= map->width || y0 + 8 >= map->height) return false;
        for (int32_t y = y0 - 3; y <= y0 + 11; y++)
            for (int32_t x = x0 - 3; x <= x0 + 24; x++)
                if (x >= 0 && y >= 0 && x < map->width && y < map->height && map->owners[y][x]) return false;
        return true;
    };
    uint32_t k = 0;
    for (uint32_t place = 0; place < 50 && k < LINES; place++) {
        int32_t x0 = 2 + int32_t(place % 5) * 24, y0 = 2 + int32_t(place / 5) * 12;
        if (!clear(x0, y0)) continue;
        tk::Line l = tk::line(x0, y0, nullptr, 21, 8);
        l.depot->d.s.industry->stock[GOOD_FUEL] = 20000000;
        for (uint32_t i = 0; i < (k < 5 ? 2u : 1u); i++) {
            Train *t = tk::trainIn(l.depot, {engines[(k + i) % 5], RVT_FLATCAR, RVT_HOPPER_SMALL});
            trainInsertOrder(t, 0, (i % 2) ? &l.b->s : &l.a->s, 1);
            trainInsertOrder(t, 1, (i % 2) ? &l.a->s : &l.b->s, 2);
            t->go = 1;
        }
        k++;
    }
    ASSERT_EQ(k, LINES) << "room for every loop";
}

Train *trainAt(CGVScene *s, uint32_t i) { return static_cast<Train *>(s->map.trains.data[i].p); }

// The same actions at the same steps: stop and restart a train, send one home, turn one,
// add and delete orders.
void act(CGVScene *s, uint32_t step) {
    uint32_t n = s->map.trains.count;
    Train *t = trainAt(s, (step / 97) % n);
    switch (step % 997) {
    case 100: t->go = !t->go; break;
    case 300: if (t->phase == TRAIN_PHASE_STOPPED) t->turn = 1; break;
    case 500: t->mode = 1; break;
    case 700:
        if (trainOrderCount(t)) trainInsertOrderRecord(t, 1, trainGetOrder(t, 0));
        t->go = 1;
        break;
    case 900: if (trainOrderCount(t) > 2) trainDeleteOrder(t, 2, false); break;
    default: break;
    }
}

void stepWith(CGVScene *s, uint32_t step) {
    CGVScene *running = cgvScene;
    cgvScene = s;
    act(s, step);
    sceneStep(s);
    cgvScene = running;
}

}  // namespace

TEST_F(TrainTest, TwoScenesInLockstepAgreeEveryStep) {
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        game();
        buildWorld();
    }
    ASSERT_EQ(a->map.trains.count, TRAINS);
    uint32_t firstDiff = ~0u;
    std::vector<bool> moved(TRAINS);
    for (uint32_t step = 0; step < 10000; step++) {
        stepWith(a, step);
        stepWith(b, step);
        if (cgvStateHash(a) != cgvStateHash(b) && firstDiff == ~0u) firstDiff = step;
        for (uint32_t i = 0; i < TRAINS; i++)
            if (trainAt(a, i)->speed) moved[i] = true;
    }
    EXPECT_EQ(firstDiff, ~0u);
    EXPECT_EQ(std::count(moved.begin(), moved.end(), true), TRAINS) << "every train ran";
    end(b);
    cgvScene = a;
    dispose(&a->disposable);
}

TEST_F(TrainTest, SavedAtStepKAndLoadedEqualsTheUninterruptedRun) {
    game();
    CGVScene *a = cgvScene;
    buildWorld();
    const uint32_t K = 2500, N = 6000;
    for (uint32_t step = 0; step < K; step++) stepWith(a, step);
    std::vector<uint8_t> bytes = saveOf(a);
    CGVScene *b = loadInto(sceneSpareRecord(), bytes);
    ASSERT_EQ(cgvStateHash(b), cgvStateHash(a));
    for (uint32_t step = K; step < N; step++) {
        stepWith(a, step);
        stepWith(b, step);
        if (step % 250 == 0) {
            ASSERT_EQ(cgvStateHash(a), cgvStateHash(b)) << step;
        }
    }
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    end(b);
    cgvScene = a;
    dispose(&a->disposable);
}
