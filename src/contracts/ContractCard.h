#pragma once
// The contract card: how every contract is shown (208 x 107 units) in the contracts window
// and the victory conditions window. Name, status, repeat, reward and penalty, the wrapped
// description, then the kind's own view or the name again upside down. The card is bound to
// its contract, so it leaves its window when the contract goes.
#include <cstdint>

#include "src/contracts/Contract.h"
#include "src/gui/Bar.h"
#include "src/gui/Label.h"

struct ContractComponent;
typedef void (*ContractCardClickFn)(ContractComponent *card, int32_t x, int32_t y);
typedef uint32_t (*ContractCardColourFn)(ContractComponent *card);

struct ContractComponent {
    Bar bar;                   // vertical, insets 8
    Label title;
    Bar row;                   // status, repeat, reward and penalty
    Label description;         // wrapped at 192
    Label lowerTitle;          // the name upside down, when the kind has no view
    uint8_t hasLowerTitle;
    ContractInstance *contract;
    ContractCardClickFn click;     // installed by the window; may be null
    ContractCardColourFn colour;   // installed by the window; may be null
    uint8_t hovered;
    uint8_t pressed;
};

// A card of the contract: active 1 builds the view of an active contract, 0 that of an offer
// or a victory option. Built in palette 7 (grey).
ContractComponent *contractComponentNewL(const char *func, const char *file, int32_t line, ContractInstance *contract,
                                         uint8_t active);
// The card's background colour by the rules of its window, contract and status.
uint32_t contractCardColour(ContractComponent *card);
// Paints a label turned by 180 degrees about its centre.
void ccLowerLabelPaint(Component *c);
// The status texts by status (0 to 4).
const char *contractStatusText(uint32_t status);

// A progress label for the kinds' views: icon, maximum and value read on every paint through
// the getters, with the contract as the sources' pointer.
ProgressLabel *contractProgressLabel(ContractInstance *contract, const char *suffix, uint32_t bufferSize,
                                     const Sprite *icon, int32_t (*value)(VsInt *), int32_t (*maximum)(VsInt *));
