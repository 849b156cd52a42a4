// The toolbar windows' shared parts (see ToolKit.h).
#include "src/tool/ToolKit.h"

#include "src/gui/Desktop.h"

static const char VORN_SRC[] = "src/tool/ToolKit";

namespace cgvtool {

namespace {

// Runs when a single window is disposed. It clears window first, so the toggle's srcNotNull source
// unlights and a later singleWindowClose returns false. Ending the tool is skipped while the scene
// itself is disposing, since the window then goes with its scene.
void singleWindowGone(Listener *key, void *, int) {
    auto *single = static_cast<SingleWindow *>(key->data);
    single->window = nullptr;
    if (single->forget) single->forget();
    if (!single->toolOn || single->scene->disposable.disposing) return;
    if (single->toolOn(single->scene)) sceneSetTool(nullptr);
}

}  // namespace

// The gone listener is registered before the window is bound to the scene's disposal and put on
// the desktop.
void windowShowIn(CGVScene *scene, Window *w, ListenerCallback gone, void *data) {
    Listener key{};
    key.callback = gone;
    key.data = data;
    listenerAdd(&w->c.d.listeners, key);
    bindDisposal(&scene->disposable, &w->c.d);
    desktopAdd(&scene->screen->desktop, w);
}

// Disposing fires singleWindowGone, which nulls single->window.
bool singleWindowClose(SingleWindow *single) {
    if (!single->window) return false;
    dispose(&single->window->c.d);
    return true;
}

// Only registers the listener and records the window. Binding to the scene's disposal and adding
// to the desktop are left to the caller.
void singleWindowHold(SingleWindow *single, CGVScene *scene, Window *w) {
    single->scene = scene;
    Listener key{};
    key.callback = singleWindowGone;
    key.data = single;
    listenerAdd(&w->c.d.listeners, key);
    single->window = w;
}

// scene is stored before windowShowIn, so singleWindowGone already sees it if the window goes
// during showing.
void singleWindowShow(SingleWindow *single, CGVScene *scene, Window *w) {
    single->scene = scene;
    windowShowIn(scene, w, singleWindowGone, single);
    single->window = w;
}

void windowPlace(CGVScene *scene, Window *w, Component *anchor) {
    if (anchor)
        windowSetAnchor(w, anchor, 0.0f);
    else
        desktopCascade(&scene->screen->desktop, w);
}

ToggleButton *toolModeToggle(Bar *row, uintptr_t mode, const char *name, const Sprite *sprite, const char *tooltip,
                             ButtonFn click, bool (*active)(VsBool *), bool (*enabled)(VsBool *)) {
    ToggleButton *b = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    addTo(row, &b->button.label.c);
    setLook(&b->button.label, name, sprite, tooltip);
    b->button.actionData[0] = mode;
    b->action = click;
    b->state.getter = active;
    // The mode doubles as both sources' pointer, so one shared getter can tell which mode button
    // asks.
    b->state.pointer = reinterpret_cast<void *>(mode);
    b->enabled.getter = enabled;
    b->enabled.pointer = reinterpret_cast<void *>(mode);
    b->showState = 1;
    return b;
}

ToggleButton *singleWindowToggle(SingleWindow *single, CGVScene *scene, Bar *bar, const char *name,
                                 const Sprite *sprite, const char *tooltip, bool (*enabled)(VsBool *),
                                 ButtonFn action) {
    ToggleButton *b = scene ? toolbarToggle(scene, bar, name, sprite, tooltip, nullptr, enabled, action)
                            : toolbarToggle(bar, name, sprite, tooltip, nullptr, enabled, action);
    // Replaces the null state getter with a source that is lit while single->window is non-null.
    b->state = srcNotNull(&single->window);
    return b;
}

}  // namespace cgvtool
