/*
 * Generates a multi-channel piece of music from a style and a seed, and returns it as a format-0
 * Standard MIDI File together with its bar count and length in seconds. composeTrack plans a form
 * of sections, makes themes from random motifs laid over the style's chord progressions, then
 * walks the form bar by bar, adding pad, bass, arpeggio, drum and melody notes to a Score. smf
 * then sorts those absolute-time events and serialises them. A single GenRandom makes every choice
 * in a fixed order, so one style and seed always give the same bytes. composerTrackStyles supplies
 * five preset styles.
 */
#include "tools/cgvdata/Composer.h"

#include <algorithm>
#include <cstdlib>

#include "tools/cgvdata/Gen.h"

namespace {

// Ticks per quarter note; it is written as the file's division, so EIGHTH is 240 ticks and
// SIXTEENTH 120.
const int TPQ = 480;
const int EIGHTH = TPQ / 2;
const int SIXTEENTH = TPQ / 4;

// Zero-based MIDI channels; index 9 is the General MIDI percussion channel.
enum : uint8_t { CH_PAD = 0, CH_BASS = 1, CH_LEAD = 2, CH_LEAD2 = 3, CH_ARP = 4, CH_DRUMS = 9 };

// Semitone offsets of the seven scale steps, indexed directly by the ComposerMode value.
const int MODES[4][7] = {
    {0, 2, 4, 5, 7, 9, 11},   // major
    {0, 2, 3, 5, 7, 9, 10},   // dorian
    {0, 2, 4, 5, 7, 9, 10},   // mixolydian
    {0, 2, 3, 5, 7, 8, 10},   // aeolian
};

// Rounds toward negative infinity for positive b, so degrees below zero fall into the octave
// below: floorDiv(-1, 7) = -((1 + 6) / 7) = -1, and floorMod(-1, 7) = -1 + 7 = 6.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int floorMod(int a, int b) { return a - b * floorDiv(a, b); }

// ---------------------------------------------------------------- events

struct Event {
    // Absolute tick; smf turns it into a delta.
    uint32_t tick;
    int order;  // at one tick: meta and controllers, then note-offs, then note-ons
    std::vector<uint8_t> bytes;
};

// Collects events in any order; smf sorts them by tick and then by order.
struct Score {
    std::vector<Event> events;

