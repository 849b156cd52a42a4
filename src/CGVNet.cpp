#include "src/CGVNet.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/math/Color.h"
#include "Vorn/src/math/Vector.h"
#include "src/CGVIO.h"
#include "src/CGVId.h"
#include "src/EventLog.h"
#include "src/Options.h"

static const char VORN_SRC[] = "src/CGVNet";

uint32_t cgvNetColors[CGV_NET_SLOTS];

// The session whose records are being read or whose frame is being run, and the message
// being handled: the record handlers and the session's own actions reach them here.
static CGVNet *current;
static CGVNetMessage *currentMessage;
// Set by a handler that must not acknowledge the record it is handling (a join that the
// host will only serve later, or a challenge answered instead).
static bool holdAck;

namespace {

struct Scope {
    CGVNet *net;
    CGVNetMessage *message;
    Scope(CGVNet *n, CGVNetMessage *m) : net(current), message(currentMessage) {
        current = n;
        currentMessage = m;
    }
    ~Scope() {
        current = net;
        currentMessage = message;
    }
};

uint64_t now(CGVNet *net) { return net->env.loopCount ? net->env.loopCount(net->env.context) : 0; }

const KivDeclaration *type(const char *name) {
    const KivDeclaration *d = kivGetDeclarationExt(cgvDeclarationsSize, cgvDeclarations, name);
    if (!d) THROW(EX_PROGRAMMING, "No record %s", name);
    return d;
}

bool isType(const CGVNetMessage *m, const char *name) { return std::strcmp(m->type->name, name) == 0; }

void netLog(CGVNet *net, uint32_t quality, const char *format, ...) __attribute__((format(printf, 3, 4)));
void netLog(CGVNet *net, uint32_t quality, const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (net->env.log) net->env.log(net->env.context, quality, text);
}

const char *addressText(const CGVNetConnection *c, char *buffer) { return cgvNetAddressText(&c->address, buffer); }

const char *dropReasonName(uint32_t reason) {
    const char *name = reason <= 5 ? kivStr_CGVNetDropReason(int32_t(reason)) : nullptr;
    return name ? name : "?";
}

const KivValue_CGVNetDropReason *dropReasonValue(uint32_t reason) {
    return reason <= 5 ? kivAttr_CGVNetDropReason(int32_t(reason)) : nullptr;
}

const char *resultText(uint32_t result) {
    const KivValue_CGVNetResult *v = result <= 8 ? kivAttr_CGVNetResult(int32_t(result)) : nullptr;
    return v ? v->text : "?";
}

// Every connection of the map, in insertion order.
template <typename F> void eachConnection(CGVNet *net, F f) {
    if (!net->hasConnections) return;
    LHMapEntry *e = net->connections.first;
    while (e) {
        LHMapEntry *next = e->next;
        f(static_cast<CGVNetConnection *>(e->value.p));
        e = next;
    }
}

void removeConnection(CGVNet *net, CGVNetConnection *c, const char *why) {
    char text[24];
    std::printf(why, addressText(c, text));
    if (!lhMapRemove(&net->connections, &c->address))
        THROW(EX_GAME_STATE, "Unregistered connection %s", addressText(c, text));
    // No player may keep a pointer to it.
    for (uint32_t i = 0; i < CGV_NET_SLOTS; i++)
        if (net->slots[i].player && net->slots[i].player->connection == c) net->slots[i].player->connection = nullptr;
    if (net->local.connection == c) net->local.connection = nullptr;
    if (net->server == c) net->server = nullptr;
    cgvNetConnectionDel(c);
}

CGVNetConnection *addConnection(CGVNet *net, const CGVNetAddress *address) {
    CGVNetConnection *c = cgvNetConnectionNew(address, now(net));
    lhMapPut(&net->connections, &c->address, value64P(c));
    return c;
}

// A sync message of this peer: the next counter value, the given slot, the sync bit and
// the target slot in the frame-delta byte.
CGVNetMessage *syncMessage(CGVNet *net, const char *record, uint32_t slot, uint32_t target) {
    return cgvNetMessageNew(type(record), net->counter++, slot, 1, uint8_t(target));
}

void queueOn(CGVNetConnection *c, CGVNetMessage *m) {
    if (m->refCount == 0) {
        TRY
            cgvNetConnectionQueue(c, m);
        CATCH(EX_ANY)
            cgvNetMessageUnref((++m->refCount, m));
            RETHROW();
        END_TRY
    } else {
        cgvNetConnectionQueue(c, m);
    }
}

void actionState(void *n, CGVNetActionState *out) {
    auto *net = static_cast<CGVNet *>(n);
    out->mode = net->mode;
    out->latency = net->latency;
    out->frame = net->frame;
    out->lastScheduled = &net->lastScheduled;
    out->localSlot = net->local.slot;
    uint32_t slot = net->local.slot < CGV_NET_SLOTS ? net->local.slot : 0;
    out->baseSeqNo = net->slots[slot].baseSeqNo;
    out->queued = net->slots[slot].queue.count;
}

void actionQueue(void *n, CGVNetMessage *m) { cgvNetQueueLocal(static_cast<CGVNet *>(n), m); }

void link(CGVNet *net) { cgvNetActionLink = CGVNetActionLink{net, actionState, actionQueue}; }
void unlink(CGVNet *net) {
    if (cgvNetActionLink.net == net) cgvNetActionLink = CGVNetActionLink{};
}

void activeInsert(CGVNet *net, uint8_t slot) {
    uint32_t i = 0;
    while (i < net->activeCount && net->active[i] < slot) i++;
    std::memmove(&net->active[i + 1], &net->active[i], net->activeCount - i);
    net->active[i] = slot;
    net->activeCount++;
}

bool activeRemove(CGVNet *net, uint8_t slot) {
    for (uint32_t i = 0; i < net->activeCount; i++)
        if (net->active[i] == slot) {
            std::memmove(&net->active[i], &net->active[i + 1], net->activeCount - i - 1);
            net->activeCount--;
            return true;
        }
    return false;
}

CGVNetPlayer *newPlayer(CGVNetConnection *connection, uint32_t color) {
    auto *p = static_cast<CGVNetPlayer *>(OMALLOC(sizeof(CGVNetPlayer)));
    if (!p) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    std::memset(p, 0, sizeof *p);
    p->connection = connection;
    p->slot = 127;
    p->color = uint8_t(color);
    p->buildRow = 65535;
    p->cursorX = p->cursorY = -32768;
    return p;
}

void freePlayer(CGVNet *net, CGVNetPlayer *p) {
    if (p && p != &net->local) OFREE(p);
}

void messageFree(void *m) { cgvNetMessageUnref(static_cast<CGVNetMessage *>(m)); }

}  // namespace

// ---------------------------------------------------------------- colours

void cgvNetColorTableInit(Disposable *) {
    double x = 0.68;
    for (int k = 0; k < 5; k++)
        for (int i = 0; i < 4; i++)
            for (int n = 0; n < 6; n++) {
                double w = x < 0.5 ? 0.33 * std::pow(2 * x, 1.22) : 0.33 + 0.67 * std::pow(2 * (x - 0.5), 0.8);
                V3 hsl{float(w), float(1.0 - 0.25 * i), float(std::fmod(0.4 + 0.175 * k, 0.8) + 0.1)};
                V3 rgb{};
                hsl2rgb(&rgb, &hsl);
                cgvNetColors[k * 24 + i * 6 + n] = rgbf(rgb.x, rgb.y, rgb.z);
                x = std::fmod(x + 0.63, 1.0);
            }
    for (int j = 0; j <= 6; j++) cgvNetColors[120 + j] = argbL(float(j) / 6.0f);
}

// ---------------------------------------------------------------- life

void cgvNetInit(CGVNet *net) {
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Initialising Network");
    CGVNetEnv env = net->env;
    std::memset(net, 0, sizeof *net);
    net->env = env;
    net->local.slot = 127;
    net->local.color = uint8_t(cgvOptions.preferredColor < 127 ? cgvOptions.preferredColor : 127);
    net->local.buildRow = 65535;
    net->local.cursorX = net->local.cursorY = -32768;
    net->passcode = cgvOptions.hostPasscode;
    for (CGVNetSlot &s : net->slots) aListInit(&s.queue, 1);
}

