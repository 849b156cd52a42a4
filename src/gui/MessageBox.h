#pragma once
// The standard question or notice: a Window with a title, a text and a row of up to two
// buttons, put on a Desktop and centred. A button whose action is null is left out. The box
// uses the current palette and is not modal.
#include <cstdint>

#include "src/gui/Button.h"

struct Bar;
struct Desktop;
struct Label;
struct Window;

struct MessageBox {
    Window *window;
    Label *text;
    Bar *buttons;
    ActionButton *first;   // null when left out
    ActionButton *second;
};

MessageBox messageBox(Desktop *desktop, const char *title, const char *text, const char *firstLabel,
                      ButtonFn firstAction, const char *secondLabel, ButtonFn secondAction);
// Disposes the Window that holds the component; as a button action it closes its box.
void messageBoxClose(Component *c);
void messageBoxClose(Button *button);
