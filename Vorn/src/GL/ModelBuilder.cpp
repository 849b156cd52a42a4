/*
 * Keeps a growable interleaved vertex buffer and an embedded Mesh whose attribute pointers aim
 * into that buffer and whose draw count follows the vertex count. Init checks the layout, sizes
 * list elements to one vertex, and sets strides and pointers. Each append reserves a tail slot,
 * re-aims the pointers if the storage moved, writes the components, and only then counts the
 * vertex. meshInitMB snapshots the bytes into a block owned by a new Mesh and rebases each pointer
 * by its offset.
 */
#include "Vorn/src/GL/ModelBuilder.h"
#include "Vorn/src/Disposable.h"

#include <cstring>

#include "Vorn/src/math/Vector.h"

static const char VORN_SRC[] = "src/GL/ModelBuilder";

void modelBuilderDispose(Disposable *d) {
    auto *b = reinterpret_cast<ModelBuilder *>(d);
    pListUninit(&b->vertices);
    // The memset in init leaves listeners.entries null, and the embedded mesh is disposed only
    // when it is set.
    if (b->mesh.d.listeners.entries) dispose(&b->mesh.d);
}

static uint32_t componentBytes(const MeshAttribute &a) {
    const KivValue_DataType *t = kivAttr_DataType(a.type);
    // For example, 3 components of DT_FLOAT give 3 * 4 = 12 bytes per vertex.
    return uint32_t(a.size) * uint32_t(t->bytes);
}

// Aims every attribute of the embedded mesh at the list storage plus its offset.
static void aimAttributes(ModelBuilder *b) {
    uint8_t *p = b->vertices.data;
    for (int32_t i = 0; i < b->mesh.attributeCount; i++) {
        MeshAttribute &a = b->mesh.attributes[i];
        a.pointer = p;
        // The attributes are packed in order, so each one starts where the previous one's bytes
        // end.
        p += componentBytes(a);
    }
}

void modelBuilderInitN(ModelBuilder *b, PrimitiveType mode, uint32_t capacity, int32_t attributeCount,
                       MeshAttribute *attributes) {
    // Zeroed first, so a disposal during a failed init sees an empty list and an untouched mesh.
    std::memset(b, 0, sizeof *b);
    disposableInitL(__func__, VORN_SRC, __LINE__, &b->d, modelBuilderDispose);
    b->d.name = "ModelBuilder";
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_RECOVERABLE, &b->d, disposeV);
        if (attributeCount < 0) THROW(EX_ILLEGAL, "Invalid attribute count %i", attributeCount);
        uint32_t vertexSize = 0;
        for (int32_t i = 0; i < attributeCount; i++) {
            const MeshAttribute &a = attributes[i];
            if (a.size < 1 || a.size > 4)
                THROW(EX_ILLEGAL, "Unsupported component count %i for attribute %s", a.size,
                      kivStr_VertexAttribute(a.kind));
            const KivValue_DataType *t = kivAttr_DataType(a.type);
            // A null entry is a type outside the table. Types such as DT_2_BYTES are in the table
            // but flagged as not usable for a vertex attribute.
            if (!t || !t->vertexAttribute)
                THROW(EX_ILLEGAL, "Unsupported data type %#x for attribute %s", unsigned(a.type),
                      kivStr_VertexAttribute(a.kind));
            // For example, a 3-float position (12 bytes) plus a 4-unsigned-byte color (4 bytes)
            // give vertexSize 16.
            vertexSize += componentBytes(a);
        }
        // The list takes no element size 0: a layout without attributes keeps 1-byte slots.
        pListInit(&b->vertices, capacity, vertexSize ? vertexSize : 1);
        uint32_t offset = 0;
        for (int32_t i = 0; i < attributeCount; i++) {
            // Every attribute strides over the whole vertex. In the example above, position sits
            // at offset 0 and color at 12, both with stride 16. The caller's array is written here
            // and then copied by meshInitN.
            attributes[i].stride = int32_t(vertexSize);
            attributes[i].pointer = b->vertices.data + offset;
            offset += componentBytes(attributes[i]);
        }
        // Drawn with glDrawArrays from vertex 0. The count starts at 0 and vertexAdded keeps it
        // current.
        meshInitN(&b->mesh, MeshDraw{mode, 0, 0, nullptr}, attributeCount, attributes);
    END_TRY_NO_CATCH
}

ModelBuilder *modelBuilderNewLN(const char *func, const char *file, int32_t line, PrimitiveType mode,
                                uint32_t capacity, int32_t attributeCount, MeshAttribute *attributes) {
    return disposableNewL<ModelBuilder>(
        func, file, line, [&](ModelBuilder *b) { modelBuilderInitN(b, mode, capacity, attributeCount, attributes); });
}

// Room for one vertex at the tail; the attribute pointers follow the storage if it moved.
static uint8_t *reserveVertex(ModelBuilder *b) {
    uint8_t *before = b->vertices.data;
    auto *tail = static_cast<uint8_t *>(pListTail(&b->vertices, 1));
    // pListTail may move the storage. Comparing the data pointer before and after tells whether
    // every attribute pointer must be re-aimed.
    if (b->vertices.data != before) aimAttributes(b);
    return tail;
}

static void vertexAdded(ModelBuilder *b) {
    pListAdded(&b->vertices, 1);
    // The draw count mirrors the list count, so render covers every vertex added.
    b->mesh.draw.count = int32_t(b->vertices.count);
}

