#pragma once
// The pictures display tests write beside their program for a person to look at: PNG files
// written for speed rather than size. The encoder's defaults try every row filter and the
// deflate's longest matches, several seconds a full-screen picture; these settings take a
// fifth of that for files about twice as large.
#include <lodepng.h>

#include <cstdint>
#include <cstdlib>

namespace picturefile {

// Writes rows from the top, 8-bit RGBA; lodepng's error code, 0 when written.
inline unsigned writePNG(const char *path, const uint8_t *rgba, unsigned w, unsigned h) {
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    state.encoder.auto_convert = 0;
    state.encoder.filter_strategy = LFS_ZERO;
    state.encoder.zlibsettings.windowsize = 1024;
    state.encoder.zlibsettings.lazymatching = 0;
    state.encoder.zlibsettings.nicematch = 32;
    unsigned char *png = nullptr;
    size_t size = 0;
    unsigned error = lodepng_encode(&png, &size, rgba, w, h, &state);
    if (!error) error = lodepng_save_file(png, size, path);
    std::free(png);
    lodepng_state_cleanup(&state);
    return error;
}

}  // namespace picturefile
