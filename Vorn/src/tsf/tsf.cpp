// The SoundFont synthesizer of the MIDI streams, over FluidSynth.
//
// Each `tsf` owns one FluidSynth synthesizer without an audio driver; rendering runs on
// the caller's thread. Copies load the SoundFont again by its absolute path: FluidSynth
// keeps one sample cache per process, so the sample data is shared by every copy.
#include "Vorn/src/tsf/tsf.h"

#ifdef VORN_NO_FLUIDSYNTH
// A build without the synthesiser (the Windows build made without FluidSynth): a SoundFont
// "loads" as a synthesizer that plays nothing, so MIDI music is silent and everything else
// runs as usual.
#include <cstring>
#include <new>

struct tsf {
    TSFOutputMode mode;
};

tsf *tsf_load_filename(const char *) { return new (std::nothrow) tsf{TSF_STEREO_INTERLEAVED}; }
tsf *tsf_copy(tsf *f) { return f ? new (std::nothrow) tsf{f->mode} : nullptr; }
void tsf_close(tsf *f) { delete f; }
int tsf_set_max_voices(tsf *f, int) { return f ? 1 : 0; }
void tsf_set_output(tsf *f, TSFOutputMode mode, int, float) {
    if (f) f->mode = mode;
}
int tsf_channel_set_bank_preset(tsf *, int, int, int) { return 0; }
int tsf_channel_set_presetnumber(tsf *, int, int, int) { return 0; }
void tsf_channel_note_on(tsf *, int, int, float) {}
void tsf_channel_note_off(tsf *, int, int) {}
void tsf_channel_note_kill(tsf *, int, int) {}
void tsf_channel_midi_control(tsf *, int, int, int) {}
void tsf_channel_set_pitchwheel(tsf *, int, int) {}
void tsf_channel_sounds_off_all(tsf *, int) {}
void tsf_note_off_all(tsf *) {}
void tsf_render_float(tsf *f, float *buffer, int frames, int mixing) {
    if (!f || !buffer || frames <= 0 || mixing) return;
    std::memset(buffer, 0, size_t(frames) * (f->mode == TSF_MONO ? 1 : 2) * sizeof(float));
}
int tsf_active_voice_count(tsf *) { return 0; }
#else
#include <fluidsynth.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/tsf/tsf";

enum { TSF_CHANNELS = 16, TSF_QUANTUM = 64 };

// A release of 10 ms over the envelope's whole range: voices that are already quieter
// end sooner. FluidSynth does not go below about 16 ms, its floor against clicks.
static const float QUICK_RELEASE_TIMECENTS = -7973.0f;

struct TsfChannel {
    int bank;       // from bank select (controller 0)
    int program;    // selected preset, -1 for FluidSynth's default
    int programBank;
};

struct tsf {
    fluid_settings_t *settings;
    fluid_synth_t *synth;
    int sfontId;
    char *path;  // absolute path of the SoundFont
    TSFOutputMode mode;
    int sampleRate;
    float gainDb;
    int maxVoices;  // 0: FluidSynth's default
    fluid_voice_t **voices;
    int voiceCapacity;
    TsfChannel channels[TSF_CHANNELS];
};

static void quietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Warnings and notes (a percussion channel without a preset, for one) are not
        // errors of ours; real errors still reach the error stream.
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

static float gainOfDb(float db) {
    double g = std::pow(10.0, double(db) / 20.0);
    if (!(g >= 0.0)) g = 0.0;
    if (g > 10.0) g = 10.0;  // FluidSynth's limit
    return float(g);
}

// A synthesizer at `rate` with the SoundFont loaded; false when FluidSynth fails.
static bool buildSynth(tsf *f, int rate) {
    fluid_settings_t *settings = new_fluid_settings();
    if (!settings) return false;
    fluid_settings_setnum(settings, "synth.sample-rate", double(rate));
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t *synth = new_fluid_synth(settings);
    if (!synth) {
        delete_fluid_settings(settings);
        return false;
    }
    int id = fluid_synth_sfload(synth, f->path, 1);
    if (id == FLUID_FAILED) {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return false;
    }
    if (f->maxVoices > 0 && fluid_synth_set_polyphony(synth, f->maxVoices) != FLUID_OK) {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return false;
    }
    fluid_synth_set_gain(synth, gainOfDb(f->gainDb));
    if (f->synth) delete_fluid_synth(f->synth);
    if (f->settings) delete_fluid_settings(f->settings);
    f->settings = settings;
    f->synth = synth;
    f->sfontId = id;
    f->sampleRate = rate;
    for (int c = 0; c < TSF_CHANNELS; c++)
        if (f->channels[c].program >= 0)
            fluid_synth_program_select(synth, c, id, unsigned(f->channels[c].programBank),
                                       unsigned(f->channels[c].program));
    return true;
}

