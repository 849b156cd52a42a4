#pragma once
// Pacing: the rate limiter holds a loop at a fixed number of iterations per second;
// a rate measurement counts how often something happens.
#include <cstdint>

struct RateLimiter {
    double rate;  // iterations per second; 60 at start
    double now;   // time of the latest rateLimiterRun (seconds); NaN at start
    double next;  // when the current iteration should end; NaN: start over at the next run
};

extern RateLimiter rateLimiter;

// The clock and sleep of the rate limiter: the window layer's monotonic time and sleep by
// default (neither needs a window). Tests may point them elsewhere.
extern double (*rateLimiterTime)(void);
extern void (*rateLimiterSleep)(double seconds);

// Sleeps so that successive calls are 1 / rate seconds apart. A loop more than half a
// second behind its schedule is resynchronised instead of running fast to catch up;
// callers compare now and next afterwards to see how far behind they are.
void rateLimiterRun();
// The next run starts the schedule afresh.
void rateLimiterReset();

struct RateMeasurement {
    double rate;      // latest measured events per second
    double last;      // time of the latest measurement
    uint32_t count;   // events since then
    uint32_t period;  // events per measurement
};

// Counts one event at time now; every period events the rate is measured anew.
RateMeasurement *rateMeasurementRun(RateMeasurement *m, double now);
