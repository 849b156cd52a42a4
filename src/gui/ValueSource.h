#pragma once
// Value sources: a value that a widget reads whenever it needs it. A source holds a stored
// value, an untyped pointer and an optional getter; reading it gives getter(source) when the
// getter is set, else the stored value. The getter receives the source's own address, so it
// can reach both the pointer and the stored value.
//
// The constructors below bind a source to a variable of a given type. The variable must
// outlive the widget that reads the source (or the widget must be disposed first).
#include <cstdint>

// Integer pairs in GUI units: Dimension, Point, Rectangle.
#include "src/Plane.h"

// Two floats: the tooltip alignment (fractions of a box's width and height).
struct FloatPair {
    float x, y;
};

struct Sprite;

template <class T> struct ValueSource {
    T value;
    void *pointer;
    T (*getter)(ValueSource *source);
};

template <class T> inline T vsGet(const ValueSource<T> *source) {
    return source->getter ? source->getter(const_cast<ValueSource<T> *>(source)) : source->value;
}
template <class T> inline T vsGet(const ValueSource<T> &source) { return vsGet(&source); }

// A source with a fixed value.
template <class T> inline ValueSource<T> vsValue(T value) {
    ValueSource<T> s{};
    s.value = value;
    return s;
}

// The value types of the toolkit.
typedef ValueSource<int32_t> VsInt;
typedef ValueSource<uint32_t> VsUint;
typedef ValueSource<uint32_t> VsColor;  // 32-bit ARGB
typedef ValueSource<int64_t> VsI64;
typedef ValueSource<uint64_t> VsU64;
typedef ValueSource<bool> VsBool;
typedef ValueSource<const char *> VsStr;
typedef ValueSource<const Sprite *> VsSprite;
typedef ValueSource<Dimension> VsDimension;
typedef ValueSource<Point> VsPoint;
typedef ValueSource<FloatPair> VsFloatPair;
typedef ValueSource<double> VsDouble;

VsInt srcInt(int32_t *variable);
VsUint srcUint(uint32_t *variable);
VsUint srcU8(uint8_t *variable);
VsUint srcU16(uint16_t *variable);
VsI64 srcI64(int64_t *variable);
VsU64 srcU64(uint64_t *variable);
VsBool srcNotNull(void *pointerVariable);  // the address of a pointer variable
VsBool srcNonZero(int32_t *variable);
VsBool srcBool(uint8_t *variable);
VsBool srcNotBool(uint8_t *variable);
VsStr srcStr(const char **variable);
// Reads another source of a 32-bit type by the reading rule, one step per reference.
VsUint srcRef(VsUint *other);
VsInt srcRef(VsInt *other);
// The second of two consecutive sprites when the byte is non-zero, else the first;
// srcSpriteIfNot the other way round.
VsSprite srcSpriteIf(uint8_t *flag, const Sprite *pair);
VsSprite srcSpriteIfNot(uint8_t *flag, const Sprite *pair);
