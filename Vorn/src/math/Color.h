#pragma once
// Colours as one 32-bit ARGB word: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7
// (0xFF000000 is opaque black). Byte channels run from 0 to 255, float channels from 0 to 1
// (byte / 255). "Premultiplied" (a p in the name) means red, green and blue are multiplied
// by the alpha factor as well.
//
// Floats become bytes by rounding to the nearest integer, halves away from zero
// (127.5 -> 128), limited to 0..255 so that a channel never spills into its neighbour
// (NaN gives 0).
#include <cstdint>

#include "Vorn/src/math/Vector.h"

// ---------------------------------------------------------------- building

uint32_t rgb8(uint32_t r, uint32_t g, uint32_t b);               // opaque; higher bits ignored
uint32_t rgba8(uint32_t r, uint32_t g, uint32_t b, uint32_t a);  // higher bits ignored
uint32_t rgbp8(uint32_t r, uint32_t g, uint32_t b, uint32_t a);  // channels (c a + 127) / 255
uint32_t rgbf(float r, float g, float b);
uint32_t rgbaf(float r, float g, float b, float a);
uint32_t rgbpf(float r, float g, float b, float a);
uint32_t rgb8pf(uint32_t colour, float a);  // premultiplied from the colour's r, g, b; its alpha ignored
uint32_t rgb8af(uint32_t colour, float a);  // the colour's r, g, b with alpha a
uint32_t argbL(float l);                    // opaque grey
uint32_t argbI(float i);                    // all four channels i: premultiplied white of alpha i
uint32_t argbLA(float l, float a);
uint32_t argbLP(float l, float a);  // premultiplied grey

// ---------------------------------------------------------------- combining

uint32_t argbMix(uint32_t c0, uint32_t c1, float t);  // every channel (1 - t) c0 + t c1
uint32_t argbMod(uint32_t c0, uint32_t c1);           // every channel c0 c1 / 255, rounded down
uint32_t argbModL(uint32_t colour, float l);          // r, g, b times l
uint32_t argbModA(uint32_t colour, float a);          // alpha times a
uint32_t argbModLA(uint32_t colour, float l, float a);
uint32_t argbModLP(uint32_t colour, float l, float a);  // r, g, b times l a; alpha times a
uint32_t argbAdd(uint32_t c0, uint32_t c1);             // every channel c0 + c1, at most 255

// ---------------------------------------------------------------- taking apart

uint8_t argb2r8(uint32_t colour);
uint8_t argb2g8(uint32_t colour);
uint8_t argb2b8(uint32_t colour);
uint8_t argb2a8(uint32_t colour);
float argb2rf(uint32_t colour);
float argb2gf(uint32_t colour);
float argb2bf(uint32_t colour);
float argb2af(uint32_t colour);
void argb2rgba(uint32_t colour, float *rgba);  // four floats
void argb2rgb(uint32_t colour, float *rgb);    // three floats
// Luminance 0.35 r + 0.48 g: blue has no weight, so white gives 0.83 and pure blue 0.
float argb2l(uint32_t colour);

// ---------------------------------------------------------------- HSL

// RGB (r, g, b in 0..1) and HSL (hue as a fraction of a turn: 0 red, 1/3 green, 2/3 blue;
// saturation and lightness in 0..1), destination first.
void rgb2hsl(V3 *dst, const V3 *src);
// Any finite hue is taken modulo 1 (1.25 as 0.25, -0.1 as 0.9). A NaN or infinite hue
// raises type 0x200 "Bad hue %f" unless the lightness and saturation give black.
void hsl2rgb(V3 *dst, const V3 *src);
