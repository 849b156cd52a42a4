#pragma once
// Prefix legend: pfv... = path-failure view (the marker).
// The path-failure marker: after a search that found no route (or one only through other
// trains' bookings) it shows the track that search explored, an arrow in the direction of
// exploration on every track piece of an expanded or start node. It is the player's own
// display: nothing of it is world state, so peers and the state hash never see it.
//
// The pieces are gathered from the search scratch when the marker is made (the next search
// overwrites it); the display list is compiled on the first draw, so a marker can be made
// and disposed without a graphics context.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "src/Paths.h"

// One textured triangle corner of the marker.
struct PathFailureVertex {
    float x, y, z;
    float u, v;
};

struct CGVScene;

struct PathFailureVisualizer {
    Disposable d;              // pfvDispose
    const CGVScene *scene;     // the world of the paths, whose render list draws it
    uint32_t list;             // display list name, 0 until the first draw
    uint8_t pulse;             // pulsing orange instead of steady yellow
    uint32_t vertexCount;      // six a piece: two triangles
    PathFailureVertex *vertices;
};

// The triangles of the pieces the last search over paths explored, in tile order (rows, then
// columns, then nodes, then the pieces of a node); the caller frees the block (OFREE). Null
// with 0 when nothing was explored.
PathFailureVertex *pathFailureCollect(const CGVPaths *paths, uint32_t *vertexCount);

void pathFailureVisualizerInit(PathFailureVisualizer *marker, CGVPaths *paths, bool pulse);
PathFailureVisualizer *pathFailureVisualizerNewL(const char *func, const char *file, int32_t line, CGVPaths *paths,
                                                 bool pulse);
void pfvDispose(Disposable *d);
// World render (CGV_RENDER_PATH_FAILURES): the explored pieces over everything else.
void pfvRender(void *instance);
// The marker's colour at a frame: steady yellow, or pulsing orange with a 90-frame period.
void pathFailureColor(bool pulse, uint64_t frame, float rgba[4]);
