// The farm (see Farm.h).
#include "src/structures/Farm.h"

#include <GL/gl.h>

#include <cstdlib>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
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
#include "src/tiles/TileGeometry.h"

static const char VORN_SRC[] = "src/structures/Farm";

static RecordPool cgvFarmPool{.recordSize = sizeof(CGVFarm), .lineOffset = CGV_STRUCTURE_STEP_LINE};

extern const KivDeclaration KIV_FUNC_farmRead;

namespace {

const char *const SUFFIXES[5] = {"Farm", "Gardens", "Plantation", "Fields", "Homestead"};

// Callers keep i below fields.count; the list's data is read as an array of CGVFarmField.
CGVFarmField *fieldAt(CGVFarm *f, uint32_t i) { return reinterpret_cast<CGVFarmField *>(f->fields.data) + i; }

bool onMap(const CGVMap *map, int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < map->width && y < map->height; }

// Bits 16 to 23 of a tile word hold its ground kind: 0 is bare ground, and CGV_GROUND_FIELD marks
// a field.
uint8_t groundOf(uint32_t word) { return uint8_t(word >> 16); }

// The crop growth of a tile: the map's entry for the height band of its lowest corner.
uint32_t growthRate(const CGVMap *map, int32_t x, int32_t y) {
    // Starts at the largest value so any corner lowers it; tile (x, y) has its corners at x..x+1
    // and y..y+1.
    uint8_t low = 255;
    for (int32_t dy = 0; dy <= 1; dy++)
        for (int32_t dx = 0; dx <= 1; dx++) {
            uint8_t h = cgvMapCornerHeight(map, x + dx, y + dy);
            if (h < low) low = h;
        }
    // The map's band wraps round to 3 more than 10 steps below sea level; a sea bed that deep
    // is water like the rest of band 0 and takes no crops.
    uint32_t band = int32_t(low) + 10 < int32_t(map->seaLevel) ? 0 : cgvMapHeightBand(map, low);
    return map->fertility[band];
}

// Lays out one field in the first free cell of the rings 0 .. g - 1 around the farm.
void layOut(CGVFarm *f, uint32_t g) {
    CGVMap *map = &f->s.scene->map;
    const int32_t X = f->s.x, Y = f->s.y;
    auto take = [&](int32_t x, int32_t y, int32_t d) {
        // A cell qualifies only when it is on the map, has ground kind 0 and has a non-zero growth
        // rate.
        if (!onMap(map, x, y) || groundOf(map->tiles[y][x]) != 0 || growthRate(map, x, y) == 0) return false;
        CGVFarmField field{int16_t(x), int16_t(y)};
        pListAddV(&f->fields, 1, &field);
        // The new field starts at growth 0 in the low byte, with its look variant d mod 3 in bits
        // 8 to 15.
        cgvMapSetTile(map, x, y, CGV_FARM_FIELD_WORD + (uint32_t(d % 3) << 8));
        return true;
    };
    // Ring d is walked in order: the right column from its highest y down, the top row from its
    // highest x down, the left column upward, then the bottom row upward. For a farm at (10, 10),
    // ring 0 tries (13, 12) first and (13, 13) last. At most one field is taken per call.
    for (int32_t d = 0; d < int32_t(g); d++) {
        for (int32_t y = Y + 2 + d; y >= Y - d; y--)
            if (take(X + 3 + d, y, d)) return;
        for (int32_t x = X + 3 + d; x >= X - d; x--)
            if (take(x, Y - d - 1, d)) return;
        for (int32_t y = Y - d - 1; y <= Y + 2 + d; y++)
            if (take(X - d - 1, y, d)) return;
        for (int32_t x = X - d - 1; x <= X + 3 + d; x++)
            if (take(x, Y + 3 + d, d)) return;
    }
}

// Returns the word count it needs, which is 4 plus one per field. It writes only when max has room
// for all of them. Fields are packed as in the save, with x in the low half and y in the high
// half.
uint32_t farmState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    const auto *f = reinterpret_cast<const CGVFarm *>(s);
    uint32_t n = 4 + f->fields.count;
    if (max < n) return n;
    words[0] = f->tendPosition;
    words[1] = f->periodPosition;
    words[2] = f->wastePosition;
    words[3] = f->fields.count;
    const auto *field = reinterpret_cast<const CGVFarmField *>(f->fields.data);
    for (uint32_t i = 0; i < f->fields.count; i++)
        words[4 + i] = uint32_t(uint16_t(field[i].x)) | uint32_t(uint16_t(field[i].y)) << 16;
    return n;
}

