// The card shop: its lists, the deal draw, the per-cycle refresh, the buy, keep and reroll
// actions and the save section.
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
#include "Vorn/src/Struts.h"

static const char VORN_SRC[] = "src/tool/CardShop";

static void shopDispose(Disposable *d) {
    auto *shop = reinterpret_cast<CardShop *>(d);
    aListUninit(&shop->standard);
    aListUninit(&shop->deals);
}

void cardShopInit(CardShop *shop) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &shop->d, shopDispose);
    shop->d.name = "CardShop";
    aListInit(&shop->standard, 2);
    aListInit(&shop->deals, SHOP_DEALS);
    shop->keptIndex = 0xFFFFFFFFu;
    shop->rerollPrice = SHOP_FIRST_REROLL_PRICE;
    shop->rerollCount = 0;
    shop->boughtCount = 0;
    shop->enabled = 1;
    cgvRandomSeed(&shop->generator, 0);
    instanceListAdd(&cgvScene->cycleList, &shop->d, shopCycle, CGV_CYCLE_CARD_SHOP, INSTANCE_LIST_AUTO_SEQUENCE);
}

// Dispose function of a shop instance: out of its list; the kept deal keeps its identity.
static void shopCardRemoved(Disposable *d) {
    auto *c = reinterpret_cast<CardInstance *>(d);
    auto *shop = static_cast<CardShop *>(c->holder);
    if (shop->d.disposing) return;
    AList *list = c->location == CL_DEAL ? &shop->deals : &shop->standard;
    int64_t at = aListIndexOfV(list, c);
    if (at < 0) THROW(EX_PROGRAMMING, "Removed shop card %s not in list", c->card->name);
    aListRemove(list, uint32_t(at));
    if (c->location != CL_DEAL || shop->keptIndex == 0xFFFFFFFFu) return;
    if (shop->keptIndex == uint32_t(at)) shop->keptIndex = 0xFFFFFFFFu;
    else if (shop->keptIndex > uint32_t(at)) shop->keptIndex--;
}

CardInstance *shopCardCreate(CardShop *shop, uint32_t list, uint32_t position, const Card *card) {
    AList *target = list == CL_DEAL ? &shop->deals : &shop->standard;
    CardInstance *c = cardInstanceNew(card, list == CL_DEAL ? CL_DEAL : CL_STANDARD_PROJECT, shop, shopCardRemoved);
    position = cardInstanceInsert(target, position, c);
    if (list == CL_DEAL && shop->keptIndex != 0xFFFFFFFFu && position <= shop->keptIndex) shop->keptIndex++;
    shopWindowInsert(c, list, position);
    return c;
}

CardInstance *shopDrawDeal(CardShop *shop, uint32_t position) {
    const CardTable &t = *cardTableGet();
    for (uint32_t attempt = 0; attempt < 64 && t.cardCount; attempt++) {
        const Card *card = t.cards[cgvRandomBelow(&shop->generator, t.cardCount)];
        if (card->type == CT_EXCLUSIVE_EVENT) continue;
        if (card->available && !card->available(card)) continue;
        bool twice = false;
        for (uint32_t i = 0; i < shop->deals.count && !twice; i++)
            twice = static_cast<const CardInstance *>(shop->deals.data[i].p)->card == card;
        if (twice) continue;
        return shopCardCreate(shop, CL_DEAL, position, card);
    }
    return shopCardCreate(shop, CL_DEAL, position, &reputationUp);
}

void shopRefreshDeals(CardShop *shop) {
    for (uint32_t i = shop->deals.count; i-- > 0;) {
        if (i == shop->keptIndex) continue;
        dispose(&static_cast<CardInstance *>(shop->deals.data[i].p)->d);
        shopDrawDeal(shop, i);
    }
    if (shop->enabled)
        while (shop->deals.count < SHOP_DEALS) shopDrawDeal(shop, shop->deals.count);
}

