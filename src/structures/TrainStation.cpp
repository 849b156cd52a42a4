// Train stations (see TrainStation.h).
#include "src/structures/TrainStation.h"

#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIDMap.h"
#include "src/CGVIO.h"
#include "src/CGVNetMessage.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/Map.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/Model.h"
#include "src/res/NameGen.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Production.h"
#include "src/structures/RailCost.h"

// Source tag for the allocation, free and exception calls of this file.
static const char VORN_SRC[] = "src/structures/TrainStation";

// Every station record comes from this pool through disposablePoolNewL.
static RecordPool trainStationPool{sizeof(TrainStation)};

extern const KivDeclaration KIV_FUNC_cgvTrainStationRead;

// Generator for the names of stations that serve no owned industry, combined with one of SUFFIXES.
MarkovChain *cgvStationNames = &nameGens.stellar;

namespace {

// The five suffixes cgvStructureNameGenN chooses from for generated station names.
const char *const SUFFIXES[5] = {"Train Station", "Station", "Platform", "Stop", "Node"};
// Names for an owner's stations at indices 0..30; from 31 on tsGenName uses the number instead.
const char *const LETTERS[31] = {"Alpha",   "Beta",  "Gamma",   "Delta", "Epsilon", "Zeta",  "Eta",   "Theta",
                                 "Iota",    "Kappa", "Lambda",  "Mu",    "Nu",      "Xi",    "Omicron", "Pi",
                                 "Rho",     "Sigma", "Tau",     "Upsilon", "Phi",   "Chi",   "Psi",   "Omega",
                                 "Digamma", "San",   "Tsan",    "Sho",   "Heta",    "Koppa", "Sampi"};

bool vertical(const TrainStation *t) { return (t->platformFlags & CGV_PLATFORM_VERTICAL) != 0; }
// Returned as 0 or 1 so it can scale the render order by 0.5 and be compared with the normalised
// arguments of cgvTrainStationConvert.
uint8_t highSpeedOf(const TrainStation *t) { return (t->platformFlags & CGV_PLATFORM_HIGH_SPEED) ? 1 : 0; }
uint8_t electrifiedOf(const TrainStation *t) { return (t->platformFlags & CGV_PLATFORM_ELECTRIFIED) ? 1 : 0; }
// The station's map rectangle: length tiles along its axis and one tile across.
CGVRect rectOf(const TrainStation *t) { return {t->s.x, t->s.y, t->s.width, t->s.height}; }


// Raises 0xF00 unless the run of count tiles from (x, y) along the axis lies on the map.
void requireRunOnMap(const CGVMap *map, int32_t x, int32_t y, uint32_t count, bool alongY) {
    // The run's ends are summed in 64 bits so a large count can't wrap. On a width of 64, x = 62
    // with count 3 gives x1 = 65 and is refused, while count 2 passes; a count of zero is refused
    // as well.
    int64_t x1 = int64_t(x) + (alongY ? 1 : count), y1 = int64_t(y) + (alongY ? count : 1);
    if (count == 0 || x < 0 || y < 0 || x1 > map->width || y1 > map->height)
        THROW(EX_BAD_DATA, "Train station outside the map at %i, %i (%u tiles)", x, y, count);
}

// The first tile of the run owned by anything but self, or false.
bool occupied(const CGVMap *map, int32_t x, int32_t y, uint32_t count, bool alongY, const CGVStructure *self, int32_t *ox,
              int32_t *oy) {
    // Tiles owned by self don't count, which lets cgvTrainStationExtend lay a run that overlaps
    // the station.
    for (uint32_t i = 0; i < count; i++) {
        int32_t tx = alongY ? x : x + int32_t(i), ty = alongY ? y + int32_t(i) : y;
        CGVStructure *owner = map->owners[ty][tx];
        if (owner && owner != self) {
            *ox = tx, *oy = ty;
            return true;
        }
    }
    return false;
}

// Used where callers are expected to have checked the tiles already, hence the programming error;
// cgvTrainStationRead calls occupied itself so it can report bad data.
void requireFree(const CGVMap *map, int32_t x, int32_t y, uint32_t count, bool alongY, const CGVStructure *self) {
    int32_t ox, oy;
    if (occupied(map, x, y, count, alongY, self, &ox, &oy))
        THROW(EX_PROGRAMMING, "Cannot build train platform on existing structure at %i %i: %p", ox, oy,
              static_cast<void *>(map->owners[oy][ox]));
}

// Stops at the first tile with a train on the paths; removing or shortening is refused in that
// case.
bool trainOnRect(CGVMap *map, const CGVRect &r) {
    CGVPaths *paths = &map->paths;
    for (int32_t y = r.y; y < r.y + r.height; y++)
        for (int32_t x = r.x; x < r.x + r.width; x++)
            if (cgvPathsTrainAt(paths, x, y)) return true;
    return false;
}

// ---------------------------------------------------------------- the connection

void industryGone(Listener *key, void *, int) {
    // Runs when the industry goes away: only the station's pointer is cleared, and the station
    // carries on unconnected.
    auto *t = static_cast<TrainStation *>(key->data);
    t->s.industry = nullptr;
}

// Built the same way for adding and removing, so the key detach gives listenerRemove equals the
// one attach gave listenerAdd.
Listener connectionKey(TrainStation *t) {
    Listener key{};
    key.other = &t->s.d;
    key.callback = industryGone;
    key.data = t;
    return key;
}

// Listens for the industry's disposal, counts the station in stationCount and links it; detach
// undoes all three.
void attach(TrainStation *t, CGVIndustry *industry) {
    listenerAdd(&industry->d.listeners, connectionKey(t));
    industry->stationCount++;
    t->s.industry = industry;
}

void detach(TrainStation *t) {
    CGVIndustry *industry = t->s.industry;
    // A station with no industry is left unchanged, and the count is never taken below zero.
    if (!industry) return;
    listenerRemove(&industry->d.listeners, connectionKey(t));
    if (industry->stationCount > 0) industry->stationCount--;
    t->s.industry = nullptr;
}

void connectError(const CGVScene *scene, uint32_t code) {
    // 96 bytes hold the range message of code 2; codes 1 and others return fixed text.
    char text[96];
    cgvRefuseAction(tsConnectErrorText(scene, code, text, sizeof text), nullptr);
}

// ---------------------------------------------------------------- record

void forgetName(TrainStation *t);

void stationDisposed(Disposable *d) {
    auto *t = reinterpret_cast<TrainStation *>(d);
    CGVIndustry *industry = t->s.industry;
    // The count is lowered only while the industry is not being disposed itself.
    if (industry && !industry->d.disposing && industry->stationCount > 0) industry->stationCount--;
    forgetName(t);
    // The display list is freed only when one was made and the extension is loaded, before the
    // common structure disposal.
    if (t->displayList && vboExtLoaded()) glDeleteLists(t->displayList, 1);
    t->displayList = 0;
    cgvStructureDispose(d);
}

uint32_t stationState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    const auto *t = reinterpret_cast<const TrainStation *>(s);
    // The name counts: a rename picks the first name no structure bears.
    const char *name = s->d.name ? s->d.name : "";
    uint32_t length = uint32_t(std::strlen(name));
    // Word 0 packs the length into the low 16 bits and the flags above them, word 1 is the name's
    // length, and the name's bytes follow four to a word, low byte first. E.g. a 5-byte name needs
    // (5 + 3) / 4 = 2 words, so 4 words in all.
    uint32_t n = 2 + (length + 3) / 4;
    // When the buffer is too small nothing is written, and the returned count tells the caller how
    // many words it needs.
    if (max < n) return n;
    words[0] = uint32_t(t->length) | uint32_t(t->platformFlags) << 16;
    words[1] = length;
    for (uint32_t i = 0; i < (length + 3) / 4; i++) {
        uint32_t w = 0;
        for (uint32_t k = 0; k < 4 && 4 * i + k < length; k++) w |= uint32_t(uint8_t(name[4 * i + k])) << (8 * k);
        words[2 + i] = w;
    }
    return n;
}

