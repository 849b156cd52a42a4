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
#include "src/tool/RailConstructionKit.h"
#include "src/tool/StructureBuild.h"
#include "src/CGVIDMap.h"

// Source name handed, with __func__ and __LINE__, to the reading and signal-creating calls below.
static const char VORN_SRC[] = "src/tool/RailConstruction";

using namespace railkit;

// ---------------------------------------------------------------- settings

void rcsInit(RailConstructionSettings *s) {
    // Every byte is zeroed before the defaults are set, padding included, so the raw image rcsSave
    // writes never carries leftover memory.
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->mode = RCM_NONE;
    s->signalSpacing = 4;
    s->dir = 3;
    s->autoConnect = 1;
    s->length = 4;
}

// The stream holds version 0 and then the settings' bytes as they lie in memory, so the struct's
// field layout is the stored format that rcsLoad reads back.
void rcsSave(RailConstructionSettings *s, OutputStream *out) {
    cgvIOWriteU(out, 0);
    uint8_t image[28];
    std::memcpy(image, s, sizeof image);
    out->write(out, sizeof image, image);
}

void rcsLoad(RailConstructionSettings *s, InputStream *in) {
    // Only version 0 is read; any other value throws before *s is touched.
    uint32_t version = cgvIOReadU(in);
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    RailConstructionSettings r;
    // The raw bytes go into a local copy and are checked field by field; *s is overwritten only at
    // the end, so a throw from the read leaves the current settings as they were.
    inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, sizeof r, &r);
    // A loaded game never resumes with a tool active.
    r.mode = RCM_NONE;
    // Each flag is collapsed to 0 or 1, so a stored 7 reads back as 1.
    r.removeMode = r.removeMode ? 1 : 0;
    r.highSpeed = r.highSpeed ? 1 : 0;
    r.electrified = r.electrified ? 1 : 0;
    r.signal2 = r.signal2 ? 1 : 0;
    r.autoConnect = r.autoConnect ? 1 : 0;
    r.yAligned = r.yAligned ? 1 : 0;
    // Padding is zeroed again, so a save right after a load writes the same bytes.
    std::memset(r.pad0, 0, sizeof r.pad0);
    std::memset(r.pad1, 0, sizeof r.pad1);
    // Only the low byte is kept: a stored 260 becomes 4.
    r.signalSpacing &= 0xFF;
    // Spacing 0 would divide by zero when signals are dragged: the smallest spacing stands in.
    if (r.signalSpacing == 0) r.signalSpacing = 1;
    // Length keeps only its low byte, in the same way as the spacing.
    r.length &= 0xFF;
    // The direction is kept in 0..3: a stored 5 becomes 1.
    r.dir &= 3;
    *s = r;
}

// ---------------------------------------------------------------- planned tiles

uint64_t rcPlannedTile(int32_t x, int32_t y, uint32_t word) {
    // Packs x into bits 0-15, y into bits 16-31 and the tile word into the top 32 bits. For
    // example, x=3, y=5, word=0x200001 gives 0x0020000100050003, and x=-1 is stored as 0xFFFF.
    return uint64_t(uint16_t(x)) | uint64_t(uint16_t(y)) << 16 | uint64_t(word) << 32;
}

// ---------------------------------------------------------------- messages

