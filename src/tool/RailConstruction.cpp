// The rail builder's settings, routines and game actions (see RailConstruction.h).
#include "src/tool/RailConstruction.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "src/CGVIO.h"
#include "src/CGVNetMessage.h"
#include "src/ErrorMessages.h"
#include "src/Map.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/ResourceSets.h"
#include "src/structures/RailCost.h"
#include "src/structures/Signal.h"
#include "src/structures/Portals.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "src/tool/StructureBuild.h"
#include "src/CGVIDMap.h"

static const char VORN_SRC[] = "src/tool/RailConstruction";

// ---------------------------------------------------------------- settings

void rcsInit(RailConstructionSettings *s) {
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->mode = RCM_NONE;
    s->signalSpacing = 4;
    s->dir = 3;
    s->autoConnect = 1;
    s->length = 4;
}

void rcsSave(RailConstructionSettings *s, OutputStream *out) {
    cgvIOWriteU(out, 0);
    uint8_t image[28];
    std::memcpy(image, s, sizeof image);
    out->write(out, sizeof image, image);
}

void rcsLoad(RailConstructionSettings *s, InputStream *in) {
    uint32_t version = cgvIOReadU(in);
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    RailConstructionSettings r;
    inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, sizeof r, &r);
    r.mode = RCM_NONE;
    r.removeMode = r.removeMode ? 1 : 0;
    r.highSpeed = r.highSpeed ? 1 : 0;
    r.electrified = r.electrified ? 1 : 0;
    r.signal2 = r.signal2 ? 1 : 0;
    r.autoConnect = r.autoConnect ? 1 : 0;
    r.yAligned = r.yAligned ? 1 : 0;
    std::memset(r.pad0, 0, sizeof r.pad0);
    std::memset(r.pad1, 0, sizeof r.pad1);
    r.signalSpacing &= 0xFF;
    // Spacing 0 would divide by zero when signals are dragged: the smallest spacing stands in.
    if (r.signalSpacing == 0) r.signalSpacing = 1;
    r.length &= 0xFF;
    r.dir &= 3;
    *s = r;
}

// ---------------------------------------------------------------- shared helpers

namespace {

constexpr int64_t FRAC = 65535;

bool onMap(CGVScene *sc, int64_t x, int64_t y) {
    const CGVMap *m = &sc->map;
    return m->tiles && x >= 0 && y >= 0 && x < m->width && y < m->height;
}

int64_t posX(const CGVCursor &c) { return int64_t(c.x) * FRAC + c.fx; }
int64_t posY(const CGVCursor &c) { return int64_t(c.y) * FRAC + c.fy; }

const int32_t *coreStock(CGVScene *sc) {
    static const CGVStash none{};
    const CGVIndustry *core = sc->coreIndustry;
    return core ? core->stock : none;
}

// Whether the Train Core's stock contains the cost (a cost of nothing but refunds always).
bool stockContains(CGVScene *sc, const int32_t *cost) { return cgvStashContains(coreStock(sc), cost); }

void pay(CGVScene *sc, const int32_t *cost) {
    CGVIndustry *core = sc->coreIndustry;
    if (core) cgvStashSubClamp(core->stock, core->capacity, cost);
}

void clearCost(int32_t *cost) { std::memset(cost, 0, sizeof(CGVStash)); }

void playLocal(Sound *sound) {
    if (cgvNetActionLocal && sound->impl) soundPlay(sound);
}

bool straight(uint32_t s) { return s == 1 || s == 2; }

// The parallel partner of a corner piece (4 and 32, 8 and 16), else 0.
uint32_t partnerOf(uint32_t s) {
    switch (s) {
        case 4: return 32;
        case 32: return 4;
        case 8: return 16;
        case 16: return 8;
        default: return 0;
    }
}

uint32_t groundOf(uint32_t w) { return (w >> 16) & 0xFF; }

CGVStructure *ownerAt(CGVScene *sc, int32_t x, int32_t y) { return sc->map.owners[y][x]; }

}  // namespace

uint64_t rcPlannedTile(int32_t x, int32_t y, uint32_t word) {
    return uint64_t(uint16_t(x)) | uint64_t(uint16_t(y)) << 16 | uint64_t(word) << 32;
}

// ---------------------------------------------------------------- messages

const char *rcErrorText(uint32_t mode, bool removeMode, int32_t code) {
    bool sig = mode == RCM_SIGNAL;
    if (sig && removeMode) {
        return code == 2 ? "Cannot remove signals outside of the map" : code ? "No signal to remove here" : nullptr;
    }
    if (sig) {
        switch (code) {
            case 0: return nullptr;
            case 2: return "Cannot add signals outside of the map";
            case 4: return "Cannot add a signal here because there is no railroad track";
            case 5: return "Cannot add a signal here because there is an intersection";
            case 9: return "Cannot add a signal here because there is a building in the way";
            default: return "Cannot add a signal here";
        }
    }
    if (removeMode) {
        switch (code) {
            case 0: return nullptr;
            case 2: return "Cannot remove tracks outside of the map";
            case 4: return "Cannot remove track here because it does not exist";
            case 5: return "Cannot remove track here because there is no track in that direction";
            case 8: return "Cannot remove track here because there is a train in the way";
            case 9: return "Cannot remove track here because there is a building in the way";
            case 10: return "Cannot remove track here because there is a tile in the way";
            default: return "Cannot remove track here";
        }
    }
    switch (code) {
        case 0: return nullptr;
        case 1: return "Cannot add track here because it is already there";
        case 2: return "Cannot add tracks outside of the map";
        case 3: return nullptr;
        case 6: return "Cannot add track here because intersections cannot be combined with sloped tracks";
        case 7: return "Cannot add track here because the end of the track would not be at ground level";
        case 9: return "Cannot add track here because there is a building in the way";
        case 10: return "Cannot add track here because there is a tile in the way";
        case 11: return "Cannot add track here because it would go under the water";
        default: return "Cannot add track here";
    }
}

