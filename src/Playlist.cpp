#include "src/Playlist.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <windows.h>

#include <vector>
#endif

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/TextFile.h"
#include "src/MIDI.h"
#include "src/Process.h"
#include "src/Options.h"
#include "src/Refusal.h"

static const char VORN_SRC[] = "src/Playlist";

// ---------------------------------------------------------------- the music player

static void playerPlay(const AudioFormat *format, const InputStream *stream, bool looping) {
    if (musicSampler) {
        musicPlay(format, stream, looping);
        return;
    }
    InputStream s = *stream;
    if (s.close) s.close(&s);
}
static void playerStop() {
    if (musicSampler) musicStop();
}
static void playerVolume(float gain) {
    if (musicSampler) musicVolume(gain);
}

CGVPlaylistPlayer cgvPlaylistPlayer = {playerPlay, playerStop, playerVolume};

// ---------------------------------------------------------------- reading

static void freeBlock(void *block) { OFREE(block); }

uint32_t cgvPlaylistCount(const CGVPlaylist *playlist) { return playlist->entries.count; }

PlaylistEntry *cgvPlaylistEntry(const CGVPlaylist *playlist, uint32_t index) {
    return static_cast<PlaylistEntry *>(playlist->entries.data[index].p);
}

static void addEntry(CGVPlaylist *playlist, const char *dir, size_t dirLength, const char *line, size_t length,
                     float volume) {
    // Room for the record's head, the directory, '/', the line and the NUL.
    size_t size = offsetof(PlaylistEntry, path) + dirLength + length + 2;
    auto *entry = static_cast<PlaylistEntry *>(omalloc(__func__, VORN_SRC, __LINE__, size));
    if (!entry) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    ExceptionFinalizer fin;
    TRY
        TRY_FINALIZER(&fin, EX_ANY, entry, freeBlock);
        aListAdd(&playlist->entries, value64P(entry));
    END_TRY_NO_CATCH
    entry->volume = volume;
    entry->failed = 0;
    char *p = entry->path;
    if (length == 0 || line[0] != '/') {
        std::memcpy(p, dir, dirLength);
        p += dirLength;
        *p++ = '/';
    }
    std::memcpy(p, line, length);
    p[length] = 0;
}

#ifdef _WIN32
// A track's UTF-8 path is replaced by its short form, which opens through any file call, also
// a library's byte-string one that reads paths in the system code page (the framework's own
// take UTF-8 through the wide-character calls). A short form that still holds characters
// beyond ASCII (short names switched off on its volume) would not survive being stored a byte
// a character; the track keeps its UTF-8 path then.
static void shortenEntry(CGVPlaylist *playlist, uint32_t index) {
    auto *entry = cgvPlaylistEntry(playlist, index);
    const char *path = entry->path;
    int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (n >= 65536) {
        cgvRejectInput(nullptr, "Path too long (%i): %s\n", n, path);
        return;
    }
    std::vector<wchar_t> wide(size_t(n > 0 ? n : 1));
    if (n <= 0 || MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n) != n) {
        cgvRejectInput(nullptr, "Failed to convert to wide string: %s\n", path);
        return;
    }
    // The needed size with its zero, then the short path's length without it.
    DWORD size = GetShortPathNameW(wide.data(), nullptr, 0);
    std::vector<wchar_t> shortPath(size ? size : 1);
    DWORD length = size ? GetShortPathNameW(wide.data(), shortPath.data(), size) : 0;
    bool ascii = length > 0 && length < size;
    for (DWORD i = 0; ascii && i < length; i++) ascii = shortPath[i] < 0x80;
    if (!ascii) {
        cgvRejectInput(nullptr, "Failed to convert to short path: %s\n", path);
        return;
    }
    size_t bytes = offsetof(PlaylistEntry, path) + size_t(length) + 1;
    auto *shorter = static_cast<PlaylistEntry *>(omalloc(__func__, VORN_SRC, __LINE__, bytes));
    if (!shorter) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    shorter->volume = entry->volume;
    shorter->failed = 0;
    for (DWORD i = 0; i < length; i++) shorter->path[i] = char(shortPath[i]);
    shorter->path[length] = 0;
    playlist->entries.data[index].p = shorter;
    OFREE(entry);
}
#endif

static void readLines(CGVPlaylist *playlist, const char *path, const char *text) {
    const char *slash = std::strrchr(path, '/');
    size_t dirLength = slash ? size_t(slash - path) : 0;
    float volume = 1.0f;
    const char *p = text;
    while (*p) {
        size_t length = std::strcspn(p, "\r\n");
        const char *end = p + length;  // the line's end character, or the NUL
        size_t endLength = *end == '\r' && end[1] == '\n' ? 2 : *end ? 1 : 0;
        if (p[0] != '#') {
            addEntry(playlist, path, dirLength, p, length, volume);
#ifdef _WIN32
            shortenEntry(playlist, playlist->entries.count - 1);
#endif
        } else if (length >= 8 && std::strncmp(p, "#EXTVOL:", 8) == 0) {
            TRY
                volume = parseFloat(p + 8, length - 8 + endLength);
            CATCH(EX_BAD_DATA)
                cgvRejectInput(nullptr, "Failed to parse volume: %.*s\n", int(length), p);
                exceptionPrint();
            END_TRY
        }
        p = end + endLength;
    }
}

