// Audio input streams: the WAV reader, the Ogg Vorbis decoder over libvorbisfile and the
// MIDI renderer over the SoundFont synthesizer.
#include "Vorn/src/AudioStream.h"

#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/ds/PList.h"
#include "Vorn/src/format/VorbisCheck.h"
#include "Vorn/src/tsf/tml.h"
#include "Vorn/src/tsf/tsf.h"

// Passed as the file name to every allocation and exception made here, next to the function and
// the line.
static const char VORN_SRC[] = "src/AudioStream";

// ================================================================ WAV

const WavGuid WAV_GUID_PCM_INT = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const WavGuid WAV_GUID_PCM_FLOAT = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Each value equals le32 of the four ASCII bytes, so a chunk id read from the file is compared as
// one integer.
enum : uint32_t {
    RIFF_ID_RIFF = 0x46464952,  // "RIFF"
    RIFF_ID_WAVE = 0x45564157,  // "WAVE"
    RIFF_ID_FMT = 0x20746D66,   // "fmt "
    RIFF_ID_DATA = 0x61746164,  // "data"
};

// Both helpers build the value from bytes in little-endian order, so the WAV fields decode the
// same whatever the host's byte order.
static inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
static inline uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The caller makes sure size is 16, 18 or 40 and that b holds that many bytes. A 16-byte body
// fills only the first six fields, an 18-byte one adds extensionSize, and only the 40-byte
// extensible form reaches validBits, channelMask and the sub-format GUID.
static void wavFormatDecode(WavFormat *f, const uint8_t *b, uint32_t size) {
    f->formatTag = le16(b);
    f->channels = le16(b + 2);
    f->sampleRate = le32(b + 4);
    f->byteRate = le32(b + 8);
    f->blockAlign = le16(b + 12);
    f->bitsPerSample = le16(b + 14);
    // The shorter forms end before these fields: they stay zero.
    f->extensionSize = size >= 18 ? le16(b + 16) : 0;
    f->validBits = size >= 40 ? le16(b + 18) : 0;
    f->channelMask = size >= 40 ? le32(b + 20) : 0;
    std::memset(&f->subFormat, 0, sizeof f->subFormat);
    if (size >= 40) {
        f->subFormat.data1 = le32(b + 24);
        f->subFormat.data2 = le16(b + 28);
        f->subFormat.data3 = le16(b + 30);
        std::memcpy(f->subFormat.data4, b + 32, 8);
    }
}

// Skips size bytes of a chunk and the pad byte that follows an odd size.
static void wavSkip(InputStream *source, uint32_t size) {
    // Counted in 64 bits: a size of 0xFFFFFFFF is odd, and its pad byte makes 2^32, which a 32-bit
    // counter would wrap to 0.
    uint64_t left = uint64_t(size) + (size & 1);
    uint8_t scrap[64];
    while (left) {
        size_t piece = left < sizeof scrap ? size_t(left) : sizeof scrap;
        // Reads at most 64 bytes into scrap per step; a read of zero bytes before the count runs
        // out means the file ended inside the chunk.
        size_t n = source->read(source, piece, scrap);
        if (n == 0) THROW(EX_IO, "Unexpected end of file");
        left -= n;
    }
}

// Reads the 12-byte RIFF header, then walks the chunks. A fmt chunk is decoded into format, any
// other chunk before data is skipped with its pad byte, and the walk stops at the data chunk with
// the source on its first sample byte. Returns the size the data chunk claims. format must arrive
// zeroed, because a zero bitsPerSample is how a data chunk before any fmt chunk is caught. The
// RIFF size in bytes 4 to 7 is not read.
uint32_t wavPrepare(uint8_t *header, WavFormat *format, InputStream *source) {
    inputStreamReadFullyL(source, __func__, VORN_SRC, __LINE__, 12, header);
    uint32_t riff = le32(header), wave = le32(header + 8);
    if (riff != RIFF_ID_RIFF) THROW(EX_BAD_DATA, "Expected RIFF (0x46464952), got %#x", riff);
    if (wave != RIFF_ID_WAVE) THROW(EX_BAD_DATA, "Expected WAVE (0x45564157), got %#x", wave);
    for (;;) {
        uint32_t id = 0, dataSize = 0;
        bool done = false;
        TRY
            uint8_t chunk[8];
            inputStreamReadFullyL(source, __func__, VORN_SRC, __LINE__, 8, chunk);
            id = le32(chunk);
            uint32_t size = le32(chunk + 4);
            if (id == RIFF_ID_FMT) {
                // These three sizes are the only ones wavFormatDecode knows, and each fits in
                // body.
                if (size != 16 && size != 18 && size != 40)
                    THROW(EX_BAD_DATA, "Expected format chunk size to be 16, 18 or 40, got %u", size);
                uint8_t body[40];
                inputStreamReadFullyL(source, __func__, VORN_SRC, __LINE__, size, body);
                wavFormatDecode(format, body, size);
                // A later fmt chunk overwrites an earlier one. Zero bits is refused here because
                // it means no format yet in the data branch.
                if (format->bitsPerSample == 0) THROW(EX_BAD_DATA, "Expected nonzero bit depth");
            } else if (id == RIFF_ID_DATA) {
                if (format->bitsPerSample == 0) THROW(EX_BAD_DATA, "Missing format subchunk before data subchunk");
                // The source's count is what it still holds (a memory stream copies by it):
                // a chunk that claims more keeps it, and reading past it ends the data.
                if (size < source->remaining) source->remaining = size;
                // dataSize keeps the claimed size even when remaining was cut shorter, so wavRead
                // is bounded by the chunk and stopped earlier by the end of the source.
                dataSize = size;
                done = true;
            } else {
                wavSkip(source, size);
            }
        // A recoverable failure inside a chunk is raised again with the same type and the chunk id
        // as context; id stays 0 when the 8-byte chunk header itself could not be read.
        CATCH(EX_RECOVERABLE)
            THROW_CAUSED(exceptionCurrent()->type, "In subchunk %#x", id);
        END_TRY
        if (done) return dataSize;
    }
}

