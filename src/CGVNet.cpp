/*
 * Runs the multiplayer session: the player slots and their sequenced action queues, the
 * connections keyed by address, hosting on a UDP socket, the announcement to the internet server,
 * and drops, kicks and shutdown. cgvNetInit must run first and cgvNetDispose tears everything
 * down. Starting to host fills the connection map, takes slot 0 for the local player and installs
 * cgvNetHostIPv4Step as net->step. Each step drains the datagrams into cgvNetReadMessage and
 * judges each peer's silence. It then drops or kicks players that are gone, transmits through
 * cgvNetTransmitRound and, unless a sync is running, advances the game with cgvNetRunStep. The
 * globals current and cgvNetActionLink tie incoming messages and game actions to one CGVNet.
 */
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
#include "src/CGVNetKit.h"
#include "src/EventLog.h"
#include "src/Options.h"

static const char VORN_SRC[] = "src/CGVNet";

using namespace cgvnet;

// One colour word per index. cgvNetColorTableInit fills indices 0 to 119 from its loop and 120 to
// 126 from argbL.
uint32_t cgvNetColors[CGV_NET_SLOTS];

namespace cgvnet {

// The net that incoming announce answers act on; netAnnounceOK ignores them while this is null.
CGVNet *current;
CGVNetMessage *currentMessage;
bool holdAck;

// Without a loopCount callback the time is always 0, so every silence measured against it stays at
// 0.
uint64_t now(CGVNet *net) { return net->env.loopCount ? net->env.loopCount(net->env.context) : 0; }

// Raises EX_PROGRAMMING for an undeclared record, so callers never get null.
const KivDeclaration *type(const char *name) {
    const KivDeclaration *d = cgvGetDeclaration(name);
    if (!d) THROW(EX_PROGRAMMING, "No record %s", name);
    return d;
}

// Matches by declaration name string, for example "struct NetDrop".
bool isType(const CGVNetMessage *m, const char *name) { return std::strcmp(m->type->name, name) == 0; }

void netLog(CGVNet *net, uint32_t quality, const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Text is dropped when the environment gives no log callback.
    if (net->env.log) net->env.log(net->env.context, quality, text);
}

const char *addressText(const CGVNetConnection *c, char *buffer) { return cgvNetAddressText(&c->address, buffer); }

const char *dropReasonName(uint32_t reason) {
    // Only reasons 0 to 5 are looked up; any other value, or one without a name, gives "?".
    const char *name = reason <= 5 ? kivStr_CGVNetDropReason(int32_t(reason)) : nullptr;
    return name ? name : "?";
}

const KivValue_CGVNetDropReason *dropReasonValue(uint32_t reason) {
    return reason <= 5 ? kivAttr_CGVNetDropReason(int32_t(reason)) : nullptr;
}

const char *resultText(uint32_t result) {
    // Results 0 to 8 are looked up; anything else gives "?".
    const KivValue_CGVNetResult *v = result <= 8 ? kivAttr_CGVNetResult(int32_t(result)) : nullptr;
    return v ? v->text : "?";
}

void removeConnection(CGVNet *net, CGVNetConnection *c, const char *why) {
    char text[24];
    // why is used as the printf format, with the address text as its only argument, so it must
    // hold exactly one %s.
    std::printf(why, addressText(c, text));
    // The connection must still be in the map; one that is missing raises rather than being
    // deleted twice.
    if (!lhMapRemove(&net->connections, &c->address))
        THROW(EX_GAME_STATE, "Unregistered connection %s", addressText(c, text));
    // No player may keep a pointer to it.
    for (uint32_t i = 0; i < CGV_NET_SLOTS; i++)
        if (net->slots[i].player && net->slots[i].player->connection == c) net->slots[i].player->connection = nullptr;
    // Every reference to c, from the players, the local player and the server pointer, is cleared
    // before it is deleted, so none is left pointing at freed memory.
    if (net->local.connection == c) net->local.connection = nullptr;
    if (net->server == c) net->server = nullptr;
    cgvNetConnectionDel(c);
}

CGVNetConnection *addConnection(CGVNet *net, const CGVNetAddress *address) {
    CGVNetConnection *c = cgvNetConnectionNew(address, now(net));
    // The map key is the address stored inside the connection itself, so the key lives exactly as
    // long as the connection.
    lhMapPut(&net->connections, &c->address, value64P(c));
    return c;
}

// A sync message of this peer: the next counter value, the given slot, the sync bit and
// the target slot in the frame-delta byte.
CGVNetMessage *syncMessage(CGVNet *net, const char *record, uint32_t slot, uint32_t target) {
    // The counter is post-incremented: the message takes the current value and the next one gets
    // the value after it.
    return cgvNetMessageNew(type(record), net->counter++, slot, 1, uint8_t(target));
}

void queueOn(CGVNetConnection *c, CGVNetMessage *m) {
    // A new message with no holders is still owned by the caller. If queueing raises, its count is
    // set to one and unref is called, so it is not leaked before the exception goes on.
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

namespace {

void actionState(void *n, CGVNetActionState *out) {
    auto *net = static_cast<CGVNet *>(n);
    out->mode = net->mode;
    out->latency = net->latency;
    out->frame = net->frame;
    // lastScheduled is handed over by address so the action code can update the net's own field.
    out->lastScheduled = &net->lastScheduled;
    out->localSlot = net->local.slot;
    // Before identification the local slot is 127, and slot 0's queue figures are reported
    // instead.
    uint32_t slot = net->local.slot < CGV_NET_SLOTS ? net->local.slot : 0;
    out->baseSeqNo = net->slots[slot].baseSeqNo;
    out->queued = net->slots[slot].queue.count;
}

void actionQueue(void *n, CGVNetMessage *m) { cgvNetQueueLocal(static_cast<CGVNet *>(n), m); }

}  // namespace

// Installs this net as the one game actions go through.
void link(CGVNet *net) { cgvNetActionLink = CGVNetActionLink{net, actionState, actionQueue}; }
void unlink(CGVNet *net) {
    // The link is cleared only if it belongs to this net, so disposing another net leaves a live
    // link alone.
    if (cgvNetActionLink.net == net) cgvNetActionLink = CGVNetActionLink{};
}

void activeInsert(CGVNet *net, uint8_t slot) {
    uint32_t i = 0;
    while (i < net->activeCount && net->active[i] < slot) i++;
    // active stays sorted ascending. For example, inserting 4 into {0, 3, 5} stops at index 2,
    // moves 5 up by one and gives {0, 3, 4, 5}. The byte count equals the element count because
    // the entries are uint8_t.
    std::memmove(&net->active[i + 1], &net->active[i], net->activeCount - i);
    net->active[i] = slot;
    net->activeCount++;
}

bool activeRemove(CGVNet *net, uint8_t slot) {
    for (uint32_t i = 0; i < net->activeCount; i++)
        if (net->active[i] == slot) {
            // The entries after the match move down one place, keeping the order; a slot that is
            // not listed returns false and changes nothing.
            std::memmove(&net->active[i], &net->active[i + 1], net->activeCount - i - 1);
            net->activeCount--;
            return true;
        }
    return false;
}

CGVNetPlayer *newPlayer(CGVNetConnection *connection, uint32_t color) {
    auto *p = static_cast<CGVNetPlayer *>(OMALLOC(sizeof(CGVNetPlayer)));
    if (!p) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    // Zeroing first gives every other field a known value before the markers below are set.
    std::memset(p, 0, sizeof *p);
    p->connection = connection;
    // 127 marks a player with no slot yet; cgvNetPlayerIdentify refuses any other value.
    p->slot = 127;
    p->color = uint8_t(color);
    p->buildRow = 65535;
    p->cursorX = p->cursorY = -32768;
    return p;
}

void freePlayer(CGVNet *net, CGVNetPlayer *p) {
    // The local player is part of the net and not allocated, so it is never freed here.
    if (p && p != &net->local) OFREE(p);
}

// An untyped release callback for lists that hold messages.
void messageFree(void *m) { cgvNetMessageUnref(static_cast<CGVNetMessage *>(m)); }

CGVRejectLimit *rejects(CGVNet *net) {
    if (!net) return nullptr;
    // The limit's clock is refreshed on every fetch, so its checks use the current loop count.
    net->rejects.now = now(net);
    return &net->rejects;
}

}  // namespace cgvnet

// ---------------------------------------------------------------- colours

void cgvNetColorTableInit(Disposable *) {
    // x steps by 0.63 modulo 1 for each colour, starting at 0.68, so neighbouring entries get
    // scattered first components.
    double x = 0.68;
    for (int k = 0; k < 5; k++)
        for (int i = 0; i < 4; i++)
            for (int n = 0; n < 6; n++) {
                // w is continuous at x = 0.5, where both sides give 0.33, and reaches 1.0 at x =
                // 1. For example, x = 0.68 gives 0.33 + 0.67 * 0.36^0.8, about 0.626.
                double w = x < 0.5 ? 0.33 * std::pow(2 * x, 1.22) : 0.33 + 0.67 * std::pow(2 * (x - 0.5), 0.8);
                // The second component falls 1.0, 0.75, 0.5, 0.25 as i grows. The third, for k = 0
                // to 4, is 0.5, 0.675, 0.85, 0.225, 0.4.
                V3 hsl{float(w), float(1.0 - 0.25 * i), float(std::fmod(0.4 + 0.175 * k, 0.8) + 0.1)};
                V3 rgb{};
                hsl2rgb(&rgb, &hsl);
                // k*24 + i*6 + n covers indices 0 to 119 exactly once.
                cgvNetColors[k * 24 + i * 6 + n] = rgbf(rgb.x, rgb.y, rgb.z);
                x = std::fmod(x + 0.63, 1.0);
            }
    // j runs 0 to 6, filling indices 120 to 126 with argbL of 0, 1/6, ... 1.
    for (int j = 0; j <= 6; j++) cgvNetColors[120 + j] = argbL(float(j) / 6.0f);
}

// ---------------------------------------------------------------- life

void cgvNetInit(CGVNet *net) {
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Initialising Network");
    // The environment callbacks are saved across the memset, so an env set before init survives;
    // every other field starts at zero.
    CGVNetEnv env = net->env;
    std::memset(net, 0, sizeof *net);
    net->env = env;
    net->local.slot = 127;
    // A preferred colour of 127 or more becomes 127, which cgvNetPlayerIdentify later replaces
    // with the slot number.
    net->local.color = uint8_t(cgvOptions.preferredColor < 127 ? cgvOptions.preferredColor : 127);
    net->local.buildRow = 65535;
    net->local.cursorX = net->local.cursorY = -32768;
    net->passcode = cgvOptions.hostPasscode;
    // Every slot queue is created here and released in cgvNetDispose, so dispose must only follow
    // an init.
    for (CGVNetSlot &s : net->slots) aListInit(&s.queue, 1);
}

void cgvNetDispose(CGVNet *net) {
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Destroying Network");
    // The action link is dropped first so no game action reaches a net that is being torn down.
    unlink(net);
    cgvNetTransportClose(&net->transport);
    // Remote players are freed; freePlayer skips the local one, which is part of the net.
    for (CGVNetSlot &s : net->slots) {
        freePlayer(net, s.player);
        s.player = nullptr;
    }
    // The has-flags guard the maps that only going online or hosting creates, so disposing a net
    // that never went online skips them.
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
    // The pending check message loses the net's hold.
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

// Leaves a session while keeping the local player's effect. Each queued local action is replayed
// through runAction before the net is reset to a fresh offline state.
void cgvNetResetOffline(CGVNet *net) {
    if (net->local.slot < CGV_NET_SLOTS && net->env.runAction) {
        // The local player's own actions keep their effect.
        AList &q = net->slots[net->local.slot].queue;
        for (uint32_t i = 0; i < q.count; i++) {
            auto *m = static_cast<CGVNetMessage *>(q.data[i].p);
            // Null entries are gaps in the queue, and the join, drop, step and sync-check records
            // are session control, not game actions.
            if (!m || isType(m, "struct NetAddGuest") || isType(m, "struct NetDrop") || isType(m, "struct NetStp") ||
                isType(m, "struct NetSynChk"))
                continue;
            uint32_t latency = net->latency;
            // With latency 0 and the link removed, runAction applies the action straight away
            // instead of queueing it again through the net.
            net->latency = 0;  // the actions run as offline ones
            unlink(net);
            TRY
                net->env.runAction(net->env.context, net, m);
            // A recoverable error in one action is printed and the rest of the actions still run.
            CATCH(EX_RECOVERABLE)
                exceptionPrint();
            END_TRY
            net->latency = latency;
        }
    }
    // Dispose followed by init leaves the net offline with its environment kept.
    cgvNetDispose(net);
    cgvNetInit(net);
}

// ---------------------------------------------------------------- starting

void cgvnet::online(CGVNet *net, CGVNetTransport *transport) {
    net->transport = *transport;
    *transport = CGVNetTransport{};
    // Connections are keyed by their address, so a datagram finds its sender's connection by
    // lookup.
    lhMapInit(&net->connections, 3, &CGV_NET_ADDRESS_KEY, &LH_MAP_VAL_REF);
    net->hasConnections = 1;
    link(net);
}

void cgvNetHostOn(CGVNet *net, CGVNetTransport *transport, uint32_t latency, uint32_t interval,
                  uint32_t resendDelay) {
    // A running session is wound down first, replaying the local actions, before hosting starts.
    if (net->mode != CGV_NET_OFFLINE) cgvNetResetOffline(net);
    if (latency == 0) {
        // The transport was handed over for this call, so it is closed before a latency of 0 is
        // refused.
        cgvNetTransportClose(transport);
        THROW(EX_SYNTAX, "Latency cannot be 0");
    }
    net->mode = CGV_NET_HOST;
    net->latency = latency;
    net->interval = interval;
    net->resendDelay = resendDelay;
    // randomID names this hosting to the server; netAnnounceOK only accepts answers that carry it.
    net->randomID = uint32_t(rand());
    net->result = net->dropReason = 0;
    // Two rand() words and the loop count are mixed into the cookie secret.
    net->cookieSecret = (uint64_t(uint32_t(rand())) << 32) ^ uint64_t(uint32_t(rand())) ^ now(net);
    lhMapInit(&net->joinCounts, 7, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    net->hasJoinCounts = 1;
    net->joinWindowStart = now(net);
    online(net, transport);
    // The host always takes slot 0.
    cgvNetPlayerIdentify(&net->local, net, 0);
    // The step function is set last, once the state it reads is complete.
    net->step = cgvNetHostIPv4Step;
}

void cgvNetHostIPv4(CGVNet *net, uint16_t port, uint32_t latency, uint32_t interval, uint32_t resendDelay) {
    // Latency is checked before any socket is opened, so a bad value leaves nothing to close.
    if (latency == 0) THROW(EX_SYNTAX, "Latency cannot be 0");
    CGVNetTransport t{};
    TRY
        cgvNetUdpOpen(&t, 0, port);
    CATCH(EX_IO)
        THROW_CAUSED(EX_IO, "Failed to bind host socket");
    END_TRY
    cgvNetHostOn(net, &t, latency, interval, resendDelay);
}

// ---------------------------------------------------------------- players

CGVNetPlayer *cgvNetPlayerAt(const CGVNet *net, uint32_t slot) {
    // Out-of-range slots, including the 127 marker, give null.
    return slot < CGV_NET_SLOTS ? net->slots[slot].player : nullptr;
}

uint32_t cgvNetLocalSlot(const CGVNet *net) { return net->local.slot; }

CGVNetConnection *cgvNetConnectionOf(CGVNet *net, const CGVNetAddress *address) {
    // Before the net goes online there is no map to look in.
    if (!net->hasConnections) return nullptr;
    LHMapEntry *e = lhMapGetEntry(&net->connections, address);
    return e ? static_cast<CGVNetConnection *>(e->value.p) : nullptr;
}

void cgvNetPlayerIdentify(CGVNetPlayer *player, CGVNet *net, uint32_t slot) {
    // A player can be placed once; its slot must still be the 127 marker.
    if (player->slot != 127) THROW(EX_ILLEGAL, "Duplicate player identification %u -> %u", player->slot, slot);
    if (slot >= CGV_NET_SLOTS) THROW(EX_GAME_STATE, "Slot %i out of range", int(slot));
    if (net->slots[slot].player) THROW(EX_GAME_STATE, "Slot %i already occupied!", int(slot));
    player->slot = uint8_t(slot);
    // Colours 127 and above mean none was chosen. For example, a local player with colour 127
    // placed in slot 0 gets colour 0.
    if (player->color > 126) player->color = uint8_t(slot);
    net->slots[slot].player = player;
    // The slot also joins the sorted active list that the steps iterate.
    activeInsert(net, uint8_t(slot));
}

void assertIntegrity(CGVNet *net, uint32_t slot) {
    CGVNetSlot &s = net->slots[slot];
    for (uint32_t i = 0; i < s.queue.count; i++) {
        auto *m = static_cast<CGVNetMessage *>(s.queue.data[i].p);
        // Each queued message at offset i must carry (baseSeqNo + i) in 24 bits. For example, base
        // 0xFFFFFE at i = 3 expects 0x000001.
        if (m && m->seq != ((s.baseSeqNo + i) & 0xFFFFFF))
            THROW(EX_GAME_STATE, "Sequence number corruption for %s at %i: %u != ((%u+%zu) & 0xFFFFFF)",
                  m->type->name, int(slot), unsigned(m->seq), s.baseSeqNo, size_t(i));
    }
}

// ---------------------------------------------------------------- drops and shutdown

void cgvNetPlayerDrop(CGVNet *net, CGVNetPlayer *player, uint32_t reason) {
    uint32_t slot = player->slot;
    // A player that was never placed has nothing to drop.
    if (slot >= CGV_NET_SLOTS) return;
    CGVNetSlot &s = net->slots[slot];
    uint32_t pos = 0;
    while (pos < s.queue.count && s.queue.data[pos].p) pos++;
    // The drop takes the first gap in the queue, or its end. For example, base 10 with queue [m,
    // m, null, m] gives seq 12.
    uint32_t seq = (s.baseSeqNo + pos) & 0xFFFFFF;
    CGVNetMessage *m = cgvNetMessageNew(type("struct NetDrop"), seq, slot, 0, 0);
    auto *r = reinterpret_cast<NetDrop *>(m->payload);
    r->reason = uint8_t(reason);
    // nextSeqNo is one past the queue's end; for the example above that is 10 + 4 + 1 = 15.
    r->nextSeqNo = (s.baseSeqNo + s.queue.count + 1) & 0xFFFFFF;
    if (CGVNetConnection *c = player->connection) {
        // A connection shared through the server is left alone. A direct one loses its pending
        // sends and its slot and is marked dropped, so the host step removes it later.
        if (c != net->server) {
            cgvNetMessageListClear(&c->sends);
            if (c->mode == 2) c->mode = 3;
            c->slot = 127;
            c->dropped = 1;
        }
        player->connection = nullptr;
    }
    uint32_t d = (seq - s.baseSeqNo) & 0xFFFFFF;
    // An offset above 4096 would grow the queue with that many gaps, so the message is freed and
    // the drop raises instead.
    if (d > 4096) {
        OFREE(m);
        THROW(EX_GAME_STATE, "Drop offset too high: %u (%u - %u)", d, seq, s.baseSeqNo);
    }
    while (s.queue.count <= d) aListAdd(&s.queue, value64P(nullptr));
    // Gaps up to the offset are padded with nulls, and the drop fills its own position.
    s.queue.data[d].p = m;
    // The count covers the queue's hold; each connection's queueing covers its own.
    m->refCount++;
    // The drop goes out on every connection, so every peer learns of it.
    eachConnection(net, [&](CGVNetConnection *c) { cgvNetConnectionQueue(c, m); });
}

void cgvNetPlayerKick(CGVNet *net, CGVNetPlayer *player, uint32_t reason) {
    if (net->mode != CGV_NET_HOST) THROW(EX_NET_PEER, "Only host can kick other players");
    CGVNetConnection *c = player->connection;
    // A player with no connection, one already dropped, or the local player is not kicked.
    if (!c || c->dropped || player == &net->local) return;
    if (c != net->server) {
        // A direct player is dropped at once.
        cgvNetPlayerDrop(net, player, reason);
        return;
    }
    if (player->outOfSync & 2) return;  // asked the server already
    // Bit 2 marks that the server has been asked, so a relayed player is asked for only once.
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
    // Only the first shutdown drops the local player, and only one that holds a slot; later calls
    // just raise the level, which never falls.
    if (net->shutdownLevel == 0 && net->local.slot < CGV_NET_SLOTS) cgvNetPlayerDrop(net, &net->local, reason);
    if (level > net->shutdownLevel) net->shutdownLevel = level;
}

// Ends the session by raising EX_SESSION_ENDED for the loop to catch.
void cgvNetWaitForShutdown() { THROW(EX_SESSION_ENDED, "Shutdown"); }

static void shutdownWait(CGVNet *net) {
    const KivDeclaration *drop = type("struct NetDrop");
    bool pending = false;
    eachConnection(net, [&](CGVNetConnection *c) { pending = pending || cgvNetConnectionHolds(c, drop); });
    // The session ends after 90 waits, when no connection is left, or once no connection still
    // holds a NetDrop. Otherwise each call counts one more wait so the drop can go out.
    if (net->shutdownWait >= 90 || !net->hasConnections || net->connections.count == 0 || !pending)
        cgvNetWaitForShutdown();
    net->shutdownWait++;
}

// ---------------------------------------------------------------- lobby server

void cgvNetAnnounceOn(CGVNet *net, const CGVNetAddress *serverAddress, char initial0, char initial1) {
    if (net->mode != CGV_NET_HOST) THROW(EX_ILLEGAL, "Can only announce in host mode");
    // Replacing the server first drops the players relayed through the old one.
    if (net->server) {
        char text[24];
        std::printf("Destroying old server connection %s\n", addressText(net->server, text));
        cgvNetHostDisconnectFromServer(net);
    }
    net->announceSet = 0;
    // A null address only stops announcing.
    if (!serverAddress) return;
    net->announceAddress = *serverAddress;
    net->announceInitials[0] = initial0;
    net->announceInitials[1] = initial1;
    net->announceSet = 1;
    char text[24];
    std::printf("Sending announcement to server at %s\n", cgvNetAddressText(serverAddress, text));
    // The server gets an ordinary connection in the map and is referred to through net->server.
    net->server = addConnection(net, serverAddress);
    // A server's joiners are its own (a server started anew numbers them from the start).
    std::memset(net->servedJoins, 0, sizeof net->servedJoins);
    CGVNetMessage *m = syncMessage(net, "struct NetAnnounce", 0, 127);
    auto *a = reinterpret_cast<NetAnnounce *>(m->payload);
    a->netVersion = CGV_NET_VERSION;
    a->randomID = net->randomID;
    // The sequence number of the host's next action to go out: those already queued never
    // reach the new connection, and a server waiting for them would stall the relay.
    a->initialHostSeqNo = (net->slots[0].baseSeqNo + net->slots[0].queue.count) & 0xFFFFFF;
    // Initials outside A to Z are sent as 'A'.
    a->initialResendDelay = uint8_t(net->resendDelay);
    a->userCharacters[0] = uint8_t(initial0 >= 'A' && initial0 <= 'Z' ? initial0 : 'A');
    a->userCharacters[1] = uint8_t(initial1 >= 'A' && initial1 <= 'Z' ? initial1 : 'A');
    // The server only learns whether a passcode exists, never the code.
    a->hasPasscode = net->passcode != 0;
    queueOn(net->server, m);
}

void cgvNetAnnounceIPv4(CGVNet *net, const char *host, uint16_t port, char initial0, char initial1) {
    if (net->mode != CGV_NET_HOST) THROW(EX_ILLEGAL, "Can only announce in host mode");
    // A null host stops announcing, the same as a null address.
    if (!host) return cgvNetAnnounceOn(net, nullptr, initial0, initial1);
    CGVNetAddress server{};
    cgvNetGetAddrInfoIPv4(&server, host, port);
    cgvNetAnnounceOn(net, &server, initial0, initial1);
}

void cgvNetHostDisconnectFromServer(CGVNet *net) {
    CGVNetConnection *c = net->server;
    if (!c) return;
    LHMapEntry *filed = lhMapGetEntry(&net->connections, &c->address);
    // The map must still hold this exact connection under its address, or the state is broken and
    // the call raises.
    if (!filed || filed->value.p != c) {
        char text[24];
        THROW(EX_GAME_STATE, "Broken server connection %s", addressText(c, text));
    }
    for (uint32_t a = 0; a < net->activeCount; a++) {
        CGVNetPlayer *p = net->slots[net->active[a]].player;
        // The connection is cleared before the drop, so the drop leaves the server connection
        // itself untouched.
        if (p && p != &net->local && p->connection == c) {
            p->connection = nullptr;
            cgvNetPlayerDrop(net, p, CGV_NET_DROP_REASON_DISCONNECT);
        }
    }
    // removeConnection also clears net->server and every player's pointer to it.
    removeConnection(net, c, "Leaving server %s\n");
    net->server = nullptr;
    // The game ID and result belong to the old announcement and are reset.
    net->gameID = 0;
    net->result = CGV_NET_RESULT_NONE;
}

void cgvNetSetPasscode(CGVNet *net, uint32_t passcode) {
    bool had = net->passcode != 0;
    net->passcode = passcode;
    // Only a switch between having and not having a passcode is reported, while hosting with a
    // server. For example, changing 1234 to 5678 sends nothing.
    if (net->mode != CGV_NET_HOST || !net->server || had == (passcode != 0)) return;
    CGVNetMessage *m = syncMessage(net, "struct NetPasscodeChange", 0, 127);
    auto *change = reinterpret_cast<NetPasscodeChange *>(m->payload);
    change->randomID = net->randomID;
    change->hasPasscode = passcode != 0;
    queueOn(net->server, m);
}

void netAnnounceOK(CGVNetConnection *c, NetAnnounceOK *record) {
    CGVNet *net = current;
    // An answer from any other connection, or carrying an older randomID (a new one is drawn
    // before each re-announcement), is ignored.
    if (!net || net->mode != CGV_NET_HOST || c != net->server || record->randomID != net->randomID) return;
    net->gameID = record->gameID;
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Game was successfully announced to the server");
    net->result = CGV_NET_RESULT_OK;
    // The answer counts as hearing from the server, which keeps its timeout check quiet.
    c->lastHeard = now(net);
}

// ---------------------------------------------------------------- steps

static void readDatagram(CGVNet *net, CGVNetConnection *c, int64_t length) {
    // The datagram is read from the net's receive buffer as a memory stream, so reads take the
    // direct copy path.
    InputStream in = memoryInputStream(size_t(length), net->buffer);
    cgvNetReadMessage(net, c, &in);
}

bool cgvNetHostIPv4Step(CGVNet *net) {
    uint64_t t = now(net);
    CGVNetAddress from{};
    int64_t length;
    // A negative length ends the loop: every pending datagram is read in this step.
    while ((length = net->transport.receive(&net->transport, &from, net->buffer)) >= 0) {
        CGVNetConnection *c = cgvNetConnectionOf(net, &from);
        char text[24];
        if (!c) {
            std::printf("New connection from %s\n", cgvNetAddressText(&from, text));
            c = addConnection(net, &from);
            // Mode 1 marks a connection made by a datagram that has not led to an exchange yet.
            c->mode = 1;
        } else if (c == net->server) {
            c->mode = 3;
            // The server's silence clock only runs once the announcement has a result.
            if (net->result != 0) c->lastHeard = t;
        } else {
            if (c->mode == 0) c->mode = 1;
            c->lastHeard = t;
        }
        readDatagram(net, c, length);
        // A new connection whose first datagram left nothing to send or acknowledge is thrown away
        // at once.
        if (c->mode == 1 && c != net->server && c->acks.count == 0 && c->sends.count == 0)
            removeConnection(net, c, "Destroying failed connection %s\n");
    }
    // While shutting down, only drops are transmitted and the game does not advance.
    if (net->shutdownLevel) {
        shutdownWait(net);
        cgvNetTransmitRound(net);
        return false;
    }
    if (net->syncing) {
        bool any = false;
        eachConnection(net, [&](CGVNetConnection *c) { any = any || c->mode == 2; });
        // syncing ends once no connection is in mode 2.
        if (!any) net->syncing = 0;
    }
    if (net->server) {
        // The local player's liveness follows the server's while there is one.
        net->local.lastHeard = net->server->lastHeard;
        if (t - net->server->lastHeard > CGV_NET_TIMEOUT) {
            // The game is no longer listed: the relayed players go, and the host announces
            // the game anew, as a new game (the players of the old one, should the server
            // still have them, are told that its host left). The announcement is repeated
            // until the server answers, as after a restart of the server.
            if (net->result == CGV_NET_RESULT_OK) netLog(net, CGVEVQ_DISCONNECT, "The internet server is not responding.");
            // The announcement settings are copied first, because the disconnect below clears the
            // server connection.
            bool again = net->announceSet;
            CGVNetAddress address = net->announceAddress;
            cgvNetHostDisconnectFromServer(net);
            if (again) {
                // A new randomID makes any late answer to the old announcement be ignored.
                net->randomID = uint32_t(rand());
                cgvNetAnnounceOn(net, &address, net->announceInitials[0], net->announceInitials[1]);
            }
        }
    } else {
        net->local.lastHeard = t;
    }
    // Each active remote player with a connection has its silence judged.
    for (uint32_t a = 0; a < net->activeCount; a++) {
        uint32_t slot = net->active[a];
        CGVNetPlayer *p = net->slots[slot].player;
        if (!p || p == &net->local || !p->connection) continue;
        CGVNetConnection *c = p->connection;
        if (c == net->server) {
            // A relayed player is the server's to drop: the server judges a join through it
            // (the host hears nothing of the joiner until it plays) and tells the host when
            // the joiner is lost; a player in the game that falls silent the host asks the
            // server to drop, once.
            if (!p->acted || (p->outOfSync & 2) || t - p->lastHeard <= CGV_NET_TIMEOUT) continue;
            std::printf("Kicking p2p player %u for disconnecting\n", slot);
            cgvNetPlayerKick(net, p, CGV_NET_DROP_REASON_DISCONNECT);
            continue;
        }
        // A direct player whose join is under way (its game state on the way, or no action
        // of its own yet) keeps its link alive, and goes after a short silence: the game
        // waits for it meanwhile.
        uint64_t heard = p->lastHeard > c->lastHeard ? p->lastHeard : c->lastHeard;
        // A player that is syncing or has not acted yet gets the join silence limit; one in the
        // game gets the normal timeout.
        uint64_t limit = c->mode == 2 || !p->acted ? CGV_NET_JOIN_SILENCE : CGV_NET_TIMEOUT;
        if (t - heard <= limit) continue;
        std::printf("Kicking p2p player %u for disconnecting\n", slot);
        cgvNetPlayerDrop(net, p, CGV_NET_DROP_REASON_DISCONNECT);
    }
    // A connection that never got a slot (a joiner that went away) does not linger.
    eachConnection(net, [&](CGVNetConnection *c) {
        // Connections with no slot that are not dropped are removed after a timeout.
        if (c != net->server && c->slot == 127 && !c->dropped && t - c->lastHeard > CGV_NET_TIMEOUT)
            removeConnection(net, c, "Destroying silent connection %s\n");
    });
    cgvNetTransmitRound(net);
    // While a sync is running or awaited, the game does not advance and dropped connections are
    // kept.
    if (net->syncing || net->awaitingSync) return false;
    eachConnection(net, [&](CGVNetConnection *c) {
        if (!c->dropped) return;
        // A dropped connection stays while it still has sends or acks, up to the linger time, so
        // its last messages can go out.
        if ((c->sends.count || c->acks.count) && t - c->lastHeard <= CGV_NET_LINGER) return;
        removeConnection(net, c, "Destroying dropped p2p connection %s\n");
    });
    // The game advances only after every check above has passed.
    return cgvNetRunStep(net);
}

bool cgvNetGuestIPv4Step(CGVNet *net) {
    CGVNetConnection *c = net->server;
    CGVNetAddress from{};
    // The guest only reads datagrams from the host address; all others are discarded.
    int64_t length;
    while ((length = net->transport.receive(&net->transport, &from, net->buffer)) >= 0) {
        // Only the host's datagrams count, as on a connected socket.
        if (!c || !cgvNetAddressEquals(&from, &net->hostAddress)) continue;
        // Mode 1 marks that the host has been heard from.
        if (c->mode == 0) c->mode = 1;
        c->lastHeard = now(net);
        readDatagram(net, c, length);
        // The server pointer is read again, because a message can replace or remove it.
        c = net->server;
        if (c) c->lastHeard = now(net);
    }
    // The local player is always counted as heard.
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
    // Once the host has taken the join on (its game state is coming), the host or server
    // keeps it alive: a longer silence is a join that has failed.
    uint64_t limit = net->awaitingSync && net->syncList.count > 0 ? CGV_NET_JOIN_SILENCE : CGV_NET_TIMEOUT;
    // A quiet host within the limit still gets a transmit round. The game advances only when no
    // sync or shutdown is under way.
    if (c && now(net) - c->lastHeard <= limit) {
        cgvNetTransmitRound(net);
        if (net->syncing || net->awaitingSync || net->shutdownLevel) return false;
        return cgvNetRunStep(net);
    }
    std::fprintf(stderr, "No word from the host for %llu loop counts (server %p)\n",
                 static_cast<unsigned long long>(c ? now(net) - c->lastHeard : 0), static_cast<void *>(c));
    static const char NOT_RESPONDING[] = "The host or internet server is not responding.";
    netLog(net, CGVEVQ_DISCONNECT, NOT_RESPONDING);
    // After the disconnect is logged, the session ends with EX_SESSION_ENDED.
    THROW(EX_SESSION_ENDED, "This client was dropped: %s", NOT_RESPONDING);
}

#include "src/CGVNet.kiv"
