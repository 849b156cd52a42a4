// The placement scan, its messages and the structure removal action (see StructureBuild.h).
#include "src/tool/StructureBuild.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/GL/GLCheck.h"

#include "Vorn/src/Exception.h"
#include "src/CGVIDMap.h"
#include "src/CGVPaint.h"
#include "src/Refusal.h"
#include "src/StepOrder.h"
#include "src/gui/GUI.h"
#include "src/CGVNetMessage.h"
#include "src/ErrorMessages.h"
#include "Vorn/src/Struts.h"
#include "src/cards/BuildCards.h"
#include "src/gui/Button.h"
#include "src/gui/Label.h"
#include "src/gui/Window.h"
#include "src/Map.h"
#include "src/MapPortals.h"
#include "src/Paths.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Portals.h"
#include "src/structures/TrainStation.h"
#include "src/tool/Destruction.h"

// Source tag passed with __func__ and __LINE__ to the allocating calls of this file.
static const char VORN_SRC[] = "src/tool/StructureBuild";

namespace {

// Takes 64-bit coordinates, so callers can test values such as x + w without wrapping. A map
// without tiles has no tile on it.
bool onMap(const CGVMap *m, int64_t x, int64_t y) {
    return m->tiles && x >= 0 && y >= 0 && x < m->width && y < m->height;
}

// Corners run from 0 to width (or height) inclusive. For example, x = -3 reads corner 0, and x =
// width + 5 reads corner width.
uint8_t corner(const CGVMap *m, int64_t x, int64_t y) {
    // Corners continue outward beyond the edge; the scan refuses such tiles anyway.
    x = std::clamp<int64_t>(x, 0, m->width);
    y = std::clamp<int64_t>(y, 0, m->height);
    return cgvMapCornerHeight(m, int32_t(x), int32_t(y));
}

// The highest corners of a tile's four edges: +x, -y, -x, +y (the direction values).
void edgeHeights(uint8_t nw, uint8_t ne, uint8_t sw, uint8_t se, int32_t out[4]) {
    out[0] = std::max(ne, se);
    out[1] = std::max(nw, ne);
    out[2] = std::max(nw, sw);
    out[3] = std::max(sw, se);
}

// A tile over the terrain in the current colour, each corner at its own opacity (nw, ne, sw,
// se), split along the diagonal the terrain takes.
void fadedTile(const CGVMap *m, int32_t x, int32_t y, const float rgb[3], const float alpha[4]) {
    const uint8_t h[4] = {corner(m, x, y), corner(m, int64_t(x) + 1, y), corner(m, x, int64_t(y) + 1),
                          corner(m, int64_t(x) + 1, int64_t(y) + 1)};
    static const int DX[4] = {0, 1, 0, 1}, DY[4] = {0, 0, 1, 1};
    // Wound as the map draws its tiles: nw, ne, se / nw, se, sw along NW-SE; ne, se, sw /
    // ne, sw, nw along NE-SW.
    static const int ALONG[6] = {0, 1, 3, 0, 3, 2}, ACROSS[6] = {1, 3, 2, 1, 2, 0};
    // The slope of the four corners selects the split from diagonalTable, so the overlay follows
    // the same diagonal as the terrain under it.
    const int *order = diagonalTable[cgvTileSlope(h[0], h[1], h[2], h[3])] == 0 ? ALONG : ACROSS;
    const float u0 = 1.0f / 32, u1 = 31.0f / 32;
    for (int k = 0; k < 6; k++) {
        int i = order[k];
        glColor4f(rgb[0], rgb[1], rgb[2], alpha[i]);
        glTexCoord2f(DX[i] ? u1 : u0, DY[i] ? u1 : u0);
        glVertex3f(float(x + DX[i]), float(y + DY[i]), float(h[i]));
    }
}

// Draws the tile in one colour when it passed and another when it failed, through the map's own
// tile drawing.
void paintTile(const CGVMap *m, int32_t x, int32_t y, bool good) {
    if (good)
        glColor4f(0.125f, 0.25f, 1, 1);
    else
        glColor4f(1, 0, 0, 1);
    cgvMapDrawTile(m, x, y);
}

}  // namespace

