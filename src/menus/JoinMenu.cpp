// Joining a network game as a guest: by address, or from the internet lobby's list. Both
// pages ask for the passcode in a dialog, start the guest session on a fresh scene and drive
// it every frame until the received game has become the current screen; failures show in an
// error box and leave the page ready to try again.
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "src/CGVNetLobby.h"
#include "src/Process.h"
#include "src/Options.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/GUI.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/menus/Menus.h"
#include "src/menus/TextInput.h"
#include "src/menus/TrainMenu.h"
#include "src/res/ResourceSets.h"
#include "Vorn/src/tk/Input.h"

// Each page keeps one zero-allocated JoinMenuState. Every callback reaches it through userData,
// clickData or a value source's pointer, and the page's disposal listener frees it. The Join
// button drives a status machine. From idle it opens the passcode dialog, or joins at once for a
// lobby game with no passcode. startJoin moves to waiting. joinMenuUpdate moves to synchronising
// once the sync list fills, and to done when the scene screen runs. Cancelling or a caught error
// disposes the scene and returns to idle. On the list page the same per-frame update also steps
// the lobby and fills the game grid after a refresh that ends without error.
static const char VORN_SRC[] = "src/menus/JoinMenu";

namespace {

// address is heap text of at least 24 bytes, edited in place by the address input. lobby and
// gameGrid are set only on the internet-list page. passcodeInput is non-null while the passcode
// dialog is open. gameWord is 0 until a list game is chosen, stays 0 on the address page, and its
// high bit marks a game that needs a passcode.
struct JoinMenuState {
    TrainMenu *menu;
    uint32_t status;  // 0 idle, 1 waiting for the host's reply, 2 synchronising, 3 done
    Uint64Input *passcodeInput;
    uint64_t passcode;
    char *address;
    uint32_t port;
    uint32_t gameWord;
    TextInputLabel *addressInput;
    CGVNetLobby *lobby;
    LinearGrid *gameGrid;
};

const char *joinText(VsStr *source) {
    static const char *const texts[4] = {"Join", "Cancel (Waiting for reply)", "Cancel (Synchronising game)", "Done"};
    auto *state = static_cast<JoinMenuState *>(source->pointer);
    // Any status of 4 or more shows "Join".
    return texts[state->status < 4 ? state->status : 0];
}

void cancelJoin(JoinMenuState *state) {
    // The scene is disposed only while a join is under way. At status 3 it has become the running
    // screen, so it is left alone.
    if (state->status == 1 || state->status == 2) dispose(&cgvScene->disposable);
    state->status = 0;
}

void focusAddress(JoinMenuState *state) {
    if (state->addressInput) textInputLabelFocus(state->addressInput);
}

void joinIPMenuError(JoinMenuState *state) {
    // The message is copied before cancelling. Then trainMenuRun is put back as the loop, the
    // error is shown, and focus returns to the address box.
    char *message = strClnL(__func__, VORN_SRC, __LINE__, exceptionCurrent()->message);
    cancelJoin(state);
    cgvSetLoop(&state->menu->disposable, trainMenuRun, nullptr, state->menu);
    menuErrorBox(state->menu, "Error", message);
    focusAddress(state);
}

void startJoin(JoinMenuState *state) {
    TRY
        sceneInit0();
        state->status = 1;
        // The passcode is narrowed to 32 bits. The address page passes gameWord as 0.
        cgvNetJoinIPv4(&cgvScene->net, uint16_t(state->port), state->address, state->gameWord,
                       uint32_t(state->passcode));
        // Closing the dialog fires passcodeClosed, which sees status 1 and leaves focus alone.
        trainMenuSetDialog(state->menu, nullptr);
    CATCH(0xFF3)
        joinIPMenuError(state);
    END_TRY
}

void passcodeClosed(Listener *key, void *, int) {
    auto *state = static_cast<JoinMenuState *>(key->data);
    // Clearing the pointer re-enables Join through joinEnabled.
    state->passcodeInput = nullptr;
    if (state->status == 0) focusAddress(state);
}

void okClick(Button *b) { startJoin(reinterpret_cast<JoinMenuState *>(b->label.c.userData[0])); }

void okUpdate(Component *c, int32_t x, int32_t y) {
    // Enter pressed while OK is being updated starts the join and skips the usual button update
    // for that frame.
    if (vkState[TEXT_INPUT_KEY_ENTER] & INPUT_PRESSED) {
        startJoin(reinterpret_cast<JoinMenuState *>(c->userData[0]));
        return;
    }
    buttonUpdate(c, x, y);
}

// The keypad buttons reach the dialog's input through the shared state, which holds it only while
// the dialog is open.
void keyLeft(Button *b) { uint64InputMoveCursor(reinterpret_cast<JoinMenuState *>(b->label.c.userData[0])->passcodeInput, -1); }
void keyRight(Button *b) { uint64InputMoveCursor(reinterpret_cast<JoinMenuState *>(b->label.c.userData[0])->passcodeInput, 1); }
void keyPaste(Button *b) { uint64InputPaste(reinterpret_cast<JoinMenuState *>(b->label.c.userData[0])->passcodeInput); }

void openPasscodeDialog(JoinMenuState *state) {
    guiState.palette = menuPalette(7);
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    w->c.d.name = "PasscodeDialog";
    w->title.text = vsValue<const char *>("Enter Passcode");
    w->c.userData[0] = reinterpret_cast<uintptr_t>(state);
    // The input writes its digits straight into state->passcode, which startJoin later reads.
    Uint64Input *input = uint64InputNewL(__func__, VORN_SRC, __LINE__, 8, &state->passcode);
    input->bar.c.d.name = "PasscodeInput";
    barAdd(&w->column, &input->bar.c, 0);
    uint64InputFocus(input);
    state->passcodeInput = input;
    // The listener is on the input's listeners, so closing the dialog runs passcodeClosed.
    Listener key{};
    key.callback = passcodeClosed;
    key.data = state;
    listenerAdd(&input->bar.c.d.listeners, key);
    struct Extra {
        const Sprite *icon;
        const char *text;
        ButtonFn action;
    } extras[4] = {{&spr.icons.scrollArrows[0], nullptr, keyLeft},
                   {&spr.icons.scrollArrows[1], nullptr, keyRight},
                   {&spr.icons.copypaste[1], nullptr, keyPaste},
                   {nullptr, "OK", okClick}};
    // Entries with an icon become tinted keypad keys. The one text entry becomes the OK button,
    // with okUpdate for the Enter key.
    for (const Extra &e : extras) {
        ActionButton *b = actionButtonNewL(__func__, VORN_SRC, __LINE__, e.action);
        b->button.label.c.userData[0] = reinterpret_cast<uintptr_t>(state);
        if (e.icon) {
            b->button.label.icons[0].sprite = vsValue<const Sprite *>(e.icon);
            b->button.label.icons[0].tint = vsValue<uint32_t>(paletteColor(PALETTE_BUTTON_TEXT));
            b->button.label.insets = Insets{12, 9, 12, 9};
            if (e.action == keyPaste) b->button.label.c.tooltip.getter = textInputPasteTooltip;
        } else {
            b->button.label.text = vsValue<const char *>(e.text);
            b->button.label.c.d.name = "OK";
            b->button.label.font = menuFont(&fonts.ubuntu16);
            b->button.label.insets = Insets{0, 9, 0, 9};
            b->button.label.c.update = okUpdate;
        }
        linearGridAdd(input->keypad, &b->button.label.c);
    }
    desktopAdd(state->menu->desktop, w);
    desktopCenter(state->menu->desktop, w);
    // The window is made the menu's dialog, so trainMenuSetDialog(nullptr) in startJoin or
    // joinAction closes it.
    trainMenuSetDialog(state->menu, &w->c);
}

void joinAction(Button *b) {
    auto *state = reinterpret_cast<JoinMenuState *>(b->clickData[0]);
    switch (state->status) {
        case 0:
            // A list game word of 0x00000005 joins at once, while 0x80000005 opens the dialog
            // first. On the address page lobby is null, so the dialog always opens.
            if (state->passcodeInput) trainMenuSetDialog(state->menu, nullptr);
            // A game the list shows with "No passcode set" asks for none.
            else if (state->lobby && state->gameWord && !(state->gameWord & 0x80000000u)) startJoin(state);
            else openPasscodeDialog(state);
            break;
        case 1:
        // While waiting or synchronising, the same button cancels. Status 3 ignores clicks.
        case 2:
            cancelJoin(state);
            focusAddress(state);
            break;
        default: break;
    }
}

bool joinEnabled(VsBool *source) {
    auto *state = static_cast<JoinMenuState *>(source->pointer);
    // The list page needs a chosen game and the address page a non-empty address. Either way, Join
    // stays disabled while the passcode dialog is open.
    bool target = state->lobby ? state->gameWord != 0 : state->address[0] != 0;
    return target && !state->passcodeInput;
}

// Why Join is disabled, while it is.
const char *joinTooltip(VsStr *source) {
    auto *state = static_cast<JoinMenuState *>(source->pointer);
    // The checks run in the same order as joinEnabled's conditions. Null means Join is enabled and
    // has no tooltip.
    if (state->passcodeInput) return "Enter the passcode first";
    if (state->lobby && !state->gameWord) return "Choose a game from the list first";
    if (!state->lobby && !state->address[0]) return "Enter the host's address first";
    return nullptr;
}

// Update List is disabled while an update runs.
bool updating(const void *state) { return static_cast<const JoinMenuState *>(state)->lobby->countdown != 0; }
bool updateEnabled(VsBool *source) { return !updating(source->pointer); }
const char *updateTooltip(VsStr *source) { return updating(source->pointer) ? "The list is being updated" : nullptr; }

void joinIPMenuDisposed(Listener *key, void *, int) {
    // This runs when the page is disposed, including after a successful join. By then status is 3,
    // so the running scene survives while the state, lobby and address are freed.
    auto *state = static_cast<JoinMenuState *>(key->data);
    if (state->status == 1 || state->status == 2) dispose(&cgvScene->disposable);
    if (state->lobby) {
        cgvNetLobbyDispose(state->lobby);
        ofree(__func__, VORN_SRC, __LINE__, state->lobby);
    }
    ofree(__func__, VORN_SRC, __LINE__, state->address);
    ofree(__func__, VORN_SRC, __LINE__, state);
}

// ---- the internet list

bool gameSelected(VsBool *source) {
    auto *b = static_cast<ToggleButton *>(source->pointer);
    auto *state = reinterpret_cast<JoinMenuState *>(b->button.clickData[0]);
    // Each button compares its own stored word with the state's, so at most one game shows as
    // selected.
    return state->gameWord == uint32_t(b->button.label.c.userData[0]);
}

void gameButtonBG(Component *c, uintptr_t, uintptr_t) {
    auto *b = reinterpret_cast<ToggleButton *>(c);
    bool pressed = guiState.captured == c, hover = guiPointerOn(c, 0);
    // Pressed with the pointer on it is brightest, pressed with the pointer off is darker, then
    // hover, then selected, and otherwise black.
    uint32_t colour = pressed && hover ? 0xFF444444u : pressed ? 0xFF111111u : hover ? 0xFF333333u
                      : vsGet(b->state)  ? 0xFF222222u : 0xFF000000u;
    paintSolid(c->w, c->h, colour);
}

const char *gameName(VsStr *source) {
    return cgvNetGameName(uint32_t(static_cast<Component *>(source->pointer)->userData[0]));
}

// In the two-column grid, each game adds two cells: a toggle button showing its name and a label
// saying whether a passcode is needed.
void addGameButton(JoinMenuState *state, uint32_t word) {
    ToggleButton *b = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    b->button.label.c.d.name = "GameButton";
    b->button.label.c.userData[0] = word;
    b->button.label.text.pointer = &b->button.label.c;
    // The name is fetched from the stored word each time the label is drawn.
    b->button.label.text.getter = gameName;
    b->button.label.textColor = vsValue<uint32_t>(0xFFC0C0C0u);
    b->button.label.alignX = 0.0f;
    b->button.clickData[0] = reinterpret_cast<uintptr_t>(state);
    b->state.pointer = b;
    b->state.getter = gameSelected;
    // The lambda captures nothing, so it converts to a plain function pointer. A click only
    // records the word, and selection follows from gameSelected.
    b->action = [](Button *button) {
        reinterpret_cast<JoinMenuState *>(button->clickData[0])->gameWord = uint32_t(button->label.c.userData[0]);
    };
    b->button.label.background = Background{0, 0, gameButtonBG};
    linearGridAdd(state->gameGrid, &b->button.label.c);
    Label *code = labelNewL(__func__, VORN_SRC, __LINE__);
    code->text = vsValue<const char *>(word & 0x80000000u ? "Passcode required" : "No passcode set");
    code->textColor = vsValue<uint32_t>(0xFFC0C0C0u);
    linearGridAdd(state->gameGrid, &code->c);
}

void joinMenuUpdate(Component *page, int32_t x, int32_t y) {
    auto *state = reinterpret_cast<JoinMenuState *>(page->userData[0]);
    if (state->lobby) {
        CGVNetLobby *lobby = state->lobby;
        cgvNetLobbyStep(lobby);
        // The grid is filled once a refresh ends without error. The empty-grid check stops it from
        // being refilled every frame. Update List clears the grid before refreshing, so the new
        // results get added.
        if (lobby->countdown == 0 && lobby->error == 0 && state->gameGrid->children.count == 0) {
            uint32_t n = cgvNetLobbyGameCount(lobby);
            for (uint32_t i = 0; i < n; i++) addGameButton(state, cgvNetLobbyGame(lobby, i));
        }
    }
    if (state->status == 1 || state->status == 2) {
        TrainMenu *menu = state->menu;
        bool done = false;
        TRY
            CGVNet *net = &cgvScene->net;
            cgvScene->frame++;  // the session's clock until the game screen runs it
            net->step(net);
            // Any result above 1 is a failure. Values up to 8 have a named text, and larger ones
            // show "Unknown".
            if (net->result > 1) {
                const KivValue_CGVNetResult *v = net->result <= 8 ? kivAttr_CGVNetResult(int32_t(net->result)) : nullptr;
                THROW(EX_IO, "Sync failed: %s", v ? v->text : "Unknown");
            }
            if (net->dropReason) {
                // Drop reasons up to 5 have a named text, and larger ones show "Unknown".
                const KivValue_CGVNetDropReason *v =
                    net->dropReason <= 5 ? kivAttr_CGVNetDropReason(int32_t(net->dropReason)) : nullptr;
                THROW(EX_IO, "Failed to join: %s.", v ? v->text : "Unknown");
            }
            // Once the session has made sceneRun the current screen, the join is finished. Status
            // becomes 3 before disposal, so the disposal listener keeps the scene.
            if (cgvCurrentScreen.run == sceneRun) {
                state->status = 3;
                done = true;
            } else if (net->syncList.count > 0) {
                state->status = 2;
            }
        CATCH(0xFF3)
            joinIPMenuError(state);
        END_TRY
        if (done) {
            dispose(&menu->disposable);
            return;
        }
    }
    barUpdate(page, x, y);
}

JoinMenuState *newState(TrainMenu *menu, const char *address, uint32_t port) {
    auto *state = static_cast<JoinMenuState *>(OCALLOC(sizeof(JoinMenuState)));
    TRY
        state->address = static_cast<char *>(OCALLOC(24 > std::strlen(address) + 1 ? 24 : std::strlen(address) + 1));
        std::strcpy(state->address, address);
    CATCH(EX_ANY)
        ofree(__func__, VORN_SRC, __LINE__, state);
        RETHROW();
    END_TRY
    state->menu = menu;
    state->port = port;
    return state;
}

Bar *newPage(JoinMenuState *state, const char *name) {
    // Palette 6 is selected before the page's widgets are created.
    guiState.palette = menuPalette(6);
    Bar *page = barNewLV(__func__, VORN_SRC, __LINE__);
    page->c.d.name = name;
    page->background = solidBackground(menuPageColor());
    page->insets = Insets{8, 8, 8, 8};
    page->spacing = 8;
    Listener key{};
    key.callback = joinIPMenuDisposed;
    key.data = state;
    // This listener owns the state's lifetime. The state must not be used after the page is
    // disposed.
    listenerAdd(&page->c.d.listeners, key);
    // joinMenuUpdate runs every frame before the page's own bar update.
    page->c.update = joinMenuUpdate;
    page->c.userData[0] = reinterpret_cast<uintptr_t>(state);
    return page;
}

void addJoinAndBack(Bar *page, JoinMenuState *state) {
    ActionButton *join = trainMenuButton(joinAction, &spr.icons.menuC[0]);
    join->button.label.c.d.name = "Join";
    join->button.label.text.pointer = state;
    // The label, enabled flag and tooltip are read from the state through getters, so they follow
    // status and selection without being set again.
    join->button.label.text.getter = joinText;
    join->button.clickData[0] = reinterpret_cast<uintptr_t>(state);
    join->enabled.pointer = state;
    join->enabled.getter = joinEnabled;
    join->button.label.c.tooltip.pointer = state;
    join->button.label.c.tooltip.getter = joinTooltip;
    barAdd(page, &join->button.label.c, 0);
    ActionButton *back = trainMenuButton([](Button *b) {
        // Back builds the join-select menu on the same TrainMenu.
        joinSelectMenuInit(reinterpret_cast<JoinMenuState *>(b->clickData[0])->menu);
    }, &spr.icons.backArrow[0]);
    back->button.label.text = vsValue<const char *>("Back");
    back->button.label.c.d.name = "Back";
    back->button.clickData[0] = reinterpret_cast<uintptr_t>(state);
    barAdd(page, &back->button.label.c, 0);
}

Label *fontLabel(const char *text) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(text);
    l->font = menuFont(&fonts.ubuntu16);
    l->alignX = 0.0f;
    return l;
}

}  // namespace

