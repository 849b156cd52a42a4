// The choice between joining through the internet lobby and joining a host by address.
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"
#include "src/menus/Menus.h"
#include "src/menus/TrainMenu.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/menus/JoinSelectMenu";

// The menu frame comes back out of clickData[0], where the loop below stores it for every button
// on this page.
static TrainMenu *menuOf(Button *b) { return reinterpret_cast<TrainMenu *>(b->clickData[0]); }

void joinSelectMenuInit(TrainMenu *menu) {
    guiState.palette = menuPalette(6);
    Bar *bar = barNewLV(__func__, VORN_SRC, __LINE__);
    bar->c.d.name = "JoinSelectMenu";
    bar->background = solidBackground(menuPageColor());
    bar->insets = Insets{8, 8, 8, 8};
    bar->spacing = 8;
    // One row per button: its text, its icon and its click function. The two lambdas capture
    // nothing, so they convert to plain ButtonFn pointers.
    struct Entry {
        const char *text;
        const Sprite *icon;
        ButtonFn action;
    } entries[3] = {
        {"Internet Server", &spr.icons.network[0], [](Button *b) { joinServerMenuInit(menuOf(b)); }},
        {"Direct IP", &spr.icons.network[1], [](Button *b) { joinIPMenuInit(menuOf(b)); }},
        {"Back", &spr.icons.backArrow[0], trainMenuBack},
    };
    for (const Entry &e : entries) {
        ActionButton *b = trainMenuButton(e.action, e.icon);
        b->button.label.text = vsValue<const char *>(e.text);
        b->button.label.c.d.name = e.text;
        // Every button, Back included, carries the frame in clickData[0]. That lets the
        // capture-free lambdas reach it through menuOf.
        b->button.clickData[0] = reinterpret_cast<uintptr_t>(menu);
        barAdd(bar, &b->button.label.c, 0);
    }
    trainMenuSetContent(menu, &bar->c, false);
}
