// "Housing Target" (see Commitments.h) and the commitments of a new game.
#include "src/contracts/Commitments.h"

#include <cstdio>

#include "Vorn/src/Exception.h"
#include "Vorn/src/ds/LHMap.h"
#include "src/CGVIO.h"
#include "src/EventLog.h"
#include "src/GameConf.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Town.h"

static const char VORN_SRC[] = "src/contracts/Housing";

namespace {

HousingContract *housing(ContractInstance *c) { return reinterpret_cast<HousingContract *>(c); }

// Uses a single static buffer, so each call overwrites the text the previous call returned.
const char *describe(ContractInstance *c) {
    static char text[128];
    HousingContract *h = housing(c);
    const char *houses = h->target == 1 ? "house" : "houses";
    // Before the start cycle it names that cycle as the deadline. From then on it speaks of the
    // current cycle.
    if (c->scene->clock.cycle + 1 < c->startCycle)
        std::snprintf(text, sizeof text, "Grow the Town to at least %u %s before Cycle %u, then increasing by %u every cycle.",
                      h->target, houses, c->startCycle, h->increment);
    else
        std::snprintf(text, sizeof text, "Grow the Town to at least %u %s this cycle. The target will increase by %u every cycle.",
                      h->target, houses, h->increment);
    return text;
}

void activate(ContractInstance *c, uint8_t) {
    // Runs hbcCycle once every cycle, in the imports step of the cycle order.
    instanceListAdd(&c->scene->cycleList, &c->d, hbcCycle, CGV_CYCLE_IMPORTS, INSTANCE_LIST_AUTO_SEQUENCE);
}

uint32_t colour(ContractInstance *c) {
    uint32_t h = hbcHouseCount(c->scene);
    bool met = h >= housing(c)->target;
    // Met targets use status 1. An unmet target gets the warning flag only once the target
    // applies.
    return contractStatusColour(c->scene, met ? 1 : 0, !met && c->scene->clock.cycle + 1 >= c->startCycle);
}

void save(ContractInstance *c, OutputStream *out) {
    // Target is written first and then increment, and load reads them back in the same order.
    cgvIOWriteU(out, housing(c)->target);
    cgvIOWriteU(out, housing(c)->increment);
}

void load(ContractInstance *c, InputStream *in) {
    housing(c)->target = cgvIOReadU(in);
    housing(c)->increment = cgvIOReadU(in);
}

}  // namespace

uint32_t hbcHouseCount(const CGVScene *s) {
    if (!s->townHall) return 0;
    const CGVIndustry *in = reinterpret_cast<CGVStructure *>(s->townHall)->industry;
    if (!in) return 0;
    const LHMapEntry *e = lhMapGetEntry(&in->transientCounters, CGV_HOUSE_COUNT);
    int64_t n = e ? e->value.i : 0;
    // Clamps the counter to the unsigned 32-bit range: negative counts give 0 and counts beyond
    // the range give UINT32_MAX.
    return n <= 0 ? 0 : n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

void hbcCycle(void *instance) {
    auto *h = static_cast<HousingContract *>(instance);
    CGVScene *s = h->c.scene;
    uint32_t c = s->clock.cycle;
    // The announcement comes on the cycle before the start cycle, one cycle before any check.
    if (c + 1 == h->c.startCycle) sceneLog(s, CGVEVQ_NEWS, "Housing Target is now active");
    if (c < h->c.startCycle) return;
    // Each cycle below target adds one stigma. The log reports what contractAddStigma actually
    // added.
    if (hbcHouseCount(s) < h->target) {
        uint32_t added = contractAddStigma(s, 1);
        sceneLog(s, CGVEVQ_STIGMA, "Stigma increased by %u due to missing your Housing Target", added);
    }
    // The target grows every cycle, met or not. With the defaults that is 3, then 12, then 21.
    h->target += h->increment;
}

ContractInstance *hbcInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t) {
    ContractInstance *c = contractAllocL(__func__, VORN_SRC, __LINE__, scene, sizeof(HousingContract), type, nullptr);
    // Penalty, repeatable flag and permanent status give the card its stigma label, its repeat
    // icon and its status line.
    c->stigma = 1;
    c->startCycle = cycle;
    c->endCycle = 0;
    c->flags = CONTRACT_REPEATABLE;
    c->status = CONTRACT_PERMANENT;
    housing(c)->target = 3;
    housing(c)->increment = 9;
    c->describe = describe;
    c->activate = activate;
    c->colour = colour;
    c->activeView = hbcActiveUI;
    c->save = save;
    c->load = load;
    return c;
}

void contractBeginCommitments(CGVScene *scene, const CGVGameConf *conf) {
    if (conf->limitedTerm) contractActivate(contractNew(scene, &timeLimitContract, conf->endCycle, 0), 0);
    if (conf->housingTarget) {
        auto *h = reinterpret_cast<HousingContract *>(contractNew(scene, &houseBuildingContract, conf->housingFromCycle, 0));
        // Target and increment are set from the configuration before activation, so every cycle
        // uses the configured values.
        h->target = conf->housingFirstTarget;
        h->increment = conf->housingIncrement;
        contractActivate(&h->c, 0);
    }
    if (conf->netZeroPledge) {
        auto *p = reinterpret_cast<PledgeContract *>(contractNew(scene, &petroleumLimitContract, 0, 0));
        p->limit = conf->petroleumLimit;
        // The warning level is set 500000 below the limit.
        p->warningLevel = uint64_t(conf->petroleumLimit) - 500000;
        p->step = conf->petroleumLimit;
        contractActivate(&p->c, 0);
    }
}

KIV_DECLARE_VAR(houseBuildingContract);
KIV() extern const Contract houseBuildingContract = {&KIV_VAR_houseBuildingContract, "Housing Target", &spr.icons.housing[0], nullptr,
                                                     CONTRACT_CATEGORY_SPECIAL, 0, nullptr, hbcInit, nullptr};

#include "src/contracts/Housing.kiv"
