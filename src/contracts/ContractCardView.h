#pragma once
// The contract card: how every contract is shown (208 x 107 units) in the contracts window
// and the victory conditions window. Name, status, repeat, reward and penalty, the wrapped
// description, then the kind's own view or the name again upside down. The card is bound to
// its contract, so it leaves its window when the contract goes.
//
// The card keeps its size whatever it shows: its icons are drawn at 16 x 16 (the kinds' views
// included), a status text too long for the row wraps in the small font, and the description
// takes the room left, in the GUI font when it fits there, else in the small font, else
// shortened at a word with "..." and shown whole in its tooltip.
#include <cstddef>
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
    Label *status;             // in the row, or null
    Label lowerTitle;          // the name upside down, when the kind has no view
    uint8_t hasLowerTitle;
    ContractInstance *contract;
    ContractCardClickFn click;     // installed by the window; may be null
    ContractCardColourFn colour;   // installed by the window; may be null
    uint8_t hovered;
    uint8_t pressed;
    uint8_t shortened;         // the description did not fit and shows shortened
    char fitted[256];          // the shortened description
};

enum : int32_t {
    CONTRACT_CARD_WIDTH = 208,
    CONTRACT_CARD_HEIGHT = 107,
    CONTRACT_CARD_INSET = 8,
    CONTRACT_CARD_ICON = 16,
};

// A card of the contract: active 1 builds the view of an active contract, 0 that of an offer
// or a victory option. Built in palette 7 (grey).
ContractComponent *contractComponentNewL(const char *func, const char *file, int32_t line, ContractInstance *contract,
                                         uint8_t active);
// An active contract's status line on its card: the kind's own label (its text read through
// getter with the label as pointer) with icon, gap 4, the grey panel when panel is set, added
// to the card (disposed when that fails).
void contractCardStatusLine(ContractComponent *card, Label *label, const Sprite *icon, const char *(*getter)(VsStr *),
                            bool panel);
// The card's background colour by the rules of its window, contract and status.
uint32_t contractCardColour(ContractComponent *card);
// Paints a label turned by 180 degrees about its centre.
void ccLowerLabelPaint(Component *c);
// The card's form of an icon: the sprite at no more than 16 x 16 units (halved until it fits),
// kept for the life of the program; null for null.
const Sprite *contractCardIcon(const Sprite *sprite);
// The description's text as it fits a height of the card's description width: the text itself
// (and the font that fits it set on the label), or a copy shortened at a word into the buffer.
const char *contractFitText(Label *label, const char *text, int32_t height, char *buffer, size_t size,
                            uint8_t *shortened);
// A frame image stretched over (0, 0)-(w, h) as nine slices: the image is the bound texture's
// rectangle (u0, v0)-(u1, v1), cut at 1/16 of its size on every side; the corners keep border
// units, the edges and the middle stretch. The caller binds and tints.
void contractPaintFrame(int32_t w, int32_t h, int32_t border, float u0, float v0, float u1, float v1);
// The status texts by status (0 to 4).
const char *contractStatusText(uint32_t status);

// A progress label for the kinds' views: icon, maximum and value read on every paint through
// the getters, with the contract as the sources' pointer.
ProgressLabel *contractProgressLabel(ContractInstance *contract, const char *suffix, uint32_t bufferSize,
                                     const Sprite *icon, int32_t (*value)(VsInt *), int32_t (*maximum)(VsInt *));
