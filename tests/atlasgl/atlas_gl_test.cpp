// The window atlas: a new game in a real (software) GL window at 1024 x 680 (the windowed
// size), 1024 x 768, 1280 x 800 and 1920 x 1080, its first screen and then every window the
// toolbar opens, each opened through the screen (pointer on the button, press, release).
// Every window must lie wholly on the screen between the toolbar and the status bar, its title
// must read on its bar (the contrast of the painted title against the painted bar, measured
// on the picture), every label in it must be large enough for its whole text and keep it off
// the window's rim, and windows that open together must not cover each other (windows opened
// one after another: where the screen has room). The goods strip of the toolbar shows every
// good's icon and amount readably, in one group, the card shop's preview stays on the screen,
// the bonus card window stays off the status bar, and, in a game under way (a loop, a station
// and a train, set up as the player's actions build them), the train window's controls are
// whole and its bar takes the trains' colour, the Export Dock's window shows on the screen,
// both docks' windows show each of the sixteen goods whole (scrolled to it by the list's
// scroll bar where they cannot all show at once), the station's name under the pointer moves
// out from under a window, and the station tool's price tag stays off the platform it prices.
// Each picture is written to "atlas/" beside the test program; tools/sheets/atlas.sh lays
// them out in one contact sheet per screen size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/Main.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Desktop.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Sprite.h"
#include "src/gui/Window.h"
#include "src/res/NameGen.h"
#include "src/CGVPaint.h"
#include "src/Resources.h"
#include "src/contracts/Contract.h"
#include "src/contracts/ResourceContracts.h"
#include "src/structures/Structure.h"
#include "src/tool/CardTools.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/Train.h"
#include "src/Views.h"
#include "testkit/GLWindowKit.h"
#include "testkit/GuiTestKit.h"
#include "testkit/ScreenKit.h"
#include "testkit/UnpaintedFrames.h"
#include "testkit/WholeGameKit.h"

namespace fs = std::filesystem;

namespace {

struct Size {
    int w, h;
};

class Atlas : public ::testing::TestWithParam<Size> {
  protected:
    scenekit::GLWindow gl;
    uint32_t musicEntries = 0;
    int shots = 0;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(GetParam().w, GetParam().h, true);
        inputRegister();
        gk::releaseAll();
        cgvUseApplicationDir();
        nameGenLoad();
        bindDisposal(&mainDisp, &nameGenOwner);
        cgvUseUserDir();
        // A standard new game as the main menu starts it, with the windows it opens itself.
        CGVGameConf conf = cgvGameConfNormal();
        conf.seed = 133;  // a map with room for the game under way beside its Export Dock
        sceneInit(&conf);
        musicEntries = cgvScene->screen->playlist.entries.count;
        cgvScene->screen->playlist.entries.count = 0;  // the test display has no synthesizer
        gk::mouseTo(-1000, -1000);
        frames(3);
    }
    void TearDown() override {
        gk::releaseAll();
        if (gl.open && cgvScene) cgvScene->screen->playlist.entries.count = musicEntries;
        gl.close();
    }

