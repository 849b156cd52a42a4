/*
 * Joins a guest to a lockstep session and serves that join on the host. The guest opens a socket
 * and sends a NetJoin; a host reached directly answers a request without the right cookie with a
 * challenge, and the guest sends it again with that cookie. The host then checks rate, syncing
 * cap, passcode and free slot, binds the joiner to the lowest free slot, and queues a NetSynN
 * header, one NetSynP per active player, the saved game image cut into NetSynG chunks, and the
 * actions still queued. The guest stores each sync record in syncList at its index, and once every
 * index is filled it rebuilds the image and loads it.
 */
#include "src/CGVNet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/CGVId.h"
#include "src/CGVNetKit.h"
#include "src/EventLog.h"
#include "src/Refusal.h"

static const char VORN_SRC[] = "src/CGVNet";

using namespace cgvnet;

// ---------------------------------------------------------------- joining

static void queueJoin(CGVNet *net) {
    // joinerID carries joinCookie, which netJoinErr sets from the host's challenge; the host's
    // cookie is never 0, so a request carrying 0 never passes a direct host's check.
    CGVNetMessage *m = syncMessage(net, "struct NetJoin", 127, 0);
    auto *j = reinterpret_cast<NetJoin *>(m->payload);
    j->joinerID = net->joinCookie;
    j->gameID = net->joinGameID;
    j->passcode = net->passcode;
    queueOn(net->server, m);
}

void cgvNetJoinOn(CGVNet *net, CGVNetTransport *transport, const CGVNetAddress *host, uint32_t gameID,
                  uint32_t passcode) {
    // The transport handed in is closed before throwing, so the caller never closes it on this
    // path.
    if (net->mode != CGV_NET_OFFLINE) {
        cgvNetTransportClose(transport);
        THROW(EX_ILLEGAL, "Guest mode can only be set for a blank game state");
    }
    net->mode = CGV_NET_GUEST;
    // Clears the outcome of any earlier join, so result only reports this one.
    net->result = net->dropReason = 0;
    net->joinGameID = gameID;
    net->passcode = passcode;
    net->hostAddress = *host;
    // From here the session owns the transport.
    online(net, transport);
    // syncList gathers the host's sync records by their index; hasSyncList marks it as set up.
    aListInit(&net->syncList, 256);
    net->hasSyncList = 1;
    char text[24];
    std::printf("Sending join request to %s\n", cgvNetAddressText(host, text));
    net->server = addConnection(net, host);
    queueJoin(net);
    net->step = cgvNetGuestIPv4Step;
    // awaitingSync gates the sync handlers and the answer to a challenge; cgvNetCheckReceiveSync
    // clears it.
    net->awaitingSync = 1;
}

// The guest's socket: a random free port, non-blocking; closed again when a step fails.
static void openGuestSocket(CGVNetTransport *t) {
    CGVSocket s = cgvSocketCreate();
    TRY
        cgvSocketBindRandomPortIPv4(s);
        cgvSocketSetNonBlocking(s);
    // Only a failed step closes the socket here; on success cgvNetUdpAdopt hands it to the
    // transport.
    CATCH(EX_ANY)
        cgvSocketClose(s);
        RETHROW();
    END_TRY
    cgvNetUdpAdopt(t, s);
}

void cgvNetJoinIPv4(CGVNet *net, uint16_t port, const char *host, uint32_t gameID, uint32_t passcode) {
    if (net->mode != CGV_NET_OFFLINE) THROW(EX_ILLEGAL, "Guest mode can only be set for a blank game state");
    CGVNetAddress address{};
    // A failed lookup throws before any socket exists, so nothing needs closing.
    cgvNetGetAddrInfoIPv4(&address, host, port);
    CGVNetTransport t{};
    TRY
        openGuestSocket(&t);
    // Any I/O error while setting up the socket is raised again with a join message, keeping its
    // cause.
    CATCH(EX_IO)
        THROW_CAUSED(EX_IO, "Failed to connect guest socket");
    END_TRY
    cgvNetJoinOn(net, &t, &address, gameID, passcode);
}

// ---------------------------------------------------------------- join cookies

