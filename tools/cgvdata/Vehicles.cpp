#include "tools/cgvdata/Vehicles.h"

#include <cmath>

namespace {

// A region of the vehicle texture, v0 at the top of a wall. The texture's rows from the top:
// windows in a band, plain body paint, a light stripe, the dark chassis colour.
struct Region {
    double u0, v0, u1, v1;
};
constexpr Region WINDOWS = {0.04, 0.15, 0.42, 0.43};
constexpr Region PLAIN = {0.05, 0.45, 0.95, 0.58};
constexpr Region STRIPE = {0.05, 0.63, 0.95, 0.66};
constexpr Region DARK = {0.05, 0.80, 0.95, 0.96};

MeshVec sub(MeshVec a, MeshVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MeshVec cross(MeshVec a, MeshVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(MeshVec a, MeshVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A wall from its bottom edge (bl, br) and top edge (tl, tr), facing outward, showing r
// upright.
void wall(MeshBuilder &b, MeshVec bl, MeshVec br, MeshVec tr, MeshVec tl, MeshVec outward, Region r) {
    if (dot(cross(sub(br, bl), sub(tr, bl)), outward) < 0) {
        b.triangle(bl, tl, tr, r.u0, r.v1, r.u0, r.v0, r.u1, r.v0);
        b.triangle(bl, tr, br, r.u0, r.v1, r.u1, r.v0, r.u1, r.v1);
        return;
    }
    b.triangle(bl, br, tr, r.u0, r.v1, r.u1, r.v1, r.u1, r.v0);
    b.triangle(bl, tr, tl, r.u0, r.v1, r.u1, r.v0, r.u0, r.v0);
}

// A box from the centre of its bottom, its sides (the long ones face x) showing `side`, its
// ends `end` and its top `top`.
void box(MeshBuilder &b, double cx, double cy, double z0, double sx, double sy, double sz, Region side, Region end,
         Region top) {
    double x0 = cx - sx / 2, x1 = cx + sx / 2, y0 = cy - sy / 2, y1 = cy + sy / 2, z1 = z0 + sz;
    wall(b, {x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {-1, 0, 0}, side);
    wall(b, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1, 0, 0}, side);
    wall(b, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0}, end);
    wall(b, {x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {0, 1, 0}, end);
    wall(b, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1}, top);
}

void box(MeshBuilder &b, double cx, double cy, double z0, double sx, double sy, double sz, Region all) {
    box(b, cx, cy, z0, sx, sy, sz, all, all, all);
}

// A straight bar of square section t from p to q (rods, pantograph arms, handrails).
void beam(MeshBuilder &b, MeshVec p, MeshVec q, double t, Region r) {
    MeshVec d = sub(q, p);
    MeshVec up = std::fabs(d.z) > 0.9 * std::sqrt(dot(d, d)) ? MeshVec{1, 0, 0} : MeshVec{0, 0, 1};
    MeshVec s = cross(d, up), u = cross(s, d);
    double ls = std::sqrt(dot(s, s)), lu = std::sqrt(dot(u, u));
    s = {s.x / ls * t / 2, s.y / ls * t / 2, s.z / ls * t / 2};
    u = {u.x / lu * t / 2, u.y / lu * t / 2, u.z / lu * t / 2};
    auto at = [](MeshVec o, MeshVec a, double ka, MeshVec c, double kc) {
        return MeshVec{o.x + a.x * ka + c.x * kc, o.y + a.y * ka + c.y * kc, o.z + a.z * ka + c.z * kc};
    };
    const double k[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; i++) {
        const double *a = k[i], *c = k[(i + 1) % 4];
        MeshVec out = at({0, 0, 0}, s, a[0] + c[0], u, a[1] + c[1]);
        wall(b, at(p, s, a[0], u, a[1]), at(p, s, c[0], u, c[1]), at(q, s, c[0], u, c[1]), at(q, s, a[0], u, a[1]), out, r);
    }
}

// A cylinder along y (axisX: along x) whose side shows the region r and whose ends show e.
void tube(MeshBuilder &b, double cx, double cy, double cz, double radius, double length, int segments, bool axisX,
          Region r, Region e) {
    const double PI = 3.14159265358979323846;
    auto at = [&](double a, double s) -> MeshVec {
        double c = radius * std::cos(a), d = radius * std::sin(a);
        return axisX ? MeshVec{cx + s, cy + c, cz + d} : MeshVec{cx + c, cy + s, cz + d};
    };
    double h = length / 2;
    MeshVec c0 = axisX ? MeshVec{cx - h, cy, cz} : MeshVec{cx, cy - h, cz};
    MeshVec c1 = axisX ? MeshVec{cx + h, cy, cz} : MeshVec{cx, cy + h, cz};
    MeshVec axis = axisX ? MeshVec{1, 0, 0} : MeshVec{0, 1, 0};
    for (int i = 0; i < segments; i++) {
        double a0 = 2 * PI * i / segments, a1 = 2 * PI * (i + 1) / segments, am = (a0 + a1) / 2;
        MeshVec out = axisX ? MeshVec{0, std::cos(am), std::sin(am)} : MeshVec{std::cos(am), 0, std::sin(am)};
        double v0 = r.v0 + (r.v1 - r.v0) * i / segments, v1 = r.v0 + (r.v1 - r.v0) * (i + 1) / segments;
        Region band{r.u0, v0, r.u1, v1};
        wall(b, at(a0, -h), at(a0, h), at(a1, h), at(a1, -h), out, band);
        double um = (e.u0 + e.u1) / 2, vm = (e.v0 + e.v1) / 2;
        for (int end = 0; end < 2; end++) {
            MeshVec c = end ? c1 : c0, p = at(a0, end ? h : -h), q = at(a1, end ? h : -h);
            double face = end ? 1 : -1;
            if (dot(cross(sub(p, c), sub(q, c)), axis) * face < 0) std::swap(p, q);
            b.triangle(c, p, q, um, vm, e.u0, e.v0, e.u1, e.v1);
        }
    }
}

// A body whose cross-section (width sx, height sz above z0) at y0 narrows or lowers to
// (sx1, sz1) at y1: noses, sloped hoods, tender backs. The y0 end is closed when cap0 is set,
// the y1 end when cap1 is.
void taper(MeshBuilder &b, double cx, double y0, double y1, double z0, double sx0, double sz0, double sx1, double sz1,
           Region side, Region top, bool cap0, bool cap1) {
    double a0 = cx - sx0 / 2, b0 = cx + sx0 / 2, a1 = cx - sx1 / 2, b1 = cx + sx1 / 2, t0 = z0 + sz0, t1 = z0 + sz1;
    double dir = y1 > y0 ? 1 : -1;
    wall(b, {a0, y0, z0}, {a1, y1, z0}, {a1, y1, t1}, {a0, y0, t0}, {-1, 0, 0}, side);
    wall(b, {b1, y1, z0}, {b0, y0, z0}, {b0, y0, t0}, {b1, y1, t1}, {1, 0, 0}, side);
    wall(b, {a0, y0, t0}, {a1, y1, t1}, {b1, y1, t1}, {b0, y0, t0}, {0, 0, 1}, top);
    if (cap0) wall(b, {b0, y0, z0}, {a0, y0, z0}, {a0, y0, t0}, {b0, y0, t0}, {0, -dir, 0}, side);
    if (cap1) wall(b, {a1, y1, z0}, {b1, y1, z0}, {b1, y1, t1}, {a1, y1, t1}, {0, dir, 0}, side);
}

struct Vehicle {
    MeshBuilder &b;
    const std::vector<std::string> &mats;
    const std::vector<std::string> &cargo;
    double W, D, H;
    bool composite;
    void body() { b.use(mats[0]); }
    void chassis() { b.use(mats.size() > 1 ? mats[1] : mats[0]); }
};

constexpr double DECK = 0.085;

// A pair of wheels on one axle at y, radius r, with the axle's centre at height r.
void wheels(Vehicle &v, double y, double r) {
    for (int side = -1; side <= 1; side += 2) tube(v.b, side * v.W * 0.33, y, r, r, 0.02, 10, true, DARK, DARK);
}

// A bogie of `axles` wheel pairs centred at y: side frames and wheels.
void bogie(Vehicle &v, double y, int axles, double r = 0.025) {
    double pitch = 2.4 * r, span = pitch * (axles - 1);
    box(v.b, 0, y, r * 0.6, v.W * 0.62, span + 2.2 * r, r * 1.2, DARK);
    for (int a = 0; a < axles; a++) wheels(v, y - span / 2 + a * pitch, r);
}

// The frame with buffers at both ends; the deck's top stands at DECK.
void frame(Vehicle &v, double length, double width = 0.86) {
    v.chassis();
    box(v.b, 0, 0, DECK - 0.03, v.W * width, length, 0.03, DARK);
    for (int end = -1; end <= 1; end += 2) {
        box(v.b, 0, end * length * 0.5, DECK - 0.025, v.W * 0.7, 0.012, 0.02, DARK);
        for (int side = -1; side <= 1; side += 2)
            tube(v.b, side * v.W * 0.3, end * (length * 0.5 + 0.008), DECK - 0.015, 0.008, 0.016, 6, false, DARK, STRIPE);
    }
}

// The common wagon underframe: two bogies of two axles on the long wagons, two single
// axles on the short ones.
void underframe(Vehicle &v) {
    frame(v, v.D * 0.94);
    if (v.D > 0.3) {
        for (int end = -1; end <= 1; end += 2) bogie(v, end * v.D * 0.3, 2);
    } else {
        for (int end = -1; end <= 1; end += 2) {
            box(v.b, 0, end * v.D * 0.28, 0.03, v.W * 0.7, 0.05, 0.025, DARK);
            wheels(v, end * v.D * 0.28, 0.027);
        }
    }
    if (v.composite) {
        // A fish-belly girder under the middle: the light composite wagons' mark.
        taper(v.b, 0, -v.D * 0.2, 0, 0.035, v.W * 0.3, 0.02, v.W * 0.3, 0.02, DARK, DARK, true, false);
        taper(v.b, 0, v.D * 0.2, 0, 0.035, v.W * 0.3, 0.02, v.W * 0.3, 0.02, DARK, DARK, true, false);
    }
}

// Coupled driving wheels with their side rods: n axles from y0 towards +y, radius r.
void drivers(Vehicle &v, double y0, int n, double r, double pitch) {
    v.chassis();
    for (int a = 0; a < n; a++) wheels(v, y0 + a * pitch, r);
    for (int side = -1; side <= 1; side += 2) {
        double x = side * (v.W * 0.33 + 0.014);
        beam(v.b, {x, y0, r * 0.7}, {x, y0 + (n - 1) * pitch, r * 0.7}, 0.008, DARK);
    }
}

// A pantograph standing on the roof at (y, z): base frame, arms and the collector bar.
// The single-arm form leans its one knee towards +y; the older diamond form has two.
void pantograph(Vehicle &v, double y, double z, bool singleArm) {
    v.chassis();
    double h = v.H * 0.2, w = v.W * 0.55;
    box(v.b, 0, y, z, v.W * 0.4, 0.05, 0.008, DARK);
    double top = z + 0.008 + h;
    if (singleArm) {
        MeshVec foot{0, y - 0.025, z + 0.008}, knee{0, y + 0.035, z + 0.008 + h * 0.55}, head{0, y - 0.01, top};
        beam(v.b, foot, knee, 0.007, DARK);
        beam(v.b, knee, head, 0.006, DARK);
    } else {
        for (int s = -1; s <= 1; s += 2) {
            MeshVec foot{0, y + s * 0.025, z + 0.008}, knee{0, y + s * 0.012, z + 0.008 + h * 0.5}, head{0, y, top};
            beam(v.b, foot, knee, 0.006, DARK);
            beam(v.b, knee, head, 0.006, DARK);
        }
    }
    box(v.b, 0, y, top, w, 0.012, 0.006, DARK);
    for (int s = -1; s <= 1; s += 2) box(v.b, s * w / 2, y, top - 0.006, 0.006, 0.012, 0.008, DARK);
}

// A cab with windows all round and a roof: its front at y0, its rear at y1.
void cab(Vehicle &v, double y0, double y1, double height, double width) {
    v.body();
    double y = (y0 + y1) / 2, d = std::fabs(y1 - y0);
    box(v.b, 0, y, DECK, v.W * width, d, height, WINDOWS, WINDOWS, PLAIN);
    v.chassis();
    box(v.b, 0, y, DECK + height, v.W * width + 0.012, d + 0.012, 0.01, DARK);
}

// A hood from y0 to y1 with doors along its sides.
void hood(Vehicle &v, double y0, double y1, double height, double width, bool grille) {
    v.body();
    double y = (y0 + y1) / 2, d = std::fabs(y1 - y0);
    box(v.b, 0, y, DECK, v.W * width, d, height, PLAIN, PLAIN, PLAIN);
    v.chassis();
    int doors = std::max(1, int(d / 0.07));
    for (int side = -1; side <= 1; side += 2)
        for (int i = 0; i < doors; i++)
            box(v.b, side * (v.W * width / 2 + 0.001), y - d / 2 + d * (i + 0.5) / doors, DECK + height * 0.2, 0.003,
                d / doors * 0.7, height * 0.6, DARK);
    if (grille) box(v.b, 0, y, DECK + height, v.W * width * 0.6, d * 0.3, 0.006, DARK);
}

// A streamlined nose: from the full body section at `from` down and in to the tip at `to`.
void nose(Vehicle &v, double from, double to, double height, double width, double tipHeight) {
    v.body();
    double mid = from + (to - from) * 0.55;
    taper(v.b, 0, from, mid, DECK, v.W * width, height, v.W * width * 0.96, height * 0.82, WINDOWS, PLAIN, false, false);
    taper(v.b, 0, mid, to, DECK, v.W * width * 0.96, height * 0.82, v.W * width * 0.7, tipHeight, PLAIN, PLAIN, false,
          true);
    v.chassis();
    // A skirt under the nose.
    taper(v.b, 0, from, to, DECK - 0.045, v.W * 0.9, 0.045, v.W * 0.72, 0.045, DARK, DARK, false, true);
}

// ---------------------------------------------------------------- engines

// Mamut: a heavy steam engine with its tender, which carries the support good.
void mamut(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.96);
    bogie(v, -L * 0.4, 1, 0.022);
    drivers(v, -L * 0.25, 3, 0.04, 0.085);
    bogie(v, L * 0.3, 2, 0.022);
    v.body();
    double r = v.W * 0.3, zb = DECK + r + 0.005;
    // Boiler with smokebox, chimney and dome; the cab behind, the tender at the back.
    tube(v.b, 0, -L * 0.13, zb, r, L * 0.5, 12, false, PLAIN, DARK);
    v.chassis();
    tube(v.b, 0, -L * 0.4, zb, r * 1.04, L * 0.1, 12, false, DARK, DARK);
    v.b.cylinder(0, -L * 0.39, zb + r * 0.8, r * 0.35, r * 1.0, 8, true);
    v.body();
    v.b.cylinder(0, -L * 0.12, zb + r * 0.8, r * 0.4, r * 0.55, 8, true);
    cab(v, L * 0.12, L * 0.25, v.H * 0.72, 0.9);
    v.body();
    box(v.b, 0, L * 0.375, DECK, v.W * 0.86, L * 0.22, v.H * 0.45, PLAIN, PLAIN, PLAIN);
    v.chassis();
    box(v.b, 0, L * 0.36, DECK + v.H * 0.45, v.W * 0.7, L * 0.15, 0.02, DARK);
    // Cylinders at the front.
    for (int side = -1; side <= 1; side += 2)
        tube(v.b, side * v.W * 0.36, -L * 0.3, DECK + 0.005, 0.022, 0.07, 8, false, DARK, DARK);
}

// Skugg: a short, slow, very strong shunter: an off-centre cab, a short hood, three coupled
// axles with rods.
void skugg(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.96);
    drivers(v, -L * 0.3, 3, 0.035, L * 0.3);
    hood(v, -L * 0.46, L * 0.05, v.H * 0.4, 0.62, true);
    cab(v, L * 0.05, L * 0.42, v.H * 0.72, 0.88);
    v.chassis();
    v.b.cylinder(0, -L * 0.25, DECK + v.H * 0.4, 0.016, 0.04, 8, true);
    // Heavy end beams with hazard stripes.
    v.body();
    for (int end = -1; end <= 1; end += 2) box(v.b, 0, end * L * 0.47, DECK - 0.03, v.W * 0.9, 0.02, 0.03, STRIPE);
}

// Dodo: a long double-ended diesel with a full-width body, roof fans and six-wheel bogies.
void dodo(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.96);
    for (int end = -1; end <= 1; end += 2) bogie(v, end * L * 0.32, 3);
    v.body();
    double h = v.H * 0.62;
    box(v.b, 0, 0, DECK, v.W * 0.86, L * 0.66, h, PLAIN, PLAIN, PLAIN);
    for (int end = -1; end <= 1; end += 2) {
        double y0 = end * L * 0.33, y1 = end * L * 0.47;
        taper(v.b, 0, y0, y1, DECK, v.W * 0.86, h, v.W * 0.8, h * 0.72, WINDOWS, PLAIN, false, true);
    }
    v.chassis();
    for (int i = -2; i <= 2; i++) v.b.cylinder(0, i * L * 0.12, DECK + h, 0.03, 0.008, 10, true);
    for (int side = -1; side <= 1; side += 2)
        box(v.b, side * (v.W * 0.43 + 0.001), 0, DECK + h * 0.45, 0.003, L * 0.5, h * 0.3, DARK);
}

