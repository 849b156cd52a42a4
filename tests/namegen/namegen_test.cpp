/*
 * Tests of nameGenLoad: each builds a temporary application directory whose nameGen folder holds
 * one-name tables, runs the load under failureOf, and checks the names the chains generate. It
 * also checks that disposing nameGenOwner nulls the syllables of the chains it holds. AppDir must
 * live for the whole test, because the load reads the tables through relative paths from the
 * working directory.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/res/NameGen.h"
#include "testkit/FailureKit.h"

namespace {

// A fresh application directory with a "nameGen" sub-directory, made the working
// directory while the test runs.
struct AppDir {
    std::string path, previous;
    AppDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cgv-namegen-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX of the pattern in place, so it needs the writable buffer of
        // pattern.
        path = mkdtemp(pattern.data());
        std::filesystem::create_directory(path + "/nameGen");
        previous = std::filesystem::current_path().string();
        std::filesystem::current_path(path);
    }
    ~AppDir() {
        // The old working directory is restored first, since the one being removed is the current
        // one.
        std::filesystem::current_path(previous);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // A table whose single name is `word`, or a broken one.
    void table(const char *name, const char *word, bool broken = false) {
        const char *texts[2] = {"", word};
        uint32_t counts[2] = {1, 1};
        // With broken set, the second entry is 0, the start weight that the broken-table test
        // expects the load to reject as EX_BAD_DATA.
        uint32_t pairs[4] = {1, broken ? 0u : 1u, 0, 1};
        OutputBuffer buffer{0, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        markovTableWrite(&out, 2, texts, counts, pairs, 0, nullptr);
        FILE *f = std::fopen((path + "/nameGen/" + name).c_str(), "wb");
        // Only out.written bytes are written, the count the stream produced, not the size of the
        // buffer it grew.
        std::fwrite(buffer.data, 1, out.written, f);
        std::fclose(f);
        ofree("test", "namegen", 0, buffer.data);
    }
};

std::string nameFrom(MarkovChain *chain) {
    CGVRandom r;
    // A fixed seed keeps the draw repeatable, although a one-name table yields the same word
    // anyway.
    cgvRandomSeed(&r, 1);
    PList out;
    pListInit(&out, 16, 1);
    bool ok = markovChainGenerate(chain, &r, &out, 0, &chain->syllables[0], 4);
    // The generator's output is capitalized, so the table word "ashby" comes back as "Ashby".
    std::string s = ok ? std::string(reinterpret_cast<char *>(out.data), out.count) : "(none)";
    pListUninit(&out);
    return s;
}

}  // namespace

TEST(NameGen, LoadsTheFourTablesAndDisposesThemWithTheOwner) {
    AppDir app;
    app.table("british.bin", "ashby");
    app.table("stellar.bin", "vega");
    app.table("storage.bin", "crate");
    app.table("nameys.bin", "wobble");
    Failure f = failureOf([] { nameGenLoad(); });
    ASSERT_FALSE(f.raised) << f.message;
    EXPECT_EQ(nameFrom(&nameGens.british), "Ashby");
    EXPECT_EQ(nameFrom(&nameGens.stellar), "Vega");
    EXPECT_EQ(nameFrom(&nameGens.storage), "Crate");
    EXPECT_EQ(nameFrom(&nameGens.nameys), "Wobble");
    dispose(&nameGenOwner);
    EXPECT_EQ(nameGens.stellar.syllables, nullptr);
    EXPECT_EQ(nameGens.storage.syllables, nullptr);
    EXPECT_EQ(nameGens.british.syllables, nullptr);
    EXPECT_EQ(nameGens.nameys.syllables, nullptr);
}

// nameys.bin is absent, so the load raises EX_FILE_NOT_FOUND naming that path, after the three
// tables that loaded remain usable.
TEST(NameGen, AMissingTableStopsTheLoadAfterTheOthers) {
    AppDir app;
    app.table("british.bin", "ashby");
    app.table("stellar.bin", "vega");
    app.table("storage.bin", "crate");
    Failure f = failureOf([] { nameGenLoad(); });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.type, uint32_t(EX_FILE_NOT_FOUND));
    EXPECT_NE(f.message.find("nameGen/nameys.bin"), std::string::npos) << f.message;
    EXPECT_EQ(nameFrom(&nameGens.storage), "Crate");
    // The first three stay bound to the owner.
    dispose(&nameGenOwner);
    EXPECT_EQ(nameGens.british.syllables, nullptr);
    EXPECT_EQ(nameGens.stellar.syllables, nullptr);
    EXPECT_EQ(nameGens.storage.syllables, nullptr);
}

TEST(NameGen, ABrokenTableIsDisposedAndReported) {
    AppDir app;
    app.table("british.bin", "ashby");
    app.table("stellar.bin", "vega", true);  // the start has no weight
    Failure f = failureOf([] { nameGenLoad(); });
    EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA)) << f.message;
    // Only the broken chain is released; british, loaded before it, stays bound to the owner until
    // dispose.
    EXPECT_EQ(nameGens.stellar.syllables, nullptr) << "the broken chain is disposed";
    EXPECT_NE(nameGens.british.syllables, nullptr);
    dispose(&nameGenOwner);
    EXPECT_EQ(nameGens.british.syllables, nullptr);
}
