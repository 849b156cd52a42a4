/*
 * Turns decoded 8-bit RGB or RGBA images into level-0 textures whose colour channels are mixed
 * through a 3 × 3 byte matrix. texImageColorize checks the format, mixes into a temporary buffer
 * with colorizePixels and uploads it. A finalizer frees the buffer whether the upload succeeds or
 * throws.
 */
#include "src/Colorize.h"

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/PNG.h"

static const char VORN_SRC[] = "src/Colorize";

void colorizePixels(uint8_t *out, const uint8_t *in, size_t count, uint32_t channels, const uint8_t m[9]) {
    for (size_t i = 0; i < count; i++, in += channels, out += channels) {
        uint32_t r = in[0], g = in[1], b = in[2];
        for (uint32_t d = 0; d < 3; d++) {
            // For pixel (200, 100, 0): with the identity matrix, d = 0 gives 200·255/255 = 200.
            // With m[0] = m[3] = 255 it gives (200+100)·255/255 = 300, which saturates to 255.
            uint32_t c = (r * m[d] + g * m[3 + d] + b * m[6 + d]) / 255;
            out[d] = uint8_t(c > 255 ? 255 : c);
        }
        // Alpha is copied through unchanged; the matrix never touches it.
        if (channels == 4) out[3] = in[3];
    }
}

static void freeBlock(void *block) { OFREE(block); }

void texImageColorize(Tex *tex, const LodePNGImage *image, const uint8_t m[9]) {
    LodePNGColorType type = image->color.colortype;
    uint32_t depth = image->color.bitdepth;
    uint32_t channels;
    int32_t internalFormat, format;
    if (type == LCT_RGBA && depth == 8) {
        channels = 4;
        internalFormat = SF_RGBA8;
        format = TF_RGBA;
    } else if (type == LCT_RGB && depth == 8) {
        channels = 3;
        internalFormat = SF_RGB8;
        format = TF_RGB;
    } else {
        THROW(EX_BAD_DATA, "Unsupported image format for colorization: %u bit %s (%s)", depth,
              lodepng_color_type_name(type), image->d.name ? image->d.name : "");
    }
    size_t count = size_t(image->width) * image->height;
    // An image with zero pixels still asks for one byte, so the allocation never has size 0.
    auto *pixels = static_cast<uint8_t *>(omallocL("texImageColorize", VORN_SRC, __LINE__, count ? count * channels : 1));
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, pixels, freeBlock);
        colorizePixels(pixels, image->pixels, count, channels, m);
        texImage(tex, 0, internalFormat, texVec(image->width, image->height), 0, 1, format, GL_UNSIGNED_BYTE, pixels);
    END_TRY_NO_CATCH
}
