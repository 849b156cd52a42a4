// The dam (see Dam.h).
#include "src/structures/Dam.h"

#include <cstddef>
#include <vector>

#include <GL/gl.h>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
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

static const char VORN_SRC[] = "src/structures/Dam";

static RecordPool cgvDamPool{.recordSize = sizeof(CGVDam), .lineOffset = CGV_STRUCTURE_STEP_LINE};

// The water frames follow one another in the model set.
static_assert(offsetof(decltype(models.structures.dam), water_0044) -
                      offsetof(decltype(models.structures.dam), water_0000) ==
                  44 * sizeof(Model),
              "the water frames lie in a row");

extern const KivDeclaration KIV_FUNC_damRead;

namespace {

constexpr int32_t LEVEL_COST = 100000;
const char *const SUFFIXES[5] = {"Dam", "Hydroelectric", "Hydro Power", "Power Dam", "Reservoir"};
const char *const RULE = "Must be placed on a mountainside touching the sea.";

void damWrite(CGVStructure *s, OutputStream *out) {
    auto *d = reinterpret_cast<CGVDam *>(s);
    cgvIOWriteU(out, 1);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU64(out, d->stored);
    cgvIOWriteU(out, d->level);
}

// flow is not saved (the next step sets it), so it stays out of the hash.
uint32_t damState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    const auto *d = reinterpret_cast<const CGVDam *>(s);
    if (max >= 4) {
        words[0] = d->orientation;
        words[1] = uint32_t(d->stored);
        words[2] = uint32_t(d->stored >> 32);
        words[3] = d->level;
    }
    return 4;
}

void damDisposed(Disposable *d) {
    auto *dam = reinterpret_cast<CGVDam *>(d);
    cgvPowerOutputRemove(&dam->s.scene->power, 0, uint64_t(dam->level) * CGV_DAM_WATTS_PER_LEVEL);
    cgvStructureDispose(d);
}

const char *damWarning(CGVIndustry *industry) {
    auto *d = reinterpret_cast<CGVDam *>(industry->owner);
    return d && d->level >= 2 ? "Your progress expanding the dam will be lost." : nullptr;
}

// Sea level - 1, held at 0 on a map whose sea level is 0.
int32_t lowHeight(const CGVMap *map) {
    int32_t sea = map->seaLevel;
    return sea > 0 ? sea - 1 : 0;
}

void damInit(CGVDam *d, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry, uint32_t level) {
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a dam");
    if (level < 1 || level > CGV_DAM_MOST_LEVEL) THROW(EX_BAD_DATA, "Invalid dam level %u", level);
    cgvStructureRequireOnMap(&scene->map, x, y, 6, 6);
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    cgvStructureInit(&d->s, scene, x, y, 6, 6, uint8_t(lowHeight(&scene->map)), &KIV_FUNC_damRead, damWrite);
    d->s.d.dispose = damDisposed;
    d->s.state = damState;
    d->level = level;
    cgvPowerOutputAdd(&sc->power, 0, uint64_t(level) * CGV_DAM_WATTS_PER_LEVEL);
    cgvStructureNameGenN(&d->s, cgvProductionNames, 5, SUFFIXES);
    d->stored = 0;
    if (level < CGV_DAM_MOST_LEVEL) {
        industry->inputMask |= RES_METAL | RES_CEMENT;
        industry->capacity[GOOD_METAL] += LEVEL_COST;
        industry->capacity[GOOD_CEMENT] += LEVEL_COST;
    }
    cgvStructureSetIndustry(&d->s, industry, true);
    d->s.select = damSelect;
    industry->card = cgvStructureKindCard("damCard");
    industry->moveWarning = damWarning;
    d->s.flags = CGV_TRAITS_INDUSTRY;
    // A loaded dam whose slope was since reshaped keeps facing the first way.
    int32_t o = cgvDamOrientation(scene, x, y);
    d->orientation = o < 0 ? 0 : uint32_t(o);
    cgvMapSetArea(map, x, y, 6, 6, 0x46C00000u, &d->s);
    static const int32_t MOUNTAIN[4][4][2] = {
        {{0, 0}, {1, 0}, {0, 5}, {1, 5}},
        {{0, 4}, {0, 5}, {5, 4}, {5, 5}},
        {{4, 0}, {5, 0}, {4, 5}, {5, 5}},
        {{0, 0}, {0, 1}, {5, 0}, {5, 1}},
    };
    for (const auto &t : MOUNTAIN[d->orientation]) cgvMapSetTile(map, x + t[0], y + t[1], 0x06C00000u);
    cgvStructureStepAdd(&d->s, damStep, CGV_STEP_DAM);
    instanceListAdd(&sc->renderList, &d->s.d, damRender, CGV_RENDER_DAM, INSTANCE_LIST_AUTO_SEQUENCE);
}

}  // namespace

