#include "src/CGVNetServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <windows.h>
#endif

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/math/Scalar.h"
#include "Vorn/src/tk/RateLimiter.h"
#include "src/CGVIO.h"
#include "src/CGVId.h"
#include "src/Process.h"
#include "src/CGVNetServerKit.h"

static const char VORN_SRC[] = "src/CGVNetServer";

std::atomic<int> cgvNetServerRunning{1};

void cgvNetServerOnSigint(int) { cgvNetServerRunning.store(0); }

extern const char *const CGV_NET_ADJECTIVES[26][13];
extern const char *const CGV_NET_NOUNS[26][8];

using namespace cgvnetserver;

namespace cgvnetserver {

// A name as a peer wrote it, with every byte outside printable ASCII escaped.
struct Escaped {
    char text[4 * 255 + 1];
    explicit Escaped(const char *s) {
        size_t o = 0;
        for (; *s && o + 5 < sizeof text; s++) {
            auto b = uint8_t(*s);
            if (b >= 0x20 && b < 0x7F && b != '\\') text[o++] = char(b);
            else o += size_t(std::snprintf(text + o, sizeof text - o, "\\x%02X", unsigned(b)));
        }
        text[o] = 0;
    }
};

// The record name of a message type without "struct ".
const char *typeName(const KivDeclaration *t) { return t->name + 7; }
const char *typeName(const CGVNetMessage *m) { return typeName(m->type); }

// The server's clock: the pacing of a program without a window and the budgets of a pass.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const KivDeclaration *declaration(const char *name) {
    const KivDeclaration *d = cgvGetDeclaration(name);
    if (!d) THROW(EX_PROGRAMMING, "No record %s", name);
    return d;
}

const Types &types() {
    static const Types t{declaration("struct NetDrop"),          declaration("struct NetStp"),
                         declaration("struct NetSynChk"),        declaration("struct NetLatencyChange"),
                         declaration("struct NetAnnounce"),      declaration("struct NetAnnounceOK"),
                         declaration("struct NetPasscodeChange"), declaration("struct NetJoin"),
                         declaration("struct NetJoinErr"),       declaration("struct NetSynN"),
                         declaration("struct NetSynP"),          declaration("struct NetSynG"),
                         declaration("struct NetUPM"),           declaration("struct NetKick")};
    return t;
}

// ---------------------------------------------------------------- keys

const void *numberKey(uint64_t n) { return reinterpret_cast<const void *>(uintptr_t(n)); }