// Kobold: a light, narrow hood engine with a low cab near its front.
void kobold(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.9, 0.76);
    for (int end = -1; end <= 1; end += 2) bogie(v, end * L * 0.3, 2, 0.022);
    hood(v, -L * 0.44, -L * 0.3, v.H * 0.38, 0.5, false);
    cab(v, -L * 0.3, -L * 0.1, v.H * 0.62, 0.78);
    hood(v, -L * 0.1, L * 0.44, v.H * 0.42, 0.5, true);
    v.chassis();
    v.b.cylinder(0, L * 0.05, DECK + v.H * 0.42, 0.012, 0.03, 8, true);
    // Handrails along the walkways.
    for (int side = -1; side <= 1; side += 2)
        beam(v.b, {side * v.W * 0.36, -L * 0.44, DECK + 0.04}, {side * v.W * 0.36, L * 0.44, DECK + 0.04}, 0.004, DARK);
}

// Spingaroo: a high-speed diesel power car with a long streamlined nose and a low roof.
void spingaroo(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.9);
    for (int end = -1; end <= 1; end += 2) bogie(v, end * L * 0.28, 2);
    double h = v.H * 0.56;
    v.body();
    box(v.b, 0, L * 0.08, DECK, v.W * 0.86, L * 0.76, h, PLAIN, PLAIN, PLAIN);
    nose(v, -L * 0.3, -L * 0.5, h, 0.86, h * 0.3);
    v.body();
    box(v.b, 0, L * 0.08, DECK + h * 0.45, v.W * 0.87, L * 0.76, h * 0.08, STRIPE);
    v.chassis();
    box(v.b, 0, L * 0.15, DECK + h, v.W * 0.5, L * 0.3, 0.01, DARK);
}

