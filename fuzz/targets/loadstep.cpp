// A game that loads must step, save and load again: the bytes are read as a saved game (the
// whole container); one that loads runs a few hundred steps, is saved, and that save is
// loaded into a fresh scene. A step that raises, the second load refusing the game's own
// save, or the reloaded game hashing other than the one that saved it is a finding: the
// first loader let through a state that the game cannot carry on from.
#include <cstdio>
#include <vector>

#include "src/StateHash.h"
#include "src/SceneScreen.h"
#include "fuzz/FuzzKit.h"
#include "testkit/WorldKit.h"

namespace {

constexpr uint32_t STEPS = 300;

std::vector<uint8_t> saveBytes() {
    return fuzzkit::written([](OutputStream *out) { sceneSave(cgvScene, out); });
}

[[noreturn]] void finding(const char *what, const char *detail) { fuzzkit::finding("loadstep", what, detail); }

using fuzzkit::lastMessage;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    worldkit::screenReady();
    sceneInit0();
    InputStream in = memoryInputStream(size, data);
    bool loaded = false;
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        sceneLoad(cgvScene, &in);
        loaded = true;
    });
    if (!loaded) {
        dispose(&cgvScene->disposable);
        return 0;
    }
    TRY
        for (uint32_t i = 0; i < STEPS; i++) sceneStep(cgvScene);
    CATCH(EX_ANY)
        finding("a loaded game failed to step", lastMessage());
    END_TRY
    const uint64_t hash = cgvStateHash(cgvScene);
    std::vector<uint8_t> bytes = saveBytes();
    dispose(&cgvScene->disposable);

    sceneInit0();
    InputStream again = memoryInputStream(bytes.size(), bytes.data());
    TRY
        sceneLoad(cgvScene, &again);
    CATCH(EX_ANY)
        finding("the game's own save failed to load", lastMessage());
    END_TRY
    if (cgvStateHash(cgvScene) != hash) finding("the reloaded game hashes differently", nullptr);
    dispose(&cgvScene->disposable);
    return 0;
}
