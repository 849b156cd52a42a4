// The lockstep session between peers in one process: hosting, joining at the start and in
// the middle of a game, the lockstep itself over a lossy medium, leaving, kicks, time-outs,
// the end of a session and the desynchronisation check.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/net/SessionKit.h"

using namespace nettest;

namespace {

class Session : public Tables {};

TEST_F(Session, AHostAloneRunsAFrameEveryCallAndActionsRunLatencyFramesLater) {
    Group g;
    Peer &h = g.host(30);
    EXPECT_EQ(h.net.local.slot, 0);
    EXPECT_TRUE(h.step());
    g.frames(9);
    EXPECT_EQ(h.net.frame, 10u);
    act(h, 7);
    g.until([&] { return !h.actions.empty(); }, 100);
    ASSERT_EQ(h.actions.size(), 1u);
    EXPECT_EQ(h.actions[0].rfind("40 0 Aux8 07", 0), 0u) << h.actions[0];  // issued at 10, run at 40
}

TEST_F(Session, GuestsJoinAtTheStartAndInTheMiddleOfAGameAndShareTheWorld) {
    Group g;
    Peer &h = g.host(20);
    Peer &a = g.join(h);
    ASSERT_TRUE(g.until([&] { return a.inGame(); }));
    EXPECT_TRUE(a.loaded);
    EXPECT_EQ(a.net.local.slot, 1);
    EXPECT_EQ(a.net.result, uint32_t(CGV_NET_RESULT_OK));
    // Enough history that the game image needs several chunks.
    for (int i = 0; i < 60; i++) {
        act(i % 2 ? h : a, uint64_t(i));
        g.frame();
    }
    g.frames(40);
    Peer &b = g.join(h);
    ASSERT_TRUE(g.until([&] { return b.inGame(); }));
    EXPECT_EQ(b.net.local.slot, 2);
    EXPECT_GT(b.actions.size(), 40u);  // the history came with the image
    for (int i = 0; i < 90; i++) {
        act(*g.peers[size_t(i) % 3], uint64_t(1000 + i));
        g.frame();
    }
    g.frames(60);
    expectSameWorld(g);
    // Each peer knows the two others.
    for (auto &p : g.peers) EXPECT_EQ(p->net.activeCount, 3u);
}

TEST_F(Session, FourPeersStayInLockstepOverALossyMedium) {
    Group g(42, CGVNetMediumFaults{20, 20, 4, 0});
    Peer &h = g.host(12, 2, 1);
    for (int i = 0; i < 3; i++) g.join(h);
    ASSERT_TRUE(g.until([&] {
        for (auto &p : g.peers)
            if (!p->inGame()) return false;
        return true;
    }, 6000));
    std::mt19937_64 random(7);
    for (int f = 0; f < 5000; f++) {
        for (auto &p : g.peers)
            if (random() % 6 == 0) act(*p, random());
        g.frame();
    }
    g.frames(200);
    for (auto &p : g.peers) {
        EXPECT_FALSE(p->ended) << p->endMessage;
        EXPECT_GT(p->net.frame, 2000u);
        EXPECT_TRUE(p->events.empty()) << p->events.front();
    }
    expectSameWorld(g);
    EXPECT_GT(g.peers[0]->actions.size(), 2000u);
}

// What the tapped peers of a test send, counted on the way to the medium.
struct Tap {
    int64_t (*send)(CGVNetTransport *, const CGVNetAddress *, const void *, size_t, int *) = nullptr;
    uint64_t datagrams = 0, bytes = 0;
};
Tap tap;

void tapSends(Peer &p) {
    tap.send = p.net.transport.send;  // the medium's, the same for every peer
    p.net.transport.send = [](CGVNetTransport *t, const CGVNetAddress *to, const void *data, size_t n, int *error) {
        tap.datagrams++;
        tap.bytes += n;
        return tap.send(t, to, data, n, error);
    };
}

size_t actionsRun(const Peer &p) {
    return size_t(std::count_if(p.actions.begin(), p.actions.end(),
                                [](const std::string &a) { return a.find(" Aux8 ") != std::string::npos; }));
}

TEST_F(Session, WhileEverythingIsLostPeersResendLessAndLessAndPlayOnOnceItArrivesAgain) {
    Group g;
    Peer &h = g.host(10);
    Peer &a = g.join(h);
    ASSERT_TRUE(g.until([&] { return a.inGame(); }));
    g.frames(30);
    tap = Tap{};
    tapSends(h);
    tapSends(a);
    // Ten seconds of total loss (within the time-out) while both players keep acting, so
    // that each has hundreds of actions nobody acknowledges.
    const uint32_t outage = 600, rounds = outage / 3;  // a round every third frame
    cgvNetMediumSetFaults(g.medium, CGVNetMediumFaults{100, 0, 0, 0});
    uint64_t stalled = h.net.frame;
    for (uint32_t f = 0; f < outage; f++) {
        act(h, f);
        act(a, 100000 + f);
        g.frame();
    }
    EXPECT_LT(h.net.frame, stalled + 20);
    // Resending each whole backlog every third round sends over 700 kB here; backing off,
    // the two peers together stay under a full datagram a round.
    EXPECT_LT(tap.bytes, uint64_t(rounds) * CGV_NET_DATAGRAM) << tap.datagrams << " datagrams";
    EXPECT_LT(tap.datagrams, uint64_t(rounds) * 3) << tap.bytes << " bytes";
    cgvNetMediumSetFaults(g.medium, CGVNetMediumFaults{});
    ASSERT_TRUE(g.until([&] { return actionsRun(h) == 2 * outage && actionsRun(a) == 2 * outage; }, 300))
        << actionsRun(h) << " " << actionsRun(a);
    g.frames(60);
    EXPECT_GT(h.net.frame, stalled + 60);
    for (auto &p : g.peers) {
        EXPECT_FALSE(p->ended) << p->endMessage;
        EXPECT_TRUE(p->events.empty()) << p->events.front();
    }
    expectSameWorld(g);
}

TEST_F(Session, ADesyncIsReportedOnceNamingThePartOfTheWorld) {
    Group g;
    Peer &h = g.host(10);
    Peer &a = g.join(h);
    ASSERT_TRUE(g.until([&] { return a.inGame(); }));
    a.desyncKind = 9;
    g.frames(200);
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0], "Player 1 out of sync: Train orders");
    ASSERT_EQ(a.events.size(), 1u);
    EXPECT_EQ(a.events[0], "Player 0 out of sync: Train orders");
    EXPECT_FALSE(a.ended);
}

