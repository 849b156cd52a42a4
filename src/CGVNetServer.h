#pragma once
// The lobby and relay server: the program started with "server". Hosts announce their games
// to it and get a game word; lobby clients fetch the list of games; players who join
// through it exchange all their session traffic with the host through it, and it relays
// every game action of every player to the others. One thread, one UDP socket, paced at 60
// passes a second; every time-out counts passes. It needs no window, GL or audio.
//
// Defences beyond the plain exchange:
// - "GetList" carries a 32-bit cookie after the name. A request whose cookie is not the one
//   the server makes for the sender's address and the current (or previous) minute gets the
//   11-byte "Cookie" record with it, never more bytes than it sent, and leaves nothing behind
//   (no count, no connection): only a request that proves its address is counted, gets the
//   game list, and each address gets a few answers per window. A "GetList" creates no
//   connection and removes none.
// - Announcements: a game is made and listed only for a host that has proved its address.
//   An announcement from an address that has not gets the challenge alone (see below) and
//   leaves nothing behind; the host acknowledges it and repeats its announcement, as it does
//   until it is acknowledged, and that repeat makes the game. At most
//   CGV_NET_SERVER_MAX_GAMES games, at most CGV_NET_SERVER_ADDRESS_GAMES games announced from
//   one IPv4 address (any port; a further announcement is refused with a NetJoinErr,
//   CGV_NET_RESULT_INVALID), a few new games per address and port and window (hosts behind
//   one public address are many), and a bounded search for a free game identifier.
// - Joins: a join request is passed to the host (whose answer is its whole game state) only
//   once the joiner has proved its address: the first request gets a challenge, a
//   NetJoinErr with the result 0 and the cookie of its address in joinerID, shorter than the
//   request, and the joiner asks again with the cookie as its joinerID (as it does with a
//   host's challenge).
// - An announcer proves its address by acknowledging the challenge to its announcement: a
//   NetAnnounceOK whose sequence number is the cookie of its address and whose randomID is
//   the announcement's inverted (a host leaves an answer to another announcement alone, and
//   acknowledges it as every record). Only the first CGV_NET_SERVER_PROOF_WORDS words a
//   connection that has not proved itself acknowledges are looked at for the cookie. An
//   address that proved itself so and is in no game is kept while it is heard from (for
//   CGV_NET_SERVER_JOIN_TIMEOUT passes), until its announcement comes again; the actions
//   and cursors it sends for its game meanwhile, and those that ride with an announcement
//   answered with the challenge, are stepped over without a line in the log (it repeats the
//   actions). A connection that never proved its address is concluded without a line.
//   Until a connection has proved its address, the server sends it no more bytes, and no
//   more datagrams, than it has received from it: a datagram of many requests brings back
//   one datagram at most.
// - A datagram from an address without a connection opens one only when it holds a first
//   message: an announcement, a join request, a list request, or the acknowledgement of the
//   challenge to an announcement of that address (a host proving itself). Anything else from
//   such an address (keep-alives, acknowledgements, cursors, actions, records of a session,
//   records the server cannot read) is dropped unread, answered with nothing and printed
//   nowhere: a flood from forged sources leaves nothing behind and costs a look at its first
//   bytes (see CGVNetServer.strangers).
// - Each datagram is handled inside its own catch: a bad one never stops the server, and
//   what it prints is limited per source and in all, with a summary of what was left out.
//   Lines about addresses that have not proved themselves (anyone may forge them) have a
//   small budget of their own, CGV_NET_SERVER_LOG_UNPROVEN a window, so that they never push
//   out the lines about the peers the server serves; the line of a new game is always
//   printed (the admission bounds them).
//
// Admission: a server past what it can carry serves the games it has rather than a little
// of everyone; its own time is the measure. While the processor time of its passes (and of
// its reading between them) fills CGV_NET_SERVER_ADMIT_BUSY of their period or more, leaving
// out the datagrams of strangers that it drops unread, or CGV_NET_SERVER_ADMIT_FULL with
// them (the thread's own time: a pass that waited for a core did no more work; a flood of
// forged datagrams that the server keeps up with leaves it the time for its games, and one
// that it cannot keep up with takes all of it; datagrams lost at its socket are no sign:
// the rate of an attacker, or a server kept from running for a moment, loses some however
// much time it has), a new join waits: it is not acknowledged, and its sender asks again
// shortly (the protocol has no refusal that says "busy", and a refusal would end the asking
// of players who only came at a busy moment). A new
// announcement waits so from the lower CGV_NET_SERVER_ADMIT_GAMES_BUSY on (half of the period),
// so that the games the server has taken fill before it takes more: a game's players bring
// most of its load after it is taken, and the kernel's work for the server's datagrams, on the
// same core, is not in the thread's time. The limits leave room below a full core for
// the load that the players taken last have yet to bring and for the asking of those that
// wait. Joins under way and the games' players are not affected. So that the load of new
// players shows in that share before more come, the server passes CGV_NET_SERVER_ADMIT_RATE
// joins a pass on to their hosts on average while it has room to spare, and fewer the nearer
// it comes to its limit; one more waits the same way. Past half of CGV_NET_SERVER_ADMIT_GAMES_BUSY
// a new game takes an admission as well. Joins to games that have players go first.
//
// Reading: between two passes the server goes on reading its socket (cgvNetServerWait): as
// soon as a datagram comes to a quiet socket, and every CGV_NET_SERVER_WAIT_SLICE
// microseconds while they keep coming, so that its receive queue (as large as the system
// gives, CGV_NET_SERVER_SOCKET_BUFFER asked) holds only what arrives within a slice, however
// long the passes' period; what that reading answers goes out with the next pass, as if it
// had come then.
//
// Delivery: every recipient of a message has its own resend time. A relayed message goes
// to every recipient in the pass that received it; one not acknowledged goes again after the
// game's resend delay (or 1.5 times the connection's measured round trip, when that is longer,
// backing off while that wait runs out: a server whose own queue delays the
// acknowledgements does not repeat what is on its way),
// then after twice that, and so on up to CGV_NET_SERVER_RESEND_MAX passes, so that losses
// cannot feed themselves; one visit of a connection resends at most CGV_NET_RESEND_BYTES of
// messages; at most CGV_NET_SERVER_IN_FLIGHT messages are out unacknowledged to one
// connection (the rest wait), and a connection that has acknowledged nothing for the
// time-out of a player with a slot, over at least CGV_NET_SERVER_DEAF_SENDS messages sent
// to it, is dropped (a peer on a link that loses datagrams in bursts may lose every copy of
// the one message out to it, and its acknowledgements of the copies it got: it is not deaf,
// and the message goes again every CGV_NET_SERVER_RESEND_MAX passes at most). The time-outs
// of players with a slot count a pass in which the server itself was overloaded (its socket
// lost datagrams, or it left some unread) as 1/CGV_NET_SERVER_STRAIN_SLOWDOWN of a pass: the
// silence may be the server's own doing, and a really silent peer still goes. Datagrams are
// read and sent in batches (one system call for many on Linux), a pass that has read 1,024
// datagrams reads on for CGV_NET_SERVER_RECEIVE_BUDGET microseconds at most (one falling
// behind then sheds load up to CGV_NET_SERVER_SHED_BUDGET: it takes acknowledgements and
// repeats, and leaves new actions to be repeated by their senders), and a
// connection's send list is walked only in a pass where something of it is due. A busy
// server sends each connection one datagram every few passes at most (what arrives meanwhile
// waits to share it), and a pass that has run for CGV_NET_SERVER_PASS_BUDGET microseconds
// leaves the connections it has not come to for the next (a send step goes on where the last
// stopped), so that a pass stays within its period and an overloaded server loses datagrams
// at its socket rather than falling behind. Repeats of actions are settled from their bytes.
#include <atomic>
#include <cstdint>