// True when any tile in the square of radius industryDistance around (x,y), clipped to the map, is
// owned by a structure that is its industry's owner. For example, d = 3 at (1,1) scans x and y
// from 0 to 4. An empty map gives false.
bool cgvIndustryNear(const CGVScene *scene, int32_t x, int32_t y) {
    const CGVMap *m = &scene->map;
    if (!m->tiles || m->width == 0 || m->height == 0) return false;
    int64_t d = scene->state.industryDistance;
    int64_t x0 = std::max<int64_t>(int64_t(x) - d, 0), x1 = std::min<int64_t>(int64_t(x) + d, m->width - 1);
    int64_t y0 = std::max<int64_t>(int64_t(y) - d, 0), y1 = std::min<int64_t>(int64_t(y) + d, m->height - 1);
    for (int64_t ty = y0; ty <= y1; ty++)
        for (int64_t tx = x0; tx <= x1; tx++) {
            CGVStructure *o = m->owners[ty][tx];
            if (o && o->industry && o->industry->owner == o) return true;
        }
    return false;
}

// Returns the first nonzero code in row-major order, or SB_OK. Without draw, it returns at the
// first failing tile. With draw, it paints every on-map tile as passed or failed, then the
// industry buffer ring, and keeps the first code.
int32_t structureBuildScan(CGVScene *sc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t direction, uint32_t type,
                           TrainStation *station, bool draw) {
    const CGVMap *m = &sc->map;
    if (type == SBT_TRAIN_CORE && sc->coreStructure) return SB_CORE_PLACED;
    const bool alongY = direction & 1;
    // A station must extend the given station. Along x, some tile of row y from x-1 to x+w must
    // belong to it, and its platform must not be vertical; along y, the same applies to column x
    // with a vertical platform.
    if (type == SBT_TRAIN_STATION && station) {
        bool vertical = station->platformFlags & CGV_PLATFORM_VERTICAL;
        bool touches = false;
        if (!alongY) {
            if (onMap(m, 0, y) && !vertical)
                for (int64_t tx = int64_t(x) - 1; tx <= int64_t(x) + w && !touches; tx++)
                    touches = onMap(m, tx, y) && m->owners[y][tx] == &station->s;
        } else {
            if (onMap(m, x, 0) && vertical)
                for (int64_t ty = int64_t(y) - 1; ty <= int64_t(y) + h && !touches; ty++)
                    touches = onMap(m, x, ty) && m->owners[ty][x] == &station->s;
        }
        if (!touches) return SB_NO_CONNECTION;
    }
    // Tested after the core and station rules, so those still apply to an empty footprint.
    if (h <= 0 || w <= 0 || !m->tiles) return SB_OK;
    // A footprint is a handful of tiles; one from a peer is bounded by the map (every tile
    // beyond it fails alike, so the scan stops at the first one when it does not draw).
    int32_t reference = 0;
    // Normal takes the highest corner over the whole footprint and mine the lowest, using corners
    // clipped to the map. For example, a 2x1 footprint with corners 3, 3, 4 / 3, 4, 4 gives a
    // normal reference of 4.
    if (type == SBT_NORMAL || type == SBT_MINE) {
        reference = type == SBT_MINE ? 255 : 0;
        int64_t cx0 = std::max<int64_t>(x, 0), cy0 = std::max<int64_t>(y, 0);
        int64_t cx1 = std::min<int64_t>(int64_t(x) + w, m->width), cy1 = std::min<int64_t>(int64_t(y) + h, m->height);
        for (int64_t cy = cy0; cy <= cy1; cy++)
            for (int64_t cx = cx0; cx <= cx1; cx++) {
                int32_t c = corner(m, cx, cy);
                reference = type == SBT_MINE ? std::min(reference, c) : std::max(reference, c);
            }
    }
    // Depth test off, so the marks show over the terrain. The z scale is popped after the loop.
    if (draw) {
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glPushMatrix();
        glScalef(1, 1, 0.25f);
        texBind(&tex.tileCursor);
    }
    const int32_t sea = m->seaLevel;
    int32_t result = SB_OK;
    for (int64_t ty = y; ty < int64_t(y) + h; ty++)
        for (int64_t tx = x; tx < int64_t(x) + w; tx++) {
            int32_t code = SB_OK;
            if (!onMap(m, tx, ty)) {
                code = SB_OUTSIDE;
            } else {
                const uint8_t nw = corner(m, tx, ty), ne = corner(m, tx + 1, ty), sw = corner(m, tx, ty + 1),
                              se = corner(m, tx + 1, ty + 1);
                const int32_t tmax = std::max(std::max(nw, ne), std::max(sw, se));
                const int32_t tmin = std::min(std::min(nw, ne), std::min(sw, se));
                // Types ordered at or before SBT_NORMAL fail only when every corner is below sea
                // level. Flat, mine, irregular water and mountaintop fail when any corner is.
                // Irregular skips the test.
                if (type != SBT_IRREGULAR) {
                    bool highTest = type <= SBT_NORMAL;
                    bool lowTest = type == SBT_FLAT || type == SBT_MINE || type == SBT_IRREGULAR_WATER ||
                                   type == SBT_MOUNTAINTOP;
                    if ((highTest && tmax < sea) || (lowTest && tmin < sea)) code = SB_WATER;
                }
                if (!code) {
                    bool bad = false;
                    switch (type) {
                        case SBT_TURNTABLE: bad = tmin < tmax - 1; break;
                        // With reference 4, corners 4, 4, 3, 4 pass, while 4, 4, 4, 2 and 3, 3, 3,
                        // 3 fail.
                        case SBT_NORMAL: bad = tmax != reference || tmin < reference - 1; break;
                        case SBT_FLAT: bad = tmin != tmax; break;
                        // Mine: no corner below the reference, and none more than one above it.
                        case SBT_MINE: bad = tmax > reference + 1 || tmin < reference; break;
                        case SBT_MOUNTAINTOP: {
                            uint32_t band = 0;
                            // Mountaintop needs the highest height band among the corners to be at
                            // least 2.
                            for (uint8_t c : {nw, ne, sw, se}) band = std::max(band, cgvMapHeightBand(m, c));
                            bad = band < 2;
                            break;
                        }
                        default: break;
                    }
                    if (bad) code = SB_GROUND;
                }
                if (!code) {
                    // Portals are looked up at the build level: the reference for normal and mine,
                    // nw for flat (all corners are equal there), otherwise the tile's highest
                    // corner. A column portal takes precedence over a row portal.
                    int32_t level = type == SBT_NORMAL || type == SBT_MINE ? reference : type == SBT_FLAT ? nw : tmax;
                    uint32_t mask = type == SBT_MINE ? 0xFFFFFFFFu : 2u;
                    Portal *row = m->rowPortals ? cgvPortalListFind(&m->rowPortals[ty], int32_t(tx), int32_t(ty), level, mask)
                                                : nullptr;
                    Portal *col = m->colPortals ? cgvPortalListFind(&m->colPortals[tx], int32_t(tx), int32_t(ty), level, mask)
                                                : nullptr;
                    Portal *p = col ? col : row;
                    if (p) code = (p->s.flags & CGV_STRUCT_TUNNEL) ? SB_TUNNEL : SB_BRIDGE;
                }
                if (!code) {
                    const uint32_t word = m->tiles[ty][tx];
                    CGVStructure *owner = m->owners[ty][tx];
                    if (owner) {
                        // A station may cover its own tiles.
                        code = station && owner == &station->s ? SB_OK : SB_BUILDING;
                    } else if ((word >> 16) & CGV_GROUND_TRACK) {
                        // Station and turntable accept track only when the tile's low six bits
                        // equal the build direction's value (1 along x, 2 along y). Any other
                        // track fails.
                        bool directed = type == SBT_TRAIN_STATION || type == SBT_TURNTABLE;
                        uint32_t along = alongY ? 2u : 1u;
                        code = directed && (word & 63) == along ? SB_OK : SB_TRACK;
                        // A turntable replaces the tile's track: not while a train's vehicles
                        // stand on it (a station keeps the track under them). Track a train
                        // has only booked ahead of itself is free to build on.
                        if (!code && type == SBT_TURNTABLE && cgvPathsTrainAt(&sc->map.paths, int32_t(tx), int32_t(ty)))
                            code = SB_TRAIN;
                    } else if ((word >> 24) & 0x20) {
                        code = SB_TILE;
                    }
                    int32_t e[4];
                    edgeHeights(nw, ne, sw, se, e);
                    if (type == SBT_TRAIN_STATION || type == SBT_TRAIN_CORE) {
                        // The edges that cross the track: -x and +x along x, -y and +y along y.
                        bool fail = alongY ? e[1] != e[3] : e[0] != e[2];
                        if (type == SBT_TRAIN_CORE) {
                            // A core's middle tiles must also match across their other pair of
                            // edges; its first and last tile along the track are exempt.
                            bool end = alongY ? (ty == y || ty == int64_t(y) + h - 1)
                                              : (tx == x || tx == int64_t(x) + w - 1);
                            if (!end) fail = fail || (alongY ? e[0] != e[2] : e[1] != e[3]);
                        }
                        if (fail) code = SB_EDGES;
                    } else if (type == SBT_TURNTABLE) {
                        // The entrance edge in the build direction must not be lower than the
                        // opposite edge.
                        if (e[direction & 3] < e[(direction + 2) & 3]) code = SB_EDGES;
                    }
                    // The industry buffer applies to the core and to types from SBT_NORMAL on.
                    if (!code && (type == SBT_TRAIN_CORE || type >= SBT_NORMAL) &&
                        cgvIndustryNear(sc, int32_t(tx), int32_t(ty)))
                        code = SB_INDUSTRY_NEAR;
                }
            }
            // Only the first failing code is kept; later tiles are still painted when drawing.
            if (code && !result) result = code;
            if (draw) {
                if (onMap(m, tx, ty)) paintTile(m, int32_t(tx), int32_t(ty), code == SB_OK);
            } else if (result) {
                return result;
            }
        }
    if (draw) {
        glPopMatrix();
        // The ring shows the buffer zone around industry types only, matching the types tested at
        // 713.
        if (type == SBT_TRAIN_CORE || type >= SBT_NORMAL) structureBuildPaintBufferRing(sc, x, y, w, h);
        glEnable(GL_DEPTH_TEST);
        glColor4f(1, 1, 1, 1);
    }
    return result;
}