// Hermes: a plain box-cab electric, cabs at both ends and two diamond pantographs.
void hermes(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.96);
    for (int end = -1; end <= 1; end += 2) bogie(v, end * L * 0.3, 2);
    double h = v.H * 0.6;
    v.body();
    box(v.b, 0, 0, DECK, v.W * 0.86, L * 0.62, h, PLAIN, PLAIN, PLAIN);
    for (int end = -1; end <= 1; end += 2) box(v.b, 0, end * L * 0.4, DECK, v.W * 0.86, L * 0.18, h, WINDOWS, WINDOWS, PLAIN);
    v.chassis();
    box(v.b, 0, 0, DECK + h, v.W * 0.6, L * 0.3, 0.015, DARK);
    for (int end = -1; end <= 1; end += 2) pantograph(v, end * L * 0.28, DECK + h, false);
}

// Zlotnik: a slow steeple-cab electric: a tall centre cab under the pantograph, low hoods at
// both ends that hold the support good.
void zlotnik(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.94);
    for (int end = -1; end <= 1; end += 2) bogie(v, end * L * 0.3, 2);
    for (int end = -1; end <= 1; end += 2) {
        double y0 = end * L * 0.14, y1 = end * L * 0.46;
        taper(v.b, 0, y0, y1, DECK, v.W * 0.6, v.H * 0.36, v.W * 0.6, v.H * 0.26, PLAIN, PLAIN, false, true);
    }
    cab(v, -L * 0.14, L * 0.14, v.H * 0.62, 0.86);
    v.body();
    v.b.roof(0, 0, DECK + v.H * 0.62 + 0.01, v.W * 0.88, L * 0.3, 0.03, false);
    pantograph(v, 0, DECK + v.H * 0.62 + 0.04, false);
}

