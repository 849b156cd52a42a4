/*
 * Builds triangle meshes out of primitives and writes them as OVO text. Every primitive ends in
 * triangle, which appends three new vertices sharing one flat normal and pushes their indices onto
 * the current part, so no vertex is shared between triangles. use and split pick the part that
 * later triangles go to, and triangle opens a "default" part if none was picked. ovo then writes
 * one primitive group per distinct material of the non-empty parts, the whole vertex array, and
 * one triangle list per non-empty part.
 */
#include "tools/cgvdata/Mesh.h"

#include <cmath>
#include <sstream>

#include "tools/cgvdata/Gen.h"

namespace {

const double PI = 3.14159265358979323846;

MeshVec sub(MeshVec a, MeshVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MeshVec cross(MeshVec a, MeshVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(MeshVec a, MeshVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero-length vector, as from a degenerate triangle, gets the up normal (0,0,1) instead of a
// division by zero.
MeshVec norm(MeshVec a) {
    double l = std::sqrt(dot(a, a));
    return l > 0 ? MeshVec{a.x / l, a.y / l, a.z / l} : MeshVec{0, 0, 1};
}

}  // namespace

void MeshBuilder::use(const std::string &material) {
    // Linear search that returns to the first part with this name; after split there can be
    // several parts of one material, and use picks the earliest, not the latest.
    for (size_t i = 0; i < parts.size(); i++)
        if (parts[i].material == material) {
            current = int(i);
            return;
        }
    parts.push_back({material, {}});
    current = int(parts.size()) - 1;
}

void MeshBuilder::split() {
    // With no part chosen yet, the new part takes the name "default", matching what triangle would
    // open.
    std::string material = current < 0 ? std::string("default") : parts[size_t(current)].material;
    parts.push_back({material, {}});
    current = int(parts.size()) - 1;
}

void MeshBuilder::triangle(MeshVec a, MeshVec b, MeshVec c, double ua, double va, double ub, double vb, double uc,
                           double vc) {
    if (current < 0) use("default");
    // The face normal follows the winding a b c: a=(0,0,0), b=(1,0,0), c=(0,1,0) gives
    // (1,0,0)x(0,1,0) = (0,0,1).
    MeshVec n = norm(cross(sub(b, a), sub(c, a)));
    // Indices are absolute positions in the one vertex array that all parts share.
    uint32_t base = uint32_t(vertices.size());
    vertices.push_back({a, n, ua, va});
    vertices.push_back({b, n, ub, vb});
    vertices.push_back({c, n, uc, vc});
    auto &idx = parts[size_t(current)].indices;
    idx.push_back(base);
    idx.push_back(base + 1);
    idx.push_back(base + 2);
}

void MeshBuilder::quad(MeshVec a, MeshVec b, MeshVec c, MeshVec d, MeshVec outward, double us, double vs) {
    MeshVec n = cross(sub(b, a), sub(c, a));
    // If the winding a b c faces away from outward, swapping b and d reverses it. For a box's top
    // face, (sx,0,0)x(sx,sy,0) = (0,0,sx*sy), which agrees with (0,0,1), so no swap happens.
    if (dot(n, outward) < 0) {
        std::swap(b, d);
        // Mirror the texture with the winding so the picture is not flipped.
        triangle(a, b, c, 0, 0, 0, vs, us, vs);
        triangle(a, c, d, 0, 0, us, vs, us, 0);
        return;
    }
    triangle(a, b, c, 0, 0, us, 0, us, vs);
    triangle(a, c, d, 0, 0, us, vs, 0, vs);
}

// z0 is the bottom of the box. The bottom face is left out unless asked for, since boxes usually
// stand on something.
void MeshBuilder::box(double cx, double cy, double z0, double sx, double sy, double sz, bool bottom) {
    double x0 = cx - sx / 2, x1 = cx + sx / 2, y0 = cy - sy / 2, y1 = cy + sy / 2, z1 = z0 + sz;
    quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1});
    quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0});
    quad({x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {0, 1, 0});
    quad({x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {-1, 0, 0});
    quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1, 0, 0});
    if (bottom) quad({x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {0, 0, -1});
}