// Paints only the border of the footprint grown by industryDistance on each side, not the zone
// inside it. For example, a 2x1 footprint at (10,5) with d = 3 covers x 7 to 14 and y 2 to 9, and
// only that rectangle's edge tiles are drawn, clipped to the map.
void structureBuildPaintBufferRing(const CGVScene *scene, int32_t x, int32_t y, int32_t w, int32_t h) {
    const CGVMap *m = &scene->map;
    const int64_t d = scene->state.industryDistance;
    if (!m->tiles || d <= 0 || w <= 0 || h <= 0) return;
    const int64_t x0 = int64_t(x) - d, x1 = int64_t(x) + w - 1 + d;
    const int64_t y0 = int64_t(y) - d, y1 = int64_t(y) + h - 1 + d;
    static const float BAN[3] = {1.0f, 0.25f, 0.0f};
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glScalef(1, 1, 0.25f);
    texBind(&tex.tileBan);
    // The flag is set for the span between glBegin and glEnd.
    debugGLBetweenBeginEnd = 1;
    glBegin(GL_TRIANGLES);
    for (int64_t ty = y0; ty <= y1; ty++)
        for (int64_t tx = x0; tx <= x1; tx++) {
            const bool west = tx == x0, east = tx == x1, north = ty == y0, south = ty == y1;
            if (!(west || east || north || south) || !onMap(m, tx, ty)) continue;
            // A side tile fades out on its edge that faces the footprint; a corner shows whole.
            float a[4] = {1, 1, 1, 1};  // nw, ne, sw, se
            // A west tile zeroes its east corners (ne, se), an east tile its west corners, a north
            // tile its south corners and a south tile its north corners. Corner tiles keep all
            // four.
            if ((west || east) && !(north || south)) {
                if (west) a[1] = a[3] = 0;
                else a[0] = a[2] = 0;
            } else if ((north || south) && !(west || east)) {
                if (north) a[2] = a[3] = 0;
                else a[0] = a[1] = 0;
            }
            fadedTile(m, int32_t(tx), int32_t(ty), BAN, a);
        }
    glEnd();
    debugGLBetweenBeginEnd = 0;
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
}

