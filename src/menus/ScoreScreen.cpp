// The score screen: when a game ends a panel slides open over the game with the outcome, the
// achievements earned, the goods moved and the game's statistics, and offers to go on as a
// sandbox or to return to the main menu.
#include <cstdio>
#include <cstring>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/math/Color.h"
#include "src/AchievementBadge.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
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
#include "src/structures/Town.h"
#include "src/gui/GuiGL.h"
#include "src/tool/SystemTools.h"

// Builds the end-of-game panel once per game from scoreScreenInit and keeps it current while it is
// shown. The ScoreScreen record holds the scored scene and a counter that scoreScreenUpdate
// advances on each update. scoreColumnSize turns that counter into the panel's width, so the
// column grows from nothing, and the cause's sound plays when the counter reaches zero. Most goods
// and statistics cells hold live sources that carry the scene and a small key and read their
// figure through goodsCell or statValue each time they are read, while the sum row and the town
// figures are fixed when they are built. Each button disposes the screen before it hands control
// to the sandbox net action or to sceneQuit.
static const char VORN_SRC[] = "src/menus/ScoreScreen";

namespace {

// The root bar's disposal is bound to this record's. Its pointer goes into the root's userData and
// into both buttons' clickData, which is how the callbacks find it.
struct ScoreScreen {
    Disposable d;
    CGVScene *scene;  // the game it scores
    Bar *root;
    // Starting at -60 gives a delay of 60 updates before the column starts to widen.
    int32_t counter;  // -60 at creation, up to 120
    // The game's end cause, 1 to 4 as checked by scoreScreenInit: 1 victory, 2 tutorial completed,
    // 3 too much stigma, 4 out of time.
    uint8_t cause;
};

// The screen on show, or null. scoreScreenInit builds nothing while this is set, and screenGone
// clears it when that screen is disposed.
ScoreScreen *shown;

// Left-aligned label; the font is replaced only when one is given.
Label *textLabel(const char *text, BMFont *font = nullptr) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(text);
    if (font) l->font = menuFont(font);
    l->alignX = 0.0f;
    return l;
}

void scoreScreenUpdate(Component *c, int32_t x, int32_t y) {
    auto *screen = reinterpret_cast<ScoreScreen *>(c->userData[0]);
    // The counter only rises, so it equals zero exactly once: the scene's audio is switched off
    // and the cause's sound plays a single time, 60 updates after creation.
    if (screen->counter == 0) {
        sceneSetAudioActive(cgvScene, false);
        soundPlay(screen->cause == 2 ? &sounds.success : screen->cause == 1 ? &sounds.victory1 : &sounds.gameover1);
    }
    // Stops at 120, where the column reaches its full width of 640.
    if (screen->counter <= 119) screen->counter++;
    barUpdate(c, x, y);
}

Dimension scoreColumnSize(VsDimension *source) {
    auto *screen = static_cast<ScoreScreen *>(source->pointer);
    // The opening delay, with a negative count, gives zero width. Example: a counter of 30 gives
    // 30 * 640 / 120 = 160, and 120 gives 640.
    int32_t k = screen->counter > 0 ? screen->counter : 0;
    return Dimension{k * 640 / 120, 0};
}

void scoreContinueAction(Button *b) {
    auto *screen = reinterpret_cast<ScoreScreen *>(b->clickData[0]);
    // The scene is read out before the screen is disposed, and the screen is not touched after
    // that.
    CGVScene *scene = screen->scene;
    dispose(&screen->d);
    NetSandboxify r{};
    cgvNetActionImpl(scene, &KIV_STRUCT_NetSandboxify, &r);
}

void scoreReturnAction(Button *b) {
    auto *screen = reinterpret_cast<ScoreScreen *>(b->clickData[0]);
    dispose(&screen->d);
    sceneQuit();
}

// Sends an ARGB colour to the GL colour state as four 8-bit channels.
void colour(uint32_t c) { guiGL.color4ub(argb2r8(c), argb2g8(c), argb2b8(c), argb2a8(c)); }

