// Renders a generated 512 x 512 map at the default zoom (2) in a window and prints the frame
// time and the chunk rebuilds per frame: standing still, panning (new chunks come into
// view), and panning with an edit in view every tenth frame; then the same pan at zoom 16.
// Needs a display and the generated data tree:
//   DISPLAY=:N LIBGL_ALWAYS_SOFTWARE=1 taskset -c 2 cgv_bench_maprender <build>/app [--parts]
//       [--size TILES] [--frames N]
// --size draws a map of that size instead (the views placed alike); --frames draws N frames
// (at least 2) in each scenario instead of 120 to 240.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/Main.h"
#include "src/MapGen.h"
#include "src/MapRender.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Sea.h"
#include "src/Wiring.h"
#include "src/res/Model.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "testkit/MapViewKit.h"

using Clock = std::chrono::steady_clock;

static const int WIDTH = 1024, HEIGHT = 680;

// With --parts: each world-render entry's share of a frame, finished (glFinish) one by one,
// summed by function over the frames of a scenario.
static bool timeParts = false;
struct PartTime {
    InstanceListFn function;
    double ms;
};
static std::vector<PartTime> partTimes;
static int partFrames = 1;

static void runTimed(InstanceListEntry *e, void *) {
    Clock::time_point start = Clock::now();
    e->function(e->instance);
    glFinish();
    double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    for (PartTime &p : partTimes)
        if (p.function == e->function) {
            p.ms += t;
            return;
        }
    partTimes.push_back({e->function, t});
}

static const char *partName(InstanceListFn f) {
    if (f == cgvMapRenderBack) return "map light";
    if (f == cgvMapRender) return "map ground, layers, trees";
    if (f == cgvMapRenderFront) return "map translucent layer";
    if (f == cgvSeaRender) return "sea";
    return "other";
}

struct Stats {
    double first = 0, mean = 0, median = 0, p95 = 0, worst = 0;
    double groundPerFrame = 0, tilesPerFrame = 0;
    double drawsPerFrame = 0, verticesPerFrame = 0, bindsPerFrame = 0;
};

// frames frames focused at (x + dx i, y), zoom z; editEvery > 0 sets a track tile near the
// focus every editEvery frames.
static Stats run(CGVMap *map, float x, float y, float dx, float zoom, int frames, int editEvery) {
    std::vector<double> times;
    uint32_t g0 = cgvMapGroundRebuilds, t0 = cgvMapTileRebuilds;
    CGVMapDrawCounts c0 = cgvMapDrawCounts;
    Stats s;
    for (int i = 0; i < frames; i++) {
        float fx = x + dx * float(i);
        if (editEvery > 0 && i % editEvery == editEvery - 1)
            cgvMapSetTile(map, int32_t(fx) + (i % 3), int32_t(y) + 1, 0x610001u + uint32_t(i % 2));
        Clock::time_point start = Clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        mvk::fixedView(fx, y, cgvMapHeightAt(map, fx, y), zoom, WIDTH, HEIGHT, map->seaLevel);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        if (timeParts) instanceListRunEach(&cgvScene->renderList, runTimed, nullptr);
        else instanceListRun(&cgvScene->renderList);
        glFinish();
        double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i == 0) s.first = t;
        else times.push_back(t);
        glfwSwapBuffers();
    }
    partFrames = frames;
    std::sort(times.begin(), times.end());
    for (double t : times) s.mean += t;
    s.mean /= double(times.size());
    s.median = times[times.size() / 2];
    s.p95 = times[times.size() * 95 / 100];
    s.worst = times.back();
    s.groundPerFrame = double(cgvMapGroundRebuilds - g0) / frames;
    s.tilesPerFrame = double(cgvMapTileRebuilds - t0) / frames;
    s.drawsPerFrame = double(cgvMapDrawCounts.drawCalls - c0.drawCalls) / frames;
    s.verticesPerFrame = double(cgvMapDrawCounts.vertices - c0.vertices) / frames;
    s.bindsPerFrame = double(cgvMapDrawCounts.textureBinds - c0.textureBinds) / frames;
    return s;
}

