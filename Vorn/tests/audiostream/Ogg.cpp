// Ogg Vorbis streams, decoding a fixture that the test encodes itself.
#include <gtest/gtest.h>

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Vorn/src/AudioStream.h"
#include "Vorn/src/format/VorbisCheck.h"
#include "Vorn/tests/audiostream/TestAudio.h"

using namespace testaudio;

static const char VORN_SRC[] = "tests/Ogg";

namespace {

// Encodes interleaved float samples as Ogg Vorbis.
Bytes encodeOgg(int channels, long rate, const std::vector<float> &samples) {
    Bytes out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Quality 0.5 selects variable bitrate; the fixture cannot be built without an encoder, so a
    // refused channel and rate pair aborts the test process rather than returning empty bytes.
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.5f) != 0) std::abort();
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    ogg_packet header, comments, code;
    // The three header packets are queued first and then flushed to pages of their own, so the
    // audio packets that follow always begin on a fresh page.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    // Appends a finished page as its header bytes followed by its body bytes, which is the exact
    // on-disk layout of an Ogg page.
    auto emit = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    while (ogg_stream_flush(&os, &page)) emit();
    size_t frames = samples.size() / size_t(channels);
    for (size_t at = 0;;) {
        // Feeds at most 1024 frames per pass; one second at 44.1 kHz gives 43 full passes (44032
        // frames), one of 68, then a pass with n 0.
        size_t n = frames - at < 1024 ? frames - at : 1024;
        if (n == 0) {
            // Writing zero frames marks end of stream, so the encoder emits its last blocks with
            // the end flag in this same pass.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float **buf = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; i++)
                for (int c = 0; c < channels; c++) buf[c][i] = samples[(at + i) * size_t(channels) + size_t(c)];
            vorbis_analysis_wrote(&vd, int(n));
        }
        // Drains every block the encoder has ready; pageout only returns full pages, so leftover
        // packets wait for the final flush after the loop.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &page)) emit();
            }
        }
        // The loop ends only after the end-of-stream pass has been drained, so no block is lost
        // before the final flush.
        if (n == 0) break;
        at += n;
    }
    while (ogg_stream_flush(&os, &page)) emit();
    // Releases the libogg and libvorbis state in reverse order of initialisation.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// One second of 440 Hz in stereo at 44.1 kHz, the right channel at half level.
const Bytes &fixture() {
    // Encoded once on first use and then shared by every test; tests that alter the bytes take a
    // copy first.
    static Bytes ogg = [] {
        std::vector<float> s(44100 * 2);
        for (size_t i = 0; i < 44100; i++) {
            // Left samples peak at 0.5 and right samples at half that, 0.25, the levels the first
            // test checks.
            float v = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));
            s[2 * i] = v;
            s[2 * i + 1] = v * 0.5f;
        }
        return encodeOgg(2, 44100, s);
    }();
    return ogg;
}

// Each read asks for piece * 8 bytes and appends n / 4 floats, stopping at the first read that
// returns 0; 8 bytes is one stereo float frame, and 384 * 8 = 3072 is also a multiple of the 4 and
// 12 byte frames of mono and three channels.
std::vector<float> decodeAll(InputStream *s, size_t piece = 4096) {
    std::vector<float> out;
    std::vector<float> buf(piece * 2);
    for (;;) {
        size_t n = s->read(s, piece * 8, buf.data());
        if (n == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + long(n / 4));
    }
    return out;
}

TEST(Ogg, FileDecodesToInterleavedFloat) {
    TempFile tmp(fixture(), ".ogg");
    AudioFormat f{};
    InputStream s = oggInputFile(&f, tmp.path.c_str());
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.sampleRate, 44100.0);
    EXPECT_EQ(f.encoding, AUDIO_ENCODING_FLOAT32);
    EXPECT_EQ(f.frameSize, 8u);
    EXPECT_EQ(f.nativeByteOrder, 1);
    // remaining counts bytes: 44100 frames of 8 bytes each.
    EXPECT_EQ(s.remaining, 44100u * 8);
    std::vector<float> all = decodeAll(&s);
    EXPECT_EQ(all.size(), 44100u * 2);
    // Measures channel 0 from frame 4410, past the first tenth of a second, over 30000 frames;
    // pitchOf gives cycles per frame, so it is scaled by 44100.
    EXPECT_NEAR(pitchOf(all.data() + 4410 * 2, 30000, 2, 0) * 44100, 440.0, 0.5);
    // These 1000 floats hold both channels interleaved, so the peak is the left channel's 0.5.
    EXPECT_NEAR(peakOf(all.data() + 20000, 1000), 0.5, 0.05);
    double right = 0;
    // Odd indices hold the right channel; this scans frames 10000 to 11999 of it.
    for (size_t i = 10000; i < 12000; i++) right = std::fmax(right, std::fabs(all[2 * i + 1]));
    EXPECT_NEAR(right, 0.25, 0.03);
    s.close(&s);
}

