// The card shop's window: the standard projects and the deals with their buy, keep and
// preview buttons, the reroll button, and the toolbar button that opens it.
#include "src/tool/CardShop.h"

#include <cstdio>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/Achievements.h"
#include "src/CGVIDMap.h"
#include "src/CGVIO.h"
#include "src/CGVNetMessage.h"
#include "src/EventLog.h"
#include "src/GameConf.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/cards/EventCards.h"
#include "src/tool/CardTools.h"
#include "src/cards/CardView.h"
#include "src/cards/CardWindows.h"
#include "src/gui/Button.h"
#include "src/gui/CardStack.h"
#include "src/gui/Desktop.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/tool/ToolKit.h"
#include "Vorn/src/Struts.h"

static const char VORN_SRC[] = "src/tool/CardShop";

// ---------------------------------------------------------------- window

extern const KivDeclaration KIV_STRUCT_NetBuyCard, KIV_STRUCT_NetKeepCard, KIV_STRUCT_NetShopReroll;

namespace {

// Declared ahead because openShop's initializer names it; it runs when the shop window goes and
// nulls every pointer into that window.
void forgetShopWindow();
// The shop's window; its scene is the world whose shop it shows.
cgvtool::SingleWindow openShop{nullptr, nullptr, forgetShopWindow, nullptr};
// Null while no shop window is open, which shopWindowInsert checks before adding a row.
Bar *standardRows, *dealRows;
// previewStack and preview hold the right column's card slot and the card shown in it.
CardInfoHolder *infoHolder;  // the "?" buttons' open window, with the shop window
CardStack *previewStack;
CardComponent *preview;

// A null result means the card can be bought; otherwise it is the reason shown as the tooltip.
const char *buyRefusal(const CardInstance *c) { return shopBuyRefusal(c->scene, c); }

CardInstance *previewed() { return preview ? preview->instance : nullptr; }

// The preview's Buy button is built with a null card, so it falls back to whatever card is
// previewed.
const char *buyTooltip(VsStr *source) {
    auto *c = static_cast<CardInstance *>(source->pointer);
    if (!c) c = previewed();
    // The preview's Buy, with no card previewed.
    if (!c) return "Choose a card in the list to buy it here";
    const char *refusal = buyRefusal(c);
    return refusal ? refusal : "Buy this card.";
}

// Uses the same fallback as buyTooltip; disabled when no card is previewed or a refusal exists.
bool buyEnabled(VsBool *source) {
    auto *c = static_cast<CardInstance *>(source->pointer);
    if (!c) c = previewed();
    return c && !buyRefusal(c);
}

// The purchase is sent as a net action rather than applied here; the preview's button has 0 in
// actionData[0].
void buyClick(Button *b) {
    auto *c = reinterpret_cast<CardInstance *>(b->actionData[0]);
    if (!c) c = previewed();
    if (!c) return;
    NetBuyCard record{c->id};
    cgvNetActionImpl(c->scene, &KIV_STRUCT_NetBuyCard, &record);
}

// Returns a static buffer that is rewritten on every call: a price of 12 gives "-12 Buy".
const char *previewBuyText(VsStr *) {
    static char text[32];
    CardInstance *c = previewed();
    if (!c) return "Buy";
    std::snprintf(text, sizeof text, "-%u Buy", c->price);
    return text;
}

// A keptIndex of 0xFFFFFFFF means no deal is kept; the range check comes before deals is indexed,
// and the card is matched by pointer.
bool isKept(VsBool *source) {
    auto *c = static_cast<CardInstance *>(source->pointer);
    const CardShop *shop = &c->scene->cardShop;
    return shop->keptIndex != 0xFFFFFFFFu && shop->keptIndex < shop->deals.count &&
           shop->deals.data[shop->keptIndex].p == c;
}

// The discard icon's frame is 0 when the card is kept and 1 otherwise; a VsBool is built only to
// reuse isKept.
const Sprite *keepIcon(VsSprite *source) {
    VsBool k{};
    k.pointer = source->pointer;
    return &spr.icons.discard[isKept(&k) ? 0 : 1];
}

const char *keepTooltip(VsStr *source) {
    VsBool k{};
    k.pointer = source->pointer;
    return isKept(&k) ? "This card will stay in the shop even if you do not buy it"
                      : "This card will be discarded when the deals are rerolled if you do not buy it";
}

// Sends the opposite of the card's current kept state, so each click toggles it.
void keepClick(Button *b) {
    auto *c = reinterpret_cast<CardInstance *>(b->actionData[0]);
    VsBool k{};
    k.pointer = c;
    NetKeepCard record{c->id, !isKept(&k)};
    cgvNetActionImpl(c->scene, &KIV_STRUCT_NetKeepCard, &record);
}

bool isPreviewed(VsBool *source) { return previewed() == source->pointer; }

// Any current preview is disposed first; clicking the previewed card's name again only removes it,
// and nothing is built while previewStack is null.
void previewToggle(Button *b) {
    auto *c = reinterpret_cast<CardInstance *>(b->actionData[0]);
    bool same = previewed() == c;
    if (preview) dispose(&preview->bar.c.d);
    if (same || !previewStack) return;
    preview = cardComponentNewL(__func__, VORN_SRC, __LINE__, c);
    // The registration is made on the shop window's own disposal.
    clearOnDispose(&openShop.window->c.d, &preview->bar.c.d, &preview, sizeof preview);
    cardStackAdd(previewStack, &preview->bar.c);
}

// Uses the same static buffer scheme as previewBuyText, with the shop's reroll price.
const char *rerollText(VsStr *) {
    static char text[32];
    std::snprintf(text, sizeof text, "-%u Reroll", openShop.scene->cardShop.rerollPrice);
    return text;
}

// Enabled only with the shop enabled, the clock past cycle 0 and reputation at least the reroll
// price.
bool rerollEnabled(VsBool *) {
    const CardShop *shop = &openShop.scene->cardShop;
    return shop->enabled && openShop.scene->clock.cycle != 0 &&
           openShop.scene->state.reputation >= int64_t(shop->rerollPrice);
}

const char *rerollTooltip(VsStr *) { return shopRerollRefusal(openShop.scene); }

void rerollClick(Button *) {
    NetShopReroll record{};
    cgvNetActionImpl(openShop.scene, &KIV_STRUCT_NetShopReroll, &record);
}

// With a null card the button serves the preview; a width of 0 leaves the default preferred width.
ActionButton *buyButton(CardInstance *c, int32_t width) {
    ActionButton *b = actionButtonNewL(__func__, VORN_SRC, __LINE__, buyClick);
    b->button.actionData[0] = reinterpret_cast<uintptr_t>(c);
    b->enabled.getter = buyEnabled;
    b->enabled.pointer = c;
    b->button.label.c.tooltip = VsStr{};
    b->button.label.c.tooltip.getter = buyTooltip;
    b->button.label.c.tooltip.pointer = c;
    b->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.reputation[0]);
    if (width) b->button.label.c.preferredSize.value = Dimension{width, 0};
    return b;
}