uint64_t addressKey(const CGVNetAddress *a) {
    return (uint64_t(cgvNetAddressHost(a)) << 16 | cgvNetAddressPort(a)) + 1;
}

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
// itself goes only while that address has sent at least as many bytes; the rest is held
// back (the peer asks again). Datagrams join the batch; the game list, longer than any
// datagram, goes at once.
int64_t countingSend(CGVNetTransport *t, const CGVNetAddress *to, const void *data, size_t length, int *error) {
    auto *s = static_cast<CGVNetServer *>(t->context);
    CGVNetServerConn *c = s->sendingTo;
    if (c && !c->proven) {
        if (length > c->allowance) {
            s->withheld += length;
            return int64_t(length);
        }
        c->allowance -= uint32_t(length);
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
    return cgvNetMessageNew(declaration(record), s->messageCounter++ & 0xFFFFFF, 127, 1, frameDelta);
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

void clearSends(Conn *c) {
    cgvNetMessageListClear(&c->c.sends);
    aListClear(&c->timers);
    aListClear(&c->words);
}

void freeIfUnqueued(CGVNetMessage *m) {
    if (m->refCount == 0) OFREE(m);
}

void acknowledge(Conn *c, const CGVNetMessage *m) { aListAdd(&c->c.acks, value64I(cgvNetMessageWord(m))); }

// ---------------------------------------------------------------- windows

void windowClear(CGVNetServerSlot *slot) { aListClear(&slot->window); }

uint32_t dropNext(const CGVNetServerSlot *slot) { return (slot->nextSeq + slot->window.count + 1) & 0xFFFFFF; }

// ---------------------------------------------------------------- connections and games

Conn *cgvNetServerConnNew(CGVNetServer *s, const CGVNetAddress *from) {
    auto *c = static_cast<Conn *>(OMALLOC(sizeof(Conn)));
    if (!c) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    std::memset(c, 0, sizeof *c);
    cgvNetConnectionInit(&c->c, from, s->passes);
    c->c.slot = 127;
    c->c.mode = 1;
    c->server = s;
    c->lastProgress = s->passes;
    c->progressTick = c->heardTick = s->tick;
    bitSetInit(&c->syncMarks, 8);
    aListInit(&c->timers, 64);
    aListInit(&c->words, 64);
    lhMapPut(&s->connections, &c->c.address, value64P(c));
    return c;
}

void connFree(Conn *c) {
    if (c->fresh) {
        AList &f = c->server->fresh;
        for (uint32_t i = 0; i < f.count; i++)
            if (f.data[i].p == c) f.data[i].p = nullptr;
    }
    cgvNetConnectionUninit(&c->c);
    aListUninit(&c->timers);
    aListUninit(&c->words);
    bitSetUninit(&c->syncMarks);
    OFREE(c);
}

void connReset(Conn *c) {
    c->synced = 0;
    c->hasJoinBase = 0;
    bitSetClear(&c->syncMarks);
    c->c.mode = 1;
    c->c.failures = 0;
    aListClear(&c->c.acks);
    clearSends(c);
    c->c.cursorCount = 0;
    c->c.lastHeard = 0;
}

void cgvNetServerGameDel(CGVNetServer *s, Game *g);

void cgvNetServerGameDelIfEmpty(CGVNetServer *s, Game *g) {
    for (const CGVNetServerSlot &slot : g->slots)
        if (slot.conn) return;
    LOG("Disposing empty game %s", GameName(g->word).text);
    cgvNetServerGameDel(s, g);
}

void cgvNetServerGameRemoveConn(CGVNetServer *s, Conn *c, bool deleteIfEmpty) {
    Game *g = c->game;
    if (!g) return;
    lhMapRemove(&g->conns, numberKey(c->key));
    c->key = 0;
    if (c->c.slot < CGV_NET_SLOTS && g->slots[c->c.slot].conn == c) g->slots[c->c.slot].conn = nullptr;
    c->c.slot = 127;
    c->game = nullptr;
    if (deleteIfEmpty) cgvNetServerGameDelIfEmpty(s, g);
}

// The game goes; its connections stay as connections in no game, with nothing to send, and
// the maintenance concludes them. (Freeing them here could free a connection that the
// caller, or the maintenance walking the connections, still holds.)
void cgvNetServerGameDel(CGVNetServer *s, Game *g) {
    lhMapRemove(&s->games, numberKey(g->word & 0x7FFFFFFF));
    eachEntry(&g->conns, [&](void *p) {
        auto *c = static_cast<Conn *>(p);
        LOG("%s: Disposing connection due to game dispose", ConnName(c).text);
        c->game = nullptr;
        c->key = 0;
        c->c.slot = 127;
        connReset(c);
    });
    lhMapUninit(&g->conns);
    for (CGVNetServerSlot &slot : g->slots) aListUninit(&slot.window);
    OFREE(g);
}

// Queues a message to every connection of the game but one.
void queueToGame(Game *g, CGVNetMessage *m, const Conn *except) {
    eachEntry(&g->conns, [&](void *p) {
        auto *o = static_cast<Conn *>(p);
        if (o != except) queueTo(o, m);
    });
}

// The drop of a slot as the server makes it: the slot continues after everything it may
// have sent.
CGVNetMessage *slotDrop(CGVNetServerSlot *slot, uint32_t slotIndex, uint32_t reason) {
    CGVNetMessage *m = cgvNetMessageNew(types().drop, slot->nextSeq, slotIndex, 0, 0);
    auto *d = reinterpret_cast<NetDrop *>(m->payload);
    d->reason = uint8_t(reason);
    d->nextSeqNo = dropNext(slot);
    windowClear(slot);
    slot->nextSeq = d->nextSeqNo;
    return m;
}

// The connection leaves its game (the others get a drop for its slot) and starts afresh.
void cgvNetServerConnDrop(CGVNetServer *s, Conn *c, uint32_t reason) {
    Game *g = c->game;
    if (g && c->c.slot < CGV_NET_SLOTS && g->slots[c->c.slot].conn == c) {
        CGVNetMessage *m = slotDrop(&g->slots[c->c.slot], c->c.slot, reason);
        queueToGame(g, m, c);
        freeIfUnqueued(m);
    }
    if (g) cgvNetServerGameRemoveConn(s, c, true);
    connReset(c);
}

void cgvNetServerConnDel(CGVNetServer *s, Conn *c) {
    cgvNetServerGameRemoveConn(s, c, true);
    lhMapRemove(&s->connections, &c->c.address);
    connFree(c);
}

// ---------------------------------------------------------------- the log of peers' faults

// Whether a line about a fault of this source may be printed: a few per source and some in
// all per rate window; the rest is counted and summed up when the window turns.
bool logFor(CGVNetServer *s, const CGVNetAddress *from) {
    uint64_t key = addressKey(from);
    LHMapEntry *e = lhMapGetEntry(&s->logCounts, numberKey(key));
    uint64_t n = e ? e->value.u : 0;
    bool room = e || s->logCounts.count < CGV_NET_SERVER_RATE_ENTRIES;
    if (n < CGV_NET_SERVER_LOG_RATE && s->logLines < CGV_NET_SERVER_LOG_LINES && room) {
        lhMapPut(&s->logCounts, numberKey(key), value64I(int64_t(n + 1)));
        s->logLines++;
        return true;
    }
    if (room && n <= CGV_NET_SERVER_LOG_RATE) {
        if (n == CGV_NET_SERVER_LOG_RATE) s->logSourcesLeftOut++;
        lhMapPut(&s->logCounts, numberKey(key), value64I(int64_t(n + 1)));
    }
    s->logLeftOut++;
    return false;
}

// ---------------------------------------------------------------- rate windows

void windowTurn(CGVNetServer *s) {
    if (s->passes - s->windowStart < CGV_NET_SERVER_WINDOW) return;
    lhMapClear(&s->listCounts);
    lhMapClear(&s->announceCounts);
    lhMapClear(&s->logCounts);
    if (s->logLeftOut)
        LOG("Left out %llu lines about faults of peers (%u sources over their limit) in the last %llu passes",
            static_cast<unsigned long long>(s->logLeftOut), s->logSourcesLeftOut,
            static_cast<unsigned long long>(s->passes - s->windowStart));
    s->logLines = 0;
    s->logLeftOut = 0;
    s->logSourcesLeftOut = 0;
    s->windowStart = s->passes;
}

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
// most CGV_NET_SERVER_RESEND_MAX or that round trip's wait. An overloaded server waits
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
    uint64_t most = trip > CGV_NET_SERVER_RESEND_MAX ? trip : uint64_t(CGV_NET_SERVER_RESEND_MAX);
    if (p > most) p = most;
    return p < step ? step : p;
}

// A connection acknowledged something: its silence ends.
void progressed(Conn *c) {
    c->lastProgress = c->server->passes;
    c->progressTick = c->server->tick;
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

// The cookie of an address in this period or the one before.
bool cookieGood(const CGVNetServer *s, const CGVNetAddress *from, uint32_t cookie) {
    uint64_t period = s->passes / CGV_NET_SERVER_COOKIE_PERIOD;
    return cookie == cgvNetServerCookie(s, from, period) ||
           (period > 0 && cookie == cgvNetServerCookie(s, from, period - 1));
}

// The message word with which an address proves itself by acknowledging it.
uint32_t proofSeq(const CGVNetServer *s, const CGVNetAddress *from, uint64_t period) {
    return cgvNetServerCookie(s, from, period) & 0xFFFFFF;
}

bool proofGood(const CGVNetServer *s, const CGVNetAddress *from, uint32_t word) {
    if ((word >> 24) != 0xFF) return false;  // sync bit, slot 127
    uint64_t period = s->passes / CGV_NET_SERVER_COOKIE_PERIOD;
    uint32_t seq = word & 0xFFFFFF;
    return seq == proofSeq(s, from, period) || (period > 0 && seq == proofSeq(s, from, period - 1));
}

// Counts one use of a key against its limit; false when the limit (or the table) is full.
bool rateTake(LHMap *counts, uint64_t key, uint32_t limit) {
    LHMapEntry *e = lhMapGetEntry(counts, numberKey(key));
    if (!e) {
        if (counts->count >= CGV_NET_SERVER_RATE_ENTRIES) return false;
        lhMapPut(counts, numberKey(key), value64I(1));
        return true;
    }
    if (e->value.u >= limit) return false;
    e->value.u++;
    return true;
}

}  // namespace cgvnetserver

namespace {

// ---------------------------------------------------------------- relaying

// Where a slot's sequence stands after message s: true when the message is new and goes
// on, false for a repeat (acknowledged, not relayed again). Too far ahead raises without
// an acknowledgement, so the sender repeats it once the gap has filled.
bool windowTake(CGVNetServerSlot *slot, const CGVNetMessage *m, Conn *sender) {
    uint32_t s = m->seq;
    uint32_t d = (s - slot->nextSeq) & 0xFFFFFF;
    if (d >= 0x800000) {
        // Older than next: relayed or refused already.
        acknowledge(sender, m);
        THROW(EX_SYNTAX, "Discarding outdated %s %u >>> %u", typeName(m), s, slot->nextSeq);
    }
    if (d >= 4096) THROW(EX_SYNTAX, "Discarding outdated %s %u >>> %u", typeName(m), s, slot->nextSeq);
    while (slot->window.count <= d) aListAdd(&slot->window, value64I(0));
    if (slot->window.data[d].i) return false;
    slot->window.data[d].i = 1;
    uint32_t k = 0;
    while (k < slot->window.count && slot->window.data[k].i) k++;
    // The flags of the messages now behind next go; the rest move to the front.
    uint32_t left = slot->window.count - k;
    std::memmove(slot->window.data, slot->window.data + k, left * sizeof(Value64));
    slot->window.count = left;
    slot->nextSeq = (slot->nextSeq + k) & 0xFFFFFF;
    return true;
}

// To every other connection of the game (the sender may have left it already).
void relay(Game *g, Conn *c, CGVNetMessage *m) {
    if (m->type != types().stp && m->type != types().synChk)
        LOG("%s: Broadcast %s", ConnName(c).text, typeName(m));
    queueToGame(g, m, c);
}

void handleAction(CGVNetServer *s, Conn *c, CGVNetMessage *m) {
    if (!c->game) THROW(EX_NET_PEER, "Illegal message %s before joining a game", typeName(m));
    if (c->c.slot >= CGV_NET_SLOTS) THROW(EX_NET_PEER, "Illegal message %s for unsynced player", typeName(m));
    Game *g = c->game;
    uint32_t slotIndex = m->slot;
    bool fromHost = c->c.slot == 0;
    if (m->type == types().drop) {
        // A drop of a slot that is not the sender's own: acknowledged, and refused unless it
        // is the host dropping a player connected directly to it.
        acknowledge(c, m);
        if (slotIndex >= CGV_NET_SLOTS) THROW(EX_SYNTAX, "Bad dropped player id %i", int(slotIndex));
        Conn *holder = g->slots[slotIndex].conn;
        if (!holder && !fromHost) THROW(EX_NET_PEER, "Request to drop p2p player must come from the host");
        if (holder && holder != c) THROW(EX_NET_PEER, "Host or server player can only be dropped by themselves");
    }
    // A player speaks for its own slot; the host also for the players connected directly
    // to it, never for one the server relays.
    if (slotIndex != c->c.slot && (!fromHost || slotIndex >= CGV_NET_SLOTS || g->slots[slotIndex].conn))
        THROW(EX_NET_PEER, "Illegal message %s from player %u from connection %u", typeName(m), slotIndex,
              unsigned(c->c.slot));
    CGVNetServerSlot &slot = g->slots[slotIndex];
    if (m->type == types().drop) {
        auto *d = reinterpret_cast<NetDrop *>(m->payload);
        if (slotIndex != c->c.slot) {
            // A player connected directly to the host: relayed as it is, and the slot's
            // sequence goes on where the host says.
            slot.nextSeq = d->nextSeqNo & 0xFFFFFF;
            windowClear(&slot);
            relay(g, c, m);
            return;
        }
        m->frameDelta = 0;
        d->nextSeqNo = dropNext(&slot);
        m->seq = slot.nextSeq;
        windowClear(&slot);
        slot.nextSeq = d->nextSeqNo;
        cgvNetServerGameRemoveConn(s, c, false);
        TRY
            relay(g, c, m);
        CATCH(EX_ANY)
            cgvNetServerGameDelIfEmpty(s, g);
            RETHROW();
        END_TRY
        cgvNetServerGameDelIfEmpty(s, g);
        return;
    }
    if (m->type == types().latencyChange) {
        if (!fromHost) THROW(EX_NET_PEER, "Only host can send NetLatencyChange");
        if (((m->seq - g->latencySeq) & 0xFFFFFF) < 4096) {
            g->latencySeq = m->seq;
            auto *delay = static_cast<const uint8_t *>(kivGetPtr(m->type, m->payload, CGV_ID_resendDelay));
            if (delay) g->resendDelay = *delay;
        }
    }
    if (slotIndex == c->c.slot) {
        if (!windowTake(&slot, m, c)) {
            acknowledge(c, m);
            return;
        }
    } else {
        // The host's direct players: the server keeps their sequence current, so that a
        // player who later takes such a slot through the server starts where it stands.
        uint32_t d = (m->seq - slot.nextSeq) & 0xFFFFFF;
        if (d < 0x800000) {
            slot.nextSeq = (m->seq + 1) & 0xFFFFFF;
            windowClear(&slot);
        }
    }
    acknowledge(c, m);
    relay(g, c, m);
}

void handleCursor(CGVNetServer *, Conn *c, const CGVNetCursor &cur) {
    if (!c->game) THROW(EX_NET_PEER, "Cannot receive cursor info before Join");
    uint32_t slot = (cur.word >> 24) & 0x7F;
    // As with actions: a player's own cursor, or from the host one of its direct players.
    bool own = c->c.slot < CGV_NET_SLOTS && slot == c->c.slot;
    bool direct = c->c.slot == 0 && slot < CGV_NET_SLOTS && !c->game->slots[slot].conn;
    if (!own && !direct)
        THROW(EX_NET_PEER, "Illegal cursor for player %u from connection %u", slot, unsigned(c->c.slot));
    eachEntry(&c->game->conns, [&](void *p) {
        auto *o = static_cast<Conn *>(p);
        if (o != c) cgvNetConnectionQueueCursor(&o->c, &cur);
    });
}

// Takes the acknowledged messages off the send list in one sweep. Messages go out in list
// order, so only the front of the list has been sent and can be acknowledged: the sweep
// ends at the first message never sent or once every word has been found, and the rest of
// the list moves up in one piece.
void removeAcked(Conn *c, const uint32_t *words, uint32_t n) {
    // The words in a small open table (a slot holds word + 1; 0 is empty) of at least twice
    // their number, so that a long send list costs one probe per message rather than a look
    // through every word, and a short record clears only a few slots.
    uint64_t table[512];
    uint32_t bits = 4;
    while ((1u << bits) < 2 * n) bits++;
    uint32_t mask = (1u << bits) - 1;
    std::memset(table, 0, sizeof(uint64_t) << bits);
    for (uint32_t k = 0; k < n; k++) {
        uint32_t h = (words[k] * 0x9E3779B1u) >> (32 - bits);
        while (table[h] && table[h] != uint64_t(words[k]) + 1) h = (h + 1) & mask;
        table[h] = uint64_t(words[k]) + 1;
    }
    AList &sends = c->c.sends;
    uint32_t kept = 0, i = 0, found = 0;
    for (; i < sends.count && found < n; i++) {
        // The words lie beside the timers: a sweep past messages that stay (as for the
        // repeated acknowledgement of a message resent) touches no message.
        if ((c->timers.data[i].u & 0xFF) == 0 &&
            (c->c.mode != 2 || static_cast<CGVNetMessage *>(sends.data[i].p)->sync))
            break;
        uint32_t w = uint32_t(c->words.data[i].u);
        uint32_t h = (w * 0x9E3779B1u) >> (32 - bits);
        while (table[h] && table[h] != uint64_t(w) + 1) h = (h + 1) & mask;
        bool hit = table[h] != 0;
        if (hit) {
            // A message that went out once measures the round trip (a repeat's
            // acknowledgement could answer any of its sends).
            uint64_t t = c->timers.data[i].u;
            if ((t & 0xFF) == 1) {
                uint32_t trip = uint32_t(c->server->passes - (t >> 8)) & 0xFFFF;
                c->rtt8 = c->rtt8 ? c->rtt8 - (c->rtt8 >> 3) + trip : trip << 3;
                c->tripShift = 0;
            }
            cgvNetMessageUnref(static_cast<CGVNetMessage *>(sends.data[i].p));
            found++;
            continue;
        }
        c->timers.data[kept] = c->timers.data[i];
        c->words.data[kept] = c->words.data[i];
        sends.data[kept++] = sends.data[i];
    }
    if (kept == i) return;
    uint32_t rest = sends.count - i;
    std::memmove(sends.data + kept, sends.data + i, rest * sizeof(Value64));
    std::memmove(c->timers.data + kept, c->timers.data + i, rest * sizeof(Value64));
    std::memmove(c->words.data + kept, c->words.data + i, rest * sizeof(Value64));
    sends.count = c->timers.count = c->words.count = kept + rest;
    progressed(c);
}

void handleAck(CGVNetServer *s, Conn *c, InputStream *in) {
    uint32_t n = cgvIOReadU8(in), words[255];
    for (uint32_t k = 0; k < n; k++) {
        words[k] = cgvIOReadU(in);
        if (!c->proven && proofGood(s, &c->c.address, words[k])) c->proven = 1;
    }
    removeAcked(c, words, n);
    if (c->c.mode == 2 && c->synced && cgvNetConnectionSyncDone(&c->c)) {
        LOG("%s: Sync complete", ConnName(c).text);
        c->c.mode = 3;
        c->nextDue = 0;  // the game's actions that waited for it
    }
}

void handleSync(CGVNetServer *s, Conn *c, CGVNetMessage *m) {
    if (m->type == types().announce) return cgvNetServerHandleAnnounce(s, c, m);
    if (m->type == types().passcodeChange) return cgvNetServerHandlePasscodeChange(s, c, m);
    if (m->type == types().join) return cgvNetServerHandleJoin(s, c, m);
    if (m->type == types().synN) {
        auto *r = reinterpret_cast<NetSynN *>(m->payload);
        return cgvNetServerHandleSynGeneric(s, c, m, r->joinerID, 0, r->count);
    }
    if (m->type == types().synP) {
        auto *r = reinterpret_cast<NetSynP *>(m->payload);
        return cgvNetServerHandleSynGeneric(s, c, m, r->joinerID, r->index, r->count);
    }
    if (m->type == types().synG) {
        auto *r = reinterpret_cast<NetSynG *>(m->payload);
        return cgvNetServerHandleSynGeneric(s, c, m, r->joinerID, r->index, r->count);
    }
    if (m->type == types().upm) return cgvNetServerHandleUPM(s, c, m);
    if (m->type == types().kick) return cgvNetServerHandleKick(s, c, m);
    if (m->type == types().joinErr) return cgvNetServerHandleJoinErr(s, c, m);
    THROW(EX_NET_PEER, "Server does not handle %s", m->type->name);
}

void messageFree(void *m) { cgvNetMessageUnref(static_cast<CGVNetMessage *>(m)); }

// Where an action of a slot stands against the slot's window, by the word that names it:
// new (the window has not got it yet), too far ahead of the window, or a repeat (held in the
// window or already passed it).
enum class Standing { Fresh, FarAhead, Repeat };
Standing actionStanding(const CGVNetServerSlot &slot, uint32_t word) {
    uint32_t d = ((word & 0xFFFFFF) - slot.nextSeq) & 0xFFFFFF;
    if (d < 4096) return d >= slot.window.count || !slot.window.data[d].i ? Standing::Fresh : Standing::Repeat;
    return d < 0x800000 ? Standing::FarAhead : Standing::Repeat;
}

// A peer repeats every action the server has not acknowledged yet, and an overloaded
// server sees more repeats than new actions; a peer the server has let go may go on
// sending actions for a while. These are settled here from the record's bytes, with nothing
// allocated and nothing raised: a repeat of an action of the sender's own slot that the
// slot's window has passed or holds is acknowledged again and stepped over; an action from
// a connection without a slot, or too far ahead of its slot, is stepped over (and logged
// within the limits). A new action that comes while the server sheds load is stepped over
// unacknowledged: its sender repeats it. Anything else (a new action, a drop, a record of a
// session, a short or odd record) goes the full way. True when the record has been settled.
bool settleAction(CGVNetServer *s, Conn *c, const char *name, uint32_t nameLen, InputStream *in) {
    if (in->read != memoryInputStreamRead || in->remaining < 5) return false;
    const auto *b = static_cast<const uint8_t *>(in->source);
    uint32_t word = cgvIOGet32(b);
    if (word >> 31) return false;
    bool own = c->game && c->c.slot < CGV_NET_SLOTS;
    if (own && ((word >> 24) & 0x7F) != c->c.slot) return false;
    const KivDeclaration *type = cgvNetMessageType(name);
    if (!type || type == types().drop || type == types().latencyChange || cgvNetMessageTypeSync(type)) return false;
    uint32_t size = cgvNetMessageTypeWireSize(type);
    if (size < 1 + nameLen + 5 || in->remaining < size - 1 - nameLen) return false;
    if (nameLen <= sizeof s->settleName) {
        std::memcpy(s->settleName, name, nameLen);
        s->settleNameLen = uint8_t(nameLen);
        s->settleSize = size;
    }
    if (!own) {
        PEER_LOG(s, &c->c.address, "%s: Illegal message %s from a connection without a slot", ConnName(c).text,
                 typeName(type));
    } else {
        const CGVNetServerSlot &slot = c->game->slots[c->c.slot];
        Standing standing = actionStanding(slot, word);
        if (standing == Standing::Fresh && !s->shedding) return false;
        if (standing == Standing::Fresh) s->shed++;
        else if (standing == Standing::FarAhead)
            PEER_LOG(s, &c->c.address, "%s: Discarding %s %u too far ahead of %u", ConnName(c).text,
                     typeName(type), word & 0xFFFFFF, slot.nextSeq);
        else
            aListAdd(&c->c.acks, value64I(word));
    }
    size_t rest = size - 1 - nameLen;
    in->source = const_cast<uint8_t *>(b + rest);
    in->remaining -= rest;
    return true;
}

// The common case of settleAction without reading through a stream: a record of the action
// type settled last (most records of a busy server are repeats of one kind of action) that
// is a repeat of the sender's own slot, or new while the server sheds load. The bytes of
// the record it settled, or 0 when the record goes the usual way.
size_t settleQuickly(CGVNetServer *s, Conn *c, const uint8_t *b, size_t n) {
    uint32_t len = s->settleNameLen;
    if (!len || n < s->settleSize || b[0] != len || std::memcmp(b + 1, s->settleName, len)) return 0;
    if (!c->game || c->c.slot >= CGV_NET_SLOTS) return 0;
    uint32_t word = cgvIOGet32(b + 1 + len);
    if (word >> 31 || ((word >> 24) & 0x7F) != c->c.slot) return 0;
    switch (actionStanding(c->game->slots[c->c.slot], word)) {
        case Standing::Fresh:
            if (!s->shedding) return 0;
            s->shed++;
            break;
        case Standing::FarAhead:
            return 0;  // logged the usual way
        case Standing::Repeat:
            aListAdd(&c->c.acks, value64I(word));
            break;
    }
    return s->settleSize;
}

// Reads and handles one record. False when the datagram ends here: a "GetList", or a
// record whose bytes could not all be read (nothing marks where the next would begin).
bool cgvNetServerReadMessage(CGVNetServer *s, Conn *c, InputStream *in) {
    bool complete = false, more = true;
    TRY
        uint32_t n = cgvIOReadU8(in);
        if (n == 0) {
            complete = true;
        } else {
            char name[256];
            inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, n, name);
            name[n] = 0;
            if (n == 7 && !std::memcmp(name, GET_LIST + 1, 7)) {
                complete = true;
                more = false;
                cgvNetServerHandleGetList(s, &c->c.address, in);
            } else if (!std::strcmp(name, "Ack")) {
                handleAck(s, c, in);
                complete = true;
            } else if (!std::strcmp(name, "Cur")) {
                CGVNetCursor cur = cgvNetReadCur(in);
                complete = true;
                handleCursor(s, c, cur);
            } else if (settleAction(s, c, name, n, in)) {
                complete = true;
            } else {
                CGVNetMessage *m = cgvNetMessageRead(in, name);
                complete = true;
                m->refCount++;
                ExceptionFinalizer fin;
                TRY_FINALIZER(&fin, 0, m, messageFree);
                bool syncType = cgvNetMessageTypeSync(m->type);
                if (syncType != bool(m->sync))
                    THROW(EX_SYNTAX, "Message %s has incorrect sync bit", Escaped(name).text);
                if (m->sync) handleSync(s, c, m);
                else handleAction(s, c, m);
            }
        }
    CATCH(0xFF0)
        if (logFor(s, &c->c.address)) exceptionPrint();
        if (!complete) more = false;
    END_TRY
    return more;
}

// ---------------------------------------------------------------- maintenance

void maintain(CGVNetServer *s) {
    windowTurn(s);
    eachEntry(&s->connections, [&](void *p) {
        auto *c = static_cast<Conn *>(p);
        if (!c->game && c->c.sends.count == 0 && c->c.acks.count == 0) {
            PEER_LOG(s, &c->c.address, "%s: Concluding connection", ConnName(c).text);
            cgvNetServerConnDel(s, c);
            return;
        }
        // Silent for its time-out (an address that has not proved itself gets the short
        // one even with a slot), or heard but acknowledging nothing of what it is sent.
        // The long one is counted in ticks: the passes of an overloaded server count less.
        bool slot = c->c.slot != 127 && c->proven;
        uint64_t t = slot ? CGV_NET_SERVER_SLOT_TIMEOUT : CGV_NET_SERVER_JOIN_TIMEOUT;
        uint64_t longTime = uint64_t(CGV_NET_SERVER_SLOT_TIMEOUT) * CGV_NET_SERVER_STRAIN_SLOWDOWN;
        bool silent = slot ? c->heardTick + longTime < s->tick : c->c.lastHeard + t < s->passes;
        bool deaf = c->progressTick + longTime < s->tick || c->c.sends.count > CGV_NET_SERVER_QUEUE_MAX;
        if (!silent && !deaf) return;
        if (silent)
            PEER_LOG(s, &c->c.address, "%s: Disconnected: %llu > %llu + %u", ConnName(c).text,
                     static_cast<unsigned long long>(s->passes), static_cast<unsigned long long>(c->c.lastHeard),
                     unsigned(t));
        else
            PEER_LOG(s, &c->c.address, "%s: Disconnected: nothing acknowledged since pass %llu, %u messages waiting",
                     ConnName(c).text, static_cast<unsigned long long>(c->lastProgress), c->c.sends.count);
        s->timedOut++;
        cgvNetServerConnDrop(s, c, CGV_NET_DROP_REASON_DISCONNECT);
        lhMapRemove(&s->connections, &c->c.address);
        connFree(c);
    });
}

void steadySleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds < 1 ? seconds : 1));
}

}  // namespace

