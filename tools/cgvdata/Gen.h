#pragma once
// Shared pieces of the data generator: deterministic randomness, noise, images and their
// PNG files, and file output. Everything here is a pure function of its arguments, so the
// whole data tree comes out byte for byte the same on every run.
#include <cstdint>
#include <string>
#include <vector>

#include <cairo/cairo.h>

// ---------------------------------------------------------------- randomness

// FNV-1a of a name: the seed of everything generated for that member.
uint64_t genHash(const std::string &text);

// A small fixed generator (SplitMix64); never the system's random numbers.
struct GenRandom {
    uint64_t state;
    explicit GenRandom(uint64_t seed) : state(seed) {}
    uint64_t next();
    double real();                        // [0, 1)
    double range(double lo, double hi);   // [lo, hi)
    int below(int n);                     // [0, n), n > 0
};

// Smooth value noise in [0, 1] that repeats with the given integer period in x and y.
double genNoise(double x, double y, int period, uint64_t seed);
// Several octaves of it (period doubles per octave), still repeating with `period`.
double genFractal(double x, double y, int period, int octaves, uint64_t seed);

// ---------------------------------------------------------------- colours

struct GenColor {
    double r, g, b, a;
};
GenColor genHsl(double h, double s, double l, double a = 1.0);
GenColor genMix(GenColor x, GenColor y, double t);
GenColor genShade(GenColor c, double factor);  // multiplies r, g and b

// ---------------------------------------------------------------- images

// Straight-alpha 8-bit RGBA, rows from the top.
struct GenImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    GenImage() = default;
    GenImage(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4, 0) {}
    uint8_t *at(int x, int y) { return &pixels[(size_t(y) * width + x) * 4]; }
    void set(int x, int y, GenColor c);
    GenColor get(int x, int y) const;
};

// A Cairo surface for drawing one image; read back with genCanvasImage.
struct GenCanvas {
    cairo_surface_t *surface = nullptr;
    cairo_t *cr = nullptr;
    int width = 0, height = 0;
    GenCanvas(int w, int h);
    ~GenCanvas();
    GenCanvas(const GenCanvas &) = delete;
    GenCanvas &operator=(const GenCanvas &) = delete;
    void color(GenColor c);
    // Copies an image onto the surface at (x, y).
    void paint(const GenImage &image, int x, int y);
};
// The canvas as a straight-alpha image (Cairo keeps premultiplied pixels).
GenImage genCanvasImage(const GenCanvas &canvas);
// Draws text centred on (x, y) with the generator's outline font, `size` pixels high.
void genText(GenCanvas &canvas, const std::string &text, double x, double y, double size, bool bold);

// ---------------------------------------------------------------- files

// Creates the parent directories of path. Raises std::runtime_error on failure, as every
// writer below does.
void genMakeParents(const std::string &path);
void genWriteFile(const std::string &path, const void *data, size_t size);
void genWriteText(const std::string &path, const std::string &text);
void genWritePng(const std::string &path, const GenImage &image);
// Shortest decimal text of a float that reads back to the same float, without exponent
// noise: meshes and skeletons stay readable and deterministic.
std::string genNum(double value);

// The directory of the outline fonts (the fonts-dejavu-core package).
extern std::string genFontDir;
