#pragma once
// The whole program under test: its path beside the test programs, and a temporary
// application directory over the data directories of the generated tree.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace shellkit {

namespace fs = std::filesystem;

inline std::string programPath() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "cargovane").string();
}

// The program the tests start: CGV_TEST_PROGRAM's words when it is set (the Windows build's
// test starts its program under wine this way), the native program beside the tests otherwise.
inline std::string programCommand() {
    const char *other = std::getenv("CGV_TEST_PROGRAM");
    return other && *other ? std::string(other) : "'" + programPath() + "'";
}

// The directory of the generated data tree beside the build's programs.
inline fs::path dataTree() { return fs::read_symlink("/proc/self/exe").parent_path() / ".." / "app"; }

// A UDP port of 127.0.0.1 that was free a moment ago (the system's pick), for the server,
// which takes no port 0.
inline uint16_t freeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    if (fd >= 0) close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

// The program run by the shell in the directory with the words (its error output with its
// standard output), sent the signal (TERM, INT) if it still runs after the seconds: what it
// printed and its status as pclose gives it (-1: it could not start).
struct ProgramRun {
    std::string out;
    int status = -1;
};
inline ProgramRun runProgram(const std::string &dir, const std::string &words, int seconds,
                             const char *signal = "TERM") {
    std::string command = "cd '" + dir + "' && timeout -s " + signal + " --preserve-status " +
                          std::to_string(seconds) + " " + programCommand() + " " + words + " 2>&1";
    ProgramRun r;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    r.status = pclose(p);
    return r;
}

// Skips without a display, the program or the data tree; TearDown removes the directory.
class AppDirTest : public ::testing::Test {
protected:
    fs::path app;

    void makeAppDir(const char *prefix) {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        if (!fs::exists(programPath())) GTEST_SKIP() << "program not built";
        std::string tmpl = "/tmp/" + std::string(prefix) + "XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        app = tmpl;
        // The data directories of the generated application tree beside the build's programs.
        fs::path data = dataTree();
        if (!fs::exists(data / "music" / "soundfont.sf2")) GTEST_SKIP() << "no application data tree";
        for (const char *d : {"armatures", "fonts", "models", "music", "nameGen", "sounds", "textures"})
            if (fs::exists(data / d)) fs::create_directory_symlink(fs::canonical(data / d), app / d);
    }

    // Options of a player that open a small window instead of the whole screen, without
    // multisampling: a test that only reads what the program prints draws its frames in a
    // fraction of the time on a software renderer.
    void writeSmallWindowOptions(const char *user) {
        fs::path dir = app / "user" / user;
        fs::create_directories(dir);
        std::ofstream(dir / "options.txt") << "#Cargovane Options\nuiScale = 0.500000\nfullscreen = false\n"
                                               "antialiasing = 0\n";
    }

    void TearDown() override {
        std::error_code ec;
        if (!app.empty()) fs::remove_all(app, ec);
    }
};

}  // namespace shellkit
