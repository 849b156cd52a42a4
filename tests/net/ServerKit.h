#pragma once
// The lobby and relay server among the test peers: a server on the in-memory medium that
// runs one pass per frame, hosts that announce to it, guests that join through it, and raw
// endpoints that send hand-made datagrams (from any address) and read what comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/CGVNetLobby.h"
#include "src/CGVNetServer.h"
#include "tests/net/SessionKit.h"

namespace nettest {

const uint32_t SERVER_IP = 0x0A000001;  // 10.0.0.1

// A raw endpoint: sends bytes and collects every datagram that reaches it.
struct Raw {
    CGVNetTransport t{};
    std::vector<std::vector<uint8_t>> inbox;
    ~Raw() { cgvNetTransportClose(&t); }
    void drain() {
        // One buffer for every endpoint: tests drain hundreds of them each frame.
        static std::vector<uint8_t> buffer(CGV_NET_LOBBY_LIST);
        CGVNetAddress from{};
        int64_t n;
        while ((n = t.receiveUpTo(&t, &from, buffer.data(), buffer.size())) >= 0)
            inbox.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    // Datagrams that begin with a record of the name.
    size_t count(const std::string &name) const {
        size_t n = 0;
        for (const auto &d : inbox)
            if (d.size() > name.size() && d[0] == name.size() && !std::memcmp(d.data() + 1, name.data(), name.size())) n++;
        return n;
    }
    // Records of the name anywhere in the datagrams: the message words that follow them.
    // Whether a record of the name arrived anywhere in the datagrams.
    bool has(const std::string &name) const;
    // Bytes received in all.
    size_t bytes() const {
        size_t n = 0;
        for (const auto &d : inbox) n += d.size();
        return n;
    }
    std::vector<CGVNetMessage *> messages(const std::string &name) const {
        std::vector<CGVNetMessage *> found;
        for (const auto &d : inbox) {
            InputStream in = memoryInputStream(d.size(), d.data());
            while (in.remaining > 0) {
                uint8_t n = 0;
                in.read(&in, 1, &n);
                if (n == 0) break;
                std::string record(n, '\0');
                if (in.read(&in, n, record.data()) != n) break;
                if (record == "Ack") {
                    uint8_t k = 0;
                    in.read(&in, 1, &k);
                    std::vector<uint8_t> skip(size_t(k) * 4);
                    in.read(&in, skip.size(), skip.data());
                    continue;
                }
                if (record == "Cur") {
                    uint8_t skip[11];
                    in.read(&in, sizeof skip, skip);
                    continue;
                }
                CGVNetMessage *m = nullptr;
                TRY
                    m = cgvNetMessageRead(&in, record.c_str());
                CATCH(EX_ANY)
                END_TRY
                if (!m) break;
                if (record == name) found.push_back(m);
                else ofree("messages", "test", 0, m);
            }
        }
        return found;
    }
};

inline void freeAll(std::vector<CGVNetMessage *> &list) {
    for (CGVNetMessage *m : list) ofree("freeAll", "test", 0, m);
    list.clear();
}

inline bool Raw::has(const std::string &name) const {
    std::vector<CGVNetMessage *> found = messages(name);
    bool any = !found.empty();
    freeAll(found);
    return any;
}

// The bytes of a message record, the message freed.
inline std::vector<uint8_t> wire(CGVNetMessage *m) {
    std::vector<uint8_t> b = encode(m);
    ofree("wire", "test", 0, m);
    return b;
}

inline CGVNetMessage *make(const char *record, uint32_t seq, uint32_t slot, uint32_t sync, uint8_t delta = 0) {
    const KivDeclaration *d = cgvGetDeclaration(record);
    EXPECT_NE(d, nullptr) << record;
    return cgvNetMessageNew(d, seq, slot, sync, delta);
}

inline std::vector<uint8_t> announce(uint32_t randomID, uint16_t version = CGV_NET_VERSION, char c0 = 'A',
                                     char c1 = 'B', uint32_t seq = 0, bool passcode = false,
                                     uint32_t initialHostSeqNo = 0, uint8_t resendDelay = 2) {
    CGVNetMessage *m = make("struct NetAnnounce", seq, 0, 1, 127);
    auto *a = reinterpret_cast<NetAnnounce *>(m->payload);
    a->netVersion = version;
    a->randomID = randomID;
    a->initialHostSeqNo = initialHostSeqNo;
    a->initialResendDelay = resendDelay;
    a->userCharacters[0] = uint8_t(c0);
    a->userCharacters[1] = uint8_t(c1);
    a->hasPasscode = passcode;
    return wire(m);
}

inline std::vector<uint8_t> getList(uint32_t cookie) {
    std::vector<uint8_t> b = {7, 'G', 'e', 't', 'L', 'i', 's', 't'};
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(cookie >> (8 * i)));
    return b;
}

inline std::vector<uint8_t> join(uint32_t joinerID, uint32_t gameID, uint32_t seq = 0) {
    CGVNetMessage *m = make("struct NetJoin", seq, 127, 1, 0);
    auto *j = reinterpret_cast<NetJoin *>(m->payload);
    j->joinerID = joinerID;
    j->gameID = gameID;
    return wire(m);
}

// An "Ack" record of message words.
inline std::vector<uint8_t> ack(const std::vector<uint32_t> &words) {
    std::vector<uint8_t> b = {3, 'A', 'c', 'k', uint8_t(words.size())};
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}

// A server, peers and raw endpoints on one medium; each frame the medium ticks, the server
// runs one pass and every peer steps.
struct Lobby {
    Group g;
    CGVNetServer server{};
    CGVNetAddress serverAddress{};
    std::vector<std::unique_ptr<Raw>> raws;
    std::vector<CGVNetLobby *> lobbies;

