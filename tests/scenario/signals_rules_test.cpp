// The tutorials RULES, SIGNALS and SIGNALS2 played from start to completion on the game screen
// (its GUI built, nothing drawn), each step answered through the real tools and windows:
// toolbar toggles, the rail builder's mouse, the train windows' buttons, the cards' and the
// contracts' windows. Where an objective asks for a long haul (hundreds of units carried)
// the haul is checked to have started and the rest of the stock is put in place, so that the
// run stays short. Then a table: demolishing the tutorials' objects and saving and loading in
// the middle of each tutorial never crash, and a save that cannot resume is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/cards/BuildCards.h"
#include "src/cards/Card.h"
#include "src/cards/CardView.h"
#include "src/contracts/CardContracts.h"
#include "src/contracts/Contract.h"
#include "src/contracts/ContractCardView.h"
#include "Vorn/src/format/BMFont.h"
#include "src/gui/Bar.h"
#include "src/res/ResourceSets.h"
#include "src/gui/Button.h"
#include "src/gui/Window.h"
#include "src/scenario/Scenario.h"
#include "src/structures/Farm.h"
#include "src/structures/Port.h"
#include "src/structures/Signal.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"
#include "src/tool/ContractTools.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainUI.h"
#include "src/CGVNetMessage.h"
#include "src/StateHash.h"
#include "src/Views.h"
#include "src/tool/Destruction.h"
#include "src/vehicles/TrainActions.h"
#include "testkit/ScenarioKit.h"
#include "src/SceneScreen.h"

extern const KivDeclaration KIV_STRUCT_NetDestroy, KIV_STRUCT_NetTrainTurn, KIV_STRUCT_NetReturnToCore,
    KIV_STRUCT_NetRBPlaceSignal, KIV_STRUCT_NetRBDrawLine;

namespace {

class Tutorial : public scnkit::ScenarioTest {
protected:
    CGVScenarioState &state() { return cgvScene->scenarioState; }
    CGVScenarioMessage *msg(const char *key) { return scnFindMessage(cgvScene, scnKey(key)); }
    uint32_t status(const char *key) {
        CGVScenarioMessage *m = msg(key);
        return m ? m->status : 0xFFFFFFFFu;
    }
    // The newest message's key, as text.
    std::string newest() {
        const LHMapEntry *e = state().messages.first;
        while (e && e->next) e = e->next;
        if (!e) return "";
        uint32_t k = static_cast<CGVScenarioMessage *>(e->value.p)->key;
        std::string s;
        for (int i = 3; i >= 0; i--)
            if (char c = char(k >> (8 * i))) s += c;
        return s;
    }
    bool tileLit(int32_t x, int32_t y) {
        const PList &l = state().tileHighlights;
        auto *r = reinterpret_cast<const ScnRect *>(l.data);
        for (uint32_t i = 0; i < l.count; i++)
            if (x >= r[i].x && y >= r[i].y && x < r[i].x + r[i].w && y < r[i].y + r[i].h) return true;
        return false;
    }
    uint32_t tilesLit() { return state().tileHighlights.count; }
    bool componentLit(const char *name) {
        Component *c = scnFindComponent(cgvScene, nullptr, name);
        if (!c) return false;
        Point p = componentToRoot(c, 0, 0);
        const PList &l = state().guiHighlights;
        auto *r = reinterpret_cast<const ScnRect *>(l.data);
        for (uint32_t i = 0; i < l.count; i++)
            if (r[i].x == p.x && r[i].y == p.y && r[i].w == c->w && r[i].h == c->h) return true;
        return false;
    }
    // Steps as frames do: the highlights of the last step cleared before each.
    void run(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            cgvScenarioHighlightsClear(cgvScene);
            sceneStep(cgvScene);
        }
    }
    // Steps until the condition holds; false when it did not within the limit.
    bool runUntil(uint32_t limit, const std::function<bool()> &done) {
        for (uint32_t i = 0; i < limit; i++) {
            if (done()) return true;
            run(1);
        }
        return done();
    }
    Train *train(uint32_t i) {
        const AList &l = cgvScene->map.trains;
        return i < l.count ? static_cast<Train *>(l.data[i].p) : nullptr;
    }
    uint8_t signalBits(int32_t x, int32_t y) {
        uint32_t w = cgvScene->map.tiles[y][x];
        return ((w >> 16) & 0xFF) == CGV_SIGNAL_GROUND ? uint8_t(w >> 8) : 0;
    }
    // A button of the game screen (or of a window) clicked: its click function, which does
    // nothing while the button is disabled (the feature lock among others).
    void press(const char *name, Component *in = nullptr) {
        Component *c = scnFindComponent(cgvScene, in, name);
        ASSERT_NE(c, nullptr) << name;
        auto *b = reinterpret_cast<Button *>(c);
        ASSERT_NE(b->click, nullptr) << name;
        b->click(b);
    }
    void pressIn(Disposable *window, const char *name) { press(name, reinterpret_cast<Component *>(window)); }
    // The rail builder in a mode, through its window's mode button.
    void railMode(uint32_t mode) {
        if (!rcwWindow()) rcwToggleAction(cgvScene);
        ASSERT_NE(rcwWindow(), nullptr);
        ASSERT_TRUE(rcModeEnabled(cgvScene, mode)) << "mode " << mode << " is locked";
        if (cgvScene->screen->railSettings.mode != mode) rcModeButtonClick(cgvScene, mode);
        ASSERT_EQ(cgvScene->screen->railSettings.mode, mode);
        ASSERT_NE(rbCurrentTool(), nullptr);
    }
    // A click of the rail builder's mouse on a tile (at a point inside it), Control held to
    // remove.
    void railClick(int32_t x, int32_t y, bool control = false, uint16_t fx = 0x8000, uint16_t fy = 0x8000) {
        CGVCursor c{x, y, fx, fy};
        RailBuilderTool *t = rbCurrentTool();
        ASSERT_NE(t, nullptr);
        rbMouseAt(t, c, GUI_MOUSE_PRESSED, false, control);
        rbMouseAt(t, c, GUI_MOUSE_RELEASED, false, control);
    }
    void railDrag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        RailBuilderTool *t = rbCurrentTool();
        ASSERT_NE(t, nullptr);
        rbMouseAt(t, CGVCursor{x0, y0, 0x8000, 0x8000}, GUI_MOUSE_PRESSED, false, false);
        rbMouseAt(t, CGVCursor{x1, y1, 0x8000, 0x8000}, GUI_MOUSE_HELD, false, false);
        rbMouseAt(t, CGVCursor{x1, y1, 0x8000, 0x8000}, GUI_MOUSE_RELEASED, false, false);
    }
    // The mouse held over a component for n steps (the hit test would set it each frame).
    void hover(Component *c, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            guiState.hover = c;
            run(1);
        }
        guiState.hover = nullptr;
    }
    void begin(uint32_t value) {
        scnkit::start(value);
        ASSERT_EQ(state().scenario, value);
    }
    bool completed() { return cgvScene->state.gameEnd == 2; }
};

