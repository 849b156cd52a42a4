// The cards on the game screen in a real (software) GL context: every card's component
// paints its picture with no GL error, the hand, the bonus cards and the shop open from the
// toolbar; a sheet of every card and a picture of the screen are left beside the test program.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "src/cards/CardView.h"
#include "src/cards/EventCards.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/ListContainer.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Window.h"
#include "src/res/NameGen.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"
#include "testkit/GLWindowKit.h"
#include "testkit/SceneTestKit.h"
#include "src/SceneScreen.h"
#include "testkit/PictureFile.h"

namespace fs = std::filesystem;

namespace {

const int CARDS_WIDTH = 1200, CARDS_HEIGHT = 800;

void writeCardsPNG(const std::vector<uint8_t> &rgba, const char *name) {
    std::vector<uint8_t> top(rgba.size());
    for (int y = 0; y < CARDS_HEIGHT; y++)
        std::memcpy(&top[size_t(y) * CARDS_WIDTH * 4], &rgba[size_t(CARDS_HEIGHT - 1 - y) * CARDS_WIDTH * 4], size_t(CARDS_WIDTH) * 4);
    for (size_t i = 3; i < top.size(); i += 4) top[i] = 0xFF;
    std::string path = (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
    picturefile::writePNG(path.c_str(), top.data(), CARDS_WIDTH, CARDS_HEIGHT);
}

// The pixel at (x, y) from the top of the picture.
const uint8_t *cardPixel(const std::vector<uint8_t> &rgba, int x, int y) {
    return &rgba[(size_t(CARDS_HEIGHT - 1 - y) * CARDS_WIDTH + size_t(x)) * 4];
}

class CardScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(CARDS_WIDTH, CARDS_HEIGHT, true);
        cgvUseApplicationDir();
        nameGenLoad();
        bindDisposal(&mainDisp, &nameGenOwner);
        cgvUseUserDir();
        allCardsInit(&mainDisp);
        CGVGameConf conf = cgvGameConfNormal();
        conf.seed = 3;
        conf.width = conf.height = 65;
        std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height, 11);
        sceneInitExt0(&conf, bitmap.data());
        sceneStart();
        guiResize(&cgvScene->screen->guiRoot.c, CARDS_WIDTH, CARDS_HEIGHT);
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    }

    void TearDown() override { gl.close(); }

    static Component *find(const char *name) {
        Component *root = &cgvScene->screen->guiRoot.c;
        return root->find(root, componentHasName, name);
    }
    static void click(const char *name) {
        auto *t = reinterpret_cast<ToggleButton *>(find(name));
        ASSERT_NE(t, nullptr) << name;
        t->action(&t->button);
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    }
};

}  // namespace