// ---------------------------------------------------------------- interface

const char *cgvNetServerGameName(uint32_t word, char *buffer, size_t size) {
    uint32_t a = word & 31, b = (word >> 5) & 15, c = (word >> 9) & 31, d = (word >> 14) & 7;
    uint32_t n = (word >> 17) & 0x3FFF;
    const char *adjective = a <= 25 && b <= 12 ? CGV_NET_ADJECTIVES[a][b] : "Invalid";
    const char *noun = c <= 25 ? CGV_NET_NOUNS[c][d] : "Invalid";
    std::snprintf(buffer, size, "%s %s %u", adjective, noun, n + 1);
    return buffer;
}

uint32_t cgvNetServerCookie(const CGVNetServer *s, const CGVNetAddress *address, uint64_t period) {
    uint64_t h = s->cookieSecret ^ addressKey(address) ^ (period * 0x9E3779B97F4A7C15ull);
    for (int i = 0; i < 3; i++) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
        h += s->cookieSecret;
    }
    auto c = uint32_t(h ^ (h >> 32));
    return c ? c : 1;
}

CGVNetServerConn *cgvNetServerConnOf(CGVNetServer *s, const CGVNetAddress *address) {
    if (!s->hasMaps) return nullptr;
    LHMapEntry *e = lhMapGetEntry(&s->connections, address);
    return e ? static_cast<Conn *>(e->value.p) : nullptr;
}

