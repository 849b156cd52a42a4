// Export deliveries on their contract cards: the amount delivered and lying in the Export
// Dock against the amount asked (see ResourceContracts.h).
#include <cstdio>

#include "src/CGVPaint.h"
#include "src/Scene.h"
#include "src/contracts/ContractCardView.h"
#include "src/contracts/ResourceContracts.h"
#include "src/gui/Bar.h"
#include "src/gui/Label.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Structure.h"

namespace {

// The bar shows only what lies in the dock now (0 without a dock), which is progress towards the
// next fulfilment; goods already taken are not included.
int32_t viewValue(VsInt *source) {
    auto *e = static_cast<ExportContract *>(source->pointer);
    CGVIndustry *dock = exportDockIndustry(e->c.scene);
    int32_t stock = dock ? dock->stock[exportGoodIndex(exportParams(&e->c))] : 0;
    return stock;
}

int32_t viewMaximum(VsInt *source) { return int32_t(exportParams(static_cast<ContractInstance *>(source->pointer))->amount); }

// The label's text source points at the label itself, so the contract is reached through the
// maximum source. The text adds what was already delivered to what lies in the dock: with 600000
// delivered and 150000 in stock, Ore reads 750/300.
const char *viewText(VsStr *source) {
    auto *label = static_cast<ProgressLabel *>(source->pointer);
    auto *e = static_cast<ExportContract *>(label->maximum.pointer);
    const ExportParams *p = exportParams(&e->c);
    CGVIndustry *dock = exportDockIndustry(e->c.scene);
    int64_t shown = int64_t(e->delivered) + (dock ? dock->stock[exportGoodIndex(p)] : 0);
    std::snprintf(label->base.buffer, label->base.bufferSize, "%.*f%s", int(cgvAmountDecimals(int32_t(p->amount))),
                  double(shown) / 1000.0, p->suffix);
    return label->base.buffer;
}

}  // namespace

void rcActiveUI(ContractInstance *c, ContractComponent *card) {
    const ExportParams *p = exportParams(c);
    ProgressLabel *label = contractProgressLabel(c, p->suffix, 32, &spr.icons.resources[exportGoodIndex(p)], viewValue,
                                                 viewMaximum);
    // The getter needs the label for its buffer, so the text source points at the label rather
    // than at the contract.
    label->base.label.text.pointer = label;
    label->base.label.text.getter = viewText;
    barAddOrDispose(&card->bar, &label->base.label.c, 0);
}
