// The faults of a Windows test program that its entry must fail on, one test each, which the
// check of the entries' runner (tests/cmake/testrun_check.sh) runs one at a time through the
// entries' own command. Run as they are, they do what their names say.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <thread>

namespace {

// Calls itself until the stack ends, with a small frame to a call.
int recurse(int depth, int limit) {
    volatile char bytes[16];
    bytes[0] = char(depth);
    if (depth == limit) return bytes[0];
    return recurse(depth + 1, limit) + bytes[0];
}

}  // namespace

TEST(Runner, Passes) {}

TEST(Runner, OverflowsTheStack) {
    volatile int limit = 1 << 30;
    EXPECT_NE(recurse(0, limit), 0);
}

TEST(Runner, ReadsAddressZeroOnAThread) {
    std::thread reader([] {
        volatile int *none = nullptr;
        std::printf("read %d\n", *none);
    });
    reader.join();
}

// Writes the file "ready" into the working folder, then waits for its end.
TEST(Runner, WaitsToBeKilled) {
    std::FILE *ready = std::fopen("ready", "wb");
    ASSERT_TRUE(ready);
    std::fclose(ready);
    Sleep(INFINITE);
}
