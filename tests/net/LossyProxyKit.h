#pragma once
// The lossy link of the tests that play through the real server program: a small UDP proxy
// on 127.0.0.1 in front of the server that loses datagrams and holds the others back, so that
// later ones overtake; and frames at the game's pace for the peers behind it.
// Sockets and a child process: POSIX only.
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include "tests/net/ServerProcessKit.h"

namespace nettest {

// A UDP proxy on 127.0.0.1 in front of a server: peers send to its front socket; each peer
// gets a socket of its own towards the server, so that the server tells the peers apart.
// Every datagram, either way, is lost with the given chance or else sent on after a delay
// drawn from 0 to the longest, from a seeded generator. Its own thread; only sockets.
class LossyProxy {
  public:
    LossyProxy(uint16_t serverPort, uint32_t lossPercent, double maxDelay, uint64_t seed)
        : loss_(lossPercent), maxDelay_(maxDelay), random_(seed) {
        server_ = loopback(serverPort);
        front_ = openSocket();
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(front_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        worker_ = std::thread([this] { run(); });
    }
    ~LossyProxy() {
        stop_ = true;
        worker_.join();
        close(front_);
        for (const Client &c : clients_) close(c.back);
    }
    uint16_t port() const { return port_; }
    uint64_t forwarded() const { return forwarded_; }
    uint64_t lost() const { return lost_; }

  private:
    struct Client {
        sockaddr_in peer;
        int back;
    };
    struct Held {
        double due;
        int from;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
        bool operator<(const Held &o) const { return due > o.due; }  // the earliest on top
    };

    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    static int openSocket() {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) std::abort();
        return fd;
    }
    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void hold(int from, const sockaddr_in &to, const uint8_t *bytes, size_t n) {
        if (random_() % 100 < loss_) {
            lost_++;
            return;
        }
        double delay = std::uniform_real_distribution<double>(0, maxDelay_)(random_);
        held_.push(Held{now() + delay, from, to, std::vector<uint8_t>(bytes, bytes + n)});
    }
    Client &clientOf(const sockaddr_in &peer) {
        for (Client &c : clients_)
            if (c.peer.sin_port == peer.sin_port && c.peer.sin_addr.s_addr == peer.sin_addr.s_addr) return c;
        clients_.push_back(Client{peer, openSocket()});
        return clients_.back();
    }
    void run() {
        uint8_t buffer[2048];
        while (!stop_) {
            std::vector<pollfd> fds{{front_, POLLIN, 0}};
            for (const Client &c : clients_) fds.push_back({c.back, POLLIN, 0});
            double wait = held_.empty() ? 0.005 : held_.top().due - now();
            int ms = wait <= 0 ? 0 : wait > 0.005 ? 5 : int(wait * 1000) + 1;
            poll(fds.data(), fds.size(), ms);
            for (size_t i = 0; i < fds.size(); i++) {
                if (!(fds[i].revents & POLLIN)) continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
                if (n < 0) continue;
                if (i == 0) hold(clientOf(from).back, server_, buffer, size_t(n));  // a peer to the server
                else hold(front_, clients_[i - 1].peer, buffer, size_t(n));        // the server to a peer
            }
            while (!held_.empty() && held_.top().due <= now()) {
                const Held &h = held_.top();
                sendto(h.from, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr *>(&h.to), sizeof h.to);
                forwarded_++;
                held_.pop();
            }
        }
    }

    uint32_t loss_;
    double maxDelay_;
    std::mt19937_64 random_;
    sockaddr_in server_{};
    int front_ = -1;
    uint16_t port_ = 0;
    std::vector<Client> clients_;
    std::priority_queue<Held> held_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> forwarded_{0}, lost_{0};
    std::thread worker_;
};

// A transport on a UDP socket of 127.0.0.1 with a port of the system's choice.
inline CGVNetTransport loopbackSocket() {
    CGVNetTransport t{};
    cgvNetUdpOpen(&t, 0x7F000001, 0);
    return t;
}

// Peers stepped at the game's pace (60 frames a second), as the server's passes and the
// proxy's delays run by the clock; a machine that cannot keep up makes frames longer, never
// shorter.
struct PacedFrames {
    std::vector<std::unique_ptr<Peer>> *peers;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();

    void frame() {
        for (auto &p : *peers) p->step();
        next += std::chrono::microseconds(16667);
        auto t = std::chrono::steady_clock::now();
        if (next > t) std::this_thread::sleep_until(next);
        else next = t;
    }
    // Frames until the condition holds or the seconds have passed; whether it holds.
    bool until(const std::function<bool()> &done, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) frame();
        return done();
    }
};

}  // namespace nettest

#endif  // _WIN32
