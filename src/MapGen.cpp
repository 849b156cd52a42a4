// Map generation: height bitmap, slope limiting, deposits and the map built from a bitmap.
#include "src/MapGen.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVRandom.h"
#include "src/StepOrder.h"
#include "src/tiles/Vegetation.h"

static const char VORN_SRC[] = "src/MapGen";

// A zero-byte request asks for one byte, and a null result throws out-of-memory, so callers never
// get a null grid back.
static void *allocGrid(size_t bytes) {
    void *block = omalloc("mapGenBitmap", VORN_SRC, __LINE__, bytes ? bytes : 1);
    if (!block) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return block;
}

static void freeGrid(void *block) { ofree("mapGenBitmap", VORN_SRC, __LINE__, block); }

// ---------------------------------------------------------------- height bitmap

static double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

// The gradient-noise field: N points a lattice cell, every offset a non-negative distance.
static void noiseField(float *noise, const float *grad, uint32_t w, uint32_t h, uint32_t n, uint32_t gw) {
    // Samples sit at cell centres (offset + 0.5). For example, n = 4 and i = 5 give r = 1, dy =
    // 1.5, ey = 2.5 and sy = smooth(0.375) ≈ 0.316.
    double invN = 1.0 / double(n);
    for (uint32_t i = 0; i < h; i++) {
        uint32_t r = i / n;
        double dy = double(i % n) + 0.5, ey = double(n) - dy, sy = smooth(dy * invN);
        // Each gradient is two floats, so a lattice row is gw * 2 floats long. Rows r and r + 1
        // and columns c and c + 1 always exist because mapGenBitmap sizes the lattice one point
        // past the last cell on each axis.
        const float *g0 = grad + size_t(r) * gw * 2, *g1 = grad + size_t(r + 1) * gw * 2;
        float *row = noise + size_t(i) * w;
        for (uint32_t j = 0; j < w; j++) {
            uint32_t c = j / n;
            double dx = double(j % n) + 0.5, ex = double(n) - dx, sx = smooth(dx * invN);
            double a = double(g0[2 * c]) * dx + double(g0[2 * c + 1]) * dy;
            double b = double(g0[2 * c + 2]) * ex + double(g0[2 * c + 3]) * dy;
            double c2 = double(g1[2 * c]) * dx + double(g1[2 * c + 1]) * ey;
            double d = double(g1[2 * c + 2]) * ex + double(g1[2 * c + 3]) * ey;
            double top = a + (b - a) * sx, bottom = c2 + (d - c2) * sx;
            row[j] = float(top + (bottom - top) * sy);
        }
    }
}

// Biome growth: each pass copies every assigned cell and spreads it to its unassigned
// 4-neighbours (averaging where two meet), until a pass changes nothing. Returns the grid
// that holds the result.
// Grows the biome seeds into the unassigned (NaN) cells, a ring a round: each round every
// unassigned cell beside an assigned one takes the values of its assigned neighbours, above,
// left, right and below in that order, each averaged with what it took before. Only the cells
// beside the last round's new ones can be new in a round, so a round looks at those alone.
// values holds a round's new values, rings two lists of up to w x h cells. Returns the grown
// field (src).
static float *growBiomes(float *src, float *values, uint32_t *rings, uint32_t w, uint32_t h) {
    size_t points = size_t(w) * h;
    // A cell listed for the coming round is marked by a NaN of its own, still unassigned.
    const uint32_t LISTED = 0xFFFFFFFEu;
    // The mark is found by comparing bits, because a NaN never compares equal. LISTED differs from
    // the all-ones fill, yet it still tests as NaN.
    auto listed = [&](size_t q) {
        uint32_t bits;
        std::memcpy(&bits, &src[q], sizeof bits);
        return bits == LISTED;
    };
    uint32_t *ring = rings, *next = rings + points;
    size_t ringCount = 0;
    for (size_t at = 0; at < points; at++)
        if (!std::isnan(src[at])) ring[ringCount++] = uint32_t(at);
    auto neighbours = [&](size_t at, size_t around[4]) {
        size_t i = at / w, j = at % w;
        int count = 0;
        if (i > 0) around[count++] = at - w;
        if (j > 0) around[count++] = at - 1;
        if (j + 1 < w) around[count++] = at + 1;
        if (i + 1 < h) around[count++] = at + w;
        return count;
    };
    // Rounds end when no unassigned cell borders an assigned one. On this 4-connected grid, a
    // single seed is enough to reach every cell; with no seed, the field stays NaN.
    while (ringCount) {
        size_t nextCount = 0;
        for (size_t r = 0; r < ringCount; r++) {
            size_t around[4];
            int count = neighbours(ring[r], around);
            for (int k = 0; k < count; k++) {
                size_t q = around[k];
                // Listed cells also test as NaN, so without the mark a cell reached from two ring
                // cells would enter next twice.
                if (std::isnan(src[q]) && !listed(q)) {
                    std::memcpy(&src[q], &LISTED, sizeof LISTED);
                    next[nextCount++] = uint32_t(q);
                }
            }
        }
        // The new values from the assigned cells as they were before the round.
        for (size_t n = 0; n < nextCount; n++) {
            size_t around[4];
            int count = neighbours(next[n], around);
            float value = NAN;
            // Cells listed this round are still NaN, so new cells never feed each other. Later
            // neighbours weigh more: above 0.2 and then right 0.6 give 0.4, and a third neighbour
            // at 0.8 would give 0.6.
            for (int k = 0; k < count; k++) {
                float v = src[around[k]];
                if (std::isnan(v)) continue;
                value = std::isnan(value) ? v : (value + v) * 0.5f;
            }
            values[n] = value;
        }
        // Values are written only after all are computed, so the order of next cannot change any
        // result.
        for (size_t n = 0; n < nextCount; n++) src[next[n]] = values[n];
        // The finished next list becomes the ring, and the old ring's storage is reused for the
        // following round.
        std::swap(ring, next);
        ringCount = nextCount;
    }
    return src;
}

