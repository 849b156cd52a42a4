// cgvdata: writes the game's whole data tree into an application directory.
//
//   cgvdata [options] <appdir>
//     --catalogue FILE   the resource catalogue (default: the tree's tools/catalogue/catalogue.txt)
//     --words DIR        the invented word lists of the name tables (default: tools/cgvdata/words)
//     --soundfont FILE   the General MIDI SoundFont to copy (default: the timgm6mb-soundfont package's)
//     --fonts DIR        the outline fonts (default: the fonts-dejavu-core package's)
//     --jobs N           worker threads (default: the processor count, at most 8)
//     --sheets DIR       afterwards, write contact sheets of the tree into DIR (PNG pages of
//                        every texture and sprite with its name, and the sounds' waveforms)
//   cgvdata --ogg-music <appdir>
//                        only renders the MIDI tracks of a written tree's in-game playlist
//                        through its SoundFont into Ogg Vorbis and makes the playlist name
//                        them: the tree of a program without the SoundFont synthesizer
//
// The data directories (textures, sounds, fonts, models, armatures, nameGen, music) are
// removed and written again from the catalogue: one file per member, byte for byte the
// same on every run. Nothing else under appdir (the per-user directory) is touched.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Vorn/src/Exception.h"
#include "tools/catalogue/Catalogue.h"
#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"

#ifndef CGV_SOURCE_DIR
#define CGV_SOURCE_DIR "."
#endif

namespace {

const char *const DATA_DIRS[] = {"textures", "sounds", "fonts", "models", "armatures", "nameGen", "music"};

int usage() {
    std::fprintf(stderr, "usage: cgvdata [--catalogue FILE] [--words DIR] [--soundfont FILE] [--fonts DIR] "
                         "[--jobs N] [--sheets DIR] <appdir>\n       cgvdata --ogg-music <appdir>\n");
    return 2;
}

struct Job {
    std::string what;
    std::function<void()> run;
};

}  // namespace

int main(int argc, char **argv) {
    exceptionInit();
    std::string cataloguePath = std::string(CGV_SOURCE_DIR) + "/tools/catalogue/catalogue.txt";
    std::string wordsDir = std::string(CGV_SOURCE_DIR) + "/tools/cgvdata/words";
    std::string soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    std::string appDir, sheetDir;
    unsigned jobCount = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    if (argc == 3 && std::string(argv[1]) == "--ogg-music") {
        try {
            genMusicOgg(argv[2]);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cgvdata: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool option = a == "--catalogue" || a == "--words" || a == "--soundfont" || a == "--fonts" || a == "--jobs" ||
                      a == "--sheets";
        if (option) {
            if (i + 1 >= argc) return usage();
            std::string v = argv[++i];
            if (a == "--catalogue") cataloguePath = v;
            else if (a == "--words") wordsDir = v;
            else if (a == "--soundfont") soundFont = v;
            else if (a == "--fonts") genFontDir = v;
            else if (a == "--sheets") sheetDir = v;
            else {
                int n = std::atoi(v.c_str());
                if (n < 1 || n > 64) return usage();
                jobCount = unsigned(n);
            }
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (appDir.empty()) {
            appDir = a;
        } else {
            return usage();
        }
    }
    if (appDir.empty()) return usage();

    auto started = std::chrono::steady_clock::now();
    Catalogue catalogue;
    std::string error;
    if (!catalogueRead(cataloguePath, catalogue, error)) {
        std::fprintf(stderr, "cgvdata: %s\n", error.c_str());
        return 1;
    }

    try {
        std::filesystem::create_directories(appDir);
        for (const char *dir : DATA_DIRS) std::filesystem::remove_all(std::filesystem::path(appDir) / dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cgvdata: %s\n", e.what());
        return 1;
    }

    // Largest jobs first, so the pool ends together: fonts, then textures, then the rest.
    std::vector<Job> jobs;
    for (const CatalogueMember *m : catalogueSet(catalogue, "font"))
        jobs.push_back({"font " + m->path, [m, &appDir] { genFontFiles(*m, appDir); }});
    for (const CatalogueMember *m : catalogueSet(catalogue, "tex"))
        if (m->value("look") != "font")
            jobs.push_back({"texture " + m->path, [m, &appDir] { genTextureFile(*m, appDir); }});
    for (const CatalogueMember *m : catalogueSet(catalogue, "snd"))
        jobs.push_back({"sound " + m->path, [m, &appDir] { genSoundFile(*m, appDir); }});
    for (const CatalogueMember *m : catalogueSet(catalogue, "arm"))
        jobs.push_back({"armature " + m->path, [m, &appDir] { genArmatureFile(*m, appDir); }});
    for (const CatalogueMember *m : catalogueSet(catalogue, "mtl"))
        jobs.push_back({"library " + m->path, [m, &appDir, &catalogue] { genLibraryFile(*m, catalogue, appDir); }});
    for (const CatalogueMember *m : catalogueSet(catalogue, "mesh"))
        jobs.push_back({"mesh " + m->path, [m, &appDir, &catalogue] { genMeshFile(*m, catalogue, appDir); }});
    for (const CatalogueMember *m : catalogueSet(catalogue, "names"))
        jobs.push_back({"name table " + m->path, [m, &appDir, &wordsDir] { genNameTable(*m, wordsDir, appDir); }});
    jobs.push_back({"music", [&soundFont, &appDir] { genMusic(soundFont, appDir); }});

    const bool verbose = std::getenv("CGVDATA_VERBOSE") != nullptr;
    std::atomic<size_t> nextJob{0};
    std::mutex failMutex;
    std::vector<std::string> failures;
    auto worker = [&] {
        exceptionInit();
        for (;;) {
            size_t i = nextJob.fetch_add(1);
            if (i >= jobs.size()) return;
            try {
                auto t0 = std::chrono::steady_clock::now();
                jobs[i].run();
                double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                if (verbose) std::fprintf(stderr, "cgvdata: %s: %.2f s\n", jobs[i].what.c_str(), took);
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> lock(failMutex);
                failures.push_back(jobs[i].what + ": " + e.what());
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobCount; t++) threads.emplace_back(worker);
    worker();
    for (std::thread &t : threads) t.join();

    if (!failures.empty()) {
        std::sort(failures.begin(), failures.end());
        for (const std::string &f : failures) std::fprintf(stderr, "cgvdata: %s\n", f.c_str());
        return 1;
    }

    // Every member has its file.
    size_t files = 0;
    for (const CatalogueMember &m : catalogue.members) {
        std::string path = appDir + "/" + catalogueFileName(m);
        if (!std::filesystem::is_regular_file(path)) {
            std::fprintf(stderr, "cgvdata: %s was not written\n", path.c_str());
            return 1;
        }
        files++;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("cgvdata: %zu members written to %s in %.1f s\n", files, appDir.c_str(), seconds);
    if (!sheetDir.empty()) {
        try {
            std::filesystem::create_directories(sheetDir);
            genSheets(catalogue, appDir, sheetDir);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cgvdata: contact sheets: %s\n", e.what());
            return 1;
        }
        std::printf("cgvdata: contact sheets written to %s\n", sheetDir.c_str());
    }
    return 0;
}
