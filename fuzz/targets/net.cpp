// Network messages and actions: a datagram's run of messages, each its name's length, the
// name and the encoded record, read as a peer's datagram is read; every message read is
// encoded again, and every game action runs as the lockstep session runs it (offline here),
// in a fresh headless game as actions only ever run inside one. An input whose first byte
// is odd runs its messages on a small railway (track, signals, stations, turntables, the
// Train Core and a train; loaded from a save made once), so that the actions find their
// objects; an even first byte runs them on an empty world.
#include <vector>

#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/Main.h"
#include "fuzz/FuzzKit.h"
#include "testkit/BenchWorld.h"
#include "testkit/WorldKit.h"
#include "src/cards/Card.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"

namespace {

std::vector<uint8_t> railwaySave() {
    benchworld::newGame(64, 1);
    benchworld::build(1);
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    sceneSave(cgvScene, &out);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    OFREE(buffer.data);
    dispose(&cgvScene->disposable);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool tables = [] {
        worldkit::ready();
        cgvNetMessageTablesInit(&mainDisp);
        return true;
    }();
    (void)tables;
    static const std::vector<uint8_t> railway = railwaySave();
    bool onRailway = size > 0 && (data[0] & 1);
    if (size > 0) data++, size--;
    sceneWorldInit0(cgvScene);
    if (onRailway) {
        InputStream saved = memoryInputStream(railway.size(), railway.data());
        sceneLoad(cgvScene, &saved);
    }
    // Every card once, in the hand and among the bonus cards (on the empty world IDs from 1 in
    // table order), and two deals where the shop has none, so that the card actions find the
    // cards they name.
    const CardTable *cards = cardTableGet();
    for (uint32_t i = 0; i < cards->cardCount; i++) cardAppend(cgvScene, cards->cards[i], i % 8 == 7);
    if (cgvScene->cardShop.deals.count == 0) {
        shopDrawDeal(&cgvScene->cardShop, 0);
        shopDrawDeal(&cgvScene->cardShop, 1);
    }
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
                if (kivGetAttribute(m->type, "netAction")) cgvNetActionRun(cgvScene, m);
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
