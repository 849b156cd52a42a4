// The Desktop, Windows and message boxes, driven by scripted frames: z-order and raising,
// re-entrant update passes, placement, dragging and resizing with their clamps, anchors.
#include "testkit/GuiTestKit.h"

#include <tuple>

#include "Vorn/src/math/Color.h"

#include "src/gui/CardStack.h"
#include "src/gui/Desktop.h"
#include "src/gui/Filler.h"
#include "src/gui/ListContainer.h"
#include "src/gui/MessageBox.h"
#include "src/gui/Window.h"

using namespace gk;

static const char DESKTOP_SRC[] = "test/gui/desktop";

namespace {

std::vector<intptr_t> contentVisits;

// Content of a given size that logs its update and may act once.
struct Content {
    Filler f;
    intptr_t id;
    int32_t action;
    Disposable *target;
};
enum { DO_NOTHING, DO_DISPOSE };

void contentUpdate(Component *c, int32_t, int32_t) {
    auto *k = reinterpret_cast<Content *>(c);
    contentVisits.push_back(k->id);
    if (k->action == DO_DISPOSE) {
        k->action = DO_NOTHING;
        dispose(k->target);
    }
}

Content *content(intptr_t id, int32_t w, int32_t h) {
    Content *k = componentNewL<Content>(__func__, DESKTOP_SRC, __LINE__, [](Content *k) { fillerInit(&k->f); });
    k->f.c.update = contentUpdate;
    k->f.c.preferredSize.value = Dimension{w, h};
    k->id = id;
    return k;
}

Filler *deskBox(int32_t w, int32_t h) {
    Filler *f = fillerNewL(__func__, DESKTOP_SRC, __LINE__);
    f->c.preferredSize.value = Dimension{w, h};
    return f;
}

class Desk : public GuiTest {
  protected:
    CardStack *root = nullptr;
    Desktop *desk = nullptr;

    void SetUp() override {
        GuiTest::SetUp();
        contentVisits.clear();
        root = cardStackNewL(__func__, DESKTOP_SRC, __LINE__);
        desk = desktopNewL(__func__, DESKTOP_SRC, __LINE__);
        cardStackAdd(root, &desk->c);
        step();
    }
    void TearDown() override {
        if (root) dispose(&root->c.d);
        GuiTest::TearDown();
    }
    void step() { frame(&root->c, 640, 480); }
    // The desktop anew, in a column over a status bar 20 high, as the game screen stands; the
    // status bar.
    Filler *overStatusBar() {
        dispose(&root->c.d);
        root = cardStackNewL(__func__, DESKTOP_SRC, __LINE__);
        desk = desktopNewL(__func__, DESKTOP_SRC, __LINE__);
        Bar *column = barNewLV(__func__, DESKTOP_SRC, __LINE__);
        barAdd(column, &desk->c, 1.0);
        Filler *status = deskBox(0, 20);
        barAdd(column, &status->c, 0.0);
        cardStackAdd(root, &column->c);
        return status;
    }
    // A window titled "Title" (title 10 high) with content 200 x 100 logging as id.
    Window *window(intptr_t id, int32_t x, int32_t y, Content **inside = nullptr) {
        Window *w = windowNewL(__func__, DESKTOP_SRC, __LINE__);
        w->title.text = vsValue<const char *>("Title");
        Content *k = content(id, 200, 100);
        barAdd(&w->column, &k->f.c, 0.0);
        desktopAdd(desk, w);
        w->c.x = x, w->c.y = y;
        if (inside) *inside = k;
        return w;
    }
    std::vector<Window *> order() {
        std::vector<Window *> v;
        for (uint32_t i = 0; i < desktopCount(desk); i++) v.push_back(desktopGet(desk, i));
        return v;
    }
};

}  // namespace

TEST_F(Desk, EmptyDesktopIsTransparent) {
    EXPECT_EQ(desk->c.componentAt(&desk->c, 10, 10), nullptr);
    EXPECT_EQ(guiState.hover, nullptr);
    clearRecord();
    desk->c.paint(&desk->c);
    EXPECT_TRUE(rec.primitives.empty());
    EXPECT_TRUE(rec.texts.empty());
}

