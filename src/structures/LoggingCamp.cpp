// The logging camp (see LoggingCamp.h).
#include "src/structures/LoggingCamp.h"

#include <cstdio>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIDMap.h"
#include "src/CGVIO.h"
#include "src/CGVNetMessage.h"
#include "src/CGVRandom.h"
#include "src/Map.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/Views.h"
#include "src/format/Mtllib.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/IndustryDraw.h"
#include "src/structures/Production.h"

static const char VORN_SRC[] = "src/structures/LoggingCamp";

extern const KivDeclaration KIV_FUNC_loggingCampRead, KIV_STRUCT_NetLCTreeSz, KIV_STRUCT_NetLoggingCampDismantle;

namespace {

constexpr uint16_t WAIT = 600;
const char *const SUFFIXES[5] = {"Logging Camp", "Woods", "Forestry", "Tree Felling", "Logging"};

const char *moveWarning(CGVIndustry *) {
    return "It is usually better to dismantle the logging camp from its own window.";
}

void lcWrite(CGVStructure *s, OutputStream *out) {
    auto *c = reinterpret_cast<CGVLoggingCamp *>(s);
    cgvIOWriteU(out, 1);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU(out, uint32_t(c->work) | uint32_t(c->cooldown) << 16);
    cgvIOWriteU(out, uint32_t(c->minimumTreeSize));
}

uint32_t lcState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    const auto *c = reinterpret_cast<const CGVLoggingCamp *>(s);
    if (max < 3) return 0;
    words[0] = c->work;
    words[1] = c->cooldown;
    words[2] = uint32_t(c->minimumTreeSize);
    return 3;
}

void loggingCampInit(CGVLoggingCamp *c, int32_t x, int32_t y, CGVIndustry *industry) {
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a logging camp");
    cgvStructureRequireOnMap(x, y, 3, 3);
    CGVScene *sc = cgvScene;
    CGVMap *map = &sc->map;
    uint8_t ground = cgvTileHighestCorner(x, y);
    cgvStructureInit(&c->s, x, y, 3, 3, ground, &KIV_FUNC_loggingCampRead, lcWrite);
    c->s.flags = CGV_TRAITS_INDUSTRY;
    c->s.state = lcState;
    c->s.select = lcSelect;
    cgvStructureSetIndustry(&c->s, industry, true);
    industry->card = cgvStructureKindCard("loggingCampCard");
    cgvStructureNameGenN(&c->s, cgvProductionNames, 5, SUFFIXES);
    industry->capacity[GOOD_LOGS] += 1000000;
    industry->capacity[GOOD_FOOD] += 16000;
    industry->capacity[GOOD_FUEL] += 50000;
    industry->inputMask |= RES_FOOD | RES_FUEL;
    industry->outputMask |= RES_LOGS;
    industry->moveWarning = moveWarning;
    c->cooldown = WAIT;
    c->minimumTreeSize = 100;
    c->work = 0;
    cgvMapSetArea(map, x, y, 3, 3, 0x15C00000u, &c->s);
    cgvStructureStepAdd(&c->s, lcStep, CGV_STEP_STRUCTURES);
    instanceListAdd(&sc->renderList, &c->s.d, lcRender, CGV_RENDER_LOGGING_CAMPS, INSTANCE_LIST_AUTO_SEQUENCE);
}

bool isCamp(const CGVStructure *s) { return s && s->reader == &KIV_FUNC_loggingCampRead; }

}  // namespace

