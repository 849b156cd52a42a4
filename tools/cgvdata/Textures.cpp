// Textures: every member of the texture set but the font pages, drawn with Cairo and
// noise from the member's name. The look keys of the catalogue choose the style; the
// member's name picks the details, so every texture is recognisable in the game.
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <stdexcept>

#include "tools/catalogue/Catalogue.h"
#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"
#include "tools/cgvdata/Houses.h"
#include "tools/cgvdata/Icons.h"
#include "tools/cgvdata/IndustryModels.h"
#include "tools/cgvdata/Palette.h"
#include "tools/cgvdata/RailArt.h"
#include "tools/cgvdata/PlantModels.h"

namespace {

const double PI = 3.14159265358979323846;

bool has(const std::string &name, const char *word) { return name.find(word) != std::string::npos; }

struct Cell {
    int index, count;   // sprite number and sprite count
    double w, h;        // cell size in pixels
};

void roundedRect(cairo_t *cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 1.5 * PI);
    cairo_close_path(cr);
}

void arrow(cairo_t *cr, double cx, double cy, double len, double angle, double width) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, -len / 2, -width / 2);
    cairo_line_to(cr, len / 6, -width / 2);
    cairo_line_to(cr, len / 6, -width * 1.2);
    cairo_line_to(cr, len / 2, 0);
    cairo_line_to(cr, len / 6, width * 1.2);
    cairo_line_to(cr, len / 6, width / 2);
    cairo_line_to(cr, -len / 2, width / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

// A colour that belongs to a name: the same name always gets the same hue.
GenColor nameColor(const std::string &name, double s, double l) {
    return genHsl(double(genHash(name) % 360) / 360.0, s, l);
}

// Fills the whole canvas from a per-pixel function (noise textures).
void fillPixels(GenImage &img, const std::function<GenColor(double, double)> &f) {
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) img.set(x, y, f(x + 0.5, y + 0.5));
}

// ---------------------------------------------------------------- GUI pieces
//
// The interface is paper and ink. Frames are drawn so that a nine-part drawing can stretch
// them: every edge is the same along its length and the corners stay inside the corner
// pieces the game cuts. Pieces the game tints are drawn in white and greys.

// A rounded frame line of width lw whose outer edge is `inset` pixels inside the cell.
void frameLine(cairo_t *cr, double w, double h, double inset, double lw, double radius) {
    roundedRect(cr, inset + lw / 2, inset + lw / 2, w - 2 * inset - lw, h - 2 * inset - lw, radius);
    cairo_set_line_width(cr, lw);
    cairo_stroke(cr);
}

// A soft band along the inside of the border: alpha falls from `a0` at the edge to 0 at
// `depth` pixels, with rounded corners; drawn per pixel so it stays even along each edge.
void innerGlow(GenCanvas &cv, int W, int H, int ox, double edge, double depth, double a0, double radius) {
    GenImage img(W, H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double px = x + 0.5, py = y + 0.5;
            // Distance inside the rounded rectangle inset by `edge`.
            double qx = std::max(edge + radius - px, px - (W - edge - radius));
            double qy = std::max(edge + radius - py, py - (H - edge - radius));
            double d;
            if (qx > 0 && qy > 0) d = radius - std::hypot(qx, qy);
            else d = std::min({px - edge, W - edge - px, py - edge, H - edge - py});
            if (d < 0) continue;
            double a = a0 * std::max(0.0, 1 - d / depth);
            img.set(x, y, {1, 1, 1, a * a * (3 - 2 * a)});
        }
    GenCanvas tmp(W, H);
    tmp.paint(img, 0, 0);
    cairo_set_source_surface(cv.cr, tmp.surface, ox, 0);
    cairo_paint(cv.cr);
}

void drawGui(GenCanvas &cv, const std::string &name, const Cell &c) {
    cairo_t *cr = cv.cr;
    double w = c.w, h = c.h, m = std::min(w, h);
    const GenColor white{1, 1, 1, 1};
    if (name == "alphaGradient") {
        cairo_pattern_t *p = cairo_pattern_create_linear(0, 0, w, 0);
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0);
        cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 1);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    } else if (name == "dot64" || name == "darkCenter") {
        bool dark = name == "darkCenter";
        cairo_pattern_t *p = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, m / 2);
        double v = dark ? 0 : 1;
        double inner = name == "dot64" ? 0.6 : 0.0;
        cairo_pattern_add_color_stop_rgba(p, 0, v, v, v, dark ? 0.8 : 1);
        cairo_pattern_add_color_stop_rgba(p, inner, v, v, v, dark ? 0.8 : 1);
        cairo_pattern_add_color_stop_rgba(p, 1, v, v, v, 0);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    } else if (name == "achievementShine") {
        // A diagonal gleam across the middle; the left and right columns stay clear, so a
        // badge shows nothing while the sweep is off the texture.
        for (int y = 0; y < int(h); y++)
            for (int x = 0; x < int(w); x++) {
                double centre = w / 2 + (y + 0.5 - h / 2) * 0.45;
                double d = (x + 0.5 - centre) / (w * 0.12);
                double a = 0.75 * std::exp(-d * d);
                double fade = std::min(1.0, std::min(x + 0.5, w - x - 0.5) / (w * 0.12));
                cv.color({1, 1, 1, a * fade});
                cairo_rectangle(cr, x, y, 1, 1);
                cairo_fill(cr);
            }
    } else if (name == "achievementBorder") {
        // A ribbon seen edge-on: the top row is the badge's outer edge, the bottom row its
        // inner edge; the pattern repeats seamlessly across (the badge scrolls it).
        cv.color({0.35, 0.35, 0.35, 1});
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cv.color({0.92, 0.92, 0.92, 1});
        cairo_rectangle(cr, 0, h * 0.12, w, h * 0.76);
        cairo_fill(cr);
        cv.color({0.7, 0.7, 0.7, 1});
        for (int k = -1; k <= 2; k++) {
            double x0 = k * w / 2;
            cairo_move_to(cr, x0, h * 0.12);
            cairo_line_to(cr, x0 + w / 4, h * 0.12);
            cairo_line_to(cr, x0 + w / 2, h * 0.88);
            cairo_line_to(cr, x0 + w / 4, h * 0.88);
            cairo_close_path(cr);
        }
        cairo_fill(cr);
        cv.color({1, 1, 1, 1});
        cairo_rectangle(cr, 0, h * 0.16, w, h * 0.06);
        cairo_fill(cr);
        cv.color({0.2, 0.2, 0.2, 1});
        cairo_rectangle(cr, 0, h * 0.88, w, h * 0.12);
        cairo_fill(cr);
    } else if (name == "rainbow") {
        cairo_pattern_t *p = cairo_pattern_create_linear(0, 0, w, 0);
        for (int i = 0; i <= 12; i++) {
            GenColor k = genHsl(i / 12.0 * 0.83, 0.9, 0.55);
            cairo_pattern_add_color_stop_rgba(p, i / 12.0, k.r, k.g, k.b, 1);
        }
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    } else if (name == "cursor") {
        // The mouse pointer: paper with an ink outline, hot spot at the top left.
        cairo_move_to(cr, 2, 2);
        cairo_line_to(cr, 2, 24);
        cairo_line_to(cr, 8, 18.5);
        cairo_line_to(cr, 12, 28);
        cairo_line_to(cr, 16, 26.2);
        cairo_line_to(cr, 12.2, 17);
        cairo_line_to(cr, 19.5, 17);
        cairo_close_path(cr);
        cv.color(palRgb(pal::PAPER));
        cairo_fill_preserve(cr);
        cv.color(palRgb(pal::INK));
        cairo_set_line_width(cr, 2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        cv.color(palRgb(pal::HIGHLIGHT, 0.8));
        cairo_move_to(cr, 4.5, 7);
        cairo_line_to(cr, 4.5, 15);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    } else if (name == "qcros") {
        cv.paint(genIconImage("cross", 0, 1, int(w), int(h)), 0, 0);
    } else if (name == "logoShine") {
        // The word mark's face (the menu tints it blue): lit from above, darker towards the
        // foot, with a slanted band of full light that the menu slides across the word.
        cairo_pattern_t *base = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgba(base, 0, 0.9, 0.9, 0.9, 1);
        cairo_pattern_add_color_stop_rgba(base, 1, 0.62, 0.62, 0.62, 1);
        cairo_set_source(cr, base);
        cairo_paint(cr);
        cairo_pattern_destroy(base);
        cairo_pattern_t *p = cairo_pattern_create_linear(0, 0, w, h * 2);
        cairo_pattern_add_color_stop_rgba(p, 0.38, 1, 1, 1, 0);
        cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.85);
        cairo_pattern_add_color_stop_rgba(p, 0.62, 1, 1, 1, 0);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    } else if (name == "priceTag") {
        // A strip of label paper between two ink rules; the same in every column, so the tag
        // stretches and repeats across any width.
        cairo_pattern_t *p = cairo_pattern_create_linear(0, 0, 0, h);
        GenColor top = palRgb(0xFFF6DC), bottom = palRgb(0xE8D49A);
        cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, 1);
        cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, 1);
        cairo_set_source(cr, p);
        cairo_rectangle(cr, 0, 2, w, h - 5);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cv.color(palRgb(pal::INK));
        cairo_rectangle(cr, 0, 1, w, 2);
        cairo_rectangle(cr, 0, h - 4, w, 2);
        cairo_fill(cr);
        cv.color(palRgb(pal::INK, 0.25));
        cairo_rectangle(cr, 0, h - 2, w, 2);
        cairo_fill(cr);
    } else if (name == "guiHighlight") {
        // Read along one column: opaque at the outer edge (v 0.1875), clear at the inner edge
        // (v 0.6875).
        for (int y = 0; y < int(h); y++) {
            double v = (y + 0.5) / h;
            double a = v <= 0.1875 ? 1 : v >= 0.6875 ? 0 : 1 - (v - 0.1875) / 0.5;
            cv.color({1, 1, 1, a});
            cairo_rectangle(cr, 0, y, w, 1);
            cairo_fill(cr);
        }
    } else if (name == "cardFrame") {
        // Two frames for a nine-part drawing with 16-unit corners. Left: the shade under the
        // frame (drawn in translucent black); right: the frame itself (drawn in grey), an
        // ink rule with a fine inner line.
        if (c.index == 0) {
            innerGlow(cv, int(w), int(h), 0, 2, 12, 0.9, 8);
        } else {
            cv.color(white);
            frameLine(cr, w, h, 3, 3, 7);
            cv.color({1, 1, 1, 0.6});
            frameLine(cr, w, h, 8, 1, 3);
        }
    } else if (name == "cardSlot2") {
        // An empty place for a card: a dashed outline on a faint ground.
        roundedRect(cr, 4, 4, w - 8, h - 8, 7);
        cv.color({1, 1, 1, 0.12});
        cairo_fill(cr);
        cv.color({1, 1, 1, 0.85});
        double dash[2] = {7, 5};
        cairo_set_dash(cr, dash, 2, 0);
        frameLine(cr, w, h, 4, 2, 7);
        cairo_set_dash(cr, nullptr, 0, 0);
        cv.color({1, 1, 1, 0.7});
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, w / 2 - 10, h / 2);
        cairo_line_to(cr, w / 2 + 10, h / 2);
        cairo_move_to(cr, w / 2, h / 2 - 10);
        cairo_line_to(cr, w / 2, h / 2 + 10);
        cairo_stroke(cr);
    } else if (name == "contractFrame") {
        // Drawn as nine parts with 4-pixel corners (texture 0.0625 .. 0.9375): the whole frame
        // lies in the outer four pixels.
        cv.color(white);
        frameLine(cr, w, h, 1, 2, 3);
        cv.color({1, 1, 1, 0.35});
        frameLine(cr, w, h, 3, 1, 1.5);
    } else if (name == "contractBanner" || name == "contractBannerSoft") {
        // A ribbon with notched ends and folded tails behind it.
        bool soft = name == "contractBannerSoft";
        GenColor body = palRgb(pal::ACCENT_TEAL, soft ? 0.55 : 1), tail = genShade(body, 0.7);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        for (int side = 0; side < 2; side++) {
            double s = side ? -1 : 1, x0 = side ? w : 0;
            cairo_move_to(cr, x0 + s * 2, h * 0.35);
            cairo_line_to(cr, x0 + s * 22, h * 0.35);
            cairo_line_to(cr, x0 + s * 22, h * 0.92);
            cairo_line_to(cr, x0 + s * 2, h * 0.92);
            cairo_line_to(cr, x0 + s * 9, h * 0.635);
            cairo_close_path(cr);
            cv.color(tail);
            cairo_fill_preserve(cr);
            cv.color(palRgb(pal::INK, soft ? 0.5 : 1));
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        cairo_rectangle(cr, 14, h * 0.1, w - 28, h * 0.68);
        cv.color(body);
        cairo_fill_preserve(cr);
        cv.color(palRgb(pal::INK, soft ? 0.5 : 1));
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cv.color(palRgb(pal::HIGHLIGHT, soft ? 0.3 : 0.55));
        cairo_rectangle(cr, 17, h * 0.1 + 3, w - 34, 1.5);
        cairo_fill(cr);
    } else if (name == "outlineG") {
        cv.color(palRgb(pal::ACCENT_GREEN));
        frameLine(cr, w, h, 2, 4, 8);
        cv.color(palRgb(pal::INK));
        frameLine(cr, w, h, 1, 1.5, 9);
    } else {
        throw std::runtime_error("no interface drawing for " + name);
    }
}

