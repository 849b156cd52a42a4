#pragma once
// The vocabulary of the network session: the results players see, the reasons a player
// leaves, and the session-control records that travel as messages (src/CGVNetMessage).
// Member order and types fix the wire encoding: change neither.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/LHMap.h"

struct CGVNetConnection;
struct CGVNetMessage;

enum : uint32_t {
    CGV_NET_VERSION = 33,        // network code version
    CGV_NET_SLOTS = 127,         // player slots 0 to 126; 127 is no player
    CGV_NET_DATAGRAM = 508,      // bytes in one datagram
    CGV_NET_SYNC_CHUNK = 490,    // bytes of game state in one NetSynG
    // Resends under loss. A transmit round that resends something counts as unanswered
    // until the peer acknowledges a message; from the second unanswered one in a row the
    // connection's next resends wait 2^k times (resendDelay + 1) rounds, k growing by one
    // with each further unanswered round up to CGV_NET_BACKOFF_MAX, so the wait between
    // resends doubles while the peer is silent. An acknowledgement lifts the
    // hold. One round resends at most CGV_NET_RESEND_BYTES of message records; what is due
    // beyond them waits for the next round. First sends are never held.
    CGV_NET_BACKOFF_MAX = 3,
    CGV_NET_RESEND_BYTES = 4 * CGV_NET_DATAGRAM,
};

// ---------------------------------------------------------------- results

struct KivValue_CGVNetResult {
    KivEnumValue head;
    const char *text;  // the sentence shown to the player
};

// The outcome of announcing or joining a game.
KIV() enum CGVNetResult {
    CGV_NET_RESULT_NONE = 0 KIV_COLS("No result"),
    CGV_NET_RESULT_OK = 1 KIV_COLS("OK"),
    CGV_NET_RESULT_INVALID = 2 KIV_COLS("The server or host sent an invalid response"),
    CGV_NET_RESULT_INCOMPATIBLE = 3 KIV_COLS("The server or host is running an incompatible version"),
    CGV_NET_RESULT_GAME_DOES_NOT_EXIST = 4 KIV_COLS("A game with that name does not exist"),
    CGV_NET_RESULT_CANNOT_JOIN_YOUR_OWN_GAME = 5 KIV_COLS("Cannot join a game where you are the host"),
    CGV_NET_RESULT_GAME_HAS_NO_HOST = 6 KIV_COLS("The host has disconnected from the game"),
    CGV_NET_RESULT_WRONG_PASSCODE = 7 KIV_COLS("The passcode you provided is incorrect"),
    CGV_NET_RESULT_BANNED = 8 KIV_COLS("You have been banned by the server or host"),
};
KIV_DECLARE_ENUM_COLUMNS(CGVNetResult);

// ---------------------------------------------------------------- session records
// Records with `sync` are session control; records with `netAction` are game actions that
// run on every peer at their frame. The handlers belong to the session (src/CGVNet).

KIV(sync) struct NetAnnounce {
    uint16_t netVersion;
    uint32_t randomID;
    uint32_t initialHostSeqNo;
    uint8_t initialResendDelay;
    uint8_t userCharacters[2];
    bool hasPasscode;
};

KIV(sync) struct NetPasscodeChange {
    uint32_t randomID;
    bool hasPasscode;
};

struct NetAnnounceOK;
void netAnnounceOK(CGVNetConnection *connection, NetAnnounceOK *record);
KIV(sync(netAnnounceOK)) struct NetAnnounceOK {
    uint32_t randomID;
    uint32_t gameID;
};

struct NetJoin;
void netJoin(CGVNetConnection *connection, NetJoin *record);
KIV(sync(netJoin)) struct NetJoin {
    uint32_t joinerID;
    uint32_t gameID;
    uint32_t passcode;
};

struct NetJoinErr;
void netJoinErr(CGVNetConnection *connection, NetJoinErr *record);
KIV(sync(netJoinErr)) struct NetJoinErr {
    uint32_t joinerID;
    uint8_t resultCode;  // a CGVNetResult
};

