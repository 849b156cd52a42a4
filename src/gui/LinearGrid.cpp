/*
 * Lays children out in a table: child i goes to position i % columns along the p axis and to line
 * i / columns along the q axis. The p axis is horizontal in row-major grids and vertical in
 * column-major ones. Each position is as wide as its widest child and each line as tall as its
 * tallest, both taken from the children's preferred sizes. Leftover room along p is shared by
 * per-position weights or, with no weight, used to align the table. Along q it is spread evenly
 * when stretching and otherwise used to align. Hit testing, update and paint each lay out again
 * first, so the cells follow the current size.
 */
#include "src/gui/LinearGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/gui/GUI.h"

static const char VORN_SRC[] = "src/gui/LinearGrid";

void linearGridInit(LinearGrid *grid, uint16_t columns, uint8_t columnMajor) {
    // The count is checked before the memset, so an invalid count throws with the grid untouched.
    // Every later division by columns relies on it being nonzero.
    if (columns == 0) THROW(EX_ILLEGAL, "Invalid column count %u", unsigned(columns));
    std::memset(grid, 0, sizeof *grid);
    componentInit(&grid->c, linearGridDispose, linearGridComponentAt, linearGridUpdate, linearGridPaint);
    grid->c.preferredSize.pointer = grid;
    grid->c.preferredSize.getter = linearGridPreferredSize;
    grid->c.find = linearGridFind;
    grid->columns = columns;
    grid->columnMajor = columnMajor ? 1 : 0;
    grid->alignX = grid->alignY = 0.5f;
    // Weights start at zero from calloc and totalWeight at zero from the memset, so by default
    // leftover room aligns the table instead of widening positions.
    grid->weights = static_cast<double *>(ocalloc(__func__, VORN_SRC, __LINE__, size_t(columns) * sizeof(double)));
    if (!grid->weights) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    aListInit(&grid->children, 8);
}

LinearGrid *linearGridNewL(const char *func, const char *file, int32_t line, uint16_t columns, uint8_t columnMajor) {
    return componentNewL<LinearGrid>(func, file, line,
                                     [=](LinearGrid *g) { linearGridInit(g, columns, columnMajor); });
}

void linearGridAdd(LinearGrid *grid, Component *child) {
    // Appends at the end; linearGridRemover is handed over as the callback for a disposed child.
    childListInsert(&grid->c, &grid->children, grid->children.count, child, linearGridRemover);
}

void linearGridAddOrDispose(LinearGrid *grid, Component *child) {
    // If adding throws, the child is disposed before the exception travels on.
    TRY
        linearGridAdd(grid, child);
    CATCH(EX_ANY)
        dispose(&child->d);
        RETHROW();
    END_TRY
}

void linearGridInsert(LinearGrid *grid, uint32_t index, Component *child) {
    childListInsert(&grid->c, &grid->children, index, child, linearGridRemover);
}

void linearGridClear(LinearGrid *grid) { childListClear(&grid->children); }

void linearGridSetWeight(LinearGrid *grid, uint16_t position, double weight) {
    if (position >= grid->columns)
        THROW(EX_ILLEGAL, "Position %u out of bounds: %u", unsigned(position), unsigned(grid->columns));
    // Keeps totalWeight equal to the sum of all weights by adding the difference. For example,
    // weights 1, 0, 0 (total 1) with position 1 set to 2 give a total of 1 + 2 - 0 = 3.
    grid->totalWeight += weight - grid->weights[position];
    grid->weights[position] = weight;
}

void linearGridSetWeights(LinearGrid *grid, double weight) {
    for (uint32_t p = 0; p < grid->columns; p++) grid->weights[p] = weight;
    // The total is recomputed outright instead of being adjusted.
    grid->totalWeight = grid->columns * weight;
}

void linearGridRemover(Listener *key, void *disposed, int) {
    auto *grid = static_cast<LinearGrid *>(key->data);
    // While the grid itself is being disposed, childListDisposeAll handles the list, so the
    // remover stays out.
    if (grid->c.d.disposing) return;
    childListRemove("linearGridRemover", VORN_SRC, &grid->children, grid->updateIndex, disposed);
}

void linearGridDispose(Disposable *d) {
    auto *grid = reinterpret_cast<LinearGrid *>(d);
    childListDisposeAll(&grid->children, true);
    // The list is uninitialised only when it has storage, and is then reset to empty.
    if (grid->children.data) aListUninit(&grid->children);
    grid->children = AList{};
    ofree("linearGridDispose", VORN_SRC, __LINE__, grid->weights);
    grid->weights = nullptr;
    guiPassGone(grid->updateIndex);
    grid->updateIndex = nullptr;
}

// ---------------------------------------------------------------- cell sizes

namespace {
// The table's cells: size along the p axis per position, along the q axis per line.
struct Cells {
    // n is the number of children, P the positions in use (at most columns) and Q the lines. sumP
    // and sumQ total the cell sizes without gaps.
    uint32_t n, P, Q;
    bool pHorizontal;
    int64_t sumP, sumQ;
};
}  // namespace

