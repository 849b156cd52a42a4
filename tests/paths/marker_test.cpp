// The path-failure marker: the pieces a failed search explored, drawn with arrows in the
// direction of exploration; only the last search's tiles; the pulse; and none of it in the
// world's state.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "src/PathFailure.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/structures/Structure.h"
#include "testkit/MapTestKit.h"
#include "testkit/SceneTestKit.h"

static const char VORN_SRC[] = "tests/paths";

namespace {

constexpr uint32_t TRACK = 0x00200000u;

// One drawn piece: its tile, whether it is the curve sprite's, and the texture pair at the
// tile's (x, y) corner.
struct Piece {
    int x, y;
    bool curve;
    float u, v;
    bool operator==(const Piece &o) const {
        return x == o.x && y == o.y && curve == o.curve && u == o.u && v == o.v;
    }
};

std::string show(const std::vector<Piece> &pieces) {
    std::string s;
    for (const Piece &p : pieces)
        s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + (p.curve ? ",c," : ",s,") + std::to_string(int(p.u)) +
             std::to_string(int(p.v)) + ")";
    return s;
}

// The tile of a piece's six corners.
int tileX(const PathFailureVertex *v) {
    float m = v[0].x;
    for (int k = 1; k < 6; k++) m = std::min(m, v[k].x);
    return int(m);
}
int tileY(const PathFailureVertex *v) {
    float m = v[0].y;
    for (int k = 1; k < 6; k++) m = std::min(m, v[k].y);
    return int(m);
}

class MarkerTest : public mk::MapTest {
public:
    CGVStructure target{};
    Sprite saved[2];

    void SetUp() override {
        MapTest::SetUp();
        build(16, 16, 8);
        // Sprites of a unit square each, the curve's two to the right, so texture pairs read
        // back as they are and tell which sprite drew them.
        saved[0] = spr.pathArrows[0], saved[1] = spr.pathArrows[1];
        spr.pathArrows[0] = Sprite{nullptr, 0, 0.0f, 0.0f, 1.0f, 1.0f};
        spr.pathArrows[1] = Sprite{nullptr, 0, 2.0f, 0.0f, 1.0f, 1.0f};
        target.flags = CGV_TRAITS_TRAIN_STATION;
        target.x = 14, target.y = 14, target.width = 1, target.height = 1;
    }
    void TearDown() override {
        spr.pathArrows[0] = saved[0], spr.pathArrows[1] = saved[1];
        MapTest::TearDown();
    }
    void lay(int x, int y, uint32_t pieces) { map.tiles[y][x] = TRACK | pieces; }
    CGVPathResult searchFrom(int x, int y, int d) {
        CGVPathStep start{int16_t(x), int16_t(y), 10, 0, uint8_t(d), 0};
        return cgvPathSearch(&map.paths, nullptr, 1, &start, true, target.flags, cgvPathTargetSame, &target, ~0ull, 0);
    }
    std::vector<Piece> pieces() {
        uint32_t n = 0;
        PathFailureVertex *v = pathFailureCollect(&map.paths, &n);
        std::vector<Piece> out;
        EXPECT_EQ(n % 6, 0u);
        for (uint32_t i = 0; i < n; i += 6) {
            int x = tileX(v + i), y = tileY(v + i);
            // The corner at (x, y), among the six.
            Piece p{x, y, false, -1.0f, -1.0f};
            for (uint32_t k = i; k < i + 6; k++) {
                EXPECT_TRUE(v[k].x >= float(x) && v[k].x <= float(x + 1) && v[k].y >= float(y) && v[k].y <= float(y + 1));
                if (v[k].x == float(x) && v[k].y == float(y)) p.u = v[k].u, p.v = v[k].v;
            }
            if (p.u >= 2.0f) p.curve = true, p.u -= 2.0f;
            out.push_back(p);
        }
        if (v) ofree(__func__, VORN_SRC, __LINE__, v);
        return out;
    }
};

}  // namespace

TEST_F(MarkerTest, AFailedSearchShowsTheTrackItExploredInItsDirection) {
    // A row running east into a junction: straight on to a dead end, and a curve south onto a
    // short column. The target is nowhere on it.
    for (int x = 1; x <= 6; x++) lay(x, 5, 0x01);
    lay(4, 5, 0x11);
    lay(4, 6, 0x02);
    lay(4, 7, 0x02);
    EXPECT_EQ(searchFrom(2, 5, 2).kind, 3u);
    std::vector<Piece> got = pieces();
    // Row by row: the straights east (variant 0: pairs from (0, 0)), the start tile's twice
    // (the start node and its twin with a signal passed are both closed), the junction's
    // straight and its curve south (variant 9: (0, 1) at the tile's corner), the column
    // south (variant 3: (0, 1)).
    std::vector<Piece> want = {{2, 5, false, 0, 0}, {2, 5, false, 0, 0}, {3, 5, false, 0, 0}, {4, 5, false, 0, 0},
                               {4, 5, true, 0, 1},  {5, 5, false, 0, 0}, {6, 5, false, 0, 0}, {4, 6, false, 0, 1},
                               {4, 7, false, 0, 1}};
    EXPECT_EQ(show(got), show(want));
}

