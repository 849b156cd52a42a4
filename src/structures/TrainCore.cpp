// The Train Core (see TrainCore.h).
#include "src/structures/TrainCore.h"

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "src/CGVIO.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Production.h"
#include "src/structures/Turntable.h"

// Source tag passed as the file argument to cgvTrainCoreNewL when a core is read from a record.
static const char VORN_SRC[] = "src/structures/TrainCore";

extern const KivDeclaration KIV_FUNC_cgvTrainCoreRead;

namespace {

// The five tile words cgvTrainCoreTileWord hands out: T5 for the four inner tiles, the other four
// for the border depending on orientation.
constexpr uint32_t T1 = 0x0DE80181u, T2 = 0x0DE80081u, T3 = 0x0DE80182u, T4 = 0x0DE80082u, T5 = 0x0DC00080u;
// Watts per unit of the sun's value: coreGenerate scales sun.current by it each step, and
// solarRange scales sun.min and sun.max by it for the power range.
constexpr uint64_t SOLAR_WATTS = 2500;
// The rail vehicle types, numbered from 0.
constexpr uint32_t RAIL_VEHICLE_TYPES = 27;

// Exit steps per orientation: column and row offsets and the direction of leaving.
struct Exit {
    // Offset of the exit tile from the core's top-left corner, each 0..3, so every exit lies on
    // the core's border.
    int8_t dx, dy;
    // Direction a train takes leaving from that tile, copied unchanged into the path step.
    uint8_t direction;
};
// Row 0 serves orientation 0 and row 1 orientation 1, each with CGV_CORE_EXITS entries. The eight
// middle entries are the same in both; only the first two and last two differ, e.g. (0, 0) leaves
// in direction 0 in orientation 0 but in direction 3 in orientation 1.
const Exit EXITS[2][CGV_CORE_EXITS] = {
    {{0, 0, 0}, {3, 0, 2}, {0, 1, 0}, {3, 1, 2}, {1, 0, 3}, {1, 3, 1},
     {0, 2, 0}, {3, 2, 2}, {2, 0, 3}, {2, 3, 1}, {0, 3, 0}, {3, 3, 2}},
    {{0, 0, 3}, {0, 3, 1}, {0, 1, 0}, {3, 1, 2}, {1, 0, 3}, {1, 3, 1},
     {0, 2, 0}, {3, 2, 2}, {2, 0, 3}, {2, 3, 1}, {3, 0, 3}, {3, 3, 1}},
};

// Validation shared by building and reading, done before any state changes: orientation 0 or 1, an
// industry given, no core in the scene yet, and the whole 4 x 4 square on the map. The edge sums
// are taken in 64 bits so a large x can't wrap past the width test; on a width of 64, x = 60
// passes (64 <= 64) and x = 61 is refused.
void checkSite(const CGVScene *sc, int32_t x, int32_t y, uint32_t orientation, CGVIndustry *industry) {
    const CGVMap *map = &sc->map;
    if (orientation > 1) THROW(EX_BAD_DATA, "Train Core orientation %u", orientation);
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for the Train Core");
    if (sc->coreStructure) THROW(EX_BAD_DATA, "Second Train Core at %i, %i", x, y);
    if (x < 0 || y < 0 || int64_t(x) + 4 > map->width || int64_t(y) + 4 > map->height)
        THROW(EX_BAD_DATA, "Train Core outside the map at %i, %i", x, y);
}

// Scans the 4 x 4 square row by row and reports the first owned tile. The owners array is indexed
// directly, so callers run checkSite first to keep the square on the map.
bool firstOwned(const CGVMap *map, int32_t x, int32_t y, int32_t *ox, int32_t *oy) {
    for (int32_t r = 0; r < 4; r++)
        for (int32_t c = 0; c < 4; c++)
            if (map->owners[y + r][x + c]) {
                *ox = x + c, *oy = y + r;
                return true;
            }
    return false;
}

// Sign 1 adds the core's share of the power range, sign -1 takes it back. The signed product cast
// to uint64_t wraps, so adding it with sign -1 subtracts the same amount modulo 2^64 and undoes a
// call with sign 1.
void solarRange(CGVPower *power, int64_t sign) {
    power->minimumOutput += uint64_t(sign * int64_t(power->sun.min * SOLAR_WATTS));
    power->maximumOutput += uint64_t(sign * int64_t(power->sun.max * SOLAR_WATTS));
}

// The Train Core's select slot: its window lives with the player's tools.
void coreSelect(CGVStructure *) {
    cgvStructureWindowServices.coreWindow();
}

// Dispose hook. Only the core that is set as the scene's core gives its solar range back and
// clears both scene links, so a core disposed before that point leaves the scene's power alone.
void coreDisposed(Disposable *d) {
    auto *core = reinterpret_cast<TrainCore *>(d);
    aListUninit(&core->depot.rows);
    CGVScene *sc = core->depot.s.scene;
    if (sc->coreStructure == d) {
        solarRange(&sc->power, -1);
        sc->coreStructure = nullptr;
        // The stock goes with the core (its industry is bound to it and may already be gone).
        sc->coreIndustry = nullptr;
    }
    cgvStructureDispose(d);
}

// The state words peers compare are exactly the depot's, reached through the depot that begins the
// record.
uint32_t coreState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    // The selected vehicle type stays out: it is the local player's choice.
    return cgvDepotState(reinterpret_cast<const CGVDepot *>(s), words, max);
}

}  // namespace