// SB_OK gives null, so structureBuildErrorMessage shows nothing. Ground and edge failures are
// worded by build type, and unknown codes fall back to "Build site unsuitable."
const char *structureBuildErrorText(uint32_t type, int32_t code) {
    switch (code) {
        case SB_OK: return nullptr;
        case SB_OUTSIDE: return "Cannot build outside the map.";
        case SB_GROUND:
            switch (type) {
                case SBT_TURNTABLE: return "Cannot build a turntable here because the slope is too steep.";
                case SBT_NORMAL:
                    return "Cannot build here because all tiles must be supported by the ground at the same height.";
                case SBT_FLAT: return "Cannot build here because completely flat land is required.";
                case SBT_MINE:
                    return "Cannot build here because the height difference between the highest and lowest point is "
                           "too great.";
                case SBT_MOUNTAINTOP: return "Cannot build here because the terrain height is too low.";
                default: return "Build site unsuitable.";
            }
        case SB_EDGES:
            switch (type) {
                case SBT_TRAIN_STATION:
                case SBT_TRAIN_CORE:
                    return "Cannot build here because all parts of the track must be supported by the ground at the "
                           "same height.";
                case SBT_TURNTABLE:
                    return "Cannot build a turntable here in this direction because the entrance would not be at "
                           "ground level.";
                default: return "Build site unsuitable.";
            }
        case SB_BUILDING: return "Cannot build here because there is a building in the way.";
        case SB_TRACK: return "Cannot build here because there is a railroad track in the way.";
        case SB_TILE: return "Cannot build here because there is a tile in the way.";
        case SB_BRIDGE: return "Cannot build here because there is a bridge in the way.";
        case SB_TUNNEL: return "Cannot build here because there is a tunnel in the way.";
        case SB_INDUSTRY_NEAR: return "Cannot build here because it is too close to another industry.";
        case SB_WATER: return "Cannot build here because the ground is under the water.";
        case SB_CORE_PLACED: return "The core has already been placed.";
        case SB_NO_CONNECTION: return "The train stations do not connect.";
        case SB_TRAIN: return cgvDestructionText(DS_TRAIN);
        default: return "Build site unsuitable.";
    }
}

