// The hexadecimal number input: a digit display with a caret over a 16-key keypad, editing
// the caller's unsigned 64-bit number in place, n digits of it.
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/BMFont.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Clipboard.h"
#include "Vorn/src/tk/Input.h"
#include "src/Refusal.h"
#include "src/gui/Button.h"
#include "src/gui/GUI.h"
#include "src/menus/TextInput.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/menus/Uint64Input";

static const char *const DIGIT_TEXTS[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                            "8", "9", "A", "B", "C", "D", "E", "F"};

static bool controlDown() { return vkState[TEXT_INPUT_KEY_LCTRL] || vkState[TEXT_INPUT_KEY_RCTRL]; }

bool uint64InputFocused(const Uint64Input *input) { return textFocus == &input->bar.c; }

void uint64InputSetDigit(Uint64Input *input, uint32_t i, uint32_t d) {
    if (i >= input->digits) return;
    uint32_t shift = (input->digits - 1 - i) * 4;
    *input->value = (*input->value & ~(uint64_t(0xF) << shift)) | (uint64_t(d & 0xF) << shift);
}

void uint64InputMoveCursor(Uint64Input *input, int32_t direction) {
    uint32_t n = input->digits;
    if (direction >= 1) input->cursor = (input->cursor + 1) % n;
    else if (direction < 0) input->cursor = (input->cursor + n - 1) % n;
}

// ---------------------------------------------------------------- focus

static void dropFocus(Listener *, void *disposed, int) {
    if (textFocus != disposed) return;
    glfwSetCharCallback(nullptr);
    glfwDisable(GLFW_KEY_REPEAT);
    textFocus = nullptr;
}

void uint64InputFocus(Uint64Input *input) {
    glfwEnable(GLFW_KEY_REPEAT);
    glfwSetCharCallback(uint64InputChar);
    if (textFocus != &input->bar.c) textInputPasteError[0] = 0;
    textFocus = &input->bar.c;
}

void uint64InputUnfocus(Uint64Input *input) {
    if (!uint64InputFocused(input)) return;
    glfwSetCharCallback(nullptr);
    glfwDisable(GLFW_KEY_REPEAT);
    textFocus = nullptr;
}

// ---------------------------------------------------------------- editing

static int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void uint64InputChar(int character, int action) {
    // Only a number input installs this callback, so the focus is one while it runs.
    auto *input = reinterpret_cast<Uint64Input *>(textFocus);
    if (!input || action != 1) return;
    if ((character & ~32) == 'V' && controlDown()) {
        uint64InputPaste(input);
        return;
    }
    int d = hexValue(character);
    if (d < 0) return;
    uint64InputSetDigit(input, input->cursor, uint32_t(d));
    input->cursor = (input->cursor + 1) % input->digits;
}

void uint64InputPaste(Uint64Input *input) {
    char *clip = nullptr;
    uint32_t n = input->digits;
    int code = textInputClipboardGet(&clip, n + 10);
    if (code != CLIPBOARD_OK) {
        std::fprintf(stderr, "Paste error: %s\n", vornClipboardErrorString(code));
        std::snprintf(textInputPasteError, sizeof textInputPasteError, "Paste error: %s", vornClipboardErrorString(code));
        return;
    }
    textInputPasteError[0] = 0;
    const char *p = clip;
    while (*p == ' ') p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    const char *end = p + std::strlen(p);
    while (end > p && end[-1] == ' ') end--;
    uint64_t value = 0;
    bool ok = true;
    for (uint32_t k = 0; end > p && k < n; k++) {
        int d = hexValue(uint8_t(*--end));
        if (d < 0) {
            cgvRefuseAction(nullptr, "Paste error: Invalid hex digit %c", *end);
            ok = false;
            break;
        }
        value |= uint64_t(d) << (4 * k);
    }
    if (ok) *input->value = value;
    ofree(__func__, VORN_SRC, __LINE__, clip);
}

static bool repeatActs(int32_t *counter, int32_t direction) {
    if (*counter * direction >= 1) {
        *counter += direction;
        int32_t n = *counter < 0 ? -*counter : *counter;
        return n >= 30 && n % 5 == 0;
    }
    *counter = direction;
    return true;
}