int32_t cgvDamOrientation(CGVScene *scene, int32_t x, int32_t y) {
    const CGVMap *map = &scene->map;
    if (x < 0 || y < 0 || int64_t(x) + 6 > map->width || int64_t(y) + 6 > map->height) return -1;
    int32_t low = lowHeight(map), high = int32_t(map->seaLevel) + 5;
    auto column = [&](int32_t cx, int32_t h) {
        for (int32_t k = 2; k <= 4; k++)
            if (cgvMapCornerHeight(map, cx, y + k) != h) return false;
        return true;
    };
    auto row = [&](int32_t cy, int32_t h) {
        for (int32_t k = 2; k <= 4; k++)
            if (cgvMapCornerHeight(map, x + k, cy) != h) return false;
        return true;
    };
    if (column(x + 6, low) && column(x, high)) return 0;
    if (column(x, low) && column(x + 6, high)) return 2;
    if (row(y, low) && row(y + 6, high)) return 1;
    if (row(y + 6, low) && row(y, high)) return 3;
    return -1;
}

const char *damCheck(CGVScene *scene, int32_t x, int32_t y) { return cgvDamOrientation(scene, x, y) < 0 ? RULE : nullptr; }

void damStep(void *instance) {
    auto *d = static_cast<CGVDam *>(instance);
    CGVIndustry *in = d->s.industry;
    CGVPower *power = &d->s.scene->power;
    // 1. One more level when the stock pays for it.
    if (in && d->level < CGV_DAM_MOST_LEVEL && in->stock[GOOD_METAL] >= LEVEL_COST && in->stock[GOOD_CEMENT] >= LEVEL_COST) {
        in->stock[GOOD_METAL] -= LEVEL_COST;
        in->stock[GOOD_CEMENT] -= LEVEL_COST;
        d->level++;
        cgvPowerOutputAdd(power, 0, CGV_DAM_WATTS_PER_LEVEL);
        if (d->level == CGV_DAM_MOST_LEVEL) {
            // Built up: no more materials are accepted, and the room for them goes. What its
            // storage units add stays, as a load of the built-up dam has it; the stock is cut
            // to that room.
            in->capacity[GOOD_METAL] = cgvStorageUnitRoom(in, GOOD_METAL);
            in->capacity[GOOD_CEMENT] = cgvStorageUnitRoom(in, GOOD_CEMENT);
            in->inputMask = cgvStorageUnitGoods(in);
            cgvIndustryClampStock(in, 0);
        }
    }
    // 2. Rain. Below the brim a step adds its inflow twice; at the brim the whole inflow
    // spills through the turbines into the grid.
    uint64_t inflow = uint64_t(power->rain.current) * CGV_DAM_INFLOW_PER_RAIN;
    uint64_t stored = d->stored + inflow;
    if (stored > CGV_DAM_CAPACITY) stored = CGV_DAM_CAPACITY;
    stored += inflow;
    int64_t flow = 0;
    if (stored > CGV_DAM_CAPACITY) {
        uint64_t spill = stored - CGV_DAM_CAPACITY;
        power->supply += spill;
        flow = int64_t(spill);
        stored = CGV_DAM_CAPACITY;
    }
    // 3. What it could give.
    uint64_t most = uint64_t(d->level) * CGV_DAM_WATTS_PER_LEVEL;
    power->capacity += stored < most ? stored : most;
    if (power->demand < power->supply) {
        // 4. Pump with the surplus; three quarters of it is stored.
        uint64_t g = (CGV_DAM_CAPACITY - stored) * 4 / 3;
        uint64_t surplus = power->supply - power->demand;
        if (g > surplus) g = surplus;
        uint64_t pump = uint64_t(d->level) * CGV_DAM_PUMP_PER_LEVEL;
        if (g > pump) g = pump;
        stored += uint32_t(3 * uint32_t(g) + 3) / 4;
        power->demand += g;
        flow -= int64_t(g);
    } else if (power->demand > power->supply) {
        // 5. Release to cover the shortfall.
        uint64_t r = power->demand - power->supply;
        if (r > stored) r = stored;
        if (r > most) r = most;
        power->supply += r;
        stored -= r;
        flow += int64_t(r);
    }
    d->stored = stored;
    d->flow = int32_t(flow);
}