void farmInit(CGVFarm *f, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry) {
    // Checked before anything is set up, so a bad record throws with no tile touched.
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a farm");
    cgvStructureRequireOnMap(&scene->map, x, y, 3, 3);
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    uint8_t ground = cgvTileHighestCorner(&scene->map, x, y);
    cgvStructureInit(&f->s, scene, x, y, 3, 3, ground, &KIV_FUNC_farmRead, farmWrite);
    pListInit(&f->fields, 100, sizeof(CGVFarmField));
    f->s.d.dispose = farmDisposed;
    f->s.flags = CGV_TRAITS_INDUSTRY;
    f->s.state = farmState;
    cgvStructureSetIndustry(&f->s, industry, true);
    industry->card = cgvStructureKindCard("farmCard");
    cgvStructureNameGenN(&f->s, cgvProductionNames, 5, SUFFIXES);
    // Capacities and masks are added to, so anything the industry already holds stays.
    industry->capacity[GOOD_PRODUCE] += 1000000;
    industry->capacity[GOOD_FUEL] += 50000;
    industry->capacity[GOOD_WASTE] += 50000;
    industry->inputMask |= RES_FUEL | RES_WASTE;
    industry->outputMask |= RES_PRODUCE;
    industry->description = "Deliver Fuel and/or Waste to increase production.";
    for (int32_t r = 0; r < 3; r++)
        for (int32_t c = 0; c < 3; c++) {
            // The 3 x 3 tiles take frames 0 to 8 in row order in bits 8 to 15, which
            // farmTileGround draws. The owners entries are what farmDisposed checks.
            cgvMapSetTile(map, x + c, y + r, CGV_FARM_TILE_WORD + (uint32_t(3 * r + c) << 8));
            map->owners[y + r][x + c] = &f->s;
        }
    f->bladeAngle = float(360.0 * cgvLooksRandom());
    cgvStructureStepAdd(&f->s, farmStep, CGV_STEP_STRUCTURES);
    instanceListAdd(&sc->renderList, &f->s.d, fRender, CGV_RENDER_FARMS, INSTANCE_LIST_AUTO_SEQUENCE);
    f->s.tileGround = farmTileGround;
    f->s.select = cgvIndustrySelect;
}

}  // namespace

void farmTend(CGVFarm *f, uint32_t i, uint32_t n, uint32_t g) {
    // For a position past the list, a new field is laid out only while i is below the limit n, so
    // the list grows by at most one per call.
    if (i >= f->fields.count) {
        if (i < n) layOut(f, g);
        return;
    }
    CGVMap *map = &f->s.scene->map;
    CGVFarmField field = *fieldAt(f, i);
    // A field whose tile is no longer field ground is dropped from the list.
    if (!onMap(map, field.x, field.y) || groundOf(map->tiles[field.y][field.x]) != CGV_GROUND_FIELD) {
        pListRemove(&f->fields, i);
        return;
    }
    uint32_t word = map->tiles[field.y][field.x];
    uint32_t growth = word & 0xFF;
    // While growing, the tile's rate is added to the low byte, capped at 255. For example, growth
    // 250 with rate 8 becomes 255, and the next tend harvests.
    if (growth < 255) {
        growth += growthRate(map, field.x, field.y);
        cgvMapSetTile(map, field.x, field.y, (word & ~0xFFu) | (growth < 255 ? growth : 255));
        return;
    }
    CGVIndustry *in = f->s.industry;
    if (in) {
        // Adds 100 Produce, summed in 64 bits and held to capacity: a stock of 999950 with
        // capacity 1000000 ends at 1000000.
        int64_t produce = int64_t(in->stock[GOOD_PRODUCE]) + 100;
        in->stock[GOOD_PRODUCE] = int32_t(produce < in->capacity[GOOD_PRODUCE] ? produce : in->capacity[GOOD_PRODUCE]);
    }
    // A field at a position up to the limit is planted again, also while the farm holds more
    // fields than it may keep (its Fuel ran out: the step drops those beyond the limit from the
    // end); one beyond the limit goes back to bare ground, and the entry goes when that
    // position is next tended.
    if (i <= n) {
        // Replanting cycles the look variant 0, 1, 2, 0 and clears growth, keeping the upper half
        // of the word.
        uint32_t variant = (((word >> 8) & 0xFF) + 1) % 3;
        cgvMapSetTile(map, field.x, field.y, (word & 0xFFFF0000u) | variant << 8);
    } else {
        cgvMapSetTile(map, field.x, field.y, 0);
    }
}

