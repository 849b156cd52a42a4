#pragma once
// The start of a headless benchmark: the process's set-up, once, and the railway world of
// testkit/BenchWorld.h built from its size, seed and trains in a scene record. cgvbench,
// the save/load benchmark and the step-scaling benchmark build their worlds through it, so
// the same options give each of them the same world and the same state hash.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "Vorn/src/Exception.h"
#include "src/Heap.h"
#include "src/Map.h"
#include "src/SceneScreen.h"
#include "testkit/BenchWorld.h"
#include "testkit/WorldKit.h"

namespace benchstart {

// Once per process: the heap as the game sets it up, the exceptions, the map's tables and
// the headless world's needs.
inline void ready() {
    static bool done = [] {
        cgvHeapSetUp();
        exceptionInit();
        cgvMapTablesInit(nullptr);
        worldkit::ready();
        return true;
    }();
    (void)done;
}

struct Built {
    benchworld::World world;
    double mapSeconds = 0;  // the new game's map
    double seconds = 0;     // the whole world, the map with it
};

// The new game of size x size tiles (size x rows with rows) from seed in record, which
// becomes the running scene (cgvScene), and on it the railway world with trains trains
// (benchworld::build, which steps the world once). False, after printing why to stderr under
// the program's name, when the world could not be built.
inline bool build(const char *program, CGVScene *record, uint16_t size, uint64_t seed, uint32_t trains, Built *out,
                  uint16_t rows = 0) {
    using Clock = std::chrono::steady_clock;
    ready();
    cgvScene = record;
    bool built = false;
    Clock::time_point start = Clock::now(), mapDone = start;
    TRY
        benchworld::newGame(size, seed, false, rows);
        mapDone = Clock::now();
        out->world = benchworld::build(trains);
        built = true;
    CATCH(EX_ANY)
        std::fprintf(stderr, "%s: could not build the world:\n", program);
        exceptionPrint();
    END_TRY
    out->mapSeconds = std::chrono::duration<double>(mapDone - start).count();
    out->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return built;
}

}  // namespace benchstart
