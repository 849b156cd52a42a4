/*
 * Exercises the CGVIO readers and writers through memory streams. Integers and strings are
 * written, their exact bytes checked, and then read back; tags, saved references and boolean
 * normalisation are checked as well. Sink owns a growing output buffer, and bytes() copies what
 * was written so far. Reads then run over the same buffer with memoryInputStream. Every failure
 * case checks the exception's type, message and, where present, the wrapped cause.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "testkit/FailureKit.h"

static const char VORN_SRC[] = "test/cgvio";

namespace {
// Collects what a writer produces.
struct Sink {
    // Starts empty; the stream grows it, and the destructor frees it with OFREE.
    OutputBuffer buffer{0, nullptr};
    // Declared after buffer so that buffer is built first, since members initialise in declaration
    // order and the stream keeps its address.
    OutputStream out = memoryOutputStream(&buffer);
    ~Sink() { OFREE(buffer.data); }
    std::vector<uint8_t> bytes() const {
        auto *p = static_cast<const uint8_t *>(buffer.data);
        // Only out.written bytes are meaningful, whatever the buffer's capacity.
        return std::vector<uint8_t>(p, p + out.written);
    }
};

}  // namespace

TEST(CGVIO, IntegersAreLittleEndian) {
    Sink s;
    cgvIOWriteU(&s.out, 258);
    cgvIOWriteI(&s.out, -2);
    cgvIOWriteU16(&s.out, 0xABCD);
    cgvIOWriteU8(&s.out, 7);
    // Worked values: 258 is 0x0102, so it becomes 2, 1, 0, 0; -2 becomes FE FF FF FF; the 16-bit
    // value takes two bytes and the 8-bit value one, 11 bytes in all.
    EXPECT_EQ(s.bytes(), (std::vector<uint8_t>{2, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xCD, 0xAB, 7}));
    InputStream in = memoryInputStream(s.out.written, s.buffer.data);
    EXPECT_EQ(cgvIOReadU(&in), 258u);
    EXPECT_EQ(cgvIOReadI(&in), -2);
    EXPECT_EQ(cgvIOReadU16(&in), 0xABCD);
    EXPECT_EQ(cgvIOReadU8(&in), 7);
    // All 11 bytes are consumed, so one more byte read fails. The exception also names the
    // function and the module it came from.
    Failure f = failureOf([&] { cgvIOReadU8(&in); });
    EXPECT_EQ(f.message, "Unexpected end of stream");
    EXPECT_EQ(f.type, EX_END_OF_BUFFER);
    EXPECT_STREQ(exceptionCurrent()->function, "cgvIOReadU8");
    EXPECT_STREQ(exceptionCurrent()->file, "src/CGVIO");
}

TEST(CGVIO, Strings) {
    Sink s;
    cgvIOWriteStr(&s.out, "");
    cgvIOWriteStr(&s.out, "Rail\xC3\xA9");
    // A string is a 32-bit length followed by its bytes, with no terminator. The length counts
    // bytes, so "Rail\xC3\xA9" is 6. The empty string is just four zero bytes.
    EXPECT_EQ(s.bytes(), (std::vector<uint8_t>{0, 0, 0, 0, 6, 0, 0, 0, 'R', 'a', 'i', 'l', 0xC3, 0xA9}));
    InputStream in = memoryInputStream(s.out.written, s.buffer.data);
    // Each read returns its own allocation, freed below with OFREE.
    char *a = cgvIOReadStr(&in);
    char *b = cgvIOReadStr(&in);
    EXPECT_STREQ(a, "");
    EXPECT_STREQ(b, "Rail\xC3\xA9");
    OFREE(a);
    OFREE(b);
}

TEST(CGVIO, TruncatedOrCorruptStringsFailWithoutHugeAllocations) {
    struct {
        std::vector<uint8_t> bytes;
        std::string message;
        uint32_t type;
        std::string cause;
    } cases[] = {
        {{5, 0, 0, 0, 'a', 'b', 'c'}, "End of file reading string of length 5", EX_IO, "Unexpected end of stream"},
        {{0xFF, 0xFF, 0xFF, 0x00, 'a'}, "End of file reading string of length 16777215", EX_IO,
         "Unexpected end of stream"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "String too long: 4294967295", EX_BAD_DATA, ""},
        {{1, 0}, "Unexpected end of stream", EX_END_OF_BUFFER, ""},
    };
    for (auto &c : cases) {
        InputStream in = memoryInputStream(c.bytes.size(), c.bytes.data());
        Failure f = failureOf([&] { OFREE(cgvIOReadStr(&in)); });  // the block is freed on failure (ASan)
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.cause, c.cause);
    }
}

TEST(CGVIO, ExpectedTags) {
    Sink s;
    // Written as a 32-bit value, the tag lays its four characters out in order.
    cgvIOWriteU(&s.out, cgvTag("CAM1"));
    EXPECT_EQ(s.bytes(), (std::vector<uint8_t>{'C', 'A', 'M', '1'}));
    InputStream in = memoryInputStream(s.out.written, s.buffer.data);
    // cgvIOExpectU reads a 32-bit value and compares it. On a mismatch it raises EX_BAD_DATA
    // naming the place and both values in hex.
    Failure f = failureOf([&] { cgvIOExpectU(&in, "Camera", cgvTag("CAM0")); });
    EXPECT_EQ(f.message, "Expected 0x304d4143 at Camera, got 0x314d4143");
    EXPECT_EQ(f.type, EX_BAD_DATA);
    // A new stream starts again from the first byte for the matching check.
    InputStream again = memoryInputStream(s.out.written, s.buffer.data);
    cgvIOExpectU(&again, "Camera", cgvTag("CAM1"));
}

TEST(CGVIO, SavedReferences) {
    AList list;
    aListInit(&list, 4);
    int a, b;
    // Index 0 holds null, and the getters return it as is.
    aListAdd(&list, value64P(nullptr));
    aListAdd(&list, value64P(&a));
    aListAdd(&list, value64P(&b));
    EXPECT_EQ(cgvIOTrainGet(&list, 2), &b);
    EXPECT_EQ(cgvIOStructureGet(&list, 0), nullptr);
    struct {
        void *(*get)(const AList *, uint64_t);
        std::string message;
    } cases[] = {{cgvIOTrainGet, "Train ID out of bounds: 3/3"},
                 {cgvIOStructureGet, "Structure ID out of bounds: 3/3"},
                 {cgvIOIndustryGet, "Industry ID out of bounds: 3/3"}};
    for (auto &c : cases) {
        Failure f = failureOf([&] { c.get(&list, 3); });
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.type, EX_BAD_DATA);
    }
    aListUninit(&list);
}

TEST(CGVIO, Booleans) {
    // Any nonzero byte becomes 1, and 0 stays 0.
    for (auto [in, out] : {std::pair<uint8_t, uint8_t>{0x80, 1}, {0, 0}, {1, 1}, {0xFF, 1}}) {
        uint8_t v = in;
        cgvIONormalizeBool(&v);
        EXPECT_EQ(v, out);
    }
}
