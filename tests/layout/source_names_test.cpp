// Every source file that names itself for allocations and exceptions (the VORN_SRC constant
// and its kind) carries the name of the module it belongs to, so that a file copied to start
// a new one cannot report under the old name.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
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
    {"src/MainProgram.cpp", "src/Main"},
    {"src/MapPick.cpp", "src/Map"},
    {"src/ViewsCam.cpp", "src/Views"},
    {"src/CGVPaint.cpp", "src/Resources"},  // the goods displays of the resources module
    {"src/CGVNetJoin.cpp", "src/CGVNet"},
    {"src/CGVNetLockstep.cpp", "src/CGVNet"},
    {"src/CGVNetServerDelivery.cpp", "src/CGVNetServer"},
    {"src/CGVNetServerLobby.cpp", "src/CGVNetServer"},
    {"src/CGVNetServerRelay.cpp", "src/CGVNetServer"},
    {"src/vehicles/TrainTrack.cpp", "src/vehicles/TrainStep"},
    {"src/vehicles/TrainSpeed.cpp", "src/vehicles/TrainStep"},
    {"src/vehicles/TrainDepart.cpp", "src/vehicles/TrainStep"},
    {"src/tool/RailConstructionStructures.cpp", "src/tool/RailConstruction"},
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

// The name on one line, when the line declares it: `static const char <X>_SRC[] = "name";`
// at the start of the line, after an optional [[maybe_unused]] (the comment in Memory.h that
// shows the form does not count).
bool nameOnLine(std::string line, std::string &name) {
    line.erase(0, line.find_first_not_of(" \t"));
    const std::string unused = "[[maybe_unused]] ", head = "static const char ", mid = "_SRC[] = \"";
    if (line.compare(0, unused.size(), unused) == 0) line.erase(0, unused.size());
    if (line.compare(0, head.size(), head) != 0) return false;
    size_t at = line.find(mid, head.size());
    if (at == std::string::npos) return false;
    for (size_t k = head.size(); k < at; k++)
        if (!(std::isalnum(static_cast<unsigned char>(line[k])) || line[k] == '_')) return false;
    size_t begin = at + mid.size(), end = line.find('"', begin);
    if (end == std::string::npos) return false;
    name = line.substr(begin, end - begin);
    return true;
}

std::vector<Named> sourceNames() {
    std::vector<Named> found;
    for (const Tree &t : TREES) {
        for (const auto &e : fs::recursive_directory_iterator(fs::path(CGV_SOURCE_DIR) / t.dir)) {
            std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::string path = fs::relative(e.path(), CGV_SOURCE_DIR).generic_string();
            std::ifstream in(e.path());
            std::string line, name;
            while (std::getline(in, line))
                if (nameOnLine(line, name)) found.push_back({path, name});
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
    std::string name;
    EXPECT_TRUE(nameOnLine("static const char VORN_SRC[] = \"src/gui/Label\";", name));
    EXPECT_EQ(name, "src/gui/Label");
    EXPECT_TRUE(nameOnLine("  [[maybe_unused]] static const char TA_SAMPLER_SRC[] = \"src/ta_sampler\";", name));
    EXPECT_EQ(name, "src/ta_sampler");
    EXPECT_FALSE(nameOnLine("// Each source file names itself once: static const char VORN_SRC[] = \"x\";", name));
    EXPECT_EQ(expectedName("src/gui/Label.cpp"), "src/gui/Label");
    EXPECT_NE(expectedName("src/gui/Button.cpp"), "src/gui/Label");
    EXPECT_EQ(expectedName("Vorn/src/ds/AList.cpp"), "src/ds/AList");
    EXPECT_EQ(expectedName("tarnwell_audio/src/ta_sampler.cpp"), "src/ta_sampler");
    EXPECT_EQ(expectedName("src/SceneIO.cpp"), "src/Scene");
}

}  // namespace