    // check() paints the picture it measures.
    static void frames(int n) {
        unpainted::Frames quiet;
        paintedFrames(n);
    }
    // The rail builder places its preview's marks as it draws them.
    static void paintedFrames(int n) {
        for (int i = 0; i < n; i++) {
            inputSwap();
            cgvCurrentScreen.run(cgvCurrentScreen.ctx);
        }
    }
    static Component *find(const char *name) {
        Component *r = &cgvScene->screen->guiRoot.c;
        return r->find(r, componentHasName, name);
    }
    static Component *findText(const char *text) {
        Component *r = &cgvScene->screen->guiRoot.c;
        return r->find(
            r,
            [](Component *c, const void *t) {
                if (c->paint != labelPaint) return false;
                const char *shown = vsGet(&reinterpret_cast<Label *>(c)->text);
                return shown && std::strcmp(shown, static_cast<const char *>(t)) == 0;
            },
            text);
    }
    static std::vector<Component *> inside(Component *root) {
        std::vector<Component *> all;
        root->find(
            root,
            [](Component *c, const void *v) {
                static_cast<std::vector<Component *> *>(const_cast<void *>(v))->push_back(c);
                return false;
            },
            &all);
        return all;
    }
    struct Box {
        int32_t x, y, w, h;
    };
    static Box boxOf(Component *c) {
        Point p = componentToRoot(c, 0, 0);
        return Box{p.x, p.y, c->w, c->h};
    }
    static bool within(const Box &a, const Box &outer) {
        return a.x >= outer.x && a.y >= outer.y && a.x + a.w <= outer.x + outer.w && a.y + a.h <= outer.y + outer.h;
    }
    static bool meet(const Box &a, const Box &b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }
    static void pointAt(Component *c, int32_t x, int32_t y) {
        Point p = componentToRoot(c, x, y);
        gk::mouseTo(p.x * guiState.scale, p.y * guiState.scale);
        frames(1);
    }
    static void clickAt(Component *c) {
        Point p = componentToRoot(c, c->w / 2, c->h / 2);
        gk::mouseTo(p.x * guiState.scale, p.y * guiState.scale);
        frames(1);
        gk::press();
        frames(1);
        gk::release();
        frames(2);
    }
    static std::vector<Window *> openWindows() {
        std::vector<Window *> v;
        for (uint32_t i = 0; i < desktopCount(&cgvScene->screen->desktop); i++) v.push_back(desktopGet(&cgvScene->screen->desktop, i));
        return v;
    }
    static void closeAll() {
        Desktop *d = &cgvScene->screen->desktop;
        while (desktopCount(d)) dispose(&desktopGet(d, desktopCount(d) - 1)->c.d);
        frames(1);
    }
    static std::string nameOf(const Window *w) {
        const char *t = vsGet(&w->title.text);
        if (t && *t) return t;
        return w->c.d.name ? w->c.d.name : "(untitled)";
    }

    // The colour most of the rectangle shows (the bar) and, of every pixel in it, the one
    // that stands out most against that colour (the letters): their contrast.
    static double titleContrast(const scenekit::Screen &s, Point at, int w, int h) {
        std::map<uint32_t, int> counts;
        auto pixel = [&](int x, int y) { return s.at(size_t(s.height - 1 - y) * s.width + x); };
        int x0 = std::max(at.x, 0), y0 = std::max(at.y, 0);
        int x1 = std::min(at.x + w, s.width), y1 = std::min(at.y + h, s.height);
        for (int y = y0 + 2; y < y1 - 2; y++)
            for (int x = x0 + 2; x < x1 - 2; x++) counts[pixel(x, y)]++;
        if (counts.empty()) return 0;
        uint32_t bar = std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first;
        double best = 1;
        for (const auto &[c, n] : counts) best = std::max(best, colorContrast(0xFF000000u | bar, 0xFF000000u | c));
        return best;
    }

    static bool covers(const Component &a, const Component &b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }
    // Whether the desktop has a place for window k (in its size) where it covers none of the
    // other open windows. Such a place touches an edge of the desktop or of another window
    // along each axis, so those places are tried.
    static bool roomBeside(const std::vector<Window *> &open, size_t k, const Desktop *d) {
        const Component &w = open[k]->c;
        std::vector<int> xs{0, d->c.w - w.w}, ys{0, d->c.h - w.h};
        for (const Window *o : open) {
            xs.push_back(o->c.x + o->c.w), xs.push_back(o->c.x - w.w);
            ys.push_back(o->c.y + o->c.h), ys.push_back(o->c.y - w.h);
        }
        for (int y : ys)
            for (int x : xs) {
                if (x < 0 || y < 0 || x + w.w > d->c.w || y + w.h > d->c.h) continue;
                Component at = w;
                at.x = x, at.y = y;
                bool free = true;
                for (size_t o = 0; o < open.size() && free; o++) free = o == k || !covers(at, open[o]->c);
                if (free) return true;
            }
        return false;
    }

