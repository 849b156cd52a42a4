// The game's own music in the generated data tree: the playlist names the composed tracks
// with their volumes; every track is a MIDI file of a few minutes with a tempo and a key of
// its own; a track rendered offline through the SoundFont synthesizer is audible
// throughout and never clips. No display and no audio device needed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Vorn/src/AudioStream.h"
#include "Vorn/src/AudioTesting.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/tsf/tml.h"
#include "src/Main.h"
#include "src/MIDI.h"
#include "src/Playlist.h"
#include "testkit/FailureKit.h"
#include "testkit/SceneTestKit.h"
#include "Vorn/tests/sound/SoundTest.h"
#include "src/SceneScreen.h"
#include "tools/cgvdata/Generator.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TrackFacts {
    double seconds = 0;
    uint32_t firstTempo = 0;  // microseconds a quarter
    int keySignature = 99;    // sharps (positive) or flats (negative)
    std::set<int> programs;
    uint32_t notes = 0;
};

TrackFacts factsOf(const std::vector<uint8_t> &bytes) {
    TrackFacts f;
    tml_message *first = tml_load_memory(bytes.data(), bytes.size());
    for (tml_message *m = first; m; m = m->next) {
        f.seconds = m->time / 1000.0;
        if (m->type == TML_SET_TEMPO && !f.firstTempo) f.firstTempo = m->tempo;
        if (m->type == TML_PROGRAM_CHANGE && m->channel != 9) f.programs.insert(m->program);
        if (m->type == TML_NOTE_ON) f.notes++;
    }
    tml_free(first);
    for (size_t i = 0; i + 4 < bytes.size(); i++)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0x59 && bytes[i + 2] == 0x02) {
            f.keySignature = int8_t(bytes[i + 3]);
            break;
        }
    return f;
}

class Music : public ::testing::Test {
  protected:
    std::string app = CGV_APP_DIR;
    fs::path saved;
    void SetUp() override {
        exceptionInit();
        saved = fs::current_path();
        appDir = strdup(app.c_str());
        userDir = strdup(app.c_str());
        fs::current_path(app);
    }
    void TearDown() override {
        fs::current_path(saved);
        cgvDirectoriesRelease();
    }
};

TEST_F(Music, ThePlaylistNamesTheComposedTracks) {
    CGVPlaylist playlist;
    testing::internal::CaptureStderr();
    cgvPlaylistInit(&playlist, "music/ingame.m3u8");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_GE(cgvPlaylistCount(&playlist), 4u);
    std::set<uint32_t> tempos;
    std::set<int> keys;
    std::set<std::set<int>> instruments;
    for (uint32_t i = 0; i < cgvPlaylistCount(&playlist); i++) {
        const PlaylistEntry *e = cgvPlaylistEntry(&playlist, i);
        SCOPED_TRACE(e->path);
        EXPECT_EQ(std::string(e->path).rfind("music/", 0), 0u);
        EXPECT_EQ(fs::path(e->path).extension(), ".mid");
        EXPECT_GT(e->volume, 0.5f);
        EXPECT_LE(e->volume, 1.0f);
        std::vector<uint8_t> bytes = readAll(e->path);
        ASSERT_GT(bytes.size(), 1000u);
        TrackFacts f = factsOf(bytes);
        EXPECT_GE(f.seconds, 150.0);  // a few minutes each
        EXPECT_LE(f.seconds, 300.0);
        EXPECT_GT(f.notes, 1000u);
        std::printf("%s: %.1f s, %.0f bpm, key %+d, %u notes\n", e->path, f.seconds, 60e6 / f.firstTempo, f.keySignature,
                    f.notes);
        tempos.insert(f.firstTempo);
        keys.insert(f.keySignature);
        instruments.insert(f.programs);
    }
    // No two alike: tempo, key and instruments differ from track to track.
    EXPECT_EQ(tempos.size(), cgvPlaylistCount(&playlist));
    EXPECT_EQ(keys.size(), cgvPlaylistCount(&playlist));
    EXPECT_EQ(instruments.size(), cgvPlaylistCount(&playlist));
    dispose(&playlist.d);
}

