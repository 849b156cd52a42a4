// Map picking (the tile under a point of a view) and the immediate-mode tile outline and
// surfaces that the cursor and tool previews draw.
#include <cmath>
#include <cstdint>

#include <GL/gl.h>

#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "src/Map.h"
#include "src/Views.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/Map";

static void miss(CGVCursor *c) { *c = CGVCursor{CGV_CURSOR_NONE, CGV_CURSOR_NONE, 0, 0}; }

// Truncates a position within a tile (0 to 1) to 16 bits: 0.5 gives 32767. NaN and values at or
// below 0 give 0; values above 1 give 65535.
static uint16_t fraction(double f) {
    double v = std::trunc(f * 65535.0);
    return uint16_t(!(v > 0) ? 0 : v > 65535 ? 65535 : v);
}

static bool finite3(V3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Walks a ray from the pixel's near-plane point across cell edges, comparing the ray's height with
// the terrain's on each edge it crosses; the first edge where the terrain is above the ray holds
// the hit. A step crosses only the east edge (x + 1) or the north edge (y), so a ray without +x or
// -y motion never crosses that edge.
void cgvMapPick(const CGVMap *map, CGVCursor *cursor, const CGVView *view, float px, float py) {
    Rectangle frame = cgvViewFrame(view);
    if (!map->heights || frame.w < 1 || frame.h < 1) return miss(cursor);
    float nx = 2.0f * (px - float(frame.x)) / float(frame.w) - 1.0f;
    float ny = 1.0f - 2.0f * (py - float(frame.y)) / float(frame.h);
    // Unprojecting at depth -1 gives the point on the near plane, which the inverse modelview
    // carries into world space.
    V3 e = m4MulPos(&view->projectionInverse, nx, ny, -1.0f);
    V3 P = m4MulPos(&view->modelviewInverse, e.x, e.y, e.z);
    const M4 &mi = view->modelviewInverse;
    // The negated third column of the inverse modelview is the view direction, which must descend
    // to meet the ground.
    V3 D{-mi.m[8], -mi.m[9], -mi.m[10]};
    if (!finite3(P) || !finite3(D) || !(D.z < 0.0f) || std::fabs(P.x) > 1e6f || std::fabs(P.y) > 1e6f)
        return miss(cursor);
    double fx0 = std::floor(double(P.x)), fy0 = std::floor(double(P.y));
    int64_t tx = int64_t(fx0), ty = int64_t(fy0);
    double fx = P.x - fx0, fy = P.y - fy0, z = P.z;
    double pz = 0.0, pt = 0.0;
    // Every step leaves one cell eastward or northward. A ray that has not met the terrain
    // after crossing the map and a margin for its descent beyond the edge never will.
    int64_t span = (tx < 0 ? -tx : tx) + (ty < 0 ? -ty : ty) + 2 * (int64_t(map->width) + map->height);
    // Example: a start at (10, -3) on a 64 x 64 map gives span 10 + 3 + 256 = 269 and at most 4634
    // steps.
    int64_t limit = 2 * span + 4096;
    auto height = [map](int64_t x, int64_t y) {
        // Clamping lets a cell far off the map still yield a height. Heights are in quarter units
        // and are scaled by 0.25 below.
        int32_t cx = int32_t(x < -1 ? -1 : x > 70000 ? 70000 : x), cy = int32_t(y < -1 ? -1 : y > 70000 ? 70000 : y);
        return double(cgvMapCornerHeight(map, cx, cy));
    };
    for (int64_t step = 0; step < limit; step++) {
        // Turned by the full 45 degrees the ray runs along a row or a column, and rounding
        // can leave the other component a hair's breadth on the wrong side: that edge is
        // then never crossed.
        double tX = D.x > 0.0f ? (1.0 - fx) / D.x : INFINITY, tY = D.y < 0.0f ? -fy / D.y : INFINITY;
        if (std::isinf(tX) && std::isinf(tY)) return miss(cursor);
        double s = 0.0, T = 0.0, hfx = fx, hfy = fy;
        bool sampled = false;
        bool east = tY > tX;
        if (east) {
            if (tX > 0) {
                s = tX * D.z;
                z += s;
                fy += tX * D.y;
                double a = height(tx + 1, ty), b = height(tx + 1, ty + 1);
                // Terrain height where the ray meets the east edge, linear between that edge's
                // corners: corners 8 and 12 with fy = 0.25 give 0.25 * (8 + 4 * 0.25) = 2.25.
                T = 0.25 * (a + (b - a) * fy);
                hfx = 1.0;
                hfy = fy;
                sampled = true;
            }
        } else if (tY > 0) {
            s = tY * D.z;
            z += s;
            fx += tY * D.x;
            double a = height(tx, ty), b = height(tx + 1, ty);
            T = 0.25 * (a + (b - a) * fx);
            hfx = fx;
            hfy = 0.0;
            sampled = true;
        }
        if (sampled) {
            if (!std::isfinite(T) || !(s < 0.0)) return miss(cursor);
            if (T > z) {
                // The ray was d0 above the terrain at the previous edge and is d1 below it here,
                // so the two lines cross at fraction w = d0 / (d0 + d1). u steps back along the
                // ray to that height to place the hit inside the cell.
                double d0 = pz - pt, d1 = T - z, w = d0 / (d0 + d1);
                double Th = pt + w * (T - pt);
                double u = (Th - z) / D.z;
                if (tx < INT32_MIN + 1 || tx > INT32_MAX || ty < INT32_MIN + 1 || ty > INT32_MAX) return miss(cursor);
                cursor->x = int32_t(tx);
                cursor->y = int32_t(ty);
                cursor->fx = fraction(hfx + D.x * u);
                cursor->fy = fraction(hfy + D.y * u);
                return;
            }
            pt = T;
        }
        pz = z;
        // Enter the next cell at its west edge, or at its fy = 1 edge, since the walk goes towards
        // -y.
        if (east) {
            tx += 1;
            fx = 0.0;
        } else {
            ty -= 1;
            fy = 1.0;
        }
    }
    miss(cursor);
}

static int32_t clampI(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : int32_t(v); }

// Corners are clamped to the corner grid, so an off-map tile collapses onto the border. s
// alternates 0 and 1 at successive corners so the stipple runs once along each edge.
void cgvMapDrawStippleCur(const CGVMap *map, int32_t x, int32_t y) {
    if (!map->heights) return;
    int32_t x0 = clampI(x, 0, map->width), x1 = clampI(int64_t(x) + 1, 0, map->width);
    int32_t y0 = clampI(y, 0, map->height), y1 = clampI(int64_t(y) + 1, 0, map->height);
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.stippleCur);
    debugGLBetweenBeginEnd = 1;
    glBegin(GL_LINE_LOOP);
    glTexCoord2f(0.0f, 0.5f);
    glVertex3f(float(x0), float(y0), float(map->heights[y0][x0]) * 0.25f);
    glTexCoord2f(1.0f, 0.5f);
    glVertex3f(float(x1), float(y0), float(map->heights[y0][x1]) * 0.25f);
    glTexCoord2f(0.0f, 0.5f);
    glVertex3f(float(x1), float(y1), float(map->heights[y1][x1]) * 0.25f);
    glTexCoord2f(1.0f, 0.5f);
    glVertex3f(float(x0), float(y1), float(map->heights[y1][x0]) * 0.25f);
    glEnd();
    debugGLBetweenBeginEnd = 0;
    GL_CHECK();
}

