// The map section: byte-identical round trips, every older version, and truncated or
// corrupted sections refused with their message and nothing leaked.
#include <functional>

#include "Vorn/tests/ds/TestHooks.h"
#include "src/CGVIO.h"
#include "src/SceneScreen.h"
#include "src/MapIO.h"
#include "testkit/DockKit.h"
#include "testkit/TownKit.h"
#include "testkit/SceneTestKit.h"

using scenekit::SceneTest;

static const char VORN_SRC[] = "tests/map";

namespace {

// Serialises the map through cgvMapSave into a memory buffer that starts with no storage, copies
// out exactly the out.written bytes into a vector, then releases the buffer's storage so the
// vector alone holds the result.
std::vector<uint8_t> mapBytes(CGVMap *map) {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    cgvMapSave(map, &out);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree(__func__, "tests", __LINE__, buffer.data);
    return bytes;
}

// Loads a map section into the spare scene record, which is left current on success.
// On failure the half-built scene is disposed, as the scene's reader's caller does.
Failure loadMap(const std::vector<uint8_t> &bytes) {
    return failureOf([&] {
        // The caller has already pointed cgvScene at the record to fill, so sceneInit0 prepares
        // that record before the map is read into it.
        sceneInit0();
        TRY
            cgvMapLoadMemory(&cgvScene->map, bytes.data(), bytes.size());
        // Disposing before RETHROW lets failureOf still record the failure while the scene's
        // allocations are released, so the leak checks find no live allocation after a refused
        // section.
        CATCH(EX_ANY)
            dispose(&cgvScene->disposable);
            RETHROW();
        END_TRY
    });
}

// A hand-written section of any version: a 6 x 4 map with sloped heights, a few tile
// words, one deposit and the given industries (each holding only Explosives), then, with
// docks set, three more industries, both docks on two of them (one over the other at columns
// 2 to 5, after any other structure records) and the town hall on the third (at 0, 2).
struct Section {
    // Only "TMAP" sections carry the noise counter, per-industry IDs, the vehicle table and the
    // event log in this writer; "MAP0" sections leave all four out whatever the version.
    uint32_t tag = cgvTag("TMAP");
    // Version 5 is the newest layout the loader accepts; 6 is refused with "Unsupported map
    // version 6".
    uint32_t version = 5;
    uint16_t width = 6, height = 4;
    // Counts of the plain records only: with docks set, three are added to both the industry and
    // the structure counts in the header.
    uint32_t industries = 1, structures = 0, trains = 0;
    uint32_t tileWord = 0x00800000u;  // of tile 1, 0
    bool docks = true;
    std::vector<CGVDeposit> deposits{CGVDeposit{1, 2, DEPOSIT_TYPE_OIL, {1, 2, 3, 4, 5, 6, 7, 8}}};
    // Runs right after the industry records, before the dock and town records; a caller adding
    // records here also raises structures so the header count covers them.
    std::function<void(OutputStream *)> afterIndustries;  // structure records
    std::function<void(OutputStream *)> vehicleTypes;      // replaces the empty table

