#pragma once
// What track costs, shared by the rail structures and the rail tool: the goods added to a
// cost stash (thousandths, a refund negative) for laying n thousandths of track, taking it
// up, or converting it between plain and high-speed, electrified or not.
#include <cstdint>

// Resource indices the rail structures price in.
enum : uint32_t {
    CGV_RAIL_METAL = 1,
    CGV_RAIL_GLASS = 3,
    CGV_RAIL_LUMBER = 5,
    CGV_RAIL_SEMICONDUCTORS = 10,
    CGV_RAIL_CEMENT = 11,
    CGV_RAIL_EXPLOSIVES = 12,
};

// Metal n; Cement 2n with high-speed, else Lumber 3n; Metal n more when electrified.
void cgvRailCostBuild(int32_t *stash, int32_t n, bool highSpeed, bool electrified);
// Metal -n, and -n more when the tile word is electrified (bit 7).
void cgvRailCostRemove(int32_t *stash, uint32_t tileWord, int32_t n);
// From the tile word's bits 6 and 7 to the asked ones: Cement 2n to become high-speed,
// Lumber 3n to stop being so, Metal n to electrify, Metal -n to stop. True when anything
// changes.
bool cgvRailCostConvert(int32_t *stash, uint32_t tileWord, int32_t n, bool highSpeed, bool electrified);
