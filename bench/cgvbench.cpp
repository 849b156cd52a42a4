// The simulation without a window, GUI, font or audio: builds a headless railway world from a
// seed (testkit/BenchStart.h and testkit/BenchWorld.h: a generated map, lines of track with
// turntables, stations, farms, refineries and power plants, the Train Core, trains with
// orders), runs it for a number of steps and prints one figure a
// line: steps per second, the real-time factor (steps per second / 60), the path searches
// with their 50th and 99th percentile time, the peak memory, the time building the world took
// (and the new game's map within it), the goods the trains delivered, the state hash after
// the last step and the time disposing the world took. The same options always print the
// same state hash.
//
//   cgvbench [--size TILES] [--trains N] [--steps S] [--seed SEED]
//
// Defaults: a 512 x 512 map, 500 trains, 3,600 steps, seed 1. Run it pinned to one core:
// taskset -c 2 cgvbench
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "testkit/BenchArgs.h"
#include "src/SceneScreen.h"
#include "testkit/BenchStart.h"
#include "src/StateHash.h"

using Clock = std::chrono::steady_clock;

// Every path search's time, gathered through the linker's wrap of the search and of the
// trains' repeated search (see src/CMakeLists.txt): the searches themselves run unchanged.
static std::vector<float> searchTimes;
static bool timing = false;

// The search's mangled name: its uint64_t is an unsigned long on Linux (m), an unsigned long
// long on Windows (y).
#ifdef _WIN32
#define CGV_SEARCH_NAME(prefix) prefix##_Z13cgvPathSearchP8CGVPathsP5TrainhPK11CGVPathStepbjPFbP12CGVStructureS7_ES7_yi
#define CGV_RETRY_NAME(prefix) prefix##_Z18cgvPathSearchRetryP8CGVPathsP5TrainhPK11CGVPathStepbjPFbP12CGVStructureS7_ES7_y
#else
#define CGV_SEARCH_NAME(prefix) prefix##_Z13cgvPathSearchP8CGVPathsP5TrainhPK11CGVPathStepbjPFbP12CGVStructureS7_ES7_mi
#define CGV_RETRY_NAME(prefix) prefix##_Z18cgvPathSearchRetryP8CGVPathsP5TrainhPK11CGVPathStepbjPFbP12CGVStructureS7_ES7_m
#endif
#define REAL_SEARCH CGV_SEARCH_NAME(__real_)
#define WRAP_SEARCH CGV_SEARCH_NAME(__wrap_)
#define REAL_RETRY CGV_RETRY_NAME(__real_)
#define WRAP_RETRY CGV_RETRY_NAME(__wrap_)

extern "C" CGVPathResult REAL_SEARCH(
    CGVPaths *, Train *, uint8_t, const CGVPathStep *, bool, uint32_t, CGVPathTargetFn, CGVStructure *, uint64_t,
    int32_t);

extern "C" CGVPathResult WRAP_SEARCH(
    CGVPaths *paths, Train *train, uint8_t startCount, const CGVPathStep *starts, bool startsArePathSteps,
    uint32_t mask, CGVPathTargetFn isTarget, CGVStructure *target, uint64_t maxCost, int32_t mode) {
    if (!timing)
        return REAL_SEARCH(
            paths, train, startCount, starts, startsArePathSteps, mask, isTarget, target, maxCost, mode);
    Clock::time_point t = Clock::now();
    CGVPathResult r = REAL_SEARCH(
        paths, train, startCount, starts, startsArePathSteps, mask, isTarget, target, maxCost, mode);
    searchTimes.push_back(std::chrono::duration<float>(Clock::now() - t).count());
    return r;
}

extern "C" CGVPathResult REAL_RETRY(
    CGVPaths *, Train *, uint8_t, const CGVPathStep *, bool, uint32_t, CGVPathTargetFn, CGVStructure *, uint64_t);

extern "C" CGVPathResult WRAP_RETRY(
    CGVPaths *paths, Train *train, uint8_t startCount, const CGVPathStep *starts, bool startsArePathSteps,
    uint32_t mask, CGVPathTargetFn isTarget, CGVStructure *target, uint64_t maxCost) {
    if (!timing)
        return REAL_RETRY(paths, train, startCount, starts, startsArePathSteps, mask, isTarget, target, maxCost);
    Clock::time_point t = Clock::now();
    CGVPathResult r = REAL_RETRY(paths, train, startCount, starts, startsArePathSteps, mask, isTarget, target, maxCost);
    searchTimes.push_back(std::chrono::duration<float>(Clock::now() - t).count());
    return r;
}

