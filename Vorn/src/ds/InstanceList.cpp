#include "Vorn/src/ds/InstanceList.h"

#include <algorithm>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"

static const char VORN_SRC[] = "src/ds/InstanceList";

static inline InstanceListEntry *entryAt(InstanceList *list, uint32_t index) {
    return reinterpret_cast<InstanceListEntry *>(list->entries.data) + index;
}

// The death listener of an entry: it names the list, so that disposing the list first
// drops it from the instance; the extra words hold the bytes of the order.
static Listener deathKey(InstanceList *list, double order, uint32_t sequence) {
    Listener key{};
    key.other = &list->disposable;
    key.callback = instanceListOnDispose;
    key.data = reinterpret_cast<void *>(uintptr_t(sequence));
    uint32_t words[2];
    std::memcpy(words, &order, sizeof words);
    key.extra1 = words[0];
    key.extra2 = words[1];
    return key;
}

static inline int compareEntry(const InstanceListEntry *e, double order, uint32_t sequence) {
    if (e->order < order) return -1;
    if (e->order > order) return 1;
    return e->sequence < sequence ? -1 : e->sequence > sequence ? 1 : 0;
}

static inline bool entryLess(const InstanceListEntry &a, const InstanceListEntry &b) {
    return compareEntry(&a, b.order, b.sequence) < 0;
}

// Sorts a batch's appended run by order when its sequences rise (as the automatic ones do):
// the run is then in order within each order value, and a world registers its thousands of
// objects under a few order values only, so the entries are counted into a bucket for each
// value and moved there in one pass. False, leaving the run as it was, when the sequences do
// not rise, the run holds too many order values or no memory is left for the copy.
static bool sortByBuckets(InstanceListEntry *e, uint32_t n) {
    enum : uint32_t { MAX_VALUES = 32 };
    double values[MAX_VALUES];
    uint32_t rank[MAX_VALUES], start[MAX_VALUES + 1], kinds = 0;
    // The copy of the run, then each entry's order value (its index in values).
    auto *copy = static_cast<InstanceListEntry *>(omalloc("settle", VORN_SRC, __LINE__, size_t(n) * (sizeof *e + 1)));
    if (!copy) return false;
    auto *kind = reinterpret_cast<uint8_t *>(copy + n);
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; i++) {
        bool fits = i == 0 || e[i].sequence > e[i - 1].sequence;
        if (fits && !(k < kinds && values[k] == e[i].order)) {
            for (k = 0; k < kinds && !(values[k] == e[i].order);) k++;
            if (k == kinds && kinds < MAX_VALUES) values[kinds++] = e[i].order;
            fits = k < kinds;
        }
        if (!fits) {
            ofree("settle", VORN_SRC, __LINE__, copy);
            return false;
        }
        kind[i] = uint8_t(k);
    }
    // Each value's rank among the values, and where its bucket starts.
    std::memset(start, 0, sizeof start);
    for (uint32_t a = 0; a < kinds; a++) {
        rank[a] = 0;
        for (uint32_t b = 0; b < kinds; b++) rank[a] += values[b] < values[a] ? 1 : 0;
    }
    for (uint32_t i = 0; i < n; i++) start[rank[kind[i]] + 1]++;
    for (uint32_t r = 0; r < kinds; r++) start[r + 1] += start[r];
    std::memcpy(copy, e, size_t(n) * sizeof *e);
    for (uint32_t i = 0; i < n; i++) e[start[rank[kind[i]]]++] = copy[i];
    ofree("settle", VORN_SRC, __LINE__, copy);
    return true;
}

// Puts the entries a batch appended in their places: the appended run sorted, then merged
// with the sorted part before it.
static void settle(InstanceList *list) {
    uint32_t n = list->entries.count, sorted = list->sorted;
    list->sorted = n;
    if (sorted >= n) return;
    InstanceListEntry *e = entryAt(list, 0);
    if (!sortByBuckets(e + sorted, n - sorted)) std::sort(e + sorted, e + n, entryLess);
    std::inplace_merge(e, e + sorted, e + n, entryLess);
    for (uint32_t i = 1; i < n; i++)
        if (compareEntry(&e[i - 1], e[i].order, e[i].sequence) == 0)
            THROW(EX_ILLEGAL, "Action already in instance list: %p, %p, %f, %u", (void *)e[i].instance,
                  (void *)e[i].function, e[i].order, e[i].sequence);
}

