// The game's own frame rate: the whole program started in this process as main() starts it,
// in a 1280 x 800 window, on a new game of a fixed seed at the default zoom. After a warm-up
// the statistics key (F12) is pressed, and for the given seconds the program runs on the real
// clock; the figures of every statistics line the game prints ("sps=..., fps=..., slp=...")
// are collected, and every drawn frame is timed (finished with glFinish) with the map's draw
// counts. Prints the medians. Needs a display and the generated data tree:
//   DISPLAY=:N LIBGL_ALWAYS_SOFTWARE=1 taskset -c 2 cgv_bench_gameframe <build>/app [--seconds S]
//       [--warmup S] [--seed HEX] [--shot FILE.png [--look X,Y]] [--parts]
// --warmup sets the seconds of the warm-up (default 3).
// --parts adds each render function's share of a drawn frame (each finished one by one).
// --shot instead runs 120 frames on a steady clock (a sixtieth of a second each, every frame
// drawn, the same world each time) and writes the frame drawn next, for comparing pictures;
// --look X,Y first turns the camera to that map point, --look coast to the coast nearest the
// middle of the map.
#include <dlfcn.h>
#include <lodepng.h>
#include <unistd.h>

#include <array>
#include <utility>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/RateLimiter.h"
#include "src/MainProgram.h"
#include "src/MapRender.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/scenario/Scenario.h"
#include "src/tiles/TileLayers.h"
#include "testkit/BenchArgs.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static const int WIDTH = 1280, HEIGHT = 800;
static const int KEY_F12 = 301;  // the window system's code of F12

// ---------------------------------------------------------------- timing the drawn frames

static void (*gameRender)(CGVScene *);
static std::vector<double> renderMs;
static uint64_t renders;

// The processor time of all the program's threads (the renderer's among them): on a busy
// machine a steadier measure of a frame's cost than the time on the clock.
static std::vector<double> renderCpuMs;
static double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// With --parts each function of the world's render and overlay lists is timed (finished with glFinish)
// through a stand-in of its own: the entries are given their stand-ins before a drawn frame
// and their own functions back after it (removals find an entry by its function).
static bool timeParts = false;
static const size_t PART_SLOTS = 64;
static InstanceListFn partFn[PART_SLOTS];
static double partMs[PART_SLOTS];
static size_t partCount;
template <size_t N> static void partStandIn(void *instance) {
    Clock::time_point start = Clock::now();
    partFn[N](instance);
    glFinish();
    partMs[N] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
template <size_t... N> static constexpr std::array<InstanceListFn, sizeof...(N)> standIns(std::index_sequence<N...>) {
    return {partStandIn<N>...};
}
static constexpr std::array<InstanceListFn, PART_SLOTS> PART_STAND_INS = standIns(std::make_index_sequence<PART_SLOTS>());

static void swapParts(InstanceList *list, bool in) {
    auto *e = reinterpret_cast<InstanceListEntry *>(list->entries.data);
    for (uint32_t i = 0; i < list->entries.count; i++) {
        if (!in) {
            for (size_t k = 0; k < partCount; k++)
                if (e[i].function == PART_STAND_INS[k]) e[i].function = partFn[k];
            continue;
        }
        size_t k = 0;
        while (k < partCount && partFn[k] != e[i].function) k++;
        if (k == partCount && partCount < PART_SLOTS) partFn[partCount++] = e[i].function;
        if (k < partCount) e[i].function = PART_STAND_INS[k];
    }
}

// The main view's paint (the world and what it draws over it), timed as a whole.
static void (*viewPaint)(Component *);
static double viewMs;
static void timedViewPaint(Component *c) {
    glFinish();
    Clock::time_point start = Clock::now();
    viewPaint(c);
    glFinish();
    viewMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

static void timedRender(CGVScene *s) {
    Component *view = &s->screen->camera.v.c;
    if (timeParts && view->paint != timedViewPaint) {
        viewPaint = view->paint;
        view->paint = timedViewPaint;
    }
    if (timeParts) {
        swapParts(&s->renderList, true);
        swapParts(&s->overlayList, true);
    }
    glFinish();
    Clock::time_point start = Clock::now();
    double cpu0 = processCpuMs();
    gameRender(s);
    glFinish();
    renderMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    renderCpuMs.push_back(processCpuMs() - cpu0);
    renders++;
    if (timeParts) {
        swapParts(&s->renderList, false);
        swapParts(&s->overlayList, false);
    }
}

// A function's name from the program's symbol table (static functions too).
static std::string functionName(InstanceListFn f) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(f), &info) || !info.dli_fname) return "?";
    // The program itself is named as it was started, before the start-up changed directory.
    std::string file = info.dli_fname[0] == '/' ? info.dli_fname : fs::read_symlink("/proc/self/exe").string();
    char command[512];
    std::snprintf(command, sizeof command, "addr2line -f -C -e %s %#lx", file.c_str(),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(f) - reinterpret_cast<uintptr_t>(info.dli_fbase)));
    std::string name = "?";
    if (FILE *p = popen(command, "r")) {
        char line[256];
        if (std::fgets(line, sizeof line, p)) name.assign(line, std::strcspn(line, "\n"));
        pclose(p);
    }
    return name;
}

