// Tunnels and bridges: intersections and the list search, end tiles, prices, removal a train
// blocks, a path carried through and over them, the decorations of a span, and bad records.
#include "tests/structures/RailTestKit.h"
#include "src/SceneScreen.h"

using rtk::RailTest;

namespace {


// Tests for tunnels and bridges, both built by helpers that pass packed end coordinates and packed
// parameters to the scene's allocating constructors. A portal owns only its two end tiles on the
// map and is entered in the row or column list of the line it lies along. The intersection tests
// and the list search then answer what lies between the ends at a given height. The tests also
// cover build, electrify and removal prices, a path search that runs through a portal at its
// level, the vertex strip of a bridge span, and the refusal of malformed saved records.
Portal *bridge(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t level, uint8_t side, uint8_t el = 0,
               uint8_t hs = 0) {
    return cgvBridgeNewL(__func__, "tests", __LINE__, cgvScene, cgvPortalEnds(x1, y1, x2, y2),
                         cgvPortalParams(level, side, el, hs));
}

// Same as the bridge helper, except that 0 is always passed in the slot where the bridge helper
// passes its high-speed argument.
Portal *tunnel(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t level, uint8_t side, uint8_t el = 0) {
    return cgvTunnelNewL(__func__, "tests", __LINE__, cgvScene, cgvPortalEnds(x1, y1, x2, y2), cgvPortalParams(level, side, el, 0));
}

}  // namespace

TEST_F(RailTest, PortalsIntersectTheTilesBetweenTheirEnds) {
    game();
    CGVMap *map = &cgvScene->map;
    // Runs along row 5 from x 10 to 14 at level 12. The length of 5 counts both end tiles.
    Portal *b = bridge(10, 5, 14, 5, 12, 0);
    EXPECT_EQ(b->s.flags, 0x888u);
    EXPECT_STREQ(b->s.d.name, "Bridge");
    EXPECT_EQ(b->s.width, 5);
    EXPECT_EQ(cgvPortalLength(b), 5);
    // Only the three inner tiles intersect at the deck's level. Both end tiles and any tile off
    // row 5 give 0.
    for (int32_t x = 11; x <= 13; x++) EXPECT_EQ(cgvBridgeIntersects(b, x, 5, 12), 1u) << x;
    EXPECT_EQ(cgvBridgeIntersects(b, 10, 5, 12), 0u);
    EXPECT_EQ(cgvBridgeIntersects(b, 14, 5, 12), 0u);
    EXPECT_EQ(cgvBridgeIntersects(b, 12, 6, 12), 0u);
    // Heights other than the deck's give other non-zero codes: 2 at level 4 below it, and 4 at
    // level 20 above it.
    EXPECT_EQ(cgvBridgeIntersects(b, 12, 5, 4), 2u);
    EXPECT_EQ(cgvBridgeIntersects(b, 12, 5, 20), 4u);
    // The end tiles: owned, with the side bit on the end of the larger coordinate.
    EXPECT_EQ(map->tiles[5][10], 0x09620001u);
    // The two end words differ only by 0x100, the side bit on the end with the larger x.
    EXPECT_EQ(map->tiles[5][14], 0x09620101u);
    EXPECT_EQ(map->owners[5][10], &b->s);
    EXPECT_EQ(map->owners[5][14], &b->s);
    // The inner tiles have no owner, so the intersection tests, not the owner grid, tell what lies
    // between the ends.
    EXPECT_EQ(map->owners[5][12], nullptr);
    // A tunnel along a column, side 1 (towards -y), electrified.
    Portal *t = tunnel(30, 20, 30, 12, 2, 1, 1);
    // With side 1 the side bit sits on the y 20 end, the larger coordinate, just as the larger x
    // end carries it on the bridge.
    EXPECT_EQ(map->tiles[20][30], 0x42620182u);
    EXPECT_EQ(map->tiles[12][30], 0x42620082u);
    EXPECT_EQ(cgvTunnelIntersects(t, 30, 15, 2), 1u);
    EXPECT_EQ(cgvTunnelIntersects(t, 30, 15, 3), 0u);
    // A tunnel's end tile is not part of its inside, the same as for a bridge.
    EXPECT_EQ(cgvTunnelIntersects(t, 30, 12, 2), 0u);
    // The list search: mask 1 finds the tunnel at its level, mask 2 only bridges above.
    Portal *under = tunnel(9, 5, 15, 5, 4, 0);
    const AList *row = &map->rowPortals[5];
    EXPECT_EQ(row->count, 2u);
    EXPECT_EQ(cgvPortalListFind(row, 12, 5, 4, 1), under);
    EXPECT_EQ(cgvPortalListFind(row, 12, 5, 4, 2), b);
    // At level 12 nothing lies above the bridge, yet mask 1 matches the bridge at its own level.
    EXPECT_EQ(cgvPortalListFind(row, 12, 5, 12, 2), nullptr);
    EXPECT_EQ(cgvPortalListFind(row, 12, 5, 12, 1), b);
    EXPECT_EQ(cgvPortalListFind(&map->colPortals[30], 30, 15, 2, 1), t);
    // Disposal takes a portal out of its list and clears its ends.
    dispose(&b->s.d);
    EXPECT_EQ(row->count, 1u);
    EXPECT_EQ(map->tiles[5][10], 0u);
    EXPECT_EQ(map->owners[5][14], nullptr);
    dispose(&cgvScene->disposable);
}

