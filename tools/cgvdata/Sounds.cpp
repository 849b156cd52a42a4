// The sound synthesiser: every effect of the catalogue from a recipe of its own, built from
// envelopes, filtered noise, FM operators and modal (struck-object) models, into 16-bit
// mono WAV files at 22050 Hz. Then every sound is finished the same way: DC removed, ends
// faded (loops instead cross-faded into themselves so they repeat without a click),
// levelled to the loudness of its category and kept at or below -1 dBFS.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"

namespace {

const double PI = 3.14159265358979323846;
const int RATE = 22050;

// A second-order filter (the usual cookbook forms), run sample by sample.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    static Biquad make(const char *kind, double f, double q) {
        f = std::clamp(f, 10.0, RATE * 0.45);
        double w = 2 * PI * f / RATE, c = std::cos(w), al = std::sin(w) / (2 * q);
        double B0, B1, B2, A0 = 1 + al, A1 = -2 * c, A2 = 1 - al;
        std::string k = kind;
        if (k == "lp") {
            B0 = (1 - c) / 2;
            B1 = 1 - c;
            B2 = (1 - c) / 2;
        } else if (k == "hp") {
            B0 = (1 + c) / 2;
            B1 = -(1 + c);
            B2 = (1 + c) / 2;
        } else {  // band pass, 0 dB at the centre
            B0 = al;
            B1 = 0;
            B2 = -al;
        }
        Biquad b;
        b.b0 = B0 / A0;
        b.b1 = B1 / A0;
        b.b2 = B2 / A0;
        b.a1 = A1 / A0;
        b.a2 = A2 / A0;
        return b;
    }
    double run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct Partial {
    double ratio, amp, decay;  // frequency multiple, amplitude, decay rate (1/s)
};

struct Synth {
    std::vector<double> s;
    GenRandom rnd;
    explicit Synth(uint64_t seed) : rnd(seed) {}
    void ensure(size_t n) {
        if (s.size() < n) s.resize(n, 0.0);
    }
    size_t at(double t) const { return size_t(std::max(0.0, t) * RATE); }

