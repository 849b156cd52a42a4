// Tunnels and bridges (see Portals.h).
#include "src/structures/Portals.h"

#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/RailCost.h"

static const char VORN_SRC[] = "src/structures/Portals";

extern const KivDeclaration KIV_FUNC_cgvTunnelRead, KIV_FUNC_cgvBridgeRead;

namespace {

// Unit step along each side: 0 is +x, 1 is -y, 2 is -x, 3 is +y.
const int32_t STEP_X[4] = {1, 0, -1, 0}, STEP_Y[4] = {0, -1, 0, 1};

bool isBridge(const Portal *p) { return (p->s.flags & CGV_STRUCT_BRIDGE) != 0; }

bool onMap(const CGVMap *map, int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < map->width && y < map->height; }

// Whether (x, y) lies strictly between the ends on the portal's line.
bool between(const Portal *p, int32_t x, int32_t y) {
    // Both ends are excluded: for side 0 with ends at x 3 and 7 on row 5, only x 4 to 6 match.
    switch (p->side) {
        case 0: return y == p->y1 && x > p->x1 && x < p->x2;
        case 2: return y == p->y1 && x < p->x1 && x > p->x2;
        case 1: return x == p->x1 && y < p->y1 && y > p->y2;
        case 3: return x == p->x1 && y > p->y1 && y < p->y2;
        default: THROW(EX_UNREACHABLE, "Unreachable");
    }
}

// Unpacked portal record: the ends as four 16-bit coordinates, then level, side and the two flags,
// one byte each.
struct Fields {
    int16_t x1, y1, x2, y2;
    uint8_t level, side, electrified, highSpeed;
};

// The low 16 bits of ends hold x1, followed by y1, x2 and y2. The low byte of params holds level,
// followed by side, electrified and highSpeed.
Fields unpack(uint64_t ends, uint32_t params) {
    return {int16_t(ends), int16_t(ends >> 16), int16_t(ends >> 32), int16_t(ends >> 48), uint8_t(params),
            uint8_t(params >> 8), uint8_t(params >> 16), uint8_t(params >> 24)};
}

// The record's own checks: ends on the map and on the side's line, second end ahead.
void checkFields(const CGVMap *map, const Fields &f) {
    if (f.side > 3) THROW(EX_BAD_DATA, "Portal side %u", unsigned(f.side));
    if (f.electrified > 1 || f.highSpeed > 1)
        THROW(EX_BAD_DATA, "Portal flags %u %u", unsigned(f.electrified), unsigned(f.highSpeed));
    if (!onMap(map, f.x1, f.y1) || !onMap(map, f.x2, f.y2))
        THROW(EX_BAD_DATA, "Portal outside the map at %i %i %i %i", f.x1, f.y1, f.x2, f.y2);
    // along is the distance from the first end to the second in the side's step direction; across
    // is the offset off that line. Side 1 with ends (3, 5) and (3, 2) gives along 3 and across 0.
    // A second end level with or behind the first is refused.
    int32_t dx = f.x2 - f.x1, dy = f.y2 - f.y1;
    int32_t along = dx * STEP_X[f.side] + dy * STEP_Y[f.side];
    int32_t across = STEP_X[f.side] ? dy : dx;
    if (along < 1 || across != 0)
        THROW(EX_BAD_DATA, "Portal ends %i %i and %i %i do not follow side %u", f.x1, f.y1, f.x2, f.y2,
              unsigned(f.side));
}

// Here an occupied end raises EX_PROGRAMMING. portalRead tests the same tiles beforehand and
// raises bad data instead.
void requireFree(const CGVMap *map, const char *what, int32_t x, int32_t y) {
    CGVStructure *owner = map->owners[y][x];
    if (owner)
        THROW(EX_PROGRAMMING, "Cannot build %s on existing structure at %i %i: %p", what, x, y,
              static_cast<void *>(owner));
}

void clearEnd(Portal *p, int32_t x, int32_t y, const char *which) {
    CGVMap *map = &p->s.scene->map;
    // Skips when the owner grid is gone, the map itself is being disposed, or the end is off the
    // map.
    if (!map->owners || map->d.disposing || !onMap(map, x, y)) return;
    if (map->owners[y][x] != &p->s) {
        // A dispose function cannot raise to anyone: report the broken grid and go on.
        std::fprintf(stderr, "Disposed portal at %i %i missing from structure grid (%s point)\n", x, y, which);
        return;
    }
    // Let go before the word changes, as every structure's tiles (cgvStructureDispose).
    map->owners[y][x] = nullptr;
    cgvMapSetTile(map, x, y, 0);
}

void portalDisposed(Disposable *d) {
    auto *p = reinterpret_cast<Portal *>(d);
    clearEnd(p, p->x1, p->y1, "first");
    clearEnd(p, p->x2, p->y2, "second");
    cgvStructureDispose(d);
}

void bridgeDisposed(Disposable *d) {
    auto *b = reinterpret_cast<CGVBridge *>(d);
    // The lists are created only by bridgeReady on the first draw, so a bridge never drawn has
    // none to delete.
    if (b->displayLists && vboExtLoaded()) glDeleteLists(b->displayLists, 2);
    b->displayLists = 0;
    portalDisposed(d);
}

uint32_t portalState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    const auto *p = reinterpret_cast<const Portal *>(s);
    // Three words: each end packed as x in the low 16 bits and y in the high 16 bits, then the
    // params word.
    if (max < 3) return 3;
    words[0] = uint32_t(uint16_t(p->x1)) | uint32_t(uint16_t(p->y1)) << 16;
    words[1] = uint32_t(uint16_t(p->x2)) | uint32_t(uint16_t(p->y2)) << 16;
    words[2] = cgvPortalParams(p->level, p->side, p->electrified, p->highSpeed);
    return 3;
}