uint32_t cgvNetJoinCookie(const CGVNet *net, const CGVNetAddress *address) {
    // A keyed mix of the address: only the peer that receives it at that address can
    // answer with it, so a join from a forged address never gets past the challenge.
    uint64_t h = net->cookieSecret ^ (uint64_t(cgvNetAddressHost(address)) << 16) ^ cgvNetAddressPort(address);
    // Shifting the host left 16 keeps it apart from the port bits; each round folds high bits down
    // around a multiply and adds the secret again.
    for (int i = 0; i < 3; i++) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
        h += net->cookieSecret;
    }
    // Folds the upper half into the 32 bits that are sent.
    auto c = uint32_t(h ^ (h >> 32));
    // 0 is kept out: the guest ignores a challenge whose joinerID is 0 and treats joinCookie 0 as
    // not yet challenged.
    return c ? c : 1;
}

// The challenge goes out at once, by itself, and leaves nothing behind on the host.
static void sendChallenge(CGVNet *net, CGVNetConnection *c, uint32_t cookie) {
    // Slot 0 and target 127 are the pair this record carries.
    CGVNetMessage *m = syncMessage(net, "struct NetJoinErr", 0, 127);
    auto *e = reinterpret_cast<NetJoinErr *>(m->payload);
    e->joinerID = cookie;
    e->resultCode = CGV_NET_RESULT_NONE;
    uint8_t bytes[CGV_NET_DATAGRAM];
    OutputBuffer ob{sizeof bytes, bytes};
    OutputStream out = fixedMemoryOutputStream(&ob);
    // The finalizer frees the message on leaving the block; a write error still propagates, as
    // there is no catch.
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, m, [](void *p) { OFREE(p); });
        cgvNetMessageWrite(m, &out);
    END_TRY_NO_CATCH
    int error = 0;
    // Sent raw through the transport, not queued on the connection, so nothing is resent and no
    // record stays on the host.
    net->transport.send(&net->transport, &c->address, bytes, out.written, &error);
}

// ---------------------------------------------------------------- handlers

