// The save container: a scene built as every load builds it, then the bytes read into it.
// The first byte chooses the whole container (0, and every byte beyond the table) or one
// section reader on its own: a new section's reader is fuzzed by adding its line at the end
// of SECTIONS.
#include "src/Achievements.h"
#include "src/MapIO.h"
#include "src/Power.h"
#include "src/Views.h"
#include "src/gui/Component.h"
#include "src/gui/Label.h"
#include "fuzz/FuzzKit.h"
#include "testkit/WorldKit.h"
#include "src/SceneScreen.h"

namespace {

struct Section {
    const char *name;
    void (*read)(InputStream *in);
};

const Section SECTIONS[] = {
    {"container", [](InputStream *in) { sceneLoad(cgvScene, in); }},
    {"rail settings", [](InputStream *in) { rcsLoad(&cgvScene->screen->railSettings, in); }},
    {"POWR", [](InputStream *in) { cgvPowerLoad(&cgvScene->power, in); }},
    {"CAM0", [](InputStream *in) { cgvCamLoad(&cgvScene->screen->camera, in); }},
    {"TMAP", [](InputStream *in) { cgvMapLoad(&cgvScene->map, in); }},
    {"CNTR", [](InputStream *in) { contractsLoad(&cgvScene->contracts, in); }},
    {"CARD", [](InputStream *in) { cardsLoad(&cgvScene->cards, in); }},
    {"SHOP", [](InputStream *in) { cardShopLoad(&cgvScene->cardShop, in); }},
    {"scenario state", [](InputStream *in) { cgvScenarioStateLoad(&cgvScene->scenarioState, in); }},
    {"achievements", [](InputStream *in) { cgvAchievementsRead(&cgvScene->gameAchievements, in); }},
};
const size_t SECTION_COUNT = sizeof SECTIONS / sizeof SECTIONS[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    worldkit::screenReady();
    if (size < 1) return 0;
    const Section &section = SECTIONS[data[0] < SECTION_COUNT ? data[0] : 0];
    sceneInit0();
    InputStream in = memoryInputStream(size - 1, data + 1);
    bool loaded = false;
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        section.read(&in);
        loaded = true;
    });
    // What the first frame shows of a loaded game: the status bar's texts.
    if (loaded) {
        Component *root = &cgvScene->screen->guiRoot.c;
        for (const char *name : {"CycleCounter", "CycleTimer"}) {
            auto *label = reinterpret_cast<Label *>(root->find(root, componentHasName, name));
            if (label) vsGet(label->text);
        }
    }
    dispose(&cgvScene->disposable);
    return 0;
}
