// The sound synthesiser: tones, noise and envelopes into 16-bit mono WAV files. Each voice
// of the catalogue is a small recipe; the member's name varies pitch and timing, so two
// members of one voice still sound apart. Looping sounds are cross-faded end into start so
// that they repeat without a click.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"

namespace {

const double PI = 3.14159265358979323846;
const int RATE = 22050;

struct Synth {
    std::vector<double> s;
    GenRandom rnd;
    explicit Synth(uint64_t seed) : rnd(seed) {}
    void ensure(size_t n) {
        if (s.size() < n) s.resize(n, 0.0);
    }
    // A tone with partials (frequency multiple, amplitude), an attack and an exponential decay.
    void tone(double start, double length, double freq, double amp, double decay,
              std::initializer_list<std::pair<double, double>> partials, double attack = 0.005) {
        size_t a = size_t(start * RATE), n = size_t(length * RATE);
        ensure(a + n);
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / RATE;
            double env = std::min(1.0, t / attack) * std::exp(-t * decay);
            double v = 0;
            for (auto &p : partials) v += p.second * std::sin(2 * PI * freq * p.first * t);
            s[a + i] += amp * env * v;
        }
    }
    // A sweep from f0 to f1 (exponential), with a sine or a buzzy wave.
    void sweep(double start, double length, double f0, double f1, double amp, bool buzzy) {
        size_t a = size_t(start * RATE), n = size_t(length * RATE);
        ensure(a + n);
        double phase = 0;
        for (size_t i = 0; i < n; i++) {
            double u = double(i) / n;
            double f = f0 * std::pow(f1 / f0, u);
            phase += 2 * PI * f / RATE;
            double env = std::min(1.0, u * 20) * std::min(1.0, (1 - u) * 8);
            double v = buzzy ? std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.3 * std::sin(3 * phase) : std::sin(phase);
            s[a + i] += amp * env * v;
        }
    }
    // Noise through a one-pole low-pass (cut 0..1), with a decay (0: steady).
    void noise(double start, double length, double amp, double cut, double decay) {
        size_t a = size_t(start * RATE), n = size_t(length * RATE);
        ensure(a + n);
        double y = 0;
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / RATE;
            double x = rnd.range(-1, 1);
            y += cut * (x - y);
            double env = std::min(1.0, t / 0.003) * (decay > 0 ? std::exp(-t * decay) : 1.0);
            s[a + i] += amp * env * y;
        }
    }
    // Slow amplitude changes (wind gusts, rain intensity), as a product with the signal.
    void modulate(double depth, double rate) {
        double phase = rnd.range(0, 2 * PI);
        for (size_t i = 0; i < s.size(); i++) {
            double t = double(i) / RATE;
            s[i] *= 1 - depth * 0.5 * (1 + std::sin(2 * PI * rate * t + phase));
        }
    }
    // Repeats seamlessly after `length` seconds: the tail past it is cross-faded into the start.
    void makeLoop(double length, double fade) {
        size_t L = size_t(length * RATE), F = size_t(fade * RATE);
        ensure(L + F);
        for (size_t i = 0; i < F; i++) {
            double u = double(i) / F;
            s[i] = s[i] * u + s[L + i] * (1 - u);
        }
        s.resize(L);
    }
    void normalize(double peak) {
        double m = 0;
        for (double v : s) m = std::max(m, std::fabs(v));
        if (m > 0)
            for (double &v : s) v *= peak / m;
    }
};

double noteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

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
    const std::string voice = m.value("voice");
    const bool loop = m.has("loop");
    uint64_t seed = genHash("snd:" + m.path);
    Synth x(seed);
    GenRandom pick(seed ^ 0x5A5A);
    int shift = pick.below(7) - 3;  // a name-given transposition in semitones

    if (voice == "chime") {
        // Event notices: rising for good news, falling for bad, level for the rest.
        bool good = name == "ev_good" || name == "ev_victory" || name == "ev_achievement" || name == "ev_news" ||
                    name == "ev_wakeup";
        bool bad = name == "ev_bad" || name == "ev_fail" || name == "ev_catastrophic" || name == "ev_gameover" ||
                   name == "ev_angry" || name == "ev_stuck" || name == "ev_disconnect";
        int base = bad ? -5 + shift : 3 + shift;
        int steps[3] = {0, good ? 4 : bad ? -3 : 0, good ? 7 : bad ? -7 : 5};
        int notes = name == "ev_minor" || name == "ev_attn" ? 2 : 3;
        for (int i = 0; i < notes; i++)
            x.tone(0.13 * i, 0.8, noteHz(base + steps[i]), 0.5, 5.0, {{1, 1}, {2, 0.3}, {3, 0.12}});
    } else if (voice == "bell") {
        x.tone(0, 2.0, noteHz(-2 + shift), 0.6, 1.8, {{1, 1}, {2.76, 0.5}, {5.4, 0.25}, {8.9, 0.1}}, 0.002);
    } else if (voice == "beep") {
        x.tone(0, 0.12, noteHz(12 + shift), 0.5, 8, {{1, 1}, {3, 0.25}});
    } else if (voice == "click") {
        x.noise(0, 0.04, 0.8, 0.7, 120);
        x.tone(0, 0.04, noteHz(24 + shift), 0.3, 90, {{1, 1}});
    } else if (voice == "pop") {
        x.sweep(0, 0.09, 900, 300, 0.7, false);
    } else if (voice == "clank") {
        x.tone(0, 0.6, noteHz(shift), 0.4, 9, {{1, 1}, {2.4, 0.7}, {3.9, 0.5}, {6.3, 0.3}}, 0.001);
        x.noise(0, 0.08, 0.4, 0.8, 50);
    } else if (voice == "crash") {
        x.noise(0, 0.9, 0.9, 0.35, 4.5);
        x.tone(0, 0.5, 60, 0.5, 7, {{1, 1}, {1.5, 0.4}});
    } else if (voice == "thud") {
        x.sweep(0, 0.3, 140, 50, 0.8, false);
        x.noise(0, 0.2, 0.4, 0.2, 20);
    } else if (voice == "sweep") {
        bool down = name.find("Stop") != std::string::npos;
        bool electric = name.find("lectric") != std::string::npos;
        double lo = electric ? 180 : 45, hi = electric ? 900 : 110;
        x.sweep(0, 1.0, down ? hi : lo, down ? lo : hi, 0.6, !electric);
        if (!electric) x.noise(0, 1.0, 0.2, 0.1, 1.5);
    } else if (voice == "buzz") {
        x.tone(0, 0.25, 110, 0.5, 3, {{1, 1}, {3, 0.5}, {5, 0.3}, {7, 0.2}});
    } else if (voice == "fanfare") {
        int melody[6] = {0, 4, 7, 12, 7, 12};
        int n = name == "smallestFanfare" ? 3 : name == "gameover1" ? 4 : 6;
        int base = name == "gameover1" ? -9 : shift;
        for (int i = 0; i < n; i++) {
            int step = name == "gameover1" ? -melody[i] / 2 : melody[i];
            bool last = i == n - 1;
            x.tone(0.16 * i, last ? 1.0 : 0.3, noteHz(base + step), 0.4, last ? 2.5 : 6,
                   {{1, 1}, {2, 0.6}, {3, 0.4}, {4, 0.2}}, 0.02);
        }
    } else if (voice == "screech") {
        x.noise(0, 1.2, 0.3, 0.6, 1.5);
        x.sweep(0, 1.2, 2200, 1700, 0.3, false);
    } else if (voice == "engine") {
        // Loops of two seconds hold whole cycles of every component.
        double f = name == "rails" ? 6.0 : 27.5;
        x.tone(0, 2.2, f, 0.5, 0, {{1, 1}, {2, 0.6}, {3, 0.4}, {4, 0.25}, {6, 0.15}}, 0.001);
        x.noise(0, 2.2, name == "rails" ? 0.6 : 0.25, 0.15, 0);
        x.modulate(0.3, name == "rails" ? 2.0 : 8.0);
    } else if (voice == "hum") {
        x.tone(0, 2.2, 50, 0.4, 0, {{1, 1}, {2, 0.7}, {3, 0.3}, {6, 0.2}}, 0.001);
        x.noise(0, 2.2, name == "arcFurnace" ? 0.5 : 0.1, 0.5, 0);
        if (name == "arcFurnace") x.modulate(0.5, 3.0);
    } else if (voice == "noise") {
        double cut = name == "rain" ? 0.6 : name == "wind" ? 0.04 : 0.2;
        x.noise(0, 4.4, 0.8, cut, 0);
        x.modulate(name == "wind" ? 0.6 : 0.25, name == "wind" ? 0.25 : 1.0);
        if (name == "lava" || name == "burn")
            for (int i = 0; i < 12; i++) x.noise(x.rnd.range(0, 4.0), 0.05, 0.6, 0.7, 60);
    } else if (voice == "chirp") {
        x.noise(0, 4.4, 0.05, 0.3, 0);
        for (int i = 0; i < 10; i++) {
            double t = x.rnd.range(0, 4.0), f = x.rnd.range(2500, 4200);
            for (int k = 0; k < 3; k++) x.sweep(t + 0.09 * k, 0.07, f, f * 1.3, 0.35, false);
        }
    } else if (voice == "saw") {
        x.tone(0, 2.2, 440, 0.3, 0, {{1, 1}, {2, 0.5}, {3, 0.4}, {5, 0.2}}, 0.001);
        x.noise(0, 2.2, 0.3, 0.5, 0);
        x.modulate(0.4, 1.0);
    } else {
        throw std::runtime_error(m.path + ": unknown voice " + voice);
    }
    if (loop) x.makeLoop(x.s.size() > size_t(4.0 * RATE) ? 4.0 : 2.0, 0.2);
    x.normalize(0.7);
    writeWav(appDir + "/" + catalogueFileName(m), x.s);
}