void cgvNetDispose(CGVNet *net) {
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Destroying Network");
    unlink(net);
    cgvNetTransportClose(&net->transport);
    for (CGVNetSlot &s : net->slots) {
        freePlayer(net, s.player);
        s.player = nullptr;
    }
    if (net->hasConnections) {
        eachConnection(net, [&](CGVNetConnection *c) {
            char text[24];
            std::printf("Destroying connection %s\n", addressText(c, text));
            cgvNetConnectionDel(c);
        });
        lhMapUninit(&net->connections);
        net->hasConnections = 0;
    }
    net->server = nullptr;
    if (net->hasSyncList) {
        cgvNetMessageListClear(&net->syncList);
        aListUninit(&net->syncList);
        net->hasSyncList = 0;
    }
    if (net->hasJoinCounts) {
        lhMapUninit(&net->joinCounts);
        net->hasJoinCounts = 0;
    }
    if (net->pendingCheck) cgvNetMessageUnref(net->pendingCheck);
    net->pendingCheck = nullptr;
    for (CGVNetSlot &s : net->slots) {
        cgvNetMessageListClear(&s.queue);
        aListUninit(&s.queue);
    }
    net->activeCount = 0;
    net->step = nullptr;
    net->mode = CGV_NET_OFFLINE;
    net->latency = 0;
}

void cgvNetResetOffline(CGVNet *net) {
    if (net->local.slot < CGV_NET_SLOTS && net->env.runAction) {
        // The local player's own actions keep their effect.
        AList &q = net->slots[net->local.slot].queue;
        for (uint32_t i = 0; i < q.count; i++) {
            auto *m = static_cast<CGVNetMessage *>(q.data[i].p);
            if (!m || isType(m, "struct NetAddGuest") || isType(m, "struct NetDrop") || isType(m, "struct NetStp") ||
                isType(m, "struct NetSynChk"))
                continue;
            uint32_t latency = net->latency;
            net->latency = 0;  // the actions run as offline ones
            unlink(net);
            TRY
                net->env.runAction(net->env.context, net, m);
            CATCH(EX_RECOVERABLE)
                exceptionPrint();
            END_TRY
            net->latency = latency;
        }
    }
    cgvNetDispose(net);
    cgvNetInit(net);
}

// ---------------------------------------------------------------- starting

static void online(CGVNet *net, CGVNetTransport *transport) {
    net->transport = *transport;
    *transport = CGVNetTransport{};
    lhMapInit(&net->connections, 3, &CGV_NET_ADDRESS_KEY, &LH_MAP_VAL_REF);
    net->hasConnections = 1;
    link(net);
}

void cgvNetHostOn(CGVNet *net, CGVNetTransport *transport, uint32_t latency, uint32_t interval,
                  uint32_t resendDelay) {
    if (net->mode != CGV_NET_OFFLINE) cgvNetResetOffline(net);
    if (latency == 0) {
        cgvNetTransportClose(transport);
        THROW(EX_SYNTAX, "Latency cannot be 0");
    }
    net->mode = CGV_NET_HOST;
    net->latency = latency;
    net->interval = interval;
    net->resendDelay = resendDelay;
    net->randomID = uint32_t(rand());
    net->result = net->dropReason = 0;
    net->cookieSecret = (uint64_t(uint32_t(rand())) << 32) ^ uint64_t(uint32_t(rand())) ^ now(net);
    lhMapInit(&net->joinCounts, 7, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    net->hasJoinCounts = 1;
    net->joinWindowStart = now(net);
    online(net, transport);
    cgvNetPlayerIdentify(&net->local, net, 0);
    net->step = cgvNetHostIPv4Step;
}

void cgvNetHostIPv4(CGVNet *net, uint16_t port, uint32_t latency, uint32_t interval, uint32_t resendDelay) {
    if (latency == 0) THROW(EX_SYNTAX, "Latency cannot be 0");
    CGVNetTransport t{};
    TRY
        cgvNetUdpOpen(&t, 0, port);
    CATCH(EX_IO)
        THROW_CAUSED(EX_IO, "Failed to bind host socket");
    END_TRY
    cgvNetHostOn(net, &t, latency, interval, resendDelay);
}

static void queueJoin(CGVNet *net) {
    CGVNetMessage *m = syncMessage(net, "struct NetJoin", 127, 0);
    auto *j = reinterpret_cast<NetJoin *>(m->payload);
    j->joinerID = net->joinCookie;
    j->gameID = net->joinGameID;
    j->passcode = net->passcode;
    queueOn(net->server, m);
}

void cgvNetJoinOn(CGVNet *net, CGVNetTransport *transport, const CGVNetAddress *host, uint32_t gameID,
                  uint32_t passcode) {
    if (net->mode != CGV_NET_OFFLINE) {
        cgvNetTransportClose(transport);
        THROW(EX_ILLEGAL, "Guest mode can only be set for a blank game state");
    }
    net->mode = CGV_NET_GUEST;
    net->result = net->dropReason = 0;
    net->joinGameID = gameID;
    net->passcode = passcode;
    net->hostAddress = *host;
    online(net, transport);
    aListInit(&net->syncList, 256);
    net->hasSyncList = 1;
    char text[24];
    std::printf("Sending join request to %s\n", cgvNetAddressText(host, text));
    net->server = addConnection(net, host);
    queueJoin(net);
    net->step = cgvNetGuestIPv4Step;
    net->awaitingSync = 1;
}

void cgvNetJoinIPv4(CGVNet *net, uint16_t port, const char *host, uint32_t gameID, uint32_t passcode) {
    if (net->mode != CGV_NET_OFFLINE) THROW(EX_ILLEGAL, "Guest mode can only be set for a blank game state");
    CGVNetAddress address = cgvNetResolveIPv4(host, port);
    CGVNetTransport t{};
    TRY
        cgvNetUdpOpenRandomPort(&t, 0);
    CATCH(EX_IO)
        THROW_CAUSED(EX_IO, "Failed to connect guest socket");
    END_TRY
    cgvNetJoinOn(net, &t, &address, gameID, passcode);
}

// ---------------------------------------------------------------- players and queues

CGVNetPlayer *cgvNetPlayerAt(const CGVNet *net, uint32_t slot) {
    return slot < CGV_NET_SLOTS ? net->slots[slot].player : nullptr;
}

uint32_t cgvNetLocalSlot(const CGVNet *net) { return net->local.slot; }

CGVNetConnection *cgvNetConnectionOf(CGVNet *net, const CGVNetAddress *address) {
    if (!net->hasConnections) return nullptr;
    LHMapEntry *e = lhMapGetEntry(&net->connections, address);
    return e ? static_cast<CGVNetConnection *>(e->value.p) : nullptr;
}

void cgvNetPlayerIdentify(CGVNetPlayer *player, CGVNet *net, uint32_t slot) {
    if (player->slot != 127) THROW(EX_ILLEGAL, "Duplicate player identification %u -> %u", player->slot, slot);
    if (slot >= CGV_NET_SLOTS) THROW(EX_GAME_STATE, "Slot %i out of range", int(slot));
    if (net->slots[slot].player) THROW(EX_GAME_STATE, "Slot %i already occupied!", int(slot));
    player->slot = uint8_t(slot);
    if (player->color > 126) player->color = uint8_t(slot);
    net->slots[slot].player = player;
    activeInsert(net, uint8_t(slot));
}

void assertIntegrity(CGVNet *net, uint32_t slot) {
    CGVNetSlot &s = net->slots[slot];
    for (uint32_t i = 0; i < s.queue.count; i++) {
        auto *m = static_cast<CGVNetMessage *>(s.queue.data[i].p);
        if (m && m->seq != ((s.baseSeqNo + i) & 0xFFFFFF))
            THROW(EX_GAME_STATE, "Sequence number corruption for %s at %i: %u != ((%u+%zu) & 0xFFFFFF)",
                  m->type->name, int(slot), unsigned(m->seq), s.baseSeqNo, size_t(i));
    }
}

void cgvNetQueueLocal(CGVNet *net, CGVNetMessage *message) {
    uint32_t slot = net->local.slot;
    if (slot >= CGV_NET_SLOTS) THROW(EX_ILLEGAL, "No local slot to queue %s in", message->type->name);
    cgvNetMessageListAdd(&net->slots[slot].queue, message);
    assertIntegrity(net, slot);
    eachConnection(net, [&](CGVNetConnection *c) {
        if (!c->dropped) cgvNetConnectionQueue(c, message);
    });
}

void cgvNetIssue(CGVNet *net, const KivDeclaration *declaration, const void *payload) {
    CGVNetActionLink saved = cgvNetActionLink;
    link(net);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &saved, [](void *s) { cgvNetActionLink = *static_cast<CGVNetActionLink *>(s); });
        cgvNetActionImpl(net->env.context, declaration, payload);
    END_TRY_NO_CATCH
}

// ---------------------------------------------------------------- join cookies

uint32_t cgvNetJoinCookie(const CGVNet *net, const CGVNetAddress *address) {
    // A keyed mix of the address: only the peer that receives it at that address can
    // answer with it, so a join from a forged address never gets past the challenge.
    uint64_t h = net->cookieSecret ^ (uint64_t(cgvNetAddressHost(address)) << 16) ^ cgvNetAddressPort(address);
    for (int i = 0; i < 3; i++) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
        h += net->cookieSecret;
    }
    auto c = uint32_t(h ^ (h >> 32));
    return c ? c : 1;
}

