#pragma once
// The few sprites of the game's sprite set that the toolkit itself shows (the window's
// close and resize icons, the scroll arrows) and the paper of the windows' ground. The game
// points these at its resource sets at start-up; tests point them at fixtures. A null sprite
// shows no icon; without the paper texture a window's ground is the paper colour alone.
#include <cstdint>

#include "Vorn/src/res/Resource.h"

struct Tex;

// The pixel size of a sprite.
inline int32_t spriteWidth(const Sprite *sprite) { return int32_t(sprite->size & 0xFFFF); }
inline int32_t spriteHeight(const Sprite *sprite) { return int32_t(sprite->size >> 16); }

struct GuiSprites {
    const Sprite *close;         // the window's close button ("x" of the icons)
    const Sprite *resizer;       // the window resizer grip ("se" of the icons)
    const Sprite *scrollArrows;  // four: left, right, up, down
    const Tex *paper;            // the windows' ground, tiled one texel per unit
};

extern GuiSprites guiSprites;
