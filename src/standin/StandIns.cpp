// STAND-INS for the parts of the game that do not exist yet (see StandIns.h).
#include "src/standin/StandIns.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/math/Color.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Main.h"
#include "src/Scene.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"

static const char VORN_SRC[] = "src/standin/StandIns";

// ---------------------------------------------------------------- map neighbours

bool standinMapRequiresTrainCore() { return false; }

void standinScenarioStateInit(StandinScenarioState *state) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &state->d, nullptr);
    state->d.name = "ScenarioState";
    state->scenario = 0;
}

void standinScenarioStateSave(StandinScenarioState *state, OutputStream *out) { cgvIOWriteU(out, state->scenario); }

void standinScenarioStateLoad(StandinScenarioState *state, InputStream *in) {
    uint32_t scenario = cgvIOReadU(in);
    if (scenario > 6) THROW(EX_BAD_DATA, "Invalid scenario %u", scenario);
    state->scenario = scenario;
}

void standinScenariosInit() {}
void standinScenariosDispose() {}
