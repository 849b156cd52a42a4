/*
 * Builds a notice window holding a title, a text label on a panel background and a bar of up to
 * two action buttons, then adds it to a desktop and centres it. Each child is added through
 * addOrDispose, so a child that fails to be added is disposed rather than left without an owner.
 * The whole build runs under a finalizer that disposes the half-built window on any exception.
 */
#include "src/gui/MessageBox.h"

#include "src/gui/Bar.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/TextRim.h"
#include "src/gui/Window.h"

static const char VORN_SRC[] = "src/gui/MessageBox";

// Adds a new child; a child that cannot be added is disposed before the failure goes on.
static void addOrDispose(Bar *bar, Component *child, double weight) {
    TRY
        barAdd(bar, child, weight);
    CATCH(EX_ANY)
        dispose(&child->d);
        RETHROW();
    END_TRY
}

static ActionButton *addButton(Bar *row, const char *label, ButtonFn action) {
    // A null action leaves the button out, and its slot in MessageBox stays null.
    if (!action) return nullptr;
    ActionButton *b = actionButtonNewL("messageBox", VORN_SRC, __LINE__, action);
    addOrDispose(row, &b->button.label.c, 1.0);
    b->button.label.text = vsValue<const char *>(label);
    // Each button asks for a preferred width of 64 units; its height is left as it was.
    b->button.label.c.preferredSize.value.w = 64;
    return b;
}

// The panel under the message, and a dark rim round light text on it.
static void messageTextBackground(Component *c, uintptr_t colour, uintptr_t) {
    // The colour arrives in the first pointer-sized argument. The same colour is passed on for the
    // text rim.
    paintSolid(c->w, c->h, uint32_t(colour));
    labelPaintTextRim(reinterpret_cast<Label *>(c), uint32_t(colour));
}

MessageBox messageBox(Desktop *desktop, const char *title, const char *text, const char *firstLabel,
                      ButtonFn firstAction, const char *secondLabel, ButtonFn secondAction) {
    MessageBox box{};
    box.window = windowNewL("messageBox", VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        // From here on, any exception disposes the window before it propagates.
        TRY_FINALIZER(&fin, EX_ANY, box.window, disposeV);
        box.window->title.text = vsValue<const char *>(title);
        box.text = labelNewL("messageBox", VORN_SRC, __LINE__);
        addOrDispose(&box.window->column, &box.text->c, 1.0);
        box.text->text = vsValue<const char *>(text);
        box.text->insets = Insets{6, 3, 6, 3};
        box.text->background = Background{paletteColor(PALETTE_PANEL), 0, messageTextBackground};
        box.buttons = barNewLH("messageBox", VORN_SRC, __LINE__);
        addOrDispose(&box.window->column, &box.buttons->c, 1.0);
        box.first = addButton(box.buttons, firstLabel, firstAction);
        box.second = addButton(box.buttons, secondLabel, secondAction);
        desktopAdd(desktop, box.window);
    END_TRY_NO_CATCH
    desktopCenter(desktop, box.window);
    return box;
}

void messageBoxClose(Component *c) {
    // A component that lies in no window closes nothing.
    if (Component *w = componentWindow(c)) dispose(&w->d);
}

void messageBoxClose(Button *button) { messageBoxClose(&button->label.c); }
