#pragma once
// The OpenGL calls of the toolkit go through this table. It starts out with the real GL 1.x
// functions (and the framework's texture binding, text rendering and error check); tests
// replace entries with recorders to check vertices, colours and scissor rectangles without
// a GL context, and guiGLReset puts the real functions back.
#include <cstdint>

#include <GL/gl.h>

#include "Vorn/src/GL/GLCheck.h"

struct Tex;
struct BmfText;

struct GuiGL {
    void (*begin)(GLenum mode);
    void (*end)();
    void (*vertex2f)(GLfloat x, GLfloat y);
    void (*texCoord2f)(GLfloat s, GLfloat t);
    void (*color4ub)(GLubyte r, GLubyte g, GLubyte b, GLubyte a);
    void (*color4f)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void (*color3f)(GLfloat r, GLfloat g, GLfloat b);
    void (*enable)(GLenum cap);
    void (*disable)(GLenum cap);
    void (*scissor)(GLint x, GLint y, GLsizei w, GLsizei h);
    void (*viewport)(GLint x, GLint y, GLsizei w, GLsizei h);
    void (*pushMatrix)();
    void (*popMatrix)();
    void (*translatef)(GLfloat x, GLfloat y, GLfloat z);
    void (*pushAttrib)(GLbitfield mask);
    void (*popAttrib)();
    void (*matrixMode)(GLenum mode);
    void (*loadIdentity)();
    void (*ortho)(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar);
    void (*depthFunc)(GLenum func);
    void (*texBind)(Tex *tex);
    void (*textRender)(BmfText *text);
    // The error check after a group of calls (prints, never raises).
    void (*check)(const char *function, const char *file, int32_t line);
};

extern GuiGL guiGL;

// Puts the real functions back.
void guiGLReset();

// glBegin / glEnd with the framework's between-begin-and-end flag around the vertices.
inline void gglBegin(GLenum mode) {
    guiGL.begin(mode);
    debugGLBetweenBeginEnd = 1;
}
inline void gglEnd() {
    guiGL.end();
    debugGLBetweenBeginEnd = 0;
}

#define GGL_CHECK() guiGL.check(__func__, VORN_SRC, __LINE__)