TEST_F(Desk, WindowLayout) {
    Window *w = window(1, 10, 10);
    step();
    EXPECT_EQ(w->c.w, 200);
    EXPECT_EQ(w->c.h, 110);
    EXPECT_EQ(w->title.c.h, 10);
    EXPECT_EQ(w->title.c.w, 192);  // the close button takes 8
    EXPECT_EQ(w->column.c.w, 200);
    EXPECT_EQ(w->closeButton.label.c.x, 192);
    EXPECT_EQ(vsGet(w->closeButton.faceColor), paletteDefault.colors[0]);
    w->titleColor.value = 0xFF00FF00;
    EXPECT_EQ(vsGet(w->closeButton.faceColor), 0xFF00FF00u);  // follows the title colour
    EXPECT_EQ(componentWindow(&w->title.c), &w->c);
    EXPECT_EQ(componentDesktop(&w->title.c), desk);
    EXPECT_EQ(componentDesktop(&desk->c), nullptr);
    EXPECT_EQ(reinterpret_cast<Window *>(w->title.c.userData[0]), w);
    // A window never lets the mouse through, not even where its content is transparent.
    Content *k = reinterpret_cast<Content *>(barGet(&w->column, 1));
    EXPECT_EQ(desk->c.componentAt(&desk->c, 209, 119), &k->f.c);
    k->f.c.componentAt = componentAtNone;
    EXPECT_EQ(desk->c.componentAt(&desk->c, 209, 119), &w->c);
    mouseTo(50, 15);
    step();
    EXPECT_EQ(guiState.hover, &w->title.c);
    EXPECT_EQ(desk->c.find(&desk->c, componentHasName, "nothing"), nullptr);
    w->title.c.d.name = "TitleLabel";
    EXPECT_EQ(desk->c.find(&desk->c, componentHasName, "TitleLabel"), &w->title.c);
}

TEST_F(Desk, RaiseOnPressInTheSamePass) {
    Window *low = window(1, 0, 0), *high = window(2, 50, 50);
    step();
    contentVisits.clear();
    mouseTo(60, 60);
    step();
    EXPECT_TRUE(componentIsAncestor(&high->c, guiState.hover));
    mouseTo(10, 30);  // inside the lower window only
    press();
    step();
    EXPECT_EQ(order(), (std::vector<Window *>{high, low}));
    // Raised in this very pass: every window updated once, the raised one last.
    EXPECT_EQ(contentVisits, (std::vector<intptr_t>{1, 2, 2, 1}));
    release();
    mouseTo(60, 60);
    step();
    EXPECT_TRUE(componentIsAncestor(&low->c, guiState.hover));
    // A press outside every window raises nothing.
    mouseTo(600, 400);
    press();
    step();
    EXPECT_EQ(order(), (std::vector<Window *>{high, low}));
}

TEST_F(Desk, SelfCloseOfTheBottomWindow) {
    Content *k0;
    Window *w0 = window(0, 0, 0, &k0), *w1 = window(1, 100, 100), *w2 = window(2, 200, 200);
    k0->action = DO_DISPOSE;
    k0->target = &w0->c.d;
    contentVisits.clear();
    step();
    EXPECT_EQ(contentVisits, (std::vector<intptr_t>{0, 1, 2}));
    EXPECT_EQ(order(), (std::vector<Window *>{w1, w2}));
    EXPECT_EQ(desk->updateIndex, nullptr);
}

TEST_F(Desk, WindowDisposesASiblingOrTheDesktop) {
    Content *k1;
    Window *w0 = window(0, 0, 0), *w1 = window(1, 100, 100, &k1), *w2 = window(2, 200, 200);
    k1->action = DO_DISPOSE;
    k1->target = &w0->c.d;  // an earlier window
    contentVisits.clear();
    step();
    EXPECT_EQ(contentVisits, (std::vector<intptr_t>{0, 1, 2}));
    EXPECT_EQ(order(), (std::vector<Window *>{w1, w2}));
    k1->action = DO_DISPOSE;
    k1->target = &w2->c.d;  // a later one: not updated any more
    contentVisits.clear();
    step();
    EXPECT_EQ(contentVisits, (std::vector<intptr_t>{1}));
    // The whole desktop from a window's update: the pass stops without touching it.
    window(3, 300, 300);
    k1->action = DO_DISPOSE;
    k1->target = &desk->c.d;
    contentVisits.clear();
    step();
    EXPECT_EQ(contentVisits, (std::vector<intptr_t>{1}));
    desk = nullptr;
    EXPECT_EQ(root->children.count, 0u);
}

TEST_F(Desk, CloseButtonClickDuringThePass) {
    Window *w0 = window(0, 0, 0), *w1 = window(1, 300, 300);
    step();
    Point p = componentToRoot(&w1->closeButton.label.c, 2, 2);
    mouseTo(p.x, p.y);
    press();
    step();
    EXPECT_EQ(order().size(), 2u);
    contentVisits.clear();
    release();
    step();  // closed in the frame of the release
    EXPECT_EQ(order(), (std::vector<Window *>{w0}));
    EXPECT_EQ(contentVisits, (std::vector<intptr_t>{0}));
    EXPECT_EQ(guiState.captured, nullptr);
}