void lcStep(void *instance) {
    auto *c = static_cast<CGVLoggingCamp *>(instance);
    CGVIndustry *in = c->s.industry;
    if (!in) return;
    if (c->cooldown > 0) {
        c->cooldown--;
        return;
    }
    if (c->work < 600) {
        bool boosted = false;
        if (in->boostCounter > 0) {
            in->boostCounter--;
            boosted = true;
        } else if (in->stock[GOOD_FOOD] >= 1) {
            in->stock[GOOD_FOOD] -= 1;
            in->boostCounter = 4;
            boosted = true;
        }
        int32_t fuel = in->stock[GOOD_FUEL] > 0 ? in->stock[GOOD_FUEL] : 0;
        int32_t f = boosted ? (fuel < 4 ? fuel : 4) : (fuel < 1 ? fuel : 1);
        in->stock[GOOD_FUEL] -= f;
        c->work = uint16_t(c->work + (boosted ? 10 + 10 * f : 1 + 5 * f));
    }
    if (c->work < 600) return;
    CGVMap *map = &cgvScene->map;
    int32_t r = 25 - (in->stock[GOOD_FOOD] == 0 ? 5 : 0) - (in->stock[GOOD_FUEL] == 0 ? 10 : 0);
    int32_t y0 = c->s.y - r < 0 ? 0 : c->s.y - r, x0 = c->s.x - r < 0 ? 0 : c->s.x - r;
    int32_t y1 = c->s.y + c->s.height + r, x1 = c->s.x + c->s.width + r;
    if (y1 > map->height) y1 = map->height;
    if (x1 > map->width) x1 = map->width;
    uint32_t best = 0;
    int32_t bx = -1, by = -1;
    for (int32_t ty = y0; ty < y1; ty++)
        for (int32_t tx = x0; tx < x1; tx++) {
            uint32_t word = map->tiles[ty][tx];
            if (((word >> 16) & 0xFF) != 0x80) continue;
            uint32_t size = word & 0xFF;
            if (size > best) {
                best = size;
                bx = tx;
                by = ty;
            }
        }
    if (best == 0 || int32_t(best) < c->minimumTreeSize) {
        c->cooldown = WAIT;
        return;
    }
    int32_t yield = int32_t(best) * 96;
    if (int64_t(in->stock[GOOD_LOGS]) + yield > in->capacity[GOOD_LOGS]) return;
    in->stock[GOOD_LOGS] += yield;
    cgvScene->state.treesCut++;
    cgvMapSetTile(map, bx, by, 0);
    c->work = uint16_t(c->work - 600);
    // The chop where the tree stood; looks only.
    uint32_t k = c->nextSound & 1;
    if (Sound *chop = cgvIndustrySound(&c->s, &c->chop[k], &sounds.woodCut))
        cgvViewSoundPlay(cgvIndustrySoundView(&c->s), chop, cgvIndustrySoundAt(float(bx) + 0.5f, float(by) + 0.5f),
                         0.3f, float(0.95 + 0.1 * cgvLooksRandom()));
    c->nextSound = 1 - k;
}

void lcRender(void *instance) {
    auto *c = static_cast<CGVLoggingCamp *>(instance);
    Model *model = &models.structures.loggingCamp;
    if (!model->ovo || !cgvIndustryVisible(&c->s, 0.66)) return;
    uint32_t piles = c->s.industry ? cgvPileCount(c->s.industry->stock[GOOD_LOGS], 250000, 4) : 0;
    cgvIndustryDrawBegin(&c->s, 1.5, 1.5);
    MtlState state{};
    for (uint32_t i = 0; i < 2 + piles; i++) cgvModelDrawPart(model, i, &state);
    mtlReset(&state);
    cgvIndustryDrawEnd();
}

CGVLoggingCamp *loggingCampNewL(const char *func, const char *file, int32_t line, int32_t x, int32_t y,
                                CGVIndustry *industry) {
    return disposableNewL<CGVLoggingCamp>(func, file, line, [&](CGVLoggingCamp *c) {
        loggingCampInit(c, x, y, industry);
    });
}

CGVStructure *loggingCampRead(InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    uint32_t state = cgvIOReadU(stream);
    int32_t minimum = version >= 1 ? cgvIOReadI(stream) : 100;
    CGVLoggingCamp *c = loggingCampNewL(__func__, VORN_SRC, __LINE__, x, y, industry);
    c->work = uint16_t(state);
    c->cooldown = uint16_t(state >> 16);
    c->minimumTreeSize = minimum;
    return &c->s;
}

int32_t lcTreeSizeStep(int32_t size, int32_t step) {
    int64_t v = int64_t(size) + step;
    return int32_t(v < 32 ? 32 : v > 250 ? 250 : v);
}

namespace {

// The tree-size slider: it shows the size the player chose until the action carrying it has
// run on every peer, then the camp's own.
struct TreeSizeSlider {
    Scroller scroller;
    CGVLoggingCamp *camp;
    int32_t pendingValue;
    uint64_t pendingUntil;  // a lockstep frame
};

int32_t treeSizeShown(VsInt *source) {
    auto *t = static_cast<TreeSizeSlider *>(source->pointer);
    if (cgvScene->net.frame < t->pendingUntil) return t->pendingValue;
    return t->camp->minimumTreeSize;
}

void treeSizeSet(Scroller *scroller, int32_t value) {
    auto *t = reinterpret_cast<TreeSizeSlider *>(scroller);
    value = lcTreeSizeStep(value, 0);
    // A drag sets the position every frame; only a new value is sent.
    if (value == treeSizeShown(&scroller->position.source)) return;
    t->pendingValue = value;
    t->pendingUntil = cgvScene->net.frame + cgvScene->net.latency + 2;
    NetLCTreeSz record{t->camp->s.id, uint8_t(value)};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetLCTreeSz, &record);
}

TreeSizeSlider *treeSizeSliderNewL(CGVLoggingCamp *c) {
    return componentNewL<TreeSizeSlider>(__func__, VORN_SRC, __LINE__, [=](TreeSizeSlider *t) {
        scrollerInit(&t->scroller, 0);
        t->scroller.c.d.name = "TreeSizeSlider";
        t->scroller.minimum = vsValue<int32_t>(32);
        t->scroller.maximum = vsValue<int32_t>(250);
        t->scroller.visible = vsValue<int32_t>(16);
        t->scroller.position.source.getter = treeSizeShown;
        t->scroller.position.source.pointer = t;
        t->scroller.position.set = treeSizeSet;
        t->camp = c;
    });
}

