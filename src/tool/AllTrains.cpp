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

Window *window;
TrainList *list;

// Every train of the list's world, in its order: the list reads it on every frame.
const AList *sceneTrains(TrainList *l) { return &l->scene->map.trains; }

bool windowOpen(VsBool *) { return window != nullptr; }
void toolbarClick(Button *) { allTrainsToggleAction(); }

}  // namespace

void allTrainsToggleAction() {
    CGVScene *sc = cgvScene;
    if (window) {
        dispose(&window->c.d);
        return;
    }
    PaletteScope scope(&paletteGrey);
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "Your Trains";
        w->title.text = vsValue<const char *>("Your Trains");
        clearOnDispose(&sc->disposable, &w->c.d, &window, sizeof window);
        window = w;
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
    toolbarToggle(toolbar, "AllTrainsToggleButton", &spr.icons.trains[0], "Your Trains", windowOpen, nullptr,
                  toolbarClick);
}

Window *allTrainsWindow() { return window; }
TrainList *allTrainsList() { return list; }