// One row of the shop: the keep toggle (deals), the card's name (its preview) and buy.
Bar *shopCardButtons(CardInstance *c) {
    // The card type's palette is current while the row's buttons are made and is restored at the
    // end.
    const Palette *saved = guiState.palette;
    guiState.palette = cardTypeInfo(c->card->type)->palette;
    Bar *row = barNewLH(__func__, VORN_SRC, __LINE__);
    row->fill = 1;
    int32_t keepWidth = 0;
    // Only deals get the keep toggle; its 24 pixels come off the name's 192, so every row stays
    // the same width (168 plus 24).
    if (c->location == CL_DEAL) {
        ToggleButton *keep = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
        keep->button.actionData[0] = reinterpret_cast<uintptr_t>(c);
        keep->action = keepClick;
        keep->state = VsBool{};
        keep->state.getter = isKept;
        keep->state.pointer = c;
        keep->button.label.icons[0].sprite = VsSprite{};
        keep->button.label.icons[0].sprite.getter = keepIcon;
        keep->button.label.icons[0].sprite.pointer = c;
        keep->button.label.c.tooltip = VsStr{};
        keep->button.label.c.tooltip.getter = keepTooltip;
        keep->button.label.c.tooltip.pointer = c;
        keepWidth = 24;
        keep->button.label.c.preferredSize.value = Dimension{keepWidth, 0};
        barAdd(row, &keep->button.label.c, 0.0);
    }
    ToggleButton *name = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    name->button.label.text = vsValue<const char *>(c->card->name);
    name->button.label.c.tooltip = vsValue<const char *>(c->card->description);
    name->button.actionData[0] = reinterpret_cast<uintptr_t>(c);
    name->action = previewToggle;
    name->state = VsBool{};
    name->state.getter = isPreviewed;
    name->state.pointer = c;
    name->button.label.c.preferredSize.value = Dimension{192 - keepWidth, 0};
    barAdd(row, &name->button.label.c, 1.0);
    // The "?" button is added only while the window's info holder exists and the card has extra
    // information.
    if (infoHolder && c->card->extraInfo)
        barAdd(row, &cardExtraInfoButton(infoHolder, c->card)->button.label.c, 0.0);
    ActionButton *buy = buyButton(c, 48);
    // The price text lives on the stack, so a copy is made and freed with the buy label.
    char text[16];
    std::snprintf(text, sizeof text, "-%u", c->price);
    char *owned = strClnL(__func__, VORN_SRC, __LINE__, text);
    delOnDispose(&buy->button.label.c.d, owned);
    buy->button.label.text = vsValue<const char *>(owned);
    barAdd(row, &buy->button.label.c, 0.0);
    guiState.palette = saved;
    // The row is bound to the card instance's disposal, so it leaves the window when the card
    // does.
    bindDisposal(&c->d, &row->c.d);
    return row;
}

