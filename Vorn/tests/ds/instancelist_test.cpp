#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "Vorn/src/ds/InstanceList.h"
#include "Vorn/tests/ds/TestHooks.h"

static const char VORN_SRC[] = "test/instancelist";

namespace {
struct Obj {
    Disposable d;
    char name[8];
    double order;
    uint32_t seq;
};

std::string trace;
InstanceList L;
Obj A, B, C, D, E, Owner;
void (*duringB)() = nullptr;
Obj *trigger = &B;

void runObj(void *instance) {
    auto *o = static_cast<Obj *>(instance);
    trace += o->name;
    if (o == trigger && duringB) {
        auto f = duringB;
        duringB = nullptr;
        f();
    }
}

void initObj(Obj *o, const char *name) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &o->d, nullptr);
    std::snprintf(o->name, sizeof o->name, "%s", name);
}

void addObj(InstanceList *list, Obj *o, double order, uint32_t seq = INSTANCE_LIST_AUTO_SEQUENCE) {
    o->order = order;
    o->seq = instanceListAdd(list, &o->d, runObj, order, seq);
}

void walkManually(InstanceList *list) {
    list->iterationIndex = 0;
    while (uint32_t(list->iterationIndex) < list->entries.count) {
        auto *e = reinterpret_cast<InstanceListEntry *>(list->entries.data) + list->iterationIndex;
        e->function(e->instance);
        list->iterationIndex++;
    }
}

void removeObj(Obj *o) { instanceListRemove(&L, &o->d, runObj, o->order, o->seq); }

struct WalkCase {
    const char *name;
    void (*during)();
    const char *pass;
    const char *next;  // NULL: the list is gone
    bool bTwice = false;
    bool byA = false;  // A (the first entry) makes the change instead of B
};

const WalkCase walkCases[] = {
    {"RemovesItself", [] { removeObj(&B); }, "ABCD", "ACD", false},
    {"DisposesItself", [] { dispose(&B.d); }, "ABCD", "ACD", false},
    {"RemovesEarlier", [] { removeObj(&A); }, "ABCD", "BCD", false},
    {"RemovesLater", [] { removeObj(&C); }, "ABD", "ABD", false},
    {"RemovesItselfAndEarlier", [] { removeObj(&B); removeObj(&A); }, "ABCD", "CD", false},
    {"AddsBefore", [] { addObj(&L, &E, 0.5); }, "ABCD", "EABCD", false},
    {"AddsTieAfterItself", [] { addObj(&L, &E, 2); }, "ABECD", "ABECD", false},
    {"AddsTieBeforeItself", [] { addObj(&L, &E, 2, 0); }, "ABCD", "AEBCD", false},
    {"AddsLast", [] { addObj(&L, &E, 9); }, "ABCDE", "ABCDE", false},
    {"DisposesLater", [] { dispose(&C.d); }, "ABD", "ABD", false},
    {"RegisteredTwiceDisposesItself", [] { dispose(&B.d); }, "ABCD", "ACD", true},
    // Its new place follows the place it left, which the walk has not reached yet.
    {"RemovesAndReAddsItself", [] { removeObj(&B); addObj(&L, &B, 2); }, "ABBCD", "ABCD", false},
    {"DisposesTheListsOwner", [] { dispose(&Owner.d); }, "AB", nullptr, false},
    {"DisposesTheList", [] { dispose(&L.disposable); }, "AB", nullptr, false},
    // The first entry's removal leaves the walk before every entry; later changes during
    // the same call must not move it further.
    {"FirstRemovesItselfThenLater", [] { removeObj(&A); removeObj(&C); }, "ABD", "BD", false, true},
    {"FirstRemovesItselfThenAddsLast", [] { removeObj(&A); addObj(&L, &E, 9); }, "ABCDE", "BCDE", false, true},
    {"FirstDisposesItselfThenAddsFirst", [] { dispose(&A.d); addObj(&L, &E, 0); }, "AEBCD", "EBCD", false, true},
};

struct WalkParam {
    const WalkCase *c;
    bool useRun;
};

void PrintTo(const WalkParam &p, std::ostream *os) { *os << p.c->name << (p.useRun ? " with instanceListRun" : " by hand"); }

class InstanceListWalk : public ::testing::TestWithParam<WalkParam> {};
}  // namespace