void rcErrorMessage(int32_t x, int32_t y, uint32_t mode, bool removeMode, int32_t code) {
    const char *text = rcErrorText(mode, removeMode, code);
    if (text) {
        cgvErrorMessageAt(x, y, "%s", text);
        return;
    }
    if (code != RC_LACKING) return;
    // The lacking sentence names what the current preview costs; with no preview (the stock
    // changed between issue and run and the tool is gone) nothing more precise is known than
    // that the stock fell short.
    int32_t tile[2] = {x, y};
    RailBuilderTool *tool = rbCurrentTool();
    if (tool) {
        cgvErrorMessageLacking(tile, "build the track", rbPreviewCost(tool));
    } else {
        cgvErrorMessageAt(x, y, "%s", "Cannot add track here because the Train Core lacks the resources");
    }
}

// ---------------------------------------------------------------- track lines

uint32_t rcSingleTileSegment(uint32_t mode, uint16_t fx, uint16_t fy) {
    int32_t x = fx, y = fy;
    switch (mode) {
        case RCM_VERT: return x + y < 65535 ? 4 : 32;
        case RCM_HOR: return x < y ? 16 : 8;
        case RCM_DIAGR: return 1;
        case RCM_DIAGL: return 2;
        default: break;
    }
    if (x + y < 32768) return 4;
    if (x - y >= 32768) return 8;
    if (y - x >= 32768) return 16;
    if (x + y >= 98303) return 32;
    return std::abs(y - 32768) >= std::abs(x - 32768) ? 2 : 1;
}

namespace {

// The touched stations of the running line (remove mode), at most one entry each.
struct TouchedStations {
    TrainStation *list[64];
    uint32_t count;
    bool overflow;
};
TouchedStations touched;

void touch(TrainStation *t) {
    for (uint32_t i = 0; i < touched.count; i++)
        if (touched.list[i] == t) return;
    if (touched.count < 64)
        touched.list[touched.count++] = t;
    else
        touched.overflow = true;
}

void addPlanned(AList *list, int32_t x, int32_t y, uint32_t segment) {
    if (!list) return;
    Value64 v;
    v.u = rcPlannedTile(x, y, segment | 0x200000u);
    aListAdd(list, v);
}

// Edge heights for the slope rules.
struct Edges {
    int32_t a, b;  // the two ends of a straight
};

bool cornerFits(const TileCorners &t, uint32_t s, int32_t *highest) {
    int32_t k, a, b;
    switch (s) {
        case 4: k = t.nw, a = t.ne, b = t.sw; break;
        case 8: k = t.ne, a = t.se, b = t.nw; break;
        case 16: k = t.sw, a = t.nw, b = t.se; break;
        default: k = t.se, a = t.sw, b = t.ne; break;
    }
    *highest = std::max(k, std::max(a, b));
    if (a == b && b == k) return true;
    if (k >= a && k >= b) return true;
    return a == b && a >= k;
}

Edges straightEdges(const TileCorners &t, uint32_t s) {
    if (s == 1) return {std::max(t.nw, t.sw), std::max(t.ne, t.se)};
    return {std::max(t.nw, t.ne), std::max(t.sw, t.se)};
}

int32_t heightCode(CGVScene *sc, int32_t x, int32_t y, uint32_t s, uint32_t e) {
    TileCorners t{};
    t.x = int16_t(x);
    t.y = int16_t(y);
    cgvMapTileCorners(&sc->map, &t);
    int32_t sea = sc->map.seaLevel;
    if (straight(s)) {
        Edges ed = straightEdges(t, s);
        if (ed.a != ed.b && e != 0) return RC_SLOPE;
        if (std::min(ed.a, ed.b) < sea) return RC_WATER;
    } else {
        int32_t highest;
        if (!cornerFits(t, s, &highest)) return RC_NOT_LEVEL;
        if (highest < sea) return RC_WATER;
    }
    if (straight(e)) {
        Edges own = straightEdges(t, e);
        if (own.a != own.b) return RC_SLOPE;
    }
    return RC_OK;
}

// Writes the word of the tile; a signal tile keeps its signal byte and ground.
void writeWord(CGVScene *sc, int32_t x, int32_t y, uint32_t word) { cgvMapSetTile(&sc->map, x, y, word); }

bool trainOn(CGVScene *sc, int32_t x, int32_t y) { return cgvPathsTrainAt(&sc->map.paths, x, y) != nullptr; }

// The first tile of the running line whose word says signal where its signal is gone, met
// by a preview (the action's check before it commits).
struct LostSignalTile {
    bool seen;
    int32_t x, y;
};
LostSignalTile lostSignalTile;

// A line that would keep a signal which is not there: a commit stops with the internal
// error; a preview notes the first such tile.
void noteLostSignal(int32_t x, int32_t y, bool commit) {
    if (commit) THROW(EX_GAME_STATE, "Signal at %i, %i has inexplicably disappeared", x, y);
    if (!lostSignalTile.seen) lostSignalTile = LostSignalTile{true, x, y};
}

}  // namespace

