/*
 * Builds Mesh records that own a copy of their vertex-attribute array and replay it as one
 * client-state vertex-array draw. meshInitN copies the caller's attributes and meshDispose frees
 * that copy. render enables and points each array, issues the stored draw, then disables the
 * arrays again.
 */
#include "Vorn/src/GL/Mesh.h"
#include "Vorn/src/Disposable.h"

#include <cstring>

#include "Vorn/src/GL/GLCheck.h"

static const char VORN_SRC[] = "src/GL/Mesh";

void meshDispose(Disposable *d) {
    auto *mesh = reinterpret_cast<Mesh *>(d);
    OFREE(mesh->attributes);
    mesh->attributes = nullptr;
}

void meshInitN(Mesh *mesh, MeshDraw draw, int32_t attributeCount, const MeshAttribute *attributes) {
    // Cleared before anything can throw, so a disposal run by the finalizer below never sees a
    // stale pointer or a nonzero count.
    mesh->attributes = nullptr;
    mesh->attributeCount = 0;
    disposableInitL(__func__, VORN_SRC, __LINE__, &mesh->d, meshDispose);
    mesh->d.name = "Mesh";
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_RECOVERABLE, &mesh->d, disposeV);
        if (attributeCount < 0) THROW(EX_ILLEGAL, "Invalid attribute count %i", attributeCount);
        mesh->draw = draw;
        size_t bytes = size_t(attributeCount) * sizeof(MeshAttribute);
        // A zero-byte request is raised to 1. With 0 attributes, bytes is 0, one byte is allocated
        // and the memcpy is skipped.
        auto *copy = static_cast<MeshAttribute *>(omalloc(__func__, VORN_SRC, __LINE__, bytes ? bytes : 1));
        if (!copy) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        if (bytes) std::memcpy(copy, attributes, bytes);
        // Set only after the copy succeeded, so attributeCount never describes more entries than
        // the block holds.
        mesh->attributes = copy;
        mesh->attributeCount = attributeCount;
    END_TRY_NO_CATCH
}

Mesh *meshNewLN(const char *func, const char *file, int32_t line, MeshDraw draw, int32_t attributeCount,
                const MeshAttribute *attributes) {
    return disposableNewL<Mesh>(func, file, line,
                                   [&](Mesh *m) { meshInitN(m, draw, attributeCount, attributes); });
}

void render(Mesh *mesh) {
    const MeshAttribute *a = mesh->attributes;
    int32_t n = mesh->attributeCount;
    for (int32_t i = 0; i < n; i++) {
        glcEnableClientState(GLenum(a[i].kind));
        switch (a[i].kind) {
        case VA_POSITION: glcVertexPointer(a[i].size, GLenum(a[i].type), a[i].stride, a[i].pointer); break;
        case VA_NORMAL: glcNormalPointer(GLenum(a[i].type), a[i].stride, a[i].pointer); break;
        case VA_COLOR: glcColorPointer(a[i].size, GLenum(a[i].type), a[i].stride, a[i].pointer); break;
        case VA_TEXTURE_COORDINATE: glcTexCoordPointer(a[i].size, GLenum(a[i].type), a[i].stride, a[i].pointer); break;
        case VA_EDGE_FLAG: glcEdgeFlagPointer(a[i].stride, a[i].pointer); break;
        default: break;
        }
    }
    const MeshDraw &d = mesh->draw;
    // A non-null indices selects glDrawElements, and firstOrType is then read as the index type.
    // Otherwise it is the first vertex of the range.
    if (d.indices) glcDrawElements(GLenum(d.mode), d.count, GLenum(d.firstOrType), d.indices);
    else glcDrawArrays(GLenum(d.mode), d.firstOrType, d.count);
    // Disabled in the same order after the draw, so a later draw with fewer attributes does not
    // read this mesh's arrays.
    for (int32_t i = 0; i < n; i++) glcDisableClientState(GLenum(a[i].kind));
}

#include "Vorn/src/GL/Mesh.kiv"
