#include "src/CGVNetServer.h"

#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVNetServerKit.h"

static const char VORN_SRC[] = "src/CGVNetServer";

using namespace cgvnetserver;

namespace cgvnetserver {

// ---------------------------------------------------------------- sending

// The server's transport counts what goes out and passes everything on to the socket's.
CGVNetTransport *innerOf(CGVNetTransport *t) { return &static_cast<CGVNetServer *>(t->context)->socket; }

// Sends the batch under way: in one call where the socket can, else one by one.
void flushOut(CGVNetServer *s) {
    CGVNetTransport *inner = &s->socket;
    if (s->outCount && inner->sendMany) {
        inner->sendMany(inner, s->out, s->outCount);
    } else {
        for (uint32_t i = 0; i < s->outCount; i++) {
            int error = 0;
            inner->send(inner, &s->out[i].address, s->out[i].bytes, s->out[i].length, &error);
        }
    }
    s->outCount = 0;
}

// Every datagram of the server goes through here. One for an address that has not proved
// itself goes only while that address has sent at least as many bytes and datagrams; the
// rest is held back (the peer asks again). Datagrams join the batch; the game list, longer than any
// datagram, goes at once.
int64_t countingSend(CGVNetTransport *t, const CGVNetAddress *to, const void *data, size_t length, int *error) {
    auto *s = static_cast<CGVNetServer *>(t->context);
    CGVNetServerConn *c = s->sendingTo;
    if (c && !c->proven) {
        if (length > c->allowance || c->datagrams == 0) {
            s->withheld += length;
            return int64_t(length);
        }
        c->allowance -= uint32_t(length);
        c->datagrams--;
    }
    s->sent++;
    if (length > CGV_NET_DATAGRAM) {
        flushOut(s);
        CGVNetTransport *inner = innerOf(t);
        return inner->send(inner, to, data, length, error);
    }
    if (s->outCount == CGV_NET_SERVER_BATCH) flushOut(s);
    CGVNetDatagram &d = s->out[s->outCount];
    d.address = *to;
    d.length = uint32_t(length);
    d.bytes = s->outBytes[s->outCount++];
    std::memcpy(d.bytes, data, length);
    return int64_t(length);
}

int64_t innerReceive(CGVNetTransport *t, CGVNetAddress *from, uint8_t *buffer) {
    CGVNetTransport *inner = innerOf(t);
    return inner->receive(inner, from, buffer);
}

int64_t innerReceiveUpTo(CGVNetTransport *t, CGVNetAddress *from, uint8_t *buffer, size_t capacity) {
    CGVNetTransport *inner = innerOf(t);
    return inner->receiveUpTo ? inner->receiveUpTo(inner, from, buffer, capacity) : -1;
}

void innerClose(CGVNetTransport *t) {
    cgvNetTransportClose(innerOf(t));
    t->context = nullptr;
}

// One message alone in one datagram to a connection, sent at once and kept nowhere.
void sendOnce(CGVNetServer *s, CGVNetServerConn *c, const CGVNetMessage *m) {
    uint8_t bytes[CGV_NET_DATAGRAM];
    OutputBuffer ob{sizeof bytes, bytes};
    OutputStream out = fixedMemoryOutputStream(&ob);
    cgvNetMessageWrite(m, &out);
    int error = 0;
    s->sendingTo = c;
    s->transport.send(&s->transport, &c->c.address, bytes, out.written, &error);
    s->sendingTo = nullptr;
}

CGVNetMessage *serverMessage(CGVNetServer *s, const char *record, uint8_t frameDelta) {
    return cgvNetMessageNew(declaration(record), s->messageCounter++ & 0xFFFFFF, CGV_NET_SERVER_NO_SLOT, 1, frameDelta);
}

// Queues a message that may not have a reference yet (one that no list took is freed by
// the caller), to go out in the first pass from due on; the connection is sent to at the
// end of this pass.
void queueAt(Conn *c, CGVNetMessage *m, uint64_t due) {
    cgvNetConnectionQueue(&c->c, m);
    aListAdd(&c->timers, value64I(int64_t(due << 24)));
    aListAdd(&c->words, value64I(cgvNetMessageWord(m)));
    // A joiner is sent only the records of its session until its sync completes: a game
    // action queued meanwhile is not due before then.
    if (due < c->nextDue && (c->c.mode != 2 || m->sync)) c->nextDue = due;
    if (!c->fresh) {
        c->fresh = 1;
        aListAdd(&c->server->fresh, value64P(c));
    }
}

void queueTo(Conn *c, CGVNetMessage *m) { queueAt(c, m, 0); }

// Queues a message to every connection of the game but one.
void queueToGame(Game *g, CGVNetMessage *m, const Conn *except) {
    eachEntry(&g->conns, [&](void *p) {
        auto *o = static_cast<Conn *>(p);
        if (o != except) queueTo(o, m);
    });
}

void clearSends(Conn *c) {
    cgvNetMessageListClear(&c->c.sends);
    aListClear(&c->timers);
    aListClear(&c->words);
}

void freeIfUnqueued(CGVNetMessage *m) {
    if (m->refCount == 0) OFREE(m);
}

void acknowledge(Conn *c, const CGVNetMessage *m) { aListAdd(&c->c.acks, value64I(cgvNetMessageWord(m))); }

// ---------------------------------------------------------------- delivery

// The passes a connection's acknowledgement may take: one and a half times its smoothed
// round trip and a send step, doubled for each time in a row that the wait ran out. Only a
// message that went out once measures the round trip (the acknowledgement of a repeat may
// answer any of its sends), so a wait shorter than the round trip would never learn better
// without the doubling, which a measurement ends.
uint64_t tripPasses(const CGVNetServer *s, const Conn *c) {
    return ((uint64_t(c->rtt8) * 3 >> 4) + s->sendPeriod + 1) << c->tripShift;
}

// Passes until a message that has gone out `sent` times goes again: the rounds of the resend
// delay, or the connection's wait for an acknowledgement when that is longer (an
// acknowledgement that is merely slow, say in the server's own receive queue, is not
// answered with a repeat that makes the queue longer still), doubled with every repeat, at
// most CGV_NET_SERVER_RESEND_MAX, however long the round trip: a peer that acknowledges
// nothing for the time-out of a slot is dropped, and one that lost a message (the last record
// of a join's game state, on a slow link that loses datagrams) is sent it again three times
// before then, not dropped for the server's own wait. An overloaded server waits
// CGV_NET_SERVER_STRAIN_SLOWDOWN times as long (within the same most): the acknowledgements
// it misses are more likely lost at its own socket than the messages on their way.
uint64_t resendPasses(const CGVNetServer *s, const Conn *c, const CGVNetMessage *m, uint32_t resendDelay,
                      uint32_t sent) {
    uint64_t step = uint64_t(s->sendPeriod) + 1;
    uint64_t p = uint64_t(cgvNetResendRounds(m, resendDelay)) * step;
    uint64_t trip = tripPasses(s, c);
    if (p < trip) p = trip;
    if (s->strained) p *= CGV_NET_SERVER_STRAIN_SLOWDOWN;
    p <<= sent > 1 ? (sent - 1 < 6 ? sent - 1 : 6) : 0;
    if (p > CGV_NET_SERVER_RESEND_MAX) p = CGV_NET_SERVER_RESEND_MAX;
    return p < step ? step : p;
}

// A connection acknowledged something: its silence ends.
void progressed(Conn *c) {
    c->lastProgress = c->server->passes;
    c->progressTick = c->server->tick;
    c->unansweredSends = 0;
}

// One connection's datagrams: its acknowledgements and cursors, the messages never sent
// (while fewer than CGV_NET_SERVER_IN_FLIGHT are out), and with resends those whose time
// has come, as far as CGV_NET_RESEND_BYTES go (one datagram's worth while the server is
// overloaded; the rest stay due for the next visit); with force a keep-alive when there is
// nothing else.
void transmitConn(CGVNetServer *s, Conn *c, bool force, bool resends) {
    uint32_t delay = c->game ? c->game->resendDelay : 5;
    CGVNetDatagramWriter w{&c->c, &s->transport, s->buffer, 0};
    uint32_t inFlight = 0;
    uint64_t resent = 0;
    uint64_t sentBefore = s->sent;
    s->sendingTo = c;
    // The list is walked only once something of it is due: until then every message of it
    // is out and waits for its resend time (or, for a joiner, for its sync to complete). A
    // short list outside a game is walked anyway.
    bool walk = c->nextDue <= s->passes || (c->c.mode != 3 && c->c.sends.count <= CGV_NET_SERVER_IN_FLIGHT);
    if (!walk) inFlight = c->c.sends.count;
    TRY
        cgvNetDatagramBegin(&w);
        uint64_t next = UINT64_MAX;
        for (uint32_t i = 0; walk && i < c->c.sends.count; i++) {
            auto *m = static_cast<CGVNetMessage *>(c->c.sends.data[i].p);
            uint64_t t = c->timers.data[i].u, sent = t & 0xFF, due = t >> 24, first = (t >> 8) & 0xFFFF;
            if (sent) inFlight++;
            if (due > s->passes) {
                next = due < next ? due : next;
                continue;
            }
            if (c->c.mode == 2 && !m->sync) continue;
            if (sent == 0) {
                if (inFlight >= CGV_NET_SERVER_IN_FLIGHT) {  // what follows waits too
                    next = 0;
                    break;
                }
                inFlight++;
                first = s->passes & 0xFFFF;
            } else if (!resends) {
                next = due < next ? due : next;
                continue;
            } else if (resent >= (s->strained ? CGV_NET_DATAGRAM : CGV_NET_RESEND_BYTES)) {
                next = due < next ? due : next;
                continue;
            } else {
                resent += cgvNetMessageWrite(m, nullptr);
                // The wait ran out: the next ones wait twice as long (once per wait).
                if (sent == 1 && s->passes >= c->backoffAt) {
                    if (c->tripShift < 4) c->tripShift++;
                    c->backoffAt = s->passes + tripPasses(s, c);
                }
            }
            (sent ? s->resends : s->firstSends)++;
            sent = sent < 255 ? sent + 1 : 255;
            due = s->passes + resendPasses(s, c, m, delay, uint32_t(sent));
            c->timers.data[i].u = due << 24 | first << 8 | sent;
            next = due < next ? due : next;
            if (c->unansweredSends != UINT32_MAX) c->unansweredSends++;
            cgvNetDatagramMessage(&w, m);
        }
        if (walk) c->nextDue = next;
        cgvNetDatagramEnd(&w, force);
    CATCH(EX_IO)
        LOG("%s: Failed to send messages\n", ConnName(c).text);
        exceptionPrint();
    END_TRY
    s->sendingTo = nullptr;
    if (s->sent != sentBefore) c->lastSent = s->passes;
    if (inFlight == 0) progressed(c);
}

// Whether the pass under way has used up its time for sending (checked every batch of
// connections once a few batches have gone, so that a small server never looks at a clock).
bool overBudget(const CGVNetServer *s, uint32_t done) {
    if (s->passStart == 0 || done < 4 * CGV_NET_SERVER_BATCH || done % CGV_NET_SERVER_BATCH) return false;
    return steadySeconds() - s->passStart > double(CGV_NET_SERVER_PASS_BUDGET) * 1e-6;
}

// Whether a connection was sent a datagram too lately to be sent another in this pass.
bool sentLately(const CGVNetServer *s, const Conn *c) { return s->passes - c->lastSent < s->freshGap; }

// Sends to every connection that something new was queued to, unless it was sent a
// datagram fewer than freshGap passes ago (it then waits for a later pass). A busy server
// sends each connection one datagram every freshGap passes at most, so such a datagram
// also carries the resends that have come due: the send step may pass the connection by.
// At a send step, one the step sent to (or had nothing for) has nothing new left.
void sendFresh(CGVNetServer *s, bool step) {
    uint32_t waiting = 0;
    bool late = false;
    for (uint32_t i = 0; i < s->fresh.count; i++) {
        auto *c = static_cast<Conn *>(s->fresh.data[i].p);
        if (!c) continue;
        late = late || (!step && overBudget(s, i));
        bool wait = step ? s->freshGap > 1 && c->lastSent != s->passes && sentLately(s, c) : late || sentLately(s, c);
        if (wait) {
            s->fresh.data[waiting++].p = c;
            continue;
        }
        c->fresh = 0;
        if (!step) transmitConn(s, c, false, s->freshGap > 1);
    }
    s->fresh.count = waiting;
}

// A refusal of a join or announcement. A connection in no game gets the answer with its
// pending acknowledgements and is concluded in this pass. One in a game (a host asking to
// join its own game, a player asking for another game that cannot be joined) gets it alone
// and stays where it is.
void cgvNetServerSendJoinErr(CGVNetServer *s, Conn *c, uint32_t joinerID, uint8_t frameDelta, uint32_t result) {
    CGVNetMessage *m = serverMessage(s, "struct NetJoinErr", frameDelta);
    auto *e = reinterpret_cast<NetJoinErr *>(m->payload);
    e->joinerID = joinerID;
    e->resultCode = uint8_t(result);
    if (c->game) {
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, 0, m, [](void *p) { OFREE(p); });
            sendOnce(s, c, m);
        END_TRY_NO_CATCH
        return;
    }
    clearSends(c);
    queueTo(c, m);
    transmitConn(s, c, false, true);
    cgvNetServerConnDrop(s, c, CGV_NET_DROP_REASON_INVALID);
}

}  // namespace cgvnetserver

