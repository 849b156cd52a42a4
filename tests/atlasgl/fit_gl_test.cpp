// Windows whose rows and labels fit, opened by pointer and button in a new game at 1024 x 680,
// 1024 x 768, 1280 x 800 and 1920 x 1080: Resource Aid's chooser of the first screen ("Select 2
// resources"), with the goods chosen that give its longest note, and the Build Trains window
// of the Train Core, with every vehicle type chosen in turn, its list scrolled by the wheel,
// by its arrows and by its knob, and the window made a little taller by its grip. Each window
// lies wholly between the toolbar and the status bar; each of its labels is large enough for
// its text and icons, lies inside the window and keeps its text two units clear of the
// components beside it (a name never runs into the next column's buttons); the list shows
// whole rows only. Pictures go to "atlas/" beside the test program as "<W>x<H>-fit-<what>.png",
// for tools/sheets/atlas.sh to lay out with the atlas's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/format/BMFont.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Label.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/tool/CardTools.h"
#include "src/tool/CoreTools.h"
#include "src/vehicles/RailVehicleTypes.h"
#include "src/vehicles/TrainBuild.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"

namespace windowfit {
namespace {

using hands::Rect;

bool meet(const Rect &a, const Rect &b) { return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h; }
bool within(const Rect &a, const Rect &outer) {
    return a.x >= outer.x && a.y >= outer.y && a.x + a.w <= outer.x + outer.w && a.y + a.h <= outer.y + outer.h;
}
std::string text(const Rect &r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " size " + std::to_string(r.w) + " x " + std::to_string(r.h);
}

// Whether the component shows: every scroll view that holds it shows a part of it.
bool shown(Component *c) {
    Rect r = hands::rectOf(c);
    if (r.w <= 0 || r.h <= 0) return false;
    for (Component *p = c->parent; p; p = p->parent)
        if (p->componentAt == scrollViewComponentAt && !meet(r, hands::rectOf(p))) return false;
    return true;
}

// Where a label draws its icons and text: its content's size (text and icons) placed inside
// its insets by its alignment.
Rect contentOf(Label *l) {
    const Insets &in = l->insets;
    Dimension whole = vsGet(VsDimension{Dimension{0, 0}, l, labelPreferredSize});  // no stored minimum
    int32_t w = whole.w - in.left - in.right, h = whole.h - in.top - in.bottom;
    Point at = componentToRoot(&l->c, 0, 0);
    int32_t innerW = l->c.w - in.left - in.right, innerH = l->c.h - in.top - in.bottom;
    return Rect{at.x + in.left + int32_t((innerW - w) * l->alignX), at.y + in.top + int32_t((innerH - h) * l->alignY), w, h};
}
// Where its text alone is inked: after its first icon and before its second, without the
// blanks that end a one-line text (a capacity's "16.00 ").
Rect textOf(Label *l) {
    Rect box = contentOf(l);
    const char *t = vsGet(&l->text);
    if (!t || !l->font) return box;
    for (int i = 0; i < 2; i++)
        if (const Sprite *s = vsGet(l->icons[i].sprite)) {
            int32_t g = l->icons[i].gap, taken = spriteWidth(s) + (g >= 0 ? g : -g - 1);
            box.w -= taken;
            if (i == 0) box.x += taken;
        }
    size_t n = std::strlen(t), kept = n;
    while (kept > 0 && t[kept - 1] == ' ') kept--;
    if (kept < n && l->wrapWidth == 0) box.w -= bmfWidth(l->font, t, 0) - bmfWidth(l->font, std::string(t, kept).c_str(), 0);
    int32_t h = bmfHeight(l->font, t, l->lineHeight, l->wrapWidth);
    box.y = componentToRoot(&l->c, 0, 0).y + l->insets.top +
            int32_t((l->c.h - l->insets.top - l->insets.bottom - h) * l->alignY);
    box.h = h;
    return box;
}

// The checks of one open window; with a picture, on a picture written as
// "atlas/<W>x<H>-fit-<what>.png".
void checkFits(const std::string &what, Component *window, bool picture = true) {
    ASSERT_NE(window, nullptr) << what;
    const CGVSceneScreen *sc = cgvScene->screen;
    if (picture) {
        char name[96];
        std::snprintf(name, sizeof name, "%dx%d-fit-%s", guiState.pixelWidth, guiState.pixelHeight, what.c_str());
        hands::shoot(playkit::picture("atlas", name).c_str());
    }
    Rect win = hands::rectOf(window);
    int32_t top = hands::rectOf(&sc->toolbar.c).y + sc->toolbar.c.h, bottom = hands::rectOf(&sc->statusBar.c).y;
    EXPECT_TRUE(win.x >= 0 && win.x + win.w <= guiState.width && win.y >= top && win.y + win.h <= bottom)
        << what << ": the window at " << text(win) << ", the desktop from " << top << " to " << bottom;

    std::vector<Component *> parts;
    for (Component *c : hands::all())
        if (componentIsAncestor(window, c) && c != window) parts.push_back(c);
    for (Component *c : parts) {
        if (!hands::isLabel(c) || !shown(c)) continue;
        auto *l = reinterpret_cast<Label *>(c);
        const char *t = vsGet(&l->text);
        if (!t || !*t) continue;
        std::string of = what + ": \"" + t + "\"";
        Rect box = hands::rectOf(c), content = contentOf(l), ink = textOf(l);
        EXPECT_GE(box.w, content.w) << of << " is " << box.w << " wide for a text of " << content.w;
        EXPECT_GE(box.h, content.h) << of << " is " << box.h << " high for a text of " << content.h;
        EXPECT_TRUE(within(box, win)) << of << " at " << text(box) << " reaches out of its window at " << text(win);
        // Its text and icons cover nothing else, and its text keeps two units clear of what
        // stands beside it and of the window's rim.
        Rect clear{ink.x - 2, ink.y, ink.w + 4, ink.h};
        EXPECT_TRUE(within(clear, win)) << of << " written at " << text(ink) << " against the rim of its window at "
                                        << text(win);
        for (Component *o : parts) {
            if (o == c || componentIsAncestor(o, c) || componentIsAncestor(c, o) || !shown(o)) continue;
            Rect other = hands::rectOf(o);
            EXPECT_FALSE(meet(content, other)) << of << " at " << text(content) << " covers \"" << hands::nameOf(o)
                                               << "\" at " << text(other);
            EXPECT_FALSE(meet(clear, other)) << of << " written at " << text(ink) << " runs into \"" << hands::nameOf(o)
                                             << "\" at " << text(other);
        }
    }
}

// Every row of the Build Trains list that its view shows lies wholly in the view.
void checkWholeRows(const std::string &what) {
    Component *first = hands::namedIn(&buildTrainsWindow->c, railVehicleTypes[0].id);
    ASSERT_NE(first, nullptr);
    Component *view = hands::scrollViewOf(first);
    ASSERT_NE(view, nullptr);
    Rect v = hands::rectOf(view);
    int rows = 0;
    for (const RailVehicleTypeInfo &info : railVehicleTypes) {
        Rect r = hands::rectOf(hands::namedIn(&buildTrainsWindow->c, info.id));
        if (!meet(r, v)) continue;
        rows++;
        EXPECT_TRUE(within(r, v)) << what << ": the row " << info.name << " at " << text(r) << " is cut by the list's view at "
                                  << text(v);
    }
    EXPECT_GE(rows, 3) << what << ": the rows the list shows";
}

class Fit : public playkit::SizedProgramTest {};

// A good's radio button of one of the chooser's two slots: the buttons stand before its name.
Component *aidRadio(const char *good, int slot) {
    Component *name = hands::withText(good);
    if (!name || !name->parent) return nullptr;
    auto *row = reinterpret_cast<Bar *>(name->parent);
    return barCount(row) == 3 ? barGet(row, uint32_t(slot)) : nullptr;
}

TEST_P(Fit, ResourceAidsChooserAndBuildTrainsShowEveryLabelAndRowWhole) {
    wholegame::Plan plan;
    ASSERT_NO_FATAL_FAILURE(playkit::startPlannedGame(&plan));
    hands::click(playkit::offerOf(plan.contract), 0, "the chosen contract's offer");
    hands::closeWindow(hands::window("ContractsWindow"), "the Contracts window");

    // Resource Aid's chooser, first with Metal and Lumber, then with Crude Oil and Fuel (the
    // longest note).
    hands::clickNamed("Resource Aid");
    Component *chooser = componentWindow(hands::withText("Minerals"));
    ASSERT_NE(chooser, nullptr) << "the chooser opens";
    ASSERT_STREQ(vsGet(&reinterpret_cast<Window *>(chooser)->title.text), "Select 2 resources");
    checkFits("aid", chooser);
    hands::click(aidRadio("Crude Oil", 0), 0, "Crude Oil in the first slot");
    hands::click(aidRadio("Fuel", 1), 0, "Fuel in the second slot");
    ASSERT_NE(hands::withText("Fuel and oil gained from this card count as imported petroleum"), nullptr);
    checkFits("aid-petroleum", chooser);
    hands::clickNamed("ConfirmButton");

    // The Train Core placed, and Build Trains opened from its window.
    if (!hands::window("Core Placement")) hands::clickNamed("TrainCoreToggleButton");
    hands::clickTile(plan.cx + CT_CORE_SIZE / 2, plan.cy + CT_CORE_SIZE / 2);
    hands::wait(2);
    ASSERT_NE(cgvScene->coreStructure, nullptr);
    if (!ctWindow()) hands::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(ctWindow(), nullptr);
    hands::clickIn(&ctWindow()->c, "CoreBuildToggleButton");
    ASSERT_NE(buildTrainsWindow, nullptr);
    Component *build = &buildTrainsWindow->c;
    checkFits("build", build);
    checkWholeRows("opened");

    // Every type chosen by a click on its row (the wheel brings it into view): its
    // description and figures whole.
    for (const RailVehicleTypeInfo &info : railVehicleTypes) {
        hands::clickIn(build, info.id);
        ASSERT_EQ(tbSelectedType(), info.value) << info.name;
        checkWholeRows(std::string("scrolled to ") + info.name);
        // Pictures of the first and the last type.
        bool picture = &info == &railVehicleTypes[0] || &info == &railVehicleTypes[std::size(railVehicleTypes) - 1];
        std::string what = std::string("build-") + info.id;
        checkFits(what, build, picture);
    }

    // The list scrolled by its arrows and by its knob, held partway and let go.
    auto *pane = reinterpret_cast<ScrollPane *>(hands::scrollViewOf(hands::namedIn(build, railVehicleTypes[0].id))->parent);
    hands::click(&pane->vBar.backButton.label.c, 0, "the list's up arrow");
    checkWholeRows("the up arrow");
    hands::click(&pane->vBar.forwardButton.label.c, 0, "the list's down arrow");
    checkWholeRows("the down arrow");
    Rect knobTrack = hands::rectOf(&pane->vBar.scroller.c);
    for (int32_t by : {-7, 5, 13}) {
        hands::slide(&pane->vBar.scroller.c, 0);
        Point from{knobTrack.x + knobTrack.w / 2, knobTrack.y + 4};
        hands::move(from);
        hands::press();
        hands::move(Point{from.x, from.y + 20 + by});
        checkWholeRows("the knob held " + std::to_string(20 + by) + " units down");
        hands::release();
        hands::settle();
        checkWholeRows("the knob let go " + std::to_string(20 + by) + " units down");
    }

    // The window made taller by its grip, by parts of a row, as far as the desktop has room.
    for (int32_t by : {7, 4}) {
        int32_t room = hands::rectOf(&cgvScene->screen->statusBar.c).y - (hands::rectOf(build).y + build->h);
        if (std::min(by, room) <= 0) break;
        Rect g = hands::rectOf(pane->corner);
        Point from{g.x + g.w / 2, g.y + g.h / 2};
        hands::drag(from, Point{from.x, from.y + std::min(by, room)});
        checkWholeRows("the window " + std::to_string(std::min(by, room)) + " units taller");
        checkFits("build-taller", build);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Fit,
                         ::testing::Values(playkit::ScreenSize{1024, 680}, playkit::ScreenSize{1024, 768},
                                           playkit::ScreenSize{1280, 800}, playkit::ScreenSize{1920, 1080}),
                         playkit::sizeName);

}  // namespace
}  // namespace windowfit