TEST_F(MarkerTest, NothingExploredOrAnOlderSearchDrawsNothing) {
    // A start off the track: nothing at all.
    EXPECT_EQ(searchFrom(8, 8, 2).kind, 3u);
    uint32_t n = 7;
    EXPECT_EQ(pathFailureCollect(&map.paths, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // A search on one row, then one on another: only the second one's tiles show.
    for (int x = 1; x <= 4; x++) lay(x, 2, 0x01);
    for (int x = 1; x <= 4; x++) lay(x, 10, 0x01);
    searchFrom(2, 2, 2);
    EXPECT_FALSE(pieces().empty());
    searchFrom(2, 10, 2);
    for (const Piece &p : pieces()) EXPECT_EQ(p.y, 10) << show({p});
}

TEST_F(MarkerTest, HeightsFollowTheTrackAndCurvesSitLevelAtTheHighestCorner) {
    lay(2, 5, 0x01);
    lay(3, 5, 0x01);
    lay(4, 5, 0x10);
    lay(4, 6, 0x02);
    map.heights[5][3] = 12;  // the -x edge of (3, 5) rises at its north corner
    map.heights[7][5] = 14;  // the far corner of the curve's tile's neighbour below
    map.heights[6][5] = 11;  // the curve's (x + 1, y + 1) corner
    searchFrom(2, 5, 2);
    uint32_t n = 0;
    PathFailureVertex *v = pathFailureCollect(&map.paths, &n);
    ASSERT_NE(v, nullptr);
    int straight = 0, curve = 0;
    for (uint32_t i = 0; i < n; i++) {
        const PathFailureVertex &p = v[i];
        int x = tileX(v + i - i % 6), y = tileY(v + i - i % 6);
        if (x == 3 && y == 5) {
            // The straight at (3, 5): its -x edge level at the higher corner (12), its +x edge at 8.
            EXPECT_EQ(p.z, p.x == 3.0f ? 3.0f : 2.0f) << p.x << "," << p.y;
            straight++;
        }
        if (x == 4 && y == 5) {
            EXPECT_EQ(p.z, 11.0f / 4.0f);
            curve++;
        }
    }
    EXPECT_EQ(straight, 6);
    EXPECT_EQ(curve, 6);
    ofree(__func__, VORN_SRC, __LINE__, v);
}

TEST(PathFailureColor, SteadyYellowOrAnOrangePulseOfNinetyFrames) {
    float c[4];
    pathFailureColor(false, 1234, c);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 1.0f);
    EXPECT_EQ(c[2], 0.0f);
    float a[4], b[4];
    for (uint64_t f : {0ull, 22ull, 45ull, 67ull, 89ull}) {
        pathFailureColor(true, f, a);
        pathFailureColor(true, f + 90, b);
        EXPECT_EQ(std::vector<float>(a, a + 4), std::vector<float>(b, b + 4)) << f;
        EXPECT_FLOAT_EQ(a[1], a[0] / 2);
        EXPECT_EQ(a[2], 0.0f);
        EXPECT_EQ(a[3], a[0]);
    }
    pathFailureColor(true, 0, a);
    EXPECT_FLOAT_EQ(a[0], 0.5f);
    pathFailureColor(true, 22, a);  // 88 degrees: near the top
    EXPECT_GT(a[0], 0.99f);
    pathFailureColor(true, 67, a);  // 268 degrees: near the bottom
    EXPECT_LT(a[0], 0.01f);
}

namespace {
class MarkerSceneTest : public scenekit::SceneTest {};
}  // namespace

TEST_F(MarkerSceneTest, TheMarkerIsNoPartOfTheWorld) {
    newGame();
    CGVScene *a = cgvScene;
    CGVMap *map = &a->map;
    for (int x = 3; x <= 9; x++) cgvMapSetTile(map, x, 20, TRACK | 0x01);
    CGVStructure target{};
    target.flags = CGV_TRAITS_TRAIN_STATION;
    target.x = 40, target.y = 40, target.width = 1, target.height = 1;
    CGVPathStep start{4, 20, 10, 0, 2, 0};
    EXPECT_EQ(cgvPathSearch(&map->paths, nullptr, 1, &start, true, target.flags, cgvPathTargetSame, &target, ~0ull, 0)
                  .kind,
              3u);
    uint64_t before = cgvStateHash(a);
    PathFailureVisualizer *m = pathFailureVisualizerNewL(__func__, VORN_SRC, __LINE__, &map->paths, true);
    EXPECT_GT(m->vertexCount, 0u);
    EXPECT_EQ(m->list, 0u);  // compiled on the first draw only
    EXPECT_EQ(cgvStateHash(a), before);
    sceneStep(a);
    uint64_t stepped = cgvStateHash(a);
    dispose(&m->d);
    EXPECT_EQ(cgvStateHash(a), stepped);
    dispose(&a->disposable);
}
