// Meshes and their material libraries. Each mesh is built from primitives after the look
// of its catalogue line, inside its footprint; its parts take the materials of its library
// in library order, so every primitive group names a material the library defines and
// every material shows its texture.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"
#include "tools/cgvdata/Houses.h"
#include "tools/cgvdata/IndustryModels.h"
#include "tools/cgvdata/Mesh.h"
#include "tools/cgvdata/RailArt.h"
#include "tools/cgvdata/PlantModels.h"
#include "tools/cgvdata/Vehicles.h"

namespace {

const double PI = 3.14159265358979323846;

struct Look {
    MeshBuilder &b;
    std::vector<std::string> mats;  // the library's materials, cargo parts excluded
    std::vector<std::string> cargo; // the library's "RES_" materials
    double W, D, H;
    GenRandom rnd;
    // The material of part i (wraps round the library).
    void mat(size_t i) { b.use(mats[i % mats.size()]); }
};

// Maps the vertices from n0 on onto the texture rectangle u0..u1 x v0..v1 (their own
// coordinates clamped into 0..1 first): one cell of an atlas texture.
void mapOnto(Look &k, size_t n0, const double (&u)[2], const double (&v)[2]) {
    for (size_t i = n0; i < k.b.vertices.size(); i++) {
        auto &x = k.b.vertices[i];
        x.u = u[0] + (u[1] - u[0]) * std::clamp(x.u, 0.0, 1.0);
        x.v = v[0] + (v[1] - v[0]) * std::clamp(x.v, 0.0, 1.0);
    }
}

bool starts(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

// ---------------------------------------------------------------- buildings

void factory(Look &k, bool power) {
    k.mat(0);
    double hallW = k.W * 0.55, hallD = k.D * 0.7;
    k.b.box(-k.W * 0.18, 0, 0, hallW, hallD, k.H * 0.5);
    k.mat(k.mats.size() > 1 ? 1 : 0);
    k.b.roof(-k.W * 0.18, 0, k.H * 0.5, hallW, hallD, k.H * 0.2, false);
    k.mat(1);
    k.b.box(k.W * 0.28, -k.D * 0.15, 0, k.W * 0.3, k.D * 0.45, k.H * 0.35);
    k.mat(2);
    int stacks = power ? 2 : 1;
    for (int i = 0; i < stacks; i++) k.b.cylinder(k.W * (0.25 + 0.15 * i), k.D * 0.25, 0, k.W * 0.06, k.H, 10);
    if (k.mats.size() > 3) {
        k.mat(3);
        k.b.cylinder(-k.W * 0.35, k.D * 0.4, 0, k.W * 0.08, k.H * 0.6, 10);
    }
}

void dock(Look &k) {
    k.mat(0);
    k.b.box(0, 0, -0.3, k.W, k.D, 0.4);
    k.mat(1);
    k.b.box(-k.W * 0.25, -k.D * 0.2, 0.1, k.W * 0.35, k.D * 0.35, k.H * 0.4);
    k.b.roof(-k.W * 0.25, -k.D * 0.2, 0.1 + k.H * 0.4, k.W * 0.35, k.D * 0.35, k.H * 0.15, true);
    k.mat(k.mats.size() - 1);
    // A crane: tower and jib.
    k.b.box(k.W * 0.25, k.D * 0.2, 0.1, 0.15, 0.15, k.H);
    k.b.box(k.W * 0.25, k.D * 0.05, 0.1 + k.H, 0.12, k.D * 0.6, 0.1);
    for (size_t i = 2; i + 1 < k.mats.size(); i++) {
        k.mat(i);
        k.b.box(k.W * 0.1 * double(i), -k.D * 0.35, 0.1, k.W * 0.18, k.D * 0.2, k.H * 0.3);
    }
}

void hall(Look &k) {
    k.mat(0);
    k.b.box(0, 0, 0, k.W * 0.7, k.D * 0.5, k.H * 0.5);
    k.mat(1);
    k.b.roof(0, 0, k.H * 0.5, k.W * 0.7, k.D * 0.5, k.H * 0.2, true);
    k.mat(0);
    k.b.box(0, k.D * 0.05, 0, k.W * 0.15, k.W * 0.15, k.H * 0.9);
    k.mat(1);
    k.b.cone(0, k.D * 0.05, k.H * 0.9, k.W * 0.11, k.H * 0.1, 4);
}

void core(Look &k) {
    k.mat(0);
    k.b.box(0, 0, 0, k.W * 0.8, k.D * 0.8, k.H * 0.4);
    k.b.box(0, 0, k.H * 0.4, k.W * 0.5, k.D * 0.5, k.H * 0.4);
    k.mat(1);
    for (int i = 0; i < 4; i++) k.b.box((i & 1 ? 1 : -1) * k.W * 0.45, (i & 2 ? 1 : -1) * k.D * 0.45, 0, 0.06, 0.06, k.H);
}

void house(Look &k) {
    k.mat(0);
    k.b.box(0, 0, 0, k.W * 0.8, k.D * 0.7, k.H * 0.55);
    k.mat(1);
    k.b.roof(0, 0, k.H * 0.55, k.W * 0.9, k.D * 0.8, k.H * 0.45, (k.rnd.below(2)) != 0);
}

void station(Look &k) {
    k.mat(1);
    k.b.box(0, 0, 0, k.W, k.D, 0.1);
    k.mat(0);
    k.b.box(0, 0, 0.1, k.W * 0.6, k.D * 0.7, k.H * 0.5);
    k.b.roof(0, 0, 0.1 + k.H * 0.5, k.W * 0.7, k.D * 0.8, k.H * 0.3, false);
    if (k.mats.size() > 2) {
        k.mat(2);
        k.b.box(k.W * 0.4, 0, k.H * 0.6, k.W * 0.2, k.D, 0.04);
    }
}

void platform(Look &k) {
    k.mat(1);
    k.b.box(0, k.D * 0.35, 0, k.W, k.D * 0.3, k.H);
}

void arch(Look &k) {
    k.mat(0);
    k.b.box(-k.W * 0.45, 0, 0, 0.06, 0.06, k.H);
    k.b.box(k.W * 0.45, 0, 0, 0.06, 0.06, k.H);
    k.b.box(0, 0, k.H, k.W, 0.1, 0.08);
}

void portal(Look &k) {
    k.mat(0);
    k.b.box(0, 0.45, 0, k.W * 0.2, 0.1, k.H);
    k.b.box(-k.W * 0.4, 0.45, 0, k.W * 0.2, 0.1, k.H);
    k.b.box(k.W * 0.4, 0.45, 0, k.W * 0.2, 0.1, k.H);
    k.b.box(0, 0.45, k.H * 0.75, k.W, 0.1, k.H * 0.25);
}

void turntable(Look &k) {
    k.mat(1);
    k.b.cylinder(0, 0, -0.02, k.W * 0.48, k.H, 24);
    k.mat(0);
    k.b.box(0, 0, k.H, k.W * 0.15, k.D * 0.95, 0.04);
}

void dam(Look &k) {
    // Mesh 0 is the ground the dam stands on; then the wall and its pylons.
    k.mat(0);
    k.b.plate(0, 0, 0.01, k.W, k.D);
    k.mat(1);
    k.b.box(0, 0, 0, k.W * 0.9, 0.4, k.H);
    k.mat(2);
    for (int i = 0; i < 4; i++) k.b.box(-k.W * 0.35 + i * k.W * 0.23, 0.35, 0, 0.2, 0.3, k.H * 1.05);
}

void water(Look &k, int frame) {
    // One frame of the reservoir's surface: a gently moving grid of waves.
    k.b.use("water");
    const int N = 8;
    double phase = 2 * PI * frame / 90.0;
    auto z = [&](int i, int j) { return k.H * 0.5 * std::sin(phase + i * 0.8 + j * 0.5); };
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            double x0 = -k.W / 2 + k.W * i / N, x1 = -k.W / 2 + k.W * (i + 1) / N;
            double y0 = -k.D / 2 + k.D * j / N, y1 = -k.D / 2 + k.D * (j + 1) / N;
            k.b.quad({x0, y0, z(i, j)}, {x1, y0, z(i + 1, j)}, {x1, y1, z(i + 1, j + 1)}, {x0, y1, z(i, j + 1)}, {0, 0, 1},
                     1.0 / N, 1.0 / N);
        }
}

void panel(Look &k) {
    k.mat(0);
    k.b.box(0, 0, 0, 0.05, 0.05, k.H * 0.6);
    double s = 0.3;  // tilt
    MeshVec a{-k.W / 2, -k.D / 2, k.H * 0.6 - s * k.D / 2}, b{k.W / 2, -k.D / 2, k.H * 0.6 - s * k.D / 2};
    MeshVec c{k.W / 2, k.D / 2, k.H * 0.6 + s * k.D / 2}, d{-k.W / 2, k.D / 2, k.H * 0.6 + s * k.D / 2};
    k.b.quad(a, b, c, d, {0, -s, 1});
    k.b.quad(a, d, c, b, {0, s, -1});
}

void mast(Look &k) {
    k.mat(0);
    k.b.cylinder(0, 0, 0, k.W * 0.25, k.H * 0.97, 10);
    k.b.box(-0.08, 0, k.H * 0.93, 0.35, 0.14, 0.14);
}

void blades(Look &k) {
    // Three blades in the plane x = 0 around the hub at the origin, turning about x.
    k.mat(0);
    double r = k.W / 2;
    for (int i = 0; i < 3; i++) {
        double a = 2 * PI * i / 3;
        double ca = std::cos(a), sa = std::sin(a), w = 0.06;
        MeshVec p0{0, -sa * w, ca * w}, p1{0, sa * w, -ca * w};
        MeshVec q0{0, ca * r - sa * w * 0.4, sa * r + ca * w * 0.4}, q1{0, ca * r + sa * w * 0.4, sa * r - ca * w * 0.4};
        k.b.quad(p0, q0, q1, p1, {1, 0, 0});
        k.b.quad(p0, p1, q1, q0, {-1, 0, 0});
    }
    k.b.box(0.05, 0, -0.05, 0.1, 0.1, 0.1);
}

// ---------------------------------------------------------------- small things

void crate(Look &k) {
    k.mat(0);
    k.b.box(0, 0, 0, k.W, k.D, k.H, true);
}

void card(Look &k) {
    k.mat(0);
    k.b.box(0, 0, 0, k.W, k.D, k.H, true);
}

// The title's word mark, in the title's own units: the menu draws it scaled by 24 GUI units
// to the unit with y up, so it spans x 0 .. W and y -D .. 0 (not centred like the world's
// models). Each letter is a few flat slabs on a 4 x 5 grid; u runs across the whole word
// and v down it, so the shine texture sweeps over the word as one.
void logo(Look &k) {
    k.mat(0);
    struct P {
        double x, y;
    };
    typedef std::vector<P> Poly;
    auto rect = [](double x0, double y0, double x1, double y1) { return Poly{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; };
    const std::vector<std::vector<Poly>> letters = {
        // C
        {rect(0, 0, 4, 1), rect(0, 1, 1, 4), rect(0, 4, 4, 5)},
        // A
        {rect(0.6, 0, 3.4, 1), {{0, 1}, {0.6, 0}, {0.6, 1}}, {{3.4, 0}, {4, 1}, {3.4, 1}}, rect(0, 1, 1, 5),
         rect(3, 1, 4, 5), rect(1, 2.5, 3, 3.5)},
        // R
        {rect(0, 0, 3.4, 1), {{3.4, 0}, {4, 0.6}, {4, 2.5}, {3, 2.5}, {3, 1}, {3.4, 1}}, rect(0, 1, 1, 5),
         rect(1, 2.5, 4, 3.5), {{1.9, 3.5}, {3, 3.5}, {4, 5}, {2.9, 5}}},
        // G
        {rect(0, 0, 4, 1), rect(0, 1, 1, 4), rect(0, 4, 4, 5), rect(3, 2.4, 4, 4), rect(2, 2.4, 3, 3.4)},
        // O
        {rect(0, 0, 4, 1), rect(0, 4, 4, 5), rect(0, 1, 1, 4), rect(3, 1, 4, 4)},
        // V
        {{{0, 0}, {1, 0}, {2.5, 5}, {1.5, 5}}, {{3, 0}, {4, 0}, {2.5, 5}, {1.5, 5}}},
        // A
        {rect(0.6, 0, 3.4, 1), {{0, 1}, {0.6, 0}, {0.6, 1}}, {{3.4, 0}, {4, 1}, {3.4, 1}}, rect(0, 1, 1, 5),
         rect(3, 1, 4, 5), rect(1, 2.5, 3, 3.5)},
        // N
        {rect(0, 0, 1, 5), rect(3, 0, 4, 5), {{1, 0}, {1, 1.6}, {3, 5}, {3, 3.4}}},
        // E
        {rect(0, 0, 4, 1), rect(0, 1, 1, 4), rect(0, 4, 4, 5), rect(1, 2, 3, 3)},
    };
    const double n = double(letters.size());
    // Letters four cells wide with one cell between them, five cells high, centred.
    const double cell = std::min(k.W / (5 * n - 1), k.D * 0.9 / 5);
    const double left = (k.W - cell * (5 * n - 1)) / 2, top = (k.D - cell * 5) / 2;
    auto at = [&](size_t letter, P p, double z) {
        return MeshVec{left + (double(letter) * 5 + p.x) * cell, -(top + p.y * cell), z};
    };
    auto uv = [&](const MeshVec &m, double &u, double &v) {
        u = m.x / k.W;
        v = -m.y / k.D;
    };
    auto tri = [&](MeshVec a, MeshVec b, MeshVec c) {
        double ua, va, ub, vb, uc, vc;
        uv(a, ua, va);
        uv(b, ub, vb);
        uv(c, uc, vc);
        k.b.triangle(a, b, c, ua, va, ub, vb, uc, vc);
    };
    for (size_t i = 0; i < letters.size(); i++)
        for (const Poly &poly : letters[i]) {
            // Front and back faces as fans (every slab is convex), then the sides.
            for (size_t j = 1; j + 1 < poly.size(); j++) {
                tri(at(i, poly[0], k.H), at(i, poly[j], k.H), at(i, poly[j + 1], k.H));
                tri(at(i, poly[0], 0), at(i, poly[j + 1], 0), at(i, poly[j], 0));
            }
            for (size_t j = 0; j < poly.size(); j++) {
                const P &a = poly[j], &b = poly[(j + 1) % poly.size()];
                tri(at(i, a, 0), at(i, b, 0), at(i, b, k.H));
                tri(at(i, a, 0), at(i, b, k.H), at(i, a, k.H));
            }
        }
}

void marker(Look &k) {
    k.mat(0);
    k.b.cylinder(0, 0, 0, k.W * 0.12, k.H * 0.65, 8);
    k.b.cylinder(0, 0, k.H * 0.65, k.W * 0.45, k.H * 0.25, 12);
    k.b.cone(0, 0, k.H * 0.9, k.W * 0.45, k.H * 0.1, 12);
}

void containers(Look &k) {
    k.mat(0);
    k.b.box(-k.W * 0.25, 0, 0, k.W * 0.45, k.D * 0.9, k.H * 0.5);
    k.b.box(k.W * 0.25, 0, 0, k.W * 0.45, k.D * 0.9, k.H * 0.5);
    k.b.box(0, 0, k.H * 0.5, k.W * 0.45, k.D * 0.9, k.H * 0.5);
}

void ship(Look &k) {
    k.mat(0);
    double x0 = -k.W / 2, x1 = k.W / 2, y0 = -k.D / 2, y1 = k.D / 2, top = k.H * 0.4, bow = k.W * 0.35;
    k.b.box(-bow / 2, 0, 0, k.W - bow, k.D, top);
    // The bow: a wedge to the east.
    MeshVec tip{x1, 0, top}, tipLow{x1 - bow * 0.3, 0, 0};
    MeshVec ln{x1 - bow, y0, 0}, lt{x1 - bow, y0, top}, rn{x1 - bow, y1, 0}, rt{x1 - bow, y1, top};
    k.b.quad(ln, tipLow, tip, lt, {0.3, -1, 0});
    k.b.quad(tipLow, rn, rt, tip, {0.3, 1, 0});
    k.b.triangle(lt, tip, rt, 0, 0, 1, 0.5, 0, 1);
    (void)x0;
    k.mat(1);
    k.b.box(-k.W * 0.35, 0, top, k.W * 0.15, k.D * 0.7, k.H * 0.5);
}

void star(Look &k, double cx, double cy, double r, double h) {
    k.mat(0);
    std::vector<MeshVec> rim;
    for (int i = 0; i < 10; i++) {
        double a = PI / 2 + PI * i / 5, rr = i % 2 ? r * 0.45 : r;
        rim.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), 0});
    }
    for (int i = 0; i < 10; i++) {
        MeshVec a = rim[size_t(i)], b = rim[size_t((i + 1) % 10)];
        k.b.triangle({cx, cy, h}, a, b, 0.5, 1, 0, 0, 1, 0);
        k.b.triangle({cx, cy, 0}, b, a, 0.5, 1, 0, 0, 1, 0);
    }
}