TEST_F(RailTest, PortalPricesAndRemoval) {
    game();
    CGVStash cost{};
    // A new plain bridge of 4 tiles, and a high-speed electrified one.
    cgvBridgeCost(nullptr, 0, 0, 0, 4, cost);
    EXPECT_EQ(cost[GOOD_METAL], 4000 + 240000);
    EXPECT_EQ(cost[GOOD_LUMBER], 12000 + 12000);
    // The stash is zeroed before each call, so every check sees only that call's amounts.
    std::memset(cost, 0, sizeof cost);
    // The high-speed electrified form doubles the first Metal part to 8000, uses Cement in place
    // of Lumber, and adds 3000 Semiconductors.
    cgvBridgeCost(nullptr, 1, 1, 0, 4, cost);
    EXPECT_EQ(cost[GOOD_METAL], 8000 + 240000);
    EXPECT_EQ(cost[GOOD_CEMENT], 8000 + 8000);
    EXPECT_EQ(cost[GOOD_SEMICONDUCTORS], 3000);
    std::memset(cost, 0, sizeof cost);
    // A tunnel of 3 tiles costs 1000 a tile each of Explosives, Cement and Metal.
    cgvTunnelCost(nullptr, 0, 0, 0, 3, cost);
    EXPECT_EQ(cost[GOOD_EXPLOSIVES], 3000);
    EXPECT_EQ(cost[GOOD_CEMENT], 3000);
    EXPECT_EQ(cost[GOOD_METAL], 3000);
    // Electrifying a plain bridge: 3 Semiconductors and Metal 1 a tile; asking an
    // electrified one again costs nothing.
    Portal *b = bridge(10, 5, 14, 5, 12, 0);
    std::memset(cost, 0, sizeof cost);
    cgvBridgeConvert(&b->s, 0, 0, 0, 1, cost);
    EXPECT_EQ(cost[GOOD_SEMICONDUCTORS], 3000);
    EXPECT_EQ(cost[GOOD_METAL], 5000);
    EXPECT_EQ(rtk::stashSum(cost), 8000);
    // With a null stash the conversion is applied: the flag is set and the end tile gains 0x80.
    cgvBridgeConvert(&b->s, 0, 0, 0, 1, nullptr);
    EXPECT_EQ(b->electrified, 1);
    EXPECT_EQ(cgvScene->map.tiles[5][10], 0x09620081u);
    std::memset(cost, 0, sizeof cost);
    // An already electrified bridge is charged nothing.
    cgvBridgeConvert(&b->s, 0, 0, 0, 1, cost);
    EXPECT_EQ(rtk::stashSum(cost), 0);
    // Removing a tunnel refunds its track only; a bridge its track and 60 Metal a tile.
    Portal *t = tunnel(20, 30, 24, 30, 2, 0);
    std::memset(cost, 0, sizeof cost);
    // Removal returns 0 on success and writes refunds as negative amounts: 1000 Metal a tile for 5
    // tiles of track.
    EXPECT_EQ(cgvTunnelRemove(&t->s, cost), 0);
    EXPECT_EQ(cost[GOOD_METAL], -5000);
    EXPECT_EQ(rtk::stashSum(cost), 5000);
    std::memset(cost, 0, sizeof cost);
    EXPECT_EQ(cgvBridgeRemove(&b->s, cost), 0);
    EXPECT_EQ(cost[GOOD_METAL], -10000 - 300000);
    // A train on an end, or the owner train inside, blocks removal.
    rtk::occupy(24, 30, rtk::fakeTrain());
    // A return of 2 means removal is blocked and nothing was taken away, which is why the later
    // removal can still succeed.
    EXPECT_EQ(cgvTunnelRemove(&t->s, nullptr), 2);
    rtk::occupy(24, 30, nullptr);
    t->ownerTrain = rtk::fakeTrain();
    t->bookingCount = 1;
    // A train that owns the tunnel with a booking blocks removal too. Both fields are reset before
    // the removal that succeeds.
    EXPECT_EQ(cgvTunnelRemove(&t->s, nullptr), 2);
    t->ownerTrain = nullptr;
    t->bookingCount = 0;
    EXPECT_EQ(cgvTunnelRemove(&t->s, nullptr), 0);
    EXPECT_EQ(cgvScene->map.owners[30][20], nullptr);
    EXPECT_EQ(cgvScene->map.rowPortals[30].count, 0u);
    dispose(&cgvScene->disposable);
}

