#pragma once
// The contracts that cards make: "Public Address" (100 reputation one cycle after it is
// played), "Campaign Promises" (reputation and stigma multipliers for a few cycles) and the
// import contracts of the import cards and Resource Aid (goods delivered to the Import Dock
// in a later cycle, to be carried away by train during that cycle).
#include <cstdint>

#include "src/contracts/Contract.h"

struct CGVScene;

struct Model;

struct ReputationUpContract {
    ContractInstance c;
    uint32_t countdown;  // steps until the reward
};

// "Campaign Promises" per mode: the duration in cycles, the stigma added when played and the
// shifts the contract adds while it runs.
struct CampaignPromisesMode {
    uint8_t duration, stigmaIncrease, stigmaShift, reputationShift;
};
extern const CampaignPromisesMode campaignPromisesModes[3];

struct ReputationMultiplierContract {
    ContractInstance c;
    uint8_t reputationShift;  // added while the contract runs
    uint8_t stigmaShift;
};

// The import of one good: shared by the good's import card and its import contract type.
struct ImportParams {
    uint32_t good;             // CGVResource bit
    const Model *model;        // drawn on the card
    const Contract *contract;  // the good's import contract type
    uint32_t amountNow;        // thousandths, by air drop
    uint32_t amountAtDock;     // thousandths, by contract
    const char *suffix;
};
extern const ImportParams importParams[16];

struct ImportContract {
    ContractInstance c;
    int32_t baseline;  // the dock's stock before the delivery; -1 none outstanding
    int32_t taken;     // of the delivery so far
    uint8_t renew;
};

ContractInstance *reputationUpContractInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
ContractInstance *reputationMultiplierContractInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
ContractInstance *portImportInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
void reputationUpStep(void *contract);
void importCycle(void *contract);
void importDeliveryStep(void *contract);
// The cards of "Public Address" (its countdown) and of an active import (its renew toggle
// and the amount taken), in CardContractsView.cpp.
void rucUI(ContractInstance *contract, ContractComponent *card);
void piActiveUI(ContractInstance *contract, ContractComponent *card);
// The good index (0 to 15) of an import.
uint32_t importGoodIndex(const ImportParams *params);
// The import contract type of a good index (null above 15).
const Contract *importContractType(uint32_t goodIndex);

extern const Contract reputationUpContract, reputationMultiplierContract0, reputationMultiplierContract1,
    reputationMultiplierContract2;
extern const Contract portImportOre, portImportMetal, portImportMinerals, portImportGlass, portImportLogs,
    portImportLumber, portImportProduce, portImportFood, portImportOil, portImportFuel, portImportSemiconductors,
    portImportCement, portImportExplosives, portImportGoods, portImportWaste, portImportPlastics;

// Toggles the renewal of an import contract.
struct NetImportRenew;
void netImportRenew(CGVScene *scene, NetImportRenew *record);
KIV(netAction(netImportRenew)) struct NetImportRenew {
    uint32_t cardID;  // the contract's ID
    bool value;
};
