// The producing kinds' models (see IndustryModels.h). Every model stands inside its
// footprint, centred on the origin, z up, with its tall parts towards the north-east so that
// the camera, which looks from the south-west, sees the low parts in front of them.
#include "tools/cgvdata/IndustryModels.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

#include "tools/cgvdata/Palette.h"

namespace {

const double PI = 3.14159265358979323846;

// ---------------------------------------------------------------- swatches

// The sixteen swatches of every atlas, in atlas order (column + 4 x row).
enum Swatch : int {
    CONC, CONC_D, PLAST, BRICK,
    STEEL, STEEL_D, SLATE, WINDOW,
    TIMB, TIMB_L, CARGO, CARGO_D,
    ACC, ACC_D, GLOW, GROUND,
};

struct KindColours {
    const char *prefix;  // texture members whose name starts with this
    uint32_t accent, cargo, ground;
};

// One accent per kind (the kinds a player must tell apart at a glance all differ), the
// good it handles as its cargo colour, and the ground its yard shows.
const KindColours KINDS[] = {
    {"structures/semiconductorFactory", PAL_GOODS[10], PAL_GOODS[10], pal::EARTH},
    {"structures/explosivesFactory", PAL_GOODS[12], PAL_GOODS[12], pal::GRASS},
    {"structures/cementPlant", pal::ACCENT_ORANGE, PAL_GOODS[11], pal::EARTH},
    {"structures/foodFactory", PAL_GOODS[7], PAL_GOODS[6], pal::EARTH},
    {"structures/electrofuelPlant", pal::ACCENT_VIOLET, PAL_GOODS[9], pal::EARTH},
    {"structures/glassWorks", PAL_GOODS[3], PAL_GOODS[3], pal::EARTH},
    {"structures/steelMill", PAL_GOODS[0], PAL_GOODS[1], pal::EARTH},
    {"structures/plasticsPlant", PAL_GOODS[15], PAL_GOODS[15], pal::EARTH},
    {"structures/sawmill", pal::ACCENT_GREEN, PAL_GOODS[5], pal::EARTH},
    {"structures/goodsFactory", PAL_GOODS[13], PAL_GOODS[13], pal::EARTH},
    {"structures/stripMine", PAL_GOODS[2], PAL_GOODS[2], pal::EARTH},
    {"structures/ironOreMine", pal::ACCENT_TEAL, PAL_GOODS[0], pal::EARTH},
    {"structures/oilRefinery", PAL_GOODS[9], PAL_GOODS[9], pal::EARTH},
    {"structures/loggingCamp", pal::ACCENT_RED, PAL_GOODS[4], pal::GRASS},
    {"structures/farm", pal::SUN, PAL_GOODS[6], pal::GRASS},
    {"structures/oilDerrick", pal::GOLD, PAL_GOODS[8], pal::EARTH},
    // The storage yard: its atlas is the core's texture, which the units' frames share.
    {"structures/storage/core", pal::ACCENT_BLUE, PAL_GOODS[13], pal::EARTH},
};

const KindColours *kindOf(const std::string &path) {
    for (const KindColours &k : KINDS)
        if (path.rfind(k.prefix, 0) == 0) return &k;
    return nullptr;
}

GenColor swatchColour(const KindColours &k, int s) {
    switch (s) {
    case CONC: return palRgb(pal::CONCRETE);
    case CONC_D: return genShade(palRgb(pal::CONCRETE), 0.72);
    case PLAST: return palRgb(pal::PLASTER);
    case BRICK: return palRgb(pal::BRICK);
    case STEEL: return palRgb(pal::STEEL);
    case STEEL_D: return palRgb(pal::STEEL_DARK);
    case SLATE: return palRgb(pal::SLATE);
    case WINDOW: return genShade(palRgb(pal::SLATE), 0.55);
    case TIMB: return palRgb(pal::TIMBER);
    case TIMB_L: return palRgb(pal::TIMBER_LIGHT);
    case CARGO: return palRgb(k.cargo);
    case CARGO_D: return genShade(palRgb(k.cargo), 0.7);
    case ACC: return palRgb(k.accent);
    case ACC_D: return genShade(palRgb(k.accent), 0.6);
    case GLOW: return genMix(palRgb(pal::FIRE), palRgb(pal::SUN), 0.35);
    default: return palRgb(k.ground);
    }
}

// ---------------------------------------------------------------- the kit

MeshVec sub(MeshVec a, MeshVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MeshVec add(MeshVec a, MeshVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MeshVec mul(MeshVec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
MeshVec cross(MeshVec a, MeshVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
MeshVec unit(MeshVec a) {
    double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0 ? mul(a, 1 / l) : MeshVec{0, 0, 1};
}

struct Kit {
    MeshBuilder &b;
    const std::vector<std::string> &mats;
    double W, D;

    // Later primitives go to material i; materials are created in the order first used, so
    // each kind starts by using them all in library order.
    void mat(size_t i) {
        if (i >= mats.size()) throw std::runtime_error("the library has too few materials");
        b.use(mats[i]);
    }
    void order() {
        for (size_t i = 0; i < mats.size(); i++) mat(i);
    }
    // Maps the texture coordinates of the vertices from n0 into swatch s, keeping where a
    // face sits on it (the foot of a wall on the darker edge).
    void tint(size_t n0, int s) {
        double c = s % 4, r = s / 4;
        for (size_t i = n0; i < b.vertices.size(); i++) {
            auto &v = b.vertices[i];
            double u = std::clamp(v.u, 0.0, 1.0), w = std::clamp(v.v, 0.0, 1.0);
            v.u = (c + 0.1 + 0.8 * u) / 4;
            v.v = (r + 0.1 + 0.8 * w) / 4;
        }
    }
    template <class F>
    void with(int s, F f) {
        size_t n0 = b.vertices.size();
        f();
        tint(n0, s);
    }
    // Round things are smooth: side normals point away from the axis through (cx, cy).
    void roundZ(size_t n0, double cx, double cy) {
        for (size_t i = n0; i < b.vertices.size(); i++) {
            auto &v = b.vertices[i];
            if (std::fabs(v.n.z) > 0.9) continue;
            v.n = unit({v.p.x - cx, v.p.y - cy, v.n.z});
        }
    }

    void box(int s, double cx, double cy, double z0, double sx, double sy, double sz) {
        with(s, [&] { b.box(cx, cy, z0, sx, sy, sz); });
    }
    void roof(int s, double cx, double cy, double z0, double sx, double sy, double h, bool alongX) {
        with(s, [&] { b.roof(cx, cy, z0, sx, sy, h, alongX); });
    }
    void plate(int s, double cx, double cy, double z, double sx, double sy) {
        with(s, [&] { b.plate(cx, cy, z, sx, sy); });
    }
    void cyl(int s, double cx, double cy, double z0, double r, double h, int seg = 12) {
        size_t n0 = b.vertices.size();
        with(s, [&] { b.cylinder(cx, cy, z0, r, h, seg); });
        roundZ(n0, cx, cy);
    }
    void cone(int s, double cx, double cy, double z0, double r, double h, int seg = 12) {
        with(s, [&] { b.cone(cx, cy, z0, r, h, seg); });
    }
    void lying(int s, double cx, double cy, double cz, double r, double len, bool alongX, int seg = 10) {
        with(s, [&] { b.lyingCylinder(cx, cy, cz, r, len, seg, alongX); });
    }
    void quad(int s, MeshVec a, MeshVec bb, MeshVec c, MeshVec d, MeshVec out) {
        with(s, [&] { b.quad(a, bb, c, d, out); });
    }
    // A round tower narrowing from r0 at z0 to r1 at z0 + h (kilns, burners), capped.
    void frustum(int s, double cx, double cy, double z0, double r0, double r1, double h, int seg = 14) {
        size_t n0 = b.vertices.size();
        with(s, [&] {
            for (int i = 0; i < seg; i++) {
                double a0 = 2 * PI * i / seg, a1 = 2 * PI * (i + 1) / seg, am = (a0 + a1) / 2;
                MeshVec p0{cx + r0 * std::cos(a0), cy + r0 * std::sin(a0), z0};
                MeshVec p1{cx + r0 * std::cos(a1), cy + r0 * std::sin(a1), z0};
                MeshVec q1{cx + r1 * std::cos(a1), cy + r1 * std::sin(a1), z0 + h};
                MeshVec q0{cx + r1 * std::cos(a0), cy + r1 * std::sin(a0), z0 + h};
                b.quad(p0, p1, q1, q0, {std::cos(am), std::sin(am), (r0 - r1) / h}, 1.0 / seg, 1);
                b.triangle({cx, cy, z0 + h}, q0, q1, 0.5, 0.5, 0.5, 1, 0.6, 1);
            }
        });
        for (size_t i = n0; i < b.vertices.size(); i++) {
            auto &v = b.vertices[i];
            if (v.n.z > 0.99) continue;
            v.n = unit({v.p.x - cx, v.p.y - cy, (r0 - r1) / h});
        }
    }
    // A square bar of width w and thickness t from p to q (legs, struts, conveyors, pipes).
    void bar(int s, MeshVec p, MeshVec q, double w, double t) {
        MeshVec d = unit(sub(q, p));
        MeshVec u = std::fabs(d.z) > 0.99 ? MeshVec{1, 0, 0} : unit(cross(d, {0, 0, 1}));
        MeshVec v = unit(cross(u, d));
        MeshVec hu = mul(u, w / 2), hv = mul(v, t / 2);
        auto at = [&](MeshVec base, double su, double sv) { return add(add(base, mul(hu, su)), mul(hv, sv)); };
        size_t n0 = b.vertices.size();
        with(s, [&] {
            const double su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            for (int i = 0; i < 4; i++) {
                int j = (i + 1) % 4;
                MeshVec out = unit(add(mul(u, su[i] + su[j]), mul(v, sv[i] + sv[j])));
                b.quad(at(p, su[i], sv[i]), at(p, su[j], sv[j]), at(q, su[j], sv[j]), at(q, su[i], sv[i]), out);
            }
            b.quad(at(q, -1, -1), at(q, 1, -1), at(q, 1, 1), at(q, -1, 1), d);
            b.quad(at(p, -1, -1), at(p, 1, -1), at(p, 1, 1), at(p, -1, 1), mul(d, -1));
        });
        // A bar standing on the ground does not poke through it.
        if (std::min(p.z, q.z) >= 0)
            for (size_t i = n0; i < b.vertices.size(); i++) b.vertices[i].p.z = std::max(0.0, b.vertices[i].p.z);
    }
    // North-light roof teeth over the rectangle: n teeth along y, glazing facing north.
    void sawtooth(int roofS, int glassS, double cx, double cy, double z, double sx, double sy, int n, double h) {
        double x0 = cx - sx / 2, x1 = cx + sx / 2, step = sy / n;
        for (int i = 0; i < n; i++) {
            double y0 = cy - sy / 2 + i * step, y1 = y0 + step;
            quad(glassS, {x0, y0, z}, {x1, y0, z}, {x1, y0, z + h}, {x0, y0, z + h}, {0, -1, 0});
            quad(roofS, {x0, y0, z + h}, {x1, y0, z + h}, {x1, y1, z}, {x0, y1, z}, {0, h, step});
            with(roofS, [&] {
                b.triangle({x0, y0, z}, {x0, y1, z}, {x0, y0, z + h}, 0, 0, 1, 0, 0, 1);
                b.triangle({x1, y1, z}, {x1, y0, z}, {x1, y0, z + h}, 0, 0, 1, 0, 1, 1);
            });
        }
    }
    // A band of windows on the south (+y) face or west (-x) face of a box.
    void windowsSouth(double cx, double y, double z, double sx, double h) { box(WINDOW, cx, y + 0.006, z, sx, 0.012, h); }
    void windowsWest(double x, double cy, double z, double sy, double h) { box(WINDOW, x - 0.006, cy, z, 0.012, sy, h); }
    // A gabled house: walls of swatch s, roof of swatch r.
    void house(int s, int r, double cx, double cy, double sx, double sy, double h, double rh, bool alongX) {
        box(s, cx, cy, 0, sx, sy, h);
        roof(r, cx, cy, h, sx + 0.06, sy + 0.06, rh, alongX);
    }
    // A wheel turning about x.
    void wheel(double cx, double cy, double cz, double r) { lying(STEEL_D, cx, cy, cz, r, 0.04, true, 8); }
};

// ---------------------------------------------------------------- production

void semiconductorFactory(Kit &k) {
    k.order();
    k.mat(0);
    // The clean-room hall, low and long, with its window band and the kind's stripe.
    k.box(PLAST, -0.35, 0.45, 0, 2.9, 2.0, 0.55);
    k.windowsSouth(-0.35, 1.45, 0.2, 2.5, 0.14);
    k.box(ACC, -0.35, 1.46, 0.42, 2.9, 0.02, 0.07);
    k.windowsWest(-1.8, 0.45, 0.2, 1.6, 0.14);
    // Office block at the back.
    k.box(PLAST, 1.1, -1.05, 0, 1.2, 1.3, 1.0);
    for (double z : {0.25, 0.5, 0.75}) {
        k.windowsWest(0.5, -1.05, z, 1.1, 0.12);
        k.windowsSouth(1.1, -0.4, z, 1.0, 0.12);
    }
    k.box(ACC, 1.1, -1.05, 1.0, 1.22, 1.32, 0.06);
    k.mat(1);
    // Flat roof crowded with air handlers, two process gas tanks and the exhaust stacks.
    k.box(CONC_D, -0.35, 0.45, 0.55, 2.95, 2.05, 0.04);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 2; j++) k.box(STEEL, -1.4 + 0.7 * i, 0.05 + 0.8 * j, 0.59, 0.36, 0.4, 0.16);
    k.cyl(ACC, 1.45, 0.55, 0, 0.25, 0.75);
    k.cyl(ACC, 1.45, 1.3, 0, 0.25, 0.75);
    k.cone(ACC_D, 1.45, 0.55, 0.75, 0.25, 0.12);
    k.cone(ACC_D, 1.45, 1.3, 0.75, 0.25, 0.12);
    k.cyl(STEEL, -1.45, -1.45, 0, 0.08, 1.4, 8);
    k.cyl(STEEL, -1.05, -1.45, 0, 0.08, 1.4, 8);
    k.cyl(ACC, -1.45, -1.45, 1.25, 0.09, 0.1, 8);
    k.cyl(ACC, -1.05, -1.45, 1.25, 0.09, 0.1, 8);
}

void explosivesFactory(Kit &k) {
    k.order();
    k.mat(0);
    // The process hall and the control tower, with a lightning mast over the site.
    k.house(CONC, SLATE, -1.0, -1.05, 1.5, 1.2, 0.45, 0.25, true);
    k.box(ACC, -1.0, -0.44, 0.0, 0.4, 0.02, 0.3);
    k.box(CONC, 1.25, -1.25, 0, 0.6, 0.6, 0.95);
    k.windowsWest(0.95, -1.25, 0.75, 0.5, 0.12);
    k.windowsSouth(1.25, -0.95, 0.75, 0.5, 0.12);
    k.box(ACC, 1.25, -1.25, 0.95, 0.66, 0.66, 0.08);
    k.bar(STEEL_D, {0.75, -1.6, 0}, {0.75, -1.6, 1.6}, 0.04, 0.04);
    k.cyl(STEEL_D, -1.55, -1.55, 0, 0.08, 1.2, 8);
    k.cyl(ACC, -1.55, -1.55, 1.1, 0.09, 0.1, 8);
    // Blast walls between the process side and the stores.
    k.box(CONC_D, 0.0, -0.3, 0, 3.6, 0.1, 0.28);
    k.box(ACC, 0.0, -0.3, 0.28, 3.6, 0.11, 0.04);
    k.mat(1);
    // Earth-mounded magazines, each with its concrete headwall and red door to the road.
    const double at[3][2] = {{-1.2, 0.75}, {0.05, 0.75}, {1.3, 0.75}};
    for (const auto &p : at) {
        k.roof(GROUND, p[0], p[1], 0, 1.05, 1.2, 0.55, false);
        k.box(CONC, p[0], p[1] + 0.62, 0, 0.6, 0.08, 0.36);
        k.box(ACC, p[0], p[1] + 0.67, 0, 0.3, 0.02, 0.26);
    }
    for (double x : {-0.6, -0.45, 0.65}) k.cyl(ACC, x, 1.75, 0, 0.07, 0.2, 8);
}

void cementPlant(Kit &k) {
    k.order();
    k.mat(0);
    // The rotary kiln, long and lying, on its piers with three tyres.
    k.lying(CONC_D, -0.45, -1.15, 0.42, 0.2, 2.6, true, 12);
    for (double x : {-1.4, -0.45, 0.5}) {
        k.box(CONC, x, -1.15, 0, 0.2, 0.34, 0.28);
        k.lying(ACC, x, -1.15, 0.42, 0.23, 0.07, true, 12);
    }
    k.mat(1);
    // The grinding hall in front.
    k.house(CONC, SLATE, -0.85, 0.75, 1.9, 1.3, 0.55, 0.3, true);
    k.windowsSouth(-0.85, 1.4, 0.3, 1.6, 0.12);
    k.box(ACC, -0.85, 1.41, 0, 0.5, 0.02, 0.3);
    k.mat(2);
    // The preheater tower at the back with its cyclones, and the chimney.
    k.box(CONC, 1.15, -1.15, 0, 0.8, 0.8, 1.8);
    for (double z : {0.6, 1.1, 1.6}) k.box(STEEL_D, 1.15, -1.15, z, 0.92, 0.92, 0.04);
    k.cyl(STEEL, 0.7, -0.95, 1.15, 0.13, 0.4, 10);
    k.cyl(STEEL, 0.7, -1.35, 1.15, 0.13, 0.4, 10);
    k.box(ACC, 1.15, -1.15, 1.8, 0.5, 0.5, 0.2);
    k.cyl(STEEL_D, 1.7, -1.7, 0, 0.1, 2.3, 10);
    k.cyl(ACC, 1.7, -1.7, 2.15, 0.11, 0.1, 10);
    k.mat(3);
    // Two cement silos with their conical roofs.
    for (double y : {0.3, 1.15}) {
        k.cyl(CONC, 1.15, y, 0, 0.36, 1.3, 14);
        k.cone(CONC_D, 1.15, y, 1.3, 0.36, 0.18, 14);
        k.cyl(ACC, 1.15, y, 1.0, 0.37, 0.08, 14);
    }
}

void foodFactory(Kit &k) {
    k.order();
    k.mat(0);
    // A brick hall with a north-light roof and loading doors.
    k.box(BRICK, -0.45, 0.55, 0, 2.7, 2.3, 0.5);
    k.sawtooth(SLATE, WINDOW, -0.45, 0.55, 0.5, 2.7, 2.3, 4, 0.22);
    for (double x : {-1.3, -0.45, 0.4}) k.box(ACC, x, 1.71, 0, 0.4, 0.02, 0.3);
    k.windowsWest(-1.8, 0.55, 0.28, 2.0, 0.1);
    k.mat(1);
    // Three produce silos at the back.
    for (double x : {-0.9, -0.2, 0.5}) {
        k.cyl(PLAST, x, -1.3, 0, 0.3, 1.45, 14);
        k.cone(STEEL, x, -1.3, 1.45, 0.3, 0.2, 14);
        k.cyl(ACC, x, -1.3, 1.1, 0.31, 0.08, 14);
    }
    k.mat(2);
    // The pipe bridge from the silos into the hall, and the boiler stack.
    k.bar(STEEL, {-0.9, -1.3, 1.3}, {0.5, -1.3, 1.3}, 0.07, 0.07);
    k.bar(STEEL, {-0.2, -1.3, 1.3}, {-0.2, -0.3, 0.75}, 0.07, 0.07);
    k.cyl(STEEL_D, 1.45, -1.35, 0, 0.11, 1.9, 10);
    k.box(STEEL_D, 1.45, -0.6, 0, 0.5, 0.6, 0.45);
}

void electrofuelPlant(Kit &k) {
    k.order();
    k.mat(0);
    // The electrolyser hall with its accent roof, and the transformer yard.
    k.box(PLAST, -0.4, 0.45, 0, 1.9, 1.6, 0.5);
    k.box(ACC, -0.4, 0.45, 0.5, 1.95, 1.65, 0.06);
    k.windowsSouth(-0.4, 1.25, 0.22, 1.6, 0.14);
    k.windowsWest(-1.35, 0.45, 0.22, 1.3, 0.14);
    k.box(STEEL_D, 1.0, 0.95, 0, 0.55, 0.45, 0.35);
    for (double x : {0.85, 1.0, 1.15}) k.cyl(PLAST, x, 0.95, 0.35, 0.03, 0.18, 6);
    k.bar(STEEL, {1.25, 0.3, 0}, {1.25, 0.3, 0.9}, 0.04, 0.04);
    k.bar(STEEL, {0.75, 0.3, 0}, {0.75, 0.3, 0.9}, 0.04, 0.04);
    k.bar(STEEL, {0.75, 0.3, 0.85}, {1.25, 0.3, 0.85}, 0.04, 0.04);
    k.mat(1);
    // Lying fuel tanks on saddles and a vent stack.
    for (double y : {-1.1, -0.6}) {
        k.lying(PLAST, -0.3, y, 0.26, 0.2, 2.0, true, 12);
        k.lying(ACC, -0.3, y, 0.26, 0.21, 0.08, true, 12);
        for (double x : {-1.0, 0.4}) k.box(CONC_D, x, y, 0, 0.1, 0.3, 0.12);
    }
    k.cyl(STEEL, 1.15, -1.15, 0, 0.07, 1.25, 8);
    k.cyl(ACC, 1.15, -1.15, 1.15, 0.08, 0.1, 8);
}

void glassworks(Kit &k) {
    k.order();
    k.mat(0);
    // The working hall, brick under a slate gable, and the cullet heap in front of it.
    k.house(BRICK, SLATE, -0.6, 0.6, 2.4, 2.0, 0.55, 0.32, true);
    k.windowsSouth(-0.6, 1.6, 0.25, 2.0, 0.14);
    k.box(ACC, -0.6, 1.61, 0, 0.45, 0.02, 0.34);
    k.cone(CARGO, 1.15, 1.2, 0, 0.45, 0.35, 10);
    k.mat(1);
    // The bottle kiln: the shape that names the kind, its glowing rim, and a chimney.
    k.frustum(BRICK, 0.95, -0.95, 0, 0.8, 0.28, 1.5);
    k.cyl(BRICK, 0.95, -0.95, 1.5, 0.28, 0.35, 14);
    k.cyl(ACC, 0.95, -0.95, 1.8, 0.3, 0.07, 14);
    k.cyl(STEEL_D, -1.55, -1.55, 0, 0.09, 1.7, 8);
}

// The blast furnace: a shaft, its narrowing top, the ring main and the tap hole (swatch
// tap: dark, or the glow of a tapping).
void blastFurnace(Kit &k, int tap, double grow) {
    double r = 0.38 * grow;
    k.cyl(STEEL_D, 0.75, -0.8, 0, r, 1.3, 14);
    k.frustum(STEEL_D, 0.75, -0.8, 1.3, r, 0.2 * grow, 0.45);
    k.cyl(ACC, 0.75, -0.8, 0.55, r + 0.03, 0.09, 14);
    k.box(tap, 0.75, -0.8 + r, 0.05, 0.22, 0.08, 0.2);
    k.box(tap, 0.75 - r, -0.8, 0.05, 0.08, 0.22, 0.2);
}

void steelMill(Kit &k) {
    k.order();
    k.mat(0);
    // The rolling-mill hall along the south side.
    k.house(CONC, SLATE, -0.55, 0.95, 2.8, 1.5, 0.75, 0.3, true);
    k.windowsSouth(-0.55, 1.7, 0.4, 2.4, 0.14);
    k.box(ACC, -0.55, 1.71, 0.62, 2.8, 0.02, 0.08);
    k.box(ACC_D, -1.6, 1.71, 0, 0.45, 0.02, 0.45);
    k.mat(1);
    // Three hot-blast stoves, two chimneys and the skip incline to the furnace top.
    for (double x : {-1.45, -0.95, -0.45}) {
        k.cyl(STEEL, x, -1.35, 0, 0.21, 1.5, 12);
        k.cone(STEEL_D, x, -1.35, 1.5, 0.21, 0.14, 12);
    }
    k.cyl(STEEL_D, 1.65, -1.65, 0, 0.1, 2.5, 10);
    k.cyl(STEEL_D, 1.65, -0.05, 0, 0.1, 2.5, 10);
    k.cyl(ACC, 1.65, -1.65, 2.35, 0.11, 0.1, 10);
    k.cyl(ACC, 1.65, -0.05, 2.35, 0.11, 0.1, 10);
    k.bar(STEEL, {-0.2, 0.0, 0.0}, {0.7, -0.7, 1.75}, 0.12, 0.06);
    k.bar(STEEL_D, {-0.45, -1.35, 1.25}, {0.5, -0.8, 1.25}, 0.08, 0.08);
    k.mat(2);
    blastFurnace(k, ACC_D, 1.0);
    k.mat(3);
    blastFurnace(k, GLOW, 1.004);
}

void plasticsPlant(Kit &k) {
    k.order();
    k.mat(0);
    // The control building, the pipe rack and three cracking columns at the back.
    k.box(PLAST, -1.05, 1.05, 0, 1.4, 1.2, 0.45);
    k.box(ACC, -1.05, 1.05, 0.45, 1.45, 1.25, 0.05);
    k.windowsSouth(-1.05, 1.65, 0.2, 1.1, 0.12);
    for (double x : {-1.6, -0.8, 0.0, 0.8, 1.6}) k.bar(STEEL_D, {x, -0.15, 0}, {x, -0.15, 0.55}, 0.05, 0.05);
    k.bar(STEEL, {-1.6, -0.15, 0.55}, {1.6, -0.15, 0.55}, 0.1, 0.06);
    const double cols[3][3] = {{0.3, -1.35, 2.0}, {0.8, -1.2, 1.6}, {1.3, -1.4, 1.8}};
    for (const auto &c : cols) {
        k.cyl(STEEL, c[0], c[1], 0, 0.15, c[2], 10);
        for (double z = 0.5; z < c[2]; z += 0.5) k.cyl(STEEL_D, c[0], c[1], z, 0.2, 0.03, 10);
        k.cone(STEEL, c[0], c[1], c[2], 0.15, 0.1, 10);
    }
    k.mat(1);
    // Dome-roofed feed tanks and the pellet silos in the kind's colour.
    for (double x : {-1.3, -0.55}) {
        k.cyl(PLAST, x, -1.1, 0, 0.32, 0.45, 14);
        k.cone(PLAST, x, -1.1, 0.45, 0.32, 0.15, 14);
    }
    for (double x : {0.35, 0.8, 1.25}) {
        k.cyl(ACC, x, 1.0, 0.25, 0.17, 0.9, 10);
        k.cone(ACC_D, x, 1.0, 1.15, 0.17, 0.12, 10);
        k.box(STEEL_D, x, 1.0, 0, 0.2, 0.2, 0.25);
    }
}

void sawmill(Kit &k) {
    k.order();
    k.mat(0);
    // The long saw shed (open to the south), the log conveyor and the tepee burner.
    k.box(TIMB, -0.3, -1.05, 0, 2.8, 0.15, 0.5);
    for (double x : {-1.65, -0.8, 0.05, 0.9}) k.box(TIMB, x, -0.45, 0, 0.1, 0.1, 0.5);
    k.box(TIMB, 1.05, -0.75, 0, 0.15, 0.7, 0.5);
    k.box(STEEL_D, -0.3, -0.75, 0, 2.4, 0.35, 0.12);
    k.bar(STEEL_D, {1.25, -0.15, 0.05}, {0.6, -0.7, 0.3}, 0.14, 0.05);
    k.frustum(STEEL_D, 1.5, -1.45, 0, 0.38, 0.12, 1.0);
    k.cyl(ACC, 1.5, -1.45, 1.0, 0.13, 0.08, 10);
    k.mat(1);
    k.roof(SLATE, -0.3, -0.75, 0.5, 3.0, 0.8, 0.28, true);
    k.box(ACC, -0.3, -0.34, 0.46, 3.0, 0.03, 0.05);
    // Lumber piles: sawn boards on stickers, one material each (drawn by the stock).
    for (int i = 0; i < 4; i++) {
        k.mat(2 + size_t(i));
        double x = -1.4 + 0.8 * i;
        k.box(TIMB_L, x, 1.25, 0, 0.62, 0.42, 0.12);
        k.box(TIMB, x, 1.25, 0.12, 0.62, 0.04, 0.02);
        k.box(TIMB_L, x, 1.25, 0.14, 0.62, 0.42, 0.12);
    }
    // Log piles: five logs each, ends to the camera.
    for (int i = 0; i < 4; i++) {
        k.mat(6 + size_t(i));
        double x = -1.4 + 0.8 * i;
        for (int j = 0; j < 3; j++) k.lying(TIMB, x, 0.28 + 0.13 * j, 0.06, 0.06, 0.62, true, 7);
        for (int j = 0; j < 2; j++) k.lying(TIMB, x, 0.345 + 0.13 * j, 0.17, 0.06, 0.62, true, 7);
    }
}

void goodsFactory(Kit &k) {
    k.order();
    k.mat(0);
    // The big north-light hall with its name band.
    k.box(BRICK, -0.3, -0.35, 0, 3.1, 2.6, 0.55);
    k.sawtooth(SLATE, WINDOW, -0.3, -0.35, 0.55, 3.1, 2.6, 5, 0.22);
    k.box(ACC, -0.3, 0.96, 0.38, 3.1, 0.02, 0.1);
    k.windowsWest(-1.85, -0.35, 0.2, 2.2, 0.12);
    k.mat(1);
    // The loading dock with containers in the kind's colour, and the boiler stack.
    k.box(CONC, -0.3, 1.3, 0, 3.1, 0.6, 0.12);
    for (double x : {-1.3, -0.5, 0.3}) {
        k.box(ACC, x, 1.3, 0.12, 0.6, 0.28, 0.26);
        k.box(ACC_D, x, 1.445, 0.12, 0.6, 0.01, 0.26);
    }
    k.box(CONC_D, 1.5, 1.3, 0.12, 0.5, 0.35, 0.15);
    k.cyl(STEEL_D, 1.55, -1.55, 0, 0.1, 1.6, 10);
    k.cyl(ACC, 1.55, -1.55, 1.45, 0.11, 0.1, 10);
}

// ---------------------------------------------------------------- mines

void stripMine(Kit &k) {
    k.order();
    k.mat(0);
    // The pit's ground, first mesh: the outer band meets the terrain at every tile corner of
    // the border (the game bends those vertices onto the map), then terraces step down to
    // the floor.
    double h = k.W / 2;
    auto ring = [&](double a, double za, double b, double zb, int s, int n) {
        for (int side = 0; side < 4; side++)
            for (int i = 0; i < n; i++) {
                double t0 = -1 + 2.0 * i / n, t1 = -1 + 2.0 * (i + 1) / n;
                auto pt = [&](double r, double t, double z) -> MeshVec {
                    switch (side) {
                    case 0: return {t * r, -r, z};
                    case 1: return {r, t * r, z};
                    case 2: return {-t * r, r, z};
                    default: return {-r, -t * r, z};
                    }
                };
                k.quad(s, pt(a, t0, za), pt(a, t1, za), pt(b, t1, zb), pt(b, t0, zb), {0, 0, 1});
            }
    };
    int tiles = int(std::lround(k.W));
    ring(h, 0, h - 0.35, 0, GROUND, tiles);
    ring(h - 0.35, 0, h - 0.7, -0.16, CONC_D, 4);
    ring(h - 0.7, -0.16, h - 1.0, -0.16, GROUND, 4);
    ring(h - 1.0, -0.16, h - 1.3, -0.32, CONC_D, 4);
    ring(h - 1.3, -0.32, h - 1.6, -0.32, GROUND, 4);
    ring(h - 1.6, -0.32, h - 1.9, -0.48, CONC_D, 4);
    k.plate(CONC_D, 0, 0, -0.48, 2 * (h - 1.9), 2 * (h - 1.9));
    // Mineral seams showing on the floor.
    for (int i = 0; i < 3; i++) k.plate(CARGO, -0.5 + 0.5 * i, -0.3 + 0.3 * i, -0.475, 0.35, 0.22);
    k.mat(1);
    // Berms along the rim.
    k.box(GROUND, 0, -h + 0.17, 0, k.W - 0.9, 0.14, 0.1);
    k.box(GROUND, -h + 0.17, 0.3, 0, 0.14, k.D - 1.6, 0.1);
    k.mat(2);
    // The haul road down the east side.
    k.quad(CONC, {h - 0.55, -0.3, 0.01}, {h - 0.55, 0.3, 0.01}, {h - 1.9, 0.3, -0.47}, {h - 1.9, -0.3, -0.47},
           {0, 0, 1});
    k.mat(3);
    // The site office and the crusher with its conveyor at the north-east corner.
    k.house(PLAST, ACC, -h + 0.5, -h + 0.5, 0.55, 0.4, 0.28, 0.14, true);
    k.box(STEEL_D, h - 0.55, -h + 0.55, 0, 0.5, 0.5, 0.55);
    k.cone(CARGO, h - 0.45, -h + 1.25, 0, 0.3, 0.3, 8);
    k.bar(STEEL, {h - 0.55, -h + 0.55, 0.5}, {h - 0.45, -h + 1.2, 0.32}, 0.1, 0.04);
    k.mat(4);
    // An excavator on the floor and a dump truck on the road.
    k.box(ACC, -0.3, 0.1, -0.48, 0.38, 0.3, 0.2);
    k.box(SLATE, -0.3, 0.1, -0.28, 0.2, 0.2, 0.12);
    k.bar(STEEL_D, {-0.2, 0.1, -0.3}, {0.25, 0.35, -0.1}, 0.05, 0.05);
    k.bar(STEEL_D, {0.25, 0.35, -0.1}, {0.4, 0.45, -0.42}, 0.05, 0.05);
    k.box(STEEL_D, 0.42, 0.47, -0.48, 0.14, 0.14, 0.08);
    k.box(ACC, h - 1.2, 0.0, -0.22, 0.35, 0.22, 0.16);
    k.box(STEEL, h - 1.35, 0.0, -0.06, 0.25, 0.24, 0.1);
}

void ironOreMine(Kit &k) {
    k.order();
    k.mat(0);
    // The headframe over the shaft: four raked legs, a back-stay and two sheave wheels.
    double cx = 0.35, cy = -0.35, top = 1.45;
    for (int i = 0; i < 4; i++) {
        double sx = (i & 1) ? 1 : -1, sy = (i & 2) ? 1 : -1;
        k.bar(STEEL_D, {cx + sx * 0.32, cy + sy * 0.32, 0}, {cx + sx * 0.12, cy + sy * 0.12, top}, 0.05, 0.05);
    }
    for (double z : {0.5, 1.0}) k.box(STEEL_D, cx, cy, z, 0.5 - z * 0.25, 0.5 - z * 0.25, 0.04);
    k.bar(STEEL_D, {cx - 1.0, cy - 1.0, 0}, {cx, cy, top * 0.9}, 0.06, 0.06);
    k.box(ACC, cx, cy, top, 0.34, 0.34, 0.06);
    k.wheel(cx - 0.06, cy, top + 0.2, 0.17);
    k.wheel(cx + 0.06, cy, top + 0.2, 0.17);
    // The winding house and its ropes.
    k.house(BRICK, SLATE, -1.1, -1.15, 0.9, 0.7, 0.45, 0.22, true);
    k.box(ACC, -1.1, -0.79, 0, 0.25, 0.02, 0.3);
    k.bar(STEEL, {-0.85, -0.95, 0.55}, {cx - 0.06, cy, top + 0.2}, 0.015, 0.015);
    k.bar(STEEL, {-0.75, -0.95, 0.55}, {cx + 0.06, cy, top + 0.2}, 0.015, 0.015);
    k.mat(1);
    // The ore bin on its legs, the conveyor and the ore heap.
    for (int i = 0; i < 4; i++)
        k.bar(STEEL_D, {1.0 + (i & 1) * 0.5, 0.75 + (i >> 1) * 0.5, 0}, {1.0 + (i & 1) * 0.5, 0.75 + (i >> 1) * 0.5, 0.5},
              0.05, 0.05);
    k.box(STEEL, 1.25, 1.0, 0.5, 0.62, 0.62, 0.4);
    k.cyl(ACC, 1.25, 1.0, 0.9, 0.05, 0.01, 6);
    k.box(ACC, 1.25, 1.0, 0.9, 0.64, 0.64, 0.05);
    k.bar(STEEL_D, {cx, cy + 0.3, 0.35}, {1.0, 0.8, 0.9}, 0.12, 0.04);
    k.cone(CARGO, -0.8, 1.0, 0, 0.7, 0.45, 12);
    k.cone(CARGO_D, -0.05, 1.35, 0, 0.4, 0.25, 10);
}

// ---------------------------------------------------------------- the refinery

void fuelRefinery(Kit &k) {
    k.order();
    k.mat(0);
    // Control building, pipe rack and the heater's casing.
    k.box(PLAST, -1.25, -1.25, 0, 0.9, 0.8, 0.4);
    k.box(ACC, -1.25, -1.25, 0.4, 0.95, 0.85, 0.05);
    k.windowsSouth(-1.25, -0.85, 0.18, 0.7, 0.1);
    for (double x : {-1.6, -0.8, 0.0, 0.8}) k.bar(STEEL_D, {x, -0.3, 0}, {x, -0.3, 0.5}, 0.05, 0.05);
    k.bar(STEEL, {-1.6, -0.3, 0.5}, {1.2, -0.3, 0.5}, 0.1, 0.06);
    k.box(STEEL_D, 0.95, 0.95, 0, 0.9, 0.65, 0.6);
    k.cyl(STEEL_D, 1.25, 0.95, 0.6, 0.08, 0.7, 8);
    k.mat(1);
    // Two distillation columns with their platforms, and the flare stack.
    const double cols[2][4] = {{0.95, -1.2, 0.21, 2.0}, {0.35, -1.35, 0.15, 1.6}};
    for (const auto &c : cols) {
        k.cyl(STEEL, c[0], c[1], 0, c[2], c[3], 12);
        for (double z = 0.45; z < c[3]; z += 0.45) k.cyl(STEEL_D, c[0], c[1], z, c[2] + 0.06, 0.03, 12);
        k.cone(STEEL, c[0], c[1], c[3], c[2], 0.1, 12);
    }
    k.cyl(STEEL_D, 1.6, -0.3, 0, 0.05, 2.2, 8);
    k.cyl(ACC, 1.6, -0.3, 2.12, 0.07, 0.08, 8);
    k.mat(2);
    // Storage tanks in front, banded in the kind's colour.
    const double tanks[3][2] = {{-1.2, 1.2}, {-0.3, 1.25}, {-1.25, 0.35}};
    for (const auto &t : tanks) {
        k.cyl(PLAST, t[0], t[1], 0, 0.38, 0.42, 16);
        k.cyl(ACC, t[0], t[1], 0.3, 0.39, 0.07, 16);
    }
    k.mat(3);
    // The heater's burner windows: dark while cold; the game shifts this mesh's texture a
    // quarter across while the refinery works, onto the glow swatch.
    k.box(ACC_D, 0.95, 1.28, 0.12, 0.7, 0.02, 0.12);
    k.box(ACC_D, 0.495, 0.95, 0.12, 0.02, 0.5, 0.12);
    k.mat(4);
    // The flame over the flare stack: two crossed quads showing one frame of the 4 x 3 flame
    // sheet (the game steps the texture through the frames), seen from both sides.
    double fx = 1.6, fy = -0.3, z0 = 2.05, z1 = 3.05, w = 0.4;
    for (int axis = 0; axis < 2; axis++)
        for (int side = 0; side < 2; side++) {
            MeshVec a = axis ? MeshVec{fx - w, fy, z0} : MeshVec{fx, fy - w, z0};
            MeshVec b2 = axis ? MeshVec{fx + w, fy, z0} : MeshVec{fx, fy + w, z0};
            MeshVec c{b2.x, b2.y, z1}, d{a.x, a.y, z1};
            if (side) {
                std::swap(a, b2);
                std::swap(c, d);
            }
            k.b.triangle(a, b2, c, 0, 1.0 / 3, 0.25, 1.0 / 3, 0.25, 0);
            k.b.triangle(a, c, d, 0, 1.0 / 3, 0.25, 0, 0, 0);
        }
}

// ---------------------------------------------------------------- camp and farm

void logPile(Kit &k, double x, double y) {
    for (int j = 0; j < 3; j++) k.lying(TIMB, x, y - 0.12 + 0.12 * j, 0.055, 0.055, 0.55, true, 7);
    for (int j = 0; j < 2; j++) k.lying(TIMB, x, y - 0.06 + 0.12 * j, 0.155, 0.055, 0.55, true, 7);
}

void loggingCamp(Kit &k) {
    k.order();
    k.mat(0);
    // The log cabin, the tool shed, the loader crane and a tractor.
    k.box(TIMB, -0.7, -0.75, 0, 1.0, 0.7, 0.32);
    k.box(TIMB_L, -0.7, -0.39, 0, 0.18, 0.02, 0.22);
    k.box(WINDOW, -0.35, -0.39, 0.12, 0.18, 0.02, 0.1);
    k.box(TIMB, -1.05, 0.55, 0, 0.6, 0.5, 0.26);
    k.bar(STEEL_D, {0.0, -0.05, 0}, {0.0, -0.05, 0.62}, 0.06, 0.06);
    k.bar(ACC, {0.0, -0.05, 0.6}, {0.55, 0.25, 0.45}, 0.05, 0.05);
    k.box(ACC, -0.25, 1.05, 0.05, 0.32, 0.2, 0.14);
    k.box(WINDOW, -0.32, 1.05, 0.19, 0.13, 0.16, 0.1);
    k.wheel(-0.37, 0.96, 0.08, 0.08);
    k.wheel(-0.37, 1.14, 0.08, 0.08);
    k.mat(1);
    k.roof(SLATE, -0.7, -0.75, 0.32, 1.08, 0.78, 0.22, true);
    k.roof(SLATE, -1.05, 0.55, 0.26, 0.66, 0.56, 0.14, false);
    k.cyl(STEEL_D, -0.4, -0.9, 0.4, 0.04, 0.2, 6);
    // Four log piles, one material each, shown as the Logs stock fills.
    const double at[4][2] = {{0.75, -0.95}, {0.75, -0.3}, {0.75, 0.4}, {0.2, 1.05}};
    for (int i = 0; i < 4; i++) {
        k.mat(2 + size_t(i));
        logPile(k, at[i][0], at[i][1]);
    }
}

void farm(Kit &k) {
    k.order();
    k.mat(0);
    // The barn with its pale doors and the kind's yellow roof trim.
    k.house(BRICK, SLATE, -0.55, -0.6, 1.15, 0.8, 0.4, 0.3, true);
    k.box(PLAST, -0.55, -0.19, 0, 0.32, 0.02, 0.28);
    k.box(ACC, -0.55, -0.6, 0.7, 1.23, 0.06, 0.03);
    k.mat(1);
    // The farmhouse.
    k.house(PLAST, BRICK, 0.65, -0.85, 0.6, 0.5, 0.3, 0.2, false);
    k.box(WINDOW, 0.65, -0.59, 0.12, 0.3, 0.02, 0.1);
    k.cyl(BRICK, 0.8, -0.95, 0.3, 0.05, 0.3, 6);
    k.mat(2);
    // Two grain silos with yellow domes.
    for (double y : {0.15, 0.6}) {
        k.cyl(CONC, -1.15, y, 0, 0.2, 0.75, 12);
        k.cone(ACC, -1.15, y, 0.75, 0.2, 0.14, 12);
    }
    // Produce piles: crates of the harvest, one material each.
    const double at[4][2] = {{-0.45, 0.55}, {0.05, 0.55}, {-0.45, 1.05}, {0.05, 1.05}};
    for (int i = 0; i < 4; i++) {
        k.mat(3 + size_t(i));
        double x = at[i][0], y = at[i][1];
        // Timber crates heaped with the crop.
        for (double dx : {-0.1, 0.1}) {
            k.box(TIMB_L, x + dx, y, 0, 0.18, 0.34, 0.12);
            k.roof(CARGO, x + dx, y, 0.12, 0.16, 0.32, 0.06, false);
        }
    }
}

// The farm's wind pump stands with its hub at the origin, the mast reaching down to the
// ground 1.29 below.
void farmTurbine(Kit &k) {
    k.order();
    k.mat(0);
    k.frustum(PLAST, 0, 0, -1.29, 0.06, 0.035, 1.24, 8);
    k.box(PLAST, 0.1, 0, -0.06, 0.24, 0.1, 0.11);
    k.box(ACC, 0.23, 0, -0.05, 0.04, 0.1, 0.08);
}

void farmBlades(Kit &k) {
    k.order();
    k.mat(0);
    // Three blades in the plane x = 0 round the hub; the game turns them about x. They stay
    // over the farm's own tiles.
    double r = 0.28;
    for (int i = 0; i < 3; i++) {
        double a = 2 * PI * i / 3, ca = std::cos(a), sa = std::sin(a), w = 0.05;
        MeshVec p0{0, -sa * w, ca * w}, p1{0, sa * w, -ca * w};
        MeshVec q0{0, ca * r - sa * w * 0.5, sa * r + ca * w * 0.5}, q1{0, ca * r + sa * w * 0.5, sa * r - ca * w * 0.5};
        k.quad(PLAST, p0, q0, q1, p1, {-1, 0, 0});
        k.quad(PLAST, p0, p1, q1, q0, {1, 0, 0});
    }
    k.box(ACC, -0.03, 0, -0.04, 0.07, 0.08, 0.08);
}

// ---------------------------------------------------------------- the oil derricks

// The pumpjack's parts stand in the skeleton's rest pose: the walking beam pivots on the
// samson post at (0, 0, 0.62), the crank turns about (0, -0.3, 0.25), the connecting rods
// hang from the beam's tail at (0, -0.3, 0.62) and the polished rod runs under the horse
// head at y = 0.38. The armature moves each part about those points.
void derrickFrame(Kit &k) {
    k.order();
    k.mat(1);
    // The pad under both pumpjacks (at x = 0 and x = -0.75), their wellheads, and the
    // collecting tank with its pipe.
    k.box(CONC, -0.4, 0, 0, 1.2, 1.6, 0.04);
    for (double x : {0.0, -0.75}) {
        k.box(CONC_D, x, -0.1, 0.04, 0.3, 1.1, 0.05);
        k.cyl(STEEL_D, x, 0.38, 0.04, 0.05, 0.1, 8);
    }
    k.mat(0);
    k.cyl(CARGO, 0.6, 0.45, 0, 0.28, 0.5, 14);
    k.cyl(ACC, 0.6, 0.45, 0.38, 0.29, 0.06, 14);
    k.bar(STEEL_D, {-0.75, 0.38, 0.1}, {0.32, 0.45, 0.1}, 0.04, 0.04);
    k.box(STEEL_D, 0.6, -0.55, 0, 0.35, 0.3, 0.3);
}

void derrickBody(Kit &k) {
    k.order();
    k.mat(0);
    // The samson post: two raked legs each side up to the beam's bearing, the gearbox and
    // the motor on the skid.
    for (double x : {-0.06, 0.06}) {
        k.bar(STEEL_D, {x, -0.16, 0.09}, {x, 0, 0.6}, 0.03, 0.03);
        k.bar(STEEL_D, {x, 0.16, 0.09}, {x, 0, 0.6}, 0.03, 0.03);
    }
    k.box(STEEL_D, 0, -0.05, 0.09, 0.18, 0.9, 0.03);
    k.box(STEEL, 0, -0.3, 0.09, 0.14, 0.18, 0.18);
    k.box(ACC_D, 0, -0.5, 0.09, 0.12, 0.14, 0.1);
}

void derrickArm(Kit &k) {
    k.order();
    k.mat(0);
    // The walking beam and its horse head.
    k.bar(ACC, {0, -0.34, 0.63}, {0, 0.33, 0.63}, 0.05, 0.07);
    k.box(ACC, 0, 0.37, 0.5, 0.07, 0.08, 0.2);
    k.box(STEEL_D, 0, 0, 0.6, 0.08, 0.06, 0.04);
}

void derrickPump(Kit &k) {
    k.order();
    k.mat(0);
    // The polished rod and its bridle.
    k.bar(STEEL, {0, 0.41, 0.14}, {0, 0.41, 0.5}, 0.015, 0.015);
    k.box(STEEL_D, 0, 0.41, 0.3, 0.06, 0.03, 0.02);
}

void derrickHinge(Kit &k) {
    k.order();
    k.mat(0);
    // The connecting rods from the crank pins to the beam's tail.
    for (double x : {-0.08, 0.08}) k.bar(STEEL_D, {x, -0.3, 0.37}, {x, -0.3, 0.62}, 0.02, 0.02);
}

void derrickRotator(Kit &k) {
    k.order();
    k.mat(0);
    // The crank arms and their counterweights, turning about the gearbox shaft.
    for (double x : {-0.1, 0.1}) {
        k.bar(STEEL_D, {x, -0.3, 0.25}, {x, -0.3, 0.38}, 0.03, 0.04);
        k.bar(STEEL_D, {x, -0.3, 0.25}, {x, -0.3, 0.12}, 0.05, 0.04);
        k.box(ACC_D, x, -0.3, 0.04, 0.05, 0.16, 0.1);
    }
    k.lying(STEEL, 0, -0.3, 0.25, 0.025, 0.24, true, 8);
}

// ---------------------------------------------------------------- storage

void storageCore(Kit &k) {
    k.order();
    k.mat(1);
    k.box(CONC, 0, 0, 0, 0.96, 0.96, 0.03);
    k.mat(0);
    // A small warehouse with the kind's blue silo and door.
    k.house(PLAST, SLATE, -0.08, 0.12, 0.7, 0.55, 0.32, 0.16, true);
    k.box(ACC, -0.08, 0.4, 0.03, 0.22, 0.02, 0.22);
    k.cyl(ACC, 0.28, -0.28, 0.03, 0.15, 0.8, 12);
    k.cone(ACC_D, 0.28, -0.28, 0.83, 0.15, 0.08, 12);
}

// A unit: its frame (material 0) and four fill levels, nearly empty to full (materials 1 to
// 4, in the good's own colour); the game shows the level that matches the host's stock.
void storageUnit(Kit &k, const std::string &good) {
    k.order();
    k.mat(0);
    k.box(CONC, 0, 0, 0, 0.9, 0.9, 0.03);
    const double level[4] = {0.06, 0.35, 0.65, 1.0};
    if (good == "oil" || good == "fuel") {
        // A tank; the fill shows as the good's band rising up its side.
        k.cyl(STEEL, 0, 0, 0.03, 0.3, 0.48, 14);
        k.cone(STEEL_D, 0, 0, 0.51, 0.3, 0.07, 14);
        k.bar(STEEL_D, {0.3, 0, 0.03}, {0.3, 0, 0.5}, 0.03, 0.03);
        for (int i = 0; i < 4; i++) {
            k.mat(1 + size_t(i));
            k.cyl(CARGO, 0, 0, 0.04, 0.305, 0.46 * level[i], 14);
        }
    } else if (good == "logs" || good == "lumber") {
        // A cradle; the logs or boards pile up in it.
        for (double x : {-0.35, 0.35})
            for (double y : {-0.3, 0.3}) k.bar(STEEL_D, {x, y, 0.03}, {x, y, 0.45}, 0.04, 0.04);
        for (int i = 0; i < 4; i++) {
            k.mat(1 + size_t(i));
            int rows = i + 1;
            for (int r = 0; r < rows; r++) {
                double z = 0.03 + 0.1 * r;
                if (good == "logs")
                    for (int j = 0; j < 4 - (r & 1); j++)
                        k.lying(CARGO, 0, -0.22 + 0.14 * j + 0.07 * (r & 1), z + 0.05, 0.05, 0.62, true, 7);
                else
                    k.box(CARGO, 0, 0, z, 0.62, 0.52, 0.09);
            }
        }
    } else if (good == "ore" || good == "minerals" || good == "produce" || good == "waste") {
        // A bay with three walls; the heap grows inside.
        k.box(CONC_D, 0, -0.42, 0.03, 0.9, 0.06, 0.3);
        k.box(CONC_D, -0.42, 0.0, 0.03, 0.06, 0.9, 0.3);
        k.box(CONC_D, 0.42, 0.0, 0.03, 0.06, 0.9, 0.3);
        for (int i = 0; i < 4; i++) {
            k.mat(1 + size_t(i));
            if (i == 0)
                k.box(CARGO, 0, 0, 0.03, 0.6, 0.6, 0.02);
            else
                k.cone(CARGO, 0, -0.04, 0.03, 0.2 + 0.06 * i, 0.5 * level[i], 10);
        }
    } else {
        // A pallet rack; crates fill its floor and shelves.
        for (double x : {-0.4, 0.4})
            for (double y : {-0.3, 0.3}) k.bar(STEEL_D, {x, y, 0.03}, {x, y, 0.55}, 0.035, 0.035);
        for (double z : {0.26, 0.5}) k.box(ACC, 0, 0, z, 0.84, 0.64, 0.025);
        for (int i = 0; i < 4; i++) {
            k.mat(1 + size_t(i));
            int crates = 1 + 3 * i;
            for (int c = 0; c < crates && c < 9; c++) {
                double z = c < 3 ? 0.03 : c < 6 ? 0.285 : 0.525;
                k.box(CARGO, -0.25 + 0.25 * (c % 3), 0, z, 0.2, 0.4, 0.17);
            }
        }
    }
}

using Builder = void (*)(Kit &);

const std::map<std::string, Builder> &builders() {
    static const std::map<std::string, Builder> table = {
        {"structures/semiconductorFactory", semiconductorFactory},
        {"structures/explosivesFactory", explosivesFactory},
        {"structures/cementPlant", cementPlant},
        {"structures/foodFactory", foodFactory},
        {"structures/electrofuelPlant", electrofuelPlant},
        {"structures/glassworks", glassworks},
        {"structures/steelMill", steelMill},
        {"structures/plasticsPlant", plasticsPlant},
        {"structures/sawmill", sawmill},
        {"structures/goodsFactory", goodsFactory},
        {"structures/stripMine", stripMine},
        {"structures/ironOreMine", ironOreMine},
        {"structures/fuelRefinery", fuelRefinery},
        {"structures/loggingCamp", loggingCamp},
        {"structures/farm", farm},
        {"structures/farmTurbine", farmTurbine},
        {"structures/farmBlades", farmBlades},
        {"structures/oilDerrick/frame", derrickFrame},
        {"structures/oilDerrick/body", derrickBody},
        {"structures/oilDerrick/arm", derrickArm},
        {"structures/oilDerrick/pump", derrickPump},
        {"structures/oilDerrick/hinge", derrickHinge},
        {"structures/oilDerrick/rotator", derrickRotator},
        {"structures/storage/core", storageCore},
    };
    return table;
}

}  // namespace

bool genIsSwatchAtlas(const std::string &path) { return kindOf(path) != nullptr; }

GenImage genSwatchAtlas(const std::string &path, int width, int height, uint64_t seed) {
    const KindColours *k = kindOf(path);
    if (!k) throw std::runtime_error(path + ": not a swatch atlas");
    GenImage img(width, height);
    double cw = width / 4.0, ch = height / 4.0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int c = std::min(3, int(x / cw)), r = std::min(3, int(y / ch));
            GenColor base = swatchColour(*k, c + 4 * r);
            // Darker towards v = 0 of the swatch (the foot of a wall), with a faint grain.
            double t = (y - r * ch) / ch;
            double n = genFractal(x / 8.0, y / 8.0, std::max(1, width / 8), 3, seed);
            double f = 0.84 + 0.16 * t + 0.08 * (n - 0.5);
            if (c + 4 * r == GLOW) f = 1.0 + 0.1 * (n - 0.5);
            img.set(x, y, genShade(base, f));
        }
    return img;
}

void genIndustryMesh(const std::string &path, MeshBuilder &b, const std::vector<std::string> &mats, double W,
                     double D, double H) {
    (void)H;
    auto it = builders().find(path);
    const std::string units = "structures/storage/";
    bool unit = it == builders().end() && path.rfind(units, 0) == 0 && palGoodIndex(path.substr(units.size()).c_str()) >= 0;
    if (it == builders().end() && !unit) throw std::runtime_error(path + ": no industry model");
    Kit k{b, mats, W, D};
    try {
        if (unit)
            storageUnit(k, path.substr(units.size()));
        else
            it->second(k);
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}