int32_t cgvRailBuilderDrawPixel(CGVScene *sc, const NetRBDrawLine *a, AList *good, AList *bad, int32_t *cost, int32_t x,
                                int32_t y, uint32_t s, bool reversed, uint32_t index, bool commit) {
    if (!onMap(sc, x, y)) {
        addPlanned(bad, 0, 0, 0);
        return RC_OUTSIDE;
    }
    const uint32_t w = sc->map.tiles[y][x];
    const uint32_t g = groundOf(w);
    const uint32_t e = (g & 0x20) ? (w & 63) : 0;
    CGVStructure *owner = ownerAt(sc, x, y);
    CGVSignal *signal = cgvSignalOn(sc, x, y);
    const bool signalTile = g == CGV_SIGNAL_GROUND && signal;
    // Track laid over a signal tile reads the tile as one by its ground alone, and meets its
    // signal again when the word is written.
    const bool signalGround = g == CGV_SIGNAL_GROUND && (signal || !owner);
    const bool structTile = (owner != nullptr || (g & 0x40)) && !signalTile;
    const int32_t n = straight(s) ? 1000 : 750;
    bool hs = a->highSpeed, el = a->electrified;
    if (g & 0x20) {
        hs = hs || (w & 0x40);
        el = el || (w & 0x80);
    }
    auto refuse = [&](int32_t code) {
        if (!commit) addPlanned(bad, x, y, s);
        if (commit) clearCost(cost);
        return code;
    };

    // Signals dragged along a line.
    if (a->mode == RCM_SIGNAL) {
        if (!commit) {
            addPlanned(good, x, y, s);
            return RC_OK;
        }
        clearCost(cost);
        if (!(s & e)) return RC_NO_TRACK;
        if (s != e && !((s == 4 || s == 32) && e == 36) && !((s == 8 || s == 16) && e == 24)) return RC_NO_DIRECTION;
        // The spacing was refused at 0 by the action; 1 stands in for anything else that
        // reaches here with it.
        uint32_t spacing = a->signalSpacing ? a->signalSpacing : 1;
        uint32_t t = (s == e && straight(s)) ? spacing : spacing * 3 / 2;
        if (t == 0) t = 1;
        bool upper = !(s == 16 || s == 32);
        if (a->removeMode) {
            if (!signalTile) return RC_NOTHING;
            uint32_t bits = (w >> 8) & 0xFF;
            if (!(bits & (upper ? 0x10u : 0x01u))) return RC_NOTHING;
            cgvSignalRemove(signal, upper);
            return RC_OK;
        }
        if (structTile) return RC_BUILDING;
        if (signalTile) {
            uint32_t bits = (w >> 8) & 0xFF;
            uint32_t shift = upper ? 4 : 0;
            if (!(bits & (1u << shift)) && index % t != 0) return RC_NOTHING;
            cgvSignalSet(signal, upper, a->signal2, reversed);
            return RC_OK;
        }
        if (index % t != 0) return RC_NOTHING;
        cgvSignalNewL(__func__, VORN_SRC, __LINE__, sc, x, y, cgvSignalBits(upper, a->signal2, reversed));
        return RC_OK;
    }

    CGVStash own{};
    bool removeSignal = false;
    TrainStation *station = nullptr;
    CGVStructure *removeStructure = nullptr;
    if (!a->removeMode) {
        const bool buildOver = structTile && !signalGround;
        if (s & e) {
            if (buildOver) return refuse(RC_BUILDING);
            if (bool(w & 0x40) == hs && bool(w & 0x80) == el) return refuse(RC_NOTHING);
            if (hs && !(w & 0x40)) own[CGV_RAIL_CEMENT] += 2 * n;
            if (el && !(w & 0x80)) own[CGV_RAIL_METAL] += n;
        } else {
            int32_t hc = heightCode(sc, x, y, s, e);
            if (buildOver) return refuse(RC_BUILDING);
            if (!owner && ((w >> 24) & 0x20)) return refuse(RC_TILE);
            if (hc) return refuse(hc);
            if (signalGround && e != partnerOf(s)) removeSignal = true;
            cgvRailCostBuild(own, n, hs, el);
        }
        // Work that keeps the tile's signal needs the signal there: a word that says signal
        // where none stands is met here, before anything of the tile is paid or written.
        if (signalGround && !removeSignal && !signal) noteLostSignal(x, y, commit);
    } else {
        if (trainOn(sc, x, y)) return refuse(RC_TRAIN);
        if (!(s & e)) return refuse((g & 0x20) ? RC_NO_DIRECTION : RC_NO_TRACK);
        if (structTile) {
            if (owner && owner->flags == CGV_TRAITS_TRAIN_STATION) {
                touch(reinterpret_cast<TrainStation *>(owner));
                station = reinterpret_cast<TrainStation *>(owner);
            } else if (!owner || !owner->remove) {
                return refuse(RC_BUILDING);
            } else {
                if (owner->remove(owner, own) != 0) return refuse(RC_BUILDING);
                removeStructure = owner;
            }
        } else {
            cgvRailCostRemove(own, w, n);
        }
    }

    if (station) {
        if (!commit) addPlanned(good, x, y, s);
        return RC_OK;
    }
    for (uint32_t i = 0; i < 16; i++) cost[i] += own[i];
    if (!stockContains(sc, cost)) return refuse(RC_LACKING);
    if (!commit) {
        addPlanned(good, x, y, s);
        return RC_OK;
    }
    pay(sc, cost);
    clearCost(cost);
    if (!a->removeMode) {
        uint32_t word = (e | s) | (hs ? 0x40u : 0u) | (el ? 0x80u : 0u);
        if (signalGround && !removeSignal) {
            word |= (w & 0xFF00u) | uint32_t(CGV_SIGNAL_GROUND) << 16;
            writeWord(sc, x, y, word);
        } else {
            if (removeSignal && signal) dispose(&signal->s.d);
            writeWord(sc, x, y, word | 0x200000u);
        }
        return RC_OK;
    }
    if (removeStructure) {
        // The structure's removal first; the tile then keeps the segments that remain, and
        // never the structure bit of a structure that is gone.
        removeStructure->remove(removeStructure, nullptr);
        uint32_t w2 = sc->map.tiles[y][x];
        if (ownerAt(sc, x, y)) return RC_OK;
        uint32_t segs = (w2 & 63) & ~s;
        writeWord(sc, x, y, segs ? (segs | (w2 & 0xC0u) | 0x200000u) : 0u);
        return RC_OK;
    }
    if (signalTile) {
        if (straight(s)) {
            dispose(&signal->s.d);
        } else {
            bool upper = s == 4 || s == 8;
            uint32_t bits = (w >> 8) & 0xFF;
            if (bits & (upper ? 0x10u : 0x01u)) cgvSignalRemove(signal, upper);
        }
    }
    uint32_t w2 = sc->map.tiles[y][x];
    uint32_t segs = (w2 & 63) & ~s;
    if (!segs) {
        if (CGVSignal *left = cgvSignalOn(sc, x, y)) dispose(&left->s.d);
        writeWord(sc, x, y, 0);
    } else {
        writeWord(sc, x, y, (w2 & ~63u) | segs);
    }
    return RC_OK;
}