// The GUI's calls through its table (the world's models and the map draw with their own):
// begin/end pairs, vertices, and changes of state (enable, disable, texture, scissor, colour).
static GuiGL realGL;
static uint64_t guiDraws, guiVertices, guiStates;
static void countBegin(GLenum mode) {
    guiDraws++;
    realGL.begin(mode);
}
static void countVertex(GLfloat x, GLfloat y) {
    guiVertices++;
    realGL.vertex2f(x, y);
}
static void countEnable(GLenum cap) {
    guiStates++;
    realGL.enable(cap);
}
static void countDisable(GLenum cap) {
    guiStates++;
    realGL.disable(cap);
}
static void countScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    guiStates++;
    realGL.scissor(x, y, w, h);
}
static void countTexBind(Tex *t) {
    guiStates++;
    realGL.texBind(t);
}
static void countText(BmfText *text) {
    guiDraws++;
    realGL.textRender(text);
}
static void countGuiCalls() {
    realGL = guiGL;
    guiGL.begin = countBegin;
    guiGL.vertex2f = countVertex;
    guiGL.enable = countEnable;
    guiGL.disable = countDisable;
    guiGL.scissor = countScissor;
    guiGL.texBind = countTexBind;
    guiGL.textRender = countText;
}

// ---------------------------------------------------------------- the steady clock of --shot

static double steadyNow;
static double steadyTime() {
    if (std::isnan(rateLimiter.next)) return steadyNow;
    steadyNow = rateLimiter.next + 1.0 / 60.0;
    return steadyNow;
}
static void noSleep(double) {}

using benchargs::median;

