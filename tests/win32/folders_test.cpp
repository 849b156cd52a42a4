// The game in folders named in the players' own languages, beyond the system's code page: the
// package (the program, its audio DLL, the data tree of CGV_WIN64_DATA and the music as the
// package has it, CGV_WIN64_APP) copied into "pkg-日本" and renamed "pkg-Игра" and "pkg-José".
// Started there as a player starts it, the program reaches the main menu and ends cleanly, its
// directory lines naming the folder and the user's folder readably (UTF-8); and a user whose
// name lies beyond the code page too saves a game there (F5), loads it again (F8) and takes a
// screenshot (F2). Started elsewhere, the program names the folder it was started in readably.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Vorn/src/glfw/glfw2.h"
#include "src/Main.h"
#include "src/MainProgram.h"
#include "src/Process.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"

namespace fs = std::filesystem;

namespace {

struct Place {
    const char8_t *folder;
    const char8_t *user;
};
const Place PLACES[] = {
    {u8"pkg-\u65e5\u672c", u8"\u30d7\u30ec\u30a4\u30e4\u30fc"},
    {u8"pkg-\u0418\u0433\u0440\u0430", u8"\u0418\u0433\u0440\u043e\u043a"},
    {u8"pkg-Jos\u00e9", u8"Andr\u00e9"},
};

std::string utf8(const char8_t *text) { return reinterpret_cast<const char *>(text); }
std::string utf8(const fs::path &p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::wstring wide(const std::string &text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}

std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The folder as the system names it to a program started there (its drive and separators).
std::string systemName(const fs::path &dir) {
    fs::path old = fs::current_path();
    fs::current_path(dir);
    std::string name = utf8(fs::current_path());
    fs::current_path(old);
    return name;
}

// Options of a player that open a small window without multisampling: the frames of a
// software renderer then take a fraction of the time.
void writeSmallWindowOptions(const fs::path &dir, const char8_t *user) {
    fs::path userDir = dir / "user" / fs::path(user);
    fs::create_directories(userDir);
    std::ofstream(userDir / "options.txt") << "#Cargovane Options\nuiScale = 0.500000\nfullscreen = false\n"
                                              "antialiasing = 0\n";
}

// One run of the program: its exit status (STILL_ACTIVE when it had to be ended) and output.
struct ProgramRun {
    DWORD status = STILL_ACTIVE;
    std::string out;
};

class FolderPackage : public ::testing::Test {
protected:
    static fs::path top, package;  // the test's folder; where the package lies now

    static void SetUpTestSuite() {
        const char *data = std::getenv("CGV_WIN64_DATA");
        if (!data || !*data) return;
        wchar_t self[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return;
        fs::path bin = fs::path(self).parent_path();
        char tmpl[] = "cgvfoldersXXXXXX";
        if (!mkdtemp(tmpl)) return;
        top = fs::absolute(tmpl);
        fs::path at = top / fs::path(PLACES[0].folder);
        fs::create_directories(at);
        for (const char *file : {"cargovane-win64.exe", "tarnwell_audio64.dll"})
            fs::copy_file(bin / file, at / file);
        fs::path tree = fs::absolute(data);
        for (const auto &entry : fs::directory_iterator(tree)) {
            std::string name = entry.path().filename().string();
            if (name != "user" && name != "music") fs::copy(entry.path(), at / name, fs::copy_options::recursive);
        }
        // The music as the package has it (rendered into Ogg), else the data tree's.
        const char *music = std::getenv("CGV_WIN64_APP");
        fs::path tracks = music && *music ? fs::absolute(music) / "music" : tree / "music";
        if (fs::exists(tracks)) fs::copy(tracks, at / "music", fs::copy_options::recursive);
        package = at;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!top.empty()) fs::remove_all(top, ignored);
        top.clear();
        package.clear();
    }

    void SetUp() override {
        if (!std::getenv("CGV_WIN64_DATA")) GTEST_SKIP() << "CGV_WIN64_DATA names no data tree";
        ASSERT_FALSE(package.empty()) << "the package could not be made";
        exceptionInit();
    }

    // The package renamed to the folder of that name: a folder unpacked under another name.
    static fs::path moveTo(const char8_t *folder) {
        fs::path to = top / fs::path(folder);
        if (to != package) fs::rename(package, to);
        package = to;
        return to;
    }

    // The program started in the directory (a shortcut's "Start in") with the words. Its
    // output comes through a pipe, read while it runs, until it has ended and all it wrote is
    // read: what it starts may keep its handles for longer (wine's desktop process does), so
    // the pipe's end is not awaited. A run that has not ended in five minutes hangs.
    static ProgramRun start(const fs::path &program, const fs::path &dir, const std::string &words) {
        ProgramRun run;
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
            run.out = "cannot make a pipe: " + std::to_string(GetLastError());
            return run;
        }
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        std::wstring command = L"\"" + program.wstring() + L"\" " + wide(words);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        PROCESS_INFORMATION process{};
        BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      dir.wstring().c_str(), &startup, &process);
        DWORD error = GetLastError();
        CloseHandle(writeEnd);
        if (!started) {
            CloseHandle(readEnd);
            run.out = "cannot start the program: " + std::to_string(error);
            return run;
        }
        const ULONGLONG limit = GetTickCount64() + 300000;
        bool ended = false;
        for (;;) {
            char buffer[4096];
            DWORD available = 0, n = 0;
            bool peeked = PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr);
            // A pipe no program holds any more reads what is left without waiting.
            if ((available || !peeked) &&
                ReadFile(readEnd, buffer, peeked && available < sizeof buffer ? available : DWORD(sizeof buffer), &n,
                         nullptr) &&
                n > 0) {
                run.out.append(buffer, n);
                continue;
            }
            if (ended) break;
            if (GetTickCount64() > limit) {
                TerminateProcess(process.hProcess, 1);
                WaitForSingleObject(process.hProcess, INFINITE);
                run.out += "\n(ended after five minutes)";
                break;
            }
            ended = WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0;
        }
        GetExitCodeProcess(process.hProcess, &run.status);
        CloseHandle(readEnd);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::erase(run.out, '\r');  // the program's lines end in CR LF
        return run;
    }
};

