#pragma once
// The art and sounds that the event log, the achievements, the amount displays and the game
// screen's status bar show, reached through one record that the game fills at start-up from
// its resource sets (the fonts, textures, sprites and sounds loaded from the data
// directories). Members carry the names of the resource-set members they stand for; an
// array member holds the elements of the resource-set array of the same name that these
// modules use. A null member shows or plays nothing. Tests point the members at fixtures.
#include <cstdint>

struct BMFont;
struct Tex;
struct Sprite;
struct Sound;

struct CGVArt {
    // fonts
    BMFont *ubuntu12;
    BMFont *ubuntu12M;

    // textures
    Tex *resources;  // the texture of the sixteen good icons (icons/resources)
    Tex *achievementShine;
    Tex *achievementBorder;

    // sounds
    Sound *ev_bad, *ev_neutral, *ev_minor, *ev_stuck, *ev_angry, *ev_victory, *ev_gameover, *ev_attn,
        *ev_reminder, *ev_achievement, *ev_wakeup, *ev_fail, *ev_news, *ev_disconnect, *ev_catastrophic;

    // sprites of the icons record
    const Sprite *goods[16];  // icons/resources, one per good index
    const Sprite *unavailable;
    const Sprite *reputation[3], *scales, *harvest, *status[8], *anger, *discard[1], *death, *go[1], *coin,
        *alarmBell, *paper, *disconnect;
    const Sprite *vicBorder, *electricity[1], *housing, *crate, *victoryConditions12,
        *anyCargo, *hourglass, *miniDodo, *petroleumLimit, *biofuel, *miniHermes, *landscaping12[2], *tree, *halo,
        *noDice, *exports[1], *repeat, *timeUnit, *imports[1], *minedOut, *multiCrate, *miniMamut, *miniSpingaru,
        *reputation16[1], *cards12, *snowflake, *star[1], *calendar, *weather[3];
};

extern CGVArt cgvArt;

// Points every member at its resource-set member (fonts, tex, sounds, spr). The members are
// addresses only: call it once the sets exist, before or after they are loaded. The
// toolkit's own icons are pointed at the sprite set by cgvPaintGuiSprites (src/CGVPaint.h).
void cgvArtLoad();
