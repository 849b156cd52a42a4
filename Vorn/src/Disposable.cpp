#include "Vorn/src/Disposable.h"

#include <algorithm>
#include <cstring>

#include "Vorn/src/ListenerBatch.h"
#include "Vorn/src/RecordPool.h"
#include "Vorn/src/SpinLock.h"


static const char VORN_SRC[] = "src/Disposable";

const char *DISPOSABLE_DEFAULT_NAME = "anonymous";

static void lRem(Listener *key, void *disposed, int arg);

// Keys are ordered field by field, each as an unsigned number, `other` first: the entries
// naming one object stand together, and the objects made one after another (at rising
// addresses, as a heap mostly hands them out) go in at the end of the list, so that building
// or disposing a world of many objects moves little of it.
static inline uintptr_t word(const void *p) { return reinterpret_cast<uintptr_t>(p); }
static inline int order(uintptr_t a, uintptr_t b) { return a < b ? -1 : a > b ? 1 : 0; }
static inline int keyCompare(const Listener &a, const Listener &b) {
    if (a.other != b.other) return order(word(a.other), word(b.other));
    if (a.callback != b.callback)
        return order(reinterpret_cast<uintptr_t>(a.callback), reinterpret_cast<uintptr_t>(b.callback));
    if (a.data != b.data) return order(word(a.data), word(b.data));
    if (a.owned != b.owned) return order(word(a.owned), word(b.owned));
    if (a.extra1 != b.extra1) return order(a.extra1, b.extra1);
    return order(a.extra2, b.extra2);
}


// ---------------------------------------------------------------- node blocks

// Listener nodes come from a record pool in blocks of NODE_BLOCK_SLOTS slots instead of one
// heap block each: a world holds hundreds of thousands of them, and a heap that a disposed
// world left fragmented is slow to hand out and take back so many small blocks. Nodes made
// one after another lie next to one another; a slot names its block, to go back to it. The
// pool may be used from any thread; under the address sanitizer a free slot is poisoned, so
// a node used after its removal is still caught.
namespace {
struct NodeSlot {
    ListenerNode node;
    RecordPoolBlock *block;
};
static_assert(sizeof(NodeSlot) == 64, "one slot a cache line");

enum : uint32_t { NODE_BLOCK_SLOTS = 1024 };

constinit RecordPool nodePool{sizeof(NodeSlot), 0, 0, NODE_BLOCK_SLOTS};
}  // namespace

// While its batches are open the thread that loads a world takes its nodes from a stash of
// slots it takes from the pool a few dozen at a time: taking the pool's lock for every node
// cost more than the rest of an add. What is left goes back when its last batch ends. A pool
// set to a block for each node (tests that fail allocations one by one) is used directly.
//
// The stash keeps each slot's block beside it and writes it into the slot only when the slot
// is handed out, with the node: the slots' memory is cold, and writing all of them at once
// when the stash is filled stalled on a burst of cache misses. Instead the slot a few places
// ahead is fetched while the one handed out is filled in.
namespace {
enum : uint32_t { STASH_SLOTS = 64, STASH_FETCH_AHEAD = 8 };
struct NodeStash {
    uint8_t on;             // 1 while this thread has batches open
    uint32_t next, count;   // slots[next .. count) are this thread's to hand out
    void *slots[STASH_SLOTS];
    RecordPoolBlock *blocks[STASH_SLOTS];
};
thread_local NodeStash stash __attribute__((tls_model("initial-exec")));
}  // namespace

static ListenerNode *stashAlloc(NodeStash *st) {
    uint32_t i = st->next;
    if (i == st->count) {
        uint32_t n = recordPoolTakeMany("nodeAlloc", VORN_SRC, __LINE__, &nodePool, STASH_SLOTS, st->slots, st->blocks);
        st->next = i = 0;
        st->count = n;
        if (!n) return nullptr;
        for (uint32_t j = 1; j < STASH_FETCH_AHEAD && j < n; j++) __builtin_prefetch(st->slots[j], 1);
    }
    st->next = i + 1;
    if (i + STASH_FETCH_AHEAD < st->count) __builtin_prefetch(st->slots[i + STASH_FETCH_AHEAD], 1);
    auto *slot = static_cast<NodeSlot *>(st->slots[i]);
    slot->block = st->blocks[i];
    return &slot->node;
}

