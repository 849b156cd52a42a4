// The import cards, the import tables, Resource Aid and their actions.
#include "src/cards/ResourceCards.h"

#include <cstdio>

#include "Vorn/src/Exception.h"
#include "src/EventLog.h"
#include "src/Process.h"
#include "src/Refusal.h"
#include "src/Resources.h"
#include "src/res/ResourceSets.h"
#include "src/Scene.h"
#include "src/cards/CardFunctions.h"
#include "src/cards/EventCards.h"
#include "src/contracts/Contract.h"
#include "src/structures/Port.h"
#include "src/cards/Hand.h"

// Defines sixteen import cards, each pointing at an ImportParams entry, and a table mapping a
// resource index to its import card, filled once the card table is loaded. Playing an import card
// either drops a capped amount into the Train Core's stock at once or activates that card's
// contract two cycles ahead. Resource Aid activates two import contracts for the next cycle
// instead. Every action finds the played card first, returns without consuming it when a check
// refuses, and disposes the card only once its effect has been applied.
static const char VORN_SRC[] = "src/cards/ResourceCards";


KIV_DECLARE_VAR(importOre);
KIV_DECLARE_VAR(importMetal);
KIV_DECLARE_VAR(importMinerals);
KIV_DECLARE_VAR(importGlass);
KIV_DECLARE_VAR(importLogs);
KIV_DECLARE_VAR(importLumber);
KIV_DECLARE_VAR(importProduce);
KIV_DECLARE_VAR(importFood);
KIV_DECLARE_VAR(importOil);
KIV_DECLARE_VAR(importFuel);
KIV_DECLARE_VAR(importSemiconductors);
KIV_DECLARE_VAR(importCement);
KIV_DECLARE_VAR(importExplosives);
KIV_DECLARE_VAR(importGoods);
KIV_DECLARE_VAR(importWaste);
KIV_DECLARE_VAR(importPlastics);

