// Peers that break the rules: forged slots and cursors, bad lengths, spoofed joins, stray
// messages for past frames, a host that names one slot twice, actions only a host may
// issue, a full game, floods of joins and peers that vanish. Each is dropped or refused,
// and nobody else is affected.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Vorn/src/Memory.h"
#include "tests/net/SessionKit.h"

using namespace nettest;

namespace {

class Hostile : public Tables {};

// Builds a message with the given header fields, owned by the caller. When a payload is given,
// exactly the type's record size is copied from it, so it must hold at least that many bytes. The
// 8-byte arrays and the type's own structs passed here meet that.
CGVNetMessage *message(const KivDeclaration *type, uint32_t seq, uint32_t slot, uint32_t sync, uint8_t delta,
                       const void *payload = nullptr) {
    CGVNetMessage *m = cgvNetMessageNew(type, seq, slot, sync, delta);
    if (payload) std::memcpy(m->payload, payload, type->as.record.size);
    return m;
}

// The bytes of messages back to back, each freed.
std::vector<uint8_t> datagram(std::initializer_list<CGVNetMessage *> messages) {
    // Each message is encoded in turn and appended, so a datagram can carry several records, as in
    // the hostile host's three-record reply. Every message passed in is freed here, so callers
    // must not keep them.
    std::vector<uint8_t> out;
    for (CGVNetMessage *m : messages) {
        std::vector<uint8_t> b = encode(m);
        out.insert(out.end(), b.begin(), b.end());
        ofree("datagram", "test", 0, m);
    }
    return out;
}

// Builds a cursor record by hand: a length byte and the name, then a little-endian word with the
// top bit set, the slot from bit 24 and 5 in the low bits. Colour follows as one byte, then x, y
// and row as little-endian 16-bit values. For slot 1 the word is 0x81000005, written as 05 00 00
// 81.
std::vector<uint8_t> cursor(uint32_t slot, uint8_t colour, int16_t x, int16_t y, uint16_t row) {
    std::vector<uint8_t> out = {3, 'C', 'u', 'r'};
    uint32_t word = 0x80000000u | slot << 24 | 5;
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(word >> (8 * i)));
    out.push_back(colour);
    out.push_back(uint8_t(x));
    out.push_back(uint8_t(uint16_t(x) >> 8));
    out.push_back(uint8_t(y));
    out.push_back(uint8_t(uint16_t(y) >> 8));
    out.push_back(uint8_t(row));
    out.push_back(uint8_t(row >> 8));
    return out;
}

// Puts the bytes on the medium as if sent from one address to another, without using any peer's
// transport. The sender address may belong to a real peer that never wrote them, or to nobody.
void inject(Group &g, const CGVNetAddress &from, const CGVNetAddress &to, const std::vector<uint8_t> &bytes) {
    cgvNetMediumInject(g.medium, &from, &to, bytes.data(), bytes.size());
}

