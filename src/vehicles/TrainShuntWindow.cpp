// The shunting panel (see TrainShuntWindow.h).
#include "src/vehicles/TrainShuntWindow.h"

#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/CGVIDMap.h"
#include "src/CGVPaint.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/Views.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"
#include "src/vehicles/TrainVehicleSwapper.h"
#include "src/vehicles/TrainWindowKit.h"

// Names this file's source for the allocation and disposal calls that take a function name, a
// source and a line.
static const char VORN_SRC[] = "src/vehicles/TrainShuntWindow";

// The declarations that describe the two network actions this panel sends through
// cgvNetActionImpl.
extern const KivDeclaration KIV_STRUCT_NetShunt, KIV_STRUCT_NetUnshunt;

namespace {

using trainwin::popup;

using trainwin::addTo;

// A carriage is a vehicle whose type info has no motor; a vehicle with no type info counts as not
// a carriage, so callers treat it as an engine.
bool isCarriage(Train *t, uint32_t i) {
    const RailVehicleTypeInfo *info = railVehicleTypeInfo(trainGetVehicle(t, i)->type);
    return info && info->motor == RAIL_MOTOR_NONE;
}
// Counts the marked vehicles among the first count bits only, so bits past the train's length
// never count.
uint32_t marked(const BitSet *set, uint32_t count) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; i++) n += bitSetGet(set, i);
    return n;
}
// Every panel button carries its panel in actionData[0] and its own value (quick-select kind, tool
// type or go mode) in actionData[1].
ShuntPanel *panelOf(Button *b) { return reinterpret_cast<ShuntPanel *>(b->actionData[0]); }
ShuntPanel *panelOfSource(void *button) { return panelOf(static_cast<Button *>(button)); }


// Disposing the tool fires toolGone, which clears the panel's tool fields before the two selection
// sets are freed.
void panelDispose(Disposable *d) {
    auto *p = reinterpret_cast<ShuntPanel *>(d);
    if (p->tool) dispose(p->tool);
    bitSetUninit(&p->sendA);
    bitSetUninit(&p->sendB);
}

// ---------------------------------------------------------------- the tool

struct ShuntTool {
    // The Disposable comes first, so the scene's tool callbacks can cast the tool's Disposable
    // straight back to a ShuntTool.
    Disposable d;
    ShuntPanel *panel;  // cleared when the panel goes
    int32_t x, y;       // the tile under the mouse at the last event over the view
    uint8_t valid;      // set by each such event, cleared every frame
};

// Runs when the tool is disposed, whatever the cause, so the panel never keeps a dangling tool and
// the toggle buttons show as off.
void toolGone(Listener *key, void *, int) {
    auto *p = static_cast<ShuntPanel *>(key->data);
    p->tool = nullptr;
    p->toolType = 0;
}

// Any state of mouse button 0 other than none records the tile; only a release picks. A tool whose
// panel has gone, or a cursor that is off the map's tiles, is ignored.
void toolMouse(void *instance, CGVView *view, Point) {
    auto *tool = static_cast<ShuntTool *>(instance);
    const CGVCursor cur = view->cursor;
    if (!tool->panel || cur.x == CGV_CURSOR_NONE) return;
    GuiMouseState state = guiMouseButton(&view->c, 0);
    if (state == GUI_MOUSE_NONE) return;
    tool->x = cur.x, tool->y = cur.y;
    tool->valid = 1;
    if (state == GUI_MOUSE_RELEASED) shuntPickAt(tool->panel, cur.x, cur.y);
}

// Whether a click on the tool's tile would be taken: a train other than the panel's own
// (picking the target train), a depot (picking the garage).
bool tileAccepted(const ShuntTool *tool) {
    const ShuntPanel *p = tool->panel;
    if (!p) return false;
    CGVMap *map = &p->train->scene->map;
    // The bounds check comes before owners[y][x] is read, so a cursor off the map is never used as
    // an index.
    if (tool->x < 0 || tool->y < 0 || tool->x >= int32_t(map->width) || tool->y >= int32_t(map->height))
        return false;
    if (p->toolType == 1) {
        for (uint32_t i = 0; i < map->trains.count; i++) {
            auto *t = static_cast<Train *>(map->trains.data[i].p);
            if (t != p->train && t->path && trainCoversTile(t, tool->x, tool->y)) return true;
        }
        return false;
    }
    const CGVStructure *s = map->owners[tool->y][tool->x];
    return s && (s->flags & CGV_STRUCT_DEPOT);
}