// Entries A..D at orders 1..4 (B also at 3.5 when registered twice); the list's owner
// has an entry at 3.5 too. B changes the list during its first call.
TEST_P(InstanceListWalk, VisitsWhatTheRulesSay) {
    const WalkCase &c = *GetParam().c;
    void (*walk)(InstanceList *) = GetParam().useRun ? instanceListRun : walkManually;
    CountingHooks hooks;
    instanceListInit(&L, 2);
    Obj *objs[] = {&A, &B, &C, &D, &E, &Owner};
    const char *names[] = {"A", "B", "C", "D", "E", "O"};
    for (int i = 0; i < 6; i++) initObj(objs[i], names[i]);
    bindDisposal(&Owner.d, &L.disposable);
    addObj(&L, &A, 1);
    addObj(&L, &B, 2);
    addObj(&L, &C, 3);
    addObj(&L, &D, 4);
    if (c.bTwice) instanceListAdd(&L, &B.d, runObj, 3.5, INSTANCE_LIST_AUTO_SEQUENCE);
    trace.clear();
    walk(&L);
    std::string before = trace;
    if (c.bTwice) {
        EXPECT_EQ(before, "ABCBD");
    } else {
        EXPECT_EQ(before, "ABCD");
    }
    instanceListAdd(&L, &Owner.d, [](void *) {}, 3.5, 77);  // silent entry of the owner

    trace.clear();
    duringB = c.during;
    trigger = c.byA ? &A : &B;
    walk(&L);
    EXPECT_EQ(trace, c.pass);
    if (c.next) {
        trace.clear();
        walk(&L);
        EXPECT_EQ(trace, c.next);
        EXPECT_FALSE(L.disposable.disposing);
    } else {
        EXPECT_TRUE(L.disposable.disposing);
        EXPECT_EQ(L.entries.count, 0u);
        // No instance still carries a listener naming the list.
        for (Obj *o : objs) {
            if (o->d.disposing) continue;
            for (ListenerNode *n = o->d.listeners.oldest; n; n = n->newer) EXPECT_NE(n->key.other, &L.disposable);
        }
    }
    duringB = nullptr;
    if (!L.disposable.disposing) dispose(&L.disposable);
    for (Obj *o : objs) dispose(&o->d);
    EXPECT_EQ(hooks.live, 0);
}

INSTANTIATE_TEST_SUITE_P(Walks, InstanceListWalk,
                         ::testing::ValuesIn([] {
                             std::vector<WalkParam> params;
                             for (const WalkCase &c : walkCases) {
                                 params.push_back({&c, false});
                                 params.push_back({&c, true});
                             }
                             return params;
                         }()),
                         [](const auto &info) {
                             return std::string(info.param.c->name) + (info.param.useRun ? "_Run" : "_Manual");
                         });

TEST(InstanceList, OrderThenRegistration) {
    InstanceList list;
    instanceListInit(&list, 1);
    Obj objs[4];
    const char *names[] = {"w", "x", "y", "z"};
    double orders[] = {2, 1, 2, 0};
    for (int i = 0; i < 4; i++) {
        initObj(&objs[i], names[i]);
        EXPECT_EQ(instanceListAdd(&list, &objs[i].d, runObj, orders[i], INSTANCE_LIST_AUTO_SEQUENCE), uint32_t(i));
    }
    trace.clear();
    instanceListRun(&list);
    EXPECT_EQ(trace, "zxwy");
    EXPECT_EQ(list.nextSequence, 4u);
    // Negative orders and explicit sequences sort by (order, sequence as unsigned).
    Obj extra;
    initObj(&extra, "e");
    instanceListAdd(&list, &extra.d, runObj, -1.5, 0xFFFFFFF0u);
    instanceListAdd(&list, &extra.d, runObj, 2, 1);
    trace.clear();
    walkManually(&list);
    EXPECT_EQ(trace, "ezxwey");
    dispose(&list.disposable);
    for (Obj &o : objs) dispose(&o.d);
    dispose(&extra.d);
}

// Lists whose functions take more than their instance: the caller's call gets each entry,
// in the same order, with its context (instanceListRun is this walk with a plain call).
TEST(InstanceList, RunEachHandsEveryEntryAndTheContextToTheCall) {
    InstanceList list;
    instanceListInit(&list, 2);
    Obj objs[3];
    const char *names[] = {"p", "q", "r"};
    double orders[] = {5, -1, 5};
    for (int i = 0; i < 3; i++) {
        initObj(&objs[i], names[i]);
        instanceListAdd(&list, &objs[i].d, runObj, orders[i], INSTANCE_LIST_AUTO_SEQUENCE);
    }
    std::string seen;
    instanceListRunEach(&list, [](InstanceListEntry *e, void *context) {
        *static_cast<std::string *>(context) += static_cast<Obj *>(static_cast<void *>(e->instance))->name;
        EXPECT_EQ(e->function, runObj);
    }, &seen);
    EXPECT_EQ(seen, "qpr");
    dispose(&list.disposable);
    for (Obj &o : objs) dispose(&o.d);
}

