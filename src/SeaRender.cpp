// The sea's drawing: the shared phase buffers, the surface, its walls and the map's edge
// walls (see src/Sea.h).
#include "src/Sea.h"

#include <cmath>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/format/PNG.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/GL/VBOModelBuilder.h"
#include "src/MapRender.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/SeaRender";

// ---------------------------------------------------------------- the shared buffers

// The 120 phase buffers of one sea level, shared by every sea of that level while one
// lives (quick load builds the new game's sea while the old one still stands).
struct CGVSeaPhases {
    float level;
    uint32_t users;
    uint32_t names[CGV_SEA_PHASES];
    uint8_t filled[CGV_SEA_PHASES];
};

static CGVSeaPhases seaPhaseSets[2];

// Fills one phase buffer through a mapping; a mapping the GL refuses leaves the phase
// unfilled (tried again at its next draw) and nothing is written.
static bool fillPhase(CGVSeaPhases *set, uint32_t phase) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, set->names[phase]);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, CGV_SEA_BUFFER_BYTES, nullptr, GL_STATIC_DRAW_ARB);
    auto *vertices = static_cast<CGVSeaVertex *>(glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    if (!vertices) {
        GL_CHECK();
        return false;
    }
    cgvSeaPhaseVertices(vertices, phase, set->level);
    set->filled[phase] = glUnmapBufferARB(GL_ARRAY_BUFFER_ARB) == GL_TRUE ? 1 : 0;
    GL_CHECK();
    return set->filled[phase] != 0;
}

static CGVSeaPhases *acquirePhases(float level) {
    for (CGVSeaPhases &set : seaPhaseSets)
        if (set.users && set.level == level) {
            set.users++;
            return &set;
        }
    for (CGVSeaPhases &set : seaPhaseSets)
        if (!set.users) {
            std::memset(&set, 0, sizeof set);
            set.level = level;
            set.users = 1;
            glGenBuffersARB(CGV_SEA_PHASES, set.names);
            for (uint32_t p = 0; p < CGV_SEA_PHASES; p++) fillPhase(&set, p);
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
            GL_CHECK();
            return &set;
        }
    return nullptr;  // more levels alive at once than sets: this sea is not drawn
}

static void releasePhases(CGVSeaPhases *set) {
    if (!set || !set->users || --set->users) return;
    if (vboExtLoaded()) glDeleteBuffersARB(CGV_SEA_PHASES, set->names);
    std::memset(set->names, 0, sizeof set->names);
}

// ---------------------------------------------------------------- the sea

void cgvSeaDispose(Disposable *d) {
    auto *sea = reinterpret_cast<CGVSea *>(d);
    releasePhases(sea->phases);
    sea->phases = nullptr;
    std::memset(sea->buffers, 0, sizeof sea->buffers);
}

// The grey copy of the environment image (grey with alpha), as a texture of the sea.
static void makeGreyTexture(CGVSea *sea) {
    if (!images.envi.pixels || !images.envi.width) return;
    LodePNGImage *grey = pngNewLRaw(__func__, VORN_SRC, __LINE__, images.envi.width, images.envi.height,
                                    LCT_GREY_ALPHA, 8);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &grey->d, [](void *d) { dispose(static_cast<Disposable *>(d)); });
        pngConvert(grey, &images.envi);
        Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, tex.envi.sampler);
        bindDisposal(&sea->head, &t->d);
        // With a mipmap filter (the environment texture's) a texture without its smaller
        // levels is incomplete and the GL draws it white: build them too.
        texFillPNG(t, grey);
        sea->greyTexture = t;
    END_TRY_NO_CATCH
}

// A world point in the coordinates of the view being painted, with the view's size; false
// (no culling: every block counts as visible) when the sea is drawn outside a view.
static bool projectPoint(const CGVScene *scene, float x, float y, float z, float *px, float *py, float *vw, float *vh) {
    // A caller drawing the map without a view (a test or a benchmark) projects for the map
    // and the sea alike.
    if (cgvMapProject) return cgvMapProject(x, y, z, px, py, vw, vh);
    const CGVView *view = scene->screen->currentView;
    if (!view) {
        *px = *py = 0.0f;
        *vw = *vh = 1.0f;
        return false;
    }
    V4 p = cgvViewProject(V4{x, y, z, 1.0f}, view);
    *px = p.x;
    *py = p.y;
    *vw = float(view->c.w);
    *vh = float(view->c.h);
    return true;
}

