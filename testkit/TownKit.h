#pragma once
// Hand-written map sections must hold the town hall: its record as the map's writer lays it
// out, for sections built byte by byte.
#include <initializer_list>

#include "src/CGVIO.h"

namespace townkit {

// The hall at (x, y) on the section's industry at index industry, with a fresh generator,
// ring 1 and no anger (record version 3); ids: the map version stores structure IDs.
inline void writeTownRecord(OutputStream *out, bool ids, uint32_t id, uint32_t industry, int32_t x, int32_t y) {
    cgvIOWriteU(out, cgvTag("BLDG"));
    if (ids) cgvIOWriteU(out, id);
    cgvIOWriteStr(out, "townHallRead");
    cgvIOWriteU(out, industry);
    cgvIOWriteU(out, 3);
    cgvIOWriteU(out, uint32_t(x));
    cgvIOWriteU(out, uint32_t(y));
    cgvIOWriteU64(out, 1);
    cgvIOWriteU64(out, 0x5DEECE66Dull);
    cgvIOWriteU64(out, 11);
    for (uint32_t w : {0u, 1u, 0u, 0u}) cgvIOWriteU(out, w);  // timer, ring, anger, cooldown
    cgvIOWriteU64(out, 0);
    cgvIOWriteU8(out, 0);
}

}  // namespace townkit
