// The one place where the game's modules are joined (see src/Wiring.h).
#include "src/Wiring.h"

#include <algorithm>
#include <iterator>

#include "Vorn/src/Audio.h"
#include "Vorn/src/tk/Clipboard.h"
#include "src/CGVId.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/ErrorMessages.h"
#include "src/EventLog.h"
#include "src/Particle.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/SceneScreen.h"
#include "src/cards/BuildCards.h"
#include "src/tool/StructureBuild.h"
#include "src/menus/Menus.h"
#include "src/menus/TextInput.h"
#include "src/res/ResourceLoaders.h"
#include "src/tool/ContractTools.h"
#include "src/tool/CoreTools.h"
#include "src/tool/IndustryView.h"
#include "src/tool/PowerTools.h"
#include "src/tool/DisplayTools.h"
#include "src/tool/AllTrains.h"
#include "src/tool/EventLogTools.h"
#include "src/tool/Landscaping.h"
#include "src/tool/StorageTools.h"
#include "src/structures/Structure.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"
#include "src/tool/SystemTools.h"
#include "src/tool/RailConstruction.h"
#include "src/structures/Port.h"
#include "src/structures/Town.h"
#include "src/structures/TrainStation.h"
#include "src/tool/ScenarioTools.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TurntableWindow.h"
#include "src/vehicles/TrainUI.h"

// The text goes in as the argument to "%s", so a message holding % signs is printed as it stands.
static void showError(const char *text) { cgvErrorMessage("%s", text); }

// Hooks the world needs without any screen; cgvWireServices runs this before cgvWireUI.
void cgvWireWorld() {
    trainInstallHooks();
    trainLoadingStep = trainLoadingStepRun;
    cgvStructureFindDeclaration = cgvGetDeclaration;
    cgvStructureCardServices.handFull = cardHandFull;
    // Adapts the structures' untyped card pointer to cardAppend, passing false as its last
    // argument.
    cgvStructureCardServices.handAppend = [](CGVScene *scene, const void *card) {
        cardAppend(scene, static_cast<const Card *>(card), false);
    };
}

void cgvWireUI() {
    // Hooks only the game screen calls: rendering, texture reload, the text inputs' clipboard,
    // then each UI module's install.
    sceneRender = sceneRenderGL;
    sceneTextureReload = textureReload;
    textInputClipboardGet = vornClipboardTextGet;
    trainUIInstall();
    cgvStructureUIInstall();
    contractToolsInstall();
    cardToolsInstall();
    scenarioToolsInstall();
    cgvEventLogServices.playSound = soundPlay;
    cgvEventLogServices.lookAt = sceneLookAt;
    cgvEventLogServices.show = cgvEventLogShow;
    cgvEventLogServices.structureRect = eventLogStructureRect;
    cgvEventLogServices.mapHeightAt = eventLogMapHeightAt;
    // The toolbar's groups, in the order of CGVToolbarGroup.
    void (*const toolbar[CGV_TOOLBAR_GROUPS])(Bar *) = {
        cgvSystemBuildToolbar, cgvStorageBuildToolbar, cgvCoreToolsBuildToolbar, cgvAllTrainsBuildToolbar,
        cgvPowerBuildToolbar, cgvPortBuildToolbar, cgvTownBuildToolbar, cgvRailConstructionBuildToolbar,
        cgvLandscapingBuildToolbar, cgvCardsBuildToolbar, cgvCardShopBuildToolbar, cgvContractsBuildToolbar,
        cgvEventLogBuildToolbar, cgvDisplayBuildToolbar};
    // Copies exactly CGV_TOOLBAR_GROUPS entries, the array's size, into
    // sceneScreenServices.buildToolbar, in the order of the list above.
    std::copy(std::begin(toolbar), std::end(toolbar), sceneScreenServices.buildToolbar);
    sceneScreenServices.systemDialogOpen = cgvSystemToolsDialogOpen;
    sceneScreenServices.showMenus = menusReturnFromGame;
    sceneScreenServices.showScoreScreen = scoreScreenInit;
    cgvSystemMenuHooks.overlay = menusOverlayPage;
    // Refusals pop up through the error message box by way of showError.
    cgvRefusalHooks.popup = showError;
    cgvParticlePaintConnection = cgvPaintConnection4;
    cgvPaintServices.priceTagBG = cgvPaintPriceTagBG;
    // The build tool reaches cards only through these three functions from BuildCards.cpp, each
    // taking the card instance as a void pointer.
    structureBuildCardServices.descriptor = buildCardInstanceDescriptor;
    structureBuildCardServices.name = buildCardInstanceName;
    structureBuildCardServices.id = buildCardInstanceID;
    cgvStructureWindowServices.industryWindow = cgvIndustryWindowCreate;
    cgvStructureWindowServices.turntableWindow = ttWindowCreate;
    cgvStructureWindowServices.coreWindow = cgvCoreToolsShowWindow;
    // The scene record's game screen; the structures' effects on the screen.
    sceneScreenInstall();
    cgvStructureWindowServices.corePlaced = sceneScreenCorePlaced;
    cgvStructureWindowServices.connectEffect = tsConnectEffect;
}

// The world's hooks go in before the UI's.
void cgvWireServices() {
    cgvWireWorld();
    cgvWireUI();
}
