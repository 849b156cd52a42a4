#include "src/CGVNetServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/CGVId.h"
#include "src/CGVNetServerKit.h"

static const char VORN_SRC[] = "src/CGVNetServer";

using namespace cgvnetserver;

namespace cgvnetserver {

// ---------------------------------------------------------------- the game list

extern const uint8_t GET_LIST[8] = {7, 'G', 'e', 't', 'L', 'i', 's', 't'};

void cgvNetServerHandleGetList(CGVNetServer *s, const CGVNetAddress *from, InputStream *in) {
    // A request without its cookie (the first, 8-byte form) cannot prove its address: the
    // challenge would be longer than it, so nothing is sent.
    if (in->remaining < 4) return;
    uint32_t cookie = cgvIOReadU(in);
    // A request that does not prove its address gets the challenge and leaves nothing
    // behind: forged sources, however many, take no place in the counts of real ones.
    if (!cookieGood(s, from, cookie)) {
        uint32_t expected = cgvNetServerCookie(s, from, s->passes / CGV_NET_SERVER_COOKIE_PERIOD);
        uint8_t challenge[11] = {6, 'C', 'o', 'o', 'k', 'i', 'e'};
        for (int i = 0; i < 4; i++) challenge[7 + i] = uint8_t(expected >> (8 * i));
        int error = 0;
        s->transport.send(&s->transport, from, challenge, sizeof challenge, &error);
        return;
    }
    windowTurn(s);
    if (!rateTake(&s->listCounts, addressKey(from), CGV_NET_SERVER_LIST_RATE)) return;
    size_t size = 8 + 4 * size_t(s->games.count);
    if (size > 64000) THROW(EX_IO, "Game list is too large: %zu", size);
    auto *reply = static_cast<uint8_t *>(OMALLOC(size));
    if (!reply) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, reply, [](void *p) { OFREE(p); });
        std::memcpy(reply, "\x05Games", 6);
        reply[6] = uint8_t(s->games.count);
        reply[7] = uint8_t(s->games.count >> 8);
        size_t at = 8;
        eachEntry(&s->games, [&](void *p) {
            uint32_t w = static_cast<Game *>(p)->word;
            for (int i = 0; i < 4; i++) reply[at++] = uint8_t(w >> (8 * i));
        });
        int error = 0;
        int64_t r = s->transport.send(&s->transport, from, reply, size, &error);
        if (r != int64_t(size)) THROW(EX_IO, "Transmission failed with %i != %zu: 0x%X", int(r), size, unsigned(error));
    END_TRY_NO_CATCH
}

// ---------------------------------------------------------------- announcements

// Whether the server takes new games (game) or joins: it is not overloaded (see CGVNetServer).
// New games wait first, so that the games it has taken fill.
bool admitting(const CGVNetServer *s, bool game) {
    uint32_t busy = game ? CGV_NET_SERVER_ADMIT_GAMES_BUSY : CGV_NET_SERVER_ADMIT_BUSY;
    return s->busy < busy && s->full < CGV_NET_SERVER_ADMIT_FULL;
}

// Identifier 0 is never given: a game word of 0 (or of the passcode bit alone) means no game
// to a host, which would take its listed game for unannounced, and to a lobby client.
bool idFree(CGVNetServer *s, uint32_t id) { return id != 0 && !lhMapContains(&s->games, numberKey(id)); }

// A free identifier for the two characters, or 0xFFFFFFFF. The columns, then the number,
// are walked in order a bounded number of times, then random places are tried.
uint32_t allocateId(CGVNetServer *s, uint32_t first, uint32_t second) {
    uint32_t a = uint32_t(rand() >> 16) % 13, d = uint32_t(rand() >> 16) % 8, n = 0;
    auto id = [&]() { return first | a << 5 | second << 9 | d << 14 | n << 17; };
    uint32_t tests = 0;
    if (idFree(s, id())) return id();
    for (uint32_t k = 0; k < 16384 && tests < CGV_NET_SERVER_ID_WALK; k++) {
        for (uint32_t j = 0; j < 8 && tests < CGV_NET_SERVER_ID_WALK; j++) {
            for (uint32_t i = 0; i < 13 && tests < CGV_NET_SERVER_ID_WALK; i++) {
                a = (a + 1) % 13;
                tests++;
                if (idFree(s, id())) return id();
            }
            d = (d + 1) % 8;
            tests++;
            if (idFree(s, id())) return id();
        }
        n = (n + 1) % 16384;
        tests++;
        if (idFree(s, id())) return id();
    }
    for (uint32_t i = 0; i < CGV_NET_SERVER_ID_RANDOM; i++) {
        a = uint32_t(rand() >> 4) % 13;
        d = uint32_t(rand() >> 4) % 8;
        n = uint32_t(rand() >> 4) % 16384;
        if (idFree(s, id())) return id();
    }
    return 0xFFFFFFFFu;
}

