// Signals (see Signal.h).
#include "src/structures/Signal.h"

#include <cmath>
#include <cstring>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/StepOrder.h"

static const char VORN_SRC[] = "src/structures/Signal";

static RecordPool cgvSignalPool{sizeof(CGVSignal)};

extern const KivDeclaration KIV_FUNC_cgvSignalRead;

namespace {

uint32_t tileWord(const CGVMap *map, int32_t x, int32_t y) { return map->tiles[y][x]; }


// A signal needs its tile on the map, track on it and no other structure owning it; a
// loaded one also needs its tile word to carry a signal already.
void requireSite(const CGVMap *map, int32_t x, int32_t y, bool loaded) {
    if (!map->tiles || x < 0 || y < 0 || x >= int32_t(map->width) || y >= int32_t(map->height))
        THROW(EX_BAD_DATA, "Signal at %i, %i outside the map", x, y);
    uint32_t tile = map->tiles[y][x];
    if (!(tile & 0x3F) || !((tile >> 16) & CGV_GROUND_TRACK)) THROW(EX_BAD_DATA, "Signal at %i, %i without track", x, y);
    if (map->owners[y][x]) THROW(EX_BAD_DATA, "Signal at %i, %i on a tile another structure holds", x, y);
    if (loaded && (((tile >> 16) & 0xFF) != CGV_SIGNAL_GROUND || !((tile >> 8) & 0x11)))
        THROW(EX_BAD_DATA, "Signal at %i, %i without a signal on its tile", x, y);
}

void setSignalByte(CGVSignal *signal, uint32_t bits) {
    uint32_t tile = tileWord(&signal->s.scene->map, signal->s.x, signal->s.y);
    cgvMapSetTile(&signal->s.scene->map, signal->s.x, signal->s.y,
                  (tile & 0xFF0000FFu) | (bits & 0xFF) << 8 | uint32_t(CGV_SIGNAL_GROUND) << 16);
}

CGVSignal **litOf(CGVMap *map) { return reinterpret_cast<CGVSignal **>(map->litSignals.data); }

// Takes the signal off the map's list of lit signals: the last one takes its place.
void unlight(CGVMap *map, CGVSignal *signal) {
    uint32_t slot = signal->litSlot;
    signal->litSlot = 0;
    PList *list = &map->litSignals;
    // A map already gone (the whole game ends) holds no list any more.
    if (!slot || !list->data || slot > list->count || litOf(map)[slot - 1] != signal) return;
    CGVSignal *last = litOf(map)[list->count - 1];
    litOf(map)[slot - 1] = last;
    if (last != signal) last->litSlot = slot;
    list->count--;
}

// The tile's signal byte goes and its ground returns to plain track; the grid forgets it.
void signalDisposed(CGVSignal *signal) {
    CGVMap *map = &signal->s.scene->map;
    unlight(map, signal);
    int32_t x = signal->s.x, y = signal->s.y;
    // When the whole game ends (also a game whose load was refused half-way, whose grid may
    // disagree with what it had read) the map goes with it: nothing is left to keep in step.
    if (signal->s.scene->disposable.disposing || !map->owners || map->d.disposing || x < 0 || y < 0 ||
        x >= int32_t(map->width) || y >= int32_t(map->height))
        return;
    if (map->owners[y][x] != &signal->s)
        THROW(EX_GAME_STATE, "Disposed signal at %i %i missing from structure grid", x, y);
    // Let go before the word changes, as every structure's tiles (cgvStructureDispose).
    map->owners[y][x] = nullptr;
    cgvMapSetTile(map, x, y, (map->tiles[y][x] & 0xFF0000FFu) | uint32_t(CGV_GROUND_TRACK) << 16);
}

void signalDispose(Disposable *d) {
    auto *signal = reinterpret_cast<CGVSignal *>(d);
    signalDisposed(signal);
    cgvStructureDispose(d);
}

void signalWrite(CGVStructure *structure, OutputStream *out) {
    auto *signal = reinterpret_cast<CGVSignal *>(structure);
    cgvIOWriteU(out, 0);
    cgvIOWriteU(out, uint32_t(structure->x));
    cgvIOWriteU(out, uint32_t(structure->y));
    cgvIOWriteU(out, signal->timer);
}

int32_t signalRemove(CGVStructure *structure, int32_t *cost) {
    if (!cost) dispose(&structure->d);
    return 0;
}

uint32_t signalState(const CGVStructure *structure, uint32_t *words, uint32_t max) {
    if (max >= 1) words[0] = reinterpret_cast<const CGVSignal *>(structure)->timer;
    return 1;
}

}  // namespace

void cgvSignalCheckBits(uint32_t bits) {
    if (!(bits & 0x11)) THROW(EX_ILLEGAL, "Signal bits %u does not include lower or upper bit", bits);
}

uint8_t cgvSignalBits(bool upper, bool backTraversable, bool reversed) {
    uint8_t bits = uint8_t(1 | (backTraversable ? 2 : 0) | (reversed ? 4 : 0));
    return upper ? uint8_t(bits << 4) : bits;
}

