#pragma once
// Rail vehicle models: locomotives (a long hood and a tall windowed cab; a pantograph on
// electric engines, an exhaust stack on combustion ones) and wagons (low bodies on the same
// bogies, open loads in the carried good's material).
#include <string>
#include <vector>

#include "tools/cgvdata/Mesh.h"

// Whether the look is one of the vehicles'.
bool genVehicleLook(const std::string &look);
// Builds the vehicle of the look into b: mats are the library's materials (body first, then
// chassis), cargo its "RES_" materials; W x D x H the size (the length along y).
void genVehicle(MeshBuilder &b, const std::vector<std::string> &mats, const std::vector<std::string> &cargo, double W,
                double D, double H, const std::string &look, const std::string &path);
