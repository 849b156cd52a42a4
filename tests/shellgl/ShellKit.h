#pragma once
// The whole program under test: its path beside the test programs, and a temporary
// application directory over the data directories of the generated tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace shellkit {

namespace fs = std::filesystem;

inline std::string programPath() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "cargovane").string();
}

// Skips without a display, the program or the data tree; TearDown removes the directory.
class AppDirTest : public ::testing::Test {
protected:
    fs::path app;

    void makeAppDir(const char *prefix) {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        if (!fs::exists(programPath())) GTEST_SKIP() << "program not built";
        std::string tmpl = "/tmp/" + std::string(prefix) + "XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        app = tmpl;
        // The data directories of the generated application tree beside the build's programs.
        fs::path data = fs::read_symlink("/proc/self/exe").parent_path() / ".." / "app";
        if (!fs::exists(data / "music" / "soundfont.sf2")) GTEST_SKIP() << "no application data tree";
        for (const char *d : {"armatures", "fonts", "models", "music", "nameGen", "sounds", "textures"})
            if (fs::exists(data / d)) fs::create_directory_symlink(fs::canonical(data / d), app / d);
    }

    // Options of a player that open a small window instead of the whole screen, without
    // multisampling: a test that only reads what the program prints draws its frames in a
    // fraction of the time on a software renderer.
    void writeSmallWindowOptions(const char *user) {
        fs::path dir = app / "user" / user;
        fs::create_directories(dir);
        std::ofstream(dir / "options.txt") << "#Cargovane Options\nuiScale = 0.500000\nfullscreen = false\n"
                                               "antialiasing = 0\n";
    }

    void TearDown() override {
        std::error_code ec;
        if (!app.empty()) fs::remove_all(app, ec);
    }
};

}  // namespace shellkit
