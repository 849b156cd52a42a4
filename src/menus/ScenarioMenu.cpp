// The scenario page: the six tutorials, each marked when the player has completed it, and
// the start of one of them.
#include "src/Scene.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/menus/Menus.h"
#include "src/menus/TrainMenu.h"
#include "src/res/ResourceSets.h"
#include "src/scenario/Scenario.h"

// Builds the scenario page as the train menu's content: an outer bar that holds a vertically
// scrolling list with one button for each scenario, then a back button. Each scenario button
// carries its scenario's info in clickData and the menu in its label's userData, and startScenario
// reads both back to begin the scenario and dispose the menu.
static const char VORN_SRC[] = "src/menus/ScenarioMenu";

namespace {

// Builds the tutorial's world and enters it, then the menu goes.
void startScenario(Button *b) {
    auto *info = reinterpret_cast<const CGVScenarioInfo *>(b->clickData[0]);
    auto *menu = reinterpret_cast<TrainMenu *>(b->label.c.userData[0]);
    // The scenario is begun first; the menu pointer is used only for the disposal that follows.
    info->begin(uint32_t(info->head.value), false);
    dispose(&menu->disposable);
}

}  // namespace

void scenarioMenuInit(TrainMenu *menu) {
    guiState.palette = menuPalette(0);
    Bar *outer = barNewLV(__func__, VORN_SRC, __LINE__);
    outer->c.d.name = "ScenarioMenu";
    outer->background = solidBackground(menuPageColor());
    outer->insets = Insets{8, 8, 8, 8};
    outer->spacing = 8;
    trainMenuSetContent(menu, &outer->c, true);
    Bar *inner = barNewLV(__func__, VORN_SRC, __LINE__);
    inner->background = solidBackground(0x40000000u);
    inner->alignY = 0.0f;
    inner->insets = Insets{16, 16, 16, 16};
    inner->spacing = 16;
    // Nothing owns inner until the scroll pane takes it after the loop, so it is disposed here if
    // building a button throws.
    TRY
        for (uint32_t v = 1; v <= CGV_SCENARIO_COUNT; v++) {
            const CGVScenarioInfo *info = cgvScenarioInfo(v);
            // The check icon's second frame marks a completed scenario and the first frame an open
            // one.
            ActionButton *b = trainMenuButton(startScenario, &spr.icons.bigCheck[cgvScenarioIsCompleted(v) ? 1 : 0]);
            b->button.label.text = vsValue<const char *>(info->description);
            b->button.label.c.d.name = info->head.name;
            b->button.label.icons[0].tint = vsValue<uint32_t>(paletteColor(PALETTE_BUTTON_TEXT));
            // Only the first icon slot keeps a sprite.
            b->button.label.icons[1].sprite = vsValue<const Sprite *>(nullptr);
            b->button.clickData[0] = reinterpret_cast<uintptr_t>(info);
            b->button.label.c.userData[0] = reinterpret_cast<uintptr_t>(menu);
            barAdd(inner, &b->button.label.c, 0);
        }
    CATCH(EX_ANY)
        dispose(&inner->c.d);
        RETHROW();
    END_TRY
    barAdd(outer, &scrollPaneNewL(__func__, VORN_SRC, __LINE__, &inner->c, SCROLL_PANE_V)->c, 1.0);
    ActionButton *back = trainMenuButton(trainMenuBack, &spr.icons.backArrow[0]);
    back->button.label.text = vsValue<const char *>("Back");
    back->button.label.c.d.name = "Back";
    // The back button finds the menu through clickData, unlike the scenario buttons.
    back->button.clickData[0] = reinterpret_cast<uintptr_t>(menu);
    barAdd(outer, &back->button.label.c, 0);
}
