// Oil derricks (see OilDerricks.h).
#include "src/structures/OilDerricks.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/BVH.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Power.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Looks.h"
#include "src/structures/Mines.h"
#include "src/structures/Production.h"

static const char VORN_SRC[] = "src/structures/OilDerricks";

static RecordPool cgvOilDerricksPool{.recordSize = sizeof(CGVOilDerricks), .lineOffset = CGV_STRUCTURE_STEP_LINE};

extern const KivDeclaration KIV_FUNC_oilDerricksRead;

namespace {

// The draw scales with the share of the full rate pumped (draw = want * BUDGET / r): pumping all
// of r draws 50000, pumping half of it draws 25000.
constexpr uint64_t BUDGET = 50000;  // watts a step at the full rate
const char *const SUFFIXES[5] = {"Oil Wells", "Oil Derricks", "Oil Rig", "Petroleum", "Crude Oil"};

// Always writes version 1, the x and y; oilDerricksRead still takes version 0 records, which carry
// two more words after x and y.
void odWrite(CGVStructure *s, OutputStream *out) {
    cgvIOWriteU(out, 1);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
}

// Throws without an industry or when the 2 x 2 rectangle does not fit the map; the ground height
// is the highest corner of the tile at (x, y) only.
void oilDerricksInit(CGVOilDerricks *d, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry) {
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for oil derricks");
    cgvStructureRequireOnMap(&scene->map, x, y, 2, 2);
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    uint8_t ground = cgvTileHighestCorner(&scene->map, x, y);
    cgvMineInit(&d->mine, scene, x, y, 2, 2, ground, &KIV_FUNC_oilDerricksRead, odWrite, DEPOSIT_TYPE_OIL, RES_OIL, 600, 4,
                36000, 2, 3);
    cgvStructureNameGenN(&d->mine.s, cgvProductionNames, 5, SUFFIXES);
    d->mine.s.flags = CGV_TRAITS_INDUSTRY;
    cgvStructureSetIndustry(&d->mine.s, industry, true);
    industry->card = cgvStructureKindCard("oilDerricksCard");
    industry->capacity[GOOD_OIL] += 1000000;
    industry->outputMask |= RES_OIL;
    // The power limit this enables is what odStep scales the wanted amount by, out of 255.
    industry->usesPower = 1;
    industry->limitAdjustable = 1;
    industry->powerBudget = uint32_t(BUDGET);
    cgvMapSetArea(map, x, y, 2, 2, 0x05C00000u, &d->mine.s);
    cgvStructureStepAdd(&d->mine.s, odStep, CGV_STEP_STRUCTURES);
    instanceListAdd(&sc->renderList, &d->mine.s.d, derRender, CGV_RENDER_OIL_DERRICKS, INSTANCE_LIST_AUTO_SEQUENCE);
    d->mine.s.select = cgvMineSelect;
}

const char *const BONES[4] = {"Front", "Pump", "BackConnector", "Rotator"};

// A linear search by name that gives -1 when the bone is absent; cgvDerrickArmatureUsable rejects
// such skeletons, so derRender's lookups never index with -1.
int32_t boneIndex(const RestArmature *arm, const char *name) {
    for (uint32_t i = 0; i < arm->bones.count; i++)
        if (std::strcmp(arm->boneNames[i], name) == 0) return int32_t(i);
    return -1;
}

// Poses every bone for the phase: frame int(phase) + 1 blended towards the next.
void pose(CGVOilDerricks *d, double phase) {
    PoseArmature *p = d->pose;
    // Phase 0 .. 180 reads frames 1 .. 181; with 181 frames, phase 179.5 gives a = 180, next (180
    // + 1) % 181 = 0 and t = 0.5.
    uint32_t n = p->rest->frameCount, a = uint32_t(phase) + 1;
    double t = phase - std::floor(phase);
    for (uint32_t i = 0; i < p->rest->bones.count; i++) poseBoneTransformExt(&p->poseBones[i], a, false, (a + 1) % n, false, t);
}

// A null transform (no pose yet) leaves the part where the model puts it, which is the rest pose.
void drawUnder(Model *model, M4 *transform) {
    glPushMatrix();
    if (transform) glMultMatrixf(transform->m);
    modelVBORender(model);
    glPopMatrix();
}

// One pumpjack from the current pose (the rest pose without one).
void derRenderImpl(CGVOilDerricks *d) {
    auto &m = models.structures.oilDerrick;
    modelVBORender(&m.body);
    drawUnder(&m.arm, d->bones[0]);
    drawUnder(&m.hinge, d->bones[2]);
    drawUnder(&m.pump, d->bones[1]);
    drawUnder(&m.rotator, d->bones[3]);
}

}  // namespace

