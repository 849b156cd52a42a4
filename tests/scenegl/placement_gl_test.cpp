// Build cards on the game screen in a real (software) GL context, driven by the mouse: the
// "?" of a build card opens its placement restrictions, whose "Test placement on the map"
// runs a placement that builds nothing; the dam's card marks every dam site of the map and
// builds on one; the price tag of a tool shows in red what the Train Core lacks. Pictures of
// each are written beside the program (placement-*.png) to look at.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/cards/BuildCards.h"
#include "src/cards/EventCards.h"
#include "src/structures/Dam.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"
#include "src/tool/CoreTools.h"
#include "src/tool/StorageTools.h"
#include "src/tool/StructureBuild.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScenarioKit.h"
#include "testkit/ScreenKit.h"
#include "src/SceneScreen.h"

extern const KivDeclaration KIV_STRUCT_NetCorePlacement;

namespace {

const int PLACEMENT_WIDTH = 1280, PLACEMENT_HEIGHT = 800;

// Where the world of these tests puts things, found free of the start's structures: the
// Train Core on flat land, and a mountainside whose sea-side corners (column DAM_X, rows
// DAM_Y .. DAM_Y + 3) lie at sea level - 1 with the heights six columns west at sea level + 5.
int32_t CORE_X, CORE_Y, DAM_X = -100, DAM_Y = -100;

// Whether every tile of the rectangle is on the map, empty and outside every buffer zone.
bool freeSite(int32_t x, int32_t y, int32_t w, int32_t h) {
    const CGVMap *m = &cgvScene->map;
    for (int32_t ty = y; ty < y + h; ty++)
        for (int32_t tx = x; tx < x + w; tx++)
            if (tx < 0 || ty < 0 || tx >= m->width || ty >= m->height || m->owners[ty][tx] || cgvIndustryNear(cgvScene, tx, ty))
                return false;
            else if (tx >= DAM_X - 7 && tx <= DAM_X + 1 && ty >= DAM_Y - 3 && ty <= DAM_Y + 4)
                return false;  // the mountainside
    return true;
}

// The first free site of the size, with a margin of room around it, scanning from (x, y).
Point findSite(int32_t x, int32_t y, int32_t w, int32_t h, int32_t margin) {
    const CGVMap *m = &cgvScene->map;
    for (int32_t ty = y; ty + h + margin < m->height; ty++)
        for (int32_t tx = x; tx + w + margin < m->width; tx++)
            if (freeSite(tx - margin, ty - margin, w + 2 * margin, h + 2 * margin)) return Point{tx, ty};
    return Point{-1, -1};
}

class PlacementScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(PLACEMENT_WIDTH, PLACEMENT_HEIGHT, true);
        scnkit::screenW = PLACEMENT_WIDTH;
        scnkit::screenH = PLACEMENT_HEIGHT;
        inputRegister();
        gk::releaseAll();
        benchworld::useNames();
        allCardsInit(&mainDisp);
        CGVGameConf conf = cgvGameConfNormal();
        conf.seed = 1;
        conf.width = conf.height = 64;
        scenekit::startGame(conf);
        guiResize(&cgvScene->screen->guiRoot.c, PLACEMENT_WIDTH, PLACEMENT_HEIGHT);
        flatten();
        DAM_X = DAM_Y = -100;
        Point core = findSite(4, 4, 4, 4, 2);
        ASSERT_GE(core.x, 0) << "room for the Train Core";
        CORE_X = core.x, CORE_Y = core.y;
        NetCorePlacement p{Rectangle{CORE_X, CORE_Y, 4, 4}, false};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetCorePlacement, &p);
        ASSERT_NE(cgvScene->coreStructure, nullptr) << cgvScene->screen->errorMessages.text;
        // The dam's site (x - 6 .. x - 1, y - 2 .. y + 3) and the row of tiles beside it.
        Point dam = findSite(4, 4, 6, 7, 0);
        ASSERT_GE(dam.x, 0) << "room for the dam";
        DAM_X = dam.x + 6, DAM_Y = dam.y + 2;
        carveMountainside();
        cgvScene->state.cardSlots = 9;
        // Scrolled out as a player placing an industry would, to see its buffer zone.
        cgvScene->screen->camera.v.zoom.value = 14.0;
        scnkit::frames(2);
    }
    void TearDown() override {
        gk::releaseAll();
        gl.close();
    }

    // Land at sea level + 2 everywhere, nothing lying on it but the start's structures.
    static void flatten() {
        CGVMap *m = &cgvScene->map;
        const int32_t sea = m->seaLevel;
        for (int32_t y = 0; y <= m->height; y++)
            for (int32_t x = 0; x <= m->width; x++) m->heights[y][x] = uint8_t(sea + 2);
        for (int32_t y = 0; y < m->height; y++)
            for (int32_t x = 0; x < m->width; x++)
                if (!m->owners[y][x]) cgvMapSetTile(m, x, y, 0);
        cgvMapMarkAllDirty(m, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    }
    // The slope from sea level + 5 down to sea level - 1 over six columns, four corner rows.
    static void carveMountainside() {
        CGVMap *m = &cgvScene->map;
        const int32_t sea = m->seaLevel;
        for (int32_t y = DAM_Y; y <= DAM_Y + 3; y++)
            for (int32_t k = 0; k <= 6; k++) m->heights[y][DAM_X - 6 + k] = uint8_t(sea + 5 - k);
        cgvMapMarkAllDirty(m, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    }

    static scenekit::Screen picture(const char *name) {
        scenekit::Screen s = scenekit::grabGameScreen(PLACEMENT_WIDTH, PLACEMENT_HEIGHT);
        scenekit::writeScreenPNG(s, name);
        return s;
    }

    // The hand window's card of a kind, played with a click.
    static void playFromHand(const Card *card) {
        if (!cardsHandWindow()) scnkit::clickNamed("CardsToggleButton");
        ASSERT_NE(cardsHandWindow(), nullptr);
        scnkit::frames(2);
        Component *c = scnkit::namedIn(&cardsHandWindow()->c, card->name);
        ASSERT_NE(c, nullptr) << card->name;
        scnkit::click(c);
    }
};

bool isInfoButtonOf(Component *c, const void *card) {
    return c->d.name && std::strcmp(c->d.name, "ExtraInfoButton") == 0 &&
           reinterpret_cast<Button *>(c)->actionData[1] == reinterpret_cast<uintptr_t>(card);
}

Component *infoButtonOf(const Card *card) {
    Component *root = &cgvScene->screen->guiRoot.c;
    return root->find(root, isInfoButtonOf, card);
}

Window *restrictionWindow() {
    return reinterpret_cast<Window *>(scnkit::named("StructureRestrictionWindow"));
}

// The texts of a window's labels below its title row, in order (the rule panel's one by one).
std::vector<std::string> windowTexts(Window *w) {
    std::vector<std::string> texts;
    for (uint32_t i = 1; i < barCount(&w->column); i++) {
        Component *c = barGet(&w->column, i);
        if (c->d.name && std::strcmp(c->d.name, "TestPlacement") == 0) continue;
        auto *l = reinterpret_cast<Label *>(c);
        if (c->d.name && std::strcmp(c->d.name, "PlacementRules") == 0) {
            auto *bar = reinterpret_cast<Bar *>(c);
            for (uint32_t k = 0; k < barCount(bar); k++) texts.push_back(vsGet(reinterpret_cast<Label *>(barGet(bar, k))->text));
            continue;
        }
        texts.push_back(vsGet(l->text));
    }
    return texts;
}

// Pixels of the picture in a rectangle (GUI units at scale 1: pixels) that are clearly red.
size_t redPixels(const scenekit::Screen &s, Rectangle r) {
    size_t n = 0;
    for (int32_t y = std::max(r.y, 0); y < std::min(r.y + r.h, PLACEMENT_HEIGHT); y++)
        for (int32_t x = std::max(r.x, 0); x < std::min(r.x + r.w, PLACEMENT_WIDTH); x++) {
            const uint8_t *p = &s.rgba[(size_t(PLACEMENT_HEIGHT - 1 - y) * PLACEMENT_WIDTH + size_t(x)) * 4];
            if (p[0] > 180 && p[1] < 80 && p[2] < 80) n++;
        }
    return n;
}

}  // namespace