// ---------------------------------------------------------------- world overlays

// Overlays on the map are white (the game tints them) with a thin dark edge for contrast,
// except the ban sign, which carries its own red.
void drawCursor(GenCanvas &cv, const std::string &name, const Cell &c) {
    cairo_t *cr = cv.cr;
    double w = c.w, h = c.h;
    const GenColor white{1, 1, 1, 1}, edge{0, 0, 0, 0.45};
    auto outlined = [&](double lw) {
        cv.color(edge);
        cairo_set_line_width(cr, lw + 3);
        cairo_stroke_preserve(cr);
        cv.color(white);
        cairo_set_line_width(cr, lw);
        cairo_stroke(cr);
    };
    auto arrowOutlined = [&](double cx, double cy, double len, double angle, double width) {
        cv.color(edge);
        cairo_save(cr);
        cairo_translate(cr, 0.8, 0.8);
        arrow(cr, cx, cy, len, angle, width);
        cairo_restore(cr);
        cv.color(white);
        arrow(cr, cx, cy, len, angle, width);
    };
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (name == "stippleCur") {
        // The tile outline samples the middle row along each edge: four dashes there.
        for (int x = 0; x < 4; x++) {
            cairo_move_to(cr, (x + 0.38) * w / 4, h / 2);
            cairo_line_to(cr, (x + 0.62) * w / 4, h / 2);
        }
        outlined(h / 12);
    } else if (name == "tileDots") {
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                cairo_arc(cr, (x + 0.5) * w / 4, (y + 0.5) * h / 4, w / 20, 0, 2 * PI);
                cv.color(edge);
                cairo_fill_preserve(cr);
                cv.color(white);
                cairo_set_line_width(cr, 0);
                cairo_arc(cr, (x + 0.5) * w / 4, (y + 0.5) * h / 4, w / 26, 0, 2 * PI);
                cairo_fill(cr);
                cairo_new_path(cr);
            }
    } else if (name == "pathArrows") {
        // 0 a straight arrow along the tile, 1 a quarter-circle arrow about a corner.
        if (c.index == 0) {
            arrowOutlined(w / 2, h / 2, w * 0.8, 0, h * 0.15);
        } else {
            // In at the -x edge, out at the -y edge, about the corner between them.
            for (int pass = 0; pass < 2; pass++) {
                double off = pass == 0 ? 0.8 : 0.0;
                cv.color(pass == 0 ? edge : white);
                cairo_new_sub_path(cr);
                cairo_arc_negative(cr, off, off, w * 0.5, PI / 2, PI * 0.12);
                cairo_set_line_width(cr, h * 0.15);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
                cairo_stroke(cr);
                arrow(cr, w * 0.5 + off, h * 0.16 + off, h * 0.3, -PI / 2, h * 0.15);
            }
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        }
    } else if (name == "moveCursor" || name == "trackPreview") {
        arrowOutlined(w / 2, h / 2, w * 0.8, c.index * PI / 2, h * 0.15);
    } else if (name == "tileBan") {
        cairo_arc(cr, w / 2, h / 2, w * 0.35, 0, 2 * PI);
        cairo_move_to(cr, w * 0.25, h * 0.25);
        cairo_line_to(cr, w * 0.75, h * 0.75);
        cv.color(palRgb(pal::INK, 0.6));
        cairo_set_line_width(cr, w * 0.14);
        cairo_stroke_preserve(cr);
        cv.color(palRgb(pal::ACCENT_RED));
        cairo_set_line_width(cr, w * 0.09);
        cairo_stroke(cr);
    } else if (name == "landscaping") {
        // Raise, lower, level: corner brackets and the direction.
        cairo_rectangle(cr, w * 0.08, h * 0.08, w * 0.84, h * 0.84);
        outlined(w * 0.05);
        if (c.index < 2) arrowOutlined(w / 2, h / 2, h * 0.6, c.index == 0 ? -PI / 2 : PI / 2, w * 0.12);
        else {
            cairo_rectangle(cr, w * 0.2, h * 0.45, w * 0.6, h * 0.1);
            cv.color(white);
            cairo_fill(cr);
        }
    } else {
        // Tile frames: tileCursor, tileHighlight (its states grow bolder), tileSuggestion,
        // trackCursor and multiTrackCursor.
        double lw = w * (name == "tileHighlight" ? 0.05 + 0.015 * c.index : 0.06);
        cairo_rectangle(cr, w * 0.06, h * 0.06, w * 0.88, h * 0.88);
        outlined(lw);
        if (name == "tileSuggestion" || name == "multiTrackCursor") {
            cv.color({1, 1, 1, 0.3});
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_fill(cr);
        }
        if (name == "trackCursor" || name == "multiTrackCursor") {
            cairo_move_to(cr, w * 0.35, h * 0.1);
            cairo_line_to(cr, w * 0.35, h * 0.9);
            cairo_move_to(cr, w * 0.65, h * 0.1);
            cairo_line_to(cr, w * 0.65, h * 0.9);
            outlined(w * 0.05);
        }
    }
}

