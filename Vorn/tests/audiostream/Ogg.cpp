// Ogg Vorbis streams, decoding a fixture that the test encodes itself.
#include <gtest/gtest.h>

#include <vorbis/vorbisenc.h>

#include <cmath>

#include "Vorn/src/AudioStream.h"
#include "Vorn/tests/audiostream/TestAudio.h"

using namespace testaudio;

static const char VORN_SRC[] = "tests/Ogg";

namespace {

// Encodes interleaved float samples as Ogg Vorbis.
Bytes encodeOgg(int channels, long rate, const std::vector<float> &samples) {
    Bytes out;
    vorbis_info vi;
    vorbis_info_init(&vi);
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
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    auto emit = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    while (ogg_stream_flush(&os, &page)) emit();
    size_t frames = samples.size() / size_t(channels);
    for (size_t at = 0;;) {
        size_t n = frames - at < 1024 ? frames - at : 1024;
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float **buf = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; i++)
                for (int c = 0; c < channels; c++) buf[c][i] = samples[(at + i) * size_t(channels) + size_t(c)];
            vorbis_analysis_wrote(&vd, int(n));
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &page)) emit();
            }
        }
        if (n == 0) break;
        at += n;
    }
    while (ogg_stream_flush(&os, &page)) emit();
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// One second of 440 Hz in stereo at 44.1 kHz, the right channel at half level.
const Bytes &fixture() {
    static Bytes ogg = [] {
        std::vector<float> s(44100 * 2);
        for (size_t i = 0; i < 44100; i++) {
            float v = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));
            s[2 * i] = v;
            s[2 * i + 1] = v * 0.5f;
        }
        return encodeOgg(2, 44100, s);
    }();
    return ogg;
}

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
    EXPECT_EQ(s.remaining, 44100u * 8);
    std::vector<float> all = decodeAll(&s);
    EXPECT_EQ(all.size(), 44100u * 2);
    EXPECT_NEAR(pitchOf(all.data() + 4410 * 2, 30000, 2, 0) * 44100, 440.0, 0.5);
    EXPECT_NEAR(peakOf(all.data() + 20000, 1000), 0.5, 0.05);
    double right = 0;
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
    Caught c = catchVorn([&] { a.read(&a, 7, buf); });
    EXPECT_EQ(c.type, 0x1u);
    EXPECT_EQ(c.message, "Read length 7 is not a multiple of the frame size 8");
    // Nothing was consumed: both streams go on alike.
    float other[512];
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
    oggInputSeek(&s, 0.5);
    float buf[200];
    ASSERT_EQ(s.read(&s, sizeof buf, buf), sizeof buf);
    for (int i = 0; i < 200; i++) EXPECT_NEAR(buf[i], all[22050 * 2 + i], 1e-4) << i;
    oggInputSeek(&s, 0.0);
    ASSERT_EQ(s.read(&s, sizeof buf, buf), sizeof buf);
    EXPECT_NEAR(buf[10], all[10], 1e-4);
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
    InputStream s = oggInputStream(&f, memoryInputStream(ogg.size(), ogg.data()));
    EXPECT_EQ(s.remaining, 0xFFFFFFFFu);
    EXPECT_EQ(f.frameSize, 8u);
    EXPECT_EQ(decodeAll(&s, 1000).size(), 44100u * 2);
    Caught c = catchVorn([&] { oggInputSeek(&s, 0.1); });
    EXPECT_EQ(c.type, 0x1u);
    EXPECT_EQ(c.message, "This ogg stream is not seekable");
    s.close(&s);
}

TEST(Ogg, InvalidOrMissingFiles) {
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
    Caught missing = catchVorn([&] { oggInputFile(&f, "/nonexistent/music.ogg"); });
    EXPECT_EQ(missing.type, 0x40u);
    EXPECT_NE(missing.message.find("/nonexistent/music.ogg"), std::string::npos);
}

// A memory stream whose source fails once `limit` bytes have been read.
struct FailingSource {
    const Bytes *data;
    size_t at;
    size_t limit;
    bool closed;
};

size_t failingRead(InputStream *s, size_t len, void *buffer) {
    auto *src = static_cast<FailingSource *>(s->source);
    if (src->at >= src->limit) THROWV(EX_IO, 42, "The disk went away");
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
    Caught again = catchVorn([&] { decodeAll(&s); });
    EXPECT_EQ(again.message, "The disk went away");
    s.close(&s);
    EXPECT_TRUE(late.closed);
}

}  // namespace
