#pragma once
// The shunting panel of a train window: the other train and the garage, the vehicles that
// change trains in each direction (marked in a vehicle swapper), quick selections, and the
// Go buttons that send the shunt action. A "Shunt" tool picks the other train and the garage
// in the world.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/BitSet.h"

struct Train;
struct CGVStructure;

struct ShuntPanel {
    Disposable d;
    Train *train;
    uint32_t toolType;     // 0 none, 1 picking the other train, 2 picking the garage
    uint8_t garageChosen;
    Train *target;
    CGVStructure *garage;
    BitSet sendA, sendB;
    Disposable *tool;
};

// The Shunt button: in shunting mode cancels the shunt; otherwise opens or closes the panel.
void tuiShuntToggle(Train *train);
// The panel of an open window (its record), or null.
ShuntPanel *shuntPanelOf(Train *train);
// Quick selections: 0 clear, 1 send all carriages, 2 take all, 3 swap all.
void shuntQuickSelect(ShuntPanel *panel, int kind);
// What the tool does with a picked tile (type 1: the trains covering it; type 2: a depot).
void shuntPickAt(ShuntPanel *panel, int32_t x, int32_t y);
// Whether the Go button of a mode can send, and its tooltip.
bool shuntGoEnabled(ShuntPanel *panel, uint32_t mode);
const char *shuntGoTooltip(ShuntPanel *panel, uint32_t mode, char *buffer, uint32_t size);
// Sends the shunt for a mode (0 this train first, 1 the other first, 2 both at once) and
// closes the panel.
void shuntGo(ShuntPanel *panel, uint32_t mode);
