#pragma once
// The world map: a grid of square tiles whose corners carry heights, one 32-bit tile word
// and one owner structure per tile, the deposits, the trains, per-row and per-column lists
// of tunnel and bridge portals, and the render state that mirrors the terrain in chunks of
// 16 x 16 tiles. The scene embeds exactly one map.
//
// Coordinates: x grows east (column), y grows south (row). Tile (x, y) has the corners
// (x, y) north-west, (x+1, y) north-east, (x, y+1) south-west and (x+1, y+1) south-east; a
// map of W x H tiles has (W+1) x (H+1) corners. Heights are bytes, one step a quarter tile.
//
// Tile word, little-endian bytes:
//   byte 0: track segments (bit 0 west-east, 1 north-south, 2 north-west, 3 north-east,
//           4 south-west, 5 south-east), bit 6 high-speed, bit 7 electrified; other ground
//           codes keep their own state here;
//   byte 1: the track's signal bits; on a ramp (ground 'h') bit 0 is 1 when the low end is
//           the east or south end;
//   byte 2: ground code: 0 nothing, 0x80 plain ground, bit 0x20 track ('a', 'h', ...),
//           bit 0x10 ground painted by the owner structure;
//   byte 3: flags (CGV_TILE_*).
#include <cstdint>
#include <cstring>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/PList.h"
#include "src/GL/VBOModelBuilder.h"
#include "src/Paths.h"
#include "src/tiles/TileLayers.h"

struct Sprite;
struct CGVMap;
struct CGVScene;
struct CGVStructure;
struct Portal;
struct CGVView;
struct CGVCursor;

// ---------------------------------------------------------------- deposit types

struct KivValue_DepositType {
    KivEnumValue head;
    uint32_t color;           // ARGB of the map's marker
    const char *displayName;
    const Sprite *icon;       // an element of the sprite set's icons.deposits
};

KIV() typedef enum {
    DEPOSIT_TYPE_ORE = 0 KIV_COLS(0xFFC1AAAAu, "Ore", &spr.icons.deposits[0]),
    DEPOSIT_TYPE_MINERAL = 1 KIV_COLS(0xFFADB7C7u, "Minerals", &spr.icons.deposits[1]),
    DEPOSIT_TYPE_OIL = 2 KIV_COLS(0xFF969696u, "Crude Oil", &spr.icons.deposits[2]),
    DEPOSIT_TYPE_GEOTHERMAL = 3 KIV_COLS(0xFFD18231u, "Geothermal Energy", &spr.icons.deposits[3]),
} DepositType;
KIV_DECLARE_ENUM_COLUMNS(DepositType);

enum : uint32_t { DEPOSIT_TYPE_COUNT = 4 };

// One deposit: 16 bytes as the map file stores them; the last 8 bytes are kept and saved
// unchanged.
struct CGVDeposit {
    uint16_t x, y;
    uint32_t type;
    uint8_t extra[8];
};
static_assert(sizeof(CGVDeposit) == 16, "deposits are saved as they lie in memory");

// The total a deposit has given up (its last 8 bytes, little-endian), and setting it. Inline:
// every mine asks it every step.
inline uint64_t cgvDepositExtracted(const CGVDeposit *deposit) {
    uint64_t total = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&total, deposit->extra, sizeof total);
#else
    for (int i = 7; i >= 0; i--) total = total << 8 | deposit->extra[i];
#endif
    return total;
}
inline void cgvDepositSetExtracted(CGVDeposit *deposit, uint64_t total) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(deposit->extra, &total, sizeof total);
#else
    for (int i = 0; i < 8; i++) deposit->extra[i] = uint8_t(total >> (8 * i));
#endif
}
// The first deposit of the type whose tile lies in the rectangle, or -1.
int64_t cgvDepositFind(const CGVMap *map, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t type);
// While on, cgvDepositFind answers for this map on this thread from a copy of its deposits'
// places sorted by type, row and column, made when it is turned on: a load reading its
// mines, each of which looks for its deposit, turns it on once the deposits are read and
// off before anything changes them. Without memory for the copy it simply searches them all.
void cgvDepositIndexUse(const CGVMap *map, bool on);

// ---------------------------------------------------------------- the record