TEST_F(Desk, Placement) {
    Window *w = windowNewL(__func__, DESKTOP_SRC, __LINE__);
    w->title.text = vsValue<const char *>("Placed");
    Content *k = content(0, 300, 190);  // 300 x 200 with the title
    barAdd(&w->column, &k->f.c, 0.0);
    desktopAdd(desk, w);
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (int i = 1; i <= 21; i++) {
        desktopCascade(desk, w);
        if (i == 1 || i == 21) seen.push_back({w->c.x, w->c.y});
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{16, 16}, {0, 64}}));
    desktopCenter(desk, w);
    EXPECT_EQ(w->c.x, (640 - 300) / 2);
    EXPECT_EQ(w->c.y, (480 - 200) / 2);
    glfwSetMousePos(5, 100);
    desktopPlaceAtMouse(desk, w);
    EXPECT_EQ(w->c.x, 0);
    EXPECT_EQ(w->c.y, 100 - 10 / 2);
    glfwSetMousePos(630, 300);
    desktopPlaceAtMouse(desk, w);
    EXPECT_EQ(w->c.x, 640 - 300);
}

// A window opened at a click near an edge, or on a screen that then shrinks, lies wholly on
// the desktop; one larger than the desktop sits at its top left.
TEST_F(Desk, WindowsOpenAndStayOnTheDesktop) {
    Window *w = windowNewL(__func__, DESKTOP_SRC, __LINE__);
    w->title.text = vsValue<const char *>("Industry");
    barAdd(&w->column, &content(0, 300, 190)->f.c, 0.0);  // 300 x 200 with the title
    desktopAdd(desk, w);
    glfwSetMousePos(320, 470);  // just above the bottom edge
    desktopPlaceAtMouse(desk, w);
    EXPECT_EQ(w->c.y, 480 - 200);
    glfwSetMousePos(635, 5);
    desktopPlaceAtMouse(desk, w);
    EXPECT_EQ(w->c.x, 640 - 300);
    EXPECT_EQ(w->c.y, 0);
    step();
    EXPECT_EQ(w->c.x, 640 - 300);
    // The screen gets smaller: the window moves back on.
    frame(&root->c, 400, 300);
    EXPECT_EQ(w->c.x, 400 - 300);
    EXPECT_EQ(w->c.y, 0);
    w->c.x = 50, w->c.y = 90;
    frame(&root->c, 320, 240);
    EXPECT_EQ(w->c.x, 20);
    EXPECT_EQ(w->c.y, 40);
    frame(&root->c, 200, 100);
    EXPECT_EQ(w->c.x, 0);
    EXPECT_EQ(w->c.y, 0);
    desktopCenter(desk, w);
    EXPECT_EQ(w->c.x, 0);
    EXPECT_EQ(w->c.y, 0);
}

// A window its maker fills further after placing it (before a frame shows it) opens wholly
// on the desktop, with the size it shows with.
TEST_F(Desk, AWindowFilledAfterItsPlacingOpensOnTheDesktop) {
    Window *w = windowNewL(__func__, DESKTOP_SRC, __LINE__);
    w->title.text = vsValue<const char *>("Industry");
    barAdd(&w->column, &content(0, 300, 190)->f.c, 0.0);  // 300 x 200 with the title
    desktopAdd(desk, w);
    glfwSetMousePos(320, 200);
    desktopPlaceAtMouse(desk, w);
    EXPECT_EQ(w->c.y, 195);
    barAdd(&w->column, &content(1, 300, 150)->f.c, 0.0);  // now 350 high: down to 545
    step();
    EXPECT_EQ(w->c.h, 350);
    EXPECT_EQ(w->c.y, 480 - 350);
    // Once shown it stays where it is; the player moves it, but never off the desktop.
    w->c.y = 100;
    step();
    EXPECT_EQ(w->c.y, 100);
    w->c.y = 200;
    step();
    EXPECT_EQ(w->c.y, 480 - 350);
}

