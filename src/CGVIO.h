#pragma once
// Binary helpers shared by every file and section the game writes: little-endian
// integers, four-letter tags, length-prefixed strings, saved references and booleans.
#include <cstdint>
#include <cstring>

#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "src/CGVRandom.h"

// Longest string a file may announce; a larger length is corrupt data.
constexpr uint32_t CGV_IO_MAX_STRING = 64u << 20;

uint32_t cgvIOReadU(InputStream *stream);
uint16_t cgvIOReadU16(InputStream *stream);
uint8_t cgvIOReadU8(InputStream *stream);
int32_t cgvIOReadI(InputStream *stream);
// 64 bits as two words, the low one first.
uint64_t cgvIOReadU64(InputStream *stream);
CGVRandom cgvIOReadRandom(InputStream *stream);

void cgvIOWriteU(OutputStream *stream, uint32_t value);
void cgvIOWriteU16(OutputStream *stream, uint16_t value);
void cgvIOWriteU8(OutputStream *stream, uint8_t value);
void cgvIOWriteI(OutputStream *stream, int32_t value);
void cgvIOWriteU64(OutputStream *stream, uint64_t value);
// A 48-bit generator as its state, multiplier and addend (three 64-bit words).
void cgvIOWriteRandom(OutputStream *stream, const CGVRandom &random);

void cgvIOExpectU(InputStream *stream, const char *what, uint32_t expected);
void cgvIOReadStrN(InputStream *stream, uint32_t length, char *buffer);
char *cgvIOReadStr(InputStream *stream);
void cgvIOWriteStr(OutputStream *stream, const char *string);

void *cgvIOStructureGet(const AList *list, uint64_t index);
void *cgvIOIndustryGet(const AList *list, uint64_t index);
void *cgvIOTrainGet(const AList *list, uint64_t index);

void cgvIONormalizeBool(uint8_t *value);

// A four-letter tag as the word whose bytes spell it in file order.
constexpr uint32_t cgvTag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

// Little-endian fields of a fixed-layout record in memory (the game runs little-endian).
inline void cgvIOPut16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void cgvIOPut32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void cgvIOPut64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }
inline uint16_t cgvIOGet16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t cgvIOGet32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t cgvIOGet64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
