// The in-game playlist: reading the file (volume lines, comments, relative and absolute
// paths, the three line ends), and playing entries cycle by cycle through a recorder in
// place of the music player, with missing and unsupported tracks reported once and skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/tests/audiostream/TestAudio.h"
#include "src/Main.h"
#include "src/Options.h"
#include "src/Playlist.h"
#include "testkit/FailureKit.h"

namespace fs = std::filesystem;

namespace {

// What the recorder saw: one channel count per stream handed to the player, each gain set, and how
// many times the music was stopped. Channel counts are kept as doubles, so a test compares them
// with a std::vector<double>.
struct Played {
    std::vector<double> channels;  // channels of each played stream's format
    std::vector<float> volumes;
    int stops = 0;
};
// Global because the player callbacks are plain function pointers with no context argument; SetUp
// resets it, so each test starts empty.
Played played;

// Records only the format's channel count, then closes the stream through a local copy, since
// nothing is actually played; every play must be non-looping.
void recPlay(const AudioFormat *format, const InputStream *stream, bool looping) {
    EXPECT_FALSE(looping);
    played.channels.push_back(format->channels);
    InputStream s = *stream;
    s.close(&s);
}
// Each stop is counted; the tests compare the totals after play, stop and dispose.
void recStop() { played.stops++; }
void recVolume(float gain) { played.volumes.push_back(gain); }

// Each test runs in a fresh temporary directory, which is also the app directory, the user
// directory and the working directory, and holds a "music" folder. The playlist player is swapped
// for the recorder, and TearDown restores it.
class Playlist : public ::testing::Test {
  protected:
    std::string dir;
    fs::path saved;
    CGVPlaylistPlayer savedPlayer{};
    void SetUp() override {
        exceptionInit();
        // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/cgvplaylistXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        saved = fs::current_path();
        // Heap copies, paired with cgvDirectoriesRelease in TearDown.
        appDir = strdup(dir.c_str());
        userDir = strdup(dir.c_str());
        // Relative paths such as "music/ingame.m3u8", in the tests and in the playlist code, now
        // resolve inside the temporary directory.
        fs::current_path(dir);
        fs::create_directory("music");
        savedPlayer = cgvPlaylistPlayer;
        cgvPlaylistPlayer = CGVPlaylistPlayer{recPlay, recStop, recVolume};
        played = Played{};
        // With a full music volume, each recorded gain equals the entry's own volume unless a test
        // changes it.
        cgvOptions.musicVolume = 1.0f;
    }
    void TearDown() override {
        // The player and the working directory are restored before the directory is removed; the
        // error_code overload keeps a failed removal from throwing.
        cgvPlaylistPlayer = savedPlayer;
        fs::current_path(saved);
        std::error_code ec;
        fs::remove_all(dir, ec);
        cgvDirectoriesRelease();
    }
    // Binary mode writes the CR and CRLF line ends of the cases to the file byte for byte.
    static void put(const std::string &path, const testaudio::Bytes &bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    void write(const std::string &path, const std::string &text) { put(path, testaudio::Bytes(text.begin(), text.end())); }
    // A short WAV of the given channel count, so a play can be told apart by its format.
    void wav(const std::string &path, uint16_t channels) {
        using namespace testaudio;
        // Only the channel count varies between calls, so the recorded channels show which file
        // was played.
        Bytes body = chunk("fmt ", wavFmt(1, channels, 8000, 16));
        putBytes(body, chunk("data", Bytes(64, 0)));
        put(path, riff("WAVE", body));
    }
    // Each entry becomes one line, "path volume", with two decimals, so a whole playlist compares
    // as one string; for example, volume 0.5 on b.ogg gives "music/b.ogg 0.50".
    std::string entries(CGVPlaylist *p) {
        std::string out;
        for (uint32_t i = 0; i < cgvPlaylistCount(p); i++) {
            const PlaylistEntry *e = cgvPlaylistEntry(p, i);
            char line[512];
            std::snprintf(line, sizeof line, "%s %.2f\n", e->path, double(e->volume));
            out += line;
        }
        return out;
    }
};

TEST_F(Playlist, LinesBecomeEntriesWithTheirVolumes) {
    struct Case {
        const char *name;
        std::string text;
        std::string entries;
        std::string messages;
    };
    // The cases establish these rules. Volumes start at 1.00, and #EXTVOL sets the volume of the
    // entries after it. Other # lines are skipped. Relative paths get "music/" in front, while
    // absolute ones are kept as written. An empty line becomes the entry "music/". A volume after
    // the last entry changes nothing. An unreadable volume is reported and the previous one kept.
    const Case cases[] = {
        {"LF", "#EXTM3U\na.mid\n#EXTVOL:0.5\nb.ogg\nc.wav\n", "music/a.mid 1.00\nmusic/b.ogg 0.50\nmusic/c.wav 0.50\n", ""},
        {"CRLF", "#EXTM3U\r\na.mid\r\n#EXTVOL:0.25\r\nb.ogg\r\n", "music/a.mid 1.00\nmusic/b.ogg 0.25\n", ""},
        {"CR", "#EXTM3U\ra.mid\r#EXTVOL:0.75\rb.ogg", "music/a.mid 1.00\nmusic/b.ogg 0.75\n", ""},
        {"absolute and relative", "/srv/tunes/x.ogg\nsub/y.wav\n", "/srv/tunes/x.ogg 1.00\nmusic/sub/y.wav 1.00\n", ""},
        {"comments", "# a comment\n#EXTINF:12,Title\nz.mid\n", "music/z.mid 1.00\n", ""},
        {"volume after the last entry", "a.mid\n#EXTVOL:0.1\n", "music/a.mid 1.00\n", ""},
        {"an empty line is an entry", "a.mid\n\nb.mid\n", "music/a.mid 1.00\nmusic/ 1.00\nmusic/b.mid 1.00\n", ""},
        {"blanks around a volume", "#EXTVOL: 0.5 \r\na.mid", "music/a.mid 0.50\n", ""},
        {"bad volume keeps the last", "#EXTVOL:0.5\n#EXTVOL:loud\na.mid\n", "music/a.mid 0.50\n",
         "Failed to parse volume: #EXTVOL:loud\n"},
        {"empty file", "", "", ""},
    };
    // The same file is rewritten for each case, and a fresh playlist is read and disposed each
    // time.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write("music/ingame.m3u8", c.text);
        CGVPlaylist p;
        testing::internal::CaptureStderr();
        cgvPlaylistInit(&p, "music/ingame.m3u8");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(entries(&p), c.entries);
        // A freshly read playlist has no current entry.
        EXPECT_EQ(p.current, -1);
        if (c.messages.empty()) {
            EXPECT_EQ(err, "");
        }
        else EXPECT_EQ(err.rfind(c.messages, 0), 0u) << err;
        dispose(&p.d);
    }
}

// An unreadable playlist is reported and left empty; playing it neither plays nor stops anything,
// and disposing it calls no stop either.
TEST_F(Playlist, AMissingFileLeavesAnEmptyPlaylistThatPlaysNothing) {
    CGVPlaylist p;
    testing::internal::CaptureStderr();
    cgvPlaylistInit(&p, "music/ingame.m3u8");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to read playlist music/ingame.m3u8", 0), 0u) << err;
    EXPECT_EQ(cgvPlaylistCount(&p), 0u);
    cgvPlaylistPlay(&p, 3, 10.0);
    EXPECT_EQ(p.current, -1);
    EXPECT_TRUE(played.channels.empty());
    EXPECT_EQ(played.stops, 0);
    dispose(&p.d);
    EXPECT_EQ(played.stops, 0);
}

// The files are a relative lower-case .wav, an upper-case .WAV and an absolute path outside
// "music", with 1, 2 and 3 channels. Cycle i plays entry i % 3, so cycles 3 to 5 repeat entries 0
// to 2. Each gain is musicVolume times the entry volume: 0.8 × 1 = 0.8, then 0.8 × 0.5 = 0.4 for
// the second entry and for the third, which inherits 0.5.
TEST_F(Playlist, EachCycleTakesTheNextEntryRoundTheList) {
    wav("music/one.wav", 1);
    wav("music/two.WAV", 2);
    wav(dir + "/three.wav", 3);
    write("music/ingame.m3u8", "one.wav\n#EXTVOL:0.5\ntwo.WAV\n" + dir + "/three.wav\n");
    CGVPlaylist p;
    cgvPlaylistInit(&p, "music/ingame.m3u8");
    cgvOptions.musicVolume = 0.8f;
    for (uint32_t i = 0; i < 6; i++) {
        cgvPlaylistPlay(&p, i, 0.0);
        EXPECT_EQ(p.current, int32_t(i % 3));
    }
    EXPECT_EQ(played.channels, (std::vector<double>{1, 2, 3, 1, 2, 3}));
    EXPECT_FLOAT_EQ(played.volumes[0], 0.8f);
    EXPECT_FLOAT_EQ(played.volumes[1], 0.4f);
    EXPECT_FLOAT_EQ(played.volumes[2], 0.4f);
    // A position past the end of a WAV fails the seek (type 0x200): the music only stops,
    // without a message.
    testing::internal::CaptureStderr();
    cgvPlaylistPlay(&p, 0, 1e6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(played.channels.size(), 6u);
    // The failed seek handed no stream to the recorder, which still holds six plays, and it
    // stopped the music once.
    EXPECT_EQ(played.stops, 1);
    // Stopping clears the current entry and stops the player again, making two stops.
    cgvPlaylistStop(&p);
    EXPECT_EQ(p.current, -1);
    EXPECT_EQ(played.stops, 2);
    dispose(&p.d);
    EXPECT_EQ(played.stops, 2);  // nothing playing: disposal leaves the player alone
    // Back in the user directory after playing.
    EXPECT_EQ(fs::current_path(), fs::path(dir));
}

// Entries 0 to 2 fail: a missing file, an mp3 with an unsupported extension, and a .wav holding
// text. Cycle 0 walks on until good.wav at index 3, and each failure is reported.
TEST_F(Playlist, ATrackThatCannotBeOpenedIsReportedOnceAndSkipped) {
    wav("music/good.wav", 2);
    write("music/bad.wav", "not a wave file");
    write("music/ingame.m3u8", "missing.ogg\ntune.mp3\nbad.wav\ngood.wav\n");
    CGVPlaylist p;
    cgvPlaylistInit(&p, "music/ingame.m3u8");
    testing::internal::CaptureStderr();
    cgvPlaylistPlay(&p, 0, 30.0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to play file music/missing.ogg\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to play file music/tune.mp3\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Unsupported file extension: mp3"), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to play file music/bad.wav\n"), std::string::npos) << err;
    EXPECT_EQ(p.current, 3);
    EXPECT_EQ(played.channels, (std::vector<double>{2}));
    // The next cycles: the same entries are skipped again, silently.
    testing::internal::CaptureStderr();
    // Cycle 1 starts at entry 1 and cycle 4 at entry 4 % 4 = 0; both walk past the failing entries
    // to good.wav, now without messages, and add a 2 each time.
    cgvPlaylistPlay(&p, 1, 0.0);
    cgvPlaylistPlay(&p, 4, 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(played.channels, (std::vector<double>{2, 2, 2}));
    EXPECT_EQ(p.current, 3);
    dispose(&p.d);
    EXPECT_EQ(played.stops, 1);
}

// The file gives two entries: a.ogg, which does not exist, and "music/", from the empty line.
// Cycle 1 starts at "music/", fails, wraps round to a.ogg and fails again. With nothing opened the
// music stops once, and current stays at 1, the entry the cycle began with.
TEST_F(Playlist, WhenNothingOpensTheMusicStops) {
    write("music/ingame.m3u8", "a.ogg\n\n");
    CGVPlaylist p;
    cgvPlaylistInit(&p, "music/ingame.m3u8");
    testing::internal::CaptureStderr();
    cgvPlaylistPlay(&p, 1, 0.0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to play file music/\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to play file music/a.ogg\n"), std::string::npos) << err;
    EXPECT_TRUE(played.channels.empty());
    EXPECT_EQ(played.stops, 1);
    EXPECT_EQ(p.current, 1);
    dispose(&p.d);
}

// Entries allocated so far; the third one fails.
int entryBlocks = 0;
// Keeps the allocator that was installed, so the hook can pass calls on to it and the test can put
// it back.
OMallocFn realMalloc;
// Counts only the allocations tagged with the file "src/Playlist" and fails the third of them;
// every other call goes to the saved allocator.
void *thirdEntryFails(const char *func, const char *file, int32_t line, size_t size) {
    if (std::string(file) == "src/Playlist" && ++entryBlocks == 3) return nullptr;
    return realMalloc(func, file, line, size);
}

// The hook is installed only around reading and removed straight after, so disposing and playing
// later allocate normally. The out-of-memory failure leaves an empty playlist that still plays
// nothing.
TEST_F(Playlist, MemoryRunningOutWhileReadingLeavesAnEmptyPlaylist) {
    write("music/ingame.m3u8", "a.mid\nb.mid\nc.mid\nd.mid\n");
    CGVPlaylist p;
    realMalloc = omalloc;
    omalloc = thirdEntryFails;
    entryBlocks = 0;
    testing::internal::CaptureStderr();
    cgvPlaylistInit(&p, "music/ingame.m3u8");
    std::string err = testing::internal::GetCapturedStderr();
    omalloc = realMalloc;
    EXPECT_NE(err.find("Out of memory"), std::string::npos) << err;
    EXPECT_EQ(cgvPlaylistCount(&p), 0u);  // the scene keeps it: empty, and still usable
    cgvPlaylistPlay(&p, 0, 0.0);
    EXPECT_EQ(p.current, -1);
    dispose(&p.d);
}

}  // namespace

// Both files hold only the four "MThd" bytes. The reported flag is cleared first, so the once-only
// message appears here whatever earlier tests printed. Two plays produce the message exactly once,
// hand no stream to the recorder and stop the music at least once.
TEST_F(Playlist, WithoutASoundFontTheMidiTracksAreSilentAndSaidSoOnce) {
    // No SoundFont was loaded (midiInit failed or never ran): the synthesizer cannot be made.
    write("music/a.mid", "MThd");
    write("music/b.mid", "MThd");
    write("music/ingame.m3u8", "a.mid\nb.mid\n");
    CGVPlaylist p;
    cgvPlaylistInit(&p, "music/ingame.m3u8");
    cgvPlaylistSoundFontReported = false;
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(cgvPlaylistPlay(&p, 0, 0.0));
    EXPECT_NO_THROW(cgvPlaylistPlay(&p, 1, 12.0));
    std::string err = testing::internal::GetCapturedStderr();
    size_t first = err.find("No SoundFont is loaded");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("No SoundFont is loaded", first + 1), std::string::npos) << err;
    EXPECT_TRUE(played.channels.empty());
    EXPECT_GE(played.stops, 1);
    dispose(&p.d);
}
