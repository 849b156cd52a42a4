#pragma once
// Export deliveries: deliver a fixed amount of one good to the Export Dock within two cycles.
// Every full multiple of the amount that lies in the dock is taken at once and earns
// reputation; the contract repeats until its end cycle and fails with stigma if never met.
#include <cstdint>

#include "src/contracts/Contract.h"

struct CGVIndustry;
struct CGVScene;

struct ExportParams {
    uint32_t good;      // CGVResource bit
    uint32_t amount;    // thousandths
    uint32_t duration;  // cycles
    const char *suffix;
};

struct ExportContract {
    ContractInstance c;
    uint32_t delivered;  // thousandths taken by this contract so far
};

ContractInstance *resourceContractInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
// The availability of an export type: not while an offer or a still-running active contract
// delivers the same good.
bool resourceContractAvailable(const CGVScene *scene, const Contract *type);
// The delivery check of one step.
void resourceContractStep(void *contract);
// An active export's card: the amount delivered and in the dock against the amount asked
// (ResourceContractsView.cpp).
void rcActiveUI(ContractInstance *contract, ContractComponent *card);
// The parameters of an export contract's type, the good index (0 to 15) they name, and the
// Export Dock's industry (null without a dock).
const ExportParams *exportParams(const ContractInstance *contract);
uint32_t exportGoodIndex(const ExportParams *params);
CGVIndustry *exportDockIndustry(const CGVScene *scene);

extern const Contract exportOre, exportMetal, exportMinerals, exportGlass, exportLogs, exportLumber, exportProduce,
    exportFood, exportOil, exportFuel, exportSemiconductors, exportCement, exportExplosives, exportGoods, exportWaste,
    exportPlastics;