// The preview square is drawn only in frames where a mouse event set valid, in one colour when the
// click would be taken and in the other when it would be refused.
void toolMarker(void *instance) {
    auto *tool = static_cast<ShuntTool *>(instance);
    if (tool->valid) cgvPaintPreviewSquare(tool->x, tool->y, tileAccepted(tool) ? 0xFFFFFFFFu : 0xFFFF0000u);
}

// Declared early because picking a target train goes straight on to the garage tool.
void enableTool(ShuntPanel *p, uint32_t type);

// The target train and the garage are forgotten when they go.
void forgetTarget(Listener *key, void *, int) { static_cast<ShuntPanel *>(key->data)->target = nullptr; }
// Clearing garageChosen makes the next target pick open the garage tool again instead of turning
// the tool off.
void forgetGarage(Listener *key, void *, int) {
    auto *p = static_cast<ShuntPanel *>(key->data);
    p->garage = nullptr;
    p->garageChosen = 0;
}
// The same key is built for adding and for removing a watch, so the removal names the same
// callback, data and owner that were added.
Listener watchKey(ShuntPanel *p, ListenerCallback fn) {
    Listener key{};
    key.other = &p->d;
    key.callback = fn;
    key.data = p;
    return key;
}
// Stops watching the previous garage before watching the new one, so at most one forgetGarage is
// registered for the panel.
void watchGarage(ShuntPanel *p, CGVStructure *s) {
    if (p->garage) listenerRemove(&p->garage->d.listeners, watchKey(p, forgetGarage));
    p->garage = s;
    listenerAdd(&s->d.listeners, watchKey(p, forgetGarage));
}

// If the user has not chosen a garage yet, picking a target moves straight on to the garage tool;
// a garage set only by default when the panel opened (garageChosen 0) still opens that tool.
void setTarget(ShuntPanel *p, Train *t) {
    if (p->target) listenerRemove(&p->target->d.listeners, watchKey(p, forgetTarget));
    p->target = t;
    listenerAdd(&t->d.listeners, watchKey(p, forgetTarget));
    if (p->garageChosen) sceneSetTool(nullptr);
    else enableTool(p, 2);
}

// The scene's train-pick callback, given a train id. Ids that are unknown or belong to the panel's
// own train are ignored, and so is any pick that arrives after the panel has gone or after the
// tool has changed.
void trainPicked(Disposable *tool, uint32_t trainId) {
    ShuntPanel *p = reinterpret_cast<ShuntTool *>(tool)->panel;
    if (!p || p->toolType != 1) return;
    auto *t = reinterpret_cast<Train *>(cgvIDMapGet(&p->train->scene->trainIDs, trainId));
    if (t && t != p->train) setTarget(p, t);
}

// Clears valid every frame, so the marker follows only fresh mouse events.
void toolStep(Disposable *d) { reinterpret_cast<ShuntTool *>(d)->valid = 0; }

