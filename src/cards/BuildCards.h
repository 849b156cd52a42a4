#pragma once
// The structure build cards: one card per industry and power plant kind, whose data is the
// kind's build descriptor, and the build functions the descriptors call.
#include <cstdint>

#include "src/cards/Card.h"
#include "src/structures/Structure.h"

extern const Card cementPlantCard, electrofuelPlantCard, explosivesFactoryCard, farmCard, foodFactoryCard,
    fuelRefineryCard, glassworksCard, goodsFactoryCard, ironOreMineCard, loggingCampCard, oilDerricksCard,
    plasticsPlantCard, sawmillCard, semiconductorFactoryCard, steelMillCard, stripMineCard;
extern const Card damCard, geothermalCard, powerPlantCard, solarFarmCard, windFarmCard;

// The descriptor of a build card, null for any other card.
const CGVBuildDescriptor *cardBuildDescriptor(const Card *card);
// The build cards' activate functions and restrictions windows (BuildCardUI.cpp) are
// declared in CardFunctions.h.
// What the placement tool reads of a card instance (void * there): the descriptor, the name, the ID.
const CGVBuildDescriptor *buildCardInstanceDescriptor(void *instance);
const char *buildCardInstanceName(void *instance);
uint32_t buildCardInstanceID(void *instance);

// The deposit check of the mine-like descriptors: null when a deposit of the descriptor's
// type lies in the footprint, else the descriptor's rule text.
const char *structureBuildDepositCheck(CGVScene *scene, const CGVBuildDescriptor *desc, int32_t x, int32_t y, int32_t w, int32_t h);
