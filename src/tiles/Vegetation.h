#pragma once
// Vegetation: trees planted on a new map, and, while a game runs, growing, spreading
// seedlings, crowding out young neighbours, ageing and dying on the map's own tiles.
//
// A tree is a tile word with ground byte 0x80: growth in byte 0 (0 dead, 1..31 a sapling,
// 32 and above a grown pine), flags 0x88. Everything here is integer and draws only from
// the game seed, the map's noise counter and the scene's step counter, so every peer and
// every reload grows the same forest. Drawing the trees (their yaw, scale and sway) is
// visual only and changes nothing peers compare.
#include <cstdint>

struct CGVMap;

enum : uint32_t { CGV_TREE_WORD = 0x88800000u };

// The growth ceiling of fertility f: 255 - floor((255 - f)^2 / 255).
uint32_t cgvVegetationCap(uint32_t fertility);
// The even and odd bits of v, highest first, gathered into 4 bits.
uint32_t cgvVegetationEvenBits(uint32_t v);
uint32_t cgvVegetationOddBits(uint32_t v);

// The initial planting (writes tile words directly; the map is being built).
void cgvVegetationFill(CGVMap *map);
// One growth step at the step counter c (cgvVegetationStep reads the map's scene's).
void cgvVegetationStepAt(CGVMap *map, uint64_t c);
void cgvVegetationStep(CGVMap *map);
// One attempt of the tree at (x, y) to drop a seedling.
void cgvVegetationSeed(CGVMap *map, int32_t x, int32_t y);
// Crowding of one tile: 1 when (x, y) is inside the map and holds a tree (young trees are
// thinned or removed), else 0.
int cgvTreeThin(CGVMap *map, int32_t x, int32_t y);
