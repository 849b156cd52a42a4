// Particles in a scene: registration, the step's motion, lifetime, fade, frames and
// re-keying, removal when done (and with the scene), no blocks left after thousands of
// puffs; connector lines that blink, shrink or grow and end on time.
#include <algorithm>
#include <set>
#include <vector>

#include "src/Particle.h"
#include "src/SceneScreen.h"
#include "testkit/SceneTestKit.h"

using scenekit::SceneTest;

// The allocation hooks below compare the file pointer with this array's address, not its text, so
// only blocks allocated with this exact array are counted as this file's.
static const char VORN_SRC[] = "tests/particles";

namespace {

// Four zero-filled sprites shared by every particle; the frame test's frameCount of 3 stays within
// them.
const Sprite FRAMES[4] = {};

// Reads the list's raw entry storage as an InstanceListEntry array and keeps list order; the
// returned pointers go stale once the list adds or drops entries.
std::vector<const InstanceListEntry *> entriesOf(InstanceList *list, InstanceListFn fn) {
    std::vector<const InstanceListEntry *> out;
    auto *e = reinterpret_cast<const InstanceListEntry *>(list->entries.data);
    for (uint32_t i = 0; i < list->entries.count; i++)
        if (e[i].function == fn) out.push_back(&e[i]);
    return out;
}

// Particles still alive, counted as the step-list entries that run particleStep.
size_t live() { return entriesOf(&cgvScene->stepList, particleStep).size(); }
// One pass over the scene's step list, which advances every registered particle once.
void step() { instanceListRun(&cgvScene->stepList); }

class Particles : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The captured text is fetched and dropped right after sceneInit0 so it does not reach the
        // test output.
        testing::internal::CaptureStderr();  // the scene reports its missing playlist
        sceneInit0();
        testing::internal::GetCapturedStderr();
    }
    void TearDown() override {
        // Disposes only a scene that still has an owner and is not mid-disposal, so tests that
        // dispose the scene themselves are not disposed twice.
        if (cgvScene->disposable.listeners.owner && !cgvScene->disposable.disposing) dispose(&cgvScene->disposable);
        SceneTest::TearDown();
    }
    // Passes VORN_SRC as the file, so each particle made here is one the counting hooks track.
    CGVParticle *puff(float x = 10, float y = 20, float z = 3) {
        return cgvParticleNewL(__func__, VORN_SRC, __LINE__, cgvScene, x, y, z, FRAMES);
    }
};

TEST_F(Particles, ANewParticleRegistersItsStepAndItsDraw) {
    CGVParticle *p = puff(10, 20, 3);
    EXPECT_EQ(p->position.w, 1.0f);
    EXPECT_EQ(p->damping.x, 1.0f);
    EXPECT_EQ(p->frameCount, 1.0f);
    EXPECT_EQ(p->colour, 0xFFFFFFFFu);
    EXPECT_EQ(p->alpha, 1.0f);
    EXPECT_EQ(p->size, 1.0f);
    EXPECT_EQ(p->stretch, 1.0f);
    auto steps = entriesOf(&cgvScene->stepList, particleStep);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]->order, 8.0);
    auto draws = entriesOf(&cgvScene->renderList, particleRender);
    ASSERT_EQ(draws.size(), 1u);
    // The draw order is 65536 - x + y + z: 65536 - 10 + 20 + 3 = 65549.
    EXPECT_EQ(draws[0]->order, 65536.0 - 10 + 20 + 3);
    EXPECT_EQ(draws[0]->sequence, p->sequence);
    EXPECT_EQ(p->renderKey, 65536.0 - 10 + 20 + 3);
    // A second particle takes the next sequence of the list.
    CGVParticle *q = puff();
    EXPECT_EQ(q->sequence, p->sequence + 1);
}

