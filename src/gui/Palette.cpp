/*
 * Holds the palette table, the current-colour lookup, a contrast measure for text, the Background
 * helpers and the immediate-mode drawing primitives. paletteColor reads guiState.palette and falls
 * back to paletteDefault when it is null. Most primitives switch texturing on or off themselves,
 * set their colour, emit vertices in the current component's coordinates through guiGL and end
 * with GGL_CHECK. paintSymmetricBorder instead relies on its caller for the texture and the
 * colour.
 */
#include "src/gui/Palette.h"

#include <algorithm>
#include <cmath>

#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/math/Color.h"
#include "src/gui/Component.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Sprite.h"

static const char VORN_SRC[] = "src/gui/Palette";

//                              accent      title text  face        selected    disabled    button text panel       label text
const Palette paletteDefault = {{0xFF4060FF, 0xFFFFFFFF, 0xFF808080, 0xFFC0C0C0, 0xFF404040, 0xFF000000, 0xFFFFFFFF, 0xFF000000}};
const Palette palettePurple = {{0xFFAA99BB, 0xFFDDBBFF, 0xFFAA99BB, 0xFFEEDDFF, 0xFFBBAACC, 0xFF200840, 0xFFC0BBC8, 0xFF200840}};
const Palette paletteRose = {{0xFFB2A2A2, 0xFFFFEEEE, 0xFFB2A2A2, 0xFFF6E6E6, 0xFFC3B3B3, 0xFF110000, 0xFFD4C4C4, 0xFF110000}};
const Palette paletteRed = {{0xFFCC0000, 0xFFFFFFFF, 0xFFCC0000, 0xFFFF4040, 0xFFCCAAAA, 0xFFFFFFFF, 0xFFDD4444, 0xFFFFFFFF}};
const Palette paletteYellow = {{0xFFC0C080, 0xFFFFFFFF, 0xFFC0C080, 0xFFFFFFCC, 0xFFCCCCAA, 0xFF000000, 0xFFCCCCBB, 0xFF000000}};
const Palette paletteTeal = {{0xFF80C0A0, 0xFFFFFFFF, 0xFF80C0A0, 0xFFCCFFD8, 0xFFAACCBB, 0xFF000000, 0xFFBBDDCC, 0xFF000000}};
const Palette paletteOrange = {{0xFFC0A080, 0xFFFFFFFF, 0xFFC0A080, 0xFFFFD8CC, 0xFFCCBBAA, 0xFF000000, 0xFFDDCCBB, 0xFF000000}};
const Palette paletteBlue = {{0xFF80A0C0, 0xFFFFFFFF, 0xFF80A0C0, 0xFFCCD8FF, 0xFFAABBCC, 0xFF000000, 0xFFBBCCDD, 0xFF000000}};
const Palette paletteGrey = {{0xFFAAAAAA, 0xFFFFFFFF, 0xFFAAAAAA, 0xFFEEEEEE, 0xFFBBBBBB, 0xFF000000, 0xFFCCCCCC, 0xFF000000}};
const Palette paletteViolet = {{0xFF8080C0, 0xFFFFFFFF, 0xFF8080C0, 0xFFCCCCFF, 0xFFAAAACC, 0xFF000000, 0xFFBBBBDD, 0xFF000000}};
const Palette paletteGreen = {{0xFF80C080, 0xFFFFFFFF, 0xFF80C080, 0xFFCCFFCC, 0xFFAACCAA, 0xFF000000, 0xFFBBDDBB, 0xFF000000}};

uint32_t paletteColor(uint32_t index) {
    const Palette *p = guiState.palette ? guiState.palette : &paletteDefault;
    // Masking with 7 keeps any index inside the eight slots: index 9 reads colour 1.
    return p->colors[index & 7];
}