// ---------------------------------------------------------------- SIGNALS2

TEST_F(Tutorial, Signals2RunsFromTheJamToTheExports) {
    begin(CGV_SCENARIO_SIGNALS2);
    CGVScene *s = cgvScene;
    ASSERT_EQ(s->map.trains.count, 14u);
    EXPECT_EQ(signalBits(12, 7), 112);
    run(1);
    EXPECT_EQ(status("OIL+"), SCN_MSG_INFO);
    EXPECT_EQ(status("OIL1"), SCN_MSG_OPEN);
    EXPECT_EQ(newest(), "OIL1");
    EXPECT_TRUE(componentLit("ShowSignalArrowsToggleButton"));
    EXPECT_EQ(s->state.featureLock, 0xFFFFFFFFu);

    // The two oil trains run into the jam behind the bad signal; then the lessons begin.
    ASSERT_TRUE(runUntil(20000, [&] { return state().step == 1; })) << "the jam happens";
    EXPECT_EQ(train(0)->go, 0);
    EXPECT_EQ(train(1)->go, 0);
    EXPECT_EQ(msg("OILB"), nullptr) << "nothing beyond the arrows while they are off";
    press("ShowSignalArrowsToggleButton");
    run(1);
    EXPECT_EQ(status("OIL1"), SCN_MSG_DONE);
    EXPECT_EQ(status("OILB"), SCN_MSG_INFO);
    EXPECT_EQ(newest(), "OIL2");
    EXPECT_TRUE(tileLit(12, 7));

    // Remove the bad signal with the signal tool and Control.
    railMode(RCM_SIGNAL);
    railClick(12, 7, true);
    EXPECT_EQ(signalBits(12, 7), 0);
    run(1);
    EXPECT_EQ(status("OIL2"), SCN_MSG_DONE);
    EXPECT_EQ(newest(), "OIL3");
    run(1);
    EXPECT_FALSE(rcModeEnabled(cgvScene, RCM_SIGNAL)) << "signals are locked while the train is turned";

    // Turn the second oil train and send it home, from its window.
    cgvTrainUIShow(train(1));
    ASSERT_NE(train(1)->window, nullptr);
    run(1);
    EXPECT_TRUE(componentLit("TurnButton"));
    pressIn(train(1)->window, "TurnButton");
    ASSERT_TRUE(runUntil(10, [&] { return status("OIL3") == SCN_MSG_DONE; }));
    EXPECT_EQ(newest(), "OIL4");
    pressIn(train(1)->window, "ReturnToCoreButton");
    run(1);
    EXPECT_EQ(status("OIL4"), SCN_MSG_DONE);
    EXPECT_EQ(newest(), "OIL5");

    // One-way signals at the terminal, at the siding and at the meeting place.
    railMode(RCM_SIGNAL);
    railClick(12, 7);
    run(1);
    EXPECT_EQ(status("OIL5"), SCN_MSG_DONE);
    EXPECT_TRUE(tileLit(5, 7));
    railClick(5, 7);
    run(1);
    EXPECT_EQ(status("OIL6"), SCN_MSG_DONE);
    EXPECT_TRUE(tileLit(17, 6));
    EXPECT_TRUE(tileLit(26, 7));
    railClick(26, 7);
    run(1);
    EXPECT_FALSE(tileLit(26, 7)) << "only the wrong tile stays marked";
    EXPECT_TRUE(tileLit(17, 6));
    railClick(17, 6);
    EXPECT_EQ(signalBits(17, 6), 1);
    railClick(17, 6);  // turned round
    EXPECT_EQ(signalBits(17, 6), 5);
    run(1);
    EXPECT_EQ(status("OIL7"), SCN_MSG_DONE);
    EXPECT_EQ(status("OIL8"), SCN_MSG_INFO3);
    EXPECT_TRUE(train(0)->go && train(2)->go);
    run(121);
    EXPECT_EQ(newest(), "OIL9");
    EXPECT_EQ(s->state.featureLock & (1u << 14 | 1u << 16), 0u) << "turn and return stay open";

    // The oil trains bring in the 900 units.
    ASSERT_TRUE(runUntil(40000, [&] { return status("OIL9") == SCN_MSG_DONE; })) << "900 Crude Oil collected";
    EXPECT_EQ(signalBits(33, 11), 16);
    EXPECT_EQ(signalBits(34, 11), 80);
    for (uint32_t i = 3; i < 10; i++) EXPECT_EQ(train(i)->go, 1) << "fuel train " << i - 3;
    run(121);
    EXPECT_EQ(newest(), "LAN1");

    EXPECT_TRUE(tileLit(33, 11));
    run(4 * 29);
    EXPECT_TRUE(tileLit(33, 40)) << "the marker walks down the lane";

    // Signals dragged down one lane and up the other, pointing the lanes' ways.
    railMode(RCM_SIGNAL);
    railDrag(33, 12, 33, 39);
    railDrag(34, 39, 34, 12);
    ASSERT_TRUE(runUntil(20000, [&] { return status("LAN1") == SCN_MSG_DONE; })) << "6 fuel trains hold paths";
    EXPECT_EQ(state().subStep, 1u) << "the next hold counts from 0";
    EXPECT_EQ(train(10)->go, 1) << "the import train set out";
    run(121);
    EXPECT_EQ(newest(), "SID1");
    EXPECT_TRUE(tileLit(32, 27));

    // A back-traversable signal where the branch meets the lanes.
    railMode(RCM_SIGNAL);
    ASSERT_NE(rbOptionWindow(), nullptr);
    press("Signal2ToggleButton", &rbOptionWindow()->c);
    EXPECT_EQ(s->screen->railSettings.signal2, 1);
    railClick(32, 27);
    EXPECT_EQ(signalBits(32, 27), 48);
    run(1);
    EXPECT_EQ(status("SID1"), SCN_MSG_DONE);
    EXPECT_EQ(newest(), "FUEL");
    s->coreIndustry->capacity[GOOD_FUEL] = 10000000;
    s->coreIndustry->stock[GOOD_FUEL] = 6500000;  // the engines burn some in the step
    run(1);
    EXPECT_EQ(status("FUEL"), SCN_MSG_DONE);
    EXPECT_TRUE(train(11)->go && train(12)->go && train(13)->go) << "the export trains set out";
    EXPECT_TRUE(tileLit(32, 32));
    EXPECT_TRUE(tileLit(35, 34));
    railMode(RCM_SIGNAL);
    railClick(32, 32);
    railClick(35, 34);
    run(1);
    EXPECT_EQ(status("INT0"), SCN_MSG_DONE);
    run(121);
    EXPECT_EQ(newest(), "EXP0");
    EXPECT_FALSE(completed());
    auto *dock = reinterpret_cast<CGVPort *>(s->exportDock);
    dock->exported[GOOD_FUEL] = 1439999;
    run(1);
    EXPECT_FALSE(completed()) << "one thousandth short";
    dock->exported[GOOD_FUEL] = 1440000;
    run(1);
    EXPECT_TRUE(completed());
}

