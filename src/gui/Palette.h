#pragma once
// Palettes, backgrounds and the paint primitives of the toolkit.
//
// A palette is eight ARGB colours; the builder of a window makes its palette current
// (guiState.palette) and every widget copies the colours it needs when it is initialised.
// The primitives draw with immediate-mode OpenGL in the current component's coordinates,
// (0, 0) at its top-left corner, and set the colour themselves.
#include <cstdint>

struct Component;
struct Sprite;
struct Tex;

enum : uint32_t {
    PALETTE_ACCENT = 0,         // window title bar, close button face
    PALETTE_TITLE_TEXT = 1,
    PALETTE_FACE = 2,           // button face and bevel; filled part of a progress bar; resizer
    PALETTE_SELECTED = 3,       // selected bool, integer or toggle button
    PALETTE_DISABLED = 4,       // disabled button
    PALETTE_BUTTON_TEXT = 5,    // button text; close and resizer icon tint
    PALETTE_PANEL = 6,          // panel background
    PALETTE_LABEL_TEXT = 7,
};

struct Palette {
    uint32_t colors[8];
};

extern const Palette paletteDefault, palettePurple, paletteRose, paletteRed, paletteYellow, paletteTeal,
    paletteOrange, paletteBlue, paletteGrey, paletteViolet, paletteGreen;

// The paper every window stands on, under its content: the warm off-white of the art's panel
// paper (the toolkit's paper texture adds its grain).
constexpr uint32_t PAPER_COLOR = 0xFFF4ECD8;

// Colour i of the current palette.
uint32_t paletteColor(uint32_t index);

// Readability of text: the contrast ratio of two opaque ARGB colours, from 1 (the same
// lightness) to 21 (black on white), by their relative luminance.
double colorContrast(uint32_t a, uint32_t b);
// The smallest contrast that text must keep against the field it stands on.
constexpr double TEXT_CONTRAST = 4.5;
// `preferred` when it keeps TEXT_CONTRAST against `field`, else a near-black or near-white ink,
// whichever stands out more.
uint32_t readableOn(uint32_t field, uint32_t preferred);

typedef void (*BackgroundPaintFn)(Component *c, uintptr_t first, uintptr_t second);

// Painted under a component's content when paint is set. The two arguments are
// pointer-sized: a colour, a texture, a thickness or a window.
struct Background {
    uintptr_t first;
    uintptr_t second;
    BackgroundPaintFn paint;
};

Background solidBackground(uint32_t colour);
void paintSolidBackground(Component *c, uintptr_t colour, uintptr_t second);
Background tiledBackground(Tex *texture);
void paintTiledBackground(Component *c, uintptr_t texture, uintptr_t second);
// Calls the background's paint with the component and its two arguments, when set.
void backgroundPaint(const Background *background, Component *c);

// The sprite at (x, y) in its own size, tinted; nothing for a sprite without a texture.
void paintIcon(const Sprite *sprite, uint32_t colour, int32_t x, int32_t y);
// The same, stretched to w x h.
void paintIconSized(const Sprite *sprite, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h);
void paintSolid(int32_t w, int32_t h, uint32_t colour);
// A rectangle (0, 0)-(w, h) shaded from `top` at its top edge to `bottom` at its bottom edge;
// the colours are premultiplied, as the interface blends (0 leaves what lies below).
void paintShadeV(int32_t w, int32_t h, uint32_t top, uint32_t bottom);
// The texture repeated over (0, 0)-(w, h), one texel per GUI unit, tinted.
void paintTiled(int32_t w, int32_t h, const Tex *texture, uint32_t colour);
// A bevelled frame of thickness t: raised is lit from the top left, sunken the other way.
void paintBorder(int32_t w, int32_t h, uint32_t colour, int32_t thickness, bool sunken, bool fill);
void paintSeparatorH(int32_t w, int32_t h, uint32_t colour, bool sunken);
void paintSeparatorV(int32_t w, int32_t h, uint32_t colour, bool sunken);
// A nine-part frame from one corner image (ua, va)-(ub, vb), mirrored; the centre is left
// out. The caller binds the texture and sets the colour.
void paintSymmetricBorder(int32_t w, int32_t h, int32_t bw, int32_t bh, float ua, float va, float ub, float vb);