// The card text states both amounts for the player; the actions work from the card's ImportParams
// entry.
KIV() extern const Card importOre = {&KIV_VAR_importOre, "Import Ore", "Choose to receive either:\n900 at the Train Core now\nor:\n2700 at the Import Dock after the next cycle", CT_RESOURCE, 0, 0, 5, importCardPaint, importCardActivate, &importParams[0], nullptr, nullptr};
KIV() extern const Card importMetal = {&KIV_VAR_importMetal, "Import Metal", "Choose to receive either:\n150 at the Train Core now\nor:\n450 at the Import Dock after the next cycle", CT_RESOURCE, 0, 16, 5, importCardPaint, importCardActivate, &importParams[1], nullptr, nullptr};
KIV() extern const Card importMinerals = {&KIV_VAR_importMinerals, "Import Minerals", "Choose to receive either:\n900 at the Train Core now\nor:\n2700 at the Import Dock after the next cycle", CT_RESOURCE, 0, 2, 5, importCardPaint, importCardActivate, &importParams[2], nullptr, nullptr};
KIV() extern const Card importGlass = {&KIV_VAR_importGlass, "Import Glass", "Choose to receive either:\n60 at the Train Core now\nor:\n180 at the Import Dock after the next cycle", CT_RESOURCE, 0, 18, 5, importCardPaint, importCardActivate, &importParams[3], nullptr, nullptr};
KIV() extern const Card importLogs = {&KIV_VAR_importLogs, "Import Logs", "Choose to receive either:\n270 at the Train Core now\nor:\n770 at the Import Dock after the next cycle", CT_RESOURCE, 0, 1, 5, importCardPaint, importCardActivate, &importParams[4], nullptr, nullptr};
KIV() extern const Card importLumber = {&KIV_VAR_importLumber, "Import Lumber", "Choose to receive either:\n180 at the Train Core now\nor:\n540 at the Import Dock after the next cycle", CT_RESOURCE, 0, 17, 5, importCardPaint, importCardActivate, &importParams[5], nullptr, nullptr};
KIV() extern const Card importProduce = {&KIV_VAR_importProduce, "Import Produce", "Choose to receive either:\n165 at the Train Core now\nor:\n495 at the Import Dock after the next cycle", CT_RESOURCE, 0, 3, 5, importCardPaint, importCardActivate, &importParams[6], nullptr, nullptr};
KIV() extern const Card importFood = {&KIV_VAR_importFood, "Import Food", "Choose to receive either:\n120 at the Train Core now\nor:\n360 at the Import Dock after the next cycle", CT_RESOURCE, 0, 19, 5, importCardPaint, importCardActivate, &importParams[7], nullptr, nullptr};
KIV() extern const Card importOil = {&KIV_VAR_importOil, "Import Oil", "Choose to receive either:\n450 at the Train Core now\nor:\n1350 at the Import Dock after the next cycle", CT_RESOURCE, 0, 32, 5, importCardPaint, importCardActivate, &importParams[8], nullptr, nullptr};
KIV() extern const Card importFuel = {&KIV_VAR_importFuel, "Import Fuel", "Choose to receive either:\n180 at the Train Core now\nor:\n540 at the Import Dock after the next cycle", CT_RESOURCE, 0, 48, 5, importCardPaint, importCardActivate, &importParams[9], nullptr, nullptr};
KIV() extern const Card importSemiconductors = {&KIV_VAR_importSemiconductors, "Import Semiconductors", "Choose to receive either:\n9 at the Train Core now\nor:\n27 at the Import Dock after the next cycle", CT_RESOURCE, 0, 33, 5, importCardPaint, importCardActivate, &importParams[10], nullptr, nullptr};
KIV() extern const Card importCement = {&KIV_VAR_importCement, "Import Cement", "Choose to receive either:\n90 at the Train Core now\nor:\n270 at the Import Dock after the next cycle", CT_RESOURCE, 0, 49, 5, importCardPaint, importCardActivate, &importParams[11], nullptr, nullptr};
KIV() extern const Card importExplosives = {&KIV_VAR_importExplosives, "Import Explosives", "Choose to receive either:\n30 at the Train Core now\nor:\n90 at the Import Dock after the next cycle", CT_RESOURCE, 0, 34, 5, importCardPaint, importCardActivate, &importParams[12], nullptr, nullptr};
KIV() extern const Card importGoods = {&KIV_VAR_importGoods, "Import Goods", "Choose to receive either:\n60 at the Train Core now\nor:\n180 at the Import Dock after the next cycle", CT_RESOURCE, 0, 50, 5, importCardPaint, importCardActivate, &importParams[13], nullptr, nullptr};
KIV() extern const Card importWaste = {&KIV_VAR_importWaste, "Import Waste", "Choose to receive either:\n270 at the Train Core now\nor:\n770 at the Import Dock after the next cycle", CT_RESOURCE, 0, 51, 5, importCardPaint, importCardActivate, &importParams[14], nullptr, nullptr};
KIV() extern const Card importPlastics = {&KIV_VAR_importPlastics, "Import Plastics", "Choose to receive either:\n30 at the Train Core now\nor:\n90 at the Import Dock after the next cycle", CT_RESOURCE, 0, 35, 5, importCardPaint, importCardActivate, &importParams[15], nullptr, nullptr};

// The table is indexed by kivIndex_CGVResource of a card's good, and indices that no card fills
// stay null.
const Card *importCards[16];

const ImportParams *importParamsOf(const Card *card) {
    // Returns null for a missing card, a non-resource card or one without data; netImport uses
    // this to refuse such cards.
    if (!card || card->type != CT_RESOURCE || !card->data) return nullptr;
    return static_cast<const ImportParams *>(card->data);
}

static void fillImportTables() {
    for (uint32_t i = 0; i < cardTableGet()->typeCounts[CT_RESOURCE]; i++) {
        const Card *card = cardTableGet()->byType[CT_RESOURCE][i];
        const ImportParams *p = importParamsOf(card);
        int32_t index = p ? kivIndex_CGVResource(int32_t(p->good)) : -1;
        // A good whose index falls outside 0 to 15 is skipped, and a later card with the same
        // index overwrites an earlier one.
        if (index < 0 || index >= 16) continue;
        importCards[index] = card;
    }
}

