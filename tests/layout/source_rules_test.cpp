// Two rules of the source tree that the next person would otherwise break without noticing:
// the feature lock's bits are read and written only by their names (CGV_LOCK_* in
// src/Scene.h), never as bare numbers, and no source file of the game grows past 1,200 lines
// (a longer one is split by concern, its parts reporting under the module's name).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t LONGEST_SOURCE = 1200;

// The game's and its libraries' source files, from the top of the tree.
std::vector<std::string> ruleSources(const char *ext) {
    std::vector<std::string> found;
    for (const char *dir : {"src", "Vorn/src", "tarnwell_audio/src"})
        for (const auto &e : fs::recursive_directory_iterator(fs::path(CGV_SOURCE_DIR) / dir))
            if (e.is_regular_file() && e.path().extension() == ext)
                found.push_back(fs::relative(e.path(), CGV_SOURCE_DIR).generic_string());
    return found;
}

// Whether a line reads or writes the feature lock with a number other than 0: a mask, a bit
// or a whole word written out as digits. A comment does not count, nor the layout checks of
// the state block.
bool bareLockNumber(std::string line) {
    size_t comment = line.find("//");
    if (comment != std::string::npos) line.erase(comment);
    bool names = false;
    for (const char *word : {"featureLock", "ruleFlags", "sceneFeatureLocked"})
        names = names || line.find(word) != std::string::npos;
    if (!names || line.find("offsetof") != std::string::npos) return false;
    static const std::regex number(R"((^|[^\w.])(0[xX][0-9a-fA-F]+|[1-9][0-9]*|0[0-7]+)[uUlL]*\b)");
    return std::regex_search(line, number);
}

TEST(SourceRules, TheFeatureLockIsReadAndWrittenByItsNamedBits) {
    std::vector<std::string> files = ruleSources(".cpp"), headers = ruleSources(".h");
    files.insert(files.end(), headers.begin(), headers.end());
    ASSERT_FALSE(files.empty()) << "no sources below " << CGV_SOURCE_DIR;
    for (const std::string &path : files) {
        std::ifstream in(fs::path(CGV_SOURCE_DIR) / path);
        std::string line;
        for (int n = 1; std::getline(in, line); n++)
            EXPECT_FALSE(bareLockNumber(line)) << path << ":" << n << ": " << line;
    }
}

TEST(SourceRules, TheLockRuleCatchesABareNumber) {
    const struct {
        const char *line;
        bool bare;
    } CASES[] = {
        {"    if (featureLock(t->scene) & 0x10) sceneSetTool(nullptr);", true},
        {"    if (sceneFeatureLocked(scene, 8)) return;", true},
        {"    return !(scene->state.ruleFlags & 0x800u);", true},
        {"    s->state.featureLock = 0xFFFFDFFFu;", true},
        {"    if (featureLock(t->scene) & CGV_LOCK_LANDSCAPING) sceneSetTool(nullptr);", false},
        {"    s->state.featureLock = 0;", false},
        {"    s.u32(t.featureLock);", false},
        {"static_assert(offsetof(CGVSceneState, featureLock) == 24, \"fixed layout\");", false},
        {"    uint32_t lock = featureLock(t->scene);  // bit 5 is storage", false},
    };
    for (const auto &c : CASES) EXPECT_EQ(bareLockNumber(c.line), c.bare) << c.line;
}

TEST(SourceRules, NoSourceFileGrowsPastTwelveHundredLines) {
    std::vector<std::string> files = ruleSources(".cpp");
    ASSERT_FALSE(files.empty()) << "no sources below " << CGV_SOURCE_DIR;
    for (const std::string &path : files) {
        std::ifstream in(fs::path(CGV_SOURCE_DIR) / path);
        size_t lines = 0;
        for (std::string line; std::getline(in, line);) lines++;
        EXPECT_LE(lines, LONGEST_SOURCE) << path << ": split it by concern";
    }
}

}  // namespace