enum : uint32_t {
    CGV_TILE_LEVEL_BUILDING = 0x01,  // a building whose ground must stay level
    CGV_TILE_LOCKED = 0x02,          // the land under the tile may not change
    CGV_TILE_DARKEN_CORNERS = 0x04,  // corners darkened to 7/8
    CGV_TILE_SHADOW = 0x08,          // the tile's own ground at 3/4
    CGV_TILE_BARE_EARTH = 0x10,      // corners take the bare-earth shade
    CGV_TILE_NO_GROUND = 0x40,       // a structure draws the ground itself
    CGV_TILE_CLEAR_ON_LANDSCAPE = 0x80,
};

enum : uint32_t {
    CGV_CHUNK_DIRTY_GROUND = 1,
    CGV_CHUNK_DIRTY_LAYERS = 2,
    CGV_CHUNK_VISIBLE = 4,
};

enum : uint8_t {
    CGV_GROUND_PLAIN = 0x80,
    CGV_GROUND_TRACK = 0x20,        // bit of every track ground
    CGV_GROUND_STRUCTURE = 0x10,    // bit of grounds the owner paints
    CGV_GROUND_DEPOT_GATE = 0x08,   // bit of a depot's gate tiles (the depot is the owner)
    CGV_GROUND_PLATFORM = 0x60,     // a station's platform track
    CGV_GROUND_PORTAL_MOUTH = 0x62, // a tunnel's or bridge's end
    CGV_GROUND_TRACK_PLAIN = 'a',
    CGV_GROUND_TRACK_RAMP = 'h',
};

// Largest map in tiles: a configuration allows at most 16384 corner points a side.
enum : uint32_t { CGV_MAP_MAX_SIZE = 16383 };

// One entry of the landscaping undo log.
struct CGVLandscapeUndo {
    uint16_t x, y;
    uint8_t height;
};

struct CGVVegetationEntry {
    int16_t x, y;
};

struct CGVMap {
    Disposable d;               // "CGVMap"
    CGVScene *scene;            // the world it belongs to; null for a map built alone
    uint32_t colors[5];         // ground colour of height bands 0..3, then bare earth
    uint32_t shades[5];         // the colours the ground mesh uses
    uint8_t fertility[4];       // per height band, out of 128
    uint16_t width, height;     // tiles
    uint8_t seaLevel;
    uint8_t **heights;          // height + 1 rows of width + 1 bytes, rows contiguous
    uint32_t **tiles;           // height rows of width words, rows contiguous
    CGVStructure ***owners;     // height rows of width owners
    uint32_t chunkCols, chunkRows, chunkCount;
    VBOModelBuilder **chunkGround;  // chunkRows rows of chunkCols builders
    VBOModelBuilder *westWalls;     // one per chunk row
    VBOModelBuilder *southWalls;    // one per chunk column
    uint8_t **chunkDirty;           // chunkRows rows of chunkCols CGV_CHUNK_* bits
    CGVPaths paths;             // the reservation grid
    PList landscapeUndo;        // CGVLandscapeUndo, empty between landscaping operations
    PList vegetationList;       // CGVVegetationEntry
    uint32_t noiseCounter;      // position in vegetation growth's noise sequence
    AList trains;
    AList *rowPortals;          // one list per tile row
    AList *colPortals;          // one list per tile column
    PList deposits;             // CGVDeposit
    uint64_t seed;
    CGVTileLayers tileLayers;   // the decorations on the terrain, per chunk
    // The signals whose light timer runs (CGVSignal *, in no particular order), counted down
    // by one step entry on the scene's step list, placed with the map's first signal
    // (src/structures/Signal.h): a signal at rest costs no step. Never saved or hashed: the
    // timers are, and a loaded signal with its timer running joins the list again.
    PList litSignals;
    uint8_t signalsTicking;     // the step entry is on the step list
    // Counts the writes that may change what a train reads of the track under it: every tile
    // word change of the track bit, or of the electrified or high-speed bit of a track tile,
    // and every load of the tiles. The
    // trains' speed step keeps what it found under a standing train until this moves. Never
    // saved or hashed.
    uint32_t trackEdits;
    // One bit a tile, set exactly while its ground code is plain ground's (0x80, a tree's),
    // ordered the way the vegetation sweeps: the tiles of one sweep position (x % 16,
    // y % 16) lie together, row by row, so a step's sweep reads a few hundred bytes here
    // instead of a line of the tiles for every tile it visits. Kept by cgvMapSetTile and by
    // every writer of whole maps (the planting, the load); code that writes tile words itself
    // calls cgvMapTreeBitsRebuild. Never saved or hashed.
    uint64_t *treeBits;
    uint32_t treeBitsStride;    // words a sweep position's bits take
};