static bool guidEquals(const WavGuid &a, const WavGuid &b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && std::memcmp(a.data4, b.data4, 8) == 0;
}

AudioFormat *wavFormatGet(AudioFormat *out, const WavFormat *f) {
    // An extensible chunk counts as integer or float only by its sub-format GUID; bitsPerSample
    // then picks the width.
    bool pcm = f->formatTag == WAV_TAG_PCM || (f->formatTag == WAV_TAG_EXTENSIBLE && guidEquals(f->subFormat, WAV_GUID_PCM_INT));
    bool flt = f->formatTag == WAV_TAG_FLOAT ||
               (f->formatTag == WAV_TAG_EXTENSIBLE && guidEquals(f->subFormat, WAV_GUID_PCM_FLOAT));
    AudioEncoding encoding;
    if (pcm) {
        switch (f->bitsPerSample) {
        case 8: encoding = AUDIO_ENCODING_UINT8; break;
        case 16: encoding = AUDIO_ENCODING_INT16; break;
        case 24: encoding = AUDIO_ENCODING_INT24; break;
        case 32: encoding = AUDIO_ENCODING_INT32; break;
        default: THROW(EX_BAD_DATA, "Unsupported wav pcm int bit depth %u", unsigned(f->bitsPerSample));
        }
    } else if (flt) {
        if (f->bitsPerSample != 32)
            THROW(EX_BAD_DATA, "Unsupported wav pcm float bit depth %u", unsigned(f->bitsPerSample));
        encoding = AUDIO_ENCODING_FLOAT32;
    } else if (f->formatTag == WAV_TAG_EXTENSIBLE) {
        const WavGuid &g = f->subFormat;
        THROW(EX_BAD_DATA, "Unsupported wav subformat %08X - %04X - %04X - %02X %02X %02X %02X %02X %02X %02X %02X",
              g.data1, unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3],
              g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    } else {
        THROW(EX_BAD_DATA, "Unsupported wav encoding %u", unsigned(f->formatTag));
    }
    // A frame of no bytes or a rate of zero would stall every reader of the stream.
    if (f->channels == 0) THROW(EX_BAD_DATA, "Invalid wav channel count %u", unsigned(f->channels));
    if (f->sampleRate == 0) THROW(EX_BAD_DATA, "Invalid wav sample rate %u", f->sampleRate);
    out->channels = f->channels;
    out->sampleRate = f->sampleRate;
    out->encoding = encoding;
    out->nativeByteOrder = 1;
    // Whole bytes per frame: for example, 2 channels of 24 bits give 2 × 24 / 8 = 6. Only 8, 16,
    // 24 and 32 bits get this far, so the division is exact.
    out->frameSize = uint32_t(f->channels) * f->bitsPerSample / 8;
    return out;
}

// Reads stop at the end of the data chunk: chunks after it are not samples.
static size_t wavRead(InputStream *stream, size_t len, void *buffer) {
    // The state made by wavInputStream; after wavClose it is null and reads return 0.
    auto *s = static_cast<WavStreamState *>(stream->source);
    if (!s) return 0;
    // The bytes of the data chunk not yet delivered. With dataSize 1000 and dataRead 990, 10 are
    // left, so a read of 64 asks the inner stream for only 10.
    size_t left = s->dataSize - s->dataRead;
    if (len > left) len = left;
    if (len == 0) return 0;
    size_t n = s->inner.read(&s->inner, len, buffer);
    // Bounds the count in case the inner read reports more than it was asked for.
    if (n > left) n = left;
    s->dataRead += uint32_t(n);
    // Lowers remaining but stops at zero instead of wrapping.
    stream->remaining -= n < stream->remaining ? n : stream->remaining;
    return n;
}

