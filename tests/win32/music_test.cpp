// The game's MIDI music on Windows, from the data tree of a native build (CGV_WIN64_APP, set
// by the build when it is tested against one): the SoundFont loads, the playlist's first
// track renders through it, and the music player streams it into the audio engine's DLL on
// the engine's dummy device. A build with the synthesiser hears the track; a build without
// it (VORN_NO_FLUIDSYNTH) plays the same track as silence and reports nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorn/src/Audio.h"
#include "Vorn/src/AudioStream.h"
#include "Vorn/src/AudioTesting.h"
#include "Vorn/src/Exception.h"
#include "Vorn/tests/sound/SoundTest.h"
#include "src/MIDI.h"
#include "src/Main.h"
#include "src/Playlist.h"

namespace fs = std::filesystem;

namespace {

class Win32Music : public ::testing::Test {
protected:
    fs::path old;
    CGVPlaylist playlist{};
    bool havePlaylist = false;

    void SetUp() override {
        const char *app = std::getenv("CGV_WIN64_APP");
        if (!app || !*app) GTEST_SKIP() << "CGV_WIN64_APP names no data tree";
        exceptionInit();
        old = fs::current_path();
        fs::current_path(app);
        appDir = strdup(app);
        userDir = strdup(app);
        testing::internal::CaptureStderr();
        midiInit("music/soundfont.sf2", 32, 44100, 1.0f, 1);
        cgvPlaylistInit(&playlist, "music/ingame.m3u8");
        havePlaylist = true;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_GT(cgvPlaylistCount(&playlist), 0u);
    }
    void TearDown() override {
        if (old.empty()) return;
        audioTerminate();
        audioTestRestoreDevices();
        if (havePlaylist) dispose(&playlist.d);
        midiClose();
        fs::current_path(old);
        cgvDirectoriesRelease();
    }
    const char *firstTrack() const { return cgvPlaylistEntry(&playlist, 0)->path; }
};

TEST_F(Win32Music, TheFirstTrackRendersThroughTheSoundFont) {
    ASSERT_NE(midiSynth, nullptr);
    EXPECT_EQ(midiFormat.channels, 2u);
    InputStream stream = midiInputFile(firstTrack(), &midiSettings, false);
    // Six seconds from the start, in blocks of the music player's size.
    std::vector<float> block(4096 * 2);
    size_t samples = 0;
    double peak = 0, sum = 0;
    while (samples < 44100 * 2 * 6) {
        size_t got = stream.read(&stream, block.size() * sizeof(float), block.data()) / sizeof(float);
        ASSERT_GT(got, 0u) << "the track ended after " << samples << " samples";
        for (size_t i = 0; i < got; i++) {
            ASSERT_TRUE(std::isfinite(block[i]));
            peak = std::max(peak, double(std::fabs(block[i])));
            sum += double(block[i]) * block[i];
        }
        samples += got;
    }
    stream.close(&stream);
    double rms = std::sqrt(sum / double(samples));
    std::printf("%s: peak %.3f, rms %.4f over %.1f s\n", firstTrack(), peak, rms, double(samples) / 2 / 44100);
#ifdef VORN_NO_FLUIDSYNTH
    EXPECT_EQ(peak, 0.0);  // the silent synthesiser of a build without FluidSynth
#else
    EXPECT_GT(peak, 0.05);
    EXPECT_LT(peak, 0.98);
    EXPECT_GT(rms, 0.005);
#endif
}

TEST_F(Win32Music, TheMusicPlayerStreamsTheTrackIntoTheEngine) {
    audioTestUseDummyDevice();
    audioInit();
    testing::internal::CaptureStderr();
    midiPlay(firstTrack(), false);
    // The player's thread renders blocks ahead and queues them on the engine's music sampler.
    EXPECT_TRUE(eventually([] { return audioTestMusicQueue() >= 4; }, 20.0));
    musicStop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