// The menu's backdrop: an engine shed seen from its open end. Brick walls with tall windows
// and roof trusses over a paved floor; the locomotive's track runs down the middle beside
// a siding that ends at a buffer stop and a low platform with crates and barrels; a gantry
// across the track in front of the engine carries the two lanterns whose glow the menu
// adds. Material 1 (the shed atlas: brick with windows, boards, paving, ballast and
// sleepers, rail steel, earth, timber) dresses everything but the frame, which takes
// material 2. The floor's own material 0 is left out: its texture link, "geep/floor" read
// from the nested record geep, resolves first to the locomotive's texture geep/geep.
void room(Look &k) {
    const double x0 = -k.W / 2, x1 = k.W / 2, y0 = -k.D / 2, y1 = k.D / 2, h = k.H;
    const double WALL[2][2] = {{0.0, 1.0}, {0.005, 0.495}}, BOARDS[2][2] = {{0.01, 0.49}, {0.505, 0.745}},
                 PAVING[2][2] = {{0.51, 0.99}, {0.505, 0.745}}, BALLAST[2][2] = {{0.005, 0.245}, {0.755, 0.995}},
                 STEEL[2][2] = {{0.255, 0.495}, {0.755, 0.995}}, EARTH[2][2] = {{0.505, 0.745}, {0.755, 0.995}},
                 TIMBER[2][2] = {{0.755, 0.995}, {0.755, 0.995}};
    auto cell = [&](size_t n0, const double (&c)[2][2]) { mapOnto(k, n0, c[0], c[1]); };
    const MeshVec up{0, 0, 1};
    // A flat piece of floor, in tiles of one atlas cell each (so the cell repeats).
    auto floorPiece = [&](double ax, double ay, double bx, double by, double z, double tile, const double (&c)[2][2],
                          bool along) {
        for (double y = ay; y < by - 1e-9; y += tile)
            for (double x = ax; x < bx - 1e-9; x += along ? (bx - ax) : tile) {
                double ex = along ? bx : std::min(bx, x + tile), ey = std::min(by, y + tile);
                size_t n0 = k.b.vertices.size();
                k.b.quad({x, y, z}, {ex, y, z}, {ex, ey, z}, {x, ey, z}, up, 1, 1);
                cell(n0, c);
            }
    };
    auto boxIn = [&](double cx, double cy, double z0, double sx, double sy, double sz, const double (&c)[2][2]) {
        size_t n0 = k.b.vertices.size();
        k.b.box(cx, cy, z0, sx, sy, sz);
        cell(n0, c);
    };
    const double track = 0.0, siding = -1.7, platform[2] = {0.9, 2.1};

    // Floor: paving, with earth along the walls, the two track beds and their rails.
    k.mat(1);
    floorPiece(x0, y0, x1, y1, 0, 1.0, EARTH, false);
    floorPiece(platform[1], y0, x1 - 0.5, y1, 0.004, 0.5, PAVING, false);
    floorPiece(siding + 0.45, y0, platform[0], y1, 0.004, 0.5, PAVING, false);
    floorPiece(x0 + 0.5, y0, siding - 0.45, y1, 0.004, 0.5, PAVING, false);
    for (double tx : {track, siding}) {
        floorPiece(tx - 0.45, y0, tx + 0.45, y1, 0.008, 0.5, BALLAST, true);
        for (int side = -1; side <= 1; side += 2) boxIn(tx + side * 0.13, 0, 0.008, 0.035, k.D, 0.03, STEEL);
    }
    // The platform: a low block faced with the paving, crates and barrels on it.
    boxIn((platform[0] + platform[1]) / 2, -0.4, 0, platform[1] - platform[0], k.D - 1.6, 0.22, PAVING);
    // Walls with a window in every bay, the roof boards above.
    const int bays = 4;
    for (int i = 0; i < bays; i++) {
        double a = y0 + k.D * i / bays, b = y0 + k.D * (i + 1) / bays;
        size_t n0 = k.b.vertices.size();
        k.b.quad({x0, a, 0}, {x0, b, 0}, {x0, b, h}, {x0, a, h}, {1, 0, 0}, 1, 1);
        k.b.quad({x1, a, 0}, {x1, b, 0}, {x1, b, h}, {x1, a, h}, {-1, 0, 0}, 1, 1);
        double c = x0 + k.W * i / bays, d = x0 + k.W * (i + 1) / bays;
        k.b.quad({c, y0, 0}, {d, y0, 0}, {d, y0, h}, {c, y0, h}, {0, 1, 0}, 1, 1);
        k.b.quad({c, y1, 0}, {d, y1, 0}, {d, y1, h}, {c, y1, h}, {0, -1, 0}, 1, 1);
        cell(n0, WALL);
    }
    size_t roof = k.b.vertices.size();
    k.b.quad({x0, y0, h}, {x1, y0, h}, {x1, y1, h}, {x0, y1, h}, {0, 0, -1}, 1, 1);
    cell(roof, BOARDS);
    // The frame: pillars between the bays, roof trusses, the buffer stop, crates, the
    // lantern gantry.
    k.mat(2);
    for (int i = 1; i < bays; i++) {
        double y = y0 + k.D * i / bays;
        for (double x : {x0 + 0.1, x1 - 0.1}) k.b.box(x, y, 0, 0.2, 0.2, h, false);
        k.b.box(0, y, h - 0.3, k.W, 0.16, 0.14, true);
        for (int side = -1; side <= 1; side += 2) {
            // Diagonal braces from the pillars up to the tie beam.
            MeshVec a{side * (k.W / 2 - 0.2), y, h - 1.1}, b{side * (k.W / 2 - 1.4), y, h - 0.3};
            double dx = b.x - a.x, dz = b.z - a.z;
            double l = std::sqrt(dx * dx + dz * dz), t = 0.06;
            MeshVec o{-dz / l * t, 0, dx / l * t};
            k.b.quad({a.x - o.x, y - 0.05, a.z - o.z}, {b.x - o.x, y - 0.05, b.z - o.z}, {b.x + o.x, y - 0.05, b.z + o.z},
                     {a.x + o.x, y - 0.05, a.z + o.z}, {0, -1, 0});
            k.b.quad({a.x - o.x, y + 0.05, a.z - o.z}, {b.x - o.x, y + 0.05, b.z - o.z}, {b.x + o.x, y + 0.05, b.z + o.z},
                     {a.x + o.x, y + 0.05, a.z + o.z}, {0, 1, 0});
        }
    }
    // In timber: the buffer stop at the siding's end, crates and barrels on the platform and
    // a stack on the floor by the siding.
    k.mat(1);
    size_t wood = k.b.vertices.size();
    k.b.box(siding, y0 + 0.5, 0, 0.7, 0.12, 0.32, false);
    for (int side = -1; side <= 1; side += 2) k.b.box(siding + side * 0.2, y0 + 0.35, 0, 0.08, 0.3, 0.3, false);
    for (int i = 0; i < 4; i++) {
        double y = y0 + 1.2 + i * 0.9 + k.rnd.range(-0.1, 0.1), s = k.rnd.range(0.22, 0.32);
        k.b.box(platform[0] + 0.5 + k.rnd.range(-0.15, 0.25), y, 0.22, s, s, s, false);
    }
    for (int i = 0; i < 3; i++) k.b.cylinder(platform[1] - 0.3, y0 + 1.6 + i * 0.3, 0.22, 0.12, 0.34, 8, true);
    k.b.box(siding - 0.8, y0 + 1.0, 0, 0.4, 0.4, 0.4, false);
    k.b.box(siding - 0.8, y0 + 1.0, 0.4, 0.3, 0.3, 0.3, false);
    cell(wood, TIMBER);
    k.mat(2);
    // The gantry in front of the engine: two posts, a beam across, and two lanterns hung
    // one above the other on the track's axis.
    const double gy = 2.01;
    for (int side = -1; side <= 1; side += 2) k.b.box(side * 0.75, gy, 0, 0.08, 0.08, 2.1, false);
    k.b.box(0, gy, 2.02, 1.6, 0.09, 0.09, true);
    k.b.box(0, gy, 1.66, 0.015, 0.015, 0.36, false);
    for (double z : {1.61153, 1.82753}) {
        k.b.box(0, gy, z - 0.04, 0.07, 0.07, 0.08, true);
        k.b.cone(0, gy, z + 0.04, 0.06, 0.05, 8);
    }
}

