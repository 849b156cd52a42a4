/*
 * Sprite particles and connector lines, each registered in a scene's step list and in its render
 * or overlay list. Each step advances a particle's motion, frame, fade and size, and disposes it
 * when one of them runs out. A resorting particle is moved to the render-list key of its new
 * position. Connectors count their age to a lifetime and paint a blinking, shrinking or growing
 * segment through the shared connection painter.
 */
#include "src/Particle.h"

#include <cmath>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/math/Color.h"
#include "Vorn/src/math/Matrix.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/gui/GuiGL.h"

static const char VORN_SRC[] = "src/Particle";

// How a connection between two particles is painted (filled in cgvWireUI).
void (*cgvParticlePaintConnection)(const CGVScene *scene, V4 first, V4 second, uint32_t colour);

// Moving a particle by +1 in y or z raises the key by 1, and moving it by +1 in x lowers it by 1.
double cgvParticleKey(const V4 &p) { return CGV_RENDER_PARTICLES - double(p.x) + double(p.y) + double(p.z); }

// ---------------------------------------------------------------- sprite particles

void cgvParticleInit(CGVParticle *p, CGVScene *s, float x, float y, float z, const Sprite *frames) {
    std::memset(static_cast<void *>(p), 0, sizeof *p);
    disposableInitL(__func__, VORN_SRC, __LINE__, &p->head, nullptr);
    p->head.name = "CGVParticle";
    p->scene = s;
    bindDisposal(&s->disposable, &p->head);
    p->position = V4{x, y, z, 1.0f};
    p->damping = V4{1.0f, 1.0f, 1.0f, 1.0f};
    p->frames = frames;
    p->frameCount = 1.0f;
    p->colour = 0xFFFFFFFFu;
    p->alpha = 1.0f;
    p->size = 1.0f;
    p->sizeFactor = 1.0f;
    p->stretch = 1.0f;
    instanceListAdd(&s->stepList, &p->head, particleStep, CGV_STEP_PARTICLES, INSTANCE_LIST_AUTO_SEQUENCE);
    p->renderKey = cgvParticleKey(p->position);
    // The sequence and key are kept so that a resort can remove exactly this entry.
    p->sequence = instanceListAdd(&s->renderList, &p->head, particleRender, p->renderKey, INSTANCE_LIST_AUTO_SEQUENCE);
}

CGVParticle *cgvParticleNewL(const char *func, const char *file, int32_t line, CGVScene *scene, float x, float y,
                             float z, const Sprite *frames) {
    return disposableNewL<CGVParticle>(func, file, line,
                                       [=](CGVParticle *p) { cgvParticleInit(p, scene, x, y, z, frames); });
}

void particleStep(void *instance) {
    auto *p = static_cast<CGVParticle *>(instance);
    // The double fmod keeps negative spin in range: angle 10 with spin -30 gives 340.
    p->angle = float(std::fmod(std::fmod(double(p->angle) + p->spin, 360.0) + 360.0, 360.0));
    if (p->angle >= 360.0f) p->angle = 0.0f;  // a remainder just below 360 rounds up in float
    p->velocity = V4{p->velocity.x * p->damping.x + p->acceleration.x, p->velocity.y * p->damping.y + p->acceleration.y,
                     p->velocity.z * p->damping.z + p->acceleration.z, p->velocity.w * p->damping.w + p->acceleration.w};
    p->position = V4{p->position.x + p->velocity.x, p->position.y + p->velocity.y, p->position.z + p->velocity.z,
                     p->position.w + p->velocity.w};
    p->frame += p->frameSpeed;
    if (p->frame < 0.0f || p->frame >= p->frameCount) {
        if (!p->loop) {
            dispose(&p->head);
            return;
        }
        // Wraps both ways: frame 4.5 of 4 becomes 0.5, and -0.5 becomes 3.5.
        p->frame = std::fmod(std::fmod(p->frame, p->frameCount) + p->frameCount, p->frameCount);
    }
    float a = p->alpha + p->alphaSpeed;
    // The particle ends on fading below zero; the alpha is still stored first.
    if (a < 0.0f) {
        p->alpha = a;
        dispose(&p->head);
        return;
    }
    p->alpha = a < 1.0f ? a : 1.0f;
    if (p->fadeInCount < p->fadeInSteps) p->fadeInCount++;
    p->size = p->size * p->sizeFactor + p->sizeAdd;
    if (p->size < 0.0f) {
        dispose(&p->head);
        return;
    }
    if (p->resort) {
        CGVScene *s = p->scene;
        // The entry must be removed under the old key before the key is recomputed; it is re-added
        // with the same sequence.
        instanceListRemove(&s->renderList, &p->head, particleRender, p->renderKey, p->sequence);
        p->renderKey = cgvParticleKey(p->position);
        instanceListAdd(&s->renderList, &p->head, particleRender, p->renderKey, p->sequence);
    }
}

uint8_t cgvParticleAlphaByte(const CGVParticle *p) {
    // During the fade-in, the alpha rises linearly with the steps counted: with 4 steps, count 1
    // gives a quarter of alpha times 255.
    double a = p->fadeInCount < p->fadeInSteps ? double(p->fadeInCount) * p->alpha / p->fadeInSteps * 255.0
                                               : double(p->alpha) * 255.0;
    return uint8_t(int64_t(a) & 0xFF);
}

