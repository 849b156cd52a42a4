// The rail builder's preview, played by hand: a new game's Train Core placed with the mouse,
// the Railroad Construction window opened from the toolbar, and track dragged on the map. While
// the button is held the preview marks the tile where the line ends; the release builds up to
// exactly that tile (on an axis or a diagonal it is the tile under the pointer). While the rail
// builder draws track, the tiles where a track joins the Train Core are marked. A drag or a
// click that ends off the map builds nothing and says why, as any refused release does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/structures/TrainCore.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"

namespace {

using RailPreviewByHand = playkit::ProgramTest<1280, 800>;

// A block of w x h free flat tiles near (x, y) that no earlier block took; false when none.
struct Blocks {
    std::vector<CGVRect> taken;
    bool find(int32_t x, int32_t y, int32_t w, int32_t h, CGVRect *out) {
        const CGVMap *m = &cgvScene->map;
        for (int32_t r = 0; r < 40; r++)
            for (int32_t by = y - r; by <= y + r; by++)
                for (int32_t bx = x - r; bx <= x + r; bx++) {
                    if (std::abs(by - y) != r && std::abs(bx - x) != r) continue;
                    CGVRect c{bx, by, w, h};
                    bool ok = bx > 1 && by > 1 && bx + w + 1 < int32_t(m->width) && by + h + 1 < int32_t(m->height);
                    for (const CGVRect &t : taken)
                        ok = ok && (c.x + c.width + 1 < t.x || t.x + t.width + 1 < c.x || c.y + c.height + 1 < t.y ||
                                    t.y + t.height + 1 < c.y);
                    for (int32_t ty = by - 1; ok && ty <= by + h; ty++)
                        for (int32_t tx = bx - 1; ok && tx <= bx + w; tx++) ok = wholegame::flatFreeTile(m, tx, ty);
                    if (ok) {
                        taken.push_back(c);
                        *out = c;
                        return true;
                    }
                }
        return false;
    }
};

TEST_F(RailPreviewByHand, ThePreviewEndsWhereTheReleaseBuildsAndTheCoreEntrancesAreMarked) {
    wholegame::Plan p;
    ASSERT_NO_FATAL_FAILURE(playkit::startPlannedGame(&p));
    CGVScene *s = cgvScene;

    // A contract chosen and the bonus card played, so that the core goes down without asking.
    ASSERT_TRUE(playkit::openGame(p.contract, p.cx, p.cy));
    auto *core = reinterpret_cast<CGVStructure *>(s->coreStructure);

    // The rail builder: free drawing starts with its window.
    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rbCurrentTool(), nullptr);
    RailBuilderTool *tool = rbCurrentTool();

    // The core's entrances: one tile beyond each of its twelve exits, on its border, none on
    // a corner of it.
    Point entrances[CGV_CORE_EXITS];
    uint32_t n = rbCoreEntrances(s, entrances, CGV_CORE_EXITS);
    EXPECT_EQ(n, CGV_CORE_EXITS);
    for (uint32_t i = 0; i < n; i++) {
        const Point &e = entrances[i];
        bool besideX = (e.x == core->x - 1 || e.x == core->x + 4) && e.y >= core->y && e.y < core->y + 4;
        bool besideY = (e.y == core->y - 1 || e.y == core->y + 4) && e.x >= core->x && e.x < core->x + 4;
        EXPECT_TRUE(besideX || besideY) << "entrance " << e.x << "," << e.y << " of the core at " << core->x << ","
                                        << core->y;
    }
    hands::move(hands::tile(core->x + 2, core->y + 6));
    hands::wait(2);
    hands::shoot(playkit::picture("railpreview", "railpreview-entrances").c_str());

    // Drags on free flat land: the tile the preview ends at while the button is held, and the
    // track the release builds. Off an axis by less than about 21 degrees the line keeps to
    // the start's row; on an axis or a diagonal it ends under the pointer.
    struct Case {
        const char *what;
        int32_t dx, dy;     // pointer's tile from the start tile
        bool underPointer;  // the line ends at the pointer's tile
    };
    const Case CASES[] = {
        {"east along a row", 6, 0, true},   {"west along a row", -5, 0, true}, {"south down a column", 0, 5, true},
        {"north up a column", 0, -4, true}, {"a diagonal", 4, 4, true},        {"a row, a little off it", 6, 1, false},
    };
    Blocks blocks;
    int shot = 0;
    for (const Case &c : CASES) {
        CGVRect b;
        ASSERT_TRUE(blocks.find(core->x, core->y + 10, std::abs(c.dx) + 1, std::abs(c.dy) + 1, &b)) << c.what;
        int32_t sx = c.dx < 0 ? b.x + b.width - 1 : b.x, sy = c.dy < 0 ? b.y + b.height - 1 : b.y;
        int32_t ex = sx + c.dx, ey = sy + c.dy;
        Point from{}, to{};
        for (int zoomOut = 0; zoomOut <= 4; zoomOut++) {
            hands::bringIntoView(float(sx + ex) * 0.5f + 0.5f, float(sy + ey) * 0.5f + 0.5f);
            from = hands::onScreen(float(sx) + 0.5f, float(sy) + 0.5f);
            to = hands::onScreen(float(ex) + 0.5f, float(ey) + 0.5f);
            if (hands::onFreeMap(from) && hands::onFreeMap(to)) break;
            hands::move(hands::freeMapPoint());
            hands::wheel(-1);
        }
        ASSERT_TRUE(hands::onFreeMap(from) && hands::onFreeMap(to)) << c.what;
        hands::move(from);
        hands::press();
        for (int i = 1; i <= 6; i++) hands::move(Point{from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6});
        hands::wait(1);
        Point end{-1, -1};
        bool refused = true;
        ASSERT_TRUE(rbPreviewEnd(tool, &end, &refused)) << c.what;
        EXPECT_FALSE(refused) << c.what;
        if (c.underPointer) {
            EXPECT_TRUE(end.x == ex && end.y == ey) << c.what << ": ends at " << end.x << "," << end.y << ", pointer at " << ex << "," << ey;
        }
        hands::shoot(playkit::picture("railpreview", "railpreview-" + std::to_string(++shot)).c_str());
        hands::release();
        hands::wait(2);
        // The built track's farthest tile from the start is the previewed end.
        int64_t far = -1;
        Point built{-1, -1};
        for (int32_t y = b.y - 1; y <= b.y + b.height; y++)
            for (int32_t x = b.x - 1; x <= b.x + b.width; x++)
                if (((s->map.tiles[y][x] >> 16) & 0x20) && (s->map.tiles[y][x] & 63)) {
                    int64_t d = std::abs(int64_t(x) - sx) + std::abs(int64_t(y) - sy);
                    if (d > far) far = d, built = Point{x, y};
                }
        EXPECT_TRUE(built.x == end.x && built.y == end.y)
            << c.what << ": built up to " << built.x << "," << built.y << ", previewed " << end.x << "," << end.y;
    }
}

