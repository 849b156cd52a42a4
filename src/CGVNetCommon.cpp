/*
 * Supplies the platform layer under the lockstep session. It packs IPv4 addresses into
 * CGVNetAddress storage, wraps UDP sockets as a CGVNetTransport function table (with batched send
 * and receive on Linux), and provides an in-memory medium that delivers datagrams with seeded
 * loss, duplication and delay. It also manages per-peer connections that pack acknowledgements,
 * cursors and queued messages into datagrams. A transport is opened by cgvNetUdpOpen,
 * cgvNetUdpAdopt or cgvNetMediumOpen and is then used only through its function pointers, so
 * callers work the same over either medium. cgvNetConnectionTransmit writes one round:
 * acknowledgements, then cursors, then due sends and resends within a byte allowance, holding
 * resends back longer while the peer stays silent. Medium datagrams reach an inbox only when
 * cgvNetMediumTick advances the medium's clock.
 */
#include "src/CGVNetCommon.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI  // GDI's Rectangle() would hide the toolkit's Rectangle
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/sock_diag.h>
#endif

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/CGVId.h"
#include "src/CGVNetMessage.h"

static const char VORN_SRC[] = "src/CGVNetCommon";

// ---------------------------------------------------------------- addresses

static sockaddr_in *inet(CGVNetAddress *a) { return reinterpret_cast<sockaddr_in *>(a->storage); }
static const sockaddr_in *inet(const CGVNetAddress *a) { return reinterpret_cast<const sockaddr_in *>(a->storage); }
static_assert(sizeof(sockaddr_in) <= 16, "an IPv4 address fits the first 16 bytes");

CGVNetAddress cgvNetAddressIPv4(uint32_t address, uint16_t port) {
    CGVNetAddress a{};
    sockaddr_in *s = inet(&a);
    s->sin_family = AF_INET;
    s->sin_port = htons(port);
    s->sin_addr.s_addr = htonl(address);
    return a;
}

// Both return host byte order, undoing what cgvNetAddressIPv4 stored.
uint32_t cgvNetAddressHost(const CGVNetAddress *address) { return ntohl(inet(address)->sin_addr.s_addr); }
uint16_t cgvNetAddressPort(const CGVNetAddress *address) { return ntohs(inet(address)->sin_port); }

const char *cgvNetAddressText(const CGVNetAddress *address, char *buffer) {
    uint32_t h = cgvNetAddressHost(address);
    std::snprintf(buffer, 24, "%u.%u.%u.%u:%u", h >> 24, (h >> 16) & 255, (h >> 8) & 255, h & 255,
                  unsigned(cgvNetAddressPort(address)));
    return buffer;
}

// Hash and equality look only at the IPv4 address and the port, so addresses that differ elsewhere
// in their storage are one map key. The hash adds the network-order port to the hash of the four
// address bytes.
uint64_t cgvNetAddressHash(const void *address) {
    const sockaddr_in *s = inet(static_cast<const CGVNetAddress *>(address));
    return lhMapHashDJB2Len(&s->sin_addr.s_addr, 4) + s->sin_port;
}

bool cgvNetAddressEquals(const void *a, const void *b) {
    const sockaddr_in *x = inet(static_cast<const CGVNetAddress *>(a));
    const sockaddr_in *y = inet(static_cast<const CGVNetAddress *>(b));
    return x->sin_addr.s_addr == y->sin_addr.s_addr && x->sin_port == y->sin_port;
}

// The key policy for maps keyed by CGVNetAddress, such as the session's connection map.
const LHMapKeyPolicy CGV_NET_ADDRESS_KEY = {cgvNetAddressHash, cgvNetAddressEquals, nullptr, nullptr};

// Resolves a host name to its first IPv4 result. The port is set afterwards because getaddrinfo is
// called without a service. Throws EX_IO when resolving fails or yields no IPv4 address.
void cgvNetGetAddrInfoIPv4(CGVNetAddress *address, const char *host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    // An empty name is no name here, as on Linux (Windows would answer with this machine's
    // addresses).
    int r = *host ? getaddrinfo(host, nullptr, &hints, &found) : EAI_NONAME;
    if (r != 0) THROW(EX_IO, "Failed to get address info for %s: %s", host, gai_strerror(r));
    bool ok = false;
    for (addrinfo *i = found; i; i = i->ai_next) {
        // The length check keeps the copy of a whole sockaddr_in within the returned address.
        if (i->ai_family == AF_INET && i->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(address->storage, i->ai_addr, sizeof(sockaddr_in));
            ok = true;
            break;
        }
    }
    // The result list is freed before the second throw, so neither failure path keeps it.
    freeaddrinfo(found);
    if (!ok) THROW(EX_IO, "Failed to obtain IPv4 address for %s", host);
    inet(address)->sin_port = htons(port);
}

// ---------------------------------------------------------------- UDP sockets

