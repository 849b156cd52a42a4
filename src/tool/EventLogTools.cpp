// The event log window (see EventLogTools.h).
//
// A row reads its entry by its position in the log on every frame, and keeps the entry it
// was built for only to notice that the log has changed under it: the log moves an entry
// that is said again to its end and lets its oldest entries go once it is full, so the list
// update rebuilds the rows from the first one that no longer matches its entry.
#include "src/tool/EventLogTools.h"

#include <algorithm>
#include <cstring>

#include "src/EventLog.h"
#include "src/ErrorMessages.h"
#include "src/Map.h"
#include "src/gui/Desktop.h"
#include "src/gui/Filler.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Structure.h"
#include "src/tool/ToolKit.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainUI.h"
#include "src/SceneScreen.h"

static const char VORN_SRC[] = "src/tool/EventLogTools";

using namespace cgvtool;

namespace {

const int32_t ROW_HEIGHT = 20, SEPARATOR_HEIGHT = 2, ENTRY_HEIGHT = ROW_HEIGHT + SEPARATOR_HEIGHT;
const int32_t VIEW_HEIGHT = 240;

void forgetWindow();
SingleWindow shown{nullptr, nullptr, forgetWindow, nullptr};  // its scene's log is the one it lists
Bar *column;       // the rows and their separators
Bar *holder;       // the column and a filler: the scroll pane's content
ScrollPane *pane;
const CGVEventLogEntry *highlighted;

CGVEventLog *eventLog() { return &shown.scene->eventLog; }

// A row is a horizontal Bar; user word 0 is the entry it was built for, 1 its position.
uint32_t rowIndex(Component *c) { return uint32_t(c->userData[1]); }
CGVEventLogEntry *entryAt(uint32_t i) {
    CGVEventLog *log = eventLog();
    return i < log->entries.count ? cgvEventLogEntry(log, i) : nullptr;
}
uint32_t shownRows() { return column ? barCount(column) / 2 : 0; }

const char *rowText(VsStr *s) {
    CGVEventLogEntry *e = entryAt(rowIndex(static_cast<Component *>(s->pointer)));
    return e ? e->text : "";
}
const Sprite *rowIcon(VsSprite *s) {
    CGVEventLogEntry *e = entryAt(rowIndex(static_cast<Component *>(s->pointer)));
    const KivValue_CGVEventQuality *q = e ? kivAttr_CGVEventQuality(int32_t(e->quality)) : nullptr;
    return q && q->icon ? *q->icon : nullptr;
}
void rowBackground(Component *c, uintptr_t, uintptr_t) {
    CGVEventLogEntry *e = entryAt(rowIndex(c));
    if (e && e == highlighted) paintSolid(c->w, c->h, 0xFFEEEEEE);
}
void rowLabelUpdate(Component *c, int32_t, int32_t) {
    if (guiMouseButton(c, 0) == GUI_MOUSE_RELEASED) highlighted = entryAt(rowIndex(c));
}

void openCauseWindow(Button *b) {
    CGVEventLogEntry *e = entryAt(uint32_t(b->actionData[0]));
    if (!e) return;
    if (e->causeKind == CGV_CAUSE_TRAIN) {
        if (!e->cause.object) cgvErrorMessage("The train that caused this event no longer exists");
        else cgvTrainUIShow(static_cast<Train *>(e->cause.object));
    } else if (e->causeKind == CGV_CAUSE_STRUCTURE) {
        auto *s = static_cast<CGVStructure *>(e->cause.object);
        if (!s) cgvErrorMessage("The building that caused this event no longer exists");
        else if (!s->select) cgvErrorMessage("The building that caused this event is not selectable");
        else s->select(s);
    }
}
void goToCause(Button *b) {
    if (CGVEventLogEntry *e = entryAt(uint32_t(b->actionData[0]))) eventLogOpenCause(e);
}

ActionButton *rowButton(Bar *row, uint32_t index, ButtonFn click, const Sprite *sprite, const char *tooltip) {
    ActionButton *b = actionButtonNewL(__func__, VORN_SRC, __LINE__, click);
    addTo(row, &b->button.label.c);
    setLook(&b->button.label, nullptr, sprite, tooltip);
    b->button.actionData[0] = index;
    return b;
}

// Whether the view shows the end of the list.
bool atEnd() {
    if (!holder || !pane) return true;
    return int64_t(-holder->c.y) + pane->view.c.h >= int64_t(holder->c.h);
}
void scrollToEnd() {
    if (holder) holder->c.y = -0x3FFFFFFF;  // the view's layout stops it at the end
}

// Disposes the rows from position first on (each row and its separator).
void dropRowsFrom(uint32_t first) {
    while (barCount(column) > first * 2) dispose(&barGet(column, barCount(column) - 1)->d);
}

void listUpdate(Component *c, int32_t x, int32_t y) {
    CGVEventLog *log = eventLog();
    uint32_t shown = shownRows(), count = log->entries.count;
    uint32_t same = 0;
    while (same < shown && same < count &&
           barGet(column, same * 2)->userData[0] == reinterpret_cast<uintptr_t>(cgvEventLogEntry(log, same)))
        same++;
    if (same < shown || count > shown) {
        bool end = atEnd();
        if (same < shown) dropRowsFrom(same);
        for (uint32_t i = same; i < count; i++) cgvEventLogAdd(cgvEventLogEntry(log, i));
        if (end) scrollToEnd();
    }
    barUpdate(c, x, y);
}

void forgetWindow() {
    column = holder = nullptr;
    pane = nullptr;
    highlighted = nullptr;
}

void showIn(CGVScene *sc, CGVEventLogEntry *entry);

void toolbarClick(Button *b) {
    if (!singleWindowClose(&shown)) showIn(buttonScene(b), nullptr);
}

Window *buildWindow(CGVScene *sc) {
    shown.scene = sc;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "Event Log";
        w->title.text = vsValue<const char *>("Event Log");
        singleWindowHold(&shown, sc, w);
        Bar *inner = barNewLV(__func__, VORN_SRC, __LINE__);
        inner->background = solidBackground(paletteColor(PALETTE_PANEL));
        ScrollPane *p = scrollPaneNewL(__func__, VORN_SRC, __LINE__, &inner->c, SCROLL_PANE_V);
        addTo(&w->column, &p->c, 1);
        p->c.preferredSize = vsValue<Dimension>(Dimension{400, VIEW_HEIGHT});
        WindowResizer *grip = windowResizerNewL(__func__, VORN_SRC, __LINE__);
        scrollPaneSetCorner(p, &grip->label.c);
        Bar *list = barNewLV(__func__, VORN_SRC, __LINE__);
        list->c.d.name = "EventLogList";
        addTo(inner, &list->c);
        list->c.update = listUpdate;
        addTo(inner, &fillerNewL(__func__, VORN_SRC, __LINE__)->c, 1);
        holder = inner;
        pane = p;
        column = list;
        CGVEventLog *log = eventLog();
        for (uint32_t i = 0; i < log->entries.count; i++) cgvEventLogAdd(cgvEventLogEntry(log, i));
        bindDisposal(&sc->disposable, &w->c.d);
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    desktopCascade(&sc->screen->desktop, w);
    return w;
}

}  // namespace

