// The event cards, the card-making cards and their game actions.
#include "src/cards/EventCards.h"

#include <cstdio>

#include "Vorn/src/Exception.h"
#include "Vorn/src/math/Noise.h"
#include "src/CGVIDMap.h"
#include "src/EventLog.h"
#include "src/MapGen.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/cards/CardFunctions.h"
#include "src/cards/BuildCards.h"
#include "src/contracts/CardContracts.h"
#include "src/contracts/Contract.h"
#include "src/cards/Hand.h"

static const char VORN_SRC[] = "src/cards/EventCards";

// ---------------------------------------------------------------- availability

static bool addCardSlotAvailable(const CGVScene *scene, const Card *card) {
    // The hand's slot count plus copies of this card already owned must stay at or below 8. For
    // example, 6 slots with 2 copies owned gives 8, so the card is offered; 7 slots with 2 copies
    // gives 9, so it is not.
    return scene->state.cardSlots + cardCountOwned(scene, card) <= 8;
}

// A final cycle of 0 means the game has none, so the card is always offered. Otherwise the next
// cycle must still come before the final one. For example, with the final cycle 10, cycle 8 passes
// (9 < 10) and cycle 9 fails (10 < 10).
static bool resourceAidAvailable(const CGVScene *scene, const Card *) {
    uint32_t last = scene->finalCycle;
    return last == 0 || scene->clock.cycle + 1 < last;
}

// Both values are widened to signed 64-bit so the difference can go negative instead of wrapping.
// With distance 7, one owned copy leaves 6 > 5 and the card is offered; two owned copies leave 5
// and it is not.
static bool ridAvailable(const CGVScene *scene, const Card *card) {
    return int64_t(scene->state.industryDistance) - int64_t(cardCountOwned(scene, card)) > 5;
}

// Every owned copy counts as one future step of range. The sum is capped at 4, so range 3 with one
// copy owned still allows the card.
static bool itsrAvailable(const CGVScene *scene, const Card *card) {
    return scene->state.stationRange + cardCountOwned(scene, card) <= 4;
}

// Each owned copy counts as the 500 that netIncreaseTrainLoadingSpeed adds when played. Speed 4000
// with one copy owned gives 4500 < 5000, so the card is offered; with two copies it reaches 5000
// and is not.
static bool itlsAvailable(const CGVScene *scene, const Card *card) {
    return uint64_t(scene->state.peakLoadingSpeed) + 500ull * cardCountOwned(scene, card) < 5000;
}

// ---------------------------------------------------------------- the cards

KIV_DECLARE_VAR(addCardSlot);
// Each card record below takes the address of its own KIV_VAR_ variable as its first field, so
// there is one declaration per record.
KIV_DECLARE_VAR(resourceAid);
KIV_DECLARE_VAR(reputationUp);
KIV_DECLARE_VAR(reputationMultiplier);
KIV_DECLARE_VAR(removeStigma);
KIV_DECLARE_VAR(findDeposits);
KIV_DECLARE_VAR(industrialAid);
KIV_DECLARE_VAR(reduceIndustryDistance);
KIV_DECLARE_VAR(increaseTrainStationRange);
KIV_DECLARE_VAR(increaseTrainLoadingSpeed);
KIV_DECLARE_VAR(moveIndustry);
KIV_DECLARE_VAR(industryMetaAny);
KIV_DECLARE_VAR(powerMetaAny);
KIV_DECLARE_VAR(resourceMetaAny);