// Slope class of a tile from its corners NW, NE, SW, SE (0..19).
uint8_t cgvTileSlope(uint8_t nw, uint8_t ne, uint8_t sw, uint8_t se);

// One tile's corners and slope class.
struct TileCorners {
    int16_t x, y;
    uint8_t nw, ne, sw, se;
    uint8_t slope;
};

// Per slope class: 0 splits the tile along NW-SE, non-zero along NE-SW.
extern const uint8_t diagonalTable[20];
// Per slope class: the normals (nx, ny, nz) of the first and second triangle.
extern int8_t firstNormals[20][3];
extern int8_t secondNormals[20][3];

// Fills firstNormals and secondNormals; run once at start-up.
KIV(autoload) void cgvMapTablesInit(Disposable *mainDisp);

// Makes a builder of ground vertices (groundLayout in Map.cpp) with room for room of them: the
// map's walls, and a chunk's ground at its first build (cgvMapBuildChunkGround).
void cgvMapGroundBuilderInit(VBOModelBuilder *b, PrimitiveType mode, uint32_t room);

// Builds an empty map of width x height tiles, bound to the scene's disposal and
// registered on its lists. Raises 0x80000000 "Out of memory" when a block cannot be had
// (the map is then left disposed).
void cgvMapInit0(CGVMap *map, CGVScene *scene, uint16_t width, uint16_t height);
// The same, leaving the bytes of the heights and the tiles as the allocator gave them: for a
// caller that writes every one of them before anything reads them (a load), or clears them
// when it cannot.
void cgvMapInitUnfilled(CGVMap *map, CGVScene *scene, uint16_t width, uint16_t height);
// The same without a scene: no disposal binding and no callbacks. Tests and benchmarks
// build maps this way; dispose(&map->d) releases it.
void cgvMapInitAlone(CGVMap *map, uint16_t width, uint16_t height);
void cgvMapDispose(Disposable *d);
// The callbacks a map in a scene registers besides its step: the world render
// (CGV_RENDER_MAP_LIGHT, CGV_RENDER_MAP, CGV_RENDER_MAP_TRANSLUCENT) and the overlay
// (CGV_OVERLAY_DEPOSITS). The map's renderer defines them (src/MapRender.cpp).
void cgvMapRenderBack(void *map);
void cgvMapRender(void *map);
void cgvMapRenderFront(void *map);
void cgvMapPaint(void *map);
// Asks the system to back a large block of the world (the map's tables, the booking grid,
// the search stamps) with huge pages where it can: a large world then costs a few page
// faults to load instead of thousands, and its random reads miss the address cache less.
// Changes no content; a no-op where the system has no such advice.
void cgvMapAdviseLarge(void *block, size_t bytes);

// colour non-zero: shades = colors; zero: grey shades of the same lightness. Marks every
// chunk's ground dirty.
void cgvMapUpdateColors(CGVMap *map, int colour);
// The height band of a corner height: (height - sea level + 10) / 10, at most 3. The
// subtraction is unsigned: a height more than 10 below the sea falls in band 3. Inline: the
// vegetation asks it for every tree it tends.
inline uint32_t cgvMapHeightBand(const CGVMap *map, uint8_t height) {
    uint32_t band = (uint32_t(height) - map->seaLevel + 10) / 10;
    return band < 3 ? band : 3;
}
uint8_t cgvMapCornerHeight(const CGVMap *map, int32_t x, int32_t y);
float cgvMapHeightAt(const CGVMap *map, float x, float y);
void cgvMapTileCorners(const CGVMap *map, TileCorners *corners);

// Marks dirty bits on every chunk.
void cgvMapMarkAllDirty(CGVMap *map, uint8_t bits);

