// The path-failure marker (see PathFailure.h).
#include "src/PathFailure.h"

#include <cmath>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Memory.h"
#include "src/Map.h"
#include "src/SceneAccess.h"
#include "src/StepOrder.h"
#include "src/res/ResourceSets.h"

// Source name handed to disposableInitL together with the calling function and line.
static const char VORN_SRC[] = "src/PathFailure";

namespace {

// Texture corner pairs; a quad of variant k gives its corners (x, y), (x+1, y), (x+1, y+1),
// (x, y+1) the pairs k to k + 3 (0 to 3 the four turns, 7 to 10 mirrored).
const uint8_t CORNER_UV[14][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1},
                                  {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};

// direction is compared with a search node's direction, piece is tested against the tile word,
// curve chooses the sprite and the flat height, and variant is the first row of CORNER_UV that the
// quad uses.
struct Arrow {
    uint8_t direction, piece, curve, variant;
};
// By the node's entry direction: the pieces it explored and how each is drawn.
const Arrow ARROWS[12] = {{2, 0x01, 0, 0}, {2, 0x10, 1, 9}, {2, 0x04, 1, 0},  {3, 0x02, 0, 1},
                          {3, 0x10, 1, 1}, {3, 0x20, 1, 10}, {1, 0x02, 0, 3}, {1, 0x04, 1, 8},
                          {1, 0x08, 1, 3}, {0, 0x01, 0, 2}, {0, 0x20, 1, 2},  {0, 0x08, 1, 7}};

uint8_t higher(uint8_t a, uint8_t b) { return a > b ? a : b; }

// Appends the two triangles of one arrow over the tile.
void addQuad(PathFailureVertex *out, const TileCorners &t, const Arrow &a) {
    // Corner heights in the order (x, y), (x+1, y), (x+1, y+1), (x, y+1).
    uint8_t h[4] = {t.nw, t.ne, t.se, t.sw};
    // A curve lies flat at the tile's highest corner, so the arrow is never hidden below any
    // corner.
    if (a.curve) {
        uint8_t m = higher(higher(t.nw, t.ne), higher(t.sw, t.se));
        h[0] = h[1] = h[2] = h[3] = m;
    } else if (a.piece == 0x01) {
        // Each x edge takes the higher of its two corners, so the quad is level along y and slopes
        // only along x.
        h[0] = h[3] = higher(t.nw, t.sw);
        h[1] = h[2] = higher(t.ne, t.se);
    } else {
        // Every other straight piece is handled the other way round: it is level along x and
        // slopes along y.
        h[0] = h[1] = higher(t.nw, t.ne);
        h[3] = h[2] = higher(t.sw, t.se);
    }
    const Sprite *sprite = &spr.pathArrows[a.curve ? 1 : 0];
    static const int8_t DX[4] = {0, 1, 1, 0}, DY[4] = {0, 0, 1, 1};
    PathFailureVertex corner[4];
    for (int i = 0; i < 4; i++) {
        // Variant plus i reaches at most 10 + 3 = 13, the last row of the table.
        const uint8_t *uv = CORNER_UV[a.variant + i];
        // z is a quarter of the corner height, so height 8 gives z = 2.0. The texture coordinates
        // run from the sprite's origin across one sprite width or height.
        corner[i] = {float(t.x + DX[i]), float(t.y + DY[i]), float(h[i]) / 4.0f, sprite->s + sprite->ds * float(uv[0]),
                     sprite->t + sprite->dt * float(uv[1])};
    }
    // Split along (x, y)-(x+1, y+1) when the slope table says so, else along the other diagonal.
    static const int SPLIT_MAIN[6] = {0, 1, 2, 0, 2, 3}, SPLIT_OTHER[6] = {1, 2, 3, 1, 3, 0};
    // Both orders share the corners of one diagonal: SPLIT_MAIN draws the triangles 0-1-2 and
    // 0-2-3, which meet along corners 0 and 2.
    const int *order = diagonalTable[t.slope] == 0 ? SPLIT_MAIN : SPLIT_OTHER;
    for (int i = 0; i < 6; i++) out[i] = corner[order[i]];
}

}  // namespace

