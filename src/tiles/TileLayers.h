#pragma once
// Tile layers: per 16 x 16-tile chunk of the map, every mesh that lies on the bare terrain.
//
// Three layers, each a map from texture (by identity) to a grid of one vertex-buffer
// builder per chunk, drawn with one bind per texture and one draw per non-empty chunk:
//   0 ground cover (raised tops, retaining walls, field soil, structure grounds, fences,
//     catenary masts and wires), drawn pushed back by polygon offset;
//   1 sprites on top (track, streets, crops, reserved path, gantries), lifted 1/512 tile;
//   2 translucent overlays (overhead wires, flat sprites tagged ".cbl"), drawn last.
// Textures within a layer are drawn in the order they were first used.
//
// Besides the layers each chunk keeps a tree list: the trees of its tiles, their normals,
// texture coordinates and triangle indices (sent to the GL only after a change) and their
// positions, refreshed before every draw.
//
// No GL object is made before the first draw: builders upload lazily, the tree buffers and
// the grey pine texture are made by the first tree draw.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/LHMap.h"
#include "Vorn/src/ds/PList.h"
#include "src/GL/VBOModelBuilder.h"

struct Tex;
struct Model;

// Layer vertex: position (4 x i16: x, y in tiles, z = height x 128 + lift, 1), texture
// coordinate (2 x f32), normal (4 x i8). 20 bytes.
#pragma pack(push, 1)
struct CGVLayerVertex {
    int16_t x, y, z, w;
    float u, v;
    int8_t nx, ny, nz, pad;
};
#pragma pack(pop)
static_assert(sizeof(CGVLayerVertex) == 20, "the layer vertex is 20 bytes");

enum : uint16_t { CGV_TREE_SAPLING = 0, CGV_TREE_PINE = 1, CGV_TREE_DEAD = 2 };

struct CGVTree {
    uint16_t x, y, type;
};

// Attribute of one tree vertex: normal bytes and texture coordinate.
#pragma pack(push, 1)
struct CGVTreeAttribute {
    int8_t nx, ny, nz, pad;
    float u, v;
};
#pragma pack(pop)
static_assert(sizeof(CGVTreeAttribute) == 12, "a tree attribute is 12 bytes");

struct CGVTreeList {
    PList trees;            // CGVTree
    uint32_t positionBuffer, attributeBuffer, indexBuffer;  // 0 until the first draw
    uint32_t positionCapacity, attributeCapacity, indexCapacity;  // bytes
    PList positions;        // 4 floats per vertex, world units, z up
    PList attributes;       // CGVTreeAttribute
    // Triangle indices, 32 bits wide: a dense forest chunk holds more than 65,535 tree
    // vertices, and 16-bit indices would wrap onto the wrong trees.
    PList indices;          // uint32_t
    uint8_t dirty;          // attributes or indices changed since their last upload
};

struct CGVTileLayers {
    Disposable d;
    uint16_t chunkCols, chunkRows;
    LHMap layers[3];        // Tex * -> VBOModelBuilder ** (chunk grid)
    CGVTreeList **treeLists;  // chunkRows rows of chunkCols
    Model *treeModels[3];   // by tree type
    Tex *greyPine;          // made by the first tree draw
    float sway[16][2];      // phases (a, b) in degrees; visual only
    float swayOffsets[16][2];
};

// Makes the store for chunkCols x chunkRows chunks (no GL call). A block that cannot be had
// raises 0x80000000 "Out of memory" (nothing is left to dispose).
void cgvTileLayersInit(CGVTileLayers *layers, uint16_t chunkCols, uint16_t chunkRows);
void cgvTileLayersDispose(Disposable *d);

// The builder of chunk (cx, cy) for texture in layer 0..2; the first request of a texture
// in a layer makes its whole grid. A chunk outside the store raises 0x1
// "Out of range: (%u, %u)/(%u, %u)".
VBOModelBuilder *cgvTileLayersBuilder(CGVTileLayers *layers, uint32_t layer, Tex *texture, uint32_t cx, uint32_t cy);
// The part of a tree model one tile's tree is drawn with. A tree model may hold several
// species, each a primitive list over a vertex range of its own; the tile picks one (groves of
// one kind with strays of another), the same for the tree's attributes and its positions.
struct CGVTreeShape {
    uint32_t list;         // the primitive list drawn
    uint32_t first, end;   // the vertices it uses: [first, end)
};
struct OVO;
CGVTreeShape cgvTreeShape(const OVO *ovo, uint32_t x, uint32_t y);
// Adds a tree to the chunk's tree list, with its model's normals turned by the tile's yaw.
void cgvTileLayersPutTree(CGVTileLayers *layers, uint32_t cx, uint32_t cy, CGVTree tree);
// Empties the chunk's builders of every layer and its tree list.
void cgvTileLayersClear(CGVTileLayers *layers, uint32_t cx, uint32_t cy);

// Draws layers 0 and 1 (back) or layer 2 (front) of the chunks of [c0, c1) x [r0, r1) whose
// flag byte has bit 4 (visible this frame). fenceCull: the main view is zoomed out so far
// that fences are left out.
void cgvTileLayersRenderBack(CGVTileLayers *layers, uint32_t c0, uint32_t r0, uint32_t c1, uint32_t r1,
                             uint8_t **chunkFlags, bool fenceCull);
void cgvTileLayersRenderFront(CGVTileLayers *layers, uint32_t c0, uint32_t r0, uint32_t c1, uint32_t r1,
                              uint8_t **chunkFlags);

struct CGVMap;
// The trees of map: binds the grey pine texture (grey non-zero) or trees/pine, then draws
// the tree list of every chunk flagged visible, standing on its tile, turned, scaled by
// growth and leaning with the wind (0..1000). zoom: the main view's zoom (far views refresh
// a chunk's positions only every 8th or 16th frame).
void cgvTileLayersRenderMeshLists(CGVTileLayers *layers, const CGVMap *map, int grey, uint32_t wind,
                                  uint64_t frame, float zoom);
// Advances the sway phases by one step (visual only); nothing below wind 334.
void cgvTileLayersSway(CGVTileLayers *layers, uint32_t wind, uint64_t frame);

// Number of draw calls the last render calls issued (layer draws and tree draws).
extern uint32_t cgvTileLayersDrawCalls;

// What the map, its tile layers and the sea sent to the GL since the start, for the
// benchmarks: draw calls, the vertices they named and texture binds.
struct CGVMapDrawCounts {
    uint64_t drawCalls, vertices, textureBinds;
};
extern CGVMapDrawCounts cgvMapDrawCounts;
inline void cgvMapCountDraw(uint64_t vertices) {
    cgvMapDrawCounts.drawCalls++;
    cgvMapDrawCounts.vertices += vertices;
}