static void stashReturn(NodeStash *st) {
    for (; st->next < st->count; st->next++) recordPoolRelease(st->blocks[st->next], st->slots[st->next]);
    st->next = st->count = 0;
}

// A node's memory, or null when memory ran out.
static ListenerNode *nodeAlloc() {
    NodeStash *st = &stash;
    if (st->on && nodePool.blockSlots != 1) return stashAlloc(st);
    RecordPoolBlock *block = nullptr;
    auto *slot = static_cast<NodeSlot *>(recordPoolTake("nodeAlloc", VORN_SRC, __LINE__, &nodePool, &block));
    if (!slot) return nullptr;
    slot->block = block;
    return &slot->node;
}

static void nodeFree(ListenerNode *node) {
    auto *slot = reinterpret_cast<NodeSlot *>(node);
    recordPoolRelease(slot->block, slot);
}

uint32_t listenerNodesTaken() {
    SpinLockGuard lock(&nodePool.lock);
    return nodePool.live;
}

void listenerNodeBlockSlots(uint32_t slots) {
    recordPoolBlockSlots(&nodePool, slots == 0 || slots > NODE_BLOCK_SLOTS ? uint32_t(NODE_BLOCK_SLOTS) : slots);
}

// ---------------------------------------------------------------- batches

// The lists with an open batch, each with the length of its sorted front: the entries after
// it were appended in the order they were added. Only the thread that loads a world opens
// batches, and a list in a batch is only used by that thread.
namespace {
struct OpenBatch {
    Listeners *list;
    uint32_t sorted;
    uint32_t depth;
};
enum : uint32_t { MAX_BATCHES = 16 };
OpenBatch batches[MAX_BATCHES];
uint32_t batchCount;
// A bit for the list of each open batch (batchBit): a list that has none, as nearly every
// list a load adds to, is told at once, without a look at each batch.
uint64_t batchBits;
}  // namespace

static inline uint64_t batchBit(const Listeners *list) {
    return uint64_t(1) << ((reinterpret_cast<uintptr_t>(list) * 0x9E3779B97F4A7C15ull) >> 58);
}

static inline OpenBatch *batchOf(const Listeners *list) {
    if (!(batchBits & batchBit(list))) return nullptr;
    for (uint32_t i = 0; i < batchCount; i++)
        if (batches[i].list == list) return &batches[i];
    return nullptr;
}

static bool keyLess(const ListenerNode *a, const ListenerNode *b) { return keyCompare(a->key, b->key) < 0; }

static void unlinkNode(Listeners *list, ListenerNode *node) {
    if (node->older) node->older->newer = node->newer;
    else list->oldest = node->newer;
    if (node->newer) node->newer->older = node->older;
    else list->newest = node->older;
}

// Puts a batch's appended entries in their places. A key added again while it was already
// there (the add said 1 where outside a batch it would have said 0) leaves its later node:
// the earlier one keeps its place among the others, and the owned block, which both name,
// stays with it.
//
// The sort works on a copy of each entry's first two key fields beside its node: the nodes
// lie all over memory, and comparing through them cost a cache miss a comparison, while
// entries that differ in those fields (nearly all) compare without reading a node.
namespace {
struct SortItem {
    uintptr_t other, callback;
    ListenerNode *node;
};

inline int itemCompare(const SortItem &a, const SortItem &b) {
    if (a.other != b.other) return a.other < b.other ? -1 : 1;
    if (a.callback != b.callback) return a.callback < b.callback ? -1 : 1;
    return keyCompare(a.node->key, b.node->key);
}
inline bool itemLess(const SortItem &a, const SortItem &b) { return itemCompare(a, b) < 0; }

// Runs of equal `other` this long or shorter are put in order by insertion.
enum : uint32_t { SHORT_RUN = 16 };

// Sorts items stably by the whole key. The entries of a batch are one or a few per object,
// objects all over the address space: a radix sort on `other`, a byte a pass (only the bytes
// in which the items differ), puts them in order of `other` in a few linear passes, keeping
// the order they were added in among entries naming one object; each such run (one to a
// few entries, but all the entries that name no object at all) is then sorted by the rest
// of the key. spare holds as many items.
void sortItems(SortItem *items, SortItem *spare, uint32_t n) {
    if (n < 2) return;
    uintptr_t differ = 0;
    bool ordered = true;
    for (uint32_t i = 1; i < n; i++) {
        differ |= items[i].other ^ items[0].other;
        if (items[i].other < items[i - 1].other) ordered = false;
    }
    SortItem *from = items, *to = spare;
    if (!ordered) {
        for (uint32_t shift = 0; shift < 8 * sizeof(uintptr_t); shift += 8) {
            if (!((differ >> shift) & 0xFF)) continue;
            uint32_t start[256] = {};
            for (uint32_t i = 0; i < n; i++) start[(from[i].other >> shift) & 0xFF]++;
            uint32_t sum = 0;
            for (uint32_t &c : start) {
                uint32_t count = c;
                c = sum;
                sum += count;
            }
            for (uint32_t i = 0; i < n; i++) to[start[(from[i].other >> shift) & 0xFF]++] = from[i];
            std::swap(from, to);
        }
        if (from != items) std::memcpy(items, from, size_t(n) * sizeof(SortItem));
    }
    for (uint32_t i = 0; i < n;) {
        uint32_t end = i + 1;
        while (end < n && items[end].other == items[i].other) end++;
        if (end - i > SHORT_RUN) {
            std::stable_sort(items + i, items + end, itemLess);
        } else {
            for (uint32_t j = i + 1; j < end; j++) {
                SortItem item = items[j];
                uint32_t k = j;
                for (; k > i && itemLess(item, items[k - 1]); k--) items[k] = items[k - 1];
                items[k] = item;
            }
        }
        i = end;
    }
}
}  // namespace

