// Signals (see Signal.h).
#include "src/structures/Signal.h"

#include <cmath>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/Views.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/structures/Signal";

extern const KivDeclaration KIV_FUNC_cgvSignalRead;

namespace {

uint32_t tileWord(const CGVMap *map, int32_t x, int32_t y) { return map->tiles[y][x]; }

void requirePresentBit(uint32_t bits) {
    if (!(bits & 0x11)) THROW(EX_ILLEGAL, "Signal bits %u does not include lower or upper bit", bits);
}

// A signal needs its tile on the map, track on it and no other structure owning it; a
// loaded one also needs its tile word to carry a signal already.
void requireSite(const CGVMap *map, int32_t x, int32_t y, bool loaded) {
    if (!map->tiles || x < 0 || y < 0 || x >= int32_t(map->width) || y >= int32_t(map->height))
        THROW(EX_BAD_DATA, "Signal at %i, %i outside the map", x, y);
    uint32_t tile = map->tiles[y][x];
    if (!(tile & 0x3F) || !((tile >> 16) & CGV_GROUND_TRACK)) THROW(EX_BAD_DATA, "Signal at %i, %i without track", x, y);
    if (map->owners[y][x]) THROW(EX_BAD_DATA, "Signal at %i, %i on a tile another structure holds", x, y);
    if (loaded && (((tile >> 16) & 0xFF) != CGV_SIGNAL_GROUND || !((tile >> 8) & 0x11)))
        THROW(EX_BAD_DATA, "Signal at %i, %i without a signal on its tile", x, y);
}

void setSignalByte(CGVSignal *signal, uint32_t bits) {
    uint32_t tile = tileWord(&signal->s.scene->map, signal->s.x, signal->s.y);
    cgvMapSetTile(&signal->s.scene->map, signal->s.x, signal->s.y,
                  (tile & 0xFF0000FFu) | (bits & 0xFF) << 8 | uint32_t(CGV_SIGNAL_GROUND) << 16);
}

CGVSignal **litOf(CGVMap *map) { return reinterpret_cast<CGVSignal **>(map->litSignals.data); }

// Takes the signal off the map's list of lit signals: the last one takes its place.
void unlight(CGVMap *map, CGVSignal *signal) {
    uint32_t slot = signal->litSlot;
    signal->litSlot = 0;
    PList *list = &map->litSignals;
    // A map already gone (the whole game ends) holds no list any more.
    if (!slot || !list->data || slot > list->count || litOf(map)[slot - 1] != signal) return;
    CGVSignal *last = litOf(map)[list->count - 1];
    litOf(map)[slot - 1] = last;
    if (last != signal) last->litSlot = slot;
    list->count--;
}

// The tile's signal byte goes and its ground returns to plain track; the grid forgets it.
void signalDisposed(CGVSignal *signal) {
    CGVMap *map = &signal->s.scene->map;
    unlight(map, signal);
    int32_t x = signal->s.x, y = signal->s.y;
    // When the whole game ends its map may already be gone.
    if (!map->owners || map->d.disposing || x < 0 || y < 0 || x >= int32_t(map->width) || y >= int32_t(map->height))
        return;
    if (map->owners[y][x] != &signal->s)
        THROW(EX_GAME_STATE, "Disposed signal at %i %i missing from structure grid", x, y);
    cgvMapSetTile(map, x, y, (map->tiles[y][x] & 0xFF0000FFu) | uint32_t(CGV_GROUND_TRACK) << 16);
    map->owners[y][x] = nullptr;
}

void signalDispose(Disposable *d) {
    auto *signal = reinterpret_cast<CGVSignal *>(d);
    signalDisposed(signal);
    cgvStructureDispose(d);
}

void signalWrite(CGVStructure *structure, OutputStream *out) {
    auto *signal = reinterpret_cast<CGVSignal *>(structure);
    cgvIOWriteU(out, 0);
    cgvIOWriteU(out, uint32_t(structure->x));
    cgvIOWriteU(out, uint32_t(structure->y));
    cgvIOWriteU(out, signal->timer);
}

int32_t signalRemove(CGVStructure *structure, int32_t *cost) {
    if (!cost) dispose(&structure->d);
    return 0;
}

uint32_t signalState(const CGVStructure *structure, uint32_t *words, uint32_t max) {
    if (max >= 1) words[0] = reinterpret_cast<const CGVSignal *>(structure)->timer;
    return 1;
}

// ---------------------------------------------------------------- drawing

// The arrow's texture span over the tile: u from c (at x) to e (at x + 1), v from d (at y) to
// f (at y + 1); transposed, u runs along y and v along x.
struct ArrowSpan {
    uint8_t c, e, d, f, transposed;
};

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
const Placement STRAIGHT_Y[2] = {{0x02, 1, 0, 0.2f, 0.9f, {{0, 1}, {1, 1}, {-1, -1}}, 7, {1, 0, 0, 1, 1}},
                                 {0x02, 1, 1, 0.8f, 0.1f, {{0, 0}, {1, 0}, {-1, -1}}, 3, {0, 1, 0, 1, 1}}};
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
    switch (pieces) {
    case 0x01: *count = 2; return STRAIGHT_X;
    case 0x02: *count = 2; return STRAIGHT_Y;
    case 0x04: case 0x20: case 0x24: return CURVES_NW_SE;
    case 0x08: case 0x10: case 0x18: return CURVES_NE_SW;
    default: *count = 0; return nullptr;
    }
}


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
    float w = 0.0375f * float(m);
    float px = float(x) + p->a, py = float(y) + p->b, z0 = float(h) / 4.0f, z1 = z0 + 0.24975f;
    float u = sprite->s, v = sprite->t, du = sprite->ds, dv = sprite->dt;
    glBegin(GL_QUAD_STRIP);
    debugGLBetweenBeginEnd = 1;
    glNormal3f(-1.0f, 1.0f, 0.0f);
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
    if (p->pieces == 0x01) {
        nw = sw = nw > sw ? nw : sw;
        ne = se = ne > se ? ne : se;
    } else if (p->pieces == 0x02) {
        nw = ne = nw > ne ? nw : ne;
        sw = se = sw > se ? sw : se;
    } else {
        uint8_t top = 0;
        for (const auto &c : p->corners) {
            uint8_t k = cgvMapCornerHeight(map, x + c[0], y + c[1]);
            if (k > top) top = k;
        }
        nw = ne = sw = se = top;
    }
    const ArrowSpan *span = &p->arrow;
    const Sprite *sprite = &spr.tiles.signalArrows[0];
    if (sprite->texture) texBind(sprite->texture);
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

