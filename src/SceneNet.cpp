// The scene as the network session's world: its loop counter, its actions, its save image
// and the parts of its state that peers compare.
#include <cstdio>

#include "src/CGVNet.h"
#include "src/EventLog.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"

namespace {

CGVScene *sceneOf(void *context) { return static_cast<CGVScene *>(context); }

// The loop count is the scene's frame counter, which the frame loop raises once per frame, even
// while the game is paused and takes no step.
uint64_t loopCount(void *context) { return sceneOf(context)->frame; }

void runAction(void *context, CGVNet *, CGVNetMessage *message) { cgvNetActionRun(sceneOf(context), message); }

void save(void *context, OutputStream *out) { sceneSave(sceneOf(context), out); }

// sceneStart works on cgvScene, not on the context, so the loaded scene must be the running one
// for its loop to start.
void load(void *context, InputStream *in) {
    sceneLoad(sceneOf(context), in);
    sceneStart();
}

uint64_t syncHash(void *context, uint32_t kind, uint32_t chunk) {
    return cgvStateHashPart(sceneOf(context), kind, chunk);
}

uint32_t syncChunks(void *context) { return cgvStateHashChunks(&sceneOf(context)->map); }

// The text goes in as an argument to "%s", so any percent signs in it are printed as they are.
void log(void *context, uint32_t quality, const char *text) {
    cgvEventLog(&sceneOf(context)->eventLog, quality, 0, nullptr, "%s", text);
}

void mapSize(void *context, uint32_t *width, uint32_t *height) {
    *width = sceneOf(context)->map.width;
    *height = sceneOf(context)->map.height;
}

}  // namespace

void sceneNetInit(CGVScene *scene) {
    // Every callback gets the scene back as its context through sceneOf; the environment is filled
    // in before cgvNetInit runs.
    scene->net.env = CGVNetEnv{scene, loopCount, runAction, save, load, syncHash, syncChunks, log, mapSize};
    cgvNetInit(&scene->net);
}
