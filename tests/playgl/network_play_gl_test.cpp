// Network play by hand at 1280 x 800, against a lobby and relay server run beside the
// program on 127.0.0.1 and joiners of the test's own: the host's Network window, whose Kick
// frees the slot of a player still joining through the relay (alive, or gone), and of one
// joining directly; a joiner that goes away while its game state is on its way, which frees
// its slot by itself within seconds, said once; the announcement box after the lobby server
// restarts, when the game announces itself again; and the Internet page, where a game listed
// with "No passcode set" is joined without a passcode asked for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/CGVNet.h"
#include "src/CGVNetServer.h"
#include "src/Scene.h"
#include "src/gui/Button.h"
#include "src/tool/SystemTools.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"
#include "tests/net/ServerKit.h"
#include "tests/shellgl/ShellKit.h"

namespace {

using nettest::Raw;

const uint32_t LOOPBACK = 0x7F000001;

// The program, a lobby server beside it on 127.0.0.1 that runs a pass before each of the
// program's frames, and raw endpoints of the test's own.
class NetworkByHand : public ::testing::Test {
  protected:
    hands::Program game;
    CGVNetServer server{};
    bool serving = false;
    uint16_t serverPort = 0, hostPort = 0;
    std::vector<std::unique_ptr<Raw>> raws;

    void SetUp() override {
        if (const char *why = hands::Program::unavailable()) GTEST_SKIP() << why;
        serverPort = shellkit::freeUdpPort();
        hostPort = shellkit::freeUdpPort();
        ASSERT_NE(serverPort, 0);
        ASSERT_NE(hostPort, 0);
        game.start(1280, 800,
                   "internetServer = \"127.0.0.1\"\nserverPort = " + std::to_string(serverPort) +
                       "\nhostPort = " + std::to_string(hostPort) + "\nhostAnnounce = false\n");
        // The message tables are the program's, built at its start.
        startServer();
        hands::besideEachFrame = [this] {
            if (serving) cgvNetServerRunIPv4(&server);
            for (auto &r : raws) r->drain();
        };
    }
    void TearDown() override {
        hands::besideEachFrame = nullptr;
        raws.clear();
        stopServer();
        game.stop();
    }
    void startServer() {
        cgvNetServerInitAt(&server, LOOPBACK, serverPort, CGV_NET_SERVER_SEND_PERIOD);
        serving = true;
    }
    void stopServer() {
        if (serving) cgvNetServerUninit(&server);
        serving = false;
    }
    Raw &raw() {
        raws.push_back(std::make_unique<Raw>());
        cgvNetUdpOpen(&raws.back()->t, LOOPBACK, 0);
        return *raws.back();
    }
    // A raw endpoint's program ends: it sends and receives nothing more.
    void end(Raw &r) {
        for (auto it = raws.begin(); it != raws.end(); ++it)
            if (it->get() == &r) {
                raws.erase(it);
                return;
            }
    }
    void send(Raw &r, const std::vector<uint8_t> &bytes, uint16_t port) {
        CGVNetAddress to = cgvNetAddressIPv4(LOOPBACK, port);
        int error = 0;
        r.t.send(&r.t, &to, bytes.data(), bytes.size(), &error);
    }
    void toServer(Raw &r, const std::vector<uint8_t> &bytes) { send(r, bytes, serverPort); }
    uint32_t cookie(const Raw &r) {
        return cgvNetServerCookie(&server, &r.t.local, server.passes / CGV_NET_SERVER_COOKIE_PERIOD);
    }
    // A joiner through the relay: its request with the cookie of its address.
    Raw &joinThrough(uint32_t word, uint32_t seq) {
        Raw &j = raw();
        toServer(j, nettest::join(cookie(j), word, seq));
        return j;
    }

