// The scene record: building an empty world or game screen, new games, releasing it.
#include "src/Scene.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVArt.h"
#include "src/MapGen.h"
#include "src/StepOrder.h"
#include "src/structures/Port.h"
#include "src/structures/Town.h"

static const char VORN_SRC[] = "src/Scene";

// The two scene records; the running game is one of them (src/SceneRun).
CGVScene sceneRecords[2];
CGVSceneScreenHooks sceneScreenHooks;

void sceneDispose(Disposable *d) {
    auto *scene = reinterpret_cast<CGVScene *>(d);
    cgvNetDispose(&scene->net);
    cgvIDMapUninit(&scene->trainIDs);
    cgvIDMapUninit(&scene->industryIDs);
    cgvIDMapUninit(&scene->structureIDs);
    cgvIDMapUninit(&scene->cardIDs);
    cgvIDMapUninit(&scene->contractIDs);
    sceneScreenHooks.recordRelease(scene);
    lhMapUninit(&scene->stationNames);
    bitSetUninit(&scene->gameAchievements);
}

static void initList(CGVScene *s, InstanceList *list, uint32_t capacity) {
    instanceListInit(list, capacity);
    bindDisposal(&s->disposable, &list->disposable);
}

static void bindPart(CGVScene *s, Disposable *d) { bindDisposal(&s->disposable, d); }

// The scene record's parts; the game screen's (its GUI tree, the event log's ticker in the
// status bar, the music) only when screen is set. The camera's record is a world part: a
// save holds its look-at point.
void sceneRecordInit(CGVScene *s, bool screen) {
    // The scene record calls up into the game screen and the world's modules through their
    // hooks, which every program fills once at start; without them the first call would jump
    // to nowhere.
    if (!sceneScreenHooks.recordAttach || !cgvStructureFindDeclaration)
        THROW(EX_PROGRAMMING, "The game's hooks are empty: call cgvWireServices() once before building a scene");
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    sceneScreenHooks.recordAttach(s);
    disposableInitL(__func__, VORN_SRC, __LINE__, &s->disposable, sceneDispose);
    s->disposable.name = "Scene";
    s->hasScreen = screen ? 1 : 0;
    // From here on a failure disposes the half-built record, which releases what sceneDispose
    // knows; the maps are set up before anything can fail.
    cgvIDMapInit(&s->trainIDs, 63);
    cgvIDMapInit(&s->industryIDs, 31);
    cgvIDMapInit(&s->structureIDs, 127);
    cgvIDMapInit(&s->cardIDs, 15);
    cgvIDMapInit(&s->contractIDs, 31);
    lhMapInit(&s->stationNames, 1023, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_REF);
    bitSetInit(&s->gameAchievements, 1);
    sceneNetInit(s);
    TRY
        initList(s, &s->stepList, 256);
        initList(s, &s->renderList, 256);
        initList(s, &s->cycleList, 16);
        listenersInit(&s->audioListeners, &s->disposable);
        initList(s, &s->toolInputList, 16);
        initList(s, &s->overlayList, 16);

        // The game screen's GUI tree and the camera.
        sceneScreenHooks.recordInit(s, screen);

        // The game parts.
        cardsInit(&s->cards, s);
        bindPart(s, &s->cards.d);
        contractsInit(&s->contracts, s);
        bindPart(s, &s->contracts.d);
        cardShopInit(&s->cardShop, s);
        bindPart(s, &s->cardShop.d);
        cgvPowerInit(&s->power, s);
        bindPart(s, &s->power.d);
        cgvEventLogInit(&s->eventLog);
        bindPart(s, &s->eventLog.d);
        // The log's ticker, the error popup, the music, the rail tool's settings.
        sceneScreenHooks.recordFinish(s, screen);
        cgvScenarioStateInit(&s->scenarioState, s);
        bindPart(s, &s->scenarioState.d);

        s->state.peakLoadingSpeed = 1000;
        s->clock.nextCycleLength = CGV_CYCLE_STEPS;
        s->clock.cycleLength = 1;
        s->state.cardSlots = 3;
        s->state.stationRange = 2;
        s->state.industryDistance = 8;
        s->state.stigmaLimit = 5;
    CATCH(EX_ANY)
        dispose(&s->disposable);
        RETHROW();
    END_TRY
}