// The tool is zeroed and then tied to the panel: its panel pointer is cleared when the panel is
// disposed, and the panel's fields are cleared when the tool is disposed.
void enableTool(ShuntPanel *p, uint32_t type) {
    auto *tool = static_cast<ShuntTool *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(ShuntTool)));
    std::memset(static_cast<void *>(tool), 0, sizeof *tool);
    disposableInitL(__func__, VORN_SRC, __LINE__, &tool->d, nullptr);
    tool->d.heapBlock = tool;
    tool->d.name = "Shunt";
    tool->panel = p;
    // On any exception the half-registered tool is disposed and the error rethrown, so p->tool and
    // p->toolType are set only after every registration has succeeded.
    TRY
        clearOnDispose(&tool->d, &p->d, &tool->panel, sizeof tool->panel);
        Listener key{};
        key.callback = toolGone;
        key.data = p;
        listenerAdd(&tool->d.listeners, key);
        CGVScene *sc = p->train->scene;
        instanceListAdd(&sc->toolInputList, &tool->d,
                        reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(toolMouse)), CGV_TOOL_INPUT,
                        INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->renderList, &tool->d, toolMarker, CGV_RENDER_TOOL_PREVIEWS,
                        INSTANCE_LIST_AUTO_SEQUENCE);
        // The cursor icon follows the type, and only the train tool (type 1) gets the pick-by-id
        // callback.
        sceneSetToolExt(&tool->d, 0, type == 1 ? &spr.icons.targetTrain[0] : &spr.icons.targetDepot[0],
                        type == 1 ? trainPicked : nullptr, toolStep, 1);
    CATCH(EX_ANY)
        dispose(&tool->d);
        RETHROW();
    END_TRY
    p->tool = &tool->d;
    p->toolType = type;
}

// ---------------------------------------------------------------- controls

void quickClick(Button *b) { shuntQuickSelect(panelOf(b), int(b->actionData[1])); }
// Clear (0) and Send (1) are always available; Take (2) and Swap (3) need a target train.
bool quickEnabled(VsBool *s) {
    Button *b = static_cast<Button *>(s->pointer);
    return b->actionData[1] < 2 || panelOf(b)->target != nullptr;
}
// The toggle shows as pressed while the panel's active tool has the button's type.
bool toolOn(VsBool *s) {
    Button *b = static_cast<Button *>(s->pointer);
    return panelOf(b)->toolType == b->actionData[1];
}
// Pressing the active tool's button turns the tool off; pressing the other one switches to it.
void toolClick(Button *b) {
    ShuntPanel *p = panelOf(b);
    if (p->toolType == b->actionData[1]) sceneSetTool(nullptr);
    else enableTool(p, uint32_t(b->actionData[1]));
}
// Shows status[7] while the train tool is picking, status[1] once a target is set, and no icon
// otherwise.
const Sprite *targetIcon(VsSprite *s) {
    ShuntPanel *p = panelOfSource(s->pointer);
    return p->toolType == 1 ? &spr.icons.status[7] : p->target ? &spr.icons.status[1] : nullptr;
}
const Sprite *garageIcon(VsSprite *s) {
    ShuntPanel *p = panelOfSource(s->pointer);
    return p->toolType == 2 ? &spr.icons.status[7] : p->garage ? &spr.icons.status[1] : &spr.icons.status[6];
}
bool goEnabled(VsBool *s) {
    Button *b = static_cast<Button *>(s->pointer);
    return shuntGoEnabled(panelOf(b), uint32_t(b->actionData[1]));
}
// All three go buttons share one static buffer; each call rebuilds the text for the button asking.
const char *goTip(VsStr *s) {
    static char text[192];
    Button *b = static_cast<Button *>(s->pointer);
    return shuntGoTooltip(panelOf(b), uint32_t(b->actionData[1]), text, sizeof text);
}
void goClick(Button *b) { shuntGo(panelOf(b), uint32_t(b->actionData[1])); }

ActionButton *actionButton(Bar *bar, const char *name, const char *text, ShuntPanel *p, uintptr_t value, ButtonFn fn,
                           bool (*enabled)(VsBool *)) {
    ActionButton *b = actionButtonNewL("tuiShuntToggle", VORN_SRC, __LINE__, fn);
    addTo(bar, &b->button.label.c, 1.0);
    b->button.label.c.d.name = name;
    b->button.label.text = vsValue<const char *>(text);
    b->button.actionData[0] = reinterpret_cast<uintptr_t>(p);
    b->button.actionData[1] = value;
    b->enabled.getter = enabled;
    b->enabled.pointer = &b->button;
    return b;
}

}  // namespace

// train->shuntPanel holds the window's Disposable, and the cast relies on that Disposable opening
// the Window; the panel itself sits in the window's userData[0].
ShuntPanel *shuntPanelOf(Train *train) {
    if (!train->shuntPanel) return nullptr;
    return reinterpret_cast<ShuntPanel *>(reinterpret_cast<Window *>(train->shuntPanel)->c.userData[0]);
}