void drawParticle(GenCanvas &cv, const std::string &name, const Cell &c, GenRandom &rnd) {
    cairo_t *cr = cv.cr;
    double w = c.w, h = c.h;
    double t = c.count > 1 ? double(c.index) / (c.count - 1) : 0;
    int blobs = 5 + rnd.below(4);
    for (int i = 0; i < blobs; i++) {
        double a = rnd.range(0, 2 * PI), d = rnd.range(0, 0.25) * (0.4 + t) * w;
        double x = w / 2 + std::cos(a) * d, y = h / 2 + std::sin(a) * d;
        double r = w * rnd.range(0.12, 0.22) * (name == "smoke" ? 1.2 : 0.5 + t);
        GenColor k;
        if (name == "smoke") k = palRgb(pal::CLOUD, 0.7);
        else if (name == "flame1") k = genMix(palRgb(pal::FIRE, 0.9 - 0.4 * t), palRgb(pal::SUN, 0.9 - 0.4 * t), rnd.real());
        else k = genMix(palRgb(pal::SUN), palRgb(pal::INK_SOFT, 0.2), t);
        cairo_pattern_t *p = cairo_pattern_create_radial(x, y, 0, x, y, r);
        cairo_pattern_add_color_stop_rgba(p, 0, k.r, k.g, k.b, k.a);
        cairo_pattern_add_color_stop_rgba(p, 1, k.r, k.g, k.b, 0);
        cairo_set_source(cr, p);
        cairo_arc(cr, x, y, r, 0, 2 * PI);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
}

// Signal sprites, eight views a kind: 0 facing the camera, 1 three-quarter, 2 side on, 3
// three-quarter from behind, 4 to 6 the first three lit, 7 straight from behind; cells 8 to
// 15 the back-traversable kind, told apart by a white-and-black band on its mast. Unlit the
// lamp shows red, lit green.
void drawSignal(GenCanvas &cv, const Cell &c) {
    cairo_t *cr = cv.cr;
    double w = c.w, h = c.h;
    uint32_t view = c.index & 7;
    bool back = c.index >= 8, lit = view >= 4 && view <= 6;
    uint32_t pose = view == 7 ? 4 : view >= 4 ? view - 4 : view;  // 0 front .. 3 three-quarter back, 4 back
    // Head width by pose: full from the front and back, narrow side on.
    const double headW[5] = {0.56, 0.44, 0.2, 0.44, 0.56};
    double hw = w * headW[pose];
    // Mast and foot.
    cv.color(palRgb(pal::STEEL_DARK));
    cairo_rectangle(cr, w * 0.45, h * 0.3, w * 0.1, h * 0.68);
    cairo_fill(cr);
    cairo_rectangle(cr, w * 0.3, h * 0.94, w * 0.4, h * 0.06);
    cairo_fill(cr);
    if (back) {
        for (int i = 0; i < 4; i++) {
            cv.color(palRgb(i & 1 ? pal::INK : pal::HIGHLIGHT));
            cairo_rectangle(cr, w * 0.43, h * (0.52 + 0.05 * i), w * 0.14, h * 0.05);
            cairo_fill(cr);
        }
    }
    // Head with an ink outline and a soft highlight down one side.
    double hx = (w - hw) / 2, hy = h * 0.05, hh = h * 0.3;
    roundedRect(cr, hx, hy, hw, hh, std::min(hw, hh) * 0.25);
    cv.color(palRgb(pal::INK));
    cairo_fill_preserve(cr);
    cv.color(palRgb(pal::STEEL_DARK));
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cv.color(palRgb(pal::STEEL, 0.5));
    cairo_rectangle(cr, hx + 1, hy + 2, std::max(1.0, hw * 0.12), hh - 4);
    cairo_fill(cr);
    if (pose >= 3) return;  // from behind: no lamps
    // Two lamps, red above and green below; the one that shows is bright, its hood above it.
    GenColor red = palRgb(pal::ACCENT_RED), green = palRgb(pal::ACCENT_GREEN);
    double lx = pose == 2 ? w * 0.5 + hw * 0.3 : pose == 1 ? w * 0.47 : w * 0.5;
    double r = pose == 2 ? w * 0.05 : w * (pose == 1 ? 0.1 : 0.12);
    for (int i = 0; i < 2; i++) {
        bool shows = (i == 0) != lit;
        GenColor k = i == 0 ? red : green;
        double ly = hy + hh * (i == 0 ? 0.3 : 0.72);
        if (shows) {
            cairo_pattern_t *glow = cairo_pattern_create_radial(lx, ly, 0, lx, ly, r * 2.2);
            cairo_pattern_add_color_stop_rgba(glow, 0, k.r, k.g, k.b, 0.6);
            cairo_pattern_add_color_stop_rgba(glow, 1, k.r, k.g, k.b, 0);
            cairo_set_source(cr, glow);
            cairo_arc(cr, lx, ly, r * 2.2, 0, 2 * PI);
            cairo_fill(cr);
            cairo_pattern_destroy(glow);
        }
        cv.color(shows ? genMix(k, palRgb(pal::HIGHLIGHT), 0.25) : genMix(k, palRgb(pal::INK), 0.7));
        cairo_arc(cr, lx, ly, r, 0, 2 * PI);
        cairo_fill(cr);
    }
}

// ---------------------------------------------------------------- tiles and terrain

// The track masks of the sheets (bits: 1 west-east, 2 north-south, 4 north-west, 8
// north-east, 16 south-west, 32 south-east); sheet 0 holds the straight and the north-west
// curve that diagonal track draws as a half tile. 0: an unused sprite.
const uint8_t TRACK_SHEET_MASKS[5][4] = {{1, 4, 0, 0}, {3, 12, 0, 5}, {60, 28, 21, 61}, {47, 45, 7, 15}, {13, 37, 63, 39}};

int trackSheetOf(const std::string &name) {
    char last = name.empty() ? '0' : name.back();
    return last >= '0' && last <= '4' ? last - '0' : 0;
}

// The centre line of segment bit b in a tile of size w: a straight between two edge
// midpoints, or a quarter circle of radius w / 2 about the corner between its two edges.
// offset moves the line sideways (positive: to the right of the direction drawn).
void segmentPath(cairo_t *cr, int bit, double w, double offset) {
    double m = w / 2;
    switch (bit) {
    case 0: cairo_move_to(cr, 0, m + offset); cairo_line_to(cr, w, m + offset); break;
    case 1: cairo_move_to(cr, m - offset, 0); cairo_line_to(cr, m - offset, w); break;
    case 2: cairo_new_sub_path(cr); cairo_arc(cr, 0, 0, m + offset, 0, PI / 2); break;
    case 3: cairo_new_sub_path(cr); cairo_arc(cr, w, 0, m + offset, PI / 2, PI); break;
    case 4: cairo_new_sub_path(cr); cairo_arc(cr, 0, w, m + offset, -PI / 2, 0); break;
    default: cairo_new_sub_path(cr); cairo_arc(cr, w, w, m + offset, PI, 1.5 * PI); break;
    }
}

// Track of every segment of mask: ballast bed, sleepers, then two steel rails with a
// highlight, layered so that crossing segments join cleanly.
void drawTrackMask(GenCanvas &cv, int mask, double w, bool highSpeed) {
    cairo_t *cr = cv.cr;
    double gauge = w * 0.16;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int pass = 0; pass < 4; pass++)
        for (int bit = 0; bit < 6; bit++) {
            if (!(mask >> bit & 1)) continue;
            cairo_new_path(cr);
            if (pass == 0) {
                segmentPath(cr, bit, w, 0);
                cv.color(palRgb(highSpeed ? pal::CONCRETE : pal::BALLAST, 0.95));
                cairo_set_line_width(cr, w * 0.5);
                cairo_stroke(cr);
            } else if (pass == 1) {
                segmentPath(cr, bit, w, 0);
                cv.color(palRgb(highSpeed ? pal::CONCRETE : pal::TIMBER));
                if (highSpeed) cv.color(genMix(palRgb(pal::CONCRETE), palRgb(pal::PAPER), 0.35));
                cairo_set_line_width(cr, w * 0.38);
                double dash[2] = {w * 0.055, w * 0.07};
                cairo_set_dash(cr, dash, 2, w * 0.02);
                cairo_stroke(cr);
                cairo_set_dash(cr, nullptr, 0, 0);
            } else {
                for (double side : {-gauge, gauge}) {
                    cairo_new_path(cr);
                    segmentPath(cr, bit, w, side);
                    cv.color(palRgb(pass == 2 ? pal::STEEL_DARK : pal::STEEL));
                    cairo_set_line_width(cr, pass == 2 ? w * 0.055 : w * 0.022);
                    cairo_stroke(cr);
                }
            }
        }
}

