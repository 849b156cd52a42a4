// The train tutorials when their objects go: a station, a mine, the turntable or a train
// demolished or recycled in the middle of a tutorial (its windows open) never crashes the
// step, and a save made afterwards either loads and goes on, or, while the tutorial still
// needs what is gone, is refused as bad data with a message and the running game goes on.
#include <string>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/scenario/Orders.h"
#include "src/scenario/Shunting.h"
#include "src/structures/Turntable.h"
#include "src/tool/Destruction.h"
#include "src/vehicles/TrainOrdersWindow.h"
#include "src/vehicles/TrainShuntWindow.h"
#include "testkit/TrainTutorialKit.h"

extern const KivDeclaration KIV_STRUCT_NetDestroy;

namespace {

using namespace traintut;
using scnkit::ScenarioTest;

enum Kind { STATION, INDUSTRY, TURNTABLE, TRAIN };

struct ObjectCase {
    const char *label;
    uint32_t tutorial;
    uint32_t step;      // the tutorial's phase at the demolition (the state's step)
    Kind kind;
    const char *name;   // the station (or the station of the industry), or the train's index
    const char *refusal;  // the load's failure, or null when the save loads and goes on
};

const ObjectCase CASES[] = {
    {"orders, a station early", CGV_SCENARIO_ORDERS, 0, STATION, "Glass Station",
     "Saved tutorial cannot resume: Missing or invalid Glass Station"},
    {"orders, a mine early", CGV_SCENARIO_ORDERS, 0, INDUSTRY, "Mineral Station",
     "Saved tutorial cannot resume: Missing or invalid Mineral Station"},
    {"orders, a train early", CGV_SCENARIO_ORDERS, 0, TRAIN, "2", "Saved tutorial cannot resume: Missing Cement Train"},
    {"orders, a station once every train runs", CGV_SCENARIO_ORDERS, 5, STATION, "Cement Station", nullptr},
    {"orders, a plant once every train runs", CGV_SCENARIO_ORDERS, 5, INDUSTRY, "Cement Station", nullptr},
    {"orders, a train once every train runs", CGV_SCENARIO_ORDERS, 5, TRAIN, "0", nullptr},
    {"shunting, the turntable", CGV_SCENARIO_SHUNTING, 0, TURNTABLE, "", "Saved tutorial cannot resume: Missing turntable"},
    {"shunting, the Shunt Train", CGV_SCENARIO_SHUNTING, 0, TRAIN, "2", "Saved tutorial cannot resume: Missing Shunt Train"},
    {"shunting, the Ore Train", CGV_SCENARIO_SHUNTING, 0, TRAIN, "0", "Saved tutorial cannot resume: Missing Shunt Train"},
    {"shunting, the Metal Train during its shunt", CGV_SCENARIO_SHUNTING, 48, TRAIN, "1",
     "Saved tutorial cannot resume: Missing Shunt Train"},
    {"shunting, a station", CGV_SCENARIO_SHUNTING, 16, STATION, "Ore Station B", nullptr},
    {"shunting, the mine", CGV_SCENARIO_SHUNTING, 0, INDUSTRY, "Ore Station A", nullptr},
    {"shunting, the Shunt Train while recycling", CGV_SCENARIO_SHUNTING, 64, TRAIN, "2", nullptr},
};

// Demolishes a structure as the demolition tool does over its rectangle; what the tool may
// not take (a station a train stands in) goes as a peer's action would take it.
void demolish(CGVStructure *s) {
    uint32_t id = s->id;
    NetDestroy a{};
    a.start = CGVCursor{s->x, s->y, 0, 0};
    a.end = CGVCursor{s->x + s->width - 1, s->y + s->height - 1, 0, 0};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetDestroy, &a);
    if (CGVStructure *left = scnStructure(cgvScene, id)) dispose(&left->d);
}

// Every window the tutorial points into, open.
void openWindows() {
    for (uint32_t i = 0; i < cgvScene->map.trains.count; i++) {
        Train *t = trainAt(i);
        showTrain(t);
        if (!t->orderBox) obToggle(t);
        if (!t->shuntPanel) tuiShuntToggle(t);
    }
    scnkit::frames(2);
}

class TrainTutorialObjects : public ScenarioTest, public ::testing::WithParamInterface<ObjectCase> {};