// Both sets are cleared first, so kind 0 (Clear) leaves nothing marked. Kinds 1 and 3 mark this
// train's carriages, kinds 2 and 3 mark the target's, and engines stay unmarked. With no target,
// kinds 2 and 3 leave the target's set empty.
void shuntQuickSelect(ShuntPanel *p, int kind) {
    bitSetClear(&p->sendA);
    bitSetClear(&p->sendB);
    if (kind == 1 || kind == 3)
        for (uint32_t i = 0; i < trainVehicleCount(p->train); i++) bitSetSet(&p->sendA, i, isCarriage(p->train, i));
    if ((kind == 2 || kind == 3) && p->target)
        for (uint32_t i = 0; i < trainVehicleCount(p->target); i++) bitSetSet(&p->sendB, i, isCarriage(p->target, i));
}

// A click off the map is ignored silently. With the train tool, the first train other than the
// panel's own that covers the tile becomes the target. If only the own train covers it, the
// refusal says so.
void shuntPickAt(ShuntPanel *p, int32_t x, int32_t y) {
    CGVMap *map = &p->train->scene->map;
    if (x < 0 || y < 0 || x >= int32_t(map->width) || y >= int32_t(map->height)) return;
    if (p->toolType == 1) {
        bool self = false;
        for (uint32_t i = 0; i < map->trains.count; i++) {
            auto *t = static_cast<Train *>(map->trains.data[i].p);
            if (!t->path || !trainCoversTile(t, x, y)) continue;
            if (t == p->train) {
                self = true;
                continue;
            }
            setTarget(p, t);
            return;
        }
        popup(self ? "Train cannot deliver vehicles to itself" : "That is not a train to deliver vehicles to");
    } else if (p->toolType == 2) {
        // The garage tool accepts only a tile whose owner carries CGV_STRUCT_DEPOT, then marks the
        // garage as chosen and turns the tool off.
        CGVStructure *s = map->owners[y][x];
        if (!s || !(s->flags & CGV_STRUCT_DEPOT)) {
            popup("That is not a valid train garage");
            return;
        }
        watchGarage(p, s);
        p->garageChosen = 1;
        sceneSetTool(nullptr);
    }
}

// A garage is always required. With a target, any marked vehicle on either side is enough in every
// mode. Without a target, only mode 0 works, and it needs some but not all of this train's
// vehicles marked: for example, with 4 vehicles, 1 to 3 marked is enabled and 0 or 4 is not.
bool shuntGoEnabled(ShuntPanel *p, uint32_t mode) {
    if (!p->garage) return false;
    uint32_t na = trainVehicleCount(p->train);
    if (p->target) return marked(&p->sendA, na) > 0 || marked(&p->sendB, trainVehicleCount(p->target)) > 0;
    uint32_t m = marked(&p->sendA, na);
    return mode == 0 && m > 0 && m < na;
}

// The checks run in the same order as shuntGoEnabled, so the note names the first condition that
// blocks the button. A mode past 2 falls back to the first sentence.
const char *shuntGoTooltip(ShuntPanel *p, uint32_t mode, char *buffer, uint32_t size) {
    static const char *const SENTENCES[3] = {
        "This train will go to the garage first, then the target train (if any) will go.",
        "The target train will go to the garage first, then this train will go.",
        "The two trains will start moving towards the garage simultaneously."};
    const char *note = "";
    uint32_t na = trainVehicleCount(p->train), ma = marked(&p->sendA, na);
    if (mode == 0 && !p->target) {
        if (!p->garage) note = "\n(Must set target garage first)";
        else if (ma == 0) note = "\n(Must select at least 1 vehicle for transfer)";
        else if (ma == na) note = "\n(Cannot transfer all vehicles when no target train is set)";
    } else if (!p->target) {
        note = p->garage ? "\n(Must set target train first)" : "\n(Must set target train and garage first)";
    } else if (!p->garage) {
        note = "\n(Must set target garage first)";
    } else if (ma == 0 && marked(&p->sendB, trainVehicleCount(p->target)) == 0) {
        note = "\n(Must select at least 1 vehicle for transfer)";
    }
    std::snprintf(buffer, size, "%s%s", SENTENCES[mode < 3 ? mode : 0], note);
    return buffer;
}