// ---------------------------------------------------------------- rail vehicles

// ---------------------------------------------------------------- trees

// Trees are drawn into the terrain's chunk lists. Each tree model holds its species side by
// side, one primitive list each over vertices of its own, all centred on the origin; the map
// draws one list per tile (chosen from the tile, so groves of one kind form with strays of
// another among them). The grown tree holds four: a ragged pine, a slim fir, a round
// broadleaf crown and a pale-barked birch; the sapling and the dead tree a conifer and a
// broadleaf each, in the same order of kinds (conifers first).
//
// The texture (drawTreeSurface) holds two barks in its left quarter, dark timber left of
// u = 0.12 and pale birch right of it, and the crowns' greens in the rest as three tone bands
// side by side; needles in its lower half of v (shaded foot to sunlit tip), leaves in its
// upper half (shaded underside to lit top).
const double BARK_DARK[2] = {0.02, 0.11}, BARK_PALE[2] = {0.14, 0.23};
const double CROWN_U[2] = {0.29, 0.51}, NEEDLES_V[2] = {0.03, 0.47}, LEAVES_V[2] = {0.53, 0.97};

// A low-poly ball of leaves: a squashed sphere (radius r across, rz up) with smooth normals,
// its texture v running from the shaded underside to the lit top, u round it.
void leafBall(Look &k, double cx, double cy, double cz, double r, double rz, int rings, int segments) {
    size_t first = k.b.vertices.size();
    auto at = [&](int ring, int seg) {
        double phi = PI * ring / rings - PI / 2, th = 2 * PI * seg / segments + 0.37 * ring;
        // A little unevenness, fixed per vertex, so the ball reads as clumps of leaves.
        double bump = 1.0 + 0.08 * std::sin(3.1 * seg + 1.7 * ring);
        return MeshVec{cx + r * bump * std::cos(phi) * std::cos(th), cy + r * bump * std::cos(phi) * std::sin(th),
                       cz + rz * std::sin(phi)};
    };
    for (int i = 0; i < rings; i++)
        for (int j = 0; j < segments; j++) {
            MeshVec a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
            double u0 = double(j) / segments, u1 = double(j + 1) / segments, v0 = double(i) / rings,
                   v1 = double(i + 1) / rings;
            if (i > 0) k.b.triangle(a, b, c, u0, v0, u1, v0, u1, v1);
            if (i + 1 < rings) k.b.triangle(a, c, d, u0, v0, u1, v1, u0, v1);
        }
    for (size_t i = first; i < k.b.vertices.size(); i++) {
        auto &x = k.b.vertices[i];
        double nx = (x.p.x - cx) / r, ny = (x.p.y - cy) / r, nz = (x.p.z - cz) / rz;
        double l = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (l > 0) x.n = {nx / l, ny / l, nz / l};
    }
}