TEST_F(Session, PlayersLeaveAreKickedTimeOutAndAHostsShutdownEndsTheGuests) {
    struct Case {
        const char *what;
        std::function<void(Group &, Peer &, Peer &)> end;
        const char *endMessage;  // how the first guest's session ended (null: any way)
        const char *event;       // what its event log says last (null: nothing)
        bool hostLeft;
    };
    const Case cases[] = {
        {"leaving", [](Group &, Peer &, Peer &a) { cgvNetShutdown(&a.net, 1, CGV_NET_DROP_REASON_LEAVING); },
         nullptr, nullptr, false},
        {"kick",
         [](Group &, Peer &h, Peer &) { cgvNetPlayerKick(&h.net, cgvNetPlayerAt(&h.net, 1), CGV_NET_DROP_REASON_KICK); },
         "This client was dropped: You were kicked from the network game", "You were kicked from the network game.", false},
        {"host leaving", [](Group &, Peer &h, Peer &) { cgvNetShutdown(&h.net, 1, CGV_NET_DROP_REASON_LEAVING); },
         nullptr, "The host left the network game.", true},
    };
    for (const Case &c : cases) {
        Group g;
        Peer &h = g.host(10);
        Peer &a = g.join(h);
        Peer &b = g.join(h);
        ASSERT_TRUE(g.until([&] { return a.inGame() && b.inGame(); })) << c.what;
        g.frames(30);
        c.end(g, h, a);
        g.frames(300);
        EXPECT_TRUE(a.ended) << c.what;
        if (c.endMessage) {
            EXPECT_EQ(a.endMessage, c.endMessage) << c.what;
        }
        EXPECT_EQ(a.net.mode, uint32_t(CGV_NET_OFFLINE)) << c.what;
        if (c.event) {
            ASSERT_FALSE(a.events.empty()) << c.what;
            EXPECT_EQ(a.events.back(), c.event) << c.what;
        }
        if (!c.hostLeft) {
            // The others play on without the first guest.
            EXPECT_FALSE(b.ended) << c.what;
            EXPECT_EQ(cgvNetPlayerAt(&h.net, 1), nullptr) << c.what;
            EXPECT_EQ(cgvNetPlayerAt(&b.net, 1), nullptr) << c.what;
            uint64_t frame = b.net.frame;
            g.frames(20);
            EXPECT_GT(b.net.frame, frame) << c.what;
        } else {
            EXPECT_TRUE(b.ended) << c.what;
            EXPECT_TRUE(h.ended) << c.what;
        }
    }
}

TEST_F(Session, ASilentPeerTimesOut) {
    // A guest that falls silent is dropped by the host; the others play on.
    {
        Group g;
        Peer &h = g.host(10);
        Peer &a = g.join(h);
        Peer &b = g.join(h);
        ASSERT_TRUE(g.until([&] { return a.inGame() && b.inGame(); }));
        g.peers.erase(g.peers.begin() + 1);  // the first guest's process ends without a word
        g.frames(CGV_NET_TIMEOUT + 60);
        EXPECT_EQ(cgvNetPlayerAt(&h.net, 1), nullptr);
        EXPECT_EQ(cgvNetPlayerAt(&b.net, 1), nullptr);
        EXPECT_FALSE(b.ended);
    }
    // A guest whose host falls silent ends its session.
    {
        Group g;
        Peer &h = g.host(10);
        Peer &a = g.join(h);
        ASSERT_TRUE(g.until([&] { return a.inGame(); }));
        g.peers.erase(g.peers.begin());
        g.frames(CGV_NET_TIMEOUT + 10);
        EXPECT_TRUE(a.ended);
        ASSERT_FALSE(a.events.empty());
        EXPECT_EQ(a.events.back(), "The host or internet server is not responding.");
    }
}

TEST_F(Session, AWrongPasscodeFailsTheJoinAndARightOnePasses) {
    Group g;
    Peer &h = g.host(10);
    h.net.passcode = 1234;
    Peer &a = g.join(h, 99);
    g.until([&] { return a.ended; }, 300);
    EXPECT_TRUE(a.ended);
    EXPECT_EQ(a.endMessage, "Failed to join: The passcode you provided is incorrect");
    Peer &b = g.join(h, 1234);
    EXPECT_TRUE(g.until([&] { return b.inGame(); }));
}

}  // namespace
