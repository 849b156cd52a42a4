/*
 * Declares the achievement enumeration, whose rows the KIV macros pair with a
 * KivValue_CGVAchievement record. The code looks a record up by value with kivAttr_CGVAchievement
 * (null meaning unknown), by name with kivOrd_CGVAchievement (0 meaning unknown), and back to a
 * name with kivStr_CGVAchievement. Values index the bits of the two user sets, while the saved
 * form of a set holds names. The badge reads a record's title, sprites and description.
 * cgvAchievementsInit builds the sets used by the award and test calls, and cgvAchievementsDispose
 * ends them.
 */
#pragma once
// Achievements: the user's two sets (every achievement earned, and those earned in
// challenge mode), kept in "achievements.dat" in the per-user directory, the award rule, the
// saved form of a set (the badge that shows one is src/AchievementBadge.h).
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/BitSet.h"
#include "src/CGVArt.h"

// category: 0 victory conditions, 1 challenge runs, 2 miscellaneous. badge and icon: the
// sprites of the icons record, or null.
struct KivValue_CGVAchievement {
    // Its value is the achievement number the badge stores and uses to look up the record.
    KivEnumValue head;
    int32_t category;
    // Built into the badge's title text.
    const char *title;
    // The address of a cgvArt field, so the sprite is read when the badge is painted rather than
    // when this table is built.
    const Sprite *const *badge;
    const Sprite *const *icon;
    // The tooltip text; in progress mode it follows a state line, and the whole is cut to 255
    // characters.
    const char *description;
};

