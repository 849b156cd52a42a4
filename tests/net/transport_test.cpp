// Datagrams and connections: UDP sockets on 127.0.0.1, the in-memory medium, and one
// connection's transmit round with its acknowledgements, cursors and resends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "Vorn/src/Memory.h"
#include "src/CGVNetCommon.h"
#include "tests/net/NetTestKit.h"

using namespace nettest;

namespace {

class Transport : public Tables {};

const uint32_t LOOPBACK = 0x7F000001;

struct Sent {
    CGVNetAddress to;
    std::vector<uint8_t> bytes;
};

// A transport that keeps what it is asked to send.
struct Recorder {
    CGVNetTransport t{};
    std::vector<Sent> sent;
    std::vector<uint8_t> confirmed;  // the transport's flag at each send
    Recorder() {
        t.context = this;
        t.send = [](CGVNetTransport *self, const CGVNetAddress *to, const void *data, size_t n, int *) {
            auto *r = static_cast<Recorder *>(self->context);
            r->confirmed.push_back(self->confirmed);
            r->sent.push_back(Sent{*to, std::vector<uint8_t>(static_cast<const uint8_t *>(data),
                                                             static_cast<const uint8_t *>(data) + n)});
            return int64_t(n);
        };
    }
};

// How many times the record of the message went out: its length byte, wire name and word.
size_t carried(const std::vector<Sent> &sent, const CGVNetMessage *m) {
    const char *wire = m->type->name + std::strlen("struct Net");
    std::vector<uint8_t> head{uint8_t(std::strlen(wire))};
    head.insert(head.end(), wire, wire + std::strlen(wire));
    uint32_t word = cgvNetMessageWord(m);
    for (int i = 0; i < 4; i++) head.push_back(uint8_t(word >> (8 * i)));
    size_t n = 0;
    for (const Sent &s : sent)
        for (auto at = s.bytes.begin(); (at = std::search(at, s.bytes.end(), head.begin(), head.end())) != s.bytes.end();
             ++at)
            n++;
    return n;
}

// The peer's acknowledgement of the messages (which the connection then lets go).
void acknowledge(CGVNetConnection *c, std::initializer_list<const CGVNetMessage *> messages) {
    std::vector<uint8_t> ack{uint8_t(messages.size())};
    for (const CGVNetMessage *m : messages)
        for (int i = 0; i < 4; i++) ack.push_back(uint8_t(cgvNetMessageWord(m) >> (8 * i)));
    InputStream in = memoryInputStream(ack.size(), ack.data());
    cgvNetConnectionReadAck(c, &in);
}

int64_t receive(CGVNetTransport *t, std::vector<uint8_t> &out, CGVNetAddress *from) {
    uint8_t buffer[CGV_NET_DATAGRAM];
    int64_t n = t->receive(t, from, buffer);
    out.assign(buffer, buffer + (n > 0 ? n : 0));
    return n;
}

TEST_F(Transport, UdpSocketsOnLoopbackCarryWholeDatagramsAndSkipLongerOnes) {
    CGVNetTransport a{}, b{};
    cgvNetUdpOpen(&a, LOOPBACK, 0);
    cgvNetUdpOpen(&b, LOOPBACK, 0);
    ASSERT_NE(cgvNetAddressPort(&b.local), 0);
    std::vector<uint8_t> big(CGV_NET_DATAGRAM + 1, 7), full(CGV_NET_DATAGRAM, 9), small = {1, 2, 3};
    for (auto *d : {&big, &full, &small}) {
        int error = 0;
        EXPECT_EQ(a.send(&a, &b.local, d->data(), d->size(), &error), int64_t(d->size()));
    }
    std::vector<uint8_t> got;
    CGVNetAddress from{};
    std::vector<std::vector<uint8_t>> received;
    for (int tries = 0; tries < 2000 && received.size() < 2; tries++) {
        if (receive(&b, got, &from) >= 0) received.push_back(got);
        else usleep(1000);
    }
    ASSERT_EQ(received.size(), 2u);  // the long one was skipped whole
    EXPECT_EQ(received[0], full);
    EXPECT_EQ(received[1], small);
    EXPECT_TRUE(cgvNetAddressEquals(&from, &a.local));
    EXPECT_EQ(receive(&b, got, &from), -1);  // nothing left, and no waiting for it
    cgvNetTransportClose(&a);
    cgvNetTransportClose(&b);
    EXPECT_EQ(a.context, nullptr);
}

// A socket bound to a random free port lies in 49152..65535 on every local address; binding it
// again is a bind error with the system's number. Names resolve into the caller's address with
// the port; an empty name is no name.
TEST_F(Transport, ARandomFreePortIsBoundOnEveryAddressAndNamesResolveWithTheirPort) {
    CGVSocket s = cgvSocketCreate();
    cgvSocketBindRandomPortIPv4(s);
    cgvSocketSetNonBlocking(s);
    Failure again = failureOf([&] { cgvSocketBindRandomPortIPv4(s); });
    CGVNetTransport t{};
    cgvNetUdpAdopt(&t, s);
    EXPECT_EQ(cgvNetAddressHost(&t.local), 0u);
    EXPECT_GE(cgvNetAddressPort(&t.local), 49152);
    EXPECT_EQ(again.type, uint32_t(EX_IO));
    EXPECT_EQ(again.message.rfind("Socket bind error 0x", 0), 0u) << again.message;
    cgvNetTransportClose(&t);

    CGVNetAddress a{};
    cgvNetGetAddrInfoIPv4(&a, "127.0.0.1", 1496);
    CGVNetAddress expected = cgvNetAddressIPv4(LOOPBACK, 1496);
    EXPECT_EQ(std::memcmp(a.storage, expected.storage, sizeof a.storage), 0);
    CGVNetAddress none{};
    Failure f = failureOf([&] { cgvNetGetAddrInfoIPv4(&none, "", 1496); });
    EXPECT_EQ(f.type, uint32_t(EX_IO));
    EXPECT_EQ(f.message.rfind("Failed to get address info for : ", 0), 0u) << f.message;
}

#ifndef _WIN32  // a port taken on one address is taken for every address
// The random bind starts at rand() % 16384 and steps over the ports in use to the next free
// one.
TEST_F(Transport, ARandomBindStepsOverThePortsInUse) {
    for (unsigned seed = 1; seed < 40; seed++) {
        srand(seed);
        uint32_t p = uint32_t(rand()) % 16384u;
        CGVNetTransport taken[2]{};
        bool held = true;
        for (uint32_t k = 0; k < 2 && held; k++) {
            TRY
                cgvNetUdpOpen(&taken[k], LOOPBACK, uint16_t(49152 + (p + k) % 16384u));
            CATCH(EX_IO)
                held = false;  // another program has it: try another start
            END_TRY
        }
        if (held) {
            srand(seed);
            CGVSocket s = cgvSocketCreate();
            cgvSocketBindRandomPortIPv4(s);
            CGVNetTransport t{};
            cgvNetUdpAdopt(&t, s);
            // The next free port after the two: the one after them unless a program holds it.
            uint32_t step = (cgvNetAddressPort(&t.local) - 49152u + 16384u - p) % 16384u;
            EXPECT_GE(step, 2u);
            EXPECT_LT(step, 64u);
            cgvNetTransportClose(&t);
        }
        for (CGVNetTransport &k : taken) cgvNetTransportClose(&k);
        if (held) return;
    }
    FAIL() << "no start with two free ports found";
}
#endif

#ifndef _WIN32  // the flags of a POSIX descriptor
// A new socket is made non-blocking; a descriptor that is none is refused with the reason.
// A failed receive is reported only when it is a real error, not when nothing was waiting.
TEST_F(Transport, SocketsAreMadeNonBlockingAndOnlyRealReceiveErrorsAreReported) {
    CGVSocket s = cgvSocketCreate();
    ASSERT_GE(s, 0);
    EXPECT_EQ(fcntl(int(s), F_GETFL, 0) & O_NONBLOCK, 0);
    cgvSocketSetNonBlocking(s);
    EXPECT_NE(fcntl(int(s), F_GETFL, 0) & O_NONBLOCK, 0);
    close(int(s));
    Failure f = failureOf([] { cgvSocketSetNonBlocking(-1); });
    EXPECT_EQ(f.type, uint32_t(EX_IO));
    EXPECT_EQ(f.message, "Failed to get socket flags");

    struct Case {
        int error;
        bool reported;
        const char *printed;
    };
    const Case cases[] = {{EAGAIN, false, ""}, {EWOULDBLOCK, false, ""}, {0, false, ""},
                          {ECONNREFUSED, true, "Socket error 0x6F\n"}};
    for (const Case &k : cases) {
        testing::internal::CaptureStderr();
        errno = k.error;
        bool reported = cgvSocketCheckError();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.printed) << k.error;
        EXPECT_EQ(reported, k.reported) << k.error;
    }
}
#endif

