#include "src/CGVNetServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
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

// What the word of "bind" may be.
static const char BIND_WANTED[] = "an IPv4 address or a host name of this machine";

void cgvNetServerOnSigint(int) { cgvNetServerRunning.store(0); }

extern const char *const CGV_NET_ADJECTIVES[26][13];
extern const char *const CGV_NET_NOUNS[26][8];

using namespace cgvnetserver;

namespace cgvnetserver {

// The record name of a message type without "struct ".
const char *typeName(const KivDeclaration *t) { return t->name + 7; }
const char *typeName(const CGVNetMessage *m) { return typeName(m->type); }

// The server's clock: the pacing of a program without a window and the budgets of a pass.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The processor time this thread has spent, in the system and on its own: what the server's
// work really costs, without the time it waited for a core.
double threadSeconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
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


// ---------------------------------------------------------------- connections and games

Conn *cgvNetServerConnNew(CGVNetServer *s, const CGVNetAddress *from) {
    auto *c = static_cast<Conn *>(OMALLOC(sizeof(Conn)));
    if (!c) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    std::memset(c, 0, sizeof *c);
    cgvNetConnectionInit(&c->c, from, s->passes);
    c->c.slot = CGV_NET_SERVER_NO_SLOT;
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
    c->played = 0;
    bitSetClear(&c->syncMarks);
    c->c.mode = 1;
    c->c.failures = 0;
    aListClear(&c->c.acks);
    clearSends(c);
    c->c.cursorCount = 0;
    c->c.lastHeard = 0;
    c->announcing = 0;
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
    c->c.slot = CGV_NET_SERVER_NO_SLOT;
    c->game = nullptr;
    if (deleteIfEmpty) cgvNetServerGameDelIfEmpty(s, g);
}

// The game goes; its connections stay as connections in no game, with nothing to send, and
// the maintenance concludes them. (Freeing them here could free a connection that the
// caller, or the maintenance walking the connections, still holds.)
void cgvNetServerGameDel(CGVNetServer *s, Game *g) {
    lhMapRemove(&s->games, numberKey(g->word & 0x7FFFFFFF));
    uncountGame(s, g);
    eachEntry(&g->conns, [&](void *p) {
        auto *c = static_cast<Conn *>(p);
        LOG("%s: Disposing connection due to game dispose", ConnName(c).text);
        c->game = nullptr;
        c->key = 0;
        c->c.slot = CGV_NET_SERVER_NO_SLOT;
        connReset(c);
    });
    lhMapUninit(&g->conns);
    for (CGVNetServerSlot &slot : g->slots) aListUninit(&slot.window);
    OFREE(g);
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

// The drop of the slot the host gave a player that never got to play through the server:
// its sequence goes on one past where the host said it starts. The server's record of the
// slot follows, unless another connection holds the slot.
CGVNetMessage *joinerDrop(Game *g, uint32_t slotIndex, uint32_t base, uint32_t reason) {
    CGVNetMessage *m = cgvNetMessageNew(types().drop, base & 0xFFFFFF, slotIndex, 0, 0);
    auto *d = reinterpret_cast<NetDrop *>(m->payload);
    d->reason = uint8_t(reason);
    d->nextSeqNo = (base + 1) & 0xFFFFFF;
    CGVNetServerSlot &slot = g->slots[slotIndex];
    if (!slot.conn) {
        windowClear(&slot);
        slot.nextSeq = d->nextSeqNo;
    }
    return m;
}

// The connection leaves its game (the others get a drop for its slot) and starts afresh. A
// joiner that has no slot at the server yet has one at the host already, once the host has
// answered: the others get a drop for that one.
void cgvNetServerConnDrop(CGVNetServer *s, Conn *c, uint32_t reason) {
    Game *g = c->game;
    CGVNetMessage *m = nullptr;
    if (g && c->c.slot < CGV_NET_SLOTS && g->slots[c->c.slot].conn == c)
        m = slotDrop(&g->slots[c->c.slot], c->c.slot, reason);
    else if (g && c->c.slot == CGV_NET_SERVER_NO_SLOT && c->hasJoinBase && !g->slots[c->joinSlot].conn)
        m = joinerDrop(g, c->joinSlot, c->joinBase, reason);
    if (m) {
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
// all per rate window; the rest is counted and summed up when the window turns. A source
// that has not proved its address may be anyone's forgery, from ever new addresses: the
// lines about such sources have a small budget of their own and no count per source, so that
// a flood of them neither pushes out the lines about the peers the server serves nor fills
// the table of sources.
bool logFor(CGVNetServer *s, const CGVNetAddress *from) {
    const Conn *c = cgvNetServerConnOf(s, from);
    if (!c || !c->proven) {
        if (s->unprovenLines < CGV_NET_SERVER_LOG_UNPROVEN) {
            s->unprovenLines++;
            return true;
        }
        s->logLeftOut++;
        return false;
    }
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
    s->unprovenLines = 0;
    s->logLeftOut = 0;
    s->logSourcesLeftOut = 0;
    s->windowStart = s->passes;
}

// ---------------------------------------------------------------- proofs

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
    if ((word >> 24) != (0x80u | CGV_NET_SERVER_NO_SLOT)) return false;  // the sync bit and the server's slot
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

// ---------------------------------------------------------------- maintenance

void maintain(CGVNetServer *s) {
    windowTurn(s);
    eachEntry(&s->connections, [&](void *p) {
        auto *c = static_cast<Conn *>(p);
        // A host that has just proved its address waits for the repeat of its announcement.
        bool waiting = c->announcing && c->c.lastHeard + CGV_NET_SERVER_JOIN_TIMEOUT >= s->passes;
        if (!c->game && c->c.sends.count == 0 && c->c.acks.count == 0 && !waiting) {
            // One that never proved its address had its challenge (or refusal), nothing more.
            if (c->proven) PEER_LOG(s, &c->c.address, "%s: Concluding connection", ConnName(c).text);
            cgvNetServerConnDel(s, c);
            return;
        }
        // Silent for its time-out (an address that has not proved itself gets the short
        // one even with a slot; a player joining a game the one of a join), or heard but
        // acknowledging nothing of what it is sent, many sends over. The long ones are
        // counted in ticks: the passes of an overloaded server count less.
        bool joining = c->game && c->c.slot != 0 && !c->played && c->proven;
        bool slot = c->c.slot != CGV_NET_SERVER_NO_SLOT && c->proven;
        uint64_t t = joining ? CGV_NET_SERVER_JOINING_TIMEOUT : slot ? CGV_NET_SERVER_SLOT_TIMEOUT : CGV_NET_SERVER_JOIN_TIMEOUT;
        uint64_t longTime = uint64_t(CGV_NET_SERVER_SLOT_TIMEOUT) * CGV_NET_SERVER_STRAIN_SLOWDOWN;
        bool silent = joining || slot ? c->heardTick + t * CGV_NET_SERVER_STRAIN_SLOWDOWN < s->tick
                                      : c->c.lastHeard + t < s->passes;
        bool deaf = (c->progressTick + longTime < s->tick && c->unansweredSends >= CGV_NET_SERVER_DEAF_SENDS) ||
                    c->c.sends.count > CGV_NET_SERVER_QUEUE_MAX;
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

// The server whose pacing waits read its socket.
CGVNetServer *pacedServer;
void pacedSleep(double seconds) { cgvNetServerWait(pacedServer, seconds < 1 ? seconds : 1); }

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
    s->processorSeconds = threadSeconds;
    s->cookieSecret = (uint64_t(uint32_t(rand())) << 32) ^ uint64_t(uint32_t(rand())) ^
                      uint64_t(steadySeconds() * 1e9);
    lhMapInit(&s->connections, 31, &CGV_NET_ADDRESS_KEY, &LH_MAP_VAL_REF);
    lhMapInit(&s->games, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&s->listCounts, 63, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&s->announceCounts, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&s->addressGames, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&s->logCounts, 63, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    aListInit(&s->fresh, 64);
    s->admissions = CGV_NET_SERVER_ADMIT_BURST;
    s->emptied = 1;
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
    lhMapUninit(&s->addressGames);
    lhMapUninit(&s->logCounts);
    aListUninit(&s->fresh);
    s->hasMaps = 0;
}

void cgvNetServerRunIPv4(CGVNetServer *s) {
    // The busier the server, the longer new messages wait to share a datagram. The measure
    // is what arrives (smoothed over some passes), not what the server chose to send, so
    // that the gap does not swing with its own choice.
    s->load = s->load - (s->load >> 4) + (s->received - s->receivedBefore);
    s->receivedBefore = s->received;
    s->passStart = steadySeconds();
    double cpuStart = s->processorSeconds();
    uint64_t perPass = s->load >> 4;
    s->freshGap = perPass < CGV_NET_SERVER_BUSY_PASS ? 1 : perPass < 5 * CGV_NET_SERVER_BUSY_PASS ? 2 : 3;
    // Overloaded: the socket lost datagrams since the last pass (a count that may wrap), or
    // the server was saturated: no read since that pass began found its socket empty.
    CGVNetTransport *inner = &s->socket;
    uint64_t dropped = inner->dropped ? inner->dropped(inner) : 0;
    bool saturated = !s->emptied;
    s->emptied = 0;
    s->strained = dropped != s->droppedBefore || saturated;
    bool losing = inner->dropped ? dropped != s->droppedBefore : s->strained;
    s->droppedBefore = dropped;
    receiveAll(s);
    double received = steadySeconds();
    s->receiveSeconds += received - s->passStart;
    cgvNetServerSendMessages(s);
    double sent = steadySeconds();
    s->sendSeconds += sent - received;
    if (s->strained) s->strainedPasses++;
    s->tick += s->strained ? 1u : uint32_t(CGV_NET_SERVER_STRAIN_SLOWDOWN);
    // Admission: the share of its time the server works, and the joins of this pass.
    // Admissions come back at CGV_NET_SERVER_ADMIT_RATE a pass while the server has room to
    // spare, and the more slowly the nearer its work comes to CGV_NET_SERVER_ADMIT_BUSY: the
    // load of the players it takes shows only some passes later.
    uint64_t half = CGV_NET_SERVER_ADMIT_BUSY / 2;
    uint64_t room = s->busy < CGV_NET_SERVER_ADMIT_BUSY ? CGV_NET_SERVER_ADMIT_BUSY - s->busy : 0;
    s->admitFraction += uint32_t((uint64_t(CGV_NET_SERVER_ADMIT_RATE) << 16) * (room < half ? room : half) / half);
    uint32_t more = s->admitFraction >> 16;
    s->admitFraction &= 0xFFFF;
    s->admissions = s->admissions + more < CGV_NET_SERVER_ADMIT_BURST ? s->admissions + more
                                                                      : uint32_t(CGV_NET_SERVER_ADMIT_BURST);
    s->strain = s->strain - (s->strain >> CGV_NET_SERVER_STRAIN_SHIFT) +
                (losing ? uint32_t(CGV_NET_SERVER_STRAIN_ONE >> CGV_NET_SERVER_STRAIN_SHIFT) : 0u);
    maintain(s);
    // What the maintenance queued (drops of the connections it let go) goes in the next pass.
    flushOut(s);
    // The shares of its period that the processor time of the pass and of the reading before it
    // fill, in all and but for the strangers' datagrams dropped unread: a thread that waited for
    // a core worked no more for it, and a flood the server keeps up with takes nothing from its
    // games.
    double all = s->processorSeconds() - cpuStart + s->waitSeconds, own = all - s->discardSeconds;
    s->waitSeconds = s->discardSeconds = 0;
    auto smooth = [](uint32_t &measure, double seconds) {
        double work = (seconds > 0 ? seconds : 0) * double(CGV_NET_SERVER_PASSES_A_SECOND);
        auto share = uint32_t((work < 1 ? work : 1) * double(CGV_NET_SERVER_STRAIN_ONE));
        measure = measure - (measure >> CGV_NET_SERVER_STRAIN_SHIFT) + (share >> CGV_NET_SERVER_STRAIN_SHIFT);
    };
    smooth(s->busy, own);
    smooth(s->full, all);
    s->passStart = 0;
    s->passes++;
}

namespace {

// The words after "server": the pairs "port N" and "bind ADDRESS", any case, in any order,
// and the game's "user NAME", which the server takes and leaves (a trailing "user" too).
// False (the line printed) for any other word, a pair without its value or a bad port.
bool serverArgs(int argc, char **argv, uint16_t *port, bool *portGiven, const char **bind) {
    for (int i = 2; i < argc; i += 2) {
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcasecmp(argv[i], "port")) {
            uint64_t n;
            if (!cgvArgNumber("port", value, 10, 1, 65535, &n)) return false;
            *port = uint16_t(n);
            *portGiven = true;
        } else if (!strcasecmp(argv[i], "user")) {
            // The game's "user NAME" chooses no folder here: the server keeps none.
        } else if (!strcasecmp(argv[i], "bind")) {
            // The other word in its place is the address left out.
            if (!value || !*value || !strcasecmp(value, "port") || !strcasecmp(value, "bind")) {
                std::fprintf(stderr, "Invalid bind \"%s\": %s\n", value ? value : "", BIND_WANTED);
                return false;
            }
            *bind = value;
        } else {
            std::fprintf(stderr, "Invalid argument \"%s\": port NUMBER, bind ADDRESS or user NAME\n", argv[i]);
            return false;
        }
    }
    return true;
}

// The IPv4 address of the word of "bind"; false (the line printed) for none. A word of digits
// and dots is an address written out (four numbers of 0 to 255), never a name to look up.
bool bindAddress(const char *word, uint32_t *address) {
    bool ok = true;
    if (std::strspn(word, "0123456789.") == std::strlen(word)) {
        uint32_t a = 0, parts = 0;
        for (const char *p = word; ok; p++) {
            size_t digits = std::strspn(p, "0123456789");
            int n = digits >= 1 && digits <= 3 ? std::atoi(p) : 256;
            ok = n <= 255 && ++parts <= 4;
            a = a << 8 | uint32_t(n & 255);
            p += digits;
            if (*p == 0) break;  // else a dot
        }
        ok = ok && parts == 4;
        if (ok) *address = a;
    } else {
        TRY
            CGVNetAddress a{};
            cgvNetGetAddrInfoIPv4(&a, word, 0);
            *address = cgvNetAddressHost(&a);
        CATCH(EX_IO)
            ok = false;
        END_TRY
    }
    if (!ok) std::fprintf(stderr, "Invalid bind \"%s\": %s\n", word, BIND_WANTED);
    return ok;
}

// The error under way and what caused it, on one line of the error stream.
void printErrorLine() {
    const ExceptionStack *st = exceptionStackGet();
    const Exception *e = &st->ring[st->index];
    const Exception *cause = &st->ring[(st->index + 15) & 15];
    bool caused = (e->id & 0x80000000u) && (cause->id & 0x7FFFFFFFu) == (e->id & 0x7FFFFFFFu);
    std::fprintf(stderr, "%s%s%s\n", e->message, caused ? ": " : "", caused ? cause->message : "");
}

}  // namespace

int cgvNetServerMain(int argc, char **argv) {
    // The arguments first: a bad one ends the program before it starts.
    uint16_t port = CGV_NET_SERVER_PORT;
    bool portGiven = false;
    const char *bind = nullptr;
    if (!serverArgs(argc, argv, &port, &portGiven, &bind)) return 2;
    exceptionInit();
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(0x0202, &data) != 0) {
        std::fputs("Failed to initialize winsock\n", stderr);
        return 1;
    }
#endif
    uint32_t address = 0;
    if (bind && !bindAddress(bind, &address)) {
#ifdef _WIN32
        WSACleanup();
#endif
        return 2;
    }
    std::puts("CGVNet Server");
    std::fflush(stdout);
    cgvNetServerRunning.store(1);
    std::signal(SIGINT, cgvNetServerOnSigint);
    std::signal(SIGTERM, cgvNetServerOnSigint);
    randInit();
    disposableInitL(__func__, VORN_SRC, __LINE__, &mainDisp, nullptr);
    mainDisp.name = "Main";
    cgvNetMessageTablesInit(&mainDisp);

    auto *server = static_cast<CGVNetServer *>(OMALLOC(sizeof(CGVNetServer)));
    if (!server) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    bool bound = true;
    TRY
        cgvNetServerInitAt(server, address, port, CGV_NET_SERVER_SEND_PERIOD);
    CATCH(EX_IO)
        printErrorLine();
        bound = false;
    END_TRY
    if (!bound) {
        OFREE(server);
        dispose(&mainDisp);
#ifdef _WIN32
        WSACleanup();
#endif
        return 1;
    }
    if (portGiven) {
        std::printf("Listening on port %u\n", unsigned(cgvNetAddressPort(&server->transport.local)));
        std::fflush(stdout);
    }
    rateLimiterTime = steadySeconds;
    pacedServer = server;
    rateLimiterSleep = pacedSleep;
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