TEST_F(Particles, AParticleThatNeitherFadesNorShrinksLivesOn) {
    CGVParticle *p = puff();
    p->velocity = V4{0.5f, 0, 0.25f, 0};
    p->acceleration = V4{0, 0, -0.125f, 0};
    p->damping = V4{0.5f, 1, 1, 1};
    p->spin = 250;
    step();
    // x: 0.5 damped by 0.5 gives 0.25, then position 10 + 0.25. z: 0.25 plus the acceleration
    // -0.125 gives 0.125, and position 3.125.
    EXPECT_FLOAT_EQ(p->velocity.x, 0.25f);  // damped, then moved
    EXPECT_FLOAT_EQ(p->position.x, 10.25f);
    EXPECT_FLOAT_EQ(p->velocity.z, 0.125f);
    EXPECT_FLOAT_EQ(p->position.z, 3.125f);
    EXPECT_EQ(p->position.w, 1.0f);
    EXPECT_FLOAT_EQ(p->angle, 250.0f);
    step();
    // 250 + 250 = 500 wraps to 140; with spin -200, 140 - 200 = -60 wraps to 300.
    EXPECT_FLOAT_EQ(p->angle, 140.0f);  // kept in [0, 360)
    p->spin = -200;
    step();
    EXPECT_FLOAT_EQ(p->angle, 300.0f);
    for (int i = 0; i < 1000; i++) step();
    EXPECT_EQ(live(), 1u);
    dispose(&cgvScene->disposable);  // the scene takes its particles with it
}

TEST_F(Particles, AFadingParticleEndsOnTheStepItsAlphaGoesBelowZero) {
    CGVParticle *p = puff();
    p->fadeInSteps = 60;
    p->alphaSpeed = -1.0f / 120.0f;
    // The same arithmetic in the same precision tells the last step.
    float a = 1.0f;
    int last = 0;
    // Replays the decrement and the clamp at 1 in float to count the step on which alpha first
    // drops below zero.
    for (;;) {
        last++;
        float n = a + p->alphaSpeed;
        if (n < 0.0f) break;
        a = std::min(n, 1.0f);
    }
    EXPECT_EQ(cgvParticleAlphaByte(p), 0);  // nothing shown before the fade-in begins
    int previous = -1;
    for (int i = 1; i < last; i++) {
        step();
        ASSERT_EQ(live(), 1u) << "step " << i;
        int shown = cgvParticleAlphaByte(p);
        // The first 30 steps must rise strictly, steps 30 to 59 must not fall, step 60 is not
        // checked, and from 61 on the shown alpha must not rise.
        if (i < 30) {
            EXPECT_GT(shown, previous) << "the fade-in rises while alpha falls, step " << i;
        } else if (i < 60) {
            EXPECT_GE(shown, previous) << "and levels off, step " << i;
        } else if (i > 60) {
            EXPECT_LE(shown, previous) << "then it fades out, step " << i;
        }
        previous = shown;
    }
    EXPECT_EQ(p->fadeInCount, 60);
    step();
    EXPECT_EQ(live(), 0u);
    EXPECT_TRUE(entriesOf(&cgvScene->renderList, particleRender).empty());
}

TEST_F(Particles, FramesWrapWhenLoopingAndEndTheParticleOtherwise) {
    CGVParticle *looping = puff();
    looping->frameCount = 3;
    looping->frameSpeed = -1;
    looping->loop = 1;
    CGVParticle *once = puff();
    once->frameCount = 3;
    once->frameSpeed = -1;
    CGVParticle *forward = puff();
    forward->frameCount = 3;
    forward->frameSpeed = 0.95f;
    step();
    // Frame 0 minus 1 is -1: the looping particle wraps to the last frame, 2, and the one without
    // loop ends on its first step.
    EXPECT_FLOAT_EQ(looping->frame, 2.0f);  // from frame 0 to the last
    EXPECT_EQ(live(), 2u);                  // `once` ran out of frames
    step();
    step();
    // 3 × 0.95 = 2.85 stays below frameCount 3; the fourth step reaches 3.8 and ends it, which
    // leaves only the looping particle.
    EXPECT_FLOAT_EQ(forward->frame, 2.85f);  // still the third sprite (drawn truncated)
    EXPECT_EQ(live(), 2u);
    step();
    EXPECT_EQ(live(), 1u);
}

