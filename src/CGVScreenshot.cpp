// Screenshots and the tilt-shift filter.
#include "src/CGVScreenshot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"

static const char VORN_SRC[] = "src/CGVScreenshot";

// Probes the names in order and stops at the first free one, so a gap left by a deleted file is
// reused before higher numbers.
void cgvScreenshotNextPath(char *path, size_t size) {
    for (uint32_t i = 0; i < CGV_SCREENSHOT_LIMIT; i++) {
        int n = std::snprintf(path, size, "screenshots/%04u.png", i);
        // A negative result or one of at least size means the name was cut short, and probing a
        // cut name would test the wrong file.
        if (n < 0 || size_t(n) >= size) THROW(EX_ILLEGAL, "No room for the screenshot path");
        if (!fileExists(path)) return;
    }
    THROW(EX_IO, "Too many screenshots");
}

void cgvScreenshotTake(Rectangle pixels, bool tiltShift) {
    dirCreate("screenshots");
    // Sized for the widest value %04u can print, ten digits, although the limit keeps i to four.
    char path[sizeof "screenshots/4294967295.png"];
    cgvScreenshotNextPath(path, sizeof path);
    // Takes the frame being drawn, before it is swapped, rather than the one on screen.
    glReadBuffer(GL_BACK);
    cgvScreenshot(path, pixels, tiltShift);
}

#ifdef _WIN32
// LodePNG writes its files through the C runtime's byte-string call, which reads the path in
// the system's code page: the picture is encoded in memory and written through the
// framework's (wide-character) open, with LodePNG's codes (79: the file cannot be written).
static unsigned encodeFile(const char *path, const uint8_t *pixels, uint32_t w, uint32_t h) {
    unsigned char *png = nullptr;
    size_t size = 0;
    unsigned code = lodepng_encode_memory(&png, &size, pixels, w, h, LCT_RGB, 8);
    if (code == 0) {
        FILE *f = fileOpen(path, "wb");
        bool written = f && std::fwrite(png, 1, size, f) == size;
        // A close that fails also counts as a failed write, since buffered bytes may only be
        // flushed at close.
        if (f && std::fclose(f) != 0) written = false;
        if (!written) code = 79;
    }
    // Frees the encoded buffer on every path, whether encoding failed or the write did.
    std::free(png);
    return code;
}
#else
static unsigned encodeFile(const char *path, const uint8_t *pixels, uint32_t w, uint32_t h) {
    return lodepng_encode_file(path, pixels, w, h, LCT_RGB, 8);
}
#endif

// Runs even when pngInitRaw threw before setting up the image; the zero-initialised image then has
// no dispose to call.
static void disposeImage(void *image) {
    auto *png = static_cast<LodePNGImage *>(image);
    if (png->d.dispose) dispose(&png->d);
}

void cgvScreenshot(const char *path, Rectangle r, bool tiltShift) {
    if (r.w < 1 || r.h < 1) return;
    LodePNGImage image{};
    TRY
        ExceptionFinalizer fin;
        // Registers the image for disposal on both normal exit and a throw, so no path leaks the
        // pixel buffer.
        TRY_FINALIZER(&fin, 0, &image, disposeImage);
        pngInitRaw(&image, uint32_t(r.w), uint32_t(r.h), LCT_RGB, 8);
        // Rows of 3 w bytes are packed without padding: GL must not round them up to 4.
        GLint alignment = 4;
        // Saves the caller's pack alignment so it can be restored right after the read.
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(r.x, r.y, r.w, r.h, GL_RGB, GL_UNSIGNED_BYTE, image.pixels);
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        size_t row = size_t(r.w) * 3;
        uint8_t *p = image.pixels;
        // GL returns the bottom row first and PNG wants the top row first. With h = 5, rows 0↔4
        // and 1↔3 swap and row 2 stays in place.
        for (size_t i = 0, n = size_t(r.h); i < n / 2; i++) {
            uint8_t *a = p + i * row, *b = p + (n - 1 - i) * row;
            for (size_t k = 0; k < row; k++) {
                uint8_t t = a[k];
                a[k] = b[k];
                b[k] = t;
            }
        }
        if (tiltShift) cgvTiltShift(&image);
        unsigned e = encodeFile(path, image.pixels, image.width, image.height);
        if (e != 0) THROW(pngErrorFlags(e), "PNG write error: %s", lodepng_error_text(e));
    END_TRY_NO_CATCH
}

// Out-of-range indices repeat the edge pixel, so the blur near the borders averages copies of the
// border instead of reading outside the row.
static int32_t clampIndex(int64_t i, int32_t n) { return i < 0 ? 0 : i >= n ? n - 1 : int32_t(i); }

void cgvTiltShift(LodePNGImage *image) {
    const int32_t W = int32_t(image->width), H = int32_t(image->height);
    if (W < 1 || H < 1) return;
    const size_t stride = size_t(W) * 3;
    uint8_t *src = image->pixels;
    // Holds the horizontally blurred image. The vertical pass reads only from scratch and writes
    // back into src, so the first pass must finish before the second starts.
    uint8_t *scratch = static_cast<uint8_t *>(omallocL("cgvTiltShift", VORN_SRC, __LINE__, stride * size_t(H)));
    // The radius of a row: 0 in the middle, 1 a hundred rows away.
    auto radius = [H](int32_t y) { return double(std::fabs(float(H) * 0.5f - float(y))) * 0.01; };
    for (int32_t y = 0; y < H; y++) {
        double r = radius(y);
        int32_t t = int32_t(r);
        // The box has 2t+1 full weights and the two pixels just beyond it weigh f, so div = 2r+1
        // is the sum of the weights. For r = 2.5, t = 2 and f = 0.5: five ones plus two halves
        // make 6.
        double f = r - t, div = 2 * r + 1;
        const uint8_t *in = src + size_t(y) * stride;
        uint8_t *out = scratch + size_t(y) * stride;
        for (int ch = 0; ch < 3; ch++) {
            auto at = [&](int64_t x) { return double(in[size_t(clampIndex(x, W)) * 3 + ch]); };
            // The window [x - t, x + t], kept running along the row.
            double sum = (t + 1) * at(0);
            for (int64_t k = 0; k < t; k++) sum += at(k);
            for (int32_t x = 0; x < W; x++) {
                sum -= at(int64_t(x) - t - 1);
                sum += at(int64_t(x) + t);
                // The two fractional neighbours are x-t-1, just dropped from the sum, and x+t+1,
                // not yet added.
                double v = (sum + f * (at(int64_t(x) - t - 1) + at(int64_t(x) + t + 1))) / div;
                // Values are clamped to 0 to 255 and then truncated, not rounded.
                out[size_t(x) * 3 + ch] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    // The vertical pass sums each window afresh, costing 2t+1 reads per byte rather than the
    // running sum used across rows.
    for (int32_t y = 0; y < H; y++) {
        double r = radius(y);
        int32_t t = int32_t(r);
        double f = r - t, div = 2 * r + 1;
        uint8_t *out = src + size_t(y) * stride;
        for (size_t i = 0; i < stride; i++) {
            auto at = [&](int64_t row) { return double(scratch[size_t(clampIndex(row, H)) * stride + i]); };
            double sum = 0;
            for (int64_t k = -t; k <= t; k++) sum += at(y + k);
            double v = (sum + f * (at(int64_t(y) - t - 1) + at(int64_t(y) + t + 1))) / div;
            out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    ofree("cgvTiltShift", VORN_SRC, __LINE__, scratch);
}
