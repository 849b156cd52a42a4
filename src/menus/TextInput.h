#pragma once
// The front end's editing widgets: the text input (a Label that edits a caller's character
// buffer in place: save names, host addresses, the server address) and the hexadecimal
// number input (a digit display over a 16-key keypad that edits a caller's unsigned 64-bit
// number in place: the map seed, passcodes). Typed characters reach at most one input, the
// one held by textFocus; the camera's keys wait while it is set.
//
// Typed and pasted text pass one filter (textInputAccepts): the characters 32 to 127 except
// a path separator, so that no name typed or pasted here can leave the directory it names a
// file in.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/gui/Bar.h"
#include "src/gui/Label.h"
#include "src/gui/LinearGrid.h"

// The input that receives typed characters (a TextInputLabel's or a Uint64Input's
// component), or null.
extern Component *textFocus;

// The clipboard as the inputs read it: vornClipboardTextGet unless a test replaces it.
extern int (*textInputClipboardGet)(char **text, uint32_t maxLength);

// True for a character a text input takes: 32 to 127, not '/' (nor '\\' on Windows).
bool textInputAccepts(uint32_t c);

// GLFW 2 key codes the inputs read from vkState.
enum : int {
    TEXT_INPUT_KEY_BACKSPACE = 295,
    TEXT_INPUT_KEY_DELETE = 297,
    TEXT_INPUT_KEY_LEFT = 285,
    TEXT_INPUT_KEY_RIGHT = 286,
    TEXT_INPUT_KEY_LCTRL = 289,
    TEXT_INPUT_KEY_RCTRL = 290,
    TEXT_INPUT_KEY_ENTER = 294,
};

// ---------------------------------------------------------------- text input

struct TextInputLabel {
    Label label;
    uint32_t caret;      // byte index in text
    uint32_t maxLength;  // the buffer holds maxLength + 1 bytes
    char *text;          // the caller's buffer; never freed here
    int32_t repeat;      // key repeat of the arrows, Backspace and Delete
};

// Generated (TextInput.kiv): allocates with the caller's location, runs textInputLabelInit and
// frees the block again when that raises.
TextInputLabel *textInputLabelNewL(const char *func, const char *file, int32_t line, uint32_t maxLength, char *buffer);
KIV(constructor(textInputLabelNewL)) void textInputLabelInit(TextInputLabel *label, uint32_t maxLength, char *buffer);
void textInputLabelFocus(TextInputLabel *label);
void textInputLabelUnfocus(TextInputLabel *label);
// Replaces the text with the clipboard's, line breaks as spaces, filtered as typed text.
void textInputLabelPaste(TextInputLabel *label);
// Why the last paste into an input changed nothing ("Paste error: ..."), or empty after a
// paste that worked. The paste buttons show it under their own tooltip, so that a click on
// one with nothing to paste says why.
extern char textInputPasteError[96];
// A paste button's tooltip source: its stored text, and under it the last paste's error.
const char *textInputPasteTooltip(VsStr *source);
// The character callback of a focused text input (action 1: press).
void textInputChar(int character, int action);
void textInputPaint(Component *c);
void textInputKeys(Component *c, int32_t x, int32_t y);

// ---------------------------------------------------------------- hexadecimal input

struct Uint64Input {
    Bar bar;
    LinearGrid *keypad;  // 16 digit buttons; pages may append more
    Label *display;
    char text[19];
    uint64_t *value;
    uint8_t digits;      // 1 to 16
    uint32_t cursor;     // 0 = the most significant digit shown
    int32_t repeat;
};

// Generated (TextInput.kiv) as textInputLabelNewL, over uint64InputInit.
Uint64Input *uint64InputNewL(const char *func, const char *file, int32_t line, uint8_t digits, uint64_t *value);
KIV(constructor(uint64InputNewL)) void uint64InputInit(Uint64Input *input, uint8_t digits, uint64_t *value);
void uint64InputFocus(Uint64Input *input);
void uint64InputUnfocus(Uint64Input *input);
// direction >= 1: one digit right, < 0: one left, both wrapping; 0: nothing.
void uint64InputMoveCursor(Uint64Input *input, int32_t direction);
// Sets the number from the clipboard text (hexadecimal, an optional "0x", the last n digits).
void uint64InputPaste(Uint64Input *input);
// Sets digit i (0 = leftmost) of the input's number to d.
void uint64InputSetDigit(Uint64Input *input, uint32_t i, uint32_t d);
void uint64InputChar(int character, int action);
void uint64InputUpdate(Component *c, int32_t x, int32_t y);
void uint64InputLabelPaint(Component *c);
// Whether the input holds the focus (its keypad is enabled only then).
bool uint64InputFocused(const Uint64Input *input);

struct BMFont;
// A font's line height, 12 for a font that is not loaded (tests without the data).
int32_t menuLineHeight(const BMFont *font);
// The font when it is loaded, else the GUI's font (tests without the data).
BMFont *menuFont(BMFont *font);
