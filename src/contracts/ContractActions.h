#pragma once
// The contracts' game actions: the offers chosen for the next cycle, the paid reroll of the
// offers and the choice and early activation of a victory condition. The windows that issue
// them are src/tool/ContractTools.h.
#include <cstdint>

#include "Vorn/src/Kiv.h"

struct CGVScene;

// Selects or deselects an offer.
struct NetSetContractNext;
void netSetContractNext(CGVScene *scene, NetSetContractNext *record);
KIV(netAction(netSetContractNext)) struct NetSetContractNext {
    uint32_t contract;
    bool select;
};

// Pays for and performs a reroll of the offers.
struct NetRerollContracts;
void netRerollContracts(CGVScene *scene, NetRerollContracts *record);
KIV(netAction(netRerollContracts)) struct NetRerollContracts {};

// Sets the chosen victory option and activates it.
struct NetContractActivateVic;
void netContractActivateVic(CGVScene *scene, NetContractActivateVic *record);
KIV(netAction(netContractActivateVic)) struct NetContractActivateVic {
    uint8_t index;
};

// Sets the chosen victory option.
struct NetSetContractVic;
void netSetContractVic(CGVScene *scene, NetSetContractVic *record);
KIV(netAction(netSetContractVic)) struct NetSetContractVic {
    uint8_t index;
};

// The refusal of a reroll now, or null when a reroll is allowed.
const char *contractRerollRefusal(const CGVScene *scene);

