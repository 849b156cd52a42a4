#pragma once
// The models of the producing industries, the mines, the refinery, the logging camp, the
// farm and the oil derricks: each kind's own silhouette built from primitives, its faces
// coloured from a swatch atlas of the palette with one accent per kind.
#include <string>
#include <vector>

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Mesh.h"

// Whether the texture member is one of these kinds' swatch atlases, and the atlas itself:
// 4 x 4 swatches, each a faint vertical gradient (darker at v = 0, the foot of a wall) with
// a little noise. Swatch c + 4 r covers u in [c/4, (c+1)/4] and v in [r/4, (r+1)/4].
bool genIsSwatchAtlas(const std::string &path);
GenImage genSwatchAtlas(const std::string &path, int width, int height, uint64_t seed);

// Builds the mesh of the member path (catalogue look "industry") into b with the library's
// materials in library order; W and D are the footprint. Raises std::runtime_error for a
// path it has no model for or a library with too few materials.
void genIndustryMesh(const std::string &path, MeshBuilder &b, const std::vector<std::string> &mats, double W,
                     double D, double H);
