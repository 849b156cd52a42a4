// Scrollers, scroll views, scroll bars and scroll panes: knob geometry and dragging, wheel and
// arrows, the pane's layout, and a pane disposed during its own update pass.
#include "testkit/GuiTestKit.h"

#include "src/gui/Filler.h"
#include "src/gui/ListContainer.h"
#include "src/gui/ScrollPane.h"

using namespace gk;

static const char SCROLL_SRC[] = "test/gui/scroll";

namespace {

std::vector<int32_t> scrolledRect(const Component *c) { return {c->x, c->y, c->w, c->h}; }

Filler *scrollBox(int32_t w, int32_t h) {
    Filler *f = fillerNewL(__func__, SCROLL_SRC, __LINE__);
    f->c.preferredSize.value = Dimension{w, h};
    return f;
}

class Scroll : public GuiTest {
  protected:
    ListContainer *root = nullptr;
    void SetUp() override {
        GuiTest::SetUp();
        root = listContainerNewL(__func__, SCROLL_SRC, __LINE__);
    }
    void TearDown() override {
        if (root) dispose(&root->c.d);
        GuiTest::TearDown();
    }
    template <class T> T *place(T *t, int32_t x, int32_t y, int32_t w, int32_t h) {
        Component *c = reinterpret_cast<Component *>(t);
        c->x = x, c->y = y, c->w = w, c->h = h;
        listContainerAdd(root, c);
        return t;
    }
    void step() { frame(&root->c, 400, 300); }
};

}  // namespace

TEST_F(Scroll, KnobGeometry) {
    Scroller *s = place(scrollerNewLH(__func__, SCROLL_SRC, __LINE__), 0, 0, 120, 12);
    EXPECT_EQ(vsGet(s->c.preferredSize).h, 12);
    s->position.source.value = 50;
    s->c.paint(&s->c);
    // Track 0..50, knob 50..70, track 70..120.
    ASSERT_EQ(rec.primitives.size(), 3u);
    EXPECT_EQ(rec.primitives[0].vertices[2].x, 50.0f);
    EXPECT_EQ(rec.primitives[0].vertices[0].colour.argb, paletteDefault.colors[6]);
    EXPECT_EQ(rec.primitives[1].mode, GLenum(GL_QUADS));
    EXPECT_EQ(rec.primitives[1].vertices[4].ax, 50.0f);   // the knob's outer corner, translated
    EXPECT_EQ(rec.primitives[1].vertices[5].ax, 70.0f);
    EXPECT_EQ(rec.primitives[1].vertices[0].colour.argb, paletteDefault.colors[2]);
    EXPECT_EQ(rec.primitives[2].vertices[1].ax, 70.0f);
    EXPECT_EQ(rec.primitives[2].vertices[2].ax, 120.0f);
    EXPECT_EQ(rec.matrixStack.size(), 0u);

    Scroller *v = scrollerNewLV(__func__, SCROLL_SRC, __LINE__);
    EXPECT_EQ(vsGet(v->c.preferredSize).w, 12);
    dispose(&v->c.d);
}

TEST_F(Scroll, DragTheKnob) {
    Scroller *s = place(scrollerNewLH(__func__, SCROLL_SRC, __LINE__), 0, 0, 120, 12);
    s->position.source.value = 50;
    mouseTo(60, 5);  // on the knob: a grab of 10 track units
    press();
    step();
    EXPECT_EQ(vsGet(s->position.source), 50);
    mouseTo(80, 5);
    step();
    EXPECT_EQ(vsGet(s->position.source), 70);
    mouseTo(500, 5);
    step();
    EXPECT_EQ(vsGet(s->position.source), 100);  // stops at the maximum
    mouseTo(-500, 5);
    release();
    step();
    EXPECT_EQ(vsGet(s->position.source), 0);   // and at the minimum, also on the release

    // Beside the knob: no move in the frame of the press, centred on the mouse from the next.
    mouseTo(100, 5);
    press();
    step();
    EXPECT_EQ(vsGet(s->position.source), 0);
    step();
    EXPECT_EQ(vsGet(s->position.source), 90);
    // A track that shrinks to nothing during the drag is ignored.
    s->c.w = 0;
    step();
    EXPECT_EQ(vsGet(s->position.source), 90);
    s->c.paint(&s->c);
    release();
    step();
}

