// The signals' drawing: each signal of a tile as an upright sprite turned to the view, and
// its arrow over the track when the signal arrows are shown (see src/structures/Signal.h).
#include "src/structures/Signal.h"

#include <cmath>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/structures/SignalDraw";

namespace {

// The arrow's texture span over the tile: u from c (at x) to e (at x + 1), v from d (at y) to
// f (at y + 1); transposed, u runs along y and v along x.
struct ArrowSpan {
    uint8_t c, e, d, f, transposed;
};

// Describes where one signal stands on one track piece. It is used when the tile has any of pieces
// and the reversed bit of the upper or lower slot equals reversed. orientation counts 45-degree
// steps, as cgvSignalSpriteIndex reads it, and a and b are fractions of the tile.
struct Placement {
    uint8_t pieces;        // track pieces it applies to, any of them
    uint8_t upper, reversed;
    float a, b;            // position in the tile
    int8_t corners[3][2];  // corners whose highest gives the height (-1: unused)
    uint8_t orientation;
    ArrowSpan arrow;
};

// Track combinations that show signals, each with the placements it draws.
const Placement STRAIGHT_X[2] = {{0x01, 1, 0, 0.9f, 0.8f, {{1, 0}, {1, 1}, {-1, -1}}, 1, {0, 1, 0, 1, 0}},
                                 {0x01, 1, 1, 0.1f, 0.2f, {{0, 0}, {0, 1}, {-1, -1}}, 5, {1, 0, 0, 1, 0}}};
// As in STRAIGHT_X, each straight signal stands by the edge it faces and takes that edge's two
// corners. Straights use the upper slot only, so a lower signal on a straight tile draws nothing.
const Placement STRAIGHT_Y[2] = {{0x02, 1, 0, 0.2f, 0.9f, {{0, 1}, {1, 1}, {-1, -1}}, 7, {1, 0, 0, 1, 1}},
                                 {0x02, 1, 1, 0.8f, 0.1f, {{0, 0}, {1, 0}, {-1, -1}}, 3, {0, 1, 0, 1, 1}}};
// Each curve table puts the upper slot's two placements on one piece and the lower slot's two on
// the other (here 0x04 and 0x20), with heights from three corners. A tile with 0x24 can show all
// four.
const Placement CURVES_NW_SE[4] = {{0x04, 1, 0, 0.8f, 0.1f, {{0, 0}, {1, 0}, {0, 1}}, 2, {0, 1, 0, 1, 0}},
                                   {0x04, 1, 1, 0.1f, 0.1f, {{0, 0}, {1, 0}, {0, 1}}, 6, {1, 0, 0, 1, 1}},
                                   {0x20, 0, 0, 0.9f, 0.9f, {{1, 1}, {0, 1}, {1, 0}}, 2, {0, 1, 1, 0, 1}},
                                   {0x20, 0, 1, 0.2f, 0.9f, {{1, 1}, {0, 1}, {1, 0}}, 6, {1, 0, 1, 0, 0}}};
const Placement CURVES_NE_SW[4] = {{0x08, 1, 0, 0.9f, 0.8f, {{0, 0}, {1, 0}, {1, 1}}, 0, {1, 0, 1, 0, 1}},
                                   {0x08, 1, 1, 0.85f, 0.05f, {{0, 0}, {1, 0}, {1, 1}}, 4, {1, 0, 0, 1, 0}},
                                   {0x10, 0, 0, 0.1f, 0.9f, {{1, 1}, {0, 1}, {0, 0}}, 0, {0, 1, 1, 0, 0}},
                                   {0x10, 0, 1, 0.1f, 0.2f, {{1, 1}, {0, 1}, {0, 0}}, 4, {0, 1, 0, 1, 1}}};

// The placements for a tile's pieces, or none.
const Placement *placementsFor(uint32_t pieces, uint32_t *count) {
    *count = 4;
    // The low six bits of the tile word pick the table. Any other combination, 0x03 among them,
    // gets count 0 and a null table.
    switch (pieces) {
    case 0x01: *count = 2; return STRAIGHT_X;
    case 0x02: *count = 2; return STRAIGHT_Y;
    case 0x04: case 0x20: case 0x24: return CURVES_NW_SE;
    case 0x08: case 0x10: case 0x18: return CURVES_NE_SW;
    default: *count = 0; return nullptr;
    }
}


// Draws an upright quad 0.075 of a tile wide and just under a quarter tall, turned to the camera.
// It stands on the highest listed corner, and heights count quarter tiles.
void drawBillboard(const CGVSignal *signal, const Placement *p, bool backTraversable) {
    const CGVMap *map = &signal->s.scene->map;
    int32_t x = signal->s.x, y = signal->s.y;
    uint8_t h = 0;
    for (const auto &c : p->corners)
        if (c[0] >= 0) {
            uint8_t k = cgvMapCornerHeight(map, x + c[0], y + c[1]);
            if (k > h) h = k;
        }
    const CGVView *view = cgvStructureView(signal->s.scene);
    int32_t m = 1;
    uint32_t index = cgvSignalSpriteIndex(p->orientation, vsGet(view->rotation), backTraversable, signal->timer > 0, &m);
    const Sprite *sprite = &spr.structures.signals[index];
    if (sprite->texture) texBind(sprite->texture);
    // The view's horizontal screen direction on the ground.
    const float *inv = view->modelviewInverse.m;
    float hx = inv[0], hy = inv[1];
    float len = std::sqrt(hx * hx + hy * hy);
    if (len > 0.0f) hx /= len, hy /= len;
    // A mirror factor of -1 makes the width negative, which swaps the quad's left and right edges
    // and so mirrors the sprite.
    float w = 0.0375f * float(m);
    float px = float(x) + p->a, py = float(y) + p->b, z0 = float(h) / 4.0f, z1 = z0 + 0.24975f;
    float u = sprite->s, v = sprite->t, du = sprite->ds, dv = sprite->dt;
    glBegin(GL_QUAD_STRIP);
    debugGLBetweenBeginEnd = 1;
    glNormal3f(-1.0f, 1.0f, 0.0f);
    // The sprite's t is its top row, so the bottom vertices take v + dv.
    glTexCoord2f(u, v + dv), glVertex3f(px - w * hx, py - w * hy, z0);
    glTexCoord2f(u, v), glVertex3f(px - w * hx, py - w * hy, z1);
    glTexCoord2f(u + du, v + dv), glVertex3f(px + w * hx, py + w * hy, z0);
    glTexCoord2f(u + du, v), glVertex3f(px + w * hx, py + w * hy, z1);
    glEnd();
    debugGLBetweenBeginEnd = 0;
}

void drawArrow(const CGVSignal *signal, const Placement *p, bool backTraversable, bool straight) {
    const CGVMap *map = &signal->s.scene->map;
    int32_t x = signal->s.x, y = signal->s.y;
    uint8_t nw = cgvMapCornerHeight(map, x, y), ne = cgvMapCornerHeight(map, x + 1, y), sw = cgvMapCornerHeight(map, x, y + 1),
            se = cgvMapCornerHeight(map, x + 1, y + 1);
    // Straight x levels each x edge at its higher corner, so the arrow tilts only along the track,
    // and straight y does the same for the y edges. Curves lie flat at their top corner. Example:
    // nw 4, sw 6, ne 2, se 2 on straight x give the x edge height 6 and the x + 1 edge height 2.
    if (p->pieces == 0x01) {
        nw = sw = nw > sw ? nw : sw;
        ne = se = ne > se ? ne : se;
    } else if (p->pieces == 0x02) {
        nw = ne = nw > ne ? nw : ne;
        sw = se = sw > se ? sw : se;
    } else {
        uint8_t top = 0;
        // There is no -1 check here because only curve placements reach this branch, and each of
        // them lists three corners.
        for (const auto &c : p->corners) {
            uint8_t k = cgvMapCornerHeight(map, x + c[0], y + c[1]);
            if (k > top) top = k;
        }
        nw = ne = sw = se = top;
    }
    const ArrowSpan *span = &p->arrow;
    const Sprite *sprite = &spr.tiles.signalArrows[0];
    if (sprite->texture) texBind(sprite->texture);
    // The arrow sheet is two by two cells: the column picks plain or back-traversable, and the row
    // picks straight or curved. The caller's count == 2 holds only for the straight tables. Each
    // cell uses 1/128 to 63/128 of its half.
    float column = backTraversable ? 65.0f / 128.0f : 1.0f / 128.0f, row = straight ? 1.0f / 128.0f : 65.0f / 128.0f;
    const float cell = 31.0f / 64.0f;
    // Texture coordinates of corner (i, j) of the tile, inside the sprite's rectangle.
    auto tex = [&](int i, int j) {
        float along = span->transposed ? float(j) : float(i), across = span->transposed ? float(i) : float(j);
        float uu = float(span->c) + (float(span->e) - float(span->c)) * along;
        float vv = float(span->d) + (float(span->f) - float(span->d)) * across;
        glTexCoord2f(sprite->s + sprite->ds * (column + uu * cell), sprite->t + sprite->dt * (row + vv * cell));
    };
    auto corner = [&](int i, int j, uint8_t height) {
        tex(i, j);
        glVertex3f(float(x + i), float(y + j), float(height) / 4.0f + 1.0f / 64.0f);
    };
    if (signal->timer > 0) glColor3f(0.33f, 1.0f, 0.33f);
    else glColor3f(1.0f, 0.33f, 0.33f);
    glBegin(GL_TRIANGLE_FAN);
    debugGLBetweenBeginEnd = 1;
    glNormal3f(0.0f, 0.0f, 1.0f);
    // A fan from nw splits the quad along nw–se, and one from ne splits it along ne–sw. The
    // slope's table entry picks which.
    if (diagonalTable[cgvTileSlope(nw, ne, sw, se)] == 0) {
        corner(0, 0, nw), corner(1, 0, ne), corner(1, 1, se), corner(0, 1, sw);
    } else {
        corner(1, 0, ne), corner(1, 1, se), corner(0, 1, sw), corner(0, 0, nw);
    }
    glEnd();
    debugGLBetweenBeginEnd = 0;
    glColor3f(1.0f, 1.0f, 1.0f);
}

}  // namespace

