// The lobby and relay server under load: a server in a child process on 127.0.0.1, paced
// at 60 passes a second as the program runs it, and in this process many hosts that
// announce their games and play alone, guests that join some of them through the relay,
// and lobby clients that fetch the game list over and over, for a bounded time. Prints the
// passes per second the server kept and could keep (passes over the time they took), the
// datagrams per second it received and sent, and its peak memory.
//
//   cgv_bench_lobby [--hosts N] [--guests N] [--listers N] [--seconds S]
//   defaults: 200 hosts, 50 guests, 100 listers, 20 seconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "src/CGVNet.h"
#include "src/CGVNetLobby.h"
#include "src/CGVNetMessage.h"
#include "src/CGVNetServer.h"
#include "src/Main.h"

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Figures {
    uint64_t passes, received, sent, games, connections;
    double seconds, busy;
    long peakKiB;
};

// The child: the server until the time is up; its figures go back through the pipe.
[[noreturn]] void serve(int portPipe, int figuresPipe, double seconds) {
    // The clients' output is the parent's; the server's log would drown it.
    if (!std::freopen("/dev/null", "w", stdout)) _exit(2);
    exceptionInit();
    static CGVNetServer server;
    cgvNetServerInitAt(&server, 0x7F000001, 0, CGV_NET_SERVER_SEND_PERIOD);
    uint16_t port = cgvNetAddressPort(&server.transport.local);
    if (write(portPipe, &port, sizeof port) != sizeof port) _exit(3);
    double start = now(), busy = 0, next = start;
    uint64_t passes = 0;
    while (now() - start < seconds) {
        double t0 = now();
        cgvNetServerRunIPv4(&server);
        busy += now() - t0;
        passes++;
        next += 1.0 / 60;
        double ahead = next - now();
        if (ahead > 0) cgvNetServerWait(&server, ahead);  // reading the socket, as the program waits
        else if (ahead < -0.5) next = now();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    Figures f{passes, server.received, server.sent, server.games.count, server.connections.count,
              now() - start, busy, usage.ru_maxrss};
    if (write(figuresPipe, &f, sizeof f) != sizeof f) _exit(4);
    _exit(0);
}

// A peer of the load: a session with the smallest world.
struct Client {
    CGVNet net{};
    uint64_t loops = 0;
    Client() {
        net.env.context = this;
        net.env.loopCount = [](void *c) { return static_cast<Client *>(c)->loops; };
        cgvNetInit(&net);
    }
    ~Client() { cgvNetDispose(&net); }
    void step() {
        loops++;
        if (!net.step) return;
        TRY
            net.step(&net);
        CATCH(EX_SESSION_ENDED)
            cgvNetResetOffline(&net);
        END_TRY
    }
};

uint32_t option(int argc, char **argv, const char *name, uint32_t fallback) {
    for (int i = 1; i + 1 < argc; i++)
        if (!std::strcmp(argv[i], name)) return uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
    return fallback;
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t hosts = option(argc, argv, "--hosts", 200), guests = option(argc, argv, "--guests", 50);
    uint32_t listers = option(argc, argv, "--listers", 100), seconds = option(argc, argv, "--seconds", 20);
    if (guests > hosts) guests = hosts;
    exceptionInit();
    disposableInitL(__func__, "bench", __LINE__, &mainDisp, nullptr);
    cgvNetMessageTablesInit(&mainDisp);

    int portPipe[2], figuresPipe[2];
    if (pipe(portPipe) || pipe(figuresPipe)) return 1;
    // The server runs a little longer than the load, so that it sees all of it.
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) serve(portPipe[1], figuresPipe[1], seconds + 3.0);
    uint16_t port = 0;
    if (read(portPipe[0], &port, sizeof port) != sizeof port) return 1;
    CGVNetAddress server = cgvNetAddressIPv4(0x7F000001, port);

    // Quiet clients: their sessions print a line for everything they do.
    std::fflush(stdout);
    int saved = dup(1);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;

    std::vector<std::unique_ptr<Client>> peers;
    for (uint32_t i = 0; i < hosts; i++) {
        peers.push_back(std::make_unique<Client>());
        CGVNetTransport t{};
        cgvNetUdpOpen(&t, 0x7F000001, 0);
        cgvNetHostOn(&peers.back()->net, &t, 12, 2, 1);
        cgvNetAnnounceOn(&peers.back()->net, &server, char('A' + i % 26), char('A' + i / 26 % 26));
    }
    std::vector<CGVNetLobby> lobbies(listers);
    for (CGVNetLobby &l : lobbies) cgvNetLobbyInit(&l);
    uint64_t lists = 0, listed = 0;
    uint32_t joined = 0;
    double start = now(), next = start;
    uint64_t frames = 0;
    while (now() - start < seconds) {
        for (auto &p : peers) p->step();
        // Once the hosts have their words, guests join the first of them through the relay.
        if (joined < guests && frames > 120) {
            uint32_t word = peers[joined]->net.gameID;
            if (word) {
                peers.push_back(std::make_unique<Client>());
                CGVNetTransport t{};
                cgvNetUdpOpen(&t, 0x7F000001, 0);
                cgvNetJoinOn(&peers.back()->net, &t, &server, word, 0);
            }
            joined++;
        }
        for (uint32_t i = 0; i < listers; i++) {
            CGVNetLobby &l = lobbies[i];
            if (l.countdown == 0 && (frames + i) % 30 == 0) {
                if (l.listSize && l.error == CGV_NET_LOBBY_ERR_OK) {
                    lists++;
                    listed += cgvNetLobbyGameCount(&l);
                    l.listSize = 0;
                }
                cgvNetLobbyRefresh(&l, "127.0.0.1", port);
            }
            cgvNetLobbyStep(&l);
        }
        frames++;
        next += 1.0 / 60;
        double ahead = next - now();
        if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
        else if (ahead < -0.5) next = now();
    }
    uint32_t inGame = 0;
    for (size_t i = hosts; i < peers.size(); i++) inGame += peers[i]->net.mode == CGV_NET_GUEST && !peers[i]->net.awaitingSync;
    double clientSeconds = now() - start;
    peers.clear();
    for (CGVNetLobby &l : lobbies) cgvNetLobbyDispose(&l);

    Figures f{};
    bool got = read(figuresPipe[0], &f, sizeof f) == sizeof f;
    int status = 0;
    waitpid(child, &status, 0);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (!got) {
        std::printf("the server gave no figures (status %d)\n", status);
        return 1;
    }
    std::printf("load: %u hosts, %u guests through the relay (%u in their games), %u lobby clients, %u s "
                "(client loop %.1f frames/s)\n",
                hosts, guests, inGame, listers, seconds, double(frames) / clientSeconds);
    std::printf("game lists received: %llu, %.1f games each\n", static_cast<unsigned long long>(lists),
                lists ? double(listed) / double(lists) : 0.0);
    std::printf("server passes: %.1f per second kept, %.0f per second possible (%.3f ms a pass)\n",
                double(f.passes) / f.seconds, f.busy > 0 ? double(f.passes) / f.busy : 0.0,
                f.passes ? 1000.0 * f.busy / double(f.passes) : 0.0);
    std::printf("server datagrams: %.0f received and %.0f sent per second\n", double(f.received) / f.seconds,
                double(f.sent) / f.seconds);
    std::printf("server at the end: %llu games, %llu connections; peak memory %.1f MiB\n",
                static_cast<unsigned long long>(f.games), static_cast<unsigned long long>(f.connections),
                double(f.peakKiB) / 1024.0);
    dispose(&mainDisp);
    return 0;
}
