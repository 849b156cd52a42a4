// The fuel refinery (see FuelRefinery.h).
#include "src/structures/FuelRefinery.h"

#include <GL/gl.h>

#include <initializer_list>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/CGVRandom.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/format/Mtllib.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Looks.h"
#include "src/structures/Production.h"

// A 4 x 4 refinery is taken from a record pool by fuelRefineryNewL, whose init sets its tiles,
// industry capacities, masks and recipe list, a structure step and two render entries, and hooks
// it to the scene's audio switch. Each frStep asks cgvRefineryChoose for the recipe the stocks
// favour and cgvRefineryWorks whether the Fuel room holds its yield, then runs it through
// cgvIndustryProcess. An activity level that rises while working and falls while idle sets the
// burn loop's volume. frRender and frRenderFront draw the plant and, while it works, its window
// glow and flame; the record keeps only version 0, x and y.
static const char VORN_SRC[] = "src/structures/FuelRefinery";

static RecordPool cgvFuelRefineryPool{.recordSize = sizeof(CGVFuelRefinery), .lineOffset = CGV_STRUCTURE_STEP_LINE};

extern const KivDeclaration KIV_FUNC_fuelRefineryRead;

namespace {


const char *const SUFFIXES[5] = {"Fuel Refinery", "Refinery", "Thermogenesis", "Combustibles", "Fuel"};
const char *const HELP = "Refines any of Crude Oil, Produce, Logs or Waste into Fuel.\n"
                         "Deliver Food to boost production speed.";

constexpr CGVProcess process(uint32_t input, int32_t amount, int32_t yield) {
    CGVProcess p{};
    p.amounts[input] = -amount;
    p.amounts[GOOD_FUEL] = yield;
    return p;
}
// Per run, for example 4 Produce give 3 Fuel; the amounts match the ones cgvRefineryChoose picks,
// and the init adds all four to the industry in this order.
const CGVProcess PROCESSES[4] = {process(GOOD_OIL, 3, 3), process(GOOD_PRODUCE, 4, 3), process(GOOD_LOGS, 3, 2),
                                 process(GOOD_WASTE, 3, 1)};

// Version 0 then the corner; activity and the sound are not saved, so a loaded refinery starts
// quiet.
void frWrite(CGVStructure *s, OutputStream *out) {
    cgvIOWriteU(out, 0);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
}

// The flag is cleared even when no sound exists, so the next audible burnSound starts the loop
// afresh.
void stopBurn(CGVFuelRefinery *r) {
    if (r->soundPlaying && r->burn) soundStop(r->burn);
    r->soundPlaying = 0;
}

// Sound switched off stops the burn loop; switched on, the next step starts it again.
void frAudioListener(Listener *key, void *active, int) {
    if (!active) stopBurn(static_cast<CGVFuelRefinery *>(key->data));
}

Listener audioKey(CGVFuelRefinery *r) { return Listener{nullptr, frAudioListener, r, nullptr, 0, 0}; }

// The refinery went: its entry leaves the scene's audio listeners (a list already released
// with the scene holds nothing to remove).
void frAudioForget(Listener *key, void *disposed, int) {
    listenerRemove(static_cast<Listeners *>(key->data), audioKey(static_cast<CGVFuelRefinery *>(disposed)));
}

void fuelRefineryInit(CGVFuelRefinery *r, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry) {
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a fuel refinery");
    cgvStructureRequireOnMap(&scene->map, x, y, 4, 4);
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    uint8_t ground = cgvTileHighestCorner(&scene->map, x, y);
    cgvStructureInit(&r->s, scene, x, y, 4, 4, ground, &KIV_FUNC_fuelRefineryRead, frWrite);
    r->s.flags = CGV_TRAITS_INDUSTRY;
    cgvStructureSetIndustry(&r->s, industry, true);
    industry->card = cgvStructureKindCard("fuelRefineryCard");
    cgvStructureNameGenN(&r->s, cgvProductionNames, 5, SUFFIXES);
    for (uint32_t g : {GOOD_LOGS, GOOD_PRODUCE, GOOD_OIL, GOOD_FUEL, GOOD_WASTE}) industry->capacity[g] += 1000000;
    industry->capacity[GOOD_FOOD] += 16000;
    industry->inputMask |= 0x41D0;
    industry->outputMask |= RES_FUEL;
    industry->description = HELP;
    for (const CGVProcess &p : PROCESSES) aListAdd(&industry->processes, value64P(&p));
    cgvMapSetArea(map, x, y, 4, 4, 0x45D00000u, &r->s);
    cgvStructureStepAdd(&r->s, frStep, CGV_STEP_STRUCTURES);
    instanceListAdd(&sc->renderList, &r->s.d, frRender, CGV_RENDER_FUEL_REFINERY, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(&sc->renderList, &r->s.d, frRenderFront, CGV_RENDER_REFINERY_FLAME, INSTANCE_LIST_AUTO_SEQUENCE);
    r->s.tileGround = cgvConcreteGround;
    r->s.select = cgvIndustrySelect;
    // The audio listener names no object (the scene's own teardown would drop the entry that
    // takes it out with the refinery): the refinery's disposal takes it out itself.
    listenerAdd(&sc->audioListeners, audioKey(r));
    // This second listener fires when the refinery is disposed and carries the scene's listener
    // list, from which frAudioForget removes the entry added just above.
    listenerAdd(&r->s.d.listeners, Listener{nullptr, frAudioForget, &sc->audioListeners, nullptr, 0, 0});
}

// The burn loop follows the activity and the camera; looks only.
void burnSound(CGVFuelRefinery *r) {
    // The sound is made on first use; a null result means the source has no implementation, so the
    // step stays silent.
    Sound *burn = cgvIndustrySound(&r->s, &r->burn, &sounds.burn);
    if (!burn) return;
    V4 at = cgvIndustrySoundAt(r->s.scene, float(r->s.x) + 2, float(r->s.y) + 2);
    bool audible = cgvIndustrySoundAdjust(&r->s, burn, at, r->activity * 0.44f);
    if (audible && !r->soundPlaying) {
        soundFrequency(burn, float(0.6 + 0.1 * cgvLooksRandom()));
        soundLoop(burn);
        r->soundPlaying = 1;
    } else if (!audible && r->soundPlaying) {
        stopBurn(r);
    }
}

}  // namespace

CGVRefineryChoice cgvRefineryChoose(const CGVIndustry *in) {
    int32_t o = in->stock[GOOD_OIL], p = in->stock[GOOD_PRODUCE], l = in->stock[GOOD_LOGS], w = in->stock[GOOD_WASTE];
    CGVRefineryChoice c{0, 0, 0};
    int32_t best = 0;
    // Oil beats Produce only with strictly more oil or too little Produce for a run, while Logs
    // and then Waste win ties against whatever was chosen before. Example: 6 of each gives Produce
    // first, then Logs since 6 >= 6, then Waste.
    if (o >= 3 && (o > p || p < 4)) {
        c = {RES_OIL, 3, 3};
        best = o;
    } else if (p >= 4) {
        c = {RES_PRODUCE, 4, 3};
        best = p;
    }
    if (l >= 3 && l >= best) {
        c = {RES_LOGS, 3, 2};
        best = l;
    }
    // Waste compares against the best left by Logs or the first choice and, being last, needs no
    // best of its own.
    if (w >= 3 && w >= best) c = {RES_WASTE, 3, 1};
    return c;
}

bool cgvRefineryWorks(const CGVIndustry *in) {
    CGVRefineryChoice c = cgvRefineryChoose(in);
    // The free room is taken in 64 bits so capacity minus stock cannot wrap; no choice (input 0)
    // means idle.
    return c.input != 0 && int64_t(in->capacity[GOOD_FUEL]) - in->stock[GOOD_FUEL] >= c.yield;
}

void frStep(void *instance) {
    auto *r = static_cast<CGVFuelRefinery *>(instance);
    CGVIndustry *in = r->s.industry;
    if (!in) return;
    if (cgvRefineryWorks(in)) {
        CGVRefineryChoice c = cgvRefineryChoose(in);
        bool boosted = cgvIndustryBoost(in);
        // Boosted steps pass 200 rather than 20; the chosen input goes in as a negative amount
        // beside the Fuel yield.
        cgvIndustryProcess(2, in, 0, boosted ? 200 : 20, RES_FUEL, c.yield, c.input, -c.amount);
        // Rises by a twelfth each working step, capped at 1: from 0 it is full after 12 steps.
        r->activity = r->activity + 1.0f / 12 > 1.0f ? 1.0f : r->activity + 1.0f / 12;
        burnSound(r);
        return;
    }
    // Idle: the activity (which only drives the burn sound's volume) falls off.
    if (r->activity <= 0 || r->activity - 0.0825f <= 0) {
        r->activity = 0;
        stopBurn(r);
        return;
    }
    r->activity -= 0.0825f;
    burnSound(r);
}

void frRender(void *instance) {
    auto *r = static_cast<CGVFuelRefinery *>(instance);
    Model *model = &models.structures.fuelRefinery;
    if (!model->ovo || !cgvIndustryVisible(&r->s, 3.0)) return;
    bool works = r->s.industry && cgvRefineryWorks(r->s.industry);
    cgvIndustryDrawBegin(&r->s, 2.0, 2.0);
    MtlState state{};
    for (uint32_t i = 0; i < 4; i++) {
        // Only part 3 is drawn with the texture matrix shifted, and only while working; the pop
        // restores the matrix for whatever draws next.
        if (i == 3 && works) {
            // The heater's windows: a quarter across the atlas is their glow.
            glMatrixMode(GL_TEXTURE);
            glPushMatrix();
            glTranslated(0.25, 0, 0);
            glMatrixMode(GL_MODELVIEW);
        }
        cgvModelDrawPart(model, i, &state);
        if (i == 3 && works) {
            glMatrixMode(GL_TEXTURE);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
        }
    }
    mtlReset(&state);
    cgvIndustryDrawEnd();
}

void frRenderFront(void *instance) {
    auto *r = static_cast<CGVFuelRefinery *>(instance);
    Model *model = &models.structures.fuelRefinery;
    // The flame is display list 4, so the model needs a fifth part and lists already uploaded,
    // which cgvModelDrawPart's upload provides.
    if (!r->s.industry || !cgvRefineryWorks(r->s.industry) || cgvModelPartCount(model) < 5 || !model->listBase)
        return;
    if (!cgvIndustryVisible(&r->s, 3.0)) return;
    // One of twelve flame frames (a 4 x 3 sheet), the next every 8 frames of the scene loop.
    uint32_t f = uint32_t(r->s.scene->frame % 96) >> 3, c = f & 3, row = f >> 2;
    cgvIndustryDrawBegin(&r->s, 2.0, 2.0);
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.particles.flame1);
    glDisable(GL_LIGHTING);
    // A soft glow: blended over what stands behind it, hiding nothing drawn later.
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glScaled(1, 0.984375, 1);
    // Moves to the frame's cell: a quarter of the sheet per column and a third per row.
    glTranslated(c * 0.25, row / 3.0, 0);
    glCallList(model->listBase + 4);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    cgvIndustryDrawEnd();
}

CGVFuelRefinery *fuelRefineryNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                  CGVIndustry *industry) {
    return disposablePoolNewL<CGVFuelRefinery>(&cgvFuelRefineryPool, func, file, line, [&](CGVFuelRefinery *r) {
        fuelRefineryInit(r, scene, x, y, industry);
    });
}

CGVStructure *fuelRefineryRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    // Only version 0 exists; anything else is rejected before a refinery is made.
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    return &fuelRefineryNewL(__func__, VORN_SRC, __LINE__, scene, x, y, industry)->s;
}

#include "src/structures/FuelRefinery.kiv"