// Each record gives the name, text and card type, then the paint and activate functions. The
// availability slot holds the checks above for the cards that have one, and the last slot the
// extra-information window, filled only for Industrial Aid and two of the Any cards.
KIV() extern const Card addCardSlot = {&KIV_VAR_addCardSlot, "Powerful Official", "Prove that you can be trusted to wield more power. Gain 1 card slot.", CT_EXCLUSIVE_EVENT, 0, 0, 25, cardPaintEvent, addCardSlotActivate, nullptr, addCardSlotAvailable, nullptr};
KIV() extern const Card resourceAid = {&KIV_VAR_resourceAid, "Resource Aid", "Request resources to build infrastructure, quickly. Choose 2 resource import contracts to activate next cycle.", CT_EXCLUSIVE_EVENT, 0, 0, 25, resourceAidPaint, resourceAidActivate, nullptr, resourceAidAvailable, nullptr};
KIV() extern const Card reputationUp = {&KIV_VAR_reputationUp, "Public Address", "Deliver a speech that inspires trust in your abilities. Gain 50 reputation now or 100 next cycle.", CT_EXCLUSIVE_EVENT, 0, 0, 50, cardPaintEvent, reputationUpActivate, nullptr, nullptr, nullptr};
KIV() extern const Card reputationMultiplier = {&KIV_VAR_reputationMultiplier, "Campaign Promises", "Draw attention to your goals. Multiply reputation effects for a limited time.", CT_EXCLUSIVE_EVENT, 0, 0, 25, cardPaintEvent, reputationMultiplierActivate, nullptr, nullptr, nullptr};
KIV() extern const Card removeStigma = {&KIV_VAR_removeStigma, "PR Campaign", "Convince the public your achievements outweigh your failures. Can remove stigma.", CT_EVENT, 0, 0, 25, cardPaintEvent, removeStigmaActivate, nullptr, nullptr, nullptr};
KIV() extern const Card findDeposits = {&KIV_VAR_findDeposits, "Mining Survey", "Organise a search for new resources. Discover up to 3 new deposits.", CT_EVENT, 0, 0, 10, cardPaintEvent, findDepositsActivate, nullptr, nullptr, nullptr};
KIV() extern const Card industrialAid = {&KIV_VAR_industrialAid, "Industrial Aid", "Request aid to develop your manufacturing base. Gain an industry card that fills a gap in your production chains.", CT_EVENT, 0, 0, 10, cardPaintEvent, industrialAidActivate, nullptr, nullptr, industrialAidExtraInfo};
KIV() extern const Card reduceIndustryDistance = {&KIV_VAR_reduceIndustryDistance, "Relaxed Zoning", "Convince lawmakers to reduce the minimum distance between industries.", CT_EXCLUSIVE_EVENT, 0, 0, 15, cardPaintEvent, ridActivate, nullptr, ridAvailable, nullptr};
KIV() extern const Card increaseTrainStationRange = {&KIV_VAR_increaseTrainStationRange, "Short-Range Logistics", "Increase the resource pick-up and drop-off range of train stations", CT_EXCLUSIVE_EVENT, 0, 0, 20, cardPaintEvent, itsrActivate, nullptr, itsrAvailable, nullptr};
KIV() extern const Card increaseTrainLoadingSpeed = {&KIV_VAR_increaseTrainLoadingSpeed, "Freight Loading Optimisation", "Increase the loading and unloading speed of trains", CT_EXCLUSIVE_EVENT, 0, 0, 25, cardPaintEvent, itlsActivate, nullptr, itlsAvailable, nullptr};
KIV() extern const Card moveIndustry = {&KIV_VAR_moveIndustry, "Move Industry", "Select one ordinary industry or power plant to dismantle, and create its card", CT_EVENT, 0, 0, 10, cardPaintEvent, miActivate, nullptr, nullptr, nullptr};
KIV() extern const Card industryMetaAny = {&KIV_VAR_industryMetaAny, "Any Industry", "Use to create any ordinary industry build card of your choice.", CT_INDUSTRY_META, 0, 0, 20, maPaintImpl, industryMetaAnyActivate, nullptr, nullptr, anyCardExtraInfo};
KIV() extern const Card powerMetaAny = {&KIV_VAR_powerMetaAny, "Any Power Plant", "Use to create any ordinary power plant build card of your choice.", CT_POWER_META, 0, 0, 25, maPaintImpl, powerMetaAnyActivate, nullptr, nullptr, anyCardExtraInfo};
KIV() extern const Card resourceMetaAny = {&KIV_VAR_resourceMetaAny, "Any Resource", "Use to create any ordinary resource import card of your choice.", CT_RESOURCE_META, 0, 0, 10, maPaintImpl, resourceMetaAnyActivate, nullptr, nullptr, nullptr};