TEST_P(TrainTutorialObjects, GoWithoutACrashAndTheSaveLoadsOrIsRefused) {
    const ObjectCase &c = GetParam();
    scnkit::start(c.tutorial);
    CGVScene *a = cgvScene;
    scnkit::frames(150);
    a->scenarioState.step = c.step;
    openWindows();

    switch (c.kind) {
        case STATION: demolish(station(c.name)); break;
        case INDUSTRY: demolish(station(c.name)->industry->owner); break;
        case TURNTABLE:
            for (LHMapEntry *e = a->structureIDs.map.first; e; e = e->next) {
                auto *s = static_cast<CGVStructure *>(e->value.p);
                if (s->flags & CGV_STRUCT_TURNTABLE) {
                    demolish(s);
                    break;
                }
            }
            break;
        case TRAIN: dispose(&trainAt(uint32_t(std::stoi(c.name)))->d); break;
    }
    scnkit::frames(300);
    EXPECT_EQ(a->scenarioState.scenario, c.tutorial) << "the tutorial goes on";

    std::vector<uint8_t> bytes = scenekit::saveBytes();
    CGVScene *b = sceneSpareRecord();
    cgvScene = b;
    std::string failure;
    uint32_t type = 0;
    TRY
        scenekit::loadBytes(bytes);
    CATCH(EX_ANY)
        failure = exceptionCurrent()->message;
        type = exceptionCurrent()->type;
    END_TRY
    if (c.refusal) {
        EXPECT_EQ(failure, c.refusal);
        EXPECT_EQ(type, uint32_t(EX_BAD_DATA));
        cgvScene = a;
        scnkit::frames(60);  // the running game goes on
        dispose(&a->disposable);
        return;
    }
    ASSERT_EQ(failure, "");
    cgvScenarioStateResume(&b->scenarioState);
    EXPECT_EQ(b->scenarioState.scenario, c.tutorial) << "resumed, not turned into a sandbox";
    for (int i = 0; i < 300; i++) scnkit::step();
    dispose(&b->disposable);  // as the running scene: its structures clear its own map
    cgvScene = a;
    scnkit::frames(10);
    dispose(&a->disposable);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrainTutorialObjects, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<ObjectCase> &info) { return std::to_string(info.index); });

// Saving and loading at every phase of both tutorials resumes and steps as the saved game
// does.
TEST_F(ScenarioTest, TrainTutorialsSaveAndLoadAtEveryPhase) {
    struct Phase {
        uint32_t tutorial, step;
    } phases[] = {{CGV_SCENARIO_ORDERS, 0}, {CGV_SCENARIO_ORDERS, 2}, {CGV_SCENARIO_ORDERS, 3},
                  {CGV_SCENARIO_ORDERS, 4}, {CGV_SCENARIO_ORDERS, 5}, {CGV_SCENARIO_SHUNTING, 0},
                  {CGV_SCENARIO_SHUNTING, 16}, {CGV_SCENARIO_SHUNTING, 32}, {CGV_SCENARIO_SHUNTING, 48},
                  {CGV_SCENARIO_SHUNTING, 64}};
    for (const Phase &p : phases) {
        SCOPED_TRACE(testing::Message() << p.tutorial << " at " << p.step);
        scnkit::startHeadless(p.tutorial);
        CGVScene *a = cgvScene;
        for (int i = 0; i < 130; i++) scnkit::step();
        a->scenarioState.step = p.step;
        CGVScene *b = scenekit::loadedCopy(a);
        cgvScene = b;
        cgvScenarioStateResume(&b->scenarioState);
        EXPECT_EQ(b->scenarioState.scenario, p.tutorial);
        cgvScene = a;
        scenekit::stepAlike(a, b, 3, 50);
        scenekit::expectSameSavesAndDispose(a, b);
    }
}

}  // namespace

// A saved tutorial state over a world that is not the tutorial's (a damaged or forged save):
// refused while the tutorial needs its objects, else resumed, and its steps run without a
// crash over whatever trains and structures the world has.
TEST_F(ScenarioTest, TrainTutorialStatesOverAForeignWorld) {
    struct Forged {
        uint32_t tutorial, step;
        const char *refusal;
    } cases[] = {{CGV_SCENARIO_ORDERS, 0, "Saved tutorial cannot resume: Missing or invalid Ore Station"},
                 {CGV_SCENARIO_ORDERS, 5, nullptr},
                 {CGV_SCENARIO_SHUNTING, 0, nullptr},
                 {CGV_SCENARIO_SHUNTING, 32, nullptr},
                 {CGV_SCENARIO_SHUNTING, 64, nullptr}};
    for (const Forged &f : cases) {
        SCOPED_TRACE(testing::Message() << f.tutorial << " at " << f.step);
        benchworld::newGame(128, 5);
        benchworld::build(6);
        CGVScene *a = cgvScene;
        a->scenarioState.scenario = f.tutorial;
        a->scenarioState.step = f.step;
        std::vector<uint8_t> bytes = scenekit::saveBytes();
        dispose(&a->disposable);
        std::string failure;
        TRY
            scenekit::loadBytes(bytes);
        CATCH(EX_BAD_DATA)
            failure = exceptionCurrent()->message;
        END_TRY
        if (f.refusal) {
            EXPECT_EQ(failure, f.refusal);
            continue;
        }
        ASSERT_EQ(failure, "");
        cgvScenarioStateResume(&cgvScene->scenarioState);
        EXPECT_EQ(cgvScene->scenarioState.scenario, f.tutorial);
        for (int i = 0; i < 400; i++) scnkit::step();
        dispose(&cgvScene->disposable);
    }
}