// ---------------------------------------------------------------- SIGNALS

TEST_F(Tutorial, SignalsRunsFromTheReservationToTheLogs) {
    begin(CGV_SCENARIO_SIGNALS);
    CGVScene *s = cgvScene;
    ASSERT_EQ(s->map.trains.count, 2u);
    Train *longT = train(0), *shortT = train(1);
    run(1);
    EXPECT_EQ(status("GO00"), SCN_MSG_INFO);
    EXPECT_EQ(longT->go, 1);
    ASSERT_TRUE(runUntil(3000, [&] { return state().step == 1; })) << "the long train sets out and stops";
    EXPECT_EQ(longT->go, 0);
    run(1);
    EXPECT_EQ(newest(), "GO01");
    EXPECT_EQ(s->state.featureLock & (1u << 12), 0u) << "the Go control is open";

    // Go, from the long train's window.
    cgvTrainUIShow(longT);
    run(1);
    EXPECT_TRUE(componentLit("GoButton"));
    pressIn(longT->window, "GoButton");
    run(1);
    EXPECT_EQ(status("GO01"), SCN_MSG_DONE);
    EXPECT_NE(s->state.featureLock & (1u << 12), 0u) << "locked again";
    EXPECT_EQ(shortT->go, 1);
    ASSERT_TRUE(runUntil(6000, [&] { return state().step >= 3; })) << "the short train reaches West Station";
    run(31);
    EXPECT_EQ(newest(), "BLK1");

    // Hold the mouse over the short train's Go button for 3 seconds.
    cgvTrainUIShow(shortT);
    Component *go = scnFindComponent(cgvScene, reinterpret_cast<Component *>(shortT->window), "GoButton");
    ASSERT_NE(go, nullptr);
    hover(go, 100);
    hover(nullptr, 1);
    EXPECT_EQ(status("BLK1"), SCN_MSG_OPEN) << "the count starts again when the mouse leaves";
    hover(go, 181);
    EXPECT_EQ(status("BLK1"), SCN_MSG_DONE);
    run(31);
    EXPECT_EQ(newest(), "BLK3");
    run(1);
    EXPECT_TRUE(tileLit(28, 31));
    EXPECT_TRUE(componentLit("RailConstructionToggleButton"));

    // A signal on the marked tile lets the short train on to it.
    railMode(RCM_SIGNAL);
    railClick(28, 31);
    EXPECT_NE(signalBits(28, 31), 0);
    ASSERT_TRUE(runUntil(6000, [&] { return status("BLK3") == SCN_MSG_DONE; })) << "the short train reaches the signal";
    run(31);
    EXPECT_EQ(shortT->go, 0);
    EXPECT_EQ(newest(), "ARR1");
    EXPECT_TRUE(componentLit("ShowSignalArrowsToggleButton"));
    press("ShowSignalArrowsToggleButton");
    run(1);
    EXPECT_EQ(status("ARR1"), SCN_MSG_DONE);
    EXPECT_EQ(newest(), "FIX0");

    // Turning the arrows off rewinds to them and removes what came after.
    press("ShowSignalArrowsToggleButton");
    run(1);
    EXPECT_EQ(status("ARR1"), SCN_MSG_OPEN);
    EXPECT_EQ(msg("FIX0"), nullptr);
    press("ShowSignalArrowsToggleButton");
    run(1);

    railMode(RCM_SIGNAL);
    railClick(29, 30);
    railClick(34, 32);
    run(1);
    EXPECT_EQ(status("FIX0"), SCN_MSG_OPEN) << "the second signal points the wrong way";
    railClick(34, 32);
    EXPECT_EQ(signalBits(34, 32), 0x50);
    run(1);
    EXPECT_EQ(status("FIX0"), SCN_MSG_DONE);
    EXPECT_TRUE(tileLit(33, 31));
    railClick(33, 31);
    run(1);
    EXPECT_EQ(status("FIX1"), SCN_MSG_DONE);
    EXPECT_EQ(shortT->go, 1);
    ASSERT_TRUE(runUntil(20000, [&] { return status("FIX2") == SCN_MSG_DONE; })) << "the short train loads at East Station";
    EXPECT_EQ(state().step, 9u) << "phase 8, then the hold that follows";
    run(31);
    EXPECT_EQ(newest(), "BAK1");
    railMode(RCM_SIGNAL);
    run(1);
    EXPECT_EQ(status("BAK1"), SCN_MSG_OPEN);
    press("Signal2ToggleButton", &rbOptionWindow()->c);
    run(32);
    EXPECT_EQ(status("BAK1"), SCN_MSG_DONE);
    EXPECT_EQ(state().step, 12u);
    EXPECT_EQ(newest(), "FIN");
    EXPECT_FALSE(completed());
    s->coreIndustry->capacity[GOOD_LOGS] = 10000000;
    s->coreIndustry->stock[GOOD_LOGS] = 150000;
    run(1);
    EXPECT_TRUE(completed());
}

