// The contract card (see ContractCardView.h).
#include "src/contracts/ContractCardView.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "src/Scene.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"
#include "src/gui/Sprite.h"
#include "src/res/ResourceSets.h"

// Identifies this file to the allocation calls below, which pass it with the function name and
// line so that each component built here can be traced back to where it was made.
static const char VORN_SRC[] = "src/contracts/ContractCardView";

// Statuses 0 to 4 index the table. Any larger value yields the empty string, so a caller never
// reads past the five entries.
const char *contractStatusText(uint32_t status) {
    static const char *const TEXTS[5] = {"In progress", "Completed", "This contract will remain until the game ends",
                                         "This contract will take effect after a delay",
                                         "Meeting the conditions of this contract will result in victory"};
    return status < 5 ? TEXTS[status] : "";
}

namespace {

// Only valid because the card's bar is its first member, so the card's component and the card
// share an address.
ContractComponent *card(Component *c) { return reinterpret_cast<ContractComponent *>(c); }

const char *titleText(VsStr *source) { return static_cast<ContractInstance *>(source->pointer)->type->name; }

// Falls back to the empty string when the contract has no describe callback or that callback
// returns null, so the measuring and fitting code always gets a string.
const char *fullDescription(const ContractComponent *k) {
    ContractInstance *c = k->contract;
    const char *text = c->describe ? c->describe(c) : nullptr;
    return text ? text : "";
}

// The description as it fits the room the card's layout left it.
const char *descriptionText(VsStr *source) {
    // The source's pointer is the card itself, not the contract, because fitting needs the
    // description label, its height and the card's buffer.
    auto *k = static_cast<ContractComponent *>(source->pointer);
    // The height is the one the last layout gave the label. Before the first layout it is 0, and
    // contractFitText then returns the whole text in the GUI font.
    return contractFitText(&k->description, fullDescription(k), k->description.c.h, k->fitted, sizeof k->fitted,
                           &k->shortened);
}

// The description asks for no height: it takes what the title, the row and the view leave.
Dimension descriptionSize(VsDimension *source) {
    // With a height of 0 and a weight of 1.0 in the bar, the label's height comes from what the
    // title, row and view leave. Its width is the text's width, at most the 192 wrap width.
    auto *k = static_cast<ContractComponent *>(source->pointer);
    return Dimension{std::min<int32_t>(bmfWidth(k->description.font, fullDescription(k), k->description.wrapWidth),
                                       k->description.wrapWidth),
                     0};
}

const char *descriptionTip(VsStr *source) {
    auto *k = static_cast<ContractComponent *>(source->pointer);
    // The tooltip shows the whole description only while the label shows a shortened copy. Null
    // means no tooltip.
    return k->shortened ? fullDescription(k) : nullptr;
}

// The status label's size: its text in the GUI font while it fits the row beside the other
// labels, else wrapped there in the small font.
Dimension statusSize(VsDimension *source) {
    auto *l = static_cast<Label *>(source->pointer);
    auto *k = reinterpret_cast<ContractComponent *>(l->c.userData[0]);
    // Room starts as the card width less both insets, the status icon and its gap. With gap 2 that
    // is 208 - 16 - 16 - 2 = 174.
    int32_t room = CONTRACT_CARD_WIDTH - 2 * CONTRACT_CARD_INSET - CONTRACT_CARD_ICON - l->icons[0].gap;
    for (uint32_t i = 0; i < barCount(&k->row); i++) {
        Component *other = barGet(&k->row, i);
        // Each other row member takes its width plus the row spacing, so a 30-unit reward label
        // leaves 174 - 38 = 136.
        if (other != &l->c) room -= vsGet(other->preferredSize).w + k->row.spacing;
    }
    // Keeps a floor of 32 units so a crowded row still gives the status some width to wrap into.
    if (room < 32) room = 32;
    const char *text = vsGet(l->text);
    // The font and wrap are reset on every call, so a status that becomes short enough returns to
    // the GUI font.
    l->font = guiState.font;
    l->wrapWidth = 0;
    if (text && guiState.smallFont && bmfWidth(l->font, text, 0) > room) {
        l->font = guiState.smallFont;
        l->wrapWidth = room;
    }
    return labelPreferredSize(source);
}

const char *statusText(VsStr *source) { return contractStatusText(static_cast<ContractInstance *>(source->pointer)->status); }

const Sprite *statusIcon(VsSprite *source) {
    uint32_t status = static_cast<ContractInstance *>(source->pointer)->status;
    // Status values of 8 or more use the first status icon rather than indexing past the table.
    return contractCardIcon(&spr.icons.status[status < 8 ? status : 0]);
}

int32_t rewardValue(VsInt *source) { return static_cast<ContractInstance *>(source->pointer)->reputation; }
int32_t penaltyValue(VsInt *source) { return static_cast<ContractInstance *>(source->pointer)->stigma; }

void update(Component *c, int32_t x, int32_t y) {
    ContractComponent *k = card(c);
    // The bar updates its children first, so the row's and the view's labels still get the mouse
    // before the card judges a click.
    barUpdate(c, x, y);
    GuiMouseState state = guiMouseButton(c, 0);
    bool inside = x >= 0 && y >= 0 && x < c->w && y < c->h;
    // Without mouse activity only hover is cleared, and pressed keeps its value until a release
    // arrives.
    if (state == GUI_MOUSE_NONE) {
        k->hovered = 0;
        return;
    }
    k->hovered = inside ? 1 : 0;
    if (state == GUI_MOUSE_PRESSED) k->pressed = 1;
    if (state == GUI_MOUSE_RELEASED) {
        k->pressed = 0;
        // A click fires only on release inside the card and only if the window installed a
        // handler.
        if (inside && k->click) k->click(k, x, y);
    }
}

// Multiplies each of the three colour channels by f, clamps at 255 and keeps alpha. For example,
// 0x99 (153) times 1.25 gives 191.25, stored as 191.
uint32_t scaled(uint32_t colour, float f) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        float v = float((colour >> shift) & 0xFF) * f;
        out |= uint32_t(v > 255.0f ? 255.0f : v) << shift;
    }
    return out;
}

