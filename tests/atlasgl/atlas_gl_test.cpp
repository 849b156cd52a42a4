// The window atlas: a new game in a real (software) GL window at 1024 x 768, 1280 x 800 and
// 1920 x 1080, its first screen and then every window the toolbar opens, each opened through
// the screen (pointer on the button, press, release). Every window must lie wholly on the
// screen between the toolbar and the status bar, its title must read on its bar (the contrast
// of the painted title against the painted bar, measured on the picture), and windows open
// at one time must not cover each other where the screen has room for them. Each picture is written to "atlas/" beside the test
// program; tools/sheets/atlas.sh lays them out in one contact sheet per screen size.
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
#include "src/gui/Window.h"
#include "src/res/NameGen.h"
#include "src/structures/Structure.h"
#include "testkit/GLWindowKit.h"
#include "testkit/GuiTestKit.h"
#include "testkit/ScreenKit.h"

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
        conf.seed = 1;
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

    static void frames(int n) {
        for (int i = 0; i < n; i++) {
            inputSwap();
            cgvCurrentScreen.run(cgvCurrentScreen.ctx);
        }
    }
    static Component *find(const char *name) {
        Component *r = &cgvScene->screen->guiRoot.c;
        return r->find(r, componentHasName, name);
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

    // Checks the windows open now, as one group, on a picture written as "<size>-<n>-<what>.png".
    void check(const std::string &what) {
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
        }
        for (size_t i = 0; i < open.size(); i++)
            for (size_t j = i + 1; j < open.size(); j++) {
                const Component &a = open[i]->c, &b = open[j]->c;
                bool room = roomBeside(open, i, d) && roomBeside(open, j, d);
                EXPECT_FALSE(covers(a, b) && room) << what << ": " << nameOf(open[i]) << " and " << nameOf(open[j]) << " overlap";
            }
    }
};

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

    for (const char *button : TOOLBAR_WINDOWS) {
        closeAll();
        Component *b = find(button);
        ASSERT_NE(b, nullptr) << button;
        clickAt(b);
        if (openWindows().empty()) continue;  // not open to a new game (a tool without a window yet)
        check(button);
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
    check("contracts-core-town");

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

INSTANTIATE_TEST_SUITE_P(Sizes, Atlas, ::testing::Values(Size{1024, 768}, Size{1280, 800}, Size{1920, 1080}),
                         [](const ::testing::TestParamInfo<Size> &info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

}  // namespace
