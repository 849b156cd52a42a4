/*
 * Paces a loop against one global schedule and measures event rates.
 */
#include "Vorn/src/tk/RateLimiter.h"

#include <cmath>

#include "Vorn/src/glfw/glfw2.h"

RateLimiter rateLimiter = {60.0, NAN, NAN};

double (*rateLimiterTime)(void) = glfwGetTime;
void (*rateLimiterSleep)(double seconds) = glfwSleep;

void rateLimiterRun() {
    RateLimiter &r = rateLimiter;
    r.now = rateLimiterTime();
    // A missing schedule or a rate of zero or less only records now as the start; a NaN rate
    // passes this check and turns pacing off below.
    if (std::isnan(r.next) || r.rate <= 0) {
        r.next = r.now;
        return;
    }
    if (std::isnan(r.rate)) return;
    r.next += 1.0 / r.rate;
    double ahead = r.next - r.now;
    if (ahead > 0) rateLimiterSleep(ahead);
    else if (ahead < -0.5) r.next = r.now;
}

void rateLimiterReset() { rateLimiter.next = NAN; }

RateMeasurement *rateMeasurementRun(RateMeasurement *m, double now) {
    m->count += 1;
    if (m->count >= m->period) {
        // A period of 60 events over 2 s gives a rate of 30.
        m->rate = m->period / (now - m->last);
        m->count = 0;
        m->last = now;
    }
    return m;
}
