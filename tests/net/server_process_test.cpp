// The program started with "server" as a child process on 127.0.0.1: hosts announce to it,
// a lobby client lists the games, guests join directly and through its relay and play,
// hostile datagrams leave it up, and SIGINT stops it with "END" and status 0.
// CGV_TEST_SERVER, when set, names another program to start as the server instead, with the
// words before the arguments separated by spaces: the Windows build's test runs its program
// under wine this way ("tools/win64/wine-run.sh .../cargovane-win64.exe").
#include <gtest/gtest.h>

// A child process by fork: POSIX only. The Windows build runs this test from the native side
// against its own program (cgv_win64_server).
#ifndef _WIN32
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/net/ServerProcessKit.h"

using namespace nettest;

namespace {

TEST_F(ServerProcess, HostsAnnounceClientsListAndJoinAndTheServerStopsOnSigint) {
    std::vector<std::unique_ptr<Peer>> peers;
    auto frame = [&] {
        for (auto &p : peers) p->step();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    };
    // Frames until the condition holds, a peer's session has ended, or a time that only a hang
    // takes has passed: a server under wine, or sanitized on a busy machine, may take seconds
    // to answer.
    auto anyEnded = [&] {
        for (auto &p : peers)
            if (p->ended) return true;
        return false;
    };
    auto until = [&](const std::function<bool()> &done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(shellkit::HANG_SECONDS);
        while (!done() && !anyEnded() && std::chrono::steady_clock::now() < end) frame();
        return done();
    };
    peers.push_back(std::make_unique<Peer>());
    Peer &h = *peers.back();
    CGVNetTransport t = udp();
    cgvNetHostOn(&h.net, &t, 12, 2, 1);
    CGVNetAddress s = server();
    cgvNetAnnounceOn(&h.net, &s, 'P', 'Q');
    ASSERT_TRUE(until([&] { return h.net.gameID != 0; })) << output();

    CGVNetLobby lobby{};
    cgvNetLobbyInit(&lobby);
    cgvNetLobbyRefresh(&lobby, "127.0.0.1", port);
    for (int i = 0; i < 700 && lobby.countdown; i++) {
        cgvNetLobbyStep(&lobby);
        frame();
    }
    EXPECT_EQ(lobby.error, uint32_t(CGV_NET_LOBBY_ERR_OK));
    ASSERT_EQ(cgvNetLobbyGameCount(&lobby), 1u);
    EXPECT_EQ(cgvNetLobbyGame(&lobby, 0), h.net.gameID);
    cgvNetLobbyDispose(&lobby);

    // One guest directly, one through the relay.
    peers.push_back(std::make_unique<Peer>());
    Peer &direct = *peers.back();
    t = udp();
    cgvNetJoinOn(&direct.net, &t, &h.address(), 0, 0);
    peers.push_back(std::make_unique<Peer>());
    Peer &relayed = *peers.back();
    t = udp();
    cgvNetJoinOn(&relayed.net, &t, &s, h.net.gameID, 0);
    ASSERT_TRUE(until([&] { return direct.inGame() && relayed.inGame(); })) << output();

    // Hostile datagrams in between: spoofed lists, garbage, a forged slot, too long.
    CGVNetTransport raw = udp();
    int error = 0;
    std::vector<uint8_t> bad[] = {getList(12345), {7, 'G', 'e', 't', 'L', 'i', 's', 't'}, {200, 1, 2},
                                  std::vector<uint8_t>(600, 7), announce(1, 99), join(1, 0x7FFFFFFF),
                                  wire(make("struct NetAux8", 0, 0, 0))};
    for (int i = 0; i < 40; i++) {
        for (const auto &b : bad) raw.send(&raw, &s, b.data(), b.size(), &error);
        act(*peers[size_t(i) % 3], uint64_t(i));
        frame();
    }
    cgvNetTransportClose(&raw);
    // At least 1200 frames, and on until every peer has passed frame 400: the relayed peer's
    // lockstep waits for the server's passes, which a busy machine spaces out.
    auto past400 = [&] {
        for (auto &p : peers)
            if (p->net.frame <= 400) return false;
        return true;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(shellkit::HANG_SECONDS);
    for (int i = 0; i < 1200 || (!past400() && !anyEnded() && std::chrono::steady_clock::now() < end); i++) {
        if (i % 7 == 0) act(*peers[size_t(i) % 3], uint64_t(1000 + i));
        frame();
    }
    for (auto &p : peers) {
        EXPECT_FALSE(p->ended) << p->endMessage;
        EXPECT_GT(p->net.frame, 400u);
        EXPECT_EQ(p->net.activeCount, 3u);
    }
    uint64_t reached = std::min({h.net.frame, direct.net.frame, relayed.net.frame});
    size_t n = h.before(reached);
    for (auto &p : peers) {
        EXPECT_EQ(p->before(reached), n);
        EXPECT_EQ(p->hash(n), h.hash(n));
    }
    peers.clear();

    const int status = stop();
    std::string out = output();
    ASSERT_NE(status, -1) << "the server did not end\n" << out;
    EXPECT_TRUE(shellkit::endedWell(status, out, "CGV_TEST_SERVER")) << "status " << status << "\n" << out;
    EXPECT_NE(out.find("CGVNet Server\n"), std::string::npos);
    EXPECT_NE(out.find("\nEND\n"), std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
}

// "port" takes a number from 1 to 65535: any other word (or none) ends the program with
// status 2 and a message naming the argument and the range, before the server starts; 1 and
// 65535 start it (port 1 may then fail to bind for a user who may not bind it).
TEST(ServerArguments, APortThatIsNoNumberFrom1To65535EndsTheProgramBeforeTheServerStarts) {
    if (!std::filesystem::exists(shellkit::programPath())) GTEST_SKIP() << "program not built";
    // The programs run side by side; the two accepted ones are stopped by SIGINT once they
    // listen (or, on port 1, once they have ended by themselves).
    struct Case {
        std::string words, word;
        std::future<shellkit::ProgramRun> run{};
    } cases[] = {{"port '70000'", "70000"}, {"port 'x'", "x"},         {"port '0'", "0"},
                 {"port '-1'", "-1"},       {"port '65536'", "65536"}, {"port '1495abc'", "1495abc"},
                 {"port ''", ""},           {"port ' 1495'", " 1495"}, {"port '18446744073709551617'", "18446744073709551617"},
                 {"bind 127.0.0.1 port", ""}, {"port 1", "1"},         {"port 65535", "65535"}};
    for (Case &c : cases) {
        std::string words = "server " + c.words + (c.words.starts_with("bind") ? "" : " bind 127.0.0.1");
        if (c.word == "1" || c.word == "65535") {
            c.run = std::async(std::launch::async, [words, port = c.word] {
                shellkit::RunningProgram p;
                shellkit::startProgram(p, ".", words);
                shellkit::waitForOutput(p, "Listening on port " + port + "\n");
                return shellkit::endProgram(p, SIGINT);
            });
        } else {
            c.run = std::async(std::launch::async, [words] { return shellkit::runProgram(".", words); });
        }
    }
    for (Case &c : cases) {
        if (c.word == "1" || c.word == "65535") continue;
        shellkit::ProgramRun r = c.run.get();
        ASSERT_TRUE(WIFEXITED(r.status)) << c.words << "\n" << r.out;
        EXPECT_EQ(WEXITSTATUS(r.status), 2) << c.words << "\n" << r.out;
        EXPECT_NE(r.out.find("Invalid port \"" + c.word + "\": a number from 1 to 65535\n"), std::string::npos)
            << c.words << "\n" << r.out;
        EXPECT_EQ(r.out.find("CGVNet Server"), std::string::npos) << c.words << "\n" << r.out;
    }
    // Port 1 starts the server (a user who may not bind it then sees the bind fail), and
    // 65535, above the system's range for the ports it picks, binds.
    shellkit::ProgramRun one = cases[10].run.get(), last = cases[11].run.get();
    EXPECT_NE(one.out.find("CGVNet Server\n"), std::string::npos) << one.out;
    EXPECT_EQ(one.out.find("Invalid port"), std::string::npos) << one.out;
    EXPECT_NE(last.out.find("Listening on port 65535\n"), std::string::npos) << last.out;
    ASSERT_TRUE(WIFEXITED(last.status)) << last.out;
    EXPECT_EQ(WEXITSTATUS(last.status), 0) << last.out;
    EXPECT_NE(last.out.find("\nEND\n"), std::string::npos) << last.out;
}

// The operator's mistakes end the program with one line and status 2 before the server
// starts: a word that is none of "port", "bind" and "user" (the line names the three pairs
// the server takes), "bind" without an address, an address that is none. A socket that
// cannot be bound (its port in use, an address not of this machine) ends it with one line
// after "CGVNet Server" and status 1. None of them aborts.
TEST(ServerArguments, MistakesEndTheProgramWithOneLineAndStatusOneOrTwo) {
    if (!std::filesystem::exists(shellkit::programPath())) GTEST_SKIP() << "program not built";
    CGVNetTransport taken = udp();
    std::string busy = std::to_string(cgvNetAddressPort(&taken.local)), free = std::to_string(shellkit::freeUdpPort());
    const std::string wanted = ": an IPv4 address or a host name of this machine\n";
    struct Case {
        std::string words, out;
        int status;
        std::future<shellkit::ProgramRun> run{};
    } cases[] = {
        {"prot " + free, "Invalid argument \"prot\": port NUMBER, bind ADDRESS or user NAME\n", 2},
        {"port " + free + " bind 127.0.0.1 " + free,
         "Invalid argument \"" + free + "\": port NUMBER, bind ADDRESS or user NAME\n", 2},
        {"port " + free + " bind", "Invalid bind \"\"" + wanted, 2},
        {"bind port " + free, "Invalid bind \"port\"" + wanted, 2},
        {"port " + free + " bind 999.1.1.1", "Invalid bind \"999.1.1.1\"" + wanted, 2},
        {"port " + free + " bind 127.0.1", "Invalid bind \"127.0.1\"" + wanted, 2},
        {"port " + busy + " bind 127.0.0.1",
         "CGVNet Server\nFailed to bind server socket: Failed to bind socket to 127.0.0.1:" + busy +
             ": Address already in use\n",
         1},
        // An address of the documentation's range, on no machine's interface: nothing is sent.
        {"port " + free + " bind 192.0.2.1",
         "CGVNet Server\nFailed to bind server socket: Failed to bind socket to 192.0.2.1:" + free +
             ": Cannot assign requested address\n",
         1},
    };
    for (Case &c : cases) {
        std::string words = "server " + c.words;
        c.run = std::async(std::launch::async, [words] { return shellkit::runProgram(".", words); });
    }
    for (Case &c : cases) {
        shellkit::ProgramRun r = c.run.get();
        ASSERT_TRUE(WIFEXITED(r.status)) << c.words << "\n" << r.out;
        EXPECT_EQ(WEXITSTATUS(r.status), c.status) << c.words << "\n" << r.out;
        EXPECT_EQ(r.out, c.out) << c.words;
    }
    cgvNetTransportClose(&taken);
}

}  // namespace

#endif  // _WIN32
