#pragma once
// The vertex buffer object extension: its entry points, fetched once after the window is
// open, and the binding of a mesh's client arrays to offsets in a bound array buffer.
//
// The entry points are process-wide pointers named like the extension's functions. They
// live in a namespace of their own (the names are also exported by the GL library as
// functions) and are brought into the global namespace, so call sites read as plain GL:
//     glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
// Before glVBOExtInit they are null: code that may run without a window (tests, the
// simulation) checks vboExtLoaded() before touching buffers.
#include <GL/gl.h>
#include <GL/glext.h>

struct Mesh;

namespace cgvvbo {
extern PFNGLBINDBUFFERARBPROC glBindBufferARB;
extern PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB;
extern PFNGLGENBUFFERSARBPROC glGenBuffersARB;
extern PFNGLISBUFFERARBPROC glIsBufferARB;
extern PFNGLBUFFERDATAARBPROC glBufferDataARB;
extern PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB;
extern PFNGLGETBUFFERSUBDATAARBPROC glGetBufferSubDataARB;
extern PFNGLMAPBUFFERARBPROC glMapBufferARB;
extern PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB;
extern PFNGLGETBUFFERPARAMETERIVARBPROC glGetBufferParameterivARB;
extern PFNGLGETBUFFERPOINTERVARBPROC glGetBufferPointervARB;
}  // namespace cgvvbo

using cgvvbo::glBindBufferARB;
using cgvvbo::glBufferDataARB;
using cgvvbo::glBufferSubDataARB;
using cgvvbo::glDeleteBuffersARB;
using cgvvbo::glGenBuffersARB;
using cgvvbo::glGetBufferParameterivARB;
using cgvvbo::glGetBufferPointervARB;
using cgvvbo::glGetBufferSubDataARB;
using cgvvbo::glIsBufferARB;
using cgvvbo::glMapBufferARB;
using cgvvbo::glUnmapBufferARB;

// Call once after the window (and its GL context) is open: raises 0xF000 "System does not
// support vertex buffer objects" when the extension is missing, else fetches the entry
// points (one the platform cannot supply stays null).
void glVBOExtInit();
// True once glVBOExtInit has fetched the buffer entry points.
bool vboExtLoaded();
// For tests and shutdown: forget the entry points (the GL context is gone).
void glVBOExtReset();

// Enables and points the client arrays of every attribute of the mesh, each at the offset
// of its pointer from base: the caller has bound an array buffer holding a copy of the
// client memory that starts at base.
void glVBOMeshBegin(const Mesh *mesh, const void *base);
// Disables the client arrays of the mesh's attributes.
void glVBOMeshEnd(const Mesh *mesh);