// ---------------------------------------------------------------- event actions


void netRemoveStigma(CGVScene *scene, NetRemoveStigma *record) {
    // Returns quietly when the ID names no played PR Campaign.
    CardInstance *c = cardPlayedByID(scene, record->cardID, &removeStigma);
    if (!c) return;
    CGVScene *s = scene;
    // record->level picks the option. A negative level trades the card for 25 reputation and logs
    // the amount actually gained. A positive level spends 50 reputation to drop 2 stigma. Zero
    // drops 1 stigma.
    if (record->level < 0) {
        dispose(&c->d);
        uint32_t gain = contractAddReputation(s, 25);
        sceneLog(scene, CGVEVQ_GOOD, "Gained %u reputation from PR Campaign", gain);
    } else if (record->level > 0) {
        // Both checks come before dispose, so a refused action keeps the card. For example, stigma
        // 1 with reputation 80 is refused, because 2 stigma cannot be removed.
        if (s->state.reputation < 50 || s->state.stigma < 2) {
            cgvRefuseAction(nullptr, "Cannot remove %u stigma at stigma %i and reputation %i\n", 2u, s->state.stigma,
                            s->state.reputation);
            return;
        }
        dispose(&c->d);
        s->state.reputation -= 50;
        s->state.stigma -= 2;
        sceneLog(scene, CGVEVQ_GOOD, "PR Campaign reduced stigma by %u at the cost of %u reputation", 2u, 50u);
    } else {
        if (s->state.stigma < 1) {
            cgvRefuseAction(nullptr, "Cannot remove %u stigma at stigma %i\n", 1u, s->state.stigma);
            return;
        }
        dispose(&c->d);
        s->state.stigma -= 1;
        sceneLog(scene, CGVEVQ_GOOD, "PR Campaign reduced stigma by %u", 1u);
    }
}

void netIncreaseTrainLoadingSpeed(CGVScene *scene, NetIncreaseTrainLoadingSpeed *record) {
    CardInstance *c = cardPlayedByID(scene, record->cardID, &increaseTrainLoadingSpeed);
    if (!c) return;
    dispose(&c->d);
    CGVScene *s = scene;
    // The sum is computed in 32 bits so adding 500 cannot wrap the 16-bit field, then clamped to
    // 0xFFFF. The log divides by 10, so 1500 is shown as 150%.
    uint32_t speed = s->state.peakLoadingSpeed + 500u;
    s->state.peakLoadingSpeed = uint16_t(speed > 0xFFFF ? 0xFFFF : speed);
    sceneLog(scene, CGVEVQ_GOOD, "Freight Loading Optimisation increased peak train loading speed to %u%%",
             unsigned(s->state.peakLoadingSpeed / 10));
}

void netReduceIndustryDistance(CGVScene *scene, NetReduceIndustryDistance *record) {
    CardInstance *c = cardPlayedByID(scene, record->cardID, &reduceIndustryDistance);
    if (!c) return;
    CGVScene *s = scene;
    // The distance is checked before the card is disposed, so a refusal at 0 leaves the card
    // playable and the decrement below never underflows.
    if (s->state.industryDistance == 0) {
        cgvRefuseAction(nullptr, "Minimum industry distance already at 0\n");
        return;
    }
    dispose(&c->d);
    s->state.industryDistance--;
    sceneLog(scene, CGVEVQ_GOOD, "Relaxed Zoning reduced minimum industry distance to %u", unsigned(s->state.industryDistance));
}