enum : uint32_t { SETTLE_FETCH_AHEAD = 16 };

static void settle(OpenBatch *batch) {
    Listeners *list = batch->list;
    uint32_t sorted = batch->sorted, n = list->count;
    batch->sorted = n;
    if (sorted >= n) return;
    ListenerNode **e = list->entries;
    // The items, then room for the radix sort's other half.
    auto *items = static_cast<SortItem *>(
        omalloc("settle", VORN_SRC, __LINE__, (size_t(n) + size_t(n - sorted)) * sizeof(SortItem)));
    uint32_t kept = 0;
    if (items) {
        // The nodes are read in the order of the entries, well ahead of their use.
        for (uint32_t i = 0; i < n; i++) {
            if (i + SETTLE_FETCH_AHEAD < n) __builtin_prefetch(e[i + SETTLE_FETCH_AHEAD]);
            items[i] = SortItem{word(e[i]->key.other), reinterpret_cast<uintptr_t>(e[i]->key.callback), e[i]};
        }
        // Stable, so equal keys stay in the order they were added: the first of a run is the oldest.
        sortItems(items + sorted, items + n, n - sorted);
        std::inplace_merge(items, items + sorted, items + n, itemLess);
        uint32_t last = 0;  // the item kept last
        for (uint32_t i = 0; i < n; i++) {
            if (kept && itemCompare(items[last], items[i]) == 0) {
                unlinkNode(list, items[i].node);
                nodeFree(items[i].node);
                continue;
            }
            last = i;
            e[kept++] = items[i].node;
        }
        ofree("settle", VORN_SRC, __LINE__, items);
    } else {
        // No memory for the copy: the same order, comparing through the nodes.
        std::stable_sort(e + sorted, e + n, keyLess);
        std::inplace_merge(e, e + sorted, e + n, keyLess);
        for (uint32_t i = 0; i < n; i++) {
            if (kept && keyCompare(e[kept - 1]->key, e[i]->key) == 0) {
                unlinkNode(list, e[i]);
                nodeFree(e[i]);
                continue;
            }
            e[kept++] = e[i];
        }
    }
    list->count = kept;
    batch->sorted = kept;
}

static inline void settleList(const Listeners *list) {
    if (!batchCount) return;
    if (OpenBatch *b = batchOf(list)) settle(b);
}

// The list goes: its batch with it.
static void dropBatch(const Listeners *list) {
    if (!batchCount) return;
    for (uint32_t i = 0; i < batchCount; i++)
        if (batches[i].list == list) {
            batches[i] = batches[--batchCount];
            batchBits = 0;
            for (uint32_t j = 0; j < batchCount; j++) batchBits |= batchBit(batches[j].list);
            if (!batchCount) {
                stashReturn(&stash);
                stash.on = 0;
            }
            return;
        }
}

