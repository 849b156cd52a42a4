#pragma once
// MIDI music: the one SoundFont synthesizer of the game, loaded at start-up and copied by
// every MIDI stream the music player opens, with the settings and the format of those
// streams.
#include <cstdint>

#include "Vorn/src/AudioStream.h"

// Handed to every MIDI stream.
extern MidiSettings midiSettings;
// The format of MIDI streams (midiFormatGet of the settings).
extern AudioFormat midiFormat;
// The loaded synthesizer, for closing; NULL when none is loaded.
extern tsf *midiSynth;

// Loads the SoundFont and fills the settings and the format; raises 0xF0 "Failed to load
// %s" with the path when the SoundFont cannot be loaded. Start-up calls it with
// "music/soundfont.sf2", 32 voices, 44100 Hz, 1.0 dB and stereo, after audioInit.
void midiInit(const char *soundFontPath, int32_t maxVoices, uint32_t sampleRate, float gainDb, uint8_t stereo);
void midiClose();
// Plays a MIDI file through the music player; the stream loops by itself when asked.
void midiPlay(const char *path, bool loop);
