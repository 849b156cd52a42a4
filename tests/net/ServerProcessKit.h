#pragma once
// The program started with "server" as a child process on 127.0.0.1 (or the program that
// CGV_TEST_SERVER names, words separated by spaces), for the tests that play against the real
// server: the fixture starts it on a free port and ends it after the test.
// A child process by fork: POSIX only.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/net/ServerKit.h"
#include "tests/shellgl/ShellKit.h"

namespace nettest {

class ServerProcess : public Tables {
protected:
    pid_t pid = -1;
    std::string log;
    uint16_t port = 0;

    void SetUp() override {
        Tables::SetUp();
        std::vector<std::string> words;
        if (const char *other = std::getenv("CGV_TEST_SERVER")) {
            std::istringstream in(other);
            for (std::string w; in >> w;) words.push_back(w);
            ASSERT_FALSE(words.empty()) << "CGV_TEST_SERVER names no program";
        } else {
            words.push_back(shellkit::programPath());
        }
        if (!std::filesystem::exists(words[0])) GTEST_SKIP() << "program not built";
        char tmpl[] = "/tmp/cgvserverXXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        log = tmpl;
        // A port free a moment ago may be another program's by the time the server binds it
        // (the system hands out the same ports to the sockets of every program): the server
        // then ends saying so, and starts again on another.
        for (int attempt = 0; attempt < 8 && !port; attempt++) {
            std::vector<std::string> command = words;
            std::string freePort = std::to_string(shellkit::freeUdpPort());
            for (const char *a : {"SERVER", "port", freePort.c_str(), "bind", "127.0.0.1"}) command.push_back(a);
            std::vector<char *> args;
            for (std::string &w : command) args.push_back(w.data());
            args.push_back(nullptr);
            pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                FILE *out = std::freopen(log.c_str(), "w", stdout);
                if (!out || !std::freopen(log.c_str(), "a", stderr)) _exit(99);
                // Never outlives a forgotten test: it ends with the test's process, and at the
                // latest after a time longer than any test's limit.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                alarm(1800);
                execv(args[0], args.data());
                _exit(98);
            }
            // Until it listens (a program under wine, or sanitized on a busy machine, starts
            // slowly); a program that has ended will not.
            auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(shellkit::HANG_SECONDS);
            while (!port && std::chrono::steady_clock::now() < end) {
                std::string text = output();
                size_t at = text.find("Listening on port ");
                size_t digits = at == std::string::npos ? at : text.find_first_not_of("0123456789", at + 18);
                if (digits != std::string::npos && text[digits] == '\n') port = uint16_t(std::stoul(text.substr(at + 18)));
                else if (waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
                if (!port && pid < 0) break;
                if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (port || pid >= 0 || output().find("Address already in use") == std::string::npos) break;
        }
        ASSERT_NE(port, 0) << output();
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!log.empty()) std::filesystem::remove(log);
        Tables::TearDown();
    }

    std::string output() const {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        std::erase(text, '\r');  // a Windows program ends its lines with CR LF
        return text;
    }

    // SIGINT, then its status as waitpid gives it once it has ended (-1: still running after a
    // time that only a hang takes).
    int stop() {
        if (pid <= 0) return -1;
        kill(pid, SIGINT);
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(shellkit::HANG_SECONDS);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    CGVNetAddress server() const { return cgvNetAddressIPv4(0x7F000001, port); }
};

inline CGVNetTransport udp() {
    CGVNetTransport t{};
    cgvNetUdpOpen(&t, 0x7F000001, 0);
    return t;
}

}  // namespace nettest

#endif  // _WIN32
