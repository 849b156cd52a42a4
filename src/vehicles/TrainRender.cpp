// Drawing a train into the world view: its vehicles along its path (or the turn-round
// animation), the sweat drop over a train held to the reversal speed, and its booked track
// as a marching dashed line. Reads the train only; every figure comes from the train step.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/math/Matrix.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/res/ResourceSets.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainRender.h"

static const char VORN_SRC[] = "src/vehicles/TrainRender";

namespace {

// The vehicle models are generated in tiles (a carriage's model is as long as its place in
// the train), so they are drawn at full size across and along the track and a little lower.
const float VEHICLE_SCALE_XY = 1.0f, VEHICLE_SCALE_Z = 0.86f;

// One vehicle's place: its ends' heights, its middle point and direction code, the lift and
// extra turn of the turn-round, and its length in tiles for the pitch.
struct Placement {
    float h1, h2;
    float point[3];
    uint32_t direction;
    float lift, turn, pitchLength;
};

// The distance of offset p (full-length units back from the front), compressed while the
// train enters or leaves a depot.
uint64_t distanceOf(const Train *train, uint64_t p) {
    uint64_t scaled = train->fullLength ? p * train->length / train->fullLength : p;
    return train->head - scaled;
}

// Draws one vehicle; returns where its centre was drawn (for the sweat drop) in at, and
// whether it was on screen.
bool drawVehicle(const Train *train, const TrainVehicle *v, const Placement &pl, const CGVView *view, float margin,
                 float at[3]) {
    float z = std::max(pl.point[2], (pl.h1 + pl.h2) * 0.5f) + pl.lift;
    at[0] = pl.point[0], at[1] = pl.point[1], at[2] = z;
    if (view) {
        V4 s = cgvViewProject(V4{pl.point[0], pl.point[1], z, 1.0f}, view);
        if (!(s.x > -margin && s.x < float(view->c.w) + margin && s.y > -margin && s.y < float(view->c.h) + margin))
            return false;
    }
    const RailVehicleTypeInfo *info = railVehicleTypeInfo(v->type);
    if (!info) return false;
    float squeeze = train->fullLength ? float(train->length) / float(train->fullLength) : 1.0f;
    glPushMatrix();
    glTranslatef(pl.point[0], pl.point[1], z);
    glRotatef(45.0f * float(pl.direction) + 90.0f, 0.0f, 0.0f, -1.0f);
    glRotatef(float(std::atan2(double(pl.h1 - pl.h2), double(pl.pitchLength)) * 57.29577951308232), 1.0f, 0.0f, 0.0f);
    if (pl.turn != 0.0f) glRotatef(pl.turn, 0.0f, 0.0f, -1.0f);
    glScalef(VEHICLE_SCALE_XY, VEHICLE_SCALE_XY * squeeze, VEHICLE_SCALE_Z);
    railVehicleModelDraw(info->model, v->cargo);
    glPopMatrix();
    return true;
}

void drawSweatDrop(const float at[3], uint64_t frame) {
    M4 m;
    m4Load4(&m, V4{0.005524272f, 0.005524272f, 0.0f, 0.0f}, V4{-0.0027621358f, 0.0027621358f, -0.0067658233f, 0.0f},
            V4{0.577f, -0.577f, 0.577f, 0.0f}, V4{at[0] - 0.25f, at[1] + 0.25f, at[2] + 0.33f, 1.0f});
    glPushMatrix();
    glMultMatrixf(m.m);
    const Sprite *sprite = &spr.icons.sweatdrop[(frame % 20) / 5];
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    if (sprite->texture) texBind(sprite->texture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    float w = float(sprite->size & 0xFFFF), h = float(sprite->size >> 16);
    float u = sprite->s, v = sprite->t, du = sprite->ds, dv = sprite->dt;
    glBegin(GL_TRIANGLE_STRIP);
    debugGLBetweenBeginEnd = 1;
    glNormal3f(0.0f, 0.0f, 1.0f);
    glTexCoord2f(u, v + dv), glVertex2f(-w, h);
    glTexCoord2f(u, v), glVertex2f(-w, -h);
    glTexCoord2f(u + du, v + dv), glVertex2f(w, h);
    glTexCoord2f(u + du, v), glVertex2f(w, -h);
    glEnd();
    debugGLBetweenBeginEnd = 0;
    glPopMatrix();
    glDisable(GL_BLEND);
}

// Places and draws every vehicle in running order; true (with its centre) once the front
// vehicle is drawn.
bool drawRunning(Train *train, const CGVView *view, float margin, float front[3]) {
    uint32_t n = trainVehicleCount(train);
    uint64_t p = 0;
    bool frontDrawn = false;
    for (uint32_t i = 0; i < n; i++) {
        const TrainVehicle *v = trainGetVehicle(train, i);
        const RailVehicleTypeInfo *info = railVehicleTypeInfo(v->type);
        uint64_t h = info ? info->halfLength : 0;
        if (i > 0) p += 0x10000;
        uint64_t rear = train->fullLength ? (p + 2 * h) * train->length / train->fullLength : p + 2 * h;
        if (train->head < rear) break;  // its rear has not reached the path yet
        Placement pl{};
        bool ok1 = trainHeightAt(train, distanceOf(train, p), &pl.h1);
        p += h;
        pl.direction = trainPointAndDirection(train, distanceOf(train, p), pl.point, nullptr);
        p += h;
        bool ok2 = trainHeightAt(train, distanceOf(train, p), &pl.h2);
        if (!ok1 || !ok2) continue;
        double squeeze = train->fullLength ? double(train->length) / double(train->fullLength) : 1.0;
        pl.pitchLength = float(double(2 * h) / 1048576.0 * squeeze);
        float at[3];
        bool drawn = drawVehicle(train, v, pl, view, margin, at);
        if (i == 0 && drawn) {
            std::memcpy(front, at, sizeof at);
            frontDrawn = true;
        }
    }
    return frontDrawn;
}

void drawTurning(Train *train, const CGVView *view, float margin) {
    uint32_t n = trainVehicleCount(train);
    if (n == 0) return;
    uint32_t j = train->vehicleCursor;
    int64_t s = train->loadState;
    auto halfOf = [&](uint32_t i) -> uint64_t {
        const RailVehicleTypeInfo *info = railVehicleTypeInfo(trainGetVehicle(train, i)->type);
        return info ? info->halfLength : 0;
    };
    uint64_t S = 0;
    for (uint32_t k = 0; k < j && k < n; k++) S += 2 * halfOf(k);
    uint64_t hj = j < n ? halfOf(j) : 0;
    uint64_t B = 0, A = train->fullLength;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t h = halfOf(i);
        if (i > 0) {
            B += 0x10000;
            A -= 0x10000 + 2 * h;
        } else {
            A -= 2 * h;
        }
        Placement pl{};
        uint64_t p;
        if (i < j) {
            p = B;
        } else if (i > j) {
            p = A + S + uint64_t(s) * 2 * hj / 30;
            pl.turn = 180.0f;
        } else {
            uint64_t F = A + S;
            int64_t t = std::min<int64_t>(std::max<int64_t>(3 * s, 30), 60) - 30;
            p = uint64_t(t) * B / 30 + uint64_t(30 - t) * F / 30;
            double a = M_PI * double(s) / 30.0;
            pl.lift = float(0.25 * std::sqrt(std::max(0.0, std::sin(a))));
            pl.turn = 45.0f * std::roundf(float((90.0 + 90.0 * std::cos(M_PI / 2.0 * (1.0 - std::cos(a)))) / 45.0));
            if (s <= 9) pl.turn += 45.0f * float(s);
        }
        B += 2 * h;
        if (!trainHeightAt(train, train->head - p, &pl.h1)) continue;
        uint8_t lifted = 1;
        pl.direction = trainPointAndDirection(train, train->head - (p + h), pl.point, &lifted);
        if (!lifted) pl.lift = 0.0f;
        if (!trainHeightAt(train, train->head - (p + 2 * h), &pl.h2)) continue;
        pl.pitchLength = float(double(2 * h) / 1048576.0);
        float at[3];
        drawVehicle(train, trainGetVehicle(train, i), pl, view, margin, at);
    }
}

// The midpoint of the tile edge in the step's entry direction, just over the track; false for a side
// that names no edge.
bool edgeVertex(const CGVPathStep *st, float v[3]) {
    float x = st->x, y = st->y;
    switch (st->direction) {
        case 0: x += 1.0f, y += 0.5f; break;
        case 1: x += 0.5f; break;
        case 2: y += 0.5f; break;
        case 3: x += 0.5f, y += 1.0f; break;
        default: return false;
    }
    v[0] = x, v[1] = y, v[2] = float(st->height) * 0.25f + 0.01f;
    return true;
}

}  // namespace

