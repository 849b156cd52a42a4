// The framework's Windows branches: the per-thread exception stack in its thread-local slot
// and the clipboard text, both readers bounded by the clipboard block's own size.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY
#include <windows.h>

#include <cstring>
#include <string>
#include <thread>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/tk/Clipboard.h"

// Passed as the source name to ofree in Text's destructor, beside the function name and line.
static const char VORN_SRC[] = "tests/win32";

// ---------------------------------------------------------------- exception stack

TEST(Win32ExceptionStack, EachThreadMakesItsOwnOnFirstUseAndKeepsIt) {
    // The thread-local slot must be set up before any stack is asked for, and the test stops if
    // that fails.
    ASSERT_EQ(exceptionInit(), 1);
    ExceptionStack *mine = exceptionStackGet();
    ASSERT_NE(mine, nullptr);
    // A repeated call on the same thread returns the stack made by its first call, not a new one.
    EXPECT_EQ(exceptionStackGet(), mine);
    ExceptionStack *first = nullptr, *second = nullptr;
    // Seeded with values a zero-filled stack does not hold, so the checks below show that the
    // thread's reads replaced them.
    uint32_t index = 99;
    ExceptionTry *innermost = reinterpret_cast<ExceptionTry *>(1);
    // Captures by reference, and the results are read only after join, so there is no race on
    // these locals.
    std::thread t([&] {
        first = exceptionStackGet();
        index = first->index;
        innermost = first->innermost;
        second = exceptionStackGet();
    });
    t.join();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, mine);
    // Made zero-filled.
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(innermost, nullptr);
}

// Each thread raises and catches with its own value and message, and neither sees the other's.
TEST(Win32ExceptionStack, ThreadsRaiseAndCatchIndependently) {
    // Results go out through pointers so the main thread can read them after join.
    auto worker = [](int value, int *caught, std::string *message) {
        TRY
            THROWV(EX_BAD_DATA, value, "worker %i", value);
        CATCH(EX_BAD_DATA)
            *caught = exceptionCurrent()->value;
            *message = exceptionCurrent()->message;
        END_TRY
    };
    int a = 0, b = 0;
    std::string ma, mb;
    std::thread ta(worker, 1, &a, &ma), tb(worker, 2, &b, &mb);
    ta.join();
    tb.join();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(ma, "worker 1");
    EXPECT_EQ(mb, "worker 2");
    // The workers pushed nothing on the main thread's stack, so its innermost try stays empty.
    EXPECT_EQ(exceptionStackGet()->innermost, nullptr);
}

// ---------------------------------------------------------------- clipboard readers

namespace {
// Owns a buffer returned by the clipboard readers and frees it with ofree on scope exit, tagged
// with function, source and line; a null pointer is skipped.
struct Text {
    char *p = nullptr;
    ~Text() {
        if (p) ofree(__func__, VORN_SRC, __LINE__, p);
    }
};
}  // namespace

// sizeof block is 7, the six letters and the zero; a limit of 6 takes the six letters, and a limit
// of 5 is one short.
TEST(Win32Clipboard, PlainTextOfExactlyTheLimitIsTakenOneMoreIsTooLong) {
    const char block[] = "abcdef";  // 6 bytes and the zero
    Text t;
    EXPECT_EQ(vornClipboardPlainText(block, sizeof block, &t.p, 6), CLIPBOARD_OK);
    ASSERT_NE(t.p, nullptr);
    EXPECT_STREQ(t.p, "abcdef");
    // A sentinel that no allocation returns, so the check can show that a failing call leaves the
    // output alone.
    char *untouched = reinterpret_cast<char *>(0x1);
    EXPECT_EQ(vornClipboardPlainText(block, sizeof block, &untouched, 5), CLIPBOARD_TOO_LONG);
    EXPECT_EQ(untouched, reinterpret_cast<char *>(0x1));
}

