// Games through the relay of the real server program over the lossy link of
// lossy_join_test.cpp (one datagram in ten lost each way, the others held for up to two
// seconds): in each game guests keep leaving and others joining into the slots they left,
// while everybody plays. Copies of the records already run (a leaving guest's drop, its last
// actions) keep coming back to the host and to the guests long after they ran; each is
// acknowledged and passed over. No game is lost, every join completes into the freed slot,
// a slot's new player never runs its old player's records, and the worlds stay equal.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/net/LossyProxyKit.h"

using namespace nettest;

namespace {

class LossyRejoin : public ServerProcess {};

// The issuer of an action in a peer's world: the number every test peer puts in the top half
// of its actions' value (0: not an action of this test).
uint32_t issuerOf(const std::string &action) {
    size_t at = action.find(" Aux8 ");
    if (at == std::string::npos || action.size() < at + 6 + 16) return 0;
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--)
        value = value << 8 | std::strtoull(action.substr(at + 6 + 2 * size_t(i), 2).c_str(), nullptr, 16);
    return uint32_t(value >> 32);
}

TEST_F(LossyRejoin, GuestsLeaveAndOthersTakeTheirSlotsAndNoGameIsLost) {
    const uint32_t GAMES = 4, GUESTS = 3, ROUNDS = 3;  // twelve leaves and joins in all
    auto occurrences = [](const std::string &text, const std::string &what) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
        return n;
    };
    LossyProxy proxy(port, 10, 2.0, 91);
    CGVNetAddress relay = cgvNetAddressIPv4(0x7F000001, proxy.port());
    std::vector<std::unique_ptr<Peer>> peers;
    std::map<const Peer *, uint32_t> ids;
    PacedFrames paced{&peers};
    auto newPeer = [&] {
        peers.push_back(std::make_unique<Peer>());
        ids[peers.back().get()] = uint32_t(peers.size());
        return peers.back().get();
    };
    struct Game {
        Peer *host = nullptr;
        uint32_t word = 0, randomID = 0;
        std::vector<Peer *> guests;
        uint32_t leaves = 0, rounds = 0;  // leaves begun, joins completed after one
        std::vector<std::pair<Peer *, uint32_t>> leaving;  // guests leaving, and their slots
        std::vector<Peer *> joining, left, failed;  // failed: joins the game gave up on
        std::multiset<uint32_t> freed;     // slots that guests left, not yet taken again
        double nextLeave = 0;
        std::string fault;
    };
    std::vector<Game> games(GAMES);
    for (uint32_t i = 0; i < GAMES; i++) {
        games[i].host = newPeer();
        CGVNetTransport t = loopbackSocket();
        cgvNetHostOn(&games[i].host->net, &t, 30, 2, 2);
        cgvNetAnnounceOn(&games[i].host->net, &relay, char('R' + i), 'J');
    }
    testing::internal::CaptureStderr();
    std::mt19937_64 random(91);
    uint64_t acted = 0;
    auto play = [&] {
        for (auto &p : peers)
            if (p->inGame() && !p->net.shutdownLevel && random() % 60 == 0)
                act(*p, uint64_t(ids[p.get()]) << 32 | acted++);
    };
    auto started = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    auto join = [&](Game &g) {
        Peer *p = newPeer();
        CGVNetTransport t = loopbackSocket();
        cgvNetJoinOn(&p->net, &t, &relay, g.word, 0);
        return p;
    };
    // On a machine whose cores are shared many times over, a joiner may hear nothing for the
    // game's join silence while the game state comes over the lossy link, and the join ends
    // as the game's rules say ("not responding"); the game goes on without it. Such a joiner
    // is replaced by another, a few times a game at most; any other end of a join is a fault.
    const size_t RETRIES = 2;
    auto retried = [&](Game &g, Peer *&p) {
        if (!p->ended) return true;
        if (p->endMessage.find("not responding") == std::string::npos || g.failed.size() >= RETRIES) {
            g.fault = "join ended: " + p->endMessage;
            return false;
        }
        g.failed.push_back(p);
        p = join(g);
        return true;
    };
    // Each game at its own pace: once announced, three guests join; once they play, one after
    // the other leaves, a second apart; each time the host has run a guest's drop, a new guest
    // joins, and is given a slot that a guest left.
    auto step = [&](Game &g) {
        if (!g.fault.empty()) return;
        if (!g.word) {
            if (!g.host->net.gameID) return;
            g.word = g.host->net.gameID;
            g.randomID = g.host->net.randomID;
            for (uint32_t k = 0; k < GUESTS; k++) g.guests.push_back(join(g));
            return;
        }
        if (!g.leaves) {
            for (Peer *&p : g.guests)
                if (!retried(g, p)) return;
            for (Peer *p : g.guests)
                if (!p->inGame()) return;
        }
        for (size_t k = 0; k < g.leaving.size(); k++) {
            auto [p, slot] = g.leaving[k];
            if (cgvNetPlayerAt(&g.host->net, slot)) continue;
            g.freed.insert(slot);
            g.joining.push_back(join(g));
            g.leaving.erase(g.leaving.begin() + std::ptrdiff_t(k--));
        }
        for (size_t k = 0; k < g.joining.size(); k++) {
            if (!retried(g, g.joining[k])) return;
            Peer *p = g.joining[k];
            if (!p->inGame()) continue;
            auto at = g.freed.find(p->net.local.slot);
            if (at == g.freed.end())
                g.fault = "joined slot " + std::to_string(p->net.local.slot) + ", which nobody left";
            else
                g.freed.erase(at);
            g.guests.push_back(p);
            g.joining.erase(g.joining.begin() + std::ptrdiff_t(k--));
            g.rounds++;
        }
        if (g.leaves == ROUNDS || seconds() < g.nextLeave) return;
        Peer *p = g.guests.front();
        g.guests.erase(g.guests.begin());
        g.left.push_back(p);
        g.leaving.push_back({p, p->net.local.slot});
        g.leaves++;
        g.nextLeave = seconds() + 1;
        cgvNetShutdown(&p->net, 1, CGV_NET_DROP_REASON_LEAVING);
    };
    auto done = [&] {
        for (Game &g : games)
            if (g.rounds < ROUNDS && g.fault.empty()) return false;
        return true;
    };
    // About 40 s on a quiet machine; on a busy one the frames take longer, and so do the joins
    // and leaves: the limit is one only a hang meets (twice a program's, for twelve rounds of
    // joins through the lossy link), well inside the entry's own.
    paced.until([&] {
        play();
        for (Game &g : games) step(g);
        return done();
    }, 2 * shellkit::HANG_SECONDS);
    double took = seconds();
    // Some more play, then quiet, so that every world reaches the same frame with everything run.
    paced.until([&] {
        play();
        return false;
    }, 2);
    paced.until([] { return false; }, 3);
    // Then until each guest that left has ended (once its drop is acknowledged, or after the
    // frames it waits for that at most) and each host has no player but its guests (a joiner
    // given up on holds its slot until the server has dropped it for its silence): frames and
    // the server's time-outs, which a busy machine's seconds of play need not reach.
    paced.until([&] {
        for (Game &g : games) {
            if (!g.fault.empty() || g.rounds < ROUNDS || g.host->ended) continue;  // failed already
            if (g.host->net.activeCount != 1 + GUESTS) return false;
            for (Peer *p : g.left)
                if (!p->ended) return false;
        }
        return true;
    }, shellkit::HANG_SECONDS);
    std::string refusals = testing::internal::GetCapturedStderr();

    uint32_t rounds = 0, kept = 0, equal = 0, failedJoins = 0;
    for (size_t i = 0; i < games.size(); i++) {
        Game &g = games[i];
        rounds += g.rounds;
        failedJoins += uint32_t(g.failed.size());
        EXPECT_TRUE(g.fault.empty()) << "game " << i << ": " << g.fault;
        EXPECT_EQ(g.rounds, ROUNDS) << "game " << i;
        // The game the host announced at the start is the one it still has: never lost at the
        // server and announced again as a new one.
        bool gameKept = !g.host->ended && g.host->net.gameID == g.word && g.host->net.randomID == g.randomID &&
                        g.host->net.activeCount == 1 + GUESTS;
        EXPECT_TRUE(gameKept) << "game " << i << ": " << g.host->endMessage << " " << g.host->net.activeCount;
        kept += gameKept;
        for (Peer *p : g.left) EXPECT_EQ(p->endMessage, "Shutdown") << "game " << i;
        uint64_t reached = g.host->net.frame;
        for (Peer *p : g.guests) {
            EXPECT_TRUE(p->inGame()) << "game " << i << ": " << p->endMessage;
            reached = std::min(reached, p->net.frame);
        }
        size_t n = g.host->before(reached);
        bool same = n > 0;
        for (Peer *p : g.guests) same = same && p->before(reached) == n && p->hash(n) == g.host->hash(n);
        EXPECT_TRUE(same) << "game " << i << " at frame " << reached;
        equal += same;
        // A slot's players follow each other: once a new player's actions run in it, none of
        // the player before comes after them.
        std::map<uint32_t, std::vector<uint32_t>> issuers;  // slot -> issuers in the order they ran
        for (const std::string &a : g.host->actions) {
            uint32_t id = issuerOf(a), frame = 0, slot = 0;
            if (!id || std::sscanf(a.c_str(), "%u %u", &frame, &slot) != 2) continue;
            std::vector<uint32_t> &seen = issuers[slot];
            if (!seen.empty() && seen.back() == id) continue;
            for (uint32_t before : seen) EXPECT_NE(before, id) << "game " << i << " slot " << slot << ": " << a;
            seen.push_back(id);
        }
    }
    EXPECT_EQ(rounds, GAMES * ROUNDS);
    // Copies of records already run are passed over without a word.
    for (const char *line : {"bad drop", "Illegal message", "Discarding outdated"}) {
        std::string lines;
        for (size_t at = 0; (at = refusals.find(line, at)) != std::string::npos && lines.size() < 2000; at++) {
            size_t from = refusals.rfind('\n', at);
            from = from == std::string::npos ? 0 : from + 1;
            lines += refusals.substr(from, refusals.find('\n', at) - from) + "\n";
        }
        EXPECT_EQ(occurrences(refusals, line), 0u) << lines;
    }
    std::string log = output();
    EXPECT_EQ(occurrences(log, "Disposing empty game"), 0u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    std::printf("%u rounds of a guest leaving and another joining its slot in %u games through the lossy link in "
                "%.1f s: %u games kept, %u with equal worlds, %u joins given up and made again (%llu datagrams "
                "passed, %llu lost)\n",
                rounds, GAMES, took, kept, equal, failedJoins, static_cast<unsigned long long>(proxy.forwarded()),
                static_cast<unsigned long long>(proxy.lost()));
}

}  // namespace

#endif  // _WIN32
