// Network messages and actions: a datagram's run of messages, each its name's length, the
// name and the encoded record, read as a peer's datagram is read; every message read is
// encoded again, and every game action runs as the lockstep session runs it (offline here),
// in a fresh headless game as actions only ever run inside one.
#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/Main.h"
#include "fuzz/FuzzKit.h"
#include "testkit/WorldKit.h"
#include "src/cards/Card.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool tables = [] {
        worldkit::ready();
        cgvNetMessageTablesInit(&mainDisp);
        return true;
    }();
    (void)tables;
    sceneWorldInit0();
    // Every card once, in the hand and among the bonus cards (IDs from 1 in table order),
    // and two deals, so that the card actions find the cards they name.
    const CardTable *cards = cardTableGet();
    for (uint32_t i = 0; i < cards->cardCount; i++) cardAppend(cards->cards[i], i % 8 == 7);
    shopDrawDeal(&cgvScene->cardShop, 0);
    shopDrawDeal(&cgvScene->cardShop, 1);
    InputStream in = memoryInputStream(size, data);
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        // At most a datagram's worth of messages.
        for (int i = 0; i < 64 && in.remaining > 0; i++) {
            uint8_t length = 0;
            inputStreamReadFullyL(&in, "datagram", VORN_SRC, __LINE__, 1, &length);
            char name[256];
            inputStreamReadFullyL(&in, "datagram", VORN_SRC, __LINE__, length, name);
            name[length] = 0;
            CGVNetMessage *m = cgvNetMessageRead(&in, name);
            TRY
                OutputBuffer buffer{0, nullptr};
                OutputStream out = memoryOutputStream(&buffer);
                TRY
                    uint64_t measure = cgvNetMessageWrite(m, &out);
                    if (measure < out.written) std::abort();  // the measure covers what is written
                CATCH(EX_ANY)
                    OFREE(buffer.data);
                    RETHROW();
                END_TRY
                OFREE(buffer.data);
                if (kivGetAttribute(m->type, "netAction")) cgvNetActionRun(m);
            CATCH(EX_ANY)
                OFREE(m);
                RETHROW();
            END_TRY
            OFREE(m);
        }
    });
    dispose(&cgvScene->disposable);
    return 0;
}
