// The interrupt routines that signal-processor programs call: maths, stack frames,
// biquad and reverb resources, and the checks of their arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tarnwell_audio/src/ta_biquad.h"
#include "tarnwell_audio/src/ta_dsp.h"
#include "tarnwell_audio/src/ta_reverb.h"
#include "tarnwell_audio/tests/dsp/ris_asm.h"

namespace {

// A machine wired as a program's machine: the interrupt dispatcher and a resource list.
struct Host {
    // The dispatcher finds the resource list through m->user, so the list must be set before run.
    // The destructor frees the resources before the machine that refers to them.
    RisMachine *m = nullptr;
    TaDSPResourceList resources{};
    Host(const RisAsm &a, uint32_t dataSize = 256, uint32_t stackSize = 256) {
        m = risNewVM(a.code.data(), uint32_t(a.code.size()), dataSize, stackSize);
        EXPECT_EQ(taDSPInitResources(&resources), 0);
        risOnInterrupt(m, taDSPDispatchInterrupt);
        m->user = &resources;
    }
    ~Host() {
        taDSPFreeResources(&resources);
        risDeleteVM(m);
    }
    // Runs with a budget of 100000 steps; the return value is the machine's stop reason.
    int32_t run() { return risRun(m, 100000); }
    // r0 holds a routine's result, or the error code when an interrupt fails.
    uint32_t r0() const { return m->registers[0]; }
};

// Pushes the words so that the first of them ends on top (is popped first).
RisAsm &pushArgs(RisAsm &a, std::initializer_list<uint32_t> firstPoppedFirst) {
    std::vector<uint32_t> v(firstPoppedFirst);
    for (size_t i = v.size(); i-- > 0;) a.ldi(1, v[i]).push(1);
    return a;
}
RisAsm pushArgs(RisAsm &&a, std::initializer_list<uint32_t> firstPoppedFirst) {
    pushArgs(a, firstPoppedFirst);
    return std::move(a);
}

// The word the machine carries for a float; risFloat reads one back.
uint32_t w(float f) { return risWord(f); }

struct MathCase {
    uint8_t slot;
    std::vector<uint32_t> args;  // first popped first
    uint32_t expected;
    bool approx;                 // compare as floats within 1e-6 relative
};

// Each slot gets its arguments popped first-listed first and leaves its result in r0. Rows 34
// check that rounding takes halves away from zero and that large integral values such as 2^24 - 1
// and 2^23 + 1 come back unchanged. Slots 36 and 38 work on integer words, so INT_MIN stays
// INT_MIN under 36. The slot pairs 40/41 and 43/44 pick opposite results from the same two words.
TEST(DSPInterrupts, Maths) {
    const float pi = 3.14159265f;
    const std::vector<MathCase> cases = {
        {16, {w(0.0f)}, w(1.0f), false},
        {17, {w(pi / 2)}, w(1.0f), true},
        {18, {w(pi / 4)}, w(1.0f), true},
        {19, {w(1.0f)}, w(0.0f), false},
        {20, {w(1.0f)}, w(pi / 2), true},
        {21, {w(1.0f)}, w(pi / 4), true},
        {22, {w(1.0f), w(-1.0f)}, w(3 * pi / 4), true},   // atan2(y, x)
        {23, {w(0.0f)}, w(1.0f), false},
        {24, {w(0.0f)}, w(0.0f), false},
        {25, {w(100.0f)}, w(1.0f), false},
        {26, {w(1.0f)}, w(2.7182817f), true},
        {27, {w(1.0f)}, w(0.0f), false},
        {28, {w(1000.0f)}, w(3.0f), true},
        {29, {w(2.0f), w(10.0f)}, w(1024.0f), false},      // x to the power y
        {30, {w(16.0f)}, w(4.0f), false},
        {31, {w(7.5f), w(2.0f)}, w(1.5f), false},          // remainder of x / y
        {32, {w(-1.5f)}, w(-2.0f), false},
        {33, {w(-1.5f)}, w(-1.0f), false},
        {34, {w(2.5f)}, w(3.0f), false},                   // halves away from zero
        {34, {w(-2.5f)}, w(-3.0f), false},
        {34, {w(-2.4f)}, w(-2.0f), false},
        {34, {w(16777215.0f)}, w(16777215.0f), false},
        {34, {w(8388609.0f)}, w(8388609.0f), false},       // 2^23 + 1 stays
        {35, {w(-0.0f)}, w(0.0f), false},
        {35, {w(-3.0f)}, w(3.0f), false},
        {36, {uint32_t(-7)}, 7, false},
        {36, {0x80000000u}, 0x80000000u, false},           // INT_MIN stays INT_MIN
        {37, {w(-0.5f)}, w(-1.0f), false},
        {37, {w(0.0f)}, w(0.0f), false},
        {37, {w(3.0f)}, w(1.0f), false},
        {38, {uint32_t(-9)}, 0xFFFFFFFFu, false},
        {38, {0}, 0, false},
        {38, {9}, 1, false},
        {39, {w(2.0f), w(-1.0f)}, w(-1.0f), false},
        {40, {0xFFFFFFFFu, 1}, 1, false},
        {41, {0xFFFFFFFFu, 1}, 0xFFFFFFFFu, false},
        {42, {w(2.0f), w(-1.0f)}, w(2.0f), false},
        {43, {0xFFFFFFFFu, 1}, 0xFFFFFFFFu, false},
        {44, {0xFFFFFFFFu, 1}, 1, false},
    };
    for (const MathCase &c : cases) {
        RisAsm a;
        // Pushes the arguments in reverse so that the first-listed one is popped first.
        for (size_t i = c.args.size(); i-- > 0;) a.ldi(1, c.args[i]).push(1);
        a.intr(c.slot).halt();
        Host h(a);
        ASSERT_EQ(h.run(), RIS_HALTED) << "slot " << int(c.slot);
        // A routine must consume every argument it pops, leaving the stack empty.
        EXPECT_EQ(risStackCount(h.m), 0) << "the arguments are popped, slot " << int(c.slot);
        if (c.approx)
            EXPECT_NEAR(risFloat(h.r0()), risFloat(c.expected), 1e-6) << "slot " << int(c.slot);
        else
            EXPECT_EQ(h.r0(), c.expected) << "slot " << int(c.slot) << " got " << risFloat(h.r0());
        // With one argument too few the routine fails with a stack underflow.
        RisAsm shortA;
        // The loop stops at index 1 and drops the first-popped argument, so the routine runs out
        // of words one short. For one-argument slots nothing is pushed at all.
        for (size_t i = c.args.size(); i-- > 1;) shortA.ldi(1, c.args[i]).push(1);
        shortA.intr(c.slot).halt();
        Host s(shortA);
        EXPECT_EQ(s.run(), RIS_INTERRUPT_FAILED) << "slot " << int(c.slot);
        EXPECT_EQ(s.r0(), uint32_t(RIS_STACK_UNDERFLOW)) << "slot " << int(c.slot);
    }
}

// An unassigned slot fails the interrupt with code 5, the "error occurred while processing an
// interrupt" text. The PC stops one past the interrupt opcode at address 0.
TEST(DSPInterrupts, EmptySlotsFailWithFive) {
    for (int slot : {2, 15, 45, 95, 107, 111, 121, 255}) {
        RisAsm a;
        a.intr(uint8_t(slot)).halt();
        Host h(a);
        EXPECT_EQ(h.run(), RIS_INTERRUPT_FAILED) << slot;
        EXPECT_EQ(h.r0(), 5u) << slot;
        EXPECT_EQ(h.m->registers[RIS_PC], 1u) << slot;
    }
}

// With no data area the stack grows down from memorySize. Enter frame pushes two words (8 bytes)
// and sets FP to the new SP, top - 8. Leave frame restores FP and LR and drops both the locals and
// the saved words, bringing SP back to top.
TEST(DSPInterrupts, StackFrames) {
    // enter frame saves the frame pointer and the link; leave frame restores them.
    RisAsm a;
    a.ldi(RIS_FP, 0x1111).ldi(RIS_LR, 0x2222).intr(0);
    a.mov(2, RIS_FP).mov(3, RIS_SP);
    a.ldi(RIS_LR, 5).ldi(4, 77).push(4).push(4);  // locals
    a.intr(1).halt();
    Host h(a, 0, 64);
    const uint32_t top = h.m->memorySize;
    ASSERT_EQ(h.run(), RIS_HALTED);
    EXPECT_EQ(h.m->registers[2], top - 8);
    EXPECT_EQ(h.m->registers[3], top - 8);
    EXPECT_EQ(h.m->registers[RIS_FP], 0x1111u);
    EXPECT_EQ(h.m->registers[RIS_LR], 0x2222u);
    EXPECT_EQ(h.m->registers[RIS_SP], top);

    // No room for the two words.
    RisAsm full;
    // An 8-byte stack holds two words; one push leaves room for only one, so saving two overflows.
    full.push(0).intr(0).halt();
    Host f(full, 0, 8);
    EXPECT_EQ(f.run(), RIS_INTERRUPT_FAILED);
    EXPECT_EQ(f.r0(), uint32_t(RIS_STACK_OVERFLOW));

    // Leaving a frame whose pointer is not on the stack does not read outside it.
    for (uint32_t fp : {0u, 0xFFFFu, 0x7FFFFFFFu, 60u}) {
        RisAsm bad;
        bad.ldi(RIS_FP, fp).push(0).push(0).intr(1).halt();
        Host b(bad, 0, 16);
        EXPECT_EQ(b.run(), RIS_INTERRUPT_FAILED) << fp;
        EXPECT_EQ(b.r0(), uint32_t(RIS_STACK_UNDERFLOW)) << fp;
    }
}

// Resource 0 is reserved, so the first filter created is handle 1. Slot 99 takes the handle,
// frequency and parameter. Slot 97 takes the handle, byte address, sample count and stride. Slot
// 98 clears the history. r7 keeps slot 97's r0, 0 on success.
TEST(DSPInterrupts, BiquadResources) {
    const uint16_t D = 200;  // data: 8 floats
    RisAsm a;
    pushArgs(a, {48000}).intr(96).mov(5, 0);                             // r5 = filter
    a.mov(6, 5);
    a.ldi(1, w(-3.0103f)).push(1).ldi(1, w(1000.0f)).push(1).push(6).intr(99);  // low-pass
    a.ldi(1, 2).push(1).ldi(1, 4).push(1).ldi(1, D).push(1).push(6).intr(97);   // 4 samples, stride 2
    a.mov(7, 0);
    a.push(6).intr(98);                                                  // clear history
    a.halt();
    // Pads the code to byte 200 so the 8 test floats sit at a known address D.
    a.code.resize(D, 0);
    for (int i = 0; i < 8; ++i) a.f32(i % 2 ? 9.0f : 1.0f);  // a step on the even floats
    Host h(a, 0, 64);
    ASSERT_EQ(h.run(), RIS_HALTED);
    EXPECT_EQ(h.m->registers[5], 1u) << "the first resource is number 1";
    EXPECT_EQ(h.m->registers[7], 0u);
    // One entry is reserved and one is the filter.
    ASSERT_EQ(h.resources.count, 2);
    SFBiquadState ref{};
    ref.rate = 48000;
    sf_lowpass(&ref, 1000.0f, -3.0103f);
    float expect[4] = {1, 1, 1, 1};
    // Four samples of a unit step through the same design from rest are the expected outputs for
    // the even floats.
    sf_biquad_process(&ref, expect, 4, 1);
    const float *data = (const float *)(h.m->memory + D);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(data[2 * i], expect[i]) << i;
        EXPECT_EQ(data[2 * i + 1], 9.0f) << i;
    }
    const SFBiquadState *s = (const SFBiquadState *)h.resources.entries[1].argument;
    EXPECT_EQ(s->rate, 48000);
    EXPECT_EQ(s->b0, ref.b0);
    EXPECT_EQ(s->y1, 0.0f) << "history cleared";

