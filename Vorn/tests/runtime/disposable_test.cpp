#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ListenerBatch.h"
#include "Vorn/src/Struts.h"
#include "Vorn/tests/VornTestKit.h"

static const char DISPOSABLE_SRC[] = "test/disposable";

namespace {
std::vector<std::string> events;

struct Obj {
    Disposable d;
    const char *tag;
    int *disposals;
};

void objDispose(Disposable *d) {
    auto *o = reinterpret_cast<Obj *>(d);
    events.push_back(std::string("dispose:") + o->tag);
    if (o->disposals) ++*o->disposals;
}

void initObj(Obj *o, const char *tag, int *counter = nullptr) {
    disposableInitL(__func__, DISPOSABLE_SRC, __LINE__, &o->d, objDispose);
    o->tag = tag;
    o->disposals = counter;
}

void noteCallback(Listener *key, void *, int) { events.push_back(static_cast<const char *>(key->data)); }

Listener noteKey(const char *what) {
    Listener k{};
    k.callback = noteCallback;
    k.data = const_cast<char *>(what);
    return k;
}

bool hasKeyNaming(Disposable *holder, Disposable *other) {
    for (uint32_t i = 0; i < holder->listeners.count; i++)
        if (holder->listeners.entries[i]->key.other == other) return true;
    return false;
}

std::string raised(void (*fn)(void *), void *arg, uint32_t *type = nullptr) {
    std::string msg;
    TRY
        fn(arg);
    CATCH(EX_ANY)
        msg = exceptionCurrent()->message;
        if (type) *type = exceptionCurrent()->type;
    END_TRY
    return msg;
}
}  // namespace

class Disposables : public ::testing::Test {
protected:
    void SetUp() override { events.clear(); }
};

TEST_F(Disposables, ListenersRunNewestFirstThenTheDisposeFunction) {
    Obj o;
    initObj(&o, "o");
    EXPECT_STREQ(o.d.name, "anonymous");
    listenerAdd(&o.d.listeners, noteKey("first"));
    listenerAdd(&o.d.listeners, noteKey("second"));
    listenerAdd(&o.d.listeners, noteKey("third"));
    dispose(&o.d);
    EXPECT_EQ(events, (std::vector<std::string>{"third", "second", "first", "dispose:o"}));
    dispose(&o.d);  // a second dispose does nothing
    EXPECT_EQ(events.size(), 4u);
}

// In a batch too, when the key repeats the one added just before it.
TEST_F(Disposables, EqualKeyIsRefusedAndKeepsItsOwnedBlock) {
    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched);
        events.clear();
        Obj o;
        initObj(&o, "o");
        if (batched) listenersBeginBatch(&o.d.listeners);
        Listener k = noteKey("owned");
        k.owned = omalloc(__func__, DISPOSABLE_SRC, __LINE__, 32);
        EXPECT_EQ(listenerAdd(&o.d.listeners, k), 1);
        EXPECT_EQ(listenerAdd(&o.d.listeners, k), 0);
        if (batched) listenersEndBatch(&o.d.listeners);
        EXPECT_EQ(o.d.listeners.count, 1u);
        // The block still belongs to the listener: disposal frees it once (ASan checks).
        dispose(&o.d);
        EXPECT_EQ(events, (std::vector<std::string>{"owned", "dispose:o"}));
    }
}

TEST_F(Disposables, NinthListenerGrowsTheArray) {
    Obj o;
    initObj(&o, "o");
    static const char *names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
    for (int i = 0; i < 8; i++) listenerAdd(&o.d.listeners, noteKey(names[i]));
    EXPECT_EQ(o.d.listeners.capacity, 8u);
    listenerAdd(&o.d.listeners, noteKey(names[8]));
    EXPECT_EQ(o.d.listeners.capacity, 16u);
    EXPECT_EQ(o.d.listeners.count, 9u);
    dispose(&o.d);
    EXPECT_EQ(events.front(), "8");
}

