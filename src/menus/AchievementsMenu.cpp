// The progress page: the 36 achievements in their three categories, coloured by progress.
#include "src/AchievementBadge.h"
#include "src/gui/GUI.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/menus/Menus.h"
#include "src/menus/TextInput.h"
#include "src/menus/TrainMenu.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/menus/AchievementsMenu";

// Appends two items to bar: a heading with the icon, then a three-column grid holding a progress
// badge for each achievement id from 1 to CGV_ACHIEVEMENT_COUNT whose category equals category.
void addCategory(Bar *bar, uint32_t category, const char *title, const Sprite *icon) {
    Label *head = labelNewL(__func__, VORN_SRC, __LINE__);
    head->text = vsValue<const char *>(title);
    head->font = menuFont(&fonts.ubuntu16);
    head->icons[0].sprite = vsValue<const Sprite *>(icon);
    head->icons[0].gap = 3;
    head->alignX = 0.0f;
    barAdd(bar, &head->c, 0);
    LinearGrid *grid = linearGridNewL(__func__, VORN_SRC, __LINE__, 3, 0);
    grid->hgap = grid->vgap = 16;
    for (int32_t a = 1; a <= CGV_ACHIEVEMENT_COUNT; a++) {
        const KivValue_CGVAchievement *v = kivAttr_CGVAchievement(a);
        // Ids without an attribute record are skipped, as are ids of other categories, so a
        // category with no match still gets its heading and an empty grid.
        if (!v || uint32_t(v->category) != category) continue;
        linearGridAdd(grid, &achievementBadgeNewL(__func__, VORN_SRC, __LINE__, a, ACHIEVEMENT_BADGE_PROGRESS)->c);
    }
    barAdd(bar, &grid->c, 0);
}

void achievementsMenuInit(TrainMenu *menu) {
    guiState.palette = menuPalette(4);
    Bar *outer = barNewLV(__func__, VORN_SRC, __LINE__);
    outer->c.d.name = "ProgressMenu";
    outer->background = solidBackground(menuPageColor());
    outer->insets = Insets{8, 8, 8, 8};
    outer->spacing = 8;
    Bar *inner = barNewLV(__func__, VORN_SRC, __LINE__);
    inner->background = solidBackground(0x40000000u);
    inner->alignY = 0.0f;
    inner->insets = Insets{16, 16, 16, 16};
    inner->spacing = 16;
    // The categories are numbered 0, 1 and 2, the values compared with v->category in addCategory.
    addCategory(inner, 0, "Victory Conditions", &spr.icons.victoryConditions[0]);
    addCategory(inner, 1, "Challenge Runs", &spr.icons.reputation2[0]);
    addCategory(inner, 2, "Miscellaneous", &spr.icons.eventLog[0]);
    // Only the inner bar scrolls. With weight 1.0 it takes the page's spare height, while the back
    // button below keeps its preferred height.
    barAdd(outer, &scrollPaneNewL(__func__, VORN_SRC, __LINE__, &inner->c, SCROLL_PANE_V)->c, 1.0);
    ActionButton *back = trainMenuButton(trainMenuBack, &spr.icons.backArrow[0]);
    back->button.label.text = vsValue<const char *>("Back");
    back->button.label.c.d.name = "Back";
    // trainMenuBack finds the menu in the button's first click datum.
    back->button.clickData[0] = reinterpret_cast<uintptr_t>(menu);
    barAdd(outer, &back->button.label.c, 0);
    trainMenuSetContent(menu, &outer->c, true);
}