    // Every design slot reaches its design.
    struct Design {
        uint8_t slot;
        std::vector<uint32_t> params;
        void (*apply)(SFBiquadState *);
    };
    // Slots 100-106 take (handle, frequency, Q or slope[, gain]) and must give exactly the
    // coefficients of the matching C design. Slot 99 (lowpass) is checked above.
    const Design designs[] = {
        {100, {w(500.0f), w(2.0f)}, [](SFBiquadState *x) { sf_highpass(x, 500.0f, 2.0f); }},
        {101, {w(500.0f), w(2.0f)}, [](SFBiquadState *x) { sf_bandpass(x, 500.0f, 2.0f); }},
        {102, {w(500.0f), w(2.0f)}, [](SFBiquadState *x) { sf_notch(x, 500.0f, 2.0f); }},
        {103, {w(500.0f), w(2.0f), w(6.0f)}, [](SFBiquadState *x) { sf_peaking(x, 500.0f, 2.0f, 6.0f); }},
        {104, {w(500.0f), w(2.0f)}, [](SFBiquadState *x) { sf_allpass(x, 500.0f, 2.0f); }},
        {105, {w(500.0f), w(1.0f), w(6.0f)}, [](SFBiquadState *x) { sf_lowshelf(x, 500.0f, 1.0f, 6.0f); }},
        {106, {w(500.0f), w(1.0f), w(6.0f)}, [](SFBiquadState *x) { sf_highshelf(x, 500.0f, 1.0f, 6.0f); }},
    };
    for (const Design &d : designs) {
        RisAsm b;
        pushArgs(b, {44100}).intr(96).mov(6, 0);
        for (size_t i = d.params.size(); i-- > 0;) b.ldi(1, d.params[i]).push(1);
        b.push(6).intr(d.slot).halt();
        Host g(b);
        ASSERT_EQ(g.run(), RIS_HALTED) << int(d.slot);
        SFBiquadState want{};
        want.rate = 44100;
        d.apply(&want);
        const SFBiquadState *got = (const SFBiquadState *)g.resources.entries[1].argument;
        EXPECT_EQ(got->b0, want.b0) << int(d.slot);
        EXPECT_EQ(got->b2, want.b2) << int(d.slot);
        EXPECT_EQ(got->a1, want.a1) << int(d.slot);
        EXPECT_EQ(got->a2, want.a2) << int(d.slot);
    }
}

