// Ogg Vorbis: the stream over a memory stream decoded to its end, and the same bytes as a
// file: seeked, then loaded by the sound loader.
#include "Vorn/src/AudioStream.h"
#include "fuzz/SoundKit.h"

namespace {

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static AudioFormat format;
    fk::answer(fk::ANSWERS, [&] {
        format = AudioFormat{};
        InputStream s = oggInputStream(&format, memoryInputStream(size, data));
        closing(&s, [](InputStream *in) { drain(in, format.frameSize); });
    });
    std::string path = fk::file(data, size, "sound.ogg");
    fk::answer(fk::ANSWERS, [&] {
        format = AudioFormat{};
        InputStream s = oggInputFile(&format, path.c_str());
        closing(&s, [](InputStream *in) {
            oggInputSeek(in, 0.01);
            drain(in, format.frameSize);
        });
    });
    fk::loadSoundFile(path, "sound.ogg");
    return 0;
}
