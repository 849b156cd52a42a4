// Tutorial BASICS: the user interface. The objectives window, the Train Core and its stock,
// the camera, an industry, a station and track, a train with orders, and the first Ore home.
#include "src/scenario/Scenario.h"

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/Scene.h"
#include "src/cards/BuildCards.h"
#include "src/structures/Mines.h"
#include "src/structures/TrainCore.h"

static const char VORN_SRC[] = "src/scenario/Basic";

namespace {

void freeHeights(void *block) { OFREE(block); }

void basicsResumeCheck() {
    if (!cgvScene->coreStructure) THROW(EX_ILLEGAL, "No Train Core");
}

}  // namespace

void basicsStep(void *state);

const ScnTutorialHooks scnBasicsHooks = {basicsResumeCheck};

void cgvScenarioBeginBasics(uint32_t value, bool resume) {
    if (resume) {
        scnResume(basicsStep);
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
    CGVScene *s = cgvScene;
    CGVDeposit ore{};
    ore.x = 32, ore.y = 48, ore.type = DEPOSIT_TYPE_ORE;
    pListAddV(&s->map.deposits, 1, &ore);
    ironOreMineNewL(__func__, VORN_SRC, __LINE__, 29, 46, cgvIndustryNewL(__func__, VORN_SRC, __LINE__));
    cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, 29, 30, 1, s->coreIndustry);
    scnStart(value);
}

void basicsStep(void *) {}