TEST_F(RailTest, BridgeSpansAndDecorations) {
    // Expected heights for a span length and an inner index. They are not symmetric: a span of 6
    // gives 3 at index 2 but 0.5 at index 5.
    for (int32_t i = 1; i < 4; i++) EXPECT_EQ(cgvBridgeDecorationHeight(4, i), 1.0f);
    EXPECT_EQ(cgvBridgeDecorationHeight(2, 1), 0.5f);
    EXPECT_EQ(cgvBridgeDecorationHeight(3, 2), 0.5f);
    EXPECT_EQ(cgvBridgeDecorationHeight(6, 2), 3.0f);
    EXPECT_EQ(cgvBridgeDecorationHeight(6, 5), 0.5f);
    EXPECT_EQ(cgvBridgeDecorationHeight(7, 6), 3.0f);
    // The strip: up from the first end, level, down to the second.
    CGVBridgeVertex v[8];
    // For 4 tiles the strip has 8 vertices. Its x runs from -0.5 to 4.5, its z climbs from 2 to 10
    // and falls to 3, and each pair sits at y ±0.333.
    ASSERT_EQ(cgvBridgeTrack(v, 8, 4, 2, 10, 3, 1.0f, 0.1f, 0.4f), 8u);
    EXPECT_EQ(v[0].x, -0.5f);
    EXPECT_EQ(v[0].z, 2.0f);
    EXPECT_EQ(v[2].x, 0.5f);
    EXPECT_EQ(v[2].z, 10.0f);
    EXPECT_EQ(v[4].x, 3.5f);
    EXPECT_EQ(v[6].x, 4.5f);
    EXPECT_EQ(v[6].z, 3.0f);
    EXPECT_EQ(v[0].y, 0.333f);
    EXPECT_EQ(v[1].y, -0.333f);
    EXPECT_EQ(v[6].u, 5.0f);
    // A span of one tile writes only 6 vertices.
    EXPECT_EQ(cgvBridgeTrack(v, 8, 1, 2, 10, 3, 1.0f, 0.1f, 0.4f), 6u);
}

// A path runs through a tunnel under a hill and over a bridge to a station.
TEST_F(RailTest, PathsCrossTunnelsAndBridges) {
    game();
    CGVMap *map = &cgvScene->map;
    // Lays plain track tiles along one row, from x0 to x1 inclusive.
    auto lay = [&](int32_t x0, int32_t x1, int32_t y) {
        for (int32_t x = x0; x <= x1; x++) cgvMapSetTile(map, x, y, 0x00610001u);
    };
    // Kind 1 is a tunnel on row 10 and kind 2 a bridge on row 20. The path step kinds compared
    // below use these same values.
    for (uint8_t kind : {1, 2}) {
        int32_t y = kind == 1 ? 10 : 20;
        // The tunnel is built at the ground's height and the bridge 8 levels above it.
        uint8_t ground = cgvMapCornerHeight(map, 5, y);
        lay(2, 5, y);
        Portal *p = kind == 1 ? tunnel(6, int16_t(y), 11, int16_t(y), ground, 0)
                              : bridge(6, int16_t(y), 11, int16_t(y), uint8_t(ground + 8), 0);
        lay(12, 18, y);
        TrainStation *target = station(15, y, 3);
        CGVPathStep start{2, int16_t(y), cgvPathEntryHeight(map, 2, y, 2), 0, 2, 0};
        CGVPathResult r = cgvPathSearch(&map->paths, nullptr, 1, &start, true, target->s.flags, cgvPathTargetSame,
                                        &target->s, ~0ull, 0);
        // A result kind of 0 means a path to the station was found.
        ASSERT_EQ(r.kind, 0u) << int(kind);
        CGVPath path;
        cgvPathInit(&path, &map->paths, nullptr, nullptr, 0, r);
        uint32_t inside = 0;
        for (uint32_t i = 0; i < cgvPathCount(&path); i++) {
            const CGVPathStep *s = cgvPathGetStep(&path, i);
            EXPECT_EQ(s->y, y);
            // The portal from x 6 to 11 yields 5 steps of its kind, each at the portal's level.
            if (s->kind == kind) {
                inside++;
                EXPECT_EQ(s->height, p->level);
            }
        }
        EXPECT_EQ(inside, 5u) << int(kind);
        dispose(&path.d);
    }
    dispose(&cgvScene->disposable);
}

