// The text and number inputs without a window: typing, the filter that typed and pasted text
// share (so no pasted save name leaves the saves directory), the keys and their repeat, the
// hexadecimal paste; and the menus' guards against bad files: a preset that fails to load
// leaves the settings as they were, a save with a game mode no screen knows is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/tk/Clipboard.h"
#include "Vorn/src/tk/Input.h"
#include "src/menus/Menus.h"
#include "src/SceneScreen.h"
#include "src/menus/TextInput.h"
#include "testkit/SceneTestKit.h"

namespace {

std::string clipboard;
int clipboardResult = CLIPBOARD_OK;

int fakeClipboard(char **text, uint32_t maxLength) {
    if (clipboardResult != CLIPBOARD_OK) return clipboardResult;
    if (clipboard.size() > maxLength) return CLIPBOARD_TOO_LONG;
    *text = strClnL(__func__, "tests", __LINE__, clipboard.c_str());
    return CLIPBOARD_OK;
}

class Inputs : public scenekit::SceneTest {
protected:
    char buffer[256] = {};
    TextInputLabel *text = nullptr;

    void SetUp() override {
        SceneTest::SetUp();
        textInputClipboardGet = fakeClipboard;
        clipboardResult = CLIPBOARD_OK;
    }
    void TearDown() override {
        if (text) dispose(&text->label.c.d);
        textInputClipboardGet = vornClipboardTextGet;
        SceneTest::TearDown();
    }
    TextInputLabel *makeText(uint32_t maxLength, const char *initial) {
        std::snprintf(buffer, sizeof buffer, "%s", initial);
        text = textInputLabelNewL(__func__, "tests", __LINE__, maxLength, buffer);
        textInputLabelFocus(text);
        return text;
    }
    void type(const std::string &s) {
        for (char c : s) textInputChar(uint8_t(c), 1);
    }
    // One frame of the focused input's keys with these held (pressed on the first frame).
    void keys(Component *c, std::initializer_list<int> held, bool first) {
        std::memset(vkState, 0, sizeof vkState);
        for (int k : held) vkState[k] = INPUT_HELD | (first ? INPUT_PRESSED : 0);
        c->update(c, 0, 0);
        std::memset(vkState, 0, sizeof vkState);
    }
};

TEST_F(Inputs, TypingInsertsAtTheCaretUpToTheMaximumAndFiltersSeparators) {
    makeText(23, "");
    type("abc/def");
    EXPECT_STREQ(buffer, "abcdef");
    text->caret = 3;
    type("X");
    EXPECT_STREQ(buffer, "abcXdef");
    EXPECT_EQ(text->caret, 4u);
    textInputChar(0x1F, 1);
    textInputChar(0xE9, 1);
    textInputChar('q', 0);  // a release types nothing
    EXPECT_STREQ(buffer, "abcXdef");
    std::snprintf(buffer, sizeof buffer, "%s", "");
    text->caret = 0;
    type(std::string(30, 'z'));
    EXPECT_EQ(std::strlen(buffer), 23u);
}

TEST_F(Inputs, PastedTextPassesTheTypedFilter) {
    // A save name pasted from anywhere: line breaks become spaces, separators and bytes
    // outside 32..127 vanish, so "../../x" cannot name a file outside the saves directory.
    struct Case {
        const char *clip, *want;
    } cases[] = {
        {"../../x", "....x"},
        {"two\nlines\r\nhere", "two lines  here"},
        {"/etc/passwd", "etcpasswd"},
        {"tab\there\x01\xC3\xA9!", "tabhere!"},
    };
    makeText(255, "old");
    for (const Case &c : cases) {
        clipboard = c.clip;
        textInputLabelPaste(text);
        EXPECT_STREQ(buffer, c.want) << c.clip;
        EXPECT_EQ(text->caret, std::strlen(c.want));
        EXPECT_TRUE(loadMenuNameValid(buffer) || std::strcmp(buffer, "") == 0) << c.clip;
    }
    // Control+V in the character stream pastes as well.
    clipboard = "a/b";
    vkState[TEXT_INPUT_KEY_LCTRL] = INPUT_HELD;
    textInputChar('v', 1);
    vkState[TEXT_INPUT_KEY_LCTRL] = 0;
    EXPECT_STREQ(buffer, "ab");
    clipboardResult = CLIPBOARD_NO_DATA;
    testing::internal::CaptureStderr();
    textInputLabelPaste(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Paste error: No clipboard data\n");
    EXPECT_STREQ(buffer, "ab");
}

TEST_F(Inputs, SaveNamesThatAreNoSingleFileNameAreRefused) {
    for (const char *bad : {"", ".", "..", "a/b", "x\n"}) EXPECT_FALSE(loadMenuNameValid(bad)) << bad;
    for (const char *good : {"a", "...", "my save 2"}) EXPECT_TRUE(loadMenuNameValid(good)) << good;
}

TEST_F(Inputs, KeysMoveAndDeleteWithRepeat) {
    makeText(50, "hello");
    Component *c = &text->label.c;
    keys(c, {TEXT_INPUT_KEY_LEFT}, true);
    EXPECT_EQ(text->caret, 4u);
    // Held: nothing until the 30th frame, then every fifth.
    for (int f = 2; f < 30; f++) keys(c, {TEXT_INPUT_KEY_LEFT}, false);
    EXPECT_EQ(text->caret, 4u);
    keys(c, {TEXT_INPUT_KEY_LEFT}, false);
    EXPECT_EQ(text->caret, 3u);
    for (int f = 0; f < 4; f++) keys(c, {TEXT_INPUT_KEY_LEFT}, false);
    EXPECT_EQ(text->caret, 3u);
    keys(c, {TEXT_INPUT_KEY_LEFT}, false);
    EXPECT_EQ(text->caret, 2u);
    keys(c, {}, false);
    text->caret = 0;
    keys(c, {TEXT_INPUT_KEY_BACKSPACE}, true);  // at the start Backspace takes the first
    EXPECT_STREQ(buffer, "ello");
    keys(c, {}, false);
    text->caret = 1;
    keys(c, {TEXT_INPUT_KEY_DELETE}, true);
    EXPECT_STREQ(buffer, "elo");
    keys(c, {}, false);
    keys(c, {TEXT_INPUT_KEY_RIGHT}, true);
    keys(c, {}, false);
    keys(c, {TEXT_INPUT_KEY_RIGHT}, true);
    keys(c, {}, false);
    keys(c, {TEXT_INPUT_KEY_RIGHT}, true);
    EXPECT_EQ(text->caret, 3u);
    // Without the focus the keys do nothing.
    textInputLabelUnfocus(text);
    keys(c, {TEXT_INPUT_KEY_BACKSPACE}, true);
    EXPECT_STREQ(buffer, "elo");
}

TEST_F(Inputs, DisposingTheFocusedInputDropsTheFocus) {
    makeText(5, "x");
    EXPECT_EQ(textFocus, &text->label.c);
    dispose(&text->label.c.d);
    text = nullptr;
    EXPECT_EQ(textFocus, nullptr);
}

// Allocation hooks that refuse the n-th allocation and keep every live block with the place
// that allocated it, and the place each block was freed at.
struct Allocations {
    static inline HookGuard *saved = nullptr;
    static inline uint32_t calls = 0, failAt = 0;
    static inline std::map<void *, std::string> live;
    static inline std::map<void *, std::string> freedAt;
    static inline void *first = nullptr;
    static inline std::string firstTag;

    static std::string tag(const char *func, const char *file) {
        return std::string(func ? func : "") + "@" + (file ? file : "");
    }
    static void *take(const char *func, const char *file, void *block) {
        if (block) {
            live[block] = tag(func, file);
            if (!first) {
                first = block;
                firstTag = tag(func, file);
            }
        }
        return block;
    }
    static void *allocate(const char *func, const char *file, int32_t line, size_t size) {
        if (++calls == failAt) return nullptr;
        return take(func, file, saved->malloc(func, file, line, size));
    }
    static void *allocateZero(const char *func, const char *file, int32_t line, size_t size) {
        if (++calls == failAt) return nullptr;
        return take(func, file, saved->calloc(func, file, line, size));
    }
    static void *reallocate(const char *func, const char *file, int32_t line, void *block, size_t size) {
        if (++calls == failAt) return nullptr;
        void *moved = saved->realloc(func, file, line, block, size);
        if (moved && block) live.erase(block);
        return moved ? take(func, file, moved) : nullptr;
    }
    static void release(const char *func, const char *file, int32_t line, void *block) {
        if (block) {
            live.erase(block);
            freedAt[block] = tag(func, file);
        }
        saved->free(func, file, line, block);
    }
    // Runs one construction with the n-th allocation refused.
    template <class F> static Failure attempt(HookGuard &guard, uint32_t n, F &&construct) {
        saved = &guard;
        calls = 0;
        failAt = n;
        live.clear();
        freedAt.clear();
        first = nullptr;
        firstTag.clear();
        omalloc = allocate;
        ocalloc = allocateZero;
        orealloc = reallocate;
        ofree = release;
        Failure f = failureOf(construct);
        guard.restore();
        return f;
    }
};

// The constructors allocate the record with the caller's place; an initialiser that raises
// at any of its allocations leaves nothing allocated (the record released by the
// constructor, or disposed with what it had set up), and the error reaches the caller.
TEST_F(Inputs, ConstructorsReleaseEverythingWhenTheirInitialiserRaises) {
    char buf[24] = "abc";
    uint64_t value = 0;
    struct Case {
        const char *name;
        std::function<void()> construct;
    } cases[] = {
        {"textInputLabelNewL",
         [&] { dispose(&textInputLabelNewL("caller", "tests/menus/here", 7, 23, buf)->label.c.d); }},
        {"uint64InputNewL", [&] { dispose(&uint64InputNewL("caller", "tests/menus/here", 7, 8, &value)->bar.c.d); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool built = false, releasedHere = false;
        for (uint32_t n = 1; n < 500 && !built; n++) {
            HookGuard guard;
            Failure f = Allocations::attempt(guard, n, c.construct);
            if (n > 1) {
                EXPECT_EQ(Allocations::firstTag, "caller@tests/menus/here") << n;
            }
            EXPECT_TRUE(Allocations::live.empty()) << "allocation " << n << " refused: "
                                                   << Allocations::live.size() << " blocks left, the first from "
                                                   << Allocations::live.begin()->second;
            if (!f.raised) {
                built = true;
                continue;
            }
            EXPECT_EQ(f.type, EX_OUT_OF_MEMORY) << n;
            EXPECT_EQ(f.message, "Out of memory") << n;
            if (n > 1 && Allocations::freedAt[Allocations::first] == c.name + std::string("@src/menus/TextInput"))
                releasedHere = true;
        }
        EXPECT_TRUE(built);
        // A record refused before its Disposable was set up is released by the constructor.
        EXPECT_TRUE(releasedHere);
    }
}

TEST_F(Inputs, HexInputTypesPastesAndClearsDigits) {
    uint64_t value = 0;
    Uint64Input *in = uint64InputNewL(__func__, "tests", __LINE__, 8, &value);
    uint64InputFocus(in);
    in->cursor = 7;
    uint64InputChar('a', 1);
    EXPECT_EQ(value, 10u);
    EXPECT_EQ(in->cursor, 0u);
    uint64InputChar('F', 1);
    uint64InputChar('z', 1);  // not a digit
    EXPECT_EQ(value, 0xF000000Au);
    struct Case {
        const char *clip;
        uint64_t want;
    } cases[] = {{"0x00ff", 0xFF}, {"  123456789 ", 0x23456789}, {"", 0}, {"0XAbC", 0xABC}};
    for (const Case &c : cases) {
        value = 77;
        clipboard = c.clip;
        uint64InputPaste(in);
        EXPECT_EQ(value, c.want) << c.clip;
    }
    value = 5;
    clipboard = "12G4";
    testing::internal::CaptureStderr();
    uint64InputPaste(in);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Paste error: Invalid hex digit G");
    EXPECT_EQ(value, 5u);
    // Backspace steps left (wrapping) and clears that digit; Delete clears the one under it.
    value = 0x12345678;
    in->cursor = 0;
    std::memset(vkState, 0, sizeof vkState);
    vkState[TEXT_INPUT_KEY_BACKSPACE] = INPUT_HELD | INPUT_PRESSED;
    in->bar.c.update(&in->bar.c, -1, -1);
    EXPECT_EQ(in->cursor, 7u);
    EXPECT_EQ(value, 0x12345670u);
    std::memset(vkState, 0, sizeof vkState);
    in->bar.c.update(&in->bar.c, -1, -1);
    in->cursor = 0;
    vkState[TEXT_INPUT_KEY_DELETE] = INPUT_HELD | INPUT_PRESSED;
    in->bar.c.update(&in->bar.c, -1, -1);
    std::memset(vkState, 0, sizeof vkState);
    EXPECT_EQ(value, 0x02345670u);
    uint64InputMoveCursor(in, -1);
    EXPECT_EQ(in->cursor, 7u);
    uint64InputMoveCursor(in, 1);
    EXPECT_EQ(in->cursor, 0u);
    // Another input holding the focus: keys leave this one alone.
    uint64InputUnfocus(in);
    vkState[TEXT_INPUT_KEY_DELETE] = INPUT_HELD | INPUT_PRESSED;
    in->bar.c.update(&in->bar.c, -1, -1);
    std::memset(vkState, 0, sizeof vkState);
    EXPECT_EQ(value, 0x02345670u);
    dispose(&in->bar.c.d);
}

TEST_F(Inputs, APresetThatFailsToLoadLeavesTheSettingsAsTheyWere) {
    cgvCustomGameConf = cgvGameConfNormal();
    cgvCustomGameConf.seed = 0x1234;
    cgvCustomGameConf.width = 96;
    const CGVGameConf before = cgvCustomGameConf;
    std::filesystem::create_directory("conf");
    // A preset whose first bytes read but whose values do not validate (a map 1 point wide),
    // then one cut short in the middle of its record.
    CGVGameConf bad = cgvGameConfNormal();
    bad.width = 1;
    OutputBuffer buf{0, nullptr};
    OutputStream out = memoryOutputStream(&buf);
    cgvGameConfSave(&bad, &out);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buf.data), static_cast<uint8_t *>(buf.data) + out.written);
    ofree(__func__, "tests", __LINE__, buf.data);
    scenekit::writeFile("conf/user0.dat", bytes);
    scenekit::writeFile("conf/user1.dat", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30));
    for (uint32_t slot : {3u, 4u, 0u}) {
        bool raised = false;
        TRY
            presetLoad(slot);
        CATCH(0xFF0)
            raised = true;
        END_TRY
        EXPECT_TRUE(raised) << slot;
        EXPECT_EQ(std::memcmp(&cgvCustomGameConf, &before, sizeof before), 0) << slot;
    }
    // A good one loads whole, as a custom game whatever its mode.
    CGVGameConf good = cgvGameConfChallenge();
    good.seed = 42;
    buf = OutputBuffer{0, nullptr};
    out = memoryOutputStream(&buf);
    cgvGameConfSave(&good, &out);
    scenekit::writeFile("conf/user2.dat", std::vector<uint8_t>(static_cast<uint8_t *>(buf.data),
                                                               static_cast<uint8_t *>(buf.data) + out.written));
    ofree(__func__, "tests", __LINE__, buf.data);
    presetLoad(5);
    EXPECT_EQ(cgvCustomGameConf.seed, 42u);
    EXPECT_EQ(cgvCustomGameConf.gameMode, CGV_MODE_CUSTOM);
    EXPECT_EQ(cgvCustomGameConf.mandatoryExports, 1);
    presetLoad(1);
    EXPECT_EQ(cgvCustomGameConf.gameMode, CGV_MODE_CUSTOM);
    EXPECT_EQ(cgvCustomGameConf.mandatoryExports, 0);
}

TEST_F(Inputs, ASaveWithAGameModeNoScreenKnowsIsRefusedWithAMessage) {
    newGame();
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    dispose(&cgvScene->disposable);
    // The state block follows the tag, the version and the 24-byte clock: mode at 30, end at 28.
    const size_t state = 4 + 4 + 24;
    for (auto [offset, value, message] : {std::tuple<size_t, uint8_t, const char *>{state + 30, 7, "Illegal game mode 7"},
                                          {state + 28, 9, "Illegal game end 9"}}) {
        std::vector<uint8_t> bad = bytes;
        bad[offset] = value;
        std::string got;
        TRY
            scenekit::loadBytes(bad);
        CATCH(EX_BAD_DATA)
            got = exceptionCurrent()->message;
        END_TRY
        EXPECT_EQ(got, message);
    }
    scenekit::loadBytes(bytes);
    dispose(&cgvScene->disposable);
}

TEST_F(Inputs, HouseVariation) {
    EXPECT_EQ(scoreHouseVariation(0, 0), 0u);
    EXPECT_EQ(scoreHouseVariation(70, 5), 100u);
    EXPECT_EQ(scoreHouseVariation(15, 10), 11u);
}

}  // namespace
