#pragma once
// The LinearGrid lays its children out as a table: they fill lines of a fixed length one
// after the other (row by row, or column by column with columnMajor); every cell of a table
// column is as wide as its widest child and every cell of a table row as tall as its tallest
// child, and each child is stretched over its cell. Spare space along the lines goes to the
// positions by weight; across the lines it is shared equally (stretch) or the table is
// aligned. Nothing of the layout is kept between calls.
#include <cstdint>

#include "Vorn/src/ds/AList.h"
#include "src/gui/Component.h"
#include "src/gui/Container.h"
#include "src/gui/Palette.h"

struct LinearGrid {
    Component c;
    Insets insets;
    uint8_t stretch;
    uint8_t columnMajor;  // fixed at initialisation
    uint8_t opaque;
    int32_t hgap, vgap;
    float alignX, alignY;
    uint16_t columns;     // the line length, at least 1
    double *weights;      // one per position in a line
    double totalWeight;
    Background background;
    AList children;
    GuiPass *updateIndex;
};

// Raises 0x1 "Invalid column count %u" for 0 columns; 0x80000000 "Out of memory".
void linearGridInit(LinearGrid *grid, uint16_t columns, uint8_t columnMajor);
LinearGrid *linearGridNewL(const char *func, const char *file, int32_t line, uint16_t columns, uint8_t columnMajor);

void linearGridAdd(LinearGrid *grid, Component *child);
// Adds a child made for the grid; when that fails the child is disposed and the failure passes on.
void linearGridAddOrDispose(LinearGrid *grid, Component *child);
void linearGridInsert(LinearGrid *grid, uint32_t index, Component *child);
void linearGridClear(LinearGrid *grid);
// Raises 0x1 "Position %u out of bounds: %u" for a position not below the line length.
void linearGridSetWeight(LinearGrid *grid, uint16_t position, double weight);
void linearGridSetWeights(LinearGrid *grid, double weight);

void linearGridLayout(LinearGrid *grid);
Dimension linearGridPreferredSize(VsDimension *source);
Component *linearGridComponentAt(Component *c, int32_t x, int32_t y);
void linearGridUpdate(Component *c, int32_t mouseX, int32_t mouseY);
void linearGridPaint(Component *c);
Component *linearGridFind(Component *c, ComponentPredicate predicate, const void *argument);
void linearGridDispose(Disposable *d);
void linearGridRemover(Listener *key, void *disposed, int arg);
