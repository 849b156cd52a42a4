#pragma once
// How a card looks: the shared steps of every card picture, the picture functions of the
// cards, and the card component (a 192 x 224 tile that shows a card, plays it on a click and
// offers a hand card for sale on a right click).
#include <cstdint>

#include "src/cards/Card.h"
#include "src/cards/CardFunctions.h"
#include "src/gui/Bar.h"
#include "src/gui/Label.h"

struct Model;

// The frame of a card picture in a view of width x height GUI units for a model extentA
// across and extentB high, tilted by the card component's angles (degrees).
void cardModelBegin(float width, float height, float extentA, float extentB, float tiltX, float tiltY);
void cardModelEnd();
// A textured ground disc of the radius in the colour, fading out to its rim.
void cardGroundRender(uint32_t argb, float radius);

// The picture of a card whose paint is one model standing on a ground disc (the structure
// kinds and most other cards): the model's extents, its colour and the disc's.
struct CardModelPicture {
    Model *model;
    float extentA, extentB;
    float grey;             // the model's colour, white 1
    uint32_t ground;        // ARGB of the ground disc, 0 for none
    float radius;
};
void cardPaintModel(const CardModelPicture *picture, Component *view, float tiltX, float tiltY);

// The picture functions of the cards are declared in CardFunctions.h.

// The card frame's right half, a 9-slice over w x h, in the grey.
void cardFramePaint(int32_t w, int32_t h, float grey);

// ---------------------------------------------------------------- the component

struct CardComponent {
    Bar bar;
    CardInstance *instance;
    Label title;
    Component view;
    Label description;
    float tiltX, tiltY;
};

// The card component of an instance, bound to it (disposing the instance removes it).
CardComponent *cardComponentNewL(const char *func, const char *file, int32_t line, CardInstance *instance);
void cardComponentUpdate(Component *c, int32_t mouseX, int32_t mouseY);
void ccBackground(Component *c, uintptr_t, uintptr_t);