void netJoin(CGVNetConnection *c, NetJoin *record) {
    CGVNet *net = current;
    if (!net || net->mode != CGV_NET_HOST) THROW(EX_NET_PEER, "Can only handle NetJoin in host mode");
    // direct means the request came on the joiner's own connection; otherwise the server
    // connection relays it, and that one connection can carry many joiners, so its slot and
    // dropped fields cannot tell them apart.
    bool direct = c != net->server;
    // A request comes again when its joiner did not hear the acknowledgement: served already,
    // or its player has gone since (dropped, kicked while joining), and a copy of its request
    // gives nobody a slot.
    if (direct && (c->slot < 127 || c->dropped)) return;
    // Through the server, a repeat is found by joinerID: a player bound to this connection with
    // it, or an entry in the servedJoins ring.
    if (!direct) {
        for (uint32_t k = 0; k < CGV_NET_SLOTS; k++) {
            const CGVNetPlayer *p = net->slots[k].player;
            if (p && p != &net->local && p->connection == c && p->joinerID == record->joinerID) return;
        }
        // Empty ring entries are 0 and skipped.
        for (uint32_t served : net->servedJoins)
            if (served != 0 && served == record->joinerID) return;
    }
    if (direct) {
        // The cookie is derived again from the address each time, so the host keeps nothing per
        // challenge.
        uint32_t cookie = cgvNetJoinCookie(net, &c->address);
        if (record->joinerID != cookie) {
            sendChallenge(net, c, cookie);
            // holdAck leaves the request unacknowledged so that it can arrive again.
            holdAck = true;
            return;
        }
        // So many joins from one address in one window wait for the next window.
        uint64_t t = now(net);
        // When CGV_NET_JOIN_WINDOW has passed since the window began, every per-address count is
        // cleared and a new window starts at t.
        if (t - net->joinWindowStart >= CGV_NET_JOIN_WINDOW) {
            lhMapClear(&net->joinCounts);
            net->joinWindowStart = t;
        }
        // The host number plus one is the map key itself, so a host of 0 never becomes a null key.
        auto ip = reinterpret_cast<const void *>(uintptr_t(cgvNetAddressHost(&c->address)) + 1);
        uint64_t count = lhMapGet(&net->joinCounts, ip).u;
        if (count >= CGV_NET_JOIN_RATE) {
            // Held without acknowledgement, like a challenge, until a later window.
            holdAck = true;
            return;
        }
        uint32_t syncing = 0;
        // Connections in mode 2 are those handed a sync below, so this caps how many syncs run at
        // once.
        eachConnection(net, [&](CGVNetConnection *o) { syncing += o->mode == 2; });
        if (syncing >= CGV_NET_JOIN_CAP) {
            holdAck = true;
            return;
        }
        // Counted only after all three checks pass, so challenged and held requests do not use up
        // the rate.
        lhMapPut(&net->joinCounts, ip, value64I(int64_t(count + 1)));
    }
    // Replies go back to the slot of the message being handled, or 127 without one.
    uint32_t target = currentMessage ? currentMessage->slot : 127;
    // A host passcode of 0 lets any passcode in.
    if (net->passcode != 0 && net->passcode != record->passcode) {
        cgvRejectInput(rejects(net), "Attempt to join with incorrect passcode %u\n", record->passcode);
        CGVNetMessage *m = syncMessage(net, "struct NetJoinErr", 0, target);
        auto *e = reinterpret_cast<NetJoinErr *>(m->payload);
        e->joinerID = record->joinerID;
        e->resultCode = CGV_NET_RESULT_WRONG_PASSCODE;
        // Queued on the joiner's connection; no slot is taken.
        queueOn(c, m);
        return;
    }
    // Takes the lowest free slot.
    uint32_t slot = 0;
    while (slot < CGV_NET_SLOTS && net->slots[slot].player) slot++;
    if (slot == CGV_NET_SLOTS) {
        // A full game says so instead of leaving the joiner to time out.
        cgvRejectInput(rejects(net), "No free player slots\n");
        CGVNetMessage *m = syncMessage(net, "struct NetJoinErr", 0, target);
        auto *e = reinterpret_cast<NetJoinErr *>(m->payload);
        e->joinerID = record->joinerID;
        e->resultCode = CGV_NET_RESULT_INVALID;
        queueOn(c, m);
        return;
    }
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Processing request to join: %u -> %u", record->joinerID, slot);
    if (direct) {
        // A slot below 127 marks this connection served, which turns away its repeated requests.
        c->slot = uint8_t(slot);
        c->dropped = 0;
    }
    // A player that cannot be identified is freed before rethrowing, leaving the slot free.
    CGVNetPlayer *p = newPlayer(c, slot);
    p->joinerID = record->joinerID;
    p->lastHeard = now(net);
    p->baseTime = net->frame;
    // The new player's first actions are due latency frames after the current one.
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
    // Announced to the session as an action, with the frame it starts from.
    cgvNetIssue(net, type("struct NetAddGuest"), &add);

    // The image buffer grows as save writes; the finalizer frees its data however the block ends.
    OutputBuffer image{0, nullptr};
    OutputStream out = memoryOutputStream(&image);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &image, [](void *b) { OFREE(static_cast<OutputBuffer *>(b)->data); });
        // Without a save callback the image is empty: size 0, no chunks.
        if (net->env.save) net->env.save(net->env.context, &out);
        size_t size = out.written;
        // Whole chunks rounded up: a size of 2.5 chunks gives g = 3.
        uint32_t g = uint32_t((size + CGV_NET_SYNC_CHUNK - 1) / CGV_NET_SYNC_CHUNK);
        uint32_t p2 = net->activeCount;
        // One header, one record per active player, then the chunks: index 0 is the header, 1..p2
        // the players, p2+1..p2+g the chunks; the count must fit the 16-bit field.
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
        // Each slot's base sequence number travels as three bytes, low byte first, so only its low
        // 24 bits reach the guest.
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
            // Staggers the records: index 5 gets 1, index 7 gets 2, index 20 gets 3.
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
            // The last chunk carries only the rest: for a size of 2.5 chunks, k = 2 copies half a
            // chunk.
            size_t len = size - from < CGV_NET_SYNC_CHUNK ? size - from : size_t(CGV_NET_SYNC_CHUNK);
            std::memcpy(sg->data, static_cast<uint8_t *>(image.data) + from, len);
            m->resendCountdown = uint8_t((p2 + 1 + k) / 7 + 1);
            queueOn(c, m);
        }
    END_TRY_NO_CATCH
    if (direct) {
        // Every action still queued follows the game state.
        for (uint32_t j = 0; j < net->activeCount; j++) {
            // Each action still queued for an active slot is queued on the joiner's connection
            // too, after the sync records.
            AList &q = net->slots[net->active[j]].queue;
            for (uint32_t i = 0; i < q.count; i++)
                if (q.data[i].p) cgvNetConnectionQueue(c, static_cast<CGVNetMessage *>(q.data[i].p));
        }
    } else {
        // A relayed joiner has no connection of its own, so its actions are packed end to end into
        // NetUPM records of up to 493 bytes.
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
                // With no stream the write only measures the message.
                uint64_t size = cgvNetMessageWrite(m, nullptr);
                // A message larger than the whole buffer is left out; one that does not fit after
                // what is buffered first flushes it.
                if (size > sizeof buffer) continue;
                if (used + size > sizeof buffer) flushUPM();
                OutputBuffer ob{sizeof buffer, buffer};
                OutputStream o = fixedMemoryOutputStream(&ob);
                // Starting the stream at the current fill makes the write append.
                o.written = used;
                cgvNetMessageWrite(m, &o);
                used = uint32_t(o.written);
            }
        }
        // Sends what is left; flushUPM does nothing when the buffer is empty.
        flushUPM();
    }
    // Overwrites the oldest entry of the ring once it is full.
    if (!direct) net->servedJoins[net->servedJoinsNext++ % CGV_NET_SERVED_JOINS] = record->joinerID;
    net->syncing = 1;
    // Mode 2 counts this connection toward CGV_NET_JOIN_CAP.
    c->mode = 2;
}

