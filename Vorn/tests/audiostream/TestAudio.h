#pragma once
// Fixtures for the audio tests: builders of RIFF chunks, WAV files, SoundFonts and MIDI
// files in memory, and a pitch meter. Everything is generated here; no data file is read.
#include <dirent.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/tests/VornTestKit.h"

namespace testaudio {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes &b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void putTag(Bytes &b, const char *tag) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(tag[i]));
}
inline void putBytes(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// A RIFF chunk: id, little-endian size, body, and the pad byte after an odd body.
inline Bytes chunk(const char *id, const Bytes &body, bool pad = true) {
    Bytes b;
    putTag(b, id);
    put32(b, uint32_t(body.size()));
    putBytes(b, body);
    if (pad && (body.size() & 1)) b.push_back(0);
    return b;
}

inline Bytes listChunk(const char *type, const Bytes &content) {
    Bytes body;
    putTag(body, type);
    putBytes(body, content);
    return chunk("LIST", body);
}

inline Bytes riff(const char *form, const Bytes &content) {
    Bytes body;
    putTag(body, form);
    putBytes(body, content);
    return chunk("RIFF", body);
}

// ------------------------------------------------------------------ WAV

// The body of a "fmt " chunk of 16, 18 or 40 bytes.
inline Bytes wavFmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int size = 16,
                    uint16_t subTag = 1) {
    Bytes b;
    uint16_t align = uint16_t(channels * bits / 8);
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * align);
    put16(b, align);
    put16(b, bits);
    if (size >= 18) put16(b, size == 40 ? 22 : 0);
    if (size == 40) {
        put16(b, bits);
        put32(b, channels == 2 ? 3 : 4);
        // Sub-format GUID xxxxxxxx-0000-0010-8000-00AA00389B71 with the tag in front.
        put32(b, subTag);
        put16(b, 0x0000);
        put16(b, 0x0010);
        const uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.insert(b.end(), tail, tail + 8);
    }
    return b;
}

inline Bytes counting(size_t n, uint8_t first = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(first + i);
    return b;
}

// ------------------------------------------------------------------ SoundFont

// One preset playing one looped sine. The sine has `period` samples at `rate`, so its
// frequency is rate / period; played at `rootKey` it sounds at that frequency.
struct Tone {
    uint16_t bank;
    uint16_t program;
    uint8_t rootKey;
    uint32_t period;
    int16_t releaseTimecents;  // volume envelope release (0: 1 s)
};

inline Bytes soundFont(const std::vector<Tone> &tones, uint32_t rate = 44000) {
    const uint32_t cycles = 40, loopFrom = 10, loopTo = 30;
    Bytes smpl, shdr, phdr, pbag, pgen, inst, ibag, igen;
    auto name20 = [](Bytes &b, const std::string &n) {
        char buf[20] = {};
        std::snprintf(buf, sizeof buf, "%s", n.c_str());
        b.insert(b.end(), buf, buf + 20);
    };
    uint32_t at = 0;
    for (size_t i = 0; i < tones.size(); i++) {
        const Tone &t = tones[i];
        uint32_t len = t.period * cycles;
        for (uint32_t s = 0; s < len; s++)
            put16(smpl, uint16_t(int16_t(std::lround(16000.0 * std::sin(2 * M_PI * s / t.period)))));
        for (int z = 0; z < 46; z++) put16(smpl, 0);
        name20(shdr, "tone" + std::to_string(i));
        put32(shdr, at);
        put32(shdr, at + len);
        put32(shdr, at + t.period * loopFrom);
        put32(shdr, at + t.period * loopTo);
        put32(shdr, rate);
        shdr.push_back(t.rootKey);
        shdr.push_back(0);
        put16(shdr, 0);
        put16(shdr, 1);
        at += len + 46;

        name20(phdr, "preset" + std::to_string(i));
        put16(phdr, t.program);
        put16(phdr, t.bank);
        put16(phdr, uint16_t(i));
        put32(phdr, 0);
        put32(phdr, 0);
        put32(phdr, 0);
        put16(pbag, uint16_t(i));
        put16(pbag, 0);
        put16(pgen, 41);  // instrument
        put16(pgen, uint16_t(i));

        name20(inst, "inst" + std::to_string(i));
        put16(inst, uint16_t(i));
        put16(ibag, uint16_t(3 * i));
        put16(ibag, 0);
        put16(igen, 54);  // sample modes: loop
        put16(igen, 1);
        put16(igen, 38);  // volume envelope release
        put16(igen, uint16_t(t.releaseTimecents));
        put16(igen, 53);  // sample
        put16(igen, uint16_t(i));
    }
    uint16_t n = uint16_t(tones.size());
    name20(shdr, "EOS");
    shdr.resize(shdr.size() + 26, 0);
    name20(phdr, "EOP");
    put16(phdr, 0);
    put16(phdr, 0);
    put16(phdr, n);
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    put16(pbag, n);
    put16(pbag, 0);
    put32(pgen, 0);
    name20(inst, "EOI");
    put16(inst, n);
    put16(ibag, uint16_t(3 * n));
    put16(ibag, 0);
    put32(igen, 0);
    Bytes mod(10, 0);

    Bytes info, ifil, sdta, pdta;
    put16(ifil, 2);
    put16(ifil, 1);
    putBytes(info, chunk("ifil", ifil));
    putBytes(info, chunk("isng", Bytes{'E', 'M', 'U', '8', '0', '0', '0', 0}));
    putBytes(info, chunk("INAM", Bytes{'T', 'e', 's', 't', 0, 0}));
    putBytes(sdta, chunk("smpl", smpl));
    putBytes(pdta, chunk("phdr", phdr));
    putBytes(pdta, chunk("pbag", pbag));
    putBytes(pdta, chunk("pmod", mod));
    putBytes(pdta, chunk("pgen", pgen));
    putBytes(pdta, chunk("inst", inst));
    putBytes(pdta, chunk("ibag", ibag));
    putBytes(pdta, chunk("imod", mod));
    putBytes(pdta, chunk("igen", igen));
    putBytes(pdta, chunk("shdr", shdr));
    Bytes all;
    putBytes(all, listChunk("INFO", info));
    putBytes(all, listChunk("sdta", sdta));
    putBytes(all, listChunk("pdta", pdta));
    return riff("sfbk", all);
}

