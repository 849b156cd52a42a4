// Railway structures' meshes and textures (see RailArt.h).
#include "tools/cgvdata/RailArt.h"

#include <algorithm>
#include <cmath>

#include "tools/cgvdata/Palette.h"

namespace {

const double PI = 3.14159265358979323846;

struct Parts {
    MeshBuilder &b;
    const std::vector<std::string> &mats;
    // The named material, or the library's first when it has no such one.
    void use(const char *name) {
        for (const std::string &m : mats)
            if (m == name) {
                b.use(m);
                return;
            }
        b.use(mats.front());
    }
};

// ---------------------------------------------------------------- stations

// Platforms on both sides of the track (the track runs along x through the tile's middle),
// with a painted edge along the track.
void platform(Parts &p, double H) {
    p.use("platform");
    for (int side : {-1, 1}) p.b.box(0, side * 0.36, 0, 1.0, 0.28, H);
    p.use("canopy");
    for (int side : {-1, 1}) p.b.box(0, side * 0.215, 0, 1.0, 0.03, H + 0.004);
}

// The gantry at the end of the platforms: two posts, a beam and the name board.
void gantry(Parts &p, double H, bool wooden) {
    p.use("canopy");
    double post = wooden ? 0.07 : 0.05;
    for (int side : {-1, 1}) p.b.box(0.42, side * 0.44, 0, post, post, H);
    p.b.box(0.42, 0, H - 0.08, 0.08, 0.98, 0.08);
    p.use("station");
    p.b.box(0.42, 0, H - 0.3, 0.04, 0.42, 0.16);
    // Lamps hanging over each platform.
    p.use("canopy");
    for (int side : {-1, 1}) p.b.box(0.42, side * 0.3, H - 0.2, 0.05, 0.05, 0.12);
}

// The station building: a house on one platform, a shelter on the other and a canopy over
// the whole tile; the plain kind with a steep timber roof, the high-speed kind with a flat
// glazed roof and a clock tower.
void stationBuilding(Parts &p, double H, bool wooden) {
    const double base = wooden ? 0.12 : 0.15;
    p.use("station");
    p.b.box(0, 0.37, base, 0.72, 0.24, H * 0.38);
    p.b.box(0.18, -0.42, base, 0.36, 0.12, H * 0.26);
    p.use("canopy");
    for (int sx : {-1, 1})
        for (int sy : {-1, 1}) p.b.box(sx * 0.4, sy * 0.24, base, 0.04, 0.04, H * 0.55 - base);
    if (wooden) {
        p.b.roof(0, 0, H * 0.55, 1.0, 1.02, H * 0.28, true);
        p.use("station");
        p.b.box(0.3, 0.37, H * 0.55 + H * 0.05, 0.08, 0.08, H * 0.3);  // the chimney
    } else {
        p.b.box(0, 0, H * 0.55, 1.0, 1.0, 0.05);
        p.use("station");
        p.b.box(-0.25, 0.37, H * 0.55 + 0.05, 0.18, 0.18, H * 0.35);
        p.use("canopy");
        p.b.cone(-0.25, 0.37, H * 0.9 + 0.05, 0.13, H * 0.1, 4);
        p.use("platform");
        // Glass ridge lights along the canopy.
        p.b.box(0, 0, H * 0.55 + 0.05, 0.9, 0.12, 0.04);
    }
}

// ---------------------------------------------------------------- tunnel portal

// The mouth faces +x: a masonry face with a horseshoe opening, a parapet and wing walls
// running back along the cutting; the bore lies towards -x.
void portal(Parts &p, double H) {
    p.use("portal");
    const double face = -0.3, depth = 0.22, open = 0.3, spring = 0.42 * H;
    for (int side : {-1, 1}) p.b.box(face, side * (open + (0.5 - open) / 2), 0, depth, 0.5 - open, 0.92 * H);
    // The arch: voussoir blocks round the half circle over the opening.
    const int n = 9;
    for (int i = 0; i < n; i++) {
        double a0 = PI * i / n, a1 = PI * (i + 1) / n;
        for (double x : {face - depth / 2, face + depth / 2}) {
            MeshVec o0{x, open * std::cos(a0), spring + open * std::sin(a0)};
            MeshVec o1{x, open * std::cos(a1), spring + open * std::sin(a1)};
            MeshVec t0{x, 0.5 * std::cos(a0) * 1.0, 0.92 * H};
            MeshVec t1{x, 0.5 * std::cos(a1) * 1.0, 0.92 * H};
            MeshVec out{x < face ? -1.0 : 1.0, 0, 0};
            p.b.quad(o0, o1, t1, t0, out, 0.5, 0.5);
        }
        // The soffit inside the arch.
        MeshVec a{face - depth / 2, open * std::cos(a0), spring + open * std::sin(a0)};
        MeshVec b{face + depth / 2, open * std::cos(a0), spring + open * std::sin(a0)};
        MeshVec c{face + depth / 2, open * std::cos(a1), spring + open * std::sin(a1)};
        MeshVec d{face - depth / 2, open * std::cos(a1), spring + open * std::sin(a1)};
        double mid = (a0 + a1) / 2;
        p.b.quad(a, b, c, d, {0, -std::cos(mid), -std::sin(mid)}, 0.3, 0.1);
    }
    p.b.box(face, 0, 0.92 * H, depth + 0.06, 1.0, 0.08 * H);
    // Wing walls, low towards the cutting's mouth.
    for (int side : {-1, 1}) {
        p.b.box(face + 0.25, side * 0.47, 0, 0.3, 0.06, 0.6 * H);
        p.b.box(face + 0.55, side * 0.47, 0, 0.3, 0.06, 0.3 * H);
    }
    // The dark back of the bore.
    p.b.box(-0.48, 0, 0, 0.04, 2 * open, spring + open);
}

// ---------------------------------------------------------------- turntable

void turntable(Parts &p, double H) {
    p.use("station");
    p.b.cylinder(0, 0, -0.02, 0.49, H * 0.9, 28);
    p.use("platform");
    p.b.cylinder(0, 0, -0.02, 0.43, H, 28);
    // The bridge across the pit along x with its rails, and the operator's cabin.
    p.use("canopy");
    p.b.box(0, 0, H, 0.97, 0.22, 0.05);
    for (int side : {-1, 1}) p.b.box(0, side * 0.12, H, 0.97, 0.02, 0.09);
    p.use("station");
    for (int side : {-1, 1}) p.b.box(0, side * 0.075, H + 0.05, 0.97, 0.02, 0.015);
    p.b.box(0.36, -0.2, H, 0.14, 0.12, 0.16);
    p.use("canopy");
    p.b.roof(0.36, -0.2, H + 0.16, 0.18, 0.15, 0.05, true);
}

// ---------------------------------------------------------------- the Train Core

// The 4 x 4 base with its track on the border (along y on the first and last rows, along x
// on the middle tiles of the first and last columns): the hall on the inner 2 x 2 tiles with
// solar panels on its roof, the control tower, and catenary masts round the border.
void trainCore(Parts &p, double W, double D, double H) {
    p.use("core");
    p.b.box(0, 0, 0, 1.9, 1.9, H * 0.42);
    p.b.box(0, 0, H * 0.42, 1.96, 1.96, 0.05);
    // Solar panels, tilted to the south.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++) {
            double cx = -0.62 + 0.62 * i, cy = -0.45 + 0.7 * j, z = H * 0.42 + 0.08;
            MeshVec a{cx - 0.26, cy - 0.25, z}, b{cx + 0.26, cy - 0.25, z};
            MeshVec c{cx + 0.26, cy + 0.25, z + 0.14}, d{cx - 0.26, cy + 0.25, z + 0.14};
            p.use("mast");
            p.b.quad(a, b, c, d, {0, -0.5, 1}, 1, 1);
            p.b.quad(a, d, c, b, {0, 0.5, -1}, 1, 1);
        }
    // The control tower with its beacon.
    p.use("core");
    p.b.box(0.62, 0.62, H * 0.42, 0.5, 0.5, H * 0.55);
    p.use("mast");
    p.b.box(0.62, 0.62, H * 0.97, 0.6, 0.6, 0.06);
    p.b.cylinder(0.62, 0.62, H * 0.97 + 0.06, 0.06, 0.12, 8);
    // Gates: a frame over every track stub on the border.
    p.use("mast");
    const double hw = W / 2, hd = D / 2;
    for (int i = 0; i < 4; i++) {
        double c = -1.5 + i;
        for (int side : {-1, 1}) {
            double y = side * (hd - 0.1);
            for (int k : {-1, 1}) p.b.box(c + k * 0.42, y, 0, 0.06, 0.06, H * 0.7);
            p.b.box(c, y, H * 0.7, 0.9, 0.08, 0.06);
        }
    }
    for (int i = 1; i <= 2; i++) {
        double c = -1.5 + i;
        for (int side : {-1, 1}) {
            double x = side * (hw - 0.1);
            for (int k : {-1, 1}) p.b.box(x, c + k * 0.42, 0, 0.06, 0.06, H * 0.7);
            p.b.box(x, c, H * 0.7, 0.08, 0.9, 0.06);
        }
    }
}

