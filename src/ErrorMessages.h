#pragma once
// The error popup of the game screen: one small red window whose title row is the message,
// optionally with a map tile blinking red under it while it is open. Showing a message
// replaces the one on screen. Every refusal of a tool or of the local player's action goes
// through cgvErrorMessage, cgvErrorMessageAt or cgvErrorMessageLacking; inside a game action
// only the issuing peer calls them (cgvNetActionLocal).
//
// A world without a game screen (the tests' and the benchmark's) keeps the text and the tile
// of the last message and shows nothing.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "src/gui/Window.h"

struct CGVScene;

struct ErrorMessageManager {
    Disposable d;         // "errorMessageManagerInit"; disposes the popup bound to it
    CGVScene *scene;      // the scene whose desktop shows the popup and whose map the marker is on
    Window window;        // the popup, initialised anew for every message
    int32_t x, y;         // the marked tile while a marker is registered
    char text[256];       // the message, cut at 255 characters
    uint8_t armed;        // 0 until a frame passes without a new press of the left button
    uint8_t screen;       // the scene has a game screen (a desktop to show the popup on)
    uint8_t marker;       // the last message marked a tile
    uint8_t open;         // the popup window lives
    uint32_t shown;       // messages shown since the scene was built (the tests count them)
};

void errorMessageManagerInit(ErrorMessageManager *manager, CGVScene *scene);
void cgvErrorMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
void cgvErrorMessageAt(int32_t x, int32_t y, const char *format, ...) __attribute__((format(printf, 3, 4)));
// "You are lacking <goods> to <what>" for the goods of cost that the Train Core's stock
// cannot cover; tile (an {x, y} pair) marks the tile, or null.
void cgvErrorMessageLacking(const int32_t *tile, const char *what, const int32_t *cost);
// Builds the lacking sentence alone into text (256 bytes).
void cgvErrorLackingText(char *text, const int32_t *stock, const char *what, const int32_t *cost);
void errorMessageManagerShow(ErrorMessageManager *manager, const int32_t *tile);
void errorMessageWindowUpdate(Component *c, int32_t x, int32_t y);
void errorManagerRender(void *window);
// Whether the popup is open.
bool cgvErrorMessageOpen();