// The overhead wire over each segment of mask: one dark contact wire.
void drawWireMask(GenCanvas &cv, int mask, double w) {
    cairo_t *cr = cv.cr;
    for (int bit = 0; bit < 6; bit++) {
        if (!(mask >> bit & 1)) continue;
        cairo_new_path(cr);
        segmentPath(cr, bit, w, 0);
        cv.color(palRgb(pal::INK, 0.9));
        cairo_set_line_width(cr, w * 0.035);
        cairo_stroke(cr);
    }
}

// Street sprite k: 0 west-east, 1 west-north, 2 west dead end, 3 west + north + south,
// 4 crossing, 5 isolated; asphalt with kerbs and a dashed centre line.
void drawStreet(GenCanvas &cv, int k, double w) {
    cairo_t *cr = cv.cr;
    static const uint8_t arms[6] = {1 | 4, 1 | 2, 1, 1 | 2 | 8, 15, 0};  // 1 W, 2 N, 4 E, 8 S
    double m = w / 2;
    const double ends[4][2] = {{0, m}, {m, 0}, {w, m}, {m, w}};
    for (int pass = 0; pass < 3; pass++) {
        cairo_new_path(cr);
        for (int a = 0; a < 4; a++)
            if (arms[k] >> a & 1) {
                cairo_move_to(cr, m, m);
                cairo_line_to(cr, ends[a][0], ends[a][1]);
            }
        if (pass < 2) {
            cairo_arc(cr, m, m, w * 0.001, 0, 2 * PI);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cv.color(palRgb(pass == 0 ? pal::KERB : pal::ASPHALT));
            cairo_set_line_width(cr, w * (pass == 0 ? 0.62 : 0.52));
            cairo_stroke(cr);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        } else if (arms[k]) {
            cv.color(palRgb(pal::PAPER, 0.85));
            cairo_set_line_width(cr, w * 0.035);
            double dash[2] = {w * 0.08, w * 0.08};
            cairo_set_dash(cr, dash, 2, 0);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
        }
    }
}