TEST_F(Scroll, EmptyRangeIsOneKnob) {
    Scroller *s = place(scrollerNewLH(__func__, SCROLL_SRC, __LINE__), 0, 0, 120, 12);
    s->maximum.value = 0;
    s->c.paint(&s->c);
    ASSERT_EQ(rec.primitives.size(), 1u);
    EXPECT_EQ(rec.primitives[0].vertices[5].x, 120.0f);  // one knob over the whole track
    mouseTo(60, 5);
    press();
    step();
    EXPECT_EQ(guiState.captured, nullptr);  // the mouse is ignored
    release();
    step();
    // A visible amount that leaves no total is painted the same way.
    s->maximum.value = 10;
    s->visible.value = -10;
    clearRecord();
    s->c.paint(&s->c);
    EXPECT_EQ(rec.primitives.size(), 1u);
}

namespace {
class Pane : public Scroll {
  protected:
    ScrollPane *pane = nullptr;
    Filler *list = nullptr;
    void SetUp() override {
        Scroll::SetUp();
        list = scrollBox(150, 1000);
        pane = place(scrollPaneNewL(__func__, SCROLL_SRC, __LINE__, &list->c, SCROLL_PANE_V | SCROLL_PANE_H), 0, 0, 200,
                     100);
        step();
    }
    int32_t offsetY() { return -list->c.y; }
};
}  // namespace

TEST_F(Pane, Layout) {
    EXPECT_EQ(scrolledRect(&pane->view.c), (std::vector<int32_t>{0, 0, 188, 88}));
    EXPECT_EQ(scrolledRect(&pane->vBar.bar.c), (std::vector<int32_t>{188, 0, 12, 88}));
    EXPECT_EQ(scrolledRect(&pane->hBar.bar.c), (std::vector<int32_t>{0, 88, 188, 12}));
    EXPECT_EQ(scrolledRect(&pane->filler.c), (std::vector<int32_t>{188, 88, 12, 12}));
    EXPECT_EQ(scrolledRect(&list->c), (std::vector<int32_t>{0, 0, 188, 1000}));  // widened to the view
    EXPECT_EQ(std::string(pane->view.c.d.name), "ScrollView");
    EXPECT_EQ(std::string(pane->vBar.bar.c.d.name), "ScrollBar");
    Dimension p = vsGet(pane->c.preferredSize);
    EXPECT_EQ(p.w, 12 + 16);
    EXPECT_EQ(p.h, 12 + 16);
    pane->view.c.preferredSize.value = Dimension{100, 50};
    p = vsGet(pane->c.preferredSize);
    EXPECT_EQ(p.w, 112);
    EXPECT_EQ(p.h, 62);
    // The bar's Scroller shows the offset against the range with the view as visible amount.
    EXPECT_EQ(vsGet(pane->vBar.scroller.maximum), 1000 - 88);
    EXPECT_EQ(vsGet(pane->vBar.scroller.visible), 88);
    EXPECT_EQ(vsGet(pane->hBar.scroller.maximum), 0);
    // The corner is painted in the panel colour.
    clearRecord();
    guiPaint(&root->c);
    bool corner = false;
    for (const Primitive &q : rec.primitives)
        if (q.vertices.size() == 4 && q.vertices[1].ax == 188 && q.vertices[1].ay == 88 &&
            q.vertices[0].colour.argb == paletteDefault.colors[6])
            corner = true;
    EXPECT_TRUE(corner);
    EXPECT_EQ(pane->c.componentAt(&pane->c, 194, 94), &pane->filler.c);
    EXPECT_EQ(pane->c.componentAt(&pane->c, 20, 20), &list->c);
    list->c.d.name = "List";
    EXPECT_EQ(pane->c.find(&pane->c, componentHasName, "List"), &list->c);
}

TEST_F(Pane, WheelAndArrows) {
    list->c.y = -50;
    mouseTo(50, 50);
    step();
    EXPECT_EQ(offsetY(), 50);
    wheel(1);  // away from the user: towards the beginning
    step();
    EXPECT_EQ(offsetY(), 30);
    wheel(-2);
    step();
    EXPECT_EQ(offsetY(), 70);
    wheel(10);
    step();
    EXPECT_EQ(offsetY(), 0);  // never below 0
    wheel(-100);
    step();
    EXPECT_EQ(offsetY(), 912);  // nor beyond the content
    // The wheel outside the view does nothing.
    mouseTo(350, 250);
    wheel(3);
    step();
    EXPECT_EQ(offsetY(), 912);

    list->c.y = -5;
    Point p = componentToRoot(&pane->vBar.backButton.label.c, 2, 2);
    mouseTo(p.x, p.y);
    press();
    step();
    release();
    step();
    EXPECT_EQ(offsetY(), 0);
    list->c.y = -905;
    scrollBarForward(&pane->vBar.forwardButton);
    EXPECT_EQ(offsetY(), 912);
    scrollBarForward(&pane->vBar.forwardButton);
    EXPECT_EQ(offsetY(), 912);
    scrollBarBack(&pane->vBar.backButton);
    EXPECT_EQ(offsetY(), 892);
}