// Windows open where they cover no open window while the desktop has room; without room a
// window keeps the place the placing gives it.
TEST_F(Desk, WindowsOpenClearOfTheOpenOnes) {
    enum How { CASCADE, AT_MOUSE };
    struct Case {
        How how;
        double mouseX, mouseY;
        int32_t x, y;
    };
    // 300 x 200 windows on the 640 x 480 desktop.
    const Case cases[] = {
        {CASCADE, 0, 0, 16, 16},       // the first cascade place is free
        {CASCADE, 0, 0, 32, 216},      // (32, 32) covers the first: the nearest free place is below it
        {AT_MOUSE, 100, 100, 316, 16}, // under the mouse covers both: the nearest free place, right of them
        {CASCADE, 0, 0, 332, 216},     // the last free place, below the third
        {CASCADE, 0, 0, 64, 64},       // no free place left: the fourth cascade place
    };
    std::vector<Window *> open;
    for (const Case &k : cases) {
        Window *w = windowNewL(__func__, DESKTOP_SRC, __LINE__);
        w->title.text = vsValue<const char *>("Open");
        barAdd(&w->column, &content(0, 300, 190)->f.c, 0.0);
        desktopAdd(desk, w);
        glfwSetMousePos(int(k.mouseX), int(k.mouseY));
        if (k.how == CASCADE) desktopCascade(desk, w);
        else desktopPlaceAtMouse(desk, w);
        step();
        EXPECT_EQ(std::make_pair(w->c.x, w->c.y), std::make_pair(k.x, k.y)) << "window " << open.size();
        open.push_back(w);
    }
}

// A screen builds its first windows before its first frame, when the desktop has no size yet:
// they are placed at the first frame, clear of a window anchored at the bottom edge.
TEST_F(Desk, WindowsPlacedBeforeTheFirstFrameArePlacedAtIt) {
    Filler *status = overStatusBar();
    Window *list = windowNewL(__func__, DESKTOP_SRC, __LINE__);
    list->title.text = vsValue<const char *>("List");
    barAdd(&list->column, &content(0, 400, 260)->f.c, 0.0);  // 400 x 270
    desktopAdd(desk, list);
    desktopCascade(desk, list);
    Window *bottom = windowNewL(__func__, DESKTOP_SRC, __LINE__);
    bottom->title.text = vsValue<const char *>("Bottom");
    barAdd(&bottom->column, &content(1, 500, 170)->f.c, 0.0);  // 500 x 180
    desktopAdd(desk, bottom);
    windowSetAnchor(bottom, &status->c, 0.5f);
    step();
    EXPECT_EQ(desk->c.h, 460);
    EXPECT_EQ(std::make_pair(bottom->c.x, bottom->c.y), std::make_pair(70, 280));
    // The cascade place (16, 16) would reach down to 286, over the anchored window.
    EXPECT_EQ(std::make_pair(list->c.x, list->c.y), std::make_pair(16, 10));
    EXPECT_LE(list->c.y + list->c.h, bottom->c.y);
}

// A window that opens never moves the windows shown before it: one that stands at the status
// bar steps along it to the nearest place where it covers none, else it stays at its anchor;
// a free window moves to the nearest free place, and one whose content can give some of its
// height opens shorter where no free place takes it whole.
TEST_F(Desk, AWindowThatOpensMovesNoShownWindow) {
    struct Case {
        const char *what;
        int32_t shownX, shownY, shownW, shownH;  // the window shown before
        bool anchored;                          // the new one stands at the status bar (else cascades)
        int32_t give;                           // the units of height the new one can give
        int32_t x, y, h;                        // where the new one opens, and its height
        bool keepsAnchor;
    };
    // A 640 x 460 desktop over a status bar 20 high; the new window is 200 x 110 (with a give,
    // 300 x 300).
    const Case cases[] = {
        {"along the status bar", 100, 260, 300, 200, true, 0, 400, 350, 110, true},
        {"no room along it: at its anchor", 20, 260, 600, 200, true, 0, 220, 350, 110, true},
        {"free: below the shown one", 20, 0, 600, 200, false, 0, 16, 200, 110, false},
        {"shorter, above the shown one", 0, 260, 640, 200, false, 100, 16, 0, 260, false},
        {"no room even shorter: its place", 0, 100, 640, 360, false, 10, 16, 16, 300, false},
    };
    for (const Case &k : cases) {
        Filler *status = overStatusBar();
        Window *shown = windowNewL(__func__, DESKTOP_SRC, __LINE__);
        shown->title.text = vsValue<const char *>("Shown");
        barAdd(&shown->column, &content(0, k.shownW, k.shownH - 10)->f.c, 0.0);
        desktopAdd(desk, shown);
        shown->c.x = k.shownX, shown->c.y = k.shownY;
        step();
        ASSERT_EQ(desk->c.h, 460);
        Window *w = windowNewL(__func__, DESKTOP_SRC, __LINE__);
        w->title.text = vsValue<const char *>("New");
        if (k.give) {
            barAdd(&w->column, &content(1, 300, 290)->f.c, 1.0);
            w->give = k.give;
        } else {
            barAdd(&w->column, &content(1, 200, 100)->f.c, 0.0);
        }
        desktopAdd(desk, w);
        if (k.anchored)
            windowSetAnchor(w, &status->c, 0.5f);
        else
            desktopCascade(desk, w);
        step();
        step();
        EXPECT_EQ(std::make_tuple(shown->c.x, shown->c.y), std::make_tuple(k.shownX, k.shownY)) << k.what << ": the shown window moved";
        EXPECT_EQ(std::make_tuple(w->c.x, w->c.y, w->c.h), std::make_tuple(k.x, k.y, k.h)) << k.what;
        EXPECT_EQ(w->column.c.h, w->c.h) << k.what;
        EXPECT_EQ(w->anchor != nullptr, k.keepsAnchor) << k.what;
    }
}

