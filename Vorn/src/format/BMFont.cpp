/*
 * Reads a binary BMFont file into a BMFont, lays out UTF-8 text with it and turns the layout into
 * textured quads. bmfInit checks the magic word, then reads typed, sized blocks until the stream
 * ends, keeping each block as stored and indexing glyphs by code point in charMap and kerning
 * amounts by code point pair in kerningMap. bmfLineEnd finds where a line stops, bmfLineStart
 * where the next begins and bmfLineWidth measures it; bmfWidth, bmfHeight and bmfBuild all walk
 * lines through these three. BmfText owns one ModelBuilder per page; bmfBuild hands each glyph
 * quad to emitQuad, which writes it into its page's builder, and bmfTextRender draws each page
 * with its texture.
 */
#include "Vorn/src/format/BMFont.h"
#include "Vorn/src/Disposable.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/GL/ModelBuilder.h"
#include "Vorn/src/GL/Tex.h"

static const char VORN_SRC[] = "src/format/BMFont";

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "font records are read as they are stored");

static const uint32_t BMF_MAGIC = 0x03464D42u;  // "BMF" and version 3

// ---------------------------------------------------------------- kerning key policy

uint64_t kerningKeyHash(const void *key) {
    // Packs first into the high and second into the low 32 bits, so distinct pairs hash
    // differently; for example (65, 86) gives 0x0000004100000056.
    auto *k = static_cast<const BmfKerningKey *>(key);
    return (uint64_t(k->first) << 32) | k->second;
}

bool kerningKeyEquals(const void *a, const void *b) {
    auto *x = static_cast<const BmfKerningKey *>(a);
    auto *y = static_cast<const BmfKerningKey *>(b);
    return x->first == y->first && x->second == y->second;
}

// The map is given the address of a caller's key, on the stack in readKerning, so the stored key
// is replaced by a heap copy that kerningKeyUnref frees.
void kerningKeyRef(void *slot) {
    auto **s = static_cast<const BmfKerningKey **>(slot);
    auto *copy = static_cast<BmfKerningKey *>(omalloc(__func__, VORN_SRC, __LINE__, sizeof(BmfKerningKey)));
    if (!copy) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    *copy = **s;
    *s = copy;
}

void kerningKeyUnref(void *key) { OFREE(key); }

static const LHMapKeyPolicy KERNING_KEY_POLICY = {kerningKeyHash, kerningKeyEquals, kerningKeyRef, kerningKeyUnref};

// ---------------------------------------------------------------- reading

// Allocates a block of a size read from the file. A block longer than what the stream
// has left cannot be read, so it is refused before anything is allocated for it.
static void *blockAlloc(InputStream *stream, uint32_t size) {
    if (size > stream->remaining) THROW(EX_END_OF_BUFFER, "Unexpected end of stream");
    void *block = omalloc(__func__, VORN_SRC, __LINE__, size ? size : 1);
    if (!block) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return block;
}

static void readFully(InputStream *stream, size_t len, void *buffer) {
    inputStreamReadFullyL(stream, "bmfInit", VORN_SRC, __LINE__, len, buffer);
}

static void disposeFont(void *font) { dispose(static_cast<Disposable *>(font)); }

static void freeBlock(void *block) { OFREE(block); }

// The name holds the word "mono" (any case) at its start or after a space, ending at a
// space or at the end of the name.
static bool nameIsMono(const char *name) {
    const char *p = name;
    for (;;) {
        // For example, "Ubuntu Mono" and "mono sans" match, while "Monospace" does not, since the
        // character after "mono" must be a space or the end.
        if (strncasecmp(p, "mono", 4) == 0 && (p[4] == ' ' || p[4] == 0)) return true;
        const char *space = std::strchr(p, ' ');
        if (!space) return false;
        p = space + 1;
    }
}

