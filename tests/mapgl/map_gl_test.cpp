// The map drawn in a real (software) GL context with the generated data: a generated map at
// the default zoom (written to a PNG beside the test), a test map with every track mask,
// junction, street piece and field drawn without a GL error and each mask seen from above
// where its segments say, and edits rebuilding only the chunks around them.
#include <gtest/gtest.h>

#include <lodepng.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Vorn/src/glfw/glfw2.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/MapRender.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Window.h"
#include "src/res/Model.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "src/CGVArt.h"
#include "src/Main.h"
#include "src/MapGen.h"
#include "src/tiles/TileBuild.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/ds/PList.h"
#include "src/res/NameGen.h"
#include "src/structures/Farm.h"
#include "src/structures/FuelRefinery.h"
#include "src/structures/LoggingCamp.h"
#include "src/structures/Mines.h"
#include "src/structures/OilDerricks.h"
#include "src/structures/Production.h"
#include "src/structures/Storage.h"
#include "src/structures/TrainCore.h"
#include "testkit/MapViewKit.h"
#include "testkit/SceneTestKit.h"
#include "testkit/PictureFile.h"

namespace fs = std::filesystem;

namespace {

const int WIDTH = 1024, HEIGHT = 680;

std::vector<uint8_t> grab() {
    std::vector<uint8_t> rgba(size_t(WIDTH) * HEIGHT * 4);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// Pixel (x, y) with y from the top.
const uint8_t *at(const std::vector<uint8_t> &rgba, int x, int y) {
    return &rgba[(size_t(HEIGHT - 1 - y) * WIDTH + size_t(x)) * 4];
}

bool writePNG(const std::vector<uint8_t> &rgba, const std::string &path) {
    std::vector<uint8_t> top(rgba.size());
    for (int y = 0; y < HEIGHT; y++)
        std::memcpy(&top[size_t(y) * WIDTH * 4], &rgba[size_t(HEIGHT - 1 - y) * WIDTH * 4], size_t(WIDTH) * 4);
    for (size_t i = 3; i < top.size(); i += 4) top[i] = 0xFF;
    return picturefile::writePNG(path.c_str(), top.data(), WIDTH, HEIGHT) == 0;
}

// The scene's render list, lit and depth-tested, through the fixed test view at a zoom,
// leaving the matrices as they were.
void renderListThroughFixedView(float x, float y, float zoom, uint8_t seaLevel) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    mvk::fixedView(x, y, 0, zoom, WIDTH, HEIGHT, seaLevel);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    instanceListRun(&cgvScene->renderList);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
}

class MapGL : public ::testing::Test {
protected:
    fs::path saved, app;
    bool window = false;

    void SetUp() override {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display (DISPLAY unset)";
        if (!fs::exists(fs::path(CGV_APP_DIR) / "textures")) GTEST_SKIP() << "no application data tree";
        saved = fs::current_path();
        // An application directory of its own over the generated data (the user directory
        // is made inside it).
        char tmpl[] = "/tmp/cgvmapglXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        app = tmpl;
        for (const auto &e : fs::directory_iterator(CGV_APP_DIR))
            fs::create_symlink(fs::canonical(e.path()), app / e.path().filename());
        fs::current_path(app);
        exceptionInit();
        char program[] = "cargovane", user[] = "user", name[] = "gltest";
        char *argv[] = {program, user, name, nullptr};
        testing::internal::CaptureStdout();
        cgvDirectoriesInit(3, argv);
        testing::internal::GetCapturedStdout();
        cgvMapTablesInit(nullptr);
        for (int i = 0; i < 100 && glfwInit() != 1; i++) glfwSleep(0.02);
        ASSERT_TRUE(glfwOpenWindow(WIDTH, HEIGHT, 8, 8, 8, 0, 16, 0, GLFW_WINDOW));
        window = true;
        glVBOExtInit();
        glDisable(GL_DITHER);
        guiGLReset();
        scenekit::loadAsStartUp(true);
        while (glGetError() != GL_NO_ERROR) {}
    }

