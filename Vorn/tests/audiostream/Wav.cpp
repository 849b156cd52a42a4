// WAV streams: layouts, malformed files, reads bounded by the data chunk, seeking.
#include <gtest/gtest.h>

#include <cstdio>

#include "Vorn/src/AudioStream.h"
#include "Vorn/tests/audiostream/TestAudio.h"

using namespace testaudio;

namespace {

// Concatenates already encoded chunks in the given order and wraps them in a RIFF container of
// form WAVE. This lets each test control chunk order exactly, such as data before fmt, LIST before
// data, or chunks after the data.
Bytes wav(const std::vector<Bytes> &chunks) {
    Bytes all;
    for (const Bytes &c : chunks) putBytes(all, c);
    return riff("WAVE", all);
}

// Reads everything the stream gives, in pieces of `piece` bytes.
Bytes drain(InputStream *s, size_t piece = 7) {
    Bytes out;
    std::vector<uint8_t> buf(piece);
    // Reading stops only when read returns 0. The default piece of 7 bytes is not a multiple of
    // the 2-, 4-, 6- or 8-byte frames used here, so reads split frames at odd places.
    for (;;) {
        size_t n = s->read(s, piece, buf.data());
        if (n == 0) break;
        // Only the first n bytes of buf were written by this read. The long cast gives the
        // iterator offset a signed type.
        out.insert(out.end(), buf.begin(), buf.begin() + long(n));
    }
    return out;
}

// One accepted fmt variant with what the parser must report for it. frameSize is channels times
// bytes per sample, e.g. 24-bit stereo gives 2 × 3 = 6. listBeforeData puts a LIST chunk between
// fmt and data.
struct Layout {
    const char *name;
    Bytes fmt;
    bool listBeforeData;
    AudioEncoding encoding;
    uint32_t channels;
    uint32_t frameSize;
};

// Each layout is opened twice over the same bytes: once through wavInputFile on a temporary file,
// once through wavInputStream over memory. Both must yield exactly the data chunk.
TEST(Wav, EveryLayoutOpensAsFileAndAsStream) {
    const Layout layouts[] = {
        {"pcm8 mono", wavFmt(1, 1, 8000, 8), false, AUDIO_ENCODING_UINT8, 1, 1},
        {"pcm16 stereo", wavFmt(1, 2, 44100, 16), false, AUDIO_ENCODING_INT16, 2, 4},
        {"pcm24 stereo", wavFmt(1, 2, 48000, 24), false, AUDIO_ENCODING_INT24, 2, 6},
        {"pcm32 mono", wavFmt(1, 1, 22050, 32), false, AUDIO_ENCODING_INT32, 1, 4},
        {"float32 stereo", wavFmt(3, 2, 44100, 32), false, AUDIO_ENCODING_FLOAT32, 2, 8},
        {"fmt 18 with LIST", wavFmt(1, 2, 44100, 16, 18), true, AUDIO_ENCODING_INT16, 2, 4},
        {"extensible int24", wavFmt(0xFFFE, 2, 96000, 24, 40, 1), false, AUDIO_ENCODING_INT24, 2, 6},
        {"extensible float", wavFmt(0xFFFE, 1, 44100, 32, 40, 3), true, AUDIO_ENCODING_FLOAT32, 1, 4},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        // Ten frames of data, e.g. 80 bytes for float32 stereo, so the piece sizes used by drain
        // split frames.
        Bytes samples = counting(l.frameSize * 10);
        std::vector<Bytes> chunks{chunk("fmt ", l.fmt)};
        // The LIST chunk sits between fmt and data, so the parser must skip a chunk it does not
        // use before it reaches the samples.
        if (l.listBeforeData) chunks.push_back(listChunk("INFO", chunk("INAM", Bytes{'x', 0})));
        chunks.push_back(chunk("data", samples));
        Bytes file = wav(chunks);

        TempFile tmp(file, ".wav");
        AudioFormat f{};
        InputStream s = wavInputFile(&f, tmp.path.c_str());
        EXPECT_EQ(f.encoding, l.encoding);
        EXPECT_EQ(f.channels, l.channels);
        EXPECT_EQ(f.frameSize, l.frameSize);
        EXPECT_EQ(f.nativeByteOrder, 1);
        // remaining starts at the data chunk's byte count and must reach 0 after draining.
        EXPECT_EQ(s.remaining, samples.size());
        EXPECT_EQ(drain(&s), samples);
        EXPECT_EQ(s.remaining, 0u);
        s.close(&s);

        AudioFormat g{};
        // The memory stream reads from file's buffer, which outlives m.
        InputStream m = wavInputStream(&g, memoryInputStream(file.size(), file.data()));
        EXPECT_EQ(g.sampleRate, f.sampleRate);
        EXPECT_EQ(drain(&m, 64), samples);
        m.close(&m);
    }
    EXPECT_STREQ(kivStr_AudioEncoding(AUDIO_ENCODING_INT24), "AUDIO_ENCODING_INT24");
    // An encoding value without a name maps to a fixed fallback string rather than failing.
    EXPECT_STREQ(kivStr_AudioEncoding(7), "Invalid AudioEncoding");
}

// One malformed input: type and message are those of the raised exception, and cause is the text
// of the wrapped cause.
struct Bad {
    const char *name;
    Bytes file;
    uint32_t type;
    const char *message;
    const char *cause;  // NULL: no cause
};

TEST(Wav, MalformedFilesRaiseAndCloseTheFile) {
    Bytes pcm16 = wavFmt(1, 2, 44100, 16);
    Bytes guid2 = wavFmt(0xFFFE, 2, 44100, 16, 40, 2);
    Bytes zeroBits = wavFmt(1, 2, 44100, 16);
    // Byte 14 of a standard fmt body is the low byte of the bit depth field. Clearing it turns 16
    // into 0 while the rest stays valid.
    zeroBits[14] = 0;
    Bytes truncatedList = wav({chunk("fmt ", pcm16), listChunk("INFO", Bytes(40, 'a'))});
    // Cutting 10 bytes leaves the LIST chunk's declared size reaching past the end of the file, so
    // skipping it fails.
    truncatedList.resize(truncatedList.size() - 10);
    Bytes truncatedFmt = wav({chunk("fmt ", pcm16)});
    // Dropping 4 bytes leaves the fmt chunk shorter than its declared 16.
    truncatedFmt.resize(truncatedFmt.size() - 4);
    Bytes notRiff = wav({chunk("fmt ", pcm16)});
    // Only the leading four-byte tag is replaced; the rest of the container stays intact.
    std::memcpy(notRiff.data(), "RIFX", 4);
    Bytes notWave = riff("AVI ", chunk("fmt ", pcm16));
    Bytes fmt20 = pcm16;
    // Zero padding to 20 bytes gives a fmt size outside the accepted 16, 18 and 40.
    fmt20.resize(20, 0);
    const Bad cases[] = {
        {"not RIFF", notRiff, 0xF00, "Expected RIFF (0x46464952), got 0x58464952", nullptr},
        {"not WAVE", notWave, 0xF00, "Expected WAVE (0x45564157), got 0x20495641", nullptr},
        {"short header", Bytes{'R', 'I', 'F', 'F', 0, 0}, 0x20, "Unexpected end of stream", nullptr},
        {"fmt size 20", wav({chunk("fmt ", fmt20)}), 0xF00, "In subchunk 0x20746d66",
         "Expected format chunk size to be 16, 18 or 40, got 20"},
        {"data before fmt", wav({chunk("data", Bytes(4)), chunk("fmt ", pcm16)}), 0xF00, "In subchunk 0x61746164",
         "Missing format subchunk before data subchunk"},
        {"truncated skipped chunk", truncatedList, 0xF0, "In subchunk 0x5453494c", "Unexpected end of file"},
        {"truncated fmt", truncatedFmt, 0x20, "In subchunk 0x20746d66", "Unexpected end of stream"},
        {"no data chunk", wav({chunk("fmt ", pcm16)}), 0x20, "In subchunk 0", "Unexpected end of stream"},
        {"zero bits", wav({chunk("fmt ", zeroBits)}), 0xF00, "In subchunk 0x20746d66", "Expected nonzero bit depth"},
        {"float64", wav({chunk("fmt ", wavFmt(3, 1, 44100, 64)), chunk("data", Bytes(8))}), 0xF00,
         "Unsupported wav pcm float bit depth 64", nullptr},
        {"pcm12", wav({chunk("fmt ", wavFmt(1, 1, 44100, 12)), chunk("data", Bytes(8))}), 0xF00,
         "Unsupported wav pcm int bit depth 12", nullptr},
        {"adpcm", wav({chunk("fmt ", wavFmt(2, 1, 44100, 4)), chunk("data", Bytes(8))}), 0xF00,
         "Unsupported wav encoding 2", nullptr},
        {"unknown subformat", wav({chunk("fmt ", guid2), chunk("data", Bytes(8))}), 0xF00,
         "Unsupported wav subformat 00000002 - 0000 - 0010 - 80 00 00 AA 00 38 9B 71", nullptr},
        {"no channels", wav({chunk("fmt ", wavFmt(1, 0, 44100, 16)), chunk("data", Bytes(8))}), 0xF00,
         "Invalid wav channel count 0", nullptr},
    };
    // The descriptor count taken before the loop must hold after every failing open, so each
    // failure path has to close the file it opened.
    int fds = openFds();
    for (const Bad &b : cases) {
        SCOPED_TRACE(b.name);
        TempFile tmp(b.file, ".wav");
        AudioFormat f{};
        Caught c = catchVorn([&] { wavInputFile(&f, tmp.path.c_str()); });
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.type, b.type);
        EXPECT_EQ(c.message, b.message);
        // A null cause in the table is compared as an empty string.
        EXPECT_EQ(c.cause, b.cause ? b.cause : "");
        EXPECT_EQ(openFds(), fds);
    }
    // A path that cannot be opened raises a different exception type from the parse failures.
    Caught missing = catchVorn([] {
        AudioFormat f{};
        wavInputFile(&f, "/nonexistent/sound.wav");
    });
    EXPECT_EQ(missing.type, 0x40u);
}

