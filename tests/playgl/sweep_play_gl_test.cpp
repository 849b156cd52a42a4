// Every clickable thing the game shows, clicked by a person's hands: the main menu's pages, the
// toolbar's groups and every window they open, the windows of the structures clicked on the
// map, the cards, the shop, the contracts, the trains and their orders. Each click must do its
// job or show why not (a refusal popup, or a disabled look with a tooltip); a click that
// changes nothing and says nothing is a dead click and fails the sweep with the window and the
// control it reached.
//
// "Changed something" is read from a fingerprint taken with the pointer resting on the control
// before the click and again a few frames after it: the GUI tree (every component's name, text,
// place, size, flags, tooltip, colours, a button's sunken or selected face, a scroller's
// position), the GUI as painted (the map left out, and only when two paintings before the
// click agree), the current tool and its display flags and cursor, the world's state hash, the
// actions waiting to run, the refusal popups shown and the event log. The world is paused
// first, so nothing moves on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/gui/Button.h"
#include "src/gui/Label.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/cards/Card.h"
#include "src/cards/CardView.h"
#include "src/contracts/Contract.h"
#include "src/contracts/ContractCardView.h"
#include "src/menus/Menus.h"
#include "src/menus/TrainMenu.h"
#include "src/scenario/Scenario.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainBuild.h"
#include "src/tool/EventLogTools.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"

namespace {

const int WIDTH = 1280, HEIGHT = 800;

// ---------------------------------------------------------------- the fingerprint

char hex[32];
std::string num(uint64_t v) {
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(v));
    return hex;
}

std::string describe(Component *c) {
    std::string s = hands::nameOf(c);
    hands::Rect r = hands::rectOf(c);
    s += "|" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "x" + std::to_string(r.h);
    s += "|f" + num(c->flags & ~(0xFFu << 8));
    if (const char *t = vsGet(c->tooltip)) s += std::string("|tip:") + t;
    if (hands::isLabel(c)) {
        auto *l = reinterpret_cast<Label *>(c);
        s += "|\"" + hands::textOf(c) + "\" c" + num(vsGet(l->textColor));
        for (LabelIcon &icon : l->icons) s += " i" + num(uintptr_t(vsGet(icon.sprite))) + "/" + num(vsGet(icon.tint));
        if (l->background.paint == buttonBackground) {
            auto *b = reinterpret_cast<Button *>(c);
            s += "|face" + num(vsGet(b->faceColor)) + (b->isPressed(b) ? " down" : " up");
        }
    }
    if (c->update == scrollerUpdate) {
        auto *k = reinterpret_cast<Scroller *>(c);
        s += "|at" + std::to_string(vsGet(k->position.source)) + "/" + std::to_string(vsGet(k->minimum)) + ".." +
             std::to_string(vsGet(k->maximum)) + "+" + std::to_string(vsGet(k->visible));
    }
    return s;
}

TrainMenu *menu() { return hands::inMenu() ? static_cast<TrainMenu *>(cgvCurrentScreen.ctx) : nullptr; }
void noBackground(Component *, uintptr_t, uintptr_t) {}

// The GUI as painted, the map views left out: a hash of the pixels.
uint64_t paintedGui() {
    Component *r = hands::root();
    if (!r) return 0;
    std::vector<std::pair<Component *, ComponentPaintFn>> views;
    // The menu's scene drifts behind its pages: left out like the map,
    Background menuScene{};
    if (hands::inMenu()) {
        menuScene = menu()->root->background;
        menu()->root->background.paint = noBackground;
        // and so does its title.
        if (menu()->title) {
            views.emplace_back(menu()->title, menu()->title->paint);
            menu()->title->paint = componentNoop;
        }
    }
    if (hands::inGame()) {
        ComponentPaintFn mapPaint = hands::camera()->c.paint;
        for (Component *c : hands::all())
            if (c->paint == mapPaint) {
                views.emplace_back(c, c->paint);
                c->paint = componentNoop;
            }
    }
    int w = guiState.pixelWidth, h = guiState.pixelHeight;
    guiGL.viewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    guiPaint(r);
    glFinish();
    for (auto &v : views) v.first->paint = v.second;
    if (hands::inMenu()) menu()->root->background = menuScene;
    // One buffer for every fingerprint, hashed a pixel at a time (the test is built without
    // optimisation, and a byte at a time through a vector's iterators cost more than the paint).
    static std::vector<uint32_t> rgba;
    rgba.resize(size_t(w) * h);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    uint64_t hash = 1469598103934665603ull;
    const uint32_t *px = rgba.data(), *end = px + rgba.size();
    while (px != end) hash = (hash ^ *px++) * 1099511628211ull;
    return hash;
}

