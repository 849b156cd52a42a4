// Signal-processor programs on machines, rendered offline: a bytecode low-pass filter,
// messages, resources, the error report and the argument checks of the interface.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include <soundio/soundio.h>

#include "tarnwell_audio/src/ta_biquad.h"
#include "tarnwell_audio/src/ta_dsp.h"
#include "tarnwell_audio/src/ta_internal.h"
#include "tarnwell_audio/tests/dsp/ris_asm.h"

namespace {

const double kProgPi = 3.14159265358979323846;
const double kLow = 375.0, kHigh = 12000.0;  // the two tones of the test source

// A test source: two tones of amplitude 0.25 on both channels of a stereo frame.
struct ToneSource {
    TaMachine machine;
    TaSource source;
    uint64_t frame;  // audio side
};

float toneValue(uint64_t n, double rate) {
    return float(0.25 * std::sin(2 * kProgPi * kLow * double(n) / rate + 0.3) +
                 0.25 * std::sin(2 * kProgPi * kHigh * double(n) / rate + 1.1));
}

TaSource *tonePull(TaSink *sink, void *machine, int32_t frames, float *buffer, float, float,
                   double, double) {
    ToneSource *t = (ToneSource *)machine;
    TaSource *next = t->source.activeNext;
    for (int32_t i = 0; i < frames; ++i) {
        float v = toneValue(t->frame++, double(sink->sampleRate));
        buffer[2 * i] += v;
        buffer[2 * i + 1] += v;
    }
    return next;
}

void toneRelease(TaSink *, void *machine) { taFree(machine); }

int32_t toneDelete(TaMachine *) { return 0; }

// Connects a tone source below `parent` (a sink or a mixer).
ToneSource *addTone(TaMachine *parent) {
    ToneSource *t = (ToneSource *)taMalloc(sizeof(ToneSource));
    memset(t, 0, sizeof *t);
    taInitMachine(&t->machine, t, NULL, &t->source, parent->sink, toneDelete);
    taInitSource(&t->source, &t->machine, parent->destination, tonePull, toneRelease);
    EXPECT_EQ(taLock(), 0);
    taSourceConnect(&t->source);
    EXPECT_EQ(taPost(parent->sink, taSourceActivate, &t->source), 0);
    return t;
}

// Amplitude of the tone of frequency f in x (one channel of interleaved stereo).
double amplitude(const std::vector<float> &x, size_t firstFrame, size_t frames, double f,
                 double rate, int channel = 0) {
    std::complex<double> acc = 0;
    for (size_t i = 0; i < frames; ++i)
        acc += double(x[2 * (firstFrame + i) + channel]) * std::polar(1.0, -2 * kProgPi * f * double(i) / rate);
    return 2.0 * std::abs(acc) / double(frames);
}

double lowpassGain(int32_t rate, float cutoff, double f) {
    SFBiquadState s{};
    s.rate = rate;
    sf_lowpass(&s, cutoff, -3.0103f);
    std::complex<double> z1 = std::polar(1.0, -2 * kProgPi * f / rate), z2 = z1 * z1;
    return std::abs((double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) /
                    (1.0 + double(s.a1) * z1 + double(s.a2) * z2));
}

// A low-pass program: one biquad per channel of a stereo frame, the cut-off (a float) set
// by the first word of a message, 1000 Hz until then.
std::vector<uint8_t> lowpassProgram() {
    RisAsm a;
    std::vector<std::pair<uint16_t, int>> fix;  // (operand address, variable number)
    auto var = [&](uint16_t operandAt, int v) { fix.push_back({operandAt, v}); };
    enum { FREQ, WIDTH, BQ0, BQ1, VARS };
    uint16_t design = 0, initMsg = 0, main = 0;
    std::vector<uint16_t> callDesign, entryLoads;

    // Initializer: sample rate on top, frame width below.
    a.pop(1).pop(2);
    var(a.here() + 1, WIDTH);
    a.st32a(0, 2);
    a.push(1).intr(96);
    var(a.here() + 1, BQ0);
    a.st32a(0, 0);
    a.push(1).intr(96);
    var(a.here() + 1, BQ1);
    a.st32a(0, 0);
    callDesign.push_back(a.here());
    a.call(0);
    entryLoads.push_back(a.here());
    a.ldi(0, 0).ldi(1, 0).ldi(2, 0).halt();

    // Message processors: the word count on top, word 0 below it.
    initMsg = a.here();
    a.pop(1);
    uint16_t jz = a.here();
    a.op(RIS_JZ).b8(1).u16(0);
    a.pop(2);
    var(a.here() + 1, FREQ);
    a.st32a(0, 2);
    callDesign.push_back(a.here());
    a.call(0);
    a.patch16(jz + 2, a.here());
    a.ldi(0, 0).halt();

    // Main routine: the frame count on top, the buffer address below.
    main = a.here();
    a.pop(1).pop(2);
    var(a.here() + 2, WIDTH);
    a.ld32a(3, 0);
    var(a.here() + 2, BQ0);
    a.ld32a(0, 0);
    a.push(3).push(1).push(2).push(0).intr(97);
    a.ldi(4, 4).alu(RIS_ADD, 2, 2, 4);
    var(a.here() + 2, BQ1);
    a.ld32a(0, 0);
    a.push(3).push(1).push(2).push(0).intr(97);
    a.ldi(0, 0).halt();

    // Designs both filters from the cut-off.
    design = a.here();
    a.ldf(5, -3.0103f);
    var(a.here() + 2, FREQ);
    a.ld32a(6, 0);
    var(a.here() + 2, BQ0);
    a.ld32a(7, 0);
    a.push(5).push(6).push(7).intr(99);
    var(a.here() + 2, BQ1);
    a.ld32a(7, 0);
    a.push(5).push(6).push(7).intr(99);
    a.ret();

    uint16_t vars = a.here();
    a.f32(1000.0f);
    for (int i = 1; i < VARS; ++i) a.u32(0);
    for (auto &f : fix) a.patch16(f.first, vars + 4 * f.second);
    for (uint16_t at : callDesign) a.patch16(at + 1, design);
    uint16_t at = entryLoads[0];
    a.patch16(at + 2, initMsg);
    a.patch16(at + 8, initMsg);
    a.patch16(at + 14, main);
    return a.code;
}

// A program whose routines do nothing but whose main routine runs `body` first.
std::vector<uint8_t> programWithMain(const RisAsm &body, uint16_t *mainAt = nullptr) {
    RisAsm a;
    a.ldi(0, 0).ldi(1, 0).ldi(2, 0).halt();        // initializer
    uint16_t msg = a.here();
    a.ldi(0, 0).halt();                            // both message processors
    uint16_t main = a.here();
    a.code.insert(a.code.end(), body.code.begin(), body.code.end());
    a.patch16(2, msg);
    a.patch16(8, msg);
    a.patch16(14, main);
    if (mainAt) *mainAt = main;
    return a.code;
}

class DSPPrograms : public testing::Test {
protected:
    TaDispatcher *dispatcher = nullptr;
    TaMachine *sink = nullptr;
    TaMachine *mixer = nullptr;
    int32_t rate = 48000;

