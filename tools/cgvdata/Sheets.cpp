// Contact sheets: PNG pages that show the generated data at a glance, each picture with its
// member name, so that the whole art set can be reviewed at once. They read the data tree
// as written (the files the game loads), never the generator's own drawings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include <lodepng.h>

#include "tools/catalogue/Catalogue.h"
#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"
#include "tools/cgvdata/Palette.h"

namespace {

// One picture on a page. writeSheet sizes its cell from `scale`, or from `fit` when `scale` is 0,
// and widens the cell to fit `label`.
struct Entry {
    std::string label;
    GenImage image;
    int scale = 1;        // whole-pixel enlargement (nearest), 0 = fit into `fit`
    int fit = 0;          // longest side when scale is 0
    bool checker = true;  // a checkerboard under transparent pictures
};

// Decodes to 8-bit RGBA and copies width × height × 4 bytes into a fresh GenImage. It frees the
// lodepng buffer and throws with the path and lodepng's error text if decoding fails.
GenImage readPng(const std::string &path) {
    unsigned char *data = nullptr;
    unsigned w = 0, h = 0;
    unsigned err = lodepng_decode32_file(&data, &w, &h, path.c_str());
    if (err) throw std::runtime_error(path + ": " + lodepng_error_text(err));
    GenImage img{int(w), int(h)};
    std::memcpy(img.pixels.data(), data, img.pixels.size());
    free(data);
    return img;
}

// Copies `w` × 4 bytes per row, starting at column `x0` of row `y0 + y`. Nothing is
// bounds-checked, so the rectangle must lie inside `src`.
GenImage crop(const GenImage &src, int x0, int y0, int w, int h) {
    GenImage out(w, h);
    for (int y = 0; y < h; y++)
        std::memcpy(out.at(0, y), &src.pixels[(size_t(y0 + y) * src.width + x0) * 4], size_t(w) * 4);
    return out;
}

// Cairo's ARGB32 holds premultiplied, native-endian 32-bit words, so each straight RGBA pixel is
// premultiplied with rounding. For example, (255, 0, 0, 128) becomes red (255·128+127)/255 = 128,
// stored as 0x80800000. The caller owns the returned surface and must destroy it.
cairo_surface_t *surfaceOf(const GenImage &img) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
    // Cairo requires a flush before its pixel data is written directly, and
    // `cairo_surface_mark_dirty` afterwards so it rereads the pixels.
    cairo_surface_flush(s);
    unsigned char *d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            const uint8_t *p = &img.pixels[(size_t(y) * img.width + x) * 4];
            uint32_t a = p[3];
            uint32_t v = a << 24 | (p[0] * a + 127) / 255 << 16 | (p[1] * a + 127) / 255 << 8 | (p[2] * a + 127) / 255;
            std::memcpy(d + size_t(y) * stride + size_t(x) * 4, &v, 4);
        }
    cairo_surface_mark_dirty(s);
    return s;
}