struct Print {
    std::vector<std::string> gui;  // sorted: a window raised to the front is no change
    uint64_t painted = 0;
    std::string rest;              // screen, tool, world, actions, popups, log

    static Print take() {
        Print p;
        for (Component *c : hands::all()) p.gui.push_back(describe(c));
        std::sort(p.gui.begin(), p.gui.end());
        if (hands::inMenu()) {
            p.rest = "menu";
        } else if (hands::inGame()) {
            CGVScene *s = cgvScene;
            CGVSceneScreen *sc = s->screen;
            size_t pending = 0;
            for (const CGVNetSlot &slot : s->net.slots) pending += slot.queue.count;
            p.rest = "game tool " + num(uintptr_t(sc->currentTool)) + " flags " + num(sc->toolDisplayFlags) + "/" +
                     num(sc->playerDisplayFlags) + " cursor " + num(uintptr_t(sc->toolCursor)) + " world " +
                     num(cgvStateHash(s)) + " pending " + std::to_string(pending) + " popups " +
                     std::to_string(sc->errorMessages.shown) + " " + sc->errorMessages.text + " log " +
                     std::to_string(s->eventLog.entries.count) + " paused " + std::to_string(s->state.paused) +
                     " highlighted entry " + num(uintptr_t(eventLogHighlighted()));
            // Where the main camera looks (a "look at" button moves it).
            V3 f = vsGet(hands::camera()->focus);
            char at[96];
            std::snprintf(at, sizeof at, " camera %.2f,%.2f,%.2f zoom %.3f turn %.2f", f.x, f.y, f.z,
                          vsGet(hands::camera()->zoom), vsGet(hands::camera()->rotation));
            p.rest += at;
        } else {
            p.rest = "none";
        }
        return p;
    }
    // What differs, shortly; empty when nothing does.
    std::string difference(const Print &after) const {
        if (rest != after.rest) return "state: " + rest + " -> " + after.rest;
        if (gui != after.gui) {
            std::vector<std::string> gone, come;
            std::set_difference(gui.begin(), gui.end(), after.gui.begin(), after.gui.end(), std::back_inserter(gone));
            std::set_difference(after.gui.begin(), after.gui.end(), gui.begin(), gui.end(), std::back_inserter(come));
            return "gui: " + (gone.empty() ? std::string("+") + come[0] : "-" + gone[0]);
        }
        return "";
    }
};

// ---------------------------------------------------------------- the sweep

// Controls whose click changes nothing visible by design, by their update, with the reason.
struct Allowed {
    ComponentUpdateFn update;
    const char *reason;
};
const Allowed ALLOWED[] = {
    {windowTitleDrag, "a window's title takes presses to drag the window; a click without a move leaves it"},
    {windowResizerUpdate, "a window's resize grip takes drags; a click without a move leaves the size"},
};

const char *allowedReason(Component *c) {
    for (const Allowed &a : ALLOWED)
        if (c->update == a.update) return a.reason;
    // A scroll bar whose content shows whole has nothing to move.
    for (Component *p = c; p; p = p->parent)
        if (std::strcmp(hands::nameOf(p), "ScrollBar") == 0) {
            auto *bar = reinterpret_cast<ScrollBar *>(p);
            Scroller *k = &bar->scroller;
            if (vsGet(k->maximum) - vsGet(k->minimum) <= vsGet(k->visible)) return "a scroll bar with nothing to scroll";
            break;
        }
    return nullptr;
}

// The windows open on the game screen's desktop, or the dialogs on the menu's.
std::vector<Component *> openWindows() {
    std::vector<Component *> found;
    const AList *w = hands::inGame() ? &cgvScene->screen->desktop.windows
                     : menu() && menu()->desktop ? &menu()->desktop->windows
                                                 : nullptr;
    if (w)
        for (uint32_t i = 0; i < w->count; i++) found.push_back(static_cast<Component *>(w->data[i].p));
    return found;
}

// A control's key in its scope: its name, text and tooltip, and which of the scope's controls
// with that key it is (depth first).
struct Control {
    Component *c;
    std::string key;
    Point at{INT32_MIN, INT32_MIN};  // where to press when the control is a row of a list
};

