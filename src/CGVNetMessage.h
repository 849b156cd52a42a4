#pragma once
// Messages and the action layer.
//
// A message wraps one reflected record whose declaration carries `netAction` (a game
// action) or `sync` (session control). Its bytes on the wire are written and read by
// walking the record's reflected members, so no record needs a serialiser of its own:
//     1 byte   n, the length of the wire name (the declaration name less "struct Net")
//     n bytes  the wire name
//     4 bytes  the seq/slot/sync word
//     1 byte   frameDelta
//     then each member in declaration order at its width from the base-type table
//     (arrays element by element), little-endian, no padding.
//
// Every player action goes through cgvNetActionImpl: offline it runs at once; in a network
// game it is stamped with the local slot and a sequence number, queued for frame + latency
// and run on every peer by the lockstep session through cgvNetActionRun.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/LHMap.h"

// One heap block: the header, then the record's bytes in memory layout.
struct CGVNetMessage {
    const KivDeclaration *type;  // the payload record
    uint32_t seq : 24;           // sequence number within the sender's slot, modulo 2^24
    uint32_t slot : 7;           // the sender's slot; 127 is no player
    uint32_t sync : 1;           // 1: session control, 0: game action
    uint8_t frameDelta;          // frames since the sender's previous action
    uint8_t resendCountdown;     // frames until the next (re)send; the session's
    // Lists that hold the message. Wider than a byte: one message may sit in the send list
    // of every one of 127 connections and in a queue at the same time.
    uint16_t refCount;
    alignas(16) uint8_t payload[];
};
static_assert(offsetof(CGVNetMessage, payload) == 16, "the payload follows a 16-byte header");

// The seq/slot/sync word as it travels: seq in bits 0-23, slot 24-30, sync 31.
uint32_t cgvNetMessageWord(const CGVNetMessage *message);
void cgvNetMessageSetWord(CGVNetMessage *message, uint32_t word);

// ---------------------------------------------------------------- messages and lists

// A message of the record `declaration` with refCount and resendCountdown 0 and a zeroed
// payload for the caller to fill. Raises 0x80000000 "Out of memory".
CGVNetMessage *cgvNetMessageNew(const KivDeclaration *declaration, uint32_t seq, uint32_t slot, uint32_t sync,
                                uint8_t frameDelta);
// Drops one reference and frees the message at 0; 0x10000 "CGVNetMessage refCount already 0".
void cgvNetMessageUnref(CGVNetMessage *message);
// Appends the message to a list of message pointers and takes a reference.
void cgvNetMessageListAdd(AList *list, CGVNetMessage *message);
// Drops the reference of every non-null element, then empties the list.
void cgvNetMessageListClear(AList *list);

// ---------------------------------------------------------------- encoding

// Type name -> encoded width, and wire name -> declaration of every `netAction` or `sync`
// record of the registry. Built by cgvNetMessageTablesInit, released with its Disposable.
extern LHMap cgvNetBaseTypes;
extern LHMap cgvNetMessageTypes;

KIV(autoload) void cgvNetMessageTablesInit(Disposable *mainDisp);
KIV_DECLARE_FUNC(cgvNetMessageTablesInit);

// The message record of a wire name, or null.
const KivDeclaration *cgvNetMessageType(const char *wireName);
// Whether a message record carries `sync` (session control), answered from the record's
// encoding worked out on first use rather than by a lookup of the attribute by name.
bool cgvNetMessageTypeSync(const KivDeclaration *record);

// The encoded size in bytes of every message of a record (each has the same), from the
// record's kept encoding; 0 when it has none (the record takes the member walk).
uint32_t cgvNetMessageTypeWireSize(const KivDeclaration *record);
// The encoded size of the message in bytes; with a stream, also writes the encoding.
// A record that cannot be encoded raises 0x1 "For field %s.%s" caused by the member's
// error; a failing stream passes its own exception on.
uint64_t cgvNetMessageWrite(const CGVNetMessage *message, OutputStream *stream);
// Reads the rest of a message whose wire name the caller has read. An unknown name raises
// 0xF00 "CGVNetMessage data type does not exist: %s" (the name with unprintable bytes
// escaped) and reads nothing; a short stream raises 0x20 "Unexpected end of stream" and
// frees the half-read message. Booleans read back as 0 or 1.
CGVNetMessage *cgvNetMessageRead(InputStream *stream, const char *wireName);

// ---------------------------------------------------------------- action layer

// A `netAction` function: takes the world the action acts on and the record's bytes.
typedef void (*CGVNetActionFn)(void *world, void *payload);

// 1 while the running action was issued by the local player (always offline). Action
// functions show popups and play sounds only then.
extern uint8_t cgvNetActionLocal;
// The player slot that issued the running action (127 offline, where the one player has no
// slot). Actions that only some players may issue check it.
extern uint8_t cgvNetActionSlot;
// Above 0 while an action runs (cgvNetActionRun).
extern uint32_t cgvNetActionRunning;

// What the action layer reads of the lockstep session when it stamps and runs an action.
struct CGVNetActionState {
    uint32_t mode;             // 0 offline, 1 host, 2 guest
    uint32_t latency;          // frames between issue and run; 0 offline
    uint64_t frame;            // the current lockstep frame
    uint64_t *lastScheduled;   // the latest frame the local player has scheduled a message for
    uint8_t localSlot;         // 0 to 126; 127 when no slot is held
    uint32_t baseSeqNo;        // the local slot's next sequence number to run
    uint32_t queued;           // messages in the local slot's queue
};

// The session's side of the action layer. The lockstep session (src/CGVNet) installs it
// while a network game runs and clears net when the game goes offline; with net null every
// action runs at once.
struct CGVNetActionLink {
    void *net;
    void (*state)(void *net, CGVNetActionState *out);
    // Appends a stamped local action to the local slot's queue and to every connection's
    // send list, taking a reference for each.
    void (*queueLocal)(void *net, CGVNetMessage *message);
};
extern CGVNetActionLink cgvNetActionLink;

// Issues the action record `declaration` whose bytes are at payload (copied, so it may live
// on the caller's stack). Offline the action has run when this returns.
void cgvNetActionImpl(void *world, const KivDeclaration *declaration, const void *payload);
// Runs one action message: sets cgvNetActionLocal and calls the record's `netAction`
// function. A record without the attribute raises 0x1 "Not a netAction: %s"; a vanished
// object (0x400) is refused (cgvRefuseAction: the line "Nonexistent object ID %u\n", the
// popup to the issuing player) and prints the exception on the error stream;
// a refused action (0xF01) prints the exception. Any other raise but the session's end
// (0x2), a peer's forbidden message (0x10) and a failed allocation refuses the action too:
// the line "Refused %s: %s\n" (the record's name, the message), the message as the issuing
// player's popup, and the exception printed; the program goes on.
void cgvNetActionRun(void *world, CGVNetMessage *message);
