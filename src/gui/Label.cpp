/*
 * Measures and paints labels. A label's preferred size is the sum of its icons, gaps and text
 * width plus insets, and the text's measured size is cached in LabelMeasure. Painting lays out
 * icons and text in labelRenderFront, which the plain, rim and progress painters reuse with
 * different colours. Integer labels install one of four text getters as the label's text source,
 * which formats the current value into the label's own buffer on each read. Progress labels swap
 * in progressBarBG as the background and progressBarPaint as the paint routine, which renders the
 * front twice, each pass scissored to one side of the bar's split.
 */
#include "src/gui/Label.h"
#include "src/gui/TextRim.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/gui/Container.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Sprite.h"
#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/gui/Label";

// ---------------------------------------------------------------- Label

void labelInit(Label *l) {
    // Zeroing first leaves textState, measure and every field not set below at zero. Because
    // measure.font is null, the first size request measures the text.
    std::memset(l, 0, sizeof *l);
    componentInit(&l->c, labelDispose, componentAtSelf, componentNoop, labelPaint);
    l->insets = Insets{0, 0, 0, 0};
    for (LabelIcon &icon : l->icons) {
        icon.sprite = VsSprite{};
        icon.tint = vsValue<uint32_t>(0xFFFFFFFF);
        icon.gap = 0;
    }
    // The font pointer is copied at init time, so later changes to guiState.font do not reach this
    // label.
    l->font = guiState.font;
    l->text = VsStr{};
    l->textColor = vsValue<uint32_t>(paletteColor(PALETTE_LABEL_TEXT));
    l->wrapWidth = 0;
    l->lineHeight = 0;
    l->alignX = 0.5f;
    l->alignY = 0.5f;
    l->background = Background{0, 0, nullptr};
    // The preferred-size source computes its value through labelPreferredSize with the label as
    // pointer. Its stored value, zeroed above, serves as a minimum there.
    l->c.preferredSize.pointer = l;
    l->c.preferredSize.getter = labelPreferredSize;
}

void labelDispose(Disposable *d) {
    auto *l = reinterpret_cast<Label *>(d);
    textStateDestroy(&l->textState);
    // Releases the cached copy of the measured text. Resetting measure afterwards leaves a null
    // text and a null font, so any later size request measures afresh.
    ofree("labelDispose", VORN_SRC, __LINE__, l->measure.text);
    l->measure = LabelMeasure{};
}

// This is the width a gap adds to the preferred size: a free icon's gap g counts as is, and a
// pinned icon adds its -g - 1 margin. For example, g = -1 gives 0 and g = -5 gives 4.
static int32_t gapTerm(int32_t g) { return g >= 0 ? g : -g - 1; }

Dimension labelPreferredSize(VsDimension *source) {
    auto *l = static_cast<Label *>(source->pointer);
    // The sums are kept in 64 bits so that large icons, text and insets cannot overflow before the
    // final clamp.
    int64_t w = 0, h = 0;
    const Sprite *s1 = vsGet(l->icons[0].sprite);
    if (s1) {
        w = int64_t(gapTerm(l->icons[0].gap)) + spriteWidth(s1);
        h = spriteHeight(s1);
    }
    const char *text = vsGet(l->text);
    if (text) {
        LabelMeasure &m = l->measure;
        // The text is measured again only when the font, line height, wrap width or text differ
        // from the cached ones. A missing copy (m.text null) always forces a new measurement.
        if (m.font != l->font || m.lineHeight != l->lineHeight || m.wrapWidth != l->wrapWidth || !m.text ||
            std::strcmp(m.text, text) != 0) {
            size_t length = std::strlen(text);
            // The size is measured before the copy is made, so this call still gets a valid size
            // when the allocation below fails.
            int32_t width = bmfWidth(l->font, text, l->wrapWidth);
            int32_t height = bmfHeight(l->font, text, l->lineHeight, l->wrapWidth);
            // The block is reused while it can hold the text and its terminator, and is replaced
            // only when it is too small; it never shrinks.
            if (!m.text || m.capacity < length + 1) {
                // (Without memory for the copy the label measures its text every time.)
                ofree("labelPreferredSize", VORN_SRC, __LINE__, m.text);
                // Texts of UINT32_MAX bytes or more are not copied, because capacity is 32 bits;
                // m.text then stays null.
                m.text = length < UINT32_MAX
                             ? static_cast<char *>(omalloc("labelPreferredSize", VORN_SRC, __LINE__, length + 1))
                             : nullptr;
                m.capacity = m.text ? uint32_t(length + 1) : 0;
            }
            if (m.text) std::memcpy(m.text, text, length + 1);
            // Without a copy the font is recorded as null, so the comparison above fails next time
            // and the text is measured again.
            m.font = m.text ? l->font : nullptr;
            m.lineHeight = l->lineHeight;
            m.wrapWidth = l->wrapWidth;
            m.width = width;
            m.height = height;
        }
        // Example: the first icon is 16 wide with gap 4, the text is 50 wide and there is no
        // second icon, so w = 20 + 50 = 70. With insets 2 and 2, the preferred width is 74 unless
        // the stored width is larger.
        w += m.width;
        h = std::max<int64_t>(h, m.height);
    }
    const Sprite *s2 = vsGet(l->icons[1].sprite);
    if (s2) {
        w += int64_t(gapTerm(l->icons[1].gap)) + spriteWidth(s2);
        h = std::max<int64_t>(h, spriteHeight(s2));
    }
    Dimension stored = source->value;
    // The source's stored value is a lower bound: each axis takes the larger of it and the content
    // size.
    int64_t pw = std::max<int64_t>(stored.w, int64_t(l->insets.left) + l->insets.right + w);
    int64_t ph = std::max<int64_t>(stored.h, int64_t(l->insets.top) + l->insets.bottom + h);
    // Each axis is clamped to INT32_MAX before narrowing, so huge sums do not wrap to negative
    // sizes.
    return Dimension{int32_t(std::min<int64_t>(pw, INT32_MAX)), int32_t(std::min<int64_t>(ph, INT32_MAX))};
}

