// The relay server under attack and under load, on the in-memory medium: what it sends to
// addresses that have not shown that they receive there, how its resends behave towards a
// peer that never acknowledges, how much it prints about bad datagrams, and how fast a
// relayed message reaches every recipient.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "tests/net/ServerKit.h"

using namespace nettest;

namespace {

class Relay : public Tables {};

// The burst: games of a host and three players that arrive at once, and the passes for which
// their arrival keeps the server working through all of its period.
const uint32_t BURST_GAMES = 100, BURST_BUSY_PASSES = 90;

std::vector<uint8_t> stp(uint32_t seq, uint32_t slot) { return wire(make("struct NetStp", seq, slot, 0, 1)); }

// The sequence numbers of the NetStp records of a slot that reached an endpoint, in order.
std::vector<uint32_t> stps(const Raw &r, uint32_t slot) {
    std::vector<uint32_t> seqs;
    std::vector<CGVNetMessage *> got = r.messages("Stp");
    for (CGVNetMessage *m : got)
        if (m->slot == slot) seqs.push_back(m->seq);
    freeAll(got);
    return seqs;
}

uint32_t u32At(const std::vector<uint8_t> &d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

TEST_F(Relay, AJoinFromAnAddressThatNeverProvedItselfGetsNoGameStateAndNoMoreBytesThanItSent) {
    Lobby l;
    Peer &h = l.host('R', 'F');
    // The join of a forged address: the victim never answers.
    Raw &victim = l.raw();
    std::vector<uint8_t> request = join(0, h.net.gameID);
    l.send(victim, request);
    l.frames(600);
    EXPECT_LE(victim.bytes(), request.size());
    EXPECT_EQ(victim.count("SynN") + victim.count("SynP") + victim.count("SynG"), 0u);
    // The host never heard of it.
    EXPECT_EQ(cgvNetServerGameOf(&l.server, h.net.gameID)->conns.count, 1u);
    // The challenge is a NetJoinErr without a result that carries the address's cookie; a
    // joiner that sends it back is passed to the host, under the first joiner key.
    std::vector<CGVNetMessage *> e = victim.messages("JoinErr");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(reinterpret_cast<NetJoinErr *>(e[0]->payload)->resultCode, CGV_NET_RESULT_NONE);
    uint32_t cookie = reinterpret_cast<NetJoinErr *>(e[0]->payload)->joinerID;
    freeAll(e);
    EXPECT_EQ(cookie, l.cookie(victim));
    l.send(victim, join(cookie, h.net.gameID, 1));
    l.frames(2);
    ASSERT_NE(l.conn(victim.t.local), nullptr);
    EXPECT_EQ(l.conn(victim.t.local)->key, 1u);
    EXPECT_EQ(l.conn(victim.t.local)->c.mode, 2u);
    // An honest guest answers the challenge by itself and plays.
    Peer &g = l.joinThrough(h.net.gameID);
    EXPECT_TRUE(l.until([&] { return g.inGame(); }));
}

TEST_F(Relay, AnAnnouncementConfirmationIsNotRepeatedAtEverySendStep) {
    // The largest resend delay an announcement can carry, to an announcer that never
    // acknowledges (a forged address): no more bytes than the announcement, in all.
    Lobby l;
    Raw &forged = l.raw();
    std::vector<uint8_t> a = announce(5, CGV_NET_VERSION, 'A', 'B', 0, false, 0, 255);
    l.send(forged, a);
    l.frames(900);
    EXPECT_EQ(forged.count("AnnounceOK"), 1u);
    EXPECT_LE(forged.bytes(), a.size());
    // A connection's resend countdown of a session-control message with that delay stays
    // at most a byte's worth of rounds instead of wrapping to a resend in every round.
    CGVNetMessage *ok = make("struct NetAnnounceOK", 1, CGV_NET_SERVER_NO_SLOT, 1);
    EXPECT_EQ(cgvNetResendRounds(ok, 255), 255u);
    EXPECT_EQ(cgvNetResendRounds(ok, 84), 255u);
    EXPECT_EQ(cgvNetResendRounds(ok, 2), 9u);
    ofree("test", "relay", 0, ok);
}

TEST_F(Relay, APeerThatNeverAcknowledgesGetsBoundedResendsAndIsDroppedAfterTheTimeOut) {
    Lobby l;
    RawGame g = rawGame(l, 2);
    ASSERT_EQ(g.players.size(), 2u);
    Raw &deaf = *g.players[0], &other = *g.players[1];
    CGVNetServerGame *game = cgvNetServerGameOf(&l.server, g.word);
    // The host plays on, one action a frame; the deaf player keeps its connection alive but
    // acknowledges nothing, while the other player acknowledges everything.
    std::vector<size_t> perSecond;
    uint32_t droppedAt = 0;
    for (uint32_t f = 0; f < CGV_NET_SERVER_SLOT_TIMEOUT + 300; f++) {
        l.send(*g.host, stp(f, 0));
        l.send(deaf, {0});
        std::vector<uint32_t> words;
        for (uint32_t s : stps(other, 0)) words.push_back(s);
        other.inbox.clear();
        if (!words.empty()) l.send(other, ack(std::vector<uint32_t>(words.begin(), words.begin() + std::min<size_t>(words.size(), 100))));
        l.frame();
        if (f % 60 == 59) {
            perSecond.push_back(deaf.bytes());
            deaf.inbox.clear();
        }
        if (!droppedAt && game->slots[1].conn == nullptr) droppedAt = f;
    }
    ASSERT_NE(droppedAt, 0u) << "the deaf player is still in the game";
    EXPECT_LE(droppedAt, CGV_NET_SERVER_SLOT_TIMEOUT + 60);
    // What goes to it does not grow with the time it has not acknowledged.
    size_t peak = *std::max_element(perSecond.begin(), perSecond.begin() + long(droppedAt / 60));
    EXPECT_LE(peak, 2 * perSecond[0] + 1024) << "first second " << perSecond[0];
    // The other player lost nothing of the host's actions.
    EXPECT_NE(game->slots[2].conn, nullptr);
}

TEST_F(Relay, BadDatagramsArePrintedAFewTimesPerSourceAndSummedUp) {
    Lobby l;
    // Peers the server serves: hosts that proved their addresses (what a source the server
    // does not know sends, bad or not, opens nothing and is dropped unread).
    Raw &bad = *rawGame(l, 0).host;
    Raw &other = l.raw();
    ASSERT_NE(l.announceProven(other, announce(8, CGV_NET_VERSION, 'O', 'T'), 8), 0u);
    const std::vector<uint8_t> junk = {5, 'X', 'y', 'z', 'z', 'y', 1, 2, 3};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (uint32_t f = 0; f < 100; f++) {
        for (int i = 0; i < 20; i++) l.send(bad, junk);
        l.frame();
    }
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // 2000 datagrams, a few lines about them.
    EXPECT_LT(log.size(), 4000u) << log.substr(0, 600);
    testing::internal::CaptureStdout();
    l.frames(CGV_NET_SERVER_WINDOW);
    std::string summary = testing::internal::GetCapturedStdout();
    EXPECT_NE(summary.find("Left out"), std::string::npos) << summary;
    // Another source is still heard of.
    testing::internal::CaptureStderr();
    l.send(other, junk);
    l.frames(2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Xyzzy"), std::string::npos);
}

TEST_F(Relay, ARelayedMessageReachesEveryRecipientInThePassAfterItArrivedAndEachIsResentAlone) {
    Lobby l;
    RawGame g = rawGame(l, 3);
    ASSERT_EQ(g.players.size(), 3u);
    // Whatever the phase of the server's send steps: the frame after the server read it,
    // every recipient has it (and acknowledges it).
    for (uint32_t seq = 0; seq < 6; seq++) {
        SCOPED_TRACE(seq);
        l.send(*g.host, stp(seq, 0));
        l.frames(2);
        for (Raw *p : g.players) {
            EXPECT_EQ(stps(*p, 0), std::vector<uint32_t>{seq});
            l.send(*p, ack({seq}));
            p->inbox.clear();
        }
        l.frames(1 + seq % 3);
        for (Raw *p : g.players) p->inbox.clear();
    }
    // Two acknowledge the next one and one does not: only that one gets it again.
    l.send(*g.host, stp(6, 0));
    l.frames(2);
    for (Raw *p : {g.players[0], g.players[1]}) {
        l.send(*p, ack({6u | 0u << 24}));
        p->inbox.clear();
    }
    g.players[2]->inbox.clear();
    l.frames(60);
    EXPECT_TRUE(stps(*g.players[0], 0).empty());
    EXPECT_TRUE(stps(*g.players[1], 0).empty());
    EXPECT_GE(stps(*g.players[2], 0).size(), 1u);
}

TEST_F(Relay, ABusyServerSendsEachPeerOneDatagramEveryThirdPassWithEverythingThatWaits) {
    Lobby l;
    RawGame g = rawGame(l, 3);
    ASSERT_EQ(g.players.size(), 3u);
    // What thousands of players send a pass (the measure is smoothed over passes: sixteen
    // times the datagrams of a pass, and it fades over some dozens of passes).
    l.server.load = 16 * 100000;
    std::vector<Raw *> everyone = g.players;
    everyone.push_back(g.host);
    std::vector<uint32_t> lastDatagram(everyone.size(), 0), datagrams(everyone.size(), 0);
    std::vector<std::vector<uint32_t>> arrived(g.players.size());
    std::vector<uint32_t> acked;
    const uint32_t actions = 30;
    for (uint32_t pass = 1; pass <= actions + 12; pass++) {
        if (pass <= actions) l.send(*g.host, stp(pass - 1, 0));
        l.frame();
        for (size_t k = 0; k < everyone.size(); k++) {
            Raw *r = everyone[k];
            if (r->inbox.empty()) continue;
            SCOPED_TRACE(testing::Message() << "peer " << k << " pass " << pass);
            EXPECT_EQ(r->inbox.size(), 1u);
            if (lastDatagram[k]) {
                EXPECT_GE(pass - lastDatagram[k], 3u);
            }
            lastDatagram[k] = pass;
            datagrams[k]++;
            if (r == g.host) {
                for (const auto &d : r->inbox)
                    if (d.size() >= 5 && d[0] == 3 && !std::memcmp(d.data() + 1, "Ack", 3))
                        for (uint32_t a = 0; a < d[4]; a++)
                            if (!(u32At(d, 5 + 4 * a) >> 31)) acked.push_back(u32At(d, 5 + 4 * a) & 0xFFFFFF);
            } else {
                std::vector<uint32_t> got = stps(*r, 0);
                for (uint32_t seq : got) {
                    // Each arrives within the gap of its recipient after it was sent.
                    EXPECT_LE(pass - (seq + 1), 3u) << seq;
                    arrived[k].push_back(seq);
                }
                l.send(*r, ack(got));
            }
            r->inbox.clear();
        }
    }
    EXPECT_EQ(l.server.freshGap, 3u);
    for (size_t k = 0; k < g.players.size(); k++) {
        std::vector<uint32_t> want(actions);
        for (uint32_t i = 0; i < actions; i++) want[i] = i;
        EXPECT_EQ(arrived[k], want) << "player " << k;  // each once: nothing was resent
        EXPECT_GE(datagrams[k], actions / 3) << "player " << k;
    }
    std::sort(acked.begin(), acked.end());
    acked.erase(std::unique(acked.begin(), acked.end()), acked.end());
    EXPECT_EQ(acked.size(), size_t(actions));
}

// Whether a player still holds its slot after some passes in which it is silent (sends
// nothing) or deaf (is heard, acknowledges nothing), while the server's socket is, or is
// not, flooded past what its receive queue holds (and so loses datagrams, the players'
// among them, which is the server's own doing).
TEST_F(Relay, APlayerIsNotTimedOutForSilenceWhileTheServerItselfLosesDatagrams) {
    struct Case {
        const char *name;
        bool deaf, flood;
        uint32_t passes;
        bool kept;
    };
    const uint32_t timeOut = CGV_NET_SERVER_SLOT_TIMEOUT;
    const uint32_t overloaded = CGV_NET_SERVER_SLOT_TIMEOUT * CGV_NET_SERVER_STRAIN_SLOWDOWN;
    const Case cases[] = {
        {"silent, server healthy", false, false, timeOut + 60, false},
        {"silent, server losing datagrams", false, true, timeOut + 60, true},
        {"deaf, server healthy", true, false, timeOut + 60, false},
        {"deaf, server losing datagrams", true, true, timeOut + 60, true},
        // A peer that is really gone still goes, later.
        {"silent, server losing datagrams for long", false, true, overloaded + 60, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Lobby l;
        RawGame g = rawGame(l, 1);
        ASSERT_EQ(g.players.size(), 1u);
        Raw &player = *g.players[0], &flood = l.raw();
        // Every endpoint holds a few datagrams unread; the flood brings more than that each
        // pass, after what the host sends.
        cgvNetMediumSetFaults(l.g.medium, CGVNetMediumFaults{0, 0, 0, 4});
        uint64_t strainedBefore = l.server.strainedPasses;
        for (uint32_t f = 0; f < k.passes; f++) {
            l.send(*g.host, k.deaf ? stp(f, 0) : std::vector<uint8_t>{0});
            if (k.deaf) l.send(player, {0});
            if (k.flood)
                for (int i = 0; i < 6; i++) l.send(flood, {0});
            l.frame();
            player.inbox.clear();
            flood.inbox.clear();
            g.host->inbox.clear();
        }
        CGVNetServerGame *game = cgvNetServerGameOf(&l.server, g.word);
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->slots[1].conn != nullptr, k.kept);
        EXPECT_NE(game->slots[0].conn, nullptr);  // the host talked all along
        if (k.flood) {
            EXPECT_GE(l.server.strainedPasses - strainedBefore, k.passes - 2);
        }
        else EXPECT_EQ(l.server.strainedPasses, strainedBefore);
    }
}

TEST_F(Relay, AnAcknowledgementSlowedOnItsWayIsAwaitedRatherThanAnsweredWithRepeats) {
    // The player acknowledges every action, always some passes later than the game's resend
    // delay (as when the server's own receive queue holds it): once the server has measured
    // the round trip, it sends nothing twice.
    Lobby l;
    RawGame g = rawGame(l, 1);
    ASSERT_EQ(g.players.size(), 1u);
    Raw &player = *g.players[0];
    const uint32_t late = 25, passes = 400;
    std::vector<std::vector<uint32_t>> acks(passes + late + 1);
    std::vector<uint32_t> times(passes, 0);
    uint32_t repeatsLater = 0;
    for (uint32_t f = 0; f < passes; f++) {
        l.send(*g.host, stp(f, 0));
        if (!acks[f].empty()) l.send(player, ack(acks[f]));
        l.frame();
        for (uint32_t seq : stps(player, 0)) {
            ASSERT_LT(seq, passes);
            if (times[seq]++ == 0) acks[f + late].push_back(seq);
            else if (f >= 150) repeatsLater++;
        }
        player.inbox.clear();
        g.host->inbox.clear();
    }
    for (uint32_t seq = 0; seq + 2 < passes; seq++) ASSERT_GE(times[seq], 1u) << seq;
    EXPECT_EQ(repeatsLater, 0u);
    EXPECT_GE(l.conn(player.t.local)->rtt8 / 8, late);
}

TEST_F(Relay, AMessageAPlayerLostComesAgainBeforeItsTimeOutHoweverLongItsRoundTrip) {
    // The player's link is slow and loses datagrams: the server has measured a round trip of
    // ten seconds and seen its wait run out again and again (as at the end of a join's game
    // state, when only repeats are on their way). The player keeps its link alive, loses the
    // first two copies of the host's next action and acknowledges the third: it is sent
    // again at least every CGV_NET_SERVER_RESEND_MAX passes, and the player stays.
    Lobby l;
    RawGame g = rawGame(l, 1);
    ASSERT_EQ(g.players.size(), 1u);
    Raw &player = *g.players[0];
    CGVNetServerGame *game = cgvNetServerGameOf(&l.server, g.word);
    CGVNetServerConn *c = l.conn(player.t.local);
    ASSERT_NE(c, nullptr);
    c->rtt8 = 8 * 600;
    c->tripShift = 4;
    l.send(*g.host, stp(0, 0));
    std::vector<uint32_t> copies;  // the passes at which a copy reached the player
    bool acknowledged = false;
    for (uint32_t f = 0; f < CGV_NET_SERVER_SLOT_TIMEOUT + 300; f++) {
        l.send(*g.host, {0});
        l.send(player, {0});
        l.frame();
        std::vector<CGVNetMessage *> got = player.messages("Stp");
        for (CGVNetMessage *m : got) {
            EXPECT_EQ(m->seq, 0u);
            copies.push_back(f);
            if (copies.size() == 3) {
                l.send(player, ack({cgvNetMessageWord(m)}));
                acknowledged = true;
            }
        }
        freeAll(got);
        player.inbox.clear();
        g.host->inbox.clear();
        if (acknowledged) break;
    }
    ASSERT_GE(copies.size(), 3u) << "copies at passes " << ::testing::PrintToString(copies);
    for (size_t i = 1; i < copies.size(); i++) EXPECT_LE(copies[i] - copies[i - 1], uint32_t(CGV_NET_SERVER_RESEND_MAX));
    l.frames(2);
    EXPECT_EQ(c->c.sends.count, 0u);
    for (uint32_t f = 0; f < CGV_NET_SERVER_SLOT_TIMEOUT; f++) {
        l.send(*g.host, {0});
        l.send(player, {0});
        l.frame();
    }
    EXPECT_NE(game->slots[1].conn, nullptr) << "the player was dropped";
}

// A new game and a joiner, up to the host's answer to its request (joinUpToState, slot 1).
// No joiner when the game or the join did not come about.
struct JoinUnderWay {
    RawGame game;
    Raw *joiner = nullptr;
    std::vector<uint32_t> requestWords;
};
JoinUnderWay startJoin(Lobby &l, uint16_t records, bool acknowledgeRequest) {
    JoinUnderWay u;
    u.game = rawGame(l, 0);
    if (!u.game.word) return u;
    u.joiner = joinUpToState(l, u.game, 1, records, acknowledgeRequest, &u.requestWords);
    l.frames(3);
    if (u.joiner) u.joiner->inbox.clear();
    u.game.host->inbox.clear();
    return u;
}

TEST_F(Relay, AHostThatLostEveryCopyOfTheForwardedJoinRequestStaysWhileItIsHeard) {
    // A link that loses datagrams in bursts: for longer than a slot's time-out the host
    // loses the copies of the forwarded join request, and its acknowledgements of those it
    // got, while it keeps its link alive and its joiner's game state goes through. That one
    // message is all the server has out to it: the host is not deaf, and its game is not
    // lost for everyone.
    Lobby l;
    JoinUnderWay u = startJoin(l, 1, false);
    ASSERT_NE(u.joiner, nullptr);
    ASSERT_FALSE(u.requestWords.empty());
    const RawGame &g = u.game;
    Raw &host = *g.host, &joiner = *u.joiner;
    l.until([&] { return l.conn(joiner.t.local) && l.conn(joiner.t.local)->c.mode == 3; }, 12);
    ASSERT_NE(l.conn(joiner.t.local), nullptr);
    ASSERT_EQ(l.conn(joiner.t.local)->c.mode, 3u);
    uint32_t copies = 0;
    for (uint32_t f = 0; f < CGV_NET_SERVER_SLOT_TIMEOUT + 300; f++) {
        l.send(host, {0});
        l.send(joiner, {0});
        l.frame();
        std::vector<CGVNetMessage *> j = host.messages("Join");
        copies += uint32_t(j.size());
        freeAll(j);
        host.inbox.clear();
        joiner.inbox.clear();
    }
    EXPECT_GE(copies, 3u);
    CGVNetServerGame *game = cgvNetServerGameOf(&l.server, g.word);
    ASSERT_NE(game, nullptr) << "the game was lost with its host";
    EXPECT_NE(game->slots[0].conn, nullptr) << "the host was dropped";
    EXPECT_NE(game->slots[1].conn, nullptr) << "the joiner was dropped";
    // The next copy gets through, and its acknowledgement too.
    l.until([&] { return host.has("Join"); }, CGV_NET_SERVER_RESEND_MAX + 12);
    std::vector<CGVNetMessage *> j = host.messages("Join");
    ASSERT_FALSE(j.empty());
    l.send(host, ack({cgvNetMessageWord(j.back())}));
    freeAll(j);
    l.frames(2);
    EXPECT_EQ(l.conn(host.t.local)->c.sends.count, 0u);
}

TEST_F(Relay, AJoinerWaitingForItsLastRecordWhileTheGameGoesOnStaysWhileItIsHeard) {
    // The host's link keeps losing the last record of the joiner's game state for longer
    // than a slot's time-out, while the host plays on: its actions wait for the joiner's
    // game state, and nothing is out to the joiner. The joiner, keeping its link alive, is
    // not deaf; once the record comes, it has the game and the actions.
    Lobby l;
    JoinUnderWay u = startJoin(l, 2, true);
    ASSERT_NE(u.joiner, nullptr);
    Raw &host = *u.game.host, &joiner = *u.joiner;
    const uint32_t actions = CGV_NET_SERVER_SLOT_TIMEOUT + 300;
    for (uint32_t f = 0; f < actions; f++) {
        l.send(host, stp(f, 0));
        l.send(joiner, {0});
        l.frame();
        host.inbox.clear();
        EXPECT_TRUE(stps(joiner, 0).empty()) << "an action before the game state, pass " << f;
        joiner.inbox.clear();
        if (HasFailure()) return;
    }
    CGVNetServerConn *c = l.conn(joiner.t.local);
    ASSERT_NE(c, nullptr) << "the joiner was dropped";
    ASSERT_NE(c->game, nullptr) << "the joiner left the game";
    EXPECT_EQ(c->c.mode, 2u);
    CGVNetMessage *last = make("struct NetSynP", 101, 0, 1, 1);
    auto *r = reinterpret_cast<NetSynP *>(last->payload);
    r->joinerID = c->key;
    r->index = 1;
    r->count = 2;
    l.send(host, wire(last));
    l.until([&] { return joiner.has("SynP"); }, 12);
    std::vector<CGVNetMessage *> got = joiner.messages("SynP");
    ASSERT_FALSE(got.empty());
    l.send(joiner, ack({cgvNetMessageWord(got[0])}));
    freeAll(got);
    l.until([&] { return c->c.mode == 3; }, 12);
    EXPECT_EQ(c->c.mode, 3u);
    std::vector<uint32_t> relayed;
    for (uint32_t f = 0; f < 60 && relayed.size() < CGV_NET_SERVER_IN_FLIGHT; f++) {
        l.send(joiner, {0});
        l.frame();
        for (uint32_t seq : stps(joiner, 0)) relayed.push_back(seq);
        joiner.inbox.clear();
    }
    ASSERT_FALSE(relayed.empty());
    EXPECT_EQ(*std::min_element(relayed.begin(), relayed.end()), 0u);
}

TEST_F(Relay, AServerSheddingLoadAcknowledgesRepeatsAndLeavesNewActionsToBeRepeated) {
    Lobby l;
    RawGame g = rawGame(l, 2);
    ASSERT_EQ(g.players.size(), 2u);
    Raw &sender = *g.players[0];
    auto acksToSender = [&] {
        std::vector<uint32_t> words;
        for (const auto &d : sender.inbox)
            if (d.size() >= 5 && d[0] == 3 && !std::memcmp(d.data() + 1, "Ack", 3))
                for (uint32_t a = 0; a < d[4]; a++) words.push_back(u32At(d, 5 + 4 * a));
        sender.inbox.clear();
        return words;
    };
    auto datagram = [](std::initializer_list<uint32_t> seqs) {
        std::vector<uint8_t> d;
        for (uint32_t seq : seqs) {
            std::vector<uint8_t> r = stp(seq, 1);
            d.insert(d.end(), r.begin(), r.end());
        }
        return d;
    };
    l.send(sender, datagram({0, 1}));
    l.frames(3);  // a send step: acknowledgements alone wait for one
    EXPECT_EQ(acksToSender(), (std::vector<uint32_t>{0 | 1u << 24, 1 | 1u << 24}));
    EXPECT_EQ(stps(*g.players[1], 1), (std::vector<uint32_t>{0, 1}));
    g.players[1]->inbox.clear();
    // While shedding: the repeats (the first read through the stream, the rest from their
    // bytes) are acknowledged again, the new ones neither acknowledged nor relayed.
    uint64_t shedBefore = l.server.shed;
    std::vector<uint8_t> mixed = datagram({0, 2, 1, 3});
    l.server.shedding = 1;
    cgvNetServerDatagram(&l.server, &sender.t.local, mixed.data(), mixed.size());
    l.server.shedding = 0;
    l.frames(3);  // a send step: acknowledgements alone wait for one
    EXPECT_EQ(acksToSender(), (std::vector<uint32_t>{0 | 1u << 24, 1 | 1u << 24}));
    EXPECT_TRUE(stps(*g.players[1], 1).empty());
    EXPECT_EQ(l.server.shed - shedBefore, 2u);
    // Repeated once the server takes them again, they go on.
    l.send(sender, datagram({2, 3}));
    l.frames(3);  // a send step: acknowledgements alone wait for one
    EXPECT_EQ(acksToSender(), (std::vector<uint32_t>{2 | 1u << 24, 3 | 1u << 24}));
    EXPECT_EQ(stps(*g.players[1], 1), (std::vector<uint32_t>{2, 3}));
}

// The medium's count of lost datagrams, reached at the start of every pass after the pass has
// waited 20 ms for a core (more than its period, in which it does no work), or after it has
// worked for 20 ms.
CGVNetTransport slowSocket;
uint64_t waitingDropped(CGVNetTransport *t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return slowSocket.dropped(t);
}
// The server's processor clock in these scenes: the work they make it do, counted exactly.
int64_t workedNs = 0;
double workedSeconds() { return double(workedNs) * 1e-9; }
// Works (spends processor time) for so many nanoseconds.
void work(int64_t ns) {
    workedNs += ns;
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    volatile uint64_t spin = 0;
    do {
        for (int i = 0; i < 1000; i++) spin = spin + 1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000000000ll + (now.tv_nsec - start.tv_nsec) < ns);
}
uint64_t workingDropped(CGVNetTransport *t) {
    work(20000000);
    return slowSocket.dropped(t);
}
// The smallest step of the thread's processor clock (10 ms under wine), in nanoseconds.
int64_t cpuClockStep() {
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    while (b.tv_sec == a.tv_sec && b.tv_nsec == a.tv_nsec);
    a = b;
    do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    while (b.tv_sec == a.tv_sec && b.tv_nsec == a.tv_nsec);
    return (b.tv_sec - a.tv_sec) * 1000000000ll + (b.tv_nsec - a.tv_nsec);
}
// The medium's receive, working so many nanoseconds for each datagram from the flood's address:
// datagrams of strangers that cost the server time to drop unread.
CGVNetAddress floodFrom{};
int64_t floodWork = 0;
int64_t workingReceive(CGVNetTransport *t, CGVNetAddress *from, uint8_t *buffer) {
    int64_t n = slowSocket.receive(t, from, buffer);
    if (n >= 0 && cgvNetAddressEquals(from, &floodFrom)) work(floodWork);
    return n;
}

// A server whose own time is used up keeps new games and joins waiting: its passes work
// through all of their period, or the strangers' datagrams it drops unread take all of its
// time. They are not acknowledged, nothing is kept of them, and their senders ask again; so
// the games it serves keep their service. Datagrams lost at its socket (a flood faster than its
// queue, from an attacker) while it has time to spare, a flood of strangers that leaves it
// time, a moment of overload, or passes that wait for a core keep nobody waiting, and once
// it has recovered it takes those that ask again.
TEST_F(Relay, AServerOverloadedForLongKeepsNewGamesAndJoinsWaitingUntilItHasRecovered) {
    struct Case {
        const char *name;
        uint32_t floodPasses, quietPasses;
        bool floodWhileAsking;
        uint64_t (*slow)(CGVNetTransport *);
        int64_t strangerWork;  // ns the server works for each datagram of the flood
        bool waits;
    };
    const Case cases[] = {
        {"healthy", 0, 0, false, nullptr, 0, false},
        {"a moment of overload", 3, 1, false, nullptr, 0, false},
        {"losing datagrams at its socket for a second", 60, 0, true, nullptr, 0, false},
        {"recovered after a second of overload", 60, 240, false, nullptr, 0, false},
        {"every pass working longer than its period for a second", 0, 60, false, workingDropped, 0, true},
        {"every pass waiting longer than its period for a core for a second", 0, 60, false, waitingDropped, 0, false},
        {"strangers' datagrams taking most of every period for a second", 60, 0, true, nullptr, 4000000, false},
        {"strangers' datagrams taking all of every period for a second", 60, 0, true, nullptr, 8000000, true},
    };
    // A clock that counts in steps of milliseconds cannot set the strangers' cost within a
    // period: those cases need a finer one.
    const bool fineClock = cpuClockStep() < 1000000;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        if (k.strangerWork && !fineClock) continue;
        Lobby l;
        l.server.processorSeconds = workedSeconds;
        RawGame g = rawGame(l, 1);
        ASSERT_EQ(g.players.size(), 1u);
        Raw &flood = l.raw(), &newHost = l.raw(), &joiner = l.raw();
        slowSocket = l.server.socket;
        floodFrom = flood.t.local;
        floodWork = k.strangerWork;
        if (k.strangerWork) l.server.socket.receive = workingReceive;
        // The new host has proved its address (it acknowledged the challenge to a first
        // announcement) and is heard from until it announces again.
        l.send(newHost, announce(77, CGV_NET_VERSION, 'N', 'H'));
        l.frames(2);
        l.prove(newHost);
        newHost.inbox.clear();
        bool asked = false;
        // Every endpoint holds a few datagrams unread; the flood brings more than that.
        cgvNetMediumSetFaults(l.g.medium, CGVNetMediumFaults{0, 0, 0, 4});
        auto pass = [&](bool flooding) {
            if (!asked) l.send(newHost, {0});
            if (flooding)
                for (int i = 0; i < 6; i++) l.send(flood, {0});
            l.frame();
            flood.inbox.clear();
        };
        for (uint32_t f = 0; f < k.floodPasses; f++) pass(true);
        if (k.slow) l.server.socket.dropped = k.slow;
        for (uint32_t f = 0; f < k.quietPasses; f++) pass(false);
        l.server.socket.dropped = slowSocket.dropped;
        g.host->inbox.clear();
        uint64_t refusedBefore = l.server.refused;
        // The requests come first in the pass, the flood after them.
        asked = true;
        auto ask = [&] {
            l.send(newHost, announce(77, CGV_NET_VERSION, 'N', 'H'));
            l.send(joiner, join(l.cookie(joiner), g.word, 5));
        };
        ask();
        pass(k.floodWhileAsking);
        for (int f = 0; f < 3; f++) pass(false);
        std::vector<CGVNetMessage *> joins = g.host->messages("Join");
        // Never refused: a refusal would end the asking.
        EXPECT_FALSE(newHost.has("JoinErr"));
        EXPECT_FALSE(joiner.has("JoinErr"));
        if (k.waits) {
            // Nothing answers them (nor acknowledges them), and nothing is kept of either.
            EXPECT_TRUE(newHost.inbox.empty());
            EXPECT_TRUE(joiner.inbox.empty());
            EXPECT_TRUE(joins.empty());
            EXPECT_EQ(l.games(), 1u);
            EXPECT_EQ(l.server.refused - refusedBefore, 2u);
            // The host that proved its address is kept while it is heard from, still without
            // a game; nothing is kept of the joiner.
            if (CGVNetServerConn *hc = l.conn(newHost.t.local)) {
                EXPECT_EQ(hc->game, nullptr);
            }
            EXPECT_EQ(l.conn(joiner.t.local), nullptr);
            // Once it has recovered, asking again gets them in.
            asked = false;
            for (int f = 0; f < 240; f++) pass(false);
            asked = true;
            ask();
            for (int f = 0; f < 3; f++) pass(false);
            freeAll(joins);
            joins = g.host->messages("Join");
        } else {
            EXPECT_EQ(l.server.refused, refusedBefore);
        }
        EXPECT_TRUE(newHost.has("AnnounceOK"));
        EXPECT_EQ(joins.size(), 1u);
        EXPECT_EQ(l.games(), 2u);
        // The game the server serves is there either way.
        CGVNetServerGame *game = cgvNetServerGameOf(&l.server, g.word);
        ASSERT_NE(game, nullptr);
        EXPECT_NE(game->slots[1].conn, nullptr);
        freeAll(joins);
    }
}

// The server's socket with a stream of a test behind it: a read that finds the socket empty
// sends it the next part of the stream (from the stream's own socket: the part waits at the
// server's for its next read), and the datagrams read are counted.
CGVNetTransport streamedSocket, streamSender;
uint32_t streamPart = 0;
uint64_t streamSent = 0, streamRead = 0;
void streamOn() {
    const uint8_t keepAlive = 0;
    int error = 0;
    for (uint32_t i = 0; i < streamPart; i++)
        if (streamSender.send(&streamSender, &streamedSocket.local, &keepAlive, 1, &error) == 1) streamSent++;
}
int64_t streamedReceive(CGVNetTransport *t, CGVNetAddress *from, uint8_t *buffer) {
    int64_t n = streamedSocket.receive(t, from, buffer);
    if (n >= 0) streamRead++;
    else streamOn();
    return n;
}
int64_t streamedReceiveMany(CGVNetTransport *t, CGVNetDatagram *items, uint32_t count) {
    int64_t n = streamedSocket.receiveMany(t, items, count);
    if (n > 0) streamRead += uint64_t(n);
    if (n < int64_t(count)) streamOn();
    return n;
}

// On a real socket of 127.0.0.1 whose receive queue holds a few dozen datagrams: while the
// server waits for its next pass it reads the socket on and on, so that a stream of datagrams
// (a flood of strangers, dropped unread) reaches it whole rather than a queue's worth a pass.
// The stream keeps pace with the server: each read that finds the socket empty brings over
// half of what the queue holds, which waits there for the next read. So the queue never
// overflows and nothing is lost, and a wait that reads on reads more than the queue holds of
// what came after it began, in a quiet machine's period or in a longer wait on a slow one; a
// server that read its socket only at its passes, or only as a wait begins and ends, reads
// none of that, or one part, in any wait.
TEST_F(Relay, WaitingForItsNextPassTheServerReadsItsSocketAndLosesNothingOfASteadyStream) {
    CGVNetServer server{};
    cgvNetServerInitAt(&server, 0x7F000001, 0, CGV_NET_SERVER_SEND_PERIOD);
    cgvNetUdpSetBuffers(&server.socket, 16384);
    streamSender = CGVNetTransport{};
    cgvNetUdpOpen(&streamSender, 0x7F000001, 0);
    const uint8_t keepAlive = 0;
    int error = 0;
    // What the queue holds: the system's room for a datagram differs from one system to another.
    for (int i = 0; i < 2000; i++) streamSender.send(&streamSender, &server.transport.local, &keepAlive, 1, &error);
    uint32_t holds = 0;
    CGVNetAddress from{};
    uint8_t bytes[CGV_NET_DATAGRAM];
    while (server.socket.receive(&server.socket, &from, bytes) >= 0) holds++;
    ASSERT_GT(holds, 8u);
    ASSERT_LT(holds, 2000u);
    streamedSocket = server.socket;
    server.socket.receive = streamedReceive;
    if (server.socket.receiveMany) server.socket.receiveMany = streamedReceiveMany;
    streamPart = holds / 2 + 1;
    streamSent = streamRead = 0;
    // The pass's last read brings the first part.
    cgvNetServerRunIPv4(&server);
    // Waits, each twice as long as the last, until one has read more than the queue holds of
    // what came after it began: the first on a quiet machine, a longer one on a slow machine,
    // none of a server that does not read on. That takes a few reads of the server's thread
    // in one wait, and the last wait is over eight seconds long: no machine is that slow.
    double seconds = 1.0 / 60;
    uint64_t most = 0;  // the most a wait read of what came after it began
    for (;; seconds *= 2) {
        uint64_t sentBefore = streamSent;
        cgvNetServerWait(&server, seconds);
        most = std::max(most, streamRead > sentBefore ? streamRead - sentBefore : 0);
        if (most > holds || seconds > 8) break;
    }
    // The rest is read at the next pass: nothing was lost.
    streamPart = 0;
    cgvNetServerRunIPv4(&server);
    EXPECT_GT(most, holds) << "the most a wait read of what came after it began, in waits up to " << seconds << " s";
    EXPECT_EQ(streamRead, streamSent);
    EXPECT_EQ(server.received, streamRead);
    EXPECT_EQ(server.strangers, server.received);
    EXPECT_EQ(server.connections.count, 0u);
    cgvNetTransportClose(&streamSender);
    cgvNetServerUninit(&server);
}

// So that the load of new players shows before more are taken, a burst of joins is taken a
// few a pass: the rest are not acknowledged, and reach the host once each as they ask again.
TEST_F(Relay, ABurstOfJoinsReachesTheHostAFewAPass) {
    Lobby l;
    RawGame g = rawGame(l, 0);
    ASSERT_NE(g.word, 0u);
    const uint32_t n = CGV_NET_SERVER_ADMIT_BURST + 5 * CGV_NET_SERVER_ADMIT_RATE;
    std::vector<Raw *> joiners;
    for (uint32_t i = 0; i < n; i++) joiners.push_back(&l.raw());
    std::vector<size_t> reached;
    for (int f = 0; f < 12; f++) {
        // Every joiner that has no acknowledgement asks again.
        for (Raw *j : joiners)
            if (j->inbox.empty()) l.send(*j, join(l.cookie(*j), g.word, 1));
        l.frame();
        std::vector<CGVNetMessage *> joins = g.host->messages("Join");
        reached.push_back(joins.size());
        freeAll(joins);
    }
    // What a pass passes on reaches the host in the next.
    EXPECT_EQ(reached[1], size_t(CGV_NET_SERVER_ADMIT_BURST));
    EXPECT_EQ(reached[2], size_t(CGV_NET_SERVER_ADMIT_BURST + CGV_NET_SERVER_ADMIT_RATE));
    EXPECT_EQ(reached.back(), size_t(n));
    // Each joiner has its key once.
    std::vector<CGVNetMessage *> joins = g.host->messages("Join");
    std::vector<uint32_t> keys;
    for (CGVNetMessage *m : joins) keys.push_back(reinterpret_cast<NetJoin *>(m->payload)->joinerID);
    freeAll(joins);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
}

// Past half of its limit for new games a server takes them a few a pass too, so that hosts that
// waited do not all come in at once when its load dips; below that they come in as they ask.
TEST_F(Relay, PastHalfItsLimitNewGamesComeInAFewAPass) {
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "past half its limit" : "idle");
        Lobby l;
        std::vector<Raw *> hosts;
        for (uint32_t i = 0; i < 100; i++) hosts.push_back(&l.raw());
        // Every host has proved its address: it acknowledged the challenge to a first
        // announcement, and is heard from until it announces again.
        for (uint32_t i = 0; i < hosts.size(); i++) l.send(*hosts[i], announce(500 + i, CGV_NET_VERSION, 'P', 'H'));
        l.frames(2);
        for (Raw *h : hosts) l.prove(*h);
        l.frame();
        for (Raw *h : hosts) h->inbox.clear();
        ASSERT_EQ(l.games(), 0u);
        std::vector<uint32_t> games;
        for (int f = 0; f < 40 && l.games() < 100; f++) {
            for (uint32_t i = 0; i < hosts.size(); i++)
                if (!Lobby::answerTo(*hosts[i], 500 + i))
                    l.send(*hosts[i], announce(500 + i, CGV_NET_VERSION, 'P', 'H'));
            if (busy) l.server.busy = CGV_NET_SERVER_ADMIT_GAMES_BUSY * 3 / 4;
            l.frame();
            games.push_back(l.games());
        }
        ASSERT_FALSE(games.empty());
        EXPECT_EQ(games.back(), 100u);
        if (!busy) {
            EXPECT_EQ(games[0], 100u);
        } else {
            EXPECT_LE(games[0], CGV_NET_SERVER_ADMIT_BURST / 2 + 1u);
            for (size_t f = 1; f < games.size(); f++) EXPECT_LE(games[f] - games[f - 1], CGV_NET_SERVER_ADMIT_RATE) << f;
        }
    }
}