CGVNetServerGame *cgvNetServerGameOf(CGVNetServer *s, uint32_t word) {
    if (!s->hasMaps) return nullptr;
    LHMapEntry *e = lhMapGetEntry(&s->games, numberKey(word & 0x7FFFFFFF));
    return e ? static_cast<Game *>(e->value.p) : nullptr;
}

void cgvNetServerInitOn(CGVNetServer *s, CGVNetTransport *transport, uint32_t sendPeriod) {
    std::memset(s, 0, sizeof *s);
    s->socket = *transport;
    *transport = CGVNetTransport{};
    s->transport.context = s;
    s->transport.local = s->socket.local;
    s->transport.send = countingSend;
    s->transport.receive = innerReceive;
    s->transport.receiveUpTo = innerReceiveUpTo;
    s->transport.close = innerClose;
    s->sendPeriod = sendPeriod;
    s->cookieSecret = (uint64_t(uint32_t(rand())) << 32) ^ uint64_t(uint32_t(rand())) ^
                      uint64_t(steadySeconds() * 1e9);
    lhMapInit(&s->connections, 31, &CGV_NET_ADDRESS_KEY, &LH_MAP_VAL_REF);
    lhMapInit(&s->games, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&s->listCounts, 63, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&s->announceCounts, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&s->logCounts, 63, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    aListInit(&s->fresh, 64);
    s->admissions = CGV_NET_SERVER_ADMIT_BURST;
    for (uint32_t i = 0; i < CGV_NET_SERVER_BATCH; i++) s->in[i].bytes = s->inBytes[i];
    s->hasMaps = 1;
}

void cgvNetServerInitAt(CGVNetServer *s, uint32_t address, uint16_t port, uint32_t sendPeriod) {
    CGVNetTransport t{};
    TRY
        cgvNetUdpOpen(&t, address, port);
    CATCH(EX_IO)
        THROW_CAUSED(EX_IO, "Failed to bind server socket");
    END_TRY
    // Room for the datagrams of thousands of players that arrive between two passes.
    cgvNetUdpSetBuffers(&t, CGV_NET_SERVER_SOCKET_BUFFER);
    cgvNetServerInitOn(s, &t, sendPeriod);
}

void cgvNetServerInitIPv4(CGVNetServer *s, uint16_t port, uint32_t sendPeriod) {
    cgvNetServerInitAt(s, 0, port, sendPeriod);
}

void cgvNetServerUninit(CGVNetServer *s) {
    if (s->hasMaps) flushOut(s);
    cgvNetTransportClose(&s->transport);
    if (!s->hasMaps) return;
    while (s->games.first) cgvNetServerGameDel(s, static_cast<Game *>(s->games.first->value.p));
    eachEntry(&s->connections, [&](void *p) { connFree(static_cast<Conn *>(p)); });
    lhMapUninit(&s->connections);
    lhMapUninit(&s->games);
    lhMapUninit(&s->listCounts);
    lhMapUninit(&s->announceCounts);
    lhMapUninit(&s->logCounts);
    aListUninit(&s->fresh);
    s->hasMaps = 0;
}

namespace {

void handleDatagram(CGVNetServer *s, const CGVNetAddress *from, const uint8_t *bytes, size_t length) {
    InputStream in = memoryInputStream(length, bytes);
    // A list request leaves no state behind: no connection is made for it, and the
    // connection of the address, if it has one, stays as it is.
    if (length >= 8 && !std::memcmp(bytes, GET_LIST, 8)) {
        uint8_t skip[8];
        inputStreamReadFullyL(&in, __func__, VORN_SRC, __LINE__, 8, skip);
        cgvNetServerHandleGetList(s, from, &in);
        return;
    }
    Conn *c = cgvNetServerConnOf(s, from);
    if (!c) c = cgvNetServerConnNew(s, from);
    c->c.lastHeard = s->passes;
    c->heardTick = s->tick;
    if (!c->proven) {
        uint64_t a = uint64_t(c->allowance) + length;
        c->allowance = uint32_t(a < CGV_NET_SERVER_ALLOWANCE_MAX ? a : uint64_t(CGV_NET_SERVER_ALLOWANCE_MAX));
    }
    while (in.remaining > 0) {
        if (size_t k = settleQuickly(s, c, static_cast<const uint8_t *>(in.source), in.remaining)) {
            in.source = const_cast<uint8_t *>(static_cast<const uint8_t *>(in.source) + k);
            in.remaining -= k;
            continue;
        }
        if (!cgvNetServerReadMessage(s, c, &in)) break;
    }
}

// Whatever a datagram raises ends that datagram only.
void guardedDatagram(CGVNetServer *s, const CGVNetAddress *from, const uint8_t *bytes, size_t length) {
    s->received++;
    TRY
        handleDatagram(s, from, bytes, length);
    CATCH(EX_RECOVERABLE)
        if (logFor(s, from)) {
            LOG("%s: Failed to handle a datagram of %zu bytes", ConnName(from).text, length);
            exceptionPrint();
        }
    END_TRY
}

// The datagrams waiting at the socket, a batch at a time; a bounded number per pass, so that
// a flood cannot keep the pass from sending. Past CGV_NET_SERVER_RECEIVE_BUDGET (once it
// has read more than a busy pass brings) the pass goes on to send: an overloaded server
// keeps answering (acknowledgements stop the peers' repeats), and what it cannot read waits
// or is dropped by the system, rather than every pass growing longer than the last. A pass
// of a server that is falling behind (its socket lost datagrams since the last pass, or
// that pass left some unread) sheds load instead: it reads on until
// CGV_NET_SERVER_SHED_BUDGET and takes what costs little and saves much (acknowledgements,
// which stop the server's own repeats, and repeated actions, acknowledged again), but leaves
// new actions unacknowledged for their senders to repeat, so that its socket loses fewer of
// the acknowledgements of its peers.
void receiveAll(CGVNetServer *s) {
    CGVNetTransport *inner = &s->socket;
    double start = steadySeconds();
    bool drained = false;
    s->shedding = 0;
    for (uint32_t batches = 0; batches < CGV_NET_SERVER_RECEIVE_BATCHES && !drained; batches++) {
        if (batches >= 16) {
            double spent = steadySeconds() - start;
            if (spent > double(CGV_NET_SERVER_SHED_BUDGET) * 1e-6) break;
            if (spent > double(CGV_NET_SERVER_RECEIVE_BUDGET) * 1e-6) {
                if (!s->strained) break;
                s->shedding = 1;
            }
        }
        int64_t n = 0;
        if (inner->receiveMany) {
            n = inner->receiveMany(inner, s->in, CGV_NET_SERVER_BATCH);
        } else {
            while (n < CGV_NET_SERVER_BATCH) {
                CGVNetDatagram &d = s->in[n];
                int64_t r = inner->receive(inner, &d.address, d.bytes);
                if (r < 0) break;
                d.length = uint32_t(r);
                n++;
            }
        }
        for (int64_t i = 0; i < n; i++)
            if (s->in[i].length <= CGV_NET_DATAGRAM) guardedDatagram(s, &s->in[i].address, s->in[i].bytes, s->in[i].length);
        drained = n < CGV_NET_SERVER_BATCH;
    }
    s->shedding = 0;
    s->behind = !drained;
    if (!drained) {
        s->backlogPasses++;
        s->strained = 1;
    }
}

}  // namespace

void cgvNetServerDatagram(CGVNetServer *s, const CGVNetAddress *from, const uint8_t *bytes, size_t length) {
    handleDatagram(s, from, bytes, length);
    flushOut(s);
}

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
        transmitConn(s, c, c->c.mode == 3 && s->keepAliveCountdown == 0, true);
    }
    // A step cut short has not come to every connection: what was queued to the others in
    // this pass still waits for its first send.
    sendFresh(s, !s->resumeSet);
    flushOut(s);
    s->keepAliveCountdown = s->keepAliveCountdown == 0 ? 4 : s->keepAliveCountdown - 1;
}

