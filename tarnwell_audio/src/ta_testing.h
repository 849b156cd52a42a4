#pragma once
// Test-only views of engine state that no caller of the engine needs, so that tests of the
// engine's callers can check what they asked of it without the engine's internal header.
// Only test programs include this header.
#include "tarnwell_audio/src/tarnwell_audio.h"

#ifdef __cplusplus
extern "C" {
#endif

// The channel matrix last given to a sampler on the caller's side: its rows and columns,
// up to `capacity` target gains (row by row), and the seconds of ramp left (0: no ramp,
// -1: the ramp has arrived). 0 on success; TA_ERR_INDEX when the sampler has no matrix;
// the sampler checks' codes otherwise.
int32_t taTestChannelMatrix(TaMachine* sampler, int32_t* rows, int32_t* columns, float* targets,
                            int32_t capacity, double* remaining);

// The next opening of a sink's stream on its chosen device fails with the given device-library
// error (a positive number), as a device that cannot be opened fails, so that the sink falls
// back to the fallback device; 0 takes it back. Returns 0.
int32_t taTestFailNextOpen(int32_t error);

#ifdef __cplusplus
}
#endif