TEST_F(Pane, DragTheBarsKnob) {
    // The vertical scroller: back arrow 8, track 72, forward arrow 8; range 912, visible 88.
    Scroller *s = &pane->vBar.scroller;
    EXPECT_EQ(scrolledRect(&s->c), (std::vector<int32_t>{0, 8, 12, 72}));
    Point p = componentToRoot(&s->c, 6, 2);
    mouseTo(p.x, p.y);  // on the knob at its start
    press();
    step();
    mouseTo(p.x, p.y + 36);  // half the track
    step();
    EXPECT_EQ(offsetY(), 500);  // round(36 x 1000 / 72)
    mouseTo(p.x, p.y + 500);
    step();
    EXPECT_EQ(offsetY(), 912);
    release();
    step();
}

TEST_F(Pane, SmallContentIsStretchedAndNotScrolled) {
    Filler *small = scrollBox(50, 40);
    ScrollPane *p2 = place(scrollPaneNewL(__func__, SCROLL_SRC, __LINE__, &small->c, SCROLL_PANE_V), 210, 0, 100, 100);
    step();
    EXPECT_EQ(scrolledRect(&small->c), (std::vector<int32_t>{0, 0, 88, 100}));
    EXPECT_EQ(vsGet(p2->vBar.scroller.maximum), 0);
    clearRecord();
    p2->vBar.scroller.c.paint(&p2->vBar.scroller.c);
    EXPECT_EQ(rec.primitives.size(), 1u);  // one knob
    small->c.y = -30;
    step();
    EXPECT_EQ(small->c.y, 0);
}

TEST_F(Pane, NoBars) {
    Filler *c = scrollBox(300, 300);
    ScrollPane *bare = place(scrollPaneNewL(__func__, SCROLL_SRC, __LINE__, &c->c, 0), 210, 0, 100, 100);
    bare->filler.c.update = nullptr;  // a pane without bars never updates its corner
    step();
    EXPECT_EQ(scrolledRect(&bare->view.c), (std::vector<int32_t>{0, 0, 100, 100}));
    clearRecord();
    bare->c.paint(&bare->c);
    EXPECT_TRUE(rec.primitives.empty());  // the content paints nothing, and neither bars nor corner show
    EXPECT_EQ(bare->c.find(&bare->c, componentHasName, "Filler"), &c->c);
    bare->filler.c.update = componentNoop;
}

namespace {
struct Bomb {
    Filler f;
    Disposable *target;
    int32_t updates;
};
void bombUpdate(Component *c, int32_t, int32_t) {
    auto *b = reinterpret_cast<Bomb *>(c);
    b->updates++;
    if (b->target) {
        Disposable *t = b->target;
        b->target = nullptr;
        dispose(t);
    }
}
Bomb *bomb(int32_t w, int32_t h) {
    Bomb *b = componentNewL<Bomb>(__func__, SCROLL_SRC, __LINE__, [](Bomb *b) { fillerInit(&b->f); });
    b->f.c.update = bombUpdate;
    b->f.c.preferredSize.value = Dimension{w, h};
    return b;
}
}  // namespace

TEST_F(Pane, PaneDisposedDuringItsPass) {
    Bomb *b = bomb(100, 500);
    ScrollPane *doomed = place(scrollPaneNewL(__func__, SCROLL_SRC, __LINE__, &b->f.c, SCROLL_PANE_V), 210, 0, 100, 100);
    b->target = &doomed->c.d;
    step();
    EXPECT_EQ(listContainerCount(root), 1u);  // only the first pane is left
    step();
}

TEST_F(Pane, ContentAndCornerDisposedOnTheirOwn) {
    Bomb *b = bomb(100, 500);
    ScrollPane *p2 = place(scrollPaneNewL(__func__, SCROLL_SRC, __LINE__, &b->f.c, SCROLL_PANE_V), 210, 0, 100, 100);
    b->target = &b->f.c.d;
    step();
    EXPECT_EQ(p2->view.content, nullptr);
    step();
    guiPaint(&root->c);
    EXPECT_EQ(p2->c.componentAt(&p2->c, 5, 5), &p2->view.c);
    EXPECT_EQ(vsGet(p2->vBar.scroller.maximum), 0);

    Filler *corner = scrollBox(20, 20);
    scrollPaneSetCorner(p2, &corner->c);
    step();
    EXPECT_EQ(scrolledRect(&corner->c), (std::vector<int32_t>{80, 80, 20, 20}));
    dispose(&corner->c.d);
    EXPECT_EQ(p2->corner, &p2->filler.c);
    step();
    Filler *owned = scrollBox(4, 4);
    scrollPaneSetCorner(p2, &owned->c);  // disposed with the pane
}
