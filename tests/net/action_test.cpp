#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/CGVId.h"
#include "src/CGVNetCommon.h"
#include "src/CGVNetMessage.h"
#include "src/Refusal.h"
#include "tests/net/NetTestKit.h"

using namespace nettest;

namespace {

// A game action of the tests: mode 0 succeeds, 1 names a vanished train, 2 is refused as
// an illegal request, 3 finds the game state broken.
struct NetProbe {
    uint32_t id;
    uint32_t mode;
};

struct Seen {
    int runs = 0;
    uint8_t local = 0xFF;
    NetProbe payload{};
    const void *address = nullptr;
};
Seen seen;

void netProbe(void *, NetProbe *probe) {
    seen.runs++;
    seen.local = cgvNetActionLocal;
    seen.payload = *probe;
    seen.address = probe;
    switch (probe->mode) {
        case 1: THROWV(EX_NOT_FOUND, int32_t(probe->id), "The train no longer exists.");
        case 2: THROW(EX_ILLEGAL, "Refused");
        case 3: THROW(EX_GAME_STATE, "Broken");
        case 4: THROW(EX_SESSION_ENDED, "This client was dropped: Kicked");
        case 5: THROW(EX_PROGRAMMING, "Not reached");
        default: break;
    }
}

void *probeNavigator(void *object, KivReadNext next, void *cursor) {
    auto &o = *static_cast<NetProbe *>(object);
    switch (next(cursor)) {
        case -1: return object;
        case 1: return &o.id;
        case 2: return &o.mode;
        default: return nullptr;
    }
}
const KivNode U32 = {KIV_NODE_NAMED, 0, {.str = "uint32_t"}, {}, {}, {}, nullptr};
const KivNode PROBE_MEMBERS[] = {
    {KIV_NODE_MEMBER, 0, {.str = "id"}, {.i = 1}, {.u = 0}, {.str = "uint32_t id"}, &U32},
    {KIV_NODE_MEMBER, 0, {.str = "mode"}, {.i = 2}, {.u = 0}, {.str = "uint32_t mode"}, &U32},
};
const KivNode PROBE_BODY = {KIV_NODE_BODY, 0, {.u = 2}, {.nodes = PROBE_MEMBERS}, {}, {}, nullptr};
// Stored as the generator stores an action: a thunk of the action layer's one type.
void netProbeThunk(void *world, void *payload) { kivCallAction(&netProbe, world, payload); }
const KivWord PROBE_FN[] = {{.fn = reinterpret_cast<void (*)()>(&netProbeThunk)}};
const KivAttribute PROBE_ATTR[] = {{"netAction", 0, 1, PROBE_FN}};
const KivDeclaration PROBE = {KIV_DECL_STRUCT, 1, PROBE_ATTR, "struct NetProbe",
                              {.record = {&PROBE_BODY, probeNavigator, sizeof(NetProbe)}}};

// A stand-in session: the state it reports and the queue it keeps for the local slot.
struct FakeSession {
    CGVNetActionState state{};
    uint64_t lastScheduled = 0;
    AList queue{};
    bool refuse = false;
};

void fakeState(void *net, CGVNetActionState *out) {
    auto *s = static_cast<FakeSession *>(net);
    *out = s->state;
    out->lastScheduled = &s->lastScheduled;
    out->queued = s->queue.count;
}

void fakeQueue(void *net, CGVNetMessage *message) {
    auto *s = static_cast<FakeSession *>(net);
    if (s->refuse) THROW(EX_GAME_STATE, "Queue refused");
    cgvNetMessageListAdd(&s->queue, message);
}

std::vector<std::string> popups;
void recordPopup(const char *message) { popups.push_back(message); }

class Actions : public ::testing::Test {
  protected:
    void SetUp() override {
        seen = Seen{};
        popups.clear();
        cgvNetActionLink = CGVNetActionLink{};
        cgvRefusalHooks.popup = recordPopup;
    }
    void TearDown() override {
        cgvNetActionLink = CGVNetActionLink{};
        cgvRefusalHooks.popup = nullptr;
    }
    // Runs fn and returns what it printed on the error stream.
    template <class F> static std::string stderrOf(F fn) {
        testing::internal::CaptureStderr();
        fn();
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(Actions, OfflineActionRunsAtOnceAsLocal) {
    Tally tally;
    size_t before = tally.count();
    cgvNetActionLocal = 0;
    NetProbe probe{42, 0};
    cgvNetActionImpl(nullptr, &PROBE, &probe);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.local, 1);
    EXPECT_EQ(seen.payload.id, 42u);
    EXPECT_NE(seen.address, &probe) << "the record is copied";
    EXPECT_EQ(tally.count(), before);
}

TEST_F(Actions, VanishedObjectShowsThePopupToTheIssuer) {
    Tally tally;
    size_t before = tally.count();
    NetProbe probe{77, 1};
    std::string err = stderrOf([&] { cgvNetActionImpl(nullptr, &PROBE, &probe); });
    EXPECT_EQ(err.rfind("Nonexistent object ID 77\n", 0), 0u) << err;
    EXPECT_NE(err.find("The train no longer exists."), std::string::npos) << err;
    EXPECT_EQ(popups, std::vector<std::string>{"The train no longer exists."});
    EXPECT_EQ(tally.count(), before);

    // Without a popup installed the action is still taken.
    cgvRefusalHooks.popup = nullptr;
    err = stderrOf([&] { cgvNetActionImpl(nullptr, &PROBE, &probe); });
    EXPECT_EQ(err.rfind("Nonexistent object ID 77\n", 0), 0u) << err;
    EXPECT_EQ(seen.runs, 2);
}

TEST_F(Actions, RefusedActionIsPrintedAndTaken) {
    NetProbe probe{1, 2};
    std::string err = stderrOf([&] { cgvNetActionImpl(nullptr, &PROBE, &probe); });
    EXPECT_NE(err.find("Refused"), std::string::npos) << err;
    EXPECT_EQ(err.find("Nonexistent"), std::string::npos) << err;
    EXPECT_TRUE(popups.empty());
}

// An action that meets an inconsistent world, or fails in a way of its own, is refused: the
// log line, the popup to the issuer, the exception printed; the program goes on.
TEST_F(Actions, AnyOtherFailureOfTheActionIsRefusedAndLogged) {
    Tally tally;
    size_t before = tally.count();
    struct Case {
        uint32_t mode;
        const char *message;
    };
    for (const Case &c : {Case{3, "Broken"}, Case{5, "Not reached"}}) {
        popups.clear();
        NetProbe probe{1, c.mode};
        Failure f;
        std::string err = stderrOf([&] { f = failureOf([&] { cgvNetActionImpl(nullptr, &PROBE, &probe); }); });
        EXPECT_FALSE(f.raised) << f.message;
        EXPECT_EQ(err.rfind(std::string("Refused struct NetProbe: ") + c.message + "\n", 0), 0u) << err;
        EXPECT_NE(err.find(c.message, err.find('\n')), std::string::npos) << "the exception printed: " << err;
        EXPECT_EQ(popups, std::vector<std::string>{c.message});
        EXPECT_EQ(tally.count(), before);
    }
}

TEST_F(Actions, TheSessionsEndPassesOnAndTheBlockIsFreed) {
    Tally tally;
    size_t before = tally.count();
    NetProbe probe{1, 4};
    Failure f = failureOf([&] { cgvNetActionImpl(nullptr, &PROBE, &probe); });
    EXPECT_EQ(f.type, uint32_t(EX_SESSION_ENDED));
    EXPECT_EQ(f.message, "This client was dropped: Kicked");
    EXPECT_EQ(tally.count(), before);

    // A record without netAction: raised out of the offline run, and freed.
    NetKick kick{};
    f = failureOf([&] { cgvNetActionImpl(nullptr, &KIV_STRUCT_NetKick, &kick); });
    EXPECT_EQ(f.type, uint32_t(EX_ILLEGAL));
    EXPECT_EQ(f.message, "Not a netAction: struct NetKick");
    EXPECT_EQ(tally.count(), before);
}

TEST_F(Actions, RecordsWithoutAFunctionDoNothing) {
    NetStp stp{};
    NetAux8 aux{};
    std::string err = stderrOf([&] {
        cgvNetActionImpl(nullptr, &KIV_STRUCT_NetStp, &stp);
        cgvNetActionImpl(nullptr, &KIV_STRUCT_NetAux8, &aux);
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(seen.runs, 0);
}

TEST_F(Actions, NetworkActionsAreStampedAndQueued) {
    FakeSession s;
    aListInit(&s.queue, 1);
    s.state.mode = 1;
    s.state.latency = 30;
    s.state.frame = 100;
    s.state.localSlot = 4;
    s.state.baseSeqNo = 10;
    s.lastScheduled = 90;
    cgvNetActionLink = {&s, fakeState, fakeQueue};

    NetProbe probe{5, 0};
    cgvNetActionImpl(nullptr, &PROBE, &probe);
    EXPECT_EQ(seen.runs, 0) << "not run before its frame";
    ASSERT_EQ(s.queue.count, 1u);
    auto *first = static_cast<CGVNetMessage *>(s.queue.data[0].p);
    EXPECT_EQ(first->type, &PROBE);
    EXPECT_EQ(first->seq, 10u);
    EXPECT_EQ(first->slot, 4u);
    EXPECT_EQ(first->sync, 0u);
    EXPECT_EQ(first->frameDelta, 40u);  // 100 + 30 - 90
    EXPECT_EQ(first->refCount, 1u);
    EXPECT_EQ(s.lastScheduled, 130u);
    EXPECT_EQ(reinterpret_cast<NetProbe *>(first->payload)->id, 5u);

    // A second action in the same frame: the next number, no frames between them.
    cgvNetActionImpl(nullptr, &PROBE, &probe);
    ASSERT_EQ(s.queue.count, 2u);
    auto *second = static_cast<CGVNetMessage *>(s.queue.data[1].p);
    EXPECT_EQ(second->seq, 11u);
    EXPECT_EQ(second->frameDelta, 0u);
    EXPECT_EQ(s.lastScheduled, 130u);

    // Sequence numbers wrap at 24 bits.
    s.state.baseSeqNo = 0xFFFFFF;
    s.state.frame = 101;
    cgvNetActionImpl(nullptr, &PROBE, &probe);
    auto *third = static_cast<CGVNetMessage *>(s.queue.data[2].p);
    EXPECT_EQ(third->seq, 1u);  // 0xFFFFFF + 2 queued
    EXPECT_EQ(third->frameDelta, 1u);

    // Running them: local only on the issuing peer.
    cgvNetActionRun(nullptr, first);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.local, 1);
    s.state.localSlot = 9;
    cgvNetActionRun(nullptr, second);
    EXPECT_EQ(seen.runs, 2);
    EXPECT_EQ(seen.local, 0);

    // A vanished object on another peer: printed, but no popup there.
    reinterpret_cast<NetProbe *>(third->payload)->mode = 1;
    std::string err = stderrOf([&] { cgvNetActionRun(nullptr, third); });
    EXPECT_EQ(err.rfind("Nonexistent object ID 5\n", 0), 0u) << err;
    EXPECT_TRUE(popups.empty());
    // An action meeting an inconsistent world on another peer: refused alike, no popup there.
    reinterpret_cast<NetProbe *>(third->payload)->mode = 3;
    err = stderrOf([&] { cgvNetActionRun(nullptr, third); });
    EXPECT_EQ(err.rfind("Refused struct NetProbe: Broken\n", 0), 0u) << err;
    EXPECT_TRUE(popups.empty());

    cgvNetMessageListClear(&s.queue);
    aListUninit(&s.queue);
}

TEST_F(Actions, RefusedQueueFreesTheMessage) {
    FakeSession s;
    aListInit(&s.queue, 1);
    s.state.mode = 2;
    s.state.latency = 5;
    s.refuse = true;
    cgvNetActionLink = {&s, fakeState, fakeQueue};
    Tally tally;
    size_t before = tally.count();
    NetProbe probe{1, 0};
    Failure f = failureOf([&] { cgvNetActionImpl(nullptr, &PROBE, &probe); });
    EXPECT_EQ(f.message, "Queue refused");
    EXPECT_EQ(tally.count(), before);
    aListUninit(&s.queue);
}

// The game's actions are stored as thunks of the action layer's one type, so no action is
// called through a pointer of another type; an offline run of each reaches its function.
TEST_F(Actions, GameActionsRunThroughThunksOfTheActionType) {
    struct Case {
        const KivDeclaration *record;
        void (*function)();
    };
    const Case cases[] = {
        {&KIV_STRUCT_NetDrop, reinterpret_cast<void (*)()>(&netDrop)},
        {&KIV_STRUCT_NetAddGuest, reinterpret_cast<void (*)()>(&netAddGuest)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record->name);
        const KivAttribute *action = kivGetAttribute(c.record, "netAction");
        ASSERT_NE(action, nullptr);
        ASSERT_EQ(action->valueCount, 1u);
        EXPECT_NE(action->values[0].fn, c.function);
        std::vector<uint8_t> payload(c.record->as.record.size, 0);
        std::string err = stderrOf([&] { cgvNetActionImpl(nullptr, c.record, payload.data()); });
        EXPECT_EQ(err, "");
    }
}