TEST(Ogg, PartialFramesAreRefusedWithoutReading) {
    TempFile tmp(fixture(), ".ogg");
    AudioFormat f{};
    InputStream a = oggInputFile(&f, tmp.path.c_str());
    InputStream b = oggInputFile(&f, tmp.path.c_str());
    float buf[512];
    // 7 bytes is not a multiple of the 8-byte frame, so the read is raised before any data is
    // taken.
    Caught c = catchVorn([&] { a.read(&a, 7, buf); });
    EXPECT_EQ(c.type, 0x1u);
    EXPECT_EQ(c.message, "Read length 7 is not a multiple of the frame size 8");
    // Nothing was consumed: both streams go on alike.
    float other[512];
    // Both reads ask for 2048 bytes, 256 frames; matching bytes prove that the refused read left
    // stream a where b starts.
    size_t na = a.read(&a, sizeof buf, buf), nb = b.read(&b, sizeof other, other);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(std::memcmp(buf, other, na), 0);
    a.close(&a);
    b.close(&b);
}

TEST(Ogg, SeekWithinTheFileAndItsBounds) {
    TempFile tmp(fixture(), ".ogg");
    AudioFormat f{};
    InputStream s = oggInputFile(&f, tmp.path.c_str());
    std::vector<float> all = decodeAll(&s);
    // 0.5 s is frame 22050, so the decoded floats from index 44100 should follow; the 200-float
    // buffer is 100 frames.
    oggInputSeek(&s, 0.5);
    float buf[200];
    ASSERT_EQ(s.read(&s, sizeof buf, buf), sizeof buf);
    for (int i = 0; i < 200; i++) EXPECT_NEAR(buf[i], all[22050 * 2 + i], 1e-4) << i;
    oggInputSeek(&s, 0.0);
    ASSERT_EQ(s.read(&s, sizeof buf, buf), sizeof buf);
    EXPECT_NEAR(buf[10], all[10], 1e-4);
    // A time equal to the one-second length is refused like later times and NaN; a negative time
    // takes a different error type and a numeric message.
    for (double t : {1.0, 5.0, std::nan("")}) {
        Caught c = catchVorn([&] { oggInputSeek(&s, t); });
        EXPECT_EQ(c.type, 0x200u) << t;
        EXPECT_EQ(c.message.rfind("Ogg seek time ", 0), 0u);
    }
    Caught neg = catchVorn([&] { oggInputSeek(&s, -1.0); });
    EXPECT_EQ(neg.type, 0xF0u);
    EXPECT_EQ(neg.message, "Ogg seek error -131");
    s.close(&s);
}

TEST(Ogg, StreamOverAnotherStream) {
    const Bytes &ogg = fixture();
    AudioFormat f{};
    // A decoder over another stream reports remaining as all ones and cannot seek.
    InputStream s = oggInputStream(&f, memoryInputStream(ogg.size(), ogg.data()));
    EXPECT_EQ(s.remaining, 0xFFFFFFFFu);
    EXPECT_EQ(f.frameSize, 8u);
    // Pieces of 1000 frames ask for 8000 bytes a read.
    EXPECT_EQ(decodeAll(&s, 1000).size(), 44100u * 2);
    Caught c = catchVorn([&] { oggInputSeek(&s, 0.1); });
    EXPECT_EQ(c.type, 0x1u);
    EXPECT_EQ(c.message, "This ogg stream is not seekable");
    s.close(&s);
}

