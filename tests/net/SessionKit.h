#pragma once
// Sessions of the tests: peers whose world is a log of the actions they ran, hosts and
// guests in one process over the in-memory medium (or UDP on 127.0.0.1), stepped frame by
// frame as the game screen steps its session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "src/CGVIO.h"
#include "src/CGVId.h"
#include "src/CGVNet.h"
#include "tests/net/NetTestKit.h"

namespace nettest {

// One peer and its world: the actions it ran, in order, with their frames and issuers.
struct Peer {
    CGVNet net{};
    uint64_t loops = 0;
    std::vector<std::string> actions;
    std::vector<std::string> events;  // the event log
    uint32_t desyncKind = 0xFF;       // a part of this world that differs from the others'
    bool loaded = false;
    bool ended = false;
    std::string endMessage;
    uint32_t loadFailures = 0;
    uint32_t ballast = 0;  // bytes of filler in the game image, as a real world's size gives it

    Peer() {
        net.env = CGVNetEnv{this, loopCount, runAction, save, load, syncHash, syncChunks, log, mapSize};
        cgvNetInit(&net);
    }
    ~Peer() { cgvNetDispose(&net); }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    // What the world hashes to: every action in order.
    uint64_t hash(size_t count) const {
        uint64_t h = 0xCBF29CE484222325ull;
        for (size_t i = 0; i < count && i < actions.size(); i++)
            for (char c : actions[i]) h = (h ^ uint8_t(c)) * 0x100000001B3ull;
        return h;
    }
    // The actions that ran before the frame.
    size_t before(uint64_t frame) const {
        size_t n = 0;
        while (n < actions.size() && std::stoull(actions[n]) < frame) n++;
        return n;
    }

    static Peer *of(void *context) { return static_cast<Peer *>(context); }
    static uint64_t loopCount(void *context) { return of(context)->loops; }
    static void runAction(void *context, CGVNet *net, CGVNetMessage *m) {
        char line[64];
        std::snprintf(line, sizeof line, "%llu %u %s ", static_cast<unsigned long long>(net->frame),
                      unsigned(m->slot), m->type->name + 10);
        std::string entry = line;
        for (uint32_t i = 0; i < m->type->as.record.size && i < 16; i++) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", m->payload[i]);
            entry += b;
        }
        of(context)->actions.push_back(entry);
    }
    static void save(void *context, OutputStream *out) {
        Peer *p = of(context);
        cgvIOWriteU(out, uint32_t(p->actions.size()));
        for (const std::string &a : p->actions) {
            cgvIOWriteU(out, uint32_t(a.size()));
            out->write(out, a.size(), a.data());
        }
        cgvIOWriteU(out, p->ballast);
        std::vector<uint8_t> filler(p->ballast, 0x5A);
        if (p->ballast) out->write(out, filler.size(), filler.data());
    }
    static void load(void *context, InputStream *in) {
        static const char VORN_SRC[] = "test/net";
        Peer *p = of(context);
        uint32_t n = cgvIOReadU(in);
        if (n > 1000000) THROW(EX_BAD_DATA, "Too many actions: %u", n);
        std::vector<std::string> actions;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t len = cgvIOReadU(in);
            if (len > 256) THROW(EX_BAD_DATA, "Action of %u bytes", len);
            std::string a(len, '\0');
            inputStreamReadFullyL(in, "load", VORN_SRC, __LINE__, len, a.data());
            actions.push_back(a);
        }
        uint32_t ballast = cgvIOReadU(in);
        if (ballast > (1u << 24)) THROW(EX_BAD_DATA, "Filler of %u bytes", ballast);
        std::vector<uint8_t> filler(ballast);
        if (ballast) inputStreamReadFullyL(in, "load", VORN_SRC, __LINE__, ballast, filler.data());
        p->actions = actions;
        p->ballast = ballast;
        p->loaded = true;
    }
    static uint64_t syncHash(void *context, uint32_t kind, uint32_t chunk) {
        Peer *p = of(context);
        uint64_t v = kind == 0 ? p->hash(p->actions.size()) : kind * 7919ull + chunk;
        return kind == p->desyncKind ? v + 1 : v;
    }
    static uint32_t syncChunks(void *) { return 3; }
    static void log(void *context, uint32_t, const char *text) { of(context)->events.push_back(text); }
    static void mapSize(void *, uint32_t *w, uint32_t *h) {
        *w = 64;
        *h = 64;
    }

    // One frame of the game screen: the session's step; an ended session goes offline.
    bool step() {
        loops++;
        if (!net.step) return false;
        bool ran = false;
        TRY
            ran = net.step(&net);
        CATCH(EX_SESSION_ENDED)
            ended = true;
            endMessage = exceptionCurrent()->message;
            cgvNetResetOffline(&net);
        END_TRY
        return ran;
    }
    void issue(const KivDeclaration *type, const void *payload) { cgvNetIssue(&net, type, payload); }
    bool inGame() const { return net.mode != CGV_NET_OFFLINE && !net.awaitingSync && net.local.slot < 127; }
    const CGVNetAddress &address() const { return net.transport.local; }
};

