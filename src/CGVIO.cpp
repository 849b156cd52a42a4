/*
 * Reads and writes the binary pieces that the game's files and messages share. These are
 * little-endian integers, 64-bit values as two words, the random generator's three words,
 * four-letter tags and length-prefixed strings. Indexed lookups into saved lists are also checked
 * here. Reads go through readValue, which copies straight out of a memory stream when it can and
 * otherwise falls back to a full read that raises on a short stream. Writes hand the value's
 * memory image to the stream's write function, which is the file form on the little-endian targets
 * that the static_assert enforces.
 */
#include "src/CGVIO.h"

#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/CGVIO";

// Every supported platform is little-endian, so a value's memory image is its file form.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file formats are little-endian");

// A value read from memory that holds it (a game sent or kept in memory: most of a load's
// reads) is copied in place; any other stream reads it through its function.
template <class T>
static T readValue(InputStream *stream, const char *func, int32_t line) {
    // inputStreamCopyFromMemory returning false means the stream could not serve the bytes from
    // memory, so the full read fills v or raises.
    T v;
    if (!inputStreamCopyFromMemory(stream, sizeof v, &v)) inputStreamReadFullyL(stream, func, VORN_SRC, line, sizeof v, &v);
    return v;
}

// __LINE__ here makes a failed read name the wrapper's own line in its error.
uint32_t cgvIOReadU(InputStream *stream) { return readValue<uint32_t>(stream, "cgvIOReadU", __LINE__); }
uint16_t cgvIOReadU16(InputStream *stream) { return readValue<uint16_t>(stream, "cgvIOReadU16", __LINE__); }
uint8_t cgvIOReadU8(InputStream *stream) { return readValue<uint8_t>(stream, "cgvIOReadU8", __LINE__); }
int32_t cgvIOReadI(InputStream *stream) { return readValue<int32_t>(stream, "cgvIOReadI", __LINE__); }

// The value's memory image is written as-is; on a little-endian target, 0x11223344 goes out as 44
// 33 22 11.
void cgvIOWriteU(OutputStream *stream, uint32_t value) { stream->write(stream, 4, &value); }
void cgvIOWriteU16(OutputStream *stream, uint16_t value) { stream->write(stream, 2, &value); }
void cgvIOWriteU8(OutputStream *stream, uint8_t value) { stream->write(stream, 1, &value); }
void cgvIOWriteI(OutputStream *stream, int32_t value) { stream->write(stream, 4, &value); }

void cgvIOWriteU64(OutputStream *stream, uint64_t value) {
    // The low word goes first. For example, 0x0000000200000001 is written as the word 1 and then
    // the word 2.
    cgvIOWriteU(stream, uint32_t(value));
    cgvIOWriteU(stream, uint32_t(value >> 32));
}

uint64_t cgvIOReadU64(InputStream *stream) {
    // The low word is read into its own variable first, because the two calls in one `|`
    // expression would run in an unspecified order and could swap the words.
    uint64_t low = cgvIOReadU(stream);
    return low | uint64_t(cgvIOReadU(stream)) << 32;
}

void cgvIOWriteRandom(OutputStream *stream, const CGVRandom &random) {
    // The words are written as state, multiplier, addend, the same order cgvIOReadRandom reads
    // them back.
    cgvIOWriteU64(stream, random.state);
    cgvIOWriteU64(stream, random.multiplier);
    cgvIOWriteU64(stream, random.addend);
}

CGVRandom cgvIOReadRandom(InputStream *stream) {
    CGVRandom random;
    random.state = cgvIOReadU64(stream);
    random.multiplier = cgvIOReadU64(stream);
    random.addend = cgvIOReadU64(stream);
    return random;
}

void cgvIOExpectU(InputStream *stream, const char *what, uint32_t expected) {
    uint32_t got = cgvIOReadU(stream);
    // A mismatch raises EX_BAD_DATA naming the place and both values in hex.
    if (got != expected) THROW(EX_BAD_DATA, "Expected %#x at %s, got %#x", expected, what, got);
}

