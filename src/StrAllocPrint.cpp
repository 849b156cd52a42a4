/*
 * Formats printf-style text into a new block of exactly the needed size. The length is measured
 * first, by printing to the null device that strAllocPrintInit opens or, while it is closed, by
 * vsnprintf with no buffer; the block then comes from omalloc and is filled. Each pass works on
 * its own va_copy, so the caller's list stays usable for both passes.
 */
#include "src/StrAllocPrint.h"

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/StrAllocPrint";

FILE *nullDevice = nullptr;

void strAllocPrintInit() {
    if (nullDevice) return;
#ifdef _WIN32
    nullDevice = std::fopen("NUL", "w");
#else
    nullDevice = std::fopen("/dev/null", "w");
#endif
    if (!nullDevice) THROW(EX_GAME_STATE, "Failed to open null device");
}

void strAllocPrintClose() {
    if (nullDevice) std::fclose(nullDevice);
    nullDevice = nullptr;
}

static size_t measure(const char *func, const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = nullDevice ? std::vfprintf(nullDevice, format, copy) : std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, 0, "Failed to calculate length for: %s", format);
    // One byte more for the terminator: formatting 42 with "%d" measures 2 and returns 3.
    return size_t(n) + 1;
}

size_t strAllocPrintSzA(const char *format, va_list args) { return measure("strAllocPrintSzA", format, args); }

static char *allocPrint(const char *func, const char *format, va_list args) {
    size_t size = measure(func, format, args);
    auto *block = static_cast<char *>(omalloc(func, VORN_SRC, __LINE__, size));
    if (!block) exceptionThrow(func, VORN_SRC, __LINE__, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(block, size, format, copy);
    va_end(copy);
    return block;
}

char *strAllocPrintA(const char *format, va_list args) { return allocPrint("strAllocPrintA", format, args); }

char *strAllocPrint(const char *format, ...) {
    va_list args;
    va_start(args, format);
    char *s = nullptr;
    TRY
        s = allocPrint("strAllocPrint", format, args);
    CATCH(EX_ANY)
        va_end(args);
        RETHROW();
    END_TRY
    va_end(args);
    return s;
}