// While joins wait for their turn, those to a game that has players go first: a busy server's
// players play with each other rather than alone with their hosts.
TEST_F(Relay, WhileJoinsWaitAGameWithPlayersFillsBeforeAnEmptyOneStarts) {
    Lobby l;
    RawGame a = rawGame(l, 0), b = rawGame(l, 0);
    ASSERT_NE(a.word, 0u);
    ASSERT_NE(b.word, 0u);
    auto joinsAt = [](Raw &host) {
        std::vector<CGVNetMessage *> j = host.messages("Join");
        size_t n = j.size();
        freeAll(j);
        return n;
    };
    // A burst to game a takes every join this pass may pass on.
    for (uint32_t i = 0; i < CGV_NET_SERVER_ADMIT_BURST; i++) {
        Raw &j = l.raw();
        l.send(j, join(l.cookie(j), a.word, 1));
    }
    l.frame();
    // Then the first player of game b asks ahead of more players of game a.
    Raw &first = l.raw();
    l.send(first, join(l.cookie(first), b.word, 1));
    for (uint32_t i = 0; i < CGV_NET_SERVER_ADMIT_RATE; i++) {
        Raw &j = l.raw();
        l.send(j, join(l.cookie(j), a.word, 1));
    }
    l.frames(2);
    EXPECT_EQ(joinsAt(*a.host), size_t(CGV_NET_SERVER_ADMIT_BURST + CGV_NET_SERVER_ADMIT_RATE));
    EXPECT_EQ(joinsAt(*b.host), 0u);
    EXPECT_TRUE(first.inbox.empty());  // not acknowledged: it asks again
    // Asking again, it gets in once the server has room for more than game a's players.
    ASSERT_TRUE(l.until(
        [&] {
            l.send(first, join(l.cookie(first), b.word, 1));
            return joinsAt(*b.host) == 1;
        },
        CGV_NET_SERVER_ADMIT_BURST / CGV_NET_SERVER_ADMIT_RATE + 4));
}

