// The setup header check of Ogg Vorbis data, over libogg's page and packet assembly.
#include "Vorn/src/format/VorbisCheck.h"

#include <ogg/ogg.h>

#include <cmath>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/format/VorbisCheck";

namespace {

// Streams whose headers are still incomplete at one time; a file begins one per link.
const int PENDING_MAX = 8;

// One watched stream: the serial its pages are matched by, how many packets it has yielded (index
// 2 is the setup header), and libogg's packet assembly for it. used marks a slot whose stream
// state is initialised and must be cleared.
struct Pending {
    bool used;
    int serial;
    int packets;
    ogg_stream_state stream;
};

}  // namespace

// sync splits the fed bytes into pages; pending holds the streams whose setup header has not yet
// arrived.
struct VorbisCheck {
    ogg_sync_state sync;
    Pending pending[PENDING_MAX];
};

// ---------------------------------------------------------------- the setup header

namespace {

// A libogg bit reader with a bound: total is the packet length in bits, and every read or skip
// first checks that it stays inside, naming what was being read when it would not.
struct Bits {
    oggpack_buffer buffer;
    uint64_t total;

    long read(int n, const char *what) {
        if (uint64_t(oggpack_bits(&buffer)) + uint64_t(n) > total)
            THROW(EX_BAD_DATA, "Invalid vorbis setup header: it ends inside %s", what);
        return oggpack_read(&buffer, n);
    }
    // Advances in pieces of at most 0x10000000 bits so that each count fits the int that
    // oggpack_adv takes. A codebook's value skip can be larger: 0x30000001 bits advances
    // 0x10000000 three times, then 1.
    void skip(uint64_t n, const char *what) {
        if (uint64_t(oggpack_bits(&buffer)) + n > total)
            THROW(EX_BAD_DATA, "Invalid vorbis setup header: it ends inside %s", what);
        while (n > 0) {
            int piece = n > 0x10000000 ? 0x10000000 : int(n);
            oggpack_adv(&buffer, piece);
            n -= uint64_t(piece);
        }
    }
};

// The bit width of v: 0 for 0, 1 for 1, 3 for 5.
int ilog(uint32_t v) {
    int bits = 0;
    while (v) {
        bits++;
        v >>= 1;
    }
    return bits;
}

// The largest r with r to the power dim at most entries.
uint64_t lookup1Values(uint32_t entries, uint32_t dim) {
    // p is at most entries (under 2^24) before each multiplication, and r stays near entries, so
    // the product fits in 64 bits.
    auto fits = [&](uint64_t r) {
        uint64_t p = 1;
        for (uint32_t i = 0; i < dim; i++) {
            p *= r;
            if (p > entries) return false;
        }
        return true;
    };
    // pow can land one off, so the estimate is corrected both ways. For 8 entries and dimension 3,
    // an estimate of 1 rises to 2 because 3^3 = 27 exceeds 8. Zero entries give 0.
    auto r = uint64_t(std::floor(std::pow(double(entries), 1.0 / double(dim))));
    while (r > 0 && !fits(r)) r--;
    while (fits(r + 1)) r++;
    return r;
}

void checkCodebook(Bits &b, uint32_t index) {
    // Each codebook must begin with the 24-bit sync pattern.
    if (b.read(24, "a codebook") != 0x564342)
        THROW(EX_BAD_DATA, "Invalid vorbis setup header: codebook %u has no sync pattern", index);
    auto dim = uint32_t(b.read(16, "a codebook"));
    auto entries = uint32_t(b.read(24, "a codebook"));
    // The decoder divides by the dimension count.
    if (dim == 0) THROW(EX_BAD_DATA, "Invalid vorbis setup header: codebook %u has no dimensions", index);
    if (b.read(1, "a codebook")) {
        // Ordered lengths: runs of entries of one length, each length one more.
        uint32_t length = uint32_t(b.read(5, "codeword lengths")) + 1;
        for (uint32_t i = 0; i < entries;) {
            // The run is read in just enough bits to hold the entries left, so 5 entries give a
            // 3-bit run. A run of zero does not advance i but still raises length, so zero runs
            // end at the length check within 32 rounds.
            auto run = uint32_t(b.read(ilog(entries - i), "codeword lengths"));
            if (run > entries - i || length > 32)
                THROW(EX_BAD_DATA, "Invalid vorbis setup header: codebook %u has too many codeword lengths", index);
            i += run;
            length++;
        }
    } else {
        // Unordered lengths are 5 bits per entry. When sparse, a 1-bit flag comes first, and a
        // clear flag means the entry is unused and has no length.
        bool sparse = b.read(1, "codeword lengths");
        for (uint32_t i = 0; i < entries; i++)
            if (!sparse || b.read(1, "codeword lengths")) b.read(5, "codeword lengths");
    }
    long lookup = b.read(4, "a codebook");
    if (lookup == 1 || lookup == 2) {
        // Skips 64 bits of minimum and delta, reads the value width (1 to 16), skips the sequence
        // flag, then skips the multiplicands. With entries under 2^24 and dim under 2^16, values *
        // bits stays under 2^44.
        b.skip(64, "a codebook");
        uint64_t bits = uint64_t(b.read(4, "a codebook")) + 1;
        b.read(1, "a codebook");
        uint64_t values = lookup == 1 ? lookup1Values(entries, dim) : uint64_t(entries) * dim;
        b.skip(values * bits, "a codebook's values");
    } else if (lookup != 0) {
        THROW(EX_BAD_DATA, "Invalid vorbis setup header: codebook %u has lookup type %ld", index, lookup);
    }
}

// A book number must be below the count read from the header; what names the referring field in
// the message.
void checkBook(long book, uint32_t books, const char *what) {
    if (book < 0 || uint64_t(book) >= books)
        THROW(EX_BAD_DATA, "Invalid vorbis setup header: %s names codebook %ld of %u", what, book, books);
}

void checkFloor(Bits &b, uint32_t books) {
    long type = b.read(16, "a floor");
    if (type == 0) {
        // Skips 54 bits of fixed fields, then checks each of up to 16 book numbers.
        b.skip(8 + 16 + 16 + 6 + 8, "a floor");
        long count = b.read(4, "a floor") + 1;
        for (long i = 0; i < count; i++) checkBook(b.read(8, "a floor"), books, "a floor");
    } else if (type == 1) {
        // Five bits allow at most 31 partitions, which fit classOf. Four-bit class numbers give at
        // most 16 classes, which fit dims.
        long partitions = b.read(5, "a floor");
        int classOf[32];
        int classes = 0;
        for (long p = 0; p < partitions; p++) {
            classOf[p] = int(b.read(4, "a floor"));
            if (classOf[p] + 1 > classes) classes = classOf[p] + 1;
        }
        int dims[16];
        for (int c = 0; c < classes; c++) {
            dims[c] = int(b.read(3, "a floor")) + 1;
            // A master book is present only when subclasses is nonzero. The 1 << subclasses
            // subclass books are stored plus one, so a stored 0 means none.
            long subclasses = b.read(2, "a floor");
            if (subclasses) checkBook(b.read(8, "a floor"), books, "a floor class");
            for (long s = 0; s < (1L << subclasses); s++) {
                long book = b.read(8, "a floor") - 1;
                if (book >= 0) checkBook(book, books, "a floor subclass");
            }
        }
        b.read(2, "a floor");
        int rangeBits = int(b.read(4, "a floor"));
        // Each partition adds its class's dimension count of rangeBits-wide values. Partitions of
        // 3 and 2 dimensions with 7 range bits skip 35 bits.
        for (long p = 0; p < partitions; p++) b.skip(uint64_t(dims[classOf[p]]) * uint64_t(rangeBits), "a floor");
    } else {
        THROW(EX_BAD_DATA, "Invalid vorbis setup header: floor type %ld", type);
    }
}

void checkResidue(Bits &b, uint32_t books) {
    long type = b.read(16, "a residue");
    if (type > 2) THROW(EX_BAD_DATA, "Invalid vorbis setup header: residue type %ld", type);
    b.skip(24 + 24 + 24, "a residue");
    // Six bits plus one give at most 64 partitions, which fit cascade.
    long partitions = b.read(6, "a residue") + 1;
    checkBook(b.read(8, "a residue"), books, "a residue's classification");
    long cascade[64];
    for (long p = 0; p < partitions; p++) {
        long low = b.read(3, "a residue");
        long high = b.read(1, "a residue") ? b.read(5, "a residue") : 0;
        // The cascade is 3 low bits plus optional 5 high bits, and each set bit requires one book.
        // Low 5 with high 1 gives 13, with bits 0, 2 and 3 set, so three books are read.
        cascade[p] = high * 8 + low;
    }
    for (long p = 0; p < partitions; p++)
        for (int bit = 0; bit < 8; bit++)
            if (cascade[p] >> bit & 1) checkBook(b.read(8, "a residue"), books, "a residue");
}

}  // namespace