void damRender(void *instance) {
    auto *d = static_cast<CGVDam *>(instance);
    CGVScene *sc = d->s.scene;
    if (!cgvPlantDrawReady() || !cgvStructureVisible(sc, d->s.x, d->s.y, 6, 6, d->s.groundHeight, 2.75)) return;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPushMatrix();
    glTranslatef(float(d->s.x + 3), float(d->s.y + 3), float(d->s.groundHeight * 0.25));
    glRotatef(float(d->orientation * 90), 0.0f, 0.0f, -1.0f);
    modelVBORender(&models.structures.dam.dam);
    // The reservoir: a shining surface that rises from 0.8 below the dam's base to its base
    // as it fills, its waves one frame every 6 steps.
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    texBind(&tex.envi);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glTranslatef(0.0f, 0.0f, float(double(d->stored) * 0.8 / double(CGV_DAM_CAPACITY) - 0.8));
    uint32_t frame = uint32_t(sc->clock.steps % (6 * CGV_DAM_WATER_FRAMES) / 6);
    Model *water = &models.structures.dam.water_0000 + frame;
    if (water->ovo) {
        modelVBOBegin(water);
        modelVBODraw(water, 0);
        modelVBOEnd(water);
    }
    glEnable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glPopMatrix();
    GL_CHECK();
}

CGVDam *damNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry,
                uint32_t level) {
    return disposablePoolNewL<CGVDam>(&cgvDamPool, func, file, line, [&](CGVDam *d) {
        damInit(d, scene, x, y, industry, level);
    });
}

CGVStructure *damBuild(CGVScene *scene, int32_t x, int32_t y) {
    return &damNewL(__func__, VORN_SRC, __LINE__, scene, x, y, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, scene), 1)->s;
}

CGVStructure *damRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    uint64_t stored = version >= 1 ? cgvIOReadU64(stream) : cgvIOReadU(stream);
    uint32_t level = cgvIOReadU(stream);
    if (stored > CGV_DAM_CAPACITY) THROW(EX_BAD_DATA, "Invalid dam reservoir %llu", (unsigned long long)stored);
    if (level < 1 || level > CGV_DAM_MOST_LEVEL) THROW(EX_BAD_DATA, "Invalid dam level %u", level);
    CGVDam *d = damNewL(__func__, VORN_SRC, __LINE__, scene, x, y, industry, level);
    d->stored = stored;
    return &d->s;
}

#include "src/structures/Dam.kiv"

// ---------------------------------------------------------------- the build card's preview