void structureBuildErrorMessage(uint32_t type, int32_t code) {
    const char *text = structureBuildErrorText(type, code);
    if (text) cgvErrorMessage("%s", text);
}

// Net action for the rail builder. It runs on every peer, and sounds play only for the issuer.
void netSBDestroy(CGVScene *scene, NetSBDestroy *a) {
    // The rail builder's removal of turntables, bridges and tunnels: track building.
    if (sceneFeatureLocked(scene, CGV_LOCK_TRACK)) return;
    auto *s = static_cast<CGVStructure *>(cgvStructureByID(scene, a->structureID));
    // What the rail builder removes whole: turntables, bridges and tunnels. Anything else
    // (the Train Core, industries, houses, storage) has its own tools and rules.
    if (!s->remove || !(s->flags & (CGV_STRUCT_TURNTABLE | CGV_STRUCT_PORTAL))) {
        cgvRefuseAction(nullptr, "Structure removal of a structure that cannot be removed: %s\n", s->d.name);
        return;
    }
    // The tool's price tag shows the refund of the removal: the removal pays it.
    CGVStash refund{};
    // The first call, with a stash, collects the refund and can refuse.
    int32_t code = s->remove(s, refund);
    if (code != 0) {
        // In the demolition tool's words (a train in the way), to the player who asked.
        cgvRefuseAction(cgvDestructionText(code), "Structure removal refused (%i): %s\n", code, s->d.name);
        return;
    }
    // The second call, with null, removes. A nonzero answer there ends the action without paying.
    if (s->remove(s, nullptr) != 0) return;
    // The refund is applied to the core industry's stock through cgvStashSubClamp, bounded by its
    // capacity; without a core industry, nothing is applied.
    if (CGVIndustry *core = scene->coreIndustry) cgvStashSubClamp(core->stock, core->capacity, refund);
    if (cgvNetActionLocal) {
        Sound *sound = a->intense ? &sounds.structureRemove1 : &sounds.structureRemove0;
        if (sound->impl) soundPlay(sound);
    }
}

// ---------------------------------------------------------------- the placement tool

StructureBuildCardServices structureBuildCardServices;

extern const KivDeclaration KIV_STRUCT_NetStructureBuild;

// A placement preview that follows the mouse. With a card, a valid release issues the build;
// without a card, it only tests.
struct StructureBuildTool {
    Disposable d;
    CGVScene *scene;  // the scene it places in
    const StructureBuildDesc *desc;
    void *card;  // null: a test placement
    CGVCursor cur;
    uint8_t cursorValid;
};