void mapGenBitmap(uint8_t *bitmap, const CGVGameConf *conf) {
    uint32_t w = conf->width, h = conf->height, n = conf->noiseWidth;
    // gw = ceil(w / n) + 1 lattice points per row. For example, w = 10 and n = 4 give gw = 4, so
    // the last column j = 9 (c = 2) reads floats up to index 7 of an 8-float row.
    uint32_t gh = (h + n - 1) / n + 1, gw = (w + n - 1) / n + 1;
    size_t points = size_t(w) * h;
    float *grad = nullptr, *noise = nullptr, *biomeA = nullptr, *biomeB = nullptr;
    uint32_t *rings = nullptr;
    TRY
        ExceptionFinalizer f1, f2, f3, f4, f5;
        // Each block is registered with its finalizer right after it is allocated, before the next
        // allocation can throw.
        grad = static_cast<float *>(allocGrid(size_t(gh) * gw * 2 * sizeof(float)));
        TRY_FINALIZER(&f1, 0, grad, freeGrid);
        noise = static_cast<float *>(allocGrid(points * sizeof(float)));
        TRY_FINALIZER(&f2, 0, noise, freeGrid);
        biomeA = static_cast<float *>(allocGrid(points * sizeof(float)));
        TRY_FINALIZER(&f3, 0, biomeA, freeGrid);
        biomeB = static_cast<float *>(allocGrid(points * sizeof(float)));
        TRY_FINALIZER(&f4, 0, biomeB, freeGrid);
        rings = static_cast<uint32_t *>(allocGrid(points * 2 * sizeof(uint32_t)));
        TRY_FINALIZER(&f5, 0, rings, freeGrid);

        // One generator seeded from conf->seed draws everything here in a fixed order: the
        // gradients, then the seed count, then the seed cells and their values.
        CGVRandom random;
        cgvRandomSeed(&random, conf->seed);
        const double twoPi = 6.283185307179586;
        for (size_t k = 0; k < size_t(gh) * gw; k++) {
            double t = cgvRandomReal(&random) * twoPi;
            grad[2 * k] = float(std::cos(t));
            grad[2 * k + 1] = float(std::sin(t));
        }
        noiseField(noise, grad, w, h, n, gw);

        // Unassigned cells are NaN: all-ones bytes.
        std::memset(biomeA, 0xFF, points * sizeof(float));
        // b = ceil(points / biomeSize), and seeds = ceil((b + k) / 4) with k below 3b. For
        // example, 65536 points and a biomeSize of 4096 give b = 16 and between 4 and 16 seeds.
        uint64_t b = (uint64_t(points) + conf->biomeSize - 1) / conf->biomeSize;
        uint64_t k = cgvRandomBelow(&random, uint32_t(3 * b));
        uint64_t seeds = (b + k + 3) / 4;
        // Seeds may land on the same cell, in which case the later value overwrites the earlier
        // one.
        for (uint64_t s = 0; s < seeds; s++) {
            uint32_t row = cgvRandomBelow(&random, h);
            uint32_t col = cgvRandomBelow(&random, w);
            biomeA[size_t(row) * w + col] = float(cgvRandomReal(&random));
        }
        // growBiomes returns biomeA itself, so biomeB serves only as scratch space for each
        // round's values.
        const float *biome = growBiomes(biomeA, biomeB, rings, w, h);

        float total = float(uint32_t(conf->mountainAmount) + conf->oceanAmount + conf->archipelagoAmount +
                            conf->plainsAmount);
        // t1 < t2 < t3 are cumulative shares of the four amounts; amounts of 1, 1, 1, 1 give 0.25,
        // 0.5 and 0.75. A biome value picks its band by the first threshold it falls below.
        float t1 = float(conf->mountainAmount) / total;
        float t2 = float(uint32_t(conf->mountainAmount) + conf->oceanAmount) / total;
        float t3 = float(uint32_t(conf->mountainAmount) + conf->oceanAmount + conf->archipelagoAmount) / total;
        float scale = 4.0f / (float(n + 4) * std::sqrt(2.0f));
        double rough = conf->roughness, mountain = conf->mountainHeight;
        for (uint32_t i = 0; i < h; i++)
            for (uint32_t j = 0; j < w; j++) {
                double f = 0.0, weight = 0.5;
                // Nine octaves sample the same field at m times the coordinates, wrapping modulo w
                // and h, with weights halving from 0.5.
                for (uint32_t m = 1; m <= 9; m++, weight *= 0.5)
                    f += double(noise[size_t((m * i) % h) * w + (m * j) % w]) * weight;
                double g = f * scale;
                g = g < -1.0 ? -1.0 : g > 1.0 ? 1.0 : g;
                float bv = biome[size_t(i) * w + j];
                double height;
                // Mountain height rises with the biome value, from 12 at 0 to mountainHeight + 12
                // at t1. The ocean band gets no offset. The archipelago band uses the signed g
                // around 10, the seaLevel set by fillFromBitmap, so parts of it dip below that
                // level.
                if (bv < t1) height = rough * std::fabs(g) + double(bv) * mountain / double(t1) + 12.0;
                else if (bv < t2) height = rough * std::fabs(g);
                else if (bv < t3) height = rough * g + 10.0;
                else height = rough * std::fabs(g) + 10.0;
                // Heights are clamped to 0..255 and truncated toward zero.
                bitmap[size_t(i) * w + j] = height < 0.0 ? 0 : height >= 255.0 ? 255 : uint8_t(height);
            }
    END_TRY_NO_CATCH
}

