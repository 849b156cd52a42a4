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
    void TearDown() override {
        reset();
        ASSERT_EQ(chdir(home_.c_str()), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void reset() {
        configFileSetString(&cgvOptions.internetServer, nullptr);
        cgvOptions = CGVOptions{};
    }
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
    cgvOptions.musicVolume = NAN;
    cgvOptions.uiScale = NAN;
    EXPECT_EQ(readOptions(), "");
    EXPECT_EQ(cgvOptions.musicVolume, 1.0f);
    EXPECT_EQ(cgvOptions.uiScale, 3.0);
}

TEST_F(Options, DamagedFileKeepsTheLinesBefore) {
    writeFile("#Cargovane Options\nhostPort = 7000\nvsync = false\nthis line is broken\nserverPort = 9\n");
    std::string err = readOptions();
    EXPECT_EQ(err.rfind("Failed to read options\n", 0), 0u) << err;
    EXPECT_NE(err.find("On line no. 4, this line is broken"), std::string::npos) << err;
    EXPECT_NE(err.find("Missing equals symbol"), std::string::npos) << err;
    EXPECT_EQ(cgvOptions.hostPort, 7000);
    EXPECT_FALSE(cgvOptions.vsync);
    EXPECT_EQ(cgvOptions.serverPort, 1496);
    EXPECT_EQ(cgvOptions.uiScale, 1.0);

    reset();
    writeFile("#Cargovane Options\nuiScale = 9\nhostLatency = twelve\n");
    err = readOptions();
    EXPECT_EQ(err.rfind("Failed to read options\n", 0), 0u) << err;
    EXPECT_EQ(cgvOptions.uiScale, 3.0);  // read, then clamped
    EXPECT_EQ(cgvOptions.hostLatency, 30u);
}

TEST_F(Options, EmptyServerIsAnEmptyString) {
    writeFile("#Cargovane Options\ninternetServer = \"\"\n");
    EXPECT_EQ(readOptions(), "");
    ASSERT_NE(cgvOptions.internetServer, nullptr);
    EXPECT_STREQ(cgvOptions.internetServer, "");
}

TEST_F(Options, WriteFailureIsReportedAndTaken) {
    ASSERT_EQ(mkdir("options.txt", 0700), 0);  // cannot be opened for writing
    testing::internal::CaptureStderr();
    cgvOptionsWrite();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to write options\n", 0), 0u) << err;
    rmdir("options.txt");
}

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
