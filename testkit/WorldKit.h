#pragma once
// What a program needs before it builds a scene, as start-up leaves it. ready(): the headless
// world's needs only (the directories, mainDisp, a name chain for
// the kinds that name themselves, the wiring), with no window, GUI, font or audio; the
// benchmark, the fuzz targets and the headless tests build their worlds after it with
// sceneWorldInit0 / sceneWorldInitExt0. screenReady(): that and the game screen's
// surroundings (the GUI state and a small font), for a scene built with sceneInit0 whose
// screen is read.
#include <cstdint>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/format/BMFont.h"
#include "src/CGVArt.h"
#include "src/Main.h"
#include "src/Markov.h"
#include "src/Scene.h"
#include "src/Wiring.h"
#include "src/gui/GUI.h"
#include "src/res/NameGen.h"

namespace worldkit {

// A font of a few glyphs for the game screen's labels.
inline std::vector<uint8_t> fontBytes() {
    std::vector<uint8_t> f = {'B', 'M', 'F', 3};
    auto le = [&](std::vector<uint8_t> &b, uint32_t v, int n) {
        for (int i = 0; i < n; i++) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto block = [&](uint8_t type, const std::vector<uint8_t> &body) {
        f.push_back(type);
        le(f, uint32_t(body.size()), 4);
        f.insert(f.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> info(14, 0);
    for (char c : std::string("Fuzz")) info.push_back(uint8_t(c));
    info.push_back(0);
    block(1, info);
    std::vector<uint8_t> common;
    for (uint32_t v : {10u, 10u, 64u, 64u, 1u}) le(common, v, 2);
    common.insert(common.end(), 5, 0);
    block(2, common);
    std::vector<uint8_t> pages = {'f', '.', 'p', 'n', 'g', 0};
    block(3, pages);
    std::vector<uint8_t> chars;
    for (uint32_t c = 32; c < 127; c++) {
        le(chars, c, 4);
        for (uint32_t v : {0u, 0u, 6u, 10u, 0u, 0u, 6u}) le(chars, v, 2);
        chars.push_back(0);
        chars.push_back(15);
    }
    block(4, chars);
    return f;
}

// How many times ready() has set up what it makes (0: not yet).
inline uint32_t &readyGeneration() {
    static uint32_t generation = 0;
    return generation;
}

// What every world needs: once per process, and again after a test disposed mainDisp, which
// owns what is made here.
inline void ready() {
    if (readyGeneration() != 0 && !mainDisp.disposing) return;
    readyGeneration()++;
    [] {
        static char dir[] = "/";
        appDir = dir;
        userDir = dir;
        cgvWireServices();
        disposableInitL(__func__, "testkit", __LINE__, &mainDisp, nullptr);
        // A name chain of two syllables for every kind that names itself as it is read
        // (production, stations, storage, turntables).
        OutputBuffer table{0, nullptr};
        OutputStream out = memoryOutputStream(&table);
        const char *texts[4] = {"", "ka", "ro", ""};
        const uint32_t counts[4] = {2, 2, 2, 0};
        const uint32_t pairs[] = {1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 3, 1};
        markovTableWrite(&out, 4, texts, counts, pairs, 0, nullptr);
        for (MarkovChain *chain : {&nameGens.british, &nameGens.stellar, &nameGens.storage, &nameGens.nameys}) {
            InputStream names = memoryInputStream(out.written, table.data);
            markovChainInit(chain, &names);
            bindDisposal(&mainDisp, &chain->d);
        }
        ofree(__func__, "testkit", __LINE__, table.data);
    }();
}

// ready(), then the GUI state and a small font for the game screen: once for each time ready()
// set up mainDisp, which owns them.
inline void screenReady() {
    static uint32_t doneFor = 0;
    ready();
    if (doneFor == readyGeneration()) return;
    doneFor = readyGeneration();
    [] {
        std::vector<uint8_t> bytes = fontBytes();
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        BMFont *font = bmfNewL(__func__, "testkit", __LINE__, &in);
        bindDisposal(&mainDisp, &font->d);
        guiInit(1.0, font, font);
        bindDisposal(&mainDisp, &guiState.d);
        cgvArt = CGVArt{};
        cgvArt.ubuntu12 = font;
        cgvArt.ubuntu12M = font;
    }();
}

}  // namespace worldkit
