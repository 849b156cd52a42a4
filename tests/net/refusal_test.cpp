// The one channel of refusals: a refused action writes its line on every peer and shows its
// popup to the player who issued it alone; rejected input writes its line, and a peer that
// floods a session fills no more than its share of the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/Refusal.h"
#include "tests/net/SessionKit.h"

using namespace nettest;

namespace {

std::vector<std::string> shownPopups;
void recordRefusalPopup(const char *text) { shownPopups.push_back(text); }

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// An action of the tests that is always refused.
struct NetRefused {
    uint32_t id;
};
void netRefused(void *, NetRefused *r) { cgvRefuseAction("Not now.", "Refused %u\n", r->id); }
void netRefusedThunk(void *world, void *payload) { kivCallAction(&netRefused, world, payload); }
void *refusedNavigator(void *object, KivReadNext next, void *cursor) {
    switch (next(cursor)) {
        case -1: return object;
        case 1: return &static_cast<NetRefused *>(object)->id;
        default: return nullptr;
    }
}
const KivNode U32_NODE = {KIV_NODE_NAMED, 0, {.str = "uint32_t"}, {}, {}, {}, nullptr};
const KivNode REFUSED_MEMBERS[] = {{KIV_NODE_MEMBER, 0, {.str = "id"}, {.i = 1}, {.u = 0}, {.str = "uint32_t id"}, &U32_NODE}};
const KivNode REFUSED_BODY = {KIV_NODE_BODY, 0, {.u = 1}, {.nodes = REFUSED_MEMBERS}, {}, {}, nullptr};
const KivWord REFUSED_FN[] = {{.fn = reinterpret_cast<void (*)()>(&netRefusedThunk)}};
const KivAttribute REFUSED_ATTR[] = {{"netAction", 0, 1, REFUSED_FN}};
const KivDeclaration REFUSED = {KIV_DECL_STRUCT, 1, REFUSED_ATTR, "struct NetRefused",
                                {.record = {&REFUSED_BODY, refusedNavigator, sizeof(NetRefused)}}};

// A session that reports itself as a host whose local player holds slot 4.
uint64_t lastScheduled;
void hostState(void *, CGVNetActionState *out) {
    *out = CGVNetActionState{};
    out->mode = 1;
    out->latency = 10;
    out->localSlot = 4;
    out->lastScheduled = &lastScheduled;
}

class Refusals : public Tables {
  protected:
    void SetUp() override {
        Tables::SetUp();
        shownPopups.clear();
        cgvRefusalHooks.popup = recordRefusalPopup;
    }
    void TearDown() override {
        cgvRefusalHooks = CGVRefusalHooks{};
        cgvNetActionLink = CGVNetActionLink{};
        Tables::TearDown();
    }
};

}  // namespace

TEST_F(Refusals, EveryPeerWritesTheLineAndOnlyTheIssuerSeesThePopup) {
    cgvNetActionLink = CGVNetActionLink{&lastScheduled, hostState, nullptr};
    struct Case {
        const char *issuer;
        uint32_t slot;
        size_t shownPopups;
    };
    for (const Case &c : {Case{"the local player", 4, 1}, Case{"another player", 2, 0}}) {
        shownPopups.clear();
        CGVNetMessage *m = cgvNetMessageNew(&REFUSED, 0, c.slot, 0, 0);
        reinterpret_cast<NetRefused *>(m->payload)->id = 7;
        testing::internal::CaptureStderr();
        cgvNetActionRun(nullptr, m);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Refused 7\n") << c.issuer;
        ofree("test", "test", 0, m);
        EXPECT_EQ(shownPopups.size(), c.shownPopups) << c.issuer;
    }
    // Offline the one player issued everything.
    cgvNetActionLink = CGVNetActionLink{};
    NetRefused r{8};
    testing::internal::CaptureStderr();
    cgvNetActionImpl(nullptr, &REFUSED, &r);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Refused 8\n");
    EXPECT_EQ(shownPopups, std::vector<std::string>{"Not now."});
}

TEST_F(Refusals, OutsideAnActionTheScreensRefusalAlwaysShows) {
    // What the last action left behind does not matter: no action runs.
    cgvNetActionLocal = 0;
    testing::internal::CaptureStderr();
    cgvRefuseAction("That cannot be built here.", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shownPopups, std::vector<std::string>{"That cannot be built here."});
    // Headless (no popup) the line still goes out.
    cgvRefusalHooks = CGVRefusalHooks{};
    testing::internal::CaptureStderr();
    cgvRefuseAction("Unseen.", "Refused %s\n", "quietly");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Refused quietly\n");
}

TEST(RejectInput, ALimitWritesItsLinesPerWindowAndSumsUpTheRest) {
    CGVRejectLimit limit{};
    limit.now = 5000;
    uint32_t written = 0;
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 3 * CGV_REJECT_LINES; i++) written += cgvRejectInput(&limit, "bad %u\n", i) ? 1 : 0;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, uint32_t(CGV_REJECT_LINES));
    EXPECT_EQ(count(err, "bad "), size_t(CGV_REJECT_LINES));
    EXPECT_EQ(err.rfind("bad 0\n", 0), 0u) << "the first lines of a window go out";

    limit.now += CGV_REJECT_WINDOW - 1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cgvRejectInput(&limit, "still bad\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    limit.now++;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cgvRejectInput(&limit, "bad again\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Left out " + std::to_string(2 * CGV_REJECT_LINES + 1) + " lines about rejected input\nbad again\n");

    // A file's rejections are not limited.
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 3 * CGV_REJECT_LINES; i++) EXPECT_TRUE(cgvRejectInput(nullptr, "file %u\n", i));
    EXPECT_EQ(count(testing::internal::GetCapturedStderr(), "file "), size_t(3 * CGV_REJECT_LINES));
}

TEST_F(Refusals, APeerFloodingAHostFillsNoMoreThanItsShareOfTheLog) {
    Group g;
    Peer &h = g.host(10);
    Peer &a = g.join(h);
    ASSERT_TRUE(g.until([&] { return a.inGame(); }));
    g.frames(5);
    const std::vector<uint8_t> unknown = {7, 'U', 'n', 'k', 'n', 'o', 'w', 'n', 1, 2, 3};
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 4 * CGV_REJECT_LINES; i++)
        cgvNetMediumInject(g.medium, &a.address(), &h.address(), unknown.data(), unknown.size());
    g.frames(3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "Failed to read net message"), size_t(CGV_REJECT_LINES));
    // The session goes on with both players.
    g.frames(30);
    EXPECT_FALSE(h.ended) << h.endMessage;
    EXPECT_FALSE(a.ended) << a.endMessage;
    EXPECT_EQ(h.net.activeCount, 2u);
}