void netJoinErr(CGVNetConnection *c, NetJoinErr *record) {
    CGVNet *net = current;
    if (!net || c != net->server) THROW(EX_NET_PEER, "Only server or host can send NetJoinErr");
    // A host receives NetJoinErr only in answer to its own registration with the server, matched
    // by randomID.
    if (net->mode == CGV_NET_HOST) {
        if (record->joinerID != net->randomID)
            THROW(EX_SYNTAX, "NetJoinErr for incorrect randomID %u / %u", record->joinerID, net->randomID);
        cgvNetHostDisconnectFromServer(net);
        net->announceSet = 0;  // refused: not announced again by itself
        // Codes 2 to 8 are kept; any other value becomes CGV_NET_RESULT_INVALID.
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
        // Drops every pending NetJoin from the send list, releasing its reference and compacting
        // the rest in order, so only the request with the cookie goes out.
        for (uint32_t i = 0; i < sends.count; i++) {
            auto *m = static_cast<CGVNetMessage *>(sends.data[i].p);
            if (m->type == join) cgvNetMessageUnref(m);
            else sends.data[kept++] = sends.data[i];
        }
        sends.count = kept;
        queueJoin(net);
        return;
    }
    // Any other code ends the join with its result.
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

// An index past the list's end counts as free.
static bool syncTaken(CGVNet *net, uint32_t index) {
    return index < net->syncList.count && net->syncList.data[index].p;
}

// Pads the list with empty entries up to count, then stores the message being handled and takes a
// reference so it outlives its handling.
static void syncStore(CGVNet *net, uint32_t count, uint32_t index) {
    while (net->syncList.count < count) aListAdd(&net->syncList, value64P(nullptr));
    net->syncList.data[index].p = currentMessage;
    currentMessage->refCount++;
}

void netSynN(CGVNetConnection *, NetSynN *record) {
    CGVNet *net = current;
    // Once the header is stored, any later one is a duplicate.
    if (!net || net->mode != CGV_NET_GUEST || !net->awaitingSync || syncTaken(net, 0)) {
        cgvRejectInput(rejects(net), "Discarding duplicate NetSynN\n");
        return;
    }
    // A version mismatch ends the join as incompatible rather than invalid.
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
        // Rebuilds the 24-bit number low byte first: bytes 0x10, 0x02, 0x00 give 528.
        uint32_t b = record->baseSeqNos[k * 3] | uint32_t(record->baseSeqNos[k * 3 + 1]) << 8 |
                     uint32_t(record->baseSeqNos[k * 3 + 2]) << 16;
        // A decrease is only logged; the host's value is taken anyway.
        if (b < net->slots[k].baseSeqNo)
            cgvRejectInput(rejects(net), "Warning: BaseSeqNo decreases from %u to %u for slot %u\n", net->slots[k].baseSeqNo, b, k);
        if (b) std::printf("BaseSeqNo for slot %u initialized to: %u\n", k, b);
        net->slots[k].baseSeqNo = b;
    }
    // The header may be the last record to arrive.
    cgvNetCheckReceiveSync(net);
}

