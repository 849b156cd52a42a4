#pragma once
// The card shop: three standard projects always on sale and five deals drawn from the card
// table by the shop's own generator, bought with reputation. The deals are replaced at every
// cycle boundary after the first, except one the player keeps, and may be rerolled for a
// price that doubles with each reroll and returns to 10 every cycle.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "src/CGVRandom.h"
#include "src/cards/Card.h"

struct CGVScene;

struct CGVGameConf;

struct CardShop {
    Disposable d;              // its dispose function releases both lists
    CGVScene *scene;           // the world the shop belongs to
    AList standard;            // CardInstance *, location CL_STANDARD_PROJECT
    AList deals;               // CardInstance *, location CL_DEAL
    uint32_t keptIndex;        // index in deals, 0xFFFFFFFF none
    uint32_t rerollPrice;
    uint32_t rerollCount;
    uint32_t boughtCount;
    uint8_t enabled;
    CGVRandom generator;
};

enum : uint32_t {
    // Written since the enabled flag is saved (version 4 files load as enabled).
    SHOP_SAVE_VERSION = 5,
    SHOP_DEALS = 5,
    SHOP_FIRST_REROLL_PRICE = 10,
    // The highest reroll price: doubling stops here instead of wrapping to 0.
    SHOP_MAX_REROLL_PRICE = 0x40000000u,
    // The most instances a saved list may hold.
    SHOP_MAX_SAVED = 64,
};

// Scene initialisation: both lists, kept none, reroll price 10, enabled, and the per-cycle
// refresh (key 1). The caller binds the shop to the scene.
void cardShopInit(CardShop *shop, CGVScene *scene);
// New game: the generator from the game seed + 2, then, when the configuration stocks the
// shop, the standard projects and five deals.
void cardShopBegin(CardShop *shop, const CGVGameConf *conf);
// A shop instance of the card in the list (0 standard projects, 1 deals) at position.
CardInstance *shopCardCreate(CardShop *shop, uint32_t list, uint32_t position, const Card *card);
// One deal drawn into the deal list at position (64 tries, then "Public Address").
CardInstance *shopDrawDeal(CardShop *shop, uint32_t position);
// Replaces every deal but the kept one in place, then fills up to five when enabled.
void shopRefreshDeals(CardShop *shop);
// Per-cycle entry (key 1): refreshes from cycle 2 on; the reroll price returns to 10.
void shopCycle(void *instance);

void cardShopSave(CardShop *shop, OutputStream *out);
// Raises 0xF00 on an unsupported version, a bad tag, count, kept index or card name.
void cardShopLoad(CardShop *shop, InputStream *in);
// Why the shop refuses to sell the instance now, or null when it sells.
const char *shopBuyRefusal(const CGVScene *scene, const CardInstance *c);
// Why the shop refuses a reroll now, or null when it rerolls.
const char *shopRerollRefusal(const CGVScene *scene);

// ---------------------------------------------------------------- actions

struct NetBuyCard;
void netBuyCard(CGVScene *scene, NetBuyCard *record);
KIV(netAction(netBuyCard)) struct NetBuyCard {
    uint32_t card;
};

struct NetKeepCard;
void netKeepCard(CGVScene *scene, NetKeepCard *record);
KIV(netAction(netKeepCard)) struct NetKeepCard {
    uint32_t card;
    bool keep;
};

struct NetShopReroll;
void netShopReroll(CGVScene *scene, NetShopReroll *record);
KIV(netAction(netShopReroll)) struct NetShopReroll {
};
