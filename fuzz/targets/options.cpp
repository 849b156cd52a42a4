// The options file "options.txt", read as start-up reads it (into the game's options record,
// then clamped) from the working directory.
#include "Vorn/src/Memory.h"
#include "src/Options.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const CGVOptions defaults = cgvOptions;
    static bool moved = chdir(fuzzkit::scratchDir().c_str()) == 0 || (std::abort(), false);
    (void)moved;
    fuzzkit::file(data, size, "options.txt");
    cgvOptions = defaults;
    // Failures are reported on the error stream and taken by the reader itself.
    cgvOptionsRead();
    if (cgvOptions.internetServer) OFREE(cgvOptions.internetServer);
    return 0;
}
