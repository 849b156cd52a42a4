#pragma once
// Prefix legend: ts... = train station.
// Train stations: a straight platform of one or more station track tiles along one axis,
// with the station building in its middle. A station may serve one industry within the
// station range: trains stopping there load from and unload into that industry's stock.
// The rail tool places, lengthens, converts, prices and shortens stations through the
// functions below; the two station actions move the connection between industries.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/Plane.h"
#include "src/structures/Structure.h"

struct CGVScene;

struct MarkovChain;

enum : uint16_t {
    CGV_PLATFORM_VERTICAL = 1,     // the platform runs along y
    CGV_PLATFORM_HIGH_SPEED = 2,
    CGV_PLATFORM_ELECTRIFIED = 4,
};

struct TrainStation {
    CGVStructure s;
    uint16_t length;            // tiles, at least 1
    uint16_t platformFlags;     // CGV_PLATFORM_*
    Disposable *window;         // the open station window, or null
    uint8_t reconnecting;       // the reconnect tool of this station is current
    uint32_t displayList;       // 0 until first drawn
    uint8_t listDirty;
    uint32_t listTextures;      // the texture generation the list was compiled with
    uint32_t renderEntry;       // sequence of the world-render entry
    // The scene's set of station names this station's name is counted in (the scene it was
    // named in), or null while it is not counted.
    LHMap *nameSet;
};

// Longest station name a saved record may hold.
enum : uint32_t { CGV_STATION_NAME_MAX = 1024 };

// The chain unconnected stations are named from ("nameGen/stellar.bin" unless a test puts
// its own).
extern MarkovChain *cgvStationNames;

// The station's tile word: segment 1 along x or 2 along y, the high-speed and electrified
// bits, ground 0x60 and flags 0x05.
uint32_t cgvTrainStationTileWord(uint16_t platformFlags);

// Builds a station of length tiles from (x, y) along its axis, serving industry (or none),
// named name (taken over; null: generated). Every tile is checked before any is written:
// tiles off the map, a length of 0 or flags above 7 raise 0xF00; a tile that already has an
// owner raises 0x10000 "Cannot build train platform on existing structure at %i %i: %p".
TrainStation *cgvTrainStationNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                  uint16_t length, uint16_t platformFlags, CGVIndustry *industry, char *name);
// The constructor's work on a zeroed record in caller storage; disposes it when it raises.
void cgvTrainStationInit(TrainStation *station, CGVScene *scene, int32_t x, int32_t y, uint16_t length, uint16_t platformFlags,
                         CGVIndustry *industry, char *name);
// Reader: u32 version (0 or 1), i32 x, y, u16 length, u16 flags, and in version 1 the name
// (u32 length, at most CGV_STATION_NAME_MAX, then the bytes). Tiles off the map or already
// owned are bad data (0xF00).
KIV(structure) CGVStructure *cgvTrainStationRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
void cgvTrainStationWrite(CGVStructure *structure, OutputStream *out);

// Lengthens the station over count tiles from (x, y) on its axis row or column. Raises 0xF00
// for tiles off the map or off the axis, or a length past 65535, and 0x10000 for a tile of
// another structure, before changing anything.
void cgvTrainStationExtend(TrainStation *station, int32_t x, int32_t y, uint16_t count);
// Adds to the stash what a change of a station costs (station null: a new one).
void cgvTrainStationCost(TrainStation *station, uint8_t highSpeed, uint8_t electrified, int32_t buildings,
                         int32_t trackTiles, int32_t platformTiles, int32_t *stash);

// Results of removing an area of a station.
enum : int32_t {
    CGV_TS_AREA_NOTHING = 0,    // the area misses the station
    CGV_TS_AREA_SHORTENED = 1,
    CGV_TS_AREA_REMOVED = 2,    // the whole station
    CGV_TS_AREA_BLOCKED = 3,    // a train stands on a tile that would go; nothing changed
};
// Removes (stash null) or prices the part of the station inside the rectangle, widened to
// one end of the station (a station is never split): biasX and biasY (signed) tip the
// choice of end.
int32_t cgvTrainStationRemoveArea(TrainStation *station, const CGVRect *area, int8_t biasX, int8_t biasY,
                                  int32_t *stash);
// The remove slot: 2 when a train stands on the station; else 0 (refund, or gone).
int32_t cgvTrainStationRemove(CGVStructure *structure, int32_t *stash);
// The convert slot: to the high-speed and electrified bits asked.
void cgvTrainStationConvert(CGVStructure *structure, int32_t x, int32_t y, uint8_t highSpeed, uint8_t electrified,
                            int32_t *stash);

// 0 when a station over the rectangle may serve the structure's industry; 1 for no
// structure or one without an industry; 2 when none of that industry's structures lies in
// the station range.
uint32_t tsConnectCheck(const CGVRect *station, CGVStructure *structure);
// The popup text of a failed check (the range filled in for code 2).
const char *tsConnectErrorText(const CGVScene *scene, uint32_t code, char *buffer, size_t size);
// Names the station after its industry's structure (with the first free Greek letter or
// number), or from the name chain when it serves none. Raises 0x80000000 "Out of memory".
void tsGenName(TrainStation *station);

// The station actions.
struct NetTSDisconnect;
struct NetTSReconnect;
void netTSDisconnect(CGVScene *scene, NetTSDisconnect *record);
void netTSReconnect(CGVScene *scene, NetTSReconnect *record);
KIV(netAction(netTSDisconnect)) struct NetTSDisconnect {
    uint32_t station;
};
KIV(netAction(netTSReconnect)) struct NetTSReconnect {
    uint32_t station;
    uint32_t target;
    Point p;
};

void stationRender(void *station);
// The select slot: raises the station's window, or builds it.
void stationSelect(CGVStructure *structure);
// The connection effect for the local player (cgvStructureWindowServices.connectEffect).
void tsConnectEffect(uint8_t ground, const CGVRect *rect, const CGVStructure *from, bool disconnecting, int32_t blink);
// The reconnect tool of the window's "Reconnect" button: while it is current, a release
// over an empty tile drops the station's connection and one over a building the station may
// serve connects it there (each through its action), ending the tool; a building it may not
// serve shows why and keeps the tool. Started again, it ends instead (returns null).
Disposable *tsReconn(TrainStation *station);
// What a release of the tool's button over tile (x, y) does.
void tsReconnRelease(Disposable *tool, int32_t x, int32_t y);