void portalInit(Portal *p, CGVScene *scene, uint64_t ends, uint32_t params, bool bridge) {
    Fields f = unpack(ends, params);
    checkFields(&scene->map, f);
    const char *what = bridge ? "bridge" : "tunnel";
    // Both ends must be free before anything is built.
    requireFree(&scene->map, what, f.x1, f.y1);
    requireFree(&scene->map, what, f.x2, f.y2);
    // The structure's rectangle spans both ends inclusive: ends (3, 5) and (7, 5) give x 3, y 5,
    // width 5, height 1.
    int32_t x = f.x1 < f.x2 ? f.x1 : f.x2, y = f.y1 < f.y2 ? f.y1 : f.y2;
    int32_t w = (f.x1 > f.x2 ? f.x1 - f.x2 : f.x2 - f.x1) + 1, h = (f.y1 > f.y2 ? f.y1 - f.y2 : f.y2 - f.y1) + 1;
    cgvStructureInit(&p->s, scene, x, y, w, h, 0, bridge ? &KIV_FUNC_cgvBridgeRead : &KIV_FUNC_cgvTunnelRead,
                     cgvPortalWrite);
    // From here on, a raise disposes the half-built portal and rethrows.
    TRY
        p->s.flags = bridge ? CGV_TRAITS_BRIDGE : CGV_TRAITS_TUNNEL;
        p->s.d.name = bridge ? "Bridge" : "Tunnel";
        p->x1 = f.x1, p->y1 = f.y1, p->x2 = f.x2, p->y2 = f.y2;
        p->level = f.level, p->side = f.side, p->electrified = f.electrified, p->highSpeed = f.highSpeed;
        p->intersects = bridge ? cgvBridgeIntersects : cgvTunnelIntersects;
        p->s.remove = bridge ? cgvBridgeRemove : cgvTunnelRemove;
        p->s.convert = bridge ? cgvBridgeConvert : cgvTunnelConvert;
        p->s.state = portalState;
        CGVScene *sc = p->s.scene;
        CGVMap *map = &sc->map;
        cgvMapAddPortal(map, p);
        if (bridge) {
            // Nothing grows under a bridge.
            int32_t n = cgvPortalLength(p) - 1;
            for (int32_t i = 1; i < n; i++) {
                int32_t tx = p->x1 + STEP_X[p->side] * i, ty = p->y1 + STEP_Y[p->side] * i;
                if (uint8_t(map->tiles[ty][tx] >> 16) == CGV_GROUND_PLAIN) cgvMapSetTile(map, tx, ty, 0);
            }
            reinterpret_cast<CGVBridge *>(p)->listsDirty = 1;
        }
        // Only the two end tiles get a portal word and an owner; interior tiles stay unowned.
        cgvMapSetTile(map, p->x1, p->y1, cgvPortalEndWord(p, false));
        map->owners[p->y1][p->x1] = &p->s;
        cgvMapSetTile(map, p->x2, p->y2, cgvPortalEndWord(p, true));
        map->owners[p->y2][p->x2] = &p->s;
        // From here its disposal clears the end tiles.
        p->s.d.dispose = bridge ? bridgeDisposed : portalDisposed;
        if (bridge) {
            instanceListAdd(&sc->renderList, &p->s.d, cgvBridgeRender, CGV_RENDER_BRIDGES, INSTANCE_LIST_AUTO_SEQUENCE);
            instanceListAdd(&sc->renderList, &p->s.d, cgvBridgeRenderFront, CGV_RENDER_BRIDGE_FRONTS, INSTANCE_LIST_AUTO_SEQUENCE);
        } else {
            instanceListAdd(&sc->renderList, &p->s.d, cgvTunnelRender, CGV_RENDER_TUNNELS, INSTANCE_LIST_AUTO_SEQUENCE);
        }
    CATCH(EX_ANY)
        dispose(&p->s.d);
        RETHROW();
    END_TRY
}