    void checkGoodsStrip(const std::string &what);
    void checkGoodsRows(const std::string &what, Window *w);
    void checkOffStatusBar(const std::string &what, Window *w);
    void checkTextFits(const std::string &what, Window *w);
    // Checks the windows open now, as one group, on a picture written as "<size>-<n>-<what>.png":
    // windows that open together cover none of the others; windows opened one after another
    // (together false) only where the screen has no room for them.
    void check(const std::string &what, bool together = true) {
        gk::mouseTo(-1000, -1000);  // no tooltip over the picture
        frames(2);
        const Size size = GetParam();
        scenekit::Screen screen = scenekit::grabGameScreen(size.w, size.h);
        fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "atlas";
        fs::create_directories(dir);
        char name[160];
        std::snprintf(name, sizeof name, "atlas/%dx%d-%02d-%s.png", size.w, size.h, ++shots, what.c_str());
        scenekit::writeScreenPNG(screen, name);

        Desktop *d = &cgvScene->screen->desktop;
        Point origin = componentToRoot(&d->c, 0, 0);
        Point toolbarEnd = componentToRoot(&cgvScene->screen->toolbar.c, 0, cgvScene->screen->toolbar.c.h);
        Point statusTop = componentToRoot(&cgvScene->screen->statusBar.c, 0, 0);
        EXPECT_GE(origin.y, toolbarEnd.y);
        EXPECT_LE(origin.y + d->c.h, statusTop.y);
        std::vector<Window *> open = openWindows();
        for (Window *w : open) {
            std::string label = what + ": " + nameOf(w);
            EXPECT_TRUE(w->c.x >= 0 && w->c.y >= 0 && w->c.x + w->c.w <= d->c.w && w->c.y + w->c.h <= d->c.h)
                << label << " at " << w->c.x << ", " << w->c.y << " size " << w->c.w << " x " << w->c.h << " on a "
                << d->c.w << " x " << d->c.h << " desktop";
            const char *title = vsGet(&w->title.text);
            if (title && *title) {
                Point t = componentToRoot(&w->title.c, 0, 0);
                double k = guiState.scale;
                double contrast = titleContrast(screen, Point{int(t.x * k), int(t.y * k)}, int(w->title.c.w * k),
                                                int(w->title.c.h * k));
                EXPECT_GE(contrast, TEXT_CONTRAST) << label;
            }
            checkTextFits(what, w);
        }
        checkGoodsStrip(what);
        for (size_t i = 0; i < open.size(); i++)
            for (size_t j = i + 1; j < open.size(); j++) {
                const Component &a = open[i]->c, &b = open[j]->c;
                bool room = together || (roomBeside(open, i, d) && roomBeside(open, j, d));
                EXPECT_FALSE(covers(a, b) && room) << what << ": " << nameOf(open[i]) << " at " << a.x << "," << a.y << " size "
                                                   << a.w << " x " << a.h << " and " << nameOf(open[j]) << " at " << b.x << ","
                                                   << b.y << " size " << b.w << " x " << b.h << " overlap";
            }
    }
};

// Every label of the window that shows a text is as large as its text and icons need (no
// glyph cut off at its edges) and lies inside the window, or inside the scroll view that
// shows a part of it.
void Atlas::checkTextFits(const std::string &what, Window *w) {
    Box window = boxOf(&w->c);
    for (Component *c : inside(&w->c)) {
        if (c->d.dispose != labelDispose || c->w <= 0 || c->h <= 0) continue;
        auto *l = reinterpret_cast<Label *>(c);
        const char *text = vsGet(&l->text);
        if (!text || !*text) continue;
        // What the label's content takes: its text and its icons (its insets may give way).
        VsDimension content{};
        content.pointer = l;
        content.getter = labelPreferredSize;
        Dimension need = labelPreferredSize(&content);
        need.w -= l->insets.left + l->insets.right;
        need.h -= l->insets.top + l->insets.bottom;
        std::string of = what + ": \"" + text + "\" in " + nameOf(w);
        EXPECT_GE(c->w, need.w) << of << " is " << c->w << " wide for a text of " << need.w;
        EXPECT_GE(c->h, need.h) << of << " is " << c->h << " high for a text of " << need.h;
        bool scrolled = false;
        for (Component *p = c->parent; p && p != &w->c; p = p->parent)
            if (p->componentAt == scrollViewComponentAt) scrolled = true;
        if (!scrolled) {
            // Its text and icons, where the label sets them, keep clear of the window's rim.
            Point at = componentToRoot(c, 0, 0);
            int32_t inner = c->w - l->insets.left - l->insets.right;
            int32_t left = at.x + l->insets.left + int32_t((inner - need.w) * l->alignX), right = left + need.w;
            EXPECT_TRUE(left >= window.x + 2 && right <= window.x + window.w - 2)
                << of << " runs from " << left << " to " << right << ", against the rim of its window at " << window.x
                << " to " << window.x + window.w;
            Box b = boxOf(c);
            EXPECT_TRUE(within(b, window)) << of << " at " << b.x << "," << b.y << " size " << b.w << " x " << b.h
                                           << " reaches out of its window at " << window.x << "," << window.y << " size "
                                           << window.w << " x " << window.h;
        }
    }
}