// The colour at the alpha, premultiplied as the interface blends.
void colour(uint32_t c, uint32_t alpha = 255) {
    // Each channel is multiplied by alpha/255. For example, a channel of 204 at alpha 128 becomes
    // 102.
    guiGL.color4ub(GLubyte((c >> 16 & 0xFF) * alpha / 255), GLubyte((c >> 8 & 0xFF) * alpha / 255),
                   GLubyte((c & 0xFF) * alpha / 255), GLubyte(alpha));
}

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
    // Uses the label's rectangle in the card's coordinates, so the band follows wherever layout
    // put the title or lower title.
    int32_t x = label->x, y = label->y, w = label->w, h = label->h;
    guiGL.disable(GL_TEXTURE_2D);
    gglBegin(GL_TRIANGLE_STRIP);
    // Three vertex pairs make two quads: transparent at both ends and full colour at the
    // horizontal middle.
    colour(c, 0), guiGL.vertex2f(float(x), float(y)), guiGL.vertex2f(float(x), float(y + h));
    colour(c), guiGL.vertex2f(float(x + w / 2), float(y)), guiGL.vertex2f(float(x + w / 2), float(y + h));
    colour(c, 0), guiGL.vertex2f(float(x + w), float(y)), guiGL.vertex2f(float(x + w), float(y + h));
    gglEnd();
}

// An icon centred in the 16 x 16 cell at (x, y), mirrored left to right when asked.
void cornerIcon(const Sprite *full, int32_t x, int32_t y, bool mirrored) {
    // Takes the card-sized form first, so every icon fits the 16 x 16 cell before it is centred.
    const Sprite *icon = contractCardIcon(full);
    if (!icon) return;
    Sprite s = *icon;
    int32_t w = spriteWidth(&s), h = spriteHeight(&s);
    // Mirroring flips the texture's horizontal coordinates (start moved to the far edge, step
    // negated) rather than the geometry.
    if (mirrored) {
        s.s += s.ds;
        s.ds = -s.ds;
    }
    paintIcon(&s, 0xFFFFFFFF, x + (CONTRACT_CARD_ICON - w) / 2, y + (CONTRACT_CARD_ICON - h) / 2);
}

