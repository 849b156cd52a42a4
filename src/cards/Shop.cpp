// The card shop: its lists, the deal draw, the per-cycle refresh, the buy, keep and reroll
// actions and the save section "SHOP".
#include "src/cards/Shop.h"

#include <cstdio>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/Achievements.h"
#include "src/CGVIDMap.h"
#include "src/CGVIO.h"
#include "src/CGVNetMessage.h"
#include "src/EventLog.h"
#include "src/GameConf.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/cards/EventCards.h"
#include "src/cards/Hand.h"

static const char VORN_SRC[] = "src/cards/Shop";

// Dispose function of the shop itself. It frees only the two lists' storage, and instances
// disposed while the shop is disposing skip their own list bookkeeping in shopCardRemoved.
static void shopDispose(Disposable *d) {
    auto *shop = reinterpret_cast<CardShop *>(d);
    aListUninit(&shop->standard);
    aListUninit(&shop->deals);
}

// Sets every field to its starting state and registers shopCycle in the scene's cycle list. The
// generator gets a fixed seed here, and cardShopBegin later reseeds it from the game seed.
void cardShopInit(CardShop *shop, CGVScene *scene) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &shop->d, shopDispose);
    shop->d.name = "CardShop";
    aListInit(&shop->standard, 2);
    aListInit(&shop->deals, SHOP_DEALS);
    shop->keptIndex = 0xFFFFFFFFu;
    shop->rerollPrice = SHOP_FIRST_REROLL_PRICE;
    shop->rerollCount = 0;
    shop->boughtCount = 0;
    shop->enabled = 1;
    shop->scene = scene;
    cgvRandomSeed(&shop->generator, 0);
    instanceListAdd(&scene->cycleList, &shop->d, shopCycle, CGV_CYCLE_CARD_SHOP, INSTANCE_LIST_AUTO_SEQUENCE);
}

// Dispose function of a shop instance: out of its list; the kept deal keeps its identity.
static void shopCardRemoved(Disposable *d) {
    auto *c = reinterpret_cast<CardInstance *>(d);
    auto *shop = static_cast<CardShop *>(c->holder);
    // While the whole shop is being disposed, its lists are released at once, so removing each
    // instance from them is skipped.
    if (shop->d.disposing) return;
    AList *list = c->location == CL_DEAL ? &shop->deals : &shop->standard;
    int64_t at = aListIndexOfV(list, c);
    if (at < 0) THROW(EX_PROGRAMMING, "Removed shop card %s not in list", c->card->name);
    aListRemove(list, uint32_t(at));
    // Keeps keptIndex on the same deal. With kept 3, removing deal 1 makes it 2, removing deal 3
    // clears it, and removing deal 4 leaves it at 3.
    if (c->location != CL_DEAL || shop->keptIndex == 0xFFFFFFFFu) return;
    if (shop->keptIndex == uint32_t(at)) shop->keptIndex = 0xFFFFFFFFu;
    else if (shop->keptIndex > uint32_t(at)) shop->keptIndex--;
}

CardInstance *shopCardCreate(CardShop *shop, uint32_t list, uint32_t position, const Card *card) {
    AList *target = list == CL_DEAL ? &shop->deals : &shop->standard;
    CardInstance *c = cardInstanceNew(shop->scene, card, list == CL_DEAL ? CL_DEAL : CL_STANDARD_PROJECT, shop, shopCardRemoved);
    // cardInstanceInsert returns the position actually used. Inserting at or before the kept deal
    // moves it one place to the right.
    position = cardInstanceInsert(target, position, c);
    if (list == CL_DEAL && shop->keptIndex != 0xFFFFFFFFu && position <= shop->keptIndex) shop->keptIndex++;
    // The optional screen hook is called only after the instance is in its list.
    if (const auto hook = cardsScreenHooks(shop->scene)->shopInsert) hook(c, list, position);
    return c;
}

// Makes up to 64 random draws. It skips exclusive events, cards whose available check refuses this
// scene, and cards already among the deals. An empty card table or 64 rejections give a
// reputationUp deal instead, even if one is already on sale.
CardInstance *shopDrawDeal(CardShop *shop, uint32_t position) {
    const CardTable &t = *cardTableGet();
    for (uint32_t attempt = 0; attempt < 64 && t.cardCount; attempt++) {
        // Every draw advances the shop's own generator, so later deals depend on how many draws
        // earlier refreshes used.
        const Card *card = t.cards[cgvRandomBelow(&shop->generator, t.cardCount)];
        if (card->type == CT_EXCLUSIVE_EVENT) continue;
        if (card->available && !card->available(shop->scene, card)) continue;
        bool twice = false;
        for (uint32_t i = 0; i < shop->deals.count && !twice; i++)
            twice = static_cast<const CardInstance *>(shop->deals.data[i].p)->card == card;
        if (twice) continue;
        return shopCardCreate(shop, CL_DEAL, position, card);
    }
    return shopCardCreate(shop, CL_DEAL, position, &reputationUp);
}

