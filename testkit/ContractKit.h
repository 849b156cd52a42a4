#pragma once
// Contract sections for hand-made save files.
#include "Vorn/src/Stream.h"
#include "src/CGVIO.h"

namespace contractkit {

// The oldest form of an empty "CNTR" section: the tag, the selection mask 0 in place of a
// version, the generator's 24 bytes and two empty lists.
inline void writeEmptySection(OutputStream *out) {
    cgvIOWriteU(out, cgvTag("CNTR"));
    cgvIOWriteU(out, 0);
    for (int i = 0; i < 3; i++) cgvIOWriteU64(out, 0);
    cgvIOWriteU(out, 0);
    cgvIOWriteU(out, 0);
}

}  // namespace contractkit
