/*
 * Builds the two leaf components and paints them. Each init zeroes the whole struct, then
 * registers the component with componentInit: a hit test that answers itself, a no-op and its own
 * paint function. The Filler paints only its background. The Separator paints a groove along one
 * axis with its colour and shade.
 */
#include "src/gui/Filler.h"

#include <cstring>

static const char VORN_SRC[] = "src/gui/Filler";

void fillerInit(Filler *filler) {
    // Zeroing first leaves every field not set below at zero, the background included.
    std::memset(filler, 0, sizeof *filler);
    componentInit(&filler->c, nullptr, componentAtSelf, componentNoop, fillerPaint);
    filler->c.d.name = "Filler";
}

Filler *fillerNewL(const char *func, const char *file, int32_t line) {
    return componentNewL<Filler>(func, file, line, [](Filler *f) { fillerInit(f); });
}

void fillerPaint(Component *c) { backgroundPaint(&reinterpret_cast<Filler *>(c)->background, c); }

void separatorInit(Separator *s, uint8_t vertical, uint32_t colour) {
    std::memset(s, 0, sizeof *s);
    componentInit(&s->c, nullptr, componentAtSelf, componentNoop, separatorPaint);
    s->c.d.name = "Separator";
    // The 2-unit thickness lies across the line: a vertical separator asks for width 2, a
    // horizontal one for height 2, and the other axis stays 0.
    s->c.preferredSize.value = vertical ? Dimension{2, 0} : Dimension{0, 2};
    // Any nonzero vertical is stored as 1.
    s->vertical = vertical ? 1 : 0;
    s->colour = colour;
    s->shade = 1;
}

Separator *separatorNewL(const char *func, const char *file, int32_t line, uint8_t vertical, uint32_t colour) {
    return componentNewL<Separator>(func, file, line, [=](Separator *s) { separatorInit(s, vertical, colour); });
}
Separator *separatorNewLH(const char *func, const char *file, int32_t line, uint32_t colour) {
    return separatorNewL(func, file, line, 0, colour);
}
Separator *separatorNewLV(const char *func, const char *file, int32_t line, uint32_t colour) {
    return separatorNewL(func, file, line, 1, colour);
}

void separatorPaint(Component *c) {
    auto *s = reinterpret_cast<Separator *>(c);
    // The groove fills the component's current size in the chosen orientation.
    if (s->vertical) paintSeparatorV(c->w, c->h, s->colour, s->shade);
    else paintSeparatorH(c->w, c->h, s->colour, s->shade);
}
