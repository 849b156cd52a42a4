#pragma once
// What the train windows share while they are built: the palette made current for the
// builder's scope, adding a child that is disposed when its container cannot take it, the
// Control keys and the refusal popup.
#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/CGVNetMessage.h"
#include "src/Refusal.h"
#include "src/gui/Bar.h"
#include "src/gui/GUI.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Palette.h"

namespace trainwin {

inline constexpr char VORN_SRC[] = "src/vehicles/TrainWindowKit";

struct PaletteScope {
    const Palette *saved = guiState.palette;
    explicit PaletteScope(const Palette *palette) { guiState.palette = palette; }
    ~PaletteScope() { guiState.palette = saved; }
    PaletteScope(const PaletteScope &) = delete;
    PaletteScope &operator=(const PaletteScope &) = delete;
};

inline void addTo(Bar *bar, Component *child, double weight) { barAddOrDispose(bar, child, weight); }
inline void addTo(LinearGrid *grid, Component *child) { linearGridAddOrDispose(grid, child); }

// Either Control key, through the input layer's key constants.
inline bool ctrlHeld() { return ((vkState[GLFW_KEY_LCTRL] | vkState[GLFW_KEY_RCTRL]) & INPUT_HELD) != 0; }

// A refusal shown to the local player.
inline void popup(const char *text) { cgvRefuseAction(text, nullptr); }

}  // namespace trainwin
