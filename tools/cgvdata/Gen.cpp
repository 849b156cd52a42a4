/*
 * Holds the generator's shared tools: seeded hashing and SplitMix64 numbers, tileable value noise,
 * HSL colours, RGBA images with a Cairo canvas, FreeType text, and file and PNG writing. Pixels
 * move between two layouts: GenImage keeps straight-alpha bytes in R, G, B, A order, while the
 * Cairo surface keeps premultiplied 32-bit words. paint and genCanvasImage convert between the
 * two, and a flush always comes before direct access to the surface's memory, with mark_dirty
 * after any writes to it. Text uses one FreeType library and up to two faces per thread, opened on
 * first use. Every writer creates parent directories first and raises std::runtime_error on
 * failure.
 */
#include "tools/cgvdata/Gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <lodepng.h>

// A thread reads this only when it first opens a weight's face, so changing it later does not
// reach faces a thread has already opened.
std::string genFontDir = "/usr/share/fonts/truetype/dejavu";

// ---------------------------------------------------------------- randomness

uint64_t genHash(const std::string &text) {
    uint64_t h = 0xcbf29ce484222325ull;
    // Bytes are taken as unsigned char, so characters above 0x7F hash the same whether or not char
    // is signed.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

uint64_t GenRandom::next() {
    // The state moves by a fixed odd step on each call and the result is then mixed, so each value
    // depends only on the seed and on how many draws came before it.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The top 53 bits, scaled by 2^-53, give an exactly representable double in [0, 1) that never
// reaches 1.
double GenRandom::real() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
double GenRandom::range(double lo, double hi) { return lo + (hi - lo) * real(); }
// Like real and range, this takes exactly one draw, so the order of draws fixes every later value.
int GenRandom::below(int n) { return int(next() % uint64_t(n)); }

static double lattice(int x, int y, uint64_t seed) {
    uint64_t h = seed ^ (uint64_t(uint32_t(x)) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(uint32_t(y)) * 0xC2B2AE3D27D4EB4Full);
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    // The low 24 bits of a hash of the cell and the seed, scaled into [0, 1]: the same cell always
    // gives the same value.
    return double(h & 0xFFFFFF) / double(0xFFFFFF);
}

double genNoise(double x, double y, int period, uint64_t seed) {
    // At period 1 every corner wraps to cell 0, so the noise is constant.
    if (period < 1) period = 1;
    double fx = std::floor(x), fy = std::floor(y);
    int x0 = int(fx), y0 = int(fy);
    double tx = x - fx, ty = y - fy;
    // C++ % keeps the sign, so -1 becomes (-1 % 4 + 4) % 4 = 3 and negative coordinates tile too.
    auto wrap = [period](int v) { return ((v % period) + period) % period; };
    double a = lattice(wrap(x0), wrap(y0), seed), b = lattice(wrap(x0 + 1), wrap(y0), seed);
    double c = lattice(wrap(x0), wrap(y0 + 1), seed), d = lattice(wrap(x0 + 1), wrap(y0 + 1), seed);
    // Smoothstep (3t² − 2t³) flattens the slope at cell edges so neighbouring cells join without
    // creases; tx = 0.5 gives 0.5.
    double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    double top = a + (b - a) * sx, bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

double genFractal(double x, double y, int period, int octaves, uint64_t seed) {
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; o++) {
        // Each octave gets its own seed so the layers do not share lattice values.
        sum += amp * genNoise(x, y, period, seed + uint64_t(o) * 7919);
        norm += amp;
        amp *= 0.5;
        x *= 2;
        y *= 2;
        // Both the coordinates and the period double, so every octave still repeats at the
        // original period in the original coordinates.
        period *= 2;
    }
    // The weights 1, 0.5, 0.25 sum to 1.75 for three octaves, and dividing by that sum keeps the
    // result in [0, 1]. At least one octave is needed.
    return sum / norm;
}

// ---------------------------------------------------------------- colours

GenColor genHsl(double h, double s, double l, double a) {
    // The hue wraps, so 1.25 acts as 0.25. For h = 0, s = 1, l = 0.5: m = 0.5, f(0) = 1, f(8) = 0
    // and f(4) = 0, which is pure red.
    h = h - std::floor(h);
    auto f = [&](double n) {
        double k = std::fmod(n + h * 12, 12.0);
        double m = s * std::min(l, 1 - l);
        return l - m * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    return {f(0), f(8), f(4), a};
}

GenColor genMix(GenColor x, GenColor y, double t) {
    // t is not clamped, so values outside [0, 1] extrapolate.
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

GenColor genShade(GenColor c, double f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

// ---------------------------------------------------------------- images

static uint8_t byteOf(double v) {
    // Negatives and NaN become 0. Rounding is to the nearest value, so 0.5 gives 128.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return uint8_t(std::lround(v * 255.0));
}

void GenImage::set(int x, int y, GenColor c) {
    uint8_t *p = at(x, y);
    p[0] = byteOf(c.r);
    p[1] = byteOf(c.g);
    p[2] = byteOf(c.b);
    p[3] = byteOf(c.a);
}

GenColor GenImage::get(int x, int y) const {
    const uint8_t *p = &pixels[(size_t(y) * width + x) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

GenCanvas::GenCanvas(int w, int h) : width(w), height(h) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(surface);
}

GenCanvas::~GenCanvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void GenCanvas::color(GenColor c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void GenCanvas::paint(const GenImage &image, int x, int y) {
    // Cairo may hold pending drawing, so the flush must come before reading or writing its memory.
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int j = 0; j < image.height; j++) {
        int ty = y + j;
        if (ty < 0 || ty >= height) continue;
        for (int i = 0; i < image.width; i++) {
            int tx = x + i;
            if (tx < 0 || tx >= width) continue;
            const uint8_t *s = &image.pixels[(size_t(j) * image.width + i) * 4];
            uint32_t a = s[3];
            // Premultiplies with rounding: a red of 200 at alpha 128 becomes (25600 + 127) / 255 =
            // 100.
            uint32_t r = (s[0] * a + 127) / 255, g = (s[1] * a + 127) / 255, b = (s[2] * a + 127) / 255;
            uint32_t v = a << 24 | r << 16 | g << 8 | b;
            // Replaces the destination pixel rather than blending with it. The word is copied in
            // host order, which matches Cairo's native-endian ARGB32 with alpha in the top byte.
            std::memcpy(data + size_t(ty) * stride + size_t(tx) * 4, &v, 4);
        }
    }
    // Without this, Cairo could keep using cached data and miss the new pixels.
    cairo_surface_mark_dirty(surface);
}

GenImage genCanvasImage(const GenCanvas &canvas) {
    cairo_surface_flush(canvas.surface);
    const unsigned char *data = cairo_image_surface_get_data(canvas.surface);
    int stride = cairo_image_surface_get_stride(canvas.surface);
    GenImage out(canvas.width, canvas.height);
    for (int y = 0; y < canvas.height; y++)
        for (int x = 0; x < canvas.width; x++) {
            uint32_t v;
            std::memcpy(&v, data + size_t(y) * stride + size_t(x) * 4, 4);
            uint32_t a = v >> 24, r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
            uint8_t *p = out.at(x, y);
            // A pixel with zero alpha has no recoverable colour, so it becomes transparent black.
            if (a == 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else {
                // Undoes the premultiplication with rounding; 100 at alpha 128 gives (25500 + 64)
                // / 128 = 199. The min keeps components that exceed alpha at 255.
                p[0] = uint8_t(std::min<uint32_t>(255, (r * 255 + a / 2) / a));
                p[1] = uint8_t(std::min<uint32_t>(255, (g * 255 + a / 2) / a));
                p[2] = uint8_t(std::min<uint32_t>(255, (b * 255 + a / 2) / a));
                p[3] = uint8_t(a);
            }
        }
    return out;
}

namespace {
// One outline font per thread and weight: FreeType faces are not shared between threads.
// Released when the thread ends.
struct ThreadFonts {
    FT_Library library = nullptr;
    FT_Face faces[2] = {nullptr, nullptr};
    ~ThreadFonts() {
        for (FT_Face f : faces)
            if (f) FT_Done_Face(f);
        if (library) FT_Done_FreeType(library);
    }
    FT_Face get(bool bold) {
        // Index 0 holds the regular face and index 1 the bold one; the library is created only
        // once per thread.
        int i = bold ? 1 : 0;
        if (faces[i]) return faces[i];
        if (!library && FT_Init_FreeType(&library)) throw std::runtime_error("FreeType failed to start");
        std::string path = genFontDir + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
        if (FT_New_Face(library, path.c_str(), 0, &faces[i])) throw std::runtime_error("cannot open font " + path);
        return faces[i];
    }
};
thread_local ThreadFonts threadFonts;
}  // namespace

void genText(GenCanvas &canvas, const std::string &text, double x, double y, double size, bool bold) {
    // The glyphs are rendered by FreeType into a coverage mask, which paints the canvas's
    // current source centred on (x, y) by the text's ink box.
    FT_Face face = threadFonts.get(bold);
    // The size is rounded to whole pixels, at least 1. If it cannot be set, nothing is drawn.
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::max(1L, std::lround(size))))) return;
    struct Placed {
        int x, y, w, h;
        std::vector<uint8_t> coverage;
    };
    std::vector<Placed> glyphs;
    // The bounds start far outside any glyph, so the first glyph with ink sets the box.
    int pen = 0, x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
    // Each byte is one character code, and the pen advances by each glyph's rounded advance,
    // without kerning.
    for (unsigned char c : text) {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER)) continue;
        FT_GlyphSlot g = face->glyph;
        // y is measured from the baseline and grows downwards, so bitmap_top becomes a negative
        // offset.
        Placed p{pen + g->bitmap_left, -g->bitmap_top, int(g->bitmap.width), int(g->bitmap.rows), {}};
        p.coverage.resize(size_t(p.w) * p.h);
        for (int r = 0; r < p.h; r++)
            std::memcpy(&p.coverage[size_t(r) * p.w], g->bitmap.buffer + ptrdiff_t(r) * g->bitmap.pitch, size_t(p.w));
        // Glyphs without ink, such as spaces, move the pen but leave the box alone, so they do not
        // shift the centring.
        if (p.w && p.h) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x + p.w);
            y1 = std::max(y1, p.y + p.h);
        }
        pen += int((g->advance.x + 32) >> 6);
        glyphs.push_back(std::move(p));
    }
    // Empty text, or text with no ink, draws nothing.
    if (x1 <= x0 || y1 <= y0) return;
    int w = x1 - x0, h = y1 - y0;
    cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_surface_flush(mask);
    unsigned char *data = cairo_image_surface_get_data(mask);
    int stride = cairo_image_surface_get_stride(mask);
    // Clears the whole buffer, including the padding of each row up to the stride.
    std::memset(data, 0, size_t(stride) * h);
    for (const Placed &p : glyphs)
        for (int r = 0; r < p.h; r++)
            for (int c = 0; c < p.w; c++) {
                unsigned char &d = data[size_t(p.y - y0 + r) * stride + size_t(p.x - x0 + c)];
                // Takes the maximum so that overlapping glyphs do not build up coverage above
                // either one.
                d = std::max(d, p.coverage[size_t(r) * p.w + c]);
            }
    cairo_surface_mark_dirty(mask);
    // Rounding to whole pixels keeps the mask sharp: a box 31 wide centred at x = 100 starts at
    // round(84.5) = 85.
    cairo_mask_surface(canvas.cr, mask, std::round(x - w / 2.0), std::round(y - h / 2.0));
    cairo_surface_destroy(mask);
}