void joinIPMenuInit(TrainMenu *menu) {
    JoinMenuState *state = newState(menu, "127.0.0.1", 1495);
    Bar *page = newPage(state, "JoinIPMenu");
    barAdd(page, &fontLabel("IP Address:")->c, 0);
    Bar *row = barNewLH(__func__, VORN_SRC, __LINE__);
    row->spacing = 4;
    // 23 characters fit the 24-byte buffer from newState.
    state->addressInput = textInputLabelNewL(__func__, VORN_SRC, __LINE__, 23, state->address);
    state->addressInput->label.c.d.name = "AddressInput";
    textInputLabelFocus(state->addressInput);
    barAdd(row, &state->addressInput->label.c, 1.0);
    ActionButton *paste = actionButtonNewL(__func__, VORN_SRC, __LINE__, [](Button *b) {
        textInputLabelPaste(reinterpret_cast<JoinMenuState *>(b->clickData[0])->addressInput);
    });
    paste->button.label.text = vsValue<const char *>("Paste");
    paste->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.copypaste[1]);
    paste->button.label.icons[0].gap = 3;
    // No tooltip of its own: the last paste's error when it failed.
    paste->button.label.c.tooltip = vsValue<const char *>(nullptr);
    paste->button.label.c.tooltip.getter = textInputPasteTooltip;
    paste->button.clickData[0] = reinterpret_cast<uintptr_t>(state);
    paste->enabled.pointer = state;
    // Pasting is allowed only while idle, so the address cannot change during a join.
    paste->enabled.getter = [](VsBool *s) { return static_cast<JoinMenuState *>(s->pointer)->status == 0; };
    barAdd(row, &paste->button.label.c, 0);
    barAdd(page, &row->c, 0);
    addJoinAndBack(page, state);
    trainMenuSetContent(menu, &page->c, false);
}