void drawTile(GenImage &img, GenCanvas &cv, const std::string &name, const Cell &c, uint64_t seed, int ox, int oy) {
    cairo_t *cr = cv.cr;
    double w = c.w, h = c.h;
    int W = int(w), H = int(h);
    auto ground = [&](GenColor a, GenColor b, int period) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                double n = genFractal(x * period / w, y * period / h, period, 3, seed + uint64_t(c.index));
                img.set(ox + x, oy + y, genMix(a, b, n));
            }
        cv.paint(img, 0, 0);
    };
    bool rails = has(name, "tracks") || has(name, "hsr");
    if (name == "concrete" || name == "reservedPath") {
        ground({0.55, 0.55, 0.53, 1}, {0.7, 0.7, 0.68, 1}, 4);
        if (name == "reservedPath") {
            cairo_rectangle(cr, 0, 0, w, h);
            cv.color({1, 0.9, 0.2, 0.35});
            cairo_fill(cr);
        }
    } else if (name == "tilledSoil" || name == "farmGround") {
        // Soil in furrows: ridges lit on their north side, shade in the troughs. The farm's
        // nine tiles form one yard (cell k at column k % 3, row k / 3): furrows and patches
        // run on across them.
        int col = name == "farmGround" ? c.index % 3 : 0, row = name == "farmGround" ? c.index / 3 : 0;
        int span = name == "farmGround" ? 3 : 1;
        GenColor dark = palRgb(pal::EARTH), light = genMix(palRgb(pal::EARTH), palRgb(pal::SAND), 0.3);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                double gx = (col * w + x) / w, gy = (row * h + y) / h;
                double patch = genFractal(gx * 2, gy * 2, 2 * span, 3, seed);
                // Ridges: a sharp lit crest, a soft shaded trough.
                double phase = gy * 6 + 0.08 * std::sin(gx * 2 * PI);
                double f = phase - std::floor(phase);
                double ridge = f < 0.2 ? 1.0 - f / 0.2 * 0.4 : 0.6 - (f - 0.2) / 0.8 * 0.6;
                double clod = genNoise(gx * 24, gy * 24, 24 * span, seed + 7);
                GenColor k = genMix(dark, light, 0.2 + 0.4 * patch + 0.18 * ridge);
                img.set(ox + x, oy + y, genShade(k, 0.8 + 0.35 * clod));
            }
        cv.paint(img, 0, 0);
    } else if (name == "crops") {
        // Plants standing in a square grid (the fields turn the sprite from tile to tile, so
        // the rows read the same either way): young green shoots, then three ripe crops:
        // golden grain, leafy greens, orange squash among leaves.
        GenRandom r(seed + uint64_t(c.index) * 977);
        const int n = 4;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                double cx = (i + 0.5) * w / n + r.range(-1.5, 1.5), cy = (j + 0.5) * h / n + r.range(-1.5, 1.5);
                double q = w / n;
                if (c.index == 0) {
                    for (int k = 0; k < 3; k++) {
                        double a = -PI / 2 + (k - 1) * 0.6 + r.range(-0.2, 0.2);
                        cairo_move_to(cr, cx, cy + q * 0.2);
                        cairo_line_to(cr, cx + std::cos(a) * q * 0.35, cy + q * 0.2 + std::sin(a) * q * 0.35);
                    }
                    cv.color(palRgb(pal::SPRING));
                    cairo_set_line_width(cr, q * 0.12);
                    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                    cairo_stroke(cr);
                } else if (c.index == 1) {
                    GenColor ear = genMix(palRgb(pal::GOLD), palRgb(pal::SAND), r.range(0, 0.5));
                    for (int k = 0; k < 4; k++) {
                        double a = -PI / 2 + (k - 1.5) * 0.35;
                        cairo_move_to(cr, cx, cy + q * 0.3);
                        cairo_line_to(cr, cx + std::cos(a) * q * 0.5, cy + q * 0.3 + std::sin(a) * q * 0.5);
                    }
                    cv.color(genShade(ear, 0.7));
                    cairo_set_line_width(cr, q * 0.16);
                    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                    cairo_stroke_preserve(cr);
                    cv.color(ear);
                    cairo_set_line_width(cr, q * 0.09);
                    cairo_stroke(cr);
                } else {
                    GenColor leaf = genMix(palRgb(pal::FOLIAGE), palRgb(pal::SPRING), r.range(0.2, 0.8));
                    cairo_arc(cr, cx, cy, q * 0.36, 0, 2 * PI);
                    cv.color(genShade(leaf, 0.7));
                    cairo_fill(cr);
                    cairo_arc(cr, cx - q * 0.06, cy - q * 0.06, q * 0.26, 0, 2 * PI);
                    cv.color(leaf);
                    cairo_fill(cr);
                    if (c.index == 3) {
                        cairo_arc(cr, cx + q * 0.08, cy + q * 0.1, q * 0.2, 0, 2 * PI);
                        cv.color(palRgb(pal::ACCENT_ORANGE));
                        cairo_fill_preserve(cr);
                        cv.color(palRgb(pal::INK, 0.5));
                        cairo_set_line_width(cr, 1);
                        cairo_stroke(cr);
                    }
                }
            }
    } else if (name == "street") {
        drawStreet(cv, c.index % 6, w);
    } else if (name == "ironOreMine") {
        // The sixteen tiles make one open pit (cell k at column k % 4, row k / 4): terraces
        // stepping down to a dark floor of ore, a haul road winding in from the south-east
        // corner, spoil heaps round the rim. The mine lays each tile turned a quarter, so the
        // picture is drawn turned back the other way.
        int col = c.index % 4, row = c.index / 4;
        cairo_save(cr);
        cairo_matrix_t m;
        cairo_matrix_init(&m, 0, w, -h, 0, w, 0);  // u = 1 - ty, v = tx
        cairo_transform(cr, &m);
        cairo_translate(cr, -col, -row);  // whole-pit coordinates, 0..4 tiles
        const GenColor ore = palRgb(PAL_GOODS[0]), earth = palRgb(pal::EARTH), rock = palRgb(pal::ROCK);
        cairo_rectangle(cr, 0, 0, 4, 4);
        cv.color(genMix(earth, rock, 0.35));
        cairo_fill(cr);
        for (int t = 0; t < 6; t++) {
            double in = 0.2 + t * 0.27, rr = 0.9 - t * 0.1;
            GenColor k = genMix(genMix(rock, ore, 0.2 + t * 0.13), earth, t * 0.08);
            roundedRect(cr, in, in, 4 - 2 * in, 4 - 2 * in, rr);
            cv.color(genShade(k, 0.72));
            cairo_fill(cr);
            roundedRect(cr, in + 0.05, in + 0.05, 4 - 2 * in - 0.1, 4 - 2 * in - 0.1, rr);
            cv.color(k);
            cairo_fill(cr);
        }
        // The haul road.
        cairo_move_to(cr, 3.95, 3.6);
        cairo_curve_to(cr, 3.2, 3.7, 3.6, 2.2, 3.3, 1.2);
        cairo_curve_to(cr, 3.0, 0.5, 1.6, 0.6, 1.2, 1.2);
        cairo_curve_to(cr, 0.9, 1.8, 1.5, 2.6, 2.0, 2.0);
        cv.color(genMix(palRgb(pal::SAND), rock, 0.5));
        cairo_set_line_width(cr, 0.16);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        // Spoil heaps and scattered lumps of ore.
        GenRandom r(seed);
        for (int i = 0; i < 40; i++) {
            double x = r.range(0.1, 3.9), y = r.range(0.1, 3.9), d = std::max(std::fabs(x - 2), std::fabs(y - 2));
            double size = d > 1.7 ? r.range(0.06, 0.14) : r.range(0.02, 0.05);
            cairo_arc(cr, x, y, size, 0, 2 * PI);
            cv.color(genShade(d > 1.7 ? genMix(earth, rock, 0.6) : ore, r.range(0.7, 1.1)));
            cairo_fill(cr);
        }
        cairo_restore(cr);
    } else if (name == "townHall") {
        // The square before the town hall, four tiles (cell k at column k % 2, row k / 2):
        // stone setts in rows, a ring of darker setts round the middle of the square and a
        // kerb of dressed stone round its edge.
        int col = c.index % 2, row = c.index / 2;
        GenColor stone = palRgb(pal::KERB), deep = genMix(palRgb(pal::KERB), palRgb(pal::SLATE), 0.45);
        GenRandom r(seed + uint64_t(c.index));
        const int n = 10;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                double x0 = i * w / n, y0 = j * h / n;
                double gx = col + (i + 0.5) / n, gy = row + (j + 0.5) / n;
                double d = std::hypot(gx - 1, gy - 1);
                bool ring = (d > 0.55 && d < 0.72) || d < 0.14;
                bool edge = gx < 0.1 || gy < 0.1 || gx > 1.9 || gy > 1.9;
                GenColor k = ring ? deep : edge ? genShade(stone, 1.08) : stone;
                roundedRect(cr, x0 + 0.6, y0 + 0.6, w / n - 1.2, h / n - 1.2, 1.2);
                cv.color(genShade(k, r.range(0.9, 1.05)));
                cairo_fill(cr);
            }
        // Joints between the setts.
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
        cairo_rectangle(cr, 0, 0, w, h);
        cv.color(genShade(stone, 0.62));
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    } else if (rails) {
        int sheet = trackSheetOf(name);
        drawTrackMask(cv, TRACK_SHEET_MASKS[sheet][c.index % 4], w, has(name, "hsr"));
    } else if (has(name, "cable")) {
        drawWireMask(cv, TRACK_SHEET_MASKS[trackSheetOf(name)][c.index % 4], w);
    } else if (name == "catenaryTop") {
        // Wires seen from above on a gantry: the map lays this picture across a tile many
        // times over, so it holds lines along u only (no mast, nothing across), each thick
        // enough to stay whole when the mipmaps shrink it.
        cv.color(palRgb(pal::INK, 0.95));
        for (double v : {0.06, 0.3, 0.56, 0.88}) {
            cairo_rectangle(cr, 0, v * h - 1.5, w, 3);
            cairo_fill(cr);
        }
    } else if (name == "catenary") {
        // One span seen from the side: a slim steel mast at the left with its arm, the
        // messenger wire sagging from the arm, the straight contact wire below it and thin
        // droppers between the two. Lines are three pixels wide so that they stay continuous
        // under the alpha test as the mipmaps shrink them.
        cv.color(palRgb(pal::STEEL_DARK));
        cairo_rectangle(cr, 0, h * 0.06, w * 0.07, h * 0.94);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, h * 0.06, w * 0.2, 3);
        cairo_fill(cr);
        cv.color(palRgb(pal::INK, 0.95));
        cairo_set_line_width(cr, 3);
        double top = h * 0.1, contact = h * 0.36, sag = h * 0.22;
        auto messenger = [&](double x) {
            double t = x / w;
            return top + (sag - top) * 4 * t * (1 - t);
        };
        cairo_move_to(cr, 0, top);
        for (int i = 1; i <= 16; i++) cairo_line_to(cr, w * i / 16, messenger(w * i / 16));
        cairo_stroke(cr);
        cairo_move_to(cr, 0, contact);
        cairo_line_to(cr, w, contact);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 2);
        for (double x : {0.25, 0.5, 0.75}) {
            cairo_move_to(cr, w * x, messenger(w * x));
            cairo_line_to(cr, w * x, contact);
        }
        cairo_stroke(cr);
    } else if (name == "fence" || name == "retainingWall") {
        GenColor k = name == "fence" ? GenColor{0.5, 0.35, 0.2, 1} : GenColor{0.55, 0.53, 0.5, 1};
        cv.color(k);
        cairo_rectangle(cr, 0, h * 0.4, w, h * (name == "fence" ? 0.08 : 0.3));
        cairo_fill(cr);
        if (name == "fence")
            for (int i = 0; i < 4; i++) {
                cairo_rectangle(cr, (i + 0.4) * w / 4, h * 0.25, w / 24, h * 0.5);
                cairo_fill(cr);
            }
    } else if (name == "signalArrows") {
        // Four cells of 64 pixels with a 1-pixel margin: columns one-way and back-traversable,
        // rows straight and curved. White, tinted by the game.
        cv.color(palRgb(pal::HIGHLIGHT));
        double q = w / 2;
        for (int col = 0; col < 2; col++)
            for (int row = 0; row < 2; row++) {
                cairo_save(cr);
                cairo_translate(cr, col * q, row * q);
                if (row == 0) {
                    arrow(cr, q / 2, q / 2, q * 0.7, 0, q * 0.12);
                    if (col == 1) arrow(cr, q / 2, q / 2, q * 0.7, PI, q * 0.12);
                } else {
                    // From the -x edge round to the -y edge, about the corner between them.
                    cairo_new_sub_path(cr);
                    cairo_arc_negative(cr, 1, 1, q * 0.5, PI * (col == 1 ? 0.38 : 0.5), PI * 0.12);
                    cairo_set_line_width(cr, q * 0.12);
                    cairo_stroke(cr);
                    arrow(cr, q * 0.5 + 1, q * 0.16 + 1, q * 0.3, -PI / 2, q * 0.12);
                    if (col == 1) arrow(cr, q * 0.16 + 1, q * 0.5 + 1, q * 0.3, PI, q * 0.12);
                }
                cairo_restore(cr);
            }
    } else {  // windGenShadows and anything new: soft shadows
        cairo_pattern_t *p = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, w / 2);
        cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.5);
        cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
        cairo_set_source(cr, p);
        cairo_save(cr);
        cairo_translate(cr, w / 2, h / 2);
        cairo_rotate(cr, c.index * PI / 6);
        cairo_scale(cr, 1, 0.25);
        cairo_translate(cr, -w / 2, -h / 2);
        cairo_arc(cr, w / 2, h / 2, w / 2, 0, 2 * PI);
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_pattern_destroy(p);
    }
}

