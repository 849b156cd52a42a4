/*
 * Builds signal-processor bytecode in a byte vector by appending an opcode and then its operand
 * bytes, multi-byte values low byte first. Each emitter returns the assembler, so instructions
 * chain, and here() gives the next offset to use as a target or operand address. A forward target
 * is emitted as a placeholder and later overwritten with patch16. risWord and risFloat copy a
 * float's bits to and from a 32-bit word.
 */
#pragma once
// A tiny assembler for the signal-processor virtual machine, shared by the dsp tests.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnwell_audio/src/ta_ris.h"

struct RisAsm {
    std::vector<uint8_t> code;

    // The size is cut to 16 bits, so offsets past 65535 wrap.
    uint16_t here() const { return uint16_t(code.size()); }
    RisAsm &op(uint8_t opcode) { return b8(opcode); }
    RisAsm &b8(uint32_t v) {
        code.push_back(uint8_t(v));
        return *this;
    }
    // Low byte first: 0x1234 appends 0x34, then 0x12.
    RisAsm &u16(uint32_t v) {
        code.push_back(uint8_t(v));
        code.push_back(uint8_t(v >> 8));
        return *this;
    }
    RisAsm &u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) code.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    RisAsm &f32(float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        return u32(v);
    }
    // Writes a 16-bit value at `at` (for forward jumps).
    void patch16(uint16_t at, uint32_t v) {
        // Both `at` and `at + 1` must already lie inside `code`.
        code[at] = uint8_t(v);
        code[at + 1] = uint8_t(v >> 8);
    }

    // Common instructions.
    RisAsm &ldi(uint8_t r, uint32_t v) { return op(RIS_LDI32).b8(r).u32(v); }
    RisAsm &ldf(uint8_t r, float f) { return op(RIS_LDI32).b8(r).f32(f); }
    RisAsm &mov(uint8_t rd, uint8_t rs) { return op(RIS_MOV).b8(rd).b8(rs); }
    RisAsm &alu(uint8_t opcode, uint8_t rd, uint8_t ra, uint8_t rb) {
        return op(opcode).b8(rd).b8(ra).b8(rb);
    }
    RisAsm &push(uint8_t r) { return op(RIS_PUSH).b8(r); }
    RisAsm &pop(uint8_t r) { return op(RIS_POP).b8(r); }
    RisAsm &intr(uint8_t n) { return op(RIS_INT).b8(n); }
    RisAsm &halt() { return op(RIS_HALT); }
    RisAsm &jmp(uint16_t to) { return op(RIS_JMP).u16(to); }
    RisAsm &call(uint16_t to) { return op(RIS_CALL).u16(to); }
    RisAsm &ret() { return op(RIS_RET); }
    RisAsm &ld32r(uint8_t rd, uint8_t raddr) { return op(RIS_LD32R).b8(rd).b8(raddr); }
    RisAsm &st32r(uint8_t raddr, uint8_t rs) { return op(RIS_ST32R).b8(raddr).b8(rs); }
    RisAsm &st32a(uint16_t addr, uint8_t rs) { return op(RIS_ST32A).u16(addr).b8(rs); }
    RisAsm &ld32a(uint8_t rd, uint16_t addr) { return op(RIS_LD32A).b8(rd).u16(addr); }
    // Five bytes: opcode, two registers, then the 16-bit target.
    RisAsm &jcmp(uint8_t opcode, uint8_t ra, uint8_t rb, uint16_t to) {
        return op(opcode).b8(ra).b8(rb).u16(to);
    }
};

inline float risFloat(uint32_t v) {
    float f;
    memcpy(&f, &v, 4);
    return f;
}
// Message words and initial words carry floats this way, bit for bit.
inline uint32_t risWord(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}
