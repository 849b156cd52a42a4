// `tools/dev.sh play` builds what playing needs and nothing else: the game, its libraries and
// its data tree, not the test programs, benchmarks or tools that only the tests and the
// sheets use (they take about half the time of a first build on two cores).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string devScript() {
    std::ifstream in(std::string(CGV_SOURCE_DIR) + "/tools/dev.sh");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of the script's "play)" branch, up to its ";;".
std::vector<std::string> playBranch(const std::string &script) {
    std::vector<std::string> lines;
    std::istringstream in(script);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        std::string t = line.substr(line.find_first_not_of(" \t") == std::string::npos ? line.size()
                                                                                       : line.find_first_not_of(" \t"));
        if (!inside && t == "play)") inside = true;
        else if (inside && t == ";;") break;
        else if (inside) lines.push_back(t);
    }
    return lines;
}

}  // namespace

TEST(Play, BuildsOnlyTheGameAndItsData) {
    std::string script = devScript();
    ASSERT_FALSE(script.empty());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(script, m, std::regex(R"(PLAY_TARGETS=\(([^)]*)\))")));
    std::istringstream names(m[1].str());
    std::vector<std::string> targets;
    for (std::string t; names >> t;) targets.push_back(t);
    EXPECT_EQ(targets, (std::vector<std::string>{"cargovane", "cgv-data", "ressets-check"}));

    std::vector<std::string> branch = playBranch(script);
    ASSERT_FALSE(branch.empty());
    int builds = 0;
    for (const std::string &line : branch) {
        // Every build in the branch names its targets; a bare build makes every program.
        EXPECT_EQ(line.rfind("configure_build", 0), std::string::npos) << line;
        if (line.find("cmake --build") != std::string::npos) {
            builds++;
            EXPECT_NE(line.find("--target \"${PLAY_TARGETS[@]}\""), std::string::npos) << line;
        }
    }
    EXPECT_EQ(builds, 1);
}