fs::path FolderPackage::top, FolderPackage::package;

// The program's own frames, with the keys a player presses (the window's own input shut out).
void frames(int n) {
    for (int i = 0; i < n; i++) ASSERT_TRUE(cgvProgramFrame());
}
void key(int systemKey) {
    glfwInjectKey(systemKey, GLFW_PRESS);
    frames(1);
    glfwInjectKey(systemKey, GLFW_RELEASE);
    frames(2);  // the frame's events are read in the next one
}
const int KEY_SPACE = 32, KEY_F2 = 291, KEY_F5 = 294, KEY_F8 = 297;

}  // namespace

TEST_F(FolderPackage, StartsAtTheMenuAndEndsInFoldersNamedBeyondTheCodePage) {
    for (const Place &place : PLACES) {
        const std::string folder = utf8(place.folder), user = utf8(place.user);
        SCOPED_TRACE(folder);
        fs::path dir = moveTo(place.folder);
        writeSmallWindowOptions(dir, place.user);
        ProgramRun r = start(dir / "cargovane-win64.exe", dir, "user \"" + user + "\" frames 20");
        EXPECT_EQ(r.status, 0u) << r.out;
        EXPECT_EQ(r.out.find("Uncaught"), std::string::npos) << r.out;
        const std::string app = systemName(dir);
        std::vector<std::string> lines = linesOf(r.out), directories;
        for (const std::string &l : lines)
            if (l.rfind("Application directory: ", 0) == 0 || l.rfind("User directory: ", 0) == 0)
                directories.push_back(l);
        EXPECT_EQ(directories, (std::vector<std::string>{"Application directory: " + app,
                                                          "User directory: " + app + "\\user\\" + user}))
            << r.out;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "END") << r.out;
        // The options were written again in the user's folder at the end (every one of them).
        EXPECT_NE(readText(dir / "user" / fs::path(place.user) / "options.txt").find("\nvsync = "), std::string::npos);
    }
}

TEST_F(FolderPackage, StartedInAFolderWithoutItsDataTheLineNamesTheFolderReadably) {
    for (const Place &place : PLACES) {
        SCOPED_TRACE(utf8(place.folder));
        fs::path here = top / "elsewhere" / fs::path(place.folder);
        fs::create_directories(here);
        ProgramRun r = start(package / "cargovane-win64.exe", here, "frames 5");
        EXPECT_EQ(r.status, DWORD(CGV_EXIT_NO_DATA)) << r.out;
        std::vector<std::string> lines;
        for (const std::string &l : linesOf(r.out))
            if (l.find("Cargovane cannot start") != std::string::npos) lines.push_back(l);
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_NE(lines[0].find(" the working folder " + systemName(here) + ". Start "), std::string::npos)
            << lines[0];
        EXPECT_TRUE(fs::is_empty(here));
    }
}

TEST_F(FolderPackage, AUserNamedBeyondTheCodePageSavesAndLoadsAGameThere) {
    const fs::path old = fs::current_path();
    glfwInjectedInputOnly = 1;
    for (const Place &place : PLACES) {
        const std::string user = utf8(place.user);
        SCOPED_TRACE(utf8(place.folder));
        fs::path dir = moveTo(place.folder);
        writeSmallWindowOptions(dir, place.user);
        fs::current_path(dir);
        std::vector<std::string> words = {"cargovane-win64", "user", user, "play"};
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ASSERT_EQ(cgvProgramStart(int(words.size()), argv.data()), 0);
        EXPECT_EQ(std::string(appDir), systemName(dir));
        frames(10);
        ASSERT_EQ(cgvCurrentScreen.run, sceneRun);
        // Paused, the game stands still: the loaded game must be the saved one.
        key(KEY_SPACE);
        for (int i = 0; i < 60 && !cgvScene->state.paused; i++) frames(1);
        ASSERT_TRUE(cgvScene->state.paused);
        const uint64_t hash = cgvStateHash(cgvScene);
        key(KEY_F5);
        const fs::path saved = dir / "user" / fs::path(place.user) / "saves" / "quicksave.sav";
        ASSERT_TRUE(fs::exists(saved));
        EXPECT_GT(fs::file_size(saved), 0u);
        const CGVScene *before = cgvScene;
        key(KEY_F8);
        EXPECT_NE(cgvScene, before) << "no game was loaded";
        EXPECT_EQ(cgvCurrentScreen.run, sceneRun);
        EXPECT_EQ(cgvStateHash(cgvScene), hash);
        // A screenshot (F2) lands in the user's folder too, when the next picture is drawn.
        const fs::path shot = dir / "user" / fs::path(place.user) / "screenshots" / "0000.png";
        key(KEY_F2);
        for (int i = 0; i < 120 && !fs::exists(shot); i++) frames(1);
        EXPECT_TRUE(fs::exists(shot));
        glfwInjectCloseRequest();
        for (int i = 0; i < 600 && cgvProgramFrame(); i++) {
        }
        EXPECT_EQ(cgvProgramEnd(), 0);
        fs::current_path(old);
    }
    glfwInjectedInputOnly = 0;
}
