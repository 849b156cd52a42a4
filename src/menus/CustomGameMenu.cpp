// The custom game page: every setting of the game configuration a player may change, seven
// preset slots, a live picture of the landscape the settings make, and "Start".
#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/tk/Input.h"
#include "src/CGVPaint.h"
#include "src/Map.h"
#include "src/MapGen.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/menus/Menus.h"
#include "src/menus/TextInput.h"
#include "src/menus/TrainMenu.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/menus/CustomGameMenu";

// The settings this page edits in place. Every slider, toggle and the seed dialog write straight
// into this global, presetLoad replaces it, and cgmStart starts a scene from a copy of it.
CGVGameConf cgvCustomGameConf;

namespace {

// One per page, reached by the page's widgets through their userData, click data or value source
// pointers; customGameMenuInit allocates it and cgmDisposed frees it when the page is disposed.
struct CustomGameMenuState {
    TrainMenu *menu;
    // Set when the seed dialog is built; seedOpen and seedInputToggle treat a non-null value as
    // the dialog being open.
    Uint64Input *seedInput;
    // The first 24 bytes of cgvCustomGameConf as they were when the preview was last drawn;
    // previewUpdate compares against them, and previewSize and previewPaint take their size from
    // them.
    uint8_t snapshot[24];
    // A display list id from glGenLists; while it is 0, genPreview records nothing and
    // previewPaint calls nothing.
    GLuint previewList;
    // Updates left before previewUpdate next compares the settings with snapshot.
    int32_t refreshCountdown;
    // One flag per preset slot; a nonzero flag enables that slot's Load button through slotSaved.
    uint8_t saved[7];
    // Room for "0x", twelve hex digits and the terminating NUL that snprintf writes.
    char seedText[15];
};

// These three tables are indexed by preset slot 0 to 6, the same numbering that presetLoad,
// presetSaveAction and the preset grid use.
const char *const PRESET_NAMES[7] = {"Last Used", "Normal", "Challenge", "User A", "User B", "User C", "User D"};
const char *const PRESET_TIPS[7] = {"The custom game settings you played with last time",
                                    "Settings for learning the game, casual play, or testing new strategies",
                                    "Default settings for a challenging game experience",
                                    "User defined preset", "User defined preset", "User defined preset",
                                    "User defined preset"};
// Slots 1 and 2 have no file: presetLoad builds them from code, and their Save buttons are
// disabled.
const char *const PRESET_FILES[7] = {"conf/lastUsed.dat", nullptr, nullptr, "conf/user0.dat",
                                     "conf/user1.dat", "conf/user2.dat", "conf/user3.dat"};

// Finalizer for a stream that may never have been opened: a zero-initialised stream has no close
// function, so it is left alone.
void closeInput(void *stream) {
    auto *in = static_cast<InputStream *>(stream);
    if (in->close) in->close(in);
}
void closeOutput(void *stream) {
    auto *out = static_cast<OutputStream *>(stream);
    if (out->close) out->close(out);
}

// Called here only inside CATCH blocks.
void showError(CustomGameMenuState *state) { menuErrorBox(state->menu, "Error", menuExceptionText("")); }

// ---- the preview

void genPreview(CustomGameMenuState *state) {
    // Redraws the preview from the current settings. A width×height byte map is filled by
    // mapGenBitmap and then mapGenDistance, and each byte above 9 becomes one coloured point in
    // the display list; points with lower bytes are skipped, so the blue backdrop from
    // previewPaint shows there.
    const CGVGameConf &c = cgvCustomGameConf;
    uint32_t w = c.width, h = c.height;
    // One byte per map point. With the sliders' limit of 16 steps of 32, this is at most 512×512
    // bytes.
    auto *buffer = static_cast<uint8_t *>(OMALLOC(size_t(w) * h));
    ExceptionFinalizer fin;
    TRY
        TRY_FINALIZER(&fin, 0, buffer, [](void *b) { ofree("genPreview", VORN_SRC, __LINE__, b); });
        mapGenBitmap(buffer, &c);
        mapGenDistance(buffer, uint16_t(w), uint16_t(h));
        // Without a list id the map is still generated, but nothing is recorded.
        if (state->previewList) {
            glNewList(state->previewList, GL_COMPILE);
            glBegin(GL_POINTS);
            for (uint32_t y = 0; y < h; y++)
                for (uint32_t x = 0; x < w; x++) {
                    // Red rises up to byte 52, green falls from 52 to 136, and blue falls from 136
                    // on, each clamped into 0..r. For example, v=31 gives grey (0.5, 0.5, 0.5),
                    // v=94 gives (1, 0.5, 1) and v=200 gives (1, 0, about 0.47).
                    float v = buffer[y * w + x];
                    if (v <= 9) continue;
                    float r = std::min((v - 10) / 42.0f, 1.0f);
                    float g = std::max(std::min(r, r - (v - 52) / 84.0f), 0.0f);
                    float b = std::max(std::min(r, r - (v - 136) / 120.0f), 0.0f);
                    glColor3f(r, g, b);
                    // The half-unit offset puts each point in the middle of its map cell.
                    glVertex2f(float(x) + 0.5f, float(y) + 0.5f);
                }
            glEnd();
            glEndList();
        }
    END_TRY_NO_CATCH
    std::memcpy(state->snapshot, &cgvCustomGameConf, 24);
}

// Draws the map centred in the component: first a blue width×height quad as the backdrop, then the
// recorded points over it. Both are drawn inside a pushed matrix so the translation stays local.
// For example, c->w 600 and width 512 shift the map by 44; a component smaller than the map gives
// a negative shift, and the map overhangs equally on both sides.
void previewPaint(Component *c) {
    auto *state = reinterpret_cast<CustomGameMenuState *>(c->userData[0]);
    uint16_t w, h;
    // The size comes from snapshot, not from the live settings, so the backdrop matches the points
    // that were last recorded.
    std::memcpy(&w, state->snapshot + 8, 2);
    std::memcpy(&h, state->snapshot + 10, 2);
    // Texturing is turned off so the flat glColor values are drawn as given.
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef((float(c->w) - w) * 0.5f, (float(c->h) - h) * 0.5f, 0);
    glColor3f(0, 0.5f, 1);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(0, 0);
    glVertex2f(0, h);
    glVertex2f(w, 0);
    glVertex2f(w, h);
    glEnd();
    if (state->previewList) glCallList(state->previewList);
    glPopMatrix();
}

void previewUpdate(Component *c, int32_t, int32_t) {
    auto *state = reinterpret_cast<CustomGameMenuState *>(c->userData[0]);
    // Checks only once every 60 calls. After a check the countdown restarts at 59, so the next 59
    // calls return early and the 60th checks again.
    if (state->refreshCountdown != 0) {
        state->refreshCountdown--;
        return;
    }
    state->refreshCountdown = 59;
    // Nothing is regenerated while mouse button 0 is held or just pressed, so dragging a slider
    // redraws at a check after release rather than during the drag. The memcmp over the 24 bytes
    // skips the work when nothing has changed.
    if (!(mbState[0] & (INPUT_HELD | INPUT_PRESSED)) && std::memcmp(&cgvCustomGameConf, state->snapshot, 24) != 0)
        genPreview(state);
}

// The preferred size follows the last drawn map, so the scroll pane around the preview changes
// size only when genPreview runs.
Dimension previewSize(VsDimension *source) {
    auto *state = static_cast<CustomGameMenuState *>(source->pointer);
    uint16_t w, h;
    std::memcpy(&w, state->snapshot + 8, 2);
    std::memcpy(&h, state->snapshot + 10, 2);
    return Dimension{w, h};
}

// Registered as a listener on the page's disposal. The state it frees is pointed to by widgets all
// over the page, and this is the only place it is freed.
void cgmDisposed(Listener *key, void *, int) {
    auto *state = static_cast<CustomGameMenuState *>(key->data);
    if (state->previewList) glDeleteLists(state->previewList, 1);
    ofree("cgmDisposed", VORN_SRC, __LINE__, state);
}

// ---- presets

void presetLoadAction(Button *b) {
    // The slot number comes from the click data and the state from userData. A failed load is
    // reported on stderr and in an error box; the preview picks up a successful load at its next
    // check.
    auto *state = reinterpret_cast<CustomGameMenuState *>(b->label.c.userData[0]);
    TRY
        presetLoad(uint32_t(b->clickData[0]));
    CATCH(0xFF0)
        std::fputs("Failed to load custom game config\n", stderr);
        exceptionPrint();
        showError(state);
    END_TRY
}

// Writes the current settings to path, creating the conf directory first. The finalizer closes the
// stream when the block ends; out starts zero-initialised, so a failed fileOutputStream leaves
// nothing to close.
void writeConf(const char *path) {
    dirCreate("conf");
    OutputStream out{};
    ExceptionFinalizer fin;
    TRY
        TRY_FINALIZER(&fin, 0, &out, closeOutput);
        out = fileOutputStream(path);
        cgvGameConfSave(&cgvCustomGameConf, &out);
    END_TRY_NO_CATCH
}

void presetSaveAction(Button *b) {
    auto *state = reinterpret_cast<CustomGameMenuState *>(b->label.c.userData[0]);
    uint32_t slot = uint32_t(b->clickData[0]);
    // Returns for slots without a file (1 and 2) and for out-of-range click data.
    if (slot >= 7 || !PRESET_FILES[slot]) return;
    TRY
        writeConf(PRESET_FILES[slot]);
        // Marking the slot saved enables its Load button through slotSaved. This step is not
        // reached when writeConf throws.
        state->saved[slot] = 1;
    CATCH(EX_IO)
        std::fputs("Failed to write custom game config\n", stderr);
        exceptionPrint();
        showError(state);
    END_TRY
}

void cgmStart(Button *b) {
    // Unlike the preset buttons, this button's click data holds the state pointer.
    auto *state = reinterpret_cast<CustomGameMenuState *>(b->clickData[0]);
    // The last used settings are saved first. A failure there is only logged, and the game still
    // starts.
    TRY
        writeConf("conf/lastUsed.dat");
    CATCH(EX_IO)
        std::fputs("Failed to write last used game config\n", stderr);
        exceptionPrint();
    END_TRY
    TrainMenu *menu = state->menu;
    bool started = false;
    TRY
        CGVGameConf conf = cgvCustomGameConf;
        sceneInit(&conf);
        started = true;
    CATCH(EX_ILLEGAL)
        std::fputs("Failed start custom game\n", stderr);
        exceptionPrint();
        showError(state);
    END_TRY
    if (started) dispose(&menu->disposable);
}

// ---- rows

Label *rowLabel(const char *text, const Sprite *icon, bool tint, const char *tip) {
    // Builds the left-hand label of a row. With tint set, the icon takes the palette's label text
    // colour as it is when the row is built; tip may be null.
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(text);
    l->icons[0].sprite = vsValue<const Sprite *>(icon);
    l->icons[0].gap = 3;
    if (tint) l->icons[0].tint = vsValue<uint32_t>(paletteColor(PALETTE_LABEL_TEXT));
    l->alignX = 0.0f;
    if (tip) l->c.tooltip = vsValue<const char *>(tip);
    return l;
}

// A heading takes all three grid columns, with the label in the first and fillers in the other
// two, so the next row starts in column one again.
void headline(const char *text, const Sprite *icon, LinearGrid *grid) {
    Label *l = rowLabel(text, icon, false, nullptr);
    l->font = menuFont(&fonts.ubuntu16);
    l->insets.bottom = 8;
    linearGridAdd(grid, &l->c);
    linearGridAdd(grid, &fillerNewL(__func__, VORN_SRC, __LINE__)->c);
    linearGridAdd(grid, &fillerNewL(__func__, VORN_SRC, __LINE__)->c);
}

// One separator per column fills one whole row of the three-column grid.
void separate(LinearGrid *grid) {
    for (int i = 0; i < 3; i++)
        linearGridAdd(grid, &separatorNewLH(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_FACE))->c);
}

