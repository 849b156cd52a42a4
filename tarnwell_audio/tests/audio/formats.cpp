// Sample formats, byte swapping, triangular dither and the converter table.
#include "tarnwell_audio/src/tarnwell_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Runs converter index on one sample with unit strides and returns the result in a
// zero-initialised Out.
template <typename Out>
Out convertOne(int index, float x, TaDitherState* dither = nullptr) {
    Out out{};
    taConverters[index](&out, 1, &x, 1, 1, dither);
    return out;
}

int32_t int24Of(const uint8_t* b) {  // the 32-bit value whose three high bytes are stored
    // E.g. bytes {0x56, 0x34, 0x92} give 0x92345600. The first byte is the lowest of the three,
    // and the low byte of the result stays zero.
    return (int32_t)(((uint32_t)b[0] << 8) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 24));
}

int32_t convertToInt24(int index, float x, TaDitherState* dither = nullptr) {
    // Three bytes, because an int24 sample is packed in three, as taGetSampleSize reports.
    uint8_t b[3] = {0, 0, 0};
    taConverters[index](b, 1, &x, 1, 1, dither);
    return int24Of(b);
}

}  // namespace

TEST(SampleFormats, NamesAndSizes) {
    const char* names[6] = {"float32", "int32", "int24", "int16", "int8", "uint8"};
    const int32_t sizes[6] = {4, 4, 3, 2, 1, 1};
    for (int f = 0; f < 6; f++) {
        EXPECT_STREQ(taGetSampleFormatName(f), names[f]);
        EXPECT_EQ(taGetSampleSize(f), sizes[f]);
    }
    // An out-of-range format gives a NULL name and a size of TA_ERR_SAMPLE_FORMAT (-91).
    EXPECT_EQ(taGetSampleFormatName(6), nullptr);
    EXPECT_EQ(taGetSampleFormatName(-1), nullptr);
    EXPECT_EQ(taGetSampleSize(6), -91);
    EXPECT_EQ(taGetSampleSize(-1), -91);
    // The byte-order expectations in these tests assume a little-endian host.
    EXPECT_EQ(taIsLittleEndian(), 1);
}

TEST(SampleFormats, ByteSwapWithStride) {
    uint8_t three[6] = {1, 2, 3, 4, 5, 6};
    // Size 3 with stride 1 reverses each three-byte sample in place.
    taByteSwap(three, 1, 3, 2);
    const uint8_t swapped3[6] = {3, 2, 1, 6, 5, 4};
    EXPECT_EQ(memcmp(three, swapped3, 6), 0);

    // Stride 2: every other 16-bit sample.
    uint8_t two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Stride counts samples, so with 2-byte samples only bytes 0-1 and 4-5 are swapped.
    taByteSwap(two, 2, 2, 2);
    const uint8_t swapped2[8] = {2, 1, 3, 4, 6, 5, 7, 8};
    EXPECT_EQ(memcmp(two, swapped2, 8), 0);

    uint8_t one[2] = {9, 8};
    // A one-byte sample has nothing to swap, so the data stays as it was.
    taByteSwap(one, 1, 1, 2);
    EXPECT_EQ(one[0], 9);
}

TEST(Dither, SequenceFromTheInitialState) {
    TaDitherState state;
    taInitializeTriangularDitherState(&state);
    EXPECT_EQ(state.previousSum, 0);
    EXPECT_EQ(state.seedA, 22222);
    EXPECT_EQ(state.seedB, 5555555);

    // Reference: the two linear congruential generators, written out independently.
    uint32_t a = 22222, b = 5555555;
    int32_t previous = 0;
    // Each generator's value shifted right by 18 with sign spans -8192..8191. A sum therefore
    // spans -16384..16382, and the difference of two sums stays within ±32766, the bound checked
    // below.
    for (int i = 0; i < 1000; i++) {
        a = a * 196314165u + 907633515u;
        b = b * 196314165u + 907633515u;
        int32_t sum = ((int32_t)a >> 18) + ((int32_t)b >> 18);
        int32_t expected = sum - previous;
        previous = sum;
        int32_t value = taGenerate16BitTriangularDither(&state);
        ASSERT_EQ(value, expected) << "at " << i;
        if (i == 0) {
            EXPECT_EQ(value, sum);  // the first value is the first sum itself
        }
        EXPECT_GE(value, -32766);
        EXPECT_LE(value, 32766);
    }

    // The float generator advances the same state and scales by 1/32767.
    TaDitherState s1, s2;
    taInitializeTriangularDitherState(&s1);
    taInitializeTriangularDitherState(&s2);
    for (int i = 0; i < 16; i++) {
        int32_t v = taGenerate16BitTriangularDither(&s1);
        // Both sequences draw from the same state, which the memcmp after the loop confirms.
        EXPECT_EQ(taGenerateFloatTriangularDither(&s2), (float)v * (1.0f / 32767.0f));
    }
    EXPECT_EQ(memcmp(&s1, &s2, sizeof s1), 0);
}