GenImage drawTerrain(const std::string &name, int W, int H, uint64_t seed) {
    GenImage img(W, H);
    if (name == "ground") {
        // Near-white: the map's vertex shades give the ground its colour, multiplying the
        // texture channel by channel. So each channel carries the grain of the ground whose
        // shade leans on it: green the grass (tufts and upright blades), red the sand and
        // bare earth (grains, pebbles and faint wind ripples), blue, which only grey rock and
        // snow light as strongly as the others, the rock (thin cracks and strata). Every
        // ground shows all three a little and its own most. The texture repeats on every tile,
        // so it holds no blot large enough to show the tile grid: tufts and patches a few
        // pixels of the screen across at the default zoom, contrast kept low.
        const double TAU = 2 * PI;
        fillPixels(img, [&](double x, double y) {
            double clump = genFractal(x / 16, y / 16, W / 16, 3, seed);
            double patch = genFractal(x / 32, y / 32, std::max(1, W / 32), 2, seed + 23);
            double tuft = genFractal(x / 12, y / 12, std::max(1, W / 12), 2, seed + 11);
            double blade = 0;  // fine noise smeared upwards over a few pixels
            for (int k = 0; k < 4; k++) blade += 0.25 * genNoise(x / 2, (y + 2 * k) / 2, std::max(1, W / 2), seed + 5);
            double grain = genNoise(x / 1.5, y / 1.5, std::max(1, int(W / 1.5)), seed + 13);
            double pebble = genNoise(x / 6, y / 6, std::max(1, W / 6), seed + 17);
            double ripple = std::sin(TAU * (3 * x + 2 * y) / W + 2.5 * clump);
            double ridge = 1 - std::fabs(2 * genFractal(x / 32, y / 32, std::max(1, W / 32), 2, seed + 19) - 1);
            double crack = ridge > 0.88 ? (ridge - 0.88) / 0.12 : 0.0;
            double strata = std::sin(TAU * (y + 6 * clump) / (W / 4.0));
            double tint = genFractal(x / 32, y / 32, std::max(1, W / 32), 2, seed + 9);
            double base = 0.93 + 0.1 * (clump - 0.5) + 0.1 * (patch - 0.5);
            double r = base + 0.08 * (grain - 0.5) + (pebble > 0.68 ? 0.12 : 0.0) + 0.04 * ripple + 0.02 * tint;
            double g = base + 0.26 * (tuft - 0.5) + 0.1 * (blade - 0.5);
            double b = base + 0.04 * strata - 0.2 * crack + 0.02 * (grain - 0.5) - 0.02 * tint;
            auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
            return GenColor{c(r), c(g), c(b), 1};
        });
    } else if (name == "groundBump") {
        // Dark with bright fine grain: the first terrain pass shows only its highlights.
        fillPixels(img, [&](double x, double y) {
            double n = genFractal(x / 4, y / 4, W / 4, 3, seed);
            double g = n > 0.58 ? std::min(1.0, (n - 0.58) / 0.3) : 0.0;
            double v = 0.04 + 0.7 * g * g;
            return GenColor{v, v, v, 1};
        });
    } else if (name == "noiseB") {
        fillPixels(img, [&](double x, double y) {
            double n = genFractal(x / 16, y / 16, W / 16, 4, seed);
            return GenColor{n, n, n, 1};
        });
    } else if (name == "envi") {
        fillPixels(img, [&](double x, double y) {
            double sky = y / H;
            double cloud = genFractal(x / 16, y / 16, W / 16, 3, seed);
            GenColor k = genMix(GenColor{0.55, 0.72, 0.9, 1}, GenColor{0.2, 0.4, 0.6, 1}, sky);
            return genMix(k, GenColor{1, 1, 1, 1}, std::max(0.0, cloud - 0.55) * 2);
        });
    } else if (name == "wheat") {
        fillPixels(img, [&](double x, double y) {
            double n = genFractal(x / 8, y / 8, W / 8, 3, seed);
            double stripe = 0.5 + 0.5 * std::sin(x / W * 2 * PI * 8);
            return genMix(GenColor{0.75, 0.62, 0.25, 1}, GenColor{0.9, 0.8, 0.4, 1}, n * 0.6 + stripe * 0.4);
        });
    } else if (name == "rain") {
        GenRandom rnd(seed);
        for (int i = 0; i < W * H / 64; i++) {
            int x = rnd.below(W), y0 = rnd.below(H), len = 4 + rnd.below(8);
            for (int k = 0; k < len; k++) img.set(x, (y0 + k) % H, {0.8, 0.85, 0.95, 0.5});
        }
    } else {
        fillPixels(img, [&](double x, double y) {
            double n = genFractal(x / 16, y / 16, W / 16, 3, seed);
            return GenColor{n, n, n, 1};
        });
    }
    return img;
}

GenImage drawPattern(const std::string &name, int W, int H, uint64_t seed) {
    GenImage img(W, H);
    fillPixels(img, [&](double x, double y) {
        if (name == "transparencyGrid") {
            // The ground of an empty list, tinted by the window: light paper with a faint
            // lattice of soft dots, two to a tile (no checkerboard that reads as a hole).
            double d = 8;
            for (double cx : {0.0, 8.0, 16.0})
                for (double cy : {0.0, 8.0, 16.0})
                    if ((int(cx) / 8 + int(cy) / 8) % 2 == 0) d = std::min(d, std::hypot(x - cx, y - cy));
            double v = 1 - 0.1 * std::clamp(1.9 - d, 0.0, 1.0);
            return GenColor{v, v, v, 1};
        }
        if (name == "netFiller") {
            bool line = (int(x + y) % 8) < 1;
            return palRgb(pal::INK_SOFT, line ? 1.0 : 0.0);
        }
        if (name == "diugr" || name == "cirgr") {
            // Backgrounds behind rows of cards: faint ink on paper, diagonal lines or dots.
            double ink;
            if (name == "diugr") {
                double d = std::fmod(x - y + 64 * 16, 16.0);
                ink = std::max(0.0, 1 - std::fabs(d - 8) / 1.2);
            } else {
                double dx = std::fmod(x, 16.0) - 8, dy = std::fmod(y, 16.0) - 8;
                ink = std::clamp(2.8 - std::hypot(dx, dy), 0.0, 1.0);
            }
            return genMix(palRgb(pal::PAPER_SHADE), palRgb(pal::PAPER_EDGE), 0.35 * ink);
        }
        double n = genFractal(x / 8, y / 8, W / 8, 2, seed);
        if (name == "npBack") return genShade(palRgb(pal::SLATE), 0.55 + 0.12 * n);
        if (name == "cardTile") return genMix(palRgb(pal::PAPER), palRgb(pal::PAPER_SHADE), n);
        // shopBG: woven paper, a fine basket weave over gentle noise.
        bool weave = ((int(x) / 8 + int(y) / 8) & 1) ? (int(y) % 8 < 1) : (int(x) % 8 < 1);
        return genShade(genMix(palRgb(pal::PAPER_SHADE), palRgb(pal::PAPER), n), weave ? 0.9 : 1.0);
    });
    return img;
}

// ---------------------------------------------------------------- model surfaces

// The surface colour of a model texture from the words of its name.
GenColor surfaceColor(const std::string &path, const std::string &name) {
    struct Word {
        const char *word;
        GenColor color;
    };
    static const Word words[] = {
        {"concrete", {0.62, 0.62, 0.6, 1}}, {"logs", {0.45, 0.3, 0.16, 1}},     {"lumber", {0.78, 0.62, 0.38, 1}},
        {"Wooden", {0.55, 0.38, 0.22, 1}},  {"metal", {0.55, 0.58, 0.62, 1}},   {"ore", {0.5, 0.3, 0.25, 1}},
        {"minerals", {0.7, 0.7, 0.75, 1}},  {"glass", {0.55, 0.75, 0.85, 1}},   {"oil", {0.15, 0.15, 0.17, 1}},
        {"fuel", {0.85, 0.55, 0.15, 1}},    {"food", {0.85, 0.4, 0.3, 1}},      {"produce", {0.4, 0.65, 0.25, 1}},
        {"cement", {0.75, 0.74, 0.7, 1}},   {"explosives", {0.8, 0.2, 0.15, 1}}, {"goods", {0.6, 0.45, 0.7, 1}},
        {"waste", {0.4, 0.42, 0.3, 1}},     {"plastics", {0.3, 0.6, 0.8, 1}},   {"semiconductor", {0.3, 0.45, 0.3, 1}},
        {"core", {0.2, 0.5, 0.75, 1}},      {"Blade", {0.92, 0.92, 0.9, 1}},
        {"windGen", {0.88, 0.88, 0.86, 1}}, {"solar", {0.12, 0.18, 0.35, 1}},   {"dam", {0.6, 0.6, 0.58, 1}},
        {"tunnel", {0.45, 0.42, 0.4, 1}},   {"bridge", {0.5, 0.45, 0.4, 1}},    {"paper", {0.93, 0.9, 0.82, 1}},
        {"freighter", {0.55, 0.2, 0.15, 1}}, {"Container", {0.2, 0.45, 0.65, 1}}, {"hangar", {0.5, 0.5, 0.55, 1}},
    };
    // The goods' loads on wagons and in stores wear the good's own colour of the palette.
    if (path.compare(0, 19, "structures/storage/") == 0)
        if (int g = palGoodIndex(name.c_str()); g >= 0) return palRgb(PAL_GOODS[g]);
    for (const Word &w : words)
        if (has(name, w.word) || has(path, w.word)) return w.color;
    return nameColor(name, 0.35, 0.5);
}