static void print(const char *name, const Stats &s) {
    std::printf("%-28s %8.2f %8.2f %8.2f %8.2f %8.2f %10.2f %10.2f\n", name, s.first, s.mean, s.median, s.p95, s.worst,
                s.groundPerFrame, s.tilesPerFrame);
    std::printf("    draw calls %.1f, vertices %.0f, texture binds %.1f a frame (map and sea)\n", s.drawsPerFrame,
                s.verticesPerFrame, s.bindsPerFrame);
    for (const PartTime &p : partTimes) std::printf("    %-32s %8.2f ms a frame\n", partName(p.function), p.ms / partFrames);
    partTimes.clear();
}

int main(int argc, char **argv) {
    uint32_t size = 512;
    int frames = 0;  // 0: each scenario's own count
    bool usage = argc < 2;
    for (int i = 2; i < argc && !usage; i++) {
        if (!std::strcmp(argv[i], "--parts")) {
            timeParts = true;
            continue;
        }
        long v = i + 1 < argc ? std::strtol(argv[i + 1], nullptr, 10) : 0;
        if (!std::strcmp(argv[i], "--size") && v >= 64 && v <= 4096) size = uint32_t(v);
        else if (!std::strcmp(argv[i], "--frames") && v >= 2 && v <= 100000) frames = int(v);
        else usage = true;
        i++;
    }
    if (usage) {
        std::fprintf(stderr, "usage: cgv_bench_maprender <application data directory> [--parts] [--size TILES (64 to "
                             "4096)] [--frames N (2 or more)]\n");
        return 2;
    }
    exceptionInit();
    // The game's hooks, as every program sets them before it builds a scene: the scene record
    // calls up into the game screen's through them.
    cgvWireServices();
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    char tmpl[] = "/tmp/cgvbenchXXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    appDir = getcwd(nullptr, 0);
    userDir = strdup(tmpl);
    if (glfwInit() != 1 || !glfwOpenWindow(WIDTH, HEIGHT, 8, 8, 8, 0, 16, 0, GLFW_WINDOW)) {
        std::fprintf(stderr, "no window (is DISPLAY set?)\n");
        return 1;
    }
    glVBOExtInit();
    disposableInitL(__func__, "bench", __LINE__, &mainDisp, nullptr);
    textureLoad();
    bindDisposal(&mainDisp, &textureOwner);
    modelLoad();
    bindDisposal(&mainDisp, &modelOwner);
    glFrontFace(GL_CW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, WIDTH, HEIGHT);

    CGVGameConf conf = cgvGameConfNormal();
    conf.seed = 0x5EED;
    conf.width = conf.height = uint16_t(size + 1);
    std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height);
    mapGenBitmap(bitmap.data(), &conf);
    mapGenDistance(bitmap.data(), conf.width, conf.height);
    sceneInitExt0(&conf, bitmap.data());
    sceneStart();
    CGVMap *map = &cgvScene->map;
    cgvMapUpdateColors(map, 1);
    uint32_t trees = 0;
    for (uint32_t y = 0; y < map->height; y++)
        for (uint32_t x = 0; x < map->width; x++) trees += ((map->tiles[y][x] >> 16) & 0xFF) == 0x80;
    std::printf("map %ux%u tiles, %u chunks, %u trees, %dx%d pixels, GL renderer %s\n", unsigned(map->width),
                unsigned(map->height), unsigned(map->chunkCount), unsigned(trees), WIDTH, HEIGHT,
                reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    std::printf("%-28s %8s %8s %8s %8s %8s %10s %10s\n", "scenario (ms per frame)", "first", "mean", "median", "p95",
                "worst", "ground/fr", "tiles/fr");
    // The views of a 512-tile map, placed alike on another size.
    const float k = float(size) / 512.0f;
    auto count = [&](int own) { return frames ? frames : own; };
    print("zoom 2, standing", run(map, 256 * k, 256 * k, 0, 2, count(120), 0));
    print("zoom 2, panning", run(map, 100 * k, 200 * k, 0.5f, 2, count(240), 0));
    print("zoom 2, panning + edits", run(map, 100 * k, 300 * k, 0.5f, 2, count(240), 10));
    print("zoom 16, panning", run(map, 100 * k, 400 * k, 2.0f, 16, count(120), 0));
    dispose(&cgvScene->disposable);
    dispose(&mainDisp);
    glfwTerminate();
    rmdir(tmpl);
    return 0;
}