// The answer to an accepted announcement, repeated until the host acknowledges it.
void queueAnnounceOK(CGVNetServer *s, Conn *c, Game *g) {
    CGVNetMessage *ok = serverMessage(s, "struct NetAnnounceOK", 0);
    auto *o = reinterpret_cast<NetAnnounceOK *>(ok->payload);
    o->randomID = g->randomID;
    o->gameID = g->word;
    queueTo(c, ok);
}

// The challenge to an announcer that has not proved its address: a NetAnnounceOK whose
// sequence number is the cookie of the address and which answers no announcement of the
// host's (its randomID is the announcement's inverted, its gameID 0), so that a host leaves
// it alone and acknowledges it, as it does every record. Sent once, alone and shorter than
// the announcement, and kept nowhere: the host's repeat of its announcement finds its
// address proved.
void sendAnnounceChallenge(CGVNetServer *s, Conn *c, const NetAnnounce *a) {
    CGVNetMessage *m = serverMessage(s, "struct NetAnnounceOK", 0);
    m->seq = proofSeq(s, &c->c.address, s->passes / CGV_NET_SERVER_COOKIE_PERIOD);
    auto *o = reinterpret_cast<NetAnnounceOK *>(m->payload);
    o->randomID = ~a->randomID;
    o->gameID = 0;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, m, [](void *p) { OFREE(p); });
        sendOnce(s, c, m);
    END_TRY_NO_CATCH
}

// The games announced from an IPv4 address (any port): one address cannot hold the list,
// however many ports or hosts it has.
const void *addressGamesKey(uint32_t host) { return numberKey(uint64_t(host) + 1); }

uint32_t addressGames(CGVNetServer *s, uint32_t host) {
    LHMapEntry *e = lhMapGetEntry(&s->addressGames, addressGamesKey(host));
    return e ? uint32_t(e->value.u) : 0;
}

void uncountGame(CGVNetServer *s, const Game *g) {
    LHMapEntry *e = lhMapGetEntry(&s->addressGames, addressGamesKey(g->hostAddress));
    if (!e) return;
    if (e->value.u > 1) e->value.u--;
    else lhMapRemove(&s->addressGames, addressGamesKey(g->hostAddress));
}

}  // namespace cgvnetserver