void shopCycle(void *instance) {
    auto *shop = static_cast<CardShop *>(instance);
    if (cgvScene->clock.cycle > 1) shopRefreshDeals(shop);
    shop->rerollPrice = SHOP_FIRST_REROLL_PRICE;
}

void cardShopBegin(CardShop *shop, const CGVGameConf *conf) {
    cgvRandomSeed(&shop->generator, conf->seed + CGV_SEED_CARD_SHOP);
    shop->enabled = conf->cardShop ? 1 : 0;
    if (!shop->enabled) return;
    shopCardCreate(shop, CL_STANDARD_PROJECT, 0, &industryMetaAny)->price = industryMetaAny.price * 2;
    shopCardCreate(shop, CL_STANDARD_PROJECT, 1, &powerMetaAny)->price = powerMetaAny.price * 2;
    shopCardCreate(shop, CL_STANDARD_PROJECT, 2, &resourceMetaAny)->price = resourceMetaAny.price * 3;
    shopRefreshDeals(shop);
}

// ---------------------------------------------------------------- actions

static void popup(const char *text) {
    if (cgvNetActionLocal && cgvNetActionPopup) cgvNetActionPopup(text);
}

static bool canPay(uint32_t price) { return int64_t(cgvScene->state.reputation) >= int64_t(price); }

void netBuyCard(CGVScene *scene, NetBuyCard *record) {
    CardInstance *c = cardInstanceByID(record->card);
    CGVScene *s = cgvScene;
    CardShop *shop = &s->cardShop;
    if (c->location > CL_DEAL) {
        std::fprintf(stderr, "Cannot buy card not in shop: %s\n", c->card->name);
        return;
    }
    if (!shop->enabled) {
        popup("The shop is disabled.");
        return;
    }
    if (!canPay(c->price)) {
        popup(cardHandFull() ? "You do not have enough reputation points to buy this card, and you also have too many "
                               "cards already."
                             : "You do not have enough reputation points to buy this card.");
        return;
    }
    if (cardHandFull()) {
        popup("You have too many cards already.");
        return;
    }
    s->state.reputation = int32_t(int64_t(s->state.reputation) - c->price);
    sceneLog(cgvScene, CGVEVQ_REPUTATION, "Bought %s for %u reputation", c->card->name, c->price);
    cardAppend(c->card, false);
    shop->boughtCount++;
    if (shop->boughtCount > 59) {
        bitSetSet(&s->gameAchievements, CGV_ACHIEVEMENT_SHOPPER, true);
        if (cgvAchievementAward(s->state.gameMode == CGV_MODE_CHALLENGE, CGV_ACHIEVEMENT_SHOPPER, 1))
            sceneLog(cgvScene, CGVEVQ_ACHIEVEMENT, "Earned achievement: %s", kivAttr_CGVAchievement(CGV_ACHIEVEMENT_SHOPPER)->title);
    }
    if (c->location == CL_DEAL) dispose(&c->d);
}

void netKeepCard(CGVScene *scene, NetKeepCard *record) {
    CardInstance *c = cardInstanceByID(record->card);
    CardShop *shop = &cgvScene->cardShop;
    int64_t at = c->location == CL_DEAL ? aListIndexOfV(&shop->deals, c) : -1;
    if (at < 0) {
        std::fprintf(stderr, "Cannot toggle keep for card not in shop: %s\n", c->card->name);
        return;
    }
    if (record->keep) shop->keptIndex = uint32_t(at);
    else if (shop->keptIndex == uint32_t(at)) shop->keptIndex = 0xFFFFFFFFu;
}

void netShopReroll(CGVScene *scene, NetShopReroll *) {
    CGVScene *s = cgvScene;
    CardShop *shop = &s->cardShop;
    if (shop->enabled && s->clock.cycle != 0 && canPay(shop->rerollPrice)) {
        s->state.reputation = int32_t(int64_t(s->state.reputation) - shop->rerollPrice);
        shop->rerollCount++;
        shopRefreshDeals(shop);
        shop->rerollPrice = shop->rerollPrice >= SHOP_MAX_REROLL_PRICE ? SHOP_MAX_REROLL_PRICE : shop->rerollPrice * 2;
        return;
    }
    if (!shop->enabled) popup("The shop is disabled.");
    else if (!s->coreStructure) popup("You must place the train core first.");
    else if (!canPay(shop->rerollPrice)) popup("You do not have the reputation required to clear and restock the deals.");
    else popup("Spend reputation to clear and restock the deals immediately.");
}

