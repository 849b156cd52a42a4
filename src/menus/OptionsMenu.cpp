// The options page: interface scale, vertical sync, window mode, antialiasing, the two
// volumes and the internet server, edited in the options record in place.
#include <cmath>
#include <cstring>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/Options.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/menus/Menus.h"
#include "src/menus/TextInput.h"
#include "src/menus/TrainMenu.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/menus/OptionsMenu";

namespace {

// Shows the scale in percent, rounded down to a quarter step: a scale of 1.3 gives trunc(5.2)=5,
// shown as 125.
int32_t scaleShown(VsInt *) { return int32_t(std::trunc(4 * cgvOptions.uiScale)) * 25; }

// The slider position is snapped down to a multiple of 25 before becoming a scale: 137 gives
// 137/25=5, which gives 1.25.
void scaleSet(Scroller *, int32_t position) {
    cgvOptions.uiScale = double(position / 25) * 0.25;
    // While the knob is dragged only the value moves; the GUI takes the scale on release.
    if (!(mbState[0] & (INPUT_HELD | INPUT_PRESSED))) guiState.scale = cgvOptions.uiScale;
}

int32_t antialiasingShown(VsInt *) { return cgvOptions.antialiasing < 1 ? 0 : cgvOptions.antialiasing + 1; }
// The fraction is shown as a whole percent, truncated: 0.456 shows as 45.
int32_t sfxShown(VsInt *) { return int32_t(std::trunc(100 * cgvOptions.sfxVolume)); }
int32_t musicShown(VsInt *) { return int32_t(std::trunc(100 * cgvOptions.musicVolume)); }
// Volume changes take effect immediately, as well as being stored in the options record.
void sfxSet(Scroller *, int32_t p) {
    cgvOptions.sfxVolume = float(p) / 100.0f;
    soundGlobalVolume(cgvOptions.sfxVolume);
}
void musicSet(Scroller *, int32_t p) {
    cgvOptions.musicVolume = float(p) / 100.0f;
    musicVolume(cgvOptions.musicVolume);
}
void antialiasingSet(Scroller *, int32_t p) { cgvOptions.antialiasing = p; }

bool vsyncOn(VsBool *) { return cgvOptions.vsync; }
// The swap interval is applied at once, unlike window mode and antialiasing, which need a restart.
void vsyncFlip(Button *) {
    cgvOptions.vsync = !cgvOptions.vsync;
    glfwSwapInterval(cgvOptions.vsync ? 1 : 0);
}
const char *vsyncText(VsStr *) { return cgvOptions.vsync ? "VSync On" : "VSync Off"; }
const char *windowText(VsStr *) { return cgvOptions.fullscreen ? "Fullscreen" : "Windowed"; }

Label *rowLabel(const char *text, const char *tip) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(text);
    l->font = menuFont(&fonts.ubuntu16);
    l->alignX = 0.0f;
    l->c.tooltip = vsValue<const char *>(tip);
    return l;
}

// The fixed width of 64 keeps the row from resizing as the shown number changes.
IntLabel *valueLabel(const char *suffix, VsInt value) {
    IntLabel *l = intLabelNewL(__func__, VORN_SRC, __LINE__, suffix);
    l->value = value;
    l->label.font = menuFont(&fonts.ubuntu16);
    l->label.c.preferredSize = vsValue(Dimension{64, menuLineHeight(&fonts.ubuntu16)});
    return l;
}

// knob is the scroller's visible size. The shown value is read through value and written back
// through set.
Scroller *slider(const char *name, int32_t minimum, int32_t maximum, int32_t knob, VsInt value,
                 void (*set)(Scroller *, int32_t)) {
    Scroller *s = scrollerNewLH(__func__, VORN_SRC, __LINE__);
    s->c.d.name = name;
    s->minimum = vsValue(minimum);
    s->maximum = vsValue(maximum);
    s->visible = vsValue(knob);
    s->position.source = value;
    s->position.set = set;
    return s;
}

// Wraps a read-only getter into a VsInt with no pointer.
VsInt getter(int32_t (*g)(VsInt *)) {
    VsInt v{};
    v.getter = g;
    return v;
}