// Opaque byte records without handlers.
KIV(sync) struct NetAuxS4 {
    uint8_t aux[4];
};
KIV(netAction) struct NetAux4 {
    uint8_t aux[4];
};
KIV(sync) struct NetAuxS8 {
    uint8_t aux[8];
};
KIV(netAction) struct NetAux8 {
    uint8_t aux[8];
};
KIV(sync) struct NetAuxS16 {
    uint8_t aux[16];
};
KIV(netAction) struct NetAux16 {
    uint8_t aux[16];
};
KIV(sync) struct NetAuxS32 {
    uint8_t aux[32];
};
KIV(netAction) struct NetAux32 {
    uint8_t aux[32];
};
KIV(sync) struct NetAuxS64 {
    uint8_t aux[64];
};
KIV(netAction) struct NetAux64 {
    uint8_t aux[64];
};
KIV(sync) struct NetAuxS128 {
    uint8_t aux[128];
};
KIV(netAction) struct NetAux128 {
    uint8_t aux[128];
};

struct NetAddGuest;
void netAddGuest(void *world, NetAddGuest *record);
KIV(netAction(netAddGuest)) struct NetAddGuest {
    uint8_t newPlayerID;
    uint64_t baseTime;
};

// ---------------------------------------------------------------- drop reasons

struct KivValue_CGVNetDropReason {
    KivEnumValue head;
    const char *text;       // the sentence shown to the player who was dropped
    const char *otherText;  // the phrase about that player shown to the others
};

// Why a player left a network game.
KIV() enum CGVNetDropReason {
    CGV_NET_DROP_REASON_NONE = 0 KIV_COLS("None", "None"),
    CGV_NET_DROP_REASON_LEAVING = 1 KIV_COLS("You have left the network game", "has left"),
    CGV_NET_DROP_REASON_KICK = 2 KIV_COLS("You were kicked from the network game", "was kicked"),
    CGV_NET_DROP_REASON_DISCONNECT = 3 KIV_COLS("You have disconnected from the network game", "disconnected"),
    CGV_NET_DROP_REASON_NO_HOST = 4 KIV_COLS("The host left the network game",
                                             "was dropped because the host left the game"),
    CGV_NET_DROP_REASON_INVALID = 5 KIV_COLS("You were dropped for an unknown reason",
                                             "was dropped for an unknown reason"),
};
KIV_DECLARE_ENUM_COLUMNS(CGVNetDropReason);

struct NetDrop;
void netDrop(void *world, NetDrop *record);
KIV(netAction(netDrop)) struct NetDrop {
    uint8_t reason;  // a CGVNetDropReason
    uint32_t nextSeqNo;
};

KIV(sync) struct NetKick {
    uint32_t joinerID;
    uint8_t kickedPlayerID;
    uint8_t reason;  // a CGVNetDropReason
};

struct NetSynN;
void netSynN(CGVNetConnection *connection, NetSynN *record);
KIV(sync(netSynN)) struct NetSynN {
    uint32_t joinerID;
    uint16_t count;
    uint16_t version;
    uint8_t latency;
    uint8_t interval;
    uint8_t resendDelay;
    uint8_t baseSeqNos[CGV_NET_SLOTS * 3];  // per slot, 3 bytes little-endian
};

struct NetSynP;
void netSynP(CGVNetConnection *connection, NetSynP *record);
KIV(sync(netSynP)) struct NetSynP {
    uint32_t joinerID;
    uint16_t index;
    uint16_t count;
    uint8_t id;
    uint64_t baseTime;
};

struct NetSynG;
void netSynG(CGVNetConnection *connection, NetSynG *record);
KIV(sync(netSynG)) struct NetSynG {
    uint32_t joinerID;
    uint16_t index;
    uint16_t count;
    uint8_t data[CGV_NET_SYNC_CHUNK];
};

KIV(sync) struct NetUPM {
    uint32_t joinerID;
    uint16_t dataSz;
    uint8_t data[493];
};

// The empty step: running it does nothing but move its slot's time on.
KIV(netAction) struct NetStp {};

