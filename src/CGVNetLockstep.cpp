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

// ---------------------------------------------------------------- local queue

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

// The slot the host gives this guest, as its game-state records name it (127: none yet).
uint32_t joiningSlot(const CGVNet *net) {
    for (uint32_t i = 0; i < net->syncList.count; i++)
        if (auto *m = static_cast<const CGVNetMessage *>(net->syncList.data[i].p)) return m->frameDelta;
    return 127;
}

// Whether the sequence numbers of the slots stand as the game's do: a guest learns them
// with the first record of its game state.
bool slotsKnown(const CGVNet *net) {
    return !net->awaitingSync || (net->syncList.count > 0 && net->syncList.data[0].p);
}

// Whether a game action stands behind its slot's sequence: this peer has run it already, or
// passed over it with its player's drop (the game state of a join holds everything before
// the sequence numbers it gives). A copy that comes again, however long after, and whoever
// holds the slot by then: a peer that did not hear the acknowledgement repeats it, and the
// server, for this peer, the records it relayed before their player left.
bool runAlready(const CGVNet *net, const CGVNetMessage *m) {
    if (m->sync || m->slot >= CGV_NET_SLOTS || !slotsKnown(net)) return false;
    return ((m->seq - net->slots[m->slot].baseSeqNo) & 0xFFFFFF) >= 0x1000000u - 4096;
}

void queueAction(CGVNet *net, CGVNetConnection *c, CGVNetMessage *m) {
    const char *name = m->type->name + 10;
    // The host (or the server for it) dropped this guest while its join was under way: the
    // join ends now, and says why.
    if (net->awaitingSync && isType(m, "struct NetDrop") && m->slot != 127 && m->slot == joiningSlot(net)) {
        uint32_t reason = reinterpret_cast<NetDrop *>(m->payload)->reason;
        net->dropReason = reason >= 1 && reason <= 5 ? reason : uint32_t(CGV_NET_DROP_REASON_INVALID);
        net->result = CGV_NET_RESULT_NONE;
        const KivValue_CGVNetDropReason *v = dropReasonValue(net->dropReason);
        THROW(EX_SESSION_ENDED, "This client was dropped: %s", v ? v->text : "");
    }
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
    if (!drop && d >= 4096)
        THROW(EX_SYNTAX, "Discarding outdated %s %u >>> %u\n", name, unsigned(m->seq), s.baseSeqNo);
    if (d < s.queue.count && s.queue.data[d].p) {
        if (!drop) {
            cgvRejectInput(rejects(net), "Discarding duplicate %s %u\n", name, unsigned(m->seq));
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
        bool copy = runAlready(net, m);
        if (net->mode == CGV_NET_HOST && !join) {
            if (c->mode == 1 && c != net->server) THROW(EX_SYNTAX, "Illegal message before NetJoin: %s", name);
            // A copy from the server, or from a player this host has dropped, is passed over
            // whoever holds its slot now (nobody, or the slot's next player).
            bool passed = copy && (c == net->server || c->dropped);
            if (!passed && c != net->server && m->slot != c->slot)
                THROW(EX_NET_PEER, "Illegal message from player %u from connection %u", unsigned(m->slot),
                      unsigned(c->slot));
            // Through the server come only the actions of the players the server relays.
            if (!passed && c == net->server && !m->sync) {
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
        } else if (!copy) {
            queueAction(net, c, m);
            // A copy tells nothing of the slot's player: it may be another player's.
            refreshHeard(net, m->slot);
            if (CGVNetPlayer *p = cgvNetPlayerAt(net, m->slot)) p->acted = 1;
        }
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
            if (cgvRejectInput(rejects(net), "Failed to read net message\n")) exceptionFilePrint(stderr);
            if (!st.complete) stop = true;
        END_TRY
        if (st.end || stop) return;
    }
}

// ---------------------------------------------------------------- session actions

static void runAddGuest(CGVNet *net, CGVNetMessage *m) {
    auto *r = reinterpret_cast<NetAddGuest *>(m->payload);
    // Only the host adds players.
    if (m->slot != 0) {
        cgvRejectInput(rejects(net), "NetAddGuest from player %u refused\n", unsigned(m->slot));
        return;
    }
    if (net->mode == CGV_NET_HOST || r->newPlayerID == net->local.slot) return;
    // A slot taken already is the new guest's own view: its player came with the game state.
    if (r->newPlayerID > 126) {
        cgvRejectInput(rejects(net), "NetAddGuest for slot %u refused\n", unsigned(r->newPlayerID));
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
    THROW(EX_SESSION_ENDED, "This client was dropped: %s", v ? v->text : "");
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
                    // it runs now, and the check reports if the peers part. A drop may come
                    // late by right: it stands where its player's last action stood, and the
                    // player may have gone long ago (or before it ever played).
                    if (!isType(m, "struct NetDrop"))
                        cgvRejectInput(rejects(net), "Stray past message %s from %u: %llu / %llu\n", m->type->name,
                                       slot, static_cast<unsigned long long>(due),
                                       static_cast<unsigned long long>(net->frame));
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
    // A join under way is kept alive from both ends: the guest waiting for its game state
    // once its request has been taken (before, the request's repeats speak for it, and a
    // host keeps nothing of an address it has not answered), and the host towards a
    // connection it is sending one, send at least a keep-alive every few rounds, so that a
    // silence means a link that is gone (CGV_NET_JOIN_SILENCE).
    bool keepAlive = net->keepAliveRound == 0;
    net->keepAliveRound = keepAlive ? CGV_NET_KEEP_ALIVE_ROUNDS - 1 : net->keepAliveRound - 1;
    const KivDeclaration *join = keepAlive && net->awaitingSync ? type("struct NetJoin") : nullptr;
    eachConnection(net, [&](CGVNetConnection *c) {
        bool force = keepAlive && ((join && !cgvNetConnectionHolds(c, join)) || c->mode == 2);
        TRY
            cgvNetConnectionTransmit(c, &net->transport, force, net->resendDelay, net->buffer);
        CATCH(EX_IO)
            char text[24];
            std::fprintf(stderr, "Failed to send messages to %s\n", addressText(c, text));
            exceptionFilePrint(stderr);
        END_TRY
    });
}