// The text source of a toggle: userData[0] holds the two-entry text array, and entry 1 is shown
// while the variable is nonzero, entry 0 otherwise.
const char *boolText(VsStr *source) {
    auto *b = static_cast<BoolButton *>(source->pointer);
    const char *const *texts = reinterpret_cast<const char *const *>(b->button.label.c.userData[0]);
    return *b->variable ? texts[1] : texts[0];
}

// Adds one grid row made of a label, a filler and a toggle bound to field, whose text follows the
// field's value through boolText.
void boolProp(const char *label, const Sprite *icon, LinearGrid *grid, uint8_t *field, const char *const *texts,
              const char *tip) {
    linearGridAdd(grid, &rowLabel(label, icon, false, tip)->c);
    linearGridAdd(grid, &fillerNewL(__func__, VORN_SRC, __LINE__)->c);
    BoolButton *b = boolButtonNewL(__func__, VORN_SRC, __LINE__, field, 1, 1);
    b->button.label.c.d.name = label;
    b->button.label.c.userData[0] = reinterpret_cast<uintptr_t>(texts);
    // The text source points back at the button so boolText can reach both the variable and the
    // texts.
    b->button.label.text.pointer = b;
    b->button.label.text.getter = boolText;
    b->button.label.c.tooltip = vsValue<const char *>(tip);
    linearGridAdd(grid, &b->button.label.c);
}