TEST(Ogg, InvalidOrMissingFiles) {
    // The descriptor count is compared after the refused open, showing it left no file open.
    int fds = openFds();
    Bytes junk(5000, 0x33);
    TempFile tmp(junk, ".ogg");
    AudioFormat f{};
    Caught file = catchVorn([&] { oggInputFile(&f, tmp.path.c_str()); });
    EXPECT_EQ(file.type, 0xF00u);
    EXPECT_EQ(file.message, "Invalid ogg vorbis file");
    EXPECT_EQ(openFds(), fds);
    Caught stream = catchVorn([&] { oggInputStream(&f, memoryInputStream(junk.size(), junk.data())); });
    EXPECT_EQ(stream.message, "Invalid ogg vorbis file");
    // A missing path raises its own error type, and its message names the path.
    Caught missing = catchVorn([&] { oggInputFile(&f, "/nonexistent/music.ogg"); });
    EXPECT_EQ(missing.type, 0x40u);
    EXPECT_NE(missing.message.find("/nonexistent/music.ogg"), std::string::npos);
}

// A memory stream whose source fails once `limit` bytes have been read.
struct FailingSource {
    // Borrowed bytes; the test keeps them alive.
    const Bytes *data;
    // Read offset into data.
    size_t at;
    // Offset at which reads start failing.
    size_t limit;
    // Set by failingClose so a test can see whether the decoder closed its source.
    bool closed;
};

size_t failingRead(InputStream *s, size_t len, void *buffer) {
    auto *src = static_cast<FailingSource *>(s->source);
    // Every read at or past limit raises, so a failure repeats on each later call rather than
    // turning into end of stream.
    if (src->at >= src->limit) THROWV(EX_IO, 42, "The disk went away");
    // Clamps to the request, to the bytes left before limit and to the bytes left in data.
    size_t n = std::min({len, src->limit - src->at, src->data->size() - src->at});
    std::memcpy(buffer, src->data->data() + src->at, n);
    src->at += n;
    return n;
}

void failingClose(InputStream *s) { static_cast<FailingSource *>(s->source)->closed = true; }

TEST(Ogg, ASourceThatFailsRaisesItsOwnErrorThroughTheDecoder) {
    const Bytes &ogg = fixture();
    // While opening.
    FailingSource early{&ogg, 0, 100, false};
    AudioFormat f{};
    // With a limit of 100 bytes opening fails; the source's own value 42 and message reach the
    // caller.
    Caught c = catchVorn([&] { oggInputStream(&f, InputStream{0, &early, failingRead, failingClose}); });
    EXPECT_EQ(c.type, 0xF0u);
    EXPECT_EQ(c.value, 42);
    EXPECT_EQ(c.message, "The disk went away");
    EXPECT_FALSE(early.closed);  // the caller still owns it

    // While decoding.
    FailingSource late{&ogg, 0, ogg.size() - 100, false};
    InputStream s = oggInputStream(&f, InputStream{0, &late, failingRead, failingClose});
    Caught d = catchVorn([&] { decodeAll(&s); });
    EXPECT_EQ(d.message, "The disk went away");
    // A second decode raises the same error, because failingRead raises on every call past the
    // limit.
    Caught again = catchVorn([&] { decodeAll(&s); });
    EXPECT_EQ(again.message, "The disk went away");
    s.close(&s);
    // Closing the decoder closes the source it was given, unlike the failed open above.
    EXPECT_TRUE(late.closed);
}

}  // namespace

