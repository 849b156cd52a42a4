// Achievements: the award rule, the exact bytes of "achievements.dat", reading damaged or
// foreign files, write failures, the saved form of a game's set, and the badge.
#include "testkit/GuiTestKit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Vorn/src/math/Color.h"
#include "src/AchievementBadge.h"

using namespace gk;

namespace {

// Builds files byte by byte: u appends a 32-bit word low byte first, and s appends the text's
// length as such a word, then its characters with no terminator. For example, s("ab") gives 02 00
// 00 00 'a' 'b'.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes &u(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes &s(const std::string &t) {
        u(uint32_t(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
};

// Reads the whole file. A file that does not exist gives an empty vector, and the award-rule test
// relies on that to show nothing was written.
std::vector<uint8_t> readFile(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates first, so an empty vector leaves an empty file, as the "empty file" case needs.
void writeFile(const char *path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs in a fresh per-user directory of its own.
class Achievements : public GuiTest {
  protected:
    // oldDir is restored in TearDown. dir is the temporary directory the test works in, so every
    // relative "achievements.dat" below lands there and not beside the test program.
    std::string oldDir, dir;
    // True while cgvAchievementsInit has run without a matching dispose, so TearDown disposes
    // exactly once; tests that dispose by hand clear it.
    bool initialised = false;

    void SetUp() override {
        GuiTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        char templ[] = "/tmp/cgv-achievements-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Clears any art left by an earlier test and gives the badge only the GUI kit's font; the
        // badge test adds its own textures and sprites.
        cgvArt = CGVArt{};
        cgvArt.ubuntu12 = fonts.font;
    }
    void TearDown() override {
        if (initialised) cgvAchievementsDispose();
        // Each removal may fail because its target is absent, and that is ignored. rmdir covers
        // the directory the write-failure test makes at the file's name, and it runs before the
        // temporary directory itself, which rmdir removes only when empty.
        std::remove("achievements.dat.tmp");
        std::remove("achievements.dat");
        rmdir("achievements.dat");
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        rmdir(dir.c_str());
        cgvArt = CGVArt{};
        GuiTest::TearDown();
    }
    // Loads the file and returns what went to the error stream.
    std::string init() {
        // Capture starts before the load so read errors can be compared as text.
        testing::internal::CaptureStderr();
        cgvAchievementsInit();
        initialised = true;
        return testing::internal::GetCapturedStderr();
    }
};

// Lists the members among 0..63. The enumeration runs from 1 to 36 (see the reflection test), so
// this range covers it.
std::vector<int32_t> members(const BitSet *set) {
    std::vector<int32_t> out;
    for (int32_t v = 0; v < 64; v++)
        if (bitSetGet(set, uint32_t(v))) out.push_back(v);
    return out;
}

}  // namespace

TEST_F(Achievements, NoFileThenFirstAwardWritesTheFile) {
    EXPECT_EQ(init(), "");
    EXPECT_TRUE(members(&cgvAchievementsEarned).empty());
    EXPECT_TRUE(members(&cgvAchievementsChallenge).empty());
    // The third argument 1 saves at once. The file is version 0, an earned count of 1 with its
    // name, and a challenge count of 0: 4 + 4 + 36 + 4 = 48 bytes.
    EXPECT_EQ(cgvAchievementAward(0, CGV_ACHIEVEMENT_VIC_EXPORT_METAL, 1), 1);
    std::vector<uint8_t> expected = Bytes().u(0).u(1).s("CGV_ACHIEVEMENT_VIC_EXPORT_METAL").u(0).b;
    EXPECT_EQ(expected.size(), 4u + 4u + (4u + 32u) + 4u);
    EXPECT_EQ(readFile("achievements.dat"), expected);
    struct stat st;
    EXPECT_NE(stat("achievements.dat.tmp", &st), 0);  // no temporary file left behind
}

TEST_F(Achievements, AwardRulePerMode) {
    init();
    // The first argument is the mode (0 ordinary, 1 challenge). An award returns 1 only the first
    // time in that mode.
    EXPECT_EQ(cgvAchievementAward(0, 5, 0), 1);
    EXPECT_EQ(cgvAchievementAward(0, 5, 0), 0);
    EXPECT_TRUE(cgvAchievementHas(0, 5));
    EXPECT_FALSE(cgvAchievementHas(1, 5));
    EXPECT_EQ(cgvAchievementAward(1, 5, 0), 1);
    EXPECT_EQ(cgvAchievementAward(1, 5, 0), 0);
    EXPECT_TRUE(cgvAchievementHas(1, 5));
    // Challenge awards also count as earned.
    EXPECT_EQ(cgvAchievementAward(1, 36, 0), 1);
    // Because challenge award 36 already marked it earned, the ordinary award that follows returns
    // 0.
    EXPECT_TRUE(cgvAchievementHas(0, 36));
    EXPECT_EQ(cgvAchievementAward(0, 36, 0), 0);
    // Values outside the enumeration are never recorded.
    EXPECT_EQ(cgvAchievementAward(0, 0, 0), 0);
    EXPECT_EQ(cgvAchievementAward(1, 37, 0), 0);
    EXPECT_EQ(cgvAchievementAward(0, -4, 0), 0);
    EXPECT_EQ(members(&cgvAchievementsEarned), (std::vector<int32_t>{5, 36}));
    EXPECT_EQ(members(&cgvAchievementsChallenge), (std::vector<int32_t>{5, 36}));
    // save = 0 writes nothing; saving writes both sets in value order.
    EXPECT_TRUE(readFile("achievements.dat").empty());
    // Value 1 is earned only, so the saved earned set holds three names (1, 5, 36) while the
    // challenge set holds two.
    cgvAchievementAward(0, 1, 0);
    cgvAchievementsSave();
    EXPECT_EQ(readFile("achievements.dat"), Bytes()
                                                .u(0)
                                                .u(3)
                                                .s("CGV_ACHIEVEMENT_VIC_POWER")
                                                .s("CGV_ACHIEVEMENT_VIC_EXPORT_METAL")
                                                .s("CGV_ACHIEVEMENT_UTOPIA")
                                                .u(2)
                                                .s("CGV_ACHIEVEMENT_VIC_EXPORT_METAL")
                                                .s("CGV_ACHIEVEMENT_UTOPIA")
                                                .b);
    // ...and reading it back gives the same sets.
    cgvAchievementsDispose();
    // Cleared so TearDown would not dispose a second time if the re-init below failed before
    // setting it again.
    initialised = false;
    EXPECT_EQ(init(), "");
    EXPECT_EQ(members(&cgvAchievementsEarned), (std::vector<int32_t>{1, 5, 36}));
    EXPECT_EQ(members(&cgvAchievementsChallenge), (std::vector<int32_t>{5, 36}));
}

TEST_F(Achievements, ReadingDamagedAndForeignFiles) {
    // messages are substrings the error stream must contain; earned and challenge are the sets
    // expected after the read.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        std::vector<const char *> messages;  // each must appear on the error stream
        std::vector<int32_t> earned, challenge;
    } cases[] = {
        {"unknown name",
         Bytes().u(0).u(3).s("CGV_ACHIEVEMENT_SAINT").s("CGV_ACHIEVEMENT_NOPE").s("CGV_ACHIEVEMENT_SHOPPER").u(1).s("CGV_ACHIEVEMENT_NO_STIGMA").b,
         {"cgvAchievementsRead(src/Achievements:", "): Unknown achievement CGV_ACHIEVEMENT_SAINT\n",
          "): Unknown achievement CGV_ACHIEVEMENT_NOPE\n"},
         {34},
         {22}},
        {"version 1", Bytes().u(1).u(1).s("CGV_ACHIEVEMENT_SHOPPER").u(0).b,
         {"Failed to read achievements fileException: ", "Unsupported version 1"}, {}, {}},
        {"damaged length", Bytes().u(0).u(2).s("CGV_ACHIEVEMENT_HALO").s("CGV_ACHIEVEMENT_UTOPIA").u(1).u(0xFFFFFFF0u).b,
         {"Failed to read achievements fileException: ", "Damaged achievement name of length 4294967280"}, {36}, {}},
        {"truncated", Bytes().u(0).u(2).s("CGV_ACHIEVEMENT_UTOPIA").u(5).b,
         {"Failed to read achievements fileException: "}, {36}, {}},
        {"empty file", {}, {"Failed to read achievements fileException: "}, {}, {}},
    };
    // Each case replaces the file, loads it, checks the sets and disposes, so no case sees
    // another's sets; SCOPED_TRACE names the failing case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("achievements.dat", c.bytes);
        std::string err = init();
        // A missing substring prints the whole captured stream.
        for (const char *m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << err;
        EXPECT_EQ(members(&cgvAchievementsEarned), c.earned);
        EXPECT_EQ(members(&cgvAchievementsChallenge), c.challenge);
        cgvAchievementsDispose();
        initialised = false;
    }
}

TEST_F(Achievements, WriteFailureKeepsSetsAndReportsIt) {
    init();
    ASSERT_EQ(mkdir("achievements.dat", 0700), 0);  // cannot be replaced by a file
    testing::internal::CaptureStderr();
    // With a directory in the way the save fails, yet the award still returns 1 and, as checked
    // below, the achievement stays in the set.
    EXPECT_EQ(cgvAchievementAward(0, 7, 1), 1);
    std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start, so this checks that the error is the first
    // thing written.
    EXPECT_EQ(err.rfind("Failed to write achievements fileException: ", 0), 0u) << err;
    EXPECT_TRUE(cgvAchievementHas(0, 7));
    struct stat st;
    EXPECT_NE(stat("achievements.dat.tmp", &st), 0);
}

// A game's set is written without the version word that achievements.dat has: a count, then the
// names in value order (2 before 33).
TEST_F(Achievements, GameSetRoundTrip) {
    init();
    BitSet game;
    bitSetInit(&game, 1);
    bitSetSet(&game, 33, true);
    bitSetSet(&game, 2, true);
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    cgvAchievementsWriteGame(&game, &out);
    // Copies out.written bytes before the buffer is freed on the next line.
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree("test", "test", __LINE__, buffer.data);
    EXPECT_EQ(bytes, Bytes().u(2).s("CGV_ACHIEVEMENT_VIC_TOWN_REPUTATION").s("CGV_ACHIEVEMENT_HEAVY_HIGH_SPEED").b);
    BitSet back;
    bitSetInit(&back, 1);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    cgvAchievementsRead(&back, &in);
    EXPECT_EQ(members(&back), (std::vector<int32_t>{2, 33}));
    // A damaged length inside a save is bad data, not a huge allocation.
    std::vector<uint8_t> damaged = Bytes().u(1).u(0x7FFFFFFF).b;
    InputStream in2 = memoryInputStream(damaged.size(), damaged.data());
    Failure f = failureOf([&] { cgvAchievementsRead(&back, &in2); });
    EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA));
    bitSetUninit(&game);
    bitSetUninit(&back);
}