#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/BitSet.h"
#include "Vorn/src/ds/LHMap.h"
#include "src/CGVNetCommon.h"
#include "src/CGVNetMessage.h"

enum : uint32_t {
    CGV_NET_SERVER_PORT = 1496,
    CGV_NET_SERVER_SEND_PERIOD = 2,       // passes between send steps, less one
    CGV_NET_SERVER_JOIN_TIMEOUT = 90,     // passes a connection in no game (or not proved) may stay silent
    // Passes a player joining a game may stay silent, from its join request until its first
    // action: its game state may be long on its way and the link slow, and both ends keep
    // the join alive meanwhile (the server with a keep-alive every few send steps). When it
    // goes, the others are told at once: the host has given it a slot already.
    CGV_NET_SERVER_JOINING_TIMEOUT = 360,
    CGV_NET_SERVER_SLOT_TIMEOUT = 900,    // passes a connection with a slot may stay silent
    CGV_NET_SERVER_MAX_GAMES = 15998,     // games the largest list can carry
    CGV_NET_SERVER_WINDOW = 600,          // passes of a rate window
    CGV_NET_SERVER_LIST_RATE = 4,         // "GetList" answers per address and window
    CGV_NET_SERVER_ANNOUNCE_RATE = 8,     // new games per address and window
    CGV_NET_SERVER_ADDRESS_GAMES = 256,   // games announced from one IPv4 address, at most
    CGV_NET_SERVER_PROOF_WORDS = 8,       // acknowledged words looked at for the cookie of an unproven address
    CGV_NET_SERVER_RATE_ENTRIES = 65536,  // addresses a window keeps count of
    CGV_NET_SERVER_COOKIE_PERIOD = 3600,  // passes a cookie stays good (and one period more)
    CGV_NET_SERVER_ID_WALK = 2048,        // identifiers tried in order before random ones
    CGV_NET_SERVER_ID_RANDOM = 256,       // random identifiers tried after that
    CGV_NET_SERVER_RESEND_MAX = 240,      // passes between two sends of a message, at most
    CGV_NET_SERVER_IN_FLIGHT = 256,       // messages sent to one connection and not acknowledged
    CGV_NET_SERVER_QUEUE_MAX = 16384,     // messages waiting for one connection before it is dropped
    CGV_NET_SERVER_DEAF_SENDS = 64,       // sends of messages a connection left unacknowledged before it counts as deaf
    CGV_NET_SERVER_ALLOWANCE_MAX = 4096,  // bytes an unproven address may have in hand
    CGV_NET_SERVER_ALLOWANCE_DATAGRAMS = 4,  // and datagrams
    CGV_NET_SERVER_LOG_RATE = 8,          // lines about one source per rate window
    CGV_NET_SERVER_LOG_LINES = 1000,      // lines about peers' faults per rate window
    CGV_NET_SERVER_LOG_UNPROVEN = 100,    // and apart from them lines about addresses that have not proved themselves
    CGV_NET_SERVER_NO_SLOT = 127,         // the slot of a connection without one, and of the server's own messages
    CGV_NET_SERVER_BATCH = 64,            // datagrams read or sent in one go
    CGV_NET_SERVER_SOCKET_BUFFER = 8 << 20,  // bytes asked of the system for the socket's queues
    CGV_NET_SERVER_WAIT_SLICE = 1000,        // microseconds between two reads of the socket while datagrams keep coming
    CGV_NET_SERVER_RECEIVE_BUDGET = 8000,    // microseconds of a pass spent reading, about
    CGV_NET_SERVER_SHED_BUDGET = 10000,      // microseconds of a pass spent reading while shedding load, about
    CGV_NET_SERVER_RECEIVE_BATCHES = 128,    // batches read in one pass, at most
    CGV_NET_SERVER_PASS_BUDGET = 13000,   // microseconds of a pass past which sending waits for the next
    CGV_NET_SERVER_BUSY_PASS = 200,       // datagrams received a pass (smoothed) past which sends wait a pass more
    CGV_NET_SERVER_STRAIN_SLOWDOWN = 8,   // an overloaded pass counts this much less towards a slot's time-out
    CGV_NET_SERVER_STRAIN_ONE = 65536,    // the strain of a server whose every recent pass was overloaded
    CGV_NET_SERVER_STRAIN_SHIFT = 5,      // the strain forgets 1/32 of itself a pass
    CGV_NET_SERVER_ADMIT_BUSY = 45875,    // share of a pass's period its processor time fills, from which joins wait
    CGV_NET_SERVER_ADMIT_GAMES_BUSY = 32768,  // and from which new games wait
    CGV_NET_SERVER_ADMIT_FULL = 52429,    // share with the strangers' datagrams dropped unread, from which both wait
    CGV_NET_SERVER_PASSES_A_SECOND = 60,  // the pace of the server's program
    CGV_NET_SERVER_ADMIT_RATE = 8,        // joins passed on to hosts a pass, on average, while there is room
    CGV_NET_SERVER_ADMIT_BURST = 64,      // and at most in a burst
};

