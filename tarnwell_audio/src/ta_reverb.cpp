// The stereo reverb.
#include "tarnwell_audio/src/ta_reverb.h"

#include <bit>
#include <cstring>

namespace {

// Delay lengths in samples at kTuningRate, one for each left comb and all-pass; the matching right
// line adds kStereoSpread.
const int32_t kCombTunings[FV_COMB_COUNT] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int32_t kAllpassTunings[FV_ALLPASS_COUNT] = {556, 441, 341, 225};
const int32_t kStereoSpread = 23;
const int32_t kTuningRate = 44100;

// Scale factors between the public parameter values and the stored ones; each getter multiplies by
// the reciprocal.
const float kScaleRoom = 0.28f, kOffsetRoom = 0.7f, kScaleDamp = 0.4f, kScaleWet = 3.0f,
            kScaleDry = 2.0f, kFixedGain = 0.03f, kAllpassFeedback = 0.5f;

// On 64-bit hosts, 48 bytes of scalars, 16 combs of 32 bytes and 8 all-passes of 24 bytes give 752
// bytes.
static_assert(sizeof(void *) != 8 || sizeof(FVReverb) == 188 * 4,
              "the reverb header is 188 words on 64-bit hosts");

// A delay line of `tuning` samples at 44100 Hz scaled to `rate`; never shorter than one
// sample, so that very low rates still give a working line.
int32_t delayLength(int32_t rate, int32_t tuning) {
    // At 48000 Hz a tuning of 1116 gives 53568000 / 44100 = 1214 after truncation.
    int64_t n = int64_t(rate) * tuning / kTuningRate;
    return n < 1 ? 1 : int32_t(n);
}

bool rateValid(int32_t rate) { return rate >= 1 && rate <= FV_MAX_RATE; }

// Values whose exponent bits are all zero (zeros and subnormals) become 0.
inline float undenormalise(float v) {
    return (std::bit_cast<uint32_t>(v) & 0x7F800000u) == 0 ? 0.0f : v;
}

inline float combStep(FVComb *c, float input) {
    // The slot at index was written `length` steps ago, so it holds the delayed sample, and it is
    // read before being overwritten.
    float out = undenormalise(c->buffer[c->index]);
    // One-pole low-pass inside the loop: damp2 weights the new sample and damp1 the previous
    // state, with damp2 = 1 - damp1.
    c->filterStore = undenormalise(out * c->damp2 + c->filterStore * c->damp1);
    // The feedback comes from the filtered value, so damping dulls each pass round the loop.
    c->buffer[c->index] = input + c->filterStore * c->feedback;
    if (++c->index >= c->length) c->index = 0;
    return out;
}

inline float allpassStep(FVAllpass *a, float input) {
    float b = undenormalise(a->buffer[a->index]);
    // The output is the delayed value minus the input, and the line receives the input plus the
    // delayed value times feedback, which is kAllpassFeedback after fv_rm_init.
    float out = b - input;
    a->buffer[a->index] = input + b * a->feedback;
    if (++a->index >= a->length) a->index = 0;
    return out;
}

}  // namespace

size_t fv_rm_size(int32_t rate) {
    if (!rateValid(rate)) return 0;
    size_t floats = 0;
    for (int32_t i = 0; i < FV_COMB_COUNT; ++i)
        floats += size_t(delayLength(rate, kCombTunings[i])) +
                  size_t(delayLength(rate, kCombTunings[i] + kStereoSpread));
    for (int32_t i = 0; i < FV_ALLPASS_COUNT; ++i)
        floats += size_t(delayLength(rate, kAllpassTunings[i])) +
                  size_t(delayLength(rate, kAllpassTunings[i] + kStereoSpread));
    // At 44100 Hz the comb lines sum to 11024 on the left and 11208 on the right, and the all-pass
    // lines to 1563 and 1655. That is 25450 floats, which on a 64-bit host gives 752 + 101800 =
    // 102552 bytes.
    return sizeof(FVReverb) + 4 * floats;
}

