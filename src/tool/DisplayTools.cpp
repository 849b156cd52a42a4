// The display toggles (see DisplayTools.h).
#include "src/tool/DisplayTools.h"

#include "src/res/ResourceSets.h"
#include "src/tool/ToolKit.h"
#include "src/SceneScreen.h"

using namespace cgvtool;

namespace {

uint32_t bitOf(VsBool *s) { return uint32_t(reinterpret_cast<uintptr_t>(s->pointer)); }
bool pressed(VsBool *s) { return (cgvScene->screen->displayFlags & bitOf(s)) != 0; }
bool enabled(VsBool *s) { return displayToggleEnabled(bitOf(s)); }
void click(Button *b) { displayToggleClick(uint32_t(b->actionData[0])); }

}  // namespace

bool displayToggleEnabled(uint32_t bit) {
    if (cgvScene->screen->toolDisplayFlags & bit) return false;
    return bit != CGV_DISPLAY_DEPOSITS || coreExists();
}

void displayToggleClick(uint32_t bit) {
    if (!displayToggleEnabled(bit)) return;
    sceneSetPlayerDisplayFlags(cgvScene->screen->playerDisplayFlags ^ bit);
}

ToggleButton *makeDisplayButton(Bar *bar, uint32_t bit, const char *name, const char *tooltip, const void *sprite) {
    ToggleButton *b = toolbarToggle(bar, name, static_cast<const Sprite *>(sprite), tooltip, pressed, enabled, click);
    b->state.pointer = b->enabled.pointer = reinterpret_cast<void *>(uintptr_t(bit));
    b->button.actionData[0] = bit;
    return b;
}

void cgvDisplayBuildToolbar(Bar *bar) {
    PaletteScope scope(&paletteGrey);
    makeDisplayButton(bar, CGV_DISPLAY_SIGNAL_ARROWS, "ShowSignalArrowsToggleButton", "Show Signal Arrows",
                      &spr.icons.displaySignalArrows[0]);
    makeDisplayButton(bar, CGV_DISPLAY_DEPOSITS, "ShowDepositsToggleButton", "Show Deposits",
                      &spr.icons.displayDeposits[0]);
}