// The usual test set: bank 0 program 0 plays A4 at 440 Hz; program 1 sounds an octave
// lower for the same key; percussion (bank 128 program 0) an octave higher.
inline Bytes standardSoundFont() {
    return soundFont({{0, 0, 69, 100, 0}, {0, 1, 81, 100, 0}, {128, 0, 57, 100, 0}});
}

// ------------------------------------------------------------------ MIDI

inline void putVlq(Bytes &b, uint32_t v) {
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7) tmp[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n) b.push_back(tmp[--n]);
}

struct Ev {
    uint32_t delta;
    Bytes bytes;  // status and data, or FF type len data
};

inline Bytes track(const std::vector<Ev> &events, bool endOfTrack = true, uint32_t eotDelta = 0) {
    Bytes body;
    for (const Ev &e : events) {
        putVlq(body, e.delta);
        putBytes(body, e.bytes);
    }
    if (endOfTrack) {
        putVlq(body, eotDelta);
        putBytes(body, Bytes{0xFF, 0x2F, 0x00});
    }
    Bytes b;
    putTag(b, "MTrk");
    b.push_back(uint8_t(body.size() >> 24));
    b.push_back(uint8_t(body.size() >> 16));
    b.push_back(uint8_t(body.size() >> 8));
    b.push_back(uint8_t(body.size()));
    putBytes(b, body);
    return b;
}

inline Bytes midiFile(uint16_t format, uint16_t division, const std::vector<Bytes> &tracks) {
    Bytes b;
    putTag(b, "MThd");
    b.insert(b.end(), {0, 0, 0, 6});
    b.push_back(uint8_t(format >> 8));
    b.push_back(uint8_t(format));
    b.push_back(uint8_t(tracks.size() >> 8));
    b.push_back(uint8_t(tracks.size()));
    b.push_back(uint8_t(division >> 8));
    b.push_back(uint8_t(division));
    for (const Bytes &t : tracks) putBytes(b, t);
    return b;
}

inline Ev noteOn(uint32_t delta, uint8_t ch, uint8_t key, uint8_t vel = 127) {
    return {delta, {uint8_t(0x90 | ch), key, vel}};
}
inline Ev noteOff(uint32_t delta, uint8_t ch, uint8_t key) { return {delta, {uint8_t(0x80 | ch), key, 64}}; }
inline Ev tempo(uint32_t delta, uint32_t microsPerQuarter) {
    return {delta, {0xFF, 0x51, 0x03, uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                    uint8_t(microsPerQuarter)}};
}

// ------------------------------------------------------------------ files and signals

// A file in a private temporary directory, removed with the object.
struct TempFile {
    std::string path;
    explicit TempFile(const Bytes &content, const char *suffix = ".bin") {
        char dir[] = "/tmp/vornaudioXXXXXX";
        if (!mkdtemp(dir)) std::abort();
        path = std::string(dir) + "/file" + suffix;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    ~TempFile() {
        std::remove(path.c_str());
        std::string dir = path.substr(0, path.rfind('/'));
        rmdir(dir.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
};

// Cycles per frame of a periodic signal from its rising zero crossings (linear
// interpolation between samples); channel `ch` of `stride` interleaved channels. 0 when it
// is silent. Multiply by the rate for the frequency.
inline double pitchOf(const float *s, size_t frames, size_t stride = 1, size_t ch = 0) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < frames; i++) {
        float a = s[(i - 1) * stride + ch], b = s[i * stride + ch];
        if (a < 0 && b >= 0) {
            double t = double(i - 1) + double(a) / double(a - b);
            if (first < 0) first = t;
            last = t;
            count++;
        }
    }
    if (count < 2) return 0;
    return (count - 1) / (last - first);
}

inline double peakOf(const float *s, size_t n) {
    double p = 0;
    for (size_t i = 0; i < n; i++) p = std::fmax(p, std::fabs(double(s[i])));
    return p;
}

// What a raise left behind: type, message and the message of its cause (if it has one).
// Open file descriptors of the process.
inline int openFds() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d)) n++;
    closedir(d);
    return n;
}

}  // namespace testaudio