// Clears source first so a second close does nothing; the inner stream is copied out before the
// state is freed and is closed last.
static void wavClose(InputStream *stream) {
    auto *s = static_cast<WavStreamState *>(stream->source);
    if (!s) return;
    InputStream inner = s->inner;
    OFREE(s);
    stream->source = nullptr;
    if (inner.close) inner.close(&inner);
}

// Takes source by value and owns it on success: the returned stream reads only the data chunk, and
// wavClose closes source. When wavPrepare or wavFormatGet raises, nothing has been allocated yet
// and source stays the caller's. file and dataStart stay empty here, so such a stream cannot seek;
// wavInputFile fills them in.
InputStream wavInputStream(AudioFormat *format, InputStream source) {
    uint8_t header[12];
    WavFormat wav;
    // Zeroed so that wavPrepare can spot a missing fmt chunk by a bitsPerSample of zero.
    std::memset(&wav, 0, sizeof wav);
    uint32_t dataSize = wavPrepare(header, &wav, &source);
    wavFormatGet(format, &wav);
    auto *s = static_cast<WavStreamState *>(OMALLOC(sizeof(WavStreamState)));
    s->inner = source;
    s->file = nullptr;
    s->dataStart = 0;
    s->dataSize = dataSize;
    s->blockAlign = wav.blockAlign;
    s->sampleRate = wav.sampleRate;
    s->dataRead = 0;
    return InputStream{s->dataSize, s, wavRead, wavClose};
}

static void closeInputStream(void *stream) {
    auto *s = static_cast<InputStream *>(stream);
    if (s->close) s->close(s);
}

// Opens path and parses it through wavInputStream, then records the FILE handle and the offset of
// the first sample byte, both of which wavInputSeek needs.
InputStream wavInputFile(AudioFormat *format, const char *path) {
    InputStream file = fileInputStream(path);
    InputStream wav;
    TRY
        ExceptionFinalizer fin;
        // Closes the file only when parsing fails; after that the wav stream owns it.
        TRY_FINALIZER(&fin, EX_ANY, &file, closeInputStream);
        wav = wavInputStream(format, file);
    END_TRY_NO_CATCH
    auto *s = static_cast<WavStreamState *>(wav.source);
    s->file = file.source;
    errno = 0;
    // wavPrepare stopped on the first sample byte, so this position is the start of the data.
    // errno is cleared first, so a failure that sets no errno is reported as EIO.
    off_t at = ftello(static_cast<FILE *>(s->file));
    if (at < 0) {
        int e = errno ? errno : EIO;
        // Closes the wav stream, and with it the file, before raising.
        wavClose(&wav);
        THROW(EX_IO, "Failed to get wav file position: %s", errnoStr(e));
    }
    s->dataStart = at;
    return wav;
}

// Seeks a stream from wavInputFile to a time, rounded down to a whole frame. For example, 1.5 s at
// 44100 Hz with blockAlign 4 is 66150 frames, an offset of 264600 bytes, so the file goes to
// dataStart + 264600.
void wavInputSeek(InputStream *stream, double seconds) {
    auto *s = static_cast<WavStreamState *>(stream->source);
    if (!s || !s->file) THROW(EX_ILLEGAL, "This wav stream is not seekable");
    // In 64 bits: an hour of 48 kHz 7.1 float audio is past 2^31 bytes.
    double frames = std::trunc(seconds * double(s->sampleRate));
    double offset = frames * double(s->blockAlign);
    // Written with ! so that NaN is refused too; an offset equal to dataSize is allowed and leaves
    // nothing to read.
    if (!(offset >= 0.0) || offset > double(s->dataSize)) THROW(EX_SYNTAX, "Wav seek time %f out of bounds", seconds);
    int64_t bytes = int64_t(offset);
    if (fseeko(static_cast<FILE *>(s->file), off_t(s->dataStart + bytes), SEEK_SET) != 0)
        THROW(EX_IO, "Wav seek failed: %s", errnoStr(errno ? errno : EIO));
    // dataRead follows the file position so that wavRead keeps the right bound.
    s->dataRead = uint32_t(bytes);
    // The count keeps telling how many sample bytes are left to read.
    stream->remaining = s->dataSize - s->dataRead;
    s->inner.remaining = stream->remaining;
}

// ================================================================ Ogg Vorbis

