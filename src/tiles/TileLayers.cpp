#include "src/tiles/TileLayers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/math/Noise.h"
#include "src/CGVRandom.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/MapRender.h"

static const char VORN_SRC[] = "src/tiles/TileLayers";

uint32_t cgvTileLayersDrawCalls;

// ---------------------------------------------------------------- blocks

// n row pointers followed by n rows of rowBytes, rows contiguous, zeroed.
static void *rowBlock(size_t n, size_t rowBytes) {
    size_t head = n * sizeof(void *);
    if (n != 0 && rowBytes != 0 && (n * rowBytes) / n != rowBytes) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    size_t total = head + n * rowBytes;
    void *block = ocalloc("cgvTileLayersInit", VORN_SRC, __LINE__, total ? total : 1);
    if (!block) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    auto **rows = static_cast<uint8_t **>(block);
    uint8_t *data = static_cast<uint8_t *>(block) + head;
    for (size_t i = 0; i < n; i++) rows[i] = data + i * rowBytes;
    return block;
}

static void checkChunk(const CGVTileLayers *l, uint32_t cx, uint32_t cy) {
    if (cx >= l->chunkCols || cy >= l->chunkRows)
        THROW(EX_ILLEGAL, "Out of range: (%u, %u)/(%u, %u)", cx, cy, uint32_t(l->chunkCols), uint32_t(l->chunkRows));
}

static void layerLayout(MeshAttribute *a) {
    a[0] = MeshAttribute{VA_POSITION, 4, DT_SHORT, 0, nullptr};
    a[1] = MeshAttribute{VA_TEXTURE_COORDINATE, 2, DT_FLOAT, 0, nullptr};
    a[2] = MeshAttribute{VA_NORMAL, 4, DT_BYTE, 0, nullptr};
}

// ---------------------------------------------------------------- life

