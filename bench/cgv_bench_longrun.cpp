// Whether the benchmark's world keeps its goods moving over a long run: builds cgvbench's
// headless world (testkit/BenchStart.h) and steps it, printing the goods the trains delivered
// in each span of the run (quarters by default) with its share of the first span's, the
// lowest and the highest share and the state hash at the end (the same as cgvbench's with the same options on
// a square map). The error stream gets, after each span, what the lines hold: the farms'
// Produce and fields, the refineries' Produce and Fuel, the steam power plants' Fuel and what
// they burn, the trains' loads, and the grid's supply ratio.
//
//   cgv_bench_longrun [--size TILES] [--rows ROWS] [--trains N] [--steps S] [--spans K] [--seed SEED]
//
// Defaults: 128 x 48 tiles, 12 trains, 2,000,000 steps in 4 spans, seed 2. From a Release
// build: cgv_bench_longrun --seed 5
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "testkit/BenchArgs.h"
#include "testkit/BenchStart.h"
#include "src/StateHash.h"

namespace {

const char USAGE[] =
    "cgv_bench_longrun [--size TILES] [--rows ROWS] [--trains N] [--steps S] [--spans K] [--seed SEED]";

uint64_t number(const char *text, uint64_t min, uint64_t max) { return benchargs::number(text, min, max, USAGE); }

uint64_t delivered(const CGVScene *s) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < s->map.trains.count; i++) total += static_cast<const Train *>(s->map.trains.data[i].p)->delivered;
    return total;
}

uint64_t stockOf(const CGVStructure *s, uint32_t good) { return uint64_t(std::max(0, s->industry->stock[good])); }

// What the lines hold, summed over them (units, thousandths dropped).
void holdings(const CGVScene *s, const benchworld::World &w) {
    uint64_t farmProduce = 0, fields = 0, refineryProduce = 0, refineryFuel = 0, steamFuel = 0, burnt = 0, loads = 0;
    for (const benchworld::Line &l : w.lines) {
        farmProduce += stockOf(&l.farm->s, GOOD_PRODUCE);
        fields += l.farm->fields.count;
        refineryProduce += stockOf(&l.refinery->s, GOOD_PRODUCE);
        refineryFuel += stockOf(&l.refinery->s, GOOD_FUEL);
        steamFuel += stockOf(&l.steam->s, GOOD_FUEL);
        burnt += l.steam->burnt;
    }
    for (uint32_t i = 0; i < s->map.trains.count; i++) {
        const auto *t = static_cast<const Train *>(s->map.trains.data[i].p);
        for (uint32_t k = 0; k < t->vehicles.count; k++) loads += reinterpret_cast<const TrainVehicle *>(t->vehicles.data)[k].load;
    }
    std::fprintf(stderr,
                 "  farms' Produce %" PRIu64 " (%" PRIu64 " fields), refineries' Produce %" PRIu64 " and Fuel %" PRIu64
                 ", steam power plants' Fuel %" PRIu64 " (burning %" PRIu64 " thousandths a step), trains' loads %" PRIu64
                 ", supply ratio %u\n",
                 farmProduce / 1000, fields, refineryProduce / 1000, refineryFuel / 1000, steamFuel / 1000, burnt,
                 loads / 1000, unsigned(s->power.ratio));
}

}  // namespace

int main(int argc, char **argv) {
    uint64_t size = 128, rows = 48, trains = 12, steps = 2000000, spans = 4, seed = 2;
    for (int i = 1; i < argc; i++) {
        if (i + 1 >= argc) benchargs::usage(USAGE);
        if (!std::strcmp(argv[i], "--size")) size = number(argv[++i], 64, CGV_MAP_MAX_SIZE);
        else if (!std::strcmp(argv[i], "--rows")) rows = number(argv[++i], 16, CGV_MAP_MAX_SIZE);
        else if (!std::strcmp(argv[i], "--trains")) trains = number(argv[++i], 0, 100000);
        else if (!std::strcmp(argv[i], "--steps")) steps = number(argv[++i], 1, 1000000000);
        else if (!std::strcmp(argv[i], "--spans")) spans = number(argv[++i], 1, 1000);
        else if (!std::strcmp(argv[i], "--seed")) seed = number(argv[++i], 0, ~0ull);
        else benchargs::usage(USAGE);
    }
    CGVScene *s = cgvScene;
    benchstart::Built built;
    if (!benchstart::build("cgv_bench_longrun", s, uint16_t(size), seed, uint32_t(trains), &built, uint16_t(rows)))
        return 1;
    std::fprintf(stderr, "map %" PRIu64 "x%" PRIu64 ", %zu lines, %u trains, seed %" PRIu64 ", %" PRIu64 " steps\n", size,
                 rows, built.world.lines.size(), s->map.trains.count, seed, steps);
    std::vector<uint64_t> inSpan;
    uint64_t done = 0, before = delivered(s);
    for (uint64_t k = 1; k <= spans; k++) {
        for (const uint64_t end = steps * k / spans; done < end; done++) sceneStep(s);
        const uint64_t now = delivered(s);
        inSpan.push_back(now - before);
        before = now;
        std::fprintf(stderr, "after %" PRIu64 " steps:\n", done);
        holdings(s, built.world);
    }
    double lowest = 1.0, highest = 1.0;
    for (size_t k = 0; k < inSpan.size(); k++) {
        const double share = inSpan[0] ? double(inSpan[k]) / double(inSpan[0]) : 0.0;
        lowest = std::min(lowest, share);
        highest = std::max(highest, share);
        std::printf("span %zu: %" PRIu64 ".%03" PRIu64 " delivered, %.1f %% of the first\n", k + 1, inSpan[k] / 1000,
                    inSpan[k] % 1000, share * 100.0);
    }
    std::printf("spans: from %.1f %% to %.1f %% of the first\n", lowest * 100.0, highest * 100.0);
    std::printf("state hash: %016" PRIx64 "\n", cgvStateHash(s));
    std::fflush(stdout);
    dispose(&s->disposable);
    dispose(&mainDisp);
    return 0;
}