// The decoder record: libvorbisfile's file record and the data source behind it. A
// failure inside a read callback is kept here and raised once libvorbisfile has returned.
struct OggDecoder {
    OggVorbis_File vf;
    InputStream source;  // streams built on another stream
    FILE *file;          // streams opened by name
    VorbisCheck *check;  // streams built on another stream: sees every byte before libvorbis
    // Once set, every later read callback reports an error without reading, and oggRead raises the
    // stored exception on each call.
    uint8_t failed;
    // A copy of the exception a read callback caught, raised later from outside libvorbisfile.
    Exception error;
};

// The read callback for streams built on another stream. It reads the source once, feeds the bytes
// to the check and reports whole items. An exception is caught here and kept in the decoder, so
// that it never passes through libvorbisfile.
static size_t oggStreamReadCb(void *buffer, size_t size, size_t count, void *dataSource) {
    auto *d = static_cast<OggDecoder *>(dataSource);
    // A zero size would divide by zero below.
    if (d->failed || size == 0) {
        errno = EIO;
        return 0;
    }
    // Caps size × count at the largest multiple of size that fits, instead of wrapping on
    // overflow.
    size_t want = count <= SIZE_MAX / size ? size * count : SIZE_MAX / size * size;
    size_t got = 0;
    TRY
        got = d->source.read(&d->source, want, buffer);
        if (got > want) got = want;
        vorbisCheckFeed(d->check, buffer, got);
    CATCH(EX_ANY)
        d->error = *exceptionCurrent();
        d->failed = 1;
    END_TRY
    // libvorbisfile tells an error from the end of the data by errno.
    errno = d->failed ? EIO : 0;
    // Whole items only: with size 4 and 10 bytes read, 2 items are reported.
    return d->failed ? 0 : got / size;
}

// The read callback for streams opened by name. Nothing is checked here, because oggCheckFile
// checked the whole file before decoding began.
static size_t oggFileReadCb(void *buffer, size_t size, size_t count, void *dataSource) {
    auto *d = static_cast<OggDecoder *>(dataSource);
    errno = 0;
    return std::fread(buffer, size, count, d->file);
}

static int oggFileSeekCb(void *dataSource, ogg_int64_t offset, int whence) {
    auto *d = static_cast<OggDecoder *>(dataSource);
    // Returns -1 when the file is gone.
    if (!d->file) return -1;
    return fseeko(d->file, off_t(offset), whence);
}

static long oggFileTellCb(void *dataSource) {
    auto *d = static_cast<OggDecoder *>(dataSource);
    return long(ftello(d->file));
}

// With no seek or tell function, libvorbisfile treats the stream as unseekable and reads it once
// in order. No close function is given either, so closing stays with oggCloseStream and
// oggCloseFile.
static const ov_callbacks OGG_STREAM_CALLBACKS = {oggStreamReadCb, nullptr, nullptr, nullptr};
static const ov_callbacks OGG_FILE_CALLBACKS = {oggFileReadCb, oggFileSeekCb, nullptr, oggFileTellCb};

// Raises what a read callback caught, as it was raised.
static void oggRaiseCaught(OggDecoder *d) {
    // failed is never cleared, so every call after a failure raises the same exception again.
    if (!d->failed) return;
    const Exception &e = d->error;
    exceptionThrow(e.function, e.file, e.line, false, e.type, e.value, "%s", e.message);
}

// Samples are always delivered as 32-bit float, so a frame is 4 bytes per channel: 8 for stereo.
AudioFormat *oggFormatGet(AudioFormat *out, const vorbis_info *info) {
    out->channels = uint32_t(info->channels);
    out->sampleRate = double(info->rate);
    out->encoding = AUDIO_ENCODING_FLOAT32;
    out->nativeByteOrder = 1;
    out->frameSize = uint32_t(info->channels) * 4;
    return out;
}

// Accepts what this reader can deliver: 1 to 255 channels at a positive rate.
static vorbis_info *oggCheckedInfo(OggDecoder *d) {
    // Link -1 is the current link, and a null info is passed through as null.
    vorbis_info *info = ov_info(&d->vf, -1);
    if (info && (info->channels < 1 || info->channels > 255 || info->rate < 1)) return nullptr;
    return info;
}