void sceneWorldInit0(CGVScene *scene) { sceneRecordInit(scene, false); }

static void freeBlock(void *block) { OFREE(block); }

// One dock where the configuration places it: a placement that fails names the dock and its
// place, caused by the placement's own reason.
static void spawnDockFixed(CGVScene *s, int32_t x, int32_t y, uint32_t direction, uint8_t importDock) {
    TRY
        portSpawnFixed(s, x, y, direction, importDock);
    CATCH(EX_ILLEGAL)
        exceptionThrow(__func__, VORN_SRC, __LINE__, true, EX_ILLEGAL, 0, "Failed to spawn %s dock at %i, %i, %i",
                       importDock ? "import" : "export", x, y, int32_t(direction));
    END_TRY
}

void sceneWorldBuild(CGVScene *s, const CGVGameConf *conf, const uint8_t *bitmap, bool screen) {
    sceneRecordInit(s, screen);
    uint64_t seed = conf->seed;
    TRY
        s->coreIndustry = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s);
        std::memcpy(s->coreIndustry->stock, conf->startResources, sizeof s->coreIndustry->stock);
        s->state.cycleTimerDisabled = conf->cycleTimerOff ? 1 : 0;
        s->state.sandboxRules = conf->actionsWhilePaused ? 1 : 0;
        contractsBegin(&s->contracts, conf);
        cardShopBegin(&s->cardShop, conf);
        cgvPowerBegin(&s->power, seed + CGV_SEED_POWER);
        cardsBegin(&s->cards, seed + CGV_SEED_CARDS);
        s->cards.midCycleBonus = conf->midCycleCards ? 1 : 0;
        cgvMapInitHeights(&s->map, s, conf->width, conf->height, bitmap, seed + CGV_SEED_MAP);
        if (conf->fixedPlacement) {
            spawnDockFixed(s, conf->exportDockX, conf->exportDockY, conf->exportDockDir, 0);
            spawnDockFixed(s, conf->importDockX, conf->importDockY, conf->importDockDir, 1);
        } else {
            portSpawn(s, seed + CGV_SEED_PORT);
        }
        if (conf->fixedPlacement) {
            TRY
                townHallSpawnFixed(s, conf->townHallX, conf->townHallY, seed + CGV_SEED_TOWN_HALL);
            CATCH(EX_ILLEGAL)
                exceptionThrow(__func__, VORN_SRC, __LINE__, true, EX_ILLEGAL, 0, "Failed to spawn town hall at %i, %i",
                               int32_t(conf->townHallX), int32_t(conf->townHallY));
            END_TRY
        } else {
            townHallSpawn(s, seed + CGV_SEED_TOWN_HALL);
        }
        for (uint32_t i = 0; i < DEPOSIT_TYPE_COUNT; i++)
            mapGenDeposits(&s->map.deposits, s->map.owners, s->map.width, s->map.height, seed + CGV_SEED_DEPOSITS + i,
                           conf->deposits[i][0], uint32_t(conf->deposits[i][0]) + conf->deposits[i][1],
                           s->state.industryDistance, i);
        s->state.reputation = int32_t(conf->reputation);
        s->state.reputationTotal = conf->reputation;
        s->state.stigmaLimit = conf->gameOverOnStigma ? conf->maxStigma : 0;
        s->state.gameMode = conf->gameMode;
        cardsDealLoadout(s, conf->anyIndustryCards != 0, conf->resourceAid != 0);
        contractBeginCommitments(s, conf);
        if (screen && !conf->noStartWindows) {
            contractUIHooks.showContracts(s);
            if (conf->resourceAid) cardsShowBonus(s);
        }
        sceneScreenHooks.lookAt(s, float(s->map.width) * 0.5f, float(s->map.height) * 0.5f, 0.0f);
    CATCH(EX_ILLEGAL)
        uint32_t type = exceptionCurrent()->type;
        dispose(&s->disposable);
        exceptionThrow(__func__, VORN_SRC, __LINE__, true, type, 0, "Could not start game with these settings");
    END_TRY
}

