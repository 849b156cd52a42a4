#pragma once
// Prefix legend: rcs... = rail construction settings, rb... = rail builder (the tool),
// rc... = rail construction (window, messages, routines shared by tool and actions).
// The rail builder: the player's settings for it (saved with the game), its modes, and the
// routines and game actions through which track, signals, conversions, stations, bridges,
// tunnels and turntables are built. Every routine runs twice: in the tool for the preview
// (commit 0, no world change) and in the action on every peer (commit 1), so an action
// repeats every check of its tool whatever a peer sent.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "src/Views.h"
#include "src/structures/Structure.h"
#include "src/gui/ValueSource.h"

struct CGVScene;

struct CGVStructure;
struct TrainStation;
struct Bar;

KIV() enum RailConstructionMode {
    RCM_NONE = 0,
    RCM_MULTI = 1,      // free drawing: the kind of line follows the drag
    RCM_VERT = 2,       // diagonal along (1, -1): corner pieces 4 and 32
    RCM_DIAGR = 3,      // straight along x
    RCM_HOR = 4,        // diagonal along (1, 1): corner pieces 8 and 16
    RCM_DIAGL = 5,      // straight along y
    RCM_TURNTABLE = 6,
    RCM_SIGNAL = 7,
    RCM_STATION = 8,
    RCM_BRIDGE = 9,
    RCM_TUNNEL = 10,
    RCM_CONVERT = 11,
    RCM_DESTROY = 12,
};

// The player's choices, one per scene, saved as its 28-byte image.
struct RailConstructionSettings {
    uint32_t mode;           // RailConstructionMode of the current tool
    uint8_t removeMode;
    uint8_t highSpeed;
    uint8_t electrified;
    uint8_t signal2;         // back-traversable signals
    uint32_t signalSpacing;  // 1..255 (tiles between dragged signals)
    uint32_t dir;            // turntable direction 0..3
    uint8_t autoConnect;
    uint8_t pad0[3];
    uint8_t yAligned;        // platforms along y
    uint8_t pad1[3];
    uint32_t length;         // platform length in tiles
};
static_assert(sizeof(RailConstructionSettings) == 28, "the settings are saved as their image");

void rcsInit(RailConstructionSettings *settings);
void rcsSave(RailConstructionSettings *settings, OutputStream *out);
// Raises 0xF00 "Unsupported version %u"; normalises what it read (see the .cpp).
void rcsLoad(RailConstructionSettings *settings, InputStream *in);

// ---------------------------------------------------------------- game actions

KIV(netAction(netRBDrawLine)) struct NetRBDrawLine {
    CGVCursor start;
    CGVCursor cur;
    uint8_t mode;
    uint8_t signalSpacing;
    bool removeMode;
    bool highSpeed;
    bool electrified;
    bool signal2;
};

KIV(netAction(netRBPlaceSignal)) struct NetRBPlaceSignal {
    CGVCursor cur;
    bool removeMode;
    bool signal2;
};

KIV(netAction(netRBConvert)) struct NetRBConvert {
    Point start;
    Point cur;
    bool canDowngrade;
    bool highSpeed;
    bool electrified;
};

KIV(netAction(netRBTrunc)) struct NetRBTrunc {
    uint32_t trainStationID;
    Rectangle rem;
    bool biasX;
    bool biasY;
};

KIV(netAction(netRBTrainStation)) struct NetRBTrainStation {
    CGVCursor start;
    uint32_t connectionID;
    uint8_t length;
    bool yAligned;
    bool highSpeed;
    bool electrified;
};

KIV(netAction(netRBBridge)) struct NetRBBridge {
    CGVCursor start;
    CGVCursor cur;
    bool highSpeed;
    bool electrified;
};

KIV(netAction(netRBTunnel)) struct NetRBTunnel {
    Point cur;
    bool highSpeed;
    bool electrified;
};

KIV(netAction(netRBTurntable)) struct NetRBTurntable {
    Point cur;
    uint8_t dir;
    bool autoConnect;
};

// The featureLock bit that forbids a mode of the rail builder (for signals, of the kind
// signal2 chooses): one-way or back-traversable signals, demolition, track building for
// everything else.
uint32_t rcModeLock(uint32_t mode, bool signal2);

