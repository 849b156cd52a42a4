// Name-generator tables: the table read into a chain, then names generated from it.
#include "Vorn/src/ds/PList.h"
#include "src/CGVRandom.h"
#include "src/Markov.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        InputStream in = memoryInputStream(size, data);
        MarkovChain chain;
        markovChainInit(&chain, &in);
        TRY
            CGVRandom random;
            // Seeded from the input size, so a given input always generates the same names.
            cgvRandomSeed(&random, size);
            PList out;
            pListInit(&out, 64, 1);
            TRY
                for (int i = 0; i < 8; i++) {
                    // The list is reused, and emptying it first keeps each name from running on
                    // from the last.
                    out.count = 0;
                    markovChainGenerate(&chain, &random, &out, 0, &chain.syllables[0], 12);
                }
            // The list is freed before rethrowing, so the outer handler then disposes the chain.
            CATCH(EX_ANY)
                pListUninit(&out);
                RETHROW();
            END_TRY
            pListUninit(&out);
        CATCH(EX_ANY)
            dispose(&chain.d);
            RETHROW();
        END_TRY
        dispose(&chain.d);
    });
    return 0;
}