// Emilia: a very long, very strong articulated electric: a centre section with two
// pantographs and long sloping hoods on coupled wheels at both ends.
void emilia(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.96);
    for (int end = -1; end <= 1; end += 2) drivers(v, end > 0 ? L * 0.18 : -L * 0.38, 3, 0.034, 0.09);
    bogie(v, 0, 2, 0.022);
    double h = v.H * 0.6;
    v.body();
    box(v.b, 0, 0, DECK, v.W * 0.86, L * 0.36, h, PLAIN, PLAIN, PLAIN);
    for (int end = -1; end <= 1; end += 2) {
        box(v.b, 0, end * L * 0.16, DECK, v.W * 0.86, L * 0.05, h, WINDOWS, WINDOWS, PLAIN);
        taper(v.b, 0, end * L * 0.185, end * L * 0.48, DECK, v.W * 0.7, h * 0.55, v.W * 0.62, h * 0.34, PLAIN, PLAIN,
              false, true);
    }
    v.chassis();
    for (int end = -1; end <= 1; end += 2) pantograph(v, end * L * 0.08, DECK + h, false);
}

// Cornelius: a featherweight streamlined electric, one cab, one single-arm pantograph.
void cornelius(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.9, 0.8);
    for (int end = -1; end <= 1; end += 2) bogie(v, end * L * 0.28, 2, 0.02);
    double h = v.H * 0.58;
    v.body();
    box(v.b, 0, L * 0.08, DECK, v.W * 0.8, L * 0.76, h, PLAIN, PLAIN, PLAIN);
    nose(v, -L * 0.3, -L * 0.48, h, 0.8, h * 0.45);
    pantograph(v, L * 0.15, DECK + h, true);
}

