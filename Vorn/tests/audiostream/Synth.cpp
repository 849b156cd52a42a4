// The Standard MIDI File reader and the SoundFont synthesizer layer.
#include <gtest/gtest.h>

#include <vector>

#include "Vorn/src/tsf/tml.h"
#include "Vorn/src/tsf/tsf.h"
#include "Vorn/tests/audiostream/TestAudio.h"

using namespace testaudio;

namespace {

std::vector<tml_message> listOf(const Bytes &file) {
    std::vector<tml_message> out;
    tml_message *first = tml_load_memory(file.data(), file.size());
    for (tml_message *m = first; m; m = m->next) out.push_back(*m);
    tml_free(first);
    return out;
}

// ------------------------------------------------------------------ reader

TEST(MidiReader, Format0TempoMapRunningStatusAndZeroVelocity) {
    // 480 ticks per quarter; 120 bpm, then 60 bpm from tick 960.
    Bytes f = midiFile(0, 480,
                       {track({tempo(0, 500000), noteOn(0, 0, 60, 100),
                               {480, {64, 100}},            // running status: note-on 64
                               {480, {60, 0}},              // velocity 0: a note-off
                               tempo(0, 1000000), noteOff(480, 0, 64),
                               {0, {0xE0 | 3, 0x00, 0x40}},  // pitch bend centre on channel 3
                               {0, {0xC5, 7}}},              // program change, one data byte
                              true, 240)});
    auto m = listOf(f);
    ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(m[0].type, TML_SET_TEMPO);
    EXPECT_EQ(m[1].type, TML_NOTE_ON);
    EXPECT_EQ(m[1].key, 60);
    EXPECT_EQ(m[1].velocity, 100);
    EXPECT_EQ(m[2].time, 500u);
    EXPECT_EQ(m[2].key, 64);
    EXPECT_EQ(m[3].type, TML_NOTE_OFF);
    EXPECT_EQ(m[3].time, 1000u);
    EXPECT_EQ(m[4].type, TML_SET_TEMPO);
    EXPECT_EQ(m[4].tempo, 1000000u);
    EXPECT_EQ(m[5].type, TML_NOTE_OFF);
    EXPECT_EQ(m[5].time, 2000u);  // 480 ticks at 60 bpm
    EXPECT_EQ(m[6].type, TML_PITCH_BEND);
    EXPECT_EQ(m[6].channel, 3);
    EXPECT_EQ(m[6].pitch_bend, 8192);
    EXPECT_EQ(m[7].type, TML_PROGRAM_CHANGE);
    EXPECT_EQ(m[7].channel, 5);
    EXPECT_EQ(m[7].program, 7);
    EXPECT_EQ(m[8].type, TML_EOT);
    EXPECT_EQ(m[8].time, 2500u);
}

TEST(MidiReader, Format1MergesTracksUnderTheTempoTrack) {
    Bytes conductor = track({tempo(0, 250000), tempo(96, 500000)});  // 240 bpm for a quarter
    Bytes a = track({noteOn(0, 0, 60), noteOff(192, 0, 60)});
    Bytes b = track({noteOn(96, 1, 67), noteOff(96, 1, 67)});
    auto m = listOf(midiFile(1, 96, {conductor, a, b}));
    std::vector<std::pair<uint8_t, uint32_t>> notes;
    for (auto &x : m)
        if (x.type == TML_NOTE_ON || x.type == TML_NOTE_OFF) notes.push_back({x.key, x.time});
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0], (std::pair<uint8_t, uint32_t>{60, 0}));
    EXPECT_EQ(notes[1], (std::pair<uint8_t, uint32_t>{67, 250}));
    EXPECT_EQ(notes[2], (std::pair<uint8_t, uint32_t>{60, 750}));  // 96 ticks at 240, 96 at 120
    EXPECT_EQ(notes[3], (std::pair<uint8_t, uint32_t>{67, 750}));
    for (size_t i = 1; i < m.size(); i++) EXPECT_LE(m[i - 1].time, m[i].time);
}

