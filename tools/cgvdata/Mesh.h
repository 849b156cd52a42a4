#pragma once
// The mesh writer and its primitives. A mesh is a set of parts, one per material; each
// part becomes one primitive list of triangles whose primitive group is the material's
// name, over one shared vertex array of layout [v:3 n:3 t0:2]. Coordinates are in tiles:
// x east, y south, z up, the footprint centred on the origin and standing on z = 0.
#include <cstdint>
#include <string>
#include <vector>

struct MeshVec {
    double x, y, z;
};

struct MeshBuilder {
    struct Vertex {
        MeshVec p, n;
        double u, v;
    };
    struct Part {
        std::string material;
        std::vector<uint32_t> indices;
    };
    std::vector<Vertex> vertices;
    std::vector<Part> parts;
    int current = -1;

    // Makes later primitives go to the part of this material (created on first use).
    void use(const std::string &material);
    // Makes later primitives go to a new part of the current material: one model holding
    // several alternative shapes (a forest's species) keeps each in a primitive list of its
    // own, over vertices of its own, for the game to pick one per instance.
    void split();

    void triangle(MeshVec a, MeshVec b, MeshVec c, double ua, double va, double ub, double vb, double uc, double vc);
    // A flat quad a b c d, turned so that it faces `outward`; uv spans [0, us] x [0, vs].
    void quad(MeshVec a, MeshVec b, MeshVec c, MeshVec d, MeshVec outward, double us = 1, double vs = 1);
    // An axis-aligned box from its centre of the bottom face and its size.
    void box(double cx, double cy, double z0, double sx, double sy, double sz, bool bottom = false);
    // A gable roof over the rectangle, its ridge along x (alongX) or y.
    void roof(double cx, double cy, double z0, double sx, double sy, double height, bool alongX);
    // A vertical cylinder (segments sides), capped at the top.
    void cylinder(double cx, double cy, double z0, double radius, double height, int segments, bool top = true);
    // A cylinder lying along y (tanks, logs, wheels along x with alongX).
    void lyingCylinder(double cx, double cy, double cz, double radius, double length, int segments, bool alongX);
    // A cone standing on z0.
    void cone(double cx, double cy, double z0, double radius, double height, int segments);
    // A flat horizontal rectangle facing up at height z.
    void plate(double cx, double cy, double z, double sx, double sy);

    // The OVO text, with the mtllib metadata.
    std::string ovo(const std::string &mtllib) const;
};
