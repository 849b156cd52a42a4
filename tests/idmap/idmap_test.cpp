// Object ID maps: numbering, wrap-around, removal on disposal and the five lookups.
#include "testkit/SceneTestKit.h"
#include "src/SceneScreen.h"

using scenekit::SceneTest;

// The source name that newObject passes, together with __func__ and __LINE__, to the allocation
// and init calls.
static const char VORN_SRC[] = "tests/idmap";

namespace {

// d is the only member, so &o->d and o share one address, which is what lets the tests compare
// lookup results directly against o.
struct Object {
    Disposable d;
};

// Allocates an Object, initialises its disposable and records the allocation in heapBlock. By
// default it binds the object's disposal to the scene's, so disposing the scene disposes the
// object too. Passing false leaves it loose, as the last test needs.
Object *newObject(bool bindToScene = true) {
    auto *o = static_cast<Object *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(Object)));
    disposableInitL(__func__, VORN_SRC, __LINE__, &o->d, nullptr);
    o->d.heapBlock = o;
    if (bindToScene) bindDisposal(&cgvScene->disposable, &o->d);
    return o;
}

}  // namespace

TEST_F(SceneTest, FirstIDsCountFromOneInEachMap) {
    sceneInit0();
    CGVScene *s = cgvScene;
    // Each of the five maps counts on its own: after sceneInit0 every one hands out 1, 2, 3 no
    // matter how many IDs the maps before it gave.
    for (CGVIDMap *m : {&s->trainIDs, &s->industryIDs, &s->structureIDs, &s->cardIDs, &s->contractIDs}) {
        for (uint32_t want = 1; want <= 3; want++) {
            Object *o = newObject();
            EXPECT_EQ(cgvIDMapAdd(m, &o->d, &cgvScene->disposable), want);
            EXPECT_EQ(cgvIDMapGet(m, want), o);
        }
        // next is the ID the following add will try, one past the last given.
        EXPECT_EQ(m->next, 4u);
    }
    dispose(&s->disposable);
}

TEST_F(SceneTest, CounterSkipsZeroAllOnesAndIDsStillHeld) {
    struct Case {
        uint32_t next;
        std::vector<uint32_t> held;  // IDs given out before, still alive
        uint32_t wantID, wantNext;
    };
    // Worked trace of the last case: 0xFFFFFFFE is held, 0xFFFFFFFF is never handed out, and 1 and
    // 2 are held. The add therefore returns 3 and leaves next at 4. Both 0 and 0xFFFFFFFF restart
    // the count at 1.
    const Case cases[] = {
        {0xFFFFFFFDu, {}, 0xFFFFFFFDu, 0xFFFFFFFEu},
        {0xFFFFFFFEu, {}, 0xFFFFFFFEu, 1u},
        {0xFFFFFFFFu, {}, 1u, 2u},            // a corrupt counter restarts at 1
        {0u, {}, 1u, 2u},
        {0xFFFFFFFEu, {0xFFFFFFFEu}, 1u, 2u},   // wrapped onto a live object: skip it
        {1u, {1u, 2u, 3u}, 4u, 5u},
        {0xFFFFFFFEu, {0xFFFFFFFEu, 1u, 2u}, 3u, 4u},
    };
    for (const Case &c : cases) {
        sceneInit0();
        CGVIDMap *m = &cgvScene->trainIDs;
        // A held ID is planted by pointing next at it before adding, so the map holds exactly the
        // listed IDs.
        for (uint32_t id : c.held) {
            m->next = id;
            ASSERT_EQ(cgvIDMapAdd(m, &newObject()->d, &cgvScene->disposable), id);
        }
        m->next = c.next;
        Object *o = newObject();
        // std::hex prints the starting counter in hex when a check fails.
        EXPECT_EQ(cgvIDMapAdd(m, &o->d, &cgvScene->disposable), c.wantID) << std::hex << c.next;
        EXPECT_EQ(m->next, c.wantNext) << std::hex << c.next;
        EXPECT_EQ(cgvIDMapGet(m, c.wantID), o);
        // Disposing the scene releases the map and its objects, so the next case starts from a
        // fresh sceneInit0.
        dispose(&cgvScene->disposable);
    }
}

TEST_F(SceneTest, DisposingAnObjectRemovesItsIDAndLookupsNameTheKind) {
    sceneInit0();
    CGVScene *s = cgvScene;
    struct Case {
        CGVIDMap *map;
        // Looks up an object by ID in one map of the scene. A missing ID raises EX_NOT_FOUND,
        // carrying the ID and a message and function name for that kind.
        void *(*lookup)(const CGVScene *, uint32_t);
        const char *name;
        const char *message;
    };
    const Case cases[] = {
        {&s->trainIDs, cgvTrainByID, "cgvTrainByID", "The train no longer exists."},
        {&s->industryIDs, cgvIndustryByID, "cgvIndustryByID", "The industry no longer exists."},
        {&s->structureIDs, cgvStructureByID, "cgvStructureByID", "The structure no longer exists."},
        {&s->cardIDs, cgvCardByID, "cgvCardByID", "The card no longer exists."},
        {&s->contractIDs, cgvContractByID, "cgvContractByID", "The contract no longer exists."},
    };
    for (const Case &c : cases) {
        Object *a = newObject();
        Object *b = newObject();
        uint32_t ida = cgvIDMapAdd(c.map, &a->d, &cgvScene->disposable);
        uint32_t idb = cgvIDMapAdd(c.map, &b->d, &cgvScene->disposable);
        EXPECT_EQ(c.lookup(cgvScene, ida), a);
        dispose(&a->d);
        // Disposing a removes its entry, which leaves only b.
        EXPECT_EQ(c.map->map.count, 1u);
        scenekit::Failure f = scenekit::failureOf([&] { c.lookup(cgvScene, ida); });
        EXPECT_EQ(f.type, EX_NOT_FOUND);
        // The ID travels as int32_t, so 0xFFFFFFFF below is reported as -1.
        EXPECT_EQ(f.value, int32_t(ida));
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.function, c.name);
        EXPECT_EQ(c.lookup(cgvScene, idb), b);
        // IDs are not reused before the counter wraps.
        Object *d = newObject();
        // d gets idb + 1, not the freed ida, because the counter only moves forward.
        EXPECT_EQ(cgvIDMapAdd(c.map, &d->d, &cgvScene->disposable), idb + 1);
        f = scenekit::failureOf([&] { c.lookup(cgvScene, 0xFFFFFFFFu); });
        EXPECT_EQ(f.value, -1);
    }
    dispose(&s->disposable);
}

TEST_F(SceneTest, AnObjectOutlivingTheSceneNoLongerTouchesItsMap) {
    sceneInit0();
    Object *loose = newObject(false);
    cgvIDMapAdd(&cgvScene->structureIDs, &loose->d, &cgvScene->disposable);
    // Adding to a map registers a listener on the object's disposable.
    EXPECT_GE(loose->d.listeners.count, 1u);  // the ID's listener
    dispose(&cgvScene->disposable);
    // Disposing the scene removes that listener even though the object itself stays alive.
    EXPECT_EQ(loose->d.listeners.count, 0u);
    dispose(&loose->d);  // nothing left to remove from the released map
}
