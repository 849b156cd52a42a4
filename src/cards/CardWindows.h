#pragma once
// The windows that play a card: each card kind's activate function opens a small window at
// the card where the player confirms or chooses, and the window's buttons issue the card's
// game action. The window is the card's active UI (cardSetActive), so it closes when the card
// goes, when another card is played or when the card is clicked again.
#include <cstdint>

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
// The extra information of the meta cards and of Industrial Aid.
Window *anyCardExtraInfo(const Card *card);
Window *industrialAidExtraInfo(const Card *card);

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
// Move Industry: a tool that picks an industry or power plant in the world; a click on one
// (after a confirmation when its stock or its kind asks for one) issues NetMoveIndustry.
void miActivate(CardInstance *instance, Component *component);
// The tool's click at a tile (what the world view's release does); public for the tests.
void mvtRelease(Disposable *tool, int32_t x, int32_t y);

// The import cards and Resource Aid.
void importCardActivate(CardInstance *instance, Component *component);
void resourceAidActivate(CardInstance *instance, Component *component);
