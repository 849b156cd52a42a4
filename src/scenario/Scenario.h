#pragma once
// Scenarios (scn): the built-in tutorials. Each tutorial is code in a file of its own: a begin
// function that builds its small fixed world (resume false) or picks a started one up again
// (resume true), and a step function that leads the player with messages, blinking highlights
// and checks of the world, most of it a table of stages (Stages.h). Every function here takes
// the scene it acts on. What they share lives here: the enumeration with its attribute
// records, the scenario state every game scene holds (messages, highlights, the warning,
// step and sub-step), the wait function, the lookups, the state's section of the saved game
// and the player's progress in "scenarios.dat".
//
// Tutorials never keep pointers to world objects between steps: the player can demolish
// anything and a load rebuilds every object, so they keep IDs (scnStructureID and friends)
// or look their objects up again on every step.
#include <cstdarg>
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/LHMap.h"
#include "Vorn/src/ds/PList.h"
#include "src/GameConf.h"

struct CGVScene;
struct Component;
struct Window;
struct CGVStructure;
struct CGVIndustry;
struct Train;
struct Card;

typedef void (*CGVScenarioBeginFn)(uint32_t value, bool resume);

// The begin functions, one per tutorial file.
void cgvScenarioBeginBasics(uint32_t value, bool resume);
void cgvScenarioBeginRules(uint32_t value, bool resume);
void cgvScenarioBeginSignals(uint32_t value, bool resume);
void cgvScenarioBeginSignals2(uint32_t value, bool resume);
void cgvScenarioBeginOrders(uint32_t value, bool resume);
void cgvScenarioBeginShunting(uint32_t value, bool resume);

// The attribute record of each value: {value, enumerator name}, the description shown in the
// scenario menu, the begin function.
struct KivValue_CGVScenario {
    KivEnumValue head;
    const char *description;
    CGVScenarioBeginFn begin;
};
typedef KivValue_CGVScenario CGVScenarioInfo;

KIV() typedef enum {
    CGV_SCENARIO_BASICS = 1 KIV_COLS("Introduction to the user interface", cgvScenarioBeginBasics),
    CGV_SCENARIO_RULES = 2 KIV_COLS("What to do at the start of a game", cgvScenarioBeginRules),
    CGV_SCENARIO_SIGNALS = 3 KIV_COLS("How signals work and what they do", cgvScenarioBeginSignals),
    CGV_SCENARIO_SIGNALS2 = 4 KIV_COLS("Common ways to use signals", cgvScenarioBeginSignals2),
    CGV_SCENARIO_ORDERS = 5 KIV_COLS("Assigning complex train orders", cgvScenarioBeginOrders),
    CGV_SCENARIO_SHUNTING = 6 KIV_COLS("Modifying trains using shunting", cgvScenarioBeginShunting),
} CGVScenario;
KIV_DECLARE_ENUM_COLUMNS(CGVScenario);

enum : uint32_t { CGV_SCENARIO_COUNT = 6 };

// The record of a value 1..6, else null.
const CGVScenarioInfo *cgvScenarioInfo(uint32_t value);

// ---------------------------------------------------------------- messages

enum : uint32_t {
    SCN_MSG_OPEN = 0,        // an objective not met yet
    SCN_MSG_DONE = 1,        // objective met
    SCN_MSG_INFO = 2,
    SCN_MSG_WARNING = 3,     // shown in red
    SCN_MSG_INFO2 = 4,
    SCN_MSG_REPUTATION = 5,
    SCN_MSG_INFO3 = 6,
};

// A four-character message key: the big-endian reading of the characters ("FIN" is 0x46494E).
constexpr uint32_t scnKey(const char *s) {
    uint32_t k = 0;
    for (int i = 0; i < 4 && s[i]; i++) k = k << 8 | uint8_t(s[i]);
    return k;
}

// One heap block per message.
struct CGVScenarioMessage {
    uint32_t key;
    uint32_t status;      // SCN_MSG_*
    uint32_t counter;     // free for the tutorial step; 0 when created
    uint32_t bufferSize;  // capacity of text, terminator included
    char text[];
};

