#pragma once
// The import cards of the sixteen goods and Resource Aid: an air drop into the Train Core
// or an import contract that delivers three times as much to the Import Dock later.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/cards/Card.h"
#include "src/contracts/CardContracts.h"

struct CGVScene;

extern const Card importOre, importMetal, importMinerals, importGlass, importLogs, importLumber, importProduce, importFood, importOil, importFuel, importSemiconductors, importCement, importExplosives, importGoods, importWaste, importPlastics;

// The import cards by resource index (the import contract types are the contracts'
// importParams[index].contract).
extern const Card *importCards[16];

// Fills the import table once the cards and the contract types are collected.
KIV(autoload) void importTablesInit(Disposable *mainDisp);

// The import parameters of a card (the contracts' importParams entry of its good); null for
// a card that is not an import card.
const ImportParams *importParamsOf(const Card *card);
// What an air drop of the card would put into the Train Core now (0 without a Train Core).
int32_t importAirDropAmount(const CGVScene *scene, const ImportParams *params);

// contract: an import contract two cycles later; else the air drop.
struct NetImport;
void netImport(CGVScene *scene, NetImport *record);
KIV(netAction(netImport)) struct NetImport {
    uint32_t cardID;
    bool contract;
};

// Two import contracts of the chosen goods for the next cycle.
struct NetResourceAid;
void netResourceAid(CGVScene *scene, NetResourceAid *record);
KIV(netAction(netResourceAid)) struct NetResourceAid {
    uint32_t cardID;
    uint8_t resIndex[2];
};
