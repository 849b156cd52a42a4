// Writes the seeds that the project's own writers make: a fresh game's save, every message
// record, the options file, the achievements file, the tutorial progress file, the configuration records of the
// framework's test deliverable, a font, a name table, an image and a MIDI file (so every
// target has seeds without the generated data tree). fuzz/run.sh runs it into
// <build>/seeds/<target>/.
#include <cstring>

#include <lodepng.h>
#include <sys/stat.h>

#include "Vorn/src/Memory.h"
#include "Vorn/src/ds/BitSet.h"
#include "Vorn/src/ds/PList.h"
#include "Vorn/src/format/ConfigFile.h"
#include "Vorn/tests/fixture/KivFixture.h"
#include "Vorn/tests/audiostream/TestAudio.h"
#include "Vorn/tests/fixture/KivFixtureB.h"
#include "src/Achievements.h"
#include "src/CGVIO.h"
#include "src/CGVNetCommon.h"
#include "src/CGVNetMessage.h"
#include "src/CGVNetServer.h"
#include "src/GameConf.h"
#include "src/Markov.h"
#include "src/CGVId.h"
#include "src/Options.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/structures/Portals.h"
#include "src/structures/TrainCore.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Signal.h"
#include "src/structures/Dam.h"
#include "src/structures/Geothermal.h"
#include "src/structures/PowerFarms.h"
#include "src/structures/PowerPlant.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"
#include "src/tool/Destruction.h"
#include "src/Views.h"
#include "fuzz/FuzzKit.h"
#include "testkit/WorldKit.h"
#include "testkit/BenchWorld.h"

