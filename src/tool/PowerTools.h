#pragma once
// The Power Monitor: a window that reads the power grid as it closed the last simulation
// step (what the generators could deliver now and under the best and worst weather, what
// they generate, what the consumers demand, the balance, and the share of the demand met).
// It only reads.
#include <cstdint>

struct Bar;
struct Window;

void cgvPowerBuildToolbar(Bar *bar);
// Closes the open Power Monitor, or builds and opens it.
void powerToolsToggleAction();
// The open Power Monitor, or null.
Window *powerToolsWindow();
// The balance row's name for a supply and demand: "Shortage", "Excess" or "Balanced".
const char *powerToolsBalanceName(uint64_t supply, uint64_t demand);
// The share of the demand met, in percent, from the grid's supply ratio (255 = all).
int32_t powerToolsPerformance(uint8_t ratio);
