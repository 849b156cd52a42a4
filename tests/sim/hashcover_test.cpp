// Everything a saved game keeps is in the state hash: each byte of a busy world's save is
// changed in turn and the game loaded from it; wherever the loaded world saves differently
// from the original (the change was kept), its hash must differ too. Only what is each
// player's own may change unhashed: the rail tool's settings, the camera, the event log and
// the vehicle type picked in the Train Core's window; and the state block's unused bytes.
#include <set>
#include <vector>

#include "src/Achievements.h"
#include "src/Power.h"
#include "src/Views.h"
#include "src/StateHash.h"
#include "src/structures/Storage.h"
#include "testkit/FailureKit.h"
#include "src/SceneScreen.h"
#include "tests/sim/SimTestKit.h"

using structurekit::VORN_SRC;

namespace {

// A small map (the Train Core and three lines) keeps each of the many loads short.
constexpr uint16_t COVER_SIZE = 64;

// The bytes a writer of the running scene writes.
std::vector<uint8_t> bytesOf(void (*write)(OutputStream *)) {
    return structurekit::bytesOf([](OutputStream *o, void *w) { reinterpret_cast<void (*)(OutputStream *)>(w)(o); },
                        reinterpret_cast<void *>(write));
}

size_t find(const std::vector<uint8_t> &bytes, const char *tag, size_t from) {
    for (size_t i = from; i + 4 <= bytes.size(); i++)
        if (std::memcmp(&bytes[i], tag, 4) == 0) return i;
    return bytes.size();
}

// The loaded game of bytes: its hash and its own save; raised when the load refuses them.
struct Loaded {
    bool refused;
    uint64_t hash;
    std::vector<uint8_t> save;
};

Loaded load(const std::vector<uint8_t> &bytes) {
    CGVScene *running = cgvScene;
    cgvScene = sceneSpareRecord();
    Loaded r{true, 0, {}};
    Failure f = failureOf([&] {
        scenekit::loadBytes(bytes);
    });
    if (!f.raised) {
        r.refused = false;
        r.hash = cgvStateHash(cgvScene);
        r.save = scenekit::saveBytes();
        dispose(&cgvScene->disposable);
    }
    cgvScene = running;
    return r;
}

class HashCover : public simkit::SimTest {};

TEST_F(HashCover, EveryByteASavedGameKeepsIsHashed) {
    CGVScene *s = cgvScene;
    benchworld::newGame(COVER_SIZE, 11);
    benchworld::World w = benchworld::build(6);
    ASSERT_FALSE(w.lines.empty());
    // A storage with a unit beside the first line's loop.
    const benchworld::Line &l = w.lines[0];
    int32_t x = l.a->s.x, y = l.a->s.y + benchworld::LOOP_H + 2;
    CGVStructure *storage = cgvStorageNewL(__func__, "tests", __LINE__, cgvScene, x, y, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
    cgvStorageUnitNewL(__func__, "tests", __LINE__, cgvScene, x + 1, y, 2, RES_FUEL, storage->industry);
    for (uint32_t i = 0; i < 240; i++) sceneStep(s);
    ASSERT_EQ(s->eventLog.entries.count, 0u) << "the walk below knows the length of an empty log only";
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    const uint64_t hash = cgvStateHash(s);

    // What may change unhashed: the rail settings and the camera (sections of their own after
    // the clock and state block and the power section), the event log (the map section's
    // last words, before the sections that follow it), and the Train Core's picked type.
    std::set<size_t> own;
    auto mark = [&](size_t at, size_t n) {
        for (size_t i = at; i < at + n; i++) own.insert(i);
    };
    const size_t head = 8 + sizeof s->clock + sizeof s->state;
    // The state block's unused bytes are kept as they were read and are no one's state.
    mark(8 + sizeof s->clock + offsetof(CGVSceneState, unused59), sizeof s->state.unused59);
    size_t rcs = bytesOf([](OutputStream *o) { rcsSave(&cgvScene->screen->railSettings, o); }).size();
    size_t power = bytesOf([](OutputStream *o) { cgvPowerSave(&cgvScene->power, o); }).size();
    size_t cam = bytesOf([](OutputStream *o) { cgvCamSave(&cgvScene->screen->camera, o); }).size();
    mark(head, rcs);
    mark(head + rcs + power, cam);
    size_t tail = bytesOf([](OutputStream *o) {
                      contractsSave(&cgvScene->contracts, o);
                      cardsSave(&cgvScene->cards, o);
                      cardShopSave(&cgvScene->cardShop, o);
                      cgvScenarioStateSave(&cgvScene->scenarioState, o);
                      cgvAchievementsWriteGame(&cgvScene->gameAchievements, o);
                  }).size() + 5 * 4;
    mark(bytes.size() - tail - 12, 12);
    auto *core = reinterpret_cast<TrainCore *>(w.core);
    core->selectedType = RVT_KOBOLD;
    std::vector<uint8_t> picked = scenekit::saveBytes();
    core->selectedType = 1;
    ASSERT_EQ(picked.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); i++)
        if (picked[i] != bytes[i]) own.insert(i);
    ASSERT_EQ(scenekit::saveBytes(), bytes);

    // Heights and tiles are hashed whole (the map's own hash test changes them); the walk
    // skips their arrays.
    size_t heights = find(bytes, "HGHT", 0) + 4, tiles = find(bytes, "TILE", heights) + 4;
    ASSERT_LT(tiles, bytes.size());
    const size_t heightBytes = (COVER_SIZE + 1u) * (COVER_SIZE + 1u), tileBytes = COVER_SIZE * COVER_SIZE * 4u;

    std::vector<size_t> unhashed;
    uint32_t kept = 0;
    for (size_t i = 8; i < bytes.size(); i++) {
        if ((i >= heights && i < heights + heightBytes) || (i >= tiles && i < tiles + tileBytes)) continue;
        std::vector<uint8_t> changed = bytes;
        changed[i] ^= 0x01;
        Loaded r = load(changed);
        if (r.refused || r.save == bytes) continue;
        kept++;
        if (r.hash == hash && !own.count(i)) unhashed.push_back(i);
    }
    EXPECT_GT(kept, 1000u);
    EXPECT_TRUE(unhashed.empty()) << unhashed.size() << " saved bytes outside the hash, the first at offset "
                                  << (unhashed.empty() ? 0 : unhashed[0]) << " of " << bytes.size();
    dispose(&s->disposable);
}

}  // namespace