// Does nothing unless the button would be enabled, so a stale click cannot send an incomplete
// action.
void shuntGo(ShuntPanel *p, uint32_t mode) {
    if (!shuntGoEnabled(p, mode)) return;
    NetShunt r{};
    r.depot = p->garage->id;
    r.trainA = p->train->id;
    r.trainB = p->target ? p->target->id : 0;
    // Copies up to 8 words (256 vehicles) of each selection and zero-fills the words a set does
    // not have.
    for (uint32_t w = 0; w < 8; w++) {
        r.sendA[w] = w < p->sendA.wordCount ? p->sendA.words[w] : 0;
        r.sendB[w] = p->target && w < p->sendB.wordCount ? p->sendB.words[w] : 0;
    }
    // retA and retB carry the negation of each train's go flag. goA is set unless the mode is 1,
    // and goB only when there is a target and the mode is not 0.
    r.retA = !p->train->go;
    r.retB = p->target ? !p->target->go : false;
    r.goA = mode != 1;
    r.goB = p->target && mode != 0;
    // The train is kept in a local, so the check after the action does not go through the panel,
    // which closing the window disposes.
    Train *train = p->train;
    cgvNetActionImpl(train->scene, &KIV_STRUCT_NetShunt, &r);
    if (train->shuntPanel) dispose(train->shuntPanel);
}