// Wide text needs room for its zero: six letters fail at a limit of 6 and pass at 7, while plain
// text passed at 6.
TEST(Win32Clipboard, UnicodeTextCountsItsTerminatingZeroAgainstTheLimit) {
    const wchar_t block[] = L"abcdef";
    char *untouched = reinterpret_cast<char *>(0x1);
    EXPECT_EQ(vornClipboardWideText(block, sizeof block, &untouched, 6), CLIPBOARD_TOO_LONG);
    EXPECT_EQ(untouched, reinterpret_cast<char *>(0x1));
    Text t;
    EXPECT_EQ(vornClipboardWideText(block, sizeof block, &t.p, 7), CLIPBOARD_OK);
    EXPECT_STREQ(t.p, "abcdef");
    // UTF-8 out: two bytes for the e with diaeresis.
    const wchar_t accented[] = L"Zo\u00eb";
    Text u;
    // Z, o, then two UTF-8 bytes for the accented letter make four bytes, plus the zero makes
    // five, which is exactly the limit.
    EXPECT_EQ(vornClipboardWideText(accented, sizeof accented, &u.p, 5), CLIPBOARD_OK);
    EXPECT_STREQ(u.p, "Zo\xc3\xab");
    // An empty string still needs one for its zero: a limit of 0 is too long, and 1 passes.
    EXPECT_EQ(vornClipboardWideText(L"", sizeof(wchar_t), &untouched, 0), CLIPBOARD_TOO_LONG);
    Text e;
    EXPECT_EQ(vornClipboardWideText(L"", sizeof(wchar_t), &e.p, 1), CLIPBOARD_OK);
    EXPECT_STREQ(e.p, "");
}

TEST(Win32Clipboard, ABlockWithoutItsZeroEndsAtTheBlocksEnd) {
    // What follows the block is not the clipboard's: it must never be read as text.
    char plain[16];
    std::memset(plain, 'x', sizeof plain);
    Text t;
    // Only the 4 given bytes are read, giving "xxxx" of 16 filled bytes; a limit of 3 is then too
    // short.
    EXPECT_EQ(vornClipboardPlainText(plain, 4, &t.p, 100), CLIPBOARD_OK);
    EXPECT_STREQ(t.p, "xxxx");
    char *untouched = reinterpret_cast<char *>(0x1);
    EXPECT_EQ(vornClipboardPlainText(plain, 4, &untouched, 3), CLIPBOARD_TOO_LONG);

    wchar_t wide[16];
    for (auto &c : wide) c = L'y';
    Text w;
    // The size in bytes, 6 for three wide characters, bounds the read.
    EXPECT_EQ(vornClipboardWideText(wide, 3 * sizeof(wchar_t), &w.p, 100), CLIPBOARD_OK);
    EXPECT_STREQ(w.p, "yyy");
    // An odd byte at the end is no character.
    Text o;
    EXPECT_EQ(vornClipboardWideText(wide, 3 * sizeof(wchar_t) + 1, &o.p, 100), CLIPBOARD_OK);
    EXPECT_STREQ(o.p, "yyy");
}

// ---------------------------------------------------------------- the system clipboard

namespace {
// Empties the clipboard and, when data is given, copies it into a movable global block handed over
// to the system under the given format. With null data it only empties. CloseClipboard runs after
// every successful open.
bool putClipboard(UINT format, const void *data, size_t bytes) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    bool ok = true;
    if (data) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        ok = block != nullptr;
        if (ok) {
            std::memcpy(GlobalLock(block), data, bytes);
            GlobalUnlock(block);
            ok = SetClipboardData(format, block) != nullptr;
        }
    }
    CloseClipboard();
    return ok;
}
}  // namespace

TEST(Win32Clipboard, SystemClipboardTextAndEmptiness) {
    // Emptying the clipboard also probes whether one can be opened at all.
    if (!putClipboard(CF_UNICODETEXT, nullptr, 0)) GTEST_SKIP() << "no clipboard on this system";
    char *untouched = reinterpret_cast<char *>(0x1);
    // An empty clipboard gives NO_DATA and leaves the output pointer as it was.
    EXPECT_EQ(vornClipboardTextGet(&untouched, 100), CLIPBOARD_NO_DATA);
    EXPECT_EQ(untouched, reinterpret_cast<char *>(0x1));

    // The text is eleven characters but twelve UTF-8 bytes, since the accented letter takes two,
    // so the limit of 11 below is exceeded.
    const wchar_t text[] = L"Caf\u00e9 0x1234";
    ASSERT_TRUE(putClipboard(CF_UNICODETEXT, text, sizeof text));
    Text t;
    EXPECT_EQ(vornClipboardTextGet(&t.p, 100), CLIPBOARD_OK);
    EXPECT_STREQ(t.p, "Caf\xc3\xa9 0x1234");
    EXPECT_EQ(vornClipboardTextGet(&untouched, 11), CLIPBOARD_TOO_LONG);

    // Plain text is offered as Unicode text too (the system converts it).
    const char plain[] = "DEADBEEF";
    ASSERT_TRUE(putClipboard(CF_TEXT, plain, sizeof plain));
    Text p;
    EXPECT_EQ(vornClipboardTextGet(&p.p, 100), CLIPBOARD_OK);
    EXPECT_STREQ(p.p, "DEADBEEF");
    // Leaves the system clipboard empty for whatever runs next.
    putClipboard(CF_UNICODETEXT, nullptr, 0);
}
