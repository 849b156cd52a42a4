// The game's MIDI music: the SoundFont, the settings, and playing through the music player.
#include <gtest/gtest.h>

#include "Vorn/src/Audio.h"
#include "Vorn/src/AudioTesting.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/tests/audiostream/TestAudio.h"
#include "Vorn/tests/sound/SoundTest.h"
#include "src/MIDI.h"

using namespace testaudio;

namespace {

// Both a missing path and a 64-byte file that is no SoundFont raise the same "Failed to load"
// message with the path; after the first, midiSynth is still null.
TEST(Midi, AMissingSoundFontRaises) {
    Caught c = catchVorn([] { midiInit("/nonexistent/music/soundfont.sf2", 32, 44100, 1.0f, 1); });
    EXPECT_EQ(c.type, 0xF0u);
    EXPECT_EQ(c.message, "Failed to load /nonexistent/music/soundfont.sf2");
    EXPECT_EQ(midiSynth, nullptr);
    TempFile notAFont(Bytes(64, 1), ".sf2");
    Caught bad = catchVorn([&] { midiInit(notAFont.path.c_str(), 32, 44100, 1.0f, 1); });
    EXPECT_EQ(bad.message, "Failed to load " + notAFont.path);
}

// The format follows the stereo flag. With 1 there are 2 channels of 32-bit floats, so a frame is
// 2 × 4 = 8 bytes; with 0 there is 1 channel, so 4 bytes.
TEST(Midi, InitFillsTheSettingsAndTheFormat) {
    TempFile font(standardSoundFont(), ".sf2");
    midiInit(font.path.c_str(), 32, 44100, 1.0f, 1);
    ASSERT_NE(midiSynth, nullptr);
    EXPECT_EQ(midiSettings.soundFont, midiSynth);
    EXPECT_EQ(midiSettings.maxVoices, 32);
    EXPECT_EQ(midiSettings.sampleRate, 44100u);
    EXPECT_EQ(midiSettings.gainDb, 1.0f);
    EXPECT_EQ(midiSettings.stereo, 1);
    EXPECT_EQ(midiFormat.channels, 2u);
    EXPECT_EQ(midiFormat.frameSize, 8u);
    EXPECT_EQ(midiFormat.sampleRate, 44100.0);
    EXPECT_EQ(midiFormat.encoding, AUDIO_ENCODING_FLOAT32);
    midiClose();
    EXPECT_EQ(midiSynth, nullptr);
    midiInit(font.path.c_str(), 8, 22050, 0.0f, 0);
    EXPECT_EQ(midiFormat.channels, 1u);
    EXPECT_EQ(midiFormat.frameSize, 4u);
    midiClose();
}

// Each test gets the test audio, then a synthesizer loaded from its own temporary SoundFont;
// teardown undoes them in reverse.
struct MidiPlay : AudioTest {
    TempFile font{standardSoundFont(), ".sf2"};
    void SetUp() override {
        AudioTest::SetUp();
        midiInit(font.path.c_str(), 32, 44100, 1.0f, 1);
    }
    void TearDown() override {
        AudioTest::TearDown();  // the music stops before the synthesizer goes
        midiClose();
    }
    // True while the music stream has a read function; the check holds musicStreamMutex while it
    // reads it.
    static bool streaming() {
        glfwLockMutex(musicStreamMutex);
        bool on = musicStream.read != nullptr;
        glfwUnlockMutex(musicStreamMutex);
        return on;
    }
};

// One track with a single note switched off after ms ticks, so song(500) ends half a second in.
Bytes song(uint32_t ms) {
    // 1000 ticks a quarter at 60 bpm: a tick is a millisecond.
    return midiFile(0, 1000, {track({tempo(0, 1000000), noteOn(0, 0, 69), noteOff(ms, 0, 69)})});
}

// A track played without looping ends by itself: the stream's read is cleared, and the test
// audio's music queue drains to zero.
TEST_F(MidiPlay, ATrackPlaysToItsEnd) {
    musicFrequency(8.0f);
    TempFile mid(song(500), ".mid");
    midiPlay(mid.path.c_str(), false);
    EXPECT_EQ(musicLooping, 0);
    EXPECT_TRUE(eventually([] { return !streaming(); }));
    EXPECT_TRUE(eventually([] { return audioTestMusicQueue() == 0; }));
}

// The 300 ms song keeps feeding the queue until at least 20 entries are queued; musicStop then
// clears the stream before it returns.
TEST_F(MidiPlay, ALoopingTrackLoopsInItsStream) {
    TempFile mid(song(300), ".mid");
    midiPlay(mid.path.c_str(), true);
    EXPECT_EQ(musicLooping, 0);  // the player itself does not loop
    EXPECT_TRUE(eventually([] { return audioTestMusicQueue() >= 20; }));
    EXPECT_TRUE(streaming());
    musicStop();
    EXPECT_FALSE(streaming());
}

TEST_F(MidiPlay, AMissingFileRaisesAndLeavesThePlayerAlone) {
    Caught c = catchVorn([] { midiPlay("/nonexistent/song.mid", false); });
    EXPECT_EQ(c.type, 0x40u);
    EXPECT_FALSE(streaming());
}

}  // namespace