uint8_t cgvSignalBits(bool upper, bool backTraversable, bool reversed) {
    uint8_t bits = uint8_t(1 | (backTraversable ? 2 : 0) | (reversed ? 4 : 0));
    return upper ? uint8_t(bits << 4) : bits;
}

void cgvSignalInit(CGVSignal *signal, CGVScene *scene, int32_t x, int32_t y, uint8_t bits) {
    requirePresentBit(bits);
    requireSite(&scene->map, x, y, bits == 255);
    std::memset(static_cast<void *>(signal), 0, sizeof *signal);
    cgvStructureInit(&signal->s, scene, x, y, 1, 1, 0, &KIV_FUNC_cgvSignalRead, signalWrite);
    CGVScene *sc = scene;
    signal->s.d.dispose = signalDispose;
    signal->s.d.name = "Signal";
    signal->s.flags = CGV_TRAITS_SIGNAL;
    signal->s.remove = signalRemove;
    signal->s.state = signalState;
    sc->map.owners[y][x] = &signal->s;
    if (bits != 255) setSignalByte(signal, bits);
    if (!sc->map.signalsTicking) {
        instanceListAdd(&sc->stepList, &sc->map.d, cgvSignalsStep, CGV_STEP_STRUCTURES, INSTANCE_LIST_AUTO_SEQUENCE);
        sc->map.signalsTicking = 1;
    }
    instanceListAdd(&sc->renderList, &signal->s.d, cgvSignalRender, CGV_RENDER_SIGNALS, INSTANCE_LIST_AUTO_SEQUENCE);
}

CGVSignal *cgvSignalNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, uint8_t bits) {
    return disposableNewL<CGVSignal>(func, file, line, [&](CGVSignal *signal) { cgvSignalInit(signal, scene, x, y, bits); });
}

void cgvSignalRemove(CGVSignal *signal, bool upper) {
    uint32_t bits = (tileWord(&signal->s.scene->map, signal->s.x, signal->s.y) >> 8) & 0xFF;
    bits &= upper ? ~0x70u : ~0x07u;
    if (bits & 0x11) setSignalByte(signal, bits);
    else dispose(&signal->s.d);
}

