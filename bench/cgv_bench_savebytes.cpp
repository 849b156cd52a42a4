// Every byte of a busy saved game damaged in turn: the benchmark's railway (testkit/BenchWorld.h:
// 128 x 48 tiles, seed 2, twelve trains) with a contract taken, the cards of a few cycles and
// the Train Core, run a few hundred steps and saved to memory; then each byte of that save set
// to 0 and to its value + 1, and each such file loaded as the game loads one. A load must
// either accept the file, and then the game steps, saves, and its save loads again to the same
// state hash, or refuse it as a damaged file (bad data, or input and output such as a stream
// that ends early) raised by a reader's own check, and leave nothing behind that raises while
// the half-loaded game is disposed. Anything else fails the program, naming the offset, the
// value and what was raised: a refusal converted from another type (a value some reader took
// on trust), a clean-up that raised, a step that raised, a reload refused or hashed apart.
// Prints the loads, the accepted files and the refusals by type, and the time.
//
//   cgv_bench_savebytes [--stride N] [--from OFFSET] [--upto OFFSET] [--steps S] [--save FILE]
//
// --save writes the busy save to FILE as well (the offsets named count from its start).
// Defaults: every byte (stride 1) of the whole save, 60 steps after each accepted load. From a
// Release build: cgv_bench_savebytes (about a minute); the test command runs a stride of it.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/StateHash.h"
#include "src/contracts/Commitments.h"
#include "src/contracts/Contract.h"
#include "testkit/BenchArgs.h"
#include "testkit/BenchStart.h"

namespace {

const char USAGE[] = "cgv_bench_savebytes [--stride N] [--from OFFSET] [--upto OFFSET] [--steps S] [--save FILE]";
const char VORN_SRC[] = "bench/cgv_bench_savebytes";

uint64_t number(const char *text, uint64_t min, uint64_t max) { return benchargs::number(text, min, max, USAGE); }

std::vector<uint8_t> saveBytes(CGVScene *s) {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    sceneSave(s, &out);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree(__func__, VORN_SRC, __LINE__, buffer.data);
    return bytes;
}

// The busy game's save: the world with a contract taken (a Limited Term one besides the
// offers taken at each cycle's end), the bonus cards of three short cycles and its trains
// under way.
std::vector<uint8_t> busySave() {
    CGVScene *s = cgvScene;
    benchstart::Built built;
    if (!benchstart::build("cgv_bench_savebytes", s, 128, 2, 12, &built, 48)) return {};
    contractActivate(contractNew(s, &timeLimitContract, 8, 0), 0);
    s->clock.cycleLength = s->clock.nextCycleLength = 100;
    s->clock.stepInCycle = 0;
    for (int i = 0; i < 320; i++) {
        if (s->contracts.selection == 0 && s->contracts.next.count) s->contracts.selection = 1;
        sceneStep(s);
    }
    std::vector<uint8_t> bytes = saveBytes(s);
    dispose(&s->disposable);
    return bytes;
}

bool fileRefusal(uint32_t type) { return type && !(type & ~uint32_t(EX_IO | EX_BAD_DATA)); }

struct Tally {
    uint64_t loads = 0, accepted = 0, failed = 0;
    std::map<uint32_t, uint64_t> refused;  // by the refusal's type
};

// Loads bytes into the running scene record as the game loads a file: true when accepted,
// else the refusal (and its causes) stays current; clean tells whether disposing the
// half-loaded game went without a raise.
bool load(const std::vector<uint8_t> &bytes, bool *clean, uint32_t *type, bool *converted, std::string *text) {
    bool loaded = false;
    *clean = true;
    *converted = false;
    sceneWorldInit0(cgvScene);
    TRY
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        sceneLoad(cgvScene, &in);
        loaded = true;
    CATCH(EX_ANY)
        *clean = sceneDisposeRefused(cgvScene);
        ExceptionStack *s = exceptionStackGet();
        *type = s->ring[s->index].type;
        // The load's own refusal of a raise that no reader's check made.
        *converted = sceneRefusalConverted();
        char buffer[1024];
        exceptionStrPrint(buffer, sizeof buffer);
        *text = buffer;
    END_TRY
    return loaded;
}

// One damaged file: its load, and for an accepted one the steps, the save and the reload.
void sweepOne(Tally *t, const std::vector<uint8_t> &bytes, size_t offset, uint8_t from, uint64_t steps) {
    CGVScene *a = cgvScene;
    bool clean = true;
    uint32_t type = 0;
    bool converted = false;
    std::string text;
    t->loads++;
    auto fail = [&](const std::string &what) {
        if (++t->failed <= 20)
            std::fprintf(stderr, "offset %zu, %u -> %u: %s\n", offset, unsigned(from), unsigned(bytes[offset]), what.c_str());
    };
    if (!load(bytes, &clean, &type, &converted, &text)) {
        t->refused[type]++;
        if (!clean) fail("disposing the refused game raised; refused with\n" + text);
        else if (!fileRefusal(type)) fail("refused with a type no caller handles:\n" + text);
        else if (converted) fail("a value a reader took on trust:\n" + text);
        return;
    }
    t->accepted++;
    bool stepped = false;
    TRY
        for (uint64_t i = 0; i < steps; i++) sceneStep(a);
        stepped = true;
    CATCH(EX_ANY)
        char buffer[1024];
        exceptionStrPrint(buffer, sizeof buffer);
        text = buffer;
    END_TRY
    if (!stepped) {
        fail("the loaded game failed to step:\n" + text);
        sceneDisposeRefused(a);
        return;
    }
    uint64_t hash = cgvStateHash(a);
    std::vector<uint8_t> again = saveBytes(a);
    dispose(&a->disposable);
    cgvScene = sceneSpareRecord();
    if (!load(again, &clean, &type, &converted, &text)) {
        fail("the loaded game's own save was refused:\n" + text);
    } else {
        if (cgvStateHash(cgvScene) != hash) fail("the loaded game's own save loaded to another state hash");
        dispose(&cgvScene->disposable);
    }
    cgvScene = a;
}

}  // namespace

