// Signal-processor programs: a program with its data and stack sizes, run twice from a
// start address under an instruction budget with the signal processor's interrupts and
// resources wired in. The console instructions read the null device.
#include <fcntl.h>

#include "tarnwell_audio/src/ta_dsp.h"
#include "tarnwell_audio/src/ta_ris.h"
#include "fuzz/FuzzKit.h"

static uint32_t word(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = [] {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        close(null);
        return true;
    }();
    (void)quiet;
    // data size, stack size, start address, two arguments, then the program.
    if (size < 12) return 0;
    uint32_t dataSize = data[0], stackSize = data[1];
    uint32_t start = uint32_t(data[2]) | uint32_t(data[3]) << 8;
    uint32_t a = word(data + 4), b = word(data + 8);
    const uint8_t *program = data + 12;
    uint32_t length = uint32_t(size - 12);
    if (length > 0xF000) return 0;
    RisMachine *m = risNewVM(program, length, dataSize, stackSize);
    if (!m) return 0;
    TaDSPResourceList resources{};
    if (taDSPInitResources(&resources) != 0) std::abort();
    risOnInterrupt(m, taDSPDispatchInterrupt);
    m->user = &resources;
    for (int run = 0; run < 2; run++) {
        risStackPush(m, a);
        risStackPush(m, b);
        if (run == 0) m->registers[RIS_PC] = length ? start % length : 0;
        int32_t rc = risRun(m, 20000);
        if (rc < 0 || rc > 10) std::abort();
    }
    taDSPFreeResources(&resources);
    risDeleteVM(m);
    return 0;
}
