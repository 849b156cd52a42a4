// Strip mines and iron ore mines (see Mines.h).
#include "src/structures/Mines.h"

#include <GL/gl.h>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/OVO.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/format/Mtllib.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Looks.h"
#include "src/structures/Production.h"
#include "src/tiles/TileGeometry.h"

static const char VORN_SRC[] = "src/structures/Mines";

static RecordPool cgvStripMinePool{.recordSize = sizeof(CGVStripMine), .lineOffset = CGV_STRUCTURE_STEP_LINE};
static RecordPool cgvMinePool{.recordSize = sizeof(CGVMine), .lineOffset = CGV_STRUCTURE_STEP_LINE};

extern const KivDeclaration KIV_FUNC_stripMineRead, KIV_FUNC_ironOreMineRead;

namespace {


const char *const STRIP_SUFFIXES[5] = {"Mineral Mine", "Strip Mine", "Mineral Pit", "Minerals", "Hole"};
const char *const ORE_SUFFIXES[5] = {"Ore Mine", "Iron Ore", "Shaft Mining", "Ferrite Mines", "Ore"};
const char *const HELP = "Deliver Food and/or Fuel to boost production speed.";

void mineWrite(CGVStructure *structure, OutputStream *out) {
    cgvIOWriteU(out, 0);
    cgvIOWriteU(out, uint32_t(structure->x));
    cgvIOWriteU(out, uint32_t(structure->y));
}

// The lowest corner height of the whole rectangle.
uint8_t lowestCorner(const CGVMap *map, int32_t x, int32_t y, int32_t size) {
    uint8_t low = 255;
    for (int32_t dy = 0; dy <= size; dy++)
        for (int32_t dx = 0; dx <= size; dx++) {
            uint8_t h = cgvMapCornerHeight(map, x + dx, y + dy);
            if (h < low) low = h;
        }
    return low;
}

void mineInit(CGVMine *mine, CGVScene *scene, bool strip, int32_t x, int32_t y, CGVIndustry *industry) {
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a mine");
    int32_t size = strip ? 6 : 4;
    cgvStructureRequireOnMap(&scene->map, x, y, size, size);
    cgvMineInit(mine, scene, x, y, size, size, lowestCorner(&scene->map, x, y, size),
                strip ? &KIV_FUNC_stripMineRead : &KIV_FUNC_ironOreMineRead, mineWrite,
                strip ? DEPOSIT_TYPE_MINERAL : DEPOSIT_TYPE_ORE, strip ? RES_MINERALS : RES_ORE, strip ? 800 : 600, 4,
                strip ? 80000 : 60000, strip ? 4 : 3, strip ? 5 : 4);
    cgvStructureNameGenN(&mine->s, cgvProductionNames, 5, strip ? STRIP_SUFFIXES : ORE_SUFFIXES);
    mine->s.flags = CGV_TRAITS_MINE;
    cgvStructureSetIndustry(&mine->s, industry, true);
    industry->card = cgvStructureKindCard(strip ? "stripMineCard" : "ironOreMineCard");
    industry->description = HELP;
    industry->capacity[strip ? GOOD_MINERALS : GOOD_ORE] += 1000000;
    industry->capacity[GOOD_FUEL] += 50000;
    industry->capacity[GOOD_FOOD] += 16000;
    industry->inputMask |= RES_FOOD | RES_FUEL;
    industry->outputMask |= strip ? RES_MINERALS : RES_ORE;
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    if (strip) {
        cgvMapSetArea(map, x, y, 6, 6, 0x52C00000u, &mine->s);
    } else {
        // Tile k (row by row) carries k in its second byte, the four middle ones flag 0x10.
        cgvMapSetArea(map, x, y, 4, 4, 0x02D00000u, &mine->s);
        for (uint32_t k = 0; k < 16; k++) {
            uint32_t word = 0x02D00000u | (k << 8);
            if ((k % 4 == 1 || k % 4 == 2) && (k / 4 == 1 || k / 4 == 2)) word |= 0x10000000u;
            cgvMapSetTile(map, x + int32_t(k % 4), y + int32_t(k / 4), word);
        }
    }
    cgvStructureStepAdd(&mine->s, cgvMineStep, CGV_STEP_STRUCTURES);
    instanceListAdd(&sc->renderList, &mine->s.d, strip ? smRender : iomRender, strip ? CGV_RENDER_MINERAL_MINES : CGV_RENDER_IRON_ORE_MINES,
                    INSTANCE_LIST_AUTO_SEQUENCE);
    if (!strip) mine->s.tileGround = iomTileGround;
    mine->s.select = cgvMineSelect;
}

CGVMine *mineNewL(const char *func, const char *file, int32_t line, CGVScene *scene, bool strip, int32_t x, int32_t y,
                  CGVIndustry *industry) {
    if (strip)
        return &disposablePoolNewL<CGVStripMine>(&cgvStripMinePool, func, file, line, [&](CGVStripMine *m) {
                    mineInit(&m->mine, scene, true, x, y, industry);
                })->mine;
    return disposablePoolNewL<CGVMine>(&cgvMinePool, func, file, line, [&](CGVMine *mine) {
        mineInit(mine, scene, false, x, y, industry);
    });
}

CGVStructure *mineRead(CGVScene *scene, bool strip, InputStream *in, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(in);
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(in), y = cgvIOReadI(in);
    int32_t size = strip ? 6 : 4;
    cgvMineRequireDeposit(scene, x, y, size, size, strip ? DEPOSIT_TYPE_MINERAL : DEPOSIT_TYPE_ORE);
    return &mineNewL(__func__, VORN_SRC, __LINE__, scene, strip, x, y, industry)->s;
}

}  // namespace

