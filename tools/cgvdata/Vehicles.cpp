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

struct Vehicle {
    MeshBuilder &b;
    const std::vector<std::string> &mats;
    const std::vector<std::string> &cargo;
    double W, D, H;
    void body() { b.use(mats[0]); }
    void chassis() { b.use(mats.size() > 1 ? mats[1] : mats[0]); }
};

// The frame, buffers and two bogies with their wheels; the deck stands at z = 0.085.
void underframe(Vehicle &v) {
    v.chassis();
    box(v.b, 0, 0, 0.055, v.W * 0.86, v.D * 0.94, 0.03, DARK);
    for (int end = -1; end <= 1; end += 2) {
        box(v.b, 0, end * v.D * 0.485, 0.06, v.W * 0.7, v.D * 0.03, 0.02, DARK);
        double y = end * v.D * 0.3;
        box(v.b, 0, y, 0.02, v.W * 0.62, std::min(v.D * 0.28, 0.13), 0.035, DARK);
        for (int axle = -1; axle <= 1; axle += 2)
            for (int side = -1; side <= 1; side += 2)
                v.b.lyingCylinder(side * v.W * 0.33, y + axle * std::min(v.D * 0.07, 0.035), 0.025, 0.025, 0.02, 8,
                                  true);
    }
}

constexpr double DECK = 0.085;

void locomotive(Vehicle &v, bool electric) {
    underframe(v);
    double hoodH = v.H * 0.46, cabH = v.H * 0.7;
    // The cab at the front (-y) with its windows, the long hood behind it.
    v.body();
    box(v.b, 0, v.D * 0.14, DECK, v.W * 0.64, v.D * 0.6, hoodH, PLAIN, PLAIN, PLAIN);
    box(v.b, 0, v.D * 0.14, DECK, v.W * 0.66, v.D * 0.61, hoodH * 0.12, STRIPE);
    box(v.b, 0, -v.D * 0.3, DECK, v.W * 0.84, v.D * 0.26, cabH, WINDOWS, WINDOWS, PLAIN);
    v.chassis();
    box(v.b, 0, -v.D * 0.3, DECK + cabH, v.W * 0.9, v.D * 0.29, 0.012, DARK);
    // Hood doors along both sides.
    for (int side = -1; side <= 1; side += 2)
        for (int i = 0; i < 3; i++)
            box(v.b, side * v.W * 0.322, v.D * (-0.06 + 0.2 * i), DECK + hoodH * 0.2, 0.004, v.D * 0.12, hoodH * 0.6,
                DARK);
    if (electric) {
        // A pantograph on the hood: base, two arms and the collector bar.
        double z = DECK + hoodH, y = v.D * 0.18;
        box(v.b, 0, y, z, v.W * 0.4, v.D * 0.14, 0.01, DARK);
        box(v.b, 0, y - v.D * 0.04, z + 0.01, 0.008, 0.008, v.H * 0.22, DARK);
        box(v.b, 0, y + v.D * 0.04, z + 0.01, 0.008, 0.008, v.H * 0.22, DARK);
        box(v.b, 0, y, z + 0.01 + v.H * 0.22, v.W * 0.55, 0.012, 0.008, DARK);
    } else {
        // Exhaust stack and a radiator grille at the rear.
        v.b.cylinder(0, v.D * 0.05, DECK + hoodH, 0.018, 0.045, 8, true);
        box(v.b, 0, v.D * 0.44, DECK + hoodH * 0.3, v.W * 0.5, 0.004, hoodH * 0.5, DARK);
    }
}

void flatcar(Vehicle &v) {
    underframe(v);
    v.body();
    box(v.b, 0, 0, DECK, v.W * 0.9, v.D * 0.95, 0.02, PLAIN);
    v.chassis();
    for (int side = -1; side <= 1; side += 2)
        for (int i = -2; i <= 2; i++)
            box(v.b, side * v.W * 0.42, i * v.D * 0.2, DECK + 0.02, 0.01, 0.01, v.H * 0.35, DARK);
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
    // Four walls round an open top, sloping chutes below.
    box(v.b, -x + t / 2, 0, DECK, t, 2 * y, h, PLAIN);
    box(v.b, x - t / 2, 0, DECK, t, 2 * y, h, PLAIN);
    box(v.b, 0, -y + t / 2, DECK, 2 * x, t, h, PLAIN);
    box(v.b, 0, y - t / 2, DECK, 2 * x, t, h, PLAIN);
    box(v.b, 0, 0, DECK, 2 * x, 2 * y, 0.01, PLAIN);
    v.chassis();
    for (int side = -1; side <= 1; side += 2)
        for (int i = -2; i <= 2; i++) box(v.b, side * (x + 0.003), i * v.D * 0.19, DECK, 0.006, 0.012, h, DARK);
    for (const std::string &c : v.cargo) {
        v.b.use(c);
        box(v.b, 0, 0, DECK + 0.01, 2 * x - 2 * t, 2 * y - 2 * t, h * 0.85, PLAIN);
        v.b.roof(0, 0, DECK + 0.01 + h * 0.85, 2 * x - 2 * t, 2 * y - 2 * t, v.H * 0.12, false);
    }
}

void tanker(Vehicle &v) {
    underframe(v);
    v.body();
    double r = v.W * 0.4, z = DECK + r + 0.005;
    v.b.lyingCylinder(0, 0, z, r, v.D * 0.9, 16, false);
    for (int end = -1; end <= 1; end += 2) {
        // Domed ends, a step lower than the barrel.
        v.b.lyingCylinder(0, end * v.D * 0.46, z, r * 0.8, 0.02, 16, false);
    }
    v.chassis();
    v.b.cylinder(0, 0, z + r - 0.01, r * 0.35, 0.03, 12, true);
    for (int end = -1; end <= 1; end += 2) box(v.b, 0, end * v.D * 0.25, DECK, v.W * 0.86, 0.012, r * 0.9, DARK);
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
    v.b.roof(0, 0, DECK + h, v.W * 0.9, v.D * 0.96, v.H * 0.08, false);
    v.chassis();
    // Sliding doors in the middle of both sides, ribs along them.
    for (int side = -1; side <= 1; side += 2) {
        box(v.b, side * v.W * 0.445, 0, DECK + 0.01, 0.006, std::min(v.D * 0.3, 0.12), h * 0.85, DARK);
        for (int i = -2; i <= 2; i++)
            if (i) box(v.b, side * v.W * 0.443, i * v.D * 0.19, DECK, 0.004, 0.008, h, DARK);
    }
    if (cold) {
        // The cooling unit on the front end and a light stripe along the body.
        box(v.b, 0, -v.D * 0.49, DECK + h * 0.4, v.W * 0.55, 0.03, h * 0.5, DARK);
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
    Vehicle v{b, mats, cargo, W, D, H};
    auto named = [&](const char *word) { return path.find(word) != std::string::npos; };
    if (look == "loco") {
        bool electric = named("hermes") || named("zlotnik") || named("emilia") || named("cornelius") || named("naiseru");
        locomotive(v, electric);
    } else if (look == "flatcar") {
        flatcar(v);
    } else if (look == "hopper") {
        hopper(v);
    } else if (look == "tank") {
        tanker(v);
    } else {
        boxcar(v, named("reefer") || named("refrigerated"));
    }
}
