// The "Scenario Objectives" window (see ScenarioTools.h).
#include "src/tool/ScenarioTools.h"

#include <algorithm>
#include <climits>

#include "Vorn/src/Exception.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Bar.h"
#include "src/gui/Desktop.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Sprite.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Turntable.h"
#include "src/tool/AllTrains.h"
#include "src/tool/ContractTools.h"
#include "src/tool/CoreTools.h"
#include "src/vehicles/TrainList.h"

static const char VORN_SRC[] = "src/tool/ScenarioTools";

namespace {

Window *window;
Bar *rows;
ScrollPane *pane;

// Beyond every real scroll position: the next layout makes it the end of the list.
constexpr int32_t SCROLL_TO_END = INT32_MIN / 2;

constexpr uint32_t RED = 0xFFFF0000u, WHITE = 0xFFFFFFFFu;
constexpr int32_t ICON_W = 8, INSET = 3, GAP = 3;

void windowGone(Listener *, void *, int) {
    window = nullptr;
    rows = nullptr;
    pane = nullptr;
}

// The message a row was built for (compared by address only), null for the warning row.
CGVScenarioMessage *messageOf(const Label *l) { return reinterpret_cast<CGVScenarioMessage *>(l->c.userData[0]); }
Label *labelOf(VsStr *s) { return static_cast<Label *>(s->pointer); }

// A row's message while the state still holds it. A rewind frees messages in the step, and
// a layout or a paint may ask the row before the next update rebuilds it: such a row shows
// nothing instead of reading a freed record.
const CGVScenarioMessage *liveMessage(const Label *l) {
    CGVScenarioMessage *m = messageOf(l);
    if (!m) return nullptr;
    for (const LHMapEntry *e = cgvScene->scenarioState.messages.first; e; e = e->next)
        if (e->value.p == m) return m;
    return nullptr;
}

const char *rowText(VsStr *s) {
    const Label *l = labelOf(s);
    if (messageOf(l)) {
        const CGVScenarioMessage *m = liveMessage(l);
        return m ? m->text : "";
    }
    const char *w = cgvScene->scenarioState.warning;
    return w ? w : "";
}

uint32_t rowTextColour(VsColor *s) {
    auto *l = static_cast<Label *>(s->pointer);
    if (!messageOf(l)) return RED;
    const CGVScenarioMessage *m = liveMessage(l);
    return m && m->status == SCN_MSG_WARNING ? RED : s->value;
}

const Sprite *rowIcon(VsSprite *s) {
    auto *l = static_cast<Label *>(s->pointer);
    const CGVScenarioMessage *m = liveMessage(l);
    if (!m) return nullptr;
    switch (m->status) {
    case SCN_MSG_OPEN:  // an empty space as wide as the check: the check drawn in no colour
    case SCN_MSG_DONE: return &spr.icons.check[0];
    case SCN_MSG_WARNING: return &spr.icons.status[5];
    case SCN_MSG_INFO2: return &spr.icons.info12[1];
    case SCN_MSG_REPUTATION: return &spr.icons.reputation[0];
    case SCN_MSG_INFO3: return &spr.icons.info12[2];
    default: return &spr.icons.info12[0];
    }
}

uint32_t rowIconColour(VsColor *s) {
    auto *l = static_cast<Label *>(s->pointer);
    const CGVScenarioMessage *m = liveMessage(l);
    if (!m || m->status == SCN_MSG_OPEN) return 0;
    return m->status == SCN_MSG_DONE ? s->value : WHITE;
}

// The text's wrap width: the bar's width less the insets and the gap, and less the row's
// icon as it is drawn (at least 8 wide), so a long line never runs under the scroll bar.
int32_t wrapFor(const Label *l) {
    int32_t w = rows && rows->c.w > 0 ? rows->c.w - 2 * INSET - GAP : 391;
    if (messageOf(l)) {
        int32_t icon = ICON_W;
        if (const Sprite *s = rowIcon(const_cast<VsSprite *>(&l->icons[0].sprite)))
            icon = std::max<int32_t>(icon, int32_t(spriteWidth(s)));
        w -= icon;
    }
    return w > 16 ? w : 16;
}

Label *rowAt(uint32_t i) { return i < barCount(rows) ? reinterpret_cast<Label *>(barGet(rows, i)) : nullptr; }

// A row's label is known by its user word 1 (the rows' own mark); separators have none.
bool isRow(Component *c) { return c && c->userData[1] == reinterpret_cast<uintptr_t>(&rows); }

void disposeFrom(uint32_t index) {
    while (barCount(rows) > index) dispose(&barGet(rows, barCount(rows) - 1)->d);
}

// Every frame: the rows follow the messages (a row stays while it shows the same record),
// the warning row follows the warning, and a list seen at its end stays at its end.
void rowsUpdate(Component *c, int32_t x, int32_t y) {
    CGVScenarioState *state = &cgvScene->scenarioState;
    ScrollView *view = &pane->view;
    rows->c.w = view->c.w;
    bool atEnd = c->y <= SCROLL_TO_END || int64_t(-c->y) + view->c.h >= c->h;
    uint32_t i = 0;
    for (LHMapEntry *e = state->messages.first; e; e = e->next, i += 2) {
        auto *m = static_cast<CGVScenarioMessage *>(e->value.p);
        Label *l = rowAt(i);
        if (l && isRow(&l->c) && messageOf(l) == m) {
            l->wrapWidth = wrapFor(l);
            continue;
        }
        disposeFrom(i);
        cgvScenarioMessageAdd(m, i);
    }
    if (state->warning) {
        Label *l = rowAt(i);
        if (!(l && isRow(&l->c) && !messageOf(l))) {
            disposeFrom(i);
            cgvScenarioMessageAdd(nullptr, i);
        } else {
            l->wrapWidth = wrapFor(l);
        }
        i++;
    }
    disposeFrom(i);
    if (atEnd) {
        c->y = SCROLL_TO_END;
        scrollViewLayout(view);
    }
    barUpdate(c, x, y);
}

}  // namespace

