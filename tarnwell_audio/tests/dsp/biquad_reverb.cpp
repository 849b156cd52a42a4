// Biquad filter designs and processing; the stereo reverb.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

#include "tarnwell_audio/src/ta_biquad.h"
#include "tarnwell_audio/src/ta_reverb.h"

namespace {

const double kPi = 3.14159265358979323846;

// The filter's response at angular frequency w (radians per sample).
std::complex<double> response(const SFBiquadState &s, double w) {
    // Evaluates H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) at z^-1 = e^(-jw),
    // taking a0 as already divided out. w = 0 gives the DC gain and w = pi gives the Nyquist gain.
    std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    return (double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) /
           (1.0 + double(s.a1) * z1 + double(s.a2) * z2);
}

// Value-initialising zeroes every coefficient and all the history, so only rate is set before a
// design runs. The designs read rate to place their frequency.
SFBiquadState makeState(int32_t rate) {
    SFBiquadState s{};
    s.rate = rate;
    return s;
}

// Amplitude ratio from decibels, 10^(db/20). For example +6 dB gives about 1.995, +3 dB about
// 1.413 and -12 dB about 0.251.
double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// Each entry has an adapter that gives every design one signature; lowpass and friends ignore g.
// The last three fields are the magnitudes the filter must show at DC, at its own frequency and at
// Nyquist.
struct DesignCase {
    const char *name;
    void (*design)(SFBiquadState *, float f, float p, float g);
    float p, g;
    double dc, cutoff, nyquist;
};

// For the lowpass and highpass rows the magnitude at the cutoff equals dbToGain(p): 0 gives 1,
// -3.0103 gives sqrt(0.5) and 6 gives g6. The shelf rows expect half the shelf gain in dB at the
// corner, so +6 dB expects g6half (3 dB) and -12 dB expects -6 dB.
TEST(Biquad, ResponsesAtDcCutoffAndNyquist) {
    const double g6 = dbToGain(6.0), g6half = dbToGain(3.0), gm12 = dbToGain(-12.0);
    const DesignCase cases[] = {
        {"lowpass 0 dB", [](SFBiquadState *s, float f, float p, float) { sf_lowpass(s, f, p); },
         0.0f, 0, 1.0, 1.0, 0.0},
        {"lowpass -3 dB", [](SFBiquadState *s, float f, float p, float) { sf_lowpass(s, f, p); },
         -3.0103f, 0, 1.0, std::sqrt(0.5), 0.0},
        {"lowpass +6 dB", [](SFBiquadState *s, float f, float p, float) { sf_lowpass(s, f, p); },
         6.0f, 0, 1.0, g6, 0.0},
        {"highpass 0 dB", [](SFBiquadState *s, float f, float p, float) { sf_highpass(s, f, p); },
         0.0f, 0, 0.0, 1.0, 1.0},
        {"highpass -3 dB", [](SFBiquadState *s, float f, float p, float) { sf_highpass(s, f, p); },
         -3.0103f, 0, 0.0, std::sqrt(0.5), 1.0},
        {"bandpass", [](SFBiquadState *s, float f, float p, float) { sf_bandpass(s, f, p); },
         2.0f, 0, 0.0, 1.0, 0.0},
        {"notch", [](SFBiquadState *s, float f, float p, float) { sf_notch(s, f, p); }, 2.0f, 0,
         1.0, 0.0, 1.0},
        {"allpass", [](SFBiquadState *s, float f, float p, float) { sf_allpass(s, f, p); },
         0.7f, 0, 1.0, 1.0, 1.0},
        {"peaking +6 dB", [](SFBiquadState *s, float f, float p, float g) { sf_peaking(s, f, p, g); },
         1.0f, 6.0f, 1.0, g6, 1.0},
        {"peaking -12 dB", [](SFBiquadState *s, float f, float p, float g) { sf_peaking(s, f, p, g); },
         0.5f, -12.0f, 1.0, gm12, 1.0},
        {"low shelf +6 dB", [](SFBiquadState *s, float f, float p, float g) { sf_lowshelf(s, f, p, g); },
         1.0f, 6.0f, g6, g6half, 1.0},
        {"low shelf -12 dB", [](SFBiquadState *s, float f, float p, float g) { sf_lowshelf(s, f, p, g); },
         0.5f, -12.0f, gm12, dbToGain(-6.0), 1.0},
        {"high shelf +6 dB", [](SFBiquadState *s, float f, float p, float g) { sf_highshelf(s, f, p, g); },
         1.0f, 6.0f, 1.0, g6half, g6},
        {"high shelf -12 dB", [](SFBiquadState *s, float f, float p, float g) { sf_highshelf(s, f, p, g); },
         2.0f, -12.0f, 1.0, dbToGain(-6.0), gm12},
    };
    // The sweep covers 3 rates x 3 frequencies x 14 designs, 126 filters in all. Even 3000 Hz at
    // 8000 Hz stays below Nyquist (0.75 pi), so every cutoff is a valid design point.
    for (int32_t rate : {8000, 44100, 48000}) {
        for (float f : {100.0f, 1000.0f, 3000.0f}) {
            for (const DesignCase &c : cases) {
                SFBiquadState s = makeState(rate);
                c.design(&s, f, c.p, c.g);
                // Converts the design frequency to radians per sample; 1000 Hz at 48000 Hz gives 2
                // pi / 48, about 0.131.
                double wc = 2.0 * kPi * f / rate;
                EXPECT_NEAR(std::abs(response(s, 0.0)), c.dc, 4e-3) << c.name << " " << rate << " " << f;
                EXPECT_NEAR(std::abs(response(s, wc)), c.cutoff, 4e-3) << c.name << " " << rate << " " << f;
                EXPECT_NEAR(std::abs(response(s, kPi)), c.nyquist, 4e-3) << c.name << " " << rate << " " << f;
            }
        }
    }
    // The all-pass turns the phase by half a turn at its frequency.
    SFBiquadState s = makeState(48000);
    sf_allpass(&s, 1000.0f, 0.7f);
    // The phase at the centre is plus or minus pi. The abs covers the case where std::arg lands on
    // the -pi side because of rounding.
    EXPECT_NEAR(std::abs(std::arg(response(s, 2.0 * kPi * 1000.0 / 48000))), kPi, 1e-3);
}

struct DegenerateCase {
    const char *name;
    void (*design)(SFBiquadState *, float f, float p, float g);
    float f, p, g;
    float b0;
};

// A frequency outside (0, Nyquist), or a Q or slope of 0, collapses a design to y = b0 * x with
// the other four coefficients zeroed. b0 picks the limit: a lowpass at or above Nyquist passes
// (1), at 0 it blocks (0). A peaking filter with Q 0 applies its full gain. A low shelf at
// Nyquist, or a high shelf at 0, covers the whole band and applies its full gain.
TEST(Biquad, DegenerateDesignsAreAPlainGain) {
    const float a2 = float(dbToGain(6.0));
    const DegenerateCase cases[] = {
        {"lowpass at Nyquist", [](SFBiquadState *s, float f, float p, float) { sf_lowpass(s, f, p); }, 24000, 0, 0, 1.0f},
        {"lowpass above", [](SFBiquadState *s, float f, float p, float) { sf_lowpass(s, f, p); }, 30000, 0, 0, 1.0f},
        {"lowpass at 0", [](SFBiquadState *s, float f, float p, float) { sf_lowpass(s, f, p); }, 0, 0, 0, 0.0f},
        {"highpass at Nyquist", [](SFBiquadState *s, float f, float p, float) { sf_highpass(s, f, p); }, 24000, 0, 0, 0.0f},
        {"highpass below 0", [](SFBiquadState *s, float f, float p, float) { sf_highpass(s, f, p); }, -5, 0, 0, 1.0f},
        {"bandpass at Nyquist", [](SFBiquadState *s, float f, float p, float) { sf_bandpass(s, f, p); }, 24000, 1, 0, 0.0f},
        {"bandpass Q 0", [](SFBiquadState *s, float f, float p, float) { sf_bandpass(s, f, p); }, 1000, 0, 0, 1.0f},
        {"notch at 0", [](SFBiquadState *s, float f, float p, float) { sf_notch(s, f, p); }, 0, 1, 0, 1.0f},
        {"notch Q 0", [](SFBiquadState *s, float f, float p, float) { sf_notch(s, f, p); }, 1000, 0, 0, 0.0f},
        {"allpass at Nyquist", [](SFBiquadState *s, float f, float p, float) { sf_allpass(s, f, p); }, 24000, 1, 0, 1.0f},
        {"allpass Q 0", [](SFBiquadState *s, float f, float p, float) { sf_allpass(s, f, p); }, 1000, 0, 0, -1.0f},
        {"peaking at 0", [](SFBiquadState *s, float f, float p, float g) { sf_peaking(s, f, p, g); }, 0, 1, 6, 1.0f},
        {"peaking Q 0", [](SFBiquadState *s, float f, float p, float g) { sf_peaking(s, f, p, g); }, 1000, 0, 6, a2},
        {"low shelf at 0", [](SFBiquadState *s, float f, float p, float g) { sf_lowshelf(s, f, p, g); }, 0, 1, 6, 1.0f},
        {"low shelf slope 0", [](SFBiquadState *s, float f, float p, float g) { sf_lowshelf(s, f, p, g); }, 1000, 0, 6, 1.0f},
        {"low shelf at Nyquist", [](SFBiquadState *s, float f, float p, float g) { sf_lowshelf(s, f, p, g); }, 24000, 1, 6, a2},
        {"high shelf at Nyquist", [](SFBiquadState *s, float f, float p, float g) { sf_highshelf(s, f, p, g); }, 24000, 1, 6, 1.0f},
        {"high shelf slope 0", [](SFBiquadState *s, float f, float p, float g) { sf_highshelf(s, f, p, g); }, 1000, 0, 6, 1.0f},
        {"high shelf at 0", [](SFBiquadState *s, float f, float p, float g) { sf_highshelf(s, f, p, g); }, 0, 1, 6, a2},
    };
    for (const DegenerateCase &c : cases) {
        SFBiquadState s = makeState(48000);
        // Setting the coefficients to 9 first proves the design writes zeros rather than leaving
        // stale values. Setting x1 proves the design keeps the sample history.
        s.b1 = s.b2 = s.a1 = s.a2 = 9.0f;
        s.x1 = 0.25f;
        c.design(&s, c.f, c.p, c.g);
        EXPECT_NEAR(s.b0, c.b0, 1e-4) << c.name;
        EXPECT_EQ(s.b1, 0.0f) << c.name;
        EXPECT_EQ(s.b2, 0.0f) << c.name;
        EXPECT_EQ(s.a1, 0.0f) << c.name;
        EXPECT_EQ(s.a2, 0.0f) << c.name;
        EXPECT_EQ(s.x1, 0.25f) << c.name << ": designs leave the history alone";
    }
    EXPECT_NEAR(a2, 1.995f, 1e-3);
}

// Steady-state amplitude of a filtered sine of frequency f.
double sineGain(SFBiquadState s, double f) {
    const int n = 48000;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = float(std::sin(2.0 * kPi * f * i / s.rate));
    sf_state_reset(&s);
    sf_biquad_process(&s, x.data(), n, 1);
    double peak = 0;
    for (int i = n / 2; i < n; ++i) peak = std::max(peak, double(std::fabs(x[i])));
    return peak;
}

TEST(Biquad, ProcessingMatchesTheResponse) {
    SFBiquadState s = makeState(48000);
    // A -3.0103 parameter gives a lowpass whose magnitude at 1000 Hz is sqrt(0.5), per the design
    // table above.
    sf_lowpass(&s, 1000.0f, -3.0103f);
    for (double f : {50.0, 1000.0, 5000.0, 15000.0})
        EXPECT_NEAR(sineGain(s, f), std::abs(response(s, 2 * kPi * f / 48000)), 2e-3) << f;

    // A DC input settles at the DC gain; an alternating one (Nyquist) dies away.
    std::vector<float> dc(4000, 1.0f), ny(4000);
    for (size_t i = 0; i < ny.size(); ++i) ny[i] = (i & 1) ? -1.0f : 1.0f;
    // sineGain only ever worked on copies, so s still has zero history here. Both runs therefore
    // start from rest.
    SFBiquadState a = s, b = s;
    sf_biquad_process(&a, dc.data(), int32_t(dc.size()), 1);
    sf_biquad_process(&b, ny.data(), int32_t(ny.size()), 1);
    // The lowpass DC gain is 1 and its Nyquist gain is 0 (first table), so after 4000 samples the
    // outputs have settled to those values.
    EXPECT_NEAR(dc.back(), 1.0f, 1e-4);
    EXPECT_NEAR(ny.back(), 0.0f, 1e-4);
}

TEST(Biquad, StrideBlocksAndHistory) {
    SFBiquadState s = makeState(44100);
    sf_highpass(&s, 2000.0f, 3.0f);
    std::vector<float> input(512);
    // A fixed seed makes the input repeatable: 512 values in [-1, 1] in steps of 0.001.
    srand(7);
    for (float &v : input) v = float(rand() % 2001 - 1000) / 1000.0f;

    // One block, or two blocks in a row: the history carries the filter across.
    std::vector<float> whole = input;
    SFBiquadState one = s;
    sf_biquad_process(&one, whole.data(), 512, 1);
    std::vector<float> split = input;
    SFBiquadState two = s;
    // Lengths 200 + 312 = 512. The comparison is exact, so the second call must resume from the
    // history left by the first with no drift at all.
    sf_biquad_process(&two, split.data(), 200, 1);
    sf_biquad_process(&two, split.data() + 200, 312, 1);
    EXPECT_EQ(whole, split);
    EXPECT_EQ(one.y1, two.y1);
    EXPECT_EQ(one.x2, two.x2);

    // With stride 2 only every other value is touched.
    std::vector<float> inter(1024, 7.0f);
    // Even floats carry the signal and odd floats hold a 7.0 sentinel that must survive.
    for (int i = 0; i < 512; ++i) inter[2 * i] = input[i];
    SFBiquadState three = s;
    sf_biquad_process(&three, inter.data(), 512, 2);
    for (int i = 0; i < 512; ++i) {
        // Stride 2 must give bit-for-bit the same outputs as the stride-1 run on the same input.
        EXPECT_EQ(inter[2 * i], whole[i]);
        EXPECT_EQ(inter[2 * i + 1], 7.0f);
    }

    sf_state_reset(&three);
    EXPECT_EQ(three.x1, 0.0f);
    EXPECT_EQ(three.x2, 0.0f);
    EXPECT_EQ(three.y1, 0.0f);
    EXPECT_EQ(three.y2, 0.0f);
    EXPECT_EQ(three.b0, s.b0);

    // Subnormal history is flushed at the end of a block.
    SFBiquadState d = s;
    d.x1 = 1e-39f;
    d.y1 = -1e-40f;
    d.y2 = 1e-30f;
    sf_biquad_process(&d, NULL, 0, 1);
    EXPECT_EQ(d.x1, 0.0f);
    EXPECT_EQ(d.y1, 0.0f);
    EXPECT_EQ(d.y2, 1e-30f);
}

// ---- Reverb ----------------------------------------------------------------------------

struct ReverbBlock {
    // Owns one reverb block: a header followed by all its delay lines, sized by fv_rm_size. A
    // refused rate makes the size 0, so rv stays null and free(nullptr) is harmless.
    FVReverb *rv = nullptr;
    explicit ReverbBlock(int32_t rate) {
        size_t n = fv_rm_size(rate);
        if (n) rv = (FVReverb *)malloc(n);
    }
    ~ReverbBlock() { free(rv); }
};

const int32_t kCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int32_t kAllpasses[4] = {556, 441, 341, 225};

// The block is 4 bytes x (188 header floats + every line's floats). At 44100 Hz the combs take
// 11024 + 11208 floats and the allpasses 1563 + 1655, 25450 in all.
TEST(Reverb, LayoutFollowsTheRate) {
    for (int32_t rate : {44100, 22050, 48000, 8000, 96000}) {
        int64_t floats = 0;
        for (int32_t t : kCombs) floats += int64_t(rate) * t / 44100 + int64_t(rate) * (t + 23) / 44100;
        for (int32_t t : kAllpasses) floats += int64_t(rate) * t / 44100 + int64_t(rate) * (t + 23) / 44100;
        EXPECT_EQ(fv_rm_size(rate), size_t(4 * (188 + floats))) << rate;
    }
    EXPECT_EQ(fv_rm_size(44100), size_t(4 * (188 + 25450)));

    ReverbBlock b(22050);
    ASSERT_EQ(fv_rm_init(b.rv, 22050, 2, 0.5f, 0.5f, 0.3f, 0.7f, 1.0f, 0.0f), 0);
    // 22050 * 1116 / 44100 = 558. Index 8 is the right side of the first comb: 1139 / 2 = 569.5,
    // stored as 569. Indices 0-7 are left and 8-15 right; the allpasses follow the same rule.
    EXPECT_EQ(b.rv->combs[0].length, 558);   // half of 1116
    EXPECT_EQ(b.rv->combs[8].length, 569);   // half of 1139, rounded down
    EXPECT_EQ(b.rv->allpasses[3].length, 112);
    EXPECT_EQ(b.rv->allpasses[7].length, 124);
    // The lines follow the header in the order comb L0, comb R0, comb L1, ...
    const float *line = (const float *)(b.rv + 1);
    EXPECT_EQ(b.rv->combs[0].buffer, line);
    EXPECT_EQ(b.rv->combs[8].buffer, line + 558);
    EXPECT_EQ(b.rv->combs[1].buffer, line + 558 + 569);
    EXPECT_EQ(b.rv->allpasses[0].feedback, 0.5f);
    EXPECT_EQ(b.rv->gain, 0.015f);
}

// Rates are capped: rate x tuning can no longer overflow and every delay line is at least
// one sample long, so a block is never mis-sized.
TEST(Reverb, RatesOutsideTheRangeAreRefused) {
    // Rates of 0 or less, or above FV_MAX_RATE, give size 0 and init -89. A bare header on the
    // stack is enough here because the rate is refused before any line is laid out.
    for (int32_t rate : {0, -1, FV_MAX_RATE + 1, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(fv_rm_size(rate), 0u) << rate;
        FVReverb header;
        EXPECT_EQ(fv_rm_init(&header, rate, 2, 0.5f, 0.5f, 0.3f, 0.7f, 1.0f, 0.0f), -89) << rate;
    }
    ReverbBlock top(FV_MAX_RATE);
    ASSERT_NE(top.rv, nullptr);
    EXPECT_EQ(fv_rm_init(top.rv, FV_MAX_RATE, 2, 0.5f, 0.5f, 0.3f, 0.7f, 1.0f, 0.0f), 0);
    // Comb 15 is the right side of the last comb, with tuning 1617 + 23 = 1640. The product is
    // taken in 64 bits because rate x 1640 can pass INT32_MAX.
    EXPECT_EQ(top.rv->combs[15].length, int32_t(int64_t(FV_MAX_RATE) * 1640 / 44100));

    ReverbBlock tiny(1);
    ASSERT_NE(tiny.rv, nullptr);
    // At rate 1 every formula length rounds down to 0 and is raised to 1, so there are 24
    // one-sample lines (16 combs, 8 allpasses).
    EXPECT_EQ(fv_rm_size(1), sizeof(FVReverb) + 4 * 24);
    ASSERT_EQ(fv_rm_init(tiny.rv, 1, 2, 0.5f, 0.5f, 0.3f, 0.7f, 1.0f, 0.0f), 0);
    for (const FVComb &c : tiny.rv->combs) EXPECT_EQ(c.length, 1);
    std::vector<float> frames(64, 0.5f);
    // Processes 32 stereo frames, so all 64 floats pass through one-sample lines.
    fv_rm_process(tiny.rv, frames.data(), 32, 2);
    for (float v : frames) EXPECT_TRUE(std::isfinite(v));

    ReverbBlock b(44100);
    // Zero channels is refused with -90.
    EXPECT_EQ(fv_rm_init(b.rv, 44100, 0, 0.5f, 0.5f, 0.3f, 0.7f, 1.0f, 0.0f), -90);
}

// Getters return the values as given, while the fields hold scaled ones. Room 0.5 becomes
// 0.5*0.28+0.7 = 0.84, and 0.9 later gives 0.952. Damping 0.25 becomes comb damp 0.25*0.4 = 0.1,
// with damp2 = 1 - 0.1. Wet 0.3 is scaled by 3 to 0.9. With width 0.8, wet1 = 0.9*(0.8/2+0.5) and
// wet2 = 0.9*(1-0.8)/2.
TEST(Reverb, SettersAndGetters) {
    ReverbBlock b(44100);
    ASSERT_EQ(fv_rm_init(b.rv, 44100, 2, 0.5f, 0.25f, 0.3f, 0.6f, 0.8f, 0.0f), 0);
    EXPECT_NEAR(fv_rm_getroomsize(b.rv), 0.5f, 1e-6);
    EXPECT_NEAR(fv_rm_getdamp(b.rv), 0.25f, 1e-6);
    EXPECT_NEAR(fv_rm_getwet(b.rv), 0.3f, 1e-6);
    EXPECT_NEAR(fv_rm_getdry(b.rv), 0.6f, 1e-6);
    EXPECT_EQ(fv_rm_getwidth(b.rv), 0.8f);
    EXPECT_EQ(fv_rm_getmode(b.rv), 0.0f);
    EXPECT_NEAR(b.rv->roomSize, 0.84f, 1e-6);
    EXPECT_NEAR(b.rv->wet1, 0.9f * 1.8f / 2, 1e-6);
    EXPECT_NEAR(b.rv->wet2, 0.9f * 0.2f / 2, 1e-6);
    EXPECT_NEAR(fv_c_getfeedback(&b.rv->combs[5]), 0.84f, 1e-6);
    EXPECT_NEAR(fv_c_getdamp(&b.rv->combs[5]), 0.1f, 1e-6);
    EXPECT_NEAR(b.rv->combs[5].damp2, 0.9f, 1e-6);
    // A mode of 0.5 or more freezes the reverb: the mode reads back as 1 and the combs get
    // feedback 1 and damp 0. The input gain becomes 0, so the tail neither decays nor takes new
    // input.
    fv_rm_setmode(b.rv, 0.7f);
    EXPECT_EQ(fv_rm_getmode(b.rv), 1.0f);
    EXPECT_EQ(fv_c_getfeedback(&b.rv->combs[0]), 1.0f);
    EXPECT_EQ(fv_c_getdamp(&b.rv->combs[0]), 0.0f);
    EXPECT_EQ(b.rv->gain, 0.0f);
    // While frozen the room size is stored but not pushed to the combs. Leaving freeze (mode 0.2
    // reads as 0) applies it, giving 0.952 and restoring the gain to 0.015.
    fv_rm_setroomsize(b.rv, 0.9f);
    EXPECT_NEAR(fv_rm_getroomsize(b.rv), 0.9f, 1e-6);
    EXPECT_EQ(fv_c_getfeedback(&b.rv->combs[0]), 1.0f) << "frozen";
    fv_rm_setmode(b.rv, 0.2f);
    EXPECT_NEAR(fv_c_getfeedback(&b.rv->combs[0]), 0.952f, 1e-6);
    EXPECT_NEAR(b.rv->gain, 0.015f, 1e-9);
}

// Sums the squares of x over [from, to), clipped to the vector's end, so the last window may be
// shorter.
double windowEnergy(const std::vector<float> &x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to && i < x.size(); ++i) e += double(x[i]) * x[i];
    return e;
}

// Dry 0 and wet 1/3 (scaled to 1) make the output pure reverb. The impulse of 1 on both channels
// shows the raw tail over 6 seconds.
TEST(Reverb, ImpulseResponseIsFiniteStableAndDecays) {
    const int32_t rate = 44100, frames = rate * 6;
    ReverbBlock b(rate);
    ASSERT_EQ(fv_rm_init(b.rv, rate, 2, 0.7f, 0.5f, 1.0f / 3, 0.0f, 1.0f, 0.0f), 0);
    std::vector<float> x(size_t(frames) * 2, 0.0f);
    x[0] = x[1] = 1.0f;
    fv_rm_process(b.rv, x.data(), frames / 2, 2);
    // The second call starts at float offset frames, which is frame frames/2, so the two blocks
    // cover the buffer exactly.
    fv_rm_process(b.rv, x.data() + frames, frames - frames / 2, 2);  // in two blocks

    double peak = 0;
    for (float v : x) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, double(std::fabs(v)));
    }
    EXPECT_GT(peak, 1e-3);
    EXPECT_LT(peak, 1.0);
    // Nothing comes out before the shortest comb delay.
    for (int i = 0; i < 2 * 1116; ++i) ASSERT_EQ(x[i], 0.0f) << i;
    EXPECT_NE(x[2 * 1116], 0.0f);

    // Energy per half second falls from window to window.
    const size_t w = size_t(rate);  // half a second of stereo frames
    std::vector<double> e;
    for (size_t from = 0; from < x.size(); from += w) e.push_back(windowEnergy(x, from, from + w));
    for (size_t i = 2; i < e.size(); ++i) EXPECT_LT(e[i], e[i - 1]) << "window " << i;
    EXPECT_LT(e.back(), e[0] * 1e-6);
    // Left and right differ (the two sides have their own tunings).
    EXPECT_NE(x[2 * 5000], x[2 * 5000 + 1]);
}

