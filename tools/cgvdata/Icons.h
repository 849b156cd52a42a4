#pragma once
// The interface icons: one pictogram per member of the icon record, drawn at four times the
// cell size and reduced.
#include <string>

#include "tools/cgvdata/Gen.h"

// Whether the icon of this name has a pictogram.
bool genIconKnown(const std::string &name);
// Sprite `index` of `count` of the icon, as a straight-alpha image of the cell size.
GenImage genIconImage(const std::string &name, int index, int count, int width, int height);
