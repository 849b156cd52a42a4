// Biquad filters: the usual bilinear-transform designs in 32-bit float arithmetic, with
// the angular frequency w = 2 pi f / rate.
#include "tarnwell_audio/src/ta_biquad.h"

#include <cmath>

namespace {

const float kPi = 3.1415927f;

// Sets a pass-through or silent filter: every coefficient but b0 is 0.
void setPlain(SFBiquadState *s, float b0) {
    // A filter with only b0 set scales each sample by b0 and ignores the history.
    s->b0 = b0;
    s->b1 = s->b2 = s->a1 = s->a2 = 0.0f;
}

void setNormalised(SFBiquadState *s, float b0, float b1, float b2, float a0, float a1,
                   float a2) {
    // Dividing all five coefficients by a0 makes the implied a0 equal to 1, which
    // sf_biquad_process assumes.
    float k = 1.0f / a0;
    s->b0 = b0 * k;
    s->b1 = b1 * k;
    s->b2 = b2 * k;
    s->a1 = a1 * k;
    s->a2 = a2 * k;
}

// The frequency as a fraction of the Nyquist frequency.
float nyquistFraction(const SFBiquadState *s, float f) {
    // For example, 11025 Hz at a rate of 44100 gives 0.5, so w = π · 0.5. Frequencies at or above
    // Nyquist give 1 or more, and the designs treat those as edge cases.
    return f / (float(s->rate) * 0.5f);
}

// History values are flushed after a block so that a decaying filter never keeps
// running on subnormal numbers.
inline float flushSubnormal(float v) {
    return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v;
}

}  // namespace

void sf_state_reset(SFBiquadState *state) {
    // Only the history is cleared. The coefficients stay as the last design set them.
    state->x1 = state->x2 = state->y1 = state->y2 = 0.0f;
}

// Direct form I: y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2. Coefficients and history are copied to
// locals for the whole block and written back once at the end. With stride 2, one channel of an
// interleaved stereo buffer is filtered. With count 0, the only change is that stored subnormal
// history is flushed.
void sf_biquad_process(SFBiquadState *state, float *data, int32_t count, int32_t stride) {
    const float b0 = state->b0, b1 = state->b1, b2 = state->b2, a1 = state->a1, a2 = state->a2;
    float x1 = state->x1, x2 = state->x2, y1 = state->y1, y2 = state->y2;
    float *p = data;
    for (int32_t i = 0; i < count; ++i, p += stride) {
        float x = *p;
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        *p = y;
    }
    state->x1 = flushSubnormal(x1);
    state->x2 = flushSubnormal(x2);
    state->y1 = flushSubnormal(y1);
    state->y2 = flushSubnormal(y2);
}