    void SetUp() override {
        ASSERT_EQ(taNewThreadSafeDispatcher(&dispatcher), 0);
        ASSERT_EQ(taInitialize(dispatcher), 0);
        TaSoundModel *model;
        ASSERT_EQ(taNewStereoSoundModel(&model), 0);
        ASSERT_EQ(taNewSink(&sink, model, 512), 0);
        open(48000);
        ASSERT_EQ(taNewMixer(&mixer, sink), 0);
        addTone(mixer);
    }
    void TearDown() override {
        EXPECT_EQ(taDeleteSink(sink), 0);
        EXPECT_EQ(taUninitialize(), 0);
    }
    void open(int32_t r) {
        const int32_t ids[2] = {SoundIoChannelIdFrontLeft, SoundIoChannelIdFrontRight};
        ASSERT_EQ(taOpenSinkOffline(sink, r, SoundIoFormatFloat32LE, 2, ids), 0);
        rate = r;
    }
    // Renders on this thread, which takes the part of the audio thread; every request
    // posted before has reached the sink first.
    std::vector<float> render(int32_t frames) {
        EXPECT_EQ(taSyncSink(sink), 0);
        std::vector<float> out(size_t(frames) * 2);
        EXPECT_EQ(taRenderSinkOffline(sink, frames, out.data()), 0);
        return out;
    }
    int32_t setProgram(TaMachine *m, const std::vector<uint8_t> &p, uint32_t stack = 256,
                       std::vector<uint32_t> init = {}) {
        return taSetDSP(m, uint32_t(p.size()), p.data(), stack, uint32_t(init.size()),
                        init.empty() ? nullptr : init.data());
    }
    int32_t error(uint8_t *routine = nullptr, uint32_t *registers = nullptr,
                  uint8_t *traceCount = nullptr, uint16_t *trace = nullptr) {
        EXPECT_EQ(taSyncSink(sink), 0);
        return taGetDSPError(mixer, routine, registers, traceCount, trace);
    }
};

TEST_F(DSPPrograms, LowPassProgramFiltersTheMixer) {
    // Without a program both tones pass.
    std::vector<float> dry = render(9600);
    EXPECT_NEAR(amplitude(dry, 0, 9600, kLow, rate), 0.25, 1e-3);
    EXPECT_NEAR(amplitude(dry, 0, 9600, kHigh, rate), 0.25, 1e-3);

    ASSERT_EQ(setProgram(mixer, lowpassProgram()), 0);
    std::vector<float> wet = render(4800 + 9600);
    for (int ch = 0; ch < 2; ++ch) {
        double low = amplitude(wet, 4800, 9600, kLow, rate, ch);
        double high = amplitude(wet, 4800, 9600, kHigh, rate, ch);
        EXPECT_NEAR(low, 0.25 * lowpassGain(rate, 1000, kLow), 2e-3) << ch;
        EXPECT_NEAR(high, 0.25 * lowpassGain(rate, 1000, kHigh), 2e-4) << ch;
        EXPECT_LT(high, 0.25 * 0.01) << "at least 40 dB down, channel " << ch;
    }
    EXPECT_EQ(error(), 0);

    // A message moves the cut-off to 20 kHz: the high tone comes back.
    const uint32_t to20k[1] = {risWord(20000.0f)};
    ASSERT_EQ(taSendDSPMessage(mixer, 1, to20k), 0);
    wet = render(4800 + 9600);
    EXPECT_NEAR(amplitude(wet, 4800, 9600, kHigh, rate), 0.25 * lowpassGain(rate, 20000, kHigh), 2e-3);
    EXPECT_GT(amplitude(wet, 4800, 9600, kHigh, rate), 0.2);
    const uint32_t to6k[1] = {risWord(6000.0f)};
    ASSERT_EQ(taSendDSPMessage(mixer, 1, to6k), 0);

    // A new output format runs the initializer again with the new rate: the old filters
    // are released and new ones made; the cut-off lives on in the program's memory.
    open(44100);
    wet = render(4410 + 8820);
    EXPECT_NEAR(amplitude(wet, 4410, 8820, kHigh, rate), 0.25 * lowpassGain(44100, 6000, kHigh), 1e-3);
    EXPECT_NEAR(amplitude(wet, 4410, 8820, kLow, rate), 0.25 * lowpassGain(44100, 6000, kLow), 2e-3);
    EXPECT_EQ(error(), 0);

    // Removing the program lets the audio pass unchanged again.
    ASSERT_EQ(taResetDestinationFunc(mixer), 0);
    dry = render(8820);
    EXPECT_NEAR(amplitude(dry, 0, 8820, kHigh, rate), 0.25, 1e-3);
    EXPECT_EQ(taSendDSPMessage(mixer, 1, to20k), -85);
}

TEST_F(DSPPrograms, InitialMessageAndProgramOnTheSink) {
    const uint32_t at2k[1] = {risWord(2000.0f)};
    ASSERT_EQ(setProgram(sink, lowpassProgram(), 256, {at2k[0]}), 0);
    std::vector<float> wet = render(4800 + 9600);
    EXPECT_NEAR(amplitude(wet, 4800, 9600, kHigh, rate), 0.25 * lowpassGain(rate, 2000, kHigh), 2e-4);
    EXPECT_NEAR(amplitude(wet, 4800, 9600, kLow, rate), 0.25 * lowpassGain(rate, 2000, kLow), 2e-3);
    EXPECT_EQ(taGetDSPError(sink, NULL, NULL, NULL, NULL), 0);

    // Replacing the program hands the old one back; the new one starts with 1000 Hz.
    ASSERT_EQ(setProgram(sink, lowpassProgram()), 0);
    wet = render(4800 + 9600);
    EXPECT_NEAR(amplitude(wet, 4800, 9600, kHigh, rate), 0.25 * lowpassGain(rate, 1000, kHigh), 2e-4);
}

TEST_F(DSPPrograms, InstalledBeforeTheStreamOpens) {
    // A sink without stream: the program waits for the output format.
    TaSoundModel *model;
    ASSERT_EQ(taNewStereoSoundModel(&model), 0);
    TaMachine *closed;
    ASSERT_EQ(taNewSink(&closed, model, 256), 0);
    addTone(closed);
    const uint32_t at2k[1] = {risWord(2000.0f)};
    std::vector<uint8_t> p = lowpassProgram();
    ASSERT_EQ(taSetDSP(closed, uint32_t(p.size()), p.data(), 256, 1, at2k), 0);
    // A message sent before the stream opens waits for the main message processor, which
    // runs after the initial message.
    const uint32_t at3k[1] = {risWord(3000.0f)};
    ASSERT_EQ(taSendDSPMessage(closed, 1, at3k), 0);
    const int32_t ids[2] = {SoundIoChannelIdFrontLeft, SoundIoChannelIdFrontRight};
    ASSERT_EQ(taOpenSinkOffline(closed, 32000, SoundIoFormatFloat32LE, 2, ids), 0);
    std::vector<float> out(2 * 9600);
    ASSERT_EQ(taSyncSink(closed), 0);
    ASSERT_EQ(taRenderSinkOffline(closed, 9600, out.data()), 0);
    EXPECT_NEAR(amplitude(out, 3200, 6400, kLow, 32000), 0.25 * lowpassGain(32000, 3000, kLow), 2e-3);
    EXPECT_NEAR(amplitude(out, 3200, 6400, kHigh, 32000), 0.25 * lowpassGain(32000, 3000, kHigh), 2e-4);
    EXPECT_EQ(taGetDSPError(closed, NULL, NULL, NULL, NULL), 0);
    EXPECT_EQ(taDeleteSink(closed), 0);
}

TEST_F(DSPPrograms, MainRoutineReturningAnErrorLeavesTheReport) {
    RisAsm body;
    body.ldi(7, 0xABCD).ldi(0, 1).halt();
    uint16_t main;
    std::vector<uint8_t> p = programWithMain(body, &main);
    ASSERT_EQ(setProgram(mixer, p), 0);
    EXPECT_EQ(error(), 0) << "nothing ran yet";
    std::vector<float> out = render(1024);
    uint8_t routine = 99, traceCount = 99;
    uint32_t registers[20];
    uint16_t trace[255];
    EXPECT_EQ(error(&routine, registers, &traceCount, trace), TA_DSP_BAD_RESULT);
    EXPECT_EQ(routine, TA_DSP_MAIN_ROUTINE);
    EXPECT_EQ(registers[0], 1u);
    EXPECT_EQ(registers[7], 0xABCDu);
    EXPECT_EQ(registers[RIS_PC], uint32_t(main + 12)) << "on the halt";
    EXPECT_EQ(traceCount, 1);
    EXPECT_EQ(trace[0], main + 12);
    // The audio passes unprocessed, in the failing chunk and after it.
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(out[2 * i], toneValue(uint64_t(i), rate)) << i;
        ASSERT_EQ(out[2 * i + 1], toneValue(uint64_t(i), rate)) << i;
    }
    // Messages are dropped and the report stays.
    const uint32_t word = 5;
    EXPECT_EQ(taSendDSPMessage(mixer, 1, &word), 0);
    render(512);
    EXPECT_EQ(error(), TA_DSP_BAD_RESULT);
    uint8_t count = 7;
    EXPECT_EQ(taGetDSPError(mixer, NULL, NULL, &count, NULL), TA_DSP_BAD_RESULT);
    EXPECT_EQ(count, 1);
    // A format change does not bring a failed program back.
    open(44100);
    render(512);
    EXPECT_EQ(error(), TA_DSP_BAD_RESULT);
}