// ---------------------------------------------------------------- RULES

bool isCardOf(Component *c, const void *instance) {
    return c->update == cardComponentUpdate && reinterpret_cast<CardComponent *>(c)->instance == instance;
}
bool isChoice(Component *c, const void *text) {
    if (!c->d.name || std::strcmp(c->d.name, "ChoiceButton") != 0) return false;
    const char *t = vsGet(reinterpret_cast<Label *>(c)->text);
    return t && std::strcmp(t, static_cast<const char *>(text)) == 0;
}
bool isRenewOf(Component *c, const void *contract) {
    return c->d.name && std::strcmp(c->d.name, "RenewToggleButton") == 0 &&
           reinterpret_cast<Button *>(c)->clickData[0] == reinterpret_cast<uintptr_t>(contract);
}
Component *findIn(Component *root, ComponentPredicate p, const void *argument) {
    return root && root->find ? root->find(root, p, argument) : nullptr;
}

TEST_F(Tutorial, RulesRunsFromTheCycleTimerToBothContracts) {
    begin(CGV_SCENARIO_RULES);
    CGVScene *s = cgvScene;
    EXPECT_EQ(s->coreStructure, nullptr);
    EXPECT_EQ(contractWindow(), nullptr) << "no window opens by itself";
    run(1);
    EXPECT_EQ(newest(), "CYC0");
    EXPECT_EQ(s->state.featureLock, 0xFFFFFFFFu);
    EXPECT_TRUE(componentLit("CycleTimer"));
    hover(scnFindComponent(cgvScene, nullptr, "CycleTimer"), 62);
    EXPECT_EQ(status("CYC0"), SCN_MSG_DONE);
    run(121);
    EXPECT_EQ(newest(), "EXD0");

    // The docks open their windows with a click on them.
    CGVStructure *exportDock = reinterpret_cast<CGVStructure *>(s->exportDock);
    ASSERT_NE(exportDock->select, nullptr);
    exportDock->select(exportDock);
    run(1);
    EXPECT_EQ(status("EXD0"), SCN_MSG_DONE);
    run(241);
    EXPECT_EQ(newest(), "CTR0");
    press("ContractsToggleButton");
    ASSERT_NE(contractWindow(), nullptr);
    run(1 + 241 + 241);
    EXPECT_EQ(newest(), "CTR3");

    // The third offer is the Produce Export contract; choosing another rewinds.
    ASSERT_GE(s->contracts.next.count, 3u);
    auto *third = static_cast<ContractInstance *>(s->contracts.next.data[2].p);
    EXPECT_EQ(third->type, contractTypeByName("exportProduce"));
    Component *offers = scnFindComponent(cgvScene, &contractWindow()->c, "OfferRow");
    ASSERT_NE(offers, nullptr);
    auto *firstCard = reinterpret_cast<ContractComponent *>(barGet(reinterpret_cast<Bar *>(offers), 0));
    auto *thirdCard = reinterpret_cast<ContractComponent *>(barGet(reinterpret_cast<Bar *>(offers), 2));
    firstCard->click(firstCard, 0, 0);
    run(1);
    EXPECT_EQ(newest(), "CTR3");
    firstCard->click(firstCard, 0, 0);
    thirdCard->click(thirdCard, 0, 0);
    EXPECT_EQ(s->contracts.selection, 4u);
    run(1);
    EXPECT_EQ(newest(), "CTR4");
    EXPECT_EQ(status("CTR3"), SCN_MSG_OPEN) << "its status stays open";
    firstCard->click(firstCard, 0, 0);
    run(1);
    EXPECT_EQ(newest(), "CTR3") << "deselecting rewinds";
    EXPECT_EQ(msg("CTR4"), nullptr);
    firstCard->click(firstCard, 0, 0);
    run(242);
    EXPECT_EQ(newest(), "IMP0");

    CGVStructure *importDock = reinterpret_cast<CGVStructure *>(s->importDock);
    importDock->select(importDock);
    run(1);
    EXPECT_EQ(status("IMP0"), SCN_MSG_DONE);
    EXPECT_EQ(newest(), "IMP1");
    EXPECT_TRUE(componentLit("BonusCardToggleButton"));

    // Resource Aid, from the bonus cards window: take it up, confirm.
    press("BonusCardToggleButton");
    Window *bonus = cardsBonusWindow();
    ASSERT_NE(bonus, nullptr);
    ASSERT_EQ(s->cards.bonus.count, 1u);
    auto *aid = static_cast<CardInstance *>(s->cards.bonus.data[0].p);
    Component *aidCard = findIn(&bonus->c, isCardOf, aid);
    ASSERT_NE(aidCard, nullptr);
    aid->card->activate(aid, aidCard);
    run(1);
    EXPECT_EQ(status("IMP1"), SCN_MSG_DONE);
    ASSERT_NE(cardActiveUI(), nullptr);
    press("ConfirmButton", reinterpret_cast<Component *>(cardActiveUI()));
    run(1);
    EXPECT_EQ(status("IMP2"), SCN_MSG_DONE);
    EXPECT_EQ(newest(), "IMP3");

    // Renewal of an import contract, in the contracts window.
    ContractInstance *import = nullptr;
    for (uint32_t i = 0; i < s->contracts.active.count; i++) {
        auto *c = static_cast<ContractInstance *>(s->contracts.active.data[i].p);
        if (c->type->category == CONTRACT_CATEGORY_IMPORT && !import) import = c;
    }
    ASSERT_NE(import, nullptr) << "Resource Aid made its import contracts";
    scnkit::frames(2);  // the contracts window brings its grid in line
    Component *renew = findIn(&contractWindow()->c, isRenewOf, import);
    ASSERT_NE(renew, nullptr);
    reinterpret_cast<Button *>(renew)->click(reinterpret_cast<Button *>(renew));
    run(1);
    EXPECT_EQ(status("IMP3"), SCN_MSG_DONE);
    run(121);
    EXPECT_EQ(newest(), "SHP0");
    press("CardShopToggleButton");
    run(1);
    EXPECT_EQ(status("SHP0"), SCN_MSG_DONE);
    EXPECT_TRUE(componentLit("StandardProjectsList"));
    run(241);
    EXPECT_TRUE(componentLit("DealsList"));
    run(241);
    EXPECT_EQ(newest(), "CAR0");
    press("CardsToggleButton");
    run(1 + 241);
    EXPECT_EQ(newest(), "STRT");
    EXPECT_EQ(s->state.featureLock, 0u) << "nothing is locked from here on";

    // The Train Core, placed with its tool from its window.
    press("TrainCoreToggleButton");
    ASSERT_NE(ctWindow(), nullptr);
    EXPECT_TRUE(ctMode() == CT_MODE_PLACE_X || ctMode() == CT_MODE_PLACE_Y);
    while (ctMode() != CT_MODE_PLACE_X) press("CoreBuildToggleButton", &ctWindow()->c);
    cpMouseAt(CGVCursor{24, 31, 0x8000, 0x8000}, GUI_MOUSE_PRESSED);
    cpMouseAt(CGVCursor{24, 31, 0x8000, 0x8000}, GUI_MOUSE_RELEASED);
    ASSERT_NE(s->coreStructure, nullptr);
    auto *core = reinterpret_cast<CGVDepot *>(s->coreStructure);
    EXPECT_EQ(core->s.x, 22);
    EXPECT_EQ(core->s.y, 29);
    run(1);
    EXPECT_EQ(status("STRT"), SCN_MSG_DONE);
    EXPECT_EQ(status("MISN"), SCN_MSG_INFO);
    run(4);
    EXPECT_EQ(newest(), "MISN") << "the items come five steps apart";
    run(1);
    EXPECT_EQ(newest(), "IPC0");
    EXPECT_EQ(status("IPC0"), SCN_MSG_OPEN);
    run(5 * 20);
    EXPECT_EQ(newest(), "PRDB");

    // The import line: a station at the Import Dock, a turntable behind it, track to the
    // Train Core's west side.
    CGVMap *map = &s->map;
    TrainStation *imports = cgvTrainStationNewL(__func__, "tests", __LINE__, cgvScene, 9, 30, 5, 0, importDock->industry, nullptr);
    run(1);
    EXPECT_EQ(status("IPC0"), SCN_MSG_DONE);
    EXPECT_EQ(status("IPC1"), SCN_MSG_OPEN);
    for (int32_t x = 14; x <= 21; x++) cgvMapSetTile(map, x, 30, 0x200001);
    run(1);
    EXPECT_EQ(status("IPC1"), SCN_MSG_DONE);
    EXPECT_EQ(status("IPC2"), SCN_MSG_OPEN);
    cgvTurntableNewL(__func__, "tests", __LINE__, cgvScene, 8, 30, 0);
    run(1);
    EXPECT_EQ(status("IPC2"), SCN_MSG_DONE);
    uint32_t importGoods = 0;
    for (uint32_t i = 0; i < s->contracts.active.count; i++) {
        auto *c = static_cast<ContractInstance *>(s->contracts.active.data[i].p);
        if (c->type->category != CONTRACT_CATEGORY_IMPORT) continue;
        for (const ImportParams &p : importParams)
            if (p.contract == c->type) importGoods |= p.good;
    }
    ASSERT_NE(importGoods & (RES_METAL | RES_LUMBER), 0u);
    Train *importTrain = trainNewL(__func__, "tests", __LINE__, cgvScene, core, true);
    trainAddVehicle(importTrain, RVT_KOBOLD);
    run(1);
    EXPECT_EQ(status("IPC3"), SCN_MSG_OPEN) << "an engine alone carries nothing";
    trainAddVehicle(importTrain, (importGoods & RES_METAL) ? RVT_FLATCAR : RVT_FLATCAR);
    run(1);
    EXPECT_EQ(status("IPC3"), SCN_MSG_DONE);
    trainInsertOrder(importTrain, 0, &imports->s, 1);
    run(1);
    EXPECT_EQ(status("IPC4"), SCN_MSG_DONE);
    trainInsertOrder(importTrain, 1, &core->s, 2);
    run(1);
    EXPECT_EQ(status("IPC5"), SCN_MSG_DONE);
    cgvTrainUIShow(importTrain);
    pressIn(importTrain->window, "GoButton");
    run(1);
    EXPECT_EQ(status("IPC6"), SCN_MSG_DONE);
    pressIn(importTrain->window, "GoButton");
    run(1);
    EXPECT_EQ(status("IPC6"), SCN_MSG_OPEN) << "items flip back when their condition stops holding";
    pressIn(importTrain->window, "GoButton");

    // The Produce line: a Farm card from an Any Industry card, a farm, its station, the
    // Export Dock's station with a turntable behind it.
    press("CardsToggleButton");
    if (!cardsHandWindow()) press("CardsToggleButton");
    ASSERT_NE(cardsHandWindow(), nullptr);
    auto *any = static_cast<CardInstance *>(s->cards.hand.data[0].p);
    any->card->activate(any, findIn(&cardsHandWindow()->c, isCardOf, any));
    ASSERT_NE(cardActiveUI(), nullptr);
    Component *farmChoice = findIn(reinterpret_cast<Component *>(cardActiveUI()), isChoice, "Farm");
    ASSERT_NE(farmChoice, nullptr);
    reinterpret_cast<Button *>(farmChoice)->click(reinterpret_cast<Button *>(farmChoice));
    EXPECT_EQ(cardCountInHand(s, &farmCard), 1u);
    run(1);
    EXPECT_EQ(status("PRD0"), SCN_MSG_DONE);
    CGVFarm *farm = farmNewL(__func__, "tests", __LINE__, cgvScene, 36, 35, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
    CGVIndustry *farmIndustry = reinterpret_cast<CGVStructure *>(farm)->industry;
    run(1);
    EXPECT_EQ(status("PRD1"), SCN_MSG_DONE);
    TrainStation *farmStation = cgvTrainStationNewL(__func__, "tests", __LINE__, cgvScene, 30, 31, 5, 0, farmIndustry, nullptr);
    for (int32_t x = 26; x <= 29; x++) cgvMapSetTile(map, x, 31, 0x200001);
    run(1);
    EXPECT_EQ(status("PRD2"), SCN_MSG_DONE);
    EXPECT_EQ(status("PRD3"), SCN_MSG_DONE);
    EXPECT_EQ(status("PRD4"), SCN_MSG_OPEN);
    TrainStation *exports = cgvTrainStationNewL(__func__, "tests", __LINE__, cgvScene, 49, 31, 5, 0, exportDock->industry, nullptr);
    run(1);
    EXPECT_EQ(status("PRD4"), SCN_MSG_DONE);
    EXPECT_EQ(status("PRD5"), SCN_MSG_OPEN);
    for (int32_t x = 35; x <= 48; x++) cgvMapSetTile(map, x, 31, 0x200001);
    run(1);
    EXPECT_EQ(status("PRD5"), SCN_MSG_DONE);
    EXPECT_EQ(status("PRD6"), SCN_MSG_OPEN);
    cgvTurntableNewL(__func__, "tests", __LINE__, cgvScene, 54, 31, 2);
    run(1);
    EXPECT_EQ(status("PRD6"), SCN_MSG_DONE);

    // The Produce train: an electric engine does not count, a combustion one with a
    // carriage for Produce does.
    Train *produce = trainNewL(__func__, "tests", __LINE__, cgvScene, core, true);
    trainAddVehicle(produce, RVT_EMILIA);
    trainAddVehicle(produce, RVT_REEFER_SMALL);
    run(1);
    EXPECT_EQ(status("PRD7"), SCN_MSG_OPEN) << "no combustion engine";
    trainAddVehicle(produce, RVT_DODO);
    run(1);
    EXPECT_EQ(status("PRD7"), SCN_MSG_DONE);
    trainInsertOrder(produce, 0, &farmStation->s, 1);
    trainInsertOrder(produce, 1, &exports->s, 2);
    produce->go = 1;
    run(1);
    EXPECT_EQ(status("PRD8"), SCN_MSG_DONE);
    EXPECT_EQ(status("PRD9"), SCN_MSG_DONE);
    EXPECT_EQ(status("PRDA"), SCN_MSG_DONE);

    // Saved and loaded with the checklist done: the copy resumes where the game stands.
    CGVScene *copy = scenekit::loadedCopy(s);
    cgvScene = copy;
    cgvScenarioStateResume(&copy->scenarioState);
    cgvScene = s;
    scenekit::stepAlike(s, copy, 2, 20);
    cgvScene = copy;
    EXPECT_EQ(status("PRDA"), SCN_MSG_DONE);
    dispose(&copy->disposable);
    cgvScene = s;

    // The import station demolished: its items flip back; built again, they are met again.
    dispose(&imports->s.d);
    run(1);
    EXPECT_EQ(status("IPC0"), SCN_MSG_OPEN);
    EXPECT_EQ(status("IPC1"), SCN_MSG_OPEN);
    EXPECT_EQ(status("IPC4"), SCN_MSG_OPEN) << "the order lost its target";
    EXPECT_EQ(status("PRD0"), SCN_MSG_DONE) << "never flips back";
    imports = cgvTrainStationNewL(__func__, "tests", __LINE__, cgvScene, 9, 30, 5, 0, importDock->industry, nullptr);
    trainSetOrderTarget(importTrain, 0, &imports->s);
    run(1);
    EXPECT_EQ(status("IPC2"), SCN_MSG_DONE);
    EXPECT_EQ(status("IPC4"), SCN_MSG_DONE);

    // The two contracts fulfilled once each: won.
    EXPECT_FALSE(completed());
    import->timesSatisfied = 1;
    run(1);
    EXPECT_EQ(status("IPC7"), SCN_MSG_REPUTATION);
    EXPECT_FALSE(completed());
    ContractInstance *produceExport = nullptr;
    for (uint32_t i = 0; i < s->contracts.active.count; i++) {
        auto *c = static_cast<ContractInstance *>(s->contracts.active.data[i].p);
        if (c->type == contractTypeByName("exportProduce")) produceExport = c;
    }
    ASSERT_NE(produceExport, nullptr) << "the chosen offer became active with cycle 1";
    produceExport->timesSatisfied = 1;
    run(1);
    EXPECT_EQ(status("PRDB"), SCN_MSG_REPUTATION);
    EXPECT_TRUE(completed());
    import->timesSatisfied = 0;
    run(1);
    EXPECT_EQ(status("IPC7"), SCN_MSG_REPUTATION) << "never flips back";
}

// ---------------------------------------------------------------- demolition, save and load

// A world object a tutorial relies on.
struct Target {
    const char *what;
    std::function<Disposable *()> find;
    const char *refusal;  // why the saved game is refused, or null: it loads
    bool byTutorial = true;  // the refusal is the tutorial's resume check (else the map's own)
};

Disposable *structureAt(int32_t x, int32_t y) {
    CGVStructure *s = cgvScene->map.owners[y][x];
    return s ? &s->d : nullptr;
}
Disposable *trainNo(uint32_t i) {
    const AList &l = cgvScene->map.trains;
    return i < l.count ? &static_cast<Train *>(l.data[i].p)->d : nullptr;
}
Disposable *industryStructure(const Card *card) {
    CGVIndustry *i = scnIndustryOf(cgvScene, card);
    CGVStructure *s = i ? scnIndustryStructure(cgvScene, i) : nullptr;
    return s ? &s->d : nullptr;
}

struct Case {
    uint32_t scenario;
    uint32_t warmup;  // steps into the tutorial before the save and the demolition
    std::vector<Target> targets;
    std::function<void()> advance = [] {};  // what the player does before the warm-up
};

// Demolishing what a tutorial leads the player with, in the middle of it, lets it step on;
// a game saved in the middle loads and runs on alike; a game saved without an object its
// resume needs is refused as bad data and the running game goes on.
TEST_F(Tutorial, DemolitionAndSavesInTheMiddleNeverCrash) {
    const std::vector<Case> cases = {
        {CGV_SCENARIO_SIGNALS, 400,
         {{"the long train", [] { return trainNo(0); }, "Missing Short Train"},
          {"the short train", [] { return trainNo(1); }, "Missing Short Train"},
          {"North Station", [] { return structureAt(31, 29); }, "Missing North Station"},
          {"South Station", [] { return structureAt(30, 33); }, "Missing South Station"},
          {"West Station", [] { return structureAt(27, 27); }, "Missing West Station"},
          {"East Station", [] { return structureAt(35, 28); }, "Missing East Station"},
          {"the Logging Camp", [] { return structureAt(37, 28); }, nullptr},
          {"the turntable", [] { return structureAt(35, 27); }, nullptr},
          {"the Train Core", [] { return cgvScene->coreStructure; }, nullptr}}},
        {CGV_SCENARIO_SIGNALS2, 3000,
         {{"an oil train", [] { return trainNo(1); }, "Missing trains"},
          {"an export train", [] { return trainNo(13); }, "Missing trains"},
          {"the west turntable", [] { return structureAt(4, 6); }, "Missing west turntable"},
          {"Crude Oil Station", [] { return structureAt(6, 7); }, "No such train station: Crude Oil Station"},
          {"Fuel Station B", [] { return structureAt(51, 55); }, "No such train station: Fuel Station B"},
          {"Export Station", [] { return structureAt(49, 35); }, "No such train station: Export Station"},
          {"the Oil Derricks", [] { return industryStructure(&oilDerricksCard); }, "No such industry: Oil Derricks"},
          {"the Fuel Refinery", [] { return industryStructure(&fuelRefineryCard); }, "No such industry: Fuel Refinery"},
          {"the bridge", [] { return structureAt(32, 35); }, nullptr},
          {"the Train Core", [] { return cgvScene->coreStructure; }, nullptr}}},
        {CGV_SCENARIO_RULES, 900,
         // The docks and the town hall stand for good in a played game: a save without one is
         // refused by the map's own reader, but the tutorial must step on without them.
         {{"the Export Dock", [] { return cgvScene->exportDock; }, "Missing export dock", false},
          {"the Import Dock", [] { return cgvScene->importDock; }, "Missing import dock", false},
          {"the town hall", [] { return cgvScene->townHall; }, "Missing town hall", false}},
         // The mouse held over the cycle timer: the introduction goes on to the docks.
         [] { scnkit::mouseTo(scnkit::centre(scnkit::named("CycleTimer"))); }},
    };
    for (const Case &c : cases) {
        for (const Target &t : c.targets) {
            SCOPED_TRACE(std::string(cgvScenarioInfo(c.scenario)->head.name) + ", " + t.what);
            scnkit::start(c.scenario);
            CGVScene *a = cgvScene;
            c.advance();
            scnkit::frames(int(c.warmup));
            const uint32_t messages = a->scenarioState.messages.count;
            ASSERT_GT(messages, 1u);

            // Saved and loaded in the middle: the copy resumes and runs on alike.
            CGVScene *b = scenekit::loadedCopy(a);
            EXPECT_EQ(b->scenarioState.messages.count, messages);
            cgvScene = b;
            cgvScenarioStateResume(&b->scenarioState);
            EXPECT_EQ(b->scenarioState.scenario, c.scenario) << "resumed, not turned into a sandbox";
            cgvScene = a;
            scenekit::stepAlike(a, b, 2, 30);
            cgvScene = b;
            dispose(&b->disposable);
            cgvScene = a;

            // Demolished: the tutorial steps on without it.
            Disposable *d = t.find();
            ASSERT_NE(d, nullptr);
            dispose(d);
            EXPECT_EQ(t.find() == d && d != cgvScene->coreStructure, false);
            scnkit::frames(600);
            EXPECT_EQ(a->scenarioState.scenario, c.scenario);

            // Saved without it: refused with the reason when the resume needs it.
            std::vector<uint8_t> bytes = scenekit::saveBytes();
            CGVScene *spare = sceneSpareRecord();
            cgvScene = spare;
            Failure f = failureOf([&] { scenekit::loadBytes(bytes); });
            cgvScene = a;
            if (t.refusal) {
                EXPECT_TRUE(f.raised);
                EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA));
                if (t.byTutorial) {
                    EXPECT_NE(f.message.find("Saved tutorial cannot resume"), std::string::npos) << f.message;
                }
                EXPECT_NE((f.message + f.cause).find(t.refusal), std::string::npos) << f.message << " / " << f.cause;
            } else {
                EXPECT_FALSE(f.raised) << f.message;
                if (!f.raised) {
                    cgvScene = spare;
                    cgvScenarioStateResume(&spare->scenarioState);
                    for (int i = 0; i < 60; i++) scnkit::step();
                    dispose(&spare->disposable);
                    cgvScene = a;
                }
            }
            scnkit::frames(10);
            dispose(&a->disposable);
        }
    }
}