// Decodes into interleaved floats. length must be a whole number of frames of the current link,
// and the frame count is capped to the int range libvorbisfile takes. ov_read_float gives one
// array per channel, copied here frame by frame. Returns 0 at the end of the data.
static size_t oggRead(InputStream *stream, size_t length, void *out) {
    auto *d = static_cast<OggDecoder *>(stream->source);
    if (!d) return 0;
    // Raises any failure a read callback kept from an earlier call before decoding further.
    oggRaiseCaught(d);
    vorbis_info *info = ov_info(&d->vf, -1);
    if (!info || info->channels < 1) THROW(EX_BAD_DATA, "Invalid ogg vorbis file");
    size_t channels = size_t(info->channels);
    size_t frameSize = channels * 4;
    if (length % frameSize)
        THROW(EX_ILLEGAL, "Read length %zu is not a multiple of the frame size %zu", length, frameSize);
    size_t want = length / frameSize;
    if (want == 0) return 0;
    if (want > 0x7FFFFFFF) want = 0x7FFFFFFF;
    float **pcm = nullptr;
    int link = 0;
    long frames = ov_read_float(&d->vf, &pcm, int(want), &link);
    oggRaiseCaught(d);
    if (frames < 0) THROW(EX_BAD_DATA, "Invalid ogg vorbis file");
    // A later link of a chained file may have other channels: never write past the frames
    // asked for.
    vorbis_info *now = ov_info(&d->vf, link);
    size_t have = now && now->channels > 0 ? size_t(now->channels) : channels;
    // For example, 100 frames at 2 channels is 800 bytes. If the new link has 6 channels, 100
    // frames would need 2400 bytes, so only 800 / 24 = 33 frames (792 bytes) are copied.
    if (size_t(frames) * have * 4 > length) frames = long(length / (have * 4));
    auto *dst = static_cast<float *>(out);
    for (long i = 0; i < frames; i++)
        for (size_t c = 0; c < have; c++) *dst++ = pcm[c][i];
    return size_t(frames) * have * 4;
}

// Frees the check and the record; libvorbisfile's state must be cleared before this.
static void oggFree(void *decoder) {
    auto *d = static_cast<OggDecoder *>(decoder);
    vorbisCheckDelete(d->check);
    OFREE(d);
}

static void vorbisCheckDeleteV(void *check) { vorbisCheckDelete(static_cast<VorbisCheck *>(check)); }

// Reads the whole file through the setup header check, then returns to its start: the
// decoder of a file seeks, so its reads cannot be checked as they come.
static void oggCheckFile(FILE *file) {
    VorbisCheck *check = vorbisCheckNew();
    TRY
        ExceptionFinalizer fin;
        // Mask 0: the check is deleted on success as well as on failure.
        TRY_FINALIZER(&fin, 0, check, vorbisCheckDeleteV);
        uint8_t block[16384];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0) vorbisCheckFeed(check, block, n);
        // fread returns 0 both at the end and on an error, and ferror tells them apart; a failed
        // rewind is raised too.
        if (std::ferror(file) || fseeko(file, 0, SEEK_SET) != 0) THROW(EX_IO, "%s", errnoStr(errno ? errno : EIO));
    END_TRY_NO_CATCH
}

// Clears source first so a second close does nothing; the decoder is freed even if closing the
// inner source raises.
static void oggCloseStream(InputStream *stream) {
    auto *d = static_cast<OggDecoder *>(stream->source);
    if (!d) return;
    stream->source = nullptr;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, d, oggFree);
        ov_clear(&d->vf);
        if (d->source.close) d->source.close(&d->source);
    END_TRY_NO_CATCH
}

// Works like oggCloseStream, but the source is the FILE; a failing fclose is raised as EX_IO after
// the decoder is freed.
static void oggCloseFile(InputStream *stream) {
    auto *d = static_cast<OggDecoder *>(stream->source);
    if (!d) return;
    stream->source = nullptr;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, d, oggFree);
        ov_clear(&d->vf);
        FILE *f = d->file;
        d->file = nullptr;
        if (f && std::fclose(f) != 0) THROW(EX_IO, "%s", errnoStr(errno ? errno : EIO));
    END_TRY_NO_CATCH
}

// Decodes an Ogg Vorbis stream that is read once in order and cannot seek. On success the returned
// stream owns source and closes it; on any failure source stays the caller's.
InputStream oggInputStream(AudioFormat *format, InputStream source) {
    // Zeroed, so failed starts clear and file stays null.
    auto *d = static_cast<OggDecoder *>(OCALLOC(sizeof(OggDecoder)));
    TRY
        d->check = vorbisCheckNew();
    CATCH(EX_ANY)
        OFREE(d);
        RETHROW();
    END_TRY
    d->source = source;
    // Reads and parses the headers through oggStreamReadCb.
    int result = ov_open_callbacks(d, &d->vf, nullptr, 0, OGG_STREAM_CALLBACKS);
    if (result != 0) {
        // libvorbisfile has cleared its record already.
        if (d->failed) {
            Exception e = d->error;
            oggFree(d);
            exceptionThrow(e.function, e.file, e.line, false, e.type, e.value, "%s", e.message);
        }
        oggFree(d);
        THROW(EX_BAD_DATA, "Invalid ogg vorbis file");
    }
    vorbis_info *info = oggCheckedInfo(d);
    if (!info) {
        ov_clear(&d->vf);  // the source stays the caller's
        oggFree(d);
        THROW(EX_BAD_DATA, "Invalid ogg vorbis file");
    }
    oggFormatGet(format, info);
    return InputStream{AUDIO_STREAM_LENGTH_UNKNOWN, d, oggRead, oggCloseStream};
}

