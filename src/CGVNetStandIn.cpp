// Stand-in handlers of the session records until the lockstep session (src/CGVNet) exists.
// No network game can be started yet, so none of these is ever reached through a session;
// the two game actions may run offline, where they have nothing to do. Delete this file
// when the session defines the real handlers.
#include "src/CGVNetCommon.h"

void netAnnounceOK(CGVNetConnection *, NetAnnounceOK *) {}
void netJoin(CGVNetConnection *, NetJoin *) {}
void netJoinErr(CGVNetConnection *, NetJoinErr *) {}
void netSynN(CGVNetConnection *, NetSynN *) {}
void netSynP(CGVNetConnection *, NetSynP *) {}
void netSynG(CGVNetConnection *, NetSynG *) {}
void netAddGuest(NetAddGuest *) {}
void netDrop(NetDrop *) {}