TEST_F(Particles, ShrinkingBelowZeroEndsTheParticle) {
    CGVParticle *p = puff();
    p->sizeFactor = 0.5f;
    p->sizeAdd = -0.1f;
    // Each step computes size × 0.5 − 0.1: 1 → 0.4 → 0.1 → −0.05, and a size below zero ends the
    // particle.
    step();  // 0.4
    step();  // 0.1
    EXPECT_NEAR(p->size, 0.1f, 1e-6);
    step();  // -0.05
    EXPECT_EQ(live(), 0u);
}

TEST_F(Particles, MovingParticlesAreReKeyedAndKeepTheirOrder) {
    CGVParticle *a = puff(10, 10, 0);
    CGVParticle *b = puff(10, 10, 0);
    CGVParticle *still = puff(10, 10, 0);
    for (CGVParticle *p : {a, b}) {
        p->resort = 1;
        p->velocity = V4{-1, 0.5f, 0.25f, 0};
    }
    still->velocity = V4{-1, 0, 0, 0};
    uint32_t sa = a->sequence, sb = b->sequence;
    for (int i = 0; i < 4; i++) step();
    // After four steps a and b are at (10 − 4, 10 + 2, 0 + 1), so the key is 65536 − 6 + 12 + 1 =
    // 65543.
    double key = 65536.0 - 6 + 12 + 1;
    EXPECT_EQ(a->renderKey, key);
    EXPECT_EQ(b->renderKey, key);
    EXPECT_EQ(still->renderKey, 65536.0 - 10 + 10 + 0);  // not asked to follow
    auto draws = entriesOf(&cgvScene->renderList, particleRender);
    ASSERT_EQ(draws.size(), 3u);
    // still's unchanged key of 65536 is the lowest, so it comes first; a and b share a key and
    // stay in the order of their sequences.
    EXPECT_EQ(draws[0]->instance, &still->head);
    EXPECT_EQ(draws[1]->instance, &a->head);
    EXPECT_EQ(draws[1]->sequence, sa);
    EXPECT_EQ(draws[1]->order, key);
    EXPECT_EQ(draws[2]->instance, &b->head);
    EXPECT_EQ(draws[2]->sequence, sb);
}

// Every block allocated from here and not yet freed.
std::set<void *> blocks;
// The real hooks are kept so that the counting wrappers can forward to them and the test can put
// them back.
OMallocFn realMalloc;
OFreeFn realFree;
void *countMalloc(const char *func, const char *file, int32_t line, size_t size) {
    void *p = realMalloc(func, file, line, size);
    // Matching on the file pointer means allocations made elsewhere are never tracked.
    if (p && file == VORN_SRC) blocks.insert(p);
    return p;
}
void countFree(const char *func, const char *file, int32_t line, void *block) {
    // Erasing a block that was never tracked does nothing to the set, so every free can pass
    // through here.
    blocks.erase(block);
    realFree(func, file, line, block);
}

