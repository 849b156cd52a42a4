/*
 * Keeps the two achievement sets in memory and in "achievements.dat". The file holds a version
 * word of 0, then the earned set, then the challenge set, each stored as a count followed by
 * enumerator names. cgvAchievementsInit clears the sets and fills them from the file,
 * cgvAchievementsSave rewrites the same layout, and cgvAchievementAward sets bits and may save at
 * once. On reading, each name is mapped back through the enumeration and unknown names are
 * skipped. The same set form is also read as the achievements section of the save container.
 */
#include "src/Achievements.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/math/Color.h"
#include "Vorn/src/math/Noise.h"
#include "src/CGVIO.h"
#include "src/SafeFile.h"

static const char VORN_SRC[] = "src/Achievements";

static const char ACHIEVEMENTS_FILE[] = "achievements.dat";

BitSet cgvAchievementsEarned;
BitSet cgvAchievementsChallenge;

// Enumerator values run from 1 to CGV_ACHIEVEMENT_COUNT with no gaps. Award refuses any other
// value, and the has test reports it absent.
static bool valid(int32_t achievement) { return achievement >= 1 && achievement <= CGV_ACHIEVEMENT_COUNT; }

// ---------------------------------------------------------------- sets

// A name is read with its length bounded by what the stream still holds, so that a damaged
// length is reported as bad data instead of asking for a huge block.
static void freeName(void *name) { ofree("cgvAchievementsRead", VORN_SRC, __LINE__, name); }

static char *readName(InputStream *stream) {
    uint32_t length = cgvIOReadU(stream);
    if (length > stream->remaining || length > CGV_IO_MAX_STRING)
        THROWV(EX_BAD_DATA, int32_t(length), "Damaged achievement name of length %u", length);
    auto *name = static_cast<char *>(OMALLOC(size_t(length) + 1));
    TRY
        ExceptionFinalizer fin;
        // Frees the name if the read raises; on return the caller owns the buffer and frees it
        // with OFREE.
        TRY_FINALIZER(&fin, EX_ANY, name, freeName);
        cgvIOReadStrN(stream, length, name);
    END_TRY_NO_CATCH
    return name;
}

// Adds to the set without clearing it first. A repeated name sets its bit once, and a name unknown
// to the enumeration (value 0) is printed and skipped.
void cgvAchievementsRead(BitSet *set, InputStream *stream) {
    uint32_t n = cgvIOReadU(stream);
    for (uint32_t i = 0; i < n; i++) {
        char *name = readName(stream);
        int32_t value = kivOrd_CGVAchievement(name);
        if (value != 0) bitSetSet(set, uint32_t(value), true);
        else lfprintln("cgvAchievementsRead", VORN_SRC, __LINE__, stderr, "Unknown achievement %s", name);
        OFREE(name);
    }
}

// The count is that of the names written, so that a stray bit outside the enumeration can
// never make the file disagree with itself.
void cgvAchievementsWriteGame(const BitSet *set, OutputStream *stream) {
    uint32_t n = 0;
    for (int32_t v = 1; v <= CGV_ACHIEVEMENT_COUNT; v++)
        if (bitSetGet(set, uint32_t(v))) n++;
    cgvIOWriteU(stream, n);
    for (int32_t v = 1; v <= CGV_ACHIEVEMENT_COUNT; v++)
        if (bitSetGet(set, uint32_t(v))) cgvIOWriteStr(stream, kivStr_CGVAchievement(v));
}

// ---------------------------------------------------------------- the file

static void closeInput(void *stream) {
    auto *in = static_cast<InputStream *>(stream);
    in->close(in);
}

// A missing file is silent. Any other I/O or data failure is printed, and the sets keep whatever
// was read before it.
void cgvAchievementsInit() {
    bitSetInit(&cgvAchievementsEarned, 1);
    bitSetInit(&cgvAchievementsChallenge, 1);
    TRY
        InputStream in = fileInputStream(ACHIEVEMENTS_FILE);
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &in, closeInput);
        uint32_t version = cgvIOReadU(&in);
        if (version != 0)
            exceptionThrow("cgvAchievementsInit", VORN_SRC, __LINE__, false, EX_BAD_DATA, int32_t(version),
                           "Unsupported version %u", version);
        cgvAchievementsRead(&cgvAchievementsEarned, &in);
        cgvAchievementsRead(&cgvAchievementsChallenge, &in);
    CATCH(EX_IO | EX_BAD_DATA)
        if (exceptionCurrent()->type != EX_FILE_NOT_FOUND) {
            std::fputs("Failed to read achievements file", stderr);
            exceptionPrint();
        }
    END_TRY
}

void cgvAchievementsDispose() {
    bitSetUninit(&cgvAchievementsEarned);
    bitSetUninit(&cgvAchievementsChallenge);
}

// Same order as cgvAchievementsInit reads: version 0, then the earned set, then the challenge set.
static void writeFile(OutputStream *out, void *) {
    cgvIOWriteU(out, 0);
    cgvAchievementsWriteGame(&cgvAchievementsEarned, out);
    cgvAchievementsWriteGame(&cgvAchievementsChallenge, out);
}

// A write failure is printed, not raised, and the sets in memory stay unchanged.
void cgvAchievementsSave() {
    TRY
        safeFileWrite(ACHIEVEMENTS_FILE, writeFile, nullptr);
    CATCH(EX_IO)
        std::fputs("Failed to write achievements file", stderr);
        exceptionPrint();
    END_TRY
}

// award(0, 5) returns 1 and marks 5 earned. award(1, 5) then returns 1 and marks it in challenge
// mode too, and award(0, 5) again returns 0.
int cgvAchievementAward(int challenge, int32_t achievement, int save) {
    if (!valid(achievement)) return 0;
    if (cgvAchievementHas(challenge, achievement)) return 0;
    if (challenge == 1) bitSetSet(&cgvAchievementsChallenge, uint32_t(achievement), true);
    bitSetSet(&cgvAchievementsEarned, uint32_t(achievement), true);
    if (save) cgvAchievementsSave();
    return 1;
}

bool cgvAchievementHas(int challenge, int32_t achievement) {
    if (!valid(achievement)) return false;
    return bitSetGet(challenge == 1 ? &cgvAchievementsChallenge : &cgvAchievementsEarned, uint32_t(achievement));
}

#include "src/Achievements.kiv"