// Truncates toward zero in double, then converts through guiClampI32, so fractional alignment
// results land on whole units.
static int32_t truncF(float v) { return guiClampI32(std::trunc(double(v))); }

// Free icons (gap >= 0) and the text form one block of width cw, positioned by alignX. Pinned
// icons (gap < 0) sit at the inner left or right edge and narrow the area the block is aligned in.
// The tints and colour are ARGB words chosen by the caller.
void labelRenderFront(Label *l, uint32_t t1, uint32_t t2, uint32_t colour) {
    int32_t left = l->insets.left, top = l->insets.top;
    int32_t iw = l->c.w - left - l->insets.right;
    int32_t ih = l->c.h - top - l->insets.bottom;
    const char *text = vsGet(l->text);
    // Brings the text mesh up to date with the current font, text, line height, wrap width and
    // alignment. The width read next comes from this state.
    textStateValidate(&l->textState, l->font, text, l->lineHeight, l->wrapWidth, l->alignX, l->alignY);
    int32_t textWidth = l->textState.width;
    int32_t cw = textWidth;
    const Sprite *s1 = vsGet(l->icons[0].sprite);
    const Sprite *s2 = vsGet(l->icons[1].sprite);
    int32_t g1 = l->icons[0].gap, g2 = l->icons[1].gap;
    // Each icon is aligned vertically on its own within the inner height. For example, ih 20, an
    // icon 16 high and alignY 0.5 give top + 2.
    int32_t vy1 = s1 ? truncF(float(top) + float(ih - spriteHeight(s1)) * l->alignY) : 0;
    int32_t vy2 = s2 ? truncF(float(top) + float(ih - spriteHeight(s2)) * l->alignY) : 0;
    if (s1) {
        if (g1 < 0) {
            paintIcon(s1, t1, left, vy1);
            // A pinned first icon is drawn at the inner left edge, and the area then starts past
            // the icon and its margin. For example, width 16 and gap -3 move left and iw by 16 + 2
            // = 18.
            left += spriteWidth(s1) - g1 - 1;
            iw -= spriteWidth(s1) - g1 - 1;
        } else {
            cw += spriteWidth(s1) + g1;
        }
    }
    if (s2) {
        if (g2 < 0) {
            // A pinned second icon is drawn flush with the inner right edge, using the left and iw
            // already narrowed by a pinned first icon.
            paintIcon(s2, t2, left + iw - spriteWidth(s2), vy2);
            iw -= spriteWidth(s2) - g2 - 1;
        } else {
            cw += g2 + spriteWidth(s2);
        }
    }
    // Example: left 0, iw 100, a free icon 16 wide with gap 4, text 40 wide and alignX 0.5 give cw
    // = 60 and x = 20. The icon is drawn at 20 and the text starts at 40.
    int32_t x = truncF(float(left) + float(iw - cw) * l->alignX);
    if (s1 && g1 >= 0) {
        paintIcon(s1, t1, x, vy1);
        x += spriteWidth(s1) + g1;
    }
    if (text) {
        guiGL.enable(GL_TEXTURE_2D);
        // The ARGB word is split into GL's red, green, blue and alpha order; each cast keeps the
        // low byte.
        guiGL.color4ub(GLubyte(colour >> 16), GLubyte(colour >> 8), GLubyte(colour), GLubyte(colour >> 24));
        guiGL.pushMatrix();
        // Moves the origin to the alignment point inside the text's own box and the inner height,
        // using the same fractions given to textStateValidate. In the example above this is 40 +
        // 40 * 0.5 = 60.
        guiGL.translatef(GLfloat(truncF(float(x) + float(textWidth) * l->alignX)),
                         GLfloat(truncF(float(top) + float(ih) * l->alignY)), 0.0f);
        guiGL.textRender(&l->textState.mesh);
        guiGL.popMatrix();
        GGL_CHECK();
        x += textWidth;
    }
    // The second free icon follows the text at its own gap.
    if (s2 && g2 >= 0) paintIcon(s2, t2, x + g2, vy2);
}

