#include "src/EventLog.h"

#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/Refusal.h"
#include "src/StrAllocPrint.h"

static const char VORN_SRC[] = "src/EventLog";

CGVEventLogServices cgvEventLogServices;

// Fixed part of an entry: everything before the text.
static constexpr size_t ENTRY_HEAD = offsetof(CGVEventLogEntry, text);

static CGVEventLogEntry *entryAlloc(const char *func, size_t textBytes) {
    auto *e = static_cast<CGVEventLogEntry *>(omalloc(func, VORN_SRC, __LINE__, ENTRY_HEAD + textBytes));
    if (!e) exceptionThrow(func, VORN_SRC, __LINE__, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    std::memset(e, 0, ENTRY_HEAD);
    return e;
}

static void listenCause(CGVEventLog *log, CGVEventLogEntry *e) {
    if ((e->causeKind == CGV_CAUSE_TRAIN || e->causeKind == CGV_CAUSE_STRUCTURE) && e->cause.object)
        clearOnDispose(&log->d, static_cast<Disposable *>(e->cause.object), &e->cause.object, sizeof(void *));
}

void cgvEventLogInit(CGVEventLog *log) {
    BMFont *font = cgvArt.ubuntu12;
    std::memset(log, 0, sizeof *log);
    disposableInitL("cgvEventLogInit", VORN_SRC, __LINE__, &log->d, cgvEventLogDispose);
    aListInit(&log->entries, 64);
    log->shown = 0;
    // Without a loaded font (a game built without its art) the ticker announces without text.
    if (font && font->common) {
        bmfTextInit(&log->tickerText, font);
        bindDisposal(&log->d, &log->tickerText.d);
    }
    log->phase = 1.0f;
    log->textWidth = 0;
    log->icon = nullptr;
}

void cgvEventLogDispose(Disposable *d) {
    auto *log = reinterpret_cast<CGVEventLog *>(d);
    for (uint32_t i = 0; i < log->entries.count; i++) ofree("cgvEventLogDispose", VORN_SRC, __LINE__, log->entries.data[i].p);
    aListUninit(&log->entries);
}

static void checkQuality(const char *func, uint32_t quality) {
    if (quality >= CGV_EVENT_QUALITY_COUNT)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_ILLEGAL, int32_t(quality), "Invalid event quality %u", quality);
}

static bool hasObjectCause(const CGVEventLogEntry *e) {
    return (e->causeKind == CGV_CAUSE_TRAIN || e->causeKind == CGV_CAUSE_STRUCTURE) && e->cause.object;
}

// Takes the entry at index out of the list (the caller frees or re-adds it). The ticker keeps
// its place: an entry before the one it shows moves it back by one, and the entry being
// announced ends its announcement.
static CGVEventLogEntry *takeOut(CGVEventLog *log, uint32_t index) {
    auto *e = static_cast<CGVEventLogEntry *>(aListRemove(&log->entries, index).p);
    if (index < log->shown) {
        log->shown--;
    } else if (index == log->shown && log->phase < 1.0f) {
        log->phase = 1.0f;
        if (log->tickerText.font) bmfTextClear(&log->tickerText);
    }
    return e;
}

static void freeEntry(CGVEventLog *log, CGVEventLogEntry *e, const char *func) {
    if (hasObjectCause(e))
        clearOnDisposeRemove(&log->d, static_cast<Disposable *>(e->cause.object), &e->cause.object, sizeof(void *));
    ofree(func, VORN_SRC, __LINE__, e);
}

// Drops the oldest entries beyond the limit.
static void trim(CGVEventLog *log, const char *func) {
    while (log->entries.count > CGV_EVENT_LOG_LIMIT) freeEntry(log, takeOut(log, 0), func);
}

// The newest entry of the new entry's train or structure, when it says the same again.
static int64_t repeatOf(const CGVEventLog *log, const CGVEventLogEntry *e) {
    if (!hasObjectCause(e)) return -1;
    for (uint32_t i = log->entries.count; i-- > 0;) {
        const CGVEventLogEntry *o = cgvEventLogEntry(log, i);
        if (o->causeKind != e->causeKind || o->cause.object != e->cause.object) continue;
        return o->quality == e->quality && std::strcmp(o->text, e->text) == 0 ? int64_t(i) : -1;
    }
    return -1;
}

