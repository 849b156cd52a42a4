#pragma once
// Keyboard and mouse state of the main thread. The window layer's callbacks record every
// key and mouse button into the state bytes; inputSwap ends one input frame and collects
// the events of the next, so the bytes a frame reads describe the events of the last poll.
#include <cstdint>

// Bits of a state byte.
enum : uint8_t {
    INPUT_HELD = 1,      // held now
    INPUT_PRESSED = 2,   // pressed since the last inputSwap
    INPUT_RELEASED = 4,  // released since the last inputSwap
};

enum { VK_STATE_COUNT = 326, MB_STATE_COUNT = 8 };

// One byte per key code of the window layer (printable keys by their upper-case
// character, special keys from 256) and per mouse button.
extern uint8_t vkState[VK_STATE_COUNT];
extern uint8_t mbState[MB_STATE_COUNT];
// The wheel position reported since the last inputSwap.
extern int32_t mouseWheel;

// Installs the key, mouse-button and wheel callbacks and switches automatic event polling
// off, so that events arrive only inside inputSwap. Once, after the window is open.
void inputRegister();
// Keeps only the held bits, zeroes the wheel (and the window layer's wheel position) and
// polls the events of the next frame.
void inputSwap();