CGVStructure *portalRead(CGVScene *scene, InputStream *in, bool bridge) {
    uint32_t version = cgvIOReadU(in);
    // Only version 0 is read, which is the version cgvPortalWrite writes.
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int16_t e[4];
    for (int16_t &v : e) v = int16_t(cgvIOReadU16(in));
    uint8_t b[4];
    for (uint8_t &v : b) v = cgvIOReadU8(in);
    uint64_t ends = cgvPortalEnds(e[0], e[1], e[2], e[3]);
    uint32_t params = cgvPortalParams(b[0], b[1], b[2], b[3]);
    // A record is outside input: bounds and free ends are bad data here, not a broken caller.
    Fields f = unpack(ends, params);
    const CGVMap *map = &scene->map;
    checkFields(map, f);
    // Checked here rather than left to requireFree, so a bad record raises bad data.
    if (map->owners[f.y1][f.x1] || map->owners[f.y2][f.x2])
        THROW(EX_BAD_DATA, "Portal end on an occupied tile at %i %i %i %i", f.x1, f.y1, f.x2, f.y2);
    Portal *p = bridge ? cgvBridgeNewL(__func__, VORN_SRC, __LINE__, scene, ends, params)
                       : cgvTunnelNewL(__func__, VORN_SRC, __LINE__, scene, ends, params);
    return &p->s;
}

// The tile word of the rectangle's first tile, which prices the portal's track.
uint32_t firstWord(const Portal *p) { return p->s.scene->map.tiles[p->s.y][p->s.x]; }

int32_t portalRemove(Portal *p, int32_t *stash, bool bridge) {
    CGVPaths *paths = &p->s.scene->map.paths;
    // Returns 2 and removes nothing while a train stands on either end tile.
    if (cgvPathsTrainAt(paths, p->x1, p->y1) || cgvPathsTrainAt(paths, p->x2, p->y2)) return 2;
    // With an owner train, any interior tile it covers also blocks removal. If no coversTile test
    // is set, any interior tile blocks it.
    if (p->ownerTrain) {
        int32_t n = cgvPortalLength(p) - 1;
        for (int32_t i = 1; i < n; i++) {
            int32_t tx = p->x1 + STEP_X[p->side] * i, ty = p->y1 + STEP_Y[p->side] * i;
            // The train's own test at the portal's level; without one, an owner train inside
            // the portal is taken to cover its tiles.
            auto covers = paths->trains.coversTile;
            if (!covers || covers(p->ownerTrain, tx, ty)) return 2;
        }
    }
    // Without a stash the portal is disposed. With a stash, only its removal cost is added and
    // nothing changes.
    if (!stash) {
        dispose(&p->s.d);
        return 0;
    }
    if (bridge)
        cgvBridgeCost(p, p->highSpeed, p->electrified, 0, -cgvPortalLength(p), stash);
    else
        cgvTunnelCost(p, p->highSpeed, p->electrified, 0, -cgvPortalLength(p), stash);
    return 0;
}