namespace {

// The most recent placement tool, cleared when it is disposed. testing may name the same tool.
StructureBuildTool *placing;
StructureBuildTool *testing;  // the card-less test placement, when there is one

void placementDispose(Disposable *d) {
    if (placing == reinterpret_cast<StructureBuildTool *>(d)) placing = nullptr;
    if (testing == reinterpret_cast<StructureBuildTool *>(d)) testing = nullptr;
}
// Cleared every step, so the footprint is drawn only after a fresh mouse event.
void placementStep(Disposable *d) { reinterpret_cast<StructureBuildTool *>(d)->cursorValid = 0; }
void placementMouse(void *instance, CGVView *view, Point) {
    structureBuildMouseAt(static_cast<StructureBuildTool *>(instance), view->cursor, guiMouseButton(&view->c, 0));
}
// Without a footprint, nothing is drawn. When the card's own check fails, the whole footprint is
// marked in one rectangle; otherwise each tile is scanned and painted, with direction 0 and no
// station.
void placementRender(void *instance) {
    auto *t = static_cast<StructureBuildTool *>(instance);
    CGVRect r;
    if (!t->cursorValid || !structureBuildFootprint(t->desc, t->cur, &r)) return;
    if (structureBuildCheckText(t->desc, r)) {
        cgvPaintPreviewRect(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1, 0xFFFF0000u);
        return;
    }
    structureBuildScan(t->scene, r.x, r.y, r.width, r.height, 0, t->desc->buildType, nullptr, true);
}

// round(v) for the footprint's corner: half-way values go up, as the tool has always placed.
int64_t roundHalfUp(int64_t numerator, int64_t denominator) {
    // Floors the quotient even for negative numerators, then rounds half up. For example, -3 / 2
    // gives q = -2, r = 1, and then -1, which is round(-1.5) half up.
    int64_t q = numerator / denominator, r = numerator % denominator;
    if (r < 0) r += denominator, q--;
    return 2 * r >= denominator ? q + 1 : q;
}

}  // namespace

bool structureBuildFootprint(const StructureBuildDesc *d, const CGVCursor &c, CGVRect *out) {
    if (!d || c.x == CGV_CURSOR_NONE || c.y == CGV_CURSOR_NONE) return false;
    // x = round(cursor x + fx / 65535 - extent / 2), in integers over 2 * 65535.
    const int64_t den = 2 * 65535;
    // For width 3, cursor tile 10 with fx 0 gives 8.5, so x = 9 and the footprint covers 9 to 11.
    // With fx 65535 it gives 9.5, so x = 10.
    int64_t x = roundHalfUp((int64_t(c.x) * 65535 + c.fx) * 2 - int64_t(d->width) * 65535, den);
    int64_t y = roundHalfUp((int64_t(c.y) * 65535 + c.fy) * 2 - int64_t(d->height) * 65535, den);
    // Footprints over 64 tiles on a side, or corners outside int32, are refused.
    if (d->width > 64 || d->height > 64 || x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
    *out = CGVRect{int32_t(x), int32_t(y), int32_t(d->width), int32_t(d->height)};
    return true;
}

const char *structureBuildCheckText(const StructureBuildDesc *d, const CGVRect &r) {
    // The card's check hook always receives the global cgvScene, not a tool's scene.
    return d && d->check ? d->check(cgvScene, d, r.x, r.y, r.width, r.height) : nullptr;
}

StructureBuildTool *structureBuildCurrentTool() { return placing; }

StructureBuildTool *structureBuildToolNew(const char *name, const StructureBuildDesc *desc, void *card) {
    CGVScene *sc = cgvScene;
    // Zeroed and initialised by the callback before any field is set, so placementDispose sees
    // null pointers if later setup fails.
    auto *t = disposableNewL<StructureBuildTool>(__func__, VORN_SRC, __LINE__, [](StructureBuildTool *n) {
        std::memset(static_cast<void *>(n), 0, sizeof *n);
        disposableInitL(__func__, VORN_SRC, __LINE__, &n->d, placementDispose);
    });
    t->d.name = name;
    t->scene = sc;
    t->desc = desc;
    t->card = card;
    TRY
        instanceListAdd(&sc->toolInputList, &t->d,
                        reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(placementMouse)), CGV_TOOL_INPUT,
                        INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->renderList, &t->d, placementRender, CGV_RENDER_SEA_PREVIEWS, INSTANCE_LIST_AUTO_SEQUENCE);
        // On failure the tool is disposed, which clears placing if it was already set.
        sceneSetToolExt(&t->d, CGV_DISPLAY_DEPOSITS, nullptr, nullptr, placementStep, 1);
        placing = t;
    CATCH(EX_ANY)
        dispose(&t->d);
        RETHROW();
    END_TRY
    return t;
}

