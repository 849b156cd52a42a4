#pragma once
// The data generator's parts: each writes the data files of one kind of catalogue member
// below the application directory. Every function is deterministic and may run on any
// thread; failures raise std::runtime_error.
#include <cstddef>
#include <string>

#include "tools/catalogue/Catalogue.h"

// A texture (every look but "font").
void genTextureFile(const CatalogueMember &texture, const std::string &appDir);
// A font file and its page textures (the members fonts/<font>_<k> of the texture set).
void genFontFiles(const CatalogueMember &font, const std::string &appDir);
// A sound effect (16-bit mono WAV).
void genSoundFile(const CatalogueMember &sound, const std::string &appDir);
// A skeleton (BVH).
void genArmatureFile(const CatalogueMember &armature, const std::string &appDir);
// A material library.
void genLibraryFile(const CatalogueMember &library, const Catalogue &catalogue, const std::string &appDir);
// A mesh (OVO) whose primitive groups name the materials of its library.
void genMeshFile(const CatalogueMember &mesh, const Catalogue &catalogue, const std::string &appDir);
// A name-generator table, built from the invented word list in wordsDir.
void genNameTable(const CatalogueMember &table, const std::string &wordsDir, const std::string &appDir);
// The music: the SoundFont copied from the system, and a playlist of generated tracks.
void genMusic(const std::string &soundFont, const std::string &appDir);
// The music of a tree for a program without the SoundFont synthesizer: each MIDI track of
// music/ingame.m3u8 rendered through music/soundfont.sf2 into an Ogg Vorbis file beside it,
// and the playlist rewritten to name those (MIDI files and SoundFont stay).
void genMusicOgg(const std::string &appDir);
// One track rendered as the game's synthesizer plays it (44100 Hz stereo) and encoded; what
// it sounded like.
struct GenRenderedTrack {
    size_t frames = 0;
    double peak = 0, rms = 0;
};
GenRenderedTrack genRenderMidiToOgg(const std::string &soundFont, const std::string &midiPath,
                                    const std::string &oggPath, const std::string &title);
// Contact sheets of a written data tree: PNG pages of every texture and sprite with its
// member name, and a waveform strip of every sound with its name and length.
void genSheets(const Catalogue &catalogue, const std::string &appDir, const std::string &sheetDir);