// A bevelled band: a light and a dark line at each end, the border colour running to the
// panel colour in the middle and back.
void headerBG(Component *c, uintptr_t, uintptr_t) {
    uint32_t border = paletteColor(PALETTE_ACCENT), panel = paletteColor(PALETTE_PANEL);
    // dark is the accent colour scaled by argbModL at 0.75, and light is dark with 0x404040 added
    // through argbAdd.
    uint32_t dark = argbModL(border, 0.75f), light = argbAdd(dark, 0x404040u);
    float w = float(c->w), h = float(c->h);
    const struct {
        float x;
        uint32_t colour;
    } edges[] = {{0, light}, {1, light}, {1, dark},        {2, dark},     {2, border},   {w / 2, panel},
                 {w - 2, border}, {w - 2, light}, {w - 1, light}, {w - 1, dark}, {w, dark}};
    // Texturing is off, so the strip takes only its vertex colours.
    guiGL.disable(GL_TEXTURE_2D);
    gglBegin(GL_TRIANGLE_STRIP);
    // Each edge adds a top and a bottom vertex, so the strip fills the space between consecutive x
    // values and blends their colours, and two entries at the same x make a hard step. Example:
    // {1, light} then {1, dark} makes 0 to 1 light and 1 to 2 dark, then the border colour fades
    // into the panel colour from 2 to w / 2.
    for (const auto &e : edges) {
        colour(e.colour);
        guiGL.vertex2f(e.x, 0);
        guiGL.vertex2f(e.x, h);
    }
    gglEnd();
}

// The goods table's rules, through the middle of the gaps between its cells.
void resourceTableBackground(Component *c, uintptr_t, uintptr_t) {
    auto *g = reinterpret_cast<LinearGrid *>(c);
    // Rules are placed from the laid-out cells: vertical ones at the x of the first row's cells,
    // horizontal ones at the y of the first cell of each later row.
    uint32_t n = g->children.count, columns = g->columns;
    guiGL.disable(GL_TEXTURE_2D);
    colour(0x40101010u);
    gglBegin(GL_LINES);
    for (uint32_t k = 1; k < columns && k < n; k++) {
        auto *cell = static_cast<Component *>(g->children.data[k].p);
        // 2.5 is half of the 5-pixel hgap and vgap that goodsTable sets, which puts each rule in
        // the middle of its gap.
        guiGL.vertex2f(float(cell->x) - 2.5f, 0);
        guiGL.vertex2f(float(cell->x) - 2.5f, float(c->h));
    }
    // Stepping by columns visits the first cell of each row after the header. With 10 columns and
    // 180 cells that gives 17 rules.
    for (uint32_t r = columns; r < n; r += columns) {
        auto *cell = static_cast<Component *>(g->children.data[r].p);
        guiGL.vertex2f(0, float(cell->y) - 2.5f);
        guiGL.vertex2f(float(c->w), float(cell->y) - 2.5f);
    }
    gglEnd();
}

// Passes 1 or 0 for challenge to cgvAchievementAward and shows a gold or a silver badge to match.
void ssAchievement(Bar *body, int32_t a, bool challenge) {
    cgvAchievementAward(challenge ? 1 : 0, a, 0);
    barAdd(body, &achievementBadgeNewL(__func__, VORN_SRC, __LINE__, a,
                                       challenge ? ACHIEVEMENT_BADGE_GOLD : ACHIEVEMENT_BADGE_SILVER)->c, 0);
}

// ---------------------------------------------------------------- live figures

const CGVPort *dock(const CGVScene *s, bool import) {
    // The docks are stored as Disposable pointers and read as CGVPort. A null dock stays null, and
    // goodsCell turns that into 0.
    Disposable *d = import ? s->importDock : s->exportDock;
    return reinterpret_cast<const CGVPort *>(d);
}

