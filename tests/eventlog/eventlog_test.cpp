// The event log: adding entries, the ticker's announcements and sounds, causes that vanish
// with their objects, opening a cause, and the log section (round trip, exact bytes, and
// damaged sections).
#include "testkit/GuiTestKit.h"

#include <string>
#include <vector>

#include "src/EventLog.h"
#include "src/EventLogTicker.h"
#include "src/Refusal.h"

using namespace gk;

namespace {

// A train or structure stand-in: a Disposable first, like the real records.
struct Object {
    // First member, so a pointer to the Object is also a pointer to its Disposable; the log's
    // cause pointers and the dispose calls both use that one address.
    Disposable d;
    // Read by the structureRect hook as the structure's rectangle.
    int32_t rect[4];
};

// These record what the hooks installed in SetUp receive, in call order, so a test can compare
// whole sequences; SetUp empties them.
std::vector<Sound *> played;
std::vector<std::string> errors;
std::vector<std::vector<float>> looks;
std::vector<CGVEventLogEntry *> shownEntries;

class EventLogTest : public GuiTest {
  protected:
    CGVEventLog log;
    Component ticker;  // the log's ticker, as the game screen's status bar holds it
    // Set once the log is initialised; a test that disposes the log itself clears it so TearDown
    // does not dispose it a second time.
    bool logLive = false;
    // Its bytes serve only as distinct addresses for the fake sounds and a sprite texture; the
    // offsets used all fall within its 18 bytes.
    char soundStorage[18];

    // Sounds are told apart by address alone, so each offset gives a distinct Sound pointer for
    // the playSound hook to record.
    Sound *fakeSound(int i) { return reinterpret_cast<Sound *>(&soundStorage[i]); }

