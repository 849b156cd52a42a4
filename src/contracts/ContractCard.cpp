// The contract card (see ContractCard.h).
#include "src/contracts/ContractCard.h"

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "src/Scene.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"
#include "src/res/ResourceSets.h"

// Passed as the file name to the tracked allocation functions (the ...L variants) below.
static const char VORN_SRC[] = "src/contracts/ContractCard";

// Indexed by ContractStatus; a status of 5 or more yields an empty string.
const char *contractStatusText(uint32_t status) {
    static const char *const TEXTS[5] = {"In progress", "Completed", "This contract will remain until the game ends",
                                         "This contract will take effect after a delay",
                                         "Meeting the conditions of this contract will result in victory"};
    return status < 5 ? TEXTS[status] : "";
}

namespace {

// The Component that reaches update and paint is the card's own bar component, k->bar.c, which
// cardInit fills in.
ContractComponent *card(Component *c) { return reinterpret_cast<ContractComponent *>(c); }

const char *titleText(VsStr *source) { return static_cast<ContractInstance *>(source->pointer)->type->name; }

const char *descriptionText(VsStr *source) {
    auto *c = static_cast<ContractInstance *>(source->pointer);
    return c->describe ? c->describe(c) : "";
}

const char *statusText(VsStr *source) { return contractStatusText(static_cast<ContractInstance *>(source->pointer)->status); }

const Sprite *statusIcon(VsSprite *source) {
    uint32_t status = static_cast<ContractInstance *>(source->pointer)->status;
    // The icon table is indexed up to 7; any higher status falls back to icon 0.
    return &spr.icons.status[status < 8 ? status : 0];
}

int32_t rewardValue(VsInt *source) { return static_cast<ContractInstance *>(source->pointer)->reputation; }
int32_t penaltyValue(VsInt *source) { return static_cast<ContractInstance *>(source->pointer)->stigma; }

// barUpdate runs first so the card's children get their input. When the button is released, click
// fires only if the pointer is still inside the card, so releasing outside cancels a press. When
// there is no mouse activity, the hover is cleared.
void update(Component *c, int32_t x, int32_t y) {
    ContractComponent *k = card(c);
    barUpdate(c, x, y);
    GuiMouseState state = guiMouseButton(c, 0);
    bool inside = x >= 0 && y >= 0 && x < c->w && y < c->h;
    if (state == GUI_MOUSE_NONE) {
        k->hovered = 0;
        return;
    }
    k->hovered = inside ? 1 : 0;
    if (state == GUI_MOUSE_PRESSED) k->pressed = 1;
    if (state == GUI_MOUSE_RELEASED) {
        k->pressed = 0;
        if (inside && k->click) k->click(k, x, y);
    }
}

// Each RGB channel is multiplied and clamped at 255, while alpha is kept. For example, 0xFF99BB99
// × 1.25 becomes 0xFFBFE9BF (153 → 191, 187 → 233 after truncation).
uint32_t scaled(uint32_t colour, float f) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        float v = float((colour >> shift) & 0xFF) * f;
        out |= uint32_t(v > 255.0f ? 255.0f : v) << shift;
    }
    return out;
}

// Reads the colour as ARGB with red in bits 16–23; the alpha argument replaces the colour's own
// top byte.
void colour(uint32_t c, uint32_t alpha = 255) {
    guiGL.color4ub(GLubyte(c >> 16), GLubyte(c >> 8), GLubyte(c), GLubyte(alpha));
}

// Special and any unknown category use the grey palette's face colour.
uint32_t categoryColour(uint32_t category) {
    switch (category) {
        case CONTRACT_CATEGORY_NORMAL: return 0xFF99BB99;
        case CONTRACT_CATEGORY_IMPORT: return 0xFFBB9999;
        case CONTRACT_CATEGORY_VICTORY: return 0xFFFFCC33;
        default: return paletteGrey.colors[PALETTE_FACE];
    }
}

// A band behind a label that fades in from both ends to the category colour at the middle.
void band(const Component *label, uint32_t c) {
    // A strip of three vertex pairs: alpha 0 at both ends and full at w/2 (integer half), so the
    // colour fades in towards the middle.
    int32_t x = label->x, y = label->y, w = label->w, h = label->h;
    guiGL.disable(GL_TEXTURE_2D);
    gglBegin(GL_TRIANGLE_STRIP);
    colour(c, 0), guiGL.vertex2f(float(x), float(y)), guiGL.vertex2f(float(x), float(y + h));
    colour(c), guiGL.vertex2f(float(x + w / 2), float(y)), guiGL.vertex2f(float(x + w / 2), float(y + h));
    colour(c, 0), guiGL.vertex2f(float(x + w), float(y)), guiGL.vertex2f(float(x + w), float(y + h));
    gglEnd();
}

