// The tutorial progress file "scenarios.dat", read as start-up reads it from the working
// directory, then written back as a completed tutorial writes it.
#include "src/scenario/Scenario.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool moved = chdir(fuzzkit::scratchDir().c_str()) == 0 || (std::abort(), false);
    (void)moved;
    fuzzkit::file(data, size, "scenarios.dat");
    cgvScenariosInit();  // failures are reported and taken by the reader itself
    cgvScenariosSave();
    cgvScenariosDispose();
    return 0;
}