// Opens path, checks the whole file, then decodes it with seeking, which oggInputSeek relies on. A
// missing file is raised as EX_FILE_NOT_FOUND and other open failures as EX_IO.
InputStream oggInputFile(AudioFormat *format, const char *path) {
    auto *d = static_cast<OggDecoder *>(OCALLOC(sizeof(OggDecoder)));
    errno = 0;
    d->file = fileOpen(path, "rb");
    if (!d->file) {
        int e = errno ? errno : EIO;
        OFREE(d);
        THROW(e == ENOENT ? EX_FILE_NOT_FOUND : EX_IO, "%s: %s", errnoStr(e), path);
    }
    TRY
        oggCheckFile(d->file);
    CATCH(EX_ANY)
        std::fclose(d->file);
        OFREE(d);
        RETHROW();
    END_TRY
    int result = ov_open_callbacks(d, &d->vf, nullptr, 0, OGG_FILE_CALLBACKS);
    vorbis_info *info = result == 0 ? oggCheckedInfo(d) : nullptr;
    if (!info) {
        if (result == 0) ov_clear(&d->vf);
        std::fclose(d->file);
        OFREE(d);
        THROW(EX_BAD_DATA, "Invalid ogg vorbis file");
    }
    oggFormatGet(format, info);
    ogg_int64_t total = ov_pcm_total(&d->vf, -1);
    // The total frames times the frame size: 441000 stereo frames give 3528000 bytes. It is 0 when
    // libvorbisfile cannot tell the total.
    size_t remaining = total > 0 ? size_t(total) * format->frameSize : 0;
    return InputStream{remaining, d, oggRead, oggCloseFile};
}

void oggInputSeek(InputStream *stream, double seconds) {
    auto *d = static_cast<OggDecoder *>(stream->source);
    // Only streams from oggInputFile can seek.
    if (!d || !d->file) THROW(EX_ILLEGAL, "This ogg stream is not seekable");
    double total = ov_time_total(&d->vf, -1);
    // Written with ! so that NaN is refused too; the end time itself is out of bounds.
    if (!(seconds < total)) THROW(EX_SYNTAX, "Ogg seek time %f out of bounds", seconds);
    int result = ov_time_seek(&d->vf, seconds);
    if (result == OV_ENOSEEK) THROW(EX_ILLEGAL, "This ogg stream is not seekable");
    // libvorbisfile's code is kept as the exception value.
    if (result != 0) THROWV(EX_IO, result, "Ogg seek error %i", result);
}

// ================================================================ MIDI

enum : uint32_t {
    MIDI_QUANTUM = 64,                        // frames between two applications of events
    MIDI_MAX_FILE = 64u * 1024 * 1024,        // no Standard MIDI File comes near this
};

// Float output at the settings' rate, 4 bytes per channel: 8 for stereo and 4 for mono.
AudioFormat *midiFormatGet(AudioFormat *out, const MidiSettings *settings) {
    out->channels = settings->stereo ? 2 : 1;
    out->sampleRate = settings->sampleRate;
    out->encoding = AUDIO_ENCODING_FLOAT32;
    out->nativeByteOrder = 1;
    out->frameSize = out->channels * 4;
    return out;
}

// Applies one message; while seeking, note-offs end their notes at once and percussion
// notes are not started.
static void midiApply(tsf *synth, const tml_message *m, bool seeking) {
    switch (m->type) {
    case TML_NOTE_OFF:
        if (seeking) tsf_channel_note_kill(synth, m->channel, m->key);
        else tsf_channel_note_off(synth, m->channel, m->key);
        break;
    case TML_NOTE_ON:
        // Velocity is scaled from 0..127 to 0..1, so 64 gives about 0.504.
        if (!(seeking && m->channel == 9)) tsf_channel_note_on(synth, m->channel, m->key, m->velocity / 127.0f);
        break;
    case TML_CONTROL_CHANGE:
        tsf_channel_midi_control(synth, m->channel, m->control, m->control_value);
        break;
    case TML_PROGRAM_CHANGE:
        // The last argument makes a program change on channel 9 pick from the drum presets.
        tsf_channel_set_presetnumber(synth, m->channel, m->program, m->channel == 9);
        break;
    case TML_PITCH_BEND:
        tsf_channel_set_pitchwheel(synth, m->channel, m->pitch_bend);
        break;
    default:
        break;
    }
}