    CGVNet *net() { return &cgvScene->net; }
    CGVNetPlayer *player(uint32_t slot) { return cgvNetPlayerAt(net(), slot); }
    BoolButton *announceBox() { return reinterpret_cast<BoolButton *>(hands::named("AnnounceBox")); }
    // Frames until the host's lockstep has moved on by some frames (it waits for a joiner).
    bool gameGoesOn() {
        uint64_t frame = net()->frame;
        return hands::waitUntil([&] { return net()->frame > frame + 30; }, 300) >= 0;
    }
};

TEST_F(NetworkByHand, KickFreesEveryRowAJoinerLostMidTransferLeavesByItselfAndTheGameIsAnnouncedAgain) {
    ASSERT_NO_FATAL_FAILURE(playkit::startGame(7));
    ASSERT_GE(hands::waitUntil([] { return hands::inGame(); }, 600), 0);
    hands::clickNamed("NetworkButton");
    hands::clickText("Host Game");
    ASSERT_EQ(net()->mode, uint32_t(CGV_NET_HOST));
    EXPECT_FALSE(announceBox()->variable[0]);
    hands::clickNamed("AnnounceBox");
    ASSERT_GE(hands::waitUntil([&] { return net()->gameID != 0; }, 600), 0);
    uint32_t word = net()->gameID;
    EXPECT_TRUE(announceBox()->variable[0]);
    EXPECT_NE(hands::textOf(hands::withText((std::string("ID: ") + cgvNetGameName(word)).c_str())), "");

    // A player joining through the relay, kicked before its game state has reached it.
    Raw &alive = joinThrough(word, 1);
    ASSERT_GE(hands::waitUntil([&] { return player(1) != nullptr; }, 600), 0);
    ASSERT_NE(hands::named("Kick1"), nullptr);
    hands::clickNamed("Kick1");
    EXPECT_GE(hands::waitUntil([&] { return player(1) == nullptr; }, 120), 0) << "the kick of a joiner";
    EXPECT_EQ(hands::named("Kick1"), nullptr);
    EXPECT_TRUE(gameGoesOn());
    EXPECT_TRUE(alive.has("Drop")) << "the kicked joiner hears of it";
    end(alive);

    // One that goes away while its game state is on its way: its red row's Kick frees it.
    Raw &lost = joinThrough(word, 2);
    ASSERT_GE(hands::waitUntil([&] { return lost.count("SynG") > 5; }, 600), 0);
    end(lost);
    hands::wait(120);
    ASSERT_NE(player(1), nullptr);
    hands::clickNamed("Kick1");
    EXPECT_GE(hands::waitUntil([&] { return player(1) == nullptr; }, 120), 0) << "the kick of a lost joiner";
    EXPECT_TRUE(gameGoesOn());

    // One that goes away unkicked: gone within seconds, and the host says so once.
    testing::internal::CaptureStdout();
    Raw &gone = joinThrough(word, 3);
    ASSERT_GE(hands::waitUntil([&] { return gone.count("SynG") > 5; }, 600), 0);
    end(gone);
    int took = hands::waitUntil([&] { return player(1) == nullptr; }, CGV_NET_JOIN_SILENCE + 240);
    bool goesOn = gameGoesOn();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(took, 0) << "a lost joiner";
    EXPECT_TRUE(goesOn);
    EXPECT_NE(out.find("Player 1 disconnected"), std::string::npos) << out;
    EXPECT_EQ(out.find("Player 1 disconnected"), out.rfind("Player 1 disconnected")) << "said once";
    EXPECT_EQ(out.find("Kicking p2p player"), std::string::npos);

    // A player joining directly: its row's Kick drops it as well.
    Raw &direct = raw();
    send(direct, nettest::join(0, 0, 1), hostPort);
    ASSERT_GE(hands::waitUntil([&] { return direct.has("JoinErr"); }, 120), 0);
    std::vector<CGVNetMessage *> challenge = direct.messages("JoinErr");
    uint32_t hostCookie = reinterpret_cast<NetJoinErr *>(challenge[0]->payload)->joinerID;
    nettest::freeAll(challenge);
    send(direct, nettest::join(hostCookie, 0, 2), hostPort);
    ASSERT_GE(hands::waitUntil([&] { return player(1) != nullptr; }, 120), 0);
    EXPECT_EQ(cgvNetRoleText(net(), 1), std::string("Local Guest"));
    hands::clickNamed("Kick1");
    EXPECT_GE(hands::waitUntil([&] { return player(1) == nullptr; }, 120), 0) << "the kick of a direct joiner";
    EXPECT_TRUE(gameGoesOn());
    end(direct);

    // The lobby server restarts and forgets the game. Once the host has heard nothing of it
    // for its time-out, the game announces itself again, and the box shows it announced,
    // which it is once the server answers.
    stopServer();
    startServer();
    int again = hands::waitUntil([&] { return net()->gameID != 0 && server.games.count == 1; }, CGV_NET_TIMEOUT + 600);
    ASSERT_GE(again, 0) << "announced again";
    EXPECT_GT(again, int(CGV_NET_TIMEOUT) - 60);
    hands::wait(2);
    EXPECT_TRUE(announceBox()->variable[0]);
    EXPECT_FALSE(vsGet(announceBox()->enabled));  // announced: nothing to tick
    EXPECT_NE(hands::withText((std::string("ID: ") + cgvNetGameName(net()->gameID)).c_str()), nullptr);
}

// The Internet page lists a game without a passcode and one with: Join asks for a passcode
// only for the second.
TEST_F(NetworkByHand, AGameListedWithNoPasscodeSetIsJoinedWithoutOneAskedFor) {
    // Two hosts of the test's own announce as a game does: the first announcement gets the
    // challenge, acknowledged, and the repeat makes the game; its answer is acknowledged too.
    auto acknowledgeAnswers = [&](Raw &host) {
        std::vector<CGVNetMessage *> ok = host.messages("AnnounceOK");
        std::vector<uint32_t> words;
        for (CGVNetMessage *m : ok) words.push_back(cgvNetMessageWord(m));
        nettest::freeAll(ok);
        toServer(host, nettest::ack(words));
    };
    uint32_t words[2] = {};
    for (int k = 0; k < 2; k++) {
        Raw &host = raw();
        uint32_t id = 100 + uint32_t(k);
        std::vector<uint8_t> a = nettest::announce(id, CGV_NET_VERSION, 'N', char('O' + k), 0, k == 1);
        toServer(host, a);
        ASSERT_GE(hands::waitUntil([&] { return host.has("AnnounceOK"); }, 60), 0);
        acknowledgeAnswers(host);
        toServer(host, a);
        ASSERT_GE(hands::waitUntil([&] { return (words[k] = nettest::Lobby::answerTo(host, id)) != 0; }, 60), 0);
        acknowledgeAnswers(host);
    }
    ASSERT_EQ(words[0] >> 31, 0u);
    ASSERT_EQ(words[1] >> 31, 1u);
    Raw &free = *raws[0];
    hands::clickText("Join Game");
    hands::clickText("Internet Server");
    std::string freeName = cgvNetGameName(words[0]), lockedName = cgvNetGameName(words[1]);
    ASSERT_GE(hands::waitUntil([&] { return hands::withText(lockedName.c_str()) != nullptr; }, 600), 0);
    EXPECT_NE(hands::withText("No passcode set"), nullptr);
    EXPECT_NE(hands::withText("Passcode required"), nullptr);

    hands::clickText(freeName.c_str());
    hands::clickNamed("Join");
    EXPECT_EQ(hands::named("PasscodeDialog"), nullptr);
    EXPECT_EQ(hands::textOf(hands::named("Join")), "Cancel (Waiting for reply)");
    EXPECT_GE(hands::waitUntil([&] { return free.has("Join"); }, 120), 0) << "the request reaches the host";
    hands::clickNamed("Join");  // cancels
    EXPECT_EQ(hands::textOf(hands::named("Join")), "Join");

    hands::clickText(lockedName.c_str());
    hands::clickNamed("Join");
    EXPECT_NE(hands::named("PasscodeDialog"), nullptr);
}

}  // namespace