// The challenge goes out at once, by itself, and leaves nothing behind on the host.
static void sendChallenge(CGVNet *net, CGVNetConnection *c, uint32_t cookie) {
    CGVNetMessage *m = syncMessage(net, "struct NetJoinErr", 0, 127);
    auto *e = reinterpret_cast<NetJoinErr *>(m->payload);
    e->joinerID = cookie;
    e->resultCode = CGV_NET_RESULT_NONE;
    uint8_t bytes[CGV_NET_DATAGRAM];
    OutputBuffer ob{sizeof bytes, bytes};
    OutputStream out = fixedMemoryOutputStream(&ob);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, m, [](void *p) { OFREE(p); });
        cgvNetMessageWrite(m, &out);
    END_TRY_NO_CATCH
    int error = 0;
    net->transport.send(&net->transport, &c->address, bytes, out.written, &error);
}

// ---------------------------------------------------------------- reading records

static void runMessage(CGVNet *net, CGVNetMessage *m);

namespace {

struct ReadState {
    bool complete = false;  // the record's bytes have all been read
    bool end = false;       // the datagram ends here
};

void refreshHeard(CGVNet *net, uint32_t slot) {
    if (CGVNetPlayer *p = cgvNetPlayerAt(net, slot)) p->lastHeard = now(net);
}

bool cursorInRange(CGVNet *net, int16_t x, int16_t y) {
    uint32_t w = 0, h = 0;
    if (net->env.mapSize) net->env.mapSize(net->env.context, &w, &h);
    if (w == 0 || h == 0) w = h = 32768;
    return x >= 0 && y >= 0 && uint32_t(x) < w && uint32_t(y) < h;
}

void readCursor(CGVNet *net, CGVNetConnection *c, InputStream *in, ReadState &st) {
    CGVNetCursor cur = cgvNetReadCur(in);
    st.complete = true;
    uint32_t slot = (cur.word >> 24) & 0x7F;
    if (c->mode == 0) THROW(EX_SYNTAX, "Cannot process cursor info before Join");
    if (c != net->server && slot != c->slot)
        THROW(EX_NET_PEER, "Illegal cursor for player %u from connection %u", slot, unsigned(c->slot));
    if (slot == 127) THROW(EX_SYNTAX, "Bad cursor player id %u", slot);
    CGVNetPlayer *p = net->slots[slot].player;
    if (!p) THROW(EX_SYNTAX, "Cursor for nonexistent player %u", slot);
    // Through the server connection a host takes cursors of relayed players only, and a
    // guest none of its own.
    if (c == net->server && ((net->mode == CGV_NET_HOST && p->connection != c) || p == &net->local))
        THROW(EX_NET_PEER, "Illegal cursor for player %u from connection %u", slot, unsigned(c->slot));
    if (cur.color > 126) THROW(EX_SYNTAX, "Bad color index %u", unsigned(cur.color));
    bool none = cur.x == -32768 || cur.y == -32768;
    if (!none && !cursorInRange(net, cur.x, cur.y))
        THROW(EX_SYNTAX, "Bad cursor position %i, %i", int(cur.x), int(cur.y));
    if (cur.buildRow != 65535 && cur.buildRow >= 4096) THROW(EX_SYNTAX, "Bad build row %u", unsigned(cur.buildRow));
    p->color = cur.color;
    p->cursorX = none ? -32768 : cur.x;
    p->cursorY = none ? -32768 : cur.y;
    p->buildRow = cur.buildRow;
    p->lastHeard = now(net);
    eachConnection(net, [&](CGVNetConnection *o) {
        if (o != c && !o->dropped) cgvNetConnectionQueueCursor(o, &cur);
    });
}

// Calls a record's handler through its own type.
void callHandler(void (*fn)(), CGVNetConnection *c, CGVNetMessage *m) {
    void *p = m->payload;
    if (fn == reinterpret_cast<void (*)()>(&netJoin)) return netJoin(c, static_cast<NetJoin *>(p));
    if (fn == reinterpret_cast<void (*)()>(&netJoinErr)) return netJoinErr(c, static_cast<NetJoinErr *>(p));
    if (fn == reinterpret_cast<void (*)()>(&netSynN)) return netSynN(c, static_cast<NetSynN *>(p));
    if (fn == reinterpret_cast<void (*)()>(&netSynP)) return netSynP(c, static_cast<NetSynP *>(p));
    if (fn == reinterpret_cast<void (*)()>(&netSynG)) return netSynG(c, static_cast<NetSynG *>(p));
    if (fn == reinterpret_cast<void (*)()>(&netAnnounceOK)) return netAnnounceOK(c, static_cast<NetAnnounceOK *>(p));
    THROW(EX_SYNTAX, "Client cannot process %s", m->type->name);
}

void handleSync(CGVNet *net, CGVNetConnection *c, CGVNetMessage *m) {
    const KivAttribute *sync = kivGetAttribute(m->type, "sync");
    if (!sync) THROW(EX_SYNTAX, "Message %s was marked as sync but isn't", m->type->name);
    if (sync->valueCount == 0 || !sync->values || !sync->values[0].fn)
        THROW(EX_SYNTAX, "Client cannot process %s", m->type->name);
    uint32_t target = m->frameDelta;
    if (net->mode == CGV_NET_HOST && target != 0) {
        if (c != net->server) THROW(EX_NET_PEER, "Host can only route sync messages from the server");
        CGVNetPlayer *p = target < 127 ? net->slots[target].player : nullptr;
        if (p && p->connection) {
            if (p->connection == c) THROW(EX_NET_PEER, "Host cannot route sync messages back to the server");
            cgvNetConnectionQueue(p->connection, m);
        }
        return;
    }
    Scope scope(net, m);
    callHandler(sync->values[0].fn, c, m);
}

void queueAction(CGVNet *net, CGVNetConnection *c, CGVNetMessage *m) {
    const char *name = m->type->name + 10;
    if (net->awaitingSync) THROW(EX_IO, "Received %s before sync", name);
    uint32_t slot = m->slot;
    if (slot == 127) THROW(EX_SYNTAX, "Bad %s player id %u", name, slot);
    CGVNetSlot &s = net->slots[slot];
    uint32_t d = (m->seq - s.baseSeqNo) & 0xFFFFFF;
    bool drop = isType(m, "struct NetDrop");
    if (drop && c != net->server) {
        CGVNetPlayer *p = s.player;
        if (p && p->connection == c && p != &net->local) cgvNetPlayerDrop(net, p, reinterpret_cast<NetDrop *>(m->payload)->reason);
        return;
    }
    if (drop && d > 4096)
        THROW(EX_IO, "Server sent bad drop for player %u: %u too high (%u - %u)", slot, d, unsigned(m->seq), s.baseSeqNo);
    if (!drop && d >= 4096) {
        if (d >= 0x1000000u - 4096) {
            // Already run here: the peer did not hear the acknowledgement.
            return;
        }
        THROW(EX_SYNTAX, "Discarding outdated %s %u >>> %u\n", name, unsigned(m->seq), s.baseSeqNo);
    }
    if (d < s.queue.count && s.queue.data[d].p) {
        if (!drop) {
            std::fprintf(stderr, "Discarding duplicate %s %u\n", name, unsigned(m->seq));
            return;
        }
    }
    // A host refuses a message that would fall due before its player's first frame on
    // every peer: the peers that add the player later would find it in their past.
    CGVNetPlayer *p = s.player;
    if (net->mode == CGV_NET_HOST && p && !drop) {
        uint64_t due = p->baseTime;
        bool known = true;
        for (uint32_t i = 0; i < d && known; i++) {
            auto *q = static_cast<CGVNetMessage *>(i < s.queue.count ? s.queue.data[i].p : nullptr);
            if (!q) known = false;
            else due += q->frameDelta;
        }
        due += m->frameDelta;
        if (known && due < p->earliestDue) {
            if (p != &net->local) cgvNetPlayerKick(net, p, CGV_NET_DROP_REASON_INVALID);
            THROW(EX_NET_PEER, "Message %s %u from player %u falls due at %llu before %llu", name, unsigned(m->seq),
                  slot, static_cast<unsigned long long>(due), static_cast<unsigned long long>(p->earliestDue));
        }
    }
    while (s.queue.count <= d) aListAdd(&s.queue, value64P(nullptr));
    if (s.queue.data[d].p) cgvNetMessageUnref(static_cast<CGVNetMessage *>(s.queue.data[d].p));
    s.queue.data[d].p = m;
    m->refCount++;
    assertIntegrity(net, slot);
    eachConnection(net, [&](CGVNetConnection *o) {
        if (o != c && !o->dropped) cgvNetConnectionQueue(o, m);
    });
    // The host dropped this guest: nothing more will come for the frames that the drop
    // waits behind, so it ends the session now. The guest's own queued actions still run
    // when it goes offline.
    if (drop && net->mode == CGV_NET_GUEST && slot == net->local.slot) runMessage(net, m);
}

void readRecord(CGVNet *net, CGVNetConnection *c, InputStream *in, ReadState &st) {
    uint32_t n = cgvIOReadU8(in);
    if (n == 0) {
        st.end = st.complete = true;
        if (c == net->server) c->lastHeard = now(net);
        return;
    }
    char name[256];
    inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, n, name);
    name[n] = 0;
    if (!std::strcmp(name, "Ack")) {
        cgvNetConnectionReadAck(c, in);
        st.complete = true;
        if (c->mode == 2 && cgvNetConnectionSyncDone(c)) c->mode = 3;
        if (c->slot < 127) refreshHeard(net, c->slot);
        return;
    }
    if (!std::strcmp(name, "Cur")) {
        readCursor(net, c, in, st);
        return;
    }
    CGVNetMessage *m = cgvNetMessageRead(in, name);
    st.complete = true;
    m->refCount++;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, m, messageFree);
        bool join = !std::strcmp(name, "Join");
        if (net->mode == CGV_NET_HOST && !join) {
            if (c->mode == 1 && c != net->server) THROW(EX_SYNTAX, "Illegal message before NetJoin: %s", name);
            if (c != net->server && m->slot != c->slot)
                THROW(EX_NET_PEER, "Illegal message from player %u from connection %u", unsigned(m->slot),
                      unsigned(c->slot));
            // Through the server come only the actions of the players the server relays.
            if (c == net->server && !m->sync) {
                CGVNetPlayer *p = cgvNetPlayerAt(net, m->slot);
                if (!p || p->connection != c)
                    THROW(EX_NET_PEER, "Illegal message from player %u from connection %u", unsigned(m->slot),
                          unsigned(c->slot));
            }
        }
        if (std::strcmp(name, "Stp") && std::strcmp(name, "SynChk") && !join && std::strcmp(name, "AnnounceOK"))
            lfprintln(__func__, VORN_SRC, __LINE__, stdout, "%s %u", name, unsigned(m->seq));
        holdAck = false;
        if (m->sync) {
            handleSync(net, c, m);
        } else {
            queueAction(net, c, m);
        }
        if (!m->sync) refreshHeard(net, m->slot);
        // Acknowledged once handled: a record refused for now is sent again.
        if (!holdAck) aListAdd(&c->acks, value64I(cgvNetMessageWord(m)));
        holdAck = false;
    END_TRY_NO_CATCH
}

}  // namespace