// A numeric field of 8, 16 or 32 bits, shown raw and moved by a slider in steps of scale.
struct NumberField {
    // The field's size in bytes is held in width.
    void *field;
    uint8_t width;
    int32_t scale;
};

// Widths 1 and 2 are read unsigned; any other width is read as a signed 32-bit int.
int64_t fieldRead(const NumberField *f) {
    switch (f->width) {
        case 1: return *static_cast<uint8_t *>(f->field);
        case 2: return *static_cast<uint16_t *>(f->field);
        default: return *static_cast<int32_t *>(f->field);
    }
}

// Stores only the low bits that fit the width, so a value out of range wraps; for example, 300
// written to a width-1 field stores 44.
void fieldWrite(const NumberField *f, int64_t v) {
    switch (f->width) {
        case 1: *static_cast<uint8_t *>(f->field) = uint8_t(v); break;
        case 2: *static_cast<uint16_t *>(f->field) = uint16_t(v); break;
        default: *static_cast<int32_t *>(f->field) = int32_t(v); break;
    }
}

// The slider position is the field divided by scale, rounded toward zero; for example, Map Width
// 100 with scale 32 gives position 3.
int32_t sliderRead(VsInt *source) {
    auto *f = static_cast<NumberField *>(source->pointer);
    return int32_t(fieldRead(f) / f->scale);
}
// Writes position × scale; for example, position 4 on Map Width stores 128. The product is formed
// in 64 bits and then cut to the field's width by fieldWrite.
void sliderWrite(Scroller *s, int32_t position) { fieldWrite(static_cast<NumberField *>(s->position.source.pointer), int64_t(position) * static_cast<NumberField *>(s->position.source.pointer)->scale); }
// The value label shows the raw field, not the slider position.
int32_t rawRead(VsInt *source) { return int32_t(fieldRead(static_cast<NumberField *>(source->pointer))); }

// The three widgets that numberProp adds to a row, returned so callers can restyle them.
struct PropWidgets {
    Label *label;
    IntLabel *value;
    Scroller *slider;
};

PropWidgets numberProp(const char *label, const Sprite *icon, LinearGrid *grid, bool tint, void *field, uint8_t width,
                       int32_t scale, int32_t minimum, int32_t maximum, const char *tip) {
    auto *f = static_cast<NumberField *>(OCALLOC(sizeof(NumberField)));
    f->field = field;
    f->width = width;
    f->scale = scale;
    PropWidgets w{};
    w.label = rowLabel(label, icon, tint, tip);
    delOnDispose(&w.label->c.d, f);
    linearGridAdd(grid, &w.label->c);
    w.value = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
    w.value->value.pointer = f;
    w.value->value.getter = rawRead;
    w.value->label.font = menuFont(&fonts.ubuntu12M);
    w.value->label.c.preferredSize = vsValue(Dimension{48, menuLineHeight(&fonts.ubuntu12M)});
    linearGridAdd(grid, &w.value->label.c);
    w.slider = scrollerNewLH(__func__, VORN_SRC, __LINE__);
    w.slider->c.d.name = label;
    w.slider->minimum = vsValue(minimum);
    w.slider->maximum = vsValue(maximum);
    // The visible value is (range + 2) / 5; for example, Map Width gives (16 − 2 + 2) / 5 = 3 and
    // Mountain Amount gives (255 + 2) / 5 = 51.
    w.slider->visible = vsValue((maximum - minimum + 2) / 5);
    w.slider->position.source.pointer = f;
    w.slider->position.source.getter = sliderRead;
    w.slider->position.set = sliderWrite;
    w.slider->c.tooltip = vsValue<const char *>(tip);
    linearGridAdd(grid, &w.slider->c);
    return w;
}