int main(int argc, char **argv) {
    uint64_t stride = 1, from = 0, upto = UINT64_MAX, steps = 60;
    const char *savePath = nullptr;
    for (int i = 1; i < argc; i++) {
        if (i + 1 >= argc) benchargs::usage(USAGE);
        if (!std::strcmp(argv[i], "--stride")) stride = number(argv[++i], 1, 1u << 30);
        else if (!std::strcmp(argv[i], "--from")) from = number(argv[++i], 0, UINT64_MAX);
        else if (!std::strcmp(argv[i], "--upto")) upto = number(argv[++i], 0, UINT64_MAX);
        else if (!std::strcmp(argv[i], "--steps")) steps = number(argv[++i], 0, 100000);
        else if (!std::strcmp(argv[i], "--save")) savePath = argv[++i];
        else benchargs::usage(USAGE);
    }
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> bytes = busySave();
    if (bytes.empty()) return 1;
    std::fprintf(stderr, "busy save: %zu bytes\n", bytes.size());
    if (savePath) {
        FILE *f = std::fopen(savePath, "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::fprintf(stderr, "cgv_bench_savebytes: cannot write %s\n", savePath);
            return 1;
        }
        std::fclose(f);
    }
    Clock::time_point start = Clock::now();
    Tally tally;
    for (uint64_t offset = from; offset < bytes.size() && offset < upto; offset += stride) {
        const uint8_t original = bytes[offset];
        const uint8_t values[2] = {0, uint8_t(original + 1)};
        for (int k = 0; k < 2; k++) {
            if (values[k] == original || (k == 1 && values[1] == 0)) continue;
            bytes[offset] = values[k];
            sweepOne(&tally, bytes, size_t(offset), original, steps);
            bytes[offset] = original;
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("save: %zu bytes, offsets %" PRIu64 " to %" PRIu64 " every %" PRIu64 "\n", bytes.size(), from,
                upto < bytes.size() ? upto : uint64_t(bytes.size()), stride);
    std::printf("loads: %" PRIu64 "\n", tally.loads);
    std::printf("accepted: %" PRIu64 " (each stepped %" PRIu64 " steps, saved and reloaded alike)\n", tally.accepted, steps);
    for (const auto &[type, count] : tally.refused) std::printf("refused 0x%04x: %" PRIu64 "\n", type, count);
    std::printf("failures: %" PRIu64 "\n", tally.failed);
    std::printf("time: %.1f s (%.2f ms a load)\n", seconds, tally.loads ? seconds * 1000.0 / double(tally.loads) : 0.0);
    std::fflush(stdout);
    dispose(&mainDisp);
    return tally.failed ? 1 : 0;
}