// Column (0 to 8) of the goods table for a good, read through the scene every time, so a
// cell never holds a pointer into an object that may go. The docks' amounts in thousandths.
// A live cell's source points at the scene.
int64_t goodsCell(const CGVScene *s, uint32_t column, uint32_t good) {
    const ContractStats &st = s->contracts.stats;
    switch (column) {
        // With no core industry the stock shows as 0.
        case 0: return s->coreIndustry ? s->coreIndustry->stock[good] : 0;
        case 1: return st.exports[good].activated;
        case 2: return st.exports[good].completed;
        case 3: return st.exports[good].fulfilments;
        case 4: return dock(s, false) ? int64_t(dock(s, false)->exported[good]) : 0;
        case 5: return st.imports[good].activated;
        case 6: return st.imports[good].completed;
        case 7: return st.imports[good].instant;
        case 8: return dock(s, true) ? int64_t(dock(s, true)->exported[good]) : 0;
        default: return 0;
    }
}

const CGVScene *sceneOf(const void *pointer) { return static_cast<const CGVScene *>(pointer); }
// The source's value is the good index. Column 0 is not scaled, and amountCell's formatter shows
// it.
int32_t liveAmount(VsInt *source) { return int32_t(goodsCell(sceneOf(source->pointer), 0, uint32_t(source->value))); }
// Amounts (the docks' totals) show in whole units, fractions dropped. A live cell's source
// holds its key: the column times 16 plus the good.
int64_t shownCell(uint32_t column, int64_t value) { return column == 4 || column == 8 ? value / 1000 : value; }
int64_t liveCell(VsI64 *source) {
    // Unpacks the key built in goodsTable. Column 4 and good 3 are stored as 67, and 67 >> 4 = 4,
    // 67 & 15 = 3. Four bits hold any of the 16 goods.
    uint32_t column = uint32_t(source->value) >> 4;
    return shownCell(column, goodsCell(sceneOf(source->pointer), column, uint32_t(source->value) & 15));
}

IntLabel *amountCell(VsInt value) {
    // 32 is the size of the label's own buffer, which the getter below formats into.
    IntLabel *l = intLabelNewL0(__func__, VORN_SRC, __LINE__, 32);
    l->value = value;
    l->label.font = menuFont(&fonts.ubuntu12M);
    l->label.text.pointer = l;
    // Each read of the text fetches the current value and formats it with cgvAmountFormat into
    // that buffer, so the text follows the live source.
    l->label.text.getter = [](VsStr *s) -> const char * {
        auto *label = static_cast<IntLabel *>(s->pointer);
        cgvAmountFormat(label->buffer, label->bufferSize, vsGet(label->value));
        return label->buffer;
    };
    return l;
}

Label *numberCell(VsI64 value, bool whole) {
    IntLabel64 *l = intLabel64NewL(__func__, VORN_SRC, __LINE__, "");
    l->value = value;
    // whole only switches the font; goodsTable sets it for the two dock columns 4 and 8.
    if (whole) l->label.font = menuFont(&fonts.ubuntu12M);
    return &l->label;
}