void shopRefreshDeals(CardShop *shop) {
    // Walks the deals backwards. Disposing deal i lowers keptIndex if it lies after i, and
    // inserting the new deal at i raises it again, so the kept deal keeps its index: kept 3,
    // replace 1 gives 3→2→3.
    for (uint32_t i = shop->deals.count; i-- > 0;) {
        if (i == shop->keptIndex) continue;
        dispose(&static_cast<CardInstance *>(shop->deals.data[i].p)->d);
        shopDrawDeal(shop, i);
    }
    // A disabled shop still replaces its existing deals but never adds any. An enabled shop tops
    // up to SHOP_DEALS at the end.
    if (shop->enabled)
        while (shop->deals.count < SHOP_DEALS) shopDrawDeal(shop, shop->deals.count);
}

void shopCycle(void *instance) {
    auto *shop = static_cast<CardShop *>(instance);
    // Deals are not refreshed at the boundary into cycle 1 or earlier, but the reroll price resets
    // on every call.
    if (shop->scene->clock.cycle > 1) shopRefreshDeals(shop);
    shop->rerollPrice = SHOP_FIRST_REROLL_PRICE;
}

// Reseeding from the game seed makes the deal sequence follow the game configuration. A disabled
// shop returns here with both lists empty.
void cardShopBegin(CardShop *shop, const CGVGameConf *conf) {
    cgvRandomSeed(&shop->generator, conf->seed + CGV_SEED_CARD_SHOP);
    shop->enabled = conf->cardShop ? 1 : 0;
    if (!shop->enabled) return;
    // The three standard projects take positions 0 to 2 at two, two and three times their card
    // price.
    shopCardCreate(shop, CL_STANDARD_PROJECT, 0, &industryMetaAny)->price = industryMetaAny.price * 2;
    shopCardCreate(shop, CL_STANDARD_PROJECT, 1, &powerMetaAny)->price = powerMetaAny.price * 2;
    shopCardCreate(shop, CL_STANDARD_PROJECT, 2, &resourceMetaAny)->price = resourceMetaAny.price * 3;
    shopRefreshDeals(shop);
}

// ---------------------------------------------------------------- actions

static void popup(const char *text) { cgvRefuseAction(text, nullptr); }

// Compares in 64 bits, so a negative reputation never pays and a large price cannot wrap.
static bool canPay(const CGVScene *scene, uint32_t price) { return int64_t(scene->state.reputation) >= int64_t(price); }

// Checks in this order: shop disabled, hand full (noting the price too when reputation is also
// short), then price alone. Null means the purchase may go ahead.
const char *shopBuyRefusal(const CGVScene *scene, const CardInstance *c) {
    bool poor = !canPay(scene, c->price);
    if (!scene->cardShop.enabled) return "The shop is disabled.";
    if (cardHandFull(scene))
        return poor ? "You do not have enough reputation points to buy this card, and you also have too many cards "
                      "already."
                    : "You have too many cards already.";
    return poor ? "You do not have enough reputation points to buy this card." : nullptr;
}

// Always returns a string. The last one is the text for when none of the checks refuse.
const char *shopRerollRefusal(const CGVScene *scene) {
    const CardShop *shop = &scene->cardShop;
    if (!shop->enabled) return "The shop is disabled.";
    if (!scene->coreStructure) return "You must place the train core first.";
    if (!canPay(scene, shop->rerollPrice)) return "You do not have the reputation required to clear and restock the deals.";
    return "Spend reputation to clear and restock the deals immediately.";
}

void netBuyCard(CGVScene *s, NetBuyCard *record) {
    CardInstance *c = cardInstanceByID(s, record->card);
    CardShop *shop = &s->cardShop;
    // Only standard projects and deals, whose locations are at most CL_DEAL, can be bought.
    if (c->location > CL_DEAL) {
        cgvRefuseAction(nullptr, "Cannot buy card not in shop: %s\n", c->card->name);
        return;
    }
    if (const char *refusal = shopBuyRefusal(s, c)) {
        popup(refusal);
        return;
    }
    // The price is subtracted in 64 bits before narrowing back to the 32-bit reputation.
    s->state.reputation = int32_t(int64_t(s->state.reputation) - c->price);
    sceneLog(s, CGVEVQ_REPUTATION, "Bought %s for %u reputation", c->card->name, c->price);
    cardAppend(s, c->card, false);
    shop->boughtCount++;
    // The achievement is set on the 60th purchase and again on every later one.
    if (shop->boughtCount > 59) {
        bitSetSet(&s->gameAchievements, CGV_ACHIEVEMENT_SHOPPER, true);
        if (cgvAchievementAward(s->state.gameMode == CGV_MODE_CHALLENGE, CGV_ACHIEVEMENT_SHOPPER, 1))
            sceneLog(s, CGVEVQ_ACHIEVEMENT, "Earned achievement: %s", kivAttr_CGVAchievement(CGV_ACHIEVEMENT_SHOPPER)->title);
    }
    // Standard projects stay on sale. A bought deal is disposed last, after its card and name have
    // been used, and shopCardRemoved then corrects keptIndex.
    if (c->location == CL_DEAL) dispose(&c->d);
}