// Takes the station's name out of the set it is counted in.
void forgetName(TrainStation *t) {
    LHMap *set = t->nameSet;
    // nameSet is cleared first, so a name is counted out at most once however often this runs.
    t->nameSet = nullptr;
    if (!set || !t->s.d.name) return;
    LHMapEntry *e = lhMapGetEntry(set, t->s.d.name);
    if (!e) return;
    // The entry's count drops by one, and the entry itself is removed when its count is 1.
    if (e->value.i > 1) lhMapSetValue(set, e, value64I(e->value.i - 1));
    else lhMapRemoveEntry(set, e);
}

// Counts the station's (new) name in the running scene's set.
void noteName(TrainStation *t) {
    // forgetName runs first, so calling this twice still counts the name only once.
    forgetName(t);
    if (!t->s.d.name) return;
    LHMap *set = &t->s.scene->stationNames;
    LHMapEntry *e = lhMapValidateEntry(set, nullptr, t->s.d.name);
    lhMapSetValue(set, e, value64I(e->value.i + 1));
    t->nameSet = set;
}

void setName(TrainStation *t, char *name) {
    // Takes ownership of name: the old name is counted out and freed if owned, and the new one is
    // stored as owned and counted in.
    forgetName(t);
    if (t->s.d.nameOwned) ofree(__func__, VORN_SRC, __LINE__, const_cast<char *>(t->s.d.name));
    t->s.d.name = name;
    t->s.d.nameOwned = 1;
    noteName(t);
}