// checkSite and the occupied test run before cgvStructureInit, so a refused site leaves the scene
// untouched. Once the structure exists, any failure in the TRY block disposes it through
// coreDisposed and rethrows.
void cgvTrainCoreInit(TrainCore *core, CGVScene *scene, int32_t x, int32_t y, uint32_t orientation, CGVIndustry *industry) {
    checkSite(scene, x, y, orientation, industry);
    int32_t ox, oy;
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    // Raised as a programming error here, whereas cgvTrainCoreRead runs the same test first and
    // reports bad data.
    if (firstOwned(&scene->map, x, y, &ox, &oy))
        THROW(EX_PROGRAMMING, "Cannot build Train Core on existing structure at %i %i: %p", ox, oy,
              static_cast<void *>(map->owners[oy][ox]));
    CGVStructure *s = &core->depot.s;
    // The ground height is taken from the highest corner of the tile at (x, y).
    cgvStructureInit(s, scene, x, y, 4, 4, cgvTileHighestCorner(&scene->map, x, y), &KIV_FUNC_cgvTrainCoreRead, cgvTrainCoreWrite);
    TRY
        aListInit(&core->depot.rows, 16);
        // Set right after the rows list is created, so any later failure releases the list through
        // coreDisposed.
        s->d.dispose = coreDisposed;
        s->flags = CGV_TRAITS_TRAIN_CORE;
        s->d.name = "Train Core";
        s->state = coreState;
        s->select = coreSelect;
        industry->stationCount++;
        for (int32_t &c : industry->capacity) c += 10000000;
        industry->inputMask = 0xFFFFFFFFu;
        cgvStructureSetIndustry(s, industry, true);
        sc->coreStructure = &s->d;
        sc->coreIndustry = industry;
        solarRange(&sc->power, 1);
        cgvMapUpdateColors(map, 1);
        cgvStructureWindowServices.corePlaced(sc);
        // The depot starts with one empty (null) row. cgvTrainCoreWrite records in flag bit 1
        // whether that row is still first, and cgvTrainCoreRead clears the rows when the bit is
        // off.
        aListAdd(&core->depot.rows, value64P(nullptr));
        // Type 1 is the default, the same value the reader falls back to.
        core->selectedType = 1;
        core->depot.orientation = uint8_t(orientation);
        for (uint32_t r = 0; r < 4; r++)
            for (uint32_t c = 0; c < 4; c++) {
                // Each of the 16 tiles gets its orientation-dependent word and is owned by the
                // core, which is what firstOwned and other builders test.
                cgvMapSetTile(map, x + int32_t(c), y + int32_t(r), cgvTrainCoreTileWord(orientation, c, r));
                map->owners[y + r][x + c] = s;
            }
        // coreExits reads depot->orientation, which is set just above.
        core->depot.exits = coreExits;
        // From here coreGenerate adds solar supply on every generation step while the core lives.
        instanceListAdd(&sc->stepList, &s->d, coreGenerate, CGV_STEP_GENERATION, INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->renderList, &s->d, coreRender, CGV_RENDER_TRAIN_CORE, INSTANCE_LIST_AUTO_SEQUENCE);
    CATCH(EX_ANY)
        dispose(&s->d);
        RETHROW();
    END_TRY
}


// Types 0..26 are known. The reader replaces any saved value of 27 or more with 1.
bool cgvRailVehicleTypeKnown(uint32_t type) { return type < RAIL_VEHICLE_TYPES; }

uint32_t cgvTrainCoreTileWord(uint32_t orientation, uint32_t column, uint32_t row) {
    // Orientation 1 is orientation 0 with rows and columns exchanged, its T1/T3 and T2/T4
    // swapping roles.
    bool inner = column >= 1 && column <= 2 && row >= 1 && row <= 2;
    if (inner) return T5;
    // The corners show the difference between the orientations: (0, 0) is T1 in orientation 0 but
    // T3 in orientation 1.
    if (orientation == 0) {
        if (column == 0) return T1;
        if (column == 3) return T2;
        return row == 0 ? T3 : T4;
    }
    if (row == 0) return T3;
    if (row == 3) return T4;
    return column == 0 ? T1 : T2;
}