namespace {

// The few calls in which Winsock and POSIX sockets differ. A socket is a handle on Windows
// (any value but INVALID_SOCKET), a descriptor here; the transport keeps it plus one, so that
// a null context is no socket.
#ifdef _WIN32
using Socket = SOCKET;
const Socket NO_SOCKET = INVALID_SOCKET;
const int ERROR_ADDRESS_IN_USE = WSAEADDRINUSE;
int socketError() { return WSAGetLastError(); }
void socketClose(Socket s) { closesocket(s); }

// A datagram sent to a closed port makes Windows fail the next receive with WSAECONNRESET;
// UDP has no connection to reset, so that report is turned off.
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

// The result of the connection-reset ioctl is ignored; if it fails, the reports stay on and
// socketReceive retries past them.
void socketNonBlocking(Socket s) {
    u_long on = 1;
    if (ioctlsocket(s, FIONBIO, &on) != 0) THROW(EX_IO, "Failed to set socket flags: 0x%X", unsigned(WSAGetLastError()));
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

// Every receive failure is a datagram that is not there: nothing to report.
bool receiveErrorReported(int) { return false; }

// The system's text for a Winsock error, with its number.
const char *socketErrorText(int e) {
    // The returned text lives in a per-thread buffer and is overwritten by the next call on the
    // same thread.
    static thread_local char text[160];
    char message[128] = "";
    // Trailing newlines, carriage returns and a final period are cut so the text reads inside a
    // line such as "Failed to bind socket to ...: <text> (10048)".
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(e), 0, message,
                             sizeof message, nullptr);
    while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\r' || message[n - 1] == '.')) message[--n] = 0;
    std::snprintf(text, sizeof text, "%s (%d)", n ? message : "Winsock error", e);
    return text;
}

// Winsock's sendto takes an int length, so longer data fails here as -1. The confirmed flag has no
// Winsock counterpart and is ignored.
int64_t socketSend(Socket s, const void *data, size_t length, const CGVNetAddress *to, bool) {
    if (length > size_t(INT32_MAX)) return -1;
    return sendto(s, static_cast<const char *>(data), int(length), 0, reinterpret_cast<const sockaddr *>(to->storage),
                  int(sizeof(sockaddr_in)));
}

// One datagram, or -1 when none is waiting. Winsock has no MSG_TRUNC: a datagram longer than
// the buffer fails with WSAEMSGSIZE (and is gone), which reads as capacity + 1, so that the
// caller skips it as it skips a long one here.
int64_t socketReceive(Socket s, uint8_t *buffer, size_t capacity, CGVNetAddress *from, bool *retry) {
    // With capacity C, an oversized datagram yields C + 1, which udpReceiveUpTo's length test then
    // discards.
    int len = int(sizeof(sockaddr_in));
    int cap = capacity > size_t(INT32_MAX) ? INT32_MAX : int(capacity);
    int r = recvfrom(s, reinterpret_cast<char *>(buffer), cap, 0, reinterpret_cast<sockaddr *>(from->storage), &len);
    if (r >= 0) return r;
    int e = WSAGetLastError();
    *retry = e == WSAEINTR || e == WSAECONNRESET;
    return e == WSAEMSGSIZE ? int64_t(capacity) + 1 : -1;
}
#else
using Socket = int;
const Socket NO_SOCKET = -1;
const int ERROR_ADDRESS_IN_USE = EADDRINUSE;
int socketError() { return errno; }
void socketClose(Socket s) { close(s); }

// The existing flags are read first so that adding O_NONBLOCK leaves the others as they were.
void socketNonBlocking(Socket s) {
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) THROW(EX_IO, "Failed to get socket flags");
    if (fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) THROW(EX_IO, "Failed to set socket flags: 0x%X", unsigned(errno));
}

const char *socketErrorText(int e) { return std::strerror(e); }

// A receive that found nothing waiting is no error; anything else is printed.
bool receiveErrorReported(int e) {
    // An error number of 0 is also treated as nothing waiting.
    if (e == EAGAIN || e == EWOULDBLOCK || e == 0) return false;
    std::fprintf(stderr, "Socket error 0x%X\n", unsigned(e));
    return true;
}

// MSG_CONFIRM tells the system that the peer answers, which spares it a neighbour check; it
// is true only of a peer that has been heard from.
int64_t socketSend(Socket s, const void *data, size_t length, const CGVNetAddress *to, bool confirmed) {
    return sendto(s, data, length, confirmed ? MSG_CONFIRM : 0, reinterpret_cast<const sockaddr *>(to->storage),
                  sizeof(sockaddr_in));
}

// One datagram, or -1 when none is waiting. MSG_TRUNC returns the datagram's real length, so
// a longer one is seen and skipped instead of its first bytes being read as if they were all.
int64_t socketReceive(Socket s, uint8_t *buffer, size_t capacity, CGVNetAddress *from, bool *retry) {
    socklen_t len = sizeof(sockaddr_in);
    // Only an interrupted call is retried; every other failure returns -1 and is judged by
    // cgvSocketCheckError.
    ssize_t r = recvfrom(s, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr *>(from->storage), &len);
    *retry = r < 0 && errno == EINTR;
    return r;
}
#endif

// The context holds the socket plus one, so descriptor 0 is stored as 1 and a null context means
// no socket; subtracting 1 recovers the socket.
Socket socketOf(CGVNetTransport *t) { return Socket(reinterpret_cast<uintptr_t>(t->context) - 1); }

#ifdef __linux__
// This also bounds the stack arrays of both batched calls.
const uint32_t BATCH = 64;  // datagrams of one system call

