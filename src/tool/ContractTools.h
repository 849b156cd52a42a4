#pragma once
// The contracts window (active contracts with a filter, the offers for the next cycle, the
// reroll, the cycle and the time left) and the victory conditions window (the options, the
// early activation) and their toolbar buttons. The windows only read the contracts state;
// every change is one of the game actions of src/contracts/ContractActions.h.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/contracts/ContractActions.h"
#include "src/contracts/ContractCardView.h"

struct CGVScene;

struct Button;

struct Bar;
struct Window;

// The active-contract filter of the contracts window (0 all .. 6 danger) and whether a
// contract passes it.
extern uint32_t contractFilter;
bool contractPassesFilter(ContractInstance *contract, uint32_t filter);

Window *cgvContractsShow();
Window *cgvVictoryConditionsShow();
// The open windows (null when closed).
Window *contractWindow();
Window *cgvVictoryWindow();
void cgvContractsBuildToolbar(Bar *bar);
// In a tutorial the victory button stands for the scenario objectives window: whether it is
// open and its toggle, filled by the scenario module's wiring (the button does nothing while
// they are null).
struct ContractToolsScenarioHooks {
    bool (*objectivesOpen)();
    void (*toggleObjectives)();
};
extern ContractToolsScenarioHooks contractToolsScenarioHooks;
void contractToggleNext(ContractComponent *card, int32_t x, int32_t y);
void contractToggleVic(ContractComponent *card, int32_t x, int32_t y);
void vicAccept(Button *button);
// The contracts window prompt's stripe: its scrolling speed (0 to 1) and texture offset
// (0 to 1), moved once a frame while the window is open.
float contractBannerSpeed();
float contractBannerOffset();
// Fills the model's hooks (cgvWireUI).
void contractToolsInstall();
