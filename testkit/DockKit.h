#pragma once
// Hand-written map sections must hold both docks: the two dock records (Export Dock, then
// Import Dock) as the map's writer lays them out, for sections built byte by byte.
#include "src/CGVIO.h"

namespace dk {

// Both docks at (x, y) facing the side y = 0, owning the section's industries at indices
// firstIndustry and firstIndustry + 1; ids: the map version stores structure IDs (5 and
// up), given as firstID and firstID + 1.
inline void writeDockRecords(OutputStream *out, bool ids, uint32_t firstID, uint32_t firstIndustry, int32_t x,
                             int32_t y) {
    for (uint32_t k = 0; k < 2; k++) {
        cgvIOWriteU(out, cgvTag("BLDG"));
        if (ids) cgvIOWriteU(out, firstID + k);
        cgvIOWriteStr(out, "portRead");
        cgvIOWriteU(out, firstIndustry + k);
        cgvIOWriteU(out, 1);  // record version 1: no totals
        cgvIOWriteU(out, 1);  // direction
        cgvIOWriteU(out, k);  // Import Dock second
        cgvIOWriteU(out, uint32_t(x));
        cgvIOWriteU(out, uint32_t(y));
    }
}

}  // namespace dk