TEST_F(DSPPrograms, ErrorReportHasTheCallTrace) {
    // main calls sub1, which enters a frame and calls sub2, which enters a frame and calls
    // an empty interrupt slot.
    RisAsm b;
    uint16_t base = 0;
    programWithMain(RisAsm(), &base);  // where the body will start
    b.pop(1).pop(2);
    uint16_t callSub1 = uint16_t(base + b.here());
    b.call(0).ldi(0, 0).halt();
    uint16_t sub1 = uint16_t(base + b.here());
    b.intr(0);
    uint16_t callSub2 = uint16_t(base + b.here());
    b.call(0).intr(1).ret();
    uint16_t sub2 = uint16_t(base + b.here());
    b.intr(0).intr(200).intr(1).ret();
    b.patch16(uint16_t(callSub1 - base + 1), sub1);
    b.patch16(uint16_t(callSub2 - base + 1), sub2);
    ASSERT_EQ(setProgram(mixer, programWithMain(b)), 0);
    render(512);
    uint8_t routine = 0, traceCount = 0;
    uint32_t registers[20];
    uint16_t trace[255];
    EXPECT_EQ(error(&routine, registers, &traceCount, trace), RIS_INTERRUPT_FAILED);
    EXPECT_EQ(routine, TA_DSP_MAIN_ROUTINE);
    EXPECT_EQ(registers[0], 5u) << "an empty slot leaves 5 in register 0";
    ASSERT_EQ(traceCount, 3);
    EXPECT_EQ(trace[0], sub2 + 3) << "the counter, on the interrupt number";
    EXPECT_EQ(trace[1], callSub2 + 3) << "the link register";
    EXPECT_EQ(trace[2], callSub2 + 3) << "the link saved in sub2's frame";
}

