// The music of a data tree for a program without a SoundFont synthesizer: every MIDI track
// of its in-game playlist rendered through the SoundFont with the game's own settings (the
// synthesizer of this build machine) into an Ogg Vorbis file beside it, and the playlist
// rewritten to name those, each with its volume. The MIDI files and the SoundFont stay, so
// that a program that has the synthesizer still plays a player's own MIDI playlist.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

#include "Vorn/src/AudioStream.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/tsf/tsf.h"
#include "tools/cgvdata/Gen.h"
#include "tools/cgvdata/Generator.h"

namespace {

// The game's music settings (start-up's midiInit): 32 voices, 44100 Hz, +1 dB, stereo.
const int32_t VOICES = 32;
const uint32_t RATE = 44100;
const float GAIN_DB = 1.0f;
// Vorbis quality -0.1 to 1: 0.4 is about 128 kbit/s of stereo, transparent for these tracks.
const float QUALITY = 0.4f;

// Writes the pages the stream has ready (all of them with flush).
void writePages(ogg_stream_state *os, std::ofstream &out, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
        out.write(reinterpret_cast<const char *>(page.header), page.header_len);
        out.write(reinterpret_cast<const char *>(page.body), page.body_len);
    }
}

// Encodes the blocks the analysis has ready.
void drain(vorbis_dsp_state *vd, vorbis_block *vb, ogg_stream_state *os, std::ofstream &out) {
    ogg_packet packet;
    while (vorbis_analysis_blockout(vd, vb) == 1) {
        vorbis_analysis(vb, nullptr);
        vorbis_bitrate_addblock(vb);
        while (vorbis_bitrate_flushpacket(vd, &packet)) {
            ogg_stream_packetin(os, &packet);
            writePages(os, out, false);
        }
    }
}

}  // namespace

GenRenderedTrack genRenderMidiToOgg(const std::string &soundFont, const std::string &midiPath,
                                    const std::string &oggPath, const std::string &title) {
    tsf *font = tsf_load_filename(soundFont.c_str());
    if (!font) throw std::runtime_error("cannot load the SoundFont " + soundFont);
    MidiSettings settings{font, VOICES, RATE, GAIN_DB, 1};
    InputStream stream{};
    std::string failure;
    TRY
        stream = midiInputFile(midiPath.c_str(), &settings, false);
    CATCH(EX_ANY)
        failure = exceptionCurrent()->message;
    END_TRY
    if (!stream.read) {
        tsf_close(font);
        throw std::runtime_error("cannot read " + midiPath + ": " + failure);
    }

    std::ofstream out(oggPath, std::ios::binary | std::ios::trunc);
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (!out || vorbis_encode_init_vbr(&vi, 2, long(RATE), QUALITY) != 0) {
        vorbis_info_clear(&vi);
        stream.close(&stream);
        tsf_close(font);
        throw std::runtime_error("cannot encode " + oggPath);
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", title.c_str());
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The serial number from the title: the same bytes on every run.
    ogg_stream_init(&os, int(genHash("music/" + title) & 0x7FFFFFFF));
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    writePages(&os, out, true);

    GenRenderedTrack facts;
    double sum = 0;
    std::vector<float> block(4096 * 2);
    for (;;) {
        size_t frames = stream.read(&stream, block.size() * sizeof(float), block.data()) / (2 * sizeof(float));
        if (frames == 0) break;
        float **buffer = vorbis_analysis_buffer(&vd, int(frames));
        for (size_t i = 0; i < frames; i++) {
            float l = block[2 * i], r = block[2 * i + 1];
            buffer[0][i] = l;
            buffer[1][i] = r;
            facts.peak = std::max(facts.peak, double(std::max(std::fabs(l), std::fabs(r))));
            sum += double(l) * l + double(r) * r;
        }
        vorbis_analysis_wrote(&vd, int(frames));
        drain(&vd, &vb, &os, out);
        facts.frames += frames;
    }
    vorbis_analysis_wrote(&vd, 0);
    drain(&vd, &vb, &os, out);
    writePages(&os, out, true);
    facts.rms = facts.frames ? std::sqrt(sum / double(2 * facts.frames)) : 0.0;

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    stream.close(&stream);
    tsf_close(font);
    out.close();
    if (!out) throw std::runtime_error("cannot write " + oggPath);
    return facts;
}

void genMusicOgg(const std::string &appDir) {
    namespace fs = std::filesystem;
    const fs::path music = fs::path(appDir) / "music";
    const fs::path list = music / "ingame.m3u8";
    std::ifstream in(list, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + list.string());
    std::stringstream text;
    text << in.rdbuf();
    std::string line, playlist;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        fs::path track(line);
        if (line.empty() || line[0] == '#' || track.extension() != ".mid") {
            playlist += line + "\n";
            continue;
        }
        fs::path ogg = track;
        ogg.replace_extension(".ogg");
        GenRenderedTrack facts = genRenderMidiToOgg((music / "soundfont.sf2").string(), (music / track).string(),
                                                    (music / ogg).string(), track.stem().string());
        std::printf("cgvdata: %s: %.1f s, peak %.3f, rms %.4f\n", ogg.string().c_str(), double(facts.frames) / RATE,
                    facts.peak, facts.rms);
        if (facts.frames == 0 || facts.peak <= 0.0) throw std::runtime_error(track.string() + " renders silent");
        playlist += ogg.string() + "\n";
    }
    genWriteText(list.string(), playlist);
}
