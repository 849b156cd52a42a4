// Object ID maps of the scene.
#include "src/CGVIDMap.h"

#include "Vorn/src/Exception.h"

static const char VORN_SRC[] = "src/CGVIDMap";

static inline const void *idKey(uint32_t id) { return reinterpret_cast<const void *>(uintptr_t(id)); }

void cgvIDMapInit(CGVIDMap *idMap, uint32_t sizeArgument) {
    idMap->next = 1;
    lhMapInit(&idMap->map, sizeArgument, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
}

void cgvIDMapUninit(CGVIDMap *idMap) { lhMapUninit(&idMap->map); }

// The ID that follows id: 0xFFFFFFFF and 0 are never handed out.
static inline uint32_t idAfter(uint32_t id) { return (id == 0xFFFFFFFEu || id == 0xFFFFFFFFu) ? id + 3u : id + 1u; }

uint32_t cgvIDMapAdd(CGVIDMap *idMap, Disposable *object, Disposable *world) {
    // 0xFFFFFFFE usable IDs; a full map would never find a free one.
    if (idMap->map.count >= 0xFFFFFFFEu) THROW(EX_ILLEGAL, "ID map is full");
    uint32_t id = idMap->next;
    if (id == 0 || id == 0xFFFFFFFFu) id = 1;  // a corrupt counter restarts at the first ID
    // Only after the counter has wrapped can an ID still be held by a live object. The search
    // that finds an ID free makes its entry.
    int created = 0;
    LHMapEntry *entry = lhMapValidateEntry(&idMap->map, &created, idKey(id));
    while (!created) {
        id = idAfter(id);
        entry = lhMapValidateEntry(&idMap->map, &created, idKey(id));
    }
    lhMapSetValue(&idMap->map, entry, value64P(object));
    Listener key{};
    key.other = world;
    key.callback = cgvIDMapOnDispose;
    key.data = idMap;
    key.extra1 = id;
    TRY
        listenerAdd(&object->listeners, key);
    CATCH(EX_ANY)
        lhMapRemove(&idMap->map, idKey(id));
        RETHROW();
    END_TRY
    idMap->next = idAfter(id);
    return id;
}

void *cgvIDMapGet(const CGVIDMap *idMap, uint32_t id) {
    LHMapEntry *e = lhMapGetEntry(&idMap->map, idKey(id));
    return e ? e->value.p : nullptr;
}

void cgvIDMapOnDispose(Listener *key, void *, int) {
    auto *idMap = static_cast<CGVIDMap *>(key->data);
    lhMapRemove(&idMap->map, idKey(key->extra1));
}

void cgvIDMapMissing(const char *lookup, const char *file, int32_t line, uint32_t id, const char *message) {
    exceptionThrow(lookup, file, line, false, EX_NOT_FOUND, int32_t(id), "%s", message);
}