void cgvEventLogVA(CGVEventLog *log, uint32_t quality, uint32_t causeKind, const void *cause, const char *format,
                   va_list arguments) {
    checkQuality("cgvEventLogVA", quality);
    size_t n = strAllocPrintSzA(format, arguments);
    CGVEventLogEntry *e = entryAlloc("cgvEventLogVA", n);
    e->quality = quality;
    e->causeKind = causeKind;
    // Only the bytes the kind uses are read: an area's 16, or one object pointer.
    if (cause && causeKind == CGV_CAUSE_AREA) std::memcpy(e->cause.area, cause, sizeof e->cause.area);
    else if (cause && (causeKind == CGV_CAUSE_TRAIN || causeKind == CGV_CAUSE_STRUCTURE))
        std::memcpy(&e->cause.object, cause, sizeof e->cause.object);
    va_list copy;
    va_copy(copy, arguments);
    std::vsnprintf(e->text, n, format, copy);
    va_end(copy);
    int64_t repeat = repeatOf(log, e);
    if (repeat >= 0) {
        // Said again: the earlier entry, already watching its cause, moves to the end.
        ofree("cgvEventLogVA", VORN_SRC, __LINE__, e);
        CGVEventLogEntry *o = takeOut(log, uint32_t(repeat));
        aListAdd(&log->entries, value64P(o));  // the list had room for it a moment ago
        return;
    }
    TRY
        aListAdd(&log->entries, value64P(e));
    CATCH(EX_ANY)
        ofree("cgvEventLogVA", VORN_SRC, __LINE__, e);
        RETHROW();
    END_TRY
    listenCause(log, e);
    trim(log, "cgvEventLogVA");
}

void cgvEventLog(CGVEventLog *log, uint32_t quality, uint32_t causeKind, const void *cause, const char *format, ...) {
    va_list args;
    va_start(args, format);
    TRY
        cgvEventLogVA(log, quality, causeKind, cause, format, args);
    CATCH(EX_ANY)
        va_end(args);
        RETHROW();
    END_TRY
    va_end(args);
}

// ---------------------------------------------------------------- section

static uint32_t indexOf(const LHMap *indices, const void *object) {
    return indices ? uint32_t(lhMapGet(indices, object).u) : 0;
}

void cgvEventLogSave(const CGVEventLog *log, OutputStream *stream, const LHMap *structureIndices,
                     const LHMap *trainIndices) {
    cgvIOWriteU(stream, 0);
    cgvIOWriteU(stream, log->shown);
    cgvIOWriteU(stream, log->entries.count);
    for (uint32_t i = 0; i < log->entries.count; i++) {
        const CGVEventLogEntry *e = cgvEventLogEntry(log, i);
        cgvIOWriteStr(stream, e->text);
        cgvIOWriteU(stream, e->quality);
        cgvIOWriteU(stream, e->causeKind);
        switch (e->causeKind) {
        case CGV_CAUSE_AREA:
            for (int k = 0; k < 4; k++) cgvIOWriteI(stream, e->cause.area[k]);
            break;
        case CGV_CAUSE_TRAIN: cgvIOWriteU(stream, indexOf(trainIndices, e->cause.object)); break;
        case CGV_CAUSE_STRUCTURE: cgvIOWriteU(stream, indexOf(structureIndices, e->cause.object)); break;
        default: break;
        }
    }
}

// Reads past n bytes.
static void skipBytes(InputStream *stream, size_t n) {
    uint8_t scratch[256];
    for (size_t k; n > 0; n -= k) {
        k = n < sizeof scratch ? n : sizeof scratch;
        inputStreamReadFullyL(stream, "cgvEventLogLoad", VORN_SRC, __LINE__, k, scratch);
    }
}

// An entry older than the kept ones, read past: its text, quality and cause checked as a
// kept entry's are.
static void skipEntry(InputStream *stream, uint32_t length, const AList *structures, const AList *trains) {
    skipBytes(stream, length);
    uint32_t quality = cgvIOReadU(stream);
    if (quality >= CGV_EVENT_QUALITY_COUNT) THROWV(EX_BAD_DATA, int32_t(quality), "Unknown event quality %u", quality);
    switch (cgvIOReadU(stream)) {
    case CGV_CAUSE_TRAIN: cgvIOTrainGet(trains, cgvIOReadU(stream)); break;
    case CGV_CAUSE_STRUCTURE: cgvIOStructureGet(structures, cgvIOReadU(stream)); break;
    case CGV_CAUSE_AREA: skipBytes(stream, 16); break;
    default: break;
    }
}