// KIV_COLS gives the record fields after head, in order: category, title, badge, icon,
// description. Enumerator names are what achievements.dat and the save container's section hold,
// so a renamed one is dropped as unknown when an older file is read.
KIV() typedef enum {
    // Values 1 to 12, category 0: one per victory condition, with the title quoted in the
    // description.
    CGV_ACHIEVEMENT_VIC_POWER = 1 KIV_COLS(0, "Powerhouse", &cgvArt.vicBorder, &cgvArt.electricity[0], "Win a game with \"Powerhouse\""),
    CGV_ACHIEVEMENT_VIC_TOWN_REPUTATION = 2 KIV_COLS(0, "Residential Region", &cgvArt.vicBorder, &cgvArt.housing, "Win a game with \"Residential Region\""),
    CGV_ACHIEVEMENT_VIC_REPUTATION = 3 KIV_COLS(0, "Fame & Fortune", &cgvArt.vicBorder, &cgvArt.reputation[0], "Win a game with \"Fame & Fortune\""),
    CGV_ACHIEVEMENT_VIC_EXPORT = 4 KIV_COLS(0, "Heavy Industrial", &cgvArt.vicBorder, &cgvArt.crate, "Win a game with \"Heavy Industrial\""),
    CGV_ACHIEVEMENT_VIC_EXPORT_METAL = 5 KIV_COLS(0, "The Forge", &cgvArt.vicBorder, &cgvArt.goods[1], "Win a game with \"The Forge\""),
    CGV_ACHIEVEMENT_VIC_EXPORT_LUMBER = 6 KIV_COLS(0, "Lumberjack", &cgvArt.vicBorder, &cgvArt.goods[5], "Win a game with \"Lumberjack\""),
    CGV_ACHIEVEMENT_VIC_EXPORT_GLASS = 7 KIV_COLS(0, "The Glassworks", &cgvArt.vicBorder, &cgvArt.goods[3], "Win a game with \"The Glassworks\""),
    CGV_ACHIEVEMENT_VIC_EXPORT_FOOD = 8 KIV_COLS(0, "The Pantry", &cgvArt.vicBorder, &cgvArt.goods[7], "Win a game with \"The Pantry\""),
    CGV_ACHIEVEMENT_VIC_EXPORT_SEMICONDUCTORS = 9 KIV_COLS(0, "The Laboratory", &cgvArt.vicBorder, &cgvArt.goods[10], "Win a game with \"The Laboratory\""),
    CGV_ACHIEVEMENT_VIC_EXPORT_CEMENT = 10 KIV_COLS(0, "Cementmonger", &cgvArt.vicBorder, &cgvArt.goods[11], "Win a game with \"Cementmonger\""),
    CGV_ACHIEVEMENT_VIC_EXPORT_EXPLOSIVES = 11 KIV_COLS(0, "The Armoury", &cgvArt.vicBorder, &cgvArt.goods[12], "Win a game with \"The Armoury\""),
    CGV_ACHIEVEMENT_VIC_EXPORT_PLASTICS = 12 KIV_COLS(0, "Plastics Complex", &cgvArt.vicBorder, &cgvArt.goods[15], "Win a game with \"Plastics Complex\""),
    // Values 13 to 24, category 1: challenge runs.
    CGV_ACHIEVEMENT_PREDETERMINED_VICTORY = 13 KIV_COLS(1, "Predetermined", &cgvArt.vicBorder, &cgvArt.victoryConditions12, "Win a game after activating a victory contract on cycle 0"),
    CGV_ACHIEVEMENT_NO_IMPORTS = 14 KIV_COLS(1, "Self-Sufficient", &cgvArt.vicBorder, &cgvArt.anyCargo, "Win a game without getting any resources from imports"),
    CGV_ACHIEVEMENT_FAST_VICTORY = 15 KIV_COLS(1, "Haste", &cgvArt.vicBorder, &cgvArt.hourglass, "Win a game before the start of cycle 12"),
    CGV_ACHIEVEMENT_COMBUSTION_ONLY = 16 KIV_COLS(1, "Combustion Purist", &cgvArt.vicBorder, &cgvArt.miniDodo, "Win a game without running any electric engines"),
    CGV_ACHIEVEMENT_NO_PETROLEUM = 17 KIV_COLS(1, "Carbon Neutral", &cgvArt.vicBorder, &cgvArt.petroleumLimit, "Win a game without extracting or importing any petroleum"),
    CGV_ACHIEVEMENT_BIOFUEL = 18 KIV_COLS(1, "Biofuel Enthusiast", &cgvArt.vicBorder, &cgvArt.biofuel, "Win a game with no petroleum and no electric engines"),
    CGV_ACHIEVEMENT_ELECTRIC_ONLY = 19 KIV_COLS(1, "Electric Purist", &cgvArt.vicBorder, &cgvArt.miniHermes, "Win a game without running any combustion engines"),
    CGV_ACHIEVEMENT_NO_LANDSCAPING = 20 KIV_COLS(1, "Scenic Route", &cgvArt.vicBorder, &cgvArt.landscaping12[1], "Win a game without using landscaping tools"),
    CGV_ACHIEVEMENT_NO_WOOD = 21 KIV_COLS(1, "Timberless", &cgvArt.vicBorder, &cgvArt.tree, "Win a game without Logging Camps and without importing Logs or Lumber"),
    CGV_ACHIEVEMENT_NO_STIGMA = 22 KIV_COLS(1, "Saint", &cgvArt.vicBorder, &cgvArt.halo, "Win a game without ever having stigma"),
    CGV_ACHIEVEMENT_CONTROVERSIAL = 23 KIV_COLS(1, "Controversial", &cgvArt.vicBorder, &cgvArt.reputation[1], "Win a game after earning at least 8 stigma, with the maximum stigma set to 5 or less"),
    CGV_ACHIEVEMENT_NO_REROLLS = 24 KIV_COLS(1, "Temporiser", &cgvArt.vicBorder, &cgvArt.noDice, "Win a game without rerolling contracts or rerolling the shop"),
    // Values 25 to 36, category 2.
    CGV_ACHIEVEMENT_ALL_EXPORTS = 25 KIV_COLS(2, "Generalist", &cgvArt.exports[0], &cgvArt.crate, "Export every single resource type and gain at least 1 reputation from each in a single game"),
    CGV_ACHIEVEMENT_EXPORT_REPEAT = 26 KIV_COLS(2, "Overdelivery", &cgvArt.exports[0], &cgvArt.repeat, "Increase the repeat counter for an export contract to at least 150"),
    CGV_ACHIEVEMENT_WASTE_EXPORTER = 27 KIV_COLS(2, "Trashlord", &cgvArt.exports[0], &cgvArt.goods[14], "Export at least 10000 waste in a single game"),
    CGV_ACHIEVEMENT_TIME_LIMIT = 28 KIV_COLS(2, "Survival", &cgvArt.unavailable, &cgvArt.timeUnit, "Reach a game over caused by the Limited Term contract"),
    CGV_ACHIEVEMENT_TOO_MANY_EXPORTS = 29 KIV_COLS(2, "Export Overload", &cgvArt.exports[0], &cgvArt.anyCargo, "Reach cycle 14 after having accepted at least 28 export contracts"),
    CGV_ACHIEVEMENT_IMPORT_COMPLETIONS = 30 KIV_COLS(2, "Beneficiary", &cgvArt.imports[0], &cgvArt.status[1], "Earn at least 75 import contract completions in a single game"),
    // No icon, so the badge paints only the badge sprite.
    CGV_ACHIEVEMENT_MINED_OUT = 31 KIV_COLS(2, "Excavator", &cgvArt.minedOut, nullptr, "Completely mine out a deposit"),
    CGV_ACHIEVEMENT_TRAIN_DELIVER_WEIGHT = 32 KIV_COLS(2, "Workhorse", &cgvArt.multiCrate, &cgvArt.miniMamut, "Have a single train transport and deliver at least 75000 resources in its lifespan"),
    CGV_ACHIEVEMENT_HEAVY_HIGH_SPEED = 33 KIV_COLS(2, "Kinetic Fury", &cgvArt.multiCrate, &cgvArt.miniSpingaru, "Get a train weighing at least 1000 tons up to a speed of 70 m/s"),
    CGV_ACHIEVEMENT_SHOPPER = 34 KIV_COLS(2, "Shopper", &cgvArt.reputation16[0], &cgvArt.cards12, "Buy 60 cards from the shop in a single game"),
    CGV_ACHIEVEMENT_SNOW_TOWN = 35 KIV_COLS(2, "Snow Town", &cgvArt.housing, &cgvArt.snowflake, "Get the town up to 300 houses with the Town Hall above the snow line"),
    CGV_ACHIEVEMENT_UTOPIA = 36 KIV_COLS(2, "Utopia", &cgvArt.housing, &cgvArt.star[0], "Get the town up to 600 houses without ever going above 0% anger"),
} CGVAchievement;
KIV_DECLARE_ENUM_COLUMNS(CGVAchievement);

