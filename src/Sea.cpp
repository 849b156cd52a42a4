/*
 * Computes the sea's wave samples and the vertices of each animation phase, and builds and steps
 * the sea record. cgvSeaWave gives, at one grid point and phase, the normal's x and y tilt and a
 * height offset. cgvSeaPhaseVertices walks the 32 x 32 tile as one back-and-forth triangle strip,
 * reusing each row's samples, then adds the two wall fans. cgvSeaInit zeroes the record, ties it
 * to the scene and registers its step and draw; cgvSeaStep moves the phase only once the Train
 * Core is placed.
 */
#include "src/Sea.h"

#include <cmath>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/math/Noise.h"
#include "src/SceneAccess.h"
#include "src/StepOrder.h"

static const char VORN_SRC[] = "src/Sea";

// ---------------------------------------------------------------- waves

CGVSeaWave cgvSeaWave(int32_t x, int32_t y, uint32_t p) {
    // x and y are non-negative, so the remainders lie in 0..31 and the tile repeats every 32
    // points.
    int32_t xr = x % 32, yr = y % 32;
    int32_t m = 617 * xr + 821 * yr + 99;
    int32_t l = 717 * xr - 481 * yr + 7;
    double e4 = 4.0 * p / 120.0, e5 = 5.0 * p / 120.0;
    // k4 is the whole step after e4, wrapped to 0 past 3: at p = 90, e4 = 3 and k4 = 0.
    int32_t k4 = int32_t(std::trunc(std::fmod(e4 + 1.0, 4.0)));
    int32_t k5 = int32_t(std::trunc(std::fmod(e5 + 1.0, 5.0)));
    double u1 = linearCoherentNoise(m + e4, m + k4);
    double u2 = linearCoherentNoise(l + e5, l + k5);
    // The angles are fractions of a turn times 360 degrees, turned into radians.
    double a1 = (dNoiseI(666 * xr) + 2.0 * p / 120.0) * 360.0 * 0.017453292519943295;
    double s1 = std::sin(a1), c1 = std::cos(a1);
    double a2 = (3.0 * p / 120.0 + dNoiseI(71 * yr + 5173)) * 360.0 * 0.017453292519943295;
    double c2 = std::cos(a2);
    return CGVSeaWave{float(u1 * s1 * 0.0625), float(u2 * c2 * 0.0625), float((-u1 * c1 - u2 * s1) * 0.03125)};
}

uint32_t cgvSeaBlocks(uint32_t size) {
    // For example, size 24 gives 32 >> 4 = 2 blocks; size 7 gives 15 >> 4 = 0, raised to 1.
    uint32_t b = (size + 8) >> 4;
    return b ? b : 1;
}

static CGVSeaVertex surfaceVertex(int32_t k, int32_t row, const CGVSeaWave &w, float zs) {
    return CGVSeaVertex{float(k), float(row), w.z + zs, int16_t(std::trunc(w.x * 32767.0)),
                        int16_t(std::trunc(w.y * 32767.0)), 32767, 0};
}

void cgvSeaPhaseVertices(CGVSeaVertex *out, uint32_t phase, float level) {
    const float zs = 0.25f * level;
    CGVSeaWave row[33], firstColumn[33];
    for (int32_t k = 0; k <= 32; k++) row[k] = cgvSeaWave(k, 0, phase);
    const CGVSeaWave *rowZero = nullptr;
    CGVSeaWave top[33];
    // row is overwritten in the loops, so row 0 is kept apart for row 32, which must equal it for
    // neighbouring blocks to join.
    std::memcpy(top, row, sizeof top);
    rowZero = top;
    firstColumn[0] = row[0];
    CGVSeaVertex *v = out;
    // Each of the 16 passes writes 2 x 33 x 2 = 132 vertices, 2112 in all, the strip; the walls
    // add 35 + 35 for 2182.
    for (int32_t r = 1; r <= 31; r += 2) {
        // Backward over the columns: (k, r - 1) from the row buffer, then (k, r).
        for (int32_t k = 32; k >= 0; k--) {
            *v++ = surfaceVertex(k, r - 1, row[k], zs);
            CGVSeaWave w = cgvSeaWave(k, r, phase);
            *v++ = surfaceVertex(k, r, w, zs);
            row[k] = w;
        }
        // The column-0 samples of every row feed the west wall.
        firstColumn[r] = row[0];
        // Forward: (k, r) from the row buffer, then (k, r + 1); row 32 is row 0 again.
        for (int32_t k = 0; k <= 32; k++) {
            *v++ = surfaceVertex(k, r, row[k], zs);
            CGVSeaWave w = r + 1 == 32 ? rowZero[k] : cgvSeaWave(k, r + 1, phase);
            *v++ = surfaceVertex(k, r + 1, w, zs);
            row[k] = w;
        }
        firstColumn[r + 1] = row[0];
    }
    // West wall at x = 0, then south wall at y = 32; row now holds row 32.
    *v++ = CGVSeaVertex{0, 0, 0, -32767, 0, 0, 0};
    for (int32_t i = 0; i <= 32; i++) *v++ = CGVSeaVertex{0, float(i), firstColumn[i].z + zs, -32767, 0, 0, 0};
    *v++ = CGVSeaVertex{0, 32, 0, -32767, 0, 0, 0};
    *v++ = CGVSeaVertex{0, 32, 0, 0, 32767, 0, 0};
    for (int32_t i = 0; i <= 32; i++) *v++ = CGVSeaVertex{float(i), 32, row[i].z + zs, 0, 32767, 0, 0};
    *v++ = CGVSeaVertex{32, 32, 0, 0, 32767, 0, 0};
}

// ---------------------------------------------------------------- the sea

void cgvSeaInit(CGVSea *sea, CGVScene *scene, float level) {
    // Zeroed first so that the buffers, the phase set and the grey texture start empty.
    std::memset(static_cast<void *>(sea), 0, sizeof *sea);
    disposableInitL(__func__, VORN_SRC, __LINE__, &sea->head, cgvSeaDispose);
    sea->head.name = "CGVSea";
    sea->scene = scene;
    bindDisposal(sceneDisposable(scene), &sea->head);
    sea->phase = 0.0f;
    sea->level = level;
    instanceListAdd(sceneStepList(scene), &sea->head, cgvSeaStep, CGV_STEP_SEA, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(sceneRenderList(scene), &sea->head, cgvSeaRender, CGV_RENDER_SEA, INSTANCE_LIST_AUTO_SEQUENCE);
}

void cgvSeaStep(void *instance) {
    auto *sea = static_cast<CGVSea *>(instance);
    if (!sceneCorePlaced(sea->scene)) return;
    // A third of a phase per step: each buffer shows for three steps, and a full cycle takes 360
    // steps.
    sea->phase = float(std::fmod(double(sea->phase) + 1.0 / 3.0, 120.0));
}