void icons(const ContractComponent *k, int32_t w, int32_t h) {
    const Contract *t = k->contract->type;
    struct Corner {
        int32_t x, y;
    } corners[4] = {{8, 8}, {w - 24, 8}, {8, h - 24}, {w - 24, h - 24}};
    // Without a lower title only the two top corners get icons. The subject icon is painted after
    // the kind icon so that it lies on top.
    int n = k->hasLowerTitle ? 4 : 2;
    for (int i = 0; i < n; i++) {
        if (t->kindIcon) paintIcon(t->kindIcon, 0xFFFFFFFF, corners[i].x, corners[i].y);
        if (t->subjectIcon) paintIcon(t->subjectIcon, 0xFFFFFFFF, corners[i].x, corners[i].y);
    }
}

void paint(Component *c) {
    ContractComponent *k = card(c);
    int32_t w = c->w, h = c->h;
    uint32_t base = contractCardColour(k);
    guiGL.disable(GL_TEXTURE_2D);
    // The fan runs from the centre at the base colour (darkened to 0.875 while pressed) out to
    // corners brightened by 1.25, so the rim is lighter. Repeating (0,0) closes the fan.
    gglBegin(GL_TRIANGLE_FAN);
    colour(k->pressed ? scaled(base, 0.875f) : base);
    guiGL.vertex2f(float(w) / 2, float(h) / 2);
    colour(scaled(base, 1.25f));
    guiGL.vertex2f(0, 0), guiGL.vertex2f(float(w), 0), guiGL.vertex2f(float(w), float(h)), guiGL.vertex2f(0, float(h)),
        guiGL.vertex2f(0, 0);
    gglEnd();
    uint32_t cat = categoryColour(k->contract->type->category);
    band(&k->title.c, cat);
    if (k->hasLowerTitle) band(&k->lowerTitle.c, cat);
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.texBind(&tex.contractFrame);
    // The frame texture is drawn in black, at alpha 128 normally and lighter at alpha 64 while
    // hovered. The children are painted last, on top.
    guiGL.color4ub(0, 0, 0, k->hovered ? 64 : 128);
    paintSymmetricBorder(w, h, 8, 8, 0.0625f, 0.0625f, 0.9375f, 0.9375f);
    icons(k, w, h);
    barPaint(c);
}

// A nonzero bufferSize picks the buffered variant and the suffix is then unused; otherwise the
// suffix variant is made.
ProgressLabel *newProgress(uint32_t bufferSize, const char *suffix) {
    return bufferSize ? progressLabelNewL0(__func__, VORN_SRC, __LINE__, bufferSize)
                      : progressLabelNewL(__func__, VORN_SRC, __LINE__, suffix);
}

}  // namespace

// Translating by (w, h) and then turning 180° keeps the label inside its own box but upside down,
// mirroring the title at the card's bottom.
void ccLowerLabelPaint(Component *c) {
    guiGL.pushMatrix();
    guiGL.translatef(float(c->w), float(c->h), 0.0f);
    glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
    labelPaint(c);
    guiGL.popMatrix();
}

// Priority order: the card's own colour function, then the contract's, then the status defaults. A
// contract in progress with a stigma penalty that is concluded at the next cycle's start (cycle 9,
// endCycle 10: 9 + 1 >= 10) gets the warning case.
uint32_t contractCardColour(ContractComponent *k) {
    if (k->colour) return k->colour(k);
    ContractInstance *c = k->contract;
    if (c->colour) return c->colour(c);
    if (c->status == CONTRACT_IN_PROGRESS && cgvScene->clock.cycle + 1 >= c->endCycle && c->stigma)
        return contractStatusColour(0, 1);
    return contractStatusColour(c->status, 0);
}

// Both getters read from c, and the icon is fixed with a 4-pixel gap before the text.
ProgressLabel *contractProgressLabel(ContractInstance *c, const char *suffix, uint32_t bufferSize, const Sprite *icon,
                                     int32_t (*value)(VsInt *), int32_t (*maximum)(VsInt *)) {
    ProgressLabel *l = newProgress(bufferSize, suffix);
    l->base.value.pointer = c;
    l->base.value.getter = value;
    l->maximum.pointer = c;
    l->maximum.getter = maximum;
    l->base.label.icons[0].sprite = vsValue<const Sprite *>(icon);
    l->base.label.icons[0].gap = 4;
    return l;
}

