// The rail builder's structure modes: shortening and building train stations, bridges,
// tunnels and turntables, their checks and their game actions (see RailConstruction.h).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "src/CGVNetMessage.h"
#include "src/ErrorMessages.h"
#include "src/Map.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/ResourceSets.h"
#include "src/structures/RailCost.h"
#include "src/structures/Portals.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/RailConstructionKit.h"
#include "src/tool/StructureBuild.h"
#include "src/CGVIDMap.h"

// The source name passed with __func__ and __LINE__ to the structure constructors
// cgvTrainStationNewL, cgvBridgeNewL and cgvTunnelNewL below.
static const char VORN_SRC[] = "src/tool/RailConstruction";

using namespace railkit;

// ---------------------------------------------------------------- shortening stations

CGVRect rcTruncRect(CGVScene *sc, const CGVCursor &start, const CGVCursor &cur) {
    // Orders the two tiles per axis, then clamps the inclusive range to the map. Example on a 10 x
    // 10 map: start (5, 3), cursor (2, 7) gives {2, 3, 4, 5}; start.x 12 and cursor.x 15 clamp x1
    // to 9, below x0, so the width is 0.
    const CGVMap *map = &sc->map;
    int64_t x0 = std::min<int64_t>(start.x, cur.x), x1 = std::max<int64_t>(start.x, cur.x);
    int64_t y0 = std::min<int64_t>(start.y, cur.y), y1 = std::max<int64_t>(start.y, cur.y);
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, int64_t(map->width) - 1);
    y1 = std::min<int64_t>(y1, int64_t(map->height) - 1);
    CGVRect r{int32_t(x0), int32_t(y0), int32_t(std::max<int64_t>(0, x1 - x0 + 1)),
              int32_t(std::max<int64_t>(0, y1 - y0 + 1))};
    return r;
}