void netSynP(CGVNetConnection *, NetSynP *record) {
    CGVNet *net = current;
    if (!net || net->mode != CGV_NET_GUEST || !net->awaitingSync || syncTaken(net, record->index)) {
        cgvRejectInput(rejects(net), "Discarding duplicate NetSynP\n");
        return;
    }
    // The frame-delta byte carries the target slot, which for the host's sync records is the
    // joiner's own slot.
    uint32_t target = currentMessage->frameDelta;
    TRY
        if (record->id > 126) THROW(EX_SYNTAX, "NetSynP slot out of bounds: %i", int(record->id));
        // Index 0 belongs to the header, so player records lie between 1 and count - 1.
        if (record->index == 0 || record->index >= record->count)
            THROW(EX_SYNTAX, "Busted NetSynP index %u / %u", unsigned(record->index), unsigned(record->count));
        // Once the list exists, every record must agree with its length.
        if (net->syncList.count && record->count != net->syncList.count)
            THROW(EX_SYNTAX, "NetSynP count %u differs from %u", unsigned(record->count), net->syncList.count);
        // Two records for one slot would bind two players to it.
        if (net->slots[record->id].player)
            THROW(EX_SYNTAX, "NetSynP for slot %u, which is taken", unsigned(record->id));
        // A local slot other than 127 means the guest was already named.
        if (record->id == target && net->local.slot != 127)
            THROW(EX_SYNTAX, "NetSynP names this guest twice (%u)", unsigned(record->id));
    CATCH(EX_SYNTAX)
        badSync(net);
    END_TRY
    std::printf("NetSynP %u/%u\n", unsigned(record->index), unsigned(record->count));
    syncStore(net, record->count, record->index);
    CGVNetPlayer *p;
    // The record for the joiner's own slot identifies the local player and sets its clocks to the
    // host's base time.
    if (record->id == target) {
        p = &net->local;
        p->joinerID = record->joinerID;
        net->randomID = record->joinerID;
        net->frame = net->lastScheduled = record->baseTime;
        net->lastChecked = record->baseTime;
    } else {
        // Every other record adds a player with no connection.
        p = newPlayer(nullptr, 127);
    }
    p->baseTime = record->baseTime;
    cgvNetPlayerIdentify(p, net, record->id);
    cgvNetCheckReceiveSync(net);
}

void netSynG(CGVNetConnection *, NetSynG *record) {
    CGVNet *net = current;
    if (!net || net->mode != CGV_NET_GUEST || !net->awaitingSync || syncTaken(net, record->index)) {
        cgvRejectInput(rejects(net), "Discarding duplicate NetSynG\n");
        return;
    }
    TRY
        if (record->index == 0 || record->index >= record->count)
            THROW(EX_IO, "Busted NetSynG index %u / %u", unsigned(record->index), unsigned(record->count));
        // Chunks must agree with the count already set, like player records.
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
    // Runs after each stored record; it goes on only when the list is non-empty and every index is
    // filled.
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
    // Only the guest's own NetSynP sets the local slot; without it the complete sync is refused.
    self = net->local.slot != 127;
    if (!self) {
        net->result = CGV_NET_RESULT_INVALID;
        THROW(EX_SESSION_ENDED, "Failed to join: %s", resultText(net->result));
    }
    // The size counts whole chunks, so a saved image of 2.5 chunks reaches the loader as 3 full
    // chunks.
    size_t size = size_t(chunks) * CGV_NET_SYNC_CHUNK;
    // At least one byte is allocated, so an image with no chunks still has a buffer.
    auto *image = static_cast<uint8_t *>(OMALLOC(size ? size : 1));
    if (!image) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    size_t at = 0;
    // Chunks are joined in index order, the order in which the host cut them.
    for (uint32_t i = 0; i < list.count; i++) {
        auto *m = static_cast<CGVNetMessage *>(list.data[i].p);
        if (m->type != chunkType) continue;
        std::memcpy(image + at, reinterpret_cast<NetSynG *>(m->payload)->data, CGV_NET_SYNC_CHUNK);
        at += CGV_NET_SYNC_CHUNK;
    }
    // The records are released before loading; the copied image is all that remains.
    cgvNetMessageListClear(&list);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, image, [](void *p) { OFREE(p); });
        InputStream in = memoryInputStream(size, image);
        TRY
            if (net->env.load) net->env.load(net->env.context, &in);
        // Load errors of these kinds end the join through badSync; any other passes up.
        CATCH(EX_RECOVERABLE | EX_GAME_STATE)
            // A game image the guest cannot load ends the join.
            badSync(net);
        END_TRY
    END_TRY_NO_CATCH
    if (net->server) net->server->mode = 3;
    // With awaitingSync cleared, later sync records are discarded as duplicates.
    net->result = CGV_NET_RESULT_OK;
    net->awaitingSync = 0;
    lfprintln(__func__, VORN_SRC, __LINE__, stdout, "Sync complete");
}
