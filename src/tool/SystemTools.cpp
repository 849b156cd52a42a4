/*
 * Runs the system side of a game scene: the pause, latency and sandbox network actions, the
 * connection-state and text helpers of the player list, the Network window, the Save/Load and
 * Options windows, the quit confirmation, and the toolbar buttons that open them. Toolbar buttons
 * carry their scene. The Network window keeps the scene it was built for in netScene, and every
 * control reads that session through windowNet. Each dialog opener first calls closeDialogs. Each
 * dialog's static pointer is cleared when the dialog is disposed, so the toggles and
 * cgvSystemToolsDialogOpen see it go. The player list rebuilds itself each frame from the occupied
 * slots, and each row smooths its connection state over loop counts.
 */
#ifdef _WIN32
#define _CRT_RAND_S  // rand_s: the system's random source, declared only on request
#include <cstdlib>
#else
#include <sys/random.h>
#endif

#include "src/tool/SystemTools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/CGVNet.h"
#include "src/CGVNetLobby.h"
#include "src/CGVNetMessage.h"
#include "src/Options.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/MessageBox.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/menus/TextInput.h"
#include "src/tool/ToolKit.h"

// Passed with __func__ and __LINE__ to every component constructor below, to name where each
// component was made.
static const char VORN_SRC[] = "src/tool/SystemTools";

using cgvtool::buttonBindScene;
using cgvtool::buttonScene;
using cgvtool::toolbarScene;

// ---------------------------------------------------------------- actions

void netPause(CGVScene *scene, NetPause *record) {
    // The pause flag is stored as 0 or 1. Audio goes off while paused and back on when resumed.
    scene->state.paused = record->pause ? 1 : 0;
    sceneSetAudioActive(cgvScene, !record->pause);
}

void netLatencyChange(CGVScene *scene, NetLatencyChange *record) {
    CGVNet *net = &scene->net;
    // Offline there is no session latency to change, so the action is ignored.
    if (net->mode == CGV_NET_OFFLINE) return;
    // Only the host sets the latency, and only to what the network window offers: any other
    // value from a peer would stall or flood every player's session.
    if (cgvNetActionSlot != 0) THROW(EX_ILLEGAL, "Only host can send NetLatencyChange");
    // The resend delay may be at most a fifteenth of the maximum latency, the same ratio the host
    // uses when sending. For example, a latency of 45 goes out with a resend delay of 3 (see
    // latencyUpdate).
    if (record->latency < CGV_NET_LATENCY_MIN || record->latency > CGV_NET_LATENCY_MAX ||
        record->resendDelay > CGV_NET_LATENCY_MAX / 15)
        THROW(EX_ILLEGAL, "Latency %u with resend delay %u refused", unsigned(record->latency),
              unsigned(record->resendDelay));
    // Both values change only after both checks pass, so a refused record leaves the session
    // untouched.
    net->latency = record->latency;
    net->resendDelay = record->resendDelay;
}

void netSandboxify(CGVScene *scene, NetSandboxify *) {
    // Acts only while the score screen is up. The flag is cleared before the scene becomes a
    // sandbox, so a repeated action finds it clear and does nothing.
    if (!scene->state.scoreScreen) return;
    scene->state.scoreScreen = 0;
    sceneSandboxify(scene);
    sceneSetAudioActive(cgvScene, true);
}

// ---------------------------------------------------------------- connection states

uint32_t cgvNetConnectionState(const CGVNet *net, uint32_t slot, uint64_t loopCount) {
    // Returns 0 for no state (offline, out-of-range or empty slot), 3 for a remote player not
    // heard from for more than 90 loop counts, 1 when the slot's queued input reaches past the
    // current net frame, else 2. The local player is never reported as 3.
    if (slot >= CGV_NET_SLOTS || net->mode == CGV_NET_OFFLINE) return 0;
    const CGVNetPlayer *p = net->slots[slot].player;
    if (!p) return 0;
    // The loopCount > lastHeard test keeps the unsigned subtraction from wrapping when lastHeard
    // is ahead of the given count.
    if (p != &net->local && loopCount > p->lastHeard && loopCount - p->lastHeard > 90) return 3;
    if (net->frame < p->baseTime) return 1;
    // Adds the queued messages' frame deltas to the base time. Example: base 100 with deltas 3 and
    // 4 gives 103, then 107. At net frame 105 that returns 1. At frame 110 the queue runs out and
    // the result is 2, which the indicator's tooltip calls lagging.
    uint64_t due = p->baseTime;
    const AList &queue = net->slots[slot].queue;
    // The walk stops at the first null entry as well as at the count.
    for (uint32_t i = 0; i < queue.count && queue.data[i].p; i++) {
        due += static_cast<const CGVNetMessage *>(queue.data[i].p)->frameDelta;
        if (due > net->frame) return 1;
    }
    return 2;
}

void cgvNetRowStateUpdate(CGVNetRowState *row, uint32_t computed, uint64_t loopCount) {
    // A worse or equal state shows at once and restarts the timer. A better one, including 0,
    // replaces the shown state only after it has stood more than 90 loop counts, so a brief
    // recovery does not make the indicator flicker.
    if (computed >= row->shown) {
        row->shown = computed;
        row->since = loopCount;
    } else if (loopCount > row->since && loopCount - row->since > 90) {
        row->shown = computed;
        row->since = loopCount;
    }
}

const char *cgvNetModeText(const CGVNet *net) {
    // Any mode outside the three named ones reads Unknown.
    switch (net->mode) {
        case CGV_NET_HOST: return "Host Mode";
        case CGV_NET_GUEST: return "Guest Mode";
        case CGV_NET_OFFLINE: return "Single Player";
        default: return "Unknown";
    }
}

