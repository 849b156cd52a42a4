// The contracts' game actions: choosing offers, the paid reroll, choosing and activating a
// victory condition.
#include "src/contracts/ContractActions.h"

#include <cstdio>

#include "src/CGVNetMessage.h"
#include "src/EventLog.h"
#include "src/Refusal.h"
#include "src/Scene.h"

// Hands the text to the refusal routine with no log format, so only the player-facing message is
// shown.
static void errorPopup(const char *text) { cgvRefuseAction(text, nullptr); }

// Checks run in a fixed order and the first failure is returned. Negative reputation is refused
// before the unsigned cast, because -5 cast to uint32_t would become 4294967291 and pass any price
// comparison. In cycle 0 a reroll is refused even when it is affordable.
const char *contractRerollRefusal(const CGVScene *s) {
    const ContractsState *state = &s->contracts;
    if (!state->offersEnabled) return "Export contracts are disabled.";
    if (!s->coreStructure) return "You must place the train core first.";
    if (!state->next.count) return "There are no next contracts this cycle.";
    if (s->state.reputation < 0 || uint32_t(s->state.reputation) < state->rerollPrice)
        return "You do not have the reputation required to change the next contracts.";
    if (s->clock.cycle == 0) return "Spend reputation to change the next contracts immediately.";
    return nullptr;
}

void netSetContractNext(CGVScene *scene, NetSetContractNext *record) {
    ContractInstance *c = contractByID(scene, record->contract);
    ContractsState *state = &scene->contracts;
    // A contract that is not among the offers gives -1, and indices of 32 and more are ignored
    // because the selection is a 32-bit mask. For example, offer 2 toggles bit 0b100.
    int64_t i = aListIndexOfV(&state->next, c);
    if (i < 0 || i >= 32) return;
    if (record->select) state->selection |= 1u << i;
    else state->selection &= ~(1u << i);
}

void netRerollContracts(CGVScene *scene, NetRerollContracts *) {
    const char *refusal = contractRerollRefusal(scene);
    if (refusal) {
        // The popup is shown only where the action was issued locally; elsewhere a refused reroll
        // is dropped silently.
        if (cgvNetActionLocal) errorPopup(refusal);
        return;
    }
    ContractsState *state = &scene->contracts;
    // The price is paid before contractsReroll doubles it, so the first reroll of a cycle costs 10
    // and the next one costs 20.
    state->stats.rerolls++;
    scene->state.reputation -= int32_t(state->rerollPrice);
    contractsReroll(state);
}

void netSetContractVic(CGVScene *scene, NetSetContractVic *record) {
    ContractsState *state = &scene->contracts;
    // Without victory options the action is ignored. An out-of-range index is logged with no
    // player text, and the choice is left unchanged.
    if (!state->vicCount) return;
    if (record->index >= state->vicCount) {
        cgvRefuseAction(nullptr, "Cannot select victory contract out of bounds %u / %zu\n", unsigned(record->index),
                        size_t(state->vicCount));
        return;
    }
    state->vicChosen = record->index;
}

void netContractActivateVic(CGVScene *scene, NetContractActivateVic *record) {
    ContractsState *state = &scene->contracts;
    if (!state->vicCount) return;
    if (record->index >= state->vicCount) {
        cgvRefuseAction(nullptr, "Cannot activate victory contract out of bounds %u / %zu\n", unsigned(record->index),
                        size_t(state->vicCount));
        return;
    }
    // The index is checked against vicCount first, as in netSetContractVic, so contractVicActivate
    // always sees a valid vicChosen.
    state->vicChosen = record->index;
    contractVicActivate(scene);
}

#include "src/contracts/ContractActions.kiv"