// A 46-byte file whose data chunk holds two bytes but claims many more: over memory the
// stream copies no byte past the buffer, and a reader of the whole chunk meets the end of
// the data; the inner stream of a file counts what the file holds.
TEST(Wav, ADataChunkLargerThanItsSourceEndsWithTheSource) {
    // One claimed size fits a small buffer and one lies near the 32-bit limit; neither may change
    // how many bytes are read.
    for (uint32_t claimed : {4096u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(claimed);
        Bytes file = wav({chunk("fmt ", wavFmt(1, 1, 8000, 16)), chunk("data", Bytes{0x11, 0x22})});
        ASSERT_EQ(file.size(), 46u);
        // The 46 bytes are a 12-byte RIFF header and the 24-byte fmt chunk, then the data tag at
        // 36 and its size at 40. This writes the claimed size there little-endian, leaving the two
        // samples at 44 and 45.
        for (int i = 0; i < 4; i++) file[40 + i] = uint8_t(claimed >> (8 * i));
        // The buffer is a block of its own, so a read past it is caught by the sanitizers.
        std::vector<uint8_t> held(file.begin(), file.end());

        AudioFormat f{};
        InputStream s = wavInputStream(&f, memoryInputStream(held.size(), held.data()));
        // remaining reports the declared size, not what the source holds.
        EXPECT_EQ(s.remaining, claimed);
        uint8_t buf[64];
        // The 0xEE fill shows which bytes the read wrote: only the first two may change.
        std::memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(s.read(&s, sizeof buf, buf), 2u);
        EXPECT_EQ(buf[0], 0x11);
        EXPECT_EQ(buf[1], 0x22);
        EXPECT_EQ(buf[2], 0xEE);
        EXPECT_EQ(s.read(&s, sizeof buf, buf), 0u);
        s.close(&s);

        InputStream whole = wavInputStream(&f, memoryInputStream(held.size(), held.data()));
        std::vector<uint8_t> chunkBytes(4096);
        // The read that demands every requested byte meets the end of the source after two bytes
        // and raises.
        Caught c = catchVorn([&] { inputStreamReadFullyL(&whole, "test", "tests/Wav", 0, 4096, chunkBytes.data()); });
        EXPECT_EQ(c.type, 0x20u);
        EXPECT_EQ(c.message, "Unexpected end of stream");
        whole.close(&whole);

        // As a file: the chunk's size is told, the file's bytes hold what the inner stream has.
        TempFile tmp(file, ".wav");
        InputStream onDisk = wavInputFile(&f, tmp.path.c_str());
        EXPECT_EQ(onDisk.remaining, claimed);
        // The inner stream counts the 2 bytes after the data header in the file. Reads stop there
        // while remaining still shows the claim.
        EXPECT_EQ(static_cast<WavStreamState *>(onDisk.source)->inner.remaining, 2u);
        EXPECT_EQ(onDisk.read(&onDisk, sizeof buf, buf), 2u);
        EXPECT_EQ(onDisk.read(&onDisk, sizeof buf, buf), 0u);
        onDisk.close(&onDisk);
    }
}

TEST(Wav, PadBytesAreSkippedAndReadsStopAtTheEndOfTheData) {
    // An odd chunk before the data, an odd data chunk, and chunks after it.
    Bytes samples = counting(5, 0x40);
    // The 3-byte junk chunk is odd, so under RIFF a pad byte follows it before the data header.
    // The LIST and id3 chunks after the 5-byte data must never come out as samples.
    Bytes file = wav({chunk("fmt ", wavFmt(1, 1, 8000, 8)), chunk("junk", Bytes{9, 9, 9}),
                      chunk("data", samples), chunk("LIST", Bytes(30, 0x7F)), chunk("id3 ", Bytes(11, 0x55))});
    TempFile tmp(file, ".wav");
    AudioFormat f{};
    InputStream s = wavInputFile(&f, tmp.path.c_str());
    EXPECT_EQ(s.remaining, 5u);
    uint8_t buf[100];
    // A 100-byte request returns only the 5 data bytes.
    EXPECT_EQ(s.read(&s, sizeof buf, buf), 5u);
    EXPECT_EQ(Bytes(buf, buf + 5), samples);
    EXPECT_EQ(s.read(&s, sizeof buf, buf), 0u);
    s.close(&s);

    // The same through a stream that is not a file.
    InputStream m = wavInputStream(&f, memoryInputStream(file.size(), file.data()));
    EXPECT_EQ(drain(&m), samples);
    m.close(&m);
}

TEST(Wav, SeekBoundsAndPositions) {
    // 1000 frames a second, 16-bit stereo: 100 frames, frame i holds bytes 4i+1 .. 4i+4.
    Bytes samples = counting(400);
    // The 3-byte LIST chunk is odd, so the data starts after a pad byte, and seek offsets must be
    // measured from the real data start.
    Bytes file = wav({chunk("fmt ", wavFmt(1, 2, 1000, 16)), chunk("LIST", Bytes(3, 1)), chunk("data", samples)});
    TempFile tmp(file, ".wav");
    AudioFormat f{};
    InputStream s = wavInputFile(&f, tmp.path.c_str());
    uint8_t buf[8];

    // 0.05 s at 1000 frames a second is frame 50, byte 50 × 4 = 200. After reading one frame, 400
    // − 204 = 196 bytes remain.
    wavInputSeek(&s, 0.05);
    ASSERT_EQ(s.read(&s, 4, buf), 4u);
    EXPECT_EQ(buf[0], samples[200]);
    EXPECT_EQ(s.remaining, 196u);

    EXPECT_EQ(drain(&s).size(), 196u);
    wavInputSeek(&s, 0.0);  // back to the first sample after the end was reached
    ASSERT_EQ(s.read(&s, 4, buf), 4u);
    EXPECT_EQ(buf[0], samples[0]);

    wavInputSeek(&s, 0.1);  // exactly the duration
    // 0.1 s is frame 100, byte 400, the end of the data, so the seek is allowed and the read
    // yields nothing.
    EXPECT_EQ(s.read(&s, 4, buf), 0u);

    // Times just past the duration, below zero and far beyond any offset must all raise. The
    // expected text is built with %f, so the message must print the time that way.
    for (double t : {0.101, -0.001, 1e300}) {
        Caught c = catchVorn([&] { wavInputSeek(&s, t); });
        EXPECT_EQ(c.type, 0x200u) << t;
        char expect[128];
        std::snprintf(expect, sizeof expect, "Wav seek time %f out of bounds", t);
        EXPECT_EQ(c.message, expect);
    }
    s.close(&s);

    InputStream m = wavInputStream(&f, memoryInputStream(file.size(), file.data()));
    // A stream over memory cannot be repositioned, so any seek raises, even one to 0.
    Caught c = catchVorn([&] { wavInputSeek(&m, 0.0); });
    EXPECT_EQ(c.type, 0x1u);
    EXPECT_EQ(c.message, "This wav stream is not seekable");
    m.close(&m);
}

TEST(Wav, SeekOffsetsBeyondTwoGigabytes) {
    // A data chunk that claims almost 4 GiB of float stereo at 44.1 kHz (8 bytes a frame);
    // only its first bytes are in the file.
    Bytes head = wav({chunk("fmt ", wavFmt(3, 2, 44100, 32))});
    Bytes data;
    putTag(data, "data");
    put32(data, 0xFFFFFF00u);
    putBytes(data, Bytes(64, 0));
    putBytes(head, data);
    TempFile tmp(head, ".wav");
    AudioFormat f{};
    InputStream s = wavInputFile(&f, tmp.path.c_str());
    auto *state = static_cast<WavStreamState *>(s.source);
    // dataStart is the file offset of the first sample, just after the 8-byte data header, which
    // here is 64 bytes before the end of the file.
    EXPECT_EQ(state->dataStart, int64_t(head.size() - 64));
    // 10000 s × 44100 frames × 8 bytes = 3 528 000 000, above 2^31. The offset must therefore be
    // computed and handed to the file in 64 bits, and ftello shows where the file was placed.
    wavInputSeek(&s, 10000.0);  // 3 528 000 000 bytes in
    EXPECT_EQ(int64_t(ftello(static_cast<FILE *>(state->file))), state->dataStart + 3528000000ll);
    uint8_t buf[8];
    EXPECT_EQ(s.read(&s, 8, buf), 0u);  // past the end of what the file holds
    // 12175 s × 352 800 bytes a second = 4 295 340 000, above the claimed 4 294 967 040, so the
    // seek is out of bounds.
    Caught c = catchVorn([&] { wavInputSeek(&s, 12175.0); });  // past the claimed size
    EXPECT_EQ(c.type, 0x200u);
    s.close(&s);
}

}  // namespace