// ---------------------------------------------------------------- slope limiting

static inline void lower(uint8_t *cell, uint8_t from) {
    // This only lowers a cell, to at most one above its neighbour. The limit is held in 32 bits so
    // that a neighbour at 255 gives 256 instead of wrapping to 0.
    uint32_t limit = uint32_t(from) + 1;
    if (*cell > limit) *cell = uint8_t(limit);
}

// Two row sweeps and then two column sweeps leave every cell no higher than any other cell plus
// their Manhattan distance, so 4-neighbours end at most one apart. For example, the row 9, 0, 9
// becomes 9, 0, 1 and then 1, 0, 1.
void mapGenDistance(uint8_t *g, uint16_t w, uint16_t h) {
    if (w == 0 || h == 0) return;
    if (w >= 2)
        for (uint32_t y = 0; y < h; y++) {
            uint8_t *row = g + size_t(y) * w;
            for (uint32_t x = 1; x < w; x++) lower(&row[x], row[x - 1]);
            for (uint32_t x = w - 1; x-- > 0;) lower(&row[x], row[x + 1]);
        }
    if (h >= 2) {
        for (uint32_t y = h - 1; y-- > 0;) {
            uint8_t *row = g + size_t(y) * w, *below = row + w;
            for (uint32_t x = 0; x < w; x++) lower(&row[x], below[x]);
        }
        for (uint32_t y = 1; y < h; y++) {
            uint8_t *row = g + size_t(y) * w, *above = row - w;
            for (uint32_t x = 0; x < w; x++) lower(&row[x], above[x]);
        }
    }
}

// ---------------------------------------------------------------- deposits

static bool nearDeposit(const PList *deposits, int32_t x, int32_t y, int32_t spacing) {
    // The window is a square with half-width spacing, inclusive. Every deposit already in the list
    // counts, including those of types placed earlier.
    const auto *d = reinterpret_cast<const CGVDeposit *>(deposits->data);
    for (uint32_t i = 0; i < deposits->count; i++)
        if (d[i].x >= x - spacing && d[i].x <= x + spacing && d[i].y >= y - spacing && d[i].y <= y + spacing)
            return true;
    return false;
}

static bool nearOwner(CGVStructure *const *const *owners, int32_t x, int32_t y, int32_t spacing, int32_t width,
                      int32_t height) {
    // The window is clamped to the map, and any owned tile inside it rejects the spot.
    int32_t x0 = x - spacing < 0 ? 0 : x - spacing, x1 = x + spacing > width - 1 ? width - 1 : x + spacing;
    int32_t y0 = y - spacing < 0 ? 0 : y - spacing, y1 = y + spacing > height - 1 ? height - 1 : y + spacing;
    for (int32_t ty = y0; ty <= y1; ty++)
        for (int32_t tx = x0; tx <= x1; tx++)
            if (owners[ty][tx]) return true;
    return false;
}