void cgvNetReadMessage(CGVNet *net, CGVNetConnection *connection, InputStream *in) {
    // Reads the records of a datagram until it ends. A record whose bytes could not all be
    // read ends the datagram: nothing marks where the next one would begin.
    for (;;) {
        if (in->remaining == 0) return;
        ReadState st;
        bool stop = false;
        TRY
            readRecord(net, connection, in, st);
        CATCH(EX_RECOVERABLE & 0xFF0)
            std::fprintf(stderr, "Failed to read net message\n");
            exceptionFilePrint(stderr);
            if (!st.complete) stop = true;
        END_TRY
        if (st.end || stop) return;
    }
}

// ---------------------------------------------------------------- handlers

void netJoin(CGVNetConnection *c, NetJoin *record) {
    CGVNet *net = current;
    if (!net || net->mode != CGV_NET_HOST) THROW(EX_NET_PEER, "Can only handle NetJoin in host mode");
    bool direct = c != net->server;
    if (direct && c->slot < 127) return;  // already served
    if (direct) {
        uint32_t cookie = cgvNetJoinCookie(net, &c->address);
        if (record->joinerID != cookie) {
            sendChallenge(net, c, cookie);
            holdAck = true;
            return;
        }
        // So many joins from one address in one window wait for the next window.
        uint64_t t = now(net);
        if (t - net->joinWindowStart >= CGV_NET_JOIN_WINDOW) {
            lhMapClear(&net->joinCounts);
            net->joinWindowStart = t;
        }
        auto ip = reinterpret_cast<const void *>(uintptr_t(cgvNetAddressHost(&c->address)) + 1);
        uint64_t count = lhMapGet(&net->joinCounts, ip).u;
        if (count >= CGV_NET_JOIN_RATE) {
            holdAck = true;
            return;
        }
        uint32_t syncing = 0;
        eachConnection(net, [&](CGVNetConnection *o) { syncing += o->mode == 2; });
        if (syncing >= CGV_NET_JOIN_CAP) {
            holdAck = true;
            return;
        }
        lhMapPut(&net->joinCounts, ip, value64I(int64_t(count + 1)));
    }
    uint32_t target = currentMessage ? currentMessage->slot : 127;
    if (net->passcode != 0 && net->passcode != record->passcode) {
        std::fprintf(stderr, "Attempt to join with incorrect passcode %u\n", record->passcode);
        CGVNetMessage *m = syncMessage(net, "struct NetJoinErr", 0, target);
        auto *e = reinterpret_cast<NetJoinErr *>(m->payload);
        e->joinerID = record->joinerID;
        e->resultCode = CGV_NET_RESULT_WRONG_PASSCODE;
        queueOn(c, m);
        return;
    }
    uint32_t slot = 0;
    while (slot < CGV_NET_SLOTS && net->slots[slot].player) slot++;
    if (slot == CGV_NET_SLOTS) {
        // A full game says so instead of leaving the joiner to time out.
        std::fprintf(stderr, "No free player slots\n");
        CGVNetMessage *m = syncMessage(net, "struct NetJoinErr", 0, target);
        auto *e = reinterpret_cast<NetJoinErr *>(m->payload);
        e->joinerID = record->joinerID;
        e->resultCode = CGV_NET_RESULT_INVALID;
        queueOn(c, m);
        return;
    }
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Processing request to join: %u -> %u", record->joinerID, slot);
    if (direct) {
        c->slot = uint8_t(slot);
        c->dropped = 0;
    }
    CGVNetPlayer *p = newPlayer(c, slot);
    p->joinerID = record->joinerID;
    p->lastHeard = now(net);
    p->baseTime = net->frame;
    p->earliestDue = net->frame + net->latency;
    TRY
        cgvNetPlayerIdentify(p, net, slot);
    CATCH(EX_ANY)
        freePlayer(net, p);
        RETHROW();
    END_TRY
    NetAddGuest add{};
    add.newPlayerID = uint8_t(slot);
    add.baseTime = net->frame;
    cgvNetIssue(net, type("struct NetAddGuest"), &add);

    OutputBuffer image{0, nullptr};
    OutputStream out = memoryOutputStream(&image);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &image, [](void *b) { OFREE(static_cast<OutputBuffer *>(b)->data); });
        if (net->env.save) net->env.save(net->env.context, &out);
        size_t size = out.written;
        uint32_t g = uint32_t((size + CGV_NET_SYNC_CHUNK - 1) / CGV_NET_SYNC_CHUNK);
        uint32_t p2 = net->activeCount;
        uint32_t count = p2 + g + 1;
        if (count > 0xFFFF) THROW(EX_GAME_STATE, "The game is too large to send: %zu bytes", size);
        CGVNetMessage *n = syncMessage(net, "struct NetSynN", 0, slot);
        auto *sn = reinterpret_cast<NetSynN *>(n->payload);
        sn->joinerID = record->joinerID;
        sn->count = uint16_t(count);
        sn->version = CGV_NET_VERSION;
        sn->latency = uint8_t(net->latency);
        sn->interval = uint8_t(net->interval);
        sn->resendDelay = uint8_t(net->resendDelay);
        for (uint32_t k = 0; k < CGV_NET_SLOTS; k++)
            for (int b = 0; b < 3; b++) sn->baseSeqNos[k * 3 + b] = uint8_t(net->slots[k].baseSeqNo >> (8 * b));
        n->resendCountdown = 1;
        queueOn(c, n);
        for (uint32_t j = 0; j < p2; j++) {
            CGVNetMessage *m = syncMessage(net, "struct NetSynP", 0, slot);
            auto *sp = reinterpret_cast<NetSynP *>(m->payload);
            sp->joinerID = record->joinerID;
            sp->index = uint16_t(j + 1);
            sp->count = uint16_t(count);
            sp->id = net->active[j];
            sp->baseTime = net->slots[net->active[j]].player->baseTime;
            m->resendCountdown = uint8_t((j + 1) / 7 + 1);
            queueOn(c, m);
        }
        for (uint32_t k = 0; k < g; k++) {
            CGVNetMessage *m = syncMessage(net, "struct NetSynG", 0, slot);
            auto *sg = reinterpret_cast<NetSynG *>(m->payload);
            sg->joinerID = record->joinerID;
            sg->index = uint16_t(p2 + 1 + k);
            sg->count = uint16_t(count);
            size_t from = size_t(k) * CGV_NET_SYNC_CHUNK;
            size_t len = size - from < CGV_NET_SYNC_CHUNK ? size - from : size_t(CGV_NET_SYNC_CHUNK);
            std::memcpy(sg->data, static_cast<uint8_t *>(image.data) + from, len);
            m->resendCountdown = uint8_t((p2 + 1 + k) / 7 + 1);
            queueOn(c, m);
        }
    END_TRY_NO_CATCH
    if (direct) {
        // Every action still queued follows the game state.
        for (uint32_t j = 0; j < net->activeCount; j++) {
            AList &q = net->slots[net->active[j]].queue;
            for (uint32_t i = 0; i < q.count; i++)
                if (q.data[i].p) cgvNetConnectionQueue(c, static_cast<CGVNetMessage *>(q.data[i].p));
        }
    } else {
        uint8_t buffer[493];
        uint32_t used = 0;
        auto flushUPM = [&]() {
            if (!used) return;
            CGVNetMessage *m = syncMessage(net, "struct NetUPM", 0, slot);
            auto *u = reinterpret_cast<NetUPM *>(m->payload);
            u->joinerID = record->joinerID;
            u->dataSz = uint16_t(used);
            std::memcpy(u->data, buffer, used);
            queueOn(c, m);
            used = 0;
        };
        for (uint32_t j = 0; j < net->activeCount; j++) {
            AList &q = net->slots[net->active[j]].queue;
            for (uint32_t i = 0; i < q.count; i++) {
                auto *m = static_cast<CGVNetMessage *>(q.data[i].p);
                if (!m) continue;
                uint64_t size = cgvNetMessageWrite(m, nullptr);
                if (size > sizeof buffer) continue;
                if (used + size > sizeof buffer) flushUPM();
                OutputBuffer ob{sizeof buffer, buffer};
                OutputStream o = fixedMemoryOutputStream(&ob);
                o.written = used;
                cgvNetMessageWrite(m, &o);
                used = uint32_t(o.written);
            }
        }
        flushUPM();
    }
    net->syncing = 1;
    c->mode = 2;
}

