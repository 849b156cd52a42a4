// The sea and particles on the game screen in a real (software) GL context: before the
// Train Core the sea is grey and still; afterwards two pictures some steps apart differ in
// the sea and nowhere else; a buffer mapping the GL refuses leaves the sea undrawn for that
// frame, not crashed; over a coast at the sea level the surface drawn in runs of rows shows
// exactly what each block drawn whole shows. A smoke puff draws its sprite, fading, and is gone when it ends; a
// connector line shows until its lifetime ends.
#include <gtest/gtest.h>

#include <lodepng.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorn/src/glfw/glfw2.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/MapRender.h"
#include "src/Particle.h"
#include "src/PathFailure.h"
#include "src/Sea.h"
#include "src/Views.h"
#include "src/structures/Signal.h"
#include "src/tiles/TileLayers.h"
#include "src/gui/GuiGL.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScreenKit.h"
#include "src/SceneScreen.h"

namespace fs = std::filesystem;

namespace {

const int WORLD_WIDTH = 640, WORLD_HEIGHT = 480;

using scenekit::Screen;

Screen grabWorld() { return scenekit::grabGameScreen(WORLD_WIDTH, WORLD_HEIGHT); }

void worldNoDraw(void *) {}

void writeWorldPNG(const Screen &screen, const char *name) { scenekit::writeScreenPNG(screen, name); }

GLvoid *refuseMapping(GLenum, GLenum) { return nullptr; }

class WorldScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;
    Disposable core;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(WORLD_WIDTH, WORLD_HEIGHT, false);
        CGVGameConf conf = cgvGameConfNormal();
        conf.noStartWindows = 1;  // the world alone: no bonus card window over it
        conf.seed = 1;
        scenekit::startGame(conf);
        guiResize(&cgvScene->screen->guiRoot.c, WORLD_WIDTH, WORLD_HEIGHT);
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
        disposableInitL(__func__, "tests", __LINE__, &core, nullptr);
    }

    void TearDown() override {
        if (gl.open) {
            cgvScene->coreStructure = nullptr;
            dispose(&core);
        }
        gl.close();
    }

    // The sea's world-render entry, to paint a frame without it.
    InstanceListEntry *seaEntry() {
        auto *e = reinterpret_cast<InstanceListEntry *>(cgvScene->renderList.entries.data);
        for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++)
            if (e[i].function == cgvSeaRender) return &e[i];
        return nullptr;
    }
    // The pixels where the sea shows: a frame with it against one without.
    std::vector<bool> seaMask(const Screen &with) {
        InstanceListEntry *e = seaEntry();
        e->function = worldNoDraw;
        Screen without = grabWorld();
        e->function = cgvSeaRender;
        std::vector<bool> mask(with.pixels());
        for (size_t i = 0; i < mask.size(); i++) mask[i] = with.at(i) != without.at(i);
        return mask;
    }
    static size_t count(const std::vector<bool> &mask) {
        size_t n = 0;
        for (bool b : mask) n += b;
        return n;
    }
    void steps(int n) {
        for (int i = 0; i < n; i++) cgvSeaStep(&cgvScene->sea);
    }
};