// A datagram to a peer that has not been heard from goes out unconfirmed; once the peer
// has answered (mode 1 and on), confirmed.
TEST_F(Transport, OnlyAPeerThatHasAnsweredIsSentToAsConfirmed) {
    Recorder r;
    CGVNetAddress peer = cgvNetAddressIPv4(LOOPBACK, 1495);
    CGVNetConnection c;
    cgvNetConnectionInit(&c, &peer, 0);
    uint8_t buffer[CGV_NET_DATAGRAM];
    for (uint32_t mode : {0u, 1u, 3u}) {
        c.mode = mode;
        cgvNetConnectionTransmit(&c, &r.t, true, 2, buffer);
    }
    EXPECT_EQ(r.confirmed, (std::vector<uint8_t>{0, 1, 1}));
    cgvNetConnectionUninit(&c);
}

TEST_F(Transport, TheMediumLosesDuplicatesAndReordersFromItsSeed) {
    auto run = [](uint64_t seed, CGVNetMediumFaults faults) {
        CGVNetMedium *m = cgvNetMediumNew(seed, faults);
        CGVNetTransport a{}, b{};
        cgvNetMediumOpen(&a, m, LOOPBACK, 0);
        cgvNetMediumOpen(&b, m, LOOPBACK, 0);
        std::vector<uint8_t> order;
        for (uint8_t i = 0; i < 200; i++) {
            int error = 0;
            a.send(&a, &b.local, &i, 1, &error);
            cgvNetMediumTick(m);
            std::vector<uint8_t> got;
            CGVNetAddress from{};
            while (receive(&b, got, &from) >= 0) order.push_back(got[0]);
        }
        for (int i = 0; i < 20; i++) {
            cgvNetMediumTick(m);
            std::vector<uint8_t> got;
            CGVNetAddress from{};
            while (receive(&b, got, &from) >= 0) order.push_back(got[0]);
        }
        cgvNetTransportClose(&a);
        cgvNetTransportClose(&b);
        cgvNetMediumDel(m);
        return order;
    };
    std::vector<uint8_t> clean = run(1, {});
    ASSERT_EQ(clean.size(), 200u);
    for (size_t i = 0; i < clean.size(); i++) EXPECT_EQ(clean[i], uint8_t(i));
    EXPECT_TRUE(run(1, {100, 0, 0, 0}).empty());
    EXPECT_EQ(run(1, {0, 100, 0, 0}).size(), 400u);
    std::vector<uint8_t> shuffled = run(3, {20, 20, 5, 0});
    EXPECT_EQ(shuffled, run(3, {20, 20, 5, 0}));  // the seed decides
    EXPECT_FALSE(std::is_sorted(shuffled.begin(), shuffled.end()));
    EXPECT_GT(shuffled.size(), 100u);
}

