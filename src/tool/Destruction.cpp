// Demolition of a rectangle: the scan shared by preview and action, the popup, the previews
// and the action (see Destruction.h).
#include "src/tool/Destruction.h"

#include <algorithm>
#include <cstring>

#include <GL/gl.h>

#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/CGVRandom.h"
#include "src/ErrorMessages.h"
#include "src/Map.h"
#include "src/Particle.h"
#include "src/res/ResourceSets.h"
#include "src/structures/RailCost.h"
#include "src/structures/Structure.h"
#include "src/tool/ToolKit.h"

static const char VORN_SRC[] = "src/tool/Destruction";

using cgvtool::pay;
using cgvtool::playLocal;

extern const KivDeclaration KIV_STRUCT_NetDestroy;

namespace {

// Refund of one tile's track: 1000 a straight segment, 750 a corner piece (twice the Metal
// when electrified).
void trackRefund(int32_t *cost, uint32_t word) {
    int32_t n = 0;
    for (uint32_t bit = 0; bit < 6; bit++)
        if (word & (1u << bit)) n += bit < 2 ? 1000 : 750;
    if (n) cgvRailCostRemove(cost, word, n);
}

void smoke(CGVScene *scene, int32_t x, int32_t y) {
    const CGVMap *m = &scene->map;
    float z = float(cgvMapCornerHeight(m, x, y) + cgvMapCornerHeight(m, x + 1, y) + cgvMapCornerHeight(m, x, y + 1) +
                    cgvMapCornerHeight(m, x + 1, y + 1)) /
                  16.0f +
              0.33f;
    uint32_t pick = cgvLooksRandomBits31() & 3;
    CGVParticle *p = cgvParticleNewL(__func__, VORN_SRC, __LINE__, scene, x + 0.5f, y + 0.5f, z,
                                     &spr.particles.smoke[pick]);
    p->colour = 0x404040;
    p->angle = float(cgvLooksRandom() * 360.0);
    p->spin = (cgvLooksRandomBits31() & 1) ? 0.5f : -0.5f;
    p->velocity = V4{0, 0, 0.05f, 0};
    p->damping = V4{0, 0, 0.925f, 1};
    p->alphaSpeed = -0.01f;
    p->size = 1.0f;
    p->sizeFactor = 0.95f;
    p->sizeAdd = 0.1f;
}

// Whether a structure that keeps to another's industry (a storage unit at a storage building)
// goes with that structure, which stands in the rectangle and may be removed: the action
// removes the host with its units, whichever tile it meets first, and the host's refund
// counts them.
bool goesWithItsHost(const CGVStructure *s, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    if (!(s->flags & CGV_STRUCT_SHARED_INDUSTRY) || !s->industry) return false;
    CGVStructure *host = s->industry->owner;
    if (!host || host == s || !host->remove) return false;
    if (int64_t(host->x) > x1 || int64_t(host->y) > y1 || int64_t(host->x) + host->width <= x0 ||
        int64_t(host->y) + host->height <= y0)
        return false;
    CGVStash cost{};
    return host->remove(host, cost) == 0;
}

}  // namespace

