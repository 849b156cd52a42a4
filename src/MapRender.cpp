/*
 * Builds and draws the map's terrain one 16 x 16-tile chunk at a time. Each chunk keeps a ground
 * mesh of two triangles per tile and the tile layers built from its tile words. The ground's
 * vertex colours come from the height band, a curvature term and shadow flags. Edits set dirty
 * bits in chunkDirty, and cgvMapRender rebuilds a chunk only in a frame that shows it, then draws
 * the visible ground in two passes and hands the visible range to the tile layers.
 * cgvMapRenderBack sets the light from the weather first, and cgvMapPaint draws deposit markers in
 * screen space through the projection hook or the current view.
 */
#include "src/MapRender.h"

#include <cmath>
#include <initializer_list>

#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/res/Resource.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/res/ResourceSets.h"
#include "src/tiles/TileBuild.h"
#include "src/MapPortals.h"

static const char VORN_SRC[] = "src/MapRender";

CGVMapChunkVisibleFn cgvMapChunkVisible;
CGVMapProjectFn cgvMapProject;
float cgvMapViewZoom = 2.0f;
uint32_t cgvMapGroundRebuilds, cgvMapTileRebuilds;

#pragma pack(push, 1)
// Packed 20-byte vertex: int16 position with w = 1, a byte normal, the tile-corner offsets 0 or 1
// as texture coordinates, and an RGBA colour.
struct GroundVertex {
    int16_t x, y, z, w;
    int8_t nx, ny, nz, pad;
    int16_t u, v;
    uint8_t r, g, b, a;
};
#pragma pack(pop)
static_assert(sizeof(GroundVertex) == 20, "the ground vertex is 20 bytes");

