#pragma once
// The scene: the one record of a running game. It starts with the scene's Disposable, to
// which every world object (structure, industry, train, tool, window) is bound, so that
// disposing the scene ends the game and frees the whole world. It holds the five callback
// lists, the world parts, the cycle clock, the block of rules and
// scores, the object ID maps and the network session.
//
// The world's modules act on the scene they are given (or that their object belongs to); the
// shell and the screen reach the running scene (src/SceneScreen.h). Quick load builds the
// loaded game in a second record while the old game is still alive and then switches to it,
// so no record is ever moved or copied: the records hold Disposables, listener lists and GUI
// components that point at themselves.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/BitSet.h"
#include "Vorn/src/ds/InstanceList.h"
#include "Vorn/src/ds/LHMap.h"
#include "Vorn/src/tk/RateLimiter.h"
#include "src/Achievements.h"
#include "src/CGVIDMap.h"
#include "src/EventLog.h"
#include "src/GameConf.h"
#include "src/Map.h"
#include "src/Sea.h"
#include "src/Power.h"
#include "src/structures/Structure.h"
#include "src/CGVNet.h"
#include "src/contracts/Contract.h"
#include "src/scenario/Scenario.h"
#include "src/cards/Hand.h"
#include "src/cards/Shop.h"

static_assert(std::endian::native == std::endian::little, "the clock and state are saved as they lie in memory");

// The cycle clock, saved raw (24 bytes).
struct CGVClock {
    uint64_t steps;            // steps in which the clock ran
    uint32_t stepInCycle;
    uint32_t cycleLength;      // 1 in a new game, so cycle 1 starts with the first step
    uint32_t cycle;            // 0 until the Train Core is placed
    uint32_t nextCycleLength;  // 36000
};
static_assert(sizeof(CGVClock) == 24, "the clock is saved raw");

enum : uint32_t { CGV_CYCLE_STEPS = 36000 };

// Game rules and scores, saved raw (64 bytes).
struct CGVSceneState {
    int32_t reputation;           // 0 "Reputation Points"
    int32_t stigma;               // 4 "Stigma"
    uint8_t cardSlots;            // 8
    uint8_t electricTractionUsed;  // 9  1 once a train set out on electric power; saved, read by nothing else
    uint8_t stationRange;         // 10 tiles
    uint8_t combustionTractionUsed;  // 11 1 once a train set out burning Fuel; likewise
    uint8_t industryDistance;     // 12 tiles
    uint8_t cycleTimerDisabled;   // 13
    uint16_t peakLoadingSpeed;    // 14 tenths of a percent
    uint64_t extractionTotal;     // 16 thousandths
    // 24 featureLock: a set bit disables a group of the player's features (bit 0 track
    // building, 1 one-way signals, 2 back-traversable signals, 3 demolition, 4 landscaping,
    // 5 storage, 7 Train Core placement, 8 building, cloning and deleting vehicles, 9 dragging
    // vehicles out of a train list, 12 a train's Go, 13 its orders, 14 turn, 15 shunting,
    // 16 return to the core). 0 outside tutorials; tutorials set it on every step. ruleFlags
    // is its former name, kept while code written against it remains.
    union {
        uint32_t featureLock;
        uint32_t ruleFlags;
    };
    uint8_t gameEnd;              // 28 0 none, 1 victory, 2 scenario completed, 3 stigma, 4 time
    uint8_t stigmaLimit;          // 29 0: no limit
    uint8_t gameMode;             // 30 0 challenge, 1 normal, 2 custom, 3 scenario, 4 postgame
    uint8_t gameEndCause;         // 31
    uint32_t stigmaTotal;         // 32
    uint32_t reputationTotal;     // 36
    uint32_t landscapingTotal;    // 40
    uint32_t treesCut;            // 44 trees the logging camps felled
    uint64_t bestTrainDelivered;  // 48 thousandths: the most any one train has delivered
    uint8_t paused;               // 56
    uint8_t scoreScreen;          // 57
    uint8_t sandboxRules;         // 58
    uint8_t unused59[5];          // 59
};
static_assert(sizeof(CGVSceneState) == 64, "the state block is saved raw");
static_assert(offsetof(CGVSceneState, extractionTotal) == 16, "fixed layout");
static_assert(offsetof(CGVSceneState, featureLock) == 24, "fixed layout");
static_assert(offsetof(CGVSceneState, gameEnd) == 28, "fixed layout");
static_assert(offsetof(CGVSceneState, treesCut) == 44, "fixed layout");
static_assert(offsetof(CGVSceneState, bestTrainDelivered) == 48, "fixed layout");
static_assert(offsetof(CGVSceneState, paused) == 56, "fixed layout");

