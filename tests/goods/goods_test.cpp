/*
 * Checks the goods enumeration CGVResource and the stash built on it: its seventeen values with
 * their indices, names, storage amounts and display names, the saved form of a stash, and stash
 * arithmetic. As these tests pin it, the saved form is a little-endian 32-bit mask with bit i set
 * for each positive amount at index i, followed by those amounts in index order. Sink captures
 * what cgvStashWrite emits, and le32 spells out the expected bytes. Reading overwrites every slot,
 * so skipped goods come back as 0, and a short input raises an end-of-buffer exception that names
 * cgvStashRead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVId.h"
#include "src/Resources.h"

static const char VORN_SRC[] = "test/goods";

namespace {

// Collects written bytes in a growing memory buffer, with out.written counting them. The
// destructor frees the buffer, so bytes() must copy them out while the Sink still exists.
struct Sink {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    ~Sink() { OFREE(buffer.data); }
    std::vector<uint8_t> bytes() const {
        auto *p = static_cast<const uint8_t *>(buffer.data);
        return std::vector<uint8_t>(p, p + out.written);
    }
};

std::vector<uint8_t> saved(const CGVStash &stash) {
    Sink s;
    cgvStashWrite(stash, &s.out);
    return s.bytes();
}

// Each word becomes four bytes, lowest first, so le32({0x8001}) gives 01 80 00 00.
std::vector<uint8_t> le32(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

}  // namespace

// Index follows declaration order: RES_NONE comes last at index 16 even though its value 0 is the
// lowest. Every other value is a single bit.
TEST(Goods, EnumerationTable) {
    struct Row {
        int32_t value;
        const char *name;
        int32_t storage;
        const char *display;
    };
    static const Row ROWS[] = {
        {1, "RES_ORE", 300000, "Ore"},
        {2, "RES_METAL", 50000, "Metal"},
        {4, "RES_MINERALS", 300000, "Minerals"},
        {8, "RES_GLASS", 20000, "Glass"},
        {16, "RES_LOGS", 90000, "Logs"},
        {32, "RES_LUMBER", 60000, "Lumber"},
        {64, "RES_PRODUCE", 55000, "Produce"},
        {128, "RES_FOOD", 40000, "Food"},
        {256, "RES_OIL", 150000, "Crude Oil"},
        {512, "RES_FUEL", 60000, "Fuel"},
        {1024, "RES_SEMICONDUCTORS", 3000, "Semiconductors"},
        {2048, "RES_CEMENT", 30000, "Cement"},
        {4096, "RES_EXPLOSIVES", 10000, "Explosives"},
        {8192, "RES_GOODS", 20000, "Goods"},
        {16384, "RES_WASTE", 90000, "Waste"},
        {32768, "RES_PLASTICS", 10000, "Plastics"},
        {0, "RES_NONE", 0, "None"},
    };
    const KivDeclaration *d = cgvGetDeclaration("CGVResource");
    ASSERT_EQ(d, &KIV_TYPE_CGVResource);
    ASSERT_EQ(d->as.enumeration.valueCount, 17u);
    for (int32_t i = 0; i < 17; i++) {
        const Row &r = ROWS[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(kivIndex_CGVResource(r.value), i);
        EXPECT_STREQ(kivStr_CGVResource(r.value), r.name);
        EXPECT_EQ(kivOrd_CGVResource(r.name), r.value);
        const KivValue_CGVResource *info = kivAttr_CGVResource(r.value);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->head.value, r.value);
        EXPECT_EQ(info->storageAmount, r.storage);
        EXPECT_STREQ(info->displayName, r.display);
        // Element i of the descriptor's array is the good of index i.
        EXPECT_EQ(d->as.enumeration.values[i], &info->head);
    }
    // A value outside the table, such as 3 (two bits) or 65536 (past the last bit), has index -1,
    // a fixed invalid name and no attributes.
    EXPECT_EQ(kivIndex_CGVResource(3), -1);
    EXPECT_EQ(kivIndex_CGVResource(65536), -1);
    EXPECT_EQ(kivIndex_CGVResource(-1), -1);
    EXPECT_STREQ(kivStr_CGVResource(3), "Invalid CGVResource");
    EXPECT_EQ(kivAttr_CGVResource(3), nullptr);
    // Name lookup is case-sensitive: a lowercase name matches nothing and yields 0.
    EXPECT_EQ(kivOrd_CGVResource("res_ore"), 0);
}

TEST(Goods, SavedFormByteForByte) {
    CGVStash zero{};
    // An empty stash saves as the zero mask alone, with no amounts after it.
    EXPECT_EQ(saved(zero), le32({0}));

    CGVStash two{};
    two[0] = 1500;
    two[15] = 20;
    // Indices 0 and 15 set bits 0 and 15, so the mask is 0x8001, followed by 1500 and then 20.
    EXPECT_EQ(saved(two), le32({0x8001, 1500, 20}));

    CGVStash all;
    for (int i = 0; i < 16; i++) all[i] = 1000 * (i + 1);
    std::vector<uint8_t> bytes = saved(all);
    // With all sixteen goods positive, the form is the 0xFFFF mask plus sixteen four-byte amounts.
    EXPECT_EQ(bytes.size(), 4u + 64u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), le32({0xFFFF}));

    // Zero and negative amounts are not stored and read back as 0.
    CGVStash negative{};
    negative[1] = -7;
    negative[2] = 5;
    // Index 1 holds -7 and is left out, so only bit 2 (0x4) is set and only the amount 5 follows.
    EXPECT_EQ(saved(negative), le32({0x4, 5}));
}

TEST(Goods, SavedFormRoundTrip) {
    CGVStash in{};
    in[0] = 1500;
    in[1] = -7;
    in[7] = 1;
    in[15] = INT32_MAX;
    std::vector<uint8_t> bytes = saved(in);
    CGVStash out;
    // The 0x55 fill shows that reading overwrites every slot: the dropped -7 and every unlisted
    // good come back as 0.
    std::memset(out, 0x55, sizeof out);
    InputStream s = memoryInputStream(bytes.size(), bytes.data());
    cgvStashRead(out, &s);
    // The input is used up exactly: the mask plus three amounts.
    EXPECT_EQ(s.remaining, 0u);
    CGVStash want{};
    want[0] = 1500;
    want[7] = 1;
    want[15] = INT32_MAX;
    EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
}

TEST(Goods, HighMaskBitsReadNothing) {
    // Bits 20 and 31 lie above the sixteen goods, so no amount is read for them and every slot
    // comes back 0.
    std::vector<uint8_t> bytes = le32({1u << 20 | 1u << 31});
    CGVStash out;
    std::memset(out, 0x55, sizeof out);
    InputStream s = memoryInputStream(bytes.size(), bytes.data());
    cgvStashRead(out, &s);
    CGVStash zero{};
    EXPECT_EQ(std::memcmp(out, zero, sizeof zero), 0);
}

TEST(Goods, TruncatedSavedFormRaisesEndOfStream) {
    std::vector<uint8_t> full = le32({0x8001, 1500, 20});
    // A cut at 0 or 3 leaves the mask short. A cut at 4 loses the first amount, and a cut at 9
    // leaves the second amount of the 12-byte form short.
    for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(9)}) {
        SCOPED_TRACE(cut);
        CGVStash out{};
        InputStream s = memoryInputStream(cut, full.data());
        std::string message, function, file;
        uint32_t type = 0;
        // The exception's fields are copied out while it is current, and the checks run after
        // END_TRY.
        TRY
            cgvStashRead(out, &s);
        CATCH(EX_ANY)
            Exception *e = exceptionCurrent();
            message = e->message;
            type = e->type;
            function = e->function;
            file = e->file;
        END_TRY
        EXPECT_EQ(type, uint32_t(EX_END_OF_BUFFER));
        EXPECT_EQ(message, "Unexpected end of stream");
        EXPECT_EQ(function, "cgvStashRead");
        EXPECT_EQ(file, "src/Resources");
    }
}

TEST(Goods, StashOperations) {
    CGVStash stock{}, cost{};
    // Equal stashes pass. One extra unit at index 9 alone makes the check fail, so containment
    // compares every good.
    for (int i = 0; i < 16; i++) stock[i] = cost[i] = 1000 * i;
    EXPECT_TRUE(cgvStashContains(stock, cost));
    cost[9] += 1;
    EXPECT_FALSE(cgvStashContains(stock, cost));

    CGVStash target{}, amounts{};
    target[0] = 10;
    amounts[0] = 3;
    amounts[1] = -4;
    // A negative amount adds: 0 - (-4) = 4.
    cgvStashSub(target, amounts);
    EXPECT_EQ(target[0], 7);
    EXPECT_EQ(target[1], 4);
    target[2] = INT32_MIN;
    amounts[2] = 1;
    cgvStashSub(target, amounts);  // wraps, no clamping
    EXPECT_EQ(target[2], INT32_MAX);
}

TEST(Goods, SubClampAndCheck) {
    CGVStash target{}, bound{}, amounts{};
    for (int i = 0; i < 16; i++) bound[i] = 1000000;
    target[0] = 5000;
    amounts[0] = 7000;
    bound[0] = 9000;
    target[1] = 9000;
    amounts[1] = -2000;
    bound[1] = 10000;
    target[2] = INT32_MAX;
    amounts[2] = INT32_MIN;  // far above any bound: clamps instead of wrapping
    bound[2] = 50;
    // The result is clamped to the range 0 to bound. 5000 - 7000 = -2000 becomes 0, and 9000 +
    // 2000 = 11000 becomes the bound 10000. INT32_MAX - INT32_MIN would overflow 32 bits but lands
    // on the bound 50.
    cgvStashSubClamp(target, bound, amounts);
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(target[1], 10000);
    EXPECT_EQ(target[2], 50);

    // Check returns 2 for a result above its bound, 1 for a result below zero, and 0 when every
    // good is in range. All other indices are 0 with a bound of 0, so they never fail.
    CGVStash t{}, b{}, a{};
    t[1] = 50000;
    b[1] = 100;
    t[3] = 1000;
    a[3] = 2000;
    EXPECT_EQ(cgvStashCheck(t, b, a), 2);  // index 1 fails first, above its bound
    t[1] = 0;
    EXPECT_EQ(cgvStashCheck(t, b, a), 1);  // then index 3 below zero
    a[3] = 1000;
    EXPECT_EQ(cgvStashCheck(t, b, a), 0);
}
