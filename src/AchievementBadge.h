#pragma once
// The animated badge that shows one achievement: its title, badge and icon sprites, a
// border and a shine that move, coloured gold, silver or by the user's progress.
#include <cstdint>

#include "Vorn/src/format/BMFont.h"
#include "src/Achievements.h"
#include "src/gui/Component.h"

enum : uint32_t {
    ACHIEVEMENT_BADGE_PROGRESS = 0,  // coloured by the user's progress, progress tooltip
    ACHIEVEMENT_BADGE_GOLD = 1,
    ACHIEVEMENT_BADGE_SILVER = 2,
};

struct AchievementBadge {
    Component c;
    BmfText title;
    int32_t achievement;
    float borderPhase;  // 0 to 1
    float shinePhase;   // 0 to 3
    uint32_t colorMode;
};

AchievementBadge *achievementBadgeNewL(const char *func, const char *file, int32_t line, int32_t achievement,
                                       uint32_t colorMode);
void achievementBadgeInit(AchievementBadge *badge, int32_t achievement, uint32_t colorMode);
void achievementBadgePaint(Component *c);
void achievementBadgeUpdate(Component *c, int32_t x, int32_t y);
const char *achievementBadgeTooltip(VsStr *source);
void achievementBadgeDispose(Disposable *d);