const char *cgvNetStateText(const CGVNet *net) {
    // Built in a static buffer, so each call overwrites the text returned by the previous one.
    static char text[160];
    const char *state;
    // Picks one state in priority order: a drop reason, then a successful result, then any other
    // result's text, then the waiting states, else Local.
    if (net->dropReason) {
        // Only codes 1 to 5 are looked up in the drop-reason table; a larger code shows an empty
        // text.
        const KivValue_CGVNetDropReason *v = net->dropReason <= 5 ? kivAttr_CGVNetDropReason(int32_t(net->dropReason)) : nullptr;
        state = v ? v->text : "";
    } else if (net->result == CGV_NET_RESULT_OK) {
        state = net->gameID ? "ID:" : "Connected";
    } else if (net->result) {
        // Likewise, results above 8 show an empty text; result is nonzero in this branch.
        const KivValue_CGVNetResult *v = net->result <= 8 ? kivAttr_CGVNetResult(int32_t(net->result)) : nullptr;
        state = v ? v->text : "";
    } else if (net->mode == CGV_NET_HOST && net->server) {
        state = "Waiting for server";
    } else if (net->awaitingSync || net->syncing) {
        state = "Waiting for sync";
    } else {
        state = "Local";
    }
    // The game's name is appended in exactly the case that chose "ID:", giving "ID: " followed by
    // cgvNetGameName's text.
    if (!net->dropReason && net->result == CGV_NET_RESULT_OK && net->gameID)
        std::snprintf(text, sizeof text, "%s %s", state, cgvNetGameName(net->gameID));
    else
        std::snprintf(text, sizeof text, "%s", state);
    return text;
}

const char *cgvNetRoleText(const CGVNet *net, uint32_t slot) {
    // Slot 0 is always the host's. The host tells its guests apart by connection: none while
    // disconnecting, the server connection for a Server Guest, any other for a Local Guest. A
    // guest only tells itself apart from the others.
    if (slot >= CGV_NET_SLOTS) return "";
    const CGVNetPlayer *p = net->slots[slot].player;
    if (slot == 0) return net->mode == CGV_NET_HOST ? "You (Host)" : "Host";
    if (net->mode == CGV_NET_HOST) {
        if (!p) return "";
        if (!p->connection) return "Disconnecting";
        return p->connection == net->server ? "Server Guest" : "Local Guest";
    }
    return slot == net->local.slot ? "You (Guest)" : "Guest";
}

// ---------------------------------------------------------------- the network window

