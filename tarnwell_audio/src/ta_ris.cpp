// The signal-processor virtual machine.
//
// Every memory and stack access of a program is bounds-checked against the machine's own
// memory size; a fault ends risRun with its code and leaves the registers as they were at
// the fault (the program counter on the operand being read, or on the last operand when
// the fault happens while executing).
#include "tarnwell_audio/src/ta_ris.h"

#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Memory words are little-endian: bytes 0x01 0x02 0x03 0x04 load as 0x04030201.
inline uint32_t load32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// 16-bit values zero-extend into the 32-bit result.
inline uint32_t load16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline void store32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void store16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Registers hold raw 32-bit words, and float instructions reinterpret the bits rather than convert
// the value.
inline float asFloat(uint32_t v) { return std::bit_cast<float>(v); }
inline uint32_t asWord(float f) { return std::bit_cast<uint32_t>(f); }
inline int32_t asInt(uint32_t v) { return int32_t(v); }

// Conversion toward zero that saturates: NaN gives 0, values beyond the range give the
// nearest limit.
inline int32_t floatToInt(float f) {
    // NaN is the only value not equal to itself.
    if (f != f) return 0;
    // 2147483648.0f is exactly 2^31, so every float strictly between the two limits converts
    // without overflow. The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

int32_t pushWord(RisMachine *m, uint32_t value) {
    // The stack grows down from memorySize toward stackBase, and SP points at the top word.
    uint32_t sp = m->registers[RIS_SP];
    if (sp > m->memorySize) return RIS_STACK_UNDERFLOW;
    // A push needs four free bytes above stackBase: with stackBase 1000, SP 1004 becomes 1000 and
    // the next push faults.
    if (sp < uint32_t(m->stackBase) + 4) return RIS_STACK_OVERFLOW;
    sp -= 4;
    store32(m->memory + sp, value);
    m->registers[RIS_SP] = sp;
    return 0;
}

// Checks that `bytes` bytes can be taken from the top of the stack.
int32_t checkPop(const RisMachine *m, uint32_t bytes) {
    uint32_t sp = m->registers[RIS_SP];
    // The sum is taken in 64 bits so it cannot wrap. With memorySize 1024 and SP 1020, a 4-byte
    // pop passes and an 8-byte pop underflows.
    if (uint64_t(sp) + bytes > m->memorySize) return RIS_STACK_UNDERFLOW;
    // An SP below stackBase means the stack has run into the data area.
    if (sp < m->stackBase) return RIS_STACK_OVERFLOW;
    return 0;
}

void flushIfNewline(int c) {
    if (c == '\n') fflush(stdout);
}

}  // namespace

RisMachine *risNewVM(const void *program, uint32_t programLength, uint32_t dataSize,
                     uint32_t stackSize) {
    // Memory is laid out as program, then data, then stack, and the sum is taken in 64 bits so
    // three large sizes cannot wrap.
    uint64_t total = uint64_t(programLength) + dataSize + stackSize;
    if (total > RIS_MAX_MEMORY) return NULL;
    if (program == NULL && programLength != 0) return NULL;
    RisMachine *m = (RisMachine *)calloc(1, sizeof(RisMachine));
    if (m == NULL) return NULL;
    // calloc zeroes the data and stack, and a total of 0 still allocates one byte, so the request
    // is never for zero bytes.
    m->memory = (uint8_t *)calloc(total ? size_t(total) : 1, 1);
    if (m->memory == NULL) {
        free(m);
        return NULL;
    }
    if (programLength) memcpy(m->memory, program, programLength);
    m->memorySize = uint16_t(total);
    m->stackSize = uint16_t(stackSize);
    // The stack region begins right after program and data.
    m->stackBase = uint16_t(programLength + dataSize);
    m->interruptHandler = NULL;
    m->user = NULL;
    // Clears the registers and stack and sets SP to the top, so the machine starts at address 0
    // with an empty stack.
    risReset(m);
    return m;
}

void risDeleteVM(RisMachine *machine) {
    if (machine == NULL) return;
    free(machine->memory);
    free(machine);
}

void risReset(RisMachine *machine) {
    // Program and data bytes are left as they are, so values a program stored in its data area
    // survive a reset.
    memset(machine->memory + machine->stackBase, 0, machine->stackSize);
    memset(machine->registers, 0, sizeof machine->registers);
    // SP equal to memorySize is the empty stack, and the first push writes the last four bytes.
    machine->registers[RIS_SP] = machine->memorySize;
}