void mapGenDeposits(PList *deposits, CGVStructure *const *const *owners, uint16_t width, uint16_t height,
                    uint64_t seed, uint32_t min, uint32_t max, uint16_t spacing, uint32_t type) {
    CGVRandom random;
    cgvRandomSeed(&random, seed);
    if (max < min) max = min;
    // count lies in min..max, because a max below min is first raised to min.
    uint32_t count = min + cgvRandomBelow(&random, max - min + 1);
    // A map without tiles has nowhere to put a deposit.
    if (width == 0 || height == 0) return;
    // Each deposit gets 128 random tries. If all of them fail, that deposit is skipped, so fewer
    // than count can be placed.
    for (uint32_t placed = 0; placed < count; placed++)
        for (int tries = 0; tries < 128; tries++) {
            int32_t x = int32_t(cgvRandomBelow(&random, width));
            int32_t y = int32_t(cgvRandomBelow(&random, height));
            if (nearDeposit(deposits, x, y, spacing)) continue;
            if (owners && nearOwner(owners, x, y, spacing, width, height)) continue;
            CGVDeposit d{uint16_t(x), uint16_t(y), type, {}};
            pListAddV(deposits, 1, &d);
            break;
        }
}

// ---------------------------------------------------------------- the map from a bitmap

static void fillFromBitmap(CGVMap *map, uint16_t w, uint16_t h, const uint8_t *bitmap, uint64_t seed) {
    static const uint8_t fertility[4] = {0, 128, 24, 8};
    static const uint32_t colors[4] = {0xFFE1B565u, 0xFF3F5F3Eu, 0xFF808080u, 0xFFD6EDEFu};
    std::memcpy(map->fertility, fertility, sizeof fertility);
    map->seaLevel = 10;
    std::memcpy(map->colors, colors, sizeof colors);
    map->seed = seed;
    // The bitmap's w x h points become the corner heights, one more per axis than the map has
    // tiles.
    for (uint32_t y = 0; y < h; y++) std::memcpy(map->heights[y], bitmap + size_t(y) * w, w);
    // Vegetation is filled only after the heights are in place, and then every chunk is marked so
    // all meshes rebuild.
    cgvVegetationFill(map);
    cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
}

static void checkBitmapSize(uint16_t w, uint16_t h) {
    // A map has one fewer tile than points on each axis, so fewer than two points leaves it with
    // no tiles.
    if (w < 2 || h < 2) THROW(EX_ILLEGAL, "Map bitmap of %ux%u points has no tiles", unsigned(w), unsigned(h));
}

void cgvMapInitHeights(CGVMap *map, CGVScene *scene, uint16_t w, uint16_t h, const uint8_t *bitmap, uint64_t seed) {
    checkBitmapSize(w, h);
    cgvMapInit0(map, scene, uint16_t(w - 1), uint16_t(h - 1));
    fillFromBitmap(map, w, h, bitmap, seed);
}

void cgvMapInitHeightsAlone(CGVMap *map, uint16_t w, uint16_t h, const uint8_t *bitmap, uint64_t seed) {
    checkBitmapSize(w, h);
    cgvMapInitAlone(map, uint16_t(w - 1), uint16_t(h - 1));
    fillFromBitmap(map, w, h, bitmap, seed);
}

// The steps run in order: bitmap, slope limit, map, structures, then deposits. Running deposits
// last lets them keep industryDistance away from the owners the structures set.
void mapGenNewMap(CGVMap *map, CGVScene *scene, const CGVGameConf *conf, uint8_t industryDistance, void (*placeStructures)(CGVMap *),
                  bool alone) {
    size_t size = size_t(conf->width) * conf->height;
    auto *bitmap = static_cast<uint8_t *>(omalloc(__func__, VORN_SRC, __LINE__, size ? size : 1));
    if (!bitmap) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, bitmap, freeGrid);
        mapGenBitmap(bitmap, conf);
        mapGenDistance(bitmap, conf->width, conf->height);
        // Adding fixed offsets to conf->seed gives the map and each deposit type a seed of their
        // own.
        if (alone) cgvMapInitHeightsAlone(map, conf->width, conf->height, bitmap, conf->seed + CGV_SEED_MAP);
        else cgvMapInitHeights(map, scene, conf->width, conf->height, bitmap, conf->seed + CGV_SEED_MAP);
    END_TRY_NO_CATCH
    if (placeStructures) placeStructures(map);
    for (uint32_t i = 0; i < DEPOSIT_TYPE_COUNT; i++)
        mapGenDeposits(&map->deposits, map->owners, map->width, map->height, conf->seed + CGV_SEED_DEPOSITS + i, conf->deposits[i][0],
                       uint32_t(conf->deposits[i][0]) + conf->deposits[i][1], industryDistance, i);
}