    void TearDown() override {
        if (window) {
            dispose(&mainDisp);
            glfwTerminate();
        }
        cgvMapChunkVisible = nullptr;
        cgvMapProject = nullptr;
        if (!saved.empty()) fs::current_path(saved);
        cgvDirectoriesRelease();
        std::error_code ec;
        if (!app.empty()) fs::remove_all(app, ec);
    }
};

// A tile rectangle covers every tile between its two corner tiles, inclusive, whichever
// corners are given, and nothing else.
TEST_F(MapGL, TileRectCoversEveryTileBetweenItsCorners) {
    CGVMap map{};
    cgvMapInitAlone(&map, 8, 8);
    for (uint32_t y = 0; y <= 8; y++) std::memset(map.heights[y], 4, 9);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 8, 8, 0, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glColor4f(1, 1, 1, 1);
    const int32_t corners[][4] = {{2, 1, 5, 4}, {5, 4, 2, 1}, {2, 4, 5, 1}, {5, 1, 2, 4}};
    for (const auto &c : corners) {
        glClear(GL_COLOR_BUFFER_BIT);
        cgvMapDrawTileRect(&map, c[0], c[1], c[2], c[3]);
        auto rgba = grab();
        for (int ty = 0; ty < 8; ty++)
            for (int tx = 0; tx < 8; tx++) {
                bool inside = tx >= 2 && tx <= 5 && ty >= 1 && ty <= 4;
                const uint8_t *p = at(rgba, tx * WIDTH / 8 + WIDTH / 16, ty * HEIGHT / 8 + HEIGHT / 16);
                EXPECT_EQ(p[0] > 128, inside) << tx << ", " << ty << " from " << c[0] << ", " << c[1];
            }
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    dispose(&map.d);
}

TEST_F(MapGL, GeneratedMapAtTheDefaultZoom) {
    CGVGameConf conf = cgvGameConfNormal();
    conf.noStartWindows = 1;  // the picture shows the world alone
    conf.seed = 11;
    std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height);
    mapGenBitmap(bitmap.data(), &conf);
    mapGenDistance(bitmap.data(), conf.width, conf.height);
    sceneInitExt0(&conf, bitmap.data());
    sceneStart();
    CGVMap *map = &cgvScene->map;
    ASSERT_GT(map->deposits.count, 0u);
    // Look at the first deposit, so that its marker stands in the middle of the picture.
    const auto *d = reinterpret_cast<const CGVDeposit *>(map->deposits.data);
    cgvScene->screen->camera.v.focus.value = V3{d[0].x + 0.5f, d[0].y + 0.5f, cgvMapHeightAt(map, d[0].x + 0.5f, d[0].y + 0.5f)};
    guiGL.viewport(0, 0, guiState.pixelWidth, guiState.pixelHeight);
    glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    guiResize(&cgvScene->screen->guiRoot.c, WIDTH, HEIGHT);
    guiUpdate(&cgvScene->screen->guiRoot.c, -1000, -1000);
    guiPaint(&cgvScene->screen->guiRoot.c);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> shot = grab();
    EXPECT_TRUE(writePNG(shot, (saved / "mapgl-default-zoom.png").string()));
    std::set<uint32_t> colours;
    int clear = 0;
    for (int y = 100; y < 560; y += 3)
        for (int x = 100; x < 900; x += 3) {
            const uint8_t *p = at(shot, x, y);
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            clear += p[0] == 64 && p[1] == 64 && p[2] == 64;
        }
    EXPECT_GT(colours.size(), 50u) << "shaded terrain";
    EXPECT_LT(clear, 100) << "the terrain fills the view";

    // A wider view of the same map for the record (zoom 16).
    renderListThroughFixedView(d[0].x + 0.5f, d[0].y + 0.5f, 16.0f, map->seaLevel);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(writePNG(grab(), (saved / "mapgl-zoom16.png").string()));
    // The grey pines carry every mipmap level: without them the texture is incomplete and
    // the trees come out in the bare lit grey of an untextured draw.
    Tex *greyPine = map->tileLayers.greyPine;
    ASSERT_NE(greyPine, nullptr);
    texBind(greyPine);
    GLint level1 = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
    EXPECT_GT(level1, 0);

    // The same once the Train Core stands: the map and its trees take their colours.
    cgvTrainCoreNewL(__func__, "tests", __LINE__, cgvScene, d[0].x + 4, d[0].y + 4, 0, cgvScene->coreIndustry);
    renderListThroughFixedView(d[0].x + 0.5f, d[0].y + 0.5f, 16.0f, map->seaLevel);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> colour = grab();
    EXPECT_TRUE(writePNG(colour, (saved / "mapgl-zoom16-colour.png").string()));
    // The crowns show their light greens, brighter than any grass shade.
    size_t crowns = 0;
    for (size_t i = 0; i + 3 < colour.size(); i += 4) {
        int r = colour[i], g = colour[i + 1], b = colour[i + 2];
        crowns += g >= 112 && g > r + 24 && g > b + 40;
    }
    EXPECT_GT(crowns, 1000u) << "trees in the foliage greens";
    dispose(&cgvScene->disposable);
}

// The test map: every mask at (3 (T mod 8) + 1, 3 (T / 8) + 1) on flat ground, the same
// electrified and high-speed further south, streets and fields to the east.
void fillTestMap(CGVMap *map) {
    map->seaLevel = 4;
    for (uint32_t y = 0; y <= map->height; y++) std::memset(map->heights[y], 12, map->width + 1u);
    for (uint32_t t = 1; t < 64; t++) {
        uint32_t x = 3 * (t % 8) + 1, y = 3 * (t / 8) + 1;
        map->tiles[y][x] = t | 0x61u << 16;
        map->tiles[y + 28][x] = t | 0x80 | 0x61u << 16;
        map->tiles[y + 28][x + 30] = t | 0x40 | 0x61u << 16;
    }
    for (uint32_t i = 0; i < 7; i++) {
        map->tiles[4][40 + i] = 0x82u << 16;  // a street with a crossing and a T
        map->tiles[1 + i][43] = 0x82u << 16;
    }
    map->tiles[10][50] = 0x82u << 16;  // isolated
    for (uint32_t y = 14; y < 18; y++)
        for (uint32_t x = 40; x < 44; x++) map->tiles[y][x] = 0x81u << 16 | (x * 60 + y * 13) % 256;
    map->tiles[20][50] = 1u << 16 | 2;  // reserved path
}

TEST_F(MapGL, EveryTrackMaskDrawsWhereItsSegmentsSay) {
    sceneInit0();
    CGVMap map{};
    cgvMapInitAlone(&map, 64, 64);
    fillTestMap(&map);
    cgvMapRebuildAll(&map);
    for (uint32_t cy = 0; cy < map.chunkRows; cy++) std::memset(map.chunkDirty[cy], CGV_CHUNK_VISIBLE, map.chunkCols);

    // The whole map from the game's angle, lit: no GL error on the way.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    mvk::fixedView(32, 32, 3, 20.0f, WIDTH, HEIGHT, map.seaLevel);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    cgvMapRenderBack(&map);
    cgvMapRender(&map);
    cgvMapRenderFront(&map);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(writePNG(grab(), (saved / "mapgl-every-mask.png").string()));

    // From straight above, 16 pixels a tile, the sprites' own colours on black.
    const int PX = 16;
    glViewport(0, HEIGHT - 40 * PX > 0 ? HEIGHT - 40 * PX : 0, 40 * PX, 40 * PX);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 40, 40, 0, -100000, 100000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    cgvTileLayersRenderBack(&map.tileLayers, 0, 0, map.chunkCols, map.chunkRows, map.chunkDirty, false);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> top = grab();
    writePNG(top, (saved / "mapgl-masks-from-above.png").string());
    // A window just inside each edge's midpoint shows track exactly when a segment
    // touches that edge (west 0x15, north 0x0E, east 0x29, south 0x32).
    auto drawn = [&](int x0, int y0) {
        int lit = 0;
        for (int y = y0; y < y0 + 3; y++)
            for (int x = x0; x < x0 + 3; x++) {
                const uint8_t *p = at(top, x, y);
                lit += p[0] + p[1] + p[2] > 90;
            }
        return lit >= 2;
    };
    for (uint32_t t = 1; t < 64; t++) {
        int x = PX * int(3 * (t % 8) + 1), y = PX * int(3 * (t / 8) + 1);
        const struct {
            const char *edge;
            uint32_t mask;
            int wx, wy;
        } edges[4] = {{"west", 0x15, x + 1, y + 7}, {"north", 0x0E, x + 7, y + 1},
                      {"east", 0x29, x + PX - 4, y + 7}, {"south", 0x32, x + 7, y + PX - 4}};
        for (const auto &e : edges)
            EXPECT_EQ(drawn(e.wx, e.wy), (t & e.mask) != 0) << "mask " << t << " at its " << e.edge << " edge";
    }
    dispose(&map.d);
    dispose(&cgvScene->disposable);
}

TEST_F(MapGL, AnEditRebuildsOnlyTheChunksAroundIt) {
    sceneInit0();
    CGVMap map{};
    cgvMapInitAlone(&map, 64, 64);
    fillTestMap(&map);
    cgvMapMarkAllDirty(&map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    auto frame = [&] {
        uint32_t g = cgvMapGroundRebuilds, t = cgvMapTileRebuilds;
        cgvMapRender(&map);
        return std::make_pair(cgvMapGroundRebuilds - g, cgvMapTileRebuilds - t);
    };
    cgvMapChunkVisible = nullptr;  // every chunk in view
    EXPECT_EQ(frame(), std::make_pair(16u, 16u));
    EXPECT_EQ(frame(), std::make_pair(0u, 0u));
    cgvMapSetTile(&map, 16, 16, 0x610001u);  // a corner tile of chunk (1, 1)
    EXPECT_EQ(frame(), std::make_pair(0u, 4u));
    cgvMapSetTile(&map, 40, 40, 0x610002u);  // inside chunk (2, 2)
    EXPECT_EQ(frame(), std::make_pair(0u, 1u));
    // Off screen an edit costs nothing until its chunk comes into view.
    cgvMapChunkVisible = [](const CGVMap *, uint32_t cx, uint32_t) { return cx < 2; };
    cgvMapSetTile(&map, 60, 5, 0x610001u);
    EXPECT_EQ(frame(), std::make_pair(0u, 0u));
    cgvMapChunkVisible = nullptr;
    EXPECT_EQ(frame(), std::make_pair(0u, 1u));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    dispose(&map.d);
    dispose(&cgvScene->disposable);
}

}  // namespace

namespace {

void noDraw(void *) {}

bool isIndustryRender(InstanceListFn f) {
    return f == cgvProductionRender || f == smRender || f == iomRender || f == frRender || f == frRenderFront ||
           f == lcRender || f == fRender || f == derRender || f == cgvStorageRender || f == cgvStorageUnitRender;
}

// The world-render entry of the instance with the function, or null.
const InstanceListEntry *renderEntry(const Disposable *instance, InstanceListFn f) {
    auto *e = reinterpret_cast<const InstanceListEntry *>(cgvScene->renderList.entries.data);
    for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++)
        if (e[i].instance == instance && e[i].function == f) return &e[i];
    return nullptr;
}

CGVIndustry *industry() { return cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene); }

}  // namespace