namespace {

// One process of a mine, exactly as cgvIndustryProcess makes it without power: at most
// maxUnits units, each making per (at least 1) of the good i and, with fuel, taking one Fuel.
// The room for the good divides only when it limits the units.
inline int32_t mineProcess(CGVIndustry *in, uint32_t i, int32_t maxUnits, int32_t per, bool fuel) {
    int32_t units = maxUnits;
    int64_t room = int64_t(in->capacity[i]) - in->stock[i];
    // Below the amount of all the units the quotient is at most units: the process takes it.
    if (room < int64_t(per) * units) units = int32_t(per == 1 ? room : room / per);
    if (fuel && in->stock[GOOD_FUEL] < units) units = in->stock[GOOD_FUEL];
    if (units <= 0) return units;
    in->powerDraw = 0;
    in->stock[i] += per * units;
    if (fuel) in->stock[GOOD_FUEL] -= units;
    return units;
}

}  // namespace

void cgvMineStep(void *instance) {
    auto *mine = static_cast<CGVMine *>(instance);
    CGVIndustry *in = mine->s.industry;
    // Mined out: nothing is made, no Food is spent and the deposit's last layer is not cut
    // again (which would award the mined-out achievement every step).
    if (!in || mine->rate == 0) return;
    uint32_t r = mine->resource;
    int32_t c = int32_t(mine->rate > 0x7FFFFFFF ? 0x7FFFFFFF : mine->rate);
    bool boosted = cgvIndustryBoost(in);
    // Too slow to make anything: boosted below 4 a step, else up to 9.
    if (boosted ? c < 4 : c <= 9) {
        cgvMineExtract(mine, 0);
        return;
    }
    // Every process below makes the mined good with a positive amount (c / 5, (c - c / 5) / 4
    // and c / 10 are at least 1 here), so the good is the one thing to check, once, before
    // anything changes.
    if (r == 0 || (r & (r - 1)) != 0 || r >= (1u << CGV_RESOURCE_COUNT)) cgvIndustryBadPair(r, 1);
    uint32_t i = uint32_t(__builtin_ctz(r));
    int64_t total = 0;
    if (boosted) {
        if (c > 4) total = mineProcess(in, i, c / 5, 1, false);
        int32_t k = (c - c / 5) / 4;
        if (c - c / 5 > 3) total += int64_t(k) * mineProcess(in, i, 4, k, true);
    } else {
        int64_t first = c < 50 ? 0 : mineProcess(in, i, c / 50, 1, false);
        total = first + int64_t(c / 10) * mineProcess(in, i, 1, c / 10, true);
    }
    cgvMineExtract(mine, total < 0 ? 0 : uint32_t(total));
}

int64_t cgvMineCycleMaximum(const CGVMine *mine) { return int64_t(mine->rate) * 36000; }


void smRender(void *instance) {
    auto *m = static_cast<CGVStripMine *>(instance);
    CGVStructure *s = &m->mine.s;
    Model *model = &models.structures.stripMine;
    if (!model->ovo || !cgvIndustryVisible(s, 1.0)) return;
    if (!m->groundMesh && model->ovo->primitiveListCount > 0) {
        // The pit's border follows the terrain the mine was placed on.
        CGVRect rect{s->x, s->y, s->width, s->height};
        Mesh *ground = disposableNewL<Mesh>(__func__, VORN_SRC, __LINE__, [&](Mesh *mesh) {
            cgvStructureAdjustMeshToGround(&s->scene->map, mesh, &model->ovo->meshes[0], model->ovo, &rect, s->groundHeight, 0, true);
        });
        bindDisposal(&s->d, &ground->d);
        m->groundMesh = ground;
    }
    cgvIndustryDrawBegin(s, 3.0, 3.0);
    MtlState state{};
    for (uint32_t i = 0; i < cgvModelPartCount(model); i++) {
        if (i == 0) {
            if (model->materials[0]) mtlApply(model->materials[0], &state);
            render(m->groundMesh);
        } else {
            cgvModelDrawPart(model, i, &state);
        }
    }
    mtlReset(&state);
    cgvIndustryDrawEnd();
}

void iomRender(void *instance) {
    auto *mine = static_cast<CGVMine *>(instance);
    Model *model = &models.structures.ironOreMine;
    if (!model->ovo || !cgvIndustryVisible(&mine->s, 1.0)) return;
    cgvIndustryDrawBegin(&mine->s, 2.0, 2.0);
    modelVBORender(model);
    cgvIndustryDrawEnd();
}

void iomTileGround(CGVTileLayers *layers, const TileRecord *, const TileRecord *work, bool, uint32_t tileWord) {
    cgvTilePutSprite(layers, 0, work, &spr.tiles.ironOreMine[(tileWord >> 8) & 15], 1);
}

CGVMine *stripMineNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                       CGVIndustry *industry) {
    return mineNewL(func, file, line, scene, true, x, y, industry);
}

CGVMine *ironOreMineNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                         CGVIndustry *industry) {
    return mineNewL(func, file, line, scene, false, x, y, industry);
}

CGVStructure *stripMineRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) { return mineRead(scene, true, stream, industry); }
CGVStructure *ironOreMineRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) { return mineRead(scene, false, stream, industry); }

#include "src/structures/Mines.kiv"