void cgvSignalUpdate(CGVSignal *signal, bool upper, bool backTraversable) {
    uint32_t bits = (tileWord(&signal->s.scene->map, signal->s.x, signal->s.y) >> 8) & 0xFF;
    uint32_t shift = upper ? 4 : 0;
    if (!((bits >> shift) & 1)) {
        // An empty slot takes a new signal of the kind asked, facing the track's way.
        bits = (bits & ~(7u << shift)) | uint32_t(cgvSignalBits(false, backTraversable, false)) << shift;
        setSignalByte(signal, bits);
        return;
    }
    bool isBack = (bits >> shift) & 2;
    bits ^= (isBack == backTraversable ? 4u : 2u) << shift;
    setSignalByte(signal, bits);
}

void cgvSignalSet(CGVSignal *signal, bool upper, bool backTraversable, bool reversed) {
    uint32_t bits = (tileWord(&signal->s.scene->map, signal->s.x, signal->s.y) >> 8) & 0xFF;
    uint32_t shift = upper ? 4 : 0;
    bits = (bits & ~(7u << shift)) | uint32_t(cgvSignalBits(false, backTraversable, reversed)) << shift;
    setSignalByte(signal, bits);
}

CGVSignal *cgvSignalOn(const CGVScene *scene, int32_t x, int32_t y) {
    const CGVMap *map = &scene->map;
    if (!map->owners || x < 0 || y < 0 || x >= int32_t(map->width) || y >= int32_t(map->height)) return nullptr;
    CGVStructure *s = map->owners[y][x];
    return s && s->flags == CGV_TRAITS_SIGNAL ? reinterpret_cast<CGVSignal *>(s) : nullptr;
}

void cgvSignalLight(CGVSignal *signal, uint32_t steps) {
    signal->timer = steps;
    CGVMap *map = &signal->s.scene->map;
    if (steps == 0) {
        unlight(map, signal);
    } else if (!signal->litSlot) {
        pListAddV(&map->litSignals, 1, &signal);
        signal->litSlot = map->litSignals.count;
    }
}

void cgvSignalsStep(void *instance) {
    auto *map = static_cast<CGVMap *>(instance);
    PList *list = &map->litSignals;
    // Each timer runs on its own, so the order of the list does not matter.
    for (uint32_t i = 0; i < list->count;) {
        CGVSignal *signal = litOf(map)[i];
        if (signal->timer > 0 && --signal->timer > 0) i++;
        else unlight(map, signal);
    }
}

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
    uint32_t tile = tileWord(map, x, y), bits = (tile >> 8) & 0xFF;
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
        requirePresentBit(bits);
        uint32_t count = 0;
        const Placement *table = placementsFor(tile & 0x3F, &count);
        bool arrows = signal->s.scene->screen->displayFlags & CGV_DISPLAY_SIGNAL_ARROWS;
        for (uint32_t i = 0; i < count; i++) {
            const Placement *p = &table[i];
            if (!(tile & p->pieces)) continue;
            uint32_t own = p->upper ? bits >> 4 : bits;
            if (!(own & 1) || bool(own & 4) != bool(p->reversed)) continue;
            drawBillboard(signal, p, own & 2);
            if (arrows) drawArrow(signal, p, own & 2, count == 2);
        }
    END_TRY_NO_CATCH
    glEnable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    GL_CHECK();
}

CGVStructure *cgvSignalRead(CGVScene *scene, InputStream *stream, CGVIndustry *) {
    uint32_t version = cgvIOReadU(stream);
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    uint32_t x = cgvIOReadU(stream), y = cgvIOReadU(stream);
    // Coordinates past 2^31 are off every map; keep them negative rather than wrap.
    int32_t sx = x > 0x7FFFFFFFu ? -1 : int32_t(x), sy = y > 0x7FFFFFFFu ? -1 : int32_t(y);
    CGVSignal *signal = cgvSignalNewL(__func__, VORN_SRC, __LINE__, scene, sx, sy, 255);
    TRY
        cgvSignalLight(signal, cgvIOReadU(stream));
    CATCH(EX_ANY)
        dispose(&signal->s.d);
        RETHROW();
    END_TRY
    return &signal->s;
}

#include "src/structures/Signal.kiv"
