// The framework's files and directories on Windows: UTF-8 paths reach names beyond the
// system's code page through the wide-character calls (listing, the streams and fileOpen,
// kinds and times, creating and deleting, PNG files), and the failures read as on Linux.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Vorn/src/Stream.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/tests/VornTestKit.h"

namespace fs = std::filesystem;

namespace {

// Reinterprets UTF-8 text as plain chars, the form the framework's path calls take.
std::string utf8(const char8_t *text) { return reinterpret_cast<const char *>(text); }

// A fresh directory, itself named beyond the code page, under the working directory.
struct WideDir {
    fs::path path;
    std::string name;  // its path in UTF-8, with '/' separators as the game writes them
    // mkdtemp makes a uniquely named directory in the working directory, and the non-ASCII
    // subdirectory goes inside it. If mkdtemp fails, path and name stay empty, which the tests
    // check.
    WideDir() {
        char tmpl[] = "vornfilesXXXXXX";
        if (!mkdtemp(tmpl)) return;
        path = fs::absolute(tmpl) / fs::path(u8"\u0414\u043e\u043c");
        fs::create_directories(path);
        std::u8string s = path.generic_u8string();
        name.assign(s.begin(), s.end());
    }
    // Removes the mkdtemp parent, so both levels go; errors are ignored, and nothing is removed
    // when the directory was never made.
    ~WideDir() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path.parent_path(), ignored);
    }
    std::string operator/(const char8_t *entry) const { return name + "/" + utf8(entry); }
};

// Entry names with non-ASCII characters, used for a file, a directory and a save.
const char8_t JAPANESE[] = u8"\u65e5\u672c.txt", RUSSIAN[] = u8"\u0418\u0433\u0440\u0430",
               ACCENTED[] = u8"Jos\u00e9.sav";

