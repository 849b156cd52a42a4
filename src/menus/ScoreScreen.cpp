// The score screen: when a game ends a panel slides open over the game with the outcome, the
// achievements earned, the goods moved and the game's statistics, and offers to go on as a
// sandbox or to return to the main menu.
#include <cstdio>
#include <cstring>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/math/Color.h"
#include "src/Achievements.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/Scene.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/menus/Menus.h"
#include "src/menus/TextInput.h"
#include "src/menus/TrainMenu.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Port.h"
#include "src/tool/SystemTools.h"

static const char VORN_SRC[] = "src/menus/ScoreScreen";

namespace {

struct ScoreScreen {
    Disposable d;
    Bar *root;
    int32_t counter;  // -60 at creation, up to 120
    uint8_t cause;
};

ScoreScreen *shown;

Label *textLabel(const char *text, BMFont *font = nullptr) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(text);
    if (font) l->font = menuFont(font);
    l->alignX = 0.0f;
    return l;
}

void scoreScreenUpdate(Component *c, int32_t x, int32_t y) {
    auto *screen = reinterpret_cast<ScoreScreen *>(c->userData[0]);
    if (screen->counter == 0) {
        sceneSetAudioActive(false);
        soundPlay(screen->cause == 2 ? &sounds.success : screen->cause == 1 ? &sounds.victory1 : &sounds.gameover1);
    }
    if (screen->counter <= 119) screen->counter++;
    barUpdate(c, x, y);
}

Dimension scoreColumnSize(VsDimension *source) {
    auto *screen = static_cast<ScoreScreen *>(source->pointer);
    int32_t k = screen->counter > 0 ? screen->counter : 0;
    return Dimension{k * 640 / 120, 0};
}

void scoreContinueAction(Button *b) {
    auto *screen = reinterpret_cast<ScoreScreen *>(b->clickData[0]);
    dispose(&screen->d);
    NetSandboxify r{};
    cgvNetActionImpl(&KIV_STRUCT_NetSandboxify, &r);
}

void scoreReturnAction(Button *b) {
    auto *screen = reinterpret_cast<ScoreScreen *>(b->clickData[0]);
    dispose(&screen->d);
    sceneQuit();
}

void headerBG(Component *c, uintptr_t, uintptr_t) { paintSolid(c->w, c->h, paletteColor(PALETTE_ACCENT)); }

void ssAchievement(Bar *body, int32_t a, bool challenge) {
    cgvAchievementAward(challenge ? 1 : 0, a, 0);
    barAdd(body, &achievementBadgeNewL(__func__, VORN_SRC, __LINE__, a,
                                       challenge ? ACHIEVEMENT_BADGE_GOLD : ACHIEVEMENT_BADGE_SILVER)->c, 0);
}

IntLabel *intCell(int32_t value) {
    IntLabel *l = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
    l->value = vsValue(value);
    return l;
}

IntLabel *amountCell(int32_t value) {
    IntLabel *l = intLabelNewL0(__func__, VORN_SRC, __LINE__, 32);
    l->value = vsValue(value);
    l->label.font = menuFont(&fonts.ubuntu12M);
    l->label.text.pointer = l;
    l->label.text.getter = [](VsStr *s) -> const char * {
        auto *label = static_cast<IntLabel *>(s->pointer);
        cgvAmountFormat(label->buffer, label->bufferSize, vsGet(label->value));
        return label->buffer;
    };
    return l;
}