void farmStep(void *instance) {
    auto *f = static_cast<CGVFarm *>(instance);
    CGVScene *sc = f->s.scene;
    // The blades turn by wind / 125 degrees each step. Subtracting whole turns keeps the angle
    // below 360 even after a large jump.
    f->bladeAngle += float(sc->power.wind.current) / 125.0f;
    if (f->bladeAngle >= 360.0f) f->bladeAngle -= 360.0f * float(int32_t(f->bladeAngle / 360.0f));
    // Work runs on one step in four, when steps mod 4 is 2, and then makes four passes.
    if (sc->clock.steps % 4 != 2) return;
    CGVIndustry *in = f->s.industry;
    if (!in) return;
    CGVMap *map = &sc->map;
    for (int sub = 0; sub < 4; sub++) {
        bool fuelled = true;
        // One unit of Fuel covers three passes: the pass that takes it and two more paid from
        // powerCarry. With 1 Fuel in stock, the four passes of one run go fuelled, fuelled,
        // fuelled, unfuelled.
        if (in->powerCarry > 0) {
            in->powerCarry--;
        } else if (in->stock[GOOD_FUEL] > 0) {
            in->stock[GOOD_FUEL] -= 1;
            in->powerCarry = 2;
        } else {
            fuelled = false;
        }
        uint32_t g = fuelled ? CGV_FARM_REACH_FUELLED : CGV_FARM_REACH;
        uint32_t e = fuelled ? 2 : 1;
        uint32_t n = fuelled ? CGV_FARM_FIELDS_FUELLED : CGV_FARM_FIELDS;
        uint32_t p = fuelled ? CGV_FARM_PERIOD_FUELLED : CGV_FARM_PERIOD;
        uint32_t i = f->tendPosition, k = f->periodPosition;
        // A position at or past the limit, as after the limit shrinks, restarts at field 0.
        if (i >= n) {
            farmTend(f, 0, n, g);
            f->tendPosition = 1;
        } else if (uint64_t(k) * n / p >= i) {
            farmTend(f, i, n, g);
            f->tendPosition = i + 1;
        }
        // On every eighth period position, while more fields are held than the limit allows, the
        // last field is bared if it is still a field, and then dropped.
        if (k % 8 == 0 && f->fields.count > n) {
            CGVFarmField last = *fieldAt(f, f->fields.count - 1);
            if (onMap(map, last.x, last.y) && groundOf(map->tiles[last.y][last.x]) == CGV_GROUND_FIELD)
                cgvMapSetTile(map, last.x, last.y, 0);
            pListRemove(&f->fields, f->fields.count - 1);
        }
        // Each unit of Waste pays for one extra tend, two per pass when fuelled and one otherwise,
        // on its own cursor that wraps at n.
        for (uint32_t t = 0; t < e && in->stock[GOOD_WASTE] >= 1; t++) {
            in->stock[GOOD_WASTE] -= 1;
            uint32_t j = f->wastePosition;
            if (j >= n) j = 0;
            farmTend(f, j, n, g);
            f->wastePosition = j + 1;
        }
        // The period shrinks when the Fuel runs out: a position already past it restarts too.
        k++;
        f->periodPosition = k >= p ? 0 : k;
    }
}

void farmWrite(CGVStructure *s, OutputStream *out) {
    auto *f = reinterpret_cast<CGVFarm *>(s);
    // Version 1 layout, read back by farmRead: period before tend, then waste, then the count and
    // the packed fields.
    cgvIOWriteU(out, 1);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU(out, f->periodPosition);
    cgvIOWriteU(out, f->tendPosition);
    cgvIOWriteU(out, f->wastePosition);
    cgvIOWriteU(out, f->fields.count);
    for (uint32_t i = 0; i < f->fields.count; i++) {
        const CGVFarmField *field = fieldAt(f, i);
        cgvIOWriteU(out, uint32_t(uint16_t(field->x)) | uint32_t(uint16_t(field->y)) << 16);
    }
}

void farmDisposed(Disposable *d) {
    auto *f = reinterpret_cast<CGVFarm *>(d);
    // Only on the farm's own map: when a whole game ends its map may already be gone, and
    // the running scene may by then be another game's (the farm's first tile tells).
    CGVMap *map = &f->s.scene->map;
    if (map->owners && !map->d.disposing && onMap(map, f->s.x, f->s.y) && map->owners[f->s.y][f->s.x] == &f->s) {
        for (uint32_t i = 0; i < f->fields.count; i++) {
            CGVFarmField field = *fieldAt(f, i);
            if (onMap(map, field.x, field.y) && groundOf(map->tiles[field.y][field.x]) == CGV_GROUND_FIELD)
                cgvMapSetTile(map, field.x, field.y, 0);
        }
    }
    pListUninit(&f->fields);
    cgvStructureDispose(d);
}