// A window's title reads on its bar in every palette and with any title colour a window sets.
TEST_F(Desk, TitlesKeepTheirContrast) {
    const Palette *palettes[] = {&paletteDefault, &palettePurple, &paletteRose,  &paletteRed,
                                 &paletteYellow,  &paletteTeal,   &paletteOrange, &paletteBlue,
                                 &paletteGrey,    &paletteViolet, &paletteGreen};
    const Palette *saved = guiState.palette;
    for (const Palette *palette : palettes) {
        guiState.palette = palette;
        Window *w = window(0, 0, 0);
        step();
        for (uint32_t bar : {vsGet(w->titleColor), 0xFFFFCC33u, 0xFF202020u, 0xFF808080u}) {
            w->titleColor.value = bar;
            clearRecord();
            desk->c.paint(&desk->c);
            ASSERT_FALSE(rec.texts.empty());
            uint32_t ink = rec.texts.back().colour.argb;
            EXPECT_GE(colorContrast(bar, ink), TEXT_CONTRAST)
                << "palette " << (palette - palettes[0]) << std::hex << " bar " << bar << " ink " << ink;
        }
        dispose(&w->c.d);
    }
    guiState.palette = saved;
}

// Every window stands on paper (where its content paints nothing, the paper shows, never
// what lies below), carries a rim in a deep shade of its title colour and casts a shadow to
// its right and below, outside itself; the title bar is shaded away from its text's ink.
TEST_F(Desk, WindowsStandOnPaperWithARimInTheirAccentAndAShadow) {
    struct Case {
        uint32_t bar;
        bool lightInk;  // the title's ink is lighter than the bar
    };
    for (Case k : {Case{0xFF80A0C0u, false}, Case{0xFFCC0000u, true}, Case{0xFF202020u, true}}) {
        SCOPED_TRACE(testing::Message() << std::hex << k.bar);
        Window *w = window(0, 40, 30);
        w->titleColor.value = k.bar;
        step();
        ASSERT_EQ(std::make_pair(w->c.w, w->c.h), std::make_pair(200, 110));
        clearRecord();
        desk->c.paint(&desk->c);
        const float left = 40, top = 30, right = 240, bottom = 140;

        // The shadow first, wholly outside the window, on its right and bottom sides.
        size_t i = 0;
        for (; i < rec.primitives.size() && !(rec.primitives[i].vertices[0].ax == left && rec.primitives[i].vertices[0].ay == bottom &&
                                               rec.primitives[i].vertices[1].ay == top);
             i++) {
            for (const Vertex &v : rec.primitives[i].vertices) {
                EXPECT_TRUE(v.ax >= right || v.ay >= bottom) << v.ax << ", " << v.ay;
                EXPECT_LT(v.colour.a, 0.5f);  // soft: what lies below still shows
                EXPECT_EQ(v.colour.r, 0.0f);
            }
        }
        ASSERT_GT(i, 0u) << "a shadow";
        // Then the paper over the whole window, before anything of its content.
        ASSERT_LT(i, rec.primitives.size()) << "the paper ground";
        const Primitive &ground = rec.primitives[i];
        EXPECT_EQ(ground.vertices[2].ax, right);
        EXPECT_EQ(ground.vertices[2].ay, bottom);
        EXPECT_EQ(ground.vertices[0].colour.argb, PAPER_COLOR);

        // The title bar's shade, inside the bar: lighter towards the top under dark ink,
        // darker towards the bottom under light ink, and the bar's own colour where it meets
        // the middle, where the text stands.
        const float titleBottom = top + float(w->title.c.h);
        const Primitive *shade = nullptr;
        for (const Primitive &p : rec.primitives)
            if (p.mode == GL_TRIANGLE_STRIP && p.vertices.size() == 4 && p.vertices[1].ay >= top + 2 &&
                p.vertices[0].ay <= titleBottom - 2 && p.vertices[0].colour.argb != p.vertices[1].colour.argb)
                shade = &p;
        ASSERT_NE(shade, nullptr);
        uint32_t upper = shade->vertices[1].colour.argb, lower = shade->vertices[0].colour.argb;
        auto light = [](uint32_t c) { return colorContrast(c, 0xFF000000u); };
        if (k.lightInk) {
            EXPECT_EQ(upper, k.bar);
            EXPECT_LT(light(lower), light(k.bar));
            EXPECT_EQ(shade->vertices[0].ay, titleBottom - 2);
        } else {
            EXPECT_EQ(lower, k.bar);
            EXPECT_GT(light(upper), light(k.bar));
            EXPECT_EQ(shade->vertices[1].ay, top + 2);
        }
        EXPECT_EQ(k.lightInk, colorContrast(rec.texts.back().colour.argb, 0xFF000000u) > colorContrast(k.bar, 0xFF000000u));

        // Last, the rim round the whole window in a deep shade of the title colour.
        const Primitive &rim = rec.primitives.back();
        EXPECT_EQ(rim.mode, GLenum(GL_QUADS));
        uint32_t deep = argbModL(k.bar, 0.4f);
        EXPECT_EQ(rim.vertices[0].colour.argb, deep);
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const Vertex &v : rim.vertices)
            minX = std::min(minX, v.ax), maxX = std::max(maxX, v.ax), minY = std::min(minY, v.ay), maxY = std::max(maxY, v.ay);
        EXPECT_EQ(std::make_tuple(minX, minY, maxX, maxY), std::make_tuple(left, top, right, bottom));
        dispose(&w->c.d);
    }
}