int32_t fv_rm_init(FVReverb *block, int32_t rate, int32_t channels, float roomSize,
                   float damping, float wet, float dry, float width, float mode) {
    if (!rateValid(rate)) return -89;
    if (channels < 1) return -90;
    // Only the header is cleared; each delay line after it is cleared as it is laid out.
    memset(block, 0, sizeof *block);
    // Set before any parameter setter, because _fv_rm_update divides by it for the input gain.
    block->channels = channels;
    // Delay lines start right after the header. In memory each comb's left line is followed by its
    // right one, although the array holds all left combs first.
    float *line = (float *)(block + 1);
    for (int32_t i = 0; i < FV_COMB_COUNT; ++i) {
        for (int32_t side = 0; side < 2; ++side) {
            FVComb *c = &block->combs[side * FV_COMB_COUNT + i];
            int32_t length = delayLength(rate, kCombTunings[i] + side * kStereoSpread);
            fv_c_init(c);
            fv_c_setbuffer(c, line, length);
            fv_c_mute(c);
            line += length;
        }
    }
    for (int32_t i = 0; i < FV_ALLPASS_COUNT; ++i) {
        for (int32_t side = 0; side < 2; ++side) {
            FVAllpass *a = &block->allpasses[side * FV_ALLPASS_COUNT + i];
            int32_t length = delayLength(rate, kAllpassTunings[i] + side * kStereoSpread);
            fv_ap_init(a);
            fv_ap_setbuffer(a, line, length);
            fv_ap_mute(a);
            fv_ap_setfeedback(a, kAllpassFeedback);
            line += length;
        }
    }
    // Each setter calls _fv_rm_update with whatever the other fields hold so far, so the derived
    // values are current only after the last one; setdry does no update.
    fv_rm_setwet(block, wet);
    fv_rm_setroomsize(block, roomSize);
    fv_rm_setdry(block, dry);
    fv_rm_setdamp(block, damping);
    fv_rm_setwidth(block, width);
    fv_rm_setmode(block, mode);
    // In freeze mode this returns at once, but each line was already cleared as it was laid out.
    fv_rm_mute(block);
    return 0;
}

void fv_rm_process(FVReverb *block, float *data, int32_t frames, int32_t stride) {
    const int32_t channels = block->channels;
    const float gain = block->gain, dry = block->dry, wet1 = block->wet1, wet2 = block->wet2;
    for (int32_t i = 0; i < frames; ++i) {
        float *frame = data + ptrdiff_t(i) * stride;
        float sum = 0.0f;
        // All channels are summed into one input, and a gain of kFixedGain divided by channels
        // turns the sum into a scaled average.
        for (int32_t j = 0; j < channels; ++j) sum += frame[j];
        float input = gain * sum;
        float left = 0.0f, right = 0.0f;
        // Left and right combs each run in parallel on the same input, and their outputs add up.
        for (int32_t k = 0; k < FV_COMB_COUNT; ++k) {
            left += combStep(&block->combs[k], input);
            right += combStep(&block->combs[FV_COMB_COUNT + k], input);
        }
        // The all-passes then run in series, each feeding the next.
        for (int32_t k = 0; k < FV_ALLPASS_COUNT; ++k) {
            left = allpassStep(&block->allpasses[k], left);
            right = allpassStep(&block->allpasses[FV_ALLPASS_COUNT + k], right);
        }
        // With width 1 and a stored wet of 1.0, wet1 is 1 and wet2 is 0, so even channels get only
        // the left signal and odd channels only the right; width 0 gives both the same mix.
        const float even = left * wet1 + right * wet2, odd = right * wet1 + left * wet2;
        // Each channel keeps its own sample scaled by dry and has the wet signal for its parity
        // added.
        for (int32_t j = 0; j < channels; ++j) frame[j] = frame[j] * dry + ((j & 1) ? odd : even);
    }
}

