/*
 * Forwards each toolkit drawing call to the real OpenGL function or framework routine through
 * small static wrappers. The wrappers are gathered into one constant table, which is copied into
 * the global guiGL that the rest of the toolkit calls through. Entries of guiGL can be overwritten
 * one at a time, and guiGLReset copies the whole constant table back.
 */
#include "src/gui/GuiGL.h"

#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/format/BMFont.h"

// Each wrapper has exactly the signature of its field in GuiGL, so its address fits the table's
// function pointer.
static void realBegin(GLenum mode) { glBegin(mode); }
static void realEnd() { glEnd(); }
static void realVertex2f(GLfloat x, GLfloat y) { glVertex2f(x, y); }
static void realTexCoord2f(GLfloat s, GLfloat t) { glTexCoord2f(s, t); }
static void realColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) { glColor4ub(r, g, b, a); }
static void realColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { glColor4f(r, g, b, a); }
static void realColor3f(GLfloat r, GLfloat g, GLfloat b) { glColor3f(r, g, b); }
static void realEnable(GLenum cap) { glEnable(cap); }
static void realDisable(GLenum cap) { glDisable(cap); }
static void realScissor(GLint x, GLint y, GLsizei w, GLsizei h) { glScissor(x, y, w, h); }
static void realViewport(GLint x, GLint y, GLsizei w, GLsizei h) { glViewport(x, y, w, h); }
static void realPushMatrix() { glPushMatrix(); }
static void realPopMatrix() { glPopMatrix(); }
static void realTranslatef(GLfloat x, GLfloat y, GLfloat z) { glTranslatef(x, y, z); }
static void realPushAttrib(GLbitfield mask) { glPushAttrib(mask); }
static void realPopAttrib() { glPopAttrib(); }
static void realMatrixMode(GLenum mode) { glMatrixMode(mode); }
static void realLoadIdentity() { glLoadIdentity(); }
static void realOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) { glOrtho(l, r, b, t, n, f); }
static void realDepthFunc(GLenum func) { glDepthFunc(func); }
static void realTexBind(Tex *tex) { texBind(tex); }
static void realTextRender(BmfText *text) { bmfTextRender(text); }
static void realCheck(const char *function, const char *file, int32_t line) { glCheckAt(function, file, line); }

// The initialisation is positional, so this order must follow the field order of GuiGL, or calls
// land on the wrong function.
static const GuiGL REAL_GL = {
    realBegin,      realEnd,        realVertex2f,   realTexCoord2f, realColor4ub,     realColor4f,
    realColor3f,    realEnable,     realDisable,    realScissor,    realViewport,     realPushMatrix,
    realPopMatrix,  realTranslatef, realPushAttrib, realPopAttrib,  realMatrixMode,   realLoadIdentity,
    realOrtho,      realDepthFunc,  realTexBind,    realTextRender, realCheck,
};

// This is a mutable copy, so replacing an entry here never touches REAL_GL.
GuiGL guiGL = REAL_GL;

// One struct copy restores every entry at once, including any that are still replaced.
void guiGLReset() { guiGL = REAL_GL; }
