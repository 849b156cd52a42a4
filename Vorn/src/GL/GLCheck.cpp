/*
 * Reports OpenGL errors for the checked-call wrappers: each check returns at once unless
 * glCheckWanted, reads one error with glGetError, and prints one line to stderr. glCheckCallAt
 * builds its line with append and appendV, which keep a running length and cut the text at the
 * buffer's end.
 */
#include "Vorn/src/GL/GLCheck.h"

#include <cstdarg>
#include <cstdio>

int32_t DEBUG_GL_RUNTIME_FLAG = 1;
int32_t debugGLBetweenBeginEnd = 0;

const char *glErrorName(GLenum code) {
    switch (code) {
    case 0x0500: return "GL_INVALID_ENUM";
    case 0x0501: return "GL_INVALID_VALUE";
    case 0x0502: return "GL_INVALID_OPERATION";
    case 0x0503: return "GL_STACK_OVERFLOW";
    case 0x0504: return "GL_STACK_UNDERFLOW";
    case 0x0505: return "GL_OUT_OF_MEMORY";
    default: return "Unknown error code";
    }
}

// Appends to a bounded line; the text is cut when it does not fit.
static size_t appendV(char *line, size_t size, size_t used, const char *format, va_list args) {
    // A line that is already full stays as it is; size - used would otherwise wrap around.
    if (used >= size) return used;
    int n = std::vsnprintf(line + used, size - used, format, args);
    if (n < 0) return used;
    // vsnprintf returns the length it would have written, so a cut is clamped to the last byte
    // before the NUL: size 768, used 760, n 20 gives 767.
    return used + size_t(n) < size ? used + size_t(n) : size - 1;
}

static size_t append(char *line, size_t size, size_t used, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
static size_t append(char *line, size_t size, size_t used, const char *format, ...) {
    va_list args;
    va_start(args, format);
    used = appendV(line, size, used, format, args);
    va_end(args);
    return used;
}

void glCheckCallAt(const char *function, const char *file, int32_t line, const char *call,
                   const char *argumentFormat, ...) {
    if (!glCheckWanted()) return;
    // Only one error is read per check; any others stay queued for later checks.
    GLenum code = glGetError();
    if (code == GL_NO_ERROR) return;
    // One write per report, so that reports of several threads' streams do not interleave.
    char text[768];
    size_t used = append(text, sizeof text, 0, "%s (0x%x) after call to %s", glErrorName(code), code, call);
    va_list args;
    va_start(args, argumentFormat);
    used = appendV(text, sizeof text, used, argumentFormat, args);
    va_end(args);
    used = append(text, sizeof text, used, " in %s(%s:%i)\n", function, file, line);
    // A line cut at the buffer's end loses its newline, so its last character is replaced by one.
    if (used == sizeof text - 1) text[used - 1] = '\n';
    std::fputs(text, stderr);
}

void glCheckAt(const char *function, const char *file, int32_t line) {
    if (!glCheckWanted()) return;
    GLenum code = glGetError();
    if (code == GL_NO_ERROR) return;
    std::fprintf(stderr, "%s (0x%x) in %s(%s:%i)\n", glErrorName(code), code, function, file, line);
}