void MeshBuilder::roof(double cx, double cy, double z0, double sx, double sy, double h, bool alongX) {
    double x0 = cx - sx / 2, x1 = cx + sx / 2, y0 = cy - sy / 2, y1 = cy + sy / 2, z1 = z0 + h;
    if (alongX) {
        quad({x0, y0, z0}, {x1, y0, z0}, {x1, cy, z1}, {x0, cy, z1}, {0, -1, 1});
        quad({x1, y1, z0}, {x0, y1, z0}, {x0, cy, z1}, {x1, cy, z1}, {0, 1, 1});
        // Gables go straight to triangle, so their vertex order alone sets which way they face.
        // Here (0,-sy,0)x(0,-sy/2,h) = (-sy*h,0,0) faces out of the x0 end.
        triangle({x0, y1, z0}, {x0, y0, z0}, {x0, cy, z1}, 0, 0, 1, 0, 0.5, 1);
        triangle({x1, y0, z0}, {x1, y1, z0}, {x1, cy, z1}, 0, 0, 1, 0, 0.5, 1);
    } else {
        quad({x1, y0, z0}, {x1, y1, z0}, {cx, y1, z1}, {cx, y0, z1}, {1, 0, 1});
        quad({x0, y1, z0}, {x0, y0, z0}, {cx, y0, z1}, {cx, y1, z1}, {-1, 0, 1});
        triangle({x0, y0, z0}, {x1, y0, z0}, {cx, y0, z1}, 0, 0, 1, 0, 0.5, 1);
        triangle({x1, y1, z0}, {x0, y1, z0}, {cx, y1, z1}, 0, 0, 1, 0, 0.5, 1);
    }
}

// Each side is its own quad whose u always starts at 0 and spans 1/segments. segments <= 0 draws
// nothing. With segments=4, the first side runs from angle 0 to PI/2 and faces PI/4.
void MeshBuilder::cylinder(double cx, double cy, double z0, double r, double h, int segments, bool top) {
    for (int i = 0; i < segments; i++) {
        double a0 = 2 * PI * i / segments, a1 = 2 * PI * (i + 1) / segments;
        MeshVec p0{cx + r * std::cos(a0), cy + r * std::sin(a0), z0}, p1{cx + r * std::cos(a1), cy + r * std::sin(a1), z0};
        MeshVec out{std::cos((a0 + a1) / 2), std::sin((a0 + a1) / 2), 0};
        quad(p0, p1, {p1.x, p1.y, z0 + h}, {p0.x, p0.y, z0 + h}, out, 1.0 / segments, 1);
        // The top cap is a fan from the centre. Its uvs trace a circle of radius 0.5 about
        // (0.5,0.5) in texture space.
        if (top)
            triangle({cx, cy, z0 + h}, {p0.x, p0.y, z0 + h}, {p1.x, p1.y, z0 + h}, 0.5, 0.5,
                     0.5 + 0.5 * std::cos(a0), 0.5 + 0.5 * std::sin(a0), 0.5 + 0.5 * std::cos(a1),
                     0.5 + 0.5 * std::sin(a1));
    }
}

void MeshBuilder::lyingCylinder(double cx, double cy, double cz, double r, double length, int segments, bool alongX) {
    for (int i = 0; i < segments; i++) {
        double a0 = 2 * PI * i / segments, a1 = 2 * PI * (i + 1) / segments;
        auto at = [&](double a, double s) -> MeshVec {
            double c = r * std::cos(a), d = r * std::sin(a);
            return alongX ? MeshVec{cx + s, cy + c, cz + d} : MeshVec{cx + c, cy + s, cz + d};
        };
        double h = length / 2;
        double am = (a0 + a1) / 2;
        MeshVec out = alongX ? MeshVec{0, std::cos(am), std::sin(am)} : MeshVec{std::cos(am), 0, std::sin(am)};
        quad(at(a0, -h), at(a1, -h), at(a1, h), at(a0, h), out, 1, 1.0 / segments);
        MeshVec capA = alongX ? MeshVec{cx - h, cy, cz} : MeshVec{cx, cy - h, cz};
        MeshVec capB = alongX ? MeshVec{cx + h, cy, cz} : MeshVec{cx, cy + h, cz};
        MeshVec axis = alongX ? MeshVec{1, 0, 0} : MeshVec{0, 1, 0};
        // End caps, each turned to face outwards.
        MeshVec a = at(a0, -h), b = at(a1, -h);
        // The winding test turns cap A to face -axis, and the test at the other end turns cap B to
        // face +axis, whatever order at() yields the rim points in.
        if (dot(cross(sub(a, capA), sub(b, capA)), axis) > 0) std::swap(a, b);
        triangle(capA, a, b, 0.5, 0.5, 0.5 + 0.5 * std::cos(a0), 0.5 + 0.5 * std::sin(a0), 0.5 + 0.5 * std::cos(a1),
                 0.5 + 0.5 * std::sin(a1));
        a = at(a0, h);
        b = at(a1, h);
        if (dot(cross(sub(a, capB), sub(b, capB)), axis) < 0) std::swap(a, b);
        triangle(capB, a, b, 0.5, 0.5, 0.5 + 0.5 * std::cos(a0), 0.5 + 0.5 * std::sin(a0), 0.5 + 0.5 * std::cos(a1),
                 0.5 + 0.5 * std::sin(a1));
    }
}

