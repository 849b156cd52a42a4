// The animated badge that shows one achievement (the achievements page, the score screen).
#include "src/AchievementBadge.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/math/Color.h"
#include "Vorn/src/math/Noise.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"
#include "src/gui/Sprite.h"

static const char VORN_SRC[] = "src/AchievementBadge";

// ARGB words with alpha in the top byte, as the argb2 helpers split them. Gold and silver tint a
// badge earned in challenge mode or outside it, and grey tints one not yet earned.
static const uint32_t GOLD = 0xFFE6C835, SILVER = 0xFFB7C3C5, GREY = 0xFF45595C;
static const uint32_t BG_CENTRE = 0xFF1F2224, BG_EDGE = 0xFF3E454E;

// Every badge shares this buffer. Each progress tooltip overwrites the text the previous call
// returned, and snprintf cuts a longer text to 255 characters.
static char tooltipBuffer[256];

static void colour(uint32_t c) { guiGL.color4ub(argb2r8(c), argb2g8(c), argb2b8(c), argb2a8(c)); }

static Dimension badgeSize(VsDimension *) { return Dimension{176, 48}; }

// The record and font checks come before the memset, so a raised exception leaves the badge
// untouched. An unknown achievement raises EX_ILLEGAL and a missing font raises
// EX_MISSING_RESOURCE.
void achievementBadgeInit(AchievementBadge *b, int32_t achievement, uint32_t colorMode) {
    const KivValue_CGVAchievement *record = kivAttr_CGVAchievement(achievement);
    if (!record) THROWV(EX_ILLEGAL, achievement, "Invalid achievement %i", int(achievement));
    if (!cgvArt.ubuntu12 || !cgvArt.ubuntu12->common) THROW(EX_MISSING_RESOURCE, "Missing font ubuntu12");
    std::memset(b, 0, sizeof *b);
    componentInit(&b->c, achievementBadgeDispose, componentAtSelf, achievementBadgeUpdate, achievementBadgePaint);
    b->c.preferredSize.getter = badgeSize;
    b->achievement = record->head.value;
    bmfTextInit(&b->title, cgvArt.ubuntu12);
    // Anchored at its middle (0.5, 0.5), so the translation to the badge centre in paint centres
    // the title.
    bmfTextBuild(&b->title, record->title, 0, 0, 0.5f, 0.5f);
    b->colorMode = colorMode;
    // Noise of the achievement number at two different offsets starts the border and the shine at
    // their own phases, so badges side by side need not move in step.
    b->borderPhase = float(0.5 + 0.5 * dNoiseI(achievement + 7777));
    b->shinePhase = float(1.5 + 1.5 * dNoiseI(achievement + 9999));
    b->c.tooltip.pointer = b;
    b->c.tooltip.getter = achievementBadgeTooltip;
}

AchievementBadge *achievementBadgeNewL(const char *func, const char *file, int32_t line, int32_t achievement,
                                       uint32_t colorMode) {
    return componentNewL<AchievementBadge>(func, file, line, [&](AchievementBadge *b) {
        achievementBadgeInit(b, achievement, colorMode);
    });
}

// The title is disposed only when it has a dispose hook, so a badge that init zeroed but never
// gave a built title is passed over.
void achievementBadgeDispose(Disposable *d) {
    auto *b = reinterpret_cast<AchievementBadge *>(d);
    if (b->title.d.dispose) dispose(&b->title.d);
}

// Each update moves the border 1/147 of its cycle and the shine 1/271 of a unit. The border wraps
// at 1 after 147 updates, and the shine wraps at 3 after 813.
void achievementBadgeUpdate(Component *c, int32_t, int32_t) {
    auto *b = reinterpret_cast<AchievementBadge *>(c);
    b->borderPhase = std::fmod(b->borderPhase + 0.006802721f, 1.0f);
    b->shinePhase = std::fmod(b->shinePhase + 0.003690037f, 3.0f);
}

// Returns null for an unknown achievement, and the fixed gold and silver modes show the bare
// description. The challenge test comes first because a challenge award also marks the achievement
// earned.
const char *achievementBadgeTooltip(VsStr *source) {
    auto *b = static_cast<AchievementBadge *>(source->pointer);
    const KivValue_CGVAchievement *record = kivAttr_CGVAchievement(b->achievement);
    if (!record) return nullptr;
    if (b->colorMode != ACHIEVEMENT_BADGE_PROGRESS) return record->description;
    const char *format = cgvAchievementHas(1, b->achievement)   ? "Earned in Challenge Mode:\n%s"
                         : cgvAchievementHas(0, b->achievement) ? "Earned outside of Challenge Mode:\n%s"
                                                                : "Not earned yet:\n%s";
    std::snprintf(tooltipBuffer, sizeof tooltipBuffer, format, record->description);
    return tooltipBuffer;
}

// The fixed modes ignore the user's progress. Progress mode checks challenge mode before the
// earned set, for the same reason as the tooltip.
static uint32_t stateColour(const AchievementBadge *b) {
    if (b->colorMode == ACHIEVEMENT_BADGE_GOLD) return GOLD;
    if (b->colorMode == ACHIEVEMENT_BADGE_SILVER) return SILVER;
    if (cgvAchievementHas(1, b->achievement)) return GOLD;
    if (cgvAchievementHas(0, b->achievement)) return SILVER;
    return GREY;
}

