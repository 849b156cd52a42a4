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

void standinPathsInit(StandinPaths *paths, CGVMap *) {
    paths->invalidations = 0;
    paths->lastX = paths->lastY = -1;
}

void standinPathsInvalidateTile(StandinPaths *paths, int32_t x, int32_t y) {
    paths->invalidations++;
    paths->lastX = x;
    paths->lastY = y;
}

uint32_t standinStructureTraits(const CGVStructure *) { return 0; }
const char *standinStructureReaderName(const CGVStructure *) { return "?"; }


void standinMapRenderBack(void *) {}
// Until the map's own rendering exists: the terrain as plain flat-shaded triangles in the
// map's shades, lit from the north-west, chunk by chunk where the view can see it.
static void groundVertex(const CGVMap *map, int32_t x, int32_t y) {
    glVertex3f(float(x), float(y), float(map->heights[y][x]) * 0.25f);
}

static void groundTriangle(const CGVMap *map, uint32_t shade, const int32_t (&p)[3][2]) {
    float v[3][3];
    for (int i = 0; i < 3; i++) {
        v[i][0] = float(p[i][0]);
        v[i][1] = float(p[i][1]);
        v[i][2] = float(map->heights[p[i][1]][p[i][0]]) * 0.25f;
    }
    float ax = v[1][0] - v[0][0], ay = v[1][1] - v[0][1], az = v[1][2] - v[0][2];
    float bx = v[2][0] - v[0][0], by = v[2][1] - v[0][1], bz = v[2][2] - v[0][2];
    float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (nz < 0) len = -len;
    float light = len != 0.0f ? (-0.45f * nx - 0.45f * ny + 0.77f * nz) / len : 1.0f;
    float l = 0.55f + 0.45f * (light < 0 ? 0 : light);
    glColor4f(argb2rf(shade) * l, argb2gf(shade) * l, argb2bf(shade) * l, 1.0f);
    for (int i = 0; i < 3; i++) groundVertex(map, p[i][0], p[i][1]);
}

void standinMapRender(void *instance) {
    auto *map = static_cast<CGVMap *>(instance);
    CGVView *view = cgvScene->currentView;
    if (!map->heights || !view) return;
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    for (uint32_t cy = 0; cy < map->chunkRows; cy++) {
        for (uint32_t cx = 0; cx < map->chunkCols; cx++) {
            if (!cgvViewChunkVisible(view, uint16_t(cx), uint16_t(cy))) continue;
            debugGLBetweenBeginEnd = 1;
            glBegin(GL_TRIANGLES);
            int32_t x1 = int32_t(cx * 16 + 16 < map->width ? cx * 16 + 16 : map->width);
            int32_t y1 = int32_t(cy * 16 + 16 < map->height ? cy * 16 + 16 : map->height);
            for (int32_t y = int32_t(cy * 16); y < y1; y++) {
                for (int32_t x = int32_t(cx * 16); x < x1; x++) {
                    TileCorners t;
                    t.x = int16_t(x);
                    t.y = int16_t(y);
                    cgvMapTileCorners(map, &t);
                    uint32_t lowest = t.nw < t.se ? t.nw : t.se;
                    uint32_t shade = map->shades[cgvMapHeightBand(map, uint8_t(lowest))];
                    if (lowest <= map->seaLevel) shade = 0xFF5A6E82u;
                    if (diagonalTable[t.slope] == 0) {
                        groundTriangle(map, shade, {{x, y}, {x + 1, y}, {x + 1, y + 1}});
                        groundTriangle(map, shade, {{x, y}, {x + 1, y + 1}, {x, y + 1}});
                    } else {
                        groundTriangle(map, shade, {{x, y}, {x + 1, y}, {x, y + 1}});
                        groundTriangle(map, shade, {{x + 1, y}, {x + 1, y + 1}, {x, y + 1}});
                    }
                }
            }
            glEnd();
            debugGLBetweenBeginEnd = 0;
        }
    }
    GL_CHECK();
}
void standinMapRenderFront(void *) {}
void standinMapPaint(void *) {}

bool standinMapRequiresDocks() { return false; }

uint32_t standinRailVehicleTypeCount() { return 0; }

void standinTrainRead(InputStream *) { THROW(EX_BAD_DATA, "Saved trains cannot be read by this version"); }

void standinPowerInit(StandinPower *power) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &power->d, nullptr);
    power->d.name = "Power";
    power->demand = power->generated = power->capacity = 0;
}

void standinPowerSave(StandinPower *power, OutputStream *out) {
    sectionBegin(out, cgvTag("POWR"));
    (void)power;
}

void standinPowerLoad(StandinPower *power, InputStream *in) {
    sectionExpect(in, "Power", cgvTag("POWR"));
    (void)power;
}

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
void standinCardsSave(OutputStream *out) {
    sectionBegin(out, cgvTag("CARD"));
    sectionBegin(out, cgvTag("BNUS"));
}
void standinCardsLoad(InputStream *in) {
    sectionExpect(in, "Cards", cgvTag("CARD"));
    sectionExpect(in, "Bonus cards", cgvTag("BNUS"));
}
void standinCardShopSave(OutputStream *out) { sectionBegin(out, cgvTag("SHOP")); }
void standinCardShopLoad(InputStream *in) { sectionExpect(in, "Card shop", cgvTag("SHOP")); }

void standinScenariosInit() {}
void standinScenariosDispose() {}

uint32_t standinExportContractsAccepted() { return 0; }


// ---------------------------------------------------------------- industries

StandinIndustry *standinIndustryNewL(const char *func, const char *file, int32_t line) {
    return disposableNewL<StandinIndustry>(func, file, line, [](StandinIndustry *industry) {
        disposableInitL("standinIndustryNewL", VORN_SRC, __LINE__, &industry->d, nullptr);
        industry->d.name = "Industry";
        std::memset(industry->stock, 0, sizeof industry->stock);
        industry->id = cgvIDMapAdd(&cgvScene->industryIDs, &industry->d);
        bindDisposal(&cgvScene->disposable, &industry->d);
    });
}

void standinIndustrySave(StandinIndustry *industry, OutputStream *out) { cgvStashWrite(industry->stock, out); }
void standinIndustryLoad(StandinIndustry *industry, InputStream *in) { cgvStashRead(industry->stock, in); }

// ---------------------------------------------------------------- network

void standinNetInit(StandinNet *net) {
    std::memset(net, 0, sizeof *net);
    net->local.cursorX = net->local.cursorY = -32768;
}

void standinNetDispose(StandinNet *) {}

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