// Whether a structure bears the name. The names tried are an industry's name with a letter
// or a number after it, a form only stations' names take (the other structures bear a
// generated word with their kind's suffix, or a fixed name), so the stations' set answers.
bool nameInUse(const CGVScene *scene, const char *name) { return lhMapContains(&scene->stationNames, name); }

void writeTiles(TrainStation *t, int32_t x, int32_t y, uint32_t count) {
    CGVMap *map = &t->s.scene->map;
    // Tiles the station already owns keep their word and only have their paths invalidated, so an
    // extension may pass a run that overlaps the station; other tiles take the station's word and
    // become owned.
    uint32_t word = cgvTrainStationTileWord(t->platformFlags);
    for (uint32_t i = 0; i < count; i++) {
        int32_t tx = vertical(t) ? x : x + int32_t(i), ty = vertical(t) ? y + int32_t(i) : y;
        if (map->owners[ty][tx] == &t->s) {
            cgvPathsInvalidateTile(&map->paths, tx, ty);
        } else {
            cgvMapSetTile(map, tx, ty, word);
            map->owners[ty][tx] = &t->s;
        }
    }
}

}  // namespace

// Takes ownership of name: each failure path frees it until the station holds it, and it is never
// written to the map before every tile has been checked.
void cgvTrainStationInit(TrainStation *t, CGVScene *scene, int32_t x, int32_t y, uint16_t length, uint16_t flags, CGVIndustry *industry,
                 char *name) {
    bool alongY = (flags & CGV_PLATFORM_VERTICAL) != 0;
    TRY
        if (flags > 7) THROW(EX_BAD_DATA, "Train station flags %u", unsigned(flags));
        requireRunOnMap(&scene->map, x, y, length, alongY);
        // Every tile is checked before anything is written, so a refused station changes
        // nothing.
        requireFree(&scene->map, x, y, length, alongY, nullptr);
    CATCH(EX_ANY)
        if (name) ofree(__func__, VORN_SRC, __LINE__, name);
        RETHROW();
    END_TRY
    CGVScene *sc = scene;
    TRY
        cgvStructureInit(&t->s, scene, x, y, alongY ? 1 : length, alongY ? length : 1, cgvTileHighestCorner(&scene->map, x, y),
                         &KIV_FUNC_cgvTrainStationRead, cgvTrainStationWrite);
    // No record exists yet if cgvStructureInit fails, so only the name is freed.
    CATCH(EX_ANY)
        if (name) ofree(__func__, VORN_SRC, __LINE__, name);
        RETHROW();
    END_TRY
    t->s.d.dispose = stationDisposed;
    TRY
        t->length = length;
        t->platformFlags = flags;
        if (industry) attach(t, industry);
        if (name)
            setName(t, name);
        else
            tsGenName(t);
        // The station now owns the string, so the handler below leaves it to dispose instead of
        // freeing it.
        name = nullptr;
        t->s.flags = CGV_TRAITS_TRAIN_STATION;
        t->s.convert = cgvTrainStationConvert;
        t->s.remove = cgvTrainStationRemove;
        t->s.select = stationSelect;
        t->s.state = stationState;
        writeTiles(t, x, y, length);
        // Plain stations render at CGV_RENDER_STATIONS and high-speed ones half a step lower. The
        // entry is kept because cgvTrainStationConvert must remove it with the same order.
        t->renderEntry = instanceListAdd(&sc->renderList, &t->s.d, stationRender, CGV_RENDER_STATIONS - 0.5 * highSpeedOf(t),
                                         INSTANCE_LIST_AUTO_SEQUENCE);
        // Makes the first render compile the display list.
        t->listDirty = 1;
    CATCH(EX_ANY)
        if (name) ofree(__func__, VORN_SRC, __LINE__, name);
        dispose(&t->s.d);
        RETHROW();
    END_TRY
}


// The low bits hold 1 for horizontal or 2 for vertical, bit 6 holds high-speed and bit 7
// electrified, on top of a constant base. E.g. a vertical, electrified, non-high-speed station
// gives 2 | 0x80 | base.
uint32_t cgvTrainStationTileWord(uint16_t flags) {
    uint32_t segment = (flags & CGV_PLATFORM_VERTICAL) ? 2 : 1;
    return segment | uint32_t((flags & CGV_PLATFORM_HIGH_SPEED) ? 1 : 0) << 6 |
           uint32_t((flags & CGV_PLATFORM_ELECTRIFIED) ? 1 : 0) << 7 | 0x05600000u;
}

