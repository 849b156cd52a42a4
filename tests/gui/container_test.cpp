// The containers: Bar, LinearGrid, CardStack, ListContainer, Filler and Separator. Layout
// tables, hit tests, the child list protocol and children that dispose themselves, a sibling
// or the container during the update pass.
#include "testkit/GuiTestKit.h"

#include <functional>

#include "src/gui/Bar.h"
#include "src/gui/CardStack.h"
#include "src/gui/Filler.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/ListContainer.h"

using namespace gk;

// Source tag passed, with __func__ and __LINE__, to each constructor in this file.
static const char CONTAINER_SRC[] = "test/gui/container";

namespace {

// GuiTest supplies the draw record rec, the frame helper and the failure capture used below.
class Containers : public GuiTest {};

// A leaf of a given preferred size.
Filler *leafBox(int32_t w, int32_t h) {
    // Sets the stored preferred size, which the containers read through vsGet when they lay out.
    Filler *f = fillerNewL(__func__, CONTAINER_SRC, __LINE__);
    f->c.preferredSize.value = Dimension{w, h};
    return f;
}

// Packs a component's x, y, w and h so one comparison checks its whole rectangle.
std::vector<int32_t> leafRect(const Component *c) { return {c->x, c->y, c->w, c->h}; }

// ---------------------------------------------------------------- Bar

TEST_F(Containers, EmptyBar) {
    // Insets are left, top, right, bottom: the empty bar's preferred size is 2 + 4 = 6 wide and 3
    // + 5 = 8 high.
    Bar *bar = barNewLH(__func__, CONTAINER_SRC, __LINE__);
    bar->insets = Insets{2, 3, 4, 5};
    Dimension p = vsGet(bar->c.preferredSize);
    EXPECT_EQ(p.w, 6);
    EXPECT_EQ(p.h, 8);
    bar->c.w = 50, bar->c.h = 20;
    // With no children and not opaque, the bar answers null to hit tests. Painting it draws only
    // the background, one primitive.
    EXPECT_EQ(bar->c.componentAt(&bar->c, 10, 10), nullptr);
    bar->c.update(&bar->c, 10, 10);
    bar->background = solidBackground(0xFF0000FF);
    bar->c.paint(&bar->c);
    EXPECT_EQ(rec.primitives.size(), 1u);
    dispose(&bar->c.d);
}

TEST_F(Containers, BarWeightsRowsRoundColumnsTruncate) {
    for (uint8_t vertical = 0; vertical < 2; vertical++) {
        Bar *bar = barNewL(__func__, CONTAINER_SRC, __LINE__, vertical);
        Filler *a = leafBox(0, 0), *b = leafBox(0, 0);
        barAdd(bar, &a->c, 1.0);
        barAdd(bar, &b->c, 3.0);
        bar->c.w = 10, bar->c.h = 10;
        // Weights 1 and 3 split 10 pixels into 2.5 and 7.5. The second child takes what the first
        // leaves, so both sizes still add up to 10.
        barLayout(bar);
        if (!vertical) {
            EXPECT_EQ(leafRect(&a->c), (std::vector<int32_t>{0, 0, 3, 10}));  // 2.5 rounds up
            EXPECT_EQ(leafRect(&b->c), (std::vector<int32_t>{3, 0, 7, 10}));
        } else {
            EXPECT_EQ(leafRect(&a->c), (std::vector<int32_t>{0, 0, 10, 2}));  // 2.5 is truncated
            EXPECT_EQ(leafRect(&b->c), (std::vector<int32_t>{0, 2, 10, 8}));
        }
        EXPECT_EQ(bar->totalWeight, 4.0);
        dispose(&bar->c.d);
    }
}

TEST_F(Containers, BarAlignmentWithoutWeights) {
    struct Case {
        int32_t width, w1, w2;
        float alignX;
        int32_t x1, x2;
    };
    // Without weights, remaining = width - w1 - w2 - spacing, which is 100 - 20 - 30 - 4 = 46.
    // Then x1 = round(46 * alignX) and x2 = x1 + w1 + 4: 23 and 47 when centred, 0 and 24 at the
    // left.
    const Case cases[] = {
        {100, 20, 30, 0.5f, 23, 47},  // remaining 46
        {100, 20, 30, 0.0f, 0, 24},
        {100, 20, 31, 0.5f, 23, 47},  // remaining 45: roundf(22.5) = 23
        {10, 20, 30, 0.5f, -22, 2},   // too long: overhangs both ends equally
    };
    for (const Case &k : cases) {
        Bar *bar = barNewLH(__func__, CONTAINER_SRC, __LINE__);
        bar->spacing = 4;
        bar->alignX = k.alignX;
        Filler *a = leafBox(k.w1, 5), *b = leafBox(k.w2, 5);
        barAdd(bar, &a->c, 0.0);
        barAdd(bar, &b->c, 0.0);
        bar->c.w = k.width, bar->c.h = 10;
        barLayout(bar);
        EXPECT_EQ(a->c.x, k.x1) << k.width << " " << k.w2;
        EXPECT_EQ(b->c.x, k.x2) << k.width << " " << k.w2;
        EXPECT_EQ(a->c.w, k.w1);
        dispose(&bar->c.d);
    }
}

TEST_F(Containers, BarNegativeRemainingFillAndPreferred) {
    // Weighted children shrink by their share; sizes stop at 0 and positions are not clamped.
    Bar *bar = barNewLH(__func__, CONTAINER_SRC, __LINE__);
    Filler *a = leafBox(4, 5), *b = leafBox(30, 5);
    barAdd(bar, &a->c, 1.0);
    barAdd(bar, &b->c, 1.0);
    bar->c.w = 10, bar->c.h = 10;  // remaining -24: each loses 12
    barLayout(bar);
    EXPECT_EQ(leafRect(&a->c), (std::vector<int32_t>{0, 0, 0, 10}));
    // Remaining 10 - 34 = -24 takes 12 from each child. a's size 4 - 12 = -8 shows as 0, but b
    // still starts at -8, because positions add the unclamped size. b keeps 30 - 12 = 18.
    EXPECT_EQ(leafRect(&b->c), (std::vector<int32_t>{-8, 0, 18, 10}));
    dispose(&bar->c.d);

    // Without fill the cross size is the child's own, aligned.
    bar = barNewLH(__func__, CONTAINER_SRC, __LINE__);
    bar->fill = 0;
    bar->insets = Insets{0, 2, 0, 3};
    Filler *c = leafBox(5, 7);
    barAdd(bar, &c->c, 0.0);
    bar->c.w = 5, bar->c.h = 25;  // inner height 20
    barLayout(bar);
    // The top inset of 2 plus half of the spare 20 - 7 = 13.
    EXPECT_EQ(c->c.y, 2 + 7);     // roundf(6.5) = 7
    EXPECT_EQ(c->c.h, 7);
    dispose(&bar->c.d);

    // The stored width is added in a row and a lower bound in a column.
    for (uint8_t vertical = 0; vertical < 2; vertical++) {
        bar = barNewL(__func__, CONTAINER_SRC, __LINE__, vertical);
        bar->c.preferredSize.value = Dimension{10, 0};
        bar->spacing = 3;
        barAdd(bar, &leafBox(5, 4)->c, 0.0);
        barAdd(bar, &leafBox(5, 6)->c, 0.0);
        // A row adds its stored width 10 to the children's 5 + 5 and the spacing 3 for 23, and
        // takes the taller child's 6. A column keeps 10 as the lower bound for width and stacks 4
        // + 6 + 3 = 13.
        Dimension p = vsGet(bar->c.preferredSize);
        if (!vertical) {
            EXPECT_EQ(p.w, 10 + 5 + 5 + 3);
            EXPECT_EQ(p.h, 6);
        } else {
            EXPECT_EQ(p.w, 10);
            EXPECT_EQ(p.h, 4 + 6 + 3);
        }
        dispose(&bar->c.d);
    }
}

TEST_F(Containers, FillerAsSpringAndGap) {
    Bar *bar = barNewLH(__func__, CONTAINER_SRC, __LINE__);
    Filler *left = leafBox(20, 5), *spring = leafBox(0, 0), *gap = leafBox(32, 0), *right = leafBox(20, 5);
    barAdd(bar, &left->c, 0.0);
    barAdd(bar, &spring->c, 1.0);
    barAdd(bar, &gap->c, 0.0);
    barAdd(bar, &right->c, 0.0);
    bar->c.w = 200, bar->c.h = 10;
    barLayout(bar);
    // The only weighted child takes all the spare: 200 - 20 - 32 - 20 = 128. A weightless Filler
    // keeps its preferred 32 as a fixed gap.
    EXPECT_EQ(spring->c.w, 200 - 20 - 32 - 20);
    EXPECT_EQ(gap->c.w, 32);
    // right starts at 20 + 128 + 32 = 180.
    EXPECT_EQ(right->c.x, 180);
    dispose(&bar->c.d);

    Separator *h = separatorNewLH(__func__, CONTAINER_SRC, __LINE__, 0xFF808080);
    Separator *v = separatorNewLV(__func__, CONTAINER_SRC, __LINE__, 0xFF808080);
    // A separator is 2 pixels thick across its direction and 0 along it. Its hit test answers with
    // itself.
    EXPECT_EQ(vsGet(h->c.preferredSize).w, 0);
    EXPECT_EQ(vsGet(h->c.preferredSize).h, 2);
    EXPECT_EQ(vsGet(v->c.preferredSize).w, 2);
    EXPECT_EQ(std::string(h->c.d.name), "Separator");
    EXPECT_EQ(h->c.componentAt(&h->c, 0, 0), &h->c);
    h->c.w = 30, h->c.h = 2;
    h->c.paint(&h->c);
    // The first vertex lies at y 1, half the height of 2.
    EXPECT_EQ(xy(rec.primitives.at(0))[0], (std::pair<float, float>{0, 1}));
    EXPECT_LT(rec.primitives[0].vertices[0].colour.r, rec.primitives[0].vertices[4].colour.r);  // dark first
    dispose(&h->c.d);
    dispose(&v->c.d);
}

namespace {
// A leaf whose hit test answers null (transparent).
Filler *glass(int32_t w, int32_t h) {
    Filler *f = leafBox(w, h);
    // componentAtNone makes the leaf transparent to hit tests.
    f->c.componentAt = componentAtNone;
    return f;
}
}  // namespace

TEST_F(Containers, BarHitTest) {
    Bar *bar = barNewLH(__func__, CONTAINER_SRC, __LINE__);
    Filler *a = glass(10, 10), *b = leafBox(10, 10);
    barAdd(bar, &a->c, 0.0);
    barAdd(bar, &b->c, 0.0);
    // With alignX 0 the children fill x 0 to 20 and leave 20 to 30 empty.
    bar->alignX = 0;
    bar->c.w = 30, bar->c.h = 10;
    EXPECT_EQ(bar->c.componentAt(&bar->c, 15, 5), &b->c);
    EXPECT_EQ(bar->c.componentAt(&bar->c, 5, 5), nullptr);  // the first child answers null: stop
    EXPECT_EQ(bar->c.componentAt(&bar->c, 25, 5), nullptr);
    bar->opaque = 1;
    // An opaque bar answers with itself wherever no child claims the point, both under the
    // transparent child and in the empty area.
    EXPECT_EQ(bar->c.componentAt(&bar->c, 5, 5), &bar->c);
    EXPECT_EQ(bar->c.componentAt(&bar->c, 25, 5), &bar->c);
    b->c.d.name = "Target";
    EXPECT_EQ(bar->c.find(&bar->c, componentHasName, "Target"), &b->c);
    dispose(&bar->c.d);
}

TEST_F(Containers, BarChildListProtocol) {
    Bar *bar = barNewLV(__func__, CONTAINER_SRC, __LINE__);
    // Adding the bar to itself is refused with EX_ILLEGAL.
    Failure f = failureOf([&] { barAdd(bar, &bar->c, 0.0); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
    EXPECT_EQ(f.message, "Cannot add component to itself");
    Filler *a = leafBox(1, 1), *b = leafBox(1, 1), *c = leafBox(1, 1);
    barAdd(bar, &a->c, 1.0);
    barAdd(bar, &b->c, 2.0);
    // A bad index changes nothing, not even the child's parent.
    f = failureOf([&] { barInsert(bar, 5, &c->c, 0.0); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
    EXPECT_EQ(f.message, "Index 5 is past the end of the list");
    EXPECT_EQ(c->c.parent, nullptr);
    EXPECT_EQ(barCount(bar), 2u);
    barInsert(bar, 0, &c->c, 0.5);
    EXPECT_EQ(barGet(bar, 0), &c->c);
    EXPECT_EQ(c->c.parent, &bar->c);
    // Disposing a child removes it from the bar along with its weight: 1 + 2 + 0.5 - 2 = 1.5.
    dispose(&b->c.d);
    EXPECT_EQ(bar->totalWeight, 1.5);
    EXPECT_EQ(barCount(bar), 2u);
    EXPECT_EQ(barGet(bar, 1), &a->c);
    // Clearing removes every child and resets the total weight to 0.
    barClear(bar);
    EXPECT_EQ(barCount(bar), 0u);
    EXPECT_EQ(bar->totalWeight, 0.0);
    dispose(&bar->c.d);
}

TEST_F(Containers, BarLayoutOfManyChildren) {
    Bar *bar = barNewLH(__func__, CONTAINER_SRC, __LINE__);
    for (int i = 0; i < 300; i++) barAdd(bar, &leafBox(2, 2)->c, 0.0);
    bar->c.w = 600, bar->c.h = 2;
    barLayout(bar);
    // Three hundred children of width 2 and no spacing put the last one at 299 * 2 = 598.
    EXPECT_EQ(barGet(bar, 299)->x, 598);
    dispose(&bar->c.d);
}

// A frame of a bar of many children (hit test, update and paint, each laying it out) takes no
// memory: every allocation fails while it runs, and none is asked for.
TEST_F(Containers, ABarFrameAllocatesNothing) {
    Bar *bar = barNewLV(__func__, CONTAINER_SRC, __LINE__);
    for (int i = 0; i < 64; i++) barAdd(bar, &leafBox(20, 3)->c, i % 2 ? 1.0 : 0.0);
    // One frame runs before the hooks are swapped in, so the frame under test repeats a layout
    // already done once.
    frame(&bar->c, 40, 400);
    // The hooks are captureless lambdas, which convert to function pointers, so the counter they
    // bump must be static rather than captured.
    static int asked;
    asked = 0;
    {
        HookGuard hooks;
        omalloc = [](const char *, const char *, int32_t, size_t) -> void * { return asked++, nullptr; };
        ocalloc = [](const char *, const char *, int32_t, size_t) -> void * { return asked++, nullptr; };
        orealloc = [](const char *, const char *, int32_t, void *, size_t) -> void * { return asked++, nullptr; };
        Failure f = failureOf([&] {
            bar->c.componentAt(&bar->c, 10, 200);
            bar->c.update(&bar->c, 10, 200);
            bar->c.paint(&bar->c);
        });
        EXPECT_FALSE(f.raised) << f.message;
    }
    EXPECT_EQ(asked, 0);
    // The weighted half of the 64 children share the spare height, so the last child ends exactly
    // at the bar's 400.
    EXPECT_EQ(barGet(bar, 63)->y + barGet(bar, 63)->h, 400);
    dispose(&bar->c.d);
}

// ---------------------------------------------------------------- LinearGrid

TEST_F(Containers, GridShapes) {
    // Three children per line. Major 0 fills rows, so six 10 by 10 leaves make 30 by 20. Major 1
    // fills columns, so they make 20 by 30.
    for (uint8_t major = 0; major < 2; major++) {
        LinearGrid *g = linearGridNewL(__func__, CONTAINER_SRC, __LINE__, 3, major);
        std::vector<Filler *> kids;
        for (int i = 0; i < 6; i++) {
            kids.push_back(leafBox(10, 10));
            linearGridAdd(g, &kids.back()->c);
        }
        Dimension p = vsGet(g->c.preferredSize);
        g->c.w = p.w, g->c.h = p.h;
        linearGridLayout(g);
        if (!major) {
            EXPECT_EQ(p.w, 30);
            EXPECT_EQ(p.h, 20);
            // The fourth child starts the second row at (0,10). The sixth ends it at (20,10).
            EXPECT_EQ(leafRect(&kids[3]->c), (std::vector<int32_t>{0, 10, 10, 10}));
            EXPECT_EQ(leafRect(&kids[5]->c), (std::vector<int32_t>{20, 10, 10, 10}));
        } else {
            EXPECT_EQ(p.w, 20);
            EXPECT_EQ(p.h, 30);
            EXPECT_EQ(leafRect(&kids[3]->c), (std::vector<int32_t>{10, 0, 10, 10}));
        }
        linearGridAdd(g, &leafBox(10, 10)->c);  // seven: three lines, the last holding one
        p = vsGet(g->c.preferredSize);
        EXPECT_EQ(major ? p.w : p.h, 30);
        EXPECT_EQ(major ? p.h : p.w, 30);
        dispose(&g->c.d);
    }
}

// The lone 10-wide child in a width of 15 has 2.5 to spare on each side. The grid truncates that
// to x 2, the bar below rounds it to x 3.
TEST_F(Containers, GridTruncatesWhereTheBarRounds) {
    LinearGrid *g = linearGridNewL(__func__, CONTAINER_SRC, __LINE__, 1, 0);
    Filler *a = leafBox(10, 4);
    linearGridAdd(g, &a->c);
    g->c.w = 15, g->c.h = 4;
    linearGridLayout(g);
    EXPECT_EQ(a->c.x, 2);  // trunc(2.5)
    dispose(&g->c.d);
    Bar *bar = barNewLH(__func__, CONTAINER_SRC, __LINE__);
    Filler *b = leafBox(10, 4);
    barAdd(bar, &b->c, 0.0);
    bar->c.w = 15, bar->c.h = 4;
    barLayout(bar);
    EXPECT_EQ(b->c.x, 3);  // the Bar rounds
    dispose(&bar->c.d);
}

TEST_F(Containers, GridWeightsAndStretch) {
    LinearGrid *g = linearGridNewL(__func__, CONTAINER_SRC, __LINE__, 2, 0);
    Filler *a = leafBox(10, 5), *b = leafBox(10, 5), *c = leafBox(4, 8);
    linearGridAdd(g, &a->c);
    linearGridAdd(g, &b->c);
    linearGridAdd(g, &c->c);
    linearGridSetWeight(g, 0, 1.0);
    // Setting a column's weight replaces its old weight: the total is 2, not 3.
    linearGridSetWeight(g, 0, 2.0);
    EXPECT_EQ(g->totalWeight, 2.0);
    linearGridSetWeight(g, 1, 0.0);
    // The columns' natural widths are 10 and 10, leaving 7. Only column 0 has weight, so it grows
    // to 17. The rows are 5 and 8 high, 13 in all.
    g->c.w = 27, g->c.h = 13;  // remP 7
    linearGridLayout(g);
    EXPECT_EQ(leafRect(&a->c), (std::vector<int32_t>{0, 0, 17, 5}));
    EXPECT_EQ(leafRect(&b->c), (std::vector<int32_t>{17, 0, 10, 5}));
    EXPECT_EQ(leafRect(&c->c), (std::vector<int32_t>{0, 5, 17, 8}));  // stretched over its cell
    // Column 2 does not exist among the two, so the call is refused and the total stays 2.
    Failure f = failureOf([&] { linearGridSetWeight(g, 2, 1.0); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
    EXPECT_EQ(g->totalWeight, 2.0);
    // Setting every column's weight to 0.5 makes the total 2 * 0.5 = 1.0.
    linearGridSetWeights(g, 0.5);
    EXPECT_EQ(g->totalWeight, 1.0);
    dispose(&g->c.d);

    LinearGrid *rows = linearGridNewL(__func__, CONTAINER_SRC, __LINE__, 1, 0);
    std::vector<Filler *> kids;
    for (int i = 0; i < 4; i++) {
        kids.push_back(leafBox(3, 0));
        linearGridAdd(rows, &kids.back()->c);
    }
    // With stretch, four rows of natural height 0 share the height 10 as 2.5 each. Their starts,
    // truncated at 0, 2.5, 5 and 7.5, give y 0, 2, 5, 7 and heights 2, 3, 2, 3.
    rows->stretch = 1;
    rows->c.w = 3, rows->c.h = 10;
    linearGridLayout(rows);
    std::vector<int32_t> ys, hs;
    for (Filler *k : kids) ys.push_back(k->c.y), hs.push_back(k->c.h);
    EXPECT_EQ(ys, (std::vector<int32_t>{0, 2, 5, 7}));
    EXPECT_EQ(hs, (std::vector<int32_t>{2, 3, 2, 3}));
    dispose(&rows->c.d);

    LinearGrid *empty = linearGridNewL(__func__, CONTAINER_SRC, __LINE__, 4, 1);
    empty->insets = Insets{1, 2, 3, 4};
    empty->c.preferredSize.value = Dimension{2, 9};
    // For an empty grid each axis takes the larger of the insets and the stored size: width max(1
    // + 3, 2) = 4 and height max(2 + 4, 9) = 9.
    EXPECT_EQ(vsGet(empty->c.preferredSize).w, 4);
    EXPECT_EQ(vsGet(empty->c.preferredSize).h, 9);
    dispose(&empty->c.d);

    // A grid with zero children per line is refused.
    f = failureOf([] { linearGridNewL(__func__, CONTAINER_SRC, __LINE__, 0, 0); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
}

// ---------------------------------------------------------------- CardStack, ListContainer

TEST_F(Containers, CardStackLayers) {
    CardStack *s = cardStackNewL(__func__, CONTAINER_SRC, __LINE__);
    Filler *bottom = leafBox(50, 10), *top = glass(20, 30);
    cardStackAdd(s, &bottom->c);
    cardStackAdd(s, &top->c);
    // The preferred size is the largest child in each axis: 50 by 30.
    EXPECT_EQ(vsGet(s->c.preferredSize).w, 50);
    EXPECT_EQ(vsGet(s->c.preferredSize).h, 30);
    s->c.w = 800, s->c.h = 600;
    // Every child fills the stack's whole inner area. The transparent top passes the hit on to the
    // child below.
    EXPECT_EQ(s->c.componentAt(&s->c, 5, 5), &bottom->c);  // falls through the transparent top
    EXPECT_EQ(leafRect(&top->c), (std::vector<int32_t>{0, 0, 800, 600}));
    s->insets = Insets{10, 20, 30, 40};
    s->c.w = 100, s->c.h = 100;
    // (5,5) now falls in the left inset, outside every child, and no child answers.
    EXPECT_EQ(s->c.componentAt(&s->c, 5, 5), nullptr);
    EXPECT_EQ(leafRect(&bottom->c), (std::vector<int32_t>{10, 20, 60, 40}));
    // The widest child plus the left and right insets: 50 + 10 + 30 = 90.
    EXPECT_EQ(vsGet(s->c.preferredSize).w, 90);
    dispose(&s->c.d);
}

namespace {
// Counts calls of the list's layout hook.
int layouts = 0;
void countingLayout(ListContainer *) { layouts++; }
}  // namespace

TEST_F(Containers, ListContainerLayers) {
    ListContainer *list = listContainerNewL(__func__, CONTAINER_SRC, __LINE__);
    Filler *a = leafBox(0, 0), *b = glass(0, 0);
    listContainerAdd(list, &a->c);
    listContainerAdd(list, &b->c);
    a->c.x = 0, a->c.y = 0, a->c.w = 20, a->c.h = 20;
    b->c.x = 10, b->c.y = 10, b->c.w = 20, b->c.h = 20;
    list->c.w = 100, list->c.h = 100;
    EXPECT_EQ(list->c.componentAt(&list->c, 5, 5), &a->c);
    // At (15,15) both children overlap, and the later child decides even when it answers null.
    EXPECT_EQ(list->c.componentAt(&list->c, 15, 15), nullptr);  // the later child decides, even null
    list->opaque = 1;
    EXPECT_EQ(list->c.componentAt(&list->c, 15, 15), nullptr);
    // Opacity answers only where no child covers the point.
    EXPECT_EQ(list->c.componentAt(&list->c, 50, 50), &list->c);
    EXPECT_EQ(leafRect(&b->c), (std::vector<int32_t>{10, 10, 20, 20}));  // the default layout moves nothing
    Filler *under = leafBox(0, 0);
    under->c.x = 14, under->c.y = 14, under->c.w = 2, under->c.h = 2;
    listContainerInsert(list, 0, &under->c);
    EXPECT_EQ(listContainerGet(list, 0), &under->c);
    // The child inserted at index 0 sits beneath the others, so the later transparent child still
    // decides at (15,15).
    EXPECT_EQ(list->c.componentAt(&list->c, 15, 15), nullptr);  // below the others in hit testing
    layouts = 0;
    list->layout = countingLayout;
    list->c.componentAt(&list->c, 1, 1);
    list->c.update(&list->c, 1, 1);
    list->c.paint(&list->c);
    // The layout hook runs once each for the hit test, the update and the paint, and still runs
    // when the list is empty.
    EXPECT_EQ(layouts, 3);
    listContainerClear(list);
    EXPECT_EQ(listContainerCount(list), 0u);
    list->c.componentAt(&list->c, 1, 1);
    EXPECT_EQ(layouts, 4);
    dispose(&list->c.d);
}

// ---------------------------------------------------------------- disposal during the update pass

struct Actor {
    // Component comes first so an Actor pointer and its Component pointer can be cast into each
    // other.
    Component c;
    int32_t id;
    int32_t action;
    Component *target;
};

// What an actor does on its next update: nothing, dispose itself, dispose its target, add a new
// child, or throw.
enum { ACT_NONE, ACT_DISPOSE_SELF, ACT_DISPOSE_TARGET, ACT_ADD_CHILD, ACT_THROW };

// Ids in the order the update pass reached the actors. The callback has a fixed signature, so the
// recording goes through globals.
std::vector<int32_t> actorVisits;
// Adds a child to the container of the current case, since the update callback has no way to reach
// it.
std::function<void(Component *)> addToContainer;

void actorUpdate(Component *c, int32_t, int32_t) {
    static const char VORN_SRC[] = "test/gui/actor";
    auto *a = reinterpret_cast<Actor *>(c);
    actorVisits.push_back(a->id);
    int32_t action = a->action;
    // The action is cleared before it runs, so a second visit, or the next pass, does nothing
    // more.
    a->action = ACT_NONE;  // once
    switch (action) {
    case ACT_DISPOSE_SELF: dispose(&c->d); break;
    case ACT_DISPOSE_TARGET: dispose(&a->target->d); break;
    case ACT_ADD_CHILD: {
        Actor *n = componentNewL<Actor>(__func__, VORN_SRC, __LINE__, [](Actor *n) {
            componentInit(&n->c, nullptr, componentAtSelf, actorUpdate, componentNoop);
        });
        // The added child has id 9, so a visit to it in the same pass shows up in the record.
        n->id = 9;
        addToContainer(&n->c);
        break;
    }
    case ACT_THROW: THROW(EX_BAD_DATA, "update failed");
    default: break;
    }
}

Actor *actor(int32_t id) {
    // Each actor answers hit tests with itself and records every visit in its update.
    Actor *a = componentNewL<Actor>(__func__, CONTAINER_SRC, __LINE__, [](Actor *a) {
        componentInit(&a->c, nullptr, componentAtSelf, actorUpdate, componentNoop);
    });
    a->id = id;
    return a;
}

// Puts four container types behind one table, so the disposal cases run unchanged on each of them.
struct Kind {
    const char *name;
    std::function<Component *()> make;
    std::function<void(Component *, Component *)> add;
    std::function<uint32_t(Component *)> count;
    std::function<bool(Component *)> passIdle;  // no pass pointer left behind
};

std::vector<Kind> kinds() {
    return {
        {"Bar", [] { return &barNewLV(__func__, CONTAINER_SRC, __LINE__)->c; },
         [](Component *c, Component *k) { barAdd(reinterpret_cast<Bar *>(c), k, 0.0); },
         [](Component *c) { return barCount(reinterpret_cast<Bar *>(c)); },
         [](Component *c) { return reinterpret_cast<Bar *>(c)->updateIndex == nullptr; }},
        {"LinearGrid", [] { return &linearGridNewL(__func__, CONTAINER_SRC, __LINE__, 2, 0)->c; },
         [](Component *c, Component *k) { linearGridAdd(reinterpret_cast<LinearGrid *>(c), k); },
         [](Component *c) { return reinterpret_cast<LinearGrid *>(c)->children.count; },
         [](Component *c) { return reinterpret_cast<LinearGrid *>(c)->updateIndex == nullptr; }},
        {"CardStack", [] { return &cardStackNewL(__func__, CONTAINER_SRC, __LINE__)->c; },
         [](Component *c, Component *k) { cardStackAdd(reinterpret_cast<CardStack *>(c), k); },
         [](Component *c) { return reinterpret_cast<CardStack *>(c)->children.count; },
         [](Component *c) { return reinterpret_cast<CardStack *>(c)->updateIndex == nullptr; }},
        {"ListContainer", [] { return &listContainerNewL(__func__, CONTAINER_SRC, __LINE__)->c; },
         [](Component *c, Component *k) { listContainerAdd(reinterpret_cast<ListContainer *>(c), k); },
         [](Component *c) { return listContainerCount(reinterpret_cast<ListContainer *>(c)); },
         [](Component *c) { return reinterpret_cast<ListContainer *>(c)->updateIndex == nullptr; }},
    };
}

struct PassCase {
    const char *what;
    int32_t actorIndex;   // who acts
    int32_t action;
    int32_t targetIndex;  // -1: the container
    std::vector<int32_t> visits;
    uint32_t remaining;   // children left (unused when the container goes)
};

// Disposing itself or an earlier child lets the pass go on to every later child. Disposing a later
// child skips that child. Disposing the container ends the pass at once. A child added during the
// pass is visited in that same pass.
TEST_F(Containers, DisposalDuringTheUpdatePass) {
    const PassCase cases[] = {
        {"first disposes itself", 0, ACT_DISPOSE_SELF, 0, {0, 1, 2}, 2},
        {"last disposes itself", 2, ACT_DISPOSE_SELF, 2, {0, 1, 2}, 2},
        {"second disposes the first", 1, ACT_DISPOSE_TARGET, 0, {0, 1, 2}, 2},
        {"first disposes the second", 0, ACT_DISPOSE_TARGET, 1, {0, 2}, 2},
        {"first disposes the last", 0, ACT_DISPOSE_TARGET, 2, {0, 1}, 2},
        {"second disposes the container", 1, ACT_DISPOSE_TARGET, -1, {0, 1}, 0},
        {"first disposes the container", 0, ACT_DISPOSE_TARGET, -1, {0}, 0},
        {"second adds a child", 1, ACT_ADD_CHILD, 0, {0, 1, 2, 9}, 4},
    };
    for (const Kind &kind : kinds()) {
        for (const PassCase &k : cases) {
            Component *container = kind.make();
            container->w = 100, container->h = 100;
            Actor *kids[3];
            for (int i = 0; i < 3; i++) {
                kids[i] = actor(i);
                kind.add(container, &kids[i]->c);
            }
            Actor *who = kids[k.actorIndex];
            who->action = k.action;
            who->target = k.targetIndex < 0 ? container : &kids[k.targetIndex]->c;
            addToContainer = [&](Component *child) { kind.add(container, child); };
            actorVisits.clear();
            container->update(container, 5, 5);
            EXPECT_EQ(actorVisits, k.visits) << kind.name << ": " << k.what;
            // Cases that dispose the container have nothing left to count or dispose, so they stop
            // here.
            if (k.targetIndex >= 0) {
                EXPECT_EQ(kind.count(container), k.remaining) << kind.name << ": " << k.what;
                EXPECT_TRUE(kind.passIdle(container)) << kind.name << ": " << k.what;
                // The next pass visits what is left exactly once.
                actorVisits.clear();
                container->update(container, 5, 5);
                EXPECT_EQ(actorVisits.size(), k.remaining) << kind.name << ": " << k.what;
                dispose(&container->d);
            }
        }
    }
    // Clears the callback so the global no longer holds a lambda that refers to this test's
    // locals.
    addToContainer = nullptr;
}

TEST_F(Containers, AnExceptionLeavesThePassDetached) {
    for (const Kind &kind : kinds()) {
        Component *container = kind.make();
        Actor *a = actor(0), *b = actor(1);
        kind.add(container, &a->c);
        kind.add(container, &b->c);
        a->action = ACT_THROW;
        // The first child throws during the pass, and the exception leaves the update.
        Failure f = failureOf([&] { container->update(container, 0, 0); });
        EXPECT_EQ(f.message, "update failed") << kind.name;
        EXPECT_TRUE(kind.passIdle(container)) << kind.name;
        dispose(&b->c.d);  // a later removal must not touch the ended pass
        // Removing b after the failed pass leaves exactly a in the container.
        EXPECT_EQ(kind.count(container), 1u) << kind.name;
        dispose(&container->d);
    }
}

}  // namespace
