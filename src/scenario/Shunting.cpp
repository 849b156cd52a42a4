// The tutorial that teaches the shunting panel of the train window in two exercises: an idle
// train of Hoppers meets the running Ore Train at a turntable and hands its Hoppers over
// (both trains at once), then the running Metal Train drops two Flatcars into an empty row
// of the Train Core and goes back to work (this train first). It is won when the dropped
// Flatcars have been recycled: no stopped train in the Train Core carries a Flatcar.
//
// The tutorial keeps the IDs of its three trains and the turntable, never their addresses:
// each step looks them up again.
#include "src/scenario/Shunting.h"

#include <initializer_list>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/scenario/Scenario.h"
#include "src/scenario/Stages.h"
#include "src/structures/Mines.h"
#include "src/structures/PowerFarms.h"
#include "src/structures/Production.h"
#include "src/structures/Signal.h"
#include "src/structures/Structure.h"
#include "src/structures/TrainCore.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainShuntWindow.h"

static const char VORN_SRC[] = "src/scenario/Shunting";

namespace {

enum : uint32_t { ORE, METAL, SHUNT, TRAINS };

// What the step leads the player to, by ID (0: none), and the scene they were found in.
uint32_t trainIDs[TRAINS];
uint32_t turntableID;
const CGVScene *idsScene;

void shuntingFind(CGVScene *s, bool strict, bool store);

// The phases, kept in the state's step number.
enum : uint32_t {
    PHASE_FIRST = 0,          // until the first exercise's shunt is accepted
    PHASE_FIRST_RUNS = 16,    // the simultaneous shunt runs
    PHASE_SECOND = 32,        // the Shunt Train heads back; the second exercise
    PHASE_SECOND_RUNS = 48,   // the Metal Train's shunt runs
    PHASE_RECYCLE = 64,       // the Metal Train is back on its orders
};

Train *trainOf(CGVScene *s, uint32_t id) { return id ? scnTrain(s, id) : nullptr; }
Component *windowOf(Train *t) { return t ? reinterpret_cast<Component *>(t->window) : nullptr; }
ShuntPanel *panelOf(Train *t) { return t && t->window ? shuntPanelOf(t) : nullptr; }
// The shunting panel's window (where its buttons are), or null.
Component *panelWindow(Train *t) { return t ? reinterpret_cast<Component *>(t->shuntPanel) : nullptr; }

bool bit(const BitSet *set, uint32_t i) { return i < set->wordCount * 32u && bitSetGet(set, i); }

// Whether a send set marks every vehicle of the train but the engine at its head.
bool sendsAllButEngine(const BitSet *send, const Train *t) {
    uint32_t n = trainVehicleCount(t);
    if (n == 0 || bit(send, 0)) return false;
    uint32_t marked = 0;
    for (uint32_t i = 1; i < n; i++) marked += bit(send, i) ? 1 : 0;
    return marked == n - 1;
}

bool sendsNothing(const BitSet *send, const Train *t) {
    for (uint32_t i = 0; i < trainVehicleCount(t); i++)
        if (bit(send, i)) return false;
    return true;
}

// What a send set marks of the Metal Train: Flatcars and anything else.
struct Marked {
    uint32_t flatcars, others;
};
Marked marked(const BitSet *send, Train *t) {
    Marked m{0, 0};
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
        if (!bit(send, i)) continue;
        if (trainGetVehicle(t, i)->type == RVT_FLATCAR) m.flatcars++;
        else m.others++;
    }
    return m;
}

void release(Train *t, uint32_t mode) {
    if (!t) return;
    trainSetShuntOrder(t, nullptr, nullptr, nullptr, false);
    t->mode = mode;
    t->go = 1;
}

// The objects of this step, looked up from the IDs (null where gone), and whether the
// warning of a called-off shunt shows on it.
struct Refs {
    Train *ore, *metal, *shunt;
    CGVStructure *turntable;
    bool wrong;
};
Refs *the(ScnStageRun *run) { return static_cast<Refs *>(run->data); }