Disposable *structureBuildToolDisposable(StructureBuildTool *tool) { return &tool->d; }

// Every event other than none moves the preview. Only a release acts, through the footprint, the
// card's check and the scan, each showing its own popup on failure.
void structureBuildMouseAt(StructureBuildTool *t, const CGVCursor &cursor, int32_t state) {
    if (state == GUI_MOUSE_NONE) return;
    t->cur = cursor;
    t->cursorValid = 1;
    if (state != GUI_MOUSE_RELEASED) return;
    CGVRect r;
    if (!structureBuildFootprint(t->desc, cursor, &r)) {
        structureBuildErrorMessage(t->desc->buildType, SB_OUTSIDE);
        return;
    }
    if (const char *text = structureBuildCheckText(t->desc, r)) {
        cgvErrorMessage("%s", text);
        return;
    }
    int32_t code = structureBuildScan(t->scene, r.x, r.y, r.width, r.height, 0, t->desc->buildType, nullptr, false);
    if (code) {
        structureBuildErrorMessage(t->desc->buildType, code);
        return;
    }
    // A test placement only confirms with a sound and stays active.
    if (!t->card) {
        if (sounds.bleep2.impl) soundPlay(&sounds.bleep2);
        return;
    }
    uint32_t id = structureBuildCardServices.id(t->card);
    NetStructureBuild a{id, cursor};
    // The scene is read before dispose, because t is not used after it.
    CGVScene *scene = t->scene;
    dispose(&t->d);
    cgvNetActionImpl(scene, &KIV_STRUCT_NetStructureBuild, &a);
}

// Every peer repeats the issuer's three checks on its own state, then builds at the footprint's
// corner and disposes the used card. Popups and sounds appear only for the issuer.
void netStructureBuild(CGVScene *scene, NetStructureBuild *a) {
    void *card = cgvCardByID(scene, a->card);
    const StructureBuildDesc *desc = structureBuildCardServices.descriptor(card);
    if (!desc || !desc->build) {
        const char *name = structureBuildCardServices.name(card);
        cgvRefuseAction(nullptr, "Not a structure build card: %s\n", name);
        return;
    }
    CGVRect r;
    if (!structureBuildFootprint(desc, a->cur, &r)) {
        if (cgvNetActionLocal) structureBuildErrorMessage(desc->buildType, SB_OUTSIDE);
        return;
    }
    if (const char *text = structureBuildCheckText(desc, r)) {
        if (cgvNetActionLocal) cgvErrorMessage("%s", text);
        return;
    }
    int32_t code = structureBuildScan(scene, r.x, r.y, r.width, r.height, 0, desc->buildType, nullptr, false);
    if (code) {
        if (cgvNetActionLocal) structureBuildErrorMessage(desc->buildType, code);
        return;
    }
    desc->build(scene, r.x, r.y);
    if (cgvNetActionLocal && sounds.structureBuild1.impl) soundPlay(&sounds.structureBuild1);
    dispose(static_cast<Disposable *>(card));
}

// ---------------------------------------------------------------- the restrictions window

StructureBuildTool *structureBuildTestTool() { return testing; }

CGVScene *structureBuildToolScene(StructureBuildTool *tool) { return tool->scene; }

// A second click disposes the running test, and placementDispose clears testing. actionData holds
// the descriptor and the window set up by structureBuildRestrictionWindowNew.
void structureBuildTestToggle(Button *b) {
    if (testing) {
        dispose(&testing->d);
        return;
    }
    auto *desc = reinterpret_cast<const StructureBuildDesc *>(b->actionData[0]);
    auto *window = reinterpret_cast<Window *>(b->actionData[1]);
    StructureBuildTool *t = structureBuildToolNew("testPlacementToggle", desc, nullptr);
    testing = t;
    // Closing the window ends the test.
    bindDisposal(&window->c.d, &t->d);
}