// NaN (the only value with f != f) gives 0. Values past about ±9.2e18 saturate inside the int64
// range. Everything else truncates toward zero. Callers then narrow the result with wraparound, so
// 300.7 gives 300, which stored as a byte becomes 44, and -1 becomes 255.
static int64_t truncated(float f) {
    if (f != f) return 0;
    if (f >= 9.2e18f) return INT64_MAX;
    if (f <= -9.2e18f) return INT64_MIN;
    return int64_t(f);
}

static void store(uint8_t *dst, const MeshAttribute &a, const float *v) {
    for (int32_t c = 0; c < a.size; c++) {
        switch (a.type) {
        // memcpy is used because dst sits at an arbitrary byte offset inside the interleaved
        // vertex.
        case DT_FLOAT: std::memcpy(dst + 4 * c, &v[c], 4); break;
        case DT_BYTE:
        // Signed and unsigned bytes share the same bits, so -1 stored as 0xFF reads back as -1 for
        // DT_BYTE.
        case DT_UNSIGNED_BYTE: dst[c] = uint8_t(truncated(v[c])); break;
        case DT_SHORT:
        case DT_UNSIGNED_SHORT: {
            uint16_t s = uint16_t(truncated(v[c]));
            std::memcpy(dst + 2 * c, &s, 2);
            break;
        }
        case DT_UNSIGNED_INT: {
            uint32_t u = uint32_t(truncated(v[c]));
            std::memcpy(dst + 4 * c, &u, 4);
            break;
        }
        // Any type without a case above throws here, part-way through the vertex.
        default:
            THROW(EX_PROGRAMMING, "Unsupported data type %#x for attribute %s", unsigned(a.type),
                  kivStr_VertexAttribute(a.kind));
        }
    }
}

// The vertex is counted only after every attribute is stored, so a throw leaves draw.count and the
// list count unchanged.
void mbVertexV(ModelBuilder *b, va_list args) {
    uint8_t *tail = reserveVertex(b);
    uint32_t offset = 0;
    for (int32_t i = 0; i < b->mesh.attributeCount; i++) {
        const MeshAttribute &a = b->mesh.attributes[i];
        float v[4];
        switch (a.size) {
        // A float passed through ... arrives promoted to double.
        case 1: v[0] = float(va_arg(args, double)); break;
        case 2: {
            V2 x = va_arg(args, V2);
            v[0] = x.x, v[1] = x.y;
            break;
        }
        case 3: {
            V3 x = va_arg(args, V3);
            v[0] = x.x, v[1] = x.y, v[2] = x.z;
            break;
        }
        case 4: {
            V4 x = va_arg(args, V4);
            v[0] = x.x, v[1] = x.y, v[2] = x.z, v[3] = x.w;
            break;
        }
        default:
            THROW(EX_PROGRAMMING, "Unsupported component count %i for attribute %s", a.size,
                  kivStr_VertexAttribute(a.kind));
        }
        store(tail + offset, a, v);
        offset += componentBytes(a);
    }
    vertexAdded(b);
}

static void endArgs(void *args) { va_end(*static_cast<va_list *>(args)); }

void mbVertex(ModelBuilder *b, ...) {
    va_list args;
    va_start(args, b);
    TRY
        ExceptionFinalizer fin;
        // va_end for this list happens only through endArgs, registered here.
        TRY_FINALIZER(&fin, 0, &args, endArgs);
        mbVertexV(b, args);
    END_TRY_NO_CATCH
}

void mbVertexA(ModelBuilder *b, const void *vertex) {
    uint8_t *tail = reserveVertex(b);
    // A layout without attributes still has 1-byte elements, but its vertices carry no data, so
    // nothing is copied.
    uint32_t size = b->mesh.attributeCount ? b->vertices.elementSize : 0;
    if (size) std::memcpy(tail, vertex, size);
    vertexAdded(b);
}

void mbClear(ModelBuilder *b) {
    pListClear(&b->vertices);
    b->mesh.draw.count = 0;
}

static void freeBlock(void *p) { OFREE(*static_cast<void **>(p)); }

void meshInitMB(Mesh *mesh, const ModelBuilder *b) {
    const Mesh &src = b->mesh;
    // The same zero-attribute rule as mbVertexA: such vertices carry no bytes, so the snapshot is
    // empty.
    uint32_t vertexSize = src.attributeCount ? b->vertices.elementSize : 0;
    size_t bytes = size_t(b->vertices.count) * vertexSize;
    void *block = nullptr;
    TRY
        ExceptionFinalizer fin;
        // The finalizer gets the address of block, so it frees whatever block holds when a throw
        // occurs: null before omalloc, the copy afterwards.
        TRY_FINALIZER(&fin, EX_ANY, &block, freeBlock);
        block = omalloc(__func__, VORN_SRC, __LINE__, bytes ? bytes : 1);
        if (!block) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        if (bytes) std::memcpy(block, b->vertices.data, bytes);
        meshInitN(mesh, src.draw, src.attributeCount, src.attributes);
        for (int32_t i = 0; i < mesh->attributeCount; i++) {
            // Each pointer's offset into the builder's storage is reapplied to the copy. For
            // example, an attribute at data + 12 becomes block + 12.
            size_t offset = size_t(static_cast<const uint8_t *>(src.attributes[i].pointer) - b->vertices.data);
            mesh->attributes[i].pointer = static_cast<uint8_t *>(block) + offset;
        }
        // Inside the block: when attaching fails the copy is freed and nothing points at it.
        delOnDispose(&mesh->d, block);
    END_TRY_NO_CATCH
}

Mesh *meshNewLMB(const char *func, const char *file, int32_t line, const ModelBuilder *builder) {
    return disposableNewL<Mesh>(func, file, line, [&](Mesh *m) { meshInitMB(m, builder); });
}