void cgvEventLogAdd(CGVEventLogEntry *entry) {
    if (!column || !entry) return;
    PaletteScope scope(&paletteGrey);
    uint32_t index = shownRows();
    Bar *row = barNewLH(__func__, VORN_SRC, __LINE__);
    addTo(column, &row->c);
    row->c.userData[0] = reinterpret_cast<uintptr_t>(entry);
    row->c.userData[1] = index;
    row->c.preferredSize.getter = nullptr;
    row->c.preferredSize.value = Dimension{0, ROW_HEIGHT};
    row->fill = 1;
    Label *text = labelNewL(__func__, VORN_SRC, __LINE__);
    addTo(row, &text->c, 1);
    text->c.userData[1] = index;
    text->insets.left = 3;
    text->alignX = 0.0f;
    text->text.getter = rowText;
    text->text.pointer = &text->c;
    text->icons[0].sprite.getter = rowIcon;
    text->icons[0].sprite.pointer = &text->c;
    text->icons[0].gap = 3;
    text->background = Background{0, 0, rowBackground};
    text->c.update = rowLabelUpdate;
    if (entry->causeKind == CGV_CAUSE_TRAIN)
        rowButton(row, index, openCauseWindow, &spr.icons.miniloco[0],
                  "Open the window for the train that caused this event");
    else if (entry->causeKind == CGV_CAUSE_STRUCTURE)
        rowButton(row, index, openCauseWindow, &spr.icons.miniStructure[0],
                  "Open the window for the building that caused this event");
    if (entry->causeKind != CGV_CAUSE_NONE)
        rowButton(row, index, goToCause, &spr.icons.location[0], "Go to the location of the cause of this event");
    Separator *gap = separatorNewLH(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_PANEL));
    addTo(column, &gap->c);
    gap->c.preferredSize = vsValue<Dimension>(Dimension{0, SEPARATOR_HEIGHT});
}

namespace {

void showIn(CGVScene *sc, CGVEventLogEntry *entry) {
    PaletteScope scope(&paletteGrey);
    if (!shown.window) buildWindow(sc);
    else desktopRaise(&sc->screen->desktop, shown.window);
    highlighted = entry;
    CGVEventLog *log = eventLog();
    uint32_t k = log->entries.count;
    for (uint32_t i = 0; entry && i < log->entries.count; i++)
        if (cgvEventLogEntry(log, i) == entry) {
            k = i + 1;
            break;
        }
    // The entry's row ends at the bottom of the view; the pane's layout keeps the offset in range.
    holder->c.y = int32_t(std::min<int64_t>(0, int64_t(VIEW_HEIGHT) - int64_t(ENTRY_HEIGHT) * k));
}

}  // namespace

// The log's ticker asks for the window of the log on the screen: the open window's scene, or
// the running one.
void cgvEventLogShow(CGVEventLogEntry *entry) { showIn(shown.window ? shown.scene : cgvScene, entry); }

void cgvEventLogBuildToolbar(Bar *bar) {
    PaletteScope scope(&paletteGrey);
    singleWindowToggle(&shown, toolbarScene(bar), bar, "EventLogToggleButton", &spr.icons.eventLog[0], "Event Log",
                       nullptr, toolbarClick);
}

Window *eventLogWindow() { return shown.window; }
const CGVEventLogEntry *eventLogHighlighted() { return highlighted; }
int32_t eventLogScrollOffset() { return holder ? -holder->c.y : 0; }
uint32_t eventLogRowCount() { return shownRows(); }

void eventLogStructureRect(const void *structure, int32_t rect[4], uint32_t *groundHeight) {
    auto *s = static_cast<const CGVStructure *>(structure);
    rect[0] = s->x, rect[1] = s->y, rect[2] = s->width, rect[3] = s->height;
    *groundHeight = s->groundHeight;
}

float eventLogMapHeightAt(float x, float y) { return cgvMapHeightAt(&cgvScene->map, x, y); }
