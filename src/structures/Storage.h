#pragma once
// Storage: the storage (a one-tile core with an industry of its own that starts with no
// capacity) and the storage unit (a one-tile tank or pile for one good that attaches to a
// host industry, adds capacity for its good and makes the host accept it).
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct MarkovChain;

struct CGVStorageUnit {
    CGVStructure s;
    uint32_t resource;   // CGVResource bit of its good
    uint32_t direction;  // 0..3: the side of the host it stands on
};

// The host's transient counter of its units.
extern const char *const CGV_STORAGE_COUNT;
// The name chain storages are named from ("nameGen/storage.bin" unless a test puts its own).
extern MarkovChain *cgvStorageNames;

CGVStructure *cgvStorageNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                             CGVIndustry *industry);
// Raises 0xF00 for a position off the map, a resource that is not one good, a direction
// above 3 or no host.
CGVStorageUnit *cgvStorageUnitNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                   uint32_t direction, uint32_t resource, CGVIndustry *host);

// What the units standing at the host add to it, whatever its own kind takes: the goods they
// make it accept (CGVResource bits), and the capacity for one good (by index).
uint32_t cgvStorageUnitGoods(const CGVIndustry *host);
int32_t cgvStorageUnitRoom(const CGVIndustry *host, uint32_t good);

// Readers: the storage's record is u32 version (0 or 1), x, y (version 0: the corner of the
// old 3 x 3 block and four goods by direction); the unit's u32 0, x, y, direction, good.
KIV(structure) CGVStructure *cgvStorageRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *cgvStorageUnitRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);

// World-render entries: the storage's core (CGV_RENDER_STORAGE) and a unit's good model (CGV_RENDER_STORAGE_UNITS - good
// index / 256, so units of one good draw together), turned to its side of the host, with the
// fill part that matches the host's stock of the good when the model has fill parts.
void cgvStorageRender(void *instance);
void cgvStorageUnitRender(void *instance);
// The fill part a unit model of n parts shows (parts 1 .. n - 1, empty to full); 0 for a
// model without fill parts.
uint32_t cgvStorageFillPart(uint32_t parts, int32_t stock, int32_t capacity);
