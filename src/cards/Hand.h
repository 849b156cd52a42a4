#pragma once
// Cards the player holds: the hand, limited by the scene's card slots, and the bonus cards,
// a choice of three event cards dealt in the middle of every cycle of which one may be used.
// Also the save section "CARD" with its part "BNUS". The windows that show them live with
// the tools (src/tool/CardTools.h) and are reached through cardsUIHooks.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "src/CGVRandom.h"
#include "src/cards/Card.h"

struct CGVScene;

struct CardsState {
    Disposable d;          // its dispose function releases both lists
    CGVScene *scene;       // the world whose cards these are
    AList hand;            // CardInstance *, display order, location CL_HAND
    AList bonus;           // CardInstance *, location CL_BONUS
    CGVRandom generator;
    uint8_t midCycleBonus;
};

enum : uint32_t {
    CARDS_SAVE_VERSION = 3,
    // The most cards a saved hand or bonus list may hold (the card slots stop at 9; every
    // card-making action adds at most one beyond a full hand).
    CARDS_MAX_SAVED = 255,
    // The longest saved card name.
    CARDS_MAX_NAME = 128,
};

// Scene initialisation: both lists and the mid-cycle step. The caller binds the state to
// the scene.
void cardsInit(CardsState *state, CGVScene *scene);
// New game: seeds the generator from seed (the game seed + 4).
void cardsBegin(CardsState *state, uint64_t seed);

// A new instance of the card in the hand (or among the bonus cards) at position (clamped
// to the list's end). Returns it.
CardInstance *cardInsertImpl(CGVScene *scene, const Card *card, uint32_t position, bool bonus);
// cardInsertImpl at the end of the list.
CardInstance *cardAppend(CGVScene *scene, const Card *card, bool bonus);
uint32_t cardCountInHand(const CGVScene *scene, const Card *card);
// Copies in the hand, among the bonus cards and among the shop's deals.
uint32_t cardCountOwned(const CGVScene *scene, const Card *card);
// Whether the hand holds as many cards as the scene has card slots (or more).
bool cardHandFull(const CGVScene *scene);
// The instance's index in the hand, or the hand's count when it is not there: where a card
// made from it goes.
uint32_t cardHandPosition(const CardInstance *instance);

// The mid-cycle deal: three distinct available event cards (or "Public Address" where 64
// tries find none) replace any bonus cards.
void cardsDealBonus(CardsState *state);
// The bonus deal, then the bonus window where the world has its screen.
void cardsDealAndShow(CardsState *state);
// Shows the bonus cards where the world has its screen.
void cardsShowBonus(CGVScene *scene);
// Per-step entry (key 13): deals the bonus cards half-way through every cycle after cycle 0.
void cardsMidCycleStep(void *instance);

// The starting cards of a new game: three "Any Industry" to the hand, "Resource Aid" as a
// bonus card, as asked.
void cardsDealLoadout(CGVScene *scene, bool anyIndustry, bool resourceAid);

void cardsSave(CardsState *state, OutputStream *out);
// Raises 0xF00 on an unsupported version, a bad tag, a bad count or card name; the cards
// read before the failure are disposed with the scene the failed load discards.
void cardsLoad(CardsState *state, InputStream *in);
// Reads one stored card (its ID from version 3, its declaration name) and appends it.
void loadCard(CardsState *state, InputStream *in, uint32_t version, bool bonus);
// Reads a stored ID and makes it the card map's next one; refuses 0, 0xFFFFFFFF and an ID
// that a live card holds (0xF00).
void cardsRestoreNextID(CGVScene *scene, uint32_t id);
// A saved card name, bounded before anything is allocated for it; the caller frees it.
char *cardsReadName(InputStream *in);

// ---------------------------------------------------------------- hooks of the windows

// What the hand, the bonus cards and the shop ask of their windows; filled by the wiring and
// asked only for a world that has its game screen (a headless world opens no window).
struct CardsUIHooks {
    // The component of a new hand or bonus card goes into its open window at its place.
    void (*handInsert)(CardInstance *instance, uint32_t position, bool bonus);
    // The bonus cards were discarded: their window closes.
    void (*bonusDiscarded)(CGVScene *scene);
    // Opens the bonus card window when it is closed, and raises it.
    void (*showBonus)(CGVScene *scene);
    // The row of a new shop card goes into the open shop window's list at its place.
    void (*shopInsert)(CardInstance *instance, uint32_t list, uint32_t position);
};
extern CardsUIHooks cardsUIHooks;
// The hooks for the world: the filled table where it has its screen, an empty one where not.
const CardsUIHooks *cardsScreenHooks(const CGVScene *scene);
