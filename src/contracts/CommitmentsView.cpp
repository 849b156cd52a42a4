// The commitments' status lines on their contract cards: the town's houses against the
// Housing Target, the petroleum extracted and imported against the Net Zero Pledge.
#include <cstdio>

#include "src/Scene.h"
#include "src/contracts/Commitments.h"
#include "src/contracts/ContractCardView.h"
#include "src/gui/Label.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/contracts/CommitmentsView";

namespace {

// A status line whose text its getter writes from the contract on every paint.
struct StatusLabel {
    Label label;
    ContractInstance *contract;
    char text[48];
};

void statusLine(ContractInstance *c, ContractComponent *card, const Sprite *icon, const char *(*getter)(VsStr *)) {
    StatusLabel *l = componentNewL<StatusLabel>(__func__, VORN_SRC, __LINE__, [&](StatusLabel *l) {
        labelInit(&l->label);
        l->contract = c;
    });
    contractCardStatusLine(card, &l->label, icon, getter, true);
}

const char *countText(VsStr *source) {
    auto *l = static_cast<StatusLabel *>(source->pointer);
    std::snprintf(l->text, sizeof l->text, "%u/%u", hbcHouseCount(l->contract->scene),
                  reinterpret_cast<HousingContract *>(l->contract)->target);
    return l->text;
}

const char *pledgeText(VsStr *source) {
    auto *l = static_cast<StatusLabel *>(source->pointer);
    std::snprintf(l->text, sizeof l->text, "%llu/%llu", static_cast<unsigned long long>(l->contract->scene->state.extractionTotal / 1000),
                  static_cast<unsigned long long>(reinterpret_cast<PledgeContract *>(l->contract)->limit / 1000));
    return l->text;
}

}  // namespace

void hbcActiveUI(ContractInstance *c, ContractComponent *card) { statusLine(c, card, &spr.icons.housing[0], countText); }

void plActiveUI(ContractInstance *c, ContractComponent *card) { statusLine(c, card, &spr.icons.resources[8], pledgeText); }
