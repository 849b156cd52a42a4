// The game's music on Windows, from the Windows data tree (CGV_WIN64_APP, made by the build
// when it is tested against a native one: the native tree with its tracks rendered into Ogg
// Vorbis). The playlist names Ogg tracks, which the Vorbis decoder plays loud and clear, and
// the music player streams the first into the audio engine's DLL on the engine's dummy
// device, where what the engine takes is measured. The MIDI files stay beside them: a build
// with the SoundFont synthesiser hears them, one without it (VORN_NO_FLUIDSYNTH) renders them
// as silence and reports nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Vorn/src/Audio.h"
#include "Vorn/src/AudioStream.h"
#include "Vorn/src/AudioTesting.h"
#include "Vorn/src/Exception.h"
#include "Vorn/tests/sound/SoundTest.h"
#include "src/MIDI.h"
#include "src/Main.h"
#include "src/Options.h"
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
    // The first MIDI file of the music directory, the one the first track was rendered from
    // (the playlist's paths are short paths on Windows, which say nothing of the long name).
    static std::string firstMidi() {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator("music"))
            if (lower(e.path().extension().string()) == ".mid") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names.empty() ? std::string() : "music/" + names.front();
    }
    static std::string lower(std::string s) {
        for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
};

// Peak and RMS of float samples.
struct Level {
    double peak = 0, sum = 0;
    size_t samples = 0;
    void add(const float *v, size_t n) {
        for (size_t i = 0; i < n; i++) {
            peak = std::max(peak, double(std::fabs(v[i])));
            sum += double(v[i]) * v[i];
        }
        samples += n;
    }
    double rms() const { return samples ? std::sqrt(sum / double(samples)) : 0.0; }
};

// What the music player hands the engine: the stream it plays, read through this tap.
struct Tap {
    static inline InputStream inner{};
    static inline std::mutex mutex;
    static inline Level level;
    static size_t read(InputStream *s, size_t len, void *buffer) {
        size_t n = inner.read(&inner, len, buffer);
        s->remaining = inner.remaining;
        std::lock_guard<std::mutex> lock(mutex);
        level.add(static_cast<const float *>(buffer), n / sizeof(float));
        return n;
    }
    static void close(InputStream *) {
        if (inner.close) inner.close(&inner);
        inner = InputStream{};
    }
    static void play(const AudioFormat *format, const InputStream *stream, bool looping) {
        inner = *stream;
        InputStream tapped{stream->remaining, nullptr, read, close};
        musicPlay(format, &tapped, looping);
    }
    static Level now() {
        std::lock_guard<std::mutex> lock(mutex);
        return level;
    }
};

TEST_F(Win32Music, ThePlaylistNamesOggTracksThatAreHeard) {
    for (uint32_t i = 0; i < cgvPlaylistCount(&playlist); i++) {
        const char *path = cgvPlaylistEntry(&playlist, i)->path;
        SCOPED_TRACE(path);
        EXPECT_EQ(lower(fs::path(path).extension().string()), ".ogg");
        AudioFormat format{};
        InputStream stream = oggInputFile(&format, path);
        EXPECT_EQ(format.channels, 2u);
        // Six seconds from the start.
        std::vector<float> block(4096 * 2);
        Level level;
        while (level.samples < 44100 * 2 * 6) {
            size_t got = stream.read(&stream, block.size() * sizeof(float), block.data()) / sizeof(float);
            ASSERT_GT(got, 0u) << "the track ended after " << level.samples << " samples";
            level.add(block.data(), got);
        }
        stream.close(&stream);
        std::printf("%s: peak %.3f, rms %.4f\n", path, level.peak, level.rms());
        EXPECT_GT(level.peak, 0.05);
        EXPECT_LT(level.peak, 0.98);
        EXPECT_GT(level.rms(), 0.005);
    }
}

TEST_F(Win32Music, ThePlaylistStreamsItsTrackIntoTheEngineAndItIsHeard) {
    audioTestUseDummyDevice();
    audioInit();
    CGVPlaylistPlayer saved = cgvPlaylistPlayer;
    cgvPlaylistPlayer.play = Tap::play;
    Tap::level = Level{};
    cgvOptions.musicVolume = 1.0f;
    testing::internal::CaptureStderr();
    cgvPlaylistPlay(&playlist, 0, 0.0);
    EXPECT_EQ(playlist.current, 0);
    // The player's thread renders blocks ahead and queues them on the engine's music sampler;
    // the dummy device takes them in real time.
    EXPECT_TRUE(eventually([] { return audioTestMusicQueue() >= 4; }));
    EXPECT_TRUE(eventually([] { return Tap::now().samples >= 44100 * 2 * 6; }));
    cgvPlaylistStop(&playlist);
    cgvPlaylistPlayer = saved;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Level heard = Tap::now();
    std::printf("the engine took %.1f s: peak %.3f, rms %.4f\n", double(heard.samples) / 2 / 44100, heard.peak,
                heard.rms());
    EXPECT_GT(heard.peak, 0.05);
    EXPECT_GT(heard.rms(), 0.005);
}

TEST_F(Win32Music, TheMidiFileBesideTheTrackRendersThroughTheSoundFont) {
    ASSERT_NE(midiSynth, nullptr);
    EXPECT_EQ(midiFormat.channels, 2u);
    InputStream stream = midiInputFile(firstMidi().c_str(), &midiSettings, false);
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
    std::printf("%s: peak %.3f, rms %.4f over %.1f s\n", firstMidi().c_str(), peak, rms, double(samples) / 2 / 44100);
#ifdef VORN_NO_FLUIDSYNTH
    EXPECT_EQ(peak, 0.0);  // the silent synthesiser of a build without FluidSynth
#else
    EXPECT_GT(peak, 0.05);
    EXPECT_LT(peak, 0.98);
    EXPECT_GT(rms, 0.005);
#endif
}

TEST_F(Win32Music, TheMusicPlayerStreamsAMidiFileIntoTheEngine) {
    audioTestUseDummyDevice();
    audioInit();
    testing::internal::CaptureStderr();
    midiPlay(firstMidi().c_str(), false);
    // The player's thread renders blocks ahead and queues them on the engine's music sampler.
    EXPECT_TRUE(eventually([] { return audioTestMusicQueue() >= 4; }));
    musicStop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
