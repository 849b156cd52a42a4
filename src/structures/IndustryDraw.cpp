// Drawing and sound helpers of the producing kinds (declared in Looks.h).
#include "src/structures/Looks.h"

#include <GL/gl.h>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/OVO.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/format/Mtllib.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/tiles/TileGeometry.h"

// Shared helpers for producing structures: visibility and matrix setup around a footprint, drawing
// model parts from display lists uploaded on first use, counting stock piles, concrete ground, and
// a lazily made sound per structure played through the camera view. cgvIndustryDrawBegin pushes
// one matrix that cgvIndustryDrawEnd pops, so the two must be paired.
bool cgvIndustryVisible(const CGVStructure *structure, double modelHeight) {
    return cgvStructureVisible(structure->scene, structure->x, structure->y, structure->width, structure->height,
                               structure->groundHeight, modelHeight);
}

void cgvIndustryDrawBegin(const CGVStructure *structure, double dx, double dy) {
    glPushMatrix();
    glColor4f(1, 1, 1, 1);
    glTranslated(structure->x + dx, structure->y + dy, structure->groundHeight * 0.25);
}

void cgvIndustryDrawEnd() { glPopMatrix(); }

uint32_t cgvModelPartCount(const Model *model) { return model->ovo ? model->ovo->primitiveListCount : 0; }

void cgvModelDrawPart(Model *model, uint32_t i, MtlState *state) {
    // No VBO extension or a part past the model's count draws nothing; a failed upload leaves
    // listBase 0 and skips as well.
    if (!vboExtLoaded() || i >= cgvModelPartCount(model)) return;
    if (!model->listBase) modelUpload(model);
    if (!model->listBase) return;
    if (model->materials[i]) mtlApply(model->materials[i], state);
    glCallList(model->listBase + i);
}

uint32_t cgvPileCount(int32_t stock, int32_t per, uint32_t max) {
    if (stock <= 0 || per <= 0) return 0;
    // Rounds up in 64 bits: stock 501 at 250 a pile gives 3; the result is capped at max.
    uint32_t n = uint32_t((int64_t(stock) + per - 1) / per);
    return n < max ? n : max;
}

void cgvConcreteGround(CGVTileLayers *layers, const TileRecord *, const TileRecord *work, bool hasTrack, uint32_t) {
    if (!hasTrack) cgvTilePutSprite(layers, 0, work, &spr.tiles.concrete[0], 0);
}

Sound *cgvIndustrySound(CGVStructure *structure, Sound **slot, const Sound *source) {
    if (*slot) return *slot;
    // Without an implementation nothing is cached, so a later call tries again; a made sound is
    // bound to the structure's disposal.
    if (!source->impl) return nullptr;
    Sound *sound = soundNew2(source);
    bindDisposal(&structure->d, &sound->d);
    *slot = sound;
    return sound;
}

const CGVView *cgvIndustrySoundView(const CGVStructure *structure) {
    // While the industry's window is open no camera view is passed.
    if (structure->industry && structure->industry->window) return nullptr;
    return &structure->scene->screen->camera.v;
}

V4 cgvIndustrySoundAt(const CGVScene *scene, float x, float y) { return V4{x, y, cgvMapHeightAt(&scene->map, x, y), 1}; }

void cgvIndustrySoundPlay(const CGVStructure *structure, Sound *sound, V4 position, float volume, float frequency) {
    cgvViewSoundPlay(cgvIndustrySoundView(structure), sound, position, volume, frequency);
}

bool cgvIndustrySoundAdjust(const CGVStructure *structure, Sound *sound, V4 position, float volume) {
    return cgvViewSoundAdjust(cgvIndustrySoundView(structure), sound, position, volume);
}
