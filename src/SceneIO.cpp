// The save container: the scene header, the raw clock and state block, the sections of the
// game's parts in a fixed order, then the counters of the object ID maps. The same bytes are
// the save files and the game state sent to a joining player.
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/ListenerBatch.h"
#include "src/Achievements.h"
#include "src/CGVIO.h"
#include "src/MapIO.h"
#include "src/Scene.h"
#include "src/structures/Structure.h"

static const char VORN_SRC[] = "src/Scene";

void sceneSave(CGVScene *s, OutputStream *out) {
    cgvIOWriteU(out, cgvTag("CGVH"));
    cgvIOWriteU(out, CGV_SCENE_VERSION);
    out->write(out, sizeof s->clock, &s->clock);
    out->write(out, sizeof s->state, &s->state);
    sceneScreenHooks.railSettingsSave(s, out);
    cgvPowerSave(&s->power, out);
    sceneScreenHooks.cameraSave(s, out);
    cgvMapSave(&s->map, out);
    contractsSave(&s->contracts, out);
    cardsSave(&s->cards, out);
    cardShopSave(&s->cardShop, out);
    cgvScenarioStateSave(&s->scenarioState, out);
    cgvAchievementsWriteGame(&s->gameAchievements, out);
    cgvIOWriteU(out, s->trainIDs.next);
    cgvIOWriteU(out, s->industryIDs.next);
    cgvIOWriteU(out, s->structureIDs.next);
    cgvIOWriteU(out, s->cardIDs.next);
    cgvIOWriteU(out, s->contractIDs.next);
}

// A saved counter: 0 and 0xFFFFFFFF are never handed out, so they mean corrupt data.
static uint32_t readNextID(InputStream *in) {
    uint32_t next = cgvIOReadU(in);
    if (next == 0 || next == 0xFFFFFFFFu) THROW(EX_BAD_DATA, "Invalid ID counter %u", next);
    return next;
}

// A loaded game registers thousands of objects on the scene's lists and binds each to the
// scene: the lists and the listener lists of the scene and of its lists take them as one
// batch each, put in order when the load ends (or fails).
static InstanceList *sceneLists(CGVScene *s, uint32_t i) {
    InstanceList *lists[5] = {&s->stepList, &s->toolInputList, &s->renderList, &s->overlayList, &s->cycleList};
    return lists[i];
}

static void beginBatches(CGVScene *s) {
    listenersBeginBatch(&s->disposable.listeners);
    for (uint32_t i = 0; i < 5; i++) {
        instanceListBeginBatch(sceneLists(s, i));
        listenersBeginBatch(&sceneLists(s, i)->disposable.listeners);
    }
}

static void endBatches(void *scene) {
    auto *s = static_cast<CGVScene *>(scene);
    for (uint32_t i = 0; i < 5; i++) {
        instanceListEndBatch(sceneLists(s, i));
        listenersEndBatch(&sceneLists(s, i)->disposable.listeners);
    }
    listenersEndBatch(&s->disposable.listeners);
}

static void loadSections(CGVScene *s, InputStream *in);

// The start of the message of a raise the load converted into a refusal.
static const char CONVERTED[] = "Damaged saved game: ";

void sceneLoad(CGVScene *s, InputStream *in) {
    beginBatches(s);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, s, endBatches);
        loadSections(s, in);
    CATCH(EX_ANY)
        // What a file's readers refuse it with (bad data, input and output, a short stream)
        // and running out of memory go on as they are. Anything else met while reading is a
        // value some reader took on trust: the file is refused as bad data all the same, with
        // what went wrong in its message and as its cause, so that every caller that handles
        // a refused file handles it.
        const Exception *e = exceptionCurrent();
        if (!(e->type & ~uint32_t(EX_RECORDER)) || !(e->type & ~uint32_t(EX_IO | EX_BAD_DATA))) RETHROW();
        THROW_CAUSED(EX_BAD_DATA, "%s%s", CONVERTED, e->message);
    END_TRY
}

bool sceneRefusalConverted() {
    // The records of one chain stand one before the other in the ring, with the same chain id.
    const ExceptionStack *stack = exceptionStackGet();
    uint32_t slot = stack->index;
    const uint32_t chain = stack->ring[slot].id & 0x7FFFFFFFu;
    for (uint32_t n = 0; n < 16; n++) {
        const Exception *e = &stack->ring[slot];
        if ((e->id & 0x7FFFFFFFu) != chain) return false;
        if (std::strncmp(e->message, CONVERTED, sizeof CONVERTED - 1) == 0) return true;
        if (!(e->id & 0x80000000u)) return false;
        slot = (slot + 15) & 15;
    }
    return false;
}

