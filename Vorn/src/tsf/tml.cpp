// Standard MIDI File reader.
//
// Two passes over the tracks: the first counts the events to size one block for the whole
// list, the second decodes them with their tick times. The events of all tracks are then
// ordered by tick (ties in track order, then file order) and the tempo map turns ticks into
// milliseconds. Every length read from the file is checked against the bytes that are there.
#include "Vorn/src/tsf/tml.h"

#include <algorithm>
#include <cstring>

#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/tsf/tml";

static const uint32_t DEFAULT_TEMPO = 500000;  // microseconds per quarter note: 120 bpm

namespace {

struct Reader {
    const uint8_t *p;
    const uint8_t *end;

    size_t left() const { return size_t(end - p); }
    bool u8(uint8_t *out) {
        if (p >= end) return false;
        *out = *p++;
        return true;
    }
    bool be16(uint32_t *out) {
        if (left() < 2) return false;
        *out = uint32_t(p[0]) << 8 | p[1];
        p += 2;
        return true;
    }
    bool be32(uint32_t *out) {
        if (left() < 4) return false;
        *out = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        p += 4;
        return true;
    }
    // A variable-length quantity of at most four bytes (28 bits).
    bool vlq(uint32_t *out) {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) {
            uint8_t b;
            if (!u8(&b)) return false;
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80)) {
                *out = v;
                return true;
            }
        }
        return false;
    }
    bool skip(uint32_t n) {
        if (left() < n) return false;
        p += n;
        return true;
    }
};

// One decoded event before the tempo map: its tick and track for ordering.
struct Event {
    uint64_t tick;
    uint32_t track;
    uint32_t order;
    tml_message msg;
};

struct Track {
    const uint8_t *data;
    size_t size;
};

// Decodes one track. With `events` NULL only counts. Returns the number of events and
// stores the tick of the track's end; -1 for data that is not a track at all. A track
// whose last event runs past its end is cut before that event.
long decodeTrack(const Track &t, uint64_t startTick, uint32_t trackIndex, Event *events, uint64_t *endTick) {
    Reader r{t.data, t.data + t.size};
    uint64_t tick = startTick;
    uint8_t running = 0;
    long count = 0;
    bool ended = false;
    while (!ended && r.left()) {
        uint32_t delta;
        if (!r.vlq(&delta)) break;
        tick += delta;
        uint8_t status;
        if (!r.u8(&status)) break;
        tml_message m{};
        bool keep = false;
        if (status < 0x80) {
            // A data byte: running status repeats the last channel status.
            if (!running) return -1;
            r.p--;
            status = running;
        }
        if (status < 0xF0) {
            running = status;
            uint8_t kind = status & 0xF0;
            uint8_t a = 0, b = 0;
            if (!r.u8(&a)) break;
            if (kind != 0xC0 && kind != 0xD0 && !r.u8(&b)) break;
            a &= 0x7F;
            b &= 0x7F;
            m.type = kind;
            m.channel = status & 0x0F;
            if (kind == 0xE0) {
                m.pitch_bend = uint16_t(a | b << 7);
            } else {
                m.key = a;
                m.velocity = b;
            }
            if (kind == 0x90 && b == 0) m.type = TML_NOTE_OFF;
            keep = true;
        } else if (status == 0xFF) {
            running = 0;
            uint8_t metaType;
            uint32_t len;
            if (!r.u8(&metaType) || !r.vlq(&len) || r.left() < len) break;
            if (metaType == 0x51 && len >= 3) {
                uint32_t tempo = uint32_t(r.p[0]) << 16 | uint32_t(r.p[1]) << 8 | r.p[2];
                m.type = TML_SET_TEMPO;
                m.tempo = tempo ? tempo : DEFAULT_TEMPO;
                keep = true;
            } else if (metaType == 0x2F) {
                m.type = TML_EOT;
                keep = true;
                ended = true;
            }
            r.skip(len);
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            uint32_t len;
            if (!r.vlq(&len) || !r.skip(len)) break;
        } else {
            // System common and real-time bytes have no place in a file.
            return -1;
        }
        if (keep) {
            if (events) {
                Event &e = events[count];
                e.tick = tick;
                e.track = trackIndex;
                e.order = uint32_t(count);
                e.msg = m;
            }
            count++;
        }
    }
    *endTick = tick;
    return count;
}

}  // namespace