void netRBDrawLine(CGVScene *scene, NetRBDrawLine *action);
void netRBPlaceSignal(CGVScene *scene, NetRBPlaceSignal *action);
void netRBConvert(CGVScene *scene, NetRBConvert *action);
void netRBTrunc(CGVScene *scene, NetRBTrunc *action);
void netRBTrainStation(CGVScene *scene, NetRBTrainStation *action);
void netRBBridge(CGVScene *scene, NetRBBridge *action);
void netRBTunnel(CGVScene *scene, NetRBTunnel *action);
void netRBTurntable(CGVScene *scene, NetRBTurntable *action);

// ---------------------------------------------------------------- track lines

// Error codes of the line routine (rcErrorMessage has their texts).
enum : int32_t {
    RC_OK = 0,
    RC_NOTHING = 1,
    RC_OUTSIDE = 2,
    RC_LACKING = 3,
    RC_NO_TRACK = 4,
    RC_NO_DIRECTION = 5,
    RC_SLOPE = 6,
    RC_NOT_LEVEL = 7,
    RC_TRAIN = 8,
    RC_BUILDING = 9,
    RC_TILE = 10,
    RC_WATER = 11,
};

// A planned tile of a preview as a list value: x in bits 0-15, y in 16-31, the word of the
// planned segment alone (segment on track ground 0x20) in 32-63.
uint64_t rcPlannedTile(int32_t x, int32_t y, uint32_t word);

// Walks the line of the action over at most (width + height) x 2 + 4 tiles, applying
// cgvRailBuilderDrawPixel to each; returns 0 or the line's code and writes its tile into
// errorTile. With commit 0 it fills the lists (rcPlannedTile values; either may be null)
// and the cost; with commit 1 it changes the world and pays tile by tile.
int32_t cgvRailBuilderLine(CGVScene *scene, const NetRBDrawLine *action, AList *goodList, AList *badList,
                           int32_t *cost, Point *errorTile, bool commit);
int32_t cgvRailBuilderDrawPixel(CGVScene *scene, const NetRBDrawLine *action, AList *goodList, AList *badList,
                                int32_t *cost, int32_t x, int32_t y, uint32_t segment, bool reversed, uint32_t index,
                                bool commit);
// The segment a click inside one tile chooses in a mode.
uint32_t rcSingleTileSegment(uint32_t mode, uint16_t fx, uint16_t fy);
// The message of a code in a mode (null for 0 and for code 3 outside removal and signals,
// whose message is the lacking sentence).
const char *rcErrorText(uint32_t mode, bool removeMode, int32_t code);
// Shows the popup of a code at tile (x, y): the lacking sentence of the current tool's
// preview cost for code 3 when building track (or of what this line would cost when no
// tool is current).
void rcErrorMessage(int32_t x, int32_t y, uint32_t mode, bool removeMode, int32_t code);

// ---------------------------------------------------------------- signals and conversion

// One signal on the tile under the cursor: 0 or a code of the line routine.
int32_t rcPlaceSignals(CGVScene *scene, const NetRBPlaceSignal *action, bool commit);
// The conversion of the rectangle (clamped to the map): with a cost only prices it, without
// one converts. Returns the number of tiles with track met.
uint32_t rcConvert(CGVScene *scene, const NetRBConvert *action, int32_t *cost);

// ---------------------------------------------------------------- stations

// The rectangle of a shortening drag from the start tile to the cursor's tile, clipped to
// the map (width or height 0 when it misses the map), and the biases towards the drag start.
CGVRect rcTruncRect(CGVScene *scene, const CGVCursor &start, const CGVCursor &cur);

// The platform rectangle of a station of length tiles centred on the cursor (width or
// height 0 for length 0).
CGVRect rcStationRect(const CGVCursor &cursor, uint32_t length, bool yAligned);
// What the tool connects a platform to: a station in line with it (same orientation) just
// beyond the end nearer to the cursor, beyond the other end or overlapping it; else the
// main structure of the nearest industry the platform could serve; else null.
CGVStructure *rcStationConnection(CGVScene *scene, const CGVRect &platform, bool yAligned, const CGVCursor &cursor);
// The station check: 0 or a placement code; fills the platform rectangle, adds the cost and
// names the station it extends (connection a station) or null.
int32_t rcStationCheck(CGVScene *scene, const NetRBTrainStation *action, CGVStructure *connection, CGVRect *platform,
                       int32_t *cost, TrainStation **extended);

// ---------------------------------------------------------------- bridges, tunnels, turntables

