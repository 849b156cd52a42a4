#pragma once
// The program's root owner and the start-up functions run once: what the modules of every
// layer need of the program without reaching up into it (defined in MainShared.cpp).
#include "Vorn/src/Disposable.h"

// The root owner: everything that lives until the end of the program is bound to it, and
// disposing it asks the program to stop.
extern Disposable mainDisp;

typedef void (*CGVAutoloadFn)(Disposable *mainDisp);

// Runs an autoload function once ("Autoload: %s\n").
void cgvAutoload(CGVAutoloadFn function, const char *name);