void netJoinErr(CGVNetConnection *c, NetJoinErr *record) {
    CGVNet *net = current;
    if (!net || c != net->server) THROW(EX_NET_PEER, "Only server or host can send NetJoinErr");
    if (net->mode == CGV_NET_HOST) {
        if (record->joinerID != net->randomID)
            THROW(EX_SYNTAX, "NetJoinErr for incorrect randomID %u / %u", record->joinerID, net->randomID);
        cgvNetHostDisconnectFromServer(net);
        net->result = record->resultCode >= 2 && record->resultCode <= 8 ? record->resultCode : uint32_t(CGV_NET_RESULT_INVALID);
        net->dropReason = 0;
        return;
    }
    if (record->resultCode == CGV_NET_RESULT_NONE) {
        // The host's challenge: join again with its cookie, once.
        if (!net->awaitingSync || net->joinCookie != 0 || record->joinerID == 0) return;
        net->joinCookie = record->joinerID;
        const KivDeclaration *join = type("struct NetJoin");
        AList &sends = c->sends;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < sends.count; i++) {
            auto *m = static_cast<CGVNetMessage *>(sends.data[i].p);
            if (m->type == join) cgvNetMessageUnref(m);
            else sends.data[kept++] = sends.data[i];
        }
        sends.count = kept;
        queueJoin(net);
        return;
    }
    net->result = record->resultCode >= 2 && record->resultCode <= 8 ? record->resultCode : uint32_t(CGV_NET_RESULT_INVALID);
    net->dropReason = 0;
    THROW(EX_SESSION_ENDED, "Failed to join: %s", resultText(net->result));
}


// A sync record of the join that the guest cannot use ends the join: the host would only
// send the same record again.
[[noreturn]] static void badSync(CGVNet *net) {
    net->result = CGV_NET_RESULT_INVALID;
    THROW_CAUSED(EX_SESSION_ENDED, "Failed to join: %s", resultText(net->result));
}

static bool syncTaken(CGVNet *net, uint32_t index) {
    return index < net->syncList.count && net->syncList.data[index].p;
}

static void syncStore(CGVNet *net, uint32_t count, uint32_t index) {
    while (net->syncList.count < count) aListAdd(&net->syncList, value64P(nullptr));
    net->syncList.data[index].p = currentMessage;
    currentMessage->refCount++;
}

void netSynN(CGVNetConnection *, NetSynN *record) {
    CGVNet *net = current;
    if (!net || net->mode != CGV_NET_GUEST || !net->awaitingSync || syncTaken(net, 0)) {
        std::fprintf(stderr, "Discarding duplicate NetSynN\n");
        return;
    }
    if (record->version != CGV_NET_VERSION) {
        net->result = CGV_NET_RESULT_INCOMPATIBLE;
        THROW(EX_SESSION_ENDED, "The host is running an incompatible network code version %i (yours is %i)",
              int(record->version), int(CGV_NET_VERSION));
    }
    TRY
        if (record->count == 0) THROW(EX_IO, "NetSynN count cannot be 0");
        if (record->latency == 0) THROW(EX_IO, "NetSynN latency cannot be 0");
        // Entries already taken must still fit.
        if (net->syncList.count > record->count) THROW(EX_IO, "NetSynN count %u below received records", record->count);
    CATCH(EX_IO)
        badSync(net);
    END_TRY
    std::printf("NetSynN %u/%u\n", 0u, unsigned(record->count));
    syncStore(net, record->count, 0);
    net->latency = record->latency;
    net->interval = record->interval;
    net->resendDelay = record->resendDelay;
    for (uint32_t k = 0; k < CGV_NET_SLOTS; k++) {
        uint32_t b = record->baseSeqNos[k * 3] | uint32_t(record->baseSeqNos[k * 3 + 1]) << 8 |
                     uint32_t(record->baseSeqNos[k * 3 + 2]) << 16;
        if (b < net->slots[k].baseSeqNo)
            std::fprintf(stderr, "Warning: BaseSeqNo decreases from %u to %u for slot %u\n", net->slots[k].baseSeqNo, b, k);
        if (b) std::printf("BaseSeqNo for slot %u initialized to: %u\n", k, b);
        net->slots[k].baseSeqNo = b;
    }
    cgvNetCheckReceiveSync(net);
}

void netSynP(CGVNetConnection *, NetSynP *record) {
    CGVNet *net = current;
    if (!net || net->mode != CGV_NET_GUEST || !net->awaitingSync || syncTaken(net, record->index)) {
        std::fprintf(stderr, "Discarding duplicate NetSynP\n");
        return;
    }
    uint32_t target = currentMessage->frameDelta;
    TRY
        if (record->id > 126) THROW(EX_SYNTAX, "NetSynP slot out of bounds: %i", int(record->id));
        if (record->index == 0 || record->index >= record->count)
            THROW(EX_SYNTAX, "Busted NetSynP index %u / %u", unsigned(record->index), unsigned(record->count));
        if (net->syncList.count && record->count != net->syncList.count)
            THROW(EX_SYNTAX, "NetSynP count %u differs from %u", unsigned(record->count), net->syncList.count);
        // Two records for one slot would bind two players to it.
        if (net->slots[record->id].player)
            THROW(EX_SYNTAX, "NetSynP for slot %u, which is taken", unsigned(record->id));
        if (record->id == target && net->local.slot != 127)
            THROW(EX_SYNTAX, "NetSynP names this guest twice (%u)", unsigned(record->id));
    CATCH(EX_SYNTAX)
        badSync(net);
    END_TRY
    std::printf("NetSynP %u/%u\n", unsigned(record->index), unsigned(record->count));
    syncStore(net, record->count, record->index);
    CGVNetPlayer *p;
    if (record->id == target) {
        p = &net->local;
        p->joinerID = record->joinerID;
        net->randomID = record->joinerID;
        net->frame = net->lastScheduled = record->baseTime;
        net->lastChecked = record->baseTime;
    } else {
        p = newPlayer(nullptr, 127);
    }
    p->baseTime = record->baseTime;
    cgvNetPlayerIdentify(p, net, record->id);
    cgvNetCheckReceiveSync(net);
}

void netSynG(CGVNetConnection *, NetSynG *record) {
    CGVNet *net = current;
    if (!net || net->mode != CGV_NET_GUEST || !net->awaitingSync || syncTaken(net, record->index)) {
        std::fprintf(stderr, "Discarding duplicate NetSynG\n");
        return;
    }
    TRY
        if (record->index == 0 || record->index >= record->count)
            THROW(EX_IO, "Busted NetSynG index %u / %u", unsigned(record->index), unsigned(record->count));
        if (net->syncList.count && record->count != net->syncList.count)
            THROW(EX_IO, "NetSynG count %u differs from %u", unsigned(record->count), net->syncList.count);
    CATCH(EX_IO)
        badSync(net);
    END_TRY
    std::printf("NetSynG %u/%u\n", unsigned(record->index), unsigned(record->count));
    syncStore(net, record->count, record->index);
    cgvNetCheckReceiveSync(net);
}

