// The lobby and relay server's datagram reader: the bytes are datagrams from a few peers,
// each a sender byte (0 to 3), a 16-bit length and that many bytes, given to a fresh
// server (with a fixed cookie secret) one pass after another as its socket would give them. Whatever the datagrams
// hold, every pass returns (a record the server refuses is printed and dropped, never
// raised), and closing the server frees everything it made.
#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/CGVNetServer.h"
#include "src/Main.h"
#include "fuzz/FuzzKit.h"
#include "testkit/WorldKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool tables = [] {
        worldkit::ready();
        cgvNetMessageTablesInit(&mainDisp);
        return true;
    }();
    (void)tables;
    if (size > 64 * 1024) return 0;
    CGVNetMedium *medium = cgvNetMediumNew(1, CGVNetMediumFaults{});
    CGVNetTransport t{};
    cgvNetMediumOpen(&t, medium, 0x0A000001, CGV_NET_SERVER_PORT);
    static CGVNetServer server;
    cgvNetServerInitOn(&server, &t, CGV_NET_SERVER_SEND_PERIOD);
    server.cookieSecret = fuzzkit::SERVER_COOKIE_SECRET;
    size_t at = 0;
    while (at + 3 <= size) {
        uint32_t sender = data[at] & 3;
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        CGVNetAddress from = cgvNetAddressIPv4(fuzzkit::serverPeerHost(sender), fuzzkit::serverPeerPort(sender));
        cgvNetMediumInject(medium, &from, &server.transport.local, data + at, length);
        at += length;
        cgvNetMediumTick(medium);
        cgvNetServerRunIPv4(&server);
    }
    // Time goes on: time-outs, resends and keep-alives.
    for (int i = 0; i < 100; i++) {
        cgvNetMediumTick(medium);
        cgvNetServerRunIPv4(&server);
    }
    cgvNetServerUninit(&server);
    cgvNetMediumDel(medium);
    return 0;
}
