// The music: the General MIDI SoundFont copied from the system's package, and a playlist of
// short MIDI pieces composed here from fixed seeds (a chord progression, a bass line and a
// melody that walks the chord tones).
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"

namespace {

struct Event {
    uint32_t tick;
    uint8_t status, a, b;
};

void varLen(std::vector<uint8_t> &out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = uint8_t(v & 0x7F);
    while (v >>= 7) bytes[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n) out.push_back(bytes[--n]);
}

std::vector<uint8_t> compose(uint64_t seed, int tempoBpm, int bars) {
    const int TPQ = 480;
    GenRandom rnd(seed);
    std::vector<Event> ev;
    auto note = [&](uint32_t at, uint32_t len, uint8_t ch, int key, int vel) {
        ev.push_back({at, uint8_t(0x90 | ch), uint8_t(key), uint8_t(vel)});
        ev.push_back({at + len, uint8_t(0x80 | ch), uint8_t(key), 0});
    };
    // Programs: strings pad, bass, and a melody instrument chosen by the seed.
    const uint8_t melodyPrograms[4] = {0, 11, 73, 24};  // piano, vibraphone, flute, guitar
    ev.push_back({0, 0xC0, 48, 0});
    ev.push_back({0, 0xC1, 32, 0});
    ev.push_back({0, 0xC2, melodyPrograms[rnd.below(4)], 0});
    ev.push_back({0, 0xB0, 7, 70});
    ev.push_back({0, 0xB1, 7, 90});
    ev.push_back({0, 0xB2, 7, 100});
    const int progressions[4][4] = {{0, 5, 3, 4}, {0, 3, 4, 0}, {5, 3, 0, 4}, {0, 4, 5, 3}};
    const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
    const int *prog = progressions[rnd.below(4)];
    int root = 55 + rnd.below(7);
    int melodyStep = 0;
    for (int bar = 0; bar < bars; bar++) {
        uint32_t at = uint32_t(bar * 4 * TPQ);
        int degree = prog[bar % 4];
        int chord[3] = {scale[degree % 7], scale[(degree + 2) % 7], scale[(degree + 4) % 7]};
        for (int c : chord) note(at, 4 * TPQ - 20, 0, root + c, 50);
        note(at, 2 * TPQ - 20, 1, root - 24 + chord[0], 80);
        note(at + 2 * TPQ, 2 * TPQ - 20, 1, root - 24 + chord[2], 75);
        for (int beat = 0; beat < 8; beat++) {
            if (rnd.below(4) == 0) continue;
            melodyStep += rnd.below(3) - 1;
            melodyStep = std::max(-3, std::min(6, melodyStep));
            int d = (degree + 7 + melodyStep) % 7;
            int octave = (degree + 7 + melodyStep) / 7 - 1;
            note(at + uint32_t(beat * TPQ / 2), TPQ / 2 - 10, 2, root + 12 + scale[d] + 12 * octave,
                 70 + rnd.below(30));
        }
    }
    std::stable_sort(ev.begin(), ev.end(), [](const Event &x, const Event &y) { return x.tick < y.tick; });

    std::vector<uint8_t> track;
    uint32_t usPerQuarter = uint32_t(60000000 / tempoBpm);
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, uint8_t(usPerQuarter >> 16), uint8_t(usPerQuarter >> 8),
                               uint8_t(usPerQuarter)});
    uint32_t last = 0;
    for (const Event &e : ev) {
        varLen(track, e.tick - last);
        last = e.tick;
        track.push_back(e.status);
        track.push_back(e.a);
        if ((e.status & 0xF0) != 0xC0) track.push_back(e.b);
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, uint8_t(TPQ >> 8), uint8_t(TPQ & 0xFF)};
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    uint32_t len = uint32_t(track.size());
    file.insert(file.end(), {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

}  // namespace

void genMusic(const std::string &soundFont, const std::string &appDir) {
    const std::string target = appDir + "/music/soundfont.sf2";
    genMakeParents(target);
    std::error_code ec;
    std::filesystem::copy_file(soundFont, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot copy " + soundFont + ": " + ec.message());

    std::string playlist = "#EXTM3U";  // no line end after the last entry
    const int tempos[4] = {96, 108, 84, 120};
    for (int i = 0; i < 4; i++) {
        std::vector<uint8_t> midi = compose(genHash("music") + uint64_t(i), tempos[i], 48);
        std::string name = "track" + std::to_string(i + 1) + ".mid";
        genWriteFile(appDir + "/music/" + name, midi.data(), midi.size());
        playlist += "\n#EXTVOL:0.8\n" + name;
    }
    genWriteText(appDir + "/music/ingame.m3u8", playlist);
}
