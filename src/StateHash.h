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