void cgvNetServerRunIPv4(CGVNetServer *s) {
    // The busier the server, the longer new messages wait to share a datagram. The measure
    // is what arrives (smoothed over some passes), not what the server chose to send, so
    // that the gap does not swing with its own choice.
    s->load = s->load - (s->load >> 4) + (s->received - s->receivedBefore);
    s->receivedBefore = s->received;
    s->passStart = steadySeconds();
    uint64_t perPass = s->load >> 4;
    s->freshGap = perPass < CGV_NET_SERVER_BUSY_PASS ? 1 : perPass < 5 * CGV_NET_SERVER_BUSY_PASS ? 2 : 3;
    // Overloaded: the socket lost datagrams since the last pass (a count that may wrap), or
    // that pass left some unread.
    CGVNetTransport *inner = &s->socket;
    uint64_t dropped = inner->dropped ? inner->dropped(inner) : 0;
    s->strained = dropped != s->droppedBefore || s->behind;
    bool losing = inner->dropped ? dropped != s->droppedBefore : s->strained;
    s->droppedBefore = dropped;
    receiveAll(s);
    double received = steadySeconds();
    s->receiveSeconds += received - s->passStart;
    cgvNetServerSendMessages(s);
    double sent = steadySeconds();
    s->sendSeconds += sent - received;
    if (s->strained) s->strainedPasses++;
    s->tick += s->strained ? 1u : unsigned(CGV_NET_SERVER_STRAIN_SLOWDOWN);
    // Admission: the share of passes that lost datagrams, the share of its time the server
    // works, and the joins of this pass.
    s->admissions = s->admissions + CGV_NET_SERVER_ADMIT_RATE < CGV_NET_SERVER_ADMIT_BURST
                        ? s->admissions + CGV_NET_SERVER_ADMIT_RATE
                        : uint32_t(CGV_NET_SERVER_ADMIT_BURST);
    s->strain = s->strain - (s->strain >> CGV_NET_SERVER_STRAIN_SHIFT) +
                (losing ? uint32_t(CGV_NET_SERVER_STRAIN_ONE >> CGV_NET_SERVER_STRAIN_SHIFT) : 0u);
    maintain(s);
    // What the maintenance queued (drops of the connections it let go) goes in the next pass.
    flushOut(s);
    double work = (steadySeconds() - s->passStart) * double(CGV_NET_SERVER_PASSES_A_SECOND);
    auto share = uint32_t((work < 1 ? work : 1) * double(CGV_NET_SERVER_STRAIN_ONE));
    s->busy = s->busy - (s->busy >> CGV_NET_SERVER_STRAIN_SHIFT) + (share >> CGV_NET_SERVER_STRAIN_SHIFT);
    s->passStart = 0;
    s->passes++;
}

