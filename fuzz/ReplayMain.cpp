// The replay program of a fuzz target: the target run once over each file named on the
// command line, as a libFuzzer program replays its inputs, but built by the project's own
// compiler with the tests' sanitizers (the sanitized build makes one for every target, so
// that replaying the seeds costs no build of the game of its own; fuzzing itself takes
// clang's libFuzzer: fuzz/CMakeLists.txt).
//   fuzz_<target> [-timeout=SECONDS] [-other=...] FILE...
// Options of libFuzzer's form are taken for the command's sake: -timeout bounds each input
// (default 20 s), the others are left to the caller (fuzz/run.sh gives the allocation limit
// to the sanitizer instead). A fault aborts the program through the sanitizer's report; an
// input that runs too long ends it with SIGALRM; a file that cannot be read fails it.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

const char *current = "";

void onAlarm(int) {
    static const char text[] = "replay: the input ran too long: ";
    ssize_t ignored = write(2, text, sizeof text - 1);
    ignored = write(2, current, std::strlen(current));
    ignored = write(2, "\n", 1);
    (void)ignored;
    _exit(70);
}

// The file's bytes in a heap block of exactly their size (so that a read past the input's end
// is seen), or null; *size is their count.
uint8_t *readFile(const char *path, size_t *size) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return nullptr;
    uint8_t *data = nullptr;
    long length = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (length >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        data = static_cast<uint8_t *>(std::malloc(length ? size_t(length) : 1));
        if (data && std::fread(data, 1, size_t(length), f) != size_t(length)) {
            std::free(data);
            data = nullptr;
        }
    }
    std::fclose(f);
    *size = size_t(length);
    return data;
}

}  // namespace

int main(int argc, char **argv) {
    unsigned timeout = 20;
    std::vector<const char *> files;
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-') {
            files.push_back(argv[i]);
        } else if (std::strncmp(argv[i], "-timeout=", 9) == 0) {
            unsigned long t = std::strtoul(argv[i] + 9, nullptr, 10);
            timeout = t > 0 && t < 3600 ? unsigned(t) : timeout;
        }
    }
    std::signal(SIGALRM, onAlarm);
    size_t done = 0;
    for (const char *path : files) {
        size_t size = 0;
        uint8_t *data = readFile(path, &size);
        if (!data) {
            std::fprintf(stderr, "replay: cannot read %s\n", path);
            return 1;
        }
        current = path;
        alarm(timeout);
        LLVMFuzzerTestOneInput(data, size);
        alarm(0);
        std::free(data);
        done++;
    }
    std::fprintf(stderr, "replay: %zu inputs\n", done);
    return 0;
}
