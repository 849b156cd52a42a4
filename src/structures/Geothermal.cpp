// The geothermal plant (see Geothermal.h).
#include "src/structures/Geothermal.h"

#include <GL/gl.h>

#include <cstddef>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Power.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Looks.h"
#include "src/structures/Production.h"

// A 4 x 4 plant is made by geothermalNewL, either from geoBuild with a fresh industry or from
// geothermalRead with the loaded one. Its init registers the base and boosted outputs with the
// scene's power, marks its tiles, takes Food into the industry and adds a generation-order step
// and a render entry. Each geoStep picks the boosted or base output, adds it to the scene's supply
// and capacity and puffs steam from one of six vents; disposal withdraws the registered outputs
// before the common structure disposal. The record keeps version 1, the corner and the last
// output.
static const char VORN_SRC[] = "src/structures/Geothermal";

static RecordPool cgvGeothermalPlantPool{.recordSize = sizeof(CGVGeothermalPlant), .lineOffset = CGV_STRUCTURE_STEP_LINE};

// The walk fetches the 64 bytes from the industry pointer ahead of the step (cgvStructureStepAdd).
static_assert(offsetof(CGVGeothermalPlant, steamStep) + 8 - offsetof(CGVStructure, industry) <= 64,
              "a geothermal plant's step fields next to its industry pointer");

extern const KivDeclaration KIV_FUNC_geothermalRead;

namespace {

const char *const SUFFIXES[5] = {"Geothermal Plant", "Geothermal Power", "Geothermal", "Geothermal Energy",
                                 "Power Station"};

// The output is saved so a loaded plant reports the last step's value before it steps again.
void geoWrite(CGVStructure *s, OutputStream *out) {
    cgvIOWriteU(out, 1);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU(out, reinterpret_cast<CGVGeothermalPlant *>(s)->output);
}

uint32_t geoState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    // One word, the output; the count 1 is returned even when max leaves no room to write it.
    if (max >= 1) words[0] = reinterpret_cast<const CGVGeothermalPlant *>(s)->output;
    return 1;
}

void geoDisposed(Disposable *d) {
    // Withdraws the same pair that geoInit added, then runs the common disposal.
    cgvPowerOutputRemove(&reinterpret_cast<CGVStructure *>(d)->scene->power, CGV_GEOTHERMAL_OUTPUT, CGV_GEOTHERMAL_BOOSTED_OUTPUT);
    cgvStructureDispose(d);
}

void geoInit(CGVGeothermalPlant *g, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry) {
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a geothermal plant");
    cgvStructureRequireOnMap(&scene->map, x, y, 4, 4);
    CGVScene *sc = scene;
    cgvStructureInit(&g->s, scene, x, y, 4, 4, cgvTileHighestCorner(&scene->map, x, y), &KIV_FUNC_geothermalRead, geoWrite);
    g->s.d.dispose = geoDisposed;
    g->s.state = geoState;
    // Far from any real counter value, so a puff can already come at step 0.
    g->steamStep = UINT64_MAX;
    cgvPowerOutputAdd(&sc->power, CGV_GEOTHERMAL_OUTPUT, CGV_GEOTHERMAL_BOOSTED_OUTPUT);
    cgvStructureNameGenN(&g->s, cgvProductionNames, 5, SUFFIXES);
    industry->inputMask |= RES_FOOD;
    industry->capacity[GOOD_FOOD] += 16000;
    cgvStructureSetIndustry(&g->s, industry, true);
    g->s.select = geoSelect;
    industry->card = cgvStructureKindCard("geothermalCard");
    g->s.flags = CGV_TRAITS_INDUSTRY;
    CGVMap *map = &sc->map;
    cgvMapSetArea(map, x, y, 4, 4, 0x05C00000u, &g->s);
    // The two left columns of every row then get a second tile word over the area word; the other
    // two columns keep it.
    for (int32_t row = 0; row < 4; row++)
        for (int32_t col = 0; col < 2; col++) cgvMapSetTile(map, x + col, y + row, 0x15C00000u);
    // The step reads the boost counter and the Food of its industry: its first line.
    cgvStructureStepAdd(&g->s, geoStep, CGV_STEP_GENERATION, 1);
    instanceListAdd(&sc->renderList, &g->s.d, geoRender, CGV_RENDER_GEOTHERMAL, INSTANCE_LIST_AUTO_SEQUENCE);
}

}  // namespace

void geoStep(void *instance) {
    auto *g = static_cast<CGVGeothermalPlant *>(instance);
    CGVIndustry *in = g->s.industry;
    // Chosen afresh every step; without an industry the plant gives the base 1.5 MW.
    g->output = in && cgvIndustryBoost(in) ? CGV_GEOTHERMAL_BOOSTED_OUTPUT : CGV_GEOTHERMAL_OUTPUT;
    CGVScene *sc = g->s.scene;
    CGVPower *power = &sc->power;
    power->supply += g->output;
    power->capacity += g->output;
    // Steam from the six vents in turn, every 8 steps of the scene's step counter (which
    // stands still until the clock starts, and so does the steam), where someone can see it.
    uint64_t step = sc->clock.steps;
    // steamStep allows one puff per counter value, so while the counter stands still no further
    // puff comes.
    if (step % 8 == 0 && step != g->steamStep && cgvPlantSmokeShown(&g->s)) {
        g->steamStep = step;
        static const float VENT[6] = {1.63818f, -1.44182f, 1.54f, -1.54f, 1.44182f, -1.63818f};
        // Cycles the vents 0..5: step 40 gives 5, step 48 goes back to 0.
        uint32_t k = uint32_t(step % 48 / 8);
        // Heights are groundHeight quarters, as in the draw, plus 0.66 above the ground.
        cgvPlantSmoke(float(g->s.x + 2 - 0.928493), float(g->s.y + 2) + VENT[k], float(g->s.groundHeight * 0.25 + 0.66),
                      0.005f, 0.1f, 0.015f);
    }
}

void geoRender(void *instance) {
    auto *g = static_cast<CGVGeothermalPlant *>(instance);
    if (!cgvPlantDrawReady() || !cgvStructureVisible(g->s.scene, g->s.x, g->s.y, 4, 4, g->s.groundHeight, 1.0)) return;
    cgvPlantDrawModel(&models.structures.geothermalPowerPlant, float(g->s.x + 2), float(g->s.y + 2),
                      float(g->s.groundHeight * 0.25), 0.0f);
}

CGVGeothermalPlant *geothermalNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                   CGVIndustry *industry) {
    return disposablePoolNewL<CGVGeothermalPlant>(&cgvGeothermalPlantPool, func, file, line, [&](CGVGeothermalPlant *g) {
        geoInit(g, scene, x, y, industry);
    });
}

CGVStructure *geoBuild(CGVScene *scene, int32_t x, int32_t y) {
    // geoBuild pairs the plant with a new industry of its own.
    return &geothermalNewL(__func__, VORN_SRC, __LINE__, scene, x, y, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, scene))->s;
}

CGVStructure *geothermalRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    // Versions 0 and 1 share one layout, so both are read the same way.
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    uint32_t output = cgvIOReadU(stream);
    CGVGeothermalPlant *g = geothermalNewL(__func__, VORN_SRC, __LINE__, scene, x, y, industry);
    // Set after construction, so the saved value replaces whatever the init left.
    g->output = output;
    return &g->s;
}

#include "src/structures/Geothermal.kiv"