// fed and quiet get the same burst and settings, so their states match exactly before freezing.
// The burst values (i*7919)%200/100 - 1 lie in [-1, 0.99].
TEST(Reverb, FreezeKeepsCyclingAndIgnoresInput) {
    const int32_t rate = 22050, frames = 22050;
    ReverbBlock fed(rate), quiet(rate);
    for (FVReverb *rv : {fed.rv, quiet.rv}) {
        ASSERT_EQ(fv_rm_init(rv, rate, 2, 0.5f, 0.5f, 1.0f / 3, 0.0f, 1.0f, 0.0f), 0);
        std::vector<float> burst(2000, 0.0f);
        for (size_t i = 0; i < burst.size(); ++i) burst[i] = float((i * 7919) % 200) / 100.0f - 1.0f;
        fv_rm_process(rv, burst.data(), 1000, 2);
        fv_rm_setmode(rv, 1.0f);
        fv_rm_mute(rv);  // does nothing while frozen
    }
    std::vector<float> a(size_t(frames) * 2), silent(size_t(frames) * 2, 0.0f);
    for (size_t i = 0; i < a.size(); ++i) a[i] = (i % 3) ? 0.5f : -0.5f;
    fv_rm_process(fed.rv, a.data(), frames, 2);
    fv_rm_process(quiet.rv, silent.data(), frames, 2);
    // Dry is 0 and the frozen combs ignore input, so the two outputs must match bit for bit even
    // though one run is fed.
    EXPECT_EQ(a, silent) << "a frozen reverb ignores its input";
    double first = windowEnergy(silent, 0, 8000), last = windowEnergy(silent, a.size() - 8000, a.size());
    EXPECT_GT(first, 0.0);
    // The last 8000 floats keep more than 30% of the energy of the first 8000.
    EXPECT_GT(last, first * 0.3) << "and does not decay";

    // A reverb initialised frozen starts silent (its lines are cleared) and stays so.
    ReverbBlock frozen(rate);
    // Mode 1 at init freezes the reverb with empty lines, so the wet path stays silent. The output
    // is only the dry path: input 0.25 times dry 0.5 x 2.
    ASSERT_EQ(fv_rm_init(frozen.rv, rate, 2, 0.5f, 0.5f, 1.0f / 3, 0.5f, 1.0f, 1.0f), 0);
    std::vector<float> in(2000, 0.25f);
    fv_rm_process(frozen.rv, in.data(), 1000, 2);
    for (float v : in) EXPECT_EQ(v, 0.25f * 1.0f);  // dry 0.5 stored as 1.0
}

