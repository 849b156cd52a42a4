#pragma once
// The signal-processor virtual machine: one flat memory of at most 0xFFFF bytes holding
// program, data and stack, 20 32-bit registers and 82 byte-coded opcodes. Signal-processor
// programs on machines (ta_dsp.h) run on it under an instruction budget.
//
// Encoding: one opcode byte, then its operands in order: a register byte (0 to 19), a
// 16-bit little-endian address or immediate, or an 8/16/32-bit immediate (zero-extended).
// A register used as an address contributes its low 16 bits.
#include <cstddef>
#include <cstdint>

enum {
    RIS_REGISTER_COUNT = 20,
    RIS_PC = 16,  // program counter
    RIS_FP = 17,  // frame pointer (a convention of the host)
    RIS_SP = 18,  // stack pointer; the stack grows downward from the memory size
    RIS_LR = 19,  // link register, set by call
    RIS_MAX_MEMORY = 0xFFFF,
};

// Results of risRun (shared with the signal-processor error texts).
enum {
    RIS_HALTED = 0,
    RIS_BUDGET_USED = 1,
    RIS_UNKNOWN_OPCODE = 2,
    RIS_UNSUPPORTED_OPCODE = 3,  // not produced by the machine itself
    RIS_BAD_REGISTER = 4,
    RIS_INTERRUPT_FAILED = 5,
    RIS_STACK_OVERFLOW = 6,
    RIS_STACK_UNDERFLOW = 7,
    RIS_BAD_ADDRESS = 8,
    RIS_BAD_VALUE = 9,  // not produced by the machine itself
    RIS_DIVIDE_BY_ZERO = 10,
};

// The opcodes, by number (the operands follow in the order named).
enum {
    RIS_NOP = 0, RIS_HALT = 1, RIS_INT = 2,                     // INT imm8
    RIS_LDI32 = 3, RIS_LDI16 = 4, RIS_LDI8 = 5,                 // r, imm
    RIS_MOV = 6,                                                // rd, rs
    RIS_PUSH = 7, RIS_POP = 8, RIS_POP2 = 9, RIS_DUP = 10,
    RIS_CALL = 11, RIS_RET = 12,
    RIS_ST32A = 13, RIS_ST32R = 14, RIS_ST16A = 15, RIS_ST16R = 16, RIS_ST8A = 17, RIS_ST8R = 18,
    RIS_LD32A = 19, RIS_LD32R = 20, RIS_LD16A = 21, RIS_LD16R = 22, RIS_LD8A = 23, RIS_LD8R = 24,
    RIS_COPYA = 25, RIS_COPYR = 26,
    RIS_INC = 27, RIS_FINC = 28, RIS_DEC = 29, RIS_FDEC = 30,
    RIS_ADD = 31, RIS_FADD = 32, RIS_SUB = 33, RIS_FSUB = 34, RIS_MULU = 35, RIS_MULS = 36,
    RIS_FMUL = 37, RIS_DIVU = 38, RIS_DIVS = 39, RIS_FDIV = 40, RIS_SHL = 41, RIS_SHR = 42,
    RIS_SAR = 43, RIS_REMU = 44, RIS_REMS = 45, RIS_AND = 46, RIS_OR = 47, RIS_XOR = 48,
    RIS_NOT = 49, RIS_NOP50 = 50, RIS_NOP51 = 51, RIS_ITOF = 52, RIS_FTOI = 53,
    RIS_JMP = 54, RIS_JMPR = 55, RIS_JZ = 56, RIS_JNZ = 57,
    RIS_JEQ = 58, RIS_JNE = 59, RIS_JGTU = 60, RIS_JGTS = 61, RIS_JGEU = 62, RIS_JGES = 63,
    RIS_JLTU = 64, RIS_JLTS = 65, RIS_JLEU = 66, RIS_JLES = 67,
    RIS_PRINTU = 68, RIS_PRINTD = 69, RIS_PRINTF = 70, RIS_PRINTC = 71, RIS_PRINTS = 72,
    RIS_PRINTNL = 73, RIS_READU = 74, RIS_READD = 75, RIS_READF = 76, RIS_READC = 77,
    RIS_READLINE = 78, RIS_CMPS = 79, RIS_CMPU = 80, RIS_FCMP = 81,
    RIS_OPCODE_COUNT = 82,
};

extern "C" {

struct RisMachine;

// Called by the interrupt instruction with the interrupt number; true when handled.
typedef bool (*RisInterruptHandler)(RisMachine *machine, uint32_t number);

struct RisMachine {
    uint8_t *memory;                       // memorySize bytes (at least one byte allocated)
    uint32_t registers[RIS_REGISTER_COUNT];
    uint16_t memorySize;                   // program length + data size + stack size
    uint16_t stackSize;
    uint16_t stackBase;                    // program length + data size
    RisInterruptHandler interruptHandler;
    void *user;                            // for the host
};

// Creates a machine with the system allocator: memory of programLength + dataSize +
// stackSize bytes, the program copied to address 0, then reset. NULL when an allocation
// fails or when the sizes add up to more than 0xFFFF bytes (or the program is NULL while
// programLength is not 0).
RisMachine *risNewVM(const void *program, uint32_t programLength, uint32_t dataSize,
                     uint32_t stackSize);
void risDeleteVM(RisMachine *machine);
// Clears the stack region and all registers and sets the stack pointer to the memory size;
// program and data stay.
void risReset(RisMachine *machine);
void risOnInterrupt(RisMachine *machine, RisInterruptHandler handler);
// Runs from the program counter until a halt, a fault or `budget` instructions (0: no
// limit); returns one of the results above.
int32_t risRun(RisMachine *machine, uint32_t budget);

// Bytes on the stack: memory size - stack pointer while the stack pointer lies inside the
// stack region, 0 when a program has moved it outside.
int32_t risStackCount(const RisMachine *machine);
// Pushes a word: 0, or RIS_STACK_OVERFLOW when the stack has no room for it (or
// RIS_STACK_UNDERFLOW when the stack pointer lies above the memory); nothing is written
// then.
int32_t risStackPush(RisMachine *machine, uint32_t value);
// Pops the top word; 0 without moving the stack pointer when risStackCount shows no word.
uint32_t risStackPop(RisMachine *machine);
// The byte at `address`, or NULL when the address lies outside the memory.
uint8_t *risMemory(RisMachine *machine, uint32_t address);
// True when the `size` bytes from `address` lie inside the memory.
bool risMemoryRange(const RisMachine *machine, int64_t address, int64_t size);
// Register access; an index outside 0 to 19 reads 0 and writes nothing.
uint32_t risGetRegister(const RisMachine *machine, uint32_t index);
void risSetRegister(RisMachine *machine, uint32_t index, uint32_t value);

}  // extern "C"
