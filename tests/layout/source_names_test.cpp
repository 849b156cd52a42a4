// Every source file that names itself for allocations and exceptions (the VORN_SRC constant
// and its kind) carries the name of the module it belongs to, so that a file copied to start
// a new one cannot report under the old name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Files of a module whose code lives in more than one file, or whose name is not its path:
// they report under the module's name.
const std::map<std::string, std::string> MODULE_OF = {
    {"src/SceneRun.cpp", "src/Scene"},
    {"src/SceneControl.cpp", "src/Scene"},
    {"src/SceneStatus.cpp", "src/Scene"},
    {"src/SceneIO.cpp", "src/Scene"},
    {"src/MainShared.cpp", "src/Main"},
    {"src/CGVPaint.cpp", "src/Resources"},  // the goods displays of the resources module
    {"Vorn/src/format/BVH.cpp", "src/format/BVHS"},
    {"Vorn/src/glfw/glfw2.cpp", "src/glfw"},  // the window layer reports as one module
};

// The trees that carry source names, and the prefix their files name themselves with.
struct Tree {
    const char *dir;     // from the top of the tree
    const char *prefix;  // what stands for dir in the name
};
const Tree TREES[] = {{"Vorn/src", "src"}, {"tarnwell_audio/src", "src"}, {"src", "src"}};

struct Named {
    std::string path;  // from the top of the tree
    std::string name;
};

std::vector<Named> sourceNames() {
    // At the start of a line: the comment in Memory.h that shows the form does not count.
    static const std::regex constant(
        R"re((^|\n)[ \t]*(\[\[maybe_unused\]\][ \t]*)?static const char \w*_SRC\[\] = "([^"]*)";)re");
    std::vector<Named> found;
    for (const Tree &t : TREES) {
        for (const auto &e : fs::recursive_directory_iterator(fs::path(CGV_SOURCE_DIR) / t.dir)) {
            std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            std::string s = text.str();
            std::string path = fs::relative(e.path(), CGV_SOURCE_DIR).generic_string();
            for (std::sregex_iterator m(s.begin(), s.end(), constant), end; m != end; ++m)
                found.push_back({path, (*m)[3]});
        }
    }
    return found;
}

// The name a file reports under: its module's, else its own path below the tree's top
// without the extension ("Vorn/src/ds/AList.cpp" is "src/ds/AList").
std::string expectedName(const std::string &path) {
    auto it = MODULE_OF.find(path);
    if (it != MODULE_OF.end()) return it->second;
    for (const Tree &t : TREES) {
        std::string dir = std::string(t.dir) + "/";
        if (path.compare(0, dir.size(), dir) == 0) {
            std::string rest = path.substr(dir.size());
            return std::string(t.prefix) + "/" + rest.substr(0, rest.rfind('.'));
        }
    }
    return "";
}

TEST(SourceNames, EveryFileReportsUnderItsModule) {
    std::vector<Named> named = sourceNames();
    ASSERT_FALSE(named.empty()) << "no source names found below " << CGV_SOURCE_DIR;
    std::map<std::string, int> seen;
    for (const Named &n : named) {
        EXPECT_EQ(n.name, expectedName(n.path)) << n.path;
        seen[n.path]++;
    }
    // The table names files that exist and still name themselves.
    for (const auto &[path, module] : MODULE_OF) EXPECT_TRUE(seen.count(path)) << path << " (" << module << ")";
}

TEST(SourceNames, TheRuleCatchesACopiedFile) {
    EXPECT_EQ(expectedName("src/gui/Label.cpp"), "src/gui/Label");
    EXPECT_NE(expectedName("src/gui/Button.cpp"), "src/gui/Label");
    EXPECT_EQ(expectedName("Vorn/src/ds/AList.cpp"), "src/ds/AList");
    EXPECT_EQ(expectedName("tarnwell_audio/src/ta_sampler.cpp"), "src/ta_sampler");
    EXPECT_EQ(expectedName("src/SceneIO.cpp"), "src/Scene");
}

}  // namespace
