// How a step's cost grows with the map: builds cgvbench's headless world (testkit/BenchStart.h)
// at two sizes in one process, one in each scene record, and steps them in alternate chunks
// over the same steps cgvbench runs, the smaller world first in one round and the larger first
// in the next, so that a drift of the machine's speed falls on both alike. Prints the
// microseconds a step of each world (the median of its chunks and the whole run's mean), the
// ratio of the larger world's to the smaller's and the ratio of their areas, and each world's
// state hash at the end (the same as cgvbench's with the same options).
//
//   cgv_bench_stepscale [--small TILES] [--large TILES] [--trains N] [--steps S] [--chunk C] [--seed SEED]
//
// Defaults: a 512 and a 1024 tiles wide map, no trains, 3,600 steps in chunks of 50, seed 1.
// Run it pinned to one core: taskset -c 3 cgv_bench_stepscale
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "testkit/BenchArgs.h"
#include "testkit/BenchStart.h"
#include "src/StateHash.h"

using Clock = std::chrono::steady_clock;

namespace {

const char USAGE[] =
    "cgv_bench_stepscale [--small TILES] [--large TILES] [--trains N] [--steps S] [--chunk C] [--seed SEED]";

void usage() { benchargs::usage(USAGE); }

uint64_t number(const char *text, uint64_t min, uint64_t max) { return benchargs::number(text, min, max, USAGE); }

using benchargs::median;

struct Run {
    uint64_t size;
    CGVScene *scene;
    std::vector<double> chunks;  // microseconds a step of each chunk
    double seconds = 0;          // all its steps
    uint64_t steps = 0;
};

// Steps the world n times as the running scene, timed.
void chunk(Run *run, uint64_t n) {
    cgvScene = run->scene;
    Clock::time_point start = Clock::now();
    for (uint64_t i = 0; i < n; i++) sceneStep(run->scene);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run->chunks.push_back(seconds * 1e6 / double(n));
    run->seconds += seconds;
    run->steps += n;
}

}  // namespace

int main(int argc, char **argv) {
    uint64_t small = 512, large = 1024, trains = 0, steps = 3600, chunkSteps = 50, seed = 1;
    for (int i = 1; i < argc; i++) {
        if (i + 1 >= argc) usage();
        if (!std::strcmp(argv[i], "--small")) small = number(argv[++i], 64, CGV_MAP_MAX_SIZE);
        else if (!std::strcmp(argv[i], "--large")) large = number(argv[++i], 64, CGV_MAP_MAX_SIZE);
        else if (!std::strcmp(argv[i], "--trains")) trains = number(argv[++i], 0, 100000);
        else if (!std::strcmp(argv[i], "--steps")) steps = number(argv[++i], 0, 100000000);
        else if (!std::strcmp(argv[i], "--chunk")) chunkSteps = number(argv[++i], 1, 100000000);
        else if (!std::strcmp(argv[i], "--seed")) seed = number(argv[++i], 0, ~0ull);
        else usage();
    }

    Run runs[2] = {{small, &sceneRecords[0], {}}, {large, &sceneRecords[1], {}}};
    for (Run &run : runs) {
        benchstart::Built built;
        if (!benchstart::build("cgv_bench_stepscale", run.scene, uint16_t(run.size), seed, uint32_t(trains), &built))
            return 1;
        std::fprintf(stderr, "map %" PRIu64 "x%" PRIu64 ", %zu lines, %u trains, built in %.3f s\n", run.size,
                     run.size, built.world.lines.size(), run.scene->map.trains.count, built.seconds);
    }
    std::fprintf(stderr, "seed %" PRIu64 ", %" PRIu64 " steps in chunks of %" PRIu64 "\n", seed, steps, chunkSteps);

    for (uint64_t done = 0, round = 0; done < steps; round++) {
        uint64_t n = std::min(chunkSteps, steps - done);
        chunk(&runs[round % 2], n);
        chunk(&runs[1 - round % 2], n);
        done += n;
    }

    for (const Run &run : runs)
        std::printf("%" PRIu64 ": %.1f us a step (median of %zu chunks), %.1f us a step (all %" PRIu64 " steps)\n",
                    run.size, median(run.chunks), run.chunks.size(),
                    run.steps ? run.seconds * 1e6 / double(run.steps) : 0.0, run.steps);
    double m0 = median(runs[0].chunks), m1 = median(runs[1].chunks);
    // The ratio of chunks stepped back to back, a round at a time: the machine's drift
    // between rounds falls out of it.
    std::vector<double> pairs;
    for (size_t i = 0; i < runs[0].chunks.size() && i < runs[1].chunks.size(); i++)
        if (runs[0].chunks[i] > 0) pairs.push_back(runs[1].chunks[i] / runs[0].chunks[i]);
    std::printf("ratio %" PRIu64 " / %" PRIu64 ": %.3f (medians), %.3f (all steps), %.3f (median of rounds); area %.3f\n",
                large, small, m0 > 0 ? m1 / m0 : 0.0,
                runs[0].seconds > 0 ? runs[1].seconds / runs[0].seconds : 0.0, median(pairs),
                double(large) * double(large) / (double(small) * double(small)));
    for (const Run &run : runs) std::printf("state hash %" PRIu64 ": %016" PRIx64 "\n", run.size, cgvStateHash(run.scene));
    std::fflush(stdout);
    for (Run &run : runs) {
        cgvScene = run.scene;
        dispose(&run.scene->disposable);
    }
    cgvScene = &sceneRecords[0];
    dispose(&mainDisp);
    return 0;
}