TrainCore *cgvTrainCoreNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                            uint32_t orientation, CGVIndustry *industry) {
    // func, file and line tag the allocation, and the lambda runs cgvTrainCoreInit on the new
    // record.
    return disposableNewL<TrainCore>(func, file, line,
                                     [&](TrainCore *core) { cgvTrainCoreInit(core, scene, x, y, orientation, industry); });
}

// Every field is read and checked, and the site is tested, before a core is built, so a bad record
// throws bad data without creating anything. Records of version 0 and 1 carry no type and get 1.
CGVStructure *cgvTrainCoreRead(CGVScene *scene, InputStream *in, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(in);
    if (version > 2) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(in), y = cgvIOReadI(in);
    uint32_t flags = cgvIOReadU(in);
    uint32_t type = version >= 2 ? cgvIOReadU(in) : 1;
    if (!cgvRailVehicleTypeKnown(type)) type = 1;
    // flags 3 means orientation 1 with the empty first row kept; any value of 4 or more is
    // refused.
    if (flags > 3) THROW(EX_BAD_DATA, "Train Core flags %#x", flags);
    // Only bit 0 is used as the orientation; bit 1 matters only after construction.
    checkSite(scene, x, y, flags & 1, industry);
    int32_t ox, oy;
    if (firstOwned(&scene->map, x, y, &ox, &oy)) THROW(EX_BAD_DATA, "Train Core on an occupied tile at %i, %i", ox, oy);
    // cgvTrainCoreInit repeats these checks, so a record that passed them here doesn't reach its
    // programming-error throw.
    TrainCore *core = cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, scene, x, y, flags & 1, industry);
    // The trains read later take their rows; an empty first row stays only when it was saved.
    if (!(flags & 2)) aListClear(&core->depot.rows);
    // Set after construction, replacing the default 1 that init stored.
    core->selectedType = type;
    return &core->depot.s;
}

void cgvTrainCoreWrite(CGVStructure *s, OutputStream *out) {
    auto *core = reinterpret_cast<TrainCore *>(s);
    const AList *rows = &core->depot.rows;
    uint32_t flags = core->depot.orientation & 1;
    // Bit 1 is set only while the first row is still a null entry. E.g. an orientation 1 core in
    // that state writes flags 3.
    if (rows->count > 0 && !rows->data[0].p) flags |= 2;
    // The version written is always 2, so the selected type is always saved.
    cgvIOWriteU(out, 2);
    cgvIOWriteI(out, s->x);
    cgvIOWriteI(out, s->y);
    cgvIOWriteU(out, flags);
    cgvIOWriteU(out, core->selectedType);
}

// With null steps it only reports the count, 12. Otherwise it fills min(max, 12) steps, each being
// the core's corner plus the exit's offset at the core's ground height. E.g. a core at (10, 20) in
// orientation 0 yields (13, 20) in direction 2 as its second step.
uint32_t coreExits(CGVDepot *depot, CGVPathStep *steps, uint32_t max) {
    if (!steps) return CGV_CORE_EXITS;
    uint32_t n = max < CGV_CORE_EXITS ? max : CGV_CORE_EXITS;
    const Exit *e = EXITS[depot->orientation & 1];
    for (uint32_t i = 0; i < n; i++)
        steps[i] = {int16_t(depot->s.x + e[i].dx), int16_t(depot->s.y + e[i].dy), depot->s.groundHeight, 0,
                    e[i].direction, 0};
    return n;
}

void coreGenerate(void *instance) {
    CGVPower *power = &static_cast<CGVStructure *>(instance)->scene->power;
    // E.g. a sun value of 3 adds 7500 watts to both supply and capacity on each step.
    uint64_t watts = uint64_t(power->sun.current) * SOLAR_WATTS;
    power->supply += watts;
    power->capacity += watts;
}

void coreRender(void *instance) {
    auto *core = static_cast<TrainCore *>(instance);
    const CGVStructure *s = &core->depot.s;
    Model *model = &models.structures.trainCore;
    // Nothing is drawn without the VBO extension or a loaded model, or when the 4 x 4 square is
    // out of view.
    if (!vboExtLoaded() || !model->ovo) return;
    if (!cgvStructureVisible(s->scene, s->x, s->y, 4, 4, s->groundHeight, 1.0)) return;
    glColor4f(0.75f, 0.75f, 0.75f, 1);
    glPushMatrix();
    // The model sits at the square's centre, (x + 2, y + 2), with one ground height unit as 0.25
    // in z; it is turned 90 degrees for orientation 0.
    glTranslatef(float(s->x) + 2.0f, float(s->y) + 2.0f, s->groundHeight * 0.25f);
    if (core->depot.orientation == 0) glRotatef(90.0f, 0, 0, 1);
    modelVBORender(model);
    glPopMatrix();
    // The colour goes back to white so later drawing isn't tinted grey.
    glColor4f(1, 1, 1, 1);
}

#include "src/structures/TrainCore.kiv"