static void readInfo(BMFont *font, InputStream *stream, uint32_t size) {
    if (font->info) THROW(EX_BAD_DATA, "Duplicate info block");
    // The name begins at byte 14 and the block's last byte must be its terminator, so a valid
    // block has at least 15 bytes.
    if (size < 15) THROW(EX_BAD_DATA, "Bad info block size %u, must be at greater than %zu", size, size_t(14));
    font->info = static_cast<uint8_t *>(blockAlloc(stream, size));
    readFully(stream, size, font->info);
    if (font->info[size - 1] != 0) THROW(EX_BAD_DATA, "Missing null terminator for font name");
    // The flag set here makes Pen::extent measure glyphs by their advance instead of their width.
    font->mono = nameIsMono(reinterpret_cast<const char *>(font->info + 14));
}

static void readCommon(BMFont *font, InputStream *stream, uint32_t size) {
    if (font->common) THROW(EX_BAD_DATA, "Duplicate common block");
    if (size != sizeof(BmfCommon))
        THROW(EX_BAD_DATA, "Bad common block size %u, expected %zu", size, sizeof(BmfCommon));
    font->common = static_cast<BmfCommon *>(blockAlloc(stream, size));
    readFully(stream, size, font->common);
    // One slot per page, zero-filled by OCALLOC so a page whose texture is never set stays NULL;
    // the request is at least one byte even for 0 pages.
    font->pageTextures = static_cast<Tex **>(OCALLOC(size_t(font->common->pages) * sizeof(Tex *) + 1));
}

static void readPages(BMFont *font, InputStream *stream, uint32_t size) {
    if (!font->common) THROW(EX_BAD_DATA, "Missing common block before pages block");
    if (font->pageNames) THROW(EX_BAD_DATA, "Duplicate pages block");
    // The page count comes from the common block, which is why that block must come before this
    // one.
    uint32_t count = font->common->pages;
    font->pageNames = static_cast<char **>(OCALLOC(size_t(count) * sizeof(char *) + 1));
    char *data = static_cast<char *>(blockAlloc(stream, size));
    if (count == 0) {
        // Nothing refers to the names; the block is read past and dropped.
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, 0, data, freeBlock);
            readFully(stream, size, data);
        END_TRY_NO_CATCH
        return;
    }
    font->pageNames[0] = data;  // owns the data from here on
    readFully(stream, size, data);
    // Names follow one another, each null-terminated: a 12-byte block holding a.png, a zero, b.png
    // and a zero, with 2 pages, gives names at offsets 0 and 6. Bytes after the last name are
    // ignored.
    uint32_t offset = 0;
    for (uint32_t p = 0; p < count; p++) {
        if (offset >= size) THROW(EX_BAD_DATA, "Page %u is out of bounds: %u / %u", p, offset, size);
        font->pageNames[p] = data + offset;
        while (data[offset] != 0) {
            if (++offset >= size) THROW(EX_BAD_DATA, "Missing null terminator for page %u", p);
        }
        offset++;
    }
}

static void readChars(BMFont *font, InputStream *stream, uint32_t size) {
    if (font->chars) THROW(EX_BAD_DATA, "Duplicate chars block");
    if (size % sizeof(BmfChar) != 0)
        THROW(EX_BAD_DATA, "Chars block size %u is not a multiple of the char struct size %zu", size, sizeof(BmfChar));
    font->chars = static_cast<BmfChar *>(blockAlloc(stream, size));
    readFully(stream, size, font->chars);
    font->charCount = uint32_t(size / sizeof(BmfChar));
    for (uint32_t i = 0; i < font->charCount; i++) {
        BmfChar *ch = &font->chars[i];
        // Keys are code points cast to pointers and values point into chars, so the map is only
        // usable while chars is allocated; a later record with the same id replaces an earlier
        // one.
        lhMapPut(&font->charMap, reinterpret_cast<const void *>(uintptr_t(ch->id)), value64P(ch));
    }
}

static void readKerning(BMFont *font, InputStream *stream, uint32_t size) {
    if (font->kerningPairs) THROW(EX_BAD_DATA, "Duplicate kerning pairs block");
    if (size % sizeof(BmfKerningPair) != 0)
        THROW(EX_BAD_DATA, "Kerning pairs block size %u is not a multiple of the kerning pair struct size %zu", size,
              sizeof(BmfKerningPair));
    font->kerningPairs = static_cast<BmfKerningPair *>(blockAlloc(stream, size));
    readFully(stream, size, font->kerningPairs);
    font->kerningCount = uint32_t(size / sizeof(BmfKerningPair));
    for (uint32_t i = 0; i < font->kerningCount; i++) {
        const BmfKerningPair &pair = font->kerningPairs[i];
        // The key lives on the stack and KERNING_KEY_POLICY copies it into the map; a repeated
        // pair keeps the last amount.
        BmfKerningKey key{pair.first, pair.second};
        lhMapPut(&font->kerningMap, &key, value64I(pair.amount));
    }
}