TEST(Converters, SelectionTable) {
    // float32 -> others: base + 2 when clipping + 1 when dithering.
    const int base[6] = {-1, 1, 5, 9, 13, 17};
    // E.g. int16 (3) with clipping and no dither: 9 + 2 + 0 = 11.
    for (int to = 1; to < 6; to++)
        for (int clip = 0; clip < 2; clip++)
            for (int dither = 0; dither < 2; dither++)
                EXPECT_EQ(taSelectConverter(0, to, clip, dither), taConverters[base[to] + 2 * clip + dither]);
    EXPECT_EQ(taSelectConverter(0, 0, 1, 0), taConverters[0]);
    // Float to float has no dithered variant: clipping picks 0, and dither without clipping picks
    // the plain copy 58.
    EXPECT_EQ(taSelectConverter(0, 0, 0, 1), taConverters[58]);
    EXPECT_EQ(taSelectConverter(0, 0, 0, 0), taSelectConverter(1, 1, 0, 0));  // the four-byte copy

    struct Row {
        int from, to, plain, dithered;
    };
    // For integer sources the clip flag never changes the choice. Dither changes it only when the
    // target is a narrower integer. Same-size pairs share a byte copy, so int8 and uint8 to
    // themselves both map to 55.
    const Row rows[] = {
        {1, 0, 21, 21}, {1, 1, 58, 58}, {1, 2, 22, 23}, {1, 3, 24, 25}, {1, 4, 26, 27}, {1, 5, 28, 29},
        {2, 0, 30, 30}, {2, 1, 31, 31}, {2, 2, 57, 57}, {2, 3, 32, 33}, {2, 4, 34, 35}, {2, 5, 36, 37},
        {3, 0, 38, 38}, {3, 1, 39, 39}, {3, 2, 40, 40}, {3, 3, 56, 56}, {3, 4, 41, 42}, {3, 5, 43, 44},
        {4, 0, 45, 45}, {4, 1, 46, 46}, {4, 2, 47, 47}, {4, 3, 48, 48}, {4, 4, 55, 55}, {4, 5, 49, 49},
        {5, 0, 50, 50}, {5, 1, 51, 51}, {5, 2, 52, 52}, {5, 3, 53, 53}, {5, 4, 54, 54}, {5, 5, 55, 55},
    };
    for (const Row& r : rows) {
        for (int clip = 0; clip < 2; clip++) {
            EXPECT_EQ(taSelectConverter(r.from, r.to, clip, 0), taConverters[r.plain]) << r.from << "->" << r.to;
            EXPECT_EQ(taSelectConverter(r.from, r.to, clip, 1), taConverters[r.dithered]) << r.from << "->" << r.to;
        }
    }
    // An unknown format on either side gives nullptr.
    EXPECT_EQ(taSelectConverter(6, 0, 0, 0), nullptr);
    EXPECT_EQ(taSelectConverter(0, -1, 0, 0), nullptr);
}