KIV_DECLARE_STRUCT(NetAnnounce);
KIV_DECLARE_STRUCT(NetPasscodeChange);
KIV_DECLARE_STRUCT(NetAnnounceOK);
KIV_DECLARE_STRUCT(NetJoin);
KIV_DECLARE_STRUCT(NetJoinErr);
KIV_DECLARE_STRUCT(NetAuxS4);
KIV_DECLARE_STRUCT(NetAux4);
KIV_DECLARE_STRUCT(NetAuxS8);
KIV_DECLARE_STRUCT(NetAux8);
KIV_DECLARE_STRUCT(NetAuxS16);
KIV_DECLARE_STRUCT(NetAux16);
KIV_DECLARE_STRUCT(NetAuxS32);
KIV_DECLARE_STRUCT(NetAux32);
KIV_DECLARE_STRUCT(NetAuxS64);
KIV_DECLARE_STRUCT(NetAux64);
KIV_DECLARE_STRUCT(NetAuxS128);
KIV_DECLARE_STRUCT(NetAux128);
KIV_DECLARE_STRUCT(NetAddGuest);
KIV_DECLARE_STRUCT(NetDrop);
KIV_DECLARE_STRUCT(NetKick);
KIV_DECLARE_STRUCT(NetSynN);
KIV_DECLARE_STRUCT(NetSynP);
KIV_DECLARE_STRUCT(NetSynG);
KIV_DECLARE_STRUCT(NetUPM);
KIV_DECLARE_STRUCT(NetStp);

// ---------------------------------------------------------------- addresses

// A peer address: an IPv4 socket address in the first 16 bytes (family, port in network
// byte order, the 4 address bytes), the rest zero.
struct CGVNetAddress {
    alignas(8) uint8_t storage[28];
};
// The address a.b.c.d:port from the address as a host-order number.
CGVNetAddress cgvNetAddressIPv4(uint32_t address, uint16_t port);
uint32_t cgvNetAddressHost(const CGVNetAddress *address);  // host order
uint16_t cgvNetAddressPort(const CGVNetAddress *address);  // host order
// "a.b.c.d:port" in the caller's buffer of at least 24 bytes.
const char *cgvNetAddressText(const CGVNetAddress *address, char *buffer);
// Key functions of the connection maps: keys are pointers to a connection's address.
uint64_t cgvNetAddressHash(const void *address);
bool cgvNetAddressEquals(const void *a, const void *b);
extern const LHMapKeyPolicy CGV_NET_ADDRESS_KEY;
// Resolves a host name (or dotted address) with a port into the caller's zeroed address: the
// first IPv4 address found. Raises 0xF0 "Failed to get address info for %s: %s" or "Failed to
// obtain IPv4 address for %s".
void cgvNetGetAddrInfoIPv4(CGVNetAddress *address, const char *host, uint16_t port);

// ---------------------------------------------------------------- transports

struct CGVNetDatagram;

// Where datagrams go and come from: the non-blocking UDP socket of a game or server, or
// the in-memory medium of the tests. Every send and receive of the network code goes
// through one of these.
struct CGVNetTransport {
    void *context;
    CGVNetAddress local;  // the bound address (port filled in after a bind to port 0)
    // Set before each send to a connection: its peer has been heard from (mode above 0), so
    // a socket may tell the system that the peer answers.
    uint8_t confirmed;
    // Sends one datagram; the number of bytes taken, or -1 with the error number in *error.
    int64_t (*send)(CGVNetTransport *transport, const CGVNetAddress *to, const void *data, size_t length,
                    int *error);
    // The next waiting datagram of at most CGV_NET_DATAGRAM bytes: its length (0 is an
    // empty datagram), or -1 when nothing is waiting. A longer datagram is taken off and
    // skipped whole, never cut.
    int64_t (*receive)(CGVNetTransport *transport, CGVNetAddress *from, uint8_t *buffer);
    void (*close)(CGVNetTransport *transport);
    // As receive for datagrams of up to capacity bytes (the lobby's game list); longer
    // ones are skipped whole.
    int64_t (*receiveUpTo)(CGVNetTransport *transport, CGVNetAddress *from, uint8_t *buffer, size_t capacity);
    // Optional (null: one call of send or receive a datagram): many datagrams in one call.
    // sendMany returns how many of the datagrams went out, in order (one the system refuses
    // is skipped; a full socket buffer ends the batch). receiveMany fills up to count items
    // with waiting datagrams of at most CGV_NET_DATAGRAM bytes each and returns how many it
    // filled, -1 when none was waiting; an item of a longer datagram gets the length
    // CGV_NET_DATAGRAM + 1 and is to be skipped.
    int64_t (*sendMany)(CGVNetTransport *transport, const CGVNetDatagram *items, uint32_t count);
    int64_t (*receiveMany)(CGVNetTransport *transport, CGVNetDatagram *items, uint32_t count);
    // Optional (null: not known): the datagrams lost so far because they arrived at a full
    // receive queue of this endpoint (the system's count, which may wrap).
    uint64_t (*dropped)(CGVNetTransport *transport);
    // Optional (null: it cannot): waits until a datagram is waiting or so many seconds have
    // passed, and takes nothing.
    void (*await)(CGVNetTransport *transport, double seconds);
};