// Writes the default address into the field's own buffer, limited to maxLength characters, and
// puts the caret at the end.
void restoreServer(Button *b) {
    auto *input = reinterpret_cast<TextInputLabel *>(b->clickData[0]);
    std::snprintf(input->text, input->maxLength + 1, "%s", cgvDefaultInternetServer);
    input->caret = uint32_t(std::strlen(input->text));
}

// Restore is disabled while the address is the default already: a click would change nothing.
bool restoreEnabled(VsBool *source) {
    auto *input = static_cast<TextInputLabel *>(source->pointer);
    return std::strcmp(input->text, cgvDefaultInternetServer) != 0;
}

void pasteServer(Button *b) { textInputLabelPaste(reinterpret_cast<TextInputLabel *>(b->clickData[0])); }

}  // namespace

// The edited address lives in the page's buffer, which is freed along with the grid, so it is
// copied before the old string is replaced. The options file is written before the page is left.
void optionsBack(Button *button) {
    const char *text = reinterpret_cast<const char *>(button->label.c.userData[0]);
    char *copy = strClnL(__func__, VORN_SRC, __LINE__, text);
    ofree(__func__, VORN_SRC, __LINE__, cgvOptions.internetServer);
    cgvOptions.internetServer = copy;
    cgvOptionsWrite();
    trainMenuBack(button);
}