// Sends in chunks of up to 64; for example, 150 datagrams go as 64, 64 and 22. Returns how many
// datagrams were passed or refused; it stops early when the system's buffer is full. Every
// datagram is sent with MSG_CONFIRM, unlike udpSend, which follows t->confirmed.
int64_t udpSendMany(CGVNetTransport *t, const CGVNetDatagram *items, uint32_t count) {
    mmsghdr msgs[BATCH];
    iovec iov[BATCH];
    uint32_t done = 0;
    while (done < count) {
        uint32_t n = count - done < BATCH ? count - done : BATCH;
        for (uint32_t i = 0; i < n; i++) {
            const CGVNetDatagram &d = items[done + i];
            iov[i].iov_base = d.bytes;
            iov[i].iov_len = d.length;
            msgs[i] = mmsghdr{};
            msgs[i].msg_hdr.msg_name = const_cast<uint8_t *>(d.address.storage);
            msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        int r = sendmmsg(socketOf(t), msgs, n, MSG_CONFIRM);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) break;  // full: the rest is lost
            done++;  // this peer's datagram is refused: the others still go
            continue;
        }
        // sendmmsg may send fewer than asked; the next pass starts at the first unsent datagram.
        done += uint32_t(r);
    }
    return done;
}

// Reads the system's count of datagrams dropped at this socket. Returns 0 when the option fails.
uint64_t udpDropped(CGVNetTransport *t) {
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    // The returned length must reach past the drops entry, or the entry was not filled.
    if (getsockopt(socketOf(t), SOL_SOCKET, SO_MEMINFO, info, &length) < 0 || length <= SK_MEMINFO_DROPS * 4) return 0;
    return info[SK_MEMINFO_DROPS];
}

// Receives up to min(count, 64) datagrams without waiting and returns how many were filled, or -1
// when none was waiting or the call failed. Each item's buffer must hold CGV_NET_DATAGRAM bytes.
int64_t udpReceiveMany(CGVNetTransport *t, CGVNetDatagram *items, uint32_t count) {
    mmsghdr msgs[BATCH];
    iovec iov[BATCH];
    uint32_t n = count < BATCH ? count : BATCH;
    for (uint32_t i = 0; i < n; i++) {
        // A cleared address fails the AF_INET test below when the system reports no IPv4 sender.
        items[i].address = CGVNetAddress{};
        iov[i].iov_base = items[i].bytes;
        iov[i].iov_len = CGV_NET_DATAGRAM;
        msgs[i] = mmsghdr{};
        msgs[i].msg_hdr.msg_name = items[i].address.storage;
        msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    int r;
    do r = recvmmsg(socketOf(t), msgs, n, MSG_DONTWAIT, nullptr);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return -1;
    for (int i = 0; i < r; i++) {
        // A truncated or non-IPv4 datagram gets length CGV_NET_DATAGRAM + 1, which callers discard
        // just as udpReceiveUpTo skips it.
        bool whole = !(msgs[i].msg_hdr.msg_flags & MSG_TRUNC) && inet(&items[i].address)->sin_family == AF_INET;
        items[i].length = whole ? msgs[i].msg_len : CGV_NET_DATAGRAM + 1;
    }
    return r;
}
#endif

int64_t udpSend(CGVNetTransport *t, const CGVNetAddress *to, const void *data, size_t length, int *error) {
    int64_t r = socketSend(socketOf(t), data, length, to, t->confirmed != 0);
    // The error number is stored only when the caller asked for it.
    if (r < 0 && error) *error = socketError();
    return r;
}

// Loops past interrupted receives and past datagrams that are too long or not from an IPv4 sender.
// Returns -1 once nothing is waiting, after cgvSocketCheckError has printed any other error.
int64_t udpReceiveUpTo(CGVNetTransport *t, CGVNetAddress *from, uint8_t *buffer, size_t capacity) {
    for (;;) {
        *from = CGVNetAddress{};
        bool retry = false;
        int64_t r = socketReceive(socketOf(t), buffer, capacity, from, &retry);
        if (r < 0) {
            if (retry) continue;
            cgvSocketCheckError();
            return -1;
        }
        if (uint64_t(r) > capacity || inet(from)->sin_family != AF_INET) continue;
        return r;
    }
}

int64_t udpReceive(CGVNetTransport *t, CGVNetAddress *from, uint8_t *buffer) {
    return udpReceiveUpTo(t, from, buffer, CGV_NET_DATAGRAM);
}

// Waits until the socket is readable or the time has passed; the caller is not told which.
void udpAwait(CGVNetTransport *t, double seconds) {
    if (seconds <= 0) return;
#ifdef _WIN32
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socketOf(t), &set);
    // Splits the seconds into whole seconds and microseconds: 0.25 gives {0, 250000}.
    timeval tv{long(seconds), long((seconds - double(long(seconds))) * 1e6)};
    select(0, &set, nullptr, nullptr, &tv);
#else
    pollfd p{socketOf(t), POLLIN, 0};
    // For example, 0.0004 s truncates to 0 ms, so the added 1 makes it a 1 ms wait instead of a
    // bare check.
    poll(&p, 1, int(seconds * 1000) + 1);  // never less than the time asked
#endif
}

// Clearing the context makes a second close do nothing.
void udpClose(CGVNetTransport *t) {
    if (t->context) socketClose(socketOf(t));
    t->context = nullptr;
}

