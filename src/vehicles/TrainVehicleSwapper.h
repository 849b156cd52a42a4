#pragma once
// The vehicle swapper: two trains one above the other as side views, each vehicle with a
// sign telling whether it is marked to change trains; a press flips a vehicle's mark and a
// sweep along the row gives every vehicle passed the same mark. The marks are the owner's
// bit sets; the swapper changes nothing in the world.
#include <cstdint>

#include "Vorn/src/ds/BitSet.h"
#include "src/gui/Component.h"

struct Train;

struct TrainVehicleSwapper {
    Component c;
    Train **trainA, **trainB;  // the owner's variables; either may hold none
    BitSet *selectionA, *selectionB;
    int32_t hoverIndex, hoverTrain;
    int32_t pressIndex, pressTrain;
    uint8_t pressValue;
};

TrainVehicleSwapper *trainVehicleSwapperNewL(const char *func, const char *file, int32_t line, Train **trainA,
                                             Train **trainB, BitSet *selectionA, BitSet *selectionB);
void trainVehicleSwapperInit(TrainVehicleSwapper *s, Train **trainA, Train **trainB, BitSet *selectionA,
                             BitSet *selectionB);
// One frame of mouse handling with the left button in the given GUI mouse state.
void tvsGesture(TrainVehicleSwapper *s, int32_t x, int32_t y, int32_t state);
void tvsUpdate(Component *c, int32_t x, int32_t y);
void tvsPaint(Component *c);
