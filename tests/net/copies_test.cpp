// Copies of records already run that come back, on the in-memory medium: a peer that did not
// hear an acknowledgement repeats its record, and the server repeats to each peer what it
// relayed until that peer acknowledges it, however long after, and whoever holds the slot by
// then. Every peer (a guest, a host, the server) acknowledges such a copy and passes over it,
// without a line: a drop that ran, a player's actions before it, a join that was served, the
// host's drop of a player connected to it, a player's own drop once it has left, the host's
// change of its passcode. A slot that a new player took never runs its previous player's
// records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/net/ServerKit.h"

using namespace nettest;

namespace {

class Copies : public Tables {};

// The bytes arrive in a datagram on the connection (by default the peer's server connection:
// its host for a guest, the lobby server for a host that announced), as its step reads them;
// what it wrote to the error stream meanwhile.
std::string arrive(Peer &p, const std::vector<uint8_t> &bytes, CGVNetConnection *c = nullptr) {
    testing::internal::CaptureStderr();
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    cgvNetReadMessage(&p.net, c ? c : p.net.server, &in);
    return testing::internal::GetCapturedStderr();
}

uint32_t wordOf(const std::vector<uint8_t> &record) {
    CGVNetMessage *m = decode(record);
    uint32_t word = cgvNetMessageWord(m);
    ofree("wordOf", "test", 0, m);
    return word;
}

bool acknowledging(const CGVNetConnection *c, uint32_t word) {
    for (uint32_t i = 0; i < c->acks.count; i++)
        if (uint32_t(c->acks.data[i].u) == word) return true;
    return false;
}

// The words that the "Ack" records at the start of the endpoint's datagrams acknowledge.
std::vector<uint32_t> ackWords(const Raw &r) {
    std::vector<uint32_t> words;
    for (const auto &d : r.inbox)
        if (d.size() >= 5 && d[0] == 3 && !std::memcmp(d.data() + 1, "Ack", 3))
            for (size_t a = 0; a < d[4] && 5 + 4 * a + 4 <= d.size(); a++)
                words.push_back(uint32_t(d[5 + 4 * a]) | uint32_t(d[6 + 4 * a]) << 8 | uint32_t(d[7 + 4 * a]) << 16 |
                                uint32_t(d[8 + 4 * a]) << 24);
    return words;
}

// The encoded record of the first message of the type in the slot's queue (empty: none).
std::vector<uint8_t> queued(const Peer &p, uint32_t slot, const char *type) {
    const AList &q = p.net.slots[slot].queue;
    for (uint32_t i = 0; i < q.count; i++) {
        auto *m = static_cast<const CGVNetMessage *>(q.data[i].p);
        if (m && !std::strcmp(m->type->name, type)) return encode(m);
    }
    return {};
}

// A guest's host drops a player while its join is under way, before it has played (the drop
// stands at the sequence the slot's first player would have had and ends one further on; the
// player's request, should it come again, gives it no slot); a new guest takes the slot and
// plays. The drop comes again then, to the other guest and to the new one, whose own slot it
// names: acknowledged, passed over, and the game goes on. Once at an ordinary sequence (the
// drop at 707, the slot going on at 708), once at the 24-bit wrap (at 0xFFFFFF, going on at 0).
TEST_F(Copies, ACopyOfADropThatRanComesAfterTheSlotsNextPlayerAndIsPassedOver) {
    for (uint32_t base : {707u, 0xFFFFFFu}) {
        SCOPED_TRACE(base);
        Group g;
        Peer &h = g.host(10);
        h.net.slots[2].baseSeqNo = base;  // before anyone joins: the guests learn it with the game state
        Peer &b = g.join(h);
        ASSERT_TRUE(g.until([&] { return b.inGame(); }));
        CGVNetAddress gone = g.join(h).address();
        ASSERT_TRUE(g.until([&] { return cgvNetPlayerAt(&h.net, 2) != nullptr; }));
        g.peers.pop_back();  // its process ends before it has its game state
        cgvNetPlayerKick(&h.net, cgvNetPlayerAt(&h.net, 2), CGV_NET_DROP_REASON_KICK);
        // Its request, come again after the kick, gives it no slot.
        CGVNetConnection *dropped = cgvNetConnectionOf(&h.net, &gone);
        ASSERT_NE(dropped, nullptr);
        std::vector<uint8_t> request = join(cgvNetJoinCookie(&h.net, &gone), 0, 1);
        EXPECT_EQ(arrive(h, request, dropped), "");
        EXPECT_TRUE(acknowledging(dropped, wordOf(request)));
        EXPECT_EQ(h.net.activeCount, 3u);  // its slot still, until its drop runs; no other
        std::vector<uint8_t> copy = queued(h, 2, "struct NetDrop");
        ASSERT_FALSE(copy.empty());
        CGVNetMessage *drop = decode(copy);
        EXPECT_EQ(drop->seq, base);
        EXPECT_EQ(reinterpret_cast<NetDrop *>(drop->payload)->nextSeqNo, (base + 1) & 0xFFFFFF);
        ofree("test", "test", 0, drop);
        ASSERT_TRUE(g.until([&] {
            return b.net.slots[2].baseSeqNo == ((base + 1) & 0xFFFFFF) && !cgvNetPlayerAt(&h.net, 2);
        }));
        EXPECT_EQ(cgvNetPlayerAt(&b.net, 2), nullptr);
        Peer &c = g.join(h);
        ASSERT_TRUE(g.until([&] { return c.inGame(); }));
        ASSERT_EQ(c.net.local.slot, 2);
        for (int i = 0; i < 20; i++) {
            act(c, uint64_t(i));
            g.frame();
        }
        ASSERT_TRUE(g.until([&] { return b.actions.size() >= 20 && c.actions.size() >= 20; }, 200));
        for (Peer *p : {&b, &c}) {
            SCOPED_TRACE(unsigned(p->net.local.slot));
            EXPECT_EQ(arrive(*p, copy), "");
            EXPECT_TRUE(acknowledging(p->net.server, wordOf(copy)));
            EXPECT_NE(cgvNetPlayerAt(&p->net, 2), nullptr);
        }
        EXPECT_EQ(cgvNetPlayerAt(&c.net, 2), &c.net.local);
        for (int i = 0; i < 20; i++) {
            act(c, uint64_t(100 + i));
            act(b, uint64_t(200 + i));
            g.frame();
        }
        g.frames(40);
        for (auto &p : g.peers) {
            EXPECT_FALSE(p->ended) << p->endMessage;
            EXPECT_EQ(p->net.activeCount, 3u);
        }
        EXPECT_GE(b.actions.size(), 60u);
        expectSameWorld(g);
    }
}

// A host plays through the server with two guests; one of them plays and leaves. The server's
// copies of its last action and of its drop, and of the request with which it joined, reach
// the host while its slot is free and again once a new guest has taken the slot: each is
// acknowledged and passed over; nobody is given a slot, nothing of the player who left runs
// again, and the new player plays on.
TEST_F(Copies, TheHostPassesOverCopiesOfALeftPlayersRecordsAndOfItsJoinWhileItsSlotIsFreeOrTakenAgain) {
    Lobby l;
    Peer &h = l.host('C', 'P', 10);
    Peer &b = l.joinThrough(h.net.gameID);
    ASSERT_TRUE(l.until([&] { return b.inGame(); }));
    Peer &a = l.joinThrough(h.net.gameID);
    ASSERT_TRUE(l.until([&] { return a.inGame(); }));
    ASSERT_EQ(a.net.local.slot, 2);
    uint32_t key = l.conn(a.address())->key;
    std::vector<uint8_t> action, drop;
    auto capture = [&] {
        if (std::vector<uint8_t> r = queued(h, 2, "struct NetAux8"); !r.empty()) action = r;
        if (std::vector<uint8_t> r = queued(h, 2, "struct NetDrop"); !r.empty()) drop = r;
    };
    act(a, 42);
    ASSERT_TRUE(l.until([&] {
        capture();
        return !action.empty();
    }, 200));
    l.frames(30);
    cgvNetShutdown(&a.net, 1, CGV_NET_DROP_REASON_LEAVING);
    ASSERT_TRUE(l.until([&] {
        capture();
        return !cgvNetPlayerAt(&h.net, 2);
    }, 300));
    ASSERT_FALSE(drop.empty());
    // The request as the server passed it on: the server's word, the joiner's key.
    std::vector<uint8_t> request = join(key, h.net.gameID, 77);
    size_t ran = h.actions.size();
    auto copiesArrive = [&](const char *when) {
        SCOPED_TRACE(when);
        uint32_t players = h.net.activeCount;
        for (const std::vector<uint8_t> *copy : {&action, &drop, &request}) {
            EXPECT_EQ(arrive(h, *copy), "");
            EXPECT_TRUE(acknowledging(h.net.server, wordOf(*copy)));
            EXPECT_EQ(h.net.activeCount, players);
            EXPECT_FALSE(h.net.syncing);
        }
        l.frames(30);
        EXPECT_EQ(h.net.activeCount, players);
    };
    copiesArrive("slot free");
    EXPECT_EQ(cgvNetPlayerAt(&h.net, 2), nullptr);
    Peer &c = l.joinThrough(h.net.gameID);
    ASSERT_TRUE(l.until([&] { return c.inGame(); }));
    ASSERT_EQ(c.net.local.slot, 2);
    act(c, 7);
    l.frames(30);
    copiesArrive("slot taken again");
    for (int i = 0; i < 20; i++) {
        act(c, uint64_t(100 + i));
        l.frame();
    }
    l.frames(40);
    // The action of the player who left ran once, before its drop; the new player's ran.
    size_t left = 0, all = 0;
    for (const std::string &x : h.actions) {
        left += x.find(" 2 Aux8 2a00") != std::string::npos;
        all += x.find(" 2 Aux8 ") != std::string::npos;
    }
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(all, 22u);
    EXPECT_GT(h.actions.size(), ran);
    for (Peer *p : {&h, &b, &c}) {
        EXPECT_FALSE(p->ended) << p->endMessage;
        EXPECT_EQ(p->net.activeCount, 3u);
    }
    EXPECT_EQ(l.games(), 1u);
    expectSameWorld(l.g);
}

// The server: the host's drop of a player connected to it directly comes again after the
// slot's next player has played (the server relayed the drop, and its players have it); the
// host's copy of an action of a slot's player before the one the server relays now; a
// player's own drop comes again after it has left the game. Each is acknowledged; nothing is
// relayed again, the slot's sequence stays where the next player took it, and no line reads
// as a fault.
TEST_F(Copies, TheServerAcknowledgesCopiesOfDropsItRelayedAndRelaysNoneAgain) {
    Lobby l;
    RawGame g = rawGame(l, 2);
    ASSERT_EQ(g.players.size(), 2u);
    Raw &host = *g.host;
    CGVNetServerGame *game = cgvNetServerGameOf(&l.server, g.word);
    ASSERT_NE(game, nullptr);
    auto drop = [](uint32_t seq, uint32_t slot, uint32_t next) {
        CGVNetMessage *m = make("struct NetDrop", seq, slot, 0);
        auto *d = reinterpret_cast<NetDrop *>(m->payload);
        d->reason = CGV_NET_DROP_REASON_LEAVING;
        d->nextSeqNo = next;
        return wire(m);
    };
    auto stp = [](uint32_t seq, uint32_t slot) { return wire(make("struct NetStp", seq, slot, 0)); };
    // Everything a player was sent, acknowledged.
    auto acknowledgeAll = [&](Raw &p) {
        std::vector<uint32_t> words;
        for (const char *name : {"Stp", "Drop"}) {
            std::vector<CGVNetMessage *> got = p.messages(name);
            for (CGVNetMessage *m : got) words.push_back(cgvNetMessageWord(m));
            freeAll(got);
        }
        if (!words.empty()) l.send(p, ack(words));
        p.inbox.clear();
    };
    auto acknowledged = [&](const Raw &p, uint32_t word) {
        std::vector<uint32_t> words = ackWords(p);
        return size_t(std::count(words.begin(), words.end(), word));
    };
    Raw &stays = *g.players[0], &leaver = *g.players[1];
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A player connected to the host in slot 3 plays and is dropped; the next one plays.
    for (uint32_t seq = 0; seq < 3; seq++) l.send(host, stp(seq, 3));
    std::vector<uint8_t> hostDrop = drop(3, 3, 4);
    l.send(host, hostDrop);
    l.frames(3);
    EXPECT_TRUE(stays.has("Drop"));
    acknowledgeAll(stays);
    for (uint32_t seq = 4; seq < 6; seq++) l.send(host, stp(seq, 3));
    l.frames(3);
    acknowledgeAll(stays);
    l.frames(3);
    EXPECT_EQ(game->slots[3].nextSeq, 6u);
    host.inbox.clear();
    l.send(host, hostDrop);
    l.frames(3);
    EXPECT_EQ(acknowledged(host, wordOf(hostDrop)), 1u);
    EXPECT_EQ(game->slots[3].nextSeq, 6u);
    l.frames(3);
    EXPECT_FALSE(stays.has("Drop"));
    const AList &sends = l.conn(stays.t.local)->c.sends;
    for (uint32_t i = 0; i < sends.count; i++)
        EXPECT_STRNE(static_cast<CGVNetMessage *>(sends.data[i].p)->type->name, "struct NetDrop");
    // An action of slot 1 from the host that stands behind the slot's sequence: a copy of an
    // action of a player connected to the host who held the slot before the player it has now.
    for (uint32_t seq = 0; seq < 4; seq++) l.send(stays, stp(seq, 1));
    l.frames(3);
    host.inbox.clear();
    std::vector<uint8_t> before = stp(1, 1);
    l.send(host, before);
    l.frames(3);
    EXPECT_EQ(acknowledged(host, wordOf(before)), 1u);
    // The player in slot 2, with the game's actions still unacknowledged, leaves with its own
    // drop and repeats it: the server has it.
    leaver.inbox.clear();
    std::vector<uint8_t> own = drop(0, 2, 1);
    l.send(leaver, own);
    l.frame();
    ASSERT_NE(l.conn(leaver.t.local), nullptr);
    EXPECT_EQ(l.conn(leaver.t.local)->game, nullptr);
    l.send(leaver, own);
    l.frames(3);
    EXPECT_EQ(acknowledged(leaver, wordOf(own)), 2u);
    EXPECT_TRUE(stays.has("Drop"));
    acknowledgeAll(stays);
    l.frames(3);
    EXPECT_FALSE(stays.has("Drop"));
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    for (const char *fault : {"Illegal", "before joining", "dropped by themselves", "outdated", "Failed"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
    EXPECT_EQ(l.games(), 1u);
}

// The host tells the server that its game has a passcode now: the server takes it and
// acknowledges it, and a copy that comes again later (or an older change) is acknowledged and
// changes nothing, so the host stops repeating it.
TEST_F(Copies, TheServerAcknowledgesAPasscodeChangeAndItsCopies) {
    Lobby l;
    Peer &h = l.host('P', 'C', 10);
    CGVNetServerGame *game = cgvNetServerGameOf(&l.server, h.net.gameID);
    ASSERT_NE(game, nullptr);
    const KivDeclaration *change = &KIV_STRUCT_NetPasscodeChange;
    cgvNetSetPasscode(&h.net, 1234);
    ASSERT_TRUE(cgvNetConnectionHolds(h.net.server, change));
    std::vector<uint8_t> copy;
    for (uint32_t i = 0; i < h.net.server->sends.count; i++) {
        auto *m = static_cast<const CGVNetMessage *>(h.net.server->sends.data[i].p);
        if (m->type == change) copy = encode(m);
    }
    EXPECT_TRUE(l.until([&] { return !cgvNetConnectionHolds(h.net.server, change); }, 60));
    EXPECT_TRUE(game->word >> 31);
    cgvNetSetPasscode(&h.net, 0);
    EXPECT_TRUE(l.until([&] { return !cgvNetConnectionHolds(h.net.server, change); }, 60));
    EXPECT_FALSE(game->word >> 31);
    // The first change comes again, after the second: acknowledged, and the game has none.
    ASSERT_FALSE(copy.empty());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cgvNetServerDatagram(&l.server, &h.address(), copy.data(), copy.size());
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_TRUE(acknowledging(&l.conn(h.address())->c, wordOf(copy)));
    EXPECT_FALSE(game->word >> 31);
    EXPECT_EQ(log, "");
}

}  // namespace
