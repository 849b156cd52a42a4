#pragma once
// The few sprites of the game's sprite set that the toolkit itself shows (the window's
// close and resize icons, the scroll arrows). The game points these at its sprite set at
// start-up; tests point them at fixtures. A null sprite shows no icon.
#include <cstdint>

#include "Vorn/src/res/Resource.h"

// The pixel size of a sprite.
inline int32_t spriteWidth(const Sprite *sprite) { return int32_t(sprite->size & 0xFFFF); }
inline int32_t spriteHeight(const Sprite *sprite) { return int32_t(sprite->size >> 16); }

struct GuiSprites {
    const Sprite *close;         // the window's close button ("x" of the icons)
    const Sprite *resizer;       // the window resizer grip ("se" of the icons)
    const Sprite *scrollArrows;  // four: left, right, up, down
};

extern GuiSprites guiSprites;