// The names of a component's containers up to its window, for a report.
std::string parentsOf(Component *c) {
    std::string chain;
    for (Component *p = c->parent; p && !(p->flags & COMPONENT_DESKTOP); p = p->parent)
        chain += std::string(chain.empty() ? "" : " < ") + hands::nameOf(p);
    return chain;
}

bool takesClicks(Component *c) { return (c->flags & COMPONENT_ASKS_BUTTON0) != 0; }

// A window's title as shown (its name when the title is empty).
std::string titleOf(Component *w) {
    std::string t = hands::textOf(&reinterpret_cast<Window *>(w)->title.c);
    return t.empty() ? hands::nameOf(w) : t;
}
Component *windowTitled(const std::string &title) {
    for (Component *w : openWindows())
        if (titleOf(w) == title) return w;
    return nullptr;
}

bool closes(Component *c) {
    return hands::isLabel(c) && reinterpret_cast<Label *>(c)->background.paint == buttonBackground &&
           reinterpret_cast<Button *>(c)->click == windowCloseClick;
}

// Controls the sweep clicks on its own, after the rest, by where they are (the end of the
// sweep's path) and their text, with the reason.
struct Left {
    const char *where, *text, *reason;
};
const Left LEFT[] = {
    {"Confirm Quit", "Yes", "leaves the game for the main menu: the menus' sweep clicks it at the end of a game"},
    {"main menu", "Quit", "ends the program: the menus' sweep clicks it last"},
};
const char *leftReason(const std::string &where, Component *c) {
    for (const Left &l : LEFT)
        if (where.size() >= std::strlen(l.where) && where.compare(where.size() - std::strlen(l.where), std::string::npos, l.where) == 0 &&
            hands::textOf(c) == l.text)
            return l.reason;
    return nullptr;
}

std::vector<Control> controlsIn(Component *scope) {
    std::vector<Control> found;
    std::map<std::string, int> seen;
    for (Component *c : hands::all()) {
        if (c != scope && !componentIsAncestor(scope, c)) continue;
        if (!takesClicks(c)) continue;
        // The trains' list draws its rows itself: each row is a control.
        if (std::strcmp(hands::nameOf(c), "TrainList") == 0 && hands::inGame()) {
            const AList &trains = cgvScene->map.trains;
            for (uint32_t i = 0; i < trains.count; i++) {
                int32_t row = cgvScenarioUIHooks.listRow(c, trains.data[i].p);
                if (row < 0) continue;
                found.push_back(Control{c, "TrainList row of train " + std::to_string(i), componentToRoot(c, 36, 18 * row + 8)});
            }
            continue;
        }
        // Not its tooltip: a click may change that (a reason shown), and the control stays.
        std::string key = std::string(hands::nameOf(c)) + " \"" + hands::textOf(c) + "\"";
        key += " #" + std::to_string(seen[key]++);
        found.push_back(Control{c, key});
    }
    // A window's close button comes last: it takes the rest away.
    std::stable_partition(found.begin(), found.end(), [](const Control &k) { return !closes(k.c); });
    return found;
}

bool isButton(Component *c) {
    return hands::isLabel(c) &&
           (c->update == buttonUpdate || reinterpret_cast<Label *>(c)->background.paint == buttonBackground);
}

// A button drawn chosen (a radio button's choice, a list's selected row): clicking it again
// keeps the choice, which it shows.
bool chosenLook(Component *c) {
    // A row of a train's order list (it keeps its train and its order's index): the selected
    // order, or the end row while none is.
    Component *w = componentWindow(c);
    bool trainRow = false;
    if (w && std::strcmp(hands::nameOf(w), "OrderEditor") == 0 && c->componentAt == componentAtSelf && hands::inGame())
        for (uint32_t i = 0; i < cgvScene->map.trains.count; i++)
            trainRow = trainRow || c->userData[0] == reinterpret_cast<uintptr_t>(cgvScene->map.trains.data[i].p);
    if (trainRow) {
        auto *t = reinterpret_cast<Train *>(c->userData[0]);
        uint32_t i = uint32_t(c->userData[1]);
        return i == 0xFFFFFFFFu ? t->selectedOrder >= t->orders.count : t->selectedOrder == i;
    }
    // A victory condition's card: the condition chosen.
    if (std::strcmp(hands::nameOf(c), "ContractComponent") == 0 && hands::inGame()) {
        const ContractsState &cs = cgvScene->contracts;
        auto *k = reinterpret_cast<ContractComponent *>(c);
        return cs.vicChosen < cs.vicCount && cs.vicOptions[cs.vicChosen] == k->contract;
    }
    if (!isButton(c) || guiState.captured) return false;
    auto *b = reinterpret_cast<Button *>(c);
    return b->isPressed(b);
}