static void clearEntries(CGVPlaylist *playlist) {
    for (uint32_t i = 0; i < playlist->entries.count; i++) OFREE(playlist->entries.data[i].p);
    aListClear(&playlist->entries);
}

void cgvPlaylistInit(CGVPlaylist *playlist, const char *path) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &playlist->d, plDispose);
    playlist->d.name = "Playlist";
    aListInit(&playlist->entries, 16);
    playlist->current = -1;
    TRY
        char *text = txtRead(path);
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, text, freeBlock);
        readLines(playlist, path, text);
    CATCH(0xFF0)
        cgvRejectInput(nullptr, "Failed to read playlist %s", path);
        exceptionPrint();
    CATCH_ALSO(EX_ANY)
        // Out of memory part way: the scene keeps its playlist, so it stays, empty.
        exceptionPrint();
        clearEntries(playlist);
    END_TRY
}

// ---------------------------------------------------------------- playing

static void closeStream(void *stream) {
    auto *s = static_cast<InputStream *>(stream);
    if (s->close) s->close(s);
}

// The extension of a path: what follows the last '.' of its last component, or "".
static const char *extensionOf(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *dot = std::strrchr(slash ? slash : path, '.');
    return dot ? dot + 1 : "";
}

// Opens the entry and hands it to the player from position. Raises what opening raises;
// a seek failure of type 0x200 only stops the music.
static void playEntry(const PlaylistEntry *entry, double position) {
    const char *ext = extensionOf(entry->path);
    AudioFormat format{};
    InputStream stream{};
    void (*seek)(InputStream *, double);
    if (strcasecmp(ext, "mid") == 0) {
        // Without a SoundFont the synthesizer cannot be made (the stream would raise "out of
        // memory"): a MIDI entry is then a file that does not play.
        if (!midiSettings.soundFont) THROW(EX_IO, "No SoundFont is loaded to play %s", entry->path);
        stream = midiInputFile(entry->path, &midiSettings, false);
        format = midiFormat;
        seek = midiSeek;
    } else if (strcasecmp(ext, "ogg") == 0) {
        stream = oggInputFile(&format, entry->path);
        seek = oggInputSeek;
    } else if (strcasecmp(ext, "wav") == 0) {
        stream = wavInputFile(&format, entry->path);
        seek = wavInputSeek;
    } else {
        THROW(EX_BAD_DATA, "Unsupported file extension: %s", ext);
    }
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, &stream, closeStream);
        seek(&stream, position);
        cgvPlaylistPlayer.volume(entry->volume * cgvOptions.musicVolume);
        cgvPlaylistPlayer.play(&format, &stream, false);
    CATCH(EX_SYNTAX)
        cgvPlaylistPlayer.stop();
    END_TRY
}

bool cgvPlaylistSoundFontReported;

void cgvPlaylistPlay(CGVPlaylist *playlist, uint32_t index, double position) {
    uint32_t count = playlist->entries.count;
    if (count == 0) return;
    cgvUseApplicationDir();
    TRY
        // The cycle's entry, or when it cannot be opened the next one that can, from its start.
        bool playing = false;
        playlist->current = int32_t(index % count);
        for (uint32_t k = 0; k < count && !playing; k++) {
            uint32_t i = uint32_t((uint64_t(index) + k) % count);
            PlaylistEntry *entry = cgvPlaylistEntry(playlist, i);
            TRY
                playEntry(entry, k == 0 ? position : 0.0);
                playlist->current = int32_t(i);
                playing = true;
            CATCH(0xFF0)
                if (!entry->failed) {
                    // A missing SoundFont silences every MIDI entry alike: said once a run.
                    bool silentMidi = !midiSettings.soundFont && strcasecmp(extensionOf(entry->path), "mid") == 0;
                    if (!silentMidi || !cgvPlaylistSoundFontReported) {
                        cgvRejectInput(nullptr, "Failed to play file %s\n", entry->path);
                        exceptionPrint();
                    }
                    if (silentMidi) cgvPlaylistSoundFontReported = true;
                    entry->failed = 1;
                }
            END_TRY
        }
        if (!playing) cgvPlaylistPlayer.stop();
    CATCH(EX_ANY)
        cgvUseUserDir();
        RETHROW();
    END_TRY
    cgvUseUserDir();
}

void cgvPlaylistStop(CGVPlaylist *playlist) {
    cgvPlaylistPlayer.stop();
    playlist->current = -1;
}

void plDispose(Disposable *d) {
    auto *playlist = reinterpret_cast<CGVPlaylist *>(d);
    if (playlist->current != -1) cgvPlaylistPlayer.stop();
    clearEntries(playlist);
    aListUninit(&playlist->entries);
}