void icons(const ContractComponent *k, int32_t w, int32_t h) {
    const Contract *t = k->contract->type;
    const int32_t in = CONTRACT_CARD_INSET, far = CONTRACT_CARD_ICON + CONTRACT_CARD_INSET;
    struct Corner {
        int32_t x, y;
        bool mirrored;
    } corners[4] = {{in, in, false}, {w - far, in, true}, {in, h - far, false}, {w - far, h - far, true}};
    // Without a lower title the kind's view fills the bottom, so only the two top corners get
    // icons.
    int n = k->hasLowerTitle ? 4 : 2;
    for (int i = 0; i < n; i++) {
        cornerIcon(t->kindIcon, corners[i].x, corners[i].y, corners[i].mirrored);
        // Each corner gets the kind icon with the subject icon drawn over it in the same cell.
        cornerIcon(t->subjectIcon, corners[i].x, corners[i].y, corners[i].mirrored);
    }
}

// Every label of the kind's view shows its fixed icons in the card's size.
void shrinkIcons(Component *c) {
    // Only components whose size comes from the standard label or bar getter, pointing at
    // themselves, are recognised. Anything else is left as is.
    if (c->preferredSize.getter == labelPreferredSize && c->preferredSize.pointer == c) {
        auto *l = reinterpret_cast<Label *>(c);
        for (LabelIcon &icon : l->icons)
            if (!icon.sprite.getter && icon.sprite.value) icon.sprite.value = contractCardIcon(icon.sprite.value);
    } else if (c->preferredSize.getter == barPreferredSize && c->preferredSize.pointer == c) {
        auto *bar = reinterpret_cast<Bar *>(c);
        // Recursion into bars reaches labels nested at any depth in the kind's view.
        for (uint32_t i = 0; i < barCount(bar); i++) shrinkIcons(barGet(bar, i));
    }
}

void paint(Component *c) {
    ContractComponent *k = card(c);
    int32_t w = c->w, h = c->h;
    // Follows the same precedence as contractCardColour: the window's rule first, then the
    // contract's, then the status.
    uint32_t base = contractCardColour(k);
    guiGL.disable(GL_TEXTURE_2D);
    gglBegin(GL_TRIANGLE_FAN);
    // The fan's centre is the base colour, or 0.875 times it while pressed, so a pressed card
    // looks darker.
    colour(k->pressed ? scaled(base, 0.875f) : base);
    guiGL.vertex2f(float(w) / 2, float(h) / 2);
    // The rim is 1.25 times the base, so the card brightens from centre to edges.
    colour(scaled(base, 1.25f));
    guiGL.vertex2f(0, 0), guiGL.vertex2f(float(w), 0), guiGL.vertex2f(float(w), float(h)), guiGL.vertex2f(0, float(h)),
        guiGL.vertex2f(0, 0);
    gglEnd();
    // Bands go under the frame and the labels, so the category colour shows behind the text.
    uint32_t cat = categoryColour(k->contract->type->category);
    band(&k->title.c, cat);
    if (k->hasLowerTitle) band(&k->lowerTitle.c, cat);
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.texBind(&tex.contractFrame);
    // The frame is tinted black, half as strong (64 instead of 128) under the mouse, which
    // lightens the card's edge on hover.
    guiGL.color4ub(0, 0, 0, k->hovered ? 64 : 128);
    contractPaintFrame(w, h, CONTRACT_CARD_INSET, 0.0f, 0.0f, 1.0f, 1.0f);
    icons(k, w, h);
    // Children are painted last, over the background, frame and icons.
    barPaint(c);
}

ProgressLabel *newProgress(uint32_t bufferSize, const char *suffix) {
    // A nonzero buffer size selects the buffer-sized constructor, and the suffix is then not
    // passed.
    return bufferSize ? progressLabelNewL0(__func__, VORN_SRC, __LINE__, bufferSize)
                      : progressLabelNewL(__func__, VORN_SRC, __LINE__, suffix);
}

}  // namespace