// Every good's row of a dock's window shows whole inside the window and inside the part of
// its list on view, the list scrolled by its scroll bar (pressed on the screen) to each row
// where the window cannot show them all at once.
void Atlas::checkGoodsRows(const std::string &what, Window *w) {
    Component *panel = w->c.find(&w->c, componentHasName, "ResourcePanel");
    auto *view = reinterpret_cast<ScrollView *>(w->c.find(&w->c, componentHasName, "ResourceView"));
    ASSERT_NE(panel, nullptr) << what;
    ASSERT_NE(view, nullptr) << what;
    ScrollBar *bar = nullptr;
    for (Component *c : inside(&w->c))
        if (c->d.name && std::strcmp(c->d.name, "ScrollBar") == 0 && reinterpret_cast<ScrollBar *>(c)->view == view)
            if (c->w > 0 && c->h > 0) bar = reinterpret_cast<ScrollBar *>(c);  // shown
    Box window = boxOf(&w->c), shown = boxOf(&view->c);
    EXPECT_TRUE(within(shown, window)) << what << ": the goods' list at " << shown.y << " size " << shown.h
                                       << " reaches out of its window at " << window.y << " size " << window.h;
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) {
        const char *name = kivAttr_CGVResource(int32_t(1u << g))->displayName;
        Component *row = panel->find(
            panel,
            [](Component *c, const void *t) {
                if (c->paint != labelPaint) return false;
                const char *text = vsGet(&reinterpret_cast<Label *>(c)->text);
                return text && std::strcmp(text, static_cast<const char *>(t)) == 0;
            },
            name);
        ASSERT_NE(row, nullptr) << what << ": no row of " << name;
        for (int k = 0; k < 40 && bar && !within(boxOf(row), shown); k++)
            clickAt(boxOf(row).y < shown.y ? &bar->backButton.label.c : &bar->forwardButton.label.c);
        Box b = boxOf(row);
        EXPECT_TRUE(within(b, shown) && within(b, window))
            << what << ": the row of " << name << " at " << b.y << " size " << b.h << " outside the goods' list on view at "
            << shown.y << " size " << shown.h << (bar ? "" : ", which has no scroll bar");
    }
}

// The window stands wholly between the toolbar and the status bar (their own rectangles) and
// paints nothing onto the status bar: the bar under it looks the same once the window is
// closed (which this does).
void Atlas::checkOffStatusBar(const std::string &what, Window *w) {
    Box win = boxOf(&w->c), bar = boxOf(&cgvScene->screen->statusBar.c), tools = boxOf(&cgvScene->screen->toolbar.c);
    EXPECT_GE(win.y, tools.y + tools.h) << what << ": " << nameOf(w) << " at " << win.y << " under the toolbar";
    EXPECT_LE(win.y + win.h, bar.y) << what << ": " << nameOf(w) << " reaches down to " << win.y + win.h
                                    << ", onto the status bar at " << bar.y;
    const Size size = GetParam();
    gk::mouseTo(-1000, -1000);
    frames(2);
    scenekit::Screen with = scenekit::grabGameScreen(size.w, size.h);
    dispose(&w->c.d);
    frames(2);
    scenekit::Screen without = scenekit::grabGameScreen(size.w, size.h);
    double k = guiState.scale;
    int changed = 0;
    for (int y = int(bar.y * k); y < std::min(int((bar.y + bar.h) * k), size.h); y++)
        for (int x = std::max(int(win.x * k), 0); x < std::min(int((win.x + win.w) * k), size.w); x++) {
            size_t i = size_t(size.h - 1 - y) * size.w + x;
            changed += with.at(i) != without.at(i);
        }
    EXPECT_EQ(changed, 0) << what << ": " << nameOf(w) << " paints " << changed << " pixels of the status bar";
}

