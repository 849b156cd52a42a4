#pragma once
// The windows of the cards the player holds: the hand and bonus card windows, the toolbar's
// card buttons, and the bookkeeping of the card being played. The cards' model is
// src/cards/Hand.h.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "src/cards/Card.h"
#include "src/cards/Hand.h"

struct Bar;
struct CGVScene;
struct Window;

// Fills cardsUIHooks with the windows of the hand, the bonus cards and the shop.
void cardToolsInstall();
// Opens the bonus card window of the world at the status bar when it is closed, and raises it.
void cardsWindowShow(CGVScene *scene);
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
