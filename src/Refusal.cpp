/*
 * Writes refusal lines to the error stream. For a player's refused action it also hands the popup
 * text to the screen's hook. For rejected input an optional limit caps the lines printed in each
 * clock window.
 */
#include "src/Refusal.h"

#include <cstdarg>
#include <cstdio>

#include "src/CGVNetMessage.h"

CGVRefusalHooks cgvRefusalHooks;

void cgvRefuseAction(const char *popup, const char *format, ...) {
    if (format) {
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }
    // The log line above is written on every peer. The popup needs text and a hook, and either no
    // networked action may be running or the running one was issued here.
    if (popup && cgvRefusalHooks.popup && (!cgvNetActionRunning || cgvNetActionLocal)) cgvRefusalHooks.popup(popup);
}

bool cgvRejectInput(CGVRejectLimit *limit, const char *format, ...) {
    if (limit) {
        // A new window (or a clock that went back: a new session) starts counting afresh.
        if (limit->now < limit->windowStart || limit->now - limit->windowStart >= CGV_REJECT_WINDOW) {
            if (limit->leftOut)
                std::fprintf(stderr, "Left out %llu lines about rejected input\n",
                             static_cast<unsigned long long>(limit->leftOut));
            limit->windowStart = limit->now;
            limit->lines = 0;
            limit->leftOut = 0;
        }
        if (limit->lines >= CGV_REJECT_LINES) {
            limit->leftOut++;
            return false;
        }
        limit->lines++;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return true;
}