namespace {

// The view being painted decides what is visible and where a point lands, unless a caller
// installed its own hooks (tests and benchmarks drawing without a view).
bool chunkVisible(const CGVMap *m, uint32_t cx, uint32_t cy) {
    if (cgvMapChunkVisible) return cgvMapChunkVisible(m, cx, cy);
    const CGVView *view = cgvScene ? cgvScene->screen->currentView : nullptr;
    // With no hook and no view painting, every chunk counts as visible.
    return !view || cgvViewChunkVisible(view, uint16_t(cx), uint16_t(cy));
}

bool project(float x, float y, float z, float *sx, float *sy, float *w, float *h) {
    if (cgvMapProject) return cgvMapProject(x, y, z, sx, sy, w, h);
    const CGVView *view = cgvScene ? cgvScene->screen->currentView : nullptr;
    // Without a hook or a view nothing projects, so cgvMapPaint skips every deposit.
    if (!view) return false;
    V4 p = cgvViewProject(V4{x, y, z, 1.0f}, view);
    *sx = p.x;
    *sy = p.y;
    *w = float(view->c.w);
    *h = float(view->c.h);
    return true;
}

// The main view's zoom: fences and far trees follow it.
float mainZoom() {
    // The stored zoom stands in whenever a projection hook is installed or there is no scene, so
    // hooked drawing never reads the camera.
    if (cgvMapProject || !cgvScene) return cgvMapViewZoom;
    return float(vsGet(cgvScene->screen->camera.v.zoom));
}

bool inside(const CGVMap *m, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(m->width) && y < int32_t(m->height);
}

// The top byte of a tile word holds its flags; outside the map it reads 0, so corners on the edge
// only see the tiles that exist.
uint8_t flagsAt(const CGVMap *m, int32_t x, int32_t y) { return inside(m, x, y) ? uint8_t(m->tiles[y][x] >> 24) : 0; }

uint8_t clampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// Rain lowers red and green ambient and raises specular; sun raises diffuse. Example: rain 1000,
// sun 0 give ambient (0.51, 0.585, 0.66), diffuse 0.6, specular 1.0 + 0.3 = 1.3; rain 0, sun 1000
// give ambient (0.76, 0.71, 0.66), diffuse 1.0, specular 0.5.
CGVMapLight cgvMapLightOf(uint32_t rain, uint32_t sun) {
    CGVMapLight l;
    l.ambient[0] = 0.76f - 0.00025f * float(rain);
    l.ambient[1] = 0.71f - 0.000125f * float(rain);
    l.ambient[2] = 0.66f;
    l.diffuse = 0.6f + 0.0004f * float(sun);
    l.specular = 0.001f * float(rain) + 0.5f * l.diffuse;
    return l;
}

void cgvMapGroundVertex(CGVMap *m, VBOModelBuilder *b, int32_t x, int32_t y, int32_t dx, int32_t dy, uint8_t h,
                        const int8_t *normal) {
    int32_t cx = x + dx, cy = y + dy;
    bool bare = false;
    // A corner is bare if any of the four tiles meeting at it is bare; bare corners take band 4
    // and curvature factor 7.
    for (int32_t j = cy - 1; j <= cy; j++)
        for (int32_t i = cx - 1; i <= cx; i++) bare |= (flagsAt(m, i, j) & CGV_TILE_BARE_EARTH) != 0;
    uint32_t band = bare ? 4 : cgvMapHeightBand(m, h);
    int32_t f = bare ? 7 : int32_t(band) + 3;
    int32_t hn = cgvMapCornerHeight(m, cx, cy - 1), hw = cgvMapCornerHeight(m, cx - 1, cy);
    int32_t hs = cgvMapCornerHeight(m, cx, cy + 1), he = cgvMapCornerHeight(m, cx + 1, cy);
    // Curvature term: f times how far 4h stands above the sum of the four neighbouring corners.
    // With h = 10, neighbours all 8 and band 0, k = 3 * (40 - 32) = 24, so the corner brightens; a
    // hollow gives a negative k.
    int32_t k = f * (4 * int32_t(h) - hn - hw - hs - he);
    uint32_t shade = m->shades[band];
    int32_t c[3] = {int32_t(shade >> 16 & 0xFF), int32_t(shade >> 8 & 0xFF), int32_t(shade & 0xFF)};
    int32_t num = 1, den = 1;
    // Shadow scales the band colour before k is added. The tile's shadow flag, or a portal flagged
    // 0x8 that answers 2 (below its deck) at this corner's height, gives 3/4. Otherwise a darken
    // flag on any of the four tiles at the corner gives 7/8.
    if (flagsAt(m, x, y) & CGV_TILE_SHADOW) {
        num = 3, den = 4;
    } else {
        bool shadowed = false;
        // Only portals registered on this tile's row or column can pass over it.
        for (AList *list : {&m->rowPortals[y], &m->colPortals[x]})
            for (uint32_t i = 0; i < list->count && !shadowed; i++) {
                auto *p = static_cast<Portal *>(list->data[i].p);
                if ((p->s.flags & 0x8) && p->intersects(p, x, y, h) == 2) shadowed = true;
            }
        if (shadowed) {
            num = 3, den = 4;
        } else {
            bool dark = false;
            for (int32_t j = cy - 1; j <= cy; j++)
                for (int32_t i = cx - 1; i <= cx; i++) dark |= (flagsAt(m, i, j) & CGV_TILE_DARKEN_CORNERS) != 0;
            if (dark) num = 7, den = 8;
        }
    }
    GroundVertex v;
    v.x = int16_t(cx);
    v.y = int16_t(cy);
    v.z = h;
    v.w = 1;
    v.nx = normal[0];
    v.ny = normal[1];
    v.nz = normal[2];
    v.pad = 0;
    v.u = int16_t(dx);
    v.v = int16_t(dy);
    // Example: a channel of 200 under shadow with k = 24 gives 200 * 3 / 4 + 24 = 174. Each
    // channel is clamped to 0..255.
    v.r = clampByte(c[0] * num / den + k);
    v.g = clampByte(c[1] * num / den + k);
    v.b = clampByte(c[2] * num / den + k);
    v.a = 255;
    vboMBVertexA(b, &v);
}

// The ground builder of a chunk, made at the chunk's first build (the map leaves it zero, and
// a making that failed leaves it disposed).
static VBOModelBuilder *groundBuilder(CGVMap *m, uint32_t cx, uint32_t cy) {
    VBOModelBuilder *b = &m->chunkGround[cy][cx];
    if (!b->mb.d.dispose || b->mb.d.disposing) cgvMapGroundBuilderInit(b, PT_TRIANGLES, 1);
    return b;
}

void cgvMapBuildChunkGround(CGVMap *m, uint32_t cx, uint32_t cy) {
    VBOModelBuilder *b = groundBuilder(m, cx, cy);
    // The chunk's ground is rebuilt from scratch.
    vboMBClear(b);
    uint32_t x0 = 16 * cx, y0 = 16 * cy;
    // Chunks on the east and south edges cover only the tiles left; a width of 40 gives chunk
    // column 2 the tiles 32 to 39.
    uint32_t x1 = x0 + 16 < m->width ? x0 + 16 : m->width, y1 = y0 + 16 < m->height ? y0 + 16 : m->height;
    for (uint32_t y = y0; y < y1; y++)
        for (uint32_t x = x0; x < x1; x++) {
            // Tiles flagged as having no ground leave a hole in the mesh.
            if ((m->tiles[y][x] >> 24) & CGV_TILE_NO_GROUND) continue;
            TileCorners t{int16_t(x), int16_t(y), 0, 0, 0, 0, 0};
            cgvMapTileCorners(m, &t);
            // Each tile gives two flat triangles, each with its own normal from the slope tables.
            // The split runs nw–se when diagonalTable is 0 and ne–sw otherwise, matching
            // cgvMapDrawTile.
            const int8_t *n1 = firstNormals[t.slope], *n2 = secondNormals[t.slope];
            int32_t ix = int32_t(x), iy = int32_t(y);
            if (diagonalTable[t.slope] == 0) {
                cgvMapGroundVertex(m, b, ix, iy, 0, 0, t.nw, n1);
                cgvMapGroundVertex(m, b, ix, iy, 1, 0, t.ne, n1);
                cgvMapGroundVertex(m, b, ix, iy, 1, 1, t.se, n1);
                cgvMapGroundVertex(m, b, ix, iy, 1, 1, t.se, n2);
                cgvMapGroundVertex(m, b, ix, iy, 0, 1, t.sw, n2);
                cgvMapGroundVertex(m, b, ix, iy, 0, 0, t.nw, n2);
            } else {
                cgvMapGroundVertex(m, b, ix, iy, 0, 0, t.nw, n1);
                cgvMapGroundVertex(m, b, ix, iy, 1, 0, t.ne, n1);
                cgvMapGroundVertex(m, b, ix, iy, 0, 1, t.sw, n1);
                cgvMapGroundVertex(m, b, ix, iy, 0, 1, t.sw, n2);
                cgvMapGroundVertex(m, b, ix, iy, 1, 0, t.ne, n2);
                cgvMapGroundVertex(m, b, ix, iy, 1, 1, t.se, n2);
            }
        }
    // The west and south map edges get a grey wall: a pair of vertices per corner, one at height 0
    // and one at the corner's height. Only column-0 chunks build west walls and only last-row
    // chunks build south walls, each over its own corners with both ends included, so heights is
    // read at row height and column width.
    static const int8_t wallWest[3] = {-128, 63, 1}, wallSouth[3] = {0, 127, 63};
    auto wallVertex = [](VBOModelBuilder *w, int32_t x, int32_t y, int32_t z, const int8_t *n) {
        GroundVertex v{int16_t(x), int16_t(y), int16_t(z), 1, n[0], n[1], n[2], 0, 0, 0, 0x40, 0x40, 0x40, 0xFF};
        vboMBVertexA(w, &v);
    };
    if (cx == 0) {
        VBOModelBuilder *w = &m->westWalls[cy];
        vboMBClear(w);
        for (uint32_t i = y0; i <= y1; i++) {
            wallVertex(w, 0, int32_t(i), 0, wallWest);
            wallVertex(w, 0, int32_t(i), m->heights[i][0], wallWest);
        }
    }
    if (cy + 1 == m->chunkRows) {
        VBOModelBuilder *w = &m->southWalls[cx];
        vboMBClear(w);
        for (uint32_t i = x0; i <= x1; i++) {
            wallVertex(w, int32_t(i), m->height, 0, wallSouth);
            wallVertex(w, int32_t(i), m->height, m->heights[m->height][i], wallSouth);
        }
    }
    // Only the ground bit is cleared; the layers bit is left for cgvMapBuildChunkTiles.
    m->chunkDirty[cy][cx] &= uint8_t(~CGV_CHUNK_DIRTY_GROUND);
    cgvMapGroundRebuilds++;
}

// Adds every tile whose bits 16 to 23 are nonzero to the tile layers. It only adds, so callers
// clear the chunk's layers first, as cgvMapRebuildAll and cgvMapRender do.
void cgvMapBuildChunkTiles(CGVMap *m, uint32_t cx, uint32_t cy) {
    uint32_t x0 = 16 * cx, y0 = 16 * cy;
    uint32_t x1 = x0 + 16 < m->width ? x0 + 16 : m->width, y1 = y0 + 16 < m->height ? y0 + 16 : m->height;
    for (uint32_t y = y0; y < y1; y++)
        for (uint32_t x = x0; x < x1; x++) {
            uint32_t word = m->tiles[y][x];
            if (!((word >> 16) & 0xFF)) continue;
            TileCorners t{int16_t(x), int16_t(y), 0, 0, 0, 0, 0};
            cgvMapTileCorners(m, &t);
            TileRecord r{uint16_t(cx), uint16_t(cy), t.x, t.y, t.nw, t.ne, t.sw, t.se, t.slope};
            cgvTileBuild(&m->tileLayers, m, &r, word);
        }
    m->chunkDirty[cy][cx] &= uint8_t(~CGV_CHUNK_DIRTY_LAYERS);
    cgvMapTileRebuilds++;
}

// Rebuilds every chunk whatever its dirty or visible bits: ground first, then layers cleared and
// built again.
void cgvMapRebuildAll(CGVMap *m) {
    for (uint32_t cy = 0; cy < m->chunkRows; cy++)
        for (uint32_t cx = 0; cx < m->chunkCols; cx++) {
            cgvMapBuildChunkGround(m, cx, cy);
            cgvTileLayersClear(&m->tileLayers, cx, cy);
            cgvMapBuildChunkTiles(m, cx, cy);
        }
}

// ---------------------------------------------------------------- drawing

void cgvMapRenderBack(void *instance) {
    auto *m = static_cast<CGVMap *>(instance);
    CGVMapLight l = cgvMapLightOf(cgvMapRain(), cgvMapSun());
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const float diffuse[4] = {l.diffuse, l.diffuse, l.diffuse, 1.0f};
    const float specular[4] = {l.specular, l.specular, l.specular, 1.0f};
    // Positional light (w = 1), 128 tiles beyond the east edge and at y = -128, at height 256; the
    // constant attenuation divides its diffuse and specular by 1.3125.
    const float position[4] = {float(m->width) + 128.0f, -128.0f, 256.0f, 1.0f};
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.3125f);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.0f);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.0f);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glEnable(GL_NORMALIZE);
    glEnable(GL_COLOR_MATERIAL);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32.0f);
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, half);
    GL_CHECK();
}