TEST_F(Desk, RaiseAndFlash) {
    Window *a = window(0, 0, 0), *b = window(1, 100, 100);
    step();
    EXPECT_TRUE(desktopRaise(desk, b));  // already on top: flashes only
    EXPECT_EQ(order(), (std::vector<Window *>{a, b}));
    EXPECT_EQ(desk->flashCountdown, 16);
    clearRecord();
    desk->c.paint(&desk->c);
    const Primitive &loop = rec.primitives.back();
    EXPECT_EQ(loop.mode, GLenum(GL_LINE_LOOP));
    EXPECT_EQ(loop.vertices[0].x, 100.5f);
    EXPECT_EQ(loop.vertices[2].x, 299.5f);
    EXPECT_EQ(loop.vertices[2].y, 209.5f);
    EXPECT_EQ(loop.vertices[0].colour.r, 0.0f);  // 16 / 4 is even: black
    step();
    step();
    step();
    step();  // 12 left: 3 is odd: white
    clearRecord();
    desk->c.paint(&desk->c);
    EXPECT_EQ(rec.primitives.back().vertices[0].colour.r, 1.0f);
    EXPECT_TRUE(desktopRaise(desk, a));
    EXPECT_EQ(order(), (std::vector<Window *>{b, a}));
    for (int i = 0; i < 16; i++) step();
    EXPECT_EQ(desk->flashCountdown, 0);
    Window *stranger = windowNewL(__func__, DESKTOP_SRC, __LINE__);
    EXPECT_FALSE(desktopRaise(desk, stranger));
    dispose(&stranger->c.d);
}

TEST_F(Desk, DragClamps) {
    Window *w = window(0, 100, 100);
    step();
    struct Case {
        double toX, toY;
        int32_t x, y;
    };
    // A 200 x 110 window on a 640 x 480 desktop stays wholly on it.
    const Case cases[] = {
        {2000, 105, 440, 100},  // far right: its right edge on the desktop's
        {-2000, 105, 0, 100},   // far left: its left edge on the desktop's
        {150, -500, 100, 0},    // far up: stops at 0
        {150, 2000, 100, 370},  // far down: its bottom edge on the desktop's
        {200, 205, 150, 200},   // free
    };
    for (const Case &k : cases) {
        w->c.x = 100, w->c.y = 100;
        step();
        mouseTo(150, 105);
        press();
        step();
        ASSERT_EQ(guiState.captured, &w->title.c);
        mouseTo(k.toX, k.toY);
        step();
        EXPECT_EQ(w->c.x, k.x) << k.toX << "," << k.toY;
        EXPECT_EQ(w->c.y, k.y) << k.toX << "," << k.toY;
        release();
        step();
        EXPECT_EQ(w->c.x, k.x);  // the fit keeps the same place
    }
}

