#pragma once
// The screen functions that the card records name: each card's picture, its activate function
// (the window or tool that plays it) and its extra-information window. The records are the
// cards' model; the functions are defined with the card views (CardView.cpp), the card windows
// (CardWindows.cpp) and the build cards' tools (BuildCardUI.cpp), and are called only by the
// game screen.
#include <cstdint>

struct Card;
struct CardInstance;
struct Component;
struct Window;

// ---------------------------------------------------------------- pictures

void cardPaintBuild(const Card *card, Component *view, float tiltX, float tiltY);
void cardPaintEvent(const Card *card, Component *view, float tiltX, float tiltY);
void importCardPaint(const Card *card, Component *view, float tiltX, float tiltY);
void resourceAidPaint(const Card *card, Component *view, float tiltX, float tiltY);
void maPaintImpl(const Card *card, Component *view, float tiltX, float tiltY);

// ---------------------------------------------------------------- activate functions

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
// The import cards and Resource Aid.
void importCardActivate(CardInstance *instance, Component *component);
void resourceAidActivate(CardInstance *instance, Component *component);
// Plays a build card: the placement tool of its structure kind becomes the current tool.
void buildCardActivate(CardInstance *instance, Component *component);
// The dam card's activate: the placement tool with every dam site marked.
void damCardActivate(CardInstance *instance, Component *component);

// ---------------------------------------------------------------- extra information

// The meta cards and Industrial Aid.
Window *anyCardExtraInfo(const Card *card);
Window *industrialAidExtraInfo(const Card *card);
// A build card's restrictions window (the placement rules, with a test placement); the dam's
// marks the dam sites in its test placement too.
Window *buildCardRestrictionWindowNew(const Card *card);
Window *damRestrictionWindowNew(const Card *card);
