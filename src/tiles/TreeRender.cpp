// Drawing the trees of the tile layers: positions rebuilt from the tree lists (standing on
// the tile, turned, scaled by growth, leaning with the wind), normals, texture coordinates
// and indices sent only after a change. Everything here is visual only.
#include <cmath>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/math/Noise.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/Map.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/tiles/TileLayers.h"

static const char VORN_SRC[] = "src/tiles/TreeRender";

namespace {

// Grows the buffer by the rule of the vertex-buffer builders and sends the bytes.
void upload(uint32_t target, uint32_t *buffer, uint32_t *capacity, const void *data, uint32_t bytes) {
    if (!*buffer) glGenBuffersARB(1, buffer);
    glBindBufferARB(target, *buffer);
    if (bytes > *capacity) {
        uint32_t grown = *capacity * 2 > bytes ? *capacity * 2 : bytes;
        glBufferDataARB(target, grown, nullptr, GL_DYNAMIC_DRAW_ARB);
        *capacity = grown;
    }
    if (bytes) glBufferSubDataARB(target, 0, bytes, data);
}

// The grey texture of the pine while the map is grey: made on the first tree draw.
Tex *greyPine(CGVTileLayers *l) {
    if (l->greyPine) return l->greyPine;
    LodePNGImage *pine = &images.trees.pine;
    if (!pine->pixels || !pine->width || !pine->height) return nullptr;
    LodePNGImage *grey = pngNewLRaw("greyPine", VORN_SRC, __LINE__, pine->width, pine->height, LCT_GREY, 8);
    Tex *t = nullptr;
    TRY
        pngConvert(grey, pine);
        t = texNewL("greyPine", VORN_SRC, __LINE__, TT_TEXTURE_2D, tex.trees.pine.sampler);
        // Every level the pine's filter reads: with level 0 alone under its mipmap filter
        // the trees would draw untextured, in the bare lit grey.
        texFillPNG(t, grey);
    CATCH(EX_ANY)
        dispose(&grey->d);
        if (t) dispose(&t->d);
        RETHROW();
    END_TRY
    dispose(&grey->d);
    l->greyPine = t;
    return t;
}

void rebuildPositions(CGVTileLayers *l, const CGVMap *map, CGVTreeList *list) {
    pListClear(&list->positions);
    const auto *trees = reinterpret_cast<const CGVTree *>(list->trees.data);
    for (uint32_t i = 0; i < list->trees.count; i++) {
        const CGVTree &t = trees[i];
        const Model *model = l->treeModels[t.type < 3 ? t.type : 0];
        const OVO *ovo = model ? model->ovo : nullptr;
        if (!ovo || !ovo->vertices || t.x >= map->width || t.y >= map->height) continue;
        double h = (int32_t(map->heights[t.y][t.x]) + map->heights[t.y][t.x + 1] + map->heights[t.y + 1][t.x] +
                    map->heights[t.y + 1][t.x + 1]) * 0.0625;
        double s = 1.0 + double(map->tiles[t.y][t.x] & 0xFF) * (1.0 / 1024.0);
        int32_t hash = iNoiseI(int32_t(uint32_t(t.x) + 65536u * t.y));
        double yaw = (1.0 - double(hash) * (1.0 / 1073741824.0)) * M_PI;
        double dx = l->swayOffsets[uint32_t(hash) % 16][0], dy = l->swayOffsets[(uint32_t(hash) >> 16) % 16][1];
        // Each tree its own build, fixed by a second hash of its tile: crown width 0.8 to 1.25
        // and height 0.8 to 1.3 of the model, a lean of up to 0.06 per unit of height and a
        // small step off the tile centre, so that a forest is no grid of identical cones.
        uint32_t look = uint32_t(iNoiseI(int32_t(uint32_t(t.x) * 7919u + uint32_t(t.y) * 104729u + 0x5F3759u)));
        auto part = [&](int shift) { return double((look >> shift) & 255) / 255.0; };
        double wide = s * (0.8 + 0.45 * part(0)), tall = s * (0.8 + 0.5 * part(8));
        double leanX = (part(16) - 0.5) * 0.12, leanY = (part(24) - 0.5) * 0.12;
        double offX = (part(4) - 0.5) * 0.4, offY = (part(20) - 0.5) * 0.4;
        double c = std::cos(yaw) * wide, sn = std::sin(yaw) * wide;
        CGVTreeShape shape = cgvTreeShape(ovo, t.x, t.y);
        for (uint32_t v = shape.first; v < shape.end; v++) {
            const float *p = ovo->vertices + size_t(v) * ovo->stride;
            double z = p[2] * tall / s;
            float out[4] = {float(c * p[0] + sn * p[1] + (dx + leanX) * z + t.x + 0.5 + offX),
                            float(-sn * p[0] + c * p[1] + (dy + leanY) * z + t.y + 0.5 + offY), float(s * z + h),
                            1.0f};
            pListAddV(&list->positions, 1, out);
        }
    }
}

}  // namespace

