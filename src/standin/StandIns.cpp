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

// Every placeholder section: its tag, then the version 0.
static void sectionBegin(OutputStream *out, uint32_t tag) {
    cgvIOWriteU(out, tag);
    cgvIOWriteU(out, 0);
}

static void sectionExpect(InputStream *in, const char *what, uint32_t tag) {
    cgvIOExpectU(in, what, tag);
    uint32_t version = cgvIOReadU(in);
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported %s version %u", what, version);
}

// ---------------------------------------------------------------- parts

void standinPartInit(StandinPart *part, const char *name) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &part->d, nullptr);
    part->d.name = name;
}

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

void standinRcsInit(StandinRailSettings *settings) { settings->mode = 0; }
void standinRcsSave(StandinRailSettings *settings, OutputStream *out) { cgvIOWriteU(out, settings->mode); }
void standinRcsLoad(StandinRailSettings *settings, InputStream *in) {
    uint32_t mode = cgvIOReadU(in);
    if (mode > 12) THROW(EX_BAD_DATA, "Invalid rail construction mode %u", mode);
    settings->mode = mode;
}

void standinContractsSave(OutputStream *out) { sectionBegin(out, cgvTag("CNTR")); }
void standinContractsLoad(InputStream *in) { sectionExpect(in, "Contracts", cgvTag("CNTR")); }
void standinContractActivate(const char *, uint32_t) {}
uint32_t standinFinalCycle() { return 0; }

void standinScenariosInit() {}
void standinScenariosDispose() {}

uint32_t standinExportContractsAccepted() { return 0; }
uint8_t standinFreeExport;
uint32_t standinExportedGoods;

// ---------------------------------------------------------------- menus

void *standinTextFocus;

static Disposable standinMenu;

static void menuRun(void *) {
    int w, h;
    glfwGetWindowSize(&w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    cgvPresentFrame();
}

void standinMenuStart() {
    disposableInitL(__func__, VORN_SRC, __LINE__, &standinMenu, nullptr);
    standinMenu.name = "Menu";
    cgvSetLoop(&standinMenu, menuRun, nullptr, nullptr);
}