namespace {

const char USAGE[] = "cgvbench [--size TILES] [--trains N] [--steps S] [--seed SEED]";

void usage() { benchargs::usage(USAGE); }

uint64_t number(const char *text, uint64_t min, uint64_t max) { return benchargs::number(text, min, max, USAGE); }

}  // namespace

int main(int argc, char **argv) {
    uint64_t size = 512, trains = 500, steps = 3600, seed = 1;
    for (int i = 1; i < argc; i++) {
        if (i + 1 >= argc) usage();
        // Up to the largest map a game configuration allows (16384 corner points a side).
        if (!std::strcmp(argv[i], "--size")) size = number(argv[++i], 64, CGV_MAP_MAX_SIZE);
        else if (!std::strcmp(argv[i], "--trains")) trains = number(argv[++i], 0, 100000);
        else if (!std::strcmp(argv[i], "--steps")) steps = number(argv[++i], 0, 100000000);
        else if (!std::strcmp(argv[i], "--seed")) seed = number(argv[++i], 0, ~0ull);
        else usage();
    }

    CGVScene *s = cgvScene;
    benchstart::Built built;
    if (!benchstart::build("cgvbench", s, uint16_t(size), seed, uint32_t(trains), &built)) return 1;
    const benchworld::World &world = built.world;
    std::fprintf(stderr, "map %" PRIu64 "x%" PRIu64 ", %zu lines (%u places refused), %u trains, seed %" PRIu64 ", %" PRIu64 " steps\n",
                 size, size, world.lines.size(), world.refused, s->map.trains.count, seed, steps);

    searchTimes.reserve(1 << 20);
    timing = true;
    Clock::time_point start = Clock::now();
    for (uint64_t i = 0; i < steps; i++) sceneStep(s);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    timing = false;

    double rate = seconds > 0 ? double(steps) / seconds : 0.0;
    std::vector<float> times = searchTimes;
    std::sort(times.begin(), times.end());
    auto percentile = [&](uint32_t p) { return times.empty() ? 0.0 : double(times[(times.size() - 1) * p / 100]) * 1e3; };
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS usage{};
    GetProcessMemoryInfo(GetCurrentProcess(), &usage, sizeof usage);
    double peakKiB = double(usage.PeakWorkingSetSize) / 1024.0;
#else
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    double peakKiB = double(usage.ru_maxrss);
#endif
    std::printf("steps per second: %.0f\n", rate);
    std::printf("real-time factor: %.1fx\n", rate / 60.0);
    std::printf("path searches: %zu, p50 %.3f ms, p99 %.3f ms\n", times.size(), percentile(50), percentile(99));
    std::printf("peak memory: %.1f MiB\n", peakKiB / 1024.0);
    // What the trains were doing at the end, for a reader who wants to know what was timed.
    uint32_t phases[6] = {}, statuses[13] = {};
    uint64_t delivered = 0;
    for (uint32_t i = 0; i < s->map.trains.count; i++) {
        const auto *t = static_cast<const Train *>(s->map.trains.data[i].p);
        phases[std::min<uint32_t>(t->phase, 5)]++;
        statuses[std::min<uint32_t>(t->status, 12)]++;
        delivered += t->delivered;
    }
    std::printf("world built: %.3f s (the new game's map %.3f s)\n", built.seconds, built.mapSeconds);
    std::printf("goods delivered: %" PRIu64 ".%03" PRIu64 "\n", delivered / 1000, delivered % 1000);
    std::printf("state hash: %016" PRIx64 "\n", cgvStateHash(s));
    std::fflush(stdout);
    std::fprintf(stderr, "trains by phase (stopped, loading, running, braking, braking to stop, turning):");
    for (uint32_t n : phases) std::fprintf(stderr, " %u", n);
    std::fprintf(stderr, "\ntrains by status:");
    for (uint32_t n : statuses) std::fprintf(stderr, " %u", n);
    std::fprintf(stderr, "\ngrid: supply ratio %u of 255, last demand %" PRIu64 " W, supply %" PRIu64 " W\n",
                 unsigned(s->power.ratio), s->power.lastDemand, s->power.lastSupply);
    Clock::time_point disposeStart = Clock::now();
    dispose(&s->disposable);
    std::printf("world disposed: %.3f s\n", std::chrono::duration<double>(Clock::now() - disposeStart).count());
    dispose(&mainDisp);
    return 0;
}
