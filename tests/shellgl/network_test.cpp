// Two programs on one machine play a network game over 127.0.0.1: one hosts a new game, the
// other joins it while it runs, and both print the same state hash at the same lockstep
// frame. The programs' hidden test pairs "host ADDRESS PORT", "join ADDRESS PORT",
// "hashat F" and "frames N" drive them; "unpainted" leaves their frames unpainted (what the
// test reads is their output).
// CGV_TEST_HOST and CGV_TEST_GUEST, when set, name other programs to start as the host or
// the guest, words separated by spaces: the Windows build's test plays its program under wine
// against the native one this way ("tools/win64/wine-run.sh .../cargovane-win64.exe").
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/shellgl/ShellKit.h"

namespace fs = std::filesystem;

namespace {

using shellkit::programPath;

class NetworkShellTest : public shellkit::AppDirTest {
protected:
    void SetUp() override {
        makeAppDir("cgvnetshell");
        if (IsSkipped() || HasFatalFailure()) return;
        // Both programs draw every frame of the game while they play: in a small window the
        // lockstep frames come at the game's own pace, not the renderer's.
        writeSmallWindowOptions("alpha");
        writeSmallWindowOptions("beta");
    }

    // The program of a role: the environment's words, or the native program.
    static std::string program(const char *variable) {
        const char *other = std::getenv(variable);
        return other && *other ? std::string(other) : "'" + programPath() + "'";
    }

    std::string command(const char *role, const std::string &args, const std::string &log) {
        return "cd '" + app.string() + "' && timeout 600 " + program(role) + " " + args + " > '" +
               (app / log).string() + "' 2>&1";
    }

    // A command that runs in a process group of its own and leaves its number in a file, so
    // that the test can end it (and whatever it started) once it has seen enough.
    std::string stoppableCommand(const char *role, const std::string &args, const std::string &log,
                                 const std::string &pidFile) {
        return "cd '" + app.string() + "' && echo $$ > '" + (app / pidFile).string() +
               "' && exec setsid timeout 600 " + program(role) + " " + args + " > '" + (app / log).string() +
               "' 2>&1";
    }

    // Ends the process group a stoppable command left in its file: politely, then for good.
    void stop(const std::string &pidFile) {
        std::ifstream in(app / pidFile);
        long pid = 0;
        if (!(in >> pid) || pid <= 1) return;
        ::kill(pid_t(-pid), SIGTERM);
        for (int i = 0; i < 50 && ::kill(pid_t(-pid), 0) == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid_t(-pid), SIGKILL);
    }

    std::string read(const std::string &log) {
        std::ifstream in(app / log);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        std::erase(text, '\r');  // a Windows program ends its lines with CR LF
        return text;
    }
};

// The state hashes a program printed, by lockstep frame.
std::map<std::string, std::string> hashes(const std::string &out) {
    std::map<std::string, std::string> found;
    std::istringstream in(out);
    const std::string head = "state hash at ";
    for (std::string line; std::getline(in, line);) {
        size_t colon = line.find(": ");
        if (line.compare(0, head.size(), head) != 0 || colon == std::string::npos) continue;
        found[line.substr(head.size(), colon - head.size())] = line.substr(colon + 2);
    }
    return found;
}

// The number after a text in the output, or "".
std::string numberAfter(const std::string &out, const std::string &text) {
    size_t at = out.find(text);
    if (at == std::string::npos) return "";
    size_t begin = at + text.size(), end = begin;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') end++;
    return out.substr(begin, end - begin);
}

}  // namespace

TEST_F(NetworkShellTest, AHostAndAGuestThatJoinsMidGameReachTheSameState) {
    // The host would run on alone long after the guest has gone; it is stopped once it has
    // hashed every frame the guest hashed. (Its own limit of frames, like the guest's "timeout",
    // is one that only a hang meets: the guest's start, under wine or on a busy machine, may
    // take a minute of the host's frames.)
    std::string hostCommand =
        stoppableCommand("CGV_TEST_HOST", "user alpha host 127.0.0.1 0 hashevery 60 frames 36000 unpainted", "host.log",
                         "host.pid");
    std::thread host([&] { std::system(hostCommand.c_str()); });
    // The host's port, once it has started and run a while.
    std::string port;
    for (int i = 0; i < 3000 && port.empty(); i++) {
        port = numberAfter(read("host.log"), "Hosting on port ");
        if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (port.empty()) {
        stop("host.pid");
        host.join();
        FAIL() << read("host.log");
    }
    // The game runs a while (its first two seconds, 120 lockstep frames) before the guest comes.
    auto hostRan = [&] {
        for (const auto &entry : hashes(read("host.log")))
            if (std::stoull(entry.first) >= 120) return true;
        return false;
    };
    for (int i = 0; i < 3000 && !hostRan(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!hostRan()) {
        stop("host.pid");
        host.join();
        FAIL() << read("host.log");
    }
    int guestStatus = std::system(command("CGV_TEST_GUEST", "user beta join 127.0.0.1 " + port + " hashevery 60 frames 600 unpainted", "guest.log").c_str());
    std::string guestOut = read("guest.log");
    std::map<std::string, std::string> g = hashes(guestOut);
    unsigned long long lastGuestFrame = 0;
    for (const auto &entry : g) lastGuestFrame = std::max(lastGuestFrame, std::stoull(entry.first));
    auto hostCaughtUp = [&] {
        for (const auto &entry : hashes(read("host.log")))
            if (std::stoull(entry.first) >= lastGuestFrame) return true;
        return false;
    };
    for (int i = 0; i < 3000 && !g.empty() && !hostCaughtUp(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop("host.pid");
    host.join();
    std::string hostOut = read("host.log");
    EXPECT_TRUE(shellkit::endedWell(guestStatus, guestOut, "CGV_TEST_GUEST")) << guestOut;
    EXPECT_NE(guestOut.find("Sync complete"), std::string::npos) << guestOut;
    std::map<std::string, std::string> h = hashes(hostOut);
    int common = 0;
    for (const auto &[frame, hash] : g) {
        auto other = h.find(frame);
        if (other == h.end()) continue;
        common++;
        EXPECT_EQ(hash, other->second) << "frame " << frame;
    }
    EXPECT_GT(common, 0) << hostOut << "\n----\n" << guestOut;
    EXPECT_EQ(guestOut.find("out of sync"), std::string::npos) << guestOut;
}