void cgvNetCheckReceiveSync(CGVNet *net) {
    AList &list = net->syncList;
    if (list.count == 0) return;
    for (uint32_t i = 0; i < list.count; i++)
        if (!list.data[i].p) return;
    const KivDeclaration *chunkType = type("struct NetSynG");
    uint32_t chunks = 0;
    bool self = false;
    for (uint32_t i = 0; i < list.count; i++) {
        auto *m = static_cast<CGVNetMessage *>(list.data[i].p);
        if (m->type == chunkType) chunks++;
    }
    self = net->local.slot != 127;
    if (!self) {
        net->result = CGV_NET_RESULT_INVALID;
        THROW(EX_SESSION_ENDED, "Failed to join: %s", resultText(net->result));
    }
    size_t size = size_t(chunks) * CGV_NET_SYNC_CHUNK;
    auto *image = static_cast<uint8_t *>(OMALLOC(size ? size : 1));
    if (!image) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    size_t at = 0;
    for (uint32_t i = 0; i < list.count; i++) {
        auto *m = static_cast<CGVNetMessage *>(list.data[i].p);
        if (m->type != chunkType) continue;
        std::memcpy(image + at, reinterpret_cast<NetSynG *>(m->payload)->data, CGV_NET_SYNC_CHUNK);
        at += CGV_NET_SYNC_CHUNK;
    }
    cgvNetMessageListClear(&list);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, image, [](void *p) { OFREE(p); });
        InputStream in = memoryInputStream(size, image);
        TRY
            if (net->env.load) net->env.load(net->env.context, &in);
        CATCH(EX_RECOVERABLE | EX_GAME_STATE)
            // A game image the guest cannot load ends the join.
            badSync(net);
        END_TRY
    END_TRY_NO_CATCH
    if (net->server) net->server->mode = 3;
    net->result = CGV_NET_RESULT_OK;
    net->awaitingSync = 0;
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Sync complete");
}

void netAnnounceOK(CGVNetConnection *c, NetAnnounceOK *record) {
    CGVNet *net = current;
    if (!net || net->mode != CGV_NET_HOST || c != net->server || record->randomID != net->randomID) return;
    net->gameID = record->gameID;
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Game was successfully announced to the server");
    net->result = CGV_NET_RESULT_OK;
    c->lastHeard = now(net);
}

// ---------------------------------------------------------------- session actions

static void runAddGuest(CGVNet *net, CGVNetMessage *m) {
    auto *r = reinterpret_cast<NetAddGuest *>(m->payload);
    // Only the host adds players.
    if (m->slot != 0) {
        std::fprintf(stderr, "NetAddGuest from player %u refused\n", unsigned(m->slot));
        return;
    }
    if (net->mode == CGV_NET_HOST || r->newPlayerID == net->local.slot) return;
    // A slot taken already is the new guest's own view: its player came with the game state.
    if (r->newPlayerID > 126) {
        std::fprintf(stderr, "NetAddGuest for slot %u refused\n", unsigned(r->newPlayerID));
        return;
    }
    if (net->slots[r->newPlayerID].player) return;
    CGVNetPlayer *p = newPlayer(nullptr, r->newPlayerID);
    p->baseTime = r->baseTime;
    p->earliestDue = r->baseTime + net->latency;
    cgvNetPlayerIdentify(p, net, r->newPlayerID);
}

static void runDrop(CGVNet *net, CGVNetMessage *m) {
    uint32_t slot = m->slot;
    auto *r = reinterpret_cast<NetDrop *>(m->payload);
    if (slot == 127) THROW(EX_SYNTAX, "Bad dropped player id: %i", int(slot));
    CGVNetPlayer *p = net->slots[slot].player;
    if (!p) THROW(EX_SYNTAX, "Dropped player does not exist: %i", int(slot));
    if (!activeRemove(net, uint8_t(slot))) THROW(EX_GAME_STATE, "Removed player %i is not active", int(slot));
    net->slots[slot].player = nullptr;
    if (p->connection && p->connection->slot == slot) {
        p->connection->slot = 127;
        p->connection->dropped = 1;
    }
    if (p != &net->local) {
        const KivValue_CGVNetDropReason *v = dropReasonValue(r->reason >= 1 && r->reason <= 5 ? uint32_t(r->reason) : 5u);
        std::printf("Player %u %s\n", slot, v ? v->otherText : "left");
        freePlayer(net, p);
        if (slot == 0) {
            lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Network shutting down: %s",
                      dropReasonName(CGV_NET_DROP_REASON_NO_HOST));
            if (net->shutdownLevel == 0) {
                cgvNetPlayerDrop(net, &net->local, CGV_NET_DROP_REASON_NO_HOST);
                net->shutdownLevel = 1;
                // The session ends before this player's own drop could run: say why now.
                net->dropReason = CGV_NET_DROP_REASON_NO_HOST;
                const KivValue_CGVNetDropReason *nv = dropReasonValue(CGV_NET_DROP_REASON_NO_HOST);
                netLog(net, CGVEVQ_DISCONNECT, "%s.", nv ? nv->text : "");
            }
        }
        return;
    }
    uint32_t reason = r->reason >= 1 && r->reason <= 5 ? r->reason : uint32_t(CGV_NET_DROP_REASON_INVALID);
    net->dropReason = reason;
    net->result = CGV_NET_RESULT_NONE;
    net->local.slot = 127;
    const KivValue_CGVNetDropReason *v = dropReasonValue(reason);
    if (net->shutdownLevel <= 1) netLog(net, CGVEVQ_DISCONNECT, "%s.", v ? v->text : "");
    THROW(EX_SESSION_ENDED, "This client was dropped: %s", dropReasonName(reason));
}

// The label of each kind of the desynchronisation check.
static const char *const SYNC_LABELS[14] = {
    "Game status",      "Cards",            "Bonus cards",     "Next contracts", "Active contracts",
    "Contract status",  "Industry storage", "Industry capacity", "Train vehicles", "Train orders",
    "Train paths",      "Train cargo",      "Train status",    "Map chunk",
};

const char *cgvNetSyncKindLabel(uint32_t kind) { return kind < 14 ? SYNC_LABELS[kind] : "Unknown"; }

static void runSynChk(CGVNet *net, CGVNetMessage *m) {
    CGVNetMessage *pending = net->pendingCheck;
    if (!pending || pending == m) return;
    auto *r = reinterpret_cast<NetSynChk *>(m->payload);
    auto *own = reinterpret_cast<NetSynChk *>(pending->payload);
    const char *reason = nullptr;
    if (r->syncType != own->syncType) reason = "Type mismatch";
    else if (r->value != own->value && r->syncType <= 13) reason = cgvNetSyncKindLabel(r->syncType);
    if (!reason) return;
    std::fprintf(stderr, "Player %u out of sync (%i: %llu) != (%i: %llu): %s\n", unsigned(m->slot), int(r->syncType),
                 static_cast<unsigned long long>(r->value), int(own->syncType),
                 static_cast<unsigned long long>(own->value), reason);
    CGVNetPlayer *p = cgvNetPlayerAt(net, m->slot);
    if (m->slot == 127 || !p || p->outOfSync) return;
    p->outOfSync = 1;
    netLog(net, CGVEVQ_CATASTROPHIC, "Player %u out of sync: %s", unsigned(m->slot), reason);
}

// The reflected entry points run the session's part for the session whose frame runs.
void netAddGuest(void *, NetAddGuest *) {
    if (current && currentMessage) runAddGuest(current, currentMessage);
}
void netDrop(void *, NetDrop *) {
    if (current && currentMessage) runDrop(current, currentMessage);
}
void netSynChk(void *, NetSynChk *) {
    if (current && currentMessage) runSynChk(current, currentMessage);
}

static void runMessage(CGVNet *net, CGVNetMessage *m) {
    Scope scope(net, m);
    if (isType(m, "struct NetStp")) return;
    if (isType(m, "struct NetDrop")) return runDrop(net, m);
    if (isType(m, "struct NetAddGuest")) return runAddGuest(net, m);
    if (isType(m, "struct NetSynChk")) return runSynChk(net, m);
    if (net->env.runAction) net->env.runAction(net->env.context, net, m);
}

// ---------------------------------------------------------------- lockstep

