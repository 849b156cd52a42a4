// "Net Zero Pledge" (see Commitments.h).
#include <cstdio>

#include "src/CGVIO.h"
#include "src/EventLog.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/contracts/Commitments.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/contracts/PetroleumLimit";

namespace {

// The cast relies on a PledgeContract starting with its ContractInstance, as plStep reaches the
// same object through p->c; plInit allocates sizeof(PledgeContract) for each instance so the
// pledge fields exist.
PledgeContract *pledge(ContractInstance *c) { return reinterpret_cast<PledgeContract *>(c); }

// The text lives in one static buffer that the next call overwrites, and the limit is printed
// divided by 1000, so the default limit of 5000000 reads as 5000.
const char *describe(ContractInstance *c) {
    static char text[128];
    std::snprintf(text, sizeof text, "Extract and import no more than a sum total of %llu petroleum.",
                  static_cast<unsigned long long>(pledge(c)->limit / 1000));
    return text;
}

void activate(ContractInstance *c, uint8_t restoring) {
    PledgeContract *p = pledge(c);
    uint64_t total = c->scene->state.extractionTotal;
    // On restore, the limit and warning level are stepped up past the current extraction total so
    // the first plStep does not charge for extraction already counted. With the defaults and a
    // total of 12300000, the limit goes 5000000, 10000000, 15000000 and the warning level goes
    // 4500000, 9500000, 14500000. A zero step skips this, since both loops would never end.
    if (restoring && p->step) {
        while (p->limit < total) p->limit += p->step;
        while (total >= p->warningLevel) p->warningLevel += p->step;
    }
    // plStep runs at the cards stage of every step from now on.
    instanceListAdd(&c->scene->stepList, &c->d, plStep, CGV_STEP_CARDS, INSTANCE_LIST_AUTO_SEQUENCE);
}

// The limit, the warning level and the step go with the game: without them a loaded game
// would count from the defaults and differ from the one that went on.
void save(ContractInstance *c, OutputStream *out) {
    cgvIOWriteU64(out, pledge(c)->limit);
    cgvIOWriteU64(out, pledge(c)->warningLevel);
    cgvIOWriteU(out, pledge(c)->step);
}

void load(ContractInstance *c, InputStream *in) {
    // Fields are read in the order and widths that save writes them: 64-bit limit, 64-bit warning
    // level, then the step.
    if (c->kindVersion < 1) return;  // older saves: the defaults, raised past the total
    uint64_t limit = cgvIOReadU64(in), warning = cgvIOReadU64(in);
    uint32_t step = cgvIOReadU(in);
    // A step of 0 is refused because activate and plStep skip all their work when the step is 0,
    // so the pledge would never warn or charge again.
    if (step == 0) THROW(EX_BAD_DATA, "Invalid petroleum limit step 0");
    pledge(c)->limit = limit;
    pledge(c)->warningLevel = warning;
    pledge(c)->step = step;
}

}  // namespace

// Each step compares the scene's extraction total with the pledge. Every warning level crossed
// logs one warning and moves up by a step. Every limit passed adds one stigma, counts one breach
// in timesSatisfied and raises the limit by a step. With limit 5000000 and a total of 11000000,
// the loop runs twice, leaving the limit at 15000000 with two stigma charged.
void plStep(void *instance) {
    PledgeContract *p = static_cast<PledgeContract *>(instance);
    CGVScene *s = p->c.scene;
    uint64_t P = s->state.extractionTotal;
    // Adding a zero step would never end the loops below.
    if (p->step == 0) return;
    while (P >= p->warningLevel) {
        p->warningLevel += p->step;
        sceneLog(s, CGVEVQ_ANGRY, "You are about to break your Net Zero Pledge");
    }
    while (p->limit < P) {
        p->c.timesSatisfied++;
        p->limit += p->step;
        uint32_t added = contractAddStigma(s, 1);
        sceneLog(s, CGVEVQ_STIGMA, "Stigma increased by %u due to breaking your Net Zero Pledge", added);
    }
}

// Defaults: breach at 5000000, warn 500000 earlier at 4500000, and both move by 5000000 after each
// crossing. endCycle 0 goes with the permanent status; the cycle argument is only kept as
// startCycle.
ContractInstance *plInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t) {
    ContractInstance *c = contractAllocL(__func__, VORN_SRC, __LINE__, scene, sizeof(PledgeContract), type, nullptr);
    // load reads the three saved fields only when kindVersion is at least 1.
    c->kindVersion = 1;
    c->stigma = 1;
    c->startCycle = cycle;
    c->endCycle = 0;
    c->flags = CONTRACT_REPEATABLE;
    c->status = CONTRACT_PERMANENT;
    pledge(c)->limit = 5000000;
    pledge(c)->warningLevel = 4500000;
    pledge(c)->step = 5000000;
    c->describe = describe;
    c->activate = activate;
    c->activeView = plActiveUI;
    c->save = save;
    c->load = load;
    return c;
}

KIV_DECLARE_VAR(petroleumLimitContract);
// A special-category type with no availability function and no parameters; plInit builds each
// instance.
KIV() extern const Contract petroleumLimitContract = {&KIV_VAR_petroleumLimitContract, "Net Zero Pledge", &spr.icons.petroleumLimit[0], nullptr,
                                                      CONTRACT_CATEGORY_SPECIAL, 0, nullptr, plInit, nullptr};

#include "src/contracts/PetroleumLimit.kiv"
