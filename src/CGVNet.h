#pragma once
// The lockstep session: up to 127 players run one game, every player action a message in
// its issuer's slot that every peer runs at the same frame in the same order.
//
// The session knows the world only through its environment (the loop counter, running an
// action, saving and loading the game image, hashing a part of the world, the event log),
// and the network only through a transport (a UDP socket, or the in-memory medium of the
// tests), so hosts and guests of a test can share one process.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/LHMap.h"
#include "src/CGVNetCommon.h"
#include "src/CGVNetMessage.h"
#include "src/Refusal.h"

// ---------------------------------------------------------------- records

// The desynchronisation check: one part of the world hashed at one frame.
struct NetSynChk;
void netSynChk(void *world, NetSynChk *record);
KIV(netAction(netSynChk)) struct NetSynChk {
    uint8_t syncType;
    uint64_t value;
};
KIV_DECLARE_STRUCT(NetSynChk);

// Player colours, ARGB by colour index (120 hues and 7 greys).
extern uint32_t cgvNetColors[CGV_NET_SLOTS];
KIV(autoload) void cgvNetColorTableInit(Disposable *mainDisp);
KIV_DECLARE_FUNC(cgvNetColorTableInit);

// ---------------------------------------------------------------- session

struct CGVNetPlayer {
    CGVNetConnection *connection;  // direct, the server connection for relayed players, else null
    uint8_t slot;                  // 127 until identified
    uint8_t color;                 // 0 to 126; 127 not chosen
    uint16_t buildRow;             // 65535: none
    int16_t cursorX, cursorY;      // -32768: none
    uint8_t outOfSync;             // reported once
    uint32_t joinerID;
    uint64_t lastHeard;            // loop count
    uint64_t baseTime;             // frame of the player's last run message
    uint64_t earliestDue;          // no message of this player may fall due before this frame
    uint8_t acted;                 // a game action of the player has arrived: its join is over
};

struct CGVNetSlot {
    CGVNetPlayer *player;
    uint32_t baseSeqNo;  // 24 bits
    AList queue;         // entry i: sequence baseSeqNo + i, or null while missing
};

struct CGVNet;

// What the session needs of the world around it.
struct CGVNetEnv {
    void *context;
    uint64_t (*loopCount)(void *context);
    // Runs one game action at its frame (the game: cgvNetActionRun).
    void (*runAction)(void *context, CGVNet *net, CGVNetMessage *message);
    void (*save)(void *context, OutputStream *out);
    // Loads the game image of a join and enters the game.
    void (*load)(void *context, InputStream *in);
    // The hash of one part of the world (kind 0 to 12, or 13 with a map chunk) and the
    // number of map chunks.
    uint64_t (*syncHash)(void *context, uint32_t kind, uint32_t chunk);
    uint32_t (*syncChunks)(void *context);
    // An event-log entry.
    void (*log)(void *context, uint32_t quality, const char *text);
    // The map's size, for bounding cursor records (0: unknown).
    void (*mapSize)(void *context, uint32_t *width, uint32_t *height);
};

enum : uint32_t {
    CGV_NET_OFFLINE = 0,
    CGV_NET_HOST = 1,
    CGV_NET_GUEST = 2,
    CGV_NET_TIMEOUT = 900,        // loop counts without a word from a peer
    // Loop counts a join under way may go without a word, once the host has taken it on:
    // both ends keep a join alive (CGV_NET_KEEP_ALIVE_ROUNDS), so that a joiner that went
    // away frees its slot within seconds, and a guest whose host went away says so.
    CGV_NET_JOIN_SILENCE = 360,
    CGV_NET_KEEP_ALIVE_ROUNDS = 5,  // transmit rounds between two keep-alives of a join
    CGV_NET_LINGER = 90,          // loop counts a dropped connection may linger
    CGV_NET_JOIN_CAP = 4,         // joins being sent the game state at once
    CGV_NET_JOIN_RATE = 4,        // joins one address may start per rate window
    CGV_NET_JOIN_WINDOW = 3600,   // loop counts of the rate window
    CGV_NET_SERVED_JOINS = 16,    // joins through the server a host knows again when they come twice
};