    // Velocity is kept at 1 or more because a note-on with velocity 0 counts as a note-off in
    // MIDI. The note-off gets order 1, so a note that ends on the same tick as the same key is
    // struck again is released before the new note-on, not after it.
    void note(uint32_t at, uint32_t length, uint8_t channel, int key, int velocity) {
        key = std::clamp(key, 0, 127);
        velocity = std::clamp(velocity, 1, 127);
        if (length < 10) length = 10;
        events.push_back({at, 2, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)}});
        events.push_back({at + length, 1, {uint8_t(0x80 | channel), uint8_t(key), 0}});
    }
    // Clamping the value keeps the data byte below 0x80, so it cannot be read as a status byte.
    void control(uint32_t at, uint8_t channel, int controller, int value) {
        events.push_back({at, 0, {uint8_t(0xB0 | channel), uint8_t(controller), uint8_t(std::clamp(value, 0, 127))}});
    }
    void program(uint32_t at, uint8_t channel, int program) {
        events.push_back({at, 0, {uint8_t(0xC0 | channel), uint8_t(program)}});
    }
    // The length goes out as a single variable-length byte, which holds data of at most 127 bytes.
    void meta(uint32_t at, uint8_t type, std::vector<uint8_t> data) {
        std::vector<uint8_t> bytes = {0xFF, type, uint8_t(data.size())};
        bytes.insert(bytes.end(), data.begin(), data.end());
        events.push_back({at, 0, bytes});
    }
    // The Set Tempo meta stores microseconds per quarter note, rounded, in three big-endian bytes:
    // at 104 bpm, 60000000 / 104 = 576923.08, giving 576923.
    void tempo(uint32_t at, double bpm) {
        uint32_t us = uint32_t(60000000.0 / bpm + 0.5);
        meta(at, 0x51, {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
    }
};

// The SMF variable-length quantity: seven bits per byte, most significant group first, with 0x80
// set on every byte but the last. For 200, the low group is 0x48 and the remaining value 1 becomes
// 0x81, so the output is 0x81 0x48. Five bytes cover any 32-bit value.
void varLen(std::vector<uint8_t> &out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = uint8_t(v & 0x7F);
    while (v >>= 7) bytes[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n) out.push_back(bytes[--n]);
}

// Takes the events by value and sorts them, writes each as a delta from the previous tick, and
// pads the time up to end before End of Track.
std::vector<uint8_t> smf(std::vector<Event> events, uint32_t end) {
    // A stable sort keeps insertion order among equal tick and order, so at tick 0 the bank select
    // still comes before its program change.
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> track;
    uint32_t last = 0;
    for (const Event &e : events) {
        varLen(track, e.tick - last);
        last = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    // If an event lies past end, the delta is 0 rather than a wrapped unsigned value.
    varLen(track, end > last ? end - last : 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    // Header chunk: length 6, format 0, one track, then the division, where 480 is written as 0x01
    // 0xE0.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, uint8_t(TPQ >> 8), uint8_t(TPQ & 0xFF),
                                 'M', 'T', 'r', 'k'};
    uint32_t n = uint32_t(track.size());
    file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// ---------------------------------------------------------------- harmony

struct Harmony {
    // MIDI key of the tonic; pitchClass and key both build on it.
    int tonic;
    ComposerMode mode;

    // The key of a scale degree (0 the tonic, 7 the octave above) counted from base.
    int key(int degree, int base) const { return base + 12 * floorDiv(degree, 7) + MODES[mode][floorMod(degree, 7)]; }
    // The pitch class 0..11 of a degree; for example tonic 62, major, degree 2 gives (62 + 4) mod
    // 12 = 6.
    int pitchClass(int degree) const { return floorMod(tonic + MODES[mode][floorMod(degree, 7)], 12); }
    // Chords are stacked thirds over the root's degree, so chord tones sit 0, 2 and 4 steps above
    // it (and 6 for a seventh), in any octave.
    static bool chordTone(int degree, int root, bool seventh) {
        int d = floorMod(degree - root, 7);
        return d == 0 || d == 2 || d == 4 || (seventh && d == 6);
    }
    // The chord tone nearest to a degree, staying put first, then below, then above.
    static int nearestChordTone(int degree, int root) {
        // The tones 0, 2 and 4 leave gaps of at most one step between them, so a match comes at k
        // 0 or 1. For example, with root 0, degree 3 gives 2 (below wins) and degree 6 gives 7.
        for (int k = 0; k < 4; k++) {
            if (chordTone(degree - k, root, false)) return degree - k;
            if (chordTone(degree + k, root, false)) return degree + k;
        }
        return degree;
    }
};

// A close voicing of the chord on root between lo and hi whose keys move least from prev.
std::vector<int> voiceChord(const Harmony &h, int root, bool seventh, int lo, int hi, const std::vector<int> &prev) {
    // Pitch classes of root, third, fifth and optional seventh; classes[0] is always the root.
    std::vector<int> classes = {h.pitchClass(root), h.pitchClass(root + 2), h.pitchClass(root + 4)};
    if (seventh) classes.push_back(h.pitchClass(root + 6));
    // Every key in [lo, hi] for each class. The range 53..76 spans exactly 24 keys, so there are
    // two candidates per class: 8 combinations for a triad, 16 for a seventh.
    std::vector<std::vector<int>> options(classes.size());
    for (size_t i = 0; i < classes.size(); i++)
        for (int k = lo; k <= hi; k++)
            if (floorMod(k, 12) == classes[i]) options[i].push_back(k);
    std::vector<int> best, pick(classes.size());
    // Sentinel cost that any real candidate beats.
    int bestCost = 1 << 30;
    int centre = (lo + hi) / 2;
    // Exhaustive recursive search over one key per class, scored once all are chosen.
    auto search = [&](auto &&self, size_t i) -> void {
        if (i == classes.size()) {
            std::vector<int> v = pick;
            std::sort(v.begin(), v.end());
            // Two classes landing on the same key are rejected.
            if (std::adjacent_find(v.begin(), v.end()) != v.end()) return;
            // A close voicing: at most an octave, or a ninth when a seventh is added.
            if (v.back() - v.front() > (seventh ? 14 : 12)) return;
            // When prev has as many voices, sorted voices are compared with prev pairwise, which
            // rewards smooth voice leading. Otherwise (the first chord, or a change between triad
            // and seventh) they are compared with the middle of the range.
            int cost = 0;
            for (size_t j = 0; j < v.size(); j++)
                cost += prev.size() == v.size() ? std::abs(v[j] - prev[j]) : std::abs(v[j] - centre);
            // The root in the bass of the voicing now and then is pleasant; a slight preference.
            if (floorMod(v.front(), 12) != classes[0]) cost += 1;
            // A strict less-than keeps the first candidate found among equal costs.
            if (cost < bestCost) bestCost = cost, best = v;
            return;
        }
        for (int k : options[i]) {
            pick[i] = k;
            self(self, i + 1);
        }
    };
    search(search, 0);
    // Empty if no combination passes the checks.
    return best;
}

// ---------------------------------------------------------------- melody

struct MelodyNote {
    int start;   // eighths from the start of the theme
    int length;  // eighths
    // Scale degree counted from the lead's base key via Harmony::key; negative degrees lie below
    // it.
    int degree;
    int velocity;
};

// Rhythm cells of one bar in eighths; a negative length is a rest.
const std::vector<std::vector<int>> CELLS4 = {
    {2, 2, 2, 2}, {3, 1, 2, 2}, {2, 1, 1, 4}, {1, 1, 2, 1, 1, 2}, {4, 2, 2}, {2, 2, 4},
    {-2, 2, 2, 2}, {3, 1, 4}, {2, 1, 1, 2, 2}, {-1, 1, 2, 4}, {2, 3, 1, 2}};
// Each cell in these four tables adds up, in absolute value, to one bar: 8 eighths for four beats,
// 6 for three. The calm sets, used for theme B, have fewer and longer notes.
const std::vector<std::vector<int>> CALM4 = {{4, 4}, {6, 2}, {2, 2, 4}, {-2, 2, 4}, {3, 1, 4}, {4, 2, 2}};
const std::vector<std::vector<int>> CELLS3 = {{2, 2, 2}, {4, 2}, {3, 1, 2}, {2, 1, 1, 2}, {-2, 2, 2}, {2, 4}};
const std::vector<std::vector<int>> CALM3 = {{6}, {4, 2}, {2, 4}, {-2, 4}};

struct Motif {
    std::vector<int> lengths;  // eighths; negative: rest
    // One entry per sounding note; rests take none.
    std::vector<int> steps;    // scale steps from the previous sounding note
};

// Concatenates one random cell per bar, then draws a step for each sounding note.
Motif makeMotif(GenRandom &rnd, const std::vector<std::vector<int>> &cells, int bars, int direction) {
    Motif m;
    for (int b = 0; b < bars; b++) {
        const std::vector<int> &cell = cells[size_t(rnd.below(int(cells.size())))];
        m.lengths.insert(m.lengths.end(), cell.begin(), cell.end());
    }
    int notes = 0;
    for (int l : m.lengths) notes += l > 0;
    for (int i = 0; i < notes; i++) {
        // An arch: rising in the first half (or falling, by direction), turning back after.
        int towards = (i < notes / 2 ? 1 : -1) * direction;
        int r = rnd.below(10);
        // r below 5 steps one degree toward, 5 or 6 leaps two, 7 or 8 steps back, and any other
        // value repeats the degree.
        int step = r < 5 ? towards : r < 7 ? 2 * towards : r < 9 ? -towards : 0;
        // The first step is zeroed so the motif begins exactly on the degree it is handed.
        m.steps.push_back(i == 0 ? 0 : step);
    }
    return m;
}

// Lays a motif over bars starting at eighth `at`, from degree `from`, onto the chords; the
// notes that fall on a strong beat move to the nearest chord tone. Returns the last degree.
int layMotif(std::vector<MelodyNote> &out, const Motif &m, int at, int from, const std::vector<int> &chords,
             int firstBar, int beatsPerBar, GenRandom &rnd) {
    // Positions are in eighths; a bar is 8 eighths in 4/4 and 6 in 3/4.
    int eighthsPerBar = 2 * beatsPerBar;
    int t = at, degree = from, n = 0;
    for (int l : m.lengths) {
        int length = std::abs(l);
        if (l > 0) {
            degree += m.steps[size_t(n++)];
            // Keeps the melody between roughly -3 and 10 by folding back two steps: 11 becomes 9,
            // -4 becomes -2.
            if (degree > 10) degree -= 2;
            if (degree < -3) degree += 2;
            // firstBar counts from the theme's start; the progression is indexed modulo its
            // length.
            int bar = firstBar + (t - at) / eighthsPerBar;
            int root = chords[size_t(bar) % chords.size()];
            // Valid because each motif is laid from a multiple of a bar.
            int inBar = t % eighthsPerBar;
            // Beat 1, and in four beats also beat 3 (eighth 4).
            bool strong = inBar == 0 || (beatsPerBar == 4 && inBar == 4);
            // Notes of a half beat-pair or longer (4 eighths or more) are also snapped, so held
            // notes fit the chord.
            if (strong || length >= 4) degree = Harmony::nearestChordTone(degree, root);
            // Base 80 on the downbeat, 74 on beat 3, 66 elsewhere, plus jitter from below(7) - 3.
            int velocity = (inBar == 0 ? 80 : strong ? 74 : 66) + rnd.below(7) - 3;
            out.push_back({t, length, degree, velocity});
        }
        t += length;
    }
    return degree;
}

// An eight-bar theme over the chords: a two-bar motif, the same motif again on the next
// chords, a second motif, and a cadence on a long chord tone.
std::vector<MelodyNote> makeTheme(GenRandom &rnd, const std::vector<int> &chords, int beatsPerBar, bool calm) {
    // Three beats pick the 6-eighth cell sets; any other value picks the 8-eighth ones.
    const auto &cells = beatsPerBar == 3 ? (calm ? CALM3 : CELLS3) : (calm ? CALM4 : CELLS4);
    int eighthsPerBar = 2 * beatsPerBar;
    std::vector<MelodyNote> out;
    // The first motif falls only when below(3) returns 0; the second motif always runs the other
    // way.
    int direction = rnd.below(3) == 0 ? -1 : 1;
    Motif first = makeMotif(rnd, cells, 2, direction);
    Motif second = makeMotif(rnd, cells, 2, -direction);
    // Starts near degree 2 for a rising arch, or near the octave (7) for a falling one, snapped to
    // a tone of the first chord.
    int start = Harmony::nearestChordTone(direction > 0 ? 2 : 7, chords[0]);
    int d = layMotif(out, first, 0, start, chords, 0, beatsPerBar, rnd);
    // The answer starts a step away from where the question started.
    d = layMotif(out, first, 2 * eighthsPerBar, start + (d >= start ? 1 : -1), chords, 2, beatsPerBar, rnd);
    // Bars 0 to 1 hold the question, 2 to 3 the answer, 4 to 5 the second motif, bar 6 the closing
    // motif and bar 7 the cadence, making eight bars.
    d = layMotif(out, second, 4 * eighthsPerBar, d, chords, 4, beatsPerBar, rnd);
    // A one-bar motif that falls first and then turns up.
    Motif close = makeMotif(rnd, cells, 1, -1);
    d = layMotif(out, close, 6 * eighthsPerBar, d, chords, 6, beatsPerBar, rnd);
    // The cadence uses chord 7, taken modulo the progression length.
    int root = chords[7 % chords.size()];
    int last = Harmony::nearestChordTone(d, root);
    // The cadence fills bar 7 but for its last eighth, leaving a breath before the theme repeats.
    out.push_back({7 * eighthsPerBar, eighthsPerBar - 1, last, 72});
    return out;
}

// The theme again with some quarter notes broken into two eighths through a neighbour.
std::vector<MelodyNote> ornament(GenRandom &rnd, const std::vector<MelodyNote> &theme) {
    // Only notes exactly a quarter long can split, each with odds from below(3). The second half
    // is a scale step up or down and 6 softer. Starts stay on the theme's grid, so the total
    // length is unchanged.
    std::vector<MelodyNote> out;
    for (const MelodyNote &n : theme) {
        if (n.length == 2 && rnd.below(3) == 0) {
            out.push_back({n.start, 1, n.degree, n.velocity});
            out.push_back({n.start + 1, 1, n.degree + (rnd.below(2) ? 1 : -1), n.velocity - 6});
        } else {
            out.push_back(n);
        }
    }
    return out;
}

// ---------------------------------------------------------------- drums

enum : int {
    // General MIDI percussion key numbers, played on CH_DRUMS.
    DR_KICK = 36, DR_SIDE_STICK = 37, DR_SNARE = 38, DR_HAT = 42, DR_PEDAL_HAT = 44, DR_OPEN_HAT = 46,
    DR_LOW_TOM = 45, DR_MID_TOM = 47, DR_HIGH_MID_TOM = 48, DR_HIGH_TOM = 50, DR_CRASH = 49, DR_RIDE = 51,
    DR_TAMBOURINE = 54, DR_CABASA = 69, DR_SHAKER = 70, DR_WOOD_HIGH = 76, DR_WOOD_LOW = 77,
};

struct DrumLine {
    int key;
    int velocity;
    const char *steps;  // one character a sixteenth: 'x' a hit, 'a' an accented hit, '.' nothing
    bool light;         // also played in the quiet sections
};

// Four-beat grooves have 16 sixteenth steps and the waltz has 12. composeTrack reads each pattern
// modulo its own length, so a pattern's length sets how it lines up with the bar.
std::vector<DrumLine> grooveLines(ComposerGroove groove) {
    switch (groove) {
    case GROOVE_STEADY:
        return {{DR_KICK, 70, "x.......x.......", false},
                {DR_SIDE_STICK, 52, "....x.......x...", false},
                {DR_HAT, 40, "a.x.a.x.a.x.a.x.", true},
                {DR_PEDAL_HAT, 30, "..............x.", true}};
    case GROOVE_BRUSH:
        return {{DR_KICK, 58, "x.........x.....", false},
                {DR_SIDE_STICK, 46, "....x.......x...", false},
                {DR_SHAKER, 30, "axxxaxxxaxxxaxxx", true},
                {DR_RIDE, 34, "x.......x.......", false}};
    case GROOVE_WORKSHOP:
        return {{DR_KICK, 70, "x.....x...x.....", false},
                {DR_SNARE, 44, "....x.......x...", false},
                {DR_HAT, 38, "a.xxa.x.a.xxa.x.", true},
                {DR_WOOD_HIGH, 40, "..x.......x.....", true},
                {DR_WOOD_LOW, 36, "...........x...x", false},
                {DR_TAMBOURINE, 34, "....x.......x...", false}};
    case GROOVE_WALTZ:
        return {{DR_KICK, 62, "x...........", false},
                {DR_SIDE_STICK, 42, "....x...x...", false},
                {DR_CABASA, 30, "a.x.a.x.a.x.", true}};
    case GROOVE_HALFTIME:
        return {{DR_KICK, 64, "x.........x.....", false},
                {DR_SIDE_STICK, 50, "........x.......", false},
                {DR_HAT, 34, "a.x.a.x.a.x.a.x.", true},
                {DR_OPEN_HAT, 30, "..............x.", false}};
    }
    // A groove not listed yields no lines, so only the crashes and fills sound.
    return {};
}

// ---------------------------------------------------------------- form

enum SectionKind { INTRO, THEME_A, THEME_A2, THEME_B, BREAK, OUTRO };

// bars is the section's length. Each section runs its progression from bar 0, so every section
// starts on the progression's first chord.
struct Section {
    SectionKind kind;
    int bars;
};

}  // namespace

// Builds the form, the header, and the three themes in that order, then each section in turn.
// Every random draw happens in this fixed sequence, so reordering any call changes all the notes
// that follow for a seed.
ComposedTrack composeTrack(const ComposerStyle &style, uint64_t seed) {
    GenRandom rnd(seed);
    const Harmony h{style.tonic, style.mode};
    // Any value other than 3 is treated as four beats.
    const int beats = style.beatsPerBar == 3 ? 3 : 4;
    // Ticks per bar: 1920 in 4/4, 1440 in 3/4.
    const uint32_t bar = uint32_t(beats * TPQ);
    const int sixteenthsPerBar = beats * 4;
    // At 104 bpm in four beats this is 240 / 104, about 2.31 seconds.
    const double secondsPerBar = beats * 60.0 / style.tempo;

    // The form: intro, A, A again with ornaments, B, A, then B and A (with a break every
    // other time) until the length is reached, then the outro.
    std::vector<Section> form = {{INTRO, 4}, {THEME_A, 8}, {THEME_A2, 8}, {THEME_B, 8}, {THEME_A, 8}};
    // Recounted on each call because the loop below grows form.
    auto barsOf = [&] {
        int n = 0;
        for (const Section &s : form) n += s.bars;
        return n;
    };
    // Rounds are added while the current bars, the outro and a margin of two bars, plus half of a
    // 16-bar round, still fall short of style.seconds. At 104 bpm in 4/4, aiming for 185 seconds:
    // 36 bars estimate 115 seconds, so round 0 adds 20 bars; 56 bars estimate 161, so round 1 adds
    // 16; 72 bars estimate 198, which stops the loop. The outro then brings the form to 76 bars.
    for (int round = 0; (barsOf() + 4 + 2) * secondsPerBar + 16 * secondsPerBar * 0.5 < style.seconds; round++) {
        // A quiet break comes before rounds 0, 2, 4 and so on.
        if (round % 2 == 0) form.push_back({BREAK, 4});
        form.push_back({THEME_B, 8});
        form.push_back({round % 2 ? THEME_A2 : THEME_A, 8});
    }
    form.push_back({OUTRO, 4});

    Score s;
    // Header: name, metre, key, tempo; the instruments and their mix.
    s.meta(0, 0x03, std::vector<uint8_t>(style.title.begin(), style.title.end()));
    // Time signature: beats over 2^2 (quarters), 24 MIDI clocks per click, 8 thirty-seconds per
    // quarter.
    s.meta(0, 0x58, {uint8_t(beats), 2, 24, 8});
    {
        // The key signature: sharps or flats of the major scale that shares the notes.
        static const int SHIFT[4] = {0, -2, -7, 3};  // major, dorian, mixolydian, aeolian
        static const int SHARPS[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
        // Moves the tonic to the major key with the same notes; for an A dorian tonic of 57, (57 -
        // 2) mod 12 = 7.
        int relativeMajor = floorMod(style.tonic + SHIFT[style.mode], 12);
        // The signed count is stored as a two's-complement byte; the second byte 0 marks the key
        // as major.
        s.meta(0, 0x59, {uint8_t(int8_t(SHARPS[relativeMajor])), uint8_t(0)});
    }
    s.tempo(0, style.tempo);
    struct Mix {
        uint8_t channel;
        int program, volume, pan, reverb, chorus;
    };
    // Drums use program 0; each row sets volume, pan, reverb and chorus.
    const Mix mix[] = {
        {CH_PAD, style.padProgram, 74, 64, 70, 30},      {CH_BASS, style.bassProgram, 92, 64, 30, 0},
        {CH_LEAD, style.leadProgram, 96, 56, 60, 10},    {CH_LEAD2, style.secondLeadProgram, 92, 72, 60, 10},
        {CH_ARP, style.arpProgram, 70, 84, 55, 20},      {CH_DRUMS, 0, 82, 64, 40, 0},
    };
    // Sent at tick 0 with order 0, so they precede every note. The stable sort keeps them in this
    // order: bank select, program, volume (7), pan (10), expression (11), reverb send (91), chorus
    // send (93). Expression starts at 110 so the outro can fade it.
    for (const Mix &m : mix) {
        s.control(0, m.channel, 0, 0);  // bank 0
        s.program(0, m.channel, m.program);
        s.control(0, m.channel, 7, m.volume);
        s.control(0, m.channel, 10, m.pan);
        s.control(0, m.channel, 11, 110);
        s.control(0, m.channel, 91, m.reverb);
        s.control(0, m.channel, 93, m.chorus);
    }

    const std::vector<int> &progA = style.progressionA;
    const std::vector<int> &progB = style.progressionB;
    // themeA2 is built from themeA and so repeats its rhythm and contour; theme B uses the calm
    // cells and progression B.
    const std::vector<MelodyNote> themeA = makeTheme(rnd, progA, beats, false);
    const std::vector<MelodyNote> themeA2 = ornament(rnd, themeA);
    const std::vector<MelodyNote> themeB = makeTheme(rnd, progB, beats, true);
    const std::vector<DrumLine> groove = grooveLines(style.groove);

    // The melody sings above the pad's chords (keys 53 to 76).
    int leadBase = style.tonic;
    while (leadBase < 67) leadBase += 12;
    while (leadBase > 78) leadBase -= 12;
    // The tonic taken two octaves down and raised to 33 or above: 62 gives 38, while 54 gives 30
    // and then 42.
    int bassBase = style.tonic - 24;
    while (bassBase < 33) bassBase += 12;

    // Carried across bars and sections, so each chord is voiced relative to the one before.
    std::vector<int> voicing;
    // Tick where the current section starts.
    uint32_t t = 0;
    for (size_t si = 0; si < form.size(); si++) {
        const Section &sec = form[si];
        // themeB2 is true only for THEME_B sections and selects progression B.
        const bool themeB2 = sec.kind == THEME_B;
        const std::vector<int> &prog = themeB2 ? progB : progA;
        const bool quiet = sec.kind == INTRO || sec.kind == BREAK || sec.kind == OUTRO;
        // The outro is always appended last, so this marks the outro.
        const bool lastSection = si + 1 == form.size();

        // Melody of the section.
        const std::vector<MelodyNote> *theme = sec.kind == THEME_A ? &themeA
                                               : sec.kind == THEME_A2 ? &themeA2
                                               : sec.kind == THEME_B ? &themeB
                                                                     : nullptr;
        // Intro, break and outro have no theme melody.
        if (theme) {
            uint8_t channel = sec.kind == THEME_B ? CH_LEAD2 : CH_LEAD;
            // When both leads share a program, theme B drops an octave so it stays distinct.
            int base = sec.kind == THEME_B && style.secondLeadProgram == style.leadProgram ? leadBase - 12 : leadBase;
            for (const MelodyNote &n : *theme)
                s.note(t + uint32_t(n.start * EIGHTH), uint32_t(n.length * EIGHTH - 24), channel, h.key(n.degree, base),
                       n.velocity);
        }
        // A crash marks the start of every A and B section, but not A2.
        if (sec.kind == THEME_A || sec.kind == THEME_B) s.note(t, TPQ, CH_DRUMS, DR_CRASH, 48 + rnd.below(8));

        for (int b = 0; b < sec.bars; b++) {
            const uint32_t at = t + uint32_t(b) * bar;
            // The outro ends on the tonic whatever the progression says.
            int root = sec.kind == OUTRO && b >= sec.bars - 2 ? (b == sec.bars - 1 ? 0 : 4) : prog[size_t(b) % prog.size()];
            // The following bar's root, for the bass approach note. In a 4-bar outro, bar 1 looks
            // ahead to 4 and bars 2 and 3 to 0, matching the forced roots. At a section's last
            // bar, next still comes from this section's progression.
            int next = sec.kind == OUTRO && b >= sec.bars - 3 ? (b == sec.bars - 3 ? 4 : 0)
                                                              : prog[size_t(b + 1) % prog.size()];
            // The tonic chord is always a plain triad; other chords get a seventh when the style
            // asks for one.
            voicing = voiceChord(h, root, style.sevenths && root != 0, 53, 76, voicing);

            // Pad.
            int padVelocity = quiet ? 42 : 50;
            // Stabs on eighths 0, 3, 4 and 7, held 3, 1, 2 and 1 eighths less 30 ticks, and 6
            // louder than the base. They play only in four beats and outside the quiet sections.
            if (style.padRhythm == 2 && beats == 4 && !quiet) {
                const int hits[4][2] = {{0, 3}, {3, 1}, {4, 2}, {7, 1}};  // eighth, length in eighths
                for (const auto &hit : hits)
                    for (int k : voicing) s.note(at + uint32_t(hit[0] * EIGHTH), uint32_t(hit[1] * EIGHTH - 30), CH_PAD, k, padVelocity + 6);
            } else if (style.padRhythm == 1 && beats == 4) {
                // Two half-bar chords, the second 4 softer.
                for (int half = 0; half < 2; half++)
                    for (int k : voicing) s.note(at + uint32_t(half) * bar / 2, bar / 2 - 20, CH_PAD, k, padVelocity - half * 4);
            } else {
                // One chord per bar, released 20 ticks early so the next bar re-strikes it.
                for (int k : voicing) s.note(at, bar - 20, CH_PAD, k, padVelocity);
            }

            // Bass (not in the intro's first half).
            if (!(sec.kind == INTRO && b < 2)) {
                // Bass keys fold down an octave when more than 9 semitones above bassBase. With D
                // major and bassBase 38, degree 5 gives 47 and stays, while degree 6 gives 49 and
                // becomes 37.
                int rootKey = h.key(root, bassBase);
                if (rootKey > bassBase + 9) rootKey -= 12;
                int fifth = rootKey + 7;
                int octave = rootKey + 12;
                int nextKey = h.key(next, bassBase);
                if (nextKey > bassBase + 9) nextKey -= 12;
                // A semitone below nextKey when the bass rises to it, above when it falls. For a
                // root of 38 and next of 45, the approach is 44. If the next chord has the same
                // pitch class, the offset is 0 and the fifth is used instead.
                int approach = nextKey + (nextKey > rootKey ? -1 : 1) * (floorMod(nextKey - rootKey, 12) == 0 ? 0 : 1);
                if (approach == nextKey) approach = fifth;
                struct Hit {
                    int at, length, key;
                };
                std::vector<Hit> line;
                int pattern = quiet ? 0 : style.bassPattern;
                if (beats == 4) {
                    if (pattern == 0) line = {{0, 8, rootKey}, {8, 6, fifth}, {14, 2, approach}};
                    else if (pattern == 1)
                        line = {{0, 2, rootKey}, {2, 2, rootKey}, {4, 2, rootKey}, {6, 2, octave},
                                {8, 2, fifth}, {10, 2, rootKey}, {12, 2, rootKey}, {14, 2, approach}};
                    else line = {{0, 6, rootKey}, {6, 2, rootKey}, {8, 4, fifth}, {12, 4, octave}};
                } else {
                    if (pattern == 0) line = {{0, 8, rootKey}, {8, 4, fifth}};
                    else if (pattern == 1)
                        line = {{0, 2, rootKey}, {2, 2, rootKey}, {4, 2, fifth}, {6, 2, rootKey}, {8, 2, octave}, {10, 2, approach}};
                    else line = {{0, 6, rootKey}, {6, 2, rootKey}, {8, 4, fifth}};
                }
                // The piece's last bar holds the root for the whole bar.
                if (lastSection && b == sec.bars - 1) line = {{0, sixteenthsPerBar, rootKey}};
                // Each note is shortened by 16 ticks. Hits on the downbeat play at 86 and others
                // at 74, each plus a random 0 to 5.
                for (const Hit &hit : line)
                    s.note(at + uint32_t(hit.at * SIXTEENTH), uint32_t(hit.length * SIXTEENTH - 16), CH_BASS, hit.key,
                           (hit.at == 0 ? 86 : 74) + rnd.below(6));
            }

            // Arpeggio: the pad's chord an octave up, in a steady pattern.
            if (sec.kind != THEME_B || b % 2 == 0 || style.arpPattern != 1) {
                std::vector<int> tones;
                // Tones that would rise above key 86 stay put.
                for (int k : voicing) tones.push_back(k + 12 > 86 ? k : k + 12);
                std::sort(tones.begin(), tones.end());
                // The root's octave is added on top, giving 4 tones for a triad and 5 for a
                // seventh chord; indices wrap modulo that count.
                tones.push_back(tones.front() + 12);
                static const int UP[] = {0, 1, 2, 3};
                static const int UPDOWN[] = {0, 1, 2, 3, 2, 1};
                static const int BROKEN[] = {0, 2, 1, 3};
                // Sixteenths for pattern 1 and eighths otherwise: 16 or 8 notes in a four-beat
                // bar.
                int step = style.arpPattern == 1 ? SIXTEENTH : EIGHTH;
                int count = int(bar) / step;
                for (int i = 0; i < count; i++) {
                    int idx = style.arpPattern == 1 ? UPDOWN[i % 6] : style.arpPattern == 2 ? BROKEN[i % 4] : UP[i % 4];
                    int k = tones[size_t(idx) % tones.size()];
                    // True on each quarter-note boundary.
                    bool onBeat = (i * step) % TPQ == 0;
                    int velocity = (onBeat ? 56 : 46) - (quiet ? 6 : 0) + rnd.below(5);
                    // The piece's last bar keeps only its first beat of arpeggio.
                    if (lastSection && b == sec.bars - 1 && i * step >= TPQ) break;
                    // Held three quarters of a step: 90 ticks for a sixteenth, 180 for an eighth.
                    s.note(at + uint32_t(i * step), uint32_t(step * 3 / 4), CH_ARP, k, velocity);
                }
            }

            // Drums: the full groove in the themes, its light lines elsewhere; a small fill
            // before the next theme.
            if (!(sec.kind == INTRO && b == 0) && !(lastSection && b == sec.bars - 1)) {
                // The fill falls in the last bar of a loud section and only when another non-outro
                // section follows.
                bool fill = !quiet && b == sec.bars - 1 && si + 1 < form.size() && form[si + 1].kind != OUTRO;
                for (const DrumLine &line : groove) {
                    if (quiet && !line.light) continue;
                    for (int i = 0; i < sixteenthsPerBar; i++) {
                        // Patterns repeat modulo their own length, so a pattern shorter than the
                        // bar repeats within it.
                        char c = line.steps[i % int(std::char_traits<char>::length(line.steps))];
                        if (c == '.') continue;
                        // The fill takes over the bar's last four sixteenths.
                        if (fill && i >= sixteenthsPerBar - 4) continue;
                        // An accent adds 10, quiet sections lose 6, and jitter of -2 to +3 comes
                        // from below(6) - 2.
                        int velocity = line.velocity + (c == 'a' ? 10 : 0) - (quiet ? 6 : 0) + rnd.below(6) - 2;
                        s.note(at + uint32_t(i * SIXTEENTH), SIXTEENTH, CH_DRUMS, line.key, velocity);
                    }
                }
                if (fill) {
                    // Toms descend from high to low with rising velocity; the other grooves use a
                    // snare crescendo from 30 to 48.
                    bool toms = style.groove == GROOVE_STEADY || style.groove == GROOVE_WORKSHOP;
                    const int tomKeys[4] = {DR_HIGH_TOM, DR_HIGH_MID_TOM, DR_MID_TOM, DR_LOW_TOM};
                    for (int i = 0; i < 4; i++) {
                        int key = toms ? tomKeys[i] : DR_SNARE;
                        int velocity = toms ? 52 + 4 * i : 30 + 6 * i;
                        s.note(at + uint32_t((sixteenthsPerBar - 4 + i) * SIXTEENTH), SIXTEENTH, CH_DRUMS, key, velocity);
                    }
                }
            }
        }

        // The outro fades and slows into its last chord.
        if (sec.kind == OUTRO) {
            // 17 expression steps from 110 down to 62, evenly spread across the outro, the last on
            // its final tick; for 4 bars in 4/4 they come every 480 ticks.
            for (int i = 0; i <= 16; i++)
                for (const Mix &m : mix)
                    s.control(t + uint32_t(i) * bar * uint32_t(sec.bars) / 16, m.channel, 11, 110 - 3 * i);
            // Two tempo drops: to 92% at the second-last bar and to 82% at the last, which also
            // covers the trailing bar of silence.
            s.tempo(t + uint32_t(sec.bars - 2) * bar, style.tempo * 0.92);
            s.tempo(t + uint32_t(sec.bars - 1) * bar, style.tempo * 0.82);
            // The melody's last word: the tonic, held.
            s.note(t + uint32_t(sec.bars - 1) * bar, bar - 20, CH_LEAD, h.key(0, leadBase), 64);
        }
        // Sections follow one another with no gap.
        t += uint32_t(sec.bars) * bar;
    }

    // A bar of silence for the reverb to ring out.
    uint32_t end = t + bar;
    // Its bar count includes the bar of silence after the outro.
    ComposedTrack track;
    track.bars = barsOf() + 1;
    // Length: the tempo map above.
    double seconds = 0.0;
    // The outro always has 4 bars and ends at t.
    const uint32_t outroStart = t - 4 * bar;
    // Everything through the outro's first two bars at the base tempo.
    seconds += double(outroStart + 2 * bar) / TPQ * 60.0 / style.tempo;
    // The outro's third bar at 92%.
    seconds += double(bar) / TPQ * 60.0 / (style.tempo * 0.92);
    // The outro's last bar plus the bar of silence, both at 82%.
    seconds += double(2 * bar) / TPQ * 60.0 / (style.tempo * 0.82);
    track.seconds = seconds;
    // The events are moved because smf takes them by value.
    track.midi = smf(std::move(s.events), end);
    return track;
}

// Five presets built by aggregate initialisation, so each value binds to ComposerStyle's members
// in declaration order. Any new or reordered member shifts what every row means.
std::vector<ComposerStyle> composerTrackStyles() {
    std::vector<ComposerStyle> styles;
    // Morning shift: D major, a steady walk; flute over strings, marimba ticking along.
    styles.push_back({"Morning Shift", 62, MODE_MAJOR, 104, 4,
                      48, 33, 73, 11, 12,
                      0, 0, 0, GROOVE_STEADY,
                      {0, 4, 5, 3, 0, 4, 3, 4}, {3, 4, 2, 5, 3, 4, 1, 4}, false, 185.0});
    // Signal box: A dorian, unhurried; vibraphone over slow strings, harp, brushes.
    styles.push_back({"Signal Box", 57, MODE_DORIAN, 92, 4,
                      49, 32, 11, 71, 46,
                      1, 2, 2, GROOVE_BRUSH,
                      {0, 3, 0, 3, 6, 3, 4, 0}, {2, 3, 0, 6, 2, 3, 4, 4}, true, 200.0});
    // Goods yard: F mixolydian, busy; clarinet and electric piano stabs, kalimba, wood blocks.
    styles.push_back({"Goods Yard", 65, MODE_MIXOLYDIAN, 116, 4,
                      4, 34, 71, 68, 108,
                      2, 1, 1, GROOVE_WORKSHOP,
                      {0, 6, 3, 0, 0, 6, 3, 4}, {3, 0, 6, 0, 3, 5, 4, 4}, false, 190.0});
    // Valley line: E flat major in three; oboe over choir, pizzicato bass, celesta.
    styles.push_back({"Valley Line", 63, MODE_MAJOR, 88, 3,
                      52, 45, 68, 73, 8,
                      0, 0, 0, GROOVE_WALTZ,
                      {0, 3, 4, 0, 5, 1, 4, 4}, {5, 3, 0, 4, 5, 1, 4, 4}, false, 195.0});
    // Night freight: F sharp minor, half time; electric piano over a warm pad, music box.
    styles.push_back({"Night Freight", 54, MODE_AEOLIAN, 80, 4,
                      89, 35, 4, 11, 10,
                      0, 2, 1, GROOVE_HALFTIME,
                      {0, 5, 2, 6, 0, 5, 3, 4}, {5, 6, 0, 3, 5, 6, 4, 4}, true, 210.0});
    // Returned in the order they were pushed; callers that index into this list rely on that
    // order.
    return styles;
}
