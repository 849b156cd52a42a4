// The game's Windows branches: the user directory (wide-character paths, names that would
// leave "user", results longer than the system's path limit) and the playlist's short paths.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "src/Main.h"
#include "src/Playlist.h"
#include "src/SafeFile.h"
#include "testkit/FailureKit.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory (its name holds a character beyond ASCII) that is the working directory
// while a test runs.
class Win32DirTest : public ::testing::Test {
protected:
    fs::path dir, old;

    void SetUp() override {
        exceptionInit();
        old = fs::current_path();
        char tmpl[] = "cgvwinXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = fs::absolute(fs::path(tmpl)) / fs::path(u8"Zo\u00eb");
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old);
        cgvDirectoriesRelease();
        std::error_code ignored;
        fs::remove_all(dir.parent_path(), ignored);
    }
    static std::string utf8(const fs::path &p) {
        auto s = p.u8string();
        return std::string(s.begin(), s.end());
    }
};

struct Args {
    std::vector<std::string> words;
    std::vector<char *> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        for (auto &s : words) argv.push_back(s.data());
    }
    int argc() const { return int(argv.size()); }
};

}  // namespace

TEST_F(Win32DirTest, UserDirectoryIsMadeUnderUserAndReusedWhenItExists) {
    Args a({"cargovane-win64", "user", "alice"});
    cgvDirectoriesInit(a.argc(), a.argv.data());
    ASSERT_NE(appDir, nullptr);
    EXPECT_EQ(fs::path(fs::u8path(appDir)), dir);
    EXPECT_EQ(fs::path(fs::u8path(userDir)), dir / "user" / "alice");
    EXPECT_TRUE(fs::is_directory(dir / "user" / "alice"));
    cgvDirectoriesRelease();

    // Both directories exist now: the same again without an error.
    cgvDirectoriesInit(a.argc(), a.argv.data());
    EXPECT_EQ(fs::path(fs::u8path(userDir)), dir / "user" / "alice");
    // The working directory moves through the wide-character calls.
    cgvUseUserDir();
    EXPECT_EQ(fs::current_path(), dir / "user" / "alice");
    cgvUseApplicationDir();
    EXPECT_EQ(fs::current_path(), dir);
}

TEST_F(Win32DirTest, TheAccountNameServesWithoutAUserArgument) {
    Args a({"cargovane-win64"});
    cgvDirectoriesInit(a.argc(), a.argv.data());
    ASSERT_NE(userDir, nullptr);
    EXPECT_EQ(fs::path(fs::u8path(userDir)).parent_path(), dir / "user");
    EXPECT_TRUE(fs::is_directory(fs::u8path(userDir)));
}

TEST_F(Win32DirTest, NamesThatWouldLeaveTheUserDirectoryAreRefused) {
    for (const char *name : {"C:", "a:b", "..", "a\\b", "a/b", "x*", "what?", "<a>", "a|b", "\"q\""}) {
        Args a({"cargovane-win64", "user", name});
        Failure f = failureOf([&] { cgvDirectoriesInit(a.argc(), a.argv.data()); });
        EXPECT_EQ(f.type, uint32_t(EX_ILLEGAL)) << name;
        EXPECT_EQ(f.message, std::string("Invalid user name: ") + name);
        EXPECT_EQ(userDir, nullptr);
    }
    EXPECT_FALSE(fs::exists(dir / "user" / "C"));
}

TEST_F(Win32DirTest, APathBeyondTheSystemLimitFailsInsteadOfBeingCutOrOverrun) {
    // 250 characters are a valid name, but the whole path passes MAX_PATH.
    std::string name(250, 'n');
    Args a({"cargovane-win64", "user", name});
    Failure f = failureOf([&] { cgvDirectoriesInit(a.argc(), a.argv.data()); });
    EXPECT_EQ(f.type, uint32_t(EX_OS));
    EXPECT_EQ(f.message, "Failed to compute userDir 2: " + std::to_string(ERROR_FILENAME_EXCED_RANGE) + "\n");
    EXPECT_EQ(userDir, nullptr);
    EXPECT_TRUE(fs::is_directory(dir / "user"));
}

// ---------------------------------------------------------------- files

TEST_F(Win32DirTest, ASafeWriteReplacesAFileThatExists) {
    // rename() refuses an existing target on Windows; the options and saves are rewritten.
    safeFileWriteBytes("options.txt", "first", 5);
    safeFileWriteBytes("options.txt", "second!", 7);
    FILE *f = std::fopen("options.txt", "rb");
    ASSERT_NE(f, nullptr);
    char read[16] = {};
    EXPECT_EQ(std::fread(read, 1, sizeof read, f), 7u);
    std::fclose(f);
    EXPECT_STREQ(read, "second!");
    EXPECT_FALSE(fs::exists(dir / "options.txt.tmp"));
}

// ---------------------------------------------------------------- playlist

TEST_F(Win32DirTest, PlaylistTracksOpenThroughTheirShortPaths) {
    fs::create_directories(dir / "music");
    const std::string bytes = "RIFF0000WAVE";
    {
        FILE *f = _wfopen((dir / "music" / fs::path(u8"tr\u00e2ck \u65e5.wav")).wstring().c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    {
        FILE *f = std::fopen("music/ingame.m3u8", "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("#EXTVOL:0.5\ntr\xc3\xa2" "ck \xe6\x97\xa5.wav\nmissing.ogg\n", f);
        std::fclose(f);
    }
    CGVPlaylist playlist;
    cgvPlaylistInit(&playlist, "music/ingame.m3u8");
    ASSERT_EQ(cgvPlaylistCount(&playlist), 2u);
    PlaylistEntry *track = cgvPlaylistEntry(&playlist, 0);
    EXPECT_FLOAT_EQ(track->volume, 0.5f);
    // Every byte is ASCII, and the byte-string file functions open it.
    for (const char *p = track->path; *p; p++) EXPECT_LT(uint8_t(*p), 0x80) << track->path;
    FILE *f = std::fopen(track->path, "rb");
    ASSERT_NE(f, nullptr) << track->path;
    char read[16] = {};
    EXPECT_EQ(std::fread(read, 1, sizeof read, f), bytes.size());
    std::fclose(f);
    EXPECT_EQ(std::string(read), bytes);
    // A track that cannot be found keeps the path it was read with.
    EXPECT_STREQ(cgvPlaylistEntry(&playlist, 1)->path, "music/missing.ogg");
    dispose(&playlist.d);
}
