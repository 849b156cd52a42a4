#pragma once
// The ten production industries: factories that turn delivered goods (and most of them
// electricity) into other goods. All share one record and one step; a kind table holds each
// kind's capacities, goods, recipes, power settings and texts.
//
// Every kind has a reflected reader (its record on disk: u32 version 0, x, y) and a
// constructor (function, file, line, x, y, industry) that the cards, the scenarios and the
// readers call; the industry's disposal is bound to the structure.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct MarkovChain;
struct Model;
struct Sound;

enum CGVProductionKindIndex : uint32_t {
    CGV_SEMICONDUCTOR_FACTORY,
    CGV_EXPLOSIVES_FACTORY,
    CGV_CEMENT_PLANT,
    CGV_FOOD_FACTORY,
    CGV_ELECTROFUEL_PLANT,
    CGV_GLASSWORKS,
    CGV_STEEL_MILL,
    CGV_PLASTICS_PLANT,
    CGV_SAWMILL,
    CGV_GOODS_FACTORY,
    CGV_PRODUCTION_KIND_COUNT
};

// One recipe as the step runs it: up to five pairs, watts a unit, most units unboosted and
// boosted. The kind table fills the rest from the pairs: each pair's good index and amount a
// unit (consumed pairs first, the likeliest to stop the recipe), and whether every pair names
// one good with a nonzero amount (a recipe that does not runs the checked process, which
// raises its fault).
struct CGVRecipe {
    uint32_t n;
    uint32_t goods[5];
    int32_t amounts[5];
    uint32_t watts;
    int32_t most, mostBoosted;
    bool checked = false;
    uint8_t index[5] = {};
    int32_t amount[5] = {};       // the pair's amount, in the order of index
};

struct CGVProductionKind {
    const char *model;            // member of the structures group of the models set
    int32_t size;                 // tiles a side
    const char *suffixes[5];
    const char *description;      // or null
    const KivDeclaration *reader;
    double stepKey, renderKey;
    uint8_t usesPower, limitAdjustable, boosts;
    uint32_t powerBudget;
    int32_t capacity[CGV_RESOURCE_COUNT];
    uint32_t inputMask, outputMask;
    uint32_t recipeCount;         // run in order, the unpowered one first
    CGVRecipe recipes[2];
    // Every recipe is checked and consumes something (its first pair then): a step where each
    // recipe lacks its first consumed good, and may ask for power, makes nothing.
    bool gated = false;
    uint32_t listedCount;         // process descriptors the window shows
    CGVProcess listed[2];
};

extern const CGVProductionKind cgvProductionKinds[CGV_PRODUCTION_KIND_COUNT];

struct CGVProduction {
    CGVStructure s;
    const CGVProductionKind *kind;
    // Electrofuel plant: units the last step asked for. Shown by its window only and not
    // saved (a load starts it at 0), so outside the state hash.
    uint32_t lastUnits;
    uint16_t soundTimer;          // looks only: steps until the work sound may play again
    uint16_t soundCountdown;      // steps the playing work sound still follows the camera
    Sound *sound;                 // the work sound, made on its first play; or null
};

// The name chain the kinds name themselves from; the loaded "nameGen/british.bin" unless a
// caller (a test) puts its own in.
extern MarkovChain *cgvProductionNames;

CGVProduction *cgvProductionNewL(const char *func, const char *file, int32_t line, CGVScene *scene, uint32_t kind, int32_t x,
                                 int32_t y, CGVIndustry *industry);
void cgvProductionInit(CGVProduction *p, CGVScene *scene, uint32_t kind, int32_t x, int32_t y, CGVIndustry *industry);
void cgvProductionStep(void *instance);
// The electrofuel plant's step (CGV_STEP_ELECTROFUEL): the surplus of supply over demand so far, in
// 1.2 MW units (at most 150), made into Fuel.
void cgvElectrofuelStep(void *instance);
void cgvProductionWrite(CGVStructure *structure, OutputStream *out);
// World-render entry of every kind (at the kind's render key): the kind's model at the
// structure's centre; the steel mill's furnace glows while its sound plays and the sawmill
// shows one lumber and one log pile per started 250 units of stock, four at most each.
void cgvProductionRender(void *instance);
// The electrofuel plant's select slot: the industry window with its input power, least and
// most, and the power its last step used.
void efpSelect(CGVStructure *structure);
// The kind's model, or null for no kind.
Model *cgvProductionModel(uint32_t kind);
// The kind of a structure built by this module, or -1.
int32_t cgvProductionKindOf(const CGVStructure *structure);

// Raises 0xF00 "Structure outside the map at %i, %i" unless the rectangle lies on the map
// (readers take positions from files).
void cgvStructureRequireOnMap(const CGVMap *map, int32_t x, int32_t y, int32_t width, int32_t height);
// The highest of the four corners of the running map's tile at x, y: the ground height of the
// kinds that stand level with their first tile's highest corner.
uint8_t cgvTileHighestCorner(const CGVMap *map, int32_t x, int32_t y);

// Constructors of the kinds.
CGVProduction *semiconductorFactoryNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                        CGVIndustry *industry);
CGVProduction *explosivesFactoryNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                     CGVIndustry *industry);
CGVProduction *cementPlantNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                               CGVIndustry *industry);
CGVProduction *foodFactoryNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                               CGVIndustry *industry);
CGVProduction *electrofuelPlantNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                    CGVIndustry *industry);
CGVProduction *glassworksNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                              CGVIndustry *industry);
CGVProduction *steelMillNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                             CGVIndustry *industry);
CGVProduction *plasticsPlantNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                 CGVIndustry *industry);
CGVProduction *sawmillNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                           CGVIndustry *industry);
CGVProduction *goodsFactoryNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                CGVIndustry *industry);

// Readers: u32 version (only 0), x, y; another version raises 0xF00 "Unsupported version %u".
KIV(structure) CGVStructure *cementPlantRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *electrofuelPlantRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *explosivesFactoryRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *foodFactoryRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *glassworksRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *goodsFactoryRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *plasticsPlantRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *sawmillRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *semiconductorFactoryRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *steelMillRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