// Luminance of an ARGB colour's RGB bytes, 0..255 (the common video weights).
static int32_t luma(uint32_t c) {
    // Example: white gives (299 + 587 + 114) * 255 / 1000 = 255, and pure blue gives 114 * 255 /
    // 1000 = 29.
    return int32_t((299 * ((c >> 16) & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * (c & 0xFF)) / 1000);
}

void labelPaintTextRim(Label *l, uint32_t field) {
    uint32_t text = vsGet(l->textColor);
    // Only text whose luma is more than 48 above its field's gets a rim; darker text over a
    // lighter field is left alone.
    if (!vsGet(l->text) || luma(text) <= luma(field) + 48) return;
    // A deep shade of the field's own hue; premultiplied, as the interface blends.
    auto channel = [](uint32_t c, int shift, uint32_t alpha) { return ((c >> shift & 0xFF) * 36 / 100) * alpha / 255; };
    struct Offset {
        int8_t x, y;
        uint8_t alpha;
    };
    // Strongest below and to the right (a shadow), lighter on the other sides (a rim).
    static const Offset offsets[] = {{1, 1, 230}, {1, 0, 150}, {0, 1, 150}, {-1, 0, 110}, {0, -1, 110}};
    for (const Offset &o : offsets) {
        // The rim colour is packed as ARGB, the layout labelRenderFront expects.
        uint32_t rim = uint32_t(o.alpha) << 24 | channel(field, 16, o.alpha) << 16 | channel(field, 8, o.alpha) << 8 |
                       channel(field, 0, o.alpha);
        // Each pass has its own push and pop, so the offsets do not accumulate across the five
        // passes.
        guiGL.pushMatrix();
        guiGL.translatef(GLfloat(o.x), GLfloat(o.y), 0.0f);
        // Tints of 0 leave the icons out of the rim.
        labelRenderFront(l, 0, 0, rim);
        guiGL.popMatrix();
    }
}

void labelPaint(Component *c) {
    auto *l = reinterpret_cast<Label *>(c);
    // The background is painted first so that the icons and text are drawn over it.
    backgroundPaint(&l->background, c);
    labelRenderFront(l, vsGet(l->icons[0].tint), vsGet(l->icons[1].tint), vsGet(l->textColor));
}

// ---------------------------------------------------------------- integer labels

void intLabelDispose(Listener *key, void *, int) {
    // key->data is the integer label registered as listener data in initCommon.
    auto *l = static_cast<IntLabel *>(key->data);
    ofree("intLabelDispose", VORN_SRC, __LINE__, l->buffer);
    l->buffer = nullptr;
}

void intLabel64Dispose(Listener *key, void *, int) {
    auto *l = static_cast<IntLabel64 *>(key->data);
    ofree("intLabel64Dispose", VORN_SRC, __LINE__, l->buffer);
    l->buffer = nullptr;
}

// The buffer of an integer label: zero-filled, at least one byte so that it is always a text.
static char *allocBuffer(const char *func, uint32_t size) {
    // A failed allocation throws EX_OUT_OF_MEMORY instead of returning null.
    void *p = ocalloc(func, VORN_SRC, __LINE__, size ? size : 1);
    if (!p) exceptionThrow(func, VORN_SRC, __LINE__, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    return static_cast<char *>(p);
}

// This is the shared set-up of IntLabel and IntLabel64, which use the same field names. labelInit
// zeroes only the embedded Label, so every field after it is set here explicitly.
template <class L> static void initCommon(L *l, uint32_t bufferSize, ListenerCallback onDispose,
                                          const char *(*getter)(VsStr *), const char *func) {
    labelInit(&l->label);
    l->zeroText = nullptr;
    l->value = {};
    l->bufferSize = bufferSize;
    l->buffer = nullptr;
    l->prefix = "";
    l->suffix = "";
    Listener key{};
    key.callback = onDispose;
    key.data = l;
    // The dispose listener has the label as data, and its callback frees the buffer when the
    // component is disposed.
    listenerAdd(&l->label.c.d.listeners, key);
    l->buffer = allocBuffer(func, bufferSize);
    // The text source has no stored value; the getter receives the integer label as pointer and
    // formats the current value.
    l->label.text.value = nullptr;
    l->label.text.pointer = l;
    l->label.text.getter = getter;
}

void intLabelInit0(IntLabel *l, uint32_t bufferSize) {
    initCommon(l, bufferSize, intLabelDispose, intLabelText, "intLabelInit0");
}

// Computes the buffer size for the prefix, the suffix and a number field of the given size that
// includes the terminator. A total beyond 32 bits throws.
static uint32_t sizeFor(const char *prefix, const char *suffix, size_t number) {
    size_t n = std::strlen(prefix) + std::strlen(suffix) + number;
    if (n > UINT32_MAX) THROW(EX_ILLEGAL, "Label text too long: %zu", n);
    return uint32_t(n);
}

void intLabelInit(IntLabel *l, const char *suffix) {
    // 12 holds the longest int32 text, -2147483648 (11 characters), plus the terminator. For
    // example, a 3-character suffix gives 15.
    intLabelInit0(l, sizeFor("", suffix, 12));
    l->suffix = suffix;
}

void intLabelInitExt(IntLabel *l, const char *prefix, const char *suffix) {
    intLabelInit0(l, sizeFor(prefix, suffix, 12));
    l->prefix = prefix;
    l->suffix = suffix;
}

void intLabel64Init0(IntLabel64 *l, uint32_t bufferSize) {
    initCommon(l, bufferSize, intLabel64Dispose, int64LabelText, "intLabel64Init0");
}

// Room for a number of 20 characters (INT64_MIN) and the terminator.
void intLabel64Init(IntLabel64 *l, const char *suffix) {
    intLabel64Init0(l, sizeFor("", suffix, 21));
    l->suffix = suffix;
}

void intLabel64InitExt(IntLabel64 *l, const char *prefix, const char *suffix) {
    intLabel64Init0(l, sizeFor(prefix, suffix, 21));
    l->prefix = prefix;
    l->suffix = suffix;
}

// Uses the same rule as allocBuffer, so a buffer size of 0 still matches the one byte allocated,
// and snprintf writes only the terminator.
static size_t roomOf(uint32_t bufferSize) { return bufferSize ? bufferSize : 1; }

const char *intLabelText(VsStr *source) {
    auto *l = static_cast<IntLabel *>(source->pointer);
    int32_t v = vsGet(l->value);
    // zeroText replaces only the exact value 0 and is returned as is, without the prefix or
    // suffix.
    if (v == 0 && l->zeroText) return l->zeroText;
    // snprintf truncates a text longer than the buffer and always terminates it.
    std::snprintf(l->buffer, roomOf(l->bufferSize), "%s%i%s", l->prefix, int(v), l->suffix);
    return l->buffer;
}

const char *uintLabelText(VsStr *source) {
    auto *l = static_cast<IntLabel *>(source->pointer);
    int32_t v = vsGet(l->value);
    if (v == 0 && l->zeroText) return l->zeroText;
    // The 32-bit value is read as unsigned, so -1 shows as 4294967295. That is 10 digits, which
    // still fits in the 12 reserved.
    std::snprintf(l->buffer, roomOf(l->bufferSize), "%s%u%s", l->prefix, unsigned(uint32_t(v)), l->suffix);
    return l->buffer;
}

const char *int64LabelText(VsStr *source) {
    auto *l = static_cast<IntLabel64 *>(source->pointer);
    int64_t v = vsGet(l->value);
    if (v == 0 && l->zeroText) return l->zeroText;
    std::snprintf(l->buffer, roomOf(l->bufferSize), "%s%" PRId64 "%s", l->prefix, v, l->suffix);
    return l->buffer;
}

const char *uint64LabelText(VsStr *source) {
    auto *l = static_cast<IntLabel64 *>(source->pointer);
    int64_t v = vsGet(l->value);
    if (v == 0 && l->zeroText) return l->zeroText;
    // UINT64_MAX has 20 digits, which fits within the 21 reserved by intLabel64Init.
    std::snprintf(l->buffer, roomOf(l->bufferSize), "%s%" PRIu64 "%s", l->prefix, uint64_t(v), l->suffix);
    return l->buffer;
}

// ---------------------------------------------------------------- progress labels

static void progressDefaults(ProgressLabel *l) {
    l->fillColor = vsValue<uint32_t>(paletteColor(PALETTE_FACE));
    l->emptyColor = vsValue<uint32_t>(paletteColor(PALETTE_PANEL));
    l->emptyTextColor = vsValue<uint32_t>(paletteColor(PALETTE_LABEL_TEXT));
    l->emptyTints[0] = srcRef(&l->base.label.icons[0].tint);
    l->emptyTints[1] = srcRef(&l->base.label.icons[1].tint);
    l->maximum = vsValue<int32_t>(100);
    // This must run after intLabelInit0, because labelInit sets background and paint. Here the bar
    // becomes the background and progressBarPaint replaces labelPaint.
    l->base.label.background = Background{0, 0, progressBarBG};
    l->base.label.c.paint = progressBarPaint;
}

void progressLabelInit0(ProgressLabel *l, uint32_t bufferSize) {
    intLabelInit0(&l->base, bufferSize);
    progressDefaults(l);
}

void progressLabelInit(ProgressLabel *l, const char *suffix) {
    intLabelInit0(&l->base, sizeFor("", suffix, 12));
    l->base.suffix = suffix;
    progressDefaults(l);
}

void progressLabelInitExt(ProgressLabel *l, const char *prefix, const char *suffix) {
    intLabelInit0(&l->base, sizeFor(prefix, suffix, 12));
    l->base.prefix = prefix;
    l->base.suffix = suffix;
    progressDefaults(l);
}

// The split of the bar: w when the maximum is not positive, else w v / m in 64 bits.
static int32_t progressSplit(ProgressLabel *l) {
    int32_t w = l->base.label.c.w;
    int32_t v = vsGet(l->base.value), m = vsGet(l->maximum);
    if (m <= 0) return w;
    // Example: width 200, value 30 and maximum 100 give 6000 / 100 = 60. The product is 64-bit,
    // and values above the maximum or below 0 give a split outside 0..w.
    int64_t f = int64_t(w) * v / m;
    return int32_t(std::clamp<int64_t>(f, INT32_MIN, INT32_MAX));
}

void progressBarBG(Component *c, uintptr_t, uintptr_t) {
    auto *l = reinterpret_cast<ProgressLabel *>(c);
    int32_t f = progressSplit(l), w = c->w, h = c->h;
    uint32_t fill = vsGet(l->fillColor), empty = vsGet(l->emptyColor);
    // Texturing is turned off so the quads are drawn in flat colour.
    guiGL.disable(GL_TEXTURE_2D);
    // Both halves go in one GL_QUADS batch of four vertices each, in component coordinates. The
    // filled quad runs from 0 to the split and the empty quad from the split to w.
    gglBegin(GL_QUADS);
    guiGL.color4ub(GLubyte(fill >> 16), GLubyte(fill >> 8), GLubyte(fill), GLubyte(fill >> 24));
    guiGL.vertex2f(0.0f, 0.0f);
    guiGL.vertex2f(GLfloat(f), 0.0f);
    guiGL.vertex2f(GLfloat(f), GLfloat(h));
    guiGL.vertex2f(0.0f, GLfloat(h));
    guiGL.color4ub(GLubyte(empty >> 16), GLubyte(empty >> 8), GLubyte(empty), GLubyte(empty >> 24));
    guiGL.vertex2f(GLfloat(f), 0.0f);
    guiGL.vertex2f(GLfloat(w), 0.0f);
    guiGL.vertex2f(GLfloat(w), GLfloat(h));
    guiGL.vertex2f(GLfloat(f), GLfloat(h));
    gglEnd();
    GGL_CHECK();
}

static void scissorClip(int32_t x, int32_t w) {
    int32_t s[4];
    // Keeps the clip's current vertical extent and replaces only its horizontal span, converted by
    // guiClipToScissor into the scissor box.
    guiClipToScissor(x, guiState.clipY, w, guiState.clipH, s);
    guiGL.scissor(s[0], s[1], s[2], s[3]);
}

void progressBarPaint(Component *c) {
    // When guiState has zero width or a height below 1, nothing is painted, not even the bar.
    if (guiState.width == 0 || guiState.height < 1) return;
    auto *l = reinterpret_cast<ProgressLabel *>(c);
    Label *label = &l->base.label;
    int32_t f = progressSplit(l);
    backgroundPaint(&label->background, c);
    if (guiState.clipW < 1 || guiState.clipH < 1) return;  // nothing of the text can show
    int64_t cx = guiState.clipX, cw = guiState.clipW;
    // s is the split in the clip's coordinates, kept inside the clip. For example, clip x 10, clip
    // width 200, origin 10 and split 60 give s = 70: columns 10..69 use the label's colours and
    // 70..209 the empty-side ones.
    int64_t s = std::clamp<int64_t>(int64_t(guiState.originX) + f, cx, cx + cw - 1);
    if (s - cx > 0) {
        // Saving the scissor state lets popAttrib restore the enclosing clip for the next half and
        // for the caller.
        guiGL.pushAttrib(GL_SCISSOR_BIT);
        scissorClip(int32_t(cx), int32_t(s - cx));
        labelRenderFront(label, vsGet(label->icons[0].tint), vsGet(label->icons[1].tint), vsGet(label->textColor));
        guiGL.popAttrib();
    }
    if (cx + cw - s >= 1) {
        guiGL.pushAttrib(GL_SCISSOR_BIT);
        scissorClip(int32_t(s), int32_t(cx + cw - s));
        // The part right of the split uses the same layout with the empty-side tints and text
        // colour.
        labelRenderFront(label, vsGet(l->emptyTints[0]), vsGet(l->emptyTints[1]), vsGet(l->emptyTextColor));
        guiGL.popAttrib();
    }
    GGL_CHECK();
}

// ---------------------------------------------------------------- constructors

Label *labelNewL(const char *func, const char *file, int32_t line) {
    // The constructors pass the caller's func, file and line to componentNewL, with a lambda that
    // runs the matching init. The [=] capture copies the arguments into the lambda.
    return componentNewL<Label>(func, file, line, [](Label *l) { labelInit(l); });
}

IntLabel *intLabelNewL0(const char *func, const char *file, int32_t line, uint32_t bufferSize) {
    return componentNewL<IntLabel>(func, file, line, [=](IntLabel *l) { intLabelInit0(l, bufferSize); });
}

IntLabel *intLabelNewL(const char *func, const char *file, int32_t line, const char *suffix) {
    return componentNewL<IntLabel>(func, file, line, [=](IntLabel *l) { intLabelInit(l, suffix); });
}

IntLabel *intLabelNewLExt(const char *func, const char *file, int32_t line, const char *prefix, const char *suffix) {
    return componentNewL<IntLabel>(func, file, line, [=](IntLabel *l) { intLabelInitExt(l, prefix, suffix); });
}

IntLabel64 *intLabel64NewL0(const char *func, const char *file, int32_t line, uint32_t bufferSize) {
    return componentNewL<IntLabel64>(func, file, line, [=](IntLabel64 *l) { intLabel64Init0(l, bufferSize); });
}

IntLabel64 *intLabel64NewL(const char *func, const char *file, int32_t line, const char *suffix) {
    return componentNewL<IntLabel64>(func, file, line, [=](IntLabel64 *l) { intLabel64Init(l, suffix); });
}

IntLabel64 *intLabel64NewLExt(const char *func, const char *file, int32_t line, const char *prefix,
                              const char *suffix) {
    return componentNewL<IntLabel64>(func, file, line, [=](IntLabel64 *l) { intLabel64InitExt(l, prefix, suffix); });
}

ProgressLabel *progressLabelNewL0(const char *func, const char *file, int32_t line, uint32_t bufferSize) {
    return componentNewL<ProgressLabel>(func, file, line, [=](ProgressLabel *l) { progressLabelInit0(l, bufferSize); });
}

ProgressLabel *progressLabelNewL(const char *func, const char *file, int32_t line, const char *suffix) {
    return componentNewL<ProgressLabel>(func, file, line, [=](ProgressLabel *l) { progressLabelInit(l, suffix); });
}

ProgressLabel *progressLabelNewLExt(const char *func, const char *file, int32_t line, const char *prefix,
                                    const char *suffix) {
    return componentNewL<ProgressLabel>(func, file, line,
                                        [=](ProgressLabel *l) { progressLabelInitExt(l, prefix, suffix); });
}