// The trees' texture: two barks in the left quarter (dark timber with vertical grain left of
// u = 0.125, pale birch with dark flecks right of it), the crowns in the rest as three tone
// bands side by side, deep, mid and light (the map gives each tree one band, so a forest
// mixes its tones). The lower half of v holds needles, running from a shaded foot to a sunlit
// tip with a fine comb of needle streaks; the upper half leaves, from a shaded underside to a
// lit top with round clumps.
GenImage drawTreeSurface(int W, int H, uint64_t seed) {
    GenImage img(W, H);
    const GenColor bark = palRgb(pal::TIMBER), birch = palRgb(pal::BIRCH_BARK), grass = palRgb(pal::GRASS),
                   foliage = palRgb(pal::FOLIAGE), spring = palRgb(pal::SPRING), needles = palRgb(pal::NEEDLES),
                   olive = palRgb(pal::LEAF_OLIVE);
    const GenColor needleFoot[3] = {genMix(needles, grass, 0.2), genMix(needles, grass, 0.7),
                                    genMix(grass, foliage, 0.5)};
    const GenColor needleTip[3] = {genMix(needles, foliage, 0.7), genMix(foliage, spring, 0.3),
                                   genMix(foliage, spring, 0.65)};
    const GenColor leafUnder[3] = {genMix(grass, foliage, 0.4), genMix(grass, foliage, 0.8), genMix(foliage, olive, 0.5)};
    const GenColor leafTop[3] = {genMix(foliage, spring, 0.55), spring, genMix(spring, olive, 0.45)};
    fillPixels(img, [&](double x, double y) {
        double n = genFractal(x / 8, y / 8, std::max(1, W / 8), 3, seed);
        if (x < W / 8.0) {
            double grain = 0.5 + 0.5 * std::sin((x / W * 40 + n * 2) * PI);
            return genShade(bark, 0.8 + 0.25 * grain);
        }
        if (x < W / 4.0) {
            // Birch: pale with short dark dashes across the trunk.
            double fleck = genNoise(x / 3, y / 1.5, std::max(1, W / 3), seed + 7);
            return fleck > 0.72 ? genShade(bark, 0.55) : genShade(birch, 0.9 + 0.12 * n);
        }
        int band = std::clamp(int((x / W - 0.28) / 0.24), 0, 2);
        double clump = genNoise(x / 4, y / 4, std::max(1, W / 4), seed + 3);
        if (y < H / 2.0) {
            double t = std::clamp(y / (H / 2.0) * 1.1 - 0.05, 0.0, 1.0);
            double streak = 0.5 + 0.5 * std::sin(x * 1.9 + 3 * n);
            return genShade(genMix(needleFoot[band], needleTip[band], t),
                            0.84 + 0.22 * n + 0.08 * (clump - 0.5) + 0.06 * (streak - 0.5));
        }
        double t = std::clamp((y - H / 2.0) / (H / 2.0) * 1.1 - 0.05, 0.0, 1.0);
        double leaves = genNoise(x / 2.5, y / 2.5, std::max(1, int(W / 2.5)), seed + 5);
        return genShade(genMix(leafUnder[band], leafTop[band], t), 0.8 + 0.2 * n + 0.22 * (leaves - 0.5));
    });
    return img;
}

// The menu backdrop's engine shed in one atlas: brick walls with one tall round-headed window
// per bay (v < 0.5; the sky pale behind small panes); roof boards (u < 0.5) and the stone
// paving of the yard and platform (u >= 0.5) for v 0.5 to 0.75; in the last quarter of v
// ballast with timber sleepers, rail steel with its bright running top, trodden earth with
// tufts of grass and plain timber, a quarter of u each.
GenImage drawShedAtlas(int W, int H, uint64_t seed) {
    GenImage img(W, H);
    const GenColor brick = palRgb(pal::BRICK), mortar = palRgb(pal::PLASTER), sky = palRgb(pal::SKY),
                   frame = palRgb(pal::STEEL_DARK), board = palRgb(pal::TIMBER_LIGHT), ballast = palRgb(pal::BALLAST),
                   timber = palRgb(pal::TIMBER), kerb = palRgb(pal::KERB), concrete = palRgb(pal::CONCRETE),
                   steel = palRgb(pal::STEEL), earth = palRgb(pal::EARTH), grass = palRgb(pal::GRASS);
    fillPixels(img, [&](double x, double y) {
        double n = genFractal(x / 4, y / 4, std::max(1, W / 4), 3, seed);
        double u = x / W, v = y / H;
        if (v >= 0.75) {
            int c = std::min(3, int(u * 4));
            double cu = u * 4 - c, cv = (v - 0.75) * 4;
            if (c == 0) {
                // Two sleepers across the track on grey-brown stones.
                double s = std::fmod(cv * 2, 1.0);
                if (s > 0.25 && s < 0.75 && cu > 0.08 && cu < 0.92) return genShade(timber, 0.7 + 0.3 * n);
                double stone = genNoise(x, y, W, seed + 3);
                return genShade(ballast, 0.8 + 0.5 * stone * n);
            }
            if (c == 1) return genShade(steel, cu > 0.35 && cu < 0.65 ? 1.3 : 0.7 + 0.2 * n);
            if (c == 2) {
                double tuft = genNoise(x / 1.5, y / 1.5, std::max(1, int(W / 1.5)), seed + 5);
                return tuft > 0.6 ? genShade(grass, 0.9 + 0.4 * n) : genShade(earth, 1.1 + 0.5 * n);
            }
            return genShade(timber, 0.8 + 0.3 * n + 0.08 * std::sin(cu * 30));
        }
        if (v >= 0.5) {
            double cv = (v - 0.5) * 4;
            if (u < 0.5) return genShade(board, (std::fmod(u * 16, 1.0) < 0.1 ? 0.55 : 0.8) + 0.2 * n);
            double jx = std::fmod((u - 0.5) * 8, 1.0), jy = std::fmod(cv * 2, 1.0);
            if (jx < 0.08 || jy < 0.08) return genShade(concrete, 0.55);
            return genShade(genMix(kerb, concrete, n), 0.85 + 0.2 * n);
        }
        double t = v / 0.5;  // 0 at the foot of the wall, 1 at its top
        // The window: between u 0.3 and 0.7, from 0.2 to 0.72 of the height with a round head.
        double cx = (u - 0.5) / 0.2, top = 0.72 - 0.12 * (1 - std::sqrt(std::max(0.0, 1 - cx * cx)));
        if (std::fabs(cx) < 1 && t > 0.2 && t < top + 0.03) {
            bool inside = std::fabs(cx) < 0.85 && t > 0.23 && t < top;
            if (!inside) return genShade(mortar, 0.9);
            double pu = std::fmod((u - 0.3) / 0.4 * 4, 1.0), pv = std::fmod((t - 0.23) * 12, 1.0);
            if (pu < 0.1 || pv < 0.1) return genShade(frame, 0.9);
            return genMix(sky, GenColor{1, 1, 1, 1}, 0.3 + 0.3 * t);
        }
        // Bricks in stretcher bond, darker towards the foot.
        double row = t * 24, course = std::floor(row);
        double bx = std::fmod(u * 8 + (int(course) % 2) * 0.5, 1.0);
        if (row - course < 0.14 || bx < 0.05) return genShade(mortar, 0.8 + 0.1 * n);
        double tone = genNoise(std::floor(u * 8 + (int(course) % 2) * 0.5), course, 64, seed + 9);
        return genShade(brick, (0.72 + 0.2 * t) * (0.85 + 0.3 * tone) + 0.1 * (n - 0.5));
    });
    return img;
}

GenImage drawSurface(const std::string &path, const std::string &name, int W, int H, uint64_t seed) {
    GenColor base = surfaceColor(path, name);
    // The menu's locomotive wears a livery like the game's own engines: a deep red body with
    // a cream stripe over a dark steel frame.
    const bool menuLoco = path == "geep/geep" || path == "geep/panel";
    if (path == "geep/geep") base = palRgb(pal::ACCENT_RED);
    if (path == "geep/panel") base = palRgb(pal::STEEL_DARK);
    bool plain = false;
    genPlantSurface(name, &base, &plain);
    GenImage img(W, H);
    bool wood = has(name, "logs") || has(name, "lumber") || has(name, "Wooden");
    bool trainTex = path.compare(0, 7, "trains/") == 0 || menuLoco;
    fillPixels(img, [&](double x, double y) {
        double n = genFractal(x / 16, y / 16, std::max(1, W / 16), 3, seed);
        double grain = wood ? 0.5 + 0.5 * std::sin((y / H * 24 + n * 3) * PI) : n;
        return genShade(base, 0.8 + 0.35 * grain);
    });
    GenCanvas cv(W, H);
    cv.paint(img, 0, 0);
    cairo_t *cr = cv.cr;
    GenRandom rnd(seed);
    bool building = !plain &&
                    ((path.compare(0, 11, "structures/") == 0 && path.compare(0, 19, "structures/storage/") != 0) ||
                     path.compare(0, 5, "geep/") == 0 || has(name, "house"));
    if (trainTex) {
        // Body upper half with windows, a stripe, the chassis below.
        cv.color(genShade(base, 0.55));
        cairo_rectangle(cr, 0, H * 0.75, W, H * 0.25);
        cairo_fill(cr);
        cv.color(genMix(base, {1, 1, 1, 1}, 0.5));
        cairo_rectangle(cr, 0, H * 0.62, W, H * 0.05);
        cairo_fill(cr);
        cv.color({0.15, 0.2, 0.28, 1});
        int windows = 3 + rnd.below(4);
        for (int i = 0; i < windows; i++) {
            cairo_rectangle(cr, (i + 0.25) * W / windows, H * 0.18, W / windows * 0.5, H * 0.22);
            cairo_fill(cr);
        }
    } else if (building && !has(name, "Roof") && !has(name, "roof") && !wood && !has(name, "Blade")) {
        // Walls: panels and rows of windows.
        cv.color(genShade(base, 0.7));
        cairo_set_line_width(cr, 1);
        for (int i = 1; i < 8; i++) {
            cairo_move_to(cr, i * W / 8.0, 0);
            cairo_line_to(cr, i * W / 8.0, H);
        }
        cairo_stroke(cr);
        cv.color({0.18, 0.24, 0.3, 1});
        int rows = 2 + rnd.below(3), cols = 4 + rnd.below(4);
        for (int r = 0; r < rows; r++)
            for (int k = 0; k < cols; k++) {
                cairo_rectangle(cr, (k + 0.3) * W / cols, (r + 0.3) * H / (rows + 1), W / cols * 0.4, H / (rows + 1) * 0.4);
                cairo_fill(cr);
            }
    } else if (has(name, "Roof") || has(name, "roof")) {
        cv.color(genShade(base, 0.65));
        cairo_set_line_width(cr, 2);
        for (int i = 0; i < 16; i++) {
            cairo_move_to(cr, i * W / 16.0, 0);
            cairo_line_to(cr, i * W / 16.0, H);
        }
        cairo_stroke(cr);
    }
    return genCanvasImage(cv);
}

