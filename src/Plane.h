#pragma once
// Integer points, sizes and rectangles in a plane: GUI units for the toolkit (the value
// sources of src/gui/ValueSource.h), tiles where a game action names a place on the map.
#include <cstdint>

struct Dimension {
    int32_t w, h;
};
struct Point {
    int32_t x, y;
};
struct Rectangle {
    int32_t x, y, w, h;
};