void portalConvert(Portal *p, uint8_t highSpeed, uint8_t electrified, int32_t *stash, bool bridge) {
    // Flags are normalised to 0 or 1 so they compare equal with the stored fields.
    highSpeed = highSpeed ? 1 : 0;
    electrified = electrified ? 1 : 0;
    // No stash means apply the change. The end words are rewritten because they carry both flags,
    // and a bridge's models are always marked for rebuilding.
    if (!stash) {
        if (!p) return;
        if (p->highSpeed != highSpeed || p->electrified != electrified) {
            p->highSpeed = highSpeed;
            p->electrified = electrified;
            CGVMap *map = &p->s.scene->map;
            cgvMapSetTile(map, p->x1, p->y1, cgvPortalEndWord(p, false));
            cgvMapSetTile(map, p->x2, p->y2, cgvPortalEndWord(p, true));
        }
        if (bridge) reinterpret_cast<CGVBridge *>(p)->listsDirty = 1;
        return;
    }
    // Pricing a portal that is not built yet charges only electrification.
    if (!p) {
        if (electrified) stash[CGV_RAIL_SEMICONDUCTORS] += 3000;
        return;
    }
    // The whole length is priced. Turning a 5-tile bridge high-speed adds 10000 cement, turning it
    // back adds 15000 lumber, and newly electrifying either kind adds 3000 semiconductors once.
    int32_t length = cgvPortalLength(p);
    cgvRailCostConvert(stash, firstWord(p), length * 1000, highSpeed, electrified);
    if (bridge && highSpeed && !p->highSpeed) stash[CGV_RAIL_CEMENT] += 2000 * length;
    if (bridge && !highSpeed && p->highSpeed) stash[CGV_RAIL_LUMBER] += 3000 * length;
    if (electrified && !p->electrified) stash[CGV_RAIL_SEMICONDUCTORS] += 3000;
}

}  // namespace

// Odd sides run along y, so the length is the rectangle's height, counting both ends.
int32_t cgvPortalLength(const Portal *p) { return (p->side & 1) ? p->s.height : p->s.width; }

uint32_t cgvPortalEndWord(const Portal *p, bool second) {
    // Bit 7 carries electrified and bit 6 high speed, on a base word that differs between bridge
    // and tunnel.
    uint32_t base = uint32_t(p->electrified) << 7 | uint32_t(p->highSpeed) << 6 |
                    (isBridge(p) ? 0x09620000u : 0x42620000u);
    // The segment is 2 for sides along y and 1 for sides along x.
    uint32_t segment = (p->side & 1) ? 2 : 1;
    // The side bit marks the end with the larger coordinate.
    bool larger = second ? (p->side == 0 || p->side == 3) : (p->side == 1 || p->side == 2);
    return base + segment + (larger ? 0x100u : 0u);
}

Portal *cgvTunnelNewL(const char *func, const char *file, int32_t line, CGVScene *scene, uint64_t ends, uint32_t params) {
    return disposableNewL<Portal>(func, file, line, [&](Portal *p) { portalInit(p, scene, ends, params, false); });
}

Portal *cgvBridgeNewL(const char *func, const char *file, int32_t line, CGVScene *scene, uint64_t ends, uint32_t params) {
    // The Portal sits inside the CGVBridge as b->p, and that inner Portal is returned.
    auto *b = disposableNewL<CGVBridge>(func, file, line, [&](CGVBridge *b) { portalInit(&b->p, scene, ends, params, true); });
    return &b->p;
}

CGVStructure *cgvTunnelRead(CGVScene *scene, InputStream *stream, CGVIndustry *) { return portalRead(scene, stream, false); }
CGVStructure *cgvBridgeRead(CGVScene *scene, InputStream *stream, CGVIndustry *) { return portalRead(scene, stream, true); }

void cgvPortalWrite(CGVStructure *s, OutputStream *out) {
    auto *p = reinterpret_cast<Portal *>(s);
    // Version 0, then four 16-bit coordinates and four parameter bytes, in the order portalRead
    // reads them.
    cgvIOWriteU(out, 0);
    for (int16_t v : {p->x1, p->y1, p->x2, p->y2}) cgvIOWriteU16(out, uint16_t(v));
    for (uint8_t v : {p->level, p->side, p->electrified, p->highSpeed}) cgvIOWriteU8(out, v);
}

