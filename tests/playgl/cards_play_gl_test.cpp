// Cards and contract offers answer a person's click anywhere on them: on the card's title,
// its picture or its text as on its frame, at 1280 x 800 and 1920 x 1080. The game is
// started from the main menu and played with the pointer alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/cards/Card.h"
#include "src/contracts/Contract.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"

namespace {

class CardClicks : public playkit::SizedProgramTest {
protected:
    static std::vector<std::string> windows() {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < cgvScene->screen->desktop.windows.count; i++)
            names.push_back(hands::nameOf(static_cast<Component *>(cgvScene->screen->desktop.windows.data[i].p)));
        return names;
    }
    // The first label inside c that shows text: a part of the card that is not the card.
    static Component *textPart(Component *c) {
        Component *found = nullptr;
        for (Component *k : hands::all())
            if (k != c && componentIsAncestor(c, k) && !hands::textOf(k).empty()) {
                found = k;
                break;
            }
        return found;
    }
};

TEST_P(CardClicks, ABonusCardAndAContractOfferAnswerAClickOnTheirText) {
    hands::clickText("Start Game");
    ASSERT_TRUE(hands::inGame());
    hands::wait(10);

    // The Resource Aid bonus card of a new game: a click on its title plays it.
    Component *card = hands::named("Resource Aid");
    ASSERT_NE(card, nullptr);
    Component *title = textPart(card);
    ASSERT_NE(title, nullptr);
    std::vector<std::string> before = windows();
    hands::click(title, 0, "the Resource Aid card's title");
    hands::wait(2);
    EXPECT_NE(windows(), before) << "a click on the bonus card's title opened nothing";

    // A contract offer: a click on its description chooses it for the next cycle, a second
    // click on its title takes the choice back.
    Component *row = hands::named("OfferRow");
    ASSERT_NE(row, nullptr);
    Component *description = hands::namedIn(row, "ContractDescription");
    ASSERT_NE(description, nullptr);
    uint32_t before_ = cgvScene->contracts.selection;
    hands::click(description, 0, "a contract offer's description");
    EXPECT_NE(cgvScene->contracts.selection, before_) << "a click on an offer's text chose nothing";
    hands::click(hands::namedIn(row, "ContractTitle"), 0, "the offer's title");
    EXPECT_EQ(cgvScene->contracts.selection, before_) << "a second click did not take the choice back";
}

INSTANTIATE_TEST_SUITE_P(Screens, CardClicks,
                         ::testing::Values(playkit::ScreenSize{1280, 800}, playkit::ScreenSize{1920, 1080}),
                         playkit::sizeName);

}  // namespace