TEST_F(WorldScreen, GreyAndStillBeforeTheTrainCoreThenMovingOnlyInTheSea) {
    ASSERT_NE(seaEntry(), nullptr);
    Screen a = grabWorld();
    std::vector<bool> sea = seaMask(a);
    ASSERT_GT(count(sea), 1000u) << "the sea is drawn";
    // Grey: every sea pixel has red, green and blue alike; the grey copy of the water's
    // texture, not a blank white surface.
    double light = 0;
    for (size_t i = 0; i < sea.size(); i++) {
        if (!sea[i]) continue;
        uint32_t c = a.at(i);
        int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        ASSERT_LE(std::abs(r - g), 2) << std::hex << c;
        ASSERT_LE(std::abs(g - b), 2) << std::hex << c;
        light += g;
    }
    EXPECT_LT(light / double(count(sea)), 220.0) << "the grey texture is drawn";
    writeWorldPNG(a, "scenegl-sea-grey.png");
    // Still: steps change nothing.
    steps(30);
    EXPECT_EQ(cgvScene->sea.phase, 0.0f);
    Screen b = grabWorld();
    EXPECT_TRUE(a.rgba == b.rgba);

    // The Train Core placed: the water takes its colours and moves.
    cgvScene->coreStructure = &core;
    steps(3);
    Screen c0 = grabWorld();
    std::vector<bool> colouredSea = seaMask(c0);
    size_t blue = 0;
    for (size_t i = 0; i < colouredSea.size(); i++)
        if (colouredSea[i] && (c0.at(i) & 0xFF) > (c0.at(i) >> 16) + 8) blue++;
    EXPECT_GT(blue, count(colouredSea) / 2) << "the sea is coloured";
    steps(30);
    Screen c1 = grabWorld();
    writeWorldPNG(c1, "scenegl-sea.png");
    size_t changed = 0, outside = 0;
    for (size_t i = 0; i < colouredSea.size(); i++) {
        if (c0.at(i) == c1.at(i)) continue;
        changed++;
        outside += !colouredSea[i];
    }
    EXPECT_GT(changed, 100u) << "the waves moved";
    EXPECT_EQ(outside, 0u) << "only the sea changed";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(WorldScreen, ARefusedMappingLeavesTheSeaUndrawnUntilTheGLTakesIt) {
    PFNGLMAPBUFFERARBPROC real = cgvvbo::glMapBufferARB;
    cgvvbo::glMapBufferARB = refuseMapping;
    InstanceListEntry *e = seaEntry();
    ASSERT_NE(e, nullptr);
    Screen refused = grabWorld();  // the first draw makes the buffers: every mapping refused
    e->function = worldNoDraw;
    Screen without = grabWorld();
    e->function = cgvSeaRender;
    cgvvbo::glMapBufferARB = real;
    size_t differ = 0;
    for (size_t i = 0; i < refused.pixels(); i++) differ += refused.at(i) != without.at(i);
    EXPECT_EQ(differ, 0u) << "no water from buffers never written";
    // The GL maps again: the phase drawn is filled at its next draw.
    Screen drawn = grabWorld();
    EXPECT_GT(count(seaMask(drawn)), 1000u);
    while (glGetError() != GL_NO_ERROR) {
    }
}

// The surface drawn only in the runs of rows the ground may not hide against every visible
// block drawn as its whole strip, over a coast whose land lies at the sea level itself (the
// closest the ground comes to the water it hides), the sea grey and coloured, from a few
// zooms and turns: the same picture to the byte, for fewer vertices.
TEST_F(WorldScreen, TheSeaInRunsOfRowsDrawsWhatWholeBlocksDraw) {
    CGVMap *map = &cgvScene->map;
    const int32_t cx = map->width / 2, cy = map->height / 2;
    // A coast running slantwise through the middle of the map: bare land at the sea level to
    // the west of it, water four steps deep to the east with an island at the sea level in it.
    for (int32_t y = cy - 48; y <= cy + 48; y++)
        for (int32_t x = cx - 48; x <= cx + 48; x++) {
            int32_t east = 2 * (x - cx) - (y - cy);
            bool island = (x - cx - 20) * (x - cx - 20) + (y - cy) * (y - cy) < 64;
            map->heights[y][x] = uint8_t(east < 0 || island ? map->seaLevel : map->seaLevel - 4);
            if (x < cx + 48 && y < cy + 48 && !map->owners[y][x]) map->tiles[y][x] = 0;
        }
    cgvMapRebuildAll(map);
    InstanceListEntry *e = seaEntry();
    ASSERT_NE(e, nullptr);
    CGVView *view = &cgvScene->screen->camera.v;
    // Zooms and turns within the camera's ranges (zoom: half the view's height in world units).
    const struct {
        double zoom, rotation;
        bool coloured;
    } views[] = {{8, 0, false}, {4, 0, true}, {10, 35, true}, {20, -45, true}, {32, 20, true}};
    for (const auto &v : views) {
        SCOPED_TRACE(testing::Message() << "zoom " << v.zoom << ", turn " << v.rotation);
        cgvScene->coreStructure = v.coloured ? &core : nullptr;
        view->focus.value = V3{float(cx), float(cy), 0.25f * float(map->seaLevel)};
        CGVCam *cam = &cgvScene->screen->camera;
        cam->pivotFrom = cam->pivotTo = view->focus.value;  // turned about the coast
        cam->pivotBlend = 1.0f;
        view->zoom.value = v.zoom;
        view->rotation.value = v.rotation;
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
        e->function = cgvSeaRenderWholeBlocks;
        CGVMapDrawCounts before = cgvMapDrawCounts;
        Screen whole = grabWorld();
        uint64_t wholeVertices = cgvMapDrawCounts.vertices - before.vertices;
        e->function = cgvSeaRender;
        before = cgvMapDrawCounts;
        Screen runs = grabWorld();
        uint64_t runVertices = cgvMapDrawCounts.vertices - before.vertices;
        EXPECT_GT(count(seaMask(runs)), 1000u) << "the sea shows";
        EXPECT_LT(runVertices, wholeVertices) << "rows under the land are left out";
        EXPECT_EQ(scenekit::differingPixels(whole, runs), 0u);
        EXPECT_TRUE(whole.rgba == runs.rgba) << "byte for byte";
        if (v.zoom == 32) writeWorldPNG(runs, "scenegl-sea-coast.png");
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A second sea of the same level (quick load builds the loaded game's sea while the old
// one stands) draws from the same 120 buffers: 5,236,800 bytes once, whatever the map's
// size; a sea of another level has buffers of its own; the last user deletes them.
TEST_F(WorldScreen, SeasOfOneLevelShareTheirBuffers) {
    grabWorld();
    const CGVSea *first = &cgvScene->sea;
    ASSERT_NE(first->buffers[0], 0u);
    GLint bytes = 0;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, first->buffers[119]);
    glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &bytes);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    EXPECT_EQ(bytes, GLint(CGV_SEA_BUFFER_BYTES));
    EXPECT_EQ(uint64_t(CGV_SEA_BUFFER_BYTES) * CGV_SEA_PHASES, 5236800u);

    auto *same = static_cast<CGVSea *>(std::calloc(1, sizeof(CGVSea)));
    auto *other = static_cast<CGVSea *>(std::calloc(1, sizeof(CGVSea)));
    cgvSeaInit(same, cgvScene, first->level);
    cgvSeaInit(other, cgvScene, first->level + 4.0f);
    cgvSeaRender(same);
    cgvSeaRender(other);
    EXPECT_EQ(std::memcmp(same->buffers, first->buffers, sizeof same->buffers), 0);
    EXPECT_NE(other->buffers[0], first->buffers[0]);
    uint32_t otherName = other->buffers[0];
    dispose(&other->head);
    EXPECT_FALSE(glIsBufferARB(otherName));  // its last user gone
    dispose(&same->head);
    EXPECT_TRUE(glIsBufferARB(first->buffers[0]));  // the game's sea still uses them
    std::free(same);
    std::free(other);
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(WorldScreen, ASmokePuffDrawsItsSpriteAndFades) {
    Screen before = grabWorld();
    // Above the middle of the map, where the camera looks, clear of the ground and the water.
    const CGVMap *map = &cgvScene->map;
    float x = map->width * 0.5f, y = map->height * 0.5f;
    float z = std::max(cgvMapHeightAt(map, x, y), float(map->seaLevel)) * 0.25f + 2.0f;
    CGVParticle *p = cgvParticleNewL(__func__, "tests", __LINE__, cgvScene, x, y, z, spr.particles.smoke);
    p->size = 6;
    p->frameCount = 4;
    p->frame = 2.5f;  // the third sprite
    p->colour = 0x00FFFFFFu;  // the colour's alpha byte is not used
    p->alphaSpeed = -0.25f;
    Screen full = grabWorld();
    size_t drawn = 0;
    for (size_t i = 0; i < full.pixels(); i++) drawn += full.at(i) != before.at(i);
    EXPECT_GT(drawn, 200u) << "the puff shows";
    writeWorldPNG(full, "scenegl-puff.png");
    instanceListRun(&cgvScene->stepList);
    instanceListRun(&cgvScene->stepList);
    Screen faded = grabWorld();
    size_t brighter = 0, changed = 0;
    for (size_t i = 0; i < faded.pixels(); i++) {
        if (full.at(i) == before.at(i)) continue;
        changed++;
        // Half the opacity: nearer the background than the full puff.
        int f = int(full.at(i) & 0xFF), h = int(faded.at(i) & 0xFF), b = int(before.at(i) & 0xFF);
        brighter += std::abs(h - b) <= std::abs(f - b);
    }
    EXPECT_EQ(brighter, changed);
    for (int i = 0; i < 3; i++) instanceListRun(&cgvScene->stepList);
    Screen gone = grabWorld();
    EXPECT_TRUE(gone.rgba == before.rgba) << "the puff ended";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(WorldScreen, AConnectorLineShowsUntilItsLifetimeEnds) {
    const CGVMap *map = &cgvScene->map;
    float y = map->height * 0.5f, z = float(map->seaLevel) * 0.25f + 1.0f;
    Screen before = grabWorld();
    CGVConnectorParticle *p = cgvConnectorParticleNewL(__func__, "tests", __LINE__, cgvScene, map->width * 0.4f, y, z,
                                                       map->width * 0.6f, y, z);
    p->colour = 0xFFFF0000u;
    instanceListRun(&cgvScene->stepList);  // age 1: shown
    Screen shown = grabWorld();
    size_t red = 0;
    for (size_t i = 0; i < shown.pixels(); i++) red += shown.at(i) == 0xFF0000u && before.at(i) != 0xFF0000u;
    EXPECT_GT(red, 10u);
    for (int i = 1; i < 15; i++) instanceListRun(&cgvScene->stepList);
    EXPECT_TRUE(grabWorld().rgba == before.rgba);
}

}  // namespace

// A signal in the middle of the map draws its sprite, and its arrow while the scene shows
// signal arrows; the path-failure marker compiles its list on its first draw, shows the
// explored track and leaves the picture as it was when it goes.
TEST_F(WorldScreen, SignalsAndTheFailureMarkerDrawOverTheTrack) {
    CGVMap *map = &cgvScene->map;
    // Six tiles of a row in the middle of the map on level ground above the sea, the camera
    // looking at them.
    int32_t x0 = map->width / 2 - 3, y = map->height / 2;
    for (int32_t cy = y - 2; cy <= y + 3; cy++)
        for (int32_t cx = x0 - 2; cx <= x0 + 8; cx++) map->heights[cy][cx] = uint8_t(map->seaLevel + 1);
    cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    cgvScene->screen->camera.v.focus.value = V3{float(x0 + 3), float(y), float(map->seaLevel + 1) * 0.25f};
    cgvViewUpdateModelview(&cgvScene->screen->camera.v);
    for (int32_t x = x0; x < x0 + 6; x++) cgvMapSetTile(map, x, y, 0x00200001u);
    Screen before = grabWorld();
    CGVSignal *signal = cgvSignalNewL(__func__, "tests", __LINE__, cgvScene, x0 + 3, y, cgvSignalBits(true, false, false));
    Screen withSignal = grabWorld();
    size_t sprite = 0;
    for (size_t i = 0; i < before.pixels(); i++) sprite += withSignal.at(i) != before.at(i);
    EXPECT_GT(sprite, 0u) << "the signal shows";
    cgvScene->screen->displayFlags |= CGV_DISPLAY_SIGNAL_ARROWS;
    Screen withArrow = grabWorld();
    size_t arrow = 0;
    for (size_t i = 0; i < before.pixels(); i++) arrow += withArrow.at(i) != before.at(i);
    EXPECT_GT(arrow, sprite) << "the arrow shows too";
    writeWorldPNG(withArrow, "scenegl-signal.png");
    cgvScene->screen->displayFlags &= ~uint32_t(CGV_DISPLAY_SIGNAL_ARROWS);
    dispose(&signal->s.d);
    Screen bare = grabWorld();

    // A search towards a station nowhere on this track explores all of it.
    CGVStructure target{};
    target.flags = CGV_TRAITS_TRAIN_STATION;
    target.width = target.height = 1;
    CGVPathStep start{int16_t(x0 + 1), int16_t(y), 10, 0, 2, 0};
    EXPECT_EQ(cgvPathSearch(&map->paths, nullptr, 1, &start, true, target.flags, cgvPathTargetSame, &target, ~0ull, 0)
                  .kind,
              3u);
    PathFailureVisualizer *marker = pathFailureVisualizerNewL(__func__, "tests", __LINE__, &map->paths, false);
    EXPECT_EQ(marker->list, 0u);
    Screen marked = grabWorld();
    EXPECT_NE(marker->list, 0u);
    size_t yellow = 0;
    for (size_t i = 0; i < marked.pixels(); i++) yellow += marked.at(i) != bare.at(i);
    EXPECT_GT(yellow, arrow) << "five tiles of arrows";
    writeWorldPNG(marked, "scenegl-marker.png");
    dispose(&marker->d);
    Screen after = grabWorld();
    EXPECT_TRUE(after.rgba == bare.rgba) << "the marker gone";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