TEST(Converters, FloatEdgesAndSaturation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int index;
        float x;
        int32_t expected;
    };
    // int32 (1 plain, 3 clip): rint(x * 2147483647 - 0.5), ties to even.
    const Case int32Cases[] = {
        {1, 1.0f, 2147483646},  {1, -1.0f, INT32_MIN}, {1, 0.0f, 0},         {1, 0.5f, 1073741823},
        {1, 1.5f, INT32_MAX},   {1, -3.0f, INT32_MIN}, {1, nan, 0},          {1, inf, INT32_MAX},
        {3, 1.0f, 2147483646},  {3, 1.5f, 2147483646}, {3, -1.0f, INT32_MIN}, {3, -7.0f, INT32_MIN},
        {3, nan, 0},
    };
    // Plain converter 1 saturates: 1.5 gives INT32_MAX and NaN gives 0. Clip converter 3 clamps x
    // to ±1 first, so 1.5 gives 2147483646, the same as 1.0. For 1.0, 2147483647 - 0.5 =
    // 2147483646.5, which rounds half to even to 2147483646.
    for (const Case& c : int32Cases) EXPECT_EQ(convertOne<int32_t>(c.index, c.x), c.expected) << c.index << " " << c.x;

    // int16 (9 plain, 11 clip, the sink's choice for an int16 device).
    const Case int16Cases[] = {
        {9, 1.0f, 32766},   {9, -1.0f, -32768}, {9, 0.0f, 0},       {9, 1.5f, 32767},  {9, -1.5f, -32768},
        {9, nan, 0},        {9, -inf, -32768},  {11, 1.0f, 32766},  {11, 1.5f, 32766}, {11, -1.0f, -32768},
        {11, -2.0f, -32768}, {11, nan, 0},      {11, 0.25f, 8191},
    };
    // With a 32766 scale and a 0.5 offset, 0.25 gives 8191.5 - 0.5 = 8191. Plain converter 9
    // reaches 32767 only past full scale, while clip converter 11 stops at 32766.
    for (const Case& c : int16Cases) EXPECT_EQ(convertOne<int16_t>(c.index, c.x), c.expected) << c.index << " " << c.x;
    // The clipping, undithered int16 converter is index 11, matching the base table of the
    // selection test.
    EXPECT_EQ(taSelectConverter(0, 3, 1, 0), taConverters[11]);

    // int8 (13 plain, 15 clip) and uint8 (17 plain, 19 clip): trunc(x * 127).
    const Case int8Cases[] = {
        {13, 1.0f, 127}, {13, -1.0f, -127}, {13, 0.999f, 126}, {13, 2.0f, 127}, {13, -2.0f, -128},
        {13, nan, 0},    {15, 2.0f, 127},   {15, -2.0f, -127},
    };
    // trunc(0.999 * 127) = 126. Plain converter 13 saturates -2 to -128, while clip converter 15
    // clamps first and gives -127.
    for (const Case& c : int8Cases) EXPECT_EQ(convertOne<int8_t>(c.index, c.x), c.expected) << c.index << " " << c.x;
    const Case uint8Cases[] = {
        {17, 0.0f, 128}, {17, 1.0f, 255}, {17, -1.0f, 1}, {17, 2.0f, 255}, {17, -2.0f, 0},
        {17, nan, 128},  {19, 2.0f, 255}, {19, -2.0f, 1},
    };
    // A uint8 result is the int8 result plus 128, so -1 gives 1, NaN gives 128 and plain -2 gives
    // 0.
    for (const Case& c : uint8Cases) EXPECT_EQ(convertOne<uint8_t>(c.index, c.x), c.expected) << c.index << " " << c.x;

    // int24 (5 plain, 7 clip): v = trunc(x * 2147483647), stored as its three high bytes.
    EXPECT_EQ(convertToInt24(5, 1.0f), (int32_t)(2147483647u & 0xFFFFFF00u));
    // Only the three high bytes survive, so -1.0 keeps -2147483647 with its low byte cleared, and
    // -1.5 saturates to INT32_MIN.
    EXPECT_EQ(convertToInt24(5, -1.0f), (int32_t)(-2147483647 & (int32_t)0xFFFFFF00));
    EXPECT_EQ(convertToInt24(5, 1.5f), (int32_t)0x7FFFFF00);
    EXPECT_EQ(convertToInt24(5, -1.5f), INT32_MIN);
    EXPECT_EQ(convertToInt24(5, nan), 0);
    EXPECT_EQ(convertToInt24(7, 1.5f), (int32_t)0x7FFFFF00);

    // float32 clip (0) clamps, the copy (58) does not.
    EXPECT_EQ(convertOne<float>(0, 1.5f), 1.0f);
    EXPECT_EQ(convertOne<float>(0, -1.5f), -1.0f);
    EXPECT_EQ(convertOne<float>(0, 0.25f), 0.25f);
    // The copy 58 passes values beyond full scale through unchanged.
    EXPECT_EQ(convertOne<float>(58, 1.5f), 1.5f);
}