void sceneWorldInitExt0(CGVScene *scene, const CGVGameConf *conf, const uint8_t *bitmap) {
    sceneWorldBuild(scene, conf, bitmap, false);
}

// Checks the configuration, generates its height bitmap and builds the world from it.
void sceneWorldNew(CGVScene *s, const CGVGameConf *conf, bool screen) {
    cgvGameConfValidate(conf);
    TRY
        size_t size = size_t(conf->width) * conf->height;
        uint8_t *bitmap = static_cast<uint8_t *>(omalloc(__func__, VORN_SRC, __LINE__, size ? size : 1));
        if (!bitmap) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, bitmap, freeBlock);
        mapGenBitmap(bitmap, conf);
        mapGenDistance(bitmap, conf->width, conf->height);
        sceneWorldBuild(s, conf, bitmap, screen);
    END_TRY_NO_CATCH
}

void sceneWorldInit(CGVScene *scene, const CGVGameConf *conf) { sceneWorldNew(scene, conf, false); }

void sceneAwardAchievement(CGVScene *s, int32_t achievement) {
    bitSetSet(&s->gameAchievements, uint32_t(achievement), true);
    if (cgvAchievementAward(s->state.gameMode == CGV_MODE_CHALLENGE, achievement, 1))
        sceneLog(s, CGVEVQ_ACHIEVEMENT, "Earned achievement: %s", kivAttr_CGVAchievement(achievement)->title);
}


// ---------------------------------------------------------------- what the world floor reads

Disposable *sceneDisposable(CGVScene *scene) { return &scene->disposable; }
InstanceList *sceneStepList(CGVScene *scene) { return &scene->stepList; }
InstanceList *sceneRenderList(CGVScene *scene) { return &scene->renderList; }
InstanceList *sceneOverlayList(CGVScene *scene) { return &scene->overlayList; }
Listeners *sceneAudioListeners(CGVScene *scene) { return &scene->audioListeners; }
uint64_t sceneFrameCount(const CGVScene *scene) { return scene->frame; }
uint64_t sceneClockSteps(const CGVScene *scene) { return scene->clock.steps; }
bool sceneCorePlaced(const CGVScene *scene) { return scene->coreStructure != nullptr; }
int32_t *sceneStock(CGVScene *scene) { return scene->coreIndustry ? scene->coreIndustry->stock : nullptr; }
void sceneAddLandscaping(CGVScene *scene, uint32_t steps) { scene->state.landscapingTotal += steps; }

// ---------------------------------------------------------------- lookups by ID

#define CGV_ID_LOOKUP(name, member, message)                                         \
    void *name(const CGVScene *scene, uint32_t id) {                                 \
        void *object = cgvIDMapGet(&scene->member, id);                              \
        if (!object) cgvIDMapMissing(#name, VORN_SRC, __LINE__, id, message);        \
        return object;                                                               \
    }

CGV_ID_LOOKUP(cgvTrainByID, trainIDs, "The train no longer exists.")
CGV_ID_LOOKUP(cgvIndustryByID, industryIDs, "The industry no longer exists.")
CGV_ID_LOOKUP(cgvStructureByID, structureIDs, "The structure no longer exists.")
CGV_ID_LOOKUP(cgvCardByID, cardIDs, "The card no longer exists.")
CGV_ID_LOOKUP(cgvContractByID, contractIDs, "The contract no longer exists.")
