// The music: the General MIDI SoundFont copied from the system's package, the game's own
// tracks composed as MIDI files (tools/cgvdata/Composer), and the in-game playlist that
// names them with their volumes.
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tools/cgvdata/Composer.h"
#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"

// "Morning Shift" -> "morning-shift".
static std::string fileStem(const std::string &title) {
    std::string out;
    for (char c : title) out += c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void genMusic(const std::string &soundFont, const std::string &appDir) {
    const std::string target = appDir + "/music/soundfont.sf2";
    genMakeParents(target);
    std::error_code ec;
    std::filesystem::copy_file(soundFont, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot copy " + soundFont + ": " + ec.message());

    // Each track's volume evens out the loudness of its instruments through the SoundFont.
    std::string playlist = "#EXTM3U\n";
    std::vector<ComposerStyle> styles = composerTrackStyles();
    const double volumes[] = {0.85, 0.8, 0.75, 0.8, 0.8};
    for (size_t i = 0; i < styles.size(); i++) {
        ComposedTrack track = composeTrack(styles[i], genHash("music/" + styles[i].title));
        std::string name = (i < 9 ? "0" : "") + std::to_string(i + 1) + "-" + fileStem(styles[i].title) + ".mid";
        genWriteFile(appDir + "/music/" + name, track.midi.data(), track.midi.size());
        playlist += "#EXTVOL:" + genNum(i < std::size(volumes) ? volumes[i] : 0.8) + "\n" + name + "\n";
    }
    genWriteText(appDir + "/music/ingame.m3u8", playlist);
}
