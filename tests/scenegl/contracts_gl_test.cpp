// The contract cards and the contracts and victory conditions windows in a real (software)
// GL context: every type's card keeps its size with its labels whole inside its frame, the
// painter's fill, frame and title, and both windows showing their cards whole (pictures left
// beside the test program: contracts-window.png, victory-window.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/contracts/Commitments.h"
#include "src/contracts/ContractCardView.h"
#include "src/contracts/ResourceContracts.h"
#include "src/contracts/Victory.h"
#include "src/structures/TrainCore.h"
#include "src/tool/ContractTools.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScreenKit.h"
#include "src/SceneScreen.h"

namespace {

const int CONTRACTS_WIDTH = 1024, CONTRACTS_HEIGHT = 680;
const char VORN_SRC[] = "tests/contractsgl";

class ContractScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;
    uint32_t musicEntries = 0;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(CONTRACTS_WIDTH, CONTRACTS_HEIGHT, false);
        CGVGameConf conf = cgvGameConfNormal();
        conf.seed = 1;
        conf.width = conf.height = 64;
        conf.victoryConditions = 1;
        conf.victoryPickCycle = 15;
        scenekit::startGame(conf);
        CGVScene *s = cgvScene;
        for (int32_t y = 4; y + 6 < int32_t(s->map.height) && !s->coreStructure; y += 2)
            for (int32_t x = 4; x + 6 < int32_t(s->map.width) && !s->coreStructure; x += 2) {
                bool free = true;
                for (int32_t dy = -1; dy < 5; dy++)
                    for (int32_t dx = -1; dx < 5; dx++)
                        if (s->map.owners[y + dy][x + dx]) free = false;
                if (free) cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, cgvScene, x, y, 0, s->coreIndustry);
            }
        guiResize(&cgvScene->screen->guiRoot.c, CONTRACTS_WIDTH, CONTRACTS_HEIGHT);
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
        // No music while the tests step the game (the test display has no synthesizer).
        musicEntries = cgvScene->screen->playlist.entries.count;
        cgvScene->screen->playlist.entries.count = 0;
    }

    void TearDown() override {
        if (gl.open) cgvScene->screen->playlist.entries.count = musicEntries;
        gl.close();
    }
};

}  // namespace

// Every label of a card with its rectangle in the card's coordinates.
struct Placed {
    Label *label;
    int32_t x, y, w, h;
};

void collect(ContractComponent *card, Component *c, int32_t x, int32_t y, std::vector<Placed> &out) {
    bool label = c->preferredSize.getter == labelPreferredSize || (card->status && c == &card->status->c) ||
                 c == &card->description.c;
    if (label) {
        out.push_back(Placed{reinterpret_cast<Label *>(c), x + c->x, y + c->y, c->w, c->h});
    } else if (c->preferredSize.getter == barPreferredSize || c == &card->bar.c) {
        auto *bar = reinterpret_cast<Bar *>(c);
        for (uint32_t i = 0; i < barCount(bar); i++) collect(card, barGet(bar, i), x + c->x, y + c->y, out);
    }
}

// A card painted on its own as the root of the interface, read back (rows from the bottom).
scenekit::Screen paintCard(ContractComponent *card) {
    Component *c = &card->bar.c;
    guiResize(c, CONTRACT_CARD_WIDTH, CONTRACT_CARD_HEIGHT);
    guiGL.viewport(0, 0, CONTRACT_CARD_WIDTH, CONTRACT_CARD_HEIGHT);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The mouse away from the card: no hover and no tooltip of the game screen over it.
    guiUpdate(c, -1000, -1000);
    guiPaint(c);
    glFinish();
    scenekit::Screen screen{CONTRACT_CARD_WIDTH, CONTRACT_CARD_HEIGHT,
                            std::vector<uint8_t>(size_t(CONTRACT_CARD_WIDTH) * CONTRACT_CARD_HEIGHT * 4)};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, CONTRACT_CARD_WIDTH, CONTRACT_CARD_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, screen.rgba.data());
    return screen;
}

uint32_t pixel(const scenekit::Screen &s, int32_t x, int32_t y) { return s.at(size_t(s.height - 1 - y) * s.width + x); }
int32_t brightness(uint32_t rgb) { return int32_t((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)); }