// Naiseru: a powerful high-speed electric: wedge noses at both ends, a single-arm
// pantograph and a roof fairing.
void naiseru(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.94);
    for (int end = -1; end <= 1; end += 2) bogie(v, end * L * 0.28, 2);
    double h = v.H * 0.6;
    v.body();
    box(v.b, 0, 0, DECK, v.W * 0.88, L * 0.5, h, PLAIN, PLAIN, PLAIN);
    nose(v, -L * 0.25, -L * 0.5, h, 0.88, h * 0.3);
    nose(v, L * 0.25, L * 0.5, h, 0.88, h * 0.3);
    v.body();
    box(v.b, 0, 0, DECK + h * 0.3, v.W * 0.89, L * 0.5, h * 0.08, STRIPE);
    v.chassis();
    box(v.b, 0, L * 0.05, DECK + h, v.W * 0.3, L * 0.3, 0.012, DARK);
    pantograph(v, -L * 0.12, DECK + h, true);
}

// A service truck for the track gangs (the one engine model no vehicle type uses): a small
// cab on a flat bed with a tool chest, on two single axles.
void truke(Vehicle &v) {
    double L = v.D;
    frame(v, L * 0.9);
    for (int end = -1; end <= 1; end += 2) wheels(v, end * L * 0.3, 0.03);
    cab(v, -L * 0.44, -L * 0.14, v.H * 0.6, 0.86);
    v.body();
    box(v.b, 0, L * 0.2, DECK, v.W * 0.7, L * 0.4, v.H * 0.22, PLAIN, PLAIN, PLAIN);
    v.chassis();
    box(v.b, 0, L * 0.2, DECK + v.H * 0.22, v.W * 0.72, L * 0.42, 0.01, DARK);
}

