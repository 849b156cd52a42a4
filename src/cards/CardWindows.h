#pragma once
// The windows that play a card: each card kind's activate function opens a small window at
// the card where the player confirms or chooses, and the window's buttons issue the card's
// game action. The window is the card's active UI (cardSetActive), so it closes when the card
// goes, when another card is played or when the card is clicked again.
#include <cstdint>

struct CardInstance;
struct Component;

// The event cards.
void removeStigmaActivate(CardInstance *instance, Component *component);
void itlsActivate(CardInstance *instance, Component *component);
void ridActivate(CardInstance *instance, Component *component);
void itsrActivate(CardInstance *instance, Component *component);
void addCardSlotActivate(CardInstance *instance, Component *component);
void reputationUpActivate(CardInstance *instance, Component *component);
void reputationMultiplierActivate(CardInstance *instance, Component *component);
void findDepositsActivate(CardInstance *instance, Component *component);

// The card-making cards: the three meta cards and Industrial Aid.
void industryMetaAnyActivate(CardInstance *instance, Component *component);
void powerMetaAnyActivate(CardInstance *instance, Component *component);
void resourceMetaAnyActivate(CardInstance *instance, Component *component);
void industrialAidActivate(CardInstance *instance, Component *component);

// The import cards and Resource Aid.
void importCardActivate(CardInstance *instance, Component *component);
void resourceAidActivate(CardInstance *instance, Component *component);