CGVNetServerGame *cgvNetServerGameNew(CGVNetServer *s, CGVNetServerConn *host, uint32_t word, CGVNetMessage *m) {
    const auto *a = reinterpret_cast<const NetAnnounce *>(m->payload);
    auto *g = static_cast<Game *>(OMALLOC(sizeof(Game)));
    if (!g) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    std::memset(g, 0, sizeof *g);
    g->word = word;
    g->randomID = a->randomID;
    g->announceWord = cgvNetMessageWord(m);
    g->resendDelay = a->initialResendDelay;
    g->hostAddress = cgvNetAddressHost(&host->c.address);
    lhMapInit(&g->conns, 3, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    for (CGVNetServerSlot &slot : g->slots) aListInit(&slot.window, 8);
    lhMapPut(&s->games, numberKey(word & 0x7FFFFFFFu), value64P(g));
    lhMapPut(&s->addressGames, addressGamesKey(g->hostAddress),
             value64I(int64_t(addressGames(s, g->hostAddress)) + 1));
    lhMapPut(&g->conns, numberKey(0), value64P(host));
    g->slots[0].conn = host;
    g->slots[0].nextSeq = a->initialHostSeqNo & 0xFFFFFF;
    host->c.slot = 0;
    host->key = 0;
    host->game = g;
    return g;
}

namespace cgvnetserver {

void cgvNetServerHandleAnnounce(CGVNetServer *s, Conn *c, CGVNetMessage *m) {
    auto *a = reinterpret_cast<NetAnnounce *>(m->payload);
    if (a->netVersion < 32 || a->netVersion > 47) {
        PEER_LOG(s, &c->c.address, "%s: Rejecting announcement with incompatible version %u", ConnName(c).text,
                 unsigned(a->netVersion));
        cgvNetServerSendJoinErr(s, c, a->randomID, 0, CGV_NET_RESULT_INCOMPATIBLE);
        return;
    }
    uint32_t c0 = a->userCharacters[0], c1 = a->userCharacters[1];
    if (c0 < 'A' || c0 > 'Z' || c1 < 'A' || c1 > 'Z')
        THROW(EX_SYNTAX, "Ignoring announcement with bad user character tuple (%u, %u)", c0, c1);
    if (c->game && c->game->randomID == a->randomID && c->c.slot == 0) {
        acknowledge(c, m);
        PEER_LOG(s, &c->c.address, "%s: Duplicate game announcement", ConnName(c).text);
        Game *g = c->game;
        // A newer announcement of the same game (the host lost the server and came back),
        // not a repeat or a late copy: its actions start afresh at its next one, and it
        // needs its answer again.
        uint32_t newer = (m->seq - (g->announceWord & 0xFFFFFF)) & 0xFFFFFF;
        if (newer != 0 && newer < 0x800000) {
            g->announceWord = cgvNetMessageWord(m);
            g->slots[0].nextSeq = a->initialHostSeqNo & 0xFFFFFF;
            windowClear(&g->slots[0]);
            if (!cgvNetConnectionHolds(&c->c, types().announceOK)) queueAnnounceOK(s, c, g);
        }
        return;
    }
    // A game is made only for an address that receives there: forged announcements, however
    // many, list nothing and leave nothing behind.
    if (!c->proven) {
        sendAnnounceChallenge(s, c, a);
        c->challenged = 1;
        return;
    }
    // Not acknowledged while overloaded: the host asks again, and gets in once there is room.
    if (!admitting(s, true)) {
        s->refused++;
        PEER_LOG(s, &c->c.address, "%s: Refusing a new game while overloaded", ConnName(c).text);
        return;
    }
    // Past half its limit the server takes new games at the pace of its admissions too, as a
    // game's first player: the players of a game come after it, and hosts that waited must
    // not all come in at once when the load dips.
    bool counted = s->busy >= CGV_NET_SERVER_ADMIT_GAMES_BUSY / 2;
    if (counted && s->admissions < CGV_NET_SERVER_ADMIT_BURST / 2) return;
    // Not acknowledged when refused: the host asks again, and gets in once there is room.
    if (s->games.count >= CGV_NET_SERVER_MAX_GAMES)
        THROW(EX_IO, "%s: No room for another game (%u games)", ConnName(c).text, s->games.count);
    uint32_t host = cgvNetAddressHost(&c->c.address);
    if (addressGames(s, host) >= CGV_NET_SERVER_ADDRESS_GAMES) {
        PEER_LOG(s, &c->c.address, "%s: Refusing a new game: %u games from this address", ConnName(c).text,
                 addressGames(s, host));
        cgvNetServerSendJoinErr(s, c, a->randomID, 0, CGV_NET_RESULT_INVALID);
        return;
    }
    windowTurn(s);
    // Per address, not per machine: many hosts may share one public address.
    if (!rateTake(&s->announceCounts, addressKey(&c->c.address), CGV_NET_SERVER_ANNOUNCE_RATE))
        THROW(EX_NET_PEER, "%s: Too many announcements", ConnName(c).text);
    uint32_t id = allocateId(s, c0 - 'A', c1 - 'A');
    if (id == 0xFFFFFFFFu)
        THROW(EX_IO, "Server failed to allocate Game ID for user character tuple (%c, %c)", char(c0), char(c1));
    uint32_t word = id | uint32_t(a->hasPasscode ? 1 : 0) << 31;
    // Always printed: the admission bounds the new games, and a host's own lines about the
    // repeats it was kept waiting must not leave out the line of its game.
    LOG("%s: New game announcement: %s", ConnName(c).text, GameName(word).text);
    cgvNetServerConnDrop(s, c, CGV_NET_DROP_REASON_LEAVING);
    c->c.lastHeard = s->passes;
    acknowledge(c, m);

    if (counted) s->admissions--;
    Game *g = cgvNetServerGameNew(s, c, word, m);
    queueAnnounceOK(s, c, g);
    c->c.mode = 3;
}

void cgvNetServerHandlePasscodeChange(CGVNetServer *, Conn *c, CGVNetMessage *m) {
    if (!c->game || c->c.slot != 0) THROW(EX_NET_PEER, "Only host can send NetPasswordChange");
    // Acknowledged, and so is every copy: the host would repeat it for as long as its game lasts.
    acknowledge(c, m);
    auto *p = reinterpret_cast<NetPasscodeChange *>(m->payload);
    Game *g = c->game;
    if (p->randomID != g->randomID) return;
    if (((m->seq - g->passcodeSeq) & 0xFFFFFF) >= 4096) return;
    g->passcodeSeq = m->seq;
    g->word = (g->word & 0x7FFFFFFF) | uint32_t(p->hasPasscode ? 1 : 0) << 31;
}

// ---------------------------------------------------------------- joining

uint32_t nextJoinerKey(CGVNetServer *s) {
    s->joinerCounter = s->joinerCounter >= 4294967294u ? s->joinerCounter + 3 : s->joinerCounter + 1;
    return s->joinerCounter;
}

Conn *hostOf(Game *g) { return g->slots[0].conn; }

// The challenge to a joiner that has not proved its address: a NetJoinErr without a result
// that carries the address's cookie, sent alone and shorter than the request.
void sendChallenge(CGVNetServer *s, Conn *c) {
    CGVNetMessage *m = serverMessage(s, "struct NetJoinErr", CGV_NET_SERVER_NO_SLOT);
    auto *e = reinterpret_cast<NetJoinErr *>(m->payload);
    e->joinerID = cgvNetServerCookie(s, &c->c.address, s->passes / CGV_NET_SERVER_COOKIE_PERIOD);
    e->resultCode = CGV_NET_RESULT_NONE;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, m, [](void *p) { OFREE(p); });
        sendOnce(s, c, m);
    END_TRY_NO_CATCH
}

void cgvNetServerHandleJoin(CGVNetServer *s, Conn *c, CGVNetMessage *m) {
    auto *j = reinterpret_cast<NetJoin *>(m->payload);
    // The host's answer is its whole game state: it goes only to an address that has shown
    // that it receives there, by sending back its cookie as its joinerID (so that a refusal
    // may also go with its acknowledgement, longer than the request).
    bool proven = c->proven || cookieGood(s, &c->c.address, j->joinerID);
    if (proven) c->proven = 1;
    LHMapEntry *e = lhMapGetEntry(&s->games, numberKey(j->gameID & 0x7FFFFFFF));
    // A join that would go to the host while the server is overloaded, or while this pass's
    // admissions are used up, waits, unacknowledged: the joiner asks again shortly. The first
    // player of a game waits while half of them are used up: games that have players fill
    // first, so that the players a busy server takes play with each other rather than alone
    // with their hosts.
    Game *wanted = e ? static_cast<Game *>(e->value.p) : nullptr;
    if (wanted && proven && c->game != wanted && hostOf(wanted)) {
        Game *g = wanted;
        if (!admitting(s, false)) {
            s->refused++;
            PEER_LOG(s, &c->c.address, "%s: Refusing a join while overloaded: %s", ConnName(c).text,
                     GameName(g->word).text);
            return;
        }
        uint32_t need = g->conns.count > 1 ? 1 : CGV_NET_SERVER_ADMIT_BURST / 2;
        if (s->admissions < need) return;
    }
    if (proven) acknowledge(c, m);
    if (!e) {
        cgvNetServerSendJoinErr(s, c, j->joinerID, CGV_NET_SERVER_NO_SLOT, CGV_NET_RESULT_GAME_DOES_NOT_EXIST);
        return;
    }
    auto *g = static_cast<Game *>(e->value.p);
    if (c->game == g) {
        if (c->c.slot == 0) {
            PEER_LOG(s, &c->c.address, "%s: Invalid join request from host: %s", ConnName(c).text,
                     GameName(g->word).text);
            cgvNetServerSendJoinErr(s, c, j->joinerID, CGV_NET_SERVER_NO_SLOT, CGV_NET_RESULT_CANNOT_JOIN_YOUR_OWN_GAME);
        } else {
            PEER_LOG(s, &c->c.address, "%s: Duplicate join request", ConnName(c).text);
        }
        return;
    }
    Conn *host = hostOf(g);
    if (!host) {
        PEER_LOG(s, &c->c.address, "%s: Join request for game without host: %s", ConnName(c).text,
                 GameName(g->word).text);
        cgvNetServerSendJoinErr(s, c, j->joinerID, CGV_NET_SERVER_NO_SLOT, CGV_NET_RESULT_GAME_HAS_NO_HOST);
        return;
    }
    if (!proven) {
        sendChallenge(s, c);
        return;
    }
    s->admissions--;
    PEER_LOG(s, &c->c.address, "%s: Join request: %s", ConnName(c).text, GameName(g->word).text);
    cgvNetServerConnDrop(s, c, CGV_NET_DROP_REASON_LEAVING);
    c->c.lastHeard = s->passes;
    acknowledge(c, m);
    // The old game may have gone with the drop, this one not: its host is in it.
    c->key = nextJoinerKey(s);
    lhMapPut(&g->conns, numberKey(c->key), value64P(c));
    c->c.mode = 2;
    c->game = g;
    j->joinerID = c->key;
    // Every joiner's first request carries the same word (sequence 0, no slot): forwarded
    // with it, the host's acknowledgement of one would take the others off the list
    // unsent. Forwarded, it is the server's message with a word of its own.
    m->seq = s->messageCounter++ & 0xFFFFFF;
    m->slot = CGV_NET_SERVER_NO_SLOT;
    queueTo(host, m);
    // Relayed actions the host has not acknowledged yet follow the game state.
    for (uint32_t i = 0; i < host->c.sends.count; i++) {
        auto *q = static_cast<CGVNetMessage *>(host->c.sends.data[i].p);
        if (!q->sync) queueTo(c, q);
    }
}

// The host's joiner, addressed by its key (never the host itself).
Conn *joinerOf(Game *g, uint32_t key) {
    if (key == 0) return nullptr;
    LHMapEntry *e = lhMapGetEntry(&g->conns, numberKey(key));
    return e ? static_cast<Conn *>(e->value.p) : nullptr;
}

void requireHost(Conn *c, const char *what) {
    if (!c->game || c->c.slot != 0) THROW(EX_NET_PEER, "Only host can send %s", what);
}

// The host's game state for a joiner the server no longer has (it went away before the host
// answered): the host has given it a slot, which the others are told is free again. A copy
// of the record that comes again finds the slot's sequence past it.
void joinerGone(CGVNetServer *s, Conn *host, const CGVNetMessage *m, uint32_t slot) {
    Game *g = host->game;
    const auto *n = reinterpret_cast<const NetSynN *>(m->payload);
    const uint8_t *b = n->baseSeqNos + slot * 3;
    uint32_t base = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
    CGVNetServerSlot &sl = g->slots[slot];
    if (sl.conn || ((base - sl.nextSeq) & 0xFFFFFF) >= 0x800000) return;
    PEER_LOG(s, &host->c.address, "%s: The player joining in slot %u is gone", ConnName(host).text, slot);
    CGVNetMessage *d = joinerDrop(g, slot, base, CGV_NET_DROP_REASON_DISCONNECT);
    queueToGame(g, d, nullptr);
    freeIfUnqueued(d);
}

void cgvNetServerHandleSynGeneric(CGVNetServer *s, Conn *c, CGVNetMessage *m, uint32_t joinerID, uint32_t index,
                      uint32_t count) {
    requireHost(c, "NetSyn");
    if (m->frameDelta > 126) THROW(EX_SYNTAX, "NetSyn must be targeted to a joining player");
    acknowledge(c, m);
    Game *g = c->game;
    Conn *target = joinerOf(g, joinerID);
    uint32_t slot = m->frameDelta;
    if (!target && m->type == types().synN) return joinerGone(s, c, m, slot);
    if (!target || bitSetGet(&target->syncMarks, index)) return;
    // A slot that another player holds through the server stays his.
    CGVNetServerSlot &sl = g->slots[slot];
    if ((sl.conn && sl.conn != target) || (target->c.slot != CGV_NET_SERVER_NO_SLOT && target->c.slot != slot))
        THROW(EX_NET_PEER, "NetSyn for slot %u, which is taken", slot);
    bitSetSet(&target->syncMarks, index, true);
    // Seven records a send step, in index order.
    queueAt(target, m, s->passes + uint64_t(index / 7) * (s->sendPeriod + 1));
    if (m->type == types().synN) {
        // Where the host says this slot's sequence goes on: the joiner's first action.
        auto *n = reinterpret_cast<NetSynN *>(m->payload);
        const uint8_t *b = n->baseSeqNos + slot * 3;
        target->joinBase = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
        target->joinSlot = uint8_t(slot);
        target->hasJoinBase = 1;
    }
    if (count == 0 || target->synced || bitSetPopCount(&target->syncMarks, 0, count) != count) return;
    LOG("%s: Syncs sent to joining player", ConnName(target).text);
    target->c.slot = uint8_t(slot);
    sl.conn = target;
    if (target->hasJoinBase) {
        sl.nextSeq = target->joinBase;
        windowClear(&sl);
    }
    target->synced = 1;
}

void cgvNetServerHandleUPM(CGVNetServer *s, Conn *c, CGVNetMessage *m) {
    (void)s;
    requireHost(c, "NetUPM");
    if (m->frameDelta > 126) THROW(EX_SYNTAX, "NetUPM must be targeted to a joining player");
    acknowledge(c, m);
    auto *u = reinterpret_cast<NetUPM *>(m->payload);
    Conn *target = joinerOf(c->game, u->joinerID);
    if (!target) return;
    InputStream in = memoryInputStream(sizeof u->data, u->data);
    while (in.remaining > 0) {
        uint32_t n = cgvIOReadU8(&in);
        if (n == 0) break;
        char name[256];
        inputStreamReadFullyL(&in, __func__, VORN_SRC, __LINE__, n, name);
        name[n] = 0;
        CGVNetMessage *q = cgvNetMessageRead(&in, name);
        uint32_t word = cgvNetMessageWord(q);
        bool held = false;
        for (uint32_t i = 0; i < target->c.sends.count && !held; i++)
            held = cgvNetMessageWord(static_cast<CGVNetMessage *>(target->c.sends.data[i].p)) == word;
        if (held) OFREE(q);
        else queueTo(target, q);
    }
}

void cgvNetServerHandleJoinErr(CGVNetServer *s, Conn *c, CGVNetMessage *m) {
    requireHost(c, "NetJoinErr");
    acknowledge(c, m);
    auto *e = reinterpret_cast<NetJoinErr *>(m->payload);
    Conn *target = joinerOf(c->game, e->joinerID);
    if (!target) return;
    cgvNetServerGameRemoveConn(s, target, true);
    queueTo(target, m);
}

void cgvNetServerHandleKick(CGVNetServer *s, Conn *c, CGVNetMessage *m) {
    requireHost(c, "NetKick");
    auto *k = reinterpret_cast<NetKick *>(m->payload);
    if (k->kickedPlayerID > 126) THROW(EX_SYNTAX, "Bad kicked player id: %i", int(k->kickedPlayerID));
    acknowledge(c, m);
    Game *g = c->game;
    CGVNetServerSlot &slot = g->slots[k->kickedPlayerID];
    Conn *target = slot.conn;
    if (!target) {
        // A player still joining: it has no slot at the server yet.
        Conn *j = joinerOf(g, k->joinerID);
        if (!j || j->c.slot != CGV_NET_SERVER_NO_SLOT || (j->hasJoinBase && j->joinSlot != k->kickedPlayerID)) return;
        LOG("%s: Kicked by the host while joining", ConnName(j).text);
        cgvNetServerGameRemoveConn(s, j, false);
        clearSends(j);
        j->c.mode = 3;  // what is left for it goes out: its game state does not
        if (j->hasJoinBase) {
            // The others, and the joiner itself, whose join the drop of its slot ends.
            CGVNetMessage *d = joinerDrop(g, j->joinSlot, j->joinBase, k->reason);
            queueToGame(g, d, nullptr);
            queueTo(j, d);
            freeIfUnqueued(d);
        }
        return;
    }
    if (target->key != k->joinerID || target == c) return;
    uint32_t next = slot.nextSeq;
    CGVNetMessage *d = slotDrop(&slot, k->kickedPlayerID, k->reason);
    LOG("%s: Kicked by the host (s=%u, n=%u)", ConnName(target).text, next,
        unsigned(reinterpret_cast<NetDrop *>(d->payload)->nextSeqNo));
    queueToGame(g, d, nullptr);
    freeIfUnqueued(d);
    cgvNetServerGameRemoveConn(s, target, true);
}

}  // namespace cgvnetserver
