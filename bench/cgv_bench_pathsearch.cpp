// Path searches on random track networks of 512 x 512 tiles without a window: a grid of
// lines every 8 tiles with full junctions at the crossings, a share of the line tiles
// removed (detours and dead ends) and some carrying signals, and 32 two-tile stations on the
// lines. Prints searches per second, nodes expanded per search, the 50th and 99th percentile
// time of one search, the routes found and the search scratch held. Run it pinned to one
// core: taskset -c 2 cgv_bench_pathsearch
//
//   cgv_bench_pathsearch [--size TILES] [--searches N]
//
// Defaults: 512 tiles (a multiple of 8, 64 or more), 4,000 searches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Vorn/src/Exception.h"
#include "src/Map.h"
#include "src/Paths.h"
#include "src/structures/Structure.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char **argv) {
    uint16_t size = 512;
    int searches = 4000;
    for (int i = 1; i + 1 < argc; i += 2) {
        long v = std::strtol(argv[i + 1], nullptr, 10);
        if (!std::strcmp(argv[i], "--size") && v >= 64 && v <= 8192 && v % 8 == 0) size = uint16_t(v);
        else if (!std::strcmp(argv[i], "--searches") && v >= 1 && v <= 10000000) searches = int(v);
        else {
            std::fprintf(stderr, "usage: cgv_bench_pathsearch [--size TILES (64 to 8192, a multiple of 8)] "
                                 "[--searches N]\n");
            return 2;
        }
    }
    exceptionInit();
    cgvMapTablesInit(nullptr);
    const uint32_t lines = size / 8;
    CGVMap map{};
    cgvMapInitAlone(&map, size, size);
    for (uint32_t y = 0; y <= size; y++) std::memset(map.heights[y], 10, size_t(size) + 1);
    std::mt19937 rng(0x5EED);
    for (uint32_t y = 0; y < size; y++)
        for (uint32_t x = 0; x < size; x++) {
            bool row = y % 8 == 4, col = x % 8 == 4;
            if (row && col) map.tiles[y][x] = 0x0020003Fu;
            else if (row || col) {
                uint32_t r = rng() % 100;
                if (r < 4) continue;  // a gap
                if (r < 6) map.tiles[y][x] = 0x00610000u | (row ? 0x01u : 0x02u) | (r == 4 ? 0x1000u : 0x3000u);
                else map.tiles[y][x] = 0x00200000u | (row ? 0x01u : 0x02u);
            }
        }
    std::vector<CGVStructure> stations(32);
    for (CGVStructure &s : stations) {
        s.flags = CGV_TRAITS_TRAIN_STATION;
        s.x = int32_t(rng() % (lines - 1)) * 8 + 5;
        s.y = int32_t(rng() % lines) * 8 + 4;
        s.width = 2;
        s.height = 1;
        for (int i = 0; i < 2; i++) {
            map.owners[s.y][s.x + i] = &s;
            map.tiles[s.y][s.x + i] = 0x00200001u;
        }
    }
    std::vector<double> times;
    uint64_t expanded = 0, found = 0;
    Clock::time_point all = Clock::now();
    for (int i = 0; i < searches; i++) {
        CGVPathStep start{int16_t(rng() % lines * 8 + 4), int16_t(rng() % size), 10, 0, 1, 0};
        if (rng() % 2) start.direction = 3;
        CGVStructure *target = &stations[rng() % stations.size()];
        Clock::time_point t = Clock::now();
        CGVPathResult r = cgvPathSearch(&map.paths, nullptr, 1, &start, true, target->flags, cgvPathTargetSame,
                                        target, ~0ull, 0);
        times.push_back(std::chrono::duration<double>(Clock::now() - t).count());
        expanded += map.paths.search.expanded;
        found += r.kind == 0;
    }
    double total = std::chrono::duration<double>(Clock::now() - all).count();
    std::sort(times.begin(), times.end());
    std::printf("map %ux%u, %d searches, %llu routes found\n", size, size, searches, (unsigned long long)found);
    std::printf("searches per second %.0f\n", searches / total);
    std::printf("nodes expanded per search %.0f\n", double(expanded) / searches);
    std::printf("p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", times[times.size() / 2] * 1e3,
                times[times.size() * 99 / 100] * 1e3, times.back() * 1e3);
    std::printf("search scratch %.2f MiB (a node array for every tile: %.2f MiB)\n",
                cgvPathSearchScratchBytes(&map.paths) / 1048576.0, size_t(size) * size * 256 / 1048576.0);
    for (uint32_t y = 0; y < size; y++) std::memset(map.owners[y], 0, sizeof(void *) * size);
    dispose(&map.d);
    return 0;
}