TEST_F(Desk, DragAndResizeOutsideEveryDesktopSkipTheClamps) {
    ListContainer *plain = listContainerNewL(__func__, DESKTOP_SRC, __LINE__);
    Window *w = windowNewL(__func__, DESKTOP_SRC, __LINE__);
    w->title.text = vsValue<const char *>("Free");
    WindowResizer *grip = windowResizerNewL(__func__, DESKTOP_SRC, __LINE__);
    barAdd(&w->column, &grip->label.c, 0.0);
    listContainerAdd(plain, &w->c);
    Dimension p = vsGet(w->c.preferredSize);
    w->c.x = 10, w->c.y = 10, w->c.w = p.w, w->c.h = p.h;
    w->column.c.w = p.w, w->column.c.h = p.h;
    frame(&plain->c, 640, 480);
    mouseTo(12, 12);
    press();
    frame(&plain->c, 640, 480);
    ASSERT_EQ(guiState.captured, &w->title.c);
    mouseTo(-500, -500);
    frame(&plain->c, 640, 480);
    EXPECT_EQ(w->c.x, 10 - 512);
    EXPECT_EQ(w->c.y, 10 - 512);
    release();
    frame(&plain->c, 640, 480);
    // The grip: only the preferred size limits the window.
    w->c.x = 10, w->c.y = 10;
    frame(&plain->c, 640, 480);
    Point g = componentToRoot(&grip->label.c, 1, 1);
    mouseTo(g.x, g.y);
    press();
    frame(&plain->c, 640, 480);
    ASSERT_EQ(guiState.captured, &grip->label.c);
    mouseTo(g.x + 2000, g.y + 1000);
    frame(&plain->c, 640, 480);
    EXPECT_EQ(w->c.w, p.w + 2000);
    EXPECT_EQ(w->c.h, p.h + 1000);
    release();
    frame(&plain->c, 640, 480);
    dispose(&plain->c.d);
}