static void vt(float u, float v, float x, float y) {
    guiGL.texCoord2f(u, v);
    guiGL.vertex2f(x, y);
}

// One side of the frame: outer edge from (ox0, oy0) to (ox1, oy1) with u from u0 to u1,
// inner edge from (ix0, iy0) to (ix1, iy1) with u pulled in by 0.5 at both ends.
static void borderQuad(float u0, float u1, float ox0, float oy0, float ox1, float oy1, float ix0, float iy0, float ix1,
                       float iy1) {
    vt(u0, 0.0f, ox0, oy0);
    vt(u1, 0.0f, ox1, oy1);
    vt(u1 - 0.5f, 1.0f, ix1, iy1);
    vt(u0 + 0.5f, 1.0f, ix0, iy0);
}

void achievementBadgePaint(Component *c) {
    auto *b = reinterpret_cast<AchievementBadge *>(c);
    const KivValue_CGVAchievement *record = kivAttr_CGVAchievement(b->achievement);
    if (!record) return;
    int32_t w = c->w, h = c->h;
    float fw = float(w), fh = float(h);

    // background
    guiGL.disable(GL_TEXTURE_2D);
    // Four triangles around the centre; the first corner is given again at the end to close the
    // fan.
    gglBegin(GL_TRIANGLE_FAN);
    colour(BG_CENTRE);
    guiGL.vertex2f(fw / 2.0f, fh / 2.0f);
    colour(BG_EDGE);
    guiGL.vertex2f(0.0f, 0.0f);
    guiGL.vertex2f(fw, 0.0f);
    guiGL.vertex2f(fw, fh);
    guiGL.vertex2f(0.0f, fh);
    guiGL.vertex2f(0.0f, 0.0f);
    gglEnd();

    uint32_t tint = stateColour(b);

    // moving shine
    if (cgvArt.achievementShine) {
        guiGL.enable(GL_TEXTURE_2D);
        guiGL.texBind(cgvArt.achievementShine);
        colour(tint);
        float s = b->shinePhase;
        // u runs from s - 1 at the left to s at the right: at s = 1.5 the strip shows u from 0.5
        // to 1.5.
        gglBegin(GL_TRIANGLE_STRIP);
        vt(s - 1.0f, 0.0f, 0.0f, fh);
        vt(s - 1.0f, 1.0f, 0.0f, 0.0f);
        vt(s, 0.0f, fw, fh);
        vt(s, 1.0f, fw, 0.0f);
        gglEnd();
    }

    // moving border, 8 units wide, u advancing 1/16 per unit of perimeter clockwise
    if (cgvArt.achievementBorder) {
        guiGL.enable(GL_TEXTURE_2D);
        guiGL.texBind(cgvArt.achievementBorder);
        colour(tint);
        // For a 176 by 48 badge, the top spans 11 in u, the right 3, the bottom 11 and the left 3,
        // so u4 is u0 + 28.
        float u0 = b->borderPhase, u1 = u0 + fw / 16.0f, u2 = u1 + fh / 16.0f, u3 = u2 + fw / 16.0f,
              u4 = u3 + fh / 16.0f;
        float i = 8.0f;
        gglBegin(GL_QUADS);
        borderQuad(u0, u1, 0, 0, fw, 0, i, i, fw - i, i);              // top
        borderQuad(u1, u2, fw, 0, fw, fh, fw - i, i, fw - i, fh - i);  // right
        borderQuad(u2, u3, fw, fh, 0, fh, fw - i, fh - i, i, fh - i);  // bottom
        borderQuad(u3, u4, 0, fh, 0, 0, i, fh - i, i, i);              // left
        gglEnd();
    }
    GGL_CHECK();

    // the badge sprite near each end, then the icon on top
    const Sprite *sprites[2] = {record->badge ? *record->badge : nullptr, record->icon ? *record->icon : nullptr};
    for (const Sprite *sprite : sprites) {
        if (!sprite) continue;
        int32_t sw = spriteWidth(sprite), sh = spriteHeight(sprite);
        int32_t y = (h - sh) / 2;
        // Each sprite is centred 20 units in from the left and right ends and centred vertically
        // in the badge. The icon comes later in the array, so it paints over the badge sprite.
        paintIcon(sprite, 0xFFFFFFFF, 20 - sw / 2, y);
        paintIcon(sprite, 0xFFFFFFFF, w - 20 - sw / 2, y);
    }

    // the title
    guiGL.enable(GL_TEXTURE_2D);
    colour(argbMix(tint, 0xFFFFFFFF, 0.5f));
    guiGL.pushMatrix();
    // The halves are taken in integers: a 176 by 48 badge centres the title at (88, 24).
    guiGL.translatef(float(w / 2), float(h / 2), 0.0f);
    guiGL.textRender(&b->title);
    guiGL.popMatrix();
    GGL_CHECK();
}

