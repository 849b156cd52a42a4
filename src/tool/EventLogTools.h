#pragma once
// The event log window: every entry of the log in a scrolling, resizable list, each row with
// the entry's icon and text, a button that opens the window of the train or building that
// caused it and a button that moves the camera to the cause; and its toolbar toggle.
#include <cstdint>

struct Bar;
struct Window;
struct CGVEventLogEntry;

// Opens the window, or raises it, with entry (null: none) highlighted and scrolled into view
// at the bottom of the list's view.
void cgvEventLogShow(CGVEventLogEntry *entry);
// Appends the row of an entry to the open window's list.
void cgvEventLogAdd(CGVEventLogEntry *entry);
void cgvEventLogBuildToolbar(Bar *bar);

// The open window (null when closed), the highlighted entry, and the list's scroll offset
// (0 at the top, growing downwards).
Window *eventLogWindow();
const CGVEventLogEntry *eventLogHighlighted();
int32_t eventLogScrollOffset();
uint32_t eventLogRowCount();

// The world services the log's go-to operation uses: a structure's tile rectangle and ground
// height, and the terrain height at a point of the map.
void eventLogStructureRect(const void *structure, int32_t rect[4], uint32_t *groundHeight);
float eventLogMapHeightAt(float x, float y);
