/*
 * Tests txtRead and txtReadExt. txtRead reads a whole file into one block from the allocation
 * hooks and puts a NUL after the bytes. txtReadExt appends the file's bytes and a NUL to a PList
 * of single-byte elements. CountingHooks' live count checks that every block is freed, on the
 * failure paths too. One test uses a malloc hook that shortens the file after its size was taken,
 * forcing the read itself to fail.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Vorn/src/format/TextFile.h"
#include "Vorn/tests/ds/TestHooks.h"
#include "Vorn/tests/stream/TempDir.h"

static const char VORN_SRC[] = "test/textfile";

TEST(TextFile, ReadsWholeFileWithTerminator) {
    TempDir dir;
    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"text", "key = value\r\nother = 2\n"},
        {"embedded NUL", std::string("ab\0cd", 5)},
        {"large", std::string(300000, 'q')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingHooks hooks;
        std::string path = dir / c.name;
        writeFile(path, c.bytes);
        char *text = txtRead(path.c_str());
        EXPECT_EQ(std::memcmp(text, c.bytes.data(), c.bytes.size()), 0);
        // The NUL is placed at the file's length. For an empty file, memcmp compares nothing and
        // text[0] is 0.
        EXPECT_EQ(text[c.bytes.size()], 0);
        EXPECT_EQ(std::strlen(text), std::strlen(c.bytes.c_str()));  // a string ends at the first NUL
        OFREE(text);
        EXPECT_EQ(hooks.live, 0);
    }
}

TEST(TextFile, Failures) {
    TempDir dir;
    CountingHooks hooks;
    std::string missing = dir / "missing.txt";
    Caught r = catchVorn([&] { txtRead(missing.c_str()); });
    EXPECT_EQ(r.type, EX_FILE_NOT_FOUND);
    EXPECT_EQ(r.message, "No such file or directory: " + missing);
    // A directory cannot be read as a file.
    r = catchVorn([&] { txtRead(dir.path.c_str()); });
    EXPECT_EQ(r.type, EX_IO);
    EXPECT_EQ(r.message, "Is a directory: " + dir.path);

    // The failed open adds nothing to the list.
    PList list;
    pListInit(&list, 4, 1);
    r = catchVorn([&] { txtReadExt(&list, missing.c_str()); });
    EXPECT_EQ(r.type, EX_FILE_NOT_FOUND);
    EXPECT_EQ(list.count, 0u);
    pListUninit(&list);

    // Element size 2 is refused with EX_ILLEGAL. The file exists, so this is the size check rather
    // than an open failure.
    pListInit(&list, 4, 2);
    std::string path = dir / "f";
    writeFile(path, "abc");
    r = catchVorn([&] { txtReadExt(&list, path.c_str()); });
    EXPECT_EQ(r.type, EX_ILLEGAL);
    EXPECT_EQ(r.message, "Invalid element size 2");
    pListUninit(&list);
    EXPECT_EQ(hooks.live, 0);
}

// The file shrinks between measuring and reading (here: when the block is allocated);
// the read fails and the block is freed. The file is larger than the stream's buffer,
// which may already hold its start.
namespace {
std::string shrinking;
OMallocFn counted;
// Only the allocation requested from txtRead cuts the file to 2 bytes. It then passes the call on
// to the counting hook, so the block is still counted.
void *shrinkOnAlloc(const char *func, const char *file, int32_t line, size_t size) {
    if (std::strcmp(func, "txtRead") == 0) {
        EXPECT_EQ(truncate(shrinking.c_str(), 2), 0);
    }
    return counted(func, file, line, size);
}
}  // namespace

TEST(TextFile, BlockIsFreedWhenTheReadFails) {
    TempDir dir;
    shrinking = dir / "shrinking";
    writeFile(shrinking, std::string(200000, 's'));
    CountingHooks hooks;
    counted = omalloc;
    // The hook is restored right after the call, before any assertion can end the test.
    omalloc = shrinkOnAlloc;
    Caught r = catchVorn([&] { txtRead(shrinking.c_str()); });
    omalloc = counted;
    EXPECT_EQ(r.type, EX_END_OF_BUFFER);
    EXPECT_EQ(r.message, "Unexpected end of stream");
    EXPECT_EQ(r.function, "txtRead");
    EXPECT_EQ(hooks.live, 0);
}

TEST(TextFile, ExtAppendsTextsWithTheirTerminators) {
    TempDir dir;
    writeFile(dir / "one", "first");
    writeFile(dir / "two", "");
    writeFile(dir / "three", "3rd");
    PList list;
    pListInit(&list, 1, 1);
    txtReadExt(&list, (dir / "one").c_str());
    // "first" adds 5 bytes plus its NUL, 6 in all.
    EXPECT_EQ(list.count, 6u);
    txtReadExt(&list, (dir / "two").c_str());
    txtReadExt(&list, (dir / "three").c_str());
    // The empty file still adds its NUL, so 6 + 1 + ("3rd" plus NUL, 4) gives 11.
    EXPECT_EQ(list.count, 11u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(list.data), list.count), std::string("first\0\0003rd\0", 11));
    pListUninit(&list);
}

// A byte list counts in 32 bits: a file that cannot fit is refused before anything is
// allocated or read.
TEST(TextFile, ExtRefusesFilesTheListCannotHold) {
    TempDir dir;
    std::string path = dir / "huge";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 1 << 32 is 4294967296 bytes. Even alone and without its NUL, that is one more than a 32-bit
    // count can hold. Count 3 and capacity 8 stay as they were, which shows the list was neither
    // grown nor written.
    bool made = ftruncate(fd, off_t(1ull << 32)) == 0;
    close(fd);
    if (!made) GTEST_SKIP() << "the file system refuses a 4 GiB sparse file";
    CountingHooks hooks;
    PList list;
    pListInit(&list, 8, 1);
    pListAddV(&list, 3, "abc");
    Caught r = catchVorn([&] { txtReadExt(&list, path.c_str()); });
    EXPECT_EQ(r.type, EX_IO);
    EXPECT_EQ(r.message, "File too large: " + path);
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(list.capacity, 8u);
    pListUninit(&list);
    EXPECT_EQ(hooks.live, 0);
}
