/*
 * Checks that strAllocPrint returns exactly the formatted text, from empty to 70000 characters,
 * and that strAllocPrintSzA measures the formatted size; the fixture brackets each test with
 * strAllocPrintInit and strAllocPrintClose.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Vorn/src/Memory.h"
#include "src/StrAllocPrint.h"

static const char VORN_SRC[] = "test/strallocprint";

namespace {
// Packs the arguments into a va_list, which strAllocPrintSzA takes.
size_t measured(const char *format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = strAllocPrintSzA(format, args);
    va_end(args);
    return n;
}
}  // namespace

class StrAllocPrint : public ::testing::Test {
protected:
    void SetUp() override { strAllocPrintInit(); }
    void TearDown() override { strAllocPrintClose(); }
};

TEST_F(StrAllocPrint, SizesAndTexts) {
    const std::string big(70000, 'q');
    struct {
        std::string expected;
        char *got;
    } cases[] = {
        {"", strAllocPrint("%s", "")},
        {std::string(1000, '-'), strAllocPrint("%s", std::string(1000, '-').c_str())},
        {big, strAllocPrint("%s", big.c_str())},
        {"train 7 of 12", strAllocPrint("train %d of %u", 7, 12u)},
    };
    for (auto &c : cases) {
        EXPECT_EQ(std::strlen(c.got), c.expected.size());
        EXPECT_EQ(std::string(c.got), c.expected);
        // Each result is allocated and released here.
        OFREE(c.got);
    }
    // Sizes count the terminating byte: "" gives 1, and "%05d" with 3 prints "00003", five
    // characters plus one.
    EXPECT_EQ(measured(""), 1u);
    EXPECT_EQ(measured("%05d", 3), 6u);
}
