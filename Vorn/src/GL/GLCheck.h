#pragma once
// Checked OpenGL calls. While DEBUG_GL_RUNTIME_FLAG is nonzero, every checked call is
// followed by one glGetError; a nonzero code is reported as one line on the standard
// error stream:
//     "%s (0x%x) after call to glBindTexture(%d, %u) in %s(%s:%i)\n"
// (the error's name, its code, the call with its arguments, and the calling function,
// source file and line). The check only reports; it never raises and never stops the
// caller. Between glBegin and glEnd drawing code sets debugGLBetweenBeginEnd, and no
// check is made (glGetError may not be called there).
//
// Use the glc... macros at a call site; they pass the calling function, the file's short
// source name (GL_CHECK_SRC, by default the file's VORN_SRC) and the line:
//     glcBindTexture(GL_TEXTURE_2D, name);
// For calls without a wrapper of their own:
//     glFoo(a, b); GL_CHECK_CALL("glFoo", "(%d, %d)", a, b);
// and after a group of calls: GL_CHECK();   ("%s (0x%x) in %s(%s:%i)\n")
#include <cstdint>

#include <GL/gl.h>

extern int32_t DEBUG_GL_RUNTIME_FLAG;  // 1 at load
extern int32_t debugGLBetweenBeginEnd;  // 0 at load

// "GL_INVALID_ENUM" ... "GL_OUT_OF_MEMORY", else "Unknown error code".
const char *glErrorName(GLenum code);

// The check after one call: call is the GL function's name, argumentFormat its argument
// list format with the parentheses ("(%d, %u)"), followed by the arguments.
void glCheckCallAt(const char *function, const char *file, int32_t line, const char *call,
                   const char *argumentFormat, ...) __attribute__((format(printf, 5, 6)));
// The check after a group of calls.
void glCheckAt(const char *function, const char *file, int32_t line);

#ifndef GL_CHECK_SRC
#define GL_CHECK_SRC VORN_SRC
#endif

#define GL_CHECK_CALL(call, argumentFormat, ...) \
    glCheckCallAt(__func__, GL_CHECK_SRC, __LINE__, call, argumentFormat, __VA_ARGS__)
#define GL_CHECK() glCheckAt(__func__, GL_CHECK_SRC, __LINE__)

inline bool glCheckWanted() { return DEBUG_GL_RUNTIME_FLAG && !debugGLBetweenBeginEnd; }

// ---------------------------------------------------------------- wrappers
// Each makes the call once (arguments are evaluated once) and checks it.

#define GLC_LOC const char *fn_, const char *file_, int32_t line_
#define GLC_CHECK(name, fmt, ...) \
    if (glCheckWanted()) glCheckCallAt(fn_, file_, line_, name, fmt, __VA_ARGS__)

