// Turntables (see Turntable.h).
#include "src/structures/Turntable.h"

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "src/CGVIO.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/Map.h"
#include "src/Paths.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/Model.h"
#include "src/res/NameGen.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Production.h"
#include "src/structures/RailCost.h"

static const char VORN_SRC[] = "src/structures/Turntable";

extern const KivDeclaration KIV_FUNC_cgvTurntableRead;

MarkovChain *cgvTurntableNames = &nameGens.nameys;

namespace {

const char *const SUFFIX[1] = {"Turntable"};

void checkSite(const CGVMap *map, int32_t x, int32_t y, uint32_t orientation) {
    if (orientation > 3) THROW(EX_BAD_DATA, "Turntable orientation %u", orientation);
    if (x < 0 || y < 0 || x >= map->width || y >= map->height)
        THROW(EX_BAD_DATA, "Turntable outside the map at %i, %i", x, y);
}

void ttDisposed(Disposable *d) {
    auto *t = reinterpret_cast<Turntable *>(d);
    if (t->window) dispose(t->window);
    aListUninit(&t->depot.rows);
    cgvStructureDispose(d);
}

uint32_t ttState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    return cgvDepotState(reinterpret_cast<const CGVDepot *>(s), words, max);
}

}  // namespace

void cgvTurntableInit(Turntable *t, CGVScene *scene, int32_t x, int32_t y, uint32_t orientation) {
    checkSite(&scene->map, x, y, orientation);
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    if (CGVStructure *owner = map->owners[y][x])
        THROW(EX_PROGRAMMING, "Cannot build turntable on existing structure at %i %i: %p", x, y,
              static_cast<void *>(owner));
    CGVStructure *s = &t->depot.s;
    cgvStructureInit(s, scene, x, y, 1, 1, cgvTileHighestCorner(&scene->map, x, y), &KIV_FUNC_cgvTurntableRead, cgvTurntableWrite);
    TRY
        s->flags = CGV_TRAITS_TURNTABLE;
        cgvStructureNameGenN(s, cgvTurntableNames, 1, SUFFIX);
        aListInit(&t->depot.rows, 1);
        s->d.dispose = ttDisposed;
        t->depot.orientation = uint8_t(orientation);
        t->depot.exits = ttExits;
        s->remove = ttRemove;
        s->select = ttSelect;
        s->state = ttState;
        // The depot owns its tile before the tile's word changes: a train booked over the
        // tile cuts its path there and plans anew at once, and a search that meets the depot's
        // ground looks for the depot that owns it and its gate.
        map->owners[y][x] = s;
        cgvMapSetTile(map, x, y, cgvTurntableTileWord(orientation));
        instanceListAdd(&sc->renderList, &s->d, ttRender, CGV_RENDER_TURNTABLES, INSTANCE_LIST_AUTO_SEQUENCE);
    CATCH(EX_ANY)
        dispose(&s->d);
        RETHROW();
    END_TRY
}


bool cgvDepotHoldsTrain(const CGVDepot *depot) {
    for (uint32_t i = 0; i < depot->rows.count; i++)
        if (depot->rows.data[i].p) return true;
    return false;
}

uint32_t cgvDepotState(const CGVDepot *depot, uint32_t *words, uint32_t max) {
    uint32_t n = 2 + depot->rows.count;
    if (max < n) return n;
    words[0] = depot->orientation;
    words[1] = depot->rows.count;
    auto id = depot->s.scene->map.paths.trains.id;
    for (uint32_t i = 0; i < depot->rows.count; i++) {
        const auto *train = static_cast<const Train *>(depot->rows.data[i].p);
        words[2 + i] = !train ? 0 : id ? id(train) : 0xFFFFFFFFu;
    }
    return n;
}

uint32_t cgvTurntableTileWord(uint32_t orientation) {
    return 0x0D680081u + (orientation & 1) + (orientation == 1 || orientation == 2 ? 0x100u : 0u);
}

Turntable *cgvTurntableNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                            uint32_t orientation) {
    return disposableNewL<Turntable>(func, file, line, [&](Turntable *t) { cgvTurntableInit(t, scene, x, y, orientation); });
}

CGVStructure *cgvTurntableRead(CGVScene *scene, InputStream *in, CGVIndustry *) {
    uint32_t version = cgvIOReadU(in);
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(in), y = cgvIOReadI(in);
    uint32_t orientation = cgvIOReadU(in);
    checkSite(&scene->map, x, y, orientation);
    if (scene->map.owners[y][x]) THROW(EX_BAD_DATA, "Turntable on an occupied tile at %i, %i", x, y);
    return &cgvTurntableNewL(__func__, VORN_SRC, __LINE__, scene, x, y, orientation)->depot.s;
}

void cgvTurntableWrite(CGVStructure *s, OutputStream *out) {
    auto *t = reinterpret_cast<Turntable *>(s);
    cgvIOWriteU(out, 0);
    cgvIOWriteI(out, s->x);
    cgvIOWriteI(out, s->y);
    cgvIOWriteU(out, t->depot.orientation);
}

uint32_t ttExits(CGVDepot *depot, CGVPathStep *steps, uint32_t max) {
    if (steps && max >= 1)
        steps[0] = {int16_t(depot->s.x), int16_t(depot->s.y), depot->s.groundHeight, 0,
                    uint8_t((depot->orientation + 2) & 3), 0};
    return steps && max < 1 ? 0 : 1;
}

int32_t ttRemove(CGVStructure *s, int32_t *stash) {
    auto *t = reinterpret_cast<Turntable *>(s);
    // Refused while a train stands in it, or on its tile (one that has just left it): the
    // demolition tool refuses the same tile.
    if (cgvDepotHoldsTrain(&t->depot) || cgvPathsTrainAt(&s->scene->map.paths, s->x, s->y)) return 2;
    if (stash) {
        stash[CGV_RAIL_METAL] -= 15000;
        return 0;
    }
    dispose(&s->d);
    return 0;
}

void ttRender(void *instance) {
    auto *t = static_cast<Turntable *>(instance);
    const CGVStructure *s = &t->depot.s;
    Model *model = &models.structures.turntable;
    if (!vboExtLoaded() || !model->ovo) return;
    if (!cgvStructureVisible(s->scene, s->x, s->y, 1, 1, s->groundHeight, 0.75)) return;
    glColor4f(0.75f, 0.75f, 0.75f, 1);
    glPushMatrix();
    glTranslatef(float(s->x) + 0.5f, float(s->y) + 0.5f, s->groundHeight * 0.25f);
    glRotatef(-90.0f * float(t->depot.orientation), 0, 0, 1);
    modelVBORender(model);
    glPopMatrix();
    glColor4f(1, 1, 1, 1);
}

#include "src/structures/Turntable.kiv"