int32_t cgvRailBuilderLine(CGVScene *sc, const NetRBDrawLine *a, AList *good, AList *bad, int32_t *cost,
                           Point *errorTile, bool commit) {
    touched.count = 0;
    touched.overflow = false;
    const CGVMap *map = &sc->map;
    errorTile->x = a->start.x;
    errorTile->y = a->start.y;
    if (!onMap(sc, a->start.x, a->start.y)) return RC_OUTSIDE;
    if (a->cur.x == CGV_CURSOR_NONE || a->cur.y == CGV_CURSOR_NONE) return RC_OUTSIDE;

    if (a->start.x == a->cur.x && a->start.y == a->cur.y) {
        uint32_t s = rcSingleTileSegment(a->mode, a->cur.fx, a->cur.fy);
        int32_t code = cgvRailBuilderDrawPixel(sc, a, good, bad, cost, a->start.x, a->start.y, s, false, 0, commit);
        if (code == RC_OK && touched.count) goto stations;
        return code;
    }
    {
        const int32_t ex = std::clamp<int32_t>(a->cur.x, 0, map->width - 1);
        const int32_t ey = std::clamp<int32_t>(a->cur.y, 0, map->height - 1);
        // Positions are tile x 65535 + fraction: 64-bit throughout, so that no pair of
        // cursors a peer may send overflows.
        const int64_t dx = posX(a->cur) - posX(a->start), dy = posY(a->cur) - posY(a->start);
        int32_t sx = 0, sy = 0;  // straight step, or
        int32_t ddx = 0, ddy = 0;  // diagonal direction
        switch (a->mode) {
            case RCM_DIAGR: sx = dx >= 0 ? 1 : -1; break;
            case RCM_DIAGL: sy = dy < 0 ? -1 : 1; break;
            case RCM_VERT:
                if (posX(a->cur) - posY(a->cur) >= posX(a->start) - posY(a->start))
                    ddx = 1, ddy = -1;
                else
                    ddx = -1, ddy = 1;
                break;
            case RCM_HOR:
                if (posX(a->cur) + posY(a->cur) < posX(a->start) + posY(a->start))
                    ddx = -1, ddy = -1;
                else
                    ddx = 1, ddy = 1;
                break;
            default: {
                const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
                if (13 * ady < 5 * dx)
                    sx = 1;
                else if (13 * ady < -5 * dx)
                    sx = -1;
                else if (13 * adx < 5 * dy)
                    sy = 1;
                else if (13 * adx < -5 * dy)
                    sy = -1;
                else if (dx <= 0)
                    ddx = -1, ddy = dy < 0 ? -1 : 1;
                else
                    ddx = 1, ddy = dy < 0 ? -1 : 1;
            }
        }
        int32_t result = RC_NOTHING;
        bool started = false;
        uint32_t index = 0;
        auto visit = [&](int32_t x, int32_t y, uint32_t s, bool rev) {
            int32_t code = cgvRailBuilderDrawPixel(sc, a, good, bad, cost, x, y, s, rev, started ? index : 0, commit);
            if (code == RC_OK) {
                result = RC_OK;
                errorTile->x = x;
                errorTile->y = y;
            } else if (result != RC_OK && result < code) {
                result = code;
                errorTile->x = x;
                errorTile->y = y;
            }
            if (started)
                index++;
            else if (code == RC_OK)
                started = true, index = 1;
        };
        // Every walk stays inside the map, so no walk takes more steps than this.
        const int64_t cap = 2 * (int64_t(map->width) + map->height) + 4;
        if (sx || sy) {
            int32_t x = a->start.x, y = a->start.y;
            bool rev = sx < 0 || sy < 0;
            uint32_t s = sx ? 1 : 2;
            int32_t end = sx ? ex : ey;
            int32_t &p = sx ? x : y;
            int32_t step = sx ? sx : sy;
            if ((end - p) * step < 0) return RC_NOTHING;
            for (int64_t i = 0; i < cap; i++) {
                visit(x, y, s, rev);
                if (p == end) break;
                p += step;
            }
        } else {
            bool pair432 = ddx != ddy;
            bool rev = ddx < 0;
            const int64_t cx = a->cur.x, cy = a->cur.y, stx = a->start.x, sty = a->start.y;
            uint32_t s;
            if (pair432)
                s = (sty - cy) * FRAC + (FRAC - a->cur.fy) < (cx - stx) * FRAC + a->cur.fx ? 32 : 4;
            else
                s = (cy - sty) * FRAC + a->cur.fy < (cx - stx) * FRAC + a->cur.fx ? 8 : 16;
            int32_t x = a->start.x, y = a->start.y;
            for (int64_t i = 0; i < cap; i++) {
                if ((ddx > 0 && x > ex) || (ddx < 0 && x < ex) || (ddy > 0 && y > ey) || (ddy < 0 && y < ey)) break;
                visit(x, y, s, rev);
                if (ddx == 1 && ddy == -1) {
                    if (s == 4) y--; else x++;
                } else if (ddx == -1 && ddy == 1) {
                    if (s == 4) x--; else y++;
                } else if (ddx == -1) {
                    if (s == 8) y--; else x--;
                } else {
                    if (s == 8) x++; else y++;
                }
                s = pair432 ? (s == 4 ? 32 : 4) : (s == 8 ? 16 : 8);
            }
        }
        if (!touched.count) return result;
    }
stations: {
    CGVRect r = rcTruncRect(sc, a->start, a->cur);
    int64_t midX = (int64_t(r.x) + r.width / 2) * FRAC, midY = (int64_t(r.y) + r.height / 2) * FRAC;
    int8_t bx = posX(a->cur) > midX ? 1 : 0, by = posY(a->cur) > midY ? 1 : 0;
    // Copied: shortening a station may dispose it, and the next line resets the set.
    TrainStation *list[64];
    uint32_t count = touched.count;
    std::memcpy(list, touched.list, sizeof list);
    for (uint32_t i = 0; i < count; i++) {
        TrainStation *t = list[i];
        CGVStash c{};
        int32_t answer = cgvTrainStationRemoveArea(t, &r, bx, by, c);
        if (answer == CGV_TS_AREA_BLOCKED) {
            errorTile->x = t->s.x;
            errorTile->y = t->s.y;
            return RC_TRAIN;
        }
        // The whole station goes as cleanly as a part of it: the station's own removal clears
        // its tiles, so no structure bit stays behind.
        if ((answer == CGV_TS_AREA_SHORTENED || answer == CGV_TS_AREA_REMOVED)) {
            if (commit) {
                cgvTrainStationRemoveArea(t, &r, bx, by, nullptr);
                pay(sc, c);
            } else {
                for (uint32_t k = 0; k < 16; k++) cost[k] += c[k];
            }
        }
    }
    return RC_OK;
}
}

