#pragma once
// The cards that are not structure build cards: the event cards, the card-making cards
// (the three meta cards, Industrial Aid, Move Industry) and Resource Aid, with the game
// actions that apply them. Every action looks its card up by ID first (0x400 "The card no
// longer exists.") and consumes the card by disposing it.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/cards/Card.h"

struct CGVScene;

extern const Card addCardSlot, resourceAid, reputationUp, reputationMultiplier, removeStigma, findDeposits,
    industrialAid, reduceIndustryDistance, increaseTrainStationRange, increaseTrainLoadingSpeed, moveIndustry,
    industryMetaAny, powerMetaAny, resourceMetaAny;

// "Campaign Promises" plays its modes as the contracts' campaignPromisesModes (src/contracts/CardContracts.h).

// ---------------------------------------------------------------- event actions

// level < 0: gain 25 reputation (shifted); 0: remove 1 stigma; > 0: remove 2 stigma for 50
// reputation. Counters never pass below 0: an effect that no longer fits (another player's
// card spent the stigma first) is refused.
struct NetRemoveStigma;
void netRemoveStigma(CGVScene *scene, NetRemoveStigma *record);
KIV(netAction(netRemoveStigma)) struct NetRemoveStigma {
    uint32_t cardID;
    int8_t level;
};

// Up to three new deposits, the first one or two of the chosen type (0 to 3).
struct NetFindDeposits;
void netFindDeposits(CGVScene *scene, NetFindDeposits *record);
KIV(netAction(netFindDeposits)) struct NetFindDeposits {
    uint32_t cardID;
    uint8_t type;
};

struct NetAddCardSlot;
void netAddCardSlot(CGVScene *scene, NetAddCardSlot *record);
KIV(netAction(netAddCardSlot)) struct NetAddCardSlot {
    uint32_t cardID;
};

// mode 0: 50 reputation now; else 100 one cycle later.
struct NetReputationUp;
void netReputationUp(CGVScene *scene, NetReputationUp *record);
KIV(netAction(netReputationUp)) struct NetReputationUp {
    uint32_t cardID;
    uint8_t mode;
};

struct NetReputationMultiplier;
void netReputationMultiplier(CGVScene *scene, NetReputationMultiplier *record);
KIV(netAction(netReputationMultiplier)) struct NetReputationMultiplier {
    uint32_t cardID;
    uint8_t mode;
};

// Refused when the distance is already 0.
struct NetReduceIndustryDistance;
void netReduceIndustryDistance(CGVScene *scene, NetReduceIndustryDistance *record);
KIV(netAction(netReduceIndustryDistance)) struct NetReduceIndustryDistance {
    uint32_t cardID;
};

struct NetIncreaseTrainStationRange;
void netIncreaseTrainStationRange(CGVScene *scene, NetIncreaseTrainStationRange *record);
KIV(netAction(netIncreaseTrainStationRange)) struct NetIncreaseTrainStationRange {
    uint32_t cardID;
};

struct NetIncreaseTrainLoadingSpeed;
void netIncreaseTrainLoadingSpeed(CGVScene *scene, NetIncreaseTrainLoadingSpeed *record);
KIV(netAction(netIncreaseTrainLoadingSpeed)) struct NetIncreaseTrainLoadingSpeed {
    uint32_t cardID;
};

// ---------------------------------------------------------------- card-making actions

// The card of per-type index `index` of type `type` (0, 2 or 4) in the played card's place.
struct NetMetaAny;
void netMetaAny(CGVScene *scene, NetMetaAny *record);
KIV(netAction(netMetaAny)) struct NetMetaAny {
    uint32_t cardID;
    uint8_t type;
    uint8_t index;
};

// The industry build card of the index in the played card's place.
struct NetIndustrialAid;
void netIndustrialAid(CGVScene *scene, NetIndustrialAid *record);
KIV(netAction(netIndustrialAid)) struct NetIndustrialAid {
    uint32_t cardID;
    uint8_t pickedCardIndex;
};

// Dismantles the industry and puts the card it was built from in the played card's place.
struct NetMoveIndustry;
void netMoveIndustry(CGVScene *scene, NetMoveIndustry *record);
KIV(netAction(netMoveIndustry)) struct NetMoveIndustry {
    uint32_t cardID;
    uint32_t industry;
};

// Industrial Aid's two picks: per-type indices in the industry build cards.
struct IndustrialAidPicks {
    const Card *first, *second;
    uint32_t firstIndex, secondIndex;
};
IndustrialAidPicks industrialAidPick(const CGVScene *scene);

// Whether a card made from the played instance fits: a hand card is replaced in place, a
// bonus card needs a free slot.
bool cardMakingFits(const CardInstance *played);