// If making the socket non-blocking throws, the socket is closed before the exception goes on, so
// no descriptor is left open.
Socket openSocket() {
    Socket fd = Socket(cgvSocketCreate());
    TRY
        cgvSocketSetNonBlocking(CGVSocket(fd));
    CATCH(EX_ANY)
        socketClose(fd);
        RETHROW();
    END_TRY
    return fd;
}

// Resets the whole transport, then installs the UDP functions. getsockname records the bound local
// address; its result is not checked.
void adopt(CGVNetTransport *t, Socket fd) {
    *t = CGVNetTransport{};
    t->context = reinterpret_cast<void *>(uintptr_t(fd) + 1);
    socklen_t len = sizeof(sockaddr_in);
    getsockname(fd, reinterpret_cast<sockaddr *>(t->local.storage), &len);
    t->send = udpSend;
    t->receive = udpReceive;
    t->close = udpClose;
    t->receiveUpTo = udpReceiveUpTo;
    t->await = udpAwait;
#ifdef __linux__
    // The batched and drop functions exist only on Linux; elsewhere the reset leaves them null.
    t->sendMany = udpSendMany;
    t->receiveMany = udpReceiveMany;
    t->dropped = udpDropped;
#endif
}

}  // namespace

CGVSocket cgvSocketCreate() {
    Socket fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd == NO_SOCKET) THROW(EX_IO, "Failed to create socket: 0x%X", unsigned(socketError()));
    return CGVSocket(fd);
}

void cgvSocketSetNonBlocking(CGVSocket socket) { socketNonBlocking(Socket(socket)); }

// Looks at the last socket error and returns true only when it was printed as a real failure.
bool cgvSocketCheckError() { return receiveErrorReported(socketError()); }

// Port 0 lets the system choose the port. When binding fails, the socket is closed and the
// system's error text is thrown.
void cgvNetUdpOpen(CGVNetTransport *transport, uint32_t address, uint16_t port) {
    Socket fd = openSocket();
    CGVNetAddress a = cgvNetAddressIPv4(address, port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(a.storage), sizeof(sockaddr_in)) < 0) {
        int e = socketError();
        socketClose(fd);
        char text[24];
        THROW(EX_IO, "Failed to bind socket to %s: %s", cgvNetAddressText(&a, text), socketErrorText(e));
    }
    adopt(transport, fd);
}

// Acts only on open UDP transports, recognised by their send function; the medium and closed
// transports are left alone. Both directions get the same size.
void cgvNetUdpSetBuffers(CGVNetTransport *transport, int bytes) {
    if (transport->send != udpSend || !transport->context) return;
    Socket fd = socketOf(transport);
#ifdef SO_RCVBUFFORCE
    // A process that may (the system's administrator's) passes the system's limit.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
#endif
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
    // The results of setsockopt are not checked: the system may grant a different size.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
}

// Tries each port from 49152 to 65535 once, starting at a random offset and wrapping. For example,
// offset 16383 tries 65535 first, then 49152. Any error other than address in use throws at once.
void cgvSocketBindRandomPortIPv4(CGVSocket socket) {
    uint32_t p = uint32_t(rand()) % 16384u;
    for (uint32_t tries = 0; tries < 16384; tries++, p = (p + 1) % 16384u) {
        CGVNetAddress a = cgvNetAddressIPv4(0, uint16_t(49152 + p));
        if (bind(Socket(socket), reinterpret_cast<const sockaddr *>(a.storage), sizeof(sockaddr_in)) == 0) return;
        int e = socketError();
        if (e != ERROR_ADDRESS_IN_USE) THROW(EX_IO, "Socket bind error 0x%X", unsigned(e));
    }
    THROW(EX_IO, "Failed to find an available port");
}

void cgvSocketClose(CGVSocket socket) { socketClose(Socket(socket)); }

void cgvNetUdpAdopt(CGVNetTransport *transport, CGVSocket socket) { adopt(transport, Socket(socket)); }

// The transport is cleared even when it has no close function, so it reads as closed afterwards.
void cgvNetTransportClose(CGVNetTransport *transport) {
    if (transport->close && transport->context) transport->close(transport);
    *transport = CGVNetTransport{};
}

// ---------------------------------------------------------------- in-memory medium

namespace {

// While in flight, the bytes carry the payload followed by the 8-byte key of the destination
// endpoint; delivery strips the key.
struct Datagram {
    uint64_t due;
    uint64_t order;  // ties in sending order
    CGVNetAddress from;
    std::vector<uint8_t> bytes;
};

// The inbox holds delivered datagrams waiting to be received; dropped counts datagrams lost to a
// full inbox.
struct Endpoint {
    std::deque<Datagram> inbox;  // delivered, waiting to be received
    uint64_t dropped = 0;        // lost at a full inbox
};

}  // namespace

// One simulated network shared by all its transports. now counts ticks, order numbers posts so
// that ties keep sending order, and sent counts calls to mediumSend.
struct CGVNetMedium {
    uint64_t state;  // 48-bit linear congruential generator
    CGVNetMediumFaults faults;
    uint64_t now = 0;
    uint64_t order = 0;
    uint64_t sent = 0;
    uint16_t nextPort = 40000;
    std::vector<Datagram> flight;  // sent, not yet due
    std::map<uint64_t, Endpoint> endpoints;

