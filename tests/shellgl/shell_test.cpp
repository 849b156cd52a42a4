// The whole program under the test display: start-up lines, autoloads in registry order, an
// empty game that steps (the test aid "play" skips the main menu), the main menu as the
// first screen otherwise, and the ordered shutdown after a window close. The program's
// hidden test pair "frames N" asks to close the window after N frames of the main loop. Started
// in a folder without the game's data, it says so and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Vorn/src/Kiv.h"
#include "src/CGVId.h"
#include "src/Main.h"
#include "tests/shellgl/ShellKit.h"

namespace fs = std::filesystem;

namespace {

using Result = shellkit::ProgramRun;

using shellkit::programPath;

// A temporary application directory over the data directories of the generated tree.
class ShellTest : public shellkit::AppDirTest {
protected:
    void SetUp() override {
        makeAppDir("cgvshell");
        if (IsSkipped() || HasFatalFailure()) return;
        if (!fs::exists(app / "music" / "soundfont.sf2")) GTEST_SKIP() << "no SoundFont";
    }

    // The program with the arguments, run to its end; a program still running after the
    // seconds (a hang) is sent SIGTERM, and its own exit status is kept.
    Result run(const std::string &args, double seconds = 600) { return shellkit::runProgram(app.string(), args, seconds); }
};

// A folder of the test's own to start the program in; removed at the end.
class StartFolderTest : public ::testing::Test {
protected:
    fs::path top;

    void SetUp() override {
        char tmpl[] = "/tmp/cgvstartXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        top = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        if (!top.empty()) fs::remove_all(top, ec);
    }
};

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST_F(ShellTest, StartsAGameStepsItAndShutsDownInOrderOnAWindowClose) {
    writeSmallWindowOptions("ci");
    Result r = run("user ci play frames 40");
    ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out;
    std::vector<std::string> lines = linesOf(r.out);
    std::string root = fs::canonical(app).string();
    std::vector<std::string> want = {"Application directory: " + root, "User directory: " + root + "/user/ci"};
    // Each autoload prints its line when it has run; importTablesInit runs allContractsInit
    // before itself, so that line comes first.
    for (uint32_t i = 0; i < cgvDeclarationsSize; i++) {
        const KivDeclaration *d = cgvDeclarations[i];
        if (d->kind != KIV_DECL_FUNCTION || !kivGetAttribute(d, "autoload")) continue;
        std::string line = std::string("Autoload: ") + d->name;
        if (std::find(want.begin(), want.end(), line) != want.end()) continue;
        if (line == "Autoload: importTablesInit") want.push_back("Autoload: allContractsInit");
        want.push_back(line);
    }
    // Only the program's own lines, in order; the audio and GL libraries may add theirs.
    std::vector<std::string> got;
    for (const std::string &l : lines)
        if (l.rfind("Application directory: ", 0) == 0 || l.rfind("User directory: ", 0) == 0 ||
            l.rfind("Autoload: ", 0) == 0)
            got.push_back(l);
    EXPECT_EQ(got, want) << r.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "END") << r.out;
    EXPECT_EQ(r.out.find("OpenGL Error"), std::string::npos) << r.out;
    std::ifstream options(app / "user" / "ci" / "options.txt");
    std::string header;
    std::getline(options, header);
    EXPECT_EQ(header, "#Cargovane Options");
    EXPECT_FALSE(fs::exists(app / "user" / "ci" / "options.txt.tmp"));
}

TEST_F(ShellTest, WithoutPlayTheProgramOpensAtTheMainMenuAndEndsCleanly) {
    writeSmallWindowOptions("ci");
    Result r = run("user ci frames 30");
    ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out;
    EXPECT_EQ(r.out.find("Initialising Network"), std::string::npos) << r.out;  // no game was built
    EXPECT_EQ(r.out.find("OpenGL Error"), std::string::npos) << r.out;
    std::vector<std::string> lines = linesOf(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "END") << r.out;
}

TEST_F(ShellTest, AUserNameThatLeavesTheUserDirectoryIsRefused) {
    for (const char *name : {"..", ".", "a/b", "../x"}) {
        Result r = run(std::string("user '") + name + "' frames 5");
        EXPECT_FALSE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << name << "\n" << r.out;
        EXPECT_NE(r.out.find("Invalid user name"), std::string::npos) << name << "\n" << r.out;
        EXPECT_EQ(r.out.find("END"), std::string::npos) << name;
        EXPECT_FALSE(fs::exists(app / "x")) << name;
        EXPECT_FALSE(fs::exists(app / "user" / "a")) << name;
    }
}

// The word after "user" is the user's name whatever it spells, in any case: a name that is
// another argument's word is no argument (no number is looked for after it, no game starts),
// and the arguments after it are read as ever. The programs run side by side.
TEST_F(ShellTest, AUserNameThatSpellsAnArgumentIsAName) {
    struct Case {
        std::string name;
        std::future<Result> run{};
    } cases[] = {{"host"}, {"join"}, {"seed"}, {"frames"}, {"hashevery"}, {"HoSt"}, {"Play"}};
    for (Case &c : cases) {
        writeSmallWindowOptions(c.name.c_str());
        c.run = std::async(std::launch::async, [this, &c] { return run("user " + c.name + " frames 5"); });
    }
    std::string root = fs::canonical(app).string();
    for (Case &c : cases) {
        Result r = c.run.get();
        ASSERT_TRUE(WIFEXITED(r.status)) << c.name << "\n" << r.out;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find("User directory: " + root + "/user/" + c.name + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Initialising Network"), std::string::npos) << c.name << "\n" << r.out;
        std::vector<std::string> lines = linesOf(r.out);
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), "END") << c.name << "\n" << r.out;
    }
}

