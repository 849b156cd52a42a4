#pragma once
// The "Scenario Objectives" window: a running tutorial's messages as a scrolling list, one
// row per message with its status icon, and the tutorial's warning in red at the end. The
// victory button of the toolbar stands for it in a tutorial (src/tool/ContractTools).
#include <cstdint>

#include "src/scenario/Scenario.h"

struct Window;

// Opens the window (or raises the open one), scrolled to the end of the list.
Window *cgvScenarioToolsShowWindow();
// The open window, or null.
Window *cgvScenarioToolsWindow();
// Builds the row of a message (null: the warning row) at index in the list.
void cgvScenarioMessageAdd(CGVScenarioMessage *message, uint32_t index);
// Opens the window when closed, closes it when open (the toolbar button).
void cgvScenarioToolsToggle();
// Fills the hooks of the framework and the victory button (cgvWireUI).
void scenarioToolsInstall();
