#pragma once
// Rail vehicle models. Every engine has a shape of its own, from its figures: steam with a
// tender, hood and shunting diesels, full-width and streamlined bodies, box-cab, steeple-cab
// and articulated electrics with diamond or single-arm pantographs; length, axles and
// wheel sizes follow weight and power. Wagons stand on two-axle bogies (single axles when
// short); the composite ones are smooth-sided on a fish-belly frame; open loads show in the
// carried good's material.
#include <string>
#include <vector>

#include "tools/cgvdata/Mesh.h"

// Whether the look is one of the vehicles'.
bool genVehicleLook(const std::string &look);
// Builds the vehicle of the look into b: mats are the library's materials (body first, then
// chassis), cargo its "RES_" materials; W x D x H the size (the length along y).
void genVehicle(MeshBuilder &b, const std::vector<std::string> &mats, const std::vector<std::string> &cargo, double W,
                double D, double H, const std::string &look, const std::string &path);
