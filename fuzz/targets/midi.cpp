// Standard MIDI files: parsed, rendered for a while through a small SoundFont, sought and
// rendered again, looping or not as the first byte says.
#include "Vorn/src/AudioStream.h"
#include "Vorn/src/tsf/tsf.h"
#include "Vorn/tests/audiostream/TestAudio.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static MidiSettings settings = [] {
        testaudio::Bytes font = testaudio::standardSoundFont();
        std::string path = fk::file(font.data(), font.size(), "font.sf2");
        tsf *synth = tsf_load_filename(path.c_str());
        if (!synth) std::abort();
        return MidiSettings{synth, 8, 22050, 0.0f, 1};
    }();
    if (size < 2) return 0;
    bool looping = data[0] & 1;
    double seekTo = data[1] / 16.0;
    fk::answer(fk::ANSWERS, [&] {
        InputStream s = midiInputStream(memoryInputStream(size - 2, data + 2), &settings, looping);
        float block[2 * 128];
        for (int i = 0; i < 6 && s.read(&s, sizeof block, block) != 0; i++) {
        }
        midiSeek(&s, seekTo);
        for (int i = 0; i < 2 && s.read(&s, sizeof block, block) != 0; i++) {
        }
        midiStop(&s);
        s.read(&s, sizeof block, block);
        s.close(&s);
    });
    return 0;
}
