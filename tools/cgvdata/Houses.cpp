// The town's houses: fourteen models in one hand (plastered, metal-clad and timber houses with
// hip, gable, shed, gambrel and flat roofs), the texture each is drawn with, the billboards
// that show the same houses from afar, and the palette the game recolours them with.
//
// House textures are masks: red is the wall colour, green the roof colour and blue the trim
// colour, each channel's level the share of its colour. The game mixes them through one 3 x 3
// matrix per colour variant (the palette), so one texture gives four colourings of a house.
// Shading and lighting only scale the channels, which keeps the billboards recolourable too.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Houses.h"
#include "tools/cgvdata/Mesh.h"
#include "tools/cgvdata/Palette.h"

namespace {

const int ATLAS = 128;              // the model texture's side in pixels
const double PX = 80.0 / ATLAS;     // texture units per tile: 80 pixels a tile

struct Region {
    double u0, v0, u1, v1;  // v grows downwards in the image
};
// The atlas: the front (door) wall, the side wall, the roof, the trim and the plain gable wall.
const Region FRONT{0, 0, 0.5, 0.5}, SIDE{0.5, 0, 1, 0.5}, ROOF{0, 0.5, 0.5, 1}, TRIM{0.5, 0.5, 1, 0.75},
    GABLE{0.5, 0.75, 1, 1};

MeshVec sub(MeshVec a, MeshVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MeshVec cross(MeshVec a, MeshVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(MeshVec a, MeshVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct V {
    MeshVec p;
    double u, v;
};

// A triangle facing `outward` (its winding turned when needed, the texture staying put).
void tri(MeshBuilder &b, V a, V c, V d, MeshVec outward) {
    if (dot(cross(sub(c.p, a.p), sub(d.p, a.p)), outward) < 0) std::swap(c, d);
    b.triangle(a.p, c.p, d.p, a.u, a.v, c.u, c.v, d.u, d.v);
}

void quad(MeshBuilder &b, V a, V c, V d, V e, MeshVec outward) {
    tri(b, a, c, d, outward);
    tri(b, a, d, e, outward);
}

// Texture coordinates in a region, centred across the face: s along the face from its
// middle, z up from the ground (or along a slope from the eave).
double uAt(const Region &r, double s) { return std::clamp((r.u0 + r.u1) / 2 + s * PX * 0.5 * 0.8, r.u0, r.u1); }
double vAt(const Region &r, double z) { return std::clamp(r.v1 - z * PX * 0.5 * 0.8, r.v0, r.v1); }

struct House {
    MeshBuilder &b;
    std::string walls, roof;

    // A wall from p to q (seen from outside on the side of `out`) between z0 and z1.
    void wall(MeshVec p, MeshVec q, double z0, double z1, const Region &r, MeshVec out) {
        b.use(walls);
        double w = std::hypot(q.x - p.x, q.y - p.y);
        V a{{p.x, p.y, z0}, uAt(r, -w / 2), vAt(r, 0)}, c{{q.x, q.y, z0}, uAt(r, w / 2), vAt(r, 0)};
        V d{{q.x, q.y, z1}, uAt(r, w / 2), vAt(r, z1 - z0)}, e{{p.x, p.y, z1}, uAt(r, -w / 2), vAt(r, z1 - z0)};
        quad(b, a, c, d, e, out);
    }
    // The four walls of a block centred on (cx, cy); the door on the side facing -y.
    void block(double cx, double cy, double w, double d, double z0, double h, bool door = true) {
        double x0 = cx - w / 2, x1 = cx + w / 2, y0 = cy - d / 2, y1 = cy + d / 2;
        wall({x0, y0, 0}, {x1, y0, 0}, z0, z0 + h, door ? FRONT : SIDE, {0, -1, 0});
        wall({x1, y0, 0}, {x1, y1, 0}, z0, z0 + h, SIDE, {1, 0, 0});
        wall({x1, y1, 0}, {x0, y1, 0}, z0, z0 + h, SIDE, {0, 1, 0});
        wall({x0, y1, 0}, {x0, y0, 0}, z0, z0 + h, SIDE, {-1, 0, 0});
    }
    // A triangle of wall (a gable end) with its base from p to q at z and its apex at height
    // rise above the middle, or at `apex` along the base (0..1).
    void gableEnd(MeshVec p, MeshVec q, double z, double rise, MeshVec out, double apex = 0.5) {
        b.use(walls);
        double w = std::hypot(q.x - p.x, q.y - p.y);
        MeshVec top{p.x + (q.x - p.x) * apex, p.y + (q.y - p.y) * apex, z + rise};
        tri(b, V{{p.x, p.y, z}, uAt(GABLE, -w / 2), vAt(GABLE, 0)}, V{{q.x, q.y, z}, uAt(GABLE, w / 2), vAt(GABLE, 0)},
            V{top, uAt(GABLE, w * (apex - 0.5)), vAt(GABLE, rise)}, out);
    }
    // A roof face from the eave p-q up to the ridge r-s.
    void slope(MeshVec p, MeshVec q, MeshVec r, MeshVec s, MeshVec out) {
        b.use(roof);
        double w = std::hypot(q.x - p.x, q.y - p.y);
        MeshVec mid{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
        auto uvOf = [&](MeshVec x, double along) {
            double t = ((x.x - mid.x) * (q.x - p.x) + (x.y - mid.y) * (q.y - p.y)) / std::max(w, 1e-9);
            return V{x, uAt(ROOF, t), vAt(ROOF, along)};
        };
        double len = std::sqrt(std::pow((r.x + s.x) / 2 - mid.x, 2) + std::pow((r.y + s.y) / 2 - mid.y, 2) +
                               std::pow((r.z + s.z) / 2 - mid.z, 2));
        quad(b, uvOf(p, 0), uvOf(q, 0), uvOf(r, len), uvOf(s, len), out);
    }
    void slopeTri(MeshVec p, MeshVec q, MeshVec r, MeshVec out) {
        b.use(roof);
        double w = std::hypot(q.x - p.x, q.y - p.y);
        MeshVec mid{(p.x + q.x) / 2, (p.y + q.y) / 2, p.z};
        double t = ((r.x - mid.x) * (q.x - p.x) + (r.y - mid.y) * (q.y - p.y)) / std::max(w, 1e-9);
        double len = std::sqrt(std::pow(r.x - mid.x, 2) + std::pow(r.y - mid.y, 2) + std::pow(r.z - mid.z, 2));
        tri(b, V{p, uAt(ROOF, -w / 2), vAt(ROOF, 0)}, V{q, uAt(ROOF, w / 2), vAt(ROOF, 0)}, V{r, uAt(ROOF, t), vAt(ROOF, len)},
            out);
    }
    // A gable roof over the rectangle (overhang o), its ridge along x or y.
    void gable(double cx, double cy, double w, double d, double z, double rise, bool alongX, double o = 0.04,
               double ridgeAt = 0.5) {
        double x0 = cx - w / 2 - o, x1 = cx + w / 2 + o, y0 = cy - d / 2 - o, y1 = cy + d / 2 + o;
        double zt = z + rise;
        if (alongX) {
            double ry = y0 + (y1 - y0) * ridgeAt;
            double ze = z - o * rise / ((y1 - y0) * ridgeAt);
            slope({x0, y0, ze}, {x1, y0, ze}, {x1, ry, zt}, {x0, ry, zt}, {0, -1, 1});
            double ze2 = z - o * rise / ((y1 - y0) * (1 - ridgeAt));
            slope({x1, y1, ze2}, {x0, y1, ze2}, {x0, ry, zt}, {x1, ry, zt}, {0, 1, 1});
            gableEnd({cx - w / 2, cy - d / 2, 0}, {cx - w / 2, cy + d / 2, 0}, z, rise, {-1, 0, 0}, ridgeAt);
            gableEnd({cx + w / 2, cy - d / 2, 0}, {cx + w / 2, cy + d / 2, 0}, z, rise, {1, 0, 0}, ridgeAt);
        } else {
            double rx = x0 + (x1 - x0) * ridgeAt;
            double ze = z - o * rise / ((x1 - x0) * ridgeAt);
            slope({x0, y1, ze}, {x0, y0, ze}, {rx, y0, zt}, {rx, y1, zt}, {-1, 0, 1});
            double ze2 = z - o * rise / ((x1 - x0) * (1 - ridgeAt));
            slope({x1, y0, ze2}, {x1, y1, ze2}, {rx, y1, zt}, {rx, y0, zt}, {1, 0, 1});
            gableEnd({cx - w / 2, cy - d / 2, 0}, {cx + w / 2, cy - d / 2, 0}, z, rise, {0, -1, 0}, ridgeAt);
            gableEnd({cx - w / 2, cy + d / 2, 0}, {cx + w / 2, cy + d / 2, 0}, z, rise, {0, 1, 0}, ridgeAt);
        }
    }
    // A hip roof (a pyramid when square enough).
    void hip(double cx, double cy, double w, double d, double z, double rise, double o = 0.04) {
        double x0 = cx - w / 2 - o, x1 = cx + w / 2 + o, y0 = cy - d / 2 - o, y1 = cy + d / 2 + o;
        double ridge = std::max(0.0, (w - d) / 2);
        MeshVec a{cx - ridge, cy, z + rise}, c{cx + ridge, cy, z + rise};
        double ze = z - o * 0.6;
        slope({x0, y0, ze}, {x1, y0, ze}, c, a, {0, -1, 1});
        slope({x1, y1, ze}, {x0, y1, ze}, a, c, {0, 1, 1});
        slopeTri({x1, y0, ze}, {x1, y1, ze}, c, {1, 0, 1});
        slopeTri({x0, y1, ze}, {x0, y0, ze}, a, {-1, 0, 1});
    }
    // A single slope rising towards +y, its two side walls cut to it.
    void shed(double cx, double cy, double w, double d, double z, double rise, double o = 0.04) {
        double x0 = cx - w / 2 - o, x1 = cx + w / 2 + o, y0 = cy - d / 2 - o, y1 = cy + d / 2 + o;
        double k = rise / d;
        slope({x0, y0, z - o * k}, {x1, y0, z - o * k}, {x1, y1, z + rise + o * k}, {x0, y1, z + rise + o * k}, {0, -1, 1});
        b.use(roof);
        for (int side = -1; side <= 1; side += 2) {
            double x = cx + side * w / 2;
            gableEnd({x, cy - d / 2, 0}, {x, cy + d / 2, 0}, z, rise, {double(side), 0, 0}, 1.0);
        }
        wall({cx + w / 2, cy + d / 2, 0}, {cx - w / 2, cy + d / 2, 0}, z, z + rise, GABLE, {0, 1, 0});
    }
    // Four slopes with a break: a barn's roof, ridge along x.
    void gambrel(double cx, double cy, double w, double d, double z, double rise, double o = 0.04) {
        double x0 = cx - w / 2 - o, x1 = cx + w / 2 + o, y0 = cy - d / 2 - o, y1 = cy + d / 2 + o;
        double yb0 = cy - d * 0.3, yb1 = cy + d * 0.3, zb = z + rise * 0.65, zt = z + rise;
        slope({x0, y0, z - o}, {x1, y0, z - o}, {x1, yb0, zb}, {x0, yb0, zb}, {0, -1, 0.4});
        slope({x0, yb0, zb}, {x1, yb0, zb}, {x1, cy, zt}, {x0, cy, zt}, {0, -1, 2});
        slope({x1, y1, z - o}, {x0, y1, z - o}, {x0, yb1, zb}, {x1, yb1, zb}, {0, 1, 0.4});
        slope({x1, yb1, zb}, {x0, yb1, zb}, {x0, cy, zt}, {x1, cy, zt}, {0, 1, 2});
        for (int side = -1; side <= 1; side += 2) {
            double x = cx + side * w / 2;
            MeshVec out{double(side), 0, 0};
            b.use(walls);
            auto g = [&](double y, double zz) { return V{{x, y, zz}, uAt(GABLE, (y - cy) * side), vAt(GABLE, zz - z)}; };
            quad(b, g(cy - d / 2, z), g(cy + d / 2, z), g(yb1, zb), g(yb0, zb), out);
            quad(b, g(yb0, zb), g(yb1, zb), g(cy, zt), g(cy, zt), out);
        }
    }
    // A flat roof with a low parapet of trim.
    void flat(double cx, double cy, double w, double d, double z) {
        b.use(roof);
        double x0 = cx - w / 2, x1 = cx + w / 2, y0 = cy - d / 2, y1 = cy + d / 2;
        quad(b, V{{x0, y0, z}, uAt(ROOF, -w / 2), vAt(ROOF, 0)}, V{{x1, y0, z}, uAt(ROOF, w / 2), vAt(ROOF, 0)},
             V{{x1, y1, z}, uAt(ROOF, w / 2), vAt(ROOF, d)}, V{{x0, y1, z}, uAt(ROOF, -w / 2), vAt(ROOF, d)}, {0, 0, 1});
        trimBox(cx, y0 + 0.015, z, w, 0.03, 0.05);
        trimBox(cx, y1 - 0.015, z, w, 0.03, 0.05);
        trimBox(x0 + 0.015, cy, z, 0.03, d, 0.05);
        trimBox(x1 - 0.015, cy, z, 0.03, d, 0.05);
    }
    void trimBox(double cx, double cy, double z0, double sx, double sy, double sz) {
        b.use(walls);
        double x0 = cx - sx / 2, x1 = cx + sx / 2, y0 = cy - sy / 2, y1 = cy + sy / 2, z1 = z0 + sz;
        auto t = [&](double x, double y, double z) { return V{{x, y, z}, (TRIM.u0 + TRIM.u1) / 2 + (x + y) * 0.05, (TRIM.v0 + TRIM.v1) / 2 + z * 0.05}; };
        quad(b, t(x0, y0, z1), t(x1, y0, z1), t(x1, y1, z1), t(x0, y1, z1), {0, 0, 1});
        quad(b, t(x0, y0, z0), t(x1, y0, z0), t(x1, y0, z1), t(x0, y0, z1), {0, -1, 0});
        quad(b, t(x1, y0, z0), t(x1, y1, z0), t(x1, y1, z1), t(x1, y0, z1), {1, 0, 0});
        quad(b, t(x1, y1, z0), t(x0, y1, z0), t(x0, y1, z1), t(x1, y1, z1), {0, 1, 0});
        quad(b, t(x0, y1, z0), t(x0, y0, z0), t(x0, y0, z1), t(x0, y1, z1), {-1, 0, 0});
    }
    void chimney(double x, double y, double z0, double h) { trimBox(x, y, z0, 0.07, 0.07, h); }
};

// The house of a type name ("GC0" ... "GCMW1").
void buildHouse(MeshBuilder &b, const std::string &type, const std::string &walls, const std::string &roof) {
    House h{b, walls, roof};
    if (type == "GC0") {  // plastered two storeys under a hip roof
        h.block(0, 0, 0.62, 0.56, 0, 0.62);
        h.hip(0, 0, 0.62, 0.56, 0.62, 0.24);
        h.chimney(0.16, 0.1, 0.62, 0.36);
    } else if (type == "GC1") {  // flat-roofed modern house with a taller back wing
        h.block(0.06, -0.12, 0.68, 0.42, 0, 0.46);
        h.flat(0.06, -0.12, 0.68, 0.42, 0.46);
        h.block(-0.16, 0.2, 0.36, 0.34, 0, 0.72, false);
        h.flat(-0.16, 0.2, 0.36, 0.34, 0.72);
    } else if (type == "GM0") {  // narrow and tall under a steep metal gable
        h.block(0, 0, 0.48, 0.66, 0, 0.5);
        h.gable(0, 0, 0.48, 0.66, 0.5, 0.4, false);
    } else if (type == "GM1") {  // metal-clad house under one slope
        h.block(0, 0, 0.7, 0.52, 0, 0.42);
        h.shed(0, 0, 0.7, 0.52, 0.42, 0.26);
    } else if (type == "GW0") {  // low timber cottage with a big roof and a chimney
        h.block(0, 0, 0.68, 0.5, 0, 0.32);
        h.gable(0, 0, 0.68, 0.5, 0.32, 0.36, true, 0.06);
        h.chimney(-0.22, 0.08, 0.4, 0.34);
    } else if (type == "GW1") {  // steep-roofed timber house with a porch
        h.block(0, 0.04, 0.58, 0.62, 0, 0.22);
        h.gable(0, 0.04, 0.58, 0.62, 0.22, 0.56, false, 0.05);
        h.trimBox(0, -0.34, 0, 0.34, 0.12, 0.04);
        h.trimBox(-0.15, -0.38, 0, 0.03, 0.03, 0.24);
        h.trimBox(0.15, -0.38, 0, 0.03, 0.03, 0.24);
    } else if (type == "GCW0") {  // a gabled house with a chimney at its end and a lean-to
        h.block(-0.04, 0, 0.6, 0.5, 0, 0.42);
        h.gable(-0.04, 0, 0.6, 0.5, 0.42, 0.3, true);
        h.chimney(-0.33, 0, 0.3, 0.52);
        h.block(0.34, 0.06, 0.14, 0.36, 0, 0.26, false);
        h.shed(0.34, 0.06, 0.14, 0.36, 0.26, 0.08, 0.02);
    } else if (type == "GCW1") {  // two storeys with a one-storey wing
        h.block(-0.14, 0.02, 0.44, 0.56, 0, 0.6);
        h.gable(-0.14, 0.02, 0.44, 0.56, 0.6, 0.28, false);
        h.block(0.22, -0.06, 0.3, 0.4, 0, 0.34);
        h.gable(0.22, -0.06, 0.3, 0.4, 0.34, 0.18, true);
    } else if (type == "GCM0") {  // square house under a metal pyramid roof
        h.block(0, 0, 0.6, 0.6, 0, 0.46);
        h.hip(0, 0, 0.6, 0.6, 0.46, 0.32);
        h.chimney(-0.12, 0.14, 0.5, 0.34);
    } else if (type == "GCM1") {  // a tall town house showing its gable to the street
        h.block(0, 0.02, 0.44, 0.62, 0, 0.78);
        h.gable(0, 0.02, 0.44, 0.62, 0.78, 0.2, false);
        h.trimBox(0, -0.3, 0.38, 0.44, 0.04, 0.03);
    } else if (type == "GMW0") {  // a barn-like house under a gambrel roof
        h.block(0, 0, 0.66, 0.56, 0, 0.3);
        h.gambrel(0, 0, 0.66, 0.56, 0.3, 0.42);
    } else if (type == "GMW1") {  // a saltbox: a short front slope and a long back one
        h.block(0, 0.02, 0.64, 0.54, 0, 0.44);
        h.gable(0, 0.02, 0.64, 0.54, 0.44, 0.3, true, 0.04, 0.32);
        h.chimney(0.18, -0.02, 0.5, 0.34);
    } else if (type == "GCMW0") {  // two gabled wings crossing
        h.block(0, -0.08, 0.68, 0.4, 0, 0.42);
        h.gable(0, -0.08, 0.68, 0.4, 0.42, 0.26, true);
        h.block(0.12, 0.12, 0.34, 0.46, 0, 0.42, false);
        h.gable(0.12, 0.12, 0.34, 0.46, 0.42, 0.26, false);
    } else if (type == "GCMW1") {  // a gabled house with a corner tower
        h.block(-0.06, 0.04, 0.56, 0.5, 0, 0.44);
        h.gable(-0.06, 0.04, 0.56, 0.5, 0.44, 0.26, true);
        h.block(0.26, -0.24, 0.24, 0.24, 0, 0.72, false);
        h.hip(0.26, -0.24, 0.24, 0.24, 0.72, 0.26, 0.03);
    } else {
        throw std::runtime_error("no house type " + type);
    }
}

// ---------------------------------------------------------------- textures

struct Mask {
    GenImage img;
    explicit Mask(int w, int h) : img(w, h) {}
    void put(int x, int y, double r, double g, double b) {
        if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
        uint8_t *p = img.at(x, y);
        p[0] = uint8_t(std::clamp(r, 0.0, 255.0));
        p[1] = uint8_t(std::clamp(g, 0.0, 255.0));
        p[2] = uint8_t(std::clamp(b, 0.0, 255.0));
        p[3] = 255;
    }
    void rect(int x0, int y0, int w, int h, double r, double g, double b) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) put(x, y, r, g, b);
    }
};

bool has(const std::string &s, char c) { return s.find(c) != std::string::npos; }

// The mask atlas of a type: walls by its materials (plaster for cement, clapboard for wood,
// ribbed panels for metal), windows of glass in both storeys, a door, a roof of tiles,
// shingles or standing seams, trim.
GenImage drawAtlas(const std::string &type) {
    const int N = ATLAS, Hh = N / 2;
    Mask m(N, N);
    uint64_t seed = genHash("house:" + type);
    GenRandom rnd(seed);
    std::string mats = type.substr(0, type.size() - 1);  // "GCMW"
    bool cement = has(mats, 'C'), metal = has(mats, 'M'), wood = has(mats, 'W');
    bool second = type.back() == '1';
    // Walls: the four wall regions.
    auto wallAt = [&](int x, int y) {
        double n = genFractal(x / 8.0, y / 8.0, N / 8, 3, seed);
        double r = 205 + 40 * n;
        if (cement && !wood) {
            if (y % 16 == 15 && metal) r -= 25;  // block courses under metal roofs
        } else if (wood) {
            r = (y % 6 == 5) ? 150 : 215 + 25 * n - (y % 6) * 3;  // clapboard
            if (cement && (y % Hh) > Hh - 10) r = 190 + 30 * n;  // a cement plinth
        } else if (metal) {
            r = (x % 8 == 0) ? 160 : 200 + 30 * n;  // ribbed panels
        }
        return r;
    };
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            bool wallArea = y < Hh || (x >= Hh && y >= N * 3 / 4);
            if (wallArea) m.put(x, y, wallAt(x, y), 0, 0);
        }
    // Windows: frame of trim around dark glass with a glint; doors in the roof colour.
    auto window = [&](int cx, int y0, int w, int h) {
        m.rect(cx - w / 2 - 2, y0 - 2, w + 4, h + 4, 0, 0, 235);
        m.rect(cx - w / 2, y0, w, h, 18, 14, 40);
        m.rect(cx - w / 2 + 1, y0 + 1, 2, h - 3, 30, 26, 110);
        if (w >= 8) m.rect(cx - 1, y0, 2, h, 0, 0, 235);  // mullion
        m.rect(cx - w / 2 - 3, y0 + h + 1, w + 6, 2, 0, 0, 200);  // sill
    };
    int cols = second ? 2 : 1;
    for (int region = 0; region < 2; region++) {
        int c0 = region * Hh, mid = c0 + Hh / 2;
        // Ground floor (the lower half of the region, rows Hh/2 .. Hh).
        if (region == 0) {
            int dw = 12 + (second ? 2 : 0);
            m.rect(mid - dw / 2 - 2, Hh - 25, dw + 4, 25, 0, 0, 235);
            m.rect(mid - dw / 2, Hh - 23, dw, 23, 0, 150, 0);
            m.rect(mid - dw / 2 + 2, Hh - 20, dw - 4, 6, 10, 60, 30);
            for (int s = -1; s <= 1; s += 2) window(mid + s * 19, Hh - 22, 10, 12);
        } else {
            for (int k = 0; k < cols + 1; k++) window(mid + int((k - cols / 2.0) * 20), Hh - 22, 10 + rnd.below(3) * 2, 12);
        }
        // Upper floor.
        for (int k = -1; k <= 1; k += (second ? 1 : 2)) window(mid + k * 17, 8, 9, 12);
    }
    // The roof.
    for (int y = Hh; y < N; y++)
        for (int x = 0; x < Hh; x++) {
            double n = genFractal(x / 6.0, y / 6.0, N / 6, 2, seed + 1);
            double g;
            if (metal) {
                g = (x % 8 < 1) ? 255 : 175 + 40 * n;  // standing seams
            } else if (wood) {
                int row = (y - Hh) / 6, off = (row % 2) * 4;
                g = ((y - Hh) % 6 == 5 || (x + off) % 8 == 0) ? 120 : 190 + 45 * n;  // shingles
            } else {
                int row = (y - Hh) / 8, off = (row % 2) * 6;
                double curve = 1.0 - 0.25 * ((y - Hh) % 8) / 8.0;
                g = ((x + off) % 12 == 0) ? 130 : (210 + 35 * n) * curve;  // tiles
            }
            m.put(x, y, 0, g, 0);
        }
    // Trim.
    for (int y = N / 2; y < N * 3 / 4; y++)
        for (int x = Hh; x < N; x++) m.put(x, y, 0, 0, 205 + 35 * genNoise(x / 4.0, y / 4.0, N / 4, seed + 2));
    return m.img;
}

std::string typeOfPath(const std::string &path) {
    // "structures/house/houseGC0", "house/gc0"
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.rfind("house", 0) == 0) name = name.substr(5);
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::toupper(c)); });
    return name;
}

