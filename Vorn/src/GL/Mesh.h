#pragma once
// Meshes: client-side vertex-array draws. A mesh is a list of vertex attributes (each a
// pointer into memory with its layout) and one draw call, glDrawArrays over a vertex range
// or glDrawElements over an index array. render() issues the GL calls, each checked as in
// GLCheck.h. The vertex and index memory is the caller's and must outlive the mesh.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"

// The client-state arrays, passed to glEnableClientState as they are.
KIV() typedef enum : int32_t {
    VA_POSITION = 0x8074,
    VA_NORMAL = 0x8075,
    VA_COLOR = 0x8076,
    VA_TEXTURE_COORDINATE = 0x8078,
    VA_EDGE_FLAG = 0x0B43,
} VertexAttribute;
KIV_DECLARE_ENUM(VertexAttribute);

// The primitive modes; their index follows this order (line strip before line loop).
KIV() typedef enum : int32_t {
    PT_POINTS = 0,
    PT_LINES = 1,
    PT_LINE_STRIP = 3,
    PT_LINE_LOOP = 2,
    PT_TRIANGLES = 4,
    PT_TRIANGLE_STRIP = 5,
    PT_TRIANGLE_FAN = 6,
    PT_QUADS = 7,
    PT_QUAD_STRIP = 8,
    PT_POLYGON = 9,
} PrimitiveType;
KIV_DECLARE_ENUM(PrimitiveType);

// The GL data types, with the bytes of one component and whether a vertex attribute may
// have the type.
KIV() typedef enum : int32_t {
    DT_UNSIGNED_BYTE = 0x1401 KIV_COLS(1, true),
    DT_BYTE = 0x1400 KIV_COLS(1, true),
    DT_UNSIGNED_SHORT = 0x1403 KIV_COLS(2, true),
    DT_SHORT = 0x1402 KIV_COLS(2, true),
    DT_INT = 0x1404 KIV_COLS(4, true),
    DT_UNSIGNED_INT = 0x1405 KIV_COLS(4, true),
    DT_FLOAT = 0x1406 KIV_COLS(4, true),
    DT_2_BYTES = 0x1407 KIV_COLS(2, false),
    DT_3_BYTES = 0x1408 KIV_COLS(3, false),
    DT_4_BYTES = 0x1409 KIV_COLS(4, false),
    DT_DOUBLE = 0x140A KIV_COLS(8, true),
    DT_BITMAP = 0x1A00 KIV_COLS(1, false),
} DataType;
struct KivValue_DataType {
    KivEnumValue head;
    int32_t bytes;
    bool vertexAttribute;
};
KIV_DECLARE_ENUM_COLUMNS(DataType);

// One vertex attribute array.
struct MeshAttribute {
    VertexAttribute kind;
    int32_t size;      // components, 1 to 4
    DataType type;
    int32_t stride;    // bytes between consecutive vertices
    const void *pointer;  // the first vertex's component data
};

// The draw call: glDrawArrays(mode, firstOrType, count) when indices is null, else
// glDrawElements(mode, count, firstOrType, indices) with firstOrType the index DataType.
struct MeshDraw {
    PrimitiveType mode;
    int32_t firstOrType;
    int32_t count;
    const void *indices;
};

struct Mesh {
    Disposable d;  // name "Mesh"
    MeshDraw draw;
    int32_t attributeCount;
    MeshAttribute *attributes;  // owned copy
};

// Copies the attribute array; no validation. Needs no GL context.
void meshInitN(Mesh *mesh, MeshDraw draw, int32_t attributeCount, const MeshAttribute *attributes);
Mesh *meshNewLN(const char *func, const char *file, int32_t line, MeshDraw draw, int32_t attributeCount,
                const MeshAttribute *attributes);
void meshDispose(Disposable *mesh);
// Enables and points every attribute array, draws, disables the arrays again.
void render(Mesh *mesh);
