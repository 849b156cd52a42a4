// The font baker: renders an outline font with FreeType into bitmap-font pages and writes
// the binary font file (version 3) that names them. Every font gets exactly the page count
// of the catalogue: its glyphs are dealt out to the pages in code-point order, and the
// page size is the smallest square that holds every page's share.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"

namespace {

struct Glyph {
    uint32_t code;
    int width, height;        // bitmap size
    int left, top;            // bearing: pixels right of the pen, above the baseline
    int advance;
    std::vector<uint8_t> coverage;
    int page = 0, x = 0, y = 0;
};

struct FaceGuard {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~FaceGuard() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

// The characters of the GUI fonts: Latin with its accents, the common punctuation and
// signs, arrows and a few symbols the game's texts use.
std::vector<uint32_t> guiCharacters() {
    std::vector<uint32_t> out;
    auto range = [&](uint32_t a, uint32_t b) {
        for (uint32_t c = a; c <= b; c++) out.push_back(c);
    };
    range(0x20, 0x7E);
    range(0xA0, 0x17F);
    range(0x2010, 0x2027);
    range(0x2030, 0x203A);
    range(0x2190, 0x2195);
    out.push_back(0x20AC);
    out.push_back(0x2122);
    out.push_back(0x2212);
    out.push_back(0x221E);
    out.push_back(0x2248);
    out.push_back(0x2260);
    out.push_back(0x2264);
    out.push_back(0x2265);
    out.push_back(0x25CF);
    out.push_back(0x2605);
    out.push_back(0x2713);
    return out;
}

// Shelf packing of one page's glyphs; false when they do not fit in size x size.
bool pack(std::vector<Glyph *> &glyphs, int size) {
    int x = 1, y = 1, row = 0;
    for (Glyph *g : glyphs) {
        int w = std::max(g->width, 1), h = std::max(g->height, 1);
        if (x + w + 1 > size) {
            x = 1;
            y += row + 1;
            row = 0;
        }
        if (w + 2 > size || y + h + 1 > size) return false;
        g->x = x;
        g->y = y;
        x += w + 1;
        row = std::max(row, h);
    }
    return true;
}

void put8(std::vector<uint8_t> &b, uint32_t v) { b.push_back(uint8_t(v)); }
void put16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void block(std::vector<uint8_t> &file, uint8_t type, const std::vector<uint8_t> &data) {
    put8(file, type);
    put32(file, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
}

}  // namespace

void genFontFiles(const CatalogueMember &font, const std::string &appDir) {
    const std::string name = font.path;
    const int pages = std::stoi(font.value("pages"));
    const int px = std::stoi(font.value("px"));
    const std::string ttf = genFontDir + "/" + font.value("ttf");

    FaceGuard fg;
    if (FT_Init_FreeType(&fg.lib)) throw std::runtime_error("FreeType failed to start");
    if (FT_New_Face(fg.lib, ttf.c_str(), 0, &fg.face)) throw std::runtime_error("cannot open font " + ttf);
    FT_Face face = fg.face;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(px))) throw std::runtime_error(ttf + ": cannot set size");

    // The character set: the GUI set, or for the fonts with many pages every character of
    // the outline font below the CJK blocks.
    std::vector<uint32_t> codes;
    if (pages > 4) {
        FT_UInt index;
        for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
            if (c >= 0x20 && c < 0x3000 && !(c >= 0x7F && c < 0xA0)) codes.push_back(uint32_t(c));
    } else {
        for (uint32_t c : guiCharacters())
            if (FT_Get_Char_Index(face, c)) codes.push_back(c);
    }
    std::sort(codes.begin(), codes.end());
    if (codes.size() < size_t(pages)) throw std::runtime_error(name + ": fewer characters than pages");

