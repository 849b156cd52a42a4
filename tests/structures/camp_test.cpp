// The logging camp: work by Food and Fuel, the reach, the largest tree first and the
// spared ones, the Logs space, the tree-size action and its lookup, and the record saved,
// loaded and stepped like the uninterrupted run.
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Window.h"
#include "src/res/NameGen.h"
#include "src/gui/ScrollPane.h"
#include "testkit/PanelKit.h"
#include "src/structures/LoggingCamp.h"
#include "src/structures/Production.h"
#include "testkit/StructureTestKit.h"
#include "src/SceneScreen.h"

using structurekit::VORN_SRC;

namespace {


class CampTest : public structurekit::NamedKindTest {};

CGVLoggingCamp *newCamp(int32_t x, int32_t y) {
    return loggingCampNewL(__func__, "tests", __LINE__, cgvScene, x, y, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
}

void tree(int32_t x, int32_t y, uint32_t size) { cgvMapSetTile(&cgvScene->map, x, y, 0x00800000u | size); }

// Steps until the work reaches 600 and returns how many it took.
int stepsToFell(CGVLoggingCamp *c, int32_t food, int32_t fuel) {
    CGVIndustry *in = c->s.industry;
    c->work = 0;
    c->cooldown = 0;
    in->boostCounter = 0;
    in->stock[GOOD_FOOD] = food;
    in->stock[GOOD_FUEL] = fuel;
    int n = 0;
    while (c->work < 600 && n < 1000) {
        lcStep(c);
        n++;
    }
    return n;
}

}  // namespace

TEST_F(CampTest, WorkFellsTheLargestTreeInReach) {
    game();
    CGVLoggingCamp *c = newCamp(40, 40);
    CGVIndustry *in = c->s.industry;
    EXPECT_EQ(c->cooldown, 600);
    EXPECT_EQ(c->minimumTreeSize, 100);
    // 600 steps without Fuel or Food, 100 with Fuel, 60 boosted, 12 boosted with Fuel.
    CGVMap *map = &cgvScene->map;
    for (int32_t y = 0; y < map->height; y++)
        for (int32_t x = 0; x < map->width; x++)
            if (((map->tiles[y][x] >> 16) & 0xFF) == 0x80) map->tiles[y][x] = 0;
    EXPECT_EQ(stepsToFell(c, 0, 0), 600);
    EXPECT_EQ(stepsToFell(c, 0, 1000), 100);
    EXPECT_EQ(stepsToFell(c, 100, 0), 60);
    EXPECT_EQ(stepsToFell(c, 100, 1000), 12);
    // No tree at all: wait 600 steps.
    c->work = 600;
    c->cooldown = 0;
    in->stock[GOOD_FOOD] = 0;
    in->stock[GOOD_FUEL] = 0;
    lcStep(c);
    EXPECT_EQ(c->cooldown, 600);
    // Reach 10 without Food or Fuel: a tree 11 tiles right of the camp is out of reach, one
    // 10 tiles right in; two of the same size: the first row wins.
    tree(40 + 3 + 10, 41, 150);  // column 53: beyond 40 + 3 + 10 - 1
    tree(40 + 3 + 9, 42, 120);
    tree(41, 35, 120);
    c->cooldown = 0;
    c->work = 600;
    lcStep(c);
    EXPECT_EQ(in->stock[GOOD_LOGS], 120 * 96);
    EXPECT_EQ(map->tiles[35][41], 0u);
    EXPECT_EQ(cgvScene->state.treesCut, 1u);  // the scene counts every tree felled
    EXPECT_EQ(map->tiles[42][52], 0x00800000u | 120);
    EXPECT_EQ(c->work, 0);
    // With Fuel the reach grows to 15 and the size 150 tree is felled first.
    in->stock[GOOD_FUEL] = 5;
    c->work = 600;
    lcStep(c);
    EXPECT_EQ(in->stock[GOOD_LOGS], 270 * 96);
    EXPECT_EQ(cgvScene->state.treesCut, 2u);
    // Trees below the minimum are spared; the camp then waits.
    map->tiles[42][52] = 0;
    tree(45, 45, 99);
    c->work = 600;
    lcStep(c);
    EXPECT_EQ(c->cooldown, 600);
    EXPECT_EQ(map->tiles[45][45], 0x00800000u | 99);
    EXPECT_EQ(cgvScene->state.treesCut, 2u);  // spared trees do not count
    // Not enough Logs space: nothing felled, the search repeats next step.
    tree(44, 44, 200);
    in->stock[GOOD_LOGS] = in->capacity[GOOD_LOGS] - 19199;
    c->cooldown = 0;
    c->work = 600;
    lcStep(c);
    EXPECT_EQ(c->cooldown, 0);
    EXPECT_EQ(c->work, 600);
    EXPECT_EQ(map->tiles[44][44], 0x00800000u | 200);
    in->stock[GOOD_LOGS] -= 1;
    lcStep(c);
    EXPECT_EQ(in->stock[GOOD_LOGS], in->capacity[GOOD_LOGS]);
    EXPECT_EQ(cgvScene->state.treesCut, 3u);
    dispose(&cgvScene->disposable);
}

TEST_F(CampTest, TreeSizeActionLooksTheCampUp) {
    game();
    CGVLoggingCamp *c = newCamp(10, 10);
    NetLCTreeSz set{c->s.id, 200};
    netLCTreeSz(cgvScene, &set);
    EXPECT_EQ(c->minimumTreeSize, 200);
    // A missing ID is the lookup's exception, not a read of nothing.
    NetLCTreeSz missing{c->s.id + 100, 50};
    Failure f = failureOf([&] { netLCTreeSz(cgvScene, &missing); });
    EXPECT_EQ(f.type, 0x400u);
    EXPECT_EQ(f.message, "The structure no longer exists.");
    // Another kind of structure is left alone.
    structurekit::TestMill *mill = structurekit::testMillNew(30, 30);
    NetLCTreeSz other{mill->s.id, 50};
    f = failureOf([&] { netLCTreeSz(cgvScene, &other); });
    EXPECT_FALSE(f.raised);
    EXPECT_EQ(c->minimumTreeSize, 200);
    dispose(&cgvScene->disposable);
}

TEST_F(CampTest, SavedLoadedAndSteppedEqualsTheUninterruptedRun) {
    game();
    CGVScene *a = cgvScene;
    CGVLoggingCamp *c = newCamp(40, 40);
    c->cooldown = 3;
    c->minimumTreeSize = 40;
    c->s.industry->stock[GOOD_FUEL] = 300;
    c->s.industry->stock[GOOD_FOOD] = 10;
    for (int k = 0; k < 6; k++) tree(36 + k, 38, 50 + 10 * uint32_t(k));
    for (int i = 0; i < 7; i++) sceneStep(a);
    CGVScene *b = scenekit::loadedCopy(a);
    auto *back = reinterpret_cast<CGVLoggingCamp *>(b->map.owners[41][41]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->work, c->work);
    EXPECT_EQ(back->minimumTreeSize, 40);
    scenekit::stepAlike(a, b, 4, 9);
    EXPECT_GT(c->s.industry->stock[GOOD_LOGS], 0);
    EXPECT_GT(b->state.treesCut, 0u);
    // The camp's own fields show in the hash.
    cgvScene = b;
    uint64_t before = cgvStateHash(b);
    back->minimumTreeSize++;
    EXPECT_NE(cgvStateHash(b), before);
    back->minimumTreeSize--;
    back->cooldown++;
    EXPECT_NE(cgvStateHash(b), before);
    back->cooldown--;
    b->state.treesCut++;
    EXPECT_NE(cgvStateHash(b), before);
    // A version 0 record keeps the default size; version 2 is refused.
    uint32_t old[4] = {0, 10, 10, 5u | 7u << 16};
    InputStream s = memoryInputStream(sizeof old, old);
    auto *v0 = reinterpret_cast<CGVLoggingCamp *>(loggingCampRead(cgvScene, &s, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene)));
    EXPECT_EQ(v0->minimumTreeSize, 100);
    EXPECT_EQ(v0->work, 5);
    EXPECT_EQ(v0->cooldown, 7);
    old[0] = 2;
    Failure f = failureOf([&] {
        InputStream s2 = memoryInputStream(sizeof old, old);
        loggingCampRead(cgvScene, &s2, nullptr);
    });
    EXPECT_EQ(f.message, "Unsupported version 2");
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

// The camp's window: its select slot opens one window (a second select raises it), whose
// slider sends the tree-size action that the camp then holds, kept to 32..250; the window
// forgets itself on the industry when it closes and goes with the camp.
TEST_F(CampTest, WindowSendsTheTreeSizeAndGoesWithTheCamp) {
    game();
    // A new game may open windows of its own (the bonus cards).
    const uint32_t opened = cgvScene->screen->desktop.windows.count;
    CGVLoggingCamp *c = newCamp(20, 20);
    CGVIndustry *in = c->s.industry;
    ASSERT_EQ(c->s.select, lcSelect);
    c->s.select(&c->s);
    ASSERT_NE(in->window, nullptr);
    Disposable *window = in->window;
    c->s.select(&c->s);
    EXPECT_EQ(in->window, window) << "raised, not opened twice";

    // After the view: the tree size, its slider and the help text; the Dismantle button last.
    auto *w = reinterpret_cast<Window *>(window);
    ASSERT_GE(barCount(&w->column), 6u);
    EXPECT_EQ(vsGet(reinterpret_cast<Label *>(barGet(&w->column, 2))->text), std::string("Preserve trees under size: 100"));
    auto *slider = reinterpret_cast<Scroller *>(barGet(&w->column, 3));
    ASSERT_STREQ(slider->c.d.name, "TreeSizeSlider");
    EXPECT_EQ(vsGet(slider->position.source), 100);
    Component *last = barGet(&w->column, barCount(&w->column) - 1);
    EXPECT_STREQ(last->d.name, "DismantleButton");
    // Moving the slider sends the action (offline it runs at once); the slider holds the value.
    slider->position.set(slider, 108);
    EXPECT_EQ(c->minimumTreeSize, 108);
    EXPECT_EQ(vsGet(slider->position.source), 108);
    slider->position.set(slider, 10);
    EXPECT_EQ(c->minimumTreeSize, 32);
    slider->position.set(slider, 400);
    EXPECT_EQ(c->minimumTreeSize, 250);
    struct Case {
        int32_t size, step, want;
    } cases[] = {{100, 8, 108}, {36, -8, 32}, {32, -8, 32}, {246, 8, 250}, {250, 8, 250}, {INT32_MIN, -8, 32}};
    for (const Case &k : cases) EXPECT_EQ(lcTreeSizeStep(k.size, k.step), k.want) << k.size;

    dispose(window);
    EXPECT_EQ(in->window, nullptr);
    c->s.select(&c->s);
    ASSERT_NE(in->window, nullptr);
    dispose(&c->s.d);  // the window goes with the camp
    EXPECT_EQ(cgvScene->screen->desktop.windows.count, opened);
}
