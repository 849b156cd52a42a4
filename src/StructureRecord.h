#pragma once
// The common record at the start of everything placed on the map: the map's tile owners.
// The kinds of structure and their industries build on it (src/structures); the map, its
// editing and its ground read only what is here, the traits word above all.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"

struct CGVIndustry;
struct CGVPathStep;
struct CGVScene;
struct CGVStructure;

// ---------------------------------------------------------------- traits

enum : uint32_t {
    CGV_STRUCT_DEPOT = 0x1,
    CGV_STRUCT_PLATFORMS = 0x2,
    CGV_STRUCT_TUNNEL = 0x4,
    CGV_STRUCT_BRIDGE = 0x8,
    CGV_STRUCT_PORTAL = 0xC,
    CGV_STRUCT_SIGNAL_HOLDER = 0x10,
    CGV_STRUCT_HOUSE = 0x20,
    CGV_STRUCT_DESTINATION = 0x40,
    CGV_STRUCT_RAILWAY = 0x80,
    CGV_STRUCT_HAS_INDUSTRY = 0x100,
    CGV_STRUCT_SHARED_INDUSTRY = 0x200,
    CGV_STRUCT_TURNTABLE = 0x400,
    CGV_STRUCT_NO_TILES = 0x800,
    CGV_STRUCT_BLOCKS_PORTALS = 0x1000,
    CGV_STRUCT_NAMED = 0x2000,
    CGV_STRUCT_COMMON_NOUN = 0x4000,
    CGV_STRUCT_ACCEPTS_STORAGE = 0x8000,
    CGV_STRUCT_STORAGE = 0x10000,
    CGV_STRUCT_STORAGE_UNIT = 0x20000,
};

struct CGVTileLayers;
struct TileRecord;

typedef void (*CGVStructureWriteFn)(CGVStructure *structure, OutputStream *out);
// Adds the cost of removing the structure to the stash (negative: a refund) and returns 0
// when it may go, or an error code of the demolition tool; with a null stash it disposes
// the structure.
typedef int32_t (*CGVStructureRemoveFn)(CGVStructure *structure, int32_t *cost);
typedef void (*CGVStructureSelectFn)(CGVStructure *structure);
typedef void (*CGVStructureConvertFn)(CGVStructure *structure, int32_t x, int32_t y, uint8_t highSpeed,
                                      uint8_t electrified, int32_t *cost);
// Paints the ground of one tile the structure owns: the tile builder's store, the tile's
// record, the working record after levelling, whether the tile also has track, its word.
typedef void (*CGVStructureGroundFn)(CGVTileLayers *layers, const TileRecord *position, const TileRecord *work,
                                     bool hasTrack, uint32_t tileWord);
// The kind's own saved world state as words for the state hash (the common fields are
// hashed for every structure); returns how many words it has: when that is more than max it
// need write nothing, and is asked again with room for them all.
typedef uint32_t (*CGVStructureStateFn)(const CGVStructure *structure, uint32_t *words, uint32_t max);
// A kind's reader, reflected with the attribute "structure": reads the kind's record (after
// the map section's common header) and builds the structure in the scene with the given
// industry. The reflected declarations call the scene `target`, a name the identifier table
// already holds.
typedef CGVStructure *(*CGVStructureReadFn)(CGVScene *scene, InputStream *in, CGVIndustry *industry);

struct CGVStructure {
    Disposable d;                    // the name is the structure's generated name
    uint32_t id;                     // from the scene's structure ID map
    uint32_t flags;                  // traits word
    int32_t x, y;                    // top-left tile
    int32_t width, height;           // tiles
    uint8_t groundHeight;            // height steps, a quarter tile each
    const KivDeclaration *reader;    // the kind's reflected read function
    CGVStructureWriteFn writer;
    CGVStructureRemoveFn remove;     // null: cannot be demolished
    CGVStructureSelectFn select;     // null: no window
    CGVStructureConvertFn convert;   // null: no track
    CGVStructureGroundFn tileGround;
    CGVStructureStateFn state;       // null: nothing beyond the common record
    // Last, next to the kind's own fields: the kinds' steps read these and those fields every
    // step. The records of the kinds that step start a cache line with the industry pointer
    // (CGV_STRUCTURE_STEP_LINE), so that a step reads one line of its structure.
    CGVIndustry *industry;           // or null
    CGVScene *scene;                 // the world it stands in
};

// The byte of a stepping kind's record that starts a cache line: its pools' lineOffset
// (Vorn/src/RecordPool.h).
inline constexpr uint32_t CGV_STRUCTURE_STEP_LINE = uint32_t(offsetof(CGVStructure, industry));

// ---------------------------------------------------------------- depots

// The part the Train Core and turntables share after their common structure record: the
// rows of trains (an AList of trains, a null entry an empty row), the function that writes
// the depot's exit steps (each with the direction of leaving; returns how many of at most
// max) and the orientation (a turntable's direction of passage). The path search reads the
// exits.
struct CGVDepot;
typedef uint32_t (*CGVDepotExitsFn)(CGVDepot *depot, CGVPathStep *exits, uint32_t max);
struct CGVDepot {
    CGVStructure s;
    AList rows;
    CGVDepotExitsFn exits;
    uint8_t orientation;
};