void netIncreaseTrainStationRange(CGVScene *scene, NetIncreaseTrainStationRange *record) {
    CardInstance *c = cardPlayedByID(scene, record->cardID, &increaseTrainStationRange);
    if (!c) return;
    dispose(&c->d);
    CGVScene *s = scene;
    // The card is consumed even when the range is already at 0xFF; the increment only stops the
    // value from passing that cap.
    if (s->state.stationRange < 0xFF) s->state.stationRange++;
    sceneLog(scene, CGVEVQ_GOOD, "Short-Range Logistics increased train station range to %u", unsigned(s->state.stationRange));
}

void netAddCardSlot(CGVScene *scene, NetAddCardSlot *record) {
    CardInstance *c = cardPlayedByID(scene, record->cardID, &addCardSlot);
    if (!c) return;
    dispose(&c->d);
    CGVScene *s = scene;
    // As with station range, the slot count stops at 0xFF while the card is still consumed.
    if (s->state.cardSlots < 0xFF) s->state.cardSlots++;
    sceneLog(scene, CGVEVQ_GOOD, "Powerful Official increased number of card slots to %u", unsigned(s->state.cardSlots));
}

void netReputationUp(CGVScene *scene, NetReputationUp *record) {
    CardInstance *c = cardPlayedByID(scene, record->cardID, &reputationUp);
    if (!c) return;
    // Mode 0 grants 50 reputation at once. Any other mode starts reputationUpContract at the
    // current cycle, which the log announces as arriving in 1 cycle.
    if (record->mode == 0) {
        dispose(&c->d);
        sceneLog(scene, CGVEVQ_GOOD, "Gained 50 reputation from Public Address");
        contractAddReputationUnshifted(scene, 50);
        return;
    }
    dispose(&c->d);
    contractActivate(contractNew(scene, &reputationUpContract, scene->clock.cycle, 0), 0);
    sceneLog(scene, CGVEVQ_GOOD, "Preparing for Public Address in 1 cycle");
}

void netReputationMultiplier(CGVScene *scene, NetReputationMultiplier *record) {
    CardInstance *c = cardPlayedByID(scene, record->cardID, &reputationMultiplier);
    if (!c) return;
    // Values above 2 are clamped to 2, so any out-of-range mode uses the third entry of both TYPES
    // and campaignPromisesModes.
    uint32_t mode = record->mode > 2 ? 2 : record->mode;
    static const Contract *const TYPES[3] = {&reputationMultiplierContract0, &reputationMultiplierContract1,
                                            &reputationMultiplierContract2};
    dispose(&c->d);
    CGVScene *s = scene;
    // A mode whose stigma increase is 0 only logs the activation. Otherwise the amount
    // contractAddStigma reports as added is logged before the contract starts.
    uint32_t increase = campaignPromisesModes[mode].stigmaIncrease;
    if (increase == 0) {
        sceneLog(scene, CGVEVQ_NEUTRAL, "Campaign Goals are now active");
    } else {
        uint32_t added = contractAddStigma(s, increase);
        sceneLog(scene, CGVEVQ_STIGMA, "Gained %u stigma from excessive Campaign Goals", added);
    }
    contractActivate(contractNew(s, TYPES[mode], s->clock.cycle, 0), 0);
}

