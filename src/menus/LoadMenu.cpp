// The load and save page: the player's saves "saves/<name>.sav", newest first, a name field
// the actions work on, and Load, Save (inside a running game) and Delete.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/ds/PList.h"
#include "src/CGVRandom.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StrAllocPrint.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/menus/Menus.h"
#include "src/menus/TextInput.h"
#include "src/menus/TrainMenu.h"
#include "src/res/NameGen.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/menus/LoadMenu";

namespace {

// The page's shared state; each file and action button reaches it through clickData[0]. name is
// both the selection and the text the name field edits in place: 255 characters plus the
// terminator. The state is allocated in loadMenuInit and freed by loadMenuClosed when the page is
// disposed.
struct LoadMenuState {
    TrainMenu *menu;
    Bar *fileList;
    TextInputLabel *nameInput;
    char name[256];
};

// Returns a newly allocated string that the caller must free, for example "foo" gives
// "saves/foo.sav".
char *savePath(const char *name) { return strAllocPrint("saves/%s.sav", name); }

// Adapts ofree to the one-pointer signature that TRY_FINALIZER and the callers here expect.
void freeBlock(void *block) { ofree("freeBlock", VORN_SRC, __LINE__, block); }

// ---- file buttons

int64_t buttonTime(const Component *c) { return int64_t(c->userData[0]); }

// A file button shows as selected whenever the name field holds exactly its name. Typing the name
// of an existing save therefore highlights that save's button too.
bool fileSelected(VsBool *source) {
    auto *b = static_cast<ToggleButton *>(source->pointer);
    auto *state = reinterpret_cast<LoadMenuState *>(b->button.clickData[0]);
    return std::strcmp(b->button.label.c.d.name, state->name) == 0;
}

// The shades are picked in priority order: pressed with the pointer over it, pressed with the
// pointer elsewhere, hover only, selected, and plain black last.
void fileButtonBG(Component *c, uintptr_t, uintptr_t) {
    auto *b = reinterpret_cast<ToggleButton *>(c);
    bool pressed = guiState.captured == c, hover = guiPointerOn(c, 0);
    uint32_t colour = pressed && hover ? 0xFF444444u : pressed ? 0xFF111111u : hover ? 0xFF333333u
                      : vsGet(b->state)  ? 0xFF222222u : 0xFF000000u;
    paintSolid(c->w, c->h, colour);
}

// Puts the clicked file's name into the shared name buffer and moves the caret to its end.
void selectFile(Button *b) {
    auto *state = reinterpret_cast<LoadMenuState *>(b->clickData[0]);
    const char *name = b->label.c.d.name;
    size_t n = std::strlen(name);
    // A name of n characters needs n+1 bytes with its terminator; anything over 255 cannot fit, so
    // the field is cleared instead.
    if (n <= 255) {
        std::memcpy(state->name, name, n + 1);
        state->nameInput->caret = uint32_t(n);
    } else {
        state->name[0] = 0;
        state->nameInput->caret = 0;
    }
}

// Each file button owns a copy of the name (nameOwned), and its label shows that same string.
void addFileButton(LoadMenuState *state, const char *name, int64_t modified) {
    ToggleButton *b = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    b->button.label.c.d.name = strClnL(__func__, VORN_SRC, __LINE__, name);
    b->button.label.c.d.nameOwned = 1;
    b->button.label.text = vsValue<const char *>(b->button.label.c.d.name);
    b->button.label.textColor = vsValue<uint32_t>(0xFFC0C0C0u);
    b->button.label.alignX = 0.0f;
    // The modification time rides in userData[0], where buttonTime reads it back when the list is
    // sorted.
    b->button.label.c.userData[0] = uintptr_t(modified);
    b->button.clickData[0] = reinterpret_cast<uintptr_t>(state);
    // The toggle's state getter gets its own button back through this pointer. fileSelected needs
    // that to compare the button's name with the shared name.
    b->state.pointer = b;
    b->state.getter = fileSelected;
    b->action = selectFile;
    b->button.label.background = Background{0, 0, fileButtonBG};
    barAdd(state->fileList, &b->button.label.c, 0);
}

// Returns the first list entry with this name, or null when there is none.
Component *findFileButton(LoadMenuState *state, const char *name) {
    for (uint32_t i = 0; i < barCount(state->fileList); i++) {
        Component *c = barGet(state->fileList, i);
        // The paint check skips plain labels, such as the red error line, whose name is an error
        // message rather than a save name.
        if (c->d.name && std::strcmp(c->d.name, name) == 0 && c->paint != labelPaint) return c;
    }
    return nullptr;
}

// Newest first; times compared unsigned, so an unreadable time (-1) comes before all.
void sortFiles(Bar *list) {
    // The list's children are sorted in place as BarEntry records. Ties in time fall back to
    // ascending name order, with a missing name compared as "".
    auto *entries = reinterpret_cast<BarEntry *>(list->children.data);
    // Example: times 100, 200 and -1 give the order -1 (read as the largest unsigned value), then
    // 200, then 100.
    std::stable_sort(entries, entries + list->children.count, [](const BarEntry &a, const BarEntry &b) {
        uint64_t ta = uint64_t(buttonTime(a.child)), tb = uint64_t(buttonTime(b.child));
        if (ta != tb) return ta > tb;
        return std::strcmp(a.child->d.name ? a.child->d.name : "", b.child->d.name ? b.child->d.name : "") < 0;
    });
}

// The finalizer is handed the address of the local Dir, not the Dir itself.
void closeDir(void *dir) { dirClose(*static_cast<Dir *>(dir)); }

// Builds one toggle button per save file found in "saves", then sorts the whole list. A directory
// that cannot be read leaves either nothing or a single red error line.
void fillList(LoadMenuState *state) {
    TRY
        Dir dir = dirOpen("saves");
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &dir, closeDir);
        while (const char *entry = dirRead(dir)) {
            // The extension test ignores case, so "Trip.SAV" is listed under the name "Trip".
            if (strcasecmp(pathFileExtension(entry), "sav") != 0) continue;
            size_t n = std::strlen(entry);
            // Four characters are cut off the end, the length of ".sav". A shorter entry has
            // nothing left to use as a name.
            if (n < 4) continue;
            // The name and the path are registered with finalizers. Neither is freed explicitly in
            // the loop body.
            char *name = strClnLenL(__func__, VORN_SRC, __LINE__, entry, n - 4);
            ExceptionFinalizer nameFin;
            TRY_FINALIZER(&nameFin, 0, name, freeBlock);
            char *path = savePath(name);
            ExceptionFinalizer pathFin;
            TRY_FINALIZER(&pathFin, 0, path, freeBlock);
            // -1 stands for "time unknown" whenever reading the time raises an I/O error.
            // sortFiles puts such entries first.
            int64_t modified = -1;
            TRY
                modified = fileGetModified(path);
            CATCH(EX_IO)
                modified = -1;
            END_TRY
            addFileButton(state, name, modified);
        }
    CATCH(0xFF0)
        // No "saves" directory yet: an empty list. Any other failure shows in red.
        if (exceptionCurrent()->type != EX_FILE_NOT_FOUND) {
            // The error line is an ordinary label whose component name is a copy of the exception
            // message.
            Label *error = labelNewL(__func__, VORN_SRC, __LINE__);
            error->c.d.name = strClnL(__func__, VORN_SRC, __LINE__, exceptionCurrent()->message);
            error->c.d.nameOwned = 1;
            error->text = vsValue<const char *>(error->c.d.name);
            error->textColor = vsValue<uint32_t>(0xFFFF0000u);
            // Giving the label time -1 keeps it at the top after sortFiles' unsigned ordering.
            error->c.userData[0] = uintptr_t(int64_t(-1));
            barAdd(state->fileList, &error->c, 0);
        }
    END_TRY
    sortFiles(state->fileList);
}