// Entries are read from untrusted files: a text longer than what the stream still holds, or
// a quality outside the table, is damaged data.
void cgvEventLogLoad(CGVEventLog *log, InputStream *stream, const AList *structures, const AList *trains) {
    uint32_t version = cgvIOReadU(stream);
    if (version != 0) THROWV(EX_BAD_DATA, int32_t(version), "Unsupported event log version %u", version);
    uint32_t shown = cgvIOReadU(stream);
    uint32_t count = cgvIOReadU(stream);
    // The log keeps its newest entries: those before them are read past (and checked), not
    // kept, so a file of any count loads in time and memory of the kept ones only.
    uint32_t skipped = count > CGV_EVENT_LOG_LIMIT ? count - CGV_EVENT_LOG_LIMIT : 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t length = cgvIOReadU(stream);
        if (length > stream->remaining || length > CGV_IO_MAX_STRING)
            THROWV(EX_BAD_DATA, int32_t(i), "Event log entry %u too long: %u", i, length);
        if (i < skipped) {
            skipEntry(stream, length, structures, trains);
            continue;
        }
        CGVEventLogEntry *e = entryAlloc("cgvEventLogLoad", size_t(length) + 1);
        TRY
            aListAdd(&log->entries, value64P(e));
        CATCH(EX_ANY)
            ofree("cgvEventLogLoad", VORN_SRC, __LINE__, e);
            RETHROW();
        END_TRY
        cgvIOReadStrN(stream, length, e->text);
        uint32_t quality = cgvIOReadU(stream);
        if (quality >= CGV_EVENT_QUALITY_COUNT)
            THROWV(EX_BAD_DATA, int32_t(quality), "Unknown event quality %u", quality);
        e->quality = quality;
        e->causeKind = cgvIOReadU(stream);
        switch (e->causeKind) {
        case CGV_CAUSE_TRAIN:
            e->cause.object = cgvIOTrainGet(trains, cgvIOReadU(stream));
            listenCause(log, e);
            break;
        case CGV_CAUSE_STRUCTURE:
            e->cause.object = cgvIOStructureGet(structures, cgvIOReadU(stream));
            listenCause(log, e);
            break;
        case CGV_CAUSE_AREA:
            inputStreamReadFullyL(stream, "cgvEventLogLoad", VORN_SRC, __LINE__, 16, e->cause.area);
            break;
        default: break;
        }
    }
    // A log saved before it was bounded keeps its newest entries; the announcements move with
    // them.
    shown = shown > skipped ? shown - skipped : 0;
    log->shown = shown < log->entries.count ? shown : log->entries.count;
}

// ---------------------------------------------------------------- cause

void eventLogOpenCause(const CGVEventLogEntry *entry) {
    const CGVEventLogServices &s = cgvEventLogServices;
    switch (entry->causeKind) {
    case CGV_CAUSE_TRAIN:
        if (!entry->cause.object) {
            cgvRefuseAction("The train that caused this event no longer exists", nullptr);
        } else if (s.trainPosition && s.lookAt) {
            float p[3];
            s.trainPosition(p, entry->cause.object);
            s.lookAt(p[0], p[1], p[2] + 0.25f);
        }
        break;
    case CGV_CAUSE_STRUCTURE:
        if (!entry->cause.object) {
            cgvRefuseAction("The building that caused this event no longer exists", nullptr);
        } else if (s.structureRect && s.lookAt) {
            int32_t r[4];
            uint32_t ground = 0;
            s.structureRect(entry->cause.object, r, &ground);
            s.lookAt(float(r[0]) + float(r[2]) / 2.0f, float(r[1]) + float(r[3]) / 2.0f, float(ground) * 0.25f);
        }
        break;
    case CGV_CAUSE_AREA:
        if (s.lookAt) {
            const int32_t *a = entry->cause.area;
            float x = float(a[0]) + float(a[2]) / 2.0f, y = float(a[1]) + float(a[3]) / 2.0f;
            s.lookAt(x, y, s.mapHeightAt ? s.mapHeightAt(x, y) : 0.0f);
        }
        break;
    default: break;
    }
}

#include "src/EventLog.kiv"