static bool ensureVoiceBuffer(tsf *f) {
    int need = fluid_synth_get_polyphony(f->synth);
    if (need < 1) need = 1;
    if (f->voices && f->voiceCapacity >= need) return true;
    auto **grown = static_cast<fluid_voice_t **>(
        orealloc(__func__, VORN_SRC, __LINE__, f->voices, size_t(need) * sizeof(fluid_voice_t *)));
    if (!grown) return false;
    f->voices = grown;
    f->voiceCapacity = need;
    return true;
}

static tsf *newTsf(const char *absolutePath) {
    auto *f = static_cast<tsf *>(ocalloc(__func__, VORN_SRC, __LINE__, sizeof(tsf)));
    if (!f) return nullptr;
    size_t len = std::strlen(absolutePath);
    f->path = static_cast<char *>(omalloc(__func__, VORN_SRC, __LINE__, len + 1));
    if (!f->path) {
        ofree(__func__, VORN_SRC, __LINE__, f);
        return nullptr;
    }
    std::memcpy(f->path, absolutePath, len + 1);
    f->mode = TSF_STEREO_INTERLEAVED;
    f->sampleRate = 44100;
    f->gainDb = 0.0f;
    for (auto &c : f->channels) {
        c.bank = 0;
        c.program = -1;
        c.programBank = 0;
    }
    return f;
}

static bool validChannel(const tsf *f, int channel) { return f && f->synth && channel >= 0 && channel < TSF_CHANNELS; }

