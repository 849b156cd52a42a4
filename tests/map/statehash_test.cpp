// The state hash: two scenes fed the same edits agree; save, load and continue agrees with
// the game that went on; local-only state does not count, world state does.
#include "src/Achievements.h"
#include "src/MapIO.h"
#include "src/StateHash.h"
#include "testkit/SceneTestKit.h"
#include "src/SceneScreen.h"

using scenekit::SceneTest;

namespace {

// The same actions, applied to the running scene.
void edits(int round) {
    // Works on whichever scene is current, so callers switch cgvScene before each call.
    CGVMap *map = &cgvScene->map;
    int32_t ox, oy;
    int64_t cost;
    cgvMapSetTile(map, 10 + round, 12, 0x00200001u);
    // The rectangles shift with the round, so each round changes ground the earlier ones left
    // alone; the paid call is what makes landscapingTotal non-zero.
    cgvMapLandscape(cgvScene, map, &ox, &oy, &cost, 100 + round, 30, 103 + round, 32, 2, CGV_LANDSCAPE_PAY);
    cgvMapLandscape(cgvScene, map, &ox, &oy, &cost, 60, 60 + round, 60, 60 + round, 3, CGV_LANDSCAPE_FREE);
    // Five steps let the simulation carry the edits forward before the hashes are compared.
    for (int i = 0; i < 5; i++) sceneStep(cgvScene);
}

}  // namespace

TEST_F(SceneTest, TwoScenesFedTheSameEditsHaveEqualHashes) {
    // newGame builds the current scene, so a is filled first and cgvScene switched to b for the
    // second.
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    newGame();
    cgvScene = b;
    newGame();
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    for (int round = 0; round < 3; round++) {
        for (CGVScene *s : {a, b}) {
            cgvScene = s;
            edits(round);
        }
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << round;
    }
    EXPECT_NE(a->state.landscapingTotal, 0u);
    // One more tile on one side only tells them apart.
    cgvScene = b;
    cgvMapSetTile(&b->map, 1, 1, 0x00800000u);
    // A single tile differing must change the hash.
    EXPECT_NE(cgvStateHash(a), cgvStateHash(b));
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

TEST_F(SceneTest, SaveLoadAndContinueGivesTheSameHash) {
    newGame();
    CGVScene *a = cgvScene;
    edits(0);
    // The copy goes through a save and load after round 0, so later rounds test that the loaded
    // state keeps evolving the same way as the original.
    CGVScene *b = scenekit::loadedCopy(a);
    for (int round = 1; round < 4; round++) {
        for (CGVScene *s : {a, b}) {
            cgvScene = s;
            edits(round);
        }
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << round;
    }
    scenekit::expectSameSavesAndDispose(a, b);
}

TEST_F(SceneTest, OnlyWorldStateCountsInTheHash) {
    newGame();
    CGVScene *s = cgvScene;
    uint64_t h = cgvStateHash(s);
    // Render state: dirty bits, shades, the undo log's room.
    s->map.chunkDirty[0][0] ^= 7;
    cgvMapUpdateColors(&s->map, 1);
    s->frame += 10;
    // The camera is each player's own: where it looks, its zoom and turn, the cursor.
    s->screen->camera.v.focus.value = V3{3.0f, 4.0f, 1.0f};
    s->screen->camera.v.zoom.value = 16.0;
    s->screen->camera.v.rotation.value = 20.0;
    s->screen->camera.v.cursor = CGVCursor{5, 6, 7, 8};
    s->net.local.cursorX = 5;
    // None of these local or render changes may move the hash.
    EXPECT_EQ(cgvStateHash(s), h);
    struct Change {
        const char *name;
        void (*apply)(CGVScene *);
        void (*undo)(CGVScene *);
    };
    // Each change is applied and then undone: the hash must differ, then return exactly to h, so
    // it depends on the present state only.
    const Change changes[] = {
        {"height", [](CGVScene *c) { c->map.heights[3][4]++; }, [](CGVScene *c) { c->map.heights[3][4]--; }},
        {"tile", [](CGVScene *c) { c->map.tiles[3][4] ^= 1; }, [](CGVScene *c) { c->map.tiles[3][4] ^= 1; }},
        {"deposit extra byte",
         [](CGVScene *c) { reinterpret_cast<CGVDeposit *>(c->map.deposits.data)->extra[7]++; },
         [](CGVScene *c) { reinterpret_cast<CGVDeposit *>(c->map.deposits.data)->extra[7]--; }},
        {"noise counter", [](CGVScene *c) { c->map.noiseCounter++; }, [](CGVScene *c) { c->map.noiseCounter--; }},
        {"colour", [](CGVScene *c) { c->map.colors[2]++; }, [](CGVScene *c) { c->map.colors[2]--; }},
        {"step clock", [](CGVScene *c) { c->clock.steps++; }, [](CGVScene *c) { c->clock.steps--; }},
        {"reputation", [](CGVScene *c) { c->state.reputation++; }, [](CGVScene *c) { c->state.reputation--; }},
        {"score screen", [](CGVScene *c) { c->state.scoreScreen ^= 1; }, [](CGVScene *c) { c->state.scoreScreen ^= 1; }},
        {"card ID counter", [](CGVScene *c) { c->cardIDs.next++; }, [](CGVScene *c) { c->cardIDs.next--; }},
        {"contract ID counter", [](CGVScene *c) { c->contractIDs.next++; }, [](CGVScene *c) { c->contractIDs.next--; }},
        {"scenario", [](CGVScene *c) { c->scenarioState.scenario++; }, [](CGVScene *c) { c->scenarioState.scenario--; }},
        {"game achievement", [](CGVScene *c) { bitSetSet(&c->gameAchievements, CGV_ACHIEVEMENT_TOO_MANY_EXPORTS, true); },
         [](CGVScene *c) { bitSetSet(&c->gameAchievements, CGV_ACHIEVEMENT_TOO_MANY_EXPORTS, false); }},
    };
    for (const Change &c : changes) {
        c.apply(s);
        EXPECT_NE(cgvStateHash(s), h) << c.name;
        c.undo(s);
        EXPECT_EQ(cgvStateHash(s), h) << c.name;
    }
    dispose(&s->disposable);
}
