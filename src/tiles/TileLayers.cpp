/*
 * Owns per-chunk mesh storage for the map and draws it. Three layer maps each tie a texture
 * pointer to a grid of vertex-buffer builders, one per chunk, and the whole grid is created the
 * first time cgvTileLayersBuilder is asked for that texture in that layer. Geometry code fills the
 * builders, cgvTileLayersClear empties one chunk across every layer, and drawLayer walks each
 * texture once, binding it and rendering the visible non-empty chunks. Alongside, a row block of
 * tree lists gathers tree vertices per chunk, each change marking the list dirty, and
 * cgvTileLayersDispose releases all of it.
 */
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

static const char VORN_SRC[] = "src/tiles/TileLayers";

uint32_t cgvTileLayersDrawCalls;
CGVMapDrawCounts cgvMapDrawCounts;

// ---------------------------------------------------------------- blocks

// n row pointers followed by n rows of rowBytes, rows contiguous, zeroed.
static void *rowBlock(size_t n, size_t rowBytes) {
    // Example: n = 2 and rowBytes = 10 with 8-byte pointers give head 16 and total 36, with rows
    // at offsets 16 and 26. The division check rejects a product that wrapped, and a zero total
    // still asks for one byte. The whole block is freed by one ofree.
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

// Coordinates are unsigned, so a negative value passed in arrives huge and fails the same upper
// bound.
static void checkChunk(const CGVTileLayers *l, uint32_t cx, uint32_t cy) {
    if (cx >= l->chunkCols || cy >= l->chunkRows)
        THROW(EX_ILLEGAL, "Out of range: (%u, %u)/(%u, %u)", cx, cy, uint32_t(l->chunkCols), uint32_t(l->chunkRows));
}

// Matches CGVLayerVertex field by field: 4 shorts (8 bytes), 2 floats (8) and 4 bytes (4), 20 in
// all.
static void layerLayout(MeshAttribute *a) {
    a[0] = MeshAttribute{VA_POSITION, 4, DT_SHORT, 0, nullptr};
    a[1] = MeshAttribute{VA_TEXTURE_COORDINATE, 2, DT_FLOAT, 0, nullptr};
    a[2] = MeshAttribute{VA_NORMAL, 4, DT_BYTE, 0, nullptr};
}

// ---------------------------------------------------------------- life

void cgvTileLayersInit(CGVTileLayers *l, uint16_t cols, uint16_t rows) {
    // Zeroing first lets cgvTileLayersDispose run on a half-built store, where null buckets, a
    // null treeLists and a null greyPine mean nothing to release.
    std::memset(static_cast<void *>(l), 0, sizeof *l);
    disposableInitL("cgvTileLayersInit", VORN_SRC, __LINE__, &l->d, cgvTileLayersDispose);
    l->d.name = "CGVTileLayers";
    l->chunkCols = cols;
    l->chunkRows = rows;
    // A failure after the dispose hook is set tears down what exists and rethrows, so the caller
    // is left with no store to dispose.
    TRY
        for (auto &m : l->layers) lhMapInit(&m, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
        l->treeLists = static_cast<CGVTreeList **>(rowBlock(rows, size_t(cols) * sizeof(CGVTreeList)));
        for (uint32_t cy = 0; cy < rows; cy++)
            for (uint32_t cx = 0; cx < cols; cx++) {
                CGVTreeList *t = &l->treeLists[cy][cx];
                // The lists grow with the chunk's first trees: a chunk without trees, or a
                // world never drawn, keeps no room for them.
                pListInit(&t->trees, 1, sizeof(CGVTree));
                // 16 bytes per position: four floats.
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
        // Two independent phases per sway slot, each a cgvLooksRandom value scaled by 360 degrees.
        p[0] = float(cgvLooksRandom() * 360.0);
        p[1] = float(cgvLooksRandom() * 360.0);
    }
}

static void uninitPList(PList *list) {
    // Skips lists that never got storage.
    if (list->data) pListUninit(list);
}

static void deleteBuffer(uint32_t *name) {
    // The GL is called only for a live name with the extension loaded, but the name is zeroed
    // either way, so a second dispose does nothing.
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
            // Each value is a rowBlock grid: builders whose dispose hook is set are disposed, then
            // the block is freed in one call.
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
    // The chunk is checked before the layer, so a bad chunk reports the chunk error even when the
    // layer is also out of range.
    checkChunk(l, cx, cy);
    if (layer > 2) THROW(EX_ILLEGAL, "Out of range: layer %u", layer);
    LHMap *m = &l->layers[layer];
    // Textures are keys by identity, and a null texture is a key too; drawLayer binds nothing for
    // it.
    LHMapEntry *e = lhMapGetEntry(m, texture);
    if (!e) {
        // Every chunk of the grid gets a triangle builder with the 20-byte layout at once. On a
        // failure midway, only builders with a dispose hook are disposed, and the zeroed block
        // leaves that hook null for the rest.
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
        // The entry is looked up again so the builder returned comes from the stored grid.
        e = lhMapGetEntry(m, texture);
    }
    return &static_cast<VBOModelBuilder **>(e->value.p)[cy][cx];
}

// The fixed yaw of the tree on tile (x, y), in (-pi, pi].
static double treeYaw(uint32_t x, uint32_t y) {
    // The yaw depends only on the tile, so a tree keeps its facing across rebuilds. h is scaled by
    // 2^-30 and subtracted from 1 before the product with pi: h = 0 gives pi, and h = 2^30 gives
    // 0.
    int32_t h = iNoiseI(int32_t(x + 65536u * y));
    return (1.0 - double(h) * (1.0 / 1073741824.0)) * M_PI;
}

CGVTreeShape cgvTreeShape(const OVO *ovo, uint32_t x, uint32_t y) {
    // Without a model the shape is empty; with fewer than two primitive lists it is list 0 over
    // every vertex, and the cache is not touched.
    CGVTreeShape shape{0, 0, ovo ? ovo->vertexCount : 0};
    if (!ovo || ovo->primitiveListCount < 2) return shape;
    // The vertex range of each list, worked out once per model (the models stay put).
    struct Ranges {
        const OVO *ovo;
        const float *vertices;
        uint32_t vertexCount, lists, first[8], end[8];
    };
    // Four cached models, keyed by model pointer, vertex pointer and vertex count, so a model
    // whose vertex data moves is rescanned. A new model takes the last free slot; when none is
    // free, the entries shift down, dropping cache[0], and the model goes into cache[3].
    static Ranges cache[4];
    Ranges *r = nullptr;
    for (Ranges &c : cache)
        if (c.ovo == ovo && c.vertices == ovo->vertices && c.vertexCount == ovo->vertexCount) r = &c;
    if (!r) {
        r = &cache[0];
        for (Ranges &c : cache)
            if (!c.ovo) r = &c;
        if (r->ovo) {  // all taken: the oldest goes
            for (int i = 0; i < 3; i++) cache[i] = cache[i + 1];
            r = &cache[3];
        }
        r->ovo = ovo;
        r->vertices = ovo->vertices;
        r->vertexCount = ovo->vertexCount;
        // At most eight lists are scanned. A list's range runs from its smallest index to its
        // largest plus one: indices 5, 7, 6 give [5, 8), and a list without indices gives [0, 0).
        r->lists = ovo->primitiveListCount < 8 ? ovo->primitiveListCount : 8;
        for (uint32_t i = 0; i < r->lists; i++) {
            const OVOPrimitiveList &pl = ovo->primitiveLists[i];
            uint32_t lo = ovo->vertexCount, hi = 0;
            for (uint32_t k = 0; k < pl.indexCount; k++) {
                if (pl.indices[k] < lo) lo = pl.indices[k];
                if (pl.indices[k] + 1 > hi) hi = pl.indices[k] + 1;
            }
            r->first[i] = lo < hi ? lo : 0;
            r->end[i] = lo < hi ? hi : 0;
        }
    }
    // Four kinds of tree in groves: a sheared grid of 6-tile blocks picks the grove's kind,
    // and one tree in four is a stray of any kind. Models with fewer species fold the kinds
    // onto theirs in order (conifers first, then broadleaves).
    uint32_t bx = (x + (y / 6) * 3) / 6, by = y / 6;
    // (The hash's low bits follow its argument's; its high bits are the mixed ones.)
    uint32_t kind = uint32_t(iNoiseI(int32_t(bx + 65536u * by + 0x13579BDu))) >> 20 & 3u;
    // Grove blocks are 6 x 6 tiles, each band of 6 rows shifted by 3 tiles: x 10, y 13 gives bx
    // (10 + 6) / 6 = 2 and by 2. When bits 28-29 of the tile's hash are zero, one case in four,
    // bits 18-19 of that hash replace the grove's kind.
    uint32_t stray = uint32_t(iNoiseI(int32_t(x * 131u + y * 8191u + 0x2468ACEu)));
    if ((stray >> 28 & 3u) == 0) kind = stray >> 18 & 3u;
    // The four kinds are spread over the lists: with two lists, kinds 0 and 1 use list 0 and kinds
    // 2 and 3 use list 1; with eight, kinds map to lists 0, 2, 4 and 6.
    shape.list = kind * r->lists / 4u;
    shape.first = r->first[shape.list];
    shape.end = r->end[shape.list];
    return shape;
}

void cgvTileLayersPutTree(CGVTileLayers *l, uint32_t cx, uint32_t cy, CGVTree tree) {
    // The tree is recorded and the list marked dirty even when its model has no vertex data; only
    // its attributes and indices are skipped then.
    checkChunk(l, cx, cy);
    CGVTreeList *t = &l->treeLists[cy][cx];
    pListAddV(&t->trees, 1, &tree);
    t->dirty = 1;
    // Types of 3 and above fall back to model 0.
    const Model *model = l->treeModels[tree.type < 3 ? tree.type : 0];
    const OVO *ovo = model ? model->ovo : nullptr;
    // Each vertex needs at least 8 floats: the normal at 3..5 and the texture coordinate at 6..7.
    if (!ovo || !ovo->vertices || ovo->stride < 8 || !ovo->primitiveListCount) return;  // no data
    CGVTreeShape shape = cgvTreeShape(ovo, tree.x, tree.y);
    // Indices are rebased onto this chunk's attribute list, whose length before this tree is base,
    // less the range start: base 100, first 40 and model index 42 give 102.
    uint32_t base = t->attributes.count;
    const OVOPrimitiveList &pl = ovo->primitiveLists[shape.list];
    for (uint32_t i = 0; i < pl.indexCount; i++) {
        uint32_t index = base + pl.indices[i] - shape.first;
        pListAddV(&t->indices, 1, &index);
    }
    double yaw = treeYaw(tree.x, tree.y);
    // Normals are turned about z by the yaw; positions are not written here.
    double c = std::cos(yaw), s = std::sin(yaw);
    // The tree's green: one of the three bands of the crown texture, by a hash of its tile,
    // so that neighbouring trees differ in tone (the barks, left of u = 0.25, stay put).
    float band = 0.24f * float(uint32_t(iNoiseI(int32_t(tree.x * 31u + tree.y * 977u + 12345u))) % 3u);
    // The band offset of 0, 0.24 or 0.48 is added only to u values beyond 0.25.
    for (uint32_t v = shape.first; v < shape.end; v++) {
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
    // Empties this chunk's builder for every texture in every layer, along with its trees,
    // attributes and indices; the positions list is left as it is.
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
    // Textures come in the layer map's insertion order.
    for (LHMapEntry *e = l->layers[layer].first; e; e = e->next) {
        auto *texture = static_cast<Tex *>(const_cast<void *>(e->key));
        if (fenceCull && texture == &tex.tiles.fence) continue;
        // *alphaTest mirrors the GL alpha-test state across calls and toggles it only when a
        // texture's ".at" tag differs; a null pointer leaves the state alone. An untextured entry
        // counts as untagged and binds nothing.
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
        // Bounds are clipped to the grid, and only chunks whose flag byte has the 4 bit set and
        // whose builder holds vertices cost a draw.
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
    // z is scaled by 1/512, so one height step of 128 units is a quarter tile. Layer 0 is drawn
    // with polygon offset so it loses depth ties against layer 1, which is then moved up by one
    // scaled unit. One alpha flag spans both layers, and the test is switched off at the end if it
    // was left on.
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
    // Same z scale, with the overlays lifted 127.68 scaled units, just under a quarter tile, and
    // drawn unlit with an alpha test of greater than 0. Afterwards lighting is re-enabled and the
    // alpha function is set to greater than 0.5, while texturing is left enabled.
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
