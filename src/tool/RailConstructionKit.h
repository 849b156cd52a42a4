#pragma once
// What the files of the rail builder's actions share (RailConstruction with the track lines,
// signals and conversion, RailConstructionStructures with stations, bridges, tunnels and
// turntables): positions in sixty-five-thousandths of a tile, the map's bounds, the Train
// Core's stock and payment, the local player's sounds, the track pieces and the tile words.
#include <cstdint>
#include <cstring>

#include "src/CGVNetMessage.h"
#include "src/Map.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/Views.h"
#include "src/res/ResourceSets.h"

namespace railkit {

inline constexpr int64_t FRAC = 65535;

inline bool onMap(CGVScene *sc, int64_t x, int64_t y) {
    const CGVMap *m = &sc->map;
    return m->tiles && x >= 0 && y >= 0 && x < m->width && y < m->height;
}

inline int64_t posX(const CGVCursor &c) { return int64_t(c.x) * FRAC + c.fx; }
inline int64_t posY(const CGVCursor &c) { return int64_t(c.y) * FRAC + c.fy; }

inline const int32_t *coreStock(CGVScene *sc) {
    static const CGVStash none{};
    const CGVIndustry *core = sc->coreIndustry;
    return core ? core->stock : none;
}

// Whether the Train Core's stock contains the cost (a cost of nothing but refunds always).
inline bool stockContains(CGVScene *sc, const int32_t *cost) { return cgvStashContains(coreStock(sc), cost); }

inline void pay(CGVScene *sc, const int32_t *cost) {
    CGVIndustry *core = sc->coreIndustry;
    if (core) cgvStashSubClamp(core->stock, core->capacity, cost);
}

inline void clearCost(int32_t *cost) { std::memset(cost, 0, sizeof(CGVStash)); }

inline void playLocal(Sound *sound) {
    if (cgvNetActionLocal && sound->impl) soundPlay(sound);
}

inline bool straight(uint32_t s) { return s == 1 || s == 2; }

// The parallel partner of a corner piece (4 and 32, 8 and 16), else 0.
inline uint32_t partnerOf(uint32_t s) {
    switch (s) {
        case 4: return 32;
        case 32: return 4;
        case 8: return 16;
        case 16: return 8;
        default: return 0;
    }
}

inline uint32_t groundOf(uint32_t w) { return (w >> 16) & 0xFF; }

inline CGVStructure *ownerAt(CGVScene *sc, int32_t x, int32_t y) { return sc->map.owners[y][x]; }

// Writes the word of the tile; a signal tile keeps its signal byte and ground.
inline void writeWord(CGVScene *sc, int32_t x, int32_t y, uint32_t word) { cgvMapSetTile(&sc->map, x, y, word); }

}  // namespace railkit
