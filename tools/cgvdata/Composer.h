#pragma once
// A small composer of the game's music: a track is written as a Standard MIDI File from a
// style (key, mode, tempo, metre, instruments, chord progressions, drum groove, length) and a
// seed. The piece follows a song form (intro, themes A and B, a break, an outro with a
// slowing final chord); chords are voiced close to each other, the bass follows the chord
// roots, a plucked arpeggio keeps a steady, busy pulse, and the melody is built from short
// motifs that return on new chords, their strong beats on chord tones.
//
// Everything is a pure function of the style and the seed.
#include <cstdint>
#include <string>
#include <vector>

enum ComposerMode : uint8_t { MODE_MAJOR, MODE_DORIAN, MODE_MIXOLYDIAN, MODE_AEOLIAN };

enum ComposerGroove : uint8_t {
    GROOVE_STEADY,    // kick on one and three, rim shots, even hats: a steady walk
    GROOVE_BRUSH,     // soft kick, side stick, shaker in sixteenths
    GROOVE_WORKSHOP,  // busier hats, wood blocks and tambourine
    GROOVE_WALTZ,     // three beats: kick on one, rim shots on two and three
    GROOVE_HALFTIME,  // kick and side stick at half speed, quiet hats
};

struct ComposerStyle {
    std::string title;
    int tonic;               // MIDI key of the tonic near the middle of the keyboard (55..66)
    ComposerMode mode;
    int tempo;               // beats per minute
    int beatsPerBar;         // 3 or 4
    // General MIDI programs.
    int padProgram, bassProgram, leadProgram, secondLeadProgram, arpProgram;
    int padRhythm;           // 0 held chords, 1 struck on every half bar, 2 off-beat stabs
    int bassPattern;         // 0 roots and fifths, 1 eighth-note pulse, 2 syncopated
    int arpPattern;          // 0 rising eighths, 1 up and down in sixteenths, 2 broken eighths
    ComposerGroove groove;
    std::vector<int> progressionA, progressionB;  // chord roots as scale degrees, one per bar
    bool sevenths;           // four-note chords in the pad
    double seconds;          // length to aim at (the form grows by whole sections)
};

struct ComposedTrack {
    std::vector<uint8_t> midi;  // a format 0 Standard MIDI File
    double seconds;             // its length
    int bars;
};

ComposedTrack composeTrack(const ComposerStyle &style, uint64_t seed);

// The game's tracks, in playlist order.
std::vector<ComposerStyle> composerTrackStyles();
