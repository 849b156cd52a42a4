// The turntable window (see TurntableWindow.h).
#include "src/vehicles/TurntableWindow.h"

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Turntable.h"
#include "src/vehicles/TrainList.h"

static const char VORN_SRC[] = "src/vehicles/TurntableWindow";

namespace {

// list->user holds the turntable, set in ttWindowCreate. rowsOf and depotOf read through it as the
// train list's callbacks.
Turntable *turntableOf(TrainList *list) { return static_cast<Turntable *>(list->user); }
const AList *rowsOf(TrainList *list) { return &turntableOf(list)->depot.rows; }
CGVDepot *depotOf(TrainList *list) { return &turntableOf(list)->depot; }

void locate(Button *button) {
    const CGVStructure *s = reinterpret_cast<const CGVStructure *>(button->clickData[0]);
    // Aims the camera at the centre of the structure's tile (+0.5 on each axis). The height is a
    // quarter of groundHeight plus a fixed offset.
    sceneLookAt(float(s->x) + 0.5f, float(s->y) + 0.5f, float(s->groundHeight) / 4 + 0.666f);
}

}  // namespace

void ttWindowCreate(CGVStructure *s) {
    auto *t = reinterpret_cast<Turntable *>(s);
    // Each turntable has at most one window: a second request returns while t->window is set.
    if (t->window) return;
    CGVScene *sc = s->scene;
    guiState.palette = &paletteBlue;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        // If anything below throws, the finalizer disposes the window and everything already added
        // to it.
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        // The turntable closes the window when it goes; the window forgets itself there when it goes first.
        clearOnDispose(&s->d, &w->c.d, &t->window, sizeof t->window);
        t->window = &w->c.d;
        w->title.text = vsValue<const char *>(s->d.name);
        Button *where = buttonNewL(__func__, VORN_SRC, __LINE__);
        // The button is not yet owned by the title row, so a failed insert has to dispose it here
        // before rethrowing.
        TRY
            barInsert(&w->titleRow, barCount(&w->titleRow) - 1, &where->label.c, 0.0);
        CATCH(EX_ANY)
            dispose(&where->label.c.d);
            RETHROW();
        END_TRY
        where->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.location[0]);
        where->click = locate;
        where->clickData[0] = reinterpret_cast<uintptr_t>(s);
        TrainList *list = trainListNewL(__func__, VORN_SRC, __LINE__, sc, rowsOf);
        list->user = t;
        list->depot = depotOf;
        ScrollPane *pane = nullptr;
        // The list is disposed if the pane cannot be made. Once the pane exists, it owns the list.
        TRY
            pane = scrollPaneNewL(__func__, VORN_SRC, __LINE__, &list->c, SCROLL_PANE_V);
        CATCH(EX_ANY)
            dispose(&list->c.d);
            RETHROW();
        END_TRY
        barAddOrDispose(&w->column, &pane->c, 1.0);
        pane->c.preferredSize = vsValue<Dimension>(Dimension{336, 64});
        WindowResizer *grip = windowResizerNewL(__func__, VORN_SRC, __LINE__);
        scrollPaneSetCorner(pane, &grip->label.c);
        // t->trainList is cleared when the list is disposed, so the turntable never keeps a
        // pointer to a list that has gone.
        clearOnDispose(&s->d, &list->c.d, &t->trainList, sizeof t->trainList);
        t->trainList = list;
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    desktopPlaceAtMouse(&sc->screen->desktop, w);
}