    // Writes, in order, the header, heights, tiles, deposits, industries, extra structure records,
    // dock and town records, vehicle table and event log, and returns exactly the bytes written.
    std::vector<uint8_t> bytes() const {
        OutputBuffer buffer{0, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        cgvIOWriteU(&out, tag);
        cgvIOWriteU16(&out, width);
        cgvIOWriteU16(&out, height);
        cgvIOWriteU(&out, 0x10A);  // the map keeps the low byte: 10
        cgvIOWriteU(&out, version);
        // The 64-bit seed goes low word first: these two words give 0x123456789ABCDEF0, which the
        // older-version test checks.
        cgvIOWriteU(&out, 0x9ABCDEF0u);
        cgvIOWriteU(&out, 0x12345678u);  // seed
        for (uint32_t c : {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}) cgvIOWriteU(&out, c);
        // Little-endian, so fertility[2] loads as 3.
        cgvIOWriteU(&out, 0x04030201u);  // fertility
        // For example industries = 2 with docks gives 5, the count of IDs the older-version test
        // expects.
        uint32_t allIndustries = industries + (docks ? 3 : 0);
        cgvIOWriteU(&out, allIndustries);
        cgvIOWriteU(&out, structures + (docks ? 3 : 0));
        cgvIOWriteU(&out, trains);
        // Version 0 and "MAP0" sections lack this word and load a noise counter of 0.
        if (version >= 1 && tag == cgvTag("TMAP")) cgvIOWriteU(&out, 4321);
        cgvIOWriteU(&out, cgvTag("HGHT"));
        // Heights are corner values, (width + 1) x (height + 1) bytes: 7 x 5 = 35 for the default
        // map, each 10 + x + y, so corner (6, 4) holds 20.
        for (uint32_t y = 0; y <= height; y++)
            for (uint32_t x = 0; x <= width; x++) cgvIOWriteU8(&out, uint8_t(10 + x + y));
        cgvIOWriteU(&out, cgvTag("TILE"));
        // One word per tile, 6 x 4 = 24 words or 96 bytes; only tile (1, 0) takes tileWord.
        for (uint32_t i = 0; i < uint32_t(width) * height; i++) cgvIOWriteU(&out, i == 1 ? tileWord : 0x00800000u);
        cgvIOWriteU(&out, cgvTag("OPED"));
        cgvIOWriteU(&out, uint32_t(deposits.size()));
        // Deposits go out as raw structs, the count first.
        out.write(&out, deposits.size() * sizeof(CGVDeposit), deposits.data());
        cgvIOWriteU(&out, cgvTag("INDU"));
        // Only version-5 "TMAP" sections store an ID before each industry, 40, 41 and so on; older
        // ones store none and the cases expect the first industry to load with ID 1.
        bool current = version >= 5 && tag == cgvTag("TMAP");
        // Writes at most six records, so a spoiled header claiming about two billion industries
        // still builds a short section the loader must refuse on the count alone.
        for (uint32_t i = 0; i < allIndustries && i < 6; i++) {
            if (current) cgvIOWriteU(&out, 40 + i);
            CGVStash stash{};
            // The first industry's stock[12] is 1000, which the older-version test reads back.
            stash[12] = int32_t(1000 + i);
            cgvIOWriteU(&out, 1);  // industry part version
            cgvStashWrite(stash, &out);
            for (int k = 0; k < 3; k++) cgvIOWriteU(&out, k == 2 ? 255 : 0);  // carry, boost, limit
            cgvIOWriteU(&out, 0);  // no counters
        }
        if (afterIndustries) afterIndustries(&out);
        if (docks) {
            dk::writeDockRecords(&out, current, 20, industries + 1, 2, 0);
            townkit::writeTownRecord(&out, current, 22, industries + 3, 0, 2);
        }
        // The default table holds one entry, 7 and "RVT_TEST", written only for "TMAP" from
        // version 3.
        if (vehicleTypes) vehicleTypes(&out);
        else if (version >= 3 && tag == cgvTag("TMAP")) {
            cgvIOWriteU(&out, cgvTag("RVTM"));
            cgvIOWriteU(&out, 1);
            cgvIOWriteI(&out, 7);
            cgvIOWriteStr(&out, "RVT_TEST");
        }
        // Written for "TMAP" from version 4 only; the last of these words is what the "event log
        // cut" case truncates.
        if (version >= 4 && tag == cgvTag("TMAP"))
            for (int i = 0; i < 3; i++) cgvIOWriteU(&out, 0);  // an empty event log
        std::vector<uint8_t> b(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
        ofree(__func__, "tests", __LINE__, buffer.data);
        return b;
    }
};

// Writes a structure record: its tag, ID 9, the name of the read function the loader looks up, and
// a trailing 0. The corrupted-section cases vary the tag and the name.
void structureRecord(OutputStream *out, const char *name, uint32_t tag = cgvTag("BLDG")) {
    cgvIOWriteU(out, tag);
    cgvIOWriteU(out, 9);  // ID
    cgvIOWriteStr(out, name);
    cgvIOWriteU(out, 0);
}

}  // namespace

TEST_F(SceneTest, AGeneratedMapSavesLoadsAndSavesAgainByteForByte) {
    newGame();
    CGVMap *map = &cgvScene->map;
    // A non-default value, so the round trip proves the counter is saved and not regenerated.
    map->noiseCounter = 777;
    cgvMapSetTile(map, 3, 4, 0x80200001u);
    map->heights[10][10] = 200;
    CGVDeposit extra{5, 6, DEPOSIT_TYPE_GEOTHERMAL, {9, 8, 7, 6, 5, 4, 3, 2}};
    pListAddV(&map->deposits, 1, &extra);
    cgvScene->coreIndustry->stock[12] = 4242;
    std::vector<uint8_t> first = mapBytes(map);
    // The lower bound is the 56-byte header, the noise counter, the heights tag, 128 x 128 corner
    // heights, the tiles tag and 127 x 127 tile words.
    ASSERT_GT(first.size(), 56u + 4 + 4 + 128u * 128 + 4 + 127u * 127 * 4);
    EXPECT_EQ(std::memcmp(first.data(), "TMAP", 4), 0);
    // Byte 12 is the low byte of the version word: it follows the tag, width, height and sea-level
    // word.
    EXPECT_EQ(first[12], 5);
    CGVScene *old = cgvScene;
    // Loading into the spare record keeps the original map intact for the comparisons below.
    cgvScene = sceneSpareRecord();
    ASSERT_FALSE(loadMap(first).raised);
    CGVMap *back = &cgvScene->map;
    EXPECT_EQ(back->width, 127);
    EXPECT_EQ(back->seaLevel, 10);
    EXPECT_EQ(back->seed, map->seed);
    EXPECT_EQ(back->noiseCounter, 777u);
    EXPECT_EQ(std::memcmp(back->colors, map->colors, 16), 0);
    EXPECT_EQ(std::memcmp(back->fertility, map->fertility, 4), 0);
    EXPECT_EQ(std::memcmp(back->heights[0], map->heights[0], 128 * 128), 0);
    EXPECT_EQ(std::memcmp(back->tiles[0], map->tiles[0], 127 * 127 * 4), 0);
    ASSERT_EQ(back->deposits.count, map->deposits.count);
    EXPECT_EQ(std::memcmp(back->deposits.data, map->deposits.data, 16 * map->deposits.count), 0);
    ASSERT_EQ(cgvScene->industryIDs.map.count, 4u);  // the stock's, the docks' and the town's

    auto *industry = static_cast<CGVIndustry *>(cgvScene->industryIDs.map.first->value.p);
    EXPECT_EQ(industry->id, old->coreIndustry->id);
    EXPECT_EQ(industry->stock[12], 4242);
    // A loaded map marks its chunks for rebuilding, ground and layers both.
    EXPECT_EQ(back->chunkDirty[7][7], CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    // Saving the loaded map must give the same bytes, which proves nothing was dropped or changed
    // on the way.
    EXPECT_EQ(mapBytes(back), first);
    dispose(&cgvScene->disposable);
    // The loaded scene is disposed and the original made current again.
    cgvScene = old;
}

TEST_F(SceneTest, EveryOlderMapVersionLoads) {
    struct Case {
        uint32_t tag, version;
        uint32_t wantNoise;
        uint32_t wantFirstID;
    };
    // "MAP0" with version 9 still loads, because for that tag the writer emits none of the
    // version-gated parts; only version 5 "TMAP" carries stored IDs.
    const Case cases[] = {
        {cgvTag("TMAP"), 0, 0, 1},    {cgvTag("TMAP"), 1, 4321, 1}, {cgvTag("TMAP"), 2, 4321, 1},
        {cgvTag("TMAP"), 3, 4321, 1}, {cgvTag("TMAP"), 4, 4321, 1}, {cgvTag("TMAP"), 5, 4321, 40},
        {cgvTag("MAP0"), 9, 0, 1},    {cgvTag("MAP0"), 0, 0, 1},
    };
    for (const Case &c : cases) {
        Section s;
        s.tag = c.tag;
        s.version = c.version;
        s.industries = 2;
        // An empty message means the load raised nothing; the version is streamed so a failing
        // case can be told apart.
        ASSERT_EQ(loadMap(s.bytes()).message, "") << c.version;
        CGVMap *m = &cgvScene->map;
        EXPECT_EQ(m->width, 6);
        EXPECT_EQ(m->seaLevel, 10);
        EXPECT_EQ(m->seed, 0x123456789ABCDEF0ull);
        EXPECT_EQ(m->colors[3], 0xFF000004u);
        EXPECT_EQ(m->fertility[2], 3);
        EXPECT_EQ(m->noiseCounter, c.wantNoise) << c.version;
        EXPECT_EQ(m->heights[4][6], 20);
        EXPECT_EQ(m->deposits.count, 1u);
        ASSERT_EQ(cgvScene->industryIDs.map.count, 5u);  // two of them the docks', one the town's
        auto *first = static_cast<CGVIndustry *>(cgvScene->industryIDs.map.first->value.p);
        EXPECT_EQ(first->id, c.wantFirstID) << c.version;
        EXPECT_EQ(first->stock[12], 1000);
        // loadMap leaves the scene current on success, so each case disposes it before the next.
        dispose(&cgvScene->disposable);
    }
    Section v6;
    v6.version = 6;
    Failure f = loadMap(v6.bytes());
    EXPECT_EQ(f.type, EX_BAD_DATA);
    EXPECT_EQ(f.message, "Unsupported map version 6");
}

TEST_F(SceneTest, CorruptedSectionsAreRefusedWithTheirMessageAndLeakNothing) {
    struct Case {
        const char *name;
        std::function<void(Section &)> spoil;
        std::function<void(std::vector<uint8_t> &)> cut;
        uint32_t type;
        std::string message;
        std::string cause;
    };
    // Writes v little-endian at byte offset at, the order cgvIOWriteU uses as the seed check
    // shows.
    auto put32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
    };
    // Offsets in the default section: 56 header bytes, the noise counter, the heights tag at 60,
    // 35 heights, the tiles tag, 96 tile bytes and the deposits tag, so the deposit count sits at
    // 203. "deposits cut" stops 8 bytes into the only deposit; 0x7FFFFFFF - 3 plus the three dock
    // and town industries gives 2147483647; the first industry ID follows the count, one 16-byte
    // deposit and the industries tag; bytes 4 to 7 set to 0x3FFF make 16383 x 16383, which passes
    // the size rule but not the data length.
    const Case cases[] = {
        {"bad tag", nullptr, [&](std::vector<uint8_t> &b) { put32(b, 0, 0x11223344u); }, EX_BAD_DATA,
         "Expected map header 0x3050414d or 0x50414d54, got 0x11223344", ""},
        {"no width", [](Section &s) { s.width = 0; }, nullptr, EX_BAD_DATA, "Illegal map size 0x4", ""},
        {"width beyond any configuration", [](Section &s) { s.width = 16384; }, nullptr, EX_BAD_DATA,
         "Illegal map size 16384x4", ""},
        {"huge size, short data", nullptr,
         [](std::vector<uint8_t> &b) { b[4] = b[6] = 0xFF; b[5] = b[7] = 0x3F; }, EX_BAD_DATA,
         "Map of 16383x16383 tiles is larger than its section", ""},
        {"header cut", nullptr, [](std::vector<uint8_t> &b) { b.resize(40); }, EX_END_OF_BUFFER,
         "Unexpected end of stream", ""},
        {"heights tag", nullptr, [&](std::vector<uint8_t> &b) { put32(b, 60, 0); }, EX_BAD_DATA,
         "Expected 0x54484748 at heights, got 0", ""},
        {"deposits cut", nullptr, [](std::vector<uint8_t> &b) { b.resize(56 + 4 + 4 + 35 + 4 + 96 + 4 + 4 + 8); },
         EX_BAD_DATA, "Too many deposits: 1", ""},
        {"deposit type 4", [](Section &s) { s.deposits[0].type = 4; }, nullptr, EX_BAD_DATA,
         "Bad deposit 0: type 4 at 1, 2", ""},
        {"deposit off the map", [](Section &s) { s.deposits.push_back(CGVDeposit{6, 0, 0, {}}); }, nullptr,
         EX_BAD_DATA, "Bad deposit 1: type 0 at 6, 0", ""},
        {"more deposits than tiles", [](Section &s) { s.deposits.assign(25, CGVDeposit{0, 0, 0, {}}); }, nullptr,
         EX_BAD_DATA, "Too many deposits: 25", ""},
        {"deposit count beyond the data", [](Section &s) { s.docks = false; },
         [&](std::vector<uint8_t> &b) { put32(b, 56 + 4 + 4 + 35 + 4 + 96 + 4, 20); }, EX_BAD_DATA,
         "Too many deposits: 20", ""},
        {"industry count", [](Section &s) { s.industries = 0x7FFFFFFF - 3; }, nullptr, EX_BAD_DATA,
         "Too many industries: 2147483647", ""},
        {"industry ID 0", nullptr,
         [&](std::vector<uint8_t> &b) { put32(b, 56 + 4 + 4 + 35 + 4 + 96 + 4 + 4 + 16 + 4, 0); }, EX_BAD_DATA,
         "Invalid industry ID 0", ""},
        {"structure tag",
         [](Section &s) {
             // Raising the structure count makes the loader reach the extra record; the failure
             // names where it stopped and the cause carries the tag mismatch.
             s.structures = 1;
             s.afterIndustries = [](OutputStream *o) { structureRecord(o, "x", cgvTag("XXXX")); };
         },
         nullptr, EX_BAD_DATA, "At first structure", "Expected 0x47444c42 at structure, got 0x58585858"},
        {"unknown reader",
         [](Section &s) {
             s.structures = 1;
             // A name the loader's lookup does not find.
             s.afterIndustries = [](OutputStream *o) { structureRecord(o, "noSuchKindRead"); };
         },
         nullptr, EX_BAD_DATA, "Structure read function noSuchKindRead does not exist", ""},
        {"reader that is no function",
         [](Section &s) {
             s.structures = 1;
             // A name that is found but is not a function.
             s.afterIndustries = [](OutputStream *o) { structureRecord(o, "DepositType"); };
         },
         nullptr, EX_BAD_DATA, "Structure read function DepositType is not a function", ""},
        {"function that reads no structure",
         [](Section &s) {
             s.structures = 1;
             // A function that is not a structure read function.
             s.afterIndustries = [](OutputStream *o) { structureRecord(o, "cgvMapTablesInit"); };
         },
         nullptr, EX_BAD_DATA, "cgvMapTablesInit is not a structure read function", ""},
        {"long reader name",
         [](Section &s) {
             s.structures = 1;
             // The 300-character name is refused by its length alone.
             s.afterIndustries = [](OutputStream *o) { structureRecord(o, std::string(300, 'a').c_str()); };
         },
         nullptr, EX_BAD_DATA, "Obscenely long structure read func name: 300", ""},
        {"long vehicle name",
         [](Section &s) {
             // A vehicle table whose one name is 65 characters long.
             s.vehicleTypes = [](OutputStream *o) {
                 cgvIOWriteU(o, cgvTag("RVTM"));
                 cgvIOWriteU(o, 1);
                 cgvIOWriteI(o, 1);
                 cgvIOWriteStr(o, std::string(65, 'R').c_str());
             };
         },
         nullptr, EX_BAD_DATA, "Bad rail vehicle name length 65", ""},
        {"vehicle table tag",
         [](Section &s) { s.vehicleTypes = [](OutputStream *o) { cgvIOWriteU(o, 5); }; }, nullptr, EX_BAD_DATA,
         "Expected 0x4d545652 at rail vehicle type map, got 0x5", ""},
        {"a train of a later version",
         [](Section &s) {
             // With one train counted, the loader reads a train after the empty vehicle table: its
             // tag, version 11 and eight zero words.
             s.trains = 1;
             s.vehicleTypes = [](OutputStream *o) {
                 cgvIOWriteU(o, cgvTag("RVTM"));
                 cgvIOWriteU(o, 0);
                 cgvIOWriteU(o, cgvTag("LOCO"));
                 cgvIOWriteU(o, 11);
                 for (int i = 0; i < 8; i++) cgvIOWriteU(o, 0);
             };
         },
         nullptr, EX_BAD_DATA, "Unsupported train version 11", ""},
        {"structure ground without a structure", [](Section &s) { s.tileWord = 0x00D00000u; }, nullptr, EX_BAD_DATA,
         "Structure ground without a structure at 1, 0", ""},
        {"event log cut", nullptr,
         [](std::vector<uint8_t> &b) {
             // Removing two bytes leaves the last event-log word incomplete.
             b.pop_back();
             b.pop_back();
         },
         EX_END_OF_BUFFER, "Unexpected end of stream", ""},
    };
    // Each case spoils the Section before writing, cuts the bytes after writing, and loads with
    // allocations counted; the live count must return to 0 after a failure. A case that loads
    // anyway is disposed so the next starts clean.
    for (const Case &c : cases) {
        Section s;
        if (c.spoil) c.spoil(s);
        std::vector<uint8_t> bytes = s.bytes();
        if (c.cut) c.cut(bytes);
        CountingHooks hooks;
        Failure f = loadMap(bytes);
        EXPECT_EQ(f.type, c.type) << c.name;
        EXPECT_EQ(f.message, c.message) << c.name;
        EXPECT_EQ(f.cause, c.cause) << c.name;
        EXPECT_EQ(CountingHooks::live, 0) << c.name;
        if (!f.raised) dispose(&cgvScene->disposable);
    }
}

TEST_F(SceneTest, OutOfMemoryWhileLoadingLeavesNothing) {
    Section s;
    s.industries = 3;
    std::vector<uint8_t> bytes = s.bytes();
    int failures = 0;
    // after is the number of allocations allowed before one fails; it grows by one until the load
    // succeeds.
    for (int64_t after = 0;; after++) {
        CountingHooks hooks;
        sceneInit0();
        Failure f = failureOf([&] {
            // Set inside the lambda, after sceneInit0, so only the map load's own allocations can
            // fail.
            CountingHooks::failAfter = after;
            cgvMapLoadMemory(&cgvScene->map, bytes.data(), bytes.size());
        });
        // Reset before disposal so freeing the scene cannot itself hit a failing allocation.
        CountingHooks::failAfter = -1;
        // Disposed whether the load failed or not, so live is checked after every attempt.
        dispose(&cgvScene->disposable);
        EXPECT_EQ(CountingHooks::live, 0) << after;
        if (!f.raised) break;
        failures++;
        EXPECT_EQ(f.type, EX_OUT_OF_MEMORY) << after << " " << f.message;
    }
    // The three-industry section needs well over 20 allocations, so many distinct failure points
    // are exercised.
    EXPECT_GT(failures, 20);
}
