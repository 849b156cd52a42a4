#pragma once
// Prefix legend: th... = town hall.
// The town: one town hall per game, placed when the game starts, and the houses it builds
// around itself from the building materials delivered to its industry. The hall and every
// house share that industry; houses raise its power draw and its Food, Goods and Waste
// capacities. Unfed, unpowered or waste-swamped houses make the citizens angry, full anger
// turns into stigma, and at every cycle's end the town pays reputation for its size, its
// variety of houses and the Goods it was given.
//
// Everything that peers must agree on is drawn from the hall's own saved 48-bit generator.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct Model;

// ---------------------------------------------------------------- house types

// The cost of one house of the type, in thousandths, taken from the town's stock.
struct KivValue_HouseType {
    KivEnumValue head;
    int32_t glass, cement, metal, lumber;
};

// Seven material mixes (Glass with Cement, Metal, Wood or a mix of them), two models each.
KIV() typedef enum {
    HOUSE_TYPE_GC0 = 0 KIV_COLS(1000, 10000, 0, 0),
    HOUSE_TYPE_GC1 = 1 KIV_COLS(1000, 10000, 0, 0),
    HOUSE_TYPE_GM0 = 2 KIV_COLS(1000, 0, 10000, 0),
    HOUSE_TYPE_GM1 = 3 KIV_COLS(1000, 0, 10000, 0),
    HOUSE_TYPE_GW0 = 4 KIV_COLS(1000, 0, 0, 20000),
    HOUSE_TYPE_GW1 = 5 KIV_COLS(1000, 0, 0, 20000),
    HOUSE_TYPE_GCW0 = 6 KIV_COLS(1000, 2500, 0, 15000),
    HOUSE_TYPE_GCW1 = 7 KIV_COLS(1000, 2500, 0, 15000),
    HOUSE_TYPE_GCM0 = 8 KIV_COLS(1000, 5000, 5000, 0),
    HOUSE_TYPE_GCM1 = 9 KIV_COLS(1000, 5000, 5000, 0),
    HOUSE_TYPE_GMW0 = 10 KIV_COLS(1000, 0, 2500, 15000),
    HOUSE_TYPE_GMW1 = 11 KIV_COLS(1000, 0, 2500, 15000),
    HOUSE_TYPE_GCMW0 = 12 KIV_COLS(1000, 2500, 2500, 10000),
    HOUSE_TYPE_GCMW1 = 13 KIV_COLS(1000, 2500, 2500, 10000),
} HouseType;
KIV_DECLARE_ENUM_COLUMNS(HouseType);

enum : uint32_t { CGV_HOUSE_TYPE_COUNT = 14 };

// The cost of a house type as a full stash (all other goods 0). Raises 0xF00 "Bad house type
// %u" for a type that does not exist.
void cgvHouseTypeCost(uint32_t type, CGVStash cost);

// ---------------------------------------------------------------- records

struct CGVTownHall {
    CGVStructure s;
    uint64_t randomState;       // the town's generator, below 2^48
    uint64_t randomMultiplier;  // 0x5DEECE66D in a new town
    uint64_t randomAddend;      // 11 in a new town
    uint32_t houseTimer;        // steps until the next attempt to build a house
    uint32_t ring;              // ring around the hall the next attempt searches, 1..100
    uint32_t anger;             // CGV_TOWN_FULL_ANGER is 100 %
    uint16_t messageCooldown;   // steps without a further anger message
    uint8_t maxAngerPercent;    // the largest anger percentage shown so far
    uint64_t cumulativeAnger;   // all anger ever added
};

struct CGVHouse {
    CGVStructure s;
    uint32_t type;              // HouseType, 0..13
    uint32_t colorVariant;      // 0..3
    uint32_t rotation;          // 0..3 quarter turns
    uint32_t displayLists;      // model and billboard lists; 0 until the house is first drawn
};

enum : uint32_t {
    CGV_TOWN_FULL_ANGER = 0x400000,
    CGV_TOWN_DEMOLITION_ANGER = 0x40000,
    CGV_TOWN_RING_MAX = 100,
    CGV_TOWN_HOUSE_WATTS = 30000,
    CGV_TOWN_ROAD_WORD = 0x820000,   // ground byte 0x82, no track, no flags
    CGV_TOWN_HALL_WORD = 0x1D00000,  // + (quarter << 8)
    CGV_HOUSE_WORD = 0x9C00000,
};
enum : uint8_t { CGV_GROUND_TOWN_ROAD = 0x82 };

// Transient counter names of the town industry.
#define CGV_HOUSE_COUNT "houseCount"
#define CGV_HOUSE_DIVERSITY "houseDiversity"

// ---------------------------------------------------------------- town hall

// Builds the hall at (x, y) with the generator words and the town industry (which it owns),
// stores it as the scene's town hall and marks its tiles. No paving: the spawn functions pave.
CGVTownHall *townHallNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, uint64_t randomState,
                          uint64_t randomMultiplier, uint64_t randomAddend, CGVIndustry *industry);