TEST_F(Transport, AcknowledgementsFillDatagramsAndAForcedRoundSendsAKeepAlive) {
    Recorder r;
    CGVNetAddress peer = cgvNetAddressIPv4(LOOPBACK, 1495);
    CGVNetConnection c;
    cgvNetConnectionInit(&c, &peer, 0);
    uint8_t buffer[CGV_NET_DATAGRAM];
    cgvNetConnectionTransmit(&c, &r.t, false, 2, buffer);
    EXPECT_TRUE(r.sent.empty());
    cgvNetConnectionTransmit(&c, &r.t, true, 2, buffer);
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].bytes, std::vector<uint8_t>{0});
    r.sent.clear();
    for (uint32_t i = 0; i < 200; i++) aListAdd(&c.acks, value64I(i));
    cgvNetConnectionTransmit(&c, &r.t, false, 2, buffer);
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.sent[0].bytes.size(), 505u);
    EXPECT_EQ(r.sent[0].bytes[4], 125);
    EXPECT_EQ(r.sent[1].bytes[4], 75);
    EXPECT_EQ(c.acks.count, 0u);
    cgvNetConnectionUninit(&c);
}

TEST_F(Transport, AFullSizedMessageGoesOutAloneAndIsResentUntilAcknowledged) {
    Recorder r;
    CGVNetAddress peer = cgvNetAddressIPv4(LOOPBACK, 1495);
    CGVNetConnection c;
    cgvNetConnectionInit(&c, &peer, 0);
    c.mode = 3;
    CGVNetMessage *chunk = cgvNetMessageNew(&KIV_STRUCT_NetSynG, 4, 0, 1, 1);
    CGVNetMessage *action = cgvNetMessageNew(&KIV_STRUCT_NetAux8, 9, 0, 0, 1);
    cgvNetConnectionQueue(&c, chunk);
    cgvNetConnectionQueue(&c, action);
    uint8_t buffer[CGV_NET_DATAGRAM];
    cgvNetConnectionTransmit(&c, &r.t, false, 2, buffer);
    // The chunk fills a datagram of its own (no empty one before it); the action follows.
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.sent[0].bytes.size(), size_t(CGV_NET_DATAGRAM));
    EXPECT_EQ(r.sent[1].bytes[0], 4);  // "Aux8"
    // While the peer acknowledges something every round (here a new action of each round),
    // the action goes again every 3 rounds and the chunk every 90.
    size_t actionSends = 0, chunkSends = 0;
    for (uint32_t round = 0; round < 90; round++) {
        r.sent.clear();
        CGVNetMessage *fresh = cgvNetMessageNew(&KIV_STRUCT_NetAux8, 100 + round, 0, 0, 1);
        cgvNetConnectionQueue(&c, fresh);
        cgvNetConnectionTransmit(&c, &r.t, false, 2, buffer);
        actionSends += carried(r.sent, action);
        chunkSends += carried(r.sent, chunk);
        acknowledge(&c, {fresh});
    }
    EXPECT_EQ(actionSends, 30u);
    EXPECT_EQ(chunkSends, 1u);
    // An acknowledgement of both words empties the list.
    acknowledge(&c, {chunk, action});
    EXPECT_EQ(c.sends.count, 0u);
    cgvNetConnectionUninit(&c);
}