void netFindDeposits(CGVScene *scene, NetFindDeposits *record) {
    // The deposit type is validated before the card is looked up, so a bad type refuses without
    // consuming the card.
    if (record->type >= DEPOSIT_TYPE_COUNT) {
        cgvRefuseAction(nullptr, "Cannot find deposits for invalid type %u\n", unsigned(record->type));
        return;
    }
    CardInstance *c = cardPlayedByID(scene, record->cardID, &findDeposits);
    if (!c) return;
    dispose(&c->d);
    CGVScene *s = scene;
    CGVMap *m = &s->map;
    // The map seed is mixed with the step count, so surveys played at different steps draw
    // different positions.
    uint64_t seed = m->seed ^ s->clock.steps;
    uint32_t before = m->deposits.count;
    // The first pass places deposits of the requested type. The second places a type drawn from
    // noise on the low 32 bits of the seed, reduced modulo DEPOSIT_TYPE_COUNT.
    mapGenDeposits(&m->deposits, m->owners, m->width, m->height, seed, 1, 2, s->state.industryDistance, record->type);
    uint32_t other = uint32_t(iNoiseI(int32_t(uint32_t(seed)))) % DEPOSIT_TYPE_COUNT;
    mapGenDeposits(&m->deposits, m->owners, m->width, m->height, seed, 0, 1, s->state.industryDistance, other);
    // New deposits are appended after index before. If neither pass added any, the card is still
    // gone and only "found nothing" is logged.
    if (m->deposits.count <= before) {
        sceneLog(scene, CGVEVQ_NEUTRAL, "Mining Survey found nothing.");
        return;
    }
    // One event per new deposit, each with a 1×1 area at its tile. A type with no attribute entry
    // is shown as "?".
    const auto *d = reinterpret_cast<const CGVDeposit *>(m->deposits.data);
    for (uint32_t i = before; i < m->deposits.count; i++) {
        CGVEventCause cause{};
        cause.area[0] = d[i].x;
        cause.area[1] = d[i].y;
        cause.area[2] = 1;
        cause.area[3] = 1;
        const KivValue_DepositType *info = kivAttr_DepositType(int32_t(d[i].type));
        cgvEventLog(&s->eventLog, CGVEVQ_GOOD, CGV_CAUSE_AREA, &cause, "Mining Survey found %s!",
                    info ? info->displayName : "?");
    }
}

// ---------------------------------------------------------------- card-making

bool cardMakingFits(const CardInstance *played) { return played->location == CL_HAND || !cardHandFull(played->scene); }

// Puts the new card where the played one stood and consumes the played one. A bonus card
// whose new card finds no free slot is refused (another player's purchase may have filled
// the hand since the choice was made).
static void makeCard(CardInstance *played, const Card *made) {
    // The check passes when the played card came from the hand, since its own slot frees up, or
    // when the hand has a free slot.
    if (!cardMakingFits(played)) {
        cgvRefuseAction(nullptr, "No free card slot for %s\n", made->name);
        return;
    }
    CGVScene *scene = played->scene;
    // The position is read while the played instance still exists, because it is disposed before
    // the new card is inserted there.
    uint32_t position = cardHandPosition(played);
    sceneLog(scene, CGVEVQ_NEUTRAL, "%s created card: %s", played->card->name, made->name);
    dispose(&played->d);
    cardInsertImpl(scene, made, position, false);
}

void netMetaAny(CGVScene *scene, NetMetaAny *record) {
    // The nullptr means any played card is accepted here; the type checks below restrict it to
    // meta cards.
    CardInstance *c = cardPlayedByID(scene, record->cardID, nullptr);
    if (!c) return;
    uint32_t type = record->type;
    // Only industry build, resource and power build cards can be produced.
    if (type != CT_INDUSTRY_BUILD && type != CT_RESOURCE && type != CT_POWER_BUILD) {
        cgvRefuseAction(nullptr, "Meta card cannot produce card of type %u\n", type);
        return;
    }
    // Each meta card makes the cards of the type just below its own.
    if (c->card->type != type + 1) {
        cgvRefuseAction(nullptr, "Cannot play %s with this action\n", c->card->name);
        return;
    }
    // A table without typeCounts gives count 0, so every index is refused.
    size_t count = cardTableGet()->typeCounts ? cardTableGet()->typeCounts[type] : 0;
    if (record->index >= count) {
        cgvRefuseAction(nullptr, "Meta card index out of bounds %u / %zu for type %u\n", unsigned(record->index), count, type);
        return;
    }
    makeCard(c, cardTableGet()->byType[type][record->index]);
}

