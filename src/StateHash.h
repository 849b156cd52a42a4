#pragma once
// The state hash: one 64-bit digest of everything in the world that peers must agree on,
// fed field by field in a fixed order and byte order (never raw memory, padding or
// local-only state such as mesh builders, dirty bits or shades). Equal worlds give equal
// hashes on every peer; the desynchronisation check and the tests compare them.
#include <cstdint>

struct CGVMap;
struct CGVScene;

// The whole world of a scene: its clock, rules and scores, its map, the grid and the
// weather, every industry and structure, and every train.
uint64_t cgvStateHash(const CGVScene *scene);
// The map alone (what cgvStateHash feeds for the map).
uint64_t cgvStateHashMap(const CGVMap *map);

// One part of the world, as the desynchronisation check compares it: kind 0 the clock,
// rules, scores, grid, weather and the map outside its tiles; 1 to 5 the cards and
// contracts; 6 the industries' stock; 7 the rest of the industries and the structures; 8 to
// 12 the trains' vehicles, orders, paths, cargo and status; 13 the tiles of one 16 x 16
// map chunk. Together the parts cover what cgvStateHash covers.
uint64_t cgvStateHashPart(const CGVScene *scene, uint32_t kind, uint32_t chunk);
// The number of 16 x 16 chunks of a map.
uint32_t cgvStateHashChunks(const CGVMap *map);
