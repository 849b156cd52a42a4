#pragma once
// The card shop's window and its toolbar button. The shop's model is src/cards/Shop.h.
#include <cstdint>

#include "src/cards/Shop.h"

// ---------------------------------------------------------------- window

struct Bar;
struct Window;
// The toolbar's "Card Shop" toggle button, which opens and closes the shop window.
void cgvCardShopBuildToolbar(Bar *bar);
// The open shop window, or null.
Window *cardShopWindow();
// Puts the row of a new shop instance into the open window's list at its place.
void shopWindowInsert(CardInstance *c, uint32_t list, uint32_t position);

