#pragma once
// The system toolbar: leaving the game, pausing it, the save/load and options dialogs and
// the network window, where the player
// hosts or leaves a network game, picks a colour, sets the announcement, the latency and the
// passcode and sees the players with the state of their connections. Pausing and the latency
// are shared game state, so they travel as game actions and run on every peer at one frame.
#include <cstdint>

#include "Vorn/src/Kiv.h"

struct CGVScene;

struct Bar;
struct CGVNet;

struct NetPause;
void netPause(CGVScene *scene, NetPause *record);
KIV(netAction(netPause)) struct NetPause {
    bool pause;
};

struct NetLatencyChange;
void netLatencyChange(CGVScene *scene, NetLatencyChange *record);
KIV(netAction(netLatencyChange)) struct NetLatencyChange {
    uint8_t latency;
    uint8_t resendDelay;
};

struct NetSandboxify;
void netSandboxify(CGVScene *scene, NetSandboxify *record);
KIV(netAction(netSandboxify)) struct NetSandboxify {};

KIV_DECLARE_STRUCT(NetPause);
KIV_DECLARE_STRUCT(NetLatencyChange);
KIV_DECLARE_STRUCT(NetSandboxify);

// The latency the window offers (frames); a NetLatencyChange outside it is refused.
enum : uint32_t { CGV_NET_LATENCY_MIN = 2, CGV_NET_LATENCY_MAX = 90 };

// The connection colours of the player list (ARGB): OK, lagging, bad.
enum : uint32_t {
    CGV_NET_STATE_OK_COLOUR = 0xFF00FF00u,
    CGV_NET_STATE_LAGGING_COLOUR = 0xFFFFFF00u,
    CGV_NET_STATE_BAD_COLOUR = 0xFFFF0000u,
};

// A player row's shown connection state: 0 nothing (no player), 1 OK, 2 lagging, 3 bad.
struct CGVNetRowState {
    uint32_t shown;
    uint64_t since;  // the loop count at which it was last set
};

// What the toolbar's save/load and options dialogs show, from the menus above the tools:
// an overlay menu frame on page 0 (load and save) or 1 (options), its root returned and its
// Disposable in *frame (filled by cgvWireUI).
struct Component;
struct Disposable;
struct CGVSystemMenuHooks {
    Component *(*overlay)(uint32_t page, Disposable **frame);
};
extern CGVSystemMenuHooks cgvSystemMenuHooks;
// Opens the save/load (page 0) or options (page 1) dialog, or closes it when it is open.
void systemMenuToggle(CGVScene *scene, uint32_t page);

// Adds the toolbar's buttons; the scene calls it when it builds the game screen's toolbar.
void cgvSystemBuildToolbar(Bar *toolbar);
// True while the quit confirmation, a menu dialog or the network window is open.
bool cgvSystemToolsDialogOpen();
// Opens the network window, or closes it (with the other dialogs) when it is open.
void netToggleAction(CGVScene *scene);
// Adds one player row and its separator to the player list at index.
void insertNetPlayerBar(Bar *grid, uint32_t index, uint32_t slot);

// The connection state of a slot as seen now: 0 no player, 1 OK, 2 lagging, 3 bad.
uint32_t cgvNetConnectionState(const CGVNet *net, uint32_t slot, uint64_t loopCount);
// Moves a row's shown state towards the computed one: a state as bad as the shown one or
// worse shows at once and restarts the timer; a better one only once the timer is more than
// 90 loop counts old.
void cgvNetRowStateUpdate(CGVNetRowState *row, uint32_t computed, uint64_t loopCount);
// The shown state of a slot's row in the open network window (0 without a row).
uint32_t cgvNetConnectionStateOf(uint32_t slot);
// The network window's texts: the mode, the state, and a player's role in the list.
const char *cgvNetModeText(const CGVNet *net);
const char *cgvNetStateText(const CGVNet *net);
const char *cgvNetRoleText(const CGVNet *net, uint32_t slot);