// Must equal the last enumerator value. The range check and the write loops stop here, so a row
// beyond it could never be awarded or saved.
enum : int32_t { CGV_ACHIEVEMENT_COUNT = 36 };

// The user sets, indexed by achievement value (bit 0 never set).
extern BitSet cgvAchievementsEarned;
// cgvAchievementAward puts each challenge award in both sets, but a set read from a file can hold
// any mix.
extern BitSet cgvAchievementsChallenge;

// Start-up, with the per-user directory as working directory: empty sets, then the file.
void cgvAchievementsInit();
// Uninitialises both sets; cgvAchievementsInit builds them again.
void cgvAchievementsDispose();
// Rewrites "achievements.dat" from both sets (through a temporary file).
void cgvAchievementsSave();
// One set: a count, then the enumerator names.
void cgvAchievementsRead(BitSet *set, InputStream *stream);
// Writes only bits 1 to CGV_ACHIEVEMENT_COUNT, in ascending order of value.
void cgvAchievementsWriteGame(const BitSet *set, OutputStream *stream);
// 1 when the award is new for the mode (challenge 1: challenge mode), else 0.
int cgvAchievementAward(int challenge, int32_t achievement, int save);
// False for a value outside 1 to CGV_ACHIEVEMENT_COUNT. challenge 1 tests the challenge set, and
// any other value tests the earned set.
bool cgvAchievementHas(int challenge, int32_t achievement);