const char *rcErrorText(uint32_t mode, bool removeMode, int32_t code) {
    // There are four tables: removing signals, adding signals, removing track and adding track.
    // Code 0 gives no text in every table, and so does code 3 when adding track.
    bool sig = mode == RCM_SIGNAL;
    if (sig && removeMode) {
        // When removing signals, code 2 has its own text and every other nonzero code reads as "No
        // signal to remove here".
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

// Shows the table text at the tile; a code with no text stays silent unless it is RC_LACKING,
// which gets the cost-naming message.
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
    // rbCurrentTool is only asked for the lacking case, because the preview's cost is the figure
    // the message names.
    RailBuilderTool *tool = rbCurrentTool();
    if (tool) {
        cgvErrorMessageLacking(tile, "build the track", rbPreviewCost(tool));
    } else {
        cgvErrorMessageAt(x, y, "%s", "Cannot add track here because the Train Core lacks the resources");
    }
}

// ---------------------------------------------------------------- track lines

uint32_t rcSingleTileSegment(uint32_t mode, uint16_t fx, uint16_t fy) {
    // Chooses the segment for a click on a single tile from the cursor's fraction in the tile,
    // where fx and fy run from 0 to 65535. The vertical and horizontal modes only pick a side of a
    // diagonal. The free mode takes a curve in each corner triangle and a straight in the middle
    // diamond.
    int32_t x = fx, y = fy;
    switch (mode) {
        // Vertical mode splits on the anti-diagonal x+y=65535: (100, 200) gives 4, and (60000,
        // 60000) gives 32.
        case RCM_VERT: return x + y < 65535 ? 4 : 32;
        case RCM_HOR: return x < y ? 16 : 8;
        case RCM_DIAGR: return 1;
        case RCM_DIAGL: return 2;
        default: break;
    }
    // Corner tests come first: (100, 200) sums to 300, below 32768, so segment 4 is chosen.
    if (x + y < 32768) return 4;
    if (x - y >= 32768) return 8;
    if (y - x >= 32768) return 16;
    if (x + y >= 98303) return 32;
    // In the middle, the straight runs along the larger offset from the centre: (32768, 40000) has
    // a y offset of 7232 against an x offset of 0, so 2 is chosen.
    return std::abs(y - 32768) >= std::abs(x - 32768) ? 2 : 1;
}

namespace {

// The touched stations of the running line (remove mode), at most one entry each.
struct TouchedStations {
    // Distinct stations met by remove-mode tiles. They are priced and cut together after the walk
    // rather than tile by tile.
    TrainStation *list[64];
    uint32_t count;
    // Set when a station is met after 64 have been recorded.
    bool overflow;
};
// File-level state shared by cgvRailBuilderDrawPixel, which fills it, and the station pass of
// cgvRailBuilderLine, which reads it. Each line resets it.
TouchedStations touched;

// A linear search keeps each station to one entry however many of its tiles the line crosses.
void touch(TrainStation *t) {
    for (uint32_t i = 0; i < touched.count; i++)
        if (touched.list[i] == t) return;
    if (touched.count < 64)
        touched.list[touched.count++] = t;
    else
        touched.overflow = true;
}

// Commits pass null lists, so only previews record tiles; each entry carries bit 0x200000 over the
// segment.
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

// For curve s, k is one corner and a and b are its two neighbours. The curve fits on a flat tile,
// when k is not below either neighbour, or when a equals b and is at least k. For example, k=2,
// a=1, b=1 fits, but k=1, a=2, b=1 does not. *highest receives the top of the three, for the water
// test.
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

// Each end of a straight takes the higher of its two corners: segment 1 pairs the west corners
// against the east ones, and the other straight pairs north against south. With nw=1, sw=2, ne=2,
// se=2 and s=1, the ends are {2,2}, which counts as level.
Edges straightEdges(const TileCorners &t, uint32_t s) {
    if (s == 1) return {std::max(t.nw, t.sw), std::max(t.ne, t.se)};
    return {std::max(t.nw, t.ne), std::max(t.sw, t.se)};
}

int32_t heightCode(CGVScene *sc, int32_t x, int32_t y, uint32_t s, uint32_t e) {
    TileCorners t{};
    t.x = int16_t(x);
    t.y = int16_t(y);
    // Only x and y are filled in before the map fills in the four corner heights.
    cgvMapTileCorners(&sc->map, &t);
    int32_t sea = sc->map.seaLevel;
    if (straight(s)) {
        Edges ed = straightEdges(t, s);
        // A lone straight may climb a slope; adding it beside existing track (e != 0) requires
        // level ends.
        if (ed.a != ed.b && e != 0) return RC_SLOPE;
        if (std::min(ed.a, ed.b) < sea) return RC_WATER;
    } else {
        int32_t highest;
        // A curve is refused as not level before the water check.
        if (!cornerFits(t, s, &highest)) return RC_NOT_LEVEL;
        if (highest < sea) return RC_WATER;
    }
    // Existing straight track on a slope can't be joined by any new segment.
    if (straight(e)) {
        Edges own = straightEdges(t, e);
        if (own.a != own.b) return RC_SLOPE;
    }
    return RC_OK;
}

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
    // A commit throws at once. A preview records only the first such tile and goes on walking.
    if (commit) THROW(EX_GAME_STATE, "Signal at %i, %i has inexplicably disappeared", x, y);
    if (!lostSignalTile.seen) lostSignalTile = LostSignalTile{true, x, y};
}

}  // namespace

