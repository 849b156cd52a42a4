#pragma once
// Cards: the static record of every card kind, its type, the card table that start-up
// collects from the declaration registry, and the card instance that the shop, the hand and
// the bonus cards own.
//
// No list of cards exists in code: every reflected variable of type "Card" is a card, and
// allCardsInit collects them in registry order. That order fixes each card's index within
// its type, which the meta-card and Industrial Aid actions carry, so it is part of the
// network protocol.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/ds/AList.h"

struct CGVScene;

struct Card;
struct CardInstance;
struct Component;
struct Window;

// Draws the card's picture inside the view with the card component's tilt (degrees).
typedef void (*CardPaintFn)(const Card *card, Component *view, float tiltX, float tiltY);
// Plays the card: opens its window or tool.
typedef void (*CardActivateFn)(CardInstance *instance, Component *component);
// Whether the card may be dealt now.
typedef bool (*CardAvailableFn)(const CGVScene *scene, const Card *card);
// Builds the card's extra-information window.
typedef Window *(*CardExtraInfoFn)(const Card *card);

enum : uint32_t {
    CARD_FLAG_BUILD = 0x8000,  // data is the build descriptor of a structure kind
};

struct Card {
    const KivDeclaration *decl;  // the card's own variable: its name is the card's saved name
    const char *name;
    const char *description;
    uint32_t type;               // CardType
    uint32_t flags;
    uint32_t order;              // row (high four bits) and column of the card's good
    uint32_t price;              // reputation
    CardPaintFn paint;
    CardActivateFn activate;
    const void *data;            // build descriptor, import parameters, or null
    CardAvailableFn available;   // null: always
    CardExtraInfoFn extraInfo;   // null: none
};

// The card types' palettes: the toolkit's (gui/Palette.h), which the type table names.
struct Palette;
extern const Palette palettePurple, paletteRose, paletteYellow, paletteTeal, paletteOrange;

struct KivValue_CardType {
    KivEnumValue head;
    const Palette *palette;
};

KIV() typedef enum {
    CT_INDUSTRY_BUILD = 0 KIV_COLS(&paletteOrange),
    CT_INDUSTRY_META = 1 KIV_COLS(&paletteOrange),
    CT_RESOURCE = 2 KIV_COLS(&paletteTeal),
    CT_RESOURCE_META = 3 KIV_COLS(&paletteTeal),
    CT_POWER_BUILD = 4 KIV_COLS(&paletteYellow),
    CT_POWER_META = 5 KIV_COLS(&paletteYellow),
    CT_EVENT = 6 KIV_COLS(&paletteRose),
    CT_EXCLUSIVE_EVENT = 7 KIV_COLS(&palettePurple),
} CardType;
KIV_DECLARE_ENUM_COLUMNS(CardType);

enum : uint32_t { CARD_TYPE_COUNT = 8 };

// The record of a card type (value, name, palette), null above 7.
const KivValue_CardType *cardTypeInfo(uint32_t type);

// ---------------------------------------------------------------- the table

struct CardTable {
    Disposable d;
    uint32_t typeCount;          // CARD_TYPE_COUNT
    uint32_t cardCount;
    const Card **cards;          // every card in registry order
    uint32_t *typeCounts;        // per type
    const Card ***byType;        // per type, in registry order
};

// Built once by allCardsInit; empty (zero counts) before.
extern CardTable cardTable;

// Collects every reflected variable of type "Card" into the table, bound to the owner.
KIV(autoload) void allCardsInit(Disposable *mainDisp);
// The table, built first (bound to mainDisp) where start-up has not built it: programs and
// tests that start games without the autoload pass.
const CardTable *cardTableGet();
// The table's dispose function.
void acDispose(Disposable *d);
// The declarations the table is collected from: the game's registry unless a test puts its
// own in (count, array).
extern const KivDeclaration *const *cardDeclarations;
extern uint32_t cardDeclarationCount;

// Whether the declaration is a variable of the struct "Card".
bool cardIsCardDeclaration(const KivDeclaration *decl);
// The card of a declaration name; raises 0xF00 "Card declaration %s does not exist", "Card
// declaration %s is not a variable" or "%s is not a card variable".
const Card *cardByDeclarationName(const char *name);
// The card's saved name ("?" for a card without a declaration).
const char *cardDeclName(const Card *card);

// ---------------------------------------------------------------- instances

enum CardLocation : uint32_t {
    CL_STANDARD_PROJECT = 0,
    CL_DEAL = 1,
    CL_HAND = 2,
    CL_BONUS = 3,
};

struct CardInstance {
    Disposable d;                // dispose function by location
    const Card *card;
    CGVScene *scene;             // the world it belongs to
    uint32_t location;           // CardLocation
    uint32_t id;                 // from the scene's card ID map
    uint32_t price;              // shop instances only
    void *holder;                // the CardsState or CardShop whose list holds it
};

// A new instance of the card at the location, listed by holder: allocated, its Disposable
// initialised with the dispose function, the next card ID of the scene given and bound to
// the scene. Raises "Out of memory" and what the ID map raises.
CardInstance *cardInstanceNew(CGVScene *scene, const Card *card, uint32_t location, void *holder, DisposeFn disposeFn);
// Puts a new instance into its holder's list at position, clamped to the list's end, and
// returns the position taken. When the list cannot grow the instance is disposed without its
// dispose function (it is not in the list for its removal to find) and the failure passes on.
uint32_t cardInstanceInsert(AList *list, uint32_t position, CardInstance *c);
// The instance of a card ID; raises 0x400 "The card no longer exists." when there is none.
CardInstance *cardInstanceByID(const CGVScene *scene, uint32_t id);
// The instance a card action plays: held by the players (in the hand or among the bonus
// cards) and of the card the action is for (null: any card; card->type + 1 == metaType
// checks the meta cards instead, see below). An instance in the shop or of another card
// writes "Cannot play %s with this action\n" on the error stream and gives null, so that
// the action changes nothing: only a wrong peer sends one. A missing ID raises as
// cardInstanceByID.
CardInstance *cardPlayedByID(const CGVScene *scene, uint32_t id, const Card *card);

// ---------------------------------------------------------------- sale

// Sells a card of the hand for half its price, rounded up, shifted by the reputation shift.
struct NetSellCard;
void netSellCard(CGVScene *scene, NetSellCard *record);
KIV(netAction(netSellCard)) struct NetSellCard {
    uint32_t card;
};
// What a sale gains before the reputation shift.
inline uint32_t cardSalePrice(const Card *card) { return (card->price + 1) / 2; }