uint32_t trainRenderPattern(uint64_t frame) { return (0xF0F0F0F0u >> ((frame >> 2) & 7)) & 0xFFFFu; }

uint32_t trainBookedLine(CGVPath *path, float *out, uint32_t max) {
    if (!path || path->reservedEnd < path->reservedStart) return 0;
    uint32_t count = cgvPathCount(path);
    if (count == 0) return 0;
    uint32_t n = 0;
    uint32_t from = std::min(path->reservedEnd, count - 1);
    for (int64_t i = from; i >= int64_t(path->reservedStart); i--) {
        float v[3];
        if (!edgeVertex(cgvPathGetStep(path, uint32_t(i)), v)) continue;
        if (n < max) std::memcpy(out + 3 * n, v, sizeof v);
        n++;
    }
    return n;
}

void trainRender(void *instance) {
    auto *train = static_cast<Train *>(instance);
    if (!train->path) return;
    CGVScene *sc = train->scene;
    const CGVView *view = sc->screen->currentView;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    double zoom = view ? vsGet(&view->zoom) : 1.0;
    float margin = view && zoom > 0.0 ? float(double(view->c.h) * 0.15 / zoom) : 0.0f;
    if (train->phase == TRAIN_PHASE_TURNING) {
        drawTurning(train, view, margin);
    } else if (trainVehicleCount(train) > 0) {
        float front[3] = {0.0f, 0.0f, 0.0f};
        bool frontDrawn = drawRunning(train, view, margin, front);
        if (frontDrawn && zoom <= 8.0 && train->phase == TRAIN_PHASE_RUNNING && train->noReversal == 0 &&
            train->speed > TRAIN_SPEED_REVERSAL - 1)
            drawSweatDrop(front, sc->frame);
    }
    GL_CHECK();

    // The booked track.
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, GLushort(trainRenderPattern(sc->frame)));
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.1f, 0.2f, 0.3f, 0.5f);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glBegin(GL_LINE_STRIP);
    debugGLBetweenBeginEnd = 1;
    CGVPath *path = train->path;
    if (path->reservedEnd >= path->reservedStart && cgvPathCount(path) > 0) {
        float v[3];
        uint32_t count = cgvPathCount(path);
        uint32_t from = std::min(path->reservedEnd, count - 1);
        for (int64_t i = from; i >= int64_t(path->reservedStart); i--)
            if (edgeVertex(cgvPathGetStep(path, uint32_t(i)), v)) glVertex3fv(v);
    }
    glEnd();
    debugGLBetweenBeginEnd = 0;
    glDisable(GL_LINE_STIPPLE);
    GL_CHECK();
}
