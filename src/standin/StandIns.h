#pragma once
// STAND-INS for the parts of the game that do not exist yet: the map's check for the docks,
// tutorials and tutorial progress.
//
// Each stand-in keeps just enough state for the game shell to start, show an empty game
// screen, step, save and load. Every name here begins with "standin" (functions) or
// "Standin" (records) so that the real modules can land beside them without clashing; each
// later module replaces its stand-in and deletes it from this file. The save sections
// written here are placeholders in the right order of the save container; their inner
// formats belong to the real modules.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/BitSet.h"
#include "src/Resources.h"
#include "src/gui/Component.h"

// ---------------------------------------------------------------- map neighbours

struct CGVMap;
struct CGVStructure;

// Whether a loaded map must hold the Train Core once the clock runs: not until the games the
// tests and fuzz seeds save carry one.
bool standinMapRequiresTrainCore();

struct StandinScenarioState {
    Disposable d;
    uint32_t scenario;  // 0: no tutorial
};
void standinScenarioStateInit(StandinScenarioState *state);
void standinScenarioStateSave(StandinScenarioState *state, OutputStream *out);
void standinScenarioStateLoad(StandinScenarioState *state, InputStream *in);

// Tutorial progress, held from start-up to the end of the run.
void standinScenariosInit();
void standinScenariosDispose();