    // The line box: the outline font's rounded metrics can be a pixel short of its own
    // glyphs (at 12 px DejaVu's descenders reach below the rounded line height, at 16 px a
    // breve above the ascender), which would clip them in one-line labels. So the box grows
    // to hold every glyph of the GUI characters; exotic stacked marks of the big font may
    // still reach outside it.
    int ascender = int((face->size->metrics.ascender + 32) >> 6);
    int descender = int((-face->size->metrics.descender + 32) >> 6);
    int lineHeight = int((face->size->metrics.height + 32) >> 6);
    for (uint32_t c : guiCharacters()) {
        if (!FT_Get_Char_Index(face, c) || FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) continue;
        FT_GlyphSlot s = face->glyph;
        if (!s->bitmap.rows) continue;
        ascender = std::max(ascender, s->bitmap_top);
        descender = std::max(descender, int(s->bitmap.rows) - s->bitmap_top);
    }
    lineHeight = std::max(lineHeight, ascender + descender);
    std::vector<Glyph> glyphs;
    glyphs.reserve(codes.size());
    for (uint32_t c : codes) {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) continue;
        FT_GlyphSlot s = face->glyph;
        if (s->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && s->bitmap.width) continue;
        Glyph g;
        g.code = c;
        g.width = int(s->bitmap.width);
        g.height = int(s->bitmap.rows);
        g.left = s->bitmap_left;
        g.top = s->bitmap_top;
        g.advance = int((s->advance.x + 32) >> 6);
        g.coverage.resize(size_t(g.width) * g.height);
        for (int y = 0; y < g.height; y++)
            std::memcpy(&g.coverage[size_t(y) * g.width], s->bitmap.buffer + ptrdiff_t(y) * s->bitmap.pitch,
                        size_t(g.width));
        glyphs.push_back(std::move(g));
    }
    if (glyphs.size() < size_t(pages)) throw std::runtime_error(name + ": too few glyphs rendered");

    // Deal the glyphs out to the pages and find the page size that holds every share.
    std::vector<std::vector<Glyph *>> share(static_cast<size_t>(pages) + 0);
    for (size_t i = 0; i < glyphs.size(); i++) {
        size_t p = i * size_t(pages) / glyphs.size();
        glyphs[i].page = int(p);
        share[p].push_back(&glyphs[i]);
    }
    int size = 64;
    for (;; size *= 2) {
        if (size > 4096) throw std::runtime_error(name + ": glyphs do not fit the pages");
        bool fits = true;
        for (auto &s : share) fits = fits && pack(s, size);
        if (fits) break;
    }

    for (int p = 0; p < pages; p++) {
        GenImage page(size, size);
        for (int i = 0; i < size * size; i++) {
            page.pixels[size_t(i) * 4 + 0] = 255;
            page.pixels[size_t(i) * 4 + 1] = 255;
            page.pixels[size_t(i) * 4 + 2] = 255;
        }
        for (Glyph *g : share[size_t(p)])
            for (int y = 0; y < g->height; y++)
                for (int x = 0; x < g->width; x++) page.at(g->x + x, g->y + y)[3] = g->coverage[size_t(y) * g->width + x];
        genWritePng(appDir + "/textures/fonts/" + name + "_" + std::to_string(p + 1) + ".png", page);
    }

    // Kerning between the printable ASCII characters, where the outline font has any.
    std::vector<uint8_t> kerning;
    if (FT_HAS_KERNING(face)) {
        for (uint32_t a = 0x20; a < 0x7F; a++)
            for (uint32_t b = 0x20; b < 0x7F; b++) {
                FT_Vector k;
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, a), FT_Get_Char_Index(face, b), FT_KERNING_DEFAULT, &k))
                    continue;
                int amount = int(std::lround(double(k.x) / 64.0));
                if (amount == 0) continue;
                put32(kerning, a);
                put32(kerning, b);
                put16(kerning, uint16_t(int16_t(amount)));
            }
    }

    std::string faceName = face->family_name ? face->family_name : name;
    std::vector<uint8_t> file = {'B', 'M', 'F', 3};
    std::vector<uint8_t> info;
    put16(info, uint16_t(int16_t(-px)));  // negative: the size matches the character height
    put8(info, 0x3);                      // smooth, unicode
    put8(info, 0);                        // character set (unicode)
    put16(info, 100);                     // horizontal stretch
    put8(info, 1);                        // supersampling
    for (int i = 0; i < 4; i++) put8(info, 0);  // padding
    put8(info, 1);                        // spacing between glyphs
    put8(info, 1);
    put8(info, 0);                        // outline
    info.insert(info.end(), faceName.begin(), faceName.end());
    info.push_back(0);
    block(file, 1, info);

    std::vector<uint8_t> common;
    put16(common, uint16_t(lineHeight));
    put16(common, uint16_t(ascender));
    put16(common, uint16_t(size));
    put16(common, uint16_t(size));
    put16(common, uint16_t(pages));
    put8(common, 0);   // not packed
    put8(common, 0);   // alpha: the glyph
    put8(common, 4);   // red, green, blue: one
    put8(common, 4);
    put8(common, 4);
    block(file, 2, common);

    std::vector<uint8_t> names;
    for (int p = 0; p < pages; p++) {
        std::string n = name + "_" + std::to_string(p + 1) + ".png";
        names.insert(names.end(), n.begin(), n.end());
        names.push_back(0);
    }
    block(file, 3, names);

    std::vector<uint8_t> chars;
    for (const Glyph &g : glyphs) {
        put32(chars, g.code);
        put16(chars, uint16_t(g.x));
        put16(chars, uint16_t(g.y));
        put16(chars, uint16_t(g.width));
        put16(chars, uint16_t(g.height));
        put16(chars, uint16_t(int16_t(g.left)));
        put16(chars, uint16_t(int16_t(ascender - g.top)));
        put16(chars, uint16_t(int16_t(g.advance)));
        put8(chars, uint8_t(g.page));
        put8(chars, 15);  // all channels
    }
    block(file, 4, chars);
    if (!kerning.empty()) block(file, 5, kerning);

    genWriteFile(appDir + "/" + catalogueFileName(font), file.data(), file.size());
}
