/*
 * Stash arithmetic and the saved form of stashes, each loop covering the sixteen goods in index
 * order, plus the decimals used to show an amount.
 */
#include "src/Resources.h"

#include "Vorn/src/Exception.h"

static const char VORN_SRC[] = "src/Resources";

bool cgvStashContains(const int32_t *stock, const int32_t *amounts) {
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++)
        if (amounts[i] > stock[i]) return false;
    return true;
}

void cgvStashSub(int32_t *target, const int32_t *amounts) {
    // Subtracting in unsigned gives a defined wrap: INT32_MIN minus 1 becomes INT32_MAX.
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) target[i] = int32_t(uint32_t(target[i]) - uint32_t(amounts[i]));
}

// The differences are taken in 64 bits, so that extreme amounts clamp instead of wrapping.
void cgvStashSubClamp(int32_t *target, const int32_t *bound, const int32_t *amounts) {
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) {
        int64_t d = int64_t(target[i]) - amounts[i];
        if (d < 0) d = 0;
        // Example: a target of 5000 and an amount of 8000 give -3000, which is clamped to 0.
        if (d > bound[i]) d = bound[i];
        target[i] = int32_t(d);
    }
}

// This returns at the first good out of range, so an earlier good's 2 wins over a later good's 1.
int cgvStashCheck(const int32_t *target, const int32_t *bound, const int32_t *amounts) {
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) {
        int64_t d = int64_t(target[i]) - amounts[i];
        if (d < 0) return 1;
        if (d > bound[i]) return 2;
    }
    return 0;
}

void cgvStashWrite(const int32_t *stash, OutputStream *stream) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++)
        if (stash[i] > 0) mask |= 1u << i;
    // The mask and each amount are raw 4-byte copies in the machine's byte order. Example: only
    // ore 2000 and minerals 500 positive give mask 5, then 2000 and 500, 12 bytes in all.
    stream->write(stream, 4, &mask);
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++)
        if (stash[i] > 0) stream->write(stream, 4, &stash[i]);
}

void cgvStashRead(int32_t *stash, InputStream *stream) {
    uint32_t mask;
    inputStreamReadFullyL(stream, "cgvStashRead", VORN_SRC, __LINE__, 4, &mask);
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) {
        // Every good absent from the mask is set to 0, so the whole stash is overwritten.
        if (mask & (1u << i)) inputStreamReadFullyL(stream, "cgvStashRead", VORN_SRC, __LINE__, 4, &stash[i]);
        else stash[i] = 0;
    }
}

// Examples: 1000000 gets 0 decimals, 12345 gets 2, and 5000 or any negative amount gets 3.
uint32_t cgvAmountDecimals(int32_t amount) {
    if (amount > 999999) return 0;
    if (amount > 99999) return 1;
    if (amount < 10000) return 3;
    return 2;
}

#include "src/Resources.kiv"
