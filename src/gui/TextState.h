#pragma once
// Cached text layout: the text, font and layout parameters last laid out and the mesh built
// from them. Validating with the current text and parameters rebuilds the mesh only when one
// of them changed. A zero-filled record is a valid empty state.
#include <cstdint>

#include "Vorn/src/format/BMFont.h"

struct TextState {
    uint32_t capacity;   // bytes of the text copy's block
    char *text;          // the text last laid out; null until the first layout
    int32_t lineHeight;  // 0 or less: the font's
    int32_t wrapWidth;   // 0 or less: no wrapping
    float alignX, alignY;
    int32_t width, height;  // of the laid-out text
    BmfText mesh;        // built for mesh.font; a null font: never built
};

// Makes the mesh show the text (null: the empty text) as given; true when the laid-out
// width or height changed.
bool textStateValidate(TextState *state, BMFont *font, const char *text, int32_t lineHeight, int32_t wrapWidth,
                       float alignX, float alignY);
// Disposes the mesh and frees the text copy; the record is empty again afterwards.
void textStateDestroy(TextState *state);