// Returns the sprite itself when it already fits. Otherwise it returns a pointer into static
// storage that stays valid for the program's life.
const Sprite *contractCardIcon(const Sprite *sprite) {
    // Sprites are records of the program's sprite set: one entry each, refreshed on every
    // call so that the copy follows a reloaded set.
    static struct {
        const Sprite *full;
        Sprite small;
    } cache[128];
    // Counts the used cache entries. Entries are never removed.
    static uint32_t count;
    if (!sprite) return nullptr;
    // Sprites already within 16 x 16 units are never cached.
    if (spriteWidth(sprite) <= CONTRACT_CARD_ICON && spriteHeight(sprite) <= CONTRACT_CARD_ICON) return sprite;
    uint32_t i = 0;
    while (i < count && cache[i].full != sprite) i++;
    if (i == count) {
        // Once all 128 entries are taken, new sprites are drawn at full size.
        if (count == sizeof cache / sizeof cache[0]) return sprite;
        cache[count++].full = sprite;
    }
    Sprite s = *sprite;
    uint32_t w = uint32_t(spriteWidth(sprite)), h = uint32_t(spriteHeight(sprite));
    while (w > uint32_t(CONTRACT_CARD_ICON) || h > uint32_t(CONTRACT_CARD_ICON)) w = (w + 1) / 2, h = (h + 1) / 2;
    // Width goes in the low 16 bits and height in the high 16 bits.
    s.size = w | h << 16;
    cache[i].small = s;
    return &cache[i].small;
}

const char *contractFitText(Label *l, const char *text, int32_t height, char *buffer, size_t size, uint8_t *shortened) {
    *shortened = 0;
    // Falls back to the GUI font when no small font is loaded, and the small-font steps then
    // repeat the GUI-font test.
    BMFont *small = guiState.smallFont ? guiState.smallFont : guiState.font;
    int32_t wrap = l->wrapWidth;
    l->font = guiState.font;
    // A height of 0 or less (no layout yet) keeps the whole text in the GUI font.
    if (height <= 0 || bmfHeight(l->font, text, l->lineHeight, wrap) <= height) return text;
    l->font = small;
    if (bmfHeight(small, text, l->lineHeight, wrap) <= height) return text;
    // A buffer of fewer than 4 bytes cannot hold "..." and its terminator, so the whole text is
    // returned unshortened.
    if (size < 4) return text;
    // Shortened at the last word break that leaves room for the ellipsis.
    *shortened = 1;
    size_t n = std::strlen(text);
    // Keeping n at most size - 4 leaves room for three dots and the terminator. For example, with
    // 256 bytes a 300-character text starts at 252.
    if (n > size - 4) n = size - 4;
    for (;;) {
        while (n > 0 && text[n] != ' ') n--;
        while (n > 0 && text[n - 1] == ' ') n--;
        // With no word break left, only "..." remains.
        if (n == 0) break;
        std::memcpy(buffer, text, n);
        std::memcpy(buffer + n, "...", 4);
        if (bmfHeight(small, buffer, l->lineHeight, wrap) <= height) return buffer;
        // Stepping one character past the cut makes the next pass find the previous word break.
        n--;
    }
    std::memcpy(buffer, "...", 4);
    return buffer;
}

void contractPaintFrame(int32_t w, int32_t h, int32_t border, float u0, float v0, float u1, float v1) {
    const float cut = 0.0625f;
    float us[4] = {u0, u0 + (u1 - u0) * cut, u1 - (u1 - u0) * cut, u1};
    float vs[4] = {v0, v0 + (v1 - v0) * cut, v1 - (v1 - v0) * cut, v1};
    // The border is capped at half the smaller side so the corners never overlap. A 208 x 107 card
    // with border 8 keeps 8.
    int32_t b = std::min(border, std::min(w, h) / 2);
    float xs[4] = {0.0f, float(b), float(w - b), float(w)};
    float ys[4] = {0.0f, float(b), float(h - b), float(h)};
    gglBegin(GL_QUADS);
    // Emits the nine slices as quads, row by row: the corners keep their size, and the edge and
    // middle slices stretch between them.
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) {
            guiGL.texCoord2f(us[i], vs[j]), guiGL.vertex2f(xs[i], ys[j]);
            guiGL.texCoord2f(us[i + 1], vs[j]), guiGL.vertex2f(xs[i + 1], ys[j]);
            guiGL.texCoord2f(us[i + 1], vs[j + 1]), guiGL.vertex2f(xs[i + 1], ys[j + 1]);
            guiGL.texCoord2f(us[i], vs[j + 1]), guiGL.vertex2f(xs[i], ys[j + 1]);
        }
    gglEnd();
}