void bmfInit(BMFont *font, InputStream *stream) {
    // The magic word is checked before the font record is touched, so a file with the wrong header
    // leaves the record as it was.
    uint32_t magic = 0;
    readFully(stream, sizeof magic, &magic);
    if (magic != BMF_MAGIC) THROW(EX_BAD_DATA, "Expected BMF3, got: %#x", magic);
    TRY
        std::memset(font, 0, sizeof *font);
        disposableInitL(__func__, VORN_SRC, __LINE__, &font->d, bmfDispose);
        ExceptionFinalizer fin;
        // From here a recoverable exception disposes the font, and bmfDispose frees whatever
        // blocks were read so far.
        TRY_FINALIZER(&fin, EX_RECOVERABLE, font, disposeFont);
        lhMapInit(&font->charMap, 127, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
        lhMapInit(&font->kerningMap, 127, &KERNING_KEY_POLICY, &LH_MAP_VAL_REF);
        for (;;) {
            uint8_t type;
            // A block type that cannot be read marks the end of the file; a stream that stops
            // inside a block header or body throws instead.
            if (stream->read(stream, 1, &type) == 0) break;
            uint32_t size;
            readFully(stream, sizeof size, &size);
            switch (type) {
                case 1: readInfo(font, stream, size); break;
                case 2: readCommon(font, stream, size); break;
                case 3: readPages(font, stream, size); break;
                case 4: readChars(font, stream, size); break;
                case 5: readKerning(font, stream, size); break;
                default: THROW(EX_BAD_DATA, "Unknown block type %#x", unsigned(type));
            }
        }
        // Kerning is the only optional block; the other four must each appear exactly once.
        if (!font->chars) THROW(EX_BAD_DATA, "Missing chars block");
        if (!font->pageNames) THROW(EX_BAD_DATA, "Missing pages block");
        if (!font->common) THROW(EX_BAD_DATA, "Missing common block");
        if (!font->info) THROW(EX_BAD_DATA, "Missing info block");
        // Glyphs are drawn into the builder of their page: a page the font does not have
        // would be written past the builder array.
        for (uint32_t i = 0; i < font->charCount; i++) {
            const BmfChar &ch = font->chars[i];
            if (ch.page >= font->common->pages)
                THROW(EX_BAD_DATA, "Char %u is on page %u of %u", ch.id, unsigned(ch.page),
                      unsigned(font->common->pages));
        }
    END_TRY_NO_CATCH
}

static void closeStream(void *stream) {
    auto *s = static_cast<InputStream *>(stream);
    if (s->close) s->close(s);
}

void bmfInitFile(BMFont *font, const char *path) {
    TRY
        InputStream stream = fileInputStream(path);
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &stream, closeStream);
        bmfInit(font, &stream);
    CATCH(EX_RECOVERABLE)
        THROW_CAUSED(exceptionCurrent()->type, "Failed to read %s", path);
    END_TRY
}

BMFont *bmfNewL(const char *func, const char *file, int32_t line, InputStream *stream) {
    return disposableNewL<BMFont>(func, file, line, [&](BMFont *f) { bmfInit(f, stream); });
}

BMFont *bmfNewLFile(const char *func, const char *file, int32_t line, const char *path) {
    return disposableNewL<BMFont>(func, file, line, [&](BMFont *f) { bmfInitFile(f, path); });
}

