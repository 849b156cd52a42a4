#pragma once
// What the world floor (the map, the sea, power, the path-failure marks, the vegetation)
// uses of the scene it belongs to, without the scene record above it: the scene's
// Disposable and callback lists, where its parts bind and register themselves, and the few
// values of the world they read. Each takes the scene the part keeps (map->scene,
// sea->scene, power->scene); defined with the scene record (src/Scene.cpp).
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/InstanceList.h"

struct CGVScene;

// The scene's Disposable, which its parts are bound to.
Disposable *sceneDisposable(CGVScene *scene);
// The per-step, world-render and screen-space overlay lists.
InstanceList *sceneStepList(CGVScene *scene);
InstanceList *sceneRenderList(CGVScene *scene);
InstanceList *sceneOverlayList(CGVScene *scene);
// The looping sounds that follow pause and resume.
Listeners *sceneAudioListeners(CGVScene *scene);
// Frames run since the scene was built (looks only: never simulation state).
uint64_t sceneFrameCount(const CGVScene *scene);
// Steps the cycle clock has run.
uint64_t sceneClockSteps(const CGVScene *scene);
// Whether the Train Core is placed.
bool sceneCorePlaced(const CGVScene *scene);
// The player's stock: the sixteen goods of the industry that holds it, indexed by
// CGVGoodIndex (null before the world has that industry).
int32_t *sceneStock(CGVScene *scene);
// Counts height steps of landscaping paid for (the game's landscaping total).
void sceneAddLandscaping(CGVScene *scene, uint32_t steps);