bool cgvNetRunStep(CGVNet *net) {
    bool wait = false;
    // 1. the local check due now
    if (net->local.slot < CGV_NET_SLOTS) {
        AList &q = net->slots[net->local.slot].queue;
        uint64_t due = net->local.baseTime;
        const KivDeclaration *check = type("struct NetSynChk");
        for (uint32_t i = 0; i < q.count; i++) {
            auto *m = static_cast<CGVNetMessage *>(q.data[i].p);
            if (!m) break;
            due += m->frameDelta;
            if (due > net->frame) break;
            if (m->type == check) {
                if (net->pendingCheck) {
                    std::printf("Second pending check at frame %llu\n", static_cast<unsigned long long>(net->frame));
                    cgvNetMessageUnref(net->pendingCheck);
                }
                net->pendingCheck = m;
                m->refCount++;
            }
        }
    }
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, net, [](void *n) {
            auto *net = static_cast<CGVNet *>(n);
            if (net->pendingCheck) cgvNetMessageUnref(net->pendingCheck);
            net->pendingCheck = nullptr;
        });
        // 2. every active slot's due messages, slots ascending. The first slot that must
        // wait stops the frame there, so that the slots after it run their messages of this
        // frame after it on every peer, whatever arrived first.
        for (uint32_t a = 0; a < net->activeCount && !wait; a++) {
            uint32_t slot = net->active[a];
            CGVNetSlot &s = net->slots[slot];
            for (;;) {
                CGVNetPlayer *p = s.player;
                if (!p) break;
                if (s.queue.count == 0) {
                    if (p != &net->local) wait = true;
                    break;
                }
                auto *m = static_cast<CGVNetMessage *>(s.queue.data[0].p);
                if (!m) {
                    wait = true;
                    break;
                }
                uint64_t due = p->baseTime + m->frameDelta;
                if (due > net->frame) break;
                if (m->seq != s.baseSeqNo)
                    THROW(0xF, "Bad sequence number for message %s from %u: %u / %u",
                          m->type->name, slot, unsigned(m->seq), s.baseSeqNo);
                if (due < net->frame) {
                    // Only a peer that breaks the rules can send this (a host refuses it):
                    // it runs now, and the check reports if the peers part.
                    std::fprintf(stderr, "Stray past message %s from %u: %llu / %llu\n", m->type->name, slot,
                                 static_cast<unsigned long long>(due), static_cast<unsigned long long>(net->frame));
                    due = net->frame;
                }
                if (isType(m, "struct NetDrop")) {
                    uint32_t next = reinterpret_cast<NetDrop *>(m->payload)->nextSeqNo & 0xFFFFFF;
                    // The entries up to the drop go whatever the drop does.
                    m->refCount++;
                    TRY
                        ExceptionFinalizer fin2;
                        TRY_FINALIZER(&fin2, 0, m, messageFree);
                        uint32_t guard = 0;
                        while (s.baseSeqNo != next && guard++ < 4097) {
                            if (s.queue.count) {
                                auto *e = static_cast<CGVNetMessage *>(aListRemove(&s.queue, 0).p);
                                if (e) cgvNetMessageUnref(e);
                            }
                            s.baseSeqNo = (s.baseSeqNo + 1) & 0xFFFFFF;
                        }
                        runMessage(net, m);
                    END_TRY_NO_CATCH
                    // The slot may have been taken again by nobody; the list changed.
                    a = 0;
                    while (a < net->activeCount && net->active[a] <= slot) a++;
                    a--;
                    break;
                }
                runMessage(net, m);
                aListRemove(&s.queue, 0);
                s.baseSeqNo = (s.baseSeqNo + 1) & 0xFFFFFF;
                if (s.player) s.player->baseTime = due;
                cgvNetMessageUnref(m);
                assertIntegrity(net, slot);
            }
        }
    END_TRY_NO_CATCH
    if (wait) return false;
    if (net->lastChecked < net->frame + net->latency) {
        cgvNetSyncCheckSend(net, net->frame);
        net->lastChecked = net->frame + net->latency;
    }
    net->frame++;
    return true;
}

void cgvNetSyncCheckSend(CGVNet *net, uint64_t frame) {
    if (net->latency == 0) return;
    uint32_t chunks = net->env.syncChunks ? net->env.syncChunks(net->env.context) : 0;
    // Every chunk of the map takes its turn, the first one included.
    uint64_t c = frame % (uint64_t(chunks) + 13);
    NetSynChk r{};
    if (c <= 12) {
        r.syncType = uint8_t(c);
        r.value = net->env.syncHash ? net->env.syncHash(net->env.context, uint32_t(c), 0) : 5381;
    } else {
        r.syncType = 13;
        r.value = net->env.syncHash ? net->env.syncHash(net->env.context, 13, uint32_t(c - 13)) : 5381;
    }
    cgvNetIssue(net, type("struct NetSynChk"), &r);
}

// ---------------------------------------------------------------- transmitting

void cgvNetTransmitRound(CGVNet *net) {
    if (net->transmitCountdown != 0) {
        net->transmitCountdown--;
        return;
    }
    net->transmitCountdown = net->interval;
    bool skip = false;
    if (net->shutdownLevel == 0 && !net->awaitingSync) {
        bool any = net->hasConnections && net->connections.count > 0;
        if (any) {
            CGVNetCursor cur{};
            cur.word = (net->counter & 0xFFFFFF) | uint32_t(net->local.slot | 0x80) << 24;
            net->counter++;
            cur.color = net->local.color;
            cur.x = net->local.cursorX;
            cur.y = net->local.cursorY;
            cur.buildRow = net->local.buildRow;
            if (net->local.slot < CGV_NET_SLOTS)
                eachConnection(net, [&](CGVNetConnection *c) { cgvNetConnectionQueueCursor(c, &cur); });
        } else if (net->mode == CGV_NET_HOST && net->syncing) {
            skip = true;
        }
        if (!skip && !(any && net->mode == CGV_NET_HOST && net->syncing) && net->local.slot < CGV_NET_SLOTS &&
            net->lastScheduled + net->interval < net->frame + net->latency) {
            NetStp stp{};
            cgvNetIssue(net, type("struct NetStp"), &stp);
        }
    }
    if (skip) return;
    eachConnection(net, [&](CGVNetConnection *c) {
        TRY
            cgvNetConnectionTransmit(c, &net->transport, false, net->resendDelay, net->buffer);
        CATCH(EX_IO)
            char text[24];
            std::fprintf(stderr, "Failed to send messages to %s\n", addressText(c, text));
            exceptionFilePrint(stderr);
        END_TRY
    });
}

// ---------------------------------------------------------------- drops and shutdown

void cgvNetPlayerDrop(CGVNet *net, CGVNetPlayer *player, uint32_t reason) {
    uint32_t slot = player->slot;
    if (slot >= CGV_NET_SLOTS) return;
    CGVNetSlot &s = net->slots[slot];
    uint32_t pos = 0;
    while (pos < s.queue.count && s.queue.data[pos].p) pos++;
    uint32_t seq = (s.baseSeqNo + pos) & 0xFFFFFF;
    CGVNetMessage *m = cgvNetMessageNew(type("struct NetDrop"), seq, slot, 0, 0);
    auto *r = reinterpret_cast<NetDrop *>(m->payload);
    r->reason = uint8_t(reason);
    r->nextSeqNo = (s.baseSeqNo + s.queue.count + 1) & 0xFFFFFF;
    if (CGVNetConnection *c = player->connection) {
        if (c != net->server) {
            cgvNetMessageListClear(&c->sends);
            if (c->mode == 2) c->mode = 3;
            c->slot = 127;
            c->dropped = 1;
        }
        player->connection = nullptr;
    }
    uint32_t d = (seq - s.baseSeqNo) & 0xFFFFFF;
    if (d > 4096) {
        OFREE(m);
        THROW(EX_GAME_STATE, "Drop offset too high: %u (%u - %u)", d, seq, s.baseSeqNo);
    }
    while (s.queue.count <= d) aListAdd(&s.queue, value64P(nullptr));
    s.queue.data[d].p = m;
    m->refCount++;
    eachConnection(net, [&](CGVNetConnection *c) { cgvNetConnectionQueue(c, m); });
}

void cgvNetPlayerKick(CGVNet *net, CGVNetPlayer *player, uint32_t reason) {
    if (net->mode != CGV_NET_HOST) THROW(EX_NET_PEER, "Only host can kick other players");
    CGVNetConnection *c = player->connection;
    if (!c || c->dropped || player == &net->local) return;
    if (c != net->server) {
        cgvNetPlayerDrop(net, player, reason);
        return;
    }
    if (player->outOfSync & 2) return;  // asked the server already
    player->outOfSync |= 2;
    CGVNetMessage *m = syncMessage(net, "struct NetKick", 0, 127);
    auto *k = reinterpret_cast<NetKick *>(m->payload);
    k->joinerID = player->joinerID;
    k->kickedPlayerID = player->slot;
    k->reason = uint8_t(reason);
    queueOn(c, m);
}

void cgvNetShutdown(CGVNet *net, uint32_t level, uint32_t reason) {
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Network shutting down: %s", dropReasonName(reason));
    if (net->shutdownLevel == 0 && net->local.slot < CGV_NET_SLOTS) cgvNetPlayerDrop(net, &net->local, reason);
    if (level > net->shutdownLevel) net->shutdownLevel = level;
}

