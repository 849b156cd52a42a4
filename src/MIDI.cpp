/*
 * Keeps one SoundFont synthesizer, with the settings and stream format derived from it, in globals
 * and plays MIDI files through the music player. midiPlay opens its stream with midiSettings and
 * plays it in midiFormat, so midiInit must succeed first; midiClose releases the synthesizer and
 * zeroes the settings.
 */
#include "src/MIDI.h"

#include <cstring>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/tsf/tsf.h"

static const char VORN_SRC[] = "src/MIDI";

MidiSettings midiSettings{};
AudioFormat midiFormat{};
tsf *midiSynth = nullptr;

void midiInit(const char *soundFontPath, int32_t maxVoices, uint32_t sampleRate, float gainDb, uint8_t stereo) {
    tsf *synth = tsf_load_filename(soundFontPath);
    if (!synth) THROW(EX_IO, "Failed to load %s", soundFontPath);
    // Loaded first, so a failed load raises before the previous synthesizer and settings are
    // touched.
    if (midiSynth) tsf_close(midiSynth);
    midiSynth = synth;
    midiSettings.soundFont = synth;
    midiSettings.maxVoices = maxVoices;
    midiSettings.sampleRate = sampleRate;
    midiSettings.gainDb = gainDb;
    midiSettings.stereo = stereo;
    midiFormatGet(&midiFormat, &midiSettings);
}

void midiClose() {
    tsf_close(midiSynth);
    midiSynth = nullptr;
    std::memset(&midiSettings, 0, sizeof midiSettings);
}

static void closeStream(void *stream) {
    auto *s = static_cast<InputStream *>(stream);
    if (s->close) s->close(s);
}

void midiPlay(const char *path, bool loop) {
    InputStream stream = midiInputFile(path, &midiSettings, loop);
    TRY
        ExceptionFinalizer fin;
        // The stream's close runs whether musicPlay returns or raises.
        TRY_FINALIZER(&fin, EX_ANY, &stream, closeStream);
        musicPlay(&midiFormat, &stream, false);
    END_TRY_NO_CATCH
}
