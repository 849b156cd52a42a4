// Track costs (see RailCost.h).
#include "src/structures/RailCost.h"

// Metal is charged once for the rail and once more for electrification, and the bed is Cement for
// high-speed or Lumber otherwise. Example: n 1000, high-speed and electrified gives Metal +2000
// and Cement +2000.
void cgvRailCostBuild(int32_t *stash, int32_t n, bool highSpeed, bool electrified) {
    stash[CGV_RAIL_METAL] += n;
    if (highSpeed)
        stash[CGV_RAIL_CEMENT] += 2 * n;
    else
        stash[CGV_RAIL_LUMBER] += 3 * n;
    if (electrified) stash[CGV_RAIL_METAL] += n;
}

void cgvRailCostRemove(int32_t *stash, uint32_t tileWord, int32_t n) {
    stash[CGV_RAIL_METAL] -= n;
    // Only Metal comes back. Bit 7 (electrified) doubles the refund, and no bed material is
    // returned.
    if (tileWord & 0x80) stash[CGV_RAIL_METAL] -= n;
}

bool cgvRailCostConvert(int32_t *stash, uint32_t tileWord, int32_t n, bool highSpeed, bool electrified) {
    bool isHigh = (tileWord & 0x40) != 0, isElectric = (tileWord & 0x80) != 0;
    bool changed = false;
    if (highSpeed && !isHigh) stash[CGV_RAIL_CEMENT] += 2 * n, changed = true;
    if (!highSpeed && isHigh) stash[CGV_RAIL_LUMBER] += 3 * n, changed = true;
    if (electrified && !isElectric) stash[CGV_RAIL_METAL] += n, changed = true;
    if (!electrified && isElectric) stash[CGV_RAIL_METAL] -= n, changed = true;
    return changed;
}
