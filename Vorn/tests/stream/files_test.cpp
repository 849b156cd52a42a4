/*
 * Tests the stream module's directory and file helpers, each test in a fresh TempDir that is
 * removed with its contents. Directory listing goes through dirOpen, then dirRead until it returns
 * null, then dirClose. The other tests cover creating and deleting, file kinds and modification
 * times. A failing call is caught with catchVorn, and the test checks four things: the exception
 * type, a message of the form "system error text: path", the raising function, and the source name
 * "src/Stream". Helpers make one-byte files and return a directory's names in sorted order.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Vorn/src/Stream.h"
#include "Vorn/tests/ds/TestHooks.h"
#include "Vorn/tests/stream/TempDir.h"

namespace {
// If the open fails, ASSERT_NE returns from this helper only. The test carries on without the
// file, and its own checks then fail.
void touch(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
}

// Each name is copied into a string as soon as it is read, so nothing depends on how long
// dirRead's pointer stays valid. The extra dirRead after the loop checks that the end stays
// reported. Sorting makes the comparison independent of the order the directory hands out entries.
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

// Only "." and ".." are dropped. Names that merely begin with dots, such as ".hidden" and
// "..twodots", are listed like any other.
TEST(Dirs, ListingSkipsDotEntries) {
    TempDir dir;
    EXPECT_TRUE(listing(dir.path).empty());
    touch(dir / "b.txt");
    touch(dir / ".hidden");
    touch(dir / "..twodots");
    ASSERT_TRUE(dirCreate((dir / "sub").c_str()));
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"..twodots", ".hidden", "b.txt", "sub"}));
}

TEST(Dirs, OpenFailures) {
    TempDir dir;
    touch(dir / "file");
    struct Case {
        std::string path;
        uint32_t type;
        std::string text;
    };
    // The kind of failure picks the type. A missing path is EX_FILE_NOT_FOUND. A regular file
    // opened as a directory is the general EX_IO.
    for (const Case &c : {Case{dir / "missing", EX_FILE_NOT_FOUND, "No such file or directory"},
                          Case{dir / "file", EX_IO, "Not a directory"}}) {
        Caught r = catchVorn([&] { dirOpen(c.path.c_str()); });
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.message, c.text + ": " + c.path);
        EXPECT_EQ(r.function, "dirOpen");
        EXPECT_EQ(r.file, "src/Stream");
    }
}

// A missing file to delete, or a path that already exists when creating, gives false. Only real
// failures raise.
TEST(Files, DeleteExistsAndCreate) {
    TempDir dir;
    std::string file = dir / "f", sub = dir / "sub";
    EXPECT_FALSE(fileExists(file.c_str()));
    EXPECT_FALSE(fileDelete(file.c_str()));
    touch(file);
    EXPECT_TRUE(fileExists(file.c_str()));
    EXPECT_TRUE(fileDelete(file.c_str()));
    EXPECT_FALSE(fileExists(file.c_str()));

    EXPECT_TRUE(dirCreate(sub.c_str()));
    EXPECT_TRUE(fileExists(sub.c_str()));
    struct stat st;
    ASSERT_EQ(stat(sub.c_str(), &st), 0);
    // The mask 0777 drops the file-type bits, so only the permission bits are compared, and they
    // must be owner-only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(dirCreate(sub.c_str()));
    touch(file);
    EXPECT_FALSE(dirCreate(file.c_str()));  // the path exists, as a file

    // The parent "no" does not exist, so the creation raises instead of returning false.
    std::string deep = dir / "no/such";
    Caught r = catchVorn([&] { dirCreate(deep.c_str()); });
    EXPECT_EQ(r.type, EX_IO);
    EXPECT_EQ(r.message, "No such file or directory: " + deep);
    EXPECT_EQ(r.function, "dirCreate");

    // With a file inside, the directory cannot be removed, and fileDelete raises EX_IO.
    touch(sub + "/inside");
    r = catchVorn([&] { fileDelete(sub.c_str()); });  // not empty
    EXPECT_EQ(r.type, EX_IO);
    EXPECT_EQ(r.function, "fileDelete");
    EXPECT_TRUE(fileDelete((sub + "/inside").c_str()));
    EXPECT_TRUE(fileDelete(sub.c_str()));  // an empty directory goes
}

TEST(Files, Kinds) {
    TempDir dir;
    std::string file = dir / "file", fifo = dir / "fifo", link = dir / "link", sock = dir / "sock";
    touch(file);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    // The socket case is optional. The bound path must fit sun_path, whose size snprintf respects,
    // and some systems refuse the socket or the bind. Only a successful bind enables the check.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    bool haveSocket = s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;

    EXPECT_EQ(fileGetKind(file.c_str()), FILE_KIND_FILE);
    EXPECT_EQ(fileGetKind(dir.path.c_str()), FILE_KIND_DIR);
    EXPECT_EQ(fileGetKind(fifo.c_str()), FILE_KIND_FIFO);
    EXPECT_EQ(fileGetKind(link.c_str()), FILE_KIND_FILE);  // followed
    EXPECT_EQ(fileGetKind("/dev/null"), FILE_KIND_CHRDEV);
    if (haveSocket) {
        EXPECT_EQ(fileGetKind(sock.c_str()), FILE_KIND_SOCKET);
    }
    if (s >= 0) close(s);

    std::string missing = dir / "missing";
    Caught r = catchVorn([&] { fileGetKind(missing.c_str()); });
    EXPECT_EQ(r.type, EX_FILE_NOT_FOUND);
    EXPECT_EQ(r.message, "No such file or directory: " + missing);

    // The names are given in the numeric order of the kinds, 0 to 7.
    const char *names[] = {"UNKNOWN", "SOCKET", "SYMLINK", "FILE", "BLKDEV", "DIR", "CHRDEV", "FIFO"};
    for (uint32_t k = 0; k < 8; k++) EXPECT_STREQ(fileKindName(k), names[k]);
    // Both 8, the first value past the list, and the largest uint32_t get the same fallback text.
    EXPECT_STREQ(fileKindName(8), "Invalid FileKind");
    EXPECT_STREQ(fileKindName(UINT32_MAX), "Invalid FileKind");
}

TEST(Files, Modified) {
    TempDir dir;
    std::string file = dir / "f";
    touch(file);
    // The access time, 1000, differs from the modification time. A result taken from the wrong
    // field would therefore fail.
    struct utimbuf times{1000, 1234567890};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    EXPECT_EQ(fileGetModified(file.c_str()), 1234567890);
    times.modtime = 4102444800;  // 2100-01-01: past 32-bit seconds
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    EXPECT_EQ(fileGetModified(file.c_str()), 4102444800);

    std::string missing = dir / "missing";
    Caught r = catchVorn([&] { fileGetModified(missing.c_str()); });
    EXPECT_EQ(r.type, EX_FILE_NOT_FOUND);
    EXPECT_EQ(r.message, "No such file or directory: " + missing);
    EXPECT_EQ(r.function, "fileGetModified");
}
