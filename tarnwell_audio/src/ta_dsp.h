#pragma once
// Signal-processor programs on machines: bytecode for the virtual machine (ta_ris.h) that
// sees, every chunk, the audio pulled from a destination's inputs in a buffer inside its
// own memory, may change it in place, and hands it on.
//
// A program is made of four routines. Each run starts with the frame pointer (register 17)
// at the stack pointer and the routine's arguments pushed, the last-named on top:
//   0 initializer, at address 0: frame width W, then the sample rate on top; returns the
//     entries of routines 1, 2 and 3 in registers 0, 1 and 2.
//   1 initializer message processor and 2 main message processor: a message's words, word 0
//     just below the word count on top.
//   3 main routine: the audio buffer's address, then the frame count n on top; the buffer
//     holds n frames of W interleaved floats.
// Routines other than the initializer end with a halt and 0 in register 0. Interrupts call
// the host (taDSPInterruptCallbacks): maths, biquad filters and reverbs, which a program
// owns as numbered resources. The first failure leaves an error report with the registers
// and a call trace; from then on the audio passes unprocessed.
//
// Memory of a program's machine: the program at address 0, zero to three alignment bytes,
// the audio buffer of 4 x W x F bytes (F the sink's chunk size), then the stack; at most
// 0xFFFF bytes in all.
#include <cstddef>
#include <cstdint>

#include "tarnwell_audio/src/ta_ris.h"
#include "tarnwell_audio/src/tarnwell_audio.h"

extern "C" {

// Routine kinds.
enum {
    TA_DSP_INITIALIZER = 0,
    TA_DSP_INIT_MESSAGE_PROCESSOR = 1,
    TA_DSP_MAIN_MESSAGE_PROCESSOR = 2,
    TA_DSP_MAIN_ROUTINE = 3,
};

// Error codes of programs, shared with the results of risRun (1 to 10).
enum {
    TA_DSP_NO_ERROR = 0,
    TA_DSP_NOT_RESPONDING = 1,      // the instruction budget ran out
    TA_DSP_BAD_RESULT = 9,          // a routine returned an error code or a bad value
    TA_DSP_BAD_RESOURCE = 11,       // an interrupt got an invalid resource index or kind
};

enum {
    TA_DSP_BUDGET = 0xFFFFFF,       // instructions per routine run
    TA_DSP_MAX_TRACE = 255,
    TA_DSP_MAX_RESOURCES = 256,     // resource entries per program, the reserved one included
};

// Frees a resource; resources of one kind share one release function.
typedef void (*TaDSPRelease)(void *argument);

typedef struct TaDSPResource {
    TaDSPRelease release;
    void *argument;
} TaDSPResource;

// A program's resources; entry 0 is reserved and never used.
typedef struct TaDSPResourceList {
    int32_t capacity;
    int32_t count;
    TaDSPResource *entries;
} TaDSPResourceList;

// An interrupt routine: pops its arguments from the machine's stack, leaves its result in
// register 0 and returns 0, or returns an error code (which the machine then finds in
// register 0 when it stops with error 5).
typedef int32_t (*TaDSPInterrupt)(RisMachine *machine);

extern TaDSPInterrupt taDSPInterruptCallbacks[256];

int32_t taGetDSPVersion(void);
// Installs a program on a machine with a destination (a sink or a mixer). initWords, when
// initWordCount is not 0, is the message that the initializer message processor receives.
// -93 for NULL arguments, -87 without destination, -80 when the machine's memory would
// exceed 0xFFFF bytes, -1 when an allocation fails.
int32_t taSetDSP(TaMachine *machine, uint32_t programLength, const void *program,
                 uint32_t stackSize, uint32_t initWordCount, const uint32_t *initWords);
// Posts a message to the program's main message processor; dropped (0) once an error
// report is published. -85 when the machine has no program.
int32_t taSendDSPMessage(TaMachine *machine, size_t count, const uint32_t *words);
// The published error code (0 when none) with the routine that failed, the 20 registers at
// the failure and the call trace (code addresses, innermost first). Every output may be
// NULL; registers takes 20 words, trace 255 addresses.
int32_t taGetDSPError(TaMachine *machine, uint8_t *routine, uint32_t *registers,
                      uint8_t *traceCount, uint16_t *trace);
// Appends a resource and returns its index (1 and up); -93 for a NULL list, -1 when the list
// cannot grow (TA_DSP_MAX_RESOURCES entries at most).
int32_t taDSPAddResource(TaDSPResourceList *list, TaDSPRelease release, void *argument);
const char *taGetDSPErrorString(int32_t code);
const char *taGetDSPRoutineName(int32_t kind);

// ---- Internal: the pieces that programs on machines are built of, for tests -------------

// The machine's interrupt handler: calls the routine in slot number % 256; an empty slot
// or a failing routine leaves its code in register 0 and answers false.
bool taDSPDispatchInterrupt(RisMachine *machine, uint32_t number);
// A resource list with the reserved entry; 0 or -1.
int32_t taDSPInitResources(TaDSPResourceList *list);
// Releases every resource from index 1 up and frees the array.
void taDSPFreeResources(TaDSPResourceList *list);

}  // extern "C"