// Slot 112 creates a reverb from eight words and returns its handle. Slots 115-120 set one value
// each, 114 mutes and 113 processes. Slot 113 takes the handle, byte address, frame count and
// stride, here 4 frames at stride 2 over 8 floats.
TEST(DSPInterrupts, ReverbResources) {
    const uint16_t D = 300;
    RisAsm a;
    // rate, channels, room, damping, wet, dry, width, mode (first popped first)
    pushArgs(a, {22050, 2, w(0.5f), w(0.5f), w(1.0f / 3), w(0.0f), w(1.0f), w(0.0f)});
    a.intr(112).mov(6, 0);
    a.ldi(1, w(0.9f)).push(1).push(6).intr(115);                   // room size
    a.ldi(1, w(0.2f)).push(1).push(6).intr(116);                   // damping
    a.ldi(1, w(0.5f)).push(1).push(6).intr(117);                   // wet
    a.ldi(1, w(0.25f)).push(1).push(6).intr(118);                  // dry
    a.ldi(1, w(0.5f)).push(1).push(6).intr(119);                   // width
    a.ldi(1, w(0.0f)).push(1).push(6).intr(120);                   // mode
    a.push(6).intr(114);                                           // mute
    a.ldi(1, 2).push(1).ldi(1, 4).push(1).ldi(1, D).push(1).push(6).intr(113);  // 4 frames
    a.halt();
    a.code.resize(D, 0);
    for (int i = 0; i < 8; ++i) a.f32(1.0f);
    Host h(a, 0, 128);
    ASSERT_EQ(h.run(), RIS_HALTED);
    EXPECT_EQ(h.m->registers[6], 1u);
    const FVReverb *rv = (const FVReverb *)h.resources.entries[1].argument;
    EXPECT_EQ(rv->channels, 2);
    EXPECT_EQ(rv->combs[0].length, 558);
    EXPECT_NEAR(fv_rm_getroomsize(rv), 0.9f, 1e-6);
    EXPECT_NEAR(fv_rm_getdamp(rv), 0.2f, 1e-6);
    EXPECT_NEAR(fv_rm_getwet(rv), 0.5f, 1e-6);
    EXPECT_NEAR(fv_rm_getdry(rv), 0.25f, 1e-6);
    EXPECT_EQ(fv_rm_getwidth(rv), 0.5f);
    // The first frames come out dry (the combs have not filled yet).
    const float *data = (const float *)(h.m->memory + D);
    // Dry 0.25 is stored as 0.5, so an input of 1.0 gives 0.5. The shortest comb at 22050 Hz is
    // 558 frames, so four frames carry no wet signal.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(data[i], 0.5f);
}