// Reads until dirRead returns null and checks that one more read is still null. The names are then
// sorted so comparisons do not depend on the directory's order.
std::vector<std::string> listing(const std::string &path) {
    std::vector<std::string> names;
    Dir d = dirOpen(path.c_str());
    while (const char *name = dirRead(d)) names.push_back(name);
    EXPECT_EQ(dirRead(d), nullptr);
    dirClose(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Win32Files, NamesBeyondTheCodePageAreListedOpenedAndChanged) {
    ASSERT_EQ(exceptionInit(), 1);
    WideDir dir;
    ASSERT_FALSE(dir.name.empty());
    // A fresh directory lists nothing, so dirRead gives no "." or ".." entries.
    EXPECT_TRUE(listing(dir.name).empty());

    const std::string text = dir / JAPANESE, sub = dir / RUSSIAN, save = dir / ACCENTED;
    // The stream is closed before the input stream opens the same file.
    OutputStream out = fileOutputStream(text.c_str());
    out.write(&out, 3, "abc");
    out.close(&out);
    InputStream in = fileInputStream(text.c_str());
    // remaining starts at the file's size, the three bytes written.
    EXPECT_EQ(in.remaining, 3u);
    // Zero-filled, so the three bytes read end in a terminator.
    char read[4] = {};
    inputStreamReadFullyL(&in, __func__, "tests", __LINE__, 3, read);
    in.close(&in);
    EXPECT_STREQ(read, "abc");
    FILE *f = fileOpen(save.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("saved", f);
    std::fclose(f);
    EXPECT_TRUE(dirCreate(sub.c_str()));
    // Creating an existing directory returns false rather than raising.
    EXPECT_FALSE(dirCreate(sub.c_str()));

    // The names on the disk are the characters themselves, and the listing gives them back.
    for (const char8_t *name : {JAPANESE, RUSSIAN, ACCENTED}) EXPECT_TRUE(fs::exists(dir.path / fs::path(name)));
    std::vector<std::string> all = {utf8(JAPANESE), utf8(RUSSIAN), utf8(ACCENTED)};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(listing(dir.name), all);
    // A trailing separator lists the same directory.
    EXPECT_EQ(listing(dir.name + "/"), all);

    EXPECT_TRUE(fileExists(text.c_str()));
    EXPECT_EQ(fileGetKind(text.c_str()), FILE_KIND_FILE);
    EXPECT_EQ(fileGetKind(sub.c_str()), FILE_KIND_DIR);
    EXPECT_EQ(fileGetKind((sub + "/").c_str()), FILE_KIND_DIR);  // as stat() takes it
    int64_t modified = fileGetModified(save.c_str()), now = int64_t(std::time(nullptr));
    // Allows ten minutes between the file's time and the clock.
    EXPECT_LE(std::llabs(modified - now), 600) << modified << " against " << now;

    EXPECT_TRUE(fileDelete(text.c_str()));
    // A second delete of the same file returns false.
    EXPECT_FALSE(fileDelete(text.c_str()));
    EXPECT_FALSE(fileExists(text.c_str()));
    // fileDelete also removes an empty directory, leaving only the save.
    EXPECT_TRUE(fileDelete(sub.c_str()));  // an empty directory goes
    EXPECT_EQ(listing(dir.name), std::vector<std::string>{utf8(ACCENTED)});
}

// Each case runs under catchVorn and must raise the given type, with the message as a system error
// text followed by the path, and with the function name reported.
TEST(Win32Files, FailuresReadAsOnLinux) {
    ASSERT_EQ(exceptionInit(), 1);
    WideDir dir;
    // The RUSSIAN directory is never made here, so a directory under deep has no parent.
    const std::string file = dir / ACCENTED, missing = dir / JAPANESE, deep = dir / RUSSIAN + "/no";
    FILE *f = fileOpen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The byte 0xFF appears in no UTF-8 sequence.
    const std::string notUtf8 = dir.name + "/bad\xff";
    struct Case {
        const char *what;
        std::function<void()> call;
        uint32_t type;
        std::string message;
        const char *function;
    } cases[] = {
        {"a missing directory", [&] { dirOpen(missing.c_str()); }, EX_FILE_NOT_FOUND,
         "No such file or directory: " + missing, "dirOpen"},
        {"a file listed", [&] { dirOpen(file.c_str()); }, EX_IO, "Not a directory: " + file, "dirOpen"},
        {"a missing file's kind", [&] { fileGetKind(missing.c_str()); }, EX_FILE_NOT_FOUND,
         "No such file or directory: " + missing, "fileGetKind"},
        {"a missing file read", [&] { fileInputStream(missing.c_str()); }, EX_FILE_NOT_FOUND,
         "No such file or directory: " + missing, "fileInputStream"},
        {"a directory in a missing one", [&] { dirCreate((deep + "/er").c_str()); }, EX_IO,
         "No such file or directory: " + deep + "/er", "dirCreate"},
        {"bytes that are no UTF-8", [&] { fileOutputStream(notUtf8.c_str()); }, EX_IO,
         "Invalid argument: " + notUtf8, "fileOutputStream"},
    };
    for (const Case &c : cases) {
        Caught r = catchVorn(c.call);
        EXPECT_EQ(r.type, c.type) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.function, c.function) << c.what;
    }
    // errno is cleared so the EINVAL seen comes from this call; fileOpen returns null here rather
    // than raising.
    errno = 0;
    EXPECT_EQ(fileOpen(notUtf8.c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(fileExists(notUtf8.c_str()));
}

TEST(Win32Files, APngFileNamedBeyondTheCodePageLoads) {
    ASSERT_EQ(exceptionInit(), 1);
    WideDir dir;
    // Two RGBA pixels at 8 bits per channel, for a 2 by 1 image.
    const unsigned char pixels[] = {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x80};
    unsigned char *png = nullptr;
    size_t size = 0;
    // LodePNG returns 0 on success and leaves the encoded file in memory for this test to write.
    ASSERT_EQ(lodepng_encode_memory(&png, &size, pixels, 2, 1, LCT_RGBA, 8), 0u);
    const std::string path = dir / u8"\u753b\u50cf.png", missing = dir / u8"\u7121\u3057.png";
    FILE *f = fileOpen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(png, 1, size, f), size);
    std::fclose(f);
    // The encoded bytes are released with free once they are written.
    std::free(png);
    LodePNGImage *image = pngNewLFile(__func__, "tests", __LINE__, path.c_str());
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 1u);
    // The image is released through its dispose member.
    dispose(&image->d);
    // A file that is not there fails as LodePNG's own reader does.
    Caught c = catchVorn([&] { pngNewLFile(__func__, "tests", __LINE__, missing.c_str()); });
    EXPECT_EQ(c.type, uint32_t(EX_IO));
    EXPECT_EQ(c.message, "Failed to load " + missing);
    // The cause carries LodePNG's own error text behind a fixed prefix.
    EXPECT_EQ(c.cause, std::string("PNG read error: ") + lodepng_error_text(78));
}
