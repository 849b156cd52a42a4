// Wind farms and solar farms (see PowerFarms.h).
#include "src/structures/PowerFarms.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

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
#include "src/structures/Storage.h"
#include "src/tiles/TileGeometry.h"

static const char VORN_SRC[] = "src/structures/PowerFarms";

static RecordPool cgvWindFarmPool{.recordSize = sizeof(CGVWindFarm), .lineOffset = CGV_STRUCTURE_STEP_LINE};
static RecordPool cgvSolarFarmPool{.recordSize = sizeof(CGVSolarFarm), .lineOffset = CGV_STRUCTURE_STEP_LINE};

// The walk fetches the 64 bytes from the industry pointer ahead of the step (cgvStructureStepAdd).
static_assert(offsetof(CGVWindFarm, rotor) + 4 - offsetof(CGVStructure, industry) <= 64,
              "a wind farm's step fields next to its industry pointer");

extern const KivDeclaration KIV_FUNC_windFarmRead, KIV_FUNC_solarFarmRead;


namespace {


const char *const WIND_SUFFIXES[5] = {"Wind Farm", "Wind Turbines", "Wind Power", "Wind Park", "Wind Power Plant"};
const char *const SOLAR_SUFFIXES[5] = {"Solar Farm", "Solar Panels", "Solar Power", "Solar Park",
                                       "Solar Power Plant"};

CGVPowerFarmKind makeWind() {
    CGVPowerFarmKind k{};
    k.wind = true;
    k.size = 6;
    k.most = CGV_WIND_FARM_MOST;
    k.per = 5;
    k.base = 6;
    k.wattsPerUnit = CGV_WIND_WATTS_PER_UNIT;
    k.goods = RES_METAL | RES_PLASTICS;
    k.cost[GOOD_METAL] = 100000;
    k.cost[GOOD_PLASTICS] = 15000;
    k.capacity[GOOD_METAL] = 200000;
    k.capacity[GOOD_PLASTICS] = 30000;
    k.renderKey = CGV_RENDER_WIND_FARMS;
    k.reader = &KIV_FUNC_windFarmRead;
    k.suffixes = WIND_SUFFIXES;
    k.warning = "Your progress expanding the wind farm will be lost.";
    return k;
}

CGVPowerFarmKind makeSolar() {
    CGVPowerFarmKind k{};
    k.wind = false;
    k.size = 7;
    k.most = CGV_SOLAR_FARM_MOST;
    k.per = 7;
    k.base = 8;
    k.wattsPerUnit = CGV_SOLAR_WATTS_PER_UNIT;
    k.goods = RES_SEMICONDUCTORS | RES_GLASS | RES_METAL;
    k.cost[GOOD_SEMICONDUCTORS] = 1500;
    k.cost[GOOD_GLASS] = 4500;
    k.cost[GOOD_METAL] = 3000;
    k.capacity[GOOD_SEMICONDUCTORS] = 3000;
    k.capacity[GOOD_GLASS] = 9000;
    k.capacity[GOOD_METAL] = 6000;
    k.renderKey = CGV_RENDER_SOLAR_FARMS;
    k.reader = &KIV_FUNC_solarFarmRead;
    k.suffixes = SOLAR_SUFFIXES;
    k.warning = "Your progress expanding the solar farm will be lost.";
    return k;
}

// The goods a unit costs, listed for the growth test.
CGVPowerFarmKind withCostGoods(CGVPowerFarmKind k) {
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++)
        if (k.cost[i] > 0) k.costGoods[k.costCount++] = uint8_t(i);
    return k;
}

const CGVPowerFarmKind WIND = withCostGoods(makeWind());
const CGVPowerFarmKind SOLAR = withCostGoods(makeSolar());

const CGVWeather &weatherOf(const CGVPower *power, const CGVPowerFarmKind *k) {
    return k->wind ? power->wind : power->sun;
}

// One unit's output at the weather's minimum and maximum, added to the grid's sums.
void addUnits(CGVPowerFarm *f, uint32_t n) {
    const CGVWeather &w = weatherOf(&f->s.scene->power, f->kind);
    uint64_t lo = uint64_t(n) * f->kind->wattsPerUnit * w.min, hi = uint64_t(n) * f->kind->wattsPerUnit * w.max;
    cgvPowerOutputAdd(&f->s.scene->power, lo, hi);
    f->addedMinimum += lo;
    f->addedMaximum += hi;
}