    // A struck object: decaying partials (a bell, a rail, a wooden block), with a short
    // attack so the strike does not click.
    void modal(double t0, double f0, double amp, std::initializer_list<Partial> partials, double attack = 0.001,
               double length = 0) {
        double longest = 0;
        for (const Partial &p : partials) longest = std::max(longest, 7.0 / p.decay);
        if (length <= 0) length = longest;
        size_t a = at(t0), n = at(length);
        ensure(a + n);
        for (const Partial &p : partials) {
            double ph = rnd.range(0, 2 * PI), w = 2 * PI * f0 * p.ratio / RATE;
            if (f0 * p.ratio >= RATE * 0.45) continue;
            for (size_t i = 0; i < n; i++) {
                double t = double(i) / RATE;
                s[a + i] += amp * p.amp * std::min(1.0, t / attack) * std::exp(-t * p.decay) * std::sin(ph + w * i);
            }
        }
    }
    // An FM voice: carrier fc, modulator fc * ratio with an index that decays faster than the
    // tone (bright strike, mellow tail); attack and decay shape the amplitude.
    void fm(double t0, double length, double fc, double ratio, double index, double amp, double attack, double decay,
            double indexDecay, double release = 0.02) {
        size_t a = at(t0), n = at(length);
        ensure(a + n);
        double pc = 0, pm = 0;
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / RATE;
            double e = std::min(1.0, t / attack) * std::exp(-t * decay) * std::min(1.0, (length - t) / release);
            double I = index * std::exp(-t * indexDecay);
            pm += 2 * PI * fc * ratio / RATE;
            pc += 2 * PI * fc / RATE;
            s[a + i] += amp * e * std::sin(pc + I * std::sin(pm));
        }
    }
    // A tone gliding from f0 to f1 (exponentially); shape 0 sine, 1 softened square, 2 saw.
    void glide(double t0, double length, double f0, double f1, double amp, int shape, double attack, double release,
               double vibrato = 0, double vibratoHz = 0) {
        size_t a = at(t0), n = at(length);
        ensure(a + n);
        double ph = 0;
        for (size_t i = 0; i < n; i++) {
            double u = double(i) / n, t = double(i) / RATE;
            double f = f0 * std::pow(f1 / f0, u) * (1 + vibrato * std::sin(2 * PI * vibratoHz * t));
            ph += 2 * PI * f / RATE;
            double v;
            if (shape == 0) v = std::sin(ph);
            else if (shape == 1) v = std::tanh(3 * std::sin(ph)) * 0.8;
            else v = std::sin(ph) + std::sin(2 * ph) / 2 + std::sin(3 * ph) / 3 + std::sin(4 * ph) / 4;
            double e = std::min(1.0, t / attack) * std::min(1.0, (length - t) / release);
            s[a + i] += amp * e * v;
        }
    }
    // Noise through a band pass (or low pass when hi <= 0) with an attack and a decay
    // (decay 0: steady), optionally with its centre gliding to `to`.
    void noise(double t0, double length, double amp, double centre, double q, double attack, double decay,
               double to = 0, const char *kind = "bp") {
        size_t a = at(t0), n = at(length);
        ensure(a + n);
        Biquad f = Biquad::make(kind, centre, q);
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / RATE;
            if (to > 0 && i % 32 == 0) {
                Biquad g = Biquad::make(kind, centre * std::pow(to / centre, double(i) / n), q);
                f.b0 = g.b0, f.b1 = g.b1, f.b2 = g.b2, f.a1 = g.a1, f.a2 = g.a2;
            }
            double e = std::min(1.0, t / attack) * (decay > 0 ? std::exp(-t * decay) : 1.0) *
                       std::min(1.0, (length - t) / 0.01);
            s[a + i] += amp * e * f.run(rnd.range(-1, 1));
        }
    }
    // Short clicks scattered over a stretch: crackle, debris, rain drops.
    void grains(double t0, double length, int count, double amp, double centre, double q, double grainDecay) {
        for (int k = 0; k < count; k++) {
            double t = t0 + rnd.range(0, length);
            noise(t, std::min(0.2, 8 / grainDecay), amp * rnd.range(0.4, 1.0), centre * rnd.range(0.7, 1.4), q, 0.0005,
                  grainDecay);
        }
    }
    // Multiplies by a slow wave that repeats exactly `cycles` times over `length` seconds.
    void swell(double length, double depth, int cycles, double phase = 0) {
        for (size_t i = 0; i < s.size(); i++) {
            double t = double(i) / RATE;
            s[i] *= 1 - depth * 0.5 * (1 + std::sin(2 * PI * cycles * t / length + phase));
        }
    }
    // Repeats seamlessly after `length` seconds: the tail past it is cross-faded into the start.
    void makeLoop(double length, double fade) {
        size_t L = at(length), F = at(fade);
        ensure(L + F);
        for (size_t i = 0; i < F; i++) {
            double u = double(i) / F;
            double g = std::sin(u * PI / 2), h = std::cos(u * PI / 2);  // equal power
            s[i] = s[i] * g + s[L + i] * h;
        }
        s.resize(L);
    }
};

double noteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// A mallet note: the chime of the event notices (FM with a bright strike).
void mallet(Synth &x, double t, int note, double amp, double length = 0.9) {
    x.fm(t, length, noteHz(note), 3.5, 2.2, amp, 0.003, 4.0, 12.0, 0.05);
    x.fm(t, length, noteHz(note) * 2, 1.0, 0.5, amp * 0.25, 0.002, 7.0, 10.0, 0.05);
}

// A brass note for the fanfares: FM with the index rising with the attack.
void brass(Synth &x, double t, double length, int note, double amp) {
    size_t a = x.at(t), n = x.at(length);
    x.ensure(a + n);
    double f = noteHz(note), pc = 0, pm = 0;
    for (size_t i = 0; i < n; i++) {
        double u = double(i) / RATE;
        double e = std::min(1.0, u / 0.04) * (0.75 + 0.25 * std::exp(-u * 6)) * std::min(1.0, (length - u) / 0.08);
        double I = 1.2 + 2.3 * e;
        pm += 2 * PI * f / RATE;
        pc += 2 * PI * f / RATE;
        x.s[a + i] += amp * e * std::sin(pc + I * std::sin(pm)) * (1 + 0.004 * std::sin(2 * PI * 5.5 * u));
    }
}

// A metal strike: rail, spike or plate.
void clank(Synth &x, double t, double f0, double amp) {
    x.modal(t, f0, amp,
            {{1, 1, 9}, {2.76, 0.7, 12}, {5.40, 0.45, 16}, {8.93, 0.3, 22}, {13.3, 0.2, 30}, {1.51, 0.3, 14}});
    x.noise(t, 0.05, amp * 0.8, 3500, 0.8, 0.0005, 80);
}

// A heavy, dull impact: a body falling or being set down.
void thud(Synth &x, double t, double amp) {
    x.glide(t, 0.35, 120, 45, amp, 0, 0.002, 0.2);
    x.noise(t, 0.25, amp * 0.9, 300, 0.7, 0.001, 18, 0, "lp");
    x.modal(t, 210, amp * 0.35, {{1, 1, 25}, {2.3, 0.5, 35}});
}