uint32_t cgvTunnelIntersects(Portal *p, int32_t x, int32_t y, int32_t level) {
    // Returns 1 only for a point strictly between the ends at the tunnel's own level.
    return between(p, x, y) && level == p->level ? 1 : 0;
}

uint32_t cgvBridgeIntersects(Portal *p, int32_t x, int32_t y, int32_t level) {
    if (!between(p, x, y)) return 0;
    // Bit values for cgvPortalListFind's mask: 1 at the deck's level, 2 below it, 4 above it.
    return level == p->level ? 1 : level < p->level ? 2 : 4;
}

Portal *cgvPortalListFind(const AList *list, int32_t x, int32_t y, int32_t level, uint32_t mask) {
    for (uint32_t i = 0; i < list->count; i++) {
        auto *p = static_cast<Portal *>(list->data[i].p);
        // The first portal in list order whose result shares a bit with mask is returned; if none
        // matches, null is returned.
        if (p->intersects(p, x, y, level) & mask) return p;
    }
    return nullptr;
}

void cgvBridgeCost(Portal *p, uint8_t highSpeed, uint8_t electrified, uint32_t, int32_t n, int32_t *stash) {
    // n counts tiles added (positive) or removed (negative), each priced as 1000 units of rail.
    int32_t cementTiles = 0, lumberTiles = 0;
    if (n < 0) {
        if (p) cgvRailCostRemove(stash, firstWord(p), -n * 1000);
    } else if (n > 0) {
        cgvRailCostBuild(stash, n * 1000, highSpeed, electrified);
        (highSpeed ? cementTiles : lumberTiles) = n;
    }
    // A new bridge adds, per tile, 60000 metal plus either 2000 cement (high-speed) or 3000
    // lumber, and 3000 semiconductors once if electrified. For example, 4 high-speed tiles give
    // 240000 metal and 8000 cement.
    if (!p) {
        if (n < 0) return;
        stash[CGV_RAIL_METAL] += 60000 * n;
        stash[CGV_RAIL_CEMENT] += 2000 * cementTiles;
        stash[CGV_RAIL_LUMBER] += 3000 * lumberTiles;
        if (electrified) stash[CGV_RAIL_SEMICONDUCTORS] += 3000;
        return;
    }
    // An existing bridge is also priced for converting its whole length to the requested flags.
    // Metal follows n, so a negative n subtracts 60000 per tile.
    int32_t length = cgvPortalLength(p);
    cgvRailCostConvert(stash, firstWord(p), length * 1000, highSpeed, electrified);
    if (highSpeed && !p->highSpeed) cementTiles += length;
    if (!highSpeed && p->highSpeed) lumberTiles += length;
    stash[CGV_RAIL_METAL] += 60000 * n;
    stash[CGV_RAIL_CEMENT] += 2000 * cementTiles;
    stash[CGV_RAIL_LUMBER] += 3000 * lumberTiles;
    if (electrified && !p->electrified) stash[CGV_RAIL_SEMICONDUCTORS] += 3000;
}

void cgvTunnelCost(Portal *p, uint8_t highSpeed, uint8_t electrified, uint32_t, int32_t n, int32_t *stash) {
    // Each built tunnel tile adds 1000 explosives and 1000 cement on top of the rail cost; removal
    // goes through cgvRailCostRemove only.
    if (n < 0) {
        if (p) cgvRailCostRemove(stash, firstWord(p), -n * 1000);
    } else if (n > 0) {
        cgvRailCostBuild(stash, n * 1000, highSpeed, electrified);
        stash[CGV_RAIL_EXPLOSIVES] += 1000 * n;
        stash[CGV_RAIL_CEMENT] += 1000 * n;
    }
    if (!p) {
        // A new tunnel charges electrification once; nothing more is priced without an existing
        // tunnel.
        if (n >= 0 && electrified) stash[CGV_RAIL_SEMICONDUCTORS] += 3000;
        return;
    }
    cgvRailCostConvert(stash, firstWord(p), cgvPortalLength(p) * 1000, highSpeed, electrified);
    if (electrified && !p->electrified) stash[CGV_RAIL_SEMICONDUCTORS] += 3000;
}

