#pragma once
// The models of the port and the power plants: the docks with their cranes and sheds, the
// freighter and its containers, the wind turbine and its blades, the solar panel, the
// geothermal plant, the steam power plant with its cooling towers, the dam wall and the
// frames of its reservoir. Chosen by the mesh's path; each keeps to its structure's
// footprint as the game places it (cranes and the freighter excepted, which reach over the
// water).
#include <string>
#include <vector>

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Mesh.h"

// Builds the mesh of the path into b when it is one of these models, with the library's
// materials in library order and the catalogue size; false for any other path.
bool genPlantMesh(const std::string &path, MeshBuilder &b, const std::vector<std::string> &mats, double W, double D,
                  double H, int frame);

// The surface of a texture of these models by its name: its palette colour, and whether it is
// plain (quay tops, cranes, pipes, concrete: no rows of windows). False for other textures.
bool genPlantSurface(const std::string &name, GenColor *color, bool *plain);