// These shortcuts fix the width for 8-, 16- and 32-bit fields.
PropWidgets uCharProp(const char *l, const Sprite *i, LinearGrid *g, bool t, uint8_t *f, int32_t s, int32_t lo,
                      int32_t hi, const char *tip) {
    return numberProp(l, i, g, t, f, 1, s, lo, hi, tip);
}
PropWidgets uShortProp(const char *l, const Sprite *i, LinearGrid *g, bool t, uint16_t *f, int32_t s, int32_t lo,
                       int32_t hi, const char *tip) {
    return numberProp(l, i, g, t, f, 2, s, lo, hi, tip);
}
PropWidgets intProp(const char *l, const Sprite *i, LinearGrid *g, bool t, int32_t *f, int32_t s, int32_t lo,
                    int32_t hi, const char *tip) {
    return numberProp(l, i, g, t, f, 4, s, lo, hi, tip);
}

// The raw thousandths shown as an amount.
const char *amountText(VsStr *source) {
    auto *label = static_cast<IntLabel *>(source->pointer);
    cgvAmountFormat(label->buffer, label->bufferSize, vsGet(label->value));
    return label->buffer;
}
// Replaces the label's text source with amountText, which still takes the number from the label's
// integer source.
void showAsAmount(IntLabel *value) {
    value->label.text.pointer = value;
    value->label.text.getter = amountText;
}

// ---- the seed dialog

const char *seedText(VsStr *source) {
    // Shows the low 48 bits of the seed as 12 upper-case hex digits; for example, seed 0xABC gives
    // "0x000000000ABC". Any higher bits are not shown.
    auto *state = static_cast<CustomGameMenuState *>(source->pointer);
    std::snprintf(state->seedText, sizeof state->seedText, "0x%.12llX",
                  static_cast<unsigned long long>(cgvCustomGameConf.seed & 0xFFFFFFFFFFFFull));
    return state->seedText;
}

void seedKeyAction(Button *b) {
    auto *state = reinterpret_cast<CustomGameMenuState *>(b->label.c.userData[0]);
    // The click data is the keypad slot set in seedInputToggle: 0 and 1 move the cursor by −1 and
    // +1, 2 writes a random seed straight into the global the input edits, and 3 (OK) clears the
    // menu's dialog.
    switch (b->clickData[0]) {
        case 0: if (state->seedInput) uint64InputMoveCursor(state->seedInput, -1); break;
        case 1: if (state->seedInput) uint64InputMoveCursor(state->seedInput, 1); break;
        case 2: cgvCustomGameConf.seed = mapGenRandomSeed(); break;
        default: trainMenuSetDialog(state->menu, nullptr); break;
    }
}

void seedOkUpdate(Component *c, int32_t x, int32_t y) {
    // Enter pressed while this button is updated disposes the window around it. The return keeps
    // buttonUpdate from running after that.
    if (vkState[TEXT_INPUT_KEY_ENTER] & INPUT_PRESSED) {
        if (Component *w = componentWindow(c)) {
            dispose(&w->d);
            return;
        }
    }
    buttonUpdate(c, x, y);
}

void seedInputToggle(Button *b) {
    // The same button opens and closes the dialog: while it is open, the click clears the menu's
    // dialog instead of building another one.
    auto *state = reinterpret_cast<CustomGameMenuState *>(b->label.c.userData[0]);
    // Set before building, so the colours read from the palette below, such as the key icon tint,
    // come from this palette.
    guiState.palette = menuPalette(7);
    if (state->seedInput) {
        trainMenuSetDialog(state->menu, nullptr);
        return;
    }
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    w->c.d.name = "SeedDialog";
    w->title.text = vsValue<const char *>("Seed");
    w->c.userData[0] = reinterpret_cast<uintptr_t>(state);
    // The input edits cgvCustomGameConf.seed directly with 12 digits, the same count that seedText
    // shows.
    Uint64Input *input = uint64InputNewL(__func__, VORN_SRC, __LINE__, 12, &cgvCustomGameConf.seed);
    input->bar.c.d.name = "SeedInput";
    state->seedInput = input;
    barAdd(&w->column, &input->bar.c, 0);
    uint64InputFocus(input);
    // seedInput is the open flag that seedOpen and the check above read, so it is handed with its
    // size to clearOnDispose.
    clearOnDispose(&state->menu->content->d, &input->bar.c.d, &state->seedInput, sizeof state->seedInput);
    const Sprite *icons[3] = {&spr.icons.scrollArrows[0], &spr.icons.scrollArrows[1], &spr.icons.die[0]};
    // Four keypad keys: two arrows and the die as icon keys, then an OK text key whose update also
    // reacts to Enter.
    for (uint32_t slot = 0; slot < 4; slot++) {
        ActionButton *k = actionButtonNewL(__func__, VORN_SRC, __LINE__, seedKeyAction);
        k->button.label.c.userData[0] = reinterpret_cast<uintptr_t>(state);
        k->button.clickData[0] = slot;
        if (slot < 3) {
            k->button.label.icons[0].sprite = vsValue<const Sprite *>(icons[slot]);
            k->button.label.icons[0].tint = vsValue<uint32_t>(paletteColor(PALETTE_BUTTON_TEXT));
            k->button.label.insets = Insets{12, 9, 12, 9};
        } else {
            k->button.label.text = vsValue<const char *>("OK");
            k->button.label.c.d.name = "OK";
            k->button.label.font = menuFont(&fonts.ubuntu16);
            k->button.label.insets = Insets{0, 9, 0, 9};
            k->button.label.c.update = seedOkUpdate;
        }
        linearGridAdd(input->keypad, &k->button.label.c);
    }
    // The window is added to the desktop and centred before it is set as the menu's dialog.
    desktopAdd(state->menu->desktop, w);
    desktopCenter(state->menu->desktop, w);
    trainMenuSetDialog(state->menu, &w->c);
}

