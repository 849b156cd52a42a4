#pragma once
// Cards the player holds: the hand, limited by the scene's card slots, and the bonus cards,
// a choice of three event cards dealt in the middle of every cycle of which one may be used.
// Also the activation bookkeeping of the card being played and the save section "CARD"
// with its part "BNUS".
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "src/CGVRandom.h"
#include "src/cards/Card.h"

struct CardsState {
    Disposable d;          // its dispose function releases both lists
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
void cardsInit(CardsState *state);
// New game: seeds the generator from seed (the game seed + 4).
void cardsBegin(CardsState *state, uint64_t seed);
// The state of the running scene.
CardsState *cardsState();

// A new instance of the card in the hand (or among the bonus cards) at position (clamped
// to the list's end). Returns it.
CardInstance *cardInsertImpl(const Card *card, uint32_t position, bool bonus);
// cardInsertImpl at the end of the list.
CardInstance *cardAppend(const Card *card, bool bonus);
uint32_t cardCountInHand(const Card *card);
// Copies in the hand, among the bonus cards and among the shop's deals.
uint32_t cardCountOwned(const Card *card);
// Whether the hand holds as many cards as the scene has card slots (or more).
bool cardHandFull();
// The instance's index in the hand, or the hand's count when it is not there: where a card
// made from it goes.
uint32_t cardHandPosition(const CardInstance *instance);

// The mid-cycle deal: three distinct available event cards (or "Public Address" where 64
// tries find none) replace any bonus cards.
void cardsDealBonus(CardsState *state);
// Per-step entry (key 13): deals the bonus cards half-way through every cycle after cycle 0.
void cardsMidCycleStep(void *instance);

// The starting cards of a new game: three "Any Industry" to the hand, "Resource Aid" as a
// bonus card, as asked.
void cardsDealLoadout(bool anyIndustry, bool resourceAid);

void cardsSave(CardsState *state, OutputStream *out);
// Raises 0xF00 on an unsupported version, a bad tag, a bad count or card name; the cards
// read before the failure are disposed with the scene the failed load discards.
void cardsLoad(CardsState *state, InputStream *in);
// Reads one stored card (its ID from version 3, its declaration name) and appends it.
void loadCard(InputStream *in, uint32_t version, bool bonus);
// Reads a stored ID and makes it the card map's next one; refuses 0, 0xFFFFFFFF and an ID
// that a live card holds (0xF00).
void cardsRestoreNextID(uint32_t id);

// ---------------------------------------------------------------- windows

struct Bar;
struct Window;
// Opens the bonus card window at the status bar when it is closed, and raises it.
void cardsWindowShow(CardsState *state);
// The bonus deal, then the bonus window.
void cardsDealAndShow(CardsState *state);
// The open hand and bonus windows, or null.
Window *cardsHandWindow();
Window *cardsBonusWindow();
// Puts the component of a new card into its open window at its place.
void cardsWindowInsert(CardInstance *instance, uint32_t position, bool bonus);
// The toolbar's "Cards" and "Bonus Card" toggle buttons.
void cgvCardsBuildToolbar(Bar *bar);
// An empty card slot of w x h: a grey gradient under the card frame in grey.
void cardSlotPaint(int32_t w, int32_t h);

// ---------------------------------------------------------------- activation

// The card being played and its window or tool: at most one at a time.
void cardSetActive(CardInstance *instance, Disposable *ui);
void cardClearActive();
bool cardIsActive(const CardInstance *instance);
CardInstance *cardActiveInstance();
// The window or tool of the card being played, or null.
Disposable *cardActiveUI();
