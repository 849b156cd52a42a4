#pragma once
// What the fuzz targets share. A target defines LLVMFuzzerTestOneInput and hands the bytes
// to its loader inside fuzzkit::answer: the exceptions a loader raises for bad input (the
// recoverable types, and any the target names) are correct answers. Everything else is a
// finding: a sanitizer report, a raise of another type (it reaches no handler and aborts),
// the game load's refusal of such a raise in one of its readers (a value the reader took on
// trust, which the load refuses as bad data all the same; also as the cause of another
// refusal, a join's), a hang, or an allocation far beyond what the input could justify
// (libFuzzer's -malloc_limit_mb, set by fuzz/run.sh).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "src/Scene.h"

static const char VORN_SRC[] = "fuzz";

namespace fuzzkit {

// The recoverable types: bad data, input/output, end of data, missing names, syntax.
inline constexpr uint32_t ANSWERS = EX_RECOVERABLE;

// The verdict on the exception being handled: whether it is the loader's answer (its type
// shares a bit with answers, and it is no load's refusal of a raise in a reader).
inline bool answered(uint32_t answers) {
    return (exceptionCurrent()->type & answers) && !sceneRefusalConverted();
}

// Runs load; what it raises is the loader's answer, or a finding that ends the program.
template <class F> inline void answer(uint32_t answers, F load) {
    TRY
        load();
    CATCH(EX_ANY)
        if (!answered(answers)) {
            std::fputs("fuzz: a raise that is no loader's answer\n", stderr);
            exceptionPrint();
            std::abort();
        }
    END_TRY
}

// The message of the exception being handled (inside a CATCH).
inline const char *lastMessage() {
    ExceptionStack *s = exceptionStackGet();
    return s->ring[s->index].message;
}

// The cookie secret of the server target's server: fixed, so that its seeds can answer the
// server's challenges (prove their addresses) and reach games and the relay.
inline constexpr uint64_t SERVER_COOKIE_SECRET = 0x5EED0C00C1Eull;

// The address of the server target's peer k (0 to 3).
inline uint32_t serverPeerHost(uint32_t k) { return 0x7F000001 + k; }
inline uint16_t serverPeerPort(uint32_t k) { return uint16_t(40000 + k); }

// A finding of a target's own check: printed with the target's name, then an abort.
[[noreturn]] inline void finding(const char *target, const char *what, const char *detail) {
    std::fprintf(stderr, "%s: %s%s%s\n", target, what, detail ? ": " : "", detail ? detail : "");
    std::abort();
}

// What write writes into a memory stream, as bytes.
template <class F> std::vector<uint8_t> written(F write) {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    write(&out);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree(__func__, VORN_SRC, __LINE__, buffer.data);
    return bytes;
}

// A directory of this process for loaders that take a path: tmpfs when there is one.
inline const std::string &scratchDir() {
    static std::string dir = [] {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string d = std::string(base) + "/cgvfuzz-" + std::to_string(getpid());
        (void)!mkdir(d.c_str(), 0700);
        static std::string keep = d;
        std::atexit([] {
            std::string rm = "rm -rf '" + keep + "'";
            (void)!std::system(rm.c_str());
        });
        return d;
    }();
    return dir;
}

// Writes the bytes to name in the scratch directory and returns the file's path.
inline std::string file(const uint8_t *data, size_t size, const char *name) {
    std::string path = scratchDir() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

// The bytes as a NUL-terminated text in a block of their own (the text loaders work in place).
struct Text {
    char *text;
    Text(const uint8_t *data, size_t size) : text(static_cast<char *>(std::malloc(size + 1))) {
        std::memcpy(text, data, size);
        text[size] = 0;
    }
    ~Text() { std::free(text); }
};

}  // namespace fuzzkit
