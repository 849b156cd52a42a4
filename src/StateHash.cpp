#include "src/StateHash.h"

#include "src/Map.h"
#include "src/Scene.h"

namespace {

// FNV-1a over explicit little-endian field bytes.
struct Hasher {
    uint64_t h = 0xCBF29CE484222325ull;
    void byte(uint8_t b) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    void bytes(const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; i++) byte(p[i]);
    }
    void u16(uint16_t v) {
        byte(uint8_t(v));
        byte(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) byte(uint8_t(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; i++) byte(uint8_t(v >> (8 * i)));
    }
};

void hashMap(Hasher &s, const CGVMap *m) {
    for (uint32_t c : m->colors) s.u32(c);
    s.bytes(m->fertility, 4);
    s.u16(m->width);
    s.u16(m->height);
    s.byte(m->seaLevel);
    s.u64(m->seed);
    s.u32(m->noiseCounter);
    if (!m->heights) return;
    for (uint32_t y = 0; y <= m->height; y++) s.bytes(m->heights[y], size_t(m->width) + 1);
    for (uint32_t y = 0; y < m->height; y++)
        for (uint32_t x = 0; x < m->width; x++) s.u32(m->tiles[y][x]);
    // Owners by presence until structures carry the IDs that name them across peers.
    for (uint32_t y = 0; y < m->height; y++)
        for (uint32_t x = 0; x < m->width; x++) s.byte(m->owners[y][x] ? 1 : 0);
    s.u32(m->deposits.count);
    const auto *d = reinterpret_cast<const CGVDeposit *>(m->deposits.data);
    for (uint32_t i = 0; i < m->deposits.count; i++) {
        s.u16(d[i].x);
        s.u16(d[i].y);
        s.u32(d[i].type);
        s.bytes(d[i].extra, sizeof d[i].extra);
    }
    s.u32(m->vegetationList.count);
    const auto *v = reinterpret_cast<const CGVVegetationEntry *>(m->vegetationList.data);
    for (uint32_t i = 0; i < m->vegetationList.count; i++) {
        s.u16(uint16_t(v[i].x));
        s.u16(uint16_t(v[i].y));
    }
    s.u32(m->trains.count);
    // Portals by their place in the lists until they carry IDs of their own.
    for (uint32_t y = 0; y < m->height; y++) s.u32(m->rowPortals[y].count);
    for (uint32_t x = 0; x < m->width; x++) s.u32(m->colPortals[x].count);
}

void hashScene(Hasher &s, const CGVScene *c) {
    s.u64(c->clock.steps);
    s.u32(c->clock.stepInCycle);
    s.u32(c->clock.cycleLength);
    s.u32(c->clock.cycle);
    s.u32(c->clock.nextCycleLength);
    const CGVSceneState &t = c->state;
    s.u32(uint32_t(t.reputation));
    s.u32(uint32_t(t.stigma));
    s.byte(t.cardSlots);
    s.byte(t.trainEndFlagA);
    s.byte(t.stationRange);
    s.byte(t.trainEndFlagB);
    s.byte(t.industryDistance);
    s.byte(t.cycleTimerDisabled);
    s.u16(t.peakLoadingSpeed);
    s.u64(t.extractionTotal);
    s.u32(t.ruleFlags);
    s.byte(t.gameEnd);
    s.byte(t.stigmaLimit);
    s.byte(t.gameMode);
    s.byte(t.gameEndCause);
    s.u32(t.stigmaTotal);
    s.u32(t.reputationTotal);
    s.u32(t.landscapingTotal);
    s.byte(t.paused);
    s.byte(t.sandboxRules);
}

}  // namespace

uint64_t cgvStateHashMap(const CGVMap *map) {
    Hasher s;
    hashMap(s, map);
    return s.h;
}

uint64_t cgvStateHash(const CGVScene *scene) {
    Hasher s;
    hashScene(s, scene);
    hashMap(s, &scene->map);
    return s.h;
}