namespace {

std::string root;

void put(const std::string &target, const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string dir = root + "/" + target;
    mkdir(dir.c_str(), 0755);
    FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Runs write into a memory stream and returns the bytes, after the prefix.
template <class F> std::vector<uint8_t> written(std::vector<uint8_t> prefix, F write) {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    write(&out);
    auto *p = static_cast<uint8_t *>(buffer.data);
    prefix.insert(prefix.end(), p, p + out.written);
    OFREE(buffer.data);
    return prefix;
}

std::vector<uint8_t> configText(const KivDeclaration *d, void *object, uint8_t selector, const char *header) {
    ConfigFileSpec cfg{d, kivtGetDeclaration, header, nullptr, nullptr};
    PList list;
    pListInit(&list, 256, 1);
    configFileWrite(&cfg, &list, object);
    std::vector<uint8_t> bytes{selector};
    bytes.insert(bytes.end(), list.data, list.data + list.count);
    pListUninit(&list);
    return bytes;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    root = argv[1];
    mkdir(root.c_str(), 0755);
    worldkit::screenReady();

    // A fresh game, whole and section by section from the state block on.
    // A small map keeps the seed small.
    CGVGameConf conf = cgvGameConfNormal();
    conf.seed = 1;
    conf.width = conf.height = 40;
    // Too small for the docks' surroundings at random: both stand on the east side, their
    // quays shaped clear of the railway and the plants below.
    conf.fixedPlacement = 1;
    conf.exportDockX = 35;
    conf.exportDockY = 0;
    conf.exportDockDir = 0;
    conf.importDockX = 35;
    conf.importDockY = 20;
    conf.importDockDir = 0;
    std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height, 1);
    sceneInitExt0(&conf, bitmap.data());
    bitSetSet(&cgvScene->gameAchievements, 29, true);
    std::vector<uint8_t> save = written({0}, [](OutputStream *out) { sceneSave(cgvScene, out); });
    put("save", "fresh-game", save);
    put("netjoin", "fresh-game", std::vector<uint8_t>(save.begin() + 1, save.end()));
    // Bytes 16 to 23 of the save (after the selector byte): the step in the cycle and the
    // cycle length, set outside the cycle.
    std::vector<uint8_t> clock = save;
    for (int i = 0; i < 4; i++) clock[1 + 16 + i] = uint8_t(0x80000000u >> (8 * i));
    for (int i = 0; i < 4; i++) clock[1 + 20 + i] = uint8_t(0x7FFFFFFFu >> (8 * i));
    put("save", "regression-clock-out-of-cycle", clock);
    put("save", "achievements-section",
        written({9}, [](OutputStream *out) { cgvAchievementsWriteGame(&cgvScene->gameAchievements, out); }));
    // The railway structures: the Train Core, a named station, a bridge and a tunnel.
    cgvTrainCoreNewL(__func__, "fuzz", __LINE__, cgvScene, 2, 2, 1, cgvScene->coreIndustry);
    char *name = static_cast<char *>(omalloc(__func__, "fuzz", __LINE__, 13));
    std::memcpy(name, "Seed Station", 13);
    cgvTrainStationNewL(__func__, "fuzz", __LINE__, cgvScene, 8, 3, 4, 5, nullptr, name);
    cgvBridgeNewL(__func__, "fuzz", __LINE__, cgvScene, cgvPortalEnds(3, 10, 9, 10), cgvPortalParams(9, 0, 1, 0));
    cgvTunnelNewL(__func__, "fuzz", __LINE__, cgvScene, cgvPortalEnds(15, 20, 15, 12), cgvPortalParams(1, 1, 0, 1));
    put("save", "railway", written({0}, [](OutputStream *out) { sceneSave(cgvScene, out); }));
    put("loadstep", "railway", written({}, [](OutputStream *out) { sceneSave(cgvScene, out); }));
    // The same with a line of track carrying a one-way signal and a tile of two curves
    // carrying one of each kind, so that the signal reader is reached.
    CGVMap *map = &cgvScene->map;
    for (int32_t x = 2; x < 7; x++) cgvMapSetTile(map, x, 17, 0x00200001u);
    cgvMapSetTile(map, 8, 19, 0x00200018u);
    cgvSignalNewL(__func__, "fuzz", __LINE__, cgvScene, 4, 17, cgvSignalBits(true, false, false));
    CGVSignal *pair = cgvSignalNewL(__func__, "fuzz", __LINE__, cgvScene, 8, 19, cgvSignalBits(false, true, true));
    cgvSignalUpdate(pair, true, false);
    cgvSignalLight(pair, 17);
    put("save", "signals", written({0}, [](OutputStream *out) { sceneSave(cgvScene, out); }));
    put("loadstep", "signals", written({}, [](OutputStream *out) { sceneSave(cgvScene, out); }));
    // A train on a short row of track, its path booked ahead: the train section of the map.
    for (int32_t x = 2; x < 12; x++) cgvMapSetTile(&cgvScene->map, x, 22, 0x002000C1u);
    Train *train = trainNewL("seeds", "fuzz", 0, cgvScene, nullptr, false);
    trainAddVehicle(train, RVT_MAMUT);
    trainAddVehicle(train, RVT_HOPPER);
    train->path = cgvPathNewL0("seeds", "fuzz", 0, &cgvScene->map.paths, train, 8);
    for (int16_t x = 3; x < 11; x++) cgvPathAddStep(train->path, {x, 22, cgvPathEntryHeight(&cgvScene->map, x, 22, 2), 0, 2, 0});
    cgvPathReserve(train->path, 0, 4);
    train->head = 0x180000;
    put("save", "with-a-train", written({0}, [](OutputStream *out) { sceneSave(cgvScene, out); }));
    put("loadstep", "with-a-train", written({}, [](OutputStream *out) { sceneSave(cgvScene, out); }));
    // The same game as a host sends it to a joining guest.
    put("netjoin", "with-a-train", written({}, [](OutputStream *out) { sceneSave(cgvScene, out); }));
    dispose(&cgvScene->disposable);
    // The power plants in a game of their own, each kind's record once, some grown.
    sceneInitExt0(&conf, bitmap.data());
    windFarmNewL(__func__, "fuzz", __LINE__, cgvScene, 1, 0, cgvIndustryNewL(__func__, "fuzz", __LINE__, cgvScene), 7);
    solarFarmNewL(__func__, "fuzz", __LINE__, cgvScene, 7, 0, cgvIndustryNewL(__func__, "fuzz", __LINE__, cgvScene), 9);
    geothermalNewL(__func__, "fuzz", __LINE__, cgvScene, 1, 7, cgvIndustryNewL(__func__, "fuzz", __LINE__, cgvScene));
    powerPlantNewL(__func__, "fuzz", __LINE__, cgvScene, 5, 7, cgvIndustryNewL(__func__, "fuzz", __LINE__, cgvScene));
    damNewL(__func__, "fuzz", __LINE__, cgvScene, 1, 12, cgvIndustryNewL(__func__, "fuzz", __LINE__, cgvScene), 2)->stored = 123456789;
    put("save", "power-plants", written({0}, [](OutputStream *out) { sceneSave(cgvScene, out); }));
    put("loadstep", "power-plants", written({}, [](OutputStream *out) { sceneSave(cgvScene, out); }));
    dispose(&cgvScene->disposable);
    // A busy railway, run a while: trains on their way, booked track, signals lit, the event
    // log in use (the benchmark's world on a small map).
    benchworld::newGame(128, 1);
    benchworld::build(16);
    for (int i = 0; i < 240; i++) sceneStep(cgvScene);
    std::vector<uint8_t> busy = written({}, [](OutputStream *out) { sceneSave(cgvScene, out); });
    put("loadstep", "busy-railway", busy);
    busy.insert(busy.begin(), 0);
    put("save", "busy-railway", busy);
    dispose(&cgvScene->disposable);

    // Every message record, zeroed, as a datagram of one message after the target's world
    // byte: on the empty world, and the game actions also on the railway.
    cgvNetMessageTablesInit(&mainDisp);
    for (LHMapEntry *e = cgvNetMessageTypes.first; e; e = e->next) {
        auto *d = static_cast<const KivDeclaration *>(e->value.p);
        CGVNetMessage *m = cgvNetMessageNew(d, 5, 3, 0, 1);
        std::string wire = static_cast<const char *>(e->key);
        put("net", wire, written({0}, [&](OutputStream *out) { cgvNetMessageWrite(m, out); }));
        if (kivGetAttribute(d, "netAction"))
            put("net", "railway-" + wire, written({1}, [&](OutputStream *out) { cgvNetMessageWrite(m, out); }));
        OFREE(m);
    }

    // The actions target: a world byte, then records of a steps byte and a message (or an
    // aimed action). Each train of the busy railway turned round 11 steps in, then 17 steps
    // run (train 2's turn once made every later save unloadable), and the signals tutorial's
    // North and South stations demolished while demolition is locked.
    {
        auto message = [&](const char *record, auto fill) {
            CGVNetMessage *m = cgvNetMessageNew(cgvNetMessageType(record), 0, 0, 0, 0);
            fill(m->payload);
            std::vector<uint8_t> b = written({}, [&](OutputStream *out) { cgvNetMessageWrite(m, out); });
            OFREE(m);
            return b;
        };
        auto input = [](uint8_t world, uint8_t before, const std::vector<uint8_t> &m, uint8_t after) {
            std::vector<uint8_t> b{world, before};
            b.insert(b.end(), m.begin(), m.end());
            b.push_back(after);
            return b;
        };
        for (uint32_t train = 1; train <= 12; train++) {
            std::vector<uint8_t> turn = message("TrainTurn", [&](uint8_t *p) {
                auto *r = reinterpret_cast<NetTrainTurn *>(p);
                r->train = train;
                r->value = true;
            });
            put("actions", "turn-train-" + std::to_string(train), input(0, 11, turn, 17));
        }
        std::vector<uint8_t> destroy = message("Destroy", [](uint8_t *p) {
            auto *r = reinterpret_cast<NetDestroy *>(p);
            r->start = CGVCursor{30, 29, 0, 0};
            r->end = CGVCursor{33, 33, 0, 0};
        });
        put("actions", "tutorial-destroy-stations", input(1, 1, destroy, 1));
        // On the crowded railway, aimed actions (a name length of 0, then what, which and
        // arg): the train nearest the end of its path into a depot stopped, and then turned
        // round, a few steps apart; a turntable built on track a running train has booked
        // ahead of it, facing each way.
        std::vector<uint8_t> nearDepot{2, 30, 0, 4, 0, 0, 3, 0, 4, 0, 2, 60};
        put("actions", "crowded-stop-and-turn-nearest-its-depot", nearDepot);
        for (uint8_t facing = 0; facing < 4; facing++)
            put("actions", "crowded-turntable-on-booked-track-" + std::to_string(facing),
                std::vector<uint8_t>{2, 20, 0, 1, facing, facing, 30});
        // Aimed removals (a name length of 1, then what, which and arg) on the crowded railway:
        // a structure booked ahead of a running train demolished (its tile alone), a station
        // booked ahead of one truncated there, a structure before an arriving train
        // demolished, and a signal under a moving train and one under a train at rest removed.
        const std::pair<const char *, std::vector<uint8_t>> removals[] = {
            {"demolished-ahead-of-a-train", {3, 0, 0x6D}},
            {"station-truncated-ahead-of-a-train", {3, 0, 0x6E}},
            {"demolished-before-an-arriving-train", {0, 0, 0x6D}},
            {"signal-removed-under-a-moving-train", {2, 0, 3}},
            {"signal-removed-under-a-train-at-rest", {1, 0, 3}},
        };
        for (const auto &[name, aim] : removals) {
            std::vector<uint8_t> b{2, 20, 1};
            b.insert(b.end(), aim.begin(), aim.end());
            b.push_back(30);
            put("actions", std::string("crowded-") + name, b);
        }
        // On the railway with a bridge, a tunnel and a storage: the emptied storage
        // demolished while its train waits there for more and as it leaves, and the rail
        // builder's removal of the tunnel or bridge an arriving train makes for and of one a
        // train is booked over, six times, each after 255 steps.
        put("actions", "portals-storage-demolished-where-its-train-waits", {4, 0, 1, 1, 0, 0x6D, 30});
        put("actions", "portals-storage-demolished-as-its-train-leaves", {4, 200, 1, 2, 0, 0x6D, 30});
        for (const auto &[name, state] : {std::pair{"before-an-arriving-train", 0}, {"booked-over", 3}}) {
            std::vector<uint8_t> b{4};
            for (int i = 0; i < 6; i++) b.insert(b.end(), {255, 1, uint8_t(state), 0, 0});
            b.push_back(30);
            put("actions", std::string("portals-removed-") + name, b);
        }
    }

    // The server's datagrams: peer 0 announces a game, answers the challenge and announces
    // again, peer 1 joins it with its cookie, the host sends the game state and its actions,
    // peer 1 plays, peer 2 asks for the list.
    {
        static CGVNetServer cookies;
        cookies.cookieSecret = fuzzkit::SERVER_COOKIE_SECRET;
        auto cookie = [](uint32_t k) {
            CGVNetAddress a = cgvNetAddressIPv4(fuzzkit::serverPeerHost(k), fuzzkit::serverPeerPort(k));
            return cgvNetServerCookie(&cookies, &a, 0);
        };
        std::vector<uint8_t> script;
        auto datagram = [&](uint8_t sender, const std::vector<uint8_t> &bytes) {
            script.push_back(sender);
            script.push_back(uint8_t(bytes.size()));
            script.push_back(uint8_t(bytes.size() >> 8));
            script.insert(script.end(), bytes.begin(), bytes.end());
        };
        auto message = [&](const char *record, uint32_t seq, uint32_t slot, uint32_t sync, uint8_t delta,
                           auto fill) {
            auto *d = cgvNetMessageType(record);
            CGVNetMessage *m = cgvNetMessageNew(d, seq, slot, sync, delta);
            fill(m->payload);
            std::vector<uint8_t> b = written({}, [&](OutputStream *out) { cgvNetMessageWrite(m, out); });
            OFREE(m);
            return b;
        };
        auto none = [](uint8_t *) {};
        std::vector<uint8_t> announce = message("Announce", 0, 0, 1, 0, [](uint8_t *p) {
            auto *a = reinterpret_cast<NetAnnounce *>(p);
            a->netVersion = 33;
            a->randomID = 7;
            a->initialResendDelay = 2;
            a->userCharacters[0] = 'A';
            a->userCharacters[1] = 'A';
        });
        datagram(0, announce);
        // The challenge's word: the sync bit, slot 127 and the cookie's low 24 bits.
        uint32_t proof = 0xFF000000u | (cookie(0) & 0xFFFFFF);
        std::vector<uint8_t> again = {3, 'A', 'c', 'k', 1};
        for (int i = 0; i < 4; i++) again.push_back(uint8_t(proof >> (8 * i)));
        again.insert(again.end(), announce.begin(), announce.end());
        datagram(0, again);
        // The first word the server hands out for characters (A, A) is not predictable here:
        // join every column of number 0.
        for (uint32_t d = 0; d < 8; d++)
            for (uint32_t a = 0; a < 13; a++)
                datagram(1, message("Join", d * 13 + a, 127, 1, 0, [&](uint8_t *p) {
                    reinterpret_cast<NetJoin *>(p)->joinerID = cookie(1);
                    reinterpret_cast<NetJoin *>(p)->gameID = a << 5 | d << 14;
                }));
        datagram(0, message("SynN", 1, 0, 1, 1, [](uint8_t *p) {
            auto *n = reinterpret_cast<NetSynN *>(p);
            n->joinerID = 1;
            n->count = 2;
        }));
        datagram(0, message("SynG", 2, 0, 1, 1, [](uint8_t *p) {
            auto *g = reinterpret_cast<NetSynG *>(p);
            g->joinerID = 1;
            g->index = 1;
            g->count = 2;
        }));
        datagram(1, {3, 'A', 'c', 'k', 2, 1, 0, 0, 0x80, 2, 0, 0, 0x80});
        datagram(0, message("Stp", 0, 0, 0, 1, none));
        datagram(1, message("Stp", 0, 1, 0, 1, none));
        datagram(1, {3, 'C', 'u', 'r', 5, 0, 0, 0x81, 1, 3, 0, 4, 0, 0xFF, 0xFF});
        datagram(0, message("Kick", 3, 0, 1, 127, [](uint8_t *p) {
            auto *k = reinterpret_cast<NetKick *>(p);
            k->joinerID = 1;
            k->kickedPlayerID = 1;
            k->reason = 2;
        }));
        datagram(2, {7, 'G', 'e', 't', 'L', 'i', 's', 't', 0, 0, 0, 0});
        datagram(0, message("Drop", 1, 0, 0, 0, none));
        put("server", "announce-join-play", script);
    }

    // The options file as the game writes it.
    put("options", "defaults", [] {
        PList list;
        pListInit(&list, 256, 1);
        static const ConfigFileSpec cfg = {&KIV_STRUCT_CGVOptions, cgvGetDeclaration, "#Cargovane Options\n",
                                            nullptr, nullptr};
        configFileWrite(&cfg, &list, &cgvOptions);
        std::vector<uint8_t> bytes(list.data, list.data + list.count);
        pListUninit(&list);
        return bytes;
    }());

    // The achievements file: version 0, the earned set and the challenge set.
    BitSet earned;
    bitSetInit(&earned, 1);
    for (int32_t a : {1, 7, 29, 35}) bitSetSet(&earned, a, true);
    put("achievements", "some-earned", written({}, [&](OutputStream *out) {
            cgvIOWriteU(out, 0);
            cgvAchievementsWriteGame(&earned, out);
            cgvAchievementsWriteGame(&earned, out);
        }));
    bitSetUninit(&earned);

    // The tutorial progress file: version 0 and the names of two completed tutorials.
    put("scenarios", "two-completed", written({}, [](OutputStream *out) {
            cgvIOWriteU(out, 0);
            cgvIOWriteU(out, 2);
            cgvIOWriteStr(out, "CGV_SCENARIO_BASICS");
            cgvIOWriteStr(out, "CGV_SCENARIO_SIGNALS");
        }));

    // The configuration records, with and without the header.
    ConfigSample sample{};
    put("cfg", "sample", configText(&KIV_STRUCT_ConfigSample, &sample, 0, nullptr));
    // A font of a few glyphs, as the game screen uses.
    put("bmf", "glyphs", worldkit::fontBytes());

    // A name table of three syllables and one forbidden name.
    put("names", "three-syllables", written({}, [](OutputStream *out) {
            const char *const texts[] = {"", "kar", "go"};
            const uint32_t counts[] = {2, 1, 1};
            const uint32_t pairs[] = {1, 3, 2, 1, 2, 1, 0, 1};
            const uint32_t hashes[] = {markovNameHash("kargo", 5)};
            markovTableWrite(out, 3, texts, counts, pairs, 1, hashes);
        }));

    // An image of 5 x 3 RGBA pixels, behind the texture target's option byte.
    std::vector<uint8_t> pixels(5 * 3 * 4);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 37);
    unsigned char *png = nullptr;
    size_t pngSize = 0;
    if (lodepng_encode32(&png, &pngSize, pixels.data(), 5, 3) != 0) std::abort();
    std::vector<uint8_t> image{0};
    image.insert(image.end(), png, png + pngSize);
    std::free(png);
    put("png", "rgba-5x3", image);

    // A MIDI file of two notes and a program change, behind the target's two option bytes (played, looping).
    using namespace testaudio;
    Bytes midi = midiFile(0, 96, {track({noteOn(0, 0, 60), noteOn(48, 9, 36), Ev{0, {0xC0, 5}}, noteOff(96, 0, 60)})});
    midi.insert(midi.begin(), {7, 8});
    put("midi", "two-notes-looping", midi);

    dispose(&mainDisp);
    return 0;
}

#include "Vorn/tests/fixture/KivFixture.kiv"
#include "Vorn/tests/fixture/KivFixtureB.kiv"
#include "Vorn/tests/fixture/KivTest.kiv"