TEST_F(Disposables, BindingsAreWeakInBothDirections) {
    int childDisposals = 0;
    Obj parent, child;
    initObj(&parent, "parent");
    initObj(&child, "child", &childDisposals);
    EXPECT_EQ(bindDisposal(&parent.d, &child.d), 1);
    EXPECT_TRUE(hasKeyNaming(&parent.d, &child.d));
    EXPECT_TRUE(hasKeyNaming(&child.d, &parent.d));  // back-listener
    dispose(&child.d);
    EXPECT_EQ(parent.d.listeners.count, 0u);  // binding and back-listener gone
    dispose(&parent.d);
    EXPECT_EQ(childDisposals, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"dispose:child", "dispose:parent"}));
}

TEST_F(Disposables, OwnerDisposesChildrenInReverseOrderOnce) {
    int counts[3] = {};
    Obj owner, a, b, c;
    initObj(&owner, "owner");
    initObj(&a, "a", &counts[0]);
    initObj(&b, "b", &counts[1]);
    initObj(&c, "c", &counts[2]);
    bindDisposal(&owner.d, &a.d);
    bindDisposal(&owner.d, &b.d);
    bindDisposal(&owner.d, &c.d);
    bindDisposal(&a.d, &c.d);  // c reachable twice
    dispose(&owner.d);
    EXPECT_EQ(events, (std::vector<std::string>{"dispose:c", "dispose:b", "dispose:a", "dispose:owner"}));
    EXPECT_EQ(counts[0] + counts[1] + counts[2], 3);
}

TEST_F(Disposables, BackListenersStayWhileAnotherListenerNamesTheObject) {
    Obj owner, child;
    initObj(&owner, "owner");
    initObj(&child, "child");
    void *field = &child;
    bindDisposal(&owner.d, &child.d);
    clearOnDispose(&child.d, &owner.d, &field, sizeof field);
    // Remove the binding by its exact key, found among the owner's entries.
    Listener bind{};
    for (uint32_t i = 0; i < owner.d.listeners.count; i++) {
        const Listener &k = owner.d.listeners.entries[i]->key;
        if (k.other == &child.d && k.data == nullptr) bind = k;
    }
    ASSERT_EQ(listenerRemove(&owner.d.listeners, bind), 1);
    EXPECT_TRUE(hasKeyNaming(&owner.d, &child.d));  // clearOnDispose still names child
    EXPECT_TRUE(hasKeyNaming(&child.d, &owner.d));
    Listener clear{};
    for (uint32_t i = 0; i < owner.d.listeners.count; i++) {
        const Listener &k = owner.d.listeners.entries[i]->key;
        if (k.data == &field) clear = k;
    }
    ASSERT_EQ(listenerRemove(&owner.d.listeners, clear), 1);
    EXPECT_FALSE(hasKeyNaming(&owner.d, &child.d));
    EXPECT_FALSE(hasKeyNaming(&child.d, &owner.d));
    dispose(&child.d);
    dispose(&owner.d);
    EXPECT_EQ(field, &child);
}

// Among many objects' entries: the removal looks only at the entries naming the same object,
// wherever in the sorted list they stand, and leaves every other object's back-listener.
TEST_F(Disposables, BackListenersAmongManyObjectsFollowTheirOwnEntries) {
    constexpr int N = 40;
    std::vector<Obj> children(N);
    Obj owner;
    initObj(&owner, "owner");
    std::vector<void *> fields(N);
    for (int i = 0; i < N; i++) {
        initObj(&children[size_t(i)], "child");
        fields[size_t(i)] = &children[size_t(i)];
        bindDisposal(&owner.d, &children[size_t(i)].d);
        if (i % 3 == 0) clearOnDispose(&children[size_t(i)].d, &owner.d, &fields[size_t(i)], sizeof(void *));
    }
    // The owner's key naming the object with this data (the binding's is null).
    auto keyOf = [&](Disposable *other, void *data) {
        for (uint32_t i = 0; i < owner.d.listeners.count; i++) {
            const Listener &k = owner.d.listeners.entries[i]->key;
            if (k.other == other && k.data == data) return k;
        }
        ADD_FAILURE() << "no such key";
        return Listener{};
    };
    for (int i = 0; i < N; i++) {
        Disposable *c = &children[size_t(i)].d;
        ASSERT_EQ(listenerRemove(&owner.d.listeners, keyOf(c, nullptr)), 1);
        // A child the owner still clears a field for keeps its back-listener; the others lose it.
        EXPECT_EQ(hasKeyNaming(c, &owner.d), i % 3 == 0) << i;
    }
    for (int i = 0; i < N; i += 3) {
        Disposable *c = &children[size_t(i)].d;
        ASSERT_EQ(listenerRemove(&owner.d.listeners, keyOf(c, &fields[size_t(i)])), 1);
        EXPECT_FALSE(hasKeyNaming(c, &owner.d)) << i;
    }
    EXPECT_EQ(owner.d.listeners.count, 0u);
    for (Obj &c : children) dispose(&c.d);
    dispose(&owner.d);
}