// Peers on one medium, stepped together.
struct Group {
    CGVNetMedium *medium;
    std::vector<std::unique_ptr<Peer>> peers;
    uint32_t nextAddress = 0x7F000001;

    explicit Group(uint64_t seed = 1, CGVNetMediumFaults faults = {}) : medium(cgvNetMediumNew(seed, faults)) {}
    ~Group() {
        peers.clear();
        cgvNetMediumDel(medium);
    }
    Peer &add() {
        peers.push_back(std::make_unique<Peer>());
        return *peers.back();
    }
    CGVNetTransport open(uint16_t port = 0) {
        CGVNetTransport t{};
        cgvNetMediumOpen(&t, medium, nextAddress++, port);
        return t;
    }
    Peer &host(uint32_t latency = 30, uint32_t interval = 2, uint32_t resendDelay = 2) {
        Peer &p = add();
        CGVNetTransport t = open(1495);
        cgvNetHostOn(&p.net, &t, latency, interval, resendDelay);
        return p;
    }
    Peer &join(const Peer &host, uint32_t passcode = 0) {
        Peer &p = add();
        CGVNetTransport t = open();
        cgvNetJoinOn(&p.net, &t, &host.address(), 0, passcode);
        return p;
    }
    void frame() {
        cgvNetMediumTick(medium);
        for (auto &p : peers) p->step();
    }
    // Frames until the condition holds; false when it did not within the limit.
    bool until(const std::function<bool()> &done, uint32_t limit = 2000) {
        for (uint32_t i = 0; i < limit; i++) {
            if (done()) return true;
            frame();
        }
        return done();
    }
    void frames(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) frame();
    }
};

inline const KivDeclaration *const AUX8 = &KIV_STRUCT_NetAux8;

inline void act(Peer &p, uint64_t value) {
    NetAux8 a{};
    std::memcpy(a.aux, &value, 8);
    p.issue(AUX8, &a);
}

// Every peer ran the same actions at the same frames, up to the frame all have reached.
inline void expectSameWorld(const Group &g) {
    uint64_t frame = UINT64_MAX;
    for (auto &p : g.peers)
        if (p->inGame()) frame = std::min(frame, p->net.frame);
    ASSERT_NE(frame, UINT64_MAX);
    const Peer *first = nullptr;
    for (auto &p : g.peers) {
        if (!p->inGame()) continue;
        if (!first) {
            first = p.get();
            continue;
        }
        size_t n = first->before(frame);
        for (size_t i = 0; i < n && i < p->actions.size(); i++)
            if (p->actions[i] != first->actions[i]) {
                ADD_FAILURE() << "slot " << unsigned(p->net.local.slot) << " differs at " << i << ": " << p->actions[i]
                              << " vs " << first->actions[i] << " / " << (i ? first->actions[i - 1] : "") << " / "
                              << (i ? p->actions[i - 1] : "");
                break;
            }
        ASSERT_EQ(p->before(frame), n) << "slot " << unsigned(p->net.local.slot) << " at frame " << frame;
        EXPECT_EQ(p->hash(n), first->hash(n)) << "slot " << unsigned(p->net.local.slot);
    }
}

}  // namespace nettest