// The type byte 5 and the six-byte marker fill the 56 bits skipped below. Every time transform
// must be 0, and floors and residues are checked against the codebook count.
void vorbisCheckSetup(const uint8_t *packet, size_t length) {
    if (length < 7 || packet[0] != 5 || std::memcmp(packet + 1, "vorbis", 6) != 0)
        THROW(EX_BAD_DATA, "Invalid vorbis setup header: no setup header where one belongs");
    Bits b;
    oggpack_readinit(&b.buffer, const_cast<uint8_t *>(packet), long(length));
    b.total = uint64_t(length) * 8;
    b.skip(56, "the packet type");
    auto books = uint32_t(b.read(8, "the codebook count")) + 1;
    for (uint32_t i = 0; i < books; i++) checkCodebook(b, i);
    long transforms = b.read(6, "the time transforms") + 1;
    for (long i = 0; i < transforms; i++)
        if (b.read(16, "the time transforms") != 0)
            THROW(EX_BAD_DATA, "Invalid vorbis setup header: unknown time transform");
    long floors = b.read(6, "the floor count") + 1;
    for (long i = 0; i < floors; i++) checkFloor(b, books);
    long residues = b.read(6, "the residue count") + 1;
    for (long i = 0; i < residues; i++) checkResidue(b, books);
    // The mappings and modes that follow the decoder checks itself.
}