// ---------------------------------------------------------------- save

static void writeList(const AList *list, OutputStream *out) {
    cgvIOWriteU(out, list->count);
    for (uint32_t i = 0; i < list->count; i++) {
        const auto *c = static_cast<const CardInstance *>(list->data[i].p);
        cgvIOWriteU(out, c->id);
        cgvIOWriteStr(out, cardDeclName(c->card));
        cgvIOWriteU(out, c->price);
    }
}

void cardShopSave(CardShop *shop, OutputStream *out) {
    cgvIOWriteU(out, cgvTag("SHOP"));
    cgvIOWriteU(out, SHOP_SAVE_VERSION);
    cgvIOWriteRandom(out, shop->generator);
    cgvIOWriteU(out, shop->keptIndex);
    cgvIOWriteU(out, shop->rerollPrice);
    cgvIOWriteU(out, shop->rerollCount);
    cgvIOWriteU(out, shop->boughtCount);
    writeList(&shop->standard, out);
    writeList(&shop->deals, out);
    cgvIOWriteU(out, shop->enabled);
}

static void freeName(void *block) { OFREE(block); }

static void cardShopReadList(CardShop *shop, uint32_t list, uint32_t version, InputStream *in) {
    uint32_t n = cgvIOReadU(in);
    if (n > SHOP_MAX_SAVED) THROW(EX_BAD_DATA, "Too many shop cards: %u", n);
    AList *target = list == CL_DEAL ? &shop->deals : &shop->standard;
    for (uint32_t i = 0; i < n; i++) {
        if (version >= 4) cardsRestoreNextID(cgvIOReadU(in));
        uint32_t length = cgvIOReadU(in);
        if (length > CARDS_MAX_NAME) THROW(EX_BAD_DATA, "Card name too long: %u", length);
        char *name = static_cast<char *>(OMALLOC(size_t(length) + 1));
        if (!name) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, 0, name, freeName);
            cgvIOReadStrN(in, length, name);
            const Card *card = cardByDeclarationName(name);
            CardInstance *c = shopCardCreate(shop, list, target->count, card);
            c->price = cgvIOReadU(in);
        END_TRY_NO_CATCH
    }
}

void cardShopLoad(CardShop *shop, InputStream *in) {
    cgvIOExpectU(in, "Shop", cgvTag("SHOP"));
    uint32_t version = cgvIOReadU(in);
    if (version > SHOP_SAVE_VERSION) THROW(EX_BAD_DATA, "Unsupported shop version %u", version);
    shop->generator = cgvIOReadRandom(in);
    uint32_t kept = 0xFFFFFFFFu;
    if (version >= 1) kept = cgvIOReadU(in);
    if (version >= 2) {
        uint32_t price = cgvIOReadU(in);
        if (price == 0 || price > SHOP_MAX_REROLL_PRICE) THROW(EX_BAD_DATA, "Invalid reroll price %u", price);
        shop->rerollPrice = price;
    }
    if (version >= 3) {
        shop->rerollCount = cgvIOReadU(in);
        shop->boughtCount = cgvIOReadU(in);
    }
    // Read with the kept index unset, so that the new deals do not shift it.
    shop->keptIndex = 0xFFFFFFFFu;
    cardShopReadList(shop, CL_STANDARD_PROJECT, version, in);
    cardShopReadList(shop, CL_DEAL, version, in);
    if (kept != 0xFFFFFFFFu && kept >= shop->deals.count) THROW(EX_BAD_DATA, "Kept deal %u out of range", kept);
    shop->keptIndex = kept;
    // Older saves did not keep the flag: their shops load enabled.
    shop->enabled = version >= 5 ? (cgvIOReadU(in) ? 1 : 0) : 1;
}

