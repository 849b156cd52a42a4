// Saving and loading a large world: builds the headless railway world of cgvbench
// (testkit/BenchStart.h) from a seed, steps it so that its trains hold paths and bookings,
// then saves it to memory and loads it into the spare scene record in alternate rounds and
// prints the median time of each, the save's size, the ratio of load to save and the state
// hash of the saved and of the loaded world (they must agree). The loaded world is disposed
// after each round, and that time is printed too; the first load, into memory the process
// never used before, is printed on its own.
//
//   cgv_bench_saveload [--size TILES] [--trains N] [--steps S] [--seed SEED] [--rounds R]
//
// Defaults: a 1024 x 1024 map, 4,000 trains, 60 steps, seed 1, 7 rounds. Run it pinned to
// one core: taskset -c 2 cgv_bench_saveload
#include <sys/resource.h>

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

namespace {

const char USAGE[] = "cgv_bench_saveload [--size TILES] [--trains N] [--steps S] [--seed SEED] [--rounds R]";

void usage() { benchargs::usage(USAGE); }

uint64_t number(const char *text, uint64_t min, uint64_t max) { return benchargs::number(text, min, max, USAGE); }

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Minor page faults so far: a load that touches fresh memory pays for every new page.
long faults() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

using benchargs::median;

}  // namespace

int main(int argc, char **argv) {
    uint64_t size = 1024, trains = 4000, steps = 60, seed = 1, rounds = 7;
    for (int i = 1; i < argc; i++) {
        if (i + 1 >= argc) usage();
        if (!std::strcmp(argv[i], "--size")) size = number(argv[++i], 64, CGV_MAP_MAX_SIZE);
        else if (!std::strcmp(argv[i], "--trains")) trains = number(argv[++i], 0, 100000);
        else if (!std::strcmp(argv[i], "--steps")) steps = number(argv[++i], 0, 100000000);
        else if (!std::strcmp(argv[i], "--seed")) seed = number(argv[++i], 0, ~0ull);
        else if (!std::strcmp(argv[i], "--rounds")) rounds = number(argv[++i], 1, 1000);
        else usage();
    }

    CGVScene *s = cgvScene;
    benchstart::Built built;
    if (!benchstart::build("cgv_bench_saveload", s, uint16_t(size), seed, uint32_t(trains), &built)) return 1;
    for (uint64_t i = 0; i < steps; i++) sceneStep(s);
    uint64_t hash = cgvStateHash(s);
    std::fprintf(stderr, "map %" PRIu64 "x%" PRIu64 ", %u trains, seed %" PRIu64 ", %" PRIu64 " steps, %" PRIu64 " rounds\n",
                 size, size, s->map.trains.count, seed, steps, rounds);

    std::vector<double> saves, loads, disposals, saveFaults, loadFaults;
    size_t bytes = 0;
    uint64_t loadedHash = 0;
    bool loaded = true;
    for (uint64_t r = 0; r < rounds && loaded; r++) {
        cgvScene = s;
        OutputBuffer buffer{0, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        long f = faults();
        Clock::time_point t = Clock::now();
        sceneSave(cgvScene, &out);
        saves.push_back(seconds(t));
        saveFaults.push_back(double(faults() - f));
        bytes = out.written;

        cgvScene = sceneSpareRecord();
        f = faults();
        t = Clock::now();
        sceneWorldInit0(cgvScene);
        TRY
            InputStream in = memoryInputStream(out.written, buffer.data);
            sceneLoad(cgvScene, &in);
            loads.push_back(seconds(t));
            loadFaults.push_back(double(faults() - f));
        CATCH(EX_ANY)
            std::fprintf(stderr, "cgv_bench_saveload: the save did not load:\n");
            exceptionPrint();
            loaded = false;
        END_TRY
        if (loaded) loadedHash = cgvStateHash(cgvScene);
        t = Clock::now();
        dispose(&cgvScene->disposable);
        if (loaded) disposals.push_back(seconds(t));
        cgvScene = s;
        ofree("main", "bench/cgv_bench_saveload", __LINE__, buffer.data);
    }
    if (!loaded) return 1;

    double save = median(saves), load = median(loads);
    std::printf("save size: %.2f MB\n", double(bytes) / 1e6);
    std::printf("save: %.4f s\n", save);
    std::printf("load: %.4f s\n", load);
    std::printf("load / save: %.2f\n", save > 0 ? load / save : 0.0);
    std::printf("page faults: save %.0f, load %.0f\n", median(saveFaults), median(loadFaults));
    // The first load finds no memory the process has freed before: a game loaded at start.
    std::printf("first load: %.4f s, %.0f page faults\n", loads[0], loadFaults[0]);
    std::printf("loads:");
    for (double l : loads) std::printf(" %.4f", l);
    std::printf("\n");
    std::printf("loaded world disposed: %.4f s\n", median(disposals));
    std::printf("state hash: %016" PRIx64 " saved, %016" PRIx64 " loaded\n", hash, loadedHash);
    std::fflush(stdout);
    dispose(&s->disposable);
    dispose(&mainDisp);
    return hash == loadedHash ? 0 : 1;
}