void cgvTileLayersSway(CGVTileLayers *l, uint32_t wind, uint64_t frame) {
    if (wind <= 333) return;
    double s = double(wind - 333) / 667.0;
    for (int32_t k = 0; k < 16; k++) {
        int32_t n = int32_t(uint32_t(137 * k) + uint32_t(frame) + 19521u);
        double c = linearCoherentNoise(n / 10.0, n / 10 + 1);
        l->sway[k][0] = float(std::fmod((c + 1.5) * s * 8.8 + l->sway[k][0], 360.0));
        l->sway[k][1] = float(std::fmod((1 - c) * s * s * 35 + l->sway[k][1], 360.0));
    }
}

void cgvTileLayersRenderMeshLists(CGVTileLayers *l, const CGVMap *map, int grey, uint32_t wind, uint64_t frame,
                                  float zoom) {
    glEnable(GL_TEXTURE_2D);
    // The texture carries the trees' colours; the tile layers leave a half grey current,
    // which would darken the crowns well below the grass they stand on.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    Tex *t = grey ? greyPine(l) : &tex.trees.pine;
    if (t) {
        texBind(t);
        cgvMapDrawCounts.textureBinds++;
    }
    for (int32_t k = 0; k < 16; k++) {
        if (wind < 333) {
            l->swayOffsets[k][0] = l->swayOffsets[k][1] = 0;
            continue;
        }
        double n = double(wind - 333) / 667.0;
        l->swayOffsets[k][0] = float((std::sin(l->sway[k][0] * M_PI / 180.0) * 0.25 + n) * 0.185 * n);
        l->swayOffsets[k][1] = float(std::sin(l->sway[k][1] * M_PI / 180.0) * 0.007 * n);
    }
    if (!vboExtLoaded()) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (uint32_t cy = 0; cy < l->chunkRows; cy++)
        for (uint32_t cx = 0; cx < l->chunkCols; cx++) {
            if (!(map->chunkDirty[cy][cx] & CGV_CHUNK_VISIBLE)) continue;
            CGVTreeList *list = &l->treeLists[cy][cx];
            if (!list->indices.count) continue;
            bool refresh = list->dirty || list->positions.count == 0;
            if (!refresh) {
                if (zoom > 24) refresh = frame % 16 == 4 * (cy % 4) + cx % 4;
                else if (zoom > 12) refresh = frame % 8 == 2 * (cy % 2) + cx % 2;
                else refresh = true;
            }
            if (refresh) rebuildPositions(l, map, list);
            if (list->dirty) {
                upload(GL_ARRAY_BUFFER_ARB, &list->attributeBuffer, &list->attributeCapacity, list->attributes.data,
                       list->attributes.count * uint32_t(sizeof(CGVTreeAttribute)));
                upload(GL_ELEMENT_ARRAY_BUFFER_ARB, &list->indexBuffer, &list->indexCapacity, list->indices.data,
                       list->indices.count * 4);
                list->dirty = 0;
            }
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, list->attributeBuffer);
            glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, list->indexBuffer);
            glNormalPointer(GL_BYTE, 12, nullptr);
            glTexCoordPointer(2, GL_FLOAT, 12, reinterpret_cast<const void *>(4));
            if (refresh) upload(GL_ARRAY_BUFFER_ARB, &list->positionBuffer, &list->positionCapacity,
                                list->positions.data, list->positions.count * 16);
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, list->positionBuffer);
            glVertexPointer(3, GL_FLOAT, 16, nullptr);
            glDrawElements(GL_TRIANGLES, GLsizei(list->indices.count), GL_UNSIGNED_INT, nullptr);
            cgvTileLayersDrawCalls++;
            cgvMapCountDraw(list->indices.count);
        }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    GL_CHECK();
}