static double luminance(uint32_t c) {
    auto channel = [](uint32_t v) {
        // Each 8-bit channel is scaled to 0..1 and then linearised: a straight line near black and
        // a power curve above it.
        double x = double(v & 0xFF) / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    // Takes the weighted sum of the linear channels; the weights add to 1, so white gives 1 and
    // black gives 0. Alpha is ignored.
    return 0.2126 * channel(c >> 16) + 0.7152 * channel(c >> 8) + 0.0722 * channel(c);
}

double colorContrast(uint32_t a, uint32_t b) {
    double la = luminance(a), lb = luminance(b);
    // The 0.05 offsets keep black from dividing by zero. Black on white gives (1 + 0.05) / (0 +
    // 0.05) = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t readableOn(uint32_t field, uint32_t preferred) {
    if (colorContrast(field, preferred) >= TEXT_CONTRAST) return preferred;
    const uint32_t dark = 0xFF141414u, light = 0xFFFFFFFFu;
    // Otherwise the ink is the fixed dark or light colour, whichever contrasts more with the
    // field; a tie picks the dark one.
    return colorContrast(field, dark) >= colorContrast(field, light) ? dark : light;
}

// ---------------------------------------------------------------- backgrounds

Background solidBackground(uint32_t colour) { return Background{colour, 0, paintSolidBackground}; }

void paintSolidBackground(Component *c, uintptr_t colour, uintptr_t) { paintSolid(c->w, c->h, uint32_t(colour)); }

Background tiledBackground(Tex *texture) { return Background{reinterpret_cast<uintptr_t>(texture), 0, paintTiledBackground}; }

void paintTiledBackground(Component *c, uintptr_t texture, uintptr_t) {
    paintTiled(c->w, c->h, reinterpret_cast<const Tex *>(texture), 0xFFFFFFFF);
}

void backgroundPaint(const Background *background, Component *c) {
    // A background with no paint function draws nothing, so a zeroed Background is empty.
    if (background->paint) background->paint(c, background->first, background->second);
}

// ---------------------------------------------------------------- primitives

static void colour4ub(uint32_t c) { guiGL.color4ub(argb2r8(c), argb2g8(c), argb2b8(c), argb2a8(c)); }

// Bevel shades per channel: light = 0.75 c + 0.25, dark = 0.75 c; alpha unchanged.
static void shade(uint32_t c, bool light) {
    // Example for a channel of 0.5: the light shade gives 0.625 and the dark shade 0.375.
    float add = light ? 0.25f : 0.0f;
    guiGL.color4f(0.75f * argb2rf(c) + add, 0.75f * argb2gf(c) + add, 0.75f * argb2bf(c) + add, argb2af(c));
}

static void v(int32_t x, int32_t y) { guiGL.vertex2f(GLfloat(x), GLfloat(y)); }

void paintIcon(const Sprite *sprite, uint32_t colour, int32_t x, int32_t y) {
    if (!sprite || !sprite->texture) return;
    paintIconSized(sprite, colour, x, y, spriteWidth(sprite), spriteHeight(sprite));
}

void paintIconSized(const Sprite *sprite, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!sprite || !sprite->texture) return;
    // s, t is the sprite's top-left corner in its texture, and ds, dt is its extent there.
    float u = sprite->s, vv = sprite->t, du = sprite->ds, dv = sprite->dt;
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.texBind(sprite->texture);
    colour4ub(colour);
    // The strip runs bottom-left, top-left, bottom-right, top-right. Its two triangles cover the
    // rectangle with the sprite upright.
    gglBegin(GL_TRIANGLE_STRIP);
    guiGL.texCoord2f(u, vv + dv);
    v(x, y + h);
    guiGL.texCoord2f(u, vv);
    v(x, y);
    guiGL.texCoord2f(u + du, vv + dv);
    v(x + w, y + h);
    guiGL.texCoord2f(u + du, vv);
    v(x + w, y);
    gglEnd();
    GGL_CHECK();
}

void paintSolid(int32_t w, int32_t h, uint32_t colour) {
    guiGL.disable(GL_TEXTURE_2D);
    colour4ub(colour);
    gglBegin(GL_TRIANGLE_STRIP);
    v(0, h);
    v(0, 0);
    v(w, h);
    v(w, 0);
    gglEnd();
    GGL_CHECK();
}

void paintShadeV(int32_t w, int32_t h, uint32_t top, uint32_t bottom) {
    guiGL.disable(GL_TEXTURE_2D);
    // Each vertex carries its own colour, top colour on the top vertices and bottom colour on the
    // bottom ones, so GL blends between them down the strip.
    gglBegin(GL_TRIANGLE_STRIP);
    colour4ub(bottom);
    v(0, h);
    colour4ub(top);
    v(0, 0);
    colour4ub(bottom);
    v(w, h);
    colour4ub(top);
    v(w, 0);
    gglEnd();
    GGL_CHECK();
}

void paintTiled(int32_t w, int32_t h, const Tex *texture, uint32_t colour) {
    if (!texture) return;
    // A texture of zero size is treated as size 1 to avoid dividing by zero.
    float tw = texture->width ? float(texture->width) : 1.0f;
    float th = texture->height ? float(texture->height) : 1.0f;
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.texBind(const_cast<Tex *>(texture));
    colour4ub(colour);
    gglBegin(GL_TRIANGLE_STRIP);
    // The coordinates grow by one per texel. For example, w = 64 over a texture 16 texels wide
    // reaches s = 4, which gives four copies when the texture wraps by repeating.
    guiGL.texCoord2f(0.0f, float(h) / th);
    v(0, h);
    guiGL.texCoord2f(0.0f, 0.0f);
    v(0, 0);
    guiGL.texCoord2f(float(w) / tw, float(h) / th);
    v(w, h);
    guiGL.texCoord2f(float(w) / tw, 0.0f);
    v(w, 0);
    gglEnd();
    GGL_CHECK();
}