    // Advances the 48-bit state and returns bits 17 to 47 modulo bound; bound must not be 0. The
    // same seed and the same calls give the same draws, so a test run repeats.
    uint32_t next(uint32_t bound) {
        state = (state * 0x5DEECE66Dull + 11) & ((1ull << 48) - 1);
        return uint32_t((state >> 17) % bound);
    }
};

static uint64_t endpointKey(const CGVNetAddress *a) {
    return uint64_t(cgvNetAddressHost(a)) << 16 | cgvNetAddressPort(a);
}

CGVNetMedium *cgvNetMediumNew(uint64_t seed, CGVNetMediumFaults faults) {
    auto *m = new CGVNetMedium;
    m->state = (seed ^ 0x5DEECE66Dull) & ((1ull << 48) - 1);
    m->faults = faults;
    return m;
}

void cgvNetMediumDel(CGVNetMedium *medium) { delete medium; }
void cgvNetMediumSetFaults(CGVNetMedium *medium, CGVNetMediumFaults faults) { medium->faults = faults; }
uint64_t cgvNetMediumSent(const CGVNetMedium *medium) { return medium->sent; }

// Advances the clock one tick. Datagrams whose due tick has come go to their endpoints, ordered by
// due tick and then by sending order. A datagram whose endpoint is closed vanishes. A queueLimit
// of 0 means an unbounded inbox.
void cgvNetMediumTick(CGVNetMedium *m) {
    m->now++;
    // Due datagrams reach their endpoints in due time, then sending order.
    std::vector<Datagram> due, later;
    for (Datagram &d : m->flight) (d.due <= m->now ? due : later).push_back(std::move(d));
    m->flight = std::move(later);
    std::sort(due.begin(), due.end(), [](const Datagram &a, const Datagram &b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (Datagram &d : due) {
        uint64_t to;
        size_t n = d.bytes.size();
        if (n < 8) continue;
        std::memcpy(&to, d.bytes.data() + n - 8, 8);
        d.bytes.erase(d.bytes.end() - 8, d.bytes.end());
        auto e = m->endpoints.find(to);
        if (e == m->endpoints.end()) continue;
        if (m->faults.queueLimit && e->second.inbox.size() >= m->faults.queueLimit) e->second.dropped++;
        else e->second.inbox.push_back(std::move(d));
    }
}

// Due is now + 1 + delay, so nothing posted arrives within the tick it was sent. For example, a
// post at now 5 with delay 2 arrives at the tick that makes now 7.
static void mediumPost(CGVNetMedium *m, const CGVNetAddress *from, const CGVNetAddress *to, const void *data,
                       size_t length, uint64_t delay) {
    Datagram d;
    d.due = m->now + 1 + delay;
    d.order = m->order++;
    d.from = *from;
    d.bytes.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
    uint64_t key = endpointKey(to);
    const auto *k = reinterpret_cast<const uint8_t *>(&key);
    // The key is appended in this machine's byte order and read back by memcpy in the same
    // process.
    d.bytes.insert(d.bytes.end(), k, k + 8);
    m->flight.push_back(std::move(d));
}

// Posts with no delay, past the loss and duplication draws and without counting in sent.
void cgvNetMediumInject(CGVNetMedium *medium, const CGVNetAddress *from, const CGVNetAddress *to, const void *data,
                        size_t length) {
    mediumPost(medium, from, to, data, length, 0);
}

namespace {

// Every call counts in sent, and a lost datagram still reports its full length as sent. The draws
// come in order: loss, then duplication, then one delay in 0 to maxDelay per copy. With
// lossPercent 10, a draw of 0 to 9 loses the datagram.
int64_t mediumSend(CGVNetTransport *t, const CGVNetAddress *to, const void *data, size_t length, int *) {
    auto *m = static_cast<CGVNetMedium *>(t->context);
    m->sent++;
    if (m->next(100) < m->faults.lossPercent) return int64_t(length);
    uint32_t copies = m->next(100) < m->faults.duplicatePercent ? 2 : 1;
    for (uint32_t i = 0; i < copies; i++)
        mediumPost(m, &t->local, to, data, length, m->faults.maxDelay ? m->next(m->faults.maxDelay + 1) : 0);
    return int64_t(length);
}

// Returns -1 when the endpoint is closed or its inbox is empty. A datagram longer than capacity is
// removed unread and the next one is tried.
int64_t mediumReceiveUpTo(CGVNetTransport *t, CGVNetAddress *from, uint8_t *buffer, size_t capacity) {
    auto *m = static_cast<CGVNetMedium *>(t->context);
    auto e = m->endpoints.find(endpointKey(&t->local));
    if (e == m->endpoints.end()) return -1;
    while (!e->second.inbox.empty()) {
        Datagram d = std::move(e->second.inbox.front());
        e->second.inbox.pop_front();
        if (d.bytes.size() > capacity) continue;  // too long: skipped whole
        *from = d.from;
        if (!d.bytes.empty()) std::memcpy(buffer, d.bytes.data(), d.bytes.size());
        return int64_t(d.bytes.size());
    }
    return -1;
}

int64_t mediumReceive(CGVNetTransport *t, CGVNetAddress *from, uint8_t *buffer) {
    return mediumReceiveUpTo(t, from, buffer, CGV_NET_DATAGRAM);
}

uint64_t mediumDropped(CGVNetTransport *t) {
    auto *m = static_cast<CGVNetMedium *>(t->context);
    auto e = m->endpoints.find(endpointKey(&t->local));
    return e == m->endpoints.end() ? 0 : e->second.dropped;
}

// Removing the endpoint discards its inbox; datagrams still in flight to it vanish at delivery.
void mediumClose(CGVNetTransport *t) {
    auto *m = static_cast<CGVNetMedium *>(t->context);
    m->endpoints.erase(endpointKey(&t->local));
    t->context = nullptr;
}

}  // namespace

// Port 0 takes the next free port from nextPort upward. A taken address throws the same text as a
// failed UDP bind, so callers treat both media alike.
void cgvNetMediumOpen(CGVNetTransport *transport, CGVNetMedium *medium, uint32_t address, uint16_t port) {
    if (port == 0) {
        while (medium->endpoints.count(uint64_t(address) << 16 | medium->nextPort)) medium->nextPort++;
        port = medium->nextPort++;
    }
    CGVNetAddress a = cgvNetAddressIPv4(address, port);
    if (medium->endpoints.count(endpointKey(&a))) {
        char text[24];
        THROW(EX_IO, "Failed to bind socket to %s: %s", cgvNetAddressText(&a, text), "address in use");
    }
    // operator[] creates the empty endpoint that marks the address as taken.
    medium->endpoints[endpointKey(&a)];
    *transport = CGVNetTransport{};
    transport->context = medium;
    transport->local = a;
    transport->send = mediumSend;
    transport->receive = mediumReceive;
    transport->close = mediumClose;
    transport->receiveUpTo = mediumReceiveUpTo;
    transport->dropped = mediumDropped;
}

// ---------------------------------------------------------------- connections

void cgvNetConnectionInit(CGVNetConnection *c, const CGVNetAddress *address, uint64_t now) {
    // Every field starts at zero before the lists are set up; slot 127 marks a connection whose
    // player is not yet identified.
    std::memset(c, 0, sizeof *c);
    c->address = *address;
    aListInit(&c->acks, 256);
    aListInit(&c->sends, 256);
    c->lastHeard = now;
    c->slot = 127;
}

void cgvNetConnectionUninit(CGVNetConnection *c) {
    // Queued messages are released through the list clear before the lists themselves are freed.
    cgvNetMessageListClear(&c->sends);
    aListUninit(&c->sends);
    aListUninit(&c->acks);
    c->cursorCount = 0;
}

CGVNetConnection *cgvNetConnectionNew(const CGVNetAddress *address, uint64_t now) {
    auto *c = static_cast<CGVNetConnection *>(OMALLOC(sizeof(CGVNetConnection)));
    if (!c) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    cgvNetConnectionInit(c, address, now);
    return c;
}

void cgvNetConnectionDel(CGVNetConnection *connection) {
    if (!connection) return;
    cgvNetConnectionUninit(connection);
    OFREE(connection);
}

void cgvNetConnectionQueue(CGVNetConnection *connection, CGVNetMessage *message) {
    cgvNetMessageListAdd(&connection->sends, message);
}

// Keeps at most one cursor per slot, taken from bits 24 to 30 of the word, so a newer cursor
// replaces the older one. Beyond CGV_NET_SLOTS entries, a cursor for a new slot is dropped.
void cgvNetConnectionQueueCursor(CGVNetConnection *c, const CGVNetCursor *cursor) {
    uint32_t slot = (cursor->word >> 24) & 0x7F;
    for (uint32_t i = 0; i < c->cursorCount; i++)
        if (((c->cursors[i].word >> 24) & 0x7F) == slot) {
            c->cursors[i] = *cursor;
            return;
        }
    if (c->cursorCount < CGV_NET_SLOTS) c->cursors[c->cursorCount++] = *cursor;
}

// True once no queued message is a sync record. Since acknowledgements remove messages, this turns
// true when every sync record sent to this peer has been acknowledged.
bool cgvNetConnectionSyncDone(const CGVNetConnection *c) {
    for (uint32_t i = 0; i < c->sends.count; i++)
        if (static_cast<const CGVNetMessage *>(c->sends.data[i].p)->sync) return false;
    return true;
}

bool cgvNetConnectionHolds(const CGVNetConnection *c, const KivDeclaration *type) {
    for (uint32_t i = 0; i < c->sends.count; i++)
        if (static_cast<const CGVNetMessage *>(c->sends.data[i].p)->type == type) return true;
    return false;
}

// Reads a count byte, then that many words; each word removes and unrefs every queued message with
// that word. If anything was removed, the peer is answering, so the back-off resets and resends
// return to their base pace.
void cgvNetConnectionReadAck(CGVNetConnection *c, InputStream *in) {
    uint32_t n = cgvIOReadU8(in);
    uint32_t before = c->sends.count;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t word = cgvIOReadU(in);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < c->sends.count; i++) {
            auto *m = static_cast<CGVNetMessage *>(c->sends.data[i].p);
            if (cgvNetMessageWord(m) == word) {
                cgvNetMessageUnref(m);
            } else {
                c->sends.data[kept++] = c->sends.data[i];
            }
        }
        c->sends.count = kept;
    }
    if (c->sends.count < before) {
        c->unanswered = 0;
        c->resendHold = 0;
    }
}

