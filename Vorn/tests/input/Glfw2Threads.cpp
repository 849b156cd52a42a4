// Time, sleep, threads, mutexes and conditions of the window layer: all of them work
// without glfwInit and without a window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include "Vorn/src/glfw/glfw2.h"

namespace {

// A sleep or a timed wait takes at least its time. How much longer is the machine's: a busy
// one may leave the test's thread waiting for a core long after the time is up, so the most
// these tests allow is a time that only a hang takes.
const double HANG = 60.0;

TEST(Glfw2Time, MonotonicSleepAndSetTime) {
    double a = glfwGetTime();
    glfwSleep(0.02);
    double b = glfwGetTime();
    EXPECT_GE(b - a, 0.0195);
    EXPECT_LT(b - a, HANG);
    glfwSleep(0);
    glfwSleep(-1);
    glfwSleep(NAN);
    // The clock reads no more than the time that passed since it was set, measured around
    // both calls (a busy machine may take the test's core away between them).
    auto before = std::chrono::steady_clock::now();
    glfwSetTime(100.0);
    double c = glfwGetTime();
    double between = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_GE(c, 100.0);
    EXPECT_LE(c, 100.0 + between + 1e-6);
}

struct Shared {
    GLFWmutex mutex;
    GLFWcond cond;
    int counter;
    int go;
    GLFWthread seenId;
};

void addMany(void *p) {
    auto *s = static_cast<Shared *>(p);
    for (int i = 0; i < 10000; i++) {
        glfwLockMutex(s->mutex);
        s->counter++;
        glfwUnlockMutex(s->mutex);
    }
}

TEST(Glfw2Threads, MutexGuardsACounter) {
    Shared s = {glfwCreateMutex(), nullptr, 0, 0, 0};
    ASSERT_NE(s.mutex, nullptr);
    GLFWthread t[4];
    for (GLFWthread &id : t) {
        id = glfwCreateThread(addMany, &s);
        ASSERT_GE(id, 0);
    }
    EXPECT_NE(t[0], t[1]);
    for (GLFWthread id : t) EXPECT_EQ(glfwWaitThread(id, GLFW_WAIT), 1);
    EXPECT_EQ(s.counter, 40000);
    // A forgotten thread is unknown: waiting for it returns at once.
    EXPECT_EQ(glfwWaitThread(t[0], GLFW_NOWAIT), 1);
    glfwDestroyMutex(s.mutex);
    EXPECT_EQ(glfwGetThreadID(), 0);
    EXPECT_GE(glfwGetNumberOfProcessors(), 1);
}

void waitForGo(void *p) {
    auto *s = static_cast<Shared *>(p);
    glfwLockMutex(s->mutex);
    s->seenId = glfwGetThreadID();
    while (!s->go) glfwWaitCond(s->cond, s->mutex, GLFW_INFINITY);
    s->counter = 7;
    glfwUnlockMutex(s->mutex);
}

TEST(Glfw2Threads, ConditionWakesAWaitingThread) {
    Shared s = {glfwCreateMutex(), glfwCreateCond(), 0, 0, -1};
    ASSERT_NE(s.cond, nullptr);
    GLFWthread id = glfwCreateThread(waitForGo, &s);
    ASSERT_GT(id, 0);
    glfwSleep(0.02);
    EXPECT_EQ(glfwWaitThread(id, GLFW_NOWAIT), 0);  // still waiting
    glfwLockMutex(s.mutex);
    s.go = 1;
    glfwSignalCond(s.cond);
    glfwUnlockMutex(s.mutex);
    EXPECT_EQ(glfwWaitThread(id, GLFW_WAIT), 1);
    EXPECT_EQ(s.counter, 7);
    EXPECT_EQ(s.seenId, id);
    glfwDestroyCond(s.cond);
    glfwDestroyMutex(s.mutex);
}

TEST(Glfw2Threads, TimedWaitReturnsWithTheMutexHeld) {
    GLFWmutex m = glfwCreateMutex();
    GLFWcond c = glfwCreateCond();
    glfwLockMutex(m);
    double start = glfwGetTime();
    glfwWaitCond(c, m, 0.03);
    double waited = glfwGetTime() - start;
    glfwUnlockMutex(m);  // held again after the wait
    EXPECT_GE(waited, 0.025);
    EXPECT_LT(waited, HANG);
    glfwDestroyCond(c);
    glfwDestroyMutex(m);
}

std::atomic<int> detachedDone{0};
void sleepThenMark(void *) {
    glfwSleep(0.03);
    detachedDone = 1;
}

TEST(Glfw2Threads, DestroyedThreadRunsToItsEnd) {
    GLFWthread id = glfwCreateThread(sleepThenMark, nullptr);
    ASSERT_GT(id, 0);
    glfwDestroyThread(id);
    EXPECT_EQ(glfwWaitThread(id, GLFW_NOWAIT), 1);
    // Until it has run to its end, or a time has passed that only a hang takes.
    for (int i = 0; i < 6000 && !detachedDone; i++) glfwSleep(0.01);
    EXPECT_EQ(detachedDone.load(), 1);
    glfwSleep(0.01);  // lets the thread release its record
}

TEST(Glfw2Window, NoWindowWithoutInit) {
    EXPECT_EQ(glfwOpenWindow(100, 100, 8, 8, 8, 0, 16, 0, GLFW_WINDOW), 0);
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 0);
    int w = -1, h = -1;
    glfwGetWindowSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(glfwExtensionSupported("GL_ARB_vertex_buffer_object"), 0);
    EXPECT_EQ(glfwGetProcAddress("glBindBufferARB"), nullptr);
    glfwSwapInterval(1);  // remembered for a window opened later
    glfwSwapBuffers();
    glfwCloseWindow();
}

}  // namespace