// The position of (order, sequence): where it stands when present (which must be so when
// present is set), where it would be inserted otherwise (when it must be absent).
static uint32_t instanceListSearch(InstanceList *list, Disposable *instance, InstanceListFn function, double order,
                                   uint32_t sequence, bool present) {
    if (list->batching) {
        // The entry just appended is asked for at once by its registrar; any other search
        // wants the list in order.
        uint32_t n = list->entries.count;
        if (present && n > list->sorted && compareEntry(entryAt(list, n - 1), order, sequence) == 0) return n - 1;
        settle(list);
    }
    uint32_t lo = 0, hi = list->entries.count;
    bool found = false;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        int c = compareEntry(entryAt(list, mid), order, sequence);
        if (c == 0) {
            lo = mid;
            found = true;
            break;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    if (found && !present)
        THROW(EX_ILLEGAL, "Action already in instance list: %p, %p, %f, %u", (void *)instance, (void *)function, order,
              sequence);
    if (!found && present)
        THROW(EX_ILLEGAL, "Action not in instance list: %p, %p, %f, %u", (void *)instance, (void *)function, order,
              sequence);
    return lo;
}

// Whether the walk's index is at or after a position. An index of -1 (no walk, or the
// walk's current entry was the first and is gone) lies before every position: adding or
// removing entries then leaves it alone, so the walk goes on with the entry now at 0.
static inline bool walkIsAtOrAfter(const InstanceList *list, uint32_t pos) {
    return list->iterationIndex >= 0 && uint32_t(list->iterationIndex) >= pos;
}

namespace {
// A walk in progress: the list tells its walks, innermost first, when it is disposed.
struct RunGuard {
    InstanceList *list;
    bool disposed;
    RunGuard *interrupted;  // the walk of the same list this one runs inside, or null
};
}  // namespace

static void instanceListDispose(Disposable *d) {
    auto *list = reinterpret_cast<InstanceList *>(d);
    for (auto *g = static_cast<RunGuard *>(list->runGuard); g; g = g->interrupted) g->disposed = true;
    list->runGuard = nullptr;
    // An owner walking the list sees it empty from now on.
    pListUninit(&list->entries);
}

static void uninitEntries(void *entries) { pListUninit(static_cast<PList *>(entries)); }

void instanceListInit(InstanceList *list, uint32_t capacity) {
    pListInit(&list->entries, capacity, sizeof(InstanceListEntry));
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, &list->entries, uninitEntries);
        disposableInitL(__func__, VORN_SRC, __LINE__, &list->disposable, instanceListDispose);
    END_TRY_NO_CATCH
    list->iterationIndex = -1;
    list->nextSequence = 0;
    list->runGuard = nullptr;
    list->sorted = 0;
    list->batching = 0;
}

void instanceListBeginBatch(InstanceList *list) {
    if (list->runGuard) THROW(EX_ILLEGAL, "Instance list batch during a walk");
    list->sorted = list->entries.count;
    list->batching = 1;
}

void instanceListEndBatch(InstanceList *list) {
    if (!list->batching) return;
    list->batching = 0;
    if (list->entries.data) settle(list);
}

uint32_t instanceListAdd(InstanceList *list, Disposable *instance, InstanceListFn function, double order,
                         uint32_t sequence) {
    if (order != order) THROW(EX_ILLEGAL, "Invalid order %f", order);
    bool append = list->batching && sequence == INSTANCE_LIST_AUTO_SEQUENCE && !list->runGuard;
    if (sequence == INSTANCE_LIST_AUTO_SEQUENCE) {
        sequence = list->nextSequence++;
        if (list->nextSequence == INSTANCE_LIST_AUTO_SEQUENCE) list->nextSequence = 0;
    }
    uint32_t pos = append ? list->entries.count : instanceListSearch(list, instance, function, order, sequence, false);
    // Room for the entry first, then the listener: when either cannot be had (memory ran
    // out, or the instance is being disposed) the list stays as it was, and the insertion
    // that follows cannot fail.
    if (list->entries.count == UINT32_MAX) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    pListEnsureCapacity(&list->entries, list->entries.count + 1);
    Listener key = deathKey(list, order, sequence);
    if (instance) listenerAdd(&instance->listeners, key);
    InstanceListEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.instance = instance;
    entry.function = function;
    entry.order = order;
    entry.sequence = sequence;
    pListInsertV(&list->entries, pos, 1, &entry);
    if (walkIsAtOrAfter(list, pos)) list->iterationIndex = int32_t(uint32_t(list->iterationIndex) + 1);
    if (list->batching && !append) list->sorted++;
    return sequence;
}

static void removeAt(InstanceList *list, uint32_t pos) {
    pListRemove(&list->entries, pos);
    if (list->batching && pos < list->sorted) list->sorted--;
    if (walkIsAtOrAfter(list, pos)) list->iterationIndex = int32_t(uint32_t(list->iterationIndex) - 1);
}

void instanceListRemove(InstanceList *list, Disposable *instance, InstanceListFn function, double order,
                        uint32_t sequence) {
    uint32_t pos = instanceListSearch(list, instance, function, order, sequence, true);
    // The listener sits on the instance the entry was registered with, keyed by the order
    // as it was stored.
    InstanceListEntry *e = entryAt(list, pos);
    if (e->instance) listenerRemove(&e->instance->listeners, deathKey(list, e->order, e->sequence));
    removeAt(list, pos);
}