// The ground under a tree is a darker tile of its own (the map shades it), whose straight
// edges would show round a lone trunk: every tree stands in a ring of low shrubs and ferns
// reaching towards the tile's edges, in the foot greens of the crown's band, so that the
// shaded tile reads as undergrowth in the tree's shadow and not as a dark square.
void undergrowth(Look &k, int count, double reach, double size, int segments = 4) {
    size_t first = k.b.vertices.size();
    double turn = k.rnd.range(0, 2 * PI);
    for (int i = 0; i < count; i++) {
        double a = turn + i * 2 * PI / count + k.rnd.range(-0.3, 0.3);
        double d = reach * k.rnd.range(0.55, 1.0), r = size * k.rnd.range(0.7, 1.2);
        k.b.cone(d * std::cos(a), d * std::sin(a), 0, r, r * k.rnd.range(1.1, 1.6), segments);
    }
    mapOnto(k, first, CROWN_U, {0.03, 0.12});
}

// Tiers of needles, each a little off the axis and turned, so that the crown is ragged
// rather than a stack of perfect cones; the lowest tier sweeps out wide and low, as an old
// pine's branches do (spread > 1).
void conifer(Look &k, double trunkR, double trunk, double height, double radius, int tiers, double spread,
             int segments) {
    size_t first = k.b.vertices.size();
    k.b.cylinder(0, 0, 0, trunkR, trunk, 5, false);
    mapOnto(k, first, BARK_DARK, {0.04, 0.96});
    size_t crown = k.b.vertices.size();
    for (int i = 0; i < tiers; i++) {
        double z = trunk * 0.8 + i * (height - trunk) / (tiers + 0.3);
        double r = radius * (1.05 - 0.8 * i / tiers) * (i == 0 ? spread : 1.0);
        double ox = k.rnd.range(-0.02, 0.02), oy = k.rnd.range(-0.02, 0.02);
        k.b.cone(ox, oy, z, r, (height - z) * (i + 1 == tiers ? 1.0 : 0.62), segments);
    }
    mapOnto(k, crown, CROWN_U, NEEDLES_V);
}

