// The system toolbar's game actions and the network window's reading of the session: pausing
// and the latency as actions every peer runs alike, who may change the latency and to what,
// the connection state of the player list and how slowly a row shows a better state.
#include <gtest/gtest.h>

#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/tool/SystemTools.h"
#include "testkit/BenchWorld.h"
#include "testkit/WorldKit.h"
#include "tests/net/SessionKit.h"

using namespace nettest;

namespace {

class SystemActions : public ::testing::Test {
  protected:
    CGVScene *a = nullptr, *b = nullptr;

    void SetUp() override {
        exceptionInit();
        cgvMapTablesInit(nullptr);
        worldkit::ready();
        a = cgvScene;
        b = sceneSpareRecord();
        for (CGVScene *s : {b, a}) {
            cgvScene = s;
            benchworld::newGame(64, 3);
        }
    }
    void TearDown() override {
        for (CGVScene *s : {b, a}) {
            cgvScene = s;
            dispose(&s->disposable);
        }
        cgvScene = a;
    }

    // Runs the action in both scenes as the given slot would have issued it, and returns what
    // the first printed.
    template <class R> std::string act(const KivDeclaration &d, R record, uint8_t slot) {
        std::string printed;
        for (CGVScene *s : {b, a}) {
            cgvScene = s;
            auto fn = reinterpret_cast<void (*)(void *, void *)>(kivGetAttribute(&d, "netAction")->values[0].fn);
            testing::internal::CaptureStderr();
            TRY
                cgvNetActionSlot = slot;
                fn(s, &record);
            CATCH(EX_ILLEGAL)
                exceptionPrint();
            END_TRY
            printed = testing::internal::GetCapturedStderr();
        }
        cgvNetActionSlot = 127;
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << d.name;
        return printed;
    }
};

TEST_F(SystemActions, PauseIsSharedStateAndSandboxingNeedsTheEndOfTheGame) {
    uint64_t running = cgvStateHash(a);
    act(KIV_STRUCT_NetPause, NetPause{true}, 3);
    EXPECT_EQ(a->state.paused, 1);
    EXPECT_EQ(b->state.paused, 1);
    EXPECT_NE(cgvStateHash(a), running) << "the pause is part of what peers compare";
    act(KIV_STRUCT_NetPause, NetPause{false}, 0);
    EXPECT_EQ(a->state.paused, 0);
    EXPECT_EQ(cgvStateHash(a), running);

    // Without the score screen there is nothing to go on from.
    act(KIV_STRUCT_NetSandboxify, NetSandboxify{}, 0);
    EXPECT_NE(a->state.gameMode, CGV_MODE_POSTGAME);
    EXPECT_EQ(cgvStateHash(a), running);
    for (CGVScene *s : {a, b}) s->state.scoreScreen = 1;
    act(KIV_STRUCT_NetSandboxify, NetSandboxify{}, 2);
    EXPECT_EQ(a->state.scoreScreen, 0);
    EXPECT_EQ(a->state.sandboxRules, 1);
    EXPECT_EQ(a->state.gameMode, CGV_MODE_POSTGAME);
    uint64_t sandbox = cgvStateHash(a);
    act(KIV_STRUCT_NetSandboxify, NetSandboxify{}, 0);
    EXPECT_EQ(cgvStateHash(a), sandbox) << "a second one does nothing";
}

TEST_F(SystemActions, OnlyTheHostChangesTheLatencyAndOnlyToWhatTheWindowOffers) {
    struct Case {
        uint8_t slot, latency, resendDelay;
        bool taken;
    };
    const Case cases[] = {
        {0, 45, 3, true},   {0, 2, 0, true},     {0, 90, 6, true},   {1, 45, 3, false},
        {126, 30, 2, false}, {0, 1, 0, false},    {0, 91, 6, false},  {0, 255, 255, false},
        {0, 30, 7, false},  {127, 30, 2, false},
    };
    for (CGVScene *s : {a, b}) {
        s->net.mode = CGV_NET_HOST;
        s->net.latency = 30;
        s->net.resendDelay = 2;
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << unsigned(c.slot) << " latency " << unsigned(c.latency) << " resend "
                                        << unsigned(c.resendDelay));
        for (CGVScene *s : {a, b}) {
            s->net.latency = 30;
            s->net.resendDelay = 2;
        }
        std::string printed = act(KIV_STRUCT_NetLatencyChange, NetLatencyChange{c.latency, c.resendDelay}, c.slot);
        for (CGVScene *s : {a, b}) {
            EXPECT_EQ(s->net.latency, c.taken ? c.latency : 30u);
            EXPECT_EQ(s->net.resendDelay, c.taken ? c.resendDelay : 2u);
        }
        EXPECT_EQ(printed.empty(), c.taken) << printed;
    }
    // Offline there is no session to change.
    for (CGVScene *s : {a, b}) s->net.mode = CGV_NET_OFFLINE;
    EXPECT_EQ(act(KIV_STRUCT_NetLatencyChange, NetLatencyChange{45, 3}, 127), "");
    EXPECT_EQ(a->net.latency, 30u);
}