// Returns an RC_ code for one tile. A preview (commit false) adds to the running cost and records
// good or bad tiles. A commit pays this tile's cost and writes the tile, clearing the cost after
// every tile.
int32_t cgvRailBuilderDrawPixel(CGVScene *sc, const NetRBDrawLine *a, AList *good, AList *bad, int32_t *cost, int32_t x,
                                int32_t y, uint32_t s, bool reversed, uint32_t index, bool commit) {
    if (!onMap(sc, x, y)) {
        // Off-map tiles are recorded as a bad entry at (0,0) with segment 0.
        addPlanned(bad, 0, 0, 0);
        return RC_OUTSIDE;
    }
    const uint32_t w = sc->map.tiles[y][x];
    const uint32_t g = groundOf(w);
    // Existing segments are read only when the ground has bit 0x20; otherwise e is 0 and the tile
    // counts as having no track.
    const uint32_t e = (g & 0x20) ? (w & 63) : 0;
    CGVStructure *owner = ownerAt(sc, x, y);
    CGVSignal *signal = cgvSignalOn(sc, x, y);
    // A signal ground alone is not enough: the tile counts as a signal tile only while its signal
    // object exists.
    const bool signalTile = g == CGV_SIGNAL_GROUND && signal;
    // Track laid over a signal tile reads the tile as one by its ground alone, and meets its
    // signal again when the word is written.
    const bool signalGround = g == CGV_SIGNAL_GROUND && (signal || !owner);
    // The tile is treated as a structure if it has an owner or its ground has bit 0x40, except
    // when it is a real signal tile.
    const bool structTile = (owner != nullptr || (g & 0x40)) && !signalTile;
    // n is the base amount for the segment: 1000 for a straight and 750 for a curve.
    const int32_t n = straight(s) ? 1000 : 750;
    bool hs = a->highSpeed, el = a->electrified;
    // High-speed and electrified bits already on the tile are kept, so building never downgrades
    // track.
    if (g & 0x20) {
        hs = hs || (w & 0x40);
        el = el || (w & 0x80);
    }
    // A refused preview tile goes to the bad list. A refused commit drops the cost gathered so
    // far, so the next tile starts from zero.
    auto refuse = [&](int32_t code) {
        if (!commit) addPlanned(bad, x, y, s);
        if (commit) clearCost(cost);
        return code;
    };

    // Signals dragged along a line.
    if (a->mode == RCM_SIGNAL) {
        // A signal preview marks every tile good; the checks below run only when committing.
        if (!commit) {
            addPlanned(good, x, y, s);
            return RC_OK;
        }
        clearCost(cost);
        if (!(s & e)) return RC_NO_TRACK;
        // The segment must match the tile exactly, except that curves 4 or 32 may go on a tile
        // holding both (36), and 8 or 16 on a tile holding 24.
        if (s != e && !((s == 4 || s == 32) && e == 36) && !((s == 8 || s == 16) && e == 24)) return RC_NO_DIRECTION;
        // The spacing was refused at 0 by the action; 1 stands in for anything else that
        // reaches here with it.
        uint32_t spacing = a->signalSpacing ? a->signalSpacing : 1;
        // The interval is the spacing on a matching straight and half as long again elsewhere:
        // spacing 4 places a signal every 4 tiles on straights and every 6 otherwise.
        uint32_t t = (s == e && straight(s)) ? spacing : spacing * 3 / 2;
        if (t == 0) t = 1;
        // Each tile has two signal slots. Segments 16 and 32 use the lower one, bit 0x01 of the
        // word's second byte, and all others use the upper one, bit 0x10.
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
            // A slot already holding a signal is updated on any tile; an empty slot is filled only
            // on interval tiles such as index 0, 4 and 8 for spacing 4.
            if (!(bits & (1u << shift)) && index % t != 0) return RC_NOTHING;
            cgvSignalSet(signal, upper, a->signal2, reversed);
            return RC_OK;
        }
        if (index % t != 0) return RC_NOTHING;
        cgvSignalNewL(__func__, VORN_SRC, __LINE__, sc, x, y, cgvSignalBits(upper, a->signal2, reversed));
        return RC_OK;
    }

    // own holds this tile's cost only; it is added to the line's running cost further down.
    CGVStash own{};
    bool removeSignal = false;
    TrainStation *station = nullptr;
    CGVStructure *removeStructure = nullptr;
    if (!a->removeMode) {
        const bool buildOver = structTile && !signalGround;
        if (s & e) {
            if (buildOver) return refuse(RC_BUILDING);
            // Upgrading a segment that already has both the requested bits has nothing to do.
            if (bool(w & 0x40) == hs && bool(w & 0x80) == el) return refuse(RC_NOTHING);
            // An upgrade costs 2n cement for high speed and n metal for electrification, so a
            // straight made high-speed costs 2000 cement.
            if (hs && !(w & 0x40)) own[CGV_RAIL_CEMENT] += 2 * n;
            if (el && !(w & 0x80)) own[CGV_RAIL_METAL] += n;
        } else {
            // Height is checked before the other refusals but reported after them: a building,
            // then a blocking tile, then the height code.
            int32_t hc = heightCode(sc, x, y, s, e);
            if (buildOver) return refuse(RC_BUILDING);
            if (!owner && ((w >> 24) & 0x20)) return refuse(RC_TILE);
            if (hc) return refuse(hc);
            // A new segment other than the signal's partner on a signal ground removes the signal
            // at commit.
            if (signalGround && e != partnerOf(s)) removeSignal = true;
            cgvRailCostBuild(own, n, hs, el);
        }
        // Work that keeps the tile's signal needs the signal there: a word that says signal
        // where none stands is met here, before anything of the tile is paid or written.
        if (signalGround && !removeSignal && !signal) noteLostSignal(x, y, commit);
    } else {
        // A train on the tile blocks removal before anything else is checked.
        if (trainOn(sc, x, y)) return refuse(RC_TRAIN);
        // Track running in another direction gives RC_NO_DIRECTION; a tile with no track at all
        // gives RC_NO_TRACK.
        if (!(s & e)) return refuse((g & 0x20) ? RC_NO_DIRECTION : RC_NO_TRACK);
        if (structTile) {
            // Station tiles are neither priced nor written here; they are only recorded for the
            // station pass.
            if (owner && owner->flags == CGV_TRAITS_TRAIN_STATION) {
                touch(reinterpret_cast<TrainStation *>(owner));
                station = reinterpret_cast<TrainStation *>(owner);
            } else if (!owner || !owner->remove) {
                return refuse(RC_BUILDING);
            } else {
                // Called with a stash, remove only prices the removal; a nonzero answer refuses
                // the tile. The call without a stash further down carries it out.
                if (owner->remove(owner, own) != 0) return refuse(RC_BUILDING);
                removeStructure = owner;
            }
        } else {
            cgvRailCostRemove(own, w, n);
        }
    }

    // Station tiles are marked good in a preview and cost nothing until the station pass.
    if (station) {
        if (!commit) addPlanned(good, x, y, s);
        return RC_OK;
    }
    // cost is a running total: in a preview, tile 5 is checked against the stock for tiles 1 to 5
    // together, while a commit has cleared it after every paid tile.
    for (uint32_t i = 0; i < 16; i++) cost[i] += own[i];
    if (!stockContains(sc, cost)) return refuse(RC_LACKING);
    if (!commit) {
        addPlanned(good, x, y, s);
        return RC_OK;
    }
    pay(sc, cost);
    clearCost(cost);
    if (!a->removeMode) {
        // The new word is the existing segments plus the new one and the upgrade bits.
        uint32_t word = (e | s) | (hs ? 0x40u : 0u) | (el ? 0x80u : 0u);
        if (signalGround && !removeSignal) {
            // The signal slots (bits 8-15) and the signal ground are carried over, so the kept
            // signal still matches its word.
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
        // The tile is read again, because the structure's removal may already have rewritten it.
        uint32_t w2 = sc->map.tiles[y][x];
        // If another owner still stands on the tile, its word is left alone.
        if (ownerAt(sc, x, y)) return RC_OK;
        uint32_t segs = (w2 & 63) & ~s;
        writeWord(sc, x, y, segs ? (segs | (w2 & 0xC0u) | 0x200000u) : 0u);
        return RC_OK;
    }
    if (signalTile) {
        // Removing a straight removes the tile's whole signal; removing a curve clears only its
        // own slot, which is upper for 4 and 8.
        if (straight(s)) {
            dispose(&signal->s.d);
        } else {
            bool upper = s == 4 || s == 8;
            uint32_t bits = (w >> 8) & 0xFF;
            if (bits & (upper ? 0x10u : 0x01u)) cgvSignalRemove(signal, upper);
        }
    }
    // Read again, because the signal changes above may have rewritten the word.
    uint32_t w2 = sc->map.tiles[y][x];
    uint32_t segs = (w2 & 63) & ~s;
    if (!segs) {
        // An emptied tile loses any signal still on it and gets word 0.
        if (CGVSignal *left = cgvSignalOn(sc, x, y)) dispose(&left->s.d);
        writeWord(sc, x, y, 0);
    } else {
        writeWord(sc, x, y, (w2 & ~63u) | segs);
    }
    return RC_OK;
}