// Something breaking apart: a burst, a rumble and falling debris.
void crash(Synth &x, double t, double amp, double length) {
    x.noise(t, length, amp, 900, 0.6, 0.002, 5.5, 250);
    x.noise(t, length, amp * 0.9, 160, 0.7, 0.005, 3.5, 0, "lp");
    x.grains(t + 0.05, length * 0.8, 26, amp * 0.55, 2400, 3, 45);
    x.modal(t + 0.02, 95, amp * 0.3, {{1, 1, 7}, {2.7, 0.6, 10}, {4.1, 0.4, 14}});
}

// The per-name recipes. Each returns after writing into x; a loop's length is set by
// `loopLength` (seconds, 0 for one-shot sounds).
using Recipe = std::function<void(Synth &x, double &loopLength)>;

const std::map<std::string, Recipe> &recipes() {
    static const std::map<std::string, Recipe> table = [] {
        std::map<std::string, Recipe> r;
        // ---- interface
        r["click"] = [](Synth &x, double &) {
            x.noise(0, 0.03, 0.8, 4200, 1.5, 0.0003, 260);
            x.modal(0, 2300, 0.35, {{1, 1, 160}, {2.1, 0.4, 220}});
        };
        r["click2"] = [](Synth &x, double &) {
            x.noise(0, 0.03, 0.8, 2600, 1.5, 0.0003, 240);
            x.modal(0, 1500, 0.35, {{1, 1, 140}, {2.4, 0.4, 200}});
        };
        r["pick"] = [](Synth &x, double &) {  // a wooden tick
            x.modal(0, 1150, 0.7, {{1, 1, 90}, {2.9, 0.35, 140}, {4.6, 0.2, 180}}, 0.0005);
            x.noise(0, 0.02, 0.4, 3000, 1, 0.0003, 300);
        };
        r["pop"] = [](Synth &x, double &) {  // a bubble
            x.glide(0, 0.08, 380, 1400, 0.8, 0, 0.001, 0.04);
            x.noise(0, 0.015, 0.3, 2500, 1, 0.0003, 300);
        };
        r["bleep"] = [](Synth &x, double &) { x.fm(0, 0.14, noteHz(12), 1, 0.8, 0.6, 0.004, 12, 20, 0.03); };
        r["bleep2"] = [](Synth &x, double &) {
            x.fm(0, 0.09, noteHz(7), 1, 0.8, 0.55, 0.004, 10, 20, 0.02);
            x.fm(0.08, 0.12, noteHz(14), 1, 0.8, 0.55, 0.004, 12, 20, 0.03);
        };
        r["err_user"] = [](Synth &x, double &) {  // two low, rough honks
            for (int k = 0; k < 2; k++) {
                x.glide(k * 0.13, 0.1, 185, 175, 0.35, 1, 0.004, 0.02);
                x.glide(k * 0.13, 0.1, 196, 190, 0.3, 1, 0.004, 0.02);
            }
        };
        // ---- notices and bells
        r["bell"] = [](Synth &x, double &) {
            x.modal(0, 523, 0.5,
                    {{0.5, 0.6, 0.9}, {1, 1, 1.4}, {1.19, 0.55, 1.8}, {1.5, 0.45, 2.2}, {2.0, 0.4, 2.5}, {2.51, 0.3, 3.2},
                     {2.66, 0.25, 3.6}, {3.01, 0.2, 4.5}, {4.1, 0.12, 6}},
                    0.001, 2.6);
            x.noise(0, 0.03, 0.3, 5000, 1, 0.0005, 120);
        };
        r["ev_achievement"] = [](Synth &x, double &) {  // a sparkling rising triad
            int notes[4] = {12, 16, 19, 24};
            for (int k = 0; k < 4; k++) mallet(x, 0.09 * k, notes[k], 0.35, 1.0);
            for (int k = 0; k < 6; k++) x.fm(0.4 + 0.05 * k, 0.3, noteHz(31 + (k % 3) * 4), 1, 0.3, 0.08, 0.002, 12, 5);
        };
        r["ev_angry"] = [](Synth &x, double &) {  // a grumbling low double honk
            for (int k = 0; k < 2; k++) {
                x.glide(k * 0.2, 0.18, 140, 120, 0.35, 2, 0.01, 0.04, 0.02, 18);
                x.glide(k * 0.2, 0.18, 148, 127, 0.25, 2, 0.01, 0.04, 0.02, 21);
            }
        };
        r["ev_attn"] = [](Synth &x, double &) {  // ding-dong
            mallet(x, 0, 7, 0.45, 0.8);
            mallet(x, 0.22, 3, 0.45, 1.0);
        };
        r["ev_bad"] = [](Synth &x, double &) {  // a falling minor third
            mallet(x, 0, 3, 0.45);
            mallet(x, 0.18, 0, 0.45, 1.0);
        };
        r["ev_catastrophic"] = [](Synth &x, double &) {  // low dissonant strike over a rumble
            mallet(x, 0, -12, 0.4, 1.6);
            mallet(x, 0, -6, 0.3, 1.6);
            mallet(x, 0.25, -13, 0.35, 1.6);
            x.noise(0, 1.6, 0.5, 90, 0.7, 0.05, 1.8, 0, "lp");
        };
        r["ev_disconnect"] = [](Synth &x, double &) {  // an electronic blip falling away
            x.glide(0, 0.12, 1200, 700, 0.4, 1, 0.003, 0.02);
            x.glide(0.15, 0.25, 700, 220, 0.4, 1, 0.003, 0.08);
        };
        r["ev_fail"] = [](Synth &x, double &) {  // a sagging brass phrase
            brass(x, 0, 0.25, -5, 0.3);
            brass(x, 0.27, 0.25, -6, 0.3);
            x.glide(0.55, 0.8, noteHz(-7), noteHz(-9), 0.3, 2, 0.03, 0.2, 0.01, 5);
        };
        r["ev_gameover"] = [](Synth &x, double &) {  // a slow descending minor arpeggio
            int notes[4] = {7, 3, 0, -5};
            for (int k = 0; k < 4; k++) mallet(x, 0.3 * k, notes[k], 0.42, k == 3 ? 1.8 : 1.0);
        };
        r["ev_good"] = [](Synth &x, double &) {  // a rising major third and fifth
            mallet(x, 0, 7, 0.4);
            mallet(x, 0.11, 11, 0.4);
            mallet(x, 0.22, 14, 0.4, 1.0);
        };
        r["ev_minor"] = [](Synth &x, double &) { mallet(x, 0, 12, 0.45, 0.7); };
        r["ev_neutral"] = [](Synth &x, double &) {
            mallet(x, 0, 5, 0.4, 0.7);
            mallet(x, 0.14, 5, 0.3, 0.8);
        };
        r["ev_news"] = [](Synth &x, double &) {  // a short telegraph flourish, then a chime
            for (int k = 0; k < 5; k++) x.fm(k * 0.06, 0.045, noteHz(19), 1, 0.5, 0.25, 0.002, 10, 5, 0.01);
            mallet(x, 0.34, 14, 0.4, 0.9);
        };
        r["ev_reminder"] = [](Synth &x, double &) {  // a soft double tap
            mallet(x, 0, 10, 0.35, 0.5);
            mallet(x, 0.16, 10, 0.35, 0.7);
        };
        r["ev_stuck"] = [](Synth &x, double &) {  // two dull wooden knocks
            for (int k = 0; k < 2; k++)
                x.modal(k * 0.2, 220, 0.6, {{1, 1, 18}, {2.6, 0.5, 30}, {4.1, 0.25, 40}}, 0.001, 0.4);
        };
        r["ev_victory"] = [](Synth &x, double &) {  // a bright arpeggio to the octave
            int notes[5] = {3, 7, 10, 15, 19};
            for (int k = 0; k < 5; k++) mallet(x, 0.1 * k, notes[k], 0.35, k == 4 ? 1.5 : 0.9);
        };
        r["ev_wakeup"] = [](Synth &x, double &) {  // an alarm clock's rattle
            for (int k = 0; k < 14; k++) x.modal(k * 0.045, 2100, 0.35, {{1, 1, 40}, {2.7, 0.6, 55}}, 0.0005, 0.08);
            mallet(x, 0.7, 17, 0.3, 0.8);
        };
        r["success"] = [](Synth &x, double &) {
            mallet(x, 0, 12, 0.4, 0.6);
            mallet(x, 0.1, 19, 0.45, 1.0);
        };
        // ---- fanfares
        r["smallestFanfare"] = [](Synth &x, double &) {
            brass(x, 0, 0.14, 0, 0.3);
            brass(x, 0.15, 0.14, 4, 0.3);
            brass(x, 0.3, 0.7, 7, 0.32);
        };
        r["victory1"] = [](Synth &x, double &) {
            int notes[7] = {0, 4, 7, 12, 7, 12, 16};
            double len[7] = {0.15, 0.15, 0.15, 0.4, 0.15, 0.15, 1.2};
            double t = 0;
            for (int k = 0; k < 7; k++) {
                brass(x, t, len[k], notes[k], 0.28);
                brass(x, t, len[k], notes[k] - 12, 0.12);
                t += len[k] + 0.02;
            }
        };
        r["gameover1"] = [](Synth &x, double &) {
            int notes[4] = {0, -2, -4, -9};
            double len[4] = {0.35, 0.35, 0.35, 1.4};
            double t = 0;
            for (int k = 0; k < 4; k++) {
                brass(x, t, len[k], notes[k] - 5, 0.28);
                t += len[k] + 0.04;
            }
        };
        // ---- building and track work
        r["clank"] = [](Synth &x, double &) { clank(x, 0, 420, 0.5); };
        r["clank2"] = [](Synth &x, double &) {
            clank(x, 0, 330, 0.45);
            clank(x, 0.11, 470, 0.3);
        };
        r["railBuild"] = [](Synth &x, double &) {  // two hammer blows on a spike
            clank(x, 0, 620, 0.45);
            clank(x, 0.24, 650, 0.5);
            thud(x, 0.24, 0.25);
        };
        r["railConvert"] = [](Synth &x, double &) {  // a clank and an electric zap
            clank(x, 0, 520, 0.45);
            x.glide(0.12, 0.35, 300, 1800, 0.2, 1, 0.01, 0.08, 0.03, 50);
            x.noise(0.12, 0.35, 0.25, 3500, 2, 0.01, 5);
        };
        r["railRemove"] = [](Synth &x, double &) {  // a pried rail and rattling iron
            x.noise(0, 0.25, 0.35, 1800, 6, 0.02, 4, 1300);
            clank(x, 0.2, 380, 0.35);
            clank(x, 0.32, 290, 0.3);
            x.grains(0.25, 0.4, 10, 0.3, 3200, 4, 60);
        };
        r["structureBuild0"] = [](Synth &x, double &) {
            thud(x, 0, 0.55);
            x.modal(0.18, 900, 0.25, {{1, 1, 60}, {2.3, 0.5, 80}}, 0.0005, 0.1);
            x.modal(0.32, 950, 0.25, {{1, 1, 60}, {2.3, 0.5, 80}}, 0.0005, 0.1);
        };
        r["structureBuild1"] = [](Synth &x, double &) {
            thud(x, 0, 0.45);
            thud(x, 0.2, 0.4);
            x.grains(0.05, 0.3, 8, 0.2, 1800, 3, 70);
        };
        r["structureConvert"] = [](Synth &x, double &) {  // a ratchet winding up
            for (int k = 0; k < 10; k++)
                x.modal(k * 0.055, 1400 + k * 40, 0.3, {{1, 1, 70}, {2.2, 0.5, 90}}, 0.0005, 0.06);
            x.glide(0, 0.6, 120, 240, 0.15, 2, 0.02, 0.1);
        };
        r["structureRemove0"] = [](Synth &x, double &) { crash(x, 0, 0.55, 1.0); };
        r["structureRemove1"] = [](Synth &x, double &) {
            crash(x, 0, 0.5, 0.8);
            crash(x, 0.25, 0.35, 0.8);
        };
        r["destroy"] = [](Synth &x, double &) {  // a blast and falling rubble
            x.noise(0, 1.4, 0.9, 120, 0.7, 0.003, 2.8, 0, "lp");
            x.noise(0, 0.4, 0.6, 1200, 0.5, 0.001, 9);
            x.grains(0.15, 1.0, 40, 0.35, 2000, 3, 40);
        };
        r["woodCut"] = [](Synth &x, double &) {  // an axe into a trunk
            x.modal(0, 180, 0.55, {{1, 1, 20}, {2.4, 0.6, 30}, {3.9, 0.3, 45}}, 0.0008, 0.5);
            x.noise(0, 0.08, 0.6, 2200, 1.2, 0.0005, 50);
            x.modal(0.03, 640, 0.2, {{1, 1, 40}, {1.7, 0.5, 60}}, 0.001, 0.2);
        };
        r["terraform"] = [](Synth &x, double &) {  // earth shifting, gravel sliding
            x.noise(0, 0.9, 0.6, 140, 0.7, 0.05, 2.5, 0, "lp");
            x.noise(0, 0.9, 0.35, 1500, 0.8, 0.05, 3, 700);
            x.grains(0.05, 0.7, 30, 0.25, 2600, 3, 90);
        };
        // ---- vehicles
        r["brakes"] = [](Synth &x, double &) {  // steel squealing on steel
            x.glide(0, 1.3, 2450, 2150, 0.25, 0, 0.08, 0.3, 0.012, 7);
            x.glide(0, 1.3, 3650, 3300, 0.12, 0, 0.1, 0.3, 0.01, 9);
            x.noise(0, 1.3, 0.35, 3000, 3, 0.05, 1.6);
            x.noise(0, 1.3, 0.25, 300, 0.7, 0.05, 1.5, 0, "lp");
        };
        r["diesel"] = [](Synth &x, double &loop) {  // a slow two-stroke idle, 2 s of whole cycles
            loop = 2.0;
            double firing = 14;  // firings per second: 28 over two seconds
            size_t n = x.at(loop + 0.3);
            x.ensure(n);
            Biquad lp = Biquad::make("lp", 220, 0.9), ex = Biquad::make("bp", 700, 1.2);
            for (size_t i = 0; i < n; i++) {
                double t = double(i) / RATE, ph = std::fmod(t * firing, 1.0);
                double pulse = std::exp(-ph * 14) * (1 + 0.15 * std::sin(2 * PI * t * 3.5));
                double body = lp.run(pulse * 2 - 0.2);
                double exhaust = ex.run(x.rnd.range(-1, 1)) * std::exp(-ph * 8);
                x.s[i] += 0.8 * body + 0.25 * exhaust + 0.08 * std::sin(2 * PI * 42 * t);
            }
        };
        r["dieselStart"] = [](Synth &x, double &) {  // starter, coughs, then the engine catches
            x.glide(0, 0.6, 180, 260, 0.15, 1, 0.02, 0.05);
            double t = 0.55, gap = 0.16;
            for (int k = 0; k < 12; k++) {
                thud(x, t, 0.18 + 0.02 * k);
                x.noise(t, 0.06, 0.2, 700, 1, 0.001, 40);
                t += gap;
                gap = std::max(0.07, gap * 0.86);
            }
        };
        r["dieselStop"] = [](Synth &x, double &) {  // the idle slowing to a last shudder
            double t = 0, gap = 0.07;
            for (int k = 0; k < 12; k++) {
                thud(x, t, 0.35 - 0.02 * k);
                x.noise(t, 0.06, 0.2, 700, 1, 0.001, 40);
                t += gap;
                gap *= 1.15;
            }
            x.noise(t, 0.3, 0.2, 400, 1, 0.01, 10);
        };
        r["electric3kw"] = [](Synth &x, double &loop) {  // transformer hum and motor whine
            loop = 2.0;
            double len = loop + 0.3;
            x.modal(0, 50, 0.35, {{1, 1, 0.001}, {2, 0.8, 0.001}, {3, 0.3, 0.001}, {4, 0.15, 0.001}}, 0.01, len);
            x.glide(0, len, 760, 760, 0.08, 0, 0.01, 0.01, 0.002, 4);
            x.glide(0, len, 1140, 1140, 0.04, 0, 0.01, 0.01);
            x.noise(0, len, 0.06, 2500, 1, 0.01, 0);
        };
        r["electricStart"] = [](Synth &x, double &) {  // the motor whine spinning up
            x.glide(0, 1.4, 140, 760, 0.3, 0, 0.05, 0.25);
            x.glide(0, 1.4, 210, 1140, 0.12, 0, 0.05, 0.25);
            x.modal(0, 50, 0.2, {{1, 1, 1.5}, {2, 0.8, 1.5}, {3, 0.3, 1.5}}, 0.05, 1.4);
            x.modal(0, 1500, 0.15, {{1, 1, 50}, {2.7, 0.4, 70}}, 0.0005, 0.2);
        };
        r["rails"] = [](Synth &x, double &loop) {  // wheels over rail joints: clickety-clack
            loop = 2.0;
            x.noise(0, loop + 0.3, 0.25, 220, 0.7, 0.05, 0, 0, "lp");
            x.noise(0, loop + 0.3, 0.06, 1800, 0.8, 0.05, 0);
            for (int k = 0; k < 3; k++) {
                double t = k * loop / 2;  // two joints per loop, two axles each
                for (double d : {0.0, 0.12}) {
                    clank(x, t + d, 260, 0.22);
                    thud(x, t + d, 0.2);
                }
            }
        };
        // ---- industry and nature (loops)
        r["arcFurnace"] = [](Synth &x, double &loop) {  // roaring arcs over a heavy buzz
            loop = 4.0;
            double len = loop + 0.3;
            x.modal(0, 100, 0.3, {{1, 1, 0.001}, {2, 0.6, 0.001}, {3, 0.5, 0.001}, {5, 0.3, 0.001}}, 0.01, len);
            x.noise(0, len, 0.5, 400, 0.6, 0.05, 0, 0, "lp");
            x.grains(0, loop, 70, 0.45, 3000, 1.5, 35);
            x.swell(loop, 0.4, 3);
        };
        r["birds"] = [](Synth &x, double &loop) {  // songbirds: chirps and trills
            loop = 4.0;
            x.noise(0, loop + 0.3, 0.03, 3000, 0.5, 0.05, 0);
            for (int k = 0; k < 9; k++) {
                double t = x.rnd.range(0, loop - 0.3), f = x.rnd.range(2600, 4300);
                int syllables = 2 + x.rnd.below(4);
                bool trill = x.rnd.below(3) == 0;
                for (int j = 0; j < syllables; j++) {
                    double st = t + j * (trill ? 0.045 : 0.11);
                    double f1 = trill ? f * 1.15 : f * x.rnd.range(0.7, 1.4);
                    x.glide(st, trill ? 0.035 : 0.08, f, f1, 0.3, 0, 0.005, 0.02, 0.04, 30);
                }
            }
        };
        r["burn"] = [](Synth &x, double &loop) {  // a fire: roar and crackle
            loop = 4.0;
            x.noise(0, loop + 0.3, 0.6, 300, 0.6, 0.05, 0, 0, "lp");
            x.noise(0, loop + 0.3, 0.15, 1200, 0.6, 0.05, 0);
            x.grains(0, loop, 55, 0.6, 2600, 2, 90);
            x.swell(loop, 0.3, 2);
        };
        r["lava"] = [](Synth &x, double &loop) {  // thick bubbling over a low rumble
            loop = 4.0;
            x.noise(0, loop + 0.3, 0.6, 90, 0.7, 0.05, 0, 0, "lp");
            for (int k = 0; k < 14; k++) {
                double t = x.rnd.range(0, loop - 0.2), f = x.rnd.range(70, 160);
                x.glide(t, 0.12, f, f * 2.2, 0.35, 0, 0.01, 0.05);
                x.noise(t + 0.1, 0.05, 0.2, 900, 1, 0.001, 60);
            }
        };
        r["rain"] = [](Synth &x, double &loop) {  // steady rain: hiss and drops
            loop = 4.0;
            x.noise(0, loop + 0.3, 0.35, 6000, 0.5, 0.05, 0, 0, "hp");
            x.noise(0, loop + 0.3, 0.2, 1500, 0.6, 0.05, 0);
            x.grains(0, loop + 0.3, 260, 0.25, 4500, 2.5, 160);
        };
        r["sawmill"] = [](Synth &x, double &loop) {  // a circular saw biting into logs
            loop = 4.0;
            double len = loop + 0.3;
            x.fm(0, len, 1480, 0.5, 0.8, 0.18, 0.05, 0, 0, 0.01);
            x.fm(0, len, 740, 1.0, 0.4, 0.12, 0.05, 0, 0, 0.01);
            for (int k = 0; k < 2; k++) {
                double t = 0.3 + k * 2.0;
                x.noise(t, 1.3, 0.5, 2600, 1.8, 0.2, 0.3);
                x.glide(t, 1.3, 1480, 1200, 0.2, 2, 0.2, 0.3);
            }
        };
        r["wind"] = [](Synth &x, double &loop) {  // gusts rising and falling
            loop = 4.0;
            size_t n = x.at(loop + 0.3);
            x.ensure(n);
            Biquad f = Biquad::make("bp", 500, 1.5);
            for (size_t i = 0; i < n; i++) {
                double t = double(i) / RATE;
                if (i % 32 == 0) {
                    double c = 500 + 250 * std::sin(2 * PI * t / loop) + 120 * std::sin(2 * PI * 3 * t / loop + 1);
                    Biquad g = Biquad::make("bp", c, 2.5);
                    f.b0 = g.b0, f.b1 = g.b1, f.b2 = g.b2, f.a1 = g.a1, f.a2 = g.a2;
                }
                double gust = 0.55 + 0.45 * std::sin(2 * PI * 2 * t / loop + 0.5);
                x.s[i] += gust * f.run(x.rnd.range(-1, 1));
            }
        };
        return r;
    }();
    return table;
}

