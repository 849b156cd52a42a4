// Material libraries, read from a file as the model loader reads them, then looked up by a
// few material names.
#include "src/CGVId.h"
#include "src/format/Mtllib.h"
#include "Vorn/src/res/Resource.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int32_t ids[8];
    static bool once = [] {
        const char member[] = "freight";
        resourcePath(ids, member, sizeof member - 1, cgvGetIdentifier);
        return true;
    }();
    (void)once;
    std::string path = fuzzkit::file(data, size, "freight.mtl");
    fuzzkit::answer(fuzzkit::ANSWERS | EX_MISSING_RESOURCE, [&] {
        Mtllib library;
        mtllibInit(&library, ids, "freight.mtl", path.c_str());
        for (const char *name : {"", "a", "body", "Material"}) mtllibGet(&library, name);
        dispose(&library.d);
    });
    return 0;
}