void insertAt(Bar *bar, uint32_t index, Component *c) {
    TRY
        barInsert(bar, index < barCount(bar) ? index : barCount(bar), c, 0.0);
    CATCH(EX_ANY)
        dispose(&c->d);
        RETHROW();
    END_TRY
}

// The hand of cards, through the wiring; without it the hand counts as full.
bool handFull() {
    return !cgvStructureCardServices.handFull || !cgvStructureCardServices.handAppend ||
           cgvStructureCardServices.handFull();
}

void dismantleClick(Button *button) {
    auto *c = reinterpret_cast<CGVLoggingCamp *>(button->actionData[0]);
    NetLoggingCampDismantle record{c->s.id};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetLoggingCampDismantle, &record);
}

bool dismantleEnabled(VsBool *) { return lcCanDismantle(); }

const char *dismantleTooltip(VsStr *) {
    return handFull() ? "Destroy the Logging Camp and create its card.\n(You have no free card slots.)"
                          : "Destroy the Logging Camp and create its card.\nThis will annihilate all resources in the "
                            "Logging Camp and all attached storage units.";
}

}  // namespace

void lcSelect(CGVStructure *s) {
    auto *c = reinterpret_cast<CGVLoggingCamp *>(s);
    CGVIndustry *in = s->industry;
    if (!in || !isCamp(s)) return;
    if (cgvIndustryWindowRaise(in)) return;
    guiState.palette = &paletteOrange;
    // The industry window, with the camp's own rows after its view.
    Window *w = cgvIndustryWindowOpen(in);
    if (!w) return;
    Bar *content = &w->column;
    IntLabel *size = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "Preserve trees under size: ", "");
    insertAt(content, 2, &size->label.c);
    size->value = srcInt(&c->minimumTreeSize);
    size->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.tree[0]);
    size->label.icons[0].gap = 4;
    size->label.alignX = 0;
    size->label.insets = Insets{3, 2, 3, 2};
    size->label.background = solidBackground(paletteColor(PALETTE_PANEL));
    insertAt(content, 3, &treeSizeSliderNewL(c)->scroller.c);
    Label *help = labelNewL(__func__, VORN_SRC, __LINE__);
    insertAt(content, 4, &help->c);
    help->text = vsValue<const char *>("Deliver Food and/or Fuel to increase production speed and tree cutting range.");
    help->wrapWidth = 248;
    help->alignX = 0;
    help->insets = Insets{3, 2, 3, 2};
    help->background = solidBackground(paletteColor(PALETTE_PANEL));
    ActionButton *dismantle = actionButtonNewL(__func__, VORN_SRC, __LINE__, dismantleClick);
    dismantle->button.label.text = vsValue<const char *>("Dismantle");
    dismantle->button.label.c.d.name = "DismantleButton";
    dismantle->button.actionData[0] = reinterpret_cast<uintptr_t>(c);
    dismantle->enabled.getter = dismantleEnabled;
    dismantle->button.label.c.tooltip.getter = dismantleTooltip;
    insertAt(content, UINT32_MAX, &dismantle->button.label.c);
}

bool lcCanDismantle() { return !handFull() && !(cgvScene->state.ruleFlags & 0x800u); }

void netLoggingCampDismantle(CGVScene *scene, NetLoggingCampDismantle *record) {
    auto *s = static_cast<CGVStructure *>(cgvStructureByID(record->loggingCamp));
    if (!isCamp(s) || !s->industry || s->industry->card != cgvStructureKindCard("loggingCampCard")) {
        cgvRefuseAction(nullptr, "Logging camp dismantle for wrong structure type: %s\n", s->d.name ? s->d.name : "?");
        return;
    }
    if (!lcCanDismantle()) return;
    cgvStructureCardServices.handAppend(s->industry->card);
    dispose(&s->d);
}

void netLCTreeSz(CGVScene *scene, NetLCTreeSz *record) {
    auto *s = static_cast<CGVStructure *>(cgvStructureByID(record->loggingCampID));
    if (!isCamp(s) || !s->industry || s->industry->owner != s) return;
    // The slider keeps to 32..250; another size comes only from a wrong peer.
    if (record->minimumTreeSize < 32 || record->minimumTreeSize > 250) {
        cgvRefuseAction(nullptr, "Logging camp tree size out of range: %u\n", unsigned(record->minimumTreeSize));
        return;
    }
    reinterpret_cast<CGVLoggingCamp *>(s)->minimumTreeSize = record->minimumTreeSize;
}

#include "src/structures/LoggingCamp.kiv"
