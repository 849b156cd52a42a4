// Typed configuration files: the text read into the reflected records of the framework's
// test deliverable (scalars, enumerations, arrays, nested records, strings).
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/ConfigFile.h"
#include "Vorn/tests/fixture/KivFixture.h"
#include "Vorn/tests/fixture/KivFixtureB.h"
#include "fuzz/FuzzKit.h"

namespace {

// Frees what the reader allocated for the record's top-level strings.
void freeStrings(const KivDeclaration *d, void *object) {
    const KivNode *body = d->as.record.body;
    for (uint32_t i = 0; i < kivNodeCount(body); i++) {
        const KivNode *m = &kivNodeMembers(body)[i];
        const KivNode *t = m->child;
        // Members whose type is not a pointer to the named type char are skipped, so nested
        // records and arrays are not walked.
        if (!t || t->kind != KIV_NODE_POINTER || !t->child || t->child->kind != KIV_NODE_NAMED) continue;
        if (std::strcmp(kivNodeName(t->child), "char") != 0) continue;
        // kivGetPtr gives the address of the member's slot inside object; a null slot or a slot
        // still null (the reader never set that string) is passed over.
        auto **slot = static_cast<char **>(kivGetPtr(d, object, kivNodeId(m)));
        if (slot && *slot) OFREE(*slot);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const KivDeclaration *records[] = {&KIV_STRUCT_ConfigSample, &KIV_STRUCT_ConfigArray, &KIV_STRUCT_ConfigNested,
                                       &KIV_STRUCT_ConfigShort};
    // The first byte picks the record from its low two bits and the header from bit 4: 6 gives 6 %
    // 4 = 2, ConfigNested, and 6 & 4 sets the header.
    const KivDeclaration *d = records[data[0] % 4];
    const char *header = data[0] & 4 ? "#Test Options\n" : nullptr;
    ConfigFileSpec cfg{d, kivtGetDeclaration, header, nullptr, nullptr};
    fuzzkit::Text text(data + 1, size - 1);
    // Zeroed so every string slot starts null and freeStrings frees only what the reader stored.
    alignas(16) uint8_t object[512] = {};
    if (d->as.record.size > sizeof object) std::abort();
    fuzzkit::answer(fuzzkit::ANSWERS, [&] { configFileRead(&cfg, text.text, object); });
    // Runs after answer returns, on whatever slots the read filled.
    freeStrings(d, object);
    return 0;
}

#include "Vorn/tests/fixture/KivFixture.kiv"
#include "Vorn/tests/fixture/KivFixtureB.kiv"
#include "Vorn/tests/fixture/KivTest.kiv"