void farmDisposed(Disposable *d) {
    auto *f = reinterpret_cast<CGVPowerFarm *>(d);
    cgvPowerOutputRemove(&f->s.scene->power, f->addedMinimum, f->addedMaximum);
    f->addedMinimum = f->addedMaximum = 0;
    cgvStructureDispose(d);
}

void farmWrite(CGVStructure *s, OutputStream *out) {
    auto *f = reinterpret_cast<CGVPowerFarm *>(s);
    cgvIOWriteU(out, 0);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU(out, f->units);
}

uint32_t farmState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    if (max >= 1) words[0] = reinterpret_cast<const CGVPowerFarm *>(s)->units;
    return 1;
}

const char *farmWarning(CGVIndustry *industry) {
    auto *f = reinterpret_cast<CGVPowerFarm *>(industry->owner);
    return f && f->units >= 2 ? f->kind->warning : nullptr;
}

// Every tile of the site: owner, the farm's tile word, border walls and, for the wind farm,
// the service paths along the turbine columns; for the solar farm the panel flag.
void layTiles(CGVPowerFarm *f) {
    const CGVPowerFarmKind *k = f->kind;
    CGVMap *map = &f->s.scene->map;
    int32_t n = k->size;
    uint8_t columns[64], rows[64];
    cgvPowerFarmLayout(f->units, k->per, k->base, columns, rows);
    // Per column the first and last unit row (or none).
    int32_t first[8], last[8];
    for (int32_t c = 0; c < 8; c++) first[c] = 99, last[c] = -1;
    for (uint32_t u = 0; u < f->units; u++) {
        int32_t c = columns[u], r = rows[u];
        if (r < first[c]) first[c] = r;
        if (r > last[c]) last[c] = r;
    }
    cgvMapSetArea(map, f->s.x, f->s.y, n, n, 0x02D00000u, &f->s);
    for (int32_t row = 0; row < n; row++)
        for (int32_t col = 0; col < n; col++) {
            uint32_t b = 0;
            if (row == 0) b |= 0x10;
            if (row == n - 1) b |= 0x40;
            if (col == 0) b |= 0x20;
            if (col == n - 1) b |= 0x08;
            uint32_t word = 0x02D00000u;
            if (last[col] >= 0) {
                if (k->wind) {
                    // The path runs from the first turbine row to one past the last.
                    int32_t s = first[col], e = last[col] + 1;
                    if (row >= s && row <= e) {
                        if (row == s) b |= row % 2 == 0 ? 5 : 1;
                        else if (row == e) b |= row % 2 == 0 ? 4 : 2;
                        else b |= row % 2 == 0 ? 6 : 3;
                    }
                } else if (row >= first[col] && row <= last[col]) {
                    word |= 0x08000000u;
                }
            }
            cgvMapSetTile(map, f->s.x + col, f->s.y + row, word | (b << 8));
        }
}

// The site's fence: a low wall along each border the tile word marks.
void farmTileGround(CGVTileLayers *store, const TileRecord *, const TileRecord *work, bool, uint32_t word) {
    uint32_t b = (word >> 8) & 0xFF;
    if (b & 0x20) cgvTilePutWall(store, work, 4);
    if (b & 0x08) cgvTilePutWall(store, work, 0);
    if (b & 0x10) cgvTilePutWall(store, work, 2);
    if (b & 0x40) cgvTilePutWall(store, work, 6);
}

