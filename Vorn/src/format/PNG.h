#pragma once
// PNG images: LodePNGImage is the framework's in-memory image, a pixel buffer in one of
// the PNG colour types and bit depths, decoded from a file or from memory (by LodePNG) or
// created blank. Images convert between colour modes, map their mode to a SizedFormat and
// upload into Tex textures, padded to power-of-two sizes.
//
// Pixels are rows from the top without row padding; 16-bit samples are kept in
// little-endian order, ready to hand to GL as DT_UNSIGNED_SHORT data.
//
// The pixel buffer comes from the framework's allocation hooks. LodePNG itself allocates
// with the system allocator: its results are copied into hook blocks and released at
// once, and the palette of the colour mode stays LodePNG's (lodepng_color_mode_cleanup).
#include <cstddef>
#include <cstdint>

#include <lodepng.h>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/GL/Tex.h"

struct LodePNGImage {
    Disposable d;
    uint8_t *pixels;
    uint32_t width;
    uint32_t height;
    LodePNGColorMode color;
};

// Decoders keep the file's own colour type and bit depth. A failed decode leaves the
// record disposed and raises "PNG read error: %s" (type by pngErrorFlags).
void pngInitMemory(LodePNGImage *image, size_t size, const uint8_t *data);
// "Failed to load %s" with the path, caused by the read error (out of memory unchanged).
void pngInitFile(LodePNGImage *image, const char *path);
// While on, pngInitFile keeps each file's bytes and what it decoded of them (by the file's
// path) and, when it reads the same bytes there again, hands out a copy instead of decoding
// them once more (the display tests load the whole texture tree for every test); off (the
// default) drops what was kept.
void pngKeepDecodedFiles(bool on);
// A blank image (contents undefined); bit depths below 8 take a byte per sample here.
void pngInitRaw(LodePNGImage *image, uint32_t width, uint32_t height, LodePNGColorType colorType,
                uint32_t bitDepth);
LodePNGImage *pngNewLRaw(const char *func, const char *file, int32_t line, uint32_t width, uint32_t height,
                         LodePNGColorType colorType, uint32_t bitDepth);
LodePNGImage *pngNewLMemory(const char *func, const char *file, int32_t line, size_t size, const uint8_t *data);
LodePNGImage *pngNewLFile(const char *func, const char *file, int32_t line, const char *path);
void pngDispose(Disposable *image);

// Converts the source's pixels into the destination's colour mode; the sizes must match.
void pngConvert(LodePNGImage *destination, LodePNGImage *source);
// Swaps the bytes of every 16-bit sample; nothing for other depths.
void pngByteSwap(LodePNGImage *image);
// Grey 1, RGB 3, grey with alpha 2, RGBA 4; else 0xF00 "Unsuitable png color type %i".
uint32_t pngGetComponentCount(const LodePNGImage *image);
// For 8- and 16-bit grey, RGB, grey-alpha and RGBA images.
SizedFormat pngGetSizedFormat(const LodePNGImage *image);
// The exception type of a LodePNG error code: 0 none, 78/79 0xF0, 83 0x80000000, else 0xF00.
uint32_t pngErrorFlags(uint32_t code);
const char *lodepng_color_type_name(LodePNGColorType type);

// Uploads the whole image as level 0, padded to power-of-two sizes (the image in the
// lower-left corner, the padding undefined); a border grows each side by 2.
Tex *texImagePNG(Tex *tex, uint8_t border, const LodePNGImage *image);
// The same at another level and internal format, starting at the packed skip position.
// The rectangle read is bounded by the image and, where its width or height is nonzero,
// by the packed region; a skip outside the image raises type 0x1.
void texImagePNGExt(Tex *tex, int32_t level, uint32_t skip, uint32_t region, int32_t internalFormat,
                    uint8_t border, const LodePNGImage *image);
// Uploads the image rectangle at the packed skip position with the packed size (cut to
// the image) to the packed offset of the level.
void texSubImagePNG(Tex *tex, uint32_t offset, int32_t level, uint32_t skip, uint32_t size,
                    const LodePNGImage *image);
// Builds every mipmap level from the image.
void texMipmapPNG(Tex *tex, const LodePNGImage *image);
// Fills the texture as its sampler needs: level 0 alone (as texImagePNG, no border) under a
// plain minifying filter, every level under a mipmap filter, without which the texture is
// incomplete and the GL draws as if it were not bound.
void texFillPNG(Tex *tex, const LodePNGImage *image);