// A train in mode 2 sends an unshunt action instead of opening the panel; otherwise the call
// toggles the panel's window.
void tuiShuntToggle(Train *train) {
    if (train->mode == 2) {
        NetUnshunt r{train->id};
        cgvNetActionImpl(train->scene, &KIV_STRUCT_NetUnshunt, &r);
        return;
    }
    if (train->shuntPanel) {
        dispose(train->shuntPanel);
        return;
    }
    CGVScene *sc = train->scene;
    trainwin::PaletteScope scope(&paletteBlue);
    Window *w = windowNewL("tuiShuntToggle", VORN_SRC, __LINE__);
    ShuntPanel *p = nullptr;
    TRY
        ExceptionFinalizer fin;
        // Until the try block ends, any exception disposes the window. The panel is bound to the
        // window's disposal, so it goes with it.
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "ShuntingPanel";
        w->title.text = vsValue<const char *>("Shunting");
        p = static_cast<ShuntPanel *>(disposableAllocL("tuiShuntToggle", VORN_SRC, __LINE__, sizeof(ShuntPanel)));
        std::memset(static_cast<void *>(p), 0, sizeof *p);
        disposableInitL("tuiShuntToggle", VORN_SRC, __LINE__, &p->d, panelDispose);
        p->d.heapBlock = p;
        p->d.name = "ShuntPanel";
        bindDisposal(&w->c.d, &p->d);
        w->c.userData[0] = reinterpret_cast<uintptr_t>(p);
        p->train = train;
        // This train's set gets one word per 32 vehicles plus a spare; the target's set starts at
        // one word.
        bitSetInit(&p->sendA, (trainVehicleCount(train) + 31) / 32 + 1);
        bitSetInit(&p->sendB, 1);
        // Every vehicle but the first engine leaves.
        bool engineSeen = false;
        // For example, engine, carriage, engine leaves the first engine unmarked and marks the
        // carriage and the second engine.
        for (uint32_t i = 0; i < trainVehicleCount(train); i++) {
            bool engine = !isCarriage(train, i);
            bitSetSet(&p->sendA, i, engineSeen || !engine);
            engineSeen = engineSeen || engine;
        }
        // The scene's core structure becomes the default garage, but garageChosen stays 0, so
        // picking a target still opens the garage tool.
        if (sc->coreStructure) watchGarage(p, reinterpret_cast<CGVStructure *>(sc->coreStructure));

        Bar *holder = barNewLH("tuiShuntToggle", VORN_SRC, __LINE__);
        ScrollPane *pane = scrollPaneNewL("tuiShuntToggle", VORN_SRC, __LINE__, &holder->c, SCROLL_PANE_H);
        addTo(&w->column, &pane->c, 1.0);
        pane->c.d.name = "TrainArrangerScrollPane";
        pane->c.preferredSize.getter = nullptr;
        pane->c.preferredSize.value = Dimension{320, 34 + 40};  // the rows over the scroll bar
        // The swapper receives the addresses of the panel's train, target and sets, so it sees a
        // target that is set or cleared later.
        TrainVehicleSwapper *swapper =
            trainVehicleSwapperNewL("tuiShuntToggle", VORN_SRC, __LINE__, &p->train, &p->target, &p->sendA, &p->sendB);
        addTo(holder, &swapper->c, 1.0);
        swapper->c.d.name = "TrainArranger";

        Bar *quick = barNewLH("tuiShuntToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &quick->c, 0.0);
        const struct {
            const char *name, *text, *tip;
        } quicks[4] = {{"ClearButton", "Clear", "Press clear all vehicle transfers"},
                       {"SendButton", "Send", "Press to deliver all carriages to the target train"},
                       {"TakeButton", "Take", "Press to take all carriages from the target train"},
                       {"SwapButton", "Swap", "Press to swap all carriages between the trains"}};
        // Each quick button's value k is the kind shuntQuickSelect receives.
        for (int k = 0; k < 4; k++) {
            ActionButton *b = actionButton(quick, quicks[k].name, quicks[k].text, p, uintptr_t(k), quickClick, quickEnabled);
            b->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.shuntDirections[k]);
            b->button.label.icons[0].gap = 8;
            b->button.label.c.tooltip = vsValue<const char *>(quicks[k].tip);
        }

        Bar *targets = barNewLH("tuiShuntToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &targets->c, 0.0);
        // One toggle per tool type: 1 picks the target train, 2 picks the garage.
        for (uint32_t type : {1u, 2u}) {
            ToggleButton *b = toggleButtonNewL("tuiShuntToggle", VORN_SRC, __LINE__);
            addTo(targets, &b->button.label.c, 1.0);
            b->button.label.c.d.name = type == 1 ? "TargetTrainButton" : "TargetDepotButton";
            b->button.label.text = vsValue<const char *>(type == 1 ? "Set target train" : "Set target garage");
            b->button.actionData[0] = reinterpret_cast<uintptr_t>(p);
            b->button.actionData[1] = type;
            b->action = toolClick;
            b->state.getter = toolOn;
            b->state.pointer = &b->button;
            b->button.label.icons[1].sprite.getter = type == 1 ? targetIcon : garageIcon;
            b->button.label.icons[1].sprite.pointer = &b->button;
            b->button.label.icons[1].gap = -1;
        }

        Bar *go = barNewLH("tuiShuntToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &go->c, 0.0);
        const char *const names[3] = {"GoThisFirstButton", "GoTargetFirstButton", "GoSimultaneousButton"};
        const char *const texts[3] = {"Go (this first)", "Go (target first)", "Go (simultaneous)"};
        // Each go button's value is the mode handed to shuntGoEnabled, shuntGoTooltip and shuntGo.
        for (uint32_t m = 0; m < 3; m++) {
            ActionButton *b = actionButton(go, names[m], texts[m], p, m, goClick, goEnabled);
            b->button.label.c.tooltip.getter = goTip;
            b->button.label.c.tooltip.pointer = &b->button;
        }
        addTo(go, &windowResizerNewL("tuiShuntToggle", VORN_SRC, __LINE__)->label.c, 0.0);

        // The window goes with the train's window if it has one, otherwise with the train, and
        // train->shuntPanel is cleared when the window is disposed.
        bindDisposal(train->window ? train->window : &train->d, &w->c.d);
        clearOnDispose(&train->d, &w->c.d, &train->shuntPanel, sizeof train->shuntPanel);
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    train->shuntPanel = &w->c.d;
    desktopPlaceAtMouse(&sc->screen->desktop, w);
    desktopRaise(&sc->screen->desktop, w);
    // The panel opens in target-train picking mode.
    enableTool(p, 1);
}