int32_t cgvDestructionScan(DestructionState *st, bool commit) {
    CGVScene *sc = st->scene;
    CGVMap *m = &sc->map;
    st->houses = 0;
    st->errorX = st->start->x;
    st->errorY = st->start->y;
    if (!commit && st->valid) *st->valid = 0;
    if (!m->tiles || st->start->x == CGV_CURSOR_NONE || st->cur->x == CGV_CURSOR_NONE ||
        st->start->y == CGV_CURSOR_NONE || st->cur->y == CGV_CURSOR_NONE)
        return DS_OUTSIDE;
    int64_t x0 = std::min(st->start->x, st->cur->x), x1 = std::max(st->start->x, st->cur->x);
    int64_t y0 = std::min(st->start->y, st->cur->y), y1 = std::max(st->start->y, st->cur->y);
    x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, int64_t(m->width) - 1), y1 = std::min<int64_t>(y1, int64_t(m->height) - 1);
    if (x0 > x1 || y0 > y1) return DS_OUTSIDE;
    int32_t result = DS_NOTHING;
    auto record = [&](int32_t code, int64_t x, int64_t y) {
        if (result != DS_NOTHING) return;
        result = code;
        st->errorX = int32_t(x);
        st->errorY = int32_t(y);
    };
    // A structure over several tiles is priced once in a preview (an action removes it at its
    // first tile, which frees the others).
    CGVStructure *seen[64];
    uint32_t seenCount = 0;
    for (int64_t y = y0; y <= y1; y++)
        for (int64_t x = x0; x <= x1; x++) {
            if (cgvPathsTrainAt(&m->paths, int32_t(x), int32_t(y))) {
                record(DS_TRAIN, x, y);
                continue;
            }
            uint32_t word = m->tiles[y][x];
            CGVStructure *owner = m->owners[y][x];
            if (owner) {
                bool again = false;
                for (uint32_t i = 0; i < seenCount && !again; i++) again = seen[i] == owner;
                if (again) continue;
                if (seenCount < 64) seen[seenCount++] = owner;
                if (owner->flags & CGV_STRUCT_HOUSE) st->houses++;
                if (!owner->remove) {
                    record(DS_BUILDING, x, y);
                    continue;
                }
                if (!commit && goesWithItsHost(owner, x0, y0, x1, y1)) {
                    result = DS_OK;
                    continue;
                }
                int32_t code = owner->remove(owner, st->cost);
                if (code) {
                    record(code, x, y);
                    continue;
                }
                // The structure goes: that is a demolition, whether its tiles go with it (a
                // station takes its track) or not.
                result = DS_OK;
                if (!commit) {
                    // A signal leaves its tile's track, which is torn up below as the action
                    // tears it up; every other kind clears its tiles itself.
                    if (!(owner->flags & CGV_STRUCT_SIGNAL_HOLDER)) continue;
                } else {
                    owner->remove(owner, nullptr);
                    pay(sc, st->cost);
                    std::memset(st->cost, 0, sizeof(CGVStash));
                    word = m->tiles[y][x];
                    if (m->owners[y][x]) continue;  // a kind that keeps its tiles
                }
            }
            if (((word >> 16) & 0xFF) == 0) continue;
            if ((word >> 24) & 0x20) {
                record(DS_TILE, x, y);
                continue;
            }
            result = DS_OK;
            if ((word >> 16) & CGV_GROUND_TRACK) trackRefund(st->cost, word);
            if (!commit) continue;
            pay(sc, st->cost);
            std::memset(st->cost, 0, sizeof(CGVStash));
            cgvMapSetTile(m, int32_t(x), int32_t(y), 0);
            smoke(sc, int32_t(x), int32_t(y));
        }
    if (commit) {
        if (st->valid) *st->valid = 0;
    } else if (st->valid) {
        *st->valid = result == DS_OK || result == DS_NOTHING;
    }
    return result;
}

const char *cgvDestructionText(int32_t code) {
    switch (code) {
        case DS_NOTHING: return "There is nothing to demolish here";
        case DS_TRAIN: return "There is a train in the way";
        case DS_BUILDING: return "This building could not be demolished";
        case DS_TILE: return "This tile cannot be demolished";
        case DS_OUTSIDE: return "This area is outside the map";
        case DS_NOT_EMPTY: return "This building must be empty before it can be demolished";
        default: return "Cannot demolish this area";
    }
}

void cgvDestructionMessage(const DestructionState *st, int32_t code) {
    cgvErrorMessageAt(st->errorX, st->errorY, "%s", cgvDestructionText(code));
}

void cgvDestructionRender(const DestructionState *st) {
    cgvPaintPreviewRect(st->start->x, st->start->y, st->cur->x, st->cur->y, 0xFFFF0000u);
}

void cgvDestructionPaint(const DestructionState *st, PriceTag *tag) {
    Rectangle r = cgvPaintToolCost(st->scene, tag, !(st->valid && *st->valid));
    if (st->houses && r.w > 0) {
        glEnable(GL_TEXTURE_2D);
        paintIcon(&spr.icons.anger[0], 0xFFFFFFFF, r.x + r.w + 2, r.y + 2);
    }
}

void cgvDestructionRelease(DestructionState *st, bool shift) {
    int32_t code = cgvDestructionScan(st, false);
    if (code) {
        cgvDestructionMessage(st, code);
        return;
    }
    if (shift) return;
    NetDestroy a{*st->start, *st->cur};
    cgvNetActionImpl(st->scene, &KIV_STRUCT_NetDestroy, &a);
}

void netDestroy(CGVScene *scene, NetDestroy *a) {
    if (sceneFeatureLocked(scene, CGV_LOCK_DEMOLITION)) return;
    CGVStash cost{};
    uint8_t valid = 0;
    DestructionState st{&a->start, &a->end, 0, 0, 0, cost, &valid, scene};
    int32_t code = cgvDestructionScan(&st, true);
    if (!cgvNetActionLocal) return;
    if (code)
        cgvDestructionMessage(&st, code);
    else
        playLocal(&sounds.destroy);
}

#include "src/tool/Destruction.kiv"