// FluidSynth tries other instrument formats on files that are not SoundFonts and reports
// through channels of its own; only a RIFF "sfbk" file is handed to it.
static bool looksLikeSoundFont(const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    unsigned char head[12];
    size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return n == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

tsf *tsf_load_filename(const char *filename) {
    if (!filename) return nullptr;
    quietLibrary();
    if (!looksLikeSoundFont(filename)) return nullptr;
    // Copies are made later, possibly from another working directory.
    char *absolute = realpath(filename, nullptr);
    if (!absolute) return nullptr;
    tsf *f = newTsf(absolute);
    std::free(absolute);
    if (!f) return nullptr;
    if (!buildSynth(f, f->sampleRate)) {
        tsf_close(f);
        return nullptr;
    }
    return f;
}

tsf *tsf_copy(tsf *source) {
    if (!source) return nullptr;
    tsf *f = newTsf(source->path);
    if (!f) return nullptr;
    f->mode = source->mode;
    f->gainDb = source->gainDb;
    f->maxVoices = source->maxVoices;
    if (!buildSynth(f, source->sampleRate)) {
        tsf_close(f);
        return nullptr;
    }
    return f;
}

void tsf_close(tsf *f) {
    if (!f) return;
    if (f->synth) delete_fluid_synth(f->synth);
    if (f->settings) delete_fluid_settings(f->settings);
    ofree(__func__, VORN_SRC, __LINE__, f->voices);
    ofree(__func__, VORN_SRC, __LINE__, f->path);
    ofree(__func__, VORN_SRC, __LINE__, f);
}

int tsf_set_max_voices(tsf *f, int maxVoices) {
    if (!f || !f->synth || maxVoices < 1) return 0;
    if (fluid_synth_set_polyphony(f->synth, maxVoices) != FLUID_OK) return 0;
    f->maxVoices = maxVoices;
    return ensureVoiceBuffer(f) ? 1 : 0;
}

void tsf_set_output(tsf *f, TSFOutputMode mode, int sampleRate, float globalGainDb) {
    if (!f || !f->synth) return;
    if (mode == TSF_STEREO_INTERLEAVED || mode == TSF_STEREO_UNWEAVED || mode == TSF_MONO) f->mode = mode;
    f->gainDb = globalGainDb;
    fluid_synth_set_gain(f->synth, gainOfDb(globalGainDb));
    // FluidSynth's rates lie between 8 and 96 kHz; the synthesizer has to be rebuilt.
    if (sampleRate >= 8000 && sampleRate <= 96000 && sampleRate != f->sampleRate) buildSynth(f, sampleRate);
}

static bool presetExists(tsf *f, int bank, int program) {
    if (bank < 0 || program < 0 || program > 127) return false;
    fluid_sfont_t *sfont = fluid_synth_get_sfont_by_id(f->synth, f->sfontId);
    return sfont && fluid_sfont_get_preset(sfont, bank, program);
}

static int selectPreset(tsf *f, int channel, int bank, int program) {
    if (!presetExists(f, bank, program)) return 0;
    if (fluid_synth_program_select(f->synth, channel, f->sfontId, unsigned(bank), unsigned(program)) != FLUID_OK)
        return 0;
    f->channels[channel].program = program;
    f->channels[channel].programBank = bank;
    return 1;
}

int tsf_channel_set_bank_preset(tsf *f, int channel, int bank, int presetNumber) {
    if (!validChannel(f, channel)) return 0;
    return selectPreset(f, channel, bank, presetNumber);
}

int tsf_channel_set_presetnumber(tsf *f, int channel, int presetNumber, int midiDrums) {
    if (!validChannel(f, channel)) return 0;
    int bank = f->channels[channel].bank;
    if (midiDrums) {
        if (selectPreset(f, channel, 128 + bank, presetNumber)) return 1;
        if (selectPreset(f, channel, 128, presetNumber)) return 1;
        if (selectPreset(f, channel, 128, 0)) return 1;
    }
    if (selectPreset(f, channel, bank, presetNumber)) return 1;
    return selectPreset(f, channel, 0, presetNumber);
}

void tsf_channel_note_on(tsf *f, int channel, int key, float velocity) {
    if (!validChannel(f, channel) || key < 0 || key > 127) return;
    if (!(velocity > 0.0f)) {
        tsf_channel_note_off(f, channel, key);
        return;
    }
    long v = std::lround(double(velocity) * 127.0);
    if (v < 1) v = 1;
    if (v > 127) v = 127;
    fluid_synth_noteon(f->synth, channel, key, int(v));
}

static void quickRelease(fluid_voice_t *voice) {
    fluid_voice_gen_set(voice, GEN_VOLENVRELEASE, QUICK_RELEASE_TIMECENTS);
    fluid_voice_update_param(voice, GEN_VOLENVRELEASE);
    fluid_voice_gen_set(voice, GEN_MODENVRELEASE, QUICK_RELEASE_TIMECENTS);
    fluid_voice_update_param(voice, GEN_MODENVRELEASE);
}

// The sounding voices, NULL-terminated in f->voices; their count, or -1.
static int listVoices(tsf *f) {
    if (!ensureVoiceBuffer(f)) return -1;
    fluid_synth_get_voicelist(f->synth, f->voices, f->voiceCapacity, -1);
    int n = 0;
    while (n < f->voiceCapacity && f->voices[n]) n++;
    return n;
}

// Releases the voices of the earliest note-on of (channel, key) that are still held.
static void releaseEarliest(tsf *f, int channel, int key, bool quick) {
    int n = listVoices(f);
    if (n <= 0) return;
    bool found = false;
    unsigned earliest = 0;
    for (int i = 0; i < n; i++) {
        fluid_voice_t *v = f->voices[i];
        if (!fluid_voice_is_on(v) || fluid_voice_get_channel(v) != channel || fluid_voice_get_key(v) != key) continue;
        unsigned id = fluid_voice_get_id(v);
        // Note-on IDs count up; compare by distance so that a wrap keeps the order.
        if (!found || int(id - earliest) < 0) earliest = id;
        found = true;
    }
    if (!found) return;
    if (quick) {
        for (int i = 0; i < n; i++) {
            fluid_voice_t *v = f->voices[i];
            if (fluid_voice_get_id(v) == earliest && fluid_voice_get_channel(v) == channel &&
                fluid_voice_get_key(v) == key)
                quickRelease(v);
        }
    }
    fluid_synth_stop(f->synth, earliest);
}

// Releases every voice of a channel, also those that pedals hold.
static void releaseChannel(tsf *f, int channel, bool quick) {
    int n = listVoices(f);
    if (n < 0) return;
    bool any = false;
    for (int i = 0; i < n; i++) {
        fluid_voice_t *v = f->voices[i];
        if (fluid_voice_get_channel(v) != channel) continue;
        any = true;
        if (quick) quickRelease(v);
    }
    if (!any) return;
    // Held notes go to their release; pedals would keep them, so lift the pedals for a
    // moment and put back their values for the notes to come.
    fluid_synth_all_notes_off(f->synth, channel);
    static const int pedals[] = {64, 66};
    for (int ctrl : pedals) {
        int value = 0;
        if (fluid_synth_get_cc(f->synth, channel, ctrl, &value) == FLUID_OK && value >= 64) {
            fluid_synth_cc(f->synth, channel, ctrl, 0);
            fluid_synth_cc(f->synth, channel, ctrl, value);
        }
    }
}

void tsf_channel_note_off(tsf *f, int channel, int key) {
    if (!validChannel(f, channel) || key < 0 || key > 127) return;
    releaseEarliest(f, channel, key, false);
}

void tsf_channel_note_kill(tsf *f, int channel, int key) {
    if (!validChannel(f, channel) || key < 0 || key > 127) return;
    releaseEarliest(f, channel, key, true);
}

void tsf_channel_midi_control(tsf *f, int channel, int controller, int value) {
    if (!validChannel(f, channel) || controller < 0 || controller > 127) return;
    if (value < 0) value = 0;
    if (value > 127) value = 127;
    switch (controller) {
    case 0:  // bank select: remembered for the next program change
        f->channels[channel].bank = value;
        return;
    case 32:  // bank select, fine: not used
        return;
    case 120:  // all sounds off
        releaseChannel(f, channel, true);
        return;
    case 123:  // all notes off
        fluid_synth_all_notes_off(f->synth, channel);
        return;
    default:
        fluid_synth_cc(f->synth, channel, controller, value);
    }
}

void tsf_channel_set_pitchwheel(tsf *f, int channel, int pitchWheel) {
    if (!validChannel(f, channel)) return;
    if (pitchWheel < 0) pitchWheel = 0;
    if (pitchWheel > 16383) pitchWheel = 16383;
    fluid_synth_pitch_bend(f->synth, channel, pitchWheel);
}

void tsf_channel_sounds_off_all(tsf *f, int channel) {
    if (!validChannel(f, channel)) return;
    releaseChannel(f, channel, true);
}

void tsf_note_off_all(tsf *f) {
    if (!f || !f->synth) return;
    for (int c = 0; c < TSF_CHANNELS; c++) releaseChannel(f, c, false);
}

void tsf_render_float(tsf *f, float *buffer, int frames, int mixing) {
    if (!f || !f->synth || !buffer || frames <= 0) return;
    if (f->mode == TSF_STEREO_INTERLEAVED && !mixing) {
        fluid_synth_write_float(f->synth, frames, buffer, 0, 2, buffer, 1, 2);
        return;
    }
    if (f->mode == TSF_STEREO_UNWEAVED && !mixing) {
        fluid_synth_write_float(f->synth, frames, buffer, 0, 1, buffer + frames, 0, 1);
        return;
    }
    float tmp[TSF_QUANTUM * 2];
    for (int done = 0; done < frames;) {
        int n = frames - done < TSF_QUANTUM ? frames - done : TSF_QUANTUM;
        fluid_synth_write_float(f->synth, n, tmp, 0, 2, tmp, 1, 2);
        for (int i = 0; i < n; i++) {
            float l = tmp[2 * i], r = tmp[2 * i + 1];
            switch (f->mode) {
            case TSF_MONO:
                if (mixing) buffer[done + i] += (l + r) * 0.5f;
                else buffer[done + i] = (l + r) * 0.5f;
                break;
            case TSF_STEREO_UNWEAVED:
                buffer[done + i] += l;
                buffer[frames + done + i] += r;
                break;
            default:
                buffer[2 * (done + i)] += l;
                buffer[2 * (done + i) + 1] += r;
                break;
            }
        }
        done += n;
    }
}

int tsf_active_voice_count(tsf *f) {
    if (!f || !f->synth) return 0;
    return fluid_synth_get_active_voice_count(f->synth);
}
#endif  // VORN_NO_FLUIDSYNTH
