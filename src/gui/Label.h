#pragma once
// Labels: an optional icon before and after an optional text, each read from a value source
// every frame, aligned inside the insets over an optional background. The integer labels
// format a 32-bit or 64-bit value with a prefix and a suffix into a buffer of their own; the
// progress label paints its value as a bar against a maximum, with its own colours over the
// filled and the empty part.
#include <cstdint>

#include "src/gui/Component.h"
#include "src/gui/Palette.h"
#include "src/gui/TextState.h"

struct LabelIcon {
    VsSprite sprite;  // null: no icon
    VsColor tint;     // default FFFFFFFF
    // g >= 0: g units between icon and text; g < 0: pinned to the inner edge with -g - 1
    // units between it and the rest of the content.
    int32_t gap;
};

// The size of the text a label last measured, kept so that laying the label out every frame
// measures its text (a walk through the font's glyphs and kerning pairs) only when the text,
// the font or the layout changes. The label owns the copy of the text.
struct LabelMeasure {
    const BMFont *font;  // null: nothing measured yet
    int32_t lineHeight, wrapWidth;
    int32_t width, height;
    uint32_t capacity;   // bytes of the copy's block
    char *text;
};

struct Label {
    Component c;
    Insets insets;
    LabelIcon icons[2];  // before and after the text
    BMFont *font;
    VsStr text;          // null: no text
    VsColor textColor;
    int32_t wrapWidth;   // 0: no wrapping
    int32_t lineHeight;  // 0: the font's
    float alignX, alignY;
    Background background;
    TextState textState;
    LabelMeasure measure;
};

struct IntLabel {
    Label label;
    const char *zeroText;  // shown instead of 0 when set
    VsInt value;
    uint32_t bufferSize;
    char *buffer;
    const char *prefix, *suffix;
};

struct IntLabel64 {
    Label label;
    const char *zeroText;
    VsI64 value;
    uint32_t bufferSize;
    char *buffer;
    const char *prefix, *suffix;
};

struct ProgressLabel {
    IntLabel base;
    VsColor fillColor;       // the filled part of the bar
    VsColor emptyColor;      // the rest of the bar
    VsColor emptyTextColor;  // the text over the empty part
    VsColor emptyTints[2];   // the icons over the empty part; by default the label's own tints
    VsInt maximum;
};

void labelInit(Label *label);
void labelDispose(Disposable *d);
void labelPaint(Component *c);
void labelRenderFront(Label *label, uint32_t tint1, uint32_t tint2, uint32_t textColour);
Dimension labelPreferredSize(VsDimension *source);

void intLabelInit0(IntLabel *label, uint32_t bufferSize);
void intLabelInit(IntLabel *label, const char *suffix);
void intLabelInitExt(IntLabel *label, const char *prefix, const char *suffix);
void intLabel64Init0(IntLabel64 *label, uint32_t bufferSize);
void intLabel64Init(IntLabel64 *label, const char *suffix);
void intLabel64InitExt(IntLabel64 *label, const char *prefix, const char *suffix);
void intLabelDispose(Listener *key, void *disposed, int arg);
void intLabel64Dispose(Listener *key, void *disposed, int arg);
// Text getters: the source's pointer is the integer label.
const char *intLabelText(VsStr *source);
const char *uintLabelText(VsStr *source);
const char *int64LabelText(VsStr *source);
const char *uint64LabelText(VsStr *source);

void progressLabelInit0(ProgressLabel *label, uint32_t bufferSize);
void progressLabelInit(ProgressLabel *label, const char *suffix);
void progressLabelInitExt(ProgressLabel *label, const char *prefix, const char *suffix);
void progressBarBG(Component *c, uintptr_t first, uintptr_t second);
void progressBarPaint(Component *c);

Label *labelNewL(const char *func, const char *file, int32_t line);
IntLabel *intLabelNewL0(const char *func, const char *file, int32_t line, uint32_t bufferSize);
IntLabel *intLabelNewL(const char *func, const char *file, int32_t line, const char *suffix);
IntLabel *intLabelNewLExt(const char *func, const char *file, int32_t line, const char *prefix, const char *suffix);
IntLabel64 *intLabel64NewL0(const char *func, const char *file, int32_t line, uint32_t bufferSize);
IntLabel64 *intLabel64NewL(const char *func, const char *file, int32_t line, const char *suffix);
IntLabel64 *intLabel64NewLExt(const char *func, const char *file, int32_t line, const char *prefix,
                              const char *suffix);
ProgressLabel *progressLabelNewL0(const char *func, const char *file, int32_t line, uint32_t bufferSize);
ProgressLabel *progressLabelNewL(const char *func, const char *file, int32_t line, const char *suffix);
ProgressLabel *progressLabelNewLExt(const char *func, const char *file, int32_t line, const char *prefix,
                                    const char *suffix);