uint32_t rcModeLock(uint32_t mode, bool signal2) {
    return mode == RCM_SIGNAL ? (signal2 ? CGV_LOCK_BACK_SIGNALS : CGV_LOCK_ONE_WAY_SIGNALS)
                              : mode == RCM_DESTROY ? CGV_LOCK_DEMOLITION : CGV_LOCK_TRACK;
}

void netRBDrawLine(CGVScene *scene, NetRBDrawLine *a) {
    if (sceneFeatureLocked(scene, rcModeLock(a->mode, a->signal2))) return;
    if (a->mode > RCM_DESTROY) {
        cgvRefuseAction(nullptr, "Rail line with invalid mode %u\n", unsigned(a->mode));
        return;
    }
    if (a->mode == RCM_SIGNAL && a->signalSpacing == 0) {
        cgvRefuseAction(nullptr, "Rail line with signal spacing 0\n");
        return;
    }
    CGVStash cost{};
    Point tile{};
    if (!a->removeMode && a->mode != RCM_SIGNAL) {
        // Track laid over a tile whose word says signal where no signal stands would stop
        // halfway through the line with tiles before it built and paid: the whole line is
        // walked first, changing nothing, and refused at the first such tile.
        lostSignalTile.seen = false;
        cgvRailBuilderLine(scene, a, nullptr, nullptr, cost, &tile, false);
        if (lostSignalTile.seen)
            THROW(EX_GAME_STATE, "Signal at %i, %i has inexplicably disappeared", lostSignalTile.x, lostSignalTile.y);
        clearCost(cost);
        tile = Point{};
    }
    int32_t code = cgvRailBuilderLine(scene, a, nullptr, nullptr, cost, &tile, true);
    if (!cgvNetActionLocal) return;
    if (code != RC_OK) {
        rcErrorMessage(tile.x, tile.y, a->mode, a->removeMode, code);
        return;
    }
    playLocal(a->removeMode ? &sounds.railRemove : &sounds.railBuild);
}

// ---------------------------------------------------------------- single signals

int32_t rcPlaceSignals(CGVScene *sc, const NetRBPlaceSignal *a, bool commit) {
    const CGVCursor &c = a->cur;
    if (!onMap(sc, c.x, c.y)) return RC_OUTSIDE;
    uint32_t w = sc->map.tiles[c.y][c.x];
    uint32_t g = groundOf(w);
    if (!(g & 0x20)) return RC_NO_TRACK;
    uint32_t e = w & 63;
    bool upper;
    switch (e) {
        case 1: case 2: case 4: case 8: upper = true; break;
        case 16: case 32: upper = false; break;
        case 24: upper = c.fy < c.fx; break;
        case 36: upper = int32_t(c.fx) + c.fy < 65535; break;
        default: return RC_NO_DIRECTION;
    }
    CGVSignal *signal = cgvSignalOn(sc, c.x, c.y);
    bool signalTile = g == CGV_SIGNAL_GROUND && signal;
    if (a->removeMode) {
        if (!signalTile) return RC_NOTHING;
        if (!(((w >> 8) & 0xFF) & (upper ? 0x10u : 0x01u))) return RC_NOTHING;
        if (commit) cgvSignalRemove(signal, upper);
        return RC_OK;
    }
    CGVStructure *owner = ownerAt(sc, c.x, c.y);
    if (!owner) {
        if (commit) cgvSignalNewL(__func__, VORN_SRC, __LINE__, sc, c.x, c.y, cgvSignalBits(upper, a->signal2, false));
        return RC_OK;
    }
    if (!signalTile) return RC_BUILDING;
    if (commit) cgvSignalUpdate(signal, upper, a->signal2);
    return RC_OK;
}

void netRBPlaceSignal(CGVScene *scene, NetRBPlaceSignal *a) {
    if (sceneFeatureLocked(scene, rcModeLock(RCM_SIGNAL, a->signal2))) return;
    int32_t code = rcPlaceSignals(scene, a, true);
    if (!cgvNetActionLocal) return;
    if (code) {
        rcErrorMessage(a->cur.x, a->cur.y, RCM_SIGNAL, a->removeMode, code);
        return;
    }
    playLocal(a->removeMode ? &sounds.railRemove : &sounds.railBuild);
}

// ---------------------------------------------------------------- conversion