// The feature-lock bits: each set bit disables one group of the player's features.
enum : uint32_t {
    CGV_LOCK_TRACK = 1u << 0,                // track building, and every rail builder mode without a bit of its own
    CGV_LOCK_ONE_WAY_SIGNALS = 1u << 1,      // one-way signals
    CGV_LOCK_BACK_SIGNALS = 1u << 2,         // back-traversable signals
    CGV_LOCK_DEMOLITION = 1u << 3,           // demolition
    CGV_LOCK_LANDSCAPING = 1u << 4,          // the landscaper and its toolbar button
    CGV_LOCK_STORAGE = 1u << 5,              // storage and its toolbar button
    CGV_LOCK_CORE_PLACEMENT = 1u << 7,       // placing the Train Core
    CGV_LOCK_CORE_VEHICLES = 1u << 8,        // building trains, cloning and deleting vehicles in the Train Core
    CGV_LOCK_VEHICLE_DRAG = 1u << 9,         // dragging vehicles out of a train list, depot moves
    CGV_LOCK_STATION_CONNECTION = 1u << 10,  // disconnecting and connecting stations
    CGV_LOCK_CAMP_DISMANTLE = 1u << 11,      // dismantling a logging camp
    CGV_LOCK_TRAIN_GO = 1u << 12,            // a train's Go control
    CGV_LOCK_TRAIN_ORDERS = 1u << 13,        // its order controls and stop-after-current
    CGV_LOCK_TRAIN_TURN = 1u << 14,          // its turn control
    CGV_LOCK_TRAIN_SHUNT = 1u << 15,         // its shunting control
    CGV_LOCK_TRAIN_RETURN = 1u << 16,        // its return-to-core control
    // The rail builder's four: its toolbar button is disabled only while all four are set.
    CGV_LOCK_RAIL_BUILDER = CGV_LOCK_TRACK | CGV_LOCK_ONE_WAY_SIGNALS | CGV_LOCK_BACK_SIGNALS | CGV_LOCK_DEMOLITION,
    CGV_LOCK_EVERYTHING = 0xFFFFFFFFu,       // a tutorial step's start: every feature locked
};

// Display flag bits.
enum : uint32_t {
    CGV_DISPLAY_DEPOSITS = 1,       // "Show Deposits"
    CGV_DISPLAY_SIGNAL_ARROWS = 2,  // "Show Signal Arrows"
};

// The game screen (src/SceneScreen.h).
struct CGVSceneScreen;

struct CGVScene {
    Disposable disposable;        // "Scene", disposed by sceneDispose
    RateMeasurement loopRate;     // sceneRun calls per second ("sps")
    RateMeasurement renderRate;   // rendered frames per second ("fps")
    InstanceList stepList;        // 256: per step
    InstanceList toolInputList;   // 16: tool mouse callbacks
    InstanceList renderList;      // 256: world render
    InstanceList overlayList;     // 16: screen-space overlay
    // The game screen: GUI, camera, current tool, display flags, error popup, music, the rail
    // tool's settings. Paired with the record for its life; built only with the game screen.
    CGVSceneScreen *screen;
    CGVMap map;
    CGVSea sea;
    CardShop cardShop;
    CardsState cards;
    ContractsState contracts;
    CGVPower power;
    CGVEventLog eventLog;
    CGVScenarioState scenarioState;
    BitSet gameAchievements;
    // The train stations' names in use, each with the number of stations bearing it: kept by
    // the stations as they are named, renamed and disposed, so that naming a station does not
    // compare every structure's name. Made again by the loaded stations, never saved.
    LHMap stationNames;
    CGVClock clock;
    InstanceList cycleList;       // 16: per cycle
    Listeners audioListeners;     // looping sounds that follow pause and resume
    CGVSceneState state;
    uint8_t reputationShift;
    uint8_t stigmaShift;
    uint16_t finalCycle;          // the cycle a Limited Term ends the game at; 0 none (set by its activation)
    CGVIDMap trainIDs, industryIDs, structureIDs, cardIDs, contractIDs;
    uint64_t frame;               // sceneRun calls since the scene was built
    uint32_t rainIntensity;       // 0 to 1000
    uint8_t quitRequested;
    uint8_t skipStep;
    uint8_t hasScreen;            // 1 when built with the game screen (not a headless world)
    CGVIndustry *coreIndustry;      // holder of the player's stock
    Disposable *coreStructure;      // the Train Core, null until placed
    Disposable *exportDock, *importDock, *townHall;
    CGVNet net;                   // the network session (offline outside network games)
};