// While the signals tutorial locks a feature, the game action of its tool does nothing, as a
// peer's forged action would run it (the lock disables the player's controls, and the action
// repeats the check). The same action with the lock lifted changes the world, so each case
// is one the lock really stops.
TEST_F(Tutorial, LockedFeaturesRefuseTheirActions) {
    struct Locked {
        const char *what;
        uint32_t bit;  // the featureLock bit that forbids it
        std::function<void()> act;
    };
    auto act = [](const KivDeclaration &d, auto record) { cgvNetActionImpl(cgvScene, &d, &record); };
    auto trainID = [](uint32_t i) { return reinterpret_cast<Train *>(trainNo(i))->id; };
    const std::vector<Locked> cases = {
        {"demolishing North and South Station", 8,
         [&] { act(KIV_STRUCT_NetDestroy, NetDestroy{CGVCursor{30, 29, 0, 0}, CGVCursor{33, 33, 0, 0}}); }},
        {"turning the long train", 0x4000, [&] { act(KIV_STRUCT_NetTrainTurn, NetTrainTurn{trainID(0), true}); }},
        {"sending the short train home", 0x10000,
         [&] { act(KIV_STRUCT_NetReturnToCore, NetReturnToCore{trainID(1), true}); }},
        {"a one-way signal", 2,
         [&] { act(KIV_STRUCT_NetRBPlaceSignal, NetRBPlaceSignal{CGVCursor{31, 31, 0x8000, 0x8000}, false, false}); }},
        {"a back-traversable signal", 4,
         [&] { act(KIV_STRUCT_NetRBPlaceSignal, NetRBPlaceSignal{CGVCursor{31, 31, 0x8000, 0x8000}, false, true}); }},
        {"removing track", 1, [&] {
             NetRBDrawLine line{};
             line.start = CGVCursor{30, 31, 0x8000, 0x8000};
             line.cur = CGVCursor{33, 31, 0x8000, 0x8000};
             line.mode = RCM_DIAGR;
             line.removeMode = true;
             act(KIV_STRUCT_NetRBDrawLine, line);
         }},
    };
    for (const Locked &c : cases) {
        SCOPED_TRACE(c.what);
        scnkit::start(CGV_SCENARIO_SIGNALS);
        // Everything but the long train's Go locked, as while the tutorial asks for it.
        ASSERT_GE(scnkit::framesUntil([] { return cgvScene->state.featureLock == 0xFFFFEFFFu; }, 1200), 0);
        ASSERT_NE(cgvScene->state.featureLock & c.bit, 0u);
        uint64_t before = cgvStateHash(cgvScene);
        c.act();
        EXPECT_EQ(cgvStateHash(cgvScene), before) << "refused while locked";
        EXPECT_NE(structureAt(31, 29), nullptr);
        cgvScene->state.featureLock &= ~c.bit;
        before = cgvStateHash(cgvScene);
        c.act();
        EXPECT_NE(cgvStateHash(cgvScene), before) << "done once unlocked";
        dispose(&cgvScene->disposable);
    }
}

}  // namespace
