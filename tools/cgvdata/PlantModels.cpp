// The models of the port and the power plants (see PlantModels.h).
#include "tools/cgvdata/PlantModels.h"

#include "tools/cgvdata/Palette.h"

#include <algorithm>
#include <cmath>

namespace {

const double PI = 3.14159265358979323846;

struct Plant {
    MeshBuilder &b;
    const std::vector<std::string> &mats;
    double W, D, H;
    void mat(size_t i) { b.use(mats[i % mats.size()]); }

    // A round band from radius r0 at z0 to r1 at z1 (a tower section, a hull of a cooling
    // tower), open at both ends.
    void band(double cx, double cy, double z0, double r0, double z1, double r1, int n) {
        for (int i = 0; i < n; i++) {
            double a0 = 2 * PI * i / n, a1 = 2 * PI * (i + 1) / n, am = (a0 + a1) / 2;
            MeshVec p{cx + r0 * std::cos(a0), cy + r0 * std::sin(a0), z0};
            MeshVec q{cx + r0 * std::cos(a1), cy + r0 * std::sin(a1), z0};
            MeshVec s{cx + r1 * std::cos(a1), cy + r1 * std::sin(a1), z1};
            MeshVec t{cx + r1 * std::cos(a0), cy + r1 * std::sin(a0), z1};
            b.quad(p, q, s, t, {std::cos(am), std::sin(am), (r0 - r1) / std::max(z1 - z0, 1e-6)}, 1.0 / n, 1);
        }
    }
    // A flat round cap at height z.
    void disc(double cx, double cy, double z, double r, int n, bool up = true) {
        for (int i = 0; i < n; i++) {
            double a0 = 2 * PI * i / n, a1 = 2 * PI * (i + 1) / n;
            MeshVec c{cx, cy, z}, p{cx + r * std::cos(a0), cy + r * std::sin(a0), z},
                q{cx + r * std::cos(a1), cy + r * std::sin(a1), z};
            if (up) b.triangle(c, p, q, 0.5, 0.5, 0.5 + 0.5 * std::cos(a0), 0.5 + 0.5 * std::sin(a0),
                               0.5 + 0.5 * std::cos(a1), 0.5 + 0.5 * std::sin(a1));
            else b.triangle(c, q, p, 0.5, 0.5, 0.5 + 0.5 * std::cos(a1), 0.5 + 0.5 * std::sin(a1),
                            0.5 + 0.5 * std::cos(a0), 0.5 + 0.5 * std::sin(a0));
        }
    }
};

// ---------------------------------------------------------------- the port

// Dock frame: +x points out to the map edge, the quay's top at z = 0, the sea a quarter
// tile below it. The dock is a basin open to the sea: two side piers and a head quay on the
// land side, the freighter moored between the piers.
const double BASIN = 0.75;  // half the basin's width

void port(Plant &p) {
    p.mat(0);  // quay tops: head quay and the two side piers
    p.b.box(-1.55, 0, -0.45, 0.9, 4.0, 0.45);
    for (double side : {-1.0, 1.0}) p.b.box(0.45, side * (2.0 + BASIN) / 2, -0.45, 3.1, 2.0 - BASIN, 0.45);
    p.mat(1);  // quay walls along the basin, with fender strips
    for (double side : {-1.0, 1.0}) {
        p.b.box(0.45, side * (BASIN + 0.03), -0.6, 3.1, 0.06, 0.55);
        for (int i = 0; i < 5; i++) p.b.box(-0.7 + 0.6 * i, side * (BASIN - 0.01), -0.3, 0.12, 0.04, 0.22);
        p.b.box(1.97, side * (2.0 + BASIN) / 2, -0.6, 0.06, 2.0 - BASIN, 0.55);
    }
    p.b.box(-1.08, 0, -0.6, 0.06, 2 * BASIN, 0.55);
    p.mat(2);  // harbour office at a corner of the head quay
    p.b.box(-1.6, -1.45, 0, 0.7, 0.9, 0.45);
    p.b.roof(-1.6, -1.45, 0.45, 0.8, 1.0, 0.2, false);
    p.mat(3);  // a small shed on the other corner
    p.b.box(-1.6, 1.5, 0, 0.6, 0.8, 0.3);
    p.b.roof(-1.6, 1.5, 0.3, 0.7, 0.9, 0.12, false);
    p.mat(4);  // bollards along the basin
    for (double side : {-1.0, 1.0})
        for (int i = 0; i < 4; i++) p.b.cylinder(-0.5 + 0.75 * i, side * (BASIN + 0.12), 0, 0.04, 0.09, 6);
}

// One quayside crane on a side pier: four legs on rails, the machinery house and a boom
// reaching across the basin.
void crane(Plant &p, double x, double side, double boomZ) {
    double y = side * 1.35;
    for (int i = 0; i < 4; i++) p.b.box(x + ((i & 1) ? 0.3 : -0.3), y + ((i >> 1) ? 0.3 : -0.3), 0, 0.08, 0.08, boomZ);
    p.b.box(x - 0.3, y, boomZ * 0.45, 0.06, 0.66, 0.06);
    p.b.box(x + 0.3, y, boomZ * 0.45, 0.06, 0.66, 0.06);
    p.b.box(x, y + side * 0.1, boomZ, 0.65, 0.7, 0.22);
    p.b.box(x, y - side * 0.85, boomZ + 0.05, 0.12, 1.5, 0.1);  // boom over the basin
    p.b.box(x, y - side * 0.55, boomZ + 0.15, 0.06, 0.06, 0.4);  // apex
    p.b.box(x, y - side * 1.3, boomZ - 0.3, 0.02, 0.02, 0.35);   // the hoist
}

void exportDock(Plant &p) {
    p.mat(0);  // conveyors from the head quay along the piers
    for (double side : {-1.0, 1.0}) p.b.box(0.0, side * 1.75, 0.01, 3.4, 0.18, 0.06);
    p.mat(1);
    crane(p, -0.3, -1.0, 1.05);
    crane(p, 1.1, 1.0, 1.05);
}

void importDock(Plant &p) {
    p.mat(1);  // warehouse on the head quay
    p.b.box(-1.6, 0, 0, 0.75, 1.5, 0.55);
    p.b.roof(-1.6, 0, 0.55, 0.8, 1.6, 0.2, false);
    p.mat(0);  // unloaded containers waiting on the piers
    for (double side : {-1.0, 1.0})
        for (int i = 0; i < 3; i++)
            p.b.box(-0.3 + 0.55 * i, side * 1.55, 0, 0.5, 0.3, 0.2 + 0.12 * ((i + (side > 0)) % 2));
}

// The freighter lies along +x (bow), its keel at z = 0; drawn half a tile below the quay,
// its deck level with the quay tops.
void freighter(Plant &p) {
    double L = p.W, B = std::min(p.D, 2 * BASIN - 0.2), deck = 0.5;
    double x0 = -L / 2, bowStart = L / 2 - 0.7, x1 = L / 2;
    p.mat(0);
    p.b.box((x0 + bowStart) / 2, 0, 0, bowStart - x0, B, deck);
    MeshVec tip{x1, 0, deck}, keel{bowStart + 0.35, 0, 0};
    MeshVec lb{bowStart, -B / 2, 0}, lt{bowStart, -B / 2, deck}, rb{bowStart, B / 2, 0}, rt{bowStart, B / 2, deck};
    p.b.quad(lb, keel, tip, lt, {0.5, -1, 0});
    p.b.quad(keel, rb, rt, tip, {0.5, 1, 0});
    p.b.triangle(lt, tip, rt, 0, 0, 1, 0.5, 0, 1);
    p.b.box(bowStart + 0.15, 0, deck, 0.3, B * 0.8, 0.06);  // forecastle
    p.mat(1);
    p.b.box(x0 + 0.35, 0, deck, 0.5, B * 0.85, 0.42);  // bridge
    p.b.box(x0 + 0.35, 0, deck + 0.42, 0.56, B * 0.95, 0.05);
    p.b.cylinder(x0 + 0.2, 0, deck + 0.42, 0.07, 0.25, 8);  // funnel
}

// Containers stacked on the freighter's deck, between bridge and bow.
void freight(Plant &p) {
    p.mat(0);
    double deck = 0.5;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 2; j++) {
            double h = (i + j) % 3 == 0 ? 0.28 : 0.18;
            p.b.box(-0.75 + 0.52 * i, (j ? 0.2 : -0.2), deck, 0.48, 0.36, h, true);
        }
}