TrainStation *cgvTrainStationNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                  uint16_t length, uint16_t platformFlags, CGVIndustry *industry, char *name) {
    // The allocation is tagged with func, file and line, and cgvTrainStationInit owns name from
    // the call on.
    return disposablePoolNewL<TrainStation>(&trainStationPool, func, file, line, [&](TrainStation *t) {
        cgvTrainStationInit(t, scene, x, y, length, platformFlags, industry, name);
    });
}

// Version 0 records carry no name and get a generated one. The flag, map and occupancy checks
// repeat those of init but throw bad data, and the name buffer is freed on every failure until
// construction takes it over.
CGVStructure *cgvTrainStationRead(CGVScene *scene, InputStream *in, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(in);
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(in), y = cgvIOReadI(in);
    uint16_t length = cgvIOReadU16(in), flags = cgvIOReadU16(in);
    char *name = nullptr;
    if (version >= 1) {
        uint32_t n = cgvIOReadU(in);
        if (n > CGV_STATION_NAME_MAX) THROW(EX_BAD_DATA, "Train station name too long: %u", n);
        // One byte more than the name's length, for the terminator.
        name = static_cast<char *>(omalloc(__func__, VORN_SRC, __LINE__, size_t(n) + 1));
        if (!name) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        TRY
            cgvIOReadStrN(in, n, name);
        CATCH(EX_ANY)
            ofree(__func__, VORN_SRC, __LINE__, name);
            RETHROW();
        END_TRY
    }
    TRY
        // A record is outside input: a bad rectangle is bad data, not a broken caller.
        if (flags > 7) THROW(EX_BAD_DATA, "Train station flags %u", unsigned(flags));
        bool alongY = (flags & CGV_PLATFORM_VERTICAL) != 0;
        requireRunOnMap(&scene->map, x, y, length, alongY);
        int32_t ox, oy;
        if (occupied(&scene->map, x, y, length, alongY, nullptr, &ox, &oy))
            THROW(EX_BAD_DATA, "Train station on an occupied tile at %i, %i", ox, oy);
    CATCH(EX_ANY)
        if (name) ofree(__func__, VORN_SRC, __LINE__, name);
        RETHROW();
    END_TRY
    return &cgvTrainStationNewL(__func__, VORN_SRC, __LINE__, scene, x, y, length, flags, industry, name)->s;
}

void cgvTrainStationWrite(CGVStructure *s, OutputStream *out) {
    auto *t = reinterpret_cast<TrainStation *>(s);
    cgvIOWriteU(out, 1);
    cgvIOWriteI(out, s->x);
    cgvIOWriteI(out, s->y);
    cgvIOWriteU16(out, t->length);
    cgvIOWriteU16(out, t->platformFlags);
    // A station without a name writes an empty string, which a reader then takes as its name.
    cgvIOWriteStr(out, s->d.name ? s->d.name : "");
}

// The run must share the station's line (the same y when horizontal, the same x when vertical),
// lie on the map and be free of other owners. The span becomes the union of the old span and the
// run: a horizontal station at x 10 of length 4, extended at x 14 by 3, gets start 10, end 17 and
// length 7.
void cgvTrainStationExtend(TrainStation *t, int32_t x, int32_t y, uint16_t count) {
    bool alongY = vertical(t);
    if ((alongY ? x != t->s.x : y != t->s.y))
        THROW(EX_BAD_DATA, "Train station extension off its axis at %i, %i", x, y);
    requireRunOnMap(&t->s.scene->map, x, y, count, alongY);
    requireFree(&t->s.scene->map, x, y, count, alongY, &t->s);
    int32_t oldStart = alongY ? t->s.y : t->s.x, start = alongY ? y : x;
    int32_t newStart = start < oldStart ? start : oldStart;
    int32_t end = start + count > oldStart + t->length ? start + count : oldStart + t->length;
    // length is a uint16_t, so a span over 65535 tiles is refused before any tile is written.
    if (end - newStart > 0xFFFF) THROW(EX_BAD_DATA, "Train station too long: %i", end - newStart);
    writeTiles(t, x, y, count);
    t->length = uint16_t(end - newStart);
    if (alongY) {
        t->s.y = newStart;
        t->s.height = t->length;
    } else {
        t->s.x = newStart;
        t->s.width = t->length;
    }
    t->listDirty = 1;
}