namespace {
struct Cull {
    const CGVScene *scene;
    bool on = false;
    float vw = 0, vh = 0;
    float x = 0, y = 0;
    void at(float wx, float wy, float wz) {
        float w, h;
        on = projectPoint(scene, wx, wy, wz, &x, &y, &w, &h);
        vw = w, vh = h;
    }
};
// True when the ground hides every point of the sea surface over the tiles [x0, x1] x
// [y0, y1] (float bounds): every corner from one tile before to one tile after stands at the
// sea level or above (the surface lies half a height step below it, its highest wave a quarter
// step), no tile there leaves its ground to a structure, and the tiles lie one tile or more
// inside the map. A line of sight to any point of that sea comes from above and ends under the
// ground, so it meets the ground first, and the depth test would reject the sea there: along
// the view's parallel rays a quarter step of height is half a step of depth, sixteen units of
// the 16-bit depth buffer over the view's depth range.
bool groundHides(const CGVMap *map, float fx0, float fy0, float fx1, float fy1) {
    if (!map->heights || !map->tiles || !(fx0 >= 1.0f && fy0 >= 1.0f)) return false;
    const uint32_t x0 = uint32_t(fx0) - 1, y0 = uint32_t(fy0) - 1;
    const uint32_t x1 = uint32_t(std::ceil(fx1)) + 1, y1 = uint32_t(std::ceil(fy1)) + 1;
    if (x1 + 1 > map->width || y1 + 1 > map->height) return false;
    const uint32_t low = map->seaLevel;
    for (uint32_t y = y0; y <= y1; y++)
        for (uint32_t x = x0; x <= x1; x++)
            if (map->heights[y][x] < low) return false;
    for (uint32_t y = y0; y < y1; y++)
        for (uint32_t x = x0; x < x1; x++)
            if ((map->tiles[y][x] >> 24) & CGV_TILE_NO_GROUND) return false;
    return true;
}

// The surface strip of a block is sixteen runs of CGV_SEA_STRIP / 16 vertices, each two sea
// rows deep; the triangles where two runs meet have no area. Draws the runs the ground does
// not hide, neighbouring runs in one call (the same triangles as the whole strip, so the same
// pixels): a software renderer pays for every covered pixel of a hidden sea.
void drawSurface(const CGVMap *map, float x0, float y0, float x1, float y1, bool cull) {
    const GLint run = CGV_SEA_STRIP / 16;
    const float rowDepth = (y1 - y0) / 16.0f;
    GLint first = -1;
    for (GLint j = 0; j <= 16; j++) {
        bool drawn = j < 16 && !(cull && groundHides(map, x0, y0 + float(j) * rowDepth, x1, y0 + float(j + 1) * rowDepth));
        if (drawn && first < 0) first = j;
        if (!drawn && first >= 0) {
            glDrawArrays(GL_TRIANGLE_STRIP, first * run, (j - first) * run);
            cgvMapCountDraw(uint64_t((j - first) * run));
            first = -1;
        }
    }
}

}  // namespace