void netKeepCard(CGVScene *scene, NetKeepCard *record) {
    CardInstance *c = cardInstanceByID(scene, record->card);
    CardShop *shop = &scene->cardShop;
    // Only an instance found in the deal list can be kept.
    int64_t at = c->location == CL_DEAL ? aListIndexOfV(&shop->deals, c) : -1;
    if (at < 0) {
        cgvRefuseAction(nullptr, "Cannot toggle keep for card not in shop: %s\n", c->card->name);
        return;
    }
    // Keeping a deal replaces any earlier kept one. Unkeeping clears the mark only when this deal
    // holds it.
    if (record->keep) shop->keptIndex = uint32_t(at);
    else if (shop->keptIndex == uint32_t(at)) shop->keptIndex = 0xFFFFFFFFu;
}

void netShopReroll(CGVScene *s, NetShopReroll *) {
    CardShop *shop = &s->cardShop;
    // A reroll needs an enabled shop, a cycle other than 0 and enough reputation. Otherwise the
    // refusal text is shown.
    if (shop->enabled && s->clock.cycle != 0 && canPay(s, shop->rerollPrice)) {
        s->state.reputation = int32_t(int64_t(s->state.reputation) - shop->rerollPrice);
        shop->rerollCount++;
        shopRefreshDeals(shop);
        // The price doubles after each paid reroll (10, 20, 40, …) until it reaches
        // SHOP_MAX_REROLL_PRICE, where it stays. shopCycle sets it back to the first price.
        shop->rerollPrice = shop->rerollPrice >= SHOP_MAX_REROLL_PRICE ? SHOP_MAX_REROLL_PRICE : shop->rerollPrice * 2;
        return;
    }
    popup(shopRerollRefusal(s));
}

// ---------------------------------------------------------------- save

static void writeList(const AList *list, OutputStream *out) {
    // Each instance is written as id, declaration name and price, the order cardShopReadList reads
    // back.
    cgvIOWriteU(out, list->count);
    for (uint32_t i = 0; i < list->count; i++) {
        const auto *c = static_cast<const CardInstance *>(list->data[i].p);
        cgvIOWriteU(out, c->id);
        cgvIOWriteStr(out, cardDeclName(c->card));
        cgvIOWriteU(out, c->price);
    }
}

// The field order here is the order cardShopLoad reads for the current version.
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

// Finalizer that frees the name allocated by cardsReadName.
static void freeName(void *block) { OFREE(block); }

static void cardShopReadList(CardShop *shop, uint32_t list, uint32_t version, InputStream *in) {
    uint32_t n = cgvIOReadU(in);
    // The count is capped at SHOP_MAX_SAVED before any instance is created.
    if (n > SHOP_MAX_SAVED) THROW(EX_BAD_DATA, "Too many shop cards: %u", n);
    AList *target = list == CL_DEAL ? &shop->deals : &shop->standard;
    for (uint32_t i = 0; i < n; i++) {
        // From version 4, each instance's saved id is passed to cardsRestoreNextID before the
        // instance is created.
        if (version >= 4) cardsRestoreNextID(shop->scene, cgvIOReadU(in));
        char *name = cardsReadName(in);
        TRY
            ExceptionFinalizer fin;
            // The finalizer frees the name whether the lookup and creation succeed or throw.
            TRY_FINALIZER(&fin, 0, name, freeName);
            const Card *card = cardByDeclarationName(name);
            // Appending at the end restores the saved order.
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
    // Version 0 files have no kept index, so it loads as none.
    if (version >= 1) kept = cgvIOReadU(in);
    if (version >= 2) {
        uint32_t price = cgvIOReadU(in);
        // The saved price must lie in 1..SHOP_MAX_REROLL_PRICE. Files older than version 2 leave
        // the price as it was.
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
    // The kept index is checked against the number of loaded deals before it is set.
    if (kept != 0xFFFFFFFFu && kept >= shop->deals.count) THROW(EX_BAD_DATA, "Kept deal %u out of range", kept);
    shop->keptIndex = kept;
    // Older saves did not keep the flag: their shops load enabled.
    shop->enabled = version >= 5 ? (cgvIOReadU(in) ? 1 : 0) : 1;
}

#include "src/cards/Shop.kiv"