tml_message *tml_load_memory(const void *buffer, size_t size) {
    if (!buffer) return nullptr;
    Reader r{static_cast<const uint8_t *>(buffer), static_cast<const uint8_t *>(buffer) + size};

    // Header chunk.
    if (r.left() < 8 || std::memcmp(r.p, "MThd", 4) != 0) return nullptr;
    r.p += 4;
    uint32_t headerLen = 0, format = 0, trackCount = 0, division = 0;
    if (!r.be32(&headerLen) || headerLen < 6 || r.left() < headerLen) return nullptr;
    const uint8_t *afterHeader = r.p + headerLen;
    r.be16(&format);
    r.be16(&trackCount);
    r.be16(&division);
    r.p = afterHeader;
    if (format > 2 || trackCount == 0) return nullptr;
    // Ticks to microseconds: per quarter note under the tempo map, or a fixed SMPTE rate
    // (frames per second in the high byte, negated; ticks per frame in the low byte).
    bool smpte = (division & 0x8000) != 0;
    uint64_t smpteTicksPerSecond = 0;
    if (smpte) {
        int fps = -int(int8_t(division >> 8));
        uint32_t perFrame = division & 0xFF;
        if (fps <= 0 || perFrame == 0) return nullptr;
        // 29 stands for 29.97 drop-frame; counted as 30 frames a second.
        smpteTicksPerSecond = uint64_t(fps == 29 ? 30 : fps) * perFrame;
    } else if (division == 0) {
        return nullptr;
    }

    // Track chunks; other chunks are skipped. A chunk that claims more than the file holds
    // takes what is there.
    Track *tracks = static_cast<Track *>(omalloc(__func__, VORN_SRC, __LINE__, sizeof(Track) * trackCount));
    if (!tracks) return nullptr;
    uint32_t found = 0;
    while (found < trackCount && r.left() >= 8) {
        bool isTrack = std::memcmp(r.p, "MTrk", 4) == 0;
        r.p += 4;
        uint32_t len = 0;
        r.be32(&len);
        size_t take = std::min<size_t>(len, r.left());
        if (isTrack) tracks[found++] = Track{r.p, take};
        r.p += take;
    }

    // Count, then decode.
    size_t total = 0;
    uint64_t start = 0;
    bool bad = found == 0;
    for (uint32_t i = 0; i < found && !bad; i++) {
        uint64_t endTick;
        long n = decodeTrack(tracks[i], format == 2 ? start : 0, i, nullptr, &endTick);
        if (n < 0) bad = true;
        else total += size_t(n);
        if (format == 2) start = endTick;
    }
    if (bad || total == 0) {
        ofree(__func__, VORN_SRC, __LINE__, tracks);
        return nullptr;
    }
    Event *events = static_cast<Event *>(omalloc(__func__, VORN_SRC, __LINE__, sizeof(Event) * total));
    tml_message *list = static_cast<tml_message *>(omalloc(__func__, VORN_SRC, __LINE__, sizeof(tml_message) * total));
    if (!events || !list) {
        ofree(__func__, VORN_SRC, __LINE__, events);
        ofree(__func__, VORN_SRC, __LINE__, list);
        ofree(__func__, VORN_SRC, __LINE__, tracks);
        return nullptr;
    }
    size_t at = 0;
    start = 0;
    for (uint32_t i = 0; i < found; i++) {
        uint64_t endTick;
        long n = decodeTrack(tracks[i], format == 2 ? start : 0, i, events + at, &endTick);
        at += size_t(n);
        if (format == 2) start = endTick;
    }
    ofree(__func__, VORN_SRC, __LINE__, tracks);
    std::stable_sort(events, events + total, [](const Event &a, const Event &b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.track != b.track) return a.track < b.track;
        return a.order < b.order;
    });

    // Tempo map: the time of a tick is the time of the last tempo change before it plus
    // the ticks since then at that tempo. Times past 2^32 ms (49 days) stay at the limit.
    uint64_t baseTick = 0, baseMicros = 0;
    uint32_t tempo = DEFAULT_TEMPO;
    for (size_t i = 0; i < total; i++) {
        Event &e = events[i];
        uint64_t micros;
        if (smpte) {
            unsigned __int128 us = (unsigned __int128)e.tick * 1000000u / smpteTicksPerSecond;
            micros = us > UINT64_MAX ? UINT64_MAX : uint64_t(us);
        } else {
            uint64_t ticks = e.tick - baseTick;
            // At most 2^28 ticks per event and 2^24 microseconds per quarter note per
            // track, so the product stays within 64 bits for any sane count of events;
            // clamp the sum anyway.
            unsigned __int128 add = (unsigned __int128)ticks * tempo / division;
            micros = add > UINT64_MAX - baseMicros ? UINT64_MAX : baseMicros + uint64_t(add);
            if (e.msg.type == TML_SET_TEMPO) {
                baseTick = e.tick;
                baseMicros = micros;
                tempo = e.msg.tempo;
            }
        }
        uint64_t ms = micros / 1000u;
        list[i] = e.msg;
        list[i].time = ms > UINT32_MAX ? UINT32_MAX : uint32_t(ms);
        list[i].next = i + 1 < total ? &list[i + 1] : nullptr;
    }
    ofree(__func__, VORN_SRC, __LINE__, events);
    return list;
}

void tml_free(tml_message *first) { ofree(__func__, VORN_SRC, __LINE__, first); }