void listenersBeginBatch(Listeners *list) {
    if (!list->capacity) return;  // nothing to keep in order
    if (OpenBatch *b = batchOf(list)) {
        b->depth++;
        return;
    }
    // A batch only saves time: with every place taken the list simply stays in order.
    if (batchCount == MAX_BATCHES) return;
    batches[batchCount++] = OpenBatch{list, list->count, 1};
    batchBits |= batchBit(list);
    stash.on = 1;
}

void listenersEndBatch(Listeners *list) {
    OpenBatch *b = batchOf(list);
    if (!b) return;
    settle(b);
    if (--b->depth == 0) dropBatch(list);
}

// The index of an equal key, or where it would be inserted, in a list with no batch open
// (or one just settled). The search starts at the end: objects made one after another name
// themselves in the lists of the objects they watch at rising addresses, so a new key mostly
// goes at the end or a few places before it (ahead of the entries naming objects made
// earlier at higher addresses), and the nodes there are the ones most likely in the cache. A
// few steps back from the end, each twice the last, narrow the range before the binary
// search over what remains.
//
// Each comparison reads a node, and the nodes lie all over memory: when the key does not go
// at the end, the nodes of all the steps back (or of the whole list, when it is short) are
// fetched at once, so that their cache misses overlap instead of following one another, and
// the binary search fetches the middles of both halves it may go on with.
enum : uint32_t { FIND_STEPS_BACK = 4, FIND_FETCH_ALL = 16 };
static uint32_t findIndexSettled(const Listeners *list, const Listener &key, bool *found) {
    ListenerNode *const *e = list->entries;
    uint32_t lo = 0, hi = list->count;
    *found = false;
    if (!hi) return 0;
    int c = keyCompare(e[hi - 1]->key, key);
    if (c < 0) return hi;
    hi--;
    if (c == 0) {
        *found = true;
        return hi;
    }
    if (hi <= FIND_FETCH_ALL) {
        for (uint32_t i = 0; i < hi; i++) __builtin_prefetch(e[i]);
    } else {
        for (uint32_t step = 1, n = 0, probe = hi; n < FIND_STEPS_BACK; step *= 2, n++)
            __builtin_prefetch(e[probe -= step]);
    }
    // Here e[hi] lies above the key.
    for (uint32_t step = 1, n = 0; n < FIND_STEPS_BACK && step <= hi; step *= 2, n++) {
        uint32_t probe = hi - step;
        c = keyCompare(e[probe]->key, key);
        if (c == 0) {
            *found = true;
            return probe;
        }
        if (c < 0) {
            lo = probe + 1;
            break;
        }
        hi = probe;
    }
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (hi - lo > FIND_FETCH_ALL) {
            __builtin_prefetch(e[lo + (mid - lo) / 2]);
            __builtin_prefetch(e[mid + 1 + (hi - mid - 1) / 2]);
        }
        c = keyCompare(e[mid]->key, key);
        if (c == 0) {
            *found = true;
            return mid;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

static uint32_t findIndex(const Listeners *list, const Listener &key, bool *found) {
    settleList(list);
    return findIndexSettled(list, key, found);
}

static ListenerNode **allocEntries(const char *func, const char *file, int32_t line, const char *raiser) {
    auto **entries = static_cast<ListenerNode **>(omalloc(func, file, line, 8 * sizeof(ListenerNode *)));
    if (!entries) exceptionThrow(raiser, VORN_SRC, __LINE__, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    return entries;
}

void disposableInitL(const char *func, const char *file, int32_t line, Disposable *d, DisposeFn disposeFn) {
    ListenerNode **entries = allocEntries(func, file, line, "lInit");
    d->dispose = disposeFn;
    d->listeners.owner = d;
    d->listeners.entries = entries;
    d->listeners.capacity = 8;
    d->listeners.count = 0;
    d->listeners.oldest = nullptr;
    d->listeners.newest = nullptr;
    d->heapBlock = nullptr;
    d->name = DISPOSABLE_DEFAULT_NAME;
    d->nameOwned = 0;
    d->disposing = 0;
    d->pooled = 0;
}

static Listener backListener(Disposable *owner, Listeners *list) {
    Listener key{};
    key.other = owner;
    key.callback = lRem;
    key.data = list;
    return key;
}

static Listener unlinkEntry(Listeners *list, uint32_t index);

// How one list took a key: put in, there already, or refused (and why).
namespace {
enum class Put : uint8_t { ADDED, PRESENT, DISPOSING, UNINITIALIZED, NO_MEMORY };
}

// Puts key in list unless an equal key is there; on ADDED, *made is its node.
static Put putKey(Listeners *list, const Listener &key, ListenerNode **made) {
    if (list->owner && list->owner->disposing) return Put::DISPOSING;
    if (key.other && key.other->disposing) return Put::DISPOSING;
    // In a batch the key goes at the end, unsorted: the batch's end (or the list's next
    // search) puts it in place and drops it again if it was there already. A key that repeats
    // the one appended just before it (an object's back-listener, asked for again by each of
    // its listeners that names the list's owner) is known at once to be there.
    OpenBatch *batch = batchCount ? batchOf(list) : nullptr;
    if (batch && list->count > batch->sorted && keyCompare(list->entries[list->count - 1]->key, key) == 0)
        return Put::PRESENT;
    bool found = false;
    uint32_t pos = batch ? list->count : list->capacity ? findIndexSettled(list, key, &found) : 0;
    // An equal key is already present and owns this very block: keep it.
    if (list->capacity && found) return Put::PRESENT;
    if (list->count >= list->capacity) {
        if (list->capacity == 0) return Put::UNINITIALIZED;
        if (list->capacity > UINT32_MAX / 2) return Put::NO_MEMORY;
        auto **grown = static_cast<ListenerNode **>(
            orealloc("listenerAdd", VORN_SRC, __LINE__, list->entries, size_t(list->capacity) * 2 * sizeof(ListenerNode *)));
        if (!grown) return Put::NO_MEMORY;
        list->entries = grown;
        list->capacity *= 2;
    }
    ListenerNode *node = nodeAlloc();
    if (!node) return Put::NO_MEMORY;
    node->key.other = key.other;
    node->key.callback = key.callback;
    node->key.data = key.data;
    node->key.owned = key.owned;
    node->key.extra1 = key.extra1;
    node->key.extra2 = key.extra2;
    node->newer = nullptr;
    node->older = list->newest;
    if (list->newest) list->newest->newer = node;
    else list->oldest = node;
    list->newest = node;
    if (pos < list->count)
        std::memmove(list->entries + pos + 1, list->entries + pos, (list->count - pos) * sizeof(ListenerNode *));
    list->entries[pos] = node;
    list->count++;
    *made = node;
    return Put::ADDED;
}

// A key that names another object needs that object's back-listener to this list's owner
// (so that its disposal takes the key away), which names the owner and so needs the owner's
// back-listener in turn, and so on until a list has its key already: at most four keys for
// one add. They go in one after another, each list's before the next; when one cannot, the
// ones put in already are taken out again, newest first, and the add raises with every list
// as it was.
enum : uint32_t { MAX_ADD_CHAIN = 8 };

int listenerAdd(Listeners *list, Listener key) {
    Listeners *lists[MAX_ADD_CHAIN];
    ListenerNode *nodes[MAX_ADD_CHAIN];
    uint32_t added = 0;
    Put put;
    // The next list in the chain is the other object's: its header is fetched now, while the
    // first list takes its key.
    if (key.other) __builtin_prefetch(&key.other->listeners);
    for (;;) {
        ListenerNode *node = nullptr;
        // The chain comes back to a list it put a key in with the same key (the back-listener
        // to this list's owner): it is there, no search needed.
        bool again = false;
        for (uint32_t i = 0; i < added && !again; i++)
            again = lists[i] == list && keyCompare(nodes[i]->key, key) == 0;
        if (again) {
            put = Put::PRESENT;
            break;
        }
        put = added < MAX_ADD_CHAIN ? putKey(list, key, &node) : Put::NO_MEMORY;
        if (put != Put::ADDED) break;
        lists[added] = list;
        nodes[added++] = node;
        if (!key.other) break;
        // The back-listener is written field by field over the key: a key put together in
        // memory and read back whole at once waits for each of its parts to be stored.
        Listeners *next = &key.other->listeners;
        key.other = list->owner;
        key.callback = lRem;
        key.data = list;
        key.owned = nullptr;
        key.extra1 = 0;
        key.extra2 = 0;
        list = next;
    }
    if (put == Put::ADDED || put == Put::PRESENT) return added ? 1 : 0;
    size_t count = list->count;
    while (added) {
        added--;
        Listeners *l = lists[added];
        for (uint32_t i = 0; i < l->count; i++)
            if (l->entries[i] == nodes[added]) {
                unlinkEntry(l, i);
                break;
            }
    }
    if (put == Put::DISPOSING) THROW(EX_ILLEGAL, "Cannot add listener to disposing object");
    if (put == Put::UNINITIALIZED)
        THROW(EX_PROGRAMMING, "Uninitialized listener list %zu / %zu", count, size_t(0));
    THROW(EX_OUT_OF_MEMORY, "Out of memory");
}

// Unlinks and frees the node at index (not its owned block) and closes the gap; returns
// its key.
static Listener unlinkEntry(Listeners *list, uint32_t index) {
    ListenerNode *node = list->entries[index];
    unlinkNode(list, node);
    Listener key = node->key;
    nodeFree(node);
    std::memmove(list->entries + index, list->entries + index + 1, (list->count - index - 1) * sizeof(ListenerNode *));
    list->count--;
    // An entry taken from a batch's unsorted end (the failed add's own) leaves the sorted front as it was.
    if (batchCount)
        if (OpenBatch *b = batchOf(list))
            if (index < b->sorted) b->sorted--;
    return key;
}

// Unlinks and frees the node at index and its owned block; returns its key.
static Listener removeEntry(Listeners *list, uint32_t index) {
    Listener key = unlinkEntry(list, index);
    ofree(__func__, VORN_SRC, __LINE__, key.owned);
    return key;
}

void listenerRemoveIndex(Listeners *list, uint32_t index) {
    settleList(list);
    if (index >= list->count) THROW(EX_ILLEGAL, "Listener index %u out of range", index);
    Listener key = removeEntry(list, index);
    Disposable *other = key.other;
    if (!other) return;
    // Keep the back-listeners while another entry still names the other object; this
    // list's own back-listener to it does not count. The entries are sorted with `other`
    // first, so those naming the object stand together around the gap the removal left:
    // only they are looked at, not the whole list.
    Listener own = backListener(other, &other->listeners);
    for (uint32_t i = index; i > 0 && list->entries[i - 1]->key.other == other; i--)
        if (keyCompare(list->entries[i - 1]->key, own) != 0) return;
    for (uint32_t i = index; i < list->count && list->entries[i]->key.other == other; i++)
        if (keyCompare(list->entries[i]->key, own) != 0) return;
    if (list->owner) listenerRemove(&other->listeners, backListener(list->owner, list));
}

int listenerRemove(Listeners *list, Listener key) {
    if (!list->capacity) return 0;
    bool found;
    uint32_t index = findIndex(list, key, &found);
    if (!found) return 0;
    listenerRemoveIndex(list, index);
    return 1;
}

// An object that this list's listeners name was disposed: drop all of them uncalled.
static void lRem(Listener *key, void *disposed, int) {
    auto *list = static_cast<Listeners *>(key->data);
    if (!list->capacity || !list->count) return;
    settleList(list);
    // Entries are sorted with `other` first: those naming the disposed object stand together.
    uint32_t lo = 0, hi = list->count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        Disposable *o = list->entries[mid]->key.other;
        if (word(o) < word(disposed)) lo = mid + 1;
        else hi = mid;
    }
    uint32_t end = lo;
    while (end < list->count && list->entries[end]->key.other == disposed) end++;
    while (end > lo) removeEntry(list, --end);
}

static void releaseList(Listeners *list) {
    settleList(list);
    while (list->count) listenerRemoveIndex(list, list->count - 1);
    dropBatch(list);
    ofree(__func__, VORN_SRC, __LINE__, list->entries);
    list->entries = nullptr;
    list->capacity = 0;
}

static void lUninitCallback(Listener *key, void *, int) { releaseList(static_cast<Listeners *>(key->data)); }

static void lDelCallback(Listener *key, void *, int) {
    auto *list = static_cast<Listeners *>(key->data);
    releaseList(list);
    ofree(__func__, VORN_SRC, __LINE__, list);
}

static void initStandalone(Listeners *list, Disposable *owner, const char *func) {
    list->owner = owner;
    list->entries = allocEntries(func, VORN_SRC, __LINE__, func);
    list->capacity = 8;
    list->count = 0;
    list->oldest = nullptr;
    list->newest = nullptr;
}

void listenersInit(Listeners *list, Disposable *owner) {
    initStandalone(list, owner, "listenersInit");
    Listener key{};
    key.callback = lUninitCallback;
    key.data = list;
    TRY
        listenerAdd(&owner->listeners, key);
    CATCH(EX_ANY)
        releaseList(list);
        RETHROW();
    END_TRY
}

Listeners *listenersNew(Disposable *owner) {
    auto *list = static_cast<Listeners *>(omalloc("listenersNew", VORN_SRC, __LINE__, sizeof(Listeners)));
    if (!list) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, list, [](void *p) { ofree("listenersNew", VORN_SRC, __LINE__, p); });
        initStandalone(list, owner, "listenersNew");
    END_TRY_NO_CATCH
    Listener key{};
    key.callback = lDelCallback;
    key.data = list;
    TRY
        listenerAdd(&owner->listeners, key);
    CATCH(EX_ANY)
        releaseList(list);
        ofree("listenersNew", VORN_SRC, __LINE__, list);
        RETHROW();
    END_TRY
    return list;
}

void dispose(Disposable *d) {
    if (d->disposing) return;
    d->disposing = 1;
    void *heap = d->heapBlock;
    bool pooled = d->pooled;
    Listeners *list = &d->listeners;
    while (list->newest) {
        Listener copy = list->newest->key;
        bool found;
        uint32_t index = findIndex(list, copy, &found);
        if (!found) THROW(EX_UNREACHABLE, "Listener list out of order");
        list->entries[index]->key.owned = nullptr;  // the removal keeps the block for the call
        listenerRemoveIndex(list, index);
        if (copy.callback) copy.callback(&copy, d, 0);
        ofree(__func__, VORN_SRC, __LINE__, copy.owned);
    }
    dropBatch(list);
    ofree(__func__, VORN_SRC, __LINE__, list->entries);
    list->entries = nullptr;
    list->capacity = 0;
    const char *name = d->name;
    if (d->dispose) d->dispose(d);
    if (d->nameOwned) ofree(__func__, VORN_SRC, __LINE__, const_cast<char *>(name));
    if (pooled) recordPoolRelease(static_cast<RecordPoolBlock *>(heap), d);
    else ofree(__func__, VORN_SRC, __LINE__, heap);
}

void disposeV(void *d) { dispose(static_cast<Disposable *>(d)); }

static void disposeWrap(Listener *key, void *, int) { dispose(key->other); }

static void clearField(Listener *key, void *, int) { std::memset(key->data, 0, key->extra1); }

static void dDelete(Listener *key, void *, int) { ofree("dDelete", VORN_SRC, __LINE__, key->data); }

int bindDisposal(Disposable *owner, Disposable *child) {
    Listener key{};
    key.other = child;
    key.callback = disposeWrap;
    return listenerAdd(&owner->listeners, key);
}

int clearOnDispose(Disposable *holder, Disposable *target, void *field, uint32_t byteCount) {
    Listener key{};
    key.other = holder;
    key.callback = clearField;
    key.data = field;
    key.extra1 = byteCount;
    return listenerAdd(&target->listeners, key);
}

int clearOnDisposeRemove(Disposable *holder, Disposable *target, void *field, uint32_t byteCount) {
    Listener key{};
    key.other = holder;
    key.callback = clearField;
    key.data = field;
    key.extra1 = byteCount;
    return listenerRemove(&target->listeners, key);
}

int delOnDispose(Disposable *owner, void *block) {
    Listener key{};
    key.callback = dDelete;
    key.data = block;
    return listenerAdd(&owner->listeners, key);
}

void *disposableAllocL(const char *func, const char *file, int32_t line, size_t size) {
    void *p = omalloc(func, file, line, size);
    if (!p) exceptionThrow(func, file, line, false, EX_OUT_OF_MEMORY, 0, "Out of memory");
    // Zeroed, so a failed initialiser can tell whether the Disposable was initialised.
    std::memset(p, 0, size);
    return p;
}

void disposableConstructFailed(void *record) {
    auto *d = static_cast<Disposable *>(record);
    if (d->disposing) {
        // The initialiser disposed the record itself before raising; its heap block was
        // not set yet, so the block is still ours to free.
        ofree("disposableConstructFailed", VORN_SRC, __LINE__, record);
        return;
    }
    if (d->listeners.entries) {
        d->heapBlock = record;
        dispose(d);
    } else {
        ofree("disposableConstructFailed", VORN_SRC, __LINE__, record);
    }
}