// The seed button's toggle state, which is on while seedInput is set.
bool seedOpen(VsBool *source) { return static_cast<CustomGameMenuState *>(source->pointer)->seedInput != nullptr; }

// ---- building

const char *const T_CARDS[2] = {"Start without cards", "Start with 3x Any Industry"};
// Each two-entry text table for boolProp holds entry 0 for a zero field and entry 1 for a nonzero
// one.
const char *const T_BONUS[2] = {"Start without bonus", "Start with Resource Aid"};
const char *const T_EXPORTS[2] = {"Optional Contracts", "Mandatory Contracts"};
const char *const T_ALLOWED[2] = {"Disallowed", "Allowed"};
const char *const T_TERM[2] = {"No Limited Term", "Limited Term"};
const char *const T_HOUSING[2] = {"No Housing Target", "Housing Target"};
const char *const T_PLEDGE[2] = {"No Net Zero Pledge", "Net Zero Pledge"};
const char *const T_VICTORY[2] = {"No Victory Conditions", "Victory Conditions"};
const char *const T_GAMEOVER[2] = {"No Game Over", "Game Over"};

const char *maxDeposits(VsStr *source) {
    // The maximum label shows the minimum plus the extra from the type's two-byte pair held in
    // userData[0]; for example, minimum 2 and extra 3 give "Max 5".
    auto *label = static_cast<IntLabel *>(source->pointer);
    auto *pair = reinterpret_cast<uint8_t *>(label->label.c.userData[0]);
    std::snprintf(label->buffer, label->bufferSize, "Max %u", unsigned(pair[0]) + pair[1]);
    return label->buffer;
}