// A vertical bar of title, row of badges, description and bottom part. The description has weight
// 1.0, so it takes any spare height.
static void cardInit(ContractComponent *k, ContractInstance *c, uint8_t active) {
    barInit(&k->bar, 1);
    k->bar.c.d.name = "ContractComponent";
    k->bar.insets = Insets{8, 8, 8, 8};
    k->bar.c.preferredSize = vsValue<Dimension>(Dimension{208, 107});
    k->bar.c.update = update;
    k->bar.c.paint = paint;
    k->contract = c;

    labelInit(&k->title);
    k->title.text.pointer = c;
    k->title.text.getter = titleText;
    barAdd(&k->bar, &k->title.c, 0);

    barInit(&k->row, 0);
    k->row.spacing = 8;
    barAdd(&k->bar, &k->row.c, 0);
    // Offers in progress show no status label; active cards and offers of any other status do.
    if (active || c->status != 0) {
        Label *status = labelNewL(__func__, VORN_SRC, __LINE__);
        status->icons[0].sprite.pointer = c;
        status->icons[0].sprite.getter = statusIcon;
        status->text.pointer = c;
        status->text.getter = statusText;
        status->c.d.name = "ContractStatus";
        barAdd(&k->row, &status->c, 0);
    }
    if (c->flags & CONTRACT_REPEATABLE) {
        Label *repeat = labelNewL(__func__, VORN_SRC, __LINE__);
        repeat->icons[0].sprite = vsValue<const Sprite *>(&spr.icons.repeat[0]);
        repeat->c.tooltip = vsValue<const char *>(c->reputation ? "Meet the conditions of this contract multiple times to get more reputation"
                                                                : "This contract can take effect multiple times");
        repeat->c.d.name = "ContractRepeat";
        barAdd(&k->row, &repeat->c, 0);
    }
    if (c->reputation) {
        IntLabel *reward = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "+", "");
        reward->value.pointer = c;
        reward->value.getter = rewardValue;
        reward->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.reputation[0]);
        reward->label.c.tooltip = vsValue<const char *>("Reputation Points awarded for meeting the conditions of this contract");
        reward->label.c.d.name = "ContractReward";
        barAdd(&k->row, &reward->label.c, 0);
    }
    if (c->stigma) {
        IntLabel *penalty = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "+", "");
        penalty->value.pointer = c;
        penalty->value.getter = penaltyValue;
        penalty->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.reputation[1]);
        penalty->label.c.tooltip = vsValue<const char *>(active ? "Stigma penalty for failing to meet the conditions of this contract"
                                                                : "Stigma penalty for accepting this contract and then failing to meet its conditions");
        penalty->label.c.d.name = "ContractPenalty";
        barAdd(&k->row, &penalty->label.c, 0);
    }

    labelInit(&k->description);
    k->description.wrapWidth = 192;
    k->description.alignX = 0;
    k->description.text.pointer = c;
    k->description.text.getter = descriptionText;
    barAdd(&k->bar, &k->description.c, 1.0);

    // A kind's view fills the bottom part of the card; without a view, an upside-down copy of the
    // title is used instead.
    void (*view)(ContractInstance *, ContractComponent *) = active ? c->activeView : c->offerView;
    if (view) {
        view(c, k);
    } else {
        labelInit(&k->lowerTitle);
        k->lowerTitle.text.pointer = c;
        k->lowerTitle.text.getter = titleText;
        k->lowerTitle.c.paint = ccLowerLabelPaint;
        barAdd(&k->bar, &k->lowerTitle.c, 0);
        k->hasLowerTitle = 1;
    }
    k->click = nullptr;
    k->colour = nullptr;
    k->hovered = k->pressed = 0;
    // The card is disposed together with its contract, so its getters never read a disposed
    // contract.
    bindDisposal(&c->d, &k->bar.c.d);
}

// The grey palette is current while the card and its children are built. The previous palette is
// restored on both the normal and the exception path.
ContractComponent *contractComponentNewL(const char *func, const char *file, int32_t line, ContractInstance *c,
                                         uint8_t active) {
    const Palette *saved = guiState.palette;
    guiState.palette = &paletteGrey;
    ContractComponent *k = nullptr;
    TRY
        k = componentNewL<ContractComponent>(func, file, line, [&](ContractComponent *k) { cardInit(k, c, active); });
    CATCH(EX_ANY)
        guiState.palette = saved;
        RETHROW();
    END_TRY
    guiState.palette = saved;
    return k;
}
