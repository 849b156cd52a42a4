// The one place where the game's modules are joined (see src/Wiring.h).
#include "src/Wiring.h"

#include "Vorn/src/Audio.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/ErrorMessages.h"
#include "src/EventLog.h"
#include "src/Particle.h"
#include "src/Scene.h"
#include "src/structures/Structure.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainUI.h"

static void showError(const char *text) { cgvErrorMessage("%s", text); }

void cgvWireWorld() { trainInstallHooks(); }

void cgvWireUI() {
    cgvTrainUIInstall();
    cgvStructureUIInstall();
    cgvEventLogServices.playSound = soundPlay;
    cgvEventLogServices.lookAt = sceneLookAt;
    cgvEventLogServices.errorMessage = showError;
    cgvNetActionPopup = showError;
    cgvParticlePaintConnection = cgvPaintConnection4;
    cgvSceneScreenServices.railToolbar = cgvRailConstructionBuildToolbar;
}

void cgvWireServices() {
    cgvWireWorld();
    cgvWireUI();
}
