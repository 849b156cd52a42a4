#pragma once
// The pictures display tests write beside their program for a person to look at: PNG files
// written for speed rather than size. LodePNG writes the file with every row's "sub" filter
// (each byte less the one of the pixel before it: cheap, and a picture of flat panels then
// compresses well), and zlib compresses it at its fastest level: LodePNG's own compressor
// took more than a second for a full-screen picture under the sanitizers, this a tenth of it,
// in files a fifth smaller.
#include <lodepng.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>

namespace picturefile {

// The zlib stream of the filtered rows, in a block of the system allocator (LodePNG frees it).
inline unsigned compressFast(unsigned char **out, size_t *outSize, const unsigned char *in, size_t inSize,
                             const LodePNGCompressSettings *) {
    uLongf size = compressBound(uLong(inSize));
    auto *buffer = static_cast<unsigned char *>(std::malloc(size));
    if (!buffer) return 83;  // LodePNG's "memory allocation failed"
    if (compress2(buffer, &size, in, uLong(inSize), Z_BEST_SPEED) != Z_OK) {
        std::free(buffer);
        return 111;  // LodePNG's "error in zlib compression"
    }
    *out = buffer;
    *outSize = size;
    return 0;
}

// Writes rows from the top, 8-bit RGBA; lodepng's error code, 0 when written.
inline unsigned writePNG(const char *path, const uint8_t *rgba, unsigned w, unsigned h) {
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    state.encoder.auto_convert = 0;
    state.encoder.filter_strategy = LFS_ONE;
    state.encoder.zlibsettings.custom_zlib = compressFast;
    unsigned char *png = nullptr;
    size_t size = 0;
    unsigned error = lodepng_encode(&png, &size, rgba, w, h, &state);
    if (!error) error = lodepng_save_file(png, size, path);
    std::free(png);
    lodepng_state_cleanup(&state);
    return error;
}

}  // namespace picturefile
