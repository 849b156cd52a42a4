// cgvatlassheet: contact sheets of the window atlas. The atlas display test writes one
// picture of the game screen per group of windows, named "<W>x<H>-<NN>-<what>.png"; this
// lays the pictures of each screen size out in a grid, each reduced to a third and captioned
// with its name in the game's own GUI font, into "<out dir>/atlas-<W>x<H>.png".
//
//   cgvatlassheet <appdir> <atlas dir> <out dir>
#include <lodepng.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/format/BMFont.h"

namespace fs = std::filesystem;

namespace {

const int SCALE = 3, COLS = 3, GAP = 12, CAPTION = 20;

struct Image {
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgba;
    uint8_t *at(unsigned x, unsigned y) { return &rgba[(size_t(y) * w + x) * 4]; }
};

bool load(const std::string &path, Image &image) {
    unsigned char *data = nullptr;
    if (lodepng_decode32_file(&data, &image.w, &image.h, path.c_str()) != 0) return false;
    image.rgba.assign(data, data + size_t(image.w) * image.h * 4);
    free(data);
    return true;
}

// The game's GUI font, read from the data tree: its glyph table and page pictures.
struct Font {
    BMFont bmf{};
    std::vector<Image> pages;
    bool ready = false;

    void open(const std::string &app) {
        std::string path = app + "/fonts/ubuntu12.fnt";
        bool failed = false;
        TRY
            bmfInitFile(&bmf, path.c_str());
        CATCH(EX_ANY)
            failed = true;
        END_TRY
        if (failed) return;
        for (uint32_t p = 0; p < bmf.common->pages; p++) {
            std::string stem = bmf.pageNames[p];
            stem = stem.substr(0, stem.find('.'));
            Image page;
            for (const auto &entry : fs::directory_iterator(app + "/textures/fonts"))
                if (entry.path().filename().string().rfind(stem + ".", 0) == 0) load(entry.path().string(), page);
            pages.push_back(page);
        }
        ready = true;
    }
    // Draws the text in ink with its top-left corner at (x, y), through the glyphs' alpha.
    void draw(Image &sheet, int x, int y, const std::string &text) {
        if (!ready) return;
        for (unsigned char ch : text) {
            const BmfChar *g = bmfGetChar(&bmf, ch);
            if (!g) continue;
            if (g->page < pages.size() && !pages[g->page].rgba.empty()) {
                Image &page = pages[g->page];
                for (int j = 0; j < g->height; j++)
                    for (int i = 0; i < g->width; i++) {
                        int sx = x + g->xoffset + i, sy = y + g->yoffset + j;
                        unsigned px = g->x + i, py = g->y + j;
                        if (sx < 0 || sy < 0 || unsigned(sx) >= sheet.w || unsigned(sy) >= sheet.h) continue;
                        if (px >= page.w || py >= page.h) continue;
                        const uint8_t *from = page.at(px, py);
                        int a = std::max({from[3] * from[0], from[3] * from[1], from[3] * from[2]}) / 255;
                        uint8_t *to = sheet.at(unsigned(sx), unsigned(sy));
                        for (int c = 0; c < 3; c++) to[c] = uint8_t((to[c] * (255 - a) + 0x20 * a) / 255);
                    }
            }
            x += g->xadvance;
        }
    }
};

// The picture reduced by SCALE (the mean of each SCALE x SCALE block) at (x, y) on the sheet.
void paste(Image &sheet, Image &picture, unsigned x, unsigned y) {
    for (unsigned j = 0; j < picture.h / SCALE; j++)
        for (unsigned i = 0; i < picture.w / SCALE; i++) {
            unsigned sum[3] = {0, 0, 0};
            for (int b = 0; b < SCALE; b++)
                for (int a = 0; a < SCALE; a++)
                    for (int c = 0; c < 3; c++) sum[c] += picture.at(i * SCALE + a, j * SCALE + b)[c];
            uint8_t *to = sheet.at(x + i, y + j);
            for (int c = 0; c < 3; c++) to[c] = uint8_t(sum[c] / (SCALE * SCALE));
            to[3] = 255;
        }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: cgvatlassheet <appdir> <atlas dir> <out dir>\n");
        return 2;
    }
    exceptionInit();
    Font font;
    font.open(argv[1]);
    // The pictures by screen size, in name order.
    std::map<std::string, std::vector<fs::path>> sizes;
    for (const auto &entry : fs::directory_iterator(argv[2])) {
        std::string name = entry.path().filename().string();
        size_t dash = name.find('-');
        if (entry.path().extension() != ".png" || dash == std::string::npos) continue;
        sizes[name.substr(0, dash)].push_back(entry.path());
    }
    fs::create_directories(argv[3]);
    int written = 0;
    for (auto &[size, paths] : sizes) {
        std::sort(paths.begin(), paths.end());
        std::vector<Image> pictures;
        for (const fs::path &p : paths) {
            Image image;
            if (load(p.string(), image)) pictures.push_back(std::move(image));
            else std::fprintf(stderr, "cannot read %s\n", p.c_str());
        }
        if (pictures.empty()) continue;
        unsigned cellW = pictures[0].w / SCALE + GAP, cellH = pictures[0].h / SCALE + CAPTION + GAP;
        unsigned rows = unsigned((pictures.size() + COLS - 1) / COLS);
        Image sheet;
        sheet.w = GAP + COLS * cellW;
        sheet.h = GAP + CAPTION + rows * cellH;
        sheet.rgba.assign(size_t(sheet.w) * sheet.h * 4, 0xF0);
        font.draw(sheet, GAP, GAP / 2, "Window atlas at " + size);
        for (size_t k = 0; k < pictures.size(); k++) {
            unsigned x = GAP + unsigned(k % COLS) * cellW, y = GAP + CAPTION + unsigned(k / COLS) * cellH;
            if (pictures[k].w / SCALE + x > sheet.w || pictures[k].h / SCALE + y > sheet.h) continue;
            paste(sheet, pictures[k], x, y);
            std::string caption = paths[k].stem().string().substr(size.size() + 1);
            font.draw(sheet, int(x), int(y + pictures[k].h / SCALE + 2), caption);
        }
        std::string out = std::string(argv[3]) + "/atlas-" + size + ".png";
        if (lodepng_encode32_file(out.c_str(), sheet.rgba.data(), sheet.w, sheet.h) != 0) {
            std::fprintf(stderr, "cannot write %s\n", out.c_str());
            return 1;
        }
        std::printf("%s\n", out.c_str());
        written++;
    }
    if (font.ready) dispose(&font.bmf.d);
    return written ? 0 : 1;
}