void farmInit(CGVPowerFarm *f, CGVScene *scene, const CGVPowerFarmKind *k, int32_t x, int32_t y, CGVIndustry *industry,
              uint32_t units) {
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a power farm");
    if (units < 1 || units > k->most) THROW(EX_BAD_DATA, "Invalid unit count %u", units);
    cgvStructureRequireOnMap(&scene->map, x, y, k->size, k->size);
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    if (k->wind) {
        auto *w = reinterpret_cast<CGVWindFarm *>(f);
        for (int32_t i = 0; i < 5; i++)
            for (int32_t j = 0; j < 6; j++)
                w->turbineHeights[i][j] =
                    cgvMapHeightAt(map, float(x + j + 0.25 + (i % 2 ? 0.5 : 0.0)), float(y + i + 1));
    }
    uint8_t ground = k->wind ? cgvMapCornerHeight(map, x + 3, y + 3) : cgvTileHighestCorner(&scene->map, x + 3, y + 3);
    cgvStructureInit(&f->s, scene, x, y, k->size, k->size, ground, k->reader, farmWrite);
    f->s.d.dispose = farmDisposed;
    f->s.state = farmState;
    f->s.tileGround = farmTileGround;
    f->kind = k;
    f->units = units;
    addUnits(f, units);
    cgvStructureNameGenN(&f->s, cgvProductionNames, 5, k->suffixes);
    cgvStructureSetIndustry(&f->s, industry, true);
    industry->card = cgvStructureKindCard(k->wind ? "windFarmCard" : "solarFarmCard");
    industry->moveWarning = farmWarning;
    f->s.select = k->wind ? wfSelect : sfSelect;
    f->s.flags = CGV_TRAITS_INDUSTRY;
    if (units < k->most) {
        industry->inputMask |= k->goods;
        for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) industry->capacity[i] += k->capacity[i];
    }
    layTiles(f);
    // The usual step reads the stock of the farm's first material, Metal: the industry's
    // first line.
    cgvStructureStepAdd(&f->s, cgvPowerFarmStep, CGV_STEP_GENERATION, 1);
    instanceListAdd(&sc->renderList, &f->s.d, cgvPowerFarmRender, k->renderKey, INSTANCE_LIST_AUTO_SEQUENCE);
}

bool canPay(const CGVIndustry *in, const CGVPowerFarmKind *k) {
    for (uint32_t n = 0; n < k->costCount; n++) {
        uint32_t i = k->costGoods[n];
        if (in->stock[i] < k->cost[i]) return false;
    }
    return true;
}

// Growth: the wind farm adds at most one turbine a step, the solar farm as many panels as its
// stock pays for. Called when the farm can pay for one.
[[gnu::noinline]] void farmGrow(CGVPowerFarm *f, CGVIndustry *in) {
    const CGVPowerFarmKind *k = f->kind;
    do {
        for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) in->stock[i] -= k->cost[i];
        f->units++;
        addUnits(f, 1);
        if (f->units == k->most) {
            // Full: no more materials are accepted, and the room for them goes. What its
            // storage units add stays, as a load of the full farm has it. The materials left
            // over are cut to that room (to nothing without units): left above it, they would
            // fill a unit of theirs attached later at once, and no tool could take it away.
            for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++)
                if (k->goods & (1u << i)) in->capacity[i] = cgvStorageUnitRoom(in, i);
            in->inputMask = cgvStorageUnitGoods(in);
            cgvIndustryClampStock(in, 0);
        }
    } while (!k->wind && f->units < k->most && canPay(in, k));
    layTiles(f);
}

CGVStructure *farmRead(CGVScene *scene, const CGVPowerFarmKind *k, InputStream *in, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(in);
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(in), y = cgvIOReadI(in);
    uint32_t units = cgvIOReadU(in);
    if (units < 1 || units > k->most) THROW(EX_BAD_DATA, "Invalid unit count %u", units);
    if (k->wind) return &windFarmNewL(__func__, VORN_SRC, __LINE__, scene, x, y, industry, units)->f.s;
    return &solarFarmNewL(__func__, VORN_SRC, __LINE__, scene, x, y, industry, units)->f.s;
}

}  // namespace

void cgvPowerFarmLayout(uint32_t n, uint32_t per, uint32_t base, uint8_t *columns, uint8_t *rows) {
    if (n == 0 || per == 0) return;
    uint32_t c = (n + per - 1) / per, d = (base - c) / 2, r = n % per;
    uint32_t partial = c % 2 ? d : d + c - 1;
    uint32_t u = 0;
    for (uint32_t col = d; col < d + c; col++) {
        uint32_t count = per, s = 0;
        if (col == partial && r != 0) count = r, s = (base - r) / 2;
        for (uint32_t i = 0; i < count; i++, u++) {
            columns[u] = uint8_t(col);
            rows[u] = uint8_t(s + i);
        }
    }
}

void windGenDraw(float x, float y, float z, float angle) {
    glPushMatrix();
    glTranslatef(x, y, z);
    modelVBORender(&models.structures.windTurbine);
    glTranslatef(-0.1525f, 0.0f, 2.06667f);
    glRotatef(angle, -1.0f, 0.0f, 0.0f);
    modelVBORender(&models.structures.windTurbineBlades);
    glPopMatrix();
}