// The sixteen goods of the toolbar: each on the screen, clear of the tools and of each other,
// side by side in one group that no tool divides, wide enough to write its amount, and its
// icon, its amount and its gauge apart, for the amount it shows and for a table of amounts of
// every length the game writes.
void Atlas::checkGoodsStrip(const std::string &what) {
    Bar *toolbar = &cgvScene->screen->toolbar;
    Box screen{0, 0, cgvScene->screen->guiRoot.c.w, cgvScene->screen->guiRoot.c.h};
    std::vector<Component *> goods, tools;
    for (uint32_t i = 0; i < barCount(toolbar); i++) (barGet(toolbar, i)->paint == mrlPaint ? goods : tools).push_back(barGet(toolbar, i));
    ASSERT_EQ(goods.size(), 16u) << what;
    {
        Box group = boxOf(goods[0]);
        for (Component *g : goods) {
            Box b = boxOf(g);
            int32_t right = std::max(group.x + group.w, b.x + b.w), bottom = std::max(group.y + group.h, b.y + b.h);
            group.x = std::min(group.x, b.x), group.y = std::min(group.y, b.y);
            group.w = right - group.x, group.h = bottom - group.y;
        }
        for (Component *t : tools)
            EXPECT_FALSE(meet(group, boxOf(t))) << what << ": the tool " << (t->d.name ? t->d.name : "?") << " divides the goods";
    }
    const int32_t AMOUNTS[] = {0, 999, 1234, 12345, 123456, 999999, 1234567, 99999999};
    for (size_t i = 0; i < goods.size(); i++) {
        auto *g = reinterpret_cast<MiniResourceLabel *>(goods[i]);
        std::string label = what + ": good " + std::to_string(g->goodIndex);
        Box b = boxOf(goods[i]);
        EXPECT_TRUE(within(b, screen)) << label;
        EXPECT_GE(b.w, 52) << label << " is too narrow to write its amount";
        for (size_t j = i + 1; j < goods.size(); j++) EXPECT_FALSE(meet(b, boxOf(goods[j]))) << label << " and the next";
        for (Component *t : tools) EXPECT_FALSE(meet(b, boxOf(t))) << label << " under a tool";
        std::vector<int32_t> amounts(std::begin(AMOUNTS), std::end(AMOUNTS));
        amounts.push_back(vsGet(g->amount));
        for (int32_t a : amounts) {
            char number[32];
            cgvAmountFormat(number, sizeof number, a);
            MrlLayout at = mrlLayout(g, number);
            Box cell{0, 0, b.w, b.h};
            Box icon{at.icon.x, at.icon.y, at.icon.w, at.icon.h}, text{at.text.x, at.text.y, at.text.w, at.text.h},
                gauge{at.gauge.x, at.gauge.y, at.gauge.w, at.gauge.h};
            std::string of = label + " showing " + number;
            EXPECT_GE(icon.w, 12) << of;
            EXPECT_TRUE(within(icon, cell)) << of;
            EXPECT_TRUE(within(text, cell)) << of << ": text " << text.x << "+" << text.w << " in " << cell.w;
            EXPECT_TRUE(within(gauge, cell)) << of;
            EXPECT_FALSE(meet(icon, text)) << of;
            EXPECT_FALSE(meet(icon, gauge)) << of;
            EXPECT_FALSE(meet(text, gauge)) << of;
        }
    }
}

// The windows a toolbar button opens, one button at a time.
const char *const TOOLBAR_WINDOWS[] = {
    "TrainCoreToggleButton", "Storage", "RailConstructionToggleButton", "Landscaping", "CardsToggleButton",
    "BonusCardToggleButton", "CardShopToggleButton", "ContractsToggleButton", "VictoryToggleButton",
    "PowerMonitorToggleButton", "AllTrainsToggleButton", "EventLogToggleButton", "SaveLoadButton", "OptionsButton",
    "NetworkButton",
};