TEST_F(Disposables, ClearOnDisposeZeroesOrGoesAway) {
    Obj holder, target;
    initObj(&holder, "holder");
    initObj(&target, "target");
    Obj *ref = &target;
    clearOnDispose(&holder.d, &target.d, &ref, sizeof ref);
    dispose(&target.d);
    EXPECT_EQ(ref, nullptr);
    dispose(&holder.d);

    Obj holder2, target2;
    initObj(&holder2, "holder2");
    initObj(&target2, "target2");
    Obj *ref2 = &target2;
    clearOnDispose(&holder2.d, &target2.d, &ref2, sizeof ref2);
    dispose(&holder2.d);
    EXPECT_EQ(target2.d.listeners.count, 0u);
    dispose(&target2.d);
    EXPECT_EQ(ref2, &target2);
}

// The blocks the free hook was given, in order.
std::vector<void *> freedBlocks;
OFreeFn plainFree = nullptr;
void recordingFree(const char *func, const char *file, int32_t line, void *block) {
    freedBlocks.push_back(block);
    plainFree(func, file, line, block);
}

TEST_F(Disposables, DelOnDisposeAndOwnedNames) {
    HookGuard hooks;
    Obj o;
    initObj(&o, "o");
    void *block = omalloc(__func__, DISPOSABLE_SRC, __LINE__, 100);
    delOnDispose(&o.d, block);
    char *name = strClnLenL(__func__, DISPOSABLE_SRC, __LINE__, "named", 5);
    o.d.name = name;
    o.d.nameOwned = 1;
    freedBlocks.clear();
    plainFree = hooks.free;
    ofree = recordingFree;
    dispose(&o.d);
    hooks.restore();
    // Both go with the object, each once; an unowned name stays with its owner.
    auto times = [](void *p) { return std::count(freedBlocks.begin(), freedBlocks.end(), p); };
    EXPECT_EQ(times(block), 1);
    EXPECT_EQ(times(name), 1);

    Obj plain;
    initObj(&plain, "plain");
    static const char kept[] = "kept";
    plain.d.name = kept;
    freedBlocks.clear();
    ofree = recordingFree;
    dispose(&plain.d);
    hooks.restore();
    EXPECT_EQ(times(const_cast<char *>(kept)), 0);
}

TEST_F(Disposables, AddingToADisposingObjectRaises) {
    struct Ctx {
        Obj o;
        std::string msg;
    } ctx;
    initObj(&ctx.o, "o");
    Listener k{};
    k.callback = [](Listener *key, void *, int) {
        auto *c = static_cast<Ctx *>(key->data);
        c->msg = raised([](void *p) { listenerAdd(&static_cast<Ctx *>(p)->o.d.listeners, noteKey("late")); }, c);
    };
    k.data = &ctx;
    listenerAdd(&ctx.o.d.listeners, k);
    dispose(&ctx.o.d);
    EXPECT_EQ(ctx.msg, "Cannot add listener to disposing object");
}

TEST_F(Disposables, StandaloneListsReleaseWithTheirOwner) {
    Obj owner, other;
    initObj(&owner, "owner");
    initObj(&other, "other");
    Listeners *list = listenersNew(&owner.d);
    Listeners inPlace;
    listenersInit(&inPlace, &owner.d);
    Listener k = noteKey("n");
    k.other = &other.d;
    listenerAdd(list, k);
    listenerAdd(&inPlace, noteKey("m"));
    EXPECT_TRUE(hasKeyNaming(&other.d, &owner.d));
    // Walk as an event list: oldest along the newer links.
    int walked = 0;
    for (ListenerNode *n = inPlace.oldest; n; n = n->newer) walked++;
    EXPECT_EQ(walked, 1);
    dispose(&owner.d);
    EXPECT_FALSE(hasKeyNaming(&other.d, &owner.d));
    dispose(&other.d);
    EXPECT_EQ(events, (std::vector<std::string>{"dispose:owner", "dispose:other"}));
}

