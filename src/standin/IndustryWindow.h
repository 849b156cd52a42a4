#pragma once
// STAND-IN for the industry window of the player panels, until that module lands: a window
// on the game screen's desktop with the structure's name, the industry's help text and one
// line per good it holds, accepts or ships (its icon, name, stock and capacity), the power
// it asks for when it uses power and its power limit with buttons that send the limit action
// when the limit is adjustable; it reads the industry each frame. It is stored in the industry's `window` field, forgets itself
// there when closed and goes with the industry. Its content Bar takes a kind's own rows.
#include <cstdint>

struct Bar;
struct CGVStructure;
struct Window;

// Opens the structure's industry window (none for a structure without an industry).
Window *standinIndustryWindowCreate(CGVStructure *structure);
// The window's content Bar (below the title row).
Bar *standinIndustryWindowContent(Window *window);
// The limit its buttons ask for: the industry's limit moved by step, kept to 0..255.
int32_t standinPowerLimitStep(int32_t limit, int32_t step);
// The standard select slot: raises the open industry window, or opens one.
void standinIndustrySelect(CGVStructure *structure);