void bmfDispose(Disposable *d) {
    auto *font = reinterpret_cast<BMFont *>(d);
    OFREE(font->kerningPairs);
    font->kerningPairs = nullptr;
    OFREE(font->chars);
    font->chars = nullptr;
    // pageNames[0] owns the names block only when there are pages, and this test reads
    // common->pages, so it must run before common is freed.
    if (font->pageNames && font->common && font->common->pages) OFREE(font->pageNames[0]);
    OFREE(font->pageNames);
    font->pageNames = nullptr;
    OFREE(font->common);
    font->common = nullptr;
    OFREE(font->info);
    font->info = nullptr;
    OFREE(font->pageTextures);
    font->pageTextures = nullptr;
    lhMapUninit(&font->charMap);
    lhMapUninit(&font->kerningMap);
}

const char *bmfName(const BMFont *font) { return font->info ? reinterpret_cast<const char *>(font->info + 14) : ""; }

const BmfChar *bmfGetChar(const BMFont *font, uint32_t codePoint) {
    const LHMapEntry *e = lhMapGetEntry(&font->charMap, reinterpret_cast<const void *>(uintptr_t(codePoint)));
    return e ? static_cast<const BmfChar *>(e->value.p) : nullptr;
}

// Pairs the kerning block does not list kern by 0.
int32_t bmfGetKerning(const BMFont *font, uint32_t first, uint32_t second) {
    BmfKerningKey key{first, second};
    const LHMapEntry *e = lhMapGetEntry(&font->kerningMap, &key);
    return e ? int32_t(e->value.i) : 0;
}

// ---------------------------------------------------------------- layout

namespace {
// The pen of a glyph run: the previous glyph's code point (for kerning) and the position.
struct Pen {
    int32_t x = 0;
    bool hasPrevious = false;
    uint32_t previous = 0;

    // Kerning applies only between two glyphs; the first glyph of a run gets 0.
    int32_t kern(const BMFont *font, uint32_t cp) const {
        return hasPrevious ? bmfGetKerning(font, previous, cp) : 0;
    }
    // The right edge the glyph would reach: its advance for a mono font, else its width.
    static int32_t extent(const BMFont *font, const BmfChar *ch) {
        return font->mono ? int32_t(ch->xadvance) : int32_t(ch->width);
    }
    void advance(int32_t kerning, const BmfChar *ch, uint32_t cp) {
        x += kerning + ch->xadvance;
        previous = cp;
        hasPrevious = true;
    }
};

inline bool isBreak(char c) { return c == '\n' || c == '\r'; }

// Space, tab, vertical tab and form feed.
inline bool isWhite(int32_t cp) { return cp == ' ' || cp == '\t' || cp == '\v' || cp == '\f'; }

// A non-positive maxWidth means no wrapping.
inline int32_t limitOf(int32_t maxWidth) { return maxWidth <= 0 ? INT32_MAX : maxWidth; }

// A non-positive lineHeight falls back to the font's own line height.
inline int32_t lineHeightOf(const BMFont *font, int32_t lineHeight) {
    return lineHeight > 0 ? lineHeight : int32_t(font->common->lineHeight);
}
}  // namespace

// Returns the end of the line starting at text: a line break character if one comes first; else,
// when a glyph would cross the limit, the last space or tab seen on the line, or that glyph if
// there was none; else the end of the string. The first glyph is always accepted, so every line
// holds at least one glyph and callers always move forward. Code points the font lacks are skipped
// without width and without resetting kerning.
const char *bmfLineEnd(const BMFont *font, const char *text, int32_t maxWidth) {
    if (!*text) return text;
    int64_t limit = limitOf(maxWidth);
    Pen pen;
    const char *breakAt = nullptr;
    const char *p = text;
    while (*p) {
        if (isBreak(*p)) return p;
        int32_t cp;
        int n = utf8Decode(&cp, p);
        const BmfChar *ch = bmfGetChar(font, uint32_t(cp));
        if (ch) {
            int32_t kern = pen.kern(font, uint32_t(cp));
            // The glyph's right edge is compared, not its advance: with the pen at 90, kerning -1,
            // width 12 and limit 100, 101 exceeds the limit and the line breaks.
            if (pen.hasPrevious && int64_t(pen.x) + kern + Pen::extent(font, ch) > limit) return breakAt ? breakAt : p;
            pen.advance(kern, ch, uint32_t(cp));
            // breakAt points at the whitespace itself; bmfLineStart skips it when the next line
            // starts.
            if (isWhite(cp)) breakAt = p;
        }
        p += n;
    }
    return p;
}