// The two scene records the shell runs games in (src/SceneRun).
extern CGVScene sceneRecords[2];

// ---------------------------------------------------------------- construction

// The headless world: the same scene record and world with no game screen, so no window,
// GUI, font or audio is needed (and none is touched while it steps, saves and loads). The
// benchmark, the tests and the fuzz targets build their worlds so; sceneStep steps them,
// cgvStateHash hashes them, sceneSave writes them and sceneLoad reads into a record built
// with sceneWorldInit0. Call cgvWireServices (src/Wiring.h) once before. Each takes the scene
// record it builds in (the running record or the spare one).
//
// An empty world in the scene record (the record sceneLoad reads into).
void sceneWorldInit0(CGVScene *scene);
// Checks the configuration (cgvGameConfValidate), generates the map and builds the world of
// the new game, not entered: a failure raises as sceneInit's does.
void sceneWorldInit(CGVScene *scene, const CGVGameConf *conf);
// The world of a new game from a configuration and its height bitmap, as sceneInitExt0.
void sceneWorldInitExt0(CGVScene *scene, const CGVGameConf *conf, const uint8_t *bitmap);
// The scene's dispose function.
void sceneDispose(Disposable *d);
// The scene record's parts, with the game screen's when screen is set (sceneInit0 and
// sceneWorldInit0 in the running record and any record).
void sceneRecordInit(CGVScene *scene, bool screen);
// The world of a new game from its configuration and height bitmap, with the game screen's
// parts when screen is set (sceneInitExt0, sceneWorldInitExt0).
void sceneWorldBuild(CGVScene *scene, const CGVGameConf *conf, const uint8_t *bitmap, bool screen);
// Checks the configuration, generates its height bitmap and builds the world from it
// (sceneInit, sceneWorldInit).
void sceneWorldNew(CGVScene *scene, const CGVGameConf *conf, bool screen);
// What the scene record asks of its game screen record (src/SceneScreen.cpp, filled by
// cgvWireUI). Called for every record, headless or not: a headless world's screen record
// builds no GUI, but holds the camera's look-at point and the rail tool's settings that its
// saves carry, as a game's does.
struct CGVSceneScreenHooks {
    // Pairs the emptied scene record with its screen record, emptied too, and sets up the
    // rail tool's builder map (released by recordRelease).
    void (*recordAttach)(CGVScene *scene);
    // Before the world's parts: the GUI tree (toolbar, content, status bar) when screen is
    // set, and the main camera.
    void (*recordInit)(CGVScene *scene, bool screen);
    // After the event log: its ticker in the status bar and the music (when screen is set),
    // the error popup, the rail tool's settings and the display flags.
    void (*recordFinish)(CGVScene *scene, bool screen);
    // What sceneDispose releases of the screen record.
    void (*recordRelease)(CGVScene *scene);
    // Sets the main camera's look-at point (a new game looks at the middle of its map).
    void (*lookAt)(CGVScene *scene, float x, float y, float height);
    // The rail tool's settings and the camera in a saved game.
    void (*railSettingsSave)(CGVScene *scene, OutputStream *out);
    void (*railSettingsLoad)(CGVScene *scene, InputStream *in);
    void (*cameraSave)(CGVScene *scene, OutputStream *out);
    void (*cameraLoad)(CGVScene *scene, InputStream *in);
};
extern CGVSceneScreenHooks sceneScreenHooks;