int32_t cgvTunnelRemove(CGVStructure *s, int32_t *stash) {
    return portalRemove(reinterpret_cast<Portal *>(s), stash, false);
}

int32_t cgvBridgeRemove(CGVStructure *s, int32_t *stash) {
    return portalRemove(reinterpret_cast<Portal *>(s), stash, true);
}

// The tile coordinates are ignored; a portal converts as a whole.
void cgvTunnelConvert(CGVStructure *s, int32_t, int32_t, uint8_t highSpeed, uint8_t electrified, int32_t *stash) {
    portalConvert(reinterpret_cast<Portal *>(s), highSpeed, electrified, stash, false);
}

void cgvBridgeConvert(CGVStructure *s, int32_t, int32_t, uint8_t highSpeed, uint8_t electrified, int32_t *stash) {
    portalConvert(reinterpret_cast<Portal *>(s), highSpeed, electrified, stash, true);
}

// ---------------------------------------------------------------- geometry

uint32_t cgvBridgeTrack(CGVBridgeVertex *out, uint32_t max, int32_t n, float z0, float z1, float z2, float u,
                        float top, float bottom) {
    // Points along x with their height and the normal of the piece they start.
    float xs[4], zs[4];
    // Up to four points: the first end's outer edge at z0, its inner edge at deck height z1, the
    // last end's inner edge at z1 when n > 1, then the second end's outer edge at z2. Each end
    // tile therefore carries a ramp.
    uint32_t k = 0;
    xs[k] = -0.5f, zs[k++] = z0;
    xs[k] = 0.5f, zs[k++] = z1;
    if (n > 1) xs[k] = float(n) - 0.5f, zs[k++] = z1;
    xs[k] = float(n) + 0.5f, zs[k++] = z2;
    // An end piece takes its normal from firstNormals when the deck stands more than 0.1 above
    // that end's ground. Flat pieces use a straight-up normal.
    const int8_t *up = firstNormals[0];
    const int8_t *rise = z1 > z0 + 0.1f ? firstNormals[10] : up;
    const int8_t *fall = z1 > z2 + 0.1f ? firstNormals[5] : up;
    uint32_t count = 0;
    for (uint32_t i = 0; i < k; i++) {
        const int8_t *nm = i == 0 ? rise : i == k - 1 ? fall : up;
        float nx = nm[0] / 4.0f, ny = nm[1] / 4.0f, nz = nm[2];
        if (nm == up) nx = ny = 0.0f, nz = 1.0f;
        // Two vertices per point, one per side, form the strip. count keeps rising past max, so
        // the size needed is returned: 8 for n > 1, 6 for n = 1.
        for (int r = 0; r < 2; r++) {
            if (count < max)
                out[count] = {xs[i], r ? -0.333f : 0.333f, zs[i], (xs[i] + 0.5f) * u, r ? bottom : top, nx, ny, nz};
            count++;
        }
    }
    return count;
}

float cgvBridgeDecorationHeight(int32_t n, int32_t i) {
    // Short bridges get low sides. With an even n, the last interior tile drops to 0.5; for
    // example, n = 6 gives 3, 3, 3, 3, 0.5 for tiles 1 to 5.
    if (n <= 3) return 0.5f;
    if (n == 4) return 1.0f;
    if (n % 2 == 0 && i == n - 1) return 0.5f;
    return 3.0f;
}