// ---- actions

bool nameNotEmpty(VsBool *source) { return static_cast<LoadMenuState *>(source->pointer)->name[0] != 0; }
// Loading needs a name and an offline scene; in any network mode the button stays disabled.
bool canLoad(VsBool *source) { return nameNotEmpty(source) && cgvScene->net.mode == CGV_NET_OFFLINE; }
// Why Load, Save or Delete is disabled, while it is.
const char *noNameTooltip(VsStr *source) {
    // A null tooltip means there is nothing to explain, because the button is enabled.
    return static_cast<LoadMenuState *>(source->pointer)->name[0] ? nullptr : "Choose a saved game or type a name first";
}
// The reasons are checked in order: a missing name first, then a network game.
const char *loadTooltip(VsStr *source) {
    if (const char *why = noNameTooltip(source)) return why;
    return cgvScene->net.mode != CGV_NET_OFFLINE ? "A network game cannot load a saved game" : nullptr;
}

// Load uses the name currently in the field. After a successful load, only the non-overlay frame
// is disposed here.
void fileLoadAction(Button *b) {
    auto *state = reinterpret_cast<LoadMenuState *>(b->clickData[0]);
    TrainMenu *menu = state->menu;
    // Any open dialog is closed first. An invalid name then returns quietly, without an error box.
    trainMenuSetDialog(menu, nullptr);
    if (!loadMenuNameValid(state->name)) return;
    char *path = savePath(state->name);
    // The overlay flag is copied before the load, because the load can take this frame away with
    // the old game.
    bool overlay = menu->overlay;
    bool loaded = false;
    // The outer block only frees the path. The inner catch writes to stderr and shows a box
    // starting "Failed to load saves/<name>.sav".
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, path, freeBlock);
        TRY
            sceneLoadFile(path);
            loaded = true;
        CATCH(0xFF0)
            std::fputs("Failed to load game\n", stderr);
            exceptionPrint();
            std::string prefix = std::string("Failed to load ") + path + "\n";
            menuErrorBox(menu, "Load Error", menuExceptionText(prefix.c_str()));
        END_TRY
    END_TRY_NO_CATCH
    // In the overlay form the page belonged to the old game and is gone with it.
    if (loaded && !overlay) dispose(&menu->disposable);
}

