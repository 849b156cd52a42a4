// Binary bitmap fonts: the file read into a font, then text measured and laid out with it.
#include "Vorn/src/format/BMFont.h"
#include "fuzz/FuzzKit.h"

namespace {
void emitNothing(void *, const BmfChar *, int32_t, int32_t, float, float, int32_t, int32_t, float, float) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        InputStream in = memoryInputStream(size, data);
        BMFont font;
        bmfInit(&font, &in);
        TRY
            static const char *const texts[] = {"Cargovane", "ab\ncd ef gh", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", ""};
            for (const char *t : texts) {
                bmfWidth(&font, t, 40);
                bmfHeight(&font, t, 0, 25);
                bmfBuild(&font, t, 0, 30, 0.5f, 0.5f, nullptr, emitNothing);
            }
        CATCH(EX_ANY)
            dispose(&font.d);
            RETHROW();
        END_TRY
        dispose(&font.d);
    });
    return 0;
}