// Skips exactly one line break, counting \r\n or \n\r as one, or one whitespace character; any
// other character starts the next line as it is. After a\r\nb, for example, the next line starts
// at b.
const char *bmfLineStart(const BMFont *font, const char *position) {
    (void)font;
    char c = *position;
    if (isBreak(c)) {
        char other = c == '\n' ? '\r' : '\n';
        return position[1] == other ? position + 2 : position + 1;
    }
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return position + 1;
    return position;
}

// The width is the right edge of the last glyph, not the pen position after it: in a font that is
// not mono, A with advance 10 and width 8, then B with width 7 kerned by -1, gives 10 - 1 + 7 =
// 16.
int32_t bmfLineWidth(const BMFont *font, const char *start, const char *end) {
    Pen pen;
    int32_t width = 0;
    for (const char *p = start; p < end && *p;) {
        int32_t cp;
        p += utf8Decode(&cp, p);
        const BmfChar *ch = bmfGetChar(font, uint32_t(cp));
        if (!ch) continue;
        int32_t kern = pen.kern(font, uint32_t(cp));
        width = pen.x + kern + Pen::extent(font, ch);
        pen.advance(kern, ch, uint32_t(cp));
    }
    return width;
}

// Widest of the wrapped lines, using the same breaks as bmfBuild.
int32_t bmfWidth(const BMFont *font, const char *text, int32_t maxWidth) {
    int32_t widest = 0;
    const char *p = text;
    while (*p) {
        const char *end = bmfLineEnd(font, p, maxWidth);
        int32_t w = bmfLineWidth(font, p, end);
        if (w > widest) widest = w;
        p = bmfLineStart(font, end);
    }
    return widest;
}

// Empty text has 0 lines, and a text ending in a single break counts no empty line after it, since
// the loop stops at the terminator.
static uint32_t lineCount(const BMFont *font, const char *text, int32_t maxWidth) {
    uint32_t lines = 0;
    for (const char *p = text; *p; p = bmfLineStart(font, bmfLineEnd(font, p, maxWidth))) lines++;
    return lines;
}

int32_t bmfHeight(const BMFont *font, const char *text, int32_t lineHeight, int32_t maxWidth) {
    return int32_t(lineCount(font, text, maxWidth) * uint32_t(lineHeightOf(font, lineHeight)));
}

void bmfBuild(const BMFont *font, const char *text, int32_t lineHeight, int32_t maxWidth, float alignX, float alignY,
              void *context, BmfEmitFn emit) {
    // The block is aligned as a whole vertically and each line on its own horizontally: alignX 0.5
    // on a 101-pixel line gives x = -50, and alignY 1 puts the bottom of the last line at y 0.
    int32_t lh = lineHeightOf(font, lineHeight);
    const char *lineEnd = bmfLineEnd(font, text, maxWidth);
    int32_t lineWidth = bmfLineWidth(font, text, lineEnd);
    int32_t height = bmfHeight(font, text, lh, maxWidth);
    float pageW = font->common->scaleW;
    float pageH = font->common->scaleH;
    int32_t y = -int32_t(std::trunc(float(height) * alignY));
    int32_t x = -int32_t(std::trunc(float(lineWidth) * alignX));
    Pen pen;
    const char *p = text;
    while (*p) {
        // At a line end the next line is found; the loop repeats while that line is empty, moving
        // down one line height each pass, and returns at the end of the text. The pen is reset so
        // no kerning crosses lines.
        if (p == lineEnd) {
            const char *next;
            do {
                next = bmfLineStart(font, p);
                if (!*next) return;
                lineEnd = bmfLineEnd(font, next, maxWidth);
                lineWidth = bmfLineWidth(font, next, lineEnd);
                y += lh;
                p = next;
            } while (next == lineEnd);
            x = -int32_t(std::trunc(float(lineWidth) * alignX));
            pen = Pen();
        }
        int32_t cp;
        p += utf8Decode(&cp, p);
        const BmfChar *ch = bmfGetChar(font, uint32_t(cp));
        if (!ch) continue;
        // x is the pen position; each quad starts at the kerned position plus the glyph's offsets,
        // and its texture coordinates are the glyph's pixel rectangle divided by the page size.
        int32_t px = x + pen.kern(font, uint32_t(cp));
        int32_t x0 = px + ch->xoffset;
        int32_t y0 = y + ch->yoffset;
        emit(context, ch, x0, y0, float(ch->x) / pageW, float(ch->y) / pageH, x0 + ch->width, y0 + ch->height,
             float(ch->x + ch->width) / pageW, float(ch->y + ch->height) / pageH);
        x = px + ch->xadvance;
        pen.previous = uint32_t(cp);
        pen.hasPrevious = true;
    }
}