void cgvNetServerSendMessages(CGVNetServer *s) {
    if (s->sendCountdown > 0) {
        // Not a send step: only what arrived in this pass goes on, at once.
        s->sendCountdown--;
        sendFresh(s, false);
        flushOut(s);
        return;
    }
    s->sendCountdown = s->sendPeriod;
    // A busy server passes by the connections it sent to lately: what they have waiting
    // goes with their next datagram, which sendFresh sends once their gap is over.
    LHMapEntry *e = s->connections.first;
    if (s->resumeSet) {
        s->resumeSet = 0;
        if (LHMapEntry *r = lhMapGetEntry(&s->connections, &s->resumeAt)) e = r;
    }
    for (uint32_t k = 0, n = s->connections.count; e && k < n; k++) {
        auto *c = static_cast<Conn *>(e->value.p);
        if (overBudget(s, k)) {
            s->resumeAt = c->c.address;
            s->resumeSet = 1;
            break;
        }
        e = e->next ? e->next : s->connections.first;
        if (s->freshGap > 1 && sentLately(s, c)) {
            if (!c->fresh && (c->c.acks.count || c->nextDue <= s->passes)) {
                c->fresh = 1;
                aListAdd(&s->fresh, value64P(c));
            }
            continue;
        }
        // Players in a game get keep-alives, those still joining included: their game
        // state may be long on its way.
        bool alive = c->c.mode == 3 || (c->c.mode == 2 && c->game);
        transmitConn(s, c, alive && s->keepAliveCountdown == 0, true);
    }
    // A step cut short has not come to every connection: what was queued to the others in
    // this pass still waits for its first send.
    sendFresh(s, !s->resumeSet);
    flushOut(s);
    s->keepAliveCountdown = s->keepAliveCountdown == 0 ? 4 : s->keepAliveCountdown - 1;
}
