#pragma once
// The display toolbar: two toggles for the player's display flags (signal arrows, deposits).
// A toggle shows the effective flag (the player's choice or what the current tool forces)
// and cannot be clicked while the tool forces it.
#include <cstdint>

struct Bar;
struct CGVScene;
struct ToggleButton;

void cgvDisplayBuildToolbar(Bar *bar);
// One toggle for a display flag bit.
ToggleButton *makeDisplayButton(CGVScene *scene, Bar *bar, uint32_t bit, const char *name, const char *tooltip,
                                const void *sprite);
// Whether the toggle of the bit may be clicked, and its click.
bool displayToggleEnabled(const CGVScene *scene, uint32_t bit);
void displayToggleClick(CGVScene *scene, uint32_t bit);