    explicit Lobby(uint64_t seed = 1, CGVNetMediumFaults faults = {}) : g(seed, faults) {
        CGVNetTransport t{};
        cgvNetMediumOpen(&t, g.medium, SERVER_IP, CGV_NET_SERVER_PORT);
        cgvNetServerInitOn(&server, &t, CGV_NET_SERVER_SEND_PERIOD);
        // A pass here costs nothing: what the machine under the test spends on it (ten times
        // the real server's in a sanitized build, more when its cores are busy) would decide
        // admissions. A scene that wants a busy server says so (server.busy).
        server.processorSeconds = [] { return 0.0; };
        serverAddress = server.transport.local;
    }
    ~Lobby() {
        g.peers.clear();
        raws.clear();
        cgvNetServerUninit(&server);
    }
    Raw &raw(uint32_t address = 0, uint16_t port = 0) {
        raws.push_back(std::make_unique<Raw>());
        cgvNetMediumOpen(&raws.back()->t, g.medium, address ? address : g.nextAddress++, port);
        return *raws.back();
    }
    void send(const CGVNetAddress &from, const std::vector<uint8_t> &bytes) {
        cgvNetMediumInject(g.medium, &from, &serverAddress, bytes.data(), bytes.size());
    }
    void send(Raw &r, const std::vector<uint8_t> &bytes) { send(r.t.local, bytes); }
    void frame() {
        cgvNetMediumTick(g.medium);
        cgvNetServerRunIPv4(&server);
        for (auto &p : g.peers) p->step();
        for (CGVNetLobby *l : lobbies) cgvNetLobbyStep(l);
        for (auto &r : raws) r->drain();
    }
    void frames(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) frame();
    }
    bool until(const std::function<bool()> &done, uint32_t limit = 2000) {
        for (uint32_t i = 0; i < limit; i++) {
            if (done()) return true;
            frame();
        }
        return done();
    }
    // A host on the medium that announces itself to the server.
    Peer &host(char c0 = 'A', char c1 = 'B', uint32_t latency = 10) {
        Peer &h = g.host(latency);
        cgvNetAnnounceOn(&h.net, &serverAddress, c0, c1);
        EXPECT_TRUE(until([&] { return h.net.gameID != 0; })) << "announcement";
        return h;
    }
    // A guest that joins a listed game through the server.
    Peer &joinThrough(uint32_t gameID, uint32_t passcode = 0) {
        Peer &p = g.add();
        CGVNetTransport t = g.open();
        cgvNetJoinOn(&p.net, &t, &serverAddress, gameID, passcode);
        return p;
    }
    CGVNetServerConn *conn(const CGVNetAddress &a) { return cgvNetServerConnOf(&server, &a); }
    // A raw host proves its address: it acknowledges the answers to its announcements (the
    // challenge among them).
    void prove(Raw &host) {
        std::vector<CGVNetMessage *> ok = host.messages("AnnounceOK");
        std::vector<uint32_t> words;
        for (CGVNetMessage *m : ok) words.push_back(cgvNetMessageWord(m));
        freeAll(ok);
        EXPECT_FALSE(words.empty());
        if (!words.empty()) send(host, ack(words));
    }
    // The cookie with which an address proves itself now.
    uint32_t cookie(const Raw &r) {
        return cgvNetServerCookie(&server, &r.t.local, server.passes / CGV_NET_SERVER_COOKIE_PERIOD);
    }
    uint32_t games() const { return server.games.count; }
    // A raw host announces as a host program does: the first announcement gets the challenge,
    // the host acknowledges it and repeats the announcement, which makes its game. The word
    // the server answered with, 0 for none.
    uint32_t announceProven(Raw &host, const std::vector<uint8_t> &announcement, uint32_t randomID) {
        send(host, announcement);
        until([&] { return host.has("AnnounceOK"); }, 12);
        prove(host);
        send(host, announcement);
        uint32_t word = 0;
        until([&] { return (word = answerTo(host, randomID)) != 0; }, 12);
        return word;
    }
    // The game word of a NetAnnounceOK that answers the announcement, 0 for none.
    static uint32_t answerTo(const Raw &host, uint32_t randomID) {
        std::vector<CGVNetMessage *> ok = host.messages("AnnounceOK");
        uint32_t word = 0;
        for (CGVNetMessage *m : ok)
            if (reinterpret_cast<NetAnnounceOK *>(m->payload)->randomID == randomID)
                word = reinterpret_cast<NetAnnounceOK *>(m->payload)->gameID;
        freeAll(ok);
        return word;
    }
};

