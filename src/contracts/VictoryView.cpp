// The victory conditions' progress on their contract cards (see Victory.h).
#include <cstdio>

#include "src/CGVPaint.h"
#include "src/Scene.h"
#include "src/contracts/ContractCardView.h"
#include "src/contracts/Victory.h"
#include "src/res/ResourceSets.h"

namespace {

// Clamps are used so values passed to the 32-bit bar stay in range.
uint64_t clampTo(uint64_t v, uint64_t max) { return v < max ? v : max; }

// The world of the contract a progress label shows.
const CGVScene *worldOf(const void *contract) { return static_cast<const ContractInstance *>(contract)->scene; }

// Reputation is passed on unclamped and may be negative or above the goal.
int32_t reputationValue(VsInt *source) { return worldOf(source->pointer)->state.reputation; }
int32_t reputationMax(VsInt *) { return int32_t(VIC_REPUTATION); }
// Clamped at INT32_MAX because the gain is unsigned and wider than the bar's int32_t.
int32_t townValue(VsInt *source) { return int32_t(clampTo(vicTownGain(worldOf(source->pointer)), INT32_MAX)); }
int32_t townMax(VsInt *) { return int32_t(VIC_TOWN_REPUTATION); }
// Capacity is clamped at the 500000000 goal, which still fits in int32_t, so the bar stops full.
int32_t powerValue(VsInt *source) { return int32_t(clampTo(worldOf(source->pointer)->power.lastCapacity, VIC_POWER)); }
int32_t powerMax(VsInt *) { return int32_t(VIC_POWER); }
// The total is converted from thousandths to units, then clamped at 125000 so the bar never
// overfills.
int32_t exportValue(VsInt *source) {
    return int32_t(clampTo(vicExportedTotal(worldOf(source->pointer)) / 1000, VIC_EXPORT_UNITS));
}
int32_t exportMax(VsInt *) { return int32_t(VIC_EXPORT_UNITS); }
int32_t resourceValue(VsInt *source) {
    const VictoryResourceParams *p = vicResourceParams(static_cast<ContractInstance *>(source->pointer));
    // Same as the total, for one good: units, clamped at that goal's amount.
    return int32_t(clampTo(vicExported(worldOf(source->pointer), vicResourceGood(p)) / 1000, p->amount));
}
int32_t resourceMax(VsInt *source) { return int32_t(vicResourceParams(static_cast<ContractInstance *>(source->pointer))->amount); }

// Text shows the actual capacity in a unit picked for its size, against the fixed 500MW goal.
const char *powerText(VsStr *source) {
    auto *l = static_cast<ProgressLabel *>(source->pointer);
    uint64_t w = worldOf(l->maximum.pointer)->power.lastCapacity;
    std::snprintf(l->base.buffer, l->base.bufferSize, "%.*f%s/%uMW", int(cgvPowerUnitDecimals(w)),
                  double(w) / double(cgvPowerUnitDivisor(w)), cgvPowerUnitName(w), 500u);
    return l->base.buffer;
}

// Unlike the bar, the text is not clamped and can show more than 125000.
const char *exportText(VsStr *source) {
    auto *l = static_cast<ProgressLabel *>(source->pointer);
    std::snprintf(l->base.buffer, l->base.bufferSize, "%llu/%i", static_cast<unsigned long long>(vicExportedTotal(worldOf(l->maximum.pointer)) / 1000),
                  int(VIC_EXPORT_UNITS));
    return l->base.buffer;
}

// The text is unclamped like exportText, so it can show more exported than the goal.
const char *resourceText(VsStr *source) {
    auto *l = static_cast<ProgressLabel *>(source->pointer);
    const VictoryResourceParams *p = vicResourceParams(static_cast<ContractInstance *>(l->maximum.pointer));
    std::snprintf(l->base.buffer, l->base.bufferSize, "%llu/%u",
                  static_cast<unsigned long long>(vicExported(worldOf(l->maximum.pointer), vicResourceGood(p)) / 1000), p->amount);
    return l->base.buffer;
}

}  // namespace

// Reputation and town goals keep the label's own text with a fixed suffix. Power, total export and
// resource goals swap in a getter whose source is the label, reaching the contract through the
// maximum source. Any type not named falls to the resource branch.
void vicView(ContractInstance *c, ContractComponent *card) {
    const Contract *t = c->type;
    ProgressLabel *l;
    if (t == &vicReputation) {
        l = contractProgressLabel(c, "/2500", 0, &spr.icons.reputation[0], reputationValue, reputationMax);
    } else if (t == &vicTownReputation) {
        l = contractProgressLabel(c, "/250", 0, &spr.icons.reputation[0], townValue, townMax);
    } else if (t == &vicPower) {
        l = contractProgressLabel(c, nullptr, 64, &spr.icons.electricity[0], powerValue, powerMax);
        l->base.label.text.pointer = l;
        l->base.label.text.getter = powerText;
    } else if (t == &vicExportMass) {
        l = contractProgressLabel(c, nullptr, 32, &spr.icons.crate[0], exportValue, exportMax);
        l->base.label.text.pointer = l;
        l->base.label.text.getter = exportText;
    } else {
        l = contractProgressLabel(c, nullptr, 32, &spr.icons.resources[vicResourceGood(vicResourceParams(c))], resourceValue, resourceMax);
        l->base.label.text.pointer = l;
        l->base.label.text.getter = resourceText;
    }
    barAddOrDispose(&card->bar, &l->base.label.c, 0);
}
