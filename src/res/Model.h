#pragma once
// Models: the meshes of "models" (OVO text files, read by the framework) with the material
// libraries their metadata names ("mtllib: truck.mtl"). Each mesh file becomes a Model:
// its vertices in one GL vertex buffer, the indices of all its primitive lists in one
// index buffer, one material and one display list per primitive list.
//
// The GL objects are made as the model loads when the buffer entry points are loaded
// (glVBOExtInit ran), else on the model's first draw, so the sets also load without a
// window.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/res/Resource.h"

struct OVO;
struct Material;

struct Model {
    OVO *ovo;
    Material **materials;    // one per mesh; null: draw without changing material state
    uint32_t vertexBuffer;   // 0 until made
    uint32_t indexBuffer;
    uint32_t *indexOffsets;  // byte offset of each mesh's indices in indexBuffer
    uint32_t listBase;       // display lists listBase .. listBase + mesh count - 1 (geometry only)
};

// Owns every Mtllib and OVO of the model sets and, through one dispose listener each,
// every Model. No dispose function of its own.
extern Disposable modelOwner;

// Loads the material libraries into mtllibs, then the meshes into meshes and models.
// After textureLoad: materials link to tex members.
void modelLoad();
// Load callback of meshes: parses the file, builds the parallel Model.
void ovoLoad(ResourceLoadRequest *request, void *ovo, const int32_t *identifiers, const char *relativeName,
             const char *filePath);
bool ovoIsLoaded(ResourceLoadRequest *request, void *ovo);
// Finds the model's library and resolves the material of every mesh.
void modelMaterialsLookup(Material **materials, OVO *ovo);
// The material of each mesh from the library: its first primitive group's name; a missing
// one is the default material (reported), a mesh without groups has none.
void modelMaterialsResolve(Material **materials, OVO *ovo, const struct Mtllib *library);

// The model of a mesh member path (as the load callbacks receive it), or null.
Model *modelAt(const int32_t *identifiers);
// Makes the model's GL objects if they do not exist yet (needs the buffer entry points).
void modelUpload(Model *model);

// Binds the model's buffers and points the client arrays of its first mesh's layout.
void modelVBOBegin(Model *model);
// Draws mesh i (nothing for a mesh without indices); between begin and end.
void modelVBODraw(Model *model, uint32_t i);
void modelVBOEnd(Model *model);
// The whole model, each mesh with its material; alpha test and culling are switched back
// afterwards, texturing stays as the last material set it.
void modelVBORender(Model *model);
// The dispose listener on modelOwner (data: the model).
void modelDispose(Listener *key, void *subject, int arg);