// One datagram of a batch: its peer, its length and its bytes (CGV_NET_DATAGRAM of room
// for a receive).
struct CGVNetDatagram {
    CGVNetAddress address;
    uint32_t length;
    uint8_t *bytes;
};

// A socket as the system gives it: a descriptor, or a Winsock handle.
using CGVSocket = intptr_t;
// A new UDP socket; raises 0xF0 "Failed to create socket: 0x%X" with the system's error number.
CGVSocket cgvSocketCreate();
// Makes the socket non-blocking; raises 0xF0 "Failed to get socket flags" or "Failed to set
// socket flags: 0x%X" with the error number.
void cgvSocketSetNonBlocking(CGVSocket socket);
// After a receive call failed: false when it only found nothing waiting (and always on
// Windows), else prints "Socket error 0x%X" with the error number and gives true. Callers
// carry on either way.
bool cgvSocketCheckError();

// A non-blocking UDP socket bound to address:port (port 0: a port the system picks).
// Raises 0xF0 "Failed to create socket: 0x%X", "Failed to bind socket to %s: %s" or
// "Failed to set socket flags: 0x%X".
void cgvNetUdpOpen(CGVNetTransport *transport, uint32_t address, uint16_t port);
// Binds a socket to a random free port from 49152 to 65535 on every local address: from a
// random one on, the ports in turn. Raises 0xF0 "Socket bind error 0x%X" with the error number
// of a failure other than a port in use, or, after 16384 ports in use, "Failed to find an
// available port". The socket stays the caller's.
void cgvSocketBindRandomPortIPv4(CGVSocket socket);
// Closes a socket that no transport holds.
void cgvSocketClose(CGVSocket socket);
// A transport over a socket the caller has created, bound and made non-blocking; closing the
// transport closes the socket.
void cgvNetUdpAdopt(CGVNetTransport *transport, CGVSocket socket);
// Asks the system for receive and send buffers of this many bytes for a UDP transport (it
// may give less: the system's limit, which a process with the right may pass for its receive
// buffer); a transport of another kind is left alone. A busy
// socket needs room for every datagram that arrives between two reads.
void cgvNetUdpSetBuffers(CGVNetTransport *transport, int bytes);
// Closes a transport once; a zeroed record is left alone.
void cgvNetTransportClose(CGVNetTransport *transport);

// The in-memory medium: endpoints by address, datagrams held for a number of ticks and
// dropped, duplicated and reordered from a seeded generator. One tick is one frame.
struct CGVNetMedium;
struct CGVNetMediumFaults {
    uint32_t lossPercent;       // each datagram is lost with this chance
    uint32_t duplicatePercent;  // each delivered datagram is delivered twice with this chance
    uint32_t maxDelay;          // each copy waits 0 to maxDelay ticks, so later ones overtake
    uint32_t queueLimit;        // datagrams an endpoint holds unread; more are lost (0: no limit)
};
CGVNetMedium *cgvNetMediumNew(uint64_t seed, CGVNetMediumFaults faults);
void cgvNetMediumDel(CGVNetMedium *medium);
void cgvNetMediumSetFaults(CGVNetMedium *medium, CGVNetMediumFaults faults);
void cgvNetMediumTick(CGVNetMedium *medium);
// Injects raw bytes from any address (hostile peers of the tests), delivered at the next tick.
void cgvNetMediumInject(CGVNetMedium *medium, const CGVNetAddress *from, const CGVNetAddress *to, const void *data,
                        size_t length);
// Datagrams sent through the medium so far.
uint64_t cgvNetMediumSent(const CGVNetMedium *medium);
// An endpoint at address:port (port 0: the next free port from 40000).
void cgvNetMediumOpen(CGVNetTransport *transport, CGVNetMedium *medium, uint32_t address, uint16_t port);

// ---------------------------------------------------------------- connections

// The cursor record of one player: after its name "Cur", CGV_NET_CURSOR_BYTES on the wire
// (the word, the colour, x, y and the build row, in this order).
enum : uint32_t { CGV_NET_CURSOR_BYTES = 4 + 1 + 2 + 2 + 2 };
struct CGVNetCursor {
    uint32_t word;      // bits 0-23 counter, 24-30 slot, 31 set
    uint8_t color;      // 0 to 126
    int16_t x, y;       // -32768: no cursor
    uint16_t buildRow;  // 65535: none
};