// ---------------------------------------------------------------- wind and sun

// The tower stands on z = 0; the hub sits at (-0.1525, 0, 2.06667), the blades turning
// about the x axis in front of the nacelle.
void turbine(Plant &p) {
    p.mat(0);
    p.b.cylinder(0, 0, 0, 0.14, 0.05, 10);
    p.band(0, 0, 0.05, 0.07, 1.0, 0.055, 10);
    p.band(0, 0, 1.0, 0.055, 2.0, 0.04, 10);
    p.b.box(0.03, 0, 1.98, 0.32, 0.13, 0.14, true);
    // The spinner in front of the nacelle.
    for (int i = 0; i < 8; i++) {
        double a0 = 2 * PI * i / 8, a1 = 2 * PI * (i + 1) / 8;
        MeshVec c{-0.22, 0, 2.06667}, q{-0.13, 0.06 * std::cos(a0), 2.06667 + 0.06 * std::sin(a0)},
            r{-0.13, 0.06 * std::cos(a1), 2.06667 + 0.06 * std::sin(a1)};
        p.b.triangle(c, r, q, 0.5, 1, 0, 0, 1, 0);
    }
}

// Three tapered blades in the plane x = 0 around the origin.
void blades(Plant &p) {
    p.mat(0);
    double r = std::min(p.W, p.H) / 2 * 0.95;
    for (int i = 0; i < 3; i++) {
        double a = 2 * PI * i / 3 + PI / 2, ca = std::cos(a), sa = std::sin(a);
        auto at = [&](double along, double across) { return MeshVec{0, ca * along - sa * across, sa * along + ca * across}; };
        MeshVec p0 = at(0.04, -0.05), p1 = at(0.04, 0.03), m0 = at(r * 0.3, -0.07), m1 = at(r * 0.3, 0.02);
        MeshVec t0 = at(r, -0.015), t1 = at(r, 0.01);
        for (double side : {1.0, -1.0}) {
            MeshVec out{side, 0, 0};
            p.b.quad(p0, m0, m1, p1, out);
            p.b.quad(m0, t0, t1, m1, out);
        }
    }
}

