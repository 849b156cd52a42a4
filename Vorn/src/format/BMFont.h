#pragma once
// Bitmap fonts (binary font files of version 3) and text layout.
//
// A font file describes glyph rectangles on one or more page images. BMFont reads one
// from a stream or file and keeps its glyph and kerning maps; the layout functions measure
// text (breaking lines at white space within a maximum width, explicit line breaks,
// kerning, alignment) and hand glyph quads to a callback; BmfText collects those quads
// into one model builder per page and draws them. The page textures are not loaded here:
// the program's font loader fills pageTextures after bmfInitFile.
//
// Positions, widths and heights are in pixels of the font; a maxWidth of 0 or less means
// no limit. Text is UTF-8; code points the font has no glyph for are skipped.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/LHMap.h"

struct Tex;
struct ModelBuilder;

// One glyph, exactly as stored in the file (20 bytes, little-endian).
struct BmfChar {
    uint32_t id;       // Unicode code point
    uint16_t x;        // rectangle on the page image, y downwards from the top row
    uint16_t y;
    uint16_t width;
    uint16_t height;
    int16_t xoffset;
    int16_t yoffset;
    int16_t xadvance;
    uint8_t page;
    uint8_t channel;
};
static_assert(sizeof(BmfChar) == 20, "char records are 20 bytes");

// One kerning pair, exactly as stored in the file (10 bytes).
struct __attribute__((packed)) BmfKerningPair {
    uint32_t first;
    uint32_t second;
    int16_t amount;
};
static_assert(sizeof(BmfKerningPair) == 10, "kerning pairs are 10 bytes");

// The common block (15 bytes).
struct __attribute__((packed)) BmfCommon {
    uint16_t lineHeight;
    uint16_t base;
    uint16_t scaleW;   // page width
    uint16_t scaleH;   // page height
    uint16_t pages;    // page count
    uint8_t bitField;
    uint8_t alphaChnl;
    uint8_t redChnl;
    uint8_t greenChnl;
    uint8_t blueChnl;
};
static_assert(sizeof(BmfCommon) == 15, "the common block is 15 bytes");

// The key of the kerning map: first then second code point.
struct BmfKerningKey {
    uint32_t first;
    uint32_t second;
};

struct BMFont {
    Disposable d;                // dispose function bmfDispose
    uint8_t *info;               // the info block's data; the font name at offset 14
    BmfCommon *common;           // the common block
    char **pageNames;            // page-count names into the pages data (its start is pageNames[0])
    uint32_t charCount;
    BmfChar *chars;
    uint32_t kerningCount;
    BmfKerningPair *kerningPairs;
    LHMap charMap;               // code point -> BmfChar *
    LHMap kerningMap;            // BmfKerningKey * -> amount
    uint8_t mono;                // the font name holds the word "mono"
    Tex **pageTextures;          // page-count entries, zero-filled; not owned by the font
};

struct BmfText {
    Disposable d;                // dispose function bmfTextDispose
    BMFont *font;                // not owned; must outlive the text
    ModelBuilder *builders;      // one per page of the font
};

// Called once per drawn glyph with its pixel rectangle (x0, y0)-(x1, y1), y downwards,
// and its texture rectangle (s0, t0)-(s1, t1).
typedef void (*BmfEmitFn)(void *context, const BmfChar *ch, int32_t x0, int32_t y0, float s0, float t0, int32_t x1,
                          int32_t y1, float s1, float t1);

// The kerning map's key policy.
uint64_t kerningKeyHash(const void *key);
bool kerningKeyEquals(const void *a, const void *b);
void kerningKeyRef(void *slot);
void kerningKeyUnref(void *key);

// ---------------------------------------------------------------- reading

void bmfInit(BMFont *font, InputStream *stream);
void bmfInitFile(BMFont *font, const char *path);
BMFont *bmfNewL(const char *func, const char *file, int32_t line, InputStream *stream);
BMFont *bmfNewLFile(const char *func, const char *file, int32_t line, const char *path);
void bmfDispose(Disposable *font);

// The font name from the info block.
const char *bmfName(const BMFont *font);
// The glyph of a code point, or NULL.
const BmfChar *bmfGetChar(const BMFont *font, uint32_t codePoint);
// The kerning amount between two code points; 0 for a pair the font does not list.
int32_t bmfGetKerning(const BMFont *font, uint32_t first, uint32_t second);

// ---------------------------------------------------------------- layout

// Where the first line of text ends: a line feed or carriage return, a break at the last
// white space that still fits, or before the first glyph that does not fit. The first
// glyph of a line always fits.
const char *bmfLineEnd(const BMFont *font, const char *text, int32_t maxWidth);
// Where the next line starts after a line end (one line break or one white space skipped).
const char *bmfLineStart(const BMFont *font, const char *position);
int32_t bmfLineWidth(const BMFont *font, const char *start, const char *end);
int32_t bmfWidth(const BMFont *font, const char *text, int32_t maxWidth);
// Number of lines times lineHeight (lineHeight <= 0: the font's line height).
int32_t bmfHeight(const BMFont *font, const char *text, int32_t lineHeight, int32_t maxWidth);
// Lays the text out around the alignment point: alignX 0 puts each line's left edge at 0,
// 0.5 centres it, 1 right-aligns it; alignY 0 puts the top of the first line at 0 and 1 the
// bottom of the last line.
void bmfBuild(const BMFont *font, const char *text, int32_t lineHeight, int32_t maxWidth, float alignX, float alignY,
              void *context, BmfEmitFn emit);

// ---------------------------------------------------------------- drawable text

void bmfTextInit(BmfText *text, BMFont *font);
BmfText *bmfTextNewL(const char *func, const char *file, int32_t line, BMFont *font);
// Appends the laid-out string to what the text already holds.
void bmfTextBuild(BmfText *text, const char *string, int32_t lineHeight, int32_t maxWidth, float alignX,
                  float alignY);
void bmfTextClear(BmfText *text);
// Draws every page in order with its texture; a page whose texture is not set is skipped.
void bmfTextRender(BmfText *text);
void bmfTextDispose(Disposable *text);