void goodsTable(Bar *body) {
    CGVScene *s = cgvScene;
    const ContractStats &st = s->contracts.stats;
    const CGVPort *exportDock = reinterpret_cast<const CGVPort *>(s->exportDock);
    LinearGrid *g = linearGridNewL(__func__, VORN_SRC, __LINE__, 10, 0);
    g->c.d.name = "GoodsTable";
    linearGridSetWeights(g, 1.0);
    g->hgap = g->vgap = 5;
    linearGridAdd(g, &fillerNewL(__func__, VORN_SRC, __LINE__)->c);
    struct Head {
        const Sprite *icon;
        const char *tip;
    } heads[9] = {{&spr.icons.trainCore[0], "Final amount in Train Core"},
                  {&spr.icons.exports[0], "Export contracts activated"},
                  {&spr.icons.exports[1], "Export contracts completed"},
                  {&spr.icons.repeat[0], "Export contract completions including repeats"},
                  {&spr.icons.port[0], "Exported amount"},
                  {&spr.icons.imports[0], "Import contracts activated"},
                  {&spr.icons.imports[1], "Import contracts completed"},
                  {&spr.icons.airDrop[0], "Number of instant imports"},
                  {&spr.icons.port[1], "Imported amount"}};
    for (const Head &h : heads) {
        Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
        l->icons[0].sprite = vsValue<const Sprite *>(h.icon);
        l->c.tooltip = vsValue<const char *>(h.tip);
        linearGridAdd(g, &l->c);
    }
    int64_t totals[9] = {};
    for (uint32_t i = 0; i < 16; i++) {
        Label *icon = labelNewL(__func__, VORN_SRC, __LINE__);
        icon->icons[0].sprite = vsValue<const Sprite *>(&spr.icons.resources[i]);
        const KivValue_CGVResource *v = kivAttr_CGVResource(int32_t(1) << i);
        if (v) icon->c.tooltip = vsValue<const char *>(v->displayName);
        linearGridAdd(g, &icon->c);
        int64_t cells[9] = {s->coreIndustry ? s->coreIndustry->stock[i] : 0,
                            st.exports[i].activated, st.exports[i].completed, st.exports[i].fulfilments,
                            exportDock ? int64_t(exportDock->exported[i] / 1000) : 0,
                            st.imports[i].activated, st.imports[i].completed, st.imports[i].instant, 0};
        for (int k = 0; k < 9; k++) {
            totals[k] += cells[k];
            linearGridAdd(g, k == 0 ? &amountCell(int32_t(cells[k]))->label.c : &intCell(int32_t(cells[k]))->label.c);
        }
    }
    Label *sum = labelNewL(__func__, VORN_SRC, __LINE__);
    sum->icons[0].sprite = vsValue<const Sprite *>(&spr.icons.anyCargo[0]);
    sum->c.tooltip = vsValue<const char *>("Sum of all resources");
    linearGridAdd(g, &sum->c);
    for (int k = 0; k < 9; k++)
        linearGridAdd(g, k == 0 ? &amountCell(int32_t(totals[k]))->label.c : &intCell(int32_t(totals[k]))->label.c);
    barAdd(body, &g->c, 0);
}

void statistics(Bar *body) {
    CGVScene *s = cgvScene;
    LinearGrid *g = linearGridNewL(__func__, VORN_SRC, __LINE__, 4, 0);
    g->c.d.name = "Statistics";
    linearGridSetWeights(g, 1.0);
    g->hgap = g->vgap = 5;
    auto stat = [&](const char *name, int64_t value, const char *suffix, const Sprite *icon) {
        linearGridAdd(g, &textLabel(name)->c);
        IntLabel64 *l = intLabel64NewL(__func__, VORN_SRC, __LINE__, suffix);
        l->value = vsValue<int64_t>(value);
        l->label.alignX = 0.0f;
        if (icon) {
            l->label.icons[0].sprite = vsValue<const Sprite *>(icon);
            l->label.icons[0].gap = 3;
        }
        linearGridAdd(g, &l->label.c);
    };
    auto text = [&](const char *name, const char *value) {
        linearGridAdd(g, &textLabel(name)->c);
        linearGridAdd(g, &textLabel(value)->c);
    };
    const CGVSceneState &t = s->state;
    stat("Final reputation", t.reputation, "", &spr.icons.reputation[0]);
    stat("Final stigma", t.stigma, "", &spr.icons.reputation[1]);
    stat("Cumulative reputation", t.reputationTotal, "", &spr.icons.reputation[0]);
    stat("Cumulative stigma", t.stigmaTotal, "", &spr.icons.reputation[1]);
    stat("Peak power capacity", int64_t(s->power.maxCapacity), " W", &spr.icons.electricity[0]);
    stat("Peak power generation", int64_t(s->power.maxSupply), " W", &spr.icons.electricity[0]);
    stat("Peak power demand", int64_t(s->power.maxDemand), " W", &spr.icons.electricity[0]);
    stat("Petroleum produced/imported", int64_t(t.extractionTotal / 1000), "", &spr.icons.petroleumLimit[0]);
    stat("Landscaping score", t.landscapingTotal, "", &spr.icons.landscaping12[0]);
    text("Combustion engines", t.combustionTractionUsed ? "used" : "not used");
    stat("Contract rerolls", s->contracts.stats.rerolls, "", &spr.icons.die[0]);
    text("Electric engines", t.electricTractionUsed ? "used" : "not used");
    stat("Train loading speed multiplier", t.peakLoadingSpeed / 10, "%", nullptr);
    stat("Number of card slots", t.cardSlots, "", &spr.icons.cardSlot[0]);
    stat("Train station range", t.stationRange, " tiles", nullptr);
    stat("Minimum industry distance", t.industryDistance, " tiles", nullptr);
    barAdd(body, &g->c, 0);
}