// One panel table on its tile: a tilted panel facing south (+y) on two legs.
void solarPanel(Plant &p) {
    p.mat(0);
    double w = p.W * 0.92, d = p.D * 0.62, lo = 0.12, hi = 0.32;
    MeshVec a{-w / 2, -d / 2, hi}, b{w / 2, -d / 2, hi}, c{w / 2, d / 2, lo}, e{-w / 2, d / 2, lo};
    p.b.quad(a, b, c, e, {0, 0.5, 1});
    p.b.quad(a, e, c, b, {0, -0.5, -1});
    for (double x : {-w * 0.35, w * 0.35}) {
        p.b.box(x, -d * 0.3, 0, 0.04, 0.04, hi - 0.03);
        p.b.box(x, d * 0.3, 0, 0.04, 0.04, lo + 0.01);
    }
}

// ---------------------------------------------------------------- geothermal and steam

// Six vents at x = -0.93 in two groups near the ends; the steam leaves their tops at 0.66.
void geothermal(Plant &p) {
    const double d[6] = {1.63818, -1.44182, 1.54, -1.54, 1.44182, -1.63818};
    p.mat(0);
    p.b.box(0.75, 0, 0, 2.0, 2.6, 0.6);  // turbine hall
    p.b.roof(0.75, 0, 0.6, 2.1, 2.7, 0.25, false);
    p.b.box(-0.55, 0, 0, 0.7, 1.1, 0.42);  // separator house
    p.mat(1);
    for (double y : d) p.b.cylinder(-0.928493, y, 0, 0.045, 0.66, 8);
    for (double side : {-1.0, 1.0}) {
        p.b.box(-0.93, side * 1.54, 0.05, 0.16, 0.4, 0.12);  // wellhead manifold
        p.b.lyingCylinder(-0.4, side * 1.0, 0.2, 0.05, 1.0, 8, false);
        p.b.lyingCylinder(-0.22, side * 0.6, 0.2, 0.05, 0.6, 8, true);
    }
    p.b.lyingCylinder(0.75, -1.55, 0.3, 0.08, 1.6, 10, true);  // condenser pipe along the hall
}

// The turbine hall on the west half, two cooling towers whose mouths at (1, -1) and (1, 1)
// and height 1.5 puff the smoke, and a tall stack.
void steamPlant(Plant &p) {
    p.mat(0);
    p.b.box(-1.0, 0, 0, 1.7, 3.0, 0.7);
    p.b.roof(-1.0, 0, 0.7, 1.8, 3.1, 0.2, false);
    p.b.box(-0.1, -1.2, 0, 0.4, 1.0, 0.45);  // switchyard house
    p.mat(1);
    for (double y : {-1.0, 1.0}) {
        // A cooling tower: wide at the foot, waisted, flaring a little at the mouth.
        p.band(1.0, y, 0, 0.8, 0.75, 0.58, 14);
        p.band(1.0, y, 0.75, 0.58, 1.2, 0.52, 14);
        p.band(1.0, y, 1.2, 0.52, 1.5, 0.56, 14);
        p.disc(1.0, y, 0.02, 0.8, 14, false);
    }
    p.b.cylinder(-1.6, -1.5, 0, 0.1, 2.4, 10);
}

// ---------------------------------------------------------------- the dam