TEST(InstanceList, DisposingAnInstanceLeavesEveryList) {
    CountingHooks hooks;
    InstanceList one, two;
    instanceListInit(&one, 4);
    instanceListInit(&two, 4);
    Obj a, b;
    initObj(&a, "a");
    initObj(&b, "b");
    instanceListAdd(&one, &a.d, runObj, 1, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(&one, &b.d, runObj, 2, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(&two, &a.d, runObj, 0, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(&two, &a.d, runObj, 5, INSTANCE_LIST_AUTO_SEQUENCE);
    dispose(&a.d);
    EXPECT_EQ(one.entries.count, 1u);
    EXPECT_EQ(two.entries.count, 0u);
    trace.clear();
    instanceListRun(&one);
    instanceListRun(&two);
    EXPECT_EQ(trace, "b");
    dispose(&one.disposable);
    dispose(&two.disposable);
    dispose(&b.d);
    EXPECT_EQ(hooks.live, 0);
}

// Out of memory at any allocation of an add (the instance's listener, the list's
// back-listener, the entry) raises and leaves the instance and the list as they were, so
// that disposing the instance afterwards finds no entry missing.
TEST(InstanceList, AnAddThatRunsOutOfMemoryLeavesBothSidesAsTheyWere) {
    int failures = 0;
    for (int64_t after = 0;; after++) {
        CountingHooks hooks;
        InstanceList list;
        instanceListInit(&list, 1);
        // Other instances fill the list's listener room, so that the new instance's
        // back-listener must grow it.
        Obj others[7], a;
        for (int i = 0; i < 7; i++) {
            initObj(&others[i], "o");
            instanceListAdd(&list, &others[i].d, runObj, double(i), INSTANCE_LIST_AUTO_SEQUENCE);
        }
        initObj(&a, "a");
        uint32_t entries = list.entries.count, back = list.disposable.listeners.count;
        CountingHooks::failAfter = after;
        Caught r = catchVorn([&] { instanceListAdd(&list, &a.d, runObj, 9.0, INSTANCE_LIST_AUTO_SEQUENCE); });
        CountingHooks::failAfter = -1;
        if (r.raised) {
            failures++;
            EXPECT_EQ(r.type, EX_OUT_OF_MEMORY) << after;
            EXPECT_EQ(list.entries.count, entries) << after;
            EXPECT_EQ(list.disposable.listeners.count, back) << after;
            EXPECT_EQ(a.d.listeners.count, 0u) << after;
        }
        Caught d = catchVorn([&] { dispose(&a.d); });
        EXPECT_FALSE(d.raised) << after << " " << d.message;
        EXPECT_EQ(list.entries.count, 7u) << after;
        for (Obj &o : others) dispose(&o.d);
        dispose(&list.disposable);
        EXPECT_EQ(hooks.live, 0) << after;
        if (!r.raised) break;
    }
    EXPECT_GE(failures, 2);
}

TEST(InstanceList, DisposingTheListFirstReleasesTheInstances) {
    CountingHooks hooks;
    InstanceList list;
    instanceListInit(&list, 4);
    Obj a;
    initObj(&a, "a");
    instanceListAdd(&list, &a.d, runObj, 1, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(&list, &a.d, runObj, 2, INSTANCE_LIST_AUTO_SEQUENCE);
    dispose(&list.disposable);
    EXPECT_EQ(a.d.listeners.count, 0u);  // death listeners and back-listener gone
    dispose(&a.d);                       // touches nothing of the list
    EXPECT_EQ(hooks.live, 0);
}

// A list allocated by a constructor is freed by its disposal: a walk that disposes it
// through instanceListRun stops without touching it again (the sanitizer run checks).
TEST(InstanceList, RunStopsWhenAHeapListIsDisposed) {
    CountingHooks hooks;
    static InstanceList *heapList;
    heapList = disposableNewL<InstanceList>(__func__, VORN_SRC, __LINE__,
                                            [](InstanceList *l) { instanceListInit(l, 2); });
    static Obj a, b;
    initObj(&a, "a");
    initObj(&b, "b");
    instanceListAdd(heapList, &a.d, [](void *) {
        trace += "a";
        dispose(&heapList->disposable);
    }, 1, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(heapList, &b.d, runObj, 2, INSTANCE_LIST_AUTO_SEQUENCE);
    trace.clear();
    instanceListRun(heapList);
    EXPECT_EQ(trace, "a");
    EXPECT_EQ(a.d.listeners.count, 0u);
    EXPECT_EQ(b.d.listeners.count, 0u);
    dispose(&a.d);
    dispose(&b.d);
    EXPECT_EQ(hooks.live, 0);
}

// A walk inside a walk of the same list: the inner one disposes the heap list, and both stop
// without touching it again; without the disposal both walks finish and leave no record.
TEST(InstanceList, NestedWalksStopTogetherWhenTheListGoes) {
    CountingHooks hooks;
    for (bool disposeInside : {false, true}) {
        static InstanceList *heapList;
        static bool inner, disposing;
        inner = false;
        disposing = disposeInside;
        heapList = disposableNewL<InstanceList>(__func__, VORN_SRC, __LINE__,
                                                [](InstanceList *l) { instanceListInit(l, 2); });
        static Obj a, b;
        initObj(&a, "a");
        initObj(&b, "b");
        instanceListAdd(heapList, &a.d, [](void *) {
            trace += inner ? "i" : "a";
            if (inner) {
                if (disposing) dispose(&heapList->disposable);
                return;
            }
            inner = true;
            instanceListRun(heapList);
            inner = false;
        }, 1, INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(heapList, &b.d, runObj, 2, INSTANCE_LIST_AUTO_SEQUENCE);
        trace.clear();
        instanceListRun(heapList);
        if (disposeInside) {
            EXPECT_EQ(trace, "ai");
        } else {
            EXPECT_EQ(trace, "aib");  // the walks share the list's place: the outer one ends with the inner
            EXPECT_EQ(heapList->runGuard, nullptr);
            dispose(&heapList->disposable);
        }
        dispose(&a.d);
        dispose(&b.d);
    }
    EXPECT_EQ(hooks.live, 0);
}

TEST(InstanceList, RunRemovesItsGuardWhenACallRaises) {
    CountingHooks hooks;
    InstanceList list;
    instanceListInit(&list, 2);
    Obj a;
    initObj(&a, "a");
    instanceListAdd(&list, &a.d, [](void *) { THROW(0x200, "step failed"); }, 1, INSTANCE_LIST_AUTO_SEQUENCE);
    uint32_t before = list.disposable.listeners.count;
    Caught r = catchVorn([&] { instanceListRun(&list); });
    EXPECT_EQ(r.message, "step failed");
    EXPECT_EQ(list.disposable.listeners.count, before);
    EXPECT_EQ(list.runGuard, nullptr);
    dispose(&list.disposable);
    dispose(&a.d);
    EXPECT_EQ(hooks.live, 0);
}

TEST(InstanceList, Errors) {
    CountingHooks hooks;
    InstanceList list;
    instanceListInit(&list, 2);
    Obj a;
    initObj(&a, "a");
    uint32_t seq = instanceListAdd(&list, &a.d, runObj, 1.5, INSTANCE_LIST_AUTO_SEQUENCE);
    uint32_t listeners = a.d.listeners.count;
    char expected[128];

    Caught r = catchVorn([&] { instanceListRemove(&list, &a.d, runObj, 1.5, seq + 1); });
    std::snprintf(expected, sizeof expected, "Action not in instance list: %p, %p, %f, %u", (void *)&a.d,
                  (void *)runObj, 1.5, seq + 1);
    EXPECT_EQ(r.type, EX_ILLEGAL);
    EXPECT_EQ(r.message, expected);
    EXPECT_EQ(r.function, "instanceListSearch");
    EXPECT_EQ(r.file, "src/ds/InstanceList");
    EXPECT_EQ(list.entries.count, 1u);
    EXPECT_EQ(a.d.listeners.count, listeners);

    r = catchVorn([&] { instanceListAdd(&list, &a.d, runObj, 1.5, seq); });
    std::snprintf(expected, sizeof expected, "Action already in instance list: %p, %p, %f, %u", (void *)&a.d,
                  (void *)runObj, 1.5, seq);
    EXPECT_EQ(r.message, expected);
    EXPECT_EQ(list.entries.count, 1u);
    EXPECT_EQ(a.d.listeners.count, listeners);

    r = catchVorn([&] { instanceListAdd(&list, &a.d, runObj, NAN, INSTANCE_LIST_AUTO_SEQUENCE); });
    EXPECT_EQ(r.type, EX_ILLEGAL);
    EXPECT_EQ(list.entries.count, 1u);

    // -0.0 finds the entry stored under 0.0, and its listener goes with it.
    instanceListAdd(&list, &a.d, runObj, 0.0, 5);
    instanceListRemove(&list, &a.d, runObj, -0.0, 5);
    EXPECT_EQ(a.d.listeners.count, listeners);

    dispose(&list.disposable);
    dispose(&a.d);
    EXPECT_EQ(hooks.live, 0);
}

// An instance that registers while it is being disposed gets no entry.
namespace {
InstanceList *lateList;
void registerLate(Disposable *d) {
    Caught r = catchVorn([&] { instanceListAdd(lateList, d, runObj, 1, INSTANCE_LIST_AUTO_SEQUENCE); });
    EXPECT_EQ(r.message, "Cannot add listener to disposing object");
}
}  // namespace

TEST(InstanceList, DisposingInstanceCannotRegister) {
    CountingHooks hooks;
    InstanceList list;
    instanceListInit(&list, 2);
    lateList = &list;
    Obj a;
    disposableInitL(__func__, VORN_SRC, __LINE__, &a.d, registerLate);
    dispose(&a.d);
    EXPECT_EQ(list.entries.count, 0u);
    dispose(&list.disposable);
    EXPECT_EQ(hooks.live, 0);
}

// Random changes during walks against a model: a sorted vector with the same position
// rules. Callbacks add entries, remove entries (also the running one) and dispose
// instances; both sides make the same random choices as long as they visit the same
// entries.
namespace {
struct ModelEntry {
    double order;
    uint32_t seq;
    int obj;
};

enum { OBJECTS = 12 };
Obj pool[OBJECTS];
InstanceList *stressList;
std::mt19937 *stressRng;
std::vector<int> visited;
uint32_t modelNext;

void initPoolObj(int i) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &pool[i].d, nullptr);
    pool[i].seq = uint32_t(i);  // the object's number
}

// One random action, described in terms both sides understand.
struct Action {
    int kind;  // 0 nothing, 1 add, 2 remove the k-th entry, 3 dispose an object
    int obj;
    double order;
    uint32_t k;
};

Action drawAction(uint32_t count) {
    std::mt19937 &rng = *stressRng;
    Action a{int(rng() % 4), int(rng() % OBJECTS), double(rng() % 6), uint32_t(rng())};
    if (count == 0 && a.kind == 2) a.kind = 0;
    if (count) a.k %= count;
    return a;
}

void stressCallback(void *instance) {
    int obj = int(static_cast<Obj *>(instance)->seq);
    visited.push_back(obj);
    Action a = drawAction(stressList->entries.count);
    if (a.kind == 1) {
        if (pool[a.obj].d.disposing) initPoolObj(a.obj);
        instanceListAdd(stressList, &pool[a.obj].d, stressCallback, a.order, INSTANCE_LIST_AUTO_SEQUENCE);
    } else if (a.kind == 2) {
        auto *e = reinterpret_cast<InstanceListEntry *>(stressList->entries.data) + a.k;
        instanceListRemove(stressList, e->instance, e->function, e->order, e->sequence);
    } else if (a.kind == 3 && !pool[a.obj].d.disposing) {
        dispose(&pool[a.obj].d);
    }
}

bool before(const ModelEntry &x, double order, uint32_t seq) {
    return x.order < order || (x.order == order && x.seq < seq);
}

std::vector<int> modelWalk(std::vector<ModelEntry> &model, std::vector<bool> &alive) {
    std::vector<int> out;
    int64_t index = 0;
    auto removeAt = [&](size_t pos) {
        model.erase(model.begin() + pos);
        if (int64_t(pos) <= index) index--;
    };
    while (index < int64_t(model.size())) {
        out.push_back(model[index].obj);
        Action a = drawAction(uint32_t(model.size()));
        if (a.kind == 1) {
            alive[a.obj] = true;
            uint32_t seq = modelNext++;
            auto it = std::lower_bound(model.begin(), model.end(), std::make_pair(a.order, seq),
                                       [](const ModelEntry &x, auto key) { return before(x, key.first, key.second); });
            size_t pos = size_t(it - model.begin());
            model.insert(it, ModelEntry{a.order, seq, a.obj});
            if (int64_t(pos) <= index) index++;
        } else if (a.kind == 2) {
            removeAt(a.k);
        } else if (a.kind == 3 && alive[a.obj]) {
            alive[a.obj] = false;
            for (size_t i = model.size(); i-- > 0;)
                if (model[i].obj == a.obj) removeAt(i);
        }
        index++;
    }
    return out;
}
}  // namespace

TEST(InstanceList, MatchesModelUnderChangesDuringWalks) {
    CountingHooks hooks;
    for (uint32_t seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE(seed);
        InstanceList list;
        instanceListInit(&list, 4);
        stressList = &list;
        std::vector<ModelEntry> model;
        std::vector<bool> alive(OBJECTS, true);
        for (int i = 0; i < OBJECTS; i++) initPoolObj(i);
        std::mt19937 setup(seed);
        modelNext = 0;
        for (int i = 0; i < 10; i++) {
            int obj = int(setup() % OBJECTS);
            double order = double(setup() % 6);
            uint32_t seq = instanceListAdd(&list, &pool[obj].d, stressCallback, order, INSTANCE_LIST_AUTO_SEQUENCE);
            model.insert(std::lower_bound(model.begin(), model.end(), std::make_pair(order, seq),
                                          [](const ModelEntry &x, auto key) { return before(x, key.first, key.second); }),
                         ModelEntry{order, seq, obj});
            modelNext = seq + 1;
        }
        for (int pass = 0; pass < 8; pass++) {
            std::mt19937 rngReal(seed * 100 + pass), rngModel(seed * 100 + pass);
            visited.clear();
            stressRng = &rngReal;
            if (pass % 2) instanceListRun(&list);
            else walkManually(&list);
            stressRng = &rngModel;
            std::vector<int> expected = modelWalk(model, alive);
            ASSERT_EQ(visited, expected) << "pass " << pass;
            ASSERT_EQ(list.entries.count, model.size());
        }
        dispose(&list.disposable);
        for (Obj &o : pool) dispose(&o.d);
    }
    EXPECT_EQ(hooks.live, 0);
}

// ---------------------------------------------------------------- fetching ahead

// Heap instances with a pointer field the walk fetches ahead through: a call may dispose
// later instances (freeing them and what their field names) or point a field at a freed
// block. The walk then visits exactly what it visits without fetching ahead, and reads no
// freed memory (the sanitizer build fails the test on any such read).
namespace {
struct Fetched {
    Disposable d;
    int number;
    char *target;  // the field fetched through: owned, null or any other block
    char *owned;   // a heap block of 256 bytes, freed with the instance
};

std::vector<Fetched *> fetched;
std::vector<int> fetchedVisits;
void (*fetchedChange)() = nullptr;

void fetchedDispose(Disposable *d) {
    auto *f = reinterpret_cast<Fetched *>(d);
    OFREE(f->owned);
    f->owned = f->target = nullptr;
}

void fetchedStep(void *instance) {
    auto *f = static_cast<Fetched *>(instance);
    fetchedVisits.push_back(f->number);
    if (f->number == 0 && fetchedChange) fetchedChange();
}

Fetched *newFetched(int number) {
    return disposableNewL<Fetched>(__func__, VORN_SRC, __LINE__, [&](Fetched *f) {
        disposableInitL(__func__, VORN_SRC, __LINE__, &f->d, fetchedDispose);
        f->number = number;
        f->owned = f->target = static_cast<char *>(OMALLOC(256));
    });
}

void disposeFetched(int number) {
    dispose(&fetched[number]->d);
    fetched[number] = nullptr;
}

struct FetchCase {
    const char *name;
    void (*change)();
    std::vector<int> visits;  // of the first walk; the second visits what is left
};

const FetchCase fetchCases[] = {
    {"Nothing", [] {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    // The entries the walk fetches ahead of the first call (3 and 6 places on) go, and all
    // between them: the walk reads each fresh from the list.
    {"DisposesTheNextSeven", [] { for (int n = 1; n <= 7; n++) disposeFetched(n); }, {0, 8, 9}},
    {"DisposesTheLast", [] { disposeFetched(9); }, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"DisposesItselfAndTheNext", [] { disposeFetched(1); disposeFetched(0); }, {0, 2, 3, 4, 5, 6, 7, 8, 9}},
    // A field cleared or pointing at a freed block: fetching ahead through it is a cache
    // hint only.
    {"ClearsAField", [] { fetched[3]->target = nullptr; }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"FieldNamesAFreedBlock",
     [] {
         char *gone = static_cast<char *>(OMALLOC(256));
         OFREE(gone);
         fetched[4]->target = gone;
     },
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    // An instance added far ahead of the walk is fetched and called in this walk.
    {"AddsAheadOfTheWalk",
     [] {
         fetched.push_back(newFetched(10));
         uint32_t seq = instanceListAdd(&L, &fetched.back()->d, fetchedStep, 5.5, INSTANCE_LIST_AUTO_SEQUENCE);
         instanceListPrefetch(&L, 5.5, seq, uint32_t(offsetof(Fetched, target)));
     },
     {0, 1, 2, 3, 4, 5, 10, 6, 7, 8, 9}},
};

class InstanceListFetch : public ::testing::TestWithParam<FetchCase> {};
}  // namespace

TEST_P(InstanceListFetch, VisitsWhatAPlainWalkVisits) {
    const FetchCase &c = GetParam();
    CountingHooks hooks;
    instanceListInit(&L, 4);
    fetched.clear();
    for (int n = 0; n < 10; n++) {
        fetched.push_back(newFetched(n));
        uint32_t seq = instanceListAdd(&L, &fetched[n]->d, fetchedStep, double(n), INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListPrefetch(&L, double(n), seq, uint32_t(offsetof(Fetched, target)));
    }
    fetchedVisits.clear();
    fetchedChange = c.change;
    instanceListRun(&L);
    fetchedChange = nullptr;
    EXPECT_EQ(fetchedVisits, c.visits);
    // A second walk visits the survivors in order, each entry still fetched ahead.
    std::vector<int> left;
    for (uint32_t k = 0; k < L.entries.count; k++) {
        auto *e = reinterpret_cast<InstanceListEntry *>(L.entries.data) + k;
        EXPECT_EQ(e->prefetch, offsetof(Fetched, target));
        left.push_back(reinterpret_cast<Fetched *>(e->instance)->number);
    }
    std::vector<int> survivors = c.visits;
    survivors.erase(std::remove_if(survivors.begin(), survivors.end(),
                                   [](int n) { return n < int(fetched.size()) && !fetched[n]; }),
                    survivors.end());
    EXPECT_EQ(left, survivors);
    fetchedVisits.clear();
    instanceListRunEach(&L, [](InstanceListEntry *e, void *) { e->function(e->instance); }, nullptr);
    EXPECT_EQ(fetchedVisits, survivors);
    dispose(&L.disposable);
    for (Fetched *f : fetched)
        if (f) dispose(&f->d);
    EXPECT_EQ(hooks.live, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstanceListFetch, ::testing::ValuesIn(fetchCases),
                         [](const ::testing::TestParamInfo<FetchCase> &info) { return std::string(info.param.name); });

TEST(InstanceList, PrefetchErrors) {
    CountingHooks hooks;
    InstanceList list;
    instanceListInit(&list, 2);
    Obj a;
    initObj(&a, "a");
    uint32_t seq = instanceListAdd(&list, &a.d, runObj, 1.0, INSTANCE_LIST_AUTO_SEQUENCE);
    uint32_t bare = instanceListAdd(&list, nullptr, runObj, 2.0, INSTANCE_LIST_AUTO_SEQUENCE);
    struct {
        double order;
        uint32_t sequence, offset;
        const char *message;
        uint32_t lines = 2;
    } cases[] = {
        {1.0, seq + 7, 8, nullptr},  // not in the list: the search's own message
        {1.0, seq, 0x10000, "Bad prefetch offset 65536"},
        {1.0, seq, 12, "Bad prefetch offset 12"},
        {1.0, seq, 8, "Bad prefetch lines 0", 0},
        {1.0, seq, 8, "Bad prefetch lines 3", 3},
        {2.0, bare, 8, "Prefetch of an entry without an instance"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        Caught r = catchVorn([&] { instanceListPrefetch(&list, c.order, c.sequence, c.offset, c.lines); });
        EXPECT_EQ(r.type, EX_ILLEGAL);
        if (c.message) {
            EXPECT_EQ(r.message, c.message);
        }
        else EXPECT_EQ(r.function, "instanceListSearch");
    }
    auto *entries = reinterpret_cast<InstanceListEntry *>(list.entries.data);
    EXPECT_EQ(entries[0].prefetch, 0u);
    EXPECT_EQ(entries[1].prefetch, 0u);
    // Offset 0 turns it off, with or without an instance.
    instanceListPrefetch(&list, 1.0, seq, 16);
    EXPECT_EQ(entries[0].prefetch, 16u);
    EXPECT_EQ(entries[0].prefetchLines, 2u);
    instanceListPrefetch(&list, 1.0, seq, 16, 1);
    EXPECT_EQ(entries[0].prefetchLines, 1u);
    instanceListPrefetch(&list, 1.0, seq, 0);
    instanceListPrefetch(&list, 2.0, bare, 0);
    EXPECT_EQ(entries[0].prefetch, 0u);
    dispose(&list.disposable);
    dispose(&a.d);
    EXPECT_EQ(hooks.live, 0);
}

// A batch ends with the list as the same registrations one by one would have left it,
// whatever happens in between: a removal, an instance disposed, a fetch-ahead set on the
// entry just added, an explicit sequence, a walk. Each case adds the same eight entries
// (orders 3, 1, 2, 1, 0, 3, 2, 1, automatic sequences) in a batch and in a plain list, does
// its action on both after the fifth, and compares the two lists entry by entry and walk by
// walk.
struct BatchCase {
    const char *name;
    void (*during)(InstanceList *list, Obj *objs);
};

class InstanceListBatch : public ::testing::TestWithParam<BatchCase> {};

TEST_P(InstanceListBatch, EndsAsSingleRegistrationsWould) {
    const double orders[8] = {3, 1, 2, 1, 0, 3, 2, 1};
    auto build = [&](InstanceList *list, Obj *objs, bool batch, std::string *walk) {
        instanceListInit(list, 2);
        if (batch) instanceListBeginBatch(list);
        for (int i = 0; i < 8; i++) {
            char name[2] = {char('a' + i), 0};
            initObj(&objs[i], name);
            addObj(list, &objs[i], orders[i]);
            if (i == 4) GetParam().during(list, objs);
        }
        if (batch) instanceListEndBatch(list);
        trace.clear();
        instanceListRun(list);
        *walk = trace;
    };
    InstanceList batched, plain;
    Obj a[8], b[8];
    std::string walkA, walkB;
    build(&batched, a, true, &walkA);
    build(&plain, b, false, &walkB);
    EXPECT_EQ(walkA, walkB);
    ASSERT_EQ(batched.entries.count, plain.entries.count);
    for (uint32_t i = 0; i < plain.entries.count; i++) {
        auto *x = reinterpret_cast<InstanceListEntry *>(batched.entries.data) + i;
        auto *y = reinterpret_cast<InstanceListEntry *>(plain.entries.data) + i;
        EXPECT_EQ(x->order, y->order) << i;
        EXPECT_EQ(x->sequence, y->sequence) << i;
        EXPECT_EQ(x->prefetch, y->prefetch) << i;
    }
    // Each instance still leaves the list when it goes.
    for (Obj &o : a) dispose(&o.d);
    for (Obj &o : b) dispose(&o.d);
    EXPECT_EQ(batched.entries.count, 0u);
    EXPECT_EQ(plain.entries.count, 0u);
    dispose(&batched.disposable);
    dispose(&plain.disposable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceListBatch,
    ::testing::Values(
        BatchCase{"nothing", [](InstanceList *, Obj *) {}},
        BatchCase{"removeEarlier",
                  [](InstanceList *l, Obj *o) { instanceListRemove(l, &o[1].d, runObj, o[1].order, o[1].seq); }},
        BatchCase{"removeJustAdded",
                  [](InstanceList *l, Obj *o) { instanceListRemove(l, &o[4].d, runObj, o[4].order, o[4].seq); }},
        BatchCase{"disposeInstance", [](InstanceList *, Obj *o) { dispose(&o[2].d); }},
        BatchCase{"prefetchJustAdded",
                  [](InstanceList *l, Obj *o) { instanceListPrefetch(l, o[4].order, o[4].seq, 8); }},
        BatchCase{"prefetchEarlier",
                  [](InstanceList *l, Obj *o) { instanceListPrefetch(l, o[0].order, o[0].seq, 16); }},
        BatchCase{"explicitSequence", [](InstanceList *l, Obj *o) { instanceListAdd(l, &o[3].d, runObj, 1.5, 77); }},
        BatchCase{"walk", [](InstanceList *l, Obj *) { instanceListRun(l); }}),
    [](const ::testing::TestParamInfo<BatchCase> &info) { return std::string(info.param.name); });

// A duplicate explicit registration is refused during a batch as outside it, and a batch
// cannot open while the list is being walked.
TEST(InstanceList, BatchErrors) {
    InstanceList list;
    instanceListInit(&list, 4);
    Obj a, b;
    initObj(&a, "a");
    initObj(&b, "b");
    instanceListBeginBatch(&list);
    instanceListAdd(&list, &a.d, runObj, 1, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(&list, &b.d, runObj, 0, 5);
    Caught r = catchVorn([&] { instanceListAdd(&list, &b.d, runObj, 0, 5); });
    EXPECT_EQ(r.type, EX_ILLEGAL);
    EXPECT_EQ(r.message.rfind("Action already in instance list", 0), 0u) << r.message;
    instanceListEndBatch(&list);
    instanceListEndBatch(&list);  // a second end changes nothing
    EXPECT_EQ(list.entries.count, 2u);
    static InstanceList *walked;
    walked = &list;
    instanceListAdd(&list, &a.d, [](void *) {
        Caught during = catchVorn([] { instanceListBeginBatch(walked); });
        EXPECT_EQ(during.type, EX_ILLEGAL) << "a batch opened during a walk";
    }, 2, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListRun(&list);
    EXPECT_EQ(list.batching, 0);
    dispose(&list.disposable);
    dispose(&a.d);
    dispose(&b.d);
}