void cgvScenarioMessageAdd(CGVScenarioMessage *message, uint32_t index) {
    const Palette *saved = guiState.palette;
    guiState.palette = &paletteGrey;
    TRY
        Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
        l->c.d.name = message ? "ScenarioMessage" : "ScenarioWarning";
        l->c.userData[0] = reinterpret_cast<uintptr_t>(message);
        l->c.userData[1] = reinterpret_cast<uintptr_t>(&rows);
        l->text.getter = rowText;
        l->text.pointer = l;
        l->textColor = vsValue<uint32_t>(paletteColor(PALETTE_LABEL_TEXT));
        l->textColor.getter = rowTextColour;
        l->textColor.pointer = l;
        l->icons[0].sprite.getter = rowIcon;
        l->icons[0].sprite.pointer = l;
        l->icons[0].tint = vsValue<uint32_t>(paletteColor(PALETTE_LABEL_TEXT));
        l->icons[0].tint.getter = rowIconColour;
        l->icons[0].tint.pointer = l;
        l->icons[0].gap = GAP;
        l->insets.left = l->insets.right = INSET;
        l->alignX = 0.0f;
        l->wrapWidth = wrapFor(l);
        TRY
            barInsert(rows, index, &l->c, 0);
        CATCH(EX_ANY)
            dispose(&l->c.d);
            RETHROW();
        END_TRY
        if (message) {
            Separator *sep = separatorNewLH(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_PANEL));
            TRY
                barInsert(rows, index + 1, &sep->c, 0);
            CATCH(EX_ANY)
                dispose(&sep->c.d);
                RETHROW();
            END_TRY
        }
    CATCH(EX_ANY)
        guiState.palette = saved;
        RETHROW();
    END_TRY
    guiState.palette = saved;
}