void screenGone(Listener *key, void *, int) {
    if (shown == key->data) shown = nullptr;
}

}  // namespace

uint64_t scoreHouseVariation(uint64_t n, uint64_t m) {
    if (m == 0) return 0;
    return (100 * n + (14 * m) / 2) / (14 * m);
}

void scoreScreenInit() {
    CGVScene *s = cgvScene;
    if (shown) return;
    // The texts below name every mode and cause; a value outside them is no game to score.
    if (s->state.gameMode > CGV_MODE_POSTGAME) THROW(EX_ILLEGAL, "No such game mode: %i", int(s->state.gameMode));
    uint8_t cause = s->state.gameEnd;
    if (cause < 1 || cause > 4) THROW(EX_ILLEGAL, "No game over cause");
    auto *screen = static_cast<ScoreScreen *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(ScoreScreen)));
    std::memset(static_cast<void *>(screen), 0, sizeof *screen);
    disposableInitL(__func__, VORN_SRC, __LINE__, &screen->d, nullptr);
    screen->d.heapBlock = screen;
    screen->d.name = "ScoreScreen";
    screen->counter = -60;
    screen->cause = cause;
    bindDisposal(&s->disposable, &screen->d);
    shown = screen;
    Listener gone{};
    gone.callback = screenGone;
    gone.data = screen;
    listenerAdd(&screen->d.listeners, gone);
    guiState.palette = menuPalette(1);

    Bar *root = barNewLH(__func__, VORN_SRC, __LINE__);
    root->c.d.name = "ScoreScreenRoot";
    screen->root = root;
    bindDisposal(&screen->d, &root->c.d);
    root->insets = Insets{0, 40, 0, 40};
    root->opaque = 1;
    root->c.update = scoreScreenUpdate;
    root->c.userData[0] = reinterpret_cast<uintptr_t>(screen);
    cardStackAdd(&s->guiRoot, &root->c);
    s->state.scoreScreen = 1;

    Bar *column = barNewLV(__func__, VORN_SRC, __LINE__);
    column->c.preferredSize.pointer = screen;
    column->c.preferredSize.getter = scoreColumnSize;
    column->background = solidBackground(paletteColor(PALETTE_PANEL));
    barAdd(root, &column->c, 0);

    Bar *header = barNewLH(__func__, VORN_SRC, __LINE__);
    header->insets = Insets{0, 5, 0, 5};
    header->spacing = 16;
    header->background = Background{0, 0, headerBG};
    barAdd(header, &textLabel(cgvGameModeName(s->state.gameMode), &fonts.ubuntu16)->c, 0);
    const Sprite *outcomeIcon = cause == 2 ? &spr.icons.scenario2[0] : cause == 1 ? &spr.icons.victoryConditions[0]
                                                                                  : &spr.icons.reputation2[1];
    Label *outcome = textLabel(cause == 2 ? "Completed" : cause == 1 ? "Victory" : "Game Over", &fonts.ubuntu16);
    for (LabelIcon &icon : outcome->icons) {
        icon.sprite = vsValue<const Sprite *>(outcomeIcon);
        icon.gap = 3;
    }
    barAdd(header, &outcome->c, 0);
    const char *detail = cause == 3 ? "Too much stigma" : cause == 4 ? "Out of time" : cause == 2 ? "Tutorial" : "";
    if (cause == 2) {
        // The tutorial the game ended with counts as completed from now on.
        if (const CGVScenarioInfo *info = cgvScenarioInfo(s->state.gameEndCause)) detail = info->description;
        cgvScenarioSetCompleted(s->state.gameEndCause);
    }
    if (cause == 1) {
        const KivValue_CGVAchievement *v = kivAttr_CGVAchievement(s->state.gameEndCause);
        detail = v ? v->title : "";
    }
    barAdd(header, &textLabel(detail, &fonts.ubuntu16)->c, 0);
    barAdd(column, &header->c, 0);

    Bar *body = barNewLV(__func__, VORN_SRC, __LINE__);
    body->insets = Insets{4, 8, 4, 8};
    body->spacing = 4;
    body->alignX = body->alignY = 0.0f;
    body->background = solidBackground(argbMix(paletteColor(PALETTE_PANEL), 0x00000000u, 0.15f));
    Bar *first = barNewLH(__func__, VORN_SRC, __LINE__);
    IntLabel *cycle = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "Reached cycle ", "");
    cycle->value = srcInt(reinterpret_cast<int32_t *>(&s->clock.cycle));
    cycle->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.calendar[0]);
    cycle->label.icons[0].gap = 3;
    cycle->label.alignX = 0.0f;
    barAdd(first, &cycle->label.c, 0);
    static const char *const messages[5] = {"", "You have achieved your victory condition.",
                                            "You have completed this scenario.",
                                            "You were voted out of office for gross misconduct.",
                                            "Your time in office has run out."};
    Label *message = textLabel(messages[cause]);
    message->alignX = 1.0f;
    barAdd(first, &message->c, 1.0);
    barAdd(body, &first->c, 0);

    if (cause == 1) {
        bool challenge = s->state.gameMode == CGV_MODE_CHALLENGE;
        const ContractStats &st = s->contracts.stats;
        const CGVSceneState &t = s->state;
        int32_t end = s->state.gameEndCause;
        if (end >= 1 && end <= 12) ssAchievement(body, end, challenge);
        bool noImports = true;
        for (uint32_t i = 0; i < 16; i++) noImports = noImports && st.imports[i].completed == 0 && st.imports[i].instant == 0;
        bool fast = s->clock.cycle <= 11 || (s->clock.cycle == 12 && s->clock.stepInCycle == 0);
        if (noImports) ssAchievement(body, CGV_ACHIEVEMENT_NO_IMPORTS, challenge);
        if (fast) ssAchievement(body, CGV_ACHIEVEMENT_FAST_VICTORY, challenge);
        if (!t.electricTractionUsed) ssAchievement(body, CGV_ACHIEVEMENT_COMBUSTION_ONLY, challenge);
        if (t.extractionTotal == 0) ssAchievement(body, CGV_ACHIEVEMENT_NO_PETROLEUM, challenge);
        if (t.extractionTotal == 0 && !t.electricTractionUsed) ssAchievement(body, CGV_ACHIEVEMENT_BIOFUEL, challenge);
        if (!t.combustionTractionUsed) ssAchievement(body, CGV_ACHIEVEMENT_ELECTRIC_ONLY, challenge);
        if (t.landscapingTotal == 0) ssAchievement(body, CGV_ACHIEVEMENT_NO_LANDSCAPING, challenge);
        if (t.stigmaTotal == 0) ssAchievement(body, CGV_ACHIEVEMENT_NO_STIGMA, challenge);
        if (t.stigmaTotal > 7 && t.stigmaLimit <= 5) ssAchievement(body, CGV_ACHIEVEMENT_CONTROVERSIAL, challenge);
        if (st.rerolls == 0) ssAchievement(body, CGV_ACHIEVEMENT_NO_REROLLS, challenge);
        cgvAchievementsSave();
    }
    for (int32_t a = 1; a <= CGV_ACHIEVEMENT_COUNT; a++)
        if (bitSetGet(&s->gameAchievements, uint32_t(a)))
            barAdd(body, &achievementBadgeNewL(__func__, VORN_SRC, __LINE__, a, ACHIEVEMENT_BADGE_SILVER)->c, 0);
    barAdd(body, &separatorNewLH(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_FACE))->c, 0);
    goodsTable(body);
    barAdd(body, &separatorNewLH(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_FACE))->c, 0);
    statistics(body);

    Bar *middle = barNewLH(__func__, VORN_SRC, __LINE__);
    middle->fill = 1;
    barAdd(middle, &separatorNewL(__func__, VORN_SRC, __LINE__, 1, paletteColor(PALETTE_FACE))->c, 0);
    barAdd(middle, &scrollPaneNewL(__func__, VORN_SRC, __LINE__, &body->c, SCROLL_PANE_V)->c, 1.0);
    barAdd(column, &middle->c, 1.0);
    Bar *buttons = barNewLH(__func__, VORN_SRC, __LINE__);
    ActionButton *go = actionButtonNewL(__func__, VORN_SRC, __LINE__, scoreContinueAction);
    go->button.label.c.d.name = "ContinueSandbox";
    go->button.label.text = vsValue<const char *>("Continue without Commitments");
    go->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.sandbox12[0]);
    go->button.label.icons[0].gap = 3;
    go->button.clickData[0] = reinterpret_cast<uintptr_t>(screen);
    barAdd(buttons, &go->button.label.c, 1.0);
    ActionButton *back = actionButtonNewL(__func__, VORN_SRC, __LINE__, scoreReturnAction);
    back->button.label.c.d.name = "ReturnToMenu";
    back->button.label.text = vsValue<const char *>("Return to Main Menu");
    back->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.backArrow[0]);
    back->button.label.icons[0].gap = 3;
    back->button.clickData[0] = reinterpret_cast<uintptr_t>(screen);
    barAdd(buttons, &back->button.label.c, 1.0);
    barAdd(column, &buttons->c, 0);
    soundPlay(cause <= 2 ? &sounds.ev_victory : &sounds.ev_gameover);
}
