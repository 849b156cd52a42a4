#pragma once
// Material libraries: the "mtl" files beside the meshes of "models" (a subset of the
// Wavefront material format), and the fixed-function GL state a material asks for when a
// mesh is drawn. A material is a diffuse texture (a member of tex), an alpha test switch,
// a double-sided switch and the colours of the one drawing path that uses them.
//
// Accepted lines (keywords at the very start of a line; '#' starts a comment):
//     newmtl <name>          a new material; a name ending in ".ds" is double-sided
//     map_Kd <path>          the diffuse texture: a member path of tex, each component cut
//                            at its first '.' (wood/planks.mip.png: tex.wood.planks),
//                            looked up beside the library's directory, then from the root
//     Kd <r> <g> <b>         diffuse colour         Ks <r> <g> <b>   specular colour
//     d <opacity>            Ns <exponent 0..1000>
//     map_d ...              alpha test on          map_Ks...        specular map flag
// Format faults are reported on the error stream and the line is skipped; only an
// unreadable file or memory exhaustion stops a load.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/LHMap.h"
#include "Vorn/src/res/Resource.h"

struct Tex;

struct Material {
    Tex *diffuseMap;      // a member of tex, or null
    uint8_t alphaTest;
    uint8_t doubleSided;
    uint8_t specularMap;  // read by nothing here
    float diffuse[4];     // red, green, blue, opacity
    float specular[4];
    float shininess;      // GL exponent 0..128
};

// Materials by name (copied keys); releasing the map frees the materials.
struct Mtllib {
    Disposable d;  // named after the file's path relative to "models"; dispose: mtllibDispose
    LHMap materials;
};

// What mtlApply has left switched in GL, for one draw. Zeroed before the first use: a zeroed
// state assumes alpha test off and culling on.
struct MtlState {
    Tex *boundTexture;     // null: texturing off
    uint8_t alphaTest;     // GL_ALPHA_TEST on
    uint8_t cullDisabled;  // GL_CULL_FACE off
    uint32_t valid;        // 0 until the first mtlApply
};

// The material of a mesh whose library lacks its material: untextured, opaque white,
// culled, shininess 96.
extern const Material mtlDefault;

// Parses one file into library (uninitialised here). identifiers: the library's own member
// path in mtllibs (0-terminated), the anchor of its texture links; relativeName: its path
// relative to "models"; filePath: the file to read (named in the messages).
void mtllibInit(Mtllib *library, const int32_t *identifiers, const char *relativeName, const char *filePath);
// The load callback of mtllibs: mtllibInit, then the library is bound to modelOwner.
void mtllibLoad(ResourceLoadRequest *request, void *library, const int32_t *identifiers, const char *relativeName,
                const char *filePath);
bool mtllibIsLoaded(ResourceLoadRequest *request, void *library);
void mtllibDispose(Disposable *library);
// The material named name, or null.
Material *mtllibGet(const Mtllib *library, const char *name);

// Makes GL match the material, changing only what differs from state; updates state.
void mtlApply(const Material *material, MtlState *state);
// Switches back what state records: alpha test off, culling on. Texturing and the record
// stay as they are.
void mtlReset(const MtlState *state);
// Texture on and bound (or off), then alpha test on / culling off where the material asks;
// nothing is switched the other way.
void mtlSet(const Material *material);
// Undoes mtlSet's switches: alpha test off, culling on, where the material asked.
void mtlUnset(const Material *material);
// mtlSet with alpha test and culling switched both ways, and the material's colours:
// glColor4fv(diffuse), specular and shininess of GL_FRONT_AND_BACK.
void mtlSet2(const Material *material);