static Component *gridChild(const LinearGrid *grid, uint32_t i) { return static_cast<Component *>(grid->children.data[i].p); }

// Fills sizeP (P entries) and sizeQ (Q entries) from the children's preferred sizes.
static Cells cellSizes(const LinearGrid *grid, uint32_t n, int32_t *sizeP, int32_t *sizeQ) {
    Cells cells{};
    uint32_t N = grid->columns;
    cells.n = n;
    cells.P = std::min(N, n);
    // Lines are the ceiling of n / N. For example, 7 children in 3 columns give P = 3 and Q = 3,
    // with the last line holding one child.
    cells.Q = n ? (n - 1) / N + 1 : 0;
    cells.pHorizontal = !grid->columnMajor;
    for (uint32_t p = 0; p < cells.P; p++) sizeP[p] = 0;
    for (uint32_t q = 0; q < cells.Q; q++) sizeQ[q] = 0;
    // The loop is also bounded by the live count, because a preferred-size getter may remove
    // children during it.
    for (uint32_t i = 0; i < n && i < grid->children.count; i++) {
        Dimension d = vsGet(gridChild(grid, i)->preferredSize);
        int32_t alongP = cells.pHorizontal ? d.w : d.h, alongQ = cells.pHorizontal ? d.h : d.w;
        uint32_t p = i % N, q = i / N;
        // Each cell takes the largest preferred size among its children on that axis; a position
        // or line with no child stays 0.
        sizeP[p] = std::max(sizeP[p], alongP);
        sizeQ[q] = std::max(sizeQ[q], alongQ);
    }
    for (uint32_t p = 0; p < cells.P; p++) cells.sumP += sizeP[p];
    for (uint32_t q = 0; q < cells.Q; q++) cells.sumQ += sizeQ[q];
    return cells;
}

static int64_t clamp32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

Dimension linearGridPreferredSize(VsDimension *source) {
    auto *grid = static_cast<LinearGrid *>(source->pointer);
    uint32_t n = grid->children.count;
    // N is held at 1 so the scratch sizes never divide by zero. A zero column count then returns
    // the stored value unchanged.
    uint32_t N = grid->columns ? grid->columns : 1;
    GuiScratch<int32_t, 32> sizeP(std::min(N, n)), sizeQ(n ? (n - 1) / N + 1 : 0);
    if (!grid->columns) return source->value;
    Cells cells = cellSizes(grid, n, sizeP.items, sizeQ.items);
    int32_t gapP = cells.pHorizontal ? grid->hgap : grid->vgap, gapQ = cells.pHorizontal ? grid->vgap : grid->hgap;
    // Gaps fall only between cells, so sizes 40 and 60 with gap 5 give 105.
    int64_t contentP = cells.P ? cells.sumP + int64_t(gapP) * (cells.P - 1) : 0;
    int64_t contentQ = cells.Q ? cells.sumQ + int64_t(gapQ) * (cells.Q - 1) : 0;
    int64_t contentW = cells.pHorizontal ? contentP : contentQ, contentH = cells.pHorizontal ? contentQ : contentP;
    const Insets &in = grid->insets;
    Dimension stored = source->value;
    // The stored value acts as a minimum, and the 64-bit sums are clamped back to int32.
    int64_t w = std::max<int64_t>(stored.w, int64_t(in.left) + in.right + contentW);
    int64_t h = std::max<int64_t>(stored.h, int64_t(in.top) + in.bottom + contentH);
    return Dimension{int32_t(clamp32(w)), int32_t(clamp32(h))};
}