void particleRender(void *instance) {
    auto *p = static_cast<CGVParticle *>(instance);
    const float s = p->size, t = p->stretch, r2 = 0.7071067811865475f;
    M4 m;
    // The first two vectors have lengths 0.5 s and 0.5 s t, so the -1..1 quad comes out s wide and
    // s t high.
    m4Load4(&m, V4{0.5f * r2 * s, 0.5f * r2 * s, 0.0f, 0.0f},
            V4{-0.25f * r2 * s * t, 0.25f * r2 * s * t, -0.5f * 0.8660254037844386f * s * t, 0.0f},
            V4{0.577f, -0.577f, 0.577f, 0.0f}, p->position);
    glPushMatrix();
    glMultMatrixf(m.m);
    if (p->angle != 0.0f) glRotatef(p->angle, 0.0f, 0.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    // Truncation picks the frame; the step keeps frame in [0, frameCount) while the particle
    // lives.
    const Sprite *sprite = &p->frames[int32_t(p->frame)];
    if (sprite->texture) texBind(sprite->texture);
    uint32_t A = cgvParticleAlphaByte(p);
    // Colour channels are multiplied by the alpha: red 255 at A 128 is drawn as 128.
    glColor4ub(GLubyte(argb2r8(p->colour) * A / 255), GLubyte(argb2g8(p->colour) * A / 255),
               GLubyte(argb2b8(p->colour) * A / 255), GLubyte(A));
    float u = sprite->s, v = sprite->t, du = sprite->ds, dv = sprite->dt;
    glBegin(GL_TRIANGLE_STRIP);
    // The flag is raised between glBegin and glEnd and cleared again before GL_CHECK runs.
    debugGLBetweenBeginEnd = 1;
    glNormal3f(0.0f, 0.0f, 1.0f);
    glTexCoord2f(u, v + dv), glVertex2f(-1.0f, 1.0f);
    glTexCoord2f(u, v), glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(u + du, v + dv), glVertex2f(1.0f, 1.0f);
    glTexCoord2f(u + du, v), glVertex2f(1.0f, -1.0f);
    glEnd();
    debugGLBetweenBeginEnd = 0;
    glPopMatrix();
    GL_CHECK();
}

// ---------------------------------------------------------------- connectors

void cgvConnectorParticleInit(CGVConnectorParticle *p, CGVScene *s, float fx, float fy, float fz, float tx, float ty,
                              float tz) {
    std::memset(static_cast<void *>(p), 0, sizeof *p);
    disposableInitL(__func__, VORN_SRC, __LINE__, &p->head, nullptr);
    p->head.name = "CGVConnectorParticle";
    p->scene = s;
    bindDisposal(&s->disposable, &p->head);
    p->from = V4{fx, fy, fz, 1.0f};
    p->to = V4{tx, ty, tz, 1.0f};
    p->age = 0;
    p->lifetime = 15;
    p->blinkPeriod = 4;
    p->colour = 0xFFFFFFFFu;
    instanceListAdd(&s->stepList, &p->head, connectorParticleStep, CGV_STEP_PARTICLES, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(&s->overlayList, &p->head, connectorParticlePaint, CGV_OVERLAY_CONNECTORS, INSTANCE_LIST_AUTO_SEQUENCE);
}

CGVConnectorParticle *cgvConnectorParticleNewL(const char *func, const char *file, int32_t line, CGVScene *scene,
                                               float fx, float fy, float fz, float tx, float ty, float tz) {
    return disposableNewL<CGVConnectorParticle>(
        func, file, line, [=](CGVConnectorParticle *p) { cgvConnectorParticleInit(p, scene, fx, fy, fz, tx, ty, tz); });
}

void connectorParticleStep(void *instance) {
    auto *p = static_cast<CGVConnectorParticle *>(instance);
    p->age++;
    // With the default lifetime 15, the connector is painted for ages 1 to 14 and disposed at step
    // 15.
    if (p->age >= p->lifetime) dispose(&p->head);
}

bool connectorParticleSegment(const CGVConnectorParticle *p, V4 *first, V4 *second) {
    if (p->blinkPeriod > 0) {
        // The hidden share is a quarter of the period: with period 4, ages 0, 4, 8 and 12 are
        // hidden.
        if (p->age % p->blinkPeriod < (p->blinkPeriod >> 2)) return false;
        *first = p->from;
        *second = p->to;
        return true;
    }
    // With lifetime 0 the ratio is 1, so the point sits at `to`.
    float r = p->lifetime ? float(p->age) / float(p->lifetime) : 1.0f;
    V4 at{p->from.x + (p->to.x - p->from.x) * r, p->from.y + (p->to.y - p->from.y) * r,
          p->from.z + (p->to.z - p->from.z) * r, p->from.w + (p->to.w - p->from.w) * r};
    // Zero shrinks the line from `from` towards `to`: at age 5 of 15 it starts a third of the way
    // along. A negative period instead grows the line from `from` out to that point.
    if (p->blinkPeriod == 0) {
        *first = at;
        *second = p->to;
    } else {
        *first = p->from;
        *second = at;
    }
    return true;
}

void connectorParticlePaint(void *instance) {
    auto *p = static_cast<CGVConnectorParticle *>(instance);
    V4 a, b;
    // A hidden blink phase paints nothing.
    if (connectorParticleSegment(p, &a, &b)) cgvParticlePaintConnection(p->scene, a, b, p->colour);
}
