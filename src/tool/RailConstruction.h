#pragma once
// Prefix legend: rcs... = rail construction settings, rb... = rail builder (the tool),
// rc... = rail construction (window, messages, routines shared by tool and actions).
// The rail builder: the player's settings for it (saved with the game), its modes, and the
// routines and game actions through which track, signals, conversions, stations, bridges,
// tunnels and turntables are built. Every routine runs twice: in the tool for the preview
// (commit 0, no world change) and in the action on every peer (commit 1), so an action
// repeats every check of its tool whatever a peer sent.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "src/Views.h"
#include "src/structures/Structure.h"
#include "src/gui/ValueSource.h"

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

void netRBDrawLine(NetRBDrawLine *action);
void netRBPlaceSignal(NetRBPlaceSignal *action);
void netRBConvert(NetRBConvert *action);
void netRBTrunc(NetRBTrunc *action);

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
int32_t cgvRailBuilderLine(const NetRBDrawLine *action, AList *goodList, AList *badList, int32_t *cost,
                           Point *errorTile, bool commit);
int32_t cgvRailBuilderDrawPixel(const NetRBDrawLine *action, AList *goodList, AList *badList, int32_t *cost,
                                int32_t x, int32_t y, uint32_t segment, bool reversed, uint32_t index, bool commit);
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
int32_t rcPlaceSignals(const NetRBPlaceSignal *action, bool commit);
// The conversion of the rectangle (clamped to the map): with a cost only prices it, without
// one converts. Returns the number of tiles with track met.
uint32_t rcConvert(const NetRBConvert *action, int32_t *cost);

// ---------------------------------------------------------------- stations

// The rectangle of a shortening drag from the start tile to the cursor's tile, clipped to
// the map (width or height 0 when it misses the map), and the biases towards the drag start.
CGVRect rcTruncRect(const CGVCursor &start, const CGVCursor &cur);

// ---------------------------------------------------------------- the tool and the window

// Chooses a mode: creates the Rail Builder tool, or ends it when the mode is already on.
void rbModeSelect(uint32_t mode);
// The tool that is current, or null.
struct RailBuilderTool;
RailBuilderTool *rbCurrentTool();
// The tool's mouse function, for one frame with the view's cursor and the left button's
// state (the world view calls it through the tool-input list; the tests call it directly).
void rbMouseAt(RailBuilderTool *tool, const CGVCursor &cursor, int32_t buttonState, bool shift, bool control);
// The tool's preview of the last frame: cost, code, valid flag, planned tiles.
const int32_t *rbPreviewCost(const RailBuilderTool *tool);
int32_t rbPreviewCode(const RailBuilderTool *tool);
bool rbPreviewValid(const RailBuilderTool *tool);
uint32_t rbPreviewTiles(const RailBuilderTool *tool, bool good);
