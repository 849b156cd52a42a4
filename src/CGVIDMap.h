#pragma once
// Object ID maps: every train, industry, structure, card and contract takes a 32-bit ID from
// its map in the scene when it is created. Game actions and network messages name objects
// only by these IDs; a lookup of an ID whose object is gone raises 0x400 naming the kind.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/LHMap.h"

struct CGVIDMap {
    uint32_t next;  // the ID the next object gets; 1 in a new scene
    LHMap map;      // ID (key, as a number) -> object
};

void cgvIDMapInit(CGVIDMap *idMap, uint32_t sizeArgument);
void cgvIDMapUninit(CGVIDMap *idMap);

// Gives the object the next free ID of the map and returns it. The counter never hands out
// 0 or 0xFFFFFFFF, and after it wraps it skips IDs that live objects still hold. A listener
// on the object (its other object is the scene that holds the map) removes the ID when the object is
// disposed; disposing the scene first drops that listener. Raises 0x1 "ID map is full" when
// every ID is taken, and what listenerAdd raises (the map is then left as it was). world is
// the Disposable of the scene that holds the map: the listener's other end.
uint32_t cgvIDMapAdd(CGVIDMap *idMap, Disposable *object, Disposable *world);
// The object of the ID, or null.
void *cgvIDMapGet(const CGVIDMap *idMap, uint32_t id);
// The listener callback that removes an ID (key->data the map, key->extra1 the ID).
void cgvIDMapOnDispose(Listener *key, void *subject, int arg);

// Raises 0x400 with the ID as value at the named lookup (its source file and line); used by
// the lookups below.
[[noreturn]] void cgvIDMapMissing(const char *lookup, const char *file, int32_t line, uint32_t id,
                                  const char *message);

struct CGVScene;
// The lookups of the game actions, on the scene's maps (defined with the scene record,
// src/Scene.cpp).
void *cgvTrainByID(const CGVScene *scene, uint32_t id);
void *cgvIndustryByID(const CGVScene *scene, uint32_t id);
void *cgvStructureByID(const CGVScene *scene, uint32_t id);
void *cgvCardByID(const CGVScene *scene, uint32_t id);
void *cgvContractByID(const CGVScene *scene, uint32_t id);