uint32_t rcConvert(CGVScene *sc, const NetRBConvert *a, int32_t *cost) {
    const CGVMap *map = &sc->map;
    if (!map->tiles || map->width == 0 || map->height == 0) return 0;
    int64_t x0 = std::min(a->start.x, a->cur.x), x1 = std::max(a->start.x, a->cur.x);
    int64_t y0 = std::min(a->start.y, a->cur.y), y1 = std::max(a->start.y, a->cur.y);
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, map->width - 1);
    y1 = std::min<int64_t>(y1, map->height - 1);
    uint32_t met = 0;
    // Each structure converts once per drag.
    CGVStructure *seen[256];
    uint32_t seenCount = 0;
    for (int64_t y = y0; y <= y1; y++)
        for (int64_t x = x0; x <= x1; x++) {
            uint32_t w = map->tiles[y][x];
            uint32_t g = groundOf(w);
            if (!(g & 0x20)) continue;
            met++;
            CGVStructure *owner = map->owners[y][x];
            bool signalTile = g == CGV_SIGNAL_GROUND && owner && owner->flags == CGV_TRAITS_SIGNAL;
            if (owner && !signalTile) {
                bool done = false;
                for (uint32_t i = 0; i < seenCount; i++) done = done || seen[i] == owner;
                if (done || !owner->convert) continue;
                if (seenCount < 256) seen[seenCount++] = owner;
                bool hs = a->canDowngrade ? a->highSpeed : (a->highSpeed || (w & 0x40));
                bool el = a->canDowngrade ? a->electrified : (a->electrified || (w & 0x80));
                owner->convert(owner, int32_t(x), int32_t(y), hs, el, cost);
                continue;
            }
            uint32_t e = w & 63;
            int32_t n = 0;
            for (uint32_t s = 1; s < 64; s <<= 1)
                if (e & s) n += straight(s) ? 1000 : 750;
            bool hs = a->canDowngrade ? a->highSpeed : (a->highSpeed || (w & 0x40));
            bool el = a->canDowngrade ? a->electrified : (a->electrified || (w & 0x80));
            if (cost) {
                cgvRailCostConvert(cost, w, n, hs, el);
            } else {
                uint32_t word = (w & ~0xC0u) | (hs ? 0x40u : 0u) | (el ? 0x80u : 0u);
                if (word != w) cgvMapSetTile(&sc->map, int32_t(x), int32_t(y), word);
            }
        }
    return met;
}

void netRBConvert(CGVScene *scene, NetRBConvert *a) {
    if (sceneFeatureLocked(scene, rcModeLock(RCM_CONVERT, false))) return;
    CGVStash cost{};
    rcConvert(scene, a, cost);
    if (!stockContains(scene, cost)) {
        if (cgvNetActionLocal)
            cgvErrorMessageLacking(nullptr, a->canDowngrade ? "convert railroads" : "upgrade railroads", cost);
        return;
    }
    pay(scene, cost);
    rcConvert(scene, a, nullptr);
    playLocal(&sounds.railConvert);
}

// ---------------------------------------------------------------- shortening stations

CGVRect rcTruncRect(CGVScene *sc, const CGVCursor &start, const CGVCursor &cur) {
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
    if (sceneFeatureLocked(scene, rcModeLock(RCM_STATION, false))) return;
    auto *s = static_cast<CGVStructure *>(cgvStructureByID(scene, a->trainStationID));
    if (s->flags != CGV_TRAITS_TRAIN_STATION) {
        cgvRefuseAction(nullptr, "Station shortening for a structure that is no station: %s\n", s->d.name);
        return;
    }
    // The rectangle is clipped to the map: a peer may send any.
    const CGVMap *map = &scene->map;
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
    int32_t answer = cgvTrainStationRemoveArea(t, &r, a->biasX, a->biasY, cost);
    if (answer == CGV_TS_AREA_BLOCKED) {
        if (cgvNetActionLocal)
            cgvErrorMessageAt(r.x, r.y, "%s", "Could not truncate the train station because there is a train in the way");
        return;
    }
    if (answer == CGV_TS_AREA_NOTHING) return;
    if (!stockContains(scene, cost)) {
        if (cgvNetActionLocal) cgvErrorMessageLacking(nullptr, "shorten the train station", cost);
        return;
    }
    cgvTrainStationRemoveArea(t, &r, a->biasX, a->biasY, nullptr);
    pay(scene, cost);
    playLocal(answer == CGV_TS_AREA_SHORTENED ? &sounds.structureConvert : &sounds.structureRemove0);
}

// ---------------------------------------------------------------- stations

namespace {

// round(p / 65535 - size / 2) for a position in 65535ths of a tile, in integers.
int64_t centred(int64_t p, int64_t size) {
    int64_t twice = 2 * p - size * FRAC + FRAC;  // 2 x (p - size x 65535 / 2) + 65535
    int64_t d = 2 * FRAC;
    return twice >= 0 ? twice / d : -((-twice + d - 1) / d);
}

int32_t clampCoord(int64_t v) { return int32_t(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); }

bool isStation(const CGVStructure *s) { return s && s->flags == CGV_TRAITS_TRAIN_STATION; }

bool vertical(const TrainStation *t) { return (t->platformFlags & CGV_PLATFORM_VERTICAL) != 0; }

}  // namespace

CGVRect rcStationRect(const CGVCursor &c, uint32_t length, bool yAligned) {
    int64_t w = yAligned ? 1 : length, h = yAligned ? length : 1;
    if (length == 0) w = h = 0;
    return CGVRect{clampCoord(centred(posX(c), w)), clampCoord(centred(posY(c), h)), int32_t(w), int32_t(h)};
}

CGVStructure *rcStationConnection(CGVScene *sc, const CGVRect &r, bool yAligned, const CGVCursor &cursor) {
    const CGVMap *map = &sc->map;
    if (!map->tiles || r.width <= 0 || r.height <= 0) return nullptr;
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
    int64_t mid2 = first + last + 1;  // twice the middle, in tiles
    int64_t pos = yAligned ? posY(cursor) : posX(cursor);
    bool lowFirst = 2 * pos < mid2 * FRAC;
    int64_t ends[2] = {lowFirst ? first - 1 : last + 1, lowFirst ? last + 1 : first - 1};
    for (int64_t e : ends) {
        CGVStructure *o = yAligned ? inLine(r.x, e) : inLine(e, r.y);
        if (o) return o;
    }
    for (int64_t i = first; i <= last; i++) {
        CGVStructure *o = yAligned ? inLine(r.x, i) : inLine(i, r.y);
        if (o) return o;
    }
    CGVIndustry *industry = cgvIndustryNearest(cgvScene, &r, &r, nullptr);
    return industry ? industry->owner : nullptr;
}

