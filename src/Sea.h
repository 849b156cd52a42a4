#pragma once
// The animated sea: a moving water surface over the whole map rectangle at the map's sea
// level, water walls along the map's west and south edges, and, in the same pass, the
// map's edge wall models. The terrain is drawn earlier in the frame, so the water shows
// only where the ground lies below it.
//
// The waves are precomputed: 120 animation phases of one 32 x 32 wave tile, each a vertex
// buffer of 2182 vertices (a 2112-vertex triangle strip of the surface and two 35-vertex
// wall fans), drawn repeated over the map in blocks. The surface takes its look from the
// environment texture by sphere mapping. Until the Train Core is placed the sea stands
// still and is grey.
//
// The sea is visual only: its phase is local and stays out of saves and the state hash.
// The buffers are made at the first draw (no GL object before it), and shared by every
// sea of the same level while one lives: 120 x 43,640 bytes = 5,236,800 bytes of vertex
// buffers, whatever the map's size.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/GL/Tex.h"

enum : uint32_t {
    CGV_SEA_PHASES = 120,
    CGV_SEA_VERTICES = 2182,
    CGV_SEA_STRIP = 2112,
    CGV_SEA_VERTEX_BYTES = 20,
    CGV_SEA_BUFFER_BYTES = CGV_SEA_VERTICES * CGV_SEA_VERTEX_BYTES,  // 43,640
};

// One vertex of the phase buffers, as the GL reads it.
struct CGVScene;

struct CGVSeaVertex {
    float x, y, z;          // x and y in wave-grid units (0..32), z in world units
    int16_t nx, ny, nz, pad;
};
static_assert(sizeof(CGVSeaVertex) == CGV_SEA_VERTEX_BYTES, "the GL reads 20-byte vertices");

struct CGVSeaPhases;

struct CGVSea {
    Disposable head;        // "CGVSea", dispose function cgvSeaDispose
    CGVScene *scene;        // the world whose sea it is
    float level;            // sea level in height steps (the map's less 0.5); surface at 0.25 level
    float phase;            // 0 <= phase < 120; the buffer drawn is trunc(phase)
    uint32_t buffers[CGV_SEA_PHASES];  // GL buffer names, 0 until the first draw
    Tex *greyTexture;       // the grey copy of the environment texture, made at the first draw
    CGVSeaPhases *phases;   // the shared buffer set, null until the first draw
};

struct CGVSeaWave {
    float x, y, z;
};

// Builds the scene's sea and registers its step (CGV_STEP_SEA) and draw (CGV_RENDER_SEA).
void cgvSeaInit(CGVSea *sea, CGVScene *scene, float level);
void cgvSeaStep(void *sea);
// The draw and the dispose function, which gives back the shared buffers: the sea's
// drawing (src/SeaRender.cpp) defines them.
void cgvSeaRender(void *sea);
void cgvSeaDispose(Disposable *d);
// The same draw with every visible block's surface as one whole strip, rows the ground hides
// included: the picture the runs of cgvSeaRender must match (the tests compare the two).
void cgvSeaRenderWholeBlocks(void *sea);
// The wave sample at a grid point (x, y >= 0, repeating every 32) and phase 0..119.
CGVSeaWave cgvSeaWave(int32_t x, int32_t y, uint32_t phase);
// Writes the vertices of one phase for a sea at level (2182 of them).
void cgvSeaPhaseVertices(CGVSeaVertex *out, uint32_t phase, float level);
// Blocks of the map in one direction: (size + 8) >> 4, at least 1.
uint32_t cgvSeaBlocks(uint32_t size);
