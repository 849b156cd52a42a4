// The window layer when the X server drops the connection under the client's write (as a
// server does with connections still being set up when it resets after its last client
// left): glfwInit fails, and the program lives on instead of dying by SIGPIPE.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Vorn/src/glfw/glfw2.h"

namespace fs = std::filesystem;

namespace {

// A listening socket in the abstract namespace where X clients look for display :n first.
int listenAsDisplay(int *display) {
    for (int n = 4200 + getpid() % 1000, tries = 0; tries < 200; n++, tries++) {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (s < 0) return -1;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        int len = std::snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "/tmp/.X11-unix/X%d", n);
        if (bind(s, reinterpret_cast<sockaddr *>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + len)) == 0 &&
            listen(s, 4) == 0) {
            *display = n;
            return s;
        }
        close(s);
    }
    return -1;
}

void setEnv(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

}  // namespace

TEST(Glfw2LostServer, AConnectionThatTakesNoMoreFailsInitAndRaisesNoSignal) {
    int display = 0;
    int server = listenAsDisplay(&display);
    ASSERT_GE(server, 0) << std::strerror(errno);
    ASSERT_EQ(fcntl(server, F_SETFL, O_NONBLOCK), 0);
    // The client reads its authority file between connecting and its first write: as a FIFO
    // it holds the client there until the server has stopped reading the connection.
    fs::path dir = fs::path(testing::TempDir()) / ("vorn_lost_x_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path authority = dir / "authority";
    ASSERT_EQ(mkfifo(authority.c_str(), 0600), 0) << std::strerror(errno);
    setEnv("DISPLAY", ":" + std::to_string(display));
    setEnv("XAUTHORITY", authority.string());
    unsetenv("WAYLAND_DISPLAY");

    int result = -1;
    std::atomic<bool> done{false};
    std::thread client([&] {
        result = glfwInit();
        done = true;
    });
    bool accepted = false;
    int conn = -1;
    auto start = std::chrono::steady_clock::now();
    while (!done) {
        if (!accepted) {
            conn = accept(server, nullptr, nullptr);
            // The other end takes no more: the client's first write finds it gone, as when
            // the server drops the connection in the middle.
            if (conn >= 0) {
                shutdown(conn, SHUT_RD);
                accepted = true;
            }
        } else {
            // An empty authority file, as often as the client opens it.
            int w = open(authority.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) close(w);
        }
        // Should the client wait for an answer all the same, the closed connection ends it.
        if (conn >= 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
            close(conn);
            conn = -1;
        }
        usleep(1000);
    }
    client.join();
    if (conn >= 0) close(conn);
    close(server);
    fs::remove_all(dir);

    EXPECT_TRUE(accepted);
    EXPECT_EQ(result, 0);
    struct sigaction pipeAction;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipeAction), 0);
    EXPECT_EQ(pipeAction.sa_handler, SIG_IGN);
    glfwTerminate();
}
