// The music thread: pacing, looping, short tracks, failures, replacement and shutdown.
#include "Vorn/tests/sound/SoundTest.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/tests/audiostream/TestAudio.h"
#include "tarnwell_audio/src/tarnwell_audio.h"

using namespace testaudio;

static const char VORN_SRC[] = "tests/Music";

namespace {

// A track of `total` bytes of a constant sample value; it can fail on a given read. A gated
// track's first read waits until the gate is opened, with the stream mutex let go meanwhile
// (the music thread reads with it held): a call the test makes before it opens the gate comes
// before the thread has queued anything of the track. The read then goes on with the stream,
// so that call must leave it in place (a pause, not a stop or a new track).
struct Track {
    size_t total;
    size_t left;
    std::atomic<int> reads{0};
    std::atomic<bool> closed{false};
    std::atomic<bool> readAfterClose{false};
    int failOnRead = -1;
    bool gated = false;
    std::atomic<bool> open{false};
    std::mutex mutex;
    std::vector<size_t> lengths;

    explicit Track(size_t bytes) : total(bytes), left(bytes) {}

    static size_t read(InputStream *s, size_t len, void *buffer) {
        auto *t = static_cast<Track *>(s->source);
        if (t->closed) t->readAfterClose = true;
        int n = ++t->reads;
        if (n == 1 && t->gated) {
            glfwUnlockMutex(musicStreamMutex);
            while (!t->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            glfwLockMutex(musicStreamMutex);
        }
        {
            std::lock_guard<std::mutex> lock(t->mutex);
            t->lengths.push_back(len);
        }
        if (n == t->failOnRead) THROW(EX_IO, "Track %d is damaged", n);
        size_t give = len < t->left ? len : t->left;
        std::memset(buffer, 0, give);
        t->left -= give;
        return give;
    }
    static void close(InputStream *s) { static_cast<Track *>(s->source)->closed = true; }

    InputStream stream() { return InputStream{total, this, read, close}; }
};

const AudioFormat MONO{1, 44100, AUDIO_ENCODING_FLOAT32, 1, 4};
const size_t BLOCK = 4410 * 4;  // 100 ms of MONO

struct Music : AudioTest {
    // Tracks live as long as the fixture: the thread may still close the current one in
    // TearDown.
    std::vector<std::unique_ptr<Track>> tracks;
    Track &track(size_t bytes) {
        tracks.push_back(std::make_unique<Track>(bytes));
        return *tracks.back();
    }
    void TearDown() override {
        for (auto &t : tracks) t->open = true;  // a test that stopped early leaves no read waiting
        AudioTest::TearDown();
    }
    void play(Track &t, bool looping, const AudioFormat &f = MONO) {
        InputStream s = t.stream();
        musicPlay(&f, &s, looping);
    }
    static int32_t queued() { return taGetClipQueueSize(musicSampler); }
    static int32_t played() { return taGetProcessedClips(musicSampler); }
};

TEST_F(Music, ATrackStreamsWithAboutTwentyBlocksQueued) {
    musicFrequency(8.0f);  // played eight times faster than real time
    Track &t = track(40 * BLOCK);
    play(t, false);
    int32_t most = 0;
    bool done = eventually([&] {
        most = std::max(most, queued());
        return t.closed && queued() == 0;
    });
    EXPECT_TRUE(done);
    EXPECT_GE(most, 19);
    EXPECT_LE(most, 21);
    EXPECT_EQ(t.left, 0u);
    EXPECT_FALSE(t.readAfterClose);
    EXPECT_EQ(musicStream.read, nullptr);  // the thread let it go
}

TEST_F(Music, BlocksHoldWholeFramesAtEveryRate) {
    // 11025 Hz, 16-bit stereo: a tenth of a second is 1102.5 frames.
    AudioFormat f{2, 11025, AUDIO_ENCODING_INT16, 1, 4};
    Track &t = track(3 * 4410 + 6);
    play(t, false, f);
    ASSERT_TRUE(eventually([&] { return bool(t.closed); }));
    std::lock_guard<std::mutex> lock(t.mutex);
    ASSERT_FALSE(t.lengths.empty());
    EXPECT_EQ(t.lengths[0], 1102u * 4);
    for (size_t len : t.lengths) EXPECT_EQ(len % 4, 0u) << len;
}

TEST_F(Music, AShortTrackStartsWhenItsStreamEnds) {
    Track &t = track(5 * BLOCK);
    play(t, false);
    // Five blocks never fill the queue; the track still plays out and its blocks return.
    EXPECT_TRUE(eventually([&] { return t.closed && queued() == 0 && played() >= 5; }));
}

TEST_F(Music, ALoopingTrackKeepsItsBlocksAndPlaysThemAgain) {
    musicFrequency(8.0f);
    Track &t = track(25 * BLOCK);
    play(t, true);
    ASSERT_TRUE(eventually([&] { return bool(t.closed); }));
    EXPECT_EQ(queued(), 25);
    int32_t base = played();
    EXPECT_TRUE(eventually([&] { return played() > base + 30; }));
    EXPECT_EQ(queued(), 25);

    // A short looping track starts too, and a new track drops the old blocks.
    Track &s = track(3 * BLOCK);
    play(s, true);
    ASSERT_TRUE(eventually([&] { return bool(s.closed); }));
    EXPECT_TRUE(eventually([&] { return queued() == 3; }));
    base = played();
    EXPECT_TRUE(eventually([&] { return played() > base + 6; }));
}

TEST_F(Music, AReadErrorEndsTheTrackAndTheThreadGoesOn) {
    Track &bad = track(50 * BLOCK);
    bad.failOnRead = 3;
    play(bad, false);
    ASSERT_TRUE(eventually([&] { return bool(bad.closed); }));
    EXPECT_EQ(bad.reads, 3);
    EXPECT_TRUE(eventually([&] { return queued() == 0; }));  // what was queued plays out

    Track &good = track(4 * BLOCK);
    play(good, false);
    EXPECT_TRUE(eventually([&] { return good.closed && good.left == 0 && queued() == 0; }));
}

TEST_F(Music, ANewTrackReplacesTheOneThatPlays) {
    Track &a = track(1000 * BLOCK);
    play(a, false);
    ASSERT_TRUE(eventually([&] { return a.reads >= 21 && taGetState(musicSampler) == 1; }));
    Track &b = track(5 * BLOCK);
    play(b, false);
    EXPECT_TRUE(a.closed);  // closed by musicPlay itself
    int reads = a.reads;
    ASSERT_TRUE(eventually([&] { return b.closed && queued() == 0; }));
    EXPECT_EQ(a.reads, reads);
    EXPECT_FALSE(a.readAfterClose);
}

TEST_F(Music, PauseStopAndFade) {
    Track &a = track(1000 * BLOCK);
    play(a, false);
    ASSERT_TRUE(eventually([&] { return taGetState(musicSampler) == 1; }));
    EXPECT_DOUBLE_EQ(taFadeTime(musicSampler), 1.0 / 30.0);
    musicPause(true);
    EXPECT_EQ(musicPaused, 1);
    EXPECT_EQ(taGetState(musicSampler), 2);
    EXPECT_DOUBLE_EQ(taFadeTime(musicSampler), 1.0 / 30.0);
    musicVolume(0.5f);
    musicPan(0.5f);
    musicPause(false);
    EXPECT_EQ(taGetState(musicSampler), 1);
    musicStop();
    EXPECT_TRUE(a.closed);
    EXPECT_EQ(musicStream.read, nullptr);
    EXPECT_TRUE(eventually([&] { return queued() == 0 && taGetState(musicSampler) == 0; }));
    EXPECT_EQ(taFadeTime(musicSampler), 0.0);

    // A paused player does not start a new track until it is resumed. The pause comes before
    // the thread has queued a block of the track (its first read waits for it): else the
    // thread could queue enough to start the track before the pause, and the pause would
    // find it playing.
    Track &b = track(1000 * BLOCK);
    b.gated = true;
    play(b, false);
    musicPause(true);
    b.open = true;
    ASSERT_TRUE(eventually([&] { return queued() >= 20; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(taGetState(musicSampler), 0);
    musicPause(false);
    EXPECT_TRUE(eventually([&] { return taGetState(musicSampler) == 1; }));
}

// The engine's allocator, failing for the test's own thread only: the engine's threads and
// the music thread go on as before.
std::thread::id failingThread;
void *(*engineMalloc)(size_t) = nullptr;
void *failOnTestThread(size_t size) {
    return std::this_thread::get_id() == failingThread ? nullptr : engineMalloc(size);
}

TEST_F(Music, AFailedPauseOrResumeRaisesAndReleasesTheMutex) {
    Track &a = track(1000 * BLOCK);
    play(a, false);
    ASSERT_TRUE(eventually([&] { return taGetState(musicSampler) == 1; }));
    engineMalloc = taMalloc;
    failingThread = std::this_thread::get_id();
    taMalloc = failOnTestThread;
    Caught pause = catchVorn([] { musicPause(true); });
    Caught resume = catchVorn([] { musicPause(false); });
    taMalloc = engineMalloc;
    for (const Caught &c : {pause, resume}) {
        EXPECT_TRUE(c.raised);
        EXPECT_EQ(c.type, EX_OUT_OF_MEMORY);
        EXPECT_EQ(c.value, -1);
        EXPECT_EQ(c.function, "musicPause");
    }
    EXPECT_EQ(musicPaused, 0);  // what the game asked last
    // The mutex is free again: stopping takes it.
    musicStop();
    EXPECT_TRUE(a.closed);
}

// The audio stops while a track streams, also while the music is paused with its queue full
// (nothing drains it then): the thread ends at once, the call returns after it, and the track
// is closed. The track that plays, plays at a sixteenth of its speed: its queue would take 32 s
// to drain, so that a call that waited for it shows against a limit that a busy machine's
// delays in ending the thread never reach.
TEST_F(Music, TerminateJoinsTheThreadAndClosesTheTrack) {
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        if (!musicRunning) audioInit();
        Track &a = track(1000 * BLOCK);
        play(a, false);
        if (paused) musicPause(true);
        else musicFrequency(1.0f / 16);
        ASSERT_TRUE(eventually([&] { return a.reads >= 21; }));
        std::atomic<bool> stopped{false};
        std::thread stop([&] {
            audioTerminate();
            stopped = true;
        });
        const bool prompt = eventually([&] { return stopped.load(); }, 16.0);
        if (!prompt) musicPause(false);  // the queue drains, and the thread ends after all
        stop.join();
        EXPECT_TRUE(prompt) << "audioTerminate waited for the queue to drain";
        EXPECT_TRUE(a.closed);
        int reads = a.reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(a.reads, reads);
        EXPECT_FALSE(a.readAfterClose);
    }
}

}  // namespace