void cgvMapRender(void *instance) {
    auto *m = static_cast<CGVMap *>(instance);
    // First pass: mark visibility and rebuild the dirty chunks that are visible. c0..c1 and r0..r1
    // form the half-open box around the visible chunks, empty (c0 >= c1) when none is visible. An
    // unseen chunk keeps its dirty bits until a frame shows it.
    uint32_t c0 = m->chunkCols, r0 = m->chunkRows, c1 = 0, r1 = 0;
    for (uint32_t cy = 0; cy < m->chunkRows; cy++)
        for (uint32_t cx = 0; cx < m->chunkCols; cx++) {
            uint8_t &flags = m->chunkDirty[cy][cx];
            if (!chunkVisible(m, cx, cy)) {
                flags &= uint8_t(~CGV_CHUNK_VISIBLE);
                continue;
            }
            if (cx < c0) c0 = cx;
            if (cy < r0) r0 = cy;
            if (cx + 1 > c1) c1 = cx + 1;
            if (cy + 1 > r1) r1 = cy + 1;
            // Ground is rebuilt before the layers, and the layers are cleared before they are
            // rebuilt.
            if (flags & CGV_CHUNK_DIRTY_GROUND) cgvMapBuildChunkGround(m, cx, cy);
            if (flags & CGV_CHUNK_DIRTY_LAYERS) {
                cgvTileLayersClear(&m->tileLayers, cx, cy);
                cgvMapBuildChunkTiles(m, cx, cy);
            }
            flags |= CGV_CHUNK_VISIBLE;
        }
    glPushMatrix();
    // Corner heights are quarter units; this z scale turns them into world units for both ground
    // passes.
    glScalef(1.0f, 1.0f, 0.25f);
    glEnable(GL_TEXTURE_2D);
    const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
    auto drawGround = [&] {
        for (uint32_t cy = r0; cy < r1; cy++)
            for (uint32_t cx = c0; cx < c1; cx++)
                if (m->chunkDirty[cy][cx] & CGV_CHUNK_VISIBLE) {
                    VBOModelBuilder *b = &m->chunkGround[cy][cx];
                    vboMBRender(b);
                    if (b->mb.mesh.draw.count) cgvMapCountDraw(uint64_t(b->mb.mesh.draw.count));
                }
    };
    // Pass 1: the bump texture with black ambient and diffuse and white specular, so only its
    // highlights reach the picture.
    texBind(&tex.groundBump);
    cgvMapDrawCounts.textureBinds++;
    glDisable(GL_COLOR_MATERIAL);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32.0f);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, black);
    drawGround();
    // Pass 2: the ground texture with colour material on, so vertex colours drive ambient and
    // diffuse, and no specular; a (1, 1) blend adds it to pass 1.
    texBind(&tex.ground);
    cgvMapDrawCounts.textureBinds++;
    glEnable(GL_COLOR_MATERIAL);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glBlendFunc(GL_ONE, GL_ONE);
    drawGround();
    // Blend function, colour and specular are put back for the layers and whatever draws after the
    // map.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, half);
    glPopMatrix();
    // Tile layers draw only inside the visible box; their far-detail flag turns on above zoom 24.
    if (c0 < c1) cgvTileLayersRenderBack(&m->tileLayers, c0, r0, c1, r1, m->chunkDirty, mainZoom() > 24.0f);
    cgvTileLayersRenderMeshLists(&m->tileLayers, m, !(cgvScene && cgvScene->coreStructure), cgvMapWind(),
                                 cgvScene ? cgvScene->frame : 0, mainZoom());
    GL_CHECK();
}

