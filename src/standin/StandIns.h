#pragma once
// STAND-INS for the parts of the game that do not exist yet: the map's check for the docks,
// contracts, the error popup, tutorials and tutorial progress, rail construction settings,
// the menus and their text inputs.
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

// ---------------------------------------------------------------- world parts

// A part of the game that owns nothing yet: a Disposable bound to the scene.
struct StandinPart {
    Disposable d;
};
void standinPartInit(StandinPart *part, const char *name);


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

struct StandinRailSettings {
    uint32_t mode;
};
void standinRcsInit(StandinRailSettings *settings);
void standinRcsSave(StandinRailSettings *settings, OutputStream *out);
void standinRcsLoad(StandinRailSettings *settings, InputStream *in);

// The empty section of the contracts ("CNTR").
void standinContractsSave(OutputStream *out);
void standinContractsLoad(InputStream *in);

// What the cards ask of the contracts: a contract of the named type (its declaration name,
// such as "portImportOre") made for the cycle and activated, as contractActivate(contractNew(
// type, cycle, 0), 0) will; and the final cycle a Limited Term sets (0: none). Until the
// contracts exist no contract is made.
void standinContractActivate(const char *type, uint32_t cycle);
uint32_t standinFinalCycle();

// Tutorial progress, held from start-up to the end of the run.
void standinScenariosInit();
void standinScenariosDispose();

// The export contracts accepted so far, summed over the goods (none without contracts).
uint32_t standinExportContractsAccepted();
// The contracts' free-export flag (the Export Dock exports on its own while it is set) and
// the mask of goods that have earned reputation by export in this game. Nothing sets the
// flag until the contracts exist; neither is saved yet.
extern uint8_t standinFreeExport;
extern uint32_t standinExportedGoods;

// ---------------------------------------------------------------- menus

// The text input that holds the keyboard (null: none); the camera's keys wait while set.
extern void *standinTextFocus;

// The menu screen until the menus exist: an empty screen; closing the window ends the program.
void standinMenuStart();

