// Achievements: the file "achievements.dat" read at start-up, and a game's achievement set
// as the save container reads it.
#include "Vorn/src/ds/BitSet.h"
#include "src/Achievements.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool moved = chdir(fuzzkit::scratchDir().c_str()) == 0 || (std::abort(), false);
    (void)moved;
    fuzzkit::file(data, size, "achievements.dat");
    cgvAchievementsInit();  // failures are reported and taken by the reader itself
    cgvAchievementsDispose();
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        BitSet set;
        bitSetInit(&set, 1);
        InputStream in = memoryInputStream(size, data);
        TRY
            cgvAchievementsRead(&set, &in);
        CATCH(EX_ANY)
            bitSetUninit(&set);
            RETHROW();
        END_TRY
        bitSetUninit(&set);
    });
    return 0;
}