TEST_F(RailTest, BadPortalRecordsAreRefused) {
    game();
    Portal *b = bridge(10, 5, 14, 5, 12, 0);
    // Every refused read must leave this hash unchanged.
    uint64_t before = cgvStateHash(cgvScene);
    struct Case {
        uint32_t version;
        int16_t x1, y1, x2, y2;
        uint8_t side, flag;
        const char *message;
    };
    const Case cases[] = {
        {1, 1, 1, 4, 1, 0, 0, "Unsupported version 1"},
        {0, 1, 1, 4, 1, 5, 0, "Portal side 5"},
        {0, 1, 1, 4, 1, 0, 2, "Portal flags 2 0"},
        {0, -3, 1, 4, 1, 0, 0, "Portal outside the map at -3 1 4 1"},
        {0, 1, 1, 30000, 1, 0, 0, "Portal outside the map at 1 1 30000 1"},
        {0, 4, 1, 1, 1, 0, 0, "Portal ends 4 1 and 1 1 do not follow side 0"},
        {0, 1, 1, 4, 2, 0, 0, "Portal ends 1 1 and 4 2 do not follow side 0"},
        {0, 1, 1, 1, 1, 0, 0, "Portal ends 1 1 and 1 1 do not follow side 0"},
        {0, 1, 8, 1, 3, 3, 0, "Portal ends 1 8 and 1 3 do not follow side 3"},
        {0, 14, 5, 18, 5, 0, 0, "Portal end on an occupied tile at 14 5 18 5"},
    };
    // Each record is tried as both a tunnel and a bridge. Its layout is the version, four 16-bit
    // ends, and four bytes whose first is 3 in every case.
    for (const Case &c : cases) {
        for (bool isBridge : {false, true}) {
            OutputBuffer buffer{0, nullptr};
            OutputStream out = memoryOutputStream(&buffer);
            cgvIOWriteU(&out, c.version);
            for (int16_t v : {c.x1, c.y1, c.x2, c.y2}) cgvIOWriteU16(&out, uint16_t(v));
            for (uint8_t v : {uint8_t(3), c.side, c.flag, uint8_t(0)}) cgvIOWriteU8(&out, v);
            Failure f = failureOf([&] {
                InputStream in = memoryInputStream(out.written, buffer.data);
                isBridge ? cgvBridgeRead(cgvScene, &in, nullptr) : cgvTunnelRead(cgvScene, &in, nullptr);
            });
            // The buffer is freed whether or not the read raised.
            ofree(__func__, "tests", __LINE__, buffer.data);
            EXPECT_EQ(f.type, EX_BAD_DATA) << c.message;
            EXPECT_EQ(f.message, c.message);
            EXPECT_EQ(cgvStateHash(cgvScene), before) << c.message;
        }
    }
    // A broken caller is told before anything changes.
    Failure f = failureOf([&] { tunnel(14, 5, 20, 5, 2, 0); });
    // The constructor's end at 14,5 lies on the bridge's end, which is a programming error rather
    // than bad data. The row list keeps only the bridge.
    EXPECT_EQ(f.type, EX_PROGRAMMING);
    EXPECT_EQ(cgvScene->map.rowPortals[5].count, 1u);
    EXPECT_EQ(cgvStateHash(cgvScene), before);
    (void)b;
    dispose(&cgvScene->disposable);
}
