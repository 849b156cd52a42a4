// The text input: a Label that edits the caller's buffer in place, and the text focus that
// both inputs share.
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/BMFont.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Clipboard.h"
#include "Vorn/src/tk/Input.h"
#include "src/gui/GUI.h"
#include "src/menus/TextInput.h"
#include "src/res/ResourceSets.h"

// The file name passed, with the function name and line, to ofree as the location of each free in
// this file.
static const char VORN_SRC[] = "src/menus/TextInputLabel";

Component *textFocus;
// Static storage starts this null, and textInputLabelPaste calls it without a check, so it has to
// be set before the first paste.
int (*textInputClipboardGet)(char **text, uint32_t maxLength);

bool textInputAccepts(uint32_t c) {
    // For example 'A' (65) and 127 pass, while '\n' (10), '/' (47) and every byte from 128 up are
    // refused.
    if (c < 32 || c > 127 || c == '/') return false;
#ifdef _WIN32
    if (c == '\\') return false;
#endif
    return true;
}

// Either Control key counts, and any nonzero state in vkState counts as down.
static bool controlDown() { return vkState[TEXT_INPUT_KEY_LCTRL] || vkState[TEXT_INPUT_KEY_RCTRL]; }

// ---------------------------------------------------------------- focus

static void dropFocus(Listener *, void *disposed, int) {
    // Runs on the disposal of any text input (see textInputLabelInit), but acts only when that
    // input holds the focus, so disposing an unfocused input leaves another input's keys alone and
    // no callback can reach a disposed one.
    if (textFocus != disposed) return;
    glfwSetCharCallback(nullptr);
    glfwDisable(GLFW_KEY_REPEAT);
    textFocus = nullptr;
}

void textInputLabelFocus(TextInputLabel *label) {
    // Key repeat and the character callback are set together here and cleared together in
    // textInputLabelUnfocus and dropFocus.
    glfwEnable(GLFW_KEY_REPEAT);
    glfwSetCharCallback(textInputChar);
    // A failed paste is told of until another input takes the keys.
    if (textFocus != &label->label.c) textInputPasteError[0] = 0;
    textFocus = &label->label.c;
}

void textInputLabelUnfocus(TextInputLabel *label) {
    // An input without the focus cannot release it, so a late unfocus never takes the keys from
    // another input.
    if (textFocus != &label->label.c) return;
    glfwSetCharCallback(nullptr);
    glfwDisable(GLFW_KEY_REPEAT);
    textFocus = nullptr;
}

// ---------------------------------------------------------------- editing

static TextInputLabel *focusedText() {
    // Only a text input installs this callback, so the focus is one while it runs.
    return reinterpret_cast<TextInputLabel *>(textFocus);
}

void textInputChar(int character, int action) {
    TextInputLabel *in = focusedText();
    // Only presses of printable codes are taken, and a call that finds no focused input does
    // nothing.
    if (!in || action != 1 || character < 32) return;
    // Clearing bit 5 folds 'v' (118) onto 'V' (86), so Control with either case pastes.
    if ((character & ~32) == 'V' && controlDown()) {
        textInputLabelPaste(in);
        return;
    }
    if (!textInputAccepts(uint32_t(character))) return;
    size_t len = std::strlen(in->text);
    // The buffer holds maxLength + 1 bytes, so the text may grow only while it is shorter than
    // maxLength: with maxLength 10, a 9-character text takes one more.
    if (len >= in->maxLength) return;
    // The caller may have shortened the buffer since the caret was set, so the caret is clamped to
    // the text first.
    if (in->caret > len) in->caret = uint32_t(len);
    // Moving len - caret + 1 bytes carries the terminator too: in "abcd" with caret 2, the 3 bytes
    // "cd\0" move one right, then the new character goes at 2 and the caret becomes 3.
    std::memmove(in->text + in->caret + 1, in->text + in->caret, len - in->caret + 1);
    in->text[in->caret++] = char(character);
}

// The shared key-repeat rule: a held key acts on its first frame, then from the 30th frame
// on every fifth. Returns whether the key acts this frame.
static bool repeatActs(int32_t *counter, int32_t direction) {
    // The sign of the counter records which way the held key points: the same direction continues
    // the count, while a release or a change of direction restarts it at direction. For example,
    // holding Right gives 1, 2, 3 and so on, acting at 1, 30, 35 and 40.
    if (*counter * direction >= 1) {
        *counter += direction;
        int32_t n = *counter < 0 ? -*counter : *counter;
        return n >= 30 && n % 5 == 0;
    }
    *counter = direction;
    return true;
}