// Lays the entries out in rows on one page with a title and writes it.
void writeSheet(const std::string &path, const std::string &title, std::vector<Entry> &entries, int pageWidth = 1400) {
    const int pad = 8, labelH = 14, titleH = 30;
    struct Placed {
        int x, y, w, h;
    };
    std::vector<Placed> placed;
    // `x` and `y` are the pen for the next cell's top-left corner; `rowH` is the tallest picture
    // placed in the current row.
    int x = pad, y = titleH + pad, rowH = 0;
    for (Entry &e : entries) {
        int w, h;
        if (e.scale > 0) {
            w = e.image.width * e.scale;
            h = e.image.height * e.scale;
        } else {
            // In fit mode the longest side is scaled to `fit`, and enlargement is rounded down to
            // a whole factor. For example, 20×10 with fit 128 gives f = 6.4, floored to 6, so
            // 120×60; 300×150 keeps f ≈ 0.427, giving 128×64.
            double f = double(e.fit) / std::max(e.image.width, e.image.height);
            if (f > 1) f = std::floor(f);
            w = std::max(1, int(e.image.width * f));
            h = std::max(1, int(e.image.height * f));
        }
        // About 6 px per label character plus 4, so a long label widens the cell beyond its
        // picture.
        int cellW = std::max(w, int(e.label.size()) * 6 + 4);
        // Starts a new row when the cell would cross the right margin. The `x > pad` test keeps an
        // over-wide cell on its own row instead of wrapping before anything is placed.
        if (x + cellW + pad > pageWidth && x > pad) {
            x = pad;
            y += rowH + labelH + pad;
            rowH = 0;
        }
        // The picture is centred horizontally in its cell; `placed` stays index-aligned with
        // `entries` for the drawing loop.
        placed.push_back({x + (cellW - w) / 2, y, w, h});
        x += cellW + pad;
        rowH = std::max(rowH, h);
    }
    // The last row's height closes the page, so the page grows to whatever the entries need.
    int pageHeight = y + rowH + labelH + pad;
    GenCanvas cv(pageWidth, pageHeight);
    cairo_t *cr = cv.cr;
    cv.color(palRgb(0xE8E4DA));
    cairo_paint(cr);
    cv.color(palRgb(pal::INK));
    genText(cv, title, pageWidth / 2.0, titleH / 2.0, 16, true);
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry &e = entries[i];
        const Placed &p = placed[i];
        if (e.checker) {
            for (int cy = 0; cy < p.h; cy += 8)
                for (int cx = 0; cx < p.w; cx += 8) {
                    // The parity of the 8-px square's column plus row alternates the two greys;
                    // for example, cx 8, cy 0 gives 1, the darker grey.
                    bool odd = ((cx + cy) / 8) & 1;
                    cv.color(odd ? palRgb(0xB8B8B8) : palRgb(0xD8D8D8));
                    // `std::min` trims the squares at the right and bottom edges, so the board
                    // never spills past the picture's rectangle.
                    cairo_rectangle(cr, p.x + cx, p.y + cy, std::min(8, p.w - cx), std::min(8, p.h - cy));
                    cairo_fill(cr);
                }
        } else {
            cv.color(palRgb(pal::PAPER));
            cairo_rectangle(cr, p.x, p.y, p.w, p.h);
            cairo_fill(cr);
        }
        cairo_surface_t *s = surfaceOf(e.image);
        cairo_save(cr);
        cairo_rectangle(cr, p.x, p.y, p.w, p.h);
        cairo_clip(cr);
        cairo_translate(cr, p.x, p.y);
        // Scales the image onto exactly its placed rectangle; the clip keeps filtering from
        // bleeding outside it.
        cairo_scale(cr, double(p.w) / e.image.width, double(p.h) / e.image.height);
        cairo_set_source_surface(cr, s, 0, 0);
        // Nearest filtering when the picture is drawn at or above its own size, so texels stay
        // crisp; a smoothing filter only when it shrinks.
        bool enlarge = p.w >= e.image.width;
        cairo_pattern_set_filter(cairo_get_source(cr), enlarge ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(s);
        cv.color(palRgb(pal::INK));
        genText(cv, e.label, p.x + p.w / 2.0, p.y + p.h + labelH / 2.0 + 1, 10, false);
    }
    genWritePng(path, genCanvasImage(cv));
}

// Every sprite of a texture as its own entry ("name" or "name[i]").
void addSprites(std::vector<Entry> &out, const CatalogueMember &m, const std::string &appDir, int scale, int fit,
                bool checker) {
    // Reads the member's file and splits it into the catalogue's grid by integer division. Cells
    // are labelled in row-major order: with 3 columns, row 1, column 2 is "[5]". A single-cell
    // texture keeps the whole image and the bare name.
    GenImage img = readPng(appDir + "/" + catalogueFileName(m));
    CatalogueGrid g = catalogueGrid(m);
    int cw = img.width / int(g.columns), ch = img.height / int(g.rows);
    for (uint32_t r = 0; r < g.rows; r++)
        for (uint32_t c = 0; c < g.columns; c++) {
            std::string label = m.name();
            if (g.count() > 1) label += "[" + std::to_string(r * g.columns + c) + "]";
            out.push_back({label, g.count() > 1 ? crop(img, int(c) * cw, int(r) * ch, cw, ch) : img, scale, fit, checker});
        }
}


// ---------------------------------------------------------------- stretched frames

