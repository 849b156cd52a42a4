#pragma once
// Prefix legend: kw = a kind's window rows.
// What the kinds that add their own rows to the industry window share: a text inserted into
// the window's content, a two-column grid of figures, and its rows (a name left, a value
// right, power values with the electricity icon).
#include <cstdint>

#include "src/gui/Label.h"
#include "src/gui/LinearGrid.h"

struct Bar;
struct Window;

// The window's content: index 0 is the title row, 1 the view, 2 what follows it.
Bar *kwContent(Window *window);
// A label wrapped at 248 units on the panel colour, inserted at index (appended past the end).
Label *kwInsertText(Window *window, uint32_t index, const char *text);
// A two-column grid appended to the window on the background colour, column 0 weighted 1.
LinearGrid *kwGrid(Window *window, uint32_t background);
// A left-aligned name in column 0.
Label *kwName(LinearGrid *grid, const char *text);
// A right-aligned fixed text in column 1 (with the electricity icon when power is set).
Label *kwText(LinearGrid *grid, const char *text, bool power);
// A right-aligned power value in column 1 from the source (W, kW, MW), with the electricity icon.
IntLabel *kwPower(LinearGrid *grid, VsInt value);
// A right-aligned amount of a good in column 1 from the source, with the good's icon.
IntLabel *kwAmount(LinearGrid *grid, VsInt value, uint32_t good);
// A right-aligned text in column 1 read from the getter on every paint (with the electricity
// icon when power is set).
Label *kwComputed(LinearGrid *grid, const char *(*getter)(VsStr *), void *pointer, bool power);
// Watts as "%.*f%s" by the power unit rule (W, kW, MW, GW, TW), a minus sign before negatives.
const char *kwPowerFormat(char *buffer, uint32_t size, int64_t watts);
