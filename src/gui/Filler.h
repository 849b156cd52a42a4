#pragma once
// Two leaf components: the Filler, an empty block (a fixed gap with a stored preferred size,
// a spring with a weight, or a plain area with a background), and the Separator, a two-tone
// groove line 2 units thick. Both answer a hit test with themselves.
#include <cstdint>

#include "src/gui/Component.h"
#include "src/gui/Palette.h"

struct Filler {
    Component c;  // name "Filler"
    Background background;
};

struct Separator {
    Component c;  // name "Separator"
    uint8_t vertical;
    uint8_t shade;    // 1: darker half first
    uint32_t colour;
};

void fillerInit(Filler *filler);
Filler *fillerNewL(const char *func, const char *file, int32_t line);
void fillerPaint(Component *c);

void separatorInit(Separator *separator, uint8_t vertical, uint32_t colour);
Separator *separatorNewL(const char *func, const char *file, int32_t line, uint8_t vertical, uint32_t colour);
Separator *separatorNewLH(const char *func, const char *file, int32_t line, uint32_t colour);
Separator *separatorNewLV(const char *func, const char *file, int32_t line, uint32_t colour);
void separatorPaint(Component *c);