TEST(Converters, DitheredFloatConvertersFollowTheGenerator) {
    const float xs[] = {0.0f, 0.3f, -0.7f, 1.0f, -1.0f, 1.25f};
    TaDitherState a, b;
    // The even indices 2 to 20 are the dithered converters of the five integer targets; 4, 8, 12,
    // 16 and 20 also clip.
    for (int index : {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}) {
        taInitializeTriangularDitherState(&a);
        taInitializeTriangularDitherState(&b);
        for (float x : xs) {
            // Generator b keeps step with a, so d is the dither value the converter draws for this
            // sample.
            float d = taGenerateFloatTriangularDither(&b);
            float c = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
            bool clip = index == 4 || index == 8 || index == 12 || index == 16 || index == 20;
            float y = clip ? c : x;
            if (index == 2 || index == 4) {
                // Dithered int32 scales by 2147483646, adds d (under 1 in magnitude), rounds, and
                // saturates in double precision.
                double v = std::rint((double)y * 2147483646.0 + (double)d - 0.5);
                v = std::fmin(std::fmax(v, -2147483648.0), 2147483647.0);
                EXPECT_EQ(convertOne<int32_t>(index, x, &a), (int32_t)v) << index << " " << x;
            } else if (index == 6 || index == 8) {
                double v = std::trunc((double)y * 2147483646.0 + (double)d);
                v = std::fmin(std::fmax(v, -2147483648.0), 2147483647.0);
                EXPECT_EQ(convertToInt24(index, x, &a), (int32_t)((int64_t)v & ~0xFFll)) << index << " " << x;
            } else if (index == 10) {
                float v = std::rint(d - 0.5f + 32766.0f * x);
                EXPECT_EQ(convertOne<int16_t>(index, x, &a), (int16_t)std::fmin(std::fmax(v, -32768.0f), 32767.0f));
            } else if (index == 12) {
                // The clipping int16 variant truncates c * 32766 + d before the half-step
                // rounding, unlike the plain variant at index 10.
                float v = std::rint(std::trunc(c * 32766.0f + d) - 0.5f);
                EXPECT_EQ(convertOne<int16_t>(index, x, &a), (int16_t)v) << x;
            } else {
                float v = std::trunc(d + 126.0f * y);
                v = std::fmin(std::fmax(v, -128.0f), 127.0f);
                // A uint8 result is the int8 result offset by 128.
                if (index >= 17) {
                    EXPECT_EQ(convertOne<uint8_t>(index, x, &a), (uint8_t)((int)v + 128)) << index << " " << x;
                } else {
                    EXPECT_EQ(convertOne<int8_t>(index, x, &a), (int8_t)v) << index << " " << x;
                }
            }
        }
        // Equal states show that each converter draws exactly one dither value per sample.
        EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << "one generator call per sample, converter " << index;
    }
}