TEST_F(CardScreen, EveryCardPaintsItsPictureOnASheet) {
    // Every card of the table among the bonus cards (a hand card is greyed while there is no
    // Train Core), its component on a contact sheet of its own: pages of six by three whole
    // cards ("cards-sheet-1.png" and on), in table order.
    const CardTable *t = cardTableGet();
    const uint32_t PER_PAGE = 18;
    for (uint32_t page = 0; page * PER_PAGE < t->cardCount; page++) {
        Window *w = windowNewL(__func__, "tests", __LINE__);
        w->title.text = vsValue<const char *>("Cards");
        ListContainer *sheet = listContainerNewL(__func__, "tests", __LINE__);
        sheet->c.preferredSize = vsValue(Dimension{6 * 196, 3 * 228});
        barAdd(&w->column, &sheet->c, 1.0);
        std::vector<CardComponent *> shown;
        for (uint32_t i = page * PER_PAGE; i < t->cardCount && i < (page + 1) * PER_PAGE; i++) {
            CardComponent *cc = cardComponentNewL(__func__, "tests", __LINE__, cardAppend(cgvScene, t->cards[i], true));
            uint32_t k = i - page * PER_PAGE;
            cc->bar.c.x = int32_t(k % 6) * 196;
            cc->bar.c.y = int32_t(k / 6) * 228;
            cc->bar.c.w = 192;
            cc->bar.c.h = 224;
            listContainerAdd(sheet, &cc->bar.c);
            shown.push_back(cc);
        }
        desktopAdd(&cgvScene->screen->desktop, w);
        desktopCenter(&cgvScene->screen->desktop, w);
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
        while (glGetError() != GL_NO_ERROR) {
        }
        std::vector<uint8_t> rgba = scenekit::paintGameScreen(CARDS_WIDTH, CARDS_HEIGHT);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::string name = "cards-sheet-" + std::to_string(page + 1) + ".png";
        writeCardsPNG(rgba, name.c_str());
        // Each card's top-left corner shows its type's frame, not the screen behind, and its
        // picture area is not one flat colour.
        for (CardComponent *cc : shown) {
            Point at = componentToRoot(&cc->bar.c, 40, 40);
            const uint8_t *p = cardPixel(rgba, at.x, at.y);
            EXPECT_FALSE(p[0] == 64 && p[1] == 64 && p[2] == 64) << cc->instance->card->name;
            std::set<uint32_t> colours;
            for (int y = 60; y < 140; y += 4)
                for (int x = 40; x < 150; x += 4) {
                    Point q = componentToRoot(&cc->bar.c, x, y);
                    const uint8_t *c = cardPixel(rgba, q.x, q.y);
                    colours.insert(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
                }
            EXPECT_GT(colours.size(), 8u) << cc->instance->card->name << " shows a picture";
        }
        dispose(&w->c.d);
        if (cgvScene->cards.bonus.count) dispose(&static_cast<CardInstance *>(cgvScene->cards.bonus.data[0].p)->d);
    }
}

TEST_F(CardScreen, TheHandBonusAndShopOpenFromTheToolbar) {
    CGVScene *s = cgvScene;
    ASSERT_NE(cardsBonusWindow(), nullptr) << "the starting Resource Aid opens the bonus window";
    click("CardsToggleButton");
    ASSERT_NE(cardsHandWindow(), nullptr);
    click("CardShopToggleButton");
    ASSERT_NE(cardShopWindow(), nullptr);
    // A bought card joins the open hand window.
    s->state.reputation = 100;
    s->state.cardSlots = 5;
    NetBuyCard buy{static_cast<CardInstance *>(s->cardShop.deals.data[0].p)->id};
    netBuyCard(cgvScene, &buy);
    for (int i = 0; i < 30; i++) guiUpdate(&cgvScene->screen->guiRoot.c, 300, 700);
    while (glGetError() != GL_NO_ERROR) {
    }
    std::vector<uint8_t> rgba = scenekit::paintGameScreen(CARDS_WIDTH, CARDS_HEIGHT);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    writeCardsPNG(rgba, "cards-screen.png");
    Window *hand = cardsHandWindow();
    Point at = componentToRoot(&hand->c, hand->c.w / 2, hand->c.h / 2);
    const uint8_t *p = cardPixel(rgba, at.x, at.y);
    EXPECT_FALSE(p[0] == 64 && p[1] == 64 && p[2] == 64) << "the hand window is drawn";
    // Closing from the toolbar.
    click("CardsToggleButton");
    click("CardShopToggleButton");
    click("BonusCardToggleButton");
    EXPECT_EQ(cardsHandWindow(), nullptr);
    EXPECT_EQ(cardShopWindow(), nullptr);
    EXPECT_EQ(cardsBonusWindow(), nullptr);
}

TEST_F(CardScreen, ACardPlayedFromTheHandOpensItsWindowAtTheCard) {
    CGVScene *s = cgvScene;
    s->state.cardSlots = 5;
    cardAppend(s, &reputationMultiplier, false);
    CardInstance *aid = static_cast<CardInstance *>(s->cards.bonus.data[0].p);
    click("CardsToggleButton");
    ASSERT_NE(cardsHandWindow(), nullptr);
    for (int i = 0; i < 30; i++) guiUpdate(&cgvScene->screen->guiRoot.c, 300, 700);
    // Resource Aid from the bonus window, then Campaign Promises from the hand: one window
    // at a time, the second replacing the first.
    Component *bonusCard = find("Resource Aid");
    ASSERT_NE(bonusCard, nullptr);
    aid->card->activate(aid, bonusCard);
    EXPECT_NE(find("ConfirmButton"), nullptr);
    Component *handCard = find("Campaign Promises");
    ASSERT_NE(handCard, nullptr);
    CardInstance *promises = static_cast<CardInstance *>(s->cards.hand.data[s->cards.hand.count - 1].p);
    promises->card->activate(promises, handCard);
    EXPECT_EQ(find("ConfirmButton"), nullptr) << "the Resource Aid window closed";
    EXPECT_TRUE(cardIsActive(promises));
    for (int i = 0; i < 30; i++) guiUpdate(&cgvScene->screen->guiRoot.c, 300, 700);
    while (glGetError() != GL_NO_ERROR) {
    }
    std::vector<uint8_t> rgba = scenekit::paintGameScreen(CARDS_WIDTH, CARDS_HEIGHT);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    writeCardsPNG(rgba, "cards-play.png");
    // And the Resource Aid window on its own, for the look.
    aid->card->activate(aid, bonusCard);
    for (int i = 0; i < 30; i++) guiUpdate(&cgvScene->screen->guiRoot.c, 300, 700);
    rgba = scenekit::paintGameScreen(CARDS_WIDTH, CARDS_HEIGHT);
    writeCardsPNG(rgba, "cards-aid.png");
    // And an Any Industry's list of every industry card.
    CardInstance *any = static_cast<CardInstance *>(s->cards.hand.data[0].p);
    any->card->activate(any, find("Any Industry"));
    for (int i = 0; i < 30; i++) guiUpdate(&cgvScene->screen->guiRoot.c, 300, 700);
    rgba = scenekit::paintGameScreen(CARDS_WIDTH, CARDS_HEIGHT);
    writeCardsPNG(rgba, "cards-meta.png");
}
