#pragma once
// Audio input streams: WAV, Ogg Vorbis and Standard MIDI files decoded into PCM.
//
// A builder returns an InputStream whose read function yields the samples of an
// AudioFormat; the caller owns the stream and must call its close function. Reads of
// decoded formats (Ogg, MIDI) take whole frames. Each kind has a seek function of one
// signature (AudioSeekFn), so a player can keep whichever fits the track.
//
// Sound effects read a whole stream into memory and become Sounds (Audio.h); music hands
// the stream to musicPlay, whose thread reads it in blocks of 100 ms.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"

struct tsf;
struct tml_message;

KIV() typedef enum {
    AUDIO_ENCODING_UINT8 = 0,    // unsigned 8-bit
    AUDIO_ENCODING_INT16 = 1,    // signed 16-bit
    AUDIO_ENCODING_INT24 = 2,    // signed 24-bit, packed in 3 bytes
    AUDIO_ENCODING_INT32 = 3,    // signed 32-bit
    AUDIO_ENCODING_FLOAT32 = 4,  // 32-bit float
} AudioEncoding;
KIV_DECLARE_ENUM(AudioEncoding);

// The format of decoded audio.
struct AudioFormat {
    uint32_t channels;        // interleaved channels per frame
    double sampleRate;        // frames per second
    AudioEncoding encoding;
    uint8_t nativeByteOrder;  // 1: samples in the machine's byte order (every stream here)
    uint32_t frameSize;       // bytes per frame
};

// The remaining count of a stream whose length is not known in advance.
enum : uint32_t { AUDIO_STREAM_LENGTH_UNKNOWN = 0xFFFFFFFFu };

typedef void (*AudioSeekFn)(InputStream *stream, double seconds);

// ---------------------------------------------------------------- WAV

// A sub-format GUID: 32-bit, 16-bit and 16-bit fields, then 8 bytes.
struct WavGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

extern const WavGuid WAV_GUID_PCM_INT;    // 00000001-0000-0010-8000-00AA00389B71
extern const WavGuid WAV_GUID_PCM_FLOAT;  // 00000003-0000-0010-8000-00AA00389B71

// The body of a "fmt " chunk, 40 bytes in the file (the extensible layout); the shorter
// 16- and 18-byte forms leave the fields after them zero.
struct WavFormat {
    uint16_t formatTag;      // 1 PCM, 3 IEEE float, 0xFFFE extensible
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t byteRate;       // not used
    uint16_t blockAlign;     // bytes per frame; used for seeking
    uint16_t bitsPerSample;
    uint16_t extensionSize;  // not used
    uint16_t validBits;      // not used
    uint32_t channelMask;    // not used
    WavGuid subFormat;
};

enum : uint32_t {
    WAV_TAG_PCM = 1,
    WAV_TAG_FLOAT = 3,
    WAV_TAG_EXTENSIBLE = 0xFFFE,
};

// The source of a WAV stream.
struct WavStreamState {
    InputStream inner;   // where the bytes come from
    void *file;          // the FILE behind inner for streams opened by name, else NULL
    int64_t dataStart;   // file offset of the first sample byte (0 without a file)
    uint32_t dataSize;   // bytes in the data chunk
    uint32_t blockAlign;
    uint32_t sampleRate;
    uint32_t dataRead;   // sample bytes read (or skipped by a seek) so far
};

// Reads the RIFF header into header (12 bytes) and the chunks up to the data chunk into
// format (which the caller zeroes). On return the source is at the first sample byte and
// its remaining count is the data chunk size, bounded by what the source still held;
// returns the data chunk size as the file states it.
uint32_t wavPrepare(uint8_t *header, WavFormat *format, InputStream *source);
AudioFormat *wavFormatGet(AudioFormat *out, const WavFormat *format);

// The stream takes over source (closing it with itself); when building fails, source
// stays the caller's. Not seekable.
InputStream wavInputStream(AudioFormat *format, InputStream source);
InputStream wavInputFile(AudioFormat *format, const char *path);
void wavInputSeek(InputStream *stream, double seconds);

// ---------------------------------------------------------------- Ogg Vorbis

struct vorbis_info;

// Fills the format of decoded Ogg audio: 32-bit float, channels x 4 bytes a frame.
AudioFormat *oggFormatGet(AudioFormat *out, const vorbis_info *info);
// Over another stream: read only, not seekable, length unknown. Takes over source.
InputStream oggInputStream(AudioFormat *format, InputStream source);
// A file: seekable; the remaining count is the decoded size in bytes.
InputStream oggInputFile(AudioFormat *format, const char *path);
void oggInputSeek(InputStream *stream, double seconds);

// ---------------------------------------------------------------- MIDI

struct MidiSettings {
    tsf *soundFont;        // the loaded synthesizer that every MIDI stream copies
    int32_t maxVoices;     // voices of each copy; 0 leaves the synthesizer's default
    uint32_t sampleRate;   // output rate in Hz
    float gainDb;          // global gain in decibels
    uint8_t stereo;        // 1: interleaved stereo, 0: mono
};

// The source of a MIDI stream.
struct MidiStreamState {
    tsf *synth;              // this stream's copy of the synthesizer
    tml_message *messages;   // the first message of the list
    tml_message *current;    // the next message to apply; NULL once ended or stopped
    uint32_t sampleRate;
    uint16_t frameSize;      // 8 stereo, 4 mono (32-bit float samples)
    uint8_t looping;
    uint8_t endsAtLength;    // not looping
    double length;           // time of the last message, milliseconds
    double position;         // playback time, milliseconds
    uint32_t framesRendered; // since the start, modulo the synthesizer's 64-frame quantum
};

AudioFormat *midiFormatGet(AudioFormat *out, const MidiSettings *settings);
// Reads source to its end (without closing it) and plays it through a copy of the
// settings' synthesizer. Length unknown; seekable.
InputStream midiInputStream(InputStream source, const MidiSettings *settings, bool looping);
InputStream midiInputFile(const char *path, const MidiSettings *settings, bool looping);
void midiSeek(InputStream *stream, double seconds);
// Ends playback early: held notes are released and only their release still sounds.
void midiStop(InputStream *stream);
bool midiIsStopped(InputStream *stream);
double midiGetMillisecondLength(InputStream *stream);
double midiGetMillisecondPosition(InputStream *stream);
tsf *midiGetSynth(InputStream *stream);