// ---------------------------------------------------------------- bridge surfaces

GenColor px(GenColor c, double n) { return genShade(c, 0.82 + 0.3 * n); }

// Bands from the top: the deck (0 to 1/2), the side walls (1/2 to 3/4) and above the deck
// the railings or decorations (3/4 to 1), whose open parts are transparent.
GenImage bridgeSurface(const std::string &path, int W, int H, uint64_t seed) {
    bool steel = path.find("bridge2") != std::string::npos;
    bool planks = path.find("bridge3") != std::string::npos;
    GenImage img(W, H);
    const GenColor stone = palRgb(pal::CONCRETE), timber = palRgb(pal::TIMBER_LIGHT), iron = palRgb(pal::STEEL);
    const GenColor dark = palRgb(pal::STEEL_DARK), brick = genMix(palRgb(pal::BRICK), palRgb(pal::PLASTER), 0.35);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double u = double(x) / W, v = double(y) / H;
            double n = genFractal(double(x) / 16, double(y) / 16, std::max(1, W / 16), 3, seed);
            GenColor c;
            if (planks || v < 0.5) {
                if (steel) {
                    // Concrete deck slabs with joints.
                    c = px(stone, n);
                    if (std::fmod(u * 8, 1.0) < 0.03) c = genShade(c, 0.7);
                } else {
                    // Timber planks across the deck.
                    double plank = std::fmod(u * 16, 1.0);
                    c = px(timber, 0.5 + 0.5 * std::sin((v * 40 + n * 2) * PI) * 0.5);
                    if (plank < 0.08) c = genShade(c, 0.55);
                }
            } else if (v < 0.75) {
                double w = (v - 0.5) * 4;
                if (steel) {
                    // A plate girder with stiffeners and rivet rows.
                    c = px(iron, n);
                    if (std::fmod(u * 8, 1.0) < 0.06) c = genShade(c, 0.75);
                    if (w < 0.06 || w > 0.94) c = genShade(c, 0.65);
                    if ((w < 0.1 || w > 0.9) && std::fmod(u * 64, 1.0) < 0.3) c = genShade(c, 1.25);
                } else {
                    // Masonry in courses, with an arch opening in every tile.
                    double row = std::floor(w * 12), off = std::fmod(row, 2) * 0.5;
                    double bu = std::fmod(u * 16 + off, 1.0), bv = std::fmod(w * 12, 1.0);
                    c = px(brick, n);
                    if (bu < 0.06 || bv < 0.1) c = genShade(c, 0.7);
                    double au = std::fmod(u * 2, 1.0) - 0.5, av = 1.0 - w;
                    double r = std::sqrt(au * au * 4 + std::max(0.0, av - 0.55) * std::max(0.0, av - 0.55) * 9);
                    if (av < 0.82 && r < 0.62 && av > 0.0) c.a = 0;
                }
            } else {
                double w = (v - 0.75) * 4;
                if (steel) {
                    // A lattice railing: top and bottom chords, posts and diagonals.
                    double cu = std::fmod(u * 8, 1.0);
                    bool chord = w < 0.08 || w > 0.92 || (w > 0.46 && w < 0.54);
                    bool post = cu < 0.06;
                    double d1 = std::fabs(cu - w), d2 = std::fabs(cu - (1 - w));
                    bool diagonal = d1 < 0.05 || d2 < 0.05;
                    c = px(chord || post ? dark : iron, n);
                    if (!(chord || post || diagonal)) c.a = 0;
                } else {
                    // From the deck up: a stone parapet with its coping (the low pieces end
                    // there), then a timber truss with posts, braces and a top chord (the
                    // tall pieces).
                    if (w < 0.25) {
                        c = px(stone, n);
                        if (w > 0.2) c = genShade(c, 1.15);
                    } else {
                        double cu = std::fmod(u * 4, 1.0), t = (w - 0.25) / 0.75;
                        bool chord = t > 0.9 || (t > 0.45 && t < 0.52);
                        bool post = cu < 0.07 || cu > 0.93;
                        bool brace = std::fabs(cu - t) < 0.05 || std::fabs(cu - (1 - t)) < 0.05;
                        c = px(palRgb(pal::TIMBER), n);
                        if (!(chord || post || brace)) c.a = 0;
                    }
                }
            }
            img.set(x, y, c);
        }
    return img;
}