void risOnInterrupt(RisMachine *machine, RisInterruptHandler handler) {
    machine->interruptHandler = handler;
}

int32_t risStackCount(const RisMachine *machine) {
    uint32_t sp = machine->registers[RIS_SP];
    // An SP outside the stack region counts as empty rather than giving a negative or oversized
    // count.
    if (sp < machine->stackBase || sp > machine->memorySize) return 0;
    // The count is in bytes, so two pushed words give 8.
    return int32_t(machine->memorySize - sp);
}

int32_t risStackPush(RisMachine *machine, uint32_t value) { return pushWord(machine, value); }

uint32_t risStackPop(RisMachine *machine) {
    // With fewer than four bytes this returns 0 and leaves SP alone, which looks the same as
    // popping a stored 0.
    if (risStackCount(machine) < 4) return 0;
    uint32_t sp = machine->registers[RIS_SP];
    uint32_t v = load32(machine->memory + sp);
    machine->registers[RIS_SP] = sp + 4;
    return v;
}

uint8_t *risMemory(RisMachine *machine, uint32_t address) {
    // Only the first byte is checked; callers reading more than one byte check the span with
    // risMemoryRange.
    if (address >= machine->memorySize) return NULL;
    return machine->memory + address;
}

bool risMemoryRange(const RisMachine *machine, int64_t address, int64_t size) {
    if (address < 0 || size < 0) return false;
    // Signed 64-bit arithmetic keeps address plus size from wrapping, and a range ending exactly
    // at memorySize is accepted.
    return address + size <= int64_t(machine->memorySize);
}

uint32_t risGetRegister(const RisMachine *machine, uint32_t index) {
    // Out-of-range indices read as 0, and writes to them are ignored.
    return index < RIS_REGISTER_COUNT ? machine->registers[index] : 0;
}

void risSetRegister(RisMachine *machine, uint32_t index, uint32_t value) {
    if (index < RIS_REGISTER_COUNT) machine->registers[index] = value;
}

// Operand readers: each moves the program counter to the operand it reads, so that a
// fault leaves the counter there.
#define RIS_REG(var, offset)                                  \
    do {                                                      \
        uint32_t a_ = p + (offset);                           \
        R[RIS_PC] = a_;                                       \
        if (a_ >= size) return RIS_BAD_ADDRESS;               \
        var = mem[a_];                                        \
        if (var >= RIS_REGISTER_COUNT) return RIS_BAD_REGISTER; \
    } while (0)
// An 8-bit immediate is one byte, so the single bounds check covers it.
#define RIS_IMM8(var, offset)                                 \
    do {                                                      \
        uint32_t a_ = p + (offset);                           \
        R[RIS_PC] = a_;                                       \
        if (a_ >= size) return RIS_BAD_ADDRESS;               \
        var = mem[a_];                                        \
    } while (0)
// a_ + 1 must lie inside memory too, so a 16-bit operand starting on the last byte faults.
#define RIS_IMM16(var, offset)                                \
    do {                                                      \
        uint32_t a_ = p + (offset);                           \
        R[RIS_PC] = a_;                                       \
        if (a_ + 1 >= size) return RIS_BAD_ADDRESS;           \
        var = load16(mem + a_);                               \
    } while (0)
// All four bytes from a_ to a_ + 3 must lie below size.
#define RIS_IMM32(var, offset)                                \
    do {                                                      \
        uint32_t a_ = p + (offset);                           \
        R[RIS_PC] = a_;                                       \
        if (a_ + 3 >= size) return RIS_BAD_ADDRESS;           \
        var = load32(mem + a_);                               \
    } while (0)
// Passes any nonzero fault code from a helper straight out of risRun.
#define RIS_CHECK(rc)              \
    do {                           \
        int32_t rc_ = (rc);        \
        if (rc_) return rc_;       \
    } while (0)

