// The one place where the game's modules are joined (see src/Wiring.h).
#include "src/Wiring.h"

#include "Vorn/src/Audio.h"
#include "src/EventLog.h"
#include "src/Scene.h"
#include "src/tool/ContractTools.h"
#include "src/structures/Structure.h"
#include "src/tool/SystemTools.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainUI.h"

void cgvWireWorld() { trainInstallHooks(); }

void cgvWireUI() {
    cgvTrainUIInstall();
    cgvStructureUIInstall();
    contractToolsInstall();
    cgvEventLogServices.playSound = soundPlay;
    cgvEventLogServices.lookAt = sceneLookAt;
    cgvSceneScreenServices.buildToolbar[CGV_TOOLBAR_SYSTEM] = cgvSystemBuildToolbar;
    cgvSceneScreenServices.buildToolbar[CGV_TOOLBAR_CONTRACTS] = cgvContractsBuildToolbar;
    cgvSceneScreenServices.systemDialogOpen = cgvSystemToolsDialogOpen;
}

void cgvWireServices() {
    cgvWireWorld();
    cgvWireUI();
}
