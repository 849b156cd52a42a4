#pragma once
// The event log's ticker: a component of the game screen's status bar that announces the
// log's new entries one at a time (the entry's sound, then its icon and text running across),
// opens the event log window on a left click and looks at the entry's cause on a right click.
// The announcement's state (the entry shown, the phase, the text) is the log's own.
#include <cstdint>

#include "src/EventLog.h"
#include "src/gui/Component.h"

struct CardStack;

// Sets up the ticker of the log in caller storage, bound to the log, and puts it into parent
// (may be null).
void cgvEventLogTickerInit(Component *ticker, CGVEventLog *log, CardStack *parent);
void tevlUpdate(Component *ticker, int32_t x, int32_t y);
void tevlPaint(Component *ticker);