// Resetting these tells shopWindowInsert and previewToggle that no window is open.
void forgetShopWindow() {
    infoHolder = nullptr;
    standardRows = dealRows = nullptr;
    previewStack = nullptr;
    preview = nullptr;
}

Label *caption(const char *text) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(text);
    l->alignX = 0;
    // The 3-pixel inset keeps the caption clear of the window's edge.
    l->insets.left = 3;  // clear of the window's edge
    return l;
}

// Closes the window if it is open; otherwise it builds the two columns under the teal palette.
void shopToggleAction(Button *) {
    if (cgvtool::singleWindowClose(&openShop)) return;
    CGVScene *scene = cgvScene;
    CardShop *shop = &scene->cardShop;
    const Palette *saved = guiState.palette;
    guiState.palette = &paletteTeal;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    w->c.d.name = "CardShopWindow";
    // The info holder is tied to the window's disposal, so "?" windows go with the shop.
    infoHolder = cardInfoHolderNewL(__func__, VORN_SRC, __LINE__, &w->c.d);
    w->title.text = vsValue<const char *>("Card Shop");
    Bar *columns = barNewLH(__func__, VORN_SRC, __LINE__);
    barAdd(&w->column, &columns->c, 1.0);
    Bar *left = barNewLV(__func__, VORN_SRC, __LINE__);
    left->fill = 1;
    barAdd(columns, &left->c, 0.0);
    barAdd(left, &caption("Standard Projects")->c, 0.0);
    standardRows = barNewLV(__func__, VORN_SRC, __LINE__);
    standardRows->c.d.name = "StandardProjectsList";
    standardRows->fill = 1;
    barAdd(left, &standardRows->c, 0.0);
    barAdd(left, &caption("Deals")->c, 0.0);
    dealRows = barNewLV(__func__, VORN_SRC, __LINE__);
    dealRows->c.d.name = "DealsList";
    dealRows->fill = 1;
    barAdd(left, &dealRows->c, 0.0);
    // The filler has weight 1.0, so it takes the left column's spare height above the reroll
    // button.
    Filler *filler = fillerNewL(__func__, VORN_SRC, __LINE__);
    filler->background.paint = paintTiledBackground;
    filler->background.first = reinterpret_cast<uintptr_t>(&tex.shopBG);
    barAdd(left, &filler->c, 1.0);
    ActionButton *reroll = actionButtonNewL(__func__, VORN_SRC, __LINE__, rerollClick);
    reroll->button.label.c.d.name = "RerollButton";
    reroll->button.label.text = VsStr{};
    reroll->button.label.text.getter = rerollText;
    reroll->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.reputation[0]);
    reroll->enabled.getter = rerollEnabled;
    reroll->button.label.c.tooltip = VsStr{};
    reroll->button.label.c.tooltip.getter = rerollTooltip;
    barAdd(left, &reroll->button.label.c, 0.0);
    Bar *right = barNewLV(__func__, VORN_SRC, __LINE__);
    right->fill = 1;
    barAdd(columns, &right->c, 0.0);
    previewStack = cardStackNewL(__func__, VORN_SRC, __LINE__);
    // A card's size whether or not a card is previewed: the window does not grow (and run
    // past the screen's edge) when a preview comes.
    previewStack->c.d.name = "CardPreview";
    // With the getter cleared, the fixed 192 by 224 value is what layout reads.
    previewStack->c.preferredSize.getter = nullptr;
    previewStack->c.preferredSize.value = Dimension{192, 224};
    previewStack->background.paint = [](Component *c, uintptr_t, uintptr_t) { cardSlotPaint(c->w, c->h); };
    barAdd(right, &previewStack->c, 1.0);
    // The Buy button with no card acts on the previewed card through the fallbacks above.
    ActionButton *buy = buyButton(nullptr, 0);
    buy->button.label.c.d.name = "PreviewBuyButton";
    buy->button.label.text = VsStr{};
    buy->button.label.text.getter = previewBuyText;
    barAdd(right, &buy->button.label.c, 0.0);
    // One row per card, in the shop's order for standard projects and then for deals.
    for (uint32_t i = 0; i < shop->standard.count; i++)
        barAdd(standardRows, &shopCardButtons(static_cast<CardInstance *>(shop->standard.data[i].p))->c, 0.0);
    for (uint32_t i = 0; i < shop->deals.count; i++)
        barAdd(dealRows, &shopCardButtons(static_cast<CardInstance *>(shop->deals.data[i].p))->c, 0.0);
    guiState.palette = saved;
    // The window is held only once built, which gives previewToggle a window to register on.
    cgvtool::singleWindowHold(&openShop, scene, w);
    desktopAdd(&scene->screen->desktop, w);
    // Anchored to the status bar once the window is on the desktop.
    windowSetAnchor(w, &scene->screen->statusBar.c, 1.0f);
}

}  // namespace

// Any list other than CL_DEAL goes to the standard rows; nothing happens while the window is
// closed.
void shopWindowInsert(CardInstance *c, uint32_t list, uint32_t position) {
    Bar *rows = list == CL_DEAL ? dealRows : standardRows;
    if (!rows) return;
    barInsert(rows, position, &shopCardButtons(c)->c, 0.0);
}

Window *cardShopWindow() { return openShop.window; }

void cgvCardShopBuildToolbar(Bar *bar) {
    const Palette *saved = guiState.palette;
    guiState.palette = &paletteTeal;
    // Only the button's creation uses the teal palette; the palette is restored right after.
    ToggleButton *t = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    guiState.palette = saved;
    t->button.label.c.d.name = "CardShopToggleButton";
    t->button.label.c.tooltip = vsValue<const char *>("Card Shop");
    t->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.reputation2[0]);
    t->action = shopToggleAction;
    // The toggle shows as pressed while openShop holds a window.
    t->state = srcNotNull(&openShop.window);
    barAdd(bar, &t->button.label.c, 0.0);
}