int32_t rcStationCheck(CGVScene *sc, const NetRBTrainStation *a, CGVStructure *connection, CGVRect *platform,
                       int32_t *cost, TrainStation **extended) {
    *platform = rcStationRect(a->start, a->length, a->yAligned);
    TrainStation *station = isStation(connection) ? reinterpret_cast<TrainStation *>(connection) : nullptr;
    *extended = station;
    const CGVMap *map = &sc->map;
    const uint32_t along = a->yAligned ? 2u : 1u;
    int32_t trackTiles = 0, platformTiles = 0;
    for (int64_t y = platform->y; y < int64_t(platform->y) + platform->height; y++)
        for (int64_t x = platform->x; x < int64_t(platform->x) + platform->width; x++) {
            if (!onMap(sc, x, y)) {
                trackTiles++, platformTiles++;
                continue;
            }
            uint32_t w = map->tiles[y][x];
            if (!((groundOf(w) & 0x20) && (w & along))) trackTiles++;
            if (!isStation(map->owners[y][x])) platformTiles++;
        }
    bool hs = station ? (station->platformFlags & CGV_PLATFORM_HIGH_SPEED) != 0 : a->highSpeed;
    bool el = station ? (station->platformFlags & CGV_PLATFORM_ELECTRIFIED) != 0 : a->electrified;
    cgvTrainStationCost(station, hs, el, station ? 0 : 1, trackTiles, platformTiles, cost);
    return structureBuildScan(sc, platform->x, platform->y, platform->width, platform->height, a->yAligned ? 1 : 0,
                              SBT_TRAIN_STATION, station, false);
}

void netRBTrainStation(CGVScene *scene, NetRBTrainStation *a) {
    if (sceneFeatureLocked(scene, rcModeLock(RCM_STATION, false))) return;
    CGVStructure *connection = nullptr;
    if (a->connectionID) connection = static_cast<CGVStructure *>(cgvStructureByID(scene, a->connectionID));
    if (a->length == 0) {
        cgvRefuseAction(nullptr, "Train station of length 0\n");
        return;
    }
    CGVRect platform;
    CGVStash cost{};
    TrainStation *station = nullptr;
    int32_t code = rcStationCheck(scene, a, connection, &platform, cost, &station);
    if (code) {
        if (cgvNetActionLocal) structureBuildErrorMessage(SBT_TRAIN_STATION, code);
        return;
    }
    if (!stockContains(scene, cost)) {
        if (cgvNetActionLocal) cgvErrorMessageLacking(nullptr, "build the train station", cost);
        return;
    }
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
    pay(scene, cost);
    if (station) {
        cgvTrainStationExtend(station, platform.x, platform.y, a->length);
        playLocal(&sounds.structureConvert);
        return;
    }
    uint16_t flags = uint16_t((a->yAligned ? CGV_PLATFORM_VERTICAL : 0) | (a->highSpeed ? CGV_PLATFORM_HIGH_SPEED : 0) |
                              (a->electrified ? CGV_PLATFORM_ELECTRIFIED : 0));
    cgvTrainStationNewL(__func__, VORN_SRC, __LINE__, scene, platform.x, platform.y, a->length, flags,
                        connection ? connection->industry : nullptr, nullptr);
    playLocal(&sounds.structureBuild0);
}

// ---------------------------------------------------------------- bridges and tunnels

namespace {

constexpr int32_t STEP_DX[4] = {1, 0, -1, 0}, STEP_DY[4] = {0, -1, 0, 1};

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
    switch (dir & 3) {
        case 0: *a = c.ne, *b = c.se; break;
        case 1: *a = c.nw, *b = c.ne; break;
        case 2: *a = c.nw, *b = c.sw; break;
        default: *a = c.sw, *b = c.se; break;
    }
}

int32_t edgeHeight(const Corners &c, uint32_t dir) {
    int32_t a, b;
    edgeCorners(c, dir, &a, &b);
    return std::max(a, b);
}

// A portal end may not stand on track, a structure, a tile-layer object or a building's ground.
bool obstructed(CGVScene *sc, int32_t x, int32_t y) {
    uint32_t w = sc->map.tiles[y][x];
    return (groundOf(w) & 0x60) || ((w >> 24) & 0x20) || ownerAt(sc, x, y) != nullptr;
}

bool portalOfKind(const Portal *p, int32_t kind) {
    return kind == RC_KIND_BRIDGE ? (p->s.flags & CGV_STRUCT_BRIDGE) != 0 : (p->s.flags & CGV_STRUCT_TUNNEL) != 0;
}

}  // namespace

