#pragma once
// A stereo reverb of eight parallel damped comb filters and four serial all-pass filters
// per side, working in place on interleaved 32-bit float frames. One block of
// fv_rm_size(rate) bytes holds the header below followed by the 24 delay lines.
#include <cstddef>
#include <cstdint>

enum {
    FV_COMB_COUNT = 8,      // per side
    FV_ALLPASS_COUNT = 4,   // per side
    FV_MAX_RATE = 768000,   // the highest sample rate a reverb accepts
};

struct FVComb {
    float feedback;
    float filterStore;
    float damp1;
    float damp2;
    float *buffer;   // the delay line
    int32_t length;  // its length in floats
    int32_t index;   // current position
};

struct FVAllpass {
    float feedback;
    float *buffer;
    int32_t length;
    int32_t index;
};

struct FVReverb {
    int32_t channels;
    float gain;        // input gain
    float roomSize;    // stored scaled
    float roomSize1;   // feedback in use
    float damp;        // stored scaled
    float damp1;       // damping in use
    float wet;         // stored scaled
    float wet1;
    float wet2;
    float dry;         // stored scaled
    float width;
    float mode;        // freeze when at least 0.5
    FVComb combs[2 * FV_COMB_COUNT];           // eight left, then eight right
    FVAllpass allpasses[2 * FV_ALLPASS_COUNT]; // four left, then four right
};

extern "C" {

// Bytes of a reverb block for `rate`; 0 when the rate lies outside 1 to FV_MAX_RATE.
size_t fv_rm_size(int32_t rate);
// Lays out the delay lines for `rate` in a block of fv_rm_size(rate) bytes and sets the
// parameters; 0, -89 for a rate outside 1 to FV_MAX_RATE, -90 for fewer than one channel.
int32_t fv_rm_init(FVReverb *block, int32_t rate, int32_t channels, float roomSize,
                   float damping, float wet, float dry, float width, float mode);
// Processes `frames` frames in place; each holds `channels` interleaved floats and frames
// start `stride` floats apart.
void fv_rm_process(FVReverb *block, float *data, int32_t frames, int32_t stride);

void fv_rm_setroomsize(FVReverb *block, float value);
float fv_rm_getroomsize(const FVReverb *block);
void fv_rm_setdamp(FVReverb *block, float value);
float fv_rm_getdamp(const FVReverb *block);
void fv_rm_setwet(FVReverb *block, float value);
float fv_rm_getwet(const FVReverb *block);
void fv_rm_setdry(FVReverb *block, float value);
float fv_rm_getdry(const FVReverb *block);
void fv_rm_setwidth(FVReverb *block, float value);
float fv_rm_getwidth(const FVReverb *block);
void fv_rm_setmode(FVReverb *block, float value);
float fv_rm_getmode(const FVReverb *block);
// Clears every delay line (not in freeze mode).
void fv_rm_mute(FVReverb *block);
// Recomputes the derived values after a parameter change.
void _fv_rm_update(FVReverb *block);

void fv_c_init(FVComb *comb);
void fv_c_setbuffer(FVComb *comb, float *buffer, int32_t length);
void fv_c_mute(FVComb *comb);
void fv_c_setdamp(FVComb *comb, float value);
float fv_c_getdamp(const FVComb *comb);
void fv_c_setfeedback(FVComb *comb, float value);
float fv_c_getfeedback(const FVComb *comb);

void fv_ap_init(FVAllpass *allpass);
void fv_ap_setbuffer(FVAllpass *allpass, float *buffer, int32_t length);
void fv_ap_mute(FVAllpass *allpass);
void fv_ap_setfeedback(FVAllpass *allpass, float value);
float fv_ap_getfeedback(const FVAllpass *allpass);

}  // extern "C"