TEST_F(PlacementScreen, TheQuestionMarkShowsTheRulesAndTestsAPlacementThatBuildsNothing) {
    CGVScene *s = cgvScene;
    cardAppend(s, &industryMetaAny, false);
    playFromHand(&industryMetaAny);
    Component *farmInfo = infoButtonOf(&farmCard);
    ASSERT_NE(farmInfo, nullptr) << "the Any Industry list has the Farm's \"?\"";
    EXPECT_TRUE(vsGet(reinterpret_cast<ToggleButton *>(farmInfo)->enabled));
    scnkit::click(farmInfo);
    Window *w = restrictionWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(vsGet(w->title.text), "Farm placement restrictions");
    EXPECT_EQ(windowTexts(w), (std::vector<std::string>{
                                  "Type: 3x3 Normal",
                                  "The highest ground point on all tiles must be the same.\nThe lowest point must not be "
                                  "more than 1 unit below the highest point.",
                                  "On all tiles, the highest point must be above water.",
                                  "A buffer zone of 8x8 tiles is required between all industries.",
                              }));
    // The test: a tool without a card. A good site bleeps and builds nothing; a site on the
    // Train Core says why not.
    uint32_t hand = s->cards.hand.count;
    scnkit::clickIn(&w->c, "TestPlacement");
    ASSERT_NE(structureBuildTestTool(), nullptr);
    EXPECT_EQ(s->screen->currentTool, structureBuildToolDisposable(structureBuildTestTool()));
    auto *toggle = reinterpret_cast<ToggleButton *>(scnkit::namedIn(&w->c, "TestPlacement"));
    EXPECT_TRUE(vsGet(toggle->state));
    uint32_t shown = s->screen->errorMessages.shown;
    Point farm = findSite(16, 16, 3, 3, 0);
    ASSERT_GE(farm.x, 0);
    scnkit::clickAt(float(farm.x) + 1.75f, float(farm.y) + 1.75f);
    EXPECT_EQ(s->screen->errorMessages.shown, shown) << s->screen->errorMessages.text;
    EXPECT_EQ(s->map.owners[farm.y + 1][farm.x + 1], nullptr) << "a test builds nothing";
    EXPECT_EQ(s->cards.hand.count, hand);
    ASSERT_NE(structureBuildTestTool(), nullptr) << "the test goes on after a good site";
    scnkit::clickAt(float(CORE_X) + 2.25f, float(CORE_Y) + 2.25f);
    EXPECT_STREQ(s->screen->errorMessages.text, "Cannot build here because there is a building in the way.");
    // Its preview with the buffer zone's ring, beside the window, for the look.
    scnkit::aimAt(float(farm.x) + 1.75f, float(farm.y) + 1.75f);
    picture("placement-test.png");
    // The toggle ends the test, and so does closing the window.
    scnkit::clickIn(&w->c, "TestPlacement");
    EXPECT_EQ(structureBuildTestTool(), nullptr);
    EXPECT_FALSE(vsGet(toggle->state));
    scnkit::clickIn(&w->c, "TestPlacement");
    ASSERT_NE(structureBuildTestTool(), nullptr);
    scnkit::click(&w->closeButton.label.c);
    EXPECT_EQ(restrictionWindow(), nullptr);
    EXPECT_EQ(structureBuildTestTool(), nullptr);
}