// Saves the scene under the given name, checking validity again, and reports any failure in an
// error box.
void fileSaveCommit(LoadMenuState *state, const char *name) {
    if (!loadMenuNameValid(name)) return;
    char *path = savePath(name);
    ExceptionFinalizer fin;
    TRY
        TRY_FINALIZER(&fin, 0, path, freeBlock);
        TRY
            sceneSaveFile(path);
            // Only a new name gets a button, stamped with the current time and sorted to the top.
            // Overwriting an existing save leaves its entry and its old time unchanged.
            if (!findFileButton(state, name)) {
                addFileButton(state, name, int64_t(std::time(nullptr)));
                sortFiles(state->fileList);
            }
        CATCH(0xFF0)
            std::fputs("Failed to save game\n", stderr);
            exceptionPrint();
            std::string prefix = std::string("Failed to save ") + path + "\n";
            menuErrorBox(state->menu, "Save Error", menuExceptionText(prefix.c_str()));
        END_TRY
    END_TRY_NO_CATCH
}

// The name travels with the confirmation's "OK" button as its component name.
char *takeName(Button *b) {
    // Takes ownership of the OK button's copied name. The button is reset to the default name with
    // nameOwned cleared, so disposing it will not free the string the caller now frees.
    char *name = const_cast<char *>(b->label.c.d.name);
    b->label.c.d.name = DISPOSABLE_DEFAULT_NAME;
    b->label.c.d.nameOwned = 0;
    return name;
}

// The save uses the name copied when the dialog opened, not whatever the field holds now.
void overwriteConfirm(Button *b) {
    auto *state = reinterpret_cast<LoadMenuState *>(b->clickData[0]);
    // The name is freed by the finalizer once the save attempt is over.
    char *name = takeName(b);
    ExceptionFinalizer fin;
    TRY
        TRY_FINALIZER(&fin, 0, name, freeBlock);
        trainMenuSetDialog(state->menu, nullptr);
        fileSaveCommit(state, name);
    END_TRY_NO_CATCH
}

// Puts an owned copy of the current name on a confirmation's OK button, where takeName later
// collects it. It also points clickData at the shared state.
void carryName(ActionButton *ok, LoadMenuState *state) {
    ok->button.label.c.d.name = strClnL(__func__, VORN_SRC, __LINE__, state->name);
    ok->button.label.c.d.nameOwned = 1;
    ok->button.clickData[0] = reinterpret_cast<uintptr_t>(state);
}

// A name with no file yet is saved at once. An existing file first needs the overwrite
// confirmation.
void fileSaveAction(Button *b) {
    auto *state = reinterpret_cast<LoadMenuState *>(b->clickData[0]);
    trainMenuSetDialog(state->menu, nullptr);
    if (!loadMenuNameValid(state->name)) return;
    char *path = savePath(state->name);
    // The path is only needed for the existence test, so it is freed straight away.
    bool exists = fileExists(path);
    ofree(__func__, VORN_SRC, __LINE__, path);
    if (!exists) {
        fileSaveCommit(state, state->name);
        return;
    }
    ActionButton *ok =
        menuConfirmBox(state->menu, "Overwrite Save", strAllocPrint("This will overwrite %s", state->name), overwriteConfirm);
    carryName(ok, state);
}

