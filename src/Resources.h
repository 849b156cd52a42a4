#pragma once
// The sixteen goods and the stash: sixteen amounts, one per good, in thousandths of a
// displayed unit. Every stock, capacity, cost, payment and load of the game is a stash.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"

// Extra columns of a good: its storage amount (thousandths; a storage unit raises an
// industry's capacity for the good by twice this) and the name shown to the player.
struct KivValue_CGVResource {
    KivEnumValue head;
    int32_t storageAmount;
    const char *displayName;
};

// The goods are single bits, so a set of goods is a mask in which the good of index i is
// bit 1 << i. The declaration order is the index order; RES_NONE comes last (index 16).
KIV() typedef enum {
    RES_ORE = 1 KIV_COLS(300000, "Ore"),
    RES_METAL = 2 KIV_COLS(50000, "Metal"),
    RES_MINERALS = 4 KIV_COLS(300000, "Minerals"),
    RES_GLASS = 8 KIV_COLS(20000, "Glass"),
    RES_LOGS = 16 KIV_COLS(90000, "Logs"),
    RES_LUMBER = 32 KIV_COLS(60000, "Lumber"),
    RES_PRODUCE = 64 KIV_COLS(55000, "Produce"),
    RES_FOOD = 128 KIV_COLS(40000, "Food"),
    RES_OIL = 256 KIV_COLS(150000, "Crude Oil"),
    RES_FUEL = 512 KIV_COLS(60000, "Fuel"),
    RES_SEMICONDUCTORS = 1024 KIV_COLS(3000, "Semiconductors"),
    RES_CEMENT = 2048 KIV_COLS(30000, "Cement"),
    RES_EXPLOSIVES = 4096 KIV_COLS(10000, "Explosives"),
    RES_GOODS = 8192 KIV_COLS(20000, "Goods"),
    RES_WASTE = 16384 KIV_COLS(90000, "Waste"),
    RES_PLASTICS = 32768 KIV_COLS(10000, "Plastics"),
    RES_NONE = 0 KIV_COLS(0, "None"),
} CGVResource;
KIV_DECLARE_ENUM_COLUMNS(CGVResource);

enum : uint32_t { CGV_RESOURCE_COUNT = 16 };

// The index of each good: its bit in a set of goods is 1 << index, its amount in a stash is
// element [index].
enum CGVGoodIndex : uint32_t {
    GOOD_ORE = 0,
    GOOD_METAL = 1,
    GOOD_MINERALS = 2,
    GOOD_GLASS = 3,
    GOOD_LOGS = 4,
    GOOD_LUMBER = 5,
    GOOD_PRODUCE = 6,
    GOOD_FOOD = 7,
    GOOD_OIL = 8,
    GOOD_FUEL = 9,
    GOOD_SEMICONDUCTORS = 10,
    GOOD_CEMENT = 11,
    GOOD_EXPLOSIVES = 12,
    GOOD_GOODS = 13,
    GOOD_WASTE = 14,
    GOOD_PLASTICS = 15,
};
static_assert(uint32_t(RES_ORE) == 1u << GOOD_ORE);
static_assert(uint32_t(RES_METAL) == 1u << GOOD_METAL);
static_assert(uint32_t(RES_MINERALS) == 1u << GOOD_MINERALS);
static_assert(uint32_t(RES_GLASS) == 1u << GOOD_GLASS);
static_assert(uint32_t(RES_LOGS) == 1u << GOOD_LOGS);
static_assert(uint32_t(RES_LUMBER) == 1u << GOOD_LUMBER);
static_assert(uint32_t(RES_PRODUCE) == 1u << GOOD_PRODUCE);
static_assert(uint32_t(RES_FOOD) == 1u << GOOD_FOOD);
static_assert(uint32_t(RES_OIL) == 1u << GOOD_OIL);
static_assert(uint32_t(RES_FUEL) == 1u << GOOD_FUEL);
static_assert(uint32_t(RES_SEMICONDUCTORS) == 1u << GOOD_SEMICONDUCTORS);
static_assert(uint32_t(RES_CEMENT) == 1u << GOOD_CEMENT);
static_assert(uint32_t(RES_EXPLOSIVES) == 1u << GOOD_EXPLOSIVES);
static_assert(uint32_t(RES_GOODS) == 1u << GOOD_GOODS);
static_assert(uint32_t(RES_WASTE) == 1u << GOOD_WASTE);
static_assert(uint32_t(RES_PLASTICS) == 1u << GOOD_PLASTICS);

// Sixteen signed amounts, element i belonging to the good of index i. A plain value:
// embedded in records or on the stack, passed as a pointer to its first element.
typedef int32_t CGVStash[CGV_RESOURCE_COUNT];

// True when every amounts[i] <= stock[i].
bool cgvStashContains(const int32_t *stock, const int32_t *amounts);
// target[i] -= amounts[i], wrapping, without clamping.
void cgvStashSub(int32_t *target, const int32_t *amounts);
// target[i] = min(max(target[i] - amounts[i], 0), bound[i]).
void cgvStashSubClamp(int32_t *target, const int32_t *bound, const int32_t *amounts);
// The test that matches cgvStashSubClamp without changing anything: for the first good in
// index order whose difference leaves the range, 1 when it is below 0, 2 when above the
// bound; 0 when all sixteen fit.
int cgvStashCheck(const int32_t *target, const int32_t *bound, const int32_t *amounts);

// Saved form: a 32-bit mask of the strictly positive amounts, then those amounts in
// ascending index order. Zero and negative amounts are not stored (they read back as 0);
// mask bits 16 to 31 are ignored on reading.
void cgvStashWrite(const int32_t *stash, OutputStream *stream);
void cgvStashRead(int32_t *stash, InputStream *stream);

// The decimals an amount (thousandths of a unit) is written with: 0 above 999,999; 1 above
// 99,999; 3 below 10,000; else 2.
uint32_t cgvAmountDecimals(int32_t amount);