// ---------------------------------------------------------------- drawable text

namespace {
struct TextVertex {
    float x, y, s, t;
};

void emitQuad(void *context, const BmfChar *ch, int32_t x0, int32_t y0, float s0, float t0, int32_t x1, int32_t y1,
              float s1, float t1) {
    auto *text = static_cast<BmfText *>(context);
    // Pages are checked when the font is read; a glyph of a page the text has no builder
    // for is never drawn.
    if (ch->page >= text->font->common->pages) return;
    ModelBuilder *mb = &text->builders[ch->page];
    // Corners in order around the rectangle, each vertex laid out as the position and texture
    // coordinate attributes set up in bmfTextInit.
    const TextVertex quad[4] = {
        {float(x0), float(y0), s0, t0},
        {float(x1), float(y0), s1, t0},
        {float(x1), float(y1), s1, t1},
        {float(x0), float(y1), s0, t1},
    };
    for (const TextVertex &v : quad) mbVertexA(mb, &v);
}

void disposeText(void *text) { dispose(static_cast<Disposable *>(text)); }
}  // namespace

void bmfTextInit(BmfText *text, BMFont *font) {
    TRY
        std::memset(text, 0, sizeof *text);
        disposableInitL(__func__, VORN_SRC, __LINE__, &text->d, bmfTextDispose);
        ExceptionFinalizer fin;
        // If setting up a builder fails, the partly built text is disposed again.
        TRY_FINALIZER(&fin, EX_RECOVERABLE, text, disposeText);
        text->font = font;
        uint32_t pages = font->common->pages;
        text->builders = static_cast<ModelBuilder *>(OCALLOC(size_t(pages) * sizeof(ModelBuilder) + 1));
        for (uint32_t p = 0; p < pages; p++) {
            // Two floats of position and two of texture coordinate, matching TextVertex.
            MeshAttribute attributes[2] = {
                {VA_POSITION, 2, DT_FLOAT, 0, nullptr},
                {VA_TEXTURE_COORDINATE, 2, DT_FLOAT, 0, nullptr},
            };
            modelBuilderInitN(&text->builders[p], PT_QUADS, 128, 2, attributes);
            bindDisposal(&text->d, &text->builders[p].d);
        }
    END_TRY_NO_CATCH
}

BmfText *bmfTextNewL(const char *func, const char *file, int32_t line, BMFont *font) {
    return disposableNewL<BmfText>(func, file, line, [&](BmfText *t) { bmfTextInit(t, font); });
}

void bmfTextBuild(BmfText *text, const char *string, int32_t lineHeight, int32_t maxWidth, float alignX,
                  float alignY) {
    bmfBuild(text->font, string, lineHeight, maxWidth, alignX, alignY, text, emitQuad);
}

void bmfTextClear(BmfText *text) {
    for (uint32_t p = 0; p < text->font->common->pages; p++) mbClear(&text->builders[p]);
}

void bmfTextRender(BmfText *text) {
    const BMFont *font = text->font;
    for (uint32_t p = 0; p < font->common->pages; p++) {
        // A page whose texture the loader did not set is not drawn.
        Tex *tex = font->pageTextures[p];
        if (!tex) continue;
        texBind(tex);
        render(&text->builders[p].mesh);
    }
}

void bmfTextDispose(Disposable *d) {
    auto *text = reinterpret_cast<BmfText *>(d);
    // Only the builder array is freed here; each builder was bound to this text's disposal in
    // bmfTextInit.
    OFREE(text->builders);
    text->builders = nullptr;
}