TEST_F(Transport, ResendsToASilentPeerWaitTwiceAsLongEachTimeUpToEightfoldUntilItAnswers) {
    struct Case {
        uint32_t resendDelay;
        std::vector<uint32_t> resends;  // the rounds that carry the action again
    };
    const Case cases[] = {
        {1, {2, 4, 8, 16, 32, 48, 64, 80}},
        {2, {3, 6, 12, 24, 48, 72, 96}},
        {5, {6, 12, 24, 48, 96, 144}},
    };
    for (const Case &k : cases) {
        Recorder r;
        CGVNetAddress peer = cgvNetAddressIPv4(LOOPBACK, 1495);
        CGVNetConnection c;
        cgvNetConnectionInit(&c, &peer, 0);
        c.mode = 3;
        CGVNetMessage *action = cgvNetMessageNew(&KIV_STRUCT_NetAux8, 9, 0, 0, 1);
        cgvNetConnectionQueue(&c, action);
        uint8_t buffer[CGV_NET_DATAGRAM];
        cgvNetConnectionTransmit(&c, &r.t, false, k.resendDelay, buffer);
        ASSERT_EQ(carried(r.sent, action), 1u);
        std::vector<uint32_t> resends;
        uint32_t last = k.resends.back();
        for (uint32_t round = 1; round <= last; round++) {
            r.sent.clear();
            cgvNetConnectionTransmit(&c, &r.t, false, k.resendDelay, buffer);
            if (carried(r.sent, action)) resends.push_back(round);
        }
        EXPECT_EQ(resends, k.resends) << "resend delay " << k.resendDelay;
        // The peer answers another action: the next resend comes after the plain delay.
        CGVNetMessage *other = cgvNetMessageNew(&KIV_STRUCT_NetAux8, 10, 0, 0, 1);
        cgvNetConnectionQueue(&c, other);
        r.sent.clear();
        cgvNetConnectionTransmit(&c, &r.t, false, k.resendDelay, buffer);
        EXPECT_EQ(carried(r.sent, action), 0u);
        acknowledge(&c, {other});
        uint32_t round = last + 2;
        for (; round < last + 100; round++) {
            r.sent.clear();
            cgvNetConnectionTransmit(&c, &r.t, false, k.resendDelay, buffer);
            if (carried(r.sent, action)) break;
        }
        EXPECT_EQ(round, last + k.resendDelay + 1) << "resend delay " << k.resendDelay;
        cgvNetConnectionUninit(&c);
    }
}

