#pragma once
// What the files of the lockstep session share: the session whose records are being read or
// whose frame is being run, and the helpers over its connections, players and messages.
// src/CGVNet.cpp holds the session's life, src/CGVNetJoin.cpp the join and the transfer of
// the game state, src/CGVNetLockstep.cpp the reading of records and the lockstep run.
#include <cstdint>
#include <cstring>

#include "Vorn/src/ds/LHMap.h"
#include "src/CGVNet.h"

namespace cgvnet {

// The session whose records are being read or whose frame is being run, and the message
// being handled: the record handlers and the session's own actions reach them here.
extern CGVNet *current;
extern CGVNetMessage *currentMessage;
// Set by a handler that must not acknowledge the record it is handling (a join that the
// host will only serve later, or a challenge answered instead).
extern bool holdAck;

struct Scope {
    CGVNet *net;
    CGVNetMessage *message;
    Scope(CGVNet *n, CGVNetMessage *m) : net(current), message(currentMessage) {
        current = n;
        currentMessage = m;
    }
    ~Scope() {
        current = net;
        currentMessage = message;
    }
};

uint64_t now(CGVNet *net);
const KivDeclaration *type(const char *name);
bool isType(const CGVNetMessage *m, const char *name);
void netLog(CGVNet *net, uint32_t quality, const char *format, ...) __attribute__((format(printf, 3, 4)));
const char *addressText(const CGVNetConnection *c, char *buffer);
const char *dropReasonName(uint32_t reason);
const KivValue_CGVNetDropReason *dropReasonValue(uint32_t reason);
const char *resultText(uint32_t result);

// Every connection of the map, in insertion order.
template <typename F> void eachConnection(CGVNet *net, F f) {
    if (!net->hasConnections) return;
    LHMapEntry *e = net->connections.first;
    while (e) {
        LHMapEntry *next = e->next;
        f(static_cast<CGVNetConnection *>(e->value.p));
        e = next;
    }
}

void removeConnection(CGVNet *net, CGVNetConnection *c, const char *why);
CGVNetConnection *addConnection(CGVNet *net, const CGVNetAddress *address);
// A sync message of this peer: the next counter value, the given slot, the sync bit and
// the target slot in the frame-delta byte.
CGVNetMessage *syncMessage(CGVNet *net, const char *record, uint32_t slot, uint32_t target);
void queueOn(CGVNetConnection *c, CGVNetMessage *m);

// Takes over the open transport of a host or guest and links the session.
void online(CGVNet *net, CGVNetTransport *transport);
// Installs the session as the action layer's link, and takes it out again.
void link(CGVNet *net);
void unlink(CGVNet *net);

void activeInsert(CGVNet *net, uint8_t slot);
bool activeRemove(CGVNet *net, uint8_t slot);
CGVNetPlayer *newPlayer(CGVNetConnection *connection, uint32_t color);
void freePlayer(CGVNet *net, CGVNetPlayer *p);
void messageFree(void *m);
// The session's limit of lines about rejected datagrams, its clock set (null without a session).
CGVRejectLimit *rejects(CGVNet *net);

}  // namespace cgvnet