// The weather as the map reads it (rain, wind, sun: 0..1000).
uint32_t cgvMapRain();
uint32_t cgvMapWind();
uint32_t cgvMapSun();

// The per-step callback (vegetation growth and the tree sway join here).
void cgvMapStep(void *map);

// ---------------------------------------------------------------- editing

// The tree bits of tile (x, y) on the map: the word and the bit inside it.
inline size_t cgvMapTreeBitIndex(const CGVMap *map, int32_t x, int32_t y) {
    size_t cols = (size_t(map->width) + 15) / 16;
    size_t position = size_t(y & 15) * 16 + size_t(x & 15);
    return position * map->treeBitsStride * 64 + size_t(y >> 4) * cols + size_t(x >> 4);
}
inline bool cgvMapTreeBit(const CGVMap *map, int32_t x, int32_t y) {
    size_t i = cgvMapTreeBitIndex(map, x, y);
    return (map->treeBits[i >> 6] >> (i & 63)) & 1;
}
// Sets every tree bit from the tile words.
void cgvMapTreeBitsRebuild(CGVMap *map);

// 0 for a tile outside the map (nothing happens), else 1.
int cgvMapSetTile(CGVMap *map, int32_t x, int32_t y, uint32_t word);
void cgvMapSetArea(CGVMap *map, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t word, CGVStructure *owner);

enum : int32_t {
    CGV_LANDSCAPE_OK = 0,
    CGV_LANDSCAPE_NOTHING = 1,
    CGV_LANDSCAPE_OUTSIDE = 2,
    CGV_LANDSCAPE_TOO_LOW = 3,
    CGV_LANDSCAPE_TOO_HIGH = 4,
    CGV_LANDSCAPE_RAILROAD = 5,
    CGV_LANDSCAPE_BUILDING = 6,
    CGV_LANDSCAPE_LOCKED = 7,
    CGV_LANDSCAPE_BRIDGE = 8,
    CGV_LANDSCAPE_TUNNEL = 9,
    CGV_LANDSCAPE_EXPLOSIVES = 10,
};
enum : int32_t {
    CGV_LANDSCAPE_CHECK = 0,  // compute the cost, change nothing
    CGV_LANDSCAPE_PAY = 2,    // apply and pay with the Train Core's Explosives
    CGV_LANDSCAPE_FREE = 1,   // any other mode: apply without paying
};

// Moves every corner of the rectangle (x0, y0)-(x1, y1) to target, smoothing the
// surroundings. The cost, in thousandths of Explosives, is 64-bit so that no rectangle of
// a legal map can overflow it. In CGV_LANDSCAPE_PAY mode the scene's Train Core pays and the
// scene's tally counts the steps (the map may be one built alone).
int32_t cgvMapLandscape(CGVScene *scene, CGVMap *map, int32_t *outX, int32_t *outY, int64_t *cost, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1, int32_t target, int32_t mode);
int32_t cgvMapLandscapeCheckCorner(CGVMap *map, int32_t *outX, int32_t *outY, int32_t x, int32_t y, int32_t height);
int32_t cgvMapLandscapeCheckTile(CGVMap *map, int32_t tx, int32_t ty, int32_t cx, int32_t cy, int32_t height);
const char *cgvLandscapeMessage(int32_t direction, int32_t code);

void cgvMapAddPortal(CGVMap *map, Portal *portal);
void cgvMapRemovePortal(Listener *key, void *portal, int arg);

// ---------------------------------------------------------------- picking and outlines

// The map position under a point of a view (GUI units, the view's own coordinates), by
// walking the view ray over the height field. A miss gives x = y = INT32_MIN and zero
// fractions; a hit beyond the edge (corners continue outward) names a tile outside the map.
void cgvMapPick(const CGVMap *map, CGVCursor *cursor, const CGVView *view, float px, float py);
// Outlines tile (x, y) on the terrain with the stippled cursor line in the current colour.
void cgvMapDrawStippleCur(const CGVMap *map, int32_t x, int32_t y);
// Immediate-mode tile surfaces for tool previews; z is the raw height byte.
void cgvMapDrawTile(const CGVMap *map, int32_t x, int32_t y);
void cgvMapDrawTileRect(const CGVMap *map, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