// ---------------------------------------------------------------- pages and packets

VorbisCheck *vorbisCheckNew() {
    // Zeroed memory starts every pending slot unused.
    auto *c = static_cast<VorbisCheck *>(OCALLOC(sizeof(VorbisCheck)));
    ogg_sync_init(&c->sync);
    return c;
}

void vorbisCheckDelete(VorbisCheck *check) {
    if (!check) return;
    for (Pending &p : check->pending)
        if (p.used) ogg_stream_clear(&p.stream);
    ogg_sync_clear(&check->sync);
    OFREE(check);
}

// Once unused, a slot no longer matches its serial, so the stream's later pages are ignored.
static void release(Pending *p) {
    ogg_stream_clear(&p->stream);
    p->used = false;
}

static void checkPage(VorbisCheck *c, ogg_page *page) {
    int serial = ogg_page_serialno(page);
    // A beginning-of-stream page claims the first unused slot for its serial; when all slots are
    // in use, it throws.
    if (ogg_page_bos(page)) {
        Pending *free = nullptr;
        for (Pending &p : c->pending)
            if (!p.used && !free) free = &p;
        if (!free) THROW(EX_BAD_DATA, "Invalid ogg vorbis file: more than %d streams begin at once", PENDING_MAX);
        std::memset(free, 0, sizeof *free);
        if (ogg_stream_init(&free->stream, serial) != 0) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        free->used = true;
        free->serial = serial;
    }
    Pending *p = nullptr;
    for (Pending &q : c->pending)
        if (q.used && q.serial == serial) p = &q;
    // Pages of streams without a slot are ignored: other codecs, streams already checked, or
    // streams never begun.
    if (!p) return;
    ogg_stream_pagein(&p->stream, page);
    ogg_packet packet;
    int got;
    // Testing used stops the loop once release freed the slot partway through a page.
    while (p->used && (got = ogg_stream_packetout(&p->stream, &packet)) != 0) {
        if (got < 0) continue;  // a gap: the decoder skips it as well
        // Packets are counted in order: 0 identifies the stream and 2 is the setup header. Gaps
        // are skipped without counting.
        int index = p->packets++;
        if (index == 0) {
            // A stream of another codec is not the decoder's business.
            if (packet.bytes < 7 || packet.packet[0] != 1 || std::memcmp(packet.packet + 1, "vorbis", 6) != 0)
                release(p);
        } else if (index == 2) {
            TRY
                vorbisCheckSetup(packet.packet, size_t(packet.bytes));
            CATCH(EX_BAD_DATA)
                release(p);
                THROW_CAUSED(EX_BAD_DATA, "Invalid ogg vorbis file");
            END_TRY
            release(p);
        }
    }
}

void vorbisCheckFeed(VorbisCheck *check, const void *bytes, size_t length) {
    while (length > 0) {
        // Bytes enter libogg's sync buffer in pieces of at most 0x100000, so 2.5 times that goes
        // in three pieces. After each piece, every whole page goes to checkPage, and a negative
        // result (lost sync) is skipped.
        long piece = length > 0x100000 ? 0x100000 : long(length);
        char *buffer = ogg_sync_buffer(&check->sync, piece);
        if (!buffer) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        std::memcpy(buffer, bytes, size_t(piece));
        ogg_sync_wrote(&check->sync, piece);
        bytes = static_cast<const uint8_t *>(bytes) + piece;
        length -= size_t(piece);
        ogg_page page;
        int got;
        while ((got = ogg_sync_pageout(&check->sync, &page)) != 0)
            if (got > 0) checkPage(check, &page);
    }
}