// buffer must hold length + 1 bytes, since a terminator is always written after the string.
void cgvIOReadStrN(InputStream *stream, uint32_t length, char *buffer) {
    if (inputStreamCopyFromMemory(stream, length, buffer)) {
        buffer[length] = 0;
        return;
    }
    // An end-of-buffer failure is turned into EX_IO naming the string length, so callers see one
    // error kind for a short string.
    TRY
        // A length beyond what the stream still holds cannot be read: fail as the read would.
        if (length > stream->remaining)
            exceptionThrow("cgvIOReadStrN", VORN_SRC, __LINE__, false, EX_END_OF_BUFFER, 0, "Unexpected end of stream");
        inputStreamReadFullyL(stream, "cgvIOReadStrN", VORN_SRC, __LINE__, length, buffer);
        buffer[length] = 0;
    CATCH(EX_END_OF_BUFFER)
        exceptionThrow("cgvIOReadStrN", VORN_SRC, __LINE__, true, EX_IO, 0, "End of file reading string of length %u",
                       length);
    END_TRY
}

// Frees a cgvIOReadStr block under that function's name; registered as the finalizer of a failed
// read.
static void freeBlock(void *block) { ofree("cgvIOReadStr", VORN_SRC, __LINE__, block); }

char *cgvIOReadStr(InputStream *stream) {
    uint32_t length = cgvIOReadU(stream);
    // The length is checked before anything is allocated, so a corrupt length of, say, 0xFFFFFFFF
    // raises EX_BAD_DATA instead of asking for 4 GiB.
    if (length > CGV_IO_MAX_STRING) THROW(EX_BAD_DATA, "String too long: %u", length);
    // One extra byte holds the terminator; the caller owns the returned block.
    auto *block = static_cast<char *>(omalloc("cgvIOReadStr", VORN_SRC, __LINE__, size_t(length) + 1));
    if (!block) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    TRY
        ExceptionFinalizer fin;
        // The block is freed if the read fails with EX_IO, which is what cgvIOReadStrN turns a
        // short stream into.
        TRY_FINALIZER(&fin, EX_IO, block, freeBlock);
        cgvIOReadStrN(stream, length, block);
    END_TRY_NO_CATCH
    return block;
}

// Writes the length word and then the bytes without a terminator; cgvIOReadStr reads this same
// form.
void cgvIOWriteStr(OutputStream *stream, const char *string) {
    size_t len = std::strlen(string);
    if (len > UINT32_MAX) THROW(EX_ILLEGAL, "String too long to save: %zu", len);
    cgvIOWriteU(stream, uint32_t(len));
    stream->write(stream, len, string);
}

// The index is compared as 64 bits before it is used, so a saved value of 2^32 or more is rejected
// rather than cut down. For example, index 5 in a 5-entry list raises "ID out of bounds: 5/5".
static void *listGet(const AList *list, uint64_t index, const char *func, const char *format) {
    if (index >= list->count)
        exceptionThrow(func, VORN_SRC, __LINE__, false, EX_BAD_DATA, 0, format, size_t(index), size_t(list->count));
    return list->data[index].p;
}

void *cgvIOStructureGet(const AList *list, uint64_t index) {
    return listGet(list, index, "cgvIOStructureGet", "Structure ID out of bounds: %zu/%zu");
}

void *cgvIOIndustryGet(const AList *list, uint64_t index) {
    return listGet(list, index, "cgvIOIndustryGet", "Industry ID out of bounds: %zu/%zu");
}

void *cgvIOTrainGet(const AList *list, uint64_t index) {
    return listGet(list, index, "cgvIOTrainGet", "Train ID out of bounds: %zu/%zu");
}

// Any nonzero byte becomes 1, so a loaded 0x7F compares equal to true; 0 stays 0.
void cgvIONormalizeBool(uint8_t *value) {
    if (*value) *value = 1;
}
