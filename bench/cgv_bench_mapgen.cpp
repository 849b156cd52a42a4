// Generates maps of 256 x 256, 512 x 512 and 1024 x 1024 tiles from the standard
// configuration (a fixed seed, the sizes changed) without a window, and prints for each the
// time of its stages (height bitmap, slope limiting, building the map record, deposits) and
// the total, best of three runs. Run it pinned to one core: taskset -c 2 cgv_bench_mapgen
//
//   cgv_bench_mapgen [--size TILES] [--runs R]
//
// --size generates that size alone; --runs sets the runs of each size (the best is printed).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Vorn/src/Exception.h"
#include "src/GameConf.h"
#include "src/Map.h"
#include "src/MapGen.h"
#include "src/StepOrder.h"

using Clock = std::chrono::steady_clock;

static double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int main(int argc, char **argv) {
    std::vector<uint16_t> sizes{256, 512, 1024};
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        long v = std::strtol(argv[i + 1], nullptr, 10);
        if (!std::strcmp(argv[i], "--size") && v >= 64 && v <= CGV_MAP_MAX_SIZE) sizes = {uint16_t(v)};
        else if (!std::strcmp(argv[i], "--runs") && v >= 1 && v <= 1000) runs = int(v);
        else {
            std::fprintf(stderr, "usage: cgv_bench_mapgen [--size TILES (64 to %d)] [--runs R (1 to 1000)]\n",
                         int(CGV_MAP_MAX_SIZE));
            return 2;
        }
    }
    exceptionInit();
    cgvMapTablesInit(nullptr);
    std::printf("%-11s %9s %9s %9s %9s %9s\n", "tiles", "bitmap", "distance", "build", "deposits", "total");
    for (uint16_t tiles : sizes) {
        CGVGameConf conf = cgvGameConfNormal();
        conf.seed = 0x5EED;
        conf.width = conf.height = uint16_t(tiles + 1);
        double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
        for (int run = 0; run < runs; run++) {
            std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height);
            double t[5];
            Clock::time_point start = Clock::now(), s = start;
            mapGenBitmap(bitmap.data(), &conf);
            t[0] = since(s);
            s = Clock::now();
            mapGenDistance(bitmap.data(), conf.width, conf.height);
            t[1] = since(s);
            s = Clock::now();
            CGVMap map{};
            cgvMapInitHeightsAlone(&map, conf.width, conf.height, bitmap.data(), conf.seed + CGV_SEED_MAP);
            t[2] = since(s);
            s = Clock::now();
            for (uint32_t i = 0; i < DEPOSIT_TYPE_COUNT; i++)
                mapGenDeposits(&map.deposits, map.owners, map.width, map.height, conf.seed + CGV_SEED_DEPOSITS + i, conf.deposits[i][0],
                               uint32_t(conf.deposits[i][0]) + conf.deposits[i][1], 8, i);
            t[3] = since(s);
            t[4] = since(start);
            dispose(&map.d);
            for (int i = 0; i < 5; i++)
                if (t[i] < best[i]) best[i] = t[i];
        }
        char label[16];
        std::snprintf(label, sizeof label, "%ux%u", unsigned(tiles), unsigned(tiles));
        std::printf("%-11s %8.3fs %8.3fs %8.3fs %8.3fs %8.3fs\n", label, best[0], best[1], best[2], best[3], best[4]);
    }
    return 0;
}