// The fan's first vertex picks the split: ne–sw when diagonalTable is set, nw–se otherwise, as in
// the ground mesh. Corner heights come from the clamped tile, but positions use x and y as given.
void cgvMapDrawTile(const CGVMap *map, int32_t x, int32_t y) {
    if (!map->heights) return;
    TileCorners t;
    t.x = int16_t(clampI(x, -1, map->width));
    t.y = int16_t(clampI(y, -1, map->height));
    cgvMapTileCorners(map, &t);
    float fx = float(x), fy = float(y);
    glNormal3f(0.0f, 0.0f, 1.0f);
    debugGLBetweenBeginEnd = 1;
    glBegin(GL_TRIANGLE_FAN);
    if (diagonalTable[t.slope]) {
        glTexCoord2f(1, 0), glVertex3f(fx + 1, fy, t.ne);
        glTexCoord2f(1, 1), glVertex3f(fx + 1, fy + 1, t.se);
        glTexCoord2f(0, 1), glVertex3f(fx, fy + 1, t.sw);
        glTexCoord2f(0, 0), glVertex3f(fx, fy, t.nw);
    } else {
        glTexCoord2f(0, 0), glVertex3f(fx, fy, t.nw);
        glTexCoord2f(1, 0), glVertex3f(fx + 1, fy, t.ne);
        glTexCoord2f(1, 1), glVertex3f(fx + 1, fy + 1, t.se);
        glTexCoord2f(0, 1), glVertex3f(fx, fy + 1, t.sw);
    }
    glEnd();
    debugGLBetweenBeginEnd = 0;
}

void cgvMapDrawTileRect(const CGVMap *map, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Takes the corners in either order with both included; the 64-bit counters cannot overflow at
    // INT32_MAX.
    int32_t xa = x0 < x1 ? x0 : x1, xb = x0 < x1 ? x1 : x0, ya = y0 < y1 ? y0 : y1, yb = y0 < y1 ? y1 : y0;
    for (int64_t y = ya; y <= yb; y++)
        for (int64_t x = xa; x <= xb; x++) cgvMapDrawTile(map, int32_t(x), int32_t(y));
}
