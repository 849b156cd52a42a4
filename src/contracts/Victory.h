#pragma once
// Victory conditions: twelve contracts offered as options from the first cycle; the chosen one
// becomes active and checks its goal every step and at every cycle start. Meeting it ends the
// game as won and records its achievement.
#include <cstdint>

#include "src/contracts/Contract.h"

struct CGVScene;

// The goals.
enum : uint64_t {
    VIC_REPUTATION = 2500,
    VIC_TOWN_REPUTATION = 250,
    VIC_POWER = 500000000,  // power capacity: 500MW
    VIC_EXPORT_UNITS = 125000,
};

struct VictoryResourceParams {
    uint32_t achievement;
    uint32_t good;    // CGVResource bit
    uint32_t amount;  // units
};

ContractInstance *vicReputationInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
ContractInstance *vicTownReputationInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
ContractInstance *vicPowerInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
ContractInstance *vicExportInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
ContractInstance *vicResourceInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
// Whether the victory contract's goal is met now.
bool vicGoalMet(const ContractInstance *contract);
// The goal check of a step or a cycle start.
void vicCheck(void *contract);
// The sum of the Export Dock's exported totals (thousandths).
uint64_t vicExportedTotal(const CGVScene *scene);
uint64_t vicExported(const CGVScene *scene, uint32_t goodIndex);
// The Town's end-of-cycle reputation gain (0 without a town hall).
uint32_t vicTownGain(const CGVScene *scene);
// The parameters of a resource goal's contract, and the good index (0 to 15) they name.
const VictoryResourceParams *vicResourceParams(const ContractInstance *contract);
uint32_t vicResourceGood(const VictoryResourceParams *params);
// A victory contract's card (offered or active): the goal's progress (VictoryView.cpp).
void vicView(ContractInstance *contract, ContractComponent *card);

extern const Contract vicPower, vicTownReputation, vicReputation, vicExportMass, vicMetal, vicLumber, vicGlass, vicFood,
    vicSemiconductors, vicCement, vicExplosives, vicPlastics;
