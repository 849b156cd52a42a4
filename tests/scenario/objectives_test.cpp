// The objectives window on the game screen's GUI (no window needed): its rows follow the
// messages, the warning row lives one frame, the toolbar button toggles it in a tutorial;
// and loading a tutorial that cannot resume is refused while the running game goes on.
#include "src/gui/Bar.h"
#include "src/gui/Label.h"
#include "src/structures/Turntable.h"
#include "src/tool/AllTrains.h"
#include "src/tool/ContractTools.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainList.h"
#include "src/vehicles/TurntableWindow.h"
#include "testkit/ScenarioKit.h"
#include "src/SceneScreen.h"

using scnkit::ScenarioTest;

namespace {

Bar *rows() {
    Window *w = cgvScenarioToolsWindow();
    return w ? reinterpret_cast<Bar *>(scnFindComponent(cgvScene, &w->c, "ScenarioMessages")) : nullptr;
}

std::vector<std::string> rowTexts() {
    std::vector<std::string> out;
    Bar *b = rows();
    for (uint32_t i = 0; b && i < barCount(b); i++) {
        Component *c = barGet(b, i);
        if (std::string(c->d.name) == "ScenarioMessage" || std::string(c->d.name) == "ScenarioWarning")
            out.push_back(vsGet(reinterpret_cast<Label *>(c)->text));
    }
    return out;
}

}  // namespace

TEST_F(ScenarioTest, ObjectivesRowsFollowTheMessages) {
    scnkit::start(CGV_SCENARIO_RULES);
    scnkit::silenceTutorial();
    Window *w = cgvScenarioToolsWindow();
    ASSERT_NE(w, nullptr) << "a tutorial opens the window when it starts";
    EXPECT_EQ(w->anchor, &cgvScene->screen->statusBar.c);
    EXPECT_STREQ(w->title.text.value, "Scenario Objectives");
    CGVScenarioMessage *a = scnMessage(cgvScene, scnKey("A"), "first");
    scnMessage(cgvScene, scnKey("B"), "second");
    CGVScenarioMessage *c = scnMessage(cgvScene, scnKey("C"), "third");
    c->status = SCN_MSG_WARNING;
    scnkit::frame();
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(barCount(rows()), 6u) << "a separator after each message";
    auto *third = reinterpret_cast<Label *>(barGet(rows(), 4));
    EXPECT_EQ(vsGet(third->textColor), 0xFFFF0000u) << "a warning message is red";

    // Rewinding removes rows on the next frame; a message made again gets a new row.
    scnRewind(cgvScene, a);
    scnMessage(cgvScene, scnKey("B"), "second again");
    Label *before = reinterpret_cast<Label *>(barGet(rows(), 0));
    scnkit::frame();
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"first", "second again"}));
    EXPECT_EQ(reinterpret_cast<Label *>(barGet(rows(), 0)), before) << "an unchanged row stays";

    // The warning shows in the frame whose step set it, then goes.
    scnWarn(cgvScene, "mind the gap");
    guiUpdate(&cgvScene->screen->guiRoot.c, -1000, -1000);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"first", "second again", "mind the gap"}));
    scnkit::frame();
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"first", "second again"}));

    // Opening it again raises it; the toolbar's victory button closes and opens it.
    EXPECT_EQ(cgvScenarioToolsShowWindow(), w);
    scnkit::clickNamed("VictoryToggleButton");
    EXPECT_EQ(cgvScenarioToolsWindow(), nullptr);
    scnkit::frames(5);
    EXPECT_EQ(cgvScenarioToolsWindow(), nullptr) << "a closed window stays closed";
    scnkit::clickNamed("VictoryToggleButton");
    EXPECT_NE(cgvScenarioToolsWindow(), nullptr);
    // A sandbox switch ends the tutorial and its window.
    sceneSandboxify(cgvScene);
    EXPECT_EQ(cgvScenarioToolsWindow(), nullptr);
    EXPECT_EQ(cgvScene->scenarioState.scenario, 0u);
    scnkit::frames(3);
}

TEST_F(ScenarioTest, BasicsReopensItsWindowAndCountsTheHover) {
    scnkit::start(CGV_SCENARIO_BASICS);
    ASSERT_GE(scnkit::framesUntilMessage("OBJ0", 100), 0);
    dispose(&cgvScenarioToolsWindow()->c.d);
    scnkit::frame();
    ASSERT_NE(cgvScenarioToolsWindow(), nullptr) << "closed during the first objective: opened again";
    EXPECT_NE(cgvScenarioToolsWindow()->anchor, nullptr);
    EXPECT_EQ(scnkit::status("OBJ0"), SCN_MSG_OPEN);
}