// ---------------------------------------------------------------- files

void genMakeParents(const std::string &path) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) {
        std::error_code ec;
        // Directories that already exist are not an error; other failures become exceptions that
        // carry the system's message.
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec) throw std::runtime_error("cannot create " + p.parent_path().string() + ": " + ec.message());
    }
}

void genWriteFile(const std::string &path, const void *data, size_t size) {
    genMakeParents(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(static_cast<const char *>(data), std::streamsize(size));
    // Checking the flush makes write errors show up here rather than going unnoticed when the
    // stream closes.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void genWriteText(const std::string &path, const std::string &text) { genWriteFile(path, text.data(), text.size()); }

void genWritePng(const std::string &path, const GenImage &image) {
    // Always 8-bit RGBA: LodePNG would otherwise pick palette or grey files for simple
    // images, and the game's loader uploads neither palettes nor recolours grey.
    unsigned char *png = nullptr;
    size_t size = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    state.encoder.auto_convert = 0;
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    unsigned err = lodepng_encode(&png, &size, image.pixels.data(), unsigned(image.width), unsigned(image.height), &state);
    lodepng_state_cleanup(&state);
    if (err) {
        free(png);
        throw std::runtime_error(path + ": PNG encoding failed: " + lodepng_error_text(err));
    }
    // LodePNG allocates the buffer with malloc, so it is freed on success, on error and when
    // writing throws.
    try {
        genWriteFile(path, png, size);
    } catch (...) {
        free(png);
        throw;
    }
    free(png);
}

std::string genNum(double value) {
    // Values that would print as ±0.00000 become "0", so a tiny negative never turns into "-0".
    if (std::fabs(value) < 5e-6) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5f", value);
    std::string s(buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}
