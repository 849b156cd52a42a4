// MIDI streams rendered through a SoundFont the test generates.
#include <gtest/gtest.h>

#include <vector>

#include "Vorn/src/AudioStream.h"
#include "Vorn/src/tsf/tsf.h"
#include "Vorn/tests/audiostream/TestAudio.h"

using namespace testaudio;

namespace {

struct MidiTest : ::testing::Test {
    // Short releases (about 30 ms), so that silence follows soon after a note ends.
    TempFile font{soundFont({{0, 0, 69, 100, -6000}, {128, 0, 57, 100, -6000}}), ".sf2"};
    MidiSettings settings{};
    void SetUp() override {
        settings.soundFont = tsf_load_filename(font.path.c_str());
        ASSERT_NE(settings.soundFont, nullptr);
        settings.maxVoices = 32;
        settings.sampleRate = 44100;
        settings.gainDb = 0;
        settings.stereo = 1;
    }
    void TearDown() override { tsf_close(settings.soundFont); }

    InputStream open(const Bytes &file, bool looping) {
        return midiInputStream(memoryInputStream(file.size(), file.data()), &settings, looping);
    }

    // Reads `frames` frames in reads of `piece` frames; stops early when a read gives 0.
    static std::vector<float> readFrames(InputStream *s, size_t frames, size_t piece = 4410, size_t channels = 2) {
        std::vector<float> out(frames * channels);
        size_t done = 0;
        while (done < frames) {
            size_t n = std::min(piece, frames - done);
            size_t got = s->read(s, n * channels * 4, out.data() + done * channels);
            done += got / (channels * 4);
            if (got == 0) break;
        }
        out.resize(done * channels);
        return out;
    }
};

// A file in 1000 ticks per quarter at 60 bpm: a tick is a millisecond.
Bytes msFile(const std::vector<Ev> &events, uint32_t eotDelta = 0) {
    std::vector<Ev> all{tempo(0, 1000000)};
    all.insert(all.end(), events.begin(), events.end());
    return midiFile(0, 1000, {track(all, true, eotDelta)});
}

double levelAt(const std::vector<float> &s, double from, double to) {
    size_t a = size_t(from * 44100) * 2, b = size_t(to * 44100) * 2;
    if (b > s.size()) b = s.size();
    return a < b ? peakOf(s.data() + a, b - a) : 0.0;
}

TEST_F(MidiTest, FormatFollowsTheSettings) {
    AudioFormat f{};
    midiFormatGet(&f, &settings);
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.frameSize, 8u);
    EXPECT_EQ(f.sampleRate, 44100.0);
    EXPECT_EQ(f.encoding, AUDIO_ENCODING_FLOAT32);
    EXPECT_EQ(f.nativeByteOrder, 1);
    settings.stereo = 0;
    settings.sampleRate = 22050;
    midiFormatGet(&f, &settings);
    EXPECT_EQ(f.channels, 1u);
    EXPECT_EQ(f.frameSize, 4u);
    EXPECT_EQ(f.sampleRate, 22050.0);
}

TEST_F(MidiTest, PlaysA4AndEndsAtItsLength) {
    InputStream s = open(msFile({noteOn(0, 0, 69), noteOff(900, 0, 69)}, 100), false);
    EXPECT_EQ(s.remaining, 0xFFFFFFFFu);
    EXPECT_EQ(midiGetMillisecondLength(&s), 1000.0);
    auto pcm = readFrames(&s, 2 * 44100);
    EXPECT_NEAR(double(pcm.size() / 2), 44100.0, 1.0);  // the stream ends after 1 s
    EXPECT_NEAR(pitchOf(pcm.data() + 4410 * 2, 30000, 2) * 44100, 440.0, 1.0);
    EXPECT_LT(levelAt(pcm, 0.96, 1.0), 1e-4);
    float buf[16];
    EXPECT_EQ(s.read(&s, sizeof buf, buf), 0u);
    s.close(&s);

    // Mono at another rate.
    settings.stereo = 0;
    settings.sampleRate = 22050;
    InputStream m = open(msFile({noteOn(0, 0, 69), noteOff(500, 0, 69)}), false);
    auto mono = readFrames(&m, 22050, 1000, 1);
    EXPECT_NEAR(double(mono.size()), 11025.0, 1.0);
    EXPECT_NEAR(pitchOf(mono.data() + 2205, 6000) * 22050, 440.0, 1.0);
    m.close(&m);
}

TEST_F(MidiTest, EventsTakeEffectBetween64FrameQuanta) {
    // A note at 10 ms: the 64-frame block whose end first passes 10 ms is block 6
    // (frames 384 to 447), so the note sounds from frame 384 on.
    Bytes file = msFile({noteOn(10, 0, 69), noteOff(90, 0, 69)}, 100);
    InputStream a = open(file, false), b = open(file, false);
    auto even = readFrames(&a, 4096, 64 * 5);
    auto odd = readFrames(&b, 4096, 100);  // reads that cut the quanta anywhere
    ASSERT_EQ(even.size(), odd.size());
    size_t first = 0;
    while (first < even.size() / 2 && std::fabs(even[2 * first]) < 1e-6f) first++;
    EXPECT_GE(first, 384u);
    EXPECT_LT(first, 388u);
    for (size_t i = 0; i < even.size(); i++) ASSERT_EQ(even[i], odd[i]) << i;
    a.close(&a);
    b.close(&b);
}