// ---------------------------------------------------------------- billboards

// Each frame shows the house turned by the frame's quarter turns as the main camera sees it
// (from the south-east, 30 degrees up), at the scale of the game's billboard: a vertical quad
// 1.73 high whose sprite's left edge stands at (0, 1.063) and right edge at (-1.063, 0) from
// the tile's centre, so 1.5 tiles across and 1.5 tiles of the picture's height.
GenImage drawBillboard(const std::string &type, int cw, int ch, int frames) {
    MeshBuilder b;
    buildHouse(b, type, "walls", "roof");
    GenImage atlas = drawAtlas(type);
    GenImage out(cw * frames, ch);
    const MeshVec view{-0.61237246, 0.61237246, -0.5};  // from the eye into the world
    const MeshVec light{0.35, -0.55, 0.76};
    for (int f = 0; f < frames; f++) {
        std::vector<double> depth(size_t(cw) * ch, -1e9);
        double a = -f * 3.14159265358979323846 / 2, ca = std::cos(a), sa = std::sin(a);
        auto turn = [&](MeshVec p) { return MeshVec{p.x * ca - p.y * sa, p.x * sa + p.y * ca, p.z}; };
        struct P {
            double x, y, t;
        };
        // The main camera's picture of the point: across (screen right, mirrored, since the
        // sheet's left edge stands at the plane's right end), up from the tile's nearest
        // corner (so the house stands on the frame's bottom), and its nearness to the eye.
        auto project = [&](MeshVec p) {
            double across = (p.x + p.y) * 0.70710678, up = (p.y - p.x) * 0.35355339 + p.z * 0.8660254;
            double near = (p.x - p.y) * 0.61237244 + p.z * 0.5;
            return P{(0.7517 - across) / 1.5034 * cw + f * cw, (1.0 - (up + 0.3536 + 0.02) / 1.4982) * ch, near};
        };
        for (const auto &part : b.parts)
            for (size_t i = 0; i + 2 < part.indices.size(); i += 3) {
                const auto &A = b.vertices[part.indices[i]], &B = b.vertices[part.indices[i + 1]],
                           &C = b.vertices[part.indices[i + 2]];
                MeshVec n = turn(A.n);
                if (dot(n, view) >= 0) continue;  // facing away
                double shade = 0.62 + 0.38 * std::max(0.0, dot(n, light) / std::sqrt(dot(light, light)));
                P pa = project(turn(A.p)), pb = project(turn(B.p)), pc = project(turn(C.p));
                double area = (pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y);
                if (std::fabs(area) < 1e-9) continue;
                int x0 = std::max(f * cw, int(std::floor(std::min({pa.x, pb.x, pc.x}))));
                int x1 = std::min((f + 1) * cw - 1, int(std::ceil(std::max({pa.x, pb.x, pc.x}))));
                int y0 = std::max(0, int(std::floor(std::min({pa.y, pb.y, pc.y}))));
                int y1 = std::min(ch - 1, int(std::ceil(std::max({pa.y, pb.y, pc.y}))));
                for (int y = y0; y <= y1; y++)
                    for (int x = x0; x <= x1; x++) {
                        double px = x + 0.5, py = y + 0.5;
                        double w0 = ((pb.x - px) * (pc.y - py) - (pc.x - px) * (pb.y - py)) / area;
                        double w1 = ((pc.x - px) * (pa.y - py) - (pa.x - px) * (pc.y - py)) / area;
                        double w2 = 1 - w0 - w1;
                        if (w0 < -1e-6 || w1 < -1e-6 || w2 < -1e-6) continue;
                        double t = w0 * pa.t + w1 * pb.t + w2 * pc.t;
                        double &d = depth[size_t(y) * cw + (x - f * cw)];
                        if (t <= d) continue;  // something nearer the eye is drawn there
                        d = t;
                        double u = w0 * A.u + w1 * B.u + w2 * C.u, v = w0 * A.v + w1 * B.v + w2 * C.v;
                        int tx = std::clamp(int(u * atlas.width), 0, atlas.width - 1);
                        int ty = std::clamp(int(v * atlas.height), 0, atlas.height - 1);
                        const uint8_t *s = atlas.at(tx, ty);
                        uint8_t *o = out.at(x, y);
                        for (int k = 0; k < 3; k++) o[k] = uint8_t(std::clamp(s[k] * shade, 0.0, 255.0));
                        o[3] = 255;
                    }
            }
    }
    return out;
}