// The tiles that carry track, each with its track bits.
std::vector<uint64_t> trackTiles() {
    const CGVMap *m = &cgvScene->map;
    std::vector<uint64_t> track;
    for (uint32_t y = 0; y < m->height; y++)
        for (uint32_t x = 0; x < m->width; x++)
            if ((m->tiles[y][x] >> 16) & 0x20) track.push_back(uint64_t(y) << 40 | uint64_t(x) << 16 | (m->tiles[y][x] & 0xFF));
    return track;
}

// A point of the screen over the ground beyond the map's edge next to the edge tile (x, y),
// outwards by (dx, dy), with that tile in view; the pointer is left there. {INT32_MIN, ...}
// when the view shows none.
Point beyondTheEdge(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    const CGVMap *m = &cgvScene->map;
    if (hands::tile(x, y).x == INT32_MIN) return Point{INT32_MIN, INT32_MIN};
    for (int k = 1; k <= 16; k++) {
        Point p = hands::onScreen(float(x) + 0.5f + float(dx * k) * 0.5f, float(y) + 0.5f + float(dy * k) * 0.5f);
        if (!hands::onFreeMap(p)) continue;
        hands::move(p);
        hands::wait(1);
        const CGVCursor &c = hands::camera()->cursor;
        if (c.x < 0 || c.y < 0 || c.x >= int32_t(m->width) || c.y >= int32_t(m->height)) return p;
    }
    return Point{INT32_MIN, INT32_MIN};
}

TEST_F(RailPreviewByHand, AReleaseOffTheMapBuildsNothingAndSaysWhy) {
    wholegame::Plan p;
    ASSERT_NO_FATAL_FAILURE(playkit::startPlannedGame(&p));
    CGVScene *s = cgvScene;
    ASSERT_TRUE(playkit::openGame(p.contract, p.cx, p.cy));
    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rbCurrentTool(), nullptr);

    // The map's edge nearest the core, and the ground shown beyond it.
    const int32_t W = int32_t(s->map.width), H = int32_t(s->map.height);
    struct Edge {
        int32_t x, y, dx, dy, distance;
    };
    std::vector<Edge> edges = {{p.cx, 0, 0, -1, p.cy}, {p.cx, H - 1, 0, 1, H - 1 - p.cy},
                               {0, p.cy, -1, 0, p.cx}, {W - 1, p.cy, 1, 0, W - 1 - p.cx}};
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.distance < b.distance; });
    Edge edge{};
    Point beyond{INT32_MIN, INT32_MIN};
    for (const Edge &e : edges) {
        beyond = beyondTheEdge(e.x, e.y, e.dx, e.dy);
        edge = e;
        if (beyond.x != INT32_MIN) break;
    }
    ASSERT_NE(beyond.x, INT32_MIN) << "no view shows the ground beyond an edge of the map";

    // A line dragged from the edge tile out past the edge, and a click beyond the edge: neither
    // builds, and each says why in the popup.
    struct Case {
        const char *what;
        bool fromTheMap;
    };
    const Case CASES[] = {{"a drag from the map past its edge", true}, {"a click beyond the edge", false}};
    for (const Case &c : CASES) {
        const std::vector<uint64_t> before = trackTiles();
        const uint32_t shown = s->screen->errorMessages.shown;
        Point start = c.fromTheMap ? hands::tile(edge.x, edge.y) : beyondTheEdge(edge.x, edge.y, edge.dx, edge.dy);
        ASSERT_NE(start.x, INT32_MIN) << c.what;
        Point end = beyondTheEdge(edge.x, edge.y, edge.dx, edge.dy);
        ASSERT_NE(end.x, INT32_MIN) << c.what;
        hands::move(start);
        hands::press();
        for (int i = 1; i <= 4; i++) hands::move(Point{start.x + (end.x - start.x) * i / 4, start.y + (end.y - start.y) * i / 4});
        hands::release();
        hands::settle();
        EXPECT_EQ(trackTiles(), before) << c.what << " built track";
        EXPECT_EQ(s->screen->errorMessages.shown, shown + 1) << c.what << " says nothing";
        EXPECT_EQ(playkit::errors(), "Cannot add tracks outside of the map") << c.what;
        EXPECT_NE(hands::window("ErrorMessage"), nullptr) << c.what << ": the popup is not on the desktop";
        hands::shoot(playkit::picture("railpreview", std::string("railpreview-outside-") + (c.fromTheMap ? "drag" : "click")).c_str());
    }
}

}  // namespace
