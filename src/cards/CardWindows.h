#pragma once
// The windows that play a card: each card kind's activate function opens a small window at
// the card where the player confirms or chooses, and the window's buttons issue the card's
// game action. The window is the card's active UI (cardSetActive), so it closes when the card
// goes, when another card is played or when the card is clicked again.
#include <cstdint>

#include "src/cards/CardFunctions.h"

struct Card;
struct CardInstance;
struct Disposable;
struct Component;

// The "?" buttons beside cards in a window: each shows its card's extra-information window
// (one at a time per holder; a second click closes it). The holder belongs to the window the
// buttons stand in and goes with it.
struct CardInfoHolder;
struct ToggleButton;
struct Window;
CardInfoHolder *cardInfoHolderNewL(const char *func, const char *file, int32_t line, Disposable *owner);
ToggleButton *cardExtraInfoButton(CardInfoHolder *holder, const Card *card);
// The activate functions and extra-information windows of the event, card-making and import
// cards are declared in CardFunctions.h (the card records name them).

// Move Industry's tool: its click at a tile (what the world view's release does); public for
// the tests.
void mvtRelease(Disposable *tool, int32_t x, int32_t y);