void sf_lowpass(SFBiquadState *state, float f, float resonance) {
    float n = nyquistFraction(state, f);
    // At or above Nyquist a low-pass passes everything. At or below 0 Hz it passes nothing.
    if (n >= 1.0f) return setPlain(state, 1.0f);
    if (n <= 0.0f) return setPlain(state, 0.0f);
    float w = kPi * n, c = cosf(w), s = sinf(w);
    // Resonance in dB becomes Q as 10^(dB/20). For example, 0 dB gives Q 1 and 6 dB gives about 2.
    float q = powf(10.0f, resonance * 0.05f);
    float alpha = s / (2.0f * q);
    float b0 = 0.5f * (1.0f - c);
    setNormalised(state, b0, 2.0f * b0, b0, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

void sf_highpass(SFBiquadState *state, float f, float resonance) {
    float n = nyquistFraction(state, f);
    // The mirror of the low-pass edge cases: silent at or above Nyquist, pass-through at 0 Hz.
    if (n >= 1.0f) return setPlain(state, 0.0f);
    if (n <= 0.0f) return setPlain(state, 1.0f);
    float w = kPi * n, c = cosf(w), s = sinf(w);
    float q = powf(10.0f, resonance * 0.05f);
    float alpha = s / (2.0f * q);
    float b0 = 0.5f * (1.0f + c);
    setNormalised(state, b0, -2.0f * b0, b0, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

void sf_bandpass(SFBiquadState *state, float f, float q) {
    float n = nyquistFraction(state, f);
    // Out of range the band-pass is silent. A Q of 0 or less passes everything.
    if (!(n > 0.0f && n < 1.0f)) return setPlain(state, 0.0f);
    if (q <= 0.0f) return setPlain(state, 1.0f);
    float w = kPi * n, c = cosf(w), s = sinf(w);
    float alpha = s / (2.0f * q);
    setNormalised(state, alpha, 0.0f, -alpha, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

void sf_notch(SFBiquadState *state, float f, float q) {
    float n = nyquistFraction(state, f);
    // Out of range the notch passes everything. A Q of 0 or less silences the signal.
    if (!(n > 0.0f && n < 1.0f)) return setPlain(state, 1.0f);
    if (q <= 0.0f) return setPlain(state, 0.0f);
    float w = kPi * n, c = cosf(w), s = sinf(w);
    float alpha = s / (2.0f * q);
    setNormalised(state, 1.0f, -2.0f * c, 1.0f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

void sf_allpass(SFBiquadState *state, float f, float q) {
    float n = nyquistFraction(state, f);
    if (!(n > 0.0f && n < 1.0f)) return setPlain(state, 1.0f);
    // A Q of 0 or less leaves a plain sign inversion (b0 = −1).
    if (q <= 0.0f) return setPlain(state, -1.0f);
    float w = kPi * n, c = cosf(w), s = sinf(w);
    float alpha = s / (2.0f * q);
    setNormalised(state, 1.0f - alpha, -2.0f * c, 1.0f + alpha, 1.0f + alpha, -2.0f * c,
                  1.0f - alpha);
}

void sf_peaking(SFBiquadState *state, float f, float q, float gain) {
    float n = nyquistFraction(state, f);
    // a = 10^(gain/40), so a² is the gain as an amplitude factor. For example, 6 dB gives a ≈ 1.41
    // and a² ≈ 2. This is why a frequency out of range gives a flat 1, while a Q of 0 or less
    // gives a flat a².
    float a = powf(10.0f, gain * 0.025f);
    if (!(n > 0.0f && n < 1.0f)) return setPlain(state, 1.0f);
    if (q <= 0.0f) return setPlain(state, a * a);
    float w = kPi * n, c = cosf(w), s = sinf(w);
    float alpha = s / (2.0f * q);
    setNormalised(state, 1.0f + alpha * a, -2.0f * c, 1.0f - alpha * a, 1.0f + alpha / a,
                  -2.0f * c, 1.0f - alpha / a);
}

namespace {

// The shelf term 2 sqrt(A) alpha, written with the slope.
float shelfB(float a, float s, float slope) {
    // With slope 1, inner is 2, so the result is √a · s · √2. A negative inner from steep slopes
    // is clamped to 0.
    float inner = (1.0f / slope - 1.0f) * (a + 1.0f / a) + 2.0f;
    return sqrtf(a) * s * sqrtf(inner > 0.0f ? inner : 0.0f);
}

}  // namespace

void sf_lowshelf(SFBiquadState *state, float f, float slope, float gain) {
    float n = nyquistFraction(state, f);
    float a = powf(10.0f, gain * 0.025f);
    // A shelf at 0 Hz, or one with slope 0, leaves the signal flat. A shelf at or above Nyquist
    // covers the whole band, so it becomes the flat gain a².
    if (n <= 0.0f || slope == 0.0f) return setPlain(state, 1.0f);
    if (n >= 1.0f) return setPlain(state, a * a);
    float w = kPi * n, c = cosf(w), s = sinf(w);
    float b = shelfB(a, s, slope);
    setNormalised(state, a * ((a + 1.0f) - (a - 1.0f) * c + b),
                  2.0f * a * ((a - 1.0f) - (a + 1.0f) * c), a * ((a + 1.0f) - (a - 1.0f) * c - b),
                  (a + 1.0f) + (a - 1.0f) * c + b, -2.0f * ((a - 1.0f) + (a + 1.0f) * c),
                  (a + 1.0f) + (a - 1.0f) * c - b);
}

void sf_highshelf(SFBiquadState *state, float f, float slope, float gain) {
    float n = nyquistFraction(state, f);
    float a = powf(10.0f, gain * 0.025f);
    // The high shelf mirrors these cases: flat at Nyquist or with slope 0, the full gain a² at 0
    // Hz and below.
    if (n >= 1.0f || slope == 0.0f) return setPlain(state, 1.0f);
    if (n <= 0.0f) return setPlain(state, a * a);
    float w = kPi * n, c = cosf(w), s = sinf(w);
    float b = shelfB(a, s, slope);
    setNormalised(state, a * ((a + 1.0f) + (a - 1.0f) * c + b),
                  -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c), a * ((a + 1.0f) + (a - 1.0f) * c - b),
                  (a + 1.0f) - (a - 1.0f) * c + b, 2.0f * ((a - 1.0f) - (a + 1.0f) * c),
                  (a + 1.0f) - (a - 1.0f) * c - b);
}