    void SetUp() override {
        GuiTest::SetUp();
        cgvArt = CGVArt{};
        cgvArt.ubuntu12 = fonts.font;
        cgvArt.ev_bad = fakeSound(0);
        cgvArt.ev_minor = fakeSound(2);
        cgvArt.ev_stuck = fakeSound(5);
        cgvArt.ev_news = fakeSound(15);
        // The recorders are globals because the hooks are captureless lambdas; clearing them here
        // keeps one test's calls out of the next.
        played.clear(), errors.clear(), looks.clear(), shownEntries.clear();
        cgvEventLogServices = CGVEventLogServices{};
        cgvRefusalHooks = CGVRefusalHooks{};
        cgvEventLogServices.playSound = [](Sound *s) { played.push_back(s); };
        cgvRefusalHooks.popup = [](const char *t) { errors.push_back(t); };
        cgvEventLogServices.lookAt = [](float x, float y, float h) { looks.push_back({x, y, h}); };
        // The height depends on both coordinates, so a recorded look shows which point was asked
        // for: (12, 21) gives 12.21.
        cgvEventLogServices.mapHeightAt = [](float x, float y) { return x + y / 100.0f; };
        // Every train reports the position (3, 4, 1), whichever train is passed.
        cgvEventLogServices.trainPosition = [](float out[3], void *) { out[0] = 3, out[1] = 4, out[2] = 1; };
        // Copies the Object's rect and reports 6 through the third argument.
        cgvEventLogServices.structureRect = [](const void *s, int32_t r[4], uint32_t *g) {
            std::memcpy(r, static_cast<const Object *>(s)->rect, sizeof(int32_t) * 4);
            *g = 6;
        };
        cgvEventLogServices.show = [](CGVEventLogEntry *e) { shownEntries.push_back(e); };
        cgvEventLogInit(&log);
        // The ticker is set up after the log it reads from, with a null third argument.
        cgvEventLogTickerInit(&ticker, &log, nullptr);
        logLive = true;
        // The expected text y of 10 in the paint test is half this height.
        ticker.w = 300, ticker.h = 20;
    }
    void TearDown() override {
        // Disposes the log only if the test has not already done so.
        if (logLive) dispose(&log.d);
        cgvEventLogServices = CGVEventLogServices{};
        cgvRefusalHooks = CGVRefusalHooks{};
        cgvArt = CGVArt{};
        GuiTest::TearDown();
    }
    // One ticker frame; the -1 arguments are passed as they stand.
    void update() { tevlUpdate(&ticker, -1, -1); }
};

void objectInit(Object *o) {
    // Zeroes the rect and the Disposable before the Disposable is set up with no parent.
    std::memset(o, 0, sizeof *o);
    disposableInitL("objectInit", "test", __LINE__, &o->d, nullptr);
}

// Saves into a growing memory buffer, copies out exactly the bytes written, then frees the buffer
// so the caller holds only the vector.
std::vector<uint8_t> saveBytes(const CGVEventLog *log, const LHMap *structures, const LHMap *trains) {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    cgvEventLogSave(log, &out, structures, trains);
    auto *p = static_cast<uint8_t *>(buffer.data);
    std::vector<uint8_t> bytes(p, p + out.written);
    ofree("saveBytes", "test", __LINE__, buffer.data);
    return bytes;
}

struct Bytes {
    std::vector<uint8_t> b;
    Bytes &u(uint32_t v) {
        // Writes v little-endian, lowest byte first, the order the expected sections below are
        // built in.
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // A u32 length, then the raw characters with no terminator, so s("") is four zero bytes.
    Bytes &s(const std::string &t) {
        u(uint32_t(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
};

// Runs the load inside failureOf so a raised failure comes back as a value; a type of 0 means the
// load finished.
Failure loadFailure(CGVEventLog *log, const std::vector<uint8_t> &bytes, const AList *structures, const AList *trains) {
    return failureOf([&] {
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        cgvEventLogLoad(log, &in, structures, trains);
    });
}

}  // namespace

TEST_F(EventLogTest, AddingFormatsTextInline) {
    // Formatting happens when the entry is added, from printf-style arguments.
    cgvEventLog(&log, CGVEVQ_NEWS, CGV_CAUSE_NONE, nullptr, "Town %s grew to %d houses", "Ashby", 120);
    ASSERT_EQ(log.entries.count, 1u);
    CGVEventLogEntry *e = cgvEventLogEntry(&log, 0);
    EXPECT_STREQ(e->text, "Town Ashby grew to 120 houses");
    EXPECT_EQ(e->quality, uint32_t(CGVEVQ_NEWS));
    // Shown 0 and phase 1.0 describe a ticker that has announced nothing and is not
    // mid-announcement.
    EXPECT_EQ(log.shown, 0u);
    EXPECT_EQ(log.phase, 1.0f);
    EXPECT_TRUE(played.empty());  // announced by the ticker, not by adding
    // 18 is one past the last quality (the reflection test accepts 0 to 17), so the entry is
    // refused with EX_ILLEGAL and the log keeps its one entry.
    Failure f = failureOf([&] { cgvEventLog(&log, 18, CGV_CAUSE_NONE, nullptr, "x"); });
    EXPECT_EQ(f.type, uint32_t(EX_ILLEGAL));
    EXPECT_EQ(log.entries.count, 1u);
    EXPECT_STREQ(vsGet(ticker.tooltip),
                 "Left click to open last shown event in event log, or right click to go to its location");
}

TEST_F(EventLogTest, TickerAnnouncesInOrderFasterWhileOthersWait) {
    cgvEventLog(&log, CGVEVQ_STIGMA, 0, nullptr, "first");
    cgvEventLog(&log, CGVEVQ_STUCK, 0, nullptr, "second");
    cgvEventLog(&log, CGVEVQ_NEWS, 0, nullptr, "third");
    // The first frame starts announcing the first entry: its sound plays and phase advances by 3
    // waiting entries / 300 = 0.01.
    update();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], fakeSound(0));
    EXPECT_NEAR(log.phase, 3.0f / 300.0f, 1e-6);
    // "first" has 5 glyphs at 6 units each in the test font.
    EXPECT_EQ(log.textWidth, 5u * 6u);
    // Frames each announcement lasts: about 300 / waiting entries.
    std::vector<int> frames;
    // Starts at 1 because the frame above already belongs to the first announcement.
    int n = 1;
    uint32_t shown = 0;
    for (int i = 0; i < 2000 && log.shown < 3; i++) {
        update();
        n++;
        if (log.shown != shown) {
            frames.push_back(n);
            n = 0;
            shown = log.shown;
        }
    }
    ASSERT_EQ(frames.size(), 3u);
    // 3 waiting entries give about 300 / 3 = 100 frames, then 2 give 150 and the last one alone
    // 300.
    EXPECT_NEAR(frames[0], 100, 1);
    EXPECT_NEAR(frames[1], 150, 1);
    EXPECT_NEAR(frames[2], 300, 1);
    EXPECT_EQ(played, (std::vector<Sound *>{fakeSound(0), fakeSound(5), fakeSound(15)}));
    EXPECT_GE(log.phase, 1.0f);
    // With phase at or past 1 and nothing waiting, a further frame plays no sound.
    update();
    EXPECT_EQ(played.size(), 3u);  // idle
}

TEST_F(EventLogTest, SilentEntriesAreLoggedButNeverAnnounced) {
    cgvEventLog(&log, CGVEVQ_SILENT, 0, nullptr, "quiet");
    cgvEventLog(&log, CGVEVQ_GOOD, 0, nullptr, "loud");
    // The silent entry is passed over in one frame: shown moves to 1 but phase stays at or above 1
    // and no sound plays.
    update();
    EXPECT_EQ(log.shown, 1u);
    EXPECT_GE(log.phase, 1.0f);
    EXPECT_TRUE(played.empty());
    update();
    EXPECT_EQ(played, (std::vector<Sound *>{fakeSound(2)}));
    EXPECT_LT(log.phase, 1.0f);
    // A quality whose sound is not loaded is announced without sound.
    cgvArt.ev_minor = nullptr;
    // Enough frames for the running announcement, about 300 with one entry waiting, to finish.
    for (int i = 0; i < 400; i++) update();
    cgvEventLog(&log, CGVEVQ_GOOD, 0, nullptr, "no sound");
    update();
    EXPECT_EQ(played.size(), 1u);
    // Phase below 1 shows the announcement is running although nothing played.
    EXPECT_LT(log.phase, 1.0f);
    // Both stay in the log and in its section.
    std::vector<uint8_t> bytes = saveBytes(&log, nullptr, nullptr);
    CGVEventLog copy;
    cgvEventLogInit(&copy);
    EXPECT_EQ(loadFailure(&copy, bytes, nullptr, nullptr).type, 0u);
    ASSERT_EQ(copy.entries.count, 3u);
    EXPECT_EQ(cgvEventLogEntry(&copy, 0)->quality, uint32_t(CGVEVQ_SILENT));
    EXPECT_STREQ(cgvEventLogEntry(&copy, 0)->text, "quiet");
    dispose(&copy.d);
}

TEST_F(EventLogTest, TickerPaintSlidesAcross) {
    // The texture pointer is only an address inside soundStorage.
    Sprite icon{reinterpret_cast<Tex *>(&soundStorage), 12u | 12u << 16, 0, 0, 1, 1};
    cgvArt.paper = &icon;
    cgvEventLog(&log, CGVEVQ_NEWS, 0, nullptr, "0123456789");  // 60 units wide
    // Before any update the ticker is idle and paints nothing.
    tevlPaint(&ticker);
    EXPECT_TRUE(rec.texts.empty());  // idle: nothing
    update();
    struct Case {
        float phase;
        float x;
    } cases[] = {{0.5f, 400 - 100 - 187}, {0.25f, 400 - 50 - 187}, {0.0f, 400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phase);
        // Phase is set directly to paint fixed points of the slide.
        log.phase = c.phase;
        clearRecord();
        tevlPaint(&ticker);
        ASSERT_EQ(rec.texts.size(), 1u);
        EXPECT_EQ(rec.texts[0].x, c.x);
        EXPECT_EQ(rec.texts[0].y, 10.0f);
        EXPECT_EQ(rec.texts[0].colour.argb, 0xFF000000u);
        ASSERT_EQ(rec.primitives.size(), 1u);
        // The icon is drawn 15 units left of the text and at y 4.
        EXPECT_EQ(rec.primitives[0].vertices[1].ax, c.x - 15);
        EXPECT_EQ(rec.primitives[0].vertices[1].ay, 4.0f);
    }
}

TEST_F(EventLogTest, CausesAreClearedWhenTheirObjectsGo) {
    Object train, building;
    objectInit(&train);
    objectInit(&building);
    // Object causes are passed as the address of a pointer, while an area cause is passed as the
    // array itself.
    void *t = &train, *b = &building;
    cgvEventLog(&log, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &t, "Train stuck");
    cgvEventLog(&log, CGVEVQ_ANGRY, CGV_CAUSE_STRUCTURE, &b, "Town angry");
    EXPECT_EQ(cgvEventLogEntry(&log, 0)->cause.object, &train);
    // Disposing the train clears the cause of the entry that named it; the building's entry is
    // untouched.
    dispose(&train.d);
    EXPECT_EQ(cgvEventLogEntry(&log, 0)->cause.object, nullptr);
    EXPECT_EQ(cgvEventLogEntry(&log, 1)->cause.object, &building);
    // A cleared cause reports through the refusal popup and asks for no look.
    eventLogOpenCause(cgvEventLogEntry(&log, 0));
    EXPECT_EQ(errors, (std::vector<std::string>{"The train that caused this event no longer exists"}));
    EXPECT_TRUE(looks.empty());

    // Saving writes the index of null, 0; loading restores no cause.
    LHMap trains;
    lhMapInit(&trains, 4, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    // Null must be in the map as index 0, because the cleared cause is saved as null's index.
    lhMapPut(&trains, nullptr, value64I(0));
    std::vector<uint8_t> bytes = saveBytes(&log, nullptr, &trains);
    lhMapUninit(&trains);
    // Version 0, shown 0, 2 entries, then the first entry's text, its quality, its cause kind and
    // index 0 for the cleared train.
    std::vector<uint8_t> expectedHead = Bytes().u(0).u(0).u(2).s("Train stuck").u(5).u(2).u(0).b;
    ASSERT_GE(bytes.size(), expectedHead.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(expectedHead.size())), expectedHead);

    // The log goes first: disposing the building afterwards must not touch the freed entry.
    dispose(&log.d);
    logLive = false;
    dispose(&building.d);
}

TEST_F(EventLogTest, OpeningCauses) {
    Object building;
    objectInit(&building);
    building.rect[0] = 5, building.rect[1] = 7, building.rect[2] = 3, building.rect[3] = 2;
    void *b = &building, *t = &building;
    int32_t area[4] = {10, 20, 4, 2};
    cgvEventLog(&log, CGVEVQ_NEWS, CGV_CAUSE_AREA, area, "area");
    cgvEventLog(&log, CGVEVQ_NEWS, CGV_CAUSE_STRUCTURE, &b, "building");
    cgvEventLog(&log, CGVEVQ_NEWS, CGV_CAUSE_TRAIN, &t, "train");
    cgvEventLog(&log, CGVEVQ_NEWS, CGV_CAUSE_NONE, nullptr, "nothing");
    // The entry with no cause asks for no look, so four opens give three looks.
    for (uint32_t i = 0; i < 4; i++) eventLogOpenCause(cgvEventLogEntry(&log, i));
    ASSERT_EQ(looks.size(), 3u);
    // The area {10, 20, 4, 2} is looked at from its centre (10 + 4/2, 20 + 2/2) = (12, 21), at the
    // hook's height 12 + 21/100.
    EXPECT_EQ(looks[0], (std::vector<float>{12.0f, 21.0f, 12.0f + 21.0f / 100.0f}));
    // The building's rect {5, 7, 3, 2} gives the centre (5 + 3/2, 7 + 2/2) = (6.5, 8.0).
    EXPECT_EQ(looks[1], (std::vector<float>{6.5f, 8.0f, 1.5f}));
    // The train's x and y come straight from the trainPosition hook.
    EXPECT_EQ(looks[2], (std::vector<float>{3.0f, 4.0f, 1.25f}));
    dispose(&building.d);
    // After disposal the structure cause is cleared, so opening it gives the building message
    // instead of a look.
    eventLogOpenCause(cgvEventLogEntry(&log, 1));
    EXPECT_EQ(errors, (std::vector<std::string>{"The building that caused this event no longer exists"}));
}

TEST_F(EventLogTest, TickerClicks) {
    // Empty log: the window opens with no entry; a right click does nothing.
    guiResize(&ticker, 300, 20);
    mouseTo(10, 10);
    press(0);
    frame(&ticker, 300, 20);
    release(0);
    frame(&ticker, 300, 20);
    // With no entries a left click still opens the window, passing null.
    EXPECT_EQ(shownEntries, (std::vector<CGVEventLogEntry *>{nullptr}));
    press(1);
    frame(&ticker, 300, 20);
    release(1);
    frame(&ticker, 300, 20);
    // A right click on an empty log neither looks nor reports an error.
    EXPECT_TRUE(looks.empty());
    EXPECT_TRUE(errors.empty());

    int32_t area[4] = {0, 0, 2, 2};
    cgvEventLog(&log, CGVEVQ_NEWS, CGV_CAUSE_AREA, area, "here");
    press(1);
    frame(&ticker, 300, 20);
    release(1);
    frame(&ticker, 300, 20);
    // Now a right click looks at the area of the newest entry.
    EXPECT_EQ(looks.size(), 1u);
    press(0);
    frame(&ticker, 300, 20);
    release(0);
    frame(&ticker, 300, 20);
    ASSERT_EQ(shownEntries.size(), 2u);
    // A left click opens the window at that entry.
    EXPECT_EQ(shownEntries[1], cgvEventLogEntry(&log, 0));
}

TEST_F(EventLogTest, SectionRoundTrip) {
    Object trainA, trainB, house;
    objectInit(&trainA), objectInit(&trainB), objectInit(&house);
    void *a = &trainA, *b = &trainB, *h = &house;
    int32_t area[4] = {-3, 40, 5, 6};
    cgvEventLog(&log, CGVEVQ_CONCLUSION, CGV_CAUSE_NONE, nullptr, "Contract %s concluded", "Ore");
    cgvEventLog(&log, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &b, "B stuck");
    cgvEventLog(&log, CGVEVQ_ANGRY, CGV_CAUSE_STRUCTURE, &h, "House angry");
    cgvEventLog(&log, CGVEVQ_WAKEUP, CGV_CAUSE_AREA, area, "%s", "");
    cgvEventLog(&log, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &a, "A stuck");
    // Shown is set directly so the section carries a non-zero ticker place.
    log.shown = 2;

    LHMap trains, structures;
    lhMapInit(&trains, 4, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&structures, 4, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    // Null maps to index 0 so cleared causes have an index; live objects are numbered from 1.
    lhMapPut(&trains, nullptr, value64I(0));
    lhMapPut(&trains, &trainA, value64I(1));
    lhMapPut(&trains, &trainB, value64I(2));
    lhMapPut(&structures, nullptr, value64I(0));
    lhMapPut(&structures, &house, value64I(1));
    std::vector<uint8_t> bytes = saveBytes(&log, &structures, &trains);
    lhMapUninit(&trains);
    lhMapUninit(&structures);

    Bytes expected;
    // Header: version 0, shown 2, then 5 entries.
    expected.u(0).u(2).u(5);
    expected.s("Contract Ore concluded").u(3).u(0);
    expected.s("B stuck").u(5).u(2).u(2);
    expected.s("House angry").u(6).u(3).u(1);
    // An area cause writes its four ints as they are, -3 as its two's-complement u32; the empty
    // text is just a zero length.
    expected.s("").u(13).u(1).u(uint32_t(-3)).u(40).u(5).u(6);
    expected.s("A stuck").u(5).u(2).u(1);
    EXPECT_EQ(bytes, expected.b);

    // Loaded objects in saved order, null first.
    Object loadedA, loadedB, loadedHouse;
    objectInit(&loadedA), objectInit(&loadedB), objectInit(&loadedHouse);
    AList trainList, structureList;
    aListInit(&trainList, 4);
    aListInit(&structureList, 4);
    // The lists are indexed by the saved numbers, so slot 0 holds null just as the maps did.
    aListAdd(&trainList, value64P(nullptr));
    aListAdd(&trainList, value64P(&loadedA));
    aListAdd(&trainList, value64P(&loadedB));
    aListAdd(&structureList, value64P(nullptr));
    aListAdd(&structureList, value64P(&loadedHouse));
    CGVEventLog copy;
    cgvEventLogInit(&copy);
    Failure f = loadFailure(&copy, bytes, &structureList, &trainList);
    EXPECT_EQ(f.type, 0u) << f.message;
    ASSERT_EQ(copy.entries.count, 5u);
    EXPECT_EQ(copy.shown, 2u);
    EXPECT_STREQ(cgvEventLogEntry(&copy, 0)->text, "Contract Ore concluded");
    // Each saved index picks the loaded list's object in that slot: 2 gives loadedB, 1 gives
    // loadedHouse.
    EXPECT_EQ(cgvEventLogEntry(&copy, 1)->cause.object, &loadedB);
    EXPECT_EQ(cgvEventLogEntry(&copy, 2)->cause.object, &loadedHouse);
    EXPECT_EQ(cgvEventLogEntry(&copy, 3)->cause.area[0], -3);
    EXPECT_EQ(cgvEventLogEntry(&copy, 3)->cause.area[3], 6);
    EXPECT_STREQ(cgvEventLogEntry(&copy, 3)->text, "");
    EXPECT_EQ(cgvEventLogEntry(&copy, 4)->cause.object, &loadedA);
    // Restored causes are cleared like new ones.
    dispose(&loadedB.d);
    EXPECT_EQ(cgvEventLogEntry(&copy, 1)->cause.object, nullptr);
    EXPECT_EQ(saveBytes(&copy, nullptr, nullptr).size(), bytes.size());
    // The copy is disposed before the loaded objects it watches.
    dispose(&copy.d);
    aListUninit(&trainList);
    aListUninit(&structureList);
    dispose(&loadedA.d), dispose(&loadedHouse.d);
    dispose(&trainA.d), dispose(&trainB.d), dispose(&house.d);
}

TEST_F(EventLogTest, DamagedSections) {
    AList trains;
    aListInit(&trains, 2);
    // Two slots, so train indices 0 and 1 are in range and 5 fails as "5/2".
    aListAdd(&trains, value64P(nullptr));
    aListAdd(&trains, value64P(nullptr));
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t type;
        const char *message;
        uint32_t entries;  // appended before the failure, freed with the log
    } cases[] = {
        {"version", Bytes().u(1).u(0).u(0).b, EX_BAD_DATA, "Unsupported event log version 1", 0},
        {"quality", Bytes().u(0).u(0).u(1).s("x").u(18).u(0).b, EX_BAD_DATA, "Unknown event quality 18", 1},
        {"huge length", Bytes().u(0).u(0).u(1).u(0xFFFFFFF0u).u(0).b, EX_BAD_DATA, "Event log entry 0 too long: 4294967280", 0},
        {"length past end", Bytes().u(0).u(0).u(1).u(9).u(1).b, EX_BAD_DATA, "Event log entry 0 too long: 9", 0},
        {"train index", Bytes().u(0).u(0).u(1).s("t").u(5).u(2).u(5).b, EX_BAD_DATA, "Train ID out of bounds: 5/2", 1},
        {"structure index", Bytes().u(0).u(0).u(1).s("s").u(5).u(3).u(0).b, EX_BAD_DATA, "Structure ID out of bounds: 0/0", 1},
        {"truncated area", Bytes().u(0).u(0).u(1).s("a").u(5).u(1).u(7).b, EX_END_OF_BUFFER, "Unexpected end of stream", 1},
        {"count past end", Bytes().u(0).u(0).u(3).s("a").u(5).u(0).b, EX_END_OF_BUFFER, "Unexpected end of stream", 1},
    };
    // The empty structure list has no slot even for index 0, so that index fails as "0/0"; the
    // quality and index cases leave their entry appended, while the length cases stop before any
    // entry.
    AList noStructures;
    aListInit(&noStructures, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CGVEventLog l;
        cgvEventLogInit(&l);
        // Each case loads into a fresh log, disposed afterwards together with whatever it
        // appended.
        Failure f = loadFailure(&l, c.bytes, &noStructures, &trains);
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(l.entries.count, c.entries);
        dispose(&l.d);
    }
    aListUninit(&noStructures);
    aListUninit(&trains);
}

TEST(EventQuality, Reflection) {
    // Valid qualities run from 0 to 17; 18 gives -1.
    EXPECT_EQ(kivIndex_CGVEventQuality(0), 0);
    EXPECT_EQ(kivIndex_CGVEventQuality(17), 17);
    EXPECT_EQ(kivIndex_CGVEventQuality(18), -1);
    EXPECT_STREQ(kivStr_CGVEventQuality(7), "CGVEVQ_SILENT");
    EXPECT_STREQ(kivStr_CGVEventQuality(-1), "Invalid enum CGVEventQuality");
    EXPECT_EQ(kivOrd_CGVEventQuality("CGVEVQ_CATASTROPHIC"), 17);
    // Only the silent quality lacks a sound, and the loop below checks every other one has one.
    EXPECT_EQ(kivAttr_CGVEventQuality(CGVEVQ_SILENT)->sound, nullptr);
    // Attributes point into cgvArt's fields, so they compare by address.
    EXPECT_EQ(kivAttr_CGVEventQuality(CGVEVQ_STUCK)->icon, &cgvArt.status[7]);
    EXPECT_EQ(kivAttr_CGVEventQuality(CGVEVQ_CATASTROPHIC)->sound, &cgvArt.ev_catastrophic);
    EXPECT_EQ(kivAttr_CGVEventQuality(18), nullptr);
    for (int32_t q = 0; q < 18; q++) {
        if (q != CGVEVQ_SILENT) {
            EXPECT_NE(kivAttr_CGVEventQuality(q)->sound, nullptr) << q;
        }
    }
}

TEST_F(EventLogTest, WithoutItsFontTheTickerStillAnnounces) {
    // With no font the ticker measures no text, so textWidth stays 0 and paint draws no text, yet
    // the sound still plays.
    cgvArt.ubuntu12 = nullptr;
    CGVEventLog bare;
    cgvEventLogInit(&bare);
    Component bareTicker;
    cgvEventLogTickerInit(&bareTicker, &bare, nullptr);
    bareTicker.w = 100, bareTicker.h = 10;
    cgvEventLog(&bare, CGVEVQ_STUCK, 0, nullptr, "no font");
    tevlUpdate(&bareTicker, -1, -1);
    EXPECT_EQ(played, (std::vector<Sound *>{fakeSound(5)}));
    EXPECT_EQ(bare.textWidth, 0u);
    tevlPaint(&bareTicker);
    EXPECT_TRUE(rec.texts.empty());
    // 300 frames complete the single announcement, so shown reaches 1.
    for (int i = 0; i < 300; i++) tevlUpdate(&bareTicker, -1, -1);
    EXPECT_EQ(bare.shown, 1u);
    dispose(&bare.d);
}

// A train that keeps saying the same thing has one entry, moved to the end each time; the log
// keeps its newest entries, the ticker its place, and a long log read from a file its newest.
TEST_F(EventLogTest, TheLogIsBounded) {
    Object stuck, other;
    objectInit(&stuck), objectInit(&other);
    void *t = &stuck, *o = &other;
    cgvEventLog(&log, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &t, "Train has no engine");
    cgvEventLog(&log, CGVEVQ_NEWS, CGV_CAUSE_NONE, nullptr, "news");
    cgvEventLog(&log, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &o, "Train has no engine");
    // Marks every entry announced so the effect of a repeat on shown can be seen.
    log.shown = 3;  // all three announced
    // Same train and same text as its newest entry: that entry moves to the end rather than a new
    // one being added, leaving news first, and shown drops from 3 to 2 so the ticker reaches it
    // again.
    cgvEventLog(&log, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &t, "Train has no engine");
    ASSERT_EQ(log.entries.count, 3u);
    EXPECT_STREQ(cgvEventLogEntry(&log, 0)->text, "news");
    EXPECT_EQ(cgvEventLogEntry(&log, 2)->cause.object, &stuck);
    EXPECT_EQ(log.shown, 2u) << "the repeat is announced again";
    // Something else of the same train is an entry of its own; a repeat of an older entry of
    // the train (not its newest) is one too.
    cgvEventLog(&log, CGVEVQ_REMINDER, CGV_CAUSE_TRAIN, &t, "Train has stopped at Halt");
    // The train's newest entry is now the reminder, so this repeat is a new entry, making 5.
    cgvEventLog(&log, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &t, "Train has no engine");
    EXPECT_EQ(log.entries.count, 5u);

    // 5 + LIMIT + 10 entries against a bound of LIMIT drops the oldest 15, the 5 above and entries
    // 0 to 9, so "entry 10" comes first.
    for (uint32_t i = 0; i < CGV_EVENT_LOG_LIMIT + 10; i++)
        cgvEventLog(&log, CGVEVQ_SILENT, CGV_CAUSE_NONE, nullptr, "entry %u", i);
    ASSERT_EQ(log.entries.count, uint32_t(CGV_EVENT_LOG_LIMIT));
    EXPECT_STREQ(cgvEventLogEntry(&log, 0)->text, "entry 10");
    // The ticker's place was on dropped entries, so shown falls to 0.
    EXPECT_EQ(log.shown, 0u);
    // The dropped entries no longer watch their trains.
    dispose(&stuck.d);
    dispose(&other.d);

    // A log saved before the bound: its newest entries, the ticker's place kept on them.
    Bytes big;
    // Version 0, shown LIMIT + 2, then LIMIT + 3 entries with no causes.
    big.u(0).u(CGV_EVENT_LOG_LIMIT + 2).u(CGV_EVENT_LOG_LIMIT + 3);
    for (uint32_t i = 0; i < CGV_EVENT_LOG_LIMIT + 3; i++) big.s("e" + std::to_string(i)).u(7).u(0);
    CGVEventLog copy;
    cgvEventLogInit(&copy);
    Failure f = loadFailure(&copy, big.b, nullptr, nullptr);
    EXPECT_FALSE(f.raised) << f.message;
    ASSERT_EQ(copy.entries.count, uint32_t(CGV_EVENT_LOG_LIMIT));
    // Keeping the newest LIMIT drops e0 to e2, and shown moves down by the same 3 to LIMIT - 1.
    EXPECT_STREQ(cgvEventLogEntry(&copy, 0)->text, "e3");
    EXPECT_EQ(copy.shown, uint32_t(CGV_EVENT_LOG_LIMIT) - 1);
    dispose(&copy.d);
}

// A file may carry any count of entries: the reader keeps the newest ones and reads past the
// rest without holding them, so a log of many entries loads in the memory of the kept ones
// (and in time: trimming them one by one afterwards took minutes). The skipped entries are
// still checked.
namespace {
uint64_t allocations = 0;
// The allocator taken from the hook guard, so counting still allocates through it.
OMallocFn countedMalloc = nullptr;
// Counts every omalloc call made while it is installed.
void *countingMalloc(const char *func, const char *file, int32_t line, size_t size) {
    allocations++;
    return countedMalloc(func, file, line, size);
}
}  // namespace

TEST_F(EventLogTest, AHugeLogLoadsOnlyItsNewestEntries) {
    const uint32_t count = 100000;
    Bytes many;
    // count - 2 of count entries shown; only the last has text, marking where the kept ones end.
    many.u(0).u(count - 2).u(count);
    for (uint32_t i = 0; i < count; i++) many.s(i + 1 == count ? "last" : "").u(7).u(0);
    CGVEventLog copy;
    cgvEventLogInit(&copy);
    Failure f;
    {
        // The counting hook is installed only inside this block; the guard goes out of scope
        // before the checks.
        HookGuard hooks;
        countedMalloc = hooks.malloc;
        omalloc = countingMalloc;
        allocations = 0;
        f = loadFailure(&copy, many.b, nullptr, nullptr);
    }
    EXPECT_FALSE(f.raised) << f.message;
    ASSERT_EQ(copy.entries.count, uint32_t(CGV_EVENT_LOG_LIMIT));
    // A few dozen allocations beyond one per kept entry are allowed; holding all 100000 entries
    // would far exceed this.
    EXPECT_LE(allocations, uint64_t(CGV_EVENT_LOG_LIMIT) + 64) << "only the kept entries are held";
    EXPECT_STREQ(cgvEventLogEntry(&copy, CGV_EVENT_LOG_LIMIT - 1)->text, "last");
    // Dropping count - LIMIT entries moves shown from count - 2 down to LIMIT - 2.
    EXPECT_EQ(copy.shown, uint32_t(CGV_EVENT_LOG_LIMIT) - 2);
    dispose(&copy.d);

    // A skipped entry with a bad quality is refused as a kept one is.
    Bytes bad;
    // LIMIT + 1 entries, so only the first, the one with quality 9999, is skipped.
    bad.u(0).u(0).u(CGV_EVENT_LOG_LIMIT + 1).s("").u(9999).u(0);
    for (uint32_t i = 0; i < CGV_EVENT_LOG_LIMIT; i++) bad.s("").u(7).u(0);
    CGVEventLog broken;
    cgvEventLogInit(&broken);
    f = loadFailure(&broken, bad.b, nullptr, nullptr);
    EXPECT_EQ(f.type, EX_BAD_DATA);
    EXPECT_EQ(f.message, "Unknown event quality 9999");
    dispose(&broken.d);
}