// ---------------------------------------------------------------- window

extern const KivDeclaration KIV_STRUCT_NetBuyCard, KIV_STRUCT_NetKeepCard, KIV_STRUCT_NetShopReroll;

namespace {

Window *shopWindow;
Bar *standardRows, *dealRows;
CardInfoHolder *infoHolder;  // the "?" buttons' open window, with the shop window
CardStack *previewStack;
CardComponent *preview;

const char *buyRefusal(const CardInstance *c) {
    CardShop *shop = &cgvScene->cardShop;
    bool poor = !canPay(c->price);
    if (!shop->enabled) return "The shop is disabled.";
    if (cardHandFull())
        return poor ? "You do not have enough reputation points to buy this card, and you also have too many cards "
                      "already."
                    : "You have too many cards already.";
    return poor ? "You do not have enough reputation points to buy this card." : nullptr;
}

CardInstance *previewed() { return preview ? preview->instance : nullptr; }

const char *buyTooltip(VsStr *source) {
    auto *c = static_cast<CardInstance *>(source->pointer);
    if (!c) c = previewed();
    if (!c) return nullptr;
    const char *refusal = buyRefusal(c);
    return refusal ? refusal : "Buy this card.";
}

bool buyEnabled(VsBool *source) {
    auto *c = static_cast<CardInstance *>(source->pointer);
    if (!c) c = previewed();
    return c && !buyRefusal(c);
}

void buyClick(Button *b) {
    auto *c = reinterpret_cast<CardInstance *>(b->actionData[0]);
    if (!c) c = previewed();
    if (!c) return;
    NetBuyCard record{c->id};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetBuyCard, &record);
}

const char *previewBuyText(VsStr *) {
    static char text[32];
    CardInstance *c = previewed();
    if (!c) return "Buy";
    std::snprintf(text, sizeof text, "-%u Buy", c->price);
    return text;
}

bool isKept(VsBool *source) {
    auto *c = static_cast<CardInstance *>(source->pointer);
    CardShop *shop = &cgvScene->cardShop;
    return shop->keptIndex != 0xFFFFFFFFu && shop->keptIndex < shop->deals.count &&
           shop->deals.data[shop->keptIndex].p == c;
}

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

void keepClick(Button *b) {
    auto *c = reinterpret_cast<CardInstance *>(b->actionData[0]);
    VsBool k{};
    k.pointer = c;
    NetKeepCard record{c->id, !isKept(&k)};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetKeepCard, &record);
}

bool isPreviewed(VsBool *source) { return previewed() == source->pointer; }

void previewToggle(Button *b) {
    auto *c = reinterpret_cast<CardInstance *>(b->actionData[0]);
    bool same = previewed() == c;
    if (preview) dispose(&preview->bar.c.d);
    if (same || !previewStack) return;
    preview = cardComponentNewL(__func__, VORN_SRC, __LINE__, c);
    clearOnDispose(&shopWindow->c.d, &preview->bar.c.d, &preview, sizeof preview);
    cardStackAdd(previewStack, &preview->bar.c);
}

const char *rerollText(VsStr *) {
    static char text[32];
    std::snprintf(text, sizeof text, "-%u Reroll", cgvScene->cardShop.rerollPrice);
    return text;
}

bool rerollEnabled(VsBool *) {
    CardShop *shop = &cgvScene->cardShop;
    return shop->enabled && cgvScene->clock.cycle != 0 && canPay(shop->rerollPrice);
}

const char *rerollTooltip(VsStr *) {
    CardShop *shop = &cgvScene->cardShop;
    if (!shop->enabled) return "The shop is disabled.";
    if (!cgvScene->coreStructure) return "You must place the train core first.";
    if (!canPay(shop->rerollPrice)) return "You do not have the reputation required to clear and restock the deals.";
    return "Spend reputation to clear and restock the deals immediately.";
}

