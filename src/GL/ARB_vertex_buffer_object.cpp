/*
 * Looks up the vertex buffer object extension's entry points through GLFW into process-wide
 * pointers, reports whether the ones buffers need are present, and clears them again. glVBOExtInit
 * must run with a current context before any buffer call; vboExtLoaded gates the callers, and
 * glVBOExtReset returns to the unloaded state. glVBOMeshBegin and glVBOMeshEnd bracket a draw from
 * a bound array buffer, turning each attribute's client pointer into a byte offset.
 */
#include "src/GL/ARB_vertex_buffer_object.h"

#include <cstdint>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Mesh.h"
#include "Vorn/src/glfw/glfw2.h"

static const char VORN_SRC[] = "src/GL/ARB_vertex_buffer_object";

namespace cgvvbo {
// Namespace-scope pointers start zeroed, so every entry point is null until glVBOExtInit fills it.
PFNGLBINDBUFFERARBPROC glBindBufferARB;
PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB;
PFNGLGENBUFFERSARBPROC glGenBuffersARB;
PFNGLISBUFFERARBPROC glIsBufferARB;
PFNGLBUFFERDATAARBPROC glBufferDataARB;
PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB;
PFNGLGETBUFFERSUBDATAARBPROC glGetBufferSubDataARB;
PFNGLMAPBUFFERARBPROC glMapBufferARB;
PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB;
PFNGLGETBUFFERPARAMETERIVARBPROC glGetBufferParameterivARB;
PFNGLGETBUFFERPOINTERVARBPROC glGetBufferPointervARB;
}  // namespace cgvvbo

// A name GLFW cannot resolve gives null, which is stored as is.
template <typename T>
static void fetch(T *slot, const char *name) {
    *slot = reinterpret_cast<T>(glfwGetProcAddress(name));
}

// Raises before fetching anything, so on a system without the extension the pointers stay null.
void glVBOExtInit() {
    if (!glfwExtensionSupported("GL_ARB_vertex_buffer_object"))
        THROW(EX_OS, "System does not support vertex buffer objects");
    fetch(&cgvvbo::glBindBufferARB, "glBindBufferARB");
    fetch(&cgvvbo::glDeleteBuffersARB, "glDeleteBuffersARB");
    fetch(&cgvvbo::glGenBuffersARB, "glGenBuffersARB");
    fetch(&cgvvbo::glIsBufferARB, "glIsBufferARB");
    fetch(&cgvvbo::glBufferDataARB, "glBufferDataARB");
    fetch(&cgvvbo::glBufferSubDataARB, "glBufferSubDataARB");
    fetch(&cgvvbo::glGetBufferSubDataARB, "glGetBufferSubDataARB");
    fetch(&cgvvbo::glMapBufferARB, "glMapBufferARB");
    fetch(&cgvvbo::glUnmapBufferARB, "glUnmapBufferARB");
    fetch(&cgvvbo::glGetBufferParameterivARB, "glGetBufferParameterivARB");
    fetch(&cgvvbo::glGetBufferPointervARB, "glGetBufferPointervARB");
}

// Only these five are required; the other six may still be null when this returns true.
bool vboExtLoaded() {
    return cgvvbo::glBindBufferARB && cgvvbo::glGenBuffersARB && cgvvbo::glDeleteBuffersARB &&
           cgvvbo::glBufferDataARB && cgvvbo::glBufferSubDataARB;
}

void glVBOExtReset() {
    cgvvbo::glBindBufferARB = nullptr;
    cgvvbo::glDeleteBuffersARB = nullptr;
    cgvvbo::glGenBuffersARB = nullptr;
    cgvvbo::glIsBufferARB = nullptr;
    cgvvbo::glBufferDataARB = nullptr;
    cgvvbo::glBufferSubDataARB = nullptr;
    cgvvbo::glGetBufferSubDataARB = nullptr;
    cgvvbo::glMapBufferARB = nullptr;
    cgvvbo::glUnmapBufferARB = nullptr;
    cgvvbo::glGetBufferParameterivARB = nullptr;
    cgvvbo::glGetBufferPointervARB = nullptr;
}

void glVBOMeshBegin(const Mesh *mesh, const void *base) {
    const char *origin = static_cast<const char *>(base);
    for (int32_t i = 0; i < mesh->attributeCount; i++) {
        const MeshAttribute &a = mesh->attributes[i];
        // The attribute's place in the buffer: its distance from the start of the copy.
        // (A mesh without vertices has no pointers; its arrays point at the buffer's start.)
        uintptr_t distance = a.pointer ? uintptr_t(static_cast<const char *>(a.pointer) - origin) : 0;
        const void *offset = reinterpret_cast<const void *>(distance);
        // Each attribute's kind doubles as its client-state enum.
        glcEnableClientState(GLenum(a.kind));
        switch (a.kind) {
            case VA_POSITION: glcVertexPointer(a.size, GLenum(a.type), a.stride, offset); break;
            case VA_NORMAL: glcNormalPointer(GLenum(a.type), a.stride, offset); break;
            case VA_COLOR: glcColorPointer(a.size, GLenum(a.type), a.stride, offset); break;
            case VA_TEXTURE_COORDINATE: glcTexCoordPointer(a.size, GLenum(a.type), a.stride, offset); break;
            case VA_EDGE_FLAG: glcEdgeFlagPointer(a.stride, offset); break;
        }
    }
}

void glVBOMeshEnd(const Mesh *mesh) {
    // Disables the same states Begin enabled, so it needs the mesh that was passed to Begin.
    for (int32_t i = 0; i < mesh->attributeCount; i++) glcDisableClientState(GLenum(mesh->attributes[i].kind));
}
