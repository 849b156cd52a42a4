#include "src/CGVNetServer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/CGVId.h"
#include "src/CGVNetServerKit.h"

static const char VORN_SRC[] = "src/CGVNetServer";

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

// ---------------------------------------------------------------- windows

void windowClear(CGVNetServerSlot *slot) { aListClear(&slot->window); }

uint32_t dropNext(const CGVNetServerSlot *slot) { return (slot->nextSeq + slot->window.count + 1) & 0xFFFFFF; }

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

// A host's actions and cursors before its game is made: they ride with its announcements
// (while it has yet to prove its address, and until its announcement comes again), and it
// repeats the actions once it has its game. Stepped over without a line: no fault.
bool hostBeforeGame(const Conn *c) { return !c->game && (c->announcing || c->challenged); }

// To every other connection of the game (the sender may have left it already).
void relay(Game *g, Conn *c, CGVNetMessage *m) {
    if (m->type != types().stp && m->type != types().synChk)
        LOG("%s: Broadcast %s", ConnName(c).text, typeName(m));
    queueToGame(g, m, c);
}

void handleAction(CGVNetServer *s, Conn *c, CGVNetMessage *m) {
    if (hostBeforeGame(c)) return;
    if (!c->game) {
        // A player that has left repeats its drop until it hears that the server has it.
        if (m->type == types().drop) return acknowledge(c, m);
        THROW(EX_NET_PEER, "Illegal message %s before joining a game", typeName(m));
    }
    if (c->c.slot >= CGV_NET_SLOTS) THROW(EX_NET_PEER, "Illegal message %s for unsynced player", typeName(m));
    Game *g = c->game;
    uint32_t slotIndex = m->slot;
    bool fromHost = c->c.slot == 0;
    if (m->type == types().drop) {
        // A drop of a slot that is not the sender's own: acknowledged, and refused unless it
        // is the host dropping a player connected directly to it.
        acknowledge(c, m);
        if (slotIndex >= CGV_NET_SLOTS) THROW(EX_SYNTAX, "Bad dropped player id %i", int(slotIndex));
        // A copy of the host's drop of a player connected to it directly, relayed already (a
        // drop of the slot's next player comes further on): relayed again, it would set the
        // slot's sequence back.
        uint32_t last = g->slots[slotIndex].hostDrop;
        uint32_t ahead = (reinterpret_cast<NetDrop *>(m->payload)->nextSeqNo - last) & 0xFFFFFF;
        if (fromHost && slotIndex != 0 && last && (ahead == 0 || ahead >= 0x800000)) return;
        Conn *holder = g->slots[slotIndex].conn;
        if (!holder && !fromHost) THROW(EX_NET_PEER, "Request to drop p2p player must come from the host");
        if (holder && holder != c) THROW(EX_NET_PEER, "Host or server player can only be dropped by themselves");
    }
    // A player speaks for its own slot; the host also for the players connected directly
    // to it, never for one the server relays. The host's copy of an action of a player
    // connected to it who held the slot before the player the server relays now stands
    // behind the slot's sequence: relayed already, and passed over.
    if (slotIndex != c->c.slot && (!fromHost || slotIndex >= CGV_NET_SLOTS || g->slots[slotIndex].conn)) {
        if (fromHost && slotIndex < CGV_NET_SLOTS && ((m->seq - g->slots[slotIndex].nextSeq) & 0xFFFFFF) >= 0x800000)
            return acknowledge(c, m);
        THROW(EX_NET_PEER, "Illegal message %s from player %u from connection %u", typeName(m), slotIndex,
              unsigned(c->c.slot));
    }
    CGVNetServerSlot &slot = g->slots[slotIndex];
    if (m->type == types().drop) {
        auto *d = reinterpret_cast<NetDrop *>(m->payload);
        if (slotIndex != c->c.slot) {
            // A player connected directly to the host: relayed as it is, and the slot's
            // sequence goes on where the host says.
            slot.nextSeq = d->nextSeqNo & 0xFFFFFF;
            slot.hostDrop = slot.nextSeq | 0x1000000;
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
        c->played = 1;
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
    if (hostBeforeGame(c)) return;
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
        if (c->proven || c->proofWords >= CGV_NET_SERVER_PROOF_WORDS) continue;
        c->proofWords++;
        if (proofGood(s, &c->c.address, words[k])) {
            c->proven = 1;
            c->announcing = !c->game;
        }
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
        if (!hostBeforeGame(c))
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
                // Behind other records the answer counts against the sender's allowance.
                s->sendingTo = c;
                TRY
                    cgvNetServerHandleGetList(s, &c->c.address, in);
                CATCH(EX_ANY)
                    s->sendingTo = nullptr;
                    RETHROW();
                END_TRY
                s->sendingTo = nullptr;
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


// Whether a datagram from an address without a connection may open one: it holds an
// announcement, a join request or a list request, or acknowledges the challenge to an
// announcement of the address among the first CGV_NET_SERVER_PROOF_WORDS words (a host's
// proof, whose repeated announcement comes next). Only the records' bytes are looked at,
// without allocating: the records before such a message are stepped over by their sizes
// (keep-alive bytes too), and a datagram that ends first, or holds a record the server does
// not know or one cut short, opens nothing. A record whose size the message tables do not
// keep goes the full way, as every datagram of a known peer.
bool opensConnection(const CGVNetServer *s, const CGVNetAddress *from, const uint8_t *b, size_t n) {
    size_t at = 0;
    uint32_t looked = 0;
    while (at < n) {
        uint32_t len = b[at++];
        if (len == 0) continue;
        if (len > n - at) return false;
        const auto *name = reinterpret_cast<const char *>(b + at);
        at += len;
        if (len == 3 && !std::memcmp(name, "Ack", 3)) {
            if (at >= n) return false;
            size_t words = b[at++];
            if (words * 4 > n - at) return false;
            for (size_t k = 0; k < words && looked < CGV_NET_SERVER_PROOF_WORDS; k++, looked++)
                if (proofGood(s, from, cgvIOGet32(b + at + 4 * k))) return true;
            at += words * 4;
            continue;
        }
        if (len == 3 && !std::memcmp(name, "Cur", 3)) {
            at += CGV_NET_CURSOR_BYTES;
            continue;
        }
        if (len == 7 && !std::memcmp(name, GET_LIST + 1, 7)) return true;
        char z[256];
        std::memcpy(z, name, len);
        z[len] = 0;
        const KivDeclaration *type = cgvNetMessageType(z);
        if (!type) return false;
        uint32_t size = cgvNetMessageTypeWireSize(type);
        if (size == 0) return true;
        if (size < 1 + len || size - 1 - len > n - at) return false;
        if (type == types().announce || type == types().join) return true;
        at += size - 1 - len;
    }
    return false;
}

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
    if (!c) {
        // Nothing else of a peer the server does not know is of use: dropped unread.
        if (!opensConnection(s, from, bytes, length)) {
            s->strangers++;
            return;
        }
        c = cgvNetServerConnNew(s, from);
    }
    c->c.lastHeard = s->passes;
    c->heardTick = s->tick;
    if (!c->proven) {
        uint64_t a = uint64_t(c->allowance) + length;
        c->allowance = uint32_t(a < CGV_NET_SERVER_ALLOWANCE_MAX ? a : uint64_t(CGV_NET_SERVER_ALLOWANCE_MAX));
        if (c->datagrams < CGV_NET_SERVER_ALLOWANCE_DATAGRAMS) c->datagrams++;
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

}  // namespace

// ---------------------------------------------------------------- reading

namespace cgvnetserver {

// One batch of the datagrams waiting at the socket, read and handled: how many were read
// (CGV_NET_SERVER_BATCH: there may be more). The share of its processor time that the
// strangers' datagrams dropped unread took is counted apart.
int64_t receiveBatch(CGVNetServer *s) {
    CGVNetTransport *inner = &s->socket;
    double start = s->processorSeconds();
    uint64_t strangers = s->strangers;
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
    if (n > 0 && s->strangers != strangers)
        s->discardSeconds += (s->processorSeconds() - start) * double(s->strangers - strangers) / double(n);
    return n;
}

// The datagrams waiting at the socket, a batch at a time; a bounded number per pass, so that
// a flood cannot keep the pass from sending. Past CGV_NET_SERVER_RECEIVE_BUDGET (once it
// has read more than a busy pass brings) the pass goes on to send: an overloaded server
// keeps answering (acknowledgements stop the peers' repeats), and what it cannot read waits
// or is dropped by the system, rather than every pass growing longer than the last. A pass
// of a server that is falling behind (its socket lost datagrams since the last pass, or
// no read since then found it empty) sheds load instead: it reads on until
// CGV_NET_SERVER_SHED_BUDGET and takes what costs little and saves much (acknowledgements,
// which stop the server's own repeats, and repeated actions, acknowledged again), but leaves
// new actions unacknowledged for their senders to repeat, so that its socket loses fewer of
// the acknowledgements of its peers.
void receiveAll(CGVNetServer *s) {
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
        drained = receiveBatch(s) < CGV_NET_SERVER_BATCH;
    }
    s->shedding = 0;
    if (drained) s->emptied = 1;
    else {
        s->backlogPasses++;
        s->strained = 1;
    }
}

}  // namespace cgvnetserver

void cgvNetServerWait(CGVNetServer *s, double seconds) {
    CGVNetTransport *inner = &s->socket;
    double cpu = s->processorSeconds();
    double end = steadySeconds() + seconds;
    for (;;) {
        bool more = true;
        int64_t read = 0;
        while (more && steadySeconds() < end) {
            int64_t n = receiveBatch(s);
            read += n > 0 ? n : 0;
            more = n == CGV_NET_SERVER_BATCH;
        }
        if (!more) s->emptied = 1;
        flushOut(s);
        double left = end - steadySeconds();
        if (left <= 0) break;
        // What arrives within a slice is read in one go, so that a flood costs a read a slice
        // rather than one a datagram; a quiet socket is waited on until something comes.
        double slice = double(CGV_NET_SERVER_WAIT_SLICE) * 1e-6;
        if (read > 0 || !inner->await)
            std::this_thread::sleep_for(std::chrono::duration<double>(left < slice ? left : slice));
        else
            inner->await(inner, left);
    }
    s->waitSeconds += s->processorSeconds() - cpu;
}

void cgvNetServerDatagram(CGVNetServer *s, const CGVNetAddress *from, const uint8_t *bytes, size_t length) {
    handleDatagram(s, from, bytes, length);
    flushOut(s);
}