void cgvSignalInit(CGVSignal *signal, CGVScene *scene, int32_t x, int32_t y, uint8_t bits) {
    cgvSignalCheckBits(bits);
    requireSite(&scene->map, x, y, bits == 255);
    std::memset(static_cast<void *>(signal), 0, sizeof *signal);
    cgvStructureInit(&signal->s, scene, x, y, 1, 1, 0, &KIV_FUNC_cgvSignalRead, signalWrite);
    CGVScene *sc = scene;
    signal->s.d.dispose = signalDispose;
    signal->s.d.name = "Signal";
    signal->s.flags = CGV_TRAITS_SIGNAL;
    signal->s.remove = signalRemove;
    signal->s.state = signalState;
    sc->map.owners[y][x] = &signal->s;
    if (bits != 255) setSignalByte(signal, bits);
    if (!sc->map.signalsTicking) {
        instanceListAdd(&sc->stepList, &sc->map.d, cgvSignalsStep, CGV_STEP_STRUCTURES, INSTANCE_LIST_AUTO_SEQUENCE);
        sc->map.signalsTicking = 1;
    }
    instanceListAdd(&sc->renderList, &signal->s.d, cgvSignalRender, CGV_RENDER_SIGNALS, INSTANCE_LIST_AUTO_SEQUENCE);
}

CGVSignal *cgvSignalNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, uint8_t bits) {
    return disposablePoolNewL<CGVSignal>(&cgvSignalPool, func, file, line, [&](CGVSignal *signal) { cgvSignalInit(signal, scene, x, y, bits); });
}

void cgvSignalRemove(CGVSignal *signal, bool upper) {
    uint32_t bits = (tileWord(&signal->s.scene->map, signal->s.x, signal->s.y) >> 8) & 0xFF;
    bits &= upper ? ~0x70u : ~0x07u;
    if (bits & 0x11) setSignalByte(signal, bits);
    else dispose(&signal->s.d);
}

void cgvSignalUpdate(CGVSignal *signal, bool upper, bool backTraversable) {
    uint32_t bits = (tileWord(&signal->s.scene->map, signal->s.x, signal->s.y) >> 8) & 0xFF;
    uint32_t shift = upper ? 4 : 0;
    if (!((bits >> shift) & 1)) {
        // An empty slot takes a new signal of the kind asked, facing the track's way.
        bits = (bits & ~(7u << shift)) | uint32_t(cgvSignalBits(false, backTraversable, false)) << shift;
        setSignalByte(signal, bits);
        return;
    }
    bool isBack = (bits >> shift) & 2;
    bits ^= (isBack == backTraversable ? 4u : 2u) << shift;
    setSignalByte(signal, bits);
}

void cgvSignalSet(CGVSignal *signal, bool upper, bool backTraversable, bool reversed) {
    uint32_t bits = (tileWord(&signal->s.scene->map, signal->s.x, signal->s.y) >> 8) & 0xFF;
    uint32_t shift = upper ? 4 : 0;
    bits = (bits & ~(7u << shift)) | uint32_t(cgvSignalBits(false, backTraversable, reversed)) << shift;
    setSignalByte(signal, bits);
}

CGVSignal *cgvSignalOn(const CGVScene *scene, int32_t x, int32_t y) {
    const CGVMap *map = &scene->map;
    if (!map->owners || x < 0 || y < 0 || x >= int32_t(map->width) || y >= int32_t(map->height)) return nullptr;
    CGVStructure *s = map->owners[y][x];
    return s && s->flags == CGV_TRAITS_SIGNAL ? reinterpret_cast<CGVSignal *>(s) : nullptr;
}

void cgvSignalLight(CGVSignal *signal, uint32_t steps) {
    signal->timer = steps;
    CGVMap *map = &signal->s.scene->map;
    if (steps == 0) {
        unlight(map, signal);
    } else if (!signal->litSlot) {
        pListAddV(&map->litSignals, 1, &signal);
        signal->litSlot = map->litSignals.count;
    }
}

void cgvSignalsStep(void *instance) {
    auto *map = static_cast<CGVMap *>(instance);
    PList *list = &map->litSignals;
    // Each timer runs on its own, so the order of the list does not matter.
    for (uint32_t i = 0; i < list->count;) {
        CGVSignal *signal = litOf(map)[i];
        if (signal->timer > 0 && --signal->timer > 0) i++;
        else unlight(map, signal);
    }
}

CGVStructure *cgvSignalRead(CGVScene *scene, InputStream *stream, CGVIndustry *) {
    uint32_t version = cgvIOReadU(stream);
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    uint32_t x = cgvIOReadU(stream), y = cgvIOReadU(stream);
    // Coordinates past 2^31 are off every map; keep them negative rather than wrap.
    int32_t sx = x > 0x7FFFFFFFu ? -1 : int32_t(x), sy = y > 0x7FFFFFFFu ? -1 : int32_t(y);
    CGVSignal *signal = cgvSignalNewL(__func__, VORN_SRC, __LINE__, scene, sx, sy, 255);
    TRY
        cgvSignalLight(signal, cgvIOReadU(stream));
    CATCH(EX_ANY)
        dispose(&signal->s.d);
        RETHROW();
    END_TRY
    return &signal->s;
}

#include "src/structures/Signal.kiv"
