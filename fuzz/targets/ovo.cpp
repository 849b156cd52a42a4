// OVO text meshes.
#include "Vorn/src/format/OVO.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzkit::Text text(data, size);
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        OVO ovo;
        // A mesh whose parse raises is never disposed here: dispose is reached only when ovoInit
        // returns.
        ovoInit(&ovo, text.text);
        dispose(&ovo.d);
    });
    return 0;
}
