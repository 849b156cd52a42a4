// Joins that go wrong and joins over a bad link: a joiner that goes away before, during or
// after the transfer of the game state, directly and through the relay server, frees its slot
// within seconds and the game goes on for the others; a joiner dropped while its state is on
// its way hears why; joins through the relay over a link that loses, delays and reorders
// datagrams all complete.
#include <gtest/gtest.h>

#include <string>

#include "tests/net/ServerKit.h"

using namespace nettest;

namespace {

class Join : public Tables {};

// The game image of a world of some size: its transfer takes many records.
const uint32_t WORLD_BYTES = 60000;

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

uint32_t syncRecords(const Peer &p) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < p.net.syncList.count; i++) n += p.net.syncList.data[i].p != nullptr;
    return n;
}

TEST_F(Join, AJoinerThatGoesAwayAtAnyPointOfItsJoinFreesItsSlotAndTheGameGoesOn) {
    enum When { Asking, BeforeItsState, DuringItsState, AfterItPlayed };
    struct Case {
        const char *what;
        bool relayed;
        When when;
    };
    const Case cases[] = {
        {"relayed, its request on the way to the host", true, Asking},
        {"relayed, before its game state", true, BeforeItsState},
        {"relayed, during its game state", true, DuringItsState},
        {"relayed, after it played", true, AfterItPlayed},
        {"direct, before its game state", false, BeforeItsState},
        {"direct, during its game state", false, DuringItsState},
        {"direct, after it played", false, AfterItPlayed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Lobby l(7);
        Peer &h = c.relayed ? l.host('J', 'O', 20) : l.g.host(20);
        h.ballast = WORLD_BYTES;
        // A player in the game already, who must see the same.
        Peer &b = c.relayed ? l.joinThrough(h.net.gameID) : l.g.join(h);
        ASSERT_TRUE(l.until([&] { return b.inGame(); }));
        l.frames(30);
        testing::internal::CaptureStdout();
        Peer &a = c.relayed ? l.joinThrough(h.net.gameID) : l.g.join(h);
        bool reached = false;
        switch (c.when) {
            case Asking:
                reached = l.until([&] {
                    CGVNetServerConn *s = l.conn(a.address());
                    return s && s->c.mode == 2 && !cgvNetPlayerAt(&h.net, 2);
                }, 600);
                break;
            case BeforeItsState:
                reached = l.until([&] { return cgvNetPlayerAt(&h.net, 2) != nullptr; }, 600) && syncRecords(a) == 0;
                break;
            case DuringItsState:
                reached = l.until([&] { return syncRecords(a) > 10; }, 600) && a.net.awaitingSync;
                break;
            case AfterItPlayed:
                reached = l.until([&] { return a.inGame(); }, 3000);
                l.frames(60);
                break;
        }
        ASSERT_TRUE(reached);
        uint64_t gone = l.server.passes;
        l.g.peers.pop_back();  // its program ends without a word
        uint32_t limit = c.when == AfterItPlayed ? CGV_NET_TIMEOUT : CGV_NET_JOIN_SILENCE;
        // (A request on its way still reaches the host, which gives it the slot.)
        bool given = false;
        bool freed = l.until([&] {
            given = given || cgvNetPlayerAt(&h.net, 2);
            return given && !cgvNetPlayerAt(&h.net, 2) && !cgvNetPlayerAt(&b.net, 2);
        }, limit + 120);
        uint64_t took = l.server.passes - gone;
        // The game goes on.
        uint64_t frame = h.net.frame;
        l.frames(120);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(freed) << took;
        EXPECT_GT(h.net.frame, frame + 60);
        EXPECT_FALSE(b.ended) << b.endMessage;
        EXPECT_EQ(h.net.activeCount, 2u);
        EXPECT_EQ(b.net.activeCount, 2u);
        // Said once by the host: no line repeated frame after frame.
        EXPECT_LE(occurrences(out, "Kicking p2p player"), 1u);
        EXPECT_LE(occurrences(out, "Player 2 disconnected"), 2u);  // the host and the other player
        expectSameWorld(l.g);
    }
}

// The host kicks a player whose game state is on its way: the join ends at once on both
// sides, and the joiner says why.
TEST_F(Join, APlayerKickedWhileItsStateIsOnItsWayHearsWhyAndItsSlotIsFree) {
    for (bool relayed : {false, true}) {
        SCOPED_TRACE(relayed ? "relayed" : "direct");
        Lobby l(5);
        Peer &h = relayed ? l.host('K', 'I', 20) : l.g.host(20);
        h.ballast = WORLD_BYTES;
        Peer &a = relayed ? l.joinThrough(h.net.gameID) : l.g.join(h);
        ASSERT_TRUE(l.until([&] { return syncRecords(a) > 10; }, 600));
        ASSERT_TRUE(a.net.awaitingSync);
        uint64_t kicked = l.server.passes;
        cgvNetPlayerKick(&h.net, cgvNetPlayerAt(&h.net, 1), CGV_NET_DROP_REASON_KICK);
        ASSERT_TRUE(l.until([&] { return a.ended && !cgvNetPlayerAt(&h.net, 1); }, 120))
            << a.ended << " " << (cgvNetPlayerAt(&h.net, 1) != nullptr);
        EXPECT_LT(l.server.passes - kicked, 60u);
        EXPECT_EQ(a.endMessage, "This client was dropped: You were kicked from the network game");
        EXPECT_FALSE(a.loaded);
        uint64_t frame = h.net.frame;
        l.frames(60);
        EXPECT_GT(h.net.frame, frame + 30);
    }
}

// Twenty joins through the relay at once, over a link that loses a datagram in ten and
// delays each by up to two seconds (so that later ones overtake): all of them complete, and
// each joiner plays on with its host.
TEST_F(Join, JoinsThroughTheRelayOverALossySlowLinkAllComplete) {
    Lobby l(20);
    std::vector<Peer *> hosts, guests;
    for (int i = 0; i < 20; i++) {
        Peer &h = l.host(char('A' + i), 'L', 20);
        h.ballast = WORLD_BYTES;
        hosts.push_back(&h);
    }
    cgvNetMediumSetFaults(l.g.medium, CGVNetMediumFaults{10, 0, 120, 0});
    for (Peer *h : hosts) guests.push_back(&l.joinThrough(h->net.gameID));
    auto joined = [&] {
        uint32_t n = 0;
        for (Peer *g : guests) n += g->inGame();
        return n;
    };
    l.until([&] { return joined() == 20; }, 60 * 60);
    EXPECT_EQ(joined(), 20u);
    for (Peer *g : guests) EXPECT_FALSE(g->ended) << g->endMessage;
    // Each pair plays on in lockstep, and at full pace once the link is good again (and
    // what waits for its resend has had its time).
    l.frames(300);
    cgvNetMediumSetFaults(l.g.medium, CGVNetMediumFaults{});
    std::vector<uint64_t> reached;
    for (Peer *g : guests) reached.push_back(g->net.frame);
    l.until([&] {
        for (size_t i = 0; i < guests.size(); i++)
            if (guests[i]->net.frame < reached[i] + 300) return false;
        return true;
    }, 1200);
    for (size_t i = 0; i < guests.size(); i++) {
        EXPECT_FALSE(guests[i]->ended) << i << " " << guests[i]->endMessage;
        EXPECT_EQ(hosts[i]->net.activeCount, 2u) << i;
        EXPECT_GE(guests[i]->net.frame, reached[i] + 300) << i;
    }
}

}  // namespace