void joinServerMenuInit(TrainMenu *menu) {
    // A server set in the options is used before the built-in default.
    const char *server = cgvOptions.internetServer ? cgvOptions.internetServer : cgvDefaultInternetServer;
    // The lobby server's port of the options, the one hosts announce to.
    JoinMenuState *state = newState(menu, server, cgvNetLobbyPortOption());
    Bar *page = nullptr;
    TRY
        state->lobby = static_cast<CGVNetLobby *>(OCALLOC(sizeof(CGVNetLobby)));
        cgvNetLobbyInit(state->lobby);
    CATCH(EX_ANY)
        if (state->lobby) ofree(__func__, VORN_SRC, __LINE__, state->lobby);
        ofree(__func__, VORN_SRC, __LINE__, state->address);
        ofree(__func__, VORN_SRC, __LINE__, state);
        RETHROW();
    END_TRY
    cgvNetLobbyRefresh(state->lobby, state->address, uint16_t(state->port));
    page = newPage(state, "JoinServerMenu");
    Bar *head = barNewLH(__func__, VORN_SRC, __LINE__);
    barAdd(head, &fontLabel("Internet Games")->c, 1.0);
    ActionButton *update = actionButtonNewL(__func__, VORN_SRC, __LINE__, [](Button *b) {
        auto *s = reinterpret_cast<JoinMenuState *>(b->clickData[0]);
        // A click during a running update does nothing, as well as the button being disabled.
        if (s->lobby->countdown != 0) return;
        linearGridClear(s->gameGrid);
        cgvNetLobbyRefresh(s->lobby, s->address, uint16_t(s->port));
    });
    update->button.label.c.d.name = "UpdateList";
    update->button.label.text = vsValue<const char *>("Update List");
    update->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.repeat[0]);
    update->button.label.icons[0].gap = 3;
    update->button.clickData[0] = reinterpret_cast<uintptr_t>(state);
    update->enabled.pointer = state;
    update->enabled.getter = updateEnabled;
    update->button.label.c.tooltip.pointer = state;
    update->button.label.c.tooltip.getter = updateTooltip;
    barAdd(head, &update->button.label.c, 1.0);
    barAdd(page, &head->c, 0);
    Label *status = labelNewL(__func__, VORN_SRC, __LINE__);
    status->c.d.name = "LobbyStatus";
    status->text.pointer = state;
    // While a refresh runs it shows the waiting text. Otherwise it shows the lobby's error text,
    // with "Unknown" when that text is null or empty.
    status->text.getter = [](VsStr *s) -> const char * {
        CGVNetLobby *lobby = static_cast<JoinMenuState *>(s->pointer)->lobby;
        if (lobby->countdown != 0) return "Waiting for response from server";
        const char *text = cgvNetLobbyErrText(lobby->error);
        return text && text[0] ? text : "Unknown";
    };
    barAdd(page, &status->c, 0);
    // There are two columns, name and passcode note. Column 0 takes the spare width.
    state->gameGrid = linearGridNewL(__func__, VORN_SRC, __LINE__, 2, 0);
    state->gameGrid->c.d.name = "GameGrid";
    state->gameGrid->background = solidBackground(0xFF000000u);
    state->gameGrid->alignY = 0.0f;
    state->gameGrid->hgap = state->gameGrid->vgap = 4;
    state->gameGrid->insets = Insets{4, 4, 4, 4};
    linearGridSetWeight(state->gameGrid, 0, 1.0);
    barAdd(page, &scrollPaneNewL(__func__, VORN_SRC, __LINE__, &state->gameGrid->c, SCROLL_PANE_V)->c, 1.0);
    Label *selected = labelNewL(__func__, VORN_SRC, __LINE__);
    selected->text.pointer = state;
    selected->text.getter = [](VsStr *s) -> const char * {
        auto *st = static_cast<JoinMenuState *>(s->pointer);
        // The chosen game's name, read from gameWord each time it is drawn.
        return st->gameWord ? cgvNetGameName(st->gameWord) : "No game selected";
    };
    barAdd(page, &selected->c, 0);
    addJoinAndBack(page, state);
    trainMenuSetContent(menu, &page->c, true);
}