// ---------------------------------------------------------------- the town hall

// The hall on its 2 x 2 tiles: a plastered main block under a hip roof, a pillared portico
// with a pediment towards the square in front (-y) and a clock tower over the middle.
void buildHall(MeshBuilder &b, const std::string &walls, const std::string &roof) {
    House h{b, walls, roof};
    h.block(0, 0.18, 1.5, 1.0, 0, 0.62, false);
    h.hip(0, 0.18, 1.5, 1.0, 0.62, 0.34, 0.05);
    h.block(0, -0.48, 0.66, 0.32, 0, 0.58);
    h.gable(0, -0.48, 0.66, 0.32, 0.58, 0.2, false, 0.03);
    for (int i = 0; i < 4; i++) h.trimBox(-0.27 + 0.18 * i, -0.68, 0.04, 0.06, 0.06, 0.54);
    h.trimBox(0, -0.7, 0, 0.8, 0.24, 0.04);
    h.trimBox(0, -0.66, 0.58, 0.74, 0.1, 0.04);
    h.block(0, 0.18, 0.34, 0.34, 0.62, 0.58, false);
    h.hip(0, 0.18, 0.34, 0.34, 1.2, 0.32, 0.03);
    // The clock faces on the two sides the camera sees.
    h.trimBox(0, 0.0, 0.98, 0.2, 0.01, 0.2);
    h.trimBox(0.18, 0.18, 0.98, 0.01, 0.2, 0.2);
}