namespace {

// The open quit confirmation, or null; nulled by clearOnDispose when the box goes.
Window *quitBox;
// The open Network window, or null; nulled on its disposal, which netOpen and netToggleAction
// read.
Window *netWindow;
// The scene the network window was built for: its controls act on that scene's session.
CGVScene *netScene;
// The Network window's player list. It is null once disposed, which stops followSlots from
// touching it.
Bar *playerList;
uint8_t latencyDragged;  // the slider moved since the mouse button went down

// One row of the player list.
struct PlayerRow {
    // Must stay the first member: rowUpdate casts the row's component pointer straight back to the
    // PlayerRow.
    Bar bar;
    uint8_t slot;
    // The smoothed state that the indicator paints and cgvNetConnectionStateOf reports.
    CGVNetRowState state;
    // Backing text of the swatch label: the slot number in decimal.
    char number[8];
    char kickName[12];  // "Kick" and the slot
};

// The row shown for each slot, or null. insertNetPlayerBar fills an entry, and the row's disposal
// clears it.
PlayerRow *rows[CGV_NET_SLOTS];
// Backing text of the colour buttons' numbers, written each time the window is built.
char colourNumbers[CGV_NET_SLOTS][4];
// One-letter texts of the initial buttons, indexed 0 to 25 for A to Z.
const char *const LETTERS[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                 "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};

// Every control of the Network window acts on netScene's session, so openNetWindow sets netScene
// before building any of them.
CGVNet *windowNet() { return &netScene->net; }

uint64_t loopCountNow() {
    const CGVNet *net = windowNet();
    // Returns 0 when the environment supplies no loop counter.
    return net->env.loopCount ? net->env.loopCount(net->env.context) : 0;
}

bool isGuest() { return windowNet()->mode == CGV_NET_GUEST; }

// Black text on light colours, white on dark ones (luminance 0.4 as the threshold).
uint32_t textOn(uint32_t argb) {
    // The alpha byte is ignored. Example: pure green gives 7152*255, above the threshold, so black
    // text; pure blue gives 722*255, so white text.
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // 0.2126 R + 0.7152 G + 0.0722 B >= 0.4 * 255, in integers.
    return 2126 * r + 7152 * g + 722 * b >= 4000u * 255u ? 0xFF000000u : 0xFFFFFFFFu;
}

uint32_t playerColour(uint32_t slot) {
    // Grey for an empty slot. A colour index out of range falls back to the slot's own colour.
    const CGVNetPlayer *p = cgvNetPlayerAt(windowNet(), slot);
    if (!p) return 0xFF808080u;
    return cgvNetColors[p->color < CGV_NET_SLOTS ? p->color : slot % CGV_NET_SLOTS];
}

void showFailure(const char *what) {
    // Shows the current exception's message under the given heading and prints the exception to
    // stderr, so it is only meaningful inside a CATCH.
    cgvRefuseAction(exceptionCurrent()->message, "%s\n", what);
    exceptionFilePrint(stderr);
}

// Announces a hosted game to the lobby server of the options (127.0.0.1 unless the player
// chose another).
void announce(CGVNet *net) {
    // A failed announcement is reported and swallowed, so a game already hosted stays up.
    TRY
        const char *host = cgvOptions.internetServer && cgvOptions.internetServer[0] ? cgvOptions.internetServer : "127.0.0.1";
        cgvNetAnnounceIPv4(net, host, cgvNetLobbyPortOption(), cgvOptions.serverInitial0, cgvOptions.serverInitial1);
    CATCH(0xFF1)
        showFailure("Failed to announce game");
    END_TRY
}

// ---- player rows

void paintIndicator(Component *c) {
    // The row comes from userData[0], set by insertNetPlayerBar. State 0 or an unknown state
    // paints nothing, so COLOURS[0] is never used.
    auto *row = reinterpret_cast<PlayerRow *>(c->userData[0]);
    static const uint32_t COLOURS[4] = {0, CGV_NET_STATE_OK_COLOUR, CGV_NET_STATE_LAGGING_COLOUR,
                                        CGV_NET_STATE_BAD_COLOUR};
    if (!row || row->state.shown == 0 || row->state.shown > 3) return;
    paintSolid(c->w, c->h, COLOURS[row->state.shown]);
}

const char *indicatorTip(VsStr *source) {
    // No tooltip while the state is 0.
    auto *row = static_cast<PlayerRow *>(source->pointer);
    switch (row->state.shown) {
        case 1: return "The connection to this player is OK.";
        case 2: return "This player might be lagging.\nIncrease the latency setting if this persists.";
        case 3: return "The connection to this player is bad.";
        default: return nullptr;
    }
}

void kickClick(Button *b) {
    CGVNet *net = windowNet();
    // clickData[0] holds the slot. Only a host may kick, and never slot 0, which is its own.
    CGVNetPlayer *p = cgvNetPlayerAt(net, uint32_t(b->clickData[0]));
    if (p && net->mode == CGV_NET_HOST && b->clickData[0] != 0) cgvNetPlayerKick(net, p, CGV_NET_DROP_REASON_KICK);
}

// The swatch keeps its slot number in the colour source's pointer, as a number rather than an
// address.
uint32_t swatchColour(VsColor *source) { return playerColour(uint32_t(reinterpret_cast<uintptr_t>(source->pointer))); }
uint32_t swatchText(VsColor *source) { return textOn(swatchColour(source)); }

const char *roleText(VsStr *source) {
    auto *row = static_cast<PlayerRow *>(source->pointer);
    return cgvNetRoleText(windowNet(), row->slot);
}

// Updates the row's shown state once per loop count.
void rowUpdate(Component *c, int32_t x, int32_t y) {
    // The bar's children update first. The state is recomputed unless it already changed in this
    // same loop count, so several frames within one loop count do not restart the timer.
    barUpdate(c, x, y);
    auto *row = reinterpret_cast<PlayerRow *>(c);
    uint64_t now = loopCountNow();
    if (row->state.since < now || row->state.shown == 0)
        cgvNetRowStateUpdate(&row->state, cgvNetConnectionState(windowNet(), row->slot, now), now);
}

// Every frame: a row for every occupied slot, in slot order, and none for an empty one.
void followSlots(Component *c, int32_t x, int32_t y) {
    barUpdate(c, x, y);
    if (!playerList) return;
    const CGVNet *net = windowNet();
    // index counts the list's children before the slot's row. Each existing row adds two, itself
    // and its separator, so a new row lands after the rows of lower slots.
    uint32_t index = 0;
    for (uint32_t slot = 0; slot < CGV_NET_SLOTS; slot++) {
        // Offline counts every slot as empty, so leaving a session empties the list.
        bool occupied = net->mode != CGV_NET_OFFLINE && net->slots[slot].player;
        if (occupied && !rows[slot]) insertNetPlayerBar(playerList, index, slot);
        else if (!occupied && rows[slot]) dispose(&rows[slot]->bar.c.d);
        if (rows[slot]) index += 2;
    }
}

// ---- the colour, announcement and latency controls

void colourClick(Button *b) {
    // clickData[0] holds the colour index. It becomes the preferred colour for later games and the
    // local player's colour now.
    auto index = uint32_t(b->clickData[0]);
    if (index >= CGV_NET_SLOTS) return;
    cgvOptions.preferredColor = index;
    windowNet()->local.color = uint8_t(index);
}

// The button of the preferred colour shows pressed.
bool colourChosen(Button *b) { return cgvOptions.preferredColor == uint32_t(b->clickData[0]); }

bool announceEnabled(VsBool *) {
    // Editable offline, where it sets the option, or by a host not yet announced. A guest or an
    // announced host sees it disabled.
    const CGVNet *net = windowNet();
    return net->mode == CGV_NET_OFFLINE || (net->mode == CGV_NET_HOST && !net->server);
}

// What the announcement box shows: for a host, whether its game is announced (or being
// announced: the host repeats its announcement until the server answers); otherwise the
// option, which says whether the next game hosted is announced.
uint8_t announceShown;

uint8_t announceTruth() {
    const CGVNet *net = windowNet();
    return net->mode == CGV_NET_HOST ? net->server != nullptr : cgvOptions.hostAnnounce;
}

void announceUpdate(Component *c, int32_t x, int32_t y) {
    // Refreshed every frame before the button updates, so the box follows the host's server
    // connection as it comes and goes.
    announceShown = announceTruth();
    buttonUpdate(c, x, y);
}

void announceClick(Button *b) {
    // A host not yet announced announces at once and turns the option on. Offline, the click only
    // flips the option for the next game hosted.
    auto *box = reinterpret_cast<BoolButton *>(b);
    if (!vsGet(box->enabled)) return;
    CGVNet *net = windowNet();
    if (net->mode == CGV_NET_HOST && !net->server) {
        cgvOptions.hostAnnounce = true;
        announce(net);
    } else {
        cgvOptions.hostAnnounce = !cgvOptions.hostAnnounce;
    }
    announceShown = announceTruth();
}

int32_t latencyShown(VsInt *) {
    // A guest sees the latency the host set for the session; anyone else sees the option.
    const CGVNet *net = windowNet();
    return int32_t(net->mode == CGV_NET_GUEST ? net->latency : cgvOptions.hostLatency);
}

void latencySet(Scroller *, int32_t value) {
    // A guest cannot change it. The value is clamped to the slider's range, and only a real change
    // marks a drag, so a click that does not move the value sends nothing.
    if (isGuest()) return;
    if (value < int32_t(CGV_NET_LATENCY_MIN)) value = CGV_NET_LATENCY_MIN;
    if (value > int32_t(CGV_NET_LATENCY_MAX)) value = CGV_NET_LATENCY_MAX;
    if (uint32_t(value) != cgvOptions.hostLatency) latencyDragged = 1;
    cgvOptions.hostLatency = uint32_t(value);
}

// Once the mouse button is released after the slider moved, a host sends the new latency.
void latencyUpdate(Component *c, int32_t x, int32_t y) {
    scrollerUpdate(c, x, y);
    // Waits while button 0 is held or just pressed, so one action goes out per drag.
    if (!latencyDragged || (mbState[0] & (INPUT_HELD | INPUT_PRESSED))) return;
    latencyDragged = 0;
    // Offline only the option changes, and the next hosted game starts with it.
    if (windowNet()->mode != CGV_NET_HOST) return;
    uint32_t v = cgvOptions.hostLatency;
    // The resend delay is a fifteenth of the latency, e.g. 30 frames sends 2, which stays within
    // netLatencyChange's bound.
    NetLatencyChange r{uint8_t(v), uint8_t(v / 15)};
    cgvNetActionImpl(netScene, &KIV_STRUCT_NetLatencyChange, &r);
}

const char *latencyText(VsStr *) {
    // Static buffer, overwritten on each call.
    static char text[48];
    std::snprintf(text, sizeof text, "Latency setting: %d frames", latencyShown(nullptr));
    return text;
}

// ---- hosting and leaving

void hostOrLeave(Button *) {
    CGVNet *net = windowNet();
    // Does nothing while a shutdown is under way. In a session the button disconnects instead of
    // hosting.
    if (net->shutdownLevel) return;
    if (net->mode != CGV_NET_OFFLINE) {
        cgvNetShutdown(net, 1, CGV_NET_DROP_REASON_LEAVING);
        return;
    }
    uint32_t latency = cgvOptions.hostLatency;
    // An out-of-range latency option falls back to 30 frames, and a port outside 0..65535 falls
    // back to 1495.
    if (latency < CGV_NET_LATENCY_MIN || latency > CGV_NET_LATENCY_MAX) latency = 30;
    uint32_t port = cgvOptions.hostPort >= 0 && cgvOptions.hostPort < 65536 ? uint32_t(cgvOptions.hostPort) : 1495;
    TRY
        cgvNetHostIPv4(net, uint16_t(port), latency, 2, latency / 15);
        cgvNetSetPasscode(net, cgvOptions.hostPasscode);
    CATCH(0xFF1)
        showFailure("Failed to host game");
        cgvNetResetOffline(net);
        return;
    END_TRY
    if (cgvOptions.hostAnnounce) announce(net);
}

const char *hostButtonText(VsStr *) { return windowNet()->mode == CGV_NET_OFFLINE ? "Host Game" : "Disconnect"; }
bool inNetworkGame(Button *) { return windowNet()->mode != CGV_NET_OFFLINE; }
// The host button is disabled during a shutdown.
bool noShutdown(VsBool *) { return windowNet()->shutdownLevel == 0; }
bool notGuest(VsBool *) { return !isGuest(); }

// ---- the passcode

// The passcode being edited: 8 hexadecimal digits, its low 32 bits the passcode.
uint64_t passcodeEdited;
// The passcode input while the window exists; nulled on its disposal.
Uint64Input *passcodeInput;

void setPasscode(uint32_t code) {
    // Kept in the options. A guest's session holds the host's passcode, so the session is set only
    // when not a guest.
    cgvOptions.hostPasscode = code;
    if (windowNet()->mode != CGV_NET_GUEST) cgvNetSetPasscode(windowNet(), code);
}

// A passcode is a secret: drawn from the system's random source, not a predictable generator.
void randomPasscode(Button *) {
    if (isGuest()) return;
    uint32_t code = 0;
    // Draws again until the value is nonzero, so 0 is never chosen. If the system's random source
    // fails, nothing changes.
    while (code == 0) {
#ifdef _WIN32
        unsigned int value = 0;
        if (rand_s(&value) != 0) return;
        code = value;
#else
        if (getrandom(&code, sizeof code, 0) != ssize_t(sizeof code)) return;
#endif
    }
    // The input edits passcodeEdited, so it shows the new code too.
    passcodeEdited = code;
    setPasscode(code);
}

void passcodeCursorMove(Button *b) {
    if (isGuest() || !passcodeInput) return;
    // The arrows edit the passcode: it takes the keys, and its cursor shows where.
    uint64InputFocus(passcodeInput);
    // clickData[0] is 1 for the right arrow and 0 for the left.
    uint64InputMoveCursor(passcodeInput, b->clickData[0] ? 1 : -1);
}

void passcodePaste(Button *) {
    if (isGuest() || !passcodeInput) return;
    uint64InputPaste(passcodeInput);
}

// The input takes the keyboard when clicked and lets go on Enter, Escape or a click
// elsewhere; whatever it edits becomes the passcode at once. A guest sees the host's.
void passcodeUpdate(Component *c, int32_t x, int32_t y) {
    auto *input = reinterpret_cast<Uint64Input *>(c);
    // For a guest the input is read-only and mirrors the session's passcode every frame.
    if (isGuest()) {
        uint64InputUnfocus(input);
        passcodeEdited = windowNet()->passcode;
        barUpdate(c, x, y);
        return;
    }
    // A press over the input or any of its children takes focus; a press anywhere else lets go.
    if ((mbState[0] & INPUT_PRESSED) && guiState.hover && componentIsAncestor(c, guiState.hover)) {
        if (!uint64InputFocused(input)) uint64InputFocus(input);
    } else if ((mbState[0] & INPUT_PRESSED) && uint64InputFocused(input)) {
        uint64InputUnfocus(input);
    }
    if (uint64InputFocused(input) &&
        ((vkState[GLFW_KEY_ENTER] & INPUT_PRESSED) || (vkState[GLFW_KEY_ESC] & INPUT_PRESSED)))
        uint64InputUnfocus(input);
    uint64InputUpdate(c, x, y);
    // Any change to the low 32 bits, or any bit above them, is cut to 32 bits and applied, so
    // higher bits never reach the passcode.
    if (uint32_t(passcodeEdited) != cgvOptions.hostPasscode || (passcodeEdited >> 32) != 0) {
        passcodeEdited &= 0xFFFFFFFFu;
        setPasscode(uint32_t(passcodeEdited));
    }
}

void paintPasscode(Component *c) {
    auto *input = reinterpret_cast<Uint64Input *>(c);
    // A different background while the input has focus, then the bar on top.
    paintSolid(c->w, c->h, uint64InputFocused(input) ? 0x40001040u : 0x40202020u);
    barPaint(c);
}

// ---- building the window

Label *textLabel(const char *text) {
    // Left-aligned label with a fixed text; pass null and set text.getter for a changing text.
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(text);
    l->alignX = 0;
    return l;
}

Button *textButton(const char *text, ButtonFn click, uintptr_t data) {
    Button *b = buttonNewL(__func__, VORN_SRC, __LINE__);
    b->label.text = vsValue<const char *>(text);
    b->click = click;
    // clickData[0] is the word the click handler reads, such as a slot or colour index.
    b->clickData[0] = data;
    return b;
}

ActionButton *iconAction(const Sprite *sprite, ButtonFn action, uintptr_t data, const char *tip) {
    ActionButton *b = actionButtonNewL(__func__, VORN_SRC, __LINE__, action);
    b->button.label.icons[0].sprite = vsValue<const Sprite *>(sprite);
    b->button.clickData[0] = data;
    // tip may be null for no tooltip.
    if (tip) b->button.label.c.tooltip = vsValue<const char *>(tip);
    // A paste with nothing to paste says why under the tooltip.
    if (action == passcodePaste) b->button.label.c.tooltip.getter = textInputPasteTooltip;
    return b;
}

Bar *leftColumn() {
    // The colour grid, the announcement box, and two rows of initial buttons.
    Bar *left = barNewLV(__func__, VORN_SRC, __LINE__);
    left->spacing = 2;
    barAdd(left, &textLabel("Your Colour:")->c, 0);
    LinearGrid *colours = linearGridNewL(__func__, VORN_SRC, __LINE__, 22, 0);
    // One button per slot colour: the face in that colour and the number in black or white against
    // it. The index rides in both colour sources' pointers.
    for (uint32_t i = 0; i < CGV_NET_SLOTS; i++) {
        std::snprintf(colourNumbers[i], sizeof colourNumbers[i], "%u", unsigned(i));
        Button *b = textButton(colourNumbers[i], colourClick, i);
        b->faceColor.pointer = reinterpret_cast<void *>(uintptr_t(i));
        b->faceColor.getter = [](VsColor *source) { return cgvNetColors[reinterpret_cast<uintptr_t>(source->pointer)]; };
        b->label.textColor.pointer = reinterpret_cast<void *>(uintptr_t(i));
        b->label.textColor.getter = [](VsColor *source) {
            return textOn(cgvNetColors[reinterpret_cast<uintptr_t>(source->pointer)]);
        };
        b->isPressed = colourChosen;
        linearGridAdd(colours, &b->label.c);
    }
    barAdd(left, &colours->c, 0);

    // Set before the box is made so its first frame shows the right value.
    announceShown = announceTruth();
    BoolButton *check = boolButtonNewL(__func__, VORN_SRC, __LINE__, &announceShown, 1, 1);
    check->button.label.text = vsValue<const char *>("Announce on Internet Server");
    check->button.label.c.d.name = "AnnounceBox";
    check->button.label.c.update = announceUpdate;
    check->button.click = announceClick;
    check->enabled.getter = announceEnabled;
    barAdd(left, &check->button.label.c, 0);

    barAdd(left, &textLabel("Announcement Initials:")->c, 0);
    // Each of the two initials gets its own grid of 26 buttons bound to that option byte, button k
    // for 'A' + k. Like the box, they are enabled only while the announcement may change.
    for (char *initial : {&cgvOptions.serverInitial0, &cgvOptions.serverInitial1}) {
        LinearGrid *letters = linearGridNewL(__func__, VORN_SRC, __LINE__, 9, 0);
        for (uint32_t k = 0; k < 26; k++) {
            BoolButton *b = boolButtonNewL(__func__, VORN_SRC, __LINE__, reinterpret_cast<uint8_t *>(initial), 0,
                                           uint8_t('A' + k));
            b->button.label.text = vsValue<const char *>(LETTERS[k]);
            b->enabled.getter = announceEnabled;
            linearGridAdd(letters, &b->button.label.c);
        }
        barAdd(left, &letters->c, 0);
    }
    return left;
}

Bar *rightColumn() {
    // The latency text and slider, the host button, and the passcode editor with its buttons.
    Bar *right = barNewLV(__func__, VORN_SRC, __LINE__);
    right->spacing = 2;
    Label *latency = textLabel(nullptr);
    latency->text.getter = latencyText;
    barAdd(right, &latency->c, 0);
    Scroller *slider = scrollerNewLH(__func__, VORN_SRC, __LINE__);
    slider->c.d.name = "LatencySlider";
    slider->minimum = vsValue<int32_t>(CGV_NET_LATENCY_MIN);
    slider->maximum = vsValue<int32_t>(CGV_NET_LATENCY_MAX);
    slider->visible = vsValue<int32_t>(8);
    // The slider shows latencyShown and writes through latencySet; latencyUpdate sends the value
    // once the drag ends.
    slider->position.source.getter = latencyShown;
    slider->position.set = latencySet;
    slider->c.update = latencyUpdate;
    slider->c.preferredSize = vsValue(Dimension{120, 10});
    barAdd(right, &slider->c, 0);

    ActionButton *host = actionButtonNewL(__func__, VORN_SRC, __LINE__, hostOrLeave);
    host->button.label.text.getter = hostButtonText;
    // Shows pressed while in a network game.
    host->button.isPressed = inNetworkGame;
    host->enabled.getter = noShutdown;
    barAdd(right, &host->button.label.c, 0);

    barAdd(right, &textLabel("Your game's passcode:")->c, 0);
    // Starting value: the session's passcode for a guest, else the option.
    passcodeEdited = isGuest() ? windowNet()->passcode : cgvOptions.hostPasscode;
    Uint64Input *code = uint64InputNewL(__func__, VORN_SRC, __LINE__, 8, &passcodeEdited);
    code->bar.c.d.name = "Passcode";
    code->bar.c.update = passcodeUpdate;
    code->bar.c.paint = paintPasscode;
    passcodeInput = code;
    // Nulls passcodeInput when the input is disposed, so the arrow and paste buttons stop using
    // it.
    clearOnDispose(nullptr, &code->bar.c.d, &passcodeInput, sizeof passcodeInput);
    barAdd(right, &code->bar.c, 0);
    Bar *buttons = barNewLH(__func__, VORN_SRC, __LINE__);
    buttons->spacing = 2;
    // The arrows carry 0 and 1 for passcodeCursorMove's direction.
    ActionButton *parts[4] = {
        iconAction(&spr.icons.scrollArrows[0], passcodeCursorMove, 0, nullptr),
        iconAction(&spr.icons.scrollArrows[1], passcodeCursorMove, 1, nullptr),
        iconAction(&spr.icons.die[0], randomPasscode, 0, "Random passcode"),
        iconAction(&spr.icons.copypaste[1], passcodePaste, 0, "Paste passcode"),
    };
    for (ActionButton *b : parts) {
        b->enabled.getter = notGuest;
        barAdd(buttons, &b->button.label.c, 0);
    }
    barAdd(right, &buttons->c, 0);
    return right;
}

void openNetWindow(CGVScene *s) {
    // Set first: every control built below reads the session through netScene.
    netScene = s;
    guiState.palette = &paletteBlue;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    w->title.text = vsValue<const char *>("Network");
    Bar *content = barNewLV(__func__, VORN_SRC, __LINE__);
    content->insets = Insets{4, 4, 4, 4};
    content->spacing = 3;
    content->background = solidBackground(paletteColor(PALETTE_PANEL));
    barAdd(&w->column, &content->c, 1);

    Bar *header = barNewLH(__func__, VORN_SRC, __LINE__);
    header->spacing = 8;
    Label *mode = textLabel(nullptr);
    mode->text.getter = [](VsStr *) { return cgvNetModeText(windowNet()); };
    Label *state = textLabel(nullptr);
    state->text.getter = [](VsStr *) { return cgvNetStateText(windowNet()); };
    barAdd(header, &mode->c, 0);
    barAdd(header, &state->c, 1);
    barAdd(content, &header->c, 0);
    barAdd(content, &separatorNewLH(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_FACE))->c, 0);

    Bar *columns = barNewLH(__func__, VORN_SRC, __LINE__);
    columns->spacing = 8;
    barAdd(columns, &leftColumn()->c, 0);
    barAdd(columns, &rightColumn()->c, 1);
    barAdd(content, &columns->c, 0);

    barAdd(content, &textLabel("Player List:")->c, 0);
    // Starts empty; followSlots fills it on its updates.
    playerList = barNewLV(__func__, VORN_SRC, __LINE__);
    playerList->c.d.name = "PlayerList";
    playerList->spacing = 1;
    playerList->c.update = followSlots;
    clearOnDispose(nullptr, &playerList->c.d, &playerList, sizeof playerList);
    ScrollPane *pane = scrollPaneNewL(__func__, VORN_SRC, __LINE__, &playerList->c, SCROLL_PANE_V);
    pane->c.preferredSize = vsValue(Dimension{0, 96});
    barAdd(content, &pane->c, 1);

    desktopAdd(&s->screen->desktop, w);
    desktopCenter(&s->screen->desktop, w);
    netWindow = w;
    clearOnDispose(nullptr, &w->c.d, &netWindow, sizeof netWindow);
    // Prints a line to stdout when the window is disposed.
    Listener key{};
    key.callback = [](Listener *, void *, int) { std::printf("Net Tool Window disposed\n"); };
    listenerAdd(&w->c.d.listeners, key);
}

// Indexed by page (0 save/load, 1 options), each nulled on its window's disposal.
Window *menuWindows[2];  // the save/load and the options dialog

void closeDialogs() {
    // Each disposal nulls the dialog's pointer through clearOnDispose.
    if (netWindow) dispose(&netWindow->c.d);
    if (quitBox) dispose(&quitBox->c.d);
    for (Window *&w : menuWindows)
        if (w) dispose(&w->c.d);
}

// The frame and its window go together, whichever goes first.
void disposeWindowOf(Listener *key, void *, int) { dispose(key->other); }

void openMenuWindow(CGVScene *s, uint32_t page) {
    // Does nothing without an overlay hook. The hook builds the page's content and hands back its
    // frame. If it throws, the frame (if given) and the window are disposed and the exception
    // passes on.
    if (!cgvSystemMenuHooks.overlay) return;
    guiState.palette = &paletteGrey;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    w->c.d.name = page == 0 ? "SaveLoadWindow" : "OptionsWindow";
    w->title.text = vsValue<const char *>(page == 0 ? "Save/Load" : "Cargovane Options");
    Disposable *frame = nullptr;
    TRY
        Component *root = cgvSystemMenuHooks.overlay(page, &frame);
        barAdd(&w->column, root, 1);
    CATCH(EX_ANY)
        if (frame) dispose(frame);
        dispose(&w->c.d);
        RETHROW();
    END_TRY
    bindDisposal(&w->c.d, frame);
    Listener key{};
    key.other = &w->c.d;
    key.callback = disposeWindowOf;
    listenerAdd(&frame->listeners, key);
    // At least its page's size, and as large as the page's content needs (the options' last
    // row, Back, would otherwise reach past its bottom).
    w->c.preferredSize.value = Dimension{page == 0 ? 360 : 560, page == 0 ? 440 : 320};
    // The getter takes the larger of the stored size and the column's preferred size in each axis.
    // Example: 560x320 against content 500x350 gives 560x350.
    w->c.preferredSize.pointer = w;
    w->c.preferredSize.getter = [](VsDimension *source) {
        auto *window = static_cast<Window *>(source->pointer);
        Dimension own = source->value, content = vsGet(window->column.c.preferredSize);
        return Dimension{std::max(own.w, content.w), std::max(own.h, content.h)};
    };
    desktopAdd(&s->screen->desktop, w);
    desktopCenter(&s->screen->desktop, w);
    menuWindows[page] = w;
    clearOnDispose(nullptr, &w->c.d, &menuWindows[page], sizeof menuWindows[page]);
}

// ---- the toolbar

// The toolbar's buttons keep the scene whose toolbar they are in.
CGVScene *sceneOf(Button *b) { return buttonScene(b); }
// The toggle and enabled sources carry the scene in their pointer.
CGVScene *sceneOf(VsBool *source) { return static_cast<CGVScene *>(source->pointer); }

// The quit box's Yes button keeps the scene in its first action word.
void quitYes(Button *b) {
    // Read before messageBoxClose closes the box this button belongs to. In a session, leaving
    // goes through the network shutdown; offline the scene is only asked to quit.
    auto *s = reinterpret_cast<CGVScene *>(b->actionData[0]);
    messageBoxClose(b);
    if (s->net.mode != CGV_NET_OFFLINE) cgvNetShutdown(&s->net, 3, CGV_NET_DROP_REASON_LEAVING);
    else s->quitRequested = 1;
}

void quitClick(Button *b) {
    // Ignored once quitting. A second click raises the open box instead of making another.
    if (sceneIsQuitting()) return;
    CGVScene *s = sceneOf(b);
    if (quitBox) {
        desktopRaise(&s->screen->desktop, quitBox);
        return;
    }
    // Any other dialog closes first.
    closeDialogs();
    MessageBox box = messageBox(&s->screen->desktop, "Confirm Quit", "Quit and return to the Main Menu?", "Yes", quitYes,
                                "No", messageBoxClose);
    // The Yes button gets the scene in actionData[0]; quitBox is nulled when the box is disposed.
    box.first->button.actionData[0] = reinterpret_cast<uintptr_t>(s);
    quitBox = box.window;
    clearOnDispose(nullptr, &quitBox->c.d, &quitBox, sizeof quitBox);
}

bool notQuitting(VsBool *) { return !sceneIsQuitting(); }

void issuePause(CGVScene *s, bool pause) {
    // Sent as a network action, so netPause sets the flag, not this call.
    NetPause r{pause};
    cgvNetActionImpl(s, &KIV_STRUCT_NetPause, &r);
}

void pauseClick(Button *b) {
    CGVScene *s = sceneOf(b);
    issuePause(s, !s->state.paused);
}

// Space and the Pause key toggle the pause from anywhere; while paused (without sandbox
// rules) a click anywhere else goes on with the game.
void pauseUpdate(Component *c, int32_t x, int32_t y) {
    // The keys are ignored while a text input has focus. The click-to-resume test skips the pause
    // button itself, which toggles through its own action.
    buttonUpdate(c, x, y);
    CGVScene *s = sceneOf(reinterpret_cast<Button *>(c));
    bool keys = !textFocus && ((vkState[GLFW_KEY_SPACE] & INPUT_PRESSED) || (vkState[GLFW_KEY_PAUSE] & INPUT_PRESSED));
    if (keys) issuePause(s, !s->state.paused);
    else if (s->state.paused && !s->state.sandboxRules && (mbState[0] & INPUT_RELEASED) && guiState.hover != c)
        issuePause(s, false);
}

bool pausedNow(VsBool *source) { return sceneOf(source)->state.paused != 0; }
bool netOpen(Button *) { return netWindow != nullptr; }
// The network button is disabled while a scenario runs.
bool noTutorial(VsBool *source) { return sceneOf(source)->scenarioState.scenario == 0; }

}  // namespace