// Bilinear sample at texel coordinates (x, y); wrapS repeats across, else both clamp.
GenColor sample(const GenImage &img, double x, double y, bool wrapS = false) {
    // The half-texel shift makes a coordinate at a texel centre hit that texel exactly; for
    // example, x = 2.5 gives x0 = 2 and fx = 0.
    x -= 0.5;
    y -= 0.5;
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    auto px = [&](int xi, int yi) {
        // Positive modulo, so negative indices wrap too: xi = −1 on a width of 16 gives 15.
        if (wrapS) xi = ((xi % img.width) + img.width) % img.width;
        else xi = std::clamp(xi, 0, img.width - 1);
        yi = std::clamp(yi, 0, img.height - 1);
        GenColor c = img.get(xi, yi);
        return GenColor{c.r * c.a, c.g * c.a, c.b * c.a, c.a};  // premultiplied for mixing
    };
    GenColor a = genMix(px(x0, y0), px(x0 + 1, y0), fx), b = genMix(px(x0, y0 + 1), px(x0 + 1, y0 + 1), fx);
    GenColor c = genMix(a, b, fy);
    // Divides the premultiplied mix back to straight colour; a fully transparent result is left as
    // all zeros.
    if (c.a > 0) c = {c.r / c.a, c.g / c.a, c.b / c.a, c.a};
    return c;
}

// Composites over `dst` with `tint` multiplying both colour and alpha. Pixels outside the image
// are ignored, and the stored alpha is the old alpha plus the new one, capped at 1.
void blend(GenImage &dst, int x, int y, GenColor c, GenColor tint) {
    if (x < 0 || y < 0 || x >= dst.width || y >= dst.height) return;
    double a = c.a * tint.a;
    GenColor d = dst.get(x, y);
    dst.set(x, y, {d.r * (1 - a) + c.r * tint.r * a, d.g * (1 - a) + c.g * tint.g * a, d.b * (1 - a) + c.b * tint.b * a,
                   std::min(1.0, d.a + a)});
}

// A nine-part frame: the source rectangle (texels) with corners of cs texels, drawn over the
// destination rectangle with corners of cd pixels; edges and centre stretch.
void nine(GenImage &dst, const GenImage &src, double sx0, double sy0, double sx1, double sy1, double cs, double cd,
          int dx, int dy, int dw, int dh, GenColor tint) {
    // Maps a destination distance to a source coordinate in three zones: a corner of `cd` pixels
    // onto `cs` texels, the stretched middle, and the far corner. For example, with dw 192, cd =
    // cs = 16 and a source of 0..100: d 8 gives 8, d 100 gives 16 + 84/160·68 ≈ 51.7, and d 188
    // gives 96.
    auto map = [&](double d, double len, double s0, double s1) {
        if (d < cd) return s0 + d / cd * cs;
        if (d > len - cd) return s1 - (len - d) / cd * cs;
        // `std::max` with 1e-9 avoids dividing by zero when the destination is no wider than its
        // two corners.
        return s0 + cs + (d - cd) / std::max(1e-9, len - 2 * cd) * (s1 - s0 - 2 * cs);
    };
    for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++)
            blend(dst, dx + x, dy + y, sample(src, map(x + 0.5, dw, sx0, sx1), map(y + 0.5, dh, sy0, sy1)), tint);
}

// Fills through `blend`, so translucent colours composite and off-image pixels are skipped.
void fill(GenImage &dst, int x0, int y0, int w, int h, GenColor c) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) blend(dst, x, y, c, {1, 1, 1, 1});
}

// The top byte is alpha and the low 24 bits are colour, so 0xFF80C0A0 is opaque and 0x80000000 is
// half-transparent black.
GenColor argb(uint32_t v) { return palRgb(v & 0xFFFFFF, double(v >> 24) / 255.0); }