// A server restarted, its games and their players back at once: the burst keeps it working
// through all of its time for a moment (here every pass of its first one and a half seconds
// works 20 ms), and a join or announcement that comes then waits, unacknowledged, and is asked
// again, rather than being refused with an invalid response. Every player is in within a
// few seconds.
TEST_F(Relay, ABurstOfGamesAndTheirPlayersAllGetInWithinAFewSeconds) {
    Lobby l(3);
    l.server.processorSeconds = workedSeconds;
    slowSocket = l.server.socket;
    l.server.socket.dropped = workingDropped;
    std::vector<Peer *> hosts, players;
    std::vector<CGVNetAddress> addresses;
    for (uint32_t i = 0; i < BURST_GAMES; i++) {
        Peer &h = l.g.host(10);
        cgvNetAnnounceOn(&h.net, &l.serverAddress, char('A' + i % 26), char('A' + i / 26 % 26));
        hosts.push_back(&h);
    }
    // Each game's players ask as soon as their host has its game word.
    std::vector<bool> started(BURST_GAMES, false);
    auto allIn = [&] {
        if (l.server.passes == BURST_BUSY_PASSES) l.server.socket.dropped = slowSocket.dropped;
        for (uint32_t i = 0; i < BURST_GAMES; i++)
            if (!started[i] && hosts[i]->net.gameID) {
                started[i] = true;
                for (int k = 0; k < 3; k++) {
                    players.push_back(&l.joinThrough(hosts[i]->net.gameID));
                    addresses.push_back(players.back()->address());
                }
            }
        if (players.size() < 3 * BURST_GAMES) return false;
        for (Peer *p : players)
            if (!p->inGame()) return false;
        return true;
    };
    bool in = l.until(allIn, 5 * 60);
    l.server.socket.dropped = slowSocket.dropped;
    uint32_t inGame = 0, failed = 0;
    for (size_t i = 0; i < players.size(); i++) {
        inGame += players[i]->inGame();
        failed += players[i]->ended;
        char at[24];
        if (players[i]->ended) ADD_FAILURE() << cgvNetAddressText(&addresses[i], at) << ": " << players[i]->endMessage;
    }
    EXPECT_TRUE(in) << inGame << " of " << players.size() << " players in (" << 3 * BURST_GAMES
                    << " when every host has its game), " << failed << " failed";
    EXPECT_EQ(l.games(), BURST_GAMES);
    // The moment of overload did keep some waiting.
    EXPECT_GT(l.server.refused, 0u);
}