// The hall's wall texture in its own colours: plaster over a stone base, tall windows, a
// panelled door in the front region, stone trim.
GenImage drawHallWalls(int N) {
    GenImage img(N, N);
    uint64_t seed = genHash("hall:walls");
    GenColor plaster = palRgb(pal::PLASTER), stone = palRgb(pal::KERB), glass = palRgb(0x2A3340),
             door = palRgb(pal::TIMBER), trim = palRgb(0xF2ECDE);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            double n = genFractal(x / 12.0, y / 12.0, N / 12, 3, seed);
            int ry = y % (N / 2);
            GenColor c = ry > N / 2 - N / 14 ? genShade(stone, 0.85 + 0.2 * n) : genShade(plaster, 0.9 + 0.15 * n);
            if (y >= N / 2 && x < N / 2) c = genShade(trim, 0.92 + 0.1 * n);
            img.set(x, y, c);
        }
    auto rect = [&](int x0, int y0, int w, int h, GenColor c) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                if (x >= 0 && y >= 0 && x < N && y < N) img.set(x, y, c);
    };
    const int H = N / 2;
    for (int region = 0; region < 2; region++) {
        int c0 = region * H, mid = c0 + H / 2;
        for (int k = -2; k <= 2; k++) {
            if (region == 0 && k == 0) continue;
            int cx = mid + k * (H / 6);
            rect(cx - 7, H - 56, 14, 30, trim);
            rect(cx - 5, H - 54, 10, 26, glass);
            rect(cx - 1, H - 54, 2, 26, trim);
            rect(cx - 7, H - 100, 14, 30, trim);
            rect(cx - 5, H - 98, 10, 26, glass);
        }
        if (region == 0) {
            rect(mid - 12, H - 44, 24, 44, trim);
            rect(mid - 9, H - 41, 18, 41, door);
            rect(mid - 1, H - 41, 2, 41, genShade(door, 0.7));
        }
    }
    return img;
}

