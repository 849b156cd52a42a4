// Ogg Vorbis: the stream over a memory stream decoded to its end, and the same bytes as a
// file: seeked, then loaded by the sound loader.
#include <ogg/ogg.h>

#include <vector>

#include "Vorn/src/AudioStream.h"
#include "fuzz/SoundKit.h"

namespace {

// Sets the checksum of every whole page, so that changed bytes reach the decoder instead of
// failing the pages' checks.
std::vector<uint8_t> withChecksums(const uint8_t *data, size_t size) {
    std::vector<uint8_t> b(data, data + size);
    size_t at = 0;
    while (at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0) {
        size_t segments = b[at + 26], header = 27 + segments, body = 0;
        if (at + header > b.size()) break;
        for (size_t i = 0; i < segments; i++) body += b[at + 27 + i];
        if (at + header + body > b.size()) break;
        ogg_page page{&b[at], long(header), &b[at + header], long(body)};
        ogg_page_checksum_set(&page);
        at += header + body;
    }
    return b;
}

void drain(InputStream *s, size_t frameSize) {
    float block[2048];
    size_t piece = sizeof block / frameSize * frameSize;
    if (piece == 0) return;
    // A bound on the work of one input: libvorbis produces at most a few thousand frames
    // per packet, so a small file yields few blocks.
    for (int i = 0; i < 4096 && s->read(s, piece, block) != 0; i++) {
    }
}

void closing(InputStream *s, void (*body)(InputStream *)) {
    TRY
        body(s);
    CATCH(EX_ANY)
        s->close(s);
        RETHROW();
    END_TRY
    s->close(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    static AudioFormat format;
    std::vector<uint8_t> bytes = withChecksums(input, size);
    const uint8_t *data = bytes.data();
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        format = AudioFormat{};
        InputStream s = oggInputStream(&format, memoryInputStream(size, data));
        closing(&s, [](InputStream *in) { drain(in, format.frameSize); });
    });
    std::string path = fuzzkit::file(data, size, "sound.ogg");
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        format = AudioFormat{};
        InputStream s = oggInputFile(&format, path.c_str());
        closing(&s, [](InputStream *in) {
            oggInputSeek(in, 0.01);
            drain(in, format.frameSize);
        });
    });
    fuzzkit::loadSoundFile(path, "sound.ogg");
    return 0;
}