// A host with two guests in the game.
struct Game {
    Group g;
    Peer *h, *a, *b;
    // Both guests must be in the game, then 20 more frames are run, so that hostile input meets a
    // settled game of three players.
    Game() {
        h = &g.host(10);
        a = &g.join(*h);
        b = &g.join(*h);
        EXPECT_TRUE(g.until([&] { return a->inGame() && b->inGame(); }));
        g.frames(20);
    }
    // Passes only if, over 40 more frames, each of the three peers has not ended, has advanced its
    // frame and still counts three players. The guests' world hashes must also match the host's at
    // the last frame all three had reached before the run.
    void expectUnharmed() {
        uint64_t frames[3] = {h->net.frame, a->net.frame, b->net.frame};
        g.frames(40);
        Peer *peers[3] = {h, a, b};
        for (int i = 0; i < 3; i++) {
            EXPECT_FALSE(peers[i]->ended) << i << ": " << peers[i]->endMessage;
            EXPECT_GT(peers[i]->net.frame, frames[i]) << i;
            EXPECT_EQ(peers[i]->net.activeCount, 3u) << i;
        }
        size_t n = h->before(std::min({h->net.frame, a->net.frame, b->net.frame}));
        EXPECT_EQ(a->hash(n), h->hash(n));
        EXPECT_EQ(b->hash(n), h->hash(n));
    }
    // The marker is written as two lowercase hex digits (0xEE gives "ee"), and every peer's action
    // log is searched for an Aux8 action whose text continues with them. text holds the two digits
    // and the terminator.
    bool ranMarker(uint8_t marker) const {
        char text[4];
        std::snprintf(text, sizeof text, "%02x", marker);
        for (const Peer *p : {h, a, b})
            for (const std::string &s : p->actions)
                if (s.find(std::string(" Aux8 ") + text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(Hostile, ForgedSlotsAndBadLengthsAreRefusedAndTheGameGoesOn) {
    Game game;
    Group &g = game.g;
    const CGVNetAddress &host = game.h->address(), &from = game.a->address();
    uint8_t payload[8] = {0xEE};
    CGVNetSlot &hostSlot = game.h->net.slots[0];
    // The sequence the host's own slot would take next: its base plus what it has queued, kept to
    // 24 bits. A base of 0xFFFFFF with one message queued gives 0. The forged action is thus in
    // order, and only its slot can make it refused.
    uint32_t hostSeq = (hostSlot.baseSeqNo + hostSlot.queue.count) & 0xFFFFFF;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // One byte longer than CGV_NET_DATAGRAM after padding with zeros; the next case cuts three
    // bytes off a well-formed action, so its payload ends early.
    std::vector<uint8_t> tooLong = datagram({message(&KIV_STRUCT_NetAux8, 0, 1, 0, 200, payload)});
    tooLong.resize(CGV_NET_DATAGRAM + 1, 0);
    std::vector<uint8_t> truncated = datagram({message(&KIV_STRUCT_NetAux8, 0, 1, 0, 1, payload)});
    truncated.resize(truncated.size() - 3);
    // Each case arrives from guest a's address, whose slot is 1, and claims another slot, breaks
    // the framing of a record or sets cursor values out of range.
    const Case cases[] = {
        {"an action in the host's slot",
         datagram({message(&KIV_STRUCT_NetAux8, hostSeq, 0, 0, 1, payload)})},
        {"an action in the other guest's slot", datagram({message(&KIV_STRUCT_NetAux8, 0, 2, 0, 1, payload)})},
        {"a drop of the other guest", datagram({message(&KIV_STRUCT_NetDrop, 0, 2, 0, 0)})},
        {"a datagram longer than 508 bytes", tooLong},
        {"a truncated record", truncated},
        {"an acknowledgement that promises more than it holds", {3, 'A', 'c', 'k', 200, 1, 2, 3, 4}},
        {"an unknown record", {7, 'U', 'n', 'k', 'n', 'o', 'w', 'n', 1, 2, 3}},
        {"a name longer than the datagram", {255, 'A', 'b'}},
        {"a cursor for another slot", cursor(2, 3, 1, 1, 65535)},
        {"a cursor with colour 127", cursor(1, 127, 1, 1, 65535)},
        {"a cursor off the map", cursor(1, 3, 64, 1, 65535)},
        {"a cursor at a negative tile", cursor(1, 3, -5, 1, 65535)},
        {"a cursor with a wild build row", cursor(1, 3, 1, 1, 9000)},
    };
    // After each case, the marker's payload must not have run and both guests must still be in the
    // host's game. Guest a's cursor must stay in range: x is -32768 or a tile from 0 to 63, and
    // the build row is 65535 or below 4096.
    for (const Case &c : cases) {
        inject(g, from, host, c.bytes);
        g.frames(2);
        EXPECT_FALSE(game.ranMarker(0xEE)) << c.what;
        CGVNetPlayer *b = cgvNetPlayerAt(&game.h->net, 2);
        ASSERT_NE(b, nullptr) << c.what;
        CGVNetPlayer *a = cgvNetPlayerAt(&game.h->net, 1);
        ASSERT_NE(a, nullptr) << c.what;
        EXPECT_NE(a->color, 127) << c.what;
        EXPECT_TRUE(a->cursorX == -32768 || (a->cursorX >= 0 && a->cursorX < 64)) << c.what;
        EXPECT_TRUE(a->buildRow == 65535 || a->buildRow < 4096) << c.what;
    }
    game.expectUnharmed();
    // A cursor of the sender's own slot on the map is taken.
    inject(g, from, host, cursor(1, 9, 12, 34, 2));
    g.frames(1);
    CGVNetPlayer *a = cgvNetPlayerAt(&game.h->net, 1);
    EXPECT_EQ(a->cursorX, 12);
    EXPECT_EQ(a->cursorY, 34);
    EXPECT_EQ(a->buildRow, 2);
    EXPECT_EQ(a->color, 9);
}

TEST_F(Hostile, ASpoofedJoinNeverGetsASlotOrLeavesAConnection) {
    Game game;
    Group &g = game.g;
    CGVNetAddress spoofed = cgvNetAddressIPv4(0x0A090909, 5555);  // nobody answers there
    // Three joiner values: 0, an arbitrary one, and the host's real cookie for guest a's address.
    // Even a cookie valid for another address must give the spoofed one no slot and no connection.
    for (uint32_t joiner : {0u, 12345u, cgvNetJoinCookie(&game.h->net, &game.a->address())}) {
        NetJoin j{joiner, 0, 0};
        inject(g, spoofed, game.h->address(), datagram({message(&KIV_STRUCT_NetJoin, 1, 127, 1, 0, &j)}));
        g.frames(3);
        EXPECT_EQ(game.h->net.activeCount, 3u) << joiner;
        EXPECT_EQ(cgvNetConnectionOf(&game.h->net, &spoofed), nullptr) << joiner;
    }
    game.expectUnharmed();
}

TEST_F(Hostile, AMessageThatWouldFallDueInThePastIsRefusedAndItsSenderDropped) {
    Game game;
    Group &g = game.g;
    Peer &c = g.join(*game.h);
    // Once the host has given the new guest its slot, only forged datagrams come from the
    // guest's address: the first message of the slot, due before the slot exists elsewhere.
    ASSERT_TRUE(g.until([&] { return cgvNetPlayerAt(&game.h->net, 3) != nullptr; }));
    // From here the guest's sends report success but put nothing on the medium. Every datagram
    // from its address is then the test's own.
    c.net.transport.send = [](CGVNetTransport *, const CGVNetAddress *, const void *, size_t n, int *) {
        return int64_t(n);
    };
    uint8_t payload[8] = {0xEE};
    // The first action of slot 3, at its base sequence with delta 0. It would fall due before the
    // other peers have the slot; the host refuses it and drops the sender, so slot 3 is empty
    // everywhere.
    inject(g, c.address(), game.h->address(),
           datagram({message(&KIV_STRUCT_NetAux8, game.h->net.slots[3].baseSeqNo, 3, 0, 0, payload)}));
    g.frames(80);
    EXPECT_EQ(cgvNetPlayerAt(&game.h->net, 3), nullptr);
    EXPECT_EQ(cgvNetPlayerAt(&game.a->net, 3), nullptr);
    EXPECT_EQ(cgvNetPlayerAt(&game.b->net, 3), nullptr);
    EXPECT_FALSE(game.ranMarker(0xEE));
    // The dropped guest is taken out of the group, so it is no longer stepped before the other
    // three are checked.
    g.peers.pop_back();
    game.expectUnharmed();
}

TEST_F(Hostile, AHostThatNamesOneSlotTwiceFailsTheJoinCleanly) {
    Group g;
    CGVNetTransport host = g.open(1495);  // the hostile host: bytes of the test's own
    Peer &guest = g.add();
    CGVNetTransport t = g.open();
    cgvNetJoinOn(&guest.net, &t, &host.local, 0, 0);
    g.frames(3);
    NetSynN n{};
    n.joinerID = 5;
    n.count = 4;
    n.version = CGV_NET_VERSION;
    n.latency = 10;
    n.interval = 2;
    n.resendDelay = 2;
    NetSynP first{5, 1, 4, 0, 0};
    // Of the two player records, the second names a slot the first already named. The guest must
    // end its join with the invalid-response message and go offline.
    NetSynP again{5, 2, 4, 0, 0};  // slot 0 a second time
    inject(g, host.local, guest.address(),
           datagram({message(&KIV_STRUCT_NetSynN, 1, 0, 1, 1, &n), message(&KIV_STRUCT_NetSynP, 2, 0, 1, 1, &first),
                     message(&KIV_STRUCT_NetSynP, 3, 0, 1, 1, &again)}));
    // The wait's result is not asserted; the next line does that.
    g.until([&] { return guest.ended; }, 50);
    EXPECT_TRUE(guest.ended);
    EXPECT_EQ(guest.endMessage, "Failed to join: The server or host sent an invalid response");
    EXPECT_EQ(guest.net.mode, uint32_t(CGV_NET_OFFLINE));
    cgvNetTransportClose(&host);
}

TEST_F(Hostile, OnlyTheHostAddsPlayers) {
    Game game;
    // Guest a, not the host, issues an add for a free slot, for the slot guest b holds and for a
    // slot number of 200. None of them may add a player at slot 5, and the game goes on unharmed.
    for (uint8_t slot : {uint8_t(5), uint8_t(2), uint8_t(200)}) {
        NetAddGuest add{slot, game.a->net.frame};
        game.a->issue(&KIV_STRUCT_NetAddGuest, &add);
    }
    game.expectUnharmed();
    for (Peer *p : {game.h, game.a, game.b}) EXPECT_EQ(cgvNetPlayerAt(&p->net, 5), nullptr);
}

TEST_F(Hostile, AFullGameSaysSo) {
    Group g;
    Peer &h = g.host(10);
    // Every slot but the host's is filled with a zeroed player before anyone joins. The joiner can
    // get no slot and fails with the invalid-response message.
    for (uint32_t s = 1; s < CGV_NET_SLOTS; s++) {
        auto *p = static_cast<CGVNetPlayer *>(ocalloc("test", "test", 0, sizeof(CGVNetPlayer)));
        p->slot = 127;
        p->color = 127;
        cgvNetPlayerIdentify(p, &h.net, s);
    }
    Peer &a = g.join(h);
    g.until([&] { return a.ended; }, 300);
    EXPECT_EQ(a.endMessage, "Failed to join: The server or host sent an invalid response");
}

TEST_F(Hostile, JoinsAreCappedAndRateLimited) {
    Group g;
    Peer &h = g.host(10);
    // Six joiners at once from different addresses: at most four receive the game at a time.
    std::vector<Peer *> joiners;
    for (int i = 0; i < 6; i++) joiners.push_back(&g.join(h));
    uint32_t most = 0;
    // Each frame counts the host's connections in mode 2 and keeps the largest count seen. The
    // wait ends only when all six joiners are in the game.
    bool all = g.until([&] {
        uint32_t syncing = 0;
        for (LHMapEntry *e = h.net.connections.first; e; e = e->next)
            syncing += static_cast<CGVNetConnection *>(e->value.p)->mode == 2;
        most = std::max(most, syncing);
        for (Peer *p : joiners)
            if (!p->inGame()) return false;
        return true;
    });
    EXPECT_TRUE(all);
    EXPECT_LE(most, uint32_t(CGV_NET_JOIN_CAP));
    // One address starts at most four joins in a window.
    Group g2;
    Peer &h2 = g2.host(10);
    std::vector<Peer *> same;
    // Five joiners share one IP address on different ports. After 600 frames, exactly
    // CGV_NET_JOIN_RATE of them must be in the game.
    for (uint16_t i = 0; i < 5; i++) {
        Peer &p = g2.add();
        CGVNetTransport t{};
        cgvNetMediumOpen(&t, g2.medium, 0x0A000005, uint16_t(41000 + i));
        cgvNetJoinOn(&p.net, &t, &h2.address(), 0, 0);
        same.push_back(&p);
    }
    g2.frames(600);
    uint32_t in = 0;
    for (Peer *p : same) in += p->inGame();
    EXPECT_EQ(in, uint32_t(CGV_NET_JOIN_RATE));
}

TEST_F(Hostile, AConnectionThatNeverGotASlotGoesAway) {
    Group g;
    Peer &h = g.host(10);
    h.net.passcode = 77;
    Peer &a = g.join(h, 1);
    g.until([&] { return a.ended; }, 300);
    ASSERT_TRUE(a.ended);
    g.peers.pop_back();
    // The joiner ended without a slot and was removed, yet the host still files its connection.
    // The connection must be gone once CGV_NET_TIMEOUT frames have passed.
    EXPECT_EQ(h.net.connections.count, 1u);
    g.frames(CGV_NET_TIMEOUT + 10);
    EXPECT_EQ(h.net.connections.count, 0u);
}

}  // namespace

namespace {

// The server connection is filed with the others; one that has gone from the map behind the
// session's back is an inconsistent state, reported as such when the host leaves the server.
TEST_F(Hostile, LeavingAServerWhoseConnectionIsNoLongerFiledIsAnInternalError) {
    Group g;
    Peer &h = g.host(10);
    CGVNetTransport server = g.open(1496);
    cgvNetAnnounceOn(&h.net, &server.local, 'A', 'B');
    ASSERT_NE(h.net.server, nullptr);
    CGVNetConnection *c = h.net.server;
    // The server connection is unfiled while h.net.server still points to it, so the host's state
    // is inconsistent.
    ASSERT_TRUE(lhMapRemove(&h.net.connections, &c->address));
    // The failure must carry EX_GAME_STATE and the server's address text, and must leave
    // h.net.server as it was. Once the connection is filed again, leaving the server succeeds and
    // clears it.
    Failure f = failureOf([&] { cgvNetHostDisconnectFromServer(&h.net); });
    char text[24];
    EXPECT_EQ(f.type, uint32_t(EX_GAME_STATE));
    EXPECT_EQ(f.message, std::string("Broken server connection ") + cgvNetAddressText(&server.local, text));
    EXPECT_EQ(h.net.server, c) << "nothing changed";
    lhMapPut(&h.net.connections, &c->address, value64P(c));
    cgvNetHostDisconnectFromServer(&h.net);
    EXPECT_EQ(h.net.server, nullptr);
}

TEST_F(Hostile, ARelayedPlayerThatFallsSilentIsKickedThroughTheServer) {
    Group g;
    Peer &h = g.host(10);
    CGVNetTransport server = g.open(1496);  // the lobby and relay server: bytes of the test's own
    cgvNetAnnounceOn(&h.net, &server.local, 'A', 'B');
    g.frames(3);
    ASSERT_NE(h.net.server, nullptr);
    EXPECT_TRUE(cgvNetConnectionHolds(h.net.server, &KIV_STRUCT_NetAnnounce));
    // The server accepts the announcement with the host's random ID and gives the game word 77. A
    // join naming 77 then reaches the game through the server.
    NetAnnounceOK ok{h.net.randomID, 77};
    inject(g, server.local, h.address(), datagram({message(&KIV_STRUCT_NetAnnounceOK, 1, 0, 1, 0, &ok)}));
    g.frames(2);
    EXPECT_EQ(h.net.gameID, 77u);
    EXPECT_EQ(h.net.result, uint32_t(CGV_NET_RESULT_OK));
    // A player joins through the server and then says nothing more.
    NetJoin join{555, 77, 0};
    inject(g, server.local, h.address(), datagram({message(&KIV_STRUCT_NetJoin, 2, 127, 1, 0, &join)}));
    g.frames(2);
    CGVNetPlayer *relayed = cgvNetPlayerAt(&h.net, 1);
    ASSERT_NE(relayed, nullptr);
    EXPECT_EQ(relayed->connection, h.net.server);
    // Its first action: its join is over, and its silence is the host's to notice.
    inject(g, server.local, h.address(),
           datagram({message(&KIV_STRUCT_NetStp, 0, 1, 0, uint8_t(h.net.latency + 1))}));
    g.frames(2);
    // Nor may the server speak for a slot it does not relay.
    uint8_t payload[8] = {0xEE};
    // An action for slot 0, the host's own, arriving from the server, which relays only slot 1. It
    // must never run.
    inject(g, server.local, h.address(), datagram({message(&KIV_STRUCT_NetAux8, 0, 0, 0, 1, payload)}));
    std::vector<uint8_t> keepAlive = {0};
    // A single zero byte from the server every 60 frames keeps the server connection alive.
    // Meanwhile slot 1 stays silent for longer than CGV_NET_TIMEOUT, so the host must hold a kick
    // for the server connection, not a drop.
    for (uint32_t f = 0; f < CGV_NET_TIMEOUT + 30; f++) {
        if (f % 60 == 0) inject(g, server.local, h.address(), keepAlive);
        g.frame();
    }
    ASSERT_NE(h.net.server, nullptr);  // the server itself still answers
    EXPECT_TRUE(cgvNetConnectionHolds(h.net.server, &KIV_STRUCT_NetKick));
    EXPECT_FALSE(cgvNetConnectionHolds(h.net.server, &KIV_STRUCT_NetDrop));
    for (const std::string &a : h.actions) EXPECT_EQ(a.find(" Aux8 ee"), std::string::npos) << a;
    cgvNetTransportClose(&server);
}

}  // namespace
