#pragma once
// The railway structures' meshes and textures: station platforms, end gantries and
// buildings with their canopies, tunnel portals, the turntable, the Train Core and the
// bridge surfaces. Each answers false for a member it does not make.
#include <string>
#include <vector>

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Mesh.h"

// A mesh member (by path) into b, with the library's materials and the member's size.
bool genRailMesh(const std::string &path, MeshBuilder &b, const std::vector<std::string> &materials, double W,
                 double D, double H);
// A texture member (by path) of W x H pixels.
bool genRailTexture(const std::string &path, int W, int H, uint64_t seed, GenImage &out);