void textInputKeys(Component *c, int32_t, int32_t) {
    auto *in = reinterpret_cast<TextInputLabel *>(c);
    // Every input updates each frame, but only the focused one reads the keys.
    if (textFocus != c) return;
    // The window layer sends no character for Control+V: the key pastes.
    if ((vkState['V'] & INPUT_PRESSED) && controlDown()) {
        textInputLabelPaste(in);
        return;
    }
    const uint8_t down = INPUT_HELD | INPUT_PRESSED;
    int32_t direction = 0;
    bool del = false;
    // Backspace outranks Delete, and both outrank the arrows, while both arrows held at once
    // cancel to 0.
    if (vkState[TEXT_INPUT_KEY_BACKSPACE] & down) {
        direction = -1;
        del = true;
    } else if (vkState[TEXT_INPUT_KEY_DELETE] & down) {
        direction = 1;
        del = true;
    } else {
        bool left = vkState[TEXT_INPUT_KEY_LEFT] & down, right = vkState[TEXT_INPUT_KEY_RIGHT] & down;
        direction = left == right ? 0 : left ? -1 : 1;
    }
    // repeatActs also runs when direction is 0, so that releasing every key resets the counter and
    // the next press acts at once.
    if (!repeatActs(&in->repeat, direction) || direction == 0) return;
    size_t len = std::strlen(in->text);
    if (in->caret > len) in->caret = uint32_t(len);
    if (direction < 0) {
        if (in->caret > 0) in->caret--;
        if (!del) return;
        // Backspace steps left and then removes the character now under the caret: in "abc" with
        // caret 2 the caret becomes 1 and the 2 bytes "c\0" move over the 'b'.
        if (in->caret < len) std::memmove(in->text + in->caret, in->text + in->caret + 1, len - in->caret);
    } else if (!del) {
        // Right moves one place but never past the end of the text.
        in->caret = in->caret + 1 < len ? in->caret + 1 : uint32_t(len);
    } else if (in->caret < len) {
        // Delete removes the character at the caret and leaves the caret where it is.
        std::memmove(in->text + in->caret, in->text + in->caret + 1, len - in->caret);
    }
}

char textInputPasteError[96];

const char *textInputPasteTooltip(VsStr *source) {
    // The combined text lives in one static buffer that the next call overwrites, and snprintf
    // cuts it at 255 characters.
    static char text[256];
    if (!textInputPasteError[0]) return source->value;
    if (!source->value) return textInputPasteError;
    std::snprintf(text, sizeof text, "%s\n%s", source->value, textInputPasteError);
    return text;
}

void textInputLabelPaste(TextInputLabel *label) {
    char *clip = nullptr;
    // maxLength is handed to the getter as its length limit.
    int code = textInputClipboardGet(&clip, label->maxLength);
    if (code != CLIPBOARD_OK) {
        // On failure the error goes to stderr and to the tooltip text, and the buffer keeps its
        // old content.
        std::fprintf(stderr, "Paste error: %s\n", vornClipboardErrorString(code));
        std::snprintf(textInputPasteError, sizeof textInputPasteError, "Paste error: %s", vornClipboardErrorString(code));
        return;
    }
    textInputPasteError[0] = 0;
    // The pasted text passes the filter of typed text: line breaks become spaces, and what
    // could not be typed (a path separator, a control or non-ASCII byte) is left out.
    uint32_t n = 0;
    // Refused characters do not count toward maxLength: "a/b\nc" becomes "ab c".
    for (const char *p = clip; *p && n < label->maxLength; p++) {
        uint32_t c = uint8_t(*p);
        if (c == '\n' || c == '\r') c = ' ';
        if (textInputAccepts(c)) label->text[n++] = char(c);
    }
    // The paste replaces the whole text and puts the caret after it.
    label->text[n] = 0;
    label->caret = n;
    ofree(__func__, VORN_SRC, __LINE__, clip);
}

// ---------------------------------------------------------------- building

void textInputPaint(Component *c) {
    labelPaint(c);
    auto *in = reinterpret_cast<TextInputLabel *>(c);
    // Only the focused input draws a caret.
    if (textFocus != c) return;
    size_t len = std::strlen(in->text);
    if (in->caret > len) in->caret = uint32_t(len);
    int32_t width = 0;
    // The caret sits after the rendered width of the text before it, which is 0 without a font or
    // at the start.
    if (in->label.font && in->caret > 0) width = bmfLineWidth(in->label.font, in->text, in->text + in->caret);
    // The caret is a 7-unit bar of the component's full height, placed past the left inset.
    PaintState saved = paintPush(in->label.insets.left + width, 0, 7, c->h);
    paintSolid(7, c->h, 0x00808080u);
    paintPop(saved);
}

void textInputLabelInit(TextInputLabel *in, uint32_t maxLength, char *buffer) {
    labelInit(&in->label);
    in->text = buffer;
    in->maxLength = maxLength;
    in->repeat = 0;
    // The buffer must already hold a terminated string, and the caret starts at its end.
    in->caret = uint32_t(std::strlen(buffer));
    // The label shows the caller's buffer itself, so edits in place appear on the next paint.
    in->label.text = vsValue<const char *>(buffer);
    in->label.font = menuFont(&fonts.ubuntu12M);
    in->label.background = solidBackground(0xFF000000u);
    in->label.textColor = vsValue<uint32_t>(0xFFC0C0C0u);
    in->label.insets = Insets{4, 4, 4, 4};
    in->label.alignX = 0.0f;
    in->label.alignY = 0.5f;
    // The height is one line plus the 4 + 4 insets, which gives 20 when no font is loaded.
    in->label.c.preferredSize = vsValue(Dimension{0, menuLineHeight(&fonts.ubuntu12M) + 8});
    in->label.c.update = textInputKeys;
    in->label.c.paint = textInputPaint;
    Listener key{};
    key.callback = dropFocus;
    // This registers dropFocus, so that disposing the focused input clears textFocus.
    listenerAdd(&in->label.c.d.listeners, key);
}

int32_t menuLineHeight(const BMFont *font) { return font && font->common ? font->common->lineHeight : 12; }

BMFont *menuFont(BMFont *font) { return font && font->common ? font : guiState.font; }

// The two inputs' constructors (textInputLabelNewL, uint64InputNewL).
#include "src/menus/TextInput.kiv"