namespace {

// True for any test placement, not only one started from this window.
bool testShown(VsBool *) { return testing != nullptr; }

// A copy of a text that lives as long as the window.
const char *windowText(Window *w, const char *text) {
    // The copy is deleted when the window is disposed, so labels may keep the pointer.
    char *owned = strClnL(__func__, VORN_SRC, __LINE__, text);
    delOnDispose(&w->c.d, owned);
    return owned;
}

// A label of the window.
Label *ruleLabel(Window *w, const char *text, const Sprite *icon) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(windowText(w, text));
    if (icon) l->icons[0].sprite = vsValue<const Sprite *>(icon);
    // Left-aligned, so the rules read as a column.
    l->alignX = 0;
    return l;
}

}  // namespace

// Throws for a card without a build descriptor. The card type's palette is used while building and
// restored on both the normal path and the throwing one. Rows appear only when they apply: ground
// rule, water rule, buffer zone, special rule, then the test toggle.
Window *structureBuildRestrictionWindowNew(const Card *card) {
    const StructureBuildDesc *desc = cardBuildDescriptor(card);
    if (!desc) THROW(EX_PROGRAMMING, "Not a structure build card: %s", card ? card->name : "?");
    const Palette *saved = guiState.palette;
    if (const KivValue_CardType *info = cardTypeInfo(card->type)) guiState.palette = info->palette;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        char text[160];
        std::snprintf(text, sizeof text, "%s placement restrictions", card->name);
        w->title.text = vsValue<const char *>(windowText(w, text));
        w->c.d.name = "StructureRestrictionWindow";
        // The size is printed height first, for example "Type: 2x3" for width 3 and height 2.
        std::snprintf(text, sizeof text, "Type: %ux%u %s%s", desc->height, desc->width, cgvBuildTypeName(desc->buildType),
                      desc->ruleText ? ", with special restriction" : "");
        Label *header = ruleLabel(w, text, desc->icon);
        header->insets = Insets{4, 4, 4, 4};
        header->background = solidBackground(paletteColor(PALETTE_FACE));
        barAdd(&w->column, &header->c, 0.0);
        Bar *rules = barNewLV(__func__, VORN_SRC, __LINE__);
        rules->background = solidBackground(paletteColor(PALETTE_PANEL));
        rules->insets = Insets{4, 4, 4, 4};
        rules->fill = 1;
        rules->c.d.name = "PlacementRules";
        barAdd(&w->column, &rules->c, 0.0);
        const uint32_t type = desc->buildType;
        if (const char *ground = cgvBuildTypeRule(type)) barAdd(rules, &ruleLabel(w, ground, nullptr)->c, 0.0);
        // Irregular and mountaintop types get no water rule; the scan's water test skips irregular
        // and tests mountaintop by its lowest corner.
        if (type != CGV_BUILD_IRREGULAR && type != CGV_BUILD_MOUNTAINTOP)
            barAdd(rules, &ruleLabel(w, cgvBuildTypeWaterRule(type), nullptr)->c, 0.0);
        if (type == CGV_BUILD_TRAIN_CORE || (type >= CGV_BUILD_NORMAL && type <= CGV_BUILD_MOUNTAINTOP)) {
            // Without a scene, the buffer size reads 0.
            uint32_t d = cgvScene ? cgvScene->state.industryDistance : 0;
            std::snprintf(text, sizeof text, "A buffer zone of %ux%u tiles is required between all industries.", d, d);
            barAdd(rules, &ruleLabel(w, text, nullptr)->c, 0.0);
        }
        if (desc->ruleText) {
            Label *special = ruleLabel(w, desc->ruleText, desc->ruleIcon);
            special->background = solidBackground(paletteColor(PALETTE_PANEL));
            special->insets = Insets{4, 4, 4, 4};
            barAdd(&w->column, &special->c, 0.0);
        }
        ToggleButton *test = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
        test->button.label.c.d.name = "TestPlacement";
        test->button.label.text = vsValue<const char *>("Test placement on the map");
        test->button.actionData[0] = reinterpret_cast<uintptr_t>(desc);
        test->button.actionData[1] = reinterpret_cast<uintptr_t>(w);
        test->action = structureBuildTestToggle;
        // The state is read through testShown, so the toggle shows on while any test placement
        // exists.
        test->state = VsBool{};
        test->state.getter = testShown;
        barAdd(&w->column, &test->button.label.c, 0.0);
    CATCH(EX_ANY)
        guiState.palette = saved;
        dispose(&w->c.d);
        RETHROW();
    END_TRY
    guiState.palette = saved;
    return w;
}

#include "src/tool/StructureBuild.kiv"
