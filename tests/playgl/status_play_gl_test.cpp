// A new standard game at 1024 x 768, as a person sees it: the status bar's rain, wind and sun
// show the weather's values and, under the pointer, their ranges on this map, with every item
// of the bar whole on the narrowest screen; the cycle timer's tooltip goes when the pointer
// leaves the game's window; the hand's "Any Industry" cards move their
// picture from one second to the next and nothing else on the screen changes meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/cards/CardView.h"
#include "src/gui/Bar.h"
#include "src/gui/Label.h"
#include "src/tool/CardTools.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"

namespace {

using NewGame1024 = playkit::ProgramTest<1024, 768>;

std::string formatted(const char *format, double a, double b = 0, const char *name = nullptr) {
    char text[128];
    if (name) std::snprintf(text, sizeof text, format, name, a, b);
    else std::snprintf(text, sizeof text, format, a);
    return text;
}

// The standard game started from the main menu.
void startGame() {
    hands::clickText("Start Game");
    ASSERT_TRUE(hands::inGame());
    hands::wait(10);
}

// The pixels of a tooltip's pale yellow ground (255, 255, 191) on the screen.
size_t paleYellow(const scenekit::Screen &screen) {
    size_t n = 0;
    for (size_t i = 0; i < screen.pixels(); i++) n += screen.at(i) == 0xFFFFBFu;
    return n;
}

// Space pauses the game, so that the world holds still.
void pauseGame() {
    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(cgvScene->state.paused, 1) << "Space pauses the game";
}

}  // namespace

TEST_F(NewGame1024, TheWeatherShowsItsValuesAndTheirRangesOnThisMap) {
    startGame();
    pauseGame();
    const CGVPower &power = cgvScene->power;
    const struct {
        const char *name;
        const CGVWeather *weather;
    } items[] = {{"Rain", &power.rain}, {"Wind", &power.wind}, {"Sun", &power.sun}};
    ASSERT_FALSE(power.rain.current == power.wind.current && power.wind.current == power.sun.current)
        << "three values that tell the labels apart";
    Bar *bar = &cgvScene->screen->statusBar;
    int32_t last = -1;
    for (const auto &item : items) {
        SCOPED_TRACE(item.name);
        Component *label = hands::named(item.name);
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(componentIsAncestor(&bar->c, label)) << "in the status bar";
        // After the spacer, in the order rain, wind, sun.
        int32_t at = -1, spacer = -1;
        for (uint32_t i = 0; i < barCount(bar); i++) {
            if (barGet(bar, i) == label) at = int32_t(i);
            if (barGet(bar, i) == &cgvScene->screen->statusSpacer.c) spacer = int32_t(i);
        }
        EXPECT_GT(at, spacer);
        EXPECT_GT(at, last);
        last = at;
        EXPECT_EQ(hands::textOf(label), formatted("%.1f", item.weather->current / 100.0));
        // The pointer over the label shows its tooltip.
        std::string why;
        Point p = hands::visiblePoint(label, 0, &why);
        ASSERT_NE(p.x, INT32_MIN) << why;
        hands::move(p);
        hands::settle();
        scenekit::Screen screen = hands::grab();
        EXPECT_EQ(guiState.hover, label);
        std::string expected = formatted("%s (ranges from %.1f to %.1f on this map)", item.weather->min / 100.0,
                                         item.weather->max / 100.0, item.name);
        ASSERT_NE(guiState.tooltipText.text, nullptr) << "a tooltip was painted";
        EXPECT_EQ(std::string(guiState.tooltipText.text), expected);
        EXPECT_GT(paleYellow(screen), 200u) << "the tooltip's ground";
        if (item.weather == &power.wind) hands::shoot("play-status-wind-tooltip.png");
    }
    // The cycle timer's tooltip, and none once the pointer has left the window from there.
    {
        Component *timer = hands::named("CycleTimer");
        ASSERT_NE(timer, nullptr);
        std::string why;
        Point p = hands::visiblePoint(timer, 0, &why);
        ASSERT_NE(p.x, INT32_MIN) << why;
        hands::move(p);
        hands::settle();
        EXPECT_GT(paleYellow(hands::grab()), 200u) << "the cycle timer's tooltip";
        ASSERT_NE(guiState.tooltipText.text, nullptr);
        EXPECT_EQ(std::string(guiState.tooltipText.text), "Cycle 1 will start when the Train Core is placed.");
        hands::leaveWindow();
        hands::settle();
        EXPECT_EQ(paleYellow(hands::grab()), 0u) << "a tooltip stays after the pointer left the window";
        EXPECT_EQ(guiState.hover, nullptr) << "under the pointer: " << hands::nameOf(guiState.hover);
    }
    hands::move(Point{-100, -100});
    hands::shoot("play-statusbar-1024.png");
    // Every item of the bar whole and apart at 1024 units wide: none squeezed below the
    // size its icon and text ask for.
    for (uint32_t i = 0; i < barCount(bar); i++) {
        Component *c = barGet(bar, i);
        if (c == &cgvScene->screen->statusSpacer.c) continue;
        SCOPED_TRACE(hands::nameOf(c));
        hands::Rect r = hands::rectOf(c);
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x + r.w, guiState.width);
        EXPECT_GE(c->w, vsGet(c->preferredSize).w) << "squeezed";
        if (i + 1 < barCount(bar)) {
            EXPECT_LE(c->x + c->w, barGet(bar, i + 1)->x);
        }
    }
}