// A budget of 0 runs until a halt or fault. Since the counter is kept in the registers, a later
// call resumes where a budget stop left off, with a fresh count.
int32_t risRun(RisMachine *machine, uint32_t budget) {
    uint8_t *const mem = machine->memory;
    const uint32_t size = machine->memorySize;
    uint32_t *const R = machine->registers;
    uint32_t executed = 0;
    for (;;) {
        const uint32_t p = R[RIS_PC];
        // A jump or the step past the last instruction can leave the counter beyond memory, so it
        // is checked before each fetch.
        if (p >= size) return RIS_BAD_ADDRESS;
        const uint32_t op = mem[p];
        // Committed only at the end of the loop; each branch sets it to the following instruction
        // or to the jump target.
        uint32_t next;  // where the counter goes after the instruction
        uint32_t rd, ra, rb, rn, imm, addr, addr2, len;
        switch (op) {
        case RIS_NOP:
            next = p + 1;
            break;
        case RIS_HALT:
            // The counter stays on the halt, so calling risRun again halts at once.
            return RIS_HALTED;
        case RIS_INT:
            RIS_IMM8(imm, 1);
            // A missing handler, or one that returns false, ends the run. After success the
            // counter is set to p + 2, replacing any change the handler made to it.
            if (machine->interruptHandler == NULL || !machine->interruptHandler(machine, imm))
                return RIS_INTERRUPT_FAILED;
            next = p + 2;
            break;
        case RIS_LDI32:
            // The instruction is six bytes: opcode, one register byte and four immediate bytes.
            RIS_REG(rd, 1);
            RIS_IMM32(imm, 2);
            R[rd] = imm;
            next = p + 6;
            break;
        case RIS_LDI16:
            RIS_REG(rd, 1);
            // The 16-bit and 8-bit loads zero-extend, so LDI8 with 0xFF gives 255.
            RIS_IMM16(imm, 2);
            R[rd] = imm;
            next = p + 4;
            break;
        case RIS_LDI8:
            RIS_REG(rd, 1);
            RIS_IMM8(imm, 2);
            R[rd] = imm;
            next = p + 3;
            break;
        case RIS_MOV:
            RIS_REG(rd, 1);
            RIS_REG(ra, 2);
            R[rd] = R[ra];
            next = p + 3;
            break;
        case RIS_PUSH:
            RIS_REG(ra, 1);
            // A push on a full stack faults with the register and the stack unchanged.
            RIS_CHECK(pushWord(machine, R[ra]));
            next = p + 2;
            break;
        case RIS_POP: {
            RIS_REG(rd, 1);
            RIS_CHECK(checkPop(machine, 4));
            uint32_t sp = R[RIS_SP];
            uint32_t v = load32(mem + sp);
            R[RIS_SP] = sp + 4;
            R[rd] = v;
            next = p + 2;
            break;
        }
        case RIS_POP2: {
            RIS_REG(ra, 1);
            RIS_REG(rb, 2);
            RIS_CHECK(checkPop(machine, 8));
            uint32_t sp = R[RIS_SP];
            // The word at SP is the last one pushed; it goes to the first register and the one
            // below it to the second.
            uint32_t top = load32(mem + sp), below = load32(mem + sp + 4);
            R[RIS_SP] = sp + 8;
            R[ra] = top;
            R[rb] = below;
            next = p + 3;
            break;
        }
        case RIS_DUP:
            RIS_CHECK(checkPop(machine, 4));
            // Copies the top word, so the stack grows by four bytes; the check before it makes
            // sure there is a word to copy.
            RIS_CHECK(pushWord(machine, load32(mem + R[RIS_SP])));
            next = p + 1;
            break;
        case RIS_CALL:
            RIS_IMM16(addr, 1);
            // The return address is kept only in LR and nothing is pushed, so a routine that calls
            // another must save LR itself.
            R[RIS_LR] = p + 3;
            next = addr;
            break;
        case RIS_RET:
            // Only the low 16 bits are used as the return target.
            next = R[RIS_LR] & 0xFFFF;
            break;
        case RIS_ST32A:
        case RIS_ST16A:
        case RIS_ST8A: {
            // The layout is opcode, 16-bit address, then register, four bytes in all.
            RIS_IMM16(addr, 1);
            RIS_REG(ra, 3);
            uint32_t width = op == RIS_ST32A ? 4 : op == RIS_ST16A ? 2 : 1;
            // With size 1024, a 32-bit store at 1020 passes and one at 1021 faults.
            if (addr + width > size) return RIS_BAD_ADDRESS;
            if (width == 4) store32(mem + addr, R[ra]);
            else if (width == 2) store16(mem + addr, R[ra]);
            else mem[addr] = uint8_t(R[ra]);
            next = p + 4;
            break;
        }
        case RIS_ST32R:
        case RIS_ST16R:
        case RIS_ST8R: {
            RIS_REG(ra, 1);
            RIS_REG(rb, 2);
            // Register-indirect addresses use only the register's low 16 bits, so 0x10040
            // addresses 0x40.
            addr = R[ra] & 0xFFFF;
            uint32_t width = op == RIS_ST32R ? 4 : op == RIS_ST16R ? 2 : 1;
            if (addr + width > size) return RIS_BAD_ADDRESS;
            if (width == 4) store32(mem + addr, R[rb]);
            else if (width == 2) store16(mem + addr, R[rb]);
            else mem[addr] = uint8_t(R[rb]);
            next = p + 3;
            break;
        }
        case RIS_LD32A:
        case RIS_LD16A:
        case RIS_LD8A: {
            RIS_REG(rd, 1);
            RIS_IMM16(addr, 2);
            uint32_t width = op == RIS_LD32A ? 4 : op == RIS_LD16A ? 2 : 1;
            if (addr + width > size) return RIS_BAD_ADDRESS;
            // Narrow loads zero-extend into the destination register.
            R[rd] = width == 4 ? load32(mem + addr) : width == 2 ? load16(mem + addr) : mem[addr];
            next = p + 4;
            break;
        }
        case RIS_LD32R:
        case RIS_LD16R:
        case RIS_LD8R: {
            RIS_REG(rd, 1);
            RIS_REG(rb, 2);
            addr = R[rb] & 0xFFFF;
            uint32_t width = op == RIS_LD32R ? 4 : op == RIS_LD16R ? 2 : 1;
            if (addr + width > size) return RIS_BAD_ADDRESS;
            R[rd] = width == 4 ? load32(mem + addr) : width == 2 ? load16(mem + addr) : mem[addr];
            next = p + 3;
            break;
        }
        case RIS_COPYA:
            RIS_IMM16(addr, 1);
            RIS_IMM16(addr2, 3);
            RIS_IMM16(len, 5);
            // The destination comes first, then the source. memmove copies overlapping ranges as
            // if through a buffer.
            if (addr + len > size || addr2 + len > size) return RIS_BAD_ADDRESS;
            memmove(mem + addr, mem + addr2, len);
            next = p + 7;
            break;
        case RIS_COPYR:
            RIS_REG(rd, 1);
            RIS_REG(ra, 2);
            RIS_REG(rn, 3);
            addr = R[rd] & 0xFFFF;
            addr2 = R[ra] & 0xFFFF;
            // The two addresses and the length each take the low 16 bits of their registers.
            len = R[rn] & 0xFFFF;
            if (addr + len > size || addr2 + len > size) return RIS_BAD_ADDRESS;
            memmove(mem + addr, mem + addr2, len);
            next = p + 4;
            break;
        case RIS_INC:
        case RIS_DEC:
        case RIS_FINC:
        case RIS_FDEC:
            RIS_REG(rd, 1);
            // Integer increment and decrement wrap, so DEC of 0 gives 0xFFFFFFFF.
            if (op == RIS_INC) R[rd] += 1;
            else if (op == RIS_DEC) R[rd] -= 1;
            else if (op == RIS_FINC) R[rd] = asWord(asFloat(R[rd]) + 1.0f);
            else R[rd] = asWord(asFloat(R[rd]) - 1.0f);
            next = p + 2;
            break;
        case RIS_ADD: case RIS_FADD: case RIS_SUB: case RIS_FSUB: case RIS_MULU: case RIS_MULS:
        case RIS_FMUL: case RIS_DIVU: case RIS_DIVS: case RIS_FDIV: case RIS_SHL: case RIS_SHR:
        case RIS_SAR: case RIS_REMU: case RIS_REMS: case RIS_AND: case RIS_OR: case RIS_XOR:
        case RIS_CMPS: case RIS_CMPU: case RIS_FCMP: {
            RIS_REG(rd, 1);
            RIS_REG(ra, 2);
            RIS_REG(rb, 3);
            const uint32_t a = R[ra], b = R[rb];
            uint32_t r;
            switch (op) {
            case RIS_ADD: r = a + b; break;
            case RIS_FADD: r = asWord(asFloat(a) + asFloat(b)); break;
            case RIS_SUB: r = a - b; break;
            case RIS_FSUB: r = asWord(asFloat(a) - asFloat(b)); break;
            case RIS_MULU:
            // Signed and unsigned multiplication share one path because the low 32 bits of the
            // product are the same in two's complement.
            case RIS_MULS: r = a * b; break;
            case RIS_FMUL: r = asWord(asFloat(a) * asFloat(b)); break;
            case RIS_DIVU:
                if (b == 0) return RIS_DIVIDE_BY_ZERO;
                r = a / b;
                break;
            case RIS_DIVS:
                if (b == 0) return RIS_DIVIDE_BY_ZERO;
                // The one quotient that does not fit: INT_MIN / -1 gives INT_MIN.
                r = (asInt(a) == INT32_MIN && asInt(b) == -1) ? a : uint32_t(asInt(a) / asInt(b));
                break;
            case RIS_FDIV: r = asWord(asFloat(a) / asFloat(b)); break;
            // Shift counts are taken modulo 32, so a count of 33 shifts by 1.
            case RIS_SHL: r = a << (b & 31); break;
            case RIS_SHR: r = a >> (b & 31); break;
            case RIS_SAR: r = uint32_t(asInt(a) >> (b & 31)); break;
            case RIS_REMU:
                if (b == 0) return RIS_DIVIDE_BY_ZERO;
                r = a % b;
                break;
            case RIS_REMS:
                if (b == 0) return RIS_DIVIDE_BY_ZERO;
                // A divisor of -1 always leaves remainder 0, and returning it here avoids the
                // overflow of INT32_MIN % -1.
                r = (asInt(b) == -1) ? 0 : uint32_t(asInt(a) % asInt(b));
                break;
            case RIS_AND: r = a & b; break;
            case RIS_OR: r = a | b; break;
            case RIS_XOR: r = a ^ b; break;
            case RIS_CMPS:
                // Comparisons give 1 for greater, 0xFFFFFFFF (-1) for less and 0 for equal.
                r = asInt(a) > asInt(b) ? 1u : asInt(a) < asInt(b) ? 0xFFFFFFFFu : 0u;
                break;
            case RIS_CMPU: r = a > b ? 1u : a < b ? 0xFFFFFFFFu : 0u; break;
            default: {  // RIS_FCMP
                float fa = asFloat(a), fb = asFloat(b);
                // If either value is NaN, none of the three tests holds and the result is 2.
                r = fa > fb ? 1u : fa < fb ? 0xFFFFFFFFu : fa == fb ? 0u : 2u;
                break;
            }
            }
            R[rd] = r;
            next = p + 4;
            break;
        }
        case RIS_NOT:
            RIS_REG(rd, 1);
            RIS_REG(ra, 2);
            R[rd] = ~R[ra];
            next = p + 3;
            break;
        case RIS_NOP50:
        case RIS_NOP51:
            // These read one register byte and do nothing with it, though a bad register index
            // still faults.
            RIS_REG(rd, 1);
            next = p + 2;
            break;
        case RIS_ITOF:
            RIS_REG(rd, 1);
            RIS_REG(ra, 2);
            // The source is read as a signed integer, so 0xFFFFFFFF becomes -1.0.
            R[rd] = asWord(float(asInt(R[ra])));
            next = p + 3;
            break;
        case RIS_FTOI:
            RIS_REG(rd, 1);
            RIS_REG(ra, 2);
            R[rd] = uint32_t(floatToInt(asFloat(R[ra])));
            next = p + 3;
            break;
        case RIS_JMP:
            RIS_IMM16(addr, 1);
            next = addr;
            break;
        case RIS_JMPR:
            RIS_REG(ra, 1);
            next = R[ra] & 0xFFFF;
            break;
        case RIS_JZ:
        case RIS_JNZ:
            RIS_REG(ra, 1);
            RIS_IMM16(addr, 2);
            // Jumps when the zero test matches the opcode: JZ jumps on zero and JNZ on nonzero.
            // Otherwise execution falls through the four-byte instruction.
            next = ((R[ra] == 0) == (op == RIS_JZ)) ? addr : p + 4;
            break;
        case RIS_JEQ: case RIS_JNE: case RIS_JGTU: case RIS_JGTS: case RIS_JGEU: case RIS_JGES:
        case RIS_JLTU: case RIS_JLTS: case RIS_JLEU: case RIS_JLES: {
            RIS_REG(ra, 1);
            RIS_REG(rb, 2);
            RIS_IMM16(addr, 3);
            const uint32_t a = R[ra], b = R[rb];
            bool take;
            switch (op) {
            case RIS_JEQ: take = a == b; break;
            case RIS_JNE: take = a != b; break;
            case RIS_JGTU: take = a > b; break;
            // The S forms compare as signed and the U forms as unsigned, so 0xFFFFFFFF is greater
            // than 1 for JGTU but less for JGTS.
            case RIS_JGTS: take = asInt(a) > asInt(b); break;
            case RIS_JGEU: take = a >= b; break;
            case RIS_JGES: take = asInt(a) >= asInt(b); break;
            case RIS_JLTU: take = a < b; break;
            case RIS_JLTS: take = asInt(a) < asInt(b); break;
            case RIS_JLEU: take = a <= b; break;
            default: take = asInt(a) <= asInt(b); break;
            }
            // Each conditional jump here is six bytes: opcode, two registers and a 16-bit target.
            next = take ? addr : p + 6;
            break;
        }
        case RIS_PRINTU:
        case RIS_PRINTD:
        case RIS_PRINTF:
            RIS_REG(ra, 1);
            RIS_IMM8(imm, 2);
            if (op == RIS_PRINTU) printf("%u", R[ra]);
            else if (op == RIS_PRINTD) printf("%d", asInt(R[ra]));
            else printf("%f", double(asFloat(R[ra])));
            // A nonzero second operand adds a newline and flushes.
            if (imm) {
                putchar('\n');
                fflush(stdout);
            }
            next = p + 3;
            break;
        case RIS_PRINTC: {
            RIS_REG(ra, 1);
            // Only the low byte is printed, and a newline also flushes.
            int c = int(R[ra] & 0xFF);
            putchar(c);
            flushIfNewline(c);
            next = p + 2;
            break;
        }
        case RIS_PRINTS: {
            RIS_IMM16(addr, 1);
            if (addr >= size) return RIS_BAD_ADDRESS;
            // The string must end with a zero byte inside memory; without one nothing is printed
            // and the run faults.
            const uint8_t *end = (const uint8_t *)memchr(mem + addr, 0, size - addr);
            if (end == NULL) return RIS_BAD_ADDRESS;
            for (const uint8_t *s = mem + addr; s < end; ++s) {
                putchar(*s);
                flushIfNewline(*s);
            }
            next = p + 3;
            break;
        }
        case RIS_PRINTNL:
            putchar('\n');
            fflush(stdout);
            next = p + 1;
            break;
        case RIS_READU:
        case RIS_READD:
        case RIS_READF: {
            RIS_REG(rd, 1);
            // Flushing first makes any prompt appear before input is awaited.
            fflush(stdout);
            if (op == RIS_READU) {
                unsigned v;
                // When scanf fails, the register keeps its old value.
                if (scanf("%u", &v) == 1) R[rd] = v;
            } else if (op == RIS_READD) {
                int v;
                if (scanf("%d", &v) == 1) R[rd] = uint32_t(v);
            } else {
                float v;
                if (scanf("%f", &v) == 1) R[rd] = asWord(v);
            }
            next = p + 2;
            break;
        }
        case RIS_READC:
            RIS_REG(rd, 1);
            fflush(stdout);
            R[rd] = uint32_t(getchar());  // end of input reads as -1
            next = p + 2;
            break;
        case RIS_READLINE:
            RIS_IMM16(addr, 1);
            RIS_IMM16(len, 3);
            // The bound is strict, so the buffer may not include the last byte of memory.
            if (addr + len >= size) return RIS_BAD_ADDRESS;
            if (len > 0) {
                fflush(stdout);
                // fgets stores at most len - 1 characters plus a zero byte. At end of input or on
                // error, the buffer becomes an empty string.
                if (fgets((char *)mem + addr, int(len), stdin) == NULL) mem[addr] = 0;
            }
            next = p + 5;
            break;
        default:
            return RIS_UNKNOWN_OPCODE;
        }
        R[RIS_PC] = next;
        ++executed;
        // Counted only after an instruction completes, so a budget of 3 returns after three
        // instructions with the counter on the fourth.
        if (budget != 0 && executed >= budget) return RIS_BUDGET_USED;
    }
}