struct CGVNetServerGame;

// One peer address heard from. The connection's slot is its player slot in its game
// (CGV_NET_SERVER_NO_SLOT: none; the host holds 0).
struct CGVNetServerConn {
    CGVNetConnection c;       // mode: 1 in no game, 2 joining, 3 in a game
    struct CGVNetServer *server;
    CGVNetServerGame *game;   // or null
    uint8_t synced;           // every game-state record for this joiner has been forwarded
    uint8_t hasJoinBase;      // joinBase and joinSlot came with the host's NetSynN
    uint8_t joinSlot;         // the slot the host gives this joiner
    uint8_t played;           // an action of its own has been relayed: its join is over
    uint32_t key;             // key in the game's connection map: 0 host or none, else the joiner key
    uint32_t joinBase;        // the sequence number the host gives this joiner's slot
    BitSet syncMarks;         // indexes of the game-state records already forwarded
    // Per entry of c.sends: (the pass it is due in << 24) | (the low 16 bits of the pass it
    // first went out in << 8) | how often it went out (at most 255).
    AList timers;
    AList words;              // per entry of c.sends: its message word
    uint64_t nextDue;         // in a game: no message of the send list is due before this pass
    uint64_t lastProgress;    // the pass it last acknowledged something, or had nothing out
    uint64_t heardTick;       // the server's tick (see CGVNetServer) when it was last heard from
    uint64_t progressTick;    // and when it last made progress
    uint32_t unansweredSends; // messages sent to it since then (first sends and repeats), at most UINT32_MAX
    uint32_t rtt8;            // 8 times its smoothed round trip in passes (0: none measured yet)
    uint8_t tripShift;        // times in a row its wait for an acknowledgement ran out (at most 4)
    uint64_t backoffAt;       // the pass before which the wait is not doubled again
    uint8_t proven;           // it has shown that it receives at its address
    uint8_t proofWords;       // unproven: acknowledged words looked at for its cookie
    uint8_t announcing;       // proved itself answering an announcement's challenge, and has no game yet
    uint8_t challenged;       // not proved yet, its announcement answered with the challenge
    uint8_t fresh;            // something was queued to it and waits for its first send
    uint64_t lastSent;        // the pass it was last sent a datagram in
    uint32_t allowance;       // unproven: bytes it may still be sent
    uint32_t datagrams;       // unproven: datagrams it may still be sent
};

