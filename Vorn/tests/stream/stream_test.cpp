/*
 * Tests the InputStream and OutputStream value types. Each holds read or write and close
 * callbacks, its source, and a remaining or written count that every call keeps up to date. File
 * streams are opened by path and raise with the system error text and the path. Memory streams
 * read from a given block, grow an OutputBuffer through the allocation hooks, or fill a fixed
 * buffer that refuses overflow. inputStreamReadFullyL takes the caller's function, file and line,
 * so a shortfall is reported at the caller rather than inside the stream code.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/Stream.h"
#include "Vorn/tests/ds/TestHooks.h"
#include "Vorn/tests/stream/TempDir.h"

TEST(FileStreams, EmptyFile) {
    TempDir dir;
    std::string path = dir / "empty";
    writeFile(path, "");
    InputStream s = fileInputStream(path.c_str());
    EXPECT_EQ(s.remaining, 0u);
    char byte;
    // A plain read at the end returns 0 without raising. Only the read-fully call treats a short
    // result as an error, and it reports the location it was given ("caller", "test/stream", 42).
    EXPECT_EQ(s.read(&s, 1, &byte), 0u);
    Caught r = catchVorn([&] { inputStreamReadFullyL(&s, "caller", "test/stream", 42, 1, &byte); });
    EXPECT_EQ(r.type, EX_END_OF_BUFFER);
    EXPECT_EQ(r.message, "Unexpected end of stream");
    EXPECT_EQ(r.function, "caller");
    EXPECT_EQ(r.file, "test/stream");
    EXPECT_EQ(r.line, 42);
    s.close(&s);
}

TEST(FileStreams, WriteThenRead) {
    TempDir dir;
    std::string path = dir / "data.bin";
    std::string content;
    // Bytes are i*7 cut to char. Seven is odd, so the values run through all 256 before repeating;
    // for example, i = 37 gives 259, stored as 3.
    for (int i = 0; i < 10000; i++) content += char(i * 7);
    OutputStream out = fileOutputStream(path.c_str());
    // The write is split into 3 bytes and the rest, so `written` must add up across calls.
    EXPECT_EQ(out.write(&out, 3, content.data()), 3u);
    out.write(&out, content.size() - 3, content.data() + 3);
    EXPECT_EQ(out.written, content.size());
    out.close(&out);

    InputStream in = fileInputStream(path.c_str());
    EXPECT_EQ(in.remaining, content.size());
    std::string back(content.size(), 0);
    inputStreamReadFullyL(&in, __func__, "test/stream", __LINE__, 100, back.data());
    EXPECT_EQ(in.remaining, content.size() - 100);
    // A request for 1 MiB at offset 100 of a 10000-byte string stays in bounds only because read
    // stops at `remaining`. It returns 9900.
    size_t n = in.read(&in, 1 << 20, back.data() + 100);
    EXPECT_EQ(n, content.size() - 100);
    EXPECT_EQ(in.remaining, 0u);
    EXPECT_EQ(back, content);
    EXPECT_EQ(in.read(&in, 10, back.data()), 0u);
    in.close(&in);
}

TEST(FileStreams, OpenFailures) {
    TempDir dir;
    std::string missing = dir / "missing.bin";
    std::string inMissingDir = dir / "no/such/file";
    struct Case {
        const char *name;
        bool output;
        std::string path;
        uint32_t type;
        std::string text;
    };
    // Input and output share the message layout, and the raising function differs by direction. An
    // output file in a missing directory counts as not found.
    const Case cases[] = {
        {"missing file", false, missing, EX_FILE_NOT_FOUND, "No such file or directory"},
        {"directory as input", false, dir.path, EX_IO, "Is a directory"},
        {"output in missing directory", true, inMissingDir, EX_FILE_NOT_FOUND, "No such file or directory"},
        {"directory as output", true, dir.path, EX_IO, "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Caught r = catchVorn([&] {
            if (c.output) fileOutputStream(c.path.c_str());
            else fileInputStream(c.path.c_str());
        });
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.message, c.text + ": " + c.path);
        EXPECT_EQ(r.function, c.output ? "fileOutputStream" : "fileInputStream");
        EXPECT_EQ(r.file, "src/Stream");
    }
}

TEST(FileStreams, UnreadableFileWithoutPermission) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
    TempDir dir;
    std::string path = dir / "secret";
    writeFile(path, "x");
    // Mode 0 denies reading to anyone but root. The failure maps to the general EX_IO, not to
    // not-found.
    chmod(path.c_str(), 0);
    Caught r = catchVorn([&] { fileInputStream(path.c_str()); });
    EXPECT_EQ(r.type, EX_IO);
    EXPECT_EQ(r.message, "Permission denied: " + path);
}

// A stream whose file reports an error raises with the error text and stays open. The
// error comes from a stream opened for writing only, put in place of the file.
TEST(FileStreams, ReadError) {
    TempDir dir;
    std::string path = dir / "f";
    writeFile(path, "abc");
    InputStream s = fileInputStream(path.c_str());
    FILE *writeOnly = std::fopen((dir / "w").c_str(), "wb");
    ASSERT_NE(writeOnly, nullptr);
    // The stream's own FILE is kept so it can be put back after the failing read. Close then
    // releases the stream's file, and the write-only FILE is closed separately.
    void *file = s.source;
    s.source = writeOnly;
    char buf[4];
    Caught r = catchVorn([&] { s.read(&s, 3, buf); });
    EXPECT_EQ(r.type, EX_IO);
    EXPECT_EQ(r.message, "Bad file number");
    EXPECT_EQ(r.function, "fileInputStreamRead");
    EXPECT_EQ(s.source, writeOnly);
    s.source = file;
    s.close(&s);
    std::fclose(writeOnly);
}

TEST(FileStreams, WriteAndCloseErrors) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // /dev/full opens for writing, but every write to it fails with "No space left on device". The
    // 1 MiB write is expected to raise inside write itself.
    OutputStream out = fileOutputStream("/dev/full");
    std::vector<char> big(1 << 20, 'x');
    Caught r = catchVorn([&] { out.write(&out, big.size(), big.data()); });
    EXPECT_EQ(r.type, EX_IO);
    EXPECT_EQ(r.message, "No space left on device");
    EXPECT_LT(out.written, big.size());
    out.close(&out);  // nothing left in the buffer to flush

    // Five bytes are expected to stay buffered, so the device error comes out in
    // fileOutputStreamClose instead.
    out = fileOutputStream("/dev/full");
    out.write(&out, 5, "hello");  // buffered
    r = catchVorn([&] { out.close(&out); });
    EXPECT_EQ(r.type, EX_IO);
    EXPECT_EQ(r.message, "No space left on device");
    EXPECT_EQ(r.function, "fileOutputStreamClose");
    out.close(&out);  // the file went with the failed close
}

// Sizes are not cut to 32 bits: a sparse file of 5 GiB keeps its size.
TEST(FileStreams, FilesOf4GiBAndMore) {
    TempDir dir;
    std::string path = dir / "sparse";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 5 << 30 is 5368709120. Cut to 32 bits, it would read as 1073741824, so a truncated
    // `remaining` cannot pass. ftruncate extends the file without writing data.
    const uint64_t size = 5ull << 30;
    bool made = ftruncate(fd, off_t(size)) == 0;
    close(fd);
    if (!made) GTEST_SKIP() << "the file system refuses a 5 GiB sparse file";
    InputStream s = fileInputStream(path.c_str());
    EXPECT_EQ(uint64_t(s.remaining), size);
    char buf[16];
    EXPECT_EQ(s.read(&s, sizeof buf, buf), sizeof buf);
    EXPECT_EQ(uint64_t(s.remaining), size - sizeof buf);
    s.close(&s);
}

TEST(MemoryStreams, InputReadsWhatIsLeft) {
    const char text[] = "0123456789";
    InputStream s = memoryInputStream(10, text);
    char buf[8];
    EXPECT_EQ(s.read(&s, 4, buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(s.remaining, 6u);
    // Eight bytes are asked for but only 6 remain. The read returns those 6, and the next read
    // returns 0.
    EXPECT_EQ(s.read(&s, 8, buf), 6u);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(s.read(&s, 8, buf), 0u);
    s.close(&s);
}

namespace {
// Delivers at most one byte per call.
size_t trickle(InputStream *s, size_t len, void *buffer) { return memoryInputStreamRead(s, len ? 1 : 0, buffer); }
}  // namespace

TEST(MemoryStreams, ReadFullyGathersShortReads) {
    InputStream s = memoryInputStream(5, "abcde");
    // With a read that gives one byte per call, the four bytes need four calls, so read-fully must
    // loop. Afterwards one byte is left, and asking for 2 raises.
    s.read = trickle;
    char buf[5];
    inputStreamReadFullyL(&s, __func__, "test/stream", __LINE__, 4, buf);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    Caught r = catchVorn([&] { inputStreamReadFullyL(&s, "caller", "test/stream", 7, 2, buf); });
    EXPECT_EQ(r.message, "Unexpected end of stream");
}

TEST(MemoryStreams, GrowingOutput) {
    static const char VORN_SRC[] = "test/stream";
    struct Case {
        const char *name;
        size_t hint;
        std::vector<size_t> writes;
        std::vector<size_t> capacities;  // after each write
    };
    // The growth rule, traced through the cases. The first write allocates the larger of 256, the
    // hint and the write size. 10 then 290 gives a total of 300, which exceeds 256 and doubles
    // capacity to 512. The hint 64 holds exactly 10+54, and one more byte doubles it to 128. When
    // doubling 256 to 512 still falls short of 2010, the exact need of 2010 is allocated.
    const Case cases[] = {
        {"first write of 10, then up to 300", 0, {10, 290}, {256, 512}},
        {"first write of 1000", 0, {1000}, {1000}},
        {"hint", 64, {10, 54, 1}, {64, 64, 128}},
        {"doubling is not enough", 0, {10, 2000}, {256, 2010}},
        {"empty write allocates", 0, {0}, {256}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingHooks hooks;
        // The capacity starts at the hint with no block; the first write allocates it.
        OutputBuffer buffer{c.hint, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        std::string expected;
        for (size_t i = 0; i < c.writes.size(); i++) {
            std::string chunk(c.writes[i], char('a' + i));
            EXPECT_EQ(out.write(&out, chunk.size(), chunk.data()), chunk.size());
            expected += chunk;
            EXPECT_EQ(buffer.capacity, c.capacities[i]);
        }
        EXPECT_EQ(out.written, expected.size());
        EXPECT_EQ(std::string(static_cast<char *>(buffer.data), out.written), expected);
        // Close leaves buffer.data to the caller. Only the explicit OFREE brings the live count
        // back to zero.
        out.close(&out);
        OFREE(buffer.data);
        EXPECT_EQ(hooks.live, 0);
    }
}

namespace {
size_t askedFor;
// A realloc hook that records the requested size and fails, so the growth path can be seen without
// allocating.
void *refuse(const char *, const char *, int32_t, void *, size_t size) {
    askedFor = size;
    return nullptr;
}
}  // namespace

// Counts near the top of size_t: no wrap past the checks, and a failed growth keeps the
// buffer as it was.
TEST(MemoryStreams, SizeArithmeticDoesNotWrap) {
    char block[16];
    // The 16-byte block is never written. Its claimed capacity already makes a one-byte write need
    // growth, and the growth is refused.
    OutputBuffer buffer{SIZE_MAX / 2 + 10, block};
    OutputStream out = memoryOutputStream(&buffer);
    out.written = buffer.capacity;
    OReallocFn saved = orealloc;
    // The hook is swapped out only around the one write and restored at once, so later calls
    // allocate normally.
    orealloc = refuse;
    Caught r = catchVorn([&] { out.write(&out, 1, "x"); });
    orealloc = saved;
    EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(askedFor, SIZE_MAX);  // 2 x capacity does not fit: as much as there is
    EXPECT_EQ(buffer.capacity, SIZE_MAX / 2 + 10);
    EXPECT_EQ(buffer.data, block);

    // SIZE_MAX - 1 + 5 would wrap to 3, which looks as if it fits. The write must raise and leave
    // `written` unchanged instead.
    out.written = SIZE_MAX - 1;
    r = catchVorn([&] { out.write(&out, 5, "abcde"); });
    EXPECT_EQ(r.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(out.written, SIZE_MAX - 1);
}

TEST(MemoryStreams, FixedOutput) {
    char block[8];
    OutputBuffer buffer{8, block};
    OutputStream out = fixedMemoryOutputStream(&buffer);
    out.write(&out, 5, "hello");
    Caught r = catchVorn([&] { out.write(&out, 4, "abcd"); });
    EXPECT_EQ(r.type, EX_END_OF_BUFFER);
    EXPECT_EQ(r.message, "Insufficient buffer space (5+4 > 8)");
    EXPECT_EQ(r.function, "fixedMemoryOutputStreamWrite");
    // The refused write copied nothing, so `written` is still 5.
    EXPECT_EQ(out.written, 5u);
    // A length that would wrap written + len round to a small number is refused too.
    r = catchVorn([&] { out.write(&out, SIZE_MAX - 2, "abcd"); });
    EXPECT_EQ(r.type, EX_END_OF_BUFFER);
    // 5 + (SIZE_MAX - 2) wraps to 2, below 8. The message still shows the unwrapped operands.
    EXPECT_EQ(r.message, "Insufficient buffer space (5+" + std::to_string(SIZE_MAX - 2) + " > 8)");
    // Three bytes fill the 8-byte buffer exactly, which is allowed. After that, even a zero-length
    // write succeeds.
    out.write(&out, 3, "abc");
    EXPECT_EQ(std::string(block, 8), "helloabc");
    r = catchVorn([&] { out.write(&out, 1, "z"); });
    EXPECT_EQ(r.message, "Insufficient buffer space (8+1 > 8)");
    out.write(&out, 0, "");
    out.close(&out);
}
