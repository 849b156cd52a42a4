#pragma once
// STAND-INS for the parts of the game that do not exist yet: the map's check for the Train
// Core.
//
// Each stand-in keeps just enough state for the game shell to start, show an empty game
// screen, step, save and load. Every name here begins with "standin" (functions) or
// "Standin" (records) so that the real modules can land beside them without clashing; each
// later module replaces its stand-in and deletes it from this file. The save sections
// written here are placeholders in the right order of the save container; their inner
// formats belong to the real modules.
#include <cstdint>

#include "Vorn/src/Disposable.h"

// ---------------------------------------------------------------- map neighbours

struct CGVMap;
struct CGVStructure;

// Whether a loaded map must hold the Train Core once the clock runs: not until the games the
// tests and fuzz seeds save carry one.
bool standinMapRequiresTrainCore();