// Where a press on a slider's track moves its knob: the end of the track away from the knob.
Point trackPoint(Component *c) {
    auto *k = reinterpret_cast<Scroller *>(c);
    int64_t lo = vsGet(k->minimum), hi = vsGet(k->maximum), at = vsGet(k->position.source);
    // The lower end unless the knob covers it (the interface scale then shrinks the GUI,
    // which still fits the screen).
    int64_t total = hi - lo + vsGet(k->visible), length = k->vertical ? c->h : c->w;
    bool upper = total < 1 || length * (at - lo) / total < 6;
    // Across the track: where a press reaches it (a list may show only a part of it).
    hands::Rect r = hands::rectOf(c);
    std::string why;
    Point across = hands::visiblePoint(c, 0, &why);
    if (k->vertical) return Point{across.x, upper ? r.y + r.h - 3 : r.y + 2};
    return Point{upper ? r.x + r.w - 3 : r.x + 2, across.y};
}

bool disabledLook(Component *c) {
    // A card in the hand is dark until the Train Core stands.
    if (c->update == cardComponentUpdate) {
        auto *cc = reinterpret_cast<CardComponent *>(c);
        return cc->instance->location == CL_HAND && !cc->instance->scene->coreStructure;
    }
    if (!isButton(c)) return false;
    // The disabled face, or the text drawn dimmed (a button of its own colours).
    auto *b = reinterpret_cast<Button *>(c);
    return vsGet(b->faceColor) == paletteColor(PALETTE_DISABLED) || (vsGet(b->label.textColor) >> 24) < 0xFF;
}

struct Sweep {
    std::vector<std::string> dead;       // window: control: why
    std::vector<std::string> clicked;    // every control clicked, for the record
    std::set<std::string> swept;         // windows swept
    std::vector<std::string> notes;      // nested windows that did not come again


    // The pointer rests on p until two fingerprints a frame apart agree (tried a few times).
    static void steadyAt(Point p, Print *before) {
        hands::move(p);
        for (int attempt = 0; attempt < 4; attempt++) {
            hands::frame();
            *before = Print::take();
            hands::frame();
            Print again = Print::take();
            if (again.gui == before->gui && again.rest == before->rest) return;
            *before = again;
        }
    }

    // Clicks the control and judges the click: something must change or it must say why not.
    // False when it could not be clicked.
    // Where a press reaches the control, or {INT32_MIN, ...}.
    static Point pointFor(const Control &k) {
        std::string why;
        Point p = k.at;
        if (p.x != INT32_MIN) return hands::pressReaches(k.c, p, 0) ? p : Point{INT32_MIN, INT32_MIN};
        // The shunting panel's arranger marks the vehicle a click lands on: the first one of
        // the train's row.
        if (std::strcmp(hands::nameOf(k.c), "TrainArranger") == 0) {
            p = componentToRoot(k.c, 4, k.c->h / 2 - 9);
            if (hands::pressReaches(k.c, p, 0)) return p;
        }
        bool slider = k.c->paint == scrollerPaint || k.c->update == scrollerUpdate;
        if (slider && hands::visiblePoint(k.c, 0, &why).x != INT32_MIN) {
            p = trackPoint(k.c);
            if (hands::pressReaches(k.c, p, 0)) return p;
        }
        return hands::visiblePoint(k.c, 0, &why);
    }