// A broadleaf tree: a trunk under a crown of overlapping leaf balls, one large in the middle
// and the others round it.
void broadleaf(Look &k, double trunkR, double trunk, double height, double radius, int balls, bool pale) {
    size_t first = k.b.vertices.size();
    k.b.cylinder(0, 0, 0, trunkR, trunk + (height - trunk) * 0.3, 5, false);
    mapOnto(k, first, pale ? BARK_PALE : BARK_DARK, {0.04, 0.96});
    size_t crown = k.b.vertices.size();
    double cz = trunk + (height - trunk) * 0.5, rz = (height - trunk) * 0.5;
    leafBall(k, 0, 0, cz, radius * 0.8, rz * 0.85, 3, 6);
    for (int i = 1; i < balls; i++) {
        double a = 2 * PI * i / (balls - 1) + k.rnd.range(-0.4, 0.4);
        double d = radius * k.rnd.range(0.35, 0.5), r = radius * k.rnd.range(0.45, 0.6);
        leafBall(k, d * std::cos(a), d * std::sin(a), cz + rz * k.rnd.range(-0.35, 0.2), r, r * 0.85, 3, 5);
    }
    mapOnto(k, crown, CROWN_U, LEAVES_V);
}

void tree(Look &k, const std::string &look) {
    k.mat(0);
    if (look == "deadtree") {
        // A dead pine: a bare pole with a stub of branch and a fallen limb at its foot.
        size_t first = k.b.vertices.size();
        k.b.cylinder(0, 0, 0, k.W * 0.12, k.H, 6, true);
        k.b.box(0, k.W * 0.2, k.H * 0.6, 0.03, k.W * 0.5, 0.03);
        k.b.lyingCylinder(k.W * 0.35, -k.W * 0.2, 0.03, 0.03, k.W * 0.9, 5, true);
        mapOnto(k, first, BARK_DARK, {0.04, 0.96});
        undergrowth(k, 5, 0.34, 0.14, 5);
        // A dead broadleaf: a shorter, split trunk with bare limbs reaching out.
        k.b.split();
        first = k.b.vertices.size();
        k.b.cylinder(0, 0, 0, k.W * 0.14, k.H * 0.55, 6, true);
        for (int i = 0; i < 3; i++) {
            double a = 2 * PI * i / 3 + 0.4;
            k.b.cone(std::cos(a) * k.W * 0.12, std::sin(a) * k.W * 0.12, k.H * 0.45, k.W * 0.06, k.H * 0.45, 5);
        }
        mapOnto(k, first, BARK_DARK, {0.04, 0.96});
        undergrowth(k, 6, 0.34, 0.15);
        return;
    }
    if (look == "sapling") {
        conifer(k, k.W * 0.08, k.H * 0.25, k.H, k.W / 2, 2, 1.0, 8);
        undergrowth(k, 5, 0.34, 0.13);
        k.b.split();
        broadleaf(k, k.W * 0.07, k.H * 0.25, k.H * 0.95, k.W * 0.65, 2, false);
        undergrowth(k, 5, 0.34, 0.13);
        return;
    }
    // The grown tree: pine, fir, broadleaf, birch. Each within 256 vertices, as a chunk's
    // trees share 16-bit indices.
    conifer(k, k.W * 0.08, k.H * 0.18, k.H, k.W / 2, 4, 1.3, 8);
    undergrowth(k, 8, 0.4, 0.17);
    k.b.split();
    conifer(k, k.W * 0.06, k.H * 0.12, k.H * 1.1, k.W * 0.36, 6, 1.1, 7);
    undergrowth(k, 6, 0.34, 0.15);
    k.b.split();
    broadleaf(k, k.W * 0.1, k.H * 0.2, k.H * 0.85, k.W * 0.78, 3, false);
    undergrowth(k, 2, 0.38, 0.17);
    k.b.split();
    broadleaf(k, k.W * 0.06, k.H * 0.28, k.H * 1.0, k.W * 0.52, 2, true);
    undergrowth(k, 5, 0.34, 0.14);
}

}  // namespace

