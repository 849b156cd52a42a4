// The lobby client against a hand-made server on the in-memory medium: what answers it
// accepts, how often it asks, when it gives up, and what a name it cannot resolve does.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include "src/Options.h"
#include "tests/net/ServerKit.h"

using namespace nettest;

namespace {

class LobbyClient : public Tables {};

// A client and a fake server endpoint on one medium.
struct Fake {
    Group g;
    Raw server;
    CGVNetLobby lobby{};
    Fake() {
        cgvNetMediumOpen(&server.t, g.medium, SERVER_IP, CGV_NET_LOBBY_PORT);
        cgvNetLobbyInit(&lobby);
        CGVNetTransport t = g.open();
        cgvNetLobbyRefreshOn(&lobby, &server.t.local, &t);
    }
    ~Fake() { cgvNetLobbyDispose(&lobby); }
    void frame() {
        cgvNetMediumTick(g.medium);
        server.drain();
        cgvNetLobbyStep(&lobby);
    }
    void answer(const std::vector<uint8_t> &bytes) {
        cgvNetMediumInject(g.medium, &server.t.local, &lobby.transport.local, bytes.data(), bytes.size());
        frame();
        frame();
    }
};

std::vector<uint8_t> games(uint32_t count, uint32_t words) {
    std::vector<uint8_t> b = {5, 'G', 'a', 'm', 'e', 's', uint8_t(count), uint8_t(count >> 8)};
    for (uint32_t i = 0; i < words; i++)
        for (int k = 0; k < 4; k++) b.push_back(uint8_t((0x100 + i) >> (8 * k)));
    return b;
}

TEST_F(LobbyClient, AcceptsOnlyAWellFormedGameList) {
    std::vector<uint8_t> sevenBytes = {5, 'G', 'a', 'm', 'e', 's', 0};
    std::vector<uint8_t> otherName = {5, 'G', 'a', 'm', 'e', 'z', 0, 0};
    std::vector<uint8_t> tooMany = games(15999, 0);
    std::vector<uint8_t> countAbove = games(3, 2);
    std::vector<uint8_t> countBelow = games(1, 2);
    struct Case {
        const char *what;
        const std::vector<uint8_t> bytes;
        uint32_t error;
        uint32_t listed;
    } cases[] = {
        {"seven bytes", sevenBytes, CGV_NET_LOBBY_ERR_INVALID_RESPONSE, 0},
        {"another name", otherName, CGV_NET_LOBBY_ERR_INVALID_RESPONSE, 0},
        {"count of 15999", tooMany, CGV_NET_LOBBY_ERR_INVALID_RESPONSE, 0},
        {"count above the words", countAbove, CGV_NET_LOBBY_ERR_INVALID_RESPONSE, 0},
        {"count below the words", countBelow, CGV_NET_LOBBY_ERR_INVALID_RESPONSE, 0},
        {"no games", games(0, 0), CGV_NET_LOBBY_ERR_OK, 0},
        {"three games", games(3, 3), CGV_NET_LOBBY_ERR_OK, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Fake f;
        f.answer(k.bytes);
        EXPECT_EQ(f.lobby.error, k.error);
        EXPECT_EQ(f.lobby.countdown, 0u);
        EXPECT_EQ(f.lobby.transport.context, nullptr);
        EXPECT_EQ(cgvNetLobbyGameCount(&f.lobby), k.listed);
        if (k.listed) {
            EXPECT_EQ(cgvNetLobbyGame(&f.lobby, 2), 0x102u);
        }
    }
}

TEST_F(LobbyClient, AnswersAChallengeWithItsCookieAndKeepsThePreviousListOnFailure) {
    Fake f;
    f.answer({6, 'C', 'o', 'o', 'k', 'i', 'e', 0x44, 0x33, 0x22, 0x11});
    ASSERT_EQ(f.server.inbox.size(), 2u);
    EXPECT_EQ(f.server.inbox[0], getList(0));
    EXPECT_EQ(f.server.inbox[1], getList(0x11223344));
    EXPECT_NE(f.lobby.countdown, 0u);
    f.answer(games(2, 2));
    EXPECT_EQ(cgvNetLobbyGameCount(&f.lobby), 2u);
    // A later refresh that fails leaves the list in place.
    CGVNetTransport t = f.g.open();
    cgvNetLobbyRefreshOn(&f.lobby, &f.server.t.local, &t);
    f.answer({1, 'X'});
    EXPECT_EQ(f.lobby.error, uint32_t(CGV_NET_LOBBY_ERR_INVALID_RESPONSE));
    EXPECT_EQ(cgvNetLobbyGameCount(&f.lobby), 2u);
}

TEST_F(LobbyClient, WithoutAnAnswerItAsksTenTimesAndTimesOutAfterSixHundredFrames) {
    Fake f;
    for (int i = 0; i < 599; i++) f.frame();
    EXPECT_EQ(f.lobby.error, uint32_t(CGV_NET_LOBBY_ERR_OK));
    EXPECT_NE(f.lobby.transport.context, nullptr);
    f.frame();
    EXPECT_EQ(f.lobby.error, uint32_t(CGV_NET_LOBBY_ERR_TIMED_OUT));
    EXPECT_EQ(f.lobby.transport.context, nullptr);
    f.frame();
    EXPECT_EQ(f.server.inbox.size(), 10u);
}

TEST_F(LobbyClient, AnUnresolvableNameFailsAtOnceWithoutASocket) {
    CGVNetLobby lobby{};
    cgvNetLobbyInit(&lobby);
    // An empty name resolves to nothing without asking any name server.
    cgvNetLobbyRefresh(&lobby, "", CGV_NET_LOBBY_PORT);
    EXPECT_EQ(lobby.error, uint32_t(CGV_NET_LOBBY_ERR_HOST_NAME_LOOKUP));
    EXPECT_EQ(lobby.transport.context, nullptr);
    EXPECT_EQ(lobby.countdown, 0u);
    EXPECT_STREQ(cgvNetLobbyErrText(lobby.error), "Failed to resolve the server name.");
    EXPECT_STREQ(kivStr_CGVNetLobbyErr(9), "Invalid enum CGVNetLobbyErr");
    EXPECT_EQ(kivAttr_CGVNetLobbyErr(9), nullptr);
    cgvNetLobbyDispose(&lobby);
}

// The client and a real server over UDP on 127.0.0.1, in one process.
TEST_F(LobbyClient, ListsTheGamesOfAServerOverUdp) {
    CGVNetServer server{};
    cgvNetServerInitAt(&server, 0x7F000001, 0, CGV_NET_SERVER_SEND_PERIOD);
    uint16_t port = cgvNetAddressPort(&server.transport.local);
    // One game announced by hand, as the game does: the host acknowledges the server's
    // challenge and announces again.
    Raw host;
    cgvNetUdpOpen(&host.t, 0x7F000001, 0);
    std::vector<uint8_t> a = announce(12);
    int error = 0;
    host.t.send(&host.t, &server.transport.local, a.data(), a.size(), &error);
    for (int i = 0; i < 300 && !host.has("AnnounceOK"); i++) {
        cgvNetServerRunIPv4(&server);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        host.drain();
    }
    std::vector<CGVNetMessage *> challenge = host.messages("AnnounceOK");
    ASSERT_EQ(challenge.size(), 1u);
    std::vector<uint8_t> again = ack({cgvNetMessageWord(challenge[0])});
    freeAll(challenge);
    again.insert(again.end(), a.begin(), a.end());
    host.t.send(&host.t, &server.transport.local, again.data(), again.size(), &error);
    CGVNetLobby lobby{};
    cgvNetLobbyInit(&lobby);
    // The join menu's refresh, with the port of the options.
    int32_t savedPort = cgvOptions.serverPort;
    cgvOptions.serverPort = port;
    cgvNetLobbyRefreshFromOptions(&lobby);
    cgvOptions.serverPort = savedPort;
    for (int i = 0; i < 300 && (lobby.countdown || i == 0); i++) {
        cgvNetServerRunIPv4(&server);
        cgvNetLobbyStep(&lobby);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(lobby.error, uint32_t(CGV_NET_LOBBY_ERR_OK));
    EXPECT_EQ(cgvNetLobbyGameCount(&lobby), 1u);
    cgvNetLobbyDispose(&lobby);
    cgvNetServerUninit(&server);
}

}  // namespace
