// The wiring of the game: once cgvWireServices has run, every member of every hook and
// service table through which a lower module calls up into a higher one is filled. A member
// left empty does nothing where it is called, silently (the price tags once lost their strip
// so), which only a look at the whole table shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/EventLog.h"
#include "src/Paths.h"
#include "src/Particle.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/Wiring.h"
#include "src/cards/Hand.h"
#include "src/contracts/Contract.h"
#include "src/menus/TextInput.h"
#include "src/scenario/Scenario.h"
#include "src/structures/Structure.h"
#include "src/tiles/TileBuild.h"
#include "src/tool/ContractTools.h"
#include "src/tool/StructureBuild.h"
#include "src/tool/SystemTools.h"
#include "src/vehicles/Train.h"

namespace {

struct Table {
    const char *name;
    const void *address;
    size_t size;  // bytes: a whole number of function pointers
};

template <class T> Table table(const char *name, const T &t) { return Table{name, &t, sizeof t}; }

TEST(Wiring, EveryMemberOfEveryServiceTableIsFilled) {
    cgvWireServices();
    const Table tables[] = {
        table("cgvEventLogServices", cgvEventLogServices),
        table("cgvPaintServices", cgvPaintServices),
        table("cgvViewServices", cgvViewServices),
        table("cgvStructureCardServices", cgvStructureCardServices),
        table("cgvStructureWindowServices", cgvStructureWindowServices),
        table("cgvPathTrainHooks", cgvPathTrainHooks),
        table("cgvScenarioUIHooks", cgvScenarioUIHooks),
        table("contractToolsScenarioHooks", contractToolsScenarioHooks),
        table("cgvSystemMenuHooks", cgvSystemMenuHooks),
        table("structureBuildCardServices", structureBuildCardServices),
        table("sceneScreenServices", sceneScreenServices),
        table("contractUIHooks", contractUIHooks),
        table("cardsUIHooks", cardsUIHooks),
        table("trainCoreServices", trainCoreServices),
        table("trainUIHooks", trainUIHooks),
        table("cgvTileGroundHook", cgvTileGroundHook),
        table("cgvRefusalHooks", cgvRefusalHooks),
        table("cgvParticlePaintConnection", cgvParticlePaintConnection),
        table("cgvStructureFindDeclaration", cgvStructureFindDeclaration),
        table("textInputClipboardGet", textInputClipboardGet),
        table("sceneRender", sceneRender),
        table("sceneTextureReload", sceneTextureReload),
        table("trainLoadingStep", trainLoadingStep),
        // The scene record's game screen.
        table("sceneScreenHooks", sceneScreenHooks),
    };
    for (const Table &t : tables) {
        ASSERT_EQ(t.size % sizeof(void *), 0u) << t.name << " holds function pointers only";
        for (size_t k = 0; k < t.size / sizeof(void *); k++) {
            void *member = nullptr;
            std::memcpy(&member, static_cast<const char *>(t.address) + k * sizeof(void *), sizeof member);
            EXPECT_NE(member, nullptr) << t.name << ", member " << k;
        }
    }
}

// A program that builds a scene before it wires the game (or wires only half of it) stops at
// once with the reason, not in a call through an empty hook somewhere inside.
TEST(WiringDeathTest, ASceneBuiltBeforeTheWiringStopsNamingIt) {
    GTEST_FLAG_SET(death_test_style, "fast");
    cgvWireServices();
    EXPECT_DEATH(
        {
            sceneScreenHooks = CGVSceneScreenHooks{};
            sceneWorldInit0(&sceneRecords[1]);
        },
        "Uncaught: 0x10000 The game's hooks are empty: call cgvWireServices\\(\\) once before building a scene");
    EXPECT_DEATH(
        {
            cgvStructureFindDeclaration = nullptr;
            sceneWorldInit0(&sceneRecords[1]);
        },
        "call cgvWireServices\\(\\)");
}

}  // namespace