CGVFarm *farmNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry) {
    return disposablePoolNewL<CGVFarm>(&cgvFarmPool, func, file, line, [&](CGVFarm *f) { farmInit(f, scene, x, y, industry); });
}

CGVStructure *farmRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    uint32_t period = cgvIOReadU(stream);
    uint32_t tend = cgvIOReadU(stream);
    // Version 0 records have no waste position, so it starts at 0.
    uint32_t waste = version >= 1 ? cgvIOReadU(stream) : 0;
    uint32_t n = cgvIOReadU(stream);
    // The cap keeps n within the fixed fields array below.
    if (n > CGV_FARM_FIELDS_FUELLED) THROW(EX_BAD_DATA, "Too many farm fields: %u", n);
    // Every field is checked before anything is built: on the map, outside the farm's own
    // tiles and within its reach.
    CGVFarmField fields[CGV_FARM_FIELDS_FUELLED];
    const CGVMap *map = &scene->map;
    const int64_t reach = CGV_FARM_REACH_FUELLED;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t word = cgvIOReadU(stream);
        // Unpacks as farmWrite packs: the low 16 bits are x and the high 16 bits are y, each read
        // as signed.
        CGVFarmField field{int16_t(word & 0xFFFF), int16_t(word >> 16)};
        if (!onMap(map, field.x, field.y))
            THROW(EX_BAD_DATA, "Farm field outside the map at %i, %i", int32_t(field.x), int32_t(field.y));
        int64_t dx = int64_t(field.x) - x, dy = int64_t(field.y) - y;
        bool inFarm = dx >= 0 && dx < 3 && dy >= 0 && dy < 3;
        // A field must lie within reach tiles of the 3 x 3 square: dx from -reach to 2 + reach,
        // and the same for dy.
        if (inFarm || dx < -reach || dy < -reach || dx >= 3 + reach || dy >= 3 + reach)
            THROW(EX_BAD_DATA, "Farm field out of the farm's reach at %i, %i", int32_t(field.x), int32_t(field.y));
        fields[i] = field;
    }
    // Built only after every field has passed; the saved fields are appended as read.
    CGVFarm *f = farmNewL(__func__, VORN_SRC, __LINE__, scene, x, y, industry);
    if (n > 0) pListAddV(&f->fields, n, fields);
    // Positions are restored as read. farmStep restarts tend and waste at 0 once they reach n, and
    // the period once it reaches p.
    f->periodPosition = period;
    f->tendPosition = tend;
    f->wastePosition = waste;
    return &f->s;
}

void fRender(void *instance) {
    auto *f = static_cast<CGVFarm *>(instance);
    Model *model = &models.structures.farm;
    if (!model->ovo || !cgvIndustryVisible(&f->s, 1.0)) return;
    // Parts 0 to 2 are always drawn; the Produce stock adds piles through cgvPileCount, and there
    // are none without an industry.
    uint32_t piles = f->s.industry ? cgvPileCount(f->s.industry->stock[GOOD_PRODUCE], 250000, 4) : 0;
    cgvIndustryDrawBegin(&f->s, 1.5, 1.5);
    MtlState state{};
    for (uint32_t i = 0; i < 3 + piles; i++) cgvModelDrawPart(model, i, &state);
    mtlReset(&state);
    glTranslated(1.2, 1.2, 1.29);
    // The turbine sits at (1.2, 1.2, 1.29) in the farm's frame, turned half round, and the blades
    // spin about its x axis by bladeAngle.
    glRotated(180.0, 0, 0, -1);
    modelVBORender(&models.structures.farmTurbine);
    glRotated(f->bladeAngle, 1, 0, 0);
    modelVBORender(&models.structures.farmBlades);
    cgvIndustryDrawEnd();
}

void farmTileGround(CGVTileLayers *layers, const TileRecord *, const TileRecord *work, bool, uint32_t tileWord) {
    // Bits 8 to 15 hold the frame farmInit gave each farm tile (0 to 8); any larger value draws no
    // sprite.
    uint32_t frame = (tileWord >> 8) & 0xFF;
    if (frame < 9) cgvTilePutSprite(layers, 1, work, &spr.tiles.farmGround[frame], 0);
}

#include "src/structures/Farm.kiv"