TEST_F(Disposables, UninitialisedListRaises) {
    Listeners empty{};
    uint32_t type = 0;
    std::string msg = raised([](void *p) { listenerAdd(static_cast<Listeners *>(p), noteKey("x")); }, &empty, &type);
    EXPECT_EQ(msg, "Uninitialized listener list 0 / 0");
    EXPECT_EQ(type, EX_PROGRAMMING);
}

// ---------------------------------------------------------------- generated constructors

namespace {
struct Widget {
    Disposable d;
    int value;
};

void widgetDispose(Disposable *d) { events.push_back("dispose:widget"); }

void widgetInit(Widget *w, Disposable *owner, bool fail) {
    static const char *const VORN_SRC = DISPOSABLE_SRC;  // the name THROW reports
    disposableInitL(__func__, DISPOSABLE_SRC, __LINE__, &w->d, widgetDispose);
    if (owner) bindDisposal(owner, &w->d);
    if (fail) THROW(0x200, "widget failed");
    w->value = 42;
}
}  // namespace

TEST_F(Disposables, GeneratedConstructorOwnsItsBlock) {
    Widget *w = disposableNewL<Widget>(__func__, DISPOSABLE_SRC, __LINE__, [](Widget *x) { widgetInit(x, nullptr, false); });
    EXPECT_EQ(w->value, 42);
    EXPECT_EQ(w->d.heapBlock, w);
    dispose(&w->d);  // frees the block last (ASan checks)
    EXPECT_EQ(events, std::vector<std::string>{"dispose:widget"});
}

TEST_F(Disposables, FailedInitialiserDisposesInsteadOfLeavingBackListeners) {
    Obj owner;
    initObj(&owner, "owner");
    std::string msg;
    TRY
        disposableNewL<Widget>(__func__, DISPOSABLE_SRC, __LINE__, [&](Widget *x) { widgetInit(x, &owner.d, true); });
    CATCH(0x200)
        msg = exceptionCurrent()->message;
    END_TRY
    EXPECT_EQ(msg, "widget failed");
    EXPECT_EQ(owner.d.listeners.count, 0u);  // no binding to a freed widget remains
    EXPECT_EQ(events, std::vector<std::string>{"dispose:widget"});
    dispose(&owner.d);
}

TEST_F(Disposables, InitialiserThatDisposesItselfBeforeRaisingIsFreed) {
    static const char *const VORN_SRC = DISPOSABLE_SRC;  // the name THROW reports
    std::string msg;
    TRY
        disposableNewL<Widget>(__func__, DISPOSABLE_SRC, __LINE__, [](Widget *x) {
            widgetInit(x, nullptr, false);
            dispose(&x->d);
            THROW(0x200, "gave up");
        });
    CATCH(0x200)
        msg = exceptionCurrent()->message;
    END_TRY
    EXPECT_EQ(msg, "gave up");  // the block is freed once (the leak check confirms it)
    EXPECT_EQ(events, std::vector<std::string>{"dispose:widget"});
}

// ---------------------------------------------------------------- batches

namespace {
// Where a world's children lie: all in one array, scattered over a block of 4 MiB, each in
// a heap block of its own, or every other one in a large block of its own (mapped memory,
// far from the heap): the entries of a batch then differ in the low byte or two of their
// object's address, in the low three, or in nearly all.
enum class Layout { Array, Scattered, Blocks, Spread };

// An owner bound to N children in a scrambled order, with a binding and a note added twice
// and a field cleared for every third child, and notes naming no object (more of them than
// a short run), the whole either in one batch or one by one.
struct BoundWorld {
    static constexpr int N = 300;  // enough to grow the entry array several times
    static constexpr int NOTES = 40;
    Obj owner;
    std::vector<Obj *> children;
    std::vector<void *> fields = std::vector<void *>(N);
    std::vector<Obj> array;
    std::vector<std::vector<char>> blocks;
    std::vector<std::string> notes;  // the texts the notes name

