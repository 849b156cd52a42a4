// The contracts that cards make, on their contract cards: the countdown of "Public Address";
// an import's renew toggle and the amount taken from the Import Dock (see CardContracts.h).
#include <cstdio>

#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/Scene.h"
#include "src/contracts/CardContracts.h"
#include "src/contracts/ContractCardView.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Label.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/contracts/CardContractsView";

extern const KivDeclaration KIV_STRUCT_NetImportRenew;

namespace {

// The label's text buffer is rewritten by countdownText each time the text is read, and the
// contract pointer says which countdown to read from.
struct CountdownLabel {
    Label label;
    ReputationUpContract *contract;
    char text[24];
};

const char *countdownText(VsStr *source) {
    // The countdown is in steps, and 60 steps count as one second. For example, a countdown of
    // 7500 gives 125 seconds, which shows as "02:05".
    auto *l = static_cast<CountdownLabel *>(source->pointer);
    uint32_t seconds = l->contract->countdown / 60;
    std::snprintf(l->text, sizeof l->text, "%02u:%02u", seconds / 60, seconds % 60);
    return l->text;
}

// This cast holds because ImportContract begins with its ContractInstance member, so both share
// one address. Use it only on contracts of an import contract type.
ImportContract *imp(ContractInstance *c) { return reinterpret_cast<ImportContract *>(c); }
// The import's parameters come from the contract type's parameters pointer, so this only suits
// contracts whose type is one of the import contract types.
const ImportParams *ip(const ContractInstance *c) { return static_cast<const ImportParams *>(c->type->parameters); }

// The pressed state is read from the contract each time it is asked for, so the toggle shows
// whatever renew value the network action last applied.
bool renewPressed(Button *b) { return imp(reinterpret_cast<ContractInstance *>(b->clickData[0]))->renew != 0; }

// A click does not change renew itself. It sends a NetImportRenew with the contract's ID and the
// opposite of the current value, and netImportRenew applies that change.
void renewClick(Button *b) {
    auto *c = reinterpret_cast<ContractInstance *>(b->clickData[0]);
    NetImportRenew record{c->id, !imp(c)->renew};
    cgvNetActionImpl(c->scene, &KIV_STRUCT_NetImportRenew, &record);
}

// Both values feed the progress label: the amount taken so far over the amount delivered to the
// dock, both in thousandths.
int32_t takenValue(VsInt *source) { return imp(static_cast<ContractInstance *>(source->pointer))->taken; }
int32_t atDockMax(VsInt *source) { return int32_t(ip(static_cast<ContractInstance *>(source->pointer))->amountAtDock); }

// The tooltip depends on whether the scene's cycle has reached the contract's start cycle yet.
const char *takenTooltip(VsStr *source) {
    auto *c = static_cast<ContractInstance *>(source->pointer);
    return c->scene->clock.cycle < c->startCycle ? "Not yet active"
                                                 : "The amount from this contract that you have taken from the Import Dock";
}

}  // namespace

void rucUI(ContractInstance *c, ContractComponent *card) {
    // The contract is bound inside the init callback, so countdownText always has a contract to
    // read when the status line paints.
    CountdownLabel *l = componentNewL<CountdownLabel>(__func__, VORN_SRC, __LINE__, [&](CountdownLabel *l) {
        labelInit(&l->label);
        l->contract = reinterpret_cast<ReputationUpContract *>(c);
    });
    l->label.font = &fonts.ubuntu12M;
    contractCardStatusLine(card, &l->label, &spr.icons.hourglass[0], countdownText, false);
}

void piActiveUI(ContractInstance *c, ContractComponent *card) {
    // The row holds the renew toggle at position 0 and the taken amount at position 1. The whole
    // row then joins the card's bar.
    Bar *row = barNewLH(__func__, VORN_SRC, __LINE__);
    ToggleButton *renew = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    renew->button.label.c.d.name = "RenewToggleButton";
    renew->button.label.text = vsValue<const char *>("-10 renew");
    renew->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.reputation[0]);
    renew->button.label.c.tooltip = vsValue<const char *>("When this contract ends, spend 10 reputation to repeat it for an additional cycle.");
    // Both renewPressed and renewClick read the contract back from clickData[0].
    renew->button.clickData[0] = reinterpret_cast<uintptr_t>(c);
    renew->button.isPressed = renewPressed;
    renew->action = renewClick;
    barAdd(row, &renew->button.label.c, 0);
    // importGoodIndex gives 0 to 15, which picks the good's own resource icon.
    ProgressLabel *taken = contractProgressLabel(c, ip(c)->suffix, 0, &spr.icons.resources[importGoodIndex(ip(c))], takenValue, atDockMax);
    taken->base.label.font = &fonts.ubuntu12M;
    taken->base.label.c.tooltip.pointer = c;
    taken->base.label.c.tooltip.getter = takenTooltip;
    barAdd(row, &taken->base.label.c, 1);
    barAddOrDispose(&card->bar, &row->c, 0);
}