namespace {

struct DamPreview {
    Disposable d;
    GLuint list;
};

uint32_t previewTiles;

// One site tile: two triangles over its corners, split as the terrain splits it.
void siteTile(const CGVMap *m, int32_t x, int32_t y) {
    const uint8_t nw = cgvMapCornerHeight(m, x, y), ne = cgvMapCornerHeight(m, x + 1, y),
                  sw = cgvMapCornerHeight(m, x, y + 1), se = cgvMapCornerHeight(m, x + 1, y + 1);
    const float fx = float(x), fy = float(y);
    auto v = [&](int dx, int dy, uint8_t h) {
        glTexCoord2f(float(dx), float(dy));
        glVertex3f(fx + float(dx), fy + float(dy), float(h));
    };
    // Wound as the map draws its tiles.
    if (diagonalTable[cgvTileSlope(nw, ne, sw, se)] == 0) {
        v(0, 0, nw), v(1, 0, ne), v(1, 1, se);
        v(0, 0, nw), v(1, 1, se), v(0, 1, sw);
    } else {
        v(1, 0, ne), v(1, 1, se), v(0, 1, sw);
        v(1, 0, ne), v(0, 1, sw), v(0, 0, nw);
    }
}

// Emits the sites' tiles: a run of three sea-level corners with the mountain's corners six
// tiles away makes the two tile rows (or columns) of a site. Each tile is emitted once.
// Without drawing it only counts them.
uint32_t emitSites(const CGVMap *m, bool draw) {
    const int32_t w = m->width, h = m->height;
    const int32_t low = lowHeight(m), high = int32_t(m->seaLevel) + 5;
    std::vector<uint8_t> added(size_t(w) * size_t(h), 0);
    uint32_t count = 0;
    auto add = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= w || y >= h || added[size_t(y) * size_t(w) + size_t(x)]) return;
        added[size_t(y) * size_t(w) + size_t(x)] = 1;
        if (draw) siteTile(m, x, y);
        count++;
    };
    auto at = [&](int32_t x, int32_t y, int32_t height) {
        return x >= 0 && y >= 0 && x <= w && y <= h && cgvMapCornerHeight(m, x, y) == height;
    };
    // Three corners along y at sea level, the mountain six columns to either side.
    for (int32_t x = 0; x <= w; x++)
        for (int32_t y = 0; y + 2 <= h; y++) {
            if (!at(x, y, low) || !at(x, y + 1, low) || !at(x, y + 2, low)) continue;
            if (x > 5 && at(x - 6, y, high) && at(x - 6, y + 1, high) && at(x - 6, y + 2, high))
                for (int32_t r = y; r <= y + 1; r++)
                    for (int32_t c = x - 6; c <= x - 1; c++) add(c, r);
            if (x < w - 5 && at(x + 6, y, high) && at(x + 6, y + 1, high) && at(x + 6, y + 2, high))
                for (int32_t r = y; r <= y + 1; r++)
                    for (int32_t c = x; c <= x + 5; c++) add(c, r);
        }
    // The same across: three corners along x, the mountain six rows above or below.
    for (int32_t y = 0; y <= h; y++)
        for (int32_t x = 0; x + 2 <= w; x++) {
            if (!at(x, y, low) || !at(x + 1, y, low) || !at(x + 2, y, low)) continue;
            if (y > 5 && at(x, y - 6, high) && at(x + 1, y - 6, high) && at(x + 2, y - 6, high))
                for (int32_t c = x; c <= x + 1; c++)
                    for (int32_t r = y - 6; r <= y - 1; r++) add(c, r);
            if (y < h - 5 && at(x, y + 6, high) && at(x + 1, y + 6, high) && at(x + 2, y + 6, high))
                for (int32_t c = x; c <= x + 1; c++)
                    for (int32_t r = y; r <= y + 5; r++) add(c, r);
        }
    return count;
}

void damPreviewDisposed(Disposable *d) {
    damPreviewDestroy(d);
}

}  // namespace

uint32_t damPreviewTileCount() { return previewTiles; }

void damPreviewDestroy(Disposable *d) {
    auto *p = reinterpret_cast<DamPreview *>(d);
    if (p->list) glDeleteLists(p->list, 1);
    p->list = 0;
}

void damPreviewRender(void *instance) {
    auto *p = static_cast<DamPreview *>(instance);
    if (!p->list) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.tileDots);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glScalef(1, 1, 0.25f);
    glCallList(p->list);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    GL_CHECK();
}

void damGenPreview(CGVScene *scene, Disposable *tool) {
    if (!tool) return;
    const CGVMap *m = &scene->map;
    // The preview goes with the tool: its disposal deletes the list.
    auto *p = disposableNewL<DamPreview>(__func__, VORN_SRC, __LINE__, [](DamPreview *n) {
        disposableInitL(__func__, VORN_SRC, __LINE__, &n->d, damPreviewDisposed);
        n->d.name = "damPreview";
        n->list = 0;
    });
    bindDisposal(tool, &p->d);
    instanceListAdd(&scene->renderList, &p->d, damPreviewRender, CGV_RENDER_TOOL_PREVIEWS,
                    INSTANCE_LIST_AUTO_SEQUENCE);
    previewTiles = 0;
    if (!m->heights) return;
    p->list = glGenLists(1);
    if (!p->list) {
        // No GL here (a world without a screen): count the sites all the same.
        previewTiles = emitSites(m, false);
        return;
    }
    glNewList(p->list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    debugGLBetweenBeginEnd = 1;
    previewTiles = emitSites(m, true);
    debugGLBetweenBeginEnd = 0;
    glEnd();
    glEndList();
    GL_CHECK();
}