TEST(Reverb, MuteChannelsAndStride) {
    ReverbBlock b(44100);
    ASSERT_EQ(fv_rm_init(b.rv, 44100, 1, 0.5f, 0.5f, 1.0f / 3, 0.0f, 1.0f, 0.0f), 0);
    // One channel doubles the input gain to 0.03.
    EXPECT_NEAR(b.rv->gain, 0.03f, 1e-9);
    // A mono reverb over every other float of an interleaved buffer.
    std::vector<float> x(2 * 4000, 9.0f);
    for (int i = 0; i < 4000; ++i) x[2 * i] = i == 0 ? 1.0f : 0.0f;
    // Stride 2 with one channel: the reverb reads and writes only the even floats, and the 9.0
    // sentinels in the odd ones must survive. 4000 samples exceeds the 1116-sample shortest comb,
    // so some tail arrives.
    fv_rm_process(b.rv, x.data(), 4000, 2);
    double e = 0;
    for (int i = 0; i < 4000; ++i) {
        EXPECT_EQ(x[2 * i + 1], 9.0f);
        e += x[2 * i] * x[2 * i];
    }
    EXPECT_GT(e, 0.0);
    // After a mute the tail is gone.
    fv_rm_mute(b.rv);
    std::vector<float> y(4000, 0.0f);
    fv_rm_process(b.rv, y.data(), 4000, 1);
    for (float v : y) EXPECT_EQ(v, 0.0f);
}

}  // namespace