void uint64InputUpdate(Component *c, int32_t x, int32_t y) {
    auto *input = reinterpret_cast<Uint64Input *>(c);
    if (textFocus == c) {
        const uint8_t down = INPUT_HELD | INPUT_PRESSED;
        if ((vkState['V'] & INPUT_PRESSED) && controlDown()) uint64InputPaste(input);
        int32_t direction = 0;
        bool del = false, act;
        if (vkState[TEXT_INPUT_KEY_BACKSPACE] & down) {
            direction = -1;
            del = true;
            act = repeatActs(&input->repeat, direction);
        } else if (vkState[TEXT_INPUT_KEY_DELETE] & down) {
            del = true;
            input->repeat = 0;
            act = true;
        } else {
            bool left = vkState[TEXT_INPUT_KEY_LEFT] & down, right = vkState[TEXT_INPUT_KEY_RIGHT] & down;
            direction = left == right ? 0 : left ? -1 : 1;
            act = repeatActs(&input->repeat, direction);
        }
        if (act) {
            uint32_t n = input->digits;
            input->cursor = uint32_t((int64_t(input->cursor) + direction + n) % n);
            if (del) uint64InputSetDigit(input, input->cursor, 0);
        }
    }
    barUpdate(c, x, y);
}

// ---------------------------------------------------------------- building

static const char *displayText(VsStr *source) {
    auto *input = static_cast<Uint64Input *>(source->pointer);
    std::snprintf(input->text, sizeof input->text, "%.*llX", int(input->digits),
                  static_cast<unsigned long long>(*input->value & (input->digits >= 16 ? ~uint64_t(0)
                                                                    : (uint64_t(1) << (4 * input->digits)) - 1)));
    return input->text;
}

void uint64InputLabelPaint(Component *c) {
    labelPaint(c);
    auto *input = reinterpret_cast<Uint64Input *>(c->userData[0]);
    if (!uint64InputFocused(input)) return;
    auto *label = reinterpret_cast<Label *>(c);
    displayText(&label->text);
    int32_t width = 0;
    if (label->font && input->cursor > 0) width = bmfLineWidth(label->font, input->text, input->text + input->cursor);
    PaintState saved = paintPush(label->insets.left + width, 0, 7, c->h);
    paintSolid(7, c->h, 0x40001040u);
    paintPop(saved);
}

static void digitClick(Button *b) {
    auto *input = reinterpret_cast<Uint64Input *>(b->label.c.userData[0]);
    uint64InputSetDigit(input, input->cursor, uint32_t(b->clickData[0]));
    input->cursor = (input->cursor + 1) % input->digits;
}

static bool keypadEnabled(VsBool *source) { return uint64InputFocused(static_cast<Uint64Input *>(source->pointer)); }

void uint64InputInit(Uint64Input *input, uint8_t digits, uint64_t *value) {
    barInit(&input->bar, 1);
    if (digits < 1) digits = 1;
    if (digits > 16) digits = 16;
    input->digits = digits;
    input->value = value;
    input->cursor = 0;
    input->repeat = 0;
    input->bar.c.update = uint64InputUpdate;
    Listener key{};
    key.callback = dropFocus;
    listenerAdd(&input->bar.c.d.listeners, key);

    Label *display = labelNewL(__func__, VORN_SRC, __LINE__);
    display->background = solidBackground(paletteColor(PALETTE_PANEL));
    display->font = menuFont(&fonts.ubuntu12M);
    display->insets = Insets{4, 4, 4, 4};
    display->alignX = 0.0f;
    display->text.pointer = input;
    display->text.getter = displayText;
    display->c.paint = uint64InputLabelPaint;
    display->c.userData[0] = reinterpret_cast<uintptr_t>(input);
    display->c.d.name = "DigitDisplay";
    // Each part joins the bar (and each button the keypad) as soon as it is made, so that a
    // failure further on disposes it with the input.
    barAddOrDispose(&input->bar, &display->c, 0);
    input->display = display;

    LinearGrid *keypad = linearGridNewL(__func__, VORN_SRC, __LINE__, 4, 0);
    barAddOrDispose(&input->bar, &keypad->c, 0);
    input->keypad = keypad;
    for (uint32_t d = 0; d < 16; d++) {
        ActionButton *b = actionButtonNewL(__func__, VORN_SRC, __LINE__, digitClick);
        b->button.label.text = vsValue<const char *>(DIGIT_TEXTS[d]);
        b->button.label.font = menuFont(&fonts.ubuntu16);
        b->button.label.insets = Insets{12, 9, 12, 9};
        b->button.clickData[0] = d;
        b->button.label.c.userData[0] = reinterpret_cast<uintptr_t>(input);
        b->enabled.pointer = input;
        b->enabled.getter = keypadEnabled;
        linearGridAddOrDispose(keypad, &b->button.label.c);
    }
}
