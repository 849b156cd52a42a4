// Standard MIDI files: parsed into the message list; one input in four is also played as a
// stream through a small SoundFont (a stream copies the synthesizer, which costs far more
// than parsing): rendered for a while, sought and rendered again, looping or not as the
// first byte says.
#include "Vorn/src/AudioStream.h"
#include "Vorn/src/tsf/tml.h"
#include "Vorn/src/tsf/tsf.h"
#include "Vorn/tests/audiostream/TestAudio.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static MidiSettings settings = [] {
        testaudio::Bytes font = testaudio::standardSoundFont();
        std::string path = fuzzkit::file(font.data(), font.size(), "font.sf2");
        tsf *synth = tsf_load_filename(path.c_str());
        if (!synth) std::abort();
        return MidiSettings{synth, 8, 44100, 0.0f, 1};
    }();
    if (size < 2) return 0;
    bool looping = data[0] & 1;
    bool play = (data[0] & 6) == 6;
    double seekTo = data[1] / 16.0;
    const uint8_t *file = data + 2;
    size_t length = size - 2;
    if (tml_message *messages = tml_load_memory(file, length)) {
        uint64_t sum = 0;
        for (tml_message *m = messages; m; m = m->next) sum += m->time + m->type + m->channel;
        (void)sum;
        tml_free(messages);
    }
    if (!play) return 0;
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        InputStream s = midiInputStream(memoryInputStream(length, file), &settings, looping);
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
