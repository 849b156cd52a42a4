#pragma once
// A fixed view for the map's display tests and the render benchmark, which draw a map that
// no camera shows: the main camera's orthographic projection (zoom = half the picture's
// height in world units) and its angle (the map's (1, 1) diagonal to the right, looking
// down at 30 degrees), focused on (x, y, z) in a viewport of w x h pixels at (0, 0). Sets
// the GL matrices and viewport and the map renderer's visibility and projection hooks
// (clear them with cgvMapChunkVisible = nullptr, cgvMapProject = nullptr).
#include <GL/gl.h>

#include <cstdint>
#include <initializer_list>

#include "src/MapRender.h"

namespace mvk {

inline float viewMatrix[16];  // projection x modelview, column-major
inline float viewW, viewH;

inline void multiply(const float *a, const float *b, float *out) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float s = 0;
            for (int k = 0; k < 4; k++) s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

inline void clipOf(float x, float y, float z, float *out) {
    const float *m = viewMatrix;
    for (int r = 0; r < 4; r++) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
}

inline bool chunkVisible(const CGVMap *map, uint32_t cx, uint32_t cy) {
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    float x0 = float(cx * 16), y0 = float(cy * 16);
    float x1 = float(cx * 16 + 16 < map->width ? cx * 16 + 16 : map->width);
    float y1 = float(cy * 16 + 16 < map->height ? cy * 16 + 16 : map->height);
    for (float x : {x0, x1})
        for (float y : {y0, y1})
            for (float z : {0.0f, 64.0f}) {
                float c[4];
                clipOf(x, y, z, c);
                for (int i = 0; i < 2; i++) {
                    lo[i] = c[i] < lo[i] ? c[i] : lo[i];
                    hi[i] = c[i] > hi[i] ? c[i] : hi[i];
                }
            }
    return hi[0] >= -1 && lo[0] <= 1 && hi[1] >= -1 && lo[1] <= 1;
}

inline bool project(float x, float y, float z, float *sx, float *sy, float *w, float *h) {
    float c[4];
    clipOf(x, y, z, c);
    *sx = (c[0] * 0.5f + 0.5f) * viewW;
    *sy = (0.5f - c[1] * 0.5f) * viewH;
    *w = viewW;
    *h = viewH;
    return true;
}


inline void fixedView(float x, float y, float z, float zoom, int32_t w, int32_t h, uint8_t seaLevel) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    viewW = float(w);
    viewH = float(h);
    glViewport(0, 0, w, h);
    glDepthFunc(GL_LEQUAL);  // as the views draw: the ground's second pass lies on its first
    float a = float(w) / float(h) * zoom;
    float p[16] = {1 / a, 0, 0, 0, 0, 1 / zoom, 0, 0, 0, 0, -1.0f / 256.0f, 0, 0, 0, 0, 1};
    float e = float(seaLevel + 3) + 1.5f * zoom;
    float mv[16] = {0.70710677f, 0.35355338f, -0.61237246f, 0, 0.70710677f, -0.35355338f, 0.61237246f, 0,
                    0,           0.8660254f,  0.5f,         0, 0,           0,           0,           1};
    float tx = 0.61237246f * e - x, ty = -0.61237246f * e - y, tz = -0.5f * e - z;
    for (int r = 0; r < 3; r++) mv[12 + r] = mv[r] * tx + mv[4 + r] * ty + mv[8 + r] * tz;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(mv);
    multiply(p, mv, viewMatrix);
    cgvMapChunkVisible = chunkVisible;
    cgvMapProject = project;
    cgvMapViewZoom = zoom;
}

}  // namespace mvk
