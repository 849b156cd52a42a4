// The one place where the game's modules are joined (see src/Wiring.h).
#include "src/Wiring.h"

#include "Vorn/src/Audio.h"
#include "src/EventLog.h"
#include "src/Scene.h"
#include "src/structures/Structure.h"
#include "src/tool/CardTools.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainUI.h"

void cgvWireWorld() {
    trainInstallHooks();
    cgvStructureCardServices.handFull = cardHandFull;
    cgvStructureCardServices.handAppend = [](const void *card) { cardAppend(static_cast<const Card *>(card), false); };
}

void cgvWireUI() {
    cgvTrainUIInstall();
    cgvStructureUIInstall();
    cgvEventLogServices.playSound = soundPlay;
    cgvEventLogServices.lookAt = sceneLookAt;
}

void cgvWireServices() {
    cgvWireWorld();
    cgvWireUI();
}