void paintBorder(int32_t w, int32_t h, uint32_t c, int32_t t, bool sunken, bool fill) {
    guiGL.disable(GL_TEXTURE_2D);
    gglBegin(GL_QUADS);
    // The fill covers only the inside, from t to w - t, so it does not overlap the bevel.
    if (fill) {
        colour4ub(c);
        v(t, t);
        v(w - t, t);
        v(w - t, h - t);
        v(t, h - t);
    }
    // The top and left edges take one shade, light when raised. Each edge is a trapezoid whose
    // inner side is inset by t, so neighbouring edges meet along the corner diagonals.
    shade(c, !sunken);
    v(0, 0);
    v(w, 0);
    v(w - t, t);
    v(t, t);
    v(0, 0);
    v(t, t);
    v(t, h - t);
    v(0, h);
    // The bottom and right edges take the opposite shade.
    shade(c, sunken);
    v(0, h);
    v(t, h - t);
    v(w - t, h - t);
    v(w, h);
    v(w, h);
    v(w - t, h - t);
    v(w - t, t);
    v(w, 0);
    gglEnd();
    GGL_CHECK();
}

void paintSeparatorH(int32_t w, int32_t h, uint32_t c, bool sunken) {
    // The upper half gets one shade and the lower half the other. For h = 3, m = 1, so the lower
    // band is two units tall.
    int32_t m = h / 2;
    guiGL.disable(GL_TEXTURE_2D);
    gglBegin(GL_QUADS);
    shade(c, !sunken);
    v(0, m);
    v(0, 0);
    v(w, 0);
    v(w, m);
    shade(c, sunken);
    v(0, h);
    v(0, m);
    v(w, m);
    v(w, h);
    gglEnd();
    GGL_CHECK();
}

void paintSeparatorV(int32_t w, int32_t h, uint32_t c, bool sunken) {
    // The same split runs across the width: the left half, then the right half.
    int32_t m = w / 2;
    guiGL.disable(GL_TEXTURE_2D);
    gglBegin(GL_QUADS);
    shade(c, !sunken);
    v(0, h);
    v(0, 0);
    v(m, 0);
    v(m, h);
    shade(c, sunken);
    v(m, h);
    v(m, 0);
    v(w, 0);
    v(w, h);
    gglEnd();
    GGL_CHECK();
}

static void tv(float s, float t, int32_t x, int32_t y) {
    guiGL.texCoord2f(s, t);
    v(x, y);
}

void paintSymmetricBorder(int32_t w, int32_t h, int32_t bw, int32_t bh, float ua, float va, float ub, float vb) {
    // Draws eight quads, each given corner by corner; ua, va is the image's outer corner and ub,
    // vb its inner one. The right and bottom parts swap ua with ub or va with vb, which mirrors
    // the one corner image into the other three. The edges stretch the single texture column at
    // ub, or the single row at vb, between the corners.
    gglBegin(GL_QUADS);
    // top-left corner, top edge, top-right corner
    tv(ua, va, 0, 0), tv(ub, va, bw, 0), tv(ub, vb, bw, bh), tv(ua, vb, 0, bh);
    tv(ub, va, bw, 0), tv(ub, va, w - bw, 0), tv(ub, vb, w - bw, bh), tv(ub, vb, bw, bh);
    tv(ub, va, w - bw, 0), tv(ua, va, w, 0), tv(ua, vb, w, bh), tv(ub, vb, w - bw, bh);
    // left and right edges
    tv(ua, vb, 0, bh), tv(ub, vb, bw, bh), tv(ub, vb, bw, h - bh), tv(ua, vb, 0, h - bh);
    tv(ub, vb, w - bw, bh), tv(ua, vb, w, bh), tv(ua, vb, w, h - bh), tv(ub, vb, w - bw, h - bh);
    // bottom-left corner, bottom edge, bottom-right corner
    tv(ua, vb, 0, h - bh), tv(ub, vb, bw, h - bh), tv(ub, va, bw, h), tv(ua, va, 0, h);
    tv(ub, vb, bw, h - bh), tv(ub, vb, w - bw, h - bh), tv(ub, va, w - bw, h), tv(ub, va, bw, h);
    tv(ub, vb, w - bw, h - bh), tv(ua, vb, w, h - bh), tv(ua, va, w, h), tv(ub, va, w - bw, h);
    gglEnd();
    GGL_CHECK();
}