    void place(Layout layout) {
        if (layout == Layout::Array) array.resize(N);
        if (layout == Layout::Scattered) blocks.emplace_back(size_t(1) << 22);
        for (int i = 0; i < N; i++) {
            if (layout == Layout::Array) {
                children.push_back(&array[size_t(i)]);
                continue;
            }
            if (layout == Layout::Scattered) {
                size_t at = (size_t(i) * 40009 * 16) % ((size_t(1) << 22) - sizeof(Obj)) / 16 * 16;
                children.push_back(reinterpret_cast<Obj *>(blocks[0].data() + at));
                continue;
            }
            size_t bytes = layout == Layout::Spread && i % 2 ? size_t(1) << 18 : sizeof(Obj);
            blocks.emplace_back(bytes);
            children.push_back(reinterpret_cast<Obj *>(blocks.back().data()));
        }
        // Children are numbered in address order, so that two worlds of one layout name their
        // entries alike whatever order the allocator hands out its blocks in (not a rising one
        // on every system).
        std::sort(children.begin(), children.end(), std::less<Obj *>());
    }

    void build(bool batched, Layout layout) {
        for (int i = 0; i < NOTES; i++) notes.push_back("note" + std::to_string(i));
        place(layout);
        initObj(&owner, "owner");
        for (int i = 0; i < N; i++) initObj(children[size_t(i)], "child");
        if (batched) listenersBeginBatch(&owner.d.listeners);
        for (int k = 0; k < N; k++) {
            int i = (k * 7919) % N;  // every child once, not in address order
            Obj &c = *children[size_t(i)];
            bindDisposal(&owner.d, &c.d);
            if (i % 3 == 0) clearOnDispose(&c.d, &owner.d, &fields[size_t(i)], sizeof(void *));
            if (i % 50 == 0) bindDisposal(&owner.d, &c.d);  // already there
            if (k == N / 2) listenerAdd(&owner.d.listeners, noteKey("note"));
            if (k % 7 == 0) listenerAdd(&owner.d.listeners, noteKey(notes[size_t((k * 13) % NOTES)].c_str()));
        }
        listenerAdd(&owner.d.listeners, noteKey("note"));  // already there
        if (batched) listenersEndBatch(&owner.d.listeners);
    }

    int indexOf(const Disposable *d) const {
        for (int i = 0; i < N; i++)
            if (&children[size_t(i)]->d == d) return i;
        return d ? -2 : -1;
    }

    // The entries in array order and in age order, each as the child it names and its kind.
    std::vector<std::string> describe() const {
        std::vector<std::string> out;
        auto one = [&](const Listener &k) {
            std::string what = k.callback == noteCallback  ? static_cast<const char *>(k.data)
                               : k.data == nullptr          ? "binding"
                               : k.extra1 == sizeof(void *) ? "field"
                                                            : "back";
            return std::to_string(indexOf(k.other)) + "/" + what;
        };
        for (uint32_t i = 0; i < owner.d.listeners.count; i++) out.push_back(one(owner.d.listeners.entries[i]->key));
        out.push_back("|");
        for (ListenerNode *n = owner.d.listeners.oldest; n; n = n->newer) out.push_back(one(n->key));
        return out;
    }

    std::vector<std::string> disposeAll() {
        events.clear();
        for (int i = 0; i < N; i += 2) dispose(&children[size_t(i)]->d);
        dispose(&owner.d);
        return events;
    }
};
}  // namespace

// A batch changes the time, not the result: the same sorted entries, the same ages (so the
// same dispose order), each key once however often it was added, and every key found,
// wherever in memory the objects the entries name lie.
TEST_F(Disposables, BatchLeavesTheListAsAddingOneByOne) {
    for (Layout layout : {Layout::Array, Layout::Scattered, Layout::Blocks, Layout::Spread}) {
        SCOPED_TRACE(int(layout));
        BoundWorld plain, batched;
        plain.build(false, layout);
        batched.build(true, layout);
        EXPECT_EQ(batched.describe(), plain.describe());
        std::vector<std::string> plainEvents = plain.disposeAll();
        EXPECT_EQ(batched.disposeAll(), plainEvents);
        // Each child once, the notes, the owner.
        EXPECT_EQ(plainEvents.size(), size_t(BoundWorld::N) + 1 + BoundWorld::NOTES + 1);
    }
}