TEST(AchievementTable, Reflection) {
    // The index is the value minus 1. Value 0 and unknown names map to -1, 0, an "Invalid" string
    // or null.
    EXPECT_EQ(kivIndex_CGVAchievement(1), 0);
    EXPECT_EQ(kivIndex_CGVAchievement(36), 35);
    EXPECT_EQ(kivIndex_CGVAchievement(0), -1);
    EXPECT_STREQ(kivStr_CGVAchievement(37), "Invalid CGVAchievement");
    EXPECT_EQ(kivOrd_CGVAchievement("CGV_ACHIEVEMENT_MINED_OUT"), 31);
    EXPECT_EQ(kivOrd_CGVAchievement("nothing"), 0);
    EXPECT_EQ(kivAttr_CGVAchievement(0), nullptr);
    const KivValue_CGVAchievement *a = kivAttr_CGVAchievement(CGV_ACHIEVEMENT_VIC_REPUTATION);
    EXPECT_STREQ(a->title, "Fame & Fortune");
    EXPECT_STREQ(a->description, "Win a game with \"Fame & Fortune\"");
    EXPECT_EQ(a->category, 0);
    EXPECT_EQ(kivAttr_CGVAchievement(CGV_ACHIEVEMENT_UTOPIA)->category, 2);
    EXPECT_EQ(kivAttr_CGVAchievement(CGV_ACHIEVEMENT_NO_REROLLS)->category, 1);
    EXPECT_EQ(kivAttr_CGVAchievement(CGV_ACHIEVEMENT_MINED_OUT)->icon, nullptr);
}