// Subtracts the camera rotation, rounded to 45-degree steps, from the orientation and wraps the
// result to 0..7. Back-traversable kinds take sprites 8 to 15. Example: orientation 1 at rotation
// 90 gives g 7, mirror -1 and sprite 3 whether lit or not, or 11 when back-traversable.
uint32_t cgvSignalSpriteIndex(uint32_t orientation, double rotation, bool backTraversable, bool lit, int32_t *mirror) {
    static const int8_t MIRROR[8] = {1, 1, 1, -1, -1, 1, 1, -1};
    static const uint8_t SPRITE[8][2] = {{2, 6}, {1, 5}, {0, 4}, {1, 5}, {2, 6}, {3, 3}, {7, 7}, {3, 3}};
    int32_t r = int32_t(std::lround(rotation / 45.0));
    uint32_t g = uint32_t(int32_t(orientation) - r) & 7;
    *mirror = MIRROR[g];
    return SPRITE[g][lit ? 1 : 0] + (backTraversable ? 8 : 0);
}

void cgvSignalRender(void *instance) {
    auto *signal = static_cast<CGVSignal *>(instance);
    const CGVMap *map = &signal->s.scene->map;
    int32_t x = signal->s.x, y = signal->s.y;
    uint8_t low = cgvMapCornerHeight(map, x, y);
    for (uint8_t k : {cgvMapCornerHeight(map, x + 1, y), cgvMapCornerHeight(map, x, y + 1), cgvMapCornerHeight(map, x + 1, y + 1)})
        if (k < low) low = k;
    if (!cgvStructureVisible(signal->s.scene, x, y, 1, 1, low, 1.0)) return;
    uint32_t tile = map->tiles[y][x], bits = (tile >> 8) & 0xFF;
    // Culling is off because a mirrored billboard reverses its winding. The finalizer restores
    // culling and alpha testing if cgvSignalCheckBits or a draw raises, and the lines after
    // END_TRY_NO_CATCH restore them otherwise.
    glDisable(GL_CULL_FACE);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 1.0f);
    TRY
        ExceptionFinalizer restore;
        TRY_FINALIZER(&restore, EX_ANY, nullptr, [](void *) {
            glEnable(GL_CULL_FACE);
            glDisable(GL_ALPHA_TEST);
        });
        cgvSignalCheckBits(bits);
        uint32_t count = 0;
        const Placement *table = placementsFor(tile & 0x3F, &count);
        bool arrows = signal->s.scene->screen->displayFlags & CGV_DISPLAY_SIGNAL_ARROWS;
        for (uint32_t i = 0; i < count; i++) {
            const Placement *p = &table[i];
            if (!(tile & p->pieces)) continue;
            uint32_t own = p->upper ? bits >> 4 : bits;
            // Each signal draws only the placement matching its reversed bit on each piece it
            // covers. Example: straight x with byte 0x15 shows the upper signal at STRAIGHT_X[0]
            // and never reads the lower one.
            if (!(own & 1) || bool(own & 4) != bool(p->reversed)) continue;
            drawBillboard(signal, p, own & 2);
            if (arrows) drawArrow(signal, p, own & 2, count == 2);
        }
    END_TRY_NO_CATCH
    glEnable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    GL_CHECK();
}