// A game of raw endpoints: a host that announced and proved its address by acknowledging
// the answer, and players that joined through the relay with their cookies and got the
// smallest game state (a NetSynN alone) for slots 1, 2, ... in order. Every inbox is empty
// when it is made.
struct RawGame {
    Raw *host = nullptr;
    std::vector<Raw *> players;
    uint32_t word = 0;
};

// A player's join of a game through the server, up to its game state's first record: the host
// takes the forwarded request (the words of its copies go into requestWords, when given) and
// sends the record for the player's slot, whose count says how many records there are, behind
// an acknowledgement of the request or without one; the player acknowledges the record. The
// player, or null when the request or the record did not reach its end.
inline Raw *joinUpToState(Lobby &l, RawGame &g, uint32_t slot, uint16_t records, bool acknowledgeRequest,
                          std::vector<uint32_t> *requestWords = nullptr) {
    Raw &p = l.raw();
    g.host->inbox.clear();
    l.send(p, join(l.cookie(p), g.word, slot));
    l.until([&] { return g.host->has("Join"); }, 12);
    std::vector<CGVNetMessage *> j = g.host->messages("Join");
    EXPECT_FALSE(j.empty()) << "join " << slot;
    if (j.empty()) return nullptr;
    CGVNetMessage *n = make("struct NetSynN", 100 + slot, 0, 1, uint8_t(slot));
    auto *r = reinterpret_cast<NetSynN *>(n->payload);
    r->joinerID = reinterpret_cast<NetJoin *>(j.back()->payload)->joinerID;
    r->count = records;
    r->version = CGV_NET_VERSION;
    std::vector<uint32_t> words;
    for (CGVNetMessage *m : j) words.push_back(cgvNetMessageWord(m));
    freeAll(j);
    std::vector<uint8_t> state = wire(n);
    if (acknowledgeRequest) {
        std::vector<uint8_t> a = ack(words);
        state.insert(state.begin(), a.begin(), a.end());
    }
    if (requestWords) *requestWords = words;
    l.send(*g.host, state);
    l.until([&] { return p.has("SynN"); }, 12);
    std::vector<CGVNetMessage *> got = p.messages("SynN");
    EXPECT_FALSE(got.empty()) << "game state " << slot;
    if (got.empty()) return nullptr;
    l.send(p, ack({cgvNetMessageWord(got[0])}));
    freeAll(got);
    return &p;
}

inline RawGame rawGame(Lobby &l, uint32_t players) {
    RawGame g;
    g.host = &l.raw();
    g.word = l.announceProven(*g.host, announce(7), 7);
    EXPECT_NE(g.word, 0u);
    if (!g.word) return g;
    l.prove(*g.host);
    for (uint32_t i = 1; i <= players; i++) {
        Raw *p = joinUpToState(l, g, i, 1, true);
        if (!p) return g;
        l.until([&] { return l.conn(p->t.local)->c.mode == 3; }, 12);
        EXPECT_EQ(l.conn(p->t.local)->c.mode, 3u) << "player " << i;
        g.players.push_back(p);
    }
    g.host->inbox.clear();
    for (Raw *p : g.players) p->inbox.clear();
    return g;
}

}  // namespace nettest