class NetworkWindow : public Tables {};

TEST_F(NetworkWindow, ThePlayerListSeesOkLaggingAndSilentPlayers) {
    Group g;
    Peer &h = g.host(10);
    Peer &guest = g.join(h);
    ASSERT_TRUE(g.until([&] { return guest.inGame(); }, 500));
    g.frames(20);
    uint32_t gs = guest.net.local.slot;
    ASSERT_LT(gs, 127u);

    EXPECT_EQ(cgvNetConnectionState(&h.net, 5, h.loops), 0u) << "no player";
    EXPECT_EQ(cgvNetConnectionState(&h.net, 200, h.loops), 0u) << "no such slot";
    EXPECT_NE(cgvNetConnectionState(&h.net, 0, h.loops), 3u) << "the host itself is never silent";
    uint32_t live = cgvNetConnectionState(&h.net, gs, h.loops);
    EXPECT_TRUE(live == 1 || live == 2) << live;
    EXPECT_STREQ(cgvNetRoleText(&h.net, 0), "You (Host)");
    EXPECT_STREQ(cgvNetRoleText(&h.net, gs), "Local Guest");
    EXPECT_STREQ(cgvNetRoleText(&guest.net, 0), "Host");
    EXPECT_STREQ(cgvNetRoleText(&guest.net, gs), "You (Guest)");

    // The guest falls silent: the host waits for it, then sees a bad connection.
    for (int i = 0; i < 95; i++) {
        cgvNetMediumTick(g.medium);
        h.step();
    }
    EXPECT_EQ(cgvNetConnectionState(&h.net, gs, h.loops), 3u);
    // Offline the list is empty.
    CGVNet offline{};
    EXPECT_EQ(cgvNetConnectionState(&offline, 0, 0), 0u);
}

TEST(NetworkWindowRows, AWorseStateShowsAtOnceABetterOneOnlyAfter90LoopCounts) {
    struct Case {
        uint32_t shown;
        uint64_t since;
        uint32_t computed;
        uint64_t now;
        uint32_t expectShown;
        uint64_t expectSince;
    };
    const Case cases[] = {
        {0, 0, 1, 5, 1, 5},        // a new player shows at once
        {1, 10, 2, 20, 2, 20},     // lagging is worse: at once
        {2, 20, 2, 50, 2, 50},     // as bad again: the timer restarts
        {3, 100, 1, 150, 3, 100},  // better, too soon: stays bad
        {3, 100, 1, 190, 3, 100},  // exactly 90 later: still
        {3, 100, 1, 191, 1, 191},  // more than 90: better shows
        {2, 0, 0, 91, 0, 91},      // the player went: nothing after the wait
    };
    for (const Case &c : cases) {
        CGVNetRowState row{c.shown, c.since};
        cgvNetRowStateUpdate(&row, c.computed, c.now);
        EXPECT_EQ(row.shown, c.expectShown) << c.shown << " -> " << c.computed << " at " << c.now;
        EXPECT_EQ(row.since, c.expectSince) << c.shown << " -> " << c.computed << " at " << c.now;
    }
}

}  // namespace
