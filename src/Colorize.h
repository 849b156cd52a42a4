#pragma once
// Texture colouring: a texture made from a decoded image whose red, green and blue are
// mixed through a 3 x 3 matrix of byte weights (alpha kept). The towns give their houses
// colour variants from one image this way.
//
// Weights m[3 s + d] are the share of source channel s (0 red, 1 green, 2 blue) in
// destination channel d, in units of 1/255: {255, 0, 0, 0, 255, 0, 0, 0, 255} leaves the
// image as it is. A destination channel saturates at 255.
#include <cstddef>
#include <cstdint>

struct Tex;
struct LodePNGImage;

// Fills tex (level 0) with the recoloured image. Only 8-bit RGB and 8-bit RGBA images are
// taken; any other raises 0xF00 "Unsupported image format for colorization: %u bit %s (%s)"
// (bit depth, colour type name, the image's name) and leaves the texture as it was. A
// buffer that cannot be had raises "Out of memory", the texture again unchanged.
void texImageColorize(Tex *tex, const LodePNGImage *image, const uint8_t m[9]);

// The mixing alone: count pixels of `channels` bytes each (3: RGB, 4: RGBA) from in to out.
void colorizePixels(uint8_t *out, const uint8_t *in, size_t count, uint32_t channels, const uint8_t m[9]);