// Adds one cost per resource into stash, with negative counts for removal. With t null it prices a
// new station; with t it prices a change from the station's current kind to the given one, with
// the track converted over the whole length.
void cgvTrainStationCost(TrainStation *t, uint8_t highSpeed, uint8_t electrified, int32_t buildings,
                         int32_t trackTiles, int32_t platformTiles, int32_t *stash) {
    // Signed building counts feed only the metal terms; the semiconductor, glass, cement and
    // lumber terms use the counts clamped at zero.
    int32_t bPlus = buildings > 0 ? buildings : 0, pPlus = platformTiles > 0 ? platformTiles : 0;
    if (trackTiles > 0) cgvRailCostBuild(stash, trackTiles * 1000, highSpeed, electrified);
    if (trackTiles < 0 && t)
        cgvRailCostRemove(stash, t->s.scene->map.tiles[t->s.y][t->s.x], -trackTiles * 1000);
    if (!t) {
        stash[CGV_RAIL_METAL] += 5000 * buildings;
        if (electrified) stash[CGV_RAIL_SEMICONDUCTORS] += 3000 * bPlus;
        if (highSpeed) {
            stash[CGV_RAIL_GLASS] += 10000 * bPlus;
            stash[CGV_RAIL_CEMENT] += 25000 * (bPlus + pPlus);
        } else {
            stash[CGV_RAIL_LUMBER] += 50000 * bPlus + 25000 * pPlus;
        }
        return;
    }
    cgvRailCostConvert(stash, t->s.scene->map.tiles[t->s.y][t->s.x], t->length * 1000, highSpeed, electrified);
    bool isElectric = electrifiedOf(t), isHigh = highSpeedOf(t);
    // b2 counts one building more when electrification is added and one less when it is taken
    // away.
    int32_t b2 = electrified && !isElectric ? buildings + 1 : !electrified && isElectric ? buildings - 1 : buildings;
    // E.g. making a plain non-electric station electric with buildings 0 gives b2 = 1, so metal
    // 2000 and semiconductors 3000, with no lumber.
    stash[CGV_RAIL_METAL] += 3000 * buildings + 2000 * b2;
    if (electrified) stash[CGV_RAIL_SEMICONDUCTORS] += 3000 * (isElectric ? bPlus : bPlus + 1);
    int32_t L = t->length;
    if (highSpeed && isHigh) {
        stash[CGV_RAIL_GLASS] += 10000 * bPlus;
        stash[CGV_RAIL_CEMENT] += 25000 * (bPlus + pPlus);
    } else if (highSpeed) {
        stash[CGV_RAIL_GLASS] += 10000 * (bPlus + 1);
        stash[CGV_RAIL_CEMENT] += 25000 * (bPlus + 1 + pPlus + L);
    } else if (isHigh) {
        stash[CGV_RAIL_LUMBER] += 50000 * (bPlus + 1) + 25000 * (pPlus + L);
    } else {
        stash[CGV_RAIL_LUMBER] += 50000 * bPlus + 25000 * pPlus;
    }
}

int32_t cgvTrainStationRemove(CGVStructure *s, int32_t *stash) {
    auto *t = reinterpret_cast<TrainStation *>(s);
    // A train anywhere on the station returns 2 in either mode.
    if (trainOnRect(&t->s.scene->map, rectOf(t))) return 2;
    // With a stash it only prices a full removal, as one building and every track and platform
    // tile, all negative.
    if (stash) {
        cgvTrainStationCost(t, highSpeedOf(t), electrifiedOf(t), -1, -t->length, -t->length, stash);
        return 0;
    }
    dispose(&s->d);
    return 0;
}

void cgvTrainStationConvert(CGVStructure *s, int32_t, int32_t, uint8_t highSpeed, uint8_t electrified,
                            int32_t *stash) {
    auto *t = reinterpret_cast<TrainStation *>(s);
    // Normalised to 0 or 1 so they compare with highSpeedOf and electrifiedOf and fit one bit when
    // shifted.
    highSpeed = highSpeed ? 1 : 0;
    electrified = electrified ? 1 : 0;
    // Nothing happens when both bits already match. A stash only receives the price, and a change
    // of only electrification leaves the render list alone.
    if (highSpeed == highSpeedOf(t)) {
        if (electrified == electrifiedOf(t)) return;
        if (stash) {
            cgvTrainStationCost(t, highSpeed, electrified, 0, 0, 0, stash);
            return;
        }
    } else {
        if (stash) {
            cgvTrainStationCost(t, highSpeed, electrified, 0, 0, 0, stash);
            return;
        }
        CGVScene *sc = s->scene;
        // The old entry is removed with the order it was added under; the new entry takes the
        // other slot.
        instanceListRemove(&sc->renderList, &t->s.d, stationRender, CGV_RENDER_STATIONS - 0.5 * highSpeedOf(t), t->renderEntry);
        t->renderEntry =
            instanceListAdd(&sc->renderList, &t->s.d, stationRender, CGV_RENDER_STATIONS - 0.5 * highSpeed, INSTANCE_LIST_AUTO_SEQUENCE);
        t->listDirty = 1;
    }
    // The flags keep the axis bit, with high-speed at bit 1 and electrification at bit 2. Each
    // tile keeps its word except bits 6 and 7, the places cgvTrainStationTileWord uses for the
    // same two properties.
    t->platformFlags = uint16_t((t->platformFlags & CGV_PLATFORM_VERTICAL) | highSpeed << 1 | electrified << 2);
    CGVMap *map = &t->s.scene->map;
    for (int32_t y = t->s.y; y < t->s.y + t->s.height; y++)
        for (int32_t x = t->s.x; x < t->s.x + t->s.width; x++)
            cgvMapSetTile(map, x, y, (map->tiles[y][x] & ~0xC0u) | uint32_t(highSpeed) << 6 | uint32_t(electrified) << 7);
}