// The frames as the game stretches them, each at two sizes, so seams and corners show.
void addFramePreviews(std::vector<Entry> &out, const std::string &appDir, const Catalogue &catalogue) {
    auto load = [&](const char *path) { return readPng(appDir + "/" + catalogueFileName(*catalogueFind(catalogue, "tex", path))); };
    GenImage card = load("cardFrame"), contract = load("contractFrame"), border = load("achievementBorder"),
             shine = load("achievementShine"), tag = load("priceTag"), highlight = load("guiHighlight");
    // The card texture holds two halves side by side: the left is drawn as the shade, the right as
    // the frame. Each half's source rectangle is inset by 1/64 on every side.
    double hw = card.width / 2.0;
    for (int size = 0; size < 2; size++) {
        // Size 0 draws 192×224 and size 1 draws 120×150.
        int w = size ? 120 : 192, h = size ? 150 : 224;
        GenImage img(w, h);
        fill(img, 0, 0, w, h, argb(0xFF80C0A0));
        fill(img, 16, 16, w - 32, 20, argb(0xFFBBDDCC));
        // Shade in black at alpha 0.5, then the frame in grey 1 x 0.5 at alpha 0.5.
        nine(img, card, hw * 1 / 64, card.height / 64.0, hw * 63 / 64, card.height * 63 / 64.0, 16, 16, 0, 0, w, h,
             {0, 0, 0, 0.5});
        nine(img, card, hw + hw * 1 / 64, card.height / 64.0, hw + hw * 63 / 64, card.height * 63 / 64.0, 16, 16, 0, 0,
             w, h, {0.5, 0.5, 0.5, 0.5});
        out.push_back({size ? "cardFrame stretched" : "cardFrame 192x224", img, 1, 0, true});
    }
    for (int size = 0; size < 2; size++) {
        int w = size ? 120 : 208, h = size ? 60 : 107;
        GenImage img(w, h);
        fill(img, 0, 0, w, h, argb(0xFFC8D8E8));
        // The source is the whole texture, and its corners are a sixteenth of the texture width;
        // the `* 0` term makes the left edge 0.
        nine(img, contract, contract.width * 0.0625 * 0, 0, contract.width, contract.height, contract.width * 0.0625, 8, 0,
             0, w, h, {0, 0, 0, 0.5});
        out.push_back({size ? "contractFrame stretched" : "contractFrame 208x107", img, 1, 0, true});
    }
    {
        // The achievement badge: the border scrolls along the perimeter (16 units per
        // texture width), 8 units deep; the gleam sweeps across.
        int w = 240, h = 48;
        GenImage img(w, h);
        fill(img, 0, 0, w, h, argb(0xFF404850));
        GenColor gold = argb(0xFFE0B040);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // `u` runs from 0.6 at the left to 1.6 at the right. Past 1, `sample` clamps to
                // the last column, so the right part repeats the shine's edge.
                double u = (x + 0.6 * w) / w;  // the gleam a little past the middle
                // The vertical coordinate is flipped, so the top row of the badge reads the bottom
                // of the shine texture.
                blend(img, x, y, sample(shine, u * shine.width, (1 - (y + 0.5) / h) * shine.height), gold);
                double dTop = y + 0.5, dBottom = h - y - 0.5, dLeft = x + 0.5, dRight = w - x - 0.5;
                double d = std::min({dTop, dBottom, dLeft, dRight});
                if (d >= 8) continue;
                // Distance travelled clockwise round the perimeter from the top-left corner. Ties
                // go to the top, then the right, then the bottom. For example, with w 240, a
                // right-edge pixel at y 10 gives 250, which is 15.625 texture widths, wrapped by
                // `wrapS`.
                double along = d == dTop ? x : d == dRight ? w + y : d == dBottom ? w + h + (w - x) : 2 * w + h + (h - y);
                // Depth into the border, 0..8, maps to the texture's full height.
                blend(img, x, y, sample(border, along / 16 * border.width, d / 8 * border.height, true), gold);
            }
        out.push_back({"achievement badge", img, 1, 0, true});
    }
    for (int size = 0; size < 2; size++) {
        // The price tag: u = 0.171875 at both ends, (width / 2 + 1.375) / 8 in the middle.
        int w = size ? 100 : 48, h = 16;
        GenImage img(w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // `t` rises from 0 at the ends to 1 at the middle and falls back, so both halves
                // mirror each other.
                double half = w / 2.0, t = x + 0.5 < half ? (x + 0.5) / half : (w - x - 0.5) / half;
                // For w 48, `u` runs from 0.171875 to (24 + 1.375)/8 = 3.171875, crossing three
                // full repeats of the texture each half.
                double u = 0.171875 + t * ((half + 1.375) / 8 - 0.171875);
                // `fmod` wraps `u` into [0, 1), since `sample` would otherwise clamp instead of
                // repeating.
                blend(img, x, y, sample(tag, std::fmod(u, 1.0) * tag.width, (y + 0.5) / h * tag.height), {1, 1, 1, 1});
            }
        out.push_back({size ? "priceTag 100" : "priceTag 48", img, 2, 0, true});
    }
    {
        // A highlighted control: a 4-unit frame inside its border, the texture column read
        // from v 0.1875 (outer edge) to 0.6875 (inner edge), white.
        int w = 120, h = 40;
        GenImage img(w, h);
        fill(img, 0, 0, w, h, argb(0xFF80A0C0));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Distance from the pixel centre to the nearest edge; only the outer 4 pixels are
                // drawn.
                double d = std::min({x + 0.5, y + 0.5, w - x - 0.5, h - y - 0.5});
                if (d >= 4) continue;
                // For example, d 0.5 reads v 0.25 and d 3.5 reads v 0.625.
                double v = 0.1875 + d / 4 * 0.5;
                blend(img, x, y, sample(highlight, highlight.width / 2.0, v * highlight.height), {1, 1, 1, 1});
            }
        out.push_back({"guiHighlight frame", img, 2, 0, true});
    }
}


