#pragma once
// The audio front end: the one output path of the process, sound effects and the music
// thread, over the audio engine (tarnwell_audio). This module is the engine's only caller.
//
// Signal path built by audioInit: a thread-safe dispatcher, a stereo sound model, a sink of
// 512 frames on the default device at 44100 Hz, a mixer below the sink for every sound
// effect (its gain is the global sound volume), and the music sampler connected to the sink
// directly, so the sound volume never touches the music. Each Sound owns a sampler below
// the mixer, playing a decoded clip that several sounds may share.
//
// Engine failures are raised with the engine's text as the message and a type taken from
// the engine code (the code is the exception's value). Sounds and music calls reach the
// engine between audioInit and audioTerminate. Without audio (before audioInit, after
// audioTerminate) they do nothing and raise nothing: a sound made then has no sampler and
// stays silent, musicPlay closes the stream it is handed, audioTerminate returns; a Sound
// whose sampler went with an earlier audioInit stays silent too and may still be disposed.
#include <cstdint>

#include "Vorn/src/AudioStream.h"
#include "Vorn/src/Disposable.h"

struct TaMachine;

// ---------------------------------------------------------------- lifecycle

void audioInit();
void audioTerminate();
// The gain of every sound effect (the mixer's), fading over 1/30 s; the engine's status
// is returned unchecked.
int32_t soundGlobalVolume(float gain);

// ---------------------------------------------------------------- sounds

// Decoded samples shared by sounds: one block with the samples after the record.
struct SoundClip {
    uint32_t refCount;   // SoundImpl records using the clip
    AudioFormat format;
    uint32_t frames;
    void *data;          // frames x format.frameSize bytes, 16-byte aligned
    uint32_t holders;    // users of the memory: sounds, and samplers the engine has not
                         // given the clip back from yet; the last one frees the block
};

struct SoundImpl {
    SoundClip *clip;
    TaMachine *sampler;
    uint32_t audioSession;  // the audioInit that made the sampler
};

struct Sound {
    Disposable d;
    SoundImpl *impl;
};

// A sound owning a new clip with a copy of frames x frameSize bytes of data.
void soundInit(Sound *s, const AudioFormat *format, uint32_t frames, const void *data);
Sound *soundNew(const AudioFormat *format, uint32_t frames, const void *data);
// A sound sharing the clip of source, with a sampler of its own.
void soundInit2(Sound *s, const Sound *source);
Sound *soundNew2(const Sound *source);
void soundPlay(Sound *s);   // looping off, then from the start
void soundLoop(Sound *s);   // looping on, then play
void soundStop(Sound *s);
// Gain, playback-rate factor and balance (-1 left, 0 centre, +1 right); each change fades
// over 1/30 s while the sound plays or is paused and applies at once while it is stopped.
void soundVolume(Sound *s, float gain);
void soundFrequency(Sound *s, float rate);
void soundPan(Sound *s, float pan);

// The fade of a parameter change on a sampler: 0 s when it is stopped, else 1/30 s.
double taFadeTime(TaMachine *sampler);

// ---------------------------------------------------------------- music

// Replaces the current track. The music thread takes the stream over and closes it when
// it ends, fails or is replaced; when this raises, the stream stays the caller's.
void musicPlay(const AudioFormat *format, const InputStream *stream, bool looping);
// Drops the queued music and closes the stream.
void musicStop();
void musicPause(bool paused);  // a failure of the engine's pause or resume is raised
void musicVolume(float gain);
void musicFrequency(float rate);
void musicPan(float pan);

// Module state, for reading; only this module writes it. The thread, mutex and condition
// are those of the window layer (GLFWthread, GLFWmutex, GLFWcond).
extern TaMachine *musicSampler;
extern int musicThread;
extern void *musicStreamMutex;
extern void *musicStreamCond;
extern InputStream musicStream;   // all zero when there is none
extern AudioFormat musicFormat;
extern uint8_t musicPaused;
extern uint8_t musicLooping;
extern uint8_t musicRunning;