// An area covering the whole station removes it, an area missing it does nothing, and a partial
// overlap cuts the station from the end nearer the overlap, through the overlap. A train on the
// part to go blocks the change, and a stash only receives the price.
int32_t cgvTrainStationRemoveArea(TrainStation *t, const CGVRect *a, int8_t biasX, int8_t biasY, int32_t *stash) {
    const int32_t SX = t->s.x, SY = t->s.y, SW = t->s.width, SH = t->s.height, SXE = SX + SW, SYE = SY + SH;
    CGVRect whole = rectOf(t);
    if (a->x <= SX && a->y <= SY && int64_t(a->x) + a->width >= SXE && int64_t(a->y) + a->height >= SYE) {
        if (trainOnRect(&t->s.scene->map, whole)) return CGV_TS_AREA_BLOCKED;
        if (stash)
            cgvTrainStationCost(t, highSpeedOf(t), electrifiedOf(t), -1, -1, -1, stash);
        else
            dispose(&t->s.d);
        return CGV_TS_AREA_REMOVED;
    }
    // The overlap is clamped in 64 bits so a large area can't wrap.
    int64_t cx0 = a->x > SX ? a->x : SX, cy0 = a->y > SY ? a->y : SY;
    int64_t cx1 = int64_t(a->x) + a->width < SXE ? int64_t(a->x) + a->width : SXE;
    int64_t cy1 = int64_t(a->y) + a->height < SYE ? int64_t(a->y) + a->height : SYE;
    if (cx1 - cx0 < 1 || cy1 - cy0 < 1) return CGV_TS_AREA_NOTHING;
    CGVRect cut = whole;
    bool nearEnd;
    if (!vertical(t)) {
        int32_t ax = int32_t(cx0), cw = int32_t(cx1 - cx0);
        // The test compares four times the overlap's centre plus biasX with four times the
        // station's centre; biasX below -1 forces the low end and 2 or more the high end. E.g. SX
        // 10, SXE 18, overlap at 11 of width 2, bias 0: 48 <= 56, so tiles 10..12 go and the
        // station starts at 13.
        nearEnd = biasX < -1 || (biasX < 2 && int64_t(biasX) + 4 * int64_t(ax) + 2 * cw <= 2 * (int64_t(SX) + SXE));
        cut.x = nearEnd ? SX : ax;
        cut.width = nearEnd ? ax + cw - SX : SXE - ax;
    } else {
        int32_t ay = int32_t(cy0), ch = int32_t(cy1 - cy0);
        // The vertical test uses halved integer centres and adds biasY to the overlap's side.
        nearEnd = !(SY + SH / 2 < ay + ch / 2 + biasY);
        cut.y = nearEnd ? SY : ay;
        cut.height = nearEnd ? ay + ch - SY : SYE - ay;
    }
    if (trainOnRect(&t->s.scene->map, cut)) return CGV_TS_AREA_BLOCKED;
    int32_t removed = vertical(t) ? cut.height : cut.width;
    if (stash) {
        cgvTrainStationCost(t, highSpeedOf(t), electrifiedOf(t), 0, -removed, -removed, stash);
        return CGV_TS_AREA_SHORTENED;
    }
    CGVMap *map = &t->s.scene->map;
    // The cut tiles are cleared with word 0 and no owner; the remaining tiles only have their
    // paths invalidated below.
    cgvMapSetArea(map, cut.x, cut.y, cut.width, cut.height, 0, nullptr);
    t->length = uint16_t(t->length - removed);
    if (vertical(t)) {
        if (nearEnd) t->s.y += removed;
        t->s.height = t->length;
    } else {
        if (nearEnd) t->s.x += removed;
        t->s.width = t->length;
    }
    for (int32_t y = t->s.y; y < t->s.y + t->s.height; y++)
        for (int32_t x = t->s.x; x < t->s.x + t->s.width; x++) cgvPathsInvalidateTile(&map->paths, x, y);
    CGVIndustry *industry = t->s.industry;
    if (industry) {
        CGVRect now = rectOf(t);
        // A station left out of range of its industry's owner is disconnected and renamed; only
        // the local client shows the effect.
        if (tsConnectCheck(&now, industry->owner) != 0) {
            if (cgvNetActionLocal && industry->owner)
                cgvStructureWindowServices.connectEffect(t->s.groundHeight, &whole, industry->owner, true, 0);
            detach(t);
            tsGenName(t);
        }
    }
    t->listDirty = 1;
    return CGV_TS_AREA_SHORTENED;
}