void insertNetPlayerBar(Bar *grid, uint32_t index, uint32_t slot) {
    // Does nothing for an out-of-range slot or one that already has a row. Left to right, the row
    // holds a kick button (host only, never for slot 0), the colour swatch with the slot number,
    // the role text, and the state indicator.
    if (slot >= CGV_NET_SLOTS || rows[slot]) return;
    CGVNet *net = windowNet();
    // The row gets its slot before any child is added.
    PlayerRow *row = componentNewL<PlayerRow>(__func__, VORN_SRC, __LINE__, [&](PlayerRow *r) {
        barInit(&r->bar, 0);
        r->slot = uint8_t(slot);
    });
    row->bar.spacing = 4;
    row->bar.c.update = rowUpdate;
    if (net->mode == CGV_NET_HOST && slot != 0) {
        Button *kick = textButton(nullptr, kickClick, slot);
        kick->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.unavailable[0]);
        kick->label.c.tooltip = vsValue<const char *>("Kick");
        std::snprintf(row->kickName, sizeof row->kickName, "Kick%u", unsigned(slot));
        kick->label.c.d.name = row->kickName;
        barAdd(&row->bar, &kick->label.c, 0);
    }
    Label *swatch = labelNewL(__func__, VORN_SRC, __LINE__);
    std::snprintf(row->number, sizeof row->number, "%u", unsigned(slot));
    swatch->text = vsValue<const char *>(row->number);
    swatch->c.preferredSize = vsValue(Dimension{40, 12});
    swatch->textColor.pointer = reinterpret_cast<void *>(uintptr_t(slot));
    swatch->textColor.getter = swatchText;
    // The swatch keeps its slot in userData[0] and passes it to swatchColour through a temporary
    // colour source.
    swatch->c.userData[0] = slot;
    swatch->c.paint = [](Component *c) {
        VsColor colour{};
        colour.pointer = reinterpret_cast<void *>(c->userData[0]);
        paintSolid(c->w, c->h, swatchColour(&colour));
        labelPaint(c);
    };
    barAdd(&row->bar, &swatch->c, 0);
    Label *role = textLabel(nullptr);
    role->text.pointer = row;
    role->text.getter = roleText;
    barAdd(&row->bar, &role->c, 1);
    Label *indicator = labelNewL(__func__, VORN_SRC, __LINE__);
    indicator->c.preferredSize = vsValue(Dimension{16, 12});
    indicator->c.userData[0] = reinterpret_cast<uintptr_t>(row);
    indicator->c.paint = paintIndicator;
    indicator->c.tooltip.pointer = row;
    indicator->c.tooltip.getter = indicatorTip;
    barAdd(&row->bar, &indicator->c, 0);

    // rows[slot] is set here and nulled with the row, which followSlots relies on.
    rows[slot] = row;
    clearOnDispose(nullptr, &row->bar.c.d, &rows[slot], sizeof rows[slot]);
    Separator *line = separatorNewLH(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_FACE));
    // The separator goes with its row.
    bindDisposal(&row->bar.c.d, &line->c.d);
    uint32_t count = barCount(grid);
    // An index past the end is clamped, so the row is appended.
    if (index > count) index = count;
    barInsert(grid, index, &row->bar.c, 0);
    // The separator goes right after its row, which keeps followSlots' two-per-row count.
    barInsert(grid, index + 1, &line->c, 0);
}

