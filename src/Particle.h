#pragma once
// Particles: short-lived visual effects of the world. A CGVParticle is a textured sprite
// quad that moves, spins, runs through sprite frames, grows or shrinks and fades, and
// disposes itself when it has faded out, shrunk below zero or run out of frames (the smoke
// of power plants and of demolition). A CGVConnectorParticle is a short-lived line between
// two world points, drawn in screen space (a station connecting to a building).
//
// Both are made by their constructors and then have their fields set by the creator. Each
// registers its step in the scene's step list (CGV_STEP_PARTICLES) and its drawing in the world-render
// list (particles, at CGV_RENDER_PARTICLES - x + y + z of their position) or the overlay list
// (connectors, CGV_OVERLAY_CONNECTORS), belongs to the scene and disposes itself at the end of its life.
// Nothing of a particle is world state: it is never saved and never hashed.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/math/Vector.h"
#include "Vorn/src/res/Resource.h"
struct CGVScene;

struct alignas(16) CGVParticle {
    Disposable head;
    CGVScene *scene;   // the scene it belongs to and whose lists it is in
    V4 position;       // w stays 1
    V4 velocity;       // added to the position every step
    V4 acceleration;   // added to the velocity every step
    V4 damping;        // multiplies the velocity every step, component by component
    float angle;       // degrees in the quad's plane, kept in [0, 360)
    float spin;        // degrees a step
    const Sprite *frames;
    float frame;       // the sprite drawn is frames[trunc(frame)]
    float frameSpeed;  // frames a step
    float frameCount;
    uint8_t loop;      // non-zero: the frame wraps round; zero: the particle ends
    uint8_t resort;    // non-zero: re-keyed in the world-render list as it moves
    uint8_t fadeInSteps;
    uint8_t fadeInCount;
    uint32_t colour;   // ARGB tint; its alpha byte is not used
    float alpha;       // opacity, at most 1
    float alphaSpeed;  // added every step
    float size;        // width in world units
    float sizeFactor;  // multiplies the size every step
    float stretch;     // height as a multiple of the width
    float sizeAdd;     // added to the size every step, after the factor
    uint32_t sequence;   // of the world-render entry
    double renderKey;    // of the world-render entry
};

struct alignas(16) CGVConnectorParticle {
    Disposable head;
    CGVScene *scene;       // the scene it belongs to and whose lists it is in
    V4 from, to;           // world positions, w 1
    uint16_t age;          // steps lived
    uint16_t lifetime;     // ends when age reaches it; 15
    int32_t blinkPeriod;   // > 0 blink; 0 shrink towards `to`; < 0 grow from `from`; 4
    uint32_t colour;       // ARGB, 0xFFFFFFFF
};

CGVParticle *cgvParticleNewL(const char *func, const char *file, int32_t line, CGVScene *scene, float x, float y,
                             float z, const Sprite *frames);
CGVConnectorParticle *cgvConnectorParticleNewL(const char *func, const char *file, int32_t line, CGVScene *scene,
                                               float fx, float fy, float fz, float tx, float ty, float tz);
void cgvParticleInit(CGVParticle *particle, CGVScene *scene, float x, float y, float z, const Sprite *frames);
void cgvConnectorParticleInit(CGVConnectorParticle *particle, CGVScene *scene, float fx, float fy, float fz, float tx,
                              float ty, float tz);

void particleStep(void *particle);
void particleRender(void *particle);
void connectorParticleStep(void *particle);
void connectorParticlePaint(void *particle);

// The world-render key of a position: CGV_RENDER_PARTICLES - x + y + z.
double cgvParticleKey(const V4 &position);
// The opacity byte the draw uses (the fade-in scales it while it lasts).
uint8_t cgvParticleAlphaByte(const CGVParticle *particle);
// The line a connector paints now, or false when it is hidden (blinking).
bool connectorParticleSegment(const CGVConnectorParticle *particle, V4 *first, V4 *second);

// Draws a connection between two world points in the view being painted: a plain line
// until the player tools bring their connection painter.
// The scene is the one whose view is being painted.
extern void (*cgvParticlePaintConnection)(const CGVScene *scene, V4 first, V4 second, uint32_t colour);
