#pragma once
// Small helpers the player tools share: the modifier keys, the Train Core's stock and its
// payment rule, and the look of toolbar and window buttons.
#include <cstdint>

#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/Views.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"

namespace cgvtool {

inline bool keyDown(int a, int b) { return ((vkState[a] | vkState[b]) & (INPUT_HELD | INPUT_PRESSED)) != 0; }
inline bool shiftHeld() { return keyDown(GLFW_KEY_LSHIFT, GLFW_KEY_RSHIFT); }
inline bool controlHeld() { return keyDown(GLFW_KEY_LCTRL, GLFW_KEY_RCTRL); }

inline bool onMap(int64_t x, int64_t y) {
    const CGVMap *m = &cgvScene->map;
    return m->tiles && x >= 0 && y >= 0 && x < m->width && y < m->height;
}
inline bool onMap(const CGVCursor &c) { return onMap(c.x, c.y); }

inline uint32_t featureLock() { return cgvScene->state.ruleFlags; }
inline bool coreExists() { return cgvScene->coreStructure != nullptr; }

// The Train Core's stock, or an empty stash while there is no Train Core industry.
inline const int32_t *stock() {
    static const CGVStash none{};
    return cgvScene->coreIndustry ? cgvScene->coreIndustry->stock : none;
}
inline bool stockCovers(const int32_t *cost) { return cgvStashContains(stock(), cost); }
// Pays a cost (refunds negative) into the Train Core's stock, each good clamped to 0 and to
// its capacity; nothing without a Train Core industry.
inline void pay(const int32_t *cost) {
    if (CGVIndustry *core = cgvScene->coreIndustry) cgvStashSubClamp(core->stock, core->capacity, cost);
}

inline void playLocal(Sound *sound) {
    if (cgvNetActionLocal && sound->impl) soundPlay(sound);
}

// Adds c to the bar; a failure disposes it before raising.
inline void addTo(Bar *bar, Component *c, double weight = 0.0) { barAddOrDispose(bar, c, weight); }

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

}  // namespace cgvtool