TEST_F(Music, ATrackRendersAudibleWithoutClipping) {
    midiInit("music/soundfont.sf2", 32, 44100, 1.0f, 1);
    CGVPlaylist playlist;
    cgvPlaylistInit(&playlist, "music/ingame.m3u8");
    ASSERT_GT(cgvPlaylistCount(&playlist), 0u);
    InputStream stream = midiInputFile(cgvPlaylistEntry(&playlist, 0)->path, &midiSettings, false);
    std::vector<float> block(4096 * 2);
    double peak = 0, sum = 0;
    size_t samples = 0;
    // Loudness per ten-second window: every window of the piece is heard.
    std::vector<double> windows;
    double windowSum = 0;
    size_t windowSamples = 0;
    const size_t window = 44100 * 2 * 10;
    for (;;) {
        size_t got = stream.read(&stream, block.size() * sizeof(float), block.data()) / sizeof(float);
        if (!got) break;
        for (size_t i = 0; i < got; i++) {
            double v = block[i];
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
            sum += v * v;
            windowSum += v * v;
            if (++windowSamples == window) {
                windows.push_back(std::sqrt(windowSum / double(window)));
                windowSum = 0;
                windowSamples = 0;
            }
        }
        samples += got;
    }
    stream.close(&stream);
    double seconds = double(samples) / 2 / 44100;
    double rms = std::sqrt(sum / double(samples));
    std::printf("track 1: %.1f s, peak %.3f (%.1f dBFS), rms %.4f (%.1f dBFS)\n", seconds, peak, 20 * std::log10(peak),
                rms, 20 * std::log10(rms));
    EXPECT_GT(seconds, 150.0);
    EXPECT_LT(peak, 0.98);   // no clipping, with a little room
    EXPECT_GT(peak, 0.1);
    EXPECT_GT(rms, 0.02);    // not silent
    ASSERT_FALSE(windows.empty());
    for (size_t i = 0; i + 1 < windows.size(); i++) EXPECT_GT(windows[i], 0.005) << "window " << i;
    dispose(&playlist.d);
    midiClose();
}