void cgvNetWaitForShutdown() { THROW(EX_SESSION_ENDED, "Shutdown"); }

static void shutdownWait(CGVNet *net) {
    const KivDeclaration *drop = type("struct NetDrop");
    bool pending = false;
    eachConnection(net, [&](CGVNetConnection *c) { pending = pending || cgvNetConnectionHolds(c, drop); });
    if (net->shutdownWait >= 90 || !net->hasConnections || net->connections.count == 0 || !pending)
        cgvNetWaitForShutdown();
    net->shutdownWait++;
}

// ---------------------------------------------------------------- lobby server

void cgvNetAnnounceOn(CGVNet *net, const CGVNetAddress *serverAddress, char initial0, char initial1) {
    if (net->mode != CGV_NET_HOST) THROW(EX_ILLEGAL, "Can only announce in host mode");
    if (net->server) {
        char text[24];
        std::printf("Destroying old server connection %s\n", addressText(net->server, text));
        cgvNetHostDisconnectFromServer(net);
    }
    if (!serverAddress) return;
    char text[24];
    std::printf("Sending announcement to server at %s\n", cgvNetAddressText(serverAddress, text));
    net->server = addConnection(net, serverAddress);
    CGVNetMessage *m = syncMessage(net, "struct NetAnnounce", 0, 127);
    auto *a = reinterpret_cast<NetAnnounce *>(m->payload);
    a->netVersion = CGV_NET_VERSION;
    a->randomID = net->randomID;
    // The sequence number of the host's next action to go out: those already queued never
    // reach the new connection, and a server waiting for them would stall the relay.
    a->initialHostSeqNo = (net->slots[0].baseSeqNo + net->slots[0].queue.count) & 0xFFFFFF;
    a->initialResendDelay = uint8_t(net->resendDelay);
    a->userCharacters[0] = uint8_t(initial0 >= 'A' && initial0 <= 'Z' ? initial0 : 'A');
    a->userCharacters[1] = uint8_t(initial1 >= 'A' && initial1 <= 'Z' ? initial1 : 'A');
    a->hasPasscode = net->passcode != 0;
    queueOn(net->server, m);
}

void cgvNetAnnounceIPv4(CGVNet *net, const char *host, uint16_t port, char initial0, char initial1) {
    if (net->mode != CGV_NET_HOST) THROW(EX_ILLEGAL, "Can only announce in host mode");
    if (!host) return cgvNetAnnounceOn(net, nullptr, initial0, initial1);
    CGVNetAddress server = cgvNetResolveIPv4(host, port);
    cgvNetAnnounceOn(net, &server, initial0, initial1);
}

void cgvNetHostDisconnectFromServer(CGVNet *net) {
    CGVNetConnection *c = net->server;
    if (!c) return;
    LHMapEntry *filed = lhMapGetEntry(&net->connections, &c->address);
    if (!filed || filed->value.p != c) {
        char text[24];
        THROW(EX_GAME_STATE, "Broken server connection %s", addressText(c, text));
    }
    for (uint32_t a = 0; a < net->activeCount; a++) {
        CGVNetPlayer *p = net->slots[net->active[a]].player;
        if (p && p != &net->local && p->connection == c) {
            p->connection = nullptr;
            cgvNetPlayerDrop(net, p, CGV_NET_DROP_REASON_DISCONNECT);
        }
    }
    removeConnection(net, c, "Leaving server %s\n");
    net->server = nullptr;
    net->gameID = 0;
    net->result = CGV_NET_RESULT_NONE;
}

void cgvNetSetPasscode(CGVNet *net, uint32_t passcode) {
    bool had = net->passcode != 0;
    net->passcode = passcode;
    if (net->mode != CGV_NET_HOST || !net->server || had == (passcode != 0)) return;
    CGVNetMessage *m = syncMessage(net, "struct NetPasscodeChange", 0, 127);
    auto *change = reinterpret_cast<NetPasscodeChange *>(m->payload);
    change->randomID = net->randomID;
    change->hasPasscode = passcode != 0;
    queueOn(net->server, m);
}

// ---------------------------------------------------------------- steps

static void readDatagram(CGVNet *net, CGVNetConnection *c, int64_t length) {
    InputStream in = memoryInputStream(size_t(length), net->buffer);
    cgvNetReadMessage(net, c, &in);
}

bool cgvNetHostIPv4Step(CGVNet *net) {
    uint64_t t = now(net);
    CGVNetAddress from{};
    int64_t length;
    while ((length = net->transport.receive(&net->transport, &from, net->buffer)) >= 0) {
        CGVNetConnection *c = cgvNetConnectionOf(net, &from);
        char text[24];
        if (!c) {
            std::printf("New connection from %s\n", cgvNetAddressText(&from, text));
            c = addConnection(net, &from);
            c->mode = 1;
        } else if (c == net->server) {
            c->mode = 3;
            if (net->result != 0) c->lastHeard = t;
        } else {
            if (c->mode == 0) c->mode = 1;
            c->lastHeard = t;
        }
        readDatagram(net, c, length);
        if (c->mode == 1 && c != net->server && c->acks.count == 0 && c->sends.count == 0)
            removeConnection(net, c, "Destroying failed connection %s\n");
    }
    if (net->shutdownLevel) {
        shutdownWait(net);
        cgvNetTransmitRound(net);
        return false;
    }
    if (net->syncing) {
        bool any = false;
        eachConnection(net, [&](CGVNetConnection *c) { any = any || c->mode == 2; });
        if (!any) net->syncing = 0;
    }
    if (net->server) {
        net->local.lastHeard = net->server->lastHeard;
        if (t - net->server->lastHeard > CGV_NET_TIMEOUT) {
            netLog(net, CGVEVQ_DISCONNECT, "The internet server is not responding.");
            cgvNetHostDisconnectFromServer(net);
        }
    } else {
        net->local.lastHeard = t;
    }
    for (uint32_t a = 0; a < net->activeCount; a++) {
        uint32_t slot = net->active[a];
        CGVNetPlayer *p = net->slots[slot].player;
        if (!p || p == &net->local || !p->connection || t - p->lastHeard <= CGV_NET_TIMEOUT) continue;
        std::printf("Kicking p2p player %u for disconnecting\n", slot);
        // A relayed player is the server's to drop.
        if (p->connection == net->server) cgvNetPlayerKick(net, p, CGV_NET_DROP_REASON_DISCONNECT);
        else cgvNetPlayerDrop(net, p, CGV_NET_DROP_REASON_DISCONNECT);
    }
    // A connection that never got a slot (a joiner that went away) does not linger.
    eachConnection(net, [&](CGVNetConnection *c) {
        if (c != net->server && c->slot == 127 && !c->dropped && t - c->lastHeard > CGV_NET_TIMEOUT)
            removeConnection(net, c, "Destroying silent connection %s\n");
    });
    cgvNetTransmitRound(net);
    if (net->syncing || net->awaitingSync) return false;
    eachConnection(net, [&](CGVNetConnection *c) {
        if (!c->dropped) return;
        if ((c->sends.count || c->acks.count) && t - c->lastHeard <= CGV_NET_LINGER) return;
        removeConnection(net, c, "Destroying dropped p2p connection %s\n");
    });
    return cgvNetRunStep(net);
}

bool cgvNetGuestIPv4Step(CGVNet *net) {
    CGVNetConnection *c = net->server;
    CGVNetAddress from{};
    int64_t length;
    while ((length = net->transport.receive(&net->transport, &from, net->buffer)) >= 0) {
        // Only the host's datagrams count, as on a connected socket.
        if (!c || !cgvNetAddressEquals(&from, &net->hostAddress)) continue;
        if (c->mode == 0) c->mode = 1;
        c->lastHeard = now(net);
        readDatagram(net, c, length);
        c = net->server;
        if (c) c->lastHeard = now(net);
    }
    net->local.lastHeard = now(net);
    if (net->shutdownLevel) {
        shutdownWait(net);
        cgvNetTransmitRound(net);
        return false;
    }
    if (net->syncing) {
        bool any = false;
        eachConnection(net, [&](CGVNetConnection *o) { any = any || o->mode == 2; });
        if (!any) net->syncing = 0;
    }
    if (c && now(net) - c->lastHeard <= CGV_NET_TIMEOUT) {
        cgvNetTransmitRound(net);
        if (net->syncing || net->awaitingSync || net->shutdownLevel) return false;
        return cgvNetRunStep(net);
    }
    std::fprintf(stderr, "No word from the host for %llu loop counts (server %p)\n",
                 static_cast<unsigned long long>(c ? now(net) - c->lastHeard : 0), static_cast<void *>(c));
    netLog(net, CGVEVQ_DISCONNECT, "The host or internet server is not responding.");
    THROW(EX_SESSION_ENDED, "This client was dropped: %s", dropReasonName(net->dropReason));
}

#include "src/CGVNet.kiv"
