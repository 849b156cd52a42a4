// STAND-INS for the parts of the game that do not exist yet (see StandIns.h).
#include "src/standin/StandIns.h"

#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/CGVIO.h"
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

// ---------------------------------------------------------------- configuration

void standinDefaultConf(CGVGameConf *conf) {
    std::memset(conf, 0, sizeof *conf);
    conf->seed = 1;
    conf->width = 64;
    conf->height = 64;
    conf->stigmaLimit = 5;
    conf->gameMode = CGV_MODE_NORMAL;
}

// ---------------------------------------------------------------- parts

void standinPartInit(StandinPart *part, const char *name) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &part->d, nullptr);
    part->d.name = name;
}

static void camPaint(Component *) {
    instanceListRun(&cgvScene->renderList);
    instanceListRun(&cgvScene->overlayList);
}

void standinCamInit(StandinCam *camera) {
    componentInit(&camera->c, nullptr, componentAtSelf, componentNoop, camPaint);
    camera->c.d.name = "Camera";
    camera->lookAt[0] = camera->lookAt[1] = camera->lookAt[2] = 0.0f;
}

void standinCamSave(StandinCam *camera, OutputStream *out) {
    sectionBegin(out, cgvTag("CAM0"));
    out->write(out, sizeof camera->lookAt, camera->lookAt);
}

void standinCamLoad(StandinCam *camera, InputStream *in) {
    sectionExpect(in, "Camera", cgvTag("CAM0"));
    inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, sizeof camera->lookAt, camera->lookAt);
}

void standinMapGenBitmap(const CGVGameConf *conf, uint8_t *bitmap) {
    std::memset(bitmap, 1, size_t(conf->width) * conf->height);
}

void standinMapInitHeights(StandinMap *map, uint16_t width, uint16_t height, const uint8_t *, uint64_t) {
    map->width = width;
    map->height = height;
    map->seaLevel = 4;
}

static void uninitMap(void *map) { lhMapUninit(static_cast<LHMap *>(map)); }
static void uninitList(void *list) { aListUninit(static_cast<AList *>(list)); }

// The industries, in ID order, so that the stock-holding industry comes first again.
enum : uint32_t { STANDIN_MAX_INDUSTRIES = 4096, STANDIN_MAX_MAP = 4096 };

void standinMapSave(StandinMap *map, OutputStream *out) {
    sectionBegin(out, cgvTag("TMAP"));
    cgvIOWriteU16(out, map->width);
    cgvIOWriteU16(out, map->height);
    cgvIOWriteU8(out, map->seaLevel);
    cgvIOWriteU(out, cgvScene->industryIDs.map.count);
    for (LHMapEntry *e = cgvScene->industryIDs.map.first; e; e = e->next) {
        auto *industry = static_cast<StandinIndustry *>(e->value.p);
        cgvStashWrite(industry->stock, out);
    }
    // No structures or trains yet: each index map holds only null at 0.
    LHMap structures, trains;
    lhMapInit(&structures, 1, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&trains, 1, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    TRY
        ExceptionFinalizer fin1, fin2;
        TRY_FINALIZER(&fin1, 0, &structures, uninitMap);
        TRY_FINALIZER(&fin2, 0, &trains, uninitMap);
        lhMapPut(&structures, nullptr, value64I(0));
        lhMapPut(&trains, nullptr, value64I(0));
        cgvEventLogSave(&cgvScene->eventLog, out, &structures, &trains);
    END_TRY_NO_CATCH
}

void standinMapLoad(StandinMap *map, InputStream *in) {
    sectionExpect(in, "Map", cgvTag("TMAP"));
    map->width = cgvIOReadU16(in);
    map->height = cgvIOReadU16(in);
    map->seaLevel = cgvIOReadU8(in);
    if (map->width == 0 || map->height == 0 || map->width > STANDIN_MAX_MAP || map->height > STANDIN_MAX_MAP)
        THROW(EX_BAD_DATA, "Invalid map size %ux%u", unsigned(map->width), unsigned(map->height));
    uint32_t count = cgvIOReadU(in);
    if (count > STANDIN_MAX_INDUSTRIES) THROW(EX_BAD_DATA, "Too many industries: %u", count);
    for (uint32_t i = 0; i < count; i++) {
        StandinIndustry *industry = standinIndustryNewL(__func__, VORN_SRC, __LINE__);
        cgvStashRead(industry->stock, in);
    }
    AList structures, trains;
    aListInit(&structures, 1);
    aListInit(&trains, 1);
    TRY
        ExceptionFinalizer fin1, fin2;
        TRY_FINALIZER(&fin1, 0, &structures, uninitList);
        TRY_FINALIZER(&fin2, 0, &trains, uninitList);
        aListAdd(&structures, value64P(nullptr));
        aListAdd(&trains, value64P(nullptr));
        cgvEventLogLoad(&cgvScene->eventLog, in, &structures, &trains);
    END_TRY_NO_CATCH
}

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

// ---------------------------------------------------------------- network

void standinNetInit(StandinNet *net) {
    std::memset(net, 0, sizeof *net);
    net->localCursor = 0x80008000u;
}

void standinNetDispose(StandinNet *) {}

// ---------------------------------------------------------------- menus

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
