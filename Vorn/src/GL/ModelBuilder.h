#pragma once
// Model builders: a growable vertex buffer with a fixed interleaved layout and an embedded
// Mesh that always draws every vertex added so far. Fill it vertex by vertex, draw it with
// render(&builder->mesh), clear and refill it, or freeze a copy into a standalone Mesh
// with meshInitMB. Nothing here needs a GL context; only render does.
#include <cstdarg>
#include <cstdint>

#include "Vorn/src/GL/Mesh.h"
#include "Vorn/src/ds/PList.h"

struct ModelBuilder {
    Disposable d;  // name "ModelBuilder"
    Mesh mesh;     // count = vertices.count; first 0; no indices
    PList vertices;  // interleaved vertex bytes; element size = the vertex size
};

// Checks the layout (1 to 4 components of a vertex-attribute DataType each; type 0x1
// "Unsupported component count %i for attribute %s" / "Unsupported data type %#x for
// attribute %s"), fills in the strides and pointers of the caller's attribute array and
// copies it into the embedded mesh. capacity: vertices, at least 1.
void modelBuilderInitN(ModelBuilder *builder, PrimitiveType mode, uint32_t capacity, int32_t attributeCount,
                       MeshAttribute *attributes);
ModelBuilder *modelBuilderNewLN(const char *func, const char *file, int32_t line, PrimitiveType mode,
                                uint32_t capacity, int32_t attributeCount, MeshAttribute *attributes);
void modelBuilderDispose(Disposable *builder);

// Appends one vertex whose attribute values follow in attribute order, by component count:
// 1: a double (a float promoted), 2: V2, 3: V3, 4: V4. The floats are converted to the
// attribute's type, truncated toward zero for the integer types, never scaled or clamped.
void mbVertex(ModelBuilder *builder, ...);
void mbVertexV(ModelBuilder *builder, va_list args);
// Appends one vertex given as vertex-size bytes in the builder's layout.
void mbVertexA(ModelBuilder *builder, const void *vertex);
// Empties the builder; the storage and the layout stay.
void mbClear(ModelBuilder *builder);

// A standalone mesh drawing a copy of the builder's current vertices (owned by the mesh).
void meshInitMB(Mesh *mesh, const ModelBuilder *builder);
Mesh *meshNewLMB(const char *func, const char *file, int32_t line, const ModelBuilder *builder);