void goodsTable(CGVScene *scene, Bar *body) {
    // Ten columns: the goods icon, then the nine figure columns in goodsCell's order. The rows are
    // the header, one row for each of the 16 goods, and the sum row.
    LinearGrid *g = linearGridNewL(__func__, VORN_SRC, __LINE__, 10, 0);
    g->c.d.name = "GoodsTable";
    linearGridSetWeights(g, 1.0);
    g->hgap = g->vgap = 5;
    g->background = Background{0, 0, resourceTableBackground};
    // The filler takes the corner cell above the goods icons.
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
        // Goods are numbered 0 to 15, and the resource attribute is looked up by the good's bit, 1
        // << i. A good with no attribute gets no tooltip.
        const KivValue_CGVResource *v = kivAttr_CGVResource(int32_t(1) << i);
        if (v) icon->c.tooltip = vsValue<const char *>(v->displayName);
        linearGridAdd(g, &icon->c);
        for (uint32_t k = 0; k < 9; k++) {
            // Totals are taken from the values at build time, so the sum row stays fixed while the
            // cells above it read live.
            int64_t now = goodsCell(scene, k, i);
            // The first four and the import contract columns sum as 32-bit words.
            totals[k] = k == 4 || k == 8 ? totals[k] + now : int64_t(int32_t(uint32_t(totals[k]) + uint32_t(now)));
            if (k == 0) {
                // The live source keeps the scene and the good index, and liveAmount reads the
                // core stock through it on each read.
                VsInt live{int32_t(i), scene, liveAmount};
                linearGridAdd(g, &amountCell(live)->label.c);
            } else {
                // The key packs the column and good as column * 16 + good; liveCell unpacks it.
                VsI64 live{int64_t(k * 16 + i), scene, liveCell};
                linearGridAdd(g, &numberCell(live, k == 4 || k == 8)->c);
            }
        }
    }
    Label *sum = labelNewL(__func__, VORN_SRC, __LINE__);
    sum->icons[0].sprite = vsValue<const Sprite *>(&spr.icons.anyCargo[0]);
    sum->c.tooltip = vsValue<const char *>("Sum of all resources");
    linearGridAdd(g, &sum->c);
    // The sum row holds plain values. The dock columns still go through shownCell to whole units,
    // so 12345 thousandths shows as 12.
    for (uint32_t k = 0; k < 9; k++) {
        if (k == 0) linearGridAdd(g, &amountCell(vsValue(int32_t(totals[0])))->label.c);
        else linearGridAdd(g, &numberCell(vsValue<int64_t>(shownCell(k, totals[k])), k == 4 || k == 8)->c);
    }
    barAdd(body, &g->c, 0);
}


// ---------------------------------------------------------------- statistics

enum Stat : uint32_t {
    // This order only sets the keys that statValue takes; statistics chooses its own display
    // order.
    STAT_REPUTATION, STAT_STIGMA, STAT_REPUTATION_TOTAL, STAT_STIGMA_TOTAL, STAT_PEAK_CAPACITY, STAT_PEAK_SUPPLY,
    STAT_PEAK_DEMAND, STAT_PETROLEUM, STAT_LANDSCAPING, STAT_TREES, STAT_CONTRACT_REROLLS, STAT_SHOP_REROLLS,
    STAT_BEST_TRAIN, STAT_CARDS_BOUGHT, STAT_CARD_SLOTS, STAT_STATION_RANGE, STAT_INDUSTRY_DISTANCE,
};

int64_t statValue(const CGVScene *s, uint32_t stat) {
    const CGVSceneState &t = s->state;
    switch (stat) {
        case STAT_REPUTATION: return t.reputation;
        case STAT_STIGMA: return t.stigma;
        case STAT_REPUTATION_TOTAL: return t.reputationTotal;
        case STAT_STIGMA_TOTAL: return t.stigmaTotal;
        case STAT_PEAK_CAPACITY: return int64_t(s->power.maxCapacity);
        case STAT_PEAK_SUPPLY: return int64_t(s->power.maxSupply);
        case STAT_PEAK_DEMAND: return int64_t(s->power.maxDemand);
        // Cut from thousandths to whole units, so 2999 gives 2; the best-train figure below is cut
        // the same way.
        case STAT_PETROLEUM: return int64_t(t.extractionTotal / 1000);
        case STAT_LANDSCAPING: return t.landscapingTotal;
        case STAT_TREES: return t.treesCut;
        case STAT_CONTRACT_REROLLS: return s->contracts.stats.rerolls;
        case STAT_SHOP_REROLLS: return s->cardShop.rerollCount;
        case STAT_BEST_TRAIN: return int64_t(t.bestTrainDelivered / 1000);
        case STAT_CARDS_BOUGHT: return s->cardShop.boughtCount;
        case STAT_CARD_SLOTS: return t.cardSlots;
        case STAT_STATION_RANGE: return t.stationRange;
        case STAT_INDUSTRY_DISTANCE: return t.industryDistance;
        default: return 0;
    }
}

// A statistic's live source holds the Stat number as its value and the scene as its pointer.
int64_t liveStat(VsI64 *source) { return statValue(sceneOf(source->pointer), uint32_t(source->value)); }