// The tree of a program without the synthesizer: the playlist's MIDI track rendered into
// Ogg Vorbis through the SoundFont, the playlist naming the Ogg file with the same volume,
// and the file decoding to the music the synthesizer makes: as long, as loud, never clipped.
TEST_F(Music, TheOggTreeNamesItsTracksRenderedAsTheSynthesizerPlaysThem) {
    CGVPlaylist native;
    cgvPlaylistInit(&native, "music/ingame.m3u8");
    ASSERT_GT(cgvPlaylistCount(&native), 0u);
    const fs::path midi = fs::absolute(cgvPlaylistEntry(&native, 0)->path);
    const float volume = cgvPlaylistEntry(&native, 0)->volume;
    dispose(&native.d);

    const fs::path tree = fs::temp_directory_path() / ("cgv-ogg-music-" + std::to_string(getpid()));
    fs::remove_all(tree);
    fs::create_directories(tree / "music");
    fs::create_symlink(fs::absolute("music/soundfont.sf2"), tree / "music/soundfont.sf2");
    fs::copy_file(midi, tree / "music" / midi.filename());
    {
        std::ofstream list(tree / "music/ingame.m3u8", std::ios::binary);
        list << "#EXTM3U\r\n#EXTVOL:" << volume << "\r\n" << midi.filename().string() << "\r\n";
    }
    testing::internal::CaptureStdout();
    genMusicOgg(tree.string());
    testing::internal::GetCapturedStdout();

    CGVPlaylist ogg;
    testing::internal::CaptureStderr();
    cgvPlaylistInit(&ogg, (tree / "music/ingame.m3u8").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(cgvPlaylistCount(&ogg), 1u);
    const PlaylistEntry *e = cgvPlaylistEntry(&ogg, 0);
    EXPECT_EQ(fs::path(e->path).extension(), ".ogg");
    EXPECT_EQ(fs::path(e->path).stem(), midi.stem());
    EXPECT_FLOAT_EQ(e->volume, volume);
    EXPECT_TRUE(fs::exists(tree / "music" / midi.filename())) << "the MIDI file stays";

    // The synthesizer's own rendering of the track, for comparison.
    midiInit("music/soundfont.sf2", 32, 44100, 1.0f, 1);
    auto measure = [](InputStream stream, uint32_t channels) {
        std::vector<float> block(4096 * 2);
        double peak = 0, sum = 0;
        size_t samples = 0;
        for (;;) {
            size_t got = stream.read(&stream, block.size() * sizeof(float), block.data()) / sizeof(float);
            if (!got) break;
            for (size_t i = 0; i < got; i++) {
                peak = std::max(peak, double(std::fabs(block[i])));
                sum += double(block[i]) * block[i];
            }
            samples += got;
        }
        stream.close(&stream);
        return std::vector<double>{double(samples) / channels / 44100, peak, std::sqrt(sum / double(samples))};
    };
    std::vector<double> synth = measure(midiInputFile(midi.c_str(), &midiSettings, false), 2);
    AudioFormat format{};
    InputStream decoded = oggInputFile(&format, e->path);
    EXPECT_EQ(format.channels, 2u);
    EXPECT_EQ(format.sampleRate, 44100.0);
    std::vector<double> heard = measure(decoded, format.channels);
    std::printf("synthesizer: %.1f s, peak %.3f, rms %.4f; Ogg: %.1f s, peak %.3f, rms %.4f\n", synth[0], synth[1],
                synth[2], heard[0], heard[1], heard[2]);
    EXPECT_NEAR(heard[0], synth[0], 0.05);
    EXPECT_GT(heard[1], 0.1);
    EXPECT_LT(heard[1], 0.98);
    EXPECT_NEAR(heard[2], synth[2], synth[2] * 0.05);
    midiClose();
    dispose(&ogg.d);
    fs::remove_all(tree);
}

// The game screen with the generated playlist on the engine's dummy device: each cycle
// that begins switches the music to its track, and nothing is reported.
class GameMusic : public scenekit::SceneTest {
  protected:
    Disposable core;
    void SetUp() override {
        SceneTest::SetUp();
        std::free(appDir);
        appDir = strdup(CGV_APP_DIR);
        audioTestUseDummyDevice();
        audioInit();
        midiInit(CGV_APP_DIR "/music/soundfont.sf2", 32, 44100, 1.0f, 1);
        disposableInitL(__func__, "tests", __LINE__, &core, nullptr);
    }
    void TearDown() override {
        cgvScene->coreStructure = nullptr;
        dispose(&core);
        SceneTest::TearDown();
        if (musicRunning) audioTerminate();
        midiClose();
        audioTestRestoreDevices();
    }
    static bool streaming() {
        glfwLockMutex(musicStreamMutex);
        bool on = musicStream.read != nullptr;
        glfwUnlockMutex(musicStreamMutex);
        return on;
    }
};

TEST_F(GameMusic, EachCyclePlaysItsTrack) {
    testing::internal::CaptureStderr();
    newGame();
    CGVScene *s = cgvScene;
    ASSERT_GE(cgvPlaylistCount(&s->screen->playlist), 2u);
    EXPECT_EQ(s->screen->playlist.current, -1);  // no cycle before the Train Core
    s->coreStructure = &core;
    sceneClockStep(s);  // the first step of the clock begins cycle 1
    EXPECT_EQ(s->clock.cycle, 1u);
    EXPECT_EQ(s->screen->playlist.current, 0);
    EXPECT_TRUE(eventually([] { return audioTestMusicQueue() > 0; }));
    EXPECT_TRUE(streaming());
    s->clock.stepInCycle = s->clock.cycleLength - 1;
    sceneClockStep(s);
    EXPECT_EQ(s->clock.cycle, 2u);
    EXPECT_EQ(s->screen->playlist.current, 1);
    EXPECT_TRUE(streaming());
    // Entering the game mid-cycle resumes the cycle's track.
    s->clock.stepInCycle = 600;
    cgvPlaylistStop(&s->screen->playlist);
    sceneStart();
    EXPECT_EQ(s->screen->playlist.current, 1);
    EXPECT_TRUE(streaming());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Leaving the game stops the music.
    dispose(&s->disposable);
    EXPECT_FALSE(streaming());
}

}  // namespace
