#pragma once
// The whole program under test: its path beside the test programs, and a temporary
// application directory over the data directories of the generated tree.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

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

// The longest a test waits for a program to print a line or to end, in seconds: a limit that
// only a hang meets. A sanitized program on a machine busy with other work does in seconds
// what it does here in a fraction of one, so the tests wait for what they look for (a line
// printed, the program's end), never for a time.
constexpr double HANG_SECONDS = 240;

// Whether a program the test started ended well, by its status as waitpid gives it: status 0.
// A program under wine (the role's variable, which names it, set) may also have been killed
// after its last line, "END": once a process's last thread has ended, wine's server gives it a
// second to leave and then sends SIGKILL, and on a busy machine the system's teardown of its
// libraries (the GL driver's among them) can take longer. Its Windows side had ended by then;
// a fault on the way out shows as a fault, not so.
inline bool endedWell(int status, const std::string &out, const char *role) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const char *other = std::getenv(role);
    if (!other || !*other) return false;
    bool killed = (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
    std::istringstream in(out);
    std::string last, line;
    while (std::getline(in, line))
        if (!line.empty() && line != "Killed") last = line;
    return killed && last == "END";
}

// The program run by the shell in the directory with the words (its error output with its
// standard output), read as it prints: what it printed so far and, once it has ended, its
// status as waitpid gives it (-1: it could not start, or has not ended).
struct ProgramRun {
    std::string out;
    int status = -1;
};
struct RunningProgram {
    pid_t pid = -1;
    int output = -1;  // the read end of its output, -1 once it is closed
    ProgramRun run;

    RunningProgram() = default;
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;
    // A program the test left running is killed.
    ~RunningProgram() {
        if (output >= 0) close(output);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Starts the program in the directory with the words. (The pipe is closed on exec, so that a
// program started at the same time by another thread does not hold its end open.)
inline void startProgram(RunningProgram &p, const std::string &dir, const std::string &words) {
    std::string command = "cd '" + dir + "' && exec " + programCommand() + " " + words + " 2>&1";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    char shell[] = "/bin/sh", dash[] = "-c";
    char *args[] = {shell, dash, command.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        if (dup2(fds[1], 1) < 0) _exit(127);
        execv(args[0], args);
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    p.pid = pid;
    p.output = fds[0];
}

// Reads what the program prints until `done` holds for its output, its output ends or the
// seconds have passed: whether `done` holds.
template <class Done>
bool readUntil(RunningProgram &p, Done &&done, double seconds = HANG_SECONDS) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done(p.run.out) && p.output >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd f{p.output, POLLIN, 0};
        int n = poll(&f, 1, int(left.count() < 1000 ? left.count() : 1000));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        char buffer[4096];
        ssize_t got = read(p.output, buffer, sizeof buffer);
        if (got > 0) {
            p.run.out.append(buffer, size_t(got));
        } else if (got == 0 || errno != EINTR) {
            close(p.output);
            p.output = -1;
        }
    }
    return done(p.run.out);
}

// Reads until the output holds the text (or ends): whether it does.
inline bool waitForOutput(RunningProgram &p, const std::string &text, double seconds = HANG_SECONDS) {
    return readUntil(p, [&](const std::string &out) { return out.find(text) != std::string::npos; }, seconds);
}

// Sends the signal (0: none) and reads the program's output to its end: its run. A program
// that has not ended after the seconds is killed.
inline ProgramRun endProgram(RunningProgram &p, int signal = 0, double seconds = HANG_SECONDS) {
    if (p.pid <= 0) return p.run;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    if (signal) kill(p.pid, signal);
    readUntil(p, [](const std::string &) { return false; }, seconds);
    // A program ends with its output, or soon after; one that has not by then is killed.
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(p.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended != p.pid) {
        kill(p.pid, SIGKILL);
        while (waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    p.pid = -1;
    p.run.status = status;
    return p.run;
}

// The program run to its end; one still running after the seconds (a hang) is sent the signal
// (SIGTERM, SIGINT) and then given the seconds again to end.
inline ProgramRun runProgram(const std::string &dir, const std::string &words, double seconds = HANG_SECONDS,
                             int signal = SIGTERM) {
    RunningProgram p;
    startProgram(p, dir, words);
    readUntil(p, [](const std::string &) { return false; }, seconds);
    return endProgram(p, p.output >= 0 ? signal : 0, seconds);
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