// Walks the tiles from start to cur, calling cgvRailBuilderDrawPixel on each. It then cuts any
// stations that were met, and returns the best code together with the tile where that code arose.
int32_t cgvRailBuilderLine(CGVScene *sc, const NetRBDrawLine *a, AList *good, AList *bad, int32_t *cost,
                           Point *errorTile, bool commit) {
    // Resetting the station set here is what limits it to this line.
    touched.count = 0;
    touched.overflow = false;
    const CGVMap *map = &sc->map;
    // Errors that arise before any tile is walked are reported at the start tile.
    errorTile->x = a->start.x;
    errorTile->y = a->start.y;
    if (!onMap(sc, a->start.x, a->start.y)) return RC_OUTSIDE;
    if (a->cur.x == CGV_CURSOR_NONE || a->cur.y == CGV_CURSOR_NONE) return RC_OUTSIDE;

    if (a->start.x == a->cur.x && a->start.y == a->cur.y) {
        uint32_t s = rcSingleTileSegment(a->mode, a->cur.fx, a->cur.fy);
        int32_t code = cgvRailBuilderDrawPixel(sc, a, good, bad, cost, a->start.x, a->start.y, s, false, 0, commit);
        // A single-tile removal that met a station still needs the station pass.
        if (code == RC_OK && touched.count) goto stations;
        return code;
    }
    {
        // Only the end point is clamped; the start must already lie on the map.
        const int32_t ex = std::clamp<int32_t>(a->cur.x, 0, map->width - 1);
        const int32_t ey = std::clamp<int32_t>(a->cur.y, 0, map->height - 1);
        // Positions are tile x 65535 + fraction: 64-bit throughout, so that no pair of
        // cursors a peer may send overflows.
        const int64_t dx = posX(a->cur) - posX(a->start), dy = posY(a->cur) - posY(a->start);
        int32_t sx = 0, sy = 0;  // straight step, or
        int32_t ddx = 0, ddy = 0;  // diagonal direction
        // DIAGR steps along x with segment 1, and DIAGL along y with segment 2. VERT and HOR
        // zigzag diagonally, alternating a pair of curves.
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
                // The free mode goes straight when the drag lies within a slope of 5/13 of an
                // axis. For example, dx=13000 and dy=4000 give 52000 < 65000, so the line steps
                // along x. With dy=6000 neither straight test holds, and the line goes diagonally
                // with ddx=1, ddy=1.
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
        // One RC_OK tile makes the line succeed. Otherwise the highest code wins, and errorTile
        // follows it.
        int32_t result = RC_NOTHING;
        bool started = false;
        uint32_t index = 0;
        // index counts tiles from the first successful one, and earlier tiles pass 0. Signal
        // spacing is therefore measured from the first tile that took a signal.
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
            // A cursor behind the start, along the step direction, walks nothing.
            if ((end - p) * step < 0) return RC_NOTHING;
            for (int64_t i = 0; i < cap; i++) {
                visit(x, y, s, rev);
                // The end tile is included before the loop stops.
                if (p == end) break;
                p += step;
            }
        } else {
            // When the two directions differ, the zigzag alternates curves 4 and 32; otherwise it
            // alternates 8 and 16.
            bool pair432 = ddx != ddy;
            bool rev = ddx < 0;
            const int64_t cx = a->cur.x, cy = a->cur.y, stx = a->start.x, sty = a->start.y;
            uint32_t s;
            // The first curve of the pair is chosen by comparing the cursor's offsets from the
            // start tile along the two axes, counted in fraction units.
            if (pair432)
                s = (sty - cy) * FRAC + (FRAC - a->cur.fy) < (cx - stx) * FRAC + a->cur.fx ? 32 : 4;
            else
                s = (cy - sty) * FRAC + a->cur.fy < (cx - stx) * FRAC + a->cur.fx ? 8 : 16;
            int32_t x = a->start.x, y = a->start.y;
            for (int64_t i = 0; i < cap; i++) {
                // The walk stops once either axis has passed the clamped end.
                if ((ddx > 0 && x > ex) || (ddx < 0 && x < ex) || (ddy > 0 && y > ey) || (ddy < 0 && y < ey)) break;
                visit(x, y, s, rev);
                // Each step moves along the axis the current curve leads to; with ddx=1, ddy=-1,
                // segment 4 moves y up by one and segment 32 moves x on by one.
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
        // Once a station has been met, the result comes from the station pass instead.
        if (!touched.count) return result;
    }
stations: {
    CGVRect r = rcTruncRect(sc, a->start, a->cur);
    // bx and by tell which half of the rectangle the cursor lies in, on each axis.
    int64_t midX = (int64_t(r.x) + r.width / 2) * FRAC, midY = (int64_t(r.y) + r.height / 2) * FRAC;
    int8_t bx = posX(a->cur) > midX ? 1 : 0, by = posY(a->cur) > midY ? 1 : 0;
    // Copied: shortening a station may dispose it, and the next line resets the set.
    TrainStation *list[64];
    uint32_t count = touched.count;
    std::memcpy(list, touched.list, sizeof list);
    for (uint32_t i = 0; i < count; i++) {
        TrainStation *t = list[i];
        CGVStash c{};
        // The first call only prices the cut into c. A blocked station fails the whole line,
        // reported at the station's origin.
        int32_t answer = cgvTrainStationRemoveArea(t, &r, bx, by, c);
        if (answer == CGV_TS_AREA_BLOCKED) {
            errorTile->x = t->s.x;
            errorTile->y = t->s.y;
            return RC_TRAIN;
        }
        // The whole station goes as cleanly as a part of it: the station's own removal clears
        // its tiles, so no structure bit stays behind.
        if ((answer == CGV_TS_AREA_SHORTENED || answer == CGV_TS_AREA_REMOVED)) {
            // A commit repeats the call without a stash to cut the station, then pays; a preview
            // only adds the price to cost.
            if (commit) {
                cgvTrainStationRemoveArea(t, &r, bx, by, nullptr);
                pay(sc, c);
            } else {
                for (uint32_t k = 0; k < 16; k++) cost[k] += c[k];
            }
        }
    }
    // Once stations were met and none was blocked, the line reports success.
    return RC_OK;
}
}

// Signal modes lock on the kind of signal, demolition on its own lock, and every other mode on the
// track lock.
uint32_t rcModeLock(uint32_t mode, bool signal2) {
    return mode == RCM_SIGNAL ? (signal2 ? CGV_LOCK_BACK_SIGNALS : CGV_LOCK_ONE_WAY_SIGNALS)
                              : mode == RCM_DESTROY ? CGV_LOCK_DEMOLITION : CGV_LOCK_TRACK;
}

void netRBDrawLine(CGVScene *scene, NetRBDrawLine *a) {
    // A locked feature drops the action with no message, even for the local player.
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
    // The dry run covers track building only; signal lines and removals go straight to the commit.
    if (!a->removeMode && a->mode != RCM_SIGNAL) {
        // Track laid over a tile whose word says signal where no signal stands would stop
        // halfway through the line with tiles before it built and paid: the whole line is
        // walked first, changing nothing, and refused at the first such tile.
        lostSignalTile.seen = false;
        // The dry run passes no lists and ignores its result; only a lost signal it records stops
        // the action.
        cgvRailBuilderLine(scene, a, nullptr, nullptr, cost, &tile, false);
        if (lostSignalTile.seen)
            THROW(EX_GAME_STATE, "Signal at %i, %i has inexplicably disappeared", lostSignalTile.x, lostSignalTile.y);
        // The dry run's totals and error tile are discarded, so the commit starts clean.
        clearCost(cost);
        tile = Point{};
    }
    int32_t code = cgvRailBuilderLine(scene, a, nullptr, nullptr, cost, &tile, true);
    // The message and sound are for the local player only; every peer has already applied the
    // line.
    if (!cgvNetActionLocal) return;
    if (code != RC_OK) {
        rcErrorMessage(tile.x, tile.y, a->mode, a->removeMode, code);
        return;
    }
    playLocal(a->removeMode ? &sounds.railRemove : &sounds.railBuild);
}

// ---------------------------------------------------------------- single signals

int32_t rcPlaceSignals(CGVScene *sc, const NetRBPlaceSignal *a, bool commit) {
    // Places or removes one signal at the cursor, using the same slot rules as dragged signals.
    // With commit false it only reports the code.
    const CGVCursor &c = a->cur;
    if (!onMap(sc, c.x, c.y)) return RC_OUTSIDE;
    uint32_t w = sc->map.tiles[c.y][c.x];
    uint32_t g = groundOf(w);
    if (!(g & 0x20)) return RC_NO_TRACK;
    uint32_t e = w & 63;
    bool upper;
    // The slot follows the tile's track. A lone 16 or 32 uses the lower slot and other lone
    // segments the upper. On a 24 tile, fy < fx picks the upper slot; on a 36 tile, fx+fy < 65535
    // does, so (10000, 10000) is upper. Other mixes are refused.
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
    // An unowned track tile gets a new signal, never reversed.
    if (!owner) {
        if (commit) cgvSignalNewL(__func__, VORN_SRC, __LINE__, sc, c.x, c.y, cgvSignalBits(upper, a->signal2, false));
        return RC_OK;
    }
    // An owner other than this tile's signal blocks placement; an existing signal has its slot
    // updated.
    if (!signalTile) return RC_BUILDING;
    if (commit) cgvSignalUpdate(signal, upper, a->signal2);
    return RC_OK;
}

// Unlike the line action, this commits at once, without a dry run.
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
    // A map with no tiles or no size converts nothing and reports 0.
    if (!map->tiles || map->width == 0 || map->height == 0) return 0;
    int64_t x0 = std::min(a->start.x, a->cur.x), x1 = std::max(a->start.x, a->cur.x);
    int64_t y0 = std::min(a->start.y, a->cur.y), y1 = std::max(a->start.y, a->cur.y);
    // The rectangle is clamped to the map, so an off-map drag converts only the part that overlaps
    // it.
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
            // Signal tiles are converted as plain track.
            bool signalTile = g == CGV_SIGNAL_GROUND && owner && owner->flags == CGV_TRAITS_SIGNAL;
            if (owner && !signalTile) {
                bool done = false;
                for (uint32_t i = 0; i < seenCount; i++) done = done || seen[i] == owner;
                if (done || !owner->convert) continue;
                if (seenCount < 256) seen[seenCount++] = owner;
                // With canDowngrade the requested flags replace the tile's; otherwise they can
                // only be added.
                bool hs = a->canDowngrade ? a->highSpeed : (a->highSpeed || (w & 0x40));
                bool el = a->canDowngrade ? a->electrified : (a->electrified || (w & 0x80));
                owner->convert(owner, int32_t(x), int32_t(y), hs, el, cost);
                continue;
            }
            uint32_t e = w & 63;
            int32_t n = 0;
            // n sums 1000 for each straight and 750 for each curve: a tile holding 4 and 32 gives
            // 1500.
            for (uint32_t s = 1; s < 64; s <<= 1)
                if (e & s) n += straight(s) ? 1000 : 750;
            bool hs = a->canDowngrade ? a->highSpeed : (a->highSpeed || (w & 0x40));
            bool el = a->canDowngrade ? a->electrified : (a->electrified || (w & 0x80));
            if (cost) {
                cgvRailCostConvert(cost, w, n, hs, el);
            } else {
                // Both upgrade bits are replaced, and the map is written only when the word
                // actually changes.
                uint32_t word = (w & ~0xC0u) | (hs ? 0x40u : 0u) | (el ? 0x80u : 0u);
                if (word != w) cgvMapSetTile(&sc->map, int32_t(x), int32_t(y), word);
            }
        }
    return met;
}

// Prices the drag first and checks the stock, then pays and applies it in a second pass; a
// shortfall changes nothing.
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

#include "src/tool/RailConstruction.kiv"
