/*
 * Exercises reading the options file options.txt from the working directory into the global
 * cgvOptions, and writing it back. The tests cover defaults with no file, the exact written text
 * and its round trip, clamping of out-of-range values, and damaged, blocked or unreadable files. A
 * read that is not clean sets cgvOptionsDamaged. The next write then keeps the old text as
 * options.txt.bad and clears the flag, or, if no copy can be made, leaves the file alone. Errors
 * go to stderr, where the tests capture and match them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Vorn/src/Memory.h"
#include "Vorn/src/format/ConfigFile.h"
#include "src/Options.h"

namespace {

// Each test runs in a fresh directory of its own with the default options.
class Options : public ::testing::Test {
  protected:
    // The options file name is relative, so each test changes into a fresh mkdtemp directory and
    // remembers the old one for TearDown.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home_ = cwd;
        char dir[] = "/tmp/cgv-options-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        ASSERT_EQ(chdir(dir), 0);
        reset();
    }
    // Resets first so no server string outlives the test, then returns to the old directory and
    // removes the temporary one with everything the test left in it.
    void TearDown() override {
        reset();
        ASSERT_EQ(chdir(home_.c_str()), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // The server string goes through configFileSetString before the struct is replaced, rather
    // than being overwritten in place. The damaged flag then starts clear for the next read.
    static void reset() {
        configFileSetString(&cgvOptions.internetServer, nullptr);
        cgvOptions = CGVOptions{};
        cgvOptionsDamaged = false;
    }
    // Binary mode keeps the bytes exactly as given, including CR LF endings and NULs.
    static void writeFile(const std::string &text) {
        std::ofstream out("options.txt", std::ios::binary);
        out << text;
    }
    static std::string readFile() {
        std::ifstream in("options.txt", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Reads the options file and returns what went to the error stream.
    static std::string readOptions() {
        testing::internal::CaptureStderr();
        cgvOptionsRead();
        return testing::internal::GetCapturedStderr();
    }

    std::string home_, dir_;
};

}  // namespace

// With no file, the read is silent and every option keeps its default; internetServer stays null.
TEST_F(Options, DefaultsWithoutFile) {
    EXPECT_EQ(readOptions(), "");
    const CGVOptions &o = cgvOptions;
    EXPECT_EQ(o.uiScale, 1.0);
    EXPECT_TRUE(o.vsync);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_EQ(o.antialiasing, 1);
    EXPECT_EQ(o.sfxVolume, 1.0f);
    EXPECT_EQ(o.musicVolume, 1.0f);
    EXPECT_EQ(o.internetServer, nullptr);
    EXPECT_EQ(o.serverPort, 1496);
    EXPECT_TRUE(o.hostAnnounce);
    EXPECT_EQ(o.hostPort, 1495);
    EXPECT_EQ(o.hostLatency, 30u);
    EXPECT_EQ(o.hostPasscode, 0u);
    EXPECT_EQ(o.preferredColor, 127u);
    EXPECT_EQ(o.serverInitial0, 'A');
    EXPECT_EQ(o.serverInitial1, 'A');
}

// Floats are written with six decimals and bools as true or false. The server goes in double
// quotes with inner quotes escaped, and chars go in single quotes with a backslash doubled. Every
// option is written, changed or not, in a fixed order under the header line.
TEST_F(Options, WrittenFileAndRoundTrip) {
    CGVOptions &o = cgvOptions;
    o.uiScale = 1.25;
    o.vsync = false;
    o.antialiasing = 3;
    o.sfxVolume = 0.5f;
    configFileSetString(&o.internetServer, "lobby.example \"x\"");
    o.serverPort = 2000;
    o.hostAnnounce = false;
    o.hostLatency = 12;
    o.hostPasscode = 424242;
    o.preferredColor = 5;
    o.serverInitial0 = 'Q';
    o.serverInitial1 = '\\';
    testing::internal::CaptureStderr();
    cgvOptionsWrite();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(readFile(),
              "#Cargovane Options\n"
              "uiScale = 1.250000\n"
              "vsync = false\n"
              "fullscreen = true\n"
              "antialiasing = 3\n"
              "sfxVolume = 0.500000\n"
              "musicVolume = 1.000000\n"
              "internetServer = \"lobby.example \\\"x\\\"\"\n"
              "serverPort = 2000\n"
              "hostAnnounce = false\n"
              "hostPort = 1495\n"
              "hostLatency = 12\n"
              "hostPasscode = 424242\n"
              "preferredColor = 5\n"
              "serverInitial0 = 'Q'\n"
              "serverInitial1 = '\\\\'\n");

    // After a reset, reading back must return every value that was written.
    reset();
    EXPECT_EQ(readOptions(), "");
    EXPECT_EQ(o.uiScale, 1.25);
    EXPECT_FALSE(o.vsync);
    EXPECT_EQ(o.antialiasing, 3);
    EXPECT_EQ(o.sfxVolume, 0.5f);
    ASSERT_NE(o.internetServer, nullptr);
    EXPECT_STREQ(o.internetServer, "lobby.example \"x\"");
    EXPECT_EQ(o.serverPort, 2000);
    EXPECT_FALSE(o.hostAnnounce);
    EXPECT_EQ(o.hostLatency, 12u);
    EXPECT_EQ(o.hostPasscode, 424242u);
    EXPECT_EQ(o.preferredColor, 5u);
    EXPECT_EQ(o.serverInitial0, 'Q');
    EXPECT_EQ(o.serverInitial1, '\\');
}

// Each case writes one line and checks four clamped values: uiScale within 0.5..3.0, the volumes
// within 0..1 and antialiasing within 0..15. NaN lands on 3.0 for uiScale and on 1.0 for a volume,
// and -inf lands on 0.5.
TEST_F(Options, ClampsAfterReading) {
    struct Case {
        const char *line;
        double uiScale;
        float sfx, music;
        int32_t antialiasing;
    };
    static const Case CASES[] = {
        {"uiScale = 10", 3.0, 1.0f, 1.0f, 1},
        {"uiScale = 0.1", 0.5, 1.0f, 1.0f, 1},
        {"uiScale = nan", 3.0, 1.0f, 1.0f, 1},
        {"uiScale = -inf", 0.5, 1.0f, 1.0f, 1},
        {"sfxVolume = -2", 1.0, 0.0f, 1.0f, 1},
        {"musicVolume = 7", 1.0, 1.0f, 1.0f, 1},
        {"sfxVolume = nan", 1.0, 1.0f, 1.0f, 1},
        {"musicVolume = 0.25", 1.0, 1.0f, 0.25f, 1},
        {"antialiasing = -4", 1.0, 1.0f, 1.0f, 0},
        {"antialiasing = 99", 1.0, 1.0f, 1.0f, 15},
    };
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.line);
        reset();
        writeFile(std::string("#Cargovane Options\n") + c.line + "\n");
        EXPECT_EQ(readOptions(), "");
        EXPECT_EQ(cgvOptions.uiScale, c.uiScale);
        EXPECT_EQ(cgvOptions.sfxVolume, c.sfx);
        EXPECT_EQ(cgvOptions.musicVolume, c.music);
        EXPECT_EQ(cgvOptions.antialiasing, c.antialiasing);
    }
    // The clamps run also when there is no file.
    reset();
    std::remove("options.txt");
    // NaN set in memory with no file to read is still clamped, to the same values as NaN read from
    // a file.
    cgvOptions.musicVolume = NAN;
    cgvOptions.uiScale = NAN;
    EXPECT_EQ(readOptions(), "");
    EXPECT_EQ(cgvOptions.musicVolume, 1.0f);
    EXPECT_EQ(cgvOptions.uiScale, 3.0);
}

// The broken fourth line is reported with its number, its text and the cause. The lines before and
// after it still take effect, and options it did not reach keep their defaults.
TEST_F(Options, DamagedFileKeepsEveryGoodLine) {
    writeFile("#Cargovane Options\nhostPort = 7000\nvsync = false\nthis line is broken\nserverPort = 9\n");
    std::string err = readOptions();
    EXPECT_EQ(err.rfind("Failed to read options\n", 0), 0u) << err;
    EXPECT_NE(err.find("On line no. 4, this line is broken"), std::string::npos) << err;
    EXPECT_NE(err.find("Missing equals symbol"), std::string::npos) << err;
    EXPECT_TRUE(cgvOptionsDamaged);
    EXPECT_EQ(cgvOptions.hostPort, 7000);
    EXPECT_FALSE(cgvOptions.vsync);
    EXPECT_EQ(cgvOptions.serverPort, 9);  // read on past the bad line
    EXPECT_EQ(cgvOptions.uiScale, 1.0);

    reset();
    // A bad value is reported like a bad line, and hostLatency keeps its default of 30. uiScale 9
    // from the line before it is still read, then clamped to 3.0.
    writeFile("#Cargovane Options\nuiScale = 9\nhostLatency = twelve\n");
    err = readOptions();
    EXPECT_EQ(err.rfind("Failed to read options\n", 0), 0u) << err;
    EXPECT_EQ(cgvOptions.uiScale, 3.0);  // read, then clamped
    EXPECT_EQ(cgvOptions.hostLatency, 30u);
}

// Damaged files as players and editors make them: every good setting is kept whatever comes
// before or after it, each bad line is reported once, and a file that did not read cleanly
// is kept as "options.txt.bad" when the options are written again.
TEST_F(Options, DamagedFilesLoseNoSetting) {
    // Settings that must survive every case below. They are checked after the read and again in
    // the rewritten file.
    static const char GOOD_TAIL[] = "sfxVolume = 0.25\nhostPort = 7001\ninternetServer = \"mine\"\nserverInitial1 = 'Z'\n";
    // Two lines of bytes with NULs in them, as a crash or a copy gone wrong leaves behind.
    static const char JUNK[] = "#Cargovane Options\n\x7F" "ELF\x02\x01\x01\x00\x00=\xFF\xFE\x01\n\x00\x00\x00\n";
    struct Case {
        const char *what;
        std::string text;
        int badLines;  // -1: the file reads cleanly
    } cases[] = {
        {"bad line early", std::string("#Cargovane Options\nvsync false\n") + GOOD_TAIL, 1},
        {"byte-order mark", std::string("\xEF\xBB\xBFuiScale = 1.5\n") + GOOD_TAIL, -1},
        {"byte-order mark before the header", std::string("\xEF\xBB\xBF#Cargovane Options\n") + GOOD_TAIL, -1},
        {"unknown key", std::string("#Cargovane Options\nlanguage = \"en\"\n") + GOOD_TAIL, 1},
        {"bad value", std::string("#Cargovane Options\nhostLatency = many\n") + GOOD_TAIL, 1},
        {"binary junk", std::string(JUNK, sizeof JUNK - 1) + GOOD_TAIL, 2},
        {"several bad lines, CR LF endings",
         "#Cargovane Options\r\n==\r\nsfxVolume = 0.25\r\nnonsense\r\nhostPort = 7001\r\n"
         "internetServer = \"mine\"\r\nserverInitial1 = 'Z'\r\n'\r\n", 3},
    };
    // A leading UTF-8 byte-order mark is skipped, and a missing header line is no error. In the CR
    // LF case the three bad lines are "==", "nonsense" and a lone quote.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        std::remove("options.txt.bad");
        writeFile(c.text);
        std::string err = readOptions();
        EXPECT_EQ(cgvOptions.sfxVolume, 0.25f);
        EXPECT_EQ(cgvOptions.hostPort, 7001);
        ASSERT_NE(cgvOptions.internetServer, nullptr);
        EXPECT_STREQ(cgvOptions.internetServer, "mine");
        EXPECT_EQ(cgvOptions.serverInitial1, 'Z');
        if (c.badLines < 0) {
            EXPECT_EQ(err, "");
            EXPECT_FALSE(cgvOptionsDamaged);
        } else {
            EXPECT_TRUE(cgvOptionsDamaged);
            EXPECT_EQ(err.rfind("Failed to read options\n", 0), 0u) << err;
            size_t reports = 0;
            // Counts every "On line no. " report. The failure heading must appear once only, at
            // the very start.
            for (size_t at = err.find("On line no. "); at != std::string::npos; at = err.find("On line no. ", at + 1))
                reports++;
            EXPECT_EQ(reports, size_t(c.badLines)) << err;
            EXPECT_EQ(err.find("Failed to read options\n", 1), std::string::npos) << err;
        }

        // The write after the read must succeed silently and keep the good settings. After a
        // damaged read it must also keep the original byte for byte as options.txt.bad; after a
        // clean read, no such copy may appear.
        testing::internal::CaptureStderr();
        cgvOptionsWrite();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::string written = readFile();
        EXPECT_EQ(written.rfind("#Cargovane Options\n", 0), 0u);
        EXPECT_NE(written.find("sfxVolume = 0.250000\n"), std::string::npos) << written;
        EXPECT_NE(written.find("hostPort = 7001\n"), std::string::npos) << written;
        std::ifstream kept("options.txt.bad", std::ios::binary);
        if (c.badLines < 0) {
            EXPECT_FALSE(kept.is_open());
        } else {
            ASSERT_TRUE(kept.is_open());
            std::ostringstream s;
            s << kept.rdbuf();
            EXPECT_EQ(s.str(), c.text);
        }
        EXPECT_FALSE(cgvOptionsDamaged);  // kept once; a later write just replaces the file
    }
}

// The original cannot be kept (a directory stands where the copy goes): the damaged file is
// not replaced, so nothing the player wrote is lost.
TEST_F(Options, DamagedFileThatCannotBeKeptIsNotReplaced) {
    // The second line has no equals sign, so the read is damaged. Directories at options.txt.bad
    // and options.txt.bad.tmp then block the kept copy, the write reports failure, and options.txt
    // still holds the player's text.
    const std::string text = "#Cargovane Options\nvsync maybe\nhostPort = 7002\n";
    writeFile(text);
    readOptions();
    ASSERT_TRUE(cgvOptionsDamaged);
    ASSERT_EQ(mkdir("options.txt.bad", 0700), 0);
    ASSERT_EQ(mkdir("options.txt.bad.tmp", 0700), 0);
    testing::internal::CaptureStderr();
    cgvOptionsWrite();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to write options\n", 0), 0u) << err;
    EXPECT_EQ(readFile(), text);
    rmdir("options.txt.bad.tmp");
    rmdir("options.txt.bad");
}

// A file that is there but cannot be read is reported, not taken for a missing one, and the
// end of the run does not write over it.
TEST_F(Options, UnreadableFileIsReportedAndLeftAlone) {
    ASSERT_EQ(mkdir("options.txt", 0700), 0);  // cannot be read as a file
    std::string err = readOptions();
    EXPECT_EQ(err.rfind("Failed to read options\n", 0), 0u) << err;
    EXPECT_TRUE(cgvOptionsDamaged);
    // The read fails and sets the flag, and options keep their defaults, such as hostPort 1495.
    EXPECT_EQ(cgvOptions.hostPort, 1495);
    testing::internal::CaptureStderr();
    // Writing over the directory fails and is reported, and the directory is still there
    // afterwards.
    cgvOptionsWrite();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to write options\n", 0), 0u) << err;
    struct stat st;
    ASSERT_EQ(stat("options.txt", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    rmdir("options.txt");
}

// An empty quoted value gives a non-null empty string, unlike the null default.
TEST_F(Options, EmptyServerIsAnEmptyString) {
    writeFile("#Cargovane Options\ninternetServer = \"\"\n");
    EXPECT_EQ(readOptions(), "");
    ASSERT_NE(cgvOptions.internetServer, nullptr);
    EXPECT_STREQ(cgvOptions.internetServer, "");
}

// A directory at options.txt makes the write fail, and the failure is reported on stderr.
TEST_F(Options, WriteFailureIsReportedAndTaken) {
    ASSERT_EQ(mkdir("options.txt", 0700), 0);  // cannot be opened for writing
    testing::internal::CaptureStderr();
    cgvOptionsWrite();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to write options\n", 0), 0u) << err;
    rmdir("options.txt");
}

// A directory at options.txt.tmp makes the write fail before options.txt changes. Once the
// directory is removed, the next write replaces the file with the full set of options.
TEST_F(Options, FailedWriteLeavesTheOldFileWhole) {
    writeFile("#Cargovane Options\nsfxVolume = 0.25\n");
    ASSERT_EQ(mkdir("options.txt.tmp", 0700), 0);  // the temporary file cannot be made
    testing::internal::CaptureStderr();
    cgvOptionsWrite();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to write options\n", 0), 0u) << err;
    EXPECT_EQ(readFile(), "#Cargovane Options\nsfxVolume = 0.25\n");
    rmdir("options.txt.tmp");
    cgvOptionsWrite();  // and a later write replaces it
    EXPECT_EQ(readFile().rfind("#Cargovane Options\n", 0), 0u);
    EXPECT_NE(readFile(), "#Cargovane Options\nsfxVolume = 0.25\n");
}
