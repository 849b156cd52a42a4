// Joins through the relay of the real server program over a link that loses, delays and
// reorders datagrams: the peers (hosts and guests of the game's own session) talk to the
// server only through a small UDP proxy of the test on 127.0.0.1, which drops one datagram in
// ten and holds each of the others for up to two seconds, so that later ones overtake. Twenty
// hosts are each joined by a guest at once, with a game state of the size of a real world;
// every join completes.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/net/LossyProxyKit.h"

using namespace nettest;

namespace {

class LossyLink : public ServerProcess {};

TEST_F(LossyLink, TwentyJoinsThroughTheRelayAllComplete) {
    const uint32_t GAMES = 20;
    LossyProxy proxy(port, 10, 2.0, 87);
    CGVNetAddress relay = cgvNetAddressIPv4(0x7F000001, proxy.port());
    std::vector<std::unique_ptr<Peer>> hosts, guests;
    // Frames at the game's pace (60 a second), as the server's passes and the proxy's delays
    // run by the clock; a machine that cannot keep up makes them longer, never shorter.
    auto next = std::chrono::steady_clock::now();
    auto frame = [&] {
        for (auto &p : hosts) p->step();
        for (auto &p : guests) p->step();
        next += std::chrono::microseconds(16667);
        auto t = std::chrono::steady_clock::now();
        if (next > t) std::this_thread::sleep_until(next);
        else next = t;
    };
    // Frames until the condition holds, or a time has passed that only a hang takes: a join that
    // fails ends by the session's own time-outs, counted in frames.
    auto until = [&](const std::function<bool()> &done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(shellkit::HANG_SECONDS);
        while (!done() && std::chrono::steady_clock::now() < end) frame();
        return done();
    };
    for (uint32_t i = 0; i < GAMES; i++) {
        hosts.push_back(std::make_unique<Peer>());
        Peer &h = *hosts.back();
        h.ballast = 85000;  // 175 records of game state, as a real world of some size needs
        CGVNetTransport t = loopbackSocket();
        cgvNetHostOn(&h.net, &t, 30, 2, 2);
        cgvNetAnnounceOn(&h.net, &relay, char('A' + i), 'P');
    }
    ASSERT_TRUE(until([&] {
        for (auto &h : hosts)
            if (!h->net.gameID) return false;
        return true;
    })) << output();
    auto started = std::chrono::steady_clock::now();
    for (auto &h : hosts) {
        guests.push_back(std::make_unique<Peer>());
        CGVNetTransport t = loopbackSocket();
        cgvNetJoinOn(&guests.back()->net, &t, &relay, h->net.gameID, 0);
    }
    // Settled once each join has ended, or its guest plays and its host counts it among the
    // players (the host runs the guest's arrival at a frame of its own, which may come later).
    auto settled = [&] {
        for (size_t i = 0; i < guests.size(); i++) {
            if (guests[i]->ended) continue;
            if (!guests[i]->inGame() || hosts[i]->net.activeCount < 2) return false;
        }
        return true;
    };
    until(settled);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    uint32_t joined = 0;
    for (auto &g : guests) joined += g->inGame();
    std::printf("%u of %u joins through the lossy link in %.1f s (%llu datagrams passed, %llu lost)\n", joined,
                GAMES, took, static_cast<unsigned long long>(proxy.forwarded()),
                static_cast<unsigned long long>(proxy.lost()));
    EXPECT_EQ(joined, GAMES);
    for (size_t i = 0; i < guests.size(); i++) {
        EXPECT_FALSE(guests[i]->ended) << i << " " << guests[i]->endMessage;
        EXPECT_EQ(guests[i]->ballast, 85000u) << i;
        EXPECT_EQ(hosts[i]->net.activeCount, 2u) << i;
    }
}

}  // namespace

#endif  // _WIN32