// Every type's card, as an offer and as an active contract, keeps its size and shows every
// label whole inside the card's insets, no two overlapping; the painter fills the card,
// darkens its rim with the frame and puts the title over its band.
TEST_F(ContractScreen, EveryCardShowsItsLabelsWholeInsideItsFrame) {
    CGVScene *s = cgvScene;
    const ContractTypeTable *table = contractTypeTableGet();
    uint32_t checked = 0;
    for (uint32_t t = 0; t < table->typeCount; t++) {
        const Contract *type = table->types[t];
        ContractInstance *c = nullptr;
        TRY
            c = contractNew(s, type, 1, 0);
        CATCH(EX_ANY)
            c = nullptr;
        END_TRY
        if (!c) continue;
        bindDisposal(&s->contracts.d, &c->d);
        for (uint8_t active = 0; active < 2; active++) {
            SCOPED_TRACE(std::string(type->name) + (active ? " (active)" : " (offer)"));
            ContractComponent *card = contractComponentNewL(__func__, VORN_SRC, __LINE__, c, active);
            bindDisposal(&s->disposable, &card->bar.c.d);
            Dimension p = vsGet(card->bar.c.preferredSize);
            EXPECT_EQ(p.w, CONTRACT_CARD_WIDTH);
            EXPECT_EQ(p.h, CONTRACT_CARD_HEIGHT);
            scenekit::Screen screen = paintCard(card);
            std::vector<Placed> labels;
            collect(card, &card->bar.c, -card->bar.c.x, -card->bar.c.y, labels);
            ASSERT_GE(labels.size(), 3u);
            for (size_t i = 0; i < labels.size(); i++) {
                const Placed &a = labels[i];
                const char *text = vsGet(a.label->text);
                SCOPED_TRACE(text ? text : "(icon)");
                EXPECT_GE(a.x, CONTRACT_CARD_INSET);
                EXPECT_GE(a.y, CONTRACT_CARD_INSET);
                EXPECT_LE(a.x + a.w, CONTRACT_CARD_WIDTH - CONTRACT_CARD_INSET);
                EXPECT_LE(a.y + a.h, CONTRACT_CARD_HEIGHT - CONTRACT_CARD_INSET);
                // Whole: the label's content (icons, text at its font and wrap) fits its box.
                Dimension want = a.label == &card->description
                                     ? Dimension{bmfWidth(a.label->font, text, a.label->wrapWidth),
                                                 bmfHeight(a.label->font, text, 0, a.label->wrapWidth)}
                                     : vsGet(a.label->c.preferredSize);
                if (text && *text) {
                    EXPECT_LE(want.w, a.w);
                    EXPECT_LE(want.h, a.h);
                }
                for (size_t j = i + 1; j < labels.size(); j++) {
                    const Placed &b = labels[j];
                    bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
                    EXPECT_TRUE(apart) << "overlaps " << (vsGet(b.label->text) ? vsGet(b.label->text) : "(icon)");
                }
            }
            // The painter: no clear colour left inside the card, the frame's rim darker than
            // the fill beside it, and text drawn over the title's band.
            size_t clear = 0;
            for (size_t i = 0; i < screen.pixels(); i++) clear += screen.at(i) == 0x0000FF;
            EXPECT_EQ(clear, 0u);
            int32_t mid = CONTRACT_CARD_HEIGHT / 2;
            int32_t left = 1000, right = 1000;
            for (int32_t x = 0; x < CONTRACT_CARD_INSET; x++) {
                left = std::min(left, brightness(pixel(screen, x, mid)));
                right = std::min(right, brightness(pixel(screen, CONTRACT_CARD_WIDTH - 1 - x, mid)));
            }
            EXPECT_LT(left + 60, brightness(pixel(screen, CONTRACT_CARD_INSET, mid)));
            EXPECT_LT(right + 60, brightness(pixel(screen, CONTRACT_CARD_WIDTH - 1 - CONTRACT_CARD_INSET, mid)));
            int32_t dark = 0;
            const Component &title = card->title.c;
            for (int32_t y = title.y; y < title.y + title.h; y++)
                for (int32_t x = title.x; x < title.x + title.w; x++) dark += brightness(pixel(screen, x, y)) < 200;
            EXPECT_GT(dark, 10);
            dispose(&card->bar.c.d);
        }
        dispose(&c->d);
        checked++;
    }
    EXPECT_GT(checked, 40u);
    guiResize(&s->screen->guiRoot.c, CONTRACTS_WIDTH, CONTRACTS_HEIGHT);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Whether the card shows whole: its size, and inside the window (and the component that clips
// it) in root coordinates.
void expectWhole(ContractComponent *card, Component *window, Component *clip) {
    Component *c = &card->bar.c;
    EXPECT_EQ(c->w, CONTRACT_CARD_WIDTH);
    EXPECT_EQ(c->h, CONTRACT_CARD_HEIGHT);
    Point p = componentToRoot(c, 0, 0);
    for (Component *outer : {window, clip}) {
        Point o = componentToRoot(outer, 0, 0);
        EXPECT_GE(p.x, o.x);
        EXPECT_GE(p.y, o.y);
        EXPECT_LE(p.x + c->w, o.x + outer->w);
        EXPECT_LE(p.y + c->h, o.y + outer->h);
    }
}

void paintFrames(int n) {
    for (int i = 0; i < n; i++) {
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
        scenekit::paintGameScreen(CONTRACTS_WIDTH, CONTRACTS_HEIGHT);
    }
}

// The contracts window shows its offers whole in their row and the active cards whole in the
// pane, three a row over the empty slots; the victory window its first three rows of options.
// The pictures are left beside the test program (contracts-window.png, victory-window.png).
TEST_F(ContractScreen, TheWindowsShowTheirCardsWhole) {
    CGVScene *s = cgvScene;
    s->clock.nextCycleLength = 600;
    while (s->clock.cycle < 1) sceneStep(s);
    contractActivate(contractNew(s, &exportOre, 1, 0), 0);
    contractActivate(contractNew(s, &timeLimitContract, 20, 0), 0);
    contractActivate(contractNew(s, &petroleumLimitContract, 1, 0), 0);
    contractActivate(contractNew(s, &houseBuildingContract, 2, 0), 0);
    Window *w = cgvContractsShow();
    paintFrames(3);
    scenekit::writeScreenPNG(scenekit::grabGameScreen(CONTRACTS_WIDTH, CONTRACTS_HEIGHT), "contracts-window.png");
    Component *root = &w->c;
    EXPECT_LE(w->c.x + w->c.w, CONTRACTS_WIDTH);
    EXPECT_LE(w->c.y + w->c.h, CONTRACTS_HEIGHT);
    auto *offers = reinterpret_cast<Bar *>(root->find(root, componentHasName, "OfferRow"));
    ASSERT_NE(offers, nullptr);
    ASSERT_EQ(barCount(offers), 3u);
    for (uint32_t i = 0; i < barCount(offers); i++)
        expectWhole(reinterpret_cast<ContractComponent *>(barGet(offers, i)), root, &offers->c);
    auto *pane = reinterpret_cast<ScrollPane *>(root->find(root, componentHasName, "ActiveScrollPane"));
    auto *grid = reinterpret_cast<LinearGrid *>(root->find(root, componentHasName, "ActiveGrid"));
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->children.count, 4u);
    EXPECT_GE(pane->view.c.w, 3 * CONTRACT_CARD_WIDTH);
    EXPECT_GE(pane->view.c.h, 2 * CONTRACT_CARD_HEIGHT);
    for (uint32_t i = 0; i < grid->children.count; i++) {
        auto *card = static_cast<ContractComponent *>(grid->children.data[i].p);
        expectWhole(card, root, &pane->view.c);
        EXPECT_EQ(card->bar.c.x, int32_t(i % 3) * CONTRACT_CARD_WIDTH);
        EXPECT_EQ(card->bar.c.y, int32_t(i / 3) * CONTRACT_CARD_HEIGHT);
    }

    Window *v = cgvVictoryConditionsShow();
    paintFrames(3);
    scenekit::writeScreenPNG(scenekit::grabGameScreen(CONTRACTS_WIDTH, CONTRACTS_HEIGHT), "victory-window.png");
    Component *vr = &v->c;
    auto *options = reinterpret_cast<LinearGrid *>(vr->find(vr, componentHasName, "OptionGrid"));
    auto *vpane = reinterpret_cast<ScrollPane *>(vr->find(vr, componentHasName, "OptionScrollPane"));
    ASSERT_NE(options, nullptr);
    ASSERT_NE(vpane, nullptr);
    ASSERT_GE(options->children.count, 9u);
    for (uint32_t i = 0; i < 9; i++) expectWhole(static_cast<ContractComponent *>(options->children.data[i].p), vr, &vpane->view.c);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
