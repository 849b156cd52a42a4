// The lobby and relay server with hosts, guests and hand-made peers on the in-memory
// medium: announcements and the game list, joins directly and through the relay, relayed
// play for minutes of frames, the sequence window, and a table of hostile peers that must
// leave the server up and the honest peers unharmed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "tests/net/ServerKit.h"

using namespace nettest;

namespace {

class Server : public Tables {};

bool allInGame(Lobby &l) {
    for (auto &p : l.g.peers)
        if (!p->inGame()) return false;
    return true;
}

uint32_t serverU32At(const std::vector<uint8_t> &d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// A lobby client on the medium, refreshed until it has an answer.
struct Client {
    CGVNetLobby lobby{};
    Lobby &l;
    explicit Client(Lobby &lobbyServer) : l(lobbyServer) {
        cgvNetLobbyInit(&lobby);
        l.lobbies.push_back(&lobby);
    }
    ~Client() {
        l.lobbies.erase(std::find(l.lobbies.begin(), l.lobbies.end(), &lobby));
        cgvNetLobbyDispose(&lobby);
    }
    bool refresh() {
        CGVNetTransport t = l.g.open();
        cgvNetLobbyRefreshOn(&lobby, &l.serverAddress, &t);
        return l.until([&] { return lobby.countdown == 0; }, 700) && lobby.error == CGV_NET_LOBBY_ERR_OK &&
               lobby.listSize >= 8;
    }
    std::vector<uint32_t> words() const {
        std::vector<uint32_t> w;
        for (uint32_t i = 0; i < cgvNetLobbyGameCount(&lobby); i++) w.push_back(cgvNetLobbyGame(&lobby, i));
        return w;
    }
};

TEST_F(Server, HostsAnnounceAndALobbyClientListsTheirGamesWithoutLeavingAConnection) {
    Lobby l;
    Peer &a = l.host('A', 'Z');
    Peer &b = l.host('Q', 'Q');
    EXPECT_EQ(a.net.result, uint32_t(CGV_NET_RESULT_OK));
    EXPECT_EQ(a.net.gameID & 31, 0u);           // 'A'
    EXPECT_EQ((a.net.gameID >> 9) & 31, 25u);   // 'Z'
    EXPECT_EQ((a.net.gameID >> 17) & 0x3FFF, 0u);
    EXPECT_EQ(l.games(), 2u);
    uint32_t connections = l.server.connections.count;
    Client c(l);
    ASSERT_TRUE(c.refresh()) << c.lobby.error;
    EXPECT_EQ(c.words(), (std::vector<uint32_t>{a.net.gameID, b.net.gameID}));
    // The client proved its address first: one challenge, then the list.
    EXPECT_EQ(c.lobby.requests, 2u);
    l.frames(3);
    EXPECT_EQ(l.server.connections.count, connections);
}

TEST_F(Server, GuestsJoinDirectlyAndThroughTheRelayAndPlayForMinutesWithoutAStall) {
    Lobby l(11, CGVNetMediumFaults{5, 5, 2, 0});
    // The host's own actions are queued before it announces: the relay must start at its
    // next one, not at the next one it runs.
    Peer &h = l.g.host(12);
    for (int i = 0; i < 5; i++) act(h, uint64_t(900 + i));
    cgvNetAnnounceOn(&h.net, &l.serverAddress, 'H', 'O');
    ASSERT_TRUE(l.until([&] { return h.net.gameID != 0; }));
    // Announcing again (as after losing the server) keeps the game and its relay going.
    for (int i = 0; i < 5; i++) act(h, uint64_t(950 + i));
    uint32_t word = h.net.gameID;
    cgvNetAnnounceOn(&h.net, &l.serverAddress, 'H', 'O');
    ASSERT_TRUE(l.until([&] { return h.net.gameID != 0; }));
    EXPECT_EQ(h.net.gameID, word);
    l.g.join(h);
    l.joinThrough(h.net.gameID);
    l.joinThrough(h.net.gameID);
    ASSERT_TRUE(l.until([&] { return allInGame(l); }, 6000));
    std::mt19937_64 random(3);
    // Three minutes of frames: far more than the 4096 messages a slot's window spans, and
    // the lockstep still moving at the end.
    std::vector<uint64_t> late;
    for (int f = 0; f < 3 * 60 * 60; f++) {
        for (auto &p : l.g.peers)
            if (random() % 8 == 0) act(*p, random());
        l.frame();
        if (f == 3 * 60 * 60 - 600)
            for (auto &p : l.g.peers) late.push_back(p->net.frame);
    }
    l.frames(300);
    for (size_t i = 0; i < l.g.peers.size(); i++) {
        Peer &p = *l.g.peers[i];
        EXPECT_FALSE(p.ended) << p.endMessage;
        EXPECT_GT(p.net.frame, 6000u) << i;
        EXPECT_GT(p.net.frame, late[i] + 300) << i;
        EXPECT_EQ(p.net.activeCount, 4u);
        EXPECT_GT(p.net.slots[i].baseSeqNo, 5000u) << i;
    }
    expectSameWorld(l.g);
    // Every slot's actions reached the host, the relayed ones included.
    uint32_t bySlot[4] = {};
    for (const std::string &a : h.actions) {
        unsigned frame = 0, slot = 0;
        char name[16] = {};
        if (std::sscanf(a.c_str(), "%u %u %15s", &frame, &slot, name) == 3 && slot < 4 && !std::strcmp(name, "Aux8"))
            bySlot[slot]++;
    }
    for (int s = 0; s < 4; s++) EXPECT_GT(bySlot[s], 1000u) << s;
}

TEST_F(Server, AJoinerTakesTheSlotOfADirectPlayerAfterThousandsOfItsActions) {
    Lobby l;
    Peer &h = l.host('S', 'T', 10);
    Peer &d = l.g.join(h);
    ASSERT_TRUE(l.until([&] { return d.inGame(); }));
    ASSERT_EQ(d.net.local.slot, 1);
    // More than a window's worth of messages in slot 1, all relayed by the host.
    for (int f = 0; f < 4400; f++) {
        if (f % 3 == 0) act(d, uint64_t(f));
        l.frame();
    }
    EXPECT_GT(d.net.slots[1].baseSeqNo, 4096u);
    cgvNetShutdown(&d.net, 1, CGV_NET_DROP_REASON_LEAVING);
    ASSERT_TRUE(l.until([&] { return d.ended && h.net.activeCount == 1; }, 600));
    Peer &r = l.joinThrough(h.net.gameID);
    ASSERT_TRUE(l.until([&] { return r.inGame(); }, 3000));
    EXPECT_EQ(r.net.local.slot, 1);
    act(r, 0xABCDEF);
    l.frames(200);
    bool ran = false;
    for (const std::string &a : h.actions) ran = ran || a.find(" 1 Aux8 efcdab") != std::string::npos;
    EXPECT_TRUE(ran);
    EXPECT_FALSE(r.ended) << r.endMessage;
    EXPECT_GT(r.net.frame, h.net.frame - 30);
}

TEST_F(Server, ARelayedPlayerWhoLeavesIsDroppedForTheOthersAndTheLastOneTakesTheGame) {
    Lobby l;
    Peer &h = l.host('L', 'V', 10);
    Peer &a = l.joinThrough(h.net.gameID);
    Peer &b = l.joinThrough(h.net.gameID);
    ASSERT_TRUE(l.until([&] { return a.inGame() && b.inGame(); }, 3000));
    l.frames(30);
    cgvNetShutdown(&a.net, 1, CGV_NET_DROP_REASON_LEAVING);
    ASSERT_TRUE(l.until([&] { return a.ended && h.net.activeCount == 2 && b.net.activeCount == 2; }, 600));
    for (int i = 0; i < 60; i++) {
        act(b, uint64_t(i));
        l.frame();
    }
    EXPECT_FALSE(b.ended) << b.endMessage;
    l.frames(30);
    std::string fromB = " " + std::to_string(b.net.local.slot) + " Aux8 ";
    size_t ran = 0;
    for (const std::string &x : h.actions) ran += x.find(fromB) != std::string::npos;
    EXPECT_GT(ran, 40u);
    // The host leaves, then the last player: the game goes with it.
    cgvNetShutdown(&h.net, 1, CGV_NET_DROP_REASON_LEAVING);
    ASSERT_TRUE(l.until([&] { return h.ended && b.ended; }, 600));
    l.frames(5);
    EXPECT_EQ(l.games(), 0u);
}

// The server repeats a join it passed on until the host acknowledges it: a host whose
// acknowledgement was lost gets the same request again, and serves its joiner once.
TEST_F(Server, ARelayedJoinThatComesAgainIsServedOnce) {
    Lobby l;
    Peer &h = l.host('R', 'J', 10);
    Peer &a = l.joinThrough(h.net.gameID);
    ASSERT_TRUE(l.until([&] { return a.inGame(); }, 3000));
    CGVNetServerConn *c = l.conn(a.address());
    ASSERT_NE(c, nullptr);
    // The request once more, as the server passes it on: from the server, under the key.
    std::vector<uint8_t> again = join(c->key, h.net.gameID, 4000);
    cgvNetMediumInject(l.g.medium, &l.serverAddress, &h.address(), again.data(), again.size());
    uint64_t frame = h.net.frame;
    for (int i = 0; i < 120; i++) {
        act(a, uint64_t(i));
        l.frame();
    }
    EXPECT_EQ(h.net.activeCount, 2u);
    EXPECT_EQ(a.net.activeCount, 2u);
    EXPECT_FALSE(a.ended) << a.endMessage;
    EXPECT_GT(h.net.frame, frame + 60);
    EXPECT_GT(a.net.frame, frame + 60);
}

TEST_F(Server, AnnouncementsAreCheckedByVersionAndCharacters) {
    struct Case {
        uint16_t version;
        char c0, c1;
        bool listed;
        bool refused;  // answered with result 3
    } cases[] = {
        {31, 'A', 'B', false, true}, {32, 'A', 'B', true, false}, {33, 'A', 'Z', true, false},
        {47, 'Z', 'A', true, false}, {48, 'A', 'B', false, true}, {33, '[', 'B', false, false},
        {33, 'A', '@', false, false},
    };
    for (const Case &k : cases) {
        Lobby l;
        Raw &r = l.raw();
        std::vector<uint8_t> a = announce(77, k.version, k.c0, k.c1);
        l.send(r, a);
        l.frames(2);
        // The first announcement of an address makes no game: a good one gets the challenge.
        EXPECT_EQ(l.games(), 0u);
        EXPECT_EQ(l.conn(r.t.local), nullptr);
        if (k.listed) {
            std::vector<CGVNetMessage *> challenge = r.messages("AnnounceOK");
            ASSERT_EQ(challenge.size(), 1u);
            EXPECT_NE(reinterpret_cast<NetAnnounceOK *>(challenge[0]->payload)->randomID, 77u);
            EXPECT_EQ(reinterpret_cast<NetAnnounceOK *>(challenge[0]->payload)->gameID, 0u);
            freeAll(challenge);
            l.prove(r);
        }
        l.send(r, a);
        l.frames(2);
        EXPECT_EQ(l.games(), k.listed ? 1u : 0u) << k.version << k.c0 << k.c1;
        std::vector<CGVNetMessage *> errors = r.messages("JoinErr");
        EXPECT_EQ(errors.size(), k.refused ? 2u : 0u) << k.version;
        if (!errors.empty()) {
            auto *e = reinterpret_cast<NetJoinErr *>(errors[0]->payload);
            EXPECT_EQ(e->joinerID, 77u);
            EXPECT_EQ(e->resultCode, CGV_NET_RESULT_INCOMPATIBLE);
            EXPECT_EQ(errors[0]->frameDelta, 0u);
        }
        freeAll(errors);
        // A refused host is concluded at once; a listed one stays and hears NetAnnounceOK.
        EXPECT_EQ(l.conn(r.t.local) != nullptr, k.listed) << k.version << k.c0;
        if (k.listed) {
            uint32_t word = Lobby::answerTo(r, 77);
            EXPECT_EQ(word, l.conn(r.t.local)->game->word);
            EXPECT_EQ(word & 31, uint32_t(k.c0 - 'A'));
            EXPECT_EQ((word >> 9) & 31, uint32_t(k.c1 - 'A'));
        }
    }
}

TEST_F(Server, ARepeatedAnnouncementIsADuplicateAndANewOneMovesTheHost) {
    Lobby l;
    Raw &r = l.raw();
    l.announceProven(r, announce(5), 5);
    uint32_t first = l.conn(r.t.local)->game->word;
    l.send(r, announce(5));
    l.frames(2);
    EXPECT_EQ(l.games(), 1u);
    EXPECT_EQ(l.conn(r.t.local)->game->word, first);
    l.send(r, announce(6, CGV_NET_VERSION, 'A', 'B', 1));
    l.frames(2);
    EXPECT_EQ(l.games(), 1u);  // the old game was left empty and went
    EXPECT_EQ(l.conn(r.t.local)->game->randomID, 6u);
    EXPECT_EQ(cgvNetServerGameOf(&l.server, first), nullptr);
}

TEST_F(Server, CollidingGameWordsTakeTheNextColumn) {
    Lobby l;
    Raw &a = l.raw();
    Raw &b = l.raw();
    srand(1234);
    l.announceProven(a, announce(1), 1);
    srand(1234);
    l.announceProven(b, announce(2), 2);
    ASSERT_EQ(l.games(), 2u);
    uint32_t wa = l.conn(a.t.local)->game->word, wb = l.conn(b.t.local)->game->word;
    EXPECT_EQ((wb >> 5) & 15, (((wa >> 5) & 15) + 1) % 13);
    EXPECT_EQ((wb >> 14) & 7, (wa >> 14) & 7);
    EXPECT_EQ(wb >> 17, 0u);
}

// "AA" with the first adjective and noun and number 0 makes the word 0, which means no game: the
// search passes over it. More games of "AA" than one number has words take every other one,
// with or without a passcode, and each host has its game.
TEST_F(Server, NoGameIsGivenTheWordOfNoGame) {
    for (bool passcode : {false, true}) {
        SCOPED_TRACE(passcode ? "with a passcode" : "without");
        Lobby l;
        srand(1);
        std::set<uint32_t> ids;
        for (uint32_t i = 0; i < 13 * 8 + 4; i++) {
            Raw &h = l.raw();
            uint32_t word = l.announceProven(h, announce(300 + i, CGV_NET_VERSION, 'A', 'A', 0, passcode), 300 + i);
            ASSERT_NE(word & 0x7FFFFFFFu, 0u) << "game " << i;
            EXPECT_EQ(word >> 31, uint32_t(passcode));
            ids.insert(word & 0x7FFFFFFFu);
        }
        EXPECT_EQ(ids.size(), 13u * 8 + 4);
        EXPECT_EQ(l.games(), 13u * 8 + 4);
    }
}

TEST_F(Server, JoinsThatCannotBeServedAreRefusedOnceAndAHostIsNotDroppedForAskingToJoinItself) {
    Lobby l;
    Raw &host = l.raw();
    l.announceProven(host, announce(9), 9);
    l.prove(host);
    uint32_t word = l.conn(host.t.local)->game->word;
    // An unknown game: result 4 with the joiner's own ID, and nothing kept of the joiner.
    Raw &stranger = l.raw();
    l.send(stranger, join(4242, word ^ 0x20000));
    l.frames(2);
    std::vector<CGVNetMessage *> e = stranger.messages("JoinErr");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(reinterpret_cast<NetJoinErr *>(e[0]->payload)->joinerID, 4242u);
    EXPECT_EQ(reinterpret_cast<NetJoinErr *>(e[0]->payload)->resultCode, CGV_NET_RESULT_GAME_DOES_NOT_EXIST);
    EXPECT_EQ(e[0]->frameDelta, 127u);
    freeAll(e);
    EXPECT_EQ(l.conn(stranger.t.local), nullptr);
    // One that proved its address with its cookie gets the refusal with the acknowledgement
    // of its request, which together are longer than the request.
    Raw &proven = l.raw();
    uint64_t withheld = l.server.withheld;
    l.send(proven, join(l.cookie(proven), word ^ 0x20000, 6));
    l.frames(2);
    e = proven.messages("JoinErr");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(reinterpret_cast<NetJoinErr *>(e[0]->payload)->resultCode, CGV_NET_RESULT_GAME_DOES_NOT_EXIST);
    freeAll(e);
    EXPECT_EQ(l.server.withheld, withheld);
    // The host itself: result 5, and it stays the host of its game.
    l.send(host, join(1, word, 3));
    l.frames(2);
    e = host.messages("JoinErr");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(reinterpret_cast<NetJoinErr *>(e[0]->payload)->resultCode, CGV_NET_RESULT_CANNOT_JOIN_YOUR_OWN_GAME);
    freeAll(e);
    ASSERT_NE(l.conn(host.t.local), nullptr);
    EXPECT_EQ(l.conn(host.t.local)->c.slot, 0u);
    EXPECT_EQ(l.games(), 1u);
    // A joiner asking twice (with the cookie of its address) reaches the host once, under key 1.
    Raw &joiner = l.raw();
    l.send(joiner, join(l.cookie(joiner), word));
    l.frames(1);
    l.send(joiner, join(l.cookie(joiner), word));
    l.frames(4);
    std::vector<CGVNetMessage *> j = host.messages("Join");
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(reinterpret_cast<NetJoin *>(j[0]->payload)->joinerID, 1u);
    freeAll(j);
}

TEST_F(Server, TheWindowRelaysInAnyOrderAndRefusesOutdatedAndFarAheadMessages) {
    Lobby l;
    Raw &host = l.raw();
    l.announceProven(host, announce(3, CGV_NET_VERSION, 'A', 'B', 0, false, 10), 3);
    CGVNetServerGame *g = l.conn(host.t.local)->game;
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->slots[0].nextSeq, 10u);
    auto stp = [&](uint32_t seq) { l.send(host, wire(make("struct NetStp", seq, 0, 0))); };
    for (uint32_t s : {12u, 10u, 11u, 13u}) stp(s);
    l.frames(1);
    EXPECT_EQ(g->slots[0].nextSeq, 14u);
    EXPECT_EQ(g->slots[0].window.count, 0u);
    // 9 is old (acknowledged, not relayed), 4110 too far ahead (not acknowledged), 4109 fits.
    host.inbox.clear();
    stp(9);
    stp(4110);
    stp(4109);
    l.frames(6);
    std::vector<uint32_t> acked;
    for (const auto &d : host.inbox)
        if (d.size() >= 5 && d[0] == 3 && !std::memcmp(d.data() + 1, "Ack", 3))
            for (uint32_t k = 0; k < d[4]; k++) acked.push_back(serverU32At(d, 5 + 4 * k) & 0xFFFFFF);
    EXPECT_NE(std::find(acked.begin(), acked.end(), 9u), acked.end());
    EXPECT_NE(std::find(acked.begin(), acked.end(), 4109u), acked.end());
    EXPECT_EQ(std::find(acked.begin(), acked.end(), 4110u), acked.end());
    EXPECT_EQ(g->slots[0].window.count, 4096u);
}

// A player joining a game may stay silent for the join's limit, not the 90 passes of a
// connection in no game: its game state may be long on its way. When it goes, the host has
// given it a slot already (or gives it one when its answer comes after), and the others are
// told that the slot is free again: a drop of it, at the sequence the host starts it at.
TEST_F(Server, AJoinerThatFallsSilentGoesAfterTheJoinLimitAndTheOthersLearnItsSlotIsFree) {
    enum When { BeforeTheHostAnswers, WhileItsStateIsOnItsWay, AfterItsStateArrived };
    for (When when : {BeforeTheHostAnswers, WhileItsStateIsOnItsWay, AfterItsStateArrived}) {
        Lobby l;
        RawGame game = rawGame(l, 1);  // a host and a player in slot 1 that stays
        ASSERT_EQ(game.players.size(), 1u);
        Raw &host = *game.host;
        Raw &joiner = l.raw();
        l.send(joiner, join(l.cookie(joiner), game.word, 9));
        l.until([&] { return host.has("Join"); }, 12);
        std::vector<CGVNetMessage *> j = host.messages("Join");
        ASSERT_EQ(j.size(), 1u) << when;
        uint32_t key = reinterpret_cast<NetJoin *>(j[0]->payload)->joinerID;
        l.send(host, ack({cgvNetMessageWord(j[0])}));
        freeAll(j);
        // The host's answer: slot 2, whose sequence goes on at 40, in two records (each a
        // datagram of its own).
        auto state = [&](uint32_t seq) {
            CGVNetMessage *n = make("struct NetSynN", seq, 0, 1, 2);
            auto *r = reinterpret_cast<NetSynN *>(n->payload);
            r->joinerID = key;
            r->count = 2;
            r->version = CGV_NET_VERSION;
            r->baseSeqNos[2 * 3] = 40;
            CGVNetMessage *g = make("struct NetSynG", seq + 1, 0, 1, 2);
            auto *rg = reinterpret_cast<NetSynG *>(g->payload);
            rg->joinerID = key;
            rg->index = 1;
            rg->count = 2;
            l.send(host, wire(n));
            l.send(host, wire(g));
        };
        if (when != BeforeTheHostAnswers) {
            state(200);
            l.until([&] { return joiner.has("SynN"); }, 12);
            ASSERT_TRUE(joiner.has("SynN")) << when;
        }
        if (when == AfterItsStateArrived) {
            std::vector<uint32_t> words;
            for (const char *name : {"SynN", "SynG"}) {
                std::vector<CGVNetMessage *> got = joiner.messages(name);
                for (CGVNetMessage *m : got) words.push_back(cgvNetMessageWord(m));
                freeAll(got);
            }
            l.send(joiner, ack(words));
            l.frames(3);
            ASSERT_EQ(l.conn(joiner.t.local)->c.mode, 3u) << when;
        }
        host.inbox.clear();
        game.players[0]->inbox.clear();
        // Silent from here on: still there after more than 90 passes, gone after the limit.
        // (The host and the other player keep talking.)
        auto frames = [&](uint32_t n) {
            for (uint32_t i = 0; i < n; i++) {
                if (l.server.passes % 30 == 0)
                    for (Raw *r : {&host, game.players[0]}) l.send(*r, {0});
                l.frame();
            }
        };
        uint64_t heard = l.conn(joiner.t.local)->c.lastHeard;
        frames(uint32_t(heard + CGV_NET_SERVER_JOINING_TIMEOUT - l.server.passes));
        ASSERT_NE(l.conn(joiner.t.local), nullptr) << when;
        EXPECT_EQ(l.conn(joiner.t.local)->c.mode, when == AfterItsStateArrived ? 3u : 2u) << when;
        EXPECT_FALSE(host.has("Drop")) << when;
        frames(3);
        EXPECT_EQ(l.conn(joiner.t.local), nullptr) << when;
        if (when == BeforeTheHostAnswers) {
            EXPECT_FALSE(host.has("Drop"));
            state(200);  // the answer comes after it went
            frames(3);
        }
        for (Raw *other : {&host, game.players[0]}) {
            std::vector<CGVNetMessage *> d = other->messages("Drop");
            ASSERT_EQ(d.size(), 1u) << when;
            EXPECT_EQ(d[0]->slot, 2u) << when;
            EXPECT_EQ(d[0]->seq, 40u) << when;
            EXPECT_EQ(reinterpret_cast<NetDrop *>(d[0]->payload)->nextSeqNo, 41u) << when;
            EXPECT_EQ(reinterpret_cast<NetDrop *>(d[0]->payload)->reason, CGV_NET_DROP_REASON_DISCONNECT) << when;
            freeAll(d);
        }
        // A copy of the host's answer that comes again tells nobody anything more.
        host.inbox.clear();
        state(200);
        frames(3);
        EXPECT_FALSE(host.has("Drop")) << when;
    }
    // A connection in no game goes after 90 passes of silence.
    Lobby l;
    Raw &host = l.raw();
    l.send(host, announce(3));
    l.until([&] { return host.has("AnnounceOK"); }, 12);
    l.prove(host);  // proved: kept for its announcement, which never comes again
    l.frames(2);
    ASSERT_NE(l.conn(host.t.local), nullptr);
    EXPECT_EQ(l.conn(host.t.local)->game, nullptr);
    l.frames(CGV_NET_SERVER_JOIN_TIMEOUT - 4);
    EXPECT_NE(l.conn(host.t.local), nullptr);
    l.frames(4);
    EXPECT_EQ(l.conn(host.t.local), nullptr);
}

TEST_F(Server, AListRequestFromAPlayerInAGameLeavesItInTheGame) {
    Lobby l;
    Raw &host = l.raw();
    l.announceProven(host, announce(3), 3);
    l.send(host, getList(0));
    l.frames(2);
    ASSERT_EQ(host.count("Cookie"), 1u);
    const auto &challenge = host.inbox.back();
    ASSERT_EQ(challenge.size(), 11u);
    l.send(host, getList(serverU32At(challenge, 7)));
    l.frames(2);
    ASSERT_EQ(host.count("Games"), 1u);
    ASSERT_NE(l.conn(host.t.local), nullptr);
    EXPECT_NE(l.conn(host.t.local)->game, nullptr);
    EXPECT_EQ(l.games(), 1u);
}

// ---------------------------------------------------------------- hostile peers

// A host, a guest connected directly and two guests through the relay, in play.
struct Table {
    Lobby l{21};
    Peer *h, *direct, *a, *b;
    Table() {
        h = &l.host('T', 'B', 10);
        direct = &l.g.join(*h);
        a = &l.joinThrough(h->net.gameID);
        b = &l.joinThrough(h->net.gameID);
        EXPECT_TRUE(l.until([&] { return allInGame(l); }, 4000));
        l.frames(30);
    }
    void expectUnharmed() {
        std::vector<uint64_t> before;
        for (auto &p : l.g.peers) before.push_back(p->net.frame);
        for (int f = 0; f < 120; f++) {
            if (f % 10 == 0) act(*a, uint64_t(f));
            l.frame();
        }
        for (size_t i = 0; i < l.g.peers.size(); i++) {
            Peer &p = *l.g.peers[i];
            EXPECT_FALSE(p.ended) << i << ": " << p.endMessage;
            EXPECT_GT(p.net.frame, before[i] + 60) << i;
            EXPECT_EQ(p.net.activeCount, 4u) << i;
        }
        expectSameWorld(l.g);
        EXPECT_NE(cgvNetServerGameOf(&l.server, h->net.gameID), nullptr);
    }
    bool anyRan(const std::string &text) const {
        for (auto &p : l.g.peers)
            for (const std::string &x : p->actions)
                if (x.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(Server, SpoofedListRequestsGetNoListAndNoMoreBytesThanTheySent) {
    Table t;
    Raw &victim = t.l.raw(0x0A090909);
    size_t connections = t.l.server.connections.count;
    for (uint32_t i = 0; i < 200; i++) t.l.send(victim.t.local, getList(0x1000 + i));
    t.l.frames(3);
    // Each gets the challenge alone, shorter than the request, and nothing is counted.
    EXPECT_EQ(victim.count("Cookie"), 200u);
    for (const auto &d : victim.inbox) EXPECT_EQ(d.size(), 11u);
    EXPECT_EQ(victim.count("Games"), 0u);
    EXPECT_EQ(t.l.server.listCounts.count, 0u);
    // The old request without a cookie cannot prove anything and gets nothing.
    Raw &old = t.l.raw();
    t.l.send(old, std::vector<uint8_t>{7, 'G', 'e', 't', 'L', 'i', 's', 't'});
    t.l.frames(2);
    EXPECT_TRUE(old.inbox.empty());
    EXPECT_EQ(t.l.server.connections.count, connections);
    // An honest client still gets its list.
    Client c(t.l);
    EXPECT_TRUE(c.refresh());
    EXPECT_EQ(c.words().size(), 1u);
    t.expectUnharmed();
}

TEST_F(Server, AnnouncementFloodsAreBoundedAndLeaveTheHonestGameAlone) {
    Table t;
    // One address that announces new games over and over keeps one game at a time and
    // soon none: its new games per window are counted.
    Raw &flood = t.l.raw();
    ASSERT_NE(t.l.announceProven(flood, announce(999, CGV_NET_VERSION, 'T', 'B'), 999), 0u);
    for (uint32_t i = 0; i < 100; i++) t.l.send(flood, announce(1000 + i, CGV_NET_VERSION, 'T', 'B', i + 1));
    t.l.frames(2);
    EXPECT_LE(t.l.games(), 2u);
    // Many hosts with the same characters: each gets a word of its own, quickly, once it
    // has answered the challenge.
    std::vector<Raw *> hosts;
    for (uint32_t i = 0; i < 300; i++) hosts.push_back(&t.l.raw(0x0B000000 + i, 5000));
    for (uint32_t i = 0; i < 300; i++) t.l.send(*hosts[i], announce(i, CGV_NET_VERSION, 'T', 'B'));
    t.l.frames(2);
    EXPECT_LE(t.l.games(), 2u);
    for (Raw *h : hosts) t.l.prove(*h);
    for (uint32_t i = 0; i < 300; i++) t.l.send(*hosts[i], announce(i, CGV_NET_VERSION, 'T', 'B'));
    t.l.frames(2);
    EXPECT_EQ(t.l.games(), 302u);
    std::set<uint32_t> ids;
    for (LHMapEntry *e = t.l.server.games.first; e; e = e->next)
        ids.insert(static_cast<CGVNetServerGame *>(e->value.p)->word & 0x7FFFFFFF);
    EXPECT_EQ(ids.size(), 302u);
    t.expectUnharmed();
    // The hosts fall silent and are timed out with their games.
    t.l.frames(CGV_NET_SERVER_SLOT_TIMEOUT + 10);
    EXPECT_LE(t.l.games(), 2u);
    t.expectUnharmed();
}

// More list requests from forged sources than the count of answers per source can hold take
// no place in it: an honest client that asks during the flood gets its list at once (the
// challenge, then the list), and a source that has proved itself is still counted.
TEST_F(Server, ForgedListRequestsFromEverySourceLeaveTheListToHonestClients) {
    Lobby l;
    Peer &h = l.host('L', 'F');
    size_t connections = l.server.connections.count;
    uint32_t forged = 0;
    auto flood = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; i++, forged++) {
            CGVNetAddress from = cgvNetAddressIPv4(0x0C000000 + forged / 8, uint16_t(1024 + forged % 8));
            std::vector<uint8_t> request = getList(forged * 2654435761u);
            cgvNetServerDatagram(&l.server, &from, request.data(), request.size());
        }
    };
    flood(70000);
    EXPECT_GT(forged, uint32_t(CGV_NET_SERVER_RATE_ENTRIES));
    EXPECT_EQ(l.server.listCounts.count, 0u);
    EXPECT_EQ(l.server.connections.count, connections);
    Client c(l);
    CGVNetTransport t = l.g.open();
    cgvNetLobbyRefreshOn(&c.lobby, &l.serverAddress, &t);
    uint32_t frames = 0;
    for (; c.lobby.countdown != 0 && frames < 600; frames++) {
        flood(200);
        l.frame();
    }
    EXPECT_EQ(c.lobby.error, uint32_t(CGV_NET_LOBBY_ERR_OK));
    EXPECT_EQ(c.words(), std::vector<uint32_t>{h.net.gameID});
    EXPECT_EQ(c.lobby.requests, 2u);
    EXPECT_LE(frames, 4u);
    // A proved source gets a few lists a window, and only proved sources are counted.
    Raw &r = l.raw();
    for (uint32_t i = 0; i < CGV_NET_SERVER_LIST_RATE + 2; i++) l.send(r, getList(l.cookie(r)));
    l.frames(2);
    EXPECT_EQ(r.count("Games"), size_t(CGV_NET_SERVER_LIST_RATE));
    EXPECT_EQ(l.server.listCounts.count, 2u);
}

// Announcements from forged sources, ten thousand and then 8,000 a second, list no game
// and leave nothing behind past their pass; an honest host announcing among them is listed
// on its first try, and a lobby client sees its game alone.
TEST_F(Server, ForgedAnnouncementsListNoGameAndAnHonestHostIsListedOnItsFirstTry) {
    Lobby l;
    uint32_t forged = 0;
    auto forgedAnnouncement = [&](CGVNetAddress *from) {
        *from = cgvNetAddressIPv4(0x0D000000 + forged, uint16_t(2000 + forged % 1000));
        forged++;
        return announce(forged, CGV_NET_VERSION, 'F', 'G', forged % 7, false, forged);
    };
    for (uint32_t i = 0; i < 10000; i++) {
        CGVNetAddress from{};
        std::vector<uint8_t> a = forgedAnnouncement(&from);
        cgvNetServerDatagram(&l.server, &from, a.data(), a.size());
    }
    l.frame();
    EXPECT_EQ(l.games(), 0u);
    EXPECT_EQ(l.server.connections.count, 0u);
    Peer &h = l.g.host(10);
    cgvNetAnnounceOn(&h.net, &l.serverAddress, 'H', 'N');
    uint32_t frames = 0;
    for (; h.net.gameID == 0 && frames < 120; frames++) {
        for (uint32_t i = 0; i < 134; i++) {
            CGVNetAddress from{};
            std::vector<uint8_t> a = forgedAnnouncement(&from);
            l.send(from, a);
        }
        l.frame();
    }
    ASSERT_NE(h.net.gameID, 0u) << "not listed within two seconds";
    // The host repeats its announcement after nine transmit rounds of three frames; the
    // repeat, from the address the challenge proved, makes the game.
    EXPECT_LE(frames, 40u);
    EXPECT_EQ(h.net.result, uint32_t(CGV_NET_RESULT_OK));
    EXPECT_EQ(l.games(), 1u);
    EXPECT_EQ(l.server.connections.count, 1u);  // the honest host's
    Client c(l);
    ASSERT_TRUE(c.refresh());
    EXPECT_EQ(c.words(), std::vector<uint32_t>{h.net.gameID});
}

// A datagram from an address the server has no connection for opens one only when it holds
// a first message: an announcement, a join request, a list request, or the host's
// acknowledgement of the challenge to its announcement, behind whatever records come first.
// Anything else is dropped unread: no connection, no answer, no line in the log.
TEST_F(Server, OnlyAFirstMessageFromAnUnknownSourceOpensAConnection) {
    Lobby l;
    RawGame game = rawGame(l, 0);
    ASSERT_NE(game.word, 0u);
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<uint8_t> keepAlive = {0};
    const std::vector<uint8_t> cursor = {3, 'C', 'u', 'r', 5, 0, 0, 0x81, 3, 1, 0, 1, 0, 0xFF, 0xFF};
    const std::vector<uint8_t> action = wire(make("struct NetStp", 5, 1, 0));
    const std::vector<uint8_t> announcement = announce(31, CGV_NET_VERSION, 'U', 'S');
    const std::vector<uint8_t> cut(announcement.begin(), announcement.end() - 2);
    // The proof of an address: the word of the challenge to its announcement.
    const uint32_t PROOF = 0xFFFFFFFFu;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;  // PROOF among acknowledged words stands for the sender's proof
        const char *answer;          // the record that answers a first message, or none
        bool proves;                 // the sender has a proven connection afterwards
    };
    const Case cases[] = {
        {"a keep-alive", keepAlive, nullptr, false},
        {"an empty datagram", {}, nullptr, false},
        {"acknowledgements", ack({1, 0xFF000005u}), nullptr, false},
        {"the proof after eight other acknowledged words", ack({1, 2, 3, 4, 5, 6, 7, 8, PROOF}), nullptr, false},
        {"a cursor", cursor, nullptr, false},
        {"an action", action, nullptr, false},
        {"a game state", wire(make("struct NetSynN", 1, 0, 1, 1)), nullptr, false},
        {"a kick", wire(make("struct NetKick", 1, 0, 1)), nullptr, false},
        {"a refusal", wire(make("struct NetJoinErr", 1, 0, 1)), nullptr, false},
        {"a record the server does not know", {5, 'X', 'y', 'z', 'z', 'y', 1, 2, 3}, nullptr, false},
        {"an announcement cut short", cut, nullptr, false},
        {"keep-alives, a cursor and an action", cat({keepAlive, cursor, keepAlive, action}), nullptr, false},
        {"an announcement", announcement, "AnnounceOK", false},
        {"a join request", join(0, game.word), "JoinErr", false},
        {"an announcement behind a keep-alive, a cursor and an action",
         cat({keepAlive, cursor, action, announcement}), "AnnounceOK", false},
        {"a list request behind a keep-alive", cat({keepAlive, getList(0)}), "Cookie", false},
        {"the proof of a host", ack({PROOF}), nullptr, true},
        {"the proof behind a cursor and acknowledgements", cat({cursor, ack({7, PROOF})}), nullptr, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Raw &r = l.raw();
        std::vector<uint8_t> bytes = k.bytes;
        uint32_t proof = 0xFF000000u | (l.cookie(r) & 0xFFFFFF);
        for (size_t i = 0; i + 4 <= bytes.size(); i++)
            if (serverU32At(bytes, i) == PROOF)
                for (int b = 0; b < 4; b++) bytes[i + size_t(b)] = uint8_t(proof >> (8 * b));
        uint64_t strangers = l.server.strangers;
        uint32_t connections = l.server.connections.count;
        bool first = k.answer || k.proves;
        if (!first) {
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
        }
        l.send(r, bytes);
        l.frames(2);
        if (!first) {
            std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
            EXPECT_EQ(printed, "");
            EXPECT_EQ(l.server.strangers, strangers + 1);
            EXPECT_EQ(l.server.connections.count, connections);
            EXPECT_EQ(l.conn(r.t.local), nullptr);
            EXPECT_TRUE(r.inbox.empty());
            continue;
        }
        EXPECT_EQ(l.server.strangers, strangers);
        if (k.answer) {
            EXPECT_EQ(r.count(k.answer), 1u);
            EXPECT_LE(r.bytes(), bytes.size());
        }
        if (k.proves) {
            ASSERT_NE(l.conn(r.t.local), nullptr);
            EXPECT_TRUE(l.conn(r.t.local)->proven);
        }
    }
}

// A flood from forged sources, ever new addresses, hundreds of datagrams a pass: keep-alives,
// acknowledgements, cursors and actions, and forged announcements with bad user characters,
// which open a connection and are printed. An honest host is answered at its first
// announcement and listed at its repeat, a lobby client gets the list at its first try, the
// flood leaves no connection behind, and the log keeps the line of the new game and prints
// little about the flood.
TEST_F(Server, AFloodFromForgedSourcesLeavesTheLobbyToHonestPeersAndTheNewGameInTheLog) {
    Lobby l;
    const std::vector<uint8_t> noise[] = {
        {0},
        ack({1, 0x01000002u}),
        {3, 'C', 'u', 'r', 5, 0, 0, 0x81, 3, 1, 0, 1, 0, 0xFF, 0xFF},
        wire(make("struct NetStp", 5, 1, 0)),
        announce(1, CGV_NET_VERSION, 'a', 'b'),
    };
    uint32_t forged = 0;
    auto frame = [&] {
        for (uint32_t i = 0; i < 400; i++, forged++) {
            CGVNetAddress from = cgvNetAddressIPv4(0x0E000000 + forged, uint16_t(1024 + forged % 50000));
            l.send(from, noise[forged % 5]);
        }
        l.frame();
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 8; i++) frame();
    Raw &host = l.raw();
    l.send(host, announce(9, CGV_NET_VERSION, 'H', 'F'));
    frame();
    frame();
    EXPECT_EQ(host.count("AnnounceOK"), 1u) << "the challenge to the first announcement";
    l.prove(host);
    l.send(host, announce(9, CGV_NET_VERSION, 'H', 'F'));
    frame();
    frame();
    uint32_t word = Lobby::answerTo(host, 9);
    EXPECT_NE(word, 0u) << "the repeat is not answered";
    l.prove(host);
    Client c(l);
    CGVNetTransport t = l.g.open();
    cgvNetLobbyRefreshOn(&c.lobby, &l.serverAddress, &t);
    for (int f = 0; f < 30 && c.lobby.countdown; f++) frame();
    for (int i = 0; i < 4; i++) frame();
    l.frame();
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.lobby.error, uint32_t(CGV_NET_LOBBY_ERR_OK));
    EXPECT_EQ(c.lobby.requests, 2u);
    EXPECT_EQ(c.words(), std::vector<uint32_t>{word});
    EXPECT_EQ(l.server.connections.count, 1u);  // the host's
    char name[48];
    EXPECT_NE(log.find(std::string("New game announcement: ") + cgvNetServerGameName(word, name, sizeof name)),
              std::string::npos);
    size_t concluded = 0;
    for (size_t at = 0; (at = log.find("Concluding connection", at)) != std::string::npos; at++) concluded++;
    EXPECT_LE(concluded, size_t(CGV_NET_SERVER_LOG_UNPROVEN));
    EXPECT_LT(log.size(), 400u * CGV_NET_SERVER_LOG_UNPROVEN);
}

// A host that plays while it announces sends its actions with its first announcements, before
// it has proved its address, and the server steps over them: nothing in the log reads as a
// fault of that host, and its game is made. A stranger's action behind a join request it has
// not proved is refused and logged as before.
TEST_F(Server, AnHonestHostsFirstDatagramsLeaveNoLineOfAFault) {
    Lobby l;
    Peer &h = l.g.host(10);
    Raw &stranger = l.raw();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cgvNetAnnounceOn(&h.net, &l.serverAddress, 'H', 'P');
    uint64_t value = 0;
    bool listed = l.until(
        [&] {
            act(h, value++);
            return h.net.gameID != 0;
        },
        200);
    l.frames(10);
    std::string host = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_TRUE(listed) << host;
    char name[48];
    EXPECT_NE(host.find(std::string("New game announcement: ") + cgvNetServerGameName(h.net.gameID, name, sizeof name)),
              std::string::npos)
        << host;
    for (const char *fault : {"Illegal message", "Concluding connection", "before joining", "Cannot receive", "Failed"})
        EXPECT_EQ(host.find(fault), std::string::npos) << fault << "\n" << host;
    // A stranger: an action behind its join request, from an address it has not proved.
    std::vector<uint8_t> bytes = join(0, h.net.gameID);
    std::vector<uint8_t> action = wire(make("struct NetStp", 5, 1, 0));
    bytes.insert(bytes.end(), action.begin(), action.end());
    size_t hostActions = h.actions.size();
    testing::internal::CaptureStdout();
    l.send(stranger, bytes);
    l.frames(3);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Illegal message NetStp from a connection without a slot"), std::string::npos) << log;
    EXPECT_EQ(stranger.count("JoinErr"), 1u);  // the challenge alone
    EXPECT_EQ(l.conn(stranger.t.local), nullptr);
    l.frames(30);
    // Nothing of slot 1 reached the host.
    for (size_t i = hostActions; i < h.actions.size(); i++) {
        unsigned frame = 0, slot = 0;
        ASSERT_EQ(std::sscanf(h.actions[i].c_str(), "%u %u", &frame, &slot), 2) << h.actions[i];
        EXPECT_EQ(slot, 0u) << h.actions[i];
    }
}

// However many ports and hosts one address has, it lists CGV_NET_SERVER_ADDRESS_GAMES games
// at most: the next announcement is refused with a NetJoinErr, other addresses are listed
// as before, and a game that goes makes room for another.
TEST_F(Server, OneAddressListsAtMostItsShareOfGamesAndTheNextAnnouncementIsRefused) {
    Lobby l;
    const uint32_t n = CGV_NET_SERVER_ADDRESS_GAMES + 1;
    std::vector<Raw *> hosts;
    for (uint32_t i = 0; i < n; i++) hosts.push_back(&l.raw(0x0B0B0B0B, uint16_t(3000 + i)));
    auto announceAll = [&] {
        for (uint32_t i = 0; i < n; i++) l.send(*hosts[i], announce(100 + i, CGV_NET_VERSION, 'S', 'A', 0));
        l.frames(2);
    };
    announceAll();
    EXPECT_EQ(l.games(), 0u);
    for (Raw *r : hosts) l.prove(*r);
    announceAll();
    EXPECT_EQ(l.games(), CGV_NET_SERVER_ADDRESS_GAMES);
    for (uint32_t i = 0; i + 1 < n; i++) EXPECT_NE(Lobby::answerTo(*hosts[i], 100 + i), 0u) << i;
    Raw &last = *hosts.back();
    EXPECT_EQ(Lobby::answerTo(last, 100 + n - 1), 0u);
    std::vector<CGVNetMessage *> e = last.messages("JoinErr");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(reinterpret_cast<NetJoinErr *>(e[0]->payload)->joinerID, 100 + n - 1);
    EXPECT_EQ(reinterpret_cast<NetJoinErr *>(e[0]->payload)->resultCode, CGV_NET_RESULT_INVALID);
    EXPECT_EQ(e[0]->frameDelta, 0u);
    freeAll(e);
    EXPECT_EQ(l.conn(last.t.local), nullptr);
    // Another address is listed as before.
    Raw &other = l.raw(0x0B0B0B0C, 3000);
    EXPECT_NE(l.announceProven(other, announce(999, CGV_NET_VERSION, 'S', 'B'), 999), 0u);
    EXPECT_EQ(l.games(), CGV_NET_SERVER_ADDRESS_GAMES + 1);
    // The first host leaves its game, which goes: the refused host is listed now.
    l.send(*hosts[0], wire(make("struct NetDrop", 0, 0, 0)));
    l.frames(2);
    EXPECT_EQ(l.games(), CGV_NET_SERVER_ADDRESS_GAMES);
    last.inbox.clear();
    EXPECT_NE(l.announceProven(last, announce(100 + n - 1, CGV_NET_VERSION, 'S', 'A', 1), 100 + n - 1), 0u);
    EXPECT_EQ(l.games(), CGV_NET_SERVER_ADDRESS_GAMES + 1);
}

TEST_F(Server, BadRecordsAndForgedSlotsAreRefusedAndNobodyElseIsAffected) {
    Table t;
    const CGVNetAddress aAddr = t.a->address(), hAddr = t.h->address();
    CGVNetServerGame *g = cgvNetServerGameOf(&t.l.server, t.h->net.gameID);
    ASSERT_NE(g, nullptr);
    uint8_t aSlot = t.a->net.local.slot;
    auto aux = [&](uint32_t seq, uint32_t slot, uint64_t marker) {
        CGVNetMessage *m = make("struct NetAux8", seq, slot, 0, 1);
        std::memcpy(m->payload, &marker, 8);
        return wire(m);
    };
    const std::vector<uint8_t> whole = join(1, t.h->net.gameID);
    const std::vector<uint8_t> truncated(whole.begin(), whole.begin() + long(whole.size()) - 3);
    std::vector<uint8_t> wrongSync = wire(make("struct NetStp", 0, aSlot, 1));
    std::vector<uint8_t> synFromGuest = wire(make("struct NetSynG", 0, aSlot, 1, 2));
    std::vector<uint8_t> kickFromGuest = wire(make("struct NetKick", 0, aSlot, 1));
    std::vector<uint8_t> upmFromGuest = wire(make("struct NetUPM", 0, aSlot, 1, 2));
    std::vector<uint8_t> control = {5, 'S', 't', '\n', 0x1B, 'p', 1, 2, 3};
    std::vector<uint8_t> longAck = {3, 'A', 'c', 'k', 200, 1, 2, 3, 4};
    std::vector<uint8_t> oversize(509, 0);
    std::vector<uint8_t> zero = {0};
    std::vector<uint8_t> empty;
    // A slot forged through the relay: the host's slot at the very sequence number the
    // server expects next from the host, and another guest's slot.
    std::vector<uint8_t> forgedHost = aux(g->slots[0].nextSeq, 0, 0x5151515151515151ull);
    std::vector<uint8_t> forgedGuest = aux(g->slots[t.b->net.local.slot].nextSeq, t.b->net.local.slot, 0x5252525252525252ull);
    std::vector<uint8_t> forgedCursor = {3, 'C', 'u', 'r', 5, 0, 0, 0x80, 3, 1, 0, 1, 0, 0xFF, 0xFF};
    std::vector<uint8_t> dropOfHost = wire(make("struct NetDrop", g->slots[0].nextSeq, 0, 0));
    std::vector<uint8_t> dropOfNobody = wire(make("struct NetDrop", 0, 127, 0));
    std::vector<uint8_t> dropOfDirect = wire(make("struct NetDrop", 0, 100, 0));
    struct Case {
        const char *what;
        const CGVNetAddress *from;
        const std::vector<uint8_t> *bytes;
        const char *refusal = nullptr;  // printed by the server, when the case has its own
    } cases[] = {
        // First: the server logs only so many lines of one source's faults.
        {"the host dropped by a guest", &aAddr, &dropOfHost, "Host or server player can only be dropped by themselves"},
        {"a drop of no slot", &aAddr, &dropOfNobody, "Bad dropped player id 127"},
        {"a direct player dropped by a guest", &aAddr, &dropOfDirect,
         "Request to drop p2p player must come from the host"},
        {"truncated join", &aAddr, &truncated},
        {"wrong sync bit", &aAddr, &wrongSync},
        {"game state from a guest", &aAddr, &synFromGuest},
        {"kick from a guest", &aAddr, &kickFromGuest},
        {"packed messages from a guest", &aAddr, &upmFromGuest},
        {"control characters in a name", &aAddr, &control},
        {"acknowledgements beyond the datagram", &aAddr, &longAck},
        {"oversize datagram", &hAddr, &oversize},
        {"zero byte", &aAddr, &zero},
        {"empty datagram", &aAddr, &empty},
        {"host slot forged", &aAddr, &forgedHost},
        {"guest slot forged", &aAddr, &forgedGuest},
        {"cursor forged", &aAddr, &forgedCursor},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        testing::internal::CaptureStderr();
        t.l.send(*k.from, *k.bytes);
        t.l.frames(2);
        std::string printed = testing::internal::GetCapturedStderr();
        if (k.refusal) {
            EXPECT_NE(printed.find(k.refusal), std::string::npos) << printed;
        }
        ASSERT_NE(t.l.conn(aAddr), nullptr);
        EXPECT_EQ(t.l.conn(aAddr)->c.slot, aSlot);
    }
    t.l.frames(60);
    EXPECT_FALSE(t.anyRan("Aux8 51515151"));
    EXPECT_FALSE(t.anyRan("Aux8 52525252"));
    for (auto &p : t.l.g.peers) EXPECT_EQ(p->net.slots[0].player != nullptr, true);
    t.expectUnharmed();
}

}  // namespace