    bool clickAndJudge(const std::string &where, const Control &k) {
        if (pointFor(k).x == INT32_MIN && k.at.x == INT32_MIN) hands::scrollTo(k.c, 0);
        // A list the wheel scrolled may glide on for a few frames: the point is taken again
        // once the screen holds still.
        Point p = pointFor(k);
        if (p.x == INT32_MIN) return false;
        Print before;
        steadyAt(p, &before);
        if (Point again = pointFor(k); again.x != p.x || again.y != p.y) {
            if (again.x == INT32_MIN) return false;
            p = again;
            steadyAt(p, &before);
        }
        clicked.push_back(where + ": " + k.key);
        before.painted = paintedGui();
        bool disabled = disabledLook(k.c), tip = vsGet(k.c->tooltip) != nullptr, chosen = chosenLook(k.c);
        const char *allowed = allowedReason(k.c);
        std::string looked = describe(k.c) + (disabled ? " disabled" : "") + (chosen ? " chosen" : "");
        const char *leftAlone = allowed;
        hands::press(0);
        hands::release(0);
        hands::settle();
        hands::wait(3);
        Print after = Print::take();
        std::string change = before.difference(after);
        // Nothing in the tree: the painted GUI tells (a row drawn selected, a caret moved),
        // once it holds still after the click (a tooltip that comes up under the resting
        // pointer settles within a few frames).
        if (change.empty()) {
            after.painted = paintedGui();
            for (int settle = 0; settle < 4 && change.empty(); settle++) {
                hands::frame();
                uint64_t now = paintedGui();
                if (now == after.painted && now != before.painted) change = "painted";
                after.painted = now;
            }
        }
        if (std::getenv("SWEEP_TRACE"))
            std::fprintf(stderr, "sweep: %s: %s -> %s%s%s [%s]\n", where.c_str(), k.key.c_str(),
                         change.empty() ? "(nothing)" : change.c_str(), leftAlone ? " allowed: " : "", leftAlone ? leftAlone : "",
                         looked.c_str());
        if (!change.empty() || leftAlone) return true;
        if (disabled && tip) return true;
        if (chosen) return true;
        dead.push_back(where + ": " + k.key + (disabled ? " (disabled, no tooltip)" : "") + " in " + parentsOf(k.c));
        return true;
    }

    // Puts the screen back after a click: windows it opened are closed, a tool it chose is
    // put away, a menu page it opened is left.
    static void restore(const std::vector<Component *> &windowsBefore, Disposable *toolBefore) {
        for (int guard = 0; guard < 8; guard++) {
            Component *extra = nullptr;
            for (Component *w : openWindows())
                if (std::find(windowsBefore.begin(), windowsBefore.end(), w) == windowsBefore.end()) extra = w;
            if (!extra) break;
            std::string why;
            Component *close = &reinterpret_cast<Window *>(extra)->closeButton.label.c;
            if (hands::visiblePoint(close, 0, &why).x == INT32_MIN) break;
            hands::click(close, 0, "a window the click opened");
        }
        if (hands::inGame() && cgvScene->screen->currentTool && cgvScene->screen->currentTool != toolBefore)
            hands::key(hands::KEY_ESCAPE);
    }

    // Every control of a scope clicked once. find gives the scope (null while it is not
    // shown), open shows it through the screen; nested windows a click opens are swept too
    // (depth levels).
    void sweep(const std::string &where, const std::function<Component *()> &find,
               const std::function<void()> &open, int depth = 1, bool top = true) {
        std::set<std::string> done;
        for (int guard = 0; guard < 400; guard++) {
            Component *scope = find();
            if (!scope) {
                open();
                scope = find();
                if (!scope) {
                    // A window a click opened may not come again (its file deleted, its choice
                    // made for good): what it showed was swept. The top scopes must.
                    if (top) ADD_FAILURE() << where << " does not open again";
                    notes.push_back(where + " does not open again");
                    return;
                }
            }
            hands::frame();
            std::vector<Control> controls = controlsIn(scope);
            const Control *next = nullptr;
            for (const Control &k : controls)
                if (!done.count(k.key)) {
                    std::string why;
                    done.insert(k.key);
                    if (leftReason(where, k.c)) continue;
                    if (k.at.x == INT32_MIN && hands::visiblePoint(k.c, 0, &why).x == INT32_MIN && !hands::scrollTo(k.c, 0)) {
                        // Not shown (a page behind a tab, a part scrolled away): not a control now.
                        if (std::getenv("SWEEP_TRACE"))
                            std::fprintf(stderr, "sweep: %s: %s not reached: %s\n", where.c_str(), k.key.c_str(), why.c_str());
                        continue;
                    }
                    next = &k;
                    break;
                }
            if (!next) return;
            // Its window's close button and the toolbar's closers come last: they close the scope.
            std::vector<Component *> windowsBefore = openWindows();
            Disposable *toolBefore = hands::inGame() ? cgvScene->screen->currentTool : nullptr;
            Control k = *next;
            clickAndJudge(where, k);
            if (depth > 0) {
                for (Component *w : openWindows()) {
                    if (std::find(windowsBefore.begin(), windowsBefore.end(), w) != windowsBefore.end()) continue;
                    std::string name = titleOf(w);
                    if (swept.count(name)) continue;
                    swept.insert(name);
                    std::string key = k.key;
                    sweep(where + " > " + name, [name] { return windowTitled(name); },
                          [this, find, open, key, where] {
                              if (!find()) open();
                              for (const Control &again : controlsIn(find()))
                                  if (again.key == key) {
                                      if (again.at.x != INT32_MIN) hands::clickAtPoint(again.at);
                                      else hands::click(again.c, 0, key.c_str());
                                      return;
                                  }
                          },
                          depth - 1, false);
                    break;
                }
            }
            restore(windowsBefore, toolBefore);
        }
    }