void optionsMenuInit(TrainMenu *menu) {
    guiState.palette = menuPalette(5);
    Bar *page = barNewLV(__func__, VORN_SRC, __LINE__);
    page->c.d.name = "OptionsMenu";
    page->background = solidBackground(menuPageColor());
    page->insets = Insets{8, 8, 8, 8};
    page->spacing = 8;
    // If building fails, the page is disposed and the exception rethrown. The page becomes the
    // frame's content only after it is complete.
    TRY
        LinearGrid *grid = linearGridNewL(__func__, VORN_SRC, __LINE__, 3, 0);
        linearGridSetWeight(grid, 2, 1.0);
        grid->background = solidBackground(menuPageColor());
        grid->hgap = grid->vgap = 8;
        grid->insets = Insets{8, 8, 8, 8};
        barAdd(page, &grid->c, 1.0);
        // The 256-byte edit buffer holds 255 characters and a terminator, and is freed when the
        // grid is disposed.
        auto *buffer = static_cast<char *>(OCALLOC(256));
        delOnDispose(&grid->c.d, buffer);
        // A missing server setting starts the field at the default address. A longer one is cut to
        // 255 characters.
        const char *server = cgvOptions.internetServer ? cgvOptions.internetServer : cgvDefaultInternetServer;
        size_t n = std::strlen(server);
        if (n > 255) n = 255;
        std::memcpy(buffer, server, n);
        buffer[n] = 0;

        auto add3 = [&](Component *a, Component *b, Component *c) {
            linearGridAdd(grid, a);
            linearGridAdd(grid, b);
            linearGridAdd(grid, c);
        };
        auto filler = [&]() { return &fillerNewL(__func__, VORN_SRC, __LINE__)->c; };

        add3(&rowLabel("User Interface Scale", "Change if the normal button and text sizes are unusable on your screen.")->c,
             &valueLabel("%", getter(scaleShown))->label.c, &slider("ScaleSlider", 50, 300, 100, getter(scaleShown), scaleSet)->c);

        ToggleButton *vsync = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
        vsync->button.label.c.d.name = "VSyncButton";
        vsync->button.label.font = menuFont(&fonts.ubuntu16);
        vsync->button.label.text.getter = vsyncText;
        vsync->state.getter = vsyncOn;
        vsync->action = vsyncFlip;
        add3(&rowLabel("Wait for vertical sync", "Turn on to reduce screen tearing, or off if you have performance problems.")->c,
             filler(), &vsync->button.label.c);

        BoolButton *window = boolButtonNewL(__func__, VORN_SRC, __LINE__, reinterpret_cast<uint8_t *>(&cgvOptions.fullscreen), 1, 1);
        window->button.label.c.d.name = "WindowModeButton";
        window->button.label.font = menuFont(&fonts.ubuntu16);
        window->button.label.text.getter = windowText;
        add3(&rowLabel("Window Mode*", "*You must restart the game for this to take effect.")->c, filler(),
             &window->button.label.c);

        IntLabel *aa = valueLabel("x", getter(antialiasingShown));
        // An antialiasing value of zero is shown as "Off" rather than as a number.
        aa->zeroText = "Off";
        add3(&rowLabel("Antialiasing*", "Increase for better image quality, or decrease if you have performance problems.\n"
                                        "*You must restart the game for this to take effect.")->c,
             &aa->label.c, &slider("AntialiasingSlider", 0, 8, 1, srcInt(&cgvOptions.antialiasing), antialiasingSet)->c);

        add3(&rowLabel("Sound Effects Volume", "Change if the sound effects are too loud or too quiet.")->c,
             &valueLabel("%", getter(sfxShown))->label.c, &slider("SfxSlider", 0, 100, 10, getter(sfxShown), sfxSet)->c);
        add3(&rowLabel("Music Volume", "Change if the music is too loud or too quiet.")->c,
             &valueLabel("%", getter(musicShown))->label.c, &slider("MusicSlider", 0, 100, 10, getter(musicShown), musicSet)->c);

        // The field edits the buffer directly. Nothing reaches the options record until Back runs
        // optionsBack.
        TextInputLabel *input = textInputLabelNewL(__func__, VORN_SRC, __LINE__, 255, buffer);
        input->label.c.d.name = "ServerInput";
        input->label.c.preferredSize = vsValue(Dimension{256, menuLineHeight(&fonts.ubuntu12M) + 8});
        Bar *buttons = barNewLH(__func__, VORN_SRC, __LINE__);
        buttons->alignX = 1.0f;
        ActionButton *restore = actionButtonNewL(__func__, VORN_SRC, __LINE__, restoreServer);
        restore->button.label.c.d.name = "RestoreServer";
        restore->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.cog[0]);
        restore->button.label.c.tooltip = vsValue<const char *>("Restore the default internet server address");
        restore->button.clickData[0] = reinterpret_cast<uintptr_t>(input);
        restore->enabled.pointer = input;
        restore->enabled.getter = restoreEnabled;
        barAdd(buttons, &restore->button.label.c, 0);
        ActionButton *paste = actionButtonNewL(__func__, VORN_SRC, __LINE__, pasteServer);
        paste->button.label.c.d.name = "PasteServer";
        paste->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.copypaste[1]);
        paste->button.label.c.tooltip = vsValue<const char *>("Paste the server address from the clipboard");
        paste->button.label.c.tooltip.getter = textInputPasteTooltip;
        paste->button.clickData[0] = reinterpret_cast<uintptr_t>(input);
        barAdd(buttons, &paste->button.label.c, 0);
        // The grid stretches every child over its cell, and the row is as tall as the two icon
        // buttons: the field keeps its own height in the middle of the cell instead of
        // growing into a black slab taller than the line it holds.
        Bar *field = barNewLV(__func__, VORN_SRC, __LINE__);
        field->c.d.name = "ServerField";
        field->fill = 1;
        barAdd(field, &input->label.c, 0);
        add3(&rowLabel("Internet Server", "The server to use for internet games.")->c, &buttons->c, &field->c);
        // The server field takes keyboard focus when the page opens.
        textInputLabelFocus(input);

        ActionButton *back = trainMenuButton(optionsBack, &spr.icons.backArrow[0]);
        back->button.label.text = vsValue<const char *>("Back");
        back->button.label.c.d.name = "Back";
        back->button.clickData[0] = reinterpret_cast<uintptr_t>(menu);
        // Back carries the edit buffer in userData[0] for optionsBack to copy.
        back->button.label.c.userData[0] = reinterpret_cast<uintptr_t>(buffer);
        barAdd(page, &back->button.label.c, 0);
    CATCH(EX_ANY)
        dispose(&page->c.d);
        RETHROW();
    END_TRY
    trainMenuSetContent(menu, &page->c, false);
}