// A wall picture for a whole face: base colour with grain, a darker plinth, a cornice, and
// a band of windows (none for masonry and steel).
enum class Wall { Plaster, Boards, Panels, Steel, Masonry };

GenImage wallSurface(Wall kind, int W, int H, uint64_t seed) {
    GenImage img(W, H);
    const GenColor plaster = palRgb(pal::PLASTER), timber = palRgb(pal::TIMBER), concrete = palRgb(pal::CONCRETE);
    const GenColor steel = palRgb(pal::STEEL), glass = genMix(palRgb(pal::SKY), palRgb(pal::SLATE), 0.55);
    const GenColor accent = palRgb(pal::ACCENT_TEAL), stone = genMix(palRgb(pal::ROCK), palRgb(pal::TIMBER_LIGHT), 0.25);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double u = double(x) / W, v = double(y) / H;
            double n = genFractal(double(x) / 16, double(y) / 16, std::max(1, W / 16), 3, seed);
            // A faint vertical gradient, darker at the bottom.
            double shade = 1.05 - 0.15 * v;
            GenColor c;
            switch (kind) {
                case Wall::Plaster:
                    c = px(plaster, n);
                    if (v > 0.82) c = px(palRgb(pal::BRICK), n);
                    if (v < 0.08) c = genShade(px(plaster, n), 0.85);
                    if (v > 0.3 && v < 0.62 && std::fmod(u * 4, 1.0) > 0.15 && std::fmod(u * 4, 1.0) < 0.85)
                        c = px(glass, n * 0.5);
                    break;
                case Wall::Boards:
                    c = px(timber, 0.5 + 0.4 * std::sin((v * 6 + n * 2) * PI));
                    if (std::fmod(u * 10, 1.0) < 0.08) c = genShade(c, 0.6);
                    if (v > 0.3 && v < 0.58 && std::fmod(u * 3, 1.0) > 0.3 && std::fmod(u * 3, 1.0) < 0.7)
                        c = px(glass, n * 0.5);
                    break;
                case Wall::Panels:
                    c = px(concrete, n);
                    if (std::fmod(u * 4, 1.0) < 0.02 || std::fmod(v * 3, 1.0) < 0.02) c = genShade(c, 0.75);
                    if (v > 0.12 && v < 0.2) c = px(accent, n);
                    if (v > 0.3 && v < 0.5 && std::fmod(u * 6, 1.0) > 0.2 && std::fmod(u * 6, 1.0) < 0.8)
                        c = px(glass, n * 0.5);
                    break;
                case Wall::Steel:
                    c = px(steel, n);
                    if (std::fmod(v * 8, 1.0) < 0.04) c = genShade(c, 0.8);
                    break;
                case Wall::Masonry: {
                    double row = std::floor(v * 10), off = std::fmod(row, 2) * 0.5;
                    double bu = std::fmod(u * 6 + off, 1.0), bv = std::fmod(v * 10, 1.0);
                    c = px(stone, n + 0.15 * std::sin(row * 7 + std::floor(u * 6 + off) * 3));
                    if (bu < 0.05 || bv < 0.08) c = genShade(c, 0.65);
                    break;
                }
            }
            img.set(x, y, genShade(c, shade));
        }
    return img;
}

}  // namespace