namespace {

uint8_t outerHeight(const CGVMap *map, int32_t x, int32_t y, uint32_t side, bool first) {
    // The edge of the end tile that faces away from the bridge.
    uint32_t away = first ? (side + 2) & 3 : side;
    int32_t ax, ay, bx, by;
    switch (away) {
        case 0: ax = bx = x + 1, ay = y, by = y + 1; break;
        case 1: ay = by = y, ax = x, bx = x + 1; break;
        case 2: ax = bx = x, ay = y, by = y + 1; break;
        default: ay = by = y + 1, ax = x, bx = x + 1; break;
    }
    uint8_t a = cgvMapCornerHeight(map, ax, ay), b = cgvMapCornerHeight(map, bx, by);
    return a > b ? a : b;
}

void emitStrip(const CGVBridgeVertex *v, uint32_t count) {
    glBegin(GL_TRIANGLE_STRIP);
    for (uint32_t i = 0; i < count; i++) {
        glNormal3f(v[i].nx, v[i].ny, v[i].nz);
        glTexCoord2f(v[i].u, v[i].v);
        glVertex3f(v[i].x, v[i].y, v[i].z);
    }
    glEnd();
}

// A textured upright quad along x at side y, from x0 to x1, z from b0/b1 up to t0/t1.
void wall(float y, float x0, float x1, float b0, float b1, float t0, float t1, float v0, float v1) {
    // The normal faces out on whichever side y lies. u is half of x, so the texture repeats every
    // two tiles.
    float ny = y < 0 ? -1.0f : 1.0f;
    glBegin(GL_QUADS);
    glNormal3f(0, ny, 0);
    glTexCoord2f(x0 * 0.5f, v0), glVertex3f(x0, y, b0);
    glTexCoord2f(x1 * 0.5f, v0), glVertex3f(x1, y, b1);
    glTexCoord2f(x1 * 0.5f, v1), glVertex3f(x1, y, t1);
    glTexCoord2f(x0 * 0.5f, v1), glVertex3f(x0, y, t0);
    glEnd();
}

void makeBridgeModels(CGVBridge *b) {
    Portal *p = &b->p;
    // n is the second end's index in the bridge frame, where the first end sits at 0.
    int32_t n = cgvPortalLength(p) - 1;
    float g1 = outerHeight(&p->s.scene->map, p->x1, p->y1, p->side, true),
          g2 = outerHeight(&p->s.scene->map, p->x2, p->y2, p->side, false);
    // Heights are in quarter tiles, because bridgeTransform scales z by 0.25. The deck is raised
    // 1/128 above the level.
    float d = float(p->level) + 1.0f / 128.0f;
    CGVBridgeVertex v[8];
    uint32_t count;
    // List 0 holds the deck strip, side walls and frames; list 1 holds the track strip with its
    // own texture bands. Both are drawn in bridgeTransform's frame.
    glNewList(b->displayLists, GL_COMPILE);
    count = cgvBridgeTrack(v, 8, n, g1, d, g2, 0.5f, 0.0234375f, 0.2578125f);
    emitStrip(v, count);
    for (int32_t i = 0; i <= n; i++) {
        float x0 = float(i) - 0.5f, x1 = float(i) + 0.5f;
        // End tiles slope their walls from the outer ground height up to the deck.
        float top0 = i == 0 ? g1 : d, top1 = i == n ? g2 : d;
        for (float y : {-0.333f, 0.333f}) {
            // The wall from the ground line up to the deck (upper band of the texture).
            wall(y, x0, x1, 0, 0, top0, top1, 0.5f, 0.75f);
            // Electrified bridges get a 2-unit band above the deck on every tile, and a frame at
            // the start of each tile after the first. Other bridges get sides of
            // cgvBridgeDecorationHeight on interior tiles, with the texture band cut to that
            // height.
            if (p->electrified) {
                wall(y, x0, x1, top0, top1, top0 + 2, top1 + 2, 0.75f, 1.0f);
            } else if (i > 0 && i < n) {
                float h = cgvBridgeDecorationHeight(n, i);
                float v1 = h >= 3.0f ? 1.0f : h >= 1.0f ? 0.875f : 0.8125f;
                wall(y, x0, x1, d, d, d + h, d + h, 0.75f, v1);
            }
        }
        if (p->electrified && i > 0) {
            // A frame across the deck at the start of the tile.
            glBegin(GL_QUADS);
            glNormal3f(-1, 0, 0);
            glTexCoord2f(0, 0.75f), glVertex3f(x0, -0.333f, d + 1.8f);
            glTexCoord2f(0.33f, 0.75f), glVertex3f(x0, 0.333f, d + 1.8f);
            glTexCoord2f(0.33f, 0.78f), glVertex3f(x0, 0.333f, d + 2.0f);
            glTexCoord2f(0, 0.78f), glVertex3f(x0, -0.333f, d + 2.0f);
            glEnd();
        }
    }
    glEndList();
    glNewList(b->displayLists + 1, GL_COMPILE);
    count = cgvBridgeTrack(v, 8, n, g1, d, g2, 1.0f, 0.08870312f, 0.41129687f);
    emitStrip(v, count);
    glEndList();
    // Cleared only after both lists are compiled.
    b->listsDirty = 0;
}

// Moves to the bridge's first end, turned so that +x runs towards the second end.
void bridgeTransform(const Portal *p) {
    glTranslatef(float(p->x1) + 0.5f, float(p->y1) + 0.5f, 0.0f);
    // Rotating by -90 times side makes +x follow STEP_X and STEP_Y; for example, side 1 points +x
    // to -y.
    glRotatef(-90.0f * float(p->side), 0, 0, 1);
    glScalef(1.0f, 1.0f, 0.25f);
}

bool bridgeVisible(const Portal *p) {
    // The height margin grows with the bridge's level.
    return cgvStructureVisible(p->s.scene, p->s.x, p->s.y, p->s.width, p->s.height, 0, p->level * 0.25 + 2.0);
}

bool bridgeReady(CGVBridge *b) {
    if (!vboExtLoaded()) return false;
    // The lists are made on the first draw. If glGenLists yields none, the bridge is skipped and
    // tried again on the next draw.
    if (!b->displayLists) {
        b->displayLists = glGenLists(2);
        if (!b->displayLists) return false;
        b->listsDirty = 1;
    }
    // Rebuilt after creation or any conversion has marked them dirty.
    if (b->listsDirty) makeBridgeModels(b);
    return true;
}

}  // namespace