// The shunt check of an exercise: a shunting operation that is not the one asked for is
// called off (all three trains released), and a warning shows for 240 steps (the sub-step
// counts them down). True: stop.
bool shuntCheck(ScnStageRun *run, bool second) {
    CGVScenarioState *st = run->state;
    Refs *r = the(run);
    Train *ore = r->ore, *metal = r->metal, *shunt = r->shunt;
    uint32_t value = (shunt && shunt->mode == 2 ? 4u : 0u) | (metal && metal->mode == 2 ? 2u : 0u) |
                     (ore && ore->mode == 2 ? 1u : 0u);
    if (value != 0) {
        bool accepted;
        if (!second) {
            accepted = value == 5 && shunt->shuntPartner == ore && r->turntable && shunt->shunt.target == r->turntable &&
                       sendsAllButEngine(&shunt->shuntSelection, shunt) && sendsNothing(&ore->shuntSelection, ore);
        } else {
            CGVStructure *core = reinterpret_cast<CGVStructure *>(run->scene->coreStructure);
            Marked m = value == 2 ? marked(&metal->shuntSelection, metal) : Marked{};
            accepted = value == 2 && !metal->shuntPartner && core && metal->shunt.target == core &&
                       trainVehicleCount(metal) >= 1 && m.flatcars == 2 && m.others == 0;
        }
        if (accepted) {
            st->step = second ? PHASE_SECOND_RUNS : PHASE_FIRST_RUNS;
        } else {
            release(shunt, 1);
            release(metal, 0);
            release(ore, 0);
            st->subStep = 240;
            return true;
        }
    }
    if (st->subStep > 0) {
        r->wrong = true;
        st->subStep--;
    }
    return false;
}

// The exercise's check, while its shunt is not accepted yet.
template <uint32_t UNTIL, bool SECOND>
bool shuntWatched(ScnStageRun *run) {
    return run->state->step <= UNTIL && shuntCheck(run, SECOND);
}
void guideWrongShunt(ScnStageRun *run) {
    if (the(run)->wrong) scnWarn(run->scene, "You're doing it wrong, try again");
}

// Information that holds the tutorial for N steps (its counter counts on up to its end), with
// the status STATUS unless that is SCN_STAGE_KEEP_STATUS.
template <uint32_t N, uint8_t STATUS>
bool shownFor(ScnStageRun *run) {
    CGVScenarioMessage *m = run->message;
    if (STATUS != SCN_STAGE_KEEP_STATUS) m->status = STATUS;
    uint32_t before = m->counter;
    if (m->counter != 0xFFFFFFFFu) m->counter++;
    return before < N;
}

// An instruction of an exercise that holds until the exercise's Go: done from then on.
template <uint32_t UNTIL>
bool untilGo(ScnStageRun *run) {
    if (run->state->step <= UNTIL) return true;
    run->message->status = SCN_MSG_DONE;
    return false;
}

// A row that locks every feature again.
bool lockAll(ScnStageRun *run) {
    run->scene->state.featureLock = CGV_LOCK_EVERYTHING;
    return false;
}

// The first exercise: both trains at once, at the turntable.

bool oreWindowOpen(ScnStageRun *run) { return windowOf(the(run)->ore) != nullptr; }
void guideOre(ScnStageRun *run) { scnHighlightTrain(run->scene, the(run)->ore); }

// The steps of the first exercise re-check their objective until its Go (step 15).
bool shuntWindowOpen(ScnStageRun *run) { return run->state->step > 15 || windowOf(the(run)->shunt); }
void guideShunt(ScnStageRun *run) { scnHighlightTrain(run->scene, the(run)->shunt); }

bool shuntPanelOpen(ScnStageRun *run) { return run->state->step > 15 || panelOf(the(run)->shunt); }
void guideShuntButton(ScnStageRun *run) {
    scnHighlightChild(run->scene, windowOf(the(run)->shunt), "ShuntButton");
}

bool targetTrainSet(ScnStageRun *run) {
    if (run->state->step > 15) return true;
    ShuntPanel *panel = panelOf(the(run)->shunt);
    Train *ore = the(run)->ore;
    return panel && ore && panel->target == ore;
}
void guideTargetTrain(ScnStageRun *run) {
    ShuntPanel *panel = panelOf(the(run)->shunt);
    if (panel && panel->toolType == 1) scnHighlightTrain(run->scene, the(run)->ore);
    else scnHighlightChild(run->scene, panelWindow(the(run)->shunt), "TargetTrainButton");
}

