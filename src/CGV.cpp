// The game's declaration registry and identifier enumeration (generated from src/CGV.kivlist).
#include "src/CGVId.h"

#include "src/CGV.kiv"