namespace {

// Sets the checksum of every page again after a change.
void setChecksums(Bytes &b) {
    size_t at = 0;
    // Walks page by page while "OggS" starts a page: 27 fixed header bytes, byte 26 counting the
    // segments, and the segment lengths summing to the body size.
    while (at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0) {
        size_t segments = b[at + 26], header = 27 + segments, body = 0;
        for (size_t i = 0; i < segments; i++) body += b[at + 27 + i];
        ogg_page page{&b[at], long(header), &b[at + header], long(body)};
        // Recomputes the page checksum over the edited bytes so the page is not dropped for a
        // checksum mismatch.
        ogg_page_checksum_set(&page);
        at += header + body;
    }
}

// The offset of the setup header packet (it begins with 5 and "vorbis").
size_t setupAt(const Bytes &b) {
    static const uint8_t tag[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    // Returns the first match; the test aborts if none is found.
    auto it = std::search(b.begin(), b.end(), std::begin(tag), std::end(tag));
    if (it == b.end()) std::abort();
    return size_t(it - b.begin());
}

}  // namespace

// Files of every shape the encoder makes pass the setup header check and decode.
TEST(Ogg, EncodedFilesOfEveryShapePassTheSetupHeaderCheck) {
    for (int channels : {1, 2, 3})
        for (long rate : {8000L, 22050L, 48000L}) {
            SCOPED_TRACE(std::to_string(channels) + " channels at " + std::to_string(rate));
            // A quarter second per shape: 3 channels at 8000 Hz gives 2000 frames, 6000 samples.
            std::vector<float> s(size_t(rate / 4) * size_t(channels));
            for (size_t i = 0; i < s.size(); i++) s[i] = 0.3f * float(std::sin(double(i) * 0.05));
            Bytes ogg = encodeOgg(channels, rate, s);
            AudioFormat f{};
            Caught c = catchVorn([&] {
                InputStream m = oggInputStream(&f, memoryInputStream(ogg.size(), ogg.data()));
                EXPECT_EQ(decodeAll(&m, 384).size(), size_t(rate / 4) * size_t(channels));
                m.close(&m);
                TempFile tmp(ogg, ".ogg");
                InputStream file = oggInputFile(&f, tmp.path.c_str());
                // remaining is in bytes: samples times 4 bytes per float.
                EXPECT_EQ(file.remaining, size_t(rate / 4) * size_t(channels) * 4);
                file.close(&file);
            });
            EXPECT_FALSE(c.raised) << c.message << ": " << c.cause;
        }
}

// One changed byte in the setup header (the first codebook's dimension count made 0, the
// page's checksum set again): the decoder divides by that count, so the file is refused,
// as a stream and as a file, before libvorbis sees the header.
TEST(Ogg, ASetupHeaderWithACodebookOfNoDimensionsIsRefused) {
    // A copy, so the shared fixture stays intact for the other tests.
    Bytes damaged = fixture();
    size_t setup = setupAt(damaged);
    // 7 bytes of packet type, 1 of the codebook count, 3 of the sync pattern: the first
    // codebook's dimension count (1 in every encoded file) is the next 16 bits.
    ASSERT_EQ(damaged[setup + 11], 1);
    ASSERT_EQ(damaged[setup + 12], 0);
    damaged[setup + 11] = 0;
    // Without new checksums the edited page would not match its checksum.
    setChecksums(damaged);
    AudioFormat f{};
    Caught stream = catchVorn([&] {
        InputStream m = oggInputStream(&f, memoryInputStream(damaged.size(), damaged.data()));
        m.close(&m);
    });
    EXPECT_EQ(stream.type, 0xF00u);
    EXPECT_EQ(stream.message, "Invalid ogg vorbis file");
    // Counted before the temporary file is made, so only descriptors the refused open might leave
    // would change the count.
    int fds = openFds();
    TempFile tmp(damaged, ".ogg");
    Caught file = catchVorn([&] {
        InputStream s = oggInputFile(&f, tmp.path.c_str());
        s.close(&s);
    });
    EXPECT_EQ(file.type, 0xF00u);
    EXPECT_EQ(file.message, "Invalid ogg vorbis file");
    EXPECT_EQ(file.cause, "Invalid vorbis setup header: codebook 0 has no dimensions");
    EXPECT_EQ(openFds(), fds);
}

// Setup headers cut short, or not a setup header at all.
TEST(Ogg, MalformedSetupHeadersAreRefused) {
    Bytes ogg = fixture();
    size_t setup = setupAt(ogg);
    // Ensures every cut below lies inside the file.
    ASSERT_GT(ogg.size(), setup + 64);
    struct Case {
        size_t length;
        uint8_t type;
        const char *message;
    };
    const Case cases[] = {
        {7, 5, "Invalid vorbis setup header: it ends inside the codebook count"},
        {9, 5, "Invalid vorbis setup header: it ends inside a codebook"},
        {14, 5, "Invalid vorbis setup header: it ends inside a codebook"},
        {40, 3, "Invalid vorbis setup header: no setup header where one belongs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        // Takes the first c.length bytes of the setup packet; 7 bytes stop before the codebook
        // count, while 9 and 14 end after the count, inside the sync pattern and the dimension
        // field.
        Bytes packet(ogg.begin() + long(setup), ogg.begin() + long(setup + c.length));
        // Type 5 keeps a setup packet; the type 3 case gives 40 bytes that are not a setup header.
        packet[0] = c.type;
        // Calls the check directly on the packet, with no stream or decoder around it.
        Caught r = catchVorn([&] { vorbisCheckSetup(packet.data(), packet.size()); });
        EXPECT_EQ(r.type, 0xF00u);
        EXPECT_EQ(r.message, c.message);
    }
}