// ---------------------------------------------------------------- font samples

// A line of text set with a baked font (its file and page textures), ink on paper, with
// the line box shaded so clipped or misplaced glyphs show.
GenImage fontSample(const std::string &appDir, const CatalogueMember &font, const std::u32string &text) {
    // Parses the binary font file after a 4-byte header, as blocks of a 1-byte type followed by a
    // 4-byte little-endian length.
    std::ifstream in(appDir + "/" + catalogueFileName(font), std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Char {
        int x, y, w, h, xo, yo, adv, page;
    };
    std::map<uint32_t, Char> chars;
    int lineHeight = 0, base = 0;
    auto u16 = [&](size_t at) { return int(b[at] | b[at + 1] << 8); };
    auto s16 = [&](size_t at) { return int(int16_t(uint16_t(b[at] | b[at + 1] << 8))); };
    // Stops when fewer than 5 header bytes remain, or when a block claims more bytes than the file
    // holds.
    for (size_t at = 4; at + 5 <= b.size();) {
        uint8_t type = b[at];
        size_t n = b[at + 1] | b[at + 2] << 8 | b[at + 3] << 16 | size_t(b[at + 4]) << 24;
        size_t d = at + 5;
        if (d + n > b.size()) break;
        // Type 2 supplies the line height and the baseline as its first two 16-bit fields; the
        // baseline sizes the shaded ascent band.
        if (type == 2) {
            lineHeight = u16(d);
            base = u16(d + 2);
        }
        if (type == 4)
            for (size_t i = d; i + 20 <= d + n; i += 20) {
                uint32_t id = b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24;
                chars[id] = {u16(i + 4), u16(i + 6), u16(i + 8), u16(i + 10), s16(i + 12), s16(i + 14), s16(i + 16), b[i + 18]};
            }
        at = d + n;
    }
    std::vector<GenImage> pages;
    // Page files are numbered from 1, so glyph page 0 is "_1.png". The search stops at the first
    // file that cannot be opened.
    for (int p = 1;; p++) {
        std::string file = appDir + "/textures/fonts/" + font.path + "_" + std::to_string(p) + ".png";
        std::ifstream probe(file);
        if (!probe) break;
        pages.push_back(readPng(file));
    }
    // Only glyphs present in the font add their advance, so unknown characters are skipped without
    // leaving a gap. The 4 px start and the extra 4 below form a 2-px frame plus a margin.
    int width = 4;
    for (char32_t c : text)
        if (chars.count(c)) width += chars[c].adv;
    GenImage img(width + 4, lineHeight + 4);
    fill(img, 0, 0, img.width, img.height, palRgb(pal::PAPER));
    fill(img, 2, 2, img.width - 4, base, palRgb(0xE6DCC2));            // the ascent
    fill(img, 2, 2 + base, img.width - 4, lineHeight - base, palRgb(0xDCE6C2));  // the descent
    int pen = 4;
    GenColor ink = palRgb(pal::INK);
    for (char32_t c : text) {
        auto it = chars.find(c);
        if (it == chars.end()) continue;
        const Char &g = it->second;
        // A glyph whose page is missing still advances the pen, leaving a blank space.
        if (g.page < int(pages.size()))
            for (int y = 0; y < g.h; y++)
                for (int x = 0; x < g.w; x++) {
                    GenColor t = pages[size_t(g.page)].get(g.x + x, g.y + y);
                    // Only the page's alpha is used; the colour is always ink, placed by the
                    // glyph's offsets from the pen and the top margin.
                    blend(img, pen + g.xo + x, 2 + g.yo + y, {ink.r, ink.g, ink.b, t.a}, {1, 1, 1, 1});
                }
        pen += g.adv;
    }
    return img;
}


// ---------------------------------------------------------------- the palette

void writePaletteSheet(const std::string &path) {
    // The index of each view is passed to `palSimulate` as 0..3 in this order.
    const char *views[4] = {"normal vision", "protanopia", "deuteranopia", "tritanopia"};
    // Sixteen 80-px swatches plus a 180-px column on the left for the view's name and figures.
    const int sw = 80, sh = 44, W = 16 * sw + 180, rowH = sh + 34;
    GenCanvas cv(W, 40 + 4 * rowH + 20);
    cairo_t *cr = cv.cr;
    cv.color(palRgb(0xE8E4DA));
    cairo_paint(cr);
    cv.color(palRgb(pal::INK));
    genText(cv, "The sixteen goods side by side; below each pair of neighbours its colour distance (CIE76)", W / 2.0, 16, 14,
            true);
    for (int v = 0; v < 4; v++) {
        double y = 40 + v * rowH;
        cv.color(palRgb(pal::INK));
        genText(cv, views[v], 85, y + sh / 2.0, 12, true);
        // `least` tracks the smallest neighbour distance in this view's row, printed after the
        // swatches.
        double least = 1e9;
        for (int g = 0; g < 16; g++) {
            GenColor c = palSimulate(palRgb(PAL_GOODS[g]), v);
            cv.color(c);
            cairo_rectangle(cr, 170 + g * sw, y, sw - 4, sh);
            cairo_fill(cr);
            cv.color(palRgb(pal::INK));
            genText(cv, PAL_GOOD_NAMES[g], 170 + g * sw + (sw - 4) / 2.0, y + sh + 8, 9, false);
            // Each adjacent pair's distance is printed at the boundary between them, in red and
            // bold when under 20.
            if (g + 1 < 16) {
                double d = palDeltaE(c, palSimulate(palRgb(PAL_GOODS[g + 1]), v));
                least = std::min(least, d);
                char t[16];
                std::snprintf(t, sizeof t, "%.0f", d);
                cv.color(palRgb(d < 20 ? pal::ACCENT_RED : pal::INK_SOFT));
                genText(cv, t, 170 + (g + 1) * sw - 2, y + sh + 21, 9, d < 20);
            }
        }
        // The closest pair over all goods in this view, not only neighbours, printed with both
        // names.
        PalGoodsPair any = palClosestGoods(v);
        char t[96];
        std::snprintf(t, sizeof t, "neighbours: %.0f", least);
        cv.color(palRgb(pal::INK_SOFT));
        genText(cv, t, 85, y + sh / 2.0 + 16, 10, false);
        std::snprintf(t, sizeof t, "any pair: %.0f (%s, %s)", any.distance, PAL_GOOD_NAMES[any.first],
                      PAL_GOOD_NAMES[any.second]);
        cv.color(palRgb(pal::INK_SOFT));
        genText(cv, t, 85, y + sh / 2.0 + 28, 10, false);
    }
    genWritePng(path, genCanvasImage(cv));
}

// ---------------------------------------------------------------- sounds

struct Wave {
    // Samples scaled into [−1, 1); `rate` stays 0 until a format chunk is found.
    std::vector<double> samples;
    int rate = 0;
};

Wave readWav(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file needs at least 44 bytes, "RIFF" at offset 0 and "WAVE" at offset 8.
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        throw std::runtime_error(path + ": not a WAV file");
    Wave w;
    // Chunks start after the 12-byte header, each an 8-byte id-and-size header; odd sizes carry
    // one pad byte, hence `size & 1`.
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24;
        if (!std::memcmp(&b[at], "fmt ", 4) && at + 16 <= b.size())
            w.rate = int(b[at + 12] | b[at + 13] << 8 | b[at + 14] << 16 | uint32_t(b[at + 15]) << 24);
        if (!std::memcmp(&b[at], "data", 4)) {
            // The data is read as signed 16-bit little-endian samples, limited to the bytes
            // actually present. Reading stops at this chunk, so a format chunk placed after it
            // leaves `rate` at 0 and throws.
            size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
            for (size_t i = 0; i < n; i++)
                w.samples.push_back(int16_t(b[at + 8 + 2 * i] | b[at + 9 + 2 * i] << 8) / 32768.0);
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (w.rate <= 0) throw std::runtime_error(path + ": no format chunk");
    return w;
}

void writeSoundSheet(const std::string &path, const Catalogue &catalogue, const std::string &appDir) {
    std::vector<const CatalogueMember *> sounds = catalogueSet(catalogue, "snd");
    const int W = 1400, stripH = 56, labelW = 220, pad = 6, titleH = 30;
    int H = titleH + int(sounds.size()) * (stripH + pad) + pad;
    GenCanvas cv(W, H);
    cairo_t *cr = cv.cr;
    cv.color(palRgb(0xE8E4DA));
    cairo_paint(cr);
    cv.color(palRgb(pal::INK));
    genText(cv, "Sounds: waveform (min/max per column), peak level and length", W / 2.0, titleH / 2.0, 16, true);
    // One second of the longest sound fills this many pixels.
    double longest = 0;
    std::vector<Wave> waves;
    for (const CatalogueMember *m : sounds) {
        waves.push_back(readWav(appDir + "/" + catalogueFileName(*m)));
        // The longest length in seconds sets the shared time scale, so strips compare directly.
        longest = std::max(longest, double(waves.back().samples.size()) / waves.back().rate);
    }
    // The strip area is 1400 − 220 − 12 = 1168 px. With a longest sound of 2.3 s that is about 508
    // px/s; sounds all under 1 s are scaled as if the longest lasted 1 s.
    double pxPerSecond = (W - labelW - 2 * pad) / std::max(1.0, longest);
    for (size_t k = 0; k < sounds.size(); k++) {
        const Wave &w = waves[k];
        double y0 = titleH + double(k) * (stripH + pad), mid = y0 + stripH / 2.0;
        double seconds = double(w.samples.size()) / w.rate;
        double peak = 0;
        for (double v : w.samples) peak = std::max(peak, std::fabs(v));
        char info[160];
        // The peak is shown in dBFS, so 0.5 prints −6.0; a silent file prints −99.
        std::snprintf(info, sizeof info, "%.2f s  %.1f dBFS%s", seconds, peak > 0 ? 20 * std::log10(peak) : -99.0,
                      sounds[k]->has("loop") ? "  loop" : "");
        cv.color(palRgb(pal::INK));
        genText(cv, sounds[k]->name(), labelW / 2.0, mid - 8, 12, true);
        genText(cv, info, labelW / 2.0, mid + 9, 10, false);
        // Each strip is at least 2 px wide, so even an empty sound shows.
        int x0 = labelW, width = std::max(2, int(seconds * pxPerSecond));
        cv.color(palRgb(pal::PAPER));
        cairo_rectangle(cr, x0, y0, width, stripH);
        cairo_fill(cr);
        cv.color(palRgb(pal::PAPER_EDGE));
        cairo_rectangle(cr, x0, mid - 0.5, width, 1);
        cairo_fill(cr);
        cv.color(palRgb(sounds[k]->has("loop") ? pal::ACCENT_TEAL : pal::ACCENT_BLUE));
        size_t n = w.samples.size();
        for (int x = 0; x < width; x++) {
            // Column x covers samples [a, b); b is at least a + 1, so every column reads a sample
            // even when columns outnumber samples. For example, n 1000 and width 400 give x 0 the
            // range [0, 2).
            size_t a = n * size_t(x) / size_t(width), b = std::max(a + 1, n * size_t(x + 1) / size_t(width));
            // `lo` and `hi` start at 0, so each bar always reaches the centre line.
            double lo = 0, hi = 0;
            for (size_t i = a; i < b && i < n; i++) {
                lo = std::min(lo, w.samples[i]);
                hi = std::max(hi, w.samples[i]);
            }
            // The bar spans from −hi to −lo scaled to half the strip height, never thinner than 1
            // px. All bars share one fill.
            cairo_rectangle(cr, x0 + x, mid - hi * stripH / 2, 1, std::max(1.0, (hi - lo) * stripH / 2));
        }
        cairo_fill(cr);
    }
    genWritePng(path, genCanvasImage(cv));
}

}  // namespace

// Writes the pages in turn: icons, interface, fonts, terrain, model textures, then sounds and the
// palette. The entry list `e` is reused and cleared after each page.
void genSheets(const Catalogue &catalogue, const std::string &appDir, const std::string &sheetDir) {
    std::vector<const CatalogueMember *> textures = catalogueSet(catalogue, "tex");
    // Calls `f` for each texture whose "look" equals one of `wanted`, in the catalogue's order
    // rather than the order of `wanted`.
    auto looks = [&](std::initializer_list<const char *> wanted, const std::function<void(const CatalogueMember &)> &f) {
        for (const CatalogueMember *m : textures) {
            std::string look = m->value("look");
            for (const char *w : wanted)
                if (look == w) f(*m);
        }
    };
    std::vector<Entry> e;
    // Icons twice: as the interface shows them (1x) and at UI scale 2, on panel paper.
    looks({"icon"}, [&](const CatalogueMember &m) {
        std::vector<Entry> one;
        addSprites(one, m, appDir, 1, 0, false);
        // Each sprite appears twice: first at 1× without a label, then at 2× carrying the name, so
        // each pair shares a single label.
        for (Entry &x : one) {
            Entry big = x;
            big.scale = 2;
            x.label = "";
            e.push_back(x);
            e.push_back(big);
        }
    });
    writeSheet(sheetDir + "/icons.png", "Icons at UI scale 1 and 2", e);
    e.clear();
    looks({"gui", "cursor", "pattern"}, [&](const CatalogueMember &m) {
        uint32_t cw, ch;
        catalogueCell(m, cw, ch);
        // Scale 2 when the cell's longer side is at most 64 px, otherwise 1.
        addSprites(e, m, appDir, std::max(cw, ch) <= 64 ? 2 : 1, 0, true);
    });
    addFramePreviews(e, appDir, catalogue);
    writeSheet(sheetDir + "/interface.png", "Interface: frames, banners, cards, cursors and patterns (2x up to 64 px)", e);
    e.clear();
    const std::u32string sample = U"Cargo: 1,250 t of Ore \u2192 Gj\u00f6rn Yard (p/q 99%) \u00c5\u00c9\u00ce\u0102 \u20ac \u2605";
    for (const CatalogueMember *m : catalogueSet(catalogue, "font")) {
        // The same rendered line is shown at scale 1 and 2; only the enlargement differs.
        GenImage line = fontSample(appDir, *m, sample);
        e.push_back({m->path + " at UI scale 1", line, 1, 0, false});
        e.push_back({m->path + " at UI scale 2", line, 2, 0, false});
    }
    // Whole font pages fitted to 320 px on their longest side, after the sample lines.
    looks({"font"}, [&](const CatalogueMember &m) { addSprites(e, m, appDir, 0, 320, true); });
    writeSheet(sheetDir + "/fonts.png", "Fonts: sample lines (line box shaded: ascent, descent) and the pages", e);
    e.clear();
    looks({"terrain", "tile", "particle", "signal"}, [&](const CatalogueMember &m) {
        uint32_t cw, ch;
        catalogueCell(m, cw, ch);
        addSprites(e, m, appDir, std::max(cw, ch) <= 64 ? 2 : 1, 0, true);
    });
    writeSheet(sheetDir + "/terrain.png", "Terrain, tiles, particles and signals", e);
    e.clear();
    looks({"model", "house", "palette"}, [&](const CatalogueMember &m) {
        GenImage img = readPng(appDir + "/" + catalogueFileName(m));
        // Each model texture is fitted to 128 px and labelled with its path rather than its name.
        e.push_back({m.path, img, 0, 128, true});
    });
    writeSheet(sheetDir + "/model-textures.png", "Model textures", e);
    writeSoundSheet(sheetDir + "/sounds.png", catalogue, appDir);
    writePaletteSheet(sheetDir + "/palette.png");
}