int cgvNetServerMain(int argc, char **argv) {
    exceptionInit();
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(0x0202, &data) != 0) {
        std::fputs("Failed to initialize winsock\n", stderr);
        return 1;
    }
#endif
    std::puts("CGVNet Server");
    std::fflush(stdout);
    cgvNetServerRunning.store(1);
    std::signal(SIGINT, cgvNetServerOnSigint);
    std::signal(SIGTERM, cgvNetServerOnSigint);
    randInit();
    disposableInitL(__func__, VORN_SRC, __LINE__, &mainDisp, nullptr);
    mainDisp.name = "Main";
    cgvNetMessageTablesInit(&mainDisp);

    uint16_t port = CGV_NET_SERVER_PORT;
    uint32_t address = 0;
    bool portGiven = false;
    for (int i = 2; i + 1 < argc; i++) {
        if (!strcasecmp(argv[i], "port")) {
            port = uint16_t(std::strtoul(argv[i + 1], nullptr, 10));
            portGiven = true;
        } else if (!strcasecmp(argv[i], "bind")) {
            CGVNetAddress a = cgvNetResolveIPv4(argv[i + 1], 0);
            address = cgvNetAddressHost(&a);
        }
    }
    auto *server = static_cast<CGVNetServer *>(OMALLOC(sizeof(CGVNetServer)));
    if (!server) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    cgvNetServerInitAt(server, address, port, CGV_NET_SERVER_SEND_PERIOD);
    if (portGiven) {
        std::printf("Listening on port %u\n", unsigned(cgvNetAddressPort(&server->transport.local)));
        std::fflush(stdout);
    }
    rateLimiterTime = steadySeconds;
    rateLimiterSleep = steadySleep;
    rateLimiterReset();
    while (cgvNetServerRunning.load()) {
        cgvNetServerRunIPv4(server);
        std::fflush(stdout);
        rateLimiterRun();
    }
    cgvNetServerUninit(server);
    OFREE(server);
    dispose(&mainDisp);
#ifdef _WIN32
    WSACleanup();
#endif
    std::puts("END");
    std::fflush(stdout);
    return 0;
}