// The loudness of a category, as the loudest 50 ms stretch (RMS, dBFS): interface sounds
// quiet, notices and alarms loudest, ambient loops below the action sounds.
double categoryLoudness(const std::string &name, bool loop) {
    static const char *const ui[] = {"click", "click2", "pick", "pop", "bleep", "bleep2", "err_user"};
    for (const char *u : ui)
        if (name == u) return -22;
    if (name.compare(0, 3, "ev_") == 0 || name == "bell" || name == "success" || name == "smallestFanfare" ||
        name == "victory1" || name == "gameover1")
        return -15;
    if (loop) return -19;
    return -16;
}

void finish(std::vector<double> &s, const std::string &name, double loopLength, double fade) {
    // DC blocking: a first-order high pass at about 15 Hz. A loop is filtered twice over so
    // the result repeats exactly; a one-shot sound once.
    double R = 1 - 2 * PI * 15 / RATE;
    auto block = [&](int passes) {
        double x1 = 0, y1 = 0;
        for (int p = 0; p < passes; p++)
            for (double &v : s) {
                double y = v - x1 + R * y1;
                x1 = v;
                y1 = y;
                if (p == passes - 1) v = y;
            }
    };
    if (loopLength > 0) {
        // Whatever mean is left is removed outright; it cannot make a step in a loop.
        block(3);
        double mean = 0;
        for (double v : s) mean += v;
        mean /= double(s.size());
        for (double &v : s) v -= mean;
    } else {
        block(1);
        // Fades: 3 ms in, `fade` out, cosine shaped; then the leftover mean is taken out
        // under the same window so the ends stay at zero.
        size_t in = size_t(0.003 * RATE), out = std::min(s.size() / 2, size_t(fade * RATE));
        std::vector<double> w(s.size(), 1.0);
        for (size_t i = 0; i < in && i < s.size(); i++) w[i] = 0.5 - 0.5 * std::cos(PI * double(i) / in);
        for (size_t i = 0; i < out; i++) w[s.size() - 1 - i] = 0.5 - 0.5 * std::cos(PI * double(i) / out);
        for (size_t i = 0; i < s.size(); i++) s[i] *= w[i];
        double mean = 0, weight = 0;
        for (size_t i = 0; i < s.size(); i++) {
            mean += s[i];
            weight += w[i];
        }
        mean /= weight;
        for (size_t i = 0; i < s.size(); i++) s[i] -= mean * w[i];
        s.front() = s.back() = 0;
    }
    // Level to the category's loudness, then keep the peak at or below -1 dBFS.
    size_t win = size_t(0.05 * RATE);
    double loudest = 0, sum = 0;
    for (size_t i = 0; i < s.size(); i++) {
        sum += s[i] * s[i];
        if (i >= win) sum -= s[i - win] * s[i - win];
        loudest = std::max(loudest, sum / double(std::min(i + 1, win)));
    }
    double target = std::pow(10.0, categoryLoudness(name, loopLength > 0) / 20);
    double gain = loudest > 0 ? target / std::sqrt(loudest) : 1;
    double peak = 0;
    for (double v : s) peak = std::max(peak, std::fabs(v));
    const double ceiling = std::pow(10.0, -1.2 / 20);  // a little under -1 dBFS for rounding
    if (peak * gain > ceiling) gain = ceiling / peak;
    for (double &v : s) v *= gain;
}