Window *cgvScenarioToolsShowWindow() {
    CGVScene *s = cgvScene;
    if (window) {
        desktopRaise(&s->screen->desktop, window);
    } else {
        const Palette *saved = guiState.palette;
        guiState.palette = &paletteGrey;
        TRY
            Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
            w->c.d.name = "Scenario Objectives";
            w->title.text = vsValue<const char *>("Scenario Objectives");
            desktopAdd(&s->screen->desktop, w);
            desktopCascade(&s->screen->desktop, w);
            bindDisposal(&s->scenarioState.d, &w->c.d);
            Listener key{};
            key.callback = windowGone;
            listenerAdd(&w->c.d.listeners, key);
            window = w;
            rows = barNewLV(__func__, VORN_SRC, __LINE__);
            rows->alignX = rows->alignY = 0.0f;
            rows->background = solidBackground(paletteColor(PALETTE_PANEL));
            rows->c.userData[0] = reinterpret_cast<uintptr_t>(&s->scenarioState);
            rows->c.update = rowsUpdate;
            rows->c.d.name = "ScenarioMessages";
            pane = scrollPaneNewL(__func__, VORN_SRC, __LINE__, &rows->c, SCROLL_PANE_V);
            pane->c.d.name = "ScenarioScrollPane";
            barAdd(&w->column, &pane->c, 1.0);
            WindowResizer *grip = windowResizerNewL(__func__, VORN_SRC, __LINE__);
            grip->label.c.d.name = "WindowResizer";
            scrollPaneSetCorner(pane, &grip->label.c);
            uint32_t i = 0;
            for (LHMapEntry *e = s->scenarioState.messages.first; e; e = e->next, i += 2)
                cgvScenarioMessageAdd(static_cast<CGVScenarioMessage *>(e->value.p), i);
            if (s->scenarioState.warning) cgvScenarioMessageAdd(nullptr, i);
        CATCH(EX_ANY)
            guiState.palette = saved;
            if (window) dispose(&window->c.d);
            RETHROW();
        END_TRY
        guiState.palette = saved;
    }
    pane->c.preferredSize = vsValue<Dimension>(Dimension{400, 240});
    rows->c.y = SCROLL_TO_END;
    return window;
}

Window *cgvScenarioToolsWindow() { return window; }

void cgvScenarioToolsToggle() {
    if (window) dispose(&window->c.d);
    else cgvScenarioToolsShowWindow();
}

namespace {

// The row of a train in a train list, or -1.
int32_t trainListRow(Component *list, const void *item) {
    auto *l = reinterpret_cast<TrainList *>(list);
    const AList *rows = l->rows ? l->rows(l) : nullptr;
    if (!rows) return -1;
    for (uint32_t i = 0; i < rows->count; i++)
        if (rows->data[i].p == item) return int32_t(i);
    return -1;
}

// The train list of a depot's window while that window is open: a turntable's own window,
// or the Train Core window.
Component *depotTrainList(CGVStructure *depot) {
    if (depot && depot->flags == CGV_TRAITS_TURNTABLE) {
        auto *list = static_cast<TrainList *>(reinterpret_cast<Turntable *>(depot)->trainList);
        return list ? &list->c : nullptr;
    }
    Window *w = ctWindow();
    if (!w || !depot || depot != reinterpret_cast<CGVStructure *>(depot->scene->coreStructure)) return nullptr;
    return scnFindComponent(depot->scene, &w->c, "TrainList");
}

// A resumed tutorial's objectives window, under the scene's status bar.
void showObjectivesUnderStatusBar(CGVScene *scene) {
    Window *w = cgvScenarioToolsShowWindow();
    if (w) windowSetAnchor(w, &scene->screen->statusBar.c, 0.5f);
}

// The trains list window's list while it is open.
Component *openTrainsList() {
    TrainList *l = allTrainsList();
    return l ? &l->c : nullptr;
}

}  // namespace

void scenarioToolsInstall() {
    cgvScenarioUIHooks.showObjectives = showObjectivesUnderStatusBar;
    cgvScenarioUIHooks.listRow = trainListRow;
    cgvScenarioUIHooks.depotList = depotTrainList;
    cgvScenarioUIHooks.allTrainsList = openTrainsList;
    contractToolsScenarioHooks.objectivesOpen = [] { return window != nullptr; };
    contractToolsScenarioHooks.toggleObjectives = cgvScenarioToolsToggle;
}