// The straight run a bridge or tunnel takes: its two end tiles, the track level in height
// steps, the direction from the first end (0 +x, 1 -y, 2 -x, 3 +y) and the variant
// (highSpeed << 8 | electrified).
struct RcSpan {
    int16_t x0, y0, x1, y1;
    uint8_t height;
    uint8_t dir;
    uint16_t variant;
};

enum : int32_t { RC_KIND_BRIDGE = 0, RC_KIND_TUNNEL = 1 };
// Codes of the bridge and tunnel checks (rcPortalErrorText has their texts): 3 and 4 an end or
// the start off the map; 15 is the bridge's preview before the drag.
enum : int32_t { RC_PORTAL_END_OUTSIDE = 3, RC_PORTAL_START_OUTSIDE = 4, RC_PORTAL_BEFORE_DRAG = 15 };
const char *rcPortalErrorText(int32_t kind, int32_t code, char *buffer, size_t size);
// The checks: 0 or a code; the span and the cost (added) of what would be built.
int32_t rcBridgeCheck(CGVScene *scene, const NetRBBridge *action, RcSpan *span, int32_t *cost);
int32_t rcTunnelCheck(CGVScene *scene, const NetRBTunnel *action, RcSpan *span, int32_t *cost);
// 8 when another portal of the kind passes a tile of the span at its level, else 0.
int32_t rcPortalIntersection(CGVScene *scene, const RcSpan &span, int32_t kind);
// The turntable check: 0 or a placement code; the entrance tile, the segments that join the
// entrance's track to the turntable (0 when none are added), and the cost (added).
int32_t rcTurntableCheck(CGVScene *scene, const NetRBTurntable *action, Point *entrance, uint32_t *connection,
                         int32_t *cost);

// ---------------------------------------------------------------- the tool and the window

// Chooses a mode: creates the Rail Builder tool, or ends it when the mode is already on.
void rbModeSelect(CGVScene *scene, uint32_t mode);
// The tool that is current, or null.
struct RailBuilderTool;
RailBuilderTool *rbCurrentTool();
// The tool's entries: its mouse function in the tool-input list (once a frame with the world
// view), its world preview (render list) and its price tag (overlay list).
void rbMouse(void *tool, CGVView *view, Point mouse);
void cgvRailBuilderRender(void *tool);
void rbPaint(void *tool);
// What rbMouse does for one frame, given the view's cursor and the left button's state (the
// tests call it directly).
void rbMouseAt(RailBuilderTool *tool, const CGVCursor &cursor, int32_t buttonState, bool shift, bool control);
// The tool's preview of the last frame: cost, code, valid flag, planned tiles.
const int32_t *rbPreviewCost(const RailBuilderTool *tool);
int32_t rbPreviewCode(const RailBuilderTool *tool);
bool rbPreviewValid(const RailBuilderTool *tool);
uint32_t rbPreviewTiles(const RailBuilderTool *tool, bool good);
// The structure the station preview connects to, or null.
CGVStructure *rbPreviewConnection(const RailBuilderTool *tool);
// The last tile of the previewed line (where the release stops) and whether it is refused;
// false when the preview has no tiles.
bool rbPreviewEnd(const RailBuilderTool *tool, Point *end, bool *refused);
// Station mode: where the last overlay drew the price tag and the platform's outline on the
// screen (the main view's units).
Rectangle rbPreviewTagRect(const RailBuilderTool *tool);
Rectangle rbPreviewPlatformRect(const RailBuilderTool *tool);
// The tiles on the map where a track joins the Train Core (one beyond each of its exits),
// up to max of them; none without a Train Core. The rail builder tints them while track is
// drawn, in this colour.
uint32_t rbCoreEntrances(const CGVScene *scene, Point *out, uint32_t max);
inline constexpr uint32_t RB_ENTRANCE_COLOUR = 0xFF40D060u;

// The Railroad Construction window: opens it (starting free track drawing unless track
// building is locked) or closes it (ending the tool). Null while closed.
void rcwToggleAction(CGVScene *scene);
struct Window;
Window *rcwWindow();
// The toolbar button that toggles the window, appended to the bar.
void cgvRailConstructionBuildToolbar(Bar *bar);
// A mode button of the window was clicked: ends the tool for the current mode, else
// starts the mode (each button's enable rule is tested again).
void rcModeButtonClick(CGVScene *scene, uint32_t mode);
// Whether the scene's feature lock lets the mode's button be used.
bool rcModeEnabled(const CGVScene *scene, uint32_t mode);
// The option window of the current tool ("Turntable", "Signals", "Train Station
// Construction"), or null.
Window *rbOptionWindow();