void settingsRows(LinearGrid *g, CustomGameMenuState *state) {
    // Each row writes into the global settings through a pointer to its field, and each row fills
    // three grid cells in the order built here.
    CGVGameConf &c = cgvCustomGameConf;
    auto &ic = spr.icons;
    headline("Landscape Settings", &ic.landscaping[3], g);
    const char *seedTip = "An arbitrary number which influences all random aspects of the game, including the map generator.";
    linearGridAdd(g, &rowLabel("Seed", &ic.mapGenConf[0], true, seedTip)->c);
    linearGridAdd(g, &fillerNewL(__func__, VORN_SRC, __LINE__)->c);
    // The seed row's button shows the seed in hex and opens or closes the seed dialog, and its
    // pressed state follows seedOpen.
    ToggleButton *seed = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    seed->button.label.c.d.name = "SeedButton";
    seed->button.label.c.userData[0] = reinterpret_cast<uintptr_t>(state);
    seed->button.label.font = menuFont(&fonts.ubuntu12M);
    seed->button.label.text.pointer = state;
    seed->button.label.text.getter = seedText;
    seed->button.label.c.tooltip = vsValue<const char *>(seedTip);
    seed->button.label.c.preferredSize = vsValue(Dimension{192, menuLineHeight(&fonts.ubuntu12M) + 8});
    seed->state.pointer = state;
    seed->state.getter = seedOpen;
    seed->action = seedInputToggle;
    linearGridAdd(g, &seed->button.label.c);
    separate(g);
    // The map size sliders run from 2 to 16 in steps of 32, so a side is between 64 and 512
    // points.
    uShortProp("Map Width", &ic.mapGenConf[1], g, true, &c.width, 32, 2, 16, "The number of points along the west-east axis of the map.");
    uShortProp("Map Height", &ic.mapGenConf[2], g, true, &c.height, 32, 2, 16, "The number of points along the north-south axis of the map.");
    intProp("Biome Size", &ic.mapGenConf[8], g, true, reinterpret_cast<int32_t *>(&c.biomeSize), 32, 1, 32, "The minimum size, in tiles, of the biomes below.");
    separate(g);
    uCharProp("Mountain Amount", &ic.mapGenConf[4], g, true, &c.mountainAmount, 1, 0, 255, "The relative probability that a biome is a mountain. You can set the mountain height below.");
    uCharProp("Ocean Amount", &ic.mapGenConf[5], g, true, &c.oceanAmount, 1, 0, 255, "The relative probability that a biome is a sea (entirely underwater).");
    uCharProp("Archipelago Amount", &ic.mapGenConf[6], g, true, &c.archipelagoAmount, 1, 0, 255, "The relative probability that a biome is an archipelago (partially underwater).");
    uCharProp("Plains Amount", &ic.mapGenConf[7], g, true, &c.plainsAmount, 1, 1, 255, "The relative probability that a biome is a plain (slightly above sea level).");
    separate(g);
    uCharProp("Mountain Height", &ic.mapGenConf[10], g, true, &c.mountainHeight, 4, 1, 16, "The maximum height above sea level of a mountain biome.");
    uShortProp("Noise Width", &ic.mapGenConf[3], g, true, &c.noiseWidth, 4, 1, 16, "The distance between height variations within a biome. Lower values make more jagged terrain.");
    uCharProp("Roughness", &ic.mapGenConf[9], g, true, &c.roughness, 1, 1, 32, "The amount of height variation within a biome. Higher values make more hilly terrain");
    separate(g);
    headline("Deposits", &ic.displayDeposits[0], g);
    // Each deposit type takes two rows. The first holds the label, the "Min" value and the minimum
    // slider; the second holds a filler, the computed maximum and a slider for the extra above the
    // minimum, so the shown maximum is never below the minimum.
    for (uint32_t t = 0; t < DEPOSIT_TYPE_COUNT; t++) {
        const KivValue_DepositType *v = kivAttr_DepositType(int32_t(t));
        const char *typeTip = "The number of deposits of this type to be revealed at the start of the game.";
        const char *minTip = "At least this many deposits of this type will be revealed at the start of the game.";
        const char *maxTip = "At most this many deposits of this type will be revealed at the start of the game.";
        PropWidgets minimum = uCharProp(v->displayName, v->icon, g, false, &c.deposits[t][0], 1, 0, 8, minTip);
        minimum.label->c.tooltip = vsValue<const char *>(typeTip);
        minimum.value->prefix = "Min ";
        minimum.value->label.c.preferredSize = vsValue(Dimension{40, menuLineHeight(&fonts.ubuntu12M)});
        minimum.slider->visible = vsValue(2);
        linearGridAdd(g, &fillerNewL(__func__, VORN_SRC, __LINE__)->c);
        IntLabel *most = intLabelNewL0(__func__, VORN_SRC, __LINE__, 16);
        most->label.font = menuFont(&fonts.ubuntu12M);
        most->label.c.userData[0] = reinterpret_cast<uintptr_t>(c.deposits[t]);
        most->label.text.pointer = most;
        most->label.text.getter = maxDeposits;
        most->label.c.tooltip = vsValue<const char *>(maxTip);
        most->label.c.preferredSize = vsValue(Dimension{40, menuLineHeight(&fonts.ubuntu12M)});
        linearGridAdd(g, &most->label.c);
        // This slider's field has no row label of its own, so it is freed along with the maximum
        // label.
        auto *f = static_cast<NumberField *>(OCALLOC(sizeof(NumberField)));
        *f = NumberField{&c.deposits[t][1], 1, 1};
        delOnDispose(&most->label.c.d, f);
        Scroller *extra = scrollerNewLH(__func__, VORN_SRC, __LINE__);
        extra->minimum = vsValue(0);
        extra->maximum = vsValue(8);
        extra->visible = vsValue(2);
        extra->position.source.pointer = f;
        extra->position.source.getter = sliderRead;
        extra->position.set = sliderWrite;
        extra->c.tooltip = vsValue<const char *>(maxTip);
        linearGridAdd(g, &extra->c);
        separate(g);
    }
    headline("Starting Loadout", &ic.trainCore[0], g);
    uShortProp("Reputation", &ic.reputation[0], g, false, &c.reputation, 5, 0, 100, "The amount of reputation you have at the start of the game.");
    for (uint32_t good = 0; good < 16; good++) {
        const KivValue_CGVResource *v = kivAttr_CGVResource(int32_t(1) << good);
        // Resources are keyed by single bits (1 << good), and a good without a record is labelled
        // "?". Each runs from 0 to 100 in steps of 100000 and is shown through amountText.
        PropWidgets w = intProp(v ? v->displayName : "?", &ic.resources[good], g, false, &c.startResources[good], 100000, 0,
                                100, "The amount of this resource in the Train Core at the start of the game.");
        showAsAmount(w.value);
    }
    boolProp("Starting Cards", &ic.crate[0], g, &c.anyIndustryCards, T_CARDS, "Choose whether to start the game with or without industry cards.");
    boolProp("Starting Bonus", &ic.crate[0], g, &c.resourceAid, T_BONUS, "Choose whether to start the game with or without a bonus card.");
    separate(g);
    headline("Commitments", &ic.contracts[0], g);
    boolProp("Export Contracts", &ic.exports[0], g, &c.mandatoryExports, T_EXPORTS, "With mandatory contracts you must activate at least one export contract each cycle.");
    boolProp("Contractless Exports", &ic.exportPort12[0], g, &c.contractlessExports, T_ALLOWED, "Whether to allow exporting resources without a contract, but for a reduced reputation gain.");
    separate(g);
    boolProp("Limited Term", &ic.hourglass[0], g, &c.limitedTerm, T_TERM, "Whether to start with a contract which ends the game at a specific cycle.");
    uShortProp("End Cycle", &ic.calendar[0], g, false, &c.endCycle, 1, 2, 60, "If enabled, the Limited Term contract ends the game at the start of this cycle.");
    separate(g);
    boolProp("Housing Target", &ic.housing[0], g, &c.housingTarget, T_HOUSING, "Whether to start with a contract which requires houses to be constructed in the Town.");
    uCharProp("From Cycle", &ic.calendar[0], g, false, &c.housingFromCycle, 1, 2, 10, "If enabled, the first Housing Target check happens at the start of this cycle.");
    uShortProp("First Target", &ic.housing[0], g, false, &c.housingFirstTarget, 3, 1, 300, "If enabled, the first Housing Target check requires at least this many houses.");
    uShortProp("Increment", &ic.housing[0], g, false, &c.housingIncrement, 3, 1, 300, "If enabled, the Housing Target increases by this many houses every cycle after the first check.");
    separate(g);
    boolProp("Net Zero Pledge", &ic.petroleumLimit[0], g, &c.netZeroPledge, T_PLEDGE, "Whether to start with a contract to limit the amount of petroleum you can produce.");
    // The petroleum limit runs from 1 to 100 in steps of 100000, shown as an amount like the
    // starting resources.
    PropWidgets limit = intProp("Limit", &ic.resources[8], g, false, reinterpret_cast<int32_t *>(&c.petroleumLimit), 100000, 1, 100,
                                "If enabled, Net Zero Pledge punishes you for producing or importing this amount of petroleum.");
    showAsAmount(limit.value);
    separate(g);
    boolProp("Victory Conditions", &ic.victoryConditions12[0], g, &c.victoryConditions, T_VICTORY, "Whether to allow ending the game by activating and completing a Victory Condition contract.");
    uCharProp("Pick 1 Before Cycle", &ic.calendar[0], g, false, &c.victoryPickCycle, 1, 1, 30, "If enabled, a Victory Condition contract must be selected before the start of this cycle.");
    separate(g);
    boolProp("Game Over on Max Stigma", &ic.death[0], g, &c.gameOverOnStigma, T_GAMEOVER, "Whether the game ends when reaching a certain amount of stigma.");
    uCharProp("Maximum Stigma", &ic.reputation[1], g, false, &c.maxStigma, 1, 1, 100, "If enabled, the game ends when you have this amount of stigma.");
    separate(g);
    boolProp("Actions while Paused", &ic.pause12[0], g, &c.actionsWhilePaused, T_ALLOWED, "Whether to allow performing ingame actions (such as building rails or issuing train orders) while the game is paused.");
}

