// The steam power plant (see PowerPlant.h).
#include "src/structures/PowerPlant.h"

#include <GL/gl.h>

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
#include "src/tiles/TileGeometry.h"

// Passed as the file argument, together with __func__ and __LINE__, when powerPlantBuild and
// powerPlantRead allocate a plant.
static const char VORN_SRC[] = "src/structures/PowerPlant";

// Every steam plant record comes from this pool through powerPlantNewL; each record is
// sizeof(CGVPowerPlant) bytes.
static RecordPool cgvPowerPlantPool{.recordSize = sizeof(CGVPowerPlant), .lineOffset = CGV_STRUCTURE_STEP_LINE};

extern const KivDeclaration KIV_FUNC_powerPlantRead;

namespace {

const char *const SUFFIXES[5] = {"Steam Power Plant", "Power Plant", "Combustion", "Power", "Boiler"};
const char *const RULE = "Must be placed just above sea level.";

// The save record is version 0, then x, then y. powerPlantRead accepts only version 0 and reads
// the coordinates back as signed values.
void ppWrite(CGVStructure *s, OutputStream *out) {
    cgvIOWriteU(out, 0);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
}

// Removes exactly the output range that ppInit added: minimum 0, maximum CGV_STEAM_BOOSTED_RATE.
// The grid's output sums then no longer count the plant. After that the generic structure disposal
// runs.
void ppDisposed(Disposable *d) {
    cgvPowerOutputRemove(&reinterpret_cast<CGVStructure *>(d)->scene->power, 0, CGV_STEAM_BOOSTED_RATE);
    cgvStructureDispose(d);
}

// Every tile of the site but the one marked in its word is paved.
void ppTileGround(CGVTileLayers *store, const TileRecord *, const TileRecord *work, bool hasTrack, uint32_t word) {
    // ppInit gives the whole area a word whose second byte is 0 and marks only the tile at (x + 1,
    // y + 1) with 1. That one tile, and any tile carrying track, stays unpaved.
    if (!hasTrack && ((word >> 8) & 0xFF) == 0) cgvTilePutSprite(store, 0, work, &spr.tiles.concrete[0], 0);
}

void ppInit(CGVPowerPlant *p, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry) {
    // This check and the on-map check both run before anything touches the map, the grid, the step
    // list or the render list.
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a steam power plant");
    cgvStructureRequireOnMap(&scene->map, x, y, 4, 4);
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    // The ground height is set to sea level rather than read from the corners. powerPlantCheck
    // admits only sites whose highest corner is exactly at sea level.
    cgvStructureInit(&p->s, scene, x, y, 4, 4, map->seaLevel, &KIV_FUNC_powerPlantRead, ppWrite);
    p->s.d.dispose = ppDisposed;
    p->s.tileGround = ppTileGround;
    // The plant adds its largest possible output, the boosted rate, to the grid's maximum.
    // ppDisposed takes the same amount out again.
    cgvPowerOutputAdd(&sc->power, 0, CGV_STEAM_BOOSTED_RATE);
    cgvStructureNameGenN(&p->s, cgvProductionNames, 5, SUFFIXES);
    // The capacities and input mask are added to the industry's existing values rather than
    // replacing them.
    industry->capacity[GOOD_FOOD] += 16000;
    industry->inputMask |= RES_FUEL | RES_FOOD;
    industry->capacity[GOOD_FUEL] += 1000000;
    cgvStructureSetIndustry(&p->s, industry, true);
    p->s.select = ppSelect;
    industry->card = cgvStructureKindCard("powerPlantCard");
    p->s.flags = CGV_TRAITS_INDUSTRY;
    cgvMapSetArea(map, x, y, 4, 4, 0x45D00000u, &p->s);
    cgvMapSetTile(map, x + 1, y + 1, 0x45D00100u);
    // The step is registered under CGV_STEP_STEAM_PLANT, so it runs in that slot of the step
    // order.
    cgvStructureStepAdd(&p->s, ppStep, CGV_STEP_STEAM_PLANT);
    instanceListAdd(&sc->renderList, &p->s.d, ppRender, CGV_RENDER_STEAM_PLANT, INSTANCE_LIST_AUTO_SEQUENCE);
}

// Division rounded up, for example ceilDiv(7, 3) = 3.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

const char *powerPlantCheck(CGVScene *scene, int32_t x, int32_t y, int32_t w, int32_t h) {
    const CGVMap *map = &scene->map;
    if (x < 0 || y < 0 || int64_t(x) + w > map->width || int64_t(y) + h > map->height) return nullptr;
    uint8_t top = 0;
    // The loops run to h and w inclusive, so a 4 x 4 site checks all 5 x 5 = 25 corners. A site
    // with a corner above sea level fails, and so does a site lying wholly below it.
    for (int32_t dy = 0; dy <= h; dy++)
        for (int32_t dx = 0; dx <= w; dx++) {
            uint8_t c = cgvMapCornerHeight(map, x + dx, y + dy);
            if (c > top) top = c;
        }
    return top == map->seaLevel ? nullptr : RULE;
}

void ppStep(void *instance) {
    auto *p = static_cast<CGVPowerPlant *>(instance);
    CGVIndustry *in = p->s.industry;
    CGVPower *power = &p->s.scene->power;
    if (!in) return;
    // Negative values are clamped to 0, and a capacity of 0 gives most = 0, which also avoids a
    // division by zero.
    uint64_t F = in->stock[GOOD_FUEL] > 0 ? uint64_t(in->stock[GOOD_FUEL]) : 0;
    uint64_t cap = in->capacity[GOOD_FUEL] > 0 ? uint64_t(in->capacity[GOOD_FUEL]) : 0;
    uint64_t rate = in->boostCounter != 0 || in->stock[GOOD_FOOD] != 0 ? CGV_STEAM_BOOSTED_RATE : CGV_STEAM_RATE;
    // Worked example with full Fuel, F = cap = 1,000,000. While boosted, 54,000,000 / 360,000
    // gives 150. Unboosted it gives 15. At half stock and boosted it gives 75. Any nonzero Fuel
    // yields at least 1.
    uint64_t most = cap ? ceilDiv(ceilDiv(rate * F, cap), CGV_STEAM_WATTS_PER_FUEL) : 0;
    p->maxUnits = uint32_t(most);
    if (power->supply < power->demand) {
        cgvIndustryBoost(in);
        // The deficit is rounded up to whole Fuel units. A deficit of 1,000,000 W burns 3 units,
        // which is 1,080,000 W, so supply may end slightly above demand.
        uint64_t burn = ceilDiv(power->demand - power->supply, CGV_STEAM_WATTS_PER_FUEL);
        if (burn > most) burn = most;
        if (burn > F) burn = F;
        F -= burn;
        // F never exceeds the stock it came from, so the cast back to int32_t keeps the value.
        in->stock[GOOD_FUEL] = int32_t(F);
        // Smoke every 40 steps while burning, from the two towers in turn, where someone can
        // see it (looks only: the cooldown and the tower are not world state).
        if (burn > 0 && p->smokeCooldown == 0 && cgvPlantSmokeShown(&p->s)) {
            cgvPlantSmoke(float(p->s.x + 3), float(p->s.y + (p->chimney == 0 ? 3 : 1)),
                          float(p->s.groundHeight * 0.25 + 1.5), 0.01f, 1.0f, 0.033333f);
            p->smokeCooldown = 40;
            p->chimney ^= 1;
        }
        // The Fuel burnt here raises supply for the generators that step after the plant.
        power->supply += burn * CGV_STEAM_WATTS_PER_FUEL;
        p->burnt = uint32_t(burn);
    } else {
        p->burnt = 0;
    }
    // Spare capacity is counted on every step, including steps with no deficit. It is the smaller
    // of the remaining Fuel and most, so on a deficit step it uses the Fuel left after burning.
    power->capacity += (F < most ? F : most) * CGV_STEAM_WATTS_PER_FUEL;
    if (p->smokeCooldown > 0) p->smokeCooldown--;
}

void ppRender(void *instance) {
    auto *p = static_cast<CGVPowerPlant *>(instance);
    // The model is drawn at the site's centre, (x + 2, y + 2), a quarter of the ground height up.
    if (!cgvPlantDrawReady() || !cgvStructureVisible(p->s.scene, p->s.x, p->s.y, 4, 4, p->s.groundHeight, 2.75)) return;
    cgvPlantDrawModel(&models.structures.powerPlant, float(p->s.x + 2), float(p->s.y + 2),
                      float(p->s.groundHeight * 0.25), 0.0f);
}

CGVPowerPlant *powerPlantNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                              CGVIndustry *industry) {
    return disposablePoolNewL<CGVPowerPlant>(&cgvPowerPlantPool, func, file, line, [&](CGVPowerPlant *p) {
        ppInit(p, scene, x, y, industry);
    });
}

CGVStructure *powerPlantBuild(CGVScene *scene, int32_t x, int32_t y) {
    // Every plant built from the card gets a new industry of its own. Saved plants instead receive
    // theirs from the reader.
    return &powerPlantNewL(__func__, VORN_SRC, __LINE__, scene, x, y, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, scene))->s;
}

CGVStructure *powerPlantRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    // The coordinates are not range-checked here; cgvStructureRequireOnMap in ppInit throws for a
    // site off the map.
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    return &powerPlantNewL(__func__, VORN_SRC, __LINE__, scene, x, y, industry)->s;
}

#include "src/structures/PowerPlant.kiv"