TEST(Converters, IntegerConversions) {
    // int32 ->
    EXPECT_EQ(convertOne<float>(21, 0), 0.0f);
    int32_t i32 = INT32_MIN;
    float f = 0;
    // INT32_MIN maps to exactly -1.0, a scale of 1/2^31.
    taConverters[21](&f, 1, &i32, 1, 1, nullptr);
    EXPECT_EQ(f, -1.0f);
    auto fromI32 = [](int index, int32_t x, void* out, TaDitherState* d = nullptr) {
        taConverters[index](out, 1, &x, 1, 1, d);
    };
    int16_t s16 = 0;
    // Narrowing from int32 keeps the high bytes: 0x12345678 becomes 0x1234 in int16 and 0x123456
    // in int24.
    fromI32(24, 0x12345678, &s16);
    EXPECT_EQ(s16, 0x1234);
    int8_t s8 = 0;
    fromI32(26, -0x7F000000, &s8);
    EXPECT_EQ(s8, -0x7F);
    uint8_t u8 = 0;
    // uint8 is offset binary, so 0 becomes 128.
    fromI32(28, 0, &u8);
    EXPECT_EQ(u8, 128);
    uint8_t b24[3];
    fromI32(22, 0x12345678, b24);
    EXPECT_EQ(int24Of(b24), 0x12345600);
    // A dithered conversion next to full scale saturates instead of wrapping around.
    TaDitherState d;
    // Each pass starts the dither i values into the sequence, so 200 different dither values meet
    // INT32_MAX. The result must stay near the top of the range instead of wrapping negative.
    for (int i = 0; i < 200; i++) {
        taInitializeTriangularDitherState(&d);
        for (int k = 0; k < i; k++) taGenerate16BitTriangularDither(&d);
        fromI32(25, INT32_MAX, &s16, &d);
        EXPECT_GT(s16, 32000);
        taInitializeTriangularDitherState(&d);
        for (int k = 0; k < i; k++) taGenerate16BitTriangularDither(&d);
        fromI32(27, INT32_MAX, &s8, &d);
        EXPECT_GT(s8, 120);
    }

    // int24 ->
    const uint8_t src24[3] = {0x56, 0x34, 0x92};  // v = 0x92345600
    taConverters[31](&i32, 1, src24, 1, 1, nullptr);
    EXPECT_EQ(i32, (int32_t)0x92345600);
    taConverters[30](&f, 1, src24, 1, 1, nullptr);
    // int24 to float scales the widened 32-bit value by 1/2^31.
    EXPECT_EQ(f, (float)(int32_t)0x92345600 * (1.0f / 2147483648.0f));
    // Narrowing int24 keeps the top bytes: 0x9234 for int16, 0x92 for int8, and 0x92 + 128 for
    // uint8.
    taConverters[32](&s16, 1, src24, 1, 1, nullptr);
    EXPECT_EQ(s16, (int16_t)0x9234);
    taConverters[34](&s8, 1, src24, 1, 1, nullptr);
    EXPECT_EQ(s8, (int8_t)0x92);
    taConverters[36](&u8, 1, src24, 1, 1, nullptr);
    EXPECT_EQ(u8, (uint8_t)(0x92 + 128));

    // int16 ->
    int16_t x16 = -16384;
    taConverters[38](&f, 1, &x16, 1, 1, nullptr);
    // -16384 / 32768 = -0.5. Widening shifts left by 16 bits, and int24 keeps a zero low byte.
    EXPECT_EQ(f, -0.5f);
    taConverters[39](&i32, 1, &x16, 1, 1, nullptr);
    EXPECT_EQ(i32, -16384 * 65536);
    taConverters[40](b24, 1, &x16, 1, 1, nullptr);
    EXPECT_EQ(b24[0], 0);
    EXPECT_EQ(int24Of(b24), -16384 * 65536);
    taConverters[41](&s8, 1, &x16, 1, 1, nullptr);
    // Narrowing int16 takes the high byte: -16384 >> 8 = -64, and adding 128 for uint8 gives 64.
    EXPECT_EQ(s8, -64);
    taConverters[43](&u8, 1, &x16, 1, 1, nullptr);
    EXPECT_EQ(u8, 64);

    // int8 and uint8 ->
    int8_t x8 = -128;
    taConverters[45](&f, 1, &x8, 1, 1, nullptr);
    EXPECT_EQ(f, -1.0f);
    taConverters[46](&i32, 1, &x8, 1, 1, nullptr);
    EXPECT_EQ(i32, INT32_MIN);
    taConverters[48](&s16, 1, &x8, 1, 1, nullptr);
    EXPECT_EQ(s16, -32768);
    taConverters[49](&u8, 1, &x8, 1, 1, nullptr);
    // -128 + 128 = 0 in uint8.
    EXPECT_EQ(u8, 0);
    uint8_t xu = 192;
    taConverters[50](&f, 1, &xu, 1, 1, nullptr);
    // uint8 192 is 64 above the 128 midpoint, so the float is 64 / 128 = 0.5 and the wider
    // integers put 64 in their top byte.
    EXPECT_EQ(f, 0.5f);
    taConverters[51](&i32, 1, &xu, 1, 1, nullptr);
    EXPECT_EQ(i32, 64 << 24);
    taConverters[52](b24, 1, &xu, 1, 1, nullptr);
    EXPECT_EQ(int24Of(b24), 64 << 24);
    taConverters[53](&s16, 1, &xu, 1, 1, nullptr);
    EXPECT_EQ(s16, 64 << 8);
    taConverters[54](&s8, 1, &xu, 1, 1, nullptr);
    EXPECT_EQ(s8, 64);
}

TEST(Converters, StridesOnBothSides) {
    // Interleaved stereo int16 -> every other float of an interleaved buffer, and back.
    const int16_t in[6] = {16384, 1, -16384, 2, 8192, 3};
    float out[6] = {9, 9, 9, 9, 9, 9};
    // Strides of 2 on both sides convert only the first channel of three frames, so out[1] keeps
    // its 9.
    taConverters[38](out, 2, in, 2, 3, nullptr);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 9.0f);
    EXPECT_EQ(out[2], -0.5f);
    EXPECT_EQ(out[4], 0.25f);
    uint8_t copy[9] = {};
    const uint8_t three[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Converter 57 is the int24 byte copy: three samples, nine bytes.
    taConverters[57](copy, 1, three, 1, 3, nullptr);
    EXPECT_EQ(memcmp(copy, three, 9), 0);
    // Source stride 0 repeats one value.
    const float zero = 0.0f;
    uint8_t silence[4] = {1, 2, 3, 4};
    // Float to uint8 with clipping (19) and a source stride of 0 repeats the single zero to all
    // four outputs. The stereo writer uses the same mechanism for silence.
    taConverters[19](silence, 1, &zero, 0, 4, nullptr);
    for (uint8_t v : silence) EXPECT_EQ(v, 128);
}