void writeWav(const std::string &path, const std::vector<double> &s) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    uint32_t data = uint32_t(s.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    u32(36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);             // PCM
    u16(1);             // mono
    u32(RATE);
    u32(RATE * 2);      // byte rate
    u16(2);             // block align
    u16(16);            // bits per sample
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (double v : s) {
        long q = std::lround(std::max(-1.0, std::min(1.0, v)) * 32767.0);
        u16(uint32_t(uint16_t(int16_t(q))));
    }
    genWriteFile(path, b.data(), b.size());
}

}  // namespace

void genSoundFile(const CatalogueMember &m, const std::string &appDir) {
    const std::string name = m.name();
    const bool loop = m.has("loop");
    Synth x(genHash("snd:" + m.path));
    double loopLength = 0;
    auto it = recipes().find(name);
    if (it == recipes().end()) throw std::runtime_error(m.path + ": no recipe for this sound");
    it->second(x, loopLength);
    if (loop) {
        if (loopLength <= 0) throw std::runtime_error(m.path + ": a looping sound needs a loop length");
        x.makeLoop(loopLength, 0.25);
    } else if (loopLength > 0) {
        throw std::runtime_error(m.path + ": a one-shot sound made as a loop");
    }
    if (x.s.empty()) throw std::runtime_error(m.path + ": silent");
    finish(x.s, name, loop ? loopLength : 0, std::min(0.15, double(x.s.size()) / RATE / 4));
    writeWav(appDir + "/" + catalogueFileName(m), x.s);
}