// The test aids' numbers: a word that is no number within its range (or none) ends the
// program with status 2 and a message naming the argument and its range, before anything
// starts: no directory, no window.
TEST_F(ShellTest, ANumberOutsideItsRangeEndsTheProgramBeforeItStarts) {
    const std::string any = " a number from 0 to 18446744073709551615";
    struct Case {
        const char *args;
        std::string message;
    } cases[] = {
        {"frames x", "Invalid frames \"x\":" + any},
        {"frames -1", "Invalid frames \"-1\":" + any},
        {"frames 18446744073709551616", "Invalid frames \"18446744073709551616\":" + any},
        {"play frames", "Invalid frames \"\":" + any},
        {"frames 30 hashevery 1e3", "Invalid hashevery \"1e3\":" + any},
        {"play seed 1000000000000 frames 5", "Invalid seed \"1000000000000\": a hexadecimal number from 0 to FFFFFFFFFFFF"},
        {"play seed 0x1f frames 5", "Invalid seed \"0x1f\": a hexadecimal number from 0 to FFFFFFFFFFFF"},
        {"host 127.0.0.1 70000 frames 5", "Invalid host port \"70000\": a number from 0 to 65535"},
        {"frames 5 host 127.0.0.1", "Invalid host port \"\": a number from 0 to 65535"},
        {"join 127.0.0.1 0 frames 5", "Invalid join port \"0\": a number from 1 to 65535"},
        {"join 127.0.0.1 ' 1496' frames 5", "Invalid join port \" 1496\": a number from 1 to 65535"},
    };
    for (const Case &c : cases) {
        Result r = run(std::string("user ci ") + c.args);
        ASSERT_TRUE(WIFEXITED(r.status)) << c.args << "\n" << r.out;
        EXPECT_EQ(WEXITSTATUS(r.status), 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out.find("Application directory"), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_FALSE(fs::exists(app / "user")) << c.args;
    }
}

// The server runs until it is told to stop; SIGTERM, once it listens, ends it in order.
TEST_F(ShellTest, ServerArgumentRunsNoGame) {
    shellkit::RunningProgram server;
    shellkit::startProgram(server, app.string(),
                           "SeRvEr port " + std::to_string(shellkit::freeUdpPort()) + " bind 127.0.0.1 user ci");
    shellkit::waitForOutput(server, "Listening on port ");
    Result r = shellkit::endProgram(server, SIGTERM);
    EXPECT_NE(r.out.find("CGVNet Server"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Listening on port "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Application directory"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(app / "user"));
    ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out;
    std::vector<std::string> lines = linesOf(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "END") << r.out;
}

// Started in a folder without the game's data (a shortcut whose "Start in" is another
// folder), the program ends before anything starts: one line names the first data folder the
// start-up would miss and says how to start the game, the exit status means "no data", and
// nothing is created there. The folder holds no data at all, or all but one data folder.
TEST_F(StartFolderTest, WithoutItsDataTheProgramSaysWhichFolderIsMissingAndHowToStartTheGame) {
    const char *const dataDirs[] = {"armatures", "fonts", "models", "music", "nameGen", "sounds", "textures"};
    // Folders named as players name them, beyond the Windows code page 1252 but for one: the
    // line names the folder readably (UTF-8).
    struct Case {
        const char *missing;
        bool otherData;  // the other data folders are there
        const char *folder;
    } cases[] = {{"nameGen", false, "pkg-\u65e5\u672c"},
                 {"fonts", true, "pkg-\u0418\u0433\u0440\u0430"},
                 {"models", true, "pkg-Jos\u00e9"}};
    const bool native = !std::getenv("CGV_TEST_PROGRAM") || !*std::getenv("CGV_TEST_PROGRAM");
    for (const Case &c : cases) {
        fs::path here = top / c.missing / c.folder;
        fs::create_directories(here);
        if (c.otherData) {
            fs::path data = shellkit::dataTree();
            if (!fs::exists(data / "nameGen")) GTEST_SKIP() << "no application data tree";
            for (const char *d : dataDirs)
                if (std::strcmp(d, c.missing) != 0) fs::create_directory_symlink(fs::canonical(data / d), here / d);
        }
        auto before = std::distance(fs::directory_iterator(here), fs::directory_iterator());
        Result r = shellkit::runProgram(here.string(), "user ci frames 5");
        ASSERT_TRUE(WIFEXITED(r.status)) << c.missing << "\n" << r.out;
        EXPECT_EQ(WEXITSTATUS(r.status), CGV_EXIT_NO_DATA) << c.missing << "\n" << r.out;
        std::vector<std::string> lines;
        for (const std::string &l : linesOf(r.out))
            if (l.find("Cargovane cannot start") != std::string::npos) lines.push_back(l);
        ASSERT_EQ(lines.size(), 1u) << c.missing << "\n" << r.out;
        const std::string &line = lines[0];
        EXPECT_NE(line.find(std::string("its data folder \"") + c.missing + "\" is not in the working folder "),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find(". Start "), std::string::npos) << line;
        if (native) {
            EXPECT_EQ(linesOf(r.out).size(), 1u) << r.out;
            EXPECT_NE(line.find(" " + fs::canonical(here).string() + ". "), std::string::npos) << line;
        } else {
            // The Windows program names the folder as its system does (a drive, backslashes).
            EXPECT_NE(line.find(std::string("\\") + c.missing + "\\" + c.folder + ". "), std::string::npos) << line;
        }
        EXPECT_EQ(r.out.find("Application directory"), std::string::npos) << r.out;
        EXPECT_EQ(std::distance(fs::directory_iterator(here), fs::directory_iterator()), before) << c.missing;
    }
}