// The enabled source of a Load button: the flag of the button's own slot in state->saved.
bool slotSaved(VsBool *source) {
    auto *b = static_cast<ActionButton *>(source->pointer);
    auto *state = reinterpret_cast<CustomGameMenuState *>(b->button.label.c.userData[0]);
    return state->saved[b->button.clickData[0]] != 0;
}

// Reuses slotSaved by handing it the button's enabled source, whose pointer is this same button.
const char *loadTip(VsStr *source) {
    return slotSaved(reinterpret_cast<VsBool *>(&static_cast<ActionButton *>(source->pointer)->enabled))
               ? "Load this preset" : "Nothing is saved in this preset";
}

}  // namespace

// Slot 2 builds the challenge settings, and slot 1 or any index from 7 up builds the normal ones;
// every other slot reads its file. Each result is marked CGV_MODE_CUSTOM.
void presetLoad(uint32_t index) {
    if (index == 2) {
        cgvCustomGameConf = cgvGameConfChallenge();
        cgvCustomGameConf.gameMode = CGV_MODE_CUSTOM;
        return;
    }
    if (index == 1 || index >= 7) {
        cgvCustomGameConf = cgvGameConfNormal();
        cgvCustomGameConf.gameMode = CGV_MODE_CUSTOM;
        return;
    }
    // Read and checked in a copy: a file that fails leaves the settings as they were.
    InputStream in{};
    CGVGameConf loaded;
    // The finalizer closes in when the block ends, and in starts zero-initialised, so a failed
    // open leaves nothing to close.
    ExceptionFinalizer fin;
    TRY
        TRY_FINALIZER(&fin, 0, &in, closeInput);
        in = fileInputStream(PRESET_FILES[index]);
        loaded = cgvGameConfLoad(&in);
        cgvGameConfValidate(&loaded);
    END_TRY_NO_CATCH
    loaded.gameMode = CGV_MODE_CUSTOM;
    cgvCustomGameConf = loaded;
}