inline void glcBindTextureAt(GLC_LOC, GLenum target, GLuint texture) {
    glBindTexture(target, texture);
    GLC_CHECK("glBindTexture", "(%d, %u)", int(target), texture);
}
inline void glcDeleteTexturesAt(GLC_LOC, GLsizei n, const GLuint *textures) {
    glDeleteTextures(n, textures);
    GLC_CHECK("glDeleteTextures", "(%d, %p)", int(n), static_cast<const void *>(textures));
}
inline void glcGenTexturesAt(GLC_LOC, GLsizei n, GLuint *textures) {
    glGenTextures(n, textures);
    GLC_CHECK("glGenTextures", "(%d, %p)", int(n), static_cast<void *>(textures));
}
inline void glcPixelStoreiAt(GLC_LOC, GLenum pname, GLint param) {
    glPixelStorei(pname, param);
    GLC_CHECK("glPixelStorei", "(%d, %d)", int(pname), int(param));
}
inline void glcTexImage1DAt(GLC_LOC, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                            GLenum format, GLenum type, const void *pixels) {
    glTexImage1D(target, level, internalFormat, width, border, format, type, pixels);
    GLC_CHECK("glTexImage1D", "(%d, %d, %d, %d, %d, %d, %d, %p)", int(target), int(level), int(internalFormat),
              int(width), int(border), int(format), int(type), pixels);
}
inline void glcTexImage2DAt(GLC_LOC, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                            GLint border, GLenum format, GLenum type, const void *pixels) {
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    GLC_CHECK("glTexImage2D", "(%d, %d, %d, %d, %d, %d, %d, %d, %p)", int(target), int(level), int(internalFormat),
              int(width), int(height), int(border), int(format), int(type), pixels);
}
inline void glcTexSubImage1DAt(GLC_LOC, GLenum target, GLint level, GLint x, GLsizei width, GLenum format,
                               GLenum type, const void *pixels) {
    glTexSubImage1D(target, level, x, width, format, type, pixels);
    GLC_CHECK("glTexSubImage1D", "(%d, %d, %d, %d, %d, %d, %p)", int(target), int(level), int(x), int(width),
              int(format), int(type), pixels);
}
inline void glcTexSubImage2DAt(GLC_LOC, GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                               GLenum format, GLenum type, const void *pixels) {
    glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
    GLC_CHECK("glTexSubImage2D", "(%d, %d, %d, %d, %d, %d, %d, %d, %p)", int(target), int(level), int(x), int(y),
              int(width), int(height), int(format), int(type), pixels);
}
inline void glcTexParameteriAt(GLC_LOC, GLenum target, GLenum pname, GLint param) {
    glTexParameteri(target, pname, param);
    GLC_CHECK("glTexParameteri", "(%d, %d, %d)", int(target), int(pname), int(param));
}
inline void glcTexParameterfAt(GLC_LOC, GLenum target, GLenum pname, GLfloat param) {
    glTexParameterf(target, pname, param);
    GLC_CHECK("glTexParameterf", "(%d, %d, %f)", int(target), int(pname), double(param));
}
inline void glcTexParameterfvAt(GLC_LOC, GLenum target, GLenum pname, const GLfloat *params) {
    glTexParameterfv(target, pname, params);
    GLC_CHECK("glTexParameterfv", "(%d, %d, %p)", int(target), int(pname), static_cast<const void *>(params));
}
inline void glcGetTexLevelParameterivAt(GLC_LOC, GLenum target, GLint level, GLenum pname, GLint *params) {
    glGetTexLevelParameteriv(target, level, pname, params);
    GLC_CHECK("glGetTexLevelParameteriv", "(%d, %d, %d, %p)", int(target), int(level), int(pname),
              static_cast<void *>(params));
}
inline void glcEnableClientStateAt(GLC_LOC, GLenum array) {
    glEnableClientState(array);
    GLC_CHECK("glEnableClientState", "(%d)", int(array));
}
inline void glcDisableClientStateAt(GLC_LOC, GLenum array) {
    glDisableClientState(array);
    GLC_CHECK("glDisableClientState", "(%d)", int(array));
}
inline void glcVertexPointerAt(GLC_LOC, GLint size, GLenum type, GLsizei stride, const void *pointer) {
    glVertexPointer(size, type, stride, pointer);
    GLC_CHECK("glVertexPointer", "(%d, %d, %d, %p)", int(size), int(type), int(stride), pointer);
}
inline void glcColorPointerAt(GLC_LOC, GLint size, GLenum type, GLsizei stride, const void *pointer) {
    glColorPointer(size, type, stride, pointer);
    GLC_CHECK("glColorPointer", "(%d, %d, %d, %p)", int(size), int(type), int(stride), pointer);
}
inline void glcTexCoordPointerAt(GLC_LOC, GLint size, GLenum type, GLsizei stride, const void *pointer) {
    glTexCoordPointer(size, type, stride, pointer);
    GLC_CHECK("glTexCoordPointer", "(%d, %d, %d, %p)", int(size), int(type), int(stride), pointer);
}
inline void glcNormalPointerAt(GLC_LOC, GLenum type, GLsizei stride, const void *pointer) {
    glNormalPointer(type, stride, pointer);
    GLC_CHECK("glNormalPointer", "(%d, %d, %p)", int(type), int(stride), pointer);
}
inline void glcEdgeFlagPointerAt(GLC_LOC, GLsizei stride, const void *pointer) {
    glEdgeFlagPointer(stride, pointer);
    GLC_CHECK("glEdgeFlagPointer", "(%d, %p)", int(stride), pointer);
}
inline void glcDrawArraysAt(GLC_LOC, GLenum mode, GLint first, GLsizei count) {
    glDrawArrays(mode, first, count);
    GLC_CHECK("glDrawArrays", "(%d, %d, %d)", int(mode), int(first), int(count));
}
inline void glcDrawElementsAt(GLC_LOC, GLenum mode, GLsizei count, GLenum type, const void *indices) {
    glDrawElements(mode, count, type, indices);
    GLC_CHECK("glDrawElements", "(%d, %d, %d, %p)", int(mode), int(count), int(type), indices);
}

#undef GLC_CHECK
#undef GLC_LOC

#define GLC_HERE __func__, GL_CHECK_SRC, __LINE__
#define glcBindTexture(...) glcBindTextureAt(GLC_HERE, __VA_ARGS__)
#define glcDeleteTextures(...) glcDeleteTexturesAt(GLC_HERE, __VA_ARGS__)
#define glcGenTextures(...) glcGenTexturesAt(GLC_HERE, __VA_ARGS__)
#define glcPixelStorei(...) glcPixelStoreiAt(GLC_HERE, __VA_ARGS__)
#define glcTexImage1D(...) glcTexImage1DAt(GLC_HERE, __VA_ARGS__)
#define glcTexImage2D(...) glcTexImage2DAt(GLC_HERE, __VA_ARGS__)
#define glcTexSubImage1D(...) glcTexSubImage1DAt(GLC_HERE, __VA_ARGS__)
#define glcTexSubImage2D(...) glcTexSubImage2DAt(GLC_HERE, __VA_ARGS__)
#define glcTexParameteri(...) glcTexParameteriAt(GLC_HERE, __VA_ARGS__)
#define glcTexParameterf(...) glcTexParameterfAt(GLC_HERE, __VA_ARGS__)
#define glcTexParameterfv(...) glcTexParameterfvAt(GLC_HERE, __VA_ARGS__)
#define glcGetTexLevelParameteriv(...) glcGetTexLevelParameterivAt(GLC_HERE, __VA_ARGS__)
#define glcEnableClientState(...) glcEnableClientStateAt(GLC_HERE, __VA_ARGS__)
#define glcDisableClientState(...) glcDisableClientStateAt(GLC_HERE, __VA_ARGS__)
#define glcVertexPointer(...) glcVertexPointerAt(GLC_HERE, __VA_ARGS__)
#define glcColorPointer(...) glcColorPointerAt(GLC_HERE, __VA_ARGS__)
#define glcTexCoordPointer(...) glcTexCoordPointerAt(GLC_HERE, __VA_ARGS__)
#define glcNormalPointer(...) glcNormalPointerAt(GLC_HERE, __VA_ARGS__)
#define glcEdgeFlagPointer(...) glcEdgeFlagPointerAt(GLC_HERE, __VA_ARGS__)
#define glcDrawArrays(...) glcDrawArraysAt(GLC_HERE, __VA_ARGS__)
#define glcDrawElements(...) glcDrawElementsAt(GLC_HERE, __VA_ARGS__)