// The sea's draw; with runs, each block's surface only in the runs of rows the ground may not
// hide, else each block's whole strip.
static void seaRender(void *instance, bool runs) {
    auto *sea = static_cast<CGVSea *>(instance);
    CGVScene *s = sea->scene;
    const CGVMap *map = &s->map;
    if (!vboExtLoaded()) return;
    if (!sea->phases) {
        sea->phases = acquirePhases(sea->level);
        if (!sea->phases) return;
        std::memcpy(sea->buffers, sea->phases->names, sizeof sea->buffers);
        makeGreyTexture(sea);
    }
    const bool coloured = s->coreStructure != nullptr;
    const uint32_t index = uint32_t(sea->phase) < CGV_SEA_PHASES ? uint32_t(sea->phase) : CGV_SEA_PHASES - 1;
    bool drawable = sea->phases->filled[index] || fillPhase(sea->phases, index);
    const float W = map->width, H = map->height, zs = 0.25f * sea->level;

    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    Tex *texture = coloured ? &tex.envi : sea->greyTexture;
    if (texture) {
        texBind(texture);
        cgvMapDrawCounts.textureBinds++;
    }
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);

    const uint32_t bx = cgvSeaBlocks(map->width), by = cgvSeaBlocks(map->height);
    const float sx = W / float(32 * bx), sy = H / float(32 * by);
    auto X = [&](uint32_t k) { return float(uint64_t(map->width) * k) / float(bx); };
    auto Y = [&](uint32_t r) { return float(uint64_t(map->height) * r) / float(by); };
    Cull a{s}, b{s}, c{s}, d{s};

    glBindBufferARB(GL_ARRAY_BUFFER_ARB, sea->buffers[index]);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, CGV_SEA_VERTEX_BYTES, reinterpret_cast<const void *>(0));
    glNormalPointer(GL_SHORT, CGV_SEA_VERTEX_BYTES, reinterpret_cast<const void *>(12));
    if (drawable) {
        for (uint32_t r = 0; r < by; r++) {
            glPushMatrix();
            glTranslatef(0, Y(r), 0);
            glScalef(sx, sy, 1);
            for (uint32_t k = 1; k <= bx; k++) {
                a.at(X(k - 1), Y(r + 1), zs);
                b.at(X(k), Y(r), zs);
                c.at(X(k), Y(r + 1), zs);
                d.at(X(k - 1), Y(r), zs);
                bool visible = !a.on || (a.y > 0 && b.y < b.vh && c.x > 0 && d.x < d.vw);
                if (visible) drawSurface(map, X(k - 1), Y(r), X(k), Y(r + 1), runs && a.on);
                glTranslatef(32, 0, 0);
            }
            glPopMatrix();
        }
    }
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    if (coloured) glColor4f(0.2f, 0.4f, 0.7f, 0.9f);
    else glColor4f(0.3f, 0.3f, 0.3f, 0.9f);
    if (drawable) {
        glPushMatrix();
        glScalef(sx, sy, 1);
        for (uint32_t r = 1; r <= by; r++) {
            a.at(0, Y(r), zs);
            b.at(0, Y(r - 1), zs);
            if (!a.on || (a.x > 0 && b.x < b.vw && b.y < b.vh)) {
                glDrawArrays(GL_TRIANGLE_FAN, CGV_SEA_STRIP, 35);
                cgvMapCountDraw(35);
            }
            glTranslatef(0, 32, 0);
        }
        glPopMatrix();
        glPushMatrix();
        glTranslatef(0, Y(by - 1), 0);
        glScalef(sx, sy, 1);
        for (uint32_t k = 1; k <= bx; k++) {
            a.at(X(k), H, zs);
            b.at(X(k - 1), H, zs);
            if (!a.on || (a.x > 0 && b.x < b.vw && a.y < a.vh)) {
                glDrawArrays(GL_TRIANGLE_FAN, CGV_SEA_STRIP + 35, 35);
                cgvMapCountDraw(35);
            }
            glTranslatef(32, 0, 0);
        }
        glPopMatrix();
    }
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);

    // The map's edge wall models, built in height steps.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1, -1);
    glPushMatrix();
    glScalef(1, 1, 0.25f);
    auto h = [&](uint32_t x, uint32_t y) { return 0.25f * float(map->heights ? map->heights[y][x] : 0); };
    float margin = 0;
    {
        Cull lo{s}, hi{s};
        lo.at(0, 0, h(0, 0));
        hi.at(0, 0, h(0, 0) + 2.0f);  // eight height steps
        margin = lo.on ? lo.y - hi.y : 0;
    }
    Cull prev{s};
    prev.at(0, 0, h(0, 0));
    for (uint32_t i = 1; i <= map->chunkRows && map->westWalls; i++) {
        uint32_t y = 16 * i < map->height ? 16 * i : map->height;
        Cull now{s};
        now.at(0, float(y), h(0, y));
        if (!now.on || (now.x > 0 && prev.x < prev.vw && prev.y < prev.vh + margin)) vboMBRender(&map->westWalls[i - 1]);
        prev = now;
    }
    for (uint32_t j = 1; j <= map->chunkCols && map->southWalls; j++) {
        uint32_t x = 16 * j < map->width ? 16 * j : map->width;
        Cull now{s};
        now.at(float(x), H, h(x, map->height));
        if (!now.on || (now.x > 0 && prev.x < prev.vw && now.y < now.vh + margin)) vboMBRender(&map->southWalls[j - 1]);
        prev = now;
    }
    glPopMatrix();
    glDisable(GL_POLYGON_OFFSET_FILL);
    GL_CHECK();
}

void cgvSeaRender(void *sea) { seaRender(sea, true); }

void cgvSeaRenderWholeBlocks(void *sea) { seaRender(sea, false); }
