// Contact sheets: PNG pages that show the generated data at a glance, each picture with its
// member name, so that the whole art set can be reviewed at once. They read the data tree
// as written (the files the game loads), never the generator's own drawings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include <lodepng.h>

#include "tools/catalogue/Catalogue.h"
#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"
#include "tools/cgvdata/Palette.h"

namespace {

struct Entry {
    std::string label;
    GenImage image;
    int scale = 1;        // whole-pixel enlargement (nearest), 0 = fit into `fit`
    int fit = 0;          // longest side when scale is 0
    bool checker = true;  // a checkerboard under transparent pictures
};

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

GenImage crop(const GenImage &src, int x0, int y0, int w, int h) {
    GenImage out(w, h);
    for (int y = 0; y < h; y++)
        std::memcpy(out.at(0, y), &src.pixels[(size_t(y0 + y) * src.width + x0) * 4], size_t(w) * 4);
    return out;
}

cairo_surface_t *surfaceOf(const GenImage &img) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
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
    int x = pad, y = titleH + pad, rowH = 0;
    for (Entry &e : entries) {
        int w, h;
        if (e.scale > 0) {
            w = e.image.width * e.scale;
            h = e.image.height * e.scale;
        } else {
            double f = double(e.fit) / std::max(e.image.width, e.image.height);
            if (f > 1) f = std::floor(f);
            w = std::max(1, int(e.image.width * f));
            h = std::max(1, int(e.image.height * f));
        }
        int cellW = std::max(w, int(e.label.size()) * 6 + 4);
        if (x + cellW + pad > pageWidth && x > pad) {
            x = pad;
            y += rowH + labelH + pad;
            rowH = 0;
        }
        placed.push_back({x + (cellW - w) / 2, y, w, h});
        x += cellW + pad;
        rowH = std::max(rowH, h);
    }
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
                    bool odd = ((cx + cy) / 8) & 1;
                    cv.color(odd ? palRgb(0xB8B8B8) : palRgb(0xD8D8D8));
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
        cairo_scale(cr, double(p.w) / e.image.width, double(p.h) / e.image.height);
        cairo_set_source_surface(cr, s, 0, 0);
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

// ---------------------------------------------------------------- sounds

struct Wave {
    std::vector<double> samples;
    int rate = 0;
};

Wave readWav(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        throw std::runtime_error(path + ": not a WAV file");
    Wave w;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24;
        if (!std::memcmp(&b[at], "fmt ", 4) && at + 16 <= b.size())
            w.rate = int(b[at + 12] | b[at + 13] << 8 | b[at + 14] << 16 | uint32_t(b[at + 15]) << 24);
        if (!std::memcmp(&b[at], "data", 4)) {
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
        longest = std::max(longest, double(waves.back().samples.size()) / waves.back().rate);
    }
    double pxPerSecond = (W - labelW - 2 * pad) / std::max(1.0, longest);
    for (size_t k = 0; k < sounds.size(); k++) {
        const Wave &w = waves[k];
        double y0 = titleH + double(k) * (stripH + pad), mid = y0 + stripH / 2.0;
        double seconds = double(w.samples.size()) / w.rate;
        double peak = 0;
        for (double v : w.samples) peak = std::max(peak, std::fabs(v));
        char info[160];
        std::snprintf(info, sizeof info, "%.2f s  %.1f dBFS%s", seconds, peak > 0 ? 20 * std::log10(peak) : -99.0,
                      sounds[k]->has("loop") ? "  loop" : "");
        cv.color(palRgb(pal::INK));
        genText(cv, sounds[k]->name(), labelW / 2.0, mid - 8, 12, true);
        genText(cv, info, labelW / 2.0, mid + 9, 10, false);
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
            size_t a = n * size_t(x) / size_t(width), b = std::max(a + 1, n * size_t(x + 1) / size_t(width));
            double lo = 0, hi = 0;
            for (size_t i = a; i < b && i < n; i++) {
                lo = std::min(lo, w.samples[i]);
                hi = std::max(hi, w.samples[i]);
            }
            cairo_rectangle(cr, x0 + x, mid - hi * stripH / 2, 1, std::max(1.0, (hi - lo) * stripH / 2));
        }
        cairo_fill(cr);
    }
    genWritePng(path, genCanvasImage(cv));
}

}  // namespace

void genSheets(const Catalogue &catalogue, const std::string &appDir, const std::string &sheetDir) {
    std::vector<const CatalogueMember *> textures = catalogueSet(catalogue, "tex");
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
        addSprites(e, m, appDir, std::max(cw, ch) <= 64 ? 2 : 1, 0, true);
    });
    writeSheet(sheetDir + "/interface.png", "Interface: frames, banners, cards, cursors and patterns (2x up to 64 px)", e);
    e.clear();
    looks({"font"}, [&](const CatalogueMember &m) { addSprites(e, m, appDir, 0, 320, true); });
    writeSheet(sheetDir + "/fonts.png", "Font pages", e);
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
        e.push_back({m.path, img, 0, 128, true});
    });
    writeSheet(sheetDir + "/model-textures.png", "Model textures", e);
    writeSoundSheet(sheetDir + "/sounds.png", catalogue, appDir);
}