// Deletes the file for the name the dialog carried and removes every list entry with that name.
void remConfirm(Button *b) {
    auto *state = reinterpret_cast<LoadMenuState *>(b->clickData[0]);
    char *name = takeName(b);
    ExceptionFinalizer fin;
    TRY
        TRY_FINALIZER(&fin, 0, name, freeBlock);
        trainMenuSetDialog(state->menu, nullptr);
        char *path = savePath(name);
        ExceptionFinalizer pathFin;
        TRY_FINALIZER(&pathFin, 0, path, freeBlock);
        TRY
            bool removed = fileDelete(path);
            // The walk runs from the last index down, so removing an entry does not shift the
            // entries still to be visited.
            for (uint32_t i = barCount(state->fileList); i-- > 0;) {
                Component *c = barGet(state->fileList, i);
                if (c->d.name && std::strcmp(c->d.name, name) == 0) dispose(&c->d);
            }
            // The list is pruned before the result is checked. A false result from fileDelete is
            // then turned into a thrown not-found error.
            if (!removed) THROW(EX_FILE_NOT_FOUND, "%s: %s", path, "No such file or directory");
        CATCH(EX_IO)
            menuErrorBox(state->menu, "Delete Error",
                         strAllocPrint("Failed to delete save file %s", exceptionCurrent()->message));
        END_TRY
    END_TRY_NO_CATCH
}

// Asks for confirmation only when the file exists. Otherwise an error box shows the missing path.
void fileDeleteAction(Button *b) {
    auto *state = reinterpret_cast<LoadMenuState *>(b->clickData[0]);
    trainMenuSetDialog(state->menu, nullptr);
    if (!loadMenuNameValid(state->name)) return;
    char *path = savePath(state->name);
    ExceptionFinalizer fin;
    TRY
        TRY_FINALIZER(&fin, 0, path, freeBlock);
        // The path is freed by the finalizer on either branch.
        if (fileExists(path)) {
            ActionButton *ok = menuConfirmBox(state->menu, "Delete Save",
                                              strAllocPrint("This will permanently delete %s", state->name), remConfirm);
            carryName(ok, state);
        } else {
            menuErrorBox(state->menu, "Delete Error", strAllocPrint("The save file does not exist: %s", path));
        }
    END_TRY_NO_CATCH
}

// Fills the name field with a generated name that is not yet in the list, for the in-game save
// page.
void proposeName(LoadMenuState *state) {
    MarkovChain *chain = &nameGens.nameys;
    CGVRandom random;
    cgvRandomSeed(&random, uint64_t(cgvLooksRandomBits31()));
    // At most 64 names are tried. If every one matches an existing file, the last one stays.
    for (int attempt = 0; attempt < 64; attempt++) {
        PList out;
        pListInit(&out, 49, 1);
        // The output list has room for 49 bytes and generation is capped at 48. A chain with no
        // syllables counts as a failed generation.
        bool made = chain->syllableCount != 0 &&
                    markovChainGenerate(chain, &random, &out, 0, &chain->syllables[0], 48);
        if (made) {
            // The generated bytes are copied without a terminator of their own, so one is written
            // at n. The length is capped at 255 to fit the buffer.
            size_t n = out.count < 255 ? out.count : 255;
            std::memcpy(state->name, out.data, n);
            state->name[n] = 0;
        }
        pListUninit(&out);
        // A failed generation empties the name and stops trying.
        if (!made) {
            state->name[0] = 0;
            break;
        }
        if (!findFileButton(state, state->name)) break;
    }
    // What a name generator makes is filtered as typed text too.
    size_t k = 0;
    // Rejected characters are dropped in place: k trails i and counts the kept bytes. One rejected
    // character in a 6-character name leaves 5, with the caret at 5.
    for (size_t i = 0; state->name[i]; i++)
        if (textInputAccepts(uint8_t(state->name[i]))) state->name[k++] = state->name[i];
    state->name[k] = 0;
    state->nameInput->caret = uint32_t(k);
}

// Registered on the page's listeners, it frees the shared state when the page is disposed.
void loadMenuClosed(Listener *key, void *, int) { ofree("loadMenuClosed", VORN_SRC, __LINE__, key->data); }

