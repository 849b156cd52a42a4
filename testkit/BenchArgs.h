#pragma once
// The command lines of the benchmarks (a bad option prints the program's usage line and exits
// with status 2) and the median their figures are reported as.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// The median of the values (the upper of the middle two of an even count), 0 without any.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace benchargs