TEST_F(MidiTest, LoopingWrapsAndNeverEnds) {
    InputStream s = open(msFile({noteOn(0, 0, 69), noteOff(300, 0, 69)}, 700), true);
    auto pcm = readFrames(&s, size_t(3.2 * 44100));
    ASSERT_EQ(pcm.size(), size_t(3.2 * 44100) * 2);
    for (double t : {0.0, 1.0, 2.0, 3.0}) {
        EXPECT_GT(levelAt(pcm, t + 0.05, t + 0.2), 0.05) << t;
        if (t < 3.0) {
            EXPECT_LT(levelAt(pcm, t + 0.5, t + 0.95), 1e-4) << t;
        }
    }
    EXPECT_LT(midiGetMillisecondPosition(&s), 1000.0);
    EXPECT_FALSE(midiIsStopped(&s));
    s.close(&s);
}

TEST_F(MidiTest, MessagesAllAtTimeZero) {
    InputStream s = open(midiFile(0, 96, {track({noteOn(0, 0, 69)})}), false);
    EXPECT_EQ(midiGetMillisecondLength(&s), 0.0);
    EXPECT_TRUE(midiIsStopped(&s));
    float buf[64];
    EXPECT_EQ(s.read(&s, sizeof buf, buf), 0u);
    s.close(&s);
}

TEST_F(MidiTest, SeekSoundsHeldNotesButNotPercussionOrEndedNotes) {
    // Channel 0 holds A4 (440 Hz) for 2 s; percussion (880 Hz for key 69) as well; a C4
    // on channel 0 ended before the seek target.
    Bytes file = msFile({noteOn(0, 0, 69), noteOn(0, 9, 69), noteOn(0, 0, 60), noteOff(100, 0, 60),
                         noteOff(1900, 0, 69), noteOff(0, 9, 69)});
    InputStream s = open(file, false);
    readFrames(&s, 4410);
    midiSeek(&s, 0.5);
    EXPECT_EQ(midiGetMillisecondPosition(&s), 500.0);
    EXPECT_FALSE(midiIsStopped(&s));
    auto pcm = readFrames(&s, 22050);
    EXPECT_NEAR(pitchOf(pcm.data() + 4410 * 2, 17000, 2) * 44100, 440.0, 1.0);

    // Back to the start: time-0 messages are applied again (percussion still skipped).
    midiSeek(&s, 0.0);
    auto again = readFrames(&s, 8820);
    EXPECT_GT(levelAt(again, 0.05, 0.2), 0.05);
    // Beyond the end the stream is over.
    midiSeek(&s, 5.0);
    EXPECT_TRUE(midiIsStopped(&s));
    float buf[16];
    EXPECT_EQ(s.read(&s, sizeof buf, buf), 0u);
    s.close(&s);
}

TEST_F(MidiTest, StopReleasesAndEndsPlayback) {
    InputStream s = open(msFile({noteOn(0, 0, 69), noteOff(1500, 0, 69), noteOn(100, 0, 72)}, 100), false);
    readFrames(&s, 4410);
    midiStop(&s);
    EXPECT_TRUE(midiIsStopped(&s));
    auto pcm = readFrames(&s, 44100);
    EXPECT_LT(levelAt(pcm, 0.2, 1.0), 1e-4);  // released, and the later note never starts
    EXPECT_NEAR(midiGetMillisecondPosition(&s), 1100.0, 1.0);
    EXPECT_NE(midiGetSynth(&s), nullptr);
    s.close(&s);
}

TEST_F(MidiTest, FilesAreClosedAndBadInputRaises) {
    Bytes file = msFile({noteOn(0, 0, 69), noteOff(100, 0, 69)});
    TempFile tmp(file, ".mid");
    int fds = openFds();
    InputStream s = midiInputFile(tmp.path.c_str(), &settings, false);
    EXPECT_EQ(openFds(), fds);  // the file was read and closed
    s.close(&s);

    Caught missing = catchVorn([&] { midiInputFile("/nonexistent/song.mid", &settings, false); });
    EXPECT_EQ(missing.type, 0x40u);
    Bytes junk(300, 0x11);
    TempFile bad(junk, ".mid");
    Caught invalid = catchVorn([&] { midiInputFile(bad.path.c_str(), &settings, false); });
    EXPECT_EQ(invalid.type, 0xF00u);
    EXPECT_EQ(invalid.message, "Invalid MIDI file");
    EXPECT_EQ(openFds(), fds);

    MidiSettings none = settings;
    none.soundFont = nullptr;
    Caught noSynth = catchVorn([&] { midiInputStream(memoryInputStream(file.size(), file.data()), &none, false); });
    EXPECT_EQ(noSynth.type, 0x80000000u);
    EXPECT_EQ(noSynth.message, "Could not allocate space for MIDI synth");

    // The source of midiInputStream is read to its end and left open.
    static bool closed;
    closed = false;
    InputStream src = memoryInputStream(file.size(), file.data());
    src.close = [](InputStream *) { closed = true; };
    InputStream m = midiInputStream(src, &settings, false);
    EXPECT_FALSE(closed);
    m.close(&m);
}

}  // namespace