// The town's figures, read once: its statistics map and cumulative anger.
struct TownFigures {
    int64_t houses, diversity, typesUsed, variation, anger;
};

TownFigures townFigures(const CGVScene *s) {
    TownFigures f{};
    const auto *hall = reinterpret_cast<const CGVTownHall *>(s->townHall);
    // With no town hall, or no industry on it, every figure stays 0.
    if (!hall || !hall->s.industry) return f;
    const LHMap *counters = &hall->s.industry->transientCounters;
    // A key that is missing from the counters map reads as 0.
    auto read = [&](const char *key) -> int64_t {
        const LHMapEntry *e = lhMapGetEntry(counters, key);
        return e ? e->value.i : 0;
    };
    f.houses = read(CGV_HOUSE_COUNT);
    f.diversity = read(CGV_HOUSE_DIVERSITY);
    // Counts the house types that have any houses and tracks the largest single count, which
    // scoreHouseVariation then sets against the total.
    uint64_t largest = 0;
    for (uint32_t type = 0; type < CGV_HOUSE_TYPE_COUNT; type++) {
        uint64_t c = uint64_t(read(kivStr_HouseType(int32_t(type))));
        if (c != 0) f.typesUsed++;
        if (c > largest) largest = c;
    }
    f.variation = int64_t(scoreHouseVariation(uint64_t(f.houses), largest));
    f.anger = int64_t(hall->cumulativeAnger);
    return f;
}

void statistics(CGVScene *scene, Bar *body) {
    // Four columns hold two name-and-value pairs per row, so the calls below fill the left and
    // right pairs in turn.
    LinearGrid *g = linearGridNewL(__func__, VORN_SRC, __LINE__, 4, 0);
    g->c.d.name = "Statistics";
    linearGridSetWeights(g, 1.0);
    g->hgap = g->vgap = 5;
    enum Kind { LIVE, FIXED, POWER, AMOUNT };
    // For every kind except FIXED, v is a Stat and the value cell reads it live through liveStat;
    // a FIXED cell shows v itself. POWER cells use the power text getter, and POWER and AMOUNT
    // cells use the medium font.
    auto value = [&](const char *name, Kind kind, int64_t v, const char *suffix, const Sprite *icon, int32_t gap = 0) {
        Label *text = textLabel(name);
        text->c.d.name = name;
        linearGridAdd(g, &text->c);
        IntLabel64 *l = intLabel64NewL(__func__, VORN_SRC, __LINE__, suffix);
        l->value = kind == FIXED ? vsValue<int64_t>(v) : VsI64{v, scene, liveStat};
        if (kind == POWER) l->label.text.getter = cgvPowerLabel64Text;
        if (kind == POWER || kind == AMOUNT) l->label.font = menuFont(&fonts.ubuntu12M);
        l->label.alignX = 0.0f;
        if (icon) {
            l->label.icons[0].sprite = vsValue<const Sprite *>(icon);
            l->label.icons[0].gap = gap;
        }
        linearGridAdd(g, &l->label.c);
    };
    // A pair whose value is a fixed text.
    auto text = [&](const char *name, const char *shown) {
        linearGridAdd(g, &textLabel(name)->c);
        linearGridAdd(g, &textLabel(shown)->c);
    };
    const CGVSceneState &t = scene->state;
    // The town figures are read once here, so their cells are FIXED and do not follow later
    // changes.
    TownFigures town = townFigures(scene);
    value("Final reputation", LIVE, STAT_REPUTATION, "", &spr.icons.reputation[0]);
    value("Final stigma", LIVE, STAT_STIGMA, "", &spr.icons.reputation[1]);
    value("Cumulative reputation", LIVE, STAT_REPUTATION_TOTAL, "", &spr.icons.reputation[0]);
    value("Cumulative stigma", LIVE, STAT_STIGMA_TOTAL, "", &spr.icons.reputation[1]);
    value("Peak power capacity", POWER, STAT_PEAK_CAPACITY, "", &spr.icons.electricity[0]);
    value("Cumulative anger", FIXED, town.anger, "", &spr.icons.anger[0]);
    value("Peak power generation", POWER, STAT_PEAK_SUPPLY, "", &spr.icons.electricity[0]);
    value("Town size", FIXED, town.houses, "", &spr.icons.housing[0]);
    value("Peak power demand", POWER, STAT_PEAK_DEMAND, "", &spr.icons.electricity[0]);
    value("Unique house types", FIXED, town.typesUsed, "", nullptr);
    value("Petroleum produced/imported", AMOUNT, STAT_PETROLEUM, "", &spr.icons.petroleumLimit[0], 3);
    value("House variation", FIXED, town.variation, "%", nullptr);
    value("Landscaping score", LIVE, STAT_LANDSCAPING, "", &spr.icons.landscaping12[0], 3);
    value("Town diversity score", FIXED, town.diversity, "", nullptr);
    value("Trees cut", LIVE, STAT_TREES, "", &spr.icons.tree[0]);
    text("Combustion engines", t.combustionTractionUsed ? "used" : "not used");
    value("Contract rerolls", LIVE, STAT_CONTRACT_REROLLS, "", &spr.icons.die[0], 3);  // in its own colours
    text("Electric engines", t.electricTractionUsed ? "used" : "not used");
    value("Shop rerolls", LIVE, STAT_SHOP_REROLLS, "", &spr.icons.die[0], 3);  // in its own colours
    value("Delivered amount of best train", AMOUNT, STAT_BEST_TRAIN, "", &spr.icons.crate[0], 3);
    value("Cards bought", LIVE, STAT_CARDS_BOUGHT, "", &spr.icons.cards12[0], 3);
    // Divided by 10 and shown as a percentage, so 1500 shows as 150%.
    value("Train loading speed multiplier", FIXED, t.peakLoadingSpeed / 10, "%", nullptr);
    value("Number of card slots", LIVE, STAT_CARD_SLOTS, "", &spr.icons.cardSlot[0]);
    value("Train station range", LIVE, STAT_STATION_RANGE, " tiles", nullptr);
    value("Minimum industry distance", LIVE, STAT_INDUSTRY_DISTANCE, " tiles", nullptr);
    barAdd(body, &g->c, 0);
}