void cgvTileLayersInit(CGVTileLayers *l, uint16_t cols, uint16_t rows) {
    std::memset(static_cast<void *>(l), 0, sizeof *l);
    disposableInitL("cgvTileLayersInit", VORN_SRC, __LINE__, &l->d, cgvTileLayersDispose);
    l->d.name = "CGVTileLayers";
    l->chunkCols = cols;
    l->chunkRows = rows;
    TRY
        for (auto &m : l->layers) lhMapInit(&m, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
        l->treeLists = static_cast<CGVTreeList **>(rowBlock(rows, size_t(cols) * sizeof(CGVTreeList)));
        for (uint32_t cy = 0; cy < rows; cy++)
            for (uint32_t cx = 0; cx < cols; cx++) {
                CGVTreeList *t = &l->treeLists[cy][cx];
                // The lists grow with the chunk's first trees: a chunk without trees, or a
                // world never drawn, keeps no room for them.
                pListInit(&t->trees, 1, sizeof(CGVTree));
                pListInit(&t->positions, 1, 16);
                pListInit(&t->attributes, 1, sizeof(CGVTreeAttribute));
                pListInit(&t->indices, 1, sizeof(uint32_t));
                t->dirty = 1;
            }
    CATCH(EX_ANY)
        dispose(&l->d);
        RETHROW();
    END_TRY
    l->treeModels[CGV_TREE_SAPLING] = &models.trees.pineSapling;
    l->treeModels[CGV_TREE_PINE] = &models.trees.pine;
    l->treeModels[CGV_TREE_DEAD] = &models.trees.pineDead;
    // Visual only: the looks generator, never the map's.
    for (auto &p : l->sway) {
        p[0] = float(cgvLooksRandom() * 360.0);
        p[1] = float(cgvLooksRandom() * 360.0);
    }
}

static void uninitPList(PList *list) {
    if (list->data) pListUninit(list);
}

static void deleteBuffer(uint32_t *name) {
    if (*name && vboExtLoaded()) {
        glDeleteBuffersARB(1, name);
        GL_CHECK_CALL("glDeleteBuffersARB", "(1, %p)", static_cast<void *>(name));
    }
    *name = 0;
}

void cgvTileLayersDispose(Disposable *d) {
    auto *l = reinterpret_cast<CGVTileLayers *>(d);
    for (auto &m : l->layers) {
        for (LHMapEntry *e = m.first; e; e = e->next) {
            auto **grid = static_cast<VBOModelBuilder **>(e->value.p);
            for (uint32_t cy = 0; cy < l->chunkRows; cy++)
                for (uint32_t cx = 0; cx < l->chunkCols; cx++)
                    if (grid[cy][cx].mb.d.dispose) dispose(&grid[cy][cx].mb.d);
            ofree("cgvTileLayersDispose", VORN_SRC, __LINE__, grid);
        }
        if (m.buckets) lhMapUninit(&m);
    }
    if (l->treeLists) {
        for (uint32_t cy = 0; cy < l->chunkRows; cy++)
            for (uint32_t cx = 0; cx < l->chunkCols; cx++) {
                CGVTreeList *t = &l->treeLists[cy][cx];
                uninitPList(&t->trees);
                deleteBuffer(&t->positionBuffer);
                deleteBuffer(&t->attributeBuffer);
                deleteBuffer(&t->indexBuffer);
                uninitPList(&t->positions);
                uninitPList(&t->attributes);
                uninitPList(&t->indices);
            }
        ofree("cgvTileLayersDispose", VORN_SRC, __LINE__, l->treeLists);
        l->treeLists = nullptr;
    }
    if (l->greyPine) {
        dispose(&l->greyPine->d);
        l->greyPine = nullptr;
    }
}

// ---------------------------------------------------------------- filling

VBOModelBuilder *cgvTileLayersBuilder(CGVTileLayers *l, uint32_t layer, Tex *texture, uint32_t cx, uint32_t cy) {
    checkChunk(l, cx, cy);
    if (layer > 2) THROW(EX_ILLEGAL, "Out of range: layer %u", layer);
    LHMap *m = &l->layers[layer];
    LHMapEntry *e = lhMapGetEntry(m, texture);
    if (!e) {
        auto **grid = static_cast<VBOModelBuilder **>(rowBlock(l->chunkRows, size_t(l->chunkCols) * sizeof(VBOModelBuilder)));
        TRY
            for (uint32_t y = 0; y < l->chunkRows; y++)
                for (uint32_t x = 0; x < l->chunkCols; x++) {
                    MeshAttribute a[3];
                    layerLayout(a);
                    vboModelBuilderInitN(&grid[y][x], PT_TRIANGLES, 96, 3, a);
                }
        CATCH(EX_ANY)
            for (uint32_t y = 0; y < l->chunkRows; y++)
                for (uint32_t x = 0; x < l->chunkCols; x++)
                    if (grid[y][x].mb.d.dispose) dispose(&grid[y][x].mb.d);
            ofree("cgvTileLayersBuilder", VORN_SRC, __LINE__, grid);
            RETHROW();
        END_TRY
        Value64 v;
        v.p = grid;
        lhMapPut(m, texture, v);
        e = lhMapGetEntry(m, texture);
    }
    return &static_cast<VBOModelBuilder **>(e->value.p)[cy][cx];
}

// The fixed yaw of the tree on tile (x, y), in (-pi, pi].
static double treeYaw(uint32_t x, uint32_t y) {
    int32_t h = iNoiseI(int32_t(x + 65536u * y));
    return (1.0 - double(h) * (1.0 / 1073741824.0)) * M_PI;
}

void cgvTileLayersPutTree(CGVTileLayers *l, uint32_t cx, uint32_t cy, CGVTree tree) {
    checkChunk(l, cx, cy);
    CGVTreeList *t = &l->treeLists[cy][cx];
    pListAddV(&t->trees, 1, &tree);
    t->dirty = 1;
    const Model *model = l->treeModels[tree.type < 3 ? tree.type : 0];
    const OVO *ovo = model ? model->ovo : nullptr;
    if (!ovo || !ovo->vertices || ovo->stride < 8) return;  // the models are not loaded (no data)
    uint32_t base = t->attributes.count;
    for (uint32_t p = 0; p < ovo->primitiveListCount; p++) {
        const OVOPrimitiveList &pl = ovo->primitiveLists[p];
        for (uint32_t i = 0; i < pl.indexCount; i++) {
            uint32_t index = base + pl.indices[i];
            pListAddV(&t->indices, 1, &index);
        }
    }
    double yaw = treeYaw(tree.x, tree.y);
    double c = std::cos(yaw), s = std::sin(yaw);
    // The tree's green: one of the three bands of the crown texture, by a hash of its tile,
    // so that neighbouring trees differ in tone (the bark, left of u = 0.25, stays put).
    float band = 0.24f * float(uint32_t(iNoiseI(int32_t(tree.x * 31u + tree.y * 977u + 12345u))) % 3u);
    for (uint32_t v = 0; v < ovo->vertexCount; v++) {
        const float *f = ovo->vertices + size_t(v) * ovo->stride;
        CGVTreeAttribute a;
        a.nx = int8_t(int32_t((c * f[3] + s * f[4]) * 127.0));
        a.ny = int8_t(int32_t((-s * f[3] + c * f[4]) * 127.0));
        a.nz = int8_t(int32_t(f[5] * 127.0f));
        a.pad = 0;
        a.u = f[6] > 0.25f ? f[6] + band : f[6];
        a.v = f[7];
        pListAddV(&t->attributes, 1, &a);
    }
}

void cgvTileLayersClear(CGVTileLayers *l, uint32_t cx, uint32_t cy) {
    checkChunk(l, cx, cy);
    for (auto &m : l->layers)
        for (LHMapEntry *e = m.first; e; e = e->next) vboMBClear(&static_cast<VBOModelBuilder **>(e->value.p)[cy][cx]);
    CGVTreeList *t = &l->treeLists[cy][cx];
    pListClear(&t->trees);
    pListClear(&t->attributes);
    pListClear(&t->indices);
    t->dirty = 1;
}

// ---------------------------------------------------------------- drawing

static void drawLayer(CGVTileLayers *l, uint32_t layer, uint32_t c0, uint32_t r0, uint32_t c1, uint32_t r1,
                      uint8_t **flags, bool fenceCull, bool *alphaTest) {
    for (LHMapEntry *e = l->layers[layer].first; e; e = e->next) {
        auto *texture = static_cast<Tex *>(const_cast<void *>(e->key));
        if (fenceCull && texture == &tex.tiles.fence) continue;
        if (alphaTest) {
            bool want = texture && texHasTag(texture, ".at");
            if (want != *alphaTest) {
                if (want) glEnable(GL_ALPHA_TEST);
                else glDisable(GL_ALPHA_TEST);
                *alphaTest = want;
            }
        }
        if (texture) {
            texBind(texture);
            cgvMapDrawCounts.textureBinds++;
        }
        auto **grid = static_cast<VBOModelBuilder **>(e->value.p);
        for (uint32_t cy = r0; cy < r1 && cy < l->chunkRows; cy++)
            for (uint32_t cx = c0; cx < c1 && cx < l->chunkCols; cx++) {
                VBOModelBuilder *b = &grid[cy][cx];
                if ((flags[cy][cx] & 4) && b->mb.vertices.count) {
                    vboMBRender(b);
                    cgvTileLayersDrawCalls++;
                    cgvMapCountDraw(b->mb.vertices.count);
                }
            }
    }
}

void cgvTileLayersRenderBack(CGVTileLayers *l, uint32_t c0, uint32_t r0, uint32_t c1, uint32_t r1, uint8_t **flags,
                             bool fenceCull) {
    glColor3f(0.5f, 0.5f, 0.5f);
    glPushMatrix();
    glScalef(1.0f, 1.0f, 0.001953125f);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    bool alpha = false;
    drawLayer(l, 0, c0, r0, c1, r1, flags, fenceCull, &alpha);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glTranslatef(0.0f, 0.0f, 1.0f);
    drawLayer(l, 1, c0, r0, c1, r1, flags, fenceCull, &alpha);
    if (alpha) glDisable(GL_ALPHA_TEST);
    glPopMatrix();
    GL_CHECK();
}

void cgvTileLayersRenderFront(CGVTileLayers *l, uint32_t c0, uint32_t r0, uint32_t c1, uint32_t r1, uint8_t **flags) {
    glPushMatrix();
    glScalef(1.0f, 1.0f, 0.001953125f);
    glColor4f(0.66f, 0.66f, 0.66f, 0.66f);
    glDisable(GL_LIGHTING);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    glEnable(GL_TEXTURE_2D);
    glTranslatef(0.0f, 0.0f, 127.68f);
    drawLayer(l, 2, c0, r0, c1, r1, flags, false, nullptr);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_LIGHTING);
    glAlphaFunc(GL_GREATER, 0.5f);
    glPopMatrix();
    GL_CHECK();
}