bool targetGarageSet(ScnStageRun *run) {
    if (run->state->step > 15) return true;
    ShuntPanel *panel = panelOf(the(run)->shunt);
    CGVStructure *turntable = the(run)->turntable;
    return panel && turntable && panel->garage == turntable;
}
void guideTargetGarage(ScnStageRun *run) {
    ShuntPanel *panel = panelOf(the(run)->shunt);
    if (panel && panel->toolType == 2) scnHighlightStructure(run->scene, the(run)->turntable);
    else scnHighlightChild(run->scene, panelWindow(the(run)->shunt), "TargetDepotButton");
}

bool allCarriagesSent(ScnStageRun *run) {
    if (run->state->step > 15) return true;
    Train *shunt = the(run)->shunt, *ore = the(run)->ore;
    ShuntPanel *panel = panelOf(shunt);
    return panel && shunt && ore && sendsAllButEngine(&panel->sendA, shunt) && sendsNothing(&panel->sendB, ore);
}
void guideSend(ScnStageRun *run) { scnHighlightChild(run->scene, panelWindow(the(run)->shunt), "SendButton"); }

void guideGoSimultaneous(ScnStageRun *run) {
    scnHighlightChild(run->scene, panelWindow(the(run)->shunt), "GoSimultaneousButton");
}

// The Shunt Train heads back to the Train Core once the operation is complete.
bool firstShuntRuns(ScnStageRun *run) {
    if (run->state->step > 31) return false;
    Train *shunt = the(run)->shunt;
    if (!shunt || shunt->mode != 1) return true;
    run->state->step = PHASE_SECOND;
    run->message->status = SCN_MSG_DONE;
    return false;
}

// The second exercise: the Metal Train alone, at the Train Core, this train first (step 47
// its Go).

bool metalWindowOpen(ScnStageRun *run) { return run->state->step > 47 || windowOf(the(run)->metal); }
void guideMetal(ScnStageRun *run) { scnHighlightTrain(run->scene, the(run)->metal); }

bool metalPanelOpen(ScnStageRun *run) { return run->state->step > 47 || panelOf(the(run)->metal); }
void guideMetalShuntButton(ScnStageRun *run) {
    scnHighlightChild(run->scene, windowOf(the(run)->metal), "ShuntButton");
}

// What the send set of the Metal Train's panel marks (nothing without a panel or a train).
Marked metalMarks(ScnStageRun *run) {
    Train *metal = the(run)->metal;
    ShuntPanel *panel = panelOf(metal);
    return panel && metal ? marked(&panel->sendA, metal) : Marked{};
}
bool metalEmpty(ScnStageRun *run) {
    Train *metal = the(run)->metal;
    return !metal || trainVehicleCount(metal) == 0;
}
bool twoFlatcarsSent(ScnStageRun *run) {
    if (run->state->step > 47) return true;
    Marked k = metalMarks(run);
    return panelOf(the(run)->metal) && !metalEmpty(run) && k.flatcars == 2 && k.others == 0;
}
void guideFlatcars(ScnStageRun *run) {
    Marked k = metalMarks(run);
    const char *child = (!metalEmpty(run) && (k.others > 0 || k.flatcars > 2)) ? "ClearButton" : "TrainArrangerScrollPane";
    scnHighlightChild(run->scene, panelWindow(the(run)->metal), child);
}

void guideGoThisFirst(ScnStageRun *run) {
    scnHighlightChild(run->scene, panelWindow(the(run)->metal), "GoThisFirstButton");
}

// The Metal Train is back on its orders once the operation is complete.
bool secondShuntRuns(ScnStageRun *run) {
    if (run->state->step > 63) return false;
    Train *metal = the(run)->metal;
    if (!metal || metal->mode != 0) return true;
    run->state->step = PHASE_RECYCLE;
    run->message->status = SCN_MSG_DONE;
    return false;
}