// The frame the game itself draws next, read from the back buffer as the frame presents it
// (the build wraps the swap for this program), written as a PNG file.
static std::string shotPath;
static bool shotPending, shotWritten;
extern "C" void __real__Z15glfwSwapBuffersv();
extern "C" void __wrap__Z15glfwSwapBuffersv() {
    if (shotPending) {
        shotPending = false;
        int w = guiState.pixelWidth, h = guiState.pixelHeight;
        std::vector<uint8_t> rgba(size_t(w) * h * 4), top(rgba.size());
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (int y = 0; y < h; y++)
            std::memcpy(&top[size_t(y) * w * 4], &rgba[size_t(h - 1 - y) * w * 4], size_t(w) * 4);
        for (size_t i = 3; i < top.size(); i += 4) top[i] = 0xFF;
        shotWritten = lodepng_encode32_file(shotPath.c_str(), top.data(), unsigned(w), unsigned(h)) == 0;
    }
    __real__Z15glfwSwapBuffersv();
}

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cgv_bench_gameframe <application data directory> [--seconds S] [--warmup S] "
                             "[--seed HEX] [--shot FILE.png]\n");
        return 2;
    }
    double seconds = 20.0, warmup = 3.0;
    std::string seed = "5EED", shot;
    float lookX = -1.0f, lookY = -1.0f;
    bool lookCoast = false;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--warmup")) warmup = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = argv[i + 1];
        else if (!std::strcmp(argv[i], "--shot")) shot = fs::absolute(argv[i + 1]).string();
        else if (!std::strcmp(argv[i], "--look") && !std::strcmp(argv[i + 1], "coast")) lookCoast = true;
        else if (!std::strcmp(argv[i], "--look")) std::sscanf(argv[i + 1], "%f,%f", &lookX, &lookY);
    }
    for (int i = 2; i < argc; i++) timeParts |= !std::strcmp(argv[i], "--parts");
    if (!(seconds > 0.0 && seconds <= 3600.0) || !(warmup >= 0.0 && warmup <= 3600.0) || seed.size() > 12) {
        std::fprintf(stderr, "seconds and warm-up 0 to 3600, a seed of at most twelve hexadecimal digits\n");
        return 2;
    }

    // A fresh application directory over the data tree, with a user of its own whose options
    // ask for a window (sized by the window system) and no vertical sync.
    fs::path data = fs::absolute(argv[1]);
    if (!fs::exists(data / "textures")) {
        std::fprintf(stderr, "%s holds no data tree\n", argv[1]);
        return 1;
    }
    char tmpl[] = "/tmp/cgvframeXXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    fs::path app = tmpl;
    for (const char *d : {"armatures", "fonts", "models", "music", "nameGen", "sounds", "textures", "conf"})
        if (fs::exists(data / d)) fs::create_directory_symlink(fs::canonical(data / d), app / d);
    fs::create_directories(app / "user" / "bench");
    if (FILE *options = std::fopen((app / "user" / "bench" / "options.txt").c_str(), "w")) {
        std::fputs("#Cargovane Options\nfullscreen = false\nvsync = false\n", options);
        std::fclose(options);
    }
    fs::current_path(app);

    static char arg0[] = "cargovane", arg1[] = "user", arg2[] = "bench", arg3[] = "play", arg4[] = "seed";
    std::vector<char> seedArg(seed.begin(), seed.end());
    seedArg.push_back(0);
    char *args[] = {arg0, arg1, arg2, arg3, arg4, seedArg.data(), nullptr};
    glfwInjectedInputOnly = 1;
    if (cgvProgramStart(6, args) != 0) {
        std::fprintf(stderr, "the program did not start (is DISPLAY set?)\n");
        return 1;
    }
    glfwSetWindowSize(WIDTH, HEIGHT);
    glfwInjectCursor(-100.0, -100.0);
    int w = 0, h = 0;
    for (int i = 0; i < 600 && (w != WIDTH || h != HEIGHT); i++) {
        glfwSleep(0.005);
        cgvProgramFrame();
        glfwGetWindowSize(&w, &h);
    }
    if (w != WIDTH || h != HEIGHT) {
        std::fprintf(stderr, "the window system did not resize the window\n");
        return 1;
    }
    std::printf("%dx%d pixels, seed %s, GL renderer %s\n", w, h, seed.c_str(),
                reinterpret_cast<const char *>(glGetString(GL_RENDERER)));

    int status = 0;
    if (!shot.empty()) {
        rateLimiterTime = steadyTime;
        rateLimiterSleep = noSleep;
        rateLimiterReset();
        const CGVMap *map = &cgvScene->map;
        if (lookCoast && map->heights) {
            // The point of the coast (a corner under the sea with one above it four corners
            // away) nearest the middle of the map.
            int64_t best = INT64_MAX;
            for (int32_t y = 4; y + 4 <= int32_t(map->height); y++)
                for (int32_t x = 4; x + 4 <= int32_t(map->width); x++) {
                    if (map->heights[y][x] >= map->seaLevel || map->heights[y][x + 4] < map->seaLevel) continue;
                    int64_t dx = x - map->width / 2, dy = y - map->height / 2;
                    if (dx * dx + dy * dy < best) {
                        best = dx * dx + dy * dy;
                        lookX = float(x) + 2.0f;
                        lookY = float(y);
                    }
                }
        }
        std::printf("map %ux%u tiles, sea level %u, looking at %.1f, %.1f\n", unsigned(map->width),
                    unsigned(map->height), unsigned(map->seaLevel), lookX, lookY);
        if (lookX >= 0.0f)
            cgvScene->screen->camera.v.focus.value = V3{lookX, lookY, cgvMapHeightAt(&cgvScene->map, lookX, lookY)};
        for (int i = 0; i < 120; i++) cgvProgramFrame();
        shotPath = shot;
        shotPending = true;
        for (int i = 0; i < 8 && shotPending; i++) cgvProgramFrame();
        if (!shotWritten) status = 1;
        std::printf("frame %llu written to %s\n", static_cast<unsigned long long>(cgvScene->frame), shot.c_str());
        rateLimiterTime = glfwGetTime;
        rateLimiterSleep = glfwSleep;
    } else {
        gameRender = sceneRender;
        sceneRender = timedRender;
        // Warm-up: the first frames fill the map's chunk buffers and the caches.
        double warm = glfwGetTime() + warmup;
        while (glfwGetTime() < warm) cgvProgramFrame();
        glfwInjectKey(KEY_F12, GLFW_PRESS);
        cgvProgramFrame();
        glfwInjectKey(KEY_F12, GLFW_RELEASE);
        cgvProgramFrame();
        renderMs.clear();
        renderCpuMs.clear();
        renders = 0;
        for (double &t : partMs) t = 0.0;
        viewMs = 0.0;
        countGuiCalls();
        std::vector<double> sps, fps, slp;
        CGVMapDrawCounts c0 = cgvMapDrawCounts;
        double end = glfwGetTime() + seconds;
        uint64_t loops = 0;
        while (glfwGetTime() < end) {
            // The figures of the line the frame prints at its start.
            const CGVScene *s = cgvScene;
            if (sceneShowStatistics && s->frame % 10 == 0 && std::isfinite(s->renderRate.rate)) {
                sps.push_back(s->loopRate.rate);
                fps.push_back(s->renderRate.rate);
                slp.push_back(rateLimiter.next - rateLimiter.now);
            }
            if (!cgvProgramFrame()) break;
            loops++;
        }
        CGVMapDrawCounts c1 = cgvMapDrawCounts;
        double n = renders ? double(renders) : 1.0;
        std::printf("statistics lines %zu: median sps %.2f, fps %.2f, slp %.3f\n", fps.size(), median(sps), median(fps),
                    median(slp));
        std::printf("drawn frames %llu of %llu loops in %.0f s: median %.1f ms, mean %.1f ms\n",
                    static_cast<unsigned long long>(renders), static_cast<unsigned long long>(loops), seconds,
                    median(renderMs), [] {
                        double t = 0;
                        for (double v : renderMs) t += v;
                        return renderMs.empty() ? 0.0 : t / double(renderMs.size());
                    }());
        std::printf("processor time of a drawn frame (all threads): median %.1f ms\n", median(renderCpuMs));
        std::printf("a drawn frame (map, trees and sea): draw calls %.1f, vertices %.0f, texture binds %.1f\n",
                    double(c1.drawCalls - c0.drawCalls) / n, double(c1.vertices - c0.vertices) / n,
                    double(c1.textureBinds - c0.textureBinds) / n);
        std::printf("a drawn frame (GUI table): begin/end and texts %.1f, vertices %.0f, state changes %.1f\n",
                    double(guiDraws) / n, double(guiVertices) / n, double(guiStates) / n);
        double world = 0.0;
        for (size_t k = 0; k < partCount; k++) {
            if (partMs[k] <= 0.0) continue;
            world += partMs[k];
            std::printf("    %-40s %8.2f ms a drawn frame\n", functionName(partFn[k]).c_str(), partMs[k] / n);
        }
        if (timeParts) {
            double total = 0;
            for (double v : renderMs) total += v;
            std::printf("    %-40s %8.2f ms a drawn frame\n", "the main view's own (clear, cursor)", (viewMs - world) / n);
            std::printf("    %-40s %8.2f ms a drawn frame\n", "the rest (clear, GUI, present)", (total - viewMs) / n);
        }
        sceneRender = gameRender;
        guiGL = realGL;
        if (viewPaint) cgvScene->screen->camera.v.c.paint = viewPaint;
    }
    std::fflush(stdout);
    glfwInjectCloseRequest();
    cgvProgramFrame();
    cgvProgramEnd();
    std::error_code ec;
    fs::remove_all(app, ec);
    return status;
}