void fv_rm_setroomsize(FVReverb *block, float value) {
    block->roomSize = value * kScaleRoom + kOffsetRoom;
    _fv_rm_update(block);
}
float fv_rm_getroomsize(const FVReverb *block) {
    // 3.5714285 is 1 / kScaleRoom, so a value set to 0.5 is stored as 0.84 and read back as 0.5.
    return (block->roomSize - kOffsetRoom) * 3.5714285f;
}
void fv_rm_setdamp(FVReverb *block, float value) {
    block->damp = value * kScaleDamp;
    _fv_rm_update(block);
}
float fv_rm_getdamp(const FVReverb *block) { return block->damp * 2.5f; }
void fv_rm_setwet(FVReverb *block, float value) {
    block->wet = value * kScaleWet;
    _fv_rm_update(block);
}
float fv_rm_getwet(const FVReverb *block) { return block->wet * 0.33333334f; }
// fv_rm_process reads dry directly and no derived value uses it, so no update is needed.
void fv_rm_setdry(FVReverb *block, float value) { block->dry = value * kScaleDry; }
float fv_rm_getdry(const FVReverb *block) { return block->dry * 0.5f; }
void fv_rm_setwidth(FVReverb *block, float value) {
    block->width = value;
    _fv_rm_update(block);
}
float fv_rm_getwidth(const FVReverb *block) { return block->width; }
void fv_rm_setmode(FVReverb *block, float value) {
    block->mode = value;
    _fv_rm_update(block);
}
// Reports freeze as 1 and anything else as 0, while the stored value stays as given.
float fv_rm_getmode(const FVReverb *block) { return block->mode >= 0.5f ? 1.0f : 0.0f; }

void fv_rm_mute(FVReverb *block) {
    if (block->mode >= 0.5f) return;
    for (FVComb &c : block->combs) fv_c_mute(&c);
    for (FVAllpass &a : block->allpasses) fv_ap_mute(&a);
}

void _fv_rm_update(FVReverb *block) {
    block->wet1 = (block->width + 1.0f) * block->wet / 2.0f;
    block->wet2 = (1.0f - block->width) * block->wet / 2.0f;
    // Freeze uses comb feedback 1 with no damping, which keeps the lines circulating without loss,
    // and an input gain of 0, which lets no new sound in.
    if (block->mode >= 0.5f) {
        block->roomSize1 = 1.0f;
        block->damp1 = 0.0f;
        block->gain = 0.0f;
    } else {
        block->roomSize1 = block->roomSize;
        block->damp1 = block->damp;
        // For example, two channels give an input gain of 0.015.
        block->gain = kFixedGain / float(block->channels);
    }
    for (FVComb &c : block->combs) {
        fv_c_setfeedback(&c, block->roomSize1);
        fv_c_setdamp(&c, block->damp1);
    }
}

void fv_c_init(FVComb *comb) {
    comb->filterStore = 0.0f;
    comb->index = 0;
}
void fv_c_setbuffer(FVComb *comb, float *buffer, int32_t length) {
    comb->buffer = buffer;
    comb->length = length;
}
void fv_c_mute(FVComb *comb) { memset(comb->buffer, 0, sizeof(float) * size_t(comb->length)); }
void fv_c_setdamp(FVComb *comb, float value) {
    comb->damp1 = value;
    // damp2 is the complement, so the comb filter's two weights always add up to 1.
    comb->damp2 = 1.0f - value;
}
float fv_c_getdamp(const FVComb *comb) { return comb->damp1; }
void fv_c_setfeedback(FVComb *comb, float value) { comb->feedback = value; }
float fv_c_getfeedback(const FVComb *comb) { return comb->feedback; }

void fv_ap_init(FVAllpass *allpass) { allpass->index = 0; }
void fv_ap_setbuffer(FVAllpass *allpass, float *buffer, int32_t length) {
    allpass->buffer = buffer;
    allpass->length = length;
}
void fv_ap_mute(FVAllpass *allpass) {
    memset(allpass->buffer, 0, sizeof(float) * size_t(allpass->length));
}
void fv_ap_setfeedback(FVAllpass *allpass, float value) { allpass->feedback = value; }
float fv_ap_getfeedback(const FVAllpass *allpass) { return allpass->feedback; }