    void expectNoDeadClick() {
        std::string all;
        for (const std::string &d : dead) all += "\n  " + d;
        EXPECT_TRUE(dead.empty()) << dead.size() << " dead clicks:" << all;
        if (std::getenv("SWEEP_TRACE"))
            for (const std::string &c : clicked) std::fprintf(stderr, "clicked %s\n", c.c_str());
    }
};

// ---------------------------------------------------------------- the fixture

class Sweeping : public ::testing::Test {
protected:
    hands::Program game;
    Sweep sweep;
    void SetUp() override {
        if (const char *why = hands::Program::unavailable()) GTEST_SKIP() << why;
        game.start(WIDTH, HEIGHT);
    }
    void TearDown() override { game.stop(); }

    // A custom game of the Normal preset on a map of a known seed, paused.
    void startGame() {
        hands::clickText("Custom Game");
        hands::clickNamed("LoadPreset1");
        hands::clickNamed("SeedButton");
        hands::type("000000000085");
        hands::clickNamed("OK");
        hands::clickNamed("Start");
        ASSERT_TRUE(hands::inGame());
        hands::wait(5);
        hands::key(hands::KEY_SPACE);
        ASSERT_TRUE(cgvScene->state.paused);
    }
};

// The victory condition activated at once: its confirmation's OK closes the confirmation and
// the activation closes it again, which must find it gone (the sweep found it freed twice).
TEST_F(Sweeping, AVictoryConditionActivatedThroughItsConfirmation) {
    startGame();
    hands::clickNamed("VictoryToggleButton");
    Component *victory = windowTitled("Victory Conditions");
    ASSERT_NE(victory, nullptr);
    hands::clickIn(victory, "ActivateButton");
    Component *confirm = windowTitled("Confirm victory condition");
    ASSERT_NE(confirm, nullptr);
    hands::click(hands::findBy([confirm](Component *c) { return componentIsAncestor(confirm, c) && hands::textOf(c) == "OK"; }),
                 0, "the confirmation's OK");
    hands::wait(3);
    EXPECT_NE(cgvScene->contracts.vicActivationCycle, 0xFFFFFFFFu) << "the victory condition is active";
    EXPECT_EQ(windowTitled("Confirm victory condition"), nullptr);
}

// Every toolbar group and every window it opens, after the system group's windows (Save/Load,
// Options, Network): the Train Core's button once anchored its window to a toolbar button
// that had been freed.
TEST_F(Sweeping, TheToolbarAndEveryWindowItOpens) {
    startGame();
    // The windows a new game opens go first: the sweep opens each from the toolbar.
    for (int guard = 0; guard < 8 && !openWindows().empty(); guard++)
        hands::closeWindow(openWindows().back(), "a window of the new game");
    if (cgvScene->screen->currentTool) hands::key(hands::KEY_ESCAPE);
    sweep.sweep("toolbar", [] { return &cgvScene->screen->toolbar.c; }, [] {}, 2);
    sweep.expectNoDeadClick();
}

// Every structure with a window, one of each kind (by its reader), the Train Core, the
// stations and the signals first.
std::vector<CGVStructure *> structuresOfEachKind() {
    std::vector<CGVStructure *> found;
    std::set<const void *> kinds;
    const CGVMap &m = cgvScene->map;
    for (uint32_t y = 0; y < m.height; y++)
        for (uint32_t x = 0; x < m.width; x++) {
            CGVStructure *o = m.owners[y][x];
            if (!o || !o->select || kinds.count(o->reader)) continue;
            kinds.insert(o->reader);
            found.push_back(o);
        }
    return found;
}