void linearGridLayout(LinearGrid *grid) {
    uint32_t n = grid->children.count;
    if (!n || !grid->columns) return;
    uint32_t N = grid->columns;
    GuiScratch<int32_t, 32> sizeP(std::min(N, n)), sizeQ((n - 1) / N + 1);
    Cells cells = cellSizes(grid, n, sizeP.items, sizeQ.items);
    n = std::min(n, grid->children.count);  // a preferred-size getter may have removed children
    const Insets &in = grid->insets;
    int64_t availW = int64_t(grid->c.w) - in.left - in.right, availH = int64_t(grid->c.h) - in.top - in.bottom;
    bool ph = cells.pHorizontal;
    int64_t availP = ph ? availW : availH, availQ = ph ? availH : availW;
    int32_t gapP = ph ? grid->hgap : grid->vgap, gapQ = ph ? grid->vgap : grid->hgap;
    int64_t insetP = ph ? in.left : in.top, insetQ = ph ? in.top : in.left;
    double alignP = ph ? grid->alignX : grid->alignY, alignQ = ph ? grid->alignY : grid->alignX;
    // This is the room left on each axis after cells and gaps. It is negative when the grid is
    // smaller than its content.
    double remP = double(availP - cells.sumP - int64_t(gapP) * (cells.P - 1));
    double remQ = double(availQ - cells.sumQ - int64_t(gapQ) * (cells.Q - 1));

    // Start and end of every position and line.
    GuiScratch<double, 64> a(2 * uint64_t(cells.P)), b(2 * uint64_t(cells.Q));
    // With weights, the table starts at the inset and each position grows by its share; without,
    // the whole block shifts by remP * alignP. Example: 200 available, sizes 40 and 60, gap 10, so
    // remP is 90. Weights 1 and 2 give cells 0..70 and 80..200, while no weights with alignment
    // 0.5 give 45..85 and 95..155.
    double pos = grid->totalWeight > 0.0 ? double(insetP) : double(insetP) + remP * alignP;
    for (uint32_t p = 0; p < cells.P; p++) {
        double end = pos + sizeP.items[p];
        if (grid->totalWeight > 0.0) end += grid->weights[p] * remP / grid->totalWeight;
        a.items[2 * p] = pos;
        a.items[2 * p + 1] = end;
        pos = end + gapP;
    }
    pos = grid->stretch ? double(insetQ) : double(insetQ) + remQ * alignQ;
    for (uint32_t q = 0; q < cells.Q; q++) {
        double end = pos + sizeQ.items[q];
        // Stretching spreads the remainder evenly over the lines.
        if (grid->stretch) end += remQ / cells.Q;
        b.items[2 * q] = pos;
        b.items[2 * q + 1] = end;
        pos = end + gapQ;
    }
    for (uint32_t i = 0; i < n; i++) {
        Component *child = gridChild(grid, i);
        uint32_t p = i % N, q = i / N;
        // Start and end are truncated separately, and the size is their difference floored at 0,
        // so a negative share can shrink a cell to nothing but never to a negative size.
        int32_t pa = guiClampI32(std::trunc(a.items[2 * p])), pb = guiClampI32(std::trunc(a.items[2 * p + 1]));
        int32_t qa = guiClampI32(std::trunc(b.items[2 * q])), qb = guiClampI32(std::trunc(b.items[2 * q + 1]));
        int32_t ps = int32_t(std::max<int64_t>(0, int64_t(pb) - pa)), qs = int32_t(std::max<int64_t>(0, int64_t(qb) - qa));
        // Child bounds are relative to the grid, with p and q mapped back onto x and y by
        // orientation.
        if (ph) {
            child->x = pa, child->w = ps, child->y = qa, child->h = qs;
        } else {
            child->y = pa, child->h = ps, child->x = qa, child->w = qs;
        }
    }
}

// ---------------------------------------------------------------- slots

Component *linearGridComponentAt(Component *c, int32_t x, int32_t y) {
    auto *grid = reinterpret_cast<LinearGrid *>(c);
    // Lays out first so hit testing uses bounds for the grid's current size.
    linearGridLayout(grid);
    for (uint32_t i = 0; i < grid->children.count; i++) {
        Component *child = gridChild(grid, i);
        // The offsets are computed in 64 bits so the subtraction cannot overflow.
        int64_t lx = int64_t(x) - child->x, ly = int64_t(y) - child->y;
        if (lx >= 0 && lx < child->w && ly >= 0 && ly < child->h) {
            Component *hit = child->componentAt(child, int32_t(lx), int32_t(ly));
            if (hit) return hit;
            // The first child containing the point decides; if it reports no hit, later children
            // are not tried.
            break;
        }
    }
    // A point that hits no child falls to the grid only when the grid is opaque.
    return grid->opaque ? c : nullptr;
}

void linearGridUpdate(Component *c, int32_t mouseX, int32_t mouseY) {
    auto *grid = reinterpret_cast<LinearGrid *>(c);
    linearGridLayout(grid);
    // The pass reads children by index through childListGet. updateIndex is kept in the grid so
    // that linearGridRemover and linearGridDispose can pass it on.
    guiUpdatePass(&grid->updateIndex, mouseX, mouseY, [grid](int64_t i) { return childListGet(&grid->children, i); });
}

void linearGridPaint(Component *c) {
    auto *grid = reinterpret_cast<LinearGrid *>(c);
    linearGridLayout(grid);
    backgroundPaint(&grid->background, c);
    for (uint32_t i = 0; i < grid->children.count; i++) {
        Component *child = gridChild(grid, i);
        // Each child paints within a paint state pushed for its bounds, which is restored right
        // after.
        PaintState saved = paintPush(child->x, child->y, child->w, child->h);
        child->paint(child);
        paintPop(saved);
    }
}

Component *linearGridFind(Component *c, ComponentPredicate predicate, const void *argument) {
    // The search is depth-first, checking the grid before its children and the children in order;
    // the first match wins.
    if (predicate(c, argument)) return c;
    auto *grid = reinterpret_cast<LinearGrid *>(c);
    for (uint32_t i = 0; i < grid->children.count; i++) {
        Component *child = gridChild(grid, i);
        Component *found = child->find(child, predicate, argument);
        if (found) return found;
    }
    return nullptr;
}
