#pragma once
// Map rendering: the world's light from the weather, the terrain of each 16 x 16-tile chunk
// (one vertex-buffer mesh, drawn twice: the bump texture's highlights, then the lit,
// vertex-shaded ground added on top), the tile layers and trees on it, the translucent
// layer, and the deposit markers in screen space. A chunk is rebuilt lazily, the first
// frame it is visible after an edit marked it dirty: ground first, then tile layers.
#include <cstdint>

#include "src/Map.h"

// Which chunks are visible; null (the default): those the scene's view being painted shows,
// every chunk when no view is painting. Tests and benchmarks drawing without a view set it.
typedef bool (*CGVMapChunkVisibleFn)(const CGVMap *map, uint32_t cx, uint32_t cy);
extern CGVMapChunkVisibleFn cgvMapChunkVisible;
// Projects a world point (x, y in tiles, z in world units) to GUI coordinates (y downwards)
// with the size of the picture; null (the default): through the view being painted.
typedef bool (*CGVMapProjectFn)(float x, float y, float z, float *sx, float *sy, float *viewW, float *viewH);
extern CGVMapProjectFn cgvMapProject;
// The zoom that goes with the projection hook (the main camera's otherwise), for the fence
// and tree culling.
extern float cgvMapViewZoom;

void cgvMapBuildChunkGround(CGVMap *map, uint32_t cx, uint32_t cy);
void cgvMapBuildChunkTiles(CGVMap *map, uint32_t cx, uint32_t cy);
void cgvMapRebuildAll(CGVMap *map);
void cgvMapGroundVertex(CGVMap *map, VBOModelBuilder *b, int32_t x, int32_t y, int32_t dx, int32_t dy, uint8_t h,
                        const int8_t *normal);

// The light set-up's values for rain and sun (0..1000): ambient RGB, diffuse, specular.
struct CGVMapLight {
    float ambient[3];
    float diffuse, specular;
};
CGVMapLight cgvMapLightOf(uint32_t rain, uint32_t sun);

// The world-render callbacks the map registers (CGV_RENDER_MAP_LIGHT, CGV_RENDER_MAP,
// CGV_RENDER_MAP_TRANSLUCENT, CGV_OVERLAY_DEPOSITS) and the draw counts are in src/Map.h and
// src/tiles/TileLayers.h.

// Chunk rebuilds since the start (ground and tile rebuilds counted apart).
extern uint32_t cgvMapGroundRebuilds, cgvMapTileRebuilds;
