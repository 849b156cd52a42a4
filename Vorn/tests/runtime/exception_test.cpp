/*
 * Tests the TRY/CATCH/THROW runtime: which finalizers run and in what order, which handler takes
 * an exception by type mask, raises inside handlers and finalizers, cause chains and their printed
 * form, and ways of leaving a block other than its end. Most tests register the note or raise
 * helpers as finalizers and compare the shared trace they fill with an expected sequence. One test
 * drives exceptionBeginTry, exceptionCheckTry, exceptionCheckTypes, exceptionExitTry and
 * exceptionLeaveTry by hand, catching ExceptionUnwind and re-entering the loop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Vorn/src/Exception.h"

// THROW records this name as the exception's file, which is why the printed text in
// CausesArePrinted reads "test/exception".
static const char VORN_SRC[] = "test/exception";

namespace {
// Shared by all finalizer callbacks and every test that uses it. It outlives each test, so those
// tests clear it first.
std::vector<std::string> trace;

// Finalizer callback that records its argument, a C string passed as the finalizer's void* data.
void note(void *what) { trace.push_back(static_cast<const char *>(what)); }
// Records its argument, then raises 0x200 from inside a finalizer. The tests expect this raise to
// reach the frame's handler on a normal exit and to be absorbed while another exception is
// running.
void raiseRecoverable(void *what) {
    trace.push_back(static_cast<const char *>(what));
    THROW(0x200, "finalizer %s", static_cast<const char *>(what));
}
// Records its argument, then raises EX_OUT_OF_MEMORY from inside a finalizer.
// FatalFinalizerRaiseReplacesTheException expects this raise to replace the exception in flight.
void raiseOutOfMemory(void *what) {
    trace.push_back(static_cast<const char *>(what));
    THROW(EX_OUT_OF_MEMORY, "finalizer %s", static_cast<const char *>(what));
}

// Formats the current exception and its causes into a 4096-byte buffer. Text longer than that is
// cut.
std::string printed() {
    char buf[4096];
    exceptionStrPrint(buf, sizeof buf);
    return buf;
}
}  // namespace

struct FinalizerCase {
    const char *name;
    uint32_t raised;  // 0: the body completes
    std::vector<std::string> expected;
};

class Finalizers : public ::testing::TestWithParam<FinalizerCase> {};

// Four finalizers are registered as a, b, d, e with masks 0, 0x40, all bits and 0. The expected
// traces show that they run newest first and before the handler. Mask 0 runs on every exit, and
// any other mask runs only when it meets the raised type. For 0x200: e runs, d runs (0x200 &
// 0xFFFFFFFF), b is skipped (0x40 & 0x200 = 0), a runs, then the handler.
TEST_P(Finalizers, RunNewestFirstByMask) {
    const FinalizerCase &c = GetParam();
    trace.clear();
    bool handled = false;
    TRY
        ExceptionFinalizer a, b, d, e;
        TRY_FINALIZER(&a, 0, (void *)"every-1", note);
        TRY_FINALIZER(&b, 0x40, (void *)"on-0x40", note);
        TRY_FINALIZER(&d, 0xFFFFFFFF, (void *)"on-any", note);
        TRY_FINALIZER(&e, 0, (void *)"every-2", note);
        // A raised value of 0 leaves the body normally, so on-any and on-0x40 must not run.
        if (c.raised) THROW(c.raised, "raised");
        trace.push_back("body-end");
    CATCH(EX_ANY)
        handled = true;
        trace.push_back(std::string("handler:") + exceptionCurrent()->message);
    END_TRY
    EXPECT_EQ(handled, c.raised != 0);
    EXPECT_EQ(trace, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, Finalizers,
    ::testing::Values(
        FinalizerCase{"normal", 0, {"body-end", "every-2", "every-1"}},
        FinalizerCase{"type40", 0x40, {"every-2", "on-any", "on-0x40", "every-1", "handler:raised"}},
        FinalizerCase{"type200", 0x200, {"every-2", "on-any", "every-1", "handler:raised"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct HandlerCase {
    uint32_t handlerMask;
    uint32_t raised;
    bool innerTakes;
};

class Handlers : public ::testing::TestWithParam<HandlerCase> {};

// The inner handler takes the exception only when handlerMask & raised is non-zero. Otherwise the
// exception passes to the outer EX_ANY handler. Example: 0xFFFF & 0x80000000 = 0, so the outer
// handler runs; with 0xFFFFFFFF the inner one does.
TEST_P(Handlers, MasksIntersect) {
    const HandlerCase &c = GetParam();
    int taken = 0;  // 1 inner, 2 outer
    TRY
        TRY
            THROW(c.raised, "x");
        CATCH(c.handlerMask)
            taken = 1;
        END_TRY
    CATCH(EX_ANY)
        taken = 2;
    END_TRY
    EXPECT_EQ(taken, c.innerTakes ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Exceptions, Handlers,
                         ::testing::Values(HandlerCase{0xF0, 0x40, true}, HandlerCase{0x200, 0x40, false},
                                           HandlerCase{0x40, 0x40, true}, HandlerCase{0xFFFF, 0x80000000u, false},
                                           HandlerCase{0xFFFFFFFF, 0x80000000u, true}));

// Handlers are tried in CATCH/CATCH_ALSO order. Only the first whose mask meets 0x40 runs: 0xF0
// does, so the exact 0x40 handler after it never runs.
TEST(Exceptions, FirstMatchingHandlerRunsAlone) {
    std::vector<int> ran;
    TRY
        THROW(0x40, "x");
    CATCH(0x200)
        ran.push_back(1);
    CATCH_ALSO(0xF0)
        ran.push_back(2);
    CATCH_ALSO(0x40)
        ran.push_back(3);
    END_TRY
    EXPECT_EQ(ran, std::vector<int>{2});
}

// A THROW inside a handler does not go to a sibling CATCH_ALSO of the same block, even one with a
// matching mask. It goes to the enclosing block, carrying the new message.
TEST(Exceptions, RaiseInHandlerGoesOutward) {
    std::vector<std::string> seen;
    TRY
        TRY
            THROW(0x1, "first");
        CATCH(0x1)
            seen.push_back("inner-1");
            THROW(0x1, "second");
        CATCH_ALSO(0x1)
            seen.push_back("inner-2");
        END_TRY
    CATCH(0x1)
        seen.push_back(std::string("outer:") + exceptionCurrent()->message);
    END_TRY
    EXPECT_EQ(seen, (std::vector<std::string>{"inner-1", "outer:second"}));

    // An exception escaping a try block nested inside a handler also goes outward.
    seen.clear();
    TRY
        TRY
            THROW(0x1, "a");
        CATCH(0x1)
            TRY
                THROW(0x2, "b");
            CATCH(0x4)
                seen.push_back("wrong");
            END_TRY
        END_TRY
    CATCH(0x2)
        seen.push_back(exceptionCurrent()->message);
    END_TRY
    EXPECT_EQ(seen, std::vector<std::string>{"b"});
}

// THROW_CAUSED raises a new exception linked to the one being handled, and the print lists the
// newest first with "Caused by:" lines after it. The expected line numbers are offsets from
// __LINE__, so adding or removing lines between the THROWs and this expectation breaks the test.
TEST(Exceptions, CausesArePrinted) {
    std::string text;
    TRY
        TRY
            THROW(0x40, "missing file");
        CATCH(0x40)
            THROW_CAUSED(0xF00, "cannot load");
        END_TRY
    CATCH(0xF00)
        text = printed();
    END_TRY
    EXPECT_EQ(text,
              "Exception: 0x0f00 cannot load\nat TestBody(test/exception:" + std::to_string(__LINE__ - 6) +
                  "))\nCaused by: 0x0040 missing file\nat TestBody(test/exception:" + std::to_string(__LINE__ - 9) +
                  "))\n");
}

// When more raises happen than the record ring holds, the oldest record is overwritten. The print
// then reports "Causes lost." and no longer contains the root message.
TEST(Exceptions, SeventeenRaisesLoseTheFirstRecord) {
    std::string text;
    TRY
        THROW(0x1, "root");
    CATCH(0x1)
        // Fifteen caused raises fill the ring behind the root; the sixteenth overwrites it.
        for (int i = 0; i < 16; i++) {
            TRY
                THROW_CAUSED(0x1, "cause %d", i);
            CATCH(0x1)
            END_TRY
        }
        text = printed();
    END_TRY
    EXPECT_NE(text.find("Causes lost.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("root"), std::string::npos) << text;
}

// A 300-character message comes back as 127 characters, so the stored message is cut to fit a
// 128-byte field with its terminator.
TEST(Exceptions, RecordIsCutAndTerminated) {
    std::string msg;
    TRY
        THROW(0x1, "%s", std::string(300, 'x').c_str());
    CATCH(0x1)
        msg = exceptionCurrent()->message;
    END_TRY
    EXPECT_EQ(msg, std::string(127, 'x'));
}

// Each misuse below raises EX_PROGRAMMING with a fixed message, which capture collects in order.
// The misuses are a rethrow outside a handler, a finalizer with a NULL function, and a finalizer
// added from a handler.
TEST(Exceptions, IllegalRethrowAndFinalizerMisuse) {
    std::vector<std::string> msgs;
    auto capture = [&](auto fn) {
        TRY
            fn();
        CATCH(EX_PROGRAMMING)
            msgs.push_back(exceptionCurrent()->message);
        END_TRY
    };
    capture([] {
        TRY
            RETHROW();
        END_TRY_NO_CATCH
    });
    capture([] {
        TRY
            ExceptionFinalizer f;
            TRY_FINALIZER(&f, 0, nullptr, nullptr);
        END_TRY_NO_CATCH
    });
    capture([] {
        TRY
            THROW(0x1, "x");
        CATCH(0x1)
            ExceptionFinalizer f;
            TRY_FINALIZER(&f, 0, nullptr, note);
        END_TRY
    });
    EXPECT_EQ(msgs, (std::vector<std::string>{"Can only rethrow from a catch block!",
                                              "Finalizer function cannot be NULL",
                                              "Finalizers can only be added in the try block"}));
}

// RETHROW re-raises the same record rather than making a new one, so the outer handler sees the
// original line. The assignment must stay directly above the THROW for line to match.
TEST(Exceptions, RethrowFromHandlerKeepsTheRecord) {
    std::string where;
    int line = 0;
    TRY
        TRY
            line = __LINE__ + 1;
            THROW(0x40, "gone");
        CATCH(0x40)
            RETHROW();
        END_TRY
    CATCH(0x40)
        where = exceptionCurrent()->message;
        EXPECT_EQ(exceptionCurrent()->line, line);
    END_TRY
    EXPECT_EQ(where, "gone");
}

// On a normal exit the finalizers run newest first. The raiser's 0x200 does not stop "first" from
// running, and it then reaches this same frame's CATCH(0x200).
TEST(Exceptions, RecoverableFinalizerRaiseOnNormalExitReachesTheFrame) {
    trace.clear();
    std::string caught;
    TRY
        ExceptionFinalizer a, b, c;
        TRY_FINALIZER(&a, 0, (void *)"first", note);
        TRY_FINALIZER(&b, 0, (void *)"raiser", raiseRecoverable);
        TRY_FINALIZER(&c, 0, (void *)"last", note);
    CATCH(0x200)
        caught = exceptionCurrent()->message;
    END_TRY
    EXPECT_EQ(trace, (std::vector<std::string>{"last", "raiser", "first"}));
    EXPECT_EQ(caught, "finalizer raiser");
}

// While 0x40 is being delivered, the raiser's 0x200 is dropped. The remaining finalizer still
// runs, and the handler sees the original message.
TEST(Exceptions, RecoverableFinalizerRaiseDuringExceptionIsAbsorbed) {
    trace.clear();
    std::string caught;
    TRY
        ExceptionFinalizer a, b;
        TRY_FINALIZER(&a, 0, (void *)"first", note);
        TRY_FINALIZER(&b, 0, (void *)"raiser", raiseRecoverable);
        THROW(0x40, "original");
    CATCH(EX_ANY)
        caught = exceptionCurrent()->message;
    END_TRY
    EXPECT_EQ(trace, (std::vector<std::string>{"raiser", "first"}));
    EXPECT_EQ(caught, "original");
}

// The out-of-memory raise takes the place of 0x40, and the remaining finalizers, on-oom included,
// still run before the handler. The handler then sees the finalizer's message and type.
TEST(Exceptions, FatalFinalizerRaiseReplacesTheException) {
    trace.clear();
    std::string caught;
    uint32_t type = 0;
    TRY
        ExceptionFinalizer a, b, c;
        TRY_FINALIZER(&a, 0, (void *)"first", note);
        TRY_FINALIZER(&b, EX_OUT_OF_MEMORY, (void *)"on-oom", note);
        TRY_FINALIZER(&c, 0, (void *)"raiser", raiseOutOfMemory);
        THROW(0x40, "original");
    CATCH(EX_ANY)
        caught = exceptionCurrent()->message;
        type = exceptionCurrent()->type;
    END_TRY
    EXPECT_EQ(trace, (std::vector<std::string>{"raiser", "on-oom", "first"}));
    EXPECT_EQ(caught, "finalizer raiser");
    EXPECT_EQ(type, EX_OUT_OF_MEMORY);
}

namespace {
// Returns from inside the body. The test below expects the mask-0 finalizer to run and the frame
// to leave the chain, so the final return 0 is never reached.
int earlyReturn(std::vector<std::string> &log) {
    TRY
        ExceptionFinalizer f;
        TRY_FINALIZER(&f, 0, (void *)"fin", note);
        log.push_back("body");
        return 7;
    END_TRY_NO_CATCH
    return 0;
}
}  // namespace

TEST(Exceptions, EarlyReturnRunsFinalizersAndPopsTheFrame) {
    trace.clear();
    std::vector<std::string> log;
    EXPECT_EQ(earlyReturn(log), 7);
    EXPECT_EQ(trace, std::vector<std::string>{"fin"});
    EXPECT_EQ(exceptionStackGet()->innermost, nullptr);
}

// The try block's protocol through the library's own calls, as a caller without the macros
// runs it (begin, check, body or handlers, exit, leave), inside an enclosing block: the new
// frame follows the enclosing one but is not innermost until it is checked in; a handler
// takes an exception whose type meets its mask; the end gives the enclosing frame back.
TEST(Exceptions, TryBlockProtocolThroughTheLibrarysCalls) {
    // Each pass checks that s->innermost is null again afterwards, so the two passes start from
    // the same state.
    for (bool raise : {false, true}) {
        trace.clear();
        ExceptionStack *s = exceptionStackGet();
        TRY
            ExceptionTry *enclosing = s->innermost;
            ASSERT_NE(enclosing, nullptr);
            ExceptionTry t = exceptionBeginTry();
            EXPECT_EQ(t.stack, s);
            EXPECT_EQ(t.previous, enclosing);
            EXPECT_EQ(t.pending, 0);
            EXPECT_EQ(t.state, 0);
            EXPECT_EQ(t.finalizers, nullptr);
            EXPECT_EQ(s->innermost, enclosing) << "a frame begun is not yet the innermost";
            ExceptionFinalizer fin;
            int arrived = 0;  // what the jump would return: 1 once an exception was delivered
            // Stands in for the jump the macros use: the block re-enters after an exception and
            // the loop ends once the library sets state to 2. The first entry passes arrived = 0
            // so exceptionCheckTry selects the body.
            while (t.state != 2) {
                try {
                    if (exceptionCheckTry(&t, arrived)) {
                        EXPECT_EQ(s->innermost, &t);
                        exceptionAddFinalizer(__func__, VORN_SRC, __LINE__, &t, &fin, 0, (void *)"every", note);
                        trace.push_back("body");
                        if (raise) THROW(0x40, "raised");
                    } else if (exceptionCheckTypes(&t, 0x200)) {
                        trace.push_back("handler 0x200");
                    } else if (exceptionCheckTypes(&t, 0xF0)) {
                        trace.push_back(std::string("handler 0xF0: ") + exceptionCurrent()->message);
                    }
                    // Called after the body and after whichever handler ran, including when no
                    // handler matched.
                    exceptionExitTry(&t);
                } catch (ExceptionUnwind &u) {
                    ASSERT_EQ(u.frame, &t);
                    arrived = 1;
                }
            }
            // Must follow the loop. Afterwards pending is 0 and the enclosing frame is innermost
            // again.
            exceptionLeaveTry(&t);
            EXPECT_EQ(t.pending, 0);
            EXPECT_EQ(s->innermost, enclosing);
        END_TRY_NO_CATCH
        std::vector<std::string> expected{"body", "every"};
        if (raise) expected.push_back("handler 0xF0: raised");
        EXPECT_EQ(trace, expected) << (raise ? "raised" : "completed");
        EXPECT_EQ(s->innermost, nullptr);
    }
}

// How a block's body is left other than through its end, and where the block runs: a block
// left by return runs its every-exit finalizers as on a normal exit; a C++ exception passing
// through only takes the frame off the chain. The block must tell the two apart also when it
// runs in a destructor while a C++ exception is on its way, and on a thread of its own.
struct LeaveCase {
    const char *name;
    bool byReturn;       // else a C++ exception leaves the body
    bool duringUnwind;   // the block runs in a destructor while a C++ exception is in flight
    bool ownThread;
    std::vector<std::string> expected;
};

class LeavingTheBody : public ::testing::TestWithParam<LeaveCase> {};

namespace {
// Registers one mask-0 and one EX_ANY finalizer, then leaves the body. The expected cases show
// that a return runs only "every", while the std::runtime_error runs neither, because no library
// exception is in flight.
void leaveBody(bool byReturn, std::vector<std::string> &log) {
    TRY
        ExceptionFinalizer every, masked;
        TRY_FINALIZER(&every, 0, (void *)"every", note);
        TRY_FINALIZER(&masked, EX_ANY, (void *)"masked", note);
        log.push_back("body");
        if (byReturn) return;
        throw std::runtime_error("c++");
    END_TRY_NO_CATCH
    log.push_back("after");
}

// Leaves the block in the given way; a C++ exception it lets out is caught here.
void leaveAndCatch(bool byReturn, std::vector<std::string> &log) {
    try {
        leaveBody(byReturn, log);
    } catch (const std::runtime_error &) {
        log.push_back("caught");
    }
}

// Its destructor runs a whole block while the std::logic_error thrown in runLeaveCase is still
// unwinding.
struct LeaveInDestructor {
    bool byReturn;
    std::vector<std::string> *log;
    ~LeaveInDestructor() { leaveAndCatch(byReturn, *log); }
};

// Reads innermost on the thread that ran the case, because each thread has its own exception
// stack.
void runLeaveCase(const LeaveCase &c, std::vector<std::string> &log, ExceptionTry **innermostAfter) {
    if (c.duringUnwind) {
        try {
            LeaveInDestructor d{c.byReturn, &log};
            throw std::logic_error("outer");
        } catch (const std::logic_error &) {
            log.push_back("outer caught");
        }
    } else {
        leaveAndCatch(c.byReturn, log);
    }
    *innermostAfter = exceptionStackGet()->innermost;
}
}  // namespace

TEST_P(LeavingTheBody, ReturnRunsFinalizersCppExceptionOnlyPops) {
    const LeaveCase &c = GetParam();
    trace.clear();
    std::vector<std::string> log;
    // Non-null start value, so the final check fails if runLeaveCase never stores innermost.
    ExceptionTry *innermostAfter = reinterpret_cast<ExceptionTry *>(1);
    if (c.ownThread) {
        TRY  // this thread has used its stack before the other starts
        END_TRY_NO_CATCH
        std::thread t([&] { runLeaveCase(c, log, &innermostAfter); });
        t.join();
    } else {
        runLeaveCase(c, log, &innermostAfter);
    }
    // Finalizer records come after all log entries with a "fin:" prefix, so the expectations
    // compare only the order within each list. The join above makes the other thread's writes
    // visible here.
    for (const std::string &s : trace) log.push_back("fin:" + s);
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(innermostAfter, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, LeavingTheBody,
    ::testing::Values(
        LeaveCase{"Return", true, false, false, {"body", "fin:every"}},
        LeaveCase{"CppException", false, false, false, {"body", "caught"}},
        LeaveCase{"ReturnDuringUnwind", true, true, false, {"body", "outer caught", "fin:every"}},
        LeaveCase{"CppExceptionDuringUnwind", false, true, false, {"body", "caught", "outer caught"}},
        LeaveCase{"ReturnOnOwnThread", true, false, true, {"body", "fin:every"}},
        LeaveCase{"CppExceptionOnOwnThread", false, false, true, {"body", "caught"}},
        LeaveCase{"CppExceptionDuringUnwindOnOwnThread", false, true, true, {"body", "caught", "outer caught"}}),
    [](const auto &info) { return std::string(info.param.name); });

// More finalizers than a frame keeps inline: every one still runs at most once, newest first,
// on a normal exit, on a raise and on an early return, and the frame is off the chain after.
struct ManyCase {
    uint32_t count;
    int exit;  // 0 normal, 1 raise 0x40, 2 early return
};

class ManyFinalizers : public ::testing::TestWithParam<ManyCase> {};

namespace {
// Finalizer i gets mask MANY_MASKS[i % 3], cycling through every-exit, 0x40 and 0x200.
const uint32_t MANY_MASKS[3] = {0, 0x40, 0x200};

std::vector<std::string> manyNames(uint32_t count) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; i++) names.push_back(std::to_string(i));
    return names;
}

std::string manyCaseName(const ManyCase &c) {
    static const char *const exits[] = {"Normal", "Raise", "Return"};
    return exits[c.exit] + std::to_string(c.count);
}

// The vector is sized before any finalizer is registered and never resized, so the node addresses
// given to TRY_FINALIZER stay valid. An early return reports false, like a normal exit.
bool runMany(const ManyCase &c, const std::vector<std::string> &names) {
    bool handled = false;
    TRY
        std::vector<ExceptionFinalizer> nodes(c.count);
        for (uint32_t i = 0; i < c.count; i++)
            TRY_FINALIZER(&nodes[i], MANY_MASKS[i % 3], (void *)names[i].c_str(), note);
        if (c.exit == 1) THROW(0x40, "raised");
        if (c.exit == 2) return false;
    CATCH(EX_ANY)
        handled = true;
    END_TRY
    return handled;
}
}  // namespace

TEST_P(ManyFinalizers, RunNewestFirstByMask) {
    const ManyCase &c = GetParam();
    std::vector<std::string> names = manyNames(c.count);
    trace.clear();
    EXPECT_EQ(runMany(c, names), c.exit == 1);
    std::vector<std::string> expected;
    uint32_t raised = c.exit == 1 ? 0x40 : 0;
    // Builds the expectation newest first: mask 0 always, masked ones only when they meet the
    // raised type. For 9 with a raise: 8 (0x200) skipped, 7, 6, 5 skipped, 4, 3, 2 skipped, 1, 0.
    // For an early return nothing is raised, so only 6, 3, 0 run.
    for (uint32_t i = c.count; i-- > 0;)
        if (MANY_MASKS[i % 3] == 0 || (MANY_MASKS[i % 3] & raised)) expected.push_back(names[i]);
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(exceptionStackGet()->innermost, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Exceptions, ManyFinalizers,
                         ::testing::Values(ManyCase{8, 0}, ManyCase{9, 0}, ManyCase{40, 0}, ManyCase{8, 1},
                                           ManyCase{9, 1}, ManyCase{40, 1}, ManyCase{9, 2}, ManyCase{40, 2}),
                         [](const auto &info) { return manyCaseName(info.param); });

// A frame whose finalizers are all for exceptions drops them when its body ends: an
// exception raised after it, in the enclosing block, runs only that block's own.
TEST(Exceptions, MaskedFinalizersOfAFinishedFrameDoNotRunLater) {
    trace.clear();
    TRY
        ExceptionFinalizer outer;
        TRY_FINALIZER(&outer, EX_ANY, (void *)"outer", note);
        TRY
            ExceptionFinalizer inner;
            TRY_FINALIZER(&inner, EX_ANY, (void *)"inner", note);
        // The inner frame ends normally here, so its EX_ANY finalizer must not run for the THROW
        // that follows.
        END_TRY_NO_CATCH
        THROW(0x1, "later");
    CATCH(0x1)
    END_TRY
    EXPECT_EQ(trace, std::vector<std::string>{"outer"});
    EXPECT_EQ(exceptionStackGet()->innermost, nullptr);
}

// The Guard's destructor has already run when the handler starts, so THROW unwinds C++ scopes
// between the raise and the handler.
TEST(Exceptions, CppDestructorsRunOnTheWayToTheHandler) {
    struct Guard {
        bool *flag;
        ~Guard() { *flag = true; }
    };
    bool destroyed = false;
    bool seenInHandler = false;
    TRY
        Guard g{&destroyed};
        THROW(0x1, "x");
    CATCH(0x1)
        seenInHandler = destroyed;
    END_TRY
    EXPECT_TRUE(seenInHandler);
}

// exceptionStrPrintEx behaves like snprintf: it returns the full length even when cut. An 8-byte
// buffer keeps 7 characters and the terminator.
TEST(Exceptions, PrintFormats) {
    Exception e{};
    e.function = "fn";
    e.file = "src/x";
    e.line = 12;
    e.type = 0x40;
    std::snprintf(e.message, sizeof e.message, "msg");
    char buf[64];
    int n = exceptionStrPrintEx(buf, sizeof buf, &e);
    EXPECT_STREQ(buf, "0x0040 msg\nat fn(src/x:12))\n");
    EXPECT_EQ(n, int(std::strlen(buf)));
    char small[8];
    EXPECT_EQ(exceptionStrPrintEx(small, sizeof small, &e), n);  // cut, but counts the whole text
    EXPECT_STREQ(small, "0x0040 ");
}

// An exception that no handler takes prints "Uncaught:" with its cause chain and aborts. The
// pattern's "\\)\\)" matches the doubled parenthesis in the location line.
TEST(ExceptionsDeathTest, UncaughtPrintsTheChainAndAborts) {
    EXPECT_DEATH(
        {
            TRY
                THROW(0x40, "inner");
            CATCH(0x40)
                THROW_CAUSED(0x80, "outer");
            END_TRY
        },
        "Uncaught: 0x0080 outer\nat .*\\)\\)\nCaused by: 0x0040 inner\n");
    EXPECT_DEATH({ THROW(0x1, "alone"); }, "Uncaught: 0x0001 alone");
    // Mask 0 matches no handler.
    EXPECT_DEATH(
        {
            TRY
                THROW(0, "nothing takes me");
            CATCH(EX_ANY)
            END_TRY
        },
        "Uncaught: 0x0000 nothing takes me");
}

// exceptionStackGet returns a different stack on each thread.
TEST(Exceptions, EachThreadHasItsOwnStack) {
    ExceptionStack *mine = exceptionStackGet();
    ExceptionStack *other = nullptr;
    std::thread t([&] { other = exceptionStackGet(); });
    t.join();
    EXPECT_NE(mine, other);
}
