#pragma once
// The import cards of the sixteen goods and Resource Aid: an air drop into the Train Core
// or an import contract that delivers three times as much to the Import Dock later.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/cards/Card.h"

struct Model;

// The parameters a good's import card and its import contract type share.
struct ImportParams {
    uint32_t good;             // CGVResource bit
    const Model *model;        // the good's model, drawn on the card
    const char *contract;      // the name of the good's import contract type
    uint32_t amountNow;        // thousandths, by air drop
    uint32_t amountAtDock;     // thousandths, by contract
    const char *suffix;        // after the taken amount in the contract's progress label
};

extern const Card importOre, importMetal, importMinerals, importGlass, importLogs, importLumber, importProduce, importFood, importOil, importFuel, importSemiconductors, importCement, importExplosives, importGoods, importWaste, importPlastics;

// The import tables by resource index: the import card and the import contract type's name.
extern const Card *importCards[16];
extern const char *importContracts[16];

// Fills the import tables once the cards (and the contract types) are collected.
KIV(autoload) void importTablesInit(Disposable *mainDisp);

// The import parameters of a card; null for a card that is not an import card.
const ImportParams *importParamsOf(const Card *card);
// What an air drop of the card would put into the Train Core now (0 without a Train Core).
int32_t importAirDropAmount(const ImportParams *params);

// contract: an import contract two cycles later; else the air drop.
struct NetImport;
void netImport(NetImport *record);
KIV(netAction(netImport)) struct NetImport {
    uint32_t cardID;
    bool contract;
};

// Two import contracts of the chosen goods for the next cycle.
struct NetResourceAid;
void netResourceAid(NetResourceAid *record);
KIV(netAction(netResourceAid)) struct NetResourceAid {
    uint32_t cardID;
    uint8_t resIndex[2];
};
