/*
 * Reads the four name-generator Markov chains from their table files in member order. nameGenLoad
 * initialises nameGenOwner first, and each loaded chain is then bound to it. If a file fails, the
 * chains loaded before it stay bound.
 */
#include "src/res/NameGen.h"

#include "Vorn/src/Exception.h"
#include "Vorn/src/Stream.h"

static const char VORN_SRC[] = "src/res/NameGen";

NameGenerators nameGens;
Disposable nameGenOwner;

static void closeStream(void *stream) {
    auto *in = static_cast<InputStream *>(stream);
    in->close(in);
}

void nameGenLoadImpl(MarkovChain *chain, const char *path) {
    InputStream in = fileInputStream(path);
    TRY
        ExceptionFinalizer fin;
        // Mask 0 closes the stream on every exit, including when parsing the chain throws.
        TRY_FINALIZER(&fin, 0, &in, closeStream);
        markovChainInit(chain, &in);
        // Bound only after markovChainInit succeeds, so the owner never holds a half-read chain.
        bindDisposal(&nameGenOwner, &chain->d);
    END_TRY_NO_CATCH
}

void nameGenLoad() {
    disposableInitL(__func__, VORN_SRC, __LINE__, &nameGenOwner, nullptr);
    nameGenLoadImpl(&nameGens.british, "nameGen/british.bin");
    nameGenLoadImpl(&nameGens.stellar, "nameGen/stellar.bin");
    nameGenLoadImpl(&nameGens.storage, "nameGen/storage.bin");
    nameGenLoadImpl(&nameGens.nameys, "nameGen/nameys.bin");
}