// ---------------------------------------------------------------- carriages

void flatcar(Vehicle &v) {
    underframe(v);
    v.body();
    box(v.b, 0, 0, DECK, v.W * 0.9, v.D * 0.95, 0.02, PLAIN);
    v.chassis();
    if (v.composite) {
        // Low bulkheads at both ends instead of stakes.
        for (int end = -1; end <= 1; end += 2) box(v.b, 0, end * v.D * 0.46, DECK + 0.02, v.W * 0.86, 0.012, v.H * 0.4, DARK);
    } else {
        int stakes = v.D > 0.3 ? 2 : 1;
        for (int side = -1; side <= 1; side += 2)
            for (int i = -stakes; i <= stakes; i++)
                box(v.b, side * v.W * 0.42, i * v.D * 0.4 / stakes, DECK + 0.02, 0.01, 0.01, v.H * 0.35, DARK);
    }
    double z = DECK + 0.02;
    for (const std::string &c : v.cargo) {
        v.b.use(c);
        if (c == "RES_LOGS") {
            for (int i = 0; i < 3; i++)
                v.b.lyingCylinder((i - 1) * v.W * 0.27, 0, z + 0.04, 0.04, v.D * 0.88, 8, false);
            v.b.lyingCylinder(-v.W * 0.135, 0, z + 0.105, 0.04, v.D * 0.86, 8, false);
            v.b.lyingCylinder(v.W * 0.135, 0, z + 0.105, 0.04, v.D * 0.86, 8, false);
        } else if (c == "RES_LUMBER") {
            for (int i = -1; i <= 1; i += 2) box(v.b, 0, i * v.D * 0.22, z, v.W * 0.76, v.D * 0.4, v.H * 0.35, PLAIN);
        } else {
            // Metal: a stack of beams.
            for (int layer = 0; layer < 2; layer++)
                for (int i = -1; i <= 1; i++)
                    box(v.b, i * v.W * 0.24, 0, z + layer * 0.035, v.W * 0.18, v.D * 0.85, 0.03, PLAIN);
        }
    }
}