struct FailCase {
    const char *name;
    RisAsm program;
    int32_t rc;
    uint32_t r0;
};

// Resource and memory arguments are checked before anything is touched.
TEST(DSPInterrupts, ArgumentChecks) {
    // Each helper leaves one resource, handle 1, that the failing calls below point at.
    auto withBiquad = [] {
        RisAsm a;
        pushArgs(a, {48000}).intr(96);  // resource 1
        return a;
    };
    auto withReverb = [] {
        RisAsm a;
        pushArgs(a, {8000, 2, w(0.5f), w(0.5f), w(0.3f), w(0.5f), w(1.0f), w(0.0f)}).intr(112);
        return a;
    };
    std::vector<FailCase> cases;
    auto add = [&](const char *name, RisAsm a, int32_t rc, uint32_t r0) {
        a.halt();
        cases.push_back({name, a, rc, r0});
    };
    // The creation slots report a short stack by leaving 7 (the stack underflow code) in r0 and
    // letting the program run on to its halt. The maths slots instead fail the interrupt.
    add("biquad create without arguments", RisAsm().intr(96), RIS_HALTED, 7);
    add("reverb create with too few arguments",
        pushArgs(RisAsm(), {8000, 2, 0, 0, 0, 0, 0}).intr(112), RIS_HALTED, 7);
    add("biquad rate 0", pushArgs(RisAsm(), {0}).intr(96), RIS_INTERRUPT_FAILED, uint32_t(-89));
    add("biquad rate negative", pushArgs(RisAsm(), {uint32_t(-5)}).intr(96),
        RIS_INTERRUPT_FAILED, uint32_t(-89));
    add("reverb rate 0", pushArgs(RisAsm(), {0, 2, 0, 0, 0, 0, 0, 0}).intr(112),
        RIS_INTERRUPT_FAILED, uint32_t(-89));
    add("reverb rate above the cap",
        pushArgs(RisAsm(), {FV_MAX_RATE + 1, 2, 0, 0, 0, 0, 0, 0}).intr(112),
        RIS_INTERRUPT_FAILED, uint32_t(-89));
    add("reverb rate that overflows rate x tuning",
        pushArgs(RisAsm(), {0x7FFFFFFF, 2, 0, 0, 0, 0, 0, 0}).intr(112),
        RIS_INTERRUPT_FAILED, uint32_t(-89));
    add("reverb without channels", pushArgs(RisAsm(), {8000, 0, 0, 0, 0, 0, 0, 0}).intr(112),
        RIS_INTERRUPT_FAILED, uint32_t(-90));
    // Index 0 is the reserved entry, so it counts as missing like any index at or past count.
    add("index 0", pushArgs(withBiquad(), {0}).intr(98), RIS_INTERRUPT_FAILED, TA_DSP_BAD_RESOURCE);
    add("index past the list", pushArgs(withBiquad(), {2}).intr(98), RIS_INTERRUPT_FAILED,
        TA_DSP_BAD_RESOURCE);
    add("negative index", pushArgs(withBiquad(), {uint32_t(-1)}).intr(98), RIS_INTERRUPT_FAILED,
        TA_DSP_BAD_RESOURCE);
    add("reverb routine on a biquad", pushArgs(withBiquad(), {1}).intr(114), RIS_INTERRUPT_FAILED,
        TA_DSP_BAD_RESOURCE);
    add("biquad routine on a reverb", pushArgs(withReverb(), {1, w(1000), w(0)}).intr(99),
        RIS_INTERRUPT_FAILED, TA_DSP_BAD_RESOURCE);
    // Code 8 is the invalid memory address error, used for any sample range that would leave
    // memory. Here 8 samples from 0xFFF0 run past a small machine.
    add("biquad over memory past the end", pushArgs(withBiquad(), {1, 0xFFF0, 8, 1}).intr(97),
        RIS_INTERRUPT_FAILED, 8);
    add("biquad with a negative address", pushArgs(withBiquad(), {1, uint32_t(-4), 1, 1}).intr(97),
        RIS_INTERRUPT_FAILED, 8);
    add("biquad with a negative count", pushArgs(withBiquad(), {1, 0, uint32_t(-1), 1}).intr(97),
        RIS_INTERRUPT_FAILED, 8);
    add("biquad with a stride beyond the memory", pushArgs(withBiquad(), {1, 0, 2, 100000}).intr(97),
        RIS_INTERRUPT_FAILED, 8);
    add("biquad with a stride reaching below 0", pushArgs(withBiquad(), {1, 16, 3, uint32_t(-3)}).intr(97),
        RIS_INTERRUPT_FAILED, 8);
    add("biquad at an unaligned address", pushArgs(withBiquad(), {1, 2, 1, 1}).intr(97),
        RIS_INTERRUPT_FAILED, 8);
    // A zero count touches nothing, so even an out-of-range address is accepted.
    add("biquad over nothing", pushArgs(withBiquad(), {1, 0xFFF0, 0, 1}).intr(97), RIS_HALTED, 0);
    add("biquad backwards inside", pushArgs(withBiquad(), {1, 16, 3, uint32_t(-2)}).intr(97),
        RIS_HALTED, 0);
    // Stride 0 processes both frames at the same place, which stays inside memory.
    add("reverb frames at one place", pushArgs(withReverb(), {1, 0, 2, 0}).intr(113),
        RIS_HALTED, 0);
    add("reverb frames past the end", pushArgs(withReverb(), {1, 0, 0x4000, 2}).intr(113),
        RIS_INTERRUPT_FAILED, 8);
    for (FailCase &c : cases) {
        Host h(c.program, 0, 64);
        EXPECT_EQ(h.run(), c.rc) << c.name;
        EXPECT_EQ(h.r0(), c.r0) << c.name;
        // A failed interrupt leaves the PC one past the interrupt opcode, so the byte before it is
        // RIS_INT.
        if (c.rc != RIS_HALTED) {
            EXPECT_EQ(h.m->memory[h.m->registers[RIS_PC] - 1], RIS_INT) << c.name;
        }
    }
    EXPECT_STREQ(taGetDSPErrorString(TA_DSP_BAD_RESOURCE),
                 "Signal processor referred to a missing resource or one of another kind");
}