// A train stopped in the Train Core that carries a Flatcar.
bool dropsFlatcars(Train *t) {
    if (!t || t->go || trainVehicleCount(t) == 0) return false;
    for (uint32_t v = 0; v < trainVehicleCount(t); v++)
        if (trainGetVehicle(t, v)->type == RVT_FLATCAR) return true;
    return false;
}
TrainCore *coreOf(ScnStageRun *run) { return reinterpret_cast<TrainCore *>(run->scene->coreStructure); }
// The Train Core window is open while its delete area is on screen.
Component *deleteArea(ScnStageRun *run) { return scnFindComponent(run->scene, nullptr, "DeleteArea"); }

// Recycling the Flatcars wins: with the Train Core window open, no stopped train in it
// carries one. Once won, the game is won on every step.
bool flatcarsRecycled(ScnStageRun *run) {
    CGVScenarioMessage *m = run->message;
    if (m->status == SCN_MSG_DONE) {
        sceneScenarioCompleted(run->scene);
        return false;
    }
    if (!deleteArea(run)) return true;
    if (TrainCore *core = coreOf(run)) {
        const AList &rows = core->depot.rows;
        for (uint32_t i = 0; i < rows.count; i++)
            if (dropsFlatcars(static_cast<Train *>(const_cast<void *>(rows.data[i].p)))) return true;
    }
    m->status = SCN_MSG_DONE;
    sceneScenarioCompleted(run->scene);
    return false;
}
void guideRecycling(ScnStageRun *run) {
    TrainCore *core = coreOf(run);
    Component *area = deleteArea(run);
    if (!area) {
        scnHighlightStructure(run->scene, core ? &core->depot.s : nullptr);
        return;
    }
    if (!core) return;
    const AList &rows = core->depot.rows;
    for (uint32_t i = 0; i < rows.count; i++) {
        auto *t = static_cast<Train *>(const_cast<void *>(rows.data[i].p));
        if (dropsFlatcars(t)) scnHighlightTrain(run->scene, t);
    }
    scnHighlightComponent(run->scene, area);
}

// ---------------------------------------------------------------- the stages

// A stage whose guide runs on every step it is reached.
constexpr ScnStage guidedAlways(ScnStage stage) {
    stage.flags |= SCN_STAGE_GUIDE_ALWAYS;
    return stage;
}