// Whatever looks into a list during its batch (a removal, a disposed object it names, its
// own dispose) finds it in order; the batch's end after its list went does nothing.
TEST_F(Disposables, BatchIsPutInOrderByWhatSearchesIt) {
    Obj owner;
    initObj(&owner, "owner");
    std::vector<Obj> children(20);
    for (Obj &c : children) initObj(&c, "child");
    listenersBeginBatch(&owner.d.listeners);
    listenersBeginBatch(&owner.d.listeners);  // nested: the outer end closes it
    for (int i = 19; i >= 0; i--) bindDisposal(&owner.d, &children[size_t(i)].d);
    listenerAdd(&owner.d.listeners, noteKey("kept"));
    EXPECT_EQ(listenerRemove(&owner.d.listeners, noteKey("kept")), 1);
    dispose(&children[5].d);
    EXPECT_FALSE(hasKeyNaming(&owner.d, &children[5].d));
    listenersEndBatch(&owner.d.listeners);
    bindDisposal(&owner.d, &children[3].d);  // already there, still in the open batch
    Listener bind{};
    for (uint32_t i = 0; i < owner.d.listeners.count; i++)
        if (owner.d.listeners.entries[i]->key.other == &children[7].d && !owner.d.listeners.entries[i]->key.data)
            bind = owner.d.listeners.entries[i]->key;
    EXPECT_EQ(listenerRemove(&owner.d.listeners, bind), 1);
    EXPECT_FALSE(hasKeyNaming(&children[7].d, &owner.d));
    EXPECT_EQ(owner.d.listeners.count, 2u * 18u);  // a binding and a back-listener each
    events.clear();
    dispose(&owner.d);
    listenersEndBatch(&owner.d.listeners);  // the list is gone: nothing to do
    EXPECT_EQ(events.size(), 19u);  // 18 children and the owner
    EXPECT_EQ(events.back(), "dispose:owner");
    dispose(&children[7].d);
}

// A batch takes its nodes from the blocks a few dozen at a time; what it has not used goes
// back when the batch ends, however it ends, and nothing is kept once the objects are gone:
// with fewer nodes than one take and with many takes, the last one partly used.
TEST_F(Disposables, ABatchKeepsNoNodesOnceItEnds) {
    for (uint32_t childCount : {5u, 150u})
        for (bool disposedInBatch : {false, true}) {
            SCOPED_TRACE(std::to_string(childCount) + (disposedInBatch ? " children, list disposed in its batch"
                                                                        : " children, batch ended"));
            uint32_t before = listenerNodesTaken();
            Obj owner;
            initObj(&owner, "owner");
            std::vector<Obj> children(childCount);
            for (Obj &c : children) initObj(&c, "child");
            listenersBeginBatch(&owner.d.listeners);
            for (Obj &c : children) bindDisposal(&owner.d, &c.d);
            if (!disposedInBatch) {
                listenersEndBatch(&owner.d.listeners);
                EXPECT_EQ(listenerNodesTaken(), before + 3u * childCount) << "a binding and two back-listeners a child";
                EXPECT_EQ(owner.d.listeners.count, 2u * childCount);
            }
            dispose(&owner.d);
            EXPECT_EQ(listenerNodesTaken(), before);
            for (Obj &c : children) EXPECT_TRUE(c.d.disposing);
        }
}

// Nodes come from shared blocks: thousands of them, taken back in an order unlike the one
// they were made in, leave nothing behind (the leak check confirms it) and every list intact.
TEST_F(Disposables, ManyNodesAcrossBlocksComeAndGoInAnyOrder) {
    constexpr int N = 3000;
    Obj owner;
    initObj(&owner, "owner");
    std::vector<Obj> children(N);
    for (Obj &c : children) initObj(&c, "child");
    for (int i = 0; i < N; i++) bindDisposal(&owner.d, &children[size_t(i)].d);
    EXPECT_EQ(owner.d.listeners.count, 2u * N);
    for (int k = 0; k < N; k += 2) dispose(&children[size_t((k * 7) % N)].d);
    for (int i = 0; i < N; i++)
        EXPECT_EQ(hasKeyNaming(&owner.d, &children[size_t(i)].d), !children[size_t(i)].d.disposing) << i;
    events.clear();
    dispose(&owner.d);
    int left = 0;
    for (Obj &c : children) left += c.d.disposing ? 0 : 1;
    EXPECT_EQ(left, 0);
}

// ---------------------------------------------------------------- searches

