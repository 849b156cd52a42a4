#pragma once
// Map generation: a height bitmap from gradient noise and a map of biomes, slope limiting,
// deposits, and the map built from a bitmap. Every draw comes from CGVRandom seeded from
// the game seed, so one seed and one configuration always give the same map on this
// platform. Generation uses floating point; the map is sent whole to a joining player, so
// peers never have to generate the same map themselves.
#include <cstdint>

#include "Vorn/src/ds/PList.h"
#include "src/GameConf.h"
#include "src/Map.h"

// Fills the width x height bitmap (row-major, row 0 the northern corner row) of a
// configuration that has passed cgvGameConfValidate.
void mapGenBitmap(uint8_t *bitmap, const CGVGameConf *conf);
// Limits the slope of a w x h grid in place: 4-neighbours end at most one step apart, and
// each cell becomes the minimum over all cells of (height + city-block distance).
void mapGenDistance(uint8_t *grid, uint16_t w, uint16_t h);
// Appends between min and max deposits of the type, spaced from every deposit already in
// the list and, when owners is given, from every tile with an owner.
void mapGenDeposits(PList *deposits, CGVStructure *const *const *owners, uint16_t width, uint16_t height,
                    uint64_t seed, uint32_t min, uint32_t max, uint16_t spacing, uint32_t type);

// Makes the map a new map of W - 1 by H - 1 tiles from a W x H bitmap of corner heights,
// with its first trees planted and every chunk marked for building.
void cgvMapInitHeights(CGVMap *map, CGVScene *scene, uint16_t w, uint16_t h, const uint8_t *bitmap, uint64_t seed);
// The same for a map without a scene (tests and benchmarks).
void cgvMapInitHeightsAlone(CGVMap *map, uint16_t w, uint16_t h, const uint8_t *bitmap, uint64_t seed);

// The whole terrain of a new game: bitmap, slope limiting, the map (seed + CGV_SEED_MAP), then the
// deposits of each type (seed + CGV_SEED_DEPOSITS + type) spaced by industryDistance. placeStructures, when
// given, places the docks and the town hall between the map and the deposits. alone: build
// the map without a scene.
void mapGenNewMap(CGVMap *map, CGVScene *scene, const CGVGameConf *conf, uint8_t industryDistance, void (*placeStructures)(CGVMap *),
                  bool alone);
