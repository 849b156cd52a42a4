#pragma once
// STAND-INS for the parts of the game that do not exist yet: the game configuration, the
// world map and its generator, the camera, the sea, power, cards, the card shop, contracts,
// the error popup, tutorials and tutorial progress, rail construction settings, the
// playlist, the network session, industries and the menus.
//
// Each stand-in keeps just enough state for the game shell to start, show an empty game
// screen, step, save and load. Every name here begins with "standin" (functions) or
// "Standin" (records) so that the real modules can land beside them without clashing; each
// later module replaces its stand-in and deletes it from this file. The save sections
// written here are placeholders in the right order of the save container; their inner
// formats belong to the real modules.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/BitSet.h"
#include "src/Resources.h"
#include "src/gui/Component.h"

// ---------------------------------------------------------------- game configuration

// The game configuration record of a new game. Stored raw in the custom game presets, so
// the byte positions are fixed; only the fields that the scene reads are named.
struct CGVGameConf {
    uint64_t seed;                    // 0
    uint16_t width;                   // 8
    uint16_t height;                  // 10
    uint8_t unused12[12];             // 12
    uint8_t deposits[8];              // 24: per deposit type i: minimum count, extra range
    uint8_t unused32;                 // 32
    uint8_t stigmaLimit;              // 33
    uint8_t unused34;                 // 34
    uint8_t housingTarget;            // 35
    uint8_t netZeroPledge;            // 36
    uint8_t limitedTerm;              // 37
    uint8_t unused38;                 // 38
    uint8_t housingParameter;         // 39
    uint16_t housingValue0;           // 40
    uint16_t housingValue1;           // 42
    uint32_t netZeroTarget;           // 44
    uint16_t limitedTermParameter;    // 48
    uint16_t startingReputation;      // 50
    uint8_t resourceAid;              // 52
    uint8_t gameMode;                 // 53
    uint8_t stigmaLimitEnabled;       // 54
    uint8_t cardsByte;                // 55
    uint8_t cycleTimerDisabled;       // 56
    uint8_t fixedPlacement;           // 57
    uint8_t exportDirection;          // 58
    uint8_t importDirection;          // 59
    uint16_t exportX, exportY;        // 60, 62
    uint16_t importX, importY;        // 64, 66
    uint16_t townHallX, townHallY;    // 68, 70
    uint8_t unused72;                 // 72
    uint8_t anyIndustryCards;         // 73
    uint8_t contractsWindow;          // 74
    uint8_t unused75;                 // 75
    uint8_t sandboxRules;             // 76
    uint8_t noWindows;                // 77
    uint8_t unused78[2];              // 78
    int32_t resources[16];            // 80: starting amounts in thousandths, by good index
};
static_assert(sizeof(CGVGameConf) == 144, "the configuration is stored raw");
static_assert(__builtin_offsetof(CGVGameConf, startingReputation) == 50, "fixed layout");
static_assert(__builtin_offsetof(CGVGameConf, sandboxRules) == 76, "fixed layout");
static_assert(__builtin_offsetof(CGVGameConf, resources) == 80, "fixed layout");

// The configuration of the empty game the program starts until the menus exist.
void standinDefaultConf(CGVGameConf *conf);

// ---------------------------------------------------------------- world parts

// A part of the game that owns nothing yet: a Disposable bound to the scene.
struct StandinPart {
    Disposable d;
};
void standinPartInit(StandinPart *part, const char *name);

// The main camera: a GUI component whose paint runs the world-render and overlay lists.
struct StandinCam {
    Component c;
    float lookAt[3];  // x, y, height in world units
};
void standinCamInit(StandinCam *camera);
void standinCamSave(StandinCam *camera, OutputStream *out);
void standinCamLoad(StandinCam *camera, InputStream *in);

// The map: its size and sea level only. Its section holds the industries (the stock-holding
// industry among them) and the event log, as the real map section does.
struct StandinMap {
    uint16_t width, height;
    uint8_t seaLevel;
};
void standinMapInitHeights(StandinMap *map, uint16_t width, uint16_t height, const uint8_t *bitmap, uint64_t seed);
void standinMapSave(StandinMap *map, OutputStream *out);
void standinMapLoad(StandinMap *map, InputStream *in);
// Fills the land bitmap of a new map (all land).
void standinMapGenBitmap(const CGVGameConf *conf, uint8_t *bitmap);

struct StandinPower {
    Disposable d;
    uint64_t demand, generated, capacity;  // watts per step
};
void standinPowerInit(StandinPower *power);
void standinPowerSave(StandinPower *power, OutputStream *out);
void standinPowerLoad(StandinPower *power, InputStream *in);

struct StandinScenarioState {
    Disposable d;
    uint32_t scenario;  // 0: no tutorial
};
void standinScenarioStateInit(StandinScenarioState *state);
void standinScenarioStateSave(StandinScenarioState *state, OutputStream *out);
void standinScenarioStateLoad(StandinScenarioState *state, InputStream *in);

struct StandinRailSettings {
    uint32_t mode;
};
void standinRcsInit(StandinRailSettings *settings);
void standinRcsSave(StandinRailSettings *settings, OutputStream *out);
void standinRcsLoad(StandinRailSettings *settings, InputStream *in);

// Empty sections of the cards in hand ("CARD", "BNUS"), the card shop ("SHOP") and the
// contracts ("CNTR").
void standinContractsSave(OutputStream *out);
void standinContractsLoad(InputStream *in);
void standinCardsSave(OutputStream *out);
void standinCardsLoad(InputStream *in);
void standinCardShopSave(OutputStream *out);
void standinCardShopLoad(InputStream *in);

// Tutorial progress, held from start-up to the end of the run.
void standinScenariosInit();
void standinScenariosDispose();

// The export contracts accepted so far, summed over the goods (none without contracts).
uint32_t standinExportContractsAccepted();


// ---------------------------------------------------------------- industries

// An industry: its ID and its stock. Bound to the scene, registered in industryIDs.
struct StandinIndustry {
    Disposable d;
    uint32_t id;
    CGVStash stock;
};
StandinIndustry *standinIndustryNewL(const char *func, const char *file, int32_t line);

// ---------------------------------------------------------------- network session

struct StandinNet {
    bool (*step)(StandinNet *net);  // null offline
    uint32_t mode;                  // 0: no session
    uint32_t latency;
    uint64_t frame;
    uint64_t lastScheduled;
    uint8_t localSlot;
    uint8_t shutdownRequest;
    uint16_t selectedTrain;
    uint32_t localCursor;           // 0x80008000: no cursor
};
void standinNetInit(StandinNet *net);
void standinNetDispose(StandinNet *net);

// ---------------------------------------------------------------- menus

// The menu screen until the menus exist: an empty screen; closing the window ends the program.
void standinMenuStart();