uint32_t cgvNetConnectionStateOf(uint32_t slot) {
    // The shown (smoothed) state of a slot's row, 0 when the slot has no row.
    return slot < CGV_NET_SLOTS && rows[slot] ? rows[slot]->state.shown : 0;
}

bool cgvSystemToolsDialogOpen() { return quitBox || netWindow || menuWindows[0] || menuWindows[1]; }

CGVSystemMenuHooks cgvSystemMenuHooks;

void systemMenuToggle(CGVScene *scene, uint32_t page) {
    // Pages above 1 are ignored. When the page's window is open, every dialog closes; otherwise
    // the others close and the page opens.
    if (page > 1) return;
    if (menuWindows[page]) {
        closeDialogs();
        return;
    }
    closeDialogs();
    openMenuWindow(scene, page);
}

void netToggleAction(CGVScene *scene) {
    // Same toggle for the Network window: open closes every dialog, closed closes the others and
    // opens it.
    if (netWindow) {
        closeDialogs();
        return;
    }
    closeDialogs();
    openNetWindow(scene);
}

void cgvSystemBuildToolbar(Bar *toolbar) {
    // Adds, in order, the return, pause, save/load, options and network buttons, each bound to the
    // toolbar's scene for sceneOf.
    CGVScene *scene = toolbarScene(toolbar);
    guiState.palette = &paletteBlue;
    ActionButton *leave = iconAction(&spr.icons.backArrow2[0], quitClick, 0, "Return to Main Menu");
    buttonBindScene(&leave->button, scene);
    leave->enabled.getter = notQuitting;
    barAdd(toolbar, &leave->button.label.c, 0);

    ToggleButton *pause = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    pause->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.pause[0]);
    pause->button.label.c.tooltip = vsValue<const char *>("Pause");
    pause->button.label.c.d.name = "PauseButton";
    buttonBindScene(&pause->button, scene);
    pause->state.getter = pausedNow;
    pause->state.pointer = scene;
    pause->action = pauseClick;
    pause->button.label.c.update = pauseUpdate;
    // The pause button is made two pixels wider than its label's preferred size.
    Dimension icon = labelPreferredSize(&pause->button.label.c.preferredSize);
    pause->button.label.c.preferredSize = vsValue(Dimension{icon.w + 2, icon.h});
    barAdd(toolbar, &pause->button.label.c, 0);

    ActionButton *saveLoad =
        iconAction(&spr.icons.saveLoad2[0], [](Button *b) { systemMenuToggle(sceneOf(b), 0); }, 0, "Save/Load");
    buttonBindScene(&saveLoad->button, scene);
    saveLoad->button.label.c.d.name = "SaveLoadButton";
    saveLoad->button.isPressed = [](Button *) { return menuWindows[0] != nullptr; };
    barAdd(toolbar, &saveLoad->button.label.c, 0);
    ActionButton *options =
        iconAction(&spr.icons.options2[0], [](Button *b) { systemMenuToggle(sceneOf(b), 1); }, 0, "Options");
    buttonBindScene(&options->button, scene);
    options->button.label.c.d.name = "OptionsButton";
    options->button.isPressed = [](Button *) { return menuWindows[1] != nullptr; };
    barAdd(toolbar, &options->button.label.c, 0);

    ActionButton *network = iconAction(&spr.icons.network2[0], [](Button *b) { netToggleAction(sceneOf(b)); }, 0, "Network");
    buttonBindScene(&network->button, scene);
    network->button.label.c.d.name = "NetworkButton";
    network->button.isPressed = netOpen;
    network->enabled.getter = noTutorial;
    network->enabled.pointer = scene;
    barAdd(toolbar, &network->button.label.c, 0);
}

#include "src/tool/SystemTools.kiv"