bool genRailMesh(const std::string &path, MeshBuilder &b, const std::vector<std::string> &materials, double W,
                 double D, double H) {
    if (materials.empty()) return false;
    Parts p{b, materials};
    const std::string name = path.substr(path.rfind('/') + 1);
    bool wooden = name.find("Wooden") != std::string::npos;
    if (name == "trainPlatform" || name == "trainPlatformWooden") platform(p, H);
    else if (name == "trainPlatformArch" || name == "trainPlatformArchWooden") gantry(p, H, wooden);
    else if (name == "trainStation" || name == "trainStationWooden") stationBuilding(p, H, wooden);
    else if (name == "tunnel") portal(p, H);
    else if (name == "turntable") turntable(p, H);
    else if (name == "trainCore") trainCore(p, W, D, H);
    else return false;
    return true;
}

bool genRailTexture(const std::string &path, int W, int H, uint64_t seed, GenImage &out) {
    if (path == "structures/bridge1" || path == "structures/bridge2" || path == "structures/bridge3") {
        out = bridgeSurface(path, W, H, seed);
        return true;
    }
    struct Named {
        const char *path;
        Wall kind;
    };
    static const Named walls[] = {
        {"structures/trainStation", Wall::Plaster}, {"structures/trainStationWooden", Wall::Boards},
        {"structures/trainCore", Wall::Panels},     {"structures/depotCatenary", Wall::Steel},
        {"structures/tunnel", Wall::Masonry},
    };
    for (const Named &w : walls)
        if (path == w.path) {
            out = wallSurface(w.kind, W, H, seed);
            return true;
        }
    return false;
}