TEST(MidiReader, Format2PlaysTracksInTurnAndSmpteDivision) {
    auto seq = listOf(midiFile(2, 100, {track({noteOn(0, 0, 60), noteOff(100, 0, 60)}),
                                        track({noteOn(0, 0, 62), noteOff(100, 0, 62)})}));
    ASSERT_EQ(seq.size(), 6u);
    EXPECT_EQ(seq[3].key, 62);
    EXPECT_EQ(seq[3].time, 500u);
    // 25 frames a second, 40 ticks a frame: a millisecond per tick whatever the tempo.
    uint16_t smpte = uint16_t((uint8_t(-25) << 8) | 40);
    auto t = listOf(midiFile(0, smpte, {track({tempo(0, 100000), noteOn(1234, 0, 60)})}));
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].time, 1234u);
}

TEST(MidiReader, RejectsWhatIsNotAMidiFileAndCutsTruncatedTracks) {
    EXPECT_EQ(tml_load_memory("RIFF", 4), nullptr);
    Bytes noTracks = midiFile(0, 96, {});
    EXPECT_EQ(tml_load_memory(noTracks.data(), noTracks.size()), nullptr);
    // A data byte with no status before it.
    Bytes orphan = midiFile(0, 96, {track({{0, {60, 100}}})});
    EXPECT_EQ(tml_load_memory(orphan.data(), orphan.size()), nullptr);
    Bytes zeroDivision = midiFile(0, 0, {track({noteOn(0, 0, 60)})});
    EXPECT_EQ(tml_load_memory(zeroDivision.data(), zeroDivision.size()), nullptr);
    // A track cut inside its third event keeps the two before; a length field that claims
    // more than the file holds is bounded by the file.
    Bytes cut = midiFile(0, 96, {track({noteOn(0, 0, 60), noteOn(10, 0, 62), noteOn(10, 0, 64)}, false)});
    cut.resize(cut.size() - 2);
    auto m = listOf(cut);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].key, 62);
    // Every prefix of a valid file is handled without reading past it.
    Bytes whole = midiFile(1, 96, {track({tempo(0, 400000)}), track({noteOn(0, 0, 60), noteOff(96, 0, 60)})});
    for (size_t n = 0; n < whole.size(); n++) {
        Bytes prefix(whole.begin(), whole.begin() + long(n));
        tml_free(tml_load_memory(prefix.data(), prefix.size()));
    }
}

// ------------------------------------------------------------------ synthesizer

struct SynthTest : ::testing::Test {
    TempFile font{standardSoundFont(), ".sf2"};
    tsf *base = nullptr;
    void SetUp() override {
        base = tsf_load_filename(font.path.c_str());
        ASSERT_NE(base, nullptr);
    }
    void TearDown() override { tsf_close(base); }

    static std::vector<float> render(tsf *f, int frames, int channels = 2) {
        std::vector<float> out(size_t(frames) * channels);
        tsf_render_float(f, out.data(), frames, 0);
        return out;
    }
};

TEST_F(SynthTest, MissingOrInvalidSoundFontGivesNull) {
    EXPECT_EQ(tsf_load_filename("/nonexistent/soundfont.sf2"), nullptr);
    TempFile junk(Bytes(100, 7), ".sf2");
    EXPECT_EQ(tsf_load_filename(junk.path.c_str()), nullptr);
}