// Returns 1 when the target has no industry, 0 when a tile in the rectangle grown by stationRange
// (clamped to the map) belongs to a structure of the same industry within that distance, and 2
// otherwise. tsConnectErrorText gives the text for codes 1 and 2.
uint32_t tsConnectCheck(const CGVRect *r, CGVStructure *structure) {
    if (!structure || !(structure->flags & CGV_STRUCT_HAS_INDUSTRY)) return 1;
    CGVScene *sc = structure->scene;
    const CGVMap *map = &sc->map;
    int64_t rng = sc->state.stationRange;
    int64_t y0 = r->y - rng < 0 ? 0 : r->y - rng, x0 = r->x - rng < 0 ? 0 : r->x - rng;
    int64_t y1 = int64_t(r->y) + r->height + rng, x1 = int64_t(r->x) + r->width + rng;
    if (y1 > map->height) y1 = map->height;
    if (x1 > map->width) x1 = map->width;
    for (int64_t y = y0; y < y1; y++)
        for (int64_t x = x0; x < x1; x++) {
            CGVStructure *o = map->owners[y][x];
            if (!o || !(o->flags & CGV_STRUCT_HAS_INDUSTRY) || o->industry != structure->industry) continue;
            if (cgvRectsWithinDistance(o->x, o->y, o->width, o->height, r->x, r->y, r->width, r->height,
                                       uint32_t(rng)))
                return 0;
        }
    return 2;
}

const char *tsConnectErrorText(const CGVScene *scene, uint32_t code, char *buffer, size_t size) {
    // Only code 2 writes into buffer; the other codes return fixed text and leave it untouched.
    if (code == 1) return "Can only connect to a building which produces, consumes or stores resources";
    if (code == 2) {
        std::snprintf(buffer, size, "Can only connect to a building inside a range of %u tiles",
                      unsigned(scene->state.stationRange));
        return buffer;
    }
    return "Cannot connect to that building";
}

// The old name is dropped (and freed if owned) before choosing, so the station may get the same
// name back. Without an owned industry it gets a generated name; with one it takes the first free
// name among the owner's name plus a LETTERS entry, then plus a number.
void tsGenName(TrainStation *t) {
    forgetName(t);
    if (t->s.d.nameOwned) {
        ofree(__func__, VORN_SRC, __LINE__, const_cast<char *>(t->s.d.name));
        t->s.d.nameOwned = 0;
    }
    t->s.d.name = DISPOSABLE_DEFAULT_NAME;
    CGVIndustry *industry = t->s.industry;
    if (!industry || !industry->owner) {
        cgvStructureNameGenN(&t->s, cgvStationNames, 5, SUFFIXES);
        noteName(t);
        return;
    }
    const char *base = industry->owner->d.name ? industry->owner->d.name : "";
    // 13 bytes hold a space, up to ten digits and the terminator, more than any LETTERS entry
    // needs.
    size_t size = std::strlen(base) + 13;
    char *candidate = static_cast<char *>(omalloc(__func__, VORN_SRC, __LINE__, size));
    if (!candidate) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    for (uint32_t i = 0;; i++) {
        if (i < 31)
            std::snprintf(candidate, size, "%s %s", base, LETTERS[i]);
        else
            std::snprintf(candidate, size, "%s %u", base, i);
        if (!nameInUse(t->s.scene, candidate)) break;
    }
    setName(t, candidate);
}

void netTSDisconnect(CGVScene *scene, NetTSDisconnect *record) {
    auto *s = static_cast<CGVStructure *>(cgvStructureByID(scene, record->station));
    // Only an exact train-station trait value is accepted.
    if (s->flags != CGV_TRAITS_TRAIN_STATION) {
        cgvRefuseAction(nullptr, "Train station disconnect for wrong structure type: %s\n", s->d.name);
        return;
    }
    auto *t = reinterpret_cast<TrainStation *>(s);
    CGVIndustry *industry = s->industry;
    // Ignored for an unconnected station or while the connection feature lock is set.
    if (!industry || (scene->state.featureLock & CGV_LOCK_STATION_CONNECTION)) return;
    if (cgvNetActionLocal && industry->owner) {
        CGVRect r = rectOf(t);
        cgvStructureWindowServices.connectEffect(s->groundHeight, &r, industry->owner, true, 4);
    }
    // The station is detached before it is renamed, so tsGenName falls back to a generated name.
    detach(t);
    tsGenName(t);
}