const ScnStage STAGES[] = {
    // The first exercise: both trains at once, at the turntable.
    scnLatch("FIR0", "Sometimes, you need to modify trains that are already in service. Click on the indicated train.",
             oreWindowOpen, guideOre),
    scnCustom("FIR1",
              "This Ore Train has too little capacity and should be extended. However, it is slow and far away from "
              "the Train Core, so sending it back would be time consuming and disrupt the supply chain. To do this "
              "more efficiently you can use a Shunting Operation.",
              shownFor<240, SCN_STAGE_KEEP_STATUS>),
    scnUnlocking(guidedAlways(scnCustom(nullptr, nullptr, shuntWatched<15, false>, guideWrongShunt)),
                 CGV_LOCK_TRAIN_SHUNT),
    scnCheck("FIR2", "Click on the indicated train.", shuntWindowOpen, guideShunt),
    scnCheck("FIR3", "Press the Shunting button.", shuntPanelOpen, guideShuntButton),
    scnCheck("FIR4", "With \"Set Target Train\" selected, click on the Ore Train.", targetTrainSet, guideTargetTrain),
    scnCheck("FIR5", "With \"Set Target Garage\" selected, click on the indicated Turntable.", targetGarageSet,
             guideTargetGarage),
    scnCheck("FIR6", "Set all carriages to be sent", allCarriagesSent, guideSend),
    scnCustom("FIR7", "Press \"Go (simultaneous)\".", untilGo<15>, guideGoSimultaneous),
    scnCustom(nullptr, nullptr, lockAll),
    scnCustom("FIR8",
              "The trains will now meet up at the turntable, and the Hoppers will be transferred to the Ore Train. "
              "Wait for the shunting operation to complete.",
              firstShuntRuns),
    scnCustom("FIR9",
              "The trains will now return to their schedule, or return to the Train Core if they were stopped before "
              "shunting.",
              shownFor<120, SCN_MSG_INFO>),
    scnCustom("FIRA",
              "You can also add/remove locomotives using Shunting if you discover a need to adjust a train's power "
              "and/or speed.",
              shownFor<120, SCN_MSG_INFO2>),

    // The second exercise: the Metal Train alone, at the Train Core, this train first.
    scnUnlocking(guidedAlways(scnCustom(nullptr, nullptr, shuntWatched<47, true>, guideWrongShunt)),
                 CGV_LOCK_TRAIN_SHUNT),
    scnCheck("SEC0", "Click on the indicated train.", metalWindowOpen, guideMetal),
    scnCheck("SEC1", "This train is a little longer than necessary. Click on the Shunting button.", metalPanelOpen,
             guideMetalShuntButton),
    scnNote("SEC2", "Do not set the Target Train and leave the Target Garage as its default (the Train Core).",
            SCN_MSG_INFO),
    scnCheck("SEC3", "Set 2 Flatcars to be sent (press Clear, then click on 2 Flatcars).", twoFlatcarsSent,
             guideFlatcars),
    scnCustom("SEC4", "Press \"Go (this first)\".", untilGo<47>, guideGoThisFirst),
    scnCustom(nullptr, nullptr, lockAll),
    scnCustom("SEC5",
              "The train will now go to the Train Core, where it will drop off 2 Hoppers into an empty row, then "
              "continue its work. This way, you can immediately focus your attention elsewhere.",
              shownFor<240, SCN_MSG_INFO>),
    scnNote("SEC6",
            "It is also possible to use Shunting with a train that does not have an engine, as long it does not have "
            "to move to a different garage. This way, you can use shunting to schedule carriage pick-ups.",
            SCN_MSG_INFO2),
    scnCustom("SEC7", "Wait for the shunting operation to complete.", secondShuntRuns),

    // Recycling the Flatcars wins.
    scnUnlocking(scnCustom("SEC8",
                           "The Flatcars have now been dropped off at the Train Core. Recycle the Flatcars to win.",
                           flatcarsRecycled, guideRecycling),
                 CGV_LOCK_CORE_VEHICLES | CGV_LOCK_VEHICLE_DRAG),
    scnEnd(),
};

}  // namespace

void cgvScenarioStepShunting(void *state) {
    CGVScene *s = scnStageScene(state);
    // Every feature is locked but what the stage reached on this step opens.
    s->state.featureLock = CGV_LOCK_EVERYTHING;
    // Two games may be alive at once (a load builds the new one beside the running one).
    if (idsScene != s) shuntingFind(s, false, true);
    Refs r{trainOf(s, trainIDs[ORE]), trainOf(s, trainIDs[METAL]), trainOf(s, trainIDs[SHUNT]),
           turntableID ? scnStructure(s, turntableID) : nullptr, false};
    scnRunStages(s, STAGES, &r);
}

// ---------------------------------------------------------------- the world

