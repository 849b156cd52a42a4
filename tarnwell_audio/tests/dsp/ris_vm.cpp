// The signal-processor virtual machine: opcodes, faults, the stack, the budget,
// interrupts and console input and output.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "tarnwell_audio/src/ta_ris.h"
#include "tarnwell_audio/tests/dsp/ris_asm.h"

namespace {

// Lets std::unique_ptr free each machine with risDeleteVM, so a machine is released even when an
// ASSERT leaves a test early.
struct VMDeleter {
    void operator()(RisMachine *m) const { risDeleteVM(m); }
};
using VM = std::unique_ptr<RisMachine, VMDeleter>;

// A refused size combination makes risNewVM return null, which gives an empty VM that callers
// check with ASSERT_TRUE. The defaults are no data and a 64-byte stack.
VM makeVM(const RisAsm &a, uint32_t dataSize = 0, uint32_t stackSize = 64) {
    return VM(risNewVM(a.code.data(), uint32_t(a.code.size()), dataSize, stackSize));
}

// Pads the program with zero bytes up to `length` (so that data can start at a fixed
// address).
RisAsm &padTo(RisAsm &a, size_t length) {
    // The program must already be no longer than length, because resize would otherwise cut it.
    a.code.resize(length, 0);
    return a;
}

// Budget 0 means no instruction limit, as InstructionBudget shows. Here a one-byte halt program
// with no data or stack ends at once.
TEST(RisVM, SmallestProgramsAndLimits) {
    RisAsm halt;
    halt.halt();
    VM m = makeVM(halt, 0, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(risRun(m.get(), 0), RIS_HALTED);
    EXPECT_EQ(m->registers[RIS_PC], 0u);  // the counter stays on the halt
    // Because the counter stays on the halt, running the machine again halts again without
    // advancing.
    EXPECT_EQ(risRun(m.get(), 0), RIS_HALTED);

    VM empty(risNewVM(NULL, 0, 0, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->memorySize, 0);
    // With no memory at all, fetching the first instruction at address 0 is already outside the
    // machine.
    EXPECT_EQ(risRun(empty.get(), 0), RIS_BAD_ADDRESS);

    // The whole 16-bit memory can be used, and not a byte more.
    VM full(risNewVM(NULL, 0, 0, 0xFFFF));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->memorySize, 0xFFFF);
    // Memory is program, then data, then stack, and the stack pointer starts at the end of memory.
    // Here that is 0 + 0 + 0xFFFF, with no bytes pushed yet.
    EXPECT_EQ(full->registers[RIS_SP], 0xFFFFu);
    EXPECT_EQ(risStackCount(full.get()), 0);
}

// Sizes are checked at full width: sums that would wrap into a small 16-bit memory are
// refused instead of copying the program into a memory that is too small.
TEST(RisVM, SizesAreCheckedAtFullWidth) {
    // Total memory may be at most 0xFFFF bytes. 0x10000 alone is one too many, and 0xFFFF + 1
    // reaches it too. 0x10010 would wrap to 0x10 in 16 bits. A null program with a non-zero length
    // is refused as well.
    std::vector<uint8_t> big(0x10000, 1);
    EXPECT_EQ(risNewVM(big.data(), 0x10000, 0, 0), nullptr);
    EXPECT_EQ(risNewVM(big.data(), 0xFFFF, 0, 1), nullptr);
    EXPECT_EQ(risNewVM(big.data(), 60000, 6000, 0), nullptr);        // 66000 wraps to 464
    EXPECT_EQ(risNewVM(big.data(), 16, 0, 0xFFFFFFF0u), nullptr);     // 32-bit wrap to 0
    EXPECT_EQ(risNewVM(big.data(), 0x10010, 0, 0), nullptr);
    EXPECT_EQ(risNewVM(NULL, 4, 0, 0), nullptr);
    VM ok(risNewVM(big.data(), 0xFFFF, 0, 0));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->memorySize, 0xFFFF);
}

// Each case runs dest = a op b, with a and b in registers 1 and 2 and the result read from
// register 3.
struct AluCase {
    uint8_t opcode;
    uint32_t a, b, expected;
};

// Float cases compare bit patterns, so the expected values must be exact: -0.0 and NaN keep their
// signs and payloads.
uint32_t f2u(float f) { return risWord(f); }

TEST(RisVM, ThreeRegisterOperations) {
    const float inf = INFINITY, nan = NAN;
    // Worked rules from the table. Shift counts use only their low five bits, so 33 acts as 1 and
    // 32 as 0. MULU keeps the low 32 bits: 0x10000 * 0x10001 = 0x100010000 gives 0x10000. Signed
    // division truncates toward zero, so -7 / 2 = -3. INT32_MIN / -1 gives INT32_MIN and its
    // remainder is 0, with no fault. Compares give -1, 0 or 1, and FCMP gives 2 when either side
    // is NaN.
    const AluCase cases[] = {
        {RIS_ADD, 0xFFFFFFFFu, 2, 1},
        {RIS_FADD, f2u(1.5f), f2u(2.25f), f2u(3.75f)},
        {RIS_SUB, 1, 2, 0xFFFFFFFFu},
        {RIS_FSUB, f2u(1.0f), f2u(2.5f), f2u(-1.5f)},
        {RIS_MULU, 0x10000, 0x10001, 0x10000},
        {RIS_MULS, uint32_t(-3), 7, uint32_t(-21)},
        {RIS_FMUL, f2u(1.5f), f2u(-2.0f), f2u(-3.0f)},
        {RIS_DIVU, 0xFFFFFFFFu, 2, 0x7FFFFFFFu},
        {RIS_DIVS, uint32_t(-7), 2, uint32_t(-3)},
        {RIS_DIVS, uint32_t(INT32_MIN), uint32_t(-1), uint32_t(INT32_MIN)},
        {RIS_DIVS, uint32_t(INT32_MIN), 1, uint32_t(INT32_MIN)},
        {RIS_FDIV, f2u(1.0f), f2u(0.0f), f2u(inf)},
        {RIS_FDIV, f2u(3.0f), f2u(2.0f), f2u(1.5f)},
        {RIS_SHL, 1, 33, 2},
        {RIS_SHL, 3, 31, 0x80000000u},
        {RIS_SHR, 0x80000000u, 31, 1},
        {RIS_SHR, 0x80000000u, 32, 0x80000000u},
        {RIS_SAR, 0x80000000u, 31, 0xFFFFFFFFu},
        {RIS_SAR, 0x40000000u, 30, 1},
        {RIS_REMU, 7, 3, 1},
        {RIS_REMU, 0xFFFFFFFFu, 10, 5},
        {RIS_REMS, uint32_t(-7), 3, uint32_t(-1)},
        {RIS_REMS, uint32_t(INT32_MIN), uint32_t(-1), 0},
        {RIS_REMS, 7, uint32_t(-1), 0},
        {RIS_AND, 0xF0F0, 0xFF00, 0xF000},
        {RIS_OR, 0xF0F0, 0xFF00, 0xFFF0},
        {RIS_XOR, 0xF0F0, 0xFF00, 0x0FF0},
        {RIS_CMPS, uint32_t(-1), 1, 0xFFFFFFFFu},
        {RIS_CMPS, 5, 5, 0},
        {RIS_CMPS, 1, uint32_t(-1), 1},
        {RIS_CMPU, 0xFFFFFFFFu, 1, 1},
        {RIS_CMPU, 1, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {RIS_FCMP, f2u(2.0f), f2u(1.0f), 1},
        {RIS_FCMP, f2u(-1.0f), f2u(1.0f), 0xFFFFFFFFu},
        {RIS_FCMP, f2u(0.0f), f2u(-0.0f), 0},
        {RIS_FCMP, f2u(nan), f2u(1.0f), 2},
        {RIS_FCMP, f2u(1.0f), f2u(nan), 2},
    };
    for (const AluCase &c : cases) {
        RisAsm a;
        // alu takes the opcode, then the destination, then the two source registers.
        a.ldi(1, c.a).ldi(2, c.b).alu(c.opcode, 3, 1, 2).halt();
        VM m = makeVM(a);
        ASSERT_EQ(risRun(m.get(), 0), RIS_HALTED) << "opcode " << int(c.opcode);
        EXPECT_EQ(m->registers[3], c.expected)
            << "opcode " << int(c.opcode) << " a=" << c.a << " b=" << c.b;
    }
    // The destination may be an operand.
    RisAsm a;
    // 5 + 5 = 10 shows that both operands are read before the destination is written.
    a.ldi(1, 5).alu(RIS_ADD, 1, 1, 1).halt();
    VM m = makeVM(a);
    ASSERT_EQ(risRun(m.get(), 0), RIS_HALTED);
    EXPECT_EQ(m->registers[1], 10u);
}

TEST(RisVM, IntegerDivisionByZeroStops) {
    for (uint8_t opcode : {RIS_DIVU, RIS_DIVS, RIS_REMU, RIS_REMS}) {
        RisAsm a;
        // Register 3 is preset to 99 so the test can show the failed division never writes it.
        a.ldi(1, 7).ldi(2, 0).ldi(3, 99).alu(opcode, 3, 1, 2).halt();
        VM m = makeVM(a);
        EXPECT_EQ(risRun(m.get(), 0), RIS_DIVIDE_BY_ZERO) << int(opcode);
        // Each ldi is 6 bytes (opcode, register, 32-bit value). So the alu opcode sits at 18 and
        // its operands at 19, 20 and 21.
        EXPECT_EQ(m->registers[RIS_PC], 18u + 3) << "left on the last operand";
        EXPECT_EQ(m->registers[3], 99u) << "the destination is untouched";
    }
}

struct UnaryCase {
    uint8_t opcode;
    uint32_t in, expected;
};

TEST(RisVM, OneAndTwoRegisterOperations) {
    // FTOI truncates toward zero: 2.7 gives 2 and -2.7 gives -2. 2147483648.0f is the first float
    // past INT32_MAX, so it saturates. 2147483520.0f is the largest float below 2^31 and converts
    // exactly.
    const UnaryCase cases[] = {
        {RIS_NOT, 0x0F0F0F0Fu, 0xF0F0F0F0u},
        {RIS_ITOF, uint32_t(-5), f2u(-5.0f)},
        {RIS_ITOF, uint32_t(INT32_MIN), f2u(-2147483648.0f)},
        {RIS_FTOI, f2u(2.7f), 2},
        {RIS_FTOI, f2u(-2.7f), uint32_t(-2)},
        // Values that do not fit saturate; NaN gives 0.
        {RIS_FTOI, f2u(NAN), 0},
        {RIS_FTOI, f2u(-NAN), 0},
        {RIS_FTOI, f2u(3e9f), uint32_t(INT32_MAX)},
        {RIS_FTOI, f2u(-3e9f), uint32_t(INT32_MIN)},
        {RIS_FTOI, f2u(INFINITY), uint32_t(INT32_MAX)},
        {RIS_FTOI, f2u(-INFINITY), uint32_t(INT32_MIN)},
        {RIS_FTOI, f2u(2147483648.0f), uint32_t(INT32_MAX)},
        {RIS_FTOI, f2u(2147483520.0f), 2147483520u},
        {RIS_FTOI, f2u(-2147483648.0f), uint32_t(INT32_MIN)},
    };
    for (const UnaryCase &c : cases) {
        RisAsm a;
        // Two-register operations take the destination first and the source second; the result is
        // read from register 2.
        a.ldi(1, c.in).op(c.opcode).b8(2).b8(1).halt();
        VM m = makeVM(a);
        ASSERT_EQ(risRun(m.get(), 0), RIS_HALTED);
        EXPECT_EQ(m->registers[2], c.expected) << "opcode " << int(c.opcode) << " in=" << c.in;
    }

    RisAsm a;
    a.ldi(1, 0xFFFFFFFFu).op(RIS_INC).b8(1);           // wraps to 0
    a.ldi(2, 0).op(RIS_DEC).b8(2);                     // wraps to all ones
    a.ldf(3, 1.5f).op(RIS_FINC).b8(3);
    a.ldf(4, 1.5f).op(RIS_FDEC).b8(4);
    // NOP50 and NOP51 each take a register operand and leave it as it was, which register 5
    // keeping 0x12345678 shows.
    a.ldi(5, 0x12345678).op(RIS_NOP50).b8(5).op(RIS_NOP51).b8(5);
    // LDI16 and LDI8 zero-extend their immediates (0xBEEF, 0xAB). mov takes the destination first,
    // so 77 moves from register 8 to register 9.
    a.op(RIS_LDI16).b8(6).u16(0xBEEF).op(RIS_LDI8).b8(7).b8(0xAB).ldi(8, 77).mov(9, 8);
    a.halt();
    VM m = makeVM(a);
    ASSERT_EQ(risRun(m.get(), 0), RIS_HALTED);
    EXPECT_EQ(m->registers[1], 0u);
    EXPECT_EQ(m->registers[2], 0xFFFFFFFFu);
    // FINC and FDEC add and subtract 1.0 as floats: 1.5 becomes 2.5 and 0.5.
    EXPECT_EQ(risFloat(m->registers[3]), 2.5f);
    EXPECT_EQ(risFloat(m->registers[4]), 0.5f);
    EXPECT_EQ(m->registers[5], 0x12345678u);
    EXPECT_EQ(m->registers[6], 0xBEEFu);
    EXPECT_EQ(m->registers[7], 0xABu);
    EXPECT_EQ(m->registers[9], 77u);
}

TEST(RisVM, LoadsStoresAndCopies) {
    // The program is padded to 128 bytes, so the 32 data bytes lie at 128..159 and a 16-byte stack
    // follows.
    const uint16_t D = 128;  // data starts here
    RisAsm a;
    a.ldi(1, 0x11223344);
    a.st32a(D, 1);
    a.op(RIS_ST16A).u16(D + 4).b8(1);
    a.op(RIS_ST8A).u16(D + 6).b8(1);
    a.ldi(2, D + 8).st32r(2, 1);
    a.ldi(2, D + 12).op(RIS_ST16R).b8(2).b8(1);
    a.ldi(2, 0xABCD0000u | (D + 14)).op(RIS_ST8R).b8(2).b8(1);  // only the low 16 bits address
    a.ld32a(3, D);
    a.op(RIS_LD16A).b8(4).u16(D);
    a.op(RIS_LD8A).b8(5).u16(D + 3);
    a.ldi(2, D).ld32r(6, 2);
    a.op(RIS_LD16R).b8(7).b8(2);
    a.op(RIS_LD8R).b8(8).b8(2);
    // COPYA takes the destination, the source, then the length. Here it copies the first 8 data
    // bytes to D+16.
    a.op(RIS_COPYA).u16(D + 16).u16(D).u16(8);           // copy 8 bytes
    a.ldi(10, D + 17).ldi(11, D + 16).ldi(12, 4);
    // Copying D+16..19 to D+17..20 must act like memmove: D+17..20 get 44 33 22 11, the bytes as
    // they were before the copy.
    a.op(RIS_COPYR).b8(10).b8(11).b8(12);               // overlapping copy one byte up
    a.halt();
    padTo(a, D);
    VM m = makeVM(a, 32, 16);
    ASSERT_EQ(risRun(m.get(), 0), RIS_HALTED);
    const uint8_t *d = m->memory + D;
    // Stores are little-endian: 0x11223344 is written as 44 33 22 11. A 16-bit store writes 44 33
    // and a byte store writes 44. Row two repeats row one with register addressing at D+8, and row
    // three is the result of the two copies.
    const uint8_t expected[] = {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x44, 0,
                                0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x44, 0,
                                0x44, 0x44, 0x33, 0x22, 0x11, 0x33, 0x44, 0};
    for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(d[i], expected[i]) << "byte " << i;
    EXPECT_EQ(m->registers[3], 0x11223344u);
    // A 16-bit load at D reads 0x3344, and a byte load at D+3 reads the top byte 0x11.
    EXPECT_EQ(m->registers[4], 0x3344u);
    EXPECT_EQ(m->registers[5], 0x11u);
    EXPECT_EQ(m->registers[6], 0x11223344u);
    EXPECT_EQ(m->registers[7], 0x3344u);
    EXPECT_EQ(m->registers[8], 0x44u);
}

TEST(RisVM, StackCallsAndReturns) {
    RisAsm a;
    // Stack after DUP, top first: 22, 22, 11. POP2 fills its first register from the top.
    a.ldi(1, 11).ldi(2, 22).push(1).push(2);
    a.op(RIS_DUP);
    a.pop(3);                               // 22
    a.op(RIS_POP2).b8(4).b8(5);             // top 22, then 11
    uint16_t callAt = a.here();
    // call is 3 bytes (opcode plus a 16-bit address), so its address is patched at callAt + 1.
    a.call(0);                              // patched to the subroutine
    a.halt();
    uint16_t sub = a.here();
    a.ldi(0, 1234).ret();
    a.patch16(callAt + 1, sub);
    VM m = makeVM(a, 0, 16);
    ASSERT_EQ(risRun(m.get(), 0), RIS_HALTED);
    EXPECT_EQ(m->registers[3], 22u);
    EXPECT_EQ(m->registers[4], 22u);
    EXPECT_EQ(m->registers[5], 11u);
    EXPECT_EQ(m->registers[0], 1234u);
    // The link register holds the return address callAt + 3, just past the call. After ret the
    // counter rests on the halt there.
    EXPECT_EQ(m->registers[RIS_LR], uint32_t(callAt + 3));
    EXPECT_EQ(m->registers[RIS_PC], uint32_t(callAt + 3));
    EXPECT_EQ(risStackCount(m.get()), 0);
}

struct JumpCase {
    uint8_t opcode;
    uint32_t a, b;
    bool taken;
};

TEST(RisVM, ConditionalJumps) {
    const JumpCase cases[] = {
        {RIS_JEQ, 3, 3, true},   {RIS_JEQ, 3, 4, false},
        {RIS_JNE, 3, 4, true},   {RIS_JNE, 3, 3, false},
        {RIS_JGTU, 0xFFFFFFFFu, 1, true}, {RIS_JGTS, 0xFFFFFFFFu, 1, false},
        {RIS_JGEU, 5, 5, true},  {RIS_JGES, uint32_t(-2), uint32_t(-1), false},
        {RIS_JLTU, 1, 0xFFFFFFFFu, true}, {RIS_JLTS, 1, 0xFFFFFFFFu, false},
        {RIS_JLEU, 5, 5, true},  {RIS_JLES, uint32_t(-3), 2, true},
        {RIS_JLES, 3, 2, false},
    };
    // jcmp is 5 bytes: opcode, two registers, 16-bit target. The target at at + 3 is patched to
    // the block that sets register 0 to 1; falling through sets it to 0.
    for (const JumpCase &c : cases) {
        RisAsm a;
        a.ldi(1, c.a).ldi(2, c.b);
        uint16_t at = a.here();
        a.jcmp(c.opcode, 1, 2, 0).ldi(0, 0).halt();
        a.patch16(at + 3, a.here());
        a.ldi(0, 1).halt();
        VM m = makeVM(a);
        ASSERT_EQ(risRun(m.get(), 0), RIS_HALTED);
        EXPECT_EQ(m->registers[0], c.taken ? 1u : 0u)
            << "opcode " << int(c.opcode) << " " << c.a << " " << c.b;
    }
    // JZ, JNZ, JMP and the register jump, counting a loop down from 5.
    RisAsm a;
    // Register 1 counts down from 5 and register 2 counts the passes, so register 2 ends at 5.
    a.ldi(1, 5).ldi(2, 0);
    uint16_t loop = a.here();
    a.op(RIS_INC).b8(2).op(RIS_DEC).b8(1).op(RIS_JNZ).b8(1).u16(loop);
    uint16_t jz = a.here();
    a.op(RIS_JZ).b8(1).u16(0).halt();
    // JZ is opcode, register, address, so its target is at jz + 2. It jumps past the halt once
    // register 1 reaches zero.
    a.patch16(jz + 2, a.here());
    uint16_t ldAt = a.here();
    a.ldi(3, 0);
    a.op(RIS_JMPR).b8(3).halt();
    uint16_t target = a.here();
    a.patch16(ldAt + 2, 0xFFFF0000u | target);  // only the low 16 bits are the address
    // Bytes ldAt+2..ldAt+5 are the little-endian immediate of the ldi. Setting the upper two to
    // 0xFF makes register 3 hold 0xFFFF0000 | target.
    a.code[ldAt + 4] = 0xFF;
    a.code[ldAt + 5] = 0xFF;
    uint16_t jmpAt = a.here();
    a.jmp(0).halt();
    a.patch16(jmpAt + 1, a.here());
    a.ldi(0, 42).halt();
    VM m = makeVM(a);
    ASSERT_EQ(risRun(m.get(), 0), RIS_HALTED);
    EXPECT_EQ(m->registers[2], 5u);
    EXPECT_EQ(m->registers[0], 42u);
}

struct FaultCase {
    const char *name;
    RisAsm program;
    uint32_t dataSize, stackSize;
    int32_t code;
    uint32_t pc;
};

// Every fault stops the machine with its code and leaves the counter on the failing
// operand (or on the last operand when executing failed).
TEST(RisVM, FaultTable) {
    std::vector<FaultCase> cases;
    // Each case keeps its own copy of the program, built by chained RisAsm calls.
    auto add = [&](const char *name, RisAsm a, uint32_t data, uint32_t stack, int32_t code,
                   uint32_t pc) { cases.push_back({name, a, data, stack, code, pc}); };
    add("unknown opcode 82", RisAsm().op(82), 0, 0, RIS_UNKNOWN_OPCODE, 0);
    add("unknown opcode 255", RisAsm().op(RIS_NOP).op(255), 0, 0, RIS_UNKNOWN_OPCODE, 1);
    // Register 20 is out of range. The counter names the failing operand: 1 for the destination, 2
    // for the source.
    add("register 20 as destination", RisAsm().op(RIS_MOV).b8(20).b8(0), 0, 0,
        RIS_BAD_REGISTER, 1);
    add("register 20 as source", RisAsm().op(RIS_MOV).b8(0).b8(20), 0, 0, RIS_BAD_REGISTER, 2);
    // The bad register is reported before the missing third operand is found.
    add("register 255 before a missing operand", RisAsm().op(RIS_ADD).b8(255), 0, 0,
        RIS_BAD_REGISTER, 1);
    // LDI32 needs four value bytes from offset 2, but only two exist. The counter is left at the
    // start of that operand.
    add("operand past the end", RisAsm().op(RIS_LDI32).b8(1).b8(0).b8(0), 0, 0,
        RIS_BAD_ADDRESS, 2);
    add("16-bit operand past the end", RisAsm().op(RIS_JMP).b8(0), 0, 0, RIS_BAD_ADDRESS, 1);
    // Running past the last instruction faults with the counter at 2, the memory size.
    add("running off the end", RisAsm().op(RIS_NOP).op(RIS_NOP), 0, 0, RIS_BAD_ADDRESS, 2);
    add("jump outside", RisAsm().jmp(500), 0, 0, RIS_BAD_ADDRESS, 500);
    add("return to 0xFFFF", RisAsm().ldi(RIS_LR, 0xFFFF).ret(), 0, 0, RIS_BAD_ADDRESS, 0xFFFF);
    // A 4-byte stack holds one word. push is 2 bytes, so the second push has its operand at 3.
    add("push on a full stack", RisAsm().push(0).push(0), 0, 4, RIS_STACK_OVERFLOW, 3);
    add("push without stack", RisAsm().push(0), 0, 0, RIS_STACK_OVERFLOW, 1);
    add("pop on an empty stack", RisAsm().pop(1), 0, 8, RIS_STACK_UNDERFLOW, 1);
    // The one-word push takes bytes 0..1. POP2 fails on its second register operand at 4.
    add("pop two with one word", RisAsm().push(0).op(RIS_POP2).b8(1).b8(2), 0, 8,
        RIS_STACK_UNDERFLOW, 4);
    // DUP has no operand, so the counter stays on its opcode.
    add("duplicate on an empty stack", RisAsm().op(RIS_DUP), 0, 8, RIS_STACK_UNDERFLOW, 0);
    add("duplicate on a full stack", RisAsm().push(0).op(RIS_DUP), 0, 4, RIS_STACK_OVERFLOW, 2);
    // A program that moves the stack pointer out of its stack cannot reach memory
    // beyond the machine's own or below the stack.
    add("push with the stack pointer beyond the memory", RisAsm().ldi(RIS_SP, 0x10008).push(0),
        0, 16, RIS_STACK_UNDERFLOW, 7);
    // A stack pointer above the stack reports underflow, and one below the stack reports overflow.
    // Memory here is 8 program bytes plus 16 stack bytes, so the stack spans 8..23.
    add("duplicate with the stack pointer beyond the memory",
        RisAsm().ldi(RIS_SP, 0xFFFFFFF0u).op(RIS_DUP), 0, 16, RIS_STACK_UNDERFLOW, 6);
    add("push with the stack pointer below the stack", RisAsm().ldi(RIS_SP, 4).push(0), 0, 16,
        RIS_STACK_OVERFLOW, 7);
    add("push with the stack pointer at 2", RisAsm().ldi(RIS_SP, 2).push(0), 0, 16,
        RIS_STACK_OVERFLOW, 7);
    add("pop with the stack pointer below the stack", RisAsm().ldi(RIS_SP, 0).pop(1), 0, 16,
        RIS_STACK_OVERFLOW, 7);
    // A stack pointer of 22 is inside memory, but a 4-byte pop from it would cross the end at 24.
    add("pop straddling the memory end", RisAsm().ldi(RIS_SP, 8 + 16 - 2).pop(1), 0, 16,
        RIS_STACK_UNDERFLOW, 7);
    // Memory is 4 program bytes plus 3 stack bytes, 7 in all. A 32-bit store at 6 needs bytes
    // 6..9; the counter is left at 3, the register operand.
    add("32-bit store at the last byte", RisAsm().st32a(6, 0), 0, 3, RIS_BAD_ADDRESS, 3);
    add("16-bit load at the last byte", RisAsm().op(RIS_LD16A).b8(0).u16(4), 0, 1,
        RIS_BAD_ADDRESS, 2);
    add("byte store beyond the memory", RisAsm().op(RIS_ST8A).u16(4).b8(0), 0, 0,
        RIS_BAD_ADDRESS, 3);
    // The 9 program bytes and 8 stack bytes make 17 bytes of memory, so address 0x7FFF is outside.
    // The counter rests on the last operand at 8.
    add("register store beyond the memory", RisAsm().ldi(1, 0x7FFF).st32r(1, 1), 0, 8,
        RIS_BAD_ADDRESS, 8);
    add("register load beyond the memory", RisAsm().ldi(1, 0xFFFF).ld32r(1, 1), 0, 8,
        RIS_BAD_ADDRESS, 8);
    // The 7 program bytes and 4 stack bytes make 11 bytes. Source 4 with length 8 ends at 12, and
    // destination 7 with length 5 below ends at 12 too.
    add("copy source past the end", RisAsm().op(RIS_COPYA).u16(0).u16(4).u16(8), 0, 4,
        RIS_BAD_ADDRESS, 5);
    add("copy destination past the end", RisAsm().op(RIS_COPYA).u16(7).u16(0).u16(5), 0, 4,
        RIS_BAD_ADDRESS, 5);
    // Three ldi take 18 bytes, so COPYR's length register operand is at 21. A length of 0xFFFF
    // runs past the 22-byte memory.
    add("register copy past the end",
        RisAsm().ldi(1, 0).ldi(2, 0).ldi(3, 0xFFFF).op(RIS_COPYR).b8(1).b8(2).b8(3), 0, 0,
        RIS_BAD_ADDRESS, 21);
    // PRINTS scans from 3 for a zero byte, finds only 'a' and 'b', and faults on its address
    // operand at 1.
    add("string without terminator", RisAsm().op(RIS_PRINTS).u16(3).b8('a').b8('b'), 0, 0,
        RIS_BAD_ADDRESS, 1);
    add("string outside", RisAsm().op(RIS_PRINTS).u16(3), 0, 0, RIS_BAD_ADDRESS, 1);
    // The 3-byte buffer at 5 ends exactly at the 8-byte memory end, and the read is still refused.
    add("line read reaching the memory end", RisAsm().op(RIS_READLINE).u16(5).u16(3), 0, 3,
        RIS_BAD_ADDRESS, 3);
    // With no handler set, an interrupt fails with the counter on its number byte at 2.
    add("interrupt without handler", RisAsm().op(RIS_NOP).intr(7), 0, 0, RIS_INTERRUPT_FAILED,
        2);
    for (FaultCase &c : cases) {
        VM m = makeVM(c.program, c.dataSize, c.stackSize);
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(risRun(m.get(), 0), c.code) << c.name;
        EXPECT_EQ(m->registers[RIS_PC], c.pc) << c.name;
    }
}

TEST(RisVM, InstructionBudget) {
    RisAsm two;
    two.op(RIS_NOP).op(RIS_NOP);
    VM m = makeVM(two);
    // A budget of 1 runs exactly one NOP, so the counter is left at 1.
    EXPECT_EQ(risRun(m.get(), 1), RIS_BUDGET_USED);
    EXPECT_EQ(m->registers[RIS_PC], 1u);
    // A later run continues where the last one stopped.
    EXPECT_EQ(risRun(m.get(), 1), RIS_BUDGET_USED);
    EXPECT_EQ(m->registers[RIS_PC], 2u);

    RisAsm spin;
    // ldi takes bytes 0..5, INC 6..7, and jmp back to 6 takes 8..10. A budget of 1001 is the ldi
    // plus 500 INC and JMP pairs, so register 1 ends at 500.
    spin.ldi(1, 0).op(RIS_INC).b8(1).jmp(6);
    VM s = makeVM(spin);
    EXPECT_EQ(risRun(s.get(), 1001), RIS_BUDGET_USED);
    EXPECT_EQ(s->registers[1], 500u);

    // Budget 0 means no limit.
    RisAsm count;
    // 100000 passes are about 200000 instructions, which a budget of 0 allows.
    count.ldi(1, 100000);
    uint16_t loop = count.here();
    count.op(RIS_DEC).b8(1).op(RIS_JNZ).b8(1).u16(loop).halt();
    VM c = makeVM(count);
    EXPECT_EQ(risRun(c.get(), 0), RIS_HALTED);
    EXPECT_EQ(c->registers[1], 0u);
}

TEST(RisVM, ResetKeepsProgramAndData) {
    RisAsm a;
    a.ldi(1, 0xCAFE).st32a(64, 1).push(1).halt();
    padTo(a, 64);
    // Program 0..63, data 64..67, stack 68..75, so the stack pointer resets to 76. Stack counts
    // are in bytes: one push gives 4.
    VM m = makeVM(a, 4, 8);
    ASSERT_EQ(risRun(m.get(), 0), RIS_HALTED);
    EXPECT_EQ(risStackCount(m.get()), 4);
    risReset(m.get());
    for (uint32_t r = 0; r < RIS_REGISTER_COUNT; ++r)
        EXPECT_EQ(m->registers[r], r == RIS_SP ? 76u : 0u) << r;
    EXPECT_EQ(risStackCount(m.get()), 0);
    // 0xCAFE is stored little-endian, so its low byte 0xFE is at 64. The pushed word at 72..75 is
    // zeroed by the reset.
    EXPECT_EQ(m->memory[64], 0xFE);             // data stays
    EXPECT_EQ(m->memory[72], 0);                // the stack is cleared
    EXPECT_EQ(m->memory[0], RIS_LDI32);         // the program stays
}

TEST(RisVM, HostStackAndMemoryAccess) {
    // Memory is 8 data bytes at 0..7 and 8 stack bytes at 8..15, with the stack pointer at 16.
    VM m(risNewVM(NULL, 0, 8, 8));
    ASSERT_TRUE(m);
    // Popping an empty stack gives 0 and leaves the stack pointer unchanged; there is no error
    // code.
    EXPECT_EQ(risStackPop(m.get()), 0u);
    EXPECT_EQ(m->registers[RIS_SP], 16u);
    EXPECT_EQ(risStackPush(m.get(), 1), 0);
    EXPECT_EQ(risStackPush(m.get(), 2), 0);
    // Two words fill the 8-byte stack, so the third push is refused.
    EXPECT_EQ(risStackPush(m.get(), 3), RIS_STACK_OVERFLOW);
    EXPECT_EQ(risStackCount(m.get()), 8);
    EXPECT_EQ(risStackPop(m.get()), 2u);
    EXPECT_EQ(risStackPop(m.get()), 1u);
    EXPECT_EQ(risStackPop(m.get()), 0u);
    EXPECT_EQ(risStackCount(m.get()), 0);

    // A stack pointer moved outside the stack shows an empty stack and takes no pushes.
    m->registers[RIS_SP] = 0x10004;
    EXPECT_EQ(risStackCount(m.get()), 0);
    // A stack pointer above memory reports underflow on push. One inside the data region (4, below
    // the stack at 8) reports overflow.
    EXPECT_EQ(risStackPush(m.get(), 9), RIS_STACK_UNDERFLOW);
    m->registers[RIS_SP] = 4;
    EXPECT_EQ(risStackCount(m.get()), 0);
    EXPECT_EQ(risStackPush(m.get(), 9), RIS_STACK_OVERFLOW);
    EXPECT_EQ(risStackPop(m.get()), 0u);
    EXPECT_EQ(m->registers[RIS_SP], 4u);

    // Addresses do not wrap around into the memory.
    EXPECT_EQ(risMemory(m.get(), 0), m->memory);
    EXPECT_EQ(risMemory(m.get(), 15), m->memory + 15);
    // risMemory returns null from the memory size upward. 65536 + 3 is refused and does not wrap
    // to address 3.
    EXPECT_EQ(risMemory(m.get(), 16), nullptr);
    EXPECT_EQ(risMemory(m.get(), 65536 + 3), nullptr);
    EXPECT_TRUE(risMemoryRange(m.get(), 12, 4));
    // 13 + 4 ends at 17, past the 16-byte memory. A negative start is refused even though adding 8
    // to it would land inside.
    EXPECT_FALSE(risMemoryRange(m.get(), 13, 4));
    EXPECT_FALSE(risMemoryRange(m.get(), -4, 8));

    // Register 20 is out of range: reading it gives 0, and writing it must not fault.
    EXPECT_EQ(risGetRegister(m.get(), 20), 0u);
    risSetRegister(m.get(), 20, 5);
    risSetRegister(m.get(), 3, 5);
    EXPECT_EQ(risGetRegister(m.get(), 3), 5u);
}

// The handler only receives the machine and the number, so the test shares state with it through
// the global gInterrupts.
struct InterruptLog {
    uint32_t number = 0, pc = 0, calls = 0;
    bool answer = true;
};
InterruptLog gInterrupts;

// The handler writes number * 2 into register 0 for the program to read. Returning false makes
// risRun stop with RIS_INTERRUPT_FAILED.
bool recordInterrupt(RisMachine *m, uint32_t number) {
    gInterrupts.number = number;
    gInterrupts.pc = m->registers[RIS_PC];
    gInterrupts.calls++;
    m->registers[0] = number * 2;
    return gInterrupts.answer;
}

TEST(RisVM, InterruptsCallTheHandler) {
    RisAsm a;
    // NOP at 0 and INT at 1 put the number byte at 2. mov then copies register 0 into register 1,
    // giving 400.
    a.op(RIS_NOP).intr(200).mov(1, 0).halt();
    VM m = makeVM(a);
    risOnInterrupt(m.get(), recordInterrupt);
    gInterrupts = InterruptLog();
    ASSERT_EQ(risRun(m.get(), 0), RIS_HALTED);
    EXPECT_EQ(gInterrupts.calls, 1u);
    EXPECT_EQ(gInterrupts.number, 200u);
    EXPECT_EQ(gInterrupts.pc, 2u);  // the counter points at the number
    EXPECT_EQ(m->registers[1], 400u);

    risReset(m.get());
    gInterrupts = InterruptLog();
    gInterrupts.answer = false;
    EXPECT_EQ(risRun(m.get(), 0), RIS_INTERRUPT_FAILED);
    EXPECT_EQ(m->registers[RIS_PC], 2u);
}

// Runs a machine with `input` as standard input and returns what it printed.
std::string runConsole(RisMachine *m, const std::string &input, int32_t *rc) {
    char path[] = "/tmp/ris_stdin_XXXXXX";
    // mkstemp replaces the XXXXXX with a unique name and opens the file. The input is written
    // there, and stdin is reopened on it so the machine's reads come from the file.
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    EXPECT_NE(freopen(path, "r", stdin), nullptr);
    testing::internal::CaptureStdout();
    *rc = risRun(m, 0);
    std::string out = testing::internal::GetCapturedStdout();
    // stdin is pointed at /dev/null before the file is removed, so later tests never read the
    // deleted input.
    EXPECT_NE(freopen("/dev/null", "r", stdin), nullptr);
    remove(path);
    return out;
}

TEST(RisVM, ConsoleOutput) {
    const uint16_t S = 100;
    RisAsm a;
    // The second operand byte of the print instructions adds a newline when it is non-zero. Flag 0
    // prints 4294967295 bare, flag 1 prints -1 with a newline, and flag 9 below also adds one.
    a.ldi(1, 0xFFFFFFFFu).op(RIS_PRINTU).b8(1).b8(0);
    a.op(RIS_PRINTD).b8(1).b8(1);
    a.ldf(2, 1.5f).op(RIS_PRINTF).b8(2).b8(0);
    a.ldi(3, 0x141).op(RIS_PRINTC).b8(3);  // the low byte: 'A'
    a.op(RIS_PRINTS).u16(S);
    a.op(RIS_PRINTNL);
    a.ldi(4, 7).op(RIS_PRINTU).b8(4).b8(9);
    a.halt();
    padTo(a, S);
    const char text[] = "hi\nthere";
    // sizeof text counts the terminating zero, so PRINTS finds the end of "hi\nthere".
    a.code.insert(a.code.end(), text, text + sizeof text);
    VM m = makeVM(a);
    int32_t rc;
    std::string out = runConsole(m.get(), "", &rc);
    EXPECT_EQ(rc, RIS_HALTED);
    EXPECT_EQ(out, "4294967295-1\n1.500000Ahi\nthere\n7\n");
}

TEST(RisVM, ConsoleInput) {
    const uint16_t L = 100;
    RisAsm a;
    a.ldi(5, 0xDEAD);
    // From "42 -17 2.5xline one\n", the three numbers are read in turn. READC then takes the 'x'
    // right after 2.5, with no whitespace skipped.
    a.op(RIS_READU).b8(1).op(RIS_READD).b8(2).op(RIS_READF).b8(3).op(RIS_READC).b8(4);
    // READLINE keeps the newline: "line one\n". A size of 4 below stores three characters and the
    // terminator.
    a.op(RIS_READLINE).u16(L).u16(16);        // the rest of the first line
    a.op(RIS_READLINE).u16(L + 16).u16(4);    // three characters of the next
    a.op(RIS_READLINE).u16(L + 32).u16(16);   // what is left
    a.op(RIS_READLINE).u16(L + 48).u16(16);   // end of input: an empty string
    a.op(RIS_READC).b8(6);                    // end of input: -1
    a.op(RIS_READU).b8(5);                    // nothing read: unchanged
    a.halt();
    padTo(a, L);
    // The 64 data bytes cover L..L+63, all four line buffers.
    VM m = makeVM(a, 64, 16);
    // The 'x' is preset so the test can show that a read at end of input writes an empty string
    // over it.
    m->memory[L + 48] = 'x';
    int32_t rc;
    std::string out = runConsole(m.get(), "42 -17 2.5xline one\nabcdef", &rc);
    EXPECT_EQ(rc, RIS_HALTED);
    EXPECT_EQ(out, "");
    EXPECT_EQ(m->registers[1], 42u);
    EXPECT_EQ(m->registers[2], uint32_t(-17));
    EXPECT_EQ(risFloat(m->registers[3]), 2.5f);
    EXPECT_EQ(m->registers[4], uint32_t('x'));
    EXPECT_STREQ((const char *)m->memory + L, "line one\n");
    EXPECT_STREQ((const char *)m->memory + L + 16, "abc");
    EXPECT_STREQ((const char *)m->memory + L + 32, "def");
    EXPECT_EQ(m->memory[L + 48], 0);
    EXPECT_EQ(m->registers[6], 0xFFFFFFFFu);
    EXPECT_EQ(m->registers[5], 0xDEADu);
}

}  // namespace
