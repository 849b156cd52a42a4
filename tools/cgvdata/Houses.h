#pragma once
// The town's houses in the data generator: their models, textures, billboards and palette.
#include <string>
#include <vector>

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Mesh.h"

// Builds the house model of a mesh path "structures/house/house<TYPE>", or the town hall's
// ("structures/townHall"), with the library's materials (walls, roof); false for any other.
bool genHouseMesh(MeshBuilder &b, const std::string &path, const std::vector<std::string> &mats);
// Draws a house texture: the model mask atlas ("structures/house/house<TYPE>"), the billboard
// sheet ("house/<type>", cells frames of cw x ch), the palette ("structures/house/palette") or
// the town hall's walls and roof ("structures/townHall", "structures/townHall2"); false for
// any other texture.
bool genHouseTexture(const std::string &path, const std::string &look, int cw, int ch, int cells, GenImage *out);