TEST_F(Desk, ResizeLimits) {
    Window *w = windowNewL(__func__, DESKTOP_SRC, __LINE__);
    w->title.text = vsValue<const char *>("Title");
    Bar *row = barNewLH(__func__, DESKTOP_SRC, __LINE__);
    Content *k = content(0, 100, 50);
    WindowResizer *grip = windowResizerNewL(__func__, DESKTOP_SRC, __LINE__);
    barAdd(row, &k->f.c, 1.0);
    barAdd(row, &grip->label.c, 0.0);
    barAdd(&w->column, &row->c, 1.0);
    desktopAdd(desk, w);
    w->c.x = 100, w->c.y = 100;
    step();
    Dimension pref = vsGet(w->c.preferredSize);
    EXPECT_EQ(w->c.w, pref.w);
    Point g = componentToRoot(&grip->label.c, 2, 2);
    mouseTo(g.x, g.y);
    press();
    step();
    ASSERT_EQ(guiState.captured, &grip->label.c);
    EXPECT_TRUE(grip->label.c.paint != nullptr);
    mouseTo(g.x + 50, g.y + 30);
    step();
    EXPECT_EQ(w->c.w, pref.w + 50);
    EXPECT_EQ(w->c.h, pref.h + 30);
    mouseTo(g.x - 300, g.y - 300);  // below the preferred size
    step();
    EXPECT_EQ(w->c.w, pref.w);
    EXPECT_EQ(w->c.h, pref.h);
    mouseTo(2000, 2000);  // past the desktop's edges
    step();
    EXPECT_EQ(w->c.w, 640 - 100);
    EXPECT_EQ(w->c.h, 480 - 100);
    clearRecord();
    guiPaint(&root->c);  // the grip is drawn sunken while held
    release();
    step();
    EXPECT_EQ(w->c.w, 640 - 100);  // a resized window keeps its size
    // A grip outside every window is an error.
    WindowResizer *lost = windowResizerNewL(__func__, DESKTOP_SRC, __LINE__);
    Failure f = failureOf([&] { lost->label.c.update(&lost->label.c, 0, 0); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
    EXPECT_EQ(f.message, "Window resizer is not in a window");
    dispose(&lost->label.c.d);
}

TEST_F(Desk, GrowsWithItsContentUnlessExact) {
    Content *k;
    Window *w = window(0, 0, 0, &k);
    step();
    k->f.c.preferredSize.value = Dimension{260, 100};
    step();
    EXPECT_EQ(w->c.w, 260);
    k->f.c.preferredSize.value = Dimension{150, 100};
    step();
    EXPECT_EQ(w->c.w, 260);
    w->exactSize = 1;
    step();
    EXPECT_EQ(w->c.w, 150);
}

TEST_F(Desk, Anchors) {
    // Anchored to a button in another window near the bottom: opens above that window.
    Window *a = window(0, 100, 350);
    step();
    Window *w = window(1, 0, 0);
    windowSetAnchor(w, &a->closeButton.label.c, 0.0f);
    step();
    EXPECT_EQ(w->c.y, 350 - 110);
    EXPECT_EQ(w->c.x, std::min(100 + 192, 640 - 200));
    // Near the top: below it.
    a->c.y = 0;
    step();
    EXPECT_EQ(w->c.y, 110);
    // Centred on the anchor.
    windowSetAnchor(w, &a->title.c, 0.5f);
    step();
    EXPECT_EQ(w->c.x, 100 + (192 - 200) / 2);

    // Anchored outside every window: stands on the bottom edge or hangs from the top.
    Filler *toolbar = deskBox(0, 0);
    ListContainer *bar = listContainerNewL(__func__, DESKTOP_SRC, __LINE__);
    listContainerAdd(bar, &toolbar->c);
    toolbar->c.x = 600, toolbar->c.y = 450, toolbar->c.w = 30, toolbar->c.h = 30;
    windowSetAnchor(w, &toolbar->c, 1.0f);
    step();
    EXPECT_EQ(w->c.y, 480 - 110);
    EXPECT_EQ(w->c.x, 600 + 30 - 200);  // right edges together
    toolbar->c.y = 0;
    step();
    EXPECT_EQ(w->c.y, 0);

    // The anchor goes: the window forgets it and stays where it is.
    dispose(&bar->c.d);
    EXPECT_EQ(w->anchor, nullptr);
    step();
    EXPECT_EQ(w->c.y, 0);

    // Dragging detaches an anchored window.
    windowSetAnchor(w, &a->title.c, 0.0f);
    step();
    Point p = componentToRoot(&w->title.c, 5, 5);
    mouseTo(p.x, p.y);
    press();
    step();
    mouseTo(p.x + 7, p.y + 100);
    step();
    EXPECT_EQ(w->anchor, nullptr);
    int32_t x = w->c.x;
    release();
    step();
    a->c.x = 300;
    step();
    EXPECT_EQ(w->c.x, x);
}

// ---------------------------------------------------------------- message boxes

namespace {
int answered = 0;
void answer(Button *b) {
    answered++;
    messageBoxClose(b);
}
}  // namespace

TEST_F(Desk, MessageBoxes) {
    MessageBox none = messageBox(desk, "Notice", "Nothing to choose", "Yes", nullptr, "No", nullptr);
    EXPECT_EQ(none.first, nullptr);
    EXPECT_EQ(none.second, nullptr);
    EXPECT_EQ(barCount(none.buttons), 0u);
    step();
    EXPECT_EQ(none.window->c.x, (640 - none.window->c.w) / 2);
    EXPECT_EQ(none.text->insets.left, 6);
    EXPECT_EQ(none.text->insets.top, 3);
    EXPECT_EQ(none.text->background.first, paletteDefault.colors[6]);
    EXPECT_EQ(std::string(vsGet(none.window->title.text)), "Notice");
    dispose(&none.window->c.d);

    MessageBox one = messageBox(desk, "Notice", "Done", "OK", answer, nullptr, nullptr);
    ASSERT_NE(one.first, nullptr);
    EXPECT_EQ(one.second, nullptr);
    step();
    EXPECT_EQ(one.first->button.label.c.w, one.buttons->c.w);
    EXPECT_GE(one.first->button.label.c.w, 64);
    dispose(&one.window->c.d);

    guiState.palette = &paletteRed;
    answered = 0;
    MessageBox two = messageBox(desk, "Delete", "Delete the save?", "Delete", answer, "Cancel", messageBoxClose);
    Window *other = window(7, 0, 0);
    step();
    EXPECT_EQ(vsGet(two.window->titleColor), paletteRed.colors[0]);
    int32_t w1 = two.first->button.label.c.w, w2 = two.second->button.label.c.w;
    EXPECT_GE(w1, 64);
    EXPECT_LE(std::abs(w1 - w2), 1);
    // Clicking a button that closes its own box: the pass goes on safely with the next window.
    Point p = componentToRoot(&two.first->button.label.c, 3, 3);
    mouseTo(p.x, p.y);
    press();
    step();
    EXPECT_EQ(order().back(), two.window);  // raised by the press
    desktopRaise(desk, other);              // let the box lie below another window again
    contentVisits.clear();
    release();
    step();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(order(), (std::vector<Window *>{other}));
    EXPECT_EQ(contentVisits, (std::vector<intptr_t>{7}));
}