// Renders length / frameSize frames of interleaved float, and a remainder below one frame is left
// unfilled. With endsAtLength set, output stops at the time of the last event; a looping stream is
// never cut short by time. framesRendered carries the quantum phase from one read to the next.
static size_t midiRead(InputStream *stream, size_t length, void *buffer) {
    auto *s = static_cast<MidiStreamState *>(stream->source);
    if (!s) return 0;
    size_t frames = length / s->frameSize;
    if (s->endsAtLength) {
        if (s->position >= s->length) return 0;
        // For example, at 44100 Hz with length 1000 ms and position 990 ms, 441 frames are left,
        // so a read of 4410 frames gives 441.
        double left = std::trunc(double(s->sampleRate) * (s->length - s->position) / 1000.0);
        if (left < double(frames)) frames = size_t(left);
    }
    auto *out = static_cast<float *>(buffer);
    size_t channels = s->frameSize / 4;
    const tml_message *last = s->messages;
    // The length of a quantum in ms: at 44100 Hz, 64 frames last about 1.451 ms.
    double quantumMs = double(MIDI_QUANTUM) * 1000.0 / double(s->sampleRate);
    for (size_t done = 0; done < frames;) {
        // The synthesizer renders 64-frame quanta from its start and lets events reach the
        // voices only between two of them. Events are therefore applied at the start of a
        // quantum, those whose time the quantum's end passes, whatever lengths the reads
        // have; a read that ends inside a quantum leaves the rest to the next read.
        uint32_t phase = s->framesRendered % MIDI_QUANTUM;
        size_t block = MIDI_QUANTUM - phase;
        // Phase 40 gives a block of 24 frames, or fewer if the read ends first.
        if (block > frames - done) block = frames - done;
        if (phase == 0) {
            while (s->current && s->position + quantumMs > double(s->current->time)) {
                midiApply(s->synth, s->current, false);
                last = s->current;
                s->current = s->current->next;
                // At the end of the list, a non-looping stream releases every note and applies no
                // more events. A looping one moves position back by the last event's time and
                // restarts the list, so time runs on from the loop point.
                if (!s->current) {
                    if (!s->looping) {
                        tsf_note_off_all(s->synth);
                        break;
                    }
                    s->position -= double(last->time);
                    s->current = s->messages;
                }
            }
        }
        s->position += double(block) * 1000.0 / double(s->sampleRate);
        tsf_render_float(s->synth, out + done * channels, int(block), 0);
        // Kept modulo 64, so it gives the phase where the next read starts within a quantum.
        s->framesRendered = uint32_t((s->framesRendered + block) % MIDI_QUANTUM);
        done += block;
    }
    // Counts every frame asked for; the early return gives 0 once a non-looping stream has reached
    // its length.
    return frames * s->frameSize;
}

// Clears source first so a second close does nothing, then frees the synth, the message list and
// the state.
static void midiCloseStream(InputStream *stream) {
    auto *s = static_cast<MidiStreamState *>(stream->source);
    if (!s) return;
    stream->source = nullptr;
    tsf_close(s->synth);
    tml_free(s->messages);
    OFREE(s);
}

static void pListUninitV(void *list) { pListUninit(static_cast<PList *>(list)); }
static void tmlFreeV(void *messages) { tml_free(static_cast<tml_message *>(messages)); }
static void tsfCloseV(void *synth) { tsf_close(static_cast<tsf *>(synth)); }