void screenGone(Listener *key, void *, int) {
    // Clears shown only when the disposed screen is the one on show, so disposing any other screen
    // leaves it alone.
    if (shown == key->data) shown = nullptr;
}

}  // namespace

uint64_t scoreHouseVariation(uint64_t n, uint64_t m) {
    // When no type has any houses, the result is 0 and no division by zero happens.
    if (m == 0) return 0;
    // Rounded division of 100 * n by 14 * m: adding half the divisor rounds to the nearest value.
    // Example n = 30, m = 4: (3000 + 28) / 56 = 54, where 3000 / 56 is about 53.6.
    return (100 * n + (14 * m) / 2) / (14 * m);
}

// Shown by the game screen at the end of the running game.
void scoreScreenInit() {
    CGVScene *s = cgvScene;
    // Only one score screen is shown at a time; a call made while one is shown does nothing.
    if (shown) return;
    // The texts below name every mode and cause; a value outside them is no game to score.
    if (s->state.gameMode > CGV_MODE_POSTGAME) THROW(EX_ILLEGAL, "No such game mode: %i", int(s->state.gameMode));
    uint8_t cause = s->state.gameEnd;
    // cause indexes messages below, so only 1 to 4 are let through.
    if (cause < 1 || cause > 4) THROW(EX_ILLEGAL, "No game over cause");
    auto *screen = static_cast<ScoreScreen *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(ScoreScreen)));
    // The record is zeroed first, so every field it does not set below starts at zero.
    std::memset(static_cast<void *>(screen), 0, sizeof *screen);
    disposableInitL(__func__, VORN_SRC, __LINE__, &screen->d, nullptr);
    screen->d.heapBlock = screen;
    screen->d.name = "ScoreScreen";
    screen->scene = s;
    screen->counter = -60;
    screen->cause = cause;
    bindDisposal(&s->disposable, &screen->d);
    shown = screen;
    Listener gone{};
    gone.callback = screenGone;
    gone.data = screen;
    // The listener keeps shown from outliving this screen.
    listenerAdd(&screen->d.listeners, gone);
    guiState.palette = menuPalette(1);

    Bar *root = barNewLH(__func__, VORN_SRC, __LINE__);
    root->c.d.name = "ScoreScreenRoot";
    screen->root = root;
    bindDisposal(&screen->d, &root->c.d);
    root->insets = Insets{0, 40, 0, 40};
    root->opaque = 1;
    // The root's update hook advances the counter and then runs the bar's usual update.
    root->c.update = scoreScreenUpdate;
    root->c.userData[0] = reinterpret_cast<uintptr_t>(screen);
    // Added to the game screen's GUI root over the game, and state.scoreScreen records that the
    // panel is up.
    cardStackAdd(&s->screen->guiRoot, &root->c);
    s->state.scoreScreen = 1;

    Bar *column = barNewLV(__func__, VORN_SRC, __LINE__);
    column->c.preferredSize.pointer = screen;
    // The width comes from scoreColumnSize, so the column widens as the counter climbs.
    column->c.preferredSize.getter = scoreColumnSize;
    column->background = solidBackground(paletteColor(PALETTE_PANEL));
    barAdd(root, &column->c, 0);

    Bar *header = barNewLH(__func__, VORN_SRC, __LINE__);
    header->insets = Insets{0, 5, 0, 5};
    header->spacing = 16;
    header->background = Background{0, 0, headerBG};
    barAdd(header, &textLabel(cgvGameModeName(s->state.gameMode), &fonts.ubuntu16)->c, 0);
    // Icon, title and detail all follow cause, and any cause other than 1 or 2 shows as Game Over.
    const Sprite *outcomeIcon = cause == 2 ? &spr.icons.scenario2[0] : cause == 1 ? &spr.icons.victoryConditions[0]
                                                                                  : &spr.icons.reputation2[1];
    Label *outcome = textLabel(cause == 2 ? "Completed" : cause == 1 ? "Victory" : "Game Over", &fonts.ubuntu16);
    for (LabelIcon &icon : outcome->icons) {
        icon.sprite = vsValue<const Sprite *>(outcomeIcon);
        icon.gap = 3;
    }
    barAdd(header, &outcome->c, 0);
    const char *detail = cause == 3 ? "Too much stigma" : cause == 4 ? "Out of time" : cause == 2 ? "Tutorial" : "";
    // For a tutorial, gameEndCause holds the scenario number, and its description becomes the
    // detail when cgvScenarioInfo returns one.
    if (cause == 2) {
        // The tutorial the game ended with counts as completed from now on.
        if (const CGVScenarioInfo *info = cgvScenarioInfo(s->state.gameEndCause)) detail = info->description;
        cgvScenarioSetCompleted(s->state.gameEndCause);
    }
    if (cause == 1) {
        // For a victory, gameEndCause holds the achievement number, and its title becomes the
        // detail.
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
    // The label reads the cycle through a pointer, so it follows the clock while the panel is
    // open.
    cycle->value = srcInt(reinterpret_cast<int32_t *>(&s->clock.cycle));
    cycle->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.calendar[0]);
    cycle->label.icons[0].gap = 3;
    cycle->label.alignX = 0.0f;
    barAdd(first, &cycle->label.c, 0);
    // Indexed by cause. Entry 0 is never shown, because cause 0 was refused above.
    static const char *const messages[5] = {"", "You have achieved your victory condition.",
                                            "You have completed this scenario.",
                                            "You were voted out of office for gross misconduct.",
                                            "Your time in office has run out."};
    Label *message = textLabel(messages[cause]);
    message->alignX = 1.0f;
    barAdd(first, &message->c, 1.0);
    barAdd(body, &first->c, 0);

    // Achievements are awarded only on a victory, and each test below looks at the finished game's
    // totals.
    if (cause == 1) {
        bool challenge = s->state.gameMode == CGV_MODE_CHALLENGE;
        const ContractStats &st = s->contracts.stats;
        const CGVSceneState &t = s->state;
        int32_t end = s->state.gameEndCause;
        const CGVPort *imports = dock(s, true);
        uint64_t imported = 0;
        // ORs together the imported amount of every good, so imported is 0 exactly when nothing
        // was imported or there is no import dock.
        for (uint32_t i = 0; i < 16 && imports; i++) imported |= imports->exported[i];
        // No wood means no trees were cut and no logs or lumber came in through the import dock.
        bool noWood = t.treesCut == 0 && (!imports || (imports->exported[GOOD_LOGS] == 0 && imports->exported[GOOD_LUMBER] == 0));
        // Fast means the game ended within cycle 11 or at the very first step of cycle 12.
        bool fast = s->clock.cycle <= 11 || (s->clock.cycle == 12 && s->clock.stepInCycle == 0);
        // Victory causes 1 to 12 are achievements themselves and are awarded as such.
        if (end >= 1 && end <= 12) ssAchievement(body, end, challenge);
        if (s->contracts.vicActivationCycle == 0) ssAchievement(body, CGV_ACHIEVEMENT_PREDETERMINED_VICTORY, challenge);
        if (imported == 0) ssAchievement(body, CGV_ACHIEVEMENT_NO_IMPORTS, challenge);
        if (fast) ssAchievement(body, CGV_ACHIEVEMENT_FAST_VICTORY, challenge);
        if (!t.electricTractionUsed) ssAchievement(body, CGV_ACHIEVEMENT_COMBUSTION_ONLY, challenge);
        if (t.extractionTotal == 0) ssAchievement(body, CGV_ACHIEVEMENT_NO_PETROLEUM, challenge);
        if (t.extractionTotal == 0 && !t.electricTractionUsed) ssAchievement(body, CGV_ACHIEVEMENT_BIOFUEL, challenge);
        if (!t.combustionTractionUsed) ssAchievement(body, CGV_ACHIEVEMENT_ELECTRIC_ONLY, challenge);
        if (t.landscapingTotal == 0) ssAchievement(body, CGV_ACHIEVEMENT_NO_LANDSCAPING, challenge);
        if (noWood) ssAchievement(body, CGV_ACHIEVEMENT_NO_WOOD, challenge);
        if (t.stigmaTotal == 0) ssAchievement(body, CGV_ACHIEVEMENT_NO_STIGMA, challenge);
        if (t.stigmaTotal > 7 && t.stigmaLimit <= 5) ssAchievement(body, CGV_ACHIEVEMENT_CONTROVERSIAL, challenge);
        if (st.rerolls == 0 && s->cardShop.rerollCount == 0) ssAchievement(body, CGV_ACHIEVEMENT_NO_REROLLS, challenge);
        // Saved once, after all of this game's awards.
        cgvAchievementsSave();
    }
    // Then one silver badge for each achievement bit set on the game. These badges are only shown
    // here, not awarded.
    for (int32_t a = 1; a <= CGV_ACHIEVEMENT_COUNT; a++)
        if (bitSetGet(&s->gameAchievements, uint32_t(a)))
            barAdd(body, &achievementBadgeNewL(__func__, VORN_SRC, __LINE__, a, ACHIEVEMENT_BADGE_SILVER)->c, 0);
    barAdd(body, &separatorNewLH(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_FACE))->c, 0);
    goodsTable(s, body);
    barAdd(body, &separatorNewLH(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_FACE))->c, 0);
    statistics(s, body);

    Bar *middle = barNewLH(__func__, VORN_SRC, __LINE__);
    middle->fill = 1;
    barAdd(middle, &separatorNewL(__func__, VORN_SRC, __LINE__, 1, paletteColor(PALETTE_FACE))->c, 0);
    // The body scrolls vertically and takes the column's spare height, while the header and the
    // buttons keep their size.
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
    // A cue played as soon as the panel opens, before the cause's own sound, which
    // scoreScreenUpdate plays once the counter reaches zero.
    soundPlay(cause <= 2 ? &sounds.ev_victory : &sounds.ev_gameover);
}