TEST_F(SynthTest, RendersA4At440HzAndPresetsByBankAndProgram) {
    tsf *s = tsf_copy(base);
    ASSERT_NE(s, nullptr);
    tsf_set_output(s, TSF_STEREO_INTERLEAVED, 44100, 0.0f);
    ASSERT_EQ(tsf_channel_set_bank_preset(s, 9, 128, 0), 1);
    tsf_channel_note_on(s, 0, 69, 1.0f);
    render(s, 4410);  // past the attack
    auto a = render(s, 44100);
    EXPECT_NEAR(pitchOf(a.data(), 44100, 2, 0) * 44100, 440.0, 1.0);
    EXPECT_NEAR(pitchOf(a.data(), 44100, 2, 1) * 44100, 440.0, 1.0);
    tsf_channel_sounds_off_all(s, 0);

    // Program 1 in bank 0 sounds an octave lower; percussion an octave higher.
    ASSERT_EQ(tsf_channel_set_presetnumber(s, 1, 1, 0), 1);
    tsf_channel_note_on(s, 1, 69, 1.0f);
    render(s, 4410);
    auto b = render(s, 22050);
    EXPECT_NEAR(pitchOf(b.data(), 22050, 2) * 44100, 220.0, 1.0);
    tsf_channel_sounds_off_all(s, 1);
    render(s, 4410);
    tsf_channel_note_on(s, 9, 69, 1.0f);
    render(s, 4410);
    auto c = render(s, 22050);
    EXPECT_NEAR(pitchOf(c.data(), 22050, 2) * 44100, 880.0, 1.0);

    // Missing presets are refused; a drum program that is missing falls back to 128:0.
    EXPECT_EQ(tsf_channel_set_bank_preset(s, 2, 5, 9), 0);
    EXPECT_EQ(tsf_channel_set_presetnumber(s, 2, 42, 1), 1);
    EXPECT_EQ(tsf_channel_set_presetnumber(s, 3, 42, 0), 0);
    tsf_close(s);
}

TEST(Synth, AOnePresetSoundFontPlaysA4At440Hz) {
    TempFile one(soundFont({{0, 0, 69, 100, 0}}), ".sf2");
    tsf *s = tsf_load_filename(one.path.c_str());
    ASSERT_NE(s, nullptr);
    tsf_set_output(s, TSF_STEREO_INTERLEAVED, 44100, 0.0f);
    tsf_channel_note_on(s, 0, 69, 1.0f);
    std::vector<float> out(44100 * 2);
    tsf_render_float(s, out.data(), 4410, 0);
    tsf_render_float(s, out.data(), 44100, 0);
    EXPECT_NEAR(pitchOf(out.data(), 44100, 2) * 44100, 440.0, 1.0);
    tsf_close(s);
}

TEST_F(SynthTest, OtherRatesMonoAndGain) {
    tsf *s = tsf_copy(base);
    tsf_set_output(s, TSF_MONO, 22050, 0.0f);
    tsf_channel_note_on(s, 0, 69, 1.0f);
    render(s, 2205, 1);
    auto m = render(s, 22050, 1);
    EXPECT_NEAR(pitchOf(m.data(), 22050) * 22050, 440.0, 1.0);
    double quiet = peakOf(m.data(), m.size());
    EXPECT_GT(quiet, 0.01);
    tsf_set_output(s, TSF_MONO, 22050, 6.0f);
    auto loud = render(s, 22050, 1);
    EXPECT_NEAR(peakOf(loud.data(), loud.size()) / quiet, 1.995, 0.05);
    tsf_close(s);

    // Mono is the average of the two stereo channels.
    tsf *st = tsf_copy(base);
    tsf *mo = tsf_copy(base);
    tsf_set_output(mo, TSF_MONO, 44100, 0.0f);
    tsf_channel_midi_control(st, 0, 10, 20);  // pan left of centre
    tsf_channel_midi_control(mo, 0, 10, 20);
    tsf_channel_note_on(st, 0, 69, 0.8f);
    tsf_channel_note_on(mo, 0, 69, 0.8f);
    auto s2 = render(st, 1024);
    auto m1 = render(mo, 1024, 1);
    for (int i = 0; i < 1024; i += 37) EXPECT_NEAR(m1[i], (s2[2 * i] + s2[2 * i + 1]) / 2, 1e-6);
    EXPECT_GT(peakOf(m1.data(), 1024), 0.01);
    tsf_close(st);
    tsf_close(mo);
}

// Peak level of the next `ms` milliseconds.
double levelNext(tsf *s, int ms) {
    std::vector<float> buf(size_t(44100 * ms / 1000) * 2);
    tsf_render_float(s, buf.data(), int(buf.size() / 2), 0);
    return peakOf(buf.data(), buf.size());
}