// Good paper, as the windows of the interface stand on it and a sheet of it is modelled: the
// panel paper of the palette with a fine grain of single fibres, faint streaks along the sheet
// and a barely visible cloud, all low in contrast, so that text on it stays crisp. Tiles
// seamlessly: every noise wraps at the image's size.
GenImage drawPaper(int W, int H, uint64_t seed) {
    GenImage img(W, H);
    GenColor base = palRgb(pal::PAPER);
    fillPixels(img, [&](double x, double y) {
        double fx = std::floor(x), fy = std::floor(y);
        double fibre = genNoise(fx, fy, W, seed) - 0.5;
        double streak = genNoise(x / 7, fy, std::max(1, W / 7), seed + 1) - 0.5;
        double cloud = genFractal(x / 32, y / 32, std::max(1, W / 32), 2, seed + 2) - 0.5;
        return genShade(base, 0.985 + 0.05 * fibre + 0.02 * streak + 0.03 * cloud);
    });
    return img;
}

GenImage drawHouse(const std::string &name, int W, int H, int cells, uint64_t seed) {
    // Facades for the houses seen from afar: colours the town recolours, one per sprite.
    GenCanvas cv(W * cells, H);
    cairo_t *cr = cv.cr;
    GenRandom rnd(seed);
    for (int k = 0; k < cells; k++) {
        double x0 = k * W;
        GenColor wall = genHsl(rnd.real(), 0.35, 0.65);
        GenColor roof = genHsl(0.02 + 0.05 * rnd.real(), 0.55, 0.38);
        cv.color(wall);
        cairo_rectangle(cr, x0 + W * 0.1, H * 0.4, W * 0.8, H * 0.6);
        cairo_fill(cr);
        cv.color(roof);
        cairo_move_to(cr, x0, H * 0.42);
        cairo_line_to(cr, x0 + W / 2, H * 0.05);
        cairo_line_to(cr, x0 + W, H * 0.42);
        cairo_close_path(cr);
        cairo_fill(cr);
        cv.color({0.2, 0.25, 0.32, 1});
        cairo_rectangle(cr, x0 + W * 0.22, H * 0.55, W * 0.18, H * 0.16);
        cairo_rectangle(cr, x0 + W * 0.6, H * 0.55, W * 0.18, H * 0.16);
        cairo_fill(cr);
        cv.color({0.35, 0.22, 0.12, 1});
        cairo_rectangle(cr, x0 + W * 0.43, H * 0.75, W * 0.14, H * 0.25);
        cairo_fill(cr);
    }
    (void)name;
    return genCanvasImage(cv);
}

GenImage drawPalette(int W, int H) {
    GenImage img(W, H);
    fillPixels(img, [&](double x, double y) {
        int i = int(x) * 4 / W + int(y) * 4 / H * 4;
        return genHsl(i / 16.0, 0.45, 0.55);
    });
    return img;
}

// The map's deposit pin: a white pin (tinted with the deposit's colour where the map paints
// it) with an ink rim and a pale disc in its head, where the map lays the deposit's icon. The
// map stretches the square picture over a 32 x 48 quad whose bottom centre is the deposit,
// so the shapes are drawn squeezed in height by 2/3.
GenImage drawDepositMarker(int W, int H) {
    GenCanvas cv(W, H);
    cairo_t *cr = cv.cr;
    cairo_scale(cr, W / 32.0, H / 48.0);
    // In the quad's own units: the head round (16, 17.5), the point at (16, 47).
    auto pin = [&](double r) {
        cairo_new_path(cr);
        cairo_move_to(cr, 16, 47);
        cairo_curve_to(cr, 13, 38, 16 - r, 29, 16 - r, 17.5);
        cairo_arc(cr, 16, 17.5, r, PI, 2 * PI);
        cairo_curve_to(cr, 16 + r, 29, 19, 38, 16, 47);
        cairo_close_path(cr);
    };
    pin(15);
    cv.color(palRgb(pal::INK));
    cairo_fill(cr);
    pin(13.2);
    cv.color(palRgb(pal::HIGHLIGHT));
    cairo_fill(cr);
    cairo_arc(cr, 16, 17.5, 11.5, 0, 2 * PI);
    cv.color(palRgb(pal::INK_SOFT, 0.6));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    return genCanvasImage(cv);
}

}  // namespace

void genTextureFile(const CatalogueMember &m, const std::string &appDir) {
    std::string look = m.value("look");
    if (look == "font") return;  // the font baker writes the pages
    CatalogueGrid grid = catalogueGrid(m);
    uint32_t cw, ch;
    catalogueCell(m, cw, ch);
    int W = int(cw * grid.columns), H = int(ch * grid.rows);
    uint64_t seed = genHash("tex:" + m.path);
    std::string name = m.name();
    GenImage out;
    if (genRailTexture(m.path, W, H, seed, out)) {
    } else if (m.path == "depositMarker") {
        out = drawDepositMarker(W, H);
    } else if (genHouseTexture(m.path, look, int(cw), int(ch), int(grid.count()), &out)) {
    } else if (look == "terrain") {
        out = drawTerrain(name, W, H, seed);
    } else if (look == "pattern") {
        out = drawPattern(name, W, H, seed);
    } else if (look == "model") {
        out = genIsSwatchAtlas(m.path)    ? genSwatchAtlas(m.path, W, H, seed)
              : m.path == "trees/pine" ? drawTreeSurface(W, H, seed)
              : m.path == "geep/floor" || m.path == "hangarCeiling" ? drawShedAtlas(W, H, seed)
              : m.path == "paper"                                     ? drawPaper(W, H, seed)
                                        : drawSurface(m.path, name, W, H, seed);
    } else if (look == "house") {
        out = drawHouse(name, int(cw), int(ch), int(grid.count()), seed);
    } else if (look == "palette") {
        out = drawPalette(W, H);
    } else {
        GenCanvas cv(W, H);
        GenImage scratch{int(cw), int(ch)};
        GenRandom rnd(seed);
        for (uint32_t r = 0; r < grid.rows; r++)
            for (uint32_t c = 0; c < grid.columns; c++) {
                Cell cell{int(r * grid.columns + c), int(grid.count()), double(cw), double(ch)};
                cairo_save(cv.cr);
                cairo_rectangle(cv.cr, c * cw, r * ch, cw, ch);
                cairo_clip(cv.cr);
                cairo_translate(cv.cr, c * cw, r * ch);
                if (look == "gui") drawGui(cv, name, cell);
                else if (look == "icon") {
                    cairo_restore(cv.cr);
                    cv.paint(genIconImage(name, cell.index, cell.count, int(cw), int(ch)), int(c * cw), int(r * ch));
                    continue;
                }
                else if (look == "cursor") drawCursor(cv, name, cell);
                else if (look == "particle") drawParticle(cv, name, cell, rnd);
                else if (look == "signal") drawSignal(cv, cell);
                else if (look == "tile") {
                    // Tile grounds are filled per pixel into a cell-sized scratch image, then
                    // drawn over in the cell's own coordinates.
                    GenCanvas cellCanvas{int(cw), int(ch)};
                    std::fill(scratch.pixels.begin(), scratch.pixels.end(), 0);
                    drawTile(scratch, cellCanvas, name, cell, seed, 0, 0);
                    GenImage done = genCanvasImage(cellCanvas);
                    cairo_restore(cv.cr);
                    cv.paint(done, int(c * cw), int(r * ch));
                    continue;
                } else throw std::runtime_error(m.path + ": unknown look " + look);
                cairo_restore(cv.cr);
            }
        out = genCanvasImage(cv);
    }
    genWritePng(appDir + "/" + catalogueFileName(m), out);
}