struct CGVNetServerSlot {
    CGVNetServerConn *conn;   // the connection that plays the slot through the server, or null
    uint32_t nextSeq;         // 24 bits: the sequence number expected next from the slot
    // The host's latest drop of a player connected to it directly in the slot that was
    // relayed: its next sequence number, with bit 24 set (0: none).
    uint32_t hostDrop;
    AList window;             // flag i: the message next + i has arrived
};

struct CGVNetServerGame {
    uint32_t word;            // bits 0-30 the identifier, bit 31 set with a passcode
    uint32_t randomID;        // the host's announcement
    uint32_t announceWord;    // the message word of the announcement that made or renewed it
    uint32_t hostAddress;     // the IPv4 address it was announced from
    uint32_t resendDelay;
    uint32_t latencySeq;      // 24 bits
    uint32_t passcodeSeq;     // 24 bits
    LHMap conns;              // key -> CGVNetServerConn
    CGVNetServerSlot slots[CGV_NET_SLOTS];
};

struct CGVNetServer {
    CGVNetTransport transport;  // counts what goes out, passes everything on to socket
    CGVNetTransport socket;
    uint32_t sendPeriod;
    uint32_t sendCountdown;
    uint32_t keepAliveCountdown;
    LHMap connections;        // address -> CGVNetServerConn
    LHMap games;              // identifier -> CGVNetServerGame
    uint8_t hasMaps;
    uint32_t messageCounter;
    uint32_t joinerCounter;
    uint64_t passes;
    uint8_t buffer[CGV_NET_DATAGRAM];
    // Defences: the cookie secret, and the answers and new games counted in this window.
    uint64_t cookieSecret;
    uint64_t windowStart;
    LHMap listCounts;         // IPv4 address and port -> "GetList" answers
    LHMap announceCounts;     // IPv4 address and port -> new games
    LHMap addressGames;       // IPv4 address -> games announced from it
    // Figures: datagrams received and sent, bytes held back from unproven addresses,
    // messages sent for the first time and again, passes that left datagrams unread at the
    // socket, connections let go for silence or for acknowledging nothing, and new actions
    // shed.
    uint64_t received;
    uint64_t sent;
    uint64_t withheld;
    uint64_t firstSends;
    uint64_t resends;
    uint64_t backlogPasses;
    uint64_t timedOut;
    uint64_t shed;            // new actions left unacknowledged while shedding load
    uint64_t strangers;       // datagrams from addresses without a connection that held no first message
    double waitSeconds;       // processor time spent reading while waiting for the pass under way
    double discardSeconds;    // and on the strangers' datagrams since that pass's last began (a share of each batch)
    // The action record settled last from its bytes: its wire name and its size.
    char settleName[32];
    uint8_t settleNameLen;
    uint32_t settleSize;
    double receiveSeconds;    // spent reading and handling datagrams
    double sendSeconds;       // spent sending
    uint8_t shedding;         // the pass under way sheds load
    // Health: the slots' time-out clock (CGV_NET_SERVER_STRAIN_SLOWDOWN a healthy pass, 1 an
    // overloaded one), whether the pass under way is overloaded, the socket's count of lost
    // datagrams at the last look, and the overloaded passes so far.
    uint64_t tick;
    uint8_t strained;
    uint8_t emptied;          // a read since the last pass began found the socket empty
    uint64_t droppedBefore;
    uint64_t strainedPasses;
    // The share of recent passes whose socket lost datagrams (CGV_NET_SERVER_STRAIN_ONE: all),
    // smoothed: a figure, no measure of admission.
    uint32_t strain;
    // Admission: the share of a pass's period its processor time fills, smoothed (same scale):
    // the pass's and the reading until the next, without the strangers' datagrams dropped
    // unread; and with them.
    uint32_t busy;
    uint32_t full;
    // The processor time the server's thread has spent, in seconds: the measure of its work
    // (a scene in memory gives a clock of its own, so that its passes cost what it says).
    double (*processorSeconds)(void);
    uint64_t refused;         // announcements and joins kept waiting while overloaded
    uint32_t admissions;      // joins that may still be passed on (see CGV_NET_SERVER_ADMIT_RATE)
    uint32_t admitFraction;   // and 65536ths of one more
    // Sending: the connection whose datagrams go out (its allowance), the connections
    // something was queued to in this pass, and the batch under way.
    CGVNetServerConn *sendingTo;
    AList fresh;
    // Passes between two datagrams to one connection: 1 while little arrives, 2 from
    // CGV_NET_SERVER_BUSY_PASS datagrams a pass, 3 from five times that (fewer, fuller
    // datagrams; a busy server's send steps pass by the connections sent to within it).
    uint32_t freshGap;
    // A pass past its budget leaves the rest of its sending to the next: when the pass began
    // (0 outside a pass: no budget) and the connection the next send step begins with.
    double passStart;
    uint8_t resumeSet;
    CGVNetAddress resumeAt;
    uint64_t receivedBefore;  // datagrams received before the last pass
    uint64_t load;            // 16 times the datagrams received per pass, smoothed
    uint32_t outCount;
    CGVNetDatagram out[CGV_NET_SERVER_BATCH];
    uint8_t outBytes[CGV_NET_SERVER_BATCH][CGV_NET_DATAGRAM];
    CGVNetDatagram in[CGV_NET_SERVER_BATCH];
    uint8_t inBytes[CGV_NET_SERVER_BATCH][CGV_NET_DATAGRAM];
    // The log of peers' faults: lines per source in this window, lines in all and about
    // addresses that have not proved themselves, and what was left out.
    LHMap logCounts;
    uint32_t logLines;
    uint32_t unprovenLines;
    uint64_t logLeftOut;
    uint32_t logSourcesLeftOut;
};

