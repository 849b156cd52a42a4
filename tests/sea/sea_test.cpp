// The animated sea without a display: the wave samples, the layout of a phase's vertices,
// the blocks over the map, the step's phase with and without the Train Core, and its
// registration in the scene (no GL object before the first draw).
#include <cmath>
#include <vector>

#include "src/Sea.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "testkit/SceneTestKit.h"

using scenekit::SceneTest;

namespace {

bool sameWave(const CGVSeaWave &a, const CGVSeaWave &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Each phase p is checked on two tile tests: column or row 32 must give exactly the sample of 0,
// so tiles meet without a seam, and every sample's height and x component must stay within 1/16.
TEST(SeaWave, RepeatsAcrossTheTileAndStaysSmall) {
    for (uint32_t p : {0u, 1u, 59u, 119u}) {
        for (int32_t i = 0; i <= 32; i++) {
            EXPECT_TRUE(sameWave(cgvSeaWave(32, i, p), cgvSeaWave(0, i, p))) << "column 32, row " << i;
            EXPECT_TRUE(sameWave(cgvSeaWave(i, 32, p), cgvSeaWave(i, 0, p))) << "row 32, column " << i;
        }
        for (int32_t y = 0; y < 32; y++)
            for (int32_t x = 0; x < 32; x++) {
                CGVSeaWave w = cgvSeaWave(x, y, p);
                ASSERT_LE(std::fabs(w.z), 1.0f / 16.0f);
                ASSERT_LE(std::fabs(w.x), 0.0625f);
            }
    }
    // Phase 119 flows into phase 0: neighbouring phases differ little, and so do 119 and 0.
    double jump = 0, step = 0;
    // Row 7 is sampled across the tile, comparing the wrap from phase 119 to 0 with the ordinary
    // step from 59 to 60; the wrap may be up to 2.5 times the ordinary step, plus a small epsilon
    // for float rounding.
    for (int32_t x = 0; x < 32; x++) {
        jump = std::fmax(jump, std::fabs(cgvSeaWave(x, 7, 119).z - cgvSeaWave(x, 7, 0).z));
        step = std::fmax(step, std::fabs(cgvSeaWave(x, 7, 60).z - cgvSeaWave(x, 7, 59).z));
    }
    EXPECT_LT(jump, 2.5 * step + 1e-6);
    // And the phases move the water.
    EXPECT_FALSE(sameWave(cgvSeaWave(5, 9, 0), cgvSeaWave(5, 9, 30)));
}

TEST(SeaWave, APhaseHoldsTheSurfaceStripAndTheTwoWalls) {
    std::vector<CGVSeaVertex> v(CGV_SEA_VERTICES);
    const float level = 9.5f, zs = 0.25f * level;
    // With level 9.5 the surface is lifted by zs = 0.25 * 9.5 = 2.375 above each wave height.
    cgvSeaPhaseVertices(v.data(), 17, level);
    auto at = [&](const CGVSeaVertex &vertex, float x, float y) {
        CGVSeaWave w = cgvSeaWave(int32_t(x), int32_t(y), 17);
        // Normals are the wave's x and y scaled to int16 by truncation, with nz always 32767.
        return vertex.x == x && vertex.y == y && vertex.z == w.z + zs &&
               vertex.nx == int16_t(std::trunc(w.x * 32767.0)) && vertex.ny == int16_t(std::trunc(w.y * 32767.0)) &&
               vertex.nz == 32767;
    };
    for (uint32_t q = 0; q < 16; q++) {
        // Each pair holds 132 vertices, two walks of 33 columns with two vertices each. For q = 0,
        // r is 1: the back walk runs from x 32 to 0 over rows 0 and 1, and the forth walk runs
        // from x 0 to 32 over rows 1 and 2.
        const CGVSeaVertex *pair = &v[q * 132];
        float r = float(2 * q + 1);
        for (int k = 0; k <= 32; k++) {
            ASSERT_TRUE(at(pair[2 * k], float(32 - k), r - 1)) << "pair " << q << " back " << k;
            ASSERT_TRUE(at(pair[2 * k + 1], float(32 - k), r));
            ASSERT_TRUE(at(pair[66 + 2 * k], float(k), r)) << "pair " << q << " forth " << k;
            ASSERT_TRUE(at(pair[66 + 2 * k + 1], float(k), r + 1));
        }
        // The turn repeats (0, r): the degenerate joint of the two walks.
        EXPECT_EQ(pair[65].x, pair[66].x);
        EXPECT_EQ(pair[65].y, pair[66].y);
    }
    // The 16 pairs end at 16 * 132 = 2112, where the west wall begins. It has 35 vertices: one
    // bottom vertex at z 0, the 33 surface samples at x 0, and a second bottom vertex. The south
    // wall follows at 2147 and runs along y 32.
    const CGVSeaVertex *west = &v[2112], *south = &v[2147];
    EXPECT_EQ(west[0].z, 0.0f);
    EXPECT_EQ(west[34].y, 32.0f);
    EXPECT_EQ(west[34].z, 0.0f);
    EXPECT_EQ(south[0].y, 32.0f);
    EXPECT_EQ(south[34].x, 32.0f);
    EXPECT_EQ(south[34].z, 0.0f);
    for (int i = 0; i <= 32; i++) {
        EXPECT_EQ(west[1 + i].x, 0.0f);
        EXPECT_EQ(west[1 + i].y, float(i));
        EXPECT_EQ(west[1 + i].z, cgvSeaWave(0, i, 17).z + zs);
        EXPECT_EQ(south[1 + i].x, float(i));
        EXPECT_EQ(south[1 + i].z, cgvSeaWave(i, 32, 17).z + zs);
    }
    for (int i = 0; i < 35; i++) {
        // The walls face outward: west along -x, south along +y.
        EXPECT_EQ(west[i].nx, -32767);
        EXPECT_EQ(west[i].ny, 0);
        EXPECT_EQ(south[i].nx, 0);
        EXPECT_EQ(south[i].ny, 32767);
    }
}

TEST(SeaWave, BlocksDivideTheMapEvenly) {
    // These expected counts match the map size divided by 16 and rounded to the nearest whole
    // number, never less than one. For example, 24 / 16 = 1.5 gives 2, and 16383 / 16 is about
    // 1023.9, giving 1024.
    EXPECT_EQ(cgvSeaBlocks(100), 6u);
    EXPECT_EQ(cgvSeaBlocks(7), 1u);  // below 8: one block, stretched
    EXPECT_EQ(cgvSeaBlocks(1), 1u);
    EXPECT_EQ(cgvSeaBlocks(8), 1u);
    EXPECT_EQ(cgvSeaBlocks(24), 2u);
    EXPECT_EQ(cgvSeaBlocks(16383), 1024u);
}

class Sea : public SceneTest {
  protected:
    Disposable core;
    void SetUp() override {
        SceneTest::SetUp();
        testing::internal::CaptureStderr();  // the scene reports its missing playlist
        newGame();
        testing::internal::GetCapturedStderr();
        // core is the object the step looks for in coreStructure. TearDown clears that pointer
        // before disposing of core, so the scene never points at a disposed object.
        disposableInitL(__func__, "tests", __LINE__, &core, nullptr);
    }
    void TearDown() override {
        cgvScene->coreStructure = nullptr;
        dispose(&core);
        SceneTest::TearDown();
    }
};

TEST_F(Sea, TheGameScreenBuildsItsSeaWithoutTouchingTheGL) {
    CGVSea *sea = &cgvScene->sea;
    // A freshly built sea has all GL buffer names at 0 and no texture, so nothing touched GL.
    EXPECT_STREQ(sea->head.name, "CGVSea");
    EXPECT_EQ(sea->level, float(cgvScene->map.seaLevel) - 0.5f);
    EXPECT_EQ(sea->phase, 0.0f);
    for (uint32_t b : sea->buffers) EXPECT_EQ(b, 0u);
    EXPECT_EQ(sea->greyTexture, nullptr);
    bool step = false, draw = false;
    // The sea must be stepped at order 0 and rendered at order 100.
    auto *e = reinterpret_cast<const InstanceListEntry *>(cgvScene->stepList.entries.data);
    for (uint32_t i = 0; i < cgvScene->stepList.entries.count; i++)
        if (e[i].instance == &sea->head) step = e[i].order == 0.0 && e[i].function == cgvSeaStep;
    e = reinterpret_cast<const InstanceListEntry *>(cgvScene->renderList.entries.data);
    for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++)
        if (e[i].instance == &sea->head) draw = e[i].order == 100.0 && e[i].function == cgvSeaRender;
    EXPECT_TRUE(step);
    EXPECT_TRUE(draw);
    // Entering the game screen again keeps the one sea.
    sceneStart();
    uint32_t seas = 0;
    for (uint32_t i = 0; i < cgvScene->stepList.entries.count; i++)
        seas += reinterpret_cast<const InstanceListEntry *>(cgvScene->stepList.entries.data)[i].instance == &sea->head;
    EXPECT_EQ(seas, 1u);
}

TEST_F(Sea, TheWavesMoveOnlyOnceTheTrainCoreStands) {
    CGVSea *sea = &cgvScene->sea;
    // Without a core structure the step leaves the phase at 0.
    for (int i = 0; i < 50; i++) cgvSeaStep(sea);
    EXPECT_EQ(sea->phase, 0.0f);
    cgvScene->coreStructure = &core;
    cgvSeaStep(sea);
    EXPECT_FLOAT_EQ(sea->phase, 1.0f / 3.0f);
    // 360 steps of 1/3 add 120, a full period. The fmod shift maps both 0 and 120 to about 0.
    for (int i = 1; i < 360; i++) cgvSeaStep(sea);
    EXPECT_NEAR(std::fmod(double(sea->phase) + 60.0, 120.0) - 60.0, 0.0, 1e-3);  // round to the start
    sea->phase = 119.9f;
    EXPECT_EQ(uint32_t(sea->phase), 119u);
    // 119.9 + 1/3 is about 120.23, which wraps to about 0.23.
    cgvSeaStep(sea);
    EXPECT_LT(sea->phase, 1.0f);
}

TEST_F(Sea, ThePhaseIsNoWorldState) {
    // The phase is left out of the state hash, so changing it leaves the hash unchanged.
    uint64_t before = cgvStateHash(cgvScene);
    cgvScene->sea.phase = 77.0f;
    EXPECT_EQ(cgvStateHash(cgvScene), before);
}

}  // namespace
