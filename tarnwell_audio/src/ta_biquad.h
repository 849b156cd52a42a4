#pragma once
// Second-order (biquad) filters: the usual designs and in-place processing of 32-bit float
// samples. The designs set the five coefficients (a0 normalised to 1) and leave the
// history alone; the sample rate is taken from the state.
#include <cstdint>

struct SFBiquadState {
    int32_t rate;                 // sample rate in Hz
    float b0, b1, b2, a1, a2;     // coefficients
    float x1, x2, y1, y2;         // last two inputs and last two outputs
};

extern "C" {

void sf_state_reset(SFBiquadState *state);
// Filters `count` samples in place, `stride` floats apart.
void sf_biquad_process(SFBiquadState *state, float *data, int32_t count, int32_t stride);

// f in Hz; resonance and gain in dB.
void sf_lowpass(SFBiquadState *state, float f, float resonance);
void sf_highpass(SFBiquadState *state, float f, float resonance);
void sf_bandpass(SFBiquadState *state, float f, float q);
void sf_notch(SFBiquadState *state, float f, float q);
void sf_allpass(SFBiquadState *state, float f, float q);
void sf_peaking(SFBiquadState *state, float f, float q, float gain);
void sf_lowshelf(SFBiquadState *state, float f, float slope, float gain);
void sf_highshelf(SFBiquadState *state, float f, float slope, float gain);

}  // extern "C"