TEST_P(Atlas, EveryWindowLiesOnTheScreenReadsAndLeavesTheOthersFree) {
    // The first screen of a new game: the windows it opens by itself.
    EXPECT_GE(openWindows().size(), 1u);
    check("first-screen");
    // The bonus card window, which the new game opens at the status bar, stays off it.
    Window *bonus = cardsBonusWindow();
    ASSERT_NE(bonus, nullptr) << "a standard game starts with a bonus card";
    checkOffStatusBar("first-screen", bonus);

    for (const char *button : TOOLBAR_WINDOWS) {
        closeAll();
        Component *b = find(button);
        ASSERT_NE(b, nullptr) << button;
        clickAt(b);
        if (openWindows().empty()) continue;  // not open to a new game (a tool without a window yet)
        check(button);
        if (std::strcmp(button, "BonusCardToggleButton") == 0) checkOffStatusBar(button, openWindows()[0]);
        if (std::strcmp(button, "CardShopToggleButton") == 0) {
            // A card previewed: the window keeps its size and the card stays on the screen.
            Component *shop = &openWindows()[0]->c;
            Box before = boxOf(shop);
            Component *name = findText("Any Industry");
            ASSERT_NE(name, nullptr);
            clickAt(name);
            Component *preview = find("CardPreview");
            ASSERT_NE(preview, nullptr);
            std::vector<Component *> shown = inside(preview);
            ASSERT_GE(shown.size(), 2u) << "a card in the preview";
            Box card = boxOf(shown[1]), desk = boxOf(&cgvScene->screen->desktop.c);
            EXPECT_TRUE(within(card, desk)) << "the previewed card at " << card.x << "," << card.y << " size " << card.w << " x "
                                            << card.h;
            EXPECT_TRUE(within(card, boxOf(shop))) << "the previewed card inside the shop";
            EXPECT_EQ(boxOf(shop).w, before.w) << "the shop keeps its width with a preview";
            check("card-shop-preview");
        }
    }

    // Windows opened one after another stay clear of each other: the contracts, then the
    // Train Core's window, then a structure's window opened at the pointer.
    closeAll();
    clickAt(find("ContractsToggleButton"));
    clickAt(find("TrainCoreToggleButton"));
    auto *hall = reinterpret_cast<CGVStructure *>(cgvScene->townHall);
    ASSERT_NE(hall, nullptr);
    Point middle = componentToRoot(&cgvScene->screen->desktop.c, cgvScene->screen->desktop.c.w / 2, cgvScene->screen->desktop.c.h / 2);
    gk::mouseTo(middle.x * guiState.scale, middle.y * guiState.scale);
    frames(1);
    hall->select(hall);
    check("contracts-core-town", false);

    // A game under way, set up as the player's actions build it: the contract chosen, the
    // Train Core placed, a loop with a station beside the Export Dock, and a train of an
    // engine and two wagons sent off. Its windows are then opened through the screen.
    closeAll();
    wholegame::Plan plan = wholegame::plan();
    ASSERT_TRUE(plan.found) << "the map has room for the loop beside its Export Dock";
    wholegame::buildNetwork(plan);
    Train *train = wholegame::buildTrain(plan);
    ASSERT_NE(train, nullptr);
    frames(3);
    closeAll();

    // The train's window, from its row in the trains list.
    clickAt(find("AllTrainsToggleButton"));
    Component *list = find("TrainList");
    ASSERT_NE(list, nullptr);
    Point row = componentToRoot(list, 40, 8);
    gk::mouseTo(row.x * guiState.scale, row.y * guiState.scale);
    frames(1);
    gk::press();
    frames(1);
    gk::release();
    frames(2);
    ASSERT_NE(train->window, nullptr) << "a click on the train's row opens its window";
    auto *trainWindow = reinterpret_cast<Window *>(train->window);
    EXPECT_EQ(vsGet(trainWindow->titleColor), paletteBlue.colors[PALETTE_ACCENT]) << "the train window's bar in the trains' colour";
    check("trains-list-train");
    {
        // The row's go icon stays in its cell: under the one row the go column is bare.
        const Size size = GetParam();
        scenekit::Screen screen = scenekit::grabGameScreen(size.w, size.h);
        Point under = componentToRoot(list, 0, 18);
        double k = guiState.scale;
        std::map<uint32_t, int> colours;
        for (int y = int(under.y * k) + 1; y < int((under.y + 14) * k); y++)
            for (int x = int(under.x * k) + 1; x < int((under.x + 11) * k); x++)
                colours[screen.at(size_t(screen.height - 1 - y) * screen.width + x) & 0xFFFFFFu]++;
        EXPECT_EQ(colours.size(), 1u) << "the go icon of the first row runs into the space below it";
    }
    Box win = boxOf(&trainWindow->c);
    for (const char *control : {"ReturnToCoreButton", "ShuntButton", "TurnButton", "OrdersButton", "InformationButton",
                                "GoButton", "StopAfterCurrentButton"}) {
        Component *c = trainWindow->c.find(&trainWindow->c, componentHasName, control);
        ASSERT_NE(c, nullptr) << control;
        Box b = boxOf(c);
        Dimension want = vsGet(c->preferredSize);
        EXPECT_TRUE(within(b, win)) << control << " at " << b.x << "," << b.y << " size " << b.w << " x " << b.h
                                    << " outside the window at " << win.x << "," << win.y << " size " << win.w << " x "
                                    << win.h;
        EXPECT_GE(b.w, want.w) << control << " clipped";
        EXPECT_GE(b.h, want.h) << control << " clipped";
        // Its icon whole inside it.
        const Sprite *icon = vsGet(&reinterpret_cast<Label *>(c)->icons[0].sprite);
        ASSERT_NE(icon, nullptr) << control;
        EXPECT_GE(b.w, spriteWidth(icon)) << control << "'s icon clipped";
        EXPECT_GE(b.h, spriteHeight(icon)) << control << "'s icon clipped";
    }

    // The Export Dock's window, opened at the pointer as a click on the dock opens it: its
    // fifteen goods with their amounts.
    closeAll();
    CGVStructure *dock = wholegame::exportDock();
    ASSERT_NE(dock, nullptr);
    gk::mouseTo(middle.x * guiState.scale, middle.y * guiState.scale);
    frames(1);
    dock->select(dock);
    frames(2);
    ASSERT_NE(dock->industry->window, nullptr);
    check("export-dock");

    // The docks' windows with every good, each opened by its toolbar button: the Export Dock's
    // as a Waste export starts while it is open (Waste is the one good it takes only then) and
    // opened anew, the Import Dock's with all sixteen goods imported.
    closeAll();
    clickAt(find("ExportDockToggleButton"));
    contractActivate(contractNew(cgvScene, &exportWaste, cgvScene->clock.cycle, 0), 0);
    frames(2);
    check("waste-while-open");
    checkGoodsRows("waste-while-open", openWindows()[0]);
    CGVIndustry *imports = reinterpret_cast<CGVStructure *>(cgvScene->importDock)->industry;
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) {
        imports->outputMask |= 1u << g;
        imports->capacity[g] += kivAttr_CGVResource(int32_t(1u << g))->storageAmount;
    }
    for (const char *button : {"ExportDockToggleButton", "ImportDockToggleButton"}) {
        closeAll();
        clickAt(find(button));
        ASSERT_EQ(openWindows().size(), 1u) << button;
        check(button);
        checkGoodsRows(button, openWindows()[0]);
        check(std::string(button) + "-scrolled");
    }

    // The station's name under the pointer shows whole: with a window over the place where it
    // stands by itself (above the station's far corner), it moves to a place no window covers.
    closeAll();
    {
        CGVStructure *station = wholegame::station(plan);
        ASSERT_NE(station, nullptr);
        CGVView *camera = &cgvScene->screen->camera.v;
        sceneLookAt(float(station->x) + station->width * 0.5f, float(station->y) + station->height * 0.5f,
                    float(station->groundHeight) * 0.25f);
        frames(2);
        float z = float(station->groundHeight * 0.25 + 0.5);
        V3 far = cgvViewProjectPoint(camera, float(station->x + station->width), float(station->y), z);
        V3 mid = cgvViewProjectPoint(camera, float(station->x) + station->width * 0.5f, float(station->y) + station->height * 0.5f,
                                     float(station->groundHeight) * 0.25f);
        Point farAt = componentToRoot(&camera->c, int32_t(far.x), int32_t(far.y));
        Point midAt = componentToRoot(&camera->c, int32_t(mid.x), int32_t(mid.y));
        // The dock's window, its bottom left corner just left of the far corner.
        dock->select(dock);
        frames(2);
        auto *cover = reinterpret_cast<Window *>(dock->industry->window);
        ASSERT_NE(cover, nullptr);
        Point deskAt = componentToRoot(&cgvScene->screen->desktop.c, 0, 0);
        cover->c.x = farAt.x - deskAt.x - 6;
        cover->c.y = farAt.y - deskAt.y - cover->c.h;
        frames(1);
        Box covered = boxOf(&cover->c);
        ASSERT_FALSE(meet(covered, Box{midAt.x, midAt.y, 1, 1})) << "the window leaves the station's middle free";
        gk::mouseTo(midAt.x * guiState.scale, midAt.y * guiState.scale);
        paintedFrames(2);
        const CGVCursor &cursor = camera->cursor;
        ASSERT_EQ(cgvScene->map.owners[cursor.y][cursor.x], station) << "the pointer is on the station";
        double px, py;
        cgvStructureHoverNameAt(station, &camera->nameLabel, &px, &py);
        int32_t tw = camera->nameLabel.width, th = camera->nameLabel.height;
        Point own = componentToRoot(&camera->c, int32_t(far.x) - tw / 2 - 2, int32_t(far.y) - th - 1);
        ASSERT_TRUE(meet(Box{own.x, own.y, tw + 4, th + 2}, boxOf(&cover->c))) << "the window covers the name's own place";
        Point at = componentToRoot(&camera->c, int32_t(px) - tw / 2 - 2, int32_t(py) - th - 1);
        Box name{at.x, at.y, tw + 4, th + 2};
        EXPECT_GT(tw, 0);
        EXPECT_TRUE(within(name, boxOf(&cgvScene->screen->desktop.c))) << "the station's name on the map";
        for (Window *w : openWindows())
            EXPECT_FALSE(meet(name, boxOf(&w->c))) << "the station's name at " << name.x << "," << name.y << " size " << name.w
                                                 << " x " << name.h << " under " << nameOf(w);
        const Size size = GetParam();
        scenekit::Screen screen = scenekit::grabGameScreen(size.w, size.h);
        char file[160];
        std::snprintf(file, sizeof file, "atlas/%dx%d-%02d-station-name.png", size.w, size.h, ++shots);
        scenekit::writeScreenPNG(screen, file);
    }

    // The station tool over the map: its price tag below the platform, not over it.
    closeAll();
    clickAt(find("RailConstructionToggleButton"));
    ASSERT_NE(rcwWindow(), nullptr);
    clickAt(find("RCM_STATION"));
    RailBuilderTool *tool = rbCurrentTool();
    ASSERT_NE(tool, nullptr);
    Desktop *desk = &cgvScene->screen->desktop;
    pointAt(&desk->c, desk->c.w / 2, desk->c.h * 2 / 3);
    paintedFrames(2);
    Rectangle tag = rbPreviewTagRect(tool), platform = rbPreviewPlatformRect(tool);
    EXPECT_GT(platform.w, 0) << "the platform drawn on the screen";
    EXPECT_GT(tag.w, 0) << "the price tag drawn";
    EXPECT_FALSE(meet(Box{tag.x, tag.y, tag.w, tag.h}, Box{platform.x, platform.y, platform.w, platform.h}))
        << "the price tag at " << tag.x << "," << tag.y << " size " << tag.w << " x " << tag.h << " covers the platform at "
        << platform.x << "," << platform.y << " size " << platform.w << " x " << platform.h;
    pointAt(&desk->c, desk->c.w / 2, desk->c.h * 2 / 3);
    {
        // The picture with the pointer on the map, where the price tag follows it.
        const Size size = GetParam();
        scenekit::Screen screen = scenekit::grabGameScreen(size.w, size.h);
        char name[160];
        std::snprintf(name, sizeof name, "atlas/%dx%d-%02d-station-tool.png", size.w, size.h, ++shots);
        scenekit::writeScreenPNG(screen, name);
    }
    sceneSetTool(nullptr);

    // Leaving asks first.
    closeAll();
    Component *r = &cgvScene->screen->guiRoot.c;
    Component *leave = r->find(
        r,
        [](Component *c, const void *) {
            const char *t = vsGet(&c->tooltip);
            return t && std::strcmp(t, "Return to Main Menu") == 0;
        },
        nullptr);
    ASSERT_NE(leave, nullptr);
    clickAt(leave);
    ASSERT_EQ(openWindows().size(), 1u);
    EXPECT_EQ(nameOf(openWindows()[0]), "Confirm Quit");
    check("confirm-quit");
}

INSTANTIATE_TEST_SUITE_P(Sizes, Atlas, ::testing::Values(Size{1024, 680}, Size{1024, 768}, Size{1280, 800}, Size{1920, 1080}),
                         [](const ::testing::TestParamInfo<Size> &info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

}  // namespace
