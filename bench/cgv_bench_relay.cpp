// The relay under load: for each game count of a list, a server in a child process on
// 127.0.0.1 (pinned to one core with --cpu), paced at 60 passes a second as the program runs
// it, and games of a host and three players who join through the relay. Every player sends
// the messages of a lockstep game at the real rates: one action a frame (60 a second), a
// datagram every third frame with its acknowledgements and new actions, and the repeats of
// the actions nobody acknowledged, backing off as the game's session does while nothing is
// acknowledged and at most a few datagrams of repeats a round. The players speak the wire protocol themselves (the
// host answers a join with the smallest game state), so that thousands of them fit in a
// few threads of this process. A host repeats its announcement and a player its join request as
// the game's session repeats an unacknowledged message (a host every nine rounds of three
// frames, a joiner every three frames, both backing off up to eightfold while nothing is
// acknowledged); a player whose announcement or join the server refuses asks no more, and one
// that hears nothing from the server for 900 frames (a host: whose announcement is not
// answered within them) gives up, as the game does. For each game count it prints the
// players, those who joined and those refused or given up, the messages the relay delivered
// per second, the loss (messages of the window that never reached one of the other players of
// their game who play), the p50 and p99 relay latency (from the datagram that first carried a
// message to its arrival at a recipient) and the server's share of its core.
//
// CGV_BENCH_TRACE=1 has the server print its admission's measures twice a second.
//
// With --arriving N the games are offered over time instead, by two clients that bring N / 2
// games each at 25 games a second: the measured window runs from the first arrival to
// --seconds after the last, and counts the games the server took.
//
// With --noise R,R,... it measures the lobby under a flood first: for each rate, two threads
// send the server R forged datagrams a second in all from ever new addresses of the loopback
// net (keep-alives, acknowledgements, cursors and actions of no game), while for --seconds a
// host arrives every 100 ms and announces its game and a lobby client every 50 ms and asks
// for the list. It prints the rate the senders reached, the hosts answered at their first
// announcement and at their second, those listed by their second (the challenge answered at
// the first, the game word at the repeat that proves the host's address) and the games listed,
// the lists got, the announcements and requests that went
// unanswered, the latencies of the answers, the server's share of its core and what its log
// says of the admitted games.
//
//   cgv_bench_relay [--games 50,100,200,500] [--arriving N] [--noise R,R,...] [--seconds S] [--cpu N]
//                   [--threads N]
//   defaults: 25,100,250,500 games, 10 s each, the server on cpu 1, 3 client threads (per
//   client with --arriving)
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "src/CGVNet.h"
#include "src/CGVNetMessage.h"
#include "src/CGVNetServer.h"
#include "src/Main.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

void sleepUntil(int64_t ns) {
    int64_t ahead = ns - nowNs();
    if (ahead > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ahead));
}

// ---------------------------------------------------------------- the server child

