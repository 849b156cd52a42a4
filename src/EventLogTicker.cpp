// The event log's ticker in the game screen's status bar (see src/EventLogTicker.h).
#include "src/EventLogTicker.h"

#include <cmath>

#include "Vorn/src/Audio.h"
#include "src/gui/CardStack.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"

static const char VORN_SRC[] = "src/EventLogTicker";

static const char TICKER_TOOLTIP[] = "Left click to open last shown event in event log, or right click to go to its location";

// Keeps the log pointer in userData[0] for logOf and binds the ticker's disposal to the log's
// Disposable; a null parent leaves the ticker out of any card stack.
void cgvEventLogTickerInit(Component *ticker, CGVEventLog *log, CardStack *parent) {
    componentInit(ticker, nullptr, componentAtSelf, tevlUpdate, tevlPaint);
    bindDisposal(&log->d, &ticker->d);
    ticker->userData[0] = uintptr_t(log);
    ticker->tooltip = vsValue<const char *>(TICKER_TOOLTIP);
    if (parent) cardStackAdd(parent, ticker);
}

static CGVEventLog *logOf(Component *ticker) { return reinterpret_cast<CGVEventLog *>(ticker->userData[0]); }

void tevlUpdate(Component *ticker, int32_t x, int32_t y) {
    CGVEventLog *log = logOf(ticker);
    uint32_t count = log->entries.count;
    bool advance = true;
    // A run starts only when the last one has finished and an entry is waiting; an unknown or
    // silent quality only bumps shown, and that update leaves the phase alone.
    if (log->phase >= 1.0f && log->shown < count) {
        CGVEventLogEntry *e = cgvEventLogEntry(log, log->shown);
        const KivValue_CGVEventQuality *q = kivAttr_CGVEventQuality(int32_t(e->quality));
        if (!q || e->quality == CGVEVQ_SILENT) {
            // Silent entries stay in the log but are never announced.
            log->shown++;
            advance = false;
        } else {
            Sound *sound = q->sound ? *q->sound : nullptr;
            if (sound && cgvEventLogServices.playSound) cgvEventLogServices.playSound(sound);
            log->phase = 0.0f;
            log->textWidth = 0;
            if (log->tickerText.font) {
                bmfTextClear(&log->tickerText);
                bmfTextBuild(&log->tickerText, e->text, 0, 0, 0.0f, 0.5f);
                log->textWidth = uint32_t(bmfWidth(log->tickerText.font, e->text, 0));
            }
            log->icon = q->icon ? *q->icon : nullptr;
        }
    }
    if (advance && log->phase < 1.0f) {
        // The step grows with the backlog, the entry on show included: one pending entry gives a
        // run of 300 updates, ten give 30. Reaching 1 moves shown past the entry.
        log->phase += float(count - log->shown) / 300.0f;
        if (log->phase >= 1.0f) {
            if (log->tickerText.font) bmfTextClear(&log->tickerText);
            log->shown++;
        }
    }
    // Both clicks pick the entry on show or next in line, else the newest; the left click passes
    // null for an empty log.
    if (guiMouseButton(ticker, 0) == GUI_MOUSE_RELEASED && cgvEventLogServices.show) {
        CGVEventLogEntry *e = nullptr;
        if (log->shown < log->entries.count) e = cgvEventLogEntry(log, log->shown);
        else if (log->entries.count) e = cgvEventLogEntry(log, log->entries.count - 1);
        cgvEventLogServices.show(e);
    }
    if (guiMouseButton(ticker, 1) == GUI_MOUSE_RELEASED && log->entries.count) {
        uint32_t i = log->shown < log->entries.count ? log->shown : log->entries.count - 1;
        eventLogOpenCause(cgvEventLogEntry(log, i));
    }
}

// Rises from 0 to 0.5 over the first tenth of the phase, holds 0.5, then rises to 1 over the last
// tenth.
static float easing(float p) {
    const double pi = 3.14159265358979323846;
    if (p < 0.1f) {
        double s = 1.0 - std::sin(5.0 * p * pi);
        return float(0.5 - 0.5 * s * s);
    }
    if (p >= 0.9f) {
        double s = 1.0 - std::sin(5.0 * (1.0 - p) * pi);
        return float(0.5 + 0.5 * s * s);
    }
    return 0.5f;
}

void tevlPaint(Component *ticker) {
    CGVEventLog *log = logOf(ticker);
    float p = log->phase;
    if (p >= 1.0f) return;
    int32_t w = ticker->w, h = ticker->h;
    // Button text of the black-on-white palette: opaque black.
    guiGL.color4ub(0, 0, 0, 0xFF);
    float f = easing(p);
    // The text enters from w + 100, drifts 200 pixels left over the run and sweeps in and out
    // through the easing; with w 400 and text 200 wide, x is 500 at phase 0, 93 at 0.5 and -315 at
    // 1, clear of the left edge with the icon 15 further left.
    int32_t x = int32_t(float(w + 100) - 200.0f * p - std::trunc(f * float(int64_t(w) + log->textWidth + 15)));
    int32_t y = h / 2;
    guiGL.pushMatrix();
    guiGL.translatef(float(x), float(y), 0.0f);
    if (log->tickerText.font) {
        guiGL.enable(GL_TEXTURE_2D);
        guiGL.textRender(&log->tickerText);
    }
    guiGL.translatef(-15.0f, -6.0f, 0.0f);
    paintIcon(log->icon, 0xFFFFFFFF, 0, 0);
    guiGL.popMatrix();
    GGL_CHECK();
}

