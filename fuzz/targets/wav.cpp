// WAV: the stream over a memory stream, read to the end of its data as the music thread
// reads it, and the same bytes as a file loaded by the sound loader.
#include "Vorn/src/AudioStream.h"
#include "fuzz/SoundKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        AudioFormat format{};
        InputStream wav = wavInputStream(&format, memoryInputStream(size, data));
        uint8_t block[4096];
        TRY
            while (wav.read(&wav, sizeof block, block) != 0) {
            }
        CATCH(EX_ANY)
            wav.close(&wav);
            RETHROW();
        END_TRY
        wav.close(&wav);
    });
    fuzzkit::loadSoundFile(fuzzkit::file(data, size, "sound.wav"), "sound.wav");
    return 0;
}