void cgvTunnelRender(void *instance) {
    auto *p = static_cast<Portal *>(instance);
    Model *model = &models.structures.tunnel;
    // Nothing is drawn without the VBO extension and a loaded tunnel model.
    if (!vboExtLoaded() || !model->ovo) return;
    if (!cgvStructureVisible(p->s.scene, p->s.x, p->s.y, p->s.width, p->s.height, p->level, 0.5)) return;
    glColor4f(1, 1, 1, 1);
    for (int end = 0; end < 2; end++) {
        glPushMatrix();
        float x = end ? p->x2 : p->x1, y = end ? p->y2 : p->y1;
        glTranslatef(x + 0.5f, y + 0.5f, p->level * 0.25f);
        // Each end gets the tunnel model at the tunnel's level, with the first end turned a
        // further 180 degrees.
        glRotatef(-(90.0f * float(p->side) + (end ? 0.0f : 180.0f)), 0, 0, 1);
        modelVBORender(model);
        glPopMatrix();
    }
}

void cgvBridgeRender(void *instance) {
    auto *b = static_cast<CGVBridge *>(instance);
    Portal *p = &b->p;
    if (!bridgeVisible(p) || !bridgeReady(b)) return;
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glPushMatrix();
    bridgeTransform(p);
    texBind(p->electrified ? &tex.structures.bridge2 : &tex.structures.bridge1);
    glCallList(b->displayLists);
    // The track strip is lifted 1/128 above the deck and drawn at half brightness with the rail or
    // high-speed texture.
    glTranslatef(0, 0, 1.0f / 128.0f);
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    texBind(p->highSpeed ? &tex.tiles.hsr0 : &tex.tiles.tracks0);
    glCallList(b->displayLists + 1);
    glPopMatrix();
    glAlphaFunc(GL_GREATER, 0.5f);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_CULL_FACE);
}

void cgvBridgeRenderFront(void *instance) {
    auto *b = static_cast<CGVBridge *>(instance);
    Portal *p = &b->p;
    // Only electrified bridges have a front pass. List 1's strip is drawn again, lifted by 0.9975,
    // with the cable texture, unlit and translucent; lighting, culling, alpha and colour are then
    // restored.
    if (!p->electrified || !bridgeVisible(p) || !bridgeReady(b)) return;
    glDisable(GL_LIGHTING);
    glAlphaFunc(GL_GREATER, 0.0f);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glColor4f(0.66f, 0.66f, 0.66f, 0.66f);
    glPushMatrix();
    bridgeTransform(p);
    glTranslatef(0, 0, 0.9975f);
    texBind(&tex.tiles.cable0);
    glCallList(b->displayLists + 1);
    glPopMatrix();
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
}

#include "src/structures/Portals.kiv"
