// "Limited Term" (see Commitments.h).
#include <cstdio>

#include "src/Achievements.h"
#include "src/Scene.h"
#include "src/contracts/Commitments.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/contracts/TimeLimit";

namespace {

const char *describe(ContractInstance *c) {
    static char text[128];
    std::snprintf(text, sizeof text, "The game ends at the start of cycle %u. Achieve a victory condition before this.", c->endCycle);
    return text;
}

// finalCycle is 16 bits wide, so any end cycle above 0xFFFF is stored as 0xFFFF.
void activate(ContractInstance *c, uint8_t) { c->scene->finalCycle = uint16_t(c->endCycle > 0xFFFF ? 0xFFFF : c->endCycle); }

// The flag passed on turns true from the cycle before endCycle onward, as the end draws near.
uint32_t colour(ContractInstance *c) { return contractStatusColour(c->scene, 2, c->scene->clock.cycle + 1 >= c->endCycle); }

// At the end of the cycle the term's achievement is recorded, the game ends with end code 4, and
// the contract disposes itself so this runs once.
void endOfCycle(ContractInstance *c) {
    contractAward(c->scene, CGV_ACHIEVEMENT_TIME_LIMIT);
    sceneSetGameEnd(c->scene, 4);
    dispose(&c->d);
}

}  // namespace

// Start and end are both set to the given cycle, and describe prints that end cycle. The second
// argument is unused.
ContractInstance *tlInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t) {
    ContractInstance *c = contractAllocL(__func__, VORN_SRC, __LINE__, scene, sizeof(ContractInstance), type, nullptr);
    c->startCycle = cycle;
    c->endCycle = cycle;
    c->status = CONTRACT_PERMANENT;
    c->describe = describe;
    c->activate = activate;
    c->colour = colour;
    c->endOfCycle = endOfCycle;
    return c;
}

KIV_DECLARE_VAR(timeLimitContract);
KIV() extern const Contract timeLimitContract = {&KIV_VAR_timeLimitContract, "Limited Term", &spr.icons.unavailable[0], &spr.icons.hourglass[0],
                                                 CONTRACT_CATEGORY_SPECIAL, 0, nullptr, tlInit, nullptr};

#include "src/contracts/TimeLimit.kiv"
