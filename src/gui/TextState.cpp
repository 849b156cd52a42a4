/*
 * Caches one text layout. textStateValidate lays out again only when the font, text or a layout
 * parameter differs from the last call, and it keeps a copy of the text to compare against next
 * time. textStateDestroy releases the mesh and that copy.
 */
#include "src/gui/TextState.h"

#include <cstring>

#include "Vorn/src/Struts.h"

static const char VORN_SRC[] = "src/gui/TextState";

// If building fails, the mesh is zeroed again before the exception goes on, so its null font still
// marks it as never built.
static void initMesh(TextState *state, BMFont *font) {
    std::memset(&state->mesh, 0, sizeof state->mesh);
    TRY
        bmfTextInit(&state->mesh, font);
    CATCH(EX_ANY)
        std::memset(&state->mesh, 0, sizeof state->mesh);
        RETHROW();
    END_TRY
}

bool textStateValidate(TextState *state, BMFont *font, const char *text, int32_t lineHeight, int32_t wrapWidth,
                       float alignX, float alignY) {
    const char *t = text ? text : "";
    // A null state->text means nothing was laid out yet, so the first call always builds, even for
    // empty text.
    if (state->mesh.font == font && state->text && std::strcmp(state->text, t) == 0 &&
        state->lineHeight == lineHeight && state->wrapWidth == wrapWidth && state->alignX == alignX &&
        state->alignY == alignY)
        return false;
    if (state->mesh.font != font) {
        if (state->mesh.font) dispose(&state->mesh.d);
        initMesh(state, font);
    }
    int32_t oldWidth = state->width, oldHeight = state->height;
    bmfTextClear(&state->mesh);
    state->width = bmfWidth(font, t, wrapWidth);
    state->height = bmfHeight(font, t, lineHeight, wrapWidth);
    bmfTextBuild(&state->mesh, t, lineHeight, wrapWidth, alignX, alignY);
    size_t length = std::strlen(t);
    // The block is reused when it holds the text plus its terminator. For example, capacity 6
    // takes a 5-character text, but a 6-character one needs 7 bytes and a new block.
    if (!state->text || state->capacity < length + 1) {
        char *copy = strClnLenL("textStateValidate", VORN_SRC, __LINE__, t, length);
        ofree("textStateValidate", VORN_SRC, __LINE__, state->text);
        state->text = copy;
        state->capacity = uint32_t(length + 1);
    } else {
        std::memcpy(state->text, t, length + 1);
    }
    state->lineHeight = lineHeight;
    state->wrapWidth = wrapWidth;
    state->alignX = alignX;
    state->alignY = alignY;
    // Only size changes count, so a new text of the same extent returns false although the mesh
    // was rebuilt.
    return state->width != oldWidth || state->height != oldHeight;
}

void textStateDestroy(TextState *state) {
    if (state->mesh.font) dispose(&state->mesh.d);
    ofree("textStateDestroy", VORN_SRC, __LINE__, state->text);
    std::memset(state, 0, sizeof *state);
}