void netIndustrialAid(CGVScene *scene, NetIndustrialAid *record) {
    // The picked index is checked before the card lookup, so a bad index refuses without consuming
    // Industrial Aid.
    size_t count = cardTableGet()->typeCounts ? cardTableGet()->typeCounts[CT_INDUSTRY_BUILD] : 0;
    if (record->pickedCardIndex >= count) {
        cgvRefuseAction(nullptr, "Cannot create invalid industry build card index %u / %zu\n",
                        unsigned(record->pickedCardIndex), count);
        return;
    }
    CardInstance *c = cardPlayedByID(scene, record->cardID, &industrialAid);
    if (!c) return;
    makeCard(c, cardTableGet()->byType[CT_INDUSTRY_BUILD][record->pickedCardIndex]);
}

// Returns the two industry build cards with the fewest copies in hand plus built structures, with
// ties going to the lower order. Logging camp and farm start with maximal counts, so any table
// card replaces them. They are returned, with index 0, only when the table has fewer than two
// industry build cards.
IndustrialAidPicks industrialAidPick(const CGVScene *scene) {
    struct Pick {
        uint64_t have;
        uint32_t order;
        const Card *card;
        uint32_t index;
    };
    Pick first{UINT64_MAX, UINT32_MAX, &loggingCampCard, 0}, second{UINT64_MAX, UINT32_MAX, &farmCard, 0};
    uint32_t n = cardTableGet()->typeCounts ? cardTableGet()->typeCounts[CT_INDUSTRY_BUILD] : 0;
    // The loop walks the table from last to first. The comparison is strict, so on an exact tie in
    // both count and order the card met earlier (the higher index) is kept.
    for (uint32_t i = n; i-- > 0;) {
        const Card *card = cardTableGet()->byType[CT_INDUSTRY_BUILD][i];
        const auto *desc = static_cast<const CGVBuildDescriptor *>(card->data);
        uint64_t have = cardCountInHand(scene, card);
        // A structure counts toward a card when its reader function is the card descriptor's read.
        // A card with no descriptor counts only its copies in hand.
        for (const LHMapEntry *e = scene->structureIDs.map.first; e && desc; e = e->next) {
            const auto *st = static_cast<const CGVStructure *>(e->value.p);
            if (st->reader && st->reader->as.function.address == reinterpret_cast<void (*)()>(desc->read)) have++;
        }
        // A card that beats first replaces it outright, and second is compared only when first is
        // not beaten. For example, counts 2, 0, 1 in walk order leave first with count 0 and
        // second with count 2.
        auto lower = [&](const Pick &p) { return have < p.have || (have == p.have && card->order < p.order); };
        if (lower(first)) first = Pick{have, card->order, card, i};
        else if (lower(second)) second = Pick{have, card->order, card, i};
    }
    return IndustrialAidPicks{first.card, second.card, first.index, second.index};
}

void netMoveIndustry(CGVScene *scene, NetMoveIndustry *record) {
    // An industry whose card field is null cannot be moved. Its name is taken from its owner when
    // it has one.
    auto *industry = static_cast<CGVIndustry *>(cgvIndustryByID(scene, record->industry));
    const auto *made = static_cast<const Card *>(industry->card);
    if (!made) {
        cgvRefuseAction(nullptr, "Cannot move industry %s\n", industry->owner ? industry->owner->d.name : industry->d.name);
        return;
    }
    CardInstance *c = cardPlayedByID(scene, record->cardID, &moveIndustry);
    if (!c) return;
    // The fit check comes after the card lookup and before anything is disposed, so a refusal
    // leaves both the industry and the card in place.
    if (!cardMakingFits(c)) {
        cgvRefuseAction(nullptr, "No free card slot for %s\n", made->name);
        return;
    }
    // The position is taken before the played card is disposed. Then the owner (or the industry
    // itself) is removed, the card is consumed, and the industry's card is inserted at that
    // position.
    uint32_t position = cardHandPosition(c);
    dispose(industry->owner ? &industry->owner->d : &industry->d);
    dispose(&c->d);
    cardInsertImpl(scene, made, position, false);
    sceneLog(scene, CGVEVQ_NEUTRAL, "%s was dismantled", made->name);
}

#include "src/cards/EventCards.kiv"