TEST_F(PlacementScreen, EachBuildCardStatesItsOwnRules) {
    // Footprint, type, the rules its type holds to and its own special rule: the windows of
    // one card of each kind of rule.
    struct Case {
        const Card *card;
        std::vector<std::string> texts;
    };
    const std::string buffer = "A buffer zone of 8x8 tiles is required between all industries.";
    const Case cases[] = {
        {&ironOreMineCard,
         {"Type: 4x4 Mine, with special restriction",
          "The lowest ground point cannot be more than 1 unit below the highest point.",
          "All ground points must be above water.", buffer, "Must be placed on an Ore deposit."}},
        {&windFarmCard,
         {"Type: 6x6 Irregular (mountaintop)", "On all tiles, the highest point must be above grass height.", buffer}},
        {&solarFarmCard, {"Type: 7x7 Irregular", "All ground points must be above water.", buffer}},
        {&damCard, {"Type: 6x6 Irregular, with special restriction", buffer, "Must be placed on a mountainside touching the sea."}},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.card->extraInfo, nullptr) << c.card->name;
        Window *w = c.card->extraInfo(c.card);
        EXPECT_EQ(std::string(vsGet(w->title.text)), std::string(c.card->name) + " placement restrictions");
        EXPECT_EQ(windowTexts(w), c.texts) << c.card->name;
        EXPECT_NE(scnkit::namedIn(&w->c, "TestPlacement"), nullptr);
        dispose(&w->c.d);
    }
    // Relaxed Zoning narrows the zone the windows state.
    cgvScene->state.industryDistance = 5;
    Window *w = farmCard.extraInfo(&farmCard);
    EXPECT_EQ(windowTexts(w).back(), "A buffer zone of 5x5 tiles is required between all industries.");
    dispose(&w->c.d);
    // The shop's rows carry a "?" exactly where the card has extra information, before the
    // buy button.
    scnkit::clickNamed("CardShopToggleButton");
    ASSERT_NE(cardShopWindow(), nullptr);
    scnkit::frames(2);
    for (const char *list : {"StandardProjectsList", "DealsList"}) {
        auto *rows = reinterpret_cast<Bar *>(scnkit::namedIn(&cardShopWindow()->c, list));
        ASSERT_NE(rows, nullptr);
        ASSERT_GT(barCount(rows), 0u);
        for (uint32_t i = 0; i < barCount(rows); i++) {
            auto *row = reinterpret_cast<Bar *>(barGet(rows, i));
            Component *info = nullptr;
            uint32_t infoAt = 0;
            for (uint32_t k = 0; k < barCount(row); k++) {
                Component *c = barGet(row, k);
                if (c->d.name && std::strcmp(c->d.name, "ExtraInfoButton") == 0) info = c, infoAt = k;
            }
            if (info) {
                EXPECT_EQ(infoAt, barCount(row) - 2) << "the \"?\" stands before the buy button";
            }
            // The row's card: the one its name button shows.
            const char *name = nullptr;
            for (uint32_t k = 0; k < barCount(row) && !name; k++) {
                const char *text = vsGet(reinterpret_cast<Label *>(barGet(row, k))->text);
                if (text && text[0] != '-' && std::strcmp(text, "?") != 0) name = text;
            }
            const Card *card = nullptr;
            const CardTable *t = cardTableGet();
            for (uint32_t k = 0; k < t->cardCount; k++)
                if (name && std::strcmp(t->cards[k]->name, name) == 0) card = t->cards[k];
            ASSERT_NE(card, nullptr) << (name ? name : "(none)");
            EXPECT_EQ(info != nullptr, card->extraInfo != nullptr) << card->name;
        }
    }
}