void netRBTrunc(CGVScene *scene, NetRBTrunc *a) {
    // A locked feature ends the action silently on every peer, before the structure is even looked
    // up.
    if (sceneFeatureLocked(scene, rcModeLock(RCM_STATION, false))) return;
    auto *s = static_cast<CGVStructure *>(cgvStructureByID(scene, a->trainStationID));
    if (s->flags != CGV_TRAITS_TRAIN_STATION) {
        cgvRefuseAction(nullptr, "Station shortening for a structure that is no station: %s\n", s->d.name);
        return;
    }
    // The rectangle is clipped to the map: a peer may send any.
    const CGVMap *map = &scene->map;
    // Half-open clipping: rem {-2, 4, 5, 3} on a 10-wide map gives x0 0 and x1 min(3, 10) = 3, so
    // 3 tiles wide; a negative width or height counts as 0 and is refused just below.
    int64_t x0 = std::max<int64_t>(a->rem.x, 0), y0 = std::max<int64_t>(a->rem.y, 0);
    int64_t x1 = std::min<int64_t>(int64_t(a->rem.x) + std::max(a->rem.w, 0), map->width);
    int64_t y1 = std::min<int64_t>(int64_t(a->rem.y) + std::max(a->rem.h, 0), map->height);
    if (x1 <= x0 || y1 <= y0) {
        cgvRefuseAction(nullptr, "Station shortening outside the map\n");
        return;
    }
    CGVRect r{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    auto *t = reinterpret_cast<TrainStation *>(s);
    // The shortening pays what the tool's price tag showed (a refund).
    CGVStash cost{};
    // Asked first with a stash for the answer and the refund; the call with null further down runs
    // only after the blocked, nothing and stock checks have let the action through.
    int32_t answer = cgvTrainStationRemoveArea(t, &r, a->biasX, a->biasY, cost);
    if (answer == CGV_TS_AREA_BLOCKED) {
        // Only the player whose action this is sees the message, placed at the clipped rectangle's
        // corner; other peers return without it.
        if (cgvNetActionLocal)
            cgvErrorMessageAt(r.x, r.y, "%s", "Could not truncate the train station because there is a train in the way");
        return;
    }
    // Nothing of the station lies in the rectangle: the action ends with no message and no sound.
    if (answer == CGV_TS_AREA_NOTHING) return;
    if (!stockContains(scene, cost)) {
        if (cgvNetActionLocal) cgvErrorMessageLacking(nullptr, "shorten the train station", cost);
        return;
    }
    cgvTrainStationRemoveArea(t, &r, a->biasX, a->biasY, nullptr);
    pay(scene, cost);
    // The sound tells apart a station that was shortened from any other answer that got this far.
    playLocal(answer == CGV_TS_AREA_SHORTENED ? &sounds.structureConvert : &sounds.structureRemove0);
}

// ---------------------------------------------------------------- stations

namespace {

// round(p / 65535 - size / 2) for a position in 65535ths of a tile, in integers.
int64_t centred(int64_t p, int64_t size) {
    // Floor division of this by 2 x 65535 rounds half up. Example: p = 5 x 65535 (left edge of
    // tile 5), size 3: twice = 10F - 3F + F = 8F, so the result is 4 and the platform covers tiles
    // 4 to 6.
    int64_t twice = 2 * p - size * FRAC + FRAC;  // 2 x (p - size x 65535 / 2) + 65535
    int64_t d = 2 * FRAC;
    // Integer division truncates towards zero, so the negative branch rounds away from zero to
    // keep flooring: twice -1 gives -1, not 0.
    return twice >= 0 ? twice / d : -((-twice + d - 1) / d);
}

// Bounds a rounded coordinate to plus or minus 2^30 so the int32_t cast cannot wrap for a cursor
// far off the map.
int32_t clampCoord(int64_t v) { return int32_t(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); }

bool isStation(const CGVStructure *s) { return s && s->flags == CGV_TRAITS_TRAIN_STATION; }

bool vertical(const TrainStation *t) { return (t->platformFlags & CGV_PLATFORM_VERTICAL) != 0; }

// A placement's check failed (code) or its cost is more than the Train Core's stock: the
// local player is told what stopped it (what is the building it asked for). Whether it stops.
bool placementRefused(CGVScene *scene, uint32_t type, int32_t code, const char *what, const int32_t *cost) {
    if (code) {
        if (cgvNetActionLocal) structureBuildErrorMessage(type, code);
        return true;
    }
    // The stock is checked only after the placement code, so a refused placement reports its code
    // rather than a shortage.
    if (!stockContains(scene, cost)) {
        if (cgvNetActionLocal) cgvErrorMessageLacking(nullptr, what, cost);
        return true;
    }
    return false;
}

}  // namespace

CGVRect rcStationRect(const CGVCursor &c, uint32_t length, bool yAligned) {
    // The platform is one tile across and length tiles along its axis; both sizes become 0 for
    // length 0, which rcStationConnection then answers with null.
    int64_t w = yAligned ? 1 : length, h = yAligned ? length : 1;
    if (length == 0) w = h = 0;
    return CGVRect{clampCoord(centred(posX(c), w)), clampCoord(centred(posY(c), h)), int32_t(w), int32_t(h)};
}

CGVStructure *rcStationConnection(CGVScene *sc, const CGVRect &r, bool yAligned, const CGVCursor &cursor) {
    const CGVMap *map = &sc->map;
    if (!map->tiles || r.width <= 0 || r.height <= 0) return nullptr;
    // A tile connects only when it is on the map, owned by a station of the same orientation whose
    // origin shares the platform's cross coordinate (x for y-aligned, y otherwise).
    auto inLine = [&](int64_t x, int64_t y) -> CGVStructure * {
        if (!onMap(sc, x, y)) return nullptr;
        CGVStructure *o = map->owners[y][x];
        if (!isStation(o)) return nullptr;
        auto *t = reinterpret_cast<TrainStation *>(o);
        if (vertical(t) != yAligned) return nullptr;
        if (yAligned ? t->s.x != r.x : t->s.y != r.y) return nullptr;
        return o;
    };
    // The ends, the one nearer to the cursor first, then the platform itself.
    int64_t first = yAligned ? r.y : r.x, last = first + (yAligned ? r.height : r.width) - 1;
    // Example, an x-aligned platform on tiles 4 to 7: first 4, last 7, mid2 12; a cursor at 5.5
    // tiles gives 2 x pos = 11F < 12F, so tile 3 is tried before tile 8.
    int64_t mid2 = first + last + 1;  // twice the middle, in tiles
    int64_t pos = yAligned ? posY(cursor) : posX(cursor);
    bool lowFirst = 2 * pos < mid2 * FRAC;
    int64_t ends[2] = {lowFirst ? first - 1 : last + 1, lowFirst ? last + 1 : first - 1};
    for (int64_t e : ends) {
        CGVStructure *o = yAligned ? inLine(r.x, e) : inLine(e, r.y);
        if (o) return o;
    }
    // Only when neither end touches a station are the platform's own tiles scanned, from the low
    // end, for a station it overlaps.
    for (int64_t i = first; i <= last; i++) {
        CGVStructure *o = yAligned ? inLine(r.x, i) : inLine(i, r.y);
        if (o) return o;
    }
    // No station in line: the owner of the industry cgvIndustryNearest finds for the platform, or
    // null when it finds none.
    CGVIndustry *industry = cgvIndustryNearest(cgvScene, &r, &r, nullptr);
    return industry ? industry->owner : nullptr;
}

int32_t rcStationCheck(CGVScene *sc, const NetRBTrainStation *a, CGVStructure *connection, CGVRect *platform,
                       int32_t *cost, TrainStation **extended) {
    *platform = rcStationRect(a->start, a->length, a->yAligned);
    TrainStation *station = isStation(connection) ? reinterpret_cast<TrainStation *>(connection) : nullptr;
    *extended = station;
    const CGVMap *map = &sc->map;
    // The straight piece that runs along the platform: 2 for a y-aligned platform, 1 for an
    // x-aligned one.
    const uint32_t along = a->yAligned ? 2u : 1u;
    int32_t trackTiles = 0, platformTiles = 0;
    for (int64_t y = platform->y; y < int64_t(platform->y) + platform->height; y++)
        for (int64_t x = platform->x; x < int64_t(platform->x) + platform->width; x++) {
            // A tile off the map counts as needing both track and platform.
            if (!onMap(sc, x, y)) {
                trackTiles++, platformTiles++;
                continue;
            }
            uint32_t w = map->tiles[y][x];
            // A tile already on track ground (ground bit 0x20) with the straight along the
            // platform needs no new track; one owned by a station needs no new platform.
            if (!((groundOf(w) & 0x20) && (w & along))) trackTiles++;
            if (!isStation(map->owners[y][x])) platformTiles++;
        }
    // When extending, the existing station's high-speed and electrified flags price the new tiles,
    // not the action's.
    bool hs = station ? (station->platformFlags & CGV_PLATFORM_HIGH_SPEED) != 0 : a->highSpeed;
    bool el = station ? (station->platformFlags & CGV_PLATFORM_ELECTRIFIED) != 0 : a->electrified;
    cgvTrainStationCost(station, hs, el, station ? 0 : 1, trackTiles, platformTiles, cost);
    // The cost is filled before the scan, so a refused placement still carries its price for the
    // preview.
    return structureBuildScan(sc, platform->x, platform->y, platform->width, platform->height, a->yAligned ? 1 : 0,
                              SBT_TRAIN_STATION, station, false);
}

void netRBTrainStation(CGVScene *scene, NetRBTrainStation *a) {
    if (sceneFeatureLocked(scene, rcModeLock(RCM_STATION, false))) return;
    CGVStructure *connection = nullptr;
    // A connectionID of 0 means no connection; any other id is resolved before the length is
    // checked.
    if (a->connectionID) connection = static_cast<CGVStructure *>(cgvStructureByID(scene, a->connectionID));
    if (a->length == 0) {
        cgvRefuseAction(nullptr, "Train station of length 0\n");
        return;
    }
    CGVRect platform;
    CGVStash cost{};
    TrainStation *station = nullptr;
    int32_t code = rcStationCheck(scene, a, connection, &platform, cost, &station);
    if (placementRefused(scene, SBT_TRAIN_STATION, code, "build the train station", cost)) return;
    // A connection that is not a station (an industry's structure) gets its own check with
    // tsConnectCheck; a station being extended skips it.
    if (connection && !station) {
        uint32_t c = tsConnectCheck(&platform, connection);
        if (c) {
            if (cgvNetActionLocal) {
                char text[96];
                cgvErrorMessageAt(platform.x, platform.y, "%s", tsConnectErrorText(scene, c, text, sizeof text));
            }
            return;
        }
    }
    // Payment comes before the world changes, after every check has passed.
    pay(scene, cost);
    if (station) {
        // Extending keeps the station's own flags; the action's yAligned, highSpeed and
        // electrified play no part here.
        cgvTrainStationExtend(station, platform.x, platform.y, a->length);
        playLocal(&sounds.structureConvert);
        return;
    }
    uint16_t flags = uint16_t((a->yAligned ? CGV_PLATFORM_VERTICAL : 0) | (a->highSpeed ? CGV_PLATFORM_HIGH_SPEED : 0) |
                              (a->electrified ? CGV_PLATFORM_ELECTRIFIED : 0));
    // A new station is linked to the connection's industry when the tool chose one.
    cgvTrainStationNewL(__func__, VORN_SRC, __LINE__, scene, platform.x, platform.y, a->length, flags,
                        connection ? connection->industry : nullptr, nullptr);
    playLocal(&sounds.structureBuild0);
}

// ---------------------------------------------------------------- bridges and tunnels

namespace {

// One tile step per direction, in the numbering of RcSpan: 0 +x, 1 -y, 2 -x, 3 +y.
constexpr int32_t STEP_DX[4] = {1, 0, -1, 0}, STEP_DY[4] = {0, -1, 0, 1};

// The heights of a tile's four corner points: nw at (x, y), ne at (x + 1, y), sw at (x, y + 1), se
// at (x + 1, y + 1).
struct Corners {
    int32_t nw, ne, sw, se;
};

Corners cornersOf(CGVScene *sc, int32_t x, int32_t y) {
    const CGVMap *m = &sc->map;
    return {cgvMapCornerHeight(m, x, y), cgvMapCornerHeight(m, x + 1, y), cgvMapCornerHeight(m, x, y + 1),
            cgvMapCornerHeight(m, x + 1, y + 1)};
}

// The two corners of a tile's edge in a direction (0 +x, 1 -y, 2 -x, 3 +y).
void edgeCorners(const Corners &c, uint32_t dir, int32_t *a, int32_t *b) {
    // Masking lets callers pass dir + 2 for the opposite edge; for dir 0 (+x) that gives the west
    // edge, nw and sw.
    switch (dir & 3) {
        case 0: *a = c.ne, *b = c.se; break;
        case 1: *a = c.nw, *b = c.ne; break;
        case 2: *a = c.nw, *b = c.sw; break;
        default: *a = c.sw, *b = c.se; break;
    }
}

// An edge's height is its higher corner, so a tilted edge counts at its top.
int32_t edgeHeight(const Corners &c, uint32_t dir) {
    int32_t a, b;
    edgeCorners(c, dir, &a, &b);
    return std::max(a, b);
}

// A portal end may not stand on track, a structure, a tile-layer object or a building's ground.
bool obstructed(CGVScene *sc, int32_t x, int32_t y) {
    // No bounds check here: every caller has tested the tile with onMap first.
    uint32_t w = sc->map.tiles[y][x];
    return (groundOf(w) & 0x60) || ((w >> 24) & 0x20) || ownerAt(sc, x, y) != nullptr;
}

bool portalOfKind(const Portal *p, int32_t kind) {
    return kind == RC_KIND_BRIDGE ? (p->s.flags & CGV_STRUCT_BRIDGE) != 0 : (p->s.flags & CGV_STRUCT_TUNNEL) != 0;
}

}  // namespace

int32_t rcPortalIntersection(CGVScene *sc, const RcSpan &sp, int32_t kind) {
    const CGVMap *m = &sc->map;
    // Without the row and column portal indexes there is nothing to intersect.
    if (!m->rowPortals || !m->colPortals) return 0;
    // The span is straight, so one term is 0 and n is the tile count minus 1; the loop visits both
    // end tiles.
    int32_t n = std::abs(sp.x1 - sp.x0) + std::abs(sp.y1 - sp.y0);
    for (int32_t i = 0; i <= n; i++) {
        int32_t x = sp.x0 + STEP_DX[sp.dir & 3] * i, y = sp.y0 + STEP_DY[sp.dir & 3] * i;
        if (!onMap(sc, x, y)) continue;
        // Any portal that crosses the tile is listed in the row of y or the column of x; bit 0 of
        // the portal's intersects answer marks a crossing at this track level.
        for (const AList *list : {&m->rowPortals[y], &m->colPortals[x]})
            for (uint32_t k = 0; k < list->count; k++) {
                auto *p = static_cast<Portal *>(list->data[k].p);
                if (portalOfKind(p, kind) && (p->intersects(p, x, y, sp.height) & 1)) return 8;
            }
    }
    return 0;
}

const char *rcPortalErrorText(int32_t kind, int32_t code, char *buffer, size_t size) {
    static const char *const reasons[] = {
        nullptr,
        "because the end tile is obstructed",
        "because the end tile has an unsuitable slope",
        "because the end tile is outside the map",
        "because the start tile is outside the map",
        "because the start tile is obstructed",
        "because the start tile has an unsuitable slope",
        "because it would go under the water",
        nullptr,
        "because the heights at the start and end tiles would not line up",
        "because it cannot start and end at the same tile",
        "because there is a building in the way",
        "because there is a tile in the way",
        "because the terrain is in the way",
        "because it is too low over the shipping lane",
    };
    const char *head = kind == RC_KIND_BRIDGE ? "Cannot build a bridge here" : "Cannot build a tunnel here";
    // Code 8 gets a text per kind, codes 1 to 14 the table's reason, and anything else, such as 15
    // (the bridge's preview before the drag), only the heading.
    const char *reason = code == 8 ? (kind == RC_KIND_BRIDGE ? "because it would intersect with another bridge"
                                                             : "because it would intersect with another tunnel")
                         : code > 0 && code < 15 ? reasons[code]
                                                 : nullptr;
    // snprintf truncates to size, so a short buffer still gets a terminated, possibly clipped,
    // message.
    if (reason)
        std::snprintf(buffer, size, "%s %s", head, reason);
    else
        std::snprintf(buffer, size, "%s", head);
    return buffer;
}

int32_t rcBridgeCheck(CGVScene *sc, const NetRBBridge *a, RcSpan *sp, int32_t *cost) {
    const CGVMap *m = &sc->map;
    *sp = RcSpan{};
    sp->variant = uint16_t((a->highSpeed ? 0x100 : 0) | (a->electrified ? 1 : 0));
    if (!onMap(sc, a->start.x, a->start.y)) return 4;
    if (obstructed(sc, a->start.x, a->start.y)) return 5;
    if (a->cur.x == CGV_CURSOR_NONE || a->cur.y == CGV_CURSOR_NONE) return 3;
    // The drag in 65535ths of a tile; the longer axis wins and a tie goes to y. Example: start (4,
    // 4) and cursor (9, 5), both mid-tile: t = 5F, u = F, so the end is (9, 4) and dir 0.
    const int64_t t = posX(a->cur) - posX(a->start), u = posY(a->cur) - posY(a->start);
    int64_t ex, ey;
    uint32_t dir;
    if ((t < 0 ? -t : t) > (u < 0 ? -u : u)) {
        ex = a->cur.x, ey = a->start.y, dir = t > 0 ? 0 : 2;
    } else {
        ex = a->start.x, ey = a->cur.y, dir = u > 0 ? 3 : 1;
    }
    sp->x0 = int16_t(a->start.x), sp->y0 = int16_t(a->start.y), sp->dir = uint8_t(dir);
    if (ex == a->start.x && ey == a->start.y) return 10;
    if (!onMap(sc, ex, ey)) return 3;
    sp->x1 = int16_t(ex), sp->y1 = int16_t(ey);
    if (obstructed(sc, int32_t(ex), int32_t(ey))) return 1;
    Corners cs = cornersOf(sc, a->start.x, a->start.y), ce = cornersOf(sc, int32_t(ex), int32_t(ey));
    int32_t I = edgeHeight(cs, dir), K = edgeHeight(cs, dir + 2);
    int32_t J = edgeHeight(ce, dir + 2), H = edgeHeight(ce, dir);
    // Each end tile must rise, or stay level, towards its outer edge, else codes 6 (start) and 2
    // (end).
    if (K < I) return 6;
    if (H < J) return 2;
    // A level back edge puts the track one step above it. Example: a flat start at height 3 gives
    // L 4; an end with J 3 and H 4 gives endLevel 4, so they line up.
    int32_t L = I == K ? K + 1 : K;
    int32_t endLevel = J == H ? H + 1 : H;
    // L above 255 would not fit the span's uint8_t height.
    if (endLevel != L || L > 255) return 9;
    sp->height = uint8_t(L);
    if (std::min(H, K) < m->seaLevel) return 7;
    int32_t n = int32_t(std::abs(ex - a->start.x) + std::abs(ey - a->start.y)) + 1;
    // Priced over all n tiles, ends included, before the inner checks, so later codes still carry
    // a cost.
    cgvBridgeCost(nullptr, a->highSpeed, a->electrified, 0, n, cost);
    for (int32_t i = 1; i < n - 1; i++) {
        int32_t x = a->start.x + STEP_DX[dir] * i, y = a->start.y + STEP_DY[dir] * i;
        CGVStructure *o = ownerAt(sc, x, y);
        // Signal holders never block; any other non-portal owner refuses with 11, and a portal
        // refuses only when its level reaches L.
        if (o && !(o->flags & CGV_STRUCT_SIGNAL_HOLDER)) {
            int32_t height = (o->flags & CGV_STRUCT_PORTAL) ? reinterpret_cast<Portal *>(o)->level : o->groundHeight;
            if (!(o->flags & CGV_STRUCT_PORTAL) || height >= L) return 11;
        }
        Corners c = cornersOf(sc, x, y);
        // Any inner corner at or above the track level puts terrain in the bridge's way.
        if (std::max(std::max(c.nw, c.ne), std::max(c.sw, c.se)) >= L) return 13;
        uint32_t w = m->tiles[y][x];
        // Only a bridge at or below sea level is tested against code 14, over tiles whose ground
        // byte is 1 and whose second byte is 0.
        if (L <= m->seaLevel && groundOf(w) == 1 && ((w >> 8) & 0xFF) == 0) return 14;
    }
    return rcPortalIntersection(sc, *sp, RC_KIND_BRIDGE);
}

int32_t rcTunnelCheck(CGVScene *sc, const NetRBTunnel *a, RcSpan *sp, int32_t *cost) {
    const CGVMap *m = &sc->map;
    *sp = RcSpan{};
    sp->variant = uint16_t((a->highSpeed ? 0x100 : 0) | (a->electrified ? 1 : 0));
    if (!onMap(sc, a->cur.x, a->cur.y)) return 4;
    // Both ends start at the cursor tile so early codes report a one-tile span.
    sp->x0 = sp->x1 = int16_t(a->cur.x), sp->y0 = sp->y1 = int16_t(a->cur.y);
    if (obstructed(sc, a->cur.x, a->cur.y)) return 5;
    Corners c = cornersOf(sc, a->cur.x, a->cur.y);
    uint32_t dir;
    int32_t level;
    // Only a plain slope qualifies: two opposite edges level and the tile rising along one axis.
    // The tunnel heads uphill at the low side's height; nw = ne = 2, sw = se = 3 gives dir 3,
    // level 2. Flat and corner slopes give 6.
    if (c.nw == c.ne && c.sw == c.se && c.nw != c.sw) {
        if (c.sw > c.nw)
            dir = 3, level = c.nw;
        else
            dir = 1, level = c.sw;
    } else if (c.nw == c.sw && c.ne == c.se && c.nw != c.ne) {
        if (c.nw > c.ne)
            dir = 2, level = c.ne;
        else
            dir = 0, level = c.nw;
    } else {
        return 6;
    }
    sp->dir = uint8_t(dir);
    sp->height = uint8_t(level);
    if (level < m->seaLevel) return 7;
    // The walk leaves the map at the latest after a side's length of tiles.
    int32_t x = a->cur.x, y = a->cur.y, count = 1;
    // Bounds the count even if onMap kept passing; the walk ends with code 3 either way.
    const int32_t cap = int32_t(m->width) + m->height + 2;
    for (;;) {
        x += STEP_DX[dir], y += STEP_DY[dir], count++;
        if (!onMap(sc, x, y) || count > cap) return 3;
        sp->x1 = int16_t(x), sp->y1 = int16_t(y);
        CGVStructure *o = ownerAt(sc, x, y);
        // Only owners with CGV_STRUCT_BLOCKS_PORTALS stop a tunnel; other structures above are
        // passed under.
        if (o && (o->flags & CGV_STRUCT_BLOCKS_PORTALS)) return 11;
        int32_t p, q;
        edgeCorners(cornersOf(sc, x, y), dir, &p, &q);
        // The exit is the first tile whose far edge lies wholly at or below the tunnel level; a
        // tilted far edge there gives code 2.
        if (p <= level && q <= level) {
            if (p != q) return 2;
            break;
        }
    }
    // count includes both portal tiles, e.g. a walk of three steps prices four tiles; the exit's
    // obstruction is checked after pricing.
    cgvTunnelCost(nullptr, a->highSpeed, a->electrified, 0, count, cost);
    if (obstructed(sc, x, y)) return 1;
    return rcPortalIntersection(sc, *sp, RC_KIND_TUNNEL);
}

namespace {

void portalAction(CGVScene *sc, int32_t kind, int32_t code, const RcSpan &sp, const int32_t *cost) {
    // The check's code is reported at the span's first tile, which is the bridge's start or the
    // tunnel's cursor tile.
    if (code) {
        if (cgvNetActionLocal) {
            char text[128];
            cgvErrorMessageAt(sp.x0, sp.y0, "%s", rcPortalErrorText(kind, code, text, sizeof text));
        }
        return;
    }
    if (!stockContains(sc, cost)) {
        if (cgvNetActionLocal)
            cgvErrorMessageLacking(nullptr, kind == RC_KIND_BRIDGE ? "build the bridge" : "build the tunnel", cost);
        return;
    }
    pay(sc, cost);
    uint64_t ends = cgvPortalEnds(sp.x0, sp.y0, sp.x1, sp.y1);
    // The variant is split back into its electrified part (bit 0) and high-speed part (bit 8).
    uint32_t params = cgvPortalParams(sp.height, sp.dir, uint8_t(sp.variant & 1), uint8_t(sp.variant >> 8));
    if (kind == RC_KIND_BRIDGE)
        cgvBridgeNewL(__func__, VORN_SRC, __LINE__, cgvScene, ends, params);
    else
        cgvTunnelNewL(__func__, VORN_SRC, __LINE__, cgvScene, ends, params);
    playLocal(&sounds.structureBuild1);
}

}  // namespace

void netRBBridge(CGVScene *scene, NetRBBridge *a) {
    if (sceneFeatureLocked(scene, rcModeLock(RCM_BRIDGE, false))) return;
    // rcBridgeCheck resets the span first, so it is defined whatever code comes back.
    RcSpan sp;
    CGVStash cost{};
    // The check runs again here on every peer from the action's fields alone.
    int32_t code = rcBridgeCheck(scene, a, &sp, cost);
    portalAction(scene, RC_KIND_BRIDGE, code, sp, cost);
}

void netRBTunnel(CGVScene *scene, NetRBTunnel *a) {
    if (sceneFeatureLocked(scene, rcModeLock(RCM_TUNNEL, false))) return;
    RcSpan sp;
    CGVStash cost{};
    int32_t code = rcTunnelCheck(scene, a, &sp, cost);
    portalAction(scene, RC_KIND_TUNNEL, code, sp, cost);
}

// ---------------------------------------------------------------- turntables

int32_t rcTurntableCheck(CGVScene *sc, const NetRBTurntable *a, Point *entrance, uint32_t *connection, int32_t *cost) {
    // Masking keeps the table lookups in range here; the action refuses a direction above 3 before
    // calling.
    const uint32_t dir = a->dir & 3;
    *connection = 0;
    // The turntable's own price is added to whatever the stash already holds.
    cost[CGV_RAIL_LUMBER] += 50000;
    cost[CGV_RAIL_METAL] += 15000;
    // The entrance is one step from the turntable in its direction.
    entrance->x = a->cur.x + STEP_DX[dir];
    entrance->y = a->cur.y + STEP_DY[dir];
    if (a->autoConnect && onMap(sc, a->cur.x, a->cur.y) && onMap(sc, entrance->x, entrance->y)) {
        const uint32_t w = sc->map.tiles[entrance->y][entrance->x];
        Corners ce = cornersOf(sc, entrance->x, entrance->y), ct = cornersOf(sc, a->cur.x, a->cur.y);
        int32_t he = std::max(std::max(ce.nw, ce.ne), std::max(ce.sw, ce.se));
        int32_t ht = std::max(std::max(ct.nw, ct.ne), std::max(ct.sw, ct.se));
        // Track is joined only on an unowned track tile whose highest corner matches the turntable
        // tile's.
        if ((groundOf(w) & 0x20) && !ownerAt(sc, entrance->x, entrance->y) && he == ht) {
            const uint32_t e = w & 63;
            const bool level = ce.nw == ce.ne && ce.ne == ce.sw && ce.sw == ce.se;
            // Per direction: the straight that runs across the entrance edge, the segments it
            // gets, and the two corner pieces with the segments each adds.
            struct Rule {
                uint32_t straight, straightAdds, c1, c1Adds, c2, c2Adds;
            };
            static const Rule rules[4] = {
                {2, 4 | 16, 8, 1 | 4, 32, 1 | 16},
                {1, 16 | 32, 4, 2 | 16, 8, 2 | 32},
                {2, 8 | 32, 4, 1 | 8, 16, 1 | 32},
                {1, 4 | 8, 16, 2 | 4, 32, 2 | 8},
            };
            const Rule &r = rules[dir];
            uint32_t add = 0;
            // The straight needs a level entrance; corner pieces add their segments on any slope.
            // Example, dir 0 with e = 2 | 4 on level ground: add = (4 | 16) with 4 removed, so 16.
            if ((e & r.straight) && level) add |= r.straightAdds;
            if (e & r.c1) add |= r.c1Adds;
            if (e & r.c2) add |= r.c2Adds;
            // Segments the entrance already has are neither priced nor written again.
            add &= ~e;
            *connection = add;
            for (uint32_t s = 1; s < 64; s <<= 1)
                if (add & s) cgvRailCostBuild(cost, straight(s) ? 1000 : 750, (w & 0x40) != 0, (w & 0x80) != 0);
        }
    }
    // Connection and cost are already set when the scan refuses, so the preview shows both.
    return structureBuildScan(sc, a->cur.x, a->cur.y, 1, 1, dir, SBT_TURNTABLE, nullptr, false);
}

void netRBTurntable(CGVScene *scene, NetRBTurntable *a) {
    if (sceneFeatureLocked(scene, rcModeLock(RCM_TURNTABLE, false))) return;
    // Directions above 3 are refused outright, so the unmasked a->dir passed to cgvTurntableNewL
    // is always 0 to 3.
    if (a->dir > 3) {
        cgvRefuseAction(nullptr, "Turntable with invalid direction %u\n", unsigned(a->dir));
        return;
    }
    Point entrance;
    uint32_t connection;
    CGVStash cost{};
    int32_t code = rcTurntableCheck(scene, a, &entrance, &connection, cost);
    if (placementRefused(scene, SBT_TURNTABLE, code, "build the turntable", cost)) return;
    pay(scene, cost);
    // The joining segments are ORed into the entrance's word before the turntable is created.
    if (connection) writeWord(scene, entrance.x, entrance.y, scene->map.tiles[entrance.y][entrance.x] | connection);
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, scene, a->cur.x, a->cur.y, a->dir);
    playLocal(&sounds.structureConvert);
}