void hopper(Vehicle &v) {
    underframe(v);
    v.body();
    double h = v.H * 0.55, x = v.W * 0.43, y = v.D * 0.46, t = 0.012;
    if (v.composite) {
        // Smooth walls that lean outwards, no ribs, a top chord round the rim.
        double o = 0.02;
        for (int side = -1; side <= 1; side += 2) {
            double xb = side * x, xt = side * (x + o);
            wall(v.b, {xb, -y, DECK}, {xb, y, DECK}, {xt, y, DECK + h}, {xt, -y, DECK + h}, {double(side), 0, 0}, PLAIN);
            wall(v.b, {xb - side * t, -y, DECK}, {xb - side * t, y, DECK}, {xt - side * t, y, DECK + h},
                 {xt - side * t, -y, DECK + h}, {double(-side), 0, 0}, PLAIN);
        }
        for (int end = -1; end <= 1; end += 2) box(v.b, 0, end * (y - t / 2), DECK, 2 * (x + o), t, h, PLAIN);
        v.chassis();
        for (int side = -1; side <= 1; side += 2) box(v.b, side * (x + o), 0, DECK + h, 0.012, 2 * y, 0.01, DARK);
    } else {
        // Four walls round an open top, ribs outside.
        box(v.b, -x + t / 2, 0, DECK, t, 2 * y, h, PLAIN);
        box(v.b, x - t / 2, 0, DECK, t, 2 * y, h, PLAIN);
        box(v.b, 0, -y + t / 2, DECK, 2 * x, t, h, PLAIN);
        box(v.b, 0, y - t / 2, DECK, 2 * x, t, h, PLAIN);
        v.chassis();
        int ribs = v.D > 0.3 ? 2 : 1;
        for (int side = -1; side <= 1; side += 2)
            for (int i = -ribs; i <= ribs; i++)
                box(v.b, side * (x + 0.003), i * v.D * 0.38 / ribs, DECK, 0.006, 0.012, h, DARK);
        // Discharge chutes under the body.
        for (int i = -ribs + 1; i <= ribs - 1 || i == 0; i++) {
            taper(v.b, 0, i * v.D * 0.2 - 0.03, i * v.D * 0.2 + 0.03, DECK - 0.04, v.W * 0.3, 0.04, v.W * 0.3, 0.04, DARK,
                  DARK, true, true);
            if (ribs == 1) break;
        }
    }
    v.body();
    box(v.b, 0, 0, DECK, 2 * x, 2 * y, 0.01, PLAIN);
    for (const std::string &c : v.cargo) {
        v.b.use(c);
        box(v.b, 0, 0, DECK + 0.01, 2 * x - 2 * t, 2 * y - 2 * t, h * 0.85, PLAIN);
        v.b.roof(0, 0, DECK + 0.01 + h * 0.85, 2 * x - 2 * t, 2 * y - 2 * t, v.H * 0.12, false);
    }
}