// One peer.
struct CGVNetConnection {
    CGVNetAddress address;
    uint32_t mode;      // 0 created, 1 heard from, 2 receiving the game state, 3 in the game
    uint32_t failures;  // consecutive failed sends
    AList acks;         // message words received and not yet acknowledged
    AList sends;        // messages waiting for the peer's acknowledgement (one reference each)
    uint32_t cursorCount;
    CGVNetCursor cursors[CGV_NET_SLOTS];  // to forward, at most one per slot
    uint64_t lastHeard;
    uint8_t slot;       // 127: none
    uint8_t dropped;    // its player was dropped; lingers until its lists drain
    uint8_t unanswered; // rounds with resends since the peer last acknowledged a message
    uint8_t resendHold; // rounds until resends may go again
    uint32_t resendFrom;  // the send list index where the next round's resends begin
    uint32_t cookie;    // the join cookie handed to this address (0: none yet)
};

void cgvNetConnectionInit(CGVNetConnection *connection, const CGVNetAddress *address, uint64_t now);
void cgvNetConnectionUninit(CGVNetConnection *connection);
CGVNetConnection *cgvNetConnectionNew(const CGVNetAddress *address, uint64_t now);
void cgvNetConnectionDel(CGVNetConnection *connection);
// Appends a message to the send list (one reference).
void cgvNetConnectionQueue(CGVNetConnection *connection, CGVNetMessage *message);
// Queues a cursor record, replacing an older one of the same slot.
void cgvNetConnectionQueueCursor(CGVNetConnection *connection, const CGVNetCursor *cursor);
// True when no message with the sync bit is left in the send list.
bool cgvNetConnectionSyncDone(const CGVNetConnection *connection);
// True when the send list still holds a message of the record `type`.
bool cgvNetConnectionHolds(const CGVNetConnection *connection, const KivDeclaration *type);
// Reads the body of an "Ack" record and drops every acknowledged message from the send list;
// when one was dropped, the connection's resend back-off ends.
// A count byte beyond what the datagram holds raises 0x20 "Unexpected end of stream".
void cgvNetConnectionReadAck(CGVNetConnection *connection, InputStream *in);
// Reads the body of a "Cur" record.
CGVNetCursor cgvNetReadCur(InputStream *in);
// Sends one datagram of the connection; raises 0xF0 "Transmission failed with %i != %zu: 0x%X".
void cgvNetConnectionTransmitBuffer(CGVNetTransport *transport, CGVNetConnection *connection, size_t length,
                                    const uint8_t *buffer);
// One transmit round of a connection: acknowledgements, cursors (mode 3), due messages (in
// mode 2 only sync messages), each datagram at most 508 bytes; with force a lone byte 0
// when there is nothing else. A message goes out at once the first time, then again every
// cgvNetResendRounds rounds while the connection's resend back-off (above) lets it.
// buffer holds CGV_NET_DATAGRAM bytes.
void cgvNetConnectionTransmit(CGVNetConnection *connection, CGVNetTransport *transport, bool force,
                              uint32_t resendDelay, uint8_t *buffer);
// The rounds a message waits before it goes out again: (resendDelay + 1), three times that
// for session control and thirty times for the records of a game state, at most 255 (the
// countdown is a byte: a larger figure must not wrap to a resend in every round).
uint32_t cgvNetResendRounds(const CGVNetMessage *message, uint32_t resendDelay);
// The parts of a transmit round, for senders that keep their own resend times (the relay
// server): a datagram under way in buffer, sent whenever the next record would not fit.
struct CGVNetDatagramWriter {
    CGVNetConnection *connection;
    CGVNetTransport *transport;
    uint8_t *buffer;  // CGV_NET_DATAGRAM bytes
    size_t used;
};
// Starts a round: the acknowledgements and, in mode 3, the cursor records; both lists are
// emptied.
void cgvNetDatagramBegin(CGVNetDatagramWriter *writer);
// Adds a message record (a message too long for any datagram is left out).
void cgvNetDatagramMessage(CGVNetDatagramWriter *writer, const CGVNetMessage *message);
// Sends what is left; with force a lone byte 0 when the round wrote nothing.
void cgvNetDatagramEnd(CGVNetDatagramWriter *writer, bool force);

// A readable name of a network game code; the buffer is overwritten by the next call.
const char *cgvNetGameName(uint32_t code);