GenImage drawHallRoof(int N) {
    GenImage img(N, N);
    uint64_t seed = genHash("hall:roof");
    GenColor slate = palRgb(pal::SLATE);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            double n = genFractal(x / 8.0, y / 8.0, N / 8, 2, seed);
            int row = y / 10, off = (row % 2) * 7;
            bool line = y % 10 == 9 || (x + off) % 14 == 0;
            img.set(x, y, genShade(slate, line ? 0.7 : 0.95 + 0.25 * n));
        }
    return img;
}

// Four colourings, nine bytes each: the wall, roof and trim colours that red, green and blue
// of the masks become. Warm plaster under slate, tan under terracotta, grey-green under
// charcoal and brick under grey slate: one warm, slightly desaturated family.
const uint8_t PALETTE[4][9] = {
    {0xE4, 0xD6, 0xB8, 0x56, 0x5E, 0x68, 0xF0, 0xEC, 0xE2},
    {0xD0, 0xB4, 0x88, 0xA8, 0x5A, 0x44, 0x5C, 0x44, 0x34},
    {0xB4, 0xB6, 0xA2, 0x44, 0x46, 0x4A, 0xEC, 0xE4, 0xD0},
    {0xAC, 0x6C, 0x58, 0x62, 0x6A, 0x72, 0xEE, 0xE8, 0xDC},
};

}  // namespace