void tanker(Vehicle &v) {
    underframe(v);
    v.body();
    double r = v.W * (v.composite ? 0.44 : 0.4), z = DECK + r + 0.005;
    tube(v.b, 0, 0, z, r, v.D * (v.composite ? 0.94 : 0.86), 16, false, PLAIN, PLAIN);
    v.chassis();
    if (v.composite) {
        // A frameless barrel: one wide band round its middle, a walkway on top.
        tube(v.b, 0, 0, z, r * 1.02, v.D * 0.12, 16, false, STRIPE, STRIPE);
        box(v.b, 0, 0, z + r * 0.95, v.W * 0.25, v.D * 0.7, 0.008, DARK);
    } else {
        // Domed ends, a step smaller than the barrel; bands and cradles.
        for (int end = -1; end <= 1; end += 2) tube(v.b, 0, end * v.D * 0.44, z, r * 0.82, 0.03, 16, false, PLAIN, PLAIN);
        for (int end = -1; end <= 1; end += 2) box(v.b, 0, end * v.D * 0.25, DECK, v.W * 0.86, 0.012, r * 0.9, DARK);
        v.b.cylinder(0, 0, z + r - 0.01, r * 0.35, 0.03, 12, true);
    }
    if (v.mats.size() > 2) {
        v.b.use(v.mats[2]);
        for (int side = -1; side <= 1; side += 2)
            box(v.b, side * (r + 0.002), 0, z - r * 0.3, 0.004, v.D * 0.3, r * 0.6, {0, 0, 1, 1});
    }
}

void boxcar(Vehicle &v, bool cold) {
    underframe(v);
    v.body();
    double h = v.H * 0.66;
    box(v.b, 0, 0, DECK, v.W * 0.88, v.D * 0.95, h, PLAIN, PLAIN, PLAIN);
    if (v.composite) {
        // A rounded roof and flush plug doors: no ribs.
        tube(v.b, 0, 0, DECK + h - v.W * 0.2, v.W * 0.44, v.D * 0.95, 12, false, PLAIN, PLAIN);
        v.chassis();
        for (int side = -1; side <= 1; side += 2)
            box(v.b, side * v.W * 0.441, 0, DECK + 0.015, 0.003, std::min(v.D * 0.3, 0.12), h * 0.8, DARK);
    } else {
        v.b.roof(0, 0, DECK + h, v.W * 0.9, v.D * 0.96, v.H * 0.08, false);
        v.chassis();
        // Sliding doors in the middle of both sides, ribs along them.
        int ribs = v.D > 0.3 ? 2 : v.D > 0.2 ? 1 : 0;
        for (int side = -1; side <= 1; side += 2) {
            box(v.b, side * v.W * 0.445, 0, DECK + 0.01, 0.006, std::min(v.D * 0.3, 0.12), h * 0.85, DARK);
            for (int i = -ribs; i <= ribs; i++)
                if (i) box(v.b, side * v.W * 0.443, i * v.D * 0.38 / ribs, DECK, 0.004, 0.008, h, DARK);
        }
    }
    if (cold) {
        // The cooling unit on the front end (on the roof of the composite ones) and a light
        // stripe along the body.
        v.chassis();
        if (v.composite) box(v.b, 0, -v.D * 0.3, DECK + h + v.W * 0.2, v.W * 0.5, v.D * 0.18, 0.03, DARK);
        else box(v.b, 0, -v.D * 0.49, DECK + h * 0.4, v.W * 0.55, 0.03, h * 0.5, DARK);
        v.body();
        box(v.b, 0, 0, DECK + h * 0.55, v.W * 0.89, v.D * 0.951, h * 0.08, STRIPE);
    }
}

}  // namespace

bool genVehicleLook(const std::string &look) {
    return look == "loco" || look == "flatcar" || look == "hopper" || look == "tank" || look == "boxcar";
}

void genVehicle(MeshBuilder &b, const std::vector<std::string> &mats, const std::vector<std::string> &cargo, double W,
                double D, double H, const std::string &look, const std::string &path) {
    auto named = [&](const char *word) { return path.find(word) != std::string::npos; };
    Vehicle v{b, mats, cargo, W, D, H, named("Composite")};
    if (look == "loco") {
        struct Engine {
            const char *name;
            void (*build)(Vehicle &);
        };
        static const Engine engines[] = {{"mamut", mamut},   {"skugg", skugg},     {"dodo", dodo},
                                         {"kobold", kobold}, {"spingaru", spingaroo}, {"hermes", hermes},
                                         {"zlotnik", zlotnik}, {"emilia", emilia}, {"cornelius", cornelius},
                                         {"naiseru", naiseru}, {"truke", truke}};
        for (const Engine &e : engines)
            if (named(e.name)) return e.build(v);
        return truke(v);
    }
    if (look == "flatcar") flatcar(v);
    else if (look == "hopper") hopper(v);
    else if (look == "tank") tanker(v);
    else boxcar(v, named("reefer") || named("refrigerated"));
}
