#pragma once
// The vocabulary of the network session: the results players see, the reasons a player
// leaves, and the session-control records that travel as messages (src/CGVNetMessage).
// Member order and types fix the wire encoding: change neither.
#include <cstdint>

#include "Vorn/src/Kiv.h"

struct CGVNetConnection;

enum : uint32_t {
    CGV_NET_VERSION = 33,        // network code version
    CGV_NET_SLOTS = 127,         // player slots 0 to 126; 127 is no player
    CGV_NET_DATAGRAM = 508,      // bytes in one datagram
    CGV_NET_SYNC_CHUNK = 490,    // bytes of game state in one NetSynG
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
void netAddGuest(NetAddGuest *record);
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
void netDrop(NetDrop *record);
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
