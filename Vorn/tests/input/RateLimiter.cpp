// The rate limiter on an injected clock, and once on the real one without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/RateLimiter.h"

namespace {

double fakeNow = 0;
std::vector<double> sleeps;

double fakeTime() { return fakeNow; }
void fakeSleep(double s) {
    sleeps.push_back(s);
    fakeNow += s;
}

class RateLimiterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = 1000.0;
        sleeps.clear();
        rateLimiterTime = fakeTime;
        rateLimiterSleep = fakeSleep;
        rateLimiter.rate = 60;
        rateLimiterReset();
    }
    void TearDown() override {
        rateLimiterTime = glfwGetTime;
        rateLimiterSleep = glfwSleep;
        rateLimiter.rate = 60;
        rateLimiterReset();
    }
};

TEST_F(RateLimiterTest, StartsResetAtSixty) {
    // The state a program sees before its first run.
    TearDown();
    EXPECT_EQ(rateLimiter.rate, 60.0);
    EXPECT_TRUE(std::isnan(rateLimiter.next));
}

TEST_F(RateLimiterTest, FiveMillisecondBodySleepsTheRestOfTheSlot) {
    rateLimiterRun();  // starts the schedule: no sleep
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(rateLimiter.next, rateLimiter.now);
    double start = fakeNow;
    for (int i = 0; i < 60; i++) {
        fakeNow += 0.005;
        rateLimiterRun();
    }
    ASSERT_EQ(sleeps.size(), 60u);
    for (double s : sleeps) EXPECT_NEAR(s, 1.0 / 60 - 0.005, 1e-9);
    EXPECT_NEAR(sleeps[0] * 1000, 11.67, 0.01);
    EXPECT_NEAR(fakeNow - start, 1.0, 1e-9);  // 60 iterations, one second
}

TEST_F(RateLimiterTest, LongStallResynchronisesWithoutBurst) {
    rateLimiterRun();
    for (int i = 0; i < 5; i++) {
        fakeNow += 0.005;
        rateLimiterRun();
    }
    sleeps.clear();
    fakeNow += 1.0;  // the loop stalls for a second
    rateLimiterRun();
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(rateLimiter.next, rateLimiter.now);
    // The next iterations are paced normally again: no run of short iterations.
    for (int i = 0; i < 5; i++) {
        fakeNow += 0.005;
        rateLimiterRun();
    }
    ASSERT_EQ(sleeps.size(), 5u);
    for (double s : sleeps) EXPECT_NEAR(s, 1.0 / 60 - 0.005, 1e-9);
}

TEST_F(RateLimiterTest, ShortDelayIsCaughtUp) {
    rateLimiterRun();
    fakeNow += 0.3;  // behind, but less than half a second
    rateLimiterRun();
    EXPECT_NEAR(rateLimiter.next - rateLimiter.now, 1.0 / 60 - 0.3, 1e-9);
    EXPECT_LT(rateLimiter.next - rateLimiter.now, -1.0 / 60);  // callers see how far behind they are
    // Quick iterations follow until the schedule is met again.
    int quick = 0;
    for (int i = 0; i < 40 && sleeps.empty(); i++) {
        fakeNow += 0.005;
        rateLimiterRun();
        if (sleeps.empty()) quick++;
    }
    EXPECT_EQ(quick, 24);
}

TEST_F(RateLimiterTest, ZeroRateNeverSleeps) {
    rateLimiter.rate = 0;
    for (int i = 0; i < 5; i++) {
        fakeNow += 0.001;
        rateLimiterRun();
        EXPECT_EQ(rateLimiter.next, rateLimiter.now);
    }
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(RateLimiterTest, NaNRateLeavesTheSchedule) {
    rateLimiterRun();
    double next = rateLimiter.next;
    rateLimiter.rate = NAN;
    fakeNow += 0.5;
    rateLimiterRun();
    EXPECT_EQ(rateLimiter.next, next);
    EXPECT_EQ(rateLimiter.now, fakeNow);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(RateLimiterTest, ResetStartsAfresh) {
    rateLimiterRun();
    fakeNow += 0.4;
    rateLimiterReset();
    rateLimiterRun();
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(rateLimiter.next, fakeNow);
}

TEST(RateMeasurement, MeasuresEveryPeriodEvents) {
    RateMeasurement m = {NAN, 0.0, 0, 60};
    for (int i = 1; i <= 60; i++) {
        rateMeasurementRun(&m, i * (2.0 / 60));
        if (i < 60) {
            EXPECT_TRUE(std::isnan(m.rate));
        }
    }
    EXPECT_DOUBLE_EQ(m.rate, 30.0);
    EXPECT_EQ(m.count, 0u);
    EXPECT_DOUBLE_EQ(m.last, 2.0);

    RateMeasurement every = {NAN, 1.0, 0, 0};
    EXPECT_EQ(rateMeasurementRun(&every, 1.5), &every);
    EXPECT_EQ(every.count, 0u);
    EXPECT_EQ(every.last, 1.5);
}

// Ten slots of 5 ms: at least 50 ms. A busy machine may keep the test waiting for a core
// much longer, so the limit is a time that only a hang takes; how long the limiter sleeps is
// told exactly by the tests on the injected clock.
TEST(RateLimiterRealClock, PacesWithoutAWindow) {
    rateLimiter.rate = 200;
    rateLimiterReset();
    double start = glfwGetTime();
    for (int i = 0; i < 11; i++) rateLimiterRun();
    double elapsed = glfwGetTime() - start;
    EXPECT_GE(elapsed, 0.049);
    EXPECT_LT(elapsed, 60.0);
    rateLimiter.rate = 60;
    rateLimiterReset();
}

}  // namespace