namespace {
// Textured strips drawn by paintIcon, by their texture.
size_t stripsOf(const Tex *tex) {
    // Counts strip begins drawn while tex is the most recently bound texture. bind counts texBind
    // calls and indexes rec.binds, so a strip drawn before any bind is not counted.
    size_t n = 0, bind = 0;
    for (const std::string &c : rec.calls) {
        if (c == "texBind") bind++;
        if (c == "begin " + std::to_string(GL_TRIANGLE_STRIP) && bind && rec.binds[bind - 1] == tex) n++;
    }
    return n;
}
}  // namespace

TEST_F(Achievements, BadgeColoursTooltipsAndSprites) {
    init();
    uint64_t t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    // Four distinct addresses serve as texture identities, which stripsOf compares by pointer.
    Tex *shine = reinterpret_cast<Tex *>(&t1), *border = reinterpret_cast<Tex *>(&t2);
    Tex *badgeTex = reinterpret_cast<Tex *>(&t3), *iconTex = reinterpret_cast<Tex *>(&t4);
    cgvArt.achievementShine = shine;
    cgvArt.achievementBorder = border;
    // The second field packs one size into the low 16 bits and another into the high 16: 16 and 20
    // for mined, 12 and 12 for halo, 24 and 24 for vic.
    Sprite mined{badgeTex, 16u | 20u << 16, 0, 0, 1, 1}, halo{iconTex, 12u | 12u << 16, 0, 0, 1, 1};
    Sprite vic{badgeTex, 24u | 24u << 16, 0, 0, 1, 1};
    cgvArt.minedOut = &mined;
    cgvArt.halo = &halo;
    cgvArt.vicBorder = &vic;

    cgvAchievementAward(0, CGV_ACHIEVEMENT_NO_STIGMA, 0);
    AchievementBadge *b = achievementBadgeNewL(__func__, "test", __LINE__, CGV_ACHIEVEMENT_NO_STIGMA, 0);
    // Once earned, the badge asks for 176 x 48; the paint checks below use that size.
    EXPECT_EQ(vsGet(b->c.preferredSize).w, 176);
    EXPECT_EQ(vsGet(b->c.preferredSize).h, 48);
    EXPECT_STREQ(vsGet(b->c.tooltip), "Earned outside of Challenge Mode:\nWin a game without ever having stigma");
    b->c.w = 176, b->c.h = 48;
    achievementBadgePaint(&b->c);
    // background fan, shine, border, tinted silver
    ASSERT_GE(rec.primitives.size(), 3u);
    EXPECT_EQ(rec.primitives[0].mode, GLenum(GL_TRIANGLE_FAN));
    EXPECT_EQ(rec.primitives[0].vertices[0].colour.argb, 0xFF1F2224u);
    EXPECT_EQ(rec.primitives[0].vertices[1].colour.argb, 0xFF3E454Eu);
    EXPECT_EQ(rec.primitives[1].vertices[0].colour.argb, 0xFFB7C3C5u);
    EXPECT_EQ(rec.primitives[1].vertices[0].s, b->shinePhase - 1.0f);
    EXPECT_EQ(rec.primitives[1].vertices[3].s, b->shinePhase);
    const Primitive &frameQuads = rec.primitives[2];
    ASSERT_EQ(frameQuads.vertices.size(), 16u);
    EXPECT_EQ(frameQuads.vertices[0].s, b->borderPhase);
    // The border texture repeats every 16 units. The top edge spans 176 / 16 = 11, and the right
    // edge adds 48 / 16 = 3, giving 14.
    EXPECT_EQ(frameQuads.vertices[1].s, b->borderPhase + 11.0f);        // 176 / 16
    EXPECT_EQ(frameQuads.vertices[3].s, b->borderPhase + 0.5f);         // inner corner
    EXPECT_EQ(frameQuads.vertices[3].x, 8.0f);
    EXPECT_FLOAT_EQ(frameQuads.vertices[5].s, b->borderPhase + 14.0f);  // right: + 48 / 16
    EXPECT_EQ(stripsOf(badgeTex), 2u);  // the badge near each end
    EXPECT_EQ(stripsOf(iconTex), 2u);   // and the icon on it
    ASSERT_EQ(rec.texts.size(), 1u);
    // The title is centred at half of 176 x 48.
    EXPECT_EQ(rec.texts[0].x, 88.0f);
    EXPECT_EQ(rec.texts[0].y, 24.0f);
    // The text colour is halfway between the silver tint and white.
    EXPECT_EQ(rec.texts[0].colour.argb, argbMix(0xFFB7C3C5, 0xFFFFFFFF, 0.5f));

    // Gold in challenge mode; grey when not earned; fixed colours ignore progress.
    cgvAchievementAward(1, CGV_ACHIEVEMENT_NO_STIGMA, 0);
    // The recorder is cleared so the indices below refer only to this repaint.
    clearRecord();
    achievementBadgePaint(&b->c);
    // After the challenge award, the same badge's tint changes from silver to gold.
    EXPECT_EQ(rec.primitives[1].vertices[0].colour.argb, 0xFFE6C835u);
    EXPECT_STREQ(vsGet(b->c.tooltip), "Earned in Challenge Mode:\nWin a game without ever having stigma");
    dispose(&b->c.d);

    AchievementBadge *m = achievementBadgeNewL(__func__, "test", __LINE__, CGV_ACHIEVEMENT_MINED_OUT, 0);
    EXPECT_STREQ(vsGet(m->c.tooltip), "Not earned yet:\nCompletely mine out a deposit");
    m->c.w = 176, m->c.h = 48;
    clearRecord();
    achievementBadgePaint(&m->c);
    EXPECT_EQ(rec.primitives[1].vertices[0].colour.argb, 0xFF45595Cu);
    EXPECT_EQ(stripsOf(badgeTex), 2u);  // "Excavator" has no icon
    EXPECT_EQ(stripsOf(iconTex), 0u);
    // first badge sprite at (20 - 8, (48 - 20) / 2)
    m->colorMode = ACHIEVEMENT_BADGE_SILVER;
    EXPECT_STREQ(vsGet(m->c.tooltip), "Completely mine out a deposit");
    clearRecord();
    achievementBadgePaint(&m->c);
    EXPECT_EQ(rec.primitives[1].vertices[0].colour.argb, 0xFFB7C3C5u);
    m->colorMode = ACHIEVEMENT_BADGE_GOLD;
    clearRecord();
    achievementBadgePaint(&m->c);
    EXPECT_EQ(rec.primitives[1].vertices[0].colour.argb, 0xFFE6C835u);

    // The animation wraps: border every 147 frames, shine at 3.
    m->borderPhase = 0.999f;
    m->shinePhase = 2.999f;
    achievementBadgeUpdate(&m->c, 0, 0);
    // One update adds 0.006802721 to the border phase (1 / 147) and 0.003690037 to the shine
    // phase. From 0.999 and 2.999 they pass 1 and 3, wrapping to about 0.0058 and 0.0027.
    EXPECT_NEAR(m->borderPhase, 0.999f + 0.006802721f - 1.0f, 1e-5);
    EXPECT_NEAR(m->shinePhase, 2.999f + 0.003690037f - 3.0f, 1e-5);
    dispose(&m->c.d);

    // Value 0, which the reflection test shows lies outside the enumeration, raises EX_ILLEGAL.
    Failure f = failureOf([&] { achievementBadgeNewL(__func__, "test", __LINE__, 0, 0); });
    EXPECT_EQ(f.type, uint32_t(EX_ILLEGAL));
}

TEST_F(Achievements, BadgePhasesStartPerAchievement) {
    AchievementBadge *a = achievementBadgeNewL(__func__, "test", __LINE__, 3, 1);
    AchievementBadge *b = achievementBadgeNewL(__func__, "test", __LINE__, 3, 2);
    AchievementBadge *c = achievementBadgeNewL(__func__, "test", __LINE__, 4, 1);
    // a and b differ only in the second argument and share their phases, while c differs in
    // achievement and gets another shine phase.
    EXPECT_EQ(a->borderPhase, b->borderPhase);
    EXPECT_EQ(a->shinePhase, b->shinePhase);
    EXPECT_NE(a->shinePhase, c->shinePhase);
    EXPECT_GE(a->borderPhase, 0.0f);
    EXPECT_LE(a->borderPhase, 1.0f);
    EXPECT_GE(a->shinePhase, 0.0f);
    EXPECT_LE(a->shinePhase, 3.0f);
    dispose(&a->c.d), dispose(&b->c.d), dispose(&c->c.d);
}
