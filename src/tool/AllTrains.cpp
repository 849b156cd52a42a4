// The trains list window (see AllTrains.h).
#include "src/tool/AllTrains.h"

#include "src/gui/Desktop.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/tool/ToolKit.h"
#include "src/vehicles/TrainList.h"
#include "src/SceneScreen.h"

static const char VORN_SRC[] = "src/tool/AllTrains";

using namespace cgvtool;

namespace {

// Tracks the open trains window; singleWindowClose reports whether it closed one, and
// allTrainsWindow reads its window field.
SingleWindow shown{};
// The open window's train list; its address and size go to clearOnDispose together with the list's
// component and the scene's disposables.
TrainList *list;

// Every train of the list's world, in its order: the list reads it on every frame.
const AList *sceneTrains(TrainList *l) { return &l->scene->map.trains; }

void toolbarClick(Button *) { allTrainsToggleAction(); }

}  // namespace

void allTrainsToggleAction() {
    CGVScene *sc = cgvScene;
    // A click while the window is open only closes it; otherwise a fresh window is built below.
    if (singleWindowClose(&shown)) return;
    PaletteScope scope(&paletteGrey);
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        // The finalizer disposes the window if anything in this block throws, so a half-built
        // window is not left behind.
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "Your Trains";
        w->title.text = vsValue<const char *>("Your Trains");
        singleWindowHold(&shown, sc, w);
        // sceneTrains is passed as the source, so the list follows the scene's trains in their
        // order.
        TrainList *l = trainListNewL(__func__, VORN_SRC, __LINE__, sc, sceneTrains);
        clearOnDispose(&sc->disposable, &l->c.d, &list, sizeof list);
        list = l;
        ScrollPane *pane = scrollPaneNewL(__func__, VORN_SRC, __LINE__, &l->c, SCROLL_PANE_V);
        pane->c.preferredSize = vsValue<Dimension>(Dimension{336, 256});
        addTo(&w->column, &pane->c, 1);
        WindowResizer *grip = windowResizerNewL(__func__, VORN_SRC, __LINE__);
        scrollPaneSetCorner(pane, &grip->label.c);
        bindDisposal(&sc->disposable, &w->c.d);
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    desktopCascade(&sc->screen->desktop, w);
    desktopRaise(&sc->screen->desktop, w);
}

void cgvAllTrainsBuildToolbar(Bar *toolbar) {
    PaletteScope scope(&paletteGrey);
    singleWindowToggle(&shown, nullptr, toolbar, "AllTrainsToggleButton", &spr.icons.trains[0], "Your Trains", nullptr,
                       toolbarClick);
}

Window *allTrainsWindow() { return shown.window; }
TrainList *allTrainsList() { return list; }
