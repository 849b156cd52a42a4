#pragma once
// The in-game music: a playlist file read each time a game scene is built, whose entries
// the scene plays one per game cycle. Tracks are MIDI files (through the SoundFont), Ogg
// Vorbis or WAV, opened only when played and streamed by the framework's music player.
//
// File format: UTF-8 text, one item per line; a line ends at LF, at CR, or at CR LF.
//   "#EXTVOL:<float>"  the volume (a factor of full volume) of the entries that follow;
//                      1.0 until the first such line
//   "#..."             any other line beginning with '#' is a comment
//   anything else      an entry: the whole line is the track's path, relative to the
//                      playlist's directory unless it begins with '/'
// The entries are the player's own file: any path is taken as it stands.
//
// Nothing here ends the game: a missing or unreadable playlist leaves an empty or partial
// playlist, a bad volume line keeps the previous volume, and a track that cannot be opened
// is reported once and skipped in favour of the next entry that plays.
#include <cstdint>

#include "Vorn/src/AudioStream.h"
#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/AList.h"

struct PlaylistEntry {
    float volume;     // the volume in force when the entry was read
    uint8_t failed;   // 1 once opening it failed and was reported
    char path[1];     // NUL-terminated, the playlist's directory joined to a relative line
};

struct CGVPlaylist {
    Disposable d;      // dispose function plDispose
    AList entries;     // PlaylistEntry pointers, in file order
    int32_t current;   // the entry last played, -1 for none
};

// Reads the file into a fresh playlist. A file that cannot be read (types 0xFF0) prints
// "Failed to read playlist %s" and the exception report, and leaves the playlist empty and
// usable; any other failure (memory) disposes the playlist and is not passed on.
void cgvPlaylistInit(CGVPlaylist *playlist, const char *path);
// Plays entry index mod the entry count from position seconds, in the application
// directory. An entry that cannot be opened is reported ("Failed to play file %s" and the
// report) the first time only and the following entries are tried from their start; when
// none opens the music stops. A seek failure of type 0x200 only stops the music.
void cgvPlaylistPlay(CGVPlaylist *playlist, uint32_t index, double position);
void cgvPlaylistStop(CGVPlaylist *playlist);
// Set once a MIDI entry failed for want of a SoundFont (reported once a run, then silence).
extern bool cgvPlaylistSoundFontReported;
void plDispose(Disposable *d);

uint32_t cgvPlaylistCount(const CGVPlaylist *playlist);
PlaylistEntry *cgvPlaylistEntry(const CGVPlaylist *playlist, uint32_t index);

// What the playlist asks of the music player; the framework's music functions by default.
// Without audio (audioInit not run: tests, the server) a stream is opened and checked but
// then closed instead of played.
struct CGVPlaylistPlayer {
    void (*play)(const AudioFormat *format, const InputStream *stream, bool looping);
    void (*stop)();
    void (*volume)(float gain);
};
extern CGVPlaylistPlayer cgvPlaylistPlayer;
