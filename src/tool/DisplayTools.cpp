// The display toggles (see DisplayTools.h).
#include "src/tool/DisplayTools.h"

#include "src/res/ResourceSets.h"
#include "src/tool/ToolKit.h"
#include "src/SceneScreen.h"

using namespace cgvtool;

namespace {

// The sources point at their button, which keeps its bit (action word 0) and its scene.
Button *buttonOf(VsBool *s) { return static_cast<Button *>(s->pointer); }
uint32_t bitOf(const Button *b) { return uint32_t(b->actionData[0]); }
// Tests the effective displayFlags rather than playerDisplayFlags, so the toggle also shows as
// pressed while the current tool forces the bit.
bool pressed(VsBool *s) { return (buttonScene(buttonOf(s))->screen->displayFlags & bitOf(buttonOf(s))) != 0; }
bool enabled(VsBool *s) { return displayToggleEnabled(buttonScene(buttonOf(s)), bitOf(buttonOf(s))); }
void click(Button *b) { displayToggleClick(buttonScene(b), bitOf(b)); }

}  // namespace

bool displayToggleEnabled(const CGVScene *scene, uint32_t bit) {
    // A bit that the current tool forces through toolDisplayFlags cannot be toggled; the deposits
    // bit also needs the Train Core to exist.
    if (scene->screen->toolDisplayFlags & bit) return false;
    return bit != CGV_DISPLAY_DEPOSITS || coreExists(scene);
}

void displayToggleClick(CGVScene *scene, uint32_t bit) {
    if (!displayToggleEnabled(scene, bit)) return;
    // The XOR flips only this bit of the player's own flags, leaving the others as they are; a bit
    // already set is cleared.
    sceneSetPlayerDisplayFlags(scene->screen->playerDisplayFlags ^ bit);
}

ToggleButton *makeDisplayButton(CGVScene *scene, Bar *bar, uint32_t bit, const char *name, const char *tooltip,
                                const void *sprite) {
    ToggleButton *b = toolbarToggle(bar, name, static_cast<const Sprite *>(sprite), tooltip, pressed, enabled, click);
    buttonBindScene(&b->button, scene);
    // Both the pressed and the enabled sources point at the button, so buttonOf can reach its
    // scene and the bit stored on the next line.
    b->state.pointer = b->enabled.pointer = &b->button;
    b->button.actionData[0] = bit;
    return b;
}

void cgvDisplayBuildToolbar(Bar *bar) {
    PaletteScope scope(&paletteGrey);
    CGVScene *scene = toolbarScene(bar);
    makeDisplayButton(scene, bar, CGV_DISPLAY_SIGNAL_ARROWS, "ShowSignalArrowsToggleButton", "Show Signal Arrows",
                      &spr.icons.displaySignalArrows[0]);
    makeDisplayButton(scene, bar, CGV_DISPLAY_DEPOSITS, "ShowDepositsToggleButton", "Show Deposits",
                      &spr.icons.displayDeposits[0]);
}