TEST_F(PlacementScreen, TheDamCardMarksEveryDamSiteAndBuildsOnOne) {
    CGVScene *s = cgvScene;
    cardAppend(s, &damCard, false);
    playFromHand(&damCard);
    ASSERT_NE(structureBuildCurrentTool(), nullptr);
    // Four sea-level corners in a column make two overlapping sites: three tile rows of six
    // tiles, the shared row once.
    EXPECT_EQ(damPreviewTileCount(), 18u);
    // The middle of the tiles whose cursor rounds to the site (on the slope the aim is rough).
    const float siteX = float(DAM_X) - 3.0f, siteY = float(DAM_Y) + 1.0f;
    scnkit::aimAt(siteX, siteY);
    picture("placement-dam.png");
    // A click on a marked site builds the dam there and ends the preview with the tool.
    uint32_t hand = s->cards.hand.count;
    scnkit::clickAt(siteX, siteY);
    CGVStructure *dam = s->map.owners[DAM_Y][DAM_X - 3];
    ASSERT_NE(dam, nullptr) << s->screen->errorMessages.text;
    EXPECT_EQ(dam->x, DAM_X - 6);
    EXPECT_EQ(dam->y, DAM_Y - 2);
    EXPECT_EQ(s->cards.hand.count, hand - 1);
    EXPECT_EQ(structureBuildCurrentTool(), nullptr);
    // Its test placement marks the sites too (none left free now but the row beside the dam).
    cardAppend(s, &powerMetaAny, false);
    playFromHand(&powerMetaAny);
    Component *damInfo = infoButtonOf(&damCard);
    ASSERT_NE(damInfo, nullptr);
    scnkit::click(damInfo);
    Window *w = restrictionWindow();
    ASSERT_NE(w, nullptr);
    scnkit::clickIn(&w->c, "TestPlacement");
    ASSERT_NE(structureBuildTestTool(), nullptr);
    EXPECT_EQ(damPreviewTileCount(), 18u) << "the site under the dam is still the shape of a site";
}

TEST_F(PlacementScreen, APriceTagShowsWhatTheTrainCoreLacksInRed) {
    CGVScene *s = cgvScene;
    CGVIndustry *core = s->coreIndustry;
    for (uint32_t i = 0; i < 16; i++) core->stock[i] = 0;
    scnkit::clickIn(&s->screen->toolbar.c, "Storage");
    ASSERT_NE(storageWindow(), nullptr);
    // A storage building costs 100 Lumber, which the core has not.
    Point site = findSite(4, 4, 1, 1, 0);
    ASSERT_GE(site.x, 0);
    Point at = scnkit::aimAt(float(site.x) + 0.5f, float(site.y) + 0.5f);
    scnkit::mouseTo(at);
    ASSERT_TRUE(storagePreviewValid(storageCurrentTool())) << storagePreviewCode(storageCurrentTool());
    const Rectangle tag{at.x - 120, at.y, 120, 16};
    scenekit::Screen lacking = picture("placement-pricetag.png");
    EXPECT_GT(redPixels(lacking, tag), 10u) << "the amount the core lacks is red";
    core->stock[GOOD_LUMBER] = core->capacity[GOOD_LUMBER];
    scnkit::frame();
    scenekit::Screen paid = scenekit::grabGameScreen(PLACEMENT_WIDTH, PLACEMENT_HEIGHT);
    EXPECT_EQ(redPixels(paid, tag), 0u) << "an amount the core holds is black";
    EXPECT_GT(scenekit::differingPixels(lacking, paid), 10u);
}