// Cleared by SIGINT and SIGTERM; the pass loop ends when it is.
extern std::atomic<int> cgvNetServerRunning;
void cgvNetServerOnSigint(int signal);

// The program's "server" entry: port 1496 on every local address, or the test and
// deployment pairs "port N" (a number from 1 to 65535, printed as "Listening on port N"
// once bound) and "bind ADDRESS" (an IPv4 address in dots or a host name). Any other word, a
// pair without its value, a bad port (the message of cgvArgNumber) or an address that names
// no IPv4 address ends the program with status 2 and one line "Invalid <what> "<word>": ...",
// before anything starts; a socket that cannot be bound there (a port in use, an address not
// of this machine) with status 1 and one line. Returns 0 after SIGINT or SIGTERM, having
// printed "END".
int cgvNetServerMain(int argc, char **argv);

// Opens the socket on address:port (raises 0xF0 "Failed to bind server socket"), or takes
// over an open transport, and creates the maps.
void cgvNetServerInitIPv4(CGVNetServer *server, uint16_t port, uint32_t sendPeriod);
void cgvNetServerInitAt(CGVNetServer *server, uint32_t address, uint16_t port, uint32_t sendPeriod);
void cgvNetServerInitOn(CGVNetServer *server, CGVNetTransport *transport, uint32_t sendPeriod);
// Closes the socket, deletes every game and connection and frees the maps.
void cgvNetServerUninit(CGVNetServer *server);
// One pass: receive, send step, maintenance.
void cgvNetServerRunIPv4(CGVNetServer *server);
// Waits so many seconds for the next pass, reading the socket meanwhile (see Reading above):
// what arrives is handled as the next pass would, and what that answers goes out with it. The
// program's pacing waits here.
void cgvNetServerWait(CGVNetServer *server, double seconds);
void cgvNetServerSendMessages(CGVNetServer *server);
// Handles one datagram from an address (what the pass does with each it receives).
void cgvNetServerDatagram(CGVNetServer *server, const CGVNetAddress *from, const uint8_t *bytes, size_t length);

// The game of an accepted announcement (the message, a NetAnnounce): filed under the game
// word's identifier with the host in slot 0, its sequence from the announcement's
// initialHostSeqNo. Raises "Out of memory".
CGVNetServerGame *cgvNetServerGameNew(CGVNetServer *server, CGVNetServerConn *host, uint32_t word,
                                      struct CGVNetMessage *announcement);

// Lookups for tests and the benchmark.
CGVNetServerConn *cgvNetServerConnOf(CGVNetServer *server, const CGVNetAddress *address);
CGVNetServerGame *cgvNetServerGameOf(CGVNetServer *server, uint32_t word);
// The cookie the server expects from an address in the current period.
uint32_t cgvNetServerCookie(const CGVNetServer *server, const CGVNetAddress *address, uint64_t period);
// "adjective noun number" of a game word as the log prints it.
const char *cgvNetServerGameName(uint32_t word, char *buffer, size_t size);