// One of each producing kind placed on a map by its constructor (as the tutorials place
// them), with stocks that show their piles, the refinery working and the farm's first
// fields grown: each has its render entry at its kind's key, the game screen draws them
// without a GL error, and they change the picture. The picture is kept beside the test.
TEST_F(MapGL, OneOfEachIndustryKindOnAMap) {
    cgvUseApplicationDir();
    nameGenLoad();
    bindDisposal(&mainDisp, &nameGenOwner);
    armatureLoad();
    bindDisposal(&mainDisp, &armatureOwner);
    cgvUseUserDir();
    CGVGameConf conf = cgvGameConfNormal();
    conf.noStartWindows = 1;  // the picture shows the world alone
    conf.seed = 5;
    // Gentle land above the sea.
    std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height);
    for (uint32_t y = 0; y < conf.height; y++)
        for (uint32_t x = 0; x < conf.width; x++) bitmap[size_t(y) * conf.width + x] = uint8_t(16 + (x / 11 + y / 13) % 2);
    sceneInitExt0(&conf, bitmap.data());
    sceneStart();
    CGVScene *s = cgvScene;
    CGVMap *map = &s->map;
    s->screen->displayFlags &= ~uint32_t(CGV_DISPLAY_DEPOSITS);
    int32_t ox = int32_t(map->width) / 2 - 17, oy = int32_t(map->height) / 2 - 14;
    auto deposit = [&](int32_t x, int32_t y, uint32_t type) {
        CGVDeposit d{uint16_t(x), uint16_t(y), type, {}};
        pListAddV(&map->deposits, 1, &d);
    };
    struct Placed {
        CGVStructure *structure;
        InstanceListFn render;
        double key;
    };
    std::vector<Placed> placed;
    CGVProduction *(*const kinds[CGV_PRODUCTION_KIND_COUNT])(const char *, const char *, int32_t, CGVScene *, int32_t, int32_t,
                                                             CGVIndustry *) = {
        semiconductorFactoryNewL, explosivesFactoryNewL, cementPlantNewL, foodFactoryNewL, electrofuelPlantNewL,
        glassworksNewL,           steelMillNewL,         plasticsPlantNewL, sawmillNewL,   goodsFactoryNewL};
    CGVProduction *steel = nullptr, *saw = nullptr;
    for (uint32_t k = 0; k < CGV_PRODUCTION_KIND_COUNT; k++) {
        CGVProduction *p = kinds[k](__func__, "tests", __LINE__, cgvScene, ox + 7 * int32_t(k % 5), oy + 7 * int32_t(k / 5),
                                    industry());
        placed.push_back({&p->s, cgvProductionRender, cgvProductionKinds[k].renderKey});
        if (k == CGV_STEEL_MILL) steel = p;
        if (k == CGV_SAWMILL) saw = p;
    }
    deposit(ox + 2, oy + 16, DEPOSIT_TYPE_MINERAL);
    CGVMine *strip = stripMineNewL(__func__, "tests", __LINE__, cgvScene, ox, oy + 14, industry());
    deposit(ox + 8, oy + 15, DEPOSIT_TYPE_ORE);
    CGVMine *ore = ironOreMineNewL(__func__, "tests", __LINE__, cgvScene, ox + 7, oy + 14, industry());
    CGVFuelRefinery *refinery = fuelRefineryNewL(__func__, "tests", __LINE__, cgvScene, ox + 14, oy + 14, industry());
    CGVLoggingCamp *camp = loggingCampNewL(__func__, "tests", __LINE__, cgvScene, ox + 21, oy + 14, industry());
    CGVFarm *farm = farmNewL(__func__, "tests", __LINE__, cgvScene, ox + 29, oy + 15, industry());
    deposit(ox + 1, oy + 22, DEPOSIT_TYPE_OIL);
    CGVOilDerricks *derricks = oilDerricksNewL(__func__, "tests", __LINE__, cgvScene, ox + 1, oy + 22, industry());
    CGVIndustry *store = industry();
    CGVStructure *storage = cgvStorageNewL(__func__, "tests", __LINE__, cgvScene, ox + 8, oy + 23, store);
    const uint32_t unitGoods[4] = {RES_ORE, RES_OIL, RES_FOOD, RES_LUMBER};
    const int32_t offsets[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    for (uint32_t d = 0; d < 4; d++) {
        CGVStorageUnit *u = cgvStorageUnitNewL(__func__, "tests", __LINE__, cgvScene, ox + 8 + offsets[d][0],
                                               oy + 23 + offsets[d][1], d, unitGoods[d], store);
        placed.push_back({&u->s, cgvStorageUnitRender, -61.0 - __builtin_ctz(unitGoods[d]) / 256.0});
    }
    placed.push_back({&strip->s, smRender, 2.0});
    placed.push_back({&ore->s, iomRender, -18.0});
    placed.push_back({&refinery->s, frRender, -15.0});
    placed.push_back({&refinery->s, frRenderFront, 999.0});
    placed.push_back({&camp->s, lcRender, -19.0});
    placed.push_back({&farm->s, fRender, -13.0});
    placed.push_back({&derricks->mine.s, derRender, -20.0});
    placed.push_back({storage, cgvStorageRender, -60.0});
    for (const Placed &p : placed) {
        const InstanceListEntry *e = renderEntry(&p.structure->d, p.render);
        ASSERT_NE(e, nullptr) << p.structure->d.name;
        EXPECT_EQ(e->order, p.key) << p.structure->d.name;
    }

    // Stocks that show piles, a working refinery, the furnace glowing, the pumpjacks
    // mid-stroke and the farm's first fields on their way.
    saw->s.industry->stock[GOOD_LUMBER] = 600000;
    saw->s.industry->stock[GOOD_LOGS] = 500000;
    steel->soundCountdown = 101;
    camp->s.industry->stock[GOOD_LOGS] = 700000;
    farm->s.industry->stock[GOOD_PRODUCE] = 600000;
    refinery->s.industry->stock[GOOD_OIL] = 100000;
    derricks->phase = 40;
    for (uint32_t i = 0; i < 48; i++) farmTend(farm, i, CGV_FARM_FIELDS, CGV_FARM_REACH);
    EXPECT_EQ(farm->fields.count, 48u);
    for (uint32_t i = 0; i < 48; i++)
        for (uint32_t n = 0; n < i % 3; n++) farmTend(farm, i, CGV_FARM_FIELDS, CGV_FARM_REACH);

    cgvMapUpdateColors(map, 1);
    s->screen->camera.v.focus.value = V3{float(ox + 17), float(oy + 13), cgvMapHeightAt(map, float(ox + 17), float(oy + 13))};
    s->screen->camera.v.zoom.value = 12.0;
    guiResize(&s->screen->guiRoot.c, WIDTH, HEIGHT);
    guiUpdate(&s->screen->guiRoot.c, -1000, -1000);
    auto paint = [] { return scenekit::paintGameScreen(WIDTH, HEIGHT); };
    std::vector<uint8_t> with = paint();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(writePNG(with, (saved / "mapgl-industries.png").string()));
    EXPECT_NE(derricks->pose, nullptr) << "the generated skeleton drives the pumpjacks";
    // A closer look at the mines, the refinery, the camp and the farm.
    s->screen->camera.v.focus.value = V3{float(ox + 17), float(oy + 18), cgvMapHeightAt(map, float(ox + 17), float(oy + 18))};
    s->screen->camera.v.zoom.value = 6.0;
    EXPECT_TRUE(writePNG(paint(), (saved / "mapgl-industries-near.png").string()));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    s->screen->camera.v.focus.value = V3{float(ox + 17), float(oy + 13), cgvMapHeightAt(map, float(ox + 17), float(oy + 13))};
    s->screen->camera.v.zoom.value = 12.0;
    with = paint();

    // Without the industries' own drawing the picture loses them.
    auto *e = reinterpret_cast<InstanceListEntry *>(s->renderList.entries.data);
    std::vector<InstanceListFn> kept;
    for (uint32_t i = 0; i < s->renderList.entries.count; i++) {
        kept.push_back(e[i].function);
        if (isIndustryRender(e[i].function)) e[i].function = noDraw;
    }
    std::vector<uint8_t> without = paint();
    for (uint32_t i = 0; i < s->renderList.entries.count; i++) e[i].function = kept[i];
    size_t changed = 0;
    for (size_t i = 0; i < with.size(); i += 4) changed += std::memcmp(&with[i], &without[i], 3) != 0;
    EXPECT_GT(changed, size_t(WIDTH) * HEIGHT / 20);

    // The camp's and the steel mill's windows over the map.
    camp->s.select(&camp->s);
    ASSERT_NE(camp->s.industry->window, nullptr);
    steel->s.select(&steel->s);
    ASSERT_NE(steel->s.industry->window, nullptr);
    auto *steelWindow = reinterpret_cast<Window *>(steel->s.industry->window);
    steelWindow->c.x = 40, steelWindow->c.y = 60;
    guiUpdate(&s->screen->guiRoot.c, -1000, -1000);
    EXPECT_TRUE(writePNG(paint(), (saved / "mapgl-industry-windows.png").string()));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    dispose(&s->disposable);
}