void importTablesInit(Disposable *) {
    // Both tables are loaded before the card table is read, so the type counts exist when the
    // import table is filled.
    cgvAutoload(allCardsInit, "allCardsInit");
    cgvAutoload(allContractsInit, "allContractsInit");
    fillImportTables();
}

// A new import contract of the good index for the cycle, activated.
static void importContractActivate(CGVScene *scene, uint32_t index, uint32_t cycle) {
    contractActivate(contractNew(scene, importContractType(index), cycle, 0), 0);
}

// The core industry counts only while the core structure exists; otherwise the result is null.
static CGVIndustry *coreIndustry(const CGVScene *scene) { return scene->coreStructure ? scene->coreIndustry : nullptr; }

int32_t importAirDropAmount(const CGVScene *scene, const ImportParams *p) {
    CGVIndustry *core = coreIndustry(scene);
    int32_t index = kivIndex_CGVResource(int32_t(p->good));
    if (!core || index < 0) return 0;
    // The room is computed in 64 bits and then clamped. With a capacity of 1000, a stock of 400
    // and an amountNow of 900, the room is 600 and the drop is 600. A stock above capacity gives
    // 0.
    int64_t room = int64_t(core->capacity[index]) - core->stock[index];
    int64_t d = room < int64_t(p->amountNow) ? room : int64_t(p->amountNow);
    return d > 0 ? int32_t(d) : 0;
}

static bool isPetroleum(uint32_t good) { return good == RES_OIL || good == RES_FUEL; }

void netImport(CGVScene *scene, NetImport *record) {
    CardInstance *c = cardPlayedByID(scene, record->cardID, nullptr);
    // When the lookup finds no matching card, the action stops here.
    if (!c) return;
    const ImportParams *p = importParamsOf(c->card);
    if (!p) {
        cgvRefuseAction(nullptr, "Cannot import with card that is not an import card: %s\n", c->card->name);
        return;
    }
    CGVScene *s = scene;
    if (!coreIndustry(s)) {
        // Refusing here leaves the card in hand because it is disposed only at the end.
        cgvRefuseAction(nullptr, "Cannot import without the Train Core: %s\n", c->card->name);
        return;
    }
    if (record->contract) {
        // The contract comes from the card's params and is due at cycle + 2, after the next cycle.
        contractActivate(contractNew(s, p->contract, s->clock.cycle + 2, 0), 0);
    } else {
        int32_t index = kivIndex_CGVResource(int32_t(p->good));
        int32_t d = importAirDropAmount(s, p);
        // The instant count rises even when the clamped amount is 0.
        s->contracts.stats.imports[index].instant++;
        s->coreIndustry->stock[index] += d;
        // The import dock's exported counter records the amount that was actually dropped.
        if (s->importDock) reinterpret_cast<CGVPort *>(s->importDock)->exported[index] += uint64_t(d);
        // Oil and fuel imports also add to extractionTotal.
        if (isPetroleum(p->good)) s->state.extractionTotal += p->amountNow;
    }
    dispose(&c->d);
}

void netResourceAid(CGVScene *scene, NetResourceAid *record) {
    uint32_t a = record->resIndex[0], b = record->resIndex[1];
    // The indices are checked before the card lookup, so a bad record leaves the card in hand.
    if (a >= 16 || b >= 16) {
        cgvRefuseAction(nullptr, "Canno get resource aid for bad resource indices %u, %u\n", a, b);
        return;
    }
    // Passing &resourceAid limits the lookup to a Resource Aid card.
    CardInstance *c = cardPlayedByID(scene, record->cardID, &resourceAid);
    if (!c) return;
    dispose(&c->d);
    // Both contracts start in the next cycle, and a and b may name the same good, which activates
    // two contracts for it.
    uint32_t cycle = scene->clock.cycle + 1;
    importContractActivate(scene, a, cycle);
    importContractActivate(scene, b, cycle);
    sceneLog(scene, CGVEVQ_GOOD, "%s and %s are now active", importContractType(a)->name, importContractType(b)->name);
}

#include "src/cards/ResourceCards.kiv"
