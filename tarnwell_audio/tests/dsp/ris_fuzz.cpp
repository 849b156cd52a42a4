// Thousands of random programs under the instruction budget, with the signal-processor
// interrupt routines and resources wired in: no run may crash, hang or reach outside its
// machine (the sanitizer builds watch the last), and every run ends with a known result.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <vector>

#include "tarnwell_audio/src/ta_dsp.h"
#include "tarnwell_audio/tests/dsp/ris_asm.h"

namespace {

// A fixed 64-bit linear congruential generator: the same programs on every run.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    bool chance(uint32_t percent) { return below(100) < percent; }
};

const uint8_t kSlots[] = {0, 1, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                          31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 96, 97, 98,
                          99, 100, 101, 102, 103, 104, 105, 106, 112, 113, 114, 115, 116, 117,
                          118, 119, 120, 7, 200};

struct Generator {
    Random &rng;
    uint32_t memorySize;

    uint8_t reg() {
        if (rng.chance(1)) return uint8_t(rng.next());
        if (rng.chance(15)) return uint8_t(RIS_PC + rng.below(4));
        return uint8_t(rng.below(8));
    }
    uint16_t address() {
        if (rng.chance(15)) return uint16_t(rng.next());
        return uint16_t(rng.below(memorySize + 8));
    }
    uint32_t value() {
        switch (rng.below(8)) {
        case 0: return rng.below(16);
        case 1: return address();
        case 2: return risWord(float(int32_t(rng.below(40000)) - 20000) / 7.0f);
        case 3: return uint32_t(-int32_t(rng.below(8)));
        case 4: return 0x80000000u;
        case 5: return 1 + rng.below(4);                  // resource indices
        case 6: return rng.chance(50) ? 8000 : 100 + rng.below(2000);  // rates
        default: return rng.next();
        }
    }

    void instruction(RisAsm &a) {
        uint32_t pick = rng.below(100);
        if (pick < 1) {  // any byte at all
            a.b8(rng.next());
            return;
        }
        if (pick < 18) {  // an interrupt, often with its arguments pushed first
            int args = int(rng.below(5));
            for (int i = 0; i < args; ++i) a.ldi(1, value()).push(1);
            a.intr(rng.chance(90) ? kSlots[rng.below(sizeof kSlots)] : uint8_t(rng.next()));
            return;
        }
        uint8_t op = uint8_t(rng.below(RIS_OPCODE_COUNT));
        if (op == RIS_HALT && rng.chance(70)) op = RIS_NOP;
        // The console instructions run against /dev/null.
        a.op(op);
        switch (op) {
        case RIS_NOP: case RIS_HALT: case RIS_DUP: case RIS_RET: case RIS_PRINTNL:
            break;
        case RIS_INT: a.b8(kSlots[rng.below(sizeof kSlots)]); break;
        case RIS_LDI32: a.b8(reg()).u32(value()); break;
        case RIS_LDI16: a.b8(reg()).u16(address()); break;
        case RIS_LDI8: a.b8(reg()).b8(rng.next()); break;
        case RIS_CALL: case RIS_JMP: case RIS_PRINTS: a.u16(address()); break;
        case RIS_ST32A: case RIS_ST16A: case RIS_ST8A: a.u16(address()).b8(reg()); break;
        case RIS_LD32A: case RIS_LD16A: case RIS_LD8A: case RIS_JZ: case RIS_JNZ:
            a.b8(reg()).u16(address());
            break;
        case RIS_COPYA: a.u16(address()).u16(address()).u16(rng.below(64)); break;
        case RIS_READLINE: a.u16(address()).u16(rng.below(32)); break;
        case RIS_PRINTU: case RIS_PRINTD: case RIS_PRINTF: a.b8(reg()).b8(rng.below(2)); break;
        case RIS_PUSH: case RIS_POP: case RIS_INC: case RIS_DEC: case RIS_FINC: case RIS_FDEC:
        case RIS_NOP50: case RIS_NOP51: case RIS_JMPR: case RIS_PRINTC: case RIS_READU:
        case RIS_READD: case RIS_READF: case RIS_READC:
            a.b8(reg());
            break;
        case RIS_MOV: case RIS_POP2: case RIS_ST32R: case RIS_ST16R: case RIS_ST8R: case RIS_LD32R:
        case RIS_LD16R: case RIS_LD8R: case RIS_NOT: case RIS_ITOF: case RIS_FTOI:
            a.b8(reg()).b8(reg());
            break;
        default:
            if (op >= RIS_JEQ && op <= RIS_JLES) a.b8(reg()).b8(reg()).u16(address());
            else a.b8(reg()).b8(reg()).b8(reg());  // three registers
            break;
        }
    }
};

// Points standard input and output at the null device for the life of the object.
struct QuietConsole {
    int savedIn, savedOut;
    QuietConsole() {
        fflush(stdout);
        savedIn = dup(0);
        savedOut = dup(1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        close(null);
        clearerr(stdin);
    }
    ~QuietConsole() {
        fflush(stdout);
        dup2(savedIn, 0);
        dup2(savedOut, 1);
        close(savedIn);
        close(savedOut);
        clearerr(stdin);
    }
};

TEST(RisFuzz, RandomProgramsEndWithAKnownResult) {
    Random rng(0x5EEDC0DEull);
    std::map<int32_t, int> results;
    {
        QuietConsole quiet;
        for (int program = 0; program < 20000; ++program) {
            const uint32_t length = 16 + rng.below(240), data = rng.below(256), stack = rng.below(160);
            Generator gen{rng, length + data + stack};
            RisAsm a;
            while (a.code.size() < length) gen.instruction(a);
            a.code.resize(length);
            RisMachine *m = risNewVM(a.code.data(), length, data, stack);
            ASSERT_NE(m, nullptr);
            TaDSPResourceList resources{};
            ASSERT_EQ(taDSPInitResources(&resources), 0);
            risOnInterrupt(m, taDSPDispatchInterrupt);
            m->user = &resources;
            // Like a routine: arguments on the stack, a start address, the budget; twice,
            // the second run continuing from where the first stopped.
            for (int run = 0; run < 2; ++run) {
                risStackPush(m, gen.value());
                risStackPush(m, gen.value());
                if (run == 0 || rng.chance(50)) m->registers[RIS_PC] = rng.below(length);
                int32_t rc = risRun(m, 1000 + rng.below(8000));
                results[rc]++;
                ASSERT_TRUE(rc == 0 || rc == 1 || rc == 2 || rc == 4 || rc == 5 || rc == 6 ||
                            rc == 7 || rc == 8 || rc == 10)
                    << "program " << program << " gave " << rc;
                if (rng.chance(50)) risReset(m);
            }
            taDSPFreeResources(&resources);
            risDeleteVM(m);
        }
    }
    // The programs reach every way a run can end.
    for (int32_t rc : {0, 1, 2, 4, 5, 6, 7, 8, 10}) EXPECT_GT(results[rc], 0) << "result " << rc;
    for (auto &r : results) printf("result %d: %d runs\n", r.first, r.second);
}

}  // namespace