void rerollClick(Button *) {
    NetShopReroll record{};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetShopReroll, &record);
}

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
    const Palette *saved = guiState.palette;
    guiState.palette = cardTypeInfo(c->card->type)->palette;
    Bar *row = barNewLH(__func__, VORN_SRC, __LINE__);
    row->fill = 1;
    int32_t keepWidth = 0;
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
    if (infoHolder && c->card->extraInfo)
        barAdd(row, &cardExtraInfoButton(infoHolder, c->card)->button.label.c, 0.0);
    ActionButton *buy = buyButton(c, 48);
    char text[16];
    std::snprintf(text, sizeof text, "-%u", c->price);
    char *owned = strClnL(__func__, VORN_SRC, __LINE__, text);
    delOnDispose(&buy->button.label.c.d, owned);
    buy->button.label.text = vsValue<const char *>(owned);
    barAdd(row, &buy->button.label.c, 0.0);
    guiState.palette = saved;
    bindDisposal(&c->d, &row->c.d);
    return row;
}

void shopWindowGone(Listener *, void *, int) {
    shopWindow = nullptr;
    infoHolder = nullptr;
    standardRows = dealRows = nullptr;
    previewStack = nullptr;
    preview = nullptr;
}

Label *caption(const char *text) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(text);
    l->alignX = 0;
    return l;
}

void shopToggleAction(Button *) {
    if (shopWindow) {
        dispose(&shopWindow->c.d);
        return;
    }
    CardShop *shop = &cgvScene->cardShop;
    const Palette *saved = guiState.palette;
    guiState.palette = &paletteTeal;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    w->c.d.name = "CardShopWindow";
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
    previewStack->c.preferredSize.value = Dimension{192, 224};
    previewStack->background.paint = [](Component *c, uintptr_t, uintptr_t) { cardSlotPaint(c->w, c->h); };
    barAdd(right, &previewStack->c, 1.0);
    ActionButton *buy = buyButton(nullptr, 0);
    buy->button.label.c.d.name = "PreviewBuyButton";
    buy->button.label.text = VsStr{};
    buy->button.label.text.getter = previewBuyText;
    barAdd(right, &buy->button.label.c, 0.0);
    for (uint32_t i = 0; i < shop->standard.count; i++)
        barAdd(standardRows, &shopCardButtons(static_cast<CardInstance *>(shop->standard.data[i].p))->c, 0.0);
    for (uint32_t i = 0; i < shop->deals.count; i++)
        barAdd(dealRows, &shopCardButtons(static_cast<CardInstance *>(shop->deals.data[i].p))->c, 0.0);
    guiState.palette = saved;
    Listener key{};
    key.callback = shopWindowGone;
    listenerAdd(&w->c.d.listeners, key);
    shopWindow = w;
    desktopAdd(&cgvScene->screen->desktop, w);
    windowSetAnchor(w, &cgvScene->screen->statusBar.c, 1.0f);
}

bool shopOpen(VsBool *) { return shopWindow != nullptr; }

}  // namespace

void shopWindowInsert(CardInstance *c, uint32_t list, uint32_t position) {
    Bar *rows = list == CL_DEAL ? dealRows : standardRows;
    if (!rows) return;
    barInsert(rows, position, &shopCardButtons(c)->c, 0.0);
}

Window *cardShopWindow() { return shopWindow; }

void cgvCardShopBuildToolbar(Bar *bar) {
    const Palette *saved = guiState.palette;
    guiState.palette = &paletteTeal;
    ToggleButton *t = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    guiState.palette = saved;
    t->button.label.c.d.name = "CardShopToggleButton";
    t->button.label.c.tooltip = vsValue<const char *>("Card Shop");
    t->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.reputation2[0]);
    t->action = shopToggleAction;
    t->state = VsBool{};
    t->state.getter = shopOpen;
    barAdd(bar, &t->button.label.c, 0.0);
}

#include "src/tool/CardShop.kiv"