// Both the enabled getter and the tooltip read the shared state through these pointers. The
// tooltip defaults to the no-name reason, and each caller sets its own enabled getter.
ActionButton *actionButton(const char *text, const Sprite *icon, ButtonFn action, LoadMenuState *state) {
    ActionButton *b = actionButtonNewL(__func__, VORN_SRC, __LINE__, action);
    b->button.label.text = vsValue<const char *>(text);
    b->button.label.c.d.name = text;
    b->button.label.font = menuFont(&fonts.ubuntu16);
    b->button.label.icons[0].sprite = vsValue<const Sprite *>(icon);
    b->button.label.icons[0].gap = 4;
    b->button.clickData[0] = reinterpret_cast<uintptr_t>(state);
    b->enabled.pointer = state;
    b->button.label.c.tooltip.pointer = state;
    b->button.label.c.tooltip.getter = noNameTooltip;
    return b;
}

}  // namespace

// The length test comes last; the checks before it are ".", "..", an empty name and any character
// the text input would refuse.
bool loadMenuNameValid(const char *name) {
    if (!name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char *p = name; *p; p++)
        if (!textInputAccepts(uint8_t(*p))) return false;
    return std::strlen(name) <= 255;
}

// The page is set as the frame's content before any of its parts are built.
void loadMenuInit(TrainMenu *menu) {
    guiState.palette = menuPalette(7);
    Bar *page = barNewLV(__func__, VORN_SRC, __LINE__);
    page->c.d.name = "LoadMenu";
    trainMenuSetContent(menu, &page->c, true);
    page->background = solidBackground(menuPageColor());
    page->insets = Insets{8, 8, 8, 8};
    page->spacing = 8;
    // The state's address is also kept in the page's userData[0].
    auto *state = static_cast<LoadMenuState *>(OCALLOC(sizeof(LoadMenuState)));
    page->c.userData[0] = reinterpret_cast<uintptr_t>(state);
    Listener key{};
    key.callback = loadMenuClosed;
    key.data = state;
    // The listener ties the state's lifetime to the page's.
    listenerAdd(&page->c.d.listeners, key);
    state->menu = menu;

    state->fileList = barNewLV(__func__, VORN_SRC, __LINE__);
    state->fileList->c.d.name = "FileList";
    state->fileList->background = solidBackground(0xFF000000u);
    state->fileList->alignY = 0.0f;
    state->fileList->insets = Insets{4, 4, 4, 4};
    state->fileList->spacing = 4;
    ScrollPane *pane = scrollPaneNewL(__func__, VORN_SRC, __LINE__, &state->fileList->c, SCROLL_PANE_V);
    barAdd(page, &pane->c, 1.0);
    // The list must exist before fillList adds to it. The scroll pane's preferred size is set
    // after filling.
    fillList(state);
    pane->view.c.preferredSize = vsValue(Dimension{256, 256});

    // The field edits state->name directly, with a limit of 255 matching the 256-byte buffer.
    state->nameInput = textInputLabelNewL(__func__, VORN_SRC, __LINE__, 255, state->name);
    state->nameInput->label.c.d.name = "SaveName";
    textInputLabelFocus(state->nameInput);
    barAdd(page, &state->nameInput->label.c, 0);

    Bar *actions = barNewLH(__func__, VORN_SRC, __LINE__);
    actions->spacing = 8;
    ActionButton *load = actionButton("Load", &spr.icons.load[0], fileLoadAction, state);
    // Load replaces the default getters so it can also explain the network-game restriction.
    load->enabled.getter = canLoad;
    load->button.label.c.tooltip.getter = loadTooltip;
    barAdd(actions, &load->button.label.c, 1.0);
    // Saving is offered only in the overlay form, that is, from inside a running game.
    if (menu->overlay) {
        ActionButton *save = actionButton("Save", &spr.icons.save[0], fileSaveAction, state);
        save->enabled.getter = nameNotEmpty;
        barAdd(actions, &save->button.label.c, 1.0);
    }
    ActionButton *del = actionButton("Delete", &spr.icons.unavailable[0], fileDeleteAction, state);
    del->enabled.getter = nameNotEmpty;
    barAdd(actions, &del->button.label.c, 0);
    barAdd(page, &actions->c, 0);

    Bar *bottom = barNewLH(__func__, VORN_SRC, __LINE__);
    ActionButton *back = trainMenuButton(trainMenuBack, &spr.icons.backArrow[0]);
    back->button.label.text = vsValue<const char *>("Back");
    back->button.label.c.d.name = "Back";
    back->button.clickData[0] = reinterpret_cast<uintptr_t>(menu);
    barAdd(bottom, &back->button.label.c, 1.0);
    if (menu->overlay) barAdd(bottom, &windowResizerNewL(__func__, VORN_SRC, __LINE__)->label.c, 0);
    barAdd(page, &bottom->c, 0);

    // This runs last because proposeName sets the caret of the name input built above.
    if (menu->overlay) proposeName(state);
}