// Reads the fields in the order and widths cgvNetDatagramBegin writes them after the record name.
// x and y come back signed, so 0x8000 reads as -32768, the no-cursor value.
CGVNetCursor cgvNetReadCur(InputStream *in) {
    CGVNetCursor c{};
    c.word = cgvIOReadU(in);
    c.color = cgvIOReadU8(in);
    c.x = int16_t(cgvIOReadU16(in));
    c.y = int16_t(cgvIOReadU16(in));
    c.buildRow = cgvIOReadU16(in);
    return c;
}

void cgvNetConnectionTransmitBuffer(CGVNetTransport *transport, CGVNetConnection *c, size_t length,
                                    const uint8_t *buffer) {
    int error = 0;
    // MSG_CONFIRM is asked for only when the connection's mode is not 0.
    transport->confirmed = c->mode != 0;
    int64_t r = transport->send(transport, &c->address, buffer, length, &error);
    // A failed or short send counts a failure and throws; a whole send resets the count.
    if (r < 0 || size_t(r) != length) {
        c->failures++;
        THROW(EX_IO, "Transmission failed with %i != %zu: 0x%X", int(r), length, unsigned(error));
    }
    c->failures = 0;
}

namespace {

// Little-endian numbers into the datagram under way.
void put8(CGVNetDatagramWriter *w, uint32_t v) { w->buffer[w->used++] = uint8_t(v); }
void put16(CGVNetDatagramWriter *w, uint32_t v) {
    put8(w, v);
    put8(w, v >> 8);
}
void put32(CGVNetDatagramWriter *w, uint32_t v) {
    for (int i = 0; i < 4; i++) put8(w, v >> (8 * i));
}
// One length byte, then the characters without a terminator; "Ack" takes 4 bytes.
void putName(CGVNetDatagramWriter *w, const char *s) {
    size_t n = std::strlen(s);
    put8(w, uint32_t(n));
    std::memcpy(w->buffer + w->used, s, n);
    w->used += n;
}

// Sends what has been written and starts a new datagram; if the send throws, used is left
// unchanged.
void flushDatagram(CGVNetDatagramWriter *w) {
    cgvNetConnectionTransmitBuffer(w->transport, w->connection, w->used, w->buffer);
    w->used = 0;
}

}  // namespace

