// The nine resource sets (declared in the generated src/res/ResourceSets.h) and their
// reflection tables.
#include "src/res/ResourceSets.h"

#include "src/CGVId.h"

struct Armatures bvhs;
struct Fonts fonts;
struct Mtllibs mtllibs;
struct Meshes meshes;
struct Models models;
struct Sounds sounds;
struct Images images;
struct Textures tex;
struct Sprites spr;

#include "src/res/ResourceSets.kiv"