void netTSReconnect(CGVScene *scene, NetTSReconnect *record) {
    auto *s = static_cast<CGVStructure *>(cgvStructureByID(scene, record->station));
    if (s->flags != CGV_TRAITS_TRAIN_STATION) {
        cgvRefuseAction(nullptr, "Train station reconnect for wrong structure type: %s\n", s->d.name);
        return;
    }
    auto *target = static_cast<CGVStructure *>(cgvStructureByID(scene, record->target));
    auto *t = reinterpret_cast<TrainStation *>(s);
    // Unlike the disconnection, the reconnection runs whatever the feature lock: the lock
    // disables the window's buttons, and an action issued before it was set still lands.
    CGVRect r = rectOf(t);
    // If the check fails, only the local client shows why, and the station keeps its old
    // connection.
    uint32_t code = tsConnectCheck(&r, target);
    if (code != 0) {
        if (cgvNetActionLocal) connectError(scene, code);
        return;
    }
    // The old link is dropped first, so stationCount moves between the industries and stays the
    // same when both are one industry.
    detach(t);
    // The effect runs from the newly served structure to the station.
    if (cgvNetActionLocal) cgvStructureWindowServices.connectEffect(s->groundHeight, &r, target, false, 4);
    attach(t, target->industry);
    tsGenName(t);
}

// ---------------------------------------------------------------- drawing

namespace {

void drawStation(TrainStation *t) {
    bool hs = highSpeedOf(t);
    // High-speed stations use one set of three models and the others the wooden set.
    Model *arch = hs ? &models.structures.trainPlatformArch : &models.structures.trainPlatformArchWooden;
    Model *platform = hs ? &models.structures.trainPlatform : &models.structures.trainPlatformWooden;
    Model *building = hs ? &models.structures.trainStation : &models.structures.trainStationWooden;
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_ALPHA_TEST);
    glColor4f(0.75f, 0.75f, 0.75f, 1);
    glPushMatrix();
    // Drawing starts at the centre of the first tile along local x and is turned 90 degrees for
    // vertical stations.
    glTranslatef(float(t->s.x) + 0.5f, float(t->s.y) + 0.5f, t->s.groundHeight * 0.25f);
    if (vertical(t)) glRotatef(90.0f, 0, 0, 1);
    // A mirrored arch closes the first tile, but only when the station is longer than one tile.
    if (t->length > 1) {
        glPushMatrix();
        glScalef(-1, -1, 1);
        modelVBORender(arch);
        glPopMatrix();
    }
    glPushMatrix();
    // An arch at the last tile, then one platform per tile, stepping back toward the first.
    glTranslatef(float(t->length - 1), 0, 0);
    modelVBORender(arch);
    for (int32_t i = t->length - 1; i >= 0; i--) {
        modelVBORender(platform);
        glTranslatef(-1, 0, 0);
    }
    glPopMatrix();
    // The building stands over the middle tile, (length - 1) / 2 rounded down, e.g. tile 1 for a
    // station of length 4.
    glTranslatef(float((t->length - 1) / 2), 0, 0);
    modelVBORender(building);
    glPopMatrix();
    glEnable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
}

}  // namespace

void stationRender(void *instance) {
    auto *t = static_cast<TrainStation *>(instance);
    // Nothing is drawn without the VBO extension, without the high-speed station model loaded, or
    // when the station is out of view.
    if (!vboExtLoaded() || !models.structures.trainStation.ovo) return;
    if (!cgvStructureVisible(t->s.scene, t->s.x, t->s.y, t->s.width, t->s.height, t->s.groundHeight, 0.66)) return;
    texBind(highSpeedOf(t) ? &tex.structures.trainStation : &tex.structures.trainStationWooden);
    // The display list is compiled on first use, after changes flagged by listDirty, and whenever
    // textureGeneration has moved; otherwise it is replayed.
    if (!t->displayList) {
        t->displayList = glGenLists(1);
        t->listDirty = 1;
    }
    // glGenLists returns 0 on failure; the station is then drawn directly on every frame.
    if (!t->displayList) {
        drawStation(t);
        return;
    }
    // The models bind their materials' textures inside the list: textures loaded anew (F3)
    // have new names, and the list is compiled again with them.
    if (!t->listDirty && t->listTextures == textureGeneration) {
        glCallList(t->displayList);
        return;
    }
    glNewList(t->displayList, GL_COMPILE_AND_EXECUTE);
    drawStation(t);
    glEndList();
    t->listDirty = 0;
    t->listTextures = textureGeneration;
}

#include "src/structures/TrainStation.kiv"