int32_t rcPortalIntersection(CGVScene *sc, const RcSpan &sp, int32_t kind) {
    const CGVMap *m = &sc->map;
    if (!m->rowPortals || !m->colPortals) return 0;
    int32_t n = std::abs(sp.x1 - sp.x0) + std::abs(sp.y1 - sp.y0);
    for (int32_t i = 0; i <= n; i++) {
        int32_t x = sp.x0 + STEP_DX[sp.dir & 3] * i, y = sp.y0 + STEP_DY[sp.dir & 3] * i;
        if (!onMap(sc, x, y)) continue;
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
    const char *reason = code == 8 ? (kind == RC_KIND_BRIDGE ? "because it would intersect with another bridge"
                                                             : "because it would intersect with another tunnel")
                         : code > 0 && code < 15 ? reasons[code]
                                                 : nullptr;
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
    if (K < I) return 6;
    if (H < J) return 2;
    int32_t L = I == K ? K + 1 : K;
    int32_t endLevel = J == H ? H + 1 : H;
    if (endLevel != L || L > 255) return 9;
    sp->height = uint8_t(L);
    if (std::min(H, K) < m->seaLevel) return 7;
    int32_t n = int32_t(std::abs(ex - a->start.x) + std::abs(ey - a->start.y)) + 1;
    cgvBridgeCost(nullptr, a->highSpeed, a->electrified, 0, n, cost);
    for (int32_t i = 1; i < n - 1; i++) {
        int32_t x = a->start.x + STEP_DX[dir] * i, y = a->start.y + STEP_DY[dir] * i;
        CGVStructure *o = ownerAt(sc, x, y);
        if (o && !(o->flags & CGV_STRUCT_SIGNAL_HOLDER)) {
            int32_t height = (o->flags & CGV_STRUCT_PORTAL) ? reinterpret_cast<Portal *>(o)->level : o->groundHeight;
            if (!(o->flags & CGV_STRUCT_PORTAL) || height >= L) return 11;
        }
        Corners c = cornersOf(sc, x, y);
        if (std::max(std::max(c.nw, c.ne), std::max(c.sw, c.se)) >= L) return 13;
        uint32_t w = m->tiles[y][x];
        if (L <= m->seaLevel && groundOf(w) == 1 && ((w >> 8) & 0xFF) == 0) return 14;
    }
    return rcPortalIntersection(sc, *sp, RC_KIND_BRIDGE);
}

int32_t rcTunnelCheck(CGVScene *sc, const NetRBTunnel *a, RcSpan *sp, int32_t *cost) {
    const CGVMap *m = &sc->map;
    *sp = RcSpan{};
    sp->variant = uint16_t((a->highSpeed ? 0x100 : 0) | (a->electrified ? 1 : 0));
    if (!onMap(sc, a->cur.x, a->cur.y)) return 4;
    sp->x0 = sp->x1 = int16_t(a->cur.x), sp->y0 = sp->y1 = int16_t(a->cur.y);
    if (obstructed(sc, a->cur.x, a->cur.y)) return 5;
    Corners c = cornersOf(sc, a->cur.x, a->cur.y);
    uint32_t dir;
    int32_t level;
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
    const int32_t cap = int32_t(m->width) + m->height + 2;
    for (;;) {
        x += STEP_DX[dir], y += STEP_DY[dir], count++;
        if (!onMap(sc, x, y) || count > cap) return 3;
        sp->x1 = int16_t(x), sp->y1 = int16_t(y);
        CGVStructure *o = ownerAt(sc, x, y);
        if (o && (o->flags & CGV_STRUCT_BLOCKS_PORTALS)) return 11;
        int32_t p, q;
        edgeCorners(cornersOf(sc, x, y), dir, &p, &q);
        if (p <= level && q <= level) {
            if (p != q) return 2;
            break;
        }
    }
    cgvTunnelCost(nullptr, a->highSpeed, a->electrified, 0, count, cost);
    if (obstructed(sc, x, y)) return 1;
    return rcPortalIntersection(sc, *sp, RC_KIND_TUNNEL);
}

namespace {

void portalAction(CGVScene *sc, int32_t kind, int32_t code, const RcSpan &sp, const int32_t *cost) {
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
    RcSpan sp;
    CGVStash cost{};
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
    const uint32_t dir = a->dir & 3;
    *connection = 0;
    cost[CGV_RAIL_LUMBER] += 50000;
    cost[CGV_RAIL_METAL] += 15000;
    entrance->x = a->cur.x + STEP_DX[dir];
    entrance->y = a->cur.y + STEP_DY[dir];
    if (a->autoConnect && onMap(sc, a->cur.x, a->cur.y) && onMap(sc, entrance->x, entrance->y)) {
        const uint32_t w = sc->map.tiles[entrance->y][entrance->x];
        Corners ce = cornersOf(sc, entrance->x, entrance->y), ct = cornersOf(sc, a->cur.x, a->cur.y);
        int32_t he = std::max(std::max(ce.nw, ce.ne), std::max(ce.sw, ce.se));
        int32_t ht = std::max(std::max(ct.nw, ct.ne), std::max(ct.sw, ct.se));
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
            if ((e & r.straight) && level) add |= r.straightAdds;
            if (e & r.c1) add |= r.c1Adds;
            if (e & r.c2) add |= r.c2Adds;
            add &= ~e;
            *connection = add;
            for (uint32_t s = 1; s < 64; s <<= 1)
                if (add & s) cgvRailCostBuild(cost, straight(s) ? 1000 : 750, (w & 0x40) != 0, (w & 0x80) != 0);
        }
    }
    return structureBuildScan(sc, a->cur.x, a->cur.y, 1, 1, dir, SBT_TURNTABLE, nullptr, false);
}

void netRBTurntable(CGVScene *scene, NetRBTurntable *a) {
    if (sceneFeatureLocked(scene, rcModeLock(RCM_TURNTABLE, false))) return;
    if (a->dir > 3) {
        cgvRefuseAction(nullptr, "Turntable with invalid direction %u\n", unsigned(a->dir));
        return;
    }
    Point entrance;
    uint32_t connection;
    CGVStash cost{};
    int32_t code = rcTurntableCheck(scene, a, &entrance, &connection, cost);
    if (code) {
        if (cgvNetActionLocal) structureBuildErrorMessage(SBT_TURNTABLE, code);
        return;
    }
    if (!stockContains(scene, cost)) {
        if (cgvNetActionLocal) cgvErrorMessageLacking(nullptr, "build the turntable", cost);
        return;
    }
    pay(scene, cost);
    if (connection) writeWord(scene, entrance.x, entrance.y, scene->map.tiles[entrance.y][entrance.x] | connection);
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, scene, a->cur.x, a->cur.y, a->dir);
    playLocal(&sounds.structureConvert);
}

#include "src/tool/RailConstruction.kiv"