// New game, random site: the block of least cost (far from the border, structures, water and
// slopes), the k-th of them by the seed's generator. Raises 0x1 "No eligible town cells".
CGVTownHall *townHallSpawn(CGVScene *scene, uint64_t seed);
// New game, fixed site. Raises 0x1 "At %i, %i: Building overlaps with %s" or "At %i, %i:
// Unsuitable terrain". The caller keeps 0 <= x <= width - 2 and 0 <= y <= height - 2.
CGVTownHall *townHallSpawnFixed(CGVScene *scene, int32_t x, int32_t y, uint64_t seed);

// Per step (CGV_STEP_STRUCTURES) and per cycle end (CGV_CYCLE_TOWN).
void thStep(void *hall);
void thCycle(void *hall);
// One attempt to build a house (the growth part of the step once its timer has run down).
void thGrow(CGVTownHall *hall);
// The reputation the town will pay at the end of this cycle, before the reputation shift.
uint32_t cgvTownReputationGain(const CGVIndustry *industry);
// The number of houses standing (the industry's transient counter).
int64_t cgvTownHouseCount(const CGVIndustry *industry);
// The select slot of the hall and of every house: raises the town window, or builds it at
// the mouse.
void thSelect(CGVStructure *structure);
// The town window: a view of the town, what it needs, its goods, its power demand, its anger
// and the reputation it pays at the cycle's end. Stored in the industry's window field.
struct Window;
Window *townWindowCreate(CGVIndustry *industry);
// The town button of the game toolbar: lit while the town window is open.
struct Bar;
void cgvTownBuildToolbar(Bar *bar);
// The two terms of the town's reputation gain: from the houses' number and variety, and
// from the Goods (min(houses / 3, Goods / 10000), also without houses).
void cgvTownGainTerms(const CGVIndustry *industry, uint32_t *houses, uint32_t *goods);
// The anger as a percentage, rounded, at most 255.
uint8_t cgvTownAngerPercent(uint32_t anger);
// Adds anger to the hall, saturating, with the cumulative anger and the largest percentage.
void cgvTownAddAnger(CGVTownHall *hall, uint64_t amount);
// Whether a house may stand on the tile: on the map, dry land, no track, no building, not town
// road and at least seven of its eight neighbours free of structures other than railway ones.
bool cgvTownCellAccepted(const CGVMap *map, int32_t x, int32_t y);
// One candidate of a growth attempt: true when accepted; a rejected tile of bare dry ground
// (inside the map, not already road) becomes town road.
bool cgvTownTryCell(CGVMap *map, int32_t x, int32_t y);
// The cell with index u of ring l around the hall at (x, y) (0 <= u < 8 l + 4).
void cgvTownRingCell(int32_t x, int32_t y, uint32_t l, uint32_t u, int32_t *cx, int32_t *cy);

void townHallWrite(CGVStructure *structure, OutputStream *out);
// Record: u32 version (3 written), x, y, generator state, multiplier, addend (u64 each), house
// timer, ring, anger, message cooldown (u32; since 1), cumulative anger (u64; since 2),
// largest anger percentage (u8; since 3).
KIV(structure) CGVStructure *townHallRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);

// After a map's structures are read: the town hall must be there, and every house must
// share its industry. houses holds the IDs of the houses the load read, in the order read
// (a load makes no house any other way). Raises 0xF00 "Missing town hall" or "House %u is
// not the town's".
void cgvTownCheckLoaded(CGVScene *scene, const uint32_t *houses, size_t count);

// Draws the hall (CGV_RENDER_TOWN_HALL); its tiles' ground is the town hall's paving sprite.
void thRender(void *hall);
void thTileGround(CGVTileLayers *layers, const TileRecord *position, const TileRecord *work, bool hasTrack,
                  uint32_t tileWord);

// ---------------------------------------------------------------- houses

CGVHouse *houseNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, uint32_t type,
                    uint32_t colorVariant, uint32_t rotation, CGVIndustry *industry);
// The constructor's work on a zeroed record in caller storage.
void houseInit(CGVHouse *house, CGVScene *scene, int32_t x, int32_t y, uint32_t type, uint32_t colorVariant, uint32_t rotation,
               CGVIndustry *industry);
// Demolition: with a cost stash, the house's Metal comes back into it; without, the town grows
// angry and the house goes. Returns 0.
int32_t houseRemove(CGVStructure *structure, int32_t *cost);
void houseRender(void *house);
void houseWrite(CGVStructure *structure, OutputStream *out);
// Record: u32 version (0), x, y, type (0..13), colour variant (0..3), rotation (0..3).
KIV(structure) CGVStructure *houseRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);

// Prepares the recoloured house textures; they are made when a house is first drawn.
KIV(autoload) void houseColorInit(Disposable *mainDisp);

// Draws a house type's model at the origin as the town draws a house near the camera, in
// colour variant `variant` (0..3) of its type. False, drawing nothing, when the model is no
// house type's or the house art is not ready (houseColorInit not run, images not loaded).
bool cgvHouseDrawModel(const Model *model, uint32_t variant);

// Deletes the house's display lists, if it was ever drawn.
void cgvHouseReleaseGL(CGVHouse *house);