TEST_F(Transport, ARoundResendsAtMostItsAllowanceAndTheRestFollowInLaterRounds) {
    Recorder r;
    CGVNetAddress peer = cgvNetAddressIPv4(LOOPBACK, 1495);
    CGVNetConnection c;
    cgvNetConnectionInit(&c, &peer, 0);
    c.mode = 3;
    std::vector<CGVNetMessage *> actions;
    for (uint32_t i = 0; i < 300; i++) {
        actions.push_back(cgvNetMessageNew(&KIV_STRUCT_NetAux8, i, 0, 0, 1));
        cgvNetConnectionQueue(&c, actions.back());
    }
    const size_t record = cgvNetMessageWrite(actions[0], nullptr);
    uint8_t buffer[CGV_NET_DATAGRAM];
    // The first sends all go in the first round, however many.
    cgvNetConnectionTransmit(&c, &r.t, false, 2, buffer);
    for (CGVNetMessage *m : actions) ASSERT_EQ(carried(r.sent, m), 1u);
    // Then every round's resends stay within the allowance until each action went again.
    std::vector<uint32_t> resent(actions.size());
    for (uint32_t round = 1; round <= 30; round++) {
        r.sent.clear();
        cgvNetConnectionTransmit(&c, &r.t, false, 2, buffer);
        size_t n = 0;
        for (size_t i = 0; i < actions.size(); i++) {
            size_t k = carried(r.sent, actions[i]);
            resent[i] += uint32_t(k);
            n += k;
        }
        EXPECT_LT(n * record, size_t(CGV_NET_RESEND_BYTES) + record) << "round " << round;
        EXPECT_LE(r.sent.size(), size_t(CGV_NET_RESEND_BYTES / CGV_NET_DATAGRAM) + 1) << "round " << round;
    }
    for (size_t i = 0; i < actions.size(); i++) EXPECT_GE(resent[i], 1u) << "action " << i;
    cgvNetConnectionUninit(&c);
}

TEST_F(Transport, CursorsKeepTheNewestPerSlotAndGoOutOnlyInTheGame) {
    Recorder r;
    CGVNetAddress peer = cgvNetAddressIPv4(LOOPBACK, 1495);
    CGVNetConnection c;
    cgvNetConnectionInit(&c, &peer, 0);
    CGVNetCursor first{0x81000001u, 3, 4, 5, 65535}, second{0x81000002u, 3, 6, 7, 1};
    cgvNetConnectionQueueCursor(&c, &first);
    cgvNetConnectionQueueCursor(&c, &second);
    EXPECT_EQ(c.cursorCount, 1u);
    uint8_t buffer[CGV_NET_DATAGRAM];
    c.mode = 2;
    cgvNetConnectionTransmit(&c, &r.t, false, 2, buffer);
    EXPECT_TRUE(r.sent.empty());
    c.mode = 3;
    cgvNetConnectionQueueCursor(&c, &second);
    cgvNetConnectionTransmit(&c, &r.t, false, 2, buffer);
    ASSERT_EQ(r.sent.size(), 1u);
    ASSERT_EQ(r.sent[0].bytes.size(), 15u);  // 1 + "Cur" + 11 bytes of fields
    InputStream in = memoryInputStream(12, r.sent[0].bytes.data() + 4);
    CGVNetCursor back = cgvNetReadCur(&in);
    EXPECT_EQ(back.word, second.word);
    EXPECT_EQ(back.x, 6);
    EXPECT_EQ(back.y, 7);
    EXPECT_EQ(back.buildRow, 1);
    cgvNetConnectionUninit(&c);
}

TEST_F(Transport, GameCodesHaveReadableNames) {
    EXPECT_STREQ(cgvNetGameName(0), "Amber anchor");
    EXPECT_STREQ(cgvNetGameName(1u << 17), "Amber anchor 2");
    EXPECT_STREQ(cgvNetGameName(31), "Invalid anchor");
    std::string xRow = cgvNetGameName(23u << 9 | 7u << 14);  // an empty place of the x nouns
    EXPECT_NE(xRow.find(" x"), std::string::npos) << xRow;
}

}  // namespace