// The first pass only counts and then allocates; the second pass reads the corner heights and
// fills the block. Both passes walk the same unchanged scratch, so the second pass reaches the
// same n.
PathFailureVertex *pathFailureCollect(const CGVPaths *paths, uint32_t *vertexCount) {
    *vertexCount = 0;
    const CGVMap *map = paths->map;
    // With no search scratch or no tiles, the result is null with a count of 0.
    if (!paths->search.stamps || !map || !map->tiles) return nullptr;
    // Two passes: count, then fill.
    PathFailureVertex *out = nullptr;
    for (int pass = 0; pass < 2; pass++) {
        uint32_t n = 0;
        for (int32_t y = 0; y < int32_t(paths->height); y++)
            for (int32_t x = 0; x < int32_t(paths->width); x++) {
                // Node 0 is used only to ask whether this tile has nodes in the current search
                // generation.
                if (!cgvPathSearchNode(paths, x, y, 0)) continue;  // not reached by the last search
                uint32_t word = map->tiles[y][x];
                // Bits 16 to 23 of the tile word hold the ground; only track ground gets arrows.
                if (!((word >> 16) & CGV_GROUND_TRACK)) continue;
                TileCorners t{int16_t(x), int16_t(y), 0, 0, 0, 0, 0};
                if (pass == 1) cgvMapTileCorners(map, &t);
                for (uint32_t i = 0; i < 8; i++) {
                    const CGVSearchNode *node = cgvPathSearchNode(paths, x, y, i);
                    // Fresh nodes have every flag bit set, OPEN included, so untouched nodes are
                    // skipped here as well.
                    if (!node || (node->flags & CGV_NODE_OPEN)) continue;  // open or never touched
                    for (const Arrow &a : ARROWS) {
                        if (a.direction != node->direction || !(word & a.piece)) continue;
                        if (pass == 1) addQuad(out + n, t, a);
                        // Every matching arrow adds two triangles, which is six vertices.
                        n += 6;
                    }
                }
            }
        // When nothing matches, the first pass returns before anything is allocated.
        if (n == 0) return nullptr;
        if (pass == 0) out = static_cast<PathFailureVertex *>(OMALLOC(size_t(n) * sizeof(PathFailureVertex)));
        *vertexCount = n;
    }
    return out;
}

void pathFailureVisualizerInit(PathFailureVisualizer *marker, CGVPaths *paths, bool pulse) {
    // The whole struct is zeroed first, so list, vertices and the other fields start at 0 before
    // the disposable is set up.
    std::memset(static_cast<void *>(marker), 0, sizeof *marker);
    disposableInitL(__func__, VORN_SRC, __LINE__, &marker->d, pfvDispose);
    marker->d.name = "PathFailureVisualizer";
    marker->pulse = pulse ? 1 : 0;
    marker->vertices = pathFailureCollect(paths, &marker->vertexCount);
    CGVScene *scene = paths->map->scene;
    marker->scene = scene;
    // The marker is drawn through the scene's render list from this point on. pfvRender later
    // reads scene for the frame count.
    instanceListAdd(sceneRenderList(scene), &marker->d, pfvRender, CGV_RENDER_PATH_FAILURES, INSTANCE_LIST_AUTO_SEQUENCE);
}

PathFailureVisualizer *pathFailureVisualizerNewL(const char *func, const char *file, int32_t line, CGVPaths *paths,
                                                 bool pulse) {
    return disposableNewL<PathFailureVisualizer>(
        func, file, line, [&](PathFailureVisualizer *m) { pathFailureVisualizerInit(m, paths, pulse); });
}

// The fields are cleared after they are freed, so a second dispose frees nothing again.
void pfvDispose(Disposable *d) {
    auto *marker = reinterpret_cast<PathFailureVisualizer *>(d);
    if (marker->list) glDeleteLists(marker->list, 1);
    marker->list = 0;
    if (marker->vertices) OFREE(marker->vertices);
    marker->vertices = nullptr;
}

void pathFailureColor(bool pulse, uint64_t frame, float rgba[4]) {
    if (!pulse) {
        rgba[0] = 1.0f, rgba[1] = 1.0f, rgba[2] = 0.0f, rgba[3] = 1.0f;
        return;
    }
    const double degree = 3.14159265358979323846 / 180.0;
    // (frame % 90) × 4° covers 360° over 90 frames. Frame 0 gives s = 0.5 and the colour (0.5,
    // 0.25, 0, 0.5); frame 22 gives 88°, so s ≈ 1.0.
    float s = float(0.5 + 0.5 * std::sin(double(frame % 90) * 4.0 * degree));
    rgba[0] = s, rgba[1] = s / 2.0f, rgba[2] = 0.0f, rgba[3] = s;
}

void pfvRender(void *instance) {
    auto *marker = static_cast<PathFailureVisualizer *>(instance);
    // The display list is compiled on the first draw only. If glGenLists returns 0, nothing is
    // drawn and the next frame tries again.
    if (!marker->list) {
        marker->list = glGenLists(1);
        if (!marker->list) return;
        glNewList(marker->list, GL_COMPILE);
        glBegin(GL_TRIANGLES);
        // This flag is 1 only between glBegin and glEnd.
        debugGLBetweenBeginEnd = 1;
        for (uint32_t i = 0; i < marker->vertexCount; i++) {
            const PathFailureVertex &v = marker->vertices[i];
            glTexCoord2f(v.u, v.v);
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
        debugGLBetweenBeginEnd = 0;
        glEndList();
        GL_CHECK();
    }
    // With depth testing off, the arrows are drawn over everything. Depth testing and a white
    // colour are restored afterwards so that later draws are neither untested nor tinted.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    if (spr.pathArrows[0].texture) texBind(spr.pathArrows[0].texture);
    float rgba[4];
    pathFailureColor(marker->pulse, sceneFrameCount(marker->scene), rgba);
    glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glCallList(marker->list);
    glEnable(GL_DEPTH_TEST);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    GL_CHECK();
}