void genLibraryFile(const CatalogueMember &library, const Catalogue &catalogue, const std::string &appDir) {
    std::ostringstream o;
    o << "# Made by the data generator\n";
    for (const auto &mat : catalogueMaterials(library)) {
        const CatalogueMember *tex = catalogueFind(catalogue, "tex", mat.second);
        if (!tex) throw std::runtime_error(library.path + ": no texture " + mat.second);
        GenRandom rnd(genHash("mtl:" + library.path + ":" + mat.first));
        o << "newmtl " << mat.first << "\n";
        o << "Ns " << genNum(100 + rnd.below(300)) << "\n";
        o << "Kd 1 1 1\nKs 0.2 0.2 0.2\nd 1\n";
        // The texture's own file name (tags included) from the root of the texture set.
        std::string file = catalogueFileName(*tex).substr(std::string("textures/").size());
        o << "map_Kd " << file << "\n";
        // Particle pictures are mostly clear: their materials cut by the alpha test.
        if (tex->value("look") == "particle") o << "map_d " << file << "\n";
        o << "\n";
    }
    genWriteText(appDir + "/" + catalogueFileName(library), o.str());
}

void genMeshFile(const CatalogueMember &mesh, const Catalogue &catalogue, const std::string &appDir) {
    const CatalogueMember *library = catalogueFind(catalogue, "mtl", catalogueMeshLibrary(mesh));
    if (!library) throw std::runtime_error(mesh.path + ": no library " + catalogueMeshLibrary(mesh));
    double size[3];
    if (!catalogueSize(mesh.value("size"), size, 3)) throw std::runtime_error(mesh.path + ": bad size");
    MeshBuilder b;
    Look k{b, {}, {}, size[0], size[1], size[2], GenRandom(genHash("mesh:" + mesh.path))};
    for (const auto &mat : catalogueMaterials(*library))
        (starts(mat.first, "RES_") ? k.cargo : k.mats).push_back(mat.first);
    if (k.mats.empty()) throw std::runtime_error(mesh.path + ": the library has only cargo materials");

    const std::string look = mesh.value("look");
    if (genRailMesh(mesh.path, b, k.mats, k.W, k.D, k.H)) {
    } else if (genPlantMesh(mesh.path, b, k.mats, size[0], size[1], size[2], std::stoi(mesh.value("frame", "0")))) {
    } else if (look == "industry") genIndustryMesh(mesh.path, b, k.mats, k.W, k.D, k.H);
    else if (look == "factory") factory(k, false);
    else if (look == "power") factory(k, true);
    else if (look == "dock") dock(k);
    else if (look == "hall" && genHouseMesh(b, mesh.path, k.mats)) {}
    else if (look == "hall") hall(k);
    else if (look == "core") core(k);
    else if (look == "house" && genHouseMesh(b, mesh.path, k.mats)) {}
    else if (look == "house") house(k);
    else if (look == "station") station(k);
    else if (look == "platform") platform(k);
    else if (look == "arch") arch(k);
    else if (look == "portal") portal(k);
    else if (look == "turntable") turntable(k);
    else if (look == "dam") dam(k);
    else if (look == "water") water(k, std::stoi(mesh.value("frame", "0")));
    else if (look == "panel") panel(k);
    else if (look == "mast") mast(k);
    else if (look == "blades") blades(k);
    else if (look == "crate") crate(k);
    else if (look == "card") card(k);
    else if (look == "logo") logo(k);
    else if (look == "marker") marker(k);
    else if (look == "containers") containers(k);
    else if (look == "ship") ship(k);
    else if (look == "star") star(k, 0, 0, k.W / 2, k.H);
    else if (look == "stars")
        for (int i = 0; i < 5; i++) star(k, k.rnd.range(-k.W / 2.5, k.W / 2.5), k.rnd.range(-k.D / 2.5, k.D / 2.5), 0.25, k.H);
    else if (look == "room") room(k);
    else if (genVehicleLook(look)) genVehicle(b, k.mats, k.cargo, k.W, k.D, k.H, look, mesh.path);
    else if (look == "tree" || look == "deadtree" || look == "sapling") tree(k, look);
    else throw std::runtime_error(mesh.path + ": unknown look " + look);

    genWriteText(appDir + "/" + catalogueFileName(mesh), b.ovo(mesh.value("lib")));
}
