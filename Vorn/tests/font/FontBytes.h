#pragma once
// Builds binary font files in memory for the font tests: header, blocks and a small test
// face whose glyphs are easy to add up by hand.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/format/BMFont.h"

struct FontBytes {
    std::vector<uint8_t> bytes;

    explicit FontBytes(uint32_t magic = 0x03464D42u) { put32(bytes, magic); }

    static void put16(std::vector<uint8_t> &v, uint16_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    }
    static void put32(std::vector<uint8_t> &v, uint32_t x) {
        for (int i = 0; i < 4; i++) v.push_back(uint8_t(x >> (8 * i)));
    }

    FontBytes &block(uint8_t type, const std::vector<uint8_t> &data) {
        return blockSized(type, uint32_t(data.size()), data);
    }
    // A block whose header claims a size other than the data that follows.
    FontBytes &blockSized(uint8_t type, uint32_t size, const std::vector<uint8_t> &data) {
        bytes.push_back(type);
        put32(bytes, size);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }

    static std::vector<uint8_t> info(const std::string &name) {
        std::vector<uint8_t> v(14, 0);
        v.insert(v.end(), name.begin(), name.end());
        v.push_back(0);
        return v;
    }
    static std::vector<uint8_t> common(uint16_t lineHeight, uint16_t pageW, uint16_t pageH, uint16_t pages) {
        std::vector<uint8_t> v;
        put16(v, lineHeight);
        put16(v, uint16_t(lineHeight - 2));  // base
        put16(v, pageW);
        put16(v, pageH);
        put16(v, pages);
        for (int i = 0; i < 5; i++) v.push_back(0);
        return v;
    }
    static std::vector<uint8_t> pages(const std::vector<std::string> &names) {
        std::vector<uint8_t> v;
        for (const std::string &n : names) {
            v.insert(v.end(), n.begin(), n.end());
            v.push_back(0);
        }
        return v;
    }
    static std::vector<uint8_t> chars(const std::vector<BmfChar> &cs) {
        std::vector<uint8_t> v(cs.size() * sizeof(BmfChar));
        if (!cs.empty()) std::memcpy(v.data(), cs.data(), v.size());
        return v;
    }
    static std::vector<uint8_t> kerning(const std::vector<BmfKerningPair> &ks) {
        std::vector<uint8_t> v(ks.size() * sizeof(BmfKerningPair));
        if (!ks.empty()) std::memcpy(v.data(), ks.data(), v.size());
        return v;
    }

    // The test face: letters a-z 5 px wide advancing 6, each 8 high one below the line top,
    // in a row of 8-pixel cells from the left of a 256 x 64 page; 'W' (40 wide, advancing 40);
    // the space (0 wide, advancing 3); the tab (0 wide, advancing 12). The letters of the
    // second page (when pages is 2) are the digits 0-9.
    static std::vector<BmfChar> faceChars(uint8_t pages = 1) {
        std::vector<BmfChar> cs;
        for (uint32_t c = 'a'; c <= 'z'; c++)
            cs.push_back(BmfChar{c, uint16_t((c - 'a') * 8), 0, 5, 8, 0, 1, 6, 0, 15});
        cs.push_back(BmfChar{'W', 0, 16, 40, 8, 0, 1, 40, 0, 15});
        cs.push_back(BmfChar{' ', 0, 0, 0, 0, 0, 0, 3, 0, 15});
        cs.push_back(BmfChar{'\t', 0, 0, 0, 0, 0, 0, 12, 0, 15});
        if (pages > 1)
            for (uint32_t c = '0'; c <= '9'; c++)
                cs.push_back(BmfChar{c, uint16_t((c - '0') * 8), 32, 5, 8, 0, 1, 6, 1, 15});
        return cs;
    }

    // A complete font with the test face, line height 10, and the kerning pair a-b of -2.
    static FontBytes face(const std::string &name = "Test Sans", uint8_t pageCount = 1) {
        FontBytes f;
        std::vector<std::string> names;
        for (uint8_t p = 0; p < pageCount; p++) names.push_back("page" + std::to_string(p) + ".png");
        f.block(1, info(name))
            .block(2, common(10, 256, 64, pageCount))
            .block(3, pages(names))
            .block(4, chars(faceChars(pageCount)))
            .block(5, kerning({BmfKerningPair{'a', 'b', -2}}));
        return f;
    }
};
