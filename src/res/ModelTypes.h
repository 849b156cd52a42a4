#pragma once
// The element types of the model resource sets: a material library (one per "mtl" file of
// "models") and the drawable model built for each mesh. Their loaders come with the model
// module; the resource-set records embed them.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/LHMap.h"

struct OVO;
struct Material;

// Materials by name; the Disposable's dispose function releases the map and its materials.
struct Mtllib {
    Disposable d;
    LHMap materials;
};

// The parallel of each mesh: its vertices and indices in GL buffers, a material and a
// display list per mesh. Not a Disposable: the model owner holds one dispose listener per
// model.
struct Model {
    OVO *ovo;
    Material **materials;    // one per mesh; null: draw without changing material state
    uint32_t vertexBuffer;
    uint32_t indexBuffer;
    uint32_t *indexOffsets;  // byte offset of each mesh's indices in indexBuffer
    uint32_t listBase;       // display lists listBase .. listBase + mesh count - 1
};