struct ServerFigures {
    uint64_t passes;
    double wall, cpu;  // of the measured window
    uint64_t received, sent, withheld, connections, games;
    uint64_t firstSends, resends, backlogPasses, timedOut, strainedPasses, shed, refused;
    uint64_t strangers;  // datagrams from unknown addresses that opened nothing
    double receiveSeconds, sendSeconds;
    uint32_t busy, full, strain;  // the admission's measures at the window's end, and the passes losing datagrams
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Runs the server until the parent closes the control pipe; the byte 'm' marks the start of
// the measured window, the byte 'e' its end. The server's log goes to logFd (its output and
// its error stream, written out every pass as the program does), or nowhere with -1.
[[noreturn]] void serve(int portPipe, int controlPipe, int figuresPipe, int cpu, int logFd) {
    FILE *trace = std::getenv("CGV_BENCH_TRACE") ? fdopen(dup(2), "w") : nullptr;
    if (logFd >= 0) {
        if (dup2(logFd, 1) < 0 || dup2(logFd, 2) < 0) _exit(2);
    } else if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) {
        _exit(2);
    }
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    fcntl(controlPipe, F_SETFL, fcntl(controlPipe, F_GETFL) | O_NONBLOCK);
    exceptionInit();
    static CGVNetServer server;
    cgvNetServerInitAt(&server, 0x7F000001, 0, CGV_NET_SERVER_SEND_PERIOD);
    uint16_t port = cgvNetAddressPort(&server.transport.local);
    if (write(portPipe, &port, sizeof port) != sizeof port) _exit(3);
    ServerFigures f{};
    double markWall = 0, markCpu = 0;
    uint64_t markPasses = 0;
    int64_t next = nowNs();
    for (;;) {
        char c;
        ssize_t r = read(controlPipe, &c, 1);
        if (r == 0) break;
        if (r == 1 && c == 'm') {
            markWall = double(nowNs()) * 1e-9;
            markCpu = cpuSeconds();
            markPasses = server.passes;
            f.received = server.received;
            f.sent = server.sent;
            f.withheld = server.withheld;
            f.firstSends = server.firstSends;
            f.resends = server.resends;
            f.backlogPasses = server.backlogPasses;
            f.timedOut = server.timedOut;
            f.strainedPasses = server.strainedPasses;
            f.shed = server.shed;
            f.refused = server.refused;
            f.strangers = server.strangers;
            f.receiveSeconds = server.receiveSeconds;
            f.sendSeconds = server.sendSeconds;
        } else if (r == 1 && c == 'e') {
            f.wall = double(nowNs()) * 1e-9 - markWall;
            f.cpu = cpuSeconds() - markCpu;
            f.passes = server.passes - markPasses;
            f.received = server.received - f.received;
            f.sent = server.sent - f.sent;
            f.withheld = server.withheld - f.withheld;
            f.firstSends = server.firstSends - f.firstSends;
            f.resends = server.resends - f.resends;
            f.backlogPasses = server.backlogPasses - f.backlogPasses;
            f.timedOut = server.timedOut - f.timedOut;
            f.strainedPasses = server.strainedPasses - f.strainedPasses;
            f.shed = server.shed - f.shed;
            f.refused = server.refused - f.refused;
            f.strangers = server.strangers - f.strangers;
            f.receiveSeconds = server.receiveSeconds - f.receiveSeconds;
            f.sendSeconds = server.sendSeconds - f.sendSeconds;
            f.connections = server.connections.count;
            f.games = server.games.count;
            f.busy = server.busy;
            f.full = server.full;
            f.strain = server.strain;
        }
        cgvNetServerRunIPv4(&server);
        if (logFd >= 0) std::fflush(stdout);
        if (trace && server.passes % 30 == 0) {
            // Twice a second: the admission's measures, what the server holds and has done.
            std::fprintf(trace,
                         "pass %6llu: work %3u%% (%3u%% with strangers' datagrams), passes losing %3u%%, %5u "
                         "connections, %5u games, %7llu kept waiting, %9llu received, %9llu sent, %6.2f s processor "
                         "time\n",
                         static_cast<unsigned long long>(server.passes),
                         unsigned(uint64_t(server.busy) * 100 / CGV_NET_SERVER_STRAIN_ONE),
                         unsigned(uint64_t(server.full) * 100 / CGV_NET_SERVER_STRAIN_ONE),
                         unsigned(uint64_t(server.strain) * 100 / CGV_NET_SERVER_STRAIN_ONE), server.connections.count,
                         server.games.count, static_cast<unsigned long long>(server.refused),
                         static_cast<unsigned long long>(server.received), static_cast<unsigned long long>(server.sent),
                         cpuSeconds());
            std::fflush(trace);
        }
        // Paced as the program paces it: the wait for the next pass reads the socket.
        next += 1000000000 / 60;
        if (next < nowNs() - 500000000) next = nowNs();
        int64_t ahead = next - nowNs();
        if (ahead > 0) cgvNetServerWait(&server, double(ahead) * 1e-9);
    }
    if (write(figuresPipe, &f, sizeof f) != sizeof f) _exit(4);
    cgvNetServerUninit(&server);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// ---------------------------------------------------------------- the players

// The bytes of one record.
struct Writer {
    uint8_t *b;
    size_t n = 0;
    void u8(uint32_t v) { b[n++] = uint8_t(v); }
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    void u32(uint32_t v) { u16(v), u16(v >> 16); }
    void u64(uint64_t v) { u32(uint32_t(v)), u32(uint32_t(v >> 32)); }
    void name(const char *s) {
        size_t k = std::strlen(s);
        u8(uint32_t(k));
        std::memcpy(b + n, s, k);
        n += k;
    }
    void head(const char *wire, uint32_t seq, uint32_t slot, uint32_t sync, uint32_t delta) {
        name(wire);
        u32((seq & 0xFFFFFF) | slot << 24 | sync << 31);
        u8(delta);
    }
};

struct Reader {
    const uint8_t *b;
    size_t n, at = 0;
    bool ok = true;
    uint32_t u8() {
        if (at >= n) return ok = false, 0;
        return b[at++];
    }
    uint32_t u16() { return u8() | u8() << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    uint64_t u64() { return u32() | uint64_t(u32()) << 32; }
};

// An action in flight: its word, its stamp and when it is due again.
struct Pending {
    uint32_t seq;
    uint64_t stamp;  // ns of the datagram that first carried it (0: not sent yet)
    uint32_t dueFrame;
};

struct Player;

struct Game {
    Player *players[4];
    int64_t arrives = 0;  // ns: when its host and players start asking
    uint32_t word = 0;
    uint32_t randomID = 0;  // its host's announcement
    uint32_t nextSlot = 1;
    uint32_t playing = 0;  // its players who play (the recipients of each one's actions, and one)
};

struct Player {
    int fd = -1;
    Game *game = nullptr;
    uint32_t role = 0;       // 0 host, 1-3 joiners
    uint32_t slot = 127;
    bool playing = false;
    bool announced = false;  // host: confirmed; joiner: game state received
    bool refused = false;    // the server refused its announcement or join: it asks no more
    uint32_t syncCounter = 1;
    uint32_t seq = 0;        // next action sequence number
    uint32_t joinCookie = 0;
    // Asking as the game's session repeats its announcement or join request: the rounds its
    // request waits before it goes again (0: not sent yet), rounds with repeats since the
    // server last answered, the rounds still held, and the frames of its first request and of
    // the last datagram it heard (a silence of 900 frames ends the asking).
    uint32_t askCountdown = 0, askUnanswered = 0, askHold = 0;
    uint32_t firstAsk = 0, lastHeard = 0;
    uint32_t askSeq = 0;  // the request's sequence number: a repeat is the same message
    bool asking = false;
    // Resend back-off as in the game's session: rounds with repeats since the server last
    // acknowledged an action, the frame before which no repeat goes, and where the next
    // round's repeats begin.
    uint32_t unanswered = 0, holdUntil = 0;
    size_t resendFrom = 0;
    std::vector<Pending> flight;
    std::vector<uint32_t> acks;
    struct SynN {
        uint32_t key, slot, seq;
    };
    std::vector<SynN> synN;  // host: game states the server has not acknowledged yet
    // What reached this player: per sender slot, sequence numbers seen.
    std::unordered_map<uint32_t, std::vector<uint8_t>> seen;
};

struct Counters {
    uint64_t sent = 0, delivered = 0;
    uint64_t expected = 0;  // deliveries of what was sent: one per other player of the game who plays
    std::vector<float> latencyMs;
    // Whether the client thread kept its pace in the window: frames started more than a
    // frame late, and the worst lateness.
    uint64_t frames = 0, lateFrames = 0;
    double worstLateMs = 0;
};

// The game's session gives up on a server it has not heard from for so many frames.
const uint32_t SILENCE_FRAMES = 900;

struct Load {
    CGVNetAddress server;
    std::vector<Game> games;
    std::vector<Player> players;
    std::atomic<int> phase{0};  // 0 joining, 1 measuring, 2 draining, 3 done
    std::atomic<uint32_t> ready{0};
    std::atomic<uint32_t> refused{0};  // players refused by the server
};

thread_local Counters *counters;

void sendBytes(Load &l, Player &p, const uint8_t *b, size_t n) {
    sendto(p.fd, b, n, 0, reinterpret_cast<const sockaddr *>(l.server.storage), sizeof(sockaddr_in));
}

void sendAck(Load &l, Player &p, uint32_t word) {
    uint8_t b[16];
    Writer w{b};
    w.name("Ack");
    w.u8(1);
    w.u32(word);
    sendBytes(l, p, b, w.n);
}

void sendAnnounce(Load &l, Player &p, uint32_t index) {
    uint8_t b[64];
    Writer w{b};
    w.head("Announce", p.askSeq, 0, 1, 127);
    w.u16(CGV_NET_VERSION);
    p.game->randomID = 0xB0000000u + index;
    w.u32(p.game->randomID);
    w.u32(0);
    w.u8(2);
    w.u8('A' + index % 26);
    w.u8('A' + index / 26 % 26);
    w.u8(0);
    sendBytes(l, p, b, w.n);
}

void sendJoin(Load &l, Player &p) {
    uint8_t b[64];
    Writer w{b};
    w.head("Join", p.askSeq, 127, 1, 0);
    w.u32(p.joinCookie);
    w.u32(p.game->word);
    w.u32(0);
    sendBytes(l, p, b, w.n);
}

uint32_t sendSynN(Load &l, Player &p, uint32_t key, uint32_t slot) {
    uint8_t b[CGV_NET_DATAGRAM];
    Writer w{b};
    uint32_t seq = p.syncCounter++ & 0xFFFFFF;
    w.head("SynN", seq, 0, 1, slot);
    w.u32(key);
    w.u16(1);
    w.u16(CGV_NET_VERSION);
    w.u8(10), w.u8(2), w.u8(2);
    for (uint32_t i = 0; i < CGV_NET_SLOTS * 3; i++) w.u8(0);
    sendBytes(l, p, b, w.n);
    return seq;
}

void deliver(Player &p, uint32_t word, uint64_t stamp, int64_t at) {
    uint32_t from = (word >> 24) & 0x7F, seq = word & 0xFFFFFF;
    p.acks.push_back(word);
    std::vector<uint8_t> &s = p.seen[from];
    if (seq >= s.size()) s.resize(seq + 1024, 0);
    if (s[seq]) return;
    s[seq] = 1;
    if (stamp) {
        counters->delivered++;
        counters->latencyMs.push_back(float(double(at - int64_t(stamp)) * 1e-6));
    }
}

void receive(Load &l, Player &p, const uint8_t *b, size_t n, uint32_t frame, int64_t at) {
    p.lastHeard = frame;
    Reader r{b, n};
    while (r.ok && r.at < n) {
        uint32_t k = r.u8();
        if (k == 0 || r.at + k > n) return;
        std::string name(reinterpret_cast<const char *>(b + r.at), k);
        r.at += k;
        if (name == "Ack") {
            uint32_t count = r.u8();
            for (uint32_t i = 0; i < count && r.ok; i++) {
                uint32_t word = r.u32();
                if (word >> 31) {
                    if (p.role == 0)
                        p.synN.erase(std::remove_if(p.synN.begin(), p.synN.end(),
                                                    [&](auto &x) { return x.seq == (word & 0xFFFFFF); }),
                                     p.synN.end());
                    continue;
                }
                uint32_t seq = word & 0xFFFFFF;
                for (size_t j = 0; j < p.flight.size(); j++)
                    if (p.flight[j].seq == seq) {
                        p.flight.erase(p.flight.begin() + long(j));
                        p.unanswered = p.holdUntil = 0;
                        break;
                    }
            }
            continue;
        }
        if (name == "Cur") {
            r.at += 12;
            continue;
        }
        uint32_t word = r.u32();
        r.u8();  // frame delta
        uint32_t delta = b[r.at - 1];
        if (name == "SynChk") {
            r.u8();
            uint64_t stamp = r.u64();
            if (r.ok && p.playing) deliver(p, word, stamp, at);
            continue;
        }
        if (name == "Stp") {
            if (p.playing) p.acks.push_back(word);
            continue;
        }
        if (name == "AnnounceOK") {
            // The server's challenge answers no announcement of ours: acknowledged only, as
            // the game does, it proves the host's address.
            uint32_t randomID = r.u32();
            uint32_t gameID = r.u32();
            if (r.ok && randomID == p.game->randomID && !p.announced && !p.refused) {
                p.announced = p.playing = true;
                p.slot = 0;
                p.game->word = gameID;
                p.game->playing++;
                l.ready++;
            }
            sendAck(l, p, word);
            continue;
        }
        if (name == "JoinErr") {
            uint32_t id = r.u32();
            uint32_t result = r.u8();
            if (result == 0 && p.joinCookie == 0) {
                p.joinCookie = id;
                p.askCountdown = 0;  // the request again, with the cookie, in the next round
            } else if (result != 0 && r.ok && !p.playing && !p.refused) {
                // A refusal ends the asking, as it does for a player; the players of a
                // host refused have no game to join.
                for (Player *q : p.game->players)
                    if (q == &p || (p.role == 0 && !q->playing && !q->refused)) {
                        q->refused = true;
                        l.refused++;
                    }
            }
            continue;
        }
        if (name == "Join") {
            uint32_t key = r.u32();
            r.u32(), r.u32();
            sendAck(l, p, word);
            if (!r.ok || p.role != 0) continue;
            bool known = false;
            for (auto &x : p.synN) known |= x.key == key;
            if (known || p.game->nextSlot > 3) continue;
            uint32_t slot = p.game->nextSlot++;
            p.synN.push_back({key, slot, sendSynN(l, p, key, slot)});
            continue;
        }
        if (name == "SynN") {
            sendAck(l, p, word);
            if (!p.announced && !p.refused) {
                p.announced = p.playing = true;
                p.slot = delta;
                p.game->playing++;
                l.ready++;
            }
            return;
        }
        if (name == "Drop") {
            r.u8(), r.u32();
            sendAck(l, p, word);
            continue;
        }
        return;  // anything else: the rest of the datagram is of no use here
    }
}

// A host or player that does not play yet asks as the game's session does: a host's round
// every third frame with a resend delay of 2, a joiner's every frame with none (it has no
// session parameters yet); a request goes again every 3 (resendDelay + 1) rounds, and once
// repeats have gone unanswered for more than one round the next ones wait 2^k (resendDelay +
// 1) rounds, k up to 3.
void ask(Load &l, Player &p, uint32_t index, uint32_t frameNo) {
    if (p.refused) return;
    if (p.role != 0 && !p.game->word) return;  // no game to join (yet)
    if (!p.asking) {
        p.asking = true;
        p.firstAsk = p.lastHeard = frameNo;
    }
    bool silent = p.role == 0 ? frameNo - p.firstAsk > SILENCE_FRAMES : frameNo - p.lastHeard > SILENCE_FRAMES;
    if (silent) {
        p.refused = true;
        l.refused++;
        if (p.role == 0)
            for (Player *q : p.game->players)
                if (q != &p && !q->playing && !q->refused) {
                    q->refused = true;
                    l.refused++;
                }
        return;
    }
    uint32_t resendDelay = p.role == 0 ? 2 : 0;
    if (p.role == 0 && (frameNo + index) % 3 != 0) return;
    bool held = p.askHold > 0;
    if (held) p.askHold--;
    bool send = false, resent = false;
    if (p.askCountdown > 1) {
        p.askCountdown--;
    } else if (p.askCountdown == 0) {
        send = true;
    } else if (!held) {
        send = resent = true;
    }
    if (send) {
        if (!resent) p.askSeq = p.syncCounter++;
        p.askCountdown = 3 * (resendDelay + 1);
        if (p.role == 0) sendAnnounce(l, p, index / 4);
        else sendJoin(l, p);
    }
    if (resent) {
        p.askUnanswered++;
        uint32_t k = std::min<uint32_t>(p.askUnanswered - 1, CGV_NET_BACKOFF_MAX);
        p.askHold = k ? (1u << k) * (resendDelay + 1) - 1 : 0;
    }
}

// One frame of a player: its action, and every third frame (by its own phase) a datagram.
void frame(Load &l, Player &p, uint32_t index, uint32_t frameNo) {
    if (!p.playing) {
        if (nowNs() >= p.game->arrives) ask(l, p, index, frameNo);
        return;
    }
    int phase = l.phase.load();
    if (phase < 2) p.flight.push_back(Pending{p.seq++ & 0xFFFFFF, 0, 0});
    if (p.role == 0 && !p.synN.empty() && frameNo % 30 == 0)
        for (auto &x : p.synN) x.seq = sendSynN(l, p, x.key, x.slot);
    if ((frameNo + index) % 3 != 0) return;
    uint8_t b[CGV_NET_DATAGRAM];
    Writer w{b};
    auto flush = [&]() {
        if (w.n) sendBytes(l, p, b, w.n);
        w.n = 0;
    };
    size_t a = 0;
    while (a < p.acks.size()) {
        size_t room = (CGV_NET_DATAGRAM - 1 - w.n - 5) / 4, k = std::min(room, p.acks.size() - a);
        w.name("Ack");
        w.u8(uint32_t(k));
        for (size_t i = 0; i < k; i++) w.u32(p.acks[a + i]);
        a += k;
        if (a < p.acks.size()) flush();
    }
    p.acks.clear();
    int64_t stamp = nowNs();
    bool held = frameNo < p.holdUntil;
    size_t count = p.flight.size(), start = p.resendFrom < count ? p.resendFrom : 0, resent = 0;
    if (!held) p.resendFrom = 0;
    bool full = false;
    for (size_t j = 0; j < count; j++) {
        Pending &m = p.flight[start + j < count ? start + j : start + j - count];
        if (m.stamp && m.dueFrame > frameNo) continue;
        if (m.stamp) {  // a repeat: not while held, and at most the round's allowance
            if (held) continue;
            if (resent >= CGV_NET_RESEND_BYTES) {
                if (!full) p.resendFrom = size_t(&m - p.flight.data());
                full = true;
                continue;
            }
            resent += 21;
        } else {
            m.stamp = uint64_t(stamp);
            if (phase == 1) {
                counters->sent++;
                counters->expected += p.game->playing - 1;
            }
            else m.stamp |= 1ull << 63;  // not counted: outside the window
        }
        m.dueFrame = frameNo + 9;  // a resend delay of 2: every third round
        if (w.n + 21 > CGV_NET_DATAGRAM) flush();
        w.head("SynChk", m.seq, p.slot, 0, 1);
        w.u8(0);
        w.u64(m.stamp >> 63 ? 0 : m.stamp);
    }
    if (resent) {
        p.unanswered++;
        uint32_t k = std::min<uint32_t>(p.unanswered - 1, CGV_NET_BACKOFF_MAX);
        p.holdUntil = k ? frameNo + (9u << k) : 0;
    }
    if (p.flight.size() > 4096) p.flight.erase(p.flight.begin(), p.flight.begin() + long(p.flight.size() - 4096));
    flush();
}

void run(Load &l, uint32_t first, uint32_t last, Counters *out) {
    counters = out;
    int ep = epoll_create1(0);
    for (uint32_t i = first; i < last; i++) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, l.players[i].fd, &e);
    }
    int64_t next = nowNs();
    uint8_t buffer[2048];
    std::vector<epoll_event> events(1024);
    // Reads every datagram of the players that epoll reports, waiting at most timeoutMs.
    auto drain = [&](int timeoutMs, uint32_t f) {
        int n = epoll_wait(ep, events.data(), int(events.size()), timeoutMs);
        for (int k = 0; k < n; k++) {
            Player &p = l.players[events[size_t(k)].data.u32];
            for (ssize_t r; (r = recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
                receive(l, p, buffer, size_t(r), f, nowNs());
        }
        return n;
    };
    for (uint32_t f = 0; l.phase.load() < 3; f++) {
        if (l.phase.load() == 1) {
            double late = double(nowNs() - next) * 1e-6;
            out->frames++;
            if (late > 1000.0 / 60) out->lateFrames++;
            out->worstLateMs = std::max(out->worstLateMs, late);
        }
        drain(0, f);
        for (uint32_t i = first; i < last; i++) frame(l, l.players[i], i, f);
        next += 1000000000 / 60;
        if (next < nowNs() - 500000000) next = nowNs();
        // Wait for datagrams until the next frame rather than sleeping through them.
        for (int64_t left; (left = next - nowNs()) > 0;)
            if (drain(int(left / 1000000), f) == 0 && left < 1000000) sleepUntil(next);
    }
    close(ep);
}

bool given(int argc, char **argv, const char *name) {
    for (int i = 1; i + 1 < argc; i++)
        if (!std::strcmp(argv[i], name)) return true;
    return false;
}

std::vector<uint32_t> list(int argc, char **argv, const char *name, std::vector<uint32_t> fallback) {
    for (int i = 1; i + 1 < argc; i++)
        if (!std::strcmp(argv[i], name)) {
            std::vector<uint32_t> v;
            for (const char *s = argv[i + 1]; *s;) {
                char *end;
                v.push_back(uint32_t(std::strtoul(s, &end, 10)));
                s = *end ? end + 1 : end;
            }
            return v;
        }
    return fallback;
}

// Datagrams the system dropped at full receive queues (/proc/net/udp, the last column):
// those of the socket on port, and those of every other socket on the loopback net 127.0.0.0/8.
struct Drops {
    uint64_t server = 0, others = 0;
};

Drops udpDrops(uint16_t port) {
    Drops d;
    FILE *f = std::fopen("/proc/net/udp", "r");
    if (!f) return d;
    char line[512];
    if (!std::fgets(line, sizeof line, f)) {
        std::fclose(f);
        return d;
    }
    while (std::fgets(line, sizeof line, f)) {
        unsigned host = 0, localPort = 0;
        unsigned long long drops = 0;
        if (std::sscanf(line, " %*u: %8X:%4X %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", &host, &localPort,
                        &drops) != 3 ||
            (host & 0xFFu) != 0x7Fu)
            continue;
        (localPort == port ? d.server : d.others) += drops;
    }
    std::fclose(f);
    return d;
}

double percentile(std::vector<float> &v, double q) {
    if (v.empty()) return 0;
    size_t k = size_t(q * double(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

// The server child of a measurement: its port, and the pipes that mark its window and bring
// back its figures.
struct Child {
    pid_t pid = -1;
    uint16_t port = 0;
    int portPipe[2]{-1, -1}, controlPipe[2]{-1, -1}, figuresPipe[2]{-1, -1};
    // Marks the window's start ('m') or end ('e').
    bool mark(char c) { return write(controlPipe[1], &c, 1) == 1; }
};

// Starts the server child (its log to logFd, or nowhere with -1); false when it did not start.
bool startServer(Child &c, int cpu, int logFd) {
    if (pipe(c.portPipe) || pipe(c.controlPipe) || pipe(c.figuresPipe)) return false;
    std::fflush(stdout);
    c.pid = fork();
    if (c.pid == 0) {
        close(c.controlPipe[1]);
        serve(c.portPipe[1], c.controlPipe[0], c.figuresPipe[1], cpu, logFd);
    }
    close(c.controlPipe[0]);
    return c.pid > 0 && read(c.portPipe[0], &c.port, sizeof c.port) == sizeof c.port;
}

// Stops the server child; its figures of the window, got false when none came.
ServerFigures stopServer(Child &c, bool &got) {
    close(c.controlPipe[1]);
    ServerFigures f{};
    got = read(c.figuresPipe[0], &f, sizeof f) == sizeof f;
    int status = 0;
    waitpid(c.pid, &status, 0);
    close(c.portPipe[0]), close(c.portPipe[1]), close(c.figuresPipe[0]), close(c.figuresPipe[1]);
    return f;
}

// One measurement: games of a host and three players, all at once, or with arriving (the
// games offered over time by two clients, 25 games a second each).
void measure(uint32_t games, uint32_t seconds, int cpu, uint32_t threads, bool arriving) {
    Child child;
    if (!startServer(child, cpu, -1)) return;
    uint16_t port = child.port;
    Load l;
    l.server = cgvNetAddressIPv4(0x7F000001, port);
    l.games.resize(games);
    l.players.resize(size_t(games) * 4);
    for (uint32_t i = 0; i < l.players.size(); i++) {
        Player &p = l.players[i];
        p.fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The server lists at most CGV_NET_SERVER_ADDRESS_GAMES games from one address: the
        // games come from addresses of the loopback net, 200 games to each (127.0.0.2 on).
        a.sin_addr.s_addr = htonl(0x7F000002u + i / 4 / 200);
        bind(p.fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fcntl(p.fd, F_SETFL, fcntl(p.fd, F_GETFL) | O_NONBLOCK);
        p.game = &l.games[i / 4];
        p.role = i % 4;
        p.game->players[p.role] = &p;
    }
    // The clients: one, or with arriving two, each with its games and threads; a client's
    // games arrive one every 1/25 s.
    uint32_t clients = arriving ? 2 : 1;
    const int64_t ARRIVAL_NS = 1000000000ll / 25;
    int64_t start = nowNs();
    uint32_t perClient = (games + clients - 1) / clients;
    if (arriving)
        for (uint32_t i = 0; i < games; i++) l.games[i].arrives = start + int64_t(i % perClient) * ARRIVAL_NS;
    std::vector<Counters> counts(size_t(threads) * clients);
    std::vector<std::thread> workers;
    for (uint32_t c = 0; c < clients; c++) {
        uint32_t from = std::min(games, c * perClient), to = std::min(games, (c + 1) * perClient);
        uint32_t per = (to - from + threads - 1) / threads;
        for (uint32_t t = 0; t < threads; t++) {
            uint32_t first = std::min(to, from + t * per) * 4, last = std::min(to, from + (t + 1) * per) * 4;
            workers.emplace_back(run, std::ref(l), first, last, &counts[c * threads + t]);
        }
    }
    Drops dropsBefore{};
    double load1 = 0;
    uint32_t ready = 0;
    if (arriving) {
        // The window is the whole offer: from the first arrival to seconds after the last.
        getloadavg(&load1, 1);
        dropsBefore = udpDrops(port);
        l.phase = 1;
        if (!child.mark('m')) return;
        sleepUntil(start + int64_t(perClient) * ARRIVAL_NS + int64_t(seconds) * 1000000000ll);
        ready = l.ready.load();
        seconds = uint32_t((nowNs() - start) / 1000000000ll);
    } else {
        // Joining: until every player plays, at most 30 s.
        while (l.ready.load() + l.refused.load() < l.players.size() && nowNs() - start < 30000000000ll)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ready = l.ready.load();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        getloadavg(&load1, 1);
        dropsBefore = udpDrops(port);
        l.phase = 1;
        if (!child.mark('m')) return;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    if (!child.mark('e')) return;
    l.phase = 2;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Drops dropsAfter = udpDrops(port);
    l.phase = 3;
    for (auto &w : workers) w.join();
    bool got = false;
    ServerFigures f = stopServer(child, got);
    for (Player &p : l.players) close(p.fd);
    Counters all;
    for (Counters &c : counts) {
        all.sent += c.sent;
        all.delivered += c.delivered;
        all.expected += c.expected;
        all.frames += c.frames;
        all.lateFrames += c.lateFrames;
        all.worstLateMs = std::max(all.worstLateMs, c.worstLateMs);
        all.latencyMs.insert(all.latencyMs.end(), c.latencyMs.begin(), c.latencyMs.end());
    }
    double expected = double(all.expected);
    double loss = expected > 0 ? 100.0 * (1.0 - double(all.delivered) / expected) : 0;
    double p50 = percentile(all.latencyMs, 0.5), p90 = percentile(all.latencyMs, 0.9);
    double p99 = percentile(all.latencyMs, 0.99), p999 = percentile(all.latencyMs, 0.999);
    std::printf("%6u %7u %7u %7u %12.0f %7.2f%% %8.1f %8.1f %8.1f %8.1f %8.1f%% %6.2f\n", games, games * 4, ready,
                l.refused.load(), double(all.delivered) / seconds, loss < 0 ? 0 : loss, p50, p90, p99, p999,
                got && f.wall > 0 ? 100.0 * f.cpu / f.wall : -1.0, load1);
    if (std::getenv("CGV_BENCH_VERBOSE"))
        std::printf("  server in the window: %llu passes (%llu overloaded, %llu left datagrams unread), %llu "
                    "datagrams received, "
                    "%llu sent, %llu messages sent first and %llu again, %llu new actions shed, %llu bytes held "
                    "back, %llu connections let go, %llu announcements and joins kept waiting; at its end %llu "
                    "connections, %llu games\n",
                    static_cast<unsigned long long>(f.passes), static_cast<unsigned long long>(f.strainedPasses),
                    static_cast<unsigned long long>(f.backlogPasses),
                    static_cast<unsigned long long>(f.received), static_cast<unsigned long long>(f.sent),
                    static_cast<unsigned long long>(f.firstSends), static_cast<unsigned long long>(f.resends),
                    static_cast<unsigned long long>(f.shed),
                    static_cast<unsigned long long>(f.withheld), static_cast<unsigned long long>(f.timedOut),
                    static_cast<unsigned long long>(f.refused),
                    static_cast<unsigned long long>(f.connections), static_cast<unsigned long long>(f.games));
    if (std::getenv("CGV_BENCH_VERBOSE"))
        std::printf("  server time: %.1f s receiving, %.1f s sending, %.1f s else, of %.1f s; at the end its passes' "
                    "processor time filled %.0f%% of their period and %.0f%% of its passes lost datagrams (smoothed)\n",
                    f.receiveSeconds, f.sendSeconds,
                    f.wall * f.cpu / (f.wall > 0 ? f.wall : 1) - f.receiveSeconds - f.sendSeconds, f.wall,
                    100.0 * f.busy / double(CGV_NET_SERVER_STRAIN_ONE),
                    100.0 * f.strain / double(CGV_NET_SERVER_STRAIN_ONE));
    if (std::getenv("CGV_BENCH_VERBOSE"))
        std::printf("  dropped at full receive queues: %llu by the server's socket, %llu by the players'; "
                    "client frames: %llu, %llu started a frame late or more, the worst %.1f ms late\n",
                    static_cast<unsigned long long>(dropsAfter.server - dropsBefore.server),
                    static_cast<unsigned long long>(dropsAfter.others - dropsBefore.others),
                    static_cast<unsigned long long>(all.frames), static_cast<unsigned long long>(all.lateFrames),
                    all.worstLateMs);
    std::fflush(stdout);
}

// ---------------------------------------------------------------- the lobby under a flood

// Forged datagrams from many addresses of the loopback net at a set rate, none of them a
// first message of a real peer: keep-alives (the byte 0), acknowledgements, cursors and actions
// of no game. Every socket sends NOISE_USES datagrams and is opened again on the next address,
// so that the sources keep changing (each thread from 127.(16 + 64 t).0.0 on).
const uint32_t NOISE_SOCKETS = 1024, NOISE_USES = 64;

struct Noise {
    sockaddr_in server{};
    double rate = 0;  // datagrams a second, of this thread
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
};

int boundSocket(uint32_t address) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    if (fd >= 0) {
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return fd;
}

void flood(Noise &n, uint32_t thread) {
    uint32_t address = 0x7F100000u + thread * 0x00400000u;
    std::vector<int> fds(NOISE_SOCKETS);
    std::vector<uint32_t> uses(NOISE_SOCKETS, 0);
    for (int &fd : fds) fd = boundSocket(address++);
    int64_t start = nowNs();
    uint64_t sent = 0;
    uint8_t b[64];
    while (!n.stop.load()) {
        auto due = uint64_t(double(nowNs() - start) * 1e-9 * n.rate);
        for (uint32_t k = 0; sent < due && k < 4096; k++, sent++) {
            uint32_t i = uint32_t(sent % NOISE_SOCKETS);
            Writer w{b};
            switch (sent % 8) {
                case 4:  // an acknowledgement of two words
                    w.name("Ack");
                    w.u8(2);
                    w.u32(uint32_t(sent));
                    w.u32(uint32_t(sent >> 7) | 0xFF000000u);
                    break;
                case 5:  // a cursor of some slot
                    w.name("Cur");
                    w.u32(0x80000000u | uint32_t(sent % 7) << 24 | uint32_t(sent & 0xFFFF));
                    w.u8(3), w.u16(100), w.u16(200), w.u16(65535);
                    break;
                case 6:
                case 7:  // an action of some slot
                    w.head("SynChk", uint32_t(sent), uint32_t(sent % 4), 0, 1);
                    w.u8(0);
                    w.u64(sent);
                    break;
                default:  // a keep-alive
                    w.u8(0);
            }
            sendto(fds[i], b, w.n, 0, reinterpret_cast<const sockaddr *>(&n.server), sizeof n.server);
            if (++uses[i] == NOISE_USES) {
                close(fds[i]);
                fds[i] = boundSocket(address++);
                uses[i] = 0;
            }
        }
        n.sent.store(sent);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int fd : fds) close(fd);
}

// An honest peer of the lobby: a host that announces a game as the game does (the challenge
// to its first announcement acknowledged, the announcement repeated, until the game word
// comes), or a lobby client that asks for the list (a request without the cookie, the one
// with it once the answer brings it). Each has a socket of its own.
struct Asker {
    int fd = -1;
    bool host = false;
    uint32_t index = 0;
    int64_t first = 0, last = 0;  // ns: its first request and its latest
    int64_t answered = 0;         // the first answer (the challenge, or the cookie)
    int64_t done = 0;             // the game word, or the list
    uint32_t requests = 0;        // requests sent before the first answer
    uint32_t sends = 0;           // requests sent in all
    uint32_t sendsToDone = 0;     // and until the game word (or the list) came
    uint32_t cookie = 0, word = 0;
    bool failed = false;
};

// A host repeats its announcement every 450 ms (nine rounds of three frames) while it is not
// answered, a lobby client its request once a second; both give up after ten seconds.
const int64_t HOST_REPEAT_NS = 450000000, LIST_REPEAT_NS = 1000000000, GIVE_UP_NS = 10000000000;

void askAgain(const sockaddr_in &server, Asker &a) {
    uint8_t b[64];
    Writer w{b};
    if (a.host) {
        w.head("Announce", 1, 0, 1, 127);
        w.u16(CGV_NET_VERSION);
        w.u32(0xC0000000u + a.index);
        w.u32(0);
        w.u8(2);
        w.u8('A' + a.index % 26);
        w.u8('A' + a.index / 26 % 26);
        w.u8(0);
    } else {
        w.name("GetList");
        w.u32(a.cookie);
    }
    sendto(a.fd, b, w.n, 0, reinterpret_cast<const sockaddr *>(&server), sizeof server);
    a.last = nowNs();
    a.sends++;
    if (!a.first) a.first = a.last;
    if (!a.answered) a.requests++;
}

void answered(const sockaddr_in &server, Asker &a, const uint8_t *bytes, size_t n) {
    Reader r{bytes, n};
    std::string name;
    // The server's acknowledgements come first.
    for (;;) {
        uint32_t k = r.u8();
        if (!r.ok || k == 0 || r.at + k > n) return;
        name.assign(reinterpret_cast<const char *>(bytes + r.at), k);
        r.at += k;
        if (name != "Ack") break;
        r.at += 4 * size_t(r.u8());
    }
    int64_t at = nowNs();
    if (a.host && name == "AnnounceOK") {
        uint32_t word = r.u32();
        r.u8();
        uint32_t randomID = r.u32(), gameID = r.u32();
        if (!r.ok) return;
        uint8_t b[16];
        Writer w{b};
        w.name("Ack");
        w.u8(1);
        w.u32(word);
        sendto(a.fd, b, w.n, 0, reinterpret_cast<const sockaddr *>(&server), sizeof server);
        if (!a.answered) a.answered = at;
        if (randomID == ~(0xC0000000u + a.index) && gameID == 0 && !a.done) askAgain(server, a);
        if (randomID == 0xC0000000u + a.index && gameID && !a.done)
            a.done = at, a.word = gameID, a.sendsToDone = a.sends;
    } else if (a.host && name == "JoinErr") {
        a.failed = true;
    } else if (!a.host && name == "Cookie") {
        a.cookie = r.u32();
        if (!r.ok) return;
        if (!a.answered) a.answered = at;
        askAgain(server, a);
    } else if (!a.host && name == "Games") {
        if (!a.answered) a.answered = at;
        a.done = at;
    }
}

// Hosts arrive one every 100 ms (from 127.0.0.2), lobby clients one every 50 ms (from
// 127.0.0.3), for seconds; then those under way get two seconds more.
void askAll(const sockaddr_in &server, uint32_t seconds, std::vector<Asker> &all) {
    int64_t start = nowNs(), end = start + int64_t(seconds) * 1000000000, stop = end + 2000000000;
    uint32_t hosts = 0, lists = 0;
    uint8_t buffer[65536];
    while (nowNs() < stop) {
        int64_t now = nowNs();
        while (now < end && start + int64_t(hosts) * 100000000 <= now) {
            Asker a;
            a.host = true;
            a.index = hosts++;
            a.fd = boundSocket(0x7F000002u);
            all.push_back(a);
            askAgain(server, all.back());
        }
        while (now < end && start + int64_t(lists) * 50000000 <= now) {
            Asker a;
            a.index = lists++;
            a.fd = boundSocket(0x7F000003u);
            all.push_back(a);
            askAgain(server, all.back());
        }
        for (Asker &a : all) {
            if (a.fd < 0) continue;
            for (ssize_t r; a.fd >= 0 && (r = recv(a.fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
                answered(server, a, buffer, size_t(r));
            if (a.done || a.failed || nowNs() - a.first > GIVE_UP_NS) {
                close(a.fd);
                a.fd = -1;
            } else if (nowNs() - a.last > (a.host ? HOST_REPEAT_NS : LIST_REPEAT_NS)) {
                askAgain(server, a);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    for (Asker &a : all)
        if (a.fd >= 0) close(a.fd);
}

// The log's lines: in all, those that announce a game of the given words, and those about
// connections concluded.
struct LogCount {
    uint64_t lines = 0, admitted = 0, concluded = 0;
};

LogCount countLog(FILE *log, const std::vector<uint32_t> &words) {
    LogCount c;
    std::vector<std::string> names;
    char name[64];
    for (uint32_t w : words) names.push_back(std::string("New game announcement: ") + cgvNetServerGameName(w, name, sizeof name));
    std::rewind(log);
    char line[1024];
    while (std::fgets(line, sizeof line, log)) {
        c.lines++;
        std::string s(line);
        if (s.find("Concluding connection") != std::string::npos) c.concluded++;
        for (const std::string &n : names)
            if (s.find(n + "\n") != std::string::npos || s.find(n + " ") != std::string::npos) c.admitted++;
    }
    return c;
}

double percentileMs(std::vector<float> v, double q) { return percentile(v, q); }

// One measurement of the lobby under a flood: the noise from two threads at rate datagrams
// a second in all, and after a second of it, for seconds, arriving hosts and lobby clients.
void measureNoise(uint32_t rate, uint32_t seconds, int cpu) {
    FILE *log = std::tmpfile();
    if (!log) return;
    Child child;
    if (!startServer(child, cpu, fileno(log))) return;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(0x7F000001u);
    server.sin_port = htons(child.port);
    const uint32_t THREADS = 2;
    std::vector<std::unique_ptr<Noise>> noise;
    std::vector<std::thread> senders;
    for (uint32_t t = 0; t < THREADS; t++) {
        noise.push_back(std::make_unique<Noise>());
        noise.back()->server = server;
        noise.back()->rate = double(rate) / THREADS;
        senders.emplace_back(flood, std::ref(*noise.back()), t);
    }
    std::this_thread::sleep_for(std::chrono::seconds(rate ? 1 : 0));
    double load1 = 0;
    getloadavg(&load1, 1);
    Drops dropsBefore = udpDrops(child.port);
    uint64_t noiseBefore = 0;
    for (auto &n : noise) noiseBefore += n->sent.load();
    int64_t start = nowNs();
    if (!child.mark('m')) return;
    std::vector<Asker> all;
    all.reserve(size_t(seconds) * 30 + 16);
    askAll(server, seconds, all);
    if (!child.mark('e')) return;
    uint64_t noiseSent = 0;
    for (auto &n : noise) noiseSent += n->sent.load();
    Drops dropsAfter = udpDrops(child.port);
    double window = double(nowNs() - start) * 1e-9;
    for (auto &n : noise) n->stop = true;
    for (auto &t : senders) t.join();
    bool got = false;
    ServerFigures f = stopServer(child, got);
    // Hosts: answered at the first announcement, listed, the latencies; lists alike.
    uint32_t hosts = 0, hostsFirst = 0, hostsSecond = 0, listedBySecond = 0, listed = 0, lists = 0, listsFirst = 0,
             listsGot = 0;
    uint64_t hostMisses = 0, listMisses = 0;
    std::vector<float> hostAnswer, hostListed, listAnswer;
    std::vector<uint32_t> words;
    for (const Asker &a : all) {
        uint32_t misses = a.answered ? a.requests - 1 : a.requests;
        if (a.host) {
            hosts++;
            hostMisses += misses;
            if (a.answered && a.requests == 1) hostsFirst++;
            if (a.answered && a.requests == 2) hostsSecond++;
            if (a.done && a.sendsToDone <= 2) listedBySecond++;
            if (a.answered) hostAnswer.push_back(float(double(a.answered - a.first) * 1e-6));
            if (a.done) {
                listed++;
                words.push_back(a.word);
                hostListed.push_back(float(double(a.done - a.first) * 1e-6));
            }
        } else {
            lists++;
            listMisses += misses;
            if (a.answered && a.requests == 1) listsFirst++;
            if (a.done) {
                listsGot++;
                listAnswer.push_back(float(double(a.done - a.first) * 1e-6));
            }
        }
    }
    LogCount lines = countLog(log, words);
    std::fclose(log);
    std::printf("%9u %9.0f %5u %5u %5u %5u %5u %6llu %7.1f %7.1f %7.1f %7.1f %5u %5u %5u %6llu %7.1f %7.1f %8.1f%% "
                "%6.2f %5llu/%-5zu %7llu %7llu\n",
                rate, double(noiseSent - noiseBefore) / window, hosts, hostsFirst, hostsSecond, listedBySecond, listed,
                static_cast<unsigned long long>(hostMisses), percentileMs(hostAnswer, 0.5),
                percentileMs(hostAnswer, 0.99), percentileMs(hostListed, 0.5), percentileMs(hostListed, 0.99), lists,
                listsFirst, listsGot, static_cast<unsigned long long>(listMisses), percentileMs(listAnswer, 0.5),
                percentileMs(listAnswer, 0.99), got && f.wall > 0 ? 100.0 * f.cpu / f.wall : -1.0, load1,
                static_cast<unsigned long long>(lines.admitted), words.size(),
                static_cast<unsigned long long>(lines.concluded), static_cast<unsigned long long>(lines.lines));
    if (std::getenv("CGV_BENCH_VERBOSE"))
        std::printf("  server in the window: %llu passes (%llu overloaded, %llu left datagrams unread), %llu datagrams "
                    "received (%llu of unknown sources, dropped unread), %llu sent, %llu announcements and joins "
                    "kept waiting, %llu dropped at its full "
                    "receive queue; at its end %llu connections, %llu games, its passes' processor time filling "
                    "%.0f%% of their period (%.0f%% with the strangers' datagrams)\n",
                    static_cast<unsigned long long>(f.passes), static_cast<unsigned long long>(f.strainedPasses),
                    static_cast<unsigned long long>(f.backlogPasses), static_cast<unsigned long long>(f.received),
                    static_cast<unsigned long long>(f.strangers), static_cast<unsigned long long>(f.sent),
                    static_cast<unsigned long long>(f.refused), static_cast<unsigned long long>(dropsAfter.server - dropsBefore.server),
                    static_cast<unsigned long long>(f.connections), static_cast<unsigned long long>(f.games),
                    100.0 * f.busy / double(CGV_NET_SERVER_STRAIN_ONE),
                    100.0 * f.full / double(CGV_NET_SERVER_STRAIN_ONE));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf("usage: cgv_bench_relay [--games N,N,...] [--arriving N] [--noise R,R,...] [--seconds S] [--cpu N]\n"
                        "                       [--threads N]\n"
                        "  --games    the game counts to measure, each a host and 3 players (25,100,250,500)\n"
                        "  --arriving instead, N games offered over time: two clients bring N/2 each, 25 a second\n"
                        "  --noise    first the lobby under a flood of forged datagrams at each rate (a second):\n"
                        "             hosts announce and lobby clients list meanwhile (the game counts then\n"
                        "             only when --games or --arriving is given)\n"
                        "  --seconds  the measured window of each game count; with --arriving, the window\n"
                        "             runs on so long after the last arrival (10)\n"
                        "  --cpu      the core of the server; the players keep off it (1; -1: no pinning)\n"
                        "  --threads  the players' threads, per client (3)\n"
                        "CGV_BENCH_VERBOSE=1 adds the server's counts and the dropped datagrams;\n"
                        "CGV_BENCH_TRACE=1 prints the server's admission measures twice a second.\n");
            return 0;
        }
    std::vector<uint32_t> noise = list(argc, argv, "--noise", {});
    std::vector<uint32_t> games = list(argc, argv, "--games", {25, 100, 250, 500});
    uint32_t arriving = list(argc, argv, "--arriving", {0})[0];
    uint32_t seconds = list(argc, argv, "--seconds", {10})[0];
    int cpu = int(list(argc, argv, "--cpu", {1})[0]);
    uint32_t threads = std::max(1u, list(argc, argv, "--threads", {3})[0]);
    exceptionInit();
    disposableInitL(__func__, "bench", __LINE__, &mainDisp, nullptr);
    cgvNetMessageTablesInit(&mainDisp);
    if (cpu >= 0) {
        // The players keep off the server's core.
        cpu_set_t set;
        sched_getaffinity(0, sizeof set, &set);
        CPU_CLR(cpu, &set);
        if (CPU_COUNT(&set) > 0) sched_setaffinity(0, sizeof set, &set);
    }
    if (!noise.empty()) {
        std::printf("lobby under a flood: forged datagrams (keep-alives, acknowledgements, cursors, actions) from "
                    "2 threads, every 64 from a new address of 127.16.0.0 on, while for %u s a host arrives "
                    "every 100 ms and a lobby client every 50 ms; server pinned to cpu %d\n"
                    "(hosts: those answered at their first announcement and at their second, those listed by their "
                    "second announcement (the challenge answered at the first), the games listed, announcements "
                    "unanswered, "
                    "the first answer and the game word in ms from the first announcement; lists alike; the "
                    "server's log: the admitted games' lines, the lines about concluded connections, all lines)\n",
                    seconds, cpu);
        std::printf("%9s %9s %5s %5s %5s %5s %5s %6s %7s %7s %7s %7s %5s %5s %5s %6s %7s %7s %9s %6s %11s %7s %7s\n",
                    "noise/s", "sent/s", "hosts", "first", "2nd", "lst2", "listd", "missed", "ans p50", "ans p99",
                    "lst p50", "lst p99", "lists", "first", "got", "missed", "got p50", "got p99", "srv cpu", "load1",
                    "game lines", "conclud", "lines");
        for (uint32_t r : noise) measureNoise(r, seconds, cpu);
        // The game counts as well only when asked for.
        if (!given(argc, argv, "--games") && !arriving) {
            dispose(&mainDisp);
            return 0;
        }
    }
    if (arriving)
        std::printf("relay load: %u games of a host and 3 players offered over time by 2 clients, %u each at 25 "
                    "games a second, 60 actions a second a player, the window from the first arrival to %u s after "
                    "the last, server pinned to cpu %d\n",
                    arriving, (arriving + 1) / 2, seconds, cpu);
    else
        std::printf("relay load: games of a host and 3 players through the relay, 60 actions a second each, "
                    "%u s a game count, server pinned to cpu %d\n",
                    seconds, cpu);
    std::printf("%6s %7s %7s %7s %12s %8s %8s %8s %8s %8s %9s %6s\n", "games", "players", "joined", "refused",
                "delivered/s",
                "loss", "p50 ms", "p90 ms", "p99 ms", "p99.9 ms", "srv cpu", "load1");
    if (arriving) measure(arriving, seconds, cpu, threads, true);
    else
        for (uint32_t g : games) measure(g, seconds, cpu, threads, false);
    dispose(&mainDisp);
    return 0;
}