void ccLowerLabelPaint(Component *c) {
    guiGL.pushMatrix();
    // Translating by (w, h) and then rotating 180 degrees maps each point (x, y) to (w - x, h -
    // y), which turns the label about its centre.
    guiGL.translatef(float(c->w), float(c->h), 0.0f);
    glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
    labelPaint(c);
    guiGL.popMatrix();
}

uint32_t contractCardColour(ContractComponent *k) {
    if (k->colour) return k->colour(k);
    ContractInstance *c = k->contract;
    if (c->colour) return c->colour(c);
    // An in-progress contract with a penalty shows warning colours from its last cycle on. For
    // example, with endCycle 10 that starts from cycle 9.
    if (c->status == CONTRACT_IN_PROGRESS && c->scene->clock.cycle + 1 >= c->endCycle && c->stigma)
        return contractStatusColour(c->scene, 0, 1);
    return contractStatusColour(c->scene, c->status, 0);
}

ProgressLabel *contractProgressLabel(ContractInstance *c, const char *suffix, uint32_t bufferSize, const Sprite *icon,
                                     int32_t (*value)(VsInt *), int32_t (*maximum)(VsInt *)) {
    ProgressLabel *l = newProgress(bufferSize, suffix);
    // The getters receive the contract through these pointers, so value and maximum are read fresh
    // on each paint.
    l->base.value.pointer = c;
    l->base.value.getter = value;
    l->maximum.pointer = c;
    l->maximum.getter = maximum;
    l->base.label.icons[0].sprite = vsValue<const Sprite *>(icon);
    l->base.label.icons[0].gap = 4;
    return l;
}