TEST_F(SynthTest, NoteOffKeepsThePresetReleaseAndKillIsQuick) {
    tsf *s = tsf_copy(base);
    tsf_channel_note_on(s, 0, 69, 1.0f);
    double held = levelNext(s, 100);
    tsf_channel_note_off(s, 0, 69);
    levelNext(s, 30);
    EXPECT_GT(levelNext(s, 20), held * 0.3);  // a 1 s release is still well audible

    tsf_channel_note_on(s, 1, 69, 1.0f);
    levelNext(s, 100);
    tsf_channel_sounds_off_all(s, 0);
    tsf_channel_note_kill(s, 1, 69);
    levelNext(s, 30);
    EXPECT_LT(levelNext(s, 20), 1e-4);
    EXPECT_EQ(tsf_active_voice_count(s), 0);
    tsf_close(s);
}

TEST_F(SynthTest, NoteKillEndsOnlyThatKeyOnThatChannel) {
    tsf *s = tsf_copy(base);
    tsf_channel_note_on(s, 0, 69, 1.0f);
    tsf_channel_note_on(s, 0, 72, 1.0f);
    tsf_channel_note_on(s, 1, 69, 1.0f);
    levelNext(s, 10);
    EXPECT_EQ(tsf_active_voice_count(s), 3);
    tsf_channel_note_kill(s, 0, 69);
    levelNext(s, 50);
    EXPECT_EQ(tsf_active_voice_count(s), 2);
    // A key struck again while it sounds: the synthesizer releases the earlier strike by
    // itself, and the kill ends the new one.
    tsf_channel_note_on(s, 1, 69, 1.0f);
    levelNext(s, 10);
    tsf_channel_note_kill(s, 1, 69);
    levelNext(s, 50);
    EXPECT_EQ(tsf_active_voice_count(s), 2);  // 0:72 held, 1:69 (first strike) releasing
    tsf_channel_sounds_off_all(s, 1);
    tsf_channel_sounds_off_all(s, 0);
    levelNext(s, 50);
    EXPECT_EQ(tsf_active_voice_count(s), 0);
    tsf_close(s);
}

TEST_F(SynthTest, SoundsOffEndsNotesHeldByThePedal) {
    tsf *s = tsf_copy(base);
    tsf_channel_midi_control(s, 0, 64, 127);
    tsf_channel_note_on(s, 0, 69, 1.0f);
    levelNext(s, 10);
    tsf_channel_note_off(s, 0, 69);
    levelNext(s, 200);
    EXPECT_EQ(tsf_active_voice_count(s), 1);  // held by the pedal
    tsf_channel_sounds_off_all(s, 0);
    levelNext(s, 50);
    EXPECT_EQ(tsf_active_voice_count(s), 0);
    // The pedal is still down for the notes that follow.
    tsf_channel_note_on(s, 0, 69, 1.0f);
    levelNext(s, 10);
    tsf_channel_note_off(s, 0, 69);
    tsf_note_off_all(s);  // releases pedal-held notes too, with the preset's release
    levelNext(s, 100);
    EXPECT_EQ(tsf_active_voice_count(s), 1);
    levelNext(s, 1500);
    EXPECT_EQ(tsf_active_voice_count(s), 0);
    tsf_close(s);
}

TEST_F(SynthTest, VoiceLimitAndCopiesOutliveTheOriginal) {
    tsf *s = tsf_copy(base);
    ASSERT_EQ(tsf_set_max_voices(s, 2), 1);
    for (int k = 60; k < 66; k++) tsf_channel_note_on(s, 0, k, 1.0f);
    levelNext(s, 10);
    EXPECT_LE(tsf_active_voice_count(s), 2);
    tsf_close(base);
    base = nullptr;
    tsf *t = tsf_copy(s);
    ASSERT_NE(t, nullptr);
    tsf_channel_note_on(t, 0, 69, 1.0f);
    EXPECT_GT(levelNext(t, 20), 0.01);
    tsf_close(s);
    tsf_close(t);
}

}  // namespace