void cgvMapRenderFront(void *instance) {
    auto *m = static_cast<CGVMap *>(instance);
    // The translucent layer gets the whole chunk grid together with the chunk flags.
    cgvTileLayersRenderFront(&m->tileLayers, 0, 0, m->chunkCols, m->chunkRows, m->chunkDirty);
}

void cgvMapPaint(void *instance) {
    auto *m = static_cast<CGVMap *>(instance);
    glEnable(GL_TEXTURE_2D);
    // Texturing is turned on even when no marker is drawn.
    if (!cgvScene || !(cgvScene->screen->displayFlags & CGV_DISPLAY_DEPOSITS) || m->deposits.count == 0) return;
    const auto *d = reinterpret_cast<const CGVDeposit *>(m->deposits.data);
    for (uint32_t i = 0; i < m->deposits.count; i++) {
        float px = float(d[i].x) + 0.5f, py = float(d[i].y) + 0.5f, sx, sy, vw, vh;
        // Each marker is anchored at its tile's centre, on the ground.
        if (!project(px, py, cgvMapHeightAt(m, px, py), &sx, &sy, &vw, &vh)) continue;
        // A marker spans 32 x 48 pixels above its anchor, so it is culled only when it lies wholly
        // off the view: sx more than 16 beyond a side, or sy outside 0 to 48 below the bottom.
        if (!(sx < vw + 16 && sx > -16 && sy < vh + 48 && sy > 0)) continue;
        sx = std::nearbyint(sx);
        sy = std::nearbyint(sy);
        // An unknown type falls back to type 0.
        uint32_t type = d[i].type < DEPOSIT_TYPE_COUNT ? d[i].type : 0;
        const KivValue_DepositType *t = kivAttr_DepositType(int32_t(type));
        uint32_t c = t ? t->color : 0xFFFFFFFFu;
        // The attribute colour is 0xAARRGGBB; with no attribute the marker is white.
        glColor4ub(GLubyte(c >> 16), GLubyte(c >> 8), GLubyte(c), GLubyte(c >> 24));
        // Draws a textured quad from sprite s, with l, r, b and top in screen pixels; the sprite's
        // lower texture row (t + dt) goes to b.
        auto quad = [](const Sprite *s, float l, float r, float b, float top) {
            if (s->texture) texBind(s->texture);
            glBegin(GL_TRIANGLE_STRIP);
            glTexCoord2f(s->s, s->t + s->dt);
            glVertex2f(l, b);
            glTexCoord2f(s->s + s->ds, s->t + s->dt);
            glVertex2f(r, b);
            glTexCoord2f(s->s, s->t);
            glVertex2f(l, top);
            glTexCoord2f(s->s + s->ds, s->t);
            glVertex2f(r, top);
            glEnd();
        };
        // The tinted marker is drawn first, then the type's 21 x 21 icon untinted near its top.
        quad(&spr.depositMarker[0], sx - 16, sx + 16, sy, sy - 48);
        glColor3f(1, 1, 1);
        quad(&spr.icons.deposits[type], sx - 11, sx + 10, sy - 20, sy - 41);
    }
    GL_CHECK();
}