void instanceListPrefetch(InstanceList *list, double order, uint32_t sequence, uint32_t offset, uint32_t targetLines) {
    if (offset > 0xFFFF || offset % sizeof(void *) != 0) THROW(EX_ILLEGAL, "Bad prefetch offset %u", offset);
    if (targetLines < 1 || targetLines > 2) THROW(EX_ILLEGAL, "Bad prefetch lines %u", targetLines);
    InstanceListEntry *e = entryAt(list, instanceListSearch(list, nullptr, nullptr, order, sequence, true));
    if (!e->instance && offset != 0) THROW(EX_ILLEGAL, "Prefetch of an entry without an instance");
    e->prefetch = uint16_t(offset);
    e->prefetchLines = uint16_t(targetLines);
}

void instanceListOnDispose(Listener *key, void *, int) {
    auto *list = reinterpret_cast<InstanceList *>(key->other);
    uint32_t words[2] = {key->extra1, key->extra2};
    double order;
    std::memcpy(&order, words, sizeof order);
    auto sequence = uint32_t(reinterpret_cast<uintptr_t>(key->data));
    removeAt(list, instanceListSearch(list, nullptr, nullptr, order, sequence, true));
}

// ---------------------------------------------------------------- walking

// The walk's record leaves the list (which is gone when it was disposed).
static void endRun(void *data) {
    auto *guard = static_cast<RunGuard *>(data);
    if (!guard->disposed) guard->list->runGuard = guard->interrupted;
}

// How far ahead a walk fetches: an entry's instance bytes AHEAD_RECORD entries before its
// call, the record its pointer names AHEAD_TARGET entries before (the instance's line has
// arrived by then, so reading the pointer costs little). A structure's step is a few dozen
// instructions, so these distances give a load from memory about the time of a few steps.
enum : uint32_t { AHEAD_RECORD = 6, AHEAD_TARGET = 3 };

// Before the call at index i: every entry at i and after still names an instance that is in
// the list and so not yet freed, so the pointer field read here is sound; the callee may
// dispose it afterwards, but the prefetches issued before cannot fault, and the walk reads
// nothing through them. The cache hint changes no state. Inlined at once: as a function of its
// own it would count as pure (a prefetch is no effect to the compiler), and its call would be
// dropped as unused.
[[gnu::always_inline]] static inline void prefetchAhead(InstanceList *list, uint32_t i) {
    // Near the end of the list the last entries' records are left to the call.
    if (i + AHEAD_RECORD >= list->entries.count) return;
    auto *entries = reinterpret_cast<const InstanceListEntry *>(list->entries.data);
    const InstanceListEntry *f = entries + i + AHEAD_RECORD;
    if (f->prefetch) {
        const char *field = reinterpret_cast<const char *>(f->instance) + f->prefetch;
        __builtin_prefetch(field);
        __builtin_prefetch(field + 63);
    }
    f = entries + i + AHEAD_TARGET;
    if (f->prefetch) {
        const char *target;
        std::memcpy(&target, reinterpret_cast<const char *>(f->instance) + f->prefetch, sizeof target);
        if (target) {
            __builtin_prefetch(target + 64);
            if (f->prefetchLines > 1) __builtin_prefetch(target + 128);
        }
    }
}

// The walk, inline in both entry points: the plain run, every step's, calls each entry's
// function directly.
template <typename Call>
static inline void runEach(InstanceList *list, Call call, void *context) {
    // The walk's record hangs on the list itself, not among its listeners: a walk every step
    // then costs no insertion into (and removal from) the list's sorted listener array.
    if (list->disposable.disposing) THROW(EX_ILLEGAL, "Cannot add listener to disposing object");
    if (list->batching) settle(list);
    RunGuard guard{list, false, static_cast<RunGuard *>(list->runGuard)};
    list->runGuard = &guard;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &guard, endRun);
        list->iterationIndex = 0;
        while (uint32_t(list->iterationIndex) < list->entries.count) {
            prefetchAhead(list, uint32_t(list->iterationIndex));
            InstanceListEntry *e = entryAt(list, uint32_t(list->iterationIndex));
            call(e, context);
            if (guard.disposed) break;  // the list may be gone
            list->iterationIndex = int32_t(uint32_t(list->iterationIndex) + 1);
        }
    END_TRY_NO_CATCH
}

void instanceListRun(InstanceList *list) {
    runEach(list, [](InstanceListEntry *e, void *) { e->function(e->instance); }, nullptr);
}

void instanceListRunEach(InstanceList *list, InstanceListCall call, void *context) { runEach(list, call, context); }