bool genHouseMesh(MeshBuilder &b, const std::string &path, const std::vector<std::string> &mats) {
    if (path == "structures/townHall") {
        buildHall(b, mats[0], mats.size() > 1 ? mats[1] : mats[0]);
        return true;
    }
    if (path.rfind("structures/house/house", 0) != 0) return false;
    buildHouse(b, typeOfPath(path), mats[0], mats.size() > 1 ? mats[1] : mats[0]);
    return true;
}

bool genHouseTexture(const std::string &path, const std::string &look, int cw, int ch, int cells, GenImage *out) {
    if (path == "structures/house/palette") {
        GenImage img(cw, ch);
        for (int y = 0; y < ch; y++)
            for (int x = 0; x < cw; x++) img.set(x, y, genHsl(((x / 4) + (y / 4) * 4) / 16.0, 0.3, 0.6));
        // The game reads the first 36 bytes of the pixels, whatever they stand for.
        for (int k = 0; k < 36; k++) img.pixels[size_t(k)] = PALETTE[k / 9][k % 9];
        *out = img;
        return true;
    }
    if (path == "structures/townHall") {
        *out = drawHallWalls(cw);
        return true;
    }
    if (path == "structures/townHall2") {
        *out = drawHallRoof(cw);
        return true;
    }
    if (path.rfind("structures/house/house", 0) == 0) {
        *out = drawAtlas(typeOfPath(path));
        return true;
    }
    if (look == "house" && path.rfind("house/", 0) == 0) {
        *out = drawBillboard(typeOfPath(path), cw, ch, cells);
        return true;
    }
    return false;
}
