// Sample formats, byte swapping, triangular dither and the converters between the six sample
// formats.
//
// Integer results are always saturated to the target's range: a float outside -1..1 (or NaN,
// which becomes 0) and a dithered value next to full scale never wrap around.
#include "tarnwell_audio/src/tarnwell_audio.h"

#include <cmath>
#include <stdint.h>
#include <string.h>

const char* taGetSampleFormatName(int32_t format) {
    static const char* const names[6] = {"float32", "int32", "int24", "int16", "int8", "uint8"};
    // The format numbers 0 to 5 index every table in this file, in the order float32, int32,
    // int24, int16, int8, uint8.
    if (format < 0 || format > 5) return NULL;
    return names[format];
}

int32_t taGetSampleSize(int32_t format) {
    // These are bytes per sample; int24 is packed in 3 bytes.
    static const int32_t sizes[6] = {4, 4, 3, 2, 1, 1};
    if (format < 0 || format > 5) return TA_ERR_SAMPLE_FORMAT;
    return sizes[format];
}

void taByteSwap(void* data, size_t stride, int32_t size, size_t count) {
    if (data == NULL || size < 2) return;
    uint8_t* p = (uint8_t*)data;
    // stride counts samples, so consecutive swapped samples lie size x stride bytes apart.
    // Example: size 3 with stride 2 swaps bytes 0 and 2 in each 6-byte step and leaves byte 1
    // alone.
    size_t step = (size_t)size * stride;
    for (size_t i = 0; i < count; i++, p += step) {
        for (int32_t a = 0, b = size - 1; a < b; a++, b--) {
            uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
    }
}

int32_t taIsLittleEndian(void) {
    const uint16_t probe = 1;
    uint8_t first;
    // The first byte in memory of the value 1 is 1 only on a little-endian machine.
    memcpy(&first, &probe, 1);
    return first == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Dither

void taInitializeTriangularDitherState(TaDitherState* state) {
    state->previousSum = 0;
    // Fixed seeds make the dither sequence repeat the same way after every reset.
    state->seedA = 22222;
    state->seedB = 5555555;
}

int32_t taGenerate16BitTriangularDither(TaDitherState* state) {
    // Both generators step in unsigned arithmetic, which wraps modulo 2^32 without any signed
    // overflow.
    uint32_t a = (uint32_t)state->seedA * 196314165u + 907633515u;
    uint32_t b = (uint32_t)state->seedB * 196314165u + 907633515u;
    state->seedA = (int32_t)a;
    state->seedB = (int32_t)b;
    // Each arithmetic shift by 18 leaves a value in -8192..8191, so sum lies in -16384..16382 with
    // a triangular distribution.
    int32_t sum = (state->seedA >> 18) + (state->seedB >> 18);
    // Returning the difference from the previous sum gives values in -32766..32766.
    int32_t value = sum - state->previousSum;
    state->previousSum = sum;
    return value;
}

float taGenerateFloatTriangularDither(TaDitherState* state) {
    // The result is scaled to just under ±1, a size the float converters add to the sample after
    // it has been scaled to its integer range.
    return (float)taGenerate16BitTriangularDither(state) * (1.0f / 32767.0f);
}

// ---------------------------------------------------------------------------------------------
// Sample access. An int24 sample is handled as the 32-bit value v whose three high bytes it
// stores (v >> 8, v >> 16, v >> 24, low byte first).

namespace {

struct F32 {
    typedef float T;
    static const size_t size = 4;
    static T load(const uint8_t* p) {
        float v;
        memcpy(&v, p, 4);
        return v;
    }
    static void store(uint8_t* p, T v) { memcpy(p, &v, 4); }
};
struct I32 {
    typedef int32_t T;
    static const size_t size = 4;
    static T load(const uint8_t* p) {
        int32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    static void store(uint8_t* p, T v) { memcpy(p, &v, 4); }
};
struct I24 {
    typedef int32_t T;
    static const size_t size = 3;
    static T load(const uint8_t* p) {
        // The three bytes become the top of a 32-bit value whose low byte is zero. Example: the
        // bytes 01 02 03 load as 0x03020100.
        return (int32_t)(((uint32_t)p[0] << 8) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 24));
    }
    static void store(uint8_t* p, T v) {
        uint32_t u = (uint32_t)v;
        // The low byte of v is dropped, and the bytes go out low first.
        p[0] = (uint8_t)(u >> 8);
        p[1] = (uint8_t)(u >> 16);
        p[2] = (uint8_t)(u >> 24);
    }
};
struct I16 {
    typedef int32_t T;  // loaded and stored through a wider type; stores saturate
    static const size_t size = 2;
    static T load(const uint8_t* p) {
        int16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    static void store(uint8_t* p, T v) {
        // Values beyond the int16 range saturate instead of wrapping.
        int16_t s = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        memcpy(p, &s, 2);
    }
};
struct I8 {
    typedef int32_t T;
    static const size_t size = 1;
    static T load(const uint8_t* p) { return (int8_t)p[0]; }
    static void store(uint8_t* p, T v) { p[0] = (uint8_t)(int8_t)(v > 127 ? 127 : v < -128 ? -128 : v); }
};
struct U8 {
    typedef int32_t T;  // value 0 to 255
    static const size_t size = 1;
    static T load(const uint8_t* p) { return p[0]; }
    // Values outside 0..255 saturate to the nearer end.
    static void store(uint8_t* p, T v) { p[0] = (uint8_t)(v > 255 ? 255 : v < 0 ? 0 : v); }
};

inline float clampUnit(float x) {
    return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);  // NaN stays NaN
}

// Saturating float to integer conversions (NaN gives 0).
inline int32_t satI32(double v) {
    // v != v holds only for NaN.
    if (v != v) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    // 2147483647.0 is exact in double, so the clamp reaches INT32_MAX exactly.
    if (v >= 2147483647.0) return INT32_MAX;
    return (int32_t)v;
}
inline int32_t satRange(float v, float lo, float hi) {
    if (v != v) return 0;
    // The callers pass bounds that are exact in float: -32768..32767 or -128..127.
    if (v <= lo) return (int32_t)lo;
    if (v >= hi) return (int32_t)hi;
    return (int32_t)v;
}
inline int32_t satI16(float v) { return satRange(v, -32768.0f, 32767.0f); }
inline int32_t satI8(float v) { return satRange(v, -128.0f, 127.0f); }

template <class In, class Out, typename Out::T (*F)(typename In::T, TaDitherState*)>
void convert(void* destination, size_t destinationStride, const void* source, size_t sourceStride, size_t count,
             TaDitherState* dither) {
    const uint8_t* s = (const uint8_t*)source;
    uint8_t* d = (uint8_t*)destination;
    // Strides count samples and become byte steps here: stride 1 reads packed samples, while
    // stride 2 reads every second sample.
    const size_t sStep = sourceStride * In::size, dStep = destinationStride * Out::size;
    // Each sample is loaded, converted by F with the shared dither state and then stored. A count
    // of 0 touches nothing.
    for (size_t i = 0; i < count; i++, s += sStep, d += dStep) Out::store(d, F(In::load(s), dither));
}

template <size_t N>
void copyBytes(void* destination, size_t destinationStride, const void* source, size_t sourceStride, size_t count,
               TaDitherState*) {
    const uint8_t* s = (const uint8_t*)source;
    uint8_t* d = (uint8_t*)destination;
    // This moves N raw bytes per sample, for conversions between identical formats.
    for (size_t i = 0; i < count; i++, s += sourceStride * N, d += destinationStride * N) memcpy(d, s, N);
}

inline float dF(TaDitherState* s) { return taGenerateFloatTriangularDither(s); }
inline int32_t d16(TaDitherState* s) { return taGenerate16BitTriangularDither(s); }

// float32 -> float32
float f2f_clip(float x, TaDitherState*) { return clampUnit(x); }
// float32 -> int32 (64-bit arithmetic)
int32_t f2i32(float x, TaDitherState*) { return satI32(std::rint((double)x * 2147483647.0 - 0.5)); }
// Example without dither: x = 1.0 gives rint(2147483646.5) = 2147483646 under
// round-to-nearest-even, and x = -1.0 gives -2147483648. The dithered variants scale by 2147483646
// before adding the dither.
int32_t f2i32_d(float x, TaDitherState* s) {
    return satI32(std::rint((double)x * 2147483646.0 + (double)dF(s) - 0.5));
}
int32_t f2i32_c(float x, TaDitherState*) { return satI32(std::rint((double)clampUnit(x) * 2147483647.0 - 0.5)); }
int32_t f2i32_cd(float x, TaDitherState* s) {
    return satI32(std::rint((double)clampUnit(x) * 2147483646.0 + (double)dF(s) - 0.5));
}
// float32 -> int24 (64-bit arithmetic; the 32-bit value whose high bytes are stored)
int32_t f2i24(float x, TaDitherState*) { return satI32(std::trunc((double)x * 2147483647.0)); }
// int24 results are truncated toward zero, and the store keeps only the top three bytes. Example:
// x = 0.5 gives 1073741823 = 0x3FFFFFFF, stored as 0x3FFFFF.
int32_t f2i24_d(float x, TaDitherState* s) { return satI32(std::trunc((double)x * 2147483646.0 + (double)dF(s))); }
int32_t f2i24_c(float x, TaDitherState*) { return satI32(std::trunc((double)clampUnit(x) * 2147483647.0)); }
int32_t f2i24_cd(float x, TaDitherState* s) {
    return satI32(std::trunc((double)clampUnit(x) * 2147483646.0 + (double)dF(s)));
}
// float32 -> int16 (32-bit arithmetic)
int32_t f2i16(float x, TaDitherState*) { return satI16(std::rint(x * 32767.0f - 0.5f)); }
// Example: x = 1.0 gives rint(32766.5) = 32766, and x = -1.0 gives -32768.
int32_t f2i16_d(float x, TaDitherState* s) { return satI16(std::rint(dF(s) - 0.5f + 32766.0f * x)); }
int32_t f2i16_c(float x, TaDitherState*) { return satI16(std::rint(clampUnit(x) * 32767.0f - 0.5f)); }
int32_t f2i16_cd(float x, TaDitherState* s) {
    // t is already a whole number, so t - 0.5 is a half that rint rounds to its even neighbour.
    float t = std::trunc(clampUnit(x) * 32766.0f + dF(s));
    return satI16(std::rint(t - 0.5f));
}
// float32 -> int8
int32_t f2i8(float x, TaDitherState*) { return satI8(std::trunc(x * 127.0f)); }
// int8 conversions truncate toward zero: x = 1.0 gives 127 and x = -1.0 gives -127.
int32_t f2i8_d(float x, TaDitherState* s) { return satI8(std::trunc(dF(s) + 126.0f * x)); }
int32_t f2i8_c(float x, TaDitherState*) { return satI8(std::trunc(clampUnit(x) * 127.0f)); }
int32_t f2i8_cd(float x, TaDitherState* s) { return satI8(std::trunc(dF(s) + clampUnit(x) * 126.0f)); }
// float32 -> uint8
int32_t f2u8(float x, TaDitherState* s) { return f2i8(x, s) + 128; }
// Adding 128 to the signed int8 result moves it into 0..255.
int32_t f2u8_d(float x, TaDitherState* s) { return f2i8_d(x, s) + 128; }
int32_t f2u8_c(float x, TaDitherState* s) { return f2i8_c(x, s) + 128; }
int32_t f2u8_cd(float x, TaDitherState* s) { return f2i8_cd(x, s) + 128; }
// int32 ->
float i32f(int32_t x, TaDitherState*) { return (float)x * (1.0f / 2147483648.0f); }
// int24 takes the 32-bit value whole, and its store drops the low byte.
int32_t i32i24(int32_t x, TaDitherState*) { return x; }
int32_t i32i16(int32_t x, TaDitherState*) { return x >> 16; }
// Halving first leaves headroom for the 16-bit dither, and >> 15 completes the shift by 16.
// Example: INT32_MAX gives (1073741823 + 32766) >> 15 = 32768, which the store saturates to 32767.
int32_t i32i16_d(int32_t x, TaDitherState* s) { return ((x >> 1) + d16(s)) >> 15; }
int32_t i32i8(int32_t x, TaDitherState*) { return x >> 24; }
int32_t i32i8_d(int32_t x, TaDitherState* s) { return ((x >> 1) + d16(s)) >> 23; }
// The arithmetic shift keeps the sign, and adding 128 moves -128..127 into 0..255.
int32_t i32u8(int32_t x, TaDitherState*) { return (x >> 24) + 128; }
// int24 (as its 32-bit value v) ->
float i24f(int32_t v, TaDitherState*) { return (float)v * (1.0f / 2147483648.0f); }
int32_t i24i32(int32_t v, TaDitherState*) { return v; }
int32_t i24i16(int32_t v, TaDitherState*) { return v >> 16; }
// The int16 part is v >> 16. The byte being discarded (bits 8..15), scaled by 128 and with dither
// added, decides through >> 15 whether one more is added. Example: with zero dither, a byte of
// 0x80 adds 16384 >> 15 = 0.
int32_t i24i16_d(int32_t v, TaDitherState* s) { return (v >> 16) + ((((v >> 8) & 0xFF) * 128 + d16(s)) >> 15); }
int32_t i24i8(int32_t v, TaDitherState*) { return v >> 24; }
int32_t i24i8_d(int32_t v, TaDitherState* s) { return ((v >> 1) + d16(s)) >> 23; }
int32_t i24u8(int32_t v, TaDitherState*) { return (v >> 24) + 128; }
// int16 ->
float i16f(int32_t x, TaDitherState*) { return (float)x * (1.0f / 32768.0f); }
// Widening puts the sample in the top bits. Example: 32767 becomes 0x7FFF0000.
int32_t i16i32(int32_t x, TaDitherState*) { return x << 16; }
int32_t i16i24(int32_t x, TaDitherState*) { return x << 16; }
int32_t i16i8(int32_t x, TaDitherState*) { return x >> 8; }
int32_t i16u8(int32_t x, TaDitherState*) { return (x >> 8) + 128; }
// int8 ->
float i8f(int32_t x, TaDitherState*) { return (float)x * (1.0f / 128.0f); }
int32_t i8i32(int32_t x, TaDitherState*) { return x << 24; }
int32_t i8i24(int32_t x, TaDitherState*) { return x << 24; }
int32_t i8i16(int32_t x, TaDitherState*) { return x << 8; }
int32_t i8u8(int32_t x, TaDitherState*) { return x + 128; }
// uint8 ->
float u8f(int32_t x, TaDitherState*) { return (float)(x - 128) * (1.0f / 128.0f); }
// uint8 is first recentred by subtracting 128, so 128 maps to 0.
int32_t u8i32(int32_t x, TaDitherState*) { return (x - 128) << 24; }
int32_t u8i24(int32_t x, TaDitherState*) { return (x - 128) << 24; }
int32_t u8i16(int32_t x, TaDitherState*) { return (x - 128) << 8; }
int32_t u8i8(int32_t x, TaDitherState*) { return x - 128; }

}  // namespace

// taSelectConverter picks from this table by index. Pairs such as 22 and 23 or 28 and 29 hold the
// same function, so asking for dither there changes nothing. Entries 55 to 58 copy samples of 1 to
// 4 bytes unchanged.
extern "C" const TaConverter taConverters[59] = {
    convert<F32, F32, f2f_clip>,                                                                       // 0
    convert<F32, I32, f2i32>,   convert<F32, I32, f2i32_d>,   convert<F32, I32, f2i32_c>,   convert<F32, I32, f2i32_cd>,  // 1-4
    convert<F32, I24, f2i24>,   convert<F32, I24, f2i24_d>,   convert<F32, I24, f2i24_c>,   convert<F32, I24, f2i24_cd>,  // 5-8
    convert<F32, I16, f2i16>,   convert<F32, I16, f2i16_d>,   convert<F32, I16, f2i16_c>,   convert<F32, I16, f2i16_cd>,  // 9-12
    convert<F32, I8, f2i8>,     convert<F32, I8, f2i8_d>,     convert<F32, I8, f2i8_c>,     convert<F32, I8, f2i8_cd>,    // 13-16
    convert<F32, U8, f2u8>,     convert<F32, U8, f2u8_d>,     convert<F32, U8, f2u8_c>,     convert<F32, U8, f2u8_cd>,    // 17-20
    convert<I32, F32, i32f>,                                                                         // 21
    convert<I32, I24, i32i24>,  convert<I32, I24, i32i24>,                                           // 22, 23
    convert<I32, I16, i32i16>,  convert<I32, I16, i32i16_d>,                                         // 24, 25
    convert<I32, I8, i32i8>,    convert<I32, I8, i32i8_d>,                                           // 26, 27
    convert<I32, U8, i32u8>,    convert<I32, U8, i32u8>,                                             // 28, 29
    convert<I24, F32, i24f>,    convert<I24, I32, i24i32>,                                           // 30, 31
    convert<I24, I16, i24i16>,  convert<I24, I16, i24i16_d>,                                         // 32, 33
    convert<I24, I8, i24i8>,    convert<I24, I8, i24i8_d>,                                           // 34, 35
    convert<I24, U8, i24u8>,    convert<I24, U8, i24u8>,                                             // 36, 37
    convert<I16, F32, i16f>,    convert<I16, I32, i16i32>,    convert<I16, I24, i16i24>,             // 38-40
    convert<I16, I8, i16i8>,    convert<I16, I8, i16i8>,                                             // 41, 42
    convert<I16, U8, i16u8>,    convert<I16, U8, i16u8>,                                             // 43, 44
    convert<I8, F32, i8f>,      convert<I8, I32, i8i32>,      convert<I8, I24, i8i24>,               // 45-47
    convert<I8, I16, i8i16>,    convert<I8, U8, i8u8>,                                               // 48, 49
    convert<U8, F32, u8f>,      convert<U8, I32, u8i32>,      convert<U8, I24, u8i24>,               // 50-52
    convert<U8, I16, u8i16>,    convert<U8, I8, u8i8>,                                               // 53, 54
    copyBytes<1>,               copyBytes<2>,                 copyBytes<3>,  copyBytes<4>,           // 55-58
};

TaConverter taSelectConverter(int32_t from, int32_t to, int32_t clip, int32_t dither) {
    // Any format outside 0..5 gives NULL.
    if (from < 0 || from > 5 || to < 0 || to > 5) return NULL;
    const int d = dither != 0 ? 1 : 0;
    // k picks among the four variants for float sources: 0 plain, 1 dithered, 2 clipped, 3 clipped
    // and dithered.
    const int k = (clip != 0 ? 2 : 0) + d;
    static const int8_t fixed[6][6] = {
        {-1, -1, -1, -1, -1, -1},  // float32: computed below
        {21, 58, 22, 24, 26, 28},  // int32 (dithered variants at +1 for int24..uint8)
        {30, 31, 57, 32, 34, 36},  // int24 (dithered variants at +1 for int16..uint8)
        {38, 39, 40, 56, 41, 43},  // int16 (dithered variants at +1 for int8, uint8)
        {45, 46, 47, 48, 55, 49},  // int8
        {50, 51, 52, 53, 54, 55},  // uint8
    };
    int index;
    if (from == 0) {
        static const int8_t base[6] = {0, 1, 5, 9, 13, 17};
        // Example: float32 to int16 with clip and dither is 9 + 3 = 12. float32 to float32 clips
        // through entry 0 or copies 4-byte samples through entry 58.
        index = to == 0 ? (clip != 0 ? 0 : 58) : base[to] + k;
    } else {
        index = fixed[from][to];
        // Only targets that come after the source, and only from int32, int24 or int16, move to
        // the next entry when dither is asked; clip is ignored for integer sources. Example: int32
        // to int16 with dither is 24 + 1 = 25, while int16 to int32 ignores dither.
        if (to > from && from < 4) index += d;  // narrowing conversions have a dithering variant
    }
    return taConverters[index];
}