// Sea side +x, mountain side -x; z = 0 is the sea level - 1 and the heights reach z = 1.5
// (sea level + 5). Mesh 0 is the ground between the wall's abutments.
void damWall(Plant &p) {
    p.mat(0);
    p.b.plate(1.5, 0, 0.01, 3.0, 6.0);
    p.mat(1);
    // The wall across the valley, an arch bowed towards the reservoir, thick at the foot.
    const int N = 12;
    auto bow = [&](double y) { return 0.35 + 0.25 * (1 - (y / 3) * (y / 3)); };
    for (int i = 0; i < N; i++) {
        double y0 = -3 + 6.0 * i / N, y1 = -3 + 6.0 * (i + 1) / N;
        double f0 = bow(y0), f1 = bow(y1);
        MeshVec b0{f0 + 0.25, y0, 0}, b1{f1 + 0.25, y1, 0}, t0{f0, y0, 1.55}, t1{f1, y1, 1.55};
        MeshVec c0{f0 - 0.15, y0, 1.55}, c1{f1 - 0.15, y1, 1.55}, u0{f0 - 0.2, y0, 0}, u1{f1 - 0.2, y1, 0};
        p.b.quad(b0, b1, t1, t0, {1, 0, 0.15}, 1, 1);     // downstream face
        p.b.quad(t0, t1, c1, c0, {0, 0, 1}, 1, 0.1);      // crest road
        p.b.quad(u1, u0, c0, c1, {-1, 0, 0.03}, 1, 1);    // upstream face
    }
    p.mat(2);
    // Powerhouse at the foot and the penstocks down the face, a pylon line leaving it.
    p.b.box(1.25, 0, 0, 0.6, 2.2, 0.4);
    p.b.roof(1.25, 0, 0.4, 0.7, 2.3, 0.15, false);
    for (double y : {-0.7, 0.0, 0.7}) p.b.box(0.85, y, 0.3, 0.35, 0.1, 0.9);
    for (double y : {-2.4, 2.4}) {
        p.b.box(2.3, y, 0, 0.06, 0.06, 0.9);
        p.b.box(2.3, y, 0.85, 0.06, 0.5, 0.04);
    }
}

// One frame of the reservoir behind the wall: a gentle swell that repeats every 45 frames.
void reservoir(Plant &p, int frame) {
    p.mat(3);
    const int NX = 6, NY = 10;
    double phase = 2 * PI * (frame % 45) / 45.0, x0 = -3.0, x1 = 0.5, z = 1.35;
    auto h = [&](int i, int j) { return z + 0.02 * std::sin(phase + i * 1.1 + j * 0.7); };
    for (int j = 0; j < NY; j++)
        for (int i = 0; i < NX; i++) {
            double xa = x0 + (x1 - x0) * i / NX, xb = x0 + (x1 - x0) * (i + 1) / NX;
            double ya = -3 + 6.0 * j / NY, yb = -3 + 6.0 * (j + 1) / NY;
            p.b.quad({xa, ya, h(i, j)}, {xb, ya, h(i + 1, j)}, {xb, yb, h(i + 1, j + 1)}, {xa, yb, h(i, j + 1)},
                     {0, 0, 1}, 1.0 / NX, 1.0 / NY);
        }
}

}  // namespace

bool genPlantMesh(const std::string &path, MeshBuilder &b, const std::vector<std::string> &mats, double W, double D,
                  double H, int frame) {
    Plant p{b, mats, W, D, H};
    if (path == "structures/port") port(p);
    else if (path == "structures/export") exportDock(p);
    else if (path == "structures/import") importDock(p);
    else if (path == "freighter") freighter(p);
    else if (path == "freight") freight(p);
    else if (path == "structures/windTurbine") turbine(p);
    else if (path == "structures/windTurbineBlades") blades(p);
    else if (path == "structures/solarFarm") solarPanel(p);
    else if (path == "structures/geothermalPowerPlant") geothermal(p);
    else if (path == "structures/powerPlant") steamPlant(p);
    else if (path == "structures/dam/dam") damWall(p);
    else if (path.rfind("structures/dam/water_", 0) == 0) reservoir(p, frame);
    else return false;
    return true;
}

bool genPlantSurface(const std::string &name, GenColor *color, bool *plain) {
    struct Surface {
        const char *name;
        uint32_t rgb;
        bool plain;
    };
    // Industry greys with one accent each: crane orange at the port, a green trim at the
    // geothermal plant, brick at the steam plant.
    static const Surface surfaces[] = {
        {"portPierTop", pal::CONCRETE, true},      {"portPierWall", pal::STEEL_DARK, true},
        {"portCrane", pal::ACCENT_ORANGE, true},   {"portGarageA", pal::BRICK, false},
        {"portGarageB", pal::PLASTER, false},      {"portGarageC", pal::SLATE, false},
        {"geothermal", 0x8E9A8A, false},           {"geothermalB", pal::STEEL, true},
        {"powerPlant", pal::BRICK, false},         {"powerPlant2", pal::KERB, true},
        {"damFace", pal::CONCRETE, true},          {"concrete", pal::CONCRETE, true},
    };
    for (const Surface &s : surfaces)
        if (name == s.name) {
            *color = palRgb(s.rgb);
            *plain = s.plain;
            return true;
        }
    return false;
}
