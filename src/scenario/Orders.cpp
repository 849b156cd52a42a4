// Tutorial ORDERS. Not written yet: the begin function builds an empty tutorial world and the
// step function leads nowhere, so that the menu, saves and loads already work with it.
#include "src/scenario/Scenario.h"

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/scenario/Orders";

namespace {

void ordersStep(void *) {}

void freeHeights(void *block) { OFREE(block); }

}  // namespace

// What a resume needs of the world (nothing yet).
const ScnTutorialHooks scnOrdersHooks = {nullptr};

void cgvScenarioBeginOrders(uint32_t value, bool resume) {
    if (resume) {
        scnResume(ordersStep);
        return;
    }
    CGVGameConf conf = scnConfig(64, 64);
    TRY
        auto *heights = static_cast<uint8_t *>(OMALLOC(64 * 64));
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, heights, freeHeights);
        for (int i = 0; i < 64 * 64; i++) heights[i] = 12;
        scnWorldInit(&conf, heights);
    END_TRY_NO_CATCH
    scnStart(value);
}