void customGameMenuInit(TrainMenu *menu) {
    guiState.palette = menuPalette(9);
    Bar *page = barNewLV(__func__, VORN_SRC, __LINE__);
    page->c.d.name = "CustomGameMenu";
    trainMenuSetContent(menu, &page->c, true);
    page->background = solidBackground(menuPageColor());
    page->insets = Insets{8, 8, 8, 8};
    page->spacing = 8;
    auto *state = static_cast<CustomGameMenuState *>(OCALLOC(sizeof(CustomGameMenuState)));
    state->menu = menu;
    Listener key{};
    key.callback = cgmDisposed;
    key.data = state;
    // The page's disposal listener frees state together with its GL list, so the state lives
    // exactly as long as the page.
    listenerAdd(&page->c.d.listeners, key);

    // Starts from the last used settings. On failure it falls back to Normal, logging the error
    // unless the file does not exist.
    TRY
        presetLoad(0);
    CATCH(0xFF0)
        if (exceptionCurrent()->type != EX_FILE_NOT_FOUND) {
            std::fputs("Failed to load last used game config\n", stderr);
            exceptionPrint();
        }
        presetLoad(1);
    END_TRY

    state->previewList = glGenLists(1);
    state->refreshCountdown = 60;
    genPreview(state);

    Bar *column = barNewLV(__func__, VORN_SRC, __LINE__);
    column->background = solidBackground(menuPageColor());
    Label *presets = labelNewL(__func__, VORN_SRC, __LINE__);
    presets->text = vsValue<const char *>("Presets");
    presets->font = menuFont(&fonts.ubuntu16);
    presets->icons[0].sprite = vsValue<const Sprite *>(&spr.icons.rails[0]);
    presets->icons[0].gap = 3;
    presets->alignX = 0.0f;
    presets->insets = Insets{8, 8, 8, 8};
    barAdd(column, &presets->c, 0);
    LinearGrid *presetGrid = linearGridNewL(__func__, VORN_SRC, __LINE__, 3, 0);
    presetGrid->stretch = 1;
    presetGrid->insets = Insets{8, 8, 8, 8};
    presetGrid->hgap = presetGrid->vgap = 8;
    // Each preset fills one grid row: its name, a Load button and a Save button.
    for (uint32_t slot = 0; slot < 7; slot++) {
        Label *name = labelNewL(__func__, VORN_SRC, __LINE__);
        name->text = vsValue<const char *>(PRESET_NAMES[slot]);
        name->c.tooltip = vsValue<const char *>(PRESET_TIPS[slot]);
        name->c.preferredSize = vsValue(Dimension{80, menuLineHeight(guiState.font)});
        linearGridAdd(presetGrid, &name->c);
        ActionButton *load = actionButtonNewL(__func__, VORN_SRC, __LINE__, presetLoadAction);
        static const char *const LOAD_NAMES[7] = {"LoadPreset0", "LoadPreset1", "LoadPreset2", "LoadPreset3",
                                                  "LoadPreset4", "LoadPreset5", "LoadPreset6"};
        static const char *const SAVE_NAMES[7] = {"SavePreset0", "SavePreset1", "SavePreset2", "SavePreset3",
                                                  "SavePreset4", "SavePreset5", "SavePreset6"};
        load->button.label.c.d.name = LOAD_NAMES[slot];
        load->button.label.text = vsValue<const char *>("Load");
        load->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.load[0]);
        load->button.label.icons[0].gap = 3;
        load->button.clickData[0] = slot;
        load->button.label.c.userData[0] = reinterpret_cast<uintptr_t>(state);
        load->enabled.pointer = load;
        load->enabled.getter = slotSaved;
        load->button.label.c.tooltip.pointer = load;
        load->button.label.c.tooltip.getter = loadTip;
        linearGridAdd(presetGrid, &load->button.label.c);
        ActionButton *save = actionButtonNewL(__func__, VORN_SRC, __LINE__, presetSaveAction);
        save->button.label.c.d.name = SAVE_NAMES[slot];
        save->button.label.text = vsValue<const char *>("Save");
        save->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.save[0]);
        save->button.label.icons[0].gap = 3;
        save->button.clickData[0] = slot;
        save->button.label.c.userData[0] = reinterpret_cast<uintptr_t>(state);
        // A file-backed slot counts as saved when its file exists. Built-in slots are always
        // loadable and cannot be overwritten.
        if (PRESET_FILES[slot]) {
            state->saved[slot] = fileExists(PRESET_FILES[slot]) ? 1 : 0;
            save->button.label.c.tooltip = vsValue<const char *>("Overwrite this preset");
        } else {
            state->saved[slot] = 1;
            save->enabled = vsValue(false);
            save->button.label.c.tooltip = vsValue<const char *>("This preset cannot be overwritten");
        }
        linearGridAdd(presetGrid, &save->button.label.c);
    }
    barAdd(column, &presetGrid->c, 0);
    LinearGrid *settings = linearGridNewL(__func__, VORN_SRC, __LINE__, 3, 0);
    settings->c.d.name = "Settings";
    settings->insets = Insets{8, 8, 8, 8};
    settings->hgap = settings->vgap = 8;
    // Column 2 holds the sliders, so they take the spare width.
    linearGridSetWeight(settings, 2, 1.0);
    settings->c.userData[0] = reinterpret_cast<uintptr_t>(state);
    settingsRows(settings, state);
    barAdd(column, &settings->c, 0);
    barAdd(page, &scrollPaneNewL(__func__, VORN_SRC, __LINE__, &column->c, SCROLL_PANE_V)->c, 1.0);

    Component *preview = componentNewL<Component>(__func__, VORN_SRC, __LINE__, [](Component *c) {
        componentInit(c, nullptr, componentAtSelf, previewUpdate, previewPaint);
    });
    preview->d.name = "Preview";
    preview->userData[0] = reinterpret_cast<uintptr_t>(state);
    preview->preferredSize.pointer = state;
    preview->preferredSize.getter = previewSize;
    // The preview gets half the settings' weight and scrolls both ways when the map is larger than
    // its space.
    barAdd(page, &scrollPaneNewL(__func__, VORN_SRC, __LINE__, preview, SCROLL_PANE_V | SCROLL_PANE_H)->c, 0.5);

    Bar *bottom = barNewLH(__func__, VORN_SRC, __LINE__);
    ActionButton *start = trainMenuButton(cgmStart, &spr.icons.go[1]);
    start->button.label.text = vsValue<const char *>("Start");
    start->button.label.c.d.name = "Start";
    // Start carries the state in its click data for cgmStart, and Back carries the menu for
    // trainMenuBack.
    start->button.clickData[0] = reinterpret_cast<uintptr_t>(state);
    barAdd(bottom, &start->button.label.c, 1.0);
    ActionButton *back = trainMenuButton(trainMenuBack, &spr.icons.backArrow[0]);
    back->button.label.text = vsValue<const char *>("Back");
    back->button.label.c.d.name = "Back";
    back->button.clickData[0] = reinterpret_cast<uintptr_t>(menu);
    barAdd(bottom, &back->button.label.c, 1.0);
    barAdd(page, &bottom->c, 0);
}
