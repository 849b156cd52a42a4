#pragma once
// A small SoundFont synthesizer interface for the MIDI streams, rendered by FluidSynth.
//
// One `tsf` is one synthesizer with its own voices and channel state. `tsf_load_filename`
// loads a SoundFont; `tsf_copy` makes another synthesizer over the same SoundFont (the
// sample data is loaded once and shared by every copy in the process), so that each MIDI
// stream plays on its own copy. Every function tolerates a NULL synthesizer. A synthesizer
// belongs to one thread at a time.
//
// Channels are 0 to 15; keys 0 to 127. Velocities are 0 to 1 (0 releases the note).
#include <cstdint>

struct tsf;

enum TSFOutputMode {
    TSF_STEREO_INTERLEAVED = 0,  // L, R, L, R, ...
    TSF_STEREO_UNWEAVED = 1,     // all left samples, then all right samples
    TSF_MONO = 2,                // one channel: the average of left and right
};

// NULL when the file cannot be read as a SoundFont.
tsf *tsf_load_filename(const char *filename);
// A new synthesizer over the SoundFont of `f`, with the output settings and voice limit of
// `f` and fresh channels. NULL on failure.
tsf *tsf_copy(tsf *f);
void tsf_close(tsf *f);

// Voices the synthesizer may play at once; 1 on success, 0 on failure.
int tsf_set_max_voices(tsf *f, int maxVoices);
// Output layout, rate in Hz and global gain in decibels. Changing the rate rebuilds the
// synthesizer: sounding voices stop, channel programs are kept.
void tsf_set_output(tsf *f, TSFOutputMode mode, int sampleRate, float globalGainDb);

// Selects a preset by bank and number; 1 when the SoundFont has it, else 0 (unchanged).
int tsf_channel_set_bank_preset(tsf *f, int channel, int bank, int presetNumber);
// Selects a preset in the channel's current bank (bank select controller 0), or
// among the percussion presets (bank 128) when `midiDrums` is set; falls back to bank 128
// preset 0 for percussion and to bank 0 otherwise. 1 when a preset was found.
int tsf_channel_set_presetnumber(tsf *f, int channel, int presetNumber, int midiDrums);

void tsf_channel_note_on(tsf *f, int channel, int key, float velocity);
// Releases the voices of the earliest note-on of this key that is still held.
void tsf_channel_note_off(tsf *f, int channel, int key);
// Ends the same voices as tsf_channel_note_off, with the quick release instead of the
// preset's release.
void tsf_channel_note_kill(tsf *f, int channel, int key);
void tsf_channel_midi_control(tsf *f, int channel, int controller, int value);
// 0 to 16383, 8192 is the centre.
void tsf_channel_set_pitchwheel(tsf *f, int channel, int pitchWheel);
// Every voice of the channel ends with the quick release, held notes and pedals alike.
void tsf_channel_sounds_off_all(tsf *f, int channel);
// Every held note of every channel is released with its preset's release.
void tsf_note_off_all(tsf *f);

// Renders `frames` frames into `buffer` in the output layout; with `mixing` the output is
// added to what the buffer holds, else it replaces it.
void tsf_render_float(tsf *f, float *buffer, int frames, int mixing);

// Voices that still produce sound (held or releasing).
int tsf_active_voice_count(tsf *f);