TEST_F(Particles, ThousandsOfPuffsLeaveNothingBehind) {
    realMalloc = omalloc;
    realFree = ofree;
    omalloc = countMalloc;
    ofree = countFree;
    // Entries the scene registered itself; every puff entry must be gone by the end.
    size_t stepBase = cgvScene->stepList.entries.count, drawBase = cgvScene->renderList.entries.count;
    for (int wave = 0; wave < 5; wave++) {
        for (int i = 0; i < 1000; i++) {
            CGVParticle *p = puff(float(i % 50), float(i / 50), 2);
            p->velocity = V4{0.01f * float(i % 7), 0, 0.05f, 0};
            // Each alphaSpeed is at least 0.05 in size, so every puff goes below zero within about
            // 21 steps, while the last wave still gets 32.
            p->alphaSpeed = -0.05f - 0.001f * float(i % 13);
            p->resort = uint8_t(i & 1);
            p->spin = 3;
        }
        step();
        step();
    }
    // After ten steps none of the 5000 puffs has yet faded out, so the tracker must be seeing
    // them.
    EXPECT_GE(blocks.size(), 4000u);
    for (int i = 0; i < 30; i++) step();
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(cgvScene->stepList.entries.count, stepBase);
    EXPECT_EQ(cgvScene->renderList.entries.count, drawBase);
    EXPECT_TRUE(blocks.empty()) << blocks.size() << " blocks left";
    // And those the scene ends are freed with it.
    for (int i = 0; i < 100; i++) puff();
    dispose(&cgvScene->disposable);
    // The hooks go back before the check, but the frees made during disposal have already passed
    // through countFree.
    omalloc = realMalloc;
    ofree = realFree;
    EXPECT_TRUE(blocks.empty()) << blocks.size() << " blocks left";
}

TEST_F(Particles, ConnectorsBlinkShrinkOrGrowAndEndOnTime) {
    // A line from (0, 0, 0) to (10, 20, 4); by default it lives 15 steps.
    CGVConnectorParticle *blink = cgvConnectorParticleNewL(__func__, VORN_SRC, __LINE__, cgvScene, 0, 0, 0, 10, 20, 4);
    CGVConnectorParticle *shrink = cgvConnectorParticleNewL(__func__, VORN_SRC, __LINE__, cgvScene, 0, 0, 0, 10, 20, 4);
    CGVConnectorParticle *grow = cgvConnectorParticleNewL(__func__, VORN_SRC, __LINE__, cgvScene, 0, 0, 0, 10, 20, 4);
    // A blinkPeriod of 0 makes the first end slide towards the second; a negative one makes the
    // second end grow out of the first.
    shrink->blinkPeriod = 0;
    grow->blinkPeriod = -1;
    EXPECT_EQ(blink->lifetime, 15);
    EXPECT_EQ(blink->colour, 0xFFFFFFFFu);
    auto overlay = entriesOf(&cgvScene->overlayList, connectorParticlePaint);
    ASSERT_EQ(overlay.size(), 3u);
    EXPECT_EQ(overlay[0]->order, 1.0);
    EXPECT_EQ(entriesOf(&cgvScene->stepList, connectorParticleStep)[0]->order, 8.0);
    std::vector<int> shown;
    for (int age = 0; age < 15; age++) {
        ASSERT_EQ(blink->age, age);
        V4 a, b;
        if (connectorParticleSegment(blink, &a, &b)) shown.push_back(age);
        ASSERT_TRUE(connectorParticleSegment(shrink, &a, &b));
        // At age 3 the first end is 3/15 of the way along: (2, 4).
        EXPECT_FLOAT_EQ(a.x, 10.0f * float(age) / 15.0f);  // the first end slides to the second
        EXPECT_FLOAT_EQ(a.y, 20.0f * float(age) / 15.0f);
        EXPECT_EQ(b.x, 10.0f);
        ASSERT_TRUE(connectorParticleSegment(grow, &a, &b));
        EXPECT_EQ(a.x, 0.0f);  // the second end grows out of the first
        EXPECT_FLOAT_EQ(b.z, 4.0f * float(age) / 15.0f);
        EXPECT_EQ(b.w, 1.0f);
        step();
    }
    // The default blink hides the line at every age that is a multiple of 4.
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14}));  // hidden at 0, 4, 8, 12
    // Reaching its lifetime of 15 removes each connector from both the step list and the overlay
    // list.
    EXPECT_TRUE(entriesOf(&cgvScene->stepList, connectorParticleStep).empty());  // all ended at age 15
    EXPECT_TRUE(entriesOf(&cgvScene->overlayList, connectorParticlePaint).empty());
}

}  // namespace