// A message waits resendDelay + 1 rounds before a resend; sync records wait 3 times as long and
// the three bulk record types 30 times. The result is capped at 255 because the countdown is one
// byte. For example, resendDelay 4 gives 5, 15 or 150; resendDelay 9 gives 300 for bulk, capped to
// 255.
uint32_t cgvNetResendRounds(const CGVNetMessage *m, uint32_t resendDelay) {
    uint64_t base = uint64_t(resendDelay) + 1;
    if (m->sync) {  // (game actions, the most of them, need no name compared)
        const char *name = m->type->name;
        bool bulk = !std::strcmp(name, "struct NetSynN") || !std::strcmp(name, "struct NetSynP") ||
                    !std::strcmp(name, "struct NetSynG");
        base *= bulk ? 30 : 3;
    }
    return base > 255 ? 255 : uint32_t(base);
}

// Starts a round's datagram with every pending acknowledgement and, in the game, every queued
// cursor; anything that does not fit goes out in earlier datagrams.
void cgvNetDatagramBegin(CGVNetDatagramWriter *w) {
    CGVNetConnection *c = w->connection;
    w->used = 0;
    // 1. acknowledgements, as many per record as fit
    uint32_t a = 0;
    while (a < c->acks.count) {
        // 5 bytes are the "Ack" name with its length byte plus the count byte; 4 more are one
        // word, so at least one acknowledgement fits after a flush.
        if (w->used + 5 + 4 > CGV_NET_DATAGRAM) flushDatagram(w);
        putName(w, "Ack");
        // The number of words that fit after the count byte; the count is one byte, so a record
        // holds at most 255 words.
        uint32_t capacity = uint32_t((CGV_NET_DATAGRAM - 1 - w->used) / 4);
        uint32_t left = c->acks.count - a;
        uint32_t n = left < capacity ? left : capacity;
        put8(w, n);
        for (uint32_t k = 0; k < n; k++) put32(w, uint32_t(c->acks.data[a + k].u));
        a += n;
        // Acknowledgements are left, so this datagram is full; the next record starts a new one.
        if (a < c->acks.count) flushDatagram(w);
    }
    aListClear(&c->acks);
    // 2. cursors, in the game only
    if (c->mode == 3) {
        for (uint32_t i = 0; i < c->cursorCount; i++) {
            if (w->used + 16 > CGV_NET_DATAGRAM) flushDatagram(w);
            const CGVNetCursor &k = c->cursors[i];
            putName(w, "Cur");
            put32(w, k.word);
            put8(w, k.color);
            put16(w, uint16_t(k.x));
            put16(w, uint16_t(k.y));
            put16(w, k.buildRow);
        }
    }
    // Cursors are cleared after every round, even outside the game, so only cursors queued since
    // the last round are ever sent.
    c->cursorCount = 0;
}

// Measures the message first with a null stream. A message larger than a whole datagram is skipped
// and not sent. Otherwise the datagram is flushed if the message does not fit, and the message is
// written at the current offset.
void cgvNetDatagramMessage(CGVNetDatagramWriter *w, const CGVNetMessage *m) {
    uint64_t size = cgvNetMessageWrite(m, nullptr);
    if (size > CGV_NET_DATAGRAM) return;  // cannot travel at all
    if (w->used + size > CGV_NET_DATAGRAM) flushDatagram(w);
    OutputBuffer ob{CGV_NET_DATAGRAM, w->buffer};
    OutputStream out = fixedMemoryOutputStream(&ob);
    out.written = w->used;
    cgvNetMessageWrite(m, &out);
    w->used = out.written;
}