// A window opened by the last click, or null.
Component *newWindow(const std::vector<Component *> &before) {
    for (Component *w : openWindows())
        if (std::find(before.begin(), before.end(), w) == before.end()) return w;
    return nullptr;
}

// The way back to the main menu from wherever the sweep left the program: out of a game by
// its leave button, out of a page by its Back button, a dialog closed.
void toMainMenu() {
    for (int guard = 0; guard < 12 && hands::running; guard++) {
        std::string why;
        if (hands::inGame()) {
            hands::click(hands::withTooltip("Return to Main Menu"), 0, "the leave button");
            hands::clickText("Yes");
            continue;
        }
        Component *main = hands::named("MainMenu");
        if (main && hands::visiblePoint(main, 0, &why).x != INT32_MIN && openWindows().empty()) return;
        if (!openWindows().empty()) {
            hands::closeWindow(openWindows().back(), "a menu dialog");
            continue;
        }
        Component *back = hands::named("Back");
        if (back && hands::visiblePoint(back, 0, &why).x != INT32_MIN) hands::click(back, 0, "Back");
        else hands::key(hands::KEY_ESCAPE);
    }
    ASSERT_NE(hands::named("MainMenu"), nullptr) << "the main menu is not reached again";
}

// The main menu's page that holds the named component, when it is the page shown.
Component *shownPage(const char *name) {
    if (!hands::inMenu()) return nullptr;
    Component *page = hands::named(name);
    std::string why;
    return page && hands::visiblePoint(page, 0, &why).x != INT32_MIN && menu()->content &&
                   (menu()->content == page || componentIsAncestor(menu()->content, page) ||
                    componentIsAncestor(page, menu()->content))
               ? page
               : nullptr;
}