namespace {

void shuntingWorld(CGVScene *s) {
    CGVMap *map = &s->map;

    CGVDeposit ore{};
    ore.x = 39, ore.y = 58, ore.type = DEPOSIT_TYPE_ORE;
    pListAddV(&map->deposits, 1, &ore);

    CGVIndustry *mineIndustry = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s);
    ironOreMineNewL(__func__, VORN_SRC, __LINE__, s, 37, 56, mineIndustry);
    mineIndustry->stock[GOOD_FOOD] = mineIndustry->capacity[GOOD_FOOD];
    mineIndustry->stock[GOOD_FUEL] = mineIndustry->capacity[GOOD_FUEL];
    CGVIndustry *millIndustry = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s);
    steelMillNewL(__func__, VORN_SRC, __LINE__, s, 21, 56, millIndustry);
    millIndustry->stock[GOOD_FOOD] = millIndustry->capacity[GOOD_FOOD];

    TrainCore *tc = cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, s, 29, 20, 1, s->coreIndustry);

    auto station = [&](const char *name, int32_t x, CGVIndustry *industry) {
        char *copy = strClnL(__func__, VORN_SRC, __LINE__, name);
        return cgvTrainStationNewL(__func__, VORN_SRC, __LINE__, s, x, 54, 7,
                                   CGV_PLATFORM_VERTICAL | CGV_PLATFORM_HIGH_SPEED, industry, copy);
    };
    TrainStation *steelA = station("Steel Station A", 25, millIndustry);
    TrainStation *steelB = station("Steel Station B", 26, millIndustry);
    TrainStation *oreA = station("Ore Station A", 36, mineIndustry);
    TrainStation *oreB = station("Ore Station B", 35, mineIndustry);

    // Track: the two rows above the stations, the two rows below them.
    cgvMapSetTile(map, 26, 52, 0x200060);
    for (int32_t x : {27, 28, 29, 30, 33, 34}) cgvMapSetTile(map, x, 52, 0x200041);
    cgvMapSetTile(map, 32, 52, 0x20004A);
    cgvMapSetTile(map, 35, 52, 0x200050);
    cgvMapSetTile(map, 25, 53, 0x200060);
    cgvMapSetTile(map, 26, 53, 0x200064);
    for (int32_t x : {27, 28, 29, 31, 33, 34}) cgvMapSetTile(map, x, 53, 0x200041);
    cgvMapSetTile(map, 30, 53, 0x20007B);
    cgvMapSetTile(map, 32, 53, 0x200045);
    cgvMapSetTile(map, 35, 53, 0x200058);
    cgvMapSetTile(map, 36, 53, 0x200050);
    for (int32_t x = 27; x <= 34; x++) {
        cgvMapSetTile(map, x, 61, 0x200041);
        cgvMapSetTile(map, x, 62, 0x200041);
    }
    cgvMapSetTile(map, 26, 61, 0x200058);
    cgvMapSetTile(map, 35, 61, 0x200064);
    cgvMapSetTile(map, 25, 61, 0x200048);
    cgvMapSetTile(map, 26, 62, 0x200048);
    cgvMapSetTile(map, 36, 61, 0x200044);
    cgvMapSetTile(map, 35, 62, 0x200044);

    Turntable *turntable = cgvTurntableNewL(__func__, VORN_SRC, __LINE__, s, 30, 54, 1);
    cgvSignalNewL(__func__, VORN_SRC, __LINE__, s, 29, 53, 16);

    // The two parallel lines from the Train Core down to the stations, signalled every four
    // tiles, one in each direction.
    for (int32_t y = 24; y <= 51; y++) {
        cgvMapSetTile(map, 30, y, 0x200042);
        cgvMapSetTile(map, 32, y, 0x200042);
    }
    cgvMapSetTile(map, 30, 52, 0x200046);
    for (int32_t y = 24; y <= 48; y += 4) {
        cgvSignalNewL(__func__, VORN_SRC, __LINE__, s, 30, y, 16);
        cgvSignalNewL(__func__, VORN_SRC, __LINE__, s, 32, y, 80);
    }

    // The Ore Train runs between the ore and steel stations from the turntable.
    Train *oreTrain = trainNewL(__func__, VORN_SRC, __LINE__, s, &turntable->depot, false);
    trainAddVehicle(oreTrain, RVT_SKUGG);
    trainAddVehicle(oreTrain, RVT_HOPPER);
    trainAddVehicle(oreTrain, RVT_HOPPER);
    trainInsertOrder(oreTrain, 0, &oreB->s, 1);
    trainInsertOrder(oreTrain, 1, &steelB->s, 2);
    oreTrain->go = 1;

    // The Metal Train carries Food and Fuel out, Ore and Metal around, and Metal home.
    Train *metal = trainNewL(__func__, VORN_SRC, __LINE__, s, &tc->depot, false);
    trainAddVehicle(metal, RVT_SPINGARU);
    trainAddVehicle(metal, RVT_REEFER_SMALL);
    trainAddVehicle(metal, RVT_TANKER_SMALL);
    for (int i = 0; i < 11; i++) trainAddVehicle(metal, RVT_FLATCAR);
    CGVStructure *core = &tc->depot.s;
    trainInsertOrder(metal, 0, core, 1);
    trainGetOrder(metal, 0)->resourceMask = RES_FOOD;
    trainInsertOrder(metal, 1, core, 1);
    trainGetOrder(metal, 1)->resourceMask = RES_FUEL;
    trainInsertOrder(metal, 2, &steelA->s, 2);
    trainGetOrder(metal, 2)->waiting = 0;
    trainInsertOrder(metal, 3, &steelA->s, 1);
    trainInsertOrder(metal, 4, &oreA->s, 2);
    trainGetOrder(metal, 4)->waiting = 0;
    trainInsertOrder(metal, 5, core, 2);
    trainGetOrder(metal, 5)->resourceMask = RES_METAL;
    metal->go = 1;

    // The Shunt Train waits in the Train Core, first in its list.
    Train *shunt = trainNewL(__func__, VORN_SRC, __LINE__, s, &tc->depot, true);
    trainAddVehicle(shunt, RVT_SPINGARU);
    for (int i = 0; i < 9; i++) trainAddVehicle(shunt, RVT_HOPPER);
}

