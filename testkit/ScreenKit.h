#pragma once
// Pictures of the game screen in the display tests: the painted frame as RGB values, and a
// copy written beside the test program as a PNG (rows from the top) to look at.
#include <lodepng.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/SceneTestKit.h"
#include "testkit/PictureFile.h"

namespace scenekit {

struct Screen {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows from the bottom, as read back
    uint32_t at(size_t i) const { return uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2]; }
    size_t pixels() const { return rgba.size() / 4; }
};

inline Screen grabGameScreen(int width, int height, void (*overlay)() = nullptr) {
    return Screen{width, height, paintGameScreen(width, height, overlay)};
}

// How many pixels two pictures of one size differ in.
inline size_t differingPixels(const Screen &a, const Screen &b) {
    size_t n = 0;
    for (size_t i = 0; i < a.pixels() && i < b.pixels(); i++) n += a.at(i) != b.at(i);
    return n;
}

inline void writeScreenPNG(const Screen &screen, const char *name) {
    const int w = screen.width, h = screen.height;
    std::vector<uint8_t> top(screen.rgba.size());
    for (int y = 0; y < h; y++)
        std::memcpy(&top[size_t(y) * w * 4], &screen.rgba[size_t(h - 1 - y) * w * 4], size_t(w) * 4);
    for (size_t i = 3; i < top.size(); i += 4) top[i] = 0xFF;
    std::string path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
    picturefile::writePNG(path.c_str(), top.data(), unsigned(w), unsigned(h));
}

}  // namespace scenekit
