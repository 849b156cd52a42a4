#pragma once
// Small helpers the player tools share: the modifier keys, the Train Core's stock and its
// payment rule, and the look of toolbar and window buttons.
#include <cstdint>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/Window.h"

namespace cgvtool {

inline bool keyDown(int a, int b) { return ((vkState[a] | vkState[b]) & (INPUT_HELD | INPUT_PRESSED)) != 0; }
inline bool shiftHeld() { return keyDown(GLFW_KEY_LSHIFT, GLFW_KEY_RSHIFT); }
inline bool controlHeld() { return keyDown(GLFW_KEY_LCTRL, GLFW_KEY_RCTRL); }

// The scene a toolbar group is built in: the scene builds its toolbar while it is the
// running scene record (a quick load builds the loaded game's while it is). The group's
// buttons keep it (buttonBindScene) and never read the running scene again.
inline CGVScene *toolbarScene(Bar *) { return cgvScene; }

// A button keeps the scene it was built for in its label's second user word.
inline void buttonBindScene(Button *b, CGVScene *scene) { b->label.c.userData[1] = reinterpret_cast<uintptr_t>(scene); }
inline CGVScene *buttonScene(const Button *b) { return reinterpret_cast<CGVScene *>(b->label.c.userData[1]); }

inline bool onMap(const CGVScene *s, int64_t x, int64_t y) {
    const CGVMap *m = &s->map;
    return m->tiles && x >= 0 && y >= 0 && x < m->width && y < m->height;
}
inline bool onMap(const CGVScene *s, const CGVCursor &c) { return onMap(s, c.x, c.y); }

inline uint32_t featureLock(const CGVScene *s) { return s->state.featureLock; }
inline bool coreExists(const CGVScene *s) { return s->coreStructure != nullptr; }

// The Train Core's stock, or an empty stash while there is no Train Core industry.
inline const int32_t *stock(const CGVScene *s) {
    static const CGVStash none{};
    return s->coreIndustry ? s->coreIndustry->stock : none;
}
inline bool stockCovers(const CGVScene *s, const int32_t *cost) { return cgvStashContains(stock(s), cost); }
// Pays a cost (refunds negative) into the Train Core's stock, each good clamped to 0 and to
// its capacity; nothing without a Train Core industry.
inline void pay(CGVScene *s, const int32_t *cost) {
    if (CGVIndustry *core = s->coreIndustry) cgvStashSubClamp(core->stock, core->capacity, cost);
}

inline void playLocal(Sound *sound) {
    if (cgvNetActionLocal && sound->impl) soundPlay(sound);
}

// Adds c to the bar; a failure disposes it before raising.
inline void addTo(Bar *bar, Component *c, double weight = 0.0) { barAddOrDispose(bar, c, weight); }

// A row of buttons two pixels apart, added at the end of a window's column.
inline Bar *buttonRow(Bar *column) {
    Bar *row = barNewLH(__func__, "src/tool/ToolKit", __LINE__);
    row->spacing = 2;
    addTo(column, &row->c);
    return row;
}

inline void setLook(Label *l, const char *name, const Sprite *sprite, const char *tooltip) {
    if (name) l->c.d.name = name;
    if (sprite) l->icons[0].sprite = vsValue<const Sprite *>(sprite);
    if (tooltip) l->c.tooltip = vsValue<const char *>(tooltip);
}

// The palette of a block of GUI building, restored at its end.
struct PaletteScope {
    const Palette *saved = guiState.palette;
    explicit PaletteScope(const Palette *p) { guiState.palette = p; }
    ~PaletteScope() { guiState.palette = saved; }
};

// A toolbar toggle: lit by state, enabled by enabled (null: always), click runs action.
inline ToggleButton *toolbarToggle(Bar *bar, const char *name, const Sprite *sprite, const char *tooltip,
                                   bool (*state)(VsBool *), bool (*enabled)(VsBool *), ButtonFn action) {
    ToggleButton *b = toggleButtonNewL(__func__, "src/tool/ToolKit", __LINE__);
    addTo(bar, &b->button.label.c);
    setLook(&b->button.label, name, sprite, tooltip);
    b->action = action;
    b->state.getter = state;
    if (enabled) b->enabled.getter = enabled;
    b->showState = 1;
    return b;
}

// The same for a group built in a scene: the button and its state and enabled sources keep
// the scene (their pointers), so the getters read the scene the button is in.
inline ToggleButton *toolbarToggle(CGVScene *scene, Bar *bar, const char *name, const Sprite *sprite,
                                   const char *tooltip, bool (*state)(VsBool *), bool (*enabled)(VsBool *),
                                   ButtonFn action) {
    ToggleButton *b = toolbarToggle(bar, name, sprite, tooltip, state, enabled, action);
    buttonBindScene(&b->button, scene);
    b->state.pointer = scene;
    b->enabled.pointer = scene;
    return b;
}
inline CGVScene *sourceScene(const VsBool *source) { return static_cast<CGVScene *>(source->pointer); }

// The enabled source of a toolbar button whose tool needs the Train Core: enabled while the
// button's scene has one and its feature lock does not hold every bit of LOCK.
template <uint32_t LOCK> bool toolbarUnlocked(VsBool *source) {
    const CGVScene *scene = sourceScene(source);
    return coreExists(scene) && (featureLock(scene) & LOCK) != LOCK;
}

// The end of building a window of a scene: gone runs when the window goes (with data as its
// listener's data), the scene's disposal takes the window with it, and it stands on the scene's
// desktop. A failure on the way leaves the window to its builder's finalizer.
void windowShowIn(CGVScene *scene, Window *w, ListenerCallback gone, void *data = nullptr);

// A toolbar window of which one copy at most is open: the window while it is open and the
// scene it was built in. Its going forgets it, runs forget (null: nothing more to forget) and,
// unless its scene goes with it, ends the current tool when toolOn says it is the window's.
struct SingleWindow {
    Window *window;
    CGVScene *scene;
    void (*forget)();
    bool (*toolOn)(const CGVScene *scene);
};

// A toggle's first half: closes the single window when it is open. Whether it was.
bool singleWindowClose(SingleWindow *single);
// Keeps w, built for scene, in single until it goes.
void singleWindowHold(SingleWindow *single, CGVScene *scene, Window *w);
// The end of building a single window: held, taken with its scene and shown on its desktop.
void singleWindowShow(SingleWindow *single, CGVScene *scene, Window *w);
// Where a window opened from a button goes: it hangs from the button (anchor), or with no
// button it is cascaded on the scene's desktop.
void windowPlace(CGVScene *scene, Window *w, Component *anchor);
// A tool window's mode button: mode is its action word and its sources' pointer, by which
// click, active (lit while the mode is the tool's) and enabled tell the modes apart.
ToggleButton *toolModeToggle(Bar *row, uintptr_t mode, const char *name, const Sprite *sprite, const char *tooltip,
                             ButtonFn click, bool (*active)(VsBool *), bool (*enabled)(VsBool *));
// The toolbar button of a single window: lit while the window is open, enabled by enabled (null:
// always), a click runs action; with a scene, the button and its enabled source keep it.
ToggleButton *singleWindowToggle(SingleWindow *single, CGVScene *scene, Bar *bar, const char *name,
                                 const Sprite *sprite, const char *tooltip, bool (*enabled)(VsBool *), ButtonFn action);

}  // namespace cgvtool