// An address that has not proved itself gets at most one datagram back for each datagram it
// sent, however many requests one datagram holds: the address may be forged, and the server
// must not multiply what reaches it.
TEST_F(Relay, ADatagramOfManyRequestsFromAnUnprovenAddressBringsBackOneDatagramAtMost) {
    Lobby l;
    RawGame g = rawGame(l, 0);
    ASSERT_NE(g.word, 0u);
    struct Case {
        const char *name;
        std::function<std::vector<uint8_t>(uint32_t)> record;  // the i-th request
    };
    const Case cases[] = {
        {"joins of a game that does not exist", [](uint32_t i) { return join(0, 0x1234567, i); }},
        {"joins of a listed game without the cookie", [&](uint32_t i) { return join(0, g.word, i); }},
        {"joins and announcements", [&](uint32_t i) { return i % 2 ? join(0, 0x1234567, i) : announce(90 + i); }},
        {"announcements of an old version", [](uint32_t i) { return announce(90 + i, 31, 'O', 'V', i); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Raw &victim = l.raw();
        std::vector<uint8_t> datagram;
        uint32_t requests = 0;
        for (std::vector<uint8_t> r; datagram.size() + (r = k.record(requests)).size() <= CGV_NET_DATAGRAM; requests++)
            datagram.insert(datagram.end(), r.begin(), r.end());
        EXPECT_GE(requests, 11u);
        l.send(victim, datagram);
        l.frames(120);
        EXPECT_LE(victim.inbox.size(), 1u);
        EXPECT_LE(victim.bytes(), datagram.size());
        // Two datagrams: two back at most.
        l.send(victim, datagram);
        l.send(victim, datagram);
        l.frames(120);
        EXPECT_LE(victim.inbox.size(), 3u);
    }
}

}  // namespace
