#pragma once
// What the files of the lobby and relay server share: src/CGVNetServer.cpp holds the
// connections and games, the log, the rate windows and proofs, the maintenance and the
// program's loop; src/CGVNetServerDelivery.cpp sending (the server's transport, the send lists,
// resends and the send step); src/CGVNetServerRelay.cpp reading datagrams and relaying the
// games' actions, acknowledgements and cursors; src/CGVNetServerLobby.cpp the game list, the
// announcements and the joins through the server.
#include <cstdint>
#include <cstdio>

#include "Vorn/src/Memory.h"
#include "src/CGVNetServer.h"

namespace cgvnetserver {

using Conn = CGVNetServerConn;
using Game = CGVNetServerGame;

// ---------------------------------------------------------------- names and log

#define LOG(...) lfprintln(__func__, VORN_SRC, __LINE__, stdout, __VA_ARGS__)

struct ConnName {
    char text[24];
    explicit ConnName(const Conn *c) { cgvNetAddressText(&c->c.address, text); }
    explicit ConnName(const CGVNetAddress *a) { cgvNetAddressText(a, text); }
};

struct GameName {
    char text[48];
    explicit GameName(uint32_t word) { cgvNetServerGameName(word, text, sizeof text); }
};

// The record name of a message type without "struct ".
const char *typeName(const KivDeclaration *t);
const char *typeName(const CGVNetMessage *m);
// The server's clock: the pacing of a program without a window and the budgets of a pass.
double steadySeconds();
// The processor time this thread has spent.
double threadSeconds();
const KivDeclaration *declaration(const char *name);

// The records the server tells apart, looked up once: a message's type is compared by its
// declaration's address.
struct Types {
    const KivDeclaration *drop, *stp, *synChk, *latencyChange, *announce, *announceOK, *passcodeChange, *join,
        *joinErr, *synN, *synP, *synG, *upm, *kick;
};
const Types &types();

// ---------------------------------------------------------------- keys

const void *numberKey(uint64_t n);
uint64_t addressKey(const CGVNetAddress *a);

template <typename F> void eachEntry(LHMap *map, F f) {
    LHMapEntry *e = map->first;
    while (e) {
        LHMapEntry *next = e->next;
        f(e->value.p);
        e = next;
    }
}

// ---------------------------------------------------------------- sending

// The server's transport: what goes out is counted, held back from an address that has not
// proved itself, and batched; everything else passes on to the socket's.
int64_t countingSend(CGVNetTransport *t, const CGVNetAddress *to, const void *data, size_t length, int *error);
int64_t innerReceive(CGVNetTransport *t, CGVNetAddress *from, uint8_t *buffer);
int64_t innerReceiveUpTo(CGVNetTransport *t, CGVNetAddress *from, uint8_t *buffer, size_t capacity);
void innerClose(CGVNetTransport *t);
// Sends the batch under way.
void flushOut(CGVNetServer *s);
// One message alone in one datagram to a connection, sent at once and kept nowhere.
void sendOnce(CGVNetServer *s, CGVNetServerConn *c, const CGVNetMessage *m);
CGVNetMessage *serverMessage(CGVNetServer *s, const char *record, uint8_t frameDelta);
// Queues a message that may not have a reference yet (one that no list took is freed by
// the caller), to go out in the first pass from due on; the connection is sent to at the
// end of this pass.
void queueAt(Conn *c, CGVNetMessage *m, uint64_t due);
void queueTo(Conn *c, CGVNetMessage *m);
void clearSends(Conn *c);
void freeIfUnqueued(CGVNetMessage *m);
void acknowledge(Conn *c, const CGVNetMessage *m);
// A connection acknowledged something: its silence ends.
void progressed(Conn *c);

void windowClear(CGVNetServerSlot *slot);
// Where a slot's sequence goes on after a drop: past everything it may have sent.
uint32_t dropNext(const CGVNetServerSlot *slot);

// ---------------------------------------------------------------- connections and games

Conn *cgvNetServerConnNew(CGVNetServer *s, const CGVNetAddress *from);
void cgvNetServerGameDelIfEmpty(CGVNetServer *s, Game *g);
void cgvNetServerGameRemoveConn(CGVNetServer *s, Conn *c, bool deleteIfEmpty);
// Queues a message to every connection of the game but one.
void queueToGame(Game *g, CGVNetMessage *m, const Conn *except);
// The drop of a slot as the server makes it: the slot continues after everything it may
// have sent.
CGVNetMessage *slotDrop(CGVNetServerSlot *slot, uint32_t slotIndex, uint32_t reason);
// The drop of the slot the host gave a joiner that has none at the server yet (base: where
// the host starts the slot's sequence).
CGVNetMessage *joinerDrop(Game *g, uint32_t slotIndex, uint32_t base, uint32_t reason);
// The connection leaves its game (the others get a drop for its slot) and starts afresh.
void cgvNetServerConnDrop(CGVNetServer *s, Conn *c, uint32_t reason);

// ---------------------------------------------------------------- the log of peers' faults

// Whether a line about a fault of this source may be printed: a few per source and some in
// all per rate window; the rest is counted and summed up when the window turns.
bool logFor(CGVNetServer *s, const CGVNetAddress *from);

#define PEER_LOG(s, from, ...) \
    do {                       \
        if (logFor(s, from)) LOG(__VA_ARGS__); \
    } while (0)

// ---------------------------------------------------------------- rate windows and proofs

void windowTurn(CGVNetServer *s);
// A refusal of a join or announcement (see src/CGVNetServerDelivery.cpp).
void cgvNetServerSendJoinErr(CGVNetServer *s, Conn *c, uint32_t joinerID, uint8_t frameDelta, uint32_t result);
// The cookie of an address in this period or the one before.
bool cookieGood(const CGVNetServer *s, const CGVNetAddress *from, uint32_t cookie);
// The message word with which an address proves itself by acknowledging it.
uint32_t proofSeq(const CGVNetServer *s, const CGVNetAddress *from, uint64_t period);
// Whether an acknowledged word is that proof (of this period or the one before).
bool proofGood(const CGVNetServer *s, const CGVNetAddress *from, uint32_t word);
// Counts one use of a key against its limit; false when the limit (or the table) is full.
bool rateTake(LHMap *counts, uint64_t key, uint32_t limit);

// ---------------------------------------------------------------- reading

// The datagrams waiting at the socket, within the pass's budget (see src/CGVNetServerRelay.cpp).
void receiveAll(CGVNetServer *s);

// ---------------------------------------------------------------- the lobby side

// A game that goes leaves the count of the games announced from its address.
void uncountGame(CGVNetServer *s, const Game *g);

extern const uint8_t GET_LIST[8];
void cgvNetServerHandleGetList(CGVNetServer *s, const CGVNetAddress *from, InputStream *in);
void cgvNetServerHandleAnnounce(CGVNetServer *s, Conn *c, CGVNetMessage *m);
void cgvNetServerHandlePasscodeChange(CGVNetServer *, Conn *c, CGVNetMessage *m);
void cgvNetServerHandleJoin(CGVNetServer *s, Conn *c, CGVNetMessage *m);
void cgvNetServerHandleSynGeneric(CGVNetServer *s, Conn *c, CGVNetMessage *m, uint32_t joinerID, uint32_t index,
                                  uint32_t count);
void cgvNetServerHandleUPM(CGVNetServer *s, Conn *c, CGVNetMessage *m);
void cgvNetServerHandleJoinErr(CGVNetServer *s, Conn *c, CGVNetMessage *m);
void cgvNetServerHandleKick(CGVNetServer *s, Conn *c, CGVNetMessage *m);

}  // namespace cgvnetserver