void odStep(void *instance) {
    auto *d = static_cast<CGVOilDerricks *>(instance);
    CGVIndustry *in = d->mine.s.industry;
    if (!in) return;
    uint64_t r = d->mine.rate;
    bool pumped = false;
    if (r > 0) {
        // Zero when the stock already reaches or passes capacity, so no negative room reaches the
        // unsigned value.
        uint64_t space = in->capacity[GOOD_OIL] > in->stock[GOOD_OIL] ? uint64_t(in->capacity[GOOD_OIL] - in->stock[GOOD_OIL]) : 0;
        // The power limit picks the share of the rate: limit 255 asks for all of r, limit 128 with
        // r = 600 asks for 301.
        uint64_t want = uint64_t(in->powerLimit) * r / 255;
        if (want > space) want = space;
        if (want > d->mine.layerRemaining) want = d->mine.layerRemaining;
        // Computed after the caps, so the demand covers only what can be stored and what the layer
        // still holds; r is above 0 here, so the division is defined.
        uint64_t draw = want * BUDGET / r;
        in->powerDraw = uint32_t(draw);
        CGVPower *power = &d->mine.s.scene->power;
        power->demand += draw;
        // The grid's ratio scales the rate the same way, out of 255; the result is capped at what
        // was asked for, so a short grid pumps less but never more than want.
        uint64_t got = uint64_t(power->ratio) * r / 255;
        if (got > want) got = want;
        if (got > 0) {
            in->stock[GOOD_OIL] += int32_t(got);
            // The pumped oil goes into the stock, the scene's extraction total and the deposit's
            // layer in the same step.
            d->mine.s.scene->state.extractionTotal += got;
            cgvMineExtract(&d->mine, uint32_t(got));
            pumped = true;
        }
    } else {
        // A mined-out deposit draws nothing and adds no demand.
        in->powerDraw = 0;
    }
    // Looks only: the pumpjacks speed up while pumping and wind down otherwise.
    if (pumped)
        d->speed = d->speed + 1.0 / 60 > 1.0 ? 1.0 : d->speed + 1.0 / 60;
    else
        d->speed = d->speed - 1.0 / 120 < 0.0 ? 0.0 : d->speed - 1.0 / 120;
    // At full speed the phase moves one frame a step; from rest it takes 60 steps to reach full
    // speed and 120 to stop.
    d->phase = std::fmod(d->phase + d->speed, 180.0);
}

bool cgvDerrickArmatureUsable(const RestArmature *arm) {
    // Needs at least CGV_DERRICK_FRAMES frames, because pose reads frames up to 180 and wraps the
    // next frame to 0.
    if (!arm->boneMap.buckets || arm->frameCount < CGV_DERRICK_FRAMES) return false;
    for (const char *bone : BONES)
        if (boneIndex(arm, bone) < 0) return false;
    return true;
}

void derRender(void *instance) {
    auto *d = static_cast<CGVOilDerricks *>(instance);
    CGVStructure *s = &d->mine.s;
    auto &m = models.structures.oilDerrick;
    if (!m.frame.ovo || !cgvIndustryVisible(s, 1.0)) return;
    // The pose is made once and bound to the structure's disposal; the four bone matrices are kept
    // in BONES order, which derRenderImpl relies on.
    if (!d->pose && cgvDerrickArmatureUsable(&bvhs.oilDerrick)) {
        PoseArmature *p = poseArmatureNewL(__func__, VORN_SRC, __LINE__, &bvhs.oilDerrick);
        bindDisposal(&s->d, &p->d);
        d->pose = p;
        for (uint32_t i = 0; i < 4; i++) d->bones[i] = p->poseBones[boneIndex(&bvhs.oilDerrick, BONES[i])].matrix;
    }
    cgvIndustryDrawBegin(s, 1.0, 1.0);
    modelVBORender(&m.frame);
    if (d->pose) pose(d, d->phase);
    derRenderImpl(d);
    // The second pumpjack stands 0.75 to one side and runs 60 frames ahead, so the two never move
    // in step.
    glTranslated(-0.75, 0, 0);
    if (d->pose) pose(d, std::fmod(d->phase + 60.0, 180.0));
    derRenderImpl(d);
    cgvIndustryDrawEnd();
}

CGVOilDerricks *oilDerricksNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                CGVIndustry *industry) {
    return disposablePoolNewL<CGVOilDerricks>(&cgvOilDerricksPool, func, file, line, [&](CGVOilDerricks *d) {
        oilDerricksInit(d, scene, x, y, industry);
    });
}

CGVStructure *oilDerricksRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    // Version 0 holds two more words after x and y; they are read and dropped.
    if (version == 0) {
        cgvIOReadU(stream);
        cgvIOReadU(stream);
    }
    // Checked before the record is made, so a record off an oil deposit throws instead of building
    // derricks.
    cgvMineRequireDeposit(scene, x, y, 2, 2, DEPOSIT_TYPE_OIL);
    return &oilDerricksNewL(__func__, VORN_SRC, __LINE__, scene, x, y, industry)->mine.s;
}

#include "src/structures/OilDerricks.kiv"