// With force, an empty round still sends one zero byte, so the peer hears from this end.
void cgvNetDatagramEnd(CGVNetDatagramWriter *w, bool force) {
    if (w->used == 0) {
        if (!force) return;
        put8(w, 0);
    }
    flushDatagram(w);
}

void cgvNetConnectionTransmit(CGVNetConnection *c, CGVNetTransport *transport, bool force, uint32_t resendDelay,
                              uint8_t *buffer) {
    CGVNetDatagramWriter w{c, transport, buffer, 0};
    cgvNetDatagramBegin(&w);
    // 3. due messages: first sends all, resends unless held and as far as the allowance
    // goes, starting where the last round's allowance ran out so that none waits for ever
    bool held = c->resendHold > 0;
    if (held) c->resendHold--;
    uint32_t count = c->sends.count, start = c->resendFrom < count ? c->resendFrom : 0;
    c->resendFrom = held ? start : 0;
    bool full = false;
    uint64_t resent = 0;
    for (uint32_t j = 0; j < count; j++) {
        // Walks the queue in rotation from start: with start 3 and count 5, the order is 3, 4, 0,
        // 1, 2.
        uint32_t i = start + j < count ? start + j : start + j - count;
        auto *m = static_cast<CGVNetMessage *>(c->sends.data[i].p);
        // In mode 2 only sync records go; other messages wait in the queue.
        if (c->mode == 2 && !m->sync) continue;
        // A countdown above 1 only counts down. A countdown of 0 is a message never sent, which
        // goes at once; a countdown of 1 is a resend that is due.
        if (m->resendCountdown > 1) {
            m->resendCountdown--;
            continue;
        }
        if (m->resendCountdown != 0) {  // a resend: stays due while it may not go
            if (held) continue;
            // The allowance is checked before a resend is added, so the last admitted resend may
            // carry the total past CGV_NET_RESEND_BYTES. The first resend turned away becomes the
            // next round's start.
            if (resent >= CGV_NET_RESEND_BYTES) {
                if (!full) c->resendFrom = i;
                full = true;
                continue;
            }
            resent += cgvNetMessageWrite(m, nullptr);
        }
        // Every send restarts the message's countdown.
        m->resendCountdown = uint8_t(cgvNetResendRounds(m, resendDelay));
        cgvNetDatagramMessage(&w, m);
    }
    // unanswered counts rounds with resends since the last acknowledgement. k = min(unanswered -
    // 1, CGV_NET_BACKOFF_MAX), and the hold is 2^k * (resendDelay + 1) - 1, capped at 255. For
    // example, resendDelay 2 gives holds of 0, 5 and 11 rounds for the first three such rounds.
    if (resent) {
        if (c->unanswered < 255) c->unanswered++;
        uint32_t k = c->unanswered - 1u < CGV_NET_BACKOFF_MAX ? c->unanswered - 1u : CGV_NET_BACKOFF_MAX;
        // The round after the hold is the one 2^k times (resendDelay + 1) rounds on.
        uint64_t hold = k ? (uint64_t(1) << k) * (uint64_t(resendDelay) + 1) - 1 : 0;
        c->resendHold = uint8_t(hold > 255 ? 255 : hold);
    }
    // 4. the end
    cgvNetDatagramEnd(&w, force);
}

// ---------------------------------------------------------------- game names

const char *cgvNetGameName(uint32_t code) {
    // The name is built in a static buffer that each call overwrites.
    static char name[40];
    extern const char *const CGV_NET_ADJECTIVES[26][13];
    extern const char *const CGV_NET_NOUNS[26][8];
    // Bit fields of the code: bits 0-4 and 5-8 pick the adjective, bits 9-13 and 14-16 pick the
    // noun, and bits 17-30 give the number.
    uint32_t a = code & 31, b = (code >> 5) & 15, c = (code >> 9) & 31, d = (code >> 14) & 7;
    uint32_t n = (code >> 17) & 0x3FFF;
    // Indexes outside the tables give "invalid". A noun column outside the table falls back to the
    // row's first noun, and an invalid row gives "Invalid".
    const char *adjective = a <= 25 && b <= 12 ? CGV_NET_ADJECTIVES[a][b] : nullptr;
    const char *noun = c <= 25 ? CGV_NET_NOUNS[c][d] : nullptr;
    if (!adjective) adjective = "invalid";
    if (!noun) noun = c <= 25 ? CGV_NET_NOUNS[c][0] : "Invalid";
    // A lowercase ASCII first letter is turned to uppercase.
    char initial = char(adjective[0] >= 'a' && adjective[0] <= 'z' ? adjective[0] - 32 : adjective[0]);
    // Number 0 adds nothing; any other n is shown as n + 1, so n = 1 ends the name with " 2".
    if (n == 0)
        std::snprintf(name, sizeof name, "%c%s %s", initial, adjective + 1, noun);
    else
        std::snprintf(name, sizeof name, "%c%s %s %u", initial, adjective + 1, noun, n + 1);
    return name;
}

#include "src/CGVNetCommon.kiv"