// A world built by hand (the Train Core, a station beside the Export Dock, a line of track
// with a signal, a train of an engine and a wagon), then the windows of the structures of
// each kind clicked on the map, the trains' list and its rows, and the windows they open.
TEST_F(Sweeping, TheStructuresAndTrainsOfAWorldBuiltByHand) {
    startGame();
    hands::key(hands::KEY_SPACE);
    ASSERT_FALSE(cgvScene->state.paused);
    CGVScene *s = cgvScene;
    wholegame::Plan p = wholegame::plan();
    ASSERT_TRUE(p.found);
    if (Component *contracts = hands::window("ContractsWindow")) hands::closeWindow(contracts, "the Contracts window");
    // The core's placement tool is the new game's tool; else the toolbar's Train Core button.
    if (!s->screen->currentTool) hands::clickNamed("TrainCoreToggleButton");
    hands::clickTile(p.cx + CT_CORE_SIZE / 2, p.cy + CT_CORE_SIZE / 2);
    hands::wait(2);
    // The bonus card is kept for later.
    if (Component *confirm = windowTitled("Confirm Train Core placement"))
        hands::click(hands::findBy([confirm](Component *c) { return componentIsAncestor(confirm, c) && hands::textOf(c) == "Yes"; }),
                     0, "Yes");
    hands::wait(2);
    if (!s->coreStructure) hands::shoot("sweep_no_core.png");
    ASSERT_NE(s->coreStructure, nullptr) << s->screen->errorMessages.text << " tool " << s->screen->currentTool;
    if (ctWindow()) hands::closeWindow(&ctWindow()->c, "the Train Core's window");

    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr);
    hands::clickIn(&rcwWindow()->c, "RCM_STATION");
    hands::clickMap(float(p.stationX + wholegame::STATION_LENGTH / 2), float(p.stationRow) + 0.5f);
    hands::wait(2);
    ASSERT_NE(wholegame::station(p), nullptr) << s->screen->errorMessages.text;
    hands::clickIn(&rcwWindow()->c, "RCM_MULTI");
    hands::dragMap(float(p.x0 + 1) + 0.25f, float(p.top) + 0.5f, float(p.x1 - 1) + 0.25f, float(p.top) + 0.5f);
    hands::clickIn(&rcwWindow()->c, "RCM_SIGNAL");
    hands::clickTile(p.x0 + 3, p.top);
    hands::wait(2);
    hands::key(hands::KEY_ESCAPE);
    hands::clickNamed("RailConstructionToggleButton");

    hands::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(ctWindow(), nullptr);
    hands::clickIn(&ctWindow()->c, "CoreBuildToggleButton");
    ASSERT_NE(buildTrainsWindow, nullptr);
    playkit::buildTrainByHand(wholegame::engine(), wholegame::wagonFor(p.good), 1);
    ASSERT_EQ(s->map.trains.count, 1u) << s->screen->errorMessages.text;
    for (int guard = 0; guard < 8 && !openWindows().empty(); guard++) hands::closeWindow(openWindows().back(), "a window");
    hands::key(hands::KEY_SPACE);
    ASSERT_TRUE(s->state.paused);

    // The structures' windows, opened by a click on the structure.
    for (CGVStructure *st : structuresOfEachKind()) {
        int32_t x = st->x + st->width / 2, y = st->y + st->height / 2;
        std::vector<Component *> before = openWindows();
        hands::clickTile(x, y);
        hands::wait(2);
        Component *w = newWindow(before);
        if (!w) {
            sweep.dead.push_back(std::string("the map: a click on ") + st->d.name + " opened no window");
            continue;
        }
        std::string title = titleOf(w);
        sweep.swept.insert(title);
        // A structure's window may not come again after a click changed the structure (a
        // station disconnected): what it showed was swept.
        sweep.sweep(title, [title] { return windowTitled(title); }, [x, y] { hands::clickTile(x, y); }, 2, false);
        for (int guard = 0; guard < 8 && !openWindows().empty(); guard++) hands::closeWindow(openWindows().back(), "a window");
    }

    // The toolbar's windows that a standing Train Core opens up: the rail builder and the
    // landscaping modes, the hand's cards now playable, the shop, the event log's entries.
    for (const char *button : {"RailConstructionToggleButton", "Landscaping", "CardsToggleButton", "CardShopToggleButton",
                               "EventLogToggleButton"}) {
        std::vector<Component *> before = openWindows();
        hands::clickNamed(button);
        hands::wait(2);
        Component *w = newWindow(before);
        ASSERT_NE(w, nullptr) << button << " opened no window";
        std::string title = titleOf(w);
        sweep.swept.insert(title);
        sweep.sweep(title, [title] { return windowTitled(title); }, [button] { hands::clickNamed(button); }, 2, false);
        if (s->screen->currentTool) hands::key(hands::KEY_ESCAPE);
        for (int guard = 0; guard < 8 && !openWindows().empty(); guard++) hands::closeWindow(openWindows().back(), "a window");
    }
    sweep.expectNoDeadClick();
}

TEST_F(Sweeping, TheMainMenuAndItsPages) {
    struct Page {
        const char *button, *then, *name;  // then: the button of the page's own page
    };
    const Page pages[] = {
        {"Scenarios", nullptr, "ScenarioMenu"},
        {"Custom Game", nullptr, "CustomGameMenu"},
        {"Load Game", nullptr, "LoadMenu"},
        {"Join Game", nullptr, "JoinSelectMenu"},
        {"Join Game", "Direct IP", "JoinIPMenu"},
        {"Join Game", "Internet Server", "JoinServerMenu"},
        {"Progress", nullptr, "ProgressMenu"},
        // Last: its interface scale slider leaves the GUI smaller.
        {"Options", nullptr, "OptionsMenu"},
    };
    for (const Page &page : pages) {
        sweep.sweep(page.then ? page.then : page.button, [&page] { return shownPage(page.name); },
                    [&page] {
                        toMainMenu();
                        hands::clickText(page.button);
                        if (page.then) hands::clickText(page.then);
                    },
                    1);
        ASSERT_TRUE(hands::running);
    }
    // The main menu itself, Quit last: it ends the program.
    sweep.sweep("main menu", [] { return shownPage("MainMenu"); }, [] { toMainMenu(); }, 1);
    // Out of a game by its leave button's confirmation, then Quit ends the program.
    hands::clickText("Start Game");
    ASSERT_TRUE(hands::inGame());
    hands::click(hands::withTooltip("Return to Main Menu"), 0, "the leave button");
    hands::clickText("Yes");
    ASSERT_TRUE(hands::inMenu());
    hands::clickText("Quit");
    hands::wait(3);
    EXPECT_FALSE(hands::running) << "Quit ends the main loop";
    EXPECT_EQ(game.finish(), 0);
    sweep.expectNoDeadClick();
}

}  // namespace