namespace {
// The lists of many watchers given keys that name no object, each key a byte of one array
// (so keys compare as their indices): runs that rise below a few keys that stay at the end
// (each key a few places before the end, where the search looks first), falling runs,
// scattered ones, lists taking turns, and removals between the adds of the key just added,
// of the first key or of the last.
enum class Adds { Rising, Falling, Scattered };

struct KeyedLists {
    static constexpr int LISTS = 100, KEYS = 600, TAIL = 5;
    char bytes[KEYS + TAIL] = {};
    std::vector<Obj> owners = std::vector<Obj>(LISTS);
    std::vector<std::set<int>> model = std::vector<std::set<int>>(LISTS);

    KeyedLists() {
        for (Obj &o : owners) initObj(&o, "watcher");
    }
    ~KeyedLists() {
        for (Obj &o : owners) dispose(&o.d);
    }

    Listener key(int index) {
        Listener k{};
        k.callback = noteCallback;
        k.data = &bytes[index];
        return k;
    }
    void add(int list, int index) {
        int added = listenerAdd(&owners[size_t(list)].d.listeners, key(index));
        EXPECT_EQ(added, model[size_t(list)].insert(index).second ? 1 : 0) << list << " " << index;
    }
    void remove(int list, int index) {
        int removed = listenerRemove(&owners[size_t(list)].d.listeners, key(index));
        EXPECT_EQ(removed, int(model[size_t(list)].erase(index))) << list << " " << index;
    }
    // Each list holds its model's keys in order, and finds each of them and no other.
    void check() {
        for (int l = 0; l < LISTS; l++) {
            const Listeners &list = owners[size_t(l)].d.listeners;
            std::vector<int> held;
            for (uint32_t i = 0; i < list.count; i++)
                held.push_back(int(static_cast<char *>(list.entries[i]->key.data) - bytes));
            ASSERT_EQ(held, std::vector<int>(model[size_t(l)].begin(), model[size_t(l)].end())) << l;
            for (int index : model[size_t(l)]) EXPECT_EQ(listenerAdd(&owners[size_t(l)].d.listeners, key(index)), 0);
            for (int index = l % 3; index < KEYS + TAIL; index += 17)
                if (!model[size_t(l)].count(index)) {
                    ASSERT_EQ(listenerRemove(&owners[size_t(l)].d.listeners, key(index)), 0) << l << " " << index;
                }
        }
    }
};
}  // namespace

TEST_F(Disposables, SearchesFindEveryKeyWhateverWasAddedOrRemovedBefore) {
    struct Case {
        const char *name;
        Adds adds;
        int removeEvery;  // 0: none; else a removal after every so many adds
    };
    const Case cases[] = {
        {"rising", Adds::Rising, 0},
        {"rising, removals between", Adds::Rising, 3},
        {"rising, a removal now and then", Adds::Rising, 11},
        {"falling", Adds::Falling, 0},
        {"falling, removals between", Adds::Falling, 4},
        {"scattered", Adds::Scattered, 0},
        {"scattered, removals between", Adds::Scattered, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeyedLists w;
        // The keys that stay at every list's end.
        for (int l = 0; l < KeyedLists::LISTS; l++)
            for (int t = 0; t < KeyedLists::TAIL; t++) w.add(l, KeyedLists::KEYS + t);
        int step = 0;
        for (int k = 0; k < KeyedLists::KEYS; k++) {
            int index = c.adds == Adds::Rising    ? k
                        : c.adds == Adds::Falling ? KeyedLists::KEYS - 1 - k
                                                  : (k * 263) % KeyedLists::KEYS;
            // The lists take turns, each a few of the keys.
            for (int l = k % 7; l < KeyedLists::LISTS; l += 7) {
                w.add(l, index);
                if (c.removeEvery && ++step % c.removeEvery == 0) {
                    // The key just added, one added before it, or the list's last key: a
                    // guess is left naming the removed entry, a moved one or none.
                    int pick = step / c.removeEvery % 3;
                    const std::set<int> &m = w.model[size_t(l)];
                    int victim = pick == 0 ? index : pick == 1 ? *m.begin() : *m.rbegin();
                    w.remove(l, victim);
                    if (pick == 2) w.add(l, victim);  // back in its place at the end
                }
            }
        }
        w.check();
    }
}