// ---------------------------------------------------------------- frame loop

// One frame of the game screen; ctx is ignored (the frame runs the running scene).
void sceneRun(void *ctx);
// The rendering part of a frame (paint, overlay, present): sceneRenderGL, set by cgvWireUI. A
// pointer so that headless tests can count frames instead of drawing them.
extern void (*sceneRender)(CGVScene *scene);
void sceneRenderGL(CGVScene *scene);
// Toggled by F12: prints the rates every tenth frame.
extern uint8_t sceneShowStatistics;
// One simulation step: the step list, then the cycle clock.
void sceneStep(CGVScene *scene);
// The cycle clock of one step (only with the Train Core placed and the timer enabled).
void sceneClockStep(CGVScene *scene);
// F5: writes "saves/quicksave.sav" safely; a failure is reported and the game goes on.
// Returns true when the save was written.
bool sceneQuickSave();
// F8: loads "saves/quicksave.sav"; a failure keeps the running game. True when loaded.
bool sceneQuickLoad();
// Loads a saved game into the spare record and enters it, disposing the running game (if
// any) once the new one has loaded. A failure raises and leaves the running game as it was.
void sceneLoadFile(const char *path);
// F3: reloads the textures from the application directory and returns to the user
// directory; a failure is reported once and the game goes on with the textures it had.
void sceneReloadTextures();
// The texture reload F3 calls (textureReload, set by cgvWireUI; tests may make it fail).
extern void (*sceneTextureReload)(Disposable *root);
// Writes the running scene to a file safely (creating "saves" first); raises on failure.
void sceneSaveFile(const char *path);
// The names the crash report uses for a signal and its code.
const char *sceneSignalName(int signal);
const char *sceneSignalCodeName(int signal, int code);

// ---------------------------------------------------------------- save and load

enum : uint32_t { CGV_SCENE_VERSION = 10 };

void sceneSave(CGVScene *scene, OutputStream *out);
// Reads a container into a scene record freshly built with sceneInit0. A file is refused
// with the type its reader raised (bad data, input and output); anything else a reader
// raises but running out of memory becomes a bad-data refusal caused by it.
void sceneLoad(CGVScene *scene, InputStream *in);
// Whether the exception being handled, or one it was raised as caused by, is the load's
// refusal of a raise that no reader's check made (its message begins "Damaged saved game: "):
// a value some reader took on trust, which the load refuses as bad data all the same.
bool sceneRefusalConverted();
// Disposes a scene record whose load failed, from the handler of that failure, which stays
// the current exception with its causes. False when the clean-up raised (it never should:
// what it raised is printed and the refusal goes on).
bool sceneDisposeRefused(CGVScene *scene);

// ---------------------------------------------------------------- control

int sceneOnClose(void *scene);
void sceneQuit();
bool sceneIsQuitting();
// Whether featureLock holds any of the bits. A game action that a locked group's control or
// tool issues does nothing while the group is locked: the control's own check, repeated for
// an action that a peer or a forged message sends anyway.
bool sceneFeatureLocked(const CGVScene *scene, uint32_t bits);
void sceneSetGameEnd(CGVScene *scene, uint8_t end);
void sceneScenarioCompleted(CGVScene *scene);
void sceneVictoryContractCompleted(CGVScene *scene, uint32_t achievement);
void sceneSandboxify(CGVScene *scene);
// An achievement earned in the game: set in the game's own set, and awarded to the user (in
// challenge mode to its challenge set too) with "Earned achievement: %s" in the log when it
// is new there.
void sceneAwardAchievement(CGVScene *scene, int32_t achievement);
// Pauses (or resumes) the music and the scene's looping sounds (its audioListeners).
void sceneSetAudioActive(CGVScene *scene, bool active);
// Sets up the scene's network session with the scene as its world.
void sceneNetInit(CGVScene *scene);
// An entry in the scene's event log, with no cause.
void sceneLog(CGVScene *scene, uint32_t quality, const char *format, ...) __attribute__((format(printf, 3, 4)));
