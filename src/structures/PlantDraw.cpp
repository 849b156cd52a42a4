// Drawing helpers of the port and the power plants (declared in Looks.h).
#include "src/structures/Looks.h"

#include <GL/gl.h>

#include "Vorn/src/GL/GLCheck.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "Vorn/src/Memory.h"
#include "src/CGVRandom.h"
#include "src/Particle.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/structures/PlantDraw";

bool cgvPlantDrawReady() { return vboExtLoaded(); }

void cgvPlantDrawModel(Model *model, float x, float y, float z, float degrees) {
    if (!model || !vboExtLoaded()) return;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPushMatrix();
    glTranslatef(x, y, z);
    if (degrees != 0.0f) glRotatef(degrees, 0.0f, 0.0f, 1.0f);
    modelVBORender(model);
    glPopMatrix();
    GL_CHECK();
}

bool cgvPlantSmokeShown(const CGVStructure *structure) {
    if (structure->industry && structure->industry->window) return true;
    const CGVView *view = &structure->scene->screen->camera.v;
    // A view without a size (no window: a world stepped on its own) shows nothing; the
    // visibility test below would find the same through the view's frame.
    if (view->lastViewRect.w < 1 || view->lastViewRect.h < 1) return false;
    if (!(view->zoom.value < 24.0)) return false;
    CGVRect rect{structure->x, structure->y, structure->width, structure->height};
    return cgvStructureVisibleInView(view, &rect, structure->groundHeight, 1.0);
}

void cgvPlantSmoke(float x, float y, float z, float rise, float size, float sizeAdd) {
    // Looks only, so the draws come from the looks generator, in the order sprite, turn, spin.
    uint32_t sprite = uint32_t(cgvLooksRandom() * 4) & 3;
    float angle = float(cgvLooksRandom() * 360.0);
    float spin = cgvLooksRandom() < 0.5 ? 0.125f : -0.125f;
    CGVParticle *p = cgvParticleNewL(__func__, VORN_SRC, __LINE__, cgvScene, x, y, z, &spr.particles.smoke[sprite]);
    p->velocity = V4{0.0f, 0.0f, rise, 0.0f};
    p->angle = angle;
    p->spin = spin;
    p->colour = 0x00FFFFFFu;
    p->alpha = 1.0f;
    p->alphaSpeed = -0.0083333f;
    p->size = size;
    p->sizeFactor = 0.9825f;
    p->sizeAdd = sizeAdd;
    // One frame shown for 60 steps, then the puff ends.
    p->frameCount = 1.0f;
    p->frameSpeed = 1.0f / 60.0f;
    p->loop = 0;
    p->resort = 1;
}