void shuntingWorldEnd(CGVScene *s) {
    CGVIndustry *farm = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s);
    solarFarmNewL(__func__, VORN_SRC, __LINE__, s, 1, 1, farm, 49);
}

}  // namespace

// ---------------------------------------------------------------- begin and resume

namespace {

// Finds the turntable (the first structure that is one) and the three trains (the first
// three of the train list, in creation order); with store set the step keeps their IDs.
// Strict, a missing one raises while the tutorial still needs it: once the Metal Train is
// back on its orders (the recycling phase) it needs none of them (the player may have
// recycled one), and what is missing then is left out.
void shuntingFind(CGVScene *s, bool strict, bool store) {
    bool needed = strict && s->scenarioState.step < PHASE_RECYCLE;
    uint32_t turntable = 0;
    for (const LHMapEntry *e = s->structureIDs.map.first; e && !turntable; e = e->next) {
        auto *st = static_cast<const CGVStructure *>(e->value.p);
        if (st->flags & CGV_STRUCT_TURNTABLE) turntable = st->id;
    }
    if (needed && !turntable) THROW(EX_ILLEGAL, "Missing turntable");
    const AList &trains = s->map.trains;
    if (needed) {
        if (trains.count == 0) THROW(EX_ILLEGAL, "Missing Ore Train");
        if (trains.count == 1) THROW(EX_ILLEGAL, "Missing Metal Train");
        if (trains.count == 2) THROW(EX_ILLEGAL, "Missing Shunt Train");
    }
    if (!store) return;
    turntableID = turntable;
    for (uint32_t i = 0; i < TRAINS; i++)
        trainIDs[i] = i < trains.count ? static_cast<const Train *>(trains.data[i].p)->id : 0;
    idsScene = s;
}

void shuntingResumeCheck(CGVScene *scene) { shuntingFind(scene, true, false); }

void shuntingResume(CGVScene *scene) {
    shuntingFind(scene, true, true);
    scnResume(scene, cgvScenarioStepShunting);
}

void freeHeights(void *block) { OFREE(block); }

}  // namespace

const ScnTutorialHooks scnShuntingHooks = {shuntingResumeCheck, shuntingResume};

void cgvScenarioBeginShunting(uint32_t value, bool resume) {
    if (resume) {
        shuntingResume(cgvScene);
        return;
    }
    CGVGameConf conf = scnConfig(64, 64);
    CGVScene *s = nullptr;
    conf.townHallX = 48;
    TRY
        auto *heights = static_cast<uint8_t *>(OMALLOC(64 * 64));
        if (!heights) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, heights, freeHeights);
        std::memset(heights, 12, 64 * 64);
        s = scnWorldInit(&conf, heights);
    END_TRY_NO_CATCH
    // A world that cannot be built leaves no game behind.
    TRY
        shuntingWorld(s);
        s->scenarioState.scenario = value;
        shuntingWorldEnd(s);
    CATCH(EX_ANY)
        dispose(&s->disposable);
        RETHROW();
    END_TRY
    scnStart(s, value);
}
