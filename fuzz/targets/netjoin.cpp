// A guest's join: the bytes are the game image a host sends, cut into 490-byte chunks as
// the host cuts it, and the guest collects the records and loads the image with the scene
// loader, as it does when it joins a game. A record the guest cannot use and an image the
// loader refuses both end the join with its failure.
#include "Vorn/src/Memory.h"
#include "src/CGVNet.h"
#include "src/SceneScreen.h"
#include "src/CGVNetMessage.h"
#include "src/Main.h"
#include "fuzz/FuzzKit.h"
#include "testkit/WorldKit.h"

namespace {

void post(CGVNetMedium *medium, const CGVNetAddress &from, const CGVNetAddress &to, CGVNetMessage *m) {
    uint8_t bytes[CGV_NET_DATAGRAM];
    OutputBuffer ob{sizeof bytes, bytes};
    OutputStream out = fixedMemoryOutputStream(&ob);
    cgvNetMessageWrite(m, &out);
    ofree("post", "fuzz", 0, m);
    cgvNetMediumInject(medium, &from, &to, bytes, out.written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool tables = [] {
        worldkit::screenReady();
        cgvNetMessageTablesInit(&mainDisp);
        return true;
    }();
    (void)tables;
    if (size > 64 * CGV_NET_SYNC_CHUNK) return 0;
    sceneInit0();
    CGVNet *net = &cgvScene->net;
    // The scene's own world, loaded without entering the game screen.
    net->env.load = [](void *, InputStream *in) { sceneLoad(cgvScene, in); };
    CGVNetMedium *medium = cgvNetMediumNew(1, CGVNetMediumFaults{});
    CGVNetTransport host{}, guest{};
    cgvNetMediumOpen(&host, medium, 0x7F000001, 1495);
    cgvNetMediumOpen(&guest, medium, 0x7F000002, 0);
    CGVNetAddress guestAddress = guest.local;
    const KivDeclaration *synN = &KIV_STRUCT_NetSynN, *synP = &KIV_STRUCT_NetSynP, *synG = &KIV_STRUCT_NetSynG;
    fuzzkit::answer(fuzzkit::ANSWERS, [&] {
        cgvNetJoinOn(net, &guest, &host.local, 0, 0);
        uint32_t chunks = uint32_t((size + CGV_NET_SYNC_CHUNK - 1) / CGV_NET_SYNC_CHUNK);
        uint32_t count = chunks + 2, seq = 1;
        CGVNetMessage *m = cgvNetMessageNew(synN, seq++, 0, 1, 1);
        auto *n = reinterpret_cast<NetSynN *>(m->payload);
        n->count = uint16_t(count);
        n->version = CGV_NET_VERSION;
        n->latency = 10;
        n->interval = 2;
        n->resendDelay = 2;
        post(medium, host.local, guestAddress, m);
        m = cgvNetMessageNew(synP, seq++, 0, 1, 1);
        auto *p = reinterpret_cast<NetSynP *>(m->payload);
        p->index = 1;
        p->count = uint16_t(count);
        p->id = 1;
        post(medium, host.local, guestAddress, m);
        for (uint32_t k = 0; k < chunks; k++) {
            m = cgvNetMessageNew(synG, seq++, 0, 1, 1);
            auto *g = reinterpret_cast<NetSynG *>(m->payload);
            g->index = uint16_t(2 + k);
            g->count = uint16_t(count);
            size_t from = size_t(k) * CGV_NET_SYNC_CHUNK;
            size_t len = size - from < CGV_NET_SYNC_CHUNK ? size - from : size_t(CGV_NET_SYNC_CHUNK);
            std::memcpy(g->data, data + from, len);
            post(medium, host.local, guestAddress, m);
        }
        for (int frame = 0; frame < 4 && net->awaitingSync; frame++) {
            cgvNetMediumTick(medium);
            cgvScene->frame++;
            net->step(net);
        }
    });
    cgvNetTransportClose(&guest);
    cgvNetTransportClose(&host);
    dispose(&cgvScene->disposable);
    cgvNetMediumDel(medium);
    return 0;
}
