#include "src/GL/VBOModelBuilder.h"

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "src/GL/ARB_vertex_buffer_object.h"

static const char VORN_SRC[] = "src/GL/VBOModelBuilder";

// Bytes of one vertex; a layout without attributes has none (the list still keeps 1-byte
// slots for it).
static uint32_t vertexSize(const VBOModelBuilder *b) {
    return b->mb.mesh.attributeCount ? b->mb.vertices.elementSize : 0;
}

// The bytes of a layout the model builder will accept, or 0 when it will reject the layout
// (it then raises its own exception).
static uint64_t layoutBytes(int32_t attributeCount, const MeshAttribute *attributes) {
    uint64_t bytes = 0;
    for (int32_t i = 0; i < attributeCount; i++) {
        const MeshAttribute &a = attributes[i];
        const KivValue_DataType *t = kivAttr_DataType(a.type);
        if (a.size < 1 || a.size > 4 || !t || !t->vertexAttribute) return 0;
        bytes += uint64_t(a.size) * uint64_t(t->bytes);
    }
    return bytes;
}

void vboModelBuilderDispose(Listener *, void *subject, int) {
    auto *b = static_cast<VBOModelBuilder *>(subject);
    if (!b->buffer) return;
    // Without the entry points the context is gone, and the buffer with it.
    if (vboExtLoaded()) {
        glDeleteBuffersARB(1, &b->buffer);
        GL_CHECK_CALL("glDeleteBuffersARB", "(1, %p)", static_cast<void *>(&b->buffer));
    }
    b->buffer = 0;
}

void vboModelBuilderInitN(VBOModelBuilder *b, PrimitiveType mode, uint32_t capacity, int32_t attributeCount,
                          MeshAttribute *attributes) {
    // Checked before the list is allocated: a buffer of this size cannot be described.
    if (uint64_t(capacity) * layoutBytes(attributeCount, attributes) > UINT32_MAX)
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    TRY
        // Whatever fails, the half-built model builder goes (disposing it twice is harmless;
        // a model builder that failed before its Disposable was set up is all zero).
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, &b->mb.d, disposeV);
        modelBuilderInitN(&b->mb, mode, capacity, attributeCount, attributes);
        b->capacity = capacity * vertexSize(b);
        b->buffer = 0;
        b->stale = 1;
        Listener key{};
        key.callback = vboModelBuilderDispose;
        listenerAdd(&b->mb.d.listeners, key);
    END_TRY_NO_CATCH
}

VBOModelBuilder *vboModelBuilderNewLN(const char *func, const char *file, int32_t line, PrimitiveType mode,
                                      uint32_t capacity, int32_t attributeCount, MeshAttribute *attributes) {
    return disposableNewL<VBOModelBuilder>(func, file, line, [&](VBOModelBuilder *b) {
        vboModelBuilderInitN(b, mode, capacity, attributeCount, attributes);
    });
}

// Room for one more vertex within what a 32-bit buffer size (and the mesh's vertex count)
// can describe.
static void checkRoomForVertex(const VBOModelBuilder *b) {
    uint64_t count = uint64_t(b->mb.vertices.count) + 1;
    if (count > uint64_t(INT32_MAX) || count * vertexSize(b) > UINT32_MAX) THROW(EX_OUT_OF_MEMORY, "Out of memory");
}

void vboMBVertexA(VBOModelBuilder *b, const void *vertex) {
    checkRoomForVertex(b);
    mbVertexA(&b->mb, vertex);
    b->stale = 1;
}

void vboMBVertexV(VBOModelBuilder *b, va_list args) {
    checkRoomForVertex(b);
    mbVertexV(&b->mb, args);
    b->stale = 1;
}

static void endArgs(void *args) { va_end(*static_cast<va_list *>(args)); }

void vboMBVertex(VBOModelBuilder *b, ...) {
    va_list args;
    va_start(args, b);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &args, endArgs);
        vboMBVertexV(b, args);
    END_TRY_NO_CATCH
}

void vboMBClear(VBOModelBuilder *b) {
    mbClear(&b->mb);
    b->stale = 1;
}

// Binds the builder's buffer to GL_ARRAY_BUFFER_ARB, generating it and reserving its
// capacity the first time.
static void bindBuffer(VBOModelBuilder *b) {
    if (b->buffer) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, b->buffer);
        GL_CHECK_CALL("glBindBufferARB", "(%d, %u)", GL_ARRAY_BUFFER_ARB, b->buffer);
        return;
    }
    glGenBuffersARB(1, &b->buffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, b->buffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(b->capacity), nullptr, GL_DYNAMIC_DRAW_ARB);
    GL_CHECK();
}

static void unbindBuffer() {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    GL_CHECK_CALL("glBindBufferARB", "(%d, %u)", GL_ARRAY_BUFFER_ARB, 0u);
}

// The list's size in bytes. The appends keep it within 32 bits; the check guards against a
// list filled behind the builder's back.
static uint32_t listBytes(const VBOModelBuilder *b) {
    uint64_t bytes = uint64_t(b->mb.vertices.count) * vertexSize(b);
    if (bytes > UINT32_MAX) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return uint32_t(bytes);
}

void vboMBValidateInternal(VBOModelBuilder *b) {
    uint32_t bytes = listBytes(b);
    if (bytes) {
        if (b->capacity < bytes) {
            uint64_t doubled = uint64_t(b->capacity) * 2;
            uint64_t grown = doubled > bytes ? doubled : bytes;
            b->capacity = uint32_t(grown > UINT32_MAX ? UINT32_MAX : grown);
            glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(b->capacity), nullptr, GL_DYNAMIC_DRAW_ARB);
        }
        glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, GLsizeiptrARB(bytes), b->mb.vertices.data);
        GL_CHECK();
    }
    b->stale = 0;
}

void vboMBValidate(VBOModelBuilder *b) {
    if (!b->stale || !vboExtLoaded()) return;
    listBytes(b);  // raises before the GL is touched
    bindBuffer(b);
    vboMBValidateInternal(b);
    unbindBuffer();
}

void vboMBRender(VBOModelBuilder *b) {
    Mesh *mesh = &b->mb.mesh;
    if (mesh->draw.count == 0 || !vboExtLoaded()) return;
    listBytes(b);  // raises before the GL is touched
    bindBuffer(b);
    if (b->stale) vboMBValidateInternal(b);
    glVBOMeshBegin(mesh, b->mb.vertices.data);
    glcDrawArrays(GLenum(mesh->draw.mode), mesh->draw.firstOrType, mesh->draw.count);
    glVBOMeshEnd(mesh);
    unbindBuffer();
}
