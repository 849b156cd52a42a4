#pragma once
// OVO: the framework's text format for models. ovoInit parses the whole text of one file:
// free metadata, named vertex groups and primitive groups, one interleaved float vertex
// array described by a small attribute layout, per-vertex group weights, and primitive
// lists with their indices and group memberships; then it builds one Mesh per primitive
// list over the shared vertex array.
//
// Text form (blocks in any order; '#' starts a comment at its last occurrence on a line,
// and everything up to the first ';' of a line is dropped):
//     METADATA 1
//     author: someone
//     VERTEX_GROUPS 1
//     arm
//     PRIMITIVE_GROUPS 1
//     body
//     VERTICES [v:3 n:3 t0:2] 3
//     0 0 0 0 1 0 0.5 0.5 [0:0.75]
//     ...
//     PRIMITIVE_LISTS 1
//     TRIANGLES [0] 3
//     0 1 2
//
// Every count, index and group reference of the file is checked: vertex indices against
// the vertex count, group indices against their group tables. Errors are exceptions of
// type 0xF00 wrapped as "OVO parsing failed on line %u".
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/GL/Mesh.h"
#include "Vorn/src/ds/LHMap.h"

struct OVOAttribute {
    uint32_t array;       // GL client-state array: 0x8074 vertex, 0x8075 normal, 0x8076 colour, 0x8078 texture
    uint32_t offset;      // floats from the start of a vertex
    uint32_t components;  // 1 to 4
};

struct OVOGroupWeight {
    uint32_t group;       // index into vertexGroups
    float weight;
};

struct OVOGroupWeights {
    uint32_t count;
    OVOGroupWeight *weights;  // null when count is 0
};

struct OVOPrimitiveList {
    uint32_t mode;        // GL_POINTS (0) to GL_POLYGON (9)
    uint32_t groupCount;
    uint32_t *groups;     // indices into primitiveGroups
    uint32_t indexCount;
    uint32_t *indices;    // each below the vertex count
};

struct OVO {
    Disposable d;                     // name "OVO", dispose function ovoDispose
    LHMap metadata;                   // key string -> value string (or null)
    uint32_t vertexGroupCount;
    char **vertexGroups;
    uint32_t attributeCount;
    OVOAttribute *attributes;
    uint32_t stride;                  // floats per vertex
    uint32_t vertexCount;
    float *vertices;                  // vertexCount x stride
    OVOGroupWeights *vertexWeights;   // vertexCount entries
    uint32_t primitiveGroupCount;
    char **primitiveGroups;
    uint32_t primitiveListCount;
    OVOPrimitiveList *primitiveLists;
    Mesh *meshes;                     // one per primitive list
};

// Parses text (the whole file, NUL-terminated; changed temporarily while it is parsed,
// restored before return) into ovo. On an error of a type inside 0xFFFF the half-built
// ovo is disposed before the error leaves.
void ovoInit(OVO *ovo, char *text);
OVO *ovoNewL(const char *func, const char *file, int32_t line, char *text);
void ovoDispose(Disposable *ovo);
