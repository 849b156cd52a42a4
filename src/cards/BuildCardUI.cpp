// The build cards' side on the screen: playing a build card makes its structure kind's
// placement tool current; the restrictions windows of the build cards (the dam's marks the
// dam sites in its test placement).
#include "src/cards/BuildCards.h"

#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/cards/CardFunctions.h"
#include "src/gui/Button.h"
#include "src/gui/Window.h"
#include "src/structures/Dam.h"
#include "src/tool/CardTools.h"
#include "src/tool/StructureBuild.h"

void buildCardActivate(CardInstance *instance, Component *) {
    const CGVBuildDescriptor *desc = cardBuildDescriptor(instance->card);
    if (!desc) return;
    StructureBuildTool *tool = structureBuildToolNew(instance->card->name, desc, instance);
    cardSetActive(instance, structureBuildToolDisposable(tool));
}

static void damTestToggle(Button *b) {
    structureBuildTestToggle(b);
    if (StructureBuildTool *test = structureBuildTestTool()) damGenPreview(structureBuildToolScene(test), structureBuildToolDisposable(test));
}

void damCardActivate(CardInstance *instance, Component *component) {
    buildCardActivate(instance, component);
    damGenPreview(instance->scene, instance->scene->screen->currentTool);
}

Window *buildCardRestrictionWindowNew(const Card *card) { return structureBuildRestrictionWindowNew(card); }

Window *damRestrictionWindowNew(const Card *card) {
    Window *w = structureBuildRestrictionWindowNew(card);
    Component *c = w->c.find(&w->c, componentHasName, "TestPlacement");
    if (c) reinterpret_cast<ToggleButton *>(c)->action = damTestToggle;
    return w;
}