static void cardInit(ContractComponent *k, ContractInstance *c, uint8_t active) {
    barInit(&k->bar, 1);
    k->bar.c.d.name = "ContractComponent";
    // The bar's size is fixed (next step), so these insets also fix the room its children share.
    k->bar.insets = Insets{8, 8, 8, 8};
    // Always the card's size: the row and the kind's view take theirs, the description the rest.
    k->bar.c.preferredSize = vsValue<Dimension>(Dimension{CONTRACT_CARD_WIDTH, CONTRACT_CARD_HEIGHT});
    k->bar.c.update = update;
    k->bar.c.paint = paint;
    k->contract = c;

    labelInit(&k->title);
    k->title.c.d.name = "ContractTitle";
    k->title.text.pointer = c;
    k->title.text.getter = titleText;
    barAdd(&k->bar, &k->title.c, 0);

    barInit(&k->row, 0);
    k->row.spacing = 8;
    k->row.c.d.name = "ContractRow";
    barAdd(&k->bar, &k->row.c, 0);
    // Offers and options whose status is 0 get no status label. A nonzero status, such as
    // permanent or victory, is shown.
    if (active || c->status != 0) {
        Label *status = labelNewL(__func__, VORN_SRC, __LINE__);
        status->icons[0].sprite.pointer = c;
        status->icons[0].sprite.getter = statusIcon;
        status->text.pointer = c;
        status->text.getter = statusText;
        status->icons[0].gap = 2;
        status->c.d.name = "ContractStatus";
        // statusSize needs the card to measure the row's other members, and the label reaches it
        // through this slot.
        status->c.userData[0] = reinterpret_cast<uintptr_t>(k);
        status->c.preferredSize.getter = statusSize;
        // Uses a line height of 0 for the status label, the same value contractFitText passes to
        // bmfHeight when it measures wrapped text.
        status->lineHeight = 0;
        k->status = status;
        barAdd(&k->row, &status->c, 0);
    }
    if (c->flags & CONTRACT_REPEATABLE) {
        Label *repeat = labelNewL(__func__, VORN_SRC, __LINE__);
        repeat->icons[0].sprite = vsValue<const Sprite *>(contractCardIcon(&spr.icons.repeat[0]));
        // The tooltip depends on whether the contract pays reputation: with it, repeating earns
        // more.
        repeat->c.tooltip = vsValue<const char *>(c->reputation ? "Meet the conditions of this contract multiple times to get more reputation"
                                                                : "This contract can take effect multiple times");
        repeat->c.d.name = "ContractRepeat";
        barAdd(&k->row, &repeat->c, 0);
    }
    if (c->reputation) {
        IntLabel *reward = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "+", "");
        reward->value.pointer = c;
        reward->value.getter = rewardValue;
        reward->label.icons[0].sprite = vsValue<const Sprite *>(contractCardIcon(&spr.icons.reputation[0]));
        reward->label.c.tooltip = vsValue<const char *>("Reputation Points awarded for meeting the conditions of this contract");
        reward->label.c.d.name = "ContractReward";
        barAdd(&k->row, &reward->label.c, 0);
    }
    if (c->stigma) {
        IntLabel *penalty = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "+", "");
        penalty->value.pointer = c;
        penalty->value.getter = penaltyValue;
        penalty->label.icons[0].sprite = vsValue<const Sprite *>(contractCardIcon(&spr.icons.reputation[1]));
        // The penalty's meaning depends on the card: on an active contract it is the cost of
        // failing, on an offer the cost of accepting and then failing.
        penalty->label.c.tooltip = vsValue<const char *>(active ? "Stigma penalty for failing to meet the conditions of this contract"
                                                                : "Stigma penalty for accepting this contract and then failing to meet its conditions");
        penalty->label.c.d.name = "ContractPenalty";
        barAdd(&k->row, &penalty->label.c, 0);
    }

    labelInit(&k->description);
    k->description.wrapWidth = 192;
    k->description.alignX = 0;
    k->description.text.pointer = k;
    k->description.text.getter = descriptionText;
    k->description.c.tooltip.pointer = k;
    k->description.c.tooltip.getter = descriptionTip;
    k->description.c.d.name = "ContractDescription";
    k->description.c.preferredSize.pointer = k;
    k->description.c.preferredSize.getter = descriptionSize;
    // Weight 1.0 gives the description all the height the other children leave.
    barAdd(&k->bar, &k->description.c, 1.0);

    void (*view)(ContractInstance *, ContractComponent *) = active ? c->activeView : c->offerView;
    if (view) {
        view(c, k);
        // Starting at index 3 skips the title, the row and the description, so only what the
        // kind's view added is shrunk.
        for (uint32_t i = 3; i < barCount(&k->bar); i++) shrinkIcons(barGet(&k->bar, i));
    } else {
        labelInit(&k->lowerTitle);
        k->lowerTitle.text.pointer = c;
        k->lowerTitle.text.getter = titleText;
        // The lower title fills the slot a view would take, painted upside down.
        k->lowerTitle.c.paint = ccLowerLabelPaint;
        k->lowerTitle.c.d.name = "ContractLowerTitle";
        barAdd(&k->bar, &k->lowerTitle.c, 0);
        k->hasLowerTitle = 1;
    }
    k->click = nullptr;
    k->colour = nullptr;
    k->hovered = k->pressed = 0;
    // Bound last, after everything is built, so that disposing the contract disposes the whole
    // card.
    bindDisposal(&c->d, &k->bar.c.d);
}

void contractCardStatusLine(ContractComponent *card, Label *label, const Sprite *icon, const char *(*getter)(VsStr *),
                            bool panel) {
    label->icons[0].sprite = vsValue<const Sprite *>(icon);
    label->icons[0].gap = 4;
    // The panel is a solid light grey background behind the line.
    if (panel) label->background = solidBackground(0xFFCCCCCC);
    label->text.pointer = label;
    label->text.getter = getter;
    // A label that cannot be added is disposed rather than left without an owner.
    barAddOrDispose(&card->bar, &label->c, 0);
}

ContractComponent *contractComponentNewL(const char *func, const char *file, int32_t line, ContractInstance *c,
                                         uint8_t active) {
    const Palette *saved = guiState.palette;
    // Components take the current palette as they are built, so grey is set for the whole build.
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
