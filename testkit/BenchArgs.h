#pragma once
// The command lines of the headless benchmarks: a bad option prints the program's usage line
// and exits with status 2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace benchargs {

[[noreturn]] inline void usage(const char *line) {
    std::fprintf(stderr, "usage: %s\n", line);
    std::exit(2);
}

// A whole decimal (or 0x hexadecimal) number from min to max, else the usage line.
inline uint64_t number(const char *text, uint64_t min, uint64_t max, const char *usageLine) {
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (!*text || *end || v < min || v > max) usage(usageLine);
    return v;
}

}  // namespace benchargs