// Reads all of source into memory, parses it into a message list, and gives the stream its own
// synthesizer. source is read but not closed. The byte buffer is freed on every exit; the messages
// and the synth are freed only when a step fails, because on success the state owns them.
InputStream midiInputStream(InputStream source, const MidiSettings *settings, bool looping) {
    InputStream result{};
    TRY
        PList bytes;
        pListInit(&bytes, 1024, 1);
        ExceptionFinalizer freeBytes, freeMessages, closeSynth;
        TRY_FINALIZER(&freeBytes, 0, &bytes, pListUninitV);
        for (;;) {
            // Makes room for 1024 more bytes; pListAdded counts only what the read delivered.
            void *tail = pListTail(&bytes, 1024);
            size_t n = source.read(&source, 1024, tail);
            if (n == 0) break;
            pListAdded(&bytes, uint32_t(n));
            // Reading stops with an error once the data passes 64 MiB.
            if (bytes.count > MIDI_MAX_FILE) THROW(EX_BAD_DATA, "Invalid MIDI file");
        }
        tml_message *messages = tml_load_memory(bytes.data, bytes.count);
        if (!messages) THROW(EX_BAD_DATA, "Invalid MIDI file");
        TRY_FINALIZER(&freeMessages, EX_ANY, messages, tmlFreeV);
        // tsf_copy shares the loaded font of settings->soundFont but has voices and channels of
        // its own.
        tsf *synth = tsf_copy(settings->soundFont);
        if (!synth) THROW(EX_OUT_OF_MEMORY, "Could not allocate space for MIDI synth");
        TRY_FINALIZER(&closeSynth, EX_ANY, synth, tsfCloseV);
        if (settings->maxVoices != 0 && !tsf_set_max_voices(synth, settings->maxVoices))
            THROW(EX_OUT_OF_MEMORY, "Could not allocate space for MIDI synth");
        // Channel 9 starts on bank 128, preset 0, which matches the drum flag midiApply passes for
        // channel 9.
        tsf_channel_set_bank_preset(synth, 9, 128, 0);
        tsf_set_output(synth, settings->stereo ? TSF_STEREO_INTERLEAVED : TSF_MONO, int(settings->sampleRate),
                       settings->gainDb);

        // What happens at time 0 happens before the first frame.
        tml_message *current = messages;
        while (current && current->time == 0) {
            midiApply(synth, current, false);
            current = current->next;
        }
        // length is the time in ms of the last event, so a file whose events all fall at time 0
        // has length 0.
        double length = 0;
        if (current) {
            const tml_message *last = current;
            while (last->next) last = last->next;
            length = last->time;
        } else if (!looping) {
            // With no events after time 0, a non-looping stream releases its notes at once.
            tsf_note_off_all(synth);
        }

        auto *s = static_cast<MidiStreamState *>(OMALLOC(sizeof(MidiStreamState)));
        s->synth = synth;
        s->messages = messages;
        s->current = current;
        // The rate falls back to 44100 Hz when the settings give 0; midiRead takes all its timing
        // from this field.
        s->sampleRate = settings->sampleRate ? settings->sampleRate : 44100;
        s->frameSize = settings->stereo ? 8 : 4;
        s->looping = looping ? 1 : 0;
        s->endsAtLength = looping ? 0 : 1;
        s->length = length;
        s->position = 0;
        s->framesRendered = 0;
        result = InputStream{AUDIO_STREAM_LENGTH_UNKNOWN, s, midiRead, midiCloseStream};
    END_TRY_NO_CATCH
    return result;
}

// The file is read whole, so it is closed as soon as the stream exists. A failure to build the
// stream closes the file, and a failure to close the file closes the new stream.
InputStream midiInputFile(const char *path, const MidiSettings *settings, bool looping) {
    InputStream file = fileInputStream(path);
    InputStream midi;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, &file, closeInputStream);
        midi = midiInputStream(file, settings, looping);
    END_TRY_NO_CATCH
    // The stream keeps nothing of the file.
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, &midi, closeInputStream);
        file.close(&file);
    END_TRY_NO_CATCH
    return midi;
}

// Jumps to a time by silencing all 16 channels and replaying, from the start, every message up to
// that time with seeking set. Controllers, programs and held notes come back this way. For
// example, 2.5 s becomes 2500 ms: every message at or before 2500 ms is applied, and reading
// resumes at the next one.
void midiSeek(InputStream *stream, double seconds) {
    auto *s = static_cast<MidiStreamState *>(stream->source);
    if (!s) return;
    for (int c = 0; c < 16; c++) tsf_channel_sounds_off_all(s->synth, c);
    if (!(seconds > 0.0)) seconds = 0.0;  // also NaN
    double target = std::trunc(seconds * 1000.0);
    tml_message *m = s->messages;
    while (m && double(m->time) <= target) {
        midiApply(s->synth, m, true);
        m = m->next;
    }
    s->current = m;
    s->position = target;
}

// Releases all notes and drops the remaining events, and the notes' release still renders on later
// reads. A stream with no events left is unchanged.
void midiStop(InputStream *stream) {
    auto *s = static_cast<MidiStreamState *>(stream->source);
    if (!s || !s->current) return;
    tsf_note_off_all(s->synth);
    s->current = nullptr;
}

// True once a non-looping stream has used up its events, after midiStop, or once the stream is
// closed.
bool midiIsStopped(InputStream *stream) {
    auto *s = static_cast<MidiStreamState *>(stream->source);
    return !s || !s->current;
}

// The time of the last event in ms, or 0 after close.
double midiGetMillisecondLength(InputStream *stream) {
    auto *s = static_cast<MidiStreamState *>(stream->source);
    return s ? s->length : 0.0;
}

double midiGetMillisecondPosition(InputStream *stream) {
    auto *s = static_cast<MidiStreamState *>(stream->source);
    return s ? s->position : 0.0;
}

// Lets callers change the stream's synthesizer directly; null once the stream is closed.
tsf *midiGetSynth(InputStream *stream) {
    auto *s = static_cast<MidiStreamState *>(stream->source);
    return s ? s->synth : nullptr;
}

#include "Vorn/src/AudioStream.kiv"
