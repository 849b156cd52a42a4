// The scene record: building an empty world or game screen, new games, releasing it.
#include "src/Scene.h"
#include "src/SceneScreen.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/CGVArt.h"
#include "src/CGVPaint.h"
#include "src/Main.h"
#include "src/MapGen.h"
#include "src/StepOrder.h"
#include "src/structures/Port.h"
#include "src/structures/Town.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"

static const char VORN_SRC[] = "src/Scene";

// The two scene records; the running game is one of them (src/SceneRun).
CGVScene sceneRecords[2];
// Their game screens, paired with them: sceneRecords[i].screen is &screenRecords[i].
static CGVSceneScreen screenRecords[2];

void sceneDispose(Disposable *d) {
    auto *scene = reinterpret_cast<CGVScene *>(d);
    cgvNetDispose(&scene->net);
    cgvIDMapUninit(&scene->trainIDs);
    cgvIDMapUninit(&scene->industryIDs);
    cgvIDMapUninit(&scene->structureIDs);
    cgvIDMapUninit(&scene->cardIDs);
    cgvIDMapUninit(&scene->contractIDs);
    lhMapUninit(&scene->screen->railBuilderMap);
    lhMapUninit(&scene->stationNames);
    bitSetUninit(&scene->gameAchievements);
}

static void initList(CGVScene *s, InstanceList *list, uint32_t capacity) {
    instanceListInit(list, capacity);
    bindDisposal(&s->disposable, &list->disposable);
}

static void bindPart(CGVScene *s, Disposable *d) { bindDisposal(&s->disposable, d); }

// The scene record's parts; the game screen (its GUI tree, the event log's ticker in the
// status bar, the music) only when screen is set. The camera's record is a world part: a
// save holds its look-at point.
void sceneRecordInit(CGVScene *s, bool screen) {
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->screen = &screenRecords[s == &sceneRecords[1] ? 1 : 0];
    std::memset(static_cast<void *>(s->screen), 0, sizeof *s->screen);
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
    lhMapInit(&s->screen->railBuilderMap, 255, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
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

        if (screen) {
            // The game screen.
            cardStackInit(&s->screen->guiRoot);
            s->screen->guiRoot.c.d.name = "SceneRoot";
            bindPart(s, &s->screen->guiRoot.c.d);
            barInit(&s->screen->mainColumn, 1);
            cardStackAdd(&s->screen->guiRoot, &s->screen->mainColumn.c);

            barInit(&s->screen->toolbar, 0);
            s->screen->toolbar.background.paint = toolbarBG;
            // At least 24 units high, and as high as its tallest item (the 32-unit tool icons).
            s->screen->toolbar.c.preferredSize.value = Dimension{0, 24};
            sceneToolbarBuild(s);
            barAdd(&s->screen->mainColumn, &s->screen->toolbar.c, 0.0);

            cardStackInit(&s->screen->content);
            barAdd(&s->screen->mainColumn, &s->screen->content.c, 1.0);

            barInit(&s->screen->statusBar, 0);
            s->screen->statusBar.background = solidBackground(0xFFCCCCCC);
            // At least 18 units high, and as high as its tallest item (the icons).
            s->screen->statusBar.c.preferredSize.value = Dimension{0, 18};
            cardStackInit(&s->screen->statusSpacer);
            s->screen->statusSpacer.c.d.name = "StatusSpacer";
            sceneStatusBarBuild(s);
            barAdd(&s->screen->mainColumn, &s->screen->statusBar.c, 0.0);
        }

        cgvCamInit(&s->screen->camera, 0.0f, 0.0f);
        if (!screen) bindPart(s, &s->screen->camera.v.c.d);
        if (screen) {
            cardStackAdd(&s->screen->content, &s->screen->camera.v.c);
            desktopInit(&s->screen->desktop);
            cardStackAdd(&s->screen->content, &s->screen->desktop.c);
        }

        // The game parts.
        cardsInit(&s->cards, s);
        bindPart(s, &s->cards.d);
        contractsInit(&s->contracts, s);
        bindPart(s, &s->contracts.d);
        cardShopInit(&s->cardShop, s);
        bindPart(s, &s->cardShop.d);
        cgvPowerInit(&s->power, s);
        bindPart(s, &s->power.d);
        cgvEventLogInit(&s->eventLog, screen ? &s->screen->statusSpacer : nullptr);
        bindPart(s, &s->eventLog.d);
        errorMessageManagerInit(&s->screen->errorMessages, s);
        s->screen->errorMessages.screen = screen ? 1 : 0;
        bindPart(s, &s->screen->errorMessages.d);
        cgvScenarioStateInit(&s->scenarioState, s);
        bindPart(s, &s->scenarioState.d);

        if (screen) {
            cgvUseApplicationDir();
            cgvPlaylistInit(&s->screen->playlist, "music/ingame.m3u8");
            bindPart(s, &s->screen->playlist.d);
            cgvUseUserDir();
        }

        rcsInit(&s->screen->railSettings);
        s->screen->toolDisplayFlags = s->screen->playerDisplayFlags = s->screen->displayFlags = 0;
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
            portSpawnFixed(s, conf->exportDockX, conf->exportDockY, conf->exportDockDir, 0);
            portSpawnFixed(s, conf->importDockX, conf->importDockY, conf->importDockDir, 1);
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
            if (contractUIHooks.showContracts) contractUIHooks.showContracts(s);
            if (conf->resourceAid) cardsShowBonus(s);
        }
        s->screen->camera.v.focus.value = V3{float(s->map.width) * 0.5f, float(s->map.height) * 0.5f, 0.0f};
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