bool sceneDisposeRefused(CGVScene *s) {
    // The clean-up may raise and absorb on its way (and so write the ring), which would take
    // the refusal's place as the current exception, or its causes' places before it.
    ExceptionStack *stack = exceptionStackGet();
    Exception ring[16];
    std::memcpy(ring, stack->ring, sizeof ring);
    uint32_t index = stack->index;
    bool clean = true;
    if (s->disposable.listeners.owner) {
        TRY
            dispose(&s->disposable);
        CATCH(EX_ANY)
            clean = false;
            std::fputs("Disposing a refused game raised:\n", stderr);
            exceptionPrint();
        END_TRY
    }
    std::memcpy(stack->ring, ring, sizeof ring);
    stack->index = index;
    return clean;
}

// Every room of a loaded game is back (the kinds' and their storage units' in the map section,
// the docks' rooms of the running contracts in theirs): a stock above its room is cut to it, as
// the running game cuts it when a room goes (a save whose room went and left its stock, a
// full farm's materials or the Export Dock's Waste after its export, loads as the running game
// now has it). The town's Waste alone may lie above its room (the overflow angers the town).
static void clampLoadedStocks(CGVScene *s) {
    const CGVIndustry *town = s->townHall ? reinterpret_cast<const CGVStructure *>(s->townHall)->industry : nullptr;
    for (LHMapEntry *e = s->industryIDs.map.first; e; e = e->next) {
        auto *industry = static_cast<CGVIndustry *>(e->value.p);
        if (industry->owner) cgvIndustryClampStock(industry, industry == town ? uint32_t(RES_WASTE) : 0u);
    }
}

static void loadSections(CGVScene *s, InputStream *in) {
    cgvIOExpectU(in, "Scene header", cgvTag("CGVH"));
    uint32_t version = cgvIOReadU(in);
    if (version > CGV_SCENE_VERSION) THROW(EX_BAD_DATA, "Unsupported scene version %u", version);
    inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, sizeof s->clock, &s->clock);
    // Every step leaves the clock inside its cycle (a cycle is at least one step long), and
    // the cycle timer counts down from the cycle length: a clock outside it is damaged.
    if (s->clock.stepInCycle >= s->clock.cycleLength)
        THROW(EX_BAD_DATA, "Scene clock out of range: step %u of a cycle of %u", s->clock.stepInCycle,
              s->clock.cycleLength);
    size_t stateBytes = version == 0 ? 16 : version <= 5 ? 32 : version <= 8 ? 56 : 64;
    inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, stateBytes, &s->state);
    cgvIONormalizeBool(&s->state.electricTractionUsed);
    cgvIONormalizeBool(&s->state.combustionTractionUsed);
    cgvIONormalizeBool(&s->state.cycleTimerDisabled);
    // The game mode and the end state name texts of the score screen: a value outside them
    // is damage, refused here rather than when the screen would be built.
    if (s->state.gameMode > CGV_MODE_POSTGAME) THROW(EX_BAD_DATA, "Illegal game mode %u", unsigned(s->state.gameMode));
    if (s->state.gameEnd > 4) THROW(EX_BAD_DATA, "Illegal game end %u", unsigned(s->state.gameEnd));
    if (version == 0) s->state.peakLoadingSpeed = 1000;
    // The section order of each version.
    if (version <= 2) {
        sceneScreenHooks.cameraLoad(s, in);
        cgvMapLoad(&s->map, in);
        contractsLoad(&s->contracts, in);
        cardsLoad(&s->cards, in);
        cardShopLoad(&s->cardShop, in);
        cgvPowerLoad(&s->power, in);
    } else {
        if (version >= 5) sceneScreenHooks.railSettingsLoad(s, in);
        cgvPowerLoad(&s->power, in);
        sceneScreenHooks.cameraLoad(s, in);
        cgvMapLoad(&s->map, in);
        contractsLoad(&s->contracts, in);
        cardsLoad(&s->cards, in);
        cardShopLoad(&s->cardShop, in);
        if (version >= 7) cgvScenarioStateLoad(&s->scenarioState, in);
        if (version >= 10) cgvAchievementsRead(&s->gameAchievements, in);
    }
    clampLoadedStocks(s);
    if (version >= 8) {
        s->trainIDs.next = readNextID(in);
        s->industryIDs.next = readNextID(in);
        s->structureIDs.next = readNextID(in);
        s->cardIDs.next = readNextID(in);
        s->contractIDs.next = readNextID(in);
    }
    if (!s->coreStructure) {
        // The stock-holding industry is the first one every game creates; a stream without
        // one would leave the game without a stock.
        LHMapEntry *first = s->industryIDs.map.first;
        if (!first) THROW(EX_BAD_DATA, "Saved game has no stock-holding industry");
        s->coreIndustry = static_cast<CGVIndustry *>(first->value.p);
    }
    // A tutorial that would not find its objects in this world refuses the load here, while
    // the running game is still there to go on with.
    cgvScenarioStateCheckResume(&s->scenarioState);
}
