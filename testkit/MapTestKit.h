#pragma once
// Fixtures of the map tests: a map built without a scene, filled flat, and a portal whose
// intersect answers from a fixed tile span and level.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/structures/Portals.h"
#include "testkit/FailureKit.h"

namespace mk {

class MapTest : public ::testing::Test {
protected:
    CGVMap map{};
    bool built = false;
    CGVIndustry core{};

    void SetUp() override {
        exceptionInit();
        cgvMapTablesInit(nullptr);
    }
    void TearDown() override {
        if (built) dispose(&map.d);
        cgvScene->coreIndustry = nullptr;
        cgvScene->state.landscapingTotal = 0;
    }

    void build(uint16_t w, uint16_t h, uint8_t height = 10) {
        cgvMapInitAlone(&map, w, h);
        built = true;
        for (uint32_t y = 0; y <= h; y++) std::memset(map.heights[y], height, size_t(w) + 1);
    }

    // The Train Core's stock, for paid landscaping.
    void giveExplosives(int32_t amount) {
        std::memset(&core, 0, sizeof core);
        core.stock[GOOD_EXPLOSIVES] = amount;
        cgvScene->coreIndustry = &core;
    }

    void clearDirty() {
        for (uint32_t y = 0; y < map.chunkRows; y++) std::memset(map.chunkDirty[y], 0, map.chunkCols);
    }

    std::vector<uint8_t> heightBytes() const {
        return std::vector<uint8_t>(map.heights[0], map.heights[0] + (size_t(map.width) + 1) * (map.height + 1));
    }
};

// A portal over a span of tiles at one level: answers 1 at that level inside the span,
// 2 below it.
struct TestPortal {
    Portal p;
    int32_t level;
};

inline uint32_t testIntersect(Portal *portal, int32_t x, int32_t y, int32_t level) {
    auto *t = reinterpret_cast<TestPortal *>(portal);
    int32_t xmin = portal->x1 < portal->x2 ? portal->x1 : portal->x2;
    int32_t xmax = portal->x1 < portal->x2 ? portal->x2 : portal->x1;
    int32_t ymin = portal->y1 < portal->y2 ? portal->y1 : portal->y2;
    int32_t ymax = portal->y1 < portal->y2 ? portal->y2 : portal->y1;
    if (x <= xmin || x >= xmax) {
        if (!(portal->side & 1)) return 0;
    }
    if (portal->side & 1) {
        if (x != xmin || y <= ymin || y >= ymax) return 0;
    } else if (y != ymin) {
        return 0;
    }
    if (level == t->level) return 1;
    return level < t->level ? 2 : 0;
}

inline void initPortal(TestPortal *t, uint32_t traits, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t dir,
                       int32_t level) {
    std::memset(t, 0, sizeof *t);
    disposableInitL("initPortal", "tests", __LINE__, &t->p.s.d, nullptr);
    t->p.s.flags = traits;
    t->p.x1 = x0;
    t->p.y1 = y0;
    t->p.x2 = x1;
    t->p.y2 = y1;
    t->p.side = dir;
    t->p.intersects = testIntersect;
    t->level = level;
}

// The tiles whose booking bit differs from their cell of the reservation grid (a cell holds
// a booking when any slot has an owner or a count), as "x,y" texts; and the booked tiles.
inline std::vector<std::string> bookingBitFaults(const CGVPaths *paths) {
    std::vector<std::string> faults;
    for (int32_t y = 0; y < int32_t(paths->height); y++)
        for (int32_t x = 0; x < int32_t(paths->width); x++) {
            const CGVReservation &c = paths->grid[y][x];
            bool holds = false;
            for (int d = 0; d < 4; d++) holds |= c.owners[d] != nullptr || c.counts[d] != 0;
            if (holds != cgvPathsBooked(paths, x, y)) faults.push_back(std::to_string(x) + "," + std::to_string(y));
        }
    return faults;
}
inline uint32_t bookedTiles(const CGVPaths *paths) {
    uint32_t n = 0;
    for (int32_t y = 0; y < int32_t(paths->height); y++)
        for (int32_t x = 0; x < int32_t(paths->width); x++) n += cgvPathsBooked(paths, x, y);
    return n;
}

}  // namespace mk