TEST(DSPInterrupts, ResourceList) {
    TaDSPResourceList list{};
    ASSERT_EQ(taDSPInitResources(&list), 0);
    // Init reserves entry 0, so count starts at 1 with room for 4.
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.capacity, 4);
    EXPECT_EQ(taDSPAddResource(NULL, NULL, NULL), -93);
    // static lets the captureless lambda convert to the plain function pointer that the list
    // stores while still counting calls.
    static int released;
    released = 0;
    auto release = [](void *) { released++; };
    // Handles run 1 to TA_DSP_MAX_RESOURCES - 1, and capacity grows to exactly the cap.
    for (int i = 1; i < TA_DSP_MAX_RESOURCES; ++i) ASSERT_EQ(taDSPAddResource(&list, release, NULL), i);
    EXPECT_EQ(list.capacity, TA_DSP_MAX_RESOURCES);
    EXPECT_EQ(taDSPAddResource(&list, release, NULL), -1) << "the list does not grow without end";
    // Free calls each added entry's release once (the reserved entry is not counted) and nulls the
    // entries.
    taDSPFreeResources(&list);
    EXPECT_EQ(released, TA_DSP_MAX_RESOURCES - 1);
    EXPECT_EQ(list.entries, nullptr);
}

TEST(DSPInterrupts, ErrorAndRoutineTexts) {
    const char *texts[] = {"No error",
                           "Signal processor is not responding",
                           "Signal processor program encountered an unknown opcode",
                           "Signal processor program encountered an unsupported opcode",
                           "Signal processor tried to access an invalid register",
                           "Signal processor error occurred while processing an interrupt",
                           "Signal processor stack overflow",
                           "Signal processor stack underflow",
                           "Signal processor tried to access an invalid memory address",
                           "Signal processor returned an error code or bad value",
                           "Signal processor tried to divide by zero"};
    // Codes 0-10 each have a text; any other code, such as 12 or -6, gets the fallback.
    for (int i = 0; i <= 10; ++i) EXPECT_STREQ(taGetDSPErrorString(i), texts[i]) << i;
    EXPECT_STREQ(taGetDSPErrorString(12), "Not a DSP error code");
    EXPECT_STREQ(taGetDSPErrorString(-6), "Not a DSP error code");
    // Routine numbers 0-3 are named; anything else, including negatives, gets the fallback.
    EXPECT_STREQ(taGetDSPRoutineName(0), "Initializer Routine");
    EXPECT_STREQ(taGetDSPRoutineName(1), "Initializer Message Processor");
    EXPECT_STREQ(taGetDSPRoutineName(2), "Main Message Processor");
    EXPECT_STREQ(taGetDSPRoutineName(3), "Main Routine");
    EXPECT_STREQ(taGetDSPRoutineName(4), "Not a DSP Routine");
    EXPECT_STREQ(taGetDSPRoutineName(-1), "Not a DSP Routine");
    EXPECT_EQ(taGetDSPVersion(), 0);
}

}  // namespace