// Longest buffer a save may announce for a message.
enum : uint32_t { SCN_MESSAGE_BUFFER_MAX = 1024 };

// A rectangle of tiles or of GUI units (root coordinates).
struct ScnRect {
    int32_t x, y, w, h;
};

struct CGVScenarioState {
    Disposable d;          // bound to the scene
    CGVScene *scene;       // the world the state belongs to (never saved)
    uint32_t scenario;     // CGVScenario value, 0: the game is no tutorial
    uint32_t step;         // the tutorial's progress (scnDelay, or a phase the tutorial sets)
    uint32_t subStep;      // steps spent so far in the current wait
    LHMap messages;        // key (as a number) -> CGVScenarioMessage *, oldest first
    const char *warning;   // a mistake of the player this frame (never owned), or null
    PList tileHighlights;  // ScnRect in tiles
    PList guiHighlights;   // ScnRect in GUI units
};

// The scene's state (called when the scene is built and after a sandbox switch): no
// scenario, no messages, the highlights drawn at the tool previews' render key.
void cgvScenarioStateInit(CGVScenarioState *state, CGVScene *scene);
void scenarioStateDispose(Disposable *d);
// The tile highlights, blinking (world-render list, the scene's tool-preview key).
void scenarioStateRender(void *state);

// The messages of the scene's scenario state.
// The message of the key: the existing one unchanged, else a new one with the formatted text
// at the end of the order. Raises 0x80000000 "Out of memory".
CGVScenarioMessage *scnMessage(CGVScene *scene, uint32_t key, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
CGVScenarioMessage *scnMessageVA(CGVScene *scene, uint32_t key, const char *format, va_list args);
// The message of the key, or a new empty one with room for capacity characters.
CGVScenarioMessage *scnMessage0(CGVScene *scene, uint32_t key, uint32_t capacity);
// The message of the key, or null.
CGVScenarioMessage *scnFindMessage(CGVScene *scene, uint32_t key);
void scnUnmessage(CGVScene *scene, uint32_t key);
// Removes the messages newer than message; with a message not in the state (or null) all.
void scnRewind(CGVScene *scene, CGVScenarioMessage *message);
// Sets the warning row's text for this frame.
void scnWarn(CGVScene *scene, const char *text);

// ---------------------------------------------------------------- highlights

// What the game screen shows of a tutorial (src/scenario/ScenarioScreen.cpp): the blinking
// highlights in the scene's state and the lookups of its GUI.
// Empties both lists and the warning: once a frame, just before the frame's step.
void cgvScenarioHighlightsClear(CGVScene *scene);
void scnHighlightTiles(CGVScene *scene, int32_t x, int32_t y, int32_t w, int32_t h);
void scnHighlightStructure(CGVScene *scene, CGVStructure *structure);
void scnHighlightComponent(CGVScene *scene, Component *c);
void scnHighlightChild(CGVScene *scene, Component *parent, const char *name);
void scnHighlightNamed(CGVScene *scene, const char *name);
void scnHighlightListRow(CGVScene *scene, Component *list, const void *item);
void scnHighlightTrain(CGVScene *scene, Train *train);
// A descendant of parent (null: the scene's game screen GUI) by name, or null.
Component *scnFindComponent(CGVScene *scene, Component *parent, const char *name);
// Whether the GUI's hovered component is the named one (or lies inside it).
bool scnHovered(CGVScene *scene, const char *name);
// The GUI highlights over the painted game screen (the scene calls it after the GUI).
void cgvScenarioStateOverlay(CGVScene *scene);

// What the framework asks of the windows above it (cgvWireUI fills it; null members do
// nothing): the objectives window of the scene's game screen, opened under the status bar,
// the row of an item in a train list (-1 when absent), the train list of a depot while it is
// on screen, the "Your Trains" list while it is open.
struct CGVScenarioUIHooks {
    void (*showObjectives)(CGVScene *scene);
    int32_t (*listRow)(Component *list, const void *item);
    Component *(*depotList)(CGVStructure *depot);
    Component *(*allTrainsList)();
};
extern CGVScenarioUIHooks cgvScenarioUIHooks;

// ---------------------------------------------------------------- flow

// The wait: true n times the first time the flow reaches point k, then false for good.
bool scnDelay(CGVScene *scene, uint32_t k, uint32_t n);

// The fixed configuration of every tutorial (map size as given).
CGVGameConf scnConfig(uint16_t width, uint16_t height);
// Builds the tutorial's world from the configuration and its width x height corner heights
// (a map of one tile less each way): the game screen's world, or the headless one while
// scnHeadless is set (tests). Returns that world, the running scene.
CGVScene *scnWorldInit(const CGVGameConf *conf, const uint8_t *heights);
// Names the scenario in the state and enters the game (sceneStart); headless, only resumes.
void scnStart(CGVScene *scene, uint32_t value);
// The resume every tutorial does: the step function in the scene's step list at the
// tutorials' key with the scene's scenario state as its instance (the state knows its scene,
// and the step goes with the state when a sandbox switch disposes it), and (with a game
// screen) the objectives window under the status bar.
void scnResume(CGVScene *scene, void (*step)(void *state));
// Builds worlds without a game screen (the tests' headless tutorials).
extern bool scnHeadless;

// ---------------------------------------------------------------- lookups

// The first train station of that name, else raises 0x1 "No such train station: %s".
CGVStructure *scnFindStation(CGVScene *scene, const char *name);
// The first industry built from the card, else raises 0x1 "No such industry: %s".
CGVIndustry *scnFindIndustry(CGVScene *scene, const Card *card);
// Null instead of raising.
CGVIndustry *scnIndustryOf(CGVScene *scene, const Card *card);
// The first structure whose industry is this one, or null.
CGVStructure *scnIndustryStructure(CGVScene *scene, const CGVIndustry *industry);
// The Train Core structure, or null.
CGVStructure *scnTrainCore(CGVScene *scene);
// Objects by the IDs tutorials keep (null when gone), and the IDs of objects (0 for null).
CGVStructure *scnStructure(CGVScene *scene, uint32_t id);
CGVIndustry *scnIndustry(CGVScene *scene, uint32_t id);
Train *scnTrain(CGVScene *scene, uint32_t id);
uint32_t scnStructureID(const CGVStructure *structure);
uint32_t scnIndustryID(const CGVIndustry *industry);
uint32_t scnTrainID(const Train *train);

// ---------------------------------------------------------------- saved state

void cgvScenarioStateSave(CGVScenarioState *state, OutputStream *out);
void cgvScenarioStateLoad(CGVScenarioState *state, InputStream *in);
// After a load: whether the tutorial named by the state finds what its step needs in the
// loaded world. A tutorial that cannot resume raises the load's bad-data exception (0xF00)
// "Saved tutorial cannot resume: %s", so that the load is refused and the running game goes on.
void cgvScenarioStateCheckResume(CGVScenarioState *state);
// Called by sceneStart for a scene whose state names a scenario: the tutorial's resume (its
// hook, else its begin function with resume set). A failure is reported, and the game goes on
// as a sandbox instead of ending.
void cgvScenarioStateResume(CGVScenarioState *state);

// What the framework asks of each tutorial besides its begin function: the check a resume
// makes on a world (raises when the world lacks an object the tutorial needs; null: nothing
// to check), and the resume of the tutorial on a world (null: the begin function is called
// with resume set, on the running scene).
struct ScnTutorialHooks {
    void (*resumeCheck)(CGVScene *scene);
    void (*resume)(CGVScene *scene);
};
extern const ScnTutorialHooks scnBasicsHooks, scnRulesHooks, scnSignalsHooks, scnSignals2Hooks, scnOrdersHooks,
    scnShuntingHooks;

// ---------------------------------------------------------------- progress

// Reads "scenarios.dat" (once at start). A missing file is silent; other failures print
// "Failed to read scenario file" and the exception, keeping what was read.
void cgvScenariosInit();
// Writes "scenarios.dat" through a temporary file; a failure prints "Failed to write scenario
// file" and the exception, and nothing else is lost.
void cgvScenariosSave();
void cgvScenarioSetCompleted(uint32_t value);
bool cgvScenarioIsCompleted(uint32_t value);
void cgvScenariosDispose();