void cgvPowerFarmRender(void *instance) {
    auto *f = static_cast<CGVPowerFarm *>(instance);
    const CGVPowerFarmKind *k = f->kind;
    if (!cgvPlantDrawReady() || !cgvStructureVisible(f->s.scene, f->s.x, f->s.y, k->size, k->size, f->s.groundHeight, 1.0))
        return;
    uint8_t columns[64], rows[64];
    cgvPowerFarmLayout(f->units, k->per, k->base, columns, rows);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Back to front: the last unit first.
    for (uint32_t u = f->units; u-- > 0;) {
        int32_t col = columns[u], row = rows[u];
        if (k->wind) {
            auto *w = reinterpret_cast<CGVWindFarm *>(f);
            float z = row < 5 && col < 6 ? w->turbineHeights[row][col] : 0.0f;
            windGenDraw(float(f->s.x + col + 0.25 + (row % 2 ? 0.5 : 0.0)), float(f->s.y + row + 1), z,
                        float(row * 60) + w->rotor + float(col * 30));
        } else {
            int32_t tx = f->s.x + col, ty = f->s.y + row;
            cgvPlantDrawModel(&models.structures.solarFarm, float(tx + 0.5), float(ty + 0.5),
                              float(cgvTileHighestCorner(&f->s.scene->map, tx, ty) * 0.25), 0.0f);
        }
    }
    GL_CHECK();
}

namespace {

// The farm's supply at the current weather, and the wind farm's rotor.
inline void farmOutput(CGVPowerFarm *f) {
    const CGVPowerFarmKind *k = f->kind;
    CGVPower *power = &f->s.scene->power;
    uint64_t watts = uint64_t(f->units) * k->wattsPerUnit * weatherOf(power, k).current;
    power->supply += watts;
    power->capacity += watts;
    if (k->wind) {
        auto *w = reinterpret_cast<CGVWindFarm *>(f);
        // Looks only; kept below 360 so that the angle keeps its precision. A turn is
        // below 360 degrees, so one subtraction wraps the angle, exactly as fmod would (a float
        // in [360, 720) less 360 is exact).
        float rotor = w->rotor + float(weatherOf(power, k).current / 200 % 360);
        w->rotor = rotor >= 360.0f ? rotor - 360.0f : rotor;
    }
}

[[gnu::noinline]] void farmGrowAndOutput(CGVPowerFarm *f, CGVIndustry *in) {
    farmGrow(f, in);
    farmOutput(f);
}

}  // namespace

void cgvPowerFarmStep(void *instance) {
    auto *f = static_cast<CGVPowerFarm *>(instance);
    const CGVPowerFarmKind *k = f->kind;
    CGVIndustry *in = f->s.industry;
    // The step's usual case, a farm that cannot grow, calls nothing.
    if (in && f->units < k->most && canPay(in, k)) farmGrowAndOutput(f, in);
    else farmOutput(f);
}

CGVWindFarm *windFarmNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                          CGVIndustry *industry, uint32_t units) {
    return disposablePoolNewL<CGVWindFarm>(&cgvWindFarmPool, func, file, line, [&](CGVWindFarm *w) {
        farmInit(&w->f, scene, &WIND, x, y, industry, units);
    });
}

CGVSolarFarm *solarFarmNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                            CGVIndustry *industry, uint32_t units) {
    return disposablePoolNewL<CGVSolarFarm>(&cgvSolarFarmPool, func, file, line, [&](CGVSolarFarm *s) {
        farmInit(&s->f, scene, &SOLAR, x, y, industry, units);
    });
}

CGVStructure *wfBuild(CGVScene *scene, int32_t x, int32_t y) {
    return &windFarmNewL(__func__, VORN_SRC, __LINE__, scene, x, y, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, scene), 1)->f.s;
}

CGVStructure *sfBuild(CGVScene *scene, int32_t x, int32_t y) {
    return &solarFarmNewL(__func__, VORN_SRC, __LINE__, scene, x, y, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, scene), 1)->f.s;
}

CGVStructure *windFarmRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) { return farmRead(scene, &WIND, stream, industry); }
CGVStructure *solarFarmRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) { return farmRead(scene, &SOLAR, stream, industry); }

#include "src/structures/PowerFarms.kiv"