struct CGVNet {
    uint64_t frame;
    bool (*step)(CGVNet *net);
    uint32_t mode;
    CGVNetTransport transport;
    uint32_t randomID;
    uint32_t latency;
    uint32_t interval;
    uint32_t transmitCountdown;
    uint32_t resendDelay;
    CGVNetSlot slots[CGV_NET_SLOTS];
    uint64_t lastScheduled;
    uint64_t lastChecked;
    CGVNetPlayer local;
    CGVNetMessage *pendingCheck;
    uint8_t active[CGV_NET_SLOTS];
    uint32_t activeCount;
    LHMap connections;  // address -> CGVNetConnection
    uint8_t hasConnections;
    CGVNetConnection *server;
    uint32_t gameID;
    uint32_t passcode;
    AList syncList;
    uint8_t hasSyncList;
    uint32_t counter;
    uint8_t syncing;
    uint8_t awaitingSync;
    uint8_t shutdownWait;
    uint32_t shutdownLevel;
    uint32_t result;      // CGVNetResult
    uint32_t dropReason;  // CGVNetDropReason
    uint8_t buffer[CGV_NET_DATAGRAM];
    CGVNetEnv env;
    // Join defence of a host: the secret the join cookies are made from, and the joins
    // each address started in the current window.
    uint64_t cookieSecret;
    uint64_t joinWindowStart;
    LHMap joinCounts;  // IPv4 address -> joins in this window
    uint8_t hasJoinCounts;
    // A guest's join: the host's address and the cookie it answered with (0: none yet).
    CGVNetAddress hostAddress;
    uint32_t joinCookie;
    uint32_t joinGameID;
    uint32_t keepAliveRound;  // transmit rounds until a join's next keep-alive
    // The lobby server the host announces to (announceSet): a host that loses it announces
    // again by itself, and is listed again once the server answers.
    CGVNetAddress announceAddress;
    char announceInitials[2];
    uint8_t announceSet;
    // The joiners of the latest joins the server passed on that this host served: a request
    // that comes again once its player has gone again is passed over.
    uint32_t servedJoins[CGV_NET_SERVED_JOINS];
    uint32_t servedJoinsNext;
    // The lines about rejected datagrams of this session.
    CGVRejectLimit rejects;
};

// The running session's side of the GUI: the scene's session.
void cgvNetInit(CGVNet *net);
void cgvNetDispose(CGVNet *net);
void cgvNetResetOffline(CGVNet *net);

// Hosting on an open transport (the session takes it over) or on a UDP port of every
// local address. Raises 0x200 "Latency cannot be 0", 0xF0 "Failed to bind host socket".
void cgvNetHostOn(CGVNet *net, CGVNetTransport *transport, uint32_t latency, uint32_t interval,
                  uint32_t resendDelay);
void cgvNetHostIPv4(CGVNet *net, uint16_t port, uint32_t latency, uint32_t interval, uint32_t resendDelay);
// Joining from a blank session over an open transport, or over a UDP socket.
void cgvNetJoinOn(CGVNet *net, CGVNetTransport *transport, const CGVNetAddress *host, uint32_t gameID,
                  uint32_t passcode);
void cgvNetJoinIPv4(CGVNet *net, uint16_t port, const char *host, uint32_t gameID, uint32_t passcode);

// Issues a game action in this session (what cgvNetActionImpl does for the scene's session).
void cgvNetIssue(CGVNet *net, const KivDeclaration *declaration, const void *payload);
void cgvNetQueueLocal(CGVNet *net, CGVNetMessage *message);
void cgvNetReadMessage(CGVNet *net, CGVNetConnection *connection, InputStream *in);
bool cgvNetRunStep(CGVNet *net);
bool cgvNetHostIPv4Step(CGVNet *net);
bool cgvNetGuestIPv4Step(CGVNet *net);
// Completes a guest's join once every sync record has arrived: loads the game state and
// enters the game.
void cgvNetCheckReceiveSync(CGVNet *net);
void cgvNetTransmitRound(CGVNet *net);
void cgvNetPlayerIdentify(CGVNetPlayer *player, CGVNet *net, uint32_t slot);
void assertIntegrity(CGVNet *net, uint32_t slot);

// Drops, kicks and the end of a session.
void cgvNetPlayerDrop(CGVNet *net, CGVNetPlayer *player, uint32_t reason);
void cgvNetPlayerKick(CGVNet *net, CGVNetPlayer *player, uint32_t reason);
void cgvNetShutdown(CGVNet *net, uint32_t level, uint32_t reason);
[[noreturn]] void cgvNetWaitForShutdown();

// The lobby server. cgvNetAnnounceIPv4 resolves the server's host name with the port and
// announces the hosted game there (a null host name: stops announcing); raises 0x1 "Can only
// announce in host mode" and the resolver's 0xF0 errors. Leaving the server raises 0x20000
// "Broken server connection %s" when the connection is no longer filed.
void cgvNetAnnounceIPv4(CGVNet *net, const char *host, uint16_t port, char initial0, char initial1);
void cgvNetAnnounceOn(CGVNet *net, const CGVNetAddress *server, char initial0, char initial1);
void cgvNetHostDisconnectFromServer(CGVNet *net);
// Sets the session's passcode; a host whose game is announced tells the server when the
// game changes between having no passcode and having one.
void cgvNetSetPasscode(CGVNet *net, uint32_t passcode);

// The desynchronisation check of a completed frame.
void cgvNetSyncCheckSend(CGVNet *net, uint64_t frame);
// The label of a check kind ("Game status", "Map chunk", ...).
const char *cgvNetSyncKindLabel(uint32_t kind);

// The player of a slot (null: none), the local slot, the active slots.
CGVNetPlayer *cgvNetPlayerAt(const CGVNet *net, uint32_t slot);
uint32_t cgvNetLocalSlot(const CGVNet *net);
// The connection of an address, or null.
CGVNetConnection *cgvNetConnectionOf(CGVNet *net, const CGVNetAddress *address);
// The join cookie a host hands to an address.
uint32_t cgvNetJoinCookie(const CGVNet *net, const CGVNetAddress *address);