// No base is drawn. u runs i/segments to (i+1)/segments along the rim, with the apex at the middle
// of that span.
void MeshBuilder::cone(double cx, double cy, double z0, double r, double h, int segments) {
    for (int i = 0; i < segments; i++) {
        double a0 = 2 * PI * i / segments, a1 = 2 * PI * (i + 1) / segments;
        MeshVec p0{cx + r * std::cos(a0), cy + r * std::sin(a0), z0}, p1{cx + r * std::cos(a1), cy + r * std::sin(a1), z0};
        triangle(p0, p1, {cx, cy, z0 + h}, double(i) / segments, 0, double(i + 1) / segments, 0,
                 (i + 0.5) / segments, 1);
    }
}

void MeshBuilder::plate(double cx, double cy, double z, double sx, double sy) {
    quad({cx - sx / 2, cy - sy / 2, z}, {cx + sx / 2, cy - sy / 2, z}, {cx + sx / 2, cy + sy / 2, z},
         {cx - sx / 2, cy + sy / 2, z}, {0, 0, 1});
}

std::string MeshBuilder::ovo(const std::string &mtllib) const {
    std::ostringstream o;
    o << "# Made by the data generator\n";
    o << "METADATA 1\nmtllib: " << mtllib << "\n";
    // One primitive group per material; parts of one material share its group.
    std::vector<std::string> groups;
    // Empty parts keep group 0 here, but both loops skip them, so the value is never written.
    std::vector<size_t> groupOf(parts.size(), 0);
    size_t used = 0;
    for (size_t i = 0; i < parts.size(); i++) {
        if (parts[i].indices.empty()) continue;
        // used counts the non-empty parts and so equals the number of TRIANGLES blocks written
        // below.
        used++;
        size_t g = 0;
        while (g < groups.size() && groups[g] != parts[i].material) g++;
        if (g == groups.size()) groups.push_back(parts[i].material);
        groupOf[i] = g;
    }
    o << "PRIMITIVE_GROUPS " << groups.size() << "\n";
    for (const std::string &g : groups) o << g << "\n";
    o << "VERTICES [v:3 n:3 t0:2] " << vertices.size() << "\n";
    for (const Vertex &v : vertices)
        o << genNum(v.p.x) << ' ' << genNum(v.p.y) << ' ' << genNum(v.p.z) << ' ' << genNum(v.n.x) << ' '
          << genNum(v.n.y) << ' ' << genNum(v.n.z) << ' ' << genNum(v.u) << ' ' << genNum(v.v) << "\n";
    o << "PRIMITIVE_LISTS " << used << "\n";
    for (size_t i = 0; i < parts.size(); i++) {
        const Part &p = parts[i];
        if (p.indices.empty()) continue;
        o << "TRIANGLES [" << groupOf[i] << "] " << p.indices.size() << "\n";
        // Stepping by 3 relies on triangle always pushing indices in threes.
        for (size_t k = 0; k < p.indices.size(); k += 3)
            o << p.indices[k] << ' ' << p.indices[k + 1] << ' ' << p.indices[k + 2] << "\n";
    }
    return o.str();
}