TEST_F(ScenarioTest, ATutorialThatCannotResumeRefusesTheLoad) {
    // A saved BASICS game whose world has no Train Core (saved from a world without one).
    newGame();
    cgvScene->scenarioState.scenario = CGV_SCENARIO_BASICS;
    sceneSaveFile("saves/broken.sav");
    cgvScene->scenarioState.scenario = 0;
    CGVScene *running = cgvScene;
    Failure f = failureOf([] { sceneLoadFile("saves/broken.sav"); });
    EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA));
    EXPECT_NE(f.message.find("Saved tutorial cannot resume: No Train Core"), std::string::npos) << f.message;
    EXPECT_EQ(cgvScene, running) << "the running game goes on";
    EXPECT_EQ(cgvScene->scenarioState.scenario, 0u);
    frame();
    // The quick load reports the refusal and keeps the game.
    sceneSaveFile("saves/quicksave.sav");
    std::rename("saves/broken.sav", "saves/quicksave.sav");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sceneQuickLoad());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Saved tutorial cannot resume"), std::string::npos) << err;
    EXPECT_EQ(cgvScene, running);
}

// A tutorial points at a train in the trains list while that window is open, and at the
// list's toolbar button while it is closed.
TEST_F(ScenarioTest, ATrainIsPointedAtInTheTrainsListOrAtItsButton) {
    scnkit::start(CGV_SCENARIO_ORDERS);
    scnkit::silenceTutorial();
    ASSERT_GT(cgvScene->map.trains.count, 1u);
    auto *second = static_cast<Train *>(cgvScene->map.trains.data[1].p);
    CGVScenarioState *st = &cgvScene->scenarioState;
    auto lastRect = [&] { return reinterpret_cast<const ScnRect *>(st->guiHighlights.data)[st->guiHighlights.count - 1]; };
    auto rootRect = [](Component *c) {
        Point p = componentToRoot(c, 0, 0);
        return ScnRect{p.x, p.y, c->w, c->h};
    };

    ASSERT_EQ(allTrainsWindow(), nullptr);
    scnHighlightTrain(cgvScene, second);
    ASSERT_GT(st->guiHighlights.count, 0u);
    Component *button = scnFindComponent(cgvScene, nullptr, "AllTrainsToggleButton");
    ASSERT_NE(button, nullptr);
    ScnRect b = rootRect(button), r = lastRect();
    EXPECT_TRUE(r.x == b.x && r.y == b.y && r.w == b.w && r.h == b.h) << "the closed list's button";

    scnkit::frame();
    allTrainsToggleAction();
    scnkit::frame();
    ASSERT_NE(allTrainsList(), nullptr);
    scnHighlightTrain(cgvScene, second);
    ASSERT_GT(st->guiHighlights.count, 0u);
    ScnRect list = rootRect(&allTrainsList()->c);
    r = lastRect();
    EXPECT_GE(r.y, list.y + 18) << "the second row, below the first";
    EXPECT_LE(r.y + r.h, list.y + list.h);
    EXPECT_GE(r.x, list.x);
    allTrainsToggleAction();
}

// A train standing in a turntable is pointed at in the turntable's own window while it is open.
TEST_F(ScenarioTest, ATrainInATurntableIsPointedAtInItsWindow) {
    scnkit::start(CGV_SCENARIO_SHUNTING);
    scnkit::silenceTutorial();
    Train *train = nullptr;
    for (uint32_t i = 0; i < cgvScene->map.trains.count; i++) {
        auto *t = static_cast<Train *>(cgvScene->map.trains.data[i].p);
        if (t->depot && t->depot->s.flags == CGV_TRAITS_TURNTABLE) train = t;
    }
    ASSERT_NE(train, nullptr) << "the tutorial starts with a train in its turntable";
    auto *turntable = reinterpret_cast<Turntable *>(train->depot);
    ASSERT_EQ(turntable->trainList, nullptr);
    ttWindowCreate(&turntable->depot.s);
    scnkit::frame();
    ASSERT_NE(turntable->trainList, nullptr);
    CGVScenarioState *st = &cgvScene->scenarioState;
    uint32_t before = st->guiHighlights.count;
    scnHighlightTrain(cgvScene, train);
    ASSERT_GT(st->guiHighlights.count, before);
    Component *list = &static_cast<TrainList *>(turntable->trainList)->c;
    Point p = componentToRoot(list, 0, 0);
    bool inList = false;
    for (uint32_t i = before; i < st->guiHighlights.count; i++) {
        ScnRect r = reinterpret_cast<const ScnRect *>(st->guiHighlights.data)[i];
        inList = inList || (r.x >= p.x && r.y >= p.y && r.y + r.h <= p.y + list->h);
    }
    EXPECT_TRUE(inList) << "a row of the turntable's list";
}