TEST_F(NewGame1024, TheAnyIndustryCardsPictureMovesAndNothingElse) {
    startGame();
    // The contracts window's banners and the bonus card's picture move by themselves: both
    // windows are closed.
    if (Component *contracts = hands::window("ContractsWindow")) hands::closeWindow(contracts, "the contracts window");
    if (Window *bonus = cardsBonusWindow()) hands::closeWindow(&bonus->c, "the bonus card window");
    hands::clickNamed("CardsToggleButton");
    ASSERT_NE(cardsHandWindow(), nullptr);
    pauseGame();
    hands::move(Point{-100, -100});  // no tooltip over anything
    hands::wait(30);                 // the cards button's tooltip gone
    // The pictures of the hand's Any Industry cards, in screen pixels.
    std::vector<hands::Rect> pictures;
    for (Component *c : hands::all())
        if (c->update == cardComponentUpdate && std::string(hands::nameOf(c)) == "Any Industry") {
            hands::Rect r = hands::rectOf(&reinterpret_cast<CardComponent *>(c)->view);
            pictures.push_back(hands::Rect{hands::toPixel(r.x), hands::toPixel(r.y), hands::toPixel(r.w), hands::toPixel(r.h)});
        }
    ASSERT_FALSE(pictures.empty()) << "the standard game's hand holds Any Industry cards";
    scenekit::Screen before = hands::grab();
    hands::wait(60);  // a second of frames
    scenekit::Screen after = hands::grab();
    hands::shoot("play-any-industry.png");
    size_t inside = 0, outside = 0;
    int ox0 = 1 << 30, ox1 = -1, oy0 = 1 << 30, oy1 = -1;
    for (int y = 0; y < before.height; y++)
        for (int x = 0; x < before.width; x++) {
            size_t i = size_t(before.height - 1 - y) * before.width + size_t(x);  // rows from the bottom
            if (before.at(i) == after.at(i)) continue;
            bool in = false;
            for (const hands::Rect &r : pictures) in |= x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            (in ? inside : outside)++;
            if (!in) {
                ox0 = std::min(ox0, x); ox1 = std::max(ox1, x); oy0 = std::min(oy0, y); oy1 = std::max(oy1, y);
            }
        }
    EXPECT_GT(inside, 50u) << "the picture moved";
    EXPECT_EQ(outside, 0u) << "nothing else changed: " << ox0 << "," << oy0 << " .. " << ox1 << "," << oy1
                           << " screen " << before.width << "x" << before.height << " picture " << pictures[0].x
                           << "," << pictures[0].y << " " << pictures[0].w << "x" << pictures[0].h;
}
