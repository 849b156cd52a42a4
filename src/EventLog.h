#pragma once
// The event log: the running record of what happened in a game. Every subsystem adds
// entries with a quality (which decides the sound and the icon), an optional cause (an area
// of the map, a train or a structure) and a formatted text. A ticker in the game screen
// (src/EventLogTicker.h) announces new entries one at a time, from the announcement state
// the log keeps here; the entries are saved inside the map section.
#include <cstdarg>
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/LHMap.h"
#include "Vorn/src/format/BMFont.h"
#include "src/CGVArt.h"

// The sound played when an entry is announced (a member of the sound set, or null for a
// silent quality) and its icon (a sprite of the icons record).
struct KivValue_CGVEventQuality {
    KivEnumValue head;
    Sound *const *sound;
    const Sprite *const *icon;
};

KIV() enum CGVEventQuality {
    CGVEVQ_STIGMA = 0 KIV_COLS(&cgvArt.ev_bad, &cgvArt.reputation[1]),
    CGVEVQ_NEUTRAL = 1 KIV_COLS(&cgvArt.ev_neutral, &cgvArt.scales),
    CGVEVQ_GOOD = 2 KIV_COLS(&cgvArt.ev_minor, &cgvArt.harvest),
    CGVEVQ_CONCLUSION = 3 KIV_COLS(&cgvArt.ev_minor, &cgvArt.status[1]),
    CGVEVQ_REPUTATION = 4 KIV_COLS(&cgvArt.ev_minor, &cgvArt.reputation[0]),
    CGVEVQ_STUCK = 5 KIV_COLS(&cgvArt.ev_stuck, &cgvArt.status[7]),
    CGVEVQ_ANGRY = 6 KIV_COLS(&cgvArt.ev_angry, &cgvArt.anger),
    CGVEVQ_SILENT = 7 KIV_COLS(nullptr, &cgvArt.discard[0]),
    CGVEVQ_VICTORY = 8 KIV_COLS(&cgvArt.ev_victory, &cgvArt.status[4]),
    CGVEVQ_GAME_OVER = 9 KIV_COLS(&cgvArt.ev_gameover, &cgvArt.death),
    CGVEVQ_ATTENTION = 10 KIV_COLS(&cgvArt.ev_attn, &cgvArt.status[5]),
    CGVEVQ_REMINDER = 11 KIV_COLS(&cgvArt.ev_reminder, &cgvArt.go[0]),
    CGVEVQ_ACHIEVEMENT = 12 KIV_COLS(&cgvArt.ev_achievement, &cgvArt.coin),
    CGVEVQ_WAKEUP = 13 KIV_COLS(&cgvArt.ev_wakeup, &cgvArt.alarmBell),
    CGVEVQ_FAIL = 14 KIV_COLS(&cgvArt.ev_fail, &cgvArt.reputation[2]),
    CGVEVQ_NEWS = 15 KIV_COLS(&cgvArt.ev_news, &cgvArt.paper),
    CGVEVQ_DISCONNECT = 16 KIV_COLS(&cgvArt.ev_disconnect, &cgvArt.disconnect),
    CGVEVQ_CATASTROPHIC = 17 KIV_COLS(&cgvArt.ev_catastrophic, &cgvArt.death),
};
KIV_DECLARE_ENUM_COLUMNS(CGVEventQuality);

enum : uint32_t { CGV_EVENT_QUALITY_COUNT = 18 };

// The log keeps its newest entries: the same number on every peer, since entries come from
// the simulation, and so a bounded save and state transfer however long the game runs.
enum : uint32_t { CGV_EVENT_LOG_LIMIT = 4096 };

// Cause kinds.
enum : uint32_t {
    CGV_CAUSE_NONE = 0,
    CGV_CAUSE_AREA = 1,       // x, y, width, height in tiles
    CGV_CAUSE_TRAIN = 2,      // the Train, null once it has been disposed
    CGV_CAUSE_STRUCTURE = 3,  // the CGVStructure, null once it has been disposed
};

// 16 bytes: an area, or a train or structure pointer in its first bytes.
union CGVEventCause {
    int32_t area[4];
    void *object;
    uint8_t bytes[16];
};
static_assert(sizeof(CGVEventCause) == 16, "a cause is 16 bytes");

// One heap block per entry, the text and its NUL stored at its end.
struct CGVEventLogEntry {
    uint32_t quality;
    uint32_t causeKind;
    CGVEventCause cause;
    char text[];
};

struct CGVEventLog {
    Disposable d;             // dispose function cgvEventLogDispose
    AList entries;            // CGVEventLogEntry pointers, oldest first
    uint32_t shown;           // the entry the ticker shows or shows next
    BmfText tickerText;
    float phase;              // 0 to 1 while announcing; 1 or more: idle
    uint32_t textWidth;
    const Sprite *icon;
};

// What the log uses of the game screen, the camera, the map, the trains and the sounds.
// cgvWireServices (src/Wiring.h) fills them at start-up; a null member does nothing (and a
// null position function leaves the camera where it is).
struct CGVEventLogServices {
    void (*playSound)(Sound *sound);
    // Opens the event log window with the entry selected (null: none).
    void (*show)(CGVEventLogEntry *entry);
    // Sets the main camera's look-at point (world units, one tile = 1).
    void (*lookAt)(float x, float y, float height);
    // The world position of the train's head.
    void (*trainPosition)(float out[3], void *train);
    // The structure's tile rectangle (x, y, width, height) and ground height in steps.
    void (*structureRect)(const void *structure, int32_t rect[4], uint32_t *groundHeight);
    // The terrain height at a real map position, world units.
    float (*mapHeightAt)(float x, float y);
};

extern CGVEventLogServices cgvEventLogServices;

// Initialises the log in caller storage (its ticker is cgvEventLogTickerInit's).
void cgvEventLogInit(CGVEventLog *log);
void cgvEventLogDispose(Disposable *d);
// Adds an entry. cause points at the cause value: four int32_t for an area (kind 1), the
// object pointer for a train or structure (kinds 2 and 3; the object must exist and begin
// with its Disposable: the entry's cause is nulled when it is disposed); unread for kind 0.
// An entry that repeats the newest entry of the same train or structure (same quality and
// text) is not added again: that entry moves to the end of the log instead, to be announced
// anew. Past CGV_EVENT_LOG_LIMIT entries the oldest go.
void cgvEventLogVA(CGVEventLog *log, uint32_t quality, uint32_t causeKind, const void *cause, const char *format,
                   va_list arguments);
void cgvEventLog(CGVEventLog *log, uint32_t quality, uint32_t causeKind, const void *cause, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

inline CGVEventLogEntry *cgvEventLogEntry(const CGVEventLog *log, uint32_t index) {
    return static_cast<CGVEventLogEntry *>(log->entries.data[index].p);
}

// The log section. structureIndices and trainIndices map object pointers to the indices
// under which the map section stores them (null to 0).
void cgvEventLogSave(const CGVEventLog *log, OutputStream *stream, const LHMap *structureIndices,
                     const LHMap *trainIndices);
// Reads the section into an initialised, empty log; structures and trains are the objects
// the map section has loaded so far, in saved order (null at index 0).
void cgvEventLogLoad(CGVEventLog *log, InputStream *stream, const AList *structures, const AList *trains);

void eventLogOpenCause(const CGVEventLogEntry *entry);