TEST_F(DSPPrograms, InitializerFailuresAreReportedAtOnce) {
    struct Case {
        const char *name;
        std::vector<uint8_t> program;
        uint32_t stack;
        int32_t code;
        int32_t routine;
    };
    RisAsm badEntry;
    badEntry.ldi(0, 0xFFFF).halt();
    RisAsm divide;
    divide.ldi(1, 0).alu(RIS_DIVS, 1, 1, 1);
    RisAsm spin;
    spin.jmp(0);
    RisAsm failingInitMessage;  // every entry is 19: a division by 0
    failingInitMessage.ldi(0, 19).ldi(1, 19).ldi(2, 19).halt().ldi(1, 0).alu(RIS_DIVU, 1, 1, 1);
    const Case cases[] = {
        {"entry outside the memory", badEntry.code, 256, TA_DSP_BAD_RESULT, 0},
        {"division by zero", divide.code, 256, RIS_DIVIDE_BY_ZERO, 0},
        {"stack too small for the initializer", lowpassProgram(), 12, RIS_STACK_OVERFLOW, 0},
        {"no end within the budget", spin.code, 256, TA_DSP_NOT_RESPONDING, 0},
        {"initializer message processor fails", failingInitMessage.code, 256, RIS_DIVIDE_BY_ZERO, 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(setProgram(mixer, c.program, c.stack), 0) << c.name;
        uint8_t routine = 99;
        EXPECT_EQ(taGetDSPError(mixer, &routine, NULL, NULL, NULL), c.code) << c.name;
        EXPECT_EQ(routine, c.routine) << c.name;
    }
    // The failed program is skipped: the audio passes.
    std::vector<float> out = render(512);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(out[2 * i], toneValue(uint64_t(i), rate)) << i;
}

TEST_F(DSPPrograms, MessagesThatDoNotFitTheStack) {
    ASSERT_EQ(setProgram(mixer, lowpassProgram(), 64), 0);
    render(512);
    std::vector<uint32_t> words(16, risWord(3000.0f));  // 17 words with the count: 68 bytes
    ASSERT_EQ(taSendDSPMessage(mixer, words.size(), words.data()), 0);
    render(512);
    uint8_t routine = 0;
    EXPECT_EQ(error(&routine), RIS_STACK_OVERFLOW);
    EXPECT_EQ(routine, TA_DSP_MAIN_MESSAGE_PROCESSOR);
}

TEST_F(DSPPrograms, InterfaceChecks) {
    std::vector<uint8_t> p = lowpassProgram();
    const uint32_t word = 1;
    EXPECT_EQ(taSetDSP(NULL, uint32_t(p.size()), p.data(), 256, 0, NULL), -93);
    EXPECT_EQ(taSetDSP(mixer, uint32_t(p.size()), NULL, 256, 0, NULL), -93);
    EXPECT_EQ(taSetDSP(mixer, uint32_t(p.size()), p.data(), 256, 1, NULL), -93);
    ToneSource *tone = addTone(sink);
    EXPECT_EQ(taSetDSP(&tone->machine, uint32_t(p.size()), p.data(), 256, 0, NULL), -87);
    EXPECT_EQ(taSendDSPMessage(&tone->machine, 1, &word), -87);
    EXPECT_EQ(taGetDSPError(&tone->machine, NULL, NULL, NULL, NULL), -87);
    EXPECT_EQ(taSendDSPMessage(NULL, 1, &word), -93);
    EXPECT_EQ(taSendDSPMessage(mixer, 1, NULL), -93);
    EXPECT_EQ(taGetDSPError(NULL, NULL, NULL, NULL, NULL), -93);
    // A mixer without a program.
    EXPECT_EQ(taSendDSPMessage(mixer, 1, &word), -85);
    EXPECT_EQ(taGetDSPError(mixer, NULL, NULL, NULL, NULL), -85);

    // Too large for the 16-bit memory: a 512-frame stereo buffer takes 4096 bytes.
    std::vector<uint8_t> big(0x20000, 0);
    EXPECT_EQ(taSetDSP(mixer, 60000, big.data(), 2048, 0, NULL), -80);
    EXPECT_EQ(taSetDSP(mixer, 61180, big.data(), 260, 0, NULL), -80);
    EXPECT_EQ(taSetDSP(mixer, 61179, big.data(), 260, 0, NULL), -80) << "with an alignment byte";
    EXPECT_EQ(taSetDSP(mixer, 61179, big.data(), 259, 0, NULL), 0) << "just fits";
    // (Zero bytes are no-operations: the initializer runs on into its arguments on the stack,
    // whose bytes 0x80 0xBB of the rate 48000 are no opcodes.)
    EXPECT_EQ(taGetDSPError(mixer, NULL, NULL, NULL, NULL), RIS_UNKNOWN_OPCODE);
    // Lengths that would wrap as 16-bit values are refused, not cut down.
    EXPECT_EQ(taSetDSP(mixer, 0x10000 + 16, big.data(), 256, 0, NULL), -80);
    EXPECT_EQ(taSetDSP(mixer, 16, big.data(), 0xFFFFFFF0u, 0, NULL), -80);
    EXPECT_EQ(taSetDSP(mixer, 16, big.data(), 0x10000, 0, NULL), -80);
    EXPECT_EQ(taSetDSP(mixer, 0xFFFFFFFFu, big.data(), 0, 0, NULL), -80);
}

}  // namespace
